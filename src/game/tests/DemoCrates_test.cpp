// The demo level's crates: loaded with the demo world file, its models and the demo physics
// configuration, they wake at load, fall onto the store room's floor and the landscape and rest,
// the same on every run; the crates bodies are hidden in stand in a walking figure's way.
#include "game/tests/showcase/DemoCrates.h"

#include "Collision/Collision.h"
#include "Core/VScript.h"
#include "RenderSystem/ShaderEffect.h"
#include "DemoLevelTest.h"
#include "PhysicsConfig.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/NodePhysicsController.h"
#include "World/VmfNode.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "tests/support/LogLines.h"
#include "landscape/LandscapeDemo.h"
#include "world/DemoCrates.h"
#include "world/DemoDoorsLifts.h"
#include "world/DemoRendering.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

class DemoCratesTest : public DemoLevelTest
{
protected:
    void SetUp() override
    {
        StartLevelFiles("DemoCratesTest");
        for (const landscape::DemoFile& f : landscape::LandscapeDemoFiles())
            Add(f.path, f.bytes); // the ground the outdoor crate lands on
        InitCollisionTables(); // as the game's start-up does
        physicsconfig::Block root(physicsconfig::Block::Root{});
        physicsconfig::BuildDemoConfig(root);
        const std::vector<uint8_t> image = physicsconfig::ImageBytes(root);
        VScript script;
        const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "demo physics");
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(TPhysicsManager::m_Sg->LoadFromBlock(block));
    }
    void TearDown() override
    {
        TPhysicsManager::m_Sg->ClearConfiguration();
        Shader::ClearAll(); // the landscape's effect holds the server's programs
        StopLevelFiles();
    }
    // Each falling crate's place once the level is loaded (the demo runs the crates then).
    std::vector<Vector3> Rest()
    {
        test::LogLines log;
        DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
        EXPECT_TRUE(level.Loaded());
        EXPECT_TRUE(log.Contains("Demo crates: 4 of 4 at rest")) << "see the log";
        std::vector<Vector3> at;
        std::vector<worldfile::DemoCrateSpot> spots = worldfile::DemoFallingCrateSpots();
        spots.push_back(worldfile::DemoGroundCrateSpot());
        for (const worldfile::DemoCrateSpot& spot : spots)
            for (int32_t i = 0; i < level.World()->m_NumBrushes; ++i)
                if (level.World()->m_Brushes[i].m_SaveID == spot.saveId)
                    at.push_back(level.World()->m_Brushes[i].GetWorldPosition());
        return at;
    }
};

TEST_F(DemoCratesTest, TheCratesFallOntoTheStoreFloorAndTheGroundAndRestTheSameOnEveryRun)
{
    const std::vector<Vector3> first = Rest();
    ASSERT_EQ(first.size(), 4u);
    const float onFloor = worldfile::kDemoFloorTop + worldfile::kDemoCrateHalf;
    EXPECT_NEAR(first[0].y, onFloor, 0.05f * kDemoScale);
    EXPECT_NEAR(first[1].y, onFloor, 0.05f * kDemoScale);
    EXPECT_NEAR(first[2].y, onFloor + 2.0f * worldfile::kDemoCrateHalf, 0.08f * kDemoScale)
        << "on the second crate";
    const worldfile::DemoCrateSpot ground = worldfile::DemoGroundCrateSpot();
    EXPECT_NEAR(first[3].y, worldfile::DemoGroundCrateGround() + worldfile::kDemoCrateHalf,
                0.06f * kDemoScale)
        << "on the landscape";
    EXPECT_NEAR(first[3].x, ground.at[0], 0.1f * kDemoScale) << "it does not slide away";
    EXPECT_NEAR(first[3].z, ground.at[2], 0.1f * kDemoScale);
    const std::vector<Vector3> second = Rest();
    ASSERT_EQ(second.size(), 4u);
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ(first[i].x, second[i].x) << i;
        EXPECT_EQ(first[i].y, second[i].y) << i;
        EXPECT_EQ(first[i].z, second[i].z) << i;
    }
}

