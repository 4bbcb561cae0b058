// Saved games: a level written by the writer and read back equal, the restore's checks on
// broken files (each leaves no half-restored level), slots, the listing and atomic saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_TestManager.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/app/BaseTrigger.h"
#include "Client/hud/Hud.h"
#include "Client/hud/HudUtils.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "Client/player/LookDoorControl.h"
#include "Client/app/MainPC.h"
#include "Client/app/SaveSlotInfo.h"
#include "Client/app/ScriptSave.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "Script/ScriptManager.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/tests/WorldFileTestSupport.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"
#include "World/VmfNode.h"
#include "resvault/AtomicFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GameChunkWriter.h"
#include "PhysicsConfig.h"
#include "Client/characters/BaseCombatActor.h"
#include "World/NodePhysicsController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "tests/support/LogLines.h"
#include "Client/tests/WalkerTemplate.h"
#include "level/LevelDemo.h"
#include "world/SmallLevelWriters.h"
#include "world/WorldFileWriter.h"

using namespace Vesk;
using namespace Vesk::kavrel;
using worldfile::Bytes;
using worldfile::ChunkTag;

namespace
{

// Reads a saved game's header and opens its level chunk up to the level's own values.
bool ReadHeaderToLevelValues(ILoad* load)
{
    uint32_t magic = 0, version = 0;
    int32_t levelVersion = 0;
    BufString<32, 0> title, name, levelName;
    return load->ReadDword(magic) && load->ReadDword(version) && load->ReadString(title) &&
           load->ReadString(name) && load->BeginChunk() && load->ReadInt(levelVersion) &&
           load->ReadString(levelName);
}

uint32_t Tag4(const char* t)
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void PutF32(Bytes& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}
void PutString(Bytes& out, const std::string& text)
{
    PutU32(out, uint32_t(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
uint32_t GetU32(const Bytes& in, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(in[at + size_t(i)]) << (8 * i);
    return v;
}

// A saved game's bytes, with the nested chunks of its level chunk found so a test can change
// them: the header, "LEVL" (its values, then its chunks), "HUDD".
struct SaveBytes
{
    Bytes bytes;
    size_t levl = 0;       // offset of the level chunk's tag
    size_t firstChunk = 0; // offset of its first nested chunk

    explicit SaveBytes(Bytes data) : bytes(std::move(data))
    {
        size_t at = 8;
        at += 4 + GetU32(bytes, at); // title
        at += 4 + GetU32(bytes, at); // level name
        levl = at;
        at += 8 + 4;                          // tag, size, state version
        at += 4 + GetU32(bytes, at);          // level name
        at += 4 * 8 + 16 + 4 + 4 + 8 + 10 + 2 + 4; // the header values
        firstChunk = at;
    }
    size_t LevelEnd() const { return levl + 8 + GetU32(bytes, levl + 4); }
    // Offset of the nested chunk with the tag, or 0.
    size_t Find(const char* tag) const
    {
        for (size_t at = firstChunk; at + 8 <= LevelEnd(); at += 8 + GetU32(bytes, at + 4))
            if (GetU32(bytes, at) == Tag4(tag))
                return at;
        return 0;
    }
    void SetLevelSize(int64_t change)
    {
        const uint32_t size = uint32_t(int64_t(GetU32(bytes, levl + 4)) + change);
        for (int i = 0; i < 4; ++i)
            bytes[levl + 4 + size_t(i)] = uint8_t(size >> (8 * i));
    }
    void Remove(const char* tag)
    {
        const size_t at = Find(tag);
        ASSERT_NE(at, 0u) << tag;
        const size_t length = 8 + GetU32(bytes, at + 4);
        bytes.erase(bytes.begin() + long(at), bytes.begin() + long(at + length));
        SetLevelSize(-int64_t(length));
    }
    // Appends a nested chunk at the end of the level chunk.
    void Add(const char* tag, const Bytes& body)
    {
        Bytes chunk;
        PutU32(chunk, Tag4(tag));
        PutU32(chunk, uint32_t(body.size()));
        chunk.insert(chunk.end(), body.begin(), body.end());
        const size_t end = LevelEnd();
        bytes.insert(bytes.begin() + long(end), chunk.begin(), chunk.end());
        SetLevelSize(int64_t(chunk.size()));
    }
};

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void WriteSeed(const std::string& name, const Bytes& bytes)
{
#ifdef VESK_FUZZ_SEED_DIR
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "save_files";
    std::filesystem::create_directories(dir);
    WriteFile((dir / (name + ".vsv")).string(), bytes);
#else
    (void)name;
    (void)bytes;
#endif
}

// The level's script: its values through "Stream" in both directions.
const char* const kScript = "Level = Level or {}\n"
                            "count = 7 ratio = 0.25 alive = true label = 'guard'\n"
                            "loads = 0\n"
                            "function Level.OnSave()\n"
                            "  Stream.WriteInt(count) Stream.WriteFloat(ratio) Stream.WriteBool(alive)\n"
                            "  Stream.WriteString(label) Stream.Write(count * 2)\n"
                            "end\n"
                            "function Level.OnLoad()\n"
                            "  loads = loads + 1\n"
                            "  count = Stream.ReadInt() ratio = Stream.ReadFloat() alive = Stream.ReadBool()\n"
                            "  label = Stream.ReadString() twice = Stream.Read()\n"
                            "end\n"
                            "function State() return count, ratio, alive, label, twice, loads end\n";

class LevelSaveTest : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        InstallTerrainWorldCreator();
        ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
        if (!LoadBuffer::IsInitialized())
        {
            LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
            m_OwnLoadBuffer = true;
        }
        m_Folder = (std::filesystem::temp_directory_path() /
                    ("vesk-saves-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                       .string();
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        m_Scripts = std::make_unique<ScriptManager>();
        ScriptSave::Register(m_Scripts.get());
        m_World = Place("savetest", {});
        m_OtherWorld = Place("othertest", {});
        m_Lua = std::make_unique<test::MemoryWorldFile>("Levels\\savetest\\savetest.lua",
                                                        Bytes(kScript, kScript + std::strlen(kScript)), false);
        m_Process = std::make_unique<MainProcess>();
        m_Process->SetProfilesFolder(m_Folder.c_str());
    }
    void TearDown() override
    {
        VFS_SetAtomicHook(nullptr);
        // A level that does not load leaves none: the running one is deleted first.
        if (m_Process->GetActiveLevel() != nullptr)
            m_Process->LoadLevel("nolevel", 0);
        m_Process.reset();
        m_Lua.reset();
        m_World.reset();
        m_OtherWorld.reset();
        m_Scripts.reset();
        std::filesystem::remove_all(m_Folder);
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        g_TerrainWorldCreator.ReleaseWorldGlobals();
        ServerTest::TearDown();
    }

    static std::unique_ptr<test::MemoryWorldFile> Place(const char* name, const std::vector<std::pair<uint32_t, Bytes>>& chunks)
    {
        worldfile::WorldComposer world;
        world.AddChunk(ChunkTag("PROP"), worldfile::QuadTreePropertiesChunk());
        for (const auto& chunk : chunks)
            world.AddChunk(chunk.first, chunk.second);
        const std::string path = std::string("Levels\\") + name + "\\" + name + ".vwd";
        return std::make_unique<test::MemoryWorldFile>(path.c_str(), world.Build());
    }

    // The script's values as text.
    std::string ScriptState()
    {
        ScriptValue r[6] = {ScriptValue::Int(-1), ScriptValue::Float(-1.0f), ScriptValue::Int(-1),
                            ScriptValue::Int(-1), ScriptValue::Int(-1), ScriptValue::Int(-1)};
        std::string text;
        ScriptLock lock;
        m_Scripts->RunString("s1, s2, s3, s4, s5, s6 = State() "
                             "state = tostring(s1)..','..tostring(s2)..','..tostring(s3)..','..tostring(s4)..','"
                             "..tostring(s5)..','..tostring(s6)",
                             false);
        lua_State* L = m_Scripts->GetState();
        lua_pushstring(L, "state");
        lua_gettable(L, LUA_GLOBALSINDEX);
        text = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "nil";
        lua_pop(L, 1);
        (void)r;
        return text;
    }

    // The running level with a state worth saving.
    Level* LoadAndSetUp()
    {
        EXPECT_TRUE(m_Process->LoadLevel("savetest", 0));
        Level* level = m_Process->GetActiveLevel();
        if (level == nullptr)
            return nullptr;
        level->m_Time = 100.0f;
        level->m_TotalTime = 321.5f;
        level->m_Flags = Level::FLAG_WORLD_NOT_DRAWN | Level::FLAG_TINT_SHOWN | Level::FLAG_DRAW_TWICE |
                         Level::FLAG_ALARM_SOUNDS;
        level->m_PendingControlId = 5;
        level->m_ScreenTint[1] = 0.75f;
        level->m_ScreenTintTime = 2.0f;
        level->m_KillCounters[2] = 3;
        level->m_KillLimits[4] = 9;
        level->m_TutorialNotifyMask = 0x12;
        level->m_Statistics.values[25] = 4;
        level->m_Statistics.values[6] = 17;
        level->m_ActionHandlerMask = 0x4000;
        level->m_NumMissionTasks = 1;
        level->m_MissionTasks[0].id = int32_t(Tag4("TSK1"));
        level->m_MissionTasks[0].flags = Level::MissionTask::FLAG_COMPLETED;
        level->m_MissionTasks[0].name = "reach";
        level->m_MissionTasks[0].text = "Reach the gate";
        Level::TimerHandler timer;
        timer.id = int32_t(Tag4("TIM1"));
        timer.repeat = true;
        timer.function = "OnTick:fast";
        timer.start = level->m_Time - 2.5f; // 2.5 s of its 4 s have run
        timer.interval = 4.0f;
        level->m_Timers.PushBack(timer);
        return level;
    }

    std::string Path(const char* name) const { return m_Folder + "/" + name; }

    // Whether a level of its own restores itself from the file, its header read as the
    // application reads it: the level's own answer, before the HUD reads its chunk.
    static bool LevelRestores(const std::string& path)
    {
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
        if (load == nullptr)
            return false;
        uint32_t magic = 0, version = 0;
        BufString<32, 0> title, name;
        bool restored = load->ReadDword(magic) && load->ReadDword(version) && load->ReadString(title) &&
                        load->ReadString(name);
        {
            Level level;
            level.Initialize();
            restored = restored && level.LoadState(load);
        }
        load->Release();
        ILoad::ClearPointers();
        return restored;
    }

    bool m_OwnLoadBuffer = false;
    std::string m_Folder;
    std::unique_ptr<ScriptManager> m_Scripts;
    std::unique_ptr<test::MemoryWorldFile> m_World, m_OtherWorld, m_Lua;
    std::unique_ptr<MainProcess> m_Process;
};

TEST_F(LevelSaveTest, ASavedLevelIsReadBackEqual)
{
    ASSERT_NE(LoadAndSetUp(), nullptr);
    const std::string path = Path("game.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    WriteSeed("level", ReadFile(path));
    {
        // A level without objects, doors or body hides saves its entity chunk empty.
        const SaveBytes saved(ReadFile(path));
        const size_t entities = saved.Find("ENTY");
        ASSERT_NE(entities, 0u);
        EXPECT_EQ(GetU32(saved.bytes, entities + 4), 0u);
    }
    {
        ScriptLock lock;
        m_Scripts->RunString("count = 0 ratio = 0 alive = false label = ''", false);
    }
    // The form counter comes back with the game.
    const uint16_t counter = BaseWearForm::GetFormCounter();
    BaseWearForm::SetFormCounter(uint16_t(counter + 100));
    test::LogLines log;
    hud::StopFade();
    ASSERT_TRUE(m_Process->LoadLevelState(path.c_str(), nullptr));
    EXPECT_EQ(BaseWearForm::GetFormCounter(), counter);
    EXPECT_TRUE(log.Contains("Loaded save!"));
    // The loaded game comes in from black over a second.
    EXPECT_TRUE(hud::s_Fade.active && !hud::s_Fade.fadeOut);
    EXPECT_EQ(hud::s_Fade.colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(hud::s_Fade.duration, 1.0f);
    hud::StopFade();
    Level* level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(level->GetName(), "savetest");
    EXPECT_STREQ(m_Process->GetLevelName(), "savetest");
    EXPECT_FLOAT_EQ(level->m_TotalTime, 321.5f);
    // The world not drawn, sounds stopped and the second pass never survive a load.
    EXPECT_EQ(level->m_Flags, uint32_t(Level::FLAG_TINT_SHOWN | Level::FLAG_ALARM_SOUNDS));
    EXPECT_EQ(level->m_PendingControlId, 5);
    EXPECT_FLOAT_EQ(level->m_ScreenTint[1], 0.75f);
    EXPECT_FLOAT_EQ(level->m_ScreenTintTime, 2.0f);
    EXPECT_EQ(level->m_KillCounters[2], 3);
    EXPECT_EQ(level->m_KillLimits[4], 9);
    EXPECT_EQ(level->m_KillLimits[0], 0xFFFF);
    EXPECT_EQ(level->m_TutorialNotifyMask, 0x12u);
    EXPECT_EQ(level->m_Statistics.values[25], 4u);
    EXPECT_EQ(level->m_Statistics.values[6], 17u);
    EXPECT_EQ(level->m_ActionHandlerMask, 0x4000u);
    ASSERT_EQ(level->m_NumMissionTasks, 1);
    EXPECT_EQ(level->m_MissionTasks[0].id, int32_t(Tag4("TSK1")));
    EXPECT_EQ(level->m_MissionTasks[0].flags, Level::MissionTask::FLAG_COMPLETED);
    EXPECT_STREQ(level->m_MissionTasks[0].name.Get(), "reach");
    EXPECT_STREQ(level->m_MissionTasks[0].text.Get(), "Reach the gate");
    // The timer keeps what was left of its interval: 1.5 s from the restore.
    ASSERT_EQ(level->m_Timers.Size(), 1u);
    const Level::TimerHandler& timer = level->m_Timers[0];
    EXPECT_STREQ(timer.function.Get(), "OnTick:fast");
    EXPECT_TRUE(timer.repeat);
    EXPECT_FLOAT_EQ(timer.interval, 4.0f);
    EXPECT_NEAR(level->m_Time - timer.start, 2.5f, 1e-3f);
    // The script's values came back through "Stream".
    EXPECT_EQ(ScriptState(), "7,0.25,true,guard,14,1");
    EXPECT_FALSE(log.Contains("WARNING: Saved game"));
    EXPECT_FALSE(log.Contains("WARNING: Failed to load"));
}

// An item kept out of saved games is neither written nor prepared: the node it hangs on stays
// unmarked (preparing it would mark that node).
TEST(LevelSaveEntities, AnItemKeptOutOfSavesPreparesNoNode)
{
    Level level;
    BaseItem item;
    INode parent;
    item.GetModelNode().m_ParentNode = &parent;
    item.m_ItemFlags = uint16_t(ITEMFLAG_NOT_SAVED);
    level.m_GeneralItems.AddTail(&item);
    ai::test::MemorySave save;
    level.SaveEntities(&save);
    level.m_GeneralItems.Remove(&item);
    EXPECT_TRUE(save.bytes.empty()) << "no entity chunk at all";
    EXPECT_EQ(parent.GetFlags() & INode::SAVE_POINTER, 0u);
    item.PrepareSave();
    EXPECT_NE(parent.GetFlags() & INode::SAVE_POINTER, 0u);
    item.GetModelNode().m_ParentNode = nullptr;
}

// A saved game whose level cannot be built again is refused, and the half-made level goes.
TEST_F(LevelSaveTest, AGameWhoseLevelCannotBeBuiltAgainIsRefused)
{
    ASSERT_NE(LoadAndSetUp(), nullptr);
    const std::string path = Path("gone.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    m_World.reset();
    test::LogLines log;
    EXPECT_FALSE(m_Process->LoadLevelState(path.c_str(), nullptr));
    EXPECT_TRUE(log.Contains("WARNING: Failed to load level savetest"));
    EXPECT_EQ(m_Process->GetActiveLevel(), nullptr);
    EXPECT_FALSE(LevelRestores(path));
}

// A game saved without a view and without a player comes back showing the current control's.
TEST_F(LevelSaveTest, AGameSavedWithoutAViewShowsTheCurrentControl)
{
    Level* level = LoadAndSetUp();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetPlayer(), nullptr);
    level->m_ActiveCamera = nullptr;
    const std::string path = Path("noview.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    ASSERT_TRUE(m_Process->LoadLevelState(path.c_str(), nullptr));
    level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->m_NumPlayers, 0);
    EXPECT_EQ(level->m_ActiveCamera, &level->m_PlayerControls[level->m_CurrentControl]);
    hud::StopFade();
}

TEST_F(LevelSaveTest, AGameWithoutScriptValuesDoesNotCallOnLoad)
{
    ASSERT_NE(LoadAndSetUp(), nullptr);
    const std::string path = Path("noscript.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    SaveBytes save(ReadFile(path));
    save.Remove("SCPT");
    WriteFile(path, save.bytes);
    ASSERT_TRUE(m_Process->LoadLevelState(path.c_str(), nullptr));
    EXPECT_EQ(ScriptState().substr(ScriptState().rfind(',') + 1), "0");
}

// A control's record as the writer makes it: object header, character, instinct, hit state.
// A control's record as a slot without its character writes it, then the slot's hit values.
Bytes ControlRecord()
{
    ActorControl control;
    ai::test::MemorySave save;
    EXPECT_TRUE(control.SaveState(&save));
    Bytes out(save.bytes.begin(), save.bytes.end());
    PutU32(out, 1); // hit
    PutF32(out, 0.5f);
    PutF32(out, 0.25f);
    return out;
}

// The look-door view's chunk with the kind code of the active camera (here the player's control,
// so the view is restored without being resumed), or a broken one.
Bytes LookDoorChunk()
{
    ai::test::MemorySave save;
    PutU32(save.bytes, Tag4("ACTR"));
    EXPECT_TRUE(LookDoorControl::Instance().SaveState(&save));
    Bytes out(save.bytes.begin(), save.bytes.end());
    // A saved id of its own, after the kind code and the class identifier.
    const uint32_t id = 0x7777u;
    std::memcpy(out.data() + 8, &id, 4);
    return out;
}

Bytes PlayerChunk(uint32_t count, uint32_t current)
{
    Bytes out;
    PutU32(out, count);
    PutU32(out, current);
    PutU32(out, 0); // no player character
    for (uint32_t i = 0; i < count; ++i)
    {
        const Bytes record = ControlRecord();
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

Bytes TriggerChunk(uint8_t secondMark)
{
    Bytes out;
    PutU32(out, 0);
    out.push_back('f');
    PutU32(out, 0);
    out.push_back(secondMark);
    return out;
}

// A trigger a script took out of the world, or switched off, stays so in the loaded game.
TEST_F(LevelSaveTest, TriggersOutOfTheWorldOrSwitchedOffStaySoAfterALoad)
{
    std::vector<gamechunks::TriggerRecord> triggers(3);
    const char* names[3] = {"Gate", "Yard", "Hall"};
    for (int i = 0; i < 3; ++i)
        triggers[size_t(i)].name = names[i];
    m_World.reset();
    m_World = Place("savetest", {{ChunkTag("TRGR"), gamechunks::Triggers(triggers, 257)}});
    Level* level = LoadAndSetUp();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->m_NumTriggers, 3);
    ASSERT_NE(level->FindTrigger("Yard")->GetWorldData(), nullptr);
    level->UnregisterTrigger(level->FindTrigger("Yard"));
    level->FindTrigger("Hall")->Enable(false);
    const std::string path = Path("game.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    ASSERT_TRUE(m_Process->LoadLevelState(path.c_str(), nullptr));
    level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->m_NumTriggers, 3);
    EXPECT_NE(level->FindTrigger("Gate")->GetWorldData(), nullptr);
    EXPECT_TRUE(level->FindTrigger("Gate")->IsEnabled());
    EXPECT_EQ(level->FindTrigger("Yard")->GetWorldData(), nullptr);
    EXPECT_NE(level->FindTrigger("Hall")->GetWorldData(), nullptr);
    EXPECT_FALSE(level->FindTrigger("Hall")->IsEnabled());
    hud::StopFade();
}

TEST_F(LevelSaveTest, ChunksTheReaderAcceptsAndThoseThatRefuseTheFile)
{
    ASSERT_NE(LoadAndSetUp(), nullptr);
    const std::string base = Path("base.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(base.c_str()));
    const Bytes written = ReadFile(base);
    Bytes handlers;
    PutU32(handlers, 0);
    PutU32(handlers, 1000); // far more handlers than the chunk holds
    Bytes timers;
    PutU32(timers, 0x7FFFFFFF);
    Bytes oneTimer;
    PutU32(oneTimer, 1);
    PutU32(oneTimer, 0);
    oneTimer.push_back(0);
    PutString(oneTimer, "");
    PutF32(oneTimer, 0);
    PutF32(oneTimer, 1);
    oneTimer.push_back(0);
    PutString(oneTimer, "");

    struct Case
    {
        const char* name;
        const char* tag;
        Bytes body;
        bool loads;
    };
    // One control whose record stops inside its header, and one without its hit values.
    Bytes cutControl = PlayerChunk(1, 0);
    cutControl.resize(12 + 6);
    Bytes noHits = PlayerChunk(1, 0);
    noHits.resize(noHits.size() - 12);
    Bytes cutTriggers = TriggerChunk('f');
    cutTriggers.pop_back();
    // Geometry helpers: one the level does not have (its flag words read as one value), and a
    // count beyond the chunk.
    Bytes unknownHelper;
    PutU32(unknownHelper, 0x100);
    PutU32(unknownHelper, 1);
    PutU32(unknownHelper, Tag4("NONE"));
    PutU32(unknownHelper, 0x8001);
    Bytes manyHelpers;
    PutU32(manyHelpers, 0x100);
    PutU32(manyHelpers, 50);
    // Custom sounds: read and not started again; only the next id is kept.
    Bytes customSounds;
    PutU32(customSounds, 1);
    PutU32(customSounds, 77);
    PutString(customSounds, "steps");
    for (float f : {1.0f, 2.0f, 3.0f})
        PutF32(customSounds, f);
    PutU32(customSounds, 0);
    PutF32(customSounds, 0.5f);
    PutU32(customSounds, 12);
    Bytes cutSounds = customSounds;
    cutSounds.resize(cutSounds.size() - 2);
    const Case cases[] = {
        {"helper_unknown", "GEMH", unknownHelper, true},
        {"helpers_beyond_chunk", "GEMH", manyHelpers, false},
        {"custom_sounds", "CMSD", customSounds, true},
        {"custom_sounds_cut", "CMSD", cutSounds, false},
        {"look_door", "LDOR", LookDoorChunk(), true},
        {"look_door_broken", "LDOR", Bytes(8, 0), false},
        // Two controls with the current one 3: control 1 is restored.
        {"player_clamp", "PLYR", PlayerChunk(2, 3), true},
        // Both trigger lists empty: ten bytes of body, the two counts and the two marks.
        {"triggers_empty", "TRIG", TriggerChunk('f'), true},
        // Nine bytes: the second mark is missing.
        {"triggers_cut", "TRIG", cutTriggers, false},
        {"unknown_tag", "QQQQ", Bytes(5, 1), true},
        // The writer never makes more than three controls: the file is broken.
        {"player_four", "PLYR", PlayerChunk(4, 0), false},
        {"player_cut_control", "PLYR", cutControl, false},
        {"player_without_hits", "PLYR", noHits, false},
        {"triggers_unmarked", "TRIG", TriggerChunk('x'), false},
        {"handlers_beyond_chunk", "AHDR", handlers, false},
        {"timers_beyond_chunk", "TIMR", timers, false},
        // The saved timer is there already: a second timer chunk is said and its timer added.
        {"timers_twice", "TIMR", oneTimer, true},
    };
    for (const Case& c : cases)
    {
        SaveBytes save(written);
        save.Add(c.tag, c.body);
        if (std::string(c.name) == "triggers_empty")
        {
            EXPECT_EQ(c.body.size(), 10u);
        }
        const std::string path = Path((std::string(c.name) + ".vsv").c_str());
        WriteFile(path, save.bytes);
        WriteSeed(c.name, save.bytes);
        if (m_Process->GetActiveLevel() == nullptr)
        {
            ASSERT_TRUE(m_Process->LoadLevel("savetest", 0));
        }
        test::LogLines log;
        EXPECT_EQ(m_Process->LoadLevelState(path.c_str(), nullptr), c.loads) << c.name;
        if (c.loads)
        {
            ASSERT_NE(m_Process->GetActiveLevel(), nullptr) << c.name;
        }
        else
        {
            // The half-restored level is gone.
            EXPECT_EQ(m_Process->GetActiveLevel(), nullptr) << c.name;
            EXPECT_TRUE(log.Contains("WARNING: Failed to load save <")) << c.name;
            EXPECT_FALSE(log.Contains("Loaded save!")) << c.name;
            // The level itself refuses it, not only the HUD's reader after it.
            EXPECT_FALSE(LevelRestores(path)) << c.name;
        }
        if (std::string(c.name) == "helper_unknown")
        {
            EXPECT_TRUE(log.Contains("WARNING: Failed to find geomhelper with id <NONE,0x8001> for restore.."));
        }
        if (std::string(c.name) == "custom_sounds")
        {
            EXPECT_EQ(m_Process->GetActiveLevel()->m_CustomSoundId, 77);
            EXPECT_EQ(m_Process->GetActiveLevel()->m_PlayingCustomSounds.BeginIt, nullptr);
        }
        if (std::string(c.name) == "look_door")
        {
            for (const std::string& line : log.lines)
                EXPECT_EQ(line.find("not restored"), std::string::npos) << line;
            EXPECT_NE(m_Process->GetActiveLevel()->m_ActiveCamera, &LookDoorControl::Instance());
        }
        if (std::string(c.name) == "player_four")
        {
            EXPECT_TRUE(log.Contains("WARNING: Saved game has 4 player controls"));
        }
        if (std::string(c.name) == "timers_twice")
        {
            EXPECT_EQ(m_Process->GetActiveLevel()->m_Timers.Size(), 2u);
            EXPECT_TRUE(log.Contains("WARNING: Saved game: (m_Timers.Size()==0) does not hold"));
        }
        if (std::string(c.name) == "player_clamp")
        {
            EXPECT_EQ(m_Process->GetActiveLevel()->m_NumPlayers, 2);
            EXPECT_EQ(m_Process->GetActiveLevel()->m_CurrentControl, 1);
            EXPECT_TRUE(m_Process->GetActiveLevel()->m_PlayerHits[1].hit);
            EXPECT_TRUE(m_Process->GetActiveLevel()->m_PlayerControls.As<ActorControl>(1).IsInputEnabled())
                << "his keys";
            EXPECT_FALSE(m_Process->GetActiveLevel()->m_PlayerControls.As<ActorControl>(0).IsInputEnabled());
        }
    }

    // More timers than a level can hold, each a whole record inside the chunk: refused before
    // the timers are stored.
    SaveBytes many(written);
    many.Remove("TIMR");
    Bytes manyTimers;
    const uint32_t tooMany = 65505;
    PutU32(manyTimers, tooMany);
    for (uint32_t i = 0; i < tooMany; ++i)
        manyTimers.insert(manyTimers.end(), oneTimer.begin() + 4, oneTimer.end());
    many.Add("TIMR", manyTimers);
    const std::string path = Path("timers_too_many.vsv");
    WriteFile(path, many.bytes);
    if (m_Process->GetActiveLevel() == nullptr)
    {
        ASSERT_TRUE(m_Process->LoadLevel("savetest", 0));
    }
    test::LogLines log;
    EXPECT_FALSE(m_Process->LoadLevelState(path.c_str(), nullptr));
    EXPECT_TRUE(log.Contains("WARNING: Saved game refused: 65505 timers"));
    EXPECT_EQ(m_Process->GetActiveLevel(), nullptr);
}

TEST_F(LevelSaveTest, HeadersThatAreRefusedBeforeTheLevelIsTouched)
{
    Level* level = LoadAndSetUp();
    ASSERT_NE(level, nullptr);
    const std::string path = Path("header.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    const Bytes written = ReadFile(path);
    struct Case
    {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"version_0x100", 4, 0x100},
        {"version_0x102", 4, 0x102},
        {"magic", 0, Tag4("VSK2")},
    };
    for (const Case& c : cases)
    {
        Bytes bytes = written;
        for (int i = 0; i < 4; ++i)
            bytes[c.offset + size_t(i)] = uint8_t(c.value >> (8 * i));
        // A path of its own: the log says a repeated line once.
        const std::string refused = Path((std::string(c.name) + ".vsv").c_str());
        WriteFile(refused, bytes);
        WriteSeed(c.name, bytes);
        test::LogLines log;
        EXPECT_FALSE(m_Process->LoadLevelState(refused.c_str(), nullptr)) << c.name;
        EXPECT_EQ(m_Process->GetActiveLevel(), level) << c.name;
        EXPECT_TRUE(log.Contains("WARNING: Invalid save version <")) << c.name;
    }
    test::LogLines log;
    EXPECT_FALSE(m_Process->LoadLevelState(Path("missing.vsv").c_str(), nullptr));
    EXPECT_TRUE(log.Contains("WARNING: Failed to open state <"));
    EXPECT_EQ(m_Process->GetActiveLevel(), level);
    EXPECT_FALSE(m_Process->LoadGameByName(Path("missing").c_str()));
    EXPECT_TRUE(log.Contains("WARNING: Failed top open state <"));
}

// A file cut short is refused before the running level is touched; the level's own reader says
// whether its chunk was cut or is missing.
TEST_F(LevelSaveTest, ACutFileLeavesTheRunningLevelAndItsLevelChunkIsToldFromAMissingOne)
{
    Level* running = LoadAndSetUp();
    ASSERT_NE(running, nullptr);
    const std::string path = Path("whole.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    const SaveBytes whole(ReadFile(path));
    const struct
    {
        size_t keep;
        bool cut;
    } cases[] = {
        {whole.levl, false}, {whole.levl + 4, false}, {whole.levl + 8, true}, {whole.firstChunk + 20, true}};
    for (const auto& c : cases)
    {
        const std::string cut = Path(("cut" + std::to_string(c.keep) + ".vsv").c_str());
        WriteFile(cut, Bytes(whole.bytes.begin(), whole.bytes.begin() + long(c.keep)));
        test::LogLines log;
        EXPECT_FALSE(m_Process->LoadLevelState(cut.c_str(), nullptr)) << c.keep;
        EXPECT_EQ(m_Process->GetActiveLevel(), running) << c.keep;
        EXPECT_TRUE(log.Contains("WARNING: Saved game <" + cut + "> is damaged")) << c.keep;

        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, cut.c_str());
        ASSERT_NE(load, nullptr);
        uint32_t magic = 0, version = 0;
        BufString<32, 0> title, name;
        ASSERT_TRUE(load->ReadDword(magic) && load->ReadDword(version) && load->ReadString(title) &&
                    load->ReadString(name));
        Level level;
        EXPECT_FALSE(level.LoadState(load)) << c.keep;
        load->Release();
        // The pointers the restore registered lie in the load buffer, which the fixture frees.
        ILoad::ClearPointers();
        EXPECT_EQ(log.Contains("WARNING: Saved game's level chunk is cut short"), c.cut) << c.keep;
        EXPECT_EQ(log.Contains("WARNING: Saved game has no level chunk"), !c.cut) << c.keep;
    }
}

TEST_F(LevelSaveTest, ALongTitleIsPassedOverAndTheSameLevelKeepsTheLargerPlayTime)
{
    ASSERT_NE(LoadAndSetUp(), nullptr);
    const std::string path = Path("title.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    // A title of 128 characters (129 bytes with its zero) in place of the written one.
    SaveBytes save(ReadFile(path));
    const uint32_t oldLength = GetU32(save.bytes, 8);
    Bytes title;
    PutString(title, std::string(128, 't'));
    save.bytes.erase(save.bytes.begin() + 8, save.bytes.begin() + 12 + long(oldLength));
    save.bytes.insert(save.bytes.begin() + 8, title.begin(), title.end());
    WriteFile(path, save.bytes);
    m_Process->GetActiveLevel()->m_TotalTime = 1000.0f;
    ASSERT_TRUE(m_Process->LoadLevelState(path.c_str(), nullptr));
    EXPECT_FLOAT_EQ(m_Process->GetActiveLevel()->m_TotalTime, 1000.0f);
    // The listing shows such a game by its file name.
    std::filesystem::copy_file(path, Path("03.vsv"));
    SaveSlotInfo infos[kMaxSaveSlots];
    ASSERT_EQ(SaveGame_HasEnumerateResults(m_Folder.c_str(), SaveGame_Enumerate(m_Folder.c_str()), infos,
                                           kMaxSaveSlots),
              1);
    EXPECT_STREQ(infos[0].text, "03.vsv");
}

TEST_F(LevelSaveTest, SlotsAreListedByTheirTwoDigits)
{
    ASSERT_NE(LoadAndSetUp(), nullptr);
    EXPECT_EQ(m_Process->SaveSlot(5), 0);
    for (const char* other : {"05b.vsv", "ab.vsv", "17.vsv"})
        std::filesystem::copy_file(Path("05.vsv"), Path(other));
    std::filesystem::create_directories(Path("06.vsv")); // a folder is no saved game
    SaveSlotInfo infos[kMaxSaveSlots];
    ASSERT_EQ(SaveGame_HasEnumerateResults(m_Folder.c_str(), SaveGame_Enumerate(m_Folder.c_str()), infos,
                                           kMaxSaveSlots),
              1);
    EXPECT_EQ(infos[0].slot, 5);
    EXPECT_STREQ(infos[0].text, "savetest"); // the title
    EXPECT_EQ(infos[0].time.valid, 1);
    EXPECT_GE(infos[0].time.year, 2020);
    // Fewer records than slots: only slots below the count.
    EXPECT_EQ(SaveGame_HasEnumerateResults(m_Folder.c_str(), SaveGame_Enumerate(m_Folder.c_str()), infos, 5), 0);
    EXPECT_EQ(SaveGame_HasEnumerateResults(m_Folder.c_str(), SaveGame_Enumerate(m_Folder.c_str()), nullptr, 5), 0);

    // 'SAVE' writes at once; the slot loads back; a deleted slot is gone.
    EXPECT_EQ(m_Process->PostCommand(MainProcess::CMD_SAVE, 2), 0);
    EXPECT_TRUE(std::filesystem::exists(Path("02.vsv")));
    EXPECT_EQ(m_Process->LoadSlot(2), 0);
    EXPECT_TRUE(m_Process->DeleteSaveSlot(2));
    EXPECT_EQ(m_Process->LoadSlot(2), 30);
    // Saving is refused while the level says so, and without a level.
    m_Process->GetActiveLevel()->m_Flags |= Level::FLAG_SAVING_DISABLED;
    EXPECT_EQ(m_Process->SaveSlot(1), 12);
}

TEST_F(LevelSaveTest, AFailedOrKilledSaveLeavesThePreviousSlot)
{
    ASSERT_NE(LoadAndSetUp(), nullptr);
    ASSERT_EQ(m_Process->SaveSlot(4), 0);
    const Bytes previous = ReadFile(Path("04.vsv"));
    m_Process->GetActiveLevel()->m_TotalTime = 5.0f;

    // A write that fails midway (as on a full disk).
    VFS_SetAtomicHook([](int stage, const char*, uint64_t written) {
        return stage == VFS_ATOMIC_STAGE_WRITE && written > 40 ? 0 : 1;
    });
    EXPECT_EQ(m_Process->SaveSlot(4), 29);
    VFS_SetAtomicHook(nullptr);
    EXPECT_EQ(ReadFile(Path("04.vsv")), previous);

    // A writer killed midway.
    const vtest::ChildResult child = vtest::RunInChild([&] {
        vtest::KillInsideWrite("04.vsv", 60);
        return m_Process->SaveSlot(4) == 0 ? 0 : 1;
    });
    EXPECT_EQ(child.signal, SIGKILL);
    EXPECT_EQ(ReadFile(Path("04.vsv")), previous);
    // What the killed writer left beside the slot is not listed.
    std::unique_ptr<Array<BufString<32, 0>>> names(SaveGame_Enumerate(m_Folder.c_str()));
    EXPECT_EQ(names->GetNumElements(), 1);
    EXPECT_EQ(m_Process->LoadSlot(4), 0);
    EXPECT_FLOAT_EQ(m_Process->GetActiveLevel()->m_TotalTime, 321.5f);
}

// A save that fails is told to the player once, where it was asked for: the save window's
// question for a slot, the message line of the steered character for a save by name (the
// console's, a key bound to it, a script's). A save that succeeds tells nothing. The old files stay.
TEST_F(LevelSaveTest, AFailedSaveIsToldOnceWhereItWasAskedForAndTheOldFilesStay)
{
    struct FailingAI : ai::testkit::TestManager
    {
        bool Save(ISave*) override { return false; }
    };
    Level* level = LoadAndSetUp();
    ASSERT_NE(level, nullptr);
    // The HUD reaches the application through g_sgProcess; the failed save's text is HUD string 60.
    std::vector<const char*> strings(hud::HUD_NUM_STRINGS, "");
    strings[60] = "The game could not be saved.";
    hud::s_Strings = strings.data();
    g_sgProcess = m_Process.get();
    struct Restore
    {
        ~Restore()
        {
            while (hud::IHudWindow* w = hud::GetTopWindow())
                hud::CloseWindow(w);
            hud::ResetPlayerMessages();
            hud::s_Strings = nullptr;
            g_sgProcess = nullptr;
        }
    } restore;
    hud::SaveGameWindow& window = hud::GetSaveGameWindow();
    // Saves over slot 4 from the save window, as the in-game menu opens it; the application's
    // answer.
    const auto saveFromWindow = [&]
    {
        window.ShowFrom(nullptr, true, true);
        hud::OpenWindow(&window);
        window.Draw(0.016f, 1.0f, true); // takes the listing
        EXPECT_FALSE(window.IsEnumerating());
        const SaveSlotInfo* record = window.GetRowRecord(0);
        EXPECT_EQ(record != nullptr ? record->slot : -1, 4);
        window.m_List.m_Chosen = 0;
        window.Activate(false);
    };
    const auto windowCount = []
    {
        int32_t count = 0;
        for (hud::IHudWindow* w = hud::GetTopWindow(); w != nullptr;
             w = static_cast<hud::IHudWindow*>(w->PrevIt))
            ++count;
        return count;
    };
    const auto messages = []
    {
        std::vector<std::string> texts;
        for (const hud::PlayerHud& p : hud::s_PlayerHud)
            texts.emplace_back(p.text);
        return texts;
    };
    const std::vector<std::string> none(hud::player::MAX_PLAYERS);
    const std::string named = Path("named");

    // Saves that succeed: the window stays without a question, the message line stays empty.
    ASSERT_EQ(m_Process->SaveSlot(4), 0);
    saveFromWindow();
    EXPECT_EQ(hud::GetTopWindow(), &window);
    ASSERT_TRUE(m_Process->SaveGame(named.c_str()));
    EXPECT_EQ(messages(), none);
    hud::CloseWindow(&window);

    const Bytes slot = ReadFile(Path("04.vsv"));
    const Bytes byName = ReadFile(named + ".vsv");
    ASSERT_FALSE(slot.empty());
    ASSERT_FALSE(byName.empty());
    level->m_TotalTime = 5.0f;

    FailingAI failing;
    ai::IManager* const realAI = ai::IManager::Of(level->m_AI);
    struct Failure
    {
        const char* what;
        bool rootWritesAnyway;
        std::function<void()> make, undo;
    };
    const Failure failures[] = {
        {"a write that stops midway, as on a full disk", false,
         []
         {
             VFS_SetAtomicHook([](int stage, const char*, uint64_t written)
                               { return stage == VFS_ATOMIC_STAGE_WRITE && written > 40 ? 0 : 1; });
         },
         [] { VFS_SetAtomicHook(nullptr); }},
        {"a part of the level that cannot write its state", false, [&] { level->m_AI = &failing; },
         [&] { level->m_AI = realAI; }},
        {"a folder that cannot be written", true,
         [&]
         {
             std::filesystem::permissions(m_Folder, std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_exec);
         },
         [&] { std::filesystem::permissions(m_Folder, std::filesystem::perms::owner_all); }},
    };
    for (const Failure& failure : failures)
    {
        SCOPED_TRACE(failure.what);
        if (failure.rootWritesAnyway && ::geteuid() == 0)
            continue;
        failure.make();
        {
            test::LogLines log;
            saveFromWindow();
            // One question on the window: the failed save's text, one button.
            hud::QueryHudWindow& question = hud::GetQuestionWindow();
            EXPECT_EQ(hud::GetTopWindow(), &question);
            EXPECT_EQ(windowCount(), 2);
            EXPECT_EQ(question.GetWindowId(), hud::SaveGameWindow::kQuestionFailed);
            EXPECT_STREQ(question.m_Text, "The game could not be saved.");
            EXPECT_EQ(question.m_Answers.GetCount(), 1);
            const std::vector<std::string> lines = log.Lines();
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) {
                                        return line.find("WARNING: Failed to save game, errorId (29)") !=
                                               std::string::npos;
                                    }),
                      1);
            // ... and not on the message line as well.
            EXPECT_EQ(messages(), none);
            // The answer closes the question; the window stays open.
            window.OnMessage(hud::kMsgQuestionAnswered, &question, 0);
            EXPECT_EQ(hud::GetTopWindow(), &window);
            hud::CloseWindow(&window);
        }
        // By name: the steered character's message line, and no window.
        EXPECT_FALSE(m_Process->SaveGame(named.c_str()));
        std::vector<std::string> told = none;
        told[size_t(level->m_CurrentControl)] = "The game could not be saved.";
        EXPECT_EQ(messages(), told);
        EXPECT_EQ(hud::GetTopWindow(), nullptr);
        failure.undo();
        EXPECT_EQ(ReadFile(Path("04.vsv")), slot);
        EXPECT_EQ(ReadFile(named + ".vsv"), byName);
        hud::ResetPlayerMessages();
    }
}

// The AI's state belongs to the saved game: an AI whose save fails fails the save, and the slot
// keeps the game it held.
TEST_F(LevelSaveTest, AFailedAISaveLeavesThePreviousSlot)
{
    struct FailingAI : ai::testkit::TestManager
    {
        bool Save(ISave*) override { return false; }
    };
    Level* level = LoadAndSetUp();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(m_Process->SaveSlot(4), 0);
    const Bytes previous = ReadFile(Path("04.vsv"));
    FailingAI failing;
    ai::IManager* real = ai::IManager::Of(level->m_AI);
    level->m_AI = &failing;
    test::LogLines log;
    EXPECT_EQ(m_Process->SaveSlot(4), 29);
    level->m_AI = real;
    EXPECT_TRUE(log.Contains("WARNING: Failed to savestate ai"));
    EXPECT_EQ(ReadFile(Path("04.vsv")), previous);
    EXPECT_EQ(m_Process->LoadSlot(4), 0);
}

TEST_F(LevelSaveTest, AnotherLevelsGameReplacesTheRunningOne)
{
    ASSERT_NE(LoadAndSetUp(), nullptr);
    const std::string path = Path("first.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    ASSERT_TRUE(m_Process->LoadLevel("othertest", 0));
    ASSERT_TRUE(m_Process->LoadLevelState(path.c_str(), nullptr));
    EXPECT_STREQ(m_Process->GetActiveLevel()->GetName(), "savetest");
    EXPECT_STREQ(m_Process->GetLevelName(), "savetest");
    // Without a running level nothing is loaded or saved.
    EXPECT_FALSE(m_Process->LoadLevel("missing", 0));
    ASSERT_EQ(m_Process->GetActiveLevel(), nullptr);
    EXPECT_FALSE(m_Process->LoadLevelState(path.c_str(), nullptr));
    EXPECT_EQ(m_Process->SaveSlot(0), 12);
}

} // namespace

namespace
{

// The demo level's files as the level reads them, with the combat templates when asked.
std::vector<std::unique_ptr<test::MemoryWorldFile>> DemoLevelFiles(bool combatTemplates)
{
    std::vector<std::unique_ptr<test::MemoryWorldFile>> files;
    const auto add = [&files](const std::string& path, const Bytes& bytes)
    { files.push_back(std::make_unique<test::MemoryWorldFile>(path.c_str(), bytes, false)); };
    for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
        add(f.path, Bytes(f.bytes.begin(), f.bytes.end()));
    if (combatTemplates)
    {
        EXPECT_TRUE(Vesk::test::LoadDemoCombatTemplates([&add](const auto& path, const auto& bytes)
                                                        { add(std::string(path), Bytes(bytes.begin(), bytes.end())); }));
    }
    return files;
}


// The demo level's player saved in cover while he looks through a keyhole: the game comes back
// with him in cover and the view on the same door.
TEST_F(LevelSaveTest, TheDemoLevelsPlayerComesBackInCoverLookingThroughTheKeyhole)
{
    RootServer root;
    auto files = DemoLevelFiles(true);
    ASSERT_TRUE(m_Process->LoadLevel(levelwriters::kDemoLevelName, 0));
    Level* level = m_Process->GetActiveLevel();
    ASSERT_NE(level->GetPlayer(), nullptr);
    ASSERT_GT(level->m_Doors.GetNumElements(), 0);
    ActorControl& control = level->m_PlayerControls.As<ActorControl>(level->m_CurrentControl);
    control.m_Flags |= ActorControl::F_WALLSNAP | ActorControl::F_WALLSNAPCROUCH;
    control.m_CoverDir = Vector3(0.0f, 0.0f, 1.0f);
    control.m_CoverWeaponSide = 0.75f;
    BaseDoor* door = level->m_Doors[0];
    const uint32_t doorId = door->m_UniqueID;
    LookDoorControl::Instance().Start(level, door, false);
    LookDoorControl::Instance().m_LookYaw = 0.125f;
    ASSERT_EQ(level->GetActiveCamera(), &LookDoorControl::Instance());
    ASSERT_EQ(m_Process->SaveSlot(0), 0);
    WriteSeed("demo_level_cover", ReadFile(Path("00.vsv")));
    LookDoorControl::Instance().Close();
    control.m_Flags &= ~(ActorControl::F_WALLSNAP | ActorControl::F_WALLSNAPCROUCH);

    ASSERT_EQ(m_Process->LoadSlot(0), 0);
    level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    const ActorControl& loaded = level->m_PlayerControls.As<ActorControl>(level->m_CurrentControl);
    EXPECT_EQ(loaded.GetActor(), level->GetPlayer());
    EXPECT_EQ(loaded.m_Flags & (ActorControl::F_WALLSNAP | ActorControl::F_WALLSNAPCROUCH),
              ActorControl::F_WALLSNAP | ActorControl::F_WALLSNAPCROUCH);
    EXPECT_FLOAT_EQ(loaded.m_CoverDir.z, 1.0f);
    EXPECT_FLOAT_EQ(loaded.m_CoverWeaponSide, 0.75f);
    EXPECT_EQ(level->GetActiveCamera(), &LookDoorControl::Instance());
    ASSERT_NE(LookDoorControl::Instance().m_Door, nullptr);
    EXPECT_EQ(LookDoorControl::Instance().m_Door->m_UniqueID, doorId);
    EXPECT_FLOAT_EQ(LookDoorControl::Instance().m_LookYaw, 0.125f);
    // The level was built again with its loading pictures, which the restore keeps.
    EXPECT_NE(level->GetLoaderFrame(0), nullptr);
    LookDoorControl::Instance().Close();
    EXPECT_EQ(level->GetActiveCamera(), &level->m_PlayerControls[level->m_CurrentControl]);

    // Saved without the keyhole view, the game comes back without it.
    ASSERT_EQ(m_Process->SaveSlot(1), 0);
    ASSERT_EQ(m_Process->LoadSlot(1), 0);
    level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetActiveCamera(), &level->m_PlayerControls[level->m_CurrentControl]);
}

// A fused weapon named twice (a second "FEXP" chunk) is listed once after the load: the level
// lets an exploded weapon go from its list once, and a second entry would outlive the weapon.
TEST_F(LevelSaveTest, AFusedWeaponNamedTwiceIsListedOnce)
{
    RootServer root;
    std::unique_ptr<WeaponFactory> weapons;
    if (ObjectClass::FindFactory(BASEWEAPON_CLASS_ID) == nullptr)
        weapons = std::make_unique<WeaponFactory>();
    auto files = DemoLevelFiles(true);
    // The level goes before the pool its weapons return to.
    struct LevelGone
    {
        MainProcess& process;
        ~LevelGone() { process.LoadLevel("nolevel", 0); }
    } gone{*m_Process};
    ASSERT_TRUE(m_Process->LoadLevel(levelwriters::kDemoLevelName, 0));
    Level* level = m_Process->GetActiveLevel();
    BaseCombatWeapon* grenade = nullptr;
    for (ListStruct* l = level->m_WeaponItems.BeginIt; l != nullptr && grenade == nullptr; l = l->NextIt)
    {
        auto* weapon = static_cast<BaseCombatWeapon*>(static_cast<ObjectClass*>(l));
        if (weapon->GetWeaponClassID() == int32_t(BaseCombatWeaponTemplate::CLASS_GRENADE))
            grenade = weapon;
    }
    ASSERT_NE(grenade, nullptr);
    ASSERT_TRUE(level->FuseExplosive(grenade, 60.0f));
    const std::string path = Path("twice.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    SaveBytes save(ReadFile(path));
    const size_t fused = save.Find("FEXP");
    ASSERT_NE(fused, 0u);
    const Bytes body(save.bytes.begin() + long(fused + 8), save.bytes.begin() + long(fused + 8 + GetU32(save.bytes, fused + 4)));
    save.Add("FEXP", body);
    WriteFile(path, save.bytes);
    test::LogLines log;
    ASSERT_TRUE(m_Process->LoadLevelState(path.c_str(), nullptr));
    level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->m_FusedExplosives.GetNumElements(), 1);
    EXPECT_TRUE(log.Contains("WARNING: Saved game: (m_FusedExplosives.Size()==0) does not hold"));
    EXPECT_TRUE(log.Contains("WARNING: Saved game names fused explosives 0x"));
    hud::StopFade();
}

// The level's characters as the world's box query finds them: each one's node is filed in the
// world, the query by the characters' class finds it in its box, and a water zone around each
// one marks it (the far guard's too: he waits inside the world's tree). Returns how many
// characters the level has.
int32_t ExpectTheWorldFindsTheCharactersInWater(Level* level)
{
    ITraceCollision* trace = level->GetWorld() != nullptr ? level->GetWorld()->GetTraceContext(0) : nullptr;
    EXPECT_NE(trace, nullptr);
    if (trace == nullptr)
        return 0;
    int32_t count = 0;
    for (ListStruct* l = level->m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
        ++count;
        EXPECT_FALSE(actor->HasFlag(BaseActor::F_INWATER)) << actor->GetName();
        const VmfNode& node = actor->GetModelNode();
        EXPECT_EQ(node.GetWorld(), level->GetWorld()) << actor->GetName() << ": its node is not in the world";
        QTreeData* found[256] = {};
        const int32_t n = trace->CollectNodes(node.m_WorldBox, found, 256, 4, 0, nullptr);
        bool seen = false;
        for (int32_t i = 0; i < n && i < 256; ++i)
            seen = seen || found[i]->m_Owner == static_cast<const void*>(&node);
        EXPECT_TRUE(seen) << actor->GetName() << ": the query by the characters' class misses it";
        const Vector3 margin(0.1f, 0.1f, 0.1f);
        level->AddWaterZone(Box3{node.m_WorldBox.min - margin, node.m_WorldBox.max + margin}, 0);
    }
    level->UpdateWaterZones();
    for (ListStruct* l = level->m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
        EXPECT_TRUE(actor->HasFlag(BaseActor::F_INWATER)) << actor->GetName();
    }
    return count;
}

// The demo level's characters, as placed and as a saved game brings them back, are filed in the
// world, so that its box query finds them in the water.
TEST_F(LevelSaveTest, TheWorldFindsTheDemoLevelsCharactersInWaterAsPlacedAndAsRestored)
{
    RootServer root;
    auto files = DemoLevelFiles(true);
    ASSERT_TRUE(m_Process->LoadLevel(levelwriters::kDemoLevelName, 0));
    Level* level = m_Process->GetActiveLevel();
    ASSERT_NE(level->GetPlayer(), nullptr);
    ASSERT_EQ(m_Process->SaveSlot(0), 0);
    const int32_t placed = ExpectTheWorldFindsTheCharactersInWater(level);
    EXPECT_GE(placed, 2) << "the player and a guard at least";
    // The game's physics templates, for the characters the saved game brings back.
    VScriptSave::Block config{VScriptSave::Block::Root{}};
    levelwriters::AddLevelPhysicsTemplates(config);
    const std::vector<uint8_t> configBytes = physicsconfig::FileBytes(config);
    files.push_back(std::make_unique<test::MemoryWorldFile>(
        "scripts\\Physics.veskvs", Bytes(configBytes.begin(), configBytes.end()), false));
    ASSERT_NE(TPhysicsManager::m_Sg, nullptr);
    ASSERT_TRUE(TPhysicsManager::m_Sg->Load("scripts\\Physics.veskvs"));

    test::LogLines log;
    ASSERT_EQ(m_Process->LoadSlot(0), 0);
    level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    // The characters are back in the world before their controls are read: the player's
    // character moves by the player's physics template.
    const INode* playerNode = level->GetPlayer()->m_Node;
    ASSERT_NE(playerNode->m_PhysicsController, nullptr);
    ASSERT_EQ(playerNode->m_PhysicsController->GetClassID(), NodePhysicsController::CLASS_ID);
    EXPECT_EQ(static_cast<const NodePhysicsController*>(playerNode->m_PhysicsController)->m_Template,
              level->GetWorld()->GetPhysicsManager()->FindTemplate("Player"));
    EXPECT_FALSE(log.Contains("Error: Can't find physics template"));
    EXPECT_EQ(ExpectTheWorldFindsTheCharactersInWater(level), placed);
    m_Process->LoadLevel("nolevel", 0); // the level goes before the root paths of its world
}

TEST_F(LevelSaveTest, TheDemoLevelKeepsItsTaskTimerAndScriptValues)
{
    RootServer root;
    auto files = DemoLevelFiles(false);
    ASSERT_TRUE(m_Process->LoadLevel(levelwriters::kDemoLevelName, 0));
    Level* level = m_Process->GetActiveLevel();
    ASSERT_EQ(level->m_NumMissionTasks, 3);
    ASSERT_NE(level->FindTimer(StringToFourCC("TICK")), nullptr);
    {
        ScriptLock lock;
        m_Scripts->RunString("demo.ticks = 3 demo.alarm = true demo.note = 'saved'", false);
    }
    ASSERT_EQ(m_Process->SaveSlot(0), 0);
    WriteSeed("demo_level", ReadFile(Path("00.vsv")));
    {
        ScriptLock lock;
        m_Scripts->RunString("demo.ticks = 0 demo.alarm = false demo.note = 'changed'", false);
    }
    level->RemoveTimer(StringToFourCC("TICK"));
    level->RemoveMissionTask(StringToFourCC("GATE"));
    test::LogLines log;
    ASSERT_EQ(m_Process->LoadSlot(0), 0);
    level = m_Process->GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(level->GetName(), levelwriters::kDemoLevelName);
    ASSERT_EQ(level->m_NumMissionTasks, 3); // the papers, no alarm, the gate
    EXPECT_STREQ(level->m_MissionTasks[0].name.Get(), "Find the papers");
    EXPECT_STREQ(level->m_MissionTasks[2].name.Get(), "Reach the gate");
    const Level::TimerHandler* tick = level->FindTimer(StringToFourCC("TICK"));
    ASSERT_NE(tick, nullptr);
    EXPECT_FALSE(tick->removed);
    EXPECT_TRUE(tick->repeat);
    std::string state;
    {
        ScriptLock lock;
        m_Scripts->RunString("a, b, c, d, e = DemoState() "
                             "state = tostring(a)..','..tostring(b)..','..tostring(c)..','..d..','..tostring(e)",
                             false);
        lua_State* L = m_Scripts->GetState();
        lua_pushstring(L, "state");
        lua_gettable(L, LUA_GLOBALSINDEX);
        state = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "nil";
        lua_pop(L, 1);
    }
    EXPECT_EQ(state, "3,true,0.5,saved,6");
    EXPECT_FALSE(log.Contains("WARNING: Saved game"));
    m_Process->LoadLevel("nolevel", 0); // the level goes before the root paths of its world
}

} // namespace

namespace Vesk::kavrel
{
namespace
{

Bytes MapDescription()
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    root.NewKey("missionName")->AddString("Night at the yard");
    root.NewBlock("floor");
    root.NewBlock("Marks")->NewBlock("mark", "GATE");
    std::FILE* fp = std::tmpfile();
    EXPECT_TRUE(root.Write(fp));
    Bytes bytes(size_t(std::ftell(fp)));
    std::rewind(fp);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), fp), bytes.size());
    std::fclose(fp);
    // On disk the tree follows the magic "VDVS".
    const Bytes magic = {'V', 'D', 'V', 'S'};
    bytes.insert(bytes.begin(), magic.begin(), magic.end());
    return bytes;
}

TEST_F(LevelSaveTest, TheMapsTitleAndChangedMarksTravelWithASavedGame)
{
    test::MemoryWorldFile map("Levels\\savetest\\map.veskvs", MapDescription(), false);
    Level* level = LoadAndSetUp();
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->m_Map, nullptr);
    EXPECT_STREQ(level->GetTitle(), "Night at the yard");

    // Nothing changed: no "MAPP" chunk.
    const std::string unchanged = Path("unchanged.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(unchanged.c_str()));
    EXPECT_EQ(SaveBytes(ReadFile(unchanged)).Find("MAPP"), 0u);

    ASSERT_TRUE(level->m_Map->EnableMark(StringToFourCC("GATE"), false));
    const std::string path = Path("map.vsv");
    ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
    const Bytes written = ReadFile(path);
    const SaveBytes save(written);
    EXPECT_NE(save.Find("MAPP"), 0u);
    // The header's title is the map's.
    const uint32_t titleLength = GetU32(written, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()) + 12), "Night at the yard");
    EXPECT_EQ(titleLength, 18u);
    WriteSeed("map_state", written);

    test::LogLines log;
    ASSERT_TRUE(m_Process->LoadLevelState(path.c_str(), nullptr));
    EXPECT_FALSE(log.Contains("MAPP is not restored"));
    Level* restored = m_Process->GetActiveLevel();
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored->m_Map, nullptr);
    EXPECT_EQ(restored->m_Map->FindMark(StringToFourCC("GATE"))->Flags, LevelMap::Mark::FLAG_CHANGED);
}

// A title longer than the header's reader keeps (127 characters and the zero) is written cut to
// it, so that the game can be loaded; one of 127 is written whole.
TEST_F(LevelSaveTest, ATitleIsWrittenCutToWhatTheReaderKeeps)
{
    test::MemoryWorldFile map("Levels\\savetest\\map.veskvs", MapDescription(), false);
    Level* level = LoadAndSetUp();
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->m_Map, nullptr);
    for (const size_t length : {size_t(127), size_t(128), size_t(200)})
    {
        level->m_Map->m_MissionName = std::string(length, 't').c_str();
        const std::string path = Path(("title" + std::to_string(length) + ".vsv").c_str());
        ASSERT_TRUE(m_Process->WriteSaveFile(path.c_str()));
        const Bytes bytes = ReadFile(path);
        ASSERT_EQ(GetU32(bytes, 8), 128u) << length;
        EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 12 + 127), std::string(127, 't')) << length;
        EXPECT_EQ(bytes[12 + 127], 0) << length;
    }
}

