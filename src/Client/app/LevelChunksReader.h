// A reader of one chunk body of the world file that never reads past the body's end: every
// value, text and count is checked against the bytes that are left, so a broken or hostile file
// makes the reader fail instead of allocating or reading what is not there. Once a read fails
// every further read fails too and gives zeros.
#pragma once

#include <cstdint>
#include <cstring>

#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

class ChunkReader
{
public:
    // Reads from the stream's position up to end (an absolute position).
    ChunkReader(IFileStream* stream, uint32_t end) : m_Stream(stream), m_End(end)
    {
        m_Failed = stream == nullptr || stream->Tell() > end;
    }
    // Up to the end of the stream.
    explicit ChunkReader(IFileStream* stream) : ChunkReader(stream, stream != nullptr ? stream->GetSize() : 0) {}
    // The size bytes from the stream's position, never past the stream's end.
    static ChunkReader ForChunk(IFileStream* stream, uint32_t size)
    {
        if (stream == nullptr)
            return ChunkReader(nullptr, 0);
        const uint64_t end = uint64_t(stream->Tell()) + size;
        const uint32_t streamSize = stream->GetSize();
        return ChunkReader(stream, end < streamSize ? uint32_t(end) : streamSize);
    }

    bool Ok() const { return !m_Failed; }
    void Fail() { m_Failed = true; }
    IFileStream* GetStream() const { return m_Stream; }
    uint32_t GetEnd() const { return m_End; }
    uint32_t Tell() const { return m_Stream != nullptr ? m_Stream->Tell() : 0; }
    uint32_t Remaining() const
    {
        const uint32_t at = Tell();
        return m_Failed || at >= m_End ? 0 : m_End - at;
    }
    // True when count records of at least minBytes each can still be in the body.
    bool Fits(uint64_t count, uint32_t minBytes) const
    {
        return !m_Failed && count * uint64_t(minBytes > 0 ? minBytes : 1) <= Remaining();
    }

    bool Read(void* out, uint32_t bytes)
    {
        if (m_Failed || bytes > Remaining() || (bytes > 0 && m_Stream->Read(out, bytes) == 0))
        {
            m_Failed = true;
            std::memset(out, 0, bytes);
            return false;
        }
        return true;
    }
    bool Skip(uint32_t bytes)
    {
        const uint64_t to = uint64_t(Tell()) + bytes;
        if (to > m_End)
        {
            m_Failed = true;
            return false;
        }
        return SeekTo(uint32_t(to));
    }
    // Moves to an absolute position inside the body.
    bool SeekTo(uint32_t position)
    {
        if (m_Failed || position > m_End || m_Stream->Seek(int32_t(position), 0) == 0)
        {
            m_Failed = true;
            return false;
        }
        return true;
    }

    template <class T> T Value()
    {
        T v{};
        Read(&v, sizeof(T));
        return v;
    }
    uint8_t U8() { return Value<uint8_t>(); }
    uint16_t U16() { return Value<uint16_t>(); }
    uint32_t U32() { return Value<uint32_t>(); }
    float F32() { return Value<float>(); }
    Vector3 Vec()
    {
        float v[3];
        Read(v, sizeof(v));
        return Vector3(v[0], v[1], v[2]);
    }
    Quaternion Quat()
    {
        float v[4];
        Read(v, sizeof(v));
        return Quaternion(v[0], v[1], v[2], v[3]);
    }

    // A text stored as a 16-bit count (terminator included) and the bytes: at most size - 1
    // characters are kept, the buffer is always terminated, the rest of the stored text is
    // skipped. False when the body ends inside the text.
    bool Text(char* buffer, uint32_t size)
    {
        buffer[0] = 0;
        const uint16_t length = U16();
        if (m_Failed || length > Remaining())
        {
            m_Failed = true;
            return false;
        }
        const uint32_t kept = length < size ? length : size - 1;
        if (!Read(buffer, kept))
        {
            buffer[0] = 0;
            return false;
        }
        buffer[kept] = 0;
        return Skip(length - kept);
    }

private:
    IFileStream* m_Stream;
    uint32_t m_End;
    bool m_Failed = false;
};

} // namespace Vesk::kavrel
