// The block machine itself, compiled once for each vector width the device can use (the file
// is included by WideShader.cpp inside a namespace of its own, with the target it is built for).
// Nothing here depends on the width: every operation is the same IEEE operation on each lane.

#include "Platform/gpu/SampleCore.inl"
#include "Platform/gpu/WideVectors.inl"

using F = Vec<float, kBlockPixels>;
using M = Vec<int32_t, kBlockPixels>;
using I = M;
static_assert(sizeof(F) == kBlockPixels * sizeof(float));

constexpr int kGroups = 4;

struct V4
{
    F c[4];
};

// f in every lane (adding it to zeros would turn -0 into +0).
inline F Splat(float f)
{
    return F::Splat(f);
}

inline M MaskOf(uint32_t bits)
{
    static const int32_t kBit[kBlockPixels] = {1,   2,   4,    8,    16,   32,   64,    128,
                                               256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
    return (M::Load(kBit) & int32_t(bits)) != 0;
}

inline uint32_t BitsOf(M m)
{
#if VESK_NATIVE_BYTES >= 64
    __m512i all;
    std::memcpy(&all, &m, sizeof(all));
    return uint32_t(_mm512_movepi32_mask(all));
#elif defined(__SSE2__)
    // Lanes of a comparison are all ones or all zeros: their sign bits are the mask.
    uint32_t b = 0;
    for (int j = 0; j < 4; ++j)
    {
        __m128 part;
        std::memcpy(&part, reinterpret_cast<const char*>(&m) + 16 * j, 16);
        b |= uint32_t(_mm_movemask_ps(part)) << (4 * j);
    }
    return b;
#else
    uint32_t b = 0;
    for (int i = 0; i < kBlockPixels; ++i)
        b |= uint32_t(m[i] != 0) << i;
    return b;
#endif
}

// std::fabs on each lane: the sign bit cleared (so -0 gives +0, and NaNs lose their sign).
inline F Abs(F v)
{
    return Bitcast<F>(Bitcast<M>(v) & 0x7FFFFFFF);
}

inline F Sat(F v)
{
    return Select(v < 0.0f, Splat(0.0f), Select(v > 1.0f, Splat(1.0f), v));
}

inline F Dot3(const V4& a, const V4& b)
{
    return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2];
}

inline F Dot4(const V4& a, const V4& b)
{
    return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2] + a.c[3] * b.c[3];
}

inline Vec4 LaneOf(const V4& v, int i)
{
    return {v.c[0][i], v.c[1][i], v.c[2][i], v.c[3][i]};
}

inline void SetLane(V4& v, int i, const Vec4& x)
{
    for (int k = 0; k < 4; ++k)
        v.c[k][i] = x[size_t(k)];
}

M Compare(uint8_t cmp, F a, F b)
{
    switch (cmp)
    {
    case CMP_GT:
        return a > b;
    case CMP_EQ:
        return a == b;
    case CMP_GE:
        return a >= b;
    case CMP_LT:
        return a < b;
    case CMP_NE:
        return a != b;
    case CMP_LE:
        return a <= b;
    default:
        return M{};
    }
}

// ---------------------------------------------------------------------------------------
// Texture reads of 16 lanes

inline F Load(const float* p)
{
    return F::Load(p);
}

// std::floor on each lane, exactly (floats of 2^23 and more are whole already).
template <int N> [[gnu::always_inline]] inline Vec<float, N> Floor(Vec<float, N> x)
{
#if VESK_NATIVE_BYTES >= 32
    // Rounding towards minus infinity is std::floor itself.
#if VESK_NATIVE_BYTES >= 64
    if constexpr (N == 16)
    {
        __m512 r;
        std::memcpy(&r, &x, sizeof(r));
        // (The masked form: the plain one leaves the compiler an undefined source to warn about.)
        r = _mm512_mask_roundscale_ps(r, __mmask16(0xFFFF), r, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        std::memcpy(&x, &r, sizeof(r));
        return x;
    }
#endif
    static_assert(N % 8 == 0);
    for (int part = 0; part < N / 8; ++part)
    {
        __m256 r;
        std::memcpy(&r, reinterpret_cast<const char*>(&x) + 32 * part, sizeof(r));
        r = _mm256_round_ps(r, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        std::memcpy(reinterpret_cast<char*>(&x) + 32 * part, &r, sizeof(r));
    }
    return x;
#else
    using Int = Vec<int32_t, N>;
    Vec<float, N> t = Convert<Vec<float, N>>(Convert<Int>(x));
    t = Select(t > x, t - 1.0f, t);
    Vec<float, N> ax = Bitcast<Vec<float, N>>(Bitcast<Int>(x) & 0x7FFFFFFF);
    return Select(ax < 8388608.0f, t, x);
#endif
}

// x - floor(x) on each lane, as the lane machine's frc gives it (floor keeps the sign of a zero).
inline F Frc(F x)
{
    return x - Select(x == 0.0f, x, Floor(x));
}

// 1 / sqrt(|x|) on each lane, as the lane machine's rsq gives it: 1 stays 1 and 0 gives infinity.
inline F RsqLanes(F x)
{
    F a = Abs(x);
    F root;
#if defined(__SSE2__)
    // The square root is rounded exactly, in the lanes as in std::sqrt.
    for (int j = 0; j < F::kLanes / 4; ++j)
    {
        __m128 part;
        std::memcpy(&part, reinterpret_cast<const char*>(&a) + 16 * j, 16);
        part = _mm_sqrt_ps(part);
        std::memcpy(reinterpret_cast<char*>(&root) + 16 * j, &part, 16);
    }
#else
    for (int i = 0; i < F::kLanes; ++i)
        root[i] = std::sqrt(a[i]);
#endif
    M zero = a == 0.0f;
    F q = Select(zero, Splat(INFINITY), 1.0f / Select(zero, Splat(1.0f), root));
    return Select(a == 1.0f, Splat(1.0f), q);
}

// Whether a sampler's bias changes a level of detail.
inline bool Biased(const SamplerState& s)
{
    return std::isfinite(s.lodBias) && s.lodBias != 0.0f;
}

// Whether a level of detail can change what a read through the sampler gives: not with one
// filter for magnification and minification and a single level read (no mip filter, or a
// texture of one level), where every level of detail picks the same level and filter.
inline bool LodMatters(const ShaderSampler& smp)
{
    const SamplerState& s = smp.state;
    if (s.magFilter != s.minFilter)
        return true;
    if (s.mipFilter == D3DTEXF_NONE)
        return false;
    const uint32_t levels = smp.prepared ? smp.levels.levelCount : smp.texture ? smp.texture->GetLevelCount() : 0;
    return levels > 1;
}

// Levels of detail of the lanes from their derivatives, as ComputeLod gives them. Where
// `exact` is false nothing is added to them before the read and the read magnifies anyway
// (the level of detail is at most 0): those lanes get -1000 without the logarithm.
void LodLanes(F dudx, F dvdx, F dudy, F dvdy, float width, float height, bool exact, uint32_t lanes,
              float* lod)
{
    F ax = dudx * width, bx = dvdx * height;
    F ay = dudy * width, by = dvdy * height;
    F lx = ax * ax + bx * bx, ly = ay * ay + by * by;
    F m = Select(lx < ly, ly, lx);
    M none = ~(m > 0.0f);
    if (!exact)
        none = none | (m <= 1.0f);
    if ((BitsOf(none) & lanes) == lanes)
    {
        // Every lane magnifies: no logarithm to take.
        Select(MaskOf(lanes), Splat(-1000.0f), Load(lod)).Store(lod);
        return;
    }
    for (int i = 0; i < kBlockPixels; ++i)
    {
        if (!((lanes >> i) & 1))
            continue;
        float mi = m[i];
        lod[i] = !(mi > 0.0f) || (!exact && mi <= 1.0f) ? -1000.0f : 0.5f * std::log2(mi);
    }
}

// The bilinear filter of the four texels of each lane's footprint (packed colours), with the
// lane's weights: the operations of the scalar filter in its order.
void Filter(const int32_t (*texel)[kBlockPixels], F wx, F wy, V4& out)
{
    I c[4];
    for (int k = 0; k < 4; ++k)
        std::memcpy(&c[k], texel[k], sizeof(I));
    const int shift[4] = {16, 8, 0, 24};
    for (int ch = 0; ch < 4; ++ch)
    {
        F d[4];
        for (int k = 0; k < 4; ++k)
            d[k] = FromUnorm8((c[k] >> shift[ch]) & 255);
        F top = d[0] + (d[1] - d[0]) * wx, bottom = d[2] + (d[3] - d[2]) * wx;
        out.c[ch] = top + (bottom - top) * wy;
    }
}

// Whether the lanes' levels can be addressed on vectors: both modes wrap over power-of-two
// sizes, or clamp.
bool FastAddressing(const PreparedSampler& p, const uint8_t* level, uint32_t lanes)
{
    const SamplerState& s = p.state;
    bool wrapU = s.addressU == D3DTADDRESS_WRAP, wrapV = s.addressV == D3DTADDRESS_WRAP;
    if ((!wrapU && s.addressU != D3DTADDRESS_CLAMP) || (!wrapV && s.addressV != D3DTADDRESS_CLAMP))
        return false;
    for (int i = 0; i < kBlockPixels; ++i)
    {
        const PreparedSampler::Level& l = p.levels[level[i]];
        bool pow2 = l.width && l.height && (l.width & (l.width - 1)) == 0 && (l.height & (l.height - 1)) == 0;
        if (((lanes >> i) & 1) && (wrapU || wrapV) && !pow2)
            return false;
    }
    return true;
}

bool AllLinear(const uint8_t* linear, uint32_t lanes)
{
    for (int i = 0; i < kBlockPixels; ++i)
        if (((lanes >> i) & 1) && !linear[i])
            return false;
    return true;
}

// One level of an 8-bit colour texture per lane, point or linear, as Sample2D reads it.
void ReadLevels(const PreparedSampler& p, uint32_t alpha, const uint8_t* level, const uint8_t* linear,
                uint32_t lanes, F u, F v, V4& out)
{
    alignas(64) float wf[kBlockPixels], hf[kBlockPixels];
    for (int i = 0; i < kBlockPixels; ++i)
    {
        const PreparedSampler::Level& l = p.levels[level[i]];
        wf[i] = float(l.width);
        hf[i] = float(l.height);
    }
    auto safe = [](F c) { return Select((c > -1.0e7f) & (c < 1.0e7f), c, Splat(0.0f)); };
    F x = safe(u) * Load(wf), y = safe(v) * Load(hf);
    F fx = x - 0.5f, fy = y - 0.5f;
    F x0 = Floor(fx), y0 = Floor(fy);
    F tx = fx - x0, ty = fy - y0;
    F px = Floor(x), py = Floor(y);
    alignas(64) int32_t texel[4][kBlockPixels];
    alignas(64) float tX[kBlockPixels], tY[kBlockPixels];
    const SamplerState& s = p.state;
    if (FastAddressing(p, level, lanes) && AllLinear(linear, lanes))
    {
        // Wrapped power-of-two or clamped levels: the footprint addressed on vectors.
        alignas(64) int32_t wi[kBlockPixels], hi[kBlockPixels];
        for (int i = 0; i < kBlockPixels; ++i)
        {
            wi[i] = int32_t(p.levels[level[i]].width);
            hi[i] = int32_t(p.levels[level[i]].height);
        }
        I w, h;
        std::memcpy(&w, wi, sizeof(I));
        std::memcpy(&h, hi, sizeof(I));
        I ix = Convert<I>(x0), iy = Convert<I>(y0);
        auto address = [](I i, I size, uint32_t mode)
        {
            if (mode == D3DTADDRESS_CLAMP)
            {
                I top = size - 1;
                I lowered = Select(i > top, top, i);
                return Select(i < 0, I{}, lowered);
            }
            return i & (size - 1);
        };
        I c0 = address(ix, w, s.addressU), c1 = address(ix + 1, w, s.addressU);
        I r0 = address(iy, h, s.addressV), r1 = address(iy + 1, h, s.addressV);
        for (int i = 0; i < kBlockPixels; ++i)
        {
            const PreparedSampler::Level& l = p.levels[level[i]];
            const uint8_t* row0 = l.bits + ptrdiff_t(r0[i]) * l.pitch;
            const uint8_t* row1 = l.bits + ptrdiff_t(r1[i]) * l.pitch;
            uint32_t t[4];
            std::memcpy(&t[0], row0 + ptrdiff_t(c0[i]) * 4, 4);
            std::memcpy(&t[1], row0 + ptrdiff_t(c1[i]) * 4, 4);
            std::memcpy(&t[2], row1 + ptrdiff_t(c0[i]) * 4, 4);
            std::memcpy(&t[3], row1 + ptrdiff_t(c1[i]) * 4, 4);
            for (int k = 0; k < 4; ++k)
                texel[k][i] = int32_t(t[k] | alpha);
        }
        Filter(texel, tx, ty, out);
        return;
    }
    for (int i = 0; i < kBlockPixels; ++i)
    {
        tX[i] = tY[i] = 0.0f;
        if (!((lanes >> i) & 1))
            continue;
        const PreparedSampler::Level& l = p.levels[level[i]];
        int32_t w = int32_t(l.width), h = int32_t(l.height);
        auto fetch = [&](int32_t cx, bool cin, int32_t ry, bool rin)
        {
            if (!cin || !rin)
                return uint32_t(s.border);
            uint32_t t;
            std::memcpy(&t, l.bits + ptrdiff_t(ry) * l.pitch + ptrdiff_t(cx) * 4, 4);
            return t | alpha;
        };
        if (!linear[i])
        {
            int32_t cx = int32_t(px[i]), ry = int32_t(py[i]);
            bool cin = AddressTexel(cx, w, s.addressU), rin = AddressTexel(ry, h, s.addressV);
            uint32_t t = fetch(cx, cin, ry, rin);
            for (auto& c : texel)
                c[i] = int32_t(t);
            continue;
        }
        int32_t ix = int32_t(x0[i]), iy = int32_t(y0[i]);
        int32_t col[2] = {ix, ix + 1}, row[2] = {iy, iy + 1};
        bool colIn[2], rowIn[2];
        for (int k = 0; k < 2; ++k)
        {
            colIn[k] = AddressTexel(col[k], w, s.addressU);
            rowIn[k] = AddressTexel(row[k], h, s.addressV);
        }
        texel[0][i] = int32_t(fetch(col[0], colIn[0], row[0], rowIn[0]));
        texel[1][i] = int32_t(fetch(col[1], colIn[1], row[0], rowIn[0]));
        texel[2][i] = int32_t(fetch(col[0], colIn[0], row[1], rowIn[1]));
        texel[3][i] = int32_t(fetch(col[1], colIn[1], row[1], rowIn[1]));
        tX[i] = tx[i];
        tY[i] = ty[i];
    }
    Filter(texel, Load(tX), Load(tY), out);
}

// The lanes of an 8-lane mask (all ones or all zeros per lane), a bit each.
#if VESK_NATIVE_BYTES >= 32
inline uint32_t BitsOfI8(Vec<int32_t, 8> m)
{
    __m256 all;
    std::memcpy(&all, &m, sizeof(all));
    return uint32_t(_mm256_movemask_ps(all));
}
#elif defined(__SSE2__)
inline uint32_t BitsOfI8(Vec<int32_t, 8> m)
{
    __m128 lo, hi;
    std::memcpy(&lo, &m, 16);
    std::memcpy(&hi, reinterpret_cast<const char*>(&m) + 16, 16);
    return uint32_t(_mm_movemask_ps(lo)) | uint32_t(_mm_movemask_ps(hi)) << 4;
}
#else
inline uint32_t BitsOfI8(Vec<int32_t, 8> m)
{
    uint32_t b = 0;
    for (int i = 0; i < 8; ++i)
        b |= uint32_t(m[i] != 0) << i;
    return b;
}
#endif

// 8-bit reads on vectors of 8 lanes (a native register, or two) for wrapped power-of-two and
// clamped levels: ChooseLevels, the footprint and the bilinear filter of each lane, with the
// operations of the scalar path in its order.
namespace Half
{
using F8 = Vec<float, 8>;
using I8 = Vec<int32_t, 8>;

inline F8 Splat(float f)
{
    return F8::Splat(f);
}

inline I8 SplatI(int32_t i)
{
    return I8::Splat(i);
}

// The levels, filter and blend of each lane's level of detail, as ChooseLevels picks them.
struct Choice
{
    I8 level0, level1;
    I8 linear; // all ones: a linear filter
    F8 blend;
};

inline Choice Choose(const SamplerState& s, uint32_t levels, F8 lod)
{
    I8 bits = Bitcast<I8>(lod);
    lod = Select((bits & 0x7F800000) != 0x7F800000, lod, Splat(0.0f));
    lod += std::isfinite(s.lodBias) ? s.lodBias : 0.0f;
    I8 magnify = lod <= 0.0f;
    uint32_t first = std::min(s.maxMipLevel, levels - 1);
    bool magLinear = !(s.magFilter == D3DTEXF_POINT || s.magFilter == D3DTEXF_NONE);
    bool minLinear = !(s.minFilter == D3DTEXF_POINT || s.minFilter == D3DTEXF_NONE);
    Choice c;
    c.linear = Select(magnify, SplatI(magLinear ? -1 : 0), SplatI(minLinear ? -1 : 0));
    c.level0 = c.level1 = SplatI(int32_t(first));
    c.blend = Splat(0.0f);
    if (s.mipFilter == D3DTEXF_NONE)
        return c;
    F8 last = Splat(float(levels - 1));
    F8 l = lod + float(first);
    l = Select(last < l, last, l);
    I8 top = SplatI(int32_t(levels - 1));
    if (s.mipFilter == D3DTEXF_POINT)
    {
        I8 q = Convert<I8>(l + 0.5f);
        q = Select(q < top, q, top);
        c.level0 = c.level1 = Select(magnify, c.level0, q);
        return c;
    }
    I8 a = Convert<I8>(l);
    I8 b = a + 1;
    b = Select(b < top, b, top);
    F8 blend = l - Convert<F8>(a);
    c.level0 = Select(magnify, c.level0, a);
    c.level1 = Select(magnify, c.level1, b);
    c.blend = Select(magnify, c.blend, blend);
    return c;
}

inline I8 Address(I8 i, I8 size, uint32_t mode)
{
    if (mode == D3DTADDRESS_CLAMP)
    {
        I8 top = size - 1;
        I8 lowered = Select(i > top, top, i);
        return Select(i < 0, I8{}, lowered);
    }
    return i & (size - 1);
}

// One level per lane (`level`) of the lanes in `lanes`: point or bilinear as `linear` says.
// The four texels of each lane's footprint, lane by lane (lanes not read stay zero).
inline void Texels(const uint8_t* const* bits, uint32_t alpha, uint32_t lanes, I8 o00, I8 o10, I8 o01, I8 o11,
                   I8* texel)
{
    alignas(32) int32_t t[4][8] = {};
    for (uint32_t m = lanes; m; m &= m - 1)
    {
        int i = std::countr_zero(m);
        const uint8_t* b = bits[i];
        uint32_t a, bb, c, d;
        std::memcpy(&a, b + o00[i], 4);
        std::memcpy(&bb, b + o10[i], 4);
        std::memcpy(&c, b + o01[i], 4);
        std::memcpy(&d, b + o11[i], 4);
        t[0][i] = int32_t(a | alpha);
        t[1][i] = int32_t(bb | alpha);
        t[2][i] = int32_t(c | alpha);
        t[3][i] = int32_t(d | alpha);
    }
    for (int k = 0; k < 4; ++k)
        texel[k] = I8::Load(t[k]);
}

// The four texels of each lane's footprint (packed colours) and the lane's weights.
struct Footprints
{
    I8 texel[4];
    F8 tx, ty;
};

// The bilinear filter of footprints of N lanes: the operations of the scalar filter in its order.
template <int N>
[[gnu::always_inline]] inline void Bilinear(const Vec<int32_t, N>* texel, Vec<float, N> tx, Vec<float, N> ty,
                                            Vec<float, N>* out)
{
    const int shift[4] = {16, 8, 0, 24};
    for (int ch = 0; ch < 4; ++ch)
    {
        Vec<float, N> d[4];
        for (int k = 0; k < 4; ++k)
            d[k] = FromUnorm8((texel[k] >> shift[ch]) & 255);
        Vec<float, N> top = d[0] + (d[1] - d[0]) * tx, bottom = d[2] + (d[3] - d[2]) * tx;
        out[ch] = top + (bottom - top) * ty;
    }
}

#if VESK_NATIVE_BYTES >= 32
// The 32-bit word at `base` plus each lane's byte offset `at`, and the word after it: one 8-byte
// load a lane (every lane's pair must be inside).
inline void PairTexels(const uint8_t* base, const I8& at, I8& left, I8& right)
{
    auto pair = [base](int32_t offset) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + offset)); };
    // Lanes 0, 1, 4, 5 and 2, 3, 6, 7: the shuffles put each half back in order.
    __m256i a = _mm256_set_m128i(_mm_unpacklo_epi64(pair(at[4]), pair(at[5])),
                                 _mm_unpacklo_epi64(pair(at[0]), pair(at[1])));
    __m256i b = _mm256_set_m128i(_mm_unpacklo_epi64(pair(at[6]), pair(at[7])),
                                 _mm_unpacklo_epi64(pair(at[2]), pair(at[3])));
    __m256 l = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88);
    __m256 r = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xDD);
    std::memcpy(&left, &l, sizeof(l));
    std::memcpy(&right, &r, sizeof(r));
}
#endif

