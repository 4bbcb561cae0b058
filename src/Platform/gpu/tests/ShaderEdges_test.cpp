// Edge values of shader instructions, seen through the device: assembled programs draw one pixel
// into a float render target, which is read back. cmp at exactly zero; lit at the signs of its
// inputs and at the limit on its power; sgn at zero.
#include "Platform/gpu/Device3D.h"
#include "ShaderAssembly.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Float4 = std::array<float, 4>;

struct ClipVertex
{
    float x, y, z, w;
};

const D3DVERTEXELEMENT9 kClipDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    D3DDECL_END,
};

class ShaderEdges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vesk::Gpu::InstallShaderMachine();
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 8;
        pp.BackBufferHeight = 8;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev), D3D_OK);
        ASSERT_EQ(m_Dev->CreateRenderTarget(1, 1, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, 1, &m_Target,
                                            nullptr),
                  D3D_OK);
        ASSERT_EQ(m_Dev->SetRenderTarget(0, m_Target), D3D_OK);
        m_Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ASSERT_EQ(m_Dev->CreateVertexDeclaration(kClipDecl, &m_Decl), D3D_OK);
        // A quad over the whole target, in clip space.
        const ClipVertex quad[6] = {{-1, -1, 0.5f, 1}, {-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1},
                                    {-1, -1, 0.5f, 1}, {1, 1, 0.5f, 1},  {1, -1, 0.5f, 1}};
        ASSERT_EQ(
            m_Dev->CreateVertexBuffer(sizeof(quad), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &m_Quad, nullptr),
            D3D_OK);
        void* p = nullptr;
        m_Quad->Lock(0, 0, &p, 0);
        std::memcpy(p, quad, sizeof(quad));
        m_Quad->Unlock();
    }

    void TearDown() override
    {
        if (m_Dev)
        {
            m_Dev->SetStreamSource(0, nullptr, 0, 0);
            m_Dev->SetVertexDeclaration(nullptr);
            m_Dev->SetVertexShader(nullptr);
            m_Dev->SetPixelShader(nullptr);
            IDirect3DSurface9* back = nullptr;
            m_Dev->GetBackBuffer(0, 0, 0, &back);
            m_Dev->SetRenderTarget(0, back);
            back->Release();
        }
        for (IUnknown* u :
             {static_cast<IUnknown*>(m_VS), static_cast<IUnknown*>(m_PS), static_cast<IUnknown*>(m_Quad),
              static_cast<IUnknown*>(m_Decl), static_cast<IUnknown*>(m_Target)})
            if (u)
                u->Release();
        if (m_Dev)
        {
            EXPECT_EQ(m_Dev->Release(), 0u);
        }
        if (m_D3D)
            m_D3D->Release();
        Vesk::Gpu::SetShaderMachine(nullptr);
    }

    std::vector<uint32_t> Assemble(const std::string& text)
    {
        std::string errors;
        std::vector<uint32_t> tokens = GpuTest::AssembleTokens(text, &errors);
        EXPECT_FALSE(tokens.empty()) << text << errors;
        return tokens;
    }

    void UsePrograms(const std::string& vs, const std::string& ps)
    {
        if (m_VS)
            m_VS->Release();
        if (m_PS)
            m_PS->Release();
        m_VS = nullptr;
        m_PS = nullptr;
        std::vector<uint32_t> v = Assemble(vs), p = Assemble(ps);
        ASSERT_FALSE(v.empty());
        ASSERT_FALSE(p.empty());
        ASSERT_EQ(m_Dev->CreateVertexShader(v.data(), &m_VS), D3D_OK);
        ASSERT_EQ(m_Dev->CreatePixelShader(p.data(), &m_PS), D3D_OK);
        m_Dev->SetVertexShader(m_VS);
        m_Dev->SetPixelShader(m_PS);
    }

    // Draws the quad and reads the one pixel back as red, green, blue, alpha.
    Float4 DrawPixel()
    {
        m_Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        m_Dev->SetVertexDeclaration(m_Decl);
        m_Dev->SetStreamSource(0, m_Quad, 0, sizeof(ClipVertex));
        EXPECT_EQ(m_Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        Float4 out{NAN, NAN, NAN, NAN};
        D3DLOCKED_RECT lr;
        if (m_Target->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK)
        {
            ADD_FAILURE() << "the float target cannot be read";
            return out;
        }
        std::memcpy(out.data(), lr.pBits, sizeof(out));
        m_Target->UnlockRect();
        return out;
    }

    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    IDirect3DSurface9* m_Target = nullptr;
    IDirect3DVertexDeclaration9* m_Decl = nullptr;
    IDirect3DVertexBuffer9* m_Quad = nullptr;
    IDirect3DVertexShader9* m_VS = nullptr;
    IDirect3DPixelShader9* m_PS = nullptr;
};

