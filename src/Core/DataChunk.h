// A cursor over one tagged chunk of a file image in memory. A chunk image is a 32-bit tag, a
// 32-bit data size (both little-endian) and that many bytes of data; sub-chunks inside the
// data have the same form.
#pragma once

#include <cstdint>

namespace Vesk
{

class DataChunk
{
public:
    static constexpr uint32_t kHeaderSize = 8;

    DataChunk() = default;
    // Over an image the caller keeps alive (not owned); its header must be readable.
    explicit DataChunk(const void* ptr);
    ~DataChunk();
    DataChunk(const DataChunk&) = delete;
    DataChunk& operator=(const DataChunk&) = delete;

    // Makes an owned image of the given tag and size, copying the data when given. False when the
    // image cannot be allocated.
    bool Create(uint32_t tag, uint32_t size, const void* data);
    // Points the chunk at an image it does not own; returns the image's data size.
    uint32_t Attach(const void* image);
    // Releases an owned image and empties the chunk.
    void Clear();

    // Copies up to count bytes from the cursor; returns the number copied (0 when none are left).
    uint32_t Read(void* Buffer, uint32_t count);
    // Moves the cursor; a position outside the data puts it at the end.
    void Skip(int32_t count);
    // Copies the characters before the first delimiter (a zero byte also ends the token), at most
    // maximum and never beyond the data, without a terminator; the cursor moves past them and the
    // delimiter, but never past the end. Returns the count copied.
    uint32_t ReadToken(char* buffer, uint32_t maximum, const char* delimiters);
    // Points the child at the sub-chunk under the cursor. True, with the cursor moved behind the
    // sub-chunk, when a whole header is left and the sub-chunk ends within this chunk; false, with
    // the cursor unchanged, otherwise. A child whose declared size runs past this chunk keeps
    // that size but reads no further than this chunk's end.
    bool NextChunk(DataChunk& chunk);

    uint32_t GetTag() const;
    uint32_t GetSize() const { return m_Size; }
    const uint8_t* GetHeader() const { return m_Header; }
    const uint8_t* GetData() const { return m_Data; }
    const uint8_t* GetCursor() const { return m_Cursor; }
    uint32_t GetBytesLeft() const { return uint32_t(m_End - m_Cursor); }
    bool IsAllocated() const { return m_Allocated; }

private:
    void ReleaseOwned(const char* site);

    uint32_t m_Size = 0;
    uint8_t* m_Header = nullptr;
    uint8_t* m_Data = nullptr;
    uint8_t* m_Cursor = nullptr;
    uint8_t* m_End = nullptr;
    bool m_Allocated = false;
};

} // namespace Vesk
