// Rooms, portals and room parameters read from world files: the rooms' volumes and values by store
// version, their parameter ranges, the portals' boxes and the rooms' portal lists, and the broken
// chunks and records that are warned about and skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <functional>
#include <string>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "WorldFileTestSupport.h"
#include "world/VisAreaWriters.h"

namespace Vesk
{
namespace
{

using RenderTest::LogLines;
using test::WorldFileTest;
using namespace worldfile;

// Hall and Cellar share the wall at z = 10: Hall fills z 0 to 10 and Cellar z 10 to 20, with the
// same x and y ranges. The point (5, 2, 5) is therefore inside Hall alone and (5, 2, 15) inside
// Cellar alone. Moving either box breaks those checks and the doors placed at z = 10.
RoomDesc Hall()
{
    return BoxRoomDesc("hall", {0.0f, 0.0f, 0.0f}, {10.0f, 4.0f, 10.0f});
}
RoomDesc Cellar()
{
    RoomDesc r = BoxRoomDesc("cellar", {0.0f, 0.0f, 10.0f}, {10.0f, 4.0f, 20.0f});
    // These are room indices, so Cellar has to be the second record of a chunk whose first is
    // another room. With fewer than two rooms an entry would point past the rooms and be skipped
    // with a warning.
    r.visibleRooms = {0, 1};
    return r;
}

TEST_F(WorldFileTest, RoomsPortalsAndParametersAreLinked)
{
    RoomDesc hall = Hall();
    // The range starts at the second of the two parameters and takes one, so the hall must end up
    // with "damp" and not "stone". A reader that ignored the first index would be caught here.
    hall.paramFirst = 1;
    hall.paramCount = 1;
    hall.propertyFirst = 0;
    hall.propertyCount = 2;
    hall.visibleRooms = {1};
    hall.ambient = 0xFF336699u;
    hall.fog = true;
    hall.fogStart = 2.0f;
    hall.fogEnd = 9.0f;
    hall.fogParameters = {0.5f, 0.25f, 0.75f, 1.0f};
    RoomDesc cellar = Cellar();
    cellar.paramFirst = 1;
    cellar.paramCount = 2; // past the two parameters: the room keeps none

    // The door lies in the shared wall and names rooms 0 and 1. The next portal uses 0xFFFFFFFF as
    // its second room, which stands for the outside, and the third names rooms 7 and 9 in a world
    // of two.
    PortalDesc door = DoorPortalDesc(11, 0, 1, 4.0f, 0.0f, 6.0f, 3.0f, 10.0f);
    door.distanceLimit = 3.0f;
    PortalDesc outside = DoorPortalDesc(12, 1, 0xFFFFFFFFu, 4.0f, 0.0f, 6.0f, 3.0f, 20.0f);
    PortalDesc nowhere = DoorPortalDesc(13, 7, 9, 0.0f, 0.0f, 1.0f, 1.0f, 30.0f);
    nowhere.vertices.push_back({0.5f, 2.0f, 30.0f}); // five corners: kept on the heap

    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
    // The parameters come ahead of the rooms because a room resolves its range while it is being
    // read; RoomsBeforeTheirParametersGetNone covers the opposite order.
    file.AddChunk(ChunkTag("VACP"), RoomParamsPayload({{1, "stone"}, {2, "damp"}}, {{3, 40}, {40, 7}}));
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload({hall, cellar}));
    file.AddChunk(ChunkTag("PRTL"), PortalsPayload({door, outside, nowhere}));
    ASSERT_TRUE(LoadWorld(file.Build()));