// The materials' densities are given per cubic unit of the demo's scale: a wooden crate half a
// unit on a side weighs the same at any scale (and so floats, is pushed and pushes alike).
TEST_F(DemoCratesTest, AWoodenCrateWeighsTheSameAtAnyScaleOfTheDemo)
{
    TPhysicsManager& manager = *TPhysicsManager::m_Sg;
    const TPhysicsManager::Material* wood = manager.FindMaterial("Wood");
    ASSERT_NE(wood, nullptr);
    const float h = worldfile::kDemoCrateHalf;
    TPhysicsManager::ShapeParams shape;
    ASSERT_TRUE(manager.BuildShapeParams(*wood, PHYSICS_SHAPE_BOX, 1.0f, nullptr,
                                         Box3{{-h, -h, -h}, {h, h, h}}, shape));
    EXPECT_NEAR(shape.Mass, 0.06f * 0.5f * 0.5f * 0.5f, 1e-6f);
}

// A figure moved by the world's standard movement as a character walks (its ellipsoid 0.4 from its
// middle to its side, 1.8 tall): it stands on the floor at a point and walks along a heading.
class Walker
{
public:
    // Standing on the rooms' floor, or at the height given (in the world's units).
    Walker(TerrainWorld& world, float x, float z, float y = worldfile::kDemoFloorTop) : m_World(world)
    {
        m_Figure = std::make_unique<VmfNode>();
        m_Figure->LoadModel("models\\figure.vmf", 0);
        m_Controller = TPhysicsManager::m_Sg->CreateStdController(true);
        m_Figure->m_Position = Vector3(x * kDemoScale, y, z * kDemoScale);
        m_Figure->UpdateLocalTransform();
        m_Figure->UpdateBox(nullptr);
        world.AddNode(m_Figure.get(), 0);
        const Vector3 centre(0.0f, kHalfHeight, 0.0f);
        m_Controller->SetSize({0.4f * kDemoScale, kHalfHeight, 0.4f * kDemoScale}, 0.4f * kDemoScale, &centre, true);
        m_Figure->SetController(0, m_Controller, false);
        world.ExecuteNodeCommands();
    }
    ~Walker()
    {
        m_Figure->SetController(0, nullptr, false);
        m_World.ExecuteNodeCommands();
        m_World.RemoveNode(m_Figure.get());
        TPhysicsManager::m_Sg->QueueReleaseStdController(m_Controller);
        TPhysicsManager::m_Sg->FlushReleases();
    }
    // Walks for the seconds along x and z (in the demo's unit a second) in sixteenths of a second.
    void Walk(float seconds, float dx, float dz)
    {
        constexpr float dt = 1.0f / 16.0f;
        for (float t = 0.0f; t < seconds; t += dt)
        {
            m_Controller->m_Motion = Vector3(dx * kDemoScale * dt, 0.0f, dz * kDemoScale * dt);
            m_Time += dt;
            m_World.Update(m_Time, dt, 1);
            if (!m_World.HasPhysicsThread())
            {
                m_World.PrepareStdPhysics(dt, false);
                m_World.UpdateStdPhysics(dt, false);
                m_World.ApplyStdPhysics(dt, false);
            }
            m_World.Update(m_Time, dt, 6);
            m_Figure->UpdateBox(nullptr);
        }
    }
    // Where it stands, in the demo's unit.
    float X() const { return m_Figure->m_Position.x / kDemoScale; }
    float Z() const { return m_Figure->m_Position.z / kDemoScale; }
    float Y() const { return m_Figure->m_Position.y; }

private:
    static constexpr float kHalfHeight = 0.9f * kDemoScale;
    TerrainWorld& m_World;
    std::unique_ptr<VmfNode> m_Figure;
    NodePhysicsController* m_Controller = nullptr;
    float m_Time = 0.0f;
};