void Footprint(const PreparedSampler& p, uint32_t alpha, I8 level, I8 linear, uint32_t lanes, F8 u, F8 v,
               Footprints& f)
{
    const SamplerState& s = p.state;
    alignas(32) int32_t wI[8], hI[8], pitchI[8];
    const uint8_t* bits[8];
    int first = std::countr_zero(lanes);
    bool uniform = (BitsOfI8(level == SplatI(level[first])) & lanes) == lanes;
    I8 w, h, pitch;
    if (uniform)
    {
        const PreparedSampler::Level& l = p.levels[level[first]];
        w = SplatI(int32_t(l.width));
        h = SplatI(int32_t(l.height));
        pitch = SplatI(l.pitch);
        for (auto& b : bits)
            b = l.bits;
    }
    else
    {
        for (int i = 0; i < 8; ++i)
        {
            const PreparedSampler::Level& l = p.levels[((lanes >> i) & 1) ? level[i] : level[first]];
            wI[i] = int32_t(l.width);
            hI[i] = int32_t(l.height);
            pitchI[i] = l.pitch;
            bits[i] = l.bits;
        }
        std::memcpy(&w, wI, sizeof(I8));
        std::memcpy(&h, hI, sizeof(I8));
        std::memcpy(&pitch, pitchI, sizeof(I8));
    }
    auto safe = [](F8 c) { return Select((c > -1.0e7f) & (c < 1.0e7f), c, Splat(0.0f)); };
    F8 x = safe(u) * Convert<F8>(w), y = safe(v) * Convert<F8>(h);
    F8 fx = x - 0.5f, fy = y - 0.5f;
    F8 x0 = Floor(fx), y0 = Floor(fy);
    F8 tx = fx - x0, ty = fy - y0;
    I8 ix = Convert<I8>(x0), iy = Convert<I8>(y0);
    // Lanes that are not read take what they like: with every read lane linear, the point
    // footprints are not worked out.
    bool allLinear = (BitsOfI8(linear) & lanes) == lanes;
    if (!allLinear)
    {
        ix = Select(linear, ix, Convert<I8>(Floor(x)));
        iy = Select(linear, iy, Convert<I8>(Floor(y)));
        tx = Select(linear, tx, Splat(0.0f));
        ty = Select(linear, ty, Splat(0.0f));
    }
    I8 c0 = Address(ix, w, s.addressU), r0 = Address(iy, h, s.addressV);
    I8 c1 = Address(ix + 1, w, s.addressU), r1 = Address(iy + 1, h, s.addressV);
    if (!allLinear)
    {
        c1 = Select(linear, c1, c0);
        r1 = Select(linear, r1, r0);
    }
    I8 o00 = r0 * pitch + c0 * 4, o10 = r0 * pitch + c1 * 4, o01 = r1 * pitch + c0 * 4,
       o11 = r1 * pitch + c1 * 4;
    I8* texel = f.texel;
    f.tx = tx;
    f.ty = ty;
#if VESK_NATIVE_BYTES >= 32
    if (uniform)
    {
        // One level for every lane: each corner of the footprints gathered for 8 lanes at once
        // (lanes not read stay zero).
        static const int32_t kBit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
        I8 on = (I8::Load(kBit) & int32_t(lanes)) != 0;
        __m256i mask, zero = _mm256_setzero_si256();
        std::memcpy(&mask, &on, sizeof(mask));
        const I8* corner[4] = {&o00, &o10, &o01, &o11};
        I8 apart = (o10 != o00 + 4) & on;
        __m256 apartBits;
        std::memcpy(&apartBits, &apart, sizeof(apartBits));
        if (_mm256_movemask_ps(apartBits) == 0)
        {
            // Each footprint's two columns are neighbours in memory: one 8-byte load per row
            // and lane (lanes not read load the first lane's pair and are cleared after).
            const uint8_t* base = bits[first];
            I8 top = Select(on, o00, SplatI(o00[first])), bottom = Select(on, o01, SplatI(o01[first]));
            PairTexels(base, top, texel[0], texel[1]);
            PairTexels(base, bottom, texel[2], texel[3]);
            for (int k = 0; k < 4; ++k)
                texel[k] = (texel[k] | int32_t(alpha)) & on;
        }
        else
        {
            for (int k = 0; k < 4; ++k)
            {
                __m256i at, got;
                std::memcpy(&at, corner[k], sizeof(at));
                got =
                    _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(bits[first]), at, mask, 1);
                std::memcpy(&texel[k], &got, sizeof(got));
                texel[k] = texel[k] | (on & int32_t(alpha));
            }
        }
    }
    else
#endif
        Texels(bits, alpha, lanes, o00, o10, o01, o11, texel);
}

// One level per lane (`level`) of the lanes in `lanes`, filtered: point or bilinear as `linear` says.
void Read(const PreparedSampler& p, uint32_t alpha, I8 level, I8 linear, uint32_t lanes, F8 u, F8 v, F8* out)
{
    Footprints f;
    Footprint(p, alpha, level, linear, lanes, u, v, f);
    Bilinear<8>(f.texel, f.tx, f.ty, out);
}

// Two halves of 8 lanes side by side.
template <class E> inline Vec<E, 16> Join(const Vec<E, 8>& low, const Vec<E, 8>& high)
{
    Vec<E, 16> r;
    std::memcpy(reinterpret_cast<char*>(&r), &low, sizeof(low));
    std::memcpy(reinterpret_cast<char*>(&r) + sizeof(low), &high, sizeof(high));
    return r;
}

// One level for all 16 lanes, both halves read: the footprints found 8 lanes at a time and
// filtered on all 16 at once.
void ReadBoth(const PreparedSampler& p, uint32_t alpha, I8 level, I8 linear, uint32_t lanes, F u, F v, V4& out)
{
    Footprints f[2];
    for (int half = 0; half < 2; ++half)
    {
        F8 hu, hv;
        std::memcpy(&hu, reinterpret_cast<const float*>(&u) + 8 * half, sizeof(hu));
        std::memcpy(&hv, reinterpret_cast<const float*>(&v) + 8 * half, sizeof(hv));
        Footprint(p, alpha, level, linear, (lanes >> (8 * half)) & 0xFF, hu, hv, f[half]);
    }
    I texel[4];
    for (int k = 0; k < 4; ++k)
        texel[k] = Join(f[0].texel[k], f[1].texel[k]);
    Bilinear<kBlockPixels>(texel, Join(f[0].tx, f[1].tx), Join(f[0].ty, f[1].ty), out.c);
}

#if VESK_NATIVE_BYTES >= 64
// One level for all 16 lanes (a block in one register), every lane filtering linearly: the
// footprints worked out on 16 lanes at once and each row's two texels of a lane fetched as one
// 8-byte element when the columns are neighbours. Footprint's operations on each lane.
void ReadLinear16(const PreparedSampler& p, uint32_t alpha, uint32_t level, uint32_t lanes, F u, F v, V4& out)
{
    const SamplerState& s = p.state;
    const PreparedSampler::Level& l = p.levels[level];
    auto address = [](I i, int32_t size, uint32_t mode)
    {
        if (mode == D3DTADDRESS_CLAMP)
        {
            I top = I::Splat(size - 1);
            I lowered = Select(i > top, top, i);
            return Select(i < 0, I{}, lowered);
        }
        return i & (size - 1);
    };
    auto safe = [](F c) { return Select((c > -1.0e7f) & (c < 1.0e7f), c, F::Splat(0.0f)); };
    const int32_t w = int32_t(l.width), h = int32_t(l.height);
    F x = safe(u) * float(w), y = safe(v) * float(h);
    F fx = x - 0.5f, fy = y - 0.5f;
    F x0 = Floor(fx), y0 = Floor(fy);
    F tx = fx - x0, ty = fy - y0;
    I ix = Convert<I>(x0), iy = Convert<I>(y0);
    I c0 = address(ix, w, s.addressU), r0 = address(iy, h, s.addressV);
    I c1 = address(ix + 1, w, s.addressU), r1 = address(iy + 1, h, s.addressV);
    I row0, row1;
    if (l.pitch > 0 && (l.pitch & (l.pitch - 1)) == 0)
    {
        int shift = std::countr_zero(uint32_t(l.pitch));
        row0 = r0 << shift;
        row1 = r1 << shift;
    }
    else
    {
        row0 = r0 * l.pitch;
        row1 = r1 * l.pitch;
    }
    I o00 = row0 + c0 * 4, o10 = row0 + c1 * 4, o01 = row1 + c0 * 4, o11 = row1 + c1 * 4;
    const __mmask16 on = __mmask16(lanes);
    const void* base = l.bits;
    __m512i zero = _mm512_setzero_si512();
    I texel[4];
    if ((BitsOf(o10 != o00 + 4) & lanes) == 0)
    {
        // Each footprint's two columns are neighbours in memory: one 8-byte element per row and
        // lane, its low half the left texel.
        static const int32_t kLeft[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
        static const int32_t kRight[16] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
        __m512i left = _mm512_loadu_si512(kLeft), right = _mm512_loadu_si512(kRight);
        auto row = [&](const I& at, I& l0, I& l1)
        {
            __m256i lo, hi;
            std::memcpy(&lo, &at, sizeof(lo));
            std::memcpy(&hi, reinterpret_cast<const char*>(&at) + sizeof(lo), sizeof(hi));
            __m512i a = _mm512_mask_i32gather_epi64(zero, __mmask8(on), lo, base, 1);
            __m512i b = _mm512_mask_i32gather_epi64(zero, __mmask8(on >> 8), hi, base, 1);
            __m512i t0 = _mm512_permutex2var_epi32(a, left, b), t1 = _mm512_permutex2var_epi32(a, right, b);
            std::memcpy(&l0, &t0, sizeof(t0));
            std::memcpy(&l1, &t1, sizeof(t1));
        };
        row(o00, texel[0], texel[1]);
        row(o01, texel[2], texel[3]);
    }
    else
    {
        const I* corner[4] = {&o00, &o10, &o01, &o11};
        for (int k = 0; k < 4; ++k)
        {
            __m512i at, got;
            std::memcpy(&at, corner[k], sizeof(at));
            got = _mm512_mask_i32gather_epi32(zero, on, at, base, 1);
            std::memcpy(&texel[k], &got, sizeof(got));
        }
    }
    I a = MaskOf(lanes) & int32_t(alpha);
    for (int k = 0; k < 4; ++k)
        texel[k] = texel[k] | a;
    Bilinear<kBlockPixels>(texel, tx, ty, out.c);
}
#endif
} // namespace Half

