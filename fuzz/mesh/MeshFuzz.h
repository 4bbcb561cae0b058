// What the model layer's fuzz targets share: the engine started once as the game starts it (the
// global objects, the root server with the file system library, a quiet log) and the input
// handed to the readers as a file of the library's memory.
#pragma once

#include "Core/GlobalObject.h"
#include "Core/RootServer.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vfuzz
{

inline void StartEngine()
{
    static const bool started = []
    {
        QuietLog();
        Vesk::GlobalObjectManager::Build();
        new Vesk::RootServer(); // kept for the life of the process
        return true;
    }();
    (void)started;
}

// The bytes as a memory file of the name while the object lives (absent when there are none).
class FuzzFile
{
public:
    FuzzFile(const char* name, const uint8_t* data, size_t size) : m_Name(name)
    {
        if (size == 0)
            return;
        void* block = std::malloc(size);
        std::memcpy(block, data, size);
        m_Added = VFS_AddMemoryFile(name, block, int(size)) == 1;
        if (!m_Added)
            std::free(block);
    }
    ~FuzzFile()
    {
        if (m_Added)
            VFS_RemoveMemoryFile(m_Name, 1);
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

private:
    const char* m_Name;
    bool m_Added = false;
};

} // namespace vfuzz
