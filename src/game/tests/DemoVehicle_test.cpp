// The demo's car on the demo level's world with the demo physics configuration: the world takes it
// into its vehicle world, it stands on its wheels on the ground, drives a full circle with its
// wheel nodes on their bodies, and leaves the world clean.
#include "game/tests/showcase/DemoVehicle.h"

#include "Collision/Collision.h"
#include "Core/VScript.h"
#include "DemoLevelTest.h"
#include "PhysicsConfig.h"
#include "Physics/PhysicsWorld.h"
#include "RenderSystem/ShaderEffect.h"
#include "TerrainWorld/NodeVehicleController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/VmfNode.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "landscape/LandscapeDemo.h"
#include "tests/support/LogLines.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

class DemoVehicleTest : public DemoLevelTest
{
protected:
    void SetUp() override
    {
        StartLevelFiles("DemoVehicleTest");
        for (const landscape::DemoFile& f : landscape::LandscapeDemoFiles())
            Add(f.path, f.bytes);
        InitCollisionTables();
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
        Shader::ClearAll();
        StopLevelFiles();
    }
};

TEST_F(DemoVehicleTest, TheCarDrivesAFullCircleOnTheGroundItsWheelNodesOnTheirBodies)
{
    test::LogLines log;
    {
        DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
        ASSERT_TRUE(level.Loaded());
        const DemoVehicle* demo = level.Vehicle();
        ASSERT_NE(demo, nullptr);
        ASSERT_NE(demo->Car(), nullptr) << "see the log";
        const NodeVehicleController& car = *demo->Car();
        TerrainWorld& world = *level.World();
        float time = 0.0f;
        int32_t offTheGround = 0, handOffs = 0;
        for (int32_t i = 0; i < 250 && !demo->HasCircled(); ++i)
        {
            time += 0.04f;
            world.Update(time, 0.04f, 1);
            world.SuspendThreads(2); // the pass ends before the test looks
            if (demo->GetDriveTime() > 0.5f && car.GetNumContacts() < 4)
                ++offTheGround;
            if (demo->GetDriveTime() > 0.5f)
            {
                ++handOffs;
                EXPECT_GE(car.GetNumContacts(), 2) << "at " << demo->GetDriveTime() << " s";
            }
        }
        ASSERT_NE(world.m_WorldODE_Vehicle, nullptr);
        EXPECT_EQ(car.GetChassis().GetWorld(), world.m_WorldODE_Vehicle);
        EXPECT_TRUE(demo->HasCircled())
            << "turned " << demo->GetTurned() << " in " << demo->GetDriveTime() << " s";
        EXPECT_LT(demo->GetDriveTime(), 8.0f);
        // On its bouncy tyres a wheel hops off a bump of the landscape now and then.
        EXPECT_LE(offTheGround, handOffs / 5) << "hand-offs at which a wheel had left the ground";
        EXPECT_GE(car.GetNumContacts(), 4);
        // The speed is -0.1 x the velocity along the car's axis (metres a second at ten units to
        // the metre).
        EXPECT_GT(std::fabs(car.GetHandOffSpeed()), 0.08f * kDemoCarSpeed);
        EXPECT_LT(std::fabs(car.GetHandOffSpeed()), 0.105f * kDemoCarSpeed);
        for (int32_t i = 0; i < demo->GetNumWheelNodes(); ++i)
        {
            const Vector3 node = demo->GetWheelNode(i)->GetWorldPosition();
            const Vector3 body = car.GetWheelPose(i).GetTranslation();
            EXPECT_LT((node - body).GetLength(), 0.01f) << "wheel " << i;
        }
        // It keeps its speed and its circle: wheels too small for the ground contacts' allowed depth
        // sank into the ground within seconds and drove on at less than half the speed.
        float slowest = 1e9f, path = 0.0f;
        const float turnedBefore = demo->GetTurned();
        Vector3 at = car.GetPosition();
        for (int32_t i = 0; i < 400 && demo->GetDriveTime() < 16.0f; ++i)
        {
            time += 0.04f;
            world.Update(time, 0.04f, 1);
            world.SuspendThreads(2);
            if (demo->GetDriveTime() > 10.0f)
                slowest = std::fmin(slowest, std::fabs(car.GetHandOffSpeed()) * 10.0f);
            path += (car.GetPosition() - at).GetLength();
            at = car.GetPosition();
        }
        EXPECT_GT(demo->GetDriveTime(), 15.0f);
        EXPECT_GT(slowest, 0.8f * kDemoCarSpeed) << "the slowest of its last six seconds";
        // The chassis's centre goes round sqrt(R^2 + 4.4^2), R = wheelbase / tan(steering) at the
        // rear axle; the radius driven is the distance over the heading turned.
        const NodeVehicleController::Desc desc = DemoCarDesc();
        const float wheelbase = desc.Wheels[0].Position.z - desc.Wheels[2].Position.z;
        const float expected = std::hypot(wheelbase / std::tan(kDemoCarSteering), 0.5f * wheelbase);
        EXPECT_NEAR(path / std::fabs(demo->GetTurned() - turnedBefore), expected, 0.25f * expected)
            << "the circle its steering makes";
        EXPECT_TRUE(log.Contains("Vehicle: the demo car is in the vehicle world at"));
        EXPECT_TRUE(log.Contains("Vehicle: the demo car came round a full circle in"));
        EXPECT_TRUE(log.Contains("wheel nodes on their bodies"));
    }
    EXPECT_TRUE(log.Contains("Vehicle: the demo car stops after"));
    EXPECT_FALSE(log.Contains("WARNING: Vehicle demo"));
    EXPECT_FALSE(log.Contains("body.m_Body.world"));
}

