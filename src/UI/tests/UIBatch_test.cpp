// The drawing batch on the headless device: when batches are drawn and with what, where the
// primitives put their vertices, the room rules of the buffer, the cursor, and the batch across
// a lost device, a failed lock and a reset.
#include "UITestSupport.h"

#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/Texture.h"

#include <cmath>

using namespace UITest;

namespace
{

class UIBatchTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start());
        m_White = m_Server->CreateTexture("textures:white.tga");
        ASSERT_NE(m_White, nullptr);
    }
    void TearDown() override
    {
        if (m_White != nullptr)
            m_White->Release();
        UIFixture::TearDown();
    }
    void Begin()
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        Gpu::ResetDeviceCallCounts();
    }
    void End(bool cursor = true)
    {
        m_UI->EndScene(cursor);
        m_Server->EndFrame();
    }
    uint32_t Faces() const { return m_Server->GetFrameStatistics()[RenderServer::STAT_FACES]; }

    Texture* m_White = nullptr;
};

TEST_F(UIBatchTest, QuadsSharingATextureAreOneDrawAfterADiscardLockAtZero)
{
    Begin();
    m_UI->DrawRect(10, 10, 20, 20, 0xFFFF0000u);
    const Gpu::LockRecord first = Gpu::GetLastLock(DeviceCall::LockVertexBuffer);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(first.size, Server::kBufferBytes);
    EXPECT_EQ(first.flags, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    m_UI->DrawRect(30, 10, 40, 20, 0xFF00FF00u);
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 0u);
    End();
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 1u);
    EXPECT_EQ(Faces(), 4u);
    EXPECT_EQ(Calls(DeviceCall::LockVertexBuffer), 1u);

    // The quad's corners: left-bottom, left-top, right-bottom, right-top, right-bottom, left-top,
    // shifted by half a pixel, with the whole texture.
    const std::vector<UIVertex> v = Vertices(0, 6);
    const float expect[6][4] = {{9.5f, 19.5f, 0, 1}, {9.5f, 9.5f, 0, 0}, {19.5f, 19.5f, 1, 1},
                                {19.5f, 9.5f, 1, 0}, {19.5f, 19.5f, 1, 1}, {9.5f, 9.5f, 0, 0}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(v[size_t(i)].x, expect[i][0]) << i;
        EXPECT_EQ(v[size_t(i)].y, expect[i][1]) << i;
        EXPECT_EQ(v[size_t(i)].u, expect[i][2]) << i;
        EXPECT_EQ(v[size_t(i)].v, expect[i][3]) << i;
        EXPECT_EQ(v[size_t(i)].color, 0xFFFF0000u);
        EXPECT_EQ(v[size_t(i)].z, 0.0f);
    }
}

TEST_F(UIBatchTest, ATexturedRectAfterAnUntexturedOneDrawsTwiceWithEachShader)
{
    Begin();
    m_UI->DrawRect(0, 0, 10, 10, 0xFFFFFFFFu);
    m_UI->DrawTexturedRect(0, 0, 10, 10, 0xFFFFFFFFu, m_White);
    // The untextured batch went out with the colour shader and no texture change.
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 1u);
    EXPECT_EQ(m_Server->GetCurrentPixelShader(), m_UI->m_uiShaderDiffuse->GetShader());
    EXPECT_EQ(Calls(DeviceCall::SetTexture), 0u);
    // The rest of the buffer is locked without a discard.
    const Gpu::LockRecord rest = Gpu::GetLastLock(DeviceCall::LockVertexBuffer);
    EXPECT_EQ(rest.offset, 6u * 24u);
    EXPECT_EQ(rest.flags, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
    End();
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 2u);
    EXPECT_EQ(m_Server->GetCurrentPixelShader(), m_UI->m_uiShader->GetPixelShader()->GetShader());
    EXPECT_EQ(m_Server->GetStageTexture(0), m_White->GetTexture());
}

