/*
 * Builds DDS files in memory from float pictures. DdsFile writes a header from the first level,
 * then walks the levels in order, storing either PackArgb words or 4 x 4 blocks that TexelClamped
 * gathers and a block encoder packs. Both block encoders hand their colours to EncodeColour, and
 * only the DXT1 one lets it leave texels transparent. No state is kept between calls, so one mip
 * chain can be written in several formats.
 */
#include "textures/TextureEncoding.h"

#include <algorithm>
#include <cmath>

namespace Vesk::textures
{

namespace
{

// Appends the word lowest byte first whatever the host's byte order, as DDS requires: 124 becomes
// the bytes 7C 00 00 00.
void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// Clamping comes before scaling, so fitted end points that overshoot 0..1 cannot spill out of
// their bit field. Rounding is to the nearest step: 0.5 with a max of 255 gives 128.
uint32_t Unorm(float v, uint32_t max)
{
    return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * float(max)));
}

uint16_t To565(float r, float g, float b)
{
    return uint16_t((Unorm(r, 31) << 11) | (Unorm(g, 63) << 5) | Unorm(b, 31));
}

// Indices are chosen against these widened values, not the unrounded end points, so the choice
// matches what a decoder shows. A 5-bit 16 becomes 128 | 4 = 132, and 31 becomes exactly 255.
std::array<float, 3> From565(uint16_t c)
{
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // As the decoder widens them: the top bits repeated below.
    return {float((r << 3) | (r >> 2)) / 255.0f, float((g << 2) | (g >> 4)) / 255.0f,
            float((b << 3) | (b >> 2)) / 255.0f};
}

float Distance2(const Rgba& t, const std::array<float, 3>& c)
{
    const float dr = t.r - c[0], dg = t.g - c[1], db = t.b - c[2];
    return dr * dr + dg * dg + db * db;
}

// The colour part of a block: two end points and 2-bit indices. In the three-colour mode
// (`cutout`) index 3 is transparent and taken by every texel of `transparent`.
void EncodeColour(const std::array<Rgba, 16>& texels, const std::array<bool, 16>& transparent, bool cutout,
                  uint8_t* out)
{
    // The main axis of the opaque texels' colours: the mean, then the covariance's leading
    // eigenvector by a few power steps from the bounding box's diagonal.
    float mean[3] = {0, 0, 0};
    // Transparent texels stay out of the fit, so their hidden colour cannot pull the end points.
    // If no opaque texel is left, both end points remain 0 and every index becomes 3.
    uint32_t count = 0;
    for (size_t i = 0; i < 16; ++i)
        if (!transparent[i])
        {
            mean[0] += texels[i].r;
            mean[1] += texels[i].g;
            mean[2] += texels[i].b;
            ++count;
        }
    uint16_t c0 = 0, c1 = 0;
    if (count > 0)
    {
        for (float& m : mean)
            m /= float(count);
        // The upper triangle of a symmetric matrix, in the order rr, rg, rb, gg, gb, bb. It is not
        // divided by the count because each power step normalises its result.
        float cov[6] = {0, 0, 0, 0, 0, 0};
        float lo[3] = {1, 1, 1}, hi[3] = {0, 0, 0};
        for (size_t i = 0; i < 16; ++i)
        {
            if (transparent[i])
                continue;
            const float d[3] = {texels[i].r - mean[0], texels[i].g - mean[1], texels[i].b - mean[2]};
            cov[0] += d[0] * d[0];
            cov[1] += d[0] * d[1];
            cov[2] += d[0] * d[2];
            cov[3] += d[1] * d[1];
            cov[4] += d[1] * d[2];
            cov[5] += d[2] * d[2];
            const float c[3] = {texels[i].r, texels[i].g, texels[i].b};
            for (int k = 0; k < 3; ++k)
            {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
        float axis[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
        for (int step = 0; step < 4; ++step)
        {
            const float a[3] = {cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2],
                                cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2],
                                cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2]};
            const float len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            // A block of one colour has no covariance and a zero axis; stopping here avoids
            // dividing by zero.
            if (len < 1e-12f)
                break;
            for (int k = 0; k < 3; ++k)
                axis[k] = a[k] / len;
        }
        // The range of the texels along the axis gives the end points.
        float tmin = 1e30f, tmax = -1e30f;
        for (size_t i = 0; i < 16; ++i)
        {
            if (transparent[i])
                continue;
            const float t = (texels[i].r - mean[0]) * axis[0] + (texels[i].g - mean[1]) * axis[1] +
                            (texels[i].b - mean[2]) * axis[2];
            tmin = std::min(tmin, t);
            tmax = std::max(tmax, t);
        }
        // Without a spread along the axis both offsets become 0, so both end points are the mean
        // colour.
        if (!(tmax > tmin))
            tmin = tmax = 0.0f;
        c0 = To565(mean[0] + axis[0] * tmax, mean[1] + axis[1] * tmax, mean[2] + axis[2] * tmax);
        c1 = To565(mean[0] + axis[0] * tmin, mean[1] + axis[1] * tmin, mean[2] + axis[2] * tmin);
    }
    // Four colours need c0 > c1, three c0 <= c1.
    if (cutout ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    // With equal end points a DXT1 decoder uses the three-colour mode, where index 3 is
    // transparent. Opaque texels therefore keep index 0, which is the right colour in either mode.
    // The swap above had to come before the palette, since the indices refer to the final order.
    const bool equal = c0 == c1;
    const std::array<float, 3> e0 = From565(c0), e1 = From565(c1);
    std::array<std::array<float, 3>, 4> palette;
    palette[0] = e0;
    palette[1] = e1;
    for (int k = 0; k < 3; ++k)
    {
        if (cutout)
        {
            palette[2][size_t(k)] = (e0[size_t(k)] + e1[size_t(k)]) * 0.5f;
            palette[3][size_t(k)] = 0.0f;
        }
        else
        {
            palette[2][size_t(k)] = (2.0f * e0[size_t(k)] + e1[size_t(k)]) / 3.0f;
            palette[3][size_t(k)] = (e0[size_t(k)] + 2.0f * e1[size_t(k)]) / 3.0f;
        }
    }
    uint32_t indices = 0;
    for (size_t i = 0; i < 16; ++i)
    {
        uint32_t best = 0;
        if (cutout && transparent[i])
            best = 3;
        else if (!equal)
        {
            float bestDistance = 1e30f;
            // The cut-out search stops before entry 3, otherwise a dark opaque texel could match
            // its black and turn transparent.
            for (uint32_t p = 0; p < (cutout ? 3u : 4u); ++p)
            {
                const float d = Distance2(texels[i], palette[p]);
                if (d < bestDistance)
                {
                    bestDistance = d;
                    best = p;
                }
            }
        }
        // Texel 0 takes the lowest two bits; texel 5 with index 2 sets bits 10 and 11 to binary
        // 10.
        indices |= best << (2 * i);
    }
    out[0] = uint8_t(c0 & 0xFF);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1 & 0xFF);
    out[3] = uint8_t(c1 >> 8);
    for (int k = 0; k < 4; ++k)
        out[4 + k] = uint8_t((indices >> (8 * k)) & 0xFF);
}

