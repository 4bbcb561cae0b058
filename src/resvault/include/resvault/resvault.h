// resvault: the virtual file system library. Every file the game reads is opened by name through
// it, from memory files, disk root paths and "VFSR" resource archives, as an IFileStream that the
// library creates and the caller gives back with VFS_CloseFile.
//
// Names in data use '\' as the folder separator and compare without regard to ASCII case. On
// disk the library maps '\' to '/' and resolves each path component without regard to case.
// The library takes no locks: callers serialise their calls.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(RESVAULT_BUILDING)
#define RESVAULT_API __attribute__((visibility("default")))
#else
#define RESVAULT_API
#endif

// ---------------------------------------------------------------------------------------------
// Error codes (VFS_GetErrorCode, VFS_GetErrorString)
// ---------------------------------------------------------------------------------------------
enum : int
{
    VFS_OK = 0,
    VFS_ERROR_NO_MEM = 1,
    VFS_ERROR_NULL_PTR = 2,
    VFS_ERROR_NOT_INITIALIZED_YET = 3,
    VFS_ERROR_ALREADY_INITIALIZED = 4,
    VFS_ERROR_ALREADY_EXISTS = 5,
    VFS_ERROR_NOT_FOUND = 6,
    VFS_ERROR_INVALID_PARAMETER = 7,
    VFS_ERROR_GENERIC = 8,
    VFS_ERROR_PERMISSION_DENIED = 9,
    VFS_ERROR_IN_USE = 10,
    VFS_ERROR_NOT_AN_ARCHIVE = 11,
    VFS_ERROR_ROOT_PATH_NOT_VALID = 12,
    VFS_ERROR_READ = 13,
    VFS_ERROR_WRITE = 14,
    VFS_ERROR_UNDEFINED = 15,
};

// Open flags of the streams, combined by or.
enum : uint32_t
{
    VFS_OPEN_EXISTING = 1, // open an existing file (without it a disk file is created or truncated)
    VFS_OPEN_WRITE = 2,    // ask for write access
    VFS_OPEN_MEMORY = 4,   // whole contents in memory (archives: extract even stored files)
};

// Flags of VFS_AddResourceFile.
enum : uint32_t
{
    VFS_RESOURCE_UPDATE = 2, // open the archive for update instead of read-only
};

// Stream class ids (IFileStream::GetClassID).
enum : uint32_t
{
    VFS_CLASS_STANDART = 1,
    VFS_CLASS_MEMORY = 2,
    VFS_CLASS_ARCHIVE = 3,
};

// ---------------------------------------------------------------------------------------------
// IFileStream: reference-counted stream over a disk file, a memory file or an archive entry.
// Operations return 1 on success and 0 on failure (the reason is in VFS_GetErrorCode) unless
// stated. Multi-byte values are raw memory, i.e. little-endian in files.
// ---------------------------------------------------------------------------------------------
class RESVAULT_API IFileStream
{
public:
    IFileStream();
    IFileStream(const IFileStream& other);
    IFileStream& operator=(const IFileStream& other);

    virtual int Read(void* buffer, uint32_t count) = 0;
    virtual int Write(const void* buffer, uint32_t count) = 0;
    // origin: 0 start, 1 current position, 2 end
    virtual int Seek(int32_t offset, int origin) = 0;
    virtual uint32_t Tell() = 0;
    virtual int SetSize(uint32_t size) = 0;
    virtual uint32_t GetSize() = 0;
    virtual uint8_t GetChar() = 0;
    virtual uint16_t GetWord() = 0;
    virtual uint32_t GetDword() = 0;
    virtual int PutChar(uint8_t value) = 0;
    virtual int PutWord(uint16_t value) = 0;
    virtual int PutDword(uint32_t value) = 0;
    virtual int IsEOF() = 0;
    virtual int Flush() = 0;
    // The whole contents, owned by the stream; read-only streams only.
    virtual void* GetData() = 0;
    virtual ~IFileStream();

    uint32_t AddRef();
    // Drops one reference; the last one destroys the stream. Returns the references left.
    uint32_t Release();
    uint32_t GetRefCount() const { return m_RefCount; }
    uint32_t GetClassID() const { return m_ClassID; }
    const char* GetName() const { return m_Name; }

protected:
    friend struct VFS_StreamAccess;
    void SetFileName(const char* name);

    uint32_t m_ClassID;
    char* m_Name;
    uint32_t m_RefCount;
};

