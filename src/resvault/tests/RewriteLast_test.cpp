// Writing a memory block over the archive's last file: the data goes where the old data was, and
// the entry reads back as the new bytes however the old ones were packed.
#include "TestSupport.h"

#include <string>

using namespace rvtest;

namespace
{
// Packs a file behind a plain one, overwrites it with fresh bytes through CreateFileA and compares
// what comes out, once while the archive is open and again after closing and reopening it. Extract
// does the reading for both checks; it reports a missing entry and returns an empty vector, since
// gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<uint8_t> Extract(IResourceFile& a, const char* path)
{
    VFSR_NODEHDR* n = a.GetFile(path);
    EXPECT_NE(nullptr, n) << path;
    if (!n)
        return {};
    // The spare byte keeps data() pointing at real storage when realSize is 0; pop_back then takes
    // it off.
    std::vector<uint8_t> out(n->realSize + 1);
    EXPECT_EQ(1, a.ExtractFile_ToMem(n, out.data())) << path;
    out.pop_back();
    return out;
}

class RewriteLast : public VfsTest
{
};
} // namespace

TEST_F(RewriteLast, ACompressedOrEncipheredLastFileReadsAsTheNewBytes)
{
    struct Case
    {
        const char* what;
        bool encipher;
        size_t newSize; // smaller and larger than the packed data
    };
    const Case cases[] = {
        {"compressed, shorter", false, 40},
        {"compressed, longer", false, 30000},
        {"compressed and enciphered", true, 40},
    };
    const std::vector<uint8_t> first = MakeBytes(500, 1, false);
    const std::vector<uint8_t> packed = MakeBytes(20000, 2, true);
    WriteFile(m_Dir / "first.bin", first);
    WriteFile(m_Dir / "packed.txt", packed);
    for (const Case& c : cases)
    {
        const std::string arc = P(std::string(c.what) + ".vfsr");
        const std::vector<uint8_t> fresh = MakeBytes(c.newSize, 3, false);
        {
            IResourceFile a;
            ASSERT_EQ(1, a.CreateResource(arc.c_str()));
            ASSERT_EQ(1, a.AddFile(P("first.bin").c_str(), "first.bin", 0));
            ASSERT_EQ(1, a.AddFile(P("packed.txt").c_str(), "dir\\packed.txt", 9));
            if (c.encipher)
            {
                // Enciphering comes before the overwrite, so the entry already holds enciphered
                // data when the new bytes replace it.
                ASSERT_EQ(1, a.EncryptResource("key"));
            }
            VFSR_NODEHDR* last = a.GetFile("dir\\packed.txt");
            ASSERT_EQ(last, a.GetLastFileNode());
            ASSERT_LT(last->storedSize, packed.size()) << c.what; // really compressed
            // Saved by value, because last points to the entry that the overwrite updates.
            const uint32_t offset = last->offset;

            ASSERT_EQ(1, a.CreateFileA("dir\\packed.txt", fresh.data(), uint32_t(fresh.size()))) << c.what;
            EXPECT_EQ(last, a.GetFile("dir\\packed.txt")) << c.what; // the same entry ...
            EXPECT_EQ(offset, last->offset) << c.what;               // ... at the same place
            EXPECT_EQ(fresh.size(), last->storedSize) << c.what;
            EXPECT_EQ(fresh.size(), last->realSize) << c.what;
            EXPECT_EQ(fresh, Extract(a, "dir\\packed.txt")) << c.what;
            ASSERT_EQ(1, a.CloseResource());
        }
        IResourceFile a;
        ASSERT_EQ(1, a.OpenResource(arc.c_str(), 1)) << c.what;
        EXPECT_EQ(fresh, Extract(a, "dir\\packed.txt")) << c.what;
        // first.bin was added ahead of the rewritten file; reading it back shows that neither the
        // overwrite nor the close disturbed it.
        EXPECT_EQ(first, Extract(a, "first.bin")) << c.what;
        ASSERT_EQ(1, a.CloseResource());
    }
}
