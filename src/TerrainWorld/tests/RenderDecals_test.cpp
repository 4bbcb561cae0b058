// The decal pass on the real render server and device: fades and removal, the order of the
// managers, managers larger than one draw, failed locks, skinned decals by distance and the
// refraction copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/MSpace.h"
#include "ImageWriter.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/VertexPool.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldDecalsSkinned.h"
#include "TerrainWorld/tests/RenderSceneFixture.h"
#include "resvault/resvault.h"

namespace Vesk::test
{
namespace
{

using Gpu::DeviceCall;

// Static decal managers made by hand: each with a transform of its own unless shared.
class RenderDecalsTest : public RenderSceneTest
{
protected:
    void SetUp() override
    {
        RenderSceneTest::SetUp();
        ASSERT_TRUE(LoadScene({Crate(1, {5, 2, 5})}, {}));
        m_World->m_RenderStamp = 10;
        // What the world's initialisation takes from the server.
        m_World->m_DeclPosColTex = m_Server->GetVertexFormat(2);
    }
    void TearDown() override
    {
        // Managers that a pass has already freed are skipped; the others give up their decals
        // before the base fixture takes the world down.
        for (auto& m : m_Managers)
            if (!m->freed)
                m->DeleteDecals();
        RenderSceneTest::TearDown();
    }

    // OnFree only sets this flag. The object itself stays in m_Managers until the test ends, so
    // freed can still be read after the pass that freed it.
    struct Manager : TWorldDecalManager
    {
        bool freed = false;
    };
    // The cast holds because NewManager, which installs this callback, makes objects of type
    // Manager only.
    static void OnFree(DecalManager* m, void*) { static_cast<Manager*>(m)->freed = true; }

    // The returned reference stays valid while later calls grow the vector, which moves only the
    // unique_ptrs. The transform is kept by address, so managers given the same pointer count as
    // sharing one.
    Manager& NewManager(const Matrix4* transform)
    {
        m_Managers.push_back(std::make_unique<Manager>());
        Manager& m = *m_Managers.back();
        m.m_OwnerWord = TWorldDecalManager::kUserId;
        m.m_Placement = transform;
        m.m_OnFree = &OnFree;
        return m;
    }
    // A decal of v vertices and f faces, fading over the duration when it is not 0.
    DecalStd& NewDecal(Manager& m, int32_t v, int32_t f, float duration = 0.0f, float start = 0.0f)
    {
        m_Decals.push_back(std::make_unique<DecalStd>());
        DecalStd& d = *m_Decals.back();
        d.NumVertices = v;
        d.NumFaces = f;
        EXPECT_TRUE(d.EnsureGeometry(v, f, &m_Space));
        auto* p = static_cast<float*>(d.VertexPtr);
        // A vertex is five floats, x y z u v, so each vertex reads 0, 1, 2, 3, 4 until a test
        // overwrites it.
        for (int32_t i = 0; i < v * 5; ++i)
            p[i] = float(i % 5);
        // The indices wrap round the vertices and so stay in range whatever f is: 4 vertices and 2
        // faces give 0 1 2 3 0 1. This needs v above 0.
        for (int32_t i = 0; i < f * 3; ++i)
            d.IndexPtr[i] = uint16_t(i % v);
        // A negative duration is a fade-in and takes the flag as well; only exactly 0 makes a
        // decal without a fade.
        if (duration != 0.0f)
        {
            d.Flags = DECAL_FLAG_EXPIRES;
            d.Lifetime = duration;
            d.CreationTime = start;
        }
        // The manager only links the decal; m_Decals goes on owning it.
        EXPECT_TRUE(m.AddDecal(&d));
        return d;
    }
    // One decal pass over the managers given, in that order.
    void Pass(const std::vector<Manager*>& managers, float time)
    {
        // The lists are begun before the managers are added. Tests call Pass several times and
        // count exact draws, so nothing collected for an earlier pass may remain.
        m_World->BeginScenePasses();
        for (Manager* m : managers)
            m_World->m_SceneLists.AddStaticDecal(m);
        m_Server->BeginFrame();
        // Reset after BeginFrame, so that Draws() counts from the decal pass on.
        Gpu::ResetDeviceCallCounts();
        m_World->RenderDecals(time, m_Camera);
        m_Server->EndFrame();
    }
    static uint32_t Draws() { return Gpu::GetDeviceCallCount(DeviceCall::DrawIndexedPrimitive); }

