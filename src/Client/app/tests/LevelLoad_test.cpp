// Loading a level from its world file on the terrain world's loader: the sequence, the chunks the
// level reads itself, the custom objects, the stages seen during a load, and what refuses to load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Client/app/Level.h"
#include "Client/characters/BaseActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/objects/TagPoint.h"
#include "Client/player/LookDoorControl.h"
#include "Client/characters/BaseDoor.h"
#include "Client/tests/LevelTestSupport.h"
#include "Client/app/MainPC.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "EffectSystem/EffectManager.h"
#include "Script/ScriptManager.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/tests/WorldFileTestSupport.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"
#include "level/LevelDemo.h"
#include "mesh/MeshDemo.h"
#include "support/GameChunkWriter.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/UISprite.h"
#include "world/DemoCrates.h"
#include "world/SmallLevelWriters.h"
#include "world/WorldFileWriter.h"

using namespace Vesk;
using namespace Vesk::kavrel;
using worldfile::Bytes;
using worldfile::ChunkTag;

namespace
{

uint32_t Tag4(const char* t)
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

Bytes MissionChunk(const std::string& script)
{
    worldfile::ByteWriter out;
    out.U32(7);
    worldfile::SizedString(out, script);
    return out.Get();
}

// A world file with the quad tree and the chunks given.
Bytes LevelFile(const std::vector<std::pair<uint32_t, Bytes>>& chunks)
{
    worldfile::WorldComposer world;
    world.AddChunk(ChunkTag("PROP"), worldfile::QuadTreePropertiesChunk());
    for (const auto& chunk : chunks)
        world.AddChunk(chunk.first, chunk.second);
    return world.Build();
}

class LevelLoadTest : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        InstallTerrainWorldCreator();
        ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
        // The application's scratch heap for file loading, as at start-up.
        if (!LoadBuffer::IsInitialized())
        {
            LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
            m_OwnLoadBuffer = true;
        }
    }
    void TearDown() override
    {
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        g_TerrainWorldCreator.ReleaseWorldGlobals();
        ServerTest::TearDown();
    }

    // The file "Levels\<name>\<name>.vwd" in memory.
    std::unique_ptr<test::MemoryWorldFile> Place(const char* name, const Bytes& bytes)
    {
        const std::string path = std::string("Levels\\") + name + "\\" + name + ".vwd";
        return std::make_unique<test::MemoryWorldFile>(path.c_str(), bytes);
    }

    bool m_OwnLoadBuffer = false;
};

} // namespace

TEST_F(LevelLoadTest, ReadsTheWorldFileAndTheMissionsScriptName)
{
    auto file = Place("lvtest", LevelFile({{ChunkTag("MISS"), MissionChunk("custom")}, {ChunkTag("ZZZZ"), Bytes(12)}}));
    test::LogLines log;
    Level level;
    level.Initialize();
    ASSERT_TRUE(level.Load("lvtest", false));
    ASSERT_NE(level.GetWorld(), nullptr);
    EXPECT_STREQ(level.GetName(), "lvtest");
    EXPECT_STREQ(level.GetScriptName(), "custom");
    // The world's own stage ("PROP", 0 + 20) went through the level.
    EXPECT_EQ(level.GetLoadPercent(), 20);
    // The chunk nobody knows is the world's to report.
    EXPECT_TRUE(log.Contains("Unrecognized vwd chunk('ZZZZ'"));
    // This build registers no AI: the level loads without one.
    EXPECT_TRUE(log.Contains("WARNING: Can't initialize ai"));
    EXPECT_EQ(level.GetAI(), nullptr);
}

TEST_F(LevelLoadTest, ShortMissionChunkKeepsTheLevelsScript)
{
    for (uint32_t size : {0u, 4u})
    {
        auto file = Place("short", LevelFile({{ChunkTag("MISS"), Bytes(size, 0)}}));
        Level level;
        ASSERT_TRUE(level.Load("short", false)) << size;
        EXPECT_TRUE(level.m_ScriptName.Empty()) << size;
        EXPECT_STREQ(level.GetScriptName(), "short") << size;
    }
}

