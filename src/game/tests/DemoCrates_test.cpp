// The demo level's crates: loaded with the demo world file, its models and the demo physics
// configuration, they wake at load, fall onto the store room's floor and rest, the same on every
// run.
#include "game/DemoCrates.h"

#include "Collision/Collision.h"
#include "Core/VScript.h"
#include "DemoLevelTest.h"
#include "PhysicsConfig.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoTerrainWorld.h"
#include "tests/support/LogLines.h"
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
        StopLevelFiles();
    }
    // Each falling crate's place once the level is loaded (the demo runs the crates then).
    std::vector<Vector3> Rest()
    {
        test::LogLines log;
        DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
        EXPECT_TRUE(level.Loaded());
        EXPECT_TRUE(log.Contains("Demo crates: 3 of 3 at rest")) << "see the log";
        std::vector<Vector3> at;
        for (const worldfile::DemoCrateSpot& spot : worldfile::DemoFallingCrateSpots())
            for (int32_t i = 0; i < level.World()->m_NumBrushes; ++i)
                if (level.World()->m_Brushes[i].m_SaveID == spot.saveId)
                    at.push_back(level.World()->m_Brushes[i].GetWorldPosition());
        return at;
    }
};

TEST_F(DemoCratesTest, TheCratesFallOntoTheStoreFloorAndRestTheSameOnEveryRun)
{
    const std::vector<Vector3> first = Rest();
    ASSERT_EQ(first.size(), 3u);
    const float onFloor = worldfile::kDemoFloorTop + worldfile::kDemoCrateHalf;
    EXPECT_NEAR(first[0].y, onFloor, 0.05f);
    EXPECT_NEAR(first[1].y, onFloor, 0.05f);
    EXPECT_NEAR(first[2].y, onFloor + 2.0f * worldfile::kDemoCrateHalf, 0.08f) << "on the second crate";
    const std::vector<Vector3> second = Rest();
    ASSERT_EQ(second.size(), 3u);
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ(first[i].x, second[i].x) << i;
        EXPECT_EQ(first[i].y, second[i].y) << i;
        EXPECT_EQ(first[i].z, second[i].z) << i;
    }
}

} // namespace
} // namespace Vesk::kavrel
