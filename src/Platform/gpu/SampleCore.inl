// The 2D texel fetch and filters, and the choice of levels: included by Sampler.cpp and by the
// block machine (compiled there for each vector width), one source for both. It needs
// <algorithm>, <cmath>, <cstring>, <type_traits> and, with SSE2, <emmintrin.h> included before.

// Maps an integer texel coordinate into [0, size) by the address mode; returns false for a
// border texel.
inline bool AddressTexel(int32_t& i, int32_t size, uint32_t mode)
{
    switch (mode)
    {
    case D3DTADDRESS_CLAMP:
        i = std::clamp(i, 0, size - 1);
        return true;
    case D3DTADDRESS_BORDER:
        return i >= 0 && i < size;
    case D3DTADDRESS_MIRROR:
    {
        int32_t period = 2 * size;
        int32_t m = i % period;
        if (m < 0)
            m += period;
        i = m < size ? m : period - 1 - m;
        return true;
    }
    case D3DTADDRESS_MIRRORONCE:
    {
        int32_t m = i < 0 ? -i - 1 : i;
        i = std::min(m, size - 1);
        return true;
    }
    case D3DTADDRESS_WRAP:
    default:
    {
        if (size > 0 && (size & (size - 1)) == 0) // a power of two: the same as the remainder below
        {
            i &= size - 1;
            return true;
        }
        int32_t m = i % size;
        i = m < 0 ? m + size : m;
        return true;
    }
    }
}

// The two neighbouring texel indices i and i + 1 of a linear footprint mapped as AddressTexel maps
// them, and whether each is inside (false: a border texel). Wrapping over a power of two and
// clamping, the common modes, are worked out without choosing the mode for each index.
inline void AddressFootprint(int32_t i, int32_t size, uint32_t mode, int32_t (&at)[2], bool (&in)[2])
{
    if (mode == D3DTADDRESS_WRAP && size > 0 && (size & (size - 1)) == 0)
    {
        at[0] = i & (size - 1);
        at[1] = (i + 1) & (size - 1);
        in[0] = in[1] = true;
        return;
    }
    if (mode == D3DTADDRESS_CLAMP)
    {
        at[0] = std::clamp(i, 0, size - 1);
        at[1] = std::clamp(i + 1, 0, size - 1);
        in[0] = in[1] = true;
        return;
    }
    at[0] = i;
    at[1] = i + 1;
    in[0] = AddressTexel(at[0], size, mode);
    in[1] = AddressTexel(at[1], size, mode);
}

// b / 255.0f of bytes b (0..255) and b / 65535.0f of 16-bit words without a division: b / 256
// (b / 65536) is exact, and adding b times the rest of the quotient's factor rounds once, to the
// quotient's own float, for every value (checked below at compile time).
inline constexpr float kUnorm8Rest = 0x1.010102p-16f;
inline constexpr float kUnorm16Rest = 0x1.0001p-32f;
inline constexpr float FromUnorm8(float b)
{
    return b * 0x1p-8f + b * kUnorm8Rest;
}
inline constexpr float FromUnorm16(float b)
{
    return b * 0x1p-16f + b * kUnorm16Rest;
}
inline constexpr bool FromUnormIsTheQuotient()
{
    for (int b = 0; b < 256; ++b)
        if (FromUnorm8(float(b)) != float(b) / 255.0f)
            return false;
    for (int b = 0; b < 65536; ++b)
        if (FromUnorm16(float(b)) != float(b) / 65535.0f)
            return false;
    return true;
}
static_assert(FromUnormIsTheQuotient());

struct Image2D
{
    D3DFORMAT format;
    const uint8_t* bits;
    int32_t pitch;
    uint32_t width, height;
};

inline Color4 Fetch(const Image2D& img, int32_t x, int32_t y, const SamplerState& s)
{
    if (!AddressTexel(x, int32_t(img.width), s.addressU) || !AddressTexel(y, int32_t(img.height), s.addressV))
        return ColorFromARGB(s.border);
    return ReadTexel(img.format, img.bits, img.pitch, uint32_t(x), uint32_t(y));
}

