// The UI's bitmap font: 256 character records that place each character's picture in one
// texture, and the font's line height. The UI server keeps its fonts in an array and text refers
// to a font by its index there. Main thread only.
//
// The font file (little-endian): the magic "VFNT"; two NUL-terminated strings of at most 255
// characters (not used); the line height and the baseline as 32-bit words; then the 28-byte
// records of characters 32 to 255. The picture is a texture file named by the caller.
#pragma once

#include <cstdint>

#include "Core/BufString.h"

namespace Vesk
{

class Texture;

// One character, 28 bytes in the file and in memory.
struct FontChar
{
    uint16_t m_Width;   // of the quad, pixels
    uint16_t m_Height;
    int16_t m_OffsetX;  // of the quad's left edge from the pen
    int16_t m_OffsetY;  // the quad's top edge lies this far above the pen's line position
    int16_t m_Advance;  // how far the pen moves on; also the width in measurements
    uint16_t m_Reserved;
    float m_ULeft;
    float m_VTop;
    float m_URight;
    float m_VBottom;
};
static_assert(sizeof(FontChar) == 28, "a character record is 28 bytes");

class Font
{
public:
    static constexpr uint32_t kMagic = 0x544E4656; // "VFNT" read little-endian
    static constexpr uint32_t kNumChars = 256;
    static constexpr uint32_t kFirstStoredChar = 32;
    static constexpr uint32_t kRecordSize = 28;
    static constexpr uint32_t kMaxNameLength = 255;

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Loads the metrics file and the texture (one level, full size); a loaded font is unloaded
    // first. False, with the font empty, when either cannot be read.
    bool Load(const char* strFont, const char* strFontTexture);
    void Unload();

    // Reads the metrics from a file image (the load without the texture); false when the image
    // is not a whole font file.
    bool ReadMetrics(const uint8_t* data, uint32_t size, const char* name);

    FontChar* m_arChars = nullptr;
    int32_t m_LineHeight = 0;
    int32_t m_Baseline = 0;
    Texture* m_FontTexture = nullptr;
    BufString<32, 0> m_FontName;
};

} // namespace Vesk
