// The post chain inside the world frame: the glow is composited once (by the table filter when it
// draws), the table of the room the camera is in takes over from the world's, at once at the start
// of a level and by a cross-fade at a door, and motion blur's history is dropped when it is off.
#include <gtest/gtest.h>

#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldRenderVars.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "TerrainWorld/tests/PostEffectsFixture.h"

namespace Vesk::test
{
namespace
{

class PostFrameTest : public BrushWorldTest
{
protected:
    static void SetUpTestSuite() { s_Dir = MakeDemoShaderFolder("post_frame"); }
    static void TearDownTestSuite() { RemoveFolder(s_Dir); }
    void SetUp() override
    {
        BrushWorldTest::SetUp();
        m_Server->InitPostProcessFilters();
        ASSERT_TRUE(g_TerrainWorldCreator.InitWorldGlobals());
        m_Targets.Add(*m_Server);
        ASSERT_TRUE(LoadRooms(BrushesPayload({Crate(1, {5, 2, 5})})));
        ASSERT_TRUE(m_World->Initialize());
        ASSERT_NE(m_World->m_PostSceneTarget, nullptr);
    }
    void TearDown() override
    {
        m_World->Shutdown();
        delete m_World;
        m_World = nullptr;
        m_Targets.Remove(*m_Server);
        g_TerrainWorldCreator.ReleaseWorldGlobals();
        m_Server->ClearPostProcessFilters();
        BrushWorldTest::TearDown();
    }
    Camera At(const Vector3& eye, const Vector3& target)
    {
        Camera c;
        c.SetProjection(1.2f, 4.0f / 3.0f, 0.1f, 500.0f);
        c.SetPosition(eye);
        c.SetTarget(target);
        return c;
    }
    void Frame(Camera& camera, float step = 0.1f)
    {
        m_Server->BeginFrame();
        m_World->Render(0.0f, step, &camera, 0);
        m_Server->EndFrame();
    }
    bool Bound(PixelShader* ps) const
    {
        return ps != nullptr && m_Server->GetCurrentPixelShader() == ps->GetShader();
    }
    // Gives a texture to a holder that releases it (the world, a room).
    static Texture* Held(Texture& t)
    {
        t.AddRef();
        return &t;
    }

