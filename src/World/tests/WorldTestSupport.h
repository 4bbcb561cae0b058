// What the scene-graph tests share: placements, matrix comparison, a small world ready for use,
// and nodes saved to and loaded from the core's chunk streams.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "World/INode.h"
#include "World/SimpleWorld.h"
#include "support/FuzzSeeds.h"

namespace Vesk::test
{

// The fields are written directly, so UpdateLocalTransform has to come last; a matrix read before
// that call would not yet reflect the new placement.
inline void Place(INode& n, const Vector3& position, const Vector3& degrees, const Vector3& scale = {1, 1, 1})
{
    n.m_Position = position;
    n.m_Rotation = NodeRotationFromDegrees(degrees.x, degrees.y, degrees.z);
    n.m_Scale = scale;
    n.UpdateLocalTransform();
}

// Compares each element by absolute difference and reports the first that is too far off. Floats
// of 1024 and above lie more than 1e-4 apart, so there the default eps accepts equal values only;
// pass a larger one for big translations.
inline ::testing::AssertionResult Near(const Matrix4& a, const Matrix4& b, float eps = 1e-4f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > eps)
                return ::testing::AssertionFailure()
                       << "m[" << i << "][" << j << "] " << a.m[i][j] << " != " << b.m[i][j];
    return ::testing::AssertionSuccess();
}

class WorldTest : public ::testing::Test
{
protected:
    // A failed Initialize is fatal to the test: gtest skips the body but still calls TearDown, so
    // Shutdown also runs after a failed start.
    void SetUp() override { ASSERT_TRUE(m_World.Initialize()); }
    void TearDown() override { m_World.Shutdown(); }
    SimpleWorld m_World{2048.0f, 2048.0f, -512.0f, 512.0f, 16};
};

inline std::string TempPath(const std::string& name)
{
    std::filesystem::create_directories(VESK_TEST_TMP_DIR);
    return (std::filesystem::path(VESK_TEST_TMP_DIR) / name).string();
}

// Writes the records through a chunk writer into one chunk; the file's bytes.
inline std::vector<uint8_t> SaveRecords(const std::string& path, const std::function<void(ISave*)>& write)
{
    // The buffer is set up once and stays for later calls; LoadRecords does not set it up itself.
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    // EXPECT is used because gtest's ASSERT macros cannot return from a function with a result;
    // hence the separate null check.
    EXPECT_NE(save, nullptr);
    if (save == nullptr)
        return {};
    save->BeginChunk(0x45444F4E); // "NODE"
    write(save);
    save->EndChunk();
    EXPECT_TRUE(save->Close());
    save->Release();
    std::ifstream in(path, std::ios::binary);
    // The bytes are read back after Close and Release. The empty braces are the end-of-stream
    // iterator, and a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool LoadRecords(const std::string& path, const std::function<bool(ILoad*)>& read)
{
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    EXPECT_NE(load, nullptr);
    if (load == nullptr)
        return false;
    // Short-circuiting keeps the order: read runs only inside an opened chunk, and EndChunk only
    // after read succeeded. Release follows in either case.
    const bool ok = load->BeginChunk() && read(load) && load->EndChunk();
    load->Release();
    return ok;
}

inline void WriteWorldSeed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    Vesk::test::WriteFuzzSeed(target, name, bytes);
}

} // namespace Vesk::test