TEST_F(LevelLoadTest, LongScriptNameIsCutAndTheChunkStaysInStep)
{
    // A text longer than the reader's 512 keeps 511 characters; the chunk after it still reads.
    const std::string longName(600, 's');
    auto file = Place("longmiss", LevelFile({{ChunkTag("MISS"), MissionChunk(longName)},
                                             {ChunkTag("MISS"), MissionChunk("second")}}));
    Level level;
    ASSERT_TRUE(level.Load("longmiss", false));
    EXPECT_STREQ(level.GetScriptName(), "second");
    auto cut = Place("cutmiss", LevelFile({{ChunkTag("MISS"), MissionChunk(longName)}}));
    Level other;
    ASSERT_TRUE(other.Load("cutmiss", false));
    EXPECT_EQ(std::string(other.GetScriptName()), std::string(511, 's'));
}

TEST_F(LevelLoadTest, RefusesMissingFilesAndUnsafeNames)
{
    test::LogLines log;
    {
        Level level;
        EXPECT_FALSE(level.Load("nofile", false));
        EXPECT_TRUE(log.Contains("WARNING: Failed to load world <Levels\\nofile\\nofile.vwd>"));
    }
    for (const char* name : {"..\\outside", "C:\\levels", "\\root", "a:b"})
    {
        Level level;
        EXPECT_FALSE(level.Load(name, false)) << name;
        EXPECT_EQ(level.GetWorld(), nullptr) << name;
    }
}

TEST_F(LevelLoadTest, LevelWithoutLoaderFramesShowsNone)
{
    auto file = Place("noframes", LevelFile({}));
    Level level;
    level.InitLoaderBack();
    EXPECT_EQ(level.GetLoaderFrame(0), nullptr); // no name yet: nothing is looked for
    ASSERT_TRUE(level.Load("noframes", true));
    for (int32_t i = 0; i < Level::NUM_LOADER_FRAMES; ++i)
        EXPECT_EQ(level.GetLoaderFrame(i), nullptr);
}

TEST_F(LevelLoadTest, AIChunksWithoutAnAIAreSkippedWithAWarning)
{
    auto file = Place("noai", LevelFile({{ChunkTag("PATH"), Bytes(8)}, {ChunkTag("WAYP"), Bytes(8)}}));
    test::LogLines log;
    Level level;
    ASSERT_TRUE(level.Load("noai", false));
    EXPECT_TRUE(log.Contains("WARNING: AI chunk without an AI manager is skipped"));
    // Both stages ran: "WAYP" ends at 93 + 7.
    EXPECT_EQ(level.GetLoadPercent(), 100);
}

TEST(LevelCustomObjects, BodyHidesAreKeptUpToTheLimitAndOtherKindsRefused)
{
    const auto stream = [](uint32_t type, uint32_t value) {
        static int n = 0;
        const std::string name = "actm" + std::to_string(n++) + ".bin";
        uint32_t words[2] = {type, value};
        void* block = std::malloc(sizeof(words));
        std::memcpy(block, words, sizeof(words));
        VFS_AddMemoryFile(name.c_str(), block, int(sizeof(words)));
        return VFS_OpenFile(name.c_str(), VFS_OPEN_EXISTING);
    };
    test::LogLines log;
    Level level;
    for (int32_t i = 0; i < Level::MAX_BODYHIDE_NODES; ++i)
    {
        IFileStream* s = stream(0, uint32_t(i));
        EXPECT_TRUE(level.LoadCustomParams(s, nullptr, ChunkTag("ACTM"))) << i;
        VFS_CloseFile(s);
    }
    EXPECT_EQ(level.m_NumBodyHideObjects, Level::MAX_BODYHIDE_NODES);
    EXPECT_EQ(level.m_BodyHideLoadParams[63].value, 63u);
    IFileStream* s = stream(0, 64);
    EXPECT_FALSE(level.LoadCustomParams(s, nullptr, ChunkTag("ACTM")));
    VFS_CloseFile(s);
    EXPECT_EQ(level.m_NumBodyHideObjects, Level::MAX_BODYHIDE_NODES);
    EXPECT_TRUE(log.Contains("WARNING: More than 64 body-hide places"));

    Level other;
    for (const char* kind : {"WIRE", "DOOR", "LIFT", "QQQQ"})
    {
        IFileStream* k = stream(0, 0);
        EXPECT_FALSE(other.LoadCustomParams(k, nullptr, Tag4(kind))) << kind;
        VFS_CloseFile(k);
    }
    IFileStream* typed = stream(1, 0);
    EXPECT_FALSE(other.LoadCustomParams(typed, nullptr, ChunkTag("ACTM")));
    VFS_CloseFile(typed);
    EXPECT_EQ(other.m_NumBodyHideObjects, 0);
    EXPECT_TRUE(log.Contains("WARNING: Body-hide place of type 1 is refused"));
}

