// The demo's posed figure on the demo level's world: it turns into its walk's last frame as a
// virtual ragdoll, is told when it arrives, blends back into its walk, and leaves the world clean.
#include "game/tests/showcase/DemoVirtualRagdoll.h"

#include "DemoLevelTest.h"
#include "TerrainWorld/NodeVirtualRagdollController.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "tests/support/LogLines.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

class DemoVirtualRagdollTest : public DemoLevelTest
{
protected:
    void SetUp() override { StartLevelFiles("DemoVirtualRagdollTest"); }
    void TearDown() override { StopLevelFiles(); }
};

TEST_F(DemoVirtualRagdollTest, TheThirdFigurePosesIsToldAndWalksAgain)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    {
        DemoVirtualRagdoll figure(level.World());
        float time = 0.0f;
        for (int32_t i = 0; i < 30; ++i)
        {
            time += 1.0f / 30.0f;
            figure.Frame(time);
            if (time < kDemoVirtualRagdollStart)
            {
                EXPECT_EQ(figure.Ragdoll(), nullptr);
            }
        }
        ASSERT_NE(figure.Ragdoll(), nullptr);
        EXPECT_EQ(figure.Ragdoll()->GetClassID(), 9);
        EXPECT_GT(figure.Ragdoll()->GetNumBoneRecords(), 10);
        EXPECT_GE(figure.GetNotices(), 1);
        EXPECT_NE(figure.Ragdoll()->GetVirtualFlags() & NodeVirtualRagdollController::VF_BLENDING, 0u);
        EXPECT_TRUE(log.Contains("as a virtual ragdoll at 0.2"));
        EXPECT_TRUE(log.Contains("is in its walk's last frame ('VRGN')"));
        EXPECT_TRUE(log.Contains("Ragdoll: the third figure is back in its walk at 0.8"));
    }
    EXPECT_TRUE(log.Contains("Ragdoll: the third figure is back in its walk at 1.00 s"));
    EXPECT_FALSE(log.Contains("WARNING: Virtual ragdoll"));
}

} // namespace
} // namespace Vesk::kavrel
