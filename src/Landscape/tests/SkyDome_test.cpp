// The sky on the headless device: its box, flare and query quads, the "Sky" block, the top face's
// culling, the flare's intensity from the device's own occlusion query (a stand-in query only for
// results that are not ready and for errors) and the query across a device reset.
#include "LandTestSupport.h"

#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "PhysicsConfig.h"
#include "Landscape/SkyDome.h"
#include "RenderSystem/Texture.h"

#include <cmath>
#include <functional>

namespace
{

using namespace Vesk;
using RenderTest::Calls;
using Gpu::DeviceCall;

class SkyTest : public LandTest::LandData
{
protected:
    // The demo's "Sky" block, loaded.
    bool LoadDemoSky(SkyDome& sky)
    {
        if (!m_World.Load(landscape::kDemoWorldPath))
            return false;
        const VScriptBlock* block = m_World.GetBlock("Sky");
        return block != nullptr && sky.LoadProperties(*block);
    }
    // One frame of the sky seen by the camera; the draws counted.
    uint32_t Draw(SkyDome& sky, Camera& cam, float dt = 0.1f)
    {
        const float fog[4] = {0.6f, 0.7f, 0.8f, 1.0f};
        uint32_t draws = 0;
        Frame(
            [&]
            {
                Gpu::ResetDeviceCallCounts();
                sky.Render(dt, cam.GetView(), cam.GetProjection(), &cam, fog, 1.0f, false);
                draws = Calls(DeviceCall::DrawIndexedPrimitive);
            });
        return draws;
    }
    VScript m_World;
};

// A query whose answers the test sets.
class ScriptedQuery : public SkyDome::Query
{
public:
    bool Begin() override
    {
        ++begins;
        return true;
    }
    bool End() override { return true; }
    HRESULT GetResult(uint32_t& count) override
    {
        count = result;
        return answer;
    }
    HRESULT answer = D3D_OK;
    uint32_t result = 0;
    int begins = 0;
};

TEST(SkyGeometry, TheBoxTheFlareAndTheQuerySquare)
{
    SkyDome::Vertex v[SkyDome::kNumVerts];
    uint16_t idx[SkyDome::kNumIndices];
    Vector3 top[4];
    const float s = 100.0f;
    SkyDome::BuildVertices(s, 0.4f, Matrix4::IDENTITY, 30.0f, 8.0f, v, idx, top);
    for (uint16_t i : idx)
        EXPECT_LT(i, SkyDome::kNumVerts);
    // Each face's triangles over its own corners: the two of the face, then the fog strip's two.
    const uint16_t side[12] = {2, 1, 0, 2, 3, 1, 1, 5, 4, 4, 0, 1};
    for (int32_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(idx[i], side[i]) << i;
        EXPECT_EQ(idx[36 + i], side[i] + 18) << "face 3, " << i;
    }
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(idx[48 + i], side[i] + 24) << "the top, " << i;
    // Side face 0 sits at x = -s: its raised corners lie 40 % up, the strip below them is coloured.
    for (int32_t c = 0; c < 6; ++c)
        EXPECT_FLOAT_EQ(v[c].x, -s) << c;
    EXPECT_FLOAT_EQ(v[0].y, -s + 2.0f * s * 0.4f);
    EXPECT_FLOAT_EQ(v[4].y, -s);
    EXPECT_EQ(v[0].color, 0u);
    EXPECT_EQ(v[4].color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v[0].v, 0.4990234375f * 0.6f);
    // Face 1 takes the second half of the texture, ending past 1.
    EXPECT_FLOAT_EQ(v[6 + 2].v, 0.5009765625f);
    EXPECT_FLOAT_EQ(v[6 + 4].v, 1.0009765625f);
    // The top at y = s, its corners kept; flare and query squares of their sizes.
    for (int32_t c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(v[24 + c].y, s);
        EXPECT_FLOAT_EQ(top[c].y, s);
        EXPECT_FLOAT_EQ(std::fabs(v[28 + c].x), 30.0f);
        EXPECT_FLOAT_EQ(std::fabs(v[32 + c].y), 8.0f);
    }
    const uint16_t flare[6] = {30, 29, 28, 30, 31, 29};
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(idx[54 + i], flare[i]);
        EXPECT_EQ(idx[60 + i], flare[i] + 4);
    }
    // Without fog the strip is empty: its corners coincide.
    SkyDome::BuildVertices(s, 0.0f, Matrix4::IDENTITY, 30.0f, 8.0f, v, idx, top);
    EXPECT_FLOAT_EQ(v[0].y, v[4].y);
    EXPECT_FLOAT_EQ(v[1].z, v[5].z);
    // The transform scales and moves every corner.
    Matrix4 m = Matrix4::IDENTITY;
    m.SetScaling(2.0f, 1.0f, 1.0f);
    m.SetTranslationPart(Vector3(0.0f, 10.0f, 0.0f));
    SkyDome::BuildVertices(s, 0.0f, m, 30.0f, 8.0f, v, idx, top);
    EXPECT_FLOAT_EQ(v[0].x, -2.0f * s);
    EXPECT_FLOAT_EQ(top[0].y, s + 10.0f);
}