// The particle clip boxes a level's script set go with the level; those of other owners stay.
TEST(LevelTearDown, TakesItsParticleClipsAway)
{
    std::unique_ptr<EffectManager> own;
    if (g_sgEffectMgr == nullptr)
        own = std::make_unique<EffectManager>();
    const int32_t before = g_sgEffectMgr->GetNumParticleClips();
    const float min[3] = {-1.0f, -1.0f, -1.0f};
    const float max[3] = {1.0f, 1.0f, 1.0f};
    const int other = 0;
    g_sgEffectMgr->AddParticleClip(&other, Tag4("KEEP"), min, max);
    {
        Level level;
        g_sgEffectMgr->AddParticleClip(&level, Tag4("RAIN"), min, max);
        g_sgEffectMgr->AddParticleClip(&level, Tag4("SKY "), min, max);
        ASSERT_EQ(g_sgEffectMgr->GetNumParticleClips(), before + 3);
    }
    ASSERT_EQ(g_sgEffectMgr->GetNumParticleClips(), before + 1);
    EXPECT_EQ(g_sgEffectMgr->GetParticleClip(before).Owner, &other);
    g_sgEffectMgr->RemoveParticleClips(&other);
}

// Every stage of the loading screen starts and spans as its table says; the world's stages and
// the level's own follow each other without a gap up to 100.
TEST(LevelLoadingStages, EachStageStartsAndSpansAsItsTable)
{
    const struct
    {
        const char* tag;
        int32_t start, span;
    } stages[] = {{"PROP", 0, 20}, {"LTPS", 20, 10}, {"VISA", 30, 5}, {"ENVS", 35, 5},  {"BRSH", 40, 35},
                  {"ENTY", 75, 10}, {"SNDS", 85, 1}, {"PTCL", 86, 2}, {"FLAR", 88, 2}, {"PATH", 90, 3},
                  {"WAYP", 93, 7}};
    Level level;
    for (const auto& stage : stages)
    {
        level.BeginLoadStage(Tag4(stage.tag));
        EXPECT_EQ(level.GetLoadPercent(), stage.start) << stage.tag;
        EXPECT_EQ(level.GetLoadStageSpan(), stage.span) << stage.tag;
        level.EndLoadStage();
        EXPECT_EQ(level.GetLoadPercent(), stage.start + stage.span) << stage.tag;
    }
}

// A level that goes leaves the keyhole view that looked into it without it and its doors; a view
// into another level keeps its level, and a door that is not the level's stays the view's.
TEST(LevelTearDown, TheKeyholeViewForgetsOnlyItsOwnLevelAndDoors)
{
    LookDoorControl& view = LookDoorControl::Instance();
    Level* const before = view.m_Level;
    Level other;
    {
        Level level;
        view.m_Level = &level;
        level.m_Doors.Add(new BaseDoor());
        level.m_Doors.Add(new BaseDoor());
        view.m_Door = level.m_Doors[1];
        view.m_PendingDoor = level.m_Doors[1];
    }
    EXPECT_EQ(view.m_Level, nullptr);
    EXPECT_EQ(view.m_Door, nullptr);
    EXPECT_EQ(view.m_PendingDoor, nullptr);
    BaseDoor elsewhere;
    {
        Level level;
        level.m_Doors.Add(new BaseDoor());
        view.m_Level = &other;
        view.m_Door = &elsewhere;
        view.m_PendingDoor = &elsewhere;
    }
    EXPECT_EQ(view.m_Level, &other);
    EXPECT_EQ(view.m_Door, &elsewhere);
    EXPECT_EQ(view.m_PendingDoor, &elsewhere);
    view.m_Level = before;
    view.m_Door = view.m_PendingDoor = nullptr;
}