TEST_F(UIBatchTest, AQuadFitsTheLastSixVerticesAndTheNextStartsAFreshBuffer)
{
    Begin();
    std::vector<float> xy(1850 * 6, 1.0f);
    std::vector<uint32_t> colors(1850 * 3, 0xFFFFFFFFu);
    m_UI->DrawTriangles(xy.data(), 1850, colors.data());
    EXPECT_EQ(m_UI->m_VBPos, 5550);
    m_UI->DrawRect(0, 0, 5, 5, 0xFFFFFFFFu);
    EXPECT_EQ(m_UI->m_VBPos, 5556);
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 0u);
    m_UI->DrawRect(0, 0, 5, 5, 0xFFFFFFFFu);
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 1u);
    EXPECT_EQ(Gpu::GetLastLock(DeviceCall::LockVertexBuffer).flags, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    EXPECT_EQ(m_UI->m_BatchStart, 0);
    EXPECT_EQ(m_UI->m_VBPos, 6);
    End();
    EXPECT_EQ(Faces(), 1852u + 2u);
    // A sprite's quad fits the last six vertices the same way.
    Sprite sp;
    sp.BeginSprite(nullptr, 8, 8, 1);
    sp.SetSubSprite(0, nullptr, nullptr);
    Begin();
    m_UI->DrawTriangles(xy.data(), 1850, colors.data());
    m_UI->DrawSprite(sp, 0, 0, 8, 8);
    EXPECT_EQ(m_UI->m_VBPos, 5556);
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 0u);
    End();
}

TEST_F(UIBatchTest, TrianglesBeyondTheBufferAreReportedAndCut)
{
    RenderTest::LogLines log;
    Begin();
    std::vector<float> xy(2000 * 6, 1.0f);
    std::vector<uint32_t> colors(2000 * 3, 0xFFFFFFFFu);
    m_UI->DrawTriangles(xy.data(), 2000, colors.data());
    EXPECT_TRUE(log.Has("Assertion failed! (0)"));
    EXPECT_EQ(m_UI->m_VBPos, 5556);
    End();
    EXPECT_EQ(Faces(), 1852u);
}

TEST_F(UIBatchTest, PiesTakeTheirPointsFromTheSweep)
{
    struct Case
    {
        float sweep;
        int32_t vertices;
    } cases[] = {
        {6.2831855f, 69}, // a full turn: 24 points, 23 triangles
        {0.1f, 12},       // never fewer than 5 points
        {3.14159274f, 33}, // 12 points
        {100.0f, 69},     // more than a turn is drawn as one (the point table holds 24)
        {-1e30f, 12},     // a sweep far below zero: 5 points
    };
    for (const Case& c : cases)
    {
        Begin();
        m_UI->DrawPieCW(100, 100, 50, 40, 0xFFFFFFFFu, c.sweep, nullptr);
        EXPECT_EQ(m_UI->m_VBPos, c.vertices) << c.sweep;
        EXPECT_EQ(m_UI->m_NumBatchTris, c.vertices / 3) << c.sweep;
        End();
    }
    // The first triangle of a clockwise full turn: the centre, the top, then the next point on.
    Begin();
    const UIVertex* at = nullptr;
    m_UI->DrawRect(0, 0, 1, 1, 0);
    at = m_UI->m_pLocked;
    m_UI->DrawPieCW(100, 100, 50, 40, 0xFF00FF00u, 6.2831855f, nullptr);
    const std::vector<UIVertex> cw = Written(at);
    ASSERT_EQ(cw.size(), 69u);
    EXPECT_EQ(cw[0].x, 100.0f);
    EXPECT_EQ(cw[0].y, 100.0f);
    EXPECT_NEAR(cw[1].x, 100.0f, 1e-4);
    EXPECT_NEAR(cw[1].y, 60.0f, 1e-4);
    EXPECT_GT(cw[2].x, 100.0f); // clockwise on screen: to the right of the top
    at = m_UI->m_pLocked;
    m_UI->DrawPieCCW(100, 100, 50, 40, 0xFF00FF00u, 6.2831855f, nullptr);
    const std::vector<UIVertex> ccw = Written(at);
    EXPECT_LT(ccw[1].x, 100.0f); // the new point first, to the left of the top
    EXPECT_NEAR(ccw[2].y, 60.0f, 1e-4);
    End();
}

