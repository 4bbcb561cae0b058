/*
 * Turns texture coordinates and a level of detail into a colour read from a 2D, cube or volume
 * texture. SampleTexture is the general path: ChooseLevels gives one or two levels, a filter and a
 * blend weight, and the texture's type decides how each level is read. PrepareFlatSampler and
 * PrepareSampler do the per-texture lookups once and return false for textures they cannot
 * describe, which then need SampleTexture. Both store pointers to the texels, not copies, so a
 * prepared sampler has to be filled again when the texture's storage or the sampler states change.
 */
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

#include "Platform/gpu/SampleCore.inl"

// A level's image as the samplers read it: a block-compressed level through its decoded copy.
Image2D LevelImage(const IDirect3DSurface9* surf)
{
    // The decoded copy has no row padding, so its pitch is the width times four bytes: 1024 for a
    // level 256 texels wide. Reporting it as A8R8G8B8 means the readers need no case for block
    // formats.
    if (const uint8_t* decoded = surf->DecodedBits())
        return {D3DFMT_A8R8G8B8, decoded, int32_t(surf->Width() * 4), surf->Width(), surf->Height()};
    return {surf->Format(), surf->BitsNoWait(), surf->Pitch(), surf->Width(), surf->Height()};
}

Image2D LevelImage(const IDirect3DBaseTexture9* tex, uint32_t face, uint32_t level)
{
    return LevelImage(tex->Level(face, level));
}

// Picks the cube face and its (u, v) for a direction.
uint32_t CubeFace(float x, float y, float z, float& u, float& v)
{
    // The component of largest magnitude picks the axis, its sign the side, and the other two
    // divided by it the place on the face. For (2, 1, 0), ma is 2, the face is positive X, sc is 0
    // and tc is -1, so u = 0.5 and v = (-0.5 + 1) * 0.5 = 0.25.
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
    // Only the zero vector gets here with ma at 0. The ties above have sent it to positive X, and
    // dividing by 1 gives the centre of that face instead of NaN.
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
    // Texel centres lie at half units, so half a texel is taken off before splitting into index
    // and weight. With x = 2.75, fx is 2.25: texel 2 weighs 0.75 and texel 3 weighs 0.25. Near 0
    // the first index is -1, which is why both neighbours go through AddressTexel.
    float fx = x - 0.5f, fy = y - 0.5f, fz = z - 0.5f;
    float x0 = std::floor(fx), y0 = std::floor(fy), z0 = std::floor(fz);
    float tx = fx - x0, ty = fy - y0, tz = fz - z0;
    int32_t ix = int32_t(x0), iy = int32_t(y0), iz = int32_t(z0);
#if defined(__SSE2__)
    const D3DFORMAT format = tex->Format();
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8)
    {
        // The packed texels of the two columns, rows and slices of the footprint, each addressed
        // once, filtered in the lanes with the operations of the general path below.
        const uint32_t alpha = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        int32_t col[2] = {ix, ix + 1}, row[2] = {iy, iy + 1}, slice[2] = {iz, iz + 1};
        bool in[3][2];
        for (int k = 0; k < 2; ++k)
        {
            in[0][k] = AddressTexel(col[k], int32_t(vol->width), s.addressU);
            in[1][k] = AddressTexel(row[k], int32_t(vol->height), s.addressV);
            in[2][k] = AddressTexel(slice[k], int32_t(vol->depth), s.addressW);
        }
        const uint8_t* bits = vol->bits.data();
        auto texel = [&](int cx, int ry, int sz)
        {
            // The border colour keeps its own alpha, as in fetch; the forced alpha of X8R8G8B8
            // applies to stored texels only.
            if (!in[0][cx] || !in[1][ry] || !in[2][sz])
                return DecodeARGB8(s.border);
            uint32_t t;
            std::memcpy(&t,
                        bits + ptrdiff_t(slice[sz]) * vol->slicePitch + ptrdiff_t(row[ry]) * vol->rowPitch +
                            ptrdiff_t(col[cx]) * 4,
                        4);
            return DecodeARGB8(t | alpha);
        };
        auto layer = [&](int sz)
        {
            return LerpLanes(LerpLanes(texel(0, 0, sz), texel(1, 0, sz), tx),
                             LerpLanes(texel(0, 1, sz), texel(1, 1, sz), tx), ty);
        };
        Color4 out;
        _mm_storeu_ps(&out.r, LerpLanes(layer(0), layer(1), tz));
        return out;
    }
#endif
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
    // The state word holds the bits of a float, so it is reinterpreted, not converted: 0x3F800000
    // is a bias of 1.0.
    s.lodBias = std::bit_cast<float>(st[D3DSAMP_MIPMAPLODBIAS]);
    s.maxMipLevel = st[D3DSAMP_MAXMIPLEVEL];
    return s;
}

