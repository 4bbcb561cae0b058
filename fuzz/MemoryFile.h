// Fuzz input handed to a reader as a file: the file system library started once, and the bytes
// added as a memory file of the library (which frees its copy when the file is removed).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "resvault/resvault.h"

namespace vfuzz
{

inline void StartFileSystem()
{
    static const bool started = VFS_IsInit() != 0 || VFS_Init() != 0;
    (void)started;
}

// False when the library refuses the file (its copy is freed then).
inline bool AddMemoryFile(const char* name, const void* data, size_t size)
{
    StartFileSystem();
    void* block = std::malloc(size > 0 ? size : 1);
    std::memcpy(block, data, size);
    if (VFS_AddMemoryFile(name, block, int(size)) != 1)
    {
        std::free(block);
        return false;
    }
    return true;
}

} // namespace vfuzz