TEST_F(DemoVehicleTest, TheCarKeepsToItsFirstCircleForMinutes)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    const DemoVehicle* demo = level.Vehicle();
    ASSERT_NE(demo, nullptr);
    ASSERT_NE(demo->Car(), nullptr);
    const NodeVehicleController& car = *demo->Car();
    TerrainWorld& world = *level.World();
    float time = 0.0f;
    auto step = [&]()
    {
        time += 0.04f;
        world.Update(time, 0.04f, 1);
        world.SuspendThreads(2);
    };
    // The first circle's centre: the mean of its places.
    Vector3 sum(0.0f, 0.0f, 0.0f);
    int32_t samples = 0;
    for (int32_t i = 0; i < 250 && !demo->HasCircled(); ++i)
    {
        step();
        if (demo->GetDriveTime() > 0.0f)
        {
            const Vector3 at = car.GetPosition();
            sum += Vector3(at.x, 0.0f, at.z);
            ++samples;
        }
    }
    ASSERT_TRUE(demo->HasCircled());
    ASSERT_GT(samples, 0);
    const Vector3 centre = sum * (1.0f / float(samples));
    const NodeVehicleController::Desc desc = DemoCarDesc();
    const float wheelbase = desc.Wheels[0].Position.z - desc.Wheels[2].Position.z;
    const float radius = std::hypot(wheelbase / std::tan(kDemoCarSteering), 0.5f * wheelbase);
    // Left alone its circle wandered off by more than a radius within 80 s.
    float farthest = 0.0f;
    for (int32_t i = 0; i < 2500 && demo->GetDriveTime() < 90.0f; ++i)
    {
        step();
        const Vector3 at = car.GetPosition();
        farthest = std::fmax(farthest, std::hypot(at.x - centre.x, at.z - centre.z));
    }
    EXPECT_GT(demo->GetDriveTime(), 89.0f);
    EXPECT_LT(farthest, 1.3f * radius) << "the farthest from the first circle's centre";
    EXPECT_GT(std::fabs(demo->GetTurned()), 10.0f * 6.2831853f) << "it still drives round";
}

} // namespace
} // namespace Vesk::kavrel
