// What the console and overlay tests share: their font, in which every printable character is a
// 6 x 8 block of the white texture whose top lies on the text's top, advancing 7 (the space draws
// nothing and advances 4; lines are 10 apart), and the pixels of a picture drawn into a target.
#pragma once

#include "RenderSystem/RenderTarget.h"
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

// The target's pixels, rows top first.
inline std::vector<uint32_t> TargetPixels(RenderTarget& target, uint32_t width, uint32_t height)
{
    IDirect3DSurface9* surface = target.GetRenderSurface();
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&pixels[size_t(y) * width], surface->Bits() + size_t(y) * uint32_t(surface->Pitch()), width * 4);
    return pixels;
}

} // namespace UITest
