// Helpers of the model layer's tests: the log's lines, files in the file system library's memory,
// configuration trees from the writer, and fuzz seeds.
#pragma once

#include "Core/Log.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "mesh/MeshWriters.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Vesk::test
{

using writers::Bytes;

// How many of the recorded lines hold the text, and all of them (for failure messages).
inline int Count(const LogLines& log, const std::string& text)
{
    int n = 0;
    for (const std::string& line : log.lines)
        n += line.find(text) != std::string::npos;
    return n;
}

inline std::string All(const LogLines& log)
{
    std::string all;
    for (const std::string& line : log.lines)
        all += line + "\n";
    return all;
}

// The file system library, started for the tests that read files (and left running).
inline void StartFileSystem()
{
    if (VFS_IsInit() == 0)
        VFS_Init();
}

// A file of the library's memory under the name while the object lives.
class MemoryFile
{
public:
    MemoryFile(const std::string& name, const Bytes& bytes) : m_Name(name)
    {
        StartFileSystem();
        if (bytes.empty())
            return; // an empty file can't be added: it reads as missing
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        m_Added = VFS_AddMemoryFile(name.c_str(), block, int(bytes.size())) == 1;
        if (!m_Added)
            std::free(block);
        EXPECT_TRUE(m_Added) << name;
    }
    ~MemoryFile()
    {
        if (m_Added)
            VFS_RemoveMemoryFile(m_Name.c_str(), 1);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

private:
    std::string m_Name;
    bool m_Added = false;
};

// The image of a written tree (version word first), loaded into script; returns its root block.
inline const VScriptBlock* LoadTree(VScript& script, const VScriptSave::Block& root, Bytes& image)
{
    const Bytes file = writers::VScriptFile(root);
    image.assign(file.begin() + 4, file.end()); // without "VDVS"
    return script.Load(image.data(), uint32_t(image.size()), "test");
}

// A damaged file of a table of cases and the warning it must give.
struct DamagedFile
{
    const char* what;
    Bytes file;
    const char* warning;
};

// The bytes with the 32-bit little-endian value written at the offset.
inline Bytes Patched(const Bytes& bytes, size_t offset, uint32_t value)
{
    Bytes b = bytes;
    std::memcpy(b.data() + offset, &value, 4);
    return b;
}

inline void WriteSeed(const char* target, const std::string& name, const Bytes& bytes)
{
    EXPECT_TRUE(Vesk::test::WriteFuzzSeed(target, name, bytes)) << name;
}

} // namespace Vesk::test