// A figure walking at a hiding crate stops at its side, the hiding face or another; one walking
// past it a little aside goes on beyond its middle, to the room's wall. (Walking 1.5 a second for 3 s, it would be far
// beyond the crate's middle if nothing held it.)
TEST_F(DemoCratesTest, AFigureWalkingIntoAHidingCrateStopsAtIt)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    const float half = worldfile::kDemoCrateHalf / kDemoScale;
    const float sx = worldfile::kDemoStoreHideX, sz = worldfile::kDemoStoreHideZ;
    const float hx = worldfile::kDemoHallHideX, hz = worldfile::kDemoHallHideZ;
    struct Case
    {
        const char* what;
        float x, z, dx, dz;
        bool stops; // at the crate's side facing the walk; else past the line it is measured at
        float face; // the crate's side it walks at, or its middle (along the walk's axis)
    } cases[] = {
        {"at the store's crate's hiding face", sx, sz + 1.5f, 0.0f, -1.5f, true, sz + half},
        {"at the store's crate from the west", sx - 1.5f, sz, 1.5f, 0.0f, true, sx - half},
        {"at the hall's crate's hiding face", hx, hz + 1.5f, 0.0f, -1.5f, true, hz + half},
        {"past the store's crate, a crate's width to the west", sx - 2.0f * half - 0.3f, sz + 1.5f, 0.0f, -1.5f,
         false, sz},
    };
    for (const Case& c : cases)
    {
        Walker walker(*level.World(), c.x, c.z);
        walker.Walk(3.0f, c.dx, c.dz);
        const float along = c.dx != 0.0f ? walker.X() : walker.Z();
        const float ahead = (c.dx != 0.0f ? c.dx : c.dz) > 0.0f ? 1.0f : -1.0f;
        const float past = (along - c.face) * ahead; // > 0: beyond the side
        if (c.stops)
        {
            EXPECT_LT(past, -0.1f) << c.what << ": stands at " << walker.X() << ", " << walker.Z();
            EXPECT_GT(past, -0.5f) << c.what << ": it walked up to the crate";
        }
        else
            EXPECT_GT(past, 0.0f) << c.what << ": stands at " << walker.X() << ", " << walker.Z();
    }
}

// A figure walks out of the hall's doorway onto the yard's ground, east along the hall's side past
// the locks and north over the slope down onto the apron, up to the gate, which stops him: the
// ground there lies as low as the apron, so that he stands on the apron's top before the gate.
TEST_F(DemoCratesTest, AFigureWalksFromTheYardsDoorwayOverTheGroundOntoTheApronUpToTheGate)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    const float gateX = worldfile::kDemoGateX / kDemoScale, gateZ = worldfile::kDemoGateZ / kDemoScale;
    const float doorX = 5.6f, doorZ = 0.5f * (worldfile::kDemoYardDoorZ0 + worldfile::kDemoYardDoorZ1);
    Walker walker(*level.World(), doorX, doorZ, landscape::DemoHeight(doorX * kDemoScale, doorZ * kDemoScale));
    // East to the gate's line (3 a second), then north at it.
    walker.Walk((gateX - doorX) / 3.0f, 3.0f, 0.0f);
    EXPECT_NEAR(walker.X(), gateX, 0.5f) << "along the hall's side, at " << walker.Z();
    walker.Walk((gateZ - walker.Z()) / 3.0f + 2.0f, 0.0f, 3.0f);
    const float half = 0.5f * worldfile::kDemoGateThickness / kDemoScale;
    EXPECT_LT(walker.Z(), gateZ - half) << "the shut gate stops him";
    EXPECT_GT(walker.Z(), gateZ - half - 0.6f) << "he walked up to the gate, at " << walker.X();
    EXPECT_NEAR(walker.Y(), worldfile::kDemoFloorTop, 0.05f * kDemoScale) << "on the apron's top";
}

} // namespace
} // namespace Vesk::kavrel