// ---------------------------------------------------------------------------------------------
// Resource archives ("VFSR" version 2)
// ---------------------------------------------------------------------------------------------
enum : uint16_t
{
    VFSR_FLAG_FOLDER = 1,
    VFSR_FLAG_FILE = 2,
    VFSR_FLAG_DELETED = 4,
    VFSR_FLAG_ENCIPHERED = 8,
};

inline constexpr uint32_t VFSR_ROOT_ID = 0xFFFFFFFFu;      // parent id of the root's nodes
inline constexpr uint32_t VFSR_NO_FOLDER_ID = 0xFFFFFFFFu; // folder id of a file node
inline constexpr uint32_t VFSR_DIR_NOT_FOUND = 0xFFFFFFFEu;
inline constexpr uint32_t VFSR_HEADER_SIZE = 276;
inline constexpr uint16_t VFSR_FOLDER_LEVEL = 255;

// Archive error codes (IResourceFile::GetLastError, the error handler's code).
enum : int
{
    VFSR_OK = 0,
    VFSR_ERR_OPEN_DIR = 1,
    VFSR_ERR_OPEN_FILE = 2,
    VFSR_ERR_NO_MEM = 3,
    VFSR_ERR_CREATE_FILE = 4,
    VFSR_ERR_CREATE_DIR = 5,
    VFSR_ERR_FILE_EXISTS = 6,
    VFSR_ERR_DIR_EXISTS = 7,
    VFSR_ERR_COMPRESS = 8,
    VFSR_ERR_DECOMPRESS = 9,
    VFSR_ERR_NULL_PTR = 10,
    VFSR_ERR_READ = 11,
    VFSR_ERR_WRITE = 12,
    VFSR_ERR_UNDEFINED = 255,
};

// One node (folder or file) of an archive's tree.
struct VFSR_NODEHDR
{
    uint32_t storedSize; // bytes occupied in the archive (compressed size for compressed files)
    uint32_t offset;     // offset of the stored data in the archive file (0 for folders)
    uint32_t realSize;   // bytes of the file's contents
    uint32_t nameLength; // with the terminating zero; 0 when there is no name
    char* name;          // the last path component
    uint32_t parentId;   // VFSR_ROOT_ID for the root
    uint32_t folderId;   // VFSR_NO_FOLDER_ID for a file
    uint16_t flags;      // VFSR_FLAG_*
    uint16_t level;      // zlib level: 0 stored, 1..9 compressed, 255 folders
    uint32_t hash;       // VFS_GetStringLowerCRC of the node's full path
    VFSR_NODEHDR* next;
    VFSR_NODEHDR* prev;
};

class ResourceCipher;
class VFS_AtomicFile;

// (source name, target name, percent 0..100, user data)
typedef void (*VFSR_StatusHandler)(const char* source, const char* target, uint8_t percent, void* user);
// (archive error code, its text, detail text)
typedef void (*VFSR_ErrorHandler)(int code, const char* text, const char* detail);
// (node, full path, user data)
typedef void (*VFSR_ScanCallback)(VFSR_NODEHDR* node, const char* path, void* user);

class RESVAULT_API IResourceFile
{
public:
    IResourceFile();
    IResourceFile(const IResourceFile& other);
    IResourceFile& operator=(const IResourceFile& other);
    virtual ~IResourceFile();

    // flags: 1 read-only, anything else update. Read-only, a path that names a memory file opens
    // a copy of that memory file's bytes. On disk only regular files are opened (anything else is
    // refused with a warning, without opening it). An archive opened for update, or made by
    // CreateResource, is edited in a working copy beside it; closing replaces the archive with
    // the copy only when every write succeeded, so a failed or interrupted edit leaves the old
    // archive intact.
    int OpenResource(const char* path, uint32_t flags);
    // 0 when the edits could not be put in place (a write into the working copy failed, or the
    // copy could not replace the archive): the archive keeps its old file.
    int CloseResource();
    int IsOpened() const { return m_Opened; }
    const char* GetName() const { return m_Path; }
    const char* GetDesc() const { return m_Desc; }
    int IsHaveEncrypted() const { return m_Cipher != nullptr; }
    int GetLastError() const { return m_LastError; }
    const char* GetLastZError() const;
    int ThrowError(int code, const char* detail);

    void SetErrorHandler(VFSR_ErrorHandler handler) { m_ErrorHandler = handler; }
    void SetStatusHandler(VFSR_StatusHandler handler, void* user);
    void* GetStatusData() const { return m_StatusData; }
    void SetSearchCrcKey(int on) { m_CrcSearch = on; }
    void SetUniqueId(uint32_t id) { m_UniqueId = id; }
    uint32_t GetUnqiueId() const { return m_UniqueId; }

