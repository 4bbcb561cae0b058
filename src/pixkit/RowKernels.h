// SSE2 row kernels of the per-pixel blend rules, giving exactly the pixels of the plain rules:
// a field blend d + (((s - d) x w) >> 8) (shift toward minus infinity) equals
// (d x (256 - w) + s x w) >> 8, whose terms never leave unsigned 16-bit lanes. Each kernel
// handles a leading part of the row and returns how many pixels it did; the caller finishes the
// row with the plain rule.
#pragma once

#include "Lanes.h"

#include <cstring>
#include <type_traits>

namespace pixkit
{

// A 32-bit layout whose red, green and blue fields are whole bytes.
inline bool ByteFields(const UI_PixelFormat& f)
{
    auto whole = [](uint32_t m) { return m == 0xFFu || m == 0xFF00u || m == 0xFF0000u || m == 0xFF000000u; };
    return f.m_BitDepth == 32 && whole(f.m_RedMask) && whole(f.m_GreenMask) && whole(f.m_BlueMask);
}

#if PIXKIT_HAVE_SSE2

inline __m128i Load128(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store128(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i Select(__m128i mask, __m128i a, __m128i b) // mask ? a : b
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// (d (256 - w) + s w) >> 8 on 16-bit lanes.
inline __m128i Mix16(__m128i d, __m128i s, __m128i w)
{
    __m128i iw = _mm_sub_epi16(_mm_set1_epi16(256), w);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, iw), _mm_mullo_epi16(s, w)), 8);
}

// Four 32-bit pixels with per-pixel weights w (16-bit, lanes 0..3).
inline __m128i Mix32x4(__m128i d, __m128i s, __m128i w4)
{
    __m128i z = _mm_setzero_si128();
    __m128i wp = _mm_unpacklo_epi16(w4, w4); // w0 w0 w1 w1 w2 w2 w3 w3
    __m128i wlo = _mm_unpacklo_epi32(wp, wp), whi = _mm_unpackhi_epi32(wp, wp);
    __m128i lo = Mix16(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(s, z), wlo);
    __m128i hi = Mix16(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(s, z), whi);
    return _mm_packus_epi16(lo, hi);
}

// Weights of four pixels, 16-bit lanes 0..3, from four alpha bytes: a, or (a t) >> 8.
inline __m128i Weights4(const uint8_t* a, uint32_t t, bool translucent)
{
    uint32_t v;
    std::memcpy(&v, a, 4);
    __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
    return translucent ? _mm_srli_epi16(_mm_mullo_epi16(a16, _mm_set1_epi16(static_cast<short>(t))), 8) : a16;
}

// Translucent rule, 32 bits with byte fields: every pixel mixed with weight t; key pixels skipped.
inline int TranslucentRow32(uint8_t* d, const uint8_t* s, int n, uint32_t t, uint32_t rgb, bool keyed,
                            uint32_t key)
{
    __m128i w = _mm_set1_epi16(static_cast<short>(t));
    __m128i mask = _mm_set1_epi32(static_cast<int>(rgb)), k = _mm_set1_epi32(static_cast<int>(key));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128i dv = Load128(d + 4 * i), sv = Load128(s + 4 * i);
        __m128i z = _mm_setzero_si128();
        __m128i lo = Mix16(_mm_unpacklo_epi8(dv, z), _mm_unpacklo_epi8(sv, z), w);
        __m128i hi = Mix16(_mm_unpackhi_epi8(dv, z), _mm_unpackhi_epi8(sv, z), w);
        __m128i r = _mm_and_si128(_mm_packus_epi16(lo, hi), mask);
        if (keyed)
            r = Select(_mm_cmpeq_epi32(sv, k), dv, r);
        Store128(d + 4 * i, r);
    }
    return i;
}

// Alpha-mask rule, 32 bits with byte fields: a = 0 keeps D, w = 255 copies S, else the mix.
inline int AlphaRow32(uint8_t* d, const uint8_t* s, const uint8_t* a, int n, uint32_t t, bool translucent,
                      uint32_t rgb)
{
    __m128i mask = _mm_set1_epi32(static_cast<int>(rgb));
    __m128i z = _mm_setzero_si128(), full = _mm_set1_epi32(255);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        uint32_t a4;
        std::memcpy(&a4, a + i, 4);
        if (a4 == 0)
            continue;
        __m128i dv = Load128(d + 4 * i), sv = Load128(s + 4 * i);
        __m128i w4 = Weights4(a + i, t, translucent);
        __m128i r = _mm_and_si128(Mix32x4(dv, sv, w4), mask);
        __m128i a32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a4)), z), z);
        __m128i w32 = _mm_unpacklo_epi16(w4, z);
        r = Select(_mm_cmpeq_epi32(w32, full), sv, r);
        r = Select(_mm_cmpeq_epi32(a32, z), dv, r);
        Store128(d + 4 * i, r);
    }
    return i;
}

