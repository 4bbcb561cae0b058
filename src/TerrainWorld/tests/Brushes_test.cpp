// Brushes read from world files: their placement in rooms (by proxy, forced room, position and
// door portal) or in the quad tree with sun shadows, room brush links, failed models, store
// versions, sub-chunks and broken records; water sectors and their frame patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/LoadBuffer.h"
#include "Core/VScriptSave.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldAnimationController.h"
#include "TerrainWorld/TWorldBrushesWater.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/VisibleArea.h"
#include "PhysicsTestSupport.h"
#include "WorldFileTestSupport.h"
#include "BrushWorldFixture.h"
#include "world/WorldModelWriters.h"
#include "mesh/ModelWriters.h"
#include "world/BrushWriters.h"
#include "world/VisAreaWriters.h"

namespace Vesk
{
namespace
{

using RenderTest::LogLines;
using namespace worldfile;
using test::BrushWorldTest;

TEST_F(BrushWorldTest, BrushesArePlacedInRoomsOrOutdoors)
{
    std::vector<BrushDesc> b;
    b.push_back(Crate(1, {5, 2, 5}));    // in the hall by its position
    b.push_back(Crate(2, {50, 2, 50}));  // outdoors, casting a sun shadow
    b.back().flags = 0x8;
    b.push_back(Crate(3, {50, 2, 60})); // outdoors by position, but its proxies name both rooms
    b.back().subChunks = {BrushVisAreaSub(1), BrushVisAreaSub(0xFFFFFFFFu), BrushVisAreaSub(0)};
    b.back().forcedVisArea = 0; // proxies win over a forced room
    b.push_back(Crate(4, {50, 2, 70})); // a forced room that does not exist
    b.back().forcedVisArea = 5;
    b.push_back(Crate(5, {50, 2, 80})); // forced into the cellar
    b.back().forcedVisArea = 1;
    b.push_back(Crate(6, {5, 1.5f, 9.8f})); // a door in the hall touching the portal
    b.back().flags = 0x4000;
    b.push_back(Crate(7, {60, 2, 60})); // hidden: no sun shadow
    b.back().flags = 0x8 | 0x80000;
    b.push_back(Crate(8, {5, 2, 5})); // never placed by position
    b.back().flags = 0x2;
    b.push_back(Crate(9, {5, 2, 5})); // its only proxy names a room past the last: placed outdoors
    b.back().subChunks = {BrushVisAreaSub(2)};
    LogLines log;
    ASSERT_TRUE(LoadRooms(BrushesPayload(b)));
    ASSERT_EQ(m_World->m_NumBrushes, 9);
    const VisibleArea& hall = m_World->m_VisAreas[0];
    const VisibleArea& cellar = m_World->m_VisAreas[1];

    TWorldModel* inHall = BySaveId(1);
    EXPECT_TRUE(Lists(hall, inHall));
    EXPECT_EQ(inHall->m_VisArea, &hall);
    EXPECT_TRUE(inHall->m_TMFlags & 0x10);
    EXPECT_EQ(inHall->m_QtreeData.m_Tree, nullptr);

    TWorldModel* outdoor = BySaveId(2);
    EXPECT_EQ(outdoor->m_VisArea, nullptr);
    EXPECT_NE(outdoor->m_QtreeData.m_Tree, nullptr);
    EXPECT_NE(outdoor->m_ShadowData.m_Tree, nullptr);
    EXPECT_EQ(outdoor->m_ShadowData.m_DataChannel, 2) << "the tree's channel of shadow volumes";
    EXPECT_EQ(outdoor->m_QtreeData.m_Linked, &outdoor->m_ShadowData);
    // The sun points down (0, -1, 0): the shadow box reaches shadow depth below the box.
    EXPECT_FLOAT_EQ(outdoor->m_ShadowBox.min.y, outdoor->m_WorldBox.min.y);

    TWorldModel* proxied = BySaveId(3);
    EXPECT_TRUE(Lists(hall, proxied));
    EXPECT_TRUE(Lists(cellar, proxied));
    EXPECT_EQ(proxied->m_VisAreaProxyCount, 2);
    EXPECT_EQ(proxied->m_QtreeData.m_Tree, nullptr);

    EXPECT_TRUE(log.Has("WARNING: Invalid ForceVisAreaID(5) for brush (crate.vmf)"));
    EXPECT_NE(BySaveId(4)->m_QtreeData.m_Tree, nullptr);
    EXPECT_TRUE(Lists(cellar, BySaveId(5)));
    EXPECT_TRUE(Lists(hall, BySaveId(6)));
    EXPECT_TRUE(Lists(cellar, BySaveId(6))) << "a door belongs to the room behind the portal it touches";
    EXPECT_EQ(BySaveId(7)->m_ShadowData.m_Tree, nullptr);
    EXPECT_NE(BySaveId(7)->m_QtreeData.m_Tree, nullptr);
    EXPECT_EQ(BySaveId(8)->m_VisArea, nullptr);
    EXPECT_TRUE(log.Has("WARNING: Brush <crate.vmf> names visarea 2 of 2; skipped"));
    EXPECT_EQ(BySaveId(9)->m_VisArea, nullptr);
    EXPECT_NE(BySaveId(9)->m_QtreeData.m_Tree, nullptr);
    EXPECT_EQ(CountBrushes(hall), 3);
    EXPECT_EQ(CountBrushes(cellar), 3);
}

TEST_F(BrushWorldTest, GlassNeedsTheModelsTextureToBreak)
{
    ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5})})));
    TWorldModel* crate = BySaveId(1);
    ASSERT_NE(crate, nullptr);
    // The crate's material names no texture: a warning and no effect, never a broken pane.
    LogLines log;
    WorldGlassParams glass;
    glass.Levels = 2;
    EXPECT_EQ(m_World->CreateEffect("GLAS", nullptr, crate, 0, &glass), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Glass: model <crate.vmf> mesh 0 has no 2D texture"));
    EXPECT_FALSE(log.Has("Assertion failed"));
}

