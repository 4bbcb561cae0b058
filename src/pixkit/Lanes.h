// The four-pixel lane blend of the 16-bit fast routines, in a plain form and an SSE2 form that
// gives the same pixels: per colour field, d + ((s x w) >> 8) - ((d x w) >> 8) in 16-bit lanes.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define PIXKIT_HAVE_SSE2 1
#else
#define PIXKIT_HAVE_SSE2 0
#endif

namespace pixkit
{

struct LaneFormat
{
    uint16_t mask[3];
    uint32_t base[3];
};

// n lanes, plain.
inline void LaneBlendPlain(const uint16_t* d, const uint16_t* s, const uint16_t* w, uint16_t* out,
                           const LaneFormat& f, int n)
{
    for (int i = 0; i < n; ++i)
    {
        uint32_t r = 0;
        for (int k = 0; k < 3; ++k)
        {
            uint32_t dv = (d[i] & f.mask[k]) >> f.base[k];
            uint32_t sv = (s[i] & f.mask[k]) >> f.base[k];
            uint32_t v = (dv + (((sv * w[i]) & 0xFFFF) >> 8) - (((dv * w[i]) & 0xFFFF) >> 8)) & 0xFFFF;
            r |= (v << f.base[k]) & f.mask[k];
        }
        out[i] = static_cast<uint16_t>(r);
    }
}

#if PIXKIT_HAVE_SSE2
// The field masks and shift counts of a layout in SSE2 registers, made once per blit.
struct LaneConsts
{
    __m128i mask[3];
    __m128i count[3];
    explicit LaneConsts(const LaneFormat& f)
    {
        for (int k = 0; k < 3; ++k)
        {
            mask[k] = _mm_set1_epi16(static_cast<short>(f.mask[k]));
            count[k] = _mm_cvtsi32_si128(static_cast<int>(f.base[k]));
        }
    }
};

// Eight lanes at once.
inline __m128i LaneBlendSSE2(__m128i d, __m128i s, __m128i w, const LaneConsts& c)
{
    __m128i out = _mm_setzero_si128();
    for (int k = 0; k < 3; ++k)
    {
        __m128i dv = _mm_srl_epi16(_mm_and_si128(d, c.mask[k]), c.count[k]);
        __m128i sv = _mm_srl_epi16(_mm_and_si128(s, c.mask[k]), c.count[k]);
        __m128i v = _mm_add_epi16(dv, _mm_srli_epi16(_mm_mullo_epi16(sv, w), 8));
        v = _mm_sub_epi16(v, _mm_srli_epi16(_mm_mullo_epi16(dv, w), 8));
        // for weights up to 256 the result never exceeds the field's maximum, so it needs no mask
        out = _mm_or_si128(out, _mm_sll_epi16(v, c.count[k]));
    }
    return out;
}

inline __m128i LaneBlendSSE2(__m128i d, __m128i s, __m128i w, const LaneFormat& f)
{
    return LaneBlendSSE2(d, s, w, LaneConsts(f));
}

// The lane rule of a fixed layout whose fields are at most 8 bits wide, for weights below 256.
// (v x w) >> 8 of a field value v is the high half of (v << 8) x w; the field is held at bit
// min(base, 8), moved down when it sits higher, and the weight moved up by what remains of the 8.
// Each field's result stays within the field, so the destination's fields plus each field's
// ((s x w) >> 8) - ((d x w) >> 8) in place make the whole result.
constexpr int LaneFieldBase(uint16_t m)
{
    int b = 0;
    while (m && !((m >> b) & 1))
        ++b;
    return b;
}

template <uint16_t M> inline __m128i LaneFieldWeight(__m128i w)
{
    constexpr int b = LaneFieldBase(M);
    if constexpr (b >= 8)
        return w;
    else
        return _mm_slli_epi16(w, 8 - b);
}

template <uint16_t M> inline __m128i LaneFieldTimes(__m128i x, __m128i wk)
{
    constexpr int b = LaneFieldBase(M);
    __m128i f = _mm_and_si128(x, _mm_set1_epi16(static_cast<short>(M)));
    if constexpr (b > 8)
        f = _mm_srli_epi16(f, b - 8);
    return _mm_mulhi_epu16(f, wk);
}

template <uint16_t M> inline __m128i LaneFieldStep(__m128i d, __m128i s, __m128i w)
{
    constexpr int b = LaneFieldBase(M);
    __m128i wk = LaneFieldWeight<M>(w);
    __m128i h = _mm_sub_epi16(LaneFieldTimes<M>(s, wk), LaneFieldTimes<M>(d, wk));
    if constexpr (b > 0)
        h = _mm_slli_epi16(h, b);
    return h;
}

template <uint16_t R, uint16_t G, uint16_t B> inline __m128i LaneBlendFixed(__m128i d, __m128i s, __m128i w)
{
    __m128i out = _mm_and_si128(d, _mm_set1_epi16(static_cast<short>(R | G | B)));
    out = _mm_add_epi16(out, LaneFieldStep<R>(d, s, w));
    out = _mm_add_epi16(out, LaneFieldStep<G>(d, s, w));
    return _mm_add_epi16(out, LaneFieldStep<B>(d, s, w));
}
#endif

// Eight lanes through the fastest form the machine has.
inline void LaneBlend8(const uint16_t* d, const uint16_t* s, const uint16_t* w, uint16_t* out,
                       const LaneFormat& f)
{
#if PIXKIT_HAVE_SSE2
    __m128i r = LaneBlendSSE2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
#else
    LaneBlendPlain(d, s, w, out, f, 8);
#endif
}

} // namespace pixkit