// Additive rule, 32 bits with byte fields: saturating byte sums; key pixels skipped.
inline int AddRow32(uint8_t* d, const uint8_t* s, int n, uint32_t rgb, bool keyed, uint32_t key)
{
    __m128i mask = _mm_set1_epi32(static_cast<int>(rgb)), k = _mm_set1_epi32(static_cast<int>(key));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128i dv = Load128(d + 4 * i), sv = Load128(s + 4 * i);
        __m128i r = _mm_and_si128(_mm_adds_epu8(dv, sv), mask);
        if (keyed)
            r = Select(_mm_cmpeq_epi32(sv, k), dv, r);
        Store128(d + 4 * i, r);
    }
    return i;
}

// Keyed copy of 1-, 2- or 4-byte pixels: a source pixel equal to the key keeps the destination
// pixel (written back unchanged). The key fits the pixel size.
template <uint32_t B> inline int KeyCopyRow(uint8_t* d, const uint8_t* s, int n, uint32_t key)
{
    __m128i k = B == 1   ? _mm_set1_epi8(static_cast<char>(key))
                : B == 2 ? _mm_set1_epi16(static_cast<short>(key))
                         : _mm_set1_epi32(static_cast<int>(key));
    constexpr int kPer = 16 / B;
    int i = 0;
    for (; i + kPer <= n; i += kPer)
    {
        __m128i sv = Load128(s + B * i), dv = Load128(d + B * i);
        __m128i hit = B == 1   ? _mm_cmpeq_epi8(sv, k)
                      : B == 2 ? _mm_cmpeq_epi16(sv, k)
                               : _mm_cmpeq_epi32(sv, k);
        Store128(d + B * i, Select(hit, dv, sv));
    }
    return i;
}

// The per-pixel field mix of eight 16-bit pixels with per-pixel weights.
inline __m128i MixFields16(__m128i d, __m128i s, __m128i w, const LaneConsts& c)
{
    __m128i out = _mm_setzero_si128();
    for (int k = 0; k < 3; ++k)
    {
        __m128i v = Mix16(_mm_srl_epi16(_mm_and_si128(d, c.mask[k]), c.count[k]),
                          _mm_srl_epi16(_mm_and_si128(s, c.mask[k]), c.count[k]), w);
        out = _mm_or_si128(out, _mm_sll_epi16(v, c.count[k])); // a mix stays within its field
    }
    return out;
}

inline int TranslucentRow16(uint8_t* d, const uint8_t* s, int n, uint32_t t, const LaneFormat& f, bool keyed,
                            uint32_t key)
{
    __m128i w = _mm_set1_epi16(static_cast<short>(t)), k = _mm_set1_epi16(static_cast<short>(key));
    bool keyFits = key <= 0xFFFF;
    const LaneConsts c(f);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m128i dv = Load128(d + 2 * i), sv = Load128(s + 2 * i);
        __m128i r = MixFields16(dv, sv, w, c);
        if (keyed && keyFits)
            r = Select(_mm_cmpeq_epi16(sv, k), dv, r);
        Store128(d + 2 * i, r);
    }
    return i;
}

inline int AlphaRow16(uint8_t* d, const uint8_t* s, const uint8_t* a, int n, uint32_t t, bool translucent,
                      const LaneFormat& f)
{
    __m128i z = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    const LaneConsts c(f);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m128i a8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i));
        __m128i a16 = _mm_unpacklo_epi8(a8, z);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(a16, z)) == 0xFFFF)
            continue;
        __m128i w = translucent
                        ? _mm_srli_epi16(_mm_mullo_epi16(a16, _mm_set1_epi16(static_cast<short>(t))), 8)
                        : a16;
        __m128i dv = Load128(d + 2 * i), sv = Load128(s + 2 * i);
        __m128i r = MixFields16(dv, sv, w, c);
        r = Select(_mm_cmpeq_epi16(w, full), sv, r);
        r = Select(_mm_cmpeq_epi16(a16, z), dv, r);
        Store128(d + 2 * i, r);
    }
    return i;
}

