// The chunk writers and readers behind ISave and ILoad, and the table of saved ids.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/AssertText.h"
#include "Core/FlatLoad.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "resvault/AtomicFile.h"
#include "resvault/resvault.h"

// After the engine's headers: <fcntl.h> defines names (F_NOTIFY) that the engine's flags use.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vesk
{
namespace
{

constexpr int32_t kNoError = -1;

uint16_t Swap16(uint16_t v)
{
    return uint16_t((v >> 8) | (v << 8));
}

uint32_t Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void FourCCText(uint32_t tag, char out[5])
{
    out[0] = char(tag >> 24);
    out[1] = char(tag >> 16);
    out[2] = char(tag >> 8);
    out[3] = char(tag);
    out[4] = '\0';
}

template <class T, class... Args> T* NewInLoadBuffer(Args&&... args)
{
    if (!LoadBuffer::IsInitialized())
        return nullptr;
    VESK_MARK_ALLOCATION_SITE("CreateInterface");
    void* memory = LoadBuffer::Alloc(sizeof(T));
    if (memory == nullptr)
        return nullptr;
    return new (memory) T(std::forward<Args>(args)...);
}

template <class T> void DeleteInLoadBuffer(T* object)
{
    object->~T();
    LoadBuffer::Free(object);
}

// --- Writers ------------------------------------------------------------------------------------

// The bytes of a save being written. They stay in memory until the writer closes, so each value
// is a copy into this buffer, a chunk's size is filled in where it stands, and the file gets the
// whole image in one write.
class SaveImage
{
public:
    SaveImage() = default;
    SaveImage(const SaveImage&) = delete;
    SaveImage& operator=(const SaveImage&) = delete;
    ~SaveImage() { std::free(m_Data); }

    // Room for count more bytes at the end, or null when no memory is left for them.
    uint8_t* Append(size_t count)
    {
        if (count > m_Capacity - m_Size && !Grow(count))
            return nullptr;
        uint8_t* at = m_Data + m_Size;
        m_Size += count;
        return at;
    }
    uint8_t* At(size_t offset) { return m_Data + offset; }
    const uint8_t* Data() const { return m_Data; }
    size_t Size() const { return m_Size; }

private:
    bool Grow(size_t count)
    {
        if (count > SIZE_MAX / 2 - m_Size)
            return false;
        size_t capacity = std::max<size_t>(m_Capacity * 2, kFirstBlock);
        while (capacity - m_Size < count)
            capacity *= 2;
        // realloc moves large blocks by remapping their pages, so growing does not copy them.
        void* grown = std::realloc(m_Data, capacity);
        if (grown == nullptr)
            return false;
        m_Data = static_cast<uint8_t*>(grown);
        m_Capacity = capacity;
        return true;
    }

    static constexpr size_t kFirstBlock = 16 * 1024;
    uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_Capacity = 0;
};

template <bool kSwap> class FileSave final : public ISave
{
public:
    static constexpr int kMaxDepth = 92;

    bool Open(const char* path)
    {
        VESK_ASSERT(!m_Open);
        m_Path = path != nullptr ? path : "";
        // The save goes to a file of its own beside the path (see Close).
        if (path == nullptr || !m_Out.Open(path))
        {
            m_Error = ERROR_CREATE;
            return false;
        }
        m_Open = true;
        return true;
    }

    void BeginChunk(uint32_t tag) override
    {
        if (m_Error != kNoError || !m_Open)
            return;
        if (m_Depth >= kMaxDepth)
        {
            char text[5];
            FourCCText(tag, text);
            LogError(kSwap ? "DefaultFileSaveEndian::BeginChunk(%s) -> Max chunk depth overflow.."
                           : "DefaultFileSave::BeginChunk(%s) -> Max chunk depth overflow..",
                     text);
            return; // nothing is written: the chunk stack holds no further position
        }
        if (!PutDword(tag))
            return;
        m_Positions[m_Depth++] = m_Image.Size();
        PutDword(0);
    }

    void EndChunk() override
    {
        if (m_Error != kNoError || m_Depth == 0 || !m_Open)
            return;
        const size_t sizeField = m_Positions[--m_Depth];
        const size_t end = m_Image.Size();
        VESK_ASSERT(sizeField < end);
        uint32_t size = uint32_t(end - sizeField - 4);
        if constexpr (kSwap)
            size = Swap32(size);
        std::memcpy(m_Image.At(sizeField), &size, 4);
    }

    bool WriteBytes(const void* buffer, uint32_t count) override
    {
        if (m_Error != kNoError)
            return false;
        if (count == 0)
            return true;
        VESK_ASSERT(buffer);
        if (buffer == nullptr || !m_Open)
            return false;
        uint8_t* to = Take(count);
        if (to == nullptr)
            return false;
        std::memcpy(to, buffer, count);
        return true;
    }

    template <class T> bool WriteArray(const T* buffer, uint32_t count)
    {
        if (m_Error != kNoError)
            return false;
        if (count == 0)
            return true;
        VESK_ASSERT(buffer);
        if (buffer == nullptr)
            return false;
        if constexpr (kSwap)
        {
            if (!m_Open)
                return false;
            uint8_t* to = Take(size_t(count) * sizeof(T));
            if (to == nullptr)
                return false;
            // Swapped on the way into the image: the caller's array is left as it was.
            for (uint32_t i = 0; i < count; ++i, to += sizeof(T))
            {
                if constexpr (sizeof(T) == 2)
                {
                    uint16_t bits;
                    std::memcpy(&bits, &buffer[i], 2);
                    bits = Swap16(bits);
                    std::memcpy(to, &bits, 2);
                }
                else
                {
                    uint32_t bits;
                    std::memcpy(&bits, &buffer[i], 4);
                    bits = Swap32(bits);
                    std::memcpy(to, &bits, 4);
                }
            }
            return true;
        }
        else
        {
            return WriteBytes(buffer, count * uint32_t(sizeof(T)));
        }
    }

    bool WriteWords(uint16_t* buffer, uint32_t count) override { return WriteArray(buffer, count); }
    bool WriteInts(uint32_t* buffer, uint32_t count) override { return WriteArray(buffer, count); }
    bool WriteFloats(float* buffer, uint32_t count) override { return WriteArray(buffer, count); }

    bool WriteString(const char* text) override
    {
        if (m_Error != kNoError || text == nullptr)
            return false;
        uint32_t length = uint32_t(std::strlen(text)) + 1;
        return PutDword(length) && WriteBytes(text, length);
    }

    bool WriteAlignedString(const char* text) override
    {
        if (m_Error != kNoError || text == nullptr)
            return false;
        uint32_t length = uint32_t(std::strlen(text)) + 1;
        uint32_t pad = (4 - length % 4) % 4;
        static const uint8_t kZeros[4] = {0, 0, 0, 0};
        return PutDword(length + pad) && WriteBytes(text, length) && WriteBytes(kZeros, pad);
    }

    bool WriteInt(int32_t value) override { return PutDword(uint32_t(value)); }
    bool WriteDword(uint32_t value) override { return PutDword(value); }
    bool WriteShort(int16_t value) override { return PutWord(uint16_t(value)); }
    bool WriteWord(uint16_t value) override { return PutWord(value); }
    bool WriteFloat(float value) override
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return PutDword(bits);
    }
    bool WriteChar(uint8_t value) override { return WriteBytes(&value, 1); }
    bool WriteBool(bool value) override
    {
        uint8_t byte = value ? 1 : 0;
        return WriteBytes(&byte, 1);
    }

    void SetError(uint16_t code) override { m_Error = int32_t(code); }
    bool GetError(uint16_t* out) override
    {
        if (m_Error == kNoError)
            return false;
        if (out != nullptr)
            *out = uint16_t(m_Error);
        return true;
    }

    uint32_t GetSaveId(const void* object) override
    {
        if (object == nullptr)
            return 0;
        auto found = m_SaveIds.find(object);
        if (found != m_SaveIds.end())
            return found->second;
        uint32_t id = uint32_t(m_SaveIds.size()) + 1;
        m_SaveIds.emplace(object, id);
        return id;
    }

    // The image is written to the new file, which replaces the old one only when every write
    // succeeded; after a failed write the old file stays and the new one goes. A complete save
    // that cannot be put in place is kept beside the path, and the log says where.
    bool Close() override
    {
        if (!m_Open)
            return m_Placed;
        m_Open = false;
        if (m_Error != kNoError)
        {
            m_Out.Discard();
            return false;
        }
        if (m_Out.Write(m_Image.Data(), m_Image.Size()) && m_Out.Commit())
        {
            m_Placed = true;
            return true;
        }
        // Said on standard error too: a full disk stops the log file as well.
        char line[1024];
        if (m_Out.IsKept())
        {
            m_Error = ERROR_NOT_IN_PLACE;
            std::snprintf(
                line, sizeof(line),
                "WARNING: Save file <%s> could not be put in place (%s); the saved data is kept in <%s>",
                m_Path.c_str(), std::strerror(m_Out.GetErrno()), m_Out.GetTempPath());
        }
        else
        {
            m_Error = ERROR_WRITE;
            m_Out.Discard();
            std::snprintf(line, sizeof(line),
                          "WARNING: Save file <%s> could not be written (%s); the old file is kept",
                          m_Path.c_str(), std::strerror(m_Out.GetErrno()));
        }
        LogWarning("%s", line);
        std::fprintf(stderr, "%s\n", line);
        return false;
    }

    void Release() override
    {
        Close();
        DeleteInLoadBuffer(this);
    }

private:
    // Room for count more bytes of the image; a save that runs out of memory fails as a write.
    uint8_t* Take(size_t count)
    {
        uint8_t* to = m_Image.Append(count);
        if (to == nullptr)
            m_Error = ERROR_WRITE;
        return to;
    }

    bool PutDword(uint32_t value)
    {
        if constexpr (kSwap)
            value = Swap32(value);
        return WriteBytes(&value, 4);
    }
    bool PutWord(uint16_t value)
    {
        if constexpr (kSwap)
            value = Swap16(value);
        return WriteBytes(&value, 2);
    }

    VFS_AtomicFile m_Out;
    SaveImage m_Image;
    bool m_Open = false; // Open succeeded and Close has not run
    bool m_Placed = false;
    size_t m_Positions[kMaxDepth] = {}; // where the size field of each open chunk stands
    int m_Depth = 0;
    int32_t m_Error = kNoError;
    std::string m_Path;
    std::unordered_map<const void*, uint32_t> m_SaveIds;
};

// --- Readers ------------------------------------------------------------------------------------

// The chunk logic over a byte source; the two readers differ only in their source.
class ChunkLoad : public FlatLoad
{
public:
    static constexpr int kMaxDepth = 32;
    static constexpr uint32_t kLocalString = 768;

    bool BeginChunk() override
    {
        if (!HasSource())
            return false;
        uint32_t header[2];
        if (!RawRead(header, 8))
        {
            m_Error = 0;
            return false;
        }
        uint32_t tag = header[0];
        uint32_t size = header[1];
        uint32_t body = Position();
        // A size beyond the limit, or beyond what the enclosing chunk (or the file) still holds,
        // is refused.
        if (size > kMaxChunkSize || size > BytesLeft(body))
        {
            m_Error = 3;
            return false;
        }
        if (m_Depth >= kMaxDepth)
        {
            // A file nested deeper than the reader follows is damaged input, not a broken invariant.
            LogWarning("WARNING: ILoad::BeginChunk - max chunk depth..");
            m_Error = 3;
            return false;
        }
        m_Chunks[m_Depth++] = {tag, size, body};
        return true;
    }

    bool EndChunk() override
    {
        if (m_Depth == 0)
            return false;
        const Chunk& chunk = m_Chunks[--m_Depth];
        uint32_t end = chunk.body + chunk.size;
        if (Position() != end)
            SeekTo(end);
        return true;
    }

    bool IsChunkEnd() override
    {
        if (!HasSource() || m_Depth == 0)
            return true;
        const Chunk& chunk = m_Chunks[m_Depth - 1];
        return Position() >= chunk.body + chunk.size;
    }

    uint32_t GetChunkTag() override { return m_Depth > 0 ? m_Chunks[m_Depth - 1].tag : 0; }
    uint32_t GetChunkSize() override { return m_Depth > 0 ? m_Chunks[m_Depth - 1].size : 0; }

    bool ReadBytes(void* buffer, uint32_t count) override
    {
        if (count == 0)
            return true;
        // A value cut by the end of the chunk being read fails: it never comes from what follows.
        if (buffer == nullptr || !HasSource() || count > BytesLeft(Position()) || !RawRead(buffer, count))
        {
            m_Error = HasSource() ? 0 : 1;
            return false;
        }
        return true;
    }

    bool ReadString(BufString<32, 0>& out) override
    {
        if (!HasSource())
        {
            m_Error = 1;
            return false;
        }
        uint32_t length = 0;
        if (!RawRead(&length, 4))
        {
            m_Error = 0;
            return false;
        }
        // A stored length is bounded by what the innermost chunk (or the file) still holds; a
        // refused length is left unread.
        if (length > BytesLeft(Position()))
        {
            SeekTo(Position() - 4);
            m_Error = 0;
            return false;
        }
        char local[kLocalString + 1];
        char* text = local;
        if (length > kLocalString)
        {
            VESK_MARK_ALLOCATION_SITE("ReadString");
            text = static_cast<char*>(LoadBuffer::IsInitialized() ? LoadBuffer::Alloc(size_t(length) + 1)
                                                                  : nullptr);
            if (text == nullptr)
            {
                m_Error = 4;
                return false;
            }
        }
        bool ok = length == 0 || RawRead(text, length);
        text[ok ? length : 0] = '\0';
        if (ok)
            out = text;
        else
            m_Error = 0;
        if (text != local)
            LoadBuffer::Free(text);
        return ok;
    }

    BufString<32, 0> GetString(bool* ok) override
    {
        BufString<32, 0> text;
        bool read = ReadString(text);
        if (ok != nullptr)
            *ok = read;
        if (!read)
            text = "";
        return text;
    }

    int32_t ReadCString(char* buffer, uint32_t size) override
    {
        if (!HasSource())
            return -1;
        uint32_t length = 0;
        if (!RawRead(&length, 4))
        {
            m_Error = 0;
            return -1;
        }
        if (length > BytesLeft(Position()) || length > 0x7FFFFFFFu)
        {
            SeekTo(Position() - 4);
            m_Error = 0;
            return -1;
        }
        if (size < length || buffer == nullptr)
        {
            SeekTo(Position() - 4);
            return int32_t(length);
        }
        if (length != 0 && !RawRead(buffer, length))
        {
            m_Error = 0;
            return -1;
        }
        return 0;
    }

    bool GetError(uint32_t* out) override
    {
        if (m_Error == kNoError)
            return false;
        if (out != nullptr)
            *out = uint32_t(m_Error);
        return true;
    }

protected:
    virtual bool HasSource() const = 0;
    // Reads exactly count bytes or fails (the position then is unspecified but within the file).
    virtual bool RawRead(void* buffer, uint32_t count) = 0;
    virtual uint32_t Position() = 0;
    virtual void SeekTo(uint32_t position) = 0;
    virtual uint32_t SourceSize() = 0;

    uint32_t BytesLeft(uint32_t position)
    {
        uint32_t end = m_Depth > 0 ? m_Chunks[m_Depth - 1].body + m_Chunks[m_Depth - 1].size : SourceSize();
        return position < end ? end - position : 0;
    }

    int32_t m_Error = kNoError;

private:
    struct Chunk
    {
        uint32_t tag;
        uint32_t size;
        uint32_t body;
    };
    Chunk m_Chunks[kMaxDepth] = {};
    int m_Depth = 0;
};

// A block of the load buffer (of the heap before the load buffer is made), given back when the
// holder lets it go.
class LoadBlock
{
public:
    LoadBlock() = default;
    ~LoadBlock() { Free(); }
    LoadBlock(const LoadBlock&) = delete;
    LoadBlock& operator=(const LoadBlock&) = delete;

    void Allocate(size_t size)
    {
        Free();
        m_InLoadBuffer = LoadBuffer::IsInitialized();
        m_Block = static_cast<uint8_t*>(m_InLoadBuffer ? LoadBuffer::Alloc(size)
                                                       : ::operator new(size, std::nothrow));
    }
    void Free()
    {
        if (m_InLoadBuffer)
            LoadBuffer::Free(m_Block);
        else
            ::operator delete(m_Block);
        m_Block = nullptr;
    }
    uint8_t* Get() const { return m_Block; }

private:
    uint8_t* m_Block = nullptr;
    bool m_InLoadBuffer = false;
};

// A saved file is small: it is read whole at Open, and every field after comes from memory (a read
// and a position query of the C library for each field made loading a level many times slower than
// reading its bytes).
class DefaultFileLoad final : public ChunkLoad
{
public:
    bool Open(const char* path)
    {
        VESK_ASSERT(m_Data.Get() == nullptr);
        // The file's calls, no more: one open, its size, the reads of its bytes and the close.
        const int fd = path != nullptr ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0)
        {
            m_Error = 1;
            return false;
        }
        m_Open = true;
        struct stat info = {};
        // A file past the 32-bit positions holds no chunk this reader can reach. The block is
        // not cleared first: every byte of it that is read came from the file.
        if (::fstat(fd, &info) == 0 && info.st_size > 0 && info.st_size < off_t(0xFFFFFFFFL))
        {
            const size_t size = size_t(info.st_size);
            m_Data.Allocate(size);
            size_t done = 0;
            while (m_Data.Get() != nullptr && done < size)
            {
                const ssize_t n = ::read(fd, m_Data.Get() + done, size - done);
                if (n > 0)
                    done += size_t(n);
                else if (n == 0 || errno != EINTR)
                    break;
            }
            // A file that gives fewer bytes than it holds (cut while it was read, a failed read)
            // is not taken for a shorter whole file: nothing of it is read, as a failed read.
            if (done == size)
                m_Size = uint32_t(done);
            else
            {
                LogWarning("WARNING: File <%s> could be read only in part (%zu of %zu bytes)", path, done,
                           size);
                m_Data.Free();
                m_Error = 0;
            }
        }
        ::close(fd);
        return true;
    }
    void Release() override
    {
        m_Open = false;
        m_Data.Free();
        m_Size = 0;
        DeleteInLoadBuffer(this);
    }
    const uint8_t* ReadInPlace(uint32_t count) override
    {
        if (!m_Open || count > BytesLeft(m_Position) || count > m_Size - m_Position)
            return nullptr;
        const uint8_t* bytes = m_Data.Get() + m_Position;
        m_Position += count;
        return bytes;
    }

    // The fields straight from memory; whatever cannot be read whole (and an empty read) goes
    // the general way, which says why.
    bool ReadBytes(void* buffer, uint32_t count) override
    {
        const uint8_t* bytes = count != 0 && buffer != nullptr ? ReadInPlace(count) : nullptr;
        if (bytes == nullptr)
            return ChunkLoad::ReadBytes(buffer, count);
        std::memcpy(buffer, bytes, count);
        return true;
    }
    bool ReadInt(int32_t& out) override { return ReadField(out); }
    bool ReadDword(uint32_t& out) override { return ReadField(out); }
    bool ReadShort(int16_t& out) override { return ReadField(out); }
    bool ReadFloat(float& out) override { return ReadField(out); }
    bool ReadChar(uint8_t& out) override { return ReadField(out); }

protected:
    bool HasSource() const override { return m_Open; }
    bool RawRead(void* buffer, uint32_t count) override
    {
        if (count > m_Size - m_Position)
        {
            m_Position = m_Size; // a short read consumes what was there
            return false;
        }
        std::memcpy(buffer, m_Data.Get() + m_Position, count);
        m_Position += count;
        return true;
    }
    uint32_t Position() override { return m_Position; }
    void SeekTo(uint32_t position) override { m_Position = std::min(position, m_Size); }
    uint32_t SourceSize() override { return m_Size; }

private:
    template <class T> bool ReadField(T& out)
    {
        const uint8_t* bytes = ReadInPlace(sizeof(T));
        if (bytes == nullptr)
            return ChunkLoad::ReadBytes(&out, sizeof(T));
        std::memcpy(&out, bytes, sizeof(T));
        return true;
    }

    LoadBlock m_Data;
    uint32_t m_Size = 0;
    uint32_t m_Position = 0;
    bool m_Open = false;
};