inline Color4 Lerp(const Color4& a, const Color4& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Guards the float-to-int conversions against huge or non-finite coordinates.
inline float SafeCoord(float f)
{
    if (!(f > -1.0e7f && f < 1.0e7f))
        return 0.0f;
    return f;
}

// The texel fetch of the common 8-bit colour formats, decoded without the generic format
// switch. `alpha` is ORed into the texel (0xFF000000 for X8R8G8B8).
struct FetchARGB8
{
    uint32_t alpha;

    // The texel's packed value, or the border colour.
    uint32_t Packed(const Image2D& img, int32_t x, int32_t y, const SamplerState& s) const
    {
        if (!AddressTexel(x, int32_t(img.width), s.addressU) ||
            !AddressTexel(y, int32_t(img.height), s.addressV))
            return s.border;
        uint32_t texel;
        std::memcpy(&texel, img.bits + ptrdiff_t(y) * img.pitch + ptrdiff_t(x) * 4, 4);
        return texel | alpha;
    }
    Color4 operator()(const Image2D& img, int32_t x, int32_t y, const SamplerState& s) const
    {
        return ColorFromARGB(Packed(img, x, y, s));
    }
};

// The texel fetch of G16R16 (two-channel shadow maps), without the generic format switch.
struct FetchG16R16
{
    Color4 operator()(const Image2D& img, int32_t x, int32_t y, const SamplerState& s) const
    {
        if (!AddressTexel(x, int32_t(img.width), s.addressU) ||
            !AddressTexel(y, int32_t(img.height), s.addressV))
            return ColorFromARGB(s.border);
        uint32_t texel;
        std::memcpy(&texel, img.bits + ptrdiff_t(y) * img.pitch + ptrdiff_t(x) * 4, 4);
        return ColorFromG16R16(texel);
    }
};

#if defined(__SSE2__)
// r, g, b, a of a packed colour in the lanes: each channel's value over 255, the quotients of
// ColorFromARGB's table.
inline __m128 DecodeARGB8(uint32_t c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgra = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(c)), zero), zero);
    const __m128i rgba = _mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128 f = _mm_cvtepi32_ps(rgba);
    return _mm_add_ps(_mm_mul_ps(f, _mm_set1_ps(0x1p-8f)), _mm_mul_ps(f, _mm_set1_ps(kUnorm8Rest)));
}

// a + (b - a) * t in each lane, the same operations as Lerp.
inline __m128 LerpLanes(__m128 a, __m128 b, float t)
{
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(t)));
}

// The bilinear filter of four packed texels, lane by lane the same as the scalar filter.
inline Color4 BilinearARGB8(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, float tx, float ty)
{
    __m128 top = LerpLanes(DecodeARGB8(c00), DecodeARGB8(c10), tx);
    __m128 bottom = LerpLanes(DecodeARGB8(c01), DecodeARGB8(c11), tx);
    Color4 out;
    _mm_storeu_ps(&out.r, LerpLanes(top, bottom, ty));
    return out;
}

// r, g, b, a of a G16R16 texel in the lanes: the same quotients as ColorFromG16R16, blue and
// alpha full.
inline __m128 DecodeG16R16(uint32_t c)
{
    const __m128i rg = _mm_unpacklo_epi16(_mm_cvtsi32_si128(int32_t(c)), _mm_setzero_si128());
    const __m128 f = _mm_cvtepi32_ps(rg);
    const __m128 quotients = _mm_add_ps(_mm_mul_ps(f, _mm_set1_ps(0x1p-16f)), _mm_mul_ps(f, _mm_set1_ps(kUnorm16Rest)));
    return _mm_movelh_ps(quotients, _mm_set1_ps(1.0f));
}

inline __m128 LoadColor(const Color4& c)
{
    return _mm_loadu_ps(&c.r);
}
#endif

struct FetchAny
{
    Color4 operator()(const Image2D& img, int32_t x, int32_t y, const SamplerState& s) const
    {
        return Fetch(img, x, y, s);
    }
};

