// The world properties chunk: the quad tree, the sun and its colour-mod colour, the fog, the
// filters and keys of the wrong shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Core/VScriptSave.h"
#include "RenderSystem/ShaderParameters.h"
#include "UI/ConVar.h"
#include "Visibility/QuadTree.h"
#include "WorldFileTestSupport.h"

namespace Vesk
{
namespace
{

using RenderTest::LogLines;
using test::WorldFileTest;
using namespace worldfile;
using Block = VScriptSave::Block;

// Wraps whatever fill adds to an empty root block as the only chunk of a world file and returns
// the file's bytes. A fill that adds nothing still gives a file with a properties chunk, just an
// empty one.
Bytes PropertiesFile(const std::function<void(Block&)>& fill)
{
    Block root{Block::Root{}};
    fill(root);
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), PropertiesChunk(root));
    return file.Build();
}

// The number of values decides the shape of the key: three for a colour or direction, four for
// SSAO. The test of wrong shapes uses this to write keys that are too short.
void Floats(Block* b, const char* key, std::initializer_list<float> values)
{
    VScriptSave::Key* k = b->NewKey(key);
    for (float f : values)
        k->AddFloat(f);
}

TEST_F(WorldFileTest, PropertiesBuildTheQuadTreeAndWarnWithoutIt)
{
    {
        LogLines log;
        ASSERT_TRUE(LoadWorld(PropertiesFile([](Block&) {})));
        EXPECT_EQ(m_World->GetQuadTree(), nullptr);
        EXPECT_TRUE(log.Has("WARNING: Quadtree not defined"));
    }
    // Each load gets a new world, so a value left by the load before cannot satisfy a check.
    FreshWorld();
    ASSERT_TRUE(LoadWorld(PropertiesFile(
        [](Block& root)
        {
            Block* qt = root.NewBlock("QuadTree");
            qt->NewKey("AreaWidth")->AddFloat(128.0f);
            qt->NewKey("AreaLength")->AddFloat(64.0f);
            qt->NewKey("Subdiv")->AddInt(4);
        })));
    ASSERT_NE(m_World->GetQuadTree(), nullptr);
    EXPECT_EQ(m_World->GetQuadTree()->GetGridSize(), 4);

    struct Case
    {
        const char* what;
        float width;
        int32_t subdiv;
        const char* warning;
    };
    // Each row breaks one rule and keeps the length at 64. 1 << 20 is 1048576, which is a power of
    // two, so the last row is refused for its size and not by the rule of the first row.
    const Case refused[] = {
        {"a subdivision that is not a power of two", 64.0f, 3, "cannot be built (subdivision 3)"},
        {"no extent", 0.0f, 4, "cannot be built (0 x 64, subdivision 4)"},
        {"a grid too large to hold", 64.0f, 1 << 20, "subdivision 1048576)"},
    };
    for (const Case& c : refused)
    {
        FreshWorld();
        LogLines log;
        // A refused tree does not fail the load: LoadWorld still succeeds, and only the tree
        // pointer stays null.
        ASSERT_TRUE(LoadWorld(PropertiesFile(
            [&c](Block& root)
            {
                Block* qt = root.NewBlock("QuadTree");
                qt->NewKey("AreaWidth")->AddFloat(c.width);
                qt->NewKey("AreaLength")->AddFloat(64.0f);
                qt->NewKey("Subdiv")->AddInt(c.subdiv);
            })));
        EXPECT_EQ(m_World->GetQuadTree(), nullptr) << c.what;
        EXPECT_TRUE(log.Has(c.warning)) << c.what << "\n" << log.All();
    }
}