TEST_F(UIBatchTest, SpritePlacementsScaleWithTheirProductFloored)
{
    Sprite sp;
    sp.BeginSprite(nullptr, 64, 64, 1);
    const RECT place = {10, 0, 64, 64};
    sp.SetSubSprite(0, &place, nullptr);
    Begin();
    const UIVertex* at = m_UI->m_pLocked;
    m_UI->DrawRect(0, 0, 1, 1, 0);
    at = m_UI->m_pLocked;
    m_UI->DrawSprite(sp, 20, 0, 120, 100, 0xFFFFFFFFu);
    const std::vector<UIVertex> v = Written(at);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].x, 20.0f + 14.5f); // floor(10 x 100 / 64 = 15.625) + x1 - 0.5
    EXPECT_EQ(v[1].y, -0.5f);
    EXPECT_EQ(v[2].x, 100.0f + 19.5f);
    // At its own placement, unscaled.
    at = m_UI->m_pLocked;
    m_UI->DrawSpriteAt(sp, 20, 0, 0xFFFFFFFFu);
    EXPECT_EQ(Written(at)[1].x, 29.5f);
    // A sprite into an empty rectangle is reported and drawn.
    RenderTest::LogLines log;
    at = m_UI->m_pLocked;
    m_UI->DrawSprite(sp, 20, 0, 20, 100);
    EXPECT_TRUE(log.Has("fx2 > fx1 && fy2 > fy1"));
    EXPECT_EQ(Written(at).size(), 6u);
    End();
}

TEST_F(UIBatchTest, RotatedSpritesTurnTheirCornersAboutThePivot)
{
    Sprite sp;
    sp.BeginSprite(nullptr, 10, 10, 1);
    sp.SetSubSprite(0, nullptr, nullptr);
    Begin();
    m_UI->DrawRect(0, 0, 1, 1, 0);
    // A quarter turn about the middle: the top-left corner lands where the top-right one was.
    const UIVertex* at = m_UI->m_pLocked;
    m_UI->DrawSpriteRotated(sp, 0, 0, 10, 10, 1.5707964f, 0xFFFFFFFFu, 0.5f, 0.5f, 1.0f);
    std::vector<UIVertex> v = Written(at);
    EXPECT_NEAR(v[1].x, 9.5f, 1e-5); // left-top vertex: corner 0
    EXPECT_NEAR(v[1].y, -0.5f, 1e-5);
    EXPECT_NEAR(v[2].x, -0.5f, 1e-5); // right-bottom vertex: corner 2, where the bottom-left one was
    EXPECT_NEAR(v[2].y, 9.5f, 1e-5);
    // Squashed to half its height about its middle.
    at = m_UI->m_pLocked;
    m_UI->DrawSpriteRotated(sp, 0, 0, 10, 10, 0.0f, 0xFFFFFFFFu, 0.5f, 0.5f, 0.5f);
    v = Written(at);
    EXPECT_FLOAT_EQ(v[1].y, -0.5f + 2.5f); // top
    EXPECT_FLOAT_EQ(v[0].y, -0.5f + 7.5f); // bottom
    // About a given pivot with a sine and cosine pair: half a turn about (0, 0).
    const float sinCos[2] = {0.0f, -1.0f}, pivot[2] = {0.0f, 0.0f};
    at = m_UI->m_pLocked;
    m_UI->DrawSpriteRotatedSinCos(sp, 0, 0, 10, 10, sinCos, 0xFFFFFFFFu, pivot);
    v = Written(at);
    EXPECT_FLOAT_EQ(v[1].x, 0.5f); // corner 0 at (-0.5, -0.5) turned to (0.5, 0.5)
    EXPECT_FLOAT_EQ(v[1].y, 0.5f);
    EXPECT_FLOAT_EQ(v[3].x, -9.5f); // corner 1 at (9.5, -0.5)
    // Without a pivot, about the rectangle's middle (4.5, 24.5): half a turn swaps the corners.
    at = m_UI->m_pLocked;
    m_UI->DrawSpriteRotatedAbout(sp, 0, 20, 10, 30, 3.1415927f, 0xFFFFFFFFu, nullptr);
    v = Written(at);
    EXPECT_NEAR(v[1].x, 9.5f, 1e-4); // corner 0 at (-0.5, 19.5)
    EXPECT_NEAR(v[1].y, 29.5f, 1e-4);
    End();
}

