// The world renderer's console variables: all 45, registered one after the other in their order,
// each of its kind with its default.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldRenderVars.h"

namespace Vesk::test
{
namespace
{

struct VarDesc
{
    const char* name;
    uint16_t type;
    float value; // a bool or int default as a float
};

constexpr uint16_t B = ConVar::T_BOOL, I = ConVar::T_INT, F = ConVar::T_FLOAT;
const VarDesc kVars[] = {
    {"r_brushes", B, 1},
    {"r_entitys", B, 1},
    {"r_sky", B, 1},
    {"r_terrain", B, 1},
    {"r_terrainbatchmat", B, 0},
    {"r_depthmap", B, 1},
    {"r_depthmappass", B, 0},
    {"r_decalbias", F, 1.005f},
    {"r_decals", B, 1},
    {"r_glow", B, 0},
    {"r_dof", B, 1},
    {"r_dofsky", F, 1.0f},
    {"r_dofblur", F, 1.0f},
    {"r_dofblend", F, 1.0f},
    {"r_tex_filter", I, 1},
    {"r_nearclip", F, 0.5f},
    {"r_farclip", F, 4000.0f},
    {"r_lodfactor", F, 1.0f},
    {"r_fogfactor", F, 1.0f},
    {"r_waterreflections", B, 1},
    {"r_waterrefractions", B, 1},
    {"r_shadowmaps", B, 1},
    {"r_blurshadows", B, 1},
    {"r_shadowmapsize", I, 1024},
    {"r_shadowmaplimit", I, 0},
    {"r_flares", B, 1},
    {"r_motionblurenabled", B, 1},
    {"r_motionblur", F, 0.0f},
    {"r_csmdist", F, 1000.0f},
    {"r_csmsplits", I, 3},
    {"r_ssao", B, 0},
    {"r_tablefilter", B, 1},
    {"r_terrainlod", F, 600.0f},
    {"r_clippl", B, 0},
    {"rvs", B, 1},
    {"d_view_bbox", B, 0},
    {"d_showsm", B, 0},
    {"d_showlights", B, 0},
    {"d_view_cshape", B, 0},
    {"d_view_collision", B, 0},
    {"d_view_occluders", B, 0},
    {"d_debugshadows", B, 0},
    {"d_view_bsp", B, 0},
    {"d_view_portals", B, 0},
    {"d_view_land_bbox", B, 0},
};
static_assert(sizeof(kVars) / sizeof(kVars[0]) == 45);

// The variables' values as the program starts, before any test: a test that loads a level leaves
// the level's settings in them (its filters switch the glow on, say).
struct StartValue
{
    const ConVar* var;
    bool b;
    int32_t i;
    float f;
};
std::vector<StartValue> g_StartValues;

class StartValues : public ::testing::Environment
{
public:
    void SetUp() override
    {
        for (const ConVar* v = &r_brushes; v != nullptr && g_StartValues.size() < std::size(kVars);
             v = v->GetNext())
        {
            StartValue start{v, false, 0, 0.0f};
            if (v->GetType() == B)
                start.b = v->GetBool();
            else if (v->GetType() == I)
                start.i = v->GetInt();
            else if (v->GetType() == F)
                start.f = v->GetFloat();
            g_StartValues.push_back(start);
        }
    }
};
::testing::Environment* const g_StartValuesEnvironment = ::testing::AddGlobalTestEnvironment(new StartValues);

TEST(RenderVarsTest, AllAreRegisteredInOrderWithTheirKindAndDefault)
{
    ASSERT_EQ(g_StartValues.size(), std::size(kVars));
    for (size_t n = 0; n < std::size(kVars); ++n)
    {
        const VarDesc& d = kVars[n];
        const StartValue& v = g_StartValues[n];
        SCOPED_TRACE(d.name);
        EXPECT_STREQ(v.var->GetName(), d.name);
        EXPECT_EQ(v.var->GetType(), d.type);
        // Only this name is registered: a second definition elsewhere would shadow it.
        EXPECT_EQ(ConVar::Find(d.name), v.var);
        if (d.type == B)
            EXPECT_EQ(v.b, d.value != 0.0f);
        else if (d.type == I)
            EXPECT_EQ(v.i, int32_t(d.value));
        else
            EXPECT_FLOAT_EQ(v.f, d.value);
    }
}

TEST(RenderVarsTest, TheCreatorsResetPutsTheNearDistanceAtOne)
{
    r_nearclip.SetFloat(0.25f);
    r_farclip.SetFloat(100.0f);
    r_shadowmaplimit.SetInt(3);
    g_TerrainWorldCreator.ResetRenderSettings();
    EXPECT_FLOAT_EQ(r_nearclip.GetFloat(), 1.0f) << "not the registered 0.5";
    EXPECT_FLOAT_EQ(r_farclip.GetFloat(), 4000.0f);
    EXPECT_EQ(r_shadowmaplimit.GetInt(), 0);
    r_nearclip.SetFloat(0.5f);
}

} // namespace
} // namespace Vesk::test
