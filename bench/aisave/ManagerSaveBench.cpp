// The level AI's chunk of 100 guards (with the demo's task and logic files) and one player, saved
// into memory and loaded back, against a plain serialisation of the same records: every value the
// manager's save writes (its words, floats, strings and arrays, in order, as the save hands them to
// its writer) kept as a list of fields, written by a straightforward binary writer into memory and
// read back by its reader into a new list, which is checked equal to the first. "ratio" is the
// reference's time over ours (goal at least 0.5); "bytes" the chunk's size, "fields" the records'.
#include "../BenchTiming.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "databuilder/AIDemoData.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

constexpr int kGuards = 100;

// ---- the reference: the chunk's values as plain records ----------------------------------------

struct Field
{
    enum Kind : uint8_t
    {
        U8,
        U16,
        U32,
        F32,
        TEXT,
        ARRAY, // words, ints, floats or bytes, kept as their bytes
    };
    Kind kind = U8;
    uint32_t value = 0;    // the scalar's bits
    std::string data;      // the text or the array's bytes
    bool operator==(const Field&) const = default;
};

// Takes every value the manager writes as a field, in order; ids as SerialSave gives them.
class RecordSave : public ISave
{
public:
    std::vector<Field> fields;

    void BeginChunk(uint32_t) override {}
    void EndChunk() override {}
    bool WriteBytes(const void* buffer, uint32_t count) override { return Array(buffer, count); }
    bool WriteWords(uint16_t* buffer, uint32_t count) override { return Array(buffer, count * 2); }
    bool WriteInts(uint32_t* buffer, uint32_t count) override { return Array(buffer, count * 4); }
    bool WriteFloats(float* buffer, uint32_t count) override { return Array(buffer, count * 4); }
    bool WriteString(const char* text) override
    {
        if (text == nullptr)
            return false;
        fields.push_back({Field::TEXT, 0, text});
        return true;
    }
    bool WriteAlignedString(const char* text) override { return WriteString(text); }
    bool WriteInt(int32_t value) override { return Scalar(Field::U32, uint32_t(value)); }
    bool WriteDword(uint32_t value) override { return Scalar(Field::U32, value); }
    bool WriteShort(int16_t value) override { return Scalar(Field::U16, uint16_t(value)); }
    bool WriteWord(uint16_t value) override { return Scalar(Field::U16, value); }
    bool WriteFloat(float value) override
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        return Scalar(Field::F32, bits);
    }
    bool WriteChar(uint8_t value) override { return Scalar(Field::U8, value); }
    bool WriteBool(bool value) override { return Scalar(Field::U8, value ? 1 : 0); }
    void SetError(uint16_t) override { m_Failed = true; }
    bool GetError(uint16_t*) override { return m_Failed; }
    void Release() override {}
    uint32_t GetSaveId(const void* object) override
    {
        if (object == nullptr)
            return 0;
        return m_Ids.try_emplace(object, uint32_t(m_Ids.size() + 1)).first->second;
    }

private:
    bool Scalar(Field::Kind kind, uint32_t value)
    {
        fields.push_back({kind, value, {}});
        return true;
    }
    bool Array(const void* buffer, uint32_t count)
    {
        fields.push_back({Field::ARRAY, 0, std::string(static_cast<const char*>(buffer), count)});
        return true;
    }
    std::map<const void*, uint32_t> m_Ids;
    bool m_Failed = false;
};

// The plain writer: each field's value little-endian, texts and arrays after their length.
std::vector<uint8_t> WriteFields(const std::vector<Field>& fields)
{
    std::vector<uint8_t> out;
    auto put = [&out](const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    for (const Field& f : fields)
        switch (f.kind)
        {
        case Field::U8: put(&f.value, 1); break;
        case Field::U16: put(&f.value, 2); break;
        case Field::U32:
        case Field::F32: put(&f.value, 4); break;
        case Field::TEXT:
        case Field::ARRAY:
        {
            const uint32_t n = uint32_t(f.data.size());
            put(&n, 4);
            put(f.data.data(), n);
            break;
        }
        }
    return out;
}

// Its reader: the fields of the kinds the records name, read back in order; false past the end.
bool ReadFields(const std::vector<uint8_t>& in, const std::vector<Field>& schema, std::vector<Field>& out)
{
    out.clear();
    size_t at = 0;
    auto get = [&](void* p, size_t n)
    {
        if (at + n > in.size())
            return false;
        std::memcpy(p, in.data() + at, n);
        at += n;
        return true;
    };
    for (const Field& s : schema)
    {
        Field f;
        f.kind = s.kind;
        bool ok = true;
        switch (s.kind)
        {
        case Field::U8: ok = get(&f.value, 1); break;
        case Field::U16: ok = get(&f.value, 2); break;
        case Field::U32:
        case Field::F32: ok = get(&f.value, 4); break;
        case Field::TEXT:
        case Field::ARRAY:
        {
            uint32_t n = 0;
            ok = get(&n, 4) && at + n <= in.size();
            if (ok)
            {
                f.data.assign(reinterpret_cast<const char*>(in.data() + at), n);
                at += n;
            }
            break;
        }
        }
        if (!ok)
            return false;
        out.push_back(std::move(f));
    }
    return at == in.size();
}

// The demo's AI data (the guards' task and logic files) in a folder of its own, reached through
// the root path "scripts".
std::filesystem::path DemoDataFolder()
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec) / "vesk-bench-ai-save";
    std::filesystem::remove_all(dir, ec);
    return demo::WriteAIDemoFiles(dir) ? dir : std::filesystem::path();
}

