// The demo data's procedural textures: the block encoders read back through the device's own
// decoder, the mip chains, the DDS files through the image loader, pictures that repeat without
// a seam, and the demo's texture files named once each beside the models and the world.
#include "Platform/d3dx/D3DXImage.h"
#include "Platform/gpu/PixelFormat.h"
#include "mesh/MeshDemo.h"
#include "textures/DemoTextures.h"
#include "textures/ProceduralImages.h"
#include "textures/TextureEncoding.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace Vesk::textures
{
namespace
{

using Block = std::array<Rgba, 16>;

// A block decoded by the device.
Block Decode(D3DFORMAT format, const uint8_t* bits)
{
    Block out;
    for (uint32_t i = 0; i < 16; ++i)
    {
        const Gpu::Color4 c = Gpu::ReadTexel(format, bits, 0, i % 4, i / 4);
        out[i] = {c.r, c.g, c.b, c.a};
    }
    return out;
}

float MaxColourError(const Block& a, const Block& b)
{
    float e = 0.0f;
    for (size_t i = 0; i < 16; ++i)
        e = std::max({e, std::fabs(a[i].r - b[i].r), std::fabs(a[i].g - b[i].g), std::fabs(a[i].b - b[i].b)});
    return e;
}

TEST(DemoTextureBlocks, SimpleBlocksDecodeToWhatWasEncoded)
{
    // One colour: within the 5-6-5 steps. Two colours: both end points, exactly as quantised.
    Block flat;
    flat.fill({0.3f, 0.6f, 0.2f, 1.0f});
    const auto dxt1 = EncodeDxt1Block(flat);
    EXPECT_LE(MaxColourError(Decode(D3DFMT_DXT1, dxt1.data()), flat), 1.0f / 62.0f);

    Block two;
    for (size_t i = 0; i < 16; ++i)
        two[i] = (i % 3 == 0) ? Rgba{1.0f, 1.0f, 1.0f, 1.0f} : Rgba{0.0f, 0.0f, 0.0f, 1.0f};
    const Block decoded = Decode(D3DFMT_DXT1, EncodeDxt1Block(two).data());
    EXPECT_LE(MaxColourError(decoded, two), 0.001f);
    for (const Rgba& t : decoded)
        EXPECT_EQ(t.a, 1.0f);

    // A gradient along one axis: every texel within a third of the range of its palette entry.
    Block ramp;
    for (size_t i = 0; i < 16; ++i)
    {
        const float t = float(i) / 15.0f;
        ramp[i] = {0.2f + 0.6f * t, 0.1f + 0.3f * t, 0.7f - 0.5f * t, 1.0f};
    }
    EXPECT_LE(MaxColourError(Decode(D3DFMT_DXT1, EncodeDxt1Block(ramp).data()), ramp), 0.6f / 6.0f + 0.02f);
    EXPECT_LE(MaxColourError(Decode(D3DFMT_DXT5, EncodeDxt5Block(ramp).data()), ramp), 0.6f / 6.0f + 0.02f);
}

TEST(DemoTextureBlocks, AlphaIsCutOutInDxt1AndGradedInDxt5)
{
    Block leaf;
    for (size_t i = 0; i < 16; ++i)
        leaf[i] = {0.2f, 0.5f, 0.1f, i < 6 ? 0.0f : (i < 8 ? 0.4f : 1.0f)};
    const Block cut = Decode(D3DFMT_DXT1, EncodeDxt1Block(leaf).data());
    for (size_t i = 0; i < 16; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(cut[i].a, leaf[i].a < 0.5f ? 0.0f : 1.0f);
        if (cut[i].a > 0.0f)
        {
            EXPECT_NEAR(cut[i].g, 0.5f, 0.02f);
        }
    }
    // Every alpha 0 .. 1 in sixteenths: the eight steps between the ends keep each within half a
    // step.
    Block glass;
    for (size_t i = 0; i < 16; ++i)
        glass[i] = {0.6f, 0.8f, 0.8f, float(i) / 15.0f};
    const Block graded = Decode(D3DFMT_DXT5, EncodeDxt5Block(glass).data());
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(graded[i].a, glass[i].a, 0.5f / 7.0f + 0.005f) << i;
    // All transparent: nothing of the colour is left to show.
    Block clear;
    clear.fill({0.5f, 0.5f, 0.5f, 0.0f});
    for (const Rgba& t : Decode(D3DFMT_DXT1, EncodeDxt1Block(clear).data()))
        EXPECT_EQ(t.a, 0.0f);
}

// The mean error of a picture's first level through the device's decoder.
float MeanError(const Image& image, TextureFormat format, bool withAlpha)
{
    const std::string dds = DdsFile({image}, format);
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(dds.data()) + 128;
    const D3DFORMAT f = format == TextureFormat::DXT1 ? D3DFMT_DXT1 : D3DFMT_DXT5;
    const int32_t pitch = int32_t(Gpu::RowPitch(f, image.width));
    double sum = 0.0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
        {
            const Gpu::Color4 c = Gpu::ReadTexel(f, bits, pitch, x, y);
            const Rgba& t = image.At(x, y);
            sum += std::fabs(c.r - t.r) + std::fabs(c.g - t.g) + std::fabs(c.b - t.b);
            if (withAlpha)
                sum += std::fabs(c.a - t.a);
        }
    return float(sum / (double(image.width) * image.height * (withAlpha ? 4 : 3)));
}

TEST(DemoTextureBlocks, TheSurfacesSurviveTheirBlockFormat)
{
    const struct
    {
        const char* name;
        Image image;
        TextureFormat format;
    } cases[] = {
        {"plaster", Plaster(64), TextureFormat::DXT1},
        {"brick", Brick(64), TextureFormat::DXT1},
        {"wood", WoodPlanks(64), TextureFormat::DXT1},
        {"grass", Grass(64), TextureFormat::DXT1},
        {"uniform", FigureAtlas(64, FigureDress::Uniform), TextureFormat::DXT1},
        {"glass", Glass(64), TextureFormat::DXT5},
    };
    for (const auto& c : cases)
        EXPECT_LT(MeanError(c.image, c.format, c.format == TextureFormat::DXT5), 0.02f) << c.name;
}

TEST(DemoTextureMips, EachLevelAveragesTheOneAbove)
{
    Image checker(4, 2);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            checker.At(x, y) = (x + y) % 2 ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0};
    const std::vector<Image> chain = MipChain(checker);
    ASSERT_EQ(chain.size(), 3u); // 4 x 2, 2 x 1, 1 x 1
    EXPECT_EQ(chain[1].width, 2u);
    EXPECT_EQ(chain[1].height, 1u);
    EXPECT_EQ(chain[2].width, 1u);
    for (const Image& level : {chain[1], chain[2]})
        for (const Rgba& t : level.texels)
        {
            EXPECT_FLOAT_EQ(t.r, 0.5f);
            EXPECT_FLOAT_EQ(t.a, 0.5f);
        }
    EXPECT_EQ(MipChain(Plaster(256)).size(), 9u);
    EXPECT_EQ(MipChain(Plaster(256), 3).size(), 3u);
    EXPECT_TRUE(MipChain(Image()).empty());
}

TEST(DemoTextureFiles, TheImageLoaderReadsEveryLevel)
{
    const struct
    {
        TextureFormat format;
        D3DFORMAT d3d;
    } cases[] = {{TextureFormat::DXT1, D3DFMT_DXT1}, {TextureFormat::DXT5, D3DFMT_DXT5},
                 {TextureFormat::A8R8G8B8, D3DFMT_A8R8G8B8}};
    const Image sky = Sky(64, 32);
    for (const auto& c : cases)
    {
        const std::string dds = DdsFile(MipChain(sky), c.format);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), uint32_t(dds.size()), &info), D3D_OK);
        EXPECT_EQ(info.Width, 64u);
        EXPECT_EQ(info.Height, 32u);
        EXPECT_EQ(info.MipLevels, 7u); // 64 x 32 down to 1 x 1
        EXPECT_EQ(info.Format, c.d3d);
        // The file holds the levels and nothing past them.
        size_t bytes = 128;
        for (uint32_t w = 64, h = 32, l = 0; l < 7; ++l, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
            bytes += Gpu::LevelBytes(c.d3d, w, h);
        EXPECT_EQ(dds.size(), bytes);
        // The uncompressed texel is the picture's, packed as ARGB.
        if (c.format == TextureFormat::A8R8G8B8)
        {
            uint32_t first = 0;
            std::memcpy(&first, dds.data() + 128, 4);
            EXPECT_EQ(first, PackArgb(sky.At(0, 0)));
        }
    }
    EXPECT_TRUE(DdsFile({}, TextureFormat::DXT1).empty());
}

