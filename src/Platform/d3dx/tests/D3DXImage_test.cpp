// Image files made by ImageMagick (files no one here wrote) read into textures and compared
// with ImageMagick's own decoding; corrupt files are refused; screenshots and DDS files round
// trip.
#include "Platform/d3dx/D3DXImage.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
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

// Reads raw bytes through the stream buffer, so whitespace and zero bytes are kept. A path that
// cannot be opened gives an empty vector rather than an error, and callers notice it through their
// own size or decode checks.
std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A BMP file written here, of any layout the reader takes: rows are given top to bottom as their
// stored values (palette indices or pixel words), or a run-length code stream is given whole.
struct BmpSpec
{
    // The defaults describe the plainest file: a 40-byte header, 24 bits, uncompressed. A test
    // sets only the fields in which its layout differs.
    uint32_t header = 40, bits = 24, compression = 0;
    // MakeBmp writes these into the file only for headers of 52 bytes or more, or when compression
    // is 3. In other files they have no effect.
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha, for bit fields
    bool topDown = false;
    std::vector<uint32_t> palette; // 0xRRGGBB entries; their count is the colours-used field
    uint32_t width = 0, height = 0;
};

// Appends the low bytes of v, lowest first, as BMP stores its numbers. Bits above the requested
// count are dropped. With three bytes, 0x112233 becomes 33 22 11, which is the blue, green, red
// order of a palette entry.
void Put(std::vector<uint8_t>& o, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        o.push_back(uint8_t(v >> (8 * i)));
}

// Builds the file back to front: pixel data first, then the information header and palette, then
// the 14-byte file header, because the headers hold sizes known only once the rest exists. A
// stream that is not empty replaces the rows entirely, so rows may then be empty. Otherwise rows
// needs at least height entries, and below 8 bits at least width values in each.
std::vector<uint8_t> MakeBmp(const BmpSpec& s, const std::vector<std::vector<uint32_t>>& rows,
                             const std::vector<uint8_t>& stream = {})
{
    std::vector<uint8_t> data = stream;
    if (stream.empty())
        for (uint32_t i = 0; i < s.height; ++i)
        {
            // Callers give rows from the top, but a BMP stores the bottom row first unless it is
            // marked top-down. With height 3, the first row written is rows[2].
            const std::vector<uint32_t>& row = rows[s.topDown ? i : s.height - 1 - i];
            std::vector<uint8_t> b;
            if (s.bits < 8)
            {
                // The byte count is rounded up so that a part-filled last byte exists: 7 pixels of
                // 4 bits are 28 bits, hence 4 bytes. The bytes must start at zero because pixels
                // are ORed in.
                b.assign((s.width * s.bits + 7) / 8, 0);
                // The leftmost pixel takes the highest bits of its byte. At 4 bits, pixel 0 is
                // shifted left by 4 and pixel 1 by 0. A value wider than the depth would spill
                // into its neighbour, so indices must fit.
                for (uint32_t x = 0; x < s.width; ++x)
                    b[x * s.bits / 8] |= uint8_t(row[x] << (8 - s.bits - (x * s.bits) % 8));
            }
            else
                for (uint32_t v : row)
                    Put(b, v, int(s.bits / 8));
            // Stored rows are padded with zeros to a multiple of 4 bytes. Seven 24-bit pixels take
            // 21 bytes and are stored as 24.
            b.resize((b.size() + 3) & ~size_t(3), 0);
            data.insert(data.end(), b.begin(), b.end());
        }
    std::vector<uint8_t> info;
    // The 12-byte core header has 16-bit sides and no fields for compression, colour count or a
    // negative height, so those members of the spec are not written here. A palette after it has
    // to be full length, since nothing states its count.
    if (s.header == 12)
    {
        Put(info, 12, 4);
        Put(info, s.width, 2);
        Put(info, s.height, 2);
        Put(info, 1, 2);
        Put(info, s.bits, 2);
    }
    else
    {
        Put(info, s.header, 4);
        Put(info, s.width, 4);
        // A negative height marks top-down rows. Height 3 is stored as 0xFFFFFFFD.
        Put(info, s.topDown ? uint32_t(-int32_t(s.height)) : s.height, 4);
        Put(info, 1, 2);
        Put(info, s.bits, 2);
        Put(info, s.compression, 4);
        Put(info, uint32_t(data.size()), 4);
        Put(info, 2835, 4);
        Put(info, 2835, 4);
        Put(info, uint32_t(s.palette.size()), 4);
        Put(info, 0, 4);
        // the masks: in the header from 52 bytes on, else after it for bit fields
        if (s.header >= 52 || s.compression == 3)
            for (int i = 0; i < (s.header >= 56 ? 4 : 3); ++i)
                Put(info, s.masks[i], 4);
        // Zero-fills the rest of the longer headers, such as 108 or 124 bytes. The max matters for
        // a 40-byte header with bit fields: its info is already 52 bytes with the masks behind the
        // header, and resizing to 40 would cut them off.
        info.resize(std::max<size_t>(info.size(), s.header), 0);
    }
    // Core palettes use three bytes an entry and the others four, with the fourth byte kept at
    // zero by the mask.
    for (uint32_t c : s.palette)
        Put(info, s.header == 12 ? c : c & 0xFFFFFF, s.header == 12 ? 3 : 4);
    std::vector<uint8_t> file = {'B', 'M'};
    Put(file, uint32_t(14 + info.size() + data.size()), 4);
    Put(file, 0, 4);
    // Offset of the pixel data from the start of the file. For a 40-byte header and five palette
    // entries it is 14 + 40 + 20 = 74.
    Put(file, uint32_t(14 + info.size()), 4);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Relies on the exit status of the shell: it is zero only if the command was found and ran. Tests
// use it to skip or shorten the comparison on machines without ImageMagick.
bool HaveConvert()
{
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

class D3DXImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One folder per test: ctest runs the cases of this fixture side by side.
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "d3dx_image" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Starting from an empty folder keeps files of an earlier run from being taken for output
        // of this one, for example when a conversion fails to write.
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        m_D3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.Windowed = 1;
        // The whole fixture depends on the device, and a failed ASSERT in SetUp keeps the test
        // body from running.
        ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_Dev), D3D_OK);
    }
    void TearDown() override
    {
        // Release returns the count of references left, so a reference to the device still held at
        // the end of a test shows up here as a failure. This is why the tests release each texture
        // and surface they create.
        EXPECT_EQ(m_Dev->Release(), 0u);
        m_D3D->Release();
    }

    // Runs ImageMagick; false when it fails.
    bool Convert(const std::string& args)
    {
        // The arguments pass through a shell, so callers must quote or escape characters such as #
        // and parentheses. Output is discarded, which means a failure shows only as false.
        return std::system(("convert " + args + " >/dev/null 2>&1").c_str()) == 0;
    }

    // ImageMagick's own decoding as ARGB words.
    std::vector<uint32_t> Reference(const fs::path& file, uint32_t& w, uint32_t& h)
    {
        // Both scratch names come from the file name alone and lie in the test's folder, so each
        // file compared within one test needs its own name.
        fs::path raw = m_Dir / (file.filename().string() + ".rgba");
        fs::path dims = m_Dir / (file.filename().string() + ".txt");
        // Orientation tags (TGA origins) are applied, as a viewer shows the image.
        if (!Convert(file.string() + "[0] -auto-orient -depth 8 rgba:" + raw.string()))
            return {};
        // Raw RGBA output carries no size, so the width and height are fetched separately as text.
        // They are left untouched if the conversion above failed.
        std::system(("identify -format '%w %h' " + file.string() + "[0] > " + dims.string() + " 2>/dev/null")
                        .c_str());
        std::ifstream d(dims);
        d >> w >> h;
        std::vector<uint8_t> bytes = ReadAll(raw);
        std::vector<uint32_t> out;
        // Reorders R, G, B, A bytes into 0xAARRGGBB words, the layout of an A8R8G8B8 texel. The
        // bytes 10 20 30 FF give 0xFF102030. The bound i + 3 stops an incomplete last pixel from
        // being read.
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            out.push_back((uint32_t(bytes[i + 3]) << 24) | (uint32_t(bytes[i]) << 16) |
                          (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2]);
        return out;
    }

    // Loads the file as an A8R8G8B8 texture and compares it with the reference.
    void ExpectSameAsImageMagick(const fs::path& file, int tolerance, bool compareAlpha)
    {
        // A failed ASSERT in this helper leaves only the helper, so a calling loop goes on with
        // its next file. The seed is then not written, whereas a mere colour mismatch still
        // reaches it.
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
        // One level, default size and no filter keep the texels as decoded, so differences come
        // from decoding and format conversion and not from scaling.
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Dev, bytes.data(), uint32_t(bytes.size()),
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8,
                                                      D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                                      nullptr, nullptr, &tex),
                  D3D_OK)
            << file;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Only the largest channel difference is kept, so a bad image gives one failure instead of
        // one for each pixel.
        int worst = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                // Pitch is in bytes and may exceed the width, so rows are stepped by Pitch / 4
                // words, while the reference is tightly packed.
                uint32_t a = static_cast<const uint32_t*>(lr.pBits)[y * (uint32_t(lr.Pitch) / 4) + x];
                uint32_t b = ref[y * w + x];
                for (int shift : {0, 8, 16, 24})
                {
                    // Files without meaningful alpha would otherwise fail on the value each
                    // decoder fills in for it.
                    if (shift == 24 && !compareAlpha)
                        continue;
                    worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
                }
            }
        EXPECT_LE(worst, tolerance) << file;
        tex->UnlockRect(0);
        tex->Release();
        Seed(file.filename().string(), bytes);
    }

    // ARGB words of a file as our reader decodes it; empty when it refuses the file.
    static std::vector<uint32_t> Decode(const std::vector<uint8_t>& bytes, uint32_t& w, uint32_t& h)
    {
        // Calls the decoder directly, without a device or texture, so a mismatch found this way
        // cannot come from texture creation. On refusal w and h keep the caller's values.
        Vesk::d3dx::Image img;
        if (!Vesk::d3dx::DecodeImage(bytes.data(), bytes.size(), img))
            return {};
        const Vesk::d3dx::ImageLevel& level = img.faces[0][0];
        w = level.width;
        h = level.height;
        std::vector<uint32_t> out(size_t(w) * h);
        // Copies four bytes a pixel with no row padding, so it fits only files whose first level
        // decodes to packed 32-bit words, such as the BMP files the tests pass in.
        std::memcpy(out.data(), level.bits.data(), out.size() * 4);
        return out;
    }

    // A file made here, compared with ImageMagick's decoding where ImageMagick reads the layout as
    // we do (and is installed); a seed either way.
    void CompareWithImageMagick(const char* name, const std::vector<uint8_t>& bytes, bool agrees, bool alpha)
    {
        fs::path file = m_Dir / name;
        // The stream is a temporary that is destroyed at the end of this statement. This flushes
        // and closes the file before ImageMagick or ReadAll opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // ExpectSameAsImageMagick writes the seed itself, so only the other branch calls Seed. The
        // tolerance is 0 because these uncompressed or palette layouts decode exactly.
        if (agrees && HaveConvert())
            ExpectSameAsImageMagick(file, 0, alpha);
        else
            Seed(name, bytes);
    }

    HRESULT Load(const std::vector<uint8_t>& bytes)
    {
        IDirect3DTexture9* tex = nullptr;
        // Goes through the public loader rather than DecodeImage, so the tests see the error code
        // a caller would get.
        HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_Dev, bytes.data(), uint32_t(bytes.size()), D3DX_DEFAULT,
                                                         D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                         D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &tex);
        // The texture is dropped at once, since only the result code matters and the device must
        // end with no references left in TearDown.
        if (tex)
            tex->Release();
        return hr;
    }

    // Seeds for the image fuzzers: every file for the one that reads any bytes, and the files of
    // one kind, less the magic that target puts in front, for that kind's target.
    static void Seed(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // Writes the file to a target's folder without its first skip bytes. The caller must have
        // checked that the file has at least that many, or the subtraction would wrap.
        auto write = [&](const char* target, size_t skip)
        {
            fs::path dir = fs::path(VESK_FUZZ_SEED_DIR) / target;
            fs::create_directories(dir);
            std::ofstream(dir / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data() + skip), std::streamsize(bytes.size() - skip));
        };
        write("d3dx_image", 0);
        // The magic and the header size field of a DDS file, eight bytes in all. They are compared
        // together, so a file whose size field is not 124 goes only to the general target.
        const uint8_t dds[] = {'D', 'D', 'S', ' ', 124, 0, 0, 0};
        if (bytes.size() >= 8 && std::memcmp(bytes.data(), dds, 8) == 0)
            write("d3dx_dds", 8);
        else if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
            write("d3dx_bmp", 2);
        else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
            write("d3dx_jpeg", 2);
    }

    fs::path m_Dir;
    IDirect3D9* m_D3D = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
};

} // namespace

