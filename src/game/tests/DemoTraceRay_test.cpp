// The demo's ray from the camera: once a second, logged with what it hits.
#include "game/tests/showcase/DemoTraceRay.h"

#include "DemoServerTest.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Core/VScriptSave.h"
#include "MeshSystem/VmfModelRef.h"
#include "Visibility/Camera.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"
#include "world/BreakableWriters.h"
#include "world/BrushWriters.h"
#include "world/WorldChunkWriters.h"
#include "world/WorldFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vesk::kavrel
{
namespace
{

// Loads a world holding a single box and traces rays through it from a camera, once towards the
// box and once away from it. AddFile copies bytes into a block of their own and registers them as
// a memory file; the fixture uses it for the box model and for the world that names it. The test
// feeds frame times to DemoTraceRay, whose return value tells whether a ray was traced in that
// frame.
void AddFile(const char* name, const worldfile::Bytes& bytes)
{
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    ASSERT_EQ(VFS_AddMemoryFile(name, block, int(bytes.size())), 1);
}

class DemoTraceRayTest : public DemoServerTest
{
protected:
    void SetUp() override
    {
        StartServer("DemoTraceRayTest");
        AddFile("raybox.vmf", worldfile::BoxModelFile({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}));
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* qt = root.NewBlock("QuadTree");
        qt->NewKey("AreaWidth")->AddFloat(256.0f);
        qt->NewKey("AreaLength")->AddFloat(256.0f);
        qt->NewKey("MinHeight")->AddFloat(-10.0f);
        qt->NewKey("MaxHeight")->AddFloat(50.0f);
        qt->NewKey("Subdiv")->AddInt(8);
        worldfile::BrushDesc box;
        box.saveId = 42;
        box.name = "raybox.vmf";
        // The box is one unit deep around z = 5, so its near face lies at 4.5, where the test
        // expects the hit.
        box.position = {0.0f, 1.0f, 5.0f};
        worldfile::WorldComposer file;
        file.AddChunk(worldfile::ChunkTag("PROP"), worldfile::PropertiesChunk(root));
        file.AddChunk(worldfile::ChunkTag("BRSH"), worldfile::BrushesPayload({box}));
        AddFile("raytest.vwd", file.Build());
        m_World = new TerrainWorld();
        ASSERT_TRUE(m_World->Load("raytest.vwd", nullptr));
    }
    void TearDown() override
    {
        if (m_World != nullptr)
        {
            m_World->Shutdown();
            delete m_World;
        }
        // Released after the world whose brush used the model, and before the files are removed.
        VmfModelRef::ReleaseAll();
        VFS_RemoveMemoryFile("raytest.vwd", 1);
        VFS_RemoveMemoryFile("raybox.vmf", 1);
        StopServer();
    }
    // Owned by the fixture: made in SetUp, shut down and deleted in TearDown.
    TerrainWorld* m_World = nullptr;
};

TEST_F(DemoTraceRayTest, EachSecondARayLogsWhatItHits)
{
    Camera camera;
    camera.SetPosition(Vector3(0.0f, 1.0f, 0.0f));
    camera.SetTarget(Vector3(0.0f, 1.0f, 10.0f));
    camera.Update();
    test::LogLines log;
    DemoTraceRay rays;
    // 0.6 seconds is short of the full second; the next call brings the sum to 1.2 and the ray is
    // due.
    EXPECT_FALSE(rays.Frame(0.6f, m_World, &camera));
    EXPECT_TRUE(rays.Frame(0.6f, m_World, &camera));
    EXPECT_TRUE(log.Contains("Trace: the ray from (0.00, 1.00, 0.00) hits world model 42 at (0.00, 1.00, 4.50)"));
    // Turned round, the camera has the box behind it, so the same start point now gives a miss.
    camera.SetTarget(Vector3(0.0f, 1.0f, -10.0f));
    camera.Update();
    // Whether or not the spare 0.2 is carried over, 0.5 is too short and the next 0.5 reaches the
    // second, with 1.0 or 1.2.
    EXPECT_FALSE(rays.Frame(0.5f, m_World, &camera));
    EXPECT_TRUE(rays.Frame(0.5f, m_World, &camera));
    // The expected text takes the length from the routine's own constant, so it follows a change
    // there.
    char nothing[96];
    std::snprintf(nothing, sizeof nothing, "Trace: the ray from (0.00, 1.00, 0.00) hits nothing within %.0f",
                  double(DemoTraceRay::kLength));
    EXPECT_TRUE(log.Contains(nothing));
    EXPECT_EQ(rays.Rays(), 2u);
    EXPECT_EQ(rays.Hits(), 1u);
    // Without a world or a camera nothing is traced.
    EXPECT_FALSE(rays.Frame(2.0f, nullptr, &camera));
    // Two seconds would be enough for a ray, so the refusal comes from the null pointer and not
    // from the timer.
    EXPECT_FALSE(rays.Frame(2.0f, m_World, nullptr));
}

} // namespace
} // namespace Vesk::kavrel