TEST_F(WorldFileTest, TheSunAndTheFog)
{
    struct Case
    {
        const char* what;
        std::function<void(Block&)> fill;
        // Runs on the loaded world, after fill has written the tree the world was loaded from.
        std::function<void(const TerrainWorld&)> check;
    };
    const Case cases[] = {
        {"no Env keeps the construction defaults", [](Block&) {},
         [](const TerrainWorld& w)
         {
             EXPECT_EQ(w.m_FogColor, 0xFFFFFFFFu);
             EXPECT_FLOAT_EQ(w.m_FogStart, 0.875f);
             EXPECT_EQ(w.m_HasSun, 0);
         }},
        {"ColorMod missing: 0.7 of the normalised diffuse",
         [](Block& root) {
             // The length of (3, 0, 4) is 5, so the normalised colour is (0.6, 0, 0.8) and 0.7 of
             // it is (0.42, 0, 0.56). The sun's own diffuse stays as written, which is why its x
             // is still 3.
             Floats(root.NewBlock("Env")->NewBlock("SunLight"), "Diffuse", {3.0f, 0.0f, 4.0f});
         },
         [](const TerrainWorld& w)
         {
             EXPECT_EQ(w.m_HasSun, 1);
             EXPECT_FLOAT_EQ(w.m_ColorModColor[0].x, 0.7f * 0.6f);
             EXPECT_FLOAT_EQ(w.m_ColorModColor[1].z, 0.7f * 0.8f);
             EXPECT_FLOAT_EQ(w.m_Sun.m_Diffuse.x, 3.0f);
         }},
        {"a black sun gives a black colour-mod colour",
         [](Block& root)
         {
             Block* sun = root.NewBlock("Env")->NewBlock("SunLight");
             // A zero vector has no length to divide by, and a plain normalise would give NaN. The
             // colour must come out as zero, while the explicit ColorMod of 2 is still stored.
             Floats(sun, "Diffuse", {0.0f, 0.0f, 0.0f});
             sun->NewKey("ColorMod")->AddFloat(2.0f);
         },
         [](const TerrainWorld& w)
         {
             EXPECT_EQ(w.m_ColorModColor[0].x, 0.0f);
             EXPECT_FALSE(std::isnan(w.m_ColorModColor[0].y));
             EXPECT_FLOAT_EQ(w.m_SunColorModulation, 2.0f);
         }},
        {"direction, ambient and shadow",
         [](Block& root)
         {
             Block* sun = root.NewBlock("Env")->NewBlock("SunLight");
             Floats(sun, "Direction", {0.0f, -1.0f, 0.0f});
             // In bytes, 1.0 gives 255 (FF), 0.5 gives 127.5 and so 127 (7F), and 0 gives 00,
             // below a top byte of FF. Rounding instead of truncating would give 80 for the middle
             // one.
             Floats(sun, "Ambient", {1.0f, 0.5f, 0.0f});
             // The world stores the complement of the key: 1 - 0.25 = 0.75.
             sun->NewKey("Shadow")->AddFloat(0.25f);
             sun->NewKey("HasOutdoor")->AddBool(false);
         },
         [](const TerrainWorld& w)
         {
             EXPECT_FLOAT_EQ(w.m_SunLightVector.y, 1.0f) << "the negated direction";
             EXPECT_EQ(w.m_SunAmbientPacked, 0xFFFF7F00u) << "bytes of the components times 255, truncated";
             EXPECT_FLOAT_EQ(w.m_SunShadowWeight, 0.75f);
             EXPECT_EQ(w.m_Outdoor, 0);
         }},
        {"fog colour and range",
         [](Block& root)
         {
             Block* env = root.NewBlock("Env");
             // The key holds a signed integer, so the colour is cast and only its bits count. Red
             // FF becomes 1.0 and green 80 becomes 128 / 255, about 0.502; the top byte 80 does
             // not reach w, which stays 0.
             env->NewKey("FogColor")->AddInt(int32_t(0x80FF8000u));
             env->NewKey("FogEnd")->AddFloat(0.5f);
         },
         [](const TerrainWorld& w)
         {
             EXPECT_EQ(w.m_FogColor, 0x80FF8000u);
             EXPECT_FLOAT_EQ(w.m_FogColorFloats.x, 1.0f);
             EXPECT_NEAR(w.m_FogColorFloats.y, 128.0f / 255.0f, 1e-6f);
             EXPECT_EQ(w.m_FogColorFloats.w, 0.0f);
             EXPECT_FLOAT_EQ(w.m_FogEnd, 0.5f);
             // Only FogEnd was given, so the start keeps its construction default.
             EXPECT_FLOAT_EQ(w.m_FogStart, 0.875f);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FreshWorld();
        ASSERT_TRUE(LoadWorld(PropertiesFile(c.fill)));
        c.check(*m_World);
    }
}

TEST_F(WorldFileTest, FiltersSetTheirConsoleVariables)
{
    // Console variables belong to the process and not to the world, so they keep their values
    // across FreshWorld. That is how the second load can show that a missing key switches them off
    // again.
    ConVar* ssao = ConVar::Find("r_ssao");
    ConVar* glow = ConVar::Find("r_glow");
    ASSERT_TRUE(ssao != nullptr && glow != nullptr);
    ASSERT_TRUE(LoadWorld(PropertiesFile(
        [](Block& root)
        {
            Block* f = root.NewBlock("Filters");
            Floats(f, "SSAO", {0.5f, 1.0f, 2.0f, 3.0f});
            f->NewKey("GlowEnabled")->AddBool(true);
            // 51 / 255 = 0.2, the value expected in z below.
            f->NewKey("GlowSky")->AddInt(51);
        })));
    EXPECT_TRUE(ssao->GetBool());
    EXPECT_TRUE(glow->GetBool());
    EXPECT_FLOAT_EQ(m_World->m_Params[2].z, 0.2f) << "the sky glow is stored over 255";
    EXPECT_FLOAT_EQ(m_World->m_Params[2].x, 8.0f) << "the default glow factor";

    FreshWorld();
    ASSERT_TRUE(LoadWorld(PropertiesFile([](Block& root) { root.NewBlock("Filters"); })));
    EXPECT_FALSE(ssao->GetBool()) << "a missing SSAO key clears it";
    EXPECT_FALSE(glow->GetBool());
    EXPECT_FLOAT_EQ(m_World->m_Params[2].z, 1.0f) << "the sky glow's default, 255 over 255";

    // With the glow off its values are still taken.
    FreshWorld();
    ASSERT_TRUE(LoadWorld(PropertiesFile(
        [](Block& root)
        {
            Block* f = root.NewBlock("Filters");
            f->NewKey("GlowSky")->AddInt(102);
            // The three factors go to x, y and w of the parameter, because z holds the sky glow:
            // here 102 / 255 = 0.4.
            Floats(f, "GlowFactor", {2.0f, 3.0f, 4.0f});
        })));
    EXPECT_FALSE(glow->GetBool());
    EXPECT_FLOAT_EQ(m_World->m_Params[2].x, 2.0f);
    EXPECT_FLOAT_EQ(m_World->m_Params[2].y, 3.0f);
    EXPECT_FLOAT_EQ(m_World->m_Params[2].z, 0.4f);
    EXPECT_FLOAT_EQ(m_World->m_Params[2].w, 4.0f);
}

TEST_F(WorldFileTest, TheTerrainBlockSetsTheShadersTerrainProjection)
{
    ASSERT_NE(Shader::g_pShaderParameters, nullptr);
    // The parameter may not be registered yet when this test runs alone or first, so the test adds
    // it when the lookup gives a negative index.
    int32_t index = Shader::g_pShaderParameters->FindIndex("TerrainProj");
    if (index < 0)
    {
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        index = Shader::g_pShaderParameters->AddFloat4("TerrainProj", zero);
    }
    // The pointer leads into the parameter's own storage, so the checks after the load read what
    // the load wrote. Zeroing it first keeps values from an earlier load from passing.
    float* value = Shader::g_pShaderParameters->GetFloat4(uint32_t(index)).Value;
    std::fill(value, value + 4, 0.0f);
    // The terrain's file is missing: the terrain is left out, the projection keeps its values.
    ASSERT_TRUE(LoadWorld(PropertiesFile(
        [](Block& root) { root.NewBlock("Terrain")->NewKey("TerrainVLD")->AddString("none.vlnd"); })));
    EXPECT_EQ(m_World->GetTerrain(), nullptr);
    EXPECT_FLOAT_EQ(value[0], 0.00011100011f);
    EXPECT_FLOAT_EQ(value[1], -0.00011100011f);
    EXPECT_FLOAT_EQ(value[3], 0.5f);
}

TEST_F(WorldFileTest, KeysOfTheWrongShapeAreIgnoredWithAWarning)
{
    // This log stays open over both loads, so the checks at the end also search the lines of the
    // first one.
    LogLines log;
    ASSERT_TRUE(LoadWorld(PropertiesFile(
        [](Block& root)
        {
            Block* sun = root.NewBlock("Env")->NewBlock("SunLight");
            Floats(sun, "Diffuse", {1.0f, 1.0f}); // one float short
            sun->NewKey("Direction")->AddInt(3);  // not a float
            Floats(root.NewBlock("Filters"), "SSAO", {0.5f});
        })));
    // A short key is dropped whole: x stays at 0 and does not take the 1.0 that was present. The
    // direction likewise keeps its default, which points down with y at -1.
    EXPECT_EQ(m_World->m_Sun.m_Diffuse.x, 0.0f);
    EXPECT_FLOAT_EQ(m_World->m_SunDirection.y, -1.0f);
    EXPECT_TRUE(log.Has("WARNING: World property <Diffuse> needs 3 floats and is ignored")) << log.All();
    EXPECT_TRUE(log.Has("WARNING: World property <Direction> needs 3 floats"));
    EXPECT_TRUE(log.Has("WARNING: World property <SSAO> needs 4 floats"));

    // A chunk that is no tree at all.
    FreshWorld();
    WorldComposer file;
    // Eight bytes that do not form a block tree cost the world its properties but not the load,
    // which still returns true.
    file.AddChunk(ChunkTag("PROP"), {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(LoadWorld(file.Build()));
    EXPECT_TRUE(log.Has("WARNING: Broken properties chunk in <test.vwd>")) << log.All();
    EXPECT_EQ(m_World->GetQuadTree(), nullptr);
}

} // namespace
} // namespace Vesk
