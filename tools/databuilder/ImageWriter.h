// Writers of the image files the demo data and the renderer's tests use: 32-bit TGA, 24-bit BMP
// and DDS (2D, cube and volume, with mip levels) in A8R8G8B8 or the block formats DXT1 and
// ATI2. Every texel comes from a function of (face or slice, level, x, y); block formats take one
// colour per 4 x 4 block (its top-left texel). Header-only, on the standard library alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace imagewriter
{

// ARGB of a texel: face (cube) or slice (volume), level, x, y.
using Texel = std::function<uint32_t(uint32_t face, uint32_t level, uint32_t x, uint32_t y)>;

inline void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

inline void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

// A 32-bit TGA, top row first.
inline std::string Tga(uint32_t width, uint32_t height, const Texel& texel)
{
    std::string t = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(t, width);
    Put16(t, height);
    t += char(32);
    t += char(0x28);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            Put32(t, texel(0, 0, x, y));
    return t;
}

// A 24-bit BMP (bottom row first in the file, as the format stores it).
inline std::string Bmp(uint32_t width, uint32_t height, const Texel& texel)
{
    const uint32_t row = (width * 3 + 3) & ~3u;
    std::string b = "BM";
    Put32(b, 54 + row * height);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, width);
    Put32(b, height);
    Put16(b, 1);
    Put16(b, 24);
    Put32(b, 0);
    Put32(b, row * height);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    for (uint32_t y = height; y-- > 0;)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint32_t c = texel(0, 0, x, y);
            b += char(c & 0xFF);
            b += char((c >> 8) & 0xFF);
            b += char((c >> 16) & 0xFF);
        }
        b.append(row - width * 3, '\0');
    }
    return b;
}

enum class DdsFormat
{
    A8R8G8B8,
    DXT1,
    ATI2, // two channels: red and green of the texel
};

enum class DdsKind
{
    Texture,
    Cube,
    Volume,
};

struct DdsImage
{
    DdsKind kind = DdsKind::Texture;
    DdsFormat format = DdsFormat::A8R8G8B8;
    uint32_t width = 1, height = 1, depth = 1;
    uint32_t levels = 1;
};

inline DdsImage MakeDds(DdsKind kind, DdsFormat format, uint32_t width, uint32_t height, uint32_t depth,
                        uint32_t levels)
{
    DdsImage image;
    image.kind = kind;
    image.format = format;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.levels = levels;
    return image;
}

inline uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

inline std::string Dds(const DdsImage& image, const Texel& texel)
{
    const bool block = image.format != DdsFormat::A8R8G8B8;
    const bool volume = image.kind == DdsKind::Volume;
    const uint32_t blockBytes = image.format == DdsFormat::DXT1 ? 8 : 16;
    std::string d = "DDS ";
    Put32(d, 124);
    Put32(d, 0x1007 | (image.levels > 1 ? 0x20000 : 0) | (volume ? 0x800000 : 0) | (block ? 0x80000 : 0x8));
    Put32(d, image.height);
    Put32(d, image.width);
    Put32(d, block ? std::max(1u, (image.width + 3) / 4) * std::max(1u, (image.height + 3) / 4) * blockBytes
                   : image.width * 4);
    Put32(d, volume ? image.depth : 0);
    Put32(d, image.levels);
    d.append(44, '\0');
    Put32(d, 32);
    if (block)
    {
        Put32(d, 0x4);
        Put32(d, image.format == DdsFormat::DXT1 ? FourCC('D', 'X', 'T', '1') : FourCC('A', 'T', 'I', '2'));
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
    const bool complex = image.levels > 1 || image.kind != DdsKind::Texture;
    Put32(d, 0x1000 | (image.levels > 1 ? 0x400000 : 0) | (complex ? 0x8 : 0));
    Put32(d, image.kind == DdsKind::Cube ? 0xFE00 : volume ? 0x200000 : 0);
    d.append(12, '\0');

    const uint32_t faces = image.kind == DdsKind::Cube ? 6 : 1;
    for (uint32_t face = 0; face < faces; ++face)
    {
        uint32_t w = image.width, h = image.height, depth = volume ? image.depth : 1;
        for (uint32_t level = 0; level < image.levels; ++level)
        {
            for (uint32_t slice = 0; slice < depth; ++slice)
            {
                const uint32_t f = volume ? slice : face;
                if (!block)
                {
                    for (uint32_t y = 0; y < h; ++y)
                        for (uint32_t x = 0; x < w; ++x)
                            Put32(d, texel(f, level, x, y));
                    continue;
                }
                for (uint32_t by = 0; by < std::max(1u, (h + 3) / 4); ++by)
                    for (uint32_t bx = 0; bx < std::max(1u, (w + 3) / 4); ++bx)
                    {
                        const uint32_t c = texel(f, level, bx * 4, by * 4);
                        if (image.format == DdsFormat::DXT1)
                        {
                            // One colour: both end points equal, every index 0.
                            const uint32_t c565 =
                                ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
                            Put16(d, c565);
                            Put16(d, c565);
                            Put32(d, 0);
                        }
                        else
                            for (const uint32_t channel : {(c >> 16) & 0xFF, (c >> 8) & 0xFF})
                            {
                                d += char(channel);
                                d += char(channel);
                                d.append(6, '\0');
                            }
                    }
            }
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
            depth = std::max(1u, depth / 2);
        }
    }
    return d;
}

} // namespace imagewriter
