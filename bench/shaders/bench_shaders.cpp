// Pixel-program instructions per second: a 20-instruction pixel program over a full
// 1024x768 frame, drawn by the software device on all cores; the frame is checked against the
// pixel-by-pixel path's, so that no work can be skipped.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/Device3D.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

const D3DVERTEXELEMENT9 kScreenDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// 20 instructions, declarations not counted.
const char* const kProgram = R"(ps_2_0
dcl v0
dcl t0.xy
def c4, 0.5, 2.0, 0.25, 1.0
mul r0, v0, c0
mad r1, t0.xyxy, c4.y, c1
add r2, r0, r1
dp3 r3.x, r2, c2
dp4 r3.y, r2, c3
mul r4, r2, r3.x
mad r4, r4, c4.x, r0
max r5, r4, c4.z
min r5, r5, c4.w
rsq r6.x, r3.y
mul r6, r5, r6.x
add r7, r6, -r2
mad r7, r7, c4.x, r6
dp3 r8.x, r7, r7
rcp r8.y, r8.x
mul r8, r7, r8.y
lrp r9, c4.x, r8, r0
mul r9, r9, r3.y
add r10, r9, c1
mov oC0, r10
)";

void PixelProgram1024x768(benchmark::State& state)
{
    Vesk::Gpu::InstallShaderMachine();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 1024;
    pp.BackBufferHeight = 768;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* dev = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev) != D3D_OK)
    {
        state.SkipWithError("no device");
        return;
    }
    ID3DXBuffer* code = nullptr;
    D3DXAssembleShader(kProgram, uint32_t(std::strlen(kProgram)), nullptr, nullptr, 0, &code, nullptr);
    IDirect3DPixelShader9* ps = nullptr;
    dev->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &ps);
    code->Release();
    IDirect3DVertexDeclaration9* decl = nullptr;
    dev->CreateVertexDeclaration(kScreenDecl, &decl);
    const std::vector<ScreenVertex> quad = {{0, 0, 0.5f, 1, 0xFF804020, 0, 0},
                                            {1024, 0, 0.5f, 1, 0xFF208040, 1, 0},
                                            {0, 768, 0.5f, 1, 0xFF402080, 0, 1},
                                            {1024, 768, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    IDirect3DVertexBuffer9* vb = nullptr;
    dev->CreateVertexBuffer(uint32_t(quad.size() * sizeof(ScreenVertex)), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb,
                            nullptr);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, quad.data(), quad.size() * sizeof(ScreenVertex));
    vb->Unlock();
    const float c[16] = {0.9f, 0.8f, 0.7f, 1, 0.1f, 0.2f, 0.3f, 0, 0.3f, 0.6f, 0.1f, 0, 0.25f, 0.25f, 0.25f, 0.25f};
    dev->SetPixelShaderConstantF(0, c, 4);
    dev->SetPixelShader(ps);
    dev->SetVertexDeclaration(decl);
    dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    // The frame's checksum through the pixel-by-pixel path, to check the timed frames against.
    auto checksum = [&]
    {
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        uint64_t sum = 0;
        for (uint32_t px : dev->PresentedFrame())
            sum = sum * 1099511628211ull + px;
        return sum;
    };
    dev->SetDrawPath(Vesk::Gpu::DrawPath::Scalar);
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    uint64_t want = checksum();
    dev->SetDrawPath(Vesk::Gpu::DrawPath::Fast);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    for (auto _ : state)
    {
        // The device draws the frame when it is presented.
        dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    if (checksum() != want)
        state.SkipWithError("the frame differs from the pixel-by-pixel path's");
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 768 * 20);
    state.counters["pixels_per_second"] = benchmark::Counter(double(state.iterations()) * 1024 * 768,
                                                             benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetVertexDeclaration(nullptr);
    dev->SetPixelShader(nullptr);
    vb->Release();
    decl->Release();
    ps->Release();
    dev->Release();
    d3d->Release();
    Vesk::Gpu::SetShaderMachine(nullptr);
}
BENCHMARK(PixelProgram1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
