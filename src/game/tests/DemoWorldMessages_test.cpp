// The demo level's world messages: its projector recoloured and set blinking through the world
// interface, and its lamp switched off and on, each message heard and logged by the level's
// listener.
#include "game/tests/showcase/DemoWorldMessages.h"

#include "DemoLevelTest.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "world/DemoLamps.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

class DemoWorldMessagesTest : public DemoLevelTest
{
protected:
    // The level's files and the projector's texture, which the game's data has with the ground's
    // (without the game's texture folder the name is read from the data root).
    void SetUp() override
    {
        StartLevelFiles("DemoWorldMessagesTest");
        const std::string picture = worldfile::DemoProjectorPicture();
        Add("projector.tga", std::vector<uint8_t>(picture.begin(), picture.end()));
    }
    void TearDown() override { StopLevelFiles(); }
};

TEST_F(DemoWorldMessagesTest, TheProjectorChangesAndTheLampIsHeard)
{
    test::LogLines log;
    DemoTerrainWorld level;
    ASSERT_TRUE(level.Loaded());
    const DemoProjectorResult& r = level.Projector();
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.recoloured);
    EXPECT_TRUE(r.blinking);
    EXPECT_TRUE(log.Contains("Projector <window_light>: colour 0.90 0.90 1.00 -> 1.00 0.80 0.60, blinking"));
    EXPECT_TRUE(log.Contains("Projector <window_light>: lights "));
    EXPECT_EQ(r.lampMessages, 2) << "off and on again";
    EXPECT_EQ(level.Messages().LastMessage(), TWorldTag("LHSW"));
    EXPECT_TRUE(log.Contains("World message 'LHSW': object <0x"));

    // The listener logs any message, its code first.
    DemoMessageLog listener;
    listener.OnMessage(TWorldTag("WOAS"), reinterpret_cast<void*>(uintptr_t(0x2A)), 0);
    EXPECT_TRUE(log.Contains("World message 'WOAS': object <0x2A>, value 0"));
    EXPECT_EQ(listener.Heard(), 1);
}

} // namespace
} // namespace Vesk::kavrel