TEST_F(BrushWorldTest, AFailedModelLeavesItsSlotAndRoomLinksGoToTheFirstBrush)
{
    RoomDesc hall = BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10});
    hall.linkIds = {77};
    std::vector<BrushDesc> b;
    b.push_back(Crate(1, {5, 2, 5}));
    b.back().name = "missing.vmf";
    b.back().subChunks = {BrushVisAreaSub(1)};
    b.push_back(Crate(2, {5, 2, 5}));
    b.back().linkId = 77;
    b.push_back(Crate(3, {5, 2, 6}));
    b.back().linkId = 77;
    LogLines log;
    ASSERT_TRUE(LoadRooms(BrushesPayload(b), hall));
    EXPECT_TRUE(log.Has("WARNING: Failed to initialize brush model <missing.vmf>"));
    ASSERT_EQ(m_World->m_NumBrushes, 2);
    EXPECT_EQ(m_World->m_Brushes[0].m_SaveID, 2u);
    EXPECT_EQ(m_World->m_Brushes[0].m_VisAreaProxyCount, 0) << "the failed record's proxy is dropped";
    EXPECT_EQ(m_World->m_Brushes[1].m_SaveID, 3u);
    const VisibleArea& h = m_World->m_VisAreas[0];
    ASSERT_EQ(h.m_NumBrushLinks, 1);
    EXPECT_EQ(h.m_BrushLinks[0], &m_World->m_Brushes[0]);
}