    // The count of streams open on this archive.
    uint32_t IncRef() { return ++m_OpenStreams; }
    uint32_t DecRef() { return m_OpenStreams ? --m_OpenStreams : 0; }
    void ResetRefCount() { m_OpenStreams = 0; }
    uint32_t GetRefCount() const { return m_OpenStreams; }

    VFSR_NODEHDR* GetFirstFile() const { return m_First; }
    VFSR_NODEHDR* GetNodeList() const { return m_First; }
    VFSR_NODEHDR* GetLastFileNode() const { return m_LastFile; }

    // Lookup
    VFSR_NODEHDR* GetFile(const char* path);
    int IsDirectory(const char* path);
    uint32_t GetDirNumber(const char* path);
    VFSR_NODEHDR* GetDirectory(const char* path);
    VFSR_NODEHDR* GetDirNode(uint32_t id);
    uint32_t FindSubDir(const char* name, uint32_t parentId);
    static int GetNumPathSubDirs(const char* path);
    static char* BreakPathOnSubDirs(char* text);
    bool BuildBinarySearchTable();
    int ScanDir(const char* folder, VFSR_ScanCallback callback, void* user);
    int ScanTree(const char* folder, VFSR_ScanCallback callback, void* user);
    int GetDirPathName(uint32_t folderId, char* buffer, uint32_t& length);
    uint32_t GetFileLength(const char* path);
    uint32_t GetFileRealLength(const char* path);

    // Reading
    int ExtractFile_ToMem(VFSR_NODEHDR* node, void* buffer);
    int ExtractFile_ToMem(const char* path, void* buffer);
    VFSR_NODEHDR* Seek(const char* path);
    bool FRead(void* buffer, uint32_t count);
    uint8_t FGetc();
    bool FSeek(int64_t offset, int origin);
    uint32_t FTell() const { return static_cast<uint32_t>(m_FilePos); }

    // Building
    int CreateResource(const char* path);
    int SetDescription(const char* text);
    int CreateDirectoryA(const char* path);
    int AddFile(const char* diskPath, const char* archivePath, int level);
    int AddDirectory(const char* diskFolder, const char* archiveFolder, int level, int recurse);
    int CreateFileA(const char* archivePath, uint32_t size);
    int CreateFileA(const char* archivePath, const void* data, uint32_t size);
    int ExtractFile_ToFile(const char* archivePath, const char* diskPath);
    int WriteHeader();
    int WriteElmHeader();
    uint32_t CreateDirID();
    // Makes a free temporary name from source in buffer (at least strlen(source) + 5 bytes) and
    // creates that file exclusively, empty; the caller removes it. Null when none could be made.
    char* GetTempFile(const char* source, char* buffer);
    void AddNode(VFSR_NODEHDR* node);
    void DeleteNode(VFSR_NODEHDR* node);

    // Maintenance
    int RemoveFile(const char* path);
    int ManyFileRemove(const char* path);
    int ManyFileRemoveEnd();
    int RemoveDeletedFiles();
    int RemoveDirectoryA(const char* path);
    int RemoveDir(uint32_t folderId);
    int Rename(const char* oldPath, const char* newPath);
    int BuildCRCForDir(const char* folder, VFSR_StatusHandler callback, void* user);
    int ChangeCompression(const char* path, int level);
    int EncryptResource(const char* passPhrase);
    int DecryptResource();

    // The library's own helpers (defined inside the library only).
    struct Impl;

private:
    friend struct Impl;

    uint32_t m_OpenStreams;
    VFSR_NODEHDR* m_First;
    VFSR_NODEHDR* m_Last;
    VFSR_NODEHDR* m_LastFile;
    int m_Opened;
    int m_Modified;
    int m_PendingDeletions;
    void* m_File; // the C library FILE of the archive (or of its working copy)
    char* m_Path;
    VFS_AtomicFile* m_Work; // working copy of an archive opened for update or being created
    int m_WorkDirty;        // the working copy holds changes that must replace the archive
    uint32_t m_DirIdHint;
    void* m_StatusData;
    char* m_Desc;
    int m_LastError;
    int m_LastZError;
    int m_CrcSearch;
    int m_ReadOnly;
    void* m_Table; // sorted hashes followed by node pointers
    uint32_t m_TableCount;
    ResourceCipher* m_Cipher;
    VFSR_StatusHandler m_StatusHandler;
    VFSR_ErrorHandler m_ErrorHandler;
    uint32_t m_UniqueId;
    int64_t m_FilePos;
    int m_LastIo; // 0 none, 1 read, 2 write: a switch between them goes through a real seek
};

