// The font of the console and overlay tests: every printable character is a 6 x 8 block of the
// white texture whose top lies on the text's top, advancing 7; the space draws nothing and
// advances 4; lines are 10 apart.
#pragma once

#include "UITestSupport.h"

namespace UITest
{

inline std::string BlockFontFile()
{
    uiwriters::FontDesc f;
    f.lineHeight = 10;
    f.baseline = 8;
    for (uiwriters::GlyphRecord& g : f.glyphs)
        g = {6, 8, 0, 8, 7, 0.0f, 0.0f, 1.0f, 1.0f};
    f.glyphs[0] = {0, 0, 0, 0, 4, 0.0f, 0.0f, 0.0f, 0.0f};
    return uiwriters::FontFile(f);
}

} // namespace UITest
