// Shadow-casting lamps between frames: the rooms they belong to and reach (relinked only when the
// set of rooms changes, and said so only then), the objects their box reaches through open doors,
// and the cube faces of their casters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "world/WorldChunkWriters.h"

namespace Vesk::test
{
namespace
{

using RenderTest::LogLines;
using namespace worldfile;

constexpr uint32_t kAllFaces = 0xFC00;

class ShadowLightTest : public BrushWorldTest
{
protected:
    static LightDesc Lamp(const Vec3& at, float radius, uint32_t extraFlags = 0)
    {
        LightDesc l;
        l.flags = 0x1 | 0x2 | kAllFaces | extraFlags;
        l.position = at;
        l.radius = radius;
        return l;
    }
    // The hall (z 0..10) and the cellar (z 10..20) joined by an open door at z = 10, the brushes
    // and the lamps.
    bool Load(const std::vector<BrushDesc>& brushes, const std::vector<LightDesc>& lamps)
    {
        WorldComposer file;
        file.AddChunk(ChunkTag("PROP"), QuadTreeProperties());
        file.AddChunk(ChunkTag("VISA"), VisAreasPayload({BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10}),
                                                         BoxRoomDesc("cellar", {0, 0, 10}, {10, 4, 20})}));
        file.AddChunk(ChunkTag("PRTL"), PortalsPayload({DoorPortalDesc(1, 0, 1, 4.0f, 0.0f, 6.0f, 3.0f, 10.0f)}));
        file.AddChunk(ChunkTag("BRSH"), BrushesPayload(brushes));
        file.AddChunk(ChunkTag("LITS"), LightsChunk(lamps, 0));
        return LoadWorld(file.Build());
    }
    VisibleArea* Room(int32_t i) const { return &m_World->m_VisAreas[i]; }
    static bool ListsLight(const VisibleArea& a, const TWorldLight& light)
    {
        for (ListStruct* l = a.m_Lists[VisibleArea::LIST_LIGHTS].BeginIt; l != nullptr; l = l->NextIt)
            if (static_cast<TLightAreaProxy*>(l)->Light == &light)
                return true;
        return false;
    }
    std::vector<uint32_t> Collected(TWorldLight& light, int32_t kind)
    {
        QTreeData* out[TerrainWorld::MAX_LIGHT_OBJECTS];
        const int32_t n = m_World->CollectLightObjects(&light, kind, out, TerrainWorld::MAX_LIGHT_OBJECTS);
        std::vector<uint32_t> ids;
        for (int32_t i = 0; i < n; ++i)
            ids.push_back(static_cast<TWorldModel*>(out[i]->m_Owner)->m_SaveID);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static int32_t Lines(const LogLines& log, const char* text) { return log.Count(text); }
    void Move(TWorldLight& light, const Vec3& to)
    {
        WorldLightParams p;
        p.Flags = WorldLightParams::LIR_POSITION;
        p.Position = Vector3(to[0], to[1], to[2]);
        m_World->UpdateLight(m_World->GetLightHandle(&light), &p);
    }
};

TEST_F(ShadowLightTest, ALampIsLinkedToTheRoomsItReachesAndSaysSoOnlyWhenTheSetChanges)
{
    LogLines log;
    // Near the door: its box reaches into the cellar.
    ASSERT_TRUE(Load({Crate(1, {7, 2, 8})}, {Lamp({5, 2, 8}, 4.0f)}));
    ASSERT_EQ(m_World->GetNumLights(), 1);
    TWorldLight& lamp = m_World->m_Lights[0];
    EXPECT_EQ(lamp.m_AreaProxy.Area, Room(0));
    EXPECT_TRUE(ListsLight(*Room(0), lamp));
    ASSERT_EQ(lamp.m_NumExtraAreas, 1);
    EXPECT_EQ(lamp.m_ExtraAreas[0].Area, Room(1));
    EXPECT_TRUE(ListsLight(*Room(1), lamp));
    EXPECT_EQ(lamp.m_QTreeData.m_VisBits, 0x400u) << "inside a room";
    EXPECT_EQ(Lines(log, "ShadowLight <5.000000,2.000000,8.000000> intersects 1 visareas..."), 1) << log.All();

    // A full set-up that finds the same rooms links nothing again and says nothing.
    m_World->UpdateShadowLight(&lamp, false);
    EXPECT_EQ(Lines(log, "intersects"), 1);
    EXPECT_EQ(lamp.m_NumExtraAreas, 1);

    // Moved through the world interface: relinked by rooms only, quietly; the render's full
    // set-up after it finds the set unchanged and is quiet too.
    Move(lamp, {5, 2, 3});
    EXPECT_EQ(lamp.m_NumExtraAreas, 0);
    EXPECT_FALSE(ListsLight(*Room(1), lamp));
    EXPECT_TRUE(ListsLight(*Room(0), lamp));
    EXPECT_NE(lamp.m_Flags & TWorldLight::F_SETUP_DIRTY, 0u);
    Move(lamp, {5, 2, 8});
    EXPECT_EQ(lamp.m_NumExtraAreas, 1);
    m_World->UpdateShadowLight(&lamp, false);
    EXPECT_EQ(Lines(log, "intersects"), 1) << log.All();

    // Into the cellar: its own room changes and the hall becomes the further room.
    Move(lamp, {5, 2, 12});
    EXPECT_EQ(lamp.m_AreaProxy.Area, Room(1));
    EXPECT_TRUE(ListsLight(*Room(1), lamp));
    EXPECT_FALSE(ListsLight(*Room(0), lamp) && lamp.m_NumExtraAreas == 0);
    ASSERT_EQ(lamp.m_NumExtraAreas, 1);
    EXPECT_EQ(lamp.m_ExtraAreas[0].Area, Room(0));
}

TEST_F(ShadowLightTest, ALampOfItsOwnRoomReachesNoFurtherRoom)
{
    // 0x10: the lamp belongs to its own room; a crate through the door is not its object.
    ASSERT_TRUE(Load({Crate(1, {6, 2, 8}), Crate(2, {5, 2, 11})}, {Lamp({5, 2, 8}, 4.0f, 0x10)}));
    TWorldLight& lamp = m_World->m_Lights[0];
    EXPECT_EQ(lamp.m_NumExtraAreas, 0);
    EXPECT_EQ(Collected(lamp, TerrainWorld::LIGHT_OBJECTS_BRUSHES), std::vector<uint32_t>{1});
    FreshWorld();
    ASSERT_TRUE(Load({Crate(1, {6, 2, 8}), Crate(2, {5, 2, 11})}, {Lamp({5, 2, 8}, 4.0f)}));
    EXPECT_EQ(Collected(m_World->m_Lights[0], TerrainWorld::LIGHT_OBJECTS_BRUSHES), (std::vector<uint32_t>{1, 2}))
        << "through the open door";
}

TEST_F(ShadowLightTest, CastersCarryTheCubeFacesTheirBoxesFallInto)
{
    // +x of the lamp (face 0), -z (face 5), one hidden, one that casts no lamp shadow.
    ASSERT_TRUE(Load({Crate(1, {7, 2, 5}), Crate(2, {5, 2, 3}), Crate(3, {3, 2, 5}), Crate(4, {5, 2, 7})},
                     {Lamp({5, 2, 5}, 4.0f)}));
    for (int32_t i = 0; i < m_World->m_NumBrushes; ++i)
        m_World->m_Brushes[i].m_TMFlags |= 0x20;
    BySaveId(3)->m_TMFlags |= TMF_NODRAW;
    BySaveId(4)->m_TMFlags &= ~0x20u;
    TWorldLight& lamp = m_World->m_Lights[0];
    m_World->UpdateShadowLight(&lamp, false);
    std::vector<std::pair<uint32_t, uint32_t>> casters;
    for (const TWorldLight::ShadowCaster& c : lamp.m_Casters)
        casters.push_back({c.Brush->m_SaveID, c.FaceMask});
    std::sort(casters.begin(), casters.end());
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{1, 0x1}, {2, 0x20}, {4, 0}};
    EXPECT_EQ(casters, want) << "the hidden crate is left out; one without the cast flag is lit only";

