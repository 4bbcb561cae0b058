/*
 * Turns the procedural pictures into finished DDS files in memory, each paired with the path that
 * materials use for it. Both lists work alike: a painter makes the picture at one of two sizes,
 * and File adds the mip levels and encodes them. The tree's picture is put together here from two
 * others, so that one texture serves trunk and crown.
 */
#include "textures/DemoTextures.h"

#include "textures/ProceduralImages.h"
#include "textures/TextureEncoding.h"

namespace Vesk::textures
{

namespace
{

// Sizes: the walls and floors the camera comes close to at 256, the rest smaller.
constexpr uint32_t kLarge = 256, kSmall = 128;

// The mip levels are made from the uncompressed picture, before encoding, so block compression
// errors do not pass from one level to the next.
std::string File(const Image& image, TextureFormat format)
{
    return DdsFile(MipChain(image), format);
}

// At size 128, columns 0 to 63 read the bark's columns 0, 2, up to 126, and columns 64 to 127 read
// the same columns of the leaves. Rows are not squeezed.
Image TreePicture(uint32_t size)
{
    const Image bark = Bark(size), leaves = Leaves(size);
    Image tree(size, size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
        {
            // Each half squeezes its whole picture (every second column).
            const uint32_t sx = (x * 2) % size;
            Rgba c = x < size / 2 ? bark.At(sx, y) : leaves.At(sx, y);
            if (x >= size / 2 && c.a < 0.5f)
                c = {0.16f, 0.30f, 0.08f, 1.0f}; // the crown's depth between the leaves
            // Gaps between leaves were filled above, so the whole picture is opaque and fits DXT1.
            c.a = 1.0f;
            tree.At(x, y) = c;
        }
    return tree;
}

} // namespace

std::vector<TextureFile> ModelTextureFiles()
{
    return {
        {kWoodTexturePath, File(WoodPlanks(kLarge), TextureFormat::DXT1)},
        {kConcreteTexturePath, File(Concrete(kLarge), TextureFormat::DXT1)},
        {kMetalTexturePath, File(Metal(kSmall), TextureFormat::DXT1)},
        {kClothTexturePath, File(Cloth(kSmall, {0.55f, 0.16f, 0.12f, 1.0f}), TextureFormat::DXT1)},
        {kFigureCivilianTexturePath, File(FigureAtlas(kSmall, FigureDress::Civilian), TextureFormat::DXT1)},
        {kFigureUniformTexturePath, File(FigureAtlas(kSmall, FigureDress::Uniform), TextureFormat::DXT1)},
    };
}

// Glass alone has graded alpha and takes DXT5; Leaves gives only 0 or 1. The sky is twice as wide
// as it is high.
std::vector<TextureFile> WorldTextureFiles()
{
    return {
        {kPlasterTexturePath, File(Plaster(kLarge), TextureFormat::DXT1)},
        {kBrickTexturePath, File(Brick(kLarge), TextureFormat::DXT1)},
        {kGlassTexturePath, File(Glass(kSmall), TextureFormat::DXT5)},
        {kGrassTexturePath, File(Grass(kLarge), TextureFormat::DXT1)},
        {kSoilTexturePath, File(Soil(kLarge), TextureFormat::DXT1)},
        {kBarkTexturePath, File(Bark(kSmall), TextureFormat::DXT1)},
        {kLeavesTexturePath, File(Leaves(kSmall), TextureFormat::DXT1)},
        {kSkyTexturePath, File(Sky(kLarge, kSmall), TextureFormat::DXT1)},
        {kTreeTexturePath, File(TreePicture(kSmall), TextureFormat::DXT1)},
    };
}

} // namespace Vesk::textures
