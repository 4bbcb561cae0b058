// Early depth rejection: a near opaque draw hides the left half of a far one drawn after it, and
// the far draw shades only the pixels it can still show. Where something after shading decides
// (a depth the program writes, a kill, the alpha test) or no depth test decides, every pixel of
// the far draw is shaded and the picture and the stencil are what testing after shading gives.
// A stencil that changes when the depth test fails changes for the pixels left unshaded too.
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/tests/SceneGeometry.h"
#include "Platform/gpu/tests/ShaderAssembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Vesk::Gpu::DrawPath;

constexpr uint32_t kW = 64, kH = 32;
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

using Vertex = GpuTest::ScreenVertex;

// The two triangles of [x0, x1] x [0, kH] at depth z, of one colour and texture coordinate.
void AddQuad(std::vector<Vertex>& out, float x0, float x1, float z, D3DCOLOR colour, float uv)
{
    const Vertex tl{x0, 0, z, 1, colour, uv, uv}, tr{x1, 0, z, 1, colour, uv, uv}, bl{x0, kH, z, 1, colour, uv, uv},
        br{x1, kH, z, 1, colour, uv, uv};
    for (const Vertex& v : {tl, tr, bl, tr, br, bl})
        out.push_back(v);
}

struct Case
{
    const char* name;
    const char* program; // of the far draw, reading its diffuse colour v0 and coordinate t0
    bool alphaTest = false;  // alpha greater than one half passes
    bool depthTest = true;
    uint32_t zfunc = D3DCMP_LESSEQUAL;
    bool stencilOnDepthFail = false; // stencil incremented where the depth test fails, kept otherwise
    uint64_t shaded;                 // of the far draw
    uint32_t left, right;            // the pictures's colours there (blue: stencil 1)
};

const char* const kPlain = "ps_2_0\ndcl v0\nmov oC0, v0\n";

class EarlyDepthTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vesk::Gpu::InstallShaderMachine();
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = GpuTest::WindowedParams(kW, kH, true);
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev), D3D_OK);
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(GpuTest::kScreenDecl, &m_Decl), D3D_OK);
    }

    void TearDown() override
    {
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        m_Dev->SetVertexDeclaration(nullptr);
        m_Dev->SetPixelShader(nullptr);
        m_Decl->Release();
        EXPECT_EQ(m_Dev->Release(), 0u);
        m_D3D->Release();
        Vesk::Gpu::SetShaderMachine(nullptr);
    }

    void Draw(const std::vector<Vertex>& verts)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(m_Dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &vb,
                                            nullptr),
                  D3D_OK);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, verts.data(), verts.size() * sizeof(Vertex));
        vb->Unlock();
        m_Dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
        m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(verts.size() / 3));
        m_Dev->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }

    // The near red draw over the left half, then the case's far draw over all, then blue where the
    // stencil holds 1. Returns the picture; `shaded`: the pixels the far draw shaded.
    std::vector<uint32_t> Render(const Case& c, DrawPath path, uint64_t& shaded)
    {
        std::string errors;
        const std::vector<uint32_t> tokens = GpuTest::AssembleTokens(c.program, &errors);
        EXPECT_FALSE(tokens.empty()) << c.name << ": " << errors;
        IDirect3DPixelShader9* ps = nullptr;
        EXPECT_EQ(m_Dev->CreatePixelShader(tokens.data(), &ps), D3D_OK);
        m_Dev->SetDrawPath(path);
        m_Dev->SetVertexDeclaration(m_Decl);
        m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Dev->SetRenderState(D3DRS_LIGHTING, 0);
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlack, 1.0f, 0);
        m_Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        m_Dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        m_Dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        m_Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_Dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        std::vector<Vertex> nearQuad;
        AddQuad(nearQuad, 0, kW / 2, 0.3f, kRed, 1.0f);
        Draw(nearQuad);

        // The far draw: its left half with negative coordinates (killed by a kill) and, for the
        // alpha test, transparent; its right half opaque.
        const uint64_t before = m_Dev->ShadedPixels();
        m_Dev->SetPixelShader(ps);
        m_Dev->SetRenderState(D3DRS_ZENABLE, c.depthTest ? D3DZB_TRUE : D3DZB_FALSE);
        m_Dev->SetRenderState(D3DRS_ZFUNC, c.zfunc);
        m_Dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        m_Dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        m_Dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
        m_Dev->SetRenderState(D3DRS_STENCILENABLE, c.stencilOnDepthFail);
        m_Dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        m_Dev->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
        std::vector<Vertex> farQuad;
        AddQuad(farQuad, 0, kW / 2, 0.6f, c.alphaTest ? kGreen & 0x00FFFFFFu : kGreen, -1.0f);
        AddQuad(farQuad, kW / 2, kW, 0.6f, kGreen, 1.0f);
        Draw(farQuad);
        shaded = m_Dev->ShadedPixels() - before;

        m_Dev->SetPixelShader(nullptr);
        m_Dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        m_Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        m_Dev->SetRenderState(D3DRS_STENCILENABLE, 1);
        m_Dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        m_Dev->SetRenderState(D3DRS_STENCILREF, 1);
        m_Dev->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        std::vector<Vertex> marks;
        AddQuad(marks, 0, kW, 0.5f, kBlue, 1.0f);
        Draw(marks);
        m_Dev->SetRenderState(D3DRS_STENCILENABLE, 0);
        m_Dev->SetRenderState(D3DRS_STENCILREF, 0);
        m_Dev->Present(nullptr, nullptr, nullptr, nullptr);
        if (ps)
            ps->Release();
        return m_Dev->PresentedFrame();
    }

    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DVertexDeclaration9* m_Decl = nullptr;
};