    // Only the enabled faces count.
    lamp.m_Flags &= ~uint32_t(TWorldLight::F_FACE0);
    m_World->UpdateShadowLight(&lamp, false);
    for (const TWorldLight::ShadowCaster& c : lamp.m_Casters)
    {
        if (c.Brush->m_SaveID == 1)
        {
            EXPECT_EQ(c.FaceMask, 0u);
        }
    }
}

TEST_F(ShadowLightTest, ARoomWithMoreThan95BrushesEndsTheCollection)
{
    std::vector<BrushDesc> brushes;
    for (uint32_t i = 0; i < 100; ++i)
        brushes.push_back(Crate(i + 1, {1.0f + float(i % 10) * 0.8f, 2.0f, 1.0f + float(i / 10) * 0.8f}));
    for (uint32_t i = 0; i < 3; ++i)
        brushes.push_back(Crate(200 + i, {4.5f + float(i), 2.0f, 11.0f}));
    ASSERT_TRUE(Load(brushes, {Lamp({5, 2, 8}, 9.0f)}));
    TWorldLight& lamp = m_World->m_Lights[0];
    ASSERT_EQ(lamp.m_AreaProxy.Area, Room(0));
    const std::vector<uint32_t> ids = Collected(lamp, TerrainWorld::LIGHT_OBJECTS_BRUSHES);
    EXPECT_EQ(ids.size(), 100u) << "the hall's hundred end it before the cellar";
    EXPECT_TRUE(std::none_of(ids.begin(), ids.end(), [](uint32_t id) { return id >= 200; }));
    EXPECT_EQ(lamp.m_Casters.size(), 100u);
    // Fewer in the hall: the cellar's follow.
    FreshWorld();
    brushes.erase(brushes.begin() + 10, brushes.begin() + 100);
    ASSERT_TRUE(Load(brushes, {Lamp({5, 2, 8}, 9.0f)}));
    EXPECT_EQ(Collected(m_World->m_Lights[0], TerrainWorld::LIGHT_OBJECTS_BRUSHES).size(), 13u);
}

} // namespace
} // namespace Vesk::test