class DefaultVFSLoad final : public ChunkLoad
{
public:
    bool Open(const char* path)
    {
        VESK_ASSERT(m_Stream == NULL);
        m_Stream = path != nullptr ? VFS_OpenFile(path, VFS_OPEN_EXISTING) : nullptr;
        if (m_Stream == nullptr)
        {
            m_Error = 1;
            return false;
        }
        return true;
    }
    void Release() override
    {
        if (m_Stream != nullptr)
            VFS_CloseFile(m_Stream);
        m_Stream = nullptr;
        DeleteInLoadBuffer(this);
    }

protected:
    bool HasSource() const override { return m_Stream != nullptr; }
    bool RawRead(void* buffer, uint32_t count) override
    {
        if (uint64_t(m_Stream->Tell()) + count > m_Stream->GetSize())
        {
            m_Stream->Seek(0, 2); // a short read consumes what was there
            return false;
        }
        return m_Stream->Read(buffer, count) == 1;
    }
    uint32_t Position() override { return m_Stream->Tell(); }
    void SeekTo(uint32_t position) override
    {
        if (position > m_Stream->GetSize())
            position = m_Stream->GetSize();
        m_Stream->Seek(int32_t(position), 0);
    }
    uint32_t SourceSize() override { return m_Stream->GetSize(); }

private:
    IFileStream* m_Stream = nullptr;
};

