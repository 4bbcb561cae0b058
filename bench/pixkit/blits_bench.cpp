// Blits of 1024 x 768 surfaces at 16 and 32 bits: copy, translucent, alpha mask and additive,
// each timed against SDL2's SDL_BlitSurface with the nearest blend mode in the same benchmark
// (counters pixkit_MPps, sdl_MPps and ratio = pixkit speed / SDL2 speed; the goal is a ratio
// above 1), and the copy against memcpy of the same bytes (a copy can only match memcpy: the
// goal is 0.95 or more). SDL has no 16-bit source with an alpha mask of its own, so the 16-bit
// alpha-mask blit is timed against a plain loop blending the same 16-bit pixels by the same mask
// (loop_MPps). Each side blits into a destination of its own: both start from the same pixels,
// blit once (the warm-up) and are compared, exactly where both use the same blend rule, within a
// step of a colour field where the four-pixel lane routines round their own way, and where SDL
// does (two steps of an 8-bit field). Whole-surface fills against SDL_FillRect and a thousand
// 16 x 16 sprite copies against SDL_BlitSurface draw into surfaces of their own and check at the
// end that both drew the same pixels.
#include "pixkit/pixkit.h"

#include "../BenchTiming.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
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

// Runs ours() and theirs() once untimed, then once in each iteration, alternating which goes
// first so that neither pays for the other's cache traffic; sets the speed counters (millions of
// pixels a second, for `pixels` pixels a call) and ratio = their time / our time, with its goal.
template <class Ours, class Theirs>
void Race(benchmark::State& state, double pixels, Ours ours, Theirs theirs, const char* oursName = "pixkit_MPps",
          const char* theirsName = "sdl_MPps", double goal = 1.0)
{
    // One untimed pass of each first: the destinations' first touch.
    ours();
    theirs();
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
    vbench::ReportGoal(state, "ratio", tTheirs / tOurs, vbench::Goal::AtLeast, goal);
}

// The largest difference of one colour field between two surfaces of one layout (565 or XRGB),
// in steps of that field.
int LargestFieldStep(const UI_Surface& a, const uint8_t* b, size_t bPitch)
{
    int worst = 0;
    for (uint32_t y = 0; y < a.m_Height; ++y)
    {
        const uint8_t* ra = a.m_Pixels + static_cast<size_t>(y) * a.m_Pitch;
        const uint8_t* rb = b + static_cast<size_t>(y) * bPitch;
        for (uint32_t x = 0; x < a.m_Width; ++x)
        {
            if (a.m_Format.m_BitDepth == 16)
            {
                uint16_t va, vb;
                std::memcpy(&va, ra + 2 * x, 2);
                std::memcpy(&vb, rb + 2 * x, 2);
                const int shifts[3] = {11, 5, 0}, masks[3] = {31, 63, 31};
                for (int f = 0; f < 3; ++f)
                {
                    const int d = std::abs(((va >> shifts[f]) & masks[f]) - ((vb >> shifts[f]) & masks[f]));
                    worst = d > worst ? d : worst;
                }
            }
            else
                for (int f = 0; f < 3; ++f)
                {
                    const int d = std::abs(int(ra[4 * x + f]) - int(rb[4 * x + f]));
                    worst = d > worst ? d : worst;
                }
        }
    }
    return worst;
}

// The 16-bit alpha-mask blit as a plain loop: each 565 field d + (((s - d) x a) >> 8), a pixel
// of mask 255 copied and one of mask 0 left alone.
void PlainAlphaBlit16(const UI_Surface& src, const uint8_t* mask, UI_Surface& dst)
{
    for (uint32_t y = 0; y < src.m_Height; ++y)
    {
        const uint16_t* sp = reinterpret_cast<const uint16_t*>(src.m_Pixels + static_cast<size_t>(y) * src.m_Pitch);
        uint16_t* dp = reinterpret_cast<uint16_t*>(dst.m_Pixels + static_cast<size_t>(y) * dst.m_Pitch);
        const uint8_t* mp = mask + static_cast<size_t>(y) * src.m_Width;
        for (uint32_t x = 0; x < src.m_Width; ++x)
        {
            const int32_t a = mp[x];
            if (a == 0)
                continue;
            if (a == 255)
            {
                dp[x] = sp[x];
                continue;
            }
            const int32_t s = sp[x], d = dp[x];
            const int32_t r = (d >> 11) + ((((s >> 11) - (d >> 11)) * a) >> 8);
            const int32_t g = ((d >> 5) & 63) + (((((s >> 5) & 63) - ((d >> 5) & 63)) * a) >> 8);
            const int32_t b = (d & 31) + ((((s & 31) - (d & 31)) * a) >> 8);
            dp[x] = static_cast<uint16_t>(r << 11 | g << 5 | b);
        }
    }
}

