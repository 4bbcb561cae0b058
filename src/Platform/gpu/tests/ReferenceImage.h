// Compares a presented frame with the checked-in reference image of that name (tests/data, or a
// folder of the caller's), or writes the reference anew when VESK_UPDATE_GPU_REFERENCES=1 (look
// at it before committing).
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

// The reference lives in <source>/<folder>/<name>.png.
inline void ExpectFrameMatchesReferenceIn(const char* folder, const char* name, const std::vector<uint32_t>& frame,
                                          uint32_t width, uint32_t height)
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
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        if (ref[i] != frame[i] && differing++ == 0)
            first = i;
    if (differing)
    {
        std::string out = std::string(VESK_TEST_TMP_DIR) + "/" + name + ".actual.png";
        WritePng(out, frame, width, height);
        ADD_FAILURE() << name << ": " << differing << " pixels differ; first at (" << first % width << ", "
                      << first / width << "): expected " << std::hex << ref[first] << " got " << frame[first]
                      << "; actual image written to " << out;
    }
}

inline void ExpectFrameMatchesReference(const char* name, const std::vector<uint32_t>& frame, uint32_t width,
                                        uint32_t height)
{
    ExpectFrameMatchesReferenceIn("src/Platform/gpu/tests/data", name, frame, width, height);
}

} // namespace GpuTest