    static inline std::string s_Dir;
    PostTargets m_Targets;
    TextureVolume m_WorldTable, m_RoomTable;
};

TEST_F(PostFrameTest, TheGlowIsCompositedOnceWhetherTheTableDrawsOrNot)
{
    const bool glow = r_glow.GetBool();
    r_glow.SetBool(true);
    m_World->m_ColorTable = Held(m_WorldTable);
    m_World->m_TableFactor = 1.0f;
    m_World->m_Params[3].x = 1.0f;
    Camera camera = At({5, 2, 1}, {5, 2, 9});
    Frame(camera);
    EXPECT_EQ(m_World->m_TablePostTexture, &m_WorldTable) << "at the level's start, without a fade";
    EXPECT_FALSE(m_World->m_TablePostCrossFading);
    EXPECT_TRUE(Bound(g_TWorldGlobals.TableFilterShaders[2])) << "the table adds the glow";

    m_World->m_Params[3].x = 0.0f;
    Frame(camera);
    EXPECT_TRUE(Bound(m_World->m_SimpleTexturePShader)) << "without the table the glow is added alone";
    r_glow.SetBool(glow);
}

TEST_F(PostFrameTest, TheRoomsTableTakesOverAndFadesAtTheDoor)
{
    VisibleArea& hall = m_World->m_VisAreas[0];
    hall.m_Flags |= VisibleArea::AREA_VOLUME_FOG;
    hall.m_VolumeTexture = Held(m_RoomTable);
    hall.m_FogDensity = 0.5f;
    m_World->m_Params[3].x = 1.0f;
    Camera inHall = At({5, 2, 5}, {5, 2, 9});
    Frame(inHall);
    EXPECT_EQ(m_World->m_TablePostTexture, &m_RoomTable);
    EXPECT_EQ(m_World->m_TableSmoothedWeight, 0.5f) << "the room's weight, at once";

    // Into the cellar, which has no table of its own: the world's (none) fades in at 2 per second.
    Camera inCellar = At({5, 2, 15}, {5, 2, 19});
    Frame(inCellar); // drawn with the hall's set
    Frame(inCellar);
    EXPECT_TRUE(m_World->m_TablePostCrossFading);
    EXPECT_EQ(m_World->m_TablePostTextureDest, nullptr);
    Frame(inCellar);
    EXPECT_NEAR(m_World->m_TablePostFade, 0.8f, 1e-5f);
}

// The depth of field's type and target: world parameter 6 over everything, then the camera
// room's own (a type of 0 there switches the effect off in the room), then parameter 8 with
// parameter 9's values; the current values move toward the target at 200 units a second.
TEST_F(PostFrameTest, TheCameraRoomsDepthOfFieldComesBetweenTheFixedTypeAndTheDefault)
{
    VisibleArea& hall = m_World->m_VisAreas[0];
    hall.m_DofValues = {500.0f, 30.0f, 2000.0f, 0.5f};
    m_World->m_Params[8].x = 1.0f;
    m_World->m_Params[9] = {1100.0f, 10.0f, 3100.0f, 1.0f};
    struct Case
    {
        const char* what;
        int32_t fixedType, roomType;
        bool inRoom;
        int32_t type;
        TWorldFloat4 current; // from (1000, 10, 3000, 1) with a step of 0.1 s
    };
    const Case cases[] = {
        {"the fixed type, no target", 3, 2, true, 3, {1000.0f, 10.0f, 3000.0f, 1.0f}},
        {"the room's own", 0, 2, true, 2, {980.0f, 30.0f, 2980.0f, 1.0f}},
        {"none in the room", 0, 0, true, 0, {1000.0f, 10.0f, 3000.0f, 1.0f}},
        {"the room has none of its own", 0, -1, true, 1, {1020.0f, 10.0f, 3020.0f, 1.0f}},
        {"outside the rooms", 0, 2, false, 1, {1020.0f, 10.0f, 3020.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_World->m_Params[6].x = float(c.fixedType);
        m_World->m_Params[7] = {1000.0f, 10.0f, 3000.0f, 1.0f};
        hall.m_DofType = c.roomType;
        EXPECT_EQ(m_World->DepthOfFieldType(0.1f, c.inRoom ? &hall : nullptr), c.type);
        const TWorldFloat4& v = m_World->m_Params[7];
        EXPECT_EQ(v.x, c.current.x);
        EXPECT_EQ(v.y, c.current.y) << "a target within the step is taken";
        EXPECT_EQ(v.z, c.current.z);
        EXPECT_EQ(v.w, c.current.w) << "the fourth value is not smoothed";
    }

    // The frame asks for the room the camera is in.
    const bool dof = r_dof.GetBool();
    r_dof.SetBool(true);
    const bool allowed = g_TWorldGlobals.RenderSwitches[0];
    g_TWorldGlobals.RenderSwitches[0] = true;
    m_World->m_Params[6].x = 0.0f;
    m_World->m_Params[7] = {1000.0f, 10.0f, 3000.0f, 1.0f};
    hall.m_DofType = 2;
    Camera inHall = At({5, 2, 5}, {5, 2, 9});
    Frame(inHall);
    EXPECT_EQ(m_World->m_Params[7].x, 980.0f) << "toward the hall's values";
    g_TWorldGlobals.RenderSwitches[0] = allowed;
    r_dof.SetBool(dof);
}

TEST_F(PostFrameTest, MotionBlurOffDropsTheHistory)
{
    const float amount = r_motionblur.GetFloat();
    r_motionblur.SetFloat(0.5f);
    Camera camera = At({5, 2, 1}, {5, 2, 9});
    Frame(camera);
    EXPECT_GE(m_World->m_MotionBlurFrame, 0) << "captured";
    r_motionblur.SetFloat(0.0f);
    Frame(camera);
    EXPECT_EQ(m_World->m_MotionBlurFrame, -1);
    EXPECT_EQ(m_World->m_MotionBlurBlend, 0.0f);
    r_motionblur.SetFloat(amount);
}

} // namespace
} // namespace Vesk::test
