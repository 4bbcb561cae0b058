/*
 * Turns DDS, BMP, JPEG and TGA bytes into an Image of faces and mip levels, builds 2D, cube and
 * volume textures from it, and writes surfaces and textures out as BMP or DDS. Decode picks a
 * decoder by the leading bytes; the decoder checks the headers, then either fills an image
 * description and stops, or unpacks the pixels. The texture creators settle size, level count and
 * format, create the texture and fill its levels, through FillLevel for 2D and cube textures and
 * by direct copy for volumes. The savers build the whole file in memory before WriteFileAtomically
 * puts it on disk.
 */
#include "Platform/d3dx/D3DXImage.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <resvault/AtomicFile.h>

using Vesk::d3dx::Image;
using Vesk::d3dx::ImageLevel;
using Vesk::Gpu::Color4;

namespace
{

// Assembles the value byte by byte, low byte first, so it works at any alignment and on any host
// byte order: 0x34, 0x12 gives 0x1234. The caller must have checked that both bytes exist.
uint32_t Get16(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
uint32_t Get32(const uint8_t* p)
{
    return Get16(p) | (Get16(p + 2) << 16);
}
// Appends the low 16 bits, low byte first, and drops the rest. Put32 depends on that when it
// passes its whole value for the lower half.
void Put16(std::vector<uint8_t>& o, uint32_t v)
{
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v)
{
    Put16(o, v);
    Put16(o, v >> 16);
}

// The largest texture the device makes; larger images are refused before anything is allocated.
constexpr uint32_t kMaxSide = 8192;

// ---------------------------------------------------------------------------------------
// DDS

constexpr uint32_t DDSD_DEPTH = 0x800000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

// Maps the 32-byte pixel format block of a DDS header to a device format. The masks have to match
// a known layout exactly; anything else gives D3DFMT_UNKNOWN, which makes DecodeDds refuse the
// file. The order of the flag tests matters: a four-character code wins over masks, and RGB wins
// over luminance.
D3DFORMAT DdsFormat(const uint8_t* pf)
{
    uint32_t flags = Get32(pf + 4), fourCC = Get32(pf + 8), bits = Get32(pf + 12);
    uint32_t r = Get32(pf + 16), g = Get32(pf + 20), b = Get32(pf + 24), a = Get32(pf + 28);
    if (flags & DDPF_FOURCC)
    {
        // Float formats store their numeric code in place of a four-character code.
        const Vesk::Gpu::FormatInfo* info = Vesk::Gpu::GetFormatInfo(D3DFORMAT(fourCC));
        // A code missing from the format table is refused, and so is a depth format. The accepted
        // code is used directly as the format value, which is also how D3DXSaveTextureToFileA
        // stores formats outside its mask table.
        return info && !info->depth ? D3DFORMAT(fourCC) : D3DFMT_UNKNOWN;
    }
    bool alpha = (flags & DDPF_ALPHAPIXELS) != 0;
    if (flags & DDPF_RGB)
    {
        // The alpha flag and the alpha mask must both be there for the top byte to count as alpha;
        // with either one missing the same colour masks give the X format. The 16-bit cases below
        // follow the same rule.
        if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
            return alpha && a == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        if (bits == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000 && alpha)
            return D3DFMT_A8B8G8R8;
        // A two-channel format, so the red and green masks are enough to recognise it.
        if (bits == 32 && r == 0xFFFF && g == 0xFFFF0000u)
            return D3DFMT_G16R16;
        if (bits == 32 && r == 0x3FF00000 && g == 0xFFC00 && b == 0x3FF)
            return D3DFMT_A2R10G10B10;
        if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
            return D3DFMT_R8G8B8;
        if (bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F)
            return D3DFMT_R5G6B5;
        if (bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F)
            return alpha && a == 0x8000 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        if (bits == 16 && r == 0xF00 && g == 0xF0 && b == 0xF)
            return alpha && a == 0xF000 ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4;
        return D3DFMT_UNKNOWN;
    }
    if (flags & DDPF_LUMINANCE)
    {
        if (bits == 8 && r == 0xFF)
            return D3DFMT_L8;
        if (bits == 16 && r == 0xFF && alpha && a == 0xFF00)
            return D3DFMT_A8L8;
        return D3DFMT_UNKNOWN;
    }
    // Reached when the code, RGB and luminance flags are all clear, so the pixel holds nothing but
    // alpha.
    if ((flags & DDPF_ALPHA) && bits == 8 && a == 0xFF)
        return D3DFMT_A8;
    return D3DFMT_UNKNOWN;
}

// Reads a DDS file: the header, then each face in turn with its complete mip chain, largest level
// first. With infoOnly set it answers from the header and leaves img alone. On a failure inside
// the pixel data img may already hold some levels, which is why DecodeImage works on a temporary.
bool DecodeDds(const uint8_t* d, size_t size, Image& img, D3DXIMAGE_INFO* infoOnly)
{
    // 128 bytes are the 4-byte signature plus the 124-byte header. Every fixed offset read below
    // lies within them, so the header fields need no further bounds checks.
    if (size < 128 || std::memcmp(d, "DDS ", 4) != 0 || Get32(d + 4) != 124)
        return false;
    uint32_t flags = Get32(d + 8), height = Get32(d + 12), width = Get32(d + 16);
    // The depth field counts only when its flag is set; otherwise its content is ignored. A stored
    // depth or mip count of 0 is taken as 1, so every face ends up with at least one level.
    uint32_t depth = (flags & DDSD_DEPTH) ? std::max(1u, Get32(d + 24)) : 1;
    uint32_t mips = std::max(1u, Get32(d + 28));
    const uint8_t* pf = d + 76;
    uint32_t caps2 = Get32(d + 112);
    // The limits are checked before any size is multiplied or memory reserved. A full chain from
    // 8192 has 14 levels, so the cap of 16 does not get in the way of a complete chain.
    if (Get32(pf) != 32 || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        depth > 2048 || mips > 16)
        return false;
    D3DFORMAT format = DdsFormat(pf);
    if (format == D3DFMT_UNKNOWN)
        return false;
    bool cube = (caps2 & DDSCAPS2_CUBEMAP) != 0;
    // A volume flag on a file of depth 1 is ignored and the file is read as a plain texture, so a
    // volume image always has more than one slice at its top level.
    bool volume = (caps2 & DDSCAPS2_VOLUME) != 0 && depth > 1;
    if (cube && (width != height || volume))
        return false;
    if (infoOnly)
    {
        *infoOnly = {
            width,      height,
            depth,      mips,
            format,     cube ? D3DRTYPE_CUBETEXTURE : volume ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE,
            D3DXIFF_DDS};
        return true;
    }
    img.format = format;
    img.type = cube ? D3DRTYPE_CUBETEXTURE : volume ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE;
    img.fileFormat = D3DXIFF_DDS;
    size_t pos = 128;
    uint32_t faces = cube ? 6 : 1;
    img.faces.assign(faces, {});
    for (uint32_t f = 0; f < faces; ++f)
    {
        // Each face starts again at the full size, because its whole chain is stored before the
        // next face begins.
        uint32_t w = width, h = height, dep = volume ? depth : 1;
        for (uint32_t l = 0; l < mips; ++l)
        {
            ImageLevel level;
            level.width = w;
            level.height = h;
            level.depth = dep;
            // A level's size covers all its slices. pos never passes size, so size - pos cannot
            // wrap, and comparing against the remainder avoids an overflow that pos + bytes could
            // have.
            size_t bytes = Vesk::Gpu::LevelBytes(format, w, h) * dep;
            if (bytes > size - pos)
                return false; // the file ends inside this level
            level.bits.assign(d + pos, d + pos + bytes);
            pos += bytes;
            img.faces[f].push_back(std::move(level));
            // Each side halves separately and stops at 1: 8x2 is followed by 4x1, 2x1 and 1x1. The
            // slices of a volume halve as well.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
            dep = std::max(1u, dep / 2);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// TGA

bool DecodeTga(const uint8_t* d, size_t size, Image& img, D3DXIMAGE_INFO* infoOnly)
{
    // The fixed header is 18 bytes. Since TGA has no signature and Decode sends unrecognised data
    // here, the checks that follow also serve to turn away data of other kinds.
    if (size < 18)
        return false;
    uint32_t idLen = d[0], mapType = d[1], type = d[2];
    uint32_t mapFirst = Get16(d + 3), mapLen = Get16(d + 5), mapBits = d[7];
    uint32_t width = Get16(d + 12), height = Get16(d + 14), bits = d[16], desc = d[17];
    // Types 9, 10 and 11 are the run-length coded forms of 1 (palette), 2 (colour) and 3 (grey):
    // type 10 gives base 2. Type 12 gives base 4 and is refused by the next test.
    bool rle = type >= 9;
    uint32_t base = rle ? type - 8 : type;
    if ((base != 1 && base != 2 && base != 3) || width == 0 || height == 0 || width > kMaxSide ||
        height > kMaxSide)
        return false;
    // The map's depth matters only when a map is present. A colour or grey image may carry one
    // too; it is then read just to step over it, while a palette image must have one and use 8-bit
    // indices.
    bool mapBitsValid = mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32;
    if (mapType > 1 || (mapType == 1 && !mapBitsValid) || (base == 1 && (mapType != 1 || bits != 8)))
        return false;
    if (base == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (base == 3 && bits != 8)
        return false;
    // The low four bits of the descriptor give the number of alpha bits. If they are 0, a 32-bit
    // colour image becomes X8R8G8B8 and a 16-bit one is expanded as opaque colour.
    uint32_t alphaBits = desc & 15;
    D3DFORMAT format = base == 3 ? D3DFMT_L8
                       : (base == 2 && bits == 32 && alphaBits) || (base == 1 && mapBits == 32)
                           ? D3DFMT_A8R8G8B8
                       : (base == 2 && bits == 16 && alphaBits) ? D3DFMT_A1R5G5B5
                                                                : D3DFMT_X8R8G8B8;
    if (infoOnly)
    {
        *infoOnly = {width, height, 1, 1, format, D3DRTYPE_TEXTURE, D3DXIFF_TGA};
        return true;
    }
    // The image ID of up to 255 bytes follows the header. It may push pos beyond the end of the
    // file, so pos is compared with size before size - pos is computed, both for the map and for
    // the pixels.
    size_t pos = 18 + idLen;
    // The colour map, converted to ARGB words.
    std::vector<uint32_t> palette;
    // Rounds up to whole bytes, so 15-bit entries take two bytes like 16-bit ones.
    uint32_t entryBytes = (mapBits + 7) / 8;
    if (mapType == 1)
    {
        size_t mapBytes = size_t(mapLen) * entryBytes;
        if (pos > size || mapBytes > size - pos)
            return false;
        for (uint32_t i = 0; i < mapLen; ++i)
        {
            const uint8_t* p = d + pos + size_t(i) * entryBytes;
            uint32_t c;
            if (entryBytes == 2)
            {
                uint32_t v = Get16(p);
                uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                // Widens 5 bits to 8 by repeating the top bits below the value, so the full range
                // is reached: 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. The top bit
                // of the entry is ignored and the colour made opaque.
                c = 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
            }
            else
                c = (entryBytes == 4 ? uint32_t(p[3]) << 24 : 0xFF000000u) | (uint32_t(p[2]) << 16) |
                    (uint32_t(p[1]) << 8) | p[0];
            palette.push_back(c);
        }
        // Moves past the map even when the image does not use it, because the pixels start behind
        // it.
        pos += mapBytes;
    }
    if (pos > size)
        return false;
    uint32_t pixBytes = (bits + 7) / 8;
    size_t count = size_t(width) * height;
    std::vector<uint8_t> raw;
    // A run packet holds at most 128 pixels, so the data bounds what it can expand to.
    if (rle && count > (size - pos) * 128)
        return false;
    if (!rle)
    {
        // Both sides are capped at 8192 and a pixel at 4 bytes, so the product is at most
        // 268435456. Data left over after the pixels is ignored.
        if (count * pixBytes > size - pos)
            return false;
        raw.assign(d + pos, d + pos + count * pixBytes);
    }
    else
    {
        // No packet may pass the image's end, so raw finishes at exactly count * pixBytes. The
        // indexing in the pixel loop below depends on that exact size.
        while (raw.size() < count * pixBytes)
        {
            if (pos >= size)
                return false;
            uint32_t header = d[pos++];
            // The low seven bits hold the count less one and the top bit tells the kind: 0x83
            // repeats the next pixel 4 times, 0x03 is followed by 4 pixels stored one by one.
            uint32_t n = (header & 0x7F) + 1;
            if (raw.size() + size_t(n) * pixBytes > count * pixBytes)
                return false; // a packet runs past the image
            if (header & 0x80)
            {
                if (pixBytes > size - pos)
                    return false;
                for (uint32_t i = 0; i < n; ++i)
                    raw.insert(raw.end(), d + pos, d + pos + pixBytes);
                pos += pixBytes;
            }
            else
            {
                if (size_t(n) * pixBytes > size - pos)
                    return false;
                raw.insert(raw.end(), d + pos, d + pos + size_t(n) * pixBytes);
                pos += size_t(n) * pixBytes;
            }
        }
    }
    ImageLevel level;
    level.width = width;
    level.height = height;
    uint32_t outBytes = format == D3DFMT_L8 ? 1 : format == D3DFMT_A1R5G5B5 ? 2 : 4;
    level.bits.assign(count * outBytes, 0);
    bool topDown = (desc & 0x20) != 0, rightToLeft = (desc & 0x10) != 0;
    for (uint32_t y = 0; y < height; ++y)
    {
        // Rows are stored from the bottom up unless the descriptor says otherwise. In an image of
        // height 4, file row 0 then lands in output row 3; level.bits always has the top row
        // first.
        uint32_t row = topDown ? y : height - 1 - y;
        for (uint32_t x = 0; x < width; ++x)
        {
            uint32_t col = rightToLeft ? width - 1 - x : x;
            const uint8_t* p = &raw[(size_t(y) * width + x) * pixBytes];
            uint8_t* o = &level.bits[(size_t(row) * width + col) * outBytes];
            if (format == D3DFMT_L8)
                o[0] = p[0];
            else if (format == D3DFMT_A1R5G5B5)
            {
                // The file's 16-bit pixels already have the A1R5G5B5 layout, so they are copied
                // without going through an ARGB word.
                o[0] = p[0];
                o[1] = p[1];
            }
            else
            {
                uint32_t c;
                if (base == 1)
                {
                    uint32_t idx = p[0];
                    // The map may begin at an index other than 0: with mapFirst 16, index 20 uses
                    // entry 4. The first comparison keeps the unsigned subtraction from wrapping,
                    // and an index outside the map gives opaque black instead of failing the
                    // image.
                    c = idx >= mapFirst && idx - mapFirst < palette.size() ? palette[idx - mapFirst]
                                                                           : 0xFF000000u;
                }
                else if (pixBytes == 2)
                {
                    uint32_t v = Get16(p);
                    uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                    c = 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) |
                        (b << 3 | b >> 2);
                }
                else
                    c = (pixBytes == 4 ? uint32_t(p[3]) << 24 : 0xFF000000u) | (uint32_t(p[2]) << 16) |
                        (uint32_t(p[1]) << 8) | p[0];
                // Lays the ARGB word down low byte first, giving blue, green, red, alpha in
                // memory.
                o[0] = uint8_t(c);
                o[1] = uint8_t(c >> 8);
                o[2] = uint8_t(c >> 16);
                o[3] = uint8_t(c >> 24);
            }
        }
    }
    img.format = format;
    img.type = D3DRTYPE_TEXTURE;
    img.fileFormat = D3DXIFF_TGA;
    img.faces.assign(1, {});
    img.faces[0].push_back(std::move(level));
    return true;
}

// ---------------------------------------------------------------------------------------
// BMP: the file header, then an information header of 12 (core), 40, 52, 56, 108 or 124 bytes;
// 1, 4 and 8 bits per pixel through a palette, 16 and 32 through colour masks, 24 as blue, green,
// red; uncompressed, bit fields or run-length coded (8 and 4 bits); rows bottom-up, or top-down
// when the height is negative.

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

// One colour field of a 16- or 32-bit pixel: its mask's first bit and width. The field's value
// is widened to 8 bits by repeating its bits, or cut to its top 8 bits when it is wider.
struct BmpField
{
    uint32_t mask = 0, shift = 0, bits = 0;

    // False for a mask whose set bits are not one run.
    bool Set(uint32_t m)
    {
        mask = m;
        shift = bits = 0;
        if (!m)
            return true;
        // The zero mask has already returned, so this loop is certain to meet a set bit. For 0x7E0
        // it stops at shift 5 and the next loop counts 6 bits; for 0x505 bits remain in v after
        // the first run, so the mask is refused.
        while (!((m >> shift) & 1))
            ++shift;
        uint32_t v = m >> shift;
        while (v & 1)
        {
            ++bits;
            v >>= 1;
        }
        return v == 0;
    }
    uint32_t Get(uint32_t pixel) const
    {
        if (!bits)
            return 0; // a channel the file does not store
        uint32_t v = (pixel & mask) >> shift;
        // Keeps the top 8 bits, so a 10-bit value of 1023 gives 255.
        if (bits >= 8)
            return v >> (bits - 8);
        uint32_t out = 0;
        // Places copies of the value at falling bit positions until the lowest bit is covered. For
        // the 5-bit value 16 the first copy, at position 3, gives 128 and the second, at -2, is
        // shifted right and adds 4: 132. A 1-bit field gives 0 or 255.
        for (int at = 8 - int(bits);; at -= int(bits))
        {
            out |= at >= 0 ? v << at : v >> -at;
            if (at <= 0)
                break;
        }
        return out;
    }
};

// What ReadBmpLayout found in the headers, for DecodeBmp and UnpackBmpRle to work from. paletteAt
// and offset count from the start of the file. A paletteEntries of 0 means the pixels hold
// colours, not indices.
struct BmpLayout
{
    uint32_t width = 0, height = 0, bits = 0, compression = kBiRgb;
    bool topDown = false, alpha = false;
    BmpField field[4]; // red, green, blue, alpha
    size_t paletteAt = 0, paletteEntries = 0, entryBytes = 4, offset = 0;
};

// The headers, checked against the file; false for any layout the reader does not take.
bool ReadBmpLayout(const uint8_t* d, size_t size, BmpLayout& L)
{
    // 26 bytes are the 14-byte file header and the smallest information header, the 12-byte one.
    if (size < 26 || d[0] != 'B' || d[1] != 'M')
        return false;
    uint32_t headerSize = Get32(d + 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        return false;
    // From here on the reads at fixed offsets inside the information header stay within the file,
    // since those of the longer headers end below the 54 bytes a 40-byte header guarantees.
    if (14 + size_t(headerSize) > size)
        return false;
    uint32_t planes, colors = 0;
    if (headerSize == 12)
    {
        // core header: 16-bit sizes, bottom-up rows, palette entries of three bytes
        L.width = Get16(d + 18);
        L.height = Get16(d + 20);
        planes = Get16(d + 22);
        L.bits = Get16(d + 24);
        L.entryBytes = 3;
        if (L.bits != 1 && L.bits != 4 && L.bits != 8 && L.bits != 24)
            return false;
    }
    else
    {
        int32_t w = int32_t(Get32(d + 18)), h = int32_t(Get32(d + 22));
        planes = Get16(d + 26);
        L.bits = Get16(d + 28);
        L.compression = Get32(d + 30);
        colors = Get32(d + 46);
        // A negative height means rows run top-down, so -32 is 32 rows from the top. INT32_MIN has
        // no positive counterpart in 32 bits and must be refused before the negation below.
        if (w <= 0 || h == 0 || h == INT32_MIN)
            return false;
        L.width = uint32_t(w);
        L.topDown = h < 0;
        L.height = uint32_t(L.topDown ? -h : h);
        bool depthOk = L.bits == 1 || L.bits == 4 || L.bits == 8 || L.bits == 16 || L.bits == 24 || L.bits == 32;
        // Ties each compression to the depths it can go with. UnpackBmpRle assumes 4 or 8 bits and
        // the mask code 16 or 32, and neither checks again.
        bool compressionOk = L.compression == kBiRgb || (L.compression == kBiRle8 && L.bits == 8) ||
                             (L.compression == kBiRle4 && L.bits == 4) ||
                             (L.compression == kBiBitfields && (L.bits == 16 || L.bits == 32));
        if (!depthOk || !compressionOk)
            return false;
    }
    if (L.width == 0 || L.height == 0 || L.width > kMaxSide || L.height > kMaxSide || planes != 1)
        return false;

    size_t end = 14 + size_t(headerSize); // where the masks after a 40-byte header, or the palette, begin
    uint32_t masks[4] = {0, 0, 0, 0};
    if (L.compression == kBiBitfields)
    {
        // Offset 54 serves both cases, because 14 + 40 is where a 40-byte header ends and where
        // the longer headers keep their masks. Only the short header needs its own bounds check; a
        // 52-byte one already reaches 66, the end of three masks.
        const uint8_t* m = d + 54; // in the header from 52 bytes on, else just after it
        if (headerSize == 40)
        {
            if (end + 12 > size)
                return false;
            end += 12;
        }
        masks[0] = Get32(m);
        masks[1] = Get32(m + 4);
        masks[2] = Get32(m + 8);
        // A header shorter than 56 bytes has no room for an alpha mask, so such a file is opaque.
        masks[3] = headerSize >= 56 ? Get32(m + 12) : 0;
    }
    else if (L.bits == 16)
    {
        // Without bit fields, 16-bit pixels use five bits per colour, and 32-bit pixels one byte
        // per colour. The alpha mask stays 0, so the top bit or byte is ignored.
        masks[0] = 0x7C00;
        masks[1] = 0x3E0;
        masks[2] = 0x1F;
    }
    else if (L.bits == 32)
    {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
    }
    // Files of 24 bits or fewer than 16 pass with all masks zero, as their pixels are read without
    // the fields. In a 16-bit file a mask reaching above bit 15 would pick bits the pixel does not
    // have.
    for (int i = 0; i < 4; ++i)
        if (!L.field[i].Set(masks[i]) || (L.bits == 16 && masks[i] > 0xFFFF))
            return false;
    L.alpha = masks[3] != 0;

    if (L.bits <= 8)
    {
        // a palette may be shorter than the depth allows; its entries past 2^bits are never used
        if (colors > 256)
            return false;
        // A colour count of 0 stands for the full palette: 16 entries at 4 bits. A count of 10
        // gives 10 entries and a count of 20 is cut to 16, so an indexed file always has at least
        // one entry.
        size_t full = size_t(1) << L.bits;
        L.paletteEntries = colors && colors < full ? colors : full;
        L.paletteAt = end;
        if (end + L.paletteEntries * L.entryBytes > size)
            return false;
    }
    // With offset no larger than size, DecodeBmp can compute size - offset without wrapping.
    L.offset = Get32(d + 10);
    if (L.offset < 14 + size_t(headerSize) || L.offset > size)
        return false;
    return true;
}

// The run-length codes of 8- and 4-bit files, each pixel handed to put(file row, column, index)
// (false: an index it refuses): a count and a value repeat the value (4 bits: its two halves in
// turn); 0, 0 ends a line; 0, 1 ends the bitmap; 0, 2, dx, dy moves the position; 0, n (n >= 3)
// takes n literal pixels, padded to two bytes. A run may reach into the padding that rounds a row
// up to four bytes, as common writers code whole padded rows; those pixels are dropped. False for
// a stream that leaves the padded rows, runs past the file or ends without its end-of-bitmap code.
template <class Put> bool UnpackBmpRle(const uint8_t* p, size_t n, const BmpLayout& L, Put put)
{
    const bool four = L.compression == kBiRle4;
    const size_t w = L.width, h = L.height;
    // The row length in pixels once padded to four bytes: 5 pixels at 8 bits take 64 bits and give
    // 8, and 5 pixels at 4 bits take 32 bits and also give 8.
    const size_t rowLength = ((w * L.bits + 31) / 32) * 32 / L.bits;
    size_t x = 0, y = 0, pos = 0;
    // Advances x for padding pixels too but hands only those inside the image to put. The callers
    // check the run first, so x never exceeds rowLength and rowLength - x does not wrap.
    auto next = [&](uint32_t v)
    {
        bool ok = x >= w || put(y, x, v);
        ++x;
        return ok;
    };
    while (pos + 2 <= n)
    {
        uint32_t count = p[pos], value = p[pos + 1];
        pos += 2;
        if (count)
        {
            // After the last row's end-of-line code y equals h, which is valid as long as only the
            // end code follows. That is why y is tested where pixels are written and not where it
            // is raised.
            if (y >= h || count > rowLength - x)
                return false;
            // At 4 bits the value's halves alternate, high half first: count 5 with value 0x12
            // gives 1, 2, 1, 2, 1.
            for (uint32_t i = 0; i < count; ++i)
                if (!next(four ? (i & 1 ? value & 15 : value >> 4) : value))
                    return false;
            continue;
        }
        if (value == 0)
        {
            x = 0;
            ++y;
            continue;
        }
        if (value == 1)
            return true;
        if (value == 2)
        {
            if (pos + 2 > n)
                return false;
            // The move is relative and goes right and onward in file rows, never back. The pixels
            // it skips keep the colour DecodeBmp filled in beforehand.
            x += p[pos];
            y += p[pos + 1];
            pos += 2;
            if (x > rowLength || y >= h)
                return false;
            continue;
        }
        // Two 4-bit pixels share a byte, rounded up: 5 literals take 3 bytes, and the step below
        // adds one of padding to make 4.
        size_t bytes = four ? (size_t(value) + 1) / 2 : value;
        if (y >= h || value > rowLength - x || bytes > n - pos)
            return false;
        for (uint32_t i = 0; i < value; ++i)
            if (!next(four ? (i & 1 ? p[pos + i / 2] & 15 : p[pos + i / 2] >> 4) : p[pos + i]))
                return false;
        // If the padding byte is absent at the very end, pos lands one past n. The loop condition
        // then fails and the stream is refused for lacking its end code.
        pos += bytes + (bytes & 1);
    }
    return false; // the data ends before the end-of-bitmap code
}

// Writes the word as blue, green, red, alpha whatever the host's byte order, which is the memory
// layout of A8R8G8B8 and X8R8G8B8.
void StoreArgb(uint8_t* o, uint32_t c)
{
    o[0] = uint8_t(c);
    o[1] = uint8_t(c >> 8);
    o[2] = uint8_t(c >> 16);
    o[3] = uint8_t(c >> 24);
}

// Decodes a BMP to 32-bit pixels whatever its depth, with an alpha format only if the file
// declares an alpha mask. ReadBmpLayout has to succeed first: the palette and field reads here
// rely on its bounds checks and do not repeat them.
bool DecodeBmp(const uint8_t* d, size_t size, Image& img, D3DXIMAGE_INFO* infoOnly)
{
    BmpLayout L;
    if (!ReadBmpLayout(d, size, L))
        return false;
    D3DFORMAT format = L.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (infoOnly)
    {
        *infoOnly = {L.width, L.height, 1, 1, format, D3DRTYPE_TEXTURE, D3DXIFF_BMP};
        return true;
    }
    std::vector<uint32_t> palette(L.paletteEntries);
    for (size_t i = 0; i < palette.size(); ++i)
    {
        const uint8_t* e = d + L.paletteAt + i * L.entryBytes;
        // Uses three bytes of each entry and forces full alpha, so the same line serves the 3-byte
        // and the 4-byte entries.
        palette[i] = 0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
    }
    const size_t w = L.width, h = L.height;
    const uint8_t* data = d + L.offset;
    const size_t dataBytes = size - L.offset;
    // Rows are padded to four bytes: 3 pixels at 24 bits are 72 bits, rounded up to 96, or 12
    // bytes.
    const size_t stride = ((w * L.bits + 31) / 32) * 4;
    const bool rle = L.compression == kBiRle8 || L.compression == kBiRle4;
    // Run-length data has no size known in advance, so it is left to UnpackBmpRle to check as it
    // reads.
    if (!rle && stride * h > dataBytes)
        return false;
    ImageLevel level;
    level.width = L.width;
    level.height = L.height;
    level.bits.resize(w * h * 4);
    // the pixel of a file row (rows run bottom-up unless the height was negative)
    auto at = [&](size_t fileRow, size_t x) { return &level.bits[((L.topDown ? fileRow : h - 1 - fileRow) * w + x) * 4]; };
    // A file may declare fewer colours than its depth can address, so the index must be tested for
    // each pixel. A refused index fails the whole image, unlike in DecodeTga, where it turns
    // black.
    auto putIndex = [&](size_t fileRow, size_t x, uint32_t i)
    {
        if (i >= palette.size())
            return false; // an index past the palette
        StoreArgb(at(fileRow, x), palette[i]);
        return true;
    };
    if (rle)
    {
        // pixels that no code writes keep index 0
        for (size_t i = 0; i < w * h; ++i)
            StoreArgb(&level.bits[i * 4], palette[0]);
        if (!UnpackBmpRle(data, dataBytes, L, putIndex))
            return false;
    }
    else
        for (size_t y = 0; y < h; ++y)
        {
            const uint8_t* row = data + y * stride;
            for (size_t x = 0; x < w; ++x)
            {
                if (L.bits <= 8)
                {
                    // indices are packed from the high bits of each byte
                    const uint32_t perByte = 8 / L.bits;
                    // At 4 bits, x = 3 reads byte 1 with shift 8 - 4 * 2 = 0, the low half; at 1
                    // bit, x = 0 has shift 7, the top bit.
                    uint32_t i = (row[x / perByte] >> (8 - L.bits * (x % perByte + 1))) & ((1u << L.bits) - 1);
                    if (!putIndex(y, x, i))
                        return false;
                    continue;
                }
                uint32_t c;
                if (L.bits == 24)
                {
                    const uint8_t* p = row + x * 3;
                    c = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                }
                else
                {
                    uint32_t v = L.bits == 16 ? Get16(row + x * 2) : Get32(row + x * 4);
                    // Get returns at most 8 bits, so the shifted channels cannot run into each
                    // other.
                    c = (L.alpha ? L.field[3].Get(v) << 24 : 0xFF000000u) | (L.field[0].Get(v) << 16) |
                        (L.field[1].Get(v) << 8) | L.field[2].Get(v);
                }
                StoreArgb(at(y, x), c);
            }
        }
    img.format = format;
    img.type = D3DRTYPE_TEXTURE;
    img.fileFormat = D3DXIFF_BMP;
    img.faces.assign(1, {});
    img.faces[0].push_back(std::move(level));
    return true;
}

// ---------------------------------------------------------------------------------------
// JPEG

struct JpegError
{
    // Has to stay the first member: libjpeg knows only the jpeg_error_mgr pointer, and
    // JpegErrorExit casts it back to the enclosing JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg does not expect this handler to return. It jumps back to the setjmp in RunJpeg, which
// cleans up and reports failure.
void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Swallows the codec's warnings and trace messages, which would otherwise go through its standard
// output routine.
void JpegQuiet(j_common_ptr, int) {}

// The decompression runs with plain C objects only, so leaving it through longjmp skips no
// destructor. Returns false for data the codec rejects.
bool RunJpeg(const uint8_t* d, size_t size, uint32_t* outW, uint32_t* outH, uint8_t* pixels,
             size_t pixelBytes)
{
    // Works in two modes: with pixels null it reads just the header for the size, and with a
    // buffer it decodes tightly packed RGB rows into it. Each way out after the setup destroys
    // cinfo, which frees what the codec allocated.
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // The two handlers are set after jpeg_std_error, which fills the whole table with defaults and
    // would overwrite them.
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegQuiet;
    // Returns 0 when first called and 1 when JpegErrorExit jumps here. It must come before the
    // first codec call that can fail, since the handler needs a filled jump buffer.
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(d), static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    *outW = cinfo.image_width;
    *outH = cinfo.image_height;
    // Every 8x8 block of every component takes at least one bit of data: a picture too large for
    // its data is refused before the decoder allocates for it.
    uint64_t blocks = ((uint64_t(cinfo.image_width) + 7) / 8) * ((uint64_t(cinfo.image_height) + 7) / 8) *
                      uint64_t(cinfo.num_components);
    // An 800x600 picture with three components has 100 * 75 * 3 = 22500 blocks, so it needs at
    // least 2812 bytes of data. The 64-bit arithmetic keeps the product from overflowing.
    if (blocks / 8 > size)
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (!pixels)
    {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    // The colour space can be chosen only between reading the header, which sets a default, and
    // starting the decompression. Grey files come out as three components as well, which the check
    // below and the row size rely on.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || size_t(cinfo.output_width) * cinfo.output_height * 3 > pixelBytes)
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height)
    {
        // jpeg_read_scanlines advances output_scanline, so the row pointer has to be worked out
        // again on each pass.
        JSAMPROW row = pixels + size_t(cinfo.output_scanline) * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Runs the codec twice, first for the size and then for the pixels, so the side limits are applied
// before the RGB buffer is allocated. An info request stops after the first run.
bool DecodeJpeg(const uint8_t* d, size_t size, Image& img, D3DXIMAGE_INFO* infoOnly)
{
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    uint32_t w = 0, h = 0;
    if (!RunJpeg(d, size, &w, &h, nullptr, 0) || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
        return false;
    if (infoOnly)
    {
        *infoOnly = {w, h, 1, 1, D3DFMT_X8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_JPG};
        return true;
    }
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    uint32_t w2 = 0, h2 = 0;
    if (!RunJpeg(d, size, &w2, &h2, rgb.data(), rgb.size()))
        return false;
    ImageLevel level;
    level.width = w;
    level.height = h;
    level.bits.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i)
    {
        // The codec delivers red, green, blue; the texture format wants blue, green, red and a
        // filler byte.
        level.bits[i * 4 + 0] = rgb[i * 3 + 2];
        level.bits[i * 4 + 1] = rgb[i * 3 + 1];
        level.bits[i * 4 + 2] = rgb[i * 3 + 0];
        level.bits[i * 4 + 3] = 0xFF;
    }
    img.format = D3DFMT_X8R8G8B8;
    img.type = D3DRTYPE_TEXTURE;
    img.fileFormat = D3DXIFF_JPG;
    img.faces.assign(1, {});
    img.faces[0].push_back(std::move(level));
    return true;
}

// Chooses the decoder by signature, and that choice is final: a damaged BMP is not tried as a TGA.
// Callers pass either img, for the pixels, or info, for the description alone; a non-null info
// makes the decoder return before unpacking, and scratch stands in for the absent image.
bool Decode(const uint8_t* d, size_t size, Image* img, D3DXIMAGE_INFO* info)
{
    Image scratch;
    Image& out = img ? *img : scratch;
    if (size >= 4 && std::memcmp(d, "DDS ", 4) == 0)
        return DecodeDds(d, size, out, info);
    if (size >= 2 && d[0] == 'B' && d[1] == 'M')
        return DecodeBmp(d, size, out, info);
    if (size >= 2 && d[0] == 0xFF && d[1] == 0xD8)
        return DecodeJpeg(d, size, out, info);
    // TGA has no magic: it is the last guess.
    return DecodeTga(d, size, out, info);
}

// ---------------------------------------------------------------------------------------
// Resampling into a texture level

struct Source
{
    // One slice of a decoded level, as input to the resampling. It borrows the level, so the Image
    // must outlive it.
    D3DFORMAT format;
    const ImageLevel* level;
    uint32_t slice;
};

// Reads one texel as float colour. Slices lie one after another in the level's bytes, so slice 2
// starts two level sizes in. The coordinates are not checked here; FillLevel keeps them in range.
Color4 Texel(const Source& s, uint32_t x, uint32_t y)
{
    int32_t pitch = int32_t(Vesk::Gpu::RowPitch(s.format, s.level->width));
    const uint8_t* base = s.level->bits.data() +
                          size_t(s.slice) * Vesk::Gpu::LevelBytes(s.format, s.level->width, s.level->height);
    return Vesk::Gpu::ReadTexel(s.format, base, pitch, x, y);
}

// Writes one destination level from a source level of any size: a straight copy when nothing
// changes, otherwise point, linear or box filtering through float colour.
bool FillLevel(const Source& src, D3DFORMAT dstFormat, uint8_t* dst, int32_t dstPitch, uint32_t dw,
               uint32_t dh, uint32_t filter)
{
    const ImageLevel& L = *src.level;
    // This copy is also the one way to fill a block-compressed destination, since the resampling
    // below refuses block formats. Format and both sides must therefore match the source.
    if (src.format == dstFormat && L.width == dw && L.height == dh)
    {
        uint32_t rowBytes = Vesk::Gpu::RowPitch(dstFormat, dw);
        uint32_t rows = Vesk::Gpu::RowCount(dstFormat, dh);
        const uint8_t* base =
            L.bits.data() + size_t(src.slice) * Vesk::Gpu::LevelBytes(src.format, L.width, L.height);
        // Goes row by row because the destination's pitch may differ from the packed row size of
        // the source.
        for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(dst + size_t(r) * uint32_t(dstPitch), base + size_t(r) * rowBytes, rowBytes);
        return true;
    }
    const Vesk::Gpu::FormatInfo* di = Vesk::Gpu::GetFormatInfo(dstFormat);
    if (!di || di->block || di->depth)
        return false; // compressing into block formats is not done here
    // The low 16 bits name the filter; the option flags above them are ignored.
    uint32_t f = filter & 0xFFFF;
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x)
        {
            // The filter is chosen alike for every texel. Point and none take the nearest source
            // texel: from width 10 to 4, x = 3 reads column 30 / 4 = 7. Any other filter averages
            // whole blocks when both sides divide evenly, and interpolates between four texels
            // when they do not.
            Color4 c;
            if (f == D3DX_FILTER_POINT || f == D3DX_FILTER_NONE)
                c = Texel(src, std::min(L.width - 1, uint32_t(uint64_t(x) * L.width / dw)),
                          std::min(L.height - 1, uint32_t(uint64_t(y) * L.height / dh)));
            else if (L.width % dw == 0 && L.height % dh == 0)
            {
                // An exact reduction: the average of the covered block.
                uint32_t bx = L.width / dw, by = L.height / dh;
                // From 8x8 to 4x4 each result averages 2x2 texels. At equal size with a different
                // format the block is 1x1, which makes this the plain format conversion. An
                // enlargement does not get here, because the remainder is then not 0.
                Color4 sum;
                for (uint32_t j = 0; j < by; ++j)
                    for (uint32_t i = 0; i < bx; ++i)
                    {
                        Color4 t = Texel(src, x * bx + i, y * by + j);
                        sum.r += t.r;
                        sum.g += t.g;
                        sum.b += t.b;
                        sum.a += t.a;
                    }
                float inv = 1.0f / float(bx * by);
                c = {sum.r * inv, sum.g * inv, sum.b * inv, sum.a * inv};
            }
            else
            {
                // Lines up texel centres, not corners. Going from width 2 to 4, x = 0 maps to 0.5
                // * 2 / 4 - 0.5 = -0.25, so x0 is -1 and tx 0.75; the clamp in at() turns both
                // neighbours into column 0 and the edge colour is kept.
                float sx = (float(x) + 0.5f) * float(L.width) / float(dw) - 0.5f;
                float sy = (float(y) + 0.5f) * float(L.height) / float(dh) - 0.5f;
                // floor is needed because a plain cast rounds toward zero: -0.25 would become 0
                // and leave a negative weight.
                int32_t x0 = int32_t(std::floor(sx)), y0 = int32_t(std::floor(sy));
                float tx = sx - float(x0), ty = sy - float(y0);
                auto at = [&](int32_t xx, int32_t yy)
                {
                    return Texel(src, uint32_t(std::clamp(xx, 0, int32_t(L.width) - 1)),
                                 uint32_t(std::clamp(yy, 0, int32_t(L.height) - 1)));
                };
                Color4 a = at(x0, y0), b = at(x0 + 1, y0), cc = at(x0, y0 + 1), dd = at(x0 + 1, y0 + 1);
                auto lerp = [](const Color4& p, const Color4& q, float t)
                {
                    return Color4{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
                                  p.a + (q.a - p.a) * t};
                };
                // Blends along x in the upper and the lower row, then between the two results
                // along y.
                c = lerp(lerp(a, b, tx), lerp(cc, dd, tx), ty);
            }
            Vesk::Gpu::WriteTexel(dstFormat, dst, dstPitch, x, y, c);
        }
    return true;
}

// Counts the levels of a full mip chain down to 1 on each side, the largest side deciding: 256x64
// gives 9, and 5x1 goes 5, 2, 1 and gives 3.
uint32_t Chain(uint32_t w, uint32_t h, uint32_t d = 1)
{
    uint32_t n = 1;
    while (w > 1 || h > 1 || d > 1)
    {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        d = std::max(1u, d / 2);
        ++n;
    }
    return n;
}

// Resolves a requested size or count: zero and the D3DX placeholder values take the second
// argument, anything else is used as given, without rounding to a power of two.
uint32_t Pick(uint32_t asked, uint32_t file)
{
    return asked == 0 || asked == D3DX_DEFAULT || asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE
               ? file
               : asked;
}

// The source level for a destination level: the file's own level when it has it, else the
// nearest larger one (the resampling filter makes up the difference).
const ImageLevel& SourceLevel(const std::vector<ImageLevel>& chain, uint32_t level)
{
    // A level beyond the chain gives the last one. The chain must not be empty, or size() - 1
    // would wrap; every decoder that succeeds stores at least one level per face.
    return chain[std::min<size_t>(level, chain.size() - 1)];
}

// Treats missing or empty input like undecodable data, so the texture creators answer both with
// D3DXERR_INVALIDDATA.
bool Decoded(const void* data, uint32_t size, Image& img)
{
    return data && size && Decode(static_cast<const uint8_t*>(data), size, &img, nullptr);
}

} // namespace

namespace Vesk::d3dx
{
// Decodes into a temporary and moves it over at the end, so a failure leaves the caller's image as
// it was.
bool DecodeImage(const uint8_t* data, size_t size, Image& image)
{
    Image tmp;
    if (!data || !size || !Decode(data, size, &tmp, nullptr))
        return false;
    image = std::move(tmp);
    return true;
}
} // namespace Vesk::d3dx

// Passes no image to Decode, so no pixels are unpacked for DDS, TGA, BMP or JPEG; the answer comes
// from the headers. The caller's structure is written on success only.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info)
{
    if (!data || !size || !info)
        return D3DERR_INVALIDCALL;
    D3DXIMAGE_INFO tmp;
    if (!Decode(static_cast<const uint8_t*>(data), size, nullptr, &tmp))
        return D3DXERR_INVALIDDATA;
    *info = tmp;
    return D3D_OK;
}

// Decodes the file, creates the texture and fills it level by level from the image's first face
// and first slice. The caller receives the texture, and srcInfo is filled, once every level has
// succeeded; a failed fill releases the texture.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t mipLevels,
                                            uint32_t usage, D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                                            uint32_t mipFilter, D3DCOLOR, D3DXIMAGE_INFO* srcInfo, void*,
                                            IDirect3DTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    Image img;
    if (!Decoded(data, size, img))
        return D3DXERR_INVALIDDATA;
    const ImageLevel& top = img.faces[0][0];
    uint32_t w = Pick(width, top.width), h = Pick(height, top.height);
    uint32_t fileLevels = uint32_t(img.faces[0].size());
    // D3DX_FROM_FILE must be caught before Pick, whose fallback here is the full chain and not the
    // file's count. For a 256x256 file with a single level, a request of 0 gives 9 levels and
    // D3DX_FROM_FILE gives 1.
    uint32_t levels = mipLevels == D3DX_FROM_FILE ? fileLevels : Pick(mipLevels, Chain(w, h));
    // Caps both an explicit request and the file's own count at what the final size allows.
    levels = std::min(levels, Chain(w, h));
    D3DFORMAT fmt = format == D3DFMT_UNKNOWN ? img.format : format;
    bool sameSize = w == top.width && h == top.height;
    IDirect3DTexture9* tex = nullptr;
    HRESULT hr = device->CreateTexture(w, h, levels, usage, fmt, pool, &tex, nullptr);
    if (FAILED(hr))
        return hr;
    // The two defaults differ in name, but FillLevel treats box and triangle alike: it averages
    // when the sizes divide evenly and interpolates otherwise.
    uint32_t mf = mipFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : mipFilter;
    uint32_t f = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter;
    for (uint32_t l = 0; l < levels; ++l)
    {
        IDirect3DSurface9* surf = tex->Level(0, l);
        // A level the file has (at the same size) is taken as it is; the others are made from
        // the nearest level above by the mip filter.
        bool fromFile = sameSize && l < fileLevels;
        // At the file's size, missing levels come from its last one: with 64, 32 and 16 stored,
        // level 4 averages 4x4 blocks of the 16x16 level. At any other size each level is made
        // directly from the file's top level, so rounding does not build up from level to level.
        Source src = fromFile ? Source{img.format, &SourceLevel(img.faces[0], l), 0}
                              : Source{img.format, &SourceLevel(img.faces[0], sameSize ? l : 0), 0};
        // Fails when the wanted format is block-compressed or a depth format and the source level
        // does not match it exactly. The unfinished texture is then released.
        if (!FillLevel(src, fmt, surf->Bits(), surf->Pitch(), surf->Width(), surf->Height(), l == 0 ? f : mf))
        {
            tex->Release();
            return D3DERR_INVALIDCALL;
        }
    }
    if (srcInfo)
        *srcInfo = {top.width, top.height, 1, fileLevels, img.format, img.type, img.fileFormat};
    *texture = tex;
    return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                uint32_t edge, uint32_t mipLevels, uint32_t usage,
                                                D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                                                uint32_t mipFilter, D3DCOLOR, D3DXIMAGE_INFO* srcInfo, void*,
                                                IDirect3DCubeTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    Image img;
    if (!Decoded(data, size, img))
        return D3DXERR_INVALIDDATA;
    // DecodeDds gives this type to square images with six faces, so the code below can index the
    // faces by 0 to 5 and compare one side only.
    if (img.type != D3DRTYPE_CUBETEXTURE)
        return D3DXERR_INVALIDDATA;
    const ImageLevel& top = img.faces[0][0];
    uint32_t e = Pick(edge, top.width);
    uint32_t fileLevels = uint32_t(img.faces[0].size());
    // The same level rules as for 2D textures, with the edge for both sides.
    uint32_t levels =
        std::min(mipLevels == D3DX_FROM_FILE ? fileLevels : Pick(mipLevels, Chain(e, e)), Chain(e, e));
    D3DFORMAT fmt = format == D3DFMT_UNKNOWN ? img.format : format;
    IDirect3DCubeTexture9* tex = nullptr;
    HRESULT hr = device->CreateCubeTexture(e, levels, usage, fmt, pool, &tex, nullptr);
    if (FAILED(hr))
        return hr;
    uint32_t mf = mipFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : mipFilter;
    uint32_t f = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter;
    bool sameSize = e == top.width;
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t l = 0; l < levels; ++l)
        {
            IDirect3DSurface9* surf = tex->Level(face, l);
            // At the file's edge length, a level past the stored ones is made from the last stored
            // level of the same face.
            Source src{img.format, &SourceLevel(img.faces[face], sameSize ? l : 0), 0};
            if (!FillLevel(src, fmt, surf->Bits(), surf->Pitch(), surf->Width(), surf->Height(),
                           l == 0 ? f : mf))
            {
                tex->Release();
                return D3DERR_INVALIDCALL;
            }
        }
    if (srcInfo)
        *srcInfo = {top.width, top.height, 1, fileLevels, img.format, img.type, img.fileFormat};
    *texture = tex;
    return D3D_OK;
}

HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                  uint32_t width, uint32_t height, uint32_t depth,
                                                  uint32_t mipLevels, uint32_t usage, D3DFORMAT format,
                                                  D3DPOOL pool, uint32_t, uint32_t, D3DCOLOR,
                                                  D3DXIMAGE_INFO* srcInfo, void*,
                                                  IDirect3DVolumeTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    Image img;
    if (!Decoded(data, size, img))
        return D3DXERR_INVALIDDATA;
    // An image of this type has more than one slice; a file flagged as a volume but one slice deep
    // was decoded as a plain texture and is refused here.
    if (img.type != D3DRTYPE_VOLUMETEXTURE)
        return D3DXERR_INVALIDDATA;
    const ImageLevel& top = img.faces[0][0];
    uint32_t w = Pick(width, top.width), h = Pick(height, top.height), d = Pick(depth, top.depth);
    D3DFORMAT fmt = format == D3DFMT_UNKNOWN ? img.format : format;
    uint32_t fileLevels = uint32_t(img.faces[0].size());
    // Volumes are taken at the file's size and format, with the levels the file has.
    if (w != top.width || h != top.height || d != top.depth || fmt != img.format)
        return D3DERR_INVALIDCALL;
    // No volume level is ever resampled, so the count stops at what the file holds. That also
    // keeps the faces[0][l] access below inside the chain.
    uint32_t levels =
        std::min(mipLevels == D3DX_FROM_FILE ? fileLevels : Pick(mipLevels, fileLevels), fileLevels);
    IDirect3DVolumeTexture9* tex = nullptr;
    HRESULT hr = device->CreateVolumeTexture(w, h, d, levels, usage, fmt, pool, &tex, nullptr);
    if (FAILED(hr))
        return hr;
    for (uint32_t l = 0; l < levels; ++l)
    {
        D3DLOCKED_BOX box;
        if (FAILED(tex->LockBox(l, &box, 0)))
        {
            tex->Release();
            return D3DERR_INVALIDCALL;
        }
        const ImageLevel& L = img.faces[0][l];
        // All slices go over in one copy, bounded by the smaller of the level's data and the
        // locked box.
        std::memcpy(box.pBits, L.bits.data(), std::min(L.bits.size(), size_t(box.SlicePitch) * L.depth));
        tex->UnlockBox(l);
    }
    if (srcInfo)
        *srcInfo = {top.width, top.height, top.depth, fileLevels, img.format, img.type, img.fileFormat};
    *texture = tex;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Writing

namespace
{

// Writes the bytes next to the final name and renames over it only when all went well.
bool WriteFileAtomically(const char* path, const std::vector<uint8_t>& bytes)
{
    // The steps run in order and the first failure stops the rest; Discard is then called
    // whichever step failed. An empty name is refused before anything is opened.
    if (!path || !*path)
        return false;
    VFS_AtomicFile file;
    if (!file.Open(path) || !file.Write(bytes.data(), bytes.size()) || !file.Commit())
    {
        file.Discard();
        return false;
    }
    return true;
}

// Builds a complete 24-bit BMP of the rectangle, dropping alpha. The rectangle must be non-empty
// and inside the surface, which D3DXSaveSurfaceToFileA checks; the unsigned sizes here would wrap
// otherwise.
std::vector<uint8_t> BmpBytes(IDirect3DSurface9* s, const RECT& r)
{
    uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    // Rounds the row up to a multiple of four, as the BMP layout demands: 5 pixels are 15 bytes
    // and take 16.
    uint32_t stride = (w * 3 + 3) & ~3u;
    std::vector<uint8_t> o;
    o.push_back('B');
    o.push_back('M');
    // The pixels begin at 54, after the 14-byte and 40-byte headers. A 5x2 picture has a total of
    // 54 + 16 * 2 = 86 bytes.
    Put32(o, 54 + stride * h);
    Put32(o, 0);
    Put32(o, 54);
    Put32(o, 40);
    Put32(o, w);
    Put32(o, h);
    Put16(o, 1);
    Put16(o, 24);
    Put32(o, 0);
    Put32(o, stride * h);
    Put32(o, 2835);
    Put32(o, 2835);
    Put32(o, 0);
    Put32(o, 0);
    for (uint32_t y = 0; y < h; ++y)
    {
        // bottom is exclusive, so the first row written is bottom - 1 and the last is top.
        uint32_t sy = uint32_t(r.bottom) - 1 - y; // bottom-up rows
        size_t start = o.size();
        for (uint32_t x = 0; x < w; ++x)
        {
            D3DCOLOR c = Vesk::Gpu::ColorToARGB(
                Vesk::Gpu::ReadTexel(s->Format(), s->Bits(), s->Pitch(), uint32_t(r.left) + x, sy));
            o.push_back(uint8_t(c));
            o.push_back(uint8_t(c >> 8));
            o.push_back(uint8_t(c >> 16));
        }
        while (o.size() - start < stride)
            o.push_back(0);
    }
    return o;
}

} // namespace

// Saves all or part of a colour surface, as BMP and no other format. Without a rectangle the whole
// surface is taken; one that is empty, reversed or reaches outside the surface is refused and not
// clipped.
HRESULT D3DXSaveSurfaceToFileA(const char* fileName, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const void*, const RECT* rect)
{
    if (!fileName || !surface || surface->IsDepth() || format != D3DXIFF_BMP)
        return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
    if (r.left < 0 || r.top < 0 || r.right > int32_t(surface->Width()) ||
        r.bottom > int32_t(surface->Height()) || r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    return WriteFileAtomically(fileName, BmpBytes(surface, r)) ? D3D_OK : E_FAIL;
}

// Saves a 2D texture, either its top level as BMP or every level as DDS. The DDS path writes the
// header fields in the order and at the offsets DecodeDds reads, so the two must be changed
// together.
HRESULT D3DXSaveTextureToFileA(const char* fileName, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DBaseTexture9* texture, const void*)
{
    if (!fileName || !texture || texture->GetType() != D3DRTYPE_TEXTURE)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* top = texture->Level(0, 0);
    if (!top)
        return D3DERR_INVALIDCALL;
    if (format == D3DXIFF_BMP)
        return D3DXSaveSurfaceToFileA(fileName, format, top, nullptr, nullptr);
    if (format != D3DXIFF_DDS)
        return D3DERR_INVALIDCALL;
    // DDS: the header, then every level in the texture's own format.
    D3DFORMAT f = texture->Format();
    const Vesk::Gpu::FormatInfo* info = Vesk::Gpu::GetFormatInfo(f);
    if (!info || info->depth)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> o = {'D', 'D', 'S', ' '};
    Put32(o, 124);
    Put32(o, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000); // caps, height, width, pixel format, mip count
    Put32(o, top->Height());
    Put32(o, top->Width());
    Put32(o, uint32_t(Vesk::Gpu::LevelBytes(f, top->Width(), top->Height())));
    Put32(o, 0);
    Put32(o, texture->GetLevelCount());
    // Eleven empty words fill bytes 32 to 75, which puts the pixel format block at 76, where
    // DecodeDds looks for it.
    for (int i = 0; i < 11; ++i)
        Put32(o, 0);
    Put32(o, 32);
    struct Masks
    {
        D3DFORMAT f;
        uint32_t flags, bits, r, g, b, a;
    };
    // The formats described by masks, with the values DdsFormat compares against, so a saved file
    // is read back in its own format. A new row here needs a matching case there.
    const Masks masks[] = {
        {D3DFMT_A8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
        {D3DFMT_X8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {D3DFMT_R5G6B5, DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
        {D3DFMT_A1R5G5B5, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
        {D3DFMT_X1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
        {D3DFMT_A4R4G4B4, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
        {D3DFMT_L8, DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
        {D3DFMT_A8L8, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
        {D3DFMT_A8, DDPF_ALPHA, 8, 0, 0, 0, 0xFF},
    };
    const Masks* m = nullptr;
    for (const Masks& k : masks)
        if (k.f == f)
            m = &k;
    if (m)
    {
        Put32(o, m->flags);
        Put32(o, 0);
        Put32(o, m->bits);
        Put32(o, m->r);
        Put32(o, m->g);
        Put32(o, m->b);
        Put32(o, m->a);
    }
    else
    {
        // A format outside the table is stored as its numeric code in the place of the
        // four-character code, and its masks are left zero; DdsFormat takes the code back as it
        // stands.
        Put32(o, DDPF_FOURCC);
        Put32(o, uint32_t(f));
        for (int i = 0; i < 5; ++i)
            Put32(o, 0);
    }
    Put32(o, 0x1000 | (texture->GetLevelCount() > 1 ? 0x400008 : 0)); // texture (+ complex, mipmap)
    // These four words bring the header to 128 bytes. The first of them holds the cube and volume
    // flags, and zero there makes DecodeDds read the file as a plain 2D texture.
    for (int i = 0; i < 4; ++i)
        Put32(o, 0);
    // Levels follow each other from the largest down with no gap between them, which is the order
    // DecodeDds walks for a single face.
    for (uint32_t l = 0; l < texture->GetLevelCount(); ++l)
    {
        IDirect3DSurface9* s = texture->Level(0, l);
        size_t bytes = Vesk::Gpu::LevelBytes(f, s->Width(), s->Height());
        o.insert(o.end(), s->Bits(), s->Bits() + bytes);
    }
    return WriteFileAtomically(fileName, o) ? D3D_OK : E_FAIL;
}