// How much a picture changes between neighbouring columns (and rows), summed down each: across
// its edge no more than across the roughest of its inner boundaries (a picture of cells, bricks or
// planks has its steps on their joints, so the edge is measured against them, not the average).
void ExpectSeamless(const char* name, const Image& image)
{
    const uint32_t w = image.width, h = image.height;
    auto diff = [](const Rgba& a, const Rgba& b)
    { return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b); };
    double innerColumns = 0.0, edgeColumns = 0.0, innerRows = 0.0, edgeRows = 0.0;
    for (uint32_t x = 0; x < w; ++x)
    {
        double sum = 0.0;
        for (uint32_t y = 0; y < h; ++y)
            sum += diff(image.At(x, y), image.At((x + 1) % w, y));
        (x + 1 == w ? edgeColumns : innerColumns) = std::max(x + 1 == w ? edgeColumns : innerColumns, sum);
    }
    for (uint32_t y = 0; y < h; ++y)
    {
        double sum = 0.0;
        for (uint32_t x = 0; x < w; ++x)
            sum += diff(image.At(x, y), image.At(x, (y + 1) % h));
        (y + 1 == h ? edgeRows : innerRows) = std::max(y + 1 == h ? edgeRows : innerRows, sum);
    }
    EXPECT_LE(edgeColumns, innerColumns * 1.1 + 0.01) << name << " left and right";
    EXPECT_LE(edgeRows, innerRows * 1.1 + 0.01) << name << " top and bottom";
}

