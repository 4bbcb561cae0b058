// Writers of the UI toolkit's files: bitmap font files ("VFNT") and the VScript files of sprites,
// local strings and windows. The data builder writes the demo's UI data with them; the UI tests
// build their fixtures with them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::VScriptSave
{
class Block;
}

namespace Vesk::uiwriters
{

// One character record as the file stores it (the vertical offset before the baseline is taken
// off).
struct GlyphRecord
{
    uint16_t width = 0, height = 0;
    int16_t offsetX = 0, offsetY = 0, advance = 0;
    float uLeft = 0, vTop = 0, uRight = 0, vBottom = 0;
};

struct FontDesc
{
    std::string name = "Test font";
    std::string style = "Regular";
    uint32_t lineHeight = 16;
    uint32_t baseline = 0;
    // Characters 32 to 255.
    std::array<GlyphRecord, 224> glyphs{};
};

// The font file's bytes.
std::string FontFile(const FontDesc& font);

// A VScript tree's file bytes.
std::string VScriptBytes(const VScriptSave::Block& root);

} // namespace Vesk::uiwriters
