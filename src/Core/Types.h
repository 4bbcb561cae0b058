// Basic types shared by every engine unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vesk
{

// The all-ones value that marks an invalid identifier, index or handle.
inline constexpr uint32_t VESK_INVALID = 0xFFFFFFFFu;
// The same marker where a pointer-wide value is kept (a pointer used as a sentinel).
inline constexpr uintptr_t VESK_INVALID_PTR = ~uintptr_t(0);

// 32-bit truth values of the engine's flags (and of the assertion texts that name them).
inline constexpr int32_t FALSE = 0;
inline constexpr int32_t TRUE = 1;

// Four-character code: the first character in the highest byte.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

} // namespace Vesk
