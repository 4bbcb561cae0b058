// The demo level's breakable crate: loaded with the demo world file, its explosion definitions
// and the crate model, hit until it breaks into its parts, and an explosion where it stood.
#include "game/tests/showcase/DemoBreakable.h"

#include "DemoLevelTest.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

class DemoBreakableTest : public DemoLevelTest
{
protected:
    void SetUp() override { StartLevelFiles("DemoBreakableTest"); }
    void TearDown() override { StopLevelFiles(); }
};

TEST_F(DemoBreakableTest, TheCrateBreaksAtItsThirdHitIntoTwoLooseParts)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath); // runs the demo once loaded
    ASSERT_TRUE(level.Loaded());
    EXPECT_TRUE(log.Contains("hit 2, damage 20"));
    EXPECT_TRUE(log.Contains("hit 3, damage 30, it breaks"));
    EXPECT_TRUE(log.Contains("Breakable brush broke into 2 loose parts"));
    EXPECT_EQ(level.World()->GetNumDynamicBrushes(), 2);

    // Run again on the broken world: the brush is whole no more, so nothing breaks twice.
    const DemoBreakableResult again = RunDemoBreakable(*level.World());
    EXPECT_FALSE(again.broken);
    EXPECT_EQ(again.parts, 0);
}

} // namespace
} // namespace Vesk::kavrel
