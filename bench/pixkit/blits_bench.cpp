// Blits of 1024 x 768 surfaces at 16 and 32 bits: copy, translucent, alpha mask and additive,
// each timed against SDL2's SDL_BlitSurface with the nearest blend mode in the same benchmark
// (counters pixkit_MPps, sdl_MPps and ratio = pixkit speed / SDL2 speed; the goal is a ratio
// above 1), and the copy against memcpy of the same bytes. Whole-surface fills against
// SDL_FillRect and a thousand 16 x 16 sprite copies against SDL_BlitSurface draw into surfaces
// of their own and check at the end that both drew the same pixels.
#include "pixkit/pixkit.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace
{
constexpr int kW = 1024, kH = 768;

enum class Kind
{
    Copy,
    Translucent,
    AlphaMask,
    Additive,
};

void Fill(UI_Surface& s, uint32_t seed)
{
    for (uint32_t i = 0; i < s.m_Pitch * s.m_Height; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        s.m_Pixels[i] = static_cast<uint8_t>(seed >> 24);
    }
}

// An SDL surface over the same pixels as ours.
SDL_Surface* Wrap(UI_Surface& s, uint32_t format)
{
    return SDL_CreateRGBSurfaceWithFormatFrom(
        s.m_Pixels, static_cast<int>(s.m_Width), static_cast<int>(s.m_Height),
        static_cast<int>(s.m_Format.m_BitDepth), static_cast<int>(s.m_Pitch), format);
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Runs ours() and theirs() once in each iteration, alternating which goes first so that neither
// pays for the other's cache traffic; sets the speed counters (millions of pixels a second, for
// `pixels` pixels a call) and ratio = their time / our time.
template <class Ours, class Theirs>
void Race(benchmark::State& state, double pixels, Ours ours, Theirs theirs, const char* oursName = "pixkit_MPps",
          const char* theirsName = "sdl_MPps")
{
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state)
    {
        bool oursFirst = (state.iterations() & 1) == 0;
        auto t0 = std::chrono::steady_clock::now();
        oursFirst ? ours() : theirs();
        auto t1 = std::chrono::steady_clock::now();
        oursFirst ? theirs() : ours();
        auto t2 = std::chrono::steady_clock::now();
        tOurs += Seconds(oursFirst ? t1 - t0 : t2 - t1);
        tTheirs += Seconds(oursFirst ? t2 - t1 : t1 - t0);
        benchmark::ClobberMemory();
    }
    double mp = pixels * static_cast<double>(state.iterations()) / 1e6;
    state.counters[oursName] = mp / tOurs;
    state.counters[theirsName] = mp / tTheirs;
    state.counters["ratio"] = tTheirs / tOurs;
}

void Blit(benchmark::State& state, Kind kind, int depth, bool fast)
{
    UI_Surface src, dst;
    src.Create(depth == 16 ? 2 : 32, kW, kH);
    dst.Create(depth == 16 ? 2 : 32, kW, kH);
    Fill(src, 1);
    Fill(dst, 2);
    src.CreateAlpha();
    UI_AlphaMask* mask = src.GetAlphaUI();
    for (int i = 0; i < kW * kH; ++i)
        mask->m_Alpha[i] = static_cast<uint8_t>((i * 7) % 300 > 255 ? 255 : (i * 7) % 300);
    // SDL: the same pixels; for the alpha-mask blit an ARGB source carrying the mask as alpha
    uint32_t fmt = depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_XRGB8888;
    SDL_Surface* ss = Wrap(src, fmt);
    SDL_Surface* sd = Wrap(dst, fmt);
    std::vector<uint32_t> argb;
    SDL_Surface* sa = nullptr;
    if (kind == Kind::AlphaMask)
    {
        argb.resize(static_cast<size_t>(kW) * kH);
        for (int i = 0; i < kW * kH; ++i)
            argb[i] = static_cast<uint32_t>(mask->m_Alpha[i]) << 24 | (i * 2654435761u >> 8);
        sa = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), kW, kH, 32, kW * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_SetSurfaceBlendMode(sa, SDL_BLENDMODE_BLEND);
    }
    switch (kind)
    {
    case Kind::Copy:
        SDL_SetSurfaceBlendMode(ss, SDL_BLENDMODE_NONE);
        break;
    case Kind::Translucent:
        SDL_SetSurfaceBlendMode(ss, SDL_BLENDMODE_BLEND);
        SDL_SetSurfaceAlphaMod(ss, 128);
        break;
    case Kind::Additive:
        SDL_SetSurfaceBlendMode(ss, SDL_BLENDMODE_ADD);
        break;
    case Kind::AlphaMask:
        break;
    }
    PXL_SetUseMMX(fast ? 1 : 0);
    auto ours = [&]
    {
        switch (kind)
        {
        case Kind::Copy:
            src.Draw(&dst, 0, 0);
            break;
        case Kind::Translucent:
            src.DrawBlend(&dst, 0, 0, 128);
            break;
        case Kind::AlphaMask:
            src.DrawAlpha(&dst, 0, 0, 0);
            break;
        case Kind::Additive:
            src.DrawAdditiveBlend(&dst, 0, 0);
            break;
        }
        benchmark::DoNotOptimize(dst.m_Pixels);
    };
    auto theirs = [&] { SDL_BlitSurface(kind == Kind::AlphaMask ? sa : ss, nullptr, sd, nullptr); };
    Race(state, static_cast<double>(kW) * kH, ours, theirs);
    PXL_SetUseMMX(0);
    if (sa)
        SDL_FreeSurface(sa);
    SDL_FreeSurface(ss);
    SDL_FreeSurface(sd);
}

