// In-place surface operations: conversion to another layout, to grey, and HSV adjustment.
#include "Internal.h"

#include <cstdlib>

using namespace pixkit;

// Changes a surface's pixels without changing its width or height. Conversion builds a temporary
// surface in the target layout, lets a convertor chosen for the two formats fill it, then takes
// over its pixel block; an 8-bit target without colour masks goes to the grey conversion instead.
// Failures are detected before the old pixels are touched, so a result of 0 leaves the image
// intact. The HSV adjustment works in place, on the palette entries or on the pixels themselves.
int UI_Surface::Convert(UI_PixelFormat& format)
{
    if (!m_Width || !m_Height || !m_Pixels)
        return 0;
    if (format == m_Format)
        return 1;
    if (format.m_BitDepth == 8 && !format.m_RedMask && !format.m_GreenMask && !format.m_BlueMask)
        return ConvertToGrayscale();
    UI_Surface temp;
    if (!temp.Create(&format, m_Width, m_Height))
        return 0;
    PXL_CONVERTOR conv = PXL_FindConvertor(&m_Format, &temp.m_Format);
    if (!conv)
        return 0;
    // The convertor receives only the two formats, so the owner pointers must be right before the
    // call for it to reach the pixels.
    m_Format.m_Owner = this;
    conv(&temp.m_Format, &m_Format);
    std::free(m_Pixels);
    m_Pixels = temp.m_Pixels;
    m_Pitch = temp.m_Pitch;
    // The block now belongs to this surface; without clearing the pointer, temp's destructor would
    // free it.
    temp.m_Pixels = nullptr;
    m_Format = temp.m_Format;
    // temp is about to be destroyed, so the format must name this surface as its owner.
    m_Format.m_Owner = this;
    return 1;
}

int UI_Surface::Convert(int code)
{
    UI_PixelFormat f;
    if (code <= 0 || !f.Create(static_cast<uint32_t>(code)) || f.m_BitDepth == 0)
        return 0;
    return Convert(f);
}

namespace
{
uint8_t Grey(uint32_t r, uint32_t g, uint32_t b)
{
    double v =
        static_cast<double>(0.114f) * b + static_cast<double>(0.587f) * g + static_cast<double>(0.299f) * r;
    // The fraction is dropped: red 200, green 100, blue 50 gives 59.8 + 58.7 + 5.7 = 124.2, stored
    // as 124.
    return static_cast<uint8_t>(v > 255.0 ? 255 : static_cast<int>(v));
}
} // namespace

int UI_Surface::ConvertToGrayscale()
{
    UI_PixelFormat target;
    target.Create(1u);
    target.CreateGrayscalePalette();
    uint32_t depth = m_Format.m_BitDepth;
    if (!m_Pixels)
        return 0;
    if (m_Format.m_Palette)
    {
        tagPALETTEENTRY* pal = m_Format.m_Palette;
        // peFlags serves as a lookup table from index to grey level. It must be complete before
        // the pixels are rewritten, and it goes away with the old palette when the format is
        // replaced.
        for (int i = 0; i < 256; ++i)
            pal[i].peFlags = Grey(pal[i].peRed, pal[i].peGreen, pal[i].peBlue);
        // The count includes any row padding, which is harmless because a byte cannot index past
        // 256 entries. This path keeps the pitch.
        size_t n = static_cast<size_t>(m_Pitch) * m_Height;
        for (size_t i = 0; i < n; ++i)
            m_Pixels[i] = pal[m_Pixels[i]].peFlags;
        m_Format = target;
        m_Format.m_Owner = this;
        return 1;
    }
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(m_Width) * m_Height));
    if (!out)
        return 0;
    uint32_t bytes = depth / 8;
    for (uint32_t y = 0; y < m_Height; ++y)
    {
        const uint8_t* p = m_Pixels + static_cast<size_t>(y) * m_Pitch;
        uint8_t* o = out + static_cast<size_t>(y) * m_Width;
        for (uint32_t x = 0; x < m_Width; ++x, p += bytes)
        {
            uint32_t v = LoadPixel(p, bytes);
            o[x] = Grey(m_Format.GetRed(v), m_Format.GetGreen(v), m_Format.GetBlue(v));
        }
    }
    std::free(m_Pixels);
    m_Pixels = out;
    // The new block has one byte per pixel and no padding, so the pitch shrinks to the width.
    m_Pitch = m_Width;
    m_Format = target;
    m_Format.m_Owner = this;
    return 1;
}

