// Whole files loaded once and kept for the rest of the run, keyed by their resolved path, so
// that repeated requests cost nothing. A file that could not be loaded is remembered too and is
// not retried.
#pragma once

#include <cstdint>

#include "Core/BufArray.h"
#include "Core/BufString.h"

namespace Vesk
{

class FileCache
{
public:
    static constexpr uint32_t kPathBufferSize = 512;
    static constexpr int32_t kInlineEntries = 128;

    struct Data
    {
        char* data = nullptr; // owned copy of the file; null when it could not be loaded
        uint32_t size = 0;
        BufString<32, 0> path; // resolved path
    };

    // What a request returns: the cached bytes (null when the file could not be loaded).
    struct Result
    {
        const char* data;
        uint32_t size;
    };

    FileCache() = default;
    ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // Loads a name that came from data, such as "ai:rules.txt" (resolved through the root paths);
    // a name that leaves the data roots (VFS_IsSafeName) loads nothing.
    Result Load(const char* path);
    Result Find(const char* path) const;
    void Reset();

    uint32_t GetNumEntries() const { return m_Entries.Size(); }
    const Data& GetEntry(uint32_t index) const { return m_Entries[index]; }
    bool EntriesOnHeap() const { return m_Entries.IsReserved(); }

private:
    // The path as the root server resolves it; false when the result does not fit the buffer.
    static bool Resolve(const char* path, char* buffer);

    BufArray<Data, kInlineEntries> m_Entries;
};

// The cache of the global objects (null before they are built).
FileCache* GetFileCache();

} // namespace Vesk
