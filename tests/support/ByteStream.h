// A read-only stream over bytes in memory, for readers that take an IFileStream.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "resvault/resvault.h"

namespace Vesk::test
{

// Owns its bytes and keeps m_Position between 0 and their count. The writing calls change nothing
// and return 0, while Flush returns 1 as nothing is ever pending.
class ByteStream : public IFileStream
{
public:
    explicit ByteStream(std::vector<uint8_t> data) : m_Data(std::move(data)) {}
    int Read(void* buffer, uint32_t count) override
    {
        // A read is all or nothing: with 10 bytes and the position at 8, asking for 4 copies
        // nothing and stays at 8.
        if (m_Position + count > m_Data.size())
            return 0;
        if (count > 0)
            std::memcpy(buffer, m_Data.data() + m_Position, count);
        m_Position += count;
        return 1;
    }
    int Write(const void*, uint32_t) override { return 0; }
    int Seek(int32_t offset, int origin) override
    {
        // Any origin other than 0 or 1 counts from the end: offset -4 in 10 bytes leads to 6.
        // Signed 64-bit values let the check below see a negative target.
        const int64_t base = origin == 0 ? 0 : (origin == 1 ? int64_t(m_Position) : int64_t(m_Data.size()));
        if (base + offset < 0 || base + offset > int64_t(m_Data.size()))
            return 0;
        m_Position = size_t(base + offset);
        return 1;
    }
    uint32_t Tell() override { return uint32_t(m_Position); }
    int SetSize(uint32_t) override { return 0; }
    uint32_t GetSize() override { return uint32_t(m_Data.size()); }
    uint8_t GetChar() override
    {
        uint8_t v = 0;
        Read(&v, 1);
        return v;
    }
    uint16_t GetWord() override
    {
        uint16_t v = 0;
        Read(&v, 2);
        return v;
    }
    uint32_t GetDword() override
    {
        // Stays 0 when fewer than 4 bytes are left, which looks the same as a stored zero.
        uint32_t v = 0;
        Read(&v, 4);
        return v;
    }
    int PutChar(uint8_t) override { return 0; }
    int PutWord(uint16_t) override { return 0; }
    int PutDword(uint32_t) override { return 0; }
    // True as soon as the last byte is consumed, without a failed read first.
    int IsEOF() override { return m_Position >= m_Data.size(); }
    int Flush() override { return 1; }
    void* GetData() override { return m_Data.data(); }

private:
    std::vector<uint8_t> m_Data;
    size_t m_Position = 0;
};

} // namespace Vesk::test