TEST_F(BrushWorldTest, StoreVersionsAndRecordFields)
{
    for (uint32_t version : {278u, 279u, 280u, 281u})
    {
        SCOPED_TRACE(version);
        std::vector<BrushDesc> b = {Crate(9, {50, 2, 50}), Crate(10, {51, 2, 50})};
        b[0].objectId = 0xAB;
        b[0].colour = 0x80FF0000u;
        b[0].occluderId = 255;
        b[0].flags = 0x80 | 0x8000;
        b[0].envSampleId = 12;
        b[0].userValue = 0x5150;
        b[0].scale = {2.0f, 1.0f, 1.0f};
        b[0].subChunks = {BrushEnvSampleSub(3)};
        b[1].occluderId = 42;
        FreshWorld();
        LogLines log;
        ASSERT_TRUE(LoadRooms(BrushesPayload(b, version)));
        if (version == 280)
        {
            EXPECT_TRUE(log.Has("WARNING: Unsupported brush store version 0x118"));
            EXPECT_EQ(m_World->m_NumBrushes, 0);
            continue;
        }
        ASSERT_EQ(m_World->m_NumBrushes, 2);
        const TWorldModel& m = m_World->m_Brushes[0];
        EXPECT_EQ(m.m_ObjectID, 0xABu);
        EXPECT_EQ(m.m_Color, 0x80FF0000u);
        EXPECT_EQ(m.m_OccluderID, 0xFFFFFFF5u);
        EXPECT_EQ(m.m_EnvSampleID, 12u) << "the record's sample id overrides the sub-chunk's";
        EXPECT_EQ(m.m_UserValue, 0x5150u);
        EXPECT_TRUE(m.m_TMState & TMS_SCALED);
        EXPECT_TRUE(m.m_TMState & 0x2000u);
        EXPECT_FLOAT_EQ(m.m_WorldBox.max.x - m.m_WorldBox.min.x, 2.0f);
        EXPECT_EQ(m_World->m_Brushes[1].m_OccluderID, 42u);
        EXPECT_FALSE(m_World->m_Brushes[1].m_TMState & TMS_SCALED);
    }
}

TEST_F(BrushWorldTest, SubChunksThatCannotBeUsedAreSkipped)
{
    std::vector<BrushDesc> b = {Crate(1, {50, 2, 50}), Crate(2, {52, 2, 50}), Crate(3, {54, 2, 50}),
                                Crate(4, {56, 2, 50})};
    // Breakable crates: one whose explosion sub-chunk gives it none, one whose model is not in
    // the (missing) explosion definitions.
    b[2].flags = 0x800000;
    b[2].subChunks = {BrushExplosionSub(1, 0, 0)};
    b[3].flags = 0x800000;
    BrushSubChunk longEnvs = BrushEnvSampleSub(4);
    longEnvs.payload.resize(12); // more than the reader takes: the next sub-chunk is still found
    WaterDesc water;
    water.framePattern = "water%02d.dds";
    WaterDesc badWater;
    badWater.framePattern = "water%d%s.dds";
    b[0].subChunks = {longEnvs,
                      BrushLightSwitchSub(5.0f, {1, 2, 3}, {0, 0, 0}),
                      BrushLightSwitchSub(6.0f, {4, 0, 0}, {0, 0, 0}), // one record only
                      {ChunkTag("GAME"), {1, 2, 3, 4}},                // no listener takes it
                      BrushWaterSub(water)};
    b[1].subChunks = {BrushWaterSub(badWater), {ChunkTag("CLTH"), {1, 2, 3}}};
    LogLines log;
    ASSERT_TRUE(LoadRooms(BrushesPayload(b, 281, 1)));
    ASSERT_EQ(m_World->m_NumBrushes, 4);
    EXPECT_EQ(m_World->m_Brushes[2].m_TMFlags & 0x800000u, 0u);
    EXPECT_EQ(m_World->m_Brushes[3].m_TMFlags & 0x800000u, 0u);
    EXPECT_EQ(log.Count("WARNING: Failed to load explosion models <expldefines.veskvs>"), 1);
    EXPECT_EQ(log.Count("WARNING: Failed to load explosion for model <crate.vmf,56.000000"), 1);
    EXPECT_EQ(log.Count("WARNING: Failed to load explosion for model"), 1) << "not for the crate with 'EXP1'";
    const TWorldModel& m = m_World->m_Brushes[0];
    EXPECT_EQ(m.m_EnvSampleID, 4u);
    ASSERT_NE(m.m_LightSwitch, nullptr);
    EXPECT_FLOAT_EQ(m.m_LightSwitch->Radius, 5.0f);
    EXPECT_TRUE(log.Has("WARNING: Failed to load custom params <LTSW>"));
    EXPECT_TRUE(log.Has("WARNING: Failed to load custom params <GAME>"));
    ASSERT_NE(m.m_WaterSector, nullptr);
    ASSERT_NE(m.m_WaterSector->m_Material, nullptr);
    EXPECT_STREQ(m.m_WaterSector->m_Material->m_Pattern.c_str(), "water%02d.dds");
    EXPECT_FLOAT_EQ(m.m_WaterSector->m_Extent, 1.0f);
    const TWorldModel& m2 = m_World->m_Brushes[1];
    ASSERT_NE(m2.m_WaterSector, nullptr) << "a sector that cannot load stays linked and empty";
    EXPECT_EQ(m2.m_WaterSector->m_Material, nullptr);
    EXPECT_TRUE(log.Has("WARNING: Water frame pattern <water%d%s.dds> needs exactly one integer placeholder"));
    EXPECT_TRUE(log.Has("WARNING: Failed to load custom params <CLTH>"));
    EXPECT_FALSE(m2.m_TMState & TMS_CLOTH);
}