void Blit(benchmark::State& state, Kind kind, int depth, bool fast)
{
    UI_Surface src, dst, ref, start;
    for (UI_Surface* s : {&src, &dst, &ref, &start})
        s->Create(depth == 16 ? 2 : 32, kW, kH);
    Fill(src, 1);
    Fill(start, 2);
    src.CreateAlpha();
    UI_AlphaMask* mask = src.GetAlphaUI();
    for (int i = 0; i < kW * kH; ++i)
        mask->m_Alpha[i] = static_cast<uint8_t>((i * 7) % 300 > 255 ? 255 : (i * 7) % 300);
    const bool plainLoop = kind == Kind::AlphaMask && depth == 16;
    // SDL: the same source pixels onto a destination of its own; for the 32-bit alpha-mask blit an
    // ARGB source carrying the mask as alpha.
    uint32_t fmt = depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_XRGB8888;
    SDL_Surface* ss = Wrap(src, fmt);
    SDL_Surface* sd = Wrap(ref, fmt);
    std::vector<uint32_t> argb;
    SDL_Surface* sa = nullptr;
    if (kind == Kind::AlphaMask && depth == 32)
    {
        argb.resize(static_cast<size_t>(kW) * kH);
        for (int i = 0; i < kW * kH; ++i)
            argb[i] = static_cast<uint32_t>(mask->m_Alpha[i]) << 24 | (src.GetPixel_32(i % kW, i / kW) & 0xFFFFFFu);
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
    auto theirs = [&]
    {
        if (plainLoop)
            PlainAlphaBlit16(src, mask->m_Alpha, ref);
        else
            SDL_BlitSurface(kind == Kind::AlphaMask ? sa : ss, nullptr, sd, nullptr);
        benchmark::DoNotOptimize(ref.m_Pixels);
    };
    // Both from the same destination pixels, once each, then compared.
    const size_t bytes = static_cast<size_t>(start.m_Pitch) * kH;
    std::memcpy(dst.m_Pixels, start.m_Pixels, bytes);
    std::memcpy(ref.m_Pixels, start.m_Pixels, bytes);
    ours();
    theirs();
    const int step = LargestFieldStep(dst, ref.m_Pixels, ref.m_Pitch);
    // The lane routines round each product on its own (a step of a field from the rule); SDL
    // rounds its blends its own way, within a step of a 5- or 6-bit field, two of an 8-bit one.
    int allowed = 0;
    if (kind == Kind::Translucent || kind == Kind::AlphaMask)
        allowed = plainLoop ? (fast ? 1 : 0) : (depth == 16 ? 1 : 2);
    state.counters["largest_step"] = step;
    if (step > allowed)
        state.SkipWithError(("the blits drew different pixels, " + std::to_string(step) + " steps apart").c_str());
    else
        Race(state, static_cast<double>(kW) * kH, ours, theirs, "pixkit_MPps", plainLoop ? "loop_MPps" : "sdl_MPps");
    PXL_SetUseMMX(0);
    if (sa)
        SDL_FreeSurface(sa);
    SDL_FreeSurface(ss);
    SDL_FreeSurface(sd);
}

// The copy against memcpy of the whole surface's bytes into a destination of its own, alternating
// which goes first; both copies are checked to hold the source's bytes.
void CopyVsMemcpy(benchmark::State& state, int depth)
{
    UI_Surface src, dst, ref;
    src.Create(depth == 16 ? 2 : 32, kW, kH);
    dst.Create(depth == 16 ? 2 : 32, kW, kH);
    ref.Create(depth == 16 ? 2 : 32, kW, kH);
    Fill(src, 3);
    size_t bytes = static_cast<size_t>(src.m_Pitch) * kH;
    auto ours = [&]
    {
        src.Draw(&dst, 0, 0);
        benchmark::DoNotOptimize(dst.m_Pixels);
    };
    auto theirs = [&]
    {
        std::memcpy(ref.m_Pixels, src.m_Pixels, bytes);
        benchmark::DoNotOptimize(ref.m_Pixels);
    };
    ours();
    theirs();
    if (std::memcmp(dst.m_Pixels, src.m_Pixels, bytes) != 0 || std::memcmp(ref.m_Pixels, src.m_Pixels, bytes) != 0)
        state.SkipWithError("the copies differ from the source");
    else
        Race(state, static_cast<double>(kW) * kH, ours, theirs, "pixkit_MPps", "memcpy_MPps", 0.95);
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
    UI_Surface other;
    other.Create(2, kW, kH);
    std::memcpy(other.m_Pixels, dst.m_Pixels, static_cast<size_t>(dst.m_Pitch) * kH);
    auto draw = [&](int lanes)
    {
        UI_Surface& into = lanes ? dst : other;
        PXL_SetUseMMX(lanes);
        if (kind == Kind::Translucent)
            src.DrawBlend(&into, 0, 0, 128);
        else
            src.DrawAlpha(&into, 0, 0, 0);
        benchmark::DoNotOptimize(into.m_Pixels);
    };
    // Once each from the same pixels: the two routines draw the same picture.
    draw(1);
    draw(0);
    // The lane routines take each product's shift on its own: at most a step of a field apart.
    if (const int step = LargestFieldStep(dst, other.m_Pixels, other.m_Pitch); step > 1)
        state.SkipWithError(
            ("the lane and per-pixel routines drew different pixels, " + std::to_string(step) + " steps apart").c_str());
    else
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
