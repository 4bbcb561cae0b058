// Helpers of the pixkit tests: deterministic random surfaces, scratch folders and fuzz seeds.
#pragma once

#include "pixkit/pixkit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pixtest
{

// A linear congruential generator whose whole state is one 64-bit word. The arithmetic wraps
// modulo 2^64, so the same seed gives the same sequence on every run and platform.
struct Rng
{
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    uint32_t Next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The upper half is returned because the low bits of such a generator repeat after short
        // periods.
        return static_cast<uint32_t>(s >> 32);
    }
    // n must not be 0, since it is the divisor.
    uint32_t Below(uint32_t n) { return Next() % n; }
};

inline void FillRandom(UI_Surface& s, Rng& r)
{
    // Runs over pitch times height, so any padding at the row ends is filled too.
    for (uint32_t i = 0; i < s.m_Pitch * s.m_Height; ++i)
        s.m_Pixels[i] = static_cast<uint8_t>(r.Next());
}

inline std::filesystem::path ScratchDir(const std::string& name)
{
    std::filesystem::path p = std::filesystem::path(VESK_TEST_TMP_DIR) / "pixkit" / name;
    // Files left by an earlier run are wiped first, so two tests that use the same name would
    // delete each other's files.
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    // A file that cannot be opened yields an empty vector, the same as an empty file.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A seed input for the fuzz target of that name.
inline void WriteSeed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::filesystem::create_directories(dir);
    WriteFile(dir / name, bytes);
}

inline void CopySeed(const std::string& target, const std::filesystem::path& file)
{
    WriteSeed(target, file.filename().string(), ReadFile(file));
}

inline bool HaveConvert()
{
    static int have = -1;
    // -1 means not asked yet; the shell is started once and the answer kept for the process.
    if (have < 0)
        have = std::system("convert -version > /dev/null 2>&1") == 0 ? 1 : 0;
    return have == 1;
}

inline bool Shell(const std::string& cmd)
{
    // The redirection is appended to the text, so in "a; b" it silences only b.
    return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0;
}

} // namespace pixtest