// Each case converts a generated source with ImageMagick, optionally checks that the wanted BMP
// layout was really written, and then compares our decoding with ImageMagick's.
TEST_F(D3DXImageTest, FilesMadeByImageMagick)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    // A colourful source with alpha: a gradient with a translucent checker over it.
    fs::path src = m_Dir / "source.png";
    // The quotes and backslashes are for the shell: an unquoted # could start a comment and bare
    // parentheses would open a subshell. The odd width of 13 makes row padding and half-used bytes
    // appear in the files made from it.
    ASSERT_TRUE(
        Convert("-size 13x9 gradient:'#ff2000-#0040ff' \\( -size 13x9 pattern:checkerboard -alpha set "
                "-channel A -evaluate set 60% \\) -compose over -composite -alpha set " +
                src.string()));
    fs::path src2 = m_Dir / "source_alpha.png";
    ASSERT_TRUE(Convert("-size 12x8 gradient:'#ff000080-#00ff00ff' " + src2.string()));
    // Hundreds of colours, so that a palette of 200 takes 8 bits.
    fs::path rich = m_Dir / "source_rich.png";
    // Red grows by column, green by row and blue with their product, so the 23 by 17 pixels differ
    // from their neighbours. At 24 bits a row has 69 bytes and needs 3 of padding.
    ASSERT_TRUE(Convert("-size 23x17 xc:black -channel R -fx i/w -channel G -fx j/h -channel B -fx "
                        "'(i*j)/(w*h)' +channel " +
                        rich.string()));
    struct Case
    {
        const char* name;
        const char* options;
        const fs::path* from;
        // Largest difference allowed in one channel. Zero is used for exact formats. JPEG and the
        // DXT formats get a small margin, as decoders may round their arithmetic differently.
        int tolerance;
        bool alpha;
        // for BMP: the coder, and the header size, depth and compression it is expected to write
        const char* coder = "";
        // A header of 0 turns the layout check off, which is how the TGA, JPEG and DDS cases below
        // are marked by leaving these out.
        uint32_t header = 0, bits = 0, compression = 0;
    };
    // A prefix such as BMP3: picks the ImageMagick coder regardless of the file extension. The
    // check of header, depth and compression guards against a case silently testing a different
    // layout than its name says.
    const Case cases[] = {
        {"plain.bmp", "-type TrueColor", &src, 0, false, "", 124, 24, 0},
        {"palette.bmp", "-type Palette -colors 16", &src, 0, false, "", 124, 4, 0},
        {"argb32.bmp", "-type TrueColorMatte", &src, 0, true, "", 124, 32, 3},
        {"rle8_v3.bmp", "-alpha off -type Palette -colors 200", &rich, 0, false, "BMP3:", 40, 8, 1},
        {"rle8_v5.bmp", "-alpha off -type Palette -colors 200", &rich, 0, false, "", 124, 8, 1},
        {"pal8_v3.bmp", "-alpha off -type Palette -colors 200 -compress none", &rich, 0, false, "BMP3:", 40, 8, 0},
        {"pal4_v3.bmp", "-alpha off -type Palette -colors 16", &src, 0, false, "BMP3:", 40, 4, 0},
        {"mono_v4.bmp", "-monochrome", &rich, 0, false, "", 108, 1, 0},
        {"mono_v3.bmp", "-monochrome", &rich, 0, false, "BMP3:", 40, 1, 0},
        {"gray_v4.bmp", "-colorspace Gray", &rich, 0, false, "", 108, 24, 0},
        {"rgb24_v3.bmp", "-alpha off", &rich, 0, false, "BMP3:", 40, 24, 0},
        {"rgb24_core.bmp", "-alpha off", &rich, 0, false, "BMP2:", 12, 24, 0},
        {"pal4_core.bmp", "-alpha off -type Palette -colors 16", &src, 0, false, "BMP2:", 12, 4, 0},
        {"rgb565.bmp", "-alpha off -define bmp:subtype=RGB565", &rich, 0, false, "", 124, 16, 3},
        {"rgb555.bmp", "-alpha off -define bmp:subtype=RGB555", &rich, 0, false, "", 124, 16, 3},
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
        // The order matters to the command line: input, then the options that act on it, then the
        // output with its coder prefix directly in front of the path.
        ASSERT_TRUE(Convert(c.from->string() + " " + c.options + " " + c.coder + out.string())) << c.name;
        if (c.header)
        {
            // the layout this case stands for is the one ImageMagick wrote
            std::vector<uint8_t> b = ReadAll(out);
            // 54 bytes are a file header and a 40-byte information header. The reads below end at
            // byte 34, so this also keeps them within the vector.
            ASSERT_GE(b.size(), 54u);
            auto get = [&](size_t at, int n)
            {
                uint32_t v = 0;
                // Goes from the highest byte down to rebuild a little-endian number: the bytes 7C
                // 00 give 0x7C, or 124.
                for (int k = n - 1; k >= 0; --k)
                    v = v << 8 | b[at + size_t(k)];
                return v;
            };
            EXPECT_EQ(get(14, 4), c.header) << c.name;
            // The core header has 2-byte sides, so its depth lies at 14 + 4 + 2 + 2 + 2 = 24. With
            // 4-byte sides it lies at 28.
            EXPECT_EQ(c.header == 12 ? get(24, 2) : get(28, 2), c.bits) << c.name;
            // A core header has no compression field, and bytes 30 to 33 already belong to
            // something else, so 0 stands in for it.
            EXPECT_EQ(c.header == 12 ? 0u : get(30, 4), c.compression) << c.name;
        }
        ExpectSameAsImageMagick(out, c.tolerance, c.alpha);
    }
}