struct Model
{
    const char* name;
    std::string vsHead, vsOut, psHead, psIn;
};

const Model kModels[] = {
    {"2.0", "vs_2_0\ndcl_position v0\n", "oT0", "ps_2_0\ndcl t0\n", "t0"},
    {"3.0", "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\n", "o1",
     "ps_3_0\ndcl_texcoord0 v0\n", "v0"},
};

std::string PositionOut(const Model& m)
{
    return m.name[0] == '3' ? "mov o0, v0\n" : "mov oPos, v0\n";
}

} // namespace

// cmp takes its second operand where the first is 0 or more, negative zero included, and the
// third only below zero.
TEST_F(ShaderEdges, CmpAtZero)
{
    const float condition[4] = {0.0f, -0.0f, -1e-30f, 1e-30f};
    const float second[4] = {1, 1, 1, 1}, third[4] = {2, 2, 2, 2};
    for (const Model& m : kModels)
    {
        UsePrograms(m.vsHead + PositionOut(m), m.psHead + "cmp r0, c0, c1, c2\nmov oC0, r0\n");
        m_Dev->SetPixelShaderConstantF(0, condition, 1);
        m_Dev->SetPixelShaderConstantF(1, second, 1);
        m_Dev->SetPixelShaderConstantF(2, third, 1);
        EXPECT_EQ(DrawPixel(), (Float4{1, 1, 2, 1})) << m.name;
    }
}

// lit (x, y, -, w): (1, x, y to the power w, 1) when x and y are above zero; y alone is 0 where
// x is not above zero, and the power term is 0 where y is not; the power is held to -128..128.
TEST_F(ShaderEdges, LitSignsAndPowerLimit)
{
    struct Case
    {
        Float4 in, want;
    };
    const Case cases[] = {
        {{1, 0.5f, 7, 2}, {1, 1, 0.25f, 1}},
        {{0, 0.5f, 0, 2}, {1, 0, 0, 1}},
        {{-0.0f, 0.5f, 0, 2}, {1, 0, 0, 1}},
        {{-1, 0.5f, 0, 2}, {1, 0, 0, 1}},
        {{0.5f, 0, 0, 0}, {1, 0.5f, 0, 1}},
        {{0.5f, -1, 0, 2}, {1, 0.5f, 0, 1}},
        {{1, 1.5f, 0, 100}, {1, 1, std::pow(1.5f, 100.0f), 1}},
        {{1, 1.5f, 0, 128}, {1, 1, std::pow(1.5f, 128.0f), 1}},
        {{1, 1.5f, 0, 200}, {1, 1, std::pow(1.5f, 128.0f), 1}},
        {{1, 1.5f, 0, -200}, {1, 1, std::pow(1.5f, -128.0f), 1}},
    };
    for (const Model& m : kModels)
    {
        UsePrograms(m.vsHead + PositionOut(m) + "lit " + m.vsOut + ", c0\n",
                    m.psHead + "mov oC0, " + m.psIn + "\n");
        for (const Case& c : cases)
        {
            m_Dev->SetVertexShaderConstantF(0, c.in.data(), 1);
            const Float4 got = DrawPixel();
            for (int k = 0; k < 4; ++k)
            {
                const float want = c.want[size_t(k)];
                EXPECT_NEAR(got[size_t(k)], want, 2e-6f * std::fabs(want))
                    << m.name << " lit(" << c.in[0] << ", " << c.in[1] << ", " << c.in[2] << ", " << c.in[3]
                    << ") component " << k;
            }
        }
    }
}

// sgn gives 0 for zero of either sign and the sign of anything else, however small.
TEST_F(ShaderEdges, SgnAtZero)
{
    const Model& m = kModels[1]; // the 3.0 form takes one operand
    UsePrograms(m.vsHead + PositionOut(m) + "sgn r0, c0\nmov " + m.vsOut + ", r0\n",
                m.psHead + "mov oC0, " + m.psIn + "\n");
    const float in[4] = {0.0f, -0.0f, 1e-30f, -1e-30f};
    m_Dev->SetVertexShaderConstantF(0, in, 1);
    EXPECT_EQ(DrawPixel(), (Float4{0, 0, 1, -1}));
}
