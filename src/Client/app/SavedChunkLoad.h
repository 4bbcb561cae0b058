// A chunk body of a saved game kept in memory and read again later: the same little-endian values
// and strings (a 32-bit length with the terminator, then the bytes) as the file's reader, no
// nested chunks, and a reader that fails at the end of its bytes and stays failed.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/FlatLoad.h"

namespace Vesk::kavrel
{

class SavedChunkLoad final : public FlatLoad
{
public:
    SavedChunkLoad(uint32_t tag, std::vector<uint8_t> bytes) : m_Tag(tag), m_Bytes(std::move(bytes)) {}

    bool BeginChunk() override { return false; }
    bool EndChunk() override { return false; }
    bool IsChunkEnd() override { return m_At == m_Bytes.size(); }
    uint32_t GetChunkTag() override { return m_Tag; }
    uint32_t GetChunkSize() override { return uint32_t(m_Bytes.size() - m_At); }
    bool ReadBytes(void* buffer, uint32_t count) override
    {
        if (m_Error || count > m_Bytes.size() - m_At)
        {
            m_Error = true;
            return false;
        }
        if (count > 0)
            std::memcpy(buffer, m_Bytes.data() + m_At, count);
        m_At += count;
        return true;
    }
    bool ReadString(BufString<32, 0>& out) override
    {
        uint32_t length = 0;
        if (!ReadDword(length) || length > m_Bytes.size() - m_At)
        {
            m_Error = true;
            return false;
        }
        const char* text = reinterpret_cast<const char*>(m_Bytes.data() + m_At);
        uint32_t used = 0;
        while (used < length && text[used] != '\0')
            ++used;
        out.Assign(text, used);
        m_At += length;
        return true;
    }
    BufString<32, 0> GetString(bool* ok) override
    {
        BufString<32, 0> text;
        const bool read = ReadString(text);
        if (ok != nullptr)
            *ok = read;
        return read ? text : BufString<32, 0>();
    }
    int32_t ReadCString(char* buffer, uint32_t size) override
    {
        uint32_t length = 0;
        if (!ReadDword(length))
            return -1;
        if (length == 0 || length > m_Bytes.size() - m_At)
        {
            m_Error = true;
            return -1;
        }
        if (length > size)
        {
            m_At -= 4; // the reader keeps its place on the length
            return int32_t(length);
        }
        if (!ReadBytes(buffer, length))
            return -1;
        buffer[length - 1] = 0;
        return 0;
    }
    bool GetError(uint32_t* out) override
    {
        if (out != nullptr)
            *out = m_Error ? 1u : 0u;
        return m_Error;
    }
    void Release() override {}

private:
    uint32_t m_Tag;
    std::vector<uint8_t> m_Bytes;
    size_t m_At = 0;
    bool m_Error = false;
};

} // namespace Vesk::kavrel