TEST_F(D3DXImageTest, DdsLayoutsAndMipChains)
{
    // A 2D texture with its mip chain, written as DDS and read back level by level.
    IDirect3DTexture9* tex = nullptr;
    // Asking for 0 levels gives the full chain: 8x4, 4x2, 2x1 and 1x1. The count of 4 expected
    // below follows from this.
    ASSERT_EQ(m_Dev->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    for (uint32_t l = 0; l < tex->GetLevelCount(); ++l)
    {
        IDirect3DSurface9* s = tex->Level(0, l);
        // Level, column and row each go into their own bits, so a texel read from the wrong place
        // or level is noticed. Level 2, x 1, y 0 holds 0xFF200100.
        for (uint32_t y = 0; y < s->Height(); ++y)
            for (uint32_t x = 0; x < s->Width(); ++x)
                reinterpret_cast<uint32_t*>(s->Bits())[y * (uint32_t(s->Pitch()) / 4) + x] =
                    0xFF000000u | (l << 20) | (x << 8) | y;
    }
    fs::path file = m_Dir / "chain.dds";
    ASSERT_EQ(D3DXSaveTextureToFileA(file.string().c_str(), D3DXIFF_DDS, tex, nullptr), D3D_OK);
    std::vector<uint8_t> bytes = ReadAll(file);
    Seed("chain.dds", bytes);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), D3D_OK);
    EXPECT_EQ(info.MipLevels, 4u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    IDirect3DTexture9* back = nullptr;
    // An unknown format keeps the one stored in the file, and the default level count is expected
    // to give all four levels. That makes the byte comparison below meaningful.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  m_Dev, bytes.data(), uint32_t(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &back),
              D3D_OK);
    ASSERT_EQ(back->GetLevelCount(), 4u);
    // Each level is compared in one block, which relies on both textures laying out their rows
    // alike. They share size and format.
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
    // A 4x2 texture with a full chain has the levels 4x2, 2x1 and 1x1.
    EXPECT_EQ(back->GetLevelCount(), 3u);
    back->Release();
    tex->Release();

    // Truncated and corrupted DDS files are refused.
    struct Corrupt
    {
        size_t offset;
        uint32_t value;
    };
    // In order: the header size that should be 124, a height of 0, a width of 2^30 that the data
    // cannot fill, far too many mip levels for an 8x4 image, a wrong pixel format size, and pixel
    // format flags of 0.
    const Corrupt corrupt[] = {{4, 100}, {12, 0}, {16, 1u << 30}, {28, 200}, {76, 7}, {80, 0}};
    for (const Corrupt& c : corrupt)
    {
        std::vector<uint8_t> bad = bytes;
        std::memcpy(&bad[c.offset], &c.value, 4);
        // Any failure code is accepted here, since the fields are refused for different reasons.
        // The file is otherwise a valid copy, so the one edit is what causes the refusal.
        EXPECT_NE(D3DXCreateTextureFromFileInMemoryEx(m_Dev, bad.data(), uint32_t(bad.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                      nullptr, &back),
                  D3D_OK)
            << "offset " << c.offset;
    }
    // The header ends at byte 128, so 3 cuts the magic, and 100 and 127 cut the header. The last
    // value loses one byte of the smallest mip level. There the information call may still succeed
    // from the header alone, so the test asks only that not both calls succeed.
    for (size_t cut : {size_t(3), size_t(100), size_t(127), bytes.size() - 1})
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(cut), &info) == D3D_OK &&
                      D3DXCreateTextureFromFileInMemoryEx(m_Dev, bytes.data(), uint32_t(cut), D3DX_DEFAULT,
                                                          D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                          D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                          nullptr, nullptr, &back) == D3D_OK,
                  false)
            << "cut at " << cut;
}

