// The game's physics at start-up: the demo configuration's props all come to rest on the ground
// plane, each logged; a configuration without ground or a missing file is warned about.
#include "game/tests/showcase/DemoPhysics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/GlobalObject.h"
#include "Core/VScript.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "databuilder/PhysicsConfig.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

// The physics manager and its pools are global objects, built for the binary.
class DemoPhysicsTest : public ::testing::Test
{
protected:
    static TPhysicsManager& Load(void (*build)(physicsconfig::Block&))
    {
        physicsconfig::Block root{physicsconfig::Block::Root{}};
        build(root);
        const std::vector<uint8_t> image = physicsconfig::ImageBytes(root);
        VScript script;
        TPhysicsManager& manager = *TPhysicsManager::m_Sg;
        manager.LoadFromBlock(script.Load(image.data(), uint32_t(image.size()), "test"));
        return manager;
    }
};

TEST_F(DemoPhysicsTest, EveryDemoPropComesToRestOnTheGround)
{
    TPhysicsManager& manager = Load(physicsconfig::BuildDemoConfig);
    test::LogLines log;
    const DemoPhysicsResult result = DropDemoProps(manager);
    EXPECT_EQ(5, result.props);
    EXPECT_EQ(5, result.resting);
    EXPECT_LT(result.seconds, 10.0f);
    for (const char* prop : {"crate", "barrel", "chair", "table", "ball"})
        EXPECT_TRUE(log.Contains(std::string("Physics demo: the ") + prop + " rests at")) << prop;
    // Dropped from above the origin, the crate rests there on the bottom of its custom box.
    int32_t crates = 0;
    for (const std::string& line : log.Lines())
    {
        float x = 1.0f, y = 0.0f, z = 1.0f;
        if (std::sscanf(line.c_str(), "Physics demo: the crate rests at (%f, %f, %f)", &x, &y, &z) != 3)
            continue;
        ++crates;
        EXPECT_NEAR(x, 0.0f, 0.005f) << line;
        EXPECT_NEAR(y, 3.0f, 0.005f) << line;
        EXPECT_NEAR(z, 0.0f, 0.005f) << line;
    }
    EXPECT_EQ(crates, 1);
    EXPECT_EQ(0u, GetPhysicsPoolCounts().boxes + GetPhysicsPoolCounts().compounds);
}

TEST_F(DemoPhysicsTest, PropsThatCannotRestInTimeAreWarnedAbout)
{
    TPhysicsManager& manager = Load(physicsconfig::BuildDemoConfig);
    test::LogLines log;
    const DemoPhysicsResult result = DropDemoProps(manager, 0.5f);
    EXPECT_EQ(0, result.resting);
    EXPECT_TRUE(log.Contains("WARNING: Physics demo: the ball did not come to rest in 0.5 s"));
}

TEST_F(DemoPhysicsTest, ConfigurationWithoutGroundOrFileIsWarnedAbout)
{
    TPhysicsManager& manager =
        Load([](physicsconfig::Block& root) { physicsconfig::AddMaterial(root, "Wood"); });
    test::LogLines log;
    EXPECT_EQ(0, DropDemoProps(manager).props);
    EXPECT_TRUE(log.Contains("WARNING: Physics demo: no Ground material"));
    EXPECT_FALSE(LoadPhysicsConfiguration(manager));
    EXPECT_TRUE(log.Contains("WARNING: Failed to load physics.veskvs"));
}

} // namespace
} // namespace Vesk::kavrel
