// Eight bytes at a time: tests on the bytes of a 64-bit word read from a text.
#pragma once

#include <cstdint>

namespace Vesk::detail
{

// The high bit of each zero byte of the word; the lowest one set is exactly the first zero byte
// (those above it may be false).
inline uint64_t ZeroBytes(uint64_t w)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    return (w - kOnes) & ~w & kHighs;
}

} // namespace Vesk::detail