// Cube and volume files are built byte by byte, since both differ from a plain 2D file in the
// header. One lambda makes the header for both, and the texels are appended after it.
TEST_F(D3DXImageTest, CubeAndVolumeDds)
{
    // Cube: six faces of 4x4 A8R8G8B8 with one mip each, as the header describes.
    auto header = [](uint32_t w, uint32_t h, uint32_t depth, uint32_t caps2)
    {
        // 128 bytes are the magic plus a 124-byte header. Fields not set below stay zero.
        std::vector<uint8_t> o(128, 0);
        std::memcpy(o.data(), "DDS ", 4);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&o[at], &v, 4); };
        put(4, 124);
        // The depth bit is added only for a volume, so the depth of 1 passed for the cube is not
        // announced as a third dimension.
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
    // The last argument is what sets a cube apart from a flat 4x4 image here. The volume below
    // passes a different value together with a depth of 3.
    std::vector<uint8_t> cube = header(4, 4, 1, 0x200 | 0xFC00);
    for (uint32_t f = 0; f < 6; ++f)
        for (int i = 0; i < 16; ++i)
        {
            // Each face gets its own blue value, so faces read in the wrong order are noticed. The
            // largest, 5 * 40 = 200, still fits in the byte.
            uint32_t c = 0xFF000000u | (f * 40);
            cube.insert(cube.end(), reinterpret_cast<uint8_t*>(&c), reinterpret_cast<uint8_t*>(&c) + 4);
        }
    Seed("cube.dds", cube);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(cube.data(), uint32_t(cube.size()), &info), D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    IDirect3DCubeTexture9* ct = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_Dev, cube.data(), uint32_t(cube.size()), D3DX_DEFAULT,
                                                      1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &ct),
              D3D_OK);
    // Word 5 is column 1 of row 1 in a packed 4-wide face, so the check also depends on the first
    // row having been read in full.
    for (uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(reinterpret_cast<uint32_t*>(ct->Level(f, 0)->Bits())[5], 0xFF000000u | (f * 40));
    ct->Release();
    // The full file has 128 + 6 * 64 = 512 bytes. Losing a single byte must refuse the whole cube
    // instead of delivering five faces.
    cube.resize(cube.size() - 1); // the last face is short
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_Dev, cube.data(), uint32_t(cube.size()), D3DX_DEFAULT,
                                                      1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &ct),
              D3DXERR_INVALIDDATA);

    std::vector<uint8_t> vol = header(2, 2, 3, 0x200000);
    // Slices follow one another, each with its number in the red byte, so slice 2 is filled with
    // 0xFF020000.
    for (uint32_t z = 0; z < 3; ++z)
        for (int i = 0; i < 4; ++i)
        {
            uint32_t c = 0xFF000000u | (z << 16);
            vol.insert(vol.end(), reinterpret_cast<uint8_t*>(&c), reinterpret_cast<uint8_t*>(&c) + 4);
        }
    Seed("volume.dds", vol);
    IDirect3DVolumeTexture9* vt = nullptr;
    ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemoryEx(
                  m_Dev, vol.data(), uint32_t(vol.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &vt),
              D3D_OK);
    const auto* level = vt->Volume(0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->depth, 3u);
    // A slice has 2 * 2 = 4 texels, so index 2 * 4 is the first texel of the last slice.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(level->bits.data())[2 * 4], 0xFF020000u);
    vt->Release();
}

// Saves part of a surface as BMP, then reads the file with our decoder and, if present, with
// ImageMagick. It also checks how saving to a bad path or with a bad rectangle fails.
TEST_F(D3DXImageTest, ScreenshotBmpIsReadBackByImageMagick)
{
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(m_Dev->CreateOffscreenPlainSurface(10, 6, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &s, nullptr),
              D3D_OK);
    // Column goes into red and row into green, so a pixel tells where it came from. The largest
    // values are 9 * 25 = 225 and 5 * 40 = 200, and neither overflows into the next channel.
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 10; ++x)
            reinterpret_cast<uint32_t*>(s->Bits())[y * (uint32_t(s->Pitch()) / 4) + x] =
                0xFF000000u | (x * 25) << 16 | (y * 40) << 8 | 0x33;
    fs::path file = m_Dir / "shot.bmp";
    // Right and bottom are exclusive, so this cuts out 9 - 2 = 7 columns and 6 - 1 = 5 rows.
    // Starting away from the corner reveals a save that ignores the offset.
    RECT r = {2, 1, 9, 6};
    ASSERT_EQ(D3DXSaveSurfaceToFileA(file.string().c_str(), D3DXIFF_BMP, s, nullptr, &r), D3D_OK);
    // A missing folder is reported as a failure to write, a different code from the one for a
    // rectangle that does not fit.
    EXPECT_EQ(D3DXSaveSurfaceToFileA((m_Dir / "no" / "such" / "dir.bmp").string().c_str(), D3DXIFF_BMP, s,
                                     nullptr, nullptr),
              E_FAIL);
    // The surface is 10 wide, so a right edge of 11 is one too far and must be refused, not
    // clipped. The same path is used as for the good save, and the checks below still expect the
    // 7-wide image in it.
    RECT outside = {0, 0, 11, 6};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.string().c_str(), D3DXIFF_BMP, s, nullptr, &outside),
              D3DERR_INVALIDCALL);
    // Our own reader agrees with what was written.
    std::vector<uint8_t> bytes = ReadAll(file);
    Vesk::d3dx::Image img;
    ASSERT_TRUE(Vesk::d3dx::DecodeImage(bytes.data(), bytes.size(), img));
    ASSERT_EQ(img.faces[0][0].width, 7u);
    // An ARGB word lies in memory as blue, green, red, alpha, so p[2] is red and p[1] is green.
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
        // Index 4 * 7 + 6 is the last pixel of the 7x5 cut, which comes from source column 2 + 6 =
        // 8 and row 1 + 4 = 5. Together with the first pixel it shows that the rows are not upside
        // down.
        EXPECT_EQ(ref[4 * 7 + 6] & 0xFFFFFF, uint32_t((8 * 25) << 16 | (5 * 40) << 8 | 0x33));
    }
    s->Release();
}

// Input that is no image gives the invalid data code, while a size of zero counts as a wrong call
// and gives a different one.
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
    // The segment after the start marker states a length of 16 bytes, but only 12 follow from the
    // length field on. The file ends inside its first segment.
    const uint8_t badJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1};
    Seed("bad.jpg", std::vector<uint8_t>(badJpeg, badJpeg + sizeof(badJpeg)));
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(badJpeg, sizeof(badJpeg), &info), D3DXERR_INVALIDDATA);
}