// Whether the 8-bit reads on vectors take the texture: wrapped power-of-two levels, or clamped.
bool HalfReads(const PreparedSampler& p)
{
    const SamplerState& s = p.state;
    bool wrapU = s.addressU == D3DTADDRESS_WRAP, wrapV = s.addressV == D3DTADDRESS_WRAP;
    if ((!wrapU && s.addressU != D3DTADDRESS_CLAMP) || (!wrapV && s.addressV != D3DTADDRESS_CLAMP))
        return false;
    if ((wrapU || wrapV) && !p.powerOfTwo)
        return false;
    return p.levelCount > 0;
}

// A texel index of each lane mapped into [0, size) as AddressTexel maps it, for wrapping (any
// size) and clamping; the indices are below 2^23 in size, so that the quotient of a lane's wrap,
// worked out in floats, is off by one at most and put right after.
[[gnu::always_inline]] inline I AddressAny(I i, int32_t size, uint32_t mode)
{
    if (mode == D3DTADDRESS_CLAMP)
    {
        I top = I::Splat(size - 1);
        return Select(i < 0, I{}, Select(i > top, top, i));
    }
    if ((size & (size - 1)) == 0)
        return i & (size - 1);
    I q = Convert<I>(Floor(Convert<F>(i) / float(size)));
    I m = i - q * size;
    m = Select(m < 0, m + size, m);
    return Select(m >= size, m - size, m);
}

// Point reads of an 8-bit colour texture whose level and filter no level of detail changes (one
// filter for magnification and minification, no mip filter or a single level), wrapped at any
// size or clamped: what Sample2D gives each lane. False (nothing read) for other textures and
// for coordinates too far out to address on vectors.
bool ReadPointFlat(const PreparedSampler& p, uint32_t alpha, uint32_t lanes, F u, F v, V4& out)
{
    const SamplerState& s = p.state;
    if (s.magFilter != s.minFilter || (s.magFilter != D3DTEXF_POINT && s.magFilter != D3DTEXF_NONE) ||
        !(s.mipFilter == D3DTEXF_NONE || p.levelCount == 1))
        return false;
    for (uint32_t mode : {s.addressU, s.addressV})
        if (mode != D3DTADDRESS_WRAP && mode != D3DTADDRESS_CLAMP)
            return false;
    const PreparedSampler::Level& l = p.levels[std::min(s.maxMipLevel, p.levelCount - 1)];
    const int32_t w = int32_t(l.width), h = int32_t(l.height);
    if (w <= 0 || h <= 0)
        return false;
    auto safe = [](F c) { return Select((c > -1.0e7f) & (c < 1.0e7f), c, Splat(0.0f)); };
    const F x = Floor(safe(u) * float(w)), y = Floor(safe(v) * float(h));
    if ((BitsOf((Abs(x) >= 8388608.0f) | (Abs(y) >= 8388608.0f)) & lanes) != 0)
        return false;
    const I cx = AddressAny(Convert<I>(x), w, s.addressU), ry = AddressAny(Convert<I>(y), h, s.addressV);
    alignas(64) int32_t texel[kBlockPixels] = {};
    for (uint32_t m = lanes; m; m &= m - 1)
    {
        const int i = std::countr_zero(m);
        uint32_t t;
        std::memcpy(&t, l.bits + ptrdiff_t(ry[i]) * l.pitch + ptrdiff_t(cx[i]) * 4, 4);
        texel[i] = int32_t(t | alpha);
    }
    I c;
    std::memcpy(&c, texel, sizeof(c));
    const int shift[4] = {16, 8, 0, 24};
    for (int ch = 0; ch < 4; ++ch)
        out.c[ch] = FromUnorm8((c >> shift[ch]) & 255);
    return true;
}

// Reads of a G16R16 texture (a two-channel shadow map) or an R32F one (a depth map) whose level
// and filter no level of detail changes, point or linear, wrapped at any size, clamped or
// bordered: what Sample2D gives each lane, the texels decoded and filtered in the lanes with the
// scalar read's operations. False (nothing read) for other textures and for coordinates too far
// out to address on vectors.
bool ReadShadowFlat(const PreparedSampler& p, uint32_t lanes, F u, F v, V4& out)
{
    const SamplerState& s = p.state;
    const bool depth = p.format == D3DFMT_R32F;
    if ((p.format != D3DFMT_G16R16 && !depth) || s.magFilter != s.minFilter ||
        !(s.mipFilter == D3DTEXF_NONE || p.levelCount == 1))
        return false;
    for (uint32_t mode : {s.addressU, s.addressV})
        if (mode != D3DTADDRESS_WRAP && mode != D3DTADDRESS_CLAMP && mode != D3DTADDRESS_BORDER)
            return false;
    const PreparedSampler::Level& l = p.levels[std::min(s.maxMipLevel, p.levelCount - 1)];
    const int32_t w = int32_t(l.width), h = int32_t(l.height);
    if (w <= 0 || h <= 0)
        return false;
    const bool linear = s.magFilter != D3DTEXF_POINT && s.magFilter != D3DTEXF_NONE;
    auto safe = [](F c) { return Select((c > -1.0e7f) & (c < 1.0e7f), c, Splat(0.0f)); };
    const F x = safe(u) * float(w), y = safe(v) * float(h);
    F x0, y0, tx, ty;
    if (linear)
    {
        const F fx = x - 0.5f, fy = y - 0.5f;
        x0 = Floor(fx);
        y0 = Floor(fy);
        tx = fx - x0;
        ty = fy - y0;
    }
    else
    {
        x0 = Floor(x);
        y0 = Floor(y);
    }
    if ((BitsOf((Abs(x0) >= 8388000.0f) | (Abs(y0) >= 8388000.0f)) & lanes) != 0)
        return false;
    // A column or row index in the texture, and whether it is inside (a border texel where not).
    auto place = [](I i, int32_t size, uint32_t mode, M& inside)
    {
        if (mode != D3DTADDRESS_BORDER)
        {
            inside = M::Splat(-1);
            return AddressAny(i, size, mode);
        }
        inside = (i >= 0) & (i < size);
        return Select(inside, i, I{});
    };
    const I ix = Convert<I>(x0), iy = Convert<I>(y0);
    const int taps = linear ? 2 : 1;
    I col[2], row[2];
    M colIn[2], rowIn[2];
    for (int k = 0; k < taps; ++k)
    {
        col[k] = place(ix + k, w, s.addressU, colIn[k]);
        row[k] = place(iy + k, h, s.addressV, rowIn[k]);
    }
    const Color4 border = ColorFromARGB(s.border);
    auto texel = [&](int cx, int ry, V4& c)
    {
        alignas(64) int32_t packed[kBlockPixels] = {};
        for (uint32_t m = lanes; m; m &= m - 1)
        {
            const int i = std::countr_zero(m);
            uint32_t t;
            std::memcpy(&t, l.bits + ptrdiff_t(row[ry][i]) * l.pitch + ptrdiff_t(col[cx][i]) * 4, 4);
            packed[i] = int32_t(t);
        }
        I t;
        std::memcpy(&t, packed, sizeof(t));
        const M in = colIn[cx] & rowIn[ry];
        if (depth)
        {
            c.c[0] = Select(in, Bitcast<F>(t), Splat(border.r));
            c.c[1] = Select(in, Splat(1.0f), Splat(border.g));
        }
        else
        {
            c.c[0] = Select(in, FromUnorm16(t & 0xFFFF), Splat(border.r));
            c.c[1] = Select(in, FromUnorm16((t >> 16) & 0xFFFF), Splat(border.g));
        }
        c.c[2] = Select(in, Splat(1.0f), Splat(border.b));
        c.c[3] = Select(in, Splat(1.0f), Splat(border.a));
    };
    if (!linear)
    {
        texel(0, 0, out);
        return true;
    }
    V4 c00, c10, c01, c11;
    texel(0, 0, c00);
    texel(1, 0, c10);
    texel(0, 1, c01);
    texel(1, 1, c11);
    for (int k = 0; k < 4; ++k)
    {
        const F top = c00.c[k] + (c10.c[k] - c00.c[k]) * tx, bottom = c01.c[k] + (c11.c[k] - c01.c[k]) * tx;
        out.c[k] = top + (bottom - top) * ty;
    }
    return true;
}

// The 32-bit word at `base` plus each lane's byte offset, for every lane (all must be inside).
inline I GatherWords(const uint8_t* base, I offset)
{
    I out;
#if VESK_NATIVE_BYTES >= 64
    __m512i at;
    std::memcpy(&at, &offset, sizeof(at));
    // (The masked form: the plain one leaves the compiler an undefined source to warn about.)
    const __m512i got = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), __mmask16(0xFFFF), at, base, 1);
    std::memcpy(&out, &got, sizeof(got));
#elif VESK_NATIVE_BYTES >= 32
    for (int half = 0; half < 2; ++half)
    {
        __m256i at;
        std::memcpy(&at, reinterpret_cast<const char*>(&offset) + 32 * half, sizeof(at));
        const __m256i got = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), at, 1);
        std::memcpy(reinterpret_cast<char*>(&out) + 32 * half, &got, sizeof(got));
    }
#else
    for (int i = 0; i < kBlockPixels; ++i)
    {
        uint32_t word;
        std::memcpy(&word, base + offset[i], 4);
        out[i] = int32_t(word);
    }
#endif
    return out;
}

// Reads of a volume of packed 8-bit texels with one level, filtered linearly whatever the level
// of detail (a colour grade's table), by the lanes in `lanes` at (u, v, w): what SampleTexture
// gives each lane. The footprint is addressed lane by lane, the texels decoded and filtered in the
// lanes with the operations of SampleVolume in the same order. False when the read is not of
// that form.
bool ReadVolumeLanes(const IDirect3DBaseTexture9* tex, const SamplerState& s, const V4& c, uint32_t lanes,
                     V4& out)
{
    if (!tex || tex->GetType() != D3DRTYPE_VOLUMETEXTURE || tex->GetLevelCount() != 1 ||
        s.magFilter != D3DTEXF_LINEAR || s.minFilter != D3DTEXF_LINEAR ||
        (tex->Format() != D3DFMT_A8R8G8B8 && tex->Format() != D3DFMT_X8R8G8B8))
        return false;
    const IDirect3DVolumeTexture9::VolumeLevel* vol = static_cast<const IDirect3DVolumeTexture9*>(tex)->Volume(0);
    if (!vol)
        return false;
    const uint32_t alpha = tex->Format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    const int32_t size[3] = {int32_t(vol->width), int32_t(vol->height), int32_t(vol->depth)};
    const uint32_t mode[3] = {s.addressU, s.addressV, s.addressW};
    // The packed texel of each corner of the footprint (column + 2 row + 4 slice) and the
    // weights along each axis.
    I packed[8];
    F tx, ty, tz;
    // Clamped, or wrapped over a power of two, on every axis (a table's usual addressing): every
    // corner is inside, and the footprint is addressed in the lanes.
    auto inLanes = [&](int a)
    {
        return mode[a] == D3DTADDRESS_CLAMP ||
               (mode[a] == D3DTADDRESS_WRAP && size[a] > 0 && (size[a] & (size[a] - 1)) == 0);
    };
    if (inLanes(0) && inLanes(1) && inLanes(2))
    {
        I offset[2][3];
        F weight[3];
        const int32_t step[3] = {4, vol->rowPitch, vol->slicePitch};
        for (int a = 0; a < 3; ++a)
        {
            const F u = c.c[a];
            const F f = Select((u > -1.0e7f) & (u < 1.0e7f), u, Splat(0.0f)) * float(size[a]) - 0.5f;
            const F f0 = Floor(f);
            weight[a] = f - f0;
            const I at = Convert<I>(f0), top = I::Splat(size[a] - 1);
            for (int k = 0; k < 2; ++k)
            {
                const I i = at + k;
                const I inside = mode[a] == D3DTADDRESS_CLAMP ? Select(i < 0, I{}, Select(i > top, top, i)) : i & top;
                offset[k][a] = inside * step[a];
            }
        }
        // Every lane's corners are inside the table whatever its coordinates (a lane not read
        // has its own, safe ones): all are loaded, with no mask to test.
#if VESK_NATIVE_BYTES >= 32
        if (BitsOf(offset[1][0] != offset[0][0] + 4) == 0)
        {
            // Each lane's two columns are neighbours (no lane clamped or wrapped at the table's
            // side): both texels of a row and slice in one 8-byte load.
            for (int k = 0; k < 8; k += 2)
            {
                const I at = offset[0][0] + offset[(k >> 1) & 1][1] + offset[k >> 2][2];
                Half::I8 half[2], left[2], right[2];
                std::memcpy(half, &at, sizeof(half));
                for (int h = 0; h < 2; ++h)
                    Half::PairTexels(vol->bits.data(), half[h], left[h], right[h]);
                packed[k] = Half::Join(left[0], left[1]) | int32_t(alpha);
                packed[k + 1] = Half::Join(right[0], right[1]) | int32_t(alpha);
            }
        }
        else
#endif
            for (int k = 0; k < 8; ++k)
                packed[k] =
                    GatherWords(vol->bits.data(), offset[k & 1][0] + offset[(k >> 1) & 1][1] + offset[k >> 2][2]) |
                    int32_t(alpha);
        tx = weight[0];
        ty = weight[1];
        tz = weight[2];
    }
    else
    {
        alignas(64) int32_t corner[8][kBlockPixels] = {};
        alignas(64) float weight[3][kBlockPixels] = {};
        for (int i = 0; i < kBlockPixels; ++i)
        {
            if (!((lanes >> i) & 1))
                continue;
            int32_t at[3][2];
            bool in[3][2];
            for (int a = 0; a < 3; ++a)
            {
                const float f = SafeCoord(c.c[a][i]) * float(size[a]) - 0.5f;
                const float f0 = std::floor(f);
                weight[a][i] = f - f0;
                at[a][0] = int32_t(f0);
                at[a][1] = at[a][0] + 1;
                for (int k = 0; k < 2; ++k)
                    in[a][k] = AddressTexel(at[a][k], size[a], mode[a]);
            }
            for (int k = 0; k < 8; ++k)
            {
                const int cx = k & 1, ry = (k >> 1) & 1, sz = k >> 2;
                uint32_t texel = s.border;
                if (in[0][cx] && in[1][ry] && in[2][sz])
                {
                    std::memcpy(&texel,
                                vol->bits.data() + ptrdiff_t(at[2][sz]) * vol->slicePitch +
                                    ptrdiff_t(at[1][ry]) * vol->rowPitch + ptrdiff_t(at[0][cx]) * 4,
                                4);
                    texel |= alpha;
                }
                corner[k][i] = int32_t(texel);
            }
        }
        for (int k = 0; k < 8; ++k)
            packed[k] = I::Load(corner[k]);
        tx = Load(weight[0]);
        ty = Load(weight[1]);
        tz = Load(weight[2]);
    }
    static constexpr int kShift[4] = {16, 8, 0, 24}; // r, g, b, a of a packed colour
    for (int ch = 0; ch < 4; ++ch)
    {
        F t[8];
        for (int k = 0; k < 8; ++k)
            t[k] = FromUnorm8((packed[k] >> kShift[ch]) & 255);
        auto lerp = [](F a, F b, F w) { return a + (b - a) * w; };
        const F layer0 = lerp(lerp(t[0], t[1], tx), lerp(t[2], t[3], tx), ty);
        const F layer1 = lerp(lerp(t[4], t[5], tx), lerp(t[6], t[7], tx), ty);
        out.c[ch] = lerp(layer0, layer1, tz);
    }
    return true;
}

