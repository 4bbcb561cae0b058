// Shared fixture of the file system library's tests: a fresh library state, a scratch folder
// and a capture of the library's log lines.
#pragma once

#include "resvault/resvault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rvtest
{

// The function-local static makes one list that every source file including this header shares,
// built on first use.
inline std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void CaptureLog(const char* line)
{
    LogLines().push_back(line);
}

inline bool LogHas(const std::string& part)
{
    for (const std::string& l : LogLines())
    {
        if (l.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// Puts the library-wide settings back to one known state, so nothing a test changed reaches the
// next one. It also detaches the log handler, so a caller that wants log lines must install
// CaptureLog afterwards.
inline void ResetLibrary()
{
    if (VFS_IsInit())
        VFS_Shutdown();
    VFS_CloseAllFiles();
    VFS_SetLog(nullptr);
    VFS_SetLogHandler(nullptr);
    VFS_SetUseRootPath(1);
    VFS_SetResourceFirstSearch(true);
    VFS_SetResourcePrimarySearch(0);
    VFS_SetResourceFastSearch(1);
    VFS_SetResourceRootPath(nullptr);
    VFS_SetPathSpliter('\\');
}

// Deterministic bytes: compressible text or noise.
inline std::vector<uint8_t> MakeBytes(size_t n, uint32_t seed, bool text)
{
    std::vector<uint8_t> out(n);
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run; the + 1
    // makes seed 0 start from 1.
    uint32_t s = seed * 2654435761u + 1;
    static const char words[] = "the quick brown fox jumps over the lazy dog while guards sleep ";
    for (size_t i = 0; i < n; ++i)
    {
        s = s * 1103515245u + 12345u;
        // For text, s >> 28 is 0 to 15, so each byte comes from up to 15 characters ahead of i in
        // the phrase, and sizeof(words) - 1 leaves out the terminator. Noise takes the top byte
        // because the low bits of such a generator repeat after short periods.
        out[i] = text ? static_cast<uint8_t>(words[(i + (s >> 28)) % (sizeof(words) - 1)])
                      : static_cast<uint8_t>(s >> 24);
    }
    return out;
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& data)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Reads GetSize() bytes from the current position, so the stream should stand at its start. A
// failed read marks the test as failed but still returns the buffer.
inline std::vector<uint8_t> ReadStream(IFileStream* s)
{
    std::vector<uint8_t> out(s->GetSize());
    if (!out.empty())
    {
        EXPECT_EQ(1, s->Read(out.data(), static_cast<uint32_t>(out.size())));
    }
    return out;
}

class VfsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLibrary();
        LogLines().clear();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
        {
            // Parameterized tests have slashes in their names: "Inst/Suite" and "Case/0" become
            // the single folder "Inst_Suite_Case_0".
            if (c == '/' || c == '\\')
                c = '_';
        }
        m_Dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "resvault" / name;
        // Files of an earlier run go here and not in TearDown, so a test's output stays on disk
        // until that test runs again.
        std::filesystem::remove_all(m_Dir);
        std::filesystem::create_directories(m_Dir);
        VFS_SetLogHandler(CaptureLog);
    }
    void TearDown() override { ResetLibrary(); }

    std::string P(const std::string& rel) const { return (m_Dir / rel).string(); }

    std::filesystem::path m_Dir;
};

inline std::string SeedDir(const char* target)
{
    std::filesystem::path d = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::filesystem::create_directories(d);
    return d.string();
}

} // namespace rvtest
