// The chunk window and the world file's field readers.
#include "TerrainWorld/TWorldLoaderStream.h"

#include <cstdlib>
#include <cstring>

#include "Core/Log.h"

namespace Vesk
{

// Maps positions in a chunk window to reads on the parent stream and builds the typed field
// readers on top. Vector goes through Floats, Float and U32 down to Bytes, which calls the
// stream's Read. Integers are put together byte by byte, so the host's byte order does not matter
// to them. A failure travels back up as false.
void TWorldTagText(uint32_t tag, char out[5])
{
    for (int i = 0; i < 4; ++i)
    {
        // The highest byte comes first: 0x41420143 gives "AB?C".
        const char c = char(tag >> (24 - 8 * i));
        out[i] = (c >= 32 && c < 127) ? c : '?';
    }
    out[4] = 0;
}

TWorldChunkStream::TWorldChunkStream(IFileStream* parent, uint32_t begin, uint32_t size)
    : m_Parent(parent), m_Begin(begin), m_Size(size)
{
    const uint32_t total = parent != nullptr ? parent->GetSize() : 0;
    // Clamps the window to the parent: with 100 bytes in total, begin 90 and size 20 leave 10.
    // Testing begin first keeps the subtraction from wrapping.
    if (begin > total)
        m_Size = 0;
    else if (size > total - begin)
        m_Size = total - begin;
    if (parent != nullptr && parent->GetName() != nullptr)
        SetFileName(parent->GetName());
}

TWorldChunkStream::~TWorldChunkStream()
{
    // The base keeps its copy of the name until Release, which a window on the stack never gets.
    std::free(m_Name);
    m_Name = nullptr;
}

int TWorldChunkStream::Read(void* buffer, uint32_t count)
{
    // m_Position never exceeds m_Size, as Read and Seek both keep it in range, so this subtraction
    // cannot wrap.
    if (count > m_Size - m_Position || m_Parent == nullptr)
        return 0;
    if (count == 0)
        return 1;
    const uint32_t at = m_Begin + m_Position;
    // Other windows share the parent's position, so it is checked before each read and moved only
    // when it differs.
    if (m_Parent->Tell() != at && !m_Parent->Seek(int32_t(at), 0))
        return 0;
    if (!m_Parent->Read(buffer, count))
        return 0;
    m_Position += count;
    return 1;
}

int TWorldChunkStream::Seek(int32_t offset, int origin)
{
    // Any origin other than 0 or 1 counts from the end. The 64-bit sum lets a negative target be
    // seen and refused.
    const int64_t base = origin == 0 ? 0 : (origin == 1 ? int64_t(m_Position) : int64_t(m_Size));
    const int64_t target = base + offset;
    if (target < 0 || target > int64_t(m_Size))
        return 0;
    m_Position = uint32_t(target);
    return 1;
}

// A failed read returns 0, the same as a stored zero; callers that must tell them apart use
// TWorldRead::U8.
uint8_t TWorldChunkStream::GetChar()
{
    uint8_t v = 0;
    TWorldRead::U8(this, v);
    return v;
}

uint16_t TWorldChunkStream::GetWord()
{
    uint16_t v = 0;
    TWorldRead::U16(this, v);
    return v;
}

uint32_t TWorldChunkStream::GetDword()
{
    uint32_t v = 0;
    TWorldRead::U32(this, v);
    return v;
}

namespace TWorldRead
{

namespace
{
template <int N> bool Bytes(IFileStream* s, uint8_t (&b)[N])
{
    return s != nullptr && s->Read(b, N) == 1;
}
} // namespace

bool U8(IFileStream* s, uint8_t& out)
{
    uint8_t b[1];
    if (!Bytes(s, b))
        return false;
    out = b[0];
    return true;
}

bool U16(IFileStream* s, uint16_t& out)
{
    uint8_t b[2];
    if (!Bytes(s, b))
        return false;
    out = uint16_t(b[0] | (b[1] << 8));
    return true;
}

bool U32(IFileStream* s, uint32_t& out)
{
    uint8_t b[4];
    if (!Bytes(s, b))
        return false;
    out = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

bool I32(IFileStream* s, int32_t& out)
{
    uint32_t v;
    if (!U32(s, v))
        return false;
    out = int32_t(v);
    return true;
}

bool Float(IFileStream* s, float& out)
{
    uint32_t v;
    if (!U32(s, v))
        return false;
    std::memcpy(&out, &v, 4);
    return true;
}

bool Floats(IFileStream* s, float* out, uint32_t count)
{
    // Checked up front, so a stream that is too short fails before any element of out is written.
    if (!CountFits(s, count, 4))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!Float(s, out[i]))
            return false;
    }
    return true;
}

bool Vector(IFileStream* s, Vector3& out)
{
    float v[3];
    if (!Floats(s, v, 3))
        return false;
    out = Vector3(v[0], v[1], v[2]);
    return true;
}

bool SizedString(IFileStream* s, char* buffer, uint32_t bufferSize)
{
    uint16_t length;
    if (bufferSize == 0 || !U16(s, length))
        return false;
    // With a bufferSize of 8 and a length of 10, 8 bytes are read, 2 skipped and the last one
    // zeroed, which keeps 7 characters.
    if (length >= bufferSize)
    {
        if (s->Read(buffer, bufferSize) != 1 || !Skip(s, length - bufferSize))
        {
            buffer[0] = 0;
            return false;
        }
        buffer[bufferSize - 1] = 0;
        return true;
    }
    if (length > 0 && s->Read(buffer, length) != 1)
    {
        buffer[0] = 0;
        return false;
    }
    buffer[length] = 0;
    return true;
}

bool Skip(IFileStream* s, uint32_t count)
{
    if (count > Remaining(s))
        return false;
    return count == 0 || s->Seek(int32_t(count), 1) == 1;
}

uint32_t Remaining(IFileStream* s)
{
    if (s == nullptr)
        return 0;
    const uint32_t size = s->GetSize();
    const uint32_t at = s->Tell();
    // A position at or past the end gives 0 instead of a wrapped difference.
    return at < size ? size - at : 0;
}

bool CountFits(IFileStream* s, uint32_t count, uint32_t recordBytes)
{
    // Multiplied in 64 bits: 0x40000000 records of 4 bytes would wrap to 0 in 32 bits and seem to
    // fit.
    return uint64_t(count) * recordBytes <= Remaining(s);
}

bool CountFitsOrWarn(IFileStream* s, uint32_t count, uint32_t recordBytes, const char* chunk,
                     const char* records, const char* fileName)
{
    if (CountFits(s, count, recordBytes))
        return true;
    LogPrintf("WARNING: %s chunk of <%s> holds fewer bytes than its %u %s need", chunk,
              fileName != nullptr ? fileName : "", unsigned(count), records);
    return false;
}

} // namespace TWorldRead

} // namespace Vesk
