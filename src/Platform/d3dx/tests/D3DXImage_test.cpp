// Image files made by ImageMagick (files no one here wrote) read into textures and compared
// with ImageMagick's own decoding; corrupt files are refused; screenshots and DDS files round
// trip.
#include "Platform/d3dx/D3DXImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool HaveConvert()
{
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

class D3DXImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "d3dx_image";
        fs::create_directories(m_Dir);
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.Windowed = 1;
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev), D3D_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(m_Dev->Release(), 0u);
        m_D3D->Release();
    }

    // Runs ImageMagick; false when it fails.
    bool Convert(const std::string& args)
    {
        return std::system(("convert " + args + " >/dev/null 2>&1").c_str()) == 0;
    }

    // ImageMagick's own decoding as ARGB words.
    std::vector<uint32_t> Reference(const fs::path& file, uint32_t& w, uint32_t& h)
    {
        fs::path raw = m_Dir / (file.filename().string() + ".rgba");
        fs::path dims = m_Dir / (file.filename().string() + ".txt");
        // Orientation tags (TGA origins) are applied, as a viewer shows the image.
        if (!Convert(file.string() + "[0] -auto-orient -depth 8 rgba:" + raw.string()))
            return {};
        std::system(("identify -format '%w %h' " + file.string() + "[0] > " + dims.string() + " 2>/dev/null")
                        .c_str());
        std::ifstream d(dims);
        d >> w >> h;
        std::vector<uint8_t> bytes = ReadAll(raw);
        std::vector<uint32_t> out;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            out.push_back((uint32_t(bytes[i + 3]) << 24) | (uint32_t(bytes[i]) << 16) |
                          (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2]);
        return out;
    }

    // Loads the file as an A8R8G8B8 texture and compares it with the reference.
    void ExpectSameAsImageMagick(const fs::path& file, int tolerance, bool compareAlpha)
    {
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> ref = Reference(file, w, h);
        ASSERT_FALSE(ref.empty()) << file;
        std::vector<uint8_t> bytes = ReadAll(file);
        D3DXIMAGE_INFO info;
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), D3D_OK)
            << file;
        EXPECT_EQ(info.Width, w);
        EXPECT_EQ(info.Height, h);
        IDirect3DTexture9* tex = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Dev, bytes.data(), uint32_t(bytes.size()),
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8,
                                                      D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                                      nullptr, nullptr, &tex),
                  D3D_OK)
            << file;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        int worst = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                uint32_t a = static_cast<const uint32_t*>(lr.pBits)[y * (uint32_t(lr.Pitch) / 4) + x];
                uint32_t b = ref[y * w + x];
                for (int shift : {0, 8, 16, 24})
                {
                    if (shift == 24 && !compareAlpha)
                        continue;
                    worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
                }
            }
        EXPECT_LE(worst, tolerance) << file;
        tex->UnlockRect(0);
        tex->Release();

        // Seeds for the image fuzzer.
        fs::path seeds = fs::path(VESK_FUZZ_SEED_DIR) / "d3dx_image";
        fs::create_directories(seeds);
        fs::copy_file(file, seeds / file.filename(), fs::copy_options::overwrite_existing);
    }

    fs::path m_Dir;
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
};

} // namespace

TEST_F(D3DXImageTest, FilesMadeByImageMagick)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    // A colourful source with alpha: a gradient with a translucent checker over it.
    fs::path src = m_Dir / "source.png";
    ASSERT_TRUE(
        Convert("-size 13x9 gradient:'#ff2000-#0040ff' \\( -size 13x9 pattern:checkerboard -alpha set "
                "-channel A -evaluate set 60% \\) -compose over -composite -alpha set " +
                src.string()));
    fs::path src2 = m_Dir / "source_alpha.png";
    ASSERT_TRUE(Convert("-size 12x8 gradient:'#ff000080-#00ff00ff' " + src2.string()));
    struct Case
    {
        const char* name;
        const char* options;
        const fs::path* from;
        int tolerance;
        bool alpha;
    };
    const Case cases[] = {
        {"plain.bmp", "-type TrueColor", &src, 0, false},
        {"palette.bmp", "-type Palette -colors 16", &src, 0, false},
        {"true.tga", "-alpha off", &src, 0, false},
        {"alpha.tga", "", &src2, 0, true},
        {"rle.tga", "-compress RLE", &src2, 0, true},
        {"gray.tga", "-colorspace Gray", &src, 0, false},
        {"photo.jpg", "-quality 90", &src, 2, false},
        {"rgba.dds", "-define dds:compression=none -define dds:mipmaps=0", &src2, 0, true},
        {"dxt1.dds", "-define dds:compression=dxt1 -define dds:mipmaps=0", &src, 3, false},
        {"dxt5.dds", "-define dds:compression=dxt5 -define dds:mipmaps=0", &src2, 3, true},
    };
    for (const Case& c : cases)
    {
        fs::path out = m_Dir / c.name;
        ASSERT_TRUE(Convert(c.from->string() + " " + c.options + " " + out.string())) << c.name;
        ExpectSameAsImageMagick(out, c.tolerance, c.alpha);
    }
}

