// Loading a world file: the listener's share of the chunks, unknown and repeated chunks, and the
// linking after the last chunk (light switches, portal occluders).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Core/LoadBuffer.h"
#include "TerrainWorld/TWorldLightmaps.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/ICustomLoad.h"
#include "World/ITraceCollision.h"
#include "WorldFileTestSupport.h"
#include "game/DemoScale.h"
#include "mesh/MeshDemo.h"
#include "world/VisAreaWriters.h"
#include "world/DemoCrates.h"
#include "world/DemoDoorsLifts.h"
#include "world/WorldDemo.h"

namespace Vesk
{
namespace
{

using RenderTest::LogLines;
using test::WorldFileTest;
using namespace worldfile;

// Records what the loader tells it; takes the chunks whose tag it is given and checks that each
// stream holds exactly the chunk's bytes.
struct RecordingListener : ICustomLoad
{
    // The tags this listener accepts; for any other tag Load() answers false.
    std::vector<uint32_t> taken;
    std::vector<std::string> events;
    std::vector<uint32_t> firstWords;
    // The bytes remaining are noted before the first word is read, otherwise they would come out 4
    // too low. A word is read even from a chunk that is then refused, which shows that refusing
    // after a partial read does no harm to the chunks that follow.
    bool Load(IFileStream* stream, uint32_t tag, uint32_t size) override
    {
        char text[5];
        TWorldTagText(tag, text);
        events.push_back(std::string("load ") + text + " " + std::to_string(size) + " " +
                         std::to_string(TWorldRead::Remaining(stream)));
        uint32_t word = 0;
        if (TWorldRead::U32(stream, word))
            firstWords.push_back(word);
        for (uint32_t t : taken)
            if (t == tag)
                return true;
        return false;
    }
    void BeginChunk(uint32_t tag) override
    {
        char text[5];
        TWorldTagText(tag, text);
        events.push_back(std::string("begin ") + text);
    }
    void SetProgress(float fraction) override
    {
        // Kept as whole percent, which turns the progress into text that can be compared exactly.
        events.push_back("progress " + std::to_string(int(fraction * 100)));
    }
    void EndChunk() override { events.push_back("end"); }
};

// Turns the values into a payload of 4 bytes each, for chunks whose content matters only to the
// listener.
Bytes Words(std::initializer_list<uint32_t> values)
{
    ByteWriter out;
    for (uint32_t v : values)
        out.U32(v);
    return out.Get();
}

TEST_F(WorldFileTest, TheListenerHearsPhasesAndGetsTheChunksTheWorldDoesNotKnow)
{
    // Mixes chunks the world reads itself with two that it does not know, 'GAME' and 'XTRA'. The
    // listener accepts the first and refuses the second.
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
    file.AddChunk(ChunkTag("GAME"), Words({0xC0FFEE, 2}));
    file.AddChunk(ChunkTag("ENVS"), EnvSamplesChunk({{1, {}, "a"}, {2, {}, "b"}}));
    file.AddChunk(
        ChunkTag("OCCL"),
        OccludersChunk({WorldOccluderDesc{
            ChunkTag("OCLR"), 5, writers::BoxOccluder({0, 0, 0}, {1, 1, 1}), {}, {0, 0, 0}, {1, 1, 1}}}));
    file.AddChunk(ChunkTag("XTRA"), Words({7}));
    file.AddChunk(ChunkTag("VACP"), RoomParamsPayload({{1, "p"}}, {}));
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload({BoxRoomDesc("r", {0, 0, 0}, {1, 1, 1})}));
    file.AddChunk(ChunkTag("LTPS"), LightmapsChunk("lm", 1));
    RecordingListener listener;
    listener.taken = {ChunkTag("GAME")};
    LogLines log;
    ASSERT_TRUE(LoadWorld(file.Build(), &listener));
    // Two samples report once, at index 0, which gives "progress 0". The numbers after "load" are
    // the declared size and the bytes left in the stream, and they must agree. The list stops at
    // "begin VISA", so what follows inside that phase is not fixed here.
    const std::vector<std::string> expected = {"begin PROP",    "progress 10", "progress 100", "end",
                                               "load GAME 8 8", "begin ENVS",  "progress 0",   "end",
                                               "load XTRA 4 4", "begin VISA"};
    // The range below reaches expected.size() entries into events, so a shorter list has to end
    // the test first.
    ASSERT_GE(listener.events.size(), expected.size());
    EXPECT_EQ(
        std::vector<std::string>(listener.events.begin(), listener.events.begin() + long(expected.size())),
        expected)
        << "'OCCL' and 'VACP' have no phase; 'OCCL' reports no progress";
    EXPECT_EQ(listener.events.back(), "end");
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), std::string("begin LTPS")), 1)
        << "the lightmaps are a phase";
    // Each value is the first word of its own payload, so the listener's stream begins at the
    // chunk's data and not at its header.
    EXPECT_EQ(listener.firstWords, (std::vector<uint32_t>{0xC0FFEE, 7}));
    EXPECT_EQ(log.Count("WARNING: Unrecognized vwd chunk("), 1) << log.All();
    EXPECT_TRUE(log.Has("WARNING: Unrecognized vwd chunk('XTRA',4)")) << "the listener refused it";
    EXPECT_EQ(m_World->GetNumOccluders(), 1);
    EXPECT_STREQ(m_World->GetWorldFileName(), "test.vwd");
    EXPECT_NE(m_World->GetBaseThreadId(), 0u) << "the loading thread becomes the base thread";
}

