// Archives read from memory files: the same archive opens, lists and extracts as from disk,
// through the library's archive list too, and outlives the memory file it came from.
#include "TestSupport.h"

#include <cstring>

namespace
{

using rvtest::VfsTest;

class MemoryArchiveTest : public VfsTest
{
};

TEST_F(MemoryArchiveTest, OpensFromAMemoryFile)
{
    const std::vector<uint8_t> small = rvtest::MakeBytes(300, 1, true), packed = rvtest::MakeBytes(5000, 2, true);
    {
        IResourceFile a;
        ASSERT_TRUE(a.CreateResource(P("built.vfsr").c_str()));
        ASSERT_TRUE(a.CreateFileA("small.txt", small.data(), uint32_t(small.size())));
        rvtest::WriteFile(m_Dir / "packed.bin", packed);
        ASSERT_TRUE(a.AddFile(P("packed.bin").c_str(), "dir\\packed.bin", 6));
        ASSERT_TRUE(a.CloseResource());
    }
    const std::vector<uint8_t> image = rvtest::ReadFile(m_Dir / "built.vfsr");
    std::filesystem::remove(m_Dir / "built.vfsr");
    ASSERT_TRUE(VFS_Init());
    void* block = VFS_AddMemoryFile("mem.vfsr", uint32_t(image.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());

    IResourceFile archive;
    ASSERT_TRUE(archive.OpenResource("MEM.vfsr", 1)); // memory file names ignore case
    ASSERT_TRUE(VFS_RemoveMemoryFile("mem.vfsr", 1)); // the archive keeps its own copy
    std::vector<uint8_t> out(packed.size());
    ASSERT_TRUE(archive.ExtractFile_ToMem("dir\\packed.bin", out.data()));
    EXPECT_EQ(out, packed);
    out.assign(small.size(), 0);
    ASSERT_TRUE(archive.ExtractFile_ToMem("small.txt", out.data()));
    EXPECT_EQ(out, small);
    archive.CloseResource();

    // Through the archive list and a stream; a memory file that is not an archive is refused.
    block = VFS_AddMemoryFile("list.vfsr", uint32_t(image.size()));
    std::memcpy(block, image.data(), image.size());
    ASSERT_TRUE(VFS_AddResourceFile("list.vfsr", 0, 0));
    IFileStream* s = VFS_OpenFile("small.txt", VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rvtest::ReadStream(s), small);
    VFS_CloseFile(s);
    block = VFS_AddMemoryFile("junk.vfsr", 600);
    std::memset(block, 'x', 600);
    EXPECT_FALSE(VFS_AddResourceFile("junk.vfsr", 0, 0));
    // An archive opened for update is a file on disk: a memory file of that name does not open.
    IResourceFile edit;
    EXPECT_FALSE(edit.OpenResource("list.vfsr", 0));
}

} // namespace
