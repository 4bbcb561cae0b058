// The software device's StretchRect on the post-effect chain's copies of a 1280 x 720 frame,
// against the plain way in the same run: one thread reading and writing every texel through the
// format's decoder and encoder. Three copies: the frame into a texture of another 32-bit format
// (point, the same size), a halving linear one and a same-size linear one. Each benchmark checks
// that both ways leave the same bytes and reports "ratio", the plain way's time over the
// device's (goal: at least 1, the device no slower than the plain loop), each of the device's
// copies timed until its destination can be read.
#include "../BenchDevice.h"
#include "../BenchTiming.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/PixelFormat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr uint32_t kW = 1280, kH = 720;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "copy bench: %s\n", what);
    std::exit(1);
}

struct Copies
{
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DSurface9* frame = nullptr;

    Copies()
    {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        dev = CreateBenchDevice(d3d, kW, kH, false);
        if (dev == nullptr)
            Fail("no device");
        frame = Target(kW, kH, D3DFMT_X8R8G8B8);
        D3DLOCKED_RECT lr;
        if (frame->LockRect(&lr, nullptr, 0) != D3D_OK)
            Fail("the frame cannot be written");
        uint32_t x = 12345;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t i = 0; i < kW; ++i)
            {
                x = x * 1664525u + 1013904223u;
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + size_t(y) * uint32_t(lr.Pitch))[i] = x;
            }
        frame->UnlockRect();
    }

    IDirect3DSurface9* Target(uint32_t w, uint32_t h, D3DFORMAT format)
    {
        IDirect3DSurface9* s = nullptr;
        if (dev->CreateRenderTarget(w, h, format, D3DMULTISAMPLE_NONE, 0, 1, &s, nullptr) != D3D_OK)
            Fail("no render target");
        return s;
    }
};

Copies& TheCopies()
{
    static Copies copies;
    return copies;
}

// The plain way: every target texel from the source texel (point) or the four nearest (linear)
// under its centre, decoded and encoded, on one thread.
void PlainCopy(IDirect3DSurface9* src, IDirect3DSurface9* dst, bool linear)
{
    const uint8_t* sb = src->Bits();
    uint8_t* db = dst->Bits();
    const uint32_t sw = src->Width(), sh = src->Height(), dw = dst->Width(), dh = dst->Height();
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x)
        {
            const float u = (float(x) + 0.5f) * float(sw) / float(dw) / float(sw);
            const float v = (float(y) + 0.5f) * float(sh) / float(dh) / float(sh);
            Vesk::Gpu::Color4 c;
            if (!linear)
                c = Vesk::Gpu::ReadTexel(src->Format(), sb, src->Pitch(), std::min(uint32_t(u * float(sw)), sw - 1),
                                         std::min(uint32_t(v * float(sh)), sh - 1));
            else
            {
                const float fx = u * float(sw) - 0.5f, fy = v * float(sh) - 0.5f;
                const int32_t x0 = int32_t(std::floor(fx)), y0 = int32_t(std::floor(fy));
                const float tx = fx - float(x0), ty = fy - float(y0);
                auto at = [&](int32_t xx, int32_t yy)
                {
                    return Vesk::Gpu::ReadTexel(src->Format(), sb, src->Pitch(),
                                                uint32_t(std::clamp(xx, 0, int32_t(sw) - 1)),
                                                uint32_t(std::clamp(yy, 0, int32_t(sh) - 1)));
                };
                auto lerp = [](const Vesk::Gpu::Color4& p, const Vesk::Gpu::Color4& q, float t)
                {
                    return Vesk::Gpu::Color4{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
                                             p.a + (q.a - p.a) * t};
                };
                c = lerp(lerp(at(x0, y0), at(x0 + 1, y0), tx), lerp(at(x0, y0 + 1), at(x0 + 1, y0 + 1), tx), ty);
            }
            Vesk::Gpu::WriteTexel(dst->Format(), db, dst->Pitch(), x, y, c);
        }
}

bool SameBytes(IDirect3DSurface9* a, IDirect3DSurface9* b)
{
    for (uint32_t y = 0; y < a->Height(); ++y)
        if (std::memcmp(a->Bits() + size_t(y) * uint32_t(a->Pitch()), b->Bits() + size_t(y) * uint32_t(b->Pitch()),
                        size_t(a->Width()) * 4) != 0)
            return false;
    return true;
}

void Copy(benchmark::State& state, uint32_t w, uint32_t h, bool linear)
{
    Copies& c = TheCopies();
    IDirect3DSurface9* ours = c.Target(w, h, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* plain = c.Target(w, h, D3DFMT_A8R8G8B8);
    const D3DTEXTUREFILTERTYPE filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    // The device queues a copy among its draws: a pass ends when the copy's pixels are there, as
    // a reader of the destination would find them (its accessor waits for the copy).
    auto device = [&] {
        if (c.dev->StretchRect(c.frame, nullptr, ours, nullptr, filter) != D3D_OK)
            Fail("StretchRect refused the copy");
        benchmark::DoNotOptimize(ours->Bits());
    };
    auto base = [&] { PlainCopy(c.frame, plain, linear); };
    device();
    base();
    if (!SameBytes(ours, plain))
        Fail("the device's copy differs from the plain one");
    for (auto _ : state)
        device();
    vbench::ReportGoal(state, "ratio", 1.0 / vbench::RatioOfPasses(device, base), vbench::Goal::AtLeast, 1.0);
    ours->Release();
    plain->Release();
}

void BM_CopyFrameSameSize(benchmark::State& state) { Copy(state, kW, kH, false); }
void BM_CopyFrameHalvedLinear(benchmark::State& state) { Copy(state, kW / 2, kH / 2, true); }
void BM_CopyFrameSameSizeLinear(benchmark::State& state) { Copy(state, kW, kH, true); }
BENCHMARK(BM_CopyFrameSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFrameHalvedLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFrameSameSizeLinear)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