// Unknown and known tags are treated differently when they repeat: each unknown chunk is reported
// as unrecognised, while a second 'LITS' chunk is reported as repeated. The second one holds two
// lights, so a count of 1 tells which was read.
TEST_F(WorldFileTest, UnknownAndRepeatedChunksAreReportedAndSkipped)
{
    LightDesc a;
    a.id = 1;
    LightDesc b;
    b.id = 2;
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
    file.AddChunk(ChunkTag("UNK1"), Words({1}));
    file.AddChunk(ChunkTag("UNK1"), Words({1}));
    file.AddChunk(ChunkTag("LITS"), LightsChunk({a}, 0));
    file.AddChunk(ChunkTag("LITS"), LightsChunk({a, b}, 0));
    LogLines log;
    ASSERT_TRUE(LoadWorld(file.Build()));
    EXPECT_EQ(log.Count("WARNING: Unrecognized vwd chunk('UNK1',4)"), 2) << "one warning per chunk";
    EXPECT_TRUE(log.Has("WARNING: Repeated vwd chunk('LITS'")) << log.All();
    EXPECT_EQ(m_World->GetNumLights(), 1) << "the second lights chunk is not read";
}

TEST_F(WorldFileTest, MissingFileOrWrongMagicLeavesTheWorldEmpty)
{
    LogLines log;
    // Called on the world directly with a name for which no file exists.
    EXPECT_FALSE(m_World->Load("no_such_world.vwd", nullptr));
    EXPECT_TRUE(log.lines.empty()) << "a missing file is not reported here";
    Bytes wrong = WorldComposer().Build();
    wrong[3] = 'X';
    EXPECT_FALSE(LoadWorld(wrong));
    EXPECT_TRUE(log.Has("WARNING: Unrecognized file identifier <test.vwd>"));
    // After a wrong magic the world keeps no file name. The line below then loads an intact file
    // into the same world, so a failed load does not spoil it for the next one.
    EXPECT_STREQ(m_World->GetWorldFileName(), "");
    EXPECT_TRUE(LoadWorld(WorldComposer().Build())) << "magic and header only";
    EXPECT_EQ(m_World->GetNumLights(), 0);
}

