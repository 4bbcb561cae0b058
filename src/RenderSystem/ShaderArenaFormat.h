// The shader arena's file layout: its tags and version, and a reader of its little-endian fields
// that never reads past the bytes it was given. Shared by the arena loader and the tool that
// writes arenas, so that both agree on every tag.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vesk
{

namespace ShaderArena
{

// A tag is the 32-bit value of its four characters, the first in the top byte; the file holds it
// little-endian ('SHAR' is the bytes "RAHS").
constexpr uint32_t Tag(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

constexpr uint32_t TAG_ARENA = Tag('S', 'H', 'A', 'R');
constexpr uint32_t TAG_PARAMS = Tag('S', 'H', 'P', 'M');
constexpr uint32_t TAG_FLOATS = Tag('F', 'L', 'O', 'T');
constexpr uint32_t TAG_FLOAT4S = Tag('F', 'L', 'T', '4');
constexpr uint32_t TAG_INTS = Tag('I', 'N', 'T', 'P');
constexpr uint32_t TAG_ARRAYS = Tag('A', 'R', 'R', 'P');
constexpr uint32_t TAG_SAMPLERS = Tag('S', 'A', 'M', 'P');
constexpr uint32_t TAG_CONST_TEXTURES = Tag('C', 'T', 'E', 'X');
constexpr uint32_t TAG_RENDERSTATE = Tag('R', 'S', 'T', 'E');
constexpr uint32_t TAG_EFFECT = Tag('V', 'F', 'X', 'B');
constexpr uint32_t TAG_PASS = Tag('P', 'A', 'S', 'S');
constexpr uint32_t TAG_MARK = Tag('M', 'A', 'R', 'K');

constexpr uint32_t VERSION = 256;
constexpr int32_t LOD_SLOTS = 3;
constexpr int32_t SPECIAL_SLOTS = 8;

// Bytes of the fixed-size entries of a pass record.
constexpr size_t STATE_ENTRY_BYTES = 8;
constexpr size_t CONSTANT_ENTRY_BYTES = 20;
constexpr size_t LIGHT_ENTRY_BYTES = 4;
constexpr size_t DYNAMIC_ENTRY_BYTES = 32;

// Reads fields in order; the first read that would pass the end fails it and every read after it.
class Reader
{
public:
    Reader(const uint8_t* data, const uint8_t* end) : m_Pos(data), m_End(end) {}

    bool Failed() const { return m_Failed; }
    const uint8_t* Position() const { return m_Pos; }
    size_t Left() const { return m_Failed ? 0 : size_t(m_End - m_Pos); }

    bool Bytes(void* out, size_t n)
    {
        if (m_Failed || size_t(m_End - m_Pos) < n)
            return Fail();
        if (n > 0)
            std::memcpy(out, m_Pos, n);
        m_Pos += n;
        return true;
    }
    bool Skip(size_t n)
    {
        if (m_Failed || size_t(m_End - m_Pos) < n)
            return Fail();
        m_Pos += n;
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U16(uint16_t& v) { return Little(v); }
    bool U32(uint32_t& v) { return Little(v); }
    bool I32(int32_t& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        v = int32_t(u);
        return true;
    }
    bool F32(float& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    // The tag that must come next.
    bool Expect(uint32_t tag)
    {
        uint32_t v;
        if (!U32(v))
            return false;
        return v == tag || Fail();
    }
    // A count of records that take at least minBytes each: not negative, and no more than the
    // bytes left can hold (nor than limit).
    bool Count(int32_t& n, size_t minBytes, int32_t limit = 0x7FFFFFFF)
    {
        if (!I32(n))
            return false;
        if (n < 0 || n > limit || (minBytes > 0 && size_t(n) > Left() / minBytes))
            return Fail();
        return true;
    }
    // A string field: length L, then L bytes holding the text and its terminating zero (L = 0:
    // an empty text). The text points into the data.
    bool String(const char*& text, size_t& length)
    {
        int32_t l;
        if (!I32(l))
            return false;
        if (l < 0 || size_t(l) > Left())
            return Fail();
        if (l == 0)
        {
            text = "";
            length = 0;
            return true;
        }
        const void* zero = std::memchr(m_Pos, 0, size_t(l));
        if (zero == nullptr)
            return Fail();
        text = reinterpret_cast<const char*>(m_Pos);
        length = size_t(static_cast<const uint8_t*>(zero) - m_Pos);
        m_Pos += l;
        return true;
    }
    bool Fail()
    {
        m_Failed = true;
        return false;
    }

private:
    // A little-endian field of the file.
    template <class T> bool Little(T& v)
    {
        if (m_Failed || size_t(m_End - m_Pos) < sizeof(T))
            return Fail();
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(&v, m_Pos, sizeof(T));
        else
        {
            v = 0;
            for (size_t i = 0; i < sizeof(T); ++i)
                v = T(v | (T(m_Pos[i]) << (8 * i)));
        }
        m_Pos += sizeof(T);
        return true;
    }

    const uint8_t* m_Pos;
    const uint8_t* m_End;
    bool m_Failed = false;
};

} // namespace ShaderArena

} // namespace Vesk