// A load stream that hands on every read to another and keeps no bytes in memory of its own, so
// its readers copy what they read at once.
class CopyingLoad final : public ILoad
{
public:
    explicit CopyingLoad(ILoad* inner) : m_Inner(inner) {}
    bool BeginChunk() override { return m_Inner->BeginChunk(); }
    bool EndChunk() override { return m_Inner->EndChunk(); }
    bool IsChunkEnd() override { return m_Inner->IsChunkEnd(); }
    uint32_t GetChunkTag() override { return m_Inner->GetChunkTag(); }
    uint32_t GetChunkSize() override { return m_Inner->GetChunkSize(); }
    bool ReadBytes(void* buffer, uint32_t count) override { return m_Inner->ReadBytes(buffer, count); }
    bool ReadInt(int32_t& out) override { return m_Inner->ReadInt(out); }
    int32_t GetInt(bool* ok) override { return m_Inner->GetInt(ok); }
    bool ReadDword(uint32_t& out) override { return m_Inner->ReadDword(out); }
    uint32_t GetDword(bool* ok) override { return m_Inner->GetDword(ok); }
    bool ReadShort(int16_t& out) override { return m_Inner->ReadShort(out); }
    int16_t GetShort(bool* ok) override { return m_Inner->GetShort(ok); }
    float GetFloat(bool* ok) override { return m_Inner->GetFloat(ok); }
    bool ReadFloat(float& out) override { return m_Inner->ReadFloat(out); }
    uint8_t GetChar(bool* ok) override { return m_Inner->GetChar(ok); }
    bool ReadChar(uint8_t& out) override { return m_Inner->ReadChar(out); }
    bool GetBool(bool* ok) override { return m_Inner->GetBool(ok); }
    bool ReadBool(bool& out) override { return m_Inner->ReadBool(out); }
    bool ReadString(BufString<32, 0>& out) override { return m_Inner->ReadString(out); }
    BufString<32, 0> GetString(bool* ok) override { return m_Inner->GetString(ok); }
    int32_t ReadCString(char* buffer, uint32_t size) override { return m_Inner->ReadCString(buffer, size); }
    bool GetError(uint32_t* out) override { return m_Inner->GetError(out); }
    void Release() override { m_Inner->Release(); }

private:
    ILoad* m_Inner;
};