TEST_F(UIBatchTest, QuadsAndGradientsKeepTheirCorners)
{
    Begin();
    m_UI->DrawRect(0, 0, 1, 1, 0);
    const UIVertex* at = m_UI->m_pLocked;
    m_UI->DrawGradientRect(0, 0, 10, 10, 1, 2, 3, 4, nullptr);
    std::vector<UIVertex> v = Written(at);
    const uint32_t order[6] = {4, 1, 3, 2, 3, 1}; // bottom-left, top-left, bottom-right, top-right...
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[size_t(i)].color, order[i]) << i;
    const float corners[12] = {0, 0, 0.25f, 10, 0, 0.25f, 10, 10, 0.25f, 0, 10, 0.25f};
    at = m_UI->m_pLocked;
    m_UI->DrawQuad(corners, nullptr, 0xFFFFFFFFu, nullptr);
    v = Written(at);
    // Corners 2, 0, 3, 0, 2, 1, unshifted, with their depth.
    EXPECT_EQ(v[0].x, 10.0f);
    EXPECT_EQ(v[0].y, 10.0f);
    EXPECT_EQ(v[0].u, 1.0f);
    EXPECT_EQ(v[2].x, 0.0f);
    EXPECT_EQ(v[2].y, 10.0f);
    EXPECT_EQ(v[5].x, 10.0f);
    EXPECT_EQ(v[5].y, 0.0f);
    EXPECT_EQ(v[5].z, 0.25f);
    // Given texture coordinates go with their corners.
    const float uv[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    at = m_UI->m_pLocked;
    m_UI->DrawQuad(corners, uv, 0xFFFFFFFFu, nullptr);
    v = Written(at);
    const int quadCorner[6] = {2, 0, 3, 0, 2, 1};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(v[size_t(i)].u, uv[quadCorner[i] * 2]) << i;
        EXPECT_EQ(v[size_t(i)].v, uv[quadCorner[i] * 2 + 1]) << i;
    }
    End();
}

TEST_F(UIBatchTest, ACustomPixelShaderIsLeftAloneAndUntexturedBatchesBindNoTexture)
{
    Begin();
    m_UI->DrawTexturedRect(0, 0, 10, 10, 0xFFFFFFFFu, m_White);
    m_UI->Flush();
    ASSERT_EQ(m_Server->GetStageTexture(0), m_White->GetTexture());
    m_UI->m_bCustomPixelShader = true;
    m_Server->SetPixelShader(nullptr);
    m_UI->DrawRect(0, 0, 10, 10, 0xFFFFFFFFu);
    m_UI->Flush();
    EXPECT_EQ(m_Server->GetCurrentPixelShader(), nullptr);
    EXPECT_EQ(m_Server->GetStageTexture(0), nullptr);
    m_UI->m_bCustomPixelShader = false;
    End();
}

