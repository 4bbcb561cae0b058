/*
 * Checks the pixel-format helpers on small byte arrays in memory, with no device. Plain colour
 * formats are written and read back one texel at a time, so a mistake shared by the writer and the
 * reader could cancel out. Other tests therefore compare stored bytes and half-float bit patterns
 * directly, and feed hand-built compressed blocks to the reader. The tests share no state, and
 * each builds its own input.
 */
#include "Platform/gpu/PixelFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Vesk::Gpu;

namespace
{

// One row of the table: what is written in a format and how closely it must read back.
struct RoundTrip
{
    D3DFORMAT format;
    Color4 in;
    Color4 expected; // what reads back (channels the format lacks read as the device defines)
    // Allowed error per channel, about one step of the format's coarsest colour channel; 0 demands
    // an exact result.
    float tolerance;
};

} // namespace

TEST(GpuFormat, WriteThenReadEachColourFormat)
{
    // These values are exact in half and full floats, so the float rows can use tolerance 0.
    // Narrow alpha still moves: 0.75 becomes 1 in one bit, and 2 of 3 steps (0.6667) in two bits.
    const Color4 c = {1.0f, 0.5f, 0.25f, 0.75f};
    const RoundTrip cases[] = {
        {D3DFMT_A8R8G8B8, c, c, 1.0f / 255},
        {D3DFMT_X8R8G8B8, c, {1.0f, 0.5f, 0.25f, 1.0f}, 1.0f / 255},
        {D3DFMT_A8B8G8R8, c, c, 1.0f / 255},
        {D3DFMT_R8G8B8, c, {1.0f, 0.5f, 0.25f, 1.0f}, 1.0f / 255},
        {D3DFMT_R5G6B5, c, {1.0f, 0.5f, 0.25f, 1.0f}, 1.0f / 31},
        {D3DFMT_X1R5G5B5, c, {1.0f, 0.5f, 0.25f, 1.0f}, 1.0f / 31},
        {D3DFMT_A1R5G5B5, c, {1.0f, 0.5f, 0.25f, 1.0f}, 1.0f / 31},
        {D3DFMT_A4R4G4B4, c, c, 1.0f / 15},
        {D3DFMT_A8, c, {0.0f, 0.0f, 0.0f, 0.75f}, 1.0f / 255},
        {D3DFMT_L8, c, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f / 255},
        {D3DFMT_A8L8, c, {1.0f, 1.0f, 1.0f, 0.75f}, 1.0f / 255},
        {D3DFMT_G16R16, c, {1.0f, 0.5f, 1.0f, 1.0f}, 1.0f / 65535},
        {D3DFMT_A2R10G10B10, c, {1.0f, 0.5f, 0.25f, 0.6667f}, 1.0f / 1023 + 1e-4f},
        {D3DFMT_R16F, c, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f},
        {D3DFMT_G16R16F, c, {1.0f, 0.5f, 1.0f, 1.0f}, 0.0f},
        {D3DFMT_A16B16G16R16F, c, c, 0.0f},
        {D3DFMT_R32F, {3.5f, 0, 0, 0}, {3.5f, 1.0f, 1.0f, 1.0f}, 0.0f},
        {D3DFMT_A32B32G32R32F, {-2.0f, 0.5f, 7.0f, 0.125f}, {-2.0f, 0.5f, 7.0f, 0.125f}, 0.0f},
    };
    for (const RoundTrip& t : cases)
    {
        const FormatInfo* info = GetFormatInfo(t.format);
        ASSERT_NE(info, nullptr) << t.format;
        // Room for 2x2 texels, all zero. With 4 bytes per texel the pitch is 8, so texel (1, 1)
        // starts at byte 12 and a wrong pitch or x step shows up.
        std::vector<uint8_t> bits(info->bytesPerBlock * 4, 0);
        int32_t pitch = int32_t(info->bytesPerBlock * 2);
        WriteTexel(t.format, bits.data(), pitch, 1, 1, t.in);
        Color4 out = ReadTexel(t.format, bits.data(), pitch, 1, 1);
        EXPECT_NEAR(out.r, t.expected.r, t.tolerance) << "format " << t.format;
        EXPECT_NEAR(out.g, t.expected.g, t.tolerance) << "format " << t.format;
        EXPECT_NEAR(out.b, t.expected.b, t.tolerance) << "format " << t.format;
        EXPECT_NEAR(out.a, t.expected.a, t.tolerance) << "format " << t.format;
        // The neighbouring texel is untouched.
        Color4 other = ReadTexel(t.format, bits.data(), pitch, 0, 1);
        if (t.format != D3DFMT_R32F && t.format != D3DFMT_R16F && t.format != D3DFMT_G16R16F &&
            t.format != D3DFMT_G16R16 && t.format != D3DFMT_L8 && t.format != D3DFMT_A8L8)
        {
            // Only red is compared, because zero bits still read as alpha 1 in formats without
            // alpha.
            EXPECT_EQ(other.r, 0.0f) << "format " << t.format;
        }
    }
}

