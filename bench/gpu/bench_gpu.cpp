// A scene of 100,000 textured, depth-tested triangles at 1024x768, drawn by the software
// device on all cores and by Mesa's llvmpipe through OpenGL. Compare the two frame times.
#include "DeviceScene.h"
#include "MesaScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

using namespace GpuOracle;

namespace
{

constexpr uint32_t kW = 1024, kH = 768;

// 100,000 triangles: a 250x200 grid of quads, each split in two, with depths that vary.
std::vector<OracleDraw> Scene()
{
    OracleDraw d;
    d.texture = 0;
    d.linearFilter = true;
    const int nx = 250, ny = 200;
    const float cw = float(kW) / nx, ch = float(kH) / ny;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
        {
            float x0 = float(i) * cw, y0 = float(j) * ch, x1 = x0 + cw * 1.3f, y1 = y0 + ch * 1.3f;
            float z = 0.5f + 0.4f * std::sin(float(i) * 0.1f) * std::cos(float(j) * 0.13f);
            uint32_t c = 0xFF000000u | (uint32_t(i * 7) & 255) << 16 | (uint32_t(j * 5) & 255) << 8 | 0x80;
            float u0 = float(i) / 16.0f, v0 = float(j) / 16.0f, u1 = u0 + 0.1f, v1 = v0 + 0.1f;
            d.triangles.push_back({x0, y0, z, c, u0, v0});
            d.triangles.push_back({x1, y0, z, c, u1, v0});
            d.triangles.push_back({x0, y1, z, c, u0, v1});
            d.triangles.push_back({x1, y0, z, c, u1, v0});
            d.triangles.push_back({x1, y1, z, c, u1, v1});
            d.triangles.push_back({x0, y1, z, c, u0, v1});
        }
    return {d};
}

OracleTexture Texture()
{
    OracleTexture t{64, 64, {}};
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            t.argb.push_back(0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | ((x ^ y) & 8 ? 255 : 0));
    return t;
}

void BM_SoftwareDevice(benchmark::State& state)
{
    std::vector<OracleDraw> scene = Scene();
    std::vector<OracleTexture> tex = {Texture()};
    DeviceRenderer device(kW, kH);
    for (auto _ : state)
        benchmark::DoNotOptimize(device.Render(0xFF000000, tex, scene).data());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftwareDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame with the vertex buffer and texture made once: only what the device does per
// frame (clear, vertex processing, rasterising, present), without the scene upload. The
// argument is the number of raster threads (0: all cores; 1 shows the work of one core).
void BM_SoftwareDeviceDrawOnly(benchmark::State& state)
{
    std::vector<OracleDraw> scene = Scene();
    OracleTexture t = Texture();
    DeviceRenderer renderer(kW, kH);
    IDirect3DDevice9* dev = renderer.Device();
    dev->SetRasterThreads(unsigned(state.range(0))); // 0: all cores
    IDirect3DTexture9* tex = nullptr;
    dev->CreateTexture(t.width, t.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    for (uint32_t y = 0; y < t.height; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch), &t.argb[y * t.width],
                    t.width * 4);
    tex->UnlockRect(0);
    struct V
    {
        float x, y, z, rhw;
        uint32_t c;
        float u, v;
    };
    std::vector<V> verts;
    verts.reserve(scene[0].triangles.size());
    for (const OracleVertex& o : scene[0].triangles)
        verts.push_back({o.x, o.y, o.z, 1.0f, o.argb, o.u, o.v});
    IDirect3DVertexBuffer9* vb = nullptr;
    dev->CreateVertexBuffer(uint32_t(verts.size() * sizeof(V)), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb,
                            nullptr);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, verts.data(), verts.size() * sizeof(V));
    vb->Unlock();
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* decl = nullptr;
    dev->CreateVertexDeclaration(elements, &decl);
    dev->SetVertexDeclaration(decl);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetStreamSource(0, vb, 0, sizeof(V));
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    for (auto _ : state)
    {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(verts.size() / 3));
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(dev->PresentedFrame().data());
    }
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetTexture(0, nullptr);
    dev->SetVertexDeclaration(nullptr);
    decl->Release();
    vb->Release();
    tex->Release();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftwareDeviceDrawOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MesaLlvmpipe(benchmark::State& state)
{
    MesaRenderer mesa;
    if (!mesa.Available())
    {
        state.SkipWithError("Mesa's OpenGL is not available");
        return;
    }
    std::vector<OracleDraw> scene = Scene();
    std::vector<OracleTexture> tex = {Texture()};
    for (auto _ : state)
        benchmark::DoNotOptimize(mesa.Render(kW, kH, 0xFF000000, tex, scene).data());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MesaLlvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
