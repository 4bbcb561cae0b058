// What the world file's tests share: world files written by the shared writers and kept in memory
// files, and each one saved as a seed of the world file's fuzz target.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/VScriptSave.h"
#include "RenderSystem/tests/RenderTestSupport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "resvault/resvault.h"
#include "world/SmallLevelWriters.h"
#include "world/WorldChunkWriters.h"
#include "world/WorldFileWriter.h"

namespace Vesk::test
{

inline void WriteWorldSeed(const worldfile::Bytes& bytes)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    static int written = 0;
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "world_file";
    std::filesystem::create_directories(dir);
    const std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() +
                                                   "." + std::to_string(written++)
                                             : "seed." + std::to_string(written++);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file in memory for as long as it lives.
class MemoryWorldFile
{
public:
    // A world file is also kept as a seed; other files (seed false) are not.
    MemoryWorldFile(const char* name, const worldfile::Bytes& bytes, bool seed = true) : m_Name(name)
    {
        if (seed)
            WriteWorldSeed(bytes);
        void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty())
            std::memcpy(block, bytes.data(), bytes.size());
        EXPECT_TRUE(VFS_AddMemoryFile(name, block, int(bytes.size())));
    }
    ~MemoryWorldFile() { VFS_RemoveMemoryFile(m_Name.c_str(), 1); }
    MemoryWorldFile(const MemoryWorldFile&) = delete;
    MemoryWorldFile& operator=(const MemoryWorldFile&) = delete;

    const char* Name() const { return m_Name.c_str(); }

private:
    std::string m_Name;
};

// A properties chunk with the world quad tree (256 x 256, 8 cells a side) and whatever the
// caller adds to the tree.
inline worldfile::Bytes QuadTreeProperties(void (*more)(VScriptSave::Block& root) = nullptr)
{
    return worldfile::QuadTreePropertiesChunk(more);
}

// A fresh world on a running render server, loaded from world files in memory.
class WorldFileTest : public RenderTest::ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        m_World = new TerrainWorld();
    }
    void TearDown() override
    {
        if (m_World != nullptr)
        {
            m_World->Shutdown();
            delete m_World;
            m_World = nullptr;
        }
        ServerTest::TearDown();
    }
    bool LoadWorld(const worldfile::Bytes& bytes, ICustomLoad* listener = nullptr)
    {
        MemoryWorldFile file("test.vwd", bytes);
        return m_World->Load(file.Name(), listener);
    }
    // A new world in place of the loaded one.
    void FreshWorld()
    {
        m_World->Shutdown();
        delete m_World;
        m_World = new TerrainWorld();
    }

    TerrainWorld* m_World = nullptr;
};

} // namespace Vesk::test