TEST_F(EarlyDepthTest, HiddenPixelsAreShadedOnlyWhereShadingCanDecideTheirFate)
{
    constexpr uint64_t kHalf = (kW / 2) * kH, kAll = kW * kH;
    const Case cases[] = {
        {"opaque behind a near draw", kPlain, false, true, D3DCMP_LESSEQUAL, false, kHalf, kRed, kGreen},
        {"the depth test passing behind", kPlain, false, true, D3DCMP_GREATER, false, kHalf, kGreen, kBlack},
        {"stencil changed on a failed depth test", kPlain, false, true, D3DCMP_LESSEQUAL, true, kHalf, kBlue,
         kGreen},
        {"no depth test", kPlain, false, false, D3DCMP_LESSEQUAL, false, kAll, kGreen, kGreen},
        {"depth written by the program, in front", "ps_2_0\ndcl v0\ndef c0, 0.1, 0, 0, 0\nmov oC0, v0\nmov oDepth, c0.x\n",
         false, true, D3DCMP_LESSEQUAL, false, kAll, kGreen, kGreen},
        // Pixels that are killed or fail the alpha test leave the stencil as it was, though their
        // depth test would fail.
        {"kill, stencil changed on a failed depth test", "ps_2_0\ndcl v0\ndcl t0\ntexkill t0\nmov oC0, v0\n", false,
         true, D3DCMP_LESSEQUAL, true, kAll, kRed, kGreen},
        {"alpha test, stencil changed on a failed depth test", kPlain, true, true, D3DCMP_LESSEQUAL, true, kAll, kRed,
         kGreen},
    };
    for (const Case& c : cases)
        for (DrawPath path : {DrawPath::Scalar, DrawPath::Narrow, DrawPath::Fast})
        {
            SCOPED_TRACE(std::string(c.name) + (path == DrawPath::Scalar   ? ", pixel by pixel"
                                                : path == DrawPath::Narrow ? ", narrow blocks"
                                                                           : ", blocks"));
            uint64_t shaded = 0;
            const std::vector<uint32_t> frame = Render(c, path, shaded);
            ASSERT_EQ(frame.size(), size_t(kW * kH));
            EXPECT_EQ(shaded, c.shaded);
            size_t wrong = 0;
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x)
                    wrong += frame[y * kW + x] != (x < kW / 2 ? c.left : c.right);
            EXPECT_EQ(wrong, 0u) << "left " << std::hex << frame[kH / 2 * kW + 4] << ", right "
                                 << frame[kH / 2 * kW + kW - 4];
        }
}

} // namespace
