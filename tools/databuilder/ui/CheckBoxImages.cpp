/*
 * Draws both states of a 16 x 16 check box texel by texel through callbacks given to the TGA
 * writer, with the frame taking precedence over the tick and the tick over the inside.
 */
#include "ui/CheckBoxImages.h"

#include "ImageWriter.h"

#include <cstdint>
#include <cstdlib>

namespace Vesk::uiwriters
{

namespace
{

constexpr uint32_t kSize = 16;
constexpr uint32_t kFrame = 0xFFD0D0D0u;
constexpr uint32_t kInside = 0xC0202020u;
constexpr uint32_t kTick = 0xFF40E040u;

bool OnFrame(uint32_t x, uint32_t y)
{
    return x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1;
}

// A tick from (3, 8) down to (6, 11), then up to (12, 4), two texels thick.
bool OnTick(uint32_t x, uint32_t y)
{
    // Signed values are needed because the differences below can be negative.
    const int ix = int(x), iy = int(y);
    if (ix >= 3 && ix <= 6)
        return std::abs(iy - (ix + 5)) <= 1;
    // Integer division steps the long stroke upwards: column 8 centres on 11 - 14 / 6 = 9 and
    // column 12 on 11 - 7 = 4.
    if (ix > 6 && ix <= 12)
        return std::abs(iy - (11 - (ix - 6) * 7 / 6)) <= 1;
    return false;
}

} // namespace

std::vector<UIDemoFile> CheckBoxImages()
{
    const std::string unchecked = imagewriter::Tga(kSize, kSize, [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                   { return OnFrame(x, y) ? kFrame : kInside; });
    const std::string checked = imagewriter::Tga(kSize, kSize, [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                 { return OnFrame(x, y) ? kFrame : OnTick(x, y) ? kTick : kInside; });
    return {{"ui\\checked.tga", checked}, {"ui\\unchecked.tga", unchecked}};
}

} // namespace Vesk::uiwriters