TEST(GpuFormat, WritesClampUnormChannels)
{
    uint8_t px[4] = {};
    // The bytes lie in memory as blue, green, red, alpha. Alpha 0.5 scales to 127.5 and is
    // expected to round up to 128.
    WriteTexel(D3DFMT_A8R8G8B8, px, 4, 0, 0, {2.0f, -1.0f, NAN, 0.5f});
    EXPECT_EQ(px[2], 255); // red
    EXPECT_EQ(px[1], 0);   // green
    EXPECT_EQ(px[0], 0);   // blue from NaN
    EXPECT_EQ(px[3], 128);
}

TEST(GpuFormat, HalfFloatConversions)
{
    const float values[] = {0.0f,     -0.0f, 1.0f, -2.5f, 65504.0f, 6.103515625e-05f, 5.960464477539063e-08f,
                            0.333333f};
    // The tolerance is relative, so zero must come back as zero, and the smallest subnormal half
    // (about 5.96e-08) fails if it is flushed to zero.
    for (float v : values)
        EXPECT_NEAR(HalfToFloat(FloatToHalf(v)), v, std::fabs(v) * 1e-3f) << v;
    EXPECT_EQ(FloatToHalf(1.0e6f), 0x7C00);                 // overflow to infinity
    EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(NAN)))); // NaN stays NaN
    EXPECT_EQ(FloatToHalf(1.0f + 1.0f / 2048.0f), 0x3C00);  // a tie rounds to even
    // Halfway between 0x3C01 and 0x3C02, so the even rule goes up here and down in the tie above.
    // Truncating would fail this line, and rounding every tie up would fail the other.
    EXPECT_EQ(FloatToHalf(1.0f + 3.0f / 2048.0f), 0x3C02);
}

TEST(GpuFormat, DecodesBlockFormats)
{
    // DXT1 with c0 = pure red (0xF800) > c1 = pure blue (0x001F): four-colour mode.
    // Texel indices: row 0 = 0, 1, 2, 3.
    uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0b11100100, 0, 0, 0};
    // The lowest two bits of the index byte belong to the leftmost texel.
    Color4 t0 = ReadTexel(D3DFMT_DXT1, dxt1, 8, 0, 0);
    Color4 t1 = ReadTexel(D3DFMT_DXT1, dxt1, 8, 1, 0);
    Color4 t2 = ReadTexel(D3DFMT_DXT1, dxt1, 8, 2, 0);
    EXPECT_FLOAT_EQ(t0.r, 1.0f);
    EXPECT_FLOAT_EQ(t1.b, 1.0f);
    EXPECT_FLOAT_EQ(t2.r, float(170) / 255.0f); // (2 * 255 + 0) / 3
    EXPECT_FLOAT_EQ(t2.b, float(85) / 255.0f);
    // c0 <= c1: three colours and transparent black for index 3.
    uint8_t dxt1t[8] = {0x1F, 0x00, 0x00, 0xF8, 0b11000000, 0, 0, 0};
    Color4 tt = ReadTexel(D3DFMT_DXT1, dxt1t, 8, 3, 0);
    EXPECT_EQ(tt.a, 0.0f);
    EXPECT_EQ(tt.r, 0.0f);

    // DXT5 alpha: a0 = 255, a1 = 0, index 1 for texel 0 -> 0; index 2 -> (6*255 + 0)/7.
    uint8_t dxt5[16] = {255, 0, 0b00010001, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    EXPECT_FLOAT_EQ(ReadTexel(D3DFMT_DXT5, dxt5, 16, 0, 0).a, 0.0f);
    // Indices are three bits each, lowest first, so 0b00010001 gives 1 and then 2. The division is
    // in integers: 1530 / 7 is 218, not a rounded 219.
    EXPECT_FLOAT_EQ(ReadTexel(D3DFMT_DXT5, dxt5, 16, 1, 0).a, float((6 * 255) / 7) / 255.0f);

    // DXT3 explicit alpha: 4 bits per texel.
    uint8_t dxt3[16] = {0x0F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    // The low nibble comes first: 0x0F gives texels 0 and 1 alphas of 15 and 0, and 0xF0 gives
    // texels 2 and 3 alphas of 0 and 15.
    EXPECT_FLOAT_EQ(ReadTexel(D3DFMT_DXT3, dxt3, 16, 0, 0).a, 1.0f);
    EXPECT_FLOAT_EQ(ReadTexel(D3DFMT_DXT3, dxt3, 16, 1, 0).a, 0.0f);
    EXPECT_FLOAT_EQ(ReadTexel(D3DFMT_DXT3, dxt3, 16, 3, 0).a, 1.0f);

    // Normal-map blocks: X from the first block, Y from the second.
    uint8_t ati2[16] = {200, 10, 0, 0, 0, 0, 0, 0, 50, 60, 0b00000001, 0, 0, 0, 0, 0};
    // Index 0 in the first block picks its first endpoint, 200; index 1 in the second picks its
    // second, 60.
    Color4 n = ReadTexel(D3DFMT_ATI2, ati2, 16, 0, 0);
    EXPECT_FLOAT_EQ(n.r, 200.0f / 255.0f);
    EXPECT_FLOAT_EQ(n.g, 60.0f / 255.0f);

    EXPECT_EQ(LevelBytes(D3DFMT_DXT1, 5, 5), 4u * 8u); // 2x2 blocks
    // A width of one texel still takes a whole 16-byte block.
    EXPECT_EQ(RowPitch(D3DFMT_DXT5, 1), 16u);
}
