// VFS_AtomicFile: the one way the system writes a file that must survive. The data goes to a new
// file beside the target (same folder, a name unique to this writer) and is moved over the target
// only when every write, the flush and the sync succeeded, so a failed or killed writer never
// leaves a partial file in the target's place.
//
// - The new file gets the mode of the file it replaces, or the user's umask when there is none.
// - Opening removes what killed or failed writers of the same target left beside it (their
//   temporary files, named "<target>.~<process>-<serial>.tmp"); files of writers that still run
//   are left alone. A process reads the folder whole at its first write of the target; its later
//   writers of it look only at the names an inotify watch reports made there since (the whole
//   folder again where no watch can be kept).
// - Paths are plain disk paths (no '\' mapping): the file system library maps its own names first.
#pragma once

#include "resvault/resvault.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Open flags of VFS_AtomicFile.
enum : uint32_t
{
    VFS_ATOMIC_COPY = 1, // start from the target's current contents (an edit of the file)
};

// Stages reported to the test hook.
enum : int
{
    VFS_ATOMIC_STAGE_WRITE = 1,  // before each 16 bytes that Write hands over, with the bytes written so far
    VFS_ATOMIC_STAGE_RENAME = 2, // after the data is synced, before it replaces the target
};

// A test seam: called at each stage with the target and the bytes written so far; returning 0
// makes that step fail (a write as on a full disk, the rename as if the target could not be
// replaced). Null removes it.
typedef int (*VFS_AtomicHook)(int stage, const char* target, uint64_t written);
RESVAULT_API void VFS_SetAtomicHook(VFS_AtomicHook hook);

class RESVAULT_API VFS_AtomicFile
{
public:
    VFS_AtomicFile() = default;
    // An open, uncommitted file is discarded: the target stays as it was.
    ~VFS_AtomicFile();
    VFS_AtomicFile(const VFS_AtomicFile&) = delete;
    VFS_AtomicFile& operator=(const VFS_AtomicFile&) = delete;

    // Creates the temporary file beside target and opens it for reading and writing, positioned
    // at its start. 1 on success; 0 (GetErrno holds the reason) when it cannot be made.
    int Open(const char* target, uint32_t flags = 0);
    int IsOpen() const { return m_File != nullptr; }
    // The open temporary file, for seeks, reads and writes that the caller does itself; a write
    // that fails there must be reported with SetFailed.
    std::FILE* GetFile() const { return m_File; }

    // Writes at the file's position; a failure marks the file failed (every later Write fails).
    int Write(const void* data, size_t count);
    void SetFailed(int error = 0);
    int IsFailed() const { return m_Failed ? 1 : 0; }

    // Flushes, syncs, closes and moves the file over the target. 1 on success. 0 when a write
    // failed or the data could not be flushed (the temporary file is removed), or when the
    // complete file could not replace the target: it is then kept beside the target (IsKept,
    // GetTempPath) until Discard or the next writer of the same target removes it.
    int Commit();
    // Closes and removes the temporary file (a kept one too); the target stays as it was.
    void Discard();
    int IsKept() const { return m_Kept ? 1 : 0; }

    const char* GetTarget() const { return m_Target.c_str(); }
    const char* GetTempPath() const { return m_Temp.c_str(); }
    uint64_t GetWritten() const { return m_Written; }
    int GetErrno() const { return m_Errno; }

private:
    void Forget();

    std::FILE* m_File = nullptr;
    bool m_Failed = false;
    bool m_Kept = false;
    int m_Errno = 0;
    uint64_t m_Written = 0;
    std::string m_Target;
    std::string m_Temp;
};
