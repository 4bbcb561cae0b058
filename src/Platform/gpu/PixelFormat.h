// Texel layouts of the device's formats: sizes, decoding to float colour and encoding back.
#pragma once

#include "Platform/gpu/GpuTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vesk::Gpu
{

struct Color4
{
    float r = 0, g = 0, b = 0, a = 0;
};

struct FormatInfo
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t bytesPerBlock = 0; // bytes per texel, or per 4x4 block for block formats
    bool block = false;         // 4x4 compressed blocks
    bool depth = false;         // depth-stencil format
    uint32_t stencilBits = 0;
    bool renderTarget = false; // may be drawn into as a colour target
};

// Layout of a format, or null for a format the device does not know.
const FormatInfo* GetFormatInfo(D3DFORMAT format);

// Bytes of one row of blocks or texels, and of a whole level.
uint32_t RowPitch(D3DFORMAT format, uint32_t width);
uint32_t RowCount(D3DFORMAT format, uint32_t height);
size_t LevelBytes(D3DFORMAT format, uint32_t width, uint32_t height);

// Reads texel (x, y) of an image in `format` whose rows are `pitch` bytes apart. Missing
// channels read as the device defines them: 0 for colour, 1 for alpha (L8 and the like
// replicate luminance into red, green and blue).
Color4 ReadTexel(D3DFORMAT format, const uint8_t* bits, int32_t pitch, uint32_t x, uint32_t y);

// Decodes a whole level of a block format into packed A8R8G8B8 texels, `width` to a row: each
// texel is exactly what ReadTexel gives for it (ATI2's blue and alpha full). False, and nothing
// written, for a format that is not a block format.
bool DecodeBlockLevel(D3DFORMAT format, const uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height,
                      uint32_t* out);

// Writes a colour (channels clamped to the format's range) into one texel of a
// non-block colour format.
void WriteTexel(D3DFORMAT format, uint8_t* bits, int32_t pitch, uint32_t x, uint32_t y, const Color4& c);

// The quotients v / 255 of the 8-bit channel values.
extern const std::array<float, 256> g_Unorm8;

// A channel in [0, 1] to 8 bits, rounded to nearest; NaN and negatives give 0.
inline uint32_t ToUnorm8(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint32_t(v * 255.0f + 0.5f);
}

// Packs and unpacks a D3DCOLOR.
inline Color4 ColorFromARGB(D3DCOLOR c)
{
    return {g_Unorm8[(c >> 16) & 255], g_Unorm8[(c >> 8) & 255], g_Unorm8[c & 255], g_Unorm8[c >> 24]};
}
// The channels of a G16R16 texel: red and green, blue and alpha full.
inline Color4 ColorFromG16R16(uint32_t v)
{
    return {float(v & 0xFFFFu) / 65535.0f, float(v >> 16) / 65535.0f, 1.0f, 1.0f};
}
inline D3DCOLOR ColorToARGB(const Color4& c)
{
    return (ToUnorm8(c.a) << 24) | (ToUnorm8(c.r) << 16) | (ToUnorm8(c.g) << 8) | ToUnorm8(c.b);
}

// Bytes of one vertex element of a declaration type; 0 for a type the device does not read.
uint32_t DeclTypeBytes(uint8_t type);

// Half-precision float conversion (round to nearest even).
float HalfToFloat(uint16_t h);
uint16_t FloatToHalf(float f);

} // namespace Vesk::Gpu
