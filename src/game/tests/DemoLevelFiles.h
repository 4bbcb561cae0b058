// The demo level's files (the world, the models and the level's own) in the file system's memory
// for the scope of a test; files the data archive already holds stay the archive's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "level/LevelDemo.h"
#include "mesh/MeshDemo.h"
#include "resvault/resvault.h"
#include "world/WorldDemo.h"

namespace Vesk::test
{

class DemoLevelFiles
{
public:
    DemoLevelFiles()
    {
        for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
            Add(f.path, f.bytes);
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            Add(f.path, f.data);
        for (const levelwriters::LevelDemoFile& f : levelwriters::LevelDemoFiles())
            Add(f.path, std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()));
    }
    ~DemoLevelFiles()
    {
        for (const std::string& p : m_Paths)
            VFS_RemoveMemoryFile(p.c_str(), 1);
    }
    DemoLevelFiles(const DemoLevelFiles&) = delete;
    DemoLevelFiles& operator=(const DemoLevelFiles&) = delete;

private:
    void Add(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        if (VFS_AddMemoryFile(path.c_str(), block, int(bytes.size())) == 1)
            m_Paths.push_back(path);
        else
            std::free(block); // already there (the data archive's)
    }
    std::vector<std::string> m_Paths;
};

} // namespace Vesk::test