// A brush's own animation plays looped while drawn, or waits prepared when its first flag is
// clear; one without a span or a speed, or cut short, has none.
TEST_F(BrushWorldTest, BrushAnimationsPlayOrWaitPrepared)
{
    std::vector<BrushDesc> b;
    for (uint32_t i = 0; i < 5; ++i)
        b.push_back(Crate(i + 1, {50.0f + 2.0f * float(i), 2, 50}));
    b[0].subChunks = {BrushAnimationSub(1.0f, 4.0f, 0.5f, 1)};
    b[1].subChunks = {BrushAnimationSub(1.0f, 4.0f, 0.5f, 0)};
    b[2].subChunks = {BrushAnimationSub(4.0f, 1.0f, 0.5f, 1)};
    b[3].subChunks = {BrushAnimationSub(1.0f, 4.0f, 0.0f, 1)};
    BrushSubChunk cut = BrushAnimationSub(1.0f, 4.0f, 0.5f, 1);
    cut.payload.resize(8);
    b[4].subChunks = {cut};
    LogLines log;
    ASSERT_TRUE(LoadRooms(BrushesPayload(b)));
    ASSERT_EQ(m_World->m_NumBrushes, 5);

    auto* playing = static_cast<TWorldAnimationController*>(m_World->m_Brushes[0].m_AnimationController);
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->m_Active, 1);
    EXPECT_EQ(playing->m_Start, 1.0f);
    EXPECT_EQ(playing->m_End, 4.0f);
    EXPECT_EQ(playing->m_Speed, 0.5f);
    EXPECT_EQ(playing->m_Flags,
              TWorldAnimationController::ANIM_LOOP | TWorldAnimationController::ANIM_WHEN_DRAWN);
    auto* waiting = static_cast<TWorldAnimationController*>(m_World->m_Brushes[1].m_AnimationController);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->m_Active, 0);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(m_World->m_Brushes[i].m_TMState & 0x40000u, 0u);
    for (int32_t i = 2; i < 5; ++i)
        EXPECT_EQ(m_World->m_Brushes[i].m_AnimationController, nullptr) << i;
    EXPECT_EQ(log.Count("WARNING: Failed to load custom params <PLAM>"), 1);
}

