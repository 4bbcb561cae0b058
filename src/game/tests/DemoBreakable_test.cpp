// The demo level's breakable crate: loaded with the demo world file, its explosion definitions
// and the crate model, hit until it breaks into its parts, and an explosion where it stood.
#include "game/DemoBreakable.h"

#include "Core/LoadBuffer.h"
#include "DemoServerTest.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoTerrainWorld.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

class DemoBreakableTest : public DemoServerTest
{
protected:
    void SetUp() override
    {
        StartServer("DemoBreakableTest");
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
            Add(f.path, f.bytes);
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            Add(f.path, f.data);
    }
    void TearDown() override
    {
        for (const std::string& p : m_Paths)
            VFS_RemoveMemoryFile(p.c_str(), 1);
        StopServer();
    }
    void Add(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_EQ(VFS_AddMemoryFile(path.c_str(), block, int(bytes.size())), 1) << path;
        m_Paths.push_back(path);
    }
    std::vector<std::string> m_Paths;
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