// Reads of a cube map of packed 8-bit colours or G16R16 (a point light's shadow cube) whose level
// and filter no level of detail changes, by the lanes in `lanes` in the directions `c`: what
// SampleTexture gives each lane. The face and its (u, v) are found in the lanes with CubeFace's
// operations, each lane's footprint is read from its face and the texels are decoded and
// filtered in the lanes as Sample2D does it, clamped at the face's edges. False when the read is
// not of that form.
bool ReadCubeLanes(const IDirect3DBaseTexture9* tex, const SamplerState& s, const V4& c, uint32_t lanes, V4& out)
{
    if (!tex || tex->GetType() != D3DRTYPE_CUBETEXTURE || tex->GetLevelCount() == 0 ||
        s.magFilter != s.minFilter || !(s.mipFilter == D3DTEXF_NONE || tex->GetLevelCount() == 1))
        return false;
    const uint32_t level = std::min(s.maxMipLevel, tex->GetLevelCount() - 1);
    const uint8_t* faceBits[6];
    D3DFORMAT format = D3DFMT_UNKNOWN;
    int32_t w = 0, h = 0, pitch = 0;
    for (uint32_t face = 0; face < 6; ++face)
    {
        const IDirect3DSurface9* surf = tex->Level(face, level);
        if (!surf || surf->DecodedBits() != nullptr)
            return false;
        if (face == 0)
        {
            format = surf->Format();
            w = int32_t(surf->Width());
            h = int32_t(surf->Height());
            pitch = surf->Pitch();
        }
        else if (surf->Format() != format || int32_t(surf->Width()) != w || int32_t(surf->Height()) != h ||
                 surf->Pitch() != pitch)
            return false;
        faceBits[face] = surf->BitsNoWait();
    }
    if (w <= 0 || h <= 0 ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8 && format != D3DFMT_G16R16))
        return false;
    // The major axis, the face and the face's coordinates, as CubeFace picks them.
    const F x = c.c[0], y = c.c[1], z = c.c[2];
    const F ax = Abs(x), ay = Abs(y), az = Abs(z);
    const M onX = (ax >= ay) & (ax >= az), onY = ~onX & (ay >= az);
    const M xPos = x >= 0.0f, yPos = y >= 0.0f, zPos = z >= 0.0f;
    F ma = Select(onX, ax, Select(onY, ay, az));
    const F sc = Select(onX, Select(xPos, -z, z), Select(onY, x, Select(zPos, x, -x)));
    const F tc = Select(onY, Select(yPos, z, -z), -y);
    const I face = Select(onX, Select(xPos, I::Splat(D3DCUBEMAP_FACE_POSITIVE_X), I::Splat(D3DCUBEMAP_FACE_NEGATIVE_X)),
                          Select(onY, Select(yPos, I::Splat(D3DCUBEMAP_FACE_POSITIVE_Y), I::Splat(D3DCUBEMAP_FACE_NEGATIVE_Y)),
                                 Select(zPos, I::Splat(D3DCUBEMAP_FACE_POSITIVE_Z), I::Splat(D3DCUBEMAP_FACE_NEGATIVE_Z))));
    ma = Select(ma == 0.0f, Splat(1.0f), ma);
    const F u = (sc / ma + 1.0f) * 0.5f, v = (tc / ma + 1.0f) * 0.5f;
    // The footprint on the face, clamped.
    auto safe = [](F f) { return Select((f > -1.0e7f) & (f < 1.0e7f), f, Splat(0.0f)); };
    const F px = safe(u) * float(w), py = safe(v) * float(h);
    const bool linear = s.magFilter != D3DTEXF_POINT && s.magFilter != D3DTEXF_NONE;
    F x0, y0, tx, ty;
    if (linear)
    {
        const F fx = px - 0.5f, fy = py - 0.5f;
        x0 = Floor(fx);
        y0 = Floor(fy);
        tx = fx - x0;
        ty = fy - y0;
    }
    else
    {
        x0 = Floor(px);
        y0 = Floor(py);
    }
    auto clamp = [](I i, int32_t size)
    {
        const I top = I::Splat(size - 1);
        return Select(i < 0, I{}, Select(i > top, top, i));
    };
    const I ix = Convert<I>(x0), iy = Convert<I>(y0);
    const int taps = linear ? 2 : 1;
    I col[2], row[2];
    for (int k = 0; k < taps; ++k)
    {
        col[k] = clamp(ix + k, w) * 4;
        row[k] = clamp(iy + k, h) * pitch;
    }
    const uint32_t alpha = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    auto texel = [&](int cx, int ry, V4& t)
    {
        alignas(64) int32_t packed[kBlockPixels] = {};
        for (uint32_t m = lanes; m; m &= m - 1)
        {
            const int i = std::countr_zero(m);
            uint32_t word;
            std::memcpy(&word, faceBits[face[i]] + ptrdiff_t(row[ry][i]) + ptrdiff_t(col[cx][i]), 4);
            packed[i] = int32_t(word | alpha);
        }
        const I p = I::Load(packed);
        if (format == D3DFMT_G16R16)
        {
            t.c[0] = FromUnorm16(p & 0xFFFF);
            t.c[1] = FromUnorm16((p >> 16) & 0xFFFF);
            t.c[2] = t.c[3] = Splat(1.0f);
            return;
        }
        static constexpr int kShift[4] = {16, 8, 0, 24}; // r, g, b, a of a packed colour
        for (int ch = 0; ch < 4; ++ch)
            t.c[ch] = FromUnorm8((p >> kShift[ch]) & 255);
    };
    if (!linear)
    {
        texel(0, 0, out);
        return true;
    }
    V4 c00, c10, c01, c11;
    texel(0, 0, c00);
    texel(1, 0, c10);
    texel(0, 1, c01);
    texel(1, 1, c11);
    for (int k = 0; k < 4; ++k)
    {
        const F top = c00.c[k] + (c10.c[k] - c00.c[k]) * tx, bottom = c01.c[k] + (c11.c[k] - c01.c[k]) * tx;
        out.c[k] = top + (bottom - top) * ty;
    }
    return true;
}

// Reads of a prepared 2D texture by the lanes in `lanes` at (u, v) with their levels of detail:
// what SamplePrepared gives each lane.
void SampleLanes(const PreparedSampler& p, F u, F v, const float* lod, uint32_t lanes, V4& out)
{
    if ((p.format == D3DFMT_A8R8G8B8 || p.format == D3DFMT_X8R8G8B8) && HalfReads(p))
    {
        uint32_t alpha = p.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
        if (!lanes)
            return;
        // One level of detail for every lane (all magnifying, or none taken): the levels, filter
        // and blend are chosen once, as each lane would have them chosen.
        uint32_t lodBits = std::bit_cast<uint32_t>(lod[std::countr_zero(lanes)]);
        bool uniform = (BitsOf(Bitcast<M>(Load(lod)) == M::Splat(int32_t(lodBits))) & lanes) == lanes;
        if (uniform)
        {
            LevelChoice c = ChooseLevels(p.state, p.levelCount, std::bit_cast<float>(lodBits));
            Half::I8 level0 = Half::SplatI(int32_t(c.level0)), level1 = Half::SplatI(int32_t(c.level1));
            Half::I8 linear = Half::SplatI(c.filter == D3DTEXF_POINT || c.filter == D3DTEXF_NONE ? 0 : -1);
            bool second = c.level1 != c.level0 && c.blend > 0.0f;
#if VESK_NATIVE_BYTES >= 64
            if (c.filter != D3DTEXF_POINT && c.filter != D3DTEXF_NONE)
            {
                V4 col;
                Half::ReadLinear16(p, alpha, c.level0, lanes, u, v, col);
                if (second)
                {
                    V4 next;
                    Half::ReadLinear16(p, alpha, c.level1, lanes, u, v, next);
                    for (int k = 0; k < 4; ++k)
                        col.c[k] = col.c[k] + (next.c[k] - col.c[k]) * c.blend;
                }
                out = col;
                return;
            }
#endif
            if ((lanes & 0xFFu) && (lanes >> 8))
            {
                V4 col;
                Half::ReadBoth(p, alpha, level0, linear, lanes, u, v, col);
                if (second)
                {
                    V4 next;
                    Half::ReadBoth(p, alpha, level1, linear, lanes, u, v, next);
                    for (int k = 0; k < 4; ++k)
                        col.c[k] = col.c[k] + (next.c[k] - col.c[k]) * c.blend;
                }
                out = col;
                return;
            }
            for (int half = 0; half < 2; ++half)
            {
                uint32_t part = (lanes >> (8 * half)) & 0xFF;
                if (!part)
                    continue;
                Half::F8 hu, hv;
                std::memcpy(&hu, reinterpret_cast<const float*>(&u) + 8 * half, sizeof(hu));
                std::memcpy(&hv, reinterpret_cast<const float*>(&v) + 8 * half, sizeof(hv));
                Half::F8 col[4];
                Half::Read(p, alpha, level0, linear, part, hu, hv, col);
                if (second)
                {
                    Half::F8 next[4];
                    Half::Read(p, alpha, level1, linear, part, hu, hv, next);
                    for (int k = 0; k < 4; ++k)
                        col[k] = col[k] + (next[k] - col[k]) * c.blend;
                }
                for (int k = 0; k < 4; ++k)
                    std::memcpy(reinterpret_cast<float*>(&out.c[k]) + 8 * half, &col[k], sizeof(col[k]));
            }
            return;
        }
        for (int half = 0; half < 2; ++half)
        {
            uint32_t part = (lanes >> (8 * half)) & 0xFF;
            if (!part)
                continue;
            Half::F8 hu, hv, hl;
            std::memcpy(&hu, reinterpret_cast<const float*>(&u) + 8 * half, sizeof(hu));
            std::memcpy(&hv, reinterpret_cast<const float*>(&v) + 8 * half, sizeof(hv));
            std::memcpy(&hl, lod + 8 * half, sizeof(hl));
            Half::Choice c = Half::Choose(p.state, p.levelCount, hl);
            Half::F8 col[4];
            Half::Read(p, alpha, c.level0, c.linear, part, hu, hv, col);
            Half::I8 second = (c.level1 != c.level0) & (c.blend > 0.0f);
            uint32_t more = 0;
            for (int i = 0; i < 8; ++i)
                more |= uint32_t(second[i] != 0) << i;
            more &= part;
            if (more)
            {
                Half::F8 next[4];
                Half::Read(p, alpha, c.level1, c.linear, more, hu, hv, next);
                for (int k = 0; k < 4; ++k)
                    col[k] = Select(second, col[k] + (next[k] - col[k]) * c.blend, col[k]);
            }
            for (int k = 0; k < 4; ++k)
                std::memcpy(reinterpret_cast<float*>(&out.c[k]) + 8 * half, &col[k], sizeof(col[k]));
        }
        return;
    }
    if (p.format != D3DFMT_A8R8G8B8 && p.format != D3DFMT_X8R8G8B8)
    {
        if (ReadShadowFlat(p, lanes, u, v, out))
            return;
        for (int i = 0; i < kBlockPixels; ++i)
            if ((lanes >> i) & 1)
            {
                Color4 c = SamplePrepared(p, u[i], v[i], lod[i]);
                for (int k = 0; k < 4; ++k)
                    out.c[k][i] = (&c.r)[k];
            }
        return;
    }
    uint32_t alpha = p.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    if (ReadPointFlat(p, alpha, lanes, u, v, out))
        return;
    uint8_t level0[kBlockPixels] = {}, level1[kBlockPixels] = {}, linear[kBlockPixels] = {};
    alignas(64) float blend[kBlockPixels] = {};
    uint32_t second = 0; // lanes that blend in a second level
    for (int i = 0; i < kBlockPixels; ++i)
    {
        if (!((lanes >> i) & 1))
            continue;
        LevelChoice c = ChooseLevels(p.state, p.levelCount, lod[i]);
        level0[i] = uint8_t(c.level0);
        level1[i] = uint8_t(c.level1);
        linear[i] = !(c.filter == D3DTEXF_POINT || c.filter == D3DTEXF_NONE);
        if (c.level1 != c.level0 && c.blend > 0.0f)
        {
            blend[i] = c.blend;
            second |= 1u << i;
        }
    }
    ReadLevels(p, alpha, level0, linear, lanes, u, v, out);
    if (!second)
        return;
    V4 next;
    ReadLevels(p, alpha, level1, linear, second, u, v, next);
    M use = MaskOf(second);
    F t = Load(blend);
    for (int k = 0; k < 4; ++k)
        out.c[k] = Select(use, out.c[k] + (next.c[k] - out.c[k]) * t, out.c[k]);
}

// Register files of every lane group. Registers are [index][component][group].
struct State
{
    F r[32][4][kGroups];
    F v[16][4][kGroups];
    F t[8][4][kGroups];
    F oc[4][4][kGroups];
    F pos[4][kGroups]; // vPos
    F face[kGroups];
    F depth[kGroups];
    uint64_t p[4];     // predicate components, a bit per lane
    uint64_t killed;   // lanes that ran texkill on a negative value
    uint64_t depthSet; // lanes that wrote their depth
    // Vertex programs: the address register and the outputs (o0..o11, oPos), group 0 only.
    I a0[4];
    F o[12][4][kGroups];
    F opos[4][kGroups];
};

struct Block
{
    uint16_t op;
    uint32_t start;
    uint64_t saved;
    uint64_t cond;
    uint64_t broken;
    int32_t remaining;
    int32_t aL, step, savedAL;
};

// Where a direct instruction finds each component of its sources: group 0's lanes, the next
// groups following for registers (stride 1), or a constant's lanes splatted with its modifier
// applied (stride 0). The modifier left is applied on reading.
struct DirectSources;
// A plain direct instruction (see below) on every lane of the first group: (sources, the
// destination register, its write mask).
using PlainFn = void (*)(const DirectSources&, F (*)[kGroups], uint8_t);

struct DirectSources
{
    const F* at[3][4];
    uint8_t stride[3];
    uint8_t mod[3];
    bool plain;   // no modifier left on any source and no result shift
    bool inPlace; // each component may be written as soon as it is found: no later one reads it
    PlainFn fn;   // plain: the instruction's operation, saturation and order of writing (null: none)
};