TEST_F(BrushWorldTest, BrokenRecordsKeepTheBrushesBeforeThem)
{
    struct Case
    {
        const char* what;
        std::function<Bytes()> chunk;
        int32_t brushes;
        const char* warning;
    };
    const Case cases[] = {
        {"cut inside the second record",
         [] {
             Bytes bytes = BrushesPayload({Crate(1, {50, 2, 50}), Crate(2, {52, 2, 50})});
             bytes.resize(bytes.size() - 20);
             return bytes;
         },
         1, "WARNING: Brush 1 <crate.vmf> runs past the chunk"},
        {"a sub-chunk longer than the record",
         [] {
             BrushDesc b = Crate(1, {50, 2, 50});
             b.subChunks = {BrushEnvSampleSub(1)};
             Bytes bytes = BrushesPayload({b});
             // The sub-chunk's size field follows its tag, after the sub-chunk count.
             const size_t at = bytes.size() - 4 - 4 - 4;
             bytes[at] = 0xFF;
             bytes[at + 1] = 0xFF;
             return bytes;
         },
         0, "WARNING: Brush 0 <crate.vmf> runs past the chunk"},
        {"a count past the chunk",
         [] {
             Bytes bytes = BrushesPayload({Crate(1, {50, 2, 50})});
             bytes[1] = 0x10;
             return bytes;
         },
         0, "WARNING: BRSH chunk of <test.vwd> holds fewer bytes than its 4097 brushes need"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FreshWorld();
        LogLines log;
        ASSERT_TRUE(LoadRooms(c.chunk()));
        EXPECT_EQ(m_World->m_NumBrushes, c.brushes);
        EXPECT_TRUE(log.Has(c.warning)) << log.All();
    }
}

TEST_F(BrushWorldTest, ReplacingAModelKeepsItsSkinAsFarAsTheNewOneHasSkins)
{
    auto addModel = [](const char* name, int skins, float half) {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        for (int i = 0; i < skins; ++i)
            root.NewBlock("skin", ("s" + std::to_string(i)).c_str())->NewBlock("material", "m")->NewKey("ShaderFX")->AddString("demo");
        writers::ModelDesc desc;
        writers::ModelMeshDesc mesh;
        mesh.name = "box";
        writers::AppendBox(mesh, {-half, -half, -half}, {half, half, half});
        mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {}});
        desc.meshes = {mesh};
        desc.hasBox = true;
        desc.box = {-half, -half, -half, half, half, half};
        desc.config = &root;
        const Bytes bytes = writers::ModelFile(desc);
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        return VFS_AddMemoryFile(name, block, int(bytes.size())) != 0;
    };
    ASSERT_TRUE(addModel("three.vmf", 3, 0.5f));
    ASSERT_TRUE(addModel("two.vmf", 2, 1.0f));
    {
        TWorldModel model;
        ASSERT_TRUE(model.LoadModel("three.vmf", 0x1F8));
        model.GetModel().PrepareSkins();
        model.GetModel().SetSkin(2, 1);
        model.SetTransform({10.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
        ASSERT_EQ(model.GetModel().m_Skin, 2);

        LogLines log;
        EXPECT_FALSE(model.Replace("missing.vmf"));
        EXPECT_TRUE(log.Has("WARNING: Failed to replace model <missing.vmf>"));
        EXPECT_EQ(model.GetModel().m_Skin, 2);
        EXPECT_FLOAT_EQ(model.m_WorldBox.max.x, 10.5f);

        ASSERT_TRUE(model.Replace("two.vmf"));
        EXPECT_EQ(model.GetModel().m_Skin, 1) << "the last skin of the new model";
        EXPECT_FLOAT_EQ(model.m_WorldBox.min.x, 9.0f);
        EXPECT_FLOAT_EQ(model.m_WorldBox.max.x, 11.0f);
        EXPECT_FLOAT_EQ(model.m_Center.x, 10.0f);
        EXPECT_FLOAT_EQ(model.m_Radius, std::sqrt(3.0f)) << "half the diagonal of the 2-unit cube";
    }
    VmfModelRef::ReleaseAll();
    VFS_RemoveMemoryFile("three.vmf", 1);
    VFS_RemoveMemoryFile("two.vmf", 1);
}

TEST_F(BrushWorldTest, PhysicsTemplateAndMaterialIndicesMustNameAnEntry)
{
    physicsconfig::Block root = test::NewRoot();
    physicsconfig::AddTemplate(root, "T0");
    physicsconfig::AddTemplate(root, "T1");
    physicsconfig::AddMaterial(root, "M0");
    physicsconfig::AddMaterial(root, "M1");
    test::LoadConfig(root);
    ASSERT_EQ(test::Manager().GetNumTemplates(), 2);
    ASSERT_EQ(test::Manager().GetNumMaterials(), 2);

    BodyInitDesc body;
    body.flags = 0x4;
    struct Case
    {
        uint8_t material, templ;
        bool kept;          // the brush keeps its rigid-body physics
        bool activates;     // activating it makes its body
        const char* answer; // what activating it says (null: nothing)
    };
    const Case cases[] = {
        {1, 1, true, true, nullptr},
        {2, 1, true, false, "WARNING: Physics of <crate.vmf>: material 2 or template 1 out of range"},
        {0, 2, false, false, "WARNING: Brush <crate.vmf>: physics template 2 of 2; its physics is dropped"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.templ) * 10 + c.material);
        BrushDesc b = Crate(1, {50, 2, 50});
        b.hasPhysics = true;
        b.physics.a = c.material;
        b.physics.templateIndex = c.templ;
        b.physics.data = BodyInitBytes(body);
        FreshWorld();
        LogLines log;
        ASSERT_TRUE(LoadRooms(BrushesPayload({b})));
        ASSERT_EQ(m_World->m_NumBrushes, 1);
        TWorldModel& m = m_World->m_Brushes[0];
        EXPECT_EQ((m.m_TMFlags & TMF_PHYSICS) != 0, c.kept);
        EXPECT_EQ(m.ActivatePhysics(), c.activates);
        EXPECT_EQ(m.m_PhysicsCtrl != nullptr, c.activates);
        if (c.answer != nullptr)
            EXPECT_TRUE(log.Has(c.answer)) << log.All();
        else
            EXPECT_FALSE(log.Has("WARNING: ")) << log.All();
        if (c.kept)
        {
            ASSERT_NE(m.m_PhysicsInit, nullptr);
            EXPECT_EQ(m.m_PhysicsInitSize, 4u);
        }
    }
}

