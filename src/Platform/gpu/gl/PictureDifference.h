// How far two pictures of one size are apart, channel by channel. The OpenGL device's pictures are
// held to the software device's within kChannelTolerance levels per channel on all but
// kPixelShare of the pixels: the two rasterisers differ in coverage along edges and in the
// rounding of interpolation and filtering, never by more on whole areas.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Vesk::Gpu::Gl
{

constexpr uint32_t kChannelTolerance = 6;
constexpr double kPixelShare = 0.01;

struct PictureDifference
{
    size_t over = 0;               // pixels with a channel off by more than the tolerance
    double share = 0;              // their share of the picture
    uint32_t largest = 0;          // the largest difference of any channel
    size_t firstOver = ~size_t(0); // the first of them, or none
    bool Agree() const { return share <= kPixelShare; }
};

// Pictures of different sizes, or empty ones, are all off.
inline PictureDifference ComparePictures(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    PictureDifference d;
    if (a.size() != b.size() || a.empty())
        return {a.size() > b.size() ? a.size() : b.size(), 1.0, 255, 0};
    for (size_t i = 0; i < a.size(); ++i)
    {
        uint32_t worst = 0;
        for (uint32_t shift = 0; shift < 32; shift += 8)
            worst =
                std::max(worst, uint32_t(std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255))));
        d.largest = std::max(d.largest, worst);
        if (worst > kChannelTolerance && d.over++ == 0)
            d.firstOver = i;
    }
    d.share = double(d.over) / double(a.size());
    return d;
}

// "3.2% of the pixels over (largest 9), the first at (x, y): AARRGGBB against AARRGGBB".
inline std::string Describe(const PictureDifference& d, const std::vector<uint32_t>& a,
                            const std::vector<uint32_t>& b, uint32_t width)
{
    if (a.size() != b.size() || a.empty() || width == 0)
        return std::to_string(a.size()) + " pixels against " + std::to_string(b.size());
    char text[200];
    if (d.over == 0)
        std::snprintf(text, sizeof text, "no pixel over (largest %u)", unsigned(d.largest));
    else
        std::snprintf(text, sizeof text,
                      "%.3f%% of the pixels over (largest %u), the first at (%zu, %zu): %08X against %08X",
                      d.share * 100, unsigned(d.largest), d.firstOver % width, d.firstOver / width,
                      unsigned(a[d.firstOver]), unsigned(b[d.firstOver]));
    return text;
}

} // namespace Vesk::Gpu::Gl
