// The demo world's two rooms are closed: their walls and ceilings stop rays from inside, the
// store's window is held by its pane (from outside too), the weapons' table and the floors carry
// what lands on them, and a crate thrown at a wall stays in its room.
#include "Collision/Collision.h"
#include "Core/VScript.h"
#include "DemoLevelTest.h"
#include "PhysicsConfig.h"
#include "Physics/PhysicsWorld.h"
#include "RenderSystem/ShaderEffect.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/ITraceCollision.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoCrates.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "landscape/LandscapeDemo.h"
#include "tests/support/LogLines.h"
#include "world/DemoCrates.h"
#include "world/DemoRendering.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

// World units per metre: positions, distances and speeds below are written in metres and
// multiplied by it.
constexpr float u = kDemoScale;

class DemoRoomShellsTest : public DemoLevelTest
{
protected:
    // The level's files, the collision tables and the physics configuration are all in place
    // before a test loads the world. A failed assertion in here makes the test framework skip the
    // test's body but still run TearDown.
    void SetUp() override
    {
        StartLevelFiles("DemoRoomShellsTest");
        for (const landscape::DemoFile& f : landscape::LandscapeDemoFiles())
            Add(f.path, f.bytes);
        InitCollisionTables();
        physicsconfig::Block root(physicsconfig::Block::Root{});
        physicsconfig::BuildDemoConfig(root);
        // The configuration is built in memory, turned into its binary image and read back through
        // the script loader, so no configuration file is needed on disk.
        const std::vector<uint8_t> image = physicsconfig::ImageBytes(root);
        VScript script;
        const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "demo physics");
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(TPhysicsManager::m_Sg->LoadFromBlock(block));
    }
    void TearDown() override
    {
        // The physics manager is a shared object that outlives the test, so its configuration is
        // cleared before the level's files are taken down.
        TPhysicsManager::m_Sg->ClearConfiguration();
        Shader::ClearAll();
        StopLevelFiles();
    }
};

// Finds a brush by the id it is saved under, or gives nullptr if there is none. The pointer leads
// into the world's own array and must not be used after the world is gone.
TWorldModel* Brush(TerrainWorld& world, uint32_t saveId)
{
    for (int32_t i = 0; i < world.m_NumBrushes; ++i)
        if (world.m_Brushes[i].m_SaveID == saveId)
            return &world.m_Brushes[i];
    return nullptr;
}

TEST_F(DemoRoomShellsTest, RaysStopAtTheRoomsWallsCeilingsFloorsTableAndPane)
{
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    ITraceCollision* trace = level.World()->GetTraceContext(0);
    ASSERT_NE(trace, nullptr);
    // Eye height, 1.5 m above the floor: low enough to pass through the yard's doorway, which the
    // last ray of this test relies on.
    const float eye = worldfile::kDemoFloorTop + 1.5f * u;
    // One ray and what it should meet. The axis is 0 for x, 1 for y and 2 for z, and picks the one
    // coordinate that the surface fixes.
    struct Case
    {
        const char* what;
        Vector3 from, dir;
        uint32_t saveId; // the brush the ray meets
        int axis;        // and the coordinate of where it meets it
        float at;
    };
    // The hall spans z from -10 to 0 and the store z from 0 to 10, both with x from -5 to 5, in
    // metres. The first ray, for example, leaves x = 0 along +x and should meet the hall's shell
    // at x = 5 * u.
    const Case cases[] = {
        {"hall, east wall beside its doorway", {0, eye, -8 * u}, {1, 0, 0}, worldfile::kDemoHallShellSaveId, 0, 5 * u},
        {"hall, east wall above its doorway", {0, worldfile::kDemoYardDoorTop * u + 0.3f * u, -5.5f * u}, {1, 0, 0},
         worldfile::kDemoHallShellSaveId, 0, 5 * u},
        {"hall, west wall", {0, eye, -5 * u}, {-1, 0, 0}, worldfile::kDemoHallShellSaveId, 0, -5 * u},
        {"hall, back wall", {0, eye, -5 * u}, {0, 0, -1}, worldfile::kDemoHallShellSaveId, 2, -10 * u},
        {"hall, ceiling", {0, eye, -5 * u}, {0, 1, 0}, worldfile::kDemoHallShellSaveId, 1, 4 * u},
        {"hall, door wall beside the door", {3 * u, eye, -5 * u}, {0, 0, 1}, worldfile::kDemoHallShellSaveId, 2, 0},
        {"store, east wall", {0, eye, 5 * u}, {1, 0, 0}, worldfile::kDemoStoreShellSaveId, 0, 5 * u},
        {"store, far wall beside the window", {3 * u, eye, 5 * u}, {0, 0, 1}, worldfile::kDemoStoreShellSaveId, 2,
         10 * u},
        {"outside, the store's window", {0, eye, 14 * u}, {0, 0, -1}, worldfile::kDemoPaneSaveId, 2,
         10 * u - 0.05f * u},
        {"the weapons' table", {-4 * u, eye, -6 * u}, {0, -1, 0}, worldfile::kDemoWeaponTableSaveId, 1,
         worldfile::kDemoWeaponTableTop},
        {"the hall's floor by its east wall", {4.8f * u, eye, -0.2f * u}, {0, -1, 0}, worldfile::kDemoHallFloorSaveId,
         1, worldfile::kDemoFloorTop},
        {"the store's floor in its far east corner", {4.8f * u, eye, 9.8f * u}, {0, -1, 0},
         worldfile::kDemoStoreFloorSaveId, 1, worldfile::kDemoFloorTop},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TraceResult hit;
        Vector3 normal(0, 0, 0);
        // The trace reports the normal through a pointer, so each ray gets storage that lives as
        // long as its result.
        hit.Normal = &normal;
        if (!trace->TraceRay(c.from, c.dir, 20.0f * u, -1, hit, nullptr, nullptr))
        {
            // A miss is recorded without ending the test, so the remaining rays are still cast,
            // and the result's object is not looked at.
            ADD_FAILURE() << "it met nothing";
            continue;
        }
        // A hit without an object is the terrain itself, which means the ray slipped past the
        // brush that should have stopped it.
        if (hit.HitObject == nullptr)
        {
            ADD_FAILURE() << "it met the ground at " << hit.Position.x << ", " << hit.Position.y << ", "
                          << hit.Position.z;
            continue;
        }
        EXPECT_EQ(hit.HitObject->m_SaveID, c.saveId);
        const float at[3] = {hit.Position.x, hit.Position.y, hit.Position.z};
        // The tolerance of 0.06 m is wider than the 0.05 m between the pane and the outer plane of
        // the store's far wall, so for the window it is the id check above that tells pane from
        // shell.
        EXPECT_NEAR(at[c.axis], c.at, 0.06f * u);
    }
    // Through the hall's doorway out into the yard a ray meets nothing of the hall.
    TraceResult out;
    // The same place and direction as the ray above the doorway, only at eye height. It reaches 5
    // m beyond the wall and may meet the ground or another object there, but not the shell.
    const bool met = trace->TraceRay({0, eye, -5.5f * u}, {1, 0, 0}, 10.0f * u, -1, out, nullptr, nullptr);
    EXPECT_TRUE(!met || out.HitObject == nullptr || out.HitObject->m_SaveID != worldfile::kDemoHallShellSaveId)
        << "met the hall's shell at x " << out.Position.x;
}

