// Hands a fuzz input to pixkit's readers as a resvault memory file.
#pragma once

#include "resvault/resvault.h"

#include <cstring>

namespace pixfuzz
{

inline void Quiet(const char*) {}

// Registers the bytes under name; false for an empty input (memory files have a size).
inline bool AddInput(const char* name, const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready)
    {
        if (!VFS_IsInit())
            VFS_Init();
        VFS_SetLogHandler(Quiet);
        ready = true;
    }
    if (size == 0 || size > 0x7FFFFFFF)
        return false;
    void* block = VFS_AddMemoryFile(name, static_cast<uint32_t>(size));
    if (!block)
        return false;
    std::memcpy(block, data, size);
    return true;
}

inline void RemoveInput(const char* name)
{
    VFS_RemoveMemoryFile(name, 1);
}

} // namespace pixfuzz
