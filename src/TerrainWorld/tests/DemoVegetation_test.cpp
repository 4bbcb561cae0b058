// The demo yard's plants: the world file names the map, the world loads it with its tree and
// grass, both models keep their group, and the plants' programs compile with every constant the
// batched draws set.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ShaderCompileCheck.h"
#include "TerrainWorld/Vegetation.h"
#include "WorldFileTestSupport.h"
#include "support/LogLines.h"
#include "world/DemoVegetation.h"

namespace Vesk::test
{
namespace
{

TEST(DemoVegetationTest, ThePlantsProgramsDeclareWhatTheBatchedDrawsSet)
{
    const ShaderCompileCase cases[] = {
        {"Plants.vsh", "VS", "vs_2_0", {"TCameraViewProj", "TWorld", "TDeformFactor1", "TCameraWorldPos", "TFogParameters"}},
        {"PlantsCaster.vsh", "VS", "vs_2_0", {"TWorldViewProjection"}},
    };
    for (const ShaderCompileCase& c : cases)
        ExpectShaderCompiles(c);
}

TEST(DemoVegetationTest, TheMapPlacesTreesAndGrassInsideTheGridOfTheYard)
{
    const vegmap::Map m = worldfile::DemoVegetationMap();
    ASSERT_EQ(m.objects.size(), 2u);
    int32_t trees = 0, grass = 0;
    for (const vegmap::Instance& i : m.instances)
    {
        // The grid starts at the world's origin: a plant at negative x or z would be left out.
        EXPECT_GT(i.rows[9], 0.0f);
        EXPECT_GT(i.rows[11], 10.0f) << "outdoors, beyond the store's window";
        (i.objectId == 0 ? trees : grass) += 1;
    }
    EXPECT_EQ(trees, 8);
    EXPECT_EQ(grass, 30);
}

TEST_F(WorldFileTest, TheDemoWorldLoadsItsVegetation)
{
    std::vector<worldfile::WorldDemoFile> files;
    worldfile::AppendDemoVegetationFiles(files);
    std::vector<std::unique_ptr<MemoryWorldFile>> mounted;
    for (const worldfile::WorldDemoFile& f : files)
        mounted.push_back(std::make_unique<MemoryWorldFile>(f.path.c_str(), f.bytes, false));
    RenderTest::LogLines log;
    ASSERT_TRUE(LoadWorld(worldfile::DemoWorldFile()));
    EXPECT_FALSE(log.Has("WARNING: Failed to load vegetation map")) << log.All();
    EXPECT_FALSE(log.Has("WARNING: Failed to initialize vegetation")) << log.All();
    const Vegetation* veg = m_World->m_Vegetation;
    ASSERT_NE(veg, nullptr) << log.All();
    EXPECT_EQ(veg->m_NumObjects, 2);
    EXPECT_EQ(veg->m_NumInstances, 38);
    for (int32_t i = 0; i < veg->m_NumObjects; ++i)
    {
        ASSERT_NE(veg->m_Objects[i].Lods[0].BModel, nullptr) << "object " << i << ": " << log.All();
        EXPECT_TRUE(veg->m_Objects[i].Lods[0].HasBox);
    }
}

} // namespace
} // namespace Vesk::test
