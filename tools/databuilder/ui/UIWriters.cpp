/*
 * Serialises a font description or a VScript tree into a byte string; the font's fields are
 * appended one after another, so the order of the calls is the file's layout.
 */
#include "ui/UIWriters.h"

#include <cstring>

#include "Core/VScriptSave.h"
#include "mesh/MeshWriters.h"

namespace Vesk::uiwriters
{

namespace
{

// Low byte first, whatever the host's order: 0x0110 in 2 bytes gives 10 01. Bits above the given
// bytes are dropped.
void Put(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

void PutF(std::string& s, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put(s, bits, 4);
}

} // namespace

std::string FontFile(const FontDesc& font)
{
    std::string s = "VFNT";
    s += font.name;
    s.push_back('\0');
    s += font.style;
    s.push_back('\0');
    Put(s, font.lineHeight, 4);
    Put(s, font.baseline, 4);
    for (const GlyphRecord& g : font.glyphs)
    {
        Put(s, g.width, 2);
        Put(s, g.height, 2);
        Put(s, uint16_t(g.offsetX), 2);
        Put(s, uint16_t(g.offsetY), 2);
        Put(s, uint16_t(g.advance), 2);
        // Fills the 16-bit fields up to 12 bytes; with the four floats a record takes 28.
        Put(s, 0, 2);
        PutF(s, g.uLeft);
        PutF(s, g.vTop);
        PutF(s, g.uRight);
        PutF(s, g.vBottom);
    }
    return s;
}

std::string VScriptBytes(const VScriptSave::Block& root)
{
    const writers::Bytes bytes = writers::VScriptFile(root);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace Vesk::uiwriters