TEST_F(D3DXImageTest, DdsLayoutsAndMipChains)
{
    // A 2D texture with its mip chain, written as DDS and read back level by level.
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    for (uint32_t l = 0; l < tex->GetLevelCount(); ++l)
    {
        IDirect3DSurface9* s = tex->Level(0, l);
        for (uint32_t y = 0; y < s->Height(); ++y)
            for (uint32_t x = 0; x < s->Width(); ++x)
                reinterpret_cast<uint32_t*>(s->Bits())[y * (uint32_t(s->Pitch()) / 4) + x] =
                    0xFF000000u | (l << 20) | (x << 8) | y;
    }
    fs::path file = m_Dir / "chain.dds";
    ASSERT_EQ(D3DXSaveTextureToFileA(file.string().c_str(), D3DXIFF_DDS, tex, nullptr), D3D_OK);
    std::vector<uint8_t> bytes = ReadAll(file);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), D3D_OK);
    EXPECT_EQ(info.MipLevels, 4u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    IDirect3DTexture9* back = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  m_Dev, bytes.data(), uint32_t(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &back),
              D3D_OK);
    ASSERT_EQ(back->GetLevelCount(), 4u);
    for (uint32_t l = 0; l < 4; ++l)
        EXPECT_EQ(std::memcmp(back->Level(0, l)->Bits(), tex->Level(0, l)->Bits(),
                              Vesk::Gpu::LevelBytes(D3DFMT_A8R8G8B8, tex->Level(0, l)->Width(),
                                                    tex->Level(0, l)->Height())),
                  0)
            << "level " << l;
    back->Release();
    // Half the size: every level made from the file by filtering.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Dev, bytes.data(), uint32_t(bytes.size()), 4, 2, 0, 0,
                                                  D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &back),
              D3D_OK);
    EXPECT_EQ(back->GetLevelCount(), 3u);
    back->Release();
    tex->Release();

    // Truncated and corrupted DDS files are refused.
    struct Corrupt
    {
        size_t offset;
        uint32_t value;
    };
    const Corrupt corrupt[] = {{4, 100}, {12, 0}, {16, 1u << 30}, {28, 200}, {76, 7}, {80, 0}};
    for (const Corrupt& c : corrupt)
    {
        std::vector<uint8_t> bad = bytes;
        std::memcpy(&bad[c.offset], &c.value, 4);
        EXPECT_NE(D3DXCreateTextureFromFileInMemoryEx(m_Dev, bad.data(), uint32_t(bad.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                      nullptr, &back),
                  D3D_OK)
            << "offset " << c.offset;
    }
    for (size_t cut : {size_t(3), size_t(100), size_t(127), bytes.size() - 1})
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(cut), &info) == D3D_OK &&
                      D3DXCreateTextureFromFileInMemoryEx(m_Dev, bytes.data(), uint32_t(cut), D3DX_DEFAULT,
                                                          D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                          D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                          nullptr, nullptr, &back) == D3D_OK,
                  false)
            << "cut at " << cut;
}