// The timer records of a level without a world, saved with the level's own values and read back
// into another level with its "TIMR" chunk replaced: texts cut to their fields, a text without
// its zero and an empty one; a record cut short or a text longer than the reader takes refuses
// the chunk and leaves no half-read timer.
TEST(LevelTimerRecords, TextsAreCutToTheirFieldsAndBrokenRecordsRefuseTheChunk)
{
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("vesk_timer_records_" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(folder);
    const bool ownsLoadBuffer = !LoadBuffer::IsInitialized(); // the streams live in it
    if (ownsLoadBuffer)
        LoadBuffer::Initialize(1 << 22);
    Level saved;
    saved.m_Name = "records";
    saved.AddTimer(StringToFourCC("KEEP"), "OnTimer", 1.0f, false, nullptr);
    const std::string path = folder + "/saved.vsv";
    ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    ASSERT_NE(save, nullptr);
    save->WriteDword(0x56534B33u);
    save->WriteDword(0x101);
    save->WriteString(saved.GetTitle());
    save->WriteString(saved.GetName());
    ASSERT_TRUE(saved.SaveState(save));
    ASSERT_TRUE(save->Close());
    save->Release();
    const Bytes written = ReadFile(path);

    // One record: id, repeat, the function as stored, start, interval, removed, the table.
    auto record = [](uint32_t id, const Bytes& function, const Bytes& table)
    {
        Bytes r;
        PutU32(r, id);
        r.push_back(1);
        PutU32(r, uint32_t(function.size()));
        r.insert(r.end(), function.begin(), function.end());
        PutF32(r, -1.5f);
        PutF32(r, 4.0f);
        r.push_back(0);
        PutU32(r, uint32_t(table.size()));
        r.insert(r.end(), table.begin(), table.end());
        return r;
    };
    auto text = [](const std::string& t, bool zero = true)
    {
        Bytes b(t.begin(), t.end());
        if (zero)
            b.push_back(0);
        return b;
    };
    // count short records (ids from 1), then the given ones.
    auto many = [&](uint32_t count, const Bytes& next, const Bytes& last = Bytes())
    {
        std::vector<Bytes> records;
        for (uint32_t i = 1; i <= count; ++i)
            records.push_back(record(i, text("OnTimer:" + std::to_string(i)), text("")));
        records.push_back(next);
        if (!last.empty())
            records.push_back(last);
        return records;
    };
    const std::string longest(127, 'f');
    const std::string tooLong(128, 'g');
    const std::string thirtyTwo(32, 'k'); // one more than a name holds inline
    const std::string thirtyOne(31, 'm');
    struct Case
    {
        const char* name;
        std::vector<Bytes> records;
        size_t cut; // bytes taken off the end of the chunk
        bool loads;
        const char* function; // of the last timer
        const char* table;
    };
    const Case cases[] = {
        {"plain", {record(1, text("OnTimer:arg"), text("Doors"))}, 0, true, "OnTimer:arg", "Doors"},
        {"longest_texts",
         {record(1, text(longest), text(std::string(40, 't')))},
         0,
         true,
         longest.c_str(),
         "tttttttttttttttttttttttttttttttttttttttt"},
        {"no_zero", {record(1, text("abc", false), text("Tbl", false))}, 0, true, "abc", "Tbl"},
        {"zero_inside", {record(1, text(std::string("ab\0cd", 5)), text("T"))}, 0, true, "ab", "T"},
        {"inline_size",
         {record(1, text(thirtyTwo, false), text(thirtyOne))},
         0,
         true,
         thirtyTwo.c_str(),
         thirtyOne.c_str()},
        {"empty", {record(1, Bytes(), Bytes())}, 0, true, "", ""},
        {"second_of_two",
         {record(1, text("First"), text("")), record(2, text("Second"), text("T"))},
         0,
         true,
         "Second",
         "T"},
        {"long_text_after_many", many(40, record(41, text(longest), text("T"))), 0, true, longest.c_str(),
         "T"},
        {"short_after_long", many(2, record(3, text(longest), text("T")), record(4, text("Last"), text("U"))),
         0, true, "Last", "U"},
        {"text_too_long", {record(1, text(tooLong), text(""))}, 0, false, nullptr, nullptr},
        {"cut_after_inline_count", many(32, record(33, text("OnTimer"), text("Doors"))), 2, false, nullptr,
         nullptr},
        {"cut_in_table", {record(1, text("OnTimer"), text("Doors"))}, 3, false, nullptr, nullptr},
        {"cut_in_interval", {record(1, text("OnTimer"), Bytes())}, 4 + 1 + 2, false, nullptr, nullptr},
        {"second_cut",
         {record(1, text("First"), text("")), record(2, text("Second"), text("T"))},
         1,
         false,
         nullptr,
         nullptr},
    };
    // Every case read where the file's stream holds the bytes, and copied out of a stream that
    // does not hold them.
    for (const bool copying : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(copying ? "copied" : "in place");
            SaveBytes bytes(written);
            bytes.Remove("TIMR");
            Bytes body;
            PutU32(body, uint32_t(c.records.size()));
            for (const Bytes& r : c.records)
                body.insert(body.end(), r.begin(), r.end());
            body.resize(body.size() - c.cut);
            bytes.Add("TIMR", body);
            const std::string file = folder + "/" + c.name + ".vsv";
            WriteFile(file, bytes.bytes);
            WriteSeed(std::string("timers_") + c.name, bytes.bytes);

            Level level;
            level.m_Name = "records";
            ILoad* fileLoad = ILoad::CreateInterface(ILoad::KIND_FILE, file.c_str());
            ASSERT_NE(fileLoad, nullptr);
            CopyingLoad copied(fileLoad);
            ILoad* load = copying ? &copied : fileLoad;
            ASSERT_TRUE(ReadHeaderToLevelValues(load));
            EXPECT_EQ(level.LoadStateValues(load), c.loads) << c.name;
            load->Release();
            ILoad::ClearPointers();
            if (!c.loads)
            {
                // Records read whole before the broken one stay; the broken one is not half there.
                EXPECT_EQ(level.m_Timers.Size(), c.records.size() - 1) << c.name;
            }
            else
            {
                ASSERT_EQ(level.m_Timers.Size(), c.records.size()) << c.name;
            }
            // Every kept record in its place.
            for (uint32_t i = 0; i < level.m_Timers.Size(); ++i)
            {
                ASSERT_EQ(level.m_Timers[i].id, int32_t(i + 1)) << c.name << " " << i;
            }
            if (c.records.size() > 2 && level.m_Timers.Size() > 1)
            {
                EXPECT_STREQ(level.m_Timers[1].function.Get(), "OnTimer:2") << c.name;
                EXPECT_EQ(level.m_Timers[1].function.Length(), 9u) << c.name;
                EXPECT_STREQ(level.m_Timers[1].table.Get(), "") << c.name;
                EXPECT_TRUE(level.m_Timers[1].table.Empty()) << c.name;
                EXPECT_TRUE(level.m_Timers[1].started) << c.name;
            }
            if (!c.loads)
                continue;
            const Level::TimerHandler& timer = level.m_Timers.Back();
            EXPECT_EQ(timer.id, int32_t(c.records.size())) << c.name;
            EXPECT_STREQ(timer.function.Get(), c.function) << c.name;
            EXPECT_STREQ(timer.table.Get(), c.table) << c.name;
            EXPECT_TRUE(timer.repeat) << c.name;
            EXPECT_FALSE(timer.removed) << c.name;
            EXPECT_TRUE(timer.started) << c.name;
            EXPECT_EQ(timer.start, -1.5f) << c.name;
            EXPECT_EQ(timer.interval, 4.0f) << c.name;
        }

    // Records laid out alike follow one another, then one changes only its table's length, one
    // only its function's, one keeps both lengths with a zero inside its function, and a longer
    // function comes between two short ones: every timer is read whole.
    {
        const std::vector<Bytes> records = {
            record(1, text("OnA"), text("")),        record(2, text("OnB"), text("")),
            record(3, text("OnC"), text("T1")),      record(4, text("OnD"), text("T2")),
            record(5, text("OnEE"), text("T2")),     record(6, text("OnF"), text("T3")),
            record(7, text(std::string("O\0G", 3)), text("T4")), record(8, text("OnH"), text("")),
            record(9, text("OnIII"), text("")),      record(10, text("OnJ"), text("")),
        };
        const std::pair<const char*, const char*> expected[] = {
            {"OnA", ""},  {"OnB", ""},  {"OnC", "T1"}, {"OnD", "T2"},   {"OnEE", "T2"},
            {"OnF", "T3"}, {"O", "T4"}, {"OnH", ""},   {"OnIII", ""}, {"OnJ", ""},
        };
        SaveBytes bytes(written);
        bytes.Remove("TIMR");
        Bytes body;
        PutU32(body, uint32_t(records.size()));
        for (const Bytes& r : records)
            body.insert(body.end(), r.begin(), r.end());
        bytes.Add("TIMR", body);
        const std::string file = folder + "/runs.vsv";
        WriteFile(file, bytes.bytes);
        Level level;
        level.m_Name = "records";
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, file.c_str());
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(ReadHeaderToLevelValues(load));
        EXPECT_TRUE(level.LoadStateValues(load));
        load->Release();
        ILoad::ClearPointers();
        ASSERT_EQ(level.m_Timers.Size(), records.size());
        for (uint32_t i = 0; i < level.m_Timers.Size(); ++i)
        {
            const Level::TimerHandler& timer = level.m_Timers[i];
            EXPECT_EQ(timer.id, int32_t(i + 1));
            EXPECT_STREQ(timer.function.Get(), expected[i].first) << i;
            EXPECT_EQ(timer.function.Length(), std::strlen(expected[i].first)) << i;
            EXPECT_STREQ(timer.table.Get(), expected[i].second) << i;
            EXPECT_EQ(timer.start, -1.5f) << i;
            EXPECT_EQ(timer.interval, 4.0f) << i;
            EXPECT_TRUE(timer.repeat) << i;
            EXPECT_FALSE(timer.removed) << i;
        }
    }

    // A count below the records the chunk holds: the records past it, laid out like those before,
    // are never taken into slots the list did not make for them (here past the room the list
    // took for the count).
    {
        constexpr uint32_t kCount = Level::INLINE_TIMERS + 1;
        Bytes body;
        PutU32(body, kCount);
        for (uint32_t id = 1; id <= 2 * kCount + 8; ++id)
        {
            const Bytes r = record(id, text("OnTimer"), text(""));
            body.insert(body.end(), r.begin(), r.end());
        }
        SaveBytes bytes(written);
        bytes.Remove("TIMR");
        bytes.Add("TIMR", body);
        const std::string file = folder + "/count_below_records.vsv";
        WriteFile(file, bytes.bytes);
        Level level;
        level.m_Name = "records";
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, file.c_str());
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(ReadHeaderToLevelValues(load));
        EXPECT_TRUE(level.LoadStateValues(load));
        load->Release();
        ILoad::ClearPointers();
        ASSERT_EQ(level.m_Timers.Size(), kCount);
        EXPECT_EQ(level.m_Timers.Back().id, int32_t(kCount));
    }

    // Read again into a level whose emptied timer slots still hold texts: long ones on the heap
    // in every other slot, and tables where the records have none.
    {
        Level level;
        level.m_Name = "records";
        for (int i = 0; i < 41; ++i)
            level.AddTimer(uint32_t(1000 + i), (i % 2 == 0 ? longest : std::string("Old")).c_str(), 1.0f,
                           false, "Doors");
        level.m_Timers.Clear();
        ILoad* load =
            ILoad::CreateInterface(ILoad::KIND_FILE, (folder + "/long_text_after_many.vsv").c_str());
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(ReadHeaderToLevelValues(load));
        EXPECT_TRUE(level.LoadStateValues(load));
        load->Release();
        ILoad::ClearPointers();
        ASSERT_EQ(level.m_Timers.Size(), 41u);
        for (uint32_t i = 0; i < 40; ++i)
        {
            const Level::TimerHandler& timer = level.m_Timers[i];
            const std::string function = "OnTimer:" + std::to_string(i + 1);
            ASSERT_EQ(timer.id, int32_t(i + 1));
            ASSERT_STREQ(timer.function.Get(), function.c_str()) << i;
            ASSERT_EQ(timer.function.Length(), function.size()) << i;
            ASSERT_STREQ(timer.table.Get(), "") << i;
            ASSERT_TRUE(timer.table.Empty()) << i;
        }
        EXPECT_STREQ(level.m_Timers[40].function.Get(), longest.c_str());
        EXPECT_STREQ(level.m_Timers[40].table.Get(), "T");
    }
    std::filesystem::remove_all(folder);
    if (ownsLoadBuffer)
        LoadBuffer::Dispose();
}

} // namespace
} // namespace Vesk::kavrel
