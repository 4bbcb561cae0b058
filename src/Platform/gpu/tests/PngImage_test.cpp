// The reference images' PNG files: what the writer filters, the reader gives back to the bit.
#include "Platform/gpu/tests/PngImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// Flat rows, gradients across and down, noise and an odd width with a see-through column: rows
// that each of the five filters suits best, in one picture.
TEST(PngImage, WhatIsWrittenIsReadBack)
{
    constexpr uint32_t kW = 67, kH = 40;
    std::vector<uint32_t> picture(size_t(kW) * kH);
    std::mt19937 random(7);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
        {
            uint32_t& p = picture[size_t(y) * kW + x];
            switch (y / 8)
            {
            case 0:
                p = 0xFF336699u;
                break;
            case 1:
                p = 0xFF000000u | (x * 3) << 16 | (x * 2) << 8 | x;
                break;
            case 2:
                p = 0xFF000000u | (y * 5) << 16 | (y * 3) << 8 | (x + y);
                break;
            case 3:
                p = random();
                break;
            default:
                p = (x == kW - 1 ? 0x40000000u : 0xFF000000u) | (x * y) % 251 << 8 | (x ^ y);
                break;
            }
        }
    const std::string path = (std::filesystem::path(VESK_TEST_TMP_DIR) / "png_round_trip.png").string();
    std::filesystem::create_directories(VESK_TEST_TMP_DIR);
    ASSERT_TRUE(GpuTest::WritePng(path, picture, kW, kH));
    std::vector<uint32_t> read;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(GpuTest::ReadPng(path, read, w, h));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_TRUE(read == picture);
}