// The light and projector p share the id 0x10, and q and r share 0x20. The first pair shows which
// kind is searched first, the second what happens when two projectors match.
TEST_F(WorldFileTest, LightSwitchesLinkLightsBeforeProjectorsAndWarnAboutUnknownIds)
{
    LightDesc shared;
    shared.id = 0x10;
    ProjectorDesc p;
    p.texture = ""; // unplaced, still in the array
    p.id = 0x10;
    ProjectorDesc q = p;
    q.id = 0x20;
    ProjectorDesc r = p;
    r.id = 0x20;
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
    file.AddChunk(ChunkTag("LITS"), LightsChunk({shared}, 0));
    file.AddChunk(ChunkTag("PRJL"), ProjectorsChunk({p, q, r}));
    ASSERT_TRUE(LoadWorld(file.Build()));
    ASSERT_EQ(m_World->GetNumProjectorLights(), 3);

    // The slots are compared as void*, because a switch may point at a light or at a projector.
    // The marks say which it is: 1 for a projector.
    struct Case
    {
        const char* what;
        uint32_t ids[3];
        void* linked[3];
        uint8_t marks[3];
        const char* warning;
    };
    TWorldLight* light = &m_World->m_Lights[0];
    ProjectorLight* projectors = m_World->m_ProjectorLights;
    // An id of 0 in the first place ends the linking, so the 0x10 and 0x20 behind it are not
    // looked up. With 0x20 both projectors[1] and projectors[2] match and the slot ends up with
    // the latter. An unknown id leaves its own slot null and does not disturb the light linked
    // before it.
    const Case cases[] = {
        {"first id 0 links nothing", {0, 0x10, 0x20}, {nullptr, nullptr, nullptr}, {0, 0, 0}, nullptr},
        {"a light wins over a projector", {0x10, 0, 0}, {light, nullptr, nullptr}, {0, 0, 0}, nullptr},
        {"the last matching projector stays",
         {0x20, 0, 0},
         {&projectors[2], nullptr, nullptr},
         {1, 0, 0},
         nullptr},
        {"unknown id",
         {0x10, 0x99, 0},
         {light, nullptr, nullptr},
         {0, 0, 0},
         "WARNING: Failed to find lightswitch light (0x99)"},
    };
    for (const Case& c : cases)
    {
        // The switch lives on the stack and is lent to the world for one call. The pointer and the
        // count are taken back right after linking, so that the world does not keep an address
        // that dies with this loop pass.
        TWorldLightSwitch sw;
        std::copy(std::begin(c.ids), std::end(c.ids), sw.LightIDs);
        // On and the second mark start with the opposite of what is expected, so the checks prove
        // that linking writes them.
        sw.On = 0;
        sw.ProjectorMarks[1] = 1;
        m_World->m_LightSwitchHelpers = &sw;
        m_World->m_NumLightSwitchHelpers = 1;
        // Linking adds to these counts, so they go back to 0 for each case. Otherwise the second
        // row that links the light would find 2.
        light->m_SwitchCount = 0;
        for (int i = 0; i < 3; ++i)
            projectors[i].m_SwitchCount = 0;
        LogLines log;
        m_World->LinkLightSwitches();
        m_World->m_LightSwitchHelpers = nullptr;
        m_World->m_NumLightSwitchHelpers = 0;
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(sw.Lights[k], c.linked[k]) << c.what << " slot " << k;
            EXPECT_EQ(sw.ProjectorMarks[k], c.marks[k]) << c.what << " slot " << k;
        }
        EXPECT_EQ(sw.On, 1) << c.what;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Has(c.warning)) << c.what << "\n" << log.All();
        }
        else
        {
            EXPECT_TRUE(log.lines.empty()) << c.what << "\n" << log.All();
        }
        // The slot can hold one projector, yet both matching ones have their m_SwitchCount raised.
        if (c.linked[0] == &projectors[2])
        {
            EXPECT_EQ(projectors[1].m_SwitchCount, 1) << "every matching projector is counted";
            EXPECT_EQ(projectors[2].m_SwitchCount, 1);
        }
        if (c.linked[0] == light)
        {
            EXPECT_EQ(light->m_SwitchCount, 1) << c.what;
        }
    }
}