// A direct instruction whose sources need no modifier and whose result no shift, on every lane
// of the first group: the operation on each written component, straight from the files, its
// operation, saturation and order chosen once for the plan. Where a later component reads one
// written before it (not InPlace), all are found before any is written.
template <uint16_t Op, bool Saturate, bool InPlace>
void PlainOp(const DirectSources& ds, F (*reg)[kGroups], uint8_t mask)
{
    const auto& at = ds.at;
    F r[4] = {};
    auto value = [&](int c) __attribute__((always_inline))->F
    {
        if constexpr (Op == OP_MOV)
            return *at[0][c];
        else if constexpr (Op == OP_ABS)
            return Abs(*at[0][c]);
        else if constexpr (Op == OP_ADD)
            return *at[0][c] + *at[1][c];
        else if constexpr (Op == OP_SUB)
            return *at[0][c] - *at[1][c];
        else if constexpr (Op == OP_MUL)
            return *at[0][c] * *at[1][c];
        else if constexpr (Op == OP_MIN)
        {
            F a = *at[0][c], b = *at[1][c];
            return Select(a < b, a, b);
        }
        else if constexpr (Op == OP_MAX)
        {
            F a = *at[0][c], b = *at[1][c];
            return Select(a >= b, a, b);
        }
        else if constexpr (Op == OP_SLT)
            return Select(*at[0][c] < *at[1][c], Splat(1.0f), Splat(0.0f));
        else if constexpr (Op == OP_SGE)
            return Select(*at[0][c] >= *at[1][c], Splat(1.0f), Splat(0.0f));
        else if constexpr (Op == OP_MAD)
            return *at[0][c] * *at[1][c] + *at[2][c];
        else if constexpr (Op == OP_CMP)
            return Select(*at[0][c] >= 0.0f, *at[1][c], *at[2][c]);
        else if constexpr (Op == OP_LRP)
        {
            F e = *at[2][c];
            return *at[0][c] * (*at[1][c] - e) + e;
        }
        else if constexpr (Op == OP_DP3)
            return *at[0][0] * *at[1][0] + *at[0][1] * *at[1][1] + *at[0][2] * *at[1][2];
        else if constexpr (Op == OP_DP4)
            return *at[0][0] * *at[1][0] + *at[0][1] * *at[1][1] + *at[0][2] * *at[1][2] +
                   *at[0][3] * *at[1][3];
        else
            return *at[0][0] * *at[1][0] + *at[0][1] * *at[1][1] + *at[2][3]; // dp2add
    };
    constexpr bool dot = Op == OP_DP3 || Op == OP_DP4 || Op == OP_DP2ADD;
    F once = dot ? value(0) : F{};
    for (int c = 0; c < 4; ++c)
        if ((mask >> c) & 1)
        {
            F x = dot ? once : value(c);
            if constexpr (InPlace)
                reg[c][0] = Saturate ? Sat(x) : x;
            else
                r[c] = x;
        }
    if constexpr (!InPlace)
        for (int c = 0; c < 4; ++c)
            if ((mask >> c) & 1)
                reg[c][0] = Saturate ? Sat(r[c]) : r[c];
}

template <uint16_t Op> PlainFn PlainOf(bool saturate, bool inPlace)
{
    if (saturate)
        return inPlace ? PlainOp<Op, true, true> : PlainOp<Op, true, false>;
    return inPlace ? PlainOp<Op, false, true> : PlainOp<Op, false, false>;
}

// The plain form of an operation (null: it has none).
PlainFn PlainOf(uint16_t op, bool saturate, bool inPlace)
{
    switch (op)
    {
    case OP_MOV:
        return PlainOf<OP_MOV>(saturate, inPlace);
    case OP_ABS:
        return PlainOf<OP_ABS>(saturate, inPlace);
    case OP_ADD:
        return PlainOf<OP_ADD>(saturate, inPlace);
    case OP_SUB:
        return PlainOf<OP_SUB>(saturate, inPlace);
    case OP_MUL:
        return PlainOf<OP_MUL>(saturate, inPlace);
    case OP_MIN:
        return PlainOf<OP_MIN>(saturate, inPlace);
    case OP_MAX:
        return PlainOf<OP_MAX>(saturate, inPlace);
    case OP_SLT:
        return PlainOf<OP_SLT>(saturate, inPlace);
    case OP_SGE:
        return PlainOf<OP_SGE>(saturate, inPlace);
    case OP_MAD:
        return PlainOf<OP_MAD>(saturate, inPlace);
    case OP_CMP:
        return PlainOf<OP_CMP>(saturate, inPlace);
    case OP_LRP:
        return PlainOf<OP_LRP>(saturate, inPlace);
    case OP_DP3:
        return PlainOf<OP_DP3>(saturate, inPlace);
    case OP_DP4:
        return PlainOf<OP_DP4>(saturate, inPlace);
    case OP_DP2ADD:
        return PlainOf<OP_DP2ADD>(saturate, inPlace);
    default:
        return nullptr;
    }
}

// The sources of every direct instruction of a plan, worked out once for a thread's register
// files (plan 0: worked out for each block).
struct DirectCache
{
    uint64_t plan = 0;
    uint64_t shape = 0;
    const State* state = nullptr;
    std::vector<DirectSources> sources; // per instruction
    std::vector<float> splats;          // the splatted constants' lanes, from a 64-byte boundary
};

// A constant source's value, with its modifier, for component j.
inline float DirectConstant(const ShaderEnv& env, const ShaderSource& s, int j)
{
    static const float kZeros[4] = {};
    const float* c = s.index < env.floats.size() ? env.floats[s.index].data() : kZeros;
    float x = c[s.swizzle[j] & 3];
    if (s.mod == SRC_ABS || s.mod == SRC_ABSNEG)
        x = std::fabs(x);
    if (s.mod == SRC_NEG || s.mod == SRC_ABSNEG)
        x = -x;
    return x;
}

// Whether a direct instruction's source is read from a register file (the others are splatted
// constants).
inline bool DirectFromFile(const ShaderSource& s)
{
    return s.type == REG_TEMP || s.type == REG_INPUT || s.type == REG_ADDR;
}

void PrepareDirect(const ShaderEnv& env, const WidePlan& plan, State& st, DirectCache& cache)
{
    if (plan.id != 0 && cache.state == &st)
    {
        if (cache.plan == plan.id)
            return;
        if (plan.shape != 0 && cache.shape == plan.shape)
        {
            // Only float constants changed: the sources stay where they are, and the splats
            // take the new values in the order they were laid out.
            const ShaderProgram& p = *env.program;
            size_t n = std::min(plan.direct.size(), p.code.size());
            auto start = (reinterpret_cast<uintptr_t>(cache.splats.data()) + 63) & ~uintptr_t(63);
            F* splat = reinterpret_cast<F*>(start);
            for (size_t i = 0; i < n; ++i)
            {
                if (!plan.direct[i])
                    continue;
                const ShaderInstruction& in = p.code[i];
                for (int k = 0; k < in.srcCount && k < 3; ++k)
                    if (!DirectFromFile(in.src[k]))
                        for (int j = 0; j < 4; ++j)
                            *splat++ = Splat(DirectConstant(env, in.src[k], j));
            }
            cache.plan = plan.id;
            return;
        }
    }
    const ShaderProgram& p = *env.program;
    size_t n = std::min(plan.direct.size(), p.code.size());
    size_t constants = 0;
    for (size_t i = 0; i < n; ++i)
        if (plan.direct[i])
            for (int k = 0; k < p.code[i].srcCount && k < 3; ++k)
                constants += p.code[i].src[k].type == REG_CONST;
    cache.sources.resize(n);
    // (Aligned by hand: the lanes are read as whole registers.)
    cache.splats.resize(4 * constants * kBlockPixels + 16);
    auto start = (reinterpret_cast<uintptr_t>(cache.splats.data()) + 63) & ~uintptr_t(63);
    F* splat = reinterpret_cast<F*>(start);
    for (size_t i = 0; i < n; ++i)
    {
        if (!plan.direct[i])
            continue;
        const ShaderInstruction& in = p.code[i];
        DirectSources& ds = cache.sources[i];
        ds.plain = in.dst.shift == 0;
        ds.inPlace = true;
        for (int k = 0; k < in.srcCount && k < 3; ++k)
        {
            const ShaderSource& s = in.src[k];
            const F* base = nullptr;
            switch (s.type)
            {
            case REG_TEMP:
                base = &st.r[s.index][0][0];
                break;
            case REG_INPUT:
                base = &st.v[s.index][0][0];
                break;
            case REG_ADDR:
                base = &st.t[s.index][0][0];
                break;
            default:
            {
                for (int j = 0; j < 4; ++j)
                {
                    *splat = Splat(DirectConstant(env, s, j));
                    ds.at[k][j] = splat++;
                }
                ds.stride[k] = 0;
                ds.mod[k] = SRC_NONE;
                continue;
            }
            }
            for (int j = 0; j < 4; ++j)
                ds.at[k][j] = base + (s.swizzle[j] & 3) * kGroups;
            ds.stride[k] = 1;
            ds.mod[k] = s.mod;
            ds.plain &= s.mod == SRC_NONE;
            if (s.type == in.dst.type && s.index == in.dst.index)
                for (int c = 0; c < 4; ++c)
                {
                    int from = s.swizzle[c] & 3;
                    if (((in.dst.mask >> c) & 1) && ((in.dst.mask >> from) & 1) && from < c)
                        ds.inPlace = false;
                }
        }
    }
    for (size_t i = 0; i < n; ++i)
    {
        DirectSources& ds = cache.sources[i];
        ds.fn =
            plan.direct[i] && ds.plain ? PlainOf(p.code[i].op, p.code[i].dst.saturate, ds.inPlace) : nullptr;
    }
    cache.plan = plan.id;
    cache.shape = plan.shape;
    cache.state = &st;
}

class WideMachine
{
public:
    WideMachine(const ShaderEnv& env, const WidePlan& plan, State& st, const DirectCache& direct)
        : m_Env(env), m_P(*env.program), m_Plan(plan), m_S(st), m_Direct(direct),
          m_Vertex(!env.program->pixel)
    {
    }

    void SetLiveLanes(uint32_t live) { m_Live = live ? live : 1u; }

    void Run(uint64_t lanes)
    {
        m_Active = lanes;
        if (m_Plan.straight && Group16(lanes, 0) == 0xFFFFu)
        {
            RunStraight();
            return;
        }
        uint32_t pc = 0;
        uint32_t end = m_P.mainEnd;
        uint32_t budget = kInstructionBudget;
        struct Call
        {
            uint32_t ret;
            uint64_t saved;
            size_t blocks;
        };
        Call calls[8];
        int callDepth = 0;
        while (pc < m_P.code.size() && (callDepth > 0 || pc < end))
        {
            if (--budget == 0)
                break;
            const ShaderInstruction& in = m_P.code[pc];
            uint32_t next = pc + 1;
            switch (in.op)
            {
            case OP_NOP:
            case OP_PHASE:
                break;
            case OP_IF:
            case OP_IFC:
            {
                uint64_t cond = Condition(in);
                Block b{in.op, pc, m_Active, cond, 0, 0, 0, 0, 0};
                m_Blocks[m_BlockCount++] = b;
                m_Active &= cond;
                if (!m_Active)
                    next = in.jump;
                break;
            }
            case OP_ELSE:
            {
                Block& b = m_Blocks[m_BlockCount - 1];
                m_Active = b.saved & ~b.cond;
                if (!m_Active)
                    next = in.jump;
                break;
            }
            case OP_ENDIF:
                m_Active = m_Blocks[--m_BlockCount].saved;
                break;
            case OP_LOOP:
            case OP_REP:
            {
                const auto& iv = m_Env.ints[in.src[in.op == OP_LOOP ? 1 : 0].index];
                int32_t count = std::clamp(iv[0], 0, kMaxLoopCount);
                Block b{
                    in.op, pc, m_Active, 0, 0, count, std::clamp(iv[1], 0, 255), std::clamp(iv[2], -128, 127),
                    m_AL};
                if (count == 0 || !m_Active)
                {
                    next = in.jump + 1;
                    break;
                }
                if (in.op == OP_LOOP)
                    m_AL = b.aL;
                m_Blocks[m_BlockCount++] = b;
                break;
            }
            case OP_ENDLOOP:
            case OP_ENDREP:
            {
                Block& b = m_Blocks[m_BlockCount - 1];
                --b.remaining;
                if (in.op == OP_ENDLOOP)
                {
                    b.aL += b.step;
                    m_AL = b.aL;
                }
                uint64_t live = b.saved & ~b.broken;
                if (b.remaining > 0 && live)
                {
                    m_Active = live;
                    next = b.start + 1;
                }
                else
                {
                    m_Active = b.saved;
                    if (in.op == OP_ENDLOOP)
                        m_AL = b.savedAL;
                    --m_BlockCount;
                }
                break;
            }
            case OP_BREAK:
            case OP_BREAKC:
            case OP_BREAKP:
                Break(in.op == OP_BREAK ? m_Active : (m_Active & Condition(in)));
                break;
            case OP_CALL:
            case OP_CALLNZ:
            {
                uint64_t cond = in.op == OP_CALLNZ ? (m_Active & Condition(in)) : m_Active;
                if (!cond || callDepth >= 8)
                    break;
                calls[callDepth++] = {pc + 1, m_Active, m_BlockCount};
                m_Active = cond;
                next = LabelTarget(in.src[0].index);
                break;
            }
            case OP_RET:
            case OP_LABEL:
                // Falling into a subroutine ends it like ret.
                if (callDepth == 0)
                {
                    next = uint32_t(m_P.code.size());
                    break;
                }
                --callDepth;
                next = calls[callDepth].ret;
                m_Active = calls[callDepth].saved;
                m_BlockCount = calls[callDepth].blocks;
                break;
            default:
                if (!m_Active)
                    break;
                if (pc < m_Plan.direct.size() && m_Plan.direct[pc])
                    Direct(in, pc, m_Plan.quad[pc] ? m_Plan.groups : 1);
                else if (!DirectAddressed(in, pc, m_Plan.quad[pc] ? m_Plan.groups : 1))
                    Execute(in, m_Plan.quad[pc] ? m_Plan.groups : 1);
                break;
            }
            pc = next;
        }
    }

private:
    // The main routine of a straight plan on a block whose first group is whole: each
    // instruction in turn, plain arithmetic straight through its function.
    void RunStraight()
    {
        for (uint32_t pc = 0; pc < m_P.mainEnd; ++pc)
        {
            const ShaderInstruction& in = m_P.code[pc];
            if (in.op == OP_NOP || in.op == OP_PHASE)
                continue;
            int groups = m_Plan.quad[pc] ? m_Plan.groups : 1;
            if (!m_Plan.direct[pc])
            {
                if (!DirectAddressed(in, pc, groups))
                    Execute(in, groups);
                continue;
            }
            const DirectSources& ds = m_Direct.sources[pc];
            F(*reg)[kGroups] = Destination(in.dst.type, in.dst.index);
            if (groups == 1 && ds.fn && reg)
                ds.fn(ds, reg, in.dst.mask);
            else
                Direct(in, pc, groups);
        }
    }

    void Break(uint64_t leave)
    {
        if (!leave)
            return;
        for (size_t i = m_BlockCount; i-- > 0;)
        {
            Block& b = m_Blocks[i];
            if (b.op == OP_LOOP || b.op == OP_REP)
            {
                b.broken |= leave;
                break;
            }
            b.saved &= ~leave;
        }
        m_Active &= ~leave;
    }

    uint32_t LabelTarget(uint16_t label) const
    {
        for (const auto& l : m_P.labels)
            if (l.first == label)
                return l.second;
        return uint32_t(m_P.code.size());
    }

    // The lanes (of every group run) for which the instruction's condition holds.
    uint64_t Condition(const ShaderInstruction& in)
    {
        uint64_t bits = 0;
        if (in.op == OP_IFC || in.op == OP_BREAKC)
        {
            for (int g = 0; g < m_Plan.groups; ++g)
            {
                V4 a = Read(in.src[0], g), b = Read(in.src[1], g);
                bits |= uint64_t(BitsOf(Compare(in.control, a.c[0], b.c[0]))) << (16 * g);
            }
            return bits;
        }
        const ShaderSource& s = in.op == OP_CALLNZ ? in.src[1] : in.src[0];
        if (s.type == REG_CONSTBOOL)
            bits = m_Env.bools[s.index] ? ~uint64_t(0) : 0;
        else
            bits = m_S.p[s.swizzle[0] & 3];
        return s.mod == SRC_NOT ? ~bits : bits;
    }

    uint32_t Group16(uint64_t bits, int g) const { return uint32_t(bits >> (16 * g)) & 0xFFFFu; }

