// The demo level's cloths: the world file's pole and rail carry cloth inits naming the demo cloth
// files, which the world's load brings into the cloth cache; the game's preload finds both files
// and reads the flag's prepared pose into the flag's mesh.
#include "game/tests/showcase/DemoCloth.h"

#include "DemoLevelTest.h"
#include "TerrainWorld/ClothCache.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "tests/support/LogLines.h"
#include "world/ClothWriters.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <string_view>

namespace Vesk::kavrel
{
namespace
{

static_assert(std::string_view(kDemoFlagState) == worldfile::kDemoFlagStatePath &&
                  std::string_view(kDemoFlagCloth) == worldfile::kDemoFlagClothPath &&
                  std::string_view(kDemoFlagPoleSkeleton) == worldfile::kDemoFlagPoleSkeletonPath &&
                  kDemoFlagPoleSaveId == worldfile::kDemoFlagPoleSaveId,
              "the game preloads the files the data builder writes");

class DemoClothTest : public DemoLevelTest
{
protected:
    // The cache remembers files that failed to open: earlier runs without the data are forgotten.
    void SetUp() override
    {
        ASSERT_NE(ClothCache::Get(), nullptr);
        ClothCache::Get()->Reset();
        StartLevelFiles("DemoClothTest");
    }
    void TearDown() override
    {
        ClothCache::Get()->Reset();
        StopLevelFiles();
    }
};

TEST_F(DemoClothTest, TheWorldsClothModelsBringTheirFilesAndTheFlagTakesItsPose)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    for (uint32_t id : {worldfile::kDemoFlagPoleSaveId, worldfile::kDemoCurtainRailSaveId})
    {
        TWorldModel* model = level.World()->FindBrushBySaveID(id);
        ASSERT_NE(model, nullptr) << id;
        EXPECT_NE(model->m_TMState & TMS_CLOTH, 0u) << id;
    }
    EXPECT_FALSE(log.Contains("WARNING: Failed to load cloth")) << "the world's load found every cloth file";
    EXPECT_NE(ClothCache::Get()->LoadCloth(worldfile::kDemoFlagStatePath).Data, nullptr);

    const DemoClothResult r = PreloadDemoCloths();
    EXPECT_EQ(r.files, 2);
    EXPECT_EQ(r.vertices, 100u);
    EXPECT_TRUE(r.flagPose);
    EXPECT_TRUE(log.Contains("Cloth: the flag's pose <models\\cloth\\flag.state> read into its 40 vertices"));
    EXPECT_GT(r.springs, 40u) << "the flag's file carries its springs";
}

} // namespace
} // namespace Vesk::kavrel