void CopyVsMemcpy(benchmark::State& state, int depth)
{
    UI_Surface src, dst;
    src.Create(depth == 16 ? 2 : 32, kW, kH);
    dst.Create(depth == 16 ? 2 : 32, kW, kH);
    Fill(src, 3);
    size_t bytes = static_cast<size_t>(src.m_Pitch) * kH;
    double tOurs = 0, tMem = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        src.Draw(&dst, 0, 0);
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(dst.m_Pixels, src.m_Pixels, bytes);
        auto t2 = std::chrono::steady_clock::now();
        tOurs += Seconds(t1 - t0);
        tMem += Seconds(t2 - t1);
        benchmark::ClobberMemory();
    }
    double mp = static_cast<double>(kW) * kH * static_cast<double>(state.iterations()) / 1e6;
    state.counters["pixkit_MPps"] = mp / tOurs;
    state.counters["memcpy_MPps"] = mp / tMem;
    state.counters["ratio"] = tMem / tOurs;
}
bool SameRows(const UI_Surface& a, const SDL_Surface* b)
{
    size_t row = static_cast<size_t>(a.m_Width) * (a.m_Format.m_BitDepth / 8);
    for (uint32_t y = 0; y < a.m_Height; ++y)
        if (std::memcmp(a.m_Pixels + static_cast<size_t>(y) * a.m_Pitch,
                        static_cast<const uint8_t*>(b->pixels) + static_cast<size_t>(y) * b->pitch, row) != 0)
            return false;
    return true;
}

// FillRect of the whole surface against SDL_FillRect of a surface of the same size and layout.
void FillWhole(benchmark::State& state, int depth)
{
    UI_Surface ours;
    ours.Create(depth == 16 ? 2 : 32, kW, kH);
    SDL_Surface* theirs = SDL_CreateRGBSurfaceWithFormat(
        0, kW, kH, depth, depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_XRGB8888);
    uint32_t value = depth == 16 ? 0x7BEFu : 0x00336699u, n = 0;
    Race(
        state, static_cast<double>(kW) * kH,
        [&]
        {
            ours.FillRect(0, 0, kW, kH, value + n);
            benchmark::DoNotOptimize(ours.m_Pixels);
        },
        [&]
        {
            SDL_FillRect(theirs, nullptr, value + n);
            ++n;
        });
    // both last filled with value + n - 1 (ours ran before or after theirs in the same round)
    ours.FillRect(0, 0, kW, kH, value + n - 1);
    if (!SameRows(ours, theirs))
        state.SkipWithError("the fills differ");
    SDL_FreeSurface(theirs);
}