    // The four components of a register of group g, before swizzle and modifier.
    V4 Fetch(uint8_t type, int32_t idx, int g) const
    {
        auto in = [&](size_t size) { return idx >= 0 && size_t(idx) < size; };
        V4 r;
        auto copy = [&](const F(*reg)[kGroups])
        {
            for (int k = 0; k < 4; ++k)
                r.c[k] = reg[k][g];
            return r;
        };
        switch (type)
        {
        case REG_TEMP:
            if (in(32))
                return copy(m_S.r[idx]);
            break;
        case REG_INPUT:
            if (in(16))
                return copy(m_S.v[idx]);
            break;
        case REG_CONST:
            if (in(m_Env.floats.size()))
            {
                const Vec4& c = m_Env.floats[size_t(idx)];
                return {Splat(c[0]), Splat(c[1]), Splat(c[2]), Splat(c[3])};
            }
            break;
        case REG_ADDR:
            if (m_Vertex)
            {
                for (int k = 0; k < 4; ++k)
                    r.c[k] = Convert<F>(m_S.a0[k]);
                return r;
            }
            if (in(8))
                return copy(m_S.t[idx]);
            break;
        case REG_CONSTINT:
            if (in(m_Env.ints.size()))
            {
                const auto& iv = m_Env.ints[size_t(idx)];
                return {Splat(float(iv[0])), Splat(float(iv[1])), Splat(float(iv[2])), Splat(float(iv[3]))};
            }
            break;
        case REG_CONSTBOOL:
        {
            float b = in(m_Env.bools.size()) && m_Env.bools[size_t(idx)] ? 1.0f : 0.0f;
            return {Splat(b), Splat(b), Splat(b), Splat(b)};
        }
        case REG_LOOP:
        {
            F a = Splat(float(m_AL));
            return {a, a, a, a};
        }
        case REG_PREDICATE:
            for (int k = 0; k < 4; ++k)
                r.c[k] = Select(MaskOf(Group16(m_S.p[k], g)), Splat(1.0f), Splat(0.0f));
            return r;
        case REG_MISCTYPE:
            if (idx == 0)
                return {m_S.pos[0][g], m_S.pos[1][g], m_S.pos[2][g], m_S.pos[3][g]};
            return {m_S.face[g], m_S.face[g], m_S.face[g], m_S.face[g]};
        default:
            break;
        }
        return {Splat(0), Splat(0), Splat(0), Splat(0)};
    }

    // Whether every lane that matters holds the same address.
    bool UniformAddress(const I& a) const
    {
        int32_t first = a[std::countr_zero(m_Live)];
        uint32_t same = 0;
        for (int i = 0; i < kBlockPixels; ++i)
            same |= uint32_t(a[i] == first) << i;
        return (same & m_Live) == m_Live;
    }

    V4 Read(const ShaderSource& s, int g) const
    {
        int32_t idx = s.index;
        if (s.relative && s.relType == REG_LOOP)
            idx += m_AL;
        V4 raw;
        if (s.relative && s.relType != REG_LOOP && m_Vertex && UniformAddress(m_S.a0[s.relComponent & 3]))
        {
            // The lanes that matter all read one constant (vertices of one copy of a batched mesh).
            raw = Fetch(REG_CONST, idx + m_S.a0[s.relComponent & 3][std::countr_zero(m_Live)], g);
        }
        else if (s.relative && s.relType != REG_LOOP && m_Vertex)
        {
            // Constants by the address register: each lane its own (the plan allows no other file).
            const I& a = m_S.a0[s.relComponent & 3];
            for (int i = 0; i < kBlockPixels; ++i)
            {
                int32_t li = idx + a[i];
                Vec4 c =
                    li >= 0 && size_t(li) < m_Env.floats.size() ? m_Env.floats[size_t(li)] : Vec4{0, 0, 0, 0};
                for (int k = 0; k < 4; ++k)
                    raw.c[k][i] = c[size_t(k)];
            }
        }
        else
            raw = Fetch(s.type, idx, g);
        V4 v = {raw.c[s.swizzle[0] & 3], raw.c[s.swizzle[1] & 3], raw.c[s.swizzle[2] & 3],
                raw.c[s.swizzle[3] & 3]};
        for (F& x : v.c)
        {
            switch (s.mod)
            {
            case SRC_NEG:
                x = -x;
                break;
            case SRC_BIAS:
                x = x - 0.5f;
                break;
            case SRC_BIASNEG:
                x = -(x - 0.5f);
                break;
            case SRC_SIGN:
                x = 2.0f * x - 1.0f;
                break;
            case SRC_SIGNNEG:
                x = -(2.0f * x - 1.0f);
                break;
            case SRC_COMP:
                x = 1.0f - x;
                break;
            case SRC_X2:
                x = 2.0f * x;
                break;
            case SRC_X2NEG:
                x = -2.0f * x;
                break;
            case SRC_ABS:
                x = Abs(x);
                break;
            case SRC_ABSNEG:
                x = -Abs(x);
                break;
            default:
                break;
            }
        }
        if (s.mod == SRC_DZ || s.mod == SRC_DW)
        {
            F d = s.mod == SRC_DZ ? v.c[2] : v.c[3];
            M nz = d != 0.0f;
            F inv = Select(nz, 1.0f / Select(nz, d, Splat(1.0f)), Splat(0.0f));
            v.c[0] *= inv;
            v.c[1] *= inv;
        }
        return v;
    }

    // The register file a result of `type` and index goes to (t#, colour and vertex outputs
    // included), or none.
    F (*Destination(uint8_t type, int32_t idx))[kGroups]
    {
        switch (type)
        {
        case REG_TEMP:
            if (idx >= 0 && idx < 32)
                return m_S.r[idx];
            break;
        case REG_ADDR:
            if (!m_Vertex && idx >= 0 && idx < 8)
                return m_S.t[idx];
            break;
        case REG_RASTOUT:
            return idx == 0 ? m_S.opos : m_S.o[idx == 1 ? 10 : 11];
        case REG_ATTROUT:
            if (idx >= 0 && idx < 12)
                return m_S.o[idx];
            break;
        case REG_OUTPUT:
            if (m_P.major >= 3)
            {
                if (idx >= 0 && idx < 12)
                    return m_S.o[idx];
            }
            else if (idx >= 0 && idx + 2 < 12)
                return m_S.o[idx + 2];
            break;
        case REG_COLOROUT:
            if (idx >= 0 && idx < 4)
                return m_S.oc[idx];
            break;
        default:
            break;
        }
        return nullptr;
    }

    // An instruction the plan marks direct: Execute's arithmetic and Write's scale, saturation and
    // mask, reading only the components the result keeps, straight from the register files.
    void Direct(const ShaderInstruction& in, uint32_t pc, int groups)
    {
        DirectWith(in, m_Direct.sources[pc], groups);
    }

    // An instruction the plan marks direct but for its constants read through the address
    // register, on a block whose lanes that matter read each of them at one address: those
    // constants are splatted for it and it runs as a direct one. False when the lanes' addresses
    // differ (it is left to Execute).
    bool DirectAddressed(const ShaderInstruction& in, uint32_t pc, int groups)
    {
        if (groups != 1 || pc >= m_Plan.relativeDirect.size() || !m_Plan.relativeDirect[pc])
            return false;
        static const float kZeros[4] = {};
        DirectSources ds;
        F splat[3][4];
        ds.plain = in.dst.shift == 0;
        ds.inPlace = true;
        for (int k = 0; k < in.srcCount && k < 3; ++k)
        {
            const ShaderSource& s = in.src[k];
            const F* base = nullptr;
            if (s.relative || s.type == REG_CONST)
            {
                const float* c = kZeros;
                int32_t at = s.index;
                if (s.relative)
                {
                    const I& a = m_S.a0[s.relComponent & 3];
                    if (!UniformAddress(a))
                        return false;
                    at += a[std::countr_zero(m_Live)];
                }
                if (at >= 0 && size_t(at) < m_Env.floats.size())
                    c = m_Env.floats[size_t(at)].data();
                for (int j = 0; j < 4; ++j)
                {
                    float x = c[s.swizzle[j] & 3];
                    if (s.mod == SRC_ABS || s.mod == SRC_ABSNEG)
                        x = std::fabs(x);
                    if (s.mod == SRC_NEG || s.mod == SRC_ABSNEG)
                        x = -x;
                    splat[k][j] = Splat(x);
                    ds.at[k][j] = &splat[k][j];
                }
                ds.stride[k] = 0;
                ds.mod[k] = SRC_NONE;
                continue;
            }
            base = s.type == REG_TEMP ? &m_S.r[s.index][0][0] : &m_S.v[s.index][0][0];
            for (int j = 0; j < 4; ++j)
                ds.at[k][j] = base + (s.swizzle[j] & 3) * kGroups;
            ds.stride[k] = 1;
            ds.mod[k] = s.mod;
            ds.plain &= s.mod == SRC_NONE;
            if (s.type == in.dst.type && s.index == in.dst.index)
                for (int c = 0; c < 4; ++c)
                {
                    int from = s.swizzle[c] & 3;
                    if (((in.dst.mask >> c) & 1) && ((in.dst.mask >> from) & 1) && from < c)
                        ds.inPlace = false;
                }
        }
        ds.fn = ds.plain ? PlainOf(in.op, in.dst.saturate, ds.inPlace) : nullptr;
        DirectWith(in, ds, groups);
        return true;
    }

    __attribute__((flatten)) void DirectWith(const ShaderInstruction& in, const DirectSources& ds, int groups)
    {
        const ShaderDest& d = in.dst;
        F(*reg)[kGroups] = Destination(d.type, d.index);
        if (!reg)
            return;
        float scale = d.shift > 0 ? float(1 << d.shift) : d.shift < 0 ? 1.0f / float(1 << -d.shift) : 1.0f;
        if (groups == 1 && ds.fn && Group16(m_Active, 0) == 0xFFFFu)
        {
            ds.fn(ds, reg, d.mask);
            return;
        }
        const auto& at = ds.at;
        const auto& stride = ds.stride;
        const auto& mod = ds.mod;
        for (int g = 0; g < groups; ++g)
        {
            uint32_t lanes = Group16(m_Active, g);
            if (!lanes)
                continue;
            auto src = [&](int k, int c) __attribute__((always_inline))->F
            {
                F x = at[k][c][g * stride[k]];
                switch (mod[k])
                {
                case SRC_NEG:
                    return -x;
                case SRC_ABS:
                    return Abs(x);
                case SRC_ABSNEG:
                    return -Abs(x);
                default:
                    return x;
                }
            };
            F r[4] = {};
            uint8_t mask = d.mask;
            auto each = [&](auto op) __attribute__((always_inline))
            {
                for (int c = 0; c < 4; ++c)
                    if ((mask >> c) & 1)
                        r[c] = op(c);
            };
            switch (in.op)
            {
            case OP_MOV:
                each([&](int c) { return src(0, c); });
                break;
            case OP_ADD:
                each([&](int c) { return src(0, c) + src(1, c); });
                break;
            case OP_SUB:
                each([&](int c) { return src(0, c) - src(1, c); });
                break;
            case OP_MUL:
                each([&](int c) { return src(0, c) * src(1, c); });
                break;
            case OP_MAD:
                each([&](int c) { return src(0, c) * src(1, c) + src(2, c); });
                break;
            case OP_MIN:
                each(
                    [&](int c)
                    {
                        F a = src(0, c), b = src(1, c);
                        return Select(a < b, a, b);
                    });
                break;
            case OP_MAX:
                each(
                    [&](int c)
                    {
                        F a = src(0, c), b = src(1, c);
                        return Select(a >= b, a, b);
                    });
                break;
            case OP_SLT:
                each([&](int c) { return Select(src(0, c) < src(1, c), Splat(1.0f), Splat(0.0f)); });
                break;
            case OP_SGE:
                each([&](int c) { return Select(src(0, c) >= src(1, c), Splat(1.0f), Splat(0.0f)); });
                break;
            case OP_CMP:
                each([&](int c) { return Select(src(0, c) >= 0.0f, src(1, c), src(2, c)); });
                break;
            case OP_LRP:
                each(
                    [&](int c)
                    {
                        F b = src(2, c);
                        return src(0, c) * (src(1, c) - b) + b;
                    });
                break;
            case OP_ABS:
                each([&](int c) { return Abs(src(0, c)); });
                break;
            case OP_DP3:
            {
                F dot = src(0, 0) * src(1, 0) + src(0, 1) * src(1, 1) + src(0, 2) * src(1, 2);
                r[0] = r[1] = r[2] = r[3] = dot;
                break;
            }
            case OP_DP4:
            {
                F dot = src(0, 0) * src(1, 0) + src(0, 1) * src(1, 1) + src(0, 2) * src(1, 2) +
                        src(0, 3) * src(1, 3);
                r[0] = r[1] = r[2] = r[3] = dot;
                break;
            }
            case OP_DP2ADD:
            {
                F dot = src(0, 0) * src(1, 0) + src(0, 1) * src(1, 1) + src(2, 3);
                r[0] = r[1] = r[2] = r[3] = dot;
                break;
            }
            default:
                return;
            }
            for (int c = 0; c < 4; ++c)
            {
                if (!((mask >> c) & 1))
                    continue;
                F x = r[c];
                if (d.shift)
                    x *= scale;
                if (d.saturate)
                    x = Sat(x);
                if (lanes == 0xFFFFu)
                    reg[c][g] = x;
                else
                    reg[c][g] = Select(MaskOf(lanes), x, reg[c][g]);
            }
        }
    }

    void Write(const ShaderInstruction& in, int g, V4 val, uint32_t lanes)
    {
        const ShaderDest& d = in.dst;
        uint32_t comp[4];
        for (int k = 0; k < 4; ++k)
        {
            comp[k] = (d.mask >> k) & 1 ? lanes : 0;
            if (in.predicated)
            {
                uint32_t p = Group16(m_S.p[in.pred.swizzle[k] & 3], g);
                comp[k] &= in.pred.mod == SRC_NOT ? ~p : p;
            }
        }
        if (d.shift)
        {
            float scale = d.shift > 0 ? float(1 << d.shift) : 1.0f / float(1 << -d.shift);
            for (F& x : val.c)
                x *= scale;
        }
        if (d.saturate)
            for (F& x : val.c)
                x = Sat(x);
        int32_t idx = d.index;
        if (d.relative && d.relType == REG_LOOP)
            idx += m_AL;
        F(*reg)[kGroups] = nullptr;
        switch (d.type)
        {
        case REG_ADDR:
            if (m_Vertex)
            {
                // Model 1.1 truncates towards minus infinity; mova rounds to nearest.
                for (int k = 0; k < 4; ++k)
                {
                    if (!comp[k])
                        continue;
                    F f = Floor(in.op == OP_MOVA ? val.c[k] + 0.5f : val.c[k]);
                    f = Select(f < -1024.0f, Splat(-1024.0f), Select(1024.0f < f, Splat(1024.0f), f));
                    I a = Convert<I>(f);
                    m_S.a0[k] = Select(MaskOf(comp[k]), a, m_S.a0[k]);
                }
                return;
            }
            reg = Destination(d.type, idx);
            break;
        case REG_DEPTHOUT:
            if (comp[0])
            {
                m_S.depth[g] = Select(MaskOf(comp[0]), val.c[0], m_S.depth[g]);
                m_S.depthSet |= uint64_t(comp[0]) << (16 * g);
            }
            return;
        case REG_PREDICATE:
            for (int k = 0; k < 4; ++k)
                if (comp[k])
                {
                    uint64_t set = uint64_t(BitsOf(val.c[k] != 0.0f) & comp[k]) << (16 * g);
                    uint64_t keep = ~(uint64_t(comp[k]) << (16 * g));
                    m_S.p[k] = (m_S.p[k] & keep) | set;
                }
            return;
        default:
            reg = Destination(d.type, idx);
            break;
        }
        if (!reg)
            return;
        for (int k = 0; k < 4; ++k)
        {
            if (comp[k] == 0xFFFFu)
                reg[k][g] = val.c[k];
            else if (comp[k])
                reg[k][g] = Select(MaskOf(comp[k]), val.c[k], reg[k][g]);
        }
    }

