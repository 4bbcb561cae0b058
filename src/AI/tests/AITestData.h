// A folder of the AI's demo data per test, reached through the root path "scripts", with the
// log captured while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "AI/npc/AI_HeadEffect.h"
#include "AI/logic/AI_Logic.h"
#include "databuilder/AIDemoData.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai::testkit
{

class AIDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Server = std::make_unique<RootServer>();
        m_Dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "ai-data" /
                ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ec;
        std::filesystem::remove_all(m_Dir, ec);
        ASSERT_TRUE(demo::WriteAIDemoFiles(m_Dir));
        m_Server->SetRootPath("scripts", (m_Dir.string() + "/Scripts/").c_str());
        m_Log = std::make_unique<::Vesk::test::LogLines>();
    }
    void TearDown() override
    {
        m_Log.reset();
        m_Server.reset();
        // The file caches keep what they loaded for the whole run, keyed by the path: this test's
        // folder is no other's, so its entries would only pile up in the string heap.
        logic::LogicManager::GetSg().ResetFileCache();
        if (FileCache* cache = GetAIFileCache())
            cache->Reset();
    }

    // Saves a tree as a file below "scripts:" (and as a seed of the template fuzzer).
    std::string Write(const char* name, VScriptSave::Block& root)
    {
        const std::filesystem::path path = m_Dir / "Scripts" / name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        EXPECT_TRUE(root.Save(path.string().c_str()));
        const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "ai_template";
        std::filesystem::create_directories(seeds, ec);
        std::filesystem::copy_file(path, seeds / (m_Dir.filename().string() + "_" + path.filename().string()),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        return std::string("scripts:") + name;
    }

    bool Logged(const std::string& text) const { return m_Log->Contains(text); }
    size_t CountLogged(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& line : m_Log->lines)
            n += line.find(text) != std::string::npos;
        return n;
    }

    std::unique_ptr<RootServer> m_Server;
    std::filesystem::path m_Dir;
    std::unique_ptr<::Vesk::test::LogLines> m_Log;
};

} // namespace Vesk::kavrel::ai::testkit
