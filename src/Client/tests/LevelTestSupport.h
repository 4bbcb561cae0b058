// What the level's tests share: a chunk body handed to a reader as a stream, and the bodies left
// as seeds of the fuzz targets.
#pragma once

#include "support/ByteStream.h"
#include "support/GameChunkWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Vesk::test
{

inline void WriteChunkSeed(const char* target, const std::string& name, const gamechunks::Bytes& bytes)
{
#ifdef VESK_FUZZ_SEED_DIR
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / (name + ".bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
#else
    (void)target;
    (void)name;
    (void)bytes;
#endif
}

} // namespace Vesk::test