    // A texture read of lane i of group g at `c`, with the level of detail of its quad when the
    // plan carries one (coords: the read's coordinates in every group).
    Vec4 Sample(uint32_t sampler, const Vec4& c, float lod) const
    {
        const ShaderSampler& s = m_Env.samplers[sampler & 15];
        Color4 col = s.prepared ? SamplePrepared(s.levels, c[0], c[1], lod)
                                : SampleTexture(s.texture, s.state, c[0], c[1], c[2], lod);
        return {col.r, col.g, col.b, col.a};
    }

    const ShaderSampler& SamplerOf(uint32_t sampler) const { return m_Env.samplers[sampler & 15]; }

    // texld of a register's plain .xy through a prepared sampler: the coordinates of the lanes
    // and of their quad neighbours are read where they are, without the copies of the general
    // path; the same operations in the same order. False when the read is not of that form.
    bool PlainTexld(const ShaderInstruction& in, int groups)
    {
        const ShaderSource& s = in.src[0];
        if (in.control != 0 || s.relative || s.mod != SRC_NONE || (s.swizzle[0] & 3) != 0 ||
            (s.swizzle[1] & 3) != 1)
            return false;
        const ShaderSampler& smp = SamplerOf(in.src[1].index);
        if (!smp.prepared)
            return false;
        const F(*reg)[kGroups] = nullptr;
        if (s.type == REG_TEMP && s.index < 32)
            reg = m_S.r[s.index];
        else if (s.type == REG_INPUT && s.index < 16)
            reg = m_S.v[s.index];
        else if (s.type == REG_ADDR && !m_Vertex && s.index < 8)
            reg = m_S.t[s.index];
        // A later group's neighbours must not see an earlier group's result.
        if (!reg || (groups > 1 && in.dst.type == s.type && in.dst.index == s.index))
            return false;
        const bool lodMatters = m_Plan.groups > 1 && LodMatters(smp);
        for (int g = 0; g < groups; ++g)
        {
            uint32_t lanes = Group16(m_Active, g);
            if (!lanes)
                continue;
            alignas(64) float lod[kBlockPixels] = {};
            if (lodMatters)
            {
                int lx = g ^ 1, ly = g ^ 2;
                float sx = (g & 1) ? -1.0f : 1.0f, sy = (g & 2) ? -1.0f : 1.0f;
                LodLanes((reg[0][lx] - reg[0][g]) * sx, (reg[1][lx] - reg[1][g]) * sx,
                         (reg[0][ly] - reg[0][g]) * sy, (reg[1][ly] - reg[1][g]) * sy, float(smp.width),
                         float(smp.height), Biased(smp.state), lanes, lod);
            }
            V4 r;
            SampleLanes(smp.levels, reg[0][g], reg[1][g], lod, lanes, r);
            Write(in, g, r, lanes);
        }
        return true;
    }

    void Execute(const ShaderInstruction& in, int groups)
    {
        if (in.op == OP_TEX && PlainTexld(in, groups))
            return;
        V4 src[kGroups][4];
        for (int g = 0; g < groups; ++g)
            for (int k = 0; k < in.srcCount; ++k)
                src[g][k] = Read(in.src[k], g); // sampler operands too: a program may read one as a value
        // Gradients and quad levels of detail read the neighbour groups' sources as well.
        bool gradients = (in.op == OP_DSX || in.op == OP_DSY || in.op == OP_TEX) && m_Plan.groups > 1;
        int read = gradients ? m_Plan.groups : groups;
        for (int g = groups; g < read; ++g)
            src[g][0] = Read(in.src[0], g);
        for (int g = 0; g < groups; ++g)
        {
            uint32_t lanes = Group16(m_Active, g);
            if (!lanes)
                continue;
            const V4* s = src[g];
            V4 r;
            bool write = true;
            switch (in.op)
            {
            case OP_MOV:
            case OP_MOVA:
                r = s[0];
                break;
            case OP_ADD:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = s[0].c[k] + s[1].c[k];
                break;
            case OP_SUB:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = s[0].c[k] - s[1].c[k];
                break;
            case OP_MUL:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = s[0].c[k] * s[1].c[k];
                break;
            case OP_MAD:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = s[0].c[k] * s[1].c[k] + s[2].c[k];
                break;
            case OP_DP3:
                r.c[0] = r.c[1] = r.c[2] = r.c[3] = Dot3(s[0], s[1]);
                break;
            case OP_DP4:
                r.c[0] = r.c[1] = r.c[2] = r.c[3] = Dot4(s[0], s[1]);
                break;
            case OP_MIN:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = Select(s[0].c[k] < s[1].c[k], s[0].c[k], s[1].c[k]);
                break;
            case OP_MAX:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = Select(s[0].c[k] >= s[1].c[k], s[0].c[k], s[1].c[k]);
                break;
            case OP_SLT:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = Select(s[0].c[k] < s[1].c[k], Splat(1.0f), Splat(0.0f));
                break;
            case OP_SGE:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = Select(s[0].c[k] >= s[1].c[k], Splat(1.0f), Splat(0.0f));
                break;
            case OP_CMP:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = Select(s[0].c[k] >= 0.0f, s[1].c[k], s[2].c[k]);
                break;
            case OP_LRP:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = s[0].c[k] * (s[1].c[k] - s[2].c[k]) + s[2].c[k];
                break;
            case OP_DP2ADD:
                r.c[0] = r.c[1] = r.c[2] = r.c[3] = s[0].c[0] * s[1].c[0] + s[0].c[1] * s[1].c[1] + s[2].c[3];
                break;
            case OP_ABS:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = Abs(s[0].c[k]);
                break;
            case OP_RCP:
            {
                F x = s[0].c[3];
                M zero = x == 0.0f;
                F q = Select(zero, Splat(INFINITY), 1.0f / Select(zero, Splat(1.0f), x));
                r.c[0] = r.c[1] = r.c[2] = r.c[3] = q;
                break;
            }
            // On every lane at once, with the lane machine's results bit for bit (zeros, signs and
            // denormals included); inactive lanes are computed and never written.
            case OP_RSQ:
            {
                F q = RsqLanes(s[0].c[3]);
                r.c[0] = r.c[1] = r.c[2] = r.c[3] = q;
                break;
            }
            case OP_NRM:
            {
                F f = RsqLanes(Dot3(s[0], s[0]));
                for (int k = 0; k < 4; ++k)
                    r.c[k] = s[0].c[k] * f;
                break;
            }
            case OP_FRC:
                for (int k = 0; k < 4; ++k)
                    r.c[k] = Frc(s[0].c[k]);
                break;
            case OP_M4x4:
            case OP_M4x3:
            case OP_M3x4:
            case OP_M3x3:
            case OP_M3x2:
            {
                int rows = in.op == OP_M4x4 || in.op == OP_M3x4 ? 4 : in.op == OP_M3x2 ? 2 : 3;
                bool four = in.op == OP_M4x4 || in.op == OP_M4x3;
                for (F& x : r.c)
                    x = Splat(0.0f);
                ShaderSource row = in.src[1];
                for (int k = 0; k < rows; ++k)
                {
                    V4 m = Read(row, g);
                    r.c[k] = four ? Dot4(s[0], m) : Dot3(s[0], m);
                    ++row.index;
                }
                break;
            }
            case OP_DSX:
            case OP_DSY:
                if (m_Plan.groups > 1)
                {
                    int o = in.op == OP_DSX ? (g ^ 1) : (g ^ 2);
                    float sign = in.op == OP_DSX ? ((g & 1) ? -1.0f : 1.0f) : ((g & 2) ? -1.0f : 1.0f);
                    for (int k = 0; k < 4; ++k)
                        r.c[k] = (src[o][0].c[k] - s[0].c[k]) * sign;
                }
                else
                    for (F& x : r.c)
                        x = Splat(0.0f);
                break;
            case OP_TEXKILL:
            {
                V4 v = Fetch(in.dst.type, in.dst.index, g);
                uint8_t m = in.dst.mask;
                M neg = M{};
                for (int k = 0; k < 4; ++k)
                    if (m & (1u << k))
                        neg |= v.c[k] < 0.0f;
                m_S.killed |= uint64_t(BitsOf(neg) & lanes) << (16 * g);
                write = false;
                break;
            }
            case OP_TEX:
                Texld(in, src, g, lanes, r);
                break;
            case OP_TEXLDL:
            case OP_TEXLDD:
            {
                const ShaderSampler& smp = SamplerOf(in.src[1].index);
                alignas(64) float lod[kBlockPixels] = {};
                if (in.op == OP_TEXLDL)
                    std::memcpy(lod, &s[0].c[3], sizeof(lod));
                else
                    LodLanes(s[2].c[0], s[2].c[1], s[3].c[0], s[3].c[1], float(smp.width), float(smp.height),
                             Biased(smp.state), lanes, lod);
                Read(in.src[1].index, s[0], lod, lanes, r);
                break;
            }
            default:
                LaneByLane(in, s, lanes, r); // the other arithmetic
                break;
            }
            if (write && in.hasDest)
                Write(in, g, r, lanes);
        }
    }

    // Arithmetic lane by lane, as the lane machine does it.
    void LaneByLane(const ShaderInstruction& in, const V4* s, uint32_t lanes, V4& r) const
    {
        std::array<Vec4, 4> ls{};
        for (int i = 0; i < kBlockPixels; ++i)
        {
            if (!((lanes >> i) & 1))
                continue;
            for (int k = 0; k < in.srcCount; ++k)
                ls[size_t(k)] = LaneOf(s[k], i);
            Vec4 lr{};
            LaneArithmetic(in, m_P.major, m_P.minor, ls, lr);
            SetLane(r, i, lr);
        }
    }

    void Texld(const ShaderInstruction& in, const V4 (*src)[4], int g, uint32_t lanes, V4& r) const
    {
        uint32_t sampler = in.src[1].index;
        const ShaderSampler& smp = SamplerOf(sampler);
        bool project = in.control == TEXLD_PROJECT;
        // The projected coordinates of every group the level of detail reads.
        int groups = m_Plan.groups;
        V4 c[kGroups];
        for (int q = 0; q < groups; ++q)
        {
            c[q] = src[q][0];
            if (project)
            {
                F w = c[q].c[3];
                M nz = w != 0.0f;
                F safe = Select(nz, w, Splat(1.0f));
                for (int k = 0; k < 3; ++k)
                    c[q].c[k] = Select(nz, c[q].c[k] / safe, c[q].c[k]);
            }
        }
        alignas(64) float lod[kBlockPixels] = {};
        bool bias = in.control == TEXLD_BIAS;
        if (groups > 1 && LodMatters(smp))
        {
            // Lane 3 is only read from lanes 1 and 2, which run this read only when the plan
            // carries all four groups.
            int lx = g ^ 1, ly = g ^ 2;
            float sx = (g & 1) ? -1.0f : 1.0f, sy = (g & 2) ? -1.0f : 1.0f;
            LodLanes((c[lx].c[0] - c[g].c[0]) * sx, (c[lx].c[1] - c[g].c[1]) * sx,
                     (c[ly].c[0] - c[g].c[0]) * sy, (c[ly].c[1] - c[g].c[1]) * sy, float(smp.width),
                     float(smp.height), bias || Biased(smp.state), lanes, lod);
        }
        if (bias)
            for (int i = 0; i < kBlockPixels; ++i)
                lod[i] += src[g][0].c[3][i];
        Read(sampler, c[g], lod, lanes, r);
    }

    // Texture reads of the lanes at `c` with their levels of detail.
    void Read(uint32_t sampler, const V4& c, const float* lod, uint32_t lanes, V4& r) const
    {
        const ShaderSampler& smp = SamplerOf(sampler);
        if (smp.prepared)
        {
            SampleLanes(smp.levels, c.c[0], c.c[1], lod, lanes, r);
            return;
        }
        if (!smp.texture)
        {
            // No texture reads as opaque black.
            for (int k = 0; k < 4; ++k)
                r.c[k] = Select(MaskOf(lanes), Splat(k == 3 ? 1.0f : 0.0f), r.c[k]);
            return;
        }
        if (ReadVolumeLanes(smp.texture, smp.state, c, lanes, r) || ReadCubeLanes(smp.texture, smp.state, c, lanes, r))
            return;
        for (int i = 0; i < kBlockPixels; ++i)
            if ((lanes >> i) & 1)
                SetLane(r, i, Sample(sampler, LaneOf(c, i), lod[i]));
    }

    const ShaderEnv& m_Env;
    const ShaderProgram& m_P;
    const WidePlan& m_Plan;
    State& m_S;
    const DirectCache& m_Direct;
    uint64_t m_Active = 0;
    int32_t m_AL = 0;
    bool m_Vertex;
    // Vertex programs: the lanes whose results are read (the others run on what their inputs
    // hold, and may differ in anything).
    uint32_t m_Live = 0xFFFFu;
    Block m_Blocks[9 * 24];
    size_t m_BlockCount = 0;
};

// The block's live varyings and their derivatives from the primitive's planes, lane by lane
// the arithmetic of the pixel-by-pixel path.
void Interpolate(PixelBlock& b)
{
    const BlockPlanes& pl = b.planes;
    F x, y;
    x = F::Load(b.x);
    y = F::Load(b.y);
    F dx = x - pl.rx, dy = y - pl.ry;
    auto store = [](float* to, F v) { v.Store(to); };
    if (pl.affine)
    {
        for (uint32_t l = 0; l < pl.liveCount; ++l)
        {
            uint32_t i = pl.live[l];
            store(b.v[i], Splat(pl.base[i]) + Splat(pl.gx[i]) * dx + Splat(pl.gy[i]) * dy);
            store(b.dx[i], Splat(pl.gx[i]));
            store(b.dy[i], Splat(pl.gy[i]));
        }
        return;
    }
    F q = Splat(pl.q0) + Splat(pl.dqdx) * dx + Splat(pl.dqdy) * dy;
    M nz = q != 0.0f;
    F invQ = Select(nz, 1.0f / Select(nz, q, Splat(1.0f)), Splat(0.0f));
    for (uint32_t l = 0; l < pl.liveCount; ++l)
    {
        uint32_t i = pl.live[l];
        F gx = Splat(pl.gx[i]), gy = Splat(pl.gy[i]);
        F val = (Splat(pl.base[i]) + gx * dx + gy * dy) * invQ;
        store(b.v[i], val);
        if (pl.liveDerivative[l])
        {
            store(b.dx[i], (gx - val * pl.dqdx) * invQ);
            store(b.dy[i], (gy - val * pl.dqdy) * invQ);
        }
        else
        {
            store(b.dx[i], Splat(0.0f));
            store(b.dy[i], Splat(0.0f));
        }
    }
}

