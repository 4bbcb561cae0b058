// The demo level's crates: loaded with the demo world file, its models and the demo physics
// configuration, they wake at load, fall onto the store room's floor and the landscape and rest,
// the same on every run.
#include "game/tests/showcase/DemoCrates.h"

#include "Collision/Collision.h"
#include "Core/VScript.h"
#include "RenderSystem/ShaderEffect.h"
#include "DemoLevelTest.h"
#include "PhysicsConfig.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "tests/support/LogLines.h"
#include "landscape/LandscapeDemo.h"
#include "world/DemoCrates.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace Vesk::kavrel
