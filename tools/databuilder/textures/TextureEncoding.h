// The demo textures' files: mip chains (each level the 2 x 2 box average of the one before it),
// the block formats DXT1 (colour, one bit of alpha) and DXT5 (colour and interpolated alpha) by a
// range fit along the block's main colour axis, and DDS files of every level.
#pragma once

#include "textures/ProceduralImages.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::textures
{

enum class TextureFormat
{
    A8R8G8B8,
    DXT1, // alpha read as a cut-out: a texel below half alpha is transparent
    DXT5,
};

// The levels from the picture down to 1 x 1 (or `levels` of them when not 0). A picture of odd
// size keeps its last row or column in the smaller level's last texel.
std::vector<Image> MipChain(const Image& image, uint32_t levels = 0);

// One 4 x 4 block, texels in rows (missing texels of a small level repeat the ones it has).
std::array<uint8_t, 8> EncodeDxt1Block(const std::array<Rgba, 16>& texels);
std::array<uint8_t, 16> EncodeDxt5Block(const std::array<Rgba, 16>& texels);

// A texel as the 8-bit ARGB word the uncompressed format stores.
uint32_t PackArgb(const Rgba& c);

// A DDS file of the levels (as MipChain gives them) in the format.
std::string DdsFile(const std::vector<Image>& levels, TextureFormat format);

} // namespace Vesk::textures
