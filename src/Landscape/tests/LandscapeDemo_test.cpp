// The demo level's ground and explosion definitions, as the data builder writes them.
#include <filesystem>

#include <gtest/gtest.h>

#include "Collision/Collision.h"
#include "Core/VScript.h"
#include "Landscape/LandScape.h"
#include "Landscape/QuadTreeMesh.h"
#include "World/ExplosionDefines.h"
#include "landscape/LandscapeDemo.h"
#include "resvault/resvault.h"

namespace Vesk
{
namespace
{

// Writes the builder's terrain and explosion files to disk and loads them with the engine's own
// readers, comparing the ground with the function that defines its height. On the way the same
// bytes become fuzz seeds.
TEST(LandscapeDemo, TheDemoGroundAndExplosionsLoad)
{
    // True only if this test started the file system, which decides whether it is shut down at the
    // end.
    const bool started = VFS_IsInit() == 0 && VFS_Init() != 0;
    const std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "landscape_demo";
    std::filesystem::create_directories(dir);
    const std::vector<landscape::DemoFile> files = landscape::LandscapeDemoFiles();
    ASSERT_GE(files.size(), 2u);
    const std::string land = (dir / "terrain.vlnd").string();
    const std::string explosions = (dir / "explosions.veskvs").string();
    // The first two entries are taken by position: terrain, then explosions. Reordering the
    // builder's list would feed each reader the wrong bytes. The world properties below are looked
    // up by path instead.
    ASSERT_TRUE(landscape::WriteFile(land.c_str(), files[0].bytes));
    ASSERT_TRUE(landscape::WriteFile(explosions.c_str(), files[1].bytes));
    const std::filesystem::path seeds = std::filesystem::path(VESK_FUZZ_SEED_DIR);
    std::filesystem::create_directories(seeds / "landscape_file");
    std::filesystem::create_directories(seeds / "explosion_defines");
    ASSERT_TRUE(landscape::WriteFile((seeds / "landscape_file" / "demo").string().c_str(), files[0].bytes));
    ASSERT_TRUE(landscape::WriteFile((seeds / "explosion_defines" / "demo").string().c_str(), files[1].bytes));
    // The world properties ("Terrain" and "Sky" blocks) seed their reader's fuzz target.
    std::filesystem::create_directories(seeds / "world_blocks");
    for (const landscape::DemoFile& f : files)
    {
        if (f.path == landscape::kDemoWorldPath)
        {
            ASSERT_TRUE(landscape::WriteFile((seeds / "world_blocks" / "demo").string().c_str(), f.bytes));
        }
    }

    const bool collision = IsCollisionBuildEnabled();
    // Has to be on during Load, since the height queries below depend on the collision data built
    // there. The former value is restored at once.
    SetCollisionBuildEnabled(true);
    LandScape ground;
    ASSERT_TRUE(ground.Load(land.c_str(), 0, LandScape::kNoFormatOverride));
    SetCollisionBuildEnabled(collision);
    EXPECT_EQ(ground.GetTerrainMesh()->GetNumLeafs(), 64);
    EXPECT_EQ(ground.GetTerrainMesh()->GetVertexFormat(), 7);
    // 65 samples along a side bound 64 cells.
    EXPECT_EQ(ground.GetHeightMap().GetWidth(), 65u);
    // The middle, a point between, and the ground's corners (its height map spans it): the whole
    // ground lies inside the landscape's collision grid.
    const float* lo = ground.GetHeightMap().GetMin();
    const float* hi = ground.GetHeightMap().GetMax();
    // Index 0 of a corner is x and index 1 is z, as the points below use them.
    EXPECT_LT(lo[0], -1900.0f);
    EXPECT_GT(hi[1], 1900.0f);
    // Points start at y = 500 because GetHeight finds only ground below the point. The corner
    // points are moved 5 units inwards to stay on the mesh.
    for (const Vector3& p :
         {Vector3(0.0f, 500.0f, 0.0f), Vector3(1234.0f, 500.0f, -1777.0f),
          Vector3(lo[0] + 5.0f, 500.0f, lo[1] + 5.0f), Vector3(hi[0] - 5.0f, 500.0f, hi[1] - 5.0f),
          Vector3(lo[0] + 5.0f, 500.0f, hi[1] - 5.0f)})
    {
        float height = 0.0f;
        ASSERT_TRUE(ground.GetTerrainMesh()->GetHeight(p, height)) << p.x;
        // The mesh is flat between its vertices while DemoHeight is evaluated at the exact point,
        // so the two agree only within a tolerance.
        EXPECT_NEAR(height, landscape::DemoHeight(p.x, p.z), 5.0f) << p.x;
    }

    ExplosionDefines defs;
    ASSERT_TRUE(defs.Load(explosions.c_str()));
    EXPECT_EQ(defs.GetNumModels(), 2);
    ASSERT_NE(defs.Find("crate"), nullptr);
    EXPECT_EQ(defs.Find("crate")->m_NumParts, 4);
    EXPECT_STREQ(defs.Find("BARREL")->m_Parts[0].m_PhysicsMaterial.Get(), "Metal");
    if (started)
        VFS_Shutdown();
}

} // namespace
} // namespace Vesk