inline int AddRow16(uint8_t* d, const uint8_t* s, int n, const LaneFormat& f, bool keyed, uint32_t key)
{
    __m128i k = _mm_set1_epi16(static_cast<short>(key));
    bool keyFits = key <= 0xFFFF;
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m128i dv = Load128(d + 2 * i), sv = Load128(s + 2 * i);
        __m128i r = _mm_setzero_si128();
        for (int c = 0; c < 3; ++c)
        {
            __m128i m = _mm_set1_epi16(static_cast<short>(f.mask[c]));
            __m128i sh = _mm_cvtsi32_si128(static_cast<int>(f.base[c]));
            __m128i top = _mm_set1_epi16(static_cast<short>(f.mask[c] >> f.base[c]));
            __m128i v = _mm_add_epi16(_mm_srl_epi16(_mm_and_si128(dv, m), sh),
                                      _mm_srl_epi16(_mm_and_si128(sv, m), sh));
            r = _mm_or_si128(r, _mm_sll_epi16(_mm_min_epi16(v, top), sh));
        }
        if (keyed && keyFits)
            r = Select(_mm_cmpeq_epi16(sv, k), dv, r);
        Store128(d + 2 * i, r);
    }
    return i;
}

#else

template <uint32_t B> inline int KeyCopyRow(uint8_t*, const uint8_t*, int, uint32_t)
{
    return 0;
}
inline int TranslucentRow32(uint8_t*, const uint8_t*, int, uint32_t, uint32_t, bool, uint32_t)
{
    return 0;
}
inline int AlphaRow32(uint8_t*, const uint8_t*, const uint8_t*, int, uint32_t, bool, uint32_t)
{
    return 0;
}
inline int AddRow32(uint8_t*, const uint8_t*, int, uint32_t, bool, uint32_t)
{
    return 0;
}
inline int TranslucentRow16(uint8_t*, const uint8_t*, int, uint32_t, const LaneFormat&, bool, uint32_t)
{
    return 0;
}
inline int AlphaRow16(uint8_t*, const uint8_t*, const uint8_t*, int, uint32_t, bool, const LaneFormat&)
{
    return 0;
}
inline int AddRow16(uint8_t*, const uint8_t*, int, const LaneFormat&, bool, uint32_t)
{
    return 0;
}

#endif

// The four-pixel lane routines of 16-bit surfaces over groups x 4 pixels. Weights: the mask
// byte a (alpha), (a t) >> 8 (alpha with translucency) or t alone (no mask). A group whose four
// mask bytes are 0 is left alone when skipZero; a group of four 255 bytes is copied when
// copyFull; a lane whose source pixel equals the key keeps its destination pixel when keyed.
struct LaneJob
{
    const uint8_t* mask; // null: the weight is t
    uint32_t t;
    bool translucent; // with a mask: weight (a t) >> 8
    bool skipZero;
    bool copyFull;
    bool keyed;
    uint32_t key;
};

#if PIXKIT_HAVE_SSE2
// The lane blends of the SSE2 rows. kAllBits: the fields cover the whole pixel, so that weight 0
// gives the destination pixel back unchanged.
template <uint16_t R, uint16_t G, uint16_t B> struct FixedLaneBlend
{
    static constexpr bool kAllBits = (R | G | B) == 0xFFFF;
    __m128i operator()(__m128i d, __m128i s, __m128i w) const { return LaneBlendFixed<R, G, B>(d, s, w); }
};
struct AnyLaneBlend
{
    static constexpr bool kAllBits = false;
    LaneConsts c;
    __m128i operator()(__m128i d, __m128i s, __m128i w) const { return LaneBlendSSE2(d, s, w, c); }
};

// The SSE2 part of a lane row: eight lanes (two groups) per step; returns the lanes done. The
// job's switches are template arguments, so that the loop tests none of them.
template <bool Masked, bool Translucent, bool SkipZero, bool CopyFull, class Blend>
inline int LaneRowSSE2(uint8_t* d, const uint8_t* s, int n, const LaneJob& j, const Blend& blend)
{
    __m128i z = _mm_setzero_si128(), ones = _mm_set1_epi32(-1);
    __m128i k = _mm_set1_epi16(static_cast<short>(j.key));
    __m128i t = _mm_set1_epi16(static_cast<short>(j.t));
    bool keyTest = !Masked && j.keyed && j.key <= 0xFFFF;
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m128i dv, sv, r;
        if constexpr (Masked)
        {
            __m128i a8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(j.mask + i));
            if (SkipZero && _mm_movemask_epi8(_mm_cmpeq_epi8(a8, z)) == 0xFFFF)
                continue;
            __m128i a16 = _mm_unpacklo_epi8(a8, z);
            __m128i w = Translucent ? _mm_srli_epi16(_mm_mullo_epi16(a16, t), 8) : a16;
            dv = Load128(d + 2 * i);
            sv = Load128(s + 2 * i);
            r = blend(dv, sv, w);
            // group decisions: 32-bit compares of the two groups' mask bytes, each spread over
            // its group's 64 bits
            if constexpr (CopyFull)
            {
                __m128i g = _mm_cmpeq_epi32(a8, ones);
                r = Select(_mm_unpacklo_epi32(g, g), sv, r);
            }
            if constexpr (SkipZero && !Blend::kAllBits)
            {
                __m128i g = _mm_cmpeq_epi32(a8, z);
                r = Select(_mm_unpacklo_epi32(g, g), dv, r);
            }
        }
        else
        {
            dv = Load128(d + 2 * i);
            sv = Load128(s + 2 * i);
            r = blend(dv, sv, t);
            if (keyTest)
                r = Select(_mm_cmpeq_epi16(sv, k), dv, r);
        }
        Store128(d + 2 * i, r);
    }
    return i;
}