template <class FetchFn>
Color4 Sample2DWith(const FetchFn& fetch, const Image2D& img, float u, float v, uint32_t filter,
                    const SamplerState& s)
{
    float x = SafeCoord(u) * float(img.width);
    float y = SafeCoord(v) * float(img.height);
    if (filter == D3DTEXF_POINT || filter == D3DTEXF_NONE)
        return fetch(img, int32_t(std::floor(x)), int32_t(std::floor(y)), s);
    // Linear (anisotropic filtering is treated as linear).
    float fx = x - 0.5f, fy = y - 0.5f;
    float x0 = std::floor(fx), y0 = std::floor(fy);
    float tx = fx - x0, ty = fy - y0;
    int32_t ix = int32_t(x0), iy = int32_t(y0);
#if defined(__SSE2__)
    if constexpr (std::is_same_v<FetchFn, FetchARGB8>)
    {
        // The two columns and two rows of the footprint are addressed once each.
        int32_t col[2], row[2];
        bool colIn[2], rowIn[2];
        AddressFootprint(ix, int32_t(img.width), s.addressU, col, colIn);
        AddressFootprint(iy, int32_t(img.height), s.addressV, row, rowIn);
        auto texel = [&](int cx, int ry)
        {
            if (!colIn[cx] || !rowIn[ry])
                return uint32_t(s.border);
            uint32_t t;
            std::memcpy(&t, img.bits + ptrdiff_t(row[ry]) * img.pitch + ptrdiff_t(col[cx]) * 4, 4);
            return t | fetch.alpha;
        };
        return BilinearARGB8(texel(0, 0), texel(1, 0), texel(0, 1), texel(1, 1), tx, ty);
    }
    if constexpr (std::is_same_v<FetchFn, FetchG16R16>)
    {
        // As above: each column and row addressed once, the texels decoded and filtered in the
        // lanes with the scalar filter's operations.
        int32_t col[2], row[2];
        bool colIn[2], rowIn[2];
        AddressFootprint(ix, int32_t(img.width), s.addressU, col, colIn);
        AddressFootprint(iy, int32_t(img.height), s.addressV, row, rowIn);
        auto texel = [&](int cx, int ry)
        {
            if (!colIn[cx] || !rowIn[ry])
                return LoadColor(ColorFromARGB(s.border));
            uint32_t t;
            std::memcpy(&t, img.bits + ptrdiff_t(row[ry]) * img.pitch + ptrdiff_t(col[cx]) * 4, 4);
            return DecodeG16R16(t);
        };
        const __m128 top = LerpLanes(texel(0, 0), texel(1, 0), tx);
        const __m128 bottom = LerpLanes(texel(0, 1), texel(1, 1), tx);
        Color4 out;
        _mm_storeu_ps(&out.r, LerpLanes(top, bottom, ty));
        return out;
    }
#endif
    Color4 c00 = fetch(img, ix, iy, s), c10 = fetch(img, ix + 1, iy, s);
    Color4 c01 = fetch(img, ix, iy + 1, s), c11 = fetch(img, ix + 1, iy + 1, s);
    return Lerp(Lerp(c00, c10, tx), Lerp(c01, c11, tx), ty);
}

inline Color4 Sample2D(const Image2D& img, float u, float v, uint32_t filter, const SamplerState& s)
{
    if (img.format == D3DFMT_A8R8G8B8)
        return Sample2DWith(FetchARGB8{0}, img, u, v, filter, s);
    if (img.format == D3DFMT_X8R8G8B8)
        return Sample2DWith(FetchARGB8{0xFF000000u}, img, u, v, filter, s);
    if (img.format == D3DFMT_G16R16)
        return Sample2DWith(FetchG16R16{}, img, u, v, filter, s);
    return Sample2DWith(FetchAny{}, img, u, v, filter, s);
}

// The filter and levels a read with level of detail `lod` (before the sampler's bias) uses:
// without a mip filter, the first level; with point, the nearest level; with linear, a blend
// of the two nearest.
struct LevelChoice
{
    uint32_t filter, level0, level1;
    float blend;
};

inline LevelChoice ChooseLevels(const SamplerState& s, uint32_t levels, float lod)
{
    if (!std::isfinite(lod))
        lod = 0.0f;
    lod += std::isfinite(s.lodBias) ? s.lodBias : 0.0f;
    bool magnify = lod <= 0.0f;
    uint32_t firstLevel = std::min(s.maxMipLevel, levels - 1);
    LevelChoice c{magnify ? s.magFilter : s.minFilter, firstLevel, firstLevel, 0.0f};
    if (s.mipFilter != D3DTEXF_NONE && !magnify)
    {
        float l = std::min(lod + float(firstLevel), float(levels - 1));
        if (s.mipFilter == D3DTEXF_POINT)
            c.level0 = c.level1 = std::min(uint32_t(l + 0.5f), levels - 1);
        else
        {
            c.level0 = uint32_t(l);
            c.level1 = std::min(c.level0 + 1, levels - 1);
            c.blend = l - float(c.level0);
        }
    }
    return c;
}

// A 2D texture whose levels are read directly: what SampleTexture gives for it.
inline Color4 SamplePrepared(const PreparedSampler& p, float u, float v, float lod)
{
    LevelChoice c = ChooseLevels(p.state, p.levelCount, lod);
    const PreparedSampler::Level& l0 = p.levels[c.level0];
    Image2D img0{p.format, l0.bits, l0.pitch, l0.width, l0.height};
    Color4 col = Sample2D(img0, u, v, c.filter, p.state);
    if (c.level1 != c.level0 && c.blend > 0.0f)
    {
        const PreparedSampler::Level& l1 = p.levels[c.level1];
        Image2D img1{p.format, l1.bits, l1.pitch, l1.width, l1.height};
        col = Lerp(col, Sample2D(img1, u, v, c.filter, p.state), c.blend);
    }
    return col;
}