struct Level
{
    Level()
    {
        const std::filesystem::path data = DemoDataFolder();
        if (!data.empty())
            root->SetRootPath("scripts", (data.string() + "/Scripts/").c_str());
        SetAITime(10.0f);
        manager.GetComponent<ConditionsSystem>()->Initialize();
        manager.GetComponent<TaskSystemManager>()->Initialize();
        actors = manager.GetComponent<ActorManager>();
        manager.AddPlayer(&playerCharacter, nullptr, false, false);
        clients.resize(kGuards);
        for (int i = 0; i < kGuards; ++i)
        {
            clients[size_t(i)] = std::make_unique<BaseCombatActor>();
            if (Actor* a = actors->CreateActor(clients[size_t(i)].get(), nullptr))
                clients[size_t(i)]->m_AIActor = a;
        }
        for (uint32_t group = 0; group < 20; ++group)
            manager.SetAlertGroup(group * 7, true, 60.0f);
    }
    ~Level()
    {
        while (actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.RemovePlayer(&playerCharacter);
    }
    // The chunk, with the characters registered under the writer's ids as a restore does.
    std::vector<uint8_t> Save()
    {
        test::SerialSave save;
        if (!manager.Save(&save))
            return {};
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        return save.bytes;
    }
    bool Load(const std::vector<uint8_t>& bytes)
    {
        test::MemoryLoad load(bytes);
        const bool ok = manager.Load(&load);
        manager.SyncTimers();
        manager.SetFlags(manager.GetFlags() & ~Manager::F_LOAD_STATE);
        return ok;
    }

    std::unique_ptr<RootServer> root = std::make_unique<RootServer>();
    Manager manager;
    ActorManager* actors = nullptr;
    BaseCombatActor playerCharacter;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
};

void ChunkSaveLoad(benchmark::State& state)
{
    Level level;
    if (level.actors->NumActors() != uint32_t(kGuards))
    {
        state.SkipWithError("the guards were not made");
        return;
    }
    const std::vector<uint8_t> bytes = level.Save();
    if (bytes.empty() || !level.Load(bytes) || level.Save() != bytes)
    {
        state.SkipWithError("the chunk does not come back");
        return;
    }
    auto ours = [&] {
        const std::vector<uint8_t> saved = level.Save();
        benchmark::DoNotOptimize(level.Load(saved));
    };
    // The same records: what the manager's save writes, as fields.
    RecordSave records;
    if (!level.manager.Save(&records) || records.fields.empty())
    {
        state.SkipWithError("the records were not taken");
        return;
    }
    // The chunk is the same after the records were taken, and loads.
    if (level.Save() != bytes || !level.Load(bytes))
    {
        state.SkipWithError("the chunk does not load after the records were taken");
        return;
    }
    std::vector<Field> read;
    bool readOk = true;
    auto reference = [&] {
        const std::vector<uint8_t> written = WriteFields(records.fields);
        readOk = ReadFields(written, records.fields, read) && readOk;
    };
    // Both sides warmed up alike: one pass each before the timing.
    ours();
    reference();
    if (!readOk || read != records.fields)
    {
        state.SkipWithError("the reference did not read its records back");
        return;
    }
    for (auto _ : state)
        ours();
    const double ratio = 1.0 / vbench::RatioOfPasses(ours, reference);
    if (!readOk || read != records.fields || level.Save() != bytes)
    {
        state.SkipWithError("a timed pass did not give its records back");
        return;
    }
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtLeast, 0.5);
    state.counters["bytes"] = double(bytes.size());
    state.counters["fields"] = double(records.fields.size());
}

} // namespace

BENCHMARK(ChunkSaveLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GlobalObjectManager::Build();
    Vesk::kavrel::ai::RegisterLevelAI();
    // The reader's pointer table lives in the load buffer.
    LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ILoad::ClearPointers();
    LoadBuffer::Dispose();
    GlobalObjectManager::Destroy();
    return 0;
}