TEST_F(UIBatchTest, NothingIsWrittenWithoutABufferOrAfterAFailedLock)
{
    // A failed lock: the primitive writes nothing and nothing is drawn.
    Begin();
    Gpu::FailNextDeviceCall(DeviceCall::LockVertexBuffer, E_FAIL);
    m_UI->DrawRect(0, 0, 10, 10, 0xFFFFFFFFu);
    EXPECT_EQ(m_UI->m_pLocked, nullptr);
    EXPECT_EQ(m_UI->m_NumBatchTris, 0);
    // The next primitive locks again.
    m_UI->DrawRect(0, 0, 10, 10, 0xFFFFFFFFu);
    EXPECT_NE(m_UI->m_pLocked, nullptr);
    End();
    EXPECT_EQ(Faces(), 2u);

    // The device's buffer released (the device is lost): nothing is locked or drawn.
    m_UI->ReleaseDeviceObjects();
    EXPECT_EQ(m_UI->m_VB->m_pVB, nullptr);
    Begin();
    m_UI->DrawRect(0, 0, 10, 10, 0xFFFFFFFFu);
    m_UI->DrawPieCW(50, 50, 10, 10, 0xFFFFFFFFu, 6.2831855f, nullptr);
    EXPECT_EQ(m_UI->m_pLocked, nullptr);
    End();
    EXPECT_EQ(Calls(DeviceCall::LockVertexBuffer), 0u);
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 0u);
    EXPECT_TRUE(m_UI->RestoreDeviceObjects(Device()));
}

TEST_F(UIBatchTest, TheBatchDrawsAgainAfterADeviceReset)
{
    // The depth clear of a 3D control marks the frame.
    m_UI->m_bDepthCleared = false;
    m_UI->ClearDepth();
    EXPECT_TRUE(m_UI->m_bDepthCleared);
    ASSERT_TRUE(m_Server->IsRestorableResourceRegistered(m_UI));
    ASSERT_TRUE(m_Server->ResetDevice());
    ASSERT_NE(m_UI->m_VB->m_pVB, nullptr);
    Begin();
    m_UI->DrawTexturedRect(0, 0, 10, 10, 0xFFFFFFFFu, m_White);
    End();
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 1u);
    EXPECT_EQ(m_Server->GetCurrentPixelShader(), m_UI->m_uiShader->GetPixelShader()->GetShader());
}

TEST_F(UIBatchTest, TheCursorAndTheDragSpritesAreDrawnAtTheEndOfTheScene)
{
    ASSERT_TRUE(m_UI->LoadCursor(2, 3, 16, 16, "textures:white.tga"));
    EXPECT_FALSE(m_UI->LoadCursor(0, 0, 16, 16, "textures:missing.tga"));
    ASSERT_EQ(m_UI->m_CursArr.Size(), 1);
    Sprite* sp = new Sprite();
    sp->BeginSprite(nullptr, 8, 8, 1);
    sp->SetSubSprite(0, nullptr, nullptr);
    MoveMouse(100, 50);

    m_UI->SetCursor(0);
    m_UI->m_DDSource = reinterpret_cast<Window*>(m_UI); // a drag in progress
    m_UI->AddDragSprite(sp, 5, 6, 8, 8, 0xFF00FF00u);
    Begin();
    m_UI->EndScene(true);
    m_Server->EndFrame();
    // The drag sprite, then the cursor, each in a batch of its own texture.
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 2u);
    const std::vector<UIVertex> v = Vertices(0, 12);
    EXPECT_EQ(v[1].x, 98.0f + 5.0f - 0.5f);
    EXPECT_EQ(v[1].y, 47.0f + 6.0f - 0.5f);
    EXPECT_EQ(v[1].color, 0xFF00FF00u);
    EXPECT_EQ(v[7].x, 97.5f);
    EXPECT_EQ(v[7].y, 46.5f);
    EXPECT_EQ(v[8].x, 113.5f);
    m_UI->EndDragDrop();
    EXPECT_EQ(m_UI->m_DDSprites.Size(), 0);

    // No cursor: nothing at all.
    m_UI->SetCursor(-1);
    Begin();
    End();
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 0u);
    sp->Release();
}

} // namespace

#include "support/GlobalObjectsEnvironment.h"
VESK_TEST_BUILD_GLOBAL_OBJECTS();