TEST(DemoTexturePictures, TheSurfacesRepeatWithoutASeam)
{
    ExpectSeamless("plaster", Plaster(128));
    ExpectSeamless("brick", Brick(128));
    ExpectSeamless("concrete", Concrete(128));
    ExpectSeamless("wood", WoodPlanks(128));
    ExpectSeamless("grass", Grass(128));
    ExpectSeamless("soil", Soil(128));
    ExpectSeamless("bark", Bark(128));
    ExpectSeamless("metal", Metal(128));
    ExpectSeamless("leaves", Leaves(128));
    ExpectSeamless("cloth", Cloth(128, {0.5f, 0.2f, 0.1f, 1.0f}));
    // The noise itself wraps at its period and stays in 0..1.
    for (float v : {0.1f, 0.5f, 0.93f})
    {
        EXPECT_NEAR(ValueNoise(0.0f, v, 8, 3), ValueNoise(1.0f, v, 8, 3), 1e-5f);
        EXPECT_NEAR(Fractal(v, 0.0f, 4, 5, 3), Fractal(v, 1.0f, 4, 5, 3), 1e-5f);
    }
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < 1000; ++i)
    {
        const float n = Fractal(float(i) * 0.0137f, float(i) * 0.0071f, 4, 5, 9);
        lo = std::min(lo, n);
        hi = std::max(hi, n);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_GT(hi - lo, 0.3f); // and it varies
}