    // Equal in value, so that only their addresses tell the two transforms apart.
    Matrix4 m_A = Matrix4::IDENTITY, m_B = Matrix4::IDENTITY;
    // Declared before m_Decals and therefore destroyed after it: the space outlives the decals
    // whose geometry came from it.
    MSpace m_Space{1u << 20, "decal test"}; // the geometry of decals larger than their inline room
    std::vector<std::unique_ptr<Manager>> m_Managers;
    std::vector<std::unique_ptr<DecalStd>> m_Decals;
};

TEST(DecalFadeTest, ValuesByDirection)
{
    struct Case
    {
        // A positive duration fades out and a negative one fades in. With 2 s, time 1 gives 1 -
        // 1/2 = 0.5; with -2 s, time 9 would give 4.5 and is held at 1.
        float duration, start, time, value;
    } cases[] = {
        {2.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 1.0f, 0.5f},  {2.0f, 0.0f, 3.0f, 0.0f},
        {-2.0f, 0.0f, 0.0f, 0.0f}, {-2.0f, 0.0f, 1.0f, 0.5f}, {-2.0f, 0.0f, 9.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 0.0f}, // no duration: gone, never a division by 0
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(DecalFadeValue(c.duration, c.start, c.time), c.value) << c.duration << " at " << c.time;
}

TEST_F(RenderDecalsTest, AFadeOutEndsItsDecalAndAFadeInStartsFromItsFirstFrame)
{
    Manager& m = NewManager(&m_A);
    // Started at 0 and lasting 2 s, it is 3 s past its end when the first pass runs at t = 5.
    DecalStd& out = NewDecal(m, 4, 2, 2.0f, 0.0f);
    DecalStd& in = NewDecal(m, 4, 2, -2.0f);
    in.Flags |= DECAL_FLAG_RESTORED; // its start is taken when it is first drawn
    DecalStd& still = NewDecal(m, 4, 2);

    Pass({&m}, 5.0f);
    EXPECT_EQ(out.Manager, nullptr) << "faded out by t = 2";
    ASSERT_EQ(in.Manager, &m) << "a fade-in is not over at 0";
    // The fade is written to the top byte of the colour, its alpha.
    EXPECT_EQ(in.Color >> 24, 0u);
    EXPECT_EQ(in.CreationTime, 5.0f);
    EXPECT_EQ(still.Color >> 24, 255u);
    // The two decals left share a manager and go out in one draw.
    EXPECT_EQ(Draws(), 1u);

    Pass({&m}, 6.0f);
    // One second of two has passed since the start taken at t = 5: 0.5 x 255 = 127.5, cut to 127.
    EXPECT_EQ(in.Color >> 24, 127u);
    Pass({&m}, 20.0f);
    EXPECT_EQ(in.Color >> 24, 255u) << "and stays";
    EXPECT_FALSE(m.freed);
}

TEST_F(RenderDecalsTest, AManagerWhoseDecalsAllFadedIsFreed)
{
    Manager& m = NewManager(&m_A);
    NewDecal(m, 4, 2, 1.0f, 0.0f);
    Pass({&m}, 0.5f);
    EXPECT_FALSE(m.freed);
    // At exactly its duration the fade value is 0 and the decal ends. It was the manager's last,
    // so the manager's m_OnFree is called within the same pass.
    Pass({&m}, 1.0f);
    EXPECT_TRUE(m.freed);
    EXPECT_EQ(Draws(), 0u);
}

TEST_F(RenderDecalsTest, ThreeOrMoreManagersAreDrawnByTransform)
{
    Manager& a1 = NewManager(&m_A);
    Manager& b = NewManager(&m_B);
    Manager& a2 = NewManager(&m_A);
    // The two managers on m_A are listed with m_B's between them, so list order alone would not
    // bring them together.
    for (Manager* m : {&a1, &b, &a2})
        NewDecal(*m, 4, 2);
    // The sort key is the address of the transform, so the expected order is worked out from the
    // addresses and not assumed.
    const bool aFirst = &m_A < &m_B;

    Pass({&b, &a1}, 0.0f);
    EXPECT_EQ(m_World->m_SceneLists.StaticDecals[0], &b) << "two are drawn in list order";

    Pass({&a1, &b, &a2}, 0.0f);
    DecalManager** list = m_World->m_SceneLists.StaticDecals;
    // In both branches a1 stays ahead of a2: managers with the same transform keep their list
    // order.
    if (aFirst)
    {
        EXPECT_EQ(list[0], &a1);
        EXPECT_EQ(list[1], &a2);
        EXPECT_EQ(list[2], &b);
    }
    else
    {
        EXPECT_EQ(list[0], &b);
        EXPECT_EQ(list[1], &a1);
        EXPECT_EQ(list[2], &a2);
    }
    // Sharing a transform puts managers side by side but does not merge them: each still has its
    // own draw.
    EXPECT_EQ(Draws(), 3u);
}

TEST_F(RenderDecalsTest, ManagersBeyondOneDrawAreDrawnInSeveral)
{
    struct Case
    {
        // One draw holds at most 5461 vertices and 4096 faces. 195 decals of 21 faces are 4095, so
        // a last decal of 1 face just fits and one of 2 needs a second draw. 237 decals of 23
        // vertices are 5451, so 10 more fit and 11 do not.
        const char* what;
        int32_t decals, vertices, faces; // each decal's
        int32_t lastVertices, lastFaces; // one more decal
        uint32_t draws;
    } cases[] = {
        {"4096 faces", 195, 23, 21, 3, 1, 1},
        {"4097 faces", 195, 23, 21, 3, 2, 2},
        {"5461 vertices", 237, 23, 1, 10, 1, 1},
        {"5462 vertices", 237, 23, 1, 11, 1, 2},
        // A single decal as large as one draw is drawn; one larger is left out, with the warning.
        {"one decal of 5461 vertices", 0, 0, 0, 5461, 1, 1},
        {"one decal of 5462 vertices", 0, 0, 0, 5462, 1, 0},
        {"one decal of 4096 faces", 0, 0, 0, 3, 4096, 1},
        {"one decal of 4097 faces", 0, 0, 0, 3, 4097, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case has a new manager; those of earlier cases still exist but are not handed to
        // the pass.
        Manager& m = NewManager(&m_A);
        for (int32_t i = 0; i < c.decals; ++i)
            NewDecal(m, c.vertices, c.faces);
        NewDecal(m, c.lastVertices, c.lastFaces);
        Pass({&m}, 0.0f);
        EXPECT_EQ(Draws(), c.draws);
        EXPECT_FALSE(m.freed) << "kept with its decals";
        // This holds for the cases with 0 draws too: a decal too large to draw is passed over, not
        // removed.
        EXPECT_NE(m.m_StartDecal, nullptr);
    }
}

// What reaches the device: each vertex with its decal's colour, the depth range biased as if the
// near plane were r_decalbias times farther, and each manager's own texture.
TEST_F(RenderDecalsTest, TheDeviceGetsTheVerticesTheBiasedDepthRangeAndEachManagersTexture)
{
    const std::string tga = imagewriter::Tga(2, 2, [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0xFF808080u; });
    void* file = std::malloc(tga.size());
    std::memcpy(file, tga.data(), tga.size());
    ASSERT_TRUE(VFS_AddMemoryFile("decal-a.tga", file, int(tga.size())));
    Texture* texture = g_pRenderSg->CreateTexture("decal-a.tga");
    ASSERT_NE(texture, nullptr);

    Manager& plain = NewManager(&m_A);
    NewDecal(plain, 3, 1);
    Manager& textured = NewManager(&m_A);
    // Only the second manager has a texture, so finding it on stage 0 after the pass shows that it
    // was set for that manager's batch.
    textured.m_Texture = texture;
    NewDecal(textured, 3, 1);
    DecalStd& d = NewDecal(textured, 3, 1);
    auto* p = static_cast<float*>(d.VertexPtr);
    // The 15 floats of three vertices become 10 to 24, all different, so a swapped or shifted
    // component cannot go unnoticed.
    for (int32_t i = 0; i < 15; ++i)
        p[i] = float(10 + i);
    // Only the lower 24 bits are compared below, because the pass writes the alpha from the
    // decal's fade.
    d.Color = 0x80112233u;
    Pass({&plain, &textured}, 0.0f);
    EXPECT_EQ(g_pRenderSg->GetStageTexture(0), texture->GetTexture());

    // The last manager's batch is the last one written: its second decal follows the first.
    VertexBubble* bubble = m_World->m_DecalVertices;
    IDirect3DVertexBuffer9* buffer = bubble->GetVertexPool()->GetVertexBuffer();
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    // A device vertex is 24 bytes: 12 of position, 4 of colour, 8 of texture coordinates. The + 3
    // steps over the three vertices of the manager's first decal.
    const auto* bytes = static_cast<const uint8_t*>(data) + size_t(bubble->GetFirstVertex() + 3) * 24;
    for (int32_t v = 0; v < 3; ++v)
    {
        float xyz[3], uv[2];
        uint32_t color = 0;
        std::memcpy(xyz, bytes + v * 24, 12);
        std::memcpy(&color, bytes + v * 24 + 12, 4);
        std::memcpy(uv, bytes + v * 24 + 16, 8);
        EXPECT_EQ(xyz[0], p[v * 5 + 0]);
        EXPECT_EQ(xyz[1], p[v * 5 + 1]);
        EXPECT_EQ(xyz[2], p[v * 5 + 2]);
        EXPECT_EQ(color & 0xFFFFFFu, 0x112233u);
        EXPECT_EQ(uv[0], p[v * 5 + 3]);
        EXPECT_EQ(uv[1], p[v * 5 + 4]);
    }
    buffer->Unlock();
    IndexBubble* indexBubble = m_World->m_DecalIndices;
    IDirect3DIndexBuffer9* indexBuffer = indexBubble->GetIndexPool()->GetIndexBuffer();
    ASSERT_EQ(indexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const uint16_t* indices = static_cast<const uint16_t*>(data) + indexBubble->GetStart();
    // The first decal's three indices come first. The second decal's 0 1 2 are written as 3 4 5,
    // counted from the start of the batch.
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(indices[3 + k], d.IndexPtr[k] + 3) << "index " << k << " of the second decal";
    indexBuffer->Unlock();

    D3DMATRIX projection;
    ASSERT_EQ(g_pRenderSg->GetDevice()->GetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    // A farther near plane gives a smaller depth at the same distance, which lets a decal win over
    // the surface it lies on. At distance 10 with far 500, a near plane of 0.1 gives about 0.9902
    // and one of 0.11 about 0.9892.
    const float nearBias = r_decalbias.GetFloat() * m_Camera.m_Near, f = m_Camera.m_Far;
    EXPECT_FLOAT_EQ(projection.m[2][2], f / (f - nearBias));
    EXPECT_FLOAT_EQ(projection.m[3][2], -(f / (f - nearBias)) * nearBias);
    EXPECT_EQ(projection.m[2][3], m_Camera.GetProjection().m[2][3]) << "the rest as the camera's";

    texture->Release();
    VFS_RemoveMemoryFile("decal-a.tga", 1);
}

TEST_F(RenderDecalsTest, FailedLocksLeaveNothingLocked)
{
    Manager& m = NewManager(&m_A);
    NewDecal(m, 4, 2);
    for (const DeviceCall call : {DeviceCall::LockVertexBuffer, DeviceCall::LockIndexBuffer})
    {
        SCOPED_TRACE(Gpu::DeviceCallName(call));
        m_World->BeginScenePasses();
        m_World->m_SceneLists.AddStaticDecal(&m);
        m_Server->BeginFrame();
        // The buffers are made beforehand, so the failure set below meets the pass's own lock and
        // not their creation.
        ASSERT_TRUE(m_World->MakeDecalBuffers());
        Gpu::ResetDeviceCallCounts();
        Gpu::FailNextDeviceCall(call, D3DERR_INVALIDCALL);
        m_World->RenderDecals(0.0f, m_Camera);
        m_Server->EndFrame();
        // Drops a failure that was not used up, which would otherwise hit the Pass below.
        Gpu::ClearDeviceCallFailures();
        EXPECT_EQ(Draws(), 0u);
        // Both are checked for either failure: a buffer locked before the other one failed has to
        // be unlocked too.
        EXPECT_FALSE(m_World->m_DecalVertices->m_bLocked);
        EXPECT_FALSE(m_World->m_DecalIndices->m_bLocked);
        EXPECT_FALSE(m.freed);
        Pass({&m}, 0.0f);
        EXPECT_EQ(Draws(), 1u) << "drawn again the next frame";
    }
}

TEST_F(RenderDecalsTest, The385thStaticManagerOfAFrameIsNotCollected)
{
    TWorldModel* brush = BySaveId(1);
    ASSERT_NE(brush, nullptr);
    // One manager more than the frame's list has entries. The model itself accepts all 385; the
    // limit applies when they are collected.
    for (int32_t i = 0; i < 385; ++i)
    {
        Manager& m = NewManager(&m_A);
        NewDecal(m, 3, 1);
        ASSERT_TRUE(brush->GetModel().GetDecals().AddManager(&m));
    }
    // The counter is compared before and after, so draws of earlier frames do not matter.
    const int32_t before = m_World->GetNumDecalDraws();
    DrawFrame(m_Camera, false);
    EXPECT_EQ(m_World->GetSceneLists().NumStaticDecals, 384);
    EXPECT_EQ(m_World->GetSceneLists().StaticDecals[383], m_Managers[383].get());
    EXPECT_EQ(m_World->GetNumDecalDraws() - before, 384) << "drawn by the frame's decal pass";
    // The model holds plain pointers to managers owned by the test, so they are taken out before
    // those managers are destroyed.
    for (auto& m : m_Managers)
        brush->GetModel().GetDecals().RemoveManager(m.get());
}

TEST_F(RenderDecalsTest, SkinnedDecalsAreCollectedNearTheCameraAndFadeWithTheDistance)
{
    VmfNode* node = ModelNode({0, 0, 0});
    struct Case
    {
        // The squared distance times the factor is compared with 130² = 16900. The fade is (16900
        // - d²) / 1600, held at 1 up to 15300: for 16100 it is 800 / 1600 = 0.5.
        float distance, lodFactor;
        bool collected;
        float fade;
    } cases[] = {
        {100.0f, 1.0f, true, 1.0f},
        {std::sqrt(15300.0f), 1.0f, true, 1.0f},
        {std::sqrt(16100.0f), 1.0f, true, 0.5f},
        {129.99f, 1.0f, true, (16900.0f - 129.99f * 129.99f) / 1600.0f},
        {130.0f, 1.0f, false, 0.0f},
        {100.0f, 1.69f, false, 0.0f}, // 100² x 1.69 = 16900
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.distance << " x " << c.lodFactor);
        TWorldUtility::DecalSkinned decal;
        decal.m_ExpiryFlags = 0x1;
        decal.m_ExpiryDelay = 5.0f;
        // The decal is a local, so the callback must not delete it; it sets m_InUse merely as the
        // mark that it was called.
        decal.m_OnFree = [](DecalManager* m, void*) { static_cast<TWorldUtility::DecalSkinned*>(m)->m_InUse = true; };
        m_World->BeginScenePasses();
        // The first call works out the squared distance and sets known; the second call is given
        // both again, which is right because the eye has not moved.
        bool known = false;
        float squared = 0.0f;
        const Vector3 eye(0.0f, 0.0f, c.distance);
        m_World->CollectSkinnedDecalManager(&decal, &known, &squared, node, 1.0f, &eye, c.lodFactor);
        EXPECT_TRUE(known);
        EXPECT_EQ(m_World->GetSceneLists().NumSkinnedDecals, c.collected ? 1 : 0);
        if (c.collected)
        {
            EXPECT_NEAR(decal.m_Fade, c.fade, 1e-3f);
            EXPECT_EQ(decal.m_Time, 1.0f) << "last seen";
        }
        // Out of range past the expiry delay: the decal goes.
        m_World->CollectSkinnedDecalManager(&decal, &known, &squared, node, 7.0f, &eye, c.lodFactor);
        // A collected decal was last seen at 1 and the delay of 5 s is over at 7, but it is still
        // in range and therefore stays.
        EXPECT_EQ(decal.m_InUse, !c.collected) << "freed only when out of range";
    }
}

TEST_F(RenderDecalsTest, TheRefractionCopyNeedsItsTarget)
{
    m_Server->BeginFrame();
    ASSERT_EQ(m_World->m_RefractionTarget, nullptr);
    EXPECT_FALSE(m_World->CopySceneToRefraction());
    auto* target = new RenderTarget();
    ASSERT_TRUE(target->Create(64, 64, m_Server->GetBackBufferFormat(), D3DFMT_UNKNOWN, 0, 0));
    m_World->m_RefractionTarget = target;
    EXPECT_TRUE(m_World->CopySceneToRefraction());
    // The test releases the target itself, so the world's pointer is cleared first and cannot be
    // used or released again.
    m_World->m_RefractionTarget = nullptr;
    target->Release();
    m_Server->EndFrame();
}

} // namespace
} // namespace Vesk::test
