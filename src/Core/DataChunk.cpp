/*
 * Walks a tagged memory image through header, data, cursor and end pointers, which lead either
 * into a block from Create or into the caller's memory given to Attach. Reading moves the cursor
 * and stops at the end. NextChunk lends a sub-chunk to another DataChunk that points into the same
 * bytes, so the image must outlive such children. Create, Attach and Clear first drop what the
 * object held, which makes one object reusable.
 */
#include "Core/DataChunk.h"

#include <cstring>
#include <new>

#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk
{

namespace
{

uint32_t ReadU32(const uint8_t* p)
{
    // Assembled byte by byte, so the address needs no alignment and the host's byte order does not
    // matter: the hex bytes 10 01 00 00 give 272.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

DataChunk::DataChunk(const void* ptr)
{
    VESK_ASSERT(ptr);
    if (ptr != nullptr)
        Attach(ptr);
}

DataChunk::~DataChunk()
{
    ReleaseOwned("~DataChunk");
}

void DataChunk::ReleaseOwned(const char* site)
{
    // Create keeps its allocation in m_Header, so that is the pointer to free; an attached image
    // is just forgotten.
    if (m_Allocated && m_Header != nullptr)
    {
        VESK_MARK_ALLOCATION_SITE(site);
        delete[] m_Header;
    }
    m_Size = 0;
    m_Header = m_Data = m_Cursor = m_End = nullptr;
    m_Allocated = false;
}

void DataChunk::Clear()
{
    ReleaseOwned("Clear");
}

bool DataChunk::Create(uint32_t tag, uint32_t size, const void* data)
{
    ReleaseOwned("Clear");
    VESK_MARK_ALLOCATION_SITE("Create");
    // If this fails the chunk stays empty, as the old image is already gone. Without data the
    // bytes behind the header are left uninitialised.
    uint8_t* image = new (std::nothrow) uint8_t[size_t(size) + kHeaderSize];
    if (image == nullptr)
        return false;
    WriteU32(image, tag);
    WriteU32(image + 4, size);
    m_Header = image;
    m_Size = size;
    m_Data = m_Cursor = image + kHeaderSize;
    m_End = m_Data + size;
    m_Allocated = true;
    if (data != nullptr && size > 0)
        std::memcpy(m_Data, data, size);
    return true;
}

uint32_t DataChunk::Attach(const void* image)
{
    ReleaseOwned("Clear");
    if (image == nullptr)
        return 0;
    m_Header = static_cast<uint8_t*>(const_cast<void*>(image));
    m_Size = ReadU32(m_Header + 4);
    m_Data = m_Cursor = m_Header + kHeaderSize;
    m_End = m_Data + m_Size;
    return m_Size;
}

uint32_t DataChunk::GetTag() const
{
    return m_Header != nullptr ? ReadU32(m_Header) : 0;
}

uint32_t DataChunk::Read(void* Buffer, uint32_t count)
{
    uint32_t left = GetBytesLeft();
    if (count > left)
        count = left;
    if (count == 0)
        return 0;
    VESK_ASSERT(Buffer);
    if (Buffer == nullptr)
        return 0;
    std::memcpy(Buffer, m_Cursor, count);
    m_Cursor += count;
    return count;
}

void DataChunk::Skip(int32_t count)
{
    // Summed in 64 bits so that no count can overflow. With the cursor at 4, Skip(-5) gives -1 and
    // lands at the end, not at the start.
    int64_t position = int64_t(m_Cursor - m_Data) + count;
    if (position < 0 || position > int64_t(m_End - m_Data))
        m_Cursor = m_End;
    else
        m_Cursor = m_Data + position;
}

uint32_t DataChunk::ReadToken(char* buffer, uint32_t maximum, const char* delimiters)
{
    uint32_t left = GetBytesLeft();
    uint32_t length = 0;
    while (length < left)
    {
        char c = char(m_Cursor[length]);
        if (c == '\0' || (delimiters != nullptr && std::strchr(delimiters, c) != nullptr))
            break;
        ++length;
    }
    uint32_t copied = length < maximum ? length : maximum;
    if (copied > 0 && buffer != nullptr)
        std::memcpy(buffer, m_Cursor, copied);
    // For "ab,cd" split at "," the first call copies 2 and advances 3; the second copies 2 and
    // advances 2, since 3 would pass the end.
    uint32_t advance = copied + 1 <= left ? copied + 1 : left;
    m_Cursor += advance;
    return copied;
}

bool DataChunk::NextChunk(DataChunk& chunk)
{
    // At the end the child is left untouched; with part of a header left it is emptied instead.
    if (m_Cursor >= m_End)
        return false;
    VESK_ASSERT(chunk.m_Allocated == false);
    uint32_t left = GetBytesLeft();
    if (left < kHeaderSize)
    {
        chunk.ReleaseOwned("Clear");
        return false;
    }
    chunk.ReleaseOwned("Clear");
    chunk.m_Header = m_Cursor;
    chunk.m_Size = ReadU32(m_Cursor + 4);
    chunk.m_Data = chunk.m_Cursor = m_Cursor + kHeaderSize;
    uint32_t room = left - kHeaderSize;
    if (chunk.m_Size <= room)
    {
        chunk.m_End = chunk.m_Data + chunk.m_Size;
        m_Cursor = chunk.m_End;
        return true;
    }
    chunk.m_End = m_End;
    return false;
}

} // namespace Vesk