template <class Blend> inline int LaneRowPick(uint8_t* d, const uint8_t* s, int n, const LaneJob& j, const Blend& b)
{
    if (!j.mask)
        return LaneRowSSE2<false, false, false, false>(d, s, n, j, b);
    auto run = [&](auto tr, auto zero, auto full)
    { return LaneRowSSE2<true, decltype(tr)::value, decltype(zero)::value, decltype(full)::value>(d, s, n, j, b); };
    using Y = std::true_type;
    using N = std::false_type;
    if (j.translucent)
        return j.skipZero ? (j.copyFull ? run(Y{}, Y{}, Y{}) : run(Y{}, Y{}, N{}))
                          : (j.copyFull ? run(Y{}, N{}, Y{}) : run(Y{}, N{}, N{}));
    return j.skipZero ? (j.copyFull ? run(N{}, Y{}, Y{}) : run(N{}, Y{}, N{}))
                      : (j.copyFull ? run(N{}, N{}, Y{}) : run(N{}, N{}, N{}));
}
#endif

inline void LaneRow16(uint8_t* d, const uint8_t* s, int groups, const LaneFormat& f, const LaneJob& j)
{
    int i = 0, n = groups * 4;
#if PIXKIT_HAVE_SSE2
    // masked weights are at most 255; the fixed layouts take weights below 256 only
    bool below256 = j.mask || j.t < 256;
    auto is = [&f](uint16_t r, uint16_t g, uint16_t b)
    { return f.mask[0] == r && f.mask[1] == g && f.mask[2] == b; };
    if (below256 && is(0xF800, 0x07E0, 0x001F))
        i = LaneRowPick(d, s, n, j, FixedLaneBlend<0xF800, 0x07E0, 0x001F>{});
    else if (below256 && is(0x7C00, 0x03E0, 0x001F))
        i = LaneRowPick(d, s, n, j, FixedLaneBlend<0x7C00, 0x03E0, 0x001F>{});
    else
        i = LaneRowPick(d, s, n, j, AnyLaneBlend{LaneConsts(f)});
#endif
    for (; i < n; i += 4)
    {
        uint16_t dv[4], sv[4], w[4], out[4];
        uint32_t g = 0xFFFFFFFFu;
        if (j.mask)
        {
            std::memcpy(&g, j.mask + i, 4);
            if (j.skipZero && g == 0)
                continue;
        }
        for (int l = 0; l < 4; ++l)
        {
            std::memcpy(&dv[l], d + 2 * (i + l), 2);
            std::memcpy(&sv[l], s + 2 * (i + l), 2);
            uint32_t a = j.mask ? j.mask[i + l] : 0;
            w[l] = static_cast<uint16_t>(j.mask ? (j.translucent ? (a * j.t) >> 8 : a) : j.t);
        }
        LaneBlendPlain(dv, sv, w, out, f, 4);
        for (int l = 0; l < 4; ++l)
        {
            uint16_t v = out[l];
            if (j.mask && j.copyFull && g == 0xFFFFFFFFu)
                v = sv[l];
            if (j.keyed && j.key <= 0xFFFF && sv[l] == j.key)
                v = dv[l];
            std::memcpy(d + 2 * (i + l), &v, 2);
        }
    }
}

// The size from which a copy writes around the cache: a blit below it (a screen of 1024 x 768
// at 32 bits is 3 MiB) stays in the cache for whatever reads it next.
inline size_t StreamingBytes()
{
    return size_t(8) << 20;
}

// Copies n bytes with non-temporal stores (no read of the destination into the cache); for
// blits too large to stay in the cache. The caller ends the copy with StreamFence().
inline void StreamCopy(uint8_t* d, const uint8_t* s, size_t n)
{
#if PIXKIT_HAVE_SSE2
    size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
    if (head > n)
        head = n;
    std::memcpy(d, s, head);
    d += head;
    s += head;
    n -= head;
    for (; n >= 64; n -= 64, d += 64, s += 64)
    {
        __m128i a = Load128(s), b = Load128(s + 16), c = Load128(s + 32), e = Load128(s + 48);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
#endif
    std::memcpy(d, s, n);
}

inline void StreamFence()
{
#if PIXKIT_HAVE_SSE2
    _mm_sfence();
#endif
}

} // namespace pixkit
