// Texture reads that the block machine hands to the device's general sampler, one pixel at a
// time, against the plain way in the same run: every texel of the filter's footprint addressed
// and decoded through the format's general decoder, then filtered in the same order. Two reads a
// frame of 1280 x 720 makes: a colour table (a 32 x 32 x 32 volume of packed colours, read
// linearly at each pixel's colour) and a two-channel shadow map (G16R16, read linearly). Each
// benchmark checks that both ways give the same colours, bit for bit, and reports "ratio", the
// plain way's time over the device's (goal: at least 1, the device no slower than the plain way).
#include "../BenchTiming.h"
#include "Platform/gpu/Device3D.h"
#include "../BenchDevice.h"
#include "Platform/gpu/PixelFormat.h"
#include "Platform/gpu/Sampler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using Vesk::Gpu::Color4;

constexpr uint32_t kReads = 1280 * 720;
constexpr uint32_t kTable = 32, kShadow = 256;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "texture reads bench: %s\n", what);
    std::exit(1);
}

uint32_t Next(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

struct Reads
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DVolumeTexture9* table = nullptr;
    IDirect3DTexture9* shadow = nullptr;
    std::vector<float> coords; // u, v, w of every read
    std::vector<Color4> ours, plain;

    Reads()
    {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        dev = CreateBenchDevice(d3d, 64, 64, false);
        if (dev == nullptr)
            Fail("no device");
        uint32_t seed = 99;
        if (dev->CreateVolumeTexture(kTable, kTable, kTable, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &table,
                                     nullptr) != D3D_OK)
            Fail("no colour table");
        D3DLOCKED_BOX box;
        if (table->LockBox(0, &box, 0) != D3D_OK)
            Fail("the colour table cannot be written");
        for (uint32_t z = 0; z < kTable; ++z)
            for (uint32_t y = 0; y < kTable; ++y)
                for (uint32_t x = 0; x < kTable; ++x)
                {
                    const uint32_t c = Next(seed);
                    std::memcpy(static_cast<uint8_t*>(box.pBits) + z * uint32_t(box.SlicePitch) +
                                    y * uint32_t(box.RowPitch) + x * 4,
                                &c, 4);
                }
        table->UnlockBox(0);
        if (dev->CreateTexture(kShadow, kShadow, 1, 0, D3DFMT_G16R16, D3DPOOL_MANAGED, &shadow, nullptr) != D3D_OK)
            Fail("no shadow map");
        D3DLOCKED_RECT lr;
        if (shadow->LockRect(0, &lr, nullptr, 0) != D3D_OK)
            Fail("the shadow map cannot be written");
        for (uint32_t y = 0; y < kShadow; ++y)
            for (uint32_t x = 0; x < kShadow; ++x)
            {
                const uint32_t c = Next(seed);
                std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch) + x * 4, &c, 4);
            }
        shadow->UnlockRect(0);
        coords.resize(size_t(kReads) * 3);
        for (float& c : coords)
            c = float(Next(seed) >> 8) / float(1u << 24) * 1.2f - 0.1f;
        ours.resize(kReads);
        plain.resize(kReads);
    }
};

Reads& TheReads()
{
    static Reads reads;
    return reads;
}