    ASSERT_EQ(m_World->m_NumVisAreas, 2);
    VisibleArea& h = m_World->m_VisAreas[0];
    VisibleArea& c = m_World->m_VisAreas[1];
    EXPECT_TRUE(h.IsPointInside({5.0f, 2.0f, 5.0f}));
    EXPECT_FALSE(h.IsPointInside({5.0f, 2.0f, 15.0f}));
    EXPECT_TRUE(c.IsPointInside({5.0f, 2.0f, 15.0f}));
    // The ambient colour is stored as 0xFF336699, with red in bits 16 to 23 and blue in the low
    // byte, so x is 0x33 / 255 and z is 0x99 / 255.
    EXPECT_FLOAT_EQ(h.m_AmbientRGBA.x, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(h.m_AmbientRGBA.z, 0x99 / 255.0f);
    EXPECT_NE(h.m_Flags & 0x10u, 0u) << "a fog block";
    EXPECT_EQ(h.m_FogParams.x, 0.5f);
    EXPECT_EQ(h.m_FogParams.y, 0.25f);
    EXPECT_EQ(h.m_FogParams.z, 0.75f);
    EXPECT_EQ(h.m_FogParams.w, 1.0f);
    // The row is indexed by room number and holds 1 for each room on the list. The hall lists only
    // room 1, so even its own entry stays 0: a room does not count as visible from itself unless
    // its record says so.
    EXPECT_EQ(h.m_VisibleRow[0], 0);
    EXPECT_EQ(h.m_VisibleRow[1], 1);
    EXPECT_EQ(c.m_VisibleRow[0], 1);
    ASSERT_EQ(h.m_NumCustomParams, 1);
    EXPECT_STREQ(h.m_CustomParams[0].Value.c_str(), "damp");
    ASSERT_EQ(h.m_NumProperties, 2);
    EXPECT_EQ(h.m_Properties[1].Kind, 40u);
    EXPECT_EQ(c.m_NumCustomParams, 0);
    EXPECT_EQ(c.m_CustomParams, nullptr);

    ASSERT_EQ(m_World->m_NumPortals, 3);
    const VisPortal& d = m_World->m_Portals[0];
    EXPECT_EQ(d.m_Areas[0], &h);
    EXPECT_EQ(d.m_Areas[1], &c);
    EXPECT_TRUE(d.m_Flags & VisPortal::F_DISTANCE_LIMIT);
    // The limit is kept squared: 3 becomes 9.
    EXPECT_FLOAT_EQ(d.m_DistanceLimitSq, 9.0f);
    EXPECT_FLOAT_EQ(d.m_Center.x, 5.0f);
    // The box reaches 4 units to either side of the portal's plane: z = 10 gives 6 to 14.
    EXPECT_FLOAT_EQ(d.m_ExtrudedBox.min.z, 6.0f);
    EXPECT_FLOAT_EQ(d.m_ExtrudedBox.max.z, 14.0f);
    EXPECT_EQ(m_World->m_Portals[2].m_NumVertices, 5);
    EXPECT_EQ(m_World->m_Portals[2].m_Areas[0], nullptr);
    EXPECT_EQ(m_World->m_Portals[2].m_Areas[1], nullptr);

    // The door is an inside portal of both rooms; the cellar's way out is on its outside list only;
    // the portal between two rooms that do not exist is listed nowhere.
    ASSERT_EQ(h.m_NumPortals, 1);
    EXPECT_EQ(h.m_PortalList[0], 0);
    EXPECT_EQ(h.m_NumOutsidePortals, 0);
    ASSERT_EQ(c.m_NumPortals, 1);
    EXPECT_EQ(c.m_PortalList[0], 0);
    ASSERT_EQ(c.m_NumOutsidePortals, 1);
    EXPECT_EQ(c.m_OutsidePortalList[0], 1);
}

TEST_F(WorldFileTest, PortalListsOfNineOrMoreGoToTheHeap)
{
    // The counts sit on both sides of the limit. It applies to the inside and outside lists
    // together: 9 portals split into 4 inside and 5 outside, neither of them long, and still need
    // the heap.
    for (uint32_t n : {8u, 9u, 12u})
    {
        SCOPED_TRACE(n);
        std::vector<PortalDesc> portals;
        for (uint32_t i = 0; i < n; ++i) // alternately to the cellar and outside
            portals.push_back(DoorPortalDesc(i, 0, (i % 2) ? 1u : 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f, 10.0f));
        WorldComposer file;
        file.AddChunk(ChunkTag("VISA"), VisAreasPayload({Hall(), Cellar()}));
        file.AddChunk(ChunkTag("PRTL"), PortalsPayload(portals));
        FreshWorld();
        ASSERT_TRUE(LoadWorld(file.Build()));
        const VisibleArea& h = m_World->m_VisAreas[0];
        EXPECT_EQ(h.m_PortalHeap != nullptr, n >= 9);
        // The total has to be asserted before the loops, since they run over the lists' own counts
        // and would pass without checking a thing if both were 0.
        ASSERT_EQ(uint32_t(h.m_NumPortals + h.m_NumOutsidePortals), n);
        for (int32_t i = 0; i < h.m_NumPortals; ++i)
            EXPECT_EQ(h.m_PortalList[i], 2 * i + 1);
        // Even portal numbers lead outside and odd ones to the cellar, so with n = 8 the outside
        // list is 0, 2, 4, 6 and the inside list 1, 3, 5, 7, each in file order.
        for (int32_t i = 0; i < h.m_NumOutsidePortals; ++i)
            EXPECT_EQ(h.m_OutsidePortalList[i], 2 * i);
    }
}

TEST_F(WorldFileTest, RoomsBeforeTheirParametersGetNone)
{
    RoomDesc hall = Hall();
    hall.paramCount = 1;
    WorldComposer file;
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload({hall}));
    file.AddChunk(ChunkTag("VACP"), RoomParamsPayload({{1, "stone"}}, {}));
    ASSERT_TRUE(LoadWorld(file.Build()));
    ASSERT_EQ(m_World->m_NumVisAreas, 1);
    EXPECT_EQ(m_World->m_VisAreas[0].m_NumCustomParams, 0);
}

// A room's own depth of field comes from its parameter "RDOF": a type of 0 to 3 and four values;
// anything else is warned about and the room keeps none (the world's applies).
TEST_F(WorldFileTest, ARoomTakesItsDepthOfFieldFromItsParameter)
{
    struct Case
    {
        const char* value;
        int32_t type;
        TWorldFloat4 values;
        bool warned;
    };
    // What a room without its own depth of field holds, along with type -1. A rejected text must
    // leave all four values like this, even when some of its numbers were readable.
    const TWorldFloat4 none{1000.0f, 10.0f, 3000.0f, 1.0f};
    const Case cases[] = {
        {"2 1 6 14 0.8", 2, {1.0f, 6.0f, 14.0f, 0.8f}, false},
        {"0 1 2 3 4", 0, {1.0f, 2.0f, 3.0f, 4.0f}, false},
        {"4 1 6 14 0.8", -1, none, true},
        {"-1 1 6 14 0.8", -1, none, true},
        {"2 1 6 14", -1, none, true},
        {"2 1 6 14 0.8 9", -1, none, true},
        {"near 1 6 14 0.8", -1, none, true},
        {"2 1 nan 14 0.8", -1, none, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        kavrel::ai::test::WriteFuzzSeed("room_dof", {},
                                        std::vector<uint8_t>(c.value, c.value + std::strlen(c.value)));
        RoomDesc hall = Hall();
        hall.paramFirst = 0;
        // The range covers "stone" as well, and it comes first, so the depth of field has to be
        // found by its key and not by its position.
        hall.paramCount = 2;
        RoomDesc cellar = Cellar(); // no parameters
        WorldComposer file;
        file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
        file.AddChunk(ChunkTag("VACP"),
                      RoomParamsPayload({{1, "stone"}, {VisibleArea::ROOM_DOF_KEY, c.value}}, {}));
        file.AddChunk(ChunkTag("VISA"), VisAreasPayload({hall, cellar}));
        FreshWorld();
        LogLines log;
        ASSERT_TRUE(LoadWorld(file.Build()));
        ASSERT_EQ(m_World->m_NumVisAreas, 2);
        const VisibleArea& h = m_World->m_VisAreas[0];
        EXPECT_EQ(h.m_DofType, c.type);
        EXPECT_EQ(h.m_DofValues.x, c.values.x);
        EXPECT_EQ(h.m_DofValues.y, c.values.y);
        EXPECT_EQ(h.m_DofValues.z, c.values.z);
        EXPECT_EQ(h.m_DofValues.w, c.values.w);
        EXPECT_EQ(m_World->m_VisAreas[1].m_DofType, -1);
        // The cellar has no such parameter in any case, and the well-formed cases still expect no
        // warning: a missing value is silent, only a malformed one is reported.
        EXPECT_EQ(log.Has("WARNING: Bad depth of field <"), c.warned) << log.All();
    }
}

TEST_F(WorldFileTest, RoomFieldsFollowTheStoreVersion)
{
    struct Case
    {
        uint32_t version;
        bool zoneSplit, valueE, fog, valuesG;
    };
    // 277 and 289 are the ends of the accepted range; BrokenRoomChunksAreWarnedAboutAndSkipped
    // shows 276 and 290 being refused. The versions between them show the optional fields arriving
    // in steps: valueE by 280, the zone split height and fog by 282, valuesG by 289.
    for (const Case& k : {Case{277, false, false, false, false}, Case{278, false, false, false, false},
                          Case{280, false, true, false, false}, Case{282, true, true, true, false},
                          Case{289, true, true, true, true}})
    {
        SCOPED_TRACE(k.version);
        // Every field is set whatever the version, so a field that the version does not carry must
        // show its default after loading and not the value given here.
        RoomDesc r = Hall();
        r.zoneSplitHeight = 2.5f;
        r.valueE = 77;
        r.fog = true;
        r.fogStart = 1.0f;
        r.fogEnd = 9.0f;
        r.fogParameters = {0.0f, 1.0f, 0.5f, 0.0f};
        r.valuesG = {4.0f, 3.0f, 2.0f, 1.0f};
        r.areaId = 0x1234;
        r.valuesF = {5, 6, 7, 8};
        RoomDesc second = Cellar(); // read right after: the first record's length must be right
        second.areaId = 0x5678;
        WorldComposer file;
        file.AddChunk(ChunkTag("VISA"), VisAreasPayload({r, second}, k.version));
        FreshWorld();
        ASSERT_TRUE(LoadWorld(file.Build()));
        ASSERT_EQ(m_World->m_NumVisAreas, 2);
        const VisibleArea& a = m_World->m_VisAreas[0];
        EXPECT_EQ(a.m_AreaID, 0x1234u);
        EXPECT_EQ(a.m_ValuesF[0], 5u);
        EXPECT_EQ(a.m_ValuesF[1], 6u);
        EXPECT_EQ(a.m_ValuesF[2], 7u);
        EXPECT_EQ(m_World->m_VisAreas[1].m_AreaID, 0x5678u);
        // Defaults for fields absent from the store are 0 for the height, 0xFFFFFFFF for valueE,
        // no fog flag, and 0 for the fog colour and valuesG.
        EXPECT_EQ(a.m_ZoneSplitHeight, k.zoneSplit ? 2.5f : 0.0f);
        EXPECT_EQ(a.m_ValueE, k.valueE ? 77u : 0xFFFFFFFFu);
        EXPECT_EQ((a.m_Flags & VisibleArea::AREA_FOG) != 0, k.fog);
        // The colour is packed from y, z and w of the fog parameters, from bit 16 downwards. 1
        // gives 0xFF, 0.5 gives 127.5, cut to 0x7F, and 0 gives 0x00.
        EXPECT_EQ(a.m_FogColor, k.fog ? 0x00FF7F00u : 0u);
        EXPECT_EQ(a.m_ValuesG.x, k.valuesG ? 4.0f : 0.0f);
        EXPECT_TRUE(m_World->m_VisAreas[1].IsPointInside({5.0f, 2.0f, 15.0f}));
    }
}

TEST_F(WorldFileTest, FogColoursOutOfRangeAreHeldAtTheIntegerRange)
{
    // Fog colour components far outside 0..1, and one that is no number, still give a colour.
    RoomDesc r = Hall();
    r.fog = true;
    // Converting such floats straight to an integer is undefined in C++, so they are clamped
    // first. 1e31 becomes 0x7FFFFFFF with low byte 0xFF, -1e31 becomes 0x80000000 with low byte
    // 0x00, and the NaN becomes 0.
    r.fogParameters = {0.0f, 1e31f, -1e31f, std::nanf("")};
    WorldComposer file;
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload({r}, 289));
    ASSERT_TRUE(LoadWorld(file.Build()));
    ASSERT_EQ(m_World->m_NumVisAreas, 1);
    EXPECT_EQ(m_World->m_VisAreas[0].m_FogColor, 0x00FF0000u); // the int32 ends' low bytes, and 0
}

TEST_F(WorldFileTest, BrokenRoomChunksAreWarnedAboutAndSkipped)
{
    struct Case
    {
        const char* what;
        std::function<Bytes()> chunk;
        int32_t rooms;     // rooms in the world afterwards
        int32_t withNodes; // of those, rooms with a plane tree
        const char* warning;
    };
    // The expected counts show how far the damage spreads. A bad version or too many rooms drops
    // the whole chunk, an unknown geometry version leaves both rooms without a tree, and a bad
    // node costs only its own room the tree.
    const Case cases[] = {
        {"version 276", [] { return VisAreasPayload({Hall()}, 276); }, 0, 0,
         "WARNING: Unsupported visarea store version 0x114"},
        {"version 290", [] { return VisAreasPayload({Hall()}, 290); }, 0, 0,
         "WARNING: Unsupported visarea store version 0x122"},
        {"256 rooms", [] { return VisAreasPayload(std::vector<RoomDesc>(256, Hall())); }, 0, 0,
         "WARNING: 256 visareas, at most 255"},
        {"geometry version 257",
         [] {
             RoomDesc r = Hall();
             r.geometryVersion = 257;
             return VisAreasPayload({r, Cellar()});
         },
         2, 0, "WARNING: Failed to load VisArea(hall)"},
        {"a cycle in the first room's tree",
         [] {
             RoomDesc r = Hall();
             // Following this link would lead a walk from the root round in a circle without end,
             // so the whole tree is dropped while the cellar after it still loads.
             r.nodes[5].back = 0;
             return VisAreasPayload({r, Cellar()});
         },
         2, 1, "WARNING: VisArea(hall): node 5 leads back to node 0"},
        {"a plane index past the planes",
         [] {
             RoomDesc r = Hall();
             // The box has six planes, numbered 0 to 5, so 6 is the first index out of range.
             r.nodes[2].plane = 6;
             return VisAreasPayload({r, Cellar()});
         },
         2, 1, "WARNING: VisArea(hall): node 2 names plane 6 of 6"},
        {"a visible room past the rooms",
         [] {
             RoomDesc r = Hall();
             // Only the bad entry is dropped here; the hall keeps its tree, hence two rooms with
             // nodes.
             r.visibleRooms = {5};
             return VisAreasPayload({r, Cellar()});
         },
         2, 2, "WARNING: VisArea(hall): visible room 5 of 2 rooms skipped"},
        {"a node count past the chunk",
         [] {
             Bytes b = VisAreasPayload({Hall()});
             b.resize(b.size() - 150); // into the nodes
             return b;
         },
         1, 0, "runs past the chunk"},
        {"a record cut short",
         [] {
             Bytes b = VisAreasPayload({Hall(), Cellar()});
             // The cut falls behind the cellar's nodes, so the cellar keeps the tree already read,
             // unlike the previous case, where the cut falls within the nodes and none are kept.
             b.resize(b.size() - 10);
             return b;
         },
         2, 2, "WARNING: VisArea(cellar) runs past the chunk"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WorldComposer file;
        file.AddChunk(ChunkTag("VISA"), c.chunk());
        FreshWorld();
        LogLines log;
        // The load itself must still succeed: a broken room chunk costs rooms or their trees, not
        // the world.
        ASSERT_TRUE(LoadWorld(file.Build()));
        ASSERT_EQ(m_World->m_NumVisAreas, c.rooms);
        int32_t withNodes = 0;
        for (int32_t i = 0; i < c.rooms; ++i)
            withNodes += m_World->m_VisAreas[i].m_NumNodes > 0 ? 1 : 0;
        EXPECT_EQ(withNodes, c.withNodes);
        EXPECT_TRUE(log.Has(c.warning)) << c.warning << "\n" << log.All();
    }
}

TEST_F(WorldFileTest, BrokenPortalChunksAreWarnedAboutAndSkipped)
{
    PortalDesc switching = DoorPortalDesc(1, 0, 1, 0.0f, 0.0f, 1.0f, 1.0f, 10.0f);
    switching.flags = 0x1; // an occluder id without the switch flag is not written: set it below
    struct Case
    {
        const char* what;
        std::function<Bytes()> chunk;
        int32_t portals;
        const char* warning;
    };
    const Case cases[] = {
        {"version 256", [&] { return PortalsPayload({switching}, 256); }, 0, "WARNING: Unsupported portal store version 0x100"},
        {"version 260", [&] { return PortalsPayload({switching}, 260); }, 0, "WARNING: Unsupported portal store version 0x104"},
        {"a count past the chunk",
         [&] {
             Bytes b = PortalsPayload({switching});
             // The first byte is the low byte of the portal count, so the chunk now claims 64
             // portals while holding one. The count is checked against the chunk's size and no
             // portal is kept.
             b[0] = 0x40;
             return b;
         },
         0, "WARNING: PRTL chunk of <test.vwd> holds fewer bytes than its 64 portals need"},
        {"a vertex count past the chunk",
         [&] {
             Bytes b = PortalsPayload({switching});
             // name length (2) + "portal\0" (7) + id, areas, flags: the vertex count at 8 + 9 + 16.
             b[8 + 9 + 16] = 0xFF;
             return b;
         },
         0, "WARNING: Portal 0 runs past the chunk"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WorldComposer file;
        file.AddChunk(ChunkTag("VISA"), VisAreasPayload({Hall(), Cellar()}));
        file.AddChunk(ChunkTag("PRTL"), c.chunk());
        FreshWorld();
        LogLines log;
        ASSERT_TRUE(LoadWorld(file.Build()));
        EXPECT_EQ(m_World->m_NumPortals, c.portals);
        // The portal joins rooms 0 and 1, so had it been accepted the hall would list it; an empty
        // list shows that nothing of the refused portal reached the rooms.
        EXPECT_EQ(m_World->m_VisAreas[0].m_NumPortals, 0);
        EXPECT_TRUE(log.Has(c.warning)) << c.warning << "\n" << log.All();
    }
}

} // namespace
} // namespace Vesk