// Texel (x, y) of a level with the edge repeated past its size.
Rgba TexelClamped(const Image& image, uint32_t x, uint32_t y)
{
    return image.At(std::min(x, image.width - 1), std::min(y, image.height - 1));
}

} // namespace

std::vector<Image> MipChain(const Image& image, uint32_t levels)
{
    // The first level is the picture itself, so a limit of 1 adds nothing to it. An empty picture
    // gives an empty chain, for which DdsFile returns an empty string.
    std::vector<Image> chain;
    if (image.width == 0 || image.height == 0)
        return chain;
    chain.push_back(image);
    while ((levels == 0 || chain.size() < levels) && (chain.back().width > 1 || chain.back().height > 1))
    {
        // This reference is valid only until the push_back below, which may move the chain's
        // storage.
        const Image& up = chain.back();
        // Each side halves on its own and stops at 1: 8 x 2 gives 4 x 1, 2 x 1 and 1 x 1. Once a
        // side is 1, the clamped reads count its single row or column twice, so the divisor stays
        // 4.
        Image down(std::max(1u, up.width / 2), std::max(1u, up.height / 2));
        for (uint32_t y = 0; y < down.height; ++y)
            for (uint32_t x = 0; x < down.width; ++x)
            {
                Rgba sum;
                // A default Rgba is opaque, so alpha must be cleared before summing.
                sum.a = 0.0f;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx)
                    {
                        const Rgba& t = TexelClamped(up, x * 2 + dx, y * 2 + dy);
                        sum.r += t.r;
                        sum.g += t.g;
                        sum.b += t.b;
                        sum.a += t.a;
                    }
                down.At(x, y) = {sum.r * 0.25f, sum.g * 0.25f, sum.b * 0.25f, sum.a * 0.25f};
            }
        chain.push_back(std::move(down));
    }
    return chain;
}

// One transparent texel puts the whole block into the three-colour mode, leaving its opaque texels
// three colours to choose from instead of four. An alpha of exactly 0.5 counts as opaque.
std::array<uint8_t, 8> EncodeDxt1Block(const std::array<Rgba, 16>& texels)
{
    std::array<bool, 16> transparent{};
    bool cutout = false;
    for (size_t i = 0; i < 16; ++i)
    {
        transparent[i] = texels[i].a < 0.5f;
        cutout = cutout || transparent[i];
    }
    std::array<uint8_t, 8> out{};
    EncodeColour(texels, transparent, cutout, out.data());
    return out;
}