namespace
{
// An n-bit field value in 8 bits, for the widths the layouts below use: its bits repeated, or
// its top 8 bits.
uint32_t Widen(uint32_t v, uint32_t n)
{
    // Expects v to fit in n bits, and n to be 4, 5, 6 or at least 8; another width would make the
    // default shift negative. Repeating the bits maps the full field to 255 and zero to 0. For 5
    // bits, 16 becomes 128 | 4 = 132. For 10 bits the lowest two bits are dropped.
    switch (n)
    {
    case 4:
        return v * 17;
    case 5:
        return v << 3 | v >> 2;
    case 6:
        return v << 2 | v >> 4;
    default:
        return v >> (n - 8);
    }
}
} // namespace

// Layouts that ImageMagick does not write (or not in every form), made here: every header size,
// bit fields with masks anywhere, rows top-down, short palettes. Each decodes to the colours it
// stores, and where ImageMagick reads the layout the same way, to its decoding too.
TEST_F(D3DXImageTest, BmpLayoutsWrittenHere)
{
    // Seven columns give 16-bit rows of 14 bytes, which need padding, and 24-bit rows of 21. Three
    // rows are enough to tell top-down from bottom-up.
    const uint32_t w = 7, h = 3;
    // 8-bit channels of each pixel
    auto chan = [](uint32_t x, uint32_t y, int c) { return uint32_t((x * 37 + y * 91 + uint32_t(c) * 53) & 255); };
    struct Fields
    {
        uint32_t masks[4];
    };
    struct Case
    {
        const char* name;
        uint32_t header, bits, compression;
        // Order is red, green, blue, alpha, as in BmpSpec. The masks also drive the expected
        // colours for files with compression 0, where they must match the format's fixed layout,
        // such as 5 bits each at 16 bits. For 24-bit files they are not used in the result.
        Fields fields; // for 16 and 32 bits: where each channel is stored (zero: not stored)
        bool topDown;
        bool imageMagickAgrees; // ImageMagick reads the colours the same way
        bool alpha;             // the file carries alpha (and ImageMagick reads it the same way)
    };
    const Case cases[] = {
        {"v2_argb.bmp", 52, 32, 3, {{0xFF0000, 0xFF00, 0xFF, 0}}, false, true, false},
        {"v3_argb.bmp", 56, 32, 3, {{0xFF0000, 0xFF00, 0xFF, 0xFF000000u}}, false, true, true},
        {"v4_rgba.bmp", 108, 32, 3, {{0xFF, 0xFF00, 0xFF0000, 0xFF000000u}}, false, true, true},
        {"v3_argb4444.bmp", 56, 16, 3, {{0xF00, 0xF0, 0xF, 0xF000}}, false, false, true},
        {"v1_rgb101010.bmp", 40, 32, 3, {{0x3FF00000, 0xFFC00, 0x3FF, 0}}, false, false, false},
        {"v1_rgb565.bmp", 40, 16, 3, {{0xF800, 0x7E0, 0x1F, 0}}, false, true, false},
        {"v1_rg88.bmp", 40, 16, 3, {{0xFF00, 0xFF, 0, 0}}, false, false, false},
        {"v1_rgb16.bmp", 40, 16, 0, {{0x7C00, 0x3E0, 0x1F, 0}}, false, true, false},
        {"v1_xrgb32.bmp", 40, 32, 0, {{0xFF0000, 0xFF00, 0xFF, 0}}, true, true, false},
        {"v5_xrgb32.bmp", 124, 32, 0, {{0xFF0000, 0xFF00, 0xFF, 0}}, false, true, false},
        {"v1_bgr24_topdown.bmp", 40, 24, 0, {{0xFF0000, 0xFF00, 0xFF, 0}}, true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.header = c.header;
        spec.bits = c.bits;
        spec.compression = c.compression;
        // MakeBmp decides from header and compression whether the masks reach the file, so copying
        // them for every case does no harm.
        std::memcpy(spec.masks, c.fields.masks, sizeof(spec.masks));
        spec.topDown = c.topDown;
        spec.width = w;
        spec.height = h;
        std::vector<std::vector<uint32_t>> rows(h, std::vector<uint32_t>(w));
        std::vector<uint32_t> want(w * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                // Stored value and expected colour are built side by side from the same channels,
                // so the expectation does not depend on the decoder.
                uint32_t stored = 0, argb = 0;
                for (int k = 0; k < 4; ++k)
                {
                    uint32_t m = c.fields.masks[k];
                    // the top bits of the channel go into the field; the alpha of an alpha-less
                    // file goes into the bits of 32-bit pixels that no mask covers, which must be
                    // ignored
                    uint32_t v = chan(x, y, k);
                    if (!m)
                    {
                        const uint32_t* f = c.fields.masks;
                        // With three 10-bit fields, the masks cover 0x3FFFFFFF, so only the top
                        // two bits of the stray alpha survive. A colour channel with no mask
                        // stores nothing and is expected to read as 0, as blue is in the
                        // two-channel case.
                        if (k == 3 && c.bits == 32)
                            stored |= (v << 24) & ~(f[0] | f[1] | f[2]);
                        continue;
                    }
                    // Finds where the field starts and how many bits it has: mask 0x7E0 gives
                    // shift 5 and width 6. The mask is known not to be zero here, otherwise the
                    // first loop would not end.
                    uint32_t shift = 0, n = 0;
                    while (!((m >> shift) & 1))
                        ++shift;
                    // The limit of 32 is needed for masks that reach the top bit. For 0xFF000000
                    // the next test would shift by 32, which is undefined.
                    while (shift + n < 32 && ((m >> (shift + n)) & 1))
                        ++n;
                    // Fits the 8-bit channel into n bits. A narrow field keeps the top bits: 53 in
                    // 6 bits is 13, which Widen turns into 52, not 53. A 10-bit field gets v << 2
                    // | v >> 6, from which Widen recovers v exactly.
                    uint32_t field = n >= 8 ? v << (n - 8) | v >> (16 - n) : v >> (8 - n);
                    stored |= field << shift;
                    // Channel k moves to its place in 0xAARRGGBB: red to bit 16, green to 8, blue
                    // to 0 and alpha to 24.
                    argb |= Widen(field, n) << (k == 3 ? 24 : 16 - 8 * k);
                }
                // 24-bit pixels have no masks, so the results of the loop are replaced by the
                // plain blue, green, red bytes in word form.
                if (c.bits == 24)
                {
                    stored = chan(x, y, 0) << 16 | chan(x, y, 1) << 8 | chan(x, y, 2);
                    argb = stored;
                }
                // A file that carries no alpha must decode as opaque, whatever lies in the unused
                // bits.
                if (!c.alpha)
                    argb |= 0xFF000000u;
                rows[y][x] = stored;
                want[y * w + x] = argb;
            }
        std::vector<uint8_t> bytes = MakeBmp(spec, rows);
        uint32_t gw = 0, gh = 0;
        std::vector<uint32_t> got = Decode(bytes, gw, gh);
        // Decode returns nothing for a refused file. Stopping on the size first keeps that case
        // apart from one with wrong colours.
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(got, want);
        D3DXIMAGE_INFO info;
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), D3D_OK);
        // The reported format tells whether the file carries alpha, which shows that unused bits
        // in a 32-bit pixel were not mistaken for it.
        EXPECT_EQ(info.Format, c.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
        CompareWithImageMagick(c.name, bytes, c.imageMagickAgrees, c.alpha);
    }
}