namespace
{
void AdjustColor(uint32_t& r, uint32_t& g, uint32_t& b, float shift, float sf, float vf)
{
    float h, s, v;
    RGBtoHSV(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), &h, &s, &v);
    h += shift;
    s *= sf;
    v *= vf;
    // Value runs to 255 but saturation only to 1, hence the different limits. A value of 200 with
    // factor 1.5 would reach 300 and is held at 255.
    if (v > 255.0f)
        v = 255.0f;
    if (s > 1.0f)
        s = 1.0f;
    // factors below zero (arguments below -1) give black or grey rather than wrapped colours
    if (!(v > 0.0f))
        v = 0.0f;
    if (!(s > 0.0f))
        s = 0.0f;
    unsigned char nr, ng, nb;
    HSVtoRGB(h, s, v, &nr, &ng, &nb);
    r = nr;
    g = ng;
    b = nb;
}
} // namespace

void UI_Surface::HSV(float hue, float saturation, float value)
{
    // Hue is a fraction of a full turn, so 0.5 shifts by 180 degrees. The other two are offsets
    // from no change: 0 keeps the channel, 0.5 scales it by 1.5, -1 removes it.
    float shift = hue * 360.0f, sf = saturation + 1.0f, vf = value + 1.0f;
    uint32_t depth = m_Format.m_BitDepth;
    const UI_PixelFormat& f = m_Format;
    bool pixels = depth == 32 || depth == 16 || depth == 24 || (depth == 8 && !f.m_Palette);
    if (!pixels)
    {
        // With a palette, recolouring the entries is enough; the pixel indices stay as they are.
        if (f.m_Palette)
            for (int i = 0; i < 256; ++i)
            {
                tagPALETTEENTRY& e = f.m_Palette[i];
                uint32_t r = e.peRed, g = e.peGreen, b = e.peBlue;
                AdjustColor(r, g, b, shift, sf, vf);
                e.peRed = static_cast<uint8_t>(r);
                e.peGreen = static_cast<uint8_t>(g);
                e.peBlue = static_cast<uint8_t>(b);
            }
        return;
    }
    if (!m_Pixels)
        return;
    uint32_t bytes = depth / 8;
    for (uint32_t y = 0; y < m_Height; ++y)
    {
        uint8_t* p = m_Pixels + static_cast<size_t>(y) * m_Pitch;
        for (uint32_t x = 0; x < m_Width; ++x, p += bytes)
        {
            uint32_t v = LoadPixel(p, bytes);
            // The loss shift widens a narrow channel towards 8 bits and is undone when storing. A
            // 5-bit red of 31 with loss 3 becomes 248.
            uint32_t r = (((v & f.m_RedMask) >> f.m_RedBase) << f.m_RedLoss) & 0xFF;
            uint32_t g = (((v & f.m_GreenMask) >> f.m_GreenBase) << f.m_GreenLoss) & 0xFF;
            uint32_t b = (((v & f.m_BlueMask) >> f.m_BlueBase) << f.m_BlueLoss) & 0xFF;
            AdjustColor(r, g, b, shift, sf, vf);
            StorePixel(p, bytes,
                       ((r >> f.m_RedLoss) << f.m_RedBase) | ((g >> f.m_GreenLoss) << f.m_GreenBase) |
                           ((b >> f.m_BlueLoss) << f.m_BlueBase));
        }
    }
}
