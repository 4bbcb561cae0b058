// The three kinds of stream: disk files, memory files and files inside resource archives.
#include "Internal.h"
#include "resvault/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace resvault;

// ---------------------------------------------------------------------------------------------
// IFileStream
// ---------------------------------------------------------------------------------------------

IFileStream::IFileStream() : m_ClassID(0xFFFFFFFFu), m_Name(nullptr), m_RefCount(1) {}

IFileStream::IFileStream(const IFileStream& other)
    : m_ClassID(other.m_ClassID), m_Name(other.m_Name), m_RefCount(other.m_RefCount)
{
}

IFileStream& IFileStream::operator=(const IFileStream& other)
{
    m_ClassID = other.m_ClassID;
    m_Name = other.m_Name;
    m_RefCount = other.m_RefCount;
    return *this;
}

IFileStream::~IFileStream() = default;

uint32_t IFileStream::AddRef()
{
    return ++m_RefCount;
}

uint32_t IFileStream::Release()
{
    if (m_RefCount > 1)
        return --m_RefCount;
    m_RefCount = 0;
    std::free(m_Name);
    m_Name = nullptr;
    delete this;
    return 0;
}

void IFileStream::SetFileName(const char* name)
{
    if (!name)
        return;
    char* copy = DupString(name);
    std::free(m_Name);
    m_Name = copy;
}

namespace
{

// Shared rules of the streams that work on a buffer in memory.
struct MemBuffer
{
    uint8_t* data = nullptr;
    uint32_t size = 0;

    int Read(uint32_t& pos, void* out, uint32_t count) const
    {
        if (!count)
            return 1;
        if (!out)
            return VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
        if (uint64_t(pos) + count > size)
            return VFS_Error(VFS_ERROR_INVALID_PARAMETER, "read past the end");
        std::memcpy(out, data + pos, count);
        pos += count;
        return 1;
    }

    static int Seek(uint32_t size, uint32_t& pos, int32_t offset, int origin)
    {
        int64_t target;
        switch (origin)
        {
        case 0:
            target = offset < 0 ? -int64_t(offset) : int64_t(offset);
            if (target > size)
                return VFS_Error(VFS_ERROR_INVALID_PARAMETER, "seek");
            break;
        case 1:
            target = int64_t(pos) + offset;
            if (target < 0 || target > size)
                return VFS_Error(VFS_ERROR_INVALID_PARAMETER, "seek");
            break;
        case 2:
            target = int64_t(size) + offset;
            if (offset > 0 || target < 0)
                return VFS_Error(VFS_ERROR_INVALID_PARAMETER, "seek");
            break;
        default:
            return VFS_Error(VFS_ERROR_INVALID_PARAMETER, "seek origin");
        }
        pos = static_cast<uint32_t>(target);
        return 1;
    }

    bool Grow(uint32_t newSize)
    {
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(data, newSize ? newSize : 1));
        if (!grown)
        {
            std::free(data);
            data = nullptr;
            size = 0;
            VFS_Error(VFS_ERROR_NO_MEM, nullptr);
            return false;
        }
        data = grown;
        size = newSize;
        return true;
    }

    int Write(uint32_t& pos, const void* in, uint32_t count)
    {
        if (!count)
            return 1;
        if (!in)
            return VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
        uint64_t end = uint64_t(pos) + count;
        if (end > 0xFFFFFFFFu)
            return VFS_Error(VFS_ERROR_INVALID_PARAMETER, "write past 4 GB");
        if (end > size && !Grow(static_cast<uint32_t>(end)))
            return 0;
        std::memcpy(data + pos, in, count);
        pos = static_cast<uint32_t>(end);
        return 1;
    }

    int SetSize(uint32_t& pos, uint32_t newSize)
    {
        if (!newSize)
        {
            std::free(data);
            data = nullptr;
            size = 0;
            pos = 0;
            return 1;
        }
        uint32_t old = size;
        if (!Grow(newSize))
            return 0;
        if (newSize > old)
            std::memset(data + old, 0, newSize - old);
        if (pos >= newSize)
            pos = newSize - 1;
        return 1;
    }