// ---------------------------------------------------------------------------------------------
// Directory entries of the disk helpers (the project's own record)
// ---------------------------------------------------------------------------------------------
enum : uint32_t
{
    VFS_ATTR_READONLY = 0x01,
    VFS_ATTR_DIRECTORY = 0x10,
    VFS_ATTR_NORMAL = 0x80,
};

struct VFS_DirEntry
{
    uint32_t attributes;  // VFS_ATTR_*
    uint64_t size;        // bytes (0 for folders)
    int64_t lastWrite;    // seconds since the epoch
    char name[256];       // the entry's own name
    const char* fullPath; // folder, '\', name; valid during a scan callback only
};

typedef void (*VFS_ScanDirCallback)(const VFS_DirEntry* entry);
typedef void (*VFS_LogHandler)(const char* line);

// ---------------------------------------------------------------------------------------------
// Start and settings
// ---------------------------------------------------------------------------------------------
RESVAULT_API int VFS_Init();
RESVAULT_API int VFS_Shutdown();
RESVAULT_API int VFS_IsInit();
RESVAULT_API uint32_t VFS_GetVersion();
RESVAULT_API void VFS_SetUseRootPath(int use);
RESVAULT_API void VFS_SetResourceFirstSearch(bool first);
RESVAULT_API void VFS_SetResourcePrimarySearch(uint32_t id);
RESVAULT_API void VFS_SetResourceRootPath(const char* path);

// Root paths
RESVAULT_API int VFS_AddRootPath(const char* path);
RESVAULT_API int VFS_RemoveRootPath(const char* path);
RESVAULT_API int VFS_RemoveRootPath(uint32_t index);
RESVAULT_API const char* VFS_GetRootPath(uint32_t index);
RESVAULT_API int VFS_GetRootPath(char** array);
RESVAULT_API uint32_t VFS_GetNumRootPath();
RESVAULT_API int VFS_SetPrimaryRootPath(uint32_t index);
// A plain integer index (a literal 0 would otherwise also match the pointer overloads).
inline int VFS_RemoveRootPath(int index)
{
    return VFS_RemoveRootPath(static_cast<uint32_t>(index));
}
inline const char* VFS_GetRootPath(int index)
{
    return VFS_GetRootPath(static_cast<uint32_t>(index));
}

// Archives
RESVAULT_API int VFS_AddResourceFile(const char* path, uint32_t flags, uint32_t id);
RESVAULT_API int VFS_RemoveResourceFile(const char* path);
RESVAULT_API void VFS_SetResourceFastSearch(int on);
RESVAULT_API IResourceFile* VFS_GetResourceFile(const char* path);
RESVAULT_API IResourceFile* VFS_GetResourceFile(int index);
RESVAULT_API uint32_t VFS_GetNumResourceFiles();

// Memory files. A block handed to the library must come from malloc: it belongs to the library
// from then on (streams may reallocate it, VFS_Shutdown frees it).
RESVAULT_API int VFS_AddMemoryFile(const char* name, void* block, int size);
RESVAULT_API void* VFS_AddMemoryFile(const char* name, uint32_t size);
RESVAULT_API int VFS_RemoveMemoryFile(const char* name, int freeBlock);
RESVAULT_API int VFS_GetMemoryFile(const char* name, unsigned char** block, uint32_t& size);

// Streams. A relative name with a ".." component is refused (VFS_ERROR_NOT_FOUND): relative names
// stay inside the root paths. Names from outside input are checked with VFS_IsSafeName first.
// A disk stream that writes (VFS_CreateFile, or VFS_OpenFile with VFS_OPEN_WRITE) never changes
// the file in place: it writes a new file beside it (starting from a copy for an update) that
// replaces the file when the stream is closed, only when every write succeeded; VFS_CloseFile
// then returns 0 (VFS_ERROR_WRITE) when the file could not be put in place.
RESVAULT_API IFileStream* VFS_OpenFile(const char* name, uint32_t flags);
RESVAULT_API IFileStream* VFS_CreateFile(const char* name, uint32_t flags);
RESVAULT_API IFileStream* VFS_CreateFileInMem(const char* name, uint32_t flags);
RESVAULT_API IFileStream* VFS_CreateFileInArchive(const char* name, const char* archivePath, uint32_t flags);
RESVAULT_API int VFS_CloseFile(IFileStream* stream);
// The whole of a file found as VFS_OpenFile (VFS_OPEN_EXISTING) finds it, read into buffer: 1
// with size its length when it holds at most capacity bytes; -1 when it holds more (nothing is
// kept; the caller opens it as a stream); 0, with the error reported as VFS_OpenFile reports it,
// when there is no such file or it cannot be read. A disk file takes one open, one read and its
// close, with no stream made; anything else is read through its stream.
RESVAULT_API int VFS_ReadFile(const char* name, void* buffer, uint32_t capacity, uint32_t& size);
// The disk file a name stands for, for readers that open files themselves: for a relative name
// the first root path under which it exists, else the name itself; '\' becomes '/' and each
// component is matched without regard to case. 1 with the path in dest (size bytes with the
// terminator); 0 when no regular file is there, a relative name has a ".." component, or the path
// does not fit.
RESVAULT_API int VFS_GetDiskPath(const char* name, char* dest, uint32_t size);
RESVAULT_API int VFS_CloseAllFiles();

