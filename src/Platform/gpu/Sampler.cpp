#include "Platform/gpu/Sampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vesk::Gpu
{

namespace
{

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

struct Image2D
{
    D3DFORMAT format;
    const uint8_t* bits;
    int32_t pitch;
    uint32_t width, height;
};

Color4 Fetch(const Image2D& img, int32_t x, int32_t y, const SamplerState& s)
{
    if (!AddressTexel(x, int32_t(img.width), s.addressU) || !AddressTexel(y, int32_t(img.height), s.addressV))
        return ColorFromARGB(s.border);
    return ReadTexel(img.format, img.bits, img.pitch, uint32_t(x), uint32_t(y));
}

Color4 Lerp(const Color4& a, const Color4& b, float t)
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

#if defined(__SSE2__)
// r, g, b, a of a packed colour in the lanes, from the same quotient table as ColorFromARGB.
inline __m128 DecodeARGB8(uint32_t c)
{
    return _mm_setr_ps(g_Unorm8[(c >> 16) & 255], g_Unorm8[(c >> 8) & 255], g_Unorm8[c & 255],
                       g_Unorm8[c >> 24]);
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
        int32_t col[2] = {ix, ix + 1}, row[2] = {iy, iy + 1};
        bool colIn[2], rowIn[2];
        for (int k = 0; k < 2; ++k)
        {
            colIn[k] = AddressTexel(col[k], int32_t(img.width), s.addressU);
            rowIn[k] = AddressTexel(row[k], int32_t(img.height), s.addressV);
        }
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
#endif
    Color4 c00 = fetch(img, ix, iy, s), c10 = fetch(img, ix + 1, iy, s);
    Color4 c01 = fetch(img, ix, iy + 1, s), c11 = fetch(img, ix + 1, iy + 1, s);
    return Lerp(Lerp(c00, c10, tx), Lerp(c01, c11, tx), ty);
}

Color4 Sample2D(const Image2D& img, float u, float v, uint32_t filter, const SamplerState& s)
{
    if (img.format == D3DFMT_A8R8G8B8)
        return Sample2DWith(FetchARGB8{0}, img, u, v, filter, s);
    if (img.format == D3DFMT_X8R8G8B8)
        return Sample2DWith(FetchARGB8{0xFF000000u}, img, u, v, filter, s);
    return Sample2DWith(FetchAny{}, img, u, v, filter, s);
}

Image2D LevelImage(const IDirect3DBaseTexture9* tex, uint32_t face, uint32_t level)
{
    IDirect3DSurface9* surf = tex->Level(face, level);
    return {surf->Format(), surf->Bits(), surf->Pitch(), surf->Width(), surf->Height()};
}

// Picks the cube face and its (u, v) for a direction.
uint32_t CubeFace(float x, float y, float z, float& u, float& v)
{
    float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    uint32_t face;
    float ma, sc, tc;
    if (ax >= ay && ax >= az)
    {
        ma = ax;
        face = x >= 0 ? D3DCUBEMAP_FACE_POSITIVE_X : D3DCUBEMAP_FACE_NEGATIVE_X;
        sc = x >= 0 ? -z : z;
        tc = -y;
    }
    else if (ay >= az)
    {
        ma = ay;
        face = y >= 0 ? D3DCUBEMAP_FACE_POSITIVE_Y : D3DCUBEMAP_FACE_NEGATIVE_Y;
        sc = x;
        tc = y >= 0 ? z : -z;
    }
    else
    {
        ma = az;
        face = z >= 0 ? D3DCUBEMAP_FACE_POSITIVE_Z : D3DCUBEMAP_FACE_NEGATIVE_Z;
        sc = z >= 0 ? x : -x;
        tc = -y;
    }
    if (ma == 0.0f)
        ma = 1.0f;
    u = (sc / ma + 1.0f) * 0.5f;
    v = (tc / ma + 1.0f) * 0.5f;
    return face;
}

Color4 SampleVolume(const IDirect3DVolumeTexture9* tex, const SamplerState& s, float u, float v, float w,
                    uint32_t level, uint32_t filter)
{
    const IDirect3DVolumeTexture9::VolumeLevel* vol = tex->Volume(level);
    if (!vol)
        return {0, 0, 0, 1};
    auto fetch = [&](int32_t x, int32_t y, int32_t z)
    {
        if (!AddressTexel(x, int32_t(vol->width), s.addressU) ||
            !AddressTexel(y, int32_t(vol->height), s.addressV) ||
            !AddressTexel(z, int32_t(vol->depth), s.addressW))
            return ColorFromARGB(s.border);
        return ReadTexel(tex->Format(), vol->bits.data() + ptrdiff_t(z) * vol->slicePitch, vol->rowPitch,
                         uint32_t(x), uint32_t(y));
    };
    float x = SafeCoord(u) * float(vol->width), y = SafeCoord(v) * float(vol->height),
          z = SafeCoord(w) * float(vol->depth);
    if (filter == D3DTEXF_POINT || filter == D3DTEXF_NONE)
        return fetch(int32_t(std::floor(x)), int32_t(std::floor(y)), int32_t(std::floor(z)));
    float fx = x - 0.5f, fy = y - 0.5f, fz = z - 0.5f;
    float x0 = std::floor(fx), y0 = std::floor(fy), z0 = std::floor(fz);
    float tx = fx - x0, ty = fy - y0, tz = fz - z0;
    int32_t ix = int32_t(x0), iy = int32_t(y0), iz = int32_t(z0);
    Color4 a = Lerp(Lerp(fetch(ix, iy, iz), fetch(ix + 1, iy, iz), tx),
                    Lerp(fetch(ix, iy + 1, iz), fetch(ix + 1, iy + 1, iz), tx), ty);
    Color4 b = Lerp(Lerp(fetch(ix, iy, iz + 1), fetch(ix + 1, iy, iz + 1), tx),
                    Lerp(fetch(ix, iy + 1, iz + 1), fetch(ix + 1, iy + 1, iz + 1), tx), ty);
    return Lerp(a, b, tz);
}

} // namespace

SamplerState SamplerFromStates(const std::array<uint32_t, D3D_SAMPLERSTATE_COUNT>& st)
{
    SamplerState s;
    s.addressU = st[D3DSAMP_ADDRESSU];
    s.addressV = st[D3DSAMP_ADDRESSV];
    s.addressW = st[D3DSAMP_ADDRESSW];
    s.border = st[D3DSAMP_BORDERCOLOR];
    s.magFilter = st[D3DSAMP_MAGFILTER];
    s.minFilter = st[D3DSAMP_MINFILTER];
    s.mipFilter = st[D3DSAMP_MIPFILTER];
    s.lodBias = std::bit_cast<float>(st[D3DSAMP_MIPMAPLODBIAS]);
    s.maxMipLevel = st[D3DSAMP_MAXMIPLEVEL];
    return s;
}

float ComputeLod(float dudx, float dvdx, float dudy, float dvdy, uint32_t width, uint32_t height)
{
    float ax = dudx * float(width), bx = dvdx * float(height);
    float ay = dudy * float(width), by = dvdy * float(height);
    float lx = ax * ax + bx * bx, ly = ay * ay + by * by;
    float m = std::max(lx, ly);
    if (!(m > 0.0f))
        return -1000.0f;
    return 0.5f * std::log2(m);
}

bool PrepareFlatSampler(const IDirect3DBaseTexture9* texture, const SamplerState& s, FlatSampler& out)
{
    if (!texture || texture->GetLevelCount() == 0 || texture->GetType() != D3DRTYPE_TEXTURE)
        return false;
    uint32_t levels = texture->GetLevelCount();
    if (s.magFilter != s.minFilter || !(s.mipFilter == D3DTEXF_NONE || levels == 1))
        return false;
    // SampleTexture reads this level alone then, whatever the level of detail.
    IDirect3DSurface9* surf = texture->Level(0, std::min(s.maxMipLevel, levels - 1));
    if (!surf)
        return false;
    out.format = surf->Format();
    out.bits = surf->Bits();
    out.pitch = surf->Pitch();
    out.width = surf->Width();
    out.height = surf->Height();
    out.filter = s.magFilter;
    out.state = s;
    return true;
}

Color4 SampleFlat(const FlatSampler& fs, float u, float v)
{
    return Sample2D({fs.format, fs.bits, fs.pitch, fs.width, fs.height}, u, v, fs.filter, fs.state);
}

Color4 SampleTexture(const IDirect3DBaseTexture9* texture, const SamplerState& s, float u, float v, float w,
                     float lod)
{
    if (!texture || texture->GetLevelCount() == 0)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    if (!std::isfinite(lod))
        lod = 0.0f;
    lod += std::isfinite(s.lodBias) ? s.lodBias : 0.0f;
    bool magnify = lod <= 0.0f;
    uint32_t filter = magnify ? s.magFilter : s.minFilter;
    uint32_t levels = texture->GetLevelCount();
    uint32_t firstLevel = std::min(s.maxMipLevel, levels - 1);

    // Level choice: without a mip filter, the first level; with point, the nearest level;
    // with linear, a blend of the two nearest.
    uint32_t level0 = firstLevel, level1 = firstLevel;
    float blend = 0.0f;
    if (s.mipFilter != D3DTEXF_NONE && !magnify)
    {
        float l = std::min(lod + float(firstLevel), float(levels - 1));
        if (s.mipFilter == D3DTEXF_POINT)
            level0 = level1 = std::min(uint32_t(l + 0.5f), levels - 1);
        else
        {
            level0 = uint32_t(l);
            level1 = std::min(level0 + 1, levels - 1);
            blend = l - float(level0);
        }
    }

    auto sampleLevel = [&](uint32_t level) -> Color4
    {
        if (texture->GetType() == D3DRTYPE_VOLUMETEXTURE)
            return SampleVolume(static_cast<const IDirect3DVolumeTexture9*>(texture), s, u, v, w, level,
                                filter);
        if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        {
            float fu, fv;
            uint32_t face = CubeFace(u, v, w, fu, fv);
            SamplerState clamp = s;
            clamp.addressU = clamp.addressV = D3DTADDRESS_CLAMP;
            return Sample2D(LevelImage(texture, face, level), fu, fv, filter, clamp);
        }
        return Sample2D(LevelImage(texture, 0, level), u, v, filter, s);
    };

    Color4 c = sampleLevel(level0);
    if (level1 != level0 && blend > 0.0f)
        c = Lerp(c, sampleLevel(level1), blend);
    return c;
}

} // namespace Vesk::Gpu
