// Little-endian field readers over a block of memory or a file stream, with one interface, so
// that a record is parsed by one body whichever way it arrives. Every read is checked; a failed
// read leaves the value alone and returns false. Fields are copied out (memcpy), never read in
// place, since records are packed without alignment.
#pragma once

#include "resvault/resvault.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vesk::detail
{

class MemorySource
{
public:
    MemorySource(const uint8_t* data, const uint8_t* end) : m_Cursor(data), m_End(end < data ? data : end) {}
    MemorySource(const uint8_t* data, size_t size) : m_Cursor(data), m_End(data + size) {}

    bool Read(void* out, size_t n)
    {
        if (n > Left())
            return false;
        if (n != 0)
            std::memcpy(out, m_Cursor, n); // the host is little-endian
        m_Cursor += n;
        return true;
    }
    bool Skip(size_t n)
    {
        if (n > Left())
            return false;
        m_Cursor += n;
        return true;
    }
    template <typename T> bool Get(T& out) { return Read(&out, sizeof(T)); }
    size_t Left() const { return size_t(m_End - m_Cursor); }
    const uint8_t* Cursor() const { return m_Cursor; }
    const char* Name() const { return "memory"; }

private:
    const uint8_t* m_Cursor;
    const uint8_t* m_End;
};

class StreamSource
{
public:
    explicit StreamSource(IFileStream* stream) : m_Stream(stream) {}

    bool Read(void* out, size_t n)
    {
        if (n > Left())
            return false;
        return n == 0 || m_Stream->Read(out, uint32_t(n)) != 0;
    }
    bool Skip(size_t n)
    {
        if (n > Left())
            return false;
        return n == 0 || m_Stream->Seek(int32_t(n), 1) != 0;
    }
    template <typename T> bool Get(T& out) { return Read(&out, sizeof(T)); }
    // The bytes between the position and the end of the stream.
    size_t Left() const
    {
        const uint32_t size = m_Stream->GetSize(), pos = m_Stream->Tell();
        return pos < size ? size_t(size - pos) : 0;
    }
    const char* Name() const
    {
        const char* name = m_Stream->GetName();
        return name != nullptr ? name : "stream";
    }

private:
    IFileStream* m_Stream;
};

} // namespace Vesk::detail