TEST_F(D3DXImageTest, CubeAndVolumeDds)
{
    // Cube: six faces of 4x4 A8R8G8B8 with one mip each, as the header describes.
    auto header = [](uint32_t w, uint32_t h, uint32_t depth, uint32_t caps2)
    {
        std::vector<uint8_t> o(128, 0);
        std::memcpy(o.data(), "DDS ", 4);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&o[at], &v, 4); };
        put(4, 124);
        put(8, 0x1007 | (depth > 1 ? 0x800000 : 0));
        put(12, h);
        put(16, w);
        put(24, depth);
        put(28, 1);
        put(76, 32);
        put(80, 0x41);
        put(88, 32);
        put(92, 0xFF0000);
        put(96, 0xFF00);
        put(100, 0xFF);
        put(104, 0xFF000000u);
        put(108, 0x1000);
        put(112, caps2);
        return o;
    };
    std::vector<uint8_t> cube = header(4, 4, 1, 0x200 | 0xFC00);
    for (uint32_t f = 0; f < 6; ++f)
        for (int i = 0; i < 16; ++i)
        {
            uint32_t c = 0xFF000000u | (f * 40);
            cube.insert(cube.end(), reinterpret_cast<uint8_t*>(&c), reinterpret_cast<uint8_t*>(&c) + 4);
        }
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(cube.data(), uint32_t(cube.size()), &info), D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    IDirect3DCubeTexture9* ct = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_Dev, cube.data(), uint32_t(cube.size()), D3DX_DEFAULT,
                                                      1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &ct),
              D3D_OK);
    for (uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(reinterpret_cast<uint32_t*>(ct->Level(f, 0)->Bits())[5], 0xFF000000u | (f * 40));
    ct->Release();
    cube.resize(cube.size() - 1); // the last face is short
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_Dev, cube.data(), uint32_t(cube.size()), D3DX_DEFAULT,
                                                      1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &ct),
              D3DXERR_INVALIDDATA);

    std::vector<uint8_t> vol = header(2, 2, 3, 0x200000);
    for (uint32_t z = 0; z < 3; ++z)
        for (int i = 0; i < 4; ++i)
        {
            uint32_t c = 0xFF000000u | (z << 16);
            vol.insert(vol.end(), reinterpret_cast<uint8_t*>(&c), reinterpret_cast<uint8_t*>(&c) + 4);
        }
    IDirect3DVolumeTexture9* vt = nullptr;
    ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemoryEx(
                  m_Dev, vol.data(), uint32_t(vol.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &vt),
              D3D_OK);
    const auto* level = vt->Volume(0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->depth, 3u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(level->bits.data())[2 * 4], 0xFF020000u);
    vt->Release();
}

TEST_F(D3DXImageTest, ScreenshotBmpIsReadBackByImageMagick)
{
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(m_Dev->CreateOffscreenPlainSurface(10, 6, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &s, nullptr),
              D3D_OK);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 10; ++x)
            reinterpret_cast<uint32_t*>(s->Bits())[y * (uint32_t(s->Pitch()) / 4) + x] =
                0xFF000000u | (x * 25) << 16 | (y * 40) << 8 | 0x33;
    fs::path file = m_Dir / "shot.bmp";
    RECT r = {2, 1, 9, 6};
    ASSERT_EQ(D3DXSaveSurfaceToFileA(file.string().c_str(), D3DXIFF_BMP, s, nullptr, &r), D3D_OK);
    EXPECT_EQ(D3DXSaveSurfaceToFileA((m_Dir / "no" / "such" / "dir.bmp").string().c_str(), D3DXIFF_BMP, s,
                                     nullptr, nullptr),
              E_FAIL);
    RECT outside = {0, 0, 11, 6};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.string().c_str(), D3DXIFF_BMP, s, nullptr, &outside),
              D3DERR_INVALIDCALL);
    // Our own reader agrees with what was written.
    std::vector<uint8_t> bytes = ReadAll(file);
    Vesk::d3dx::Image img;
    ASSERT_TRUE(Vesk::d3dx::DecodeImage(bytes.data(), bytes.size(), img));
    ASSERT_EQ(img.faces[0][0].width, 7u);
    const uint8_t* p = img.faces[0][0].bits.data();
    EXPECT_EQ(p[2], 2 * 25); // red of source pixel (2, 1)
    EXPECT_EQ(p[1], 40);
    if (HaveConvert())
    {
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> ref = Reference(file, w, h);
        ASSERT_EQ(w, 7u);
        ASSERT_EQ(h, 5u);
        EXPECT_EQ(ref[0] & 0xFFFFFF, uint32_t((2 * 25) << 16 | 40 << 8 | 0x33));
        EXPECT_EQ(ref[4 * 7 + 6] & 0xFFFFFF, uint32_t((8 * 25) << 16 | (5 * 40) << 8 | 0x33));
    }
    s->Release();
}

TEST_F(D3DXImageTest, GarbageIsRefused)
{
    D3DXIMAGE_INFO info;
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(junk, sizeof(junk), &info), D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(junk, 0, &info), D3DERR_INVALIDCALL);
    // A TGA whose RLE packets run past the image.
    uint8_t tga[18 + 4] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 0xFF, 1, 2, 3};
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Dev, tga, sizeof(tga), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                  0, nullptr, nullptr, &tex),
              D3DXERR_INVALIDDATA);
    const uint8_t badJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1};
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(badJpeg, sizeof(badJpeg), &info), D3DXERR_INVALIDDATA);
}