// A thousand 16 x 16 copies of a 32-bit sprite at scattered places of a 1024 x 768 surface,
// plain or with a colour key that a quarter of the sprite's pixels match.
void Sprites(benchmark::State& state, bool keyed)
{
    constexpr int kCount = 1000, kSize = 16;
    UI_Surface sprite, ours;
    sprite.Create(32, kSize, kSize);
    ours.Create(32, kW, kH);
    Fill(sprite, 4);
    const uint32_t key = 0x00FF00FFu;
    for (int i = 0; i < kSize * kSize; ++i)
    {
        uint32_t v = sprite.GetPixel_32(i % kSize, i / kSize) & 0xFFFFFFu;
        sprite.PutPixel_32(i % kSize, i / kSize, (i * 7) % 4 == 0 ? key : (v == key ? 0 : v));
    }
    ours.Clear(0);
    SDL_Surface* ss = Wrap(sprite, SDL_PIXELFORMAT_XRGB8888);
    SDL_SetSurfaceBlendMode(ss, SDL_BLENDMODE_NONE);
    if (keyed)
    {
        sprite.SetColorKey(key);
        sprite.SetTransp(1);
        SDL_SetColorKey(ss, SDL_TRUE, key);
    }
    SDL_Surface* theirs = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_XRGB8888);
    SDL_FillRect(theirs, nullptr, 0);
    std::vector<SDL_Point> at(kCount);
    uint32_t seed = 9;
    for (SDL_Point& p : at)
    {
        seed = seed * 1664525u + 1013904223u;
        p.x = static_cast<int>((seed >> 8) % (kW - kSize));
        seed = seed * 1664525u + 1013904223u;
        p.y = static_cast<int>((seed >> 8) % (kH - kSize));
    }
    Race(
        state, static_cast<double>(kCount) * kSize * kSize,
        [&]
        {
            for (const SDL_Point& p : at)
                sprite.Draw(&ours, p.x, p.y);
            benchmark::DoNotOptimize(ours.m_Pixels);
        },
        [&]
        {
            for (const SDL_Point& p : at)
            {
                SDL_Rect r = {p.x, p.y, kSize, kSize};
                SDL_BlitSurface(ss, nullptr, theirs, &r);
            }
        });
    if (!SameRows(ours, theirs))
        state.SkipWithError("the sprites differ");
    SDL_FreeSurface(theirs);
    SDL_FreeSurface(ss);
}
// The 16-bit lane routines (MMX switch on) against the per-pixel routines (switch off) on the
// same surfaces, alternating in one run: ratio = per-pixel time / lane time (the lane routines
// are meant to be the faster, above 1).
void LanesAgainstPerPixel(benchmark::State& state, Kind kind)
{
    UI_Surface src, dst;
    src.Create(2, kW, kH);
    dst.Create(2, kW, kH);
    Fill(src, 5);
    Fill(dst, 6);
    src.CreateAlpha();
    UI_AlphaMask* mask = src.GetAlphaUI();
    for (int i = 0; i < kW * kH; ++i)
        mask->m_Alpha[i] = static_cast<uint8_t>((i * 7) % 300 > 255 ? 255 : (i * 7) % 300);
    auto draw = [&](int lanes)
    {
        PXL_SetUseMMX(lanes);
        if (kind == Kind::Translucent)
            src.DrawBlend(&dst, 0, 0, 128);
        else
            src.DrawAlpha(&dst, 0, 0, 0);
        benchmark::DoNotOptimize(dst.m_Pixels);
    };
    Race(
        state, static_cast<double>(kW) * kH, [&] { draw(1); }, [&] { draw(0); }, "lanes_MPps", "perpixel_MPps");
    PXL_SetUseMMX(0);
}
} // namespace

BENCHMARK_CAPTURE(LanesAgainstPerPixel, Translucent16, Kind::Translucent);
BENCHMARK_CAPTURE(LanesAgainstPerPixel, AlphaMask16, Kind::AlphaMask);
BENCHMARK_CAPTURE(FillWhole, Fill16, 16);
BENCHMARK_CAPTURE(FillWhole, Fill32, 32);
BENCHMARK_CAPTURE(Sprites, Copy32, false);
BENCHMARK_CAPTURE(Sprites, Keyed32, true);
BENCHMARK_CAPTURE(Blit, Copy16, Kind::Copy, 16, false);
BENCHMARK_CAPTURE(Blit, Copy32, Kind::Copy, 32, false);
BENCHMARK_CAPTURE(Blit, Translucent16, Kind::Translucent, 16, false);
BENCHMARK_CAPTURE(Blit, Translucent16Fast, Kind::Translucent, 16, true);
BENCHMARK_CAPTURE(Blit, Translucent32, Kind::Translucent, 32, false);
BENCHMARK_CAPTURE(Blit, AlphaMask16, Kind::AlphaMask, 16, false);
BENCHMARK_CAPTURE(Blit, AlphaMask16Fast, Kind::AlphaMask, 16, true);
BENCHMARK_CAPTURE(Blit, AlphaMask32, Kind::AlphaMask, 32, false);
BENCHMARK_CAPTURE(Blit, Additive16, Kind::Additive, 16, false);
BENCHMARK_CAPTURE(Blit, Additive32, Kind::Additive, 32, false);
BENCHMARK_CAPTURE(CopyVsMemcpy, Copy16, 16);
BENCHMARK_CAPTURE(CopyVsMemcpy, Copy32, 32);

BENCHMARK_MAIN();
