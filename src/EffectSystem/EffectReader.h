// A bounded little-endian reader over effect data: every read checks the bytes left, and the
// first short read makes the reader fail for good (reads then give zeros).
#pragma once

#include <cstdint>
#include <cstring>

namespace Vesk
{

// A chunk tag as its four bytes stand in the file, read as a little-endian value.
constexpr uint32_t EffectTag(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

class EffectDataReader
{
public:
    EffectDataReader(const uint8_t* data, const uint8_t* end)
        : m_Begin(data), m_Pos(data), m_End(data != nullptr && end >= data ? end : data), m_Ok(data != nullptr)
    {
    }

    bool Bytes(void* out, size_t count)
    {
        if (!m_Ok || size_t(m_End - m_Pos) < count)
        {
            m_Ok = false;
            std::memset(out, 0, count);
            return false;
        }
        std::memcpy(out, m_Pos, count);
        m_Pos += count;
        return true;
    }
    bool Skip(size_t count)
    {
        if (!m_Ok || size_t(m_End - m_Pos) < count)
            return m_Ok = false;
        m_Pos += count;
        return true;
    }
    uint32_t U32()
    {
        uint8_t b[4];
        Bytes(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }

    bool Ok() const { return m_Ok; }
    size_t Left() const { return m_Ok ? size_t(m_End - m_Pos) : 0; }
    const uint8_t* Pos() const { return m_Pos; }
    const uint8_t* End() const { return m_End; }
    // Moves to a position inside the data (false, and failed, outside it).
    bool SeekTo(const uint8_t* pos)
    {
        if (!m_Ok || pos < m_Begin || pos > m_End)
            return m_Ok = false;
        m_Pos = pos;
        return true;
    }

private:
    const uint8_t* m_Begin;
    const uint8_t* m_Pos;
    const uint8_t* m_End;
    bool m_Ok;
};

} // namespace Vesk
