// Library-wide state and helpers shared by the library's units (not exported).
#pragma once

#include "resvault/resvault.h"

#include <cstdio>
#include <string>
#include <vector>

namespace resvault
{

struct MemoryFileRecord
{
    char* name; // lower-cased
    uint32_t nameHash; // MemoryNameHash of the name
    uint8_t* block;
    uint32_t size;
    int inUse;
};

struct LibraryState
{
    int initialised = 0;
    char separator = '\\';
    int useRootPath = 1;
    uint32_t primaryRootPath = 0;
    bool resourceFirst = true;
    uint32_t primaryArchiveId = 0;
    int fastSearch = 1;
    std::string resourceRootPath;
    int lastError = 0;
    char* logPath = nullptr;
    VFS_LogHandler logHandler = nullptr;
    std::vector<char> logLine = std::vector<char>(2048);
    // Lines that could not be written to the log file yet (bounded), and those dropped past it.
    std::vector<std::string> lateLines;
    size_t lateBytes = 0;
    uint32_t lostLines = 0;

    std::vector<IResourceFile*> archives;
    std::vector<MemoryFileRecord*> memoryFiles;
    std::vector<char*> rootPaths;
    std::vector<IFileStream*> openStreams;
};

LibraryState& State();

// Heap copy of a text (malloc); null for a null or empty text.
char* DupString(const char* text);
void LowerInPlace(char* text);
int StrICmp(const char* a, const char* b);
inline bool StrIEq(const char* a, const char* b)
{
    return StrICmp(a, b) == 0;
}

// True when the name has a ".." component (separated by '\' or '/').
bool HasParentComponent(const char* name);

// The disk path of a name: '\' becomes '/', and each component that does not exist as spelt is
// matched without regard to case against its folder's entries.
std::string DiskPath(const char* name);
// Opens a name's disk file; `disk` (when given) receives the disk path it was opened on, or tried.
FILE* DiskOpen(const char* name, const char* mode, std::string* disk = nullptr);
// Opens a disk path only when it is a regular file (a FIFO or a device is never opened, so it
// cannot block); notRegular tells that case apart from a missing file. Modes "rb" and "r+b".
FILE* OpenRegularFile(const std::string& diskPath, bool write, bool* notRegular);
// Length of an open C file, or -1.
int64_t FileLength(FILE* file);
// A read-only stream over a copy of the named memory file; null when there is none.
FILE* OpenMemoryCopy(const char* name);
bool TruncateFile(FILE* file, int64_t length);

// A hash of a name that ignores the case of its letters (as the name comparisons do).
uint32_t MemoryNameHash(const char* name);
MemoryFileRecord* FindMemoryFile(const char* name);
bool IsOpenStream(IFileStream* stream);
IFileStream* FindOpenStream(const char* name);
void RemoveOpenStream(IFileStream* stream);

// Stream constructors used by the interface functions: each returns null (with the error
// reported) when its open checks fail.
IFileStream* OpenStandartFile(const char* path, uint32_t flags, bool* readOnly);
// The same for a file that is already open for reading as `opened` (taken over: kept by a
// read-only stream, closed otherwise) on the disk path `disk`.
IFileStream* OpenStandartFile(const char* path, uint32_t flags, FILE* opened, const std::string& disk);
IFileStream* OpenMemoryFile(const char* name, bool mustExist);
IFileStream* OpenArchiveFile(IResourceFile* archive, VFSR_NODEHDR* node, const char* path, uint32_t flags,
                             bool* readOnly);
bool IsStreamReadOnly(IFileStream* stream);
// Puts what a writing stream wrote in place before its last reference goes; 0 on failure.
int FinishStream(IFileStream* stream);
void SetStreamName(IFileStream* stream, const char* name);

} // namespace resvault

namespace resvault
{
bool ListDiskFolder(const std::string& folder, std::vector<VFS_DirEntry>& out);
std::string JoinDiskName(const std::string& folder, const char* name);
} // namespace resvault

struct VFS_StreamAccess
{
    static void SetName(IFileStream* stream, const char* name) { stream->SetFileName(name); }
};