float ComputeLod(float dudx, float dvdx, float dudy, float dvdy, uint32_t width, uint32_t height)
{
    // The derivatives are scaled to texels, and halving the logarithm of the squared length saves
    // a square root. With dudx = 1/64, the others 0 and a width of 256, the step is 4 texels, m is
    // 16 and the result is 0.5 * 4 = 2.
    float ax = dudx * float(width), bx = dvdx * float(height);
    float ay = dudy * float(width), by = dvdy * float(height);
    float lx = ax * ax + bx * bx, ly = ay * ay + by * by;
    float m = std::max(lx, ly);
    // Written as a negated comparison so that a NaN m is caught along with zero. The result stays
    // finite but lies far below level 0, as for extreme magnification.
    if (!(m > 0.0f))
        return -1000.0f;
    return 0.5f * std::log2(m);
}

bool PrepareFlatSampler(const IDirect3DBaseTexture9* texture, const SamplerState& s, FlatSampler& out)
{
    if (!texture || texture->GetLevelCount() == 0 || texture->GetType() != D3DRTYPE_TEXTURE)
        return false;
    uint32_t levels = texture->GetLevelCount();
    // The level of detail could matter only by switching between the two filters or by choosing a
    // mip level. Equal filters, together with no mip filter or a single level, rule out both.
    if (s.magFilter != s.minFilter || !(s.mipFilter == D3DTEXF_NONE || levels == 1))
        return false;
    // SampleTexture reads this level alone then, whatever the level of detail.
    const IDirect3DSurface9* surf = texture->Level(0, std::min(s.maxMipLevel, levels - 1));
    if (!surf)
        return false;
    const Image2D img = LevelImage(surf);
    out.format = img.format;
    out.bits = img.bits;
    out.pitch = img.pitch;
    out.width = img.width;
    out.height = img.height;
    out.filter = s.magFilter;
    out.state = s;
    return true;
}

bool PrepareSampler(const IDirect3DBaseTexture9* texture, const SamplerState& s, PreparedSampler& out)
{
    // The upper limit is the size of the levels array in PreparedSampler.
    if (!texture || texture->GetType() != D3DRTYPE_TEXTURE || texture->GetLevelCount() == 0 ||
        texture->GetLevelCount() > 16)
        return false;
    out.levelCount = texture->GetLevelCount();
    out.state = s;
    out.powerOfTwo = true;
    for (uint32_t l = 0; l < out.levelCount; ++l)
    {
        const IDirect3DSurface9* level = texture->Level(0, l);
        if (!level)
            return false;
        const Image2D img = LevelImage(level);
        if (l > 0 && img.format != out.format)
            return false;
        out.format = img.format;
        out.levels[l] = {img.bits, img.pitch, img.width, img.height};
        // w & (w - 1) clears the lowest set bit, so it is 0 for 64 but 64 for 96. Zero would pass
        // that test as well and is excluded by testing w and h themselves.
        uint32_t w = img.width, h = img.height;
        out.powerOfTwo = out.powerOfTwo && w && h && !(w & (w - 1)) && !(h & (h - 1));
    }
    return true;
}

// The reads one at a time are flattened: the level choice, the read of the texture's kind and its
// filter made one body, with no calls between them and no colours handed through them.
[[gnu::flatten]] Color4 SampleFlat(const FlatSampler& fs, float u, float v)
{
    return Sample2D({fs.format, fs.bits, fs.pitch, fs.width, fs.height}, u, v, fs.filter, fs.state);
}

[[gnu::flatten]] Color4 SampleTexture(const IDirect3DBaseTexture9* texture, const SamplerState& s, float u,
                                      float v, float w, float lod)
{
    if (!texture || texture->GetLevelCount() == 0)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    LevelChoice choice = ChooseLevels(s, texture->GetLevelCount(), lod);
    uint32_t filter = choice.filter, level0 = choice.level0, level1 = choice.level1;
    float blend = choice.blend;

    auto sampleLevel = [&](uint32_t level) -> Color4
    {
        if (texture->GetType() == D3DRTYPE_VOLUMETEXTURE)
            return SampleVolume(static_cast<const IDirect3DVolumeTexture9*>(texture), s, u, v, w, level,
                                filter);
        if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        {
            float fu, fv;
            uint32_t face = CubeFace(u, v, w, fu, fv);
            // CubeFace yields coordinates within one face, so the sampler's own address modes are
            // replaced on a copy. With wrapping, a linear read at an edge would blend in texels
            // from the opposite edge of the same face.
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