TEST(DemoTexturePictures, TheFiguresClothesDifferAndTheirSkinIsTheSame)
{
    const Image civilian = FigureAtlas(64, FigureDress::Civilian), uniform = FigureAtlas(64, FigureDress::Uniform);
    auto mean = [](const Image& image, uint32_t column)
    {
        Rgba m{0, 0, 0, 0};
        uint32_t n = 0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = column * image.width / 4; x < (column + 1) * image.width / 4; ++x, ++n)
            {
                m.r += image.At(x, y).r;
                m.g += image.At(x, y).g;
                m.b += image.At(x, y).b;
            }
        return Rgba{m.r / float(n), m.g / float(n), m.b / float(n), 1.0f};
    };
    const Rgba skinA = mean(civilian, 0), skinB = mean(uniform, 0);
    EXPECT_NEAR(skinA.r, skinB.r, 0.01f);
    EXPECT_GT(skinA.r, skinA.b + 0.2f); // warm
    for (uint32_t column = 1; column < 4; ++column)
    {
        const Rgba a = mean(civilian, column), b = mean(uniform, column);
        EXPECT_GT(std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b), 0.1f) << column;
    }
    // The body's boxes map into their part's column.
    EXPECT_EQ(writers::FigureAtlasColumnOf("head"), 0u);
    EXPECT_EQ(writers::FigureAtlasColumnOf("l_finger"), 0u);
    EXPECT_EQ(writers::FigureAtlasColumnOf("chest"), 1u);
    EXPECT_EQ(writers::FigureAtlasColumnOf("r_forearm"), 1u);
    EXPECT_EQ(writers::FigureAtlasColumnOf("l_calf"), 2u);
    EXPECT_EQ(writers::FigureAtlasColumnOf("r_toe_end"), 3u);
}

TEST(DemoTexturePictures, NormalAndSpecularMapsFollowTheHeight)
{
    // Flat: straight up. A ramp rising along x (wrapping back at the edge): tilted against x,
    // level along y. Specular: the base plus the height's share, clamped.
    Image flat(8, 8), ramp(8, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            flat.At(x, y) = {0.5f, 0.5f, 0.5f, 1.0f};
            ramp.At(x, y) = {float(x) / 8.0f, 0.0f, 0.0f, 1.0f};
        }
    const Image up = NormalMap(flat, 4.0f), tilted = NormalMap(ramp, 4.0f);
    EXPECT_FLOAT_EQ(up.At(3, 3).r, 0.5f);
    EXPECT_FLOAT_EQ(up.At(3, 3).g, 0.5f);
    EXPECT_FLOAT_EQ(up.At(3, 3).b, 1.0f);
    const Rgba inside = tilted.At(3, 3);
    EXPECT_LT(inside.r, 0.5f);
    EXPECT_FLOAT_EQ(inside.g, 0.5f);
    const float x = inside.r * 2.0f - 1.0f, z = inside.b * 2.0f - 1.0f;
    EXPECT_NEAR(x / z, -1.0f, 1e-4f); // slope (1/8 - -1/8) x 4 = 1 per texel pair
    EXPECT_GT(tilted.At(0, 3).r, 0.5f) << "the wrap from the top of the ramp back to its foot";
    const Image gloss = SpecularMap(ramp, 0.2f, 1.0f);
    EXPECT_FLOAT_EQ(gloss.At(0, 0).r, 0.2f);
    EXPECT_FLOAT_EQ(gloss.At(7, 0).g, 1.0f);
}

TEST(DemoTextureFiles, EveryPictureIsWrittenOnceBesideTheModelsAndTheWorld)
{
    std::multiset<std::string> paths;
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        paths.insert(f.path);
    for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
        paths.insert(f.path);
    for (const char* picture :
         {kPlasterTexturePath, kBrickTexturePath, kConcreteTexturePath, kWoodTexturePath, kMetalTexturePath,
          kClothTexturePath, kGlassTexturePath, kGrassTexturePath, kSoilTexturePath, kBarkTexturePath,
          kLeavesTexturePath, kSkyTexturePath, kFigureCivilianTexturePath, kFigureUniformTexturePath,
          kTreeTexturePath})
        EXPECT_EQ(paths.count(picture), 1u) << picture;
    // And each is a DDS file with its levels down to 1 x 1.
    for (const auto& files : {ModelTextureFiles(), WorldTextureFiles()})
        for (const TextureFile& f : files)
        {
            D3DXIMAGE_INFO info{};
            ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(f.bytes.data(), uint32_t(f.bytes.size()), &info), D3D_OK)
                << f.path;
            EXPECT_EQ(1u << (info.MipLevels - 1), std::max(info.Width, info.Height)) << f.path;
        }
}

} // namespace
} // namespace Vesk::textures