TEST_F(SkyTest, TheSkyBlockLoadsTheFacesAndTheFlare)
{
    SkyDome sky;
    ASSERT_TRUE(LoadDemoSky(sky));
    EXPECT_TRUE(sky.HasGeometry());
    for (int32_t f = 0; f < SkyDome::NUM_FACES; ++f)
        EXPECT_NE(sky.GetTexture(f), nullptr) << f;
    EXPECT_FLOAT_EQ(sky.m_FlareSize, 160.0f);
    EXPECT_EQ(sky.m_FlareSky, 96);
    EXPECT_FLOAT_EQ(sky.m_FlarePos.z, 1800.0f);
    EXPECT_TRUE(sky.HasQuery()) << "a flare alpha above 0.001 makes the query";
    EXPECT_TRUE(m_Server->IsRestorableResourceRegistered(&sky));
    EXPECT_EQ(sky.GetTypeTag(), 0x51555259u);

    using Block = VScriptSave::Block;
    struct Case
    {
        const char* text;
        std::function<void(Block*)> build;
        bool loads;
        const char* warning;
        float flareSize;
    } cases[] = {
        {"no size", [](Block* b) { b->NewKey("Fog")->AddFloat(0.2f); }, false, "WARNING: Size not defined for skybox",
         0.0f},
        {"a flare that does not load",
         [](Block* b)
         {
             b->NewKey("Size")->AddFloat(100.0f);
             b->NewKey("Flare")->AddString("textures:missing.tga");
             b->NewKey("FlareSize")->AddFloat(5.0f);
         },
         true, nullptr, 0.0f},
        {"a scale of two values",
         [](Block* b)
         {
             b->NewKey("Size")->AddFloat(100.0f);
             VScriptSave::Key* k = b->NewKey("scale");
             k->AddFloat(1.0f);
             k->AddFloat(2.0f);
         },
         true, "needs three floats", 0.0f},
        {"a flare",
         [](Block* b)
         {
             b->NewKey("Size")->AddFloat(100.0f);
             b->NewKey("Flare")->AddString("textures:sky\\sun.tga");
             b->NewKey("FlareSize")->AddFloat(5.0f);
         },
         true, nullptr, 5.0f},
    };
    auto Bytes = [](const std::function<void(Block*)>& build)
    {
        Block root{Block::Root{}};
        build(root.NewBlock("Sky"));
        const std::vector<uint8_t> bytes = physicsconfig::FileBytes(root);
        return std::string(bytes.begin(), bytes.end());
    };
    for (const Case& c : cases)
    {
        Write("sky_case.veskvs", Bytes(c.build));
        RenderTest::WriteFuzzSeed("world_blocks", std::string("sky.") + c.text, Bytes(c.build));
        VScript script;
        ASSERT_TRUE(script.Load("sky_case.veskvs")) << c.text;
        const VScriptBlock* block = script.GetBlock("Sky");
        ASSERT_NE(block, nullptr) << c.text;
        RenderTest::LogLines log;
        SkyDome other;
        EXPECT_EQ(other.LoadProperties(*block), c.loads) << c.text;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Has(c.warning)) << log.All();
        }
        EXPECT_FLOAT_EQ(other.m_FlareSize, c.flareSize) << c.text;
    }
}

TEST_F(SkyTest, TheTopIsLeftOutWhenAllItsCornersLieOutsideOnePlane)
{
    SkyDome sky;
    ASSERT_TRUE(LoadDemoSky(sky));
    sky.SetQuery(nullptr);
    sky.m_FlareSky = 0;
    struct Case
    {
        Vector3 at;
        bool top;
    } cases[] = {
        {{0, 1000, 300}, true},    // looking up
        {{0, 700, 1000}, true},    // raised far enough to see its near edge
        {{0, 0, 1000}, false},     // at the horizon: all above the upper plane
        {{0, -1000, 300}, false},  // looking down: behind the near plane
    };
    for (const Case& c : cases)
    {
        Camera cam = Looking(Vector3(0, 0, 0), c.at);
        cam.SetProjection(0.9f, 0.75f, 1.0f, 100.0f); // a far plane nearer than the sky never culls it
        cam.Update();
        const uint32_t draws = Draw(sky, cam);
        EXPECT_EQ(sky.IsTopDrawn(), c.top) << c.at.y;
        EXPECT_EQ(draws, c.top ? 3u : 2u) << c.at.y;
    }
}