TEST_F(BrushWorldTest, APhysicsBrushsBlockAndItsModelsParametersReachItsBody)
{
    physicsconfig::Block root = test::NewRoot();
    physicsconfig::AddTemplate(root, "Static");
    physicsconfig::AddTemplate(root, "Dynamic");
    physicsconfig::AddMaterial(root, "Stone");
    physicsconfig::SetFloat(physicsconfig::AddMaterial(root, "Wood"), "Density", 2.0f);
    // The crate's body is a box of 2 x 1 x 0.5 about (0, 1, 0) of its node.
    physicsconfig::Block* crate = physicsconfig::AddModel(root, "crate.vmf");
    physicsconfig::SetFloats(crate, "CustomBoxSides", Vector3(1.0f, 0.5f, 0.25f));
    physicsconfig::SetFloats(crate, "CustomBoxOffset", Vector3(0.0f, 1.0f, 0.0f));
    test::LoadConfig(root);

    BrushDesc b = Crate(1, {50, 2, 50});
    b.hasPhysics = true;
    b.physics.a = 1; // Wood
    b.physics.templateIndex = 1;
    const float factor = 3.0f; // the block's four stored bytes: the density's factor
    std::memcpy(b.physics.stored.data(), &factor, 4);
    BodyInitDesc body;
    body.flags = 0x4 | 0x8;
    body.modeValue = 1; // the option of coarse contact merging
    b.physics.data = BodyInitBytes(body);
    BrushDesc plain = Crate(2, {60, 2, 50});
    ASSERT_TRUE(LoadRooms(BrushesPayload({b, plain})));
    ASSERT_EQ(m_World->m_NumBrushes, 2);
    TWorldModel& m = m_World->m_Brushes[0];
    EXPECT_EQ(m.m_PhysicsMass, 3.0f);
    EXPECT_EQ(m.m_TypeMask, 2u) << "a moving object";
    EXPECT_EQ(m.m_ModelParameters, test::Manager().FindModelParameters("crate.vmf"));
    EXPECT_EQ(m_World->m_Brushes[1].m_TypeMask, 1u);
    EXPECT_EQ(m_World->m_Brushes[1].m_ModelParameters, nullptr) << "no physics block";

    ASSERT_TRUE(m.ActivatePhysics());
    auto* ctrl = dynamic_cast<NodeBodyPhysicsController*>(m.m_PhysicsCtrl);
    ASSERT_NE(ctrl, nullptr);
    ASSERT_NE(ctrl->GetCollisionObject(), nullptr);
    ASSERT_EQ(ctrl->GetCollisionObject()->Geom->ClassID, COLOBJ_CLASSID_BOX);
    EXPECT_EQ(static_cast<CollisionGeomBox*>(ctrl->GetCollisionObject()->Geom)->Size,
              Vector3(2.0f, 1.0f, 0.5f));
    EXPECT_FLOAT_EQ(ctrl->GetMass(), 2.0f * 3.0f * (2.0f * 1.0f * 0.5f)) << "density x factor x volume";
    EXPECT_NE(ctrl->GetFlags() & NodeBodyPhysicsController::FLAG_WIDE_MERGE, 0u) << "the record's option";
    m.DeactivatePhysics();
    TPhysicsManager::m_Sg->FlushReleases();
}

