// What the world file's tests share: world files written by the shared writers and kept in memory
// files, and each one saved as a seed of the world file's fuzz target.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "resvault/resvault.h"
#include "world/WorldFileWriter.h"

namespace Vesk::test
{

inline void WriteWorldSeed(const worldfile::Bytes& bytes)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    static int written = 0;
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "world_file";
    std::filesystem::create_directories(dir);
    const std::string name = info != nullptr
                                 ? std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(written++)
                                 : "seed." + std::to_string(written++);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A world file in a memory file for as long as it lives.
class MemoryWorldFile
{
public:
    MemoryWorldFile(const char* name, const worldfile::Bytes& bytes) : m_Name(name)
    {
        WriteWorldSeed(bytes);
        void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty())
            std::memcpy(block, bytes.data(), bytes.size());
        EXPECT_TRUE(VFS_AddMemoryFile(name, block, int(bytes.size())));
    }
    ~MemoryWorldFile() { VFS_RemoveMemoryFile(m_Name.c_str(), 1); }
    MemoryWorldFile(const MemoryWorldFile&) = delete;
    MemoryWorldFile& operator=(const MemoryWorldFile&) = delete;

    const char* Name() const { return m_Name.c_str(); }

private:
    std::string m_Name;
};

} // namespace Vesk::test
