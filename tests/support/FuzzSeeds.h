// Inputs the tests leave for the fuzz targets: each one a file in the seed folder of its target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace Vesk::test
{

// Writes the bytes as VESK_FUZZ_SEED_DIR/<target>/<name>; false when the file could not be written.
inline bool WriteFuzzSeed(std::string_view target, const std::string& name, const void* bytes, size_t size)
{
#ifdef VESK_FUZZ_SEED_DIR
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    return out.good();
#else
    (void)target, (void)name, (void)bytes, (void)size;
    return true;
#endif
}

inline bool WriteFuzzSeed(std::string_view target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    return WriteFuzzSeed(target, name, bytes.data(), bytes.size());
}

inline bool WriteFuzzSeed(std::string_view target, const std::string& name, const std::string& bytes)
{
    return WriteFuzzSeed(target, name, bytes.data(), bytes.size());
}

} // namespace Vesk::test
