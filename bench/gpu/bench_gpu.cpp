// A scene of 100,000 textured, depth-tested triangles at 1024x768, drawn by the software
// device on all cores and by Mesa's llvmpipe through OpenGL. Compare the two frame times.
#include "DeviceScene.h"
#include "MesaScene.h"

#include <benchmark/benchmark.h>

#include <cmath>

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