// Palette files made here: short palettes at every depth, top-down rows, odd widths, the core
// header with its three-byte entries; compared with the stored indices and with ImageMagick.
TEST_F(D3DXImageTest, BmpPalettesWrittenHere)
{
    // Seven colours with differing channels. Longer palettes are derived from them below.
    const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E, 0xC86432, 0x808080, 0x123456};
    struct Case
    {
        const char* name;
        uint32_t header, bits, entries, width;
        bool topDown;
    };
    // The core cases list 256 and 2 entries, the full count for 8 bits and 1 bit, because that
    // header cannot state a shorter palette. The widths leave part-filled bytes at 4 bits and 1
    // bit.
    const Case cases[] = {
        {"pal8_short.bmp", 40, 8, 7, 5, false},  {"pal8_topdown.bmp", 40, 8, 5, 6, true},
        {"pal4_short.bmp", 40, 4, 5, 7, false},  {"pal4_topdown.bmp", 124, 4, 3, 9, true},
        {"pal1_topdown.bmp", 40, 1, 2, 11, true}, {"pal8_core.bmp", 12, 8, 256, 5, false},
        {"pal1_core.bmp", 12, 1, 2, 13, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.header = c.header;
        spec.bits = c.bits;
        spec.topDown = c.topDown;
        spec.width = c.width;
        spec.height = 3;
        // The XOR makes the repeats differ from the first seven: entry 7 is 0xFF0000 ^ 0x070707 =
        // 0xF80707. Entry 0 stays as listed.
        for (uint32_t i = 0; i < c.entries; ++i)
            spec.palette.push_back(colours[i % colours.size()] ^ (i * 0x010101u));
        std::vector<std::vector<uint32_t>> rows(3, std::vector<uint32_t>(c.width));
        std::vector<uint32_t> want;
        uint32_t used = std::min<uint32_t>(c.entries, 1u << c.bits);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
            {
                // The remainder keeps each index within the palette, which the reader insists on.
                // With five entries, x 1 and y 1 give 8 % 5 = 3.
                rows[y][x] = (x * 3 + y * 5) % used;
                // Expected colours are listed from the top row down for both row orders, since
                // MakeBmp reverses the storage and the decoder has to undo it.
                want.push_back(0xFF000000u | spec.palette[rows[y][x]]);
            }
        std::vector<uint8_t> bytes = MakeBmp(spec, rows);
        uint32_t gw = 0, gh = 0;
        EXPECT_EQ(Decode(bytes, gw, gh), want);
        CompareWithImageMagick(c.name, bytes, true, false);
    }
}

// Run-length streams written by hand: encoded runs of odd length (4 bits: the two halves in
// turn), literal runs of odd length with their padding, deltas, line ends, runs into the row
// padding; pixels nothing writes keep index 0. A stream cut anywhere is refused, and so is every
// code that leaves the image, the palette or the data.
TEST_F(D3DXImageTest, BmpRunLengthStreams)
{
    // Five entries make 5 the first index out of range, which the bad streams further down use.
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E, 0xC86432};
    struct Stream
    {
        const char* name;
        uint32_t bits, width, height;
        std::vector<uint8_t> codes;
        std::vector<std::vector<uint32_t>> fileRows; // indices, rows in file order (bottom first)
    };
    // A pair is a count and a value. A count of 0 starts a code: 0 ends the line, 1 ends the
    // bitmap, 2 moves by two bytes, and 3 or more announces that many literals, padded to an even
    // number of bytes. Stored rows are padded to 4 bytes, so both widths, 6 at 8 bits and 7 at 4
    // bits, have room for 8 pixels, and writes into that room are accepted but not shown.
    const Stream streams[] = {
        {"rle8_codes.bmp",
         8,
         6,
         4,
         {3, 2, 0, 3, 1, 4, 0, 0, 0, 0,    // run of three, three literals and their pad, line end
          0, 2, 3, 1,                      // delta: three right, one up (skips a row and a half)
          2, 3, 0, 0,                      // run of two, line end
          0, 4, 4, 3, 2, 1, 4, 2, 0, 1},   // four literals, a run of four reaching into the padding
         {{2, 2, 2, 1, 4, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 3, 3, 0}, {4, 3, 2, 1, 2, 2}}},
        {"rle4_codes.bmp",
         4,
         7,
         3,
         {5, 0x12, 0, 3, 0x34, 0x00, 0, 0,             // odd run: 1 2 1 2 1; three literals, the last in the padding
          0, 2, 2, 0, 3, 0x40, 0, 0,                   // delta two right; run 4 0 4; line end
          0, 5, 0x01, 0x23, 0x40, 0, 2, 0x31, 0, 1},   // five literals in three bytes and a pad; run 3 1
         {{1, 2, 1, 2, 1, 3, 4}, {0, 0, 4, 0, 4, 0, 0}, {0, 1, 2, 3, 4, 3, 1}}},
    };
    for (const Stream& st : streams)
    {
        SCOPED_TRACE(st.name);
        BmpSpec spec;
        spec.bits = st.bits;
        // Compression 1 stands for 8-bit codes and 2 for 4-bit codes. Pairing them with the other
        // depth is refused.
        spec.compression = st.bits == 8 ? 1 : 2;
        spec.width = st.width;
        spec.height = st.height;
        spec.palette = palette;
        std::vector<uint8_t> bytes = MakeBmp(spec, {}, st.codes);
        std::vector<uint32_t> want;
        // The listed rows start at the bottom while the decoder returns the top row first, so y 0
        // takes the last listed row.
        for (uint32_t y = 0; y < st.height; ++y)
            for (uint32_t i : st.fileRows[st.height - 1 - y])
                want.push_back(0xFF000000u | palette[i]);
        uint32_t w = 0, h = 0;
        EXPECT_EQ(Decode(bytes, w, h), want);
        Seed(st.name, bytes);
        // cut anywhere before the end-of-bitmap code
        size_t start = bytes.size() - st.codes.size();
        // The codes are the last part of the file, so start is the cut that leaves none of them.
        // The last cut keeps the 0 of the final code but not its 1. Headers still state the full
        // size, so the reader has to check against the bytes it was given.
        for (size_t cut = start; cut < bytes.size(); ++cut)
        {
            // A copy of exactly the shortened length, so nothing of the remaining stream lies
            // behind the end.
            std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
            EXPECT_EQ(Load(shorter), D3DXERR_INVALIDDATA) << "cut at " << cut - start;
        }
    }

    struct Bad
    {
        const char* what;
        uint32_t bits;
        std::vector<uint8_t> codes;
    };
    // All are 6x4 images. At 8 bits a row has room for 8 pixels, so 9, 4 + 5 and 6 + 3 each go one
    // too far. Rows count from 0, so four line ends or a delta of four up lead to row 4, which
    // does not exist. The last stream fills every pixel and is still refused, because its end code
    // is missing.
    const Bad bad[] = {
        {"run past the padded row", 8, {9, 1, 0, 1}},
        {"run past the padded row after a run", 8, {4, 1, 5, 1, 0, 1}},
        {"literals past the padded row", 8, {6, 1, 0, 3, 1, 1, 1, 0, 0, 1}},
        {"run after the last row", 8, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
        {"delta past the last row", 8, {0, 2, 0, 4, 0, 1}},
        {"delta past the row", 8, {0, 2, 9, 0, 0, 1}},
        {"delta cut short", 8, {0, 2, 1}},
        {"literals past the data", 8, {0, 5, 1, 2}},
        {"index past the palette", 8, {2, 5, 0, 1}},
        {"literal index past the palette", 4, {0, 3, 0x57, 0x00, 0, 1}},
        {"no end of bitmap", 8, {6, 1, 0, 0, 6, 1, 0, 0, 6, 1, 0, 0, 6, 1}},
    };
    for (const Bad& b : bad)
    {
        BmpSpec spec;
        spec.bits = b.bits;
        spec.compression = b.bits == 8 ? 1 : 2;
        spec.width = 6;
        spec.height = 4;
        spec.palette = palette;
        std::vector<uint8_t> bytes = MakeBmp(spec, {}, b.codes);
        EXPECT_EQ(Load(bytes), D3DXERR_INVALIDDATA) << b.what;
        // The position in the array numbers the seed. This works only because b is a reference to
        // the element and not a copy.
        Seed(std::string("rle_bad_") + std::to_string(&b - bad) + ".bmp", bytes);
    }
}