TEST_F(WorldFileTest, PortalsSwitchTheOccluderTheyName)
{
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
    // The two occluders differ in nothing but their ids, so a portal can reach the second one by
    // its id alone.
    WorldOccluderDesc first, second;
    first.id = 0x40;
    second.id = 0x41;
    for (WorldOccluderDesc* o : {&first, &second})
    {
        o->mesh = writers::BoxOccluder({0, 0, 0}, {1, 1, 1});
        o->boxMax = {1, 1, 1};
    }
    file.AddChunk(ChunkTag("OCCL"), OccludersChunk({first, second}));
    ASSERT_TRUE(LoadWorld(file.Build()));
    ASSERT_EQ(m_World->GetNumOccluders(), 2);

    // The first portal names the second occluder, the next names an id that does not exist, and
    // the last keeps its default.
    VisPortal portals[3];
    portals[0].m_OccluderID = 0x41;
    portals[1].m_OccluderID = 0x77; // names nothing
    // Lends the local array to the world. It is taken back below, before the portals go out of
    // scope.
    m_World->m_Portals = portals;
    m_World->m_NumPortals = 3;
    m_World->LinkPortalOccluders();
    EXPECT_EQ(portals[0].m_OccluderOff, nullptr) << "nothing is linked unless a portal reader asked for it";
    // The first call ran without this flag and must have changed nothing, the id included;
    // otherwise the second call would have no id left to look up.
    m_World->m_Flags |= TWF_PORTAL_OCCLUDERS;
    m_World->LinkPortalOccluders();
    m_World->m_Portals = nullptr;
    m_World->m_NumPortals = 0;
    // The portal holds the address of the occluder's own SwitchedOff, not a copy, so the link is
    // good only as long as m_Occluders stays where it is.
    EXPECT_EQ(portals[0].m_OccluderOff, &m_World->m_Occluders[1].SwitchedOff);
    EXPECT_EQ(portals[0].m_OccluderID, 0u) << "the id is cleared once linked";
    EXPECT_EQ(portals[1].m_OccluderOff, nullptr);
    EXPECT_EQ(portals[2].m_OccluderOff, nullptr);
}

} // namespace
} // namespace Vesk

