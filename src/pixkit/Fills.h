// Row fills of FillRect and Clear: the plain form writes 32-bit words (8- and 16-bit pixels) or
// single pixels; the SSE2 form writes the same bytes as a repeating 16-byte pattern with aligned
// stores.
#pragma once

#include "Lanes.h"

#include <cstdint>
#include <cstring>

namespace pixkit
{

// The bytes of a row filled with one value: byte i is byte (i mod bytes per pixel) of the value,
// bits 0-7 first. Made once per fill.
struct FillPattern
{
    uint32_t bytes; // 1 to 4
    uint32_t value;
    uint8_t line[64];

    FillPattern(uint32_t b, uint32_t v) : bytes(b), value(v)
    {
        for (uint32_t i = 0; i < sizeof(line); ++i)
            line[i] = static_cast<uint8_t>(v >> (8 * (i % b)));
    }
};

inline void FillRowPlain(uint8_t* p, uint32_t count, const FillPattern& f)
{
    uint32_t v = f.value;
    switch (f.bytes)
    {
    case 1:
    {
        uint32_t quad = (v & 0xFF) * 0x01010101u, i = 0;
        for (; i + 4 <= count; i += 4)
            std::memcpy(p + i, &quad, 4);
        for (; i < count; ++i)
            p[i] = static_cast<uint8_t>(v);
        break;
    }
    case 2:
    {
        uint32_t pair = (v & 0xFFFF) * 0x10001u, i = 0;
        for (; i + 2 <= count; i += 2)
            std::memcpy(p + 2 * i, &pair, 4);
        if (i < count)
            std::memcpy(p + 2 * i, f.line, 2);
        break;
    }
    case 3:
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(p + 3 * i, f.line, 3);
        break;
    case 4:
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(p + 4 * i, &v, 4);
        break;
    }
}

// count pixels from p. Rows of 64 bytes or more: the bytes up to the first 16-byte boundary,
// then 48 bytes (a whole number of pixels of every size) per step, then the rest, each part
// taken from the pattern at the phase where it starts.
inline void FillRow(uint8_t* p, uint32_t count, const FillPattern& f)
{
#if PIXKIT_HAVE_SSE2
    size_t n = static_cast<size_t>(count) * f.bytes;
    if (n >= 64)
    {
        size_t head = (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
        std::memcpy(p, f.line, head);
        const uint8_t* at = f.line + head % f.bytes; // every later part starts at this phase
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32));
        uint8_t* q = p + head;
        size_t left = n - head;
        for (; left >= 48; left -= 48, q += 48)
        {
            _mm_store_si128(reinterpret_cast<__m128i*>(q), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(q + 16), b);
            _mm_store_si128(reinterpret_cast<__m128i*>(q + 32), c);
        }
        std::memcpy(q, at, left);
        return;
    }
#endif
    FillRowPlain(p, count, f);
}

} // namespace pixkit
