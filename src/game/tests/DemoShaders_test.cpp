// The demo cube's shader programs: the target token, compiling the data's files, the constant
// registers they read, and a refusal that leaves the fixed stages in charge.
#include "game/tests/showcase/DemoShaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

using Vesk::kavrel::CompileDemoShaders;
using Vesk::kavrel::DemoShaders;
using Vesk::kavrel::ShaderTarget;

namespace
{

std::string ShaderFile(const char* name)
{
    std::ifstream f(std::string(VESK_SOURCE_DIR) + "/tools/databuilder/shaders/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(DemoShaders, TargetToken)
{
    EXPECT_EQ(ShaderTarget("// <version: vs_2_0>\nfloat4 VS() : POSITION { return 0; }"), "vs_2_0");
    EXPECT_EQ(ShaderTarget("// <name: x> <version:   ps_3_0>"), "ps_3_0");
    EXPECT_EQ(ShaderTarget("// <versions: ps_3_0>"), "");
    EXPECT_EQ(ShaderTarget("float4 PS() : COLOR { return 0; }"), "");
    // Only the first 384 bytes are looked at.
    EXPECT_EQ(ShaderTarget(std::string(400, ' ') + "<version: ps_2_0>"), "");
}

TEST(DemoShaders, TheDataFilesCompileAndDraw)
{
    Vesk::Gpu::InstallShaderMachine();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev), D3D_OK);
    DemoShaders s;
    ASSERT_TRUE(CompileDemoShaders(dev, ShaderFile("Cube.vsh"), ShaderFile("Cube.psh"), "Cube.vsh", "Cube.psh", s));
    EXPECT_TRUE(s.Ready());
    // Every constant the cube's lighting needs has a register, none shared.
    std::vector<uint32_t> regs = {s.worldViewProj, s.world, s.lightDirection, s.lightColor, s.ambient};
    for (uint32_t r : regs)
        EXPECT_NE(r, 0xFFFFu);
    std::sort(regs.begin(), regs.end());
    EXPECT_EQ(std::adjacent_find(regs.begin(), regs.end()), regs.end());
    D3DXMATRIX world, viewProj;
    D3DXMatrixIdentity(&world);
    D3DXMatrixIdentity(&viewProj);
    dev->SetVertexShader(s.vertex);
    dev->SetPixelShader(s.pixel);
    Vesk::kavrel::SetDemoShaderConstants(dev, s, world, viewProj);
    // One triangle over the whole frame, lit and untextured (a missing texture samples black
    // with full alpha): the rim of the pixel program shows at the frame's edges.
    struct V
    {
        float x, y, z, nx, ny, nz, u, v;
    } tri[3] = {{-1, -1, 0.5f, 0, 1, 0, 0, 1}, {-1, 3, 0.5f, 0, 1, 0, 0, -1}, {3, -1, 0.5f, 0, 1, 0, 2, 1}};
    const D3DVERTEXELEMENT9 elems[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                       {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                       {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                       D3DDECL_END};
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elems, &decl), D3D_OK);
    ASSERT_EQ(dev->CreateVertexBuffer(sizeof(tri), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, tri, sizeof(tri));
    vb->Unlock();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetVertexDeclaration(decl);
    dev->SetStreamSource(0, vb, 0, sizeof(V));
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    std::vector<uint32_t> frame = dev->PresentedFrame();
    ASSERT_EQ(frame.size(), 64u * 48u);
    EXPECT_NE(frame[24 * 64 + 32], 0xFF0000FFu); // drawn over the clear colour
    EXPECT_GT(frame[0] & 0xFF, frame[24 * 64 + 32] & 0xFF); // the rim is brighter than the middle
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetVertexDeclaration(nullptr);
    vb->Release();
    decl->Release();

    // A broken program gives no shaders.
    DemoShaders broken;
    EXPECT_FALSE(CompileDemoShaders(dev, "// <version: vs_2_0>\nfloat4 VS() : POSITION { return x; }",
                                    ShaderFile("Cube.psh"), "bad.vsh", "Cube.psh", broken));
    EXPECT_FALSE(broken.Ready());
    EXPECT_FALSE(CompileDemoShaders(dev, "float4 VS() : POSITION { return 0; }", ShaderFile("Cube.psh"),
                                    "untagged.vsh", "Cube.psh", broken));
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    Vesk::kavrel::ReleaseDemoShaders(s);
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
    Vesk::Gpu::SetShaderMachine(nullptr);
}

} // namespace