// Headers, sizes and data the reader does not take are refused as invalid data, never read past.
TEST_F(D3DXImageTest, BmpRefusals)
{
    // Three valid files serve as the base for the edits: a short palette, bit fields in a long
    // header, and a core header.
    BmpSpec pal;
    pal.bits = 8;
    pal.width = 3;
    pal.height = 2;
    pal.palette = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF};
    const std::vector<uint8_t> palFile = MakeBmp(pal, {{0, 1, 2}, {3, 4, 0}});
    BmpSpec fields;
    fields.header = 124;
    fields.bits = 32;
    fields.compression = 3;
    fields.width = 3;
    fields.height = 2;
    fields.masks[0] = 0xFF0000;
    fields.masks[1] = 0xFF00;
    fields.masks[2] = 0xFF;
    const std::vector<uint8_t> fieldsFile = MakeBmp(fields, {{1, 2, 3}, {4, 5, 6}});
    BmpSpec core;
    core.header = 12;
    core.bits = 8;
    core.width = 3;
    core.height = 2;
    core.palette.assign(256, 0x204060);
    const std::vector<uint8_t> coreFile = MakeBmp(core, {{0, 1, 2}, {3, 4, 0}});
    // The unedited files must load. Otherwise a refusal further down would prove nothing about the
    // edit.
    ASSERT_EQ(Load(palFile), D3D_OK);
    ASSERT_EQ(Load(fieldsFile), D3D_OK);
    ASSERT_EQ(Load(coreFile), D3D_OK);

    // A row of three indices is padded to 4 bytes, so the two rows are the last 8 bytes of the
    // file.
    const size_t palData = palFile.size() - 8; // the first stored row
    struct Edit
    {
        // Each edit overwrites the given number of bytes at an offset from the start of the file,
        // lowest byte first, and leaves the rest alone.
        const char* what;
        const std::vector<uint8_t>* base;
        size_t at;
        uint32_t value;
        int bytes;
    };
    // Offsets follow the layout MakeBmp writes: 10 data offset, 14 header size, 18 width, 22
    // height, 26 planes, 28 depth, 30 compression, 46 colour count and 54 the red mask. A core
    // header has its depth at 24. The smallest int is listed because a top-down height has to be
    // negated and this one has no positive counterpart. Setting 16 bits fails since the red mask
    // 0xFF0000 lies above bit 15.
    const Edit edits[] = {
        {"header of 64 bytes", &palFile, 14, 64, 4},
        {"header of 20 bytes", &palFile, 14, 20, 4},
        {"two planes", &palFile, 26, 2, 2},
        {"2 bits", &palFile, 28, 2, 2},
        {"0 bits", &palFile, 28, 0, 2},
        {"48 bits", &palFile, 28, 48, 2},
        {"JPEG inside", &palFile, 30, 4, 4},
        {"PNG inside", &palFile, 30, 5, 4},
        {"4-bit codes for 8 bits", &palFile, 30, 2, 4},
        {"bit fields for 8 bits", &palFile, 30, 3, 4},
        {"width 0", &palFile, 18, 0, 4},
        {"negative width", &palFile, 18, 0xFFFFFFFFu, 4},
        {"width too large", &palFile, 18, 8193, 4},
        {"width that overflows a row", &palFile, 18, 0x7FFFFFFF, 4},
        {"height 0", &palFile, 22, 0, 4},
        {"height of the smallest int", &palFile, 22, 0x80000000u, 4},
        {"height too large", &palFile, 22, 8193, 4},
        {"257 colours", &palFile, 46, 257, 4},
        {"palette past the file", &palFile, 46, 200, 4},
        {"data past the file", &palFile, 10, 0xFFFFFF00u, 4},
        {"data inside the headers", &palFile, 10, 20, 4},
        {"index past the palette", &palFile, palData, 5, 1},
        {"bit fields for 24 bits", &fieldsFile, 28, 24, 2},
        {"mask in two runs", &fieldsFile, 54, 0xF0F0, 4},
        {"mask wider than a 16-bit pixel", &fieldsFile, 28, 16, 2},
        {"16 bits in a core header", &coreFile, 24, 16, 2},
        {"32 bits in a core header", &coreFile, 24, 32, 2},
    };
    for (const Edit& e : edits)
    {
        // Works on a copy, because several edits share one base file and must not add up.
        std::vector<uint8_t> b = *e.base;
        for (int i = 0; i < e.bytes; ++i)
            b[e.at + size_t(i)] = uint8_t(e.value >> (8 * i));
        EXPECT_EQ(Load(b), D3DXERR_INVALIDDATA) << e.what;
    }
    // rows cut short; the masks after a 40-byte header cut off
    BmpSpec masked = fields;
    // With a 40-byte header the masks are no longer part of the header but follow it as 12 extra
    // bytes, which the reader has to count on its own.
    masked.header = 40;
    const std::vector<uint8_t> maskedFile = MakeBmp(masked, {{1, 2, 3}, {4, 5, 6}});
    ASSERT_EQ(Load(maskedFile), D3D_OK);
    for (const std::vector<uint8_t>* base : {&palFile, &fieldsFile, &coreFile, &maskedFile})
    {
        // In the two palette files the last byte is only row padding, yet the file is refused
        // without it: the reader wants complete stored rows.
        std::vector<uint8_t> b(base->begin(), base->end() - 1);
        EXPECT_EQ(Load(b), D3DXERR_INVALIDDATA);
    }
    // Keeps two of the three masks, 8 of 12 bytes.
    EXPECT_EQ(Load(std::vector<uint8_t>(maskedFile.begin(), maskedFile.begin() + 14 + 40 + 8)), D3DXERR_INVALIDDATA);
    // the file ends inside its information header
    for (const std::vector<uint8_t>* base : {&palFile, &fieldsFile, &coreFile})
        EXPECT_EQ(Load(std::vector<uint8_t>(base->begin(), base->begin() + 24)), D3DXERR_INVALIDDATA);
    // The header would end at 14 + 124 = 138. The cut at 100 keeps all its fields and masks, so
    // only the stated header size reveals the loss.
    EXPECT_EQ(Load(std::vector<uint8_t>(fieldsFile.begin(), fieldsFile.begin() + 100)), D3DXERR_INVALIDDATA);

    // the largest side the device takes is taken
    BmpSpec tall = pal;
    // One pixel a row, each holding palette index 2 and padded to 4 bytes. Together with the
    // refusal of 8193 above, this pins the limit from both sides.
    tall.width = 1;
    tall.height = 8192;
    EXPECT_EQ(Load(MakeBmp(tall, std::vector<std::vector<uint32_t>>(8192, {2}))), D3D_OK);
    tall.width = 8192;
    // The same limit for the other side. The height is reset to 1 so that only the width is at its
    // maximum.
    tall.height = 1;
    EXPECT_EQ(Load(MakeBmp(tall, {std::vector<uint32_t>(8192, 3)})), D3D_OK);
}

