// What the logic tests share: a log capture, a filler that takes the logic space, and a fixture
// that builds logics from images written in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_Logic.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"

namespace Vesk::kavrel::ai::logic::testkit
{

class CaptureDevice : public OutputDevice
{
public:
    void Write(const char* text) override { log += text; }
    std::string log;
};

// Takes every block the logic space has left while it lives: blocks of 256 bytes, then the
// crumbs between them. A test hands the blocks back one at a time to find where a build fits.
class LogicSpaceFiller
{
public:
    LogicSpaceFiller()
    {
        while (void* block = lgc_new(256))
            m_Blocks.push_back(block);
        while (void* block = lgc_new(1))
            m_Crumbs.push_back(block);
    }
    ~LogicSpaceFiller()
    {
        for (void* block : m_Blocks)
            lgc_delete(block);
        for (void* block : m_Crumbs)
            lgc_delete(block);
    }
    LogicSpaceFiller(const LogicSpaceFiller&) = delete;
    LogicSpaceFiller& operator=(const LogicSpaceFiller&) = delete;

    // Returns one more block; false when none is left.
    bool GiveBack()
    {
        if (m_Blocks.empty())
            return false;
        lgc_delete(m_Blocks.back());
        m_Blocks.pop_back();
        return true;
    }

    // Runs attempt (true once it succeeds) until it fits, handing back a block after each
    // refusal; a refusal must leave the space as it found it. The number of refusals.
    template <class Attempt> uint32_t RetryUntilItFits(Attempt attempt, const char* what)
    {
        uint32_t refusals = 0;
        for (;;)
        {
            const uint32_t held = LogicSpaceAllocated();
            if (attempt())
                return refusals;
            ++refusals;
            EXPECT_EQ(LogicSpaceAllocated(), held) << "a refused " << what << " kept logic memory";
            if (!GiveBack())
            {
                ADD_FAILURE() << "the " << what << " never fitted";
                return refusals;
            }
        }
    }

private:
    std::vector<void*> m_Blocks;
    std::vector<void*> m_Crumbs;
};

// A clone of the logic made under the filler: refused (and giving back what it took) until the
// filler has handed back enough room, then released again.
inline void ExpectCloneNeedsRoom(LogicSpaceFiller& filler, ILogic* logic)
{
    ILogic* clone = nullptr;
    EXPECT_GT(filler.RetryUntilItFits([&] { return (clone = logic->Clone(nullptr)) != nullptr; }, "clone"),
              0u);
    if (clone != nullptr)
    {
        clone->AddRef();
        clone->Release();
    }
}

// A logic loaded, used under a full space and released again gives back all it took.
inline void ExpectReleaseGivesBack(ILogic* logic, uint32_t before)
{
    logic->Release();
    LogicManager::GetSg().Clear();
    EXPECT_EQ(LogicSpaceAllocated(), before) << "the logic did not give back its memory";
}

// The root paths and the file system library, the logic classes, fresh state and condition
// caches, a scratch folder per test, and the log captured while the test runs.
class LogicTest : public ::testing::Test
{
protected:
    // area names the scratch folder and prefixes the fuzzer seeds the test leaves.
    explicit LogicTest(const char* area) : m_Area(area) {}

    void SetUp() override
    {
        m_Server = std::make_unique<RootServer>();
        // The global objects register the logic classes; without them the test does.
        if (LogicManager::GetSg().NumCreators() == 0)
            RegisterLogicClasses();
        StateRegCache* s = StateRegCache::New();
        m_States = s;
        s->Release();
        ConditionsRegCache* c = ConditionsRegCache::New();
        m_Conds = c;
        c->Release();
        m_Dir = std::filesystem::path(VESK_TEST_TMP_DIR) / ("ailogic-" + m_Area) /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(m_Dir);
        // Names inside logic files stay inside the data roots: they reach this folder as "test:".
        m_Server->SetRootPath("test", (m_Dir.string() + "/").c_str());
        m_Previous = GetLogOutputDevice();
        SetLogOutputDevice(&m_Capture);
    }
    void TearDown() override
    {
        SetLogOutputDevice(m_Previous);
        LogicManager::GetSg().Clear();
        m_Server.reset();
    }

    // The name by which logic files (and the file cache) reach a file of the test's folder.
    static std::string DataName(const char* file) { return std::string("test:") + file; }

    // Saves the image in the test's folder, and as a seed of the logic image fuzzer; its path.
    std::string Write(const char* file, VScriptSave::Block& root)
    {
        const std::filesystem::path path = m_Dir / file;
        EXPECT_TRUE(root.Save(path.string().c_str()));
        const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "logic_image";
        std::error_code ec;
        std::filesystem::create_directories(seeds, ec);
        std::filesystem::copy_file(path, seeds / (m_Area + "_" + m_Dir.filename().string() + "_" + file),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        return path.string();
    }

    LogicCache Cache() const { return {m_States.Get(), m_Conds.Get()}; }
    ILogic* Get(const std::string& path, uint32_t flags = 0)
    {
        return LogicManager::GetSg().GetLogic(path.c_str(), Cache(), flags);
    }

    // The input of a step from the named state of the test's state cache.
    LogicInput Input(const char* from, const Conditions* conds) const
    {
        LogicInput in;
        in.stateId = from != nullptr ? m_States->GetCache().Find(from) : VESK_INVALID;
        in.pConditions = conds;
        in.pStateRegCache = m_States.Get();
        return in;
    }
    // One step, with output registers when out is given: the chosen state's name or "-".
    std::string Step(ILogic* logic, const char* from, const Conditions& conds, Conditions* out = nullptr)
    {
        LogicOutput output;
        output.pOutputConditions = out;
        return logic->Process(Input(from, &conds), output, nullptr) ? output.stateName : "-";
    }

    std::string m_Area;
    std::unique_ptr<RootServer> m_Server;
    RefPointer<StateRegCache> m_States;
    RefPointer<ConditionsRegCache> m_Conds;
    std::filesystem::path m_Dir;
    CaptureDevice m_Capture;
    OutputDevice* m_Previous = nullptr;
};

} // namespace Vesk::kavrel::ai::logic::testkit
