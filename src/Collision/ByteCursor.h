// Reads packed little-endian fields from a byte block; every read is checked against the
// bytes left, and a failed read leaves the value untouched and returns false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vesk::detail
{

class ByteCursor
{
public:
    ByteCursor(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    size_t Left() const { return m_Size - m_Pos; }
    size_t Pos() const { return m_Pos; }
    const uint8_t* Here() const { return m_Data + m_Pos; }
    bool Has(size_t n) const { return n <= Left(); }

    bool Skip(size_t n)
    {
        if (!Has(n))
            return false;
        m_Pos += n;
        return true;
    }
    template <typename T> bool Read(T& out)
    {
        if (!Has(sizeof(T)))
            return false;
        std::memcpy(&out, m_Data + m_Pos, sizeof(T)); // the host is little-endian
        m_Pos += sizeof(T);
        return true;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

} // namespace Vesk::detail