Color4 Lerp(const Color4& a, const Color4& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The plain linear read of a clamped volume: the eight texels through ReadTexel.
Color4 PlainVolumeRead(const IDirect3DVolumeTexture9* tex, float u, float v, float w)
{
    const IDirect3DVolumeTexture9::VolumeLevel* vol = tex->Volume(0);
    const float fx = u * float(vol->width) - 0.5f, fy = v * float(vol->height) - 0.5f,
                fz = w * float(vol->depth) - 0.5f;
    const float x0 = std::floor(fx), y0 = std::floor(fy), z0 = std::floor(fz);
    const float tx = fx - x0, ty = fy - y0, tz = fz - z0;
    auto at = [&](float x, float y, float z)
    {
        const int32_t ix = std::clamp(int32_t(x), 0, int32_t(vol->width) - 1);
        const int32_t iy = std::clamp(int32_t(y), 0, int32_t(vol->height) - 1);
        const int32_t iz = std::clamp(int32_t(z), 0, int32_t(vol->depth) - 1);
        return Vesk::Gpu::ReadTexel(tex->Format(), vol->bits.data() + ptrdiff_t(iz) * vol->slicePitch, vol->rowPitch,
                                    uint32_t(ix), uint32_t(iy));
    };
    auto layer = [&](float z)
    {
        return Lerp(Lerp(at(x0, y0, z), at(x0 + 1, y0, z), tx), Lerp(at(x0, y0 + 1, z), at(x0 + 1, y0 + 1, z), tx),
                    ty);
    };
    return Lerp(layer(z0), layer(z0 + 1), tz);
}

// The plain linear read of a wrapped plain texture whose sides are powers of two.
Color4 PlainFlatRead(IDirect3DTexture9* tex, float u, float v)
{
    IDirect3DSurface9* level = tex->Level(0, 0);
    const uint32_t width = level->Width(), height = level->Height();
    const float fx = u * float(width) - 0.5f, fy = v * float(height) - 0.5f;
    const float x0 = std::floor(fx), y0 = std::floor(fy);
    const float tx = fx - x0, ty = fy - y0;
    auto at = [&](float x, float y)
    {
        return Vesk::Gpu::ReadTexel(level->Format(), level->BitsNoWait(), level->Pitch(),
                                    uint32_t(int32_t(x)) & (width - 1), uint32_t(int32_t(y)) & (height - 1));
    };
    return Lerp(Lerp(at(x0, y0), at(x0 + 1, y0), tx), Lerp(at(x0, y0 + 1), at(x0 + 1, y0 + 1), tx), ty);
}

template <class Device, class Plain> void Compare(benchmark::State& state, Device device, Plain plain)
{
    Reads& r = TheReads();
    device();
    plain();
    if (std::memcmp(r.ours.data(), r.plain.data(), r.ours.size() * sizeof(Color4)) != 0)
        Fail("the device's reads differ from the plain ones");
    for (auto _ : state)
        device();
    state.SetItemsProcessed(int64_t(state.iterations()) * kReads);
    vbench::ReportGoal(state, "ratio", 1.0 / vbench::RatioOfPasses(device, plain), vbench::Goal::AtLeast, 1.0);
}

void BM_ColourTableReads(benchmark::State& state)
{
    Reads& r = TheReads();
    Vesk::Gpu::SamplerState s;
    s.addressU = s.addressV = s.addressW = D3DTADDRESS_CLAMP;
    s.magFilter = s.minFilter = D3DTEXF_LINEAR;
    Compare(
        state,
        [&]
        {
            for (uint32_t i = 0; i < kReads; ++i)
                r.ours[i] = Vesk::Gpu::SampleTexture(r.table, s, r.coords[3 * i], r.coords[3 * i + 1],
                                                     r.coords[3 * i + 2], 0.0f);
        },
        [&]
        {
            for (uint32_t i = 0; i < kReads; ++i)
                r.plain[i] = PlainVolumeRead(r.table, r.coords[3 * i], r.coords[3 * i + 1], r.coords[3 * i + 2]);
        });
}

void BM_ShadowMapReads(benchmark::State& state)
{
    Reads& r = TheReads();
    Vesk::Gpu::SamplerState s;
    s.magFilter = s.minFilter = D3DTEXF_LINEAR;
    Compare(
        state,
        [&]
        {
            for (uint32_t i = 0; i < kReads; ++i)
                r.ours[i] = Vesk::Gpu::SampleTexture(r.shadow, s, r.coords[3 * i], r.coords[3 * i + 1], 0.0f, 0.0f);
        },
        [&]
        {
            for (uint32_t i = 0; i < kReads; ++i)
                r.plain[i] = PlainFlatRead(r.shadow, r.coords[3 * i], r.coords[3 * i + 1]);
        });
}

BENCHMARK(BM_ColourTableReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowMapReads)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
