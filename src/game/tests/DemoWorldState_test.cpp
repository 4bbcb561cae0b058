// The demo level's state: the demo data's world file and saved state loaded, a flare placed, and
// at exit the state saved and read back into a fresh world of the level.
#include "game/tests/showcase/DemoWorldState.h"

#include "Core/LoadBuffer.h"
#include "DemoServerTest.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"
#include "world/WorldDemo.h"
#include "world/WorldStateWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace Vesk::kavrel
{
namespace
{

// Fixture that puts the demo world's files into the VFS as memory files and gives each test a
// folder on disk to save into. Whatever SetUp added or created is recorded in the members, so
// TearDown undoes just that.
class DemoWorldStateTest : public DemoServerTest
{
protected:
    void SetUp() override
    {
        StartServer("DemoWorldStateTest");
        // The load buffer may already be running when SetUp gets here; only a buffer started by
        // this fixture is disposed of in TearDown.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 22);
        for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
        {
            void* block = std::malloc(f.bytes.size());
            std::memcpy(block, f.bytes.data(), f.bytes.size());
            // A result of 1 leaves the block with the VFS, and its path is kept for TearDown. On
            // any other result the block is freed here and the file skipped without failing the
            // test.
            if (VFS_AddMemoryFile(f.path.c_str(), block, int(f.bytes.size())) == 1)
                m_Files.push_back(f.path);
            else
                std::free(block);
        }
        // The process id keeps test processes running at the same time out of each other's
        // folders. Tests in one process share the name, so TearDown empties it between them.
        m_Folder = (std::filesystem::temp_directory_path() / ("vesk_demo_state_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override
    {
        for (const std::string& f : m_Files)
            VFS_RemoveMemoryFile(f.c_str(), 1);
        std::filesystem::remove_all(m_Folder);
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        StopServer();
    }
    std::vector<std::string> m_Files;
    std::string m_Folder;
    bool m_OwnLoadBuffer = false;
};

TEST_F(DemoWorldStateTest, LoadsTheSavedStateAndSavesItAtExitIntoAFreshWorld)
{
    test::LogLines log;
    DemoTerrainWorld level(kDemoWorldFile);
    ASSERT_TRUE(level.Loaded());
    {
        // The state gets a scope of its own because the save happens at its exit: the file, the
        // log line and the thread flag can only be checked after the brace. The level is declared
        // outside, so its world outlives the state.
        std::unique_ptr<DemoWorldState> state = MakeDemoWorldState(level.World(), m_Folder.c_str());
        EXPECT_TRUE(state->StateLoaded());
        EXPECT_TRUE(state->FlarePlaced());
    }
    EXPECT_TRUE(std::filesystem::exists(m_Folder + "/demo_world.sav"));
    EXPECT_TRUE(log.Contains("read back into a fresh world"));
    EXPECT_EQ(level.World()->GetFlags() & TWF_THREADS_SUSPENDED, 0u) << "the threads run again";
}

TEST_F(DemoWorldStateTest, WithoutALevelOrAUserFolderNothingIsDone)
{
    test::LogLines log;
    {
        // With a null world the folder is valid, so the missing world alone must make both calls
        // return false.
        std::unique_ptr<DemoWorldState> none = MakeDemoWorldState(nullptr, m_Folder.c_str());
        EXPECT_FALSE(none->StateLoaded());
        EXPECT_FALSE(none->SaveAndReadBack());
    }
    DemoTerrainWorld level(kDemoWorldFile);
    ASSERT_TRUE(level.Loaded());
    {
        // Here the world is real and the folder name empty, the reverse of the case above.
        std::unique_ptr<DemoWorldState> unsaved = MakeDemoWorldState(level.World(), "");
        EXPECT_FALSE(unsaved->SaveAndReadBack());
    }
    // Checked after both scopes have closed, so it also covers a save tried while either state was
    // being destroyed.
    EXPECT_FALSE(log.Contains("read back into a fresh world"));
}

} // namespace
} // namespace Vesk::kavrel
