// Compares a presented frame with the checked-in reference image of that name (tests/data, or a
// folder of the caller's), exactly or within a tolerance per channel, or writes the reference
// anew when VESK_UPDATE_GPU_REFERENCES=1 (look at it before committing).
#pragma once

#include "PngImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace GpuTest
{

// The reference lives in <source>/<folder>/<name>.png. A pixel matches when none of its four
// channels differs from the reference's by more than tolerance; the frame matches when no more
// than the share (0..1) of its pixels do not.
inline void ExpectFrameNearReferenceIn(const char* folder, const char* name, const std::vector<uint32_t>& frame,
                                       uint32_t width, uint32_t height, uint32_t tolerance, double share = 0.0)
{
    std::string path = std::string(VESK_SOURCE_DIR) + "/" + folder + "/" + name + ".png";
    const char* update = std::getenv("VESK_UPDATE_GPU_REFERENCES");
    if (update && std::strcmp(update, "1") == 0)
    {
        ASSERT_TRUE(WritePng(path, frame, width, height)) << path;
        return;
    }
    std::vector<uint32_t> ref;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPng(path, ref, w, h)) << "missing reference " << path;
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    ASSERT_EQ(frame.size(), ref.size());
    const auto near = [tolerance](uint32_t a, uint32_t b)
    {
        for (uint32_t shift = 0; shift < 32; shift += 8)
        {
            const int32_t d = int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF);
            if (uint32_t(d < 0 ? -d : d) > tolerance)
                return false;
        }
        return true;
    };
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        if (!near(ref[i], frame[i]) && differing++ == 0)
            first = i;
    if (double(differing) > share * double(ref.size()))
    {
        std::string out = std::string(VESK_TEST_TMP_DIR) + "/" + name + ".actual.png";
        WritePng(out, frame, width, height);
        ADD_FAILURE() << name << ": " << differing << " pixels differ (at most " << share * double(ref.size())
                      << " may); first at (" << first % width << ", "
                      << first / width << "): expected " << std::hex << ref[first] << " got " << frame[first]
                      << "; actual image written to " << out;
    }
}

inline void ExpectFrameMatchesReferenceIn(const char* folder, const char* name, const std::vector<uint32_t>& frame,
                                          uint32_t width, uint32_t height)
{
    ExpectFrameNearReferenceIn(folder, name, frame, width, height, 0);
}

inline void ExpectFrameMatchesReference(const char* name, const std::vector<uint32_t>& frame, uint32_t width,
                                        uint32_t height)
{
    ExpectFrameMatchesReferenceIn("src/Platform/gpu/tests/data", name, frame, width, height);
}

} // namespace GpuTest