    template <typename T> T Get(uint32_t& pos) const
    {
        if (uint64_t(pos) + sizeof(T) > size)
        {
            VFS_Error(VFS_ERROR_READ, "end of file");
            return 0;
        }
        T v;
        std::memcpy(&v, data + pos, sizeof(T));
        pos += sizeof(T);
        return v;
    }

    void Free()
    {
        std::free(data);
        data = nullptr;
        size = 0;
    }
};

// ---------------------------------------------------------------------------------------------
// IStandartFile: a disk file, read directly or held whole in memory (open flag 4).
// ---------------------------------------------------------------------------------------------
class IStandartFile final : public IFileStream
{
public:
    IStandartFile() { m_ClassID = VFS_CLASS_STANDART; }

    // A stream that writes never writes the file in place: it works on a new file beside it (a
    // copy of the file when it is opened for update), which replaces the file when the stream is
    // closed and every write succeeded. In memory mode each Flush does the same with the buffer.
    // `opened`, when given, is the file already open for reading on the disk path `known`: a
    // stream that reads keeps it, any other closes it.
    bool Open(const char* path, uint32_t flags, FILE* opened = nullptr, const std::string* known = nullptr)
    {
        std::string disk = known ? *known : DiskPath(path);
        const bool create = !(flags & VFS_OPEN_EXISTING);
        if (opened && (create || (flags & VFS_OPEN_WRITE)))
        {
            std::fclose(opened);
            opened = nullptr;
        }
        bool writing = false;
        if (!create && (flags & VFS_OPEN_WRITE))
        {
            // Only a file that may be written in place may be replaced.
            if (FILE* probe = std::fopen(disk.c_str(), "r+b"))
            {
                writing = !IsFolder(probe);
                std::fclose(probe);
            }
        }
        if (create)
        {
            struct stat st;
            if (::stat(disk.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ::access(disk.c_str(), W_OK) != 0))
                return VFS_Error(VFS_ERROR_NOT_FOUND, path) != 0;
            writing = true;
        }
        m_ReadOnly = !writing;
        m_MemoryMode = (flags & VFS_OPEN_MEMORY) != 0;
        m_DiskPath = disk;
        if (writing && !m_MemoryMode)
        {
            if (!m_Replace.Open(disk.c_str(), create ? 0u : uint32_t(VFS_ATOMIC_COPY)))
                return VFS_Error(VFS_ERROR_NOT_FOUND, path) != 0;
            m_File = m_Replace.GetFile();
        }
        else if (!(writing && create))
        {
            // Read-only streams, and memory-mode edits, read the file as it is.
            FILE* f = opened ? opened : std::fopen(disk.c_str(), "rb");
            if (f && IsFolder(f))
            {
                std::fclose(f);
                f = nullptr;
            }
            if (!f)
                return VFS_Error(VFS_ERROR_NOT_FOUND, path) != 0;
            m_File = f;
        }
        SetFileName(path);
        if (m_MemoryMode && m_File)
        {
            int64_t len = FileLength(m_File);
            if (len > 0xFFFFFFFFll)
                return VFS_Error(VFS_ERROR_NO_MEM, path) != 0;
            if (len > 0)
            {
                m_Buf.data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len)));
                if (!m_Buf.data)
                    return VFS_Error(VFS_ERROR_NO_MEM, path) != 0;
                m_Buf.size = static_cast<uint32_t>(len);
                std::fseek(m_File, 0, SEEK_SET);
                if (std::fread(m_Buf.data, 1, m_Buf.size, m_File) != m_Buf.size)
                    return VFS_Error(VFS_ERROR_PERMISSION_DENIED, path) != 0;
            }
            if (writing)
            {
                std::fclose(m_File);
                m_File = nullptr;
            }
        }
        m_Opened = true;
        return true;
    }

    ~IStandartFile() override
    {
        Finish();
        if (m_File)
            std::fclose(m_File);
        m_Buf.Free();
        std::free(m_Copy);
    }

    // Puts what the stream wrote in place (once); 0, with the error reported, when it could not.
    // A stream whose open failed writes nothing.
    int Finish()
    {
        if (m_Finished || !m_Opened || m_ReadOnly)
            return 1;
        m_Finished = true;
        if (m_MemoryMode)
            return Flush();
        m_File = nullptr;
        if (m_Replace.Commit())
            return 1;
        m_Replace.Discard();
        return VFS_Error(VFS_ERROR_WRITE, m_Name);
    }

    static bool IsFolder(FILE* f)
    {
        struct stat st;
        return ::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool IsReadOnly() const { return m_ReadOnly; }

    int Denied() { return VFS_Error(VFS_ERROR_PERMISSION_DENIED, m_Name); }

    int Read(void* buffer, uint32_t count) override
    {
        if (m_MemoryMode)
            return m_Buf.Read(m_Pos, buffer, count);
        if (!count)
            return 1;
        if (!buffer)
            return VFS_Error(VFS_ERROR_NULL_PTR, m_Name);
        long before = std::ftell(m_File);
        if (std::fread(buffer, 1, count, m_File) != count)
        {
            std::clearerr(m_File);
            std::fseek(m_File, before, SEEK_SET);
            return VFS_Error(VFS_ERROR_READ, m_Name);
        }
        return 1;
    }

    int Write(const void* buffer, uint32_t count) override
    {
        if (m_ReadOnly)
            return Denied();
        if (m_MemoryMode)
            return m_Buf.Write(m_Pos, buffer, count);
        if (!count)
            return 1;
        if (!buffer)
            return VFS_Error(VFS_ERROR_NULL_PTR, m_Name);
        if (!m_Replace.Write(buffer, count))
            return VFS_Error(VFS_ERROR_WRITE, m_Name);
        return 1;
    }

    int Seek(int32_t offset, int origin) override
    {
        if (m_MemoryMode)
            return MemBuffer::Seek(m_Buf.size, m_Pos, offset, origin);
        if (origin < 0 || origin > 2)
            return 0;
        return std::fseek(m_File, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END) == 0;
    }

    uint32_t Tell() override
    {
        if (m_MemoryMode)
            return m_Pos;
        long p = std::ftell(m_File);
        return p < 0 ? 0 : static_cast<uint32_t>(p);
    }

    int SetSize(uint32_t size) override
    {
        if (m_ReadOnly)
            return Denied();
        if (m_MemoryMode)
            return m_Buf.SetSize(m_Pos, size);
        if (TruncateFile(m_File, size))
            return 1;
        m_Replace.SetFailed(errno);
        return VFS_Error(VFS_ERROR_WRITE, m_Name);
    }

    uint32_t GetSize() override
    {
        if (m_MemoryMode)
            return m_Buf.size;
        // Once the data is copied, the size is the copy's: the two always agree.
        if (m_Copy)
            return m_CopySize;
        int64_t len = FileLength(m_File);
        return len < 0 ? 0 : static_cast<uint32_t>(len);
    }

    template <typename T> T GetValue()
    {
        if (m_MemoryMode)
            return m_Buf.Get<T>(m_Pos);
        T v = 0;
        long before = std::ftell(m_File);
        if (std::fread(&v, 1, sizeof(T), m_File) != sizeof(T))
        {
            std::clearerr(m_File);
            std::fseek(m_File, before, SEEK_SET);
            VFS_Error(VFS_ERROR_READ, m_Name);
            return 0;
        }
        return v;
    }

    template <typename T> int PutValue(T v)
    {
        if (m_ReadOnly)
            return Denied();
        if (m_MemoryMode)
            return m_Buf.Write(m_Pos, &v, sizeof(T));
        if (!m_Replace.Write(&v, sizeof(T)))
            return VFS_Error(VFS_ERROR_WRITE, m_Name);
        return 1;
    }

    uint8_t GetChar() override { return GetValue<uint8_t>(); }
    uint16_t GetWord() override { return GetValue<uint16_t>(); }
    uint32_t GetDword() override { return GetValue<uint32_t>(); }
    int PutChar(uint8_t v) override { return PutValue(v); }
    int PutWord(uint16_t v) override { return PutValue(v); }
    int PutDword(uint32_t v) override { return PutValue(v); }

    int IsEOF() override { return Tell() >= GetSize() ? 1 : 0; }

    // A writing stream on disk makes its data durable in the new file (it is put in place when
    // the stream is closed). Memory mode: the buffer goes to a new file beside the original,
    // which then replaces it; the original stays intact when any step fails.
    int Flush() override
    {
        if (!m_MemoryMode)
        {
            if (std::fflush(m_File) != 0)
                return 0;
            return m_ReadOnly || ::fsync(::fileno(m_File)) == 0 ? 1 : 0;
        }
        if (m_ReadOnly)
            return 1;
        // An emptied buffer empties the file too (it is written like any other contents).
        VFS_AtomicFile out;
        if (!out.Open(m_DiskPath.c_str()) || (m_Buf.size && !out.Write(m_Buf.data, m_Buf.size)) ||
            !out.Commit())
        {
            out.Discard();
            return VFS_Error(VFS_ERROR_WRITE, m_Name);
        }
        return 1;
    }

    void* GetData() override
    {
        if (!m_ReadOnly)
        {
            Denied();
            return nullptr;
        }
        if (m_MemoryMode)
            return m_Buf.data;
        if (m_Copy)
            return m_Copy;
        uint32_t size = GetSize();
        if (!size)
            return nullptr;
        m_Copy = static_cast<uint8_t*>(std::malloc(size));
        if (!m_Copy)
        {
            VFS_Error(VFS_ERROR_NO_MEM, m_Name);
            return nullptr;
        }
        // Read at the file's start without moving the stream (nothing of it is buffered for
        // writing: the stream only reads).
        const int fd = ::fileno(m_File);
        size_t got = 0;
        while (fd >= 0 && got < size)
        {
            const ssize_t n = ::pread(fd, m_Copy + got, size - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got != size)
        {
            std::free(m_Copy);
            m_Copy = nullptr;
            VFS_Error(VFS_ERROR_READ, m_Name);
            return nullptr;
        }
        m_CopySize = size;
        return m_Copy;
    }

private:
    FILE* m_File = nullptr;
    VFS_AtomicFile m_Replace; // the new file of a writing stream on disk
    bool m_Opened = false;
    bool m_Finished = false;
    bool m_ReadOnly = false;
    bool m_MemoryMode = false;
    MemBuffer m_Buf;
    uint8_t* m_Copy = nullptr; // what GetData gave: the whole file as it was read
    uint32_t m_CopySize = 0;
    uint32_t m_Pos = 0;
    std::string m_DiskPath;
};

// ---------------------------------------------------------------------------------------------
// IMemoryFile: a stream over a registered memory file; at most one at a time per file.
// ---------------------------------------------------------------------------------------------
class IMemoryFile final : public IFileStream
{
public:
    IMemoryFile() { m_ClassID = VFS_CLASS_MEMORY; }

    bool Open(const char* name, bool mustExist)
    {
        MemoryFileRecord* r = FindMemoryFile(name);
        if (!r)
        {
            if (mustExist)
                return VFS_Error(VFS_ERROR_NOT_FOUND, name) != 0;
            r = static_cast<MemoryFileRecord*>(std::calloc(1, sizeof(MemoryFileRecord)));
            char* lower = DupString(name);
            if (!r || !lower)
            {
                std::free(r);
                std::free(lower);
                return VFS_Error(VFS_ERROR_NO_MEM, name) != 0;
            }
            LowerInPlace(lower);
            r->name = lower;
            r->nameHash = MemoryNameHash(lower);
            State().memoryFiles.push_back(r);
        }
        if (r->inUse)
            return VFS_Error(VFS_ERROR_IN_USE, name) != 0;
        r->inUse = 1;
        m_Record = r;
        SetFileName(name);
        return true;
    }

    ~IMemoryFile() override
    {
        if (m_Record)
            m_Record->inUse = 0;
    }

    // The record's block seen through the shared buffer rules; written back after each change.
    template <typename F> int WithBuffer(F f)
    {
        if (!m_Record)
            return VFS_Error(VFS_ERROR_PERMISSION_DENIED, m_Name);
        MemBuffer b;
        b.data = m_Record->block;
        b.size = m_Record->size;
        int r = f(b);
        m_Record->block = b.data;
        m_Record->size = b.size;
        return r;
    }

    int Read(void* buffer, uint32_t count) override
    {
        return WithBuffer([&](MemBuffer& b) { return b.Read(m_Pos, buffer, count); });
    }
    int Write(const void* buffer, uint32_t count) override
    {
        return WithBuffer([&](MemBuffer& b) { return b.Write(m_Pos, buffer, count); });
    }
    int Seek(int32_t offset, int origin) override
    {
        return WithBuffer([&](MemBuffer& b) { return MemBuffer::Seek(b.size, m_Pos, offset, origin); });
    }
    uint32_t Tell() override { return m_Pos; }
    int SetSize(uint32_t size) override
    {
        return WithBuffer([&](MemBuffer& b) { return b.SetSize(m_Pos, size); });
    }
    uint32_t GetSize() override { return m_Record ? m_Record->size : 0; }

    template <typename T> T GetValue(int missingCode)
    {
        if (!m_Record)
        {
            VFS_Error(missingCode, m_Name);
            return 0;
        }
        MemBuffer b;
        b.data = m_Record->block;
        b.size = m_Record->size;
        return b.Get<T>(m_Pos);
    }
    uint8_t GetChar() override { return GetValue<uint8_t>(VFS_ERROR_PERMISSION_DENIED); }
    uint16_t GetWord() override { return GetValue<uint16_t>(VFS_ERROR_GENERIC); }
    uint32_t GetDword() override { return GetValue<uint32_t>(VFS_ERROR_GENERIC); }
    int PutChar(uint8_t v) override { return Write(&v, 1); }
    int PutWord(uint16_t v) override { return Write(&v, 2); }
    int PutDword(uint32_t v) override { return Write(&v, 4); }
    int IsEOF() override { return m_Pos >= GetSize() ? 1 : 0; }
    int Flush() override { return 1; }
    void* GetData() override
    {
        if (!m_Record)
        {
            VFS_Error(VFS_ERROR_PERMISSION_DENIED, m_Name);
            return nullptr;
        }
        return m_Record->block;
    }

private:
    MemoryFileRecord* m_Record = nullptr;
    uint32_t m_Pos = 0;
};

// ---------------------------------------------------------------------------------------------
// IArchiveFile: a file inside a resource archive, read in place or held in memory.
// ---------------------------------------------------------------------------------------------
class IArchiveFile final : public IFileStream
{
public:
    IArchiveFile() { m_ClassID = VFS_CLASS_ARCHIVE; }

    bool Open(IResourceFile* archive, VFSR_NODEHDR* node, const char* path, uint32_t flags)
    {
        m_Archive = archive;
        if (!(flags & VFS_OPEN_WRITE))
        {
            if (!node)
                node = archive->GetFile(path);
            if (!node)
                return VFS_Error(VFS_ERROR_NOT_FOUND, path) != 0;
            if (node->level != 0 || (flags & VFS_OPEN_MEMORY) || (node->flags & VFSR_FLAG_ENCIPHERED))
            {
                if (!Extract(node, path))
                    return false;
            }
            else
            {
                if (!archive->FSeek(node->offset, 0))
                    return VFS_Error(VFS_ERROR_READ, path) != 0;
                m_ReadNode = node;
                m_Buf.size = node->realSize;
            }
        }
        else
        {
            if (!node)
                node = archive->GetFile(path);
            if (!node)
            {
                const uint8_t zero = 0;
                if (!archive->CreateFileA(path, &zero, 1) || !(node = archive->GetFile(path)))
                    return VFS_Error(VFS_ERROR_PERMISSION_DENIED, path) != 0;
            }
            // A writable stream starts from the file's contents (inflated when compressed) and
            // commits them as a stored file.
            if (!Extract(node, path))
                return VFS_Error(VFS_ERROR_PERMISSION_DENIED, path) != 0;
            m_ReadOnly = false;
        }
        m_Node = node;
        SetFileName(path);
        m_PathCopy = DupString(path);
        archive->IncRef();
        m_Counted = true;
        return true;
    }

    bool Extract(VFSR_NODEHDR* node, const char* path)
    {
        m_Buf.size = node->realSize;
        m_Buf.data = static_cast<uint8_t*>(std::malloc(node->realSize ? node->realSize : 1));
        if (!m_Buf.data)
            return VFS_Error(VFS_ERROR_NO_MEM, path) != 0;
        if (!m_Archive->ExtractFile_ToMem(node, m_Buf.data))
            return false;
        m_InMemory = true;
        return true;
    }

    ~IArchiveFile() override
    {
        Finish();
        m_Buf.Free();
        std::free(m_Copy);
        std::free(m_PathCopy);
        if (m_Counted)
            m_Archive->DecRef();
    }

    bool IsReadOnly() const { return m_ReadOnly; }
    int Denied() { return VFS_Error(VFS_ERROR_PERMISSION_DENIED, m_Name); }

    // Commits a writing stream's contents into the archive (once).
    int Finish()
    {
        if (m_Finished || m_ReadOnly)
            return 1;
        m_Finished = true;
        return Flush();
    }

    // Reads in place at node offset + position through the archive's file.
    bool ReadInPlace(void* out, uint32_t count)
    {
        if (!m_Archive->FSeek(int64_t(m_ReadNode->offset) + m_Pos, 0) || !m_Archive->FRead(out, count))
        {
            VFS_Error(VFS_ERROR_READ, m_Name);
            return false;
        }
        m_Pos += count;
        return true;
    }

    int Read(void* buffer, uint32_t count) override
    {
        if (!m_Node)
            return Denied();
        if (m_InMemory)
            return m_Buf.Read(m_Pos, buffer, count);
        if (!count)
            return 1;
        if (!buffer)
            return VFS_Error(VFS_ERROR_NULL_PTR, m_Name);
        if (uint64_t(m_Pos) + count > m_Buf.size)
            return VFS_Error(VFS_ERROR_INVALID_PARAMETER, "read past the end");
        return ReadInPlace(buffer, count) ? 1 : 0;
    }

    int Write(const void* buffer, uint32_t count) override
    {
        if (!m_Node)
            return Denied();
        if (m_ReadOnly)
            return Denied();
        return m_Buf.Write(m_Pos, buffer, count);
    }

    int Seek(int32_t offset, int origin) override
    {
        if (!m_Node)
            return Denied();
        return MemBuffer::Seek(m_Buf.size, m_Pos, offset, origin);
    }
    uint32_t Tell() override { return m_Pos; }
    int SetSize(uint32_t size) override
    {
        if (!m_Node || m_ReadOnly)
            return Denied();
        return m_Buf.SetSize(m_Pos, size);
    }
    uint32_t GetSize() override { return m_Buf.size; }

    template <typename T> T GetValue()
    {
        if (!m_Node)
        {
            Denied();
            return 0;
        }
        if (m_InMemory)
            return m_Buf.Get<T>(m_Pos);
        if (uint64_t(m_Pos) + sizeof(T) > m_Buf.size)
        {
            VFS_Error(VFS_ERROR_READ, "end of file");
            return 0;
        }
        T v = 0;
        if (!ReadInPlace(&v, sizeof(T)))
            return 0;
        return v;
    }
    uint8_t GetChar() override { return GetValue<uint8_t>(); }
    uint16_t GetWord() override { return GetValue<uint16_t>(); }
    uint32_t GetDword() override { return GetValue<uint32_t>(); }
    int PutChar(uint8_t v) override { return Write(&v, 1); }
    int PutWord(uint16_t v) override { return Write(&v, 2); }
    int PutDword(uint32_t v) override { return Write(&v, 4); }
    int IsEOF() override { return m_Pos >= m_Buf.size ? 1 : 0; }

    int Flush() override
    {
        if (m_ReadOnly)
            return 1;
        if (!m_Node)
            return Denied();
        int r = m_Archive->CreateFileA(m_PathCopy, m_Buf.data, m_Buf.size);
        m_Node = m_Archive->GetFile(m_PathCopy);
        if (!m_Node)
            m_Node = m_Archive->GetLastFileNode();
        return r;
    }

    void* GetData() override
    {
        if (!m_ReadOnly)
        {
            VFS_Error(VFS_ERROR_PERMISSION_DENIED, m_PathCopy);
            return nullptr;
        }
        if (!m_Node)
        {
            VFS_Error(VFS_ERROR_GENERIC, m_Name);
            return nullptr;
        }
        if (m_InMemory)
            return m_Buf.data;
        if (m_Copy)
            return m_Copy;
        if (!m_Buf.size)
            return nullptr;
        m_Copy = static_cast<uint8_t*>(std::malloc(m_Buf.size));
        if (!m_Copy)
        {
            VFS_Error(VFS_ERROR_NO_MEM, m_Name);
            return nullptr;
        }
        if (!m_Archive->FSeek(m_ReadNode->offset, 0) || !m_Archive->FRead(m_Copy, m_Buf.size))
        {
            std::free(m_Copy);
            m_Copy = nullptr;
            VFS_Error(VFS_ERROR_READ, m_Name);
            return nullptr;
        }
        return m_Copy;
    }

private:
    MemBuffer m_Buf;
    uint32_t m_Pos = 0;
    VFSR_NODEHDR* m_ReadNode = nullptr;
    bool m_InMemory = false;
    bool m_ReadOnly = true;
    bool m_Finished = false;
    bool m_Counted = false;
    IResourceFile* m_Archive = nullptr;
    VFSR_NODEHDR* m_Node = nullptr;
    char* m_PathCopy = nullptr;
    uint8_t* m_Copy = nullptr;
};

} // namespace