std::array<uint8_t, 16> EncodeDxt5Block(const std::array<Rgba, 16>& texels)
{
    std::array<uint8_t, 16> out{};
    // Alpha: the eight-step mode between the block's highest and lowest alpha.
    uint32_t a[16], lo = 255, hi = 0;
    for (size_t i = 0; i < 16; ++i)
    {
        a[i] = Unorm(texels[i].a, 255);
        lo = std::min(lo, a[i]);
        hi = std::max(hi, a[i]);
    }
    out[0] = uint8_t(hi);
    out[1] = uint8_t(lo);
    uint32_t steps[8] = {hi, lo};
    // Index 0 is the highest alpha, index 1 the lowest, and 2 to 7 descend between them. For 255
    // and 0, index 2 is 6 * 255 / 7 = 218 and index 7 is 36.
    for (uint32_t k = 1; k < 7; ++k)
        steps[k + 1] = ((7 - k) * hi + k * lo) / 7;
    uint64_t bits = 0;
    for (size_t i = 0; i < 16; ++i)
    {
        uint32_t best = 0, bestDistance = 1000;
        // When all alphas are equal the search is skipped: index 0 already gives that alpha,
        // although equal end points select the decoder's other alpha mode.
        for (uint32_t k = 0; k < 8 && hi > lo; ++k)
        {
            const uint32_t d = a[i] > steps[k] ? a[i] - steps[k] : steps[k] - a[i];
            if (d < bestDistance)
            {
                bestDistance = d;
                best = k;
            }
        }
        // Sixteen 3-bit indices fill 48 bits, hence the 64-bit word and the six bytes written
        // below.
        bits |= uint64_t(best) << (3 * i);
    }
    for (int k = 0; k < 6; ++k)
        out[size_t(2 + k)] = uint8_t((bits >> (8 * k)) & 0xFF);
    // Colour: always the four-colour mode.
    const std::array<bool, 16> opaque{};
    EncodeColour(texels, opaque, false, out.data() + 8);
    return out;
}

uint32_t PackArgb(const Rgba& c)
{
    return (Unorm(c.a, 255) << 24) | (Unorm(c.r, 255) << 16) | (Unorm(c.g, 255) << 8) | Unorm(c.b, 255);
}

// Only the first level's size goes into the header, and readers halve it to find the others, so
// the levels must follow MipChain's sizes and order.
std::string DdsFile(const std::vector<Image>& levels, TextureFormat format)
{
    if (levels.empty())
        return std::string();
    const bool block = format != TextureFormat::A8R8G8B8;
    const uint32_t width = levels[0].width, height = levels[0].height;
    const uint32_t blockBytes = format == TextureFormat::DXT1 ? 8 : 16;
    const uint32_t count = uint32_t(levels.size());
    std::string d = "DDS ";
    Put32(d, 124);
    // Caps, height, width, pixel format, the mip count where there are levels and the pitch or
    // linear size of the first.
    Put32(d, 0x1007 | (count > 1 ? 0x20000 : 0) | (block ? 0x80000 : 0x8));
    Put32(d, height);
    Put32(d, width);
    // Block formats give the first level's total bytes, uncompressed ones the bytes of a row. A 10
    // x 6 DXT1 level has 3 x 2 blocks of 8 bytes, 48 in all; uncompressed, its row is 40 bytes.
    Put32(d, block ? std::max(1u, (width + 3) / 4) * std::max(1u, (height + 3) / 4) * blockBytes : width * 4);
    Put32(d, 0);
    Put32(d, count);
    d.append(44, '\0');
    Put32(d, 32);
    if (block)
    {
        Put32(d, 0x4);
        d += format == TextureFormat::DXT1 ? "DXT1" : "DXT5";
        // Zeros for the bit count and four channel masks, which keep the pixel format at 32 bytes
        // in both branches.
        d.append(20, '\0');
    }
    else
    {
        Put32(d, 0x41);
        Put32(d, 0);
        Put32(d, 32);
        Put32(d, 0xFF0000);
        Put32(d, 0xFF00);
        Put32(d, 0xFF);
        Put32(d, 0xFF000000u);
    }
    Put32(d, 0x1000 | (count > 1 ? 0x400008 : 0));
    Put32(d, 0);
    d.append(12, '\0');
    for (const Image& level : levels)
    {
        if (!block)
        {
            for (const Rgba& t : level.texels)
                Put32(d, PackArgb(t));
            continue;
        }
        for (uint32_t by = 0; by < std::max(1u, (level.height + 3) / 4); ++by)
            for (uint32_t bx = 0; bx < std::max(1u, (level.width + 3) / 4); ++bx)
            {
                std::array<Rgba, 16> texels;
                // The low part of i is the column and the high part the row, so i = 6 reads column
                // 2 of row 1. A 2 x 2 level still fills one whole block through the clamping.
                for (uint32_t i = 0; i < 16; ++i)
                    texels[i] = TexelClamped(level, bx * 4 + i % 4, by * 4 + i / 4);
                if (format == TextureFormat::DXT1)
                {
                    const auto b = EncodeDxt1Block(texels);
                    d.append(reinterpret_cast<const char*>(b.data()), b.size());
                }
                else
                {
                    const auto b = EncodeDxt5Block(texels);
                    d.append(reinterpret_cast<const char*>(b.data()), b.size());
                }
            }
    }
    return d;
}

} // namespace Vesk::textures