TEST_F(SkyTest, TheFlareFollowsTheDeviceQueryAndFadesByTheFrameTime)
{
    SkyDome sky;
    ASSERT_TRUE(LoadDemoSky(sky));
    sky.m_SubSurface = 0.0f;
    ASSERT_TRUE(sky.HasQuery());
    Camera cam = Looking(Vector3(0, 0, 0), sky.m_FlarePos);
    // The first frame only asks.
    EXPECT_EQ(Draw(sky, cam), 5u) << "two sides, top, query, glow";
    EXPECT_TRUE(sky.IsFlareOnScreen());
    EXPECT_EQ(sky.GetIntensity(), 0.0f);
    EXPECT_GT(sky.GetExpectedCount(), 0u);
    // The square is in plain view: the answers are full, the intensity rises by the frame time.
    for (int32_t frame = 1; frame <= 3; ++frame)
    {
        Draw(sky, cam, 0.25f);
        EXPECT_NEAR(sky.GetIntensity(), 0.25f * float(frame), 1e-5f) << frame;
    }
    Draw(sky, cam, 0.5f);
    EXPECT_NEAR(sky.GetIntensity(), 1.0f, 1e-5f) << "never past the target";
    // Looking away: off screen, intensity 0 at once, no query.
    Camera away = Looking(Vector3(0, 0, 0), Vector3(-700, 900, -1800));
    EXPECT_EQ(Draw(sky, away), sky.IsTopDrawn() ? 3u : 2u) << "no query, no glow";
    EXPECT_FALSE(sky.IsFlareOnScreen());
    EXPECT_EQ(sky.GetIntensity(), 0.0f);
}

TEST_F(SkyTest, QueriesNotReadyErrorsAndOversizedResults)
{
    SkyDome sky;
    ASSERT_TRUE(LoadDemoSky(sky));
    sky.m_SubSurface = 0.0f;
    Camera cam = Looking(Vector3(0, 0, 0), sky.m_FlarePos);
    auto owned = std::make_unique<ScriptedQuery>();
    ScriptedQuery* q = owned.get();
    sky.SetQuery(std::move(owned));
    Draw(sky, cam);
    ASSERT_EQ(q->begins, 1);
    const uint32_t expected = sky.GetExpectedCount();
    ASSERT_GT(expected, 0u);
    // Half visible.
    q->result = expected / 2;
    const float half = float(expected / 2) / float(expected);
    Draw(sky, cam, 1.0f);
    EXPECT_FLOAT_EQ(sky.GetIntensity(), half);
    EXPECT_EQ(q->begins, 2);
    // Not ready: the last result stands and no query is asked this frame.
    q->answer = S_FALSE;
    q->result = expected;
    Draw(sky, cam, 1.0f);
    EXPECT_FLOAT_EQ(sky.GetIntensity(), half);
    EXPECT_EQ(q->begins, 2);
    // An error: nothing visible.
    q->answer = D3DERR_INVALIDCALL;
    Draw(sky, cam, 1.0f);
    EXPECT_EQ(sky.GetIntensity(), 0.0f);
    EXPECT_EQ(q->begins, 3);
    // Three times the expected count: fully visible, and each pixel counts three samples from now.
    q->answer = D3D_OK;
    q->result = expected * 3;
    Draw(sky, cam, 1.0f);
    EXPECT_EQ(sky.GetIntensity(), 1.0f);
    EXPECT_EQ(sky.GetSampleMultiplier(), 3u);
    EXPECT_EQ(sky.GetExpectedCount(), expected * 3);
    q->result = sky.GetExpectedCount() * 100;
    Draw(sky, cam, 1.0f);
    EXPECT_EQ(sky.GetSampleMultiplier(), 32u) << "at most 32";
}

TEST_F(SkyTest, TheQueryIsReleasedAndMadeAgainAroundAReset)
{
    SkyDome sky;
    ASSERT_TRUE(LoadDemoSky(sky));
    ASSERT_TRUE(sky.HasQuery());
    EXPECT_FALSE(sky.RestoreDeviceObjects(Device())) << "a query exists";
    EXPECT_TRUE(sky.HasQuery());
    EXPECT_NE(sky.ReleaseDeviceObjects(), 0u);
    EXPECT_FALSE(sky.HasQuery());
    ASSERT_TRUE(sky.RestoreDeviceObjects(Device()));
    EXPECT_TRUE(sky.HasQuery());
    EXPECT_EQ(sky.GetExpectedCount(), 0u);
    // Through the server's own reset.
    ASSERT_TRUE(m_Server->ResetDevice());
    EXPECT_TRUE(sky.HasQuery());
    sky.m_FlareAlpha = 0.0f;
    sky.ReleaseDeviceObjects();
    EXPECT_TRUE(sky.RestoreDeviceObjects(Device()));
    EXPECT_FALSE(sky.HasQuery()) << "no flare, no query";
}

} // namespace