// DXT3 (explicit 4-bit alpha): no common tool writes it, so the blocks are made here, written by
// our DDS writer and read back; our decoding must agree with ImageMagick's. Half the blocks have
// their first colour below the second, which DXT3 (unlike DXT1) still reads as four colours.
TEST_F(D3DXImageTest, Dxt3Files)
{
    // 10x7 texels need 3x2 blocks, and neither side is a multiple of 4, so partly covered edge
    // blocks occur both on the right and at the bottom.
    const uint32_t w = 10, h = 7, bw = (w + 3) / 4, bh = (h + 3) / 4;
    // Alpha, red and green stay in range without wrapping; only blue wraps, which the mask
    // handles. Alpha varies within a block, so the 4-bit values differ between texels.
    auto source = [](uint32_t x, uint32_t y)
    {
        return ((x * 25 + y * 3) & 255) << 24 | (200 - x * 15) << 16 | (y * 35) << 8 | ((x * y * 9) & 255);
    };
    // Keeps the top 5, 6 and 5 bits of red, green and blue. The low bits are lost, which is why
    // colours are compared after from565 and not directly.
    auto to565 = [](uint32_t c) { return ((c >> 8) & 0xF800) | ((c >> 5) & 0x7E0) | ((c >> 3) & 0x1F); };
    auto from565 = [](uint32_t v)
    {
        // Widens each field by repeating its top bits, so 31 and 63 both become 255.
        uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        return std::array<int, 3>{int(r << 3 | r >> 2), int(g << 2 | g >> 4), int(b << 3 | b >> 2)};
    };
    std::vector<uint8_t> blocks;
    for (uint32_t by = 0; by < bh; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx)
        {
            // texels of the block (edge blocks repeat their last row and column)
            uint32_t texel[16];
            for (uint32_t i = 0; i < 16; ++i)
                texel[i] = source(std::min(w - 1, bx * 4 + i % 4), std::min(h - 1, by * 4 + i / 4));
            uint8_t blk[16] = {};
            // Four bits a texel, the even texel in the low half of its byte. An alpha of 25 keeps
            // its top four bits, 1, and is decoded as 17.
            for (uint32_t i = 0; i < 16; ++i)
                blk[i / 2] |= uint8_t((texel[i] >> 28) << (4 * (i & 1)));
            // end points: the brightest and the darkest texel; every other block swaps them
            uint32_t hi = texel[0], lo = texel[0];
            auto sum = [](uint32_t c) { return ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255); };
            for (uint32_t c : texel)
            {
                hi = sum(c) > sum(hi) ? c : hi;
                lo = sum(c) < sum(lo) ? c : lo;
            }
            uint32_t c0 = to565(hi), c1 = to565(lo);
            // After this, blocks with an even bx + by have c0 not below c1, and odd ones have c0
            // not above c1. The swap has to come before the palette is computed, because the
            // indices refer to the final order.
            if (((bx + by) & 1) == (c0 > c1 ? 1u : 0u))
                std::swap(c0, c1);
            auto p0 = from565(c0), p1 = from565(c1);
            uint32_t indices = 0;
            for (uint32_t i = 0; i < 16; ++i)
            {
                // Tries all four colours and keeps the one with the smallest squared error. On a
                // tie the lower index stays, since the comparison is strict.
                int best = 0, bestError = INT32_MAX;
                for (int k = 0; k < 4; ++k)
                {
                    int error = 0;
                    for (int ch = 0; ch < 3; ++ch)
                    {
                        // Colours 2 and 3 lie a third and two thirds of the way from the first end
                        // point to the second. For 255 and 0 they are 170 and 85.
                        int v = k == 0 ? p0[ch] : k == 1 ? p1[ch] : k == 2 ? (2 * p0[ch] + p1[ch]) / 3 : (p0[ch] + 2 * p1[ch]) / 3;
                        int d = v - int((texel[i] >> (16 - 8 * ch)) & 255);
                        error += d * d;
                    }
                    if (error < bestError)
                    {
                        best = k;
                        bestError = error;
                    }
                }
                // Two bits a texel, with texel 0 in the lowest bits.
                indices |= uint32_t(best) << (2 * i);
            }
            // The first 8 bytes already hold the alpha. The end points and the indices follow,
            // each lowest byte first.
            blk[8] = uint8_t(c0);
            blk[9] = uint8_t(c0 >> 8);
            blk[10] = uint8_t(c1);
            blk[11] = uint8_t(c1 >> 8);
            for (int i = 0; i < 4; ++i)
                blk[12 + i] = uint8_t(indices >> (8 * i));
            blocks.insert(blocks.end(), blk, blk + 16);
        }
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(m_Dev->CreateTexture(w, h, 1, 0, D3DFMT_DXT3, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // For a block format the pitch covers one row of blocks, here 3 * 16 = 48 bytes of data.
    // Copying row by row keeps any extra pitch out of the picture.
    for (uint32_t by = 0; by < bh; ++by)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(by) * uint32_t(lr.Pitch), &blocks[by * bw * 16], bw * 16);
    tex->UnlockRect(0);
    fs::path file = m_Dir / "dxt3.dds";
    ASSERT_EQ(D3DXSaveTextureToFileA(file.string().c_str(), D3DXIFF_DDS, tex, nullptr), D3D_OK);
    tex->Release();

    std::vector<uint8_t> bytes = ReadAll(file);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_DXT3);
    EXPECT_EQ(info.Width, w);
    EXPECT_EQ(info.Height, h);
    // kept in its own format, the blocks come back as they were
    IDirect3DTexture9* back = nullptr;
    // The unknown format with no filter and one level asks for the stored blocks themselves.
    // Decoding and compressing again could change them.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Dev, bytes.data(), uint32_t(bytes.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &back),
              D3D_OK);
    EXPECT_EQ(back->Format(), D3DFMT_DXT3);
    ASSERT_EQ(back->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Only the 48 data bytes of each block row are compared, since bytes beyond them up to the
    // pitch have no defined content.
    for (uint32_t by = 0; by < bh; ++by)
        EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(lr.pBits) + size_t(by) * uint32_t(lr.Pitch),
                              &blocks[by * bw * 16], bw * 16),
                  0);
    back->UnlockRect(0);
    back->Release();
    // decoded: the alpha is the 4-bit value times 17, the colours those of four-colour blocks
    if (HaveConvert())
        ExpectSameAsImageMagick(file, 1, true);
    else
        Seed("dxt3.dds", bytes);
}