// --- Pointer table ------------------------------------------------------------------------------

struct PointerPair
{
    void* object;
    uint32_t savedId;
};

PointerPair* g_PointerTable = nullptr;
uint32_t g_NumPointers = 0;

} // namespace

ISave* ISave::CreateInterface(uint32_t kind, const char* path)
{
    if (kind == KIND_DEFAULT)
    {
        FileSave<false>* save = NewInLoadBuffer<FileSave<false>>();
        if (save != nullptr && !save->Open(path))
        {
            save->Release();
            return nullptr;
        }
        return save;
    }
    if (kind == KIND_ENDIAN)
    {
        FileSave<true>* save = NewInLoadBuffer<FileSave<true>>();
        if (save != nullptr && !save->Open(path))
        {
            save->Release();
            return nullptr;
        }
        return save;
    }
    return nullptr;
}

ILoad* ILoad::CreateInterface(uint32_t kind, const char* path)
{
    if (kind == KIND_FILE || kind == KIND_FILE_ENDIAN)
    {
        DefaultFileLoad* load = NewInLoadBuffer<DefaultFileLoad>();
        if (load != nullptr && !load->Open(path))
        {
            load->Release();
            return nullptr;
        }
        return load;
    }
    if (kind == KIND_VFS)
    {
        DefaultVFSLoad* load = NewInLoadBuffer<DefaultVFSLoad>();
        if (load != nullptr && !load->Open(path))
        {
            load->Release();
            return nullptr;
        }
        return load;
    }
    return nullptr;
}

void ILoad::RegisterPointer(void* object, uint32_t savedId)
{
    if (g_PointerTable == nullptr)
    {
        if (!LoadBuffer::IsInitialized())
            return;
        VESK_MARK_ALLOCATION_SITE("RegisterPointer");
        g_PointerTable = static_cast<PointerPair*>(LoadBuffer::Alloc(sizeof(PointerPair) * kMaxPointers));
        if (g_PointerTable == nullptr)
            return;
        g_NumPointers = 0;
    }
    if (g_NumPointers >= kMaxPointers)
    {
        LogWarning("WARNING: ILoad::RegisterPointer - max pointers ids..");
        return;
    }
    g_PointerTable[g_NumPointers++] = {object, savedId};
}

void* ILoad::GetRegisteredPointer(uint32_t savedId)
{
    if (savedId == 0 || g_PointerTable == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < g_NumPointers; ++i)
    {
        if (g_PointerTable[i].savedId == savedId)
            return g_PointerTable[i].object;
    }
    return nullptr;
}

void ILoad::ClearPointers()
{
    if (g_PointerTable != nullptr)
        LoadBuffer::Free(g_PointerTable);
    g_PointerTable = nullptr;
    g_NumPointers = 0;
}

} // namespace Vesk