TEST(WorldModelPhysicsInit, ARefusedRecordKeepsTheModelsOldOne)
{
    // The record's cloth must load for the record to be taken.
    static char clothText[] = "cloth";
    void* block = VFS_AddMemoryFile("cloth.vcl", uint32_t(sizeof(clothText)));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, clothText, sizeof(clothText));
    struct Remove
    {
        ~Remove() { VFS_RemoveMemoryFile("cloth.vcl", 1); }
    } remove;
    TWorldModel model;
    ClothInitDesc cloth;
    cloth.flags = 0x80 | 0x800;
    cloth.b = 25.0f;
    const Bytes good = ClothInitBytes(cloth);
    ASSERT_TRUE(model.SetPhysicsInit(0, good.data(), uint32_t(good.size())));
    EXPECT_EQ(model.m_PhysicsFlags & 0x3, 0x3);
    EXPECT_FLOAT_EQ(model.m_ActivationRadius, 25.0f);
    const Bytes cut(good.begin(), good.end() - 2);
    EXPECT_FALSE(model.SetPhysicsInit(0, cut.data(), uint32_t(cut.size())));
    EXPECT_FALSE(model.SetPhysicsInit(3, good.data(), uint32_t(good.size())));
    ASSERT_EQ(model.m_PhysicsInitSize, good.size());
    EXPECT_EQ(std::memcmp(model.m_PhysicsInit, good.data(), good.size()), 0);
}

TEST_F(BrushWorldTest, SingleOccludersComeFromThePoolUntilItIsEmpty)
{
    writers::ModelDesc desc;
    writers::ModelMeshDesc mesh;
    mesh.name = "wall";
    writers::AppendBox(mesh, {-1, -1, -1}, {1, 1, 1});
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {}});
    desc.meshes = {mesh};
    desc.occluders = {writers::BoxOccluder({-1, -1, -0.1f}, {1, 1, 0.1f})};
    const Bytes bytes = writers::ModelFile(desc);
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    ASSERT_TRUE(VFS_AddMemoryFile("wall.vmf", block, int(bytes.size())));
    {
        std::vector<std::unique_ptr<TWorldModel>> walls;
        auto add = [&walls](float x) {
            walls.push_back(std::make_unique<TWorldModel>());
            TWorldModel& m = *walls.back();
            EXPECT_TRUE(m.LoadModel("wall.vmf", 0x1F8));
            m.SetTransform({x, 0, 0}, {1, 1, 1}, Quaternion(0, 0, 0, 1));
            m.InitOccluders();
            return &m;
        };
        for (int i = 0; i < 64; ++i)
        {
            TWorldModel* m = add(float(i));
            ASSERT_NE(m->m_OccludersInfo, nullptr);
            EXPECT_FALSE(m->m_TMState & TMS_OCCLUDERS_ON_HEAP) << i;
        }
        TWorldModel* heap = add(100.0f);
        EXPECT_TRUE(heap->m_TMState & TMS_OCCLUDERS_ON_HEAP) << "the 65th record comes from the heap";
        EXPECT_FLOAT_EQ(heap->m_OccludersInfo[0].Box.min.x, 99.0f);
        EXPECT_FLOAT_EQ(heap->m_OccludersInfo[0].Box.max.z, 0.1f);
        EXPECT_EQ(heap->m_OccludersInfo[0].Index, -1);
        walls.erase(walls.begin()); // a pool record goes back
        EXPECT_FALSE(add(200.0f)->m_TMState & TMS_OCCLUDERS_ON_HEAP);
        walls.pop_back();             // that pool record goes back,
        walls.erase(walls.end() - 1); // and the heap one to the heap: one pool record is free
        EXPECT_FALSE(add(300.0f)->m_TMState & TMS_OCCLUDERS_ON_HEAP);
        EXPECT_TRUE(add(400.0f)->m_TMState & TMS_OCCLUDERS_ON_HEAP);
    }
    VmfModelRef::ReleaseAll();
    VFS_RemoveMemoryFile("wall.vmf", 1);
}