TEST_F(DemoRoomShellsTest, ACrateThrownAtTheStoresWallStopsThereAndRestsOnTheFloor)
{
    test::LogLines log;
    DemoTerrainWorld level(worldfile::kDemoWorldFilePath);
    ASSERT_TRUE(level.Loaded());
    // The first crate, at rest in the store's west half since the load: a hit wakes it (as a
    // bullet's impulse does), and it goes at 8 m/s for the store's west wall and on across it
    // towards the hall's door wall.
    const uint32_t crate = worldfile::DemoFallingCrateSpots()[0].saveId;
    TWorldModel* model = Brush(*level.World(), crate);
    ASSERT_NE(model, nullptr);
    const Vector3 start = model->GetWorldPosition();
    // The impulse is tiny because it only has to wake the crate. The speed of the throw is set
    // directly on the body further down.
    level.World()->ApplyObjectImpulse(model, start, Vector3(0.0f, 1.0f, 0.0f), 0.001f);
    const float dt = 1.0f / 60.0f;
    level.World()->Update(level.World()->GetWorldTime() + dt, dt, 1);
    level.World()->SuspendThreads(2);
    // The cast gives null both when the crate has no controller and when it has one of another
    // kind, so the assertion covers the two cases.
    auto* controller = dynamic_cast<TWorldBodyController*>(model->m_PhysicsCtrl);
    ASSERT_NE(controller, nullptr) << "the hit woke its body";
    ASSERT_NE(controller->GetBody(), nullptr);
    // The crate moves 8 m/s towards the west wall and 6 m/s towards the door wall, 10 m/s over the
    // ground, with a slight lift of 1 m/s.
    controller->GetBody()->SetLinearVel(Vector3(-8.0f, 1.0f, -6.0f) * u);
    RunDemoCrates(*level.World(), 6.0f);
    const Vector3 rest = model->GetWorldPosition();
    const float h = worldfile::kDemoCrateHalf;
    // The centre of a crate flush against the wall at x = -5 lies h away from it. Asking for 0.9 *
    // h leaves a tenth of the half size for contact slack, while a crate that went into the wall
    // fails.
    EXPECT_GT(rest.x, -5.0f * u + 0.9f * h) << "inside the store's west wall";
    // The door wall stands at z = 0, so the same margin needs no offset here.
    EXPECT_GT(rest.z, 0.9f * h) << "inside the store's door wall";
    EXPECT_LT(rest.z, 10.0f * u);
    // A crate lying flat on a face has its centre h above the floor's top.
    EXPECT_NEAR(rest.y, worldfile::kDemoFloorTop + h, 0.1f * u) << "on the store's floor";
}

} // namespace
} // namespace Vesk::kavrel