namespace resvault
{

IFileStream* OpenStandartFile(const char* path, uint32_t flags, bool* readOnly)
{
    IStandartFile* f = new IStandartFile();
    if (!f->Open(path, flags))
    {
        f->Release();
        return nullptr;
    }
    if (readOnly)
        *readOnly = f->IsReadOnly();
    return f;
}

IFileStream* OpenStandartFile(const char* path, uint32_t flags, FILE* opened, const std::string& disk)
{
    IStandartFile* f = new IStandartFile();
    if (!f->Open(path, flags, opened, &disk))
    {
        f->Release();
        return nullptr;
    }
    return f;
}

IFileStream* OpenMemoryFile(const char* name, bool mustExist)
{
    IMemoryFile* f = new IMemoryFile();
    if (!f->Open(name, mustExist))
    {
        f->Release();
        return nullptr;
    }
    return f;
}

IFileStream* OpenArchiveFile(IResourceFile* archive, VFSR_NODEHDR* node, const char* path, uint32_t flags,
                             bool* readOnly)
{
    IArchiveFile* f = new IArchiveFile();
    if (!f->Open(archive, node, path, flags))
    {
        f->Release();
        return nullptr;
    }
    if (readOnly)
        *readOnly = f->IsReadOnly();
    return f;
}

bool IsStreamReadOnly(IFileStream* stream)
{
    switch (stream->GetClassID())
    {
    case VFS_CLASS_STANDART:
        return static_cast<IStandartFile*>(stream)->IsReadOnly();
    case VFS_CLASS_ARCHIVE:
        return static_cast<IArchiveFile*>(stream)->IsReadOnly();
    default:
        return false;
    }
}

int FinishStream(IFileStream* stream)
{
    switch (stream->GetClassID())
    {
    case VFS_CLASS_STANDART:
        return static_cast<IStandartFile*>(stream)->Finish();
    case VFS_CLASS_ARCHIVE:
        return static_cast<IArchiveFile*>(stream)->Finish();
    default:
        return 1;
    }
}

void SetStreamName(IFileStream* stream, const char* name)
{
    VFS_StreamAccess::SetName(stream, name);
}

} // namespace resvault