void ShadeFixed(const FixedBlockStage& st, PixelBlock& b)
{
    if (!b.interpolated)
        Interpolate(b);
    V4 diffuse;
    for (int k = 0; k < 4; ++k)
        diffuse.c[k] = Sat(Load(b.v[k]));
    V4 out = diffuse;
    if (st.kind != FixedBlockStage::Diffuse || st.alphaKind != FixedBlockStage::Diffuse)
    {
        uint32_t set = 9 + 4 * st.texSet;
        V4 tex;
        uint32_t lanes = b.count >= kBlockPixels ? 0xFFFFu : (1u << b.count) - 1;
        alignas(64) float lod[kBlockPixels] = {};
        if (st.texture && st.lodMatters && !st.flat)
            LodLanes(Load(b.dx[set]), Load(b.dx[set + 1]), Load(b.dy[set]), Load(b.dy[set + 1]),
                     float(st.width), float(st.height), Biased(st.state), lanes, lod);
        if (!st.texture)
        {
            // No texture reads as opaque black.
            for (int k = 0; k < 3; ++k)
                tex.c[k] = Splat(0.0f);
            tex.c[3] = Splat(1.0f);
        }
        else if (st.prepared)
            SampleLanes(st.levels, Load(b.v[set]), Load(b.v[set + 1]), lod, lanes, tex);
        else
            for (int i = 0; i < b.count; ++i)
            {
                float u = b.v[set][i], v = b.v[set + 1][i];
                Color4 c = st.flat ? SampleFlat(st.flatSampler, u, v)
                                   : SampleTexture(st.texture, st.state, u, v, b.v[set + 2][i], lod[i]);
                SetLane(tex, i, {c.r, c.g, c.b, c.a});
            }
        for (int k = 0; k < 4; ++k)
        {
            FixedBlockStage::Kind kind = k < 3 ? st.kind : st.alphaKind;
            if (kind != FixedBlockStage::Diffuse)
                out.c[k] = Sat(kind == FixedBlockStage::Texture ? tex.c[k] : tex.c[k] * diffuse.c[k]);
        }
    }
    for (int k = 0; k < 4; ++k)
        out.c[k].Store(b.color[k]);
}

// A channel in [0, 1] to 8 bits as ToUnorm8 rounds it.
inline I Unorm8(F v)
{
    I q = Convert<I>(v * 255.0f + 0.5f);
    I r = Select(v >= 1.0f, I{} + 255, q);
    return Select(v > 0.0f, r, I{});
}

// Saturate as the pixel pipeline does it before writing: NaN becomes 0.
inline F SatOut(F v)
{
    return Select(v > 0.0f, Select(v < 1.0f, v, Splat(1.0f)), Splat(0.0f));
}

// The lanes whose 8-bit alpha passes the alpha test.
uint32_t AlphaPasses(const BlockTarget& t, F alpha)
{
    I a = Unorm8(alpha), ref = I{} + int32_t(t.alphaRef);
    M pass;
    switch (t.alphaFunc)
    {
    case D3DCMP_NEVER:
        return 0;
    case D3DCMP_LESS:
        pass = a < ref;
        break;
    case D3DCMP_EQUAL:
        pass = a == ref;
        break;
    case D3DCMP_LESSEQUAL:
        pass = a <= ref;
        break;
    case D3DCMP_GREATER:
        pass = a > ref;
        break;
    case D3DCMP_NOTEQUAL:
        pass = a != ref;
        break;
    case D3DCMP_GREATEREQUAL:
        pass = a >= ref;
        break;
    default:
        return 0xFFFFu;
    }
    return BitsOf(pass);
}

// A blend factor of channel k in the lanes: the pixel pipeline's Factor, case for case.
F BlendFactorLanes(uint32_t blend, int k, const V4& src, const V4& dst, float factor)
{
    const F s = src.c[k], d = dst.c[k];
    switch (blend)
    {
    case D3DBLEND_ZERO:
        return Splat(0.0f);
    case D3DBLEND_ONE:
        return Splat(1.0f);
    case D3DBLEND_SRCCOLOR:
        return s;
    case D3DBLEND_INVSRCCOLOR:
        return 1.0f - s;
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_BOTHSRCALPHA:
        return src.c[3];
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_BOTHINVSRCALPHA:
        return 1.0f - src.c[3];
    case D3DBLEND_DESTALPHA:
        return dst.c[3];
    case D3DBLEND_INVDESTALPHA:
        return 1.0f - dst.c[3];
    case D3DBLEND_DESTCOLOR:
        return d;
    case D3DBLEND_INVDESTCOLOR:
        return 1.0f - d;
    case D3DBLEND_SRCALPHASAT:
    {
        if (k == 3)
            return Splat(1.0f);
        // std::min(a, b): b when b < a, else a.
        const F a = src.c[3], other = 1.0f - dst.c[3];
        return Select(other < a, other, a);
    }
    case D3DBLEND_BLENDFACTOR:
        return Splat(factor);
    case D3DBLEND_INVBLENDFACTOR:
        return 1.0f - Splat(factor);
    default:
        return Splat(1.0f);
    }
}

// The pixel pipeline's Blend in the lanes, channel by channel from the unblended colours.
V4 BlendGeneralLanes(const BlockTarget& t, const V4& src, const V4& dst)
{
    V4 out;
    for (int k = 0; k < 4; ++k)
    {
        const uint32_t sb = k == 3 ? t.srcBlendAlpha : t.srcBlend, db = k == 3 ? t.dstBlendAlpha : t.dstBlend,
                       op = k == 3 ? t.blendOpAlpha : t.blendOp;
        const F s = src.c[k], d = dst.c[k];
        switch (op)
        {
        case D3DBLENDOP_MIN: // std::min(s, d)
            out.c[k] = Select(d < s, d, s);
            continue;
        case D3DBLENDOP_MAX: // std::max(s, d)
            out.c[k] = Select(s < d, d, s);
            continue;
        default:
            break;
        }
        const F fs = BlendFactorLanes(sb, k, src, dst, t.blendFactor[k]);
        const F fd = BlendFactorLanes(db, k, src, dst, t.blendFactor[k]);
        const F a = s * fs, b = d * fd;
        switch (op)
        {
        case D3DBLENDOP_SUBTRACT:
            out.c[k] = a - b;
            break;
        case D3DBLENDOP_REVSUBTRACT:
            out.c[k] = b - a;
            break;
        default:
            out.c[k] = a + b;
            break;
        }
    }
    return out;
}

uint32_t WriteBlock(const PixelBlock& b, const BlockTarget& t)
{
    V4 c;
    for (int k = 0; k < 4; ++k)
        c.c[k] = Load(b.color[k]);
    if (t.fog)
    {
        // The pixel path's arithmetic: c * f + fog * (1 - f).
        F f = t.vertexFog ? SatOut(Load(t.vertexFog)) : Splat(0.0f), g = 1.0f - f;
        for (int k = 0; k < 3; ++k)
            c.c[k] = c.c[k] * f + Splat(t.fogColor[k]) * g;
    }
    for (int k = 0; k < 4; ++k)
        c.c[k] = SatOut(c.c[k]);
    uint32_t write = b.count >= kBlockPixels ? 0xFFFFu : (1u << b.count) - 1;
    if (t.alphaTest)
        write &= AlphaPasses(t, c.c[3]);
    if (!write)
        return 0;
    alignas(64) uint32_t packed[kBlockPixels];
    uint8_t* texel[kBlockPixels];
    // A whole stamp is two runs of 8 pixels.
    const bool rows = t.stamp && b.count == kBlockPixels;
    uint8_t* run[2] = {};
    if (rows)
    {
        run[0] = t.bits + ptrdiff_t(t.y[0]) * t.pitch + ptrdiff_t(t.x[0]) * 4;
        run[1] = run[0] + t.pitch;
    }
    else
        for (int i = 0; i < b.count; ++i)
            texel[i] = t.bits + ptrdiff_t(t.y[i * t.stride]) * t.pitch + ptrdiff_t(t.x[i * t.stride]) * 4;
    if (t.blendOver || t.blendAdd || t.blendGeneral)
    {
        alignas(64) int32_t dst[kBlockPixels] = {};
        if (rows)
        {
            std::memcpy(dst, run[0], 32);
            std::memcpy(dst + 8, run[1], 32);
        }
        else
            for (uint32_t m = write; m; m &= m - 1)
            {
                int i = std::countr_zero(m);
                std::memcpy(&dst[i], texel[i], 4);
            }
        I d;
        std::memcpy(&d, dst, sizeof(I));
        d = d | int32_t(t.alphaOr);
        const int shift[4] = {16, 8, 0, 24};
        if (t.blendGeneral)
        {
            V4 dst;
            for (int k = 0; k < 4; ++k)
                dst.c[k] = FromUnorm8((d >> shift[k]) & 255);
            const V4 blended = BlendGeneralLanes(t, c, dst);
            for (int k = 0; k < 4; ++k)
                c.c[k] = SatOut(blended.c[k]);
        }
        else
        {
            F fs = c.c[3], fd = 1.0f - c.c[3];
            for (int k = 0; k < 4; ++k)
            {
                F dk = FromUnorm8((d >> shift[k]) & 255);
                c.c[k] = Sat(t.blendAdd ? c.c[k] + dk : c.c[k] * fs + dk * fd);
            }
        }
    }
    I argb = (Unorm8(c.c[3]) << 24) | (Unorm8(c.c[0]) << 16) | (Unorm8(c.c[1]) << 8) | Unorm8(c.c[2]);
    argb = argb | int32_t(t.alphaOr);
    std::memcpy(packed, &argb, sizeof(I));
    if (rows && write == 0xFFFFu)
    {
        std::memcpy(run[0], packed, 32);
        std::memcpy(run[1], packed + 8, 32);
        return kBlockPixels;
    }
    if (rows)
        for (int i = 0; i < kBlockPixels; ++i)
            texel[i] = run[i >> 3] + (i & 7) * 4;
    for (uint32_t m = write; m; m &= m - 1)
    {
        int i = std::countr_zero(m);
        std::memcpy(texel[i], &packed[i], 4);
    }
    return uint32_t(std::popcount(write));
}

void RunVertices(const ShaderEnv& env, const WidePlan& plan, VertexBlock& block)
{
    thread_local State st;
    for (uint32_t r = 0; r < plan.temps; ++r)
        for (int k = 0; k < 4; ++k)
            st.r[r][k][0] = Splat(0.0f);
    // Only the inputs the program reads.
    for (uint32_t inputs = plan.inputs & 0xFFFFu; inputs != 0; inputs &= inputs - 1)
    {
        int r = std::countr_zero(inputs);
        for (int k = 0; k < 4; ++k)
            st.v[r][k][0] = Load(block.in[r][k]);
    }
    for (int k = 0; k < 4; ++k)
    {
        st.a0[k] = I{};
        st.p[k] = 0;
        st.opos[k][0] = Splat(0.0f);
    }
    float fog = env.program->major < 3 ? 1.0f : 0.0f;
    for (int o = 0; o < 12; ++o)
        for (int k = 0; k < 4; ++k)
            st.o[o][k][0] = Splat(o == 10 ? fog : 0.0f);
    // Every lane runs, also those past the block's count: a vertex program writes registers
    // only, so the spare lanes cost nothing but their arithmetic, and a short block takes the
    // same whole-register paths as a full one. What they give is not read.
    thread_local DirectCache direct;
    PrepareDirect(env, plan, st, direct);
    WideMachine m(env, plan, st, direct);
    m.SetLiveLanes(block.count >= kBlockPixels ? 0xFFFFu : (1u << block.count) - 1);
    m.Run(0xFFFFu);
    for (int k = 0; k < 4; ++k)
    {
        st.opos[k][0].Store(block.pos[k]);
        for (int o = 0; o < 12; ++o)
            st.o[o][k][0].Store(block.out[o][k]);
    }
}

void RunBlock(const ShaderEnv& env, const WidePlan& plan, PixelBlock& block)
{
    if (!block.interpolated)
        Interpolate(block);
    thread_local State st;
    const ShaderProgram& p = *env.program;
    int groups = plan.groups;
    for (uint32_t r = 0; r < plan.temps; ++r)
        if ((plan.unwritten >> r) & 1)
            for (int k = 0; k < 4; ++k)
                for (int g = 0; g < groups; ++g)
                    st.r[r][k][g] = Splat(0.0f);
    // Only the pixels' first colour leaves the block.
    for (auto& comp : st.oc[0])
        comp[0] = Splat(0.0f);
    // Only the pixels' own group writes a depth (no gradient reads one).
    st.depth[0] = Splat(0.0f);
    st.p[0] = st.p[1] = st.p[2] = st.p[3] = 0;
    st.killed = st.depthSet = 0;

    // The varying of slot `i` in group g: the pixel's own, or its quad neighbour's from the
    // derivatives (right: + dx, lower: + dy, lower-right: + dx + dy), zero past the carried ones.
    auto varying = [&](int i, int g) -> F
    {
        if (i < 0 || uint32_t(i) >= block.varyings)
            return Splat(0.0f);
        F v = Load(block.v[i]);
        if (g == 0)
            return v;
        F dx = Load(block.dx[i]), dy = Load(block.dy[i]);
        return g == 1 ? v + dx : g == 2 ? v + dy : v + dx + dy;
    };
    for (int g = 0; g < groups; ++g)
    {
        uint32_t inputs = g == 0 ? plan.inputs : plan.inputs & plan.quadInputs;
        uint32_t textures = g == 0 ? plan.textures : plan.textures & plan.quadTextures;
        // Only the components the group reads.
        const uint8_t* inputParts = g == 0 ? plan.inputParts : plan.quadInputParts;
        const uint8_t* textureParts = g == 0 ? plan.textureParts : plan.quadTextureParts;
        if (p.major < 3)
        {
            for (int c = 0; c < 2; ++c)
                if ((inputs >> c) & 1)
                    for (int k = 0; k < 4; ++k)
                        if ((inputParts[c] >> k) & 1)
                            st.v[c][k][g] = Sat(varying(4 * c + k, g));
            for (int t = 0; t < 8; ++t)
                if ((textures >> t) & 1)
                    for (int k = 0; k < 4; ++k)
                        if ((textureParts[t] >> k) & 1)
                            st.t[t][k][g] = varying(9 + 4 * t + k, g);
        }
        else
        {
            for (int r = 0; r < 16; ++r)
            {
                if (!((inputs >> r) & 1))
                    continue;
                int16_t slot = r < 10 && block.inputSlots ? block.inputSlots[r] : int16_t(-1);
                uint8_t parts = inputParts[r];
                for (int k = 0; k < 4; ++k)
                    if ((parts >> k) & 1)
                        st.v[r][k][g] = Splat(0.0f);
                if (slot < 0)
                    continue;
                if (slot == 8)
                {
                    if (parts & 1)
                        st.v[r][0][g] = varying(8, g);
                }
                else
                    for (int k = 0; k < 4; ++k)
                        if ((parts >> k) & 1)
                            st.v[r][k][g] = varying(slot + k, g);
            }
        }
        if (plan.position)
        {
            F x, y;
            x = F::Load(block.x);
            y = F::Load(block.y);
            st.pos[0][g] = x + float(g & 1);
            st.pos[1][g] = y + float(g >> 1);
            st.pos[2][g] = st.pos[3][g] = Splat(0.0f);
            st.face[g] = block.interpolated ? Select(MaskOf(block.backLanes), Splat(-1.0f), Splat(1.0f))
                                            : Splat(block.front ? 1.0f : -1.0f);
        }
    }
    uint32_t pixels = block.count >= kBlockPixels ? 0xFFFFu : (1u << block.count) - 1;
    uint64_t lanes = 0;
    for (int g = 0; g < groups; ++g)
        lanes |= uint64_t(pixels) << (16 * g);
    thread_local DirectCache direct;
    PrepareDirect(env, plan, st, direct);
    WideMachine m(env, plan, st, direct);
    m.Run(lanes);
    for (int k = 0; k < 4; ++k)
        st.oc[0][k][0].Store(block.color[k]);
    st.depth[0].Store(block.depth);
    block.depthWritten = uint32_t(st.depthSet) & 0xFFFFu;
    block.killed = uint32_t(st.killed) & 0xFFFFu;
}
