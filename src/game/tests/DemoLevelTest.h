// What the tests of the demo level share: the render server of the demo's drawing tests, the load
// buffer (made here when no one made it before, and disposed of again), and the demo world's and
// models' files as memory files, taken out again after the test.
#pragma once

#include "Core/LoadBuffer.h"
#include "DemoServerTest.h"
#include "mesh/MeshDemo.h"
#include "objects/ActorWriters.h"
#include "resvault/resvault.h"
#include "world/WorldDemo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk::kavrel
{

class DemoLevelTest : public DemoServerTest
{
protected:
    void StartLevelFiles(const char* className)
    {
        StartServer(className);
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 22);
        for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
            Add(f.path, f.bytes);
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            Add(f.path, f.data);
        // The figures' ragdolls come from the player's template.
        for (const objwriters::ObjectDemoFile& f : objwriters::ActorDemoFiles())
            Add(f.path, f.bytes);
    }
    void StopLevelFiles()
    {
        for (const std::string& p : m_Paths)
            VFS_RemoveMemoryFile(p.c_str(), 1);
        m_Paths.clear();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        m_OwnLoadBuffer = false;
        StopServer();
    }
    void Add(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_EQ(VFS_AddMemoryFile(path.c_str(), block, int(bytes.size())), 1) << path;
        m_Paths.push_back(path);
    }

    std::vector<std::string> m_Paths;
    bool m_OwnLoadBuffer = false;
};

} // namespace Vesk::kavrel