TEST_F(LevelLoadTest, ApplicationSwitchesLevelsAndRunsOnInitializeOnce)
{
    ScriptManager scripts;
    auto first = Place("first", LevelFile({}));
    auto second = Place("second", LevelFile({}));
    const std::string script = "Level = Level or {}\n"
                               "calls = 0\n"
                               "function Level.OnInitialize(arg) calls = calls + 1; given = arg end\n"
                               "function Calls() return calls, given end\n"
                               "function Level.OnAlert() end\n";
    test::MemoryWorldFile lua("Levels\\first\\first.lua", Bytes(script.begin(), script.end()), false);

    test::LogLines log;
    MainProcess process;
    ASSERT_TRUE(process.LoadLevel("first", 0));
    // No "Level" table before the first level's script: nothing to clear, nothing reported.
    EXPECT_FALSE(log.Contains("ScriptError"));
    kavrel::Level* level = process.GetActiveLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(level->GetName(), "first");
    EXPECT_STREQ(process.GetLevelName(), "first");
    ScriptValue results[2] = {ScriptValue::Int(-1), ScriptValue::Int(-1)};
    {
        ScriptLock lock;
        scripts.CallFunction("Calls", nullptr, 0, results, 2);
    }
    EXPECT_EQ(results[0].i, 1);
    EXPECT_EQ(results[1].i, 0);
    {
        ScriptLock lock;
        scripts.SetCurrentTable("Level");
        EXPECT_FALSE(scripts.HasFunction("OnInitialize"));
        scripts.SetCurrentTable(nullptr);
    }

    // Missions open the next level of the menus, not past the last.
    Array<MainProcess::LevelDesc>& levels = process.GetLevels();
    for (const char* name : {"zero", "FIRST", "third"})
    {
        MainProcess::LevelDesc desc;
        desc.name = name;
        levels.Add(desc);
    }
    EXPECT_TRUE(process.CompleteMission());
    EXPECT_TRUE(levels[2].opened);
    EXPECT_FALSE(levels[0].opened);

    // A file the first level runs once (as its triggers do) runs again in the next level.
    const std::string onceText = "once = (once or 0) + 1\n";
    test::MemoryWorldFile once("Levels\\first\\once.lua", Bytes(onceText.begin(), onceText.end()), false);
    bool already = false;
    ASSERT_TRUE(scripts.RunFile("Levels\\first\\once.lua", true, &already));
    ASSERT_TRUE(scripts.RunFile("Levels\\first\\once.lua", true, &already));
    EXPECT_TRUE(already);
    EXPECT_EQ(scripts.GetNumLoadedScripts(), 1u);

    // A refused name and a missing level: the first keeps running, then none is left.
    EXPECT_FALSE(process.LoadLevel("..\\first", 0));
    EXPECT_EQ(process.GetActiveLevel(), level);
    EXPECT_EQ(scripts.GetNumLoadedScripts(), 1u);
    ASSERT_TRUE(process.LoadLevel("second", 1));
    EXPECT_STREQ(process.GetActiveLevel()->GetName(), "second");
    EXPECT_EQ(scripts.GetNumLoadedScripts(), 0u);
    ASSERT_TRUE(scripts.RunFile("Levels\\first\\once.lua", true, &already));
    EXPECT_FALSE(already);
    {
        // The first level's callbacks do not reach the second.
        ScriptLock lock;
        scripts.SetCurrentTable("Level");
        EXPECT_FALSE(scripts.HasFunction("OnAlert"));
        scripts.SetCurrentTable(nullptr);
    }
    EXPECT_FALSE(process.CompleteMission()); // not among the descriptions
    EXPECT_FALSE(process.LoadLevel("missing", 0));
    EXPECT_EQ(process.GetActiveLevel(), nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Failed to load level missing"));
    EXPECT_FALSE(process.CompleteMission());
    EXPECT_STREQ(process.GetLevelName(), "second");
}

// A level script that does not compile or does not run is reported: the script host's line with
// the file and the compiler's message, and the level's warning naming the file. The level loads on
// without it, as it does without a script file, which says nothing.
TEST_F(LevelLoadTest, ABrokenLevelScriptIsReportedAndTheLevelLoadsOn)
{
    test::LogLines log;
    ScriptManager scripts; // made after the log, so that its errors come to it
    std::string garbage;
    for (uint32_t i = 0, x = 7; i < 300; ++i)
        garbage.push_back(char((x = x * 1103515245u + 12345u) >> 23));
    struct Case
    {
        const char* name;
        const char* text; // null: no script file
        std::string bytes;
    };
    const Case cases[] = {
        {"a syntax error", "function Level.OnInitialize(arg)\n  calls = = 1\nend\n", {}},
        {"garbage", nullptr, garbage},
        {"a precompiled chunk's mark before garbage", nullptr, "\x1bLua" + garbage},
        {"a precompiled chunk's header cut short", nullptr, std::string("\x1bLua\x50\x01\x04", 7)},
        {"an error when it runs", "Level = {}\nnot_a_function()\n", {}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // A level of its own each: a warning repeated at once would be counted, not shown.
        const std::string name = "broken" + std::to_string(index++);
        const std::string path = "Levels\\" + name + "\\" + name + ".lua";
        auto world = Place(name.c_str(), LevelFile({}));
        const std::string bytes = c.text != nullptr ? std::string(c.text) : c.bytes;
        test::MemoryWorldFile script(path.c_str(), Bytes(bytes.begin(), bytes.end()), false);
        log.Clear();
        Level level;
        level.Initialize();
        ASSERT_TRUE(level.Load(name.c_str(), false)) << c.name;
        EXPECT_TRUE(log.Contains("WARNING: Can't run level script <" + path + ">")) << c.name;
        bool reported = false;
        for (const std::string& line : log.Lines())
            reported = reported ||
                       (line.find("ScriptError: ") == 0 && line.find(name + ".lua") != std::string::npos);
        EXPECT_TRUE(reported) << c.name;
    }

    // Without a script file, or with one that runs, the level loads without a word of it.
    auto world = Place("whole", LevelFile({}));
    for (const char* text : {static_cast<const char*>(nullptr), "Level = {}\nloaded = true\n"})
    {
        std::unique_ptr<test::MemoryWorldFile> script;
        if (text != nullptr)
            script = std::make_unique<test::MemoryWorldFile>("Levels\\whole\\whole.lua",
                                                             Bytes(text, text + std::strlen(text)), false);
        log.Clear();
        Level level;
        level.Initialize();
        ASSERT_TRUE(level.Load("whole", false));
        EXPECT_FALSE(log.Contains("level script")) << (text != nullptr);
        EXPECT_FALSE(log.Contains("ScriptError")) << (text != nullptr);
    }
}

TEST_F(LevelLoadTest, DemoLevelLoadsWithItsChunksScriptAndLoadingPictures)
{
    // The demo world names its models and textures through root paths.
    RootServer root;
    std::vector<std::unique_ptr<test::MemoryWorldFile>> files;
    for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
        files.push_back(std::make_unique<test::MemoryWorldFile>(f.path.c_str(), Bytes(f.bytes.begin(), f.bytes.end()),
                                                                false));
    test::LogLines log;
    Level level;
    level.Initialize();
    ASSERT_TRUE(level.Load(levelwriters::kDemoLevelName, true));
    EXPECT_STREQ(level.GetScriptName(), levelwriters::kDemoLevelName);
    EXPECT_FALSE(level.m_TagPoints.IsEmpty());
    // Every chunk of the world file is the world's or the level's.
    EXPECT_FALSE(log.Contains("Unrecognized vwd chunk"));
    // The world's stages and the level's own ended in order: "FLAR" is the last one it brackets.
    EXPECT_EQ(level.GetLoadPercent(), 90);
    // A new level lets its loading pictures go once it is built.
    EXPECT_EQ(level.GetLoaderFrame(0), nullptr);
    level.InitLoaderBack();
    for (int32_t i = 0; i < Level::NUM_LOADER_FRAMES; ++i)
    {
        ASSERT_NE(level.GetLoaderFrame(i), nullptr) << i;
        EXPECT_EQ(level.GetLoaderFrame(i)->m_Width, 374) << i;
        EXPECT_EQ(level.GetLoaderFrame(i)->m_Height, 570) << i;
    }
    // A level with its first picture and not its second shows none: the first goes as well.
    {
        std::unique_ptr<test::MemoryWorldFile> first;
        for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
            if (first == nullptr && f.path.find("loader_frame_01.dds") != std::string::npos)
                first = std::make_unique<test::MemoryWorldFile>("Levels\\halfpics\\loader_frame_01.dds",
                                                                Bytes(f.bytes.begin(), f.bytes.end()), false);
        ASSERT_NE(first, nullptr);
        Level half;
        half.m_Name = "halfpics";
        half.InitLoaderBack();
        for (int32_t i = 0; i < Level::NUM_LOADER_FRAMES; ++i)
            EXPECT_EQ(half.GetLoaderFrame(i), nullptr) << i;
    }
    // The first view stands at the spawn point on the hall's floor, at eye height.
    EXPECT_NEAR(level.m_PlayerControls[0].GetCamera()->GetPosition().y, worldfile::kDemoFloorTop + 1.7f, 1e-4f);

    Level menu;
    ASSERT_TRUE(menu.Load(levelwriters::kMenuLevelName, false));
    EXPECT_TRUE(menu.m_TagPoints.IsEmpty());
}

// The spawned player and a character of the world file stand in the level's world as model nodes
// at their places, which the world culls and draws; they leave it before the world goes.
TEST_F(LevelLoadTest, CharactersStandInTheLevelsWorldAtTheirPlaces)
{
    RootServer root;
    test::MemoryWorldFile skeleton(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()), false);
    test::MemoryWorldFile model(writers::kDemoFigureModelPath, writers::DemoFigureModel(), false);
    test::TestManager actors{"Actor", ObjectClassID(BASEACTOR_SUPER_CLASSID, 0)};
    for (const char* name : {"Player", "Guard"})
    {
        auto t = std::make_unique<BaseActorTemplate>();
        t->SetName(name);
        t->m_Model = writers::kDemoFigureModelPath;
        actors.Add(std::move(t));
    }
    gamechunks::TagPointRecord spawn;
    spawn.name = "Active";
    spawn.position = {1.0f, 0.5f, -7.0f};
    gamechunks::EntityRecord guard;
    guard.classAndTemplate = "Actor\\Guard";
    guard.name = "Guard";
    guard.position = {2.0f, 0.5f, 5.0f};
    guard.angles = {0.0f, 1.5f, 0.0f};
    auto file = Place("people", LevelFile({{ChunkTag("TAGP"), gamechunks::TagPoints({spawn})},
                                           {ChunkTag("ENTY"), gamechunks::Entities({guard})}}));
    {
        Level level;
        level.Initialize();
        level.m_ActorTemplates = &actors;
        ASSERT_TRUE(level.Load("people", false));
        ASSERT_TRUE(level.SpawnPlayers(nullptr));
        auto* world = dynamic_cast<TerrainWorld*>(level.GetWorld());
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->GetNumNodes(), 2);
        struct Expected
        {
            const char* name;
            Vector3 at;
            float heading;
        } expected[] = {{"Guard", {2.0f, 0.5f, 5.0f}, 1.5f}, {"Player", {1.0f, 0.5f, -7.0f}, float(M_PI)}};
        for (const Expected& e : expected)
        {
            SCOPED_TRACE(e.name);
            BaseActor* actor = nullptr;
            for (ListStruct* l = level.m_Actors.BeginIt; l != nullptr; l = l->NextIt)
                if (auto* a = dynamic_cast<BaseActor*>(static_cast<ObjectClass*>(l));
                    a != nullptr && std::strcmp(a->GetTemplate()->GetName(), e.name) == 0)
                    actor = a;
            ASSERT_NE(actor, nullptr);
            VmfNode& node = actor->GetModelNode();
            EXPECT_EQ(node.GetWorld(), world);
            EXPECT_NE(world->GetNodeData(&node), nullptr);
            EXPECT_NEAR((node.m_Position - e.at).GetLength(), 0.0f, 1e-4f);
            // The node faces its heading: its x axis turned about y.
            const Vector3 x = node.m_LocalMatrix.TransformVector(Vector3(1.0f, 0.0f, 0.0f));
            EXPECT_NEAR(x.x, std::cos(e.heading), 1e-3f);
            EXPECT_GT(node.m_WorldBox.max.y, node.m_WorldBox.min.y) << "the world culls it by its model's box";
        }
        // A level update moves nobody.
        level.Update(0.1f, 0.1f);
        EXPECT_EQ(world->GetNumNodes(), 2);
    }
    {
        // Rebuilt for a saved game, the level reads the same file but makes none of its
        // characters: the save brings them back.
        Level level;
        level.Initialize();
        level.m_ActorTemplates = &actors;
        level.m_Restoring = true;
        ASSERT_TRUE(level.Load("people", false));
        EXPECT_TRUE(level.m_Actors.IsEmpty());
        EXPECT_FALSE(level.m_TagPoints.IsEmpty());
    }
}