// ---------------------------------------------------------------------------------------------
// Errors and log
// ---------------------------------------------------------------------------------------------
RESVAULT_API int VFS_Error(int code, const char* text);
RESVAULT_API int VFS_GetErrorCode();
RESVAULT_API const char* VFS_GetErrorString(int code);
// The log file is opened for each line. Lines that cannot be written (the file cannot be opened,
// for example with every file descriptor in use) are kept, up to a bound, and written before the
// next line that can be, followed by a warning that says how many were late (and lost).
RESVAULT_API void VFS_SetLog(const char* path);
RESVAULT_API void VFS_SetLogHandler(VFS_LogHandler handler);
RESVAULT_API void VFS_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
RESVAULT_API void VFS_DumpInfo();

// ---------------------------------------------------------------------------------------------
// Paths (destination buffers sized by the caller; a null argument returns null)
// ---------------------------------------------------------------------------------------------
RESVAULT_API void VFS_SetPathSpliter(char separator);
RESVAULT_API char VFS_GetPathSpliter();
RESVAULT_API char* VFS_GetPathName(char* dest, const char* path);
RESVAULT_API char* VFS_GetFileName(char* dest, const char* path);
RESVAULT_API char* VFS_GetFileExt(char* dest, const char* path);
RESVAULT_API char* VFS_GetFileTitle(char* dest, const char* path);
// 1 when the path begins with the separator or '/', or with a letter, ':' and the separator.
RESVAULT_API int VFS_IsAbsoluteFileName(const char* path);
// 1 when a name that came from outside input (data files, scripts, saves, the console, the
// command line) stays inside the data roots: not absolute (no leading '\' or '/', no drive
// letter) and no ".." component, also after a leading root identifier such as "scripts:". Every
// place that takes such a name checks it before the name is resolved or opened, and treats a
// refusal as "not found".
RESVAULT_API int VFS_IsSafeName(const char* name);

// ---------------------------------------------------------------------------------------------
// Disk helpers (disk only, never archives or memory files)
// ---------------------------------------------------------------------------------------------
RESVAULT_API int VFS_CreateDirectory(const char* path);
RESVAULT_API int VFS_ScanDirectory(const char* folder, VFS_ScanDirCallback callback, int recurse);
RESVAULT_API int VFS_RemoveDirectory(const char* path);
RESVAULT_API int VFS_DeleteFile(const char* path);
RESVAULT_API int VFS_RenameFile(const char* from, const char* to);
RESVAULT_API int VFS_IsFileExist(const char* path);
RESVAULT_API int VFS_GetFileInfo(const char* path, VFS_DirEntry* entry);
// The copy is written beside destPath and replaces it only when complete.
RESVAULT_API int VFS_CopyFile(const char* sourceName, const char* destPath, uint32_t chunkSize);

// ---------------------------------------------------------------------------------------------
// Memory-block compression (zlib streams) and checksums (CRC-32, ISO-HDLC)
// ---------------------------------------------------------------------------------------------
RESVAULT_API int VFS_CompressBlock(void* dest, uint32_t& destLength, const void* source,
                                   uint32_t sourceLength, int level);
RESVAULT_API int VFS_DecompressBlock(void* dest, uint32_t& destLength, const void* source,
                                     uint32_t sourceLength);
RESVAULT_API uint32_t VFS_GetStringCRC(const char* text);
// The archives' name hash: the CRC of the text with 'A'..'Z' lower-cased.
RESVAULT_API uint32_t VFS_GetStringLowerCRC(const char* text);
RESVAULT_API uint32_t VFS_GetBufferCRC(const void* buffer, uint32_t length);