namespace Vesk
{
namespace
{

// Plays the part of the game while the demo world loads: it accepts five chunk tags without
// reading them and counts how many came. Any other tag is refused, which makes the loader warn
// about it.
struct GameChunkListener : ICustomLoad
{
    int gameChunks = 0;
    bool Load(IFileStream* stream, uint32_t tag, uint32_t size) override
    {
        (void)stream;
        (void)size;
        // The level takes the AI's chunks ('AI  ' and the others it hands to the AI).
        const bool known = tag == TWorldTag("AI  ") || tag == TWorldTag("AIAN") || tag == TWorldTag("ODGL") ||
                           tag == TWorldTag("PATH") || tag == TWorldTag("WAYP");
        gameChunks += known ? 1 : 0;
        return known;
    }
};

// The load buffer the models' pictures are read through, for as long as a test that loads the
// demo world's models runs.
struct ModelLoadBuffer
{
    // The buffer is shared by the whole process. It is created here only if nobody has done so
    // yet, and own remembers that, so the destructor does not dispose of a buffer that belongs to
    // someone else.
    ModelLoadBuffer() : own(!LoadBuffer::IsInitialized())
    {
        if (own)
            LoadBuffer::Initialize(1u << 22);
    }
    ~ModelLoadBuffer()
    {
        if (own)
            LoadBuffer::Dispose();
    }
    // A copy would carry own with it, and the buffer would be disposed of twice.
    ModelLoadBuffer(const ModelLoadBuffer&) = delete;
    ModelLoadBuffer& operator=(const ModelLoadBuffer&) = delete;
    bool own;
};

using test::WorldFileTest;

TEST_F(WorldFileTest, TheDemoWorldLoadsEveryChunk)
{
    // The brushes' model.
    std::vector<std::unique_ptr<test::MemoryWorldFile>> models;
    // The files are held in a vector for the whole test, because the world opens the models by
    // path while it loads.
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        if (f.path == writers::kDemoCrateModelPath)
            models.push_back(std::make_unique<test::MemoryWorldFile>(f.path.c_str(), f.data, false));
    // Checked before loading: if the path were no longer among the demo files, the failure would
    // otherwise show up much later as a missing brush.
    ASSERT_EQ(models.size(), 1u);
    // The slab's, the rooms' floors', the solid crate's (the weapon table's) and the hiding
    // crates', beside the world.
    for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
        if (f.path == worldfile::kDemoFloorModelPath || f.path == worldfile::kDemoRoomFloorModelPath ||
            f.path == worldfile::kDemoSolidCrateModelPath || f.path == worldfile::kDemoHidingCrateModelPath)
            models.push_back(std::make_unique<test::MemoryWorldFile>(f.path.c_str(), f.bytes, false));
    ASSERT_EQ(models.size(), 5u);
    GameChunkListener listener;
    RenderTest::LogLines log;
    ASSERT_TRUE(LoadWorld(worldfile::DemoWorldFile(), &listener));
    EXPECT_GT(listener.gameChunks, 0);
    // Together the world and the listener must take each chunk of the file. A new chunk that
    // neither of them knows is caught by this line.
    EXPECT_FALSE(log.Has("WARNING: Unrecognized vwd chunk")) << log.All();
    EXPECT_NE(m_World->GetQuadTree(), nullptr);
    EXPECT_EQ(m_World->GetNumVisAreas(), 2);
    EXPECT_EQ(m_World->GetNumPortals(), 3); // the door between the rooms, the window, the hall's doorway out
    EXPECT_EQ(m_World->GetNumLights(), 4); // with the store's shadow lamp
    EXPECT_EQ(m_World->GetNumProjectorLights(), 1);
    EXPECT_EQ(m_World->GetNumOccluders(), 1);
    EXPECT_EQ(m_World->GetNumLightmaps(), 2);
    EXPECT_EQ(m_World->GetNumEnvSamples(), 1);
    EXPECT_EQ(m_World->m_NumPhysicsWaterZones, 2);          // the ocean outdoors and the hall's pool
    EXPECT_GE(m_World->m_PhysicsAnimationTracks.Size(), 1); // the bob, and the curves of the level's movers
    EXPECT_EQ(m_World->m_HasSun, 1);
    // The lamps that ask for it are placed in the room around them.
    EXPECT_EQ(m_World->m_Lights[0].m_AreaProxy.Area, &m_World->m_VisAreas[0]) << log.All();
    EXPECT_EQ(m_World->m_Lights[1].m_AreaProxy.Area, &m_World->m_VisAreas[1]);
    EXPECT_EQ(m_World->m_Lights[2].m_AreaProxy.Area, nullptr) << "the yard light is outdoors";
    // With the two rooms' floors, the crate outdoors, the store lamp's two crates, the weapon table,
    // the yard's ground and its apron, door leaves, lift and lift doors, the hall's door, the
    // apron's locked gate, the two crates that hide bodies (outdoors and in the store's corner), the
    // apron's pin-locked door and safe, the hall's locked side door, the store's loading platform
    // and the hall's door out into the yard.
    EXPECT_EQ(m_World->GetNumBrushes(), 30) << log.All();
    // The lines below index the first switch, so its presence is asserted and not just expected.
    ASSERT_EQ(m_World->m_NumLightSwitchHelpers, 1);
    EXPECT_EQ(m_World->m_LightSwitchHelpers[0].Lights[0], &m_World->m_Lights[0])
        << "the lamp's switch works the lamp";
    EXPECT_EQ(m_World->m_Lights[0].m_SwitchCount, 1);
    EXPECT_EQ(m_World->m_NumVisibleWaterSectors, 1) << "one slot per water sector";
    EXPECT_EQ(m_World->GetOcean().m_WaveAmplitude, 0.6f * kDemoScale);
    EXPECT_EQ(m_World->GetOcean().m_WaterFogColor, 0x010C3A48u);
}

TEST_F(WorldFileTest, TheDemoRoomsFloorsReachTheirWalls)
{
    ModelLoadBuffer buffer;
    // Every model of the demo world, beside it.
    std::vector<std::unique_ptr<test::MemoryWorldFile>> files;
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        files.push_back(std::make_unique<test::MemoryWorldFile>(f.path.c_str(), f.data, false));
    // The extension is compared on the last four characters. The length check comes first, because
    // size() - 4 would wrap round for a shorter path.
    for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
        if (f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".vmf") == 0)
            files.push_back(std::make_unique<test::MemoryWorldFile>(f.path.c_str(), f.bytes, false));
    GameChunkListener listener;
    ASSERT_TRUE(LoadWorld(worldfile::DemoWorldFile(), &listener));
    ITraceCollision* trace = m_World->GetTraceContext(0);
    ASSERT_NE(trace, nullptr);
    const float s = kDemoScale;
    // The floors reach every corner of both rooms: a thing dropped by a wall lands on the floor.
    const struct
    {
        float x, z;
    } corners[] = {{-4.95f, -9.95f}, {4.95f, -9.95f}, {-4.95f, -0.05f},
                   {4.95f, 0.05f},   {-4.95f, 9.95f}, {4.95f, 9.95f}};
    // Each ray starts at height 3 and goes straight down for 4, so it can reach as far as -1 and
    // passes the floor's top on the way. Start, length and tolerance are all scaled by kDemoScale,
    // which keeps the test valid if the scale changes.
    for (const auto& c : corners)
    {
        TraceResult hit;
        ASSERT_TRUE(trace->TraceRay(Vector3(c.x * s, 3.0f * s, c.z * s), Vector3(0.0f, -1.0f, 0.0f), 4.0f * s,
                                    -1, hit, nullptr, nullptr))
            << c.x << ", " << c.z;
        EXPECT_NEAR(hit.Position.y, worldfile::kDemoFloorTop, 0.01f * s) << c.x << ", " << c.z;
    }
}

TEST_F(WorldFileTest, TheHallDoorsLeafIsMetFromEitherRoomWhileItsPortalIsClosed)
{
    ModelLoadBuffer buffer;
    std::vector<std::unique_ptr<test::MemoryWorldFile>> files;
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        files.push_back(std::make_unique<test::MemoryWorldFile>(f.path.c_str(), f.data, false));
    // The door leaves are solid crates, a model of the world's own files.
    for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
        if (f.path == worldfile::kDemoSolidCrateModelPath)
            files.push_back(std::make_unique<test::MemoryWorldFile>(f.path.c_str(), f.bytes, false));
    GameChunkListener listener;
    ASSERT_TRUE(LoadWorld(worldfile::DemoWorldFile(), &listener));
    // The leaf is a brush with a save id and the portal has an id of its own. Both are asserted,
    // since the rest of the test depends on them.
    TWorldModel* leaf = m_World->FindBrushBySaveID(worldfile::kDemoHallDoorSaveId);
    ASSERT_NE(leaf, nullptr);
    const WorldHandle portal = m_World->FindPortalByID(worldfile::kDemoHallDoorPortalId);
    ASSERT_NE(portal, VESK_INVALID);
    // Closing the portal cuts the connection between the rooms. The leaf must then be found from
    // each side on its own, and not by way of the other room.
    m_World->SetPortalOpen(portal, false);
    // A mover's box in the doorway, as a guard walking into the closed door has it.
    Box3 box = leaf->m_WorldBox;
    // The leaf's box is stretched by one scaled unit on both sides along z, so it reaches out of
    // the doorway on either side.
    box.min.z -= 1.0f * kDemoScale;
    box.max.z += 1.0f * kDemoScale;
    for (int32_t room = 0; room < 2; ++room)
    {
        m_World->CollectForStd(&m_World->m_VisAreas[room], box, 3u, 0xFFFFFFFFu, 0xFFu);
        const TWorldCollisionBuffers& b = m_World->m_CollisionBuffers;
        // Starts again for each room, so a hit from the first cannot cover for a miss in the
        // second. The candidates are tree entries, so the leaf is recognised by the address of its
        // m_QtreeData.
        bool found = false;
        for (int32_t i = 0; i < b.NumCandidates; ++i)
            found = found || b.Candidates[i] == &leaf->m_QtreeData;
        EXPECT_TRUE(found) << "from room " << room;
    }
}

} // namespace
} // namespace Vesk