TEST(WorldModelShadow, TheShadowBoxReachesAlongTheLightToBelowTheModel)
{
    struct Case
    {
        Vector3 light;
        Box3 expected;
    };
    const Case cases[] = {
        // Box 0..1 on every axis, shadow depth 0.5: the floor is at -0.5, t = 1.5 / |y|.
        {{1.0f, -1.0f, 0.0f}, {{0.0f, -0.5f, 0.0f}, {2.5f, 1.0f, 1.0f}}},
        {{-1.0f, -2.0f, -1.0f}, {{-0.75f, -0.5f, -0.75f}, {1.0f, 1.0f, 1.0f}}},
        {{0.0f, -1.0f, 0.0f}, {{0.0f, -0.5f, 0.0f}, {1.0f, 1.0f, 1.0f}}},
    };
    for (const Case& c : cases)
    {
        TWorldModel m;
        m.m_WorldBox = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
        m.m_ShadowDepth = 0.5f;
        m.UpdateShadowBox(c.light);
        EXPECT_FLOAT_EQ(m.m_ShadowBox.min.x, c.expected.min.x);
        EXPECT_FLOAT_EQ(m.m_ShadowBox.min.y, c.expected.min.y);
        EXPECT_FLOAT_EQ(m.m_ShadowBox.min.z, c.expected.min.z);
        EXPECT_FLOAT_EQ(m.m_ShadowBox.max.x, c.expected.max.x);
        EXPECT_FLOAT_EQ(m.m_ShadowBox.max.z, c.expected.max.z);
    }
}

TEST_F(BrushWorldTest, AtMost64ModelsAreSpeciallyRendered)
{
    std::vector<std::unique_ptr<TWorldModel>> models;
    for (int i = 0; i < 65; ++i)
    {
        models.push_back(std::make_unique<TWorldModel>());
        models.back()->m_TWorld = m_World;
    }
    LogLines log;
    for (auto& m : models)
        m->SetRenderListed(true);
    EXPECT_EQ(m_World->m_NumListedModels, 64);
    EXPECT_FALSE(models[64]->m_TMState & TMS_LISTED);
    EXPECT_TRUE(log.Has("WARNING: More than 64 specially rendered models"));
    models[3]->SetRenderListed(false);
    EXPECT_EQ(m_World->m_NumListedModels, 63);
    EXPECT_EQ(m_World->m_ListedModels[3], models[63].get()) << "the last entry takes the freed place";
    models.clear(); // each leaves the list as it goes
    EXPECT_EQ(m_World->m_NumListedModels, 0);
}

TEST(WaterMaterial, FramePatternsNeedExactlyOneIntegerPlaceholder)
{
    struct Case
    {
        const char* pattern;
        bool ok;
    };
    for (const Case& c : {Case{"water%d.dds", true}, Case{"water%03d.dds", true}, Case{"w%i", true},
                          Case{"w%u", true}, Case{"water.dds", false}, Case{"water%d%d.dds", false},
                          Case{"water%s.dds", false}, Case{"water%d%%.dds", false}, Case{"water%n", false},
                          Case{"w%", false}, Case{"%*d", false}, Case{"%ld", false}})
        EXPECT_EQ(WaterMaterial::IsFramePattern(c.pattern), c.ok) << c.pattern;
}

TEST(WaterMaterial, SectorsOfOnePatternShareTheirMaterial)
{
    const int32_t before = WaterMaterial::CountShared();
    WaterMaterial* a = WaterMaterial::Load("pool%d.dds", 0);
    WaterMaterial* b = WaterMaterial::Load("POOL%d.DDS", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(WaterMaterial::CountShared(), before + 1);
    EXPECT_EQ(WaterMaterial::Load("pool%d.dds", WaterMaterial::kMaxFrames + 1), nullptr);
    b->Release();
    EXPECT_EQ(WaterMaterial::CountShared(), before + 1);
    a->Release();
    EXPECT_EQ(WaterMaterial::CountShared(), before);
}

} // namespace
} // namespace Vesk
