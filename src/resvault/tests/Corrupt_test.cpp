// Broken archives are refused with a warning and never read out of bounds; valid small
// archives become the fuzz target's seeds.
#include "TestSupport.h"

#include <cstring>
#include <functional>
#include <zlib.h>

using namespace rvtest;

namespace
{
// Copies the four bytes out with memcpy because an offset in a byte vector need not be aligned for
// a direct uint32_t read. The value comes out in the host's byte order, and the caller must make
// sure at + 4 stays within b.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}
// Flags and level are 16-bit neighbours in a record, at +20 and +22, so a 32-bit write to one
// would also overwrite the other.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    std::memcpy(b.data() + at, &v, 2);
}

// An archive split into its parts, to be broken and put together again.
struct Parts
{
    std::vector<uint8_t> head; // header and data area
    std::vector<uint8_t> table;
    // Each record is 32 fixed bytes followed by its name. The tests patch data offset at +0,
    // stored size at +4, real size at +8, parent folder id at +12, own folder id at +16, flags at
    // +20, level at +22 and name length at +24.
    std::vector<size_t> records; // offset of each record in the table

    // Works backwards from the end: the last 8 bytes hold the table's inflated size R and its
    // packed size P, and the packed table lies directly before them. Nothing is bounds-checked
    // here, so pass only an archive whose trailer and table are intact.
    static Parts Of(const std::vector<uint8_t>& file)
    {
        Parts p;
        uint32_t R = Get32(file, file.size() - 8), P = Get32(file, file.size() - 4);
        size_t start = file.size() - 8 - P;
        p.head.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(start));
        p.table.resize(R);
        uLongf n = R;
        EXPECT_EQ(Z_OK, uncompress(p.table.data(), &n, file.data() + start, P));
        for (size_t pos = 0; pos < R;)
        {
            p.records.push_back(pos);
            // The name length sets the stride: with a length of 4, a record at 0 is followed by
            // one at 36.
            pos += 32 + Get32(p.table, pos + 24);
        }
        return p;
    }

    // Packs the table again and computes both trailer sizes afresh, so a changed record field
    // reaches the reader inside a table that still inflates and matches its trailer.
    std::vector<uint8_t> Join() const
    {
        std::vector<uint8_t> packed(compressBound(static_cast<uLong>(table.size())));
        uLongf n = packed.size();
        EXPECT_EQ(Z_OK, compress(packed.data(), &n, table.data(), static_cast<uLong>(table.size())));
        std::vector<uint8_t> out = head;
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n));
        out.insert(out.end(), 8, uint8_t(0));
        Put32(out, out.size() - 8, static_cast<uint32_t>(table.size()));
        Put32(out, out.size() - 4, static_cast<uint32_t>(n));
        return out;
    }
};

// Records: 0 folder "dir" (id 0), 1 "dir\a.txt" compressed, 2 "b.bin" stored, 3 "c.txt"
// compressed, 4 folder "dir\sub" (id 1).
std::vector<uint8_t> BuildSample(const std::string& dir, bool encipher)
{
    // The checks in here are EXPECT, not ASSERT, because GoogleTest's fatal assertions return
    // without a value and so need a void function.
    std::string arc = dir + "/sample.vfsr";
    WriteFile(dir + "/a.txt", MakeBytes(400, 1, true));
    WriteFile(dir + "/c.txt", MakeBytes(900, 2, true));
    IResourceFile a;
    EXPECT_EQ(1, a.CreateResource(arc.c_str()));
    EXPECT_EQ(1, a.AddFile((dir + "/a.txt").c_str(), "dir\\a.txt", 6));
    // The 12 bytes leave out the literal's terminating NUL; the "stored file larger than its data"
    // case relies on this size by claiming 13.
    EXPECT_EQ(1, a.CreateFileA("b.bin", "stored bytes", 12));
    EXPECT_EQ(1, a.AddFile((dir + "/c.txt").c_str(), "c.txt", 9));
    EXPECT_EQ(1, a.CreateDirectoryA("dir\\sub"));
    if (encipher)
    {
        EXPECT_EQ(1, a.EncryptResource("seed"));
    }
    EXPECT_EQ(1, a.CloseResource());
    // Read only after CloseResource has succeeded, so the bytes returned are those of the closed
    // archive.
    return ReadFile(arc);
}

// Counts successful extractions across ScanTree callbacks. ExtractAll never resets it, so each
// scan must set it to zero first.
int g_Extracted = 0;
void ExtractAll(VFSR_NODEHDR* node, const char*, void* user)
{
    IResourceFile* a = static_cast<IResourceFile*>(user);
    if (node->folderId != VFSR_NO_FOLDER_ID)
        return;
    // The extra byte keeps the buffer non-empty, and its pointer usable, for an entry of size 0.
    std::vector<uint8_t> buf(node->realSize + 1);
    if (a->ExtractFile_ToMem(node, buf.data()))
        ++g_Extracted;
}
} // namespace

class CorruptTest : public VfsTest
{
};

TEST_F(CorruptTest, TableOfBrokenArchivesIsRefusedWithAWarning)
{
    const std::vector<uint8_t> good = BuildSample(m_Dir.string(), false);
    using Mutate = std::function<std::vector<uint8_t>(std::vector<uint8_t>)>;
    // Turns an edit of the unpacked table into a whole-file mutation: split, edit, join. The edit
    // is captured by value because the returned lambda outlives this call.
    auto onTable = [](std::function<void(Parts&)> f)
    {
        return [f](std::vector<uint8_t> file)
        {
            Parts p = Parts::Of(file);
            f(p);
            return p.Join();
        };
    };
    auto rec = [](Parts& p, int i) { return p.records[static_cast<size_t>(i)]; };
    struct Case
    {
        const char* name;
        Mutate mutate;
        int code = VFS_ERROR_UNDEFINED; // what the library reports: cut, not inflating, other
    };
    // The file-level cases come first and patch raw bytes; the onTable cases change one record
    // through Parts. Their lambdas hold rec by reference, which is valid because the table is used
    // only within this test. Each mutation receives its own copy of the good archive, so no damage
    // carries over to the next case.
    const Case cases[] = {
        {"truncated header",
         [](std::vector<uint8_t> f) { return std::vector<uint8_t>(f.begin(), f.begin() + 100); }},
        {"header only",
         [](std::vector<uint8_t> f) { return std::vector<uint8_t>(f.begin(), f.begin() + 276); },
         VFS_ERROR_READ},
        {"truncated trailer",
         [](std::vector<uint8_t> f)
         {
             // The last 8 bytes now start three bytes early, so the packed size is read from the
             // last three bytes of the inflated size plus the first byte of the real packed size.
             f.erase(f.end() - 3, f.end());
             return f;
         },
         VFS_ERROR_READ},
        {"truncated data",
         [](std::vector<uint8_t> f)
         {
             // Leaves the 276-byte header and 24 bytes of data, with neither table nor trailer.
             f.resize(300);
             return f;
         },
         VFS_ERROR_READ},
        {"table size past the file",
         [](std::vector<uint8_t> f)
         {
             Put32(f, f.size() - 4, 0xFFFFFF00u);
             return f;
         },
         VFS_ERROR_READ},
        {"table size zero",
         [](std::vector<uint8_t> f)
         {
             Put32(f, f.size() - 4, 0);
             return f;
         }},
        {"huge table",
         [](std::vector<uint8_t> f)
         {
             Put32(f, f.size() - 8, 0xF0000000u);
             return f;
         }},
        {"node count past the table",
         [](std::vector<uint8_t> f)
         {
             // The node count sits at 268, right after the 256-byte description that starts at 12.
             // A thousand records would need at least 32000 bytes of table.
             Put32(f, 268, 1000);
             return f;
         }},
        {"node count past the records",
         [](std::vector<uint8_t> f)
         {
             // The table holds five records, so this count is too high by just one.
             Put32(f, 268, 6);
             return f;
         }},
        {"description without NUL",
         [](std::vector<uint8_t> f)
         {
             std::memset(f.data() + 12, 'x', 256);
             return f;
         }},
        {"garbage table",
         [](std::vector<uint8_t> f)
         {
             // Spares the first two bytes, the zlib header, and scrambles the rest of the packed
             // table. Both trailer sizes stay correct, so the failure comes from inflating, hence
             // the different error code.
             uint32_t P = Get32(f, f.size() - 4);
             for (size_t i = f.size() - 8 - P + 2; i < f.size() - 8; ++i)
                 f[i] ^= 0x5A;
             return f;
         },
         VFS_ERROR_GENERIC},
        {"name past the table", onTable([&](Parts& p) { Put32(p.table, rec(p, 4) + 24, 1000); })},
        {"name without NUL", onTable([&](Parts& p) { p.table[rec(p, 0) + 32 + 3] = 'X'; })},
        {"folder is its own parent", onTable([&](Parts& p) { Put32(p.table, rec(p, 4) + 12, 1); })},
        {"two folders loop", onTable(
                                 [&](Parts& p)
                                 {
                                     // Folder 0 gets parent 1 and folder 1 gets parent 0, so
                                     // walking up the parents would never reach the root.
                                     Put32(p.table, rec(p, 0) + 12, 1);
                                     Put32(p.table, rec(p, 4) + 12, 0);
                                 })},
        {"repeated folder id", onTable([&](Parts& p) { Put32(p.table, rec(p, 4) + 16, 0); })},
        {"folder without id", onTable([&](Parts& p) { Put16(p.table, rec(p, 1) + 20, 1); })},
        {"offset past the file", onTable([&](Parts& p) { Put32(p.table, rec(p, 2), 0x7FFFFFFFu); })},
        {"offset inside the header", onTable([&](Parts& p) { Put32(p.table, rec(p, 2), 10); })},
        {"size past the file", onTable(
                                   [&](Parts& p)
                                   {
                                       // Both sizes change together, so the entry still looks like
                                       // a consistent stored file and only its extent is wrong.
                                       Put32(p.table, rec(p, 2) + 4, 0x10000000u);
                                       Put32(p.table, rec(p, 2) + 8, 0x10000000u);
                                   })},
        {"stored file larger than its data", onTable([&](Parts& p) { Put32(p.table, rec(p, 2) + 8, 13); })},
        {"impossible inflated size", onTable([&](Parts& p) { Put32(p.table, rec(p, 3) + 8, 0xFFFFFFF0u); })},
        {"unknown level", onTable([&](Parts& p) { Put16(p.table, rec(p, 1) + 22, 77); })},
    };
    VFS_Init();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, a warning logged for an earlier case would still be in the list when
        // LogHas searches it.
        LogLines().clear();
        // The case's index in the array gives every broken archive its own file name.
        std::string path = P(std::string("broken_") + std::to_string(&c - cases) + ".vfsr");
        WriteFile(path, c.mutate(good));
        EXPECT_EQ(0, VFS_AddResourceFile(path.c_str(), 0, 0));
        // Compares message texts rather than codes, so a failure prints readable errors.
        EXPECT_STREQ(VFS_GetErrorString(c.code), VFS_GetErrorString(VFS_GetErrorCode()));
        EXPECT_TRUE(LogHas("WARNING: Corrupt resource file (" + path + ")"));
        EXPECT_EQ(0u, VFS_GetNumResourceFiles());
        // An update open refuses it the same way and leaves no working copy.
        IResourceFile a;
        EXPECT_EQ(0, a.OpenResource(path.c_str(), 0));
        EXPECT_EQ(0, a.IsOpened());
    }
    // Runs once after all cases, since working copies would be left beside the archives; a '$' in
    // a file name marks one.
    for (auto& e : std::filesystem::directory_iterator(m_Dir))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find('$')) << e.path();

    // A missing archive is not found, and the unbroken sample still opens.
    EXPECT_EQ(0, VFS_AddResourceFile(P("missing.vfsr").c_str(), 0, 0));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    std::string path = P("good.vfsr");
    WriteFile(path, good);
    EXPECT_EQ(1, VFS_AddResourceFile(path.c_str(), 0, 0));
}

TEST_F(CorruptTest, BrokenEntryDataFailsOnlyThatEntry)
{
    std::vector<uint8_t> file = BuildSample(m_Dir.string(), false);
    Parts p = Parts::Of(file);
    uint32_t cOffset = Get32(p.table, p.records[3]);
    // Inverts 30 bytes inside the packed data of "c.txt". The table is untouched, so the archive
    // still opens and the damage shows only when that entry is inflated.
    for (uint32_t i = 10; i < 40; ++i)
        file[cOffset + i] ^= 0xFF;
    // And an entry marked enciphered in an archive without a key.
    Parts q = Parts::Of(file);
    Put16(q.table, q.records[1] + 20, VFSR_FLAG_FILE | VFSR_FLAG_ENCIPHERED);
    std::string path = P("data.vfsr");
    WriteFile(path, q.Join());

    VFS_Init();
    // Mounting must succeed despite both damaged entries; the checks below depend on it.
    ASSERT_EQ(1, VFS_AddResourceFile(path.c_str(), 0, 0));
    EXPECT_EQ(nullptr, VFS_OpenFile("c.txt", 1));
    EXPECT_EQ(VFS_ERROR_GENERIC, VFS_GetErrorCode());
    EXPECT_EQ(nullptr, VFS_OpenFile("dir\\a.txt", 1));
    EXPECT_EQ(VFS_ERROR_UNDEFINED, VFS_GetErrorCode());
    EXPECT_TRUE(LogHas("No decryptor specified!."));
    // The stored entry must still open and read back in full after the two failures before it.
    IFileStream* s = VFS_OpenFile("b.bin", 1);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ((std::vector<uint8_t>{'s', 't', 'o', 'r', 'e', 'd', ' ', 'b', 'y', 't', 'e', 's'}),
              ReadStream(s));
    VFS_CloseFile(s);
}

TEST_F(CorruptTest, EveryTruncationAndSeeds)
{
    const std::vector<uint8_t> plain = BuildSample(m_Dir.string(), false);
    const std::vector<uint8_t> enciphered = BuildSample(m_Dir.string(), true);
    std::string seeds = SeedDir("resvault_archive");
    WriteFile(seeds + "/sample.vfsr", plain);
    WriteFile(seeds + "/enciphered.vfsr", enciphered);
    // Just the header with its node count set to 0. The "header only" case above has the same
    // length but keeps the count of five, and is refused.
    std::vector<uint8_t> empty(plain.begin(), plain.begin() + 276);
    Put32(empty, 268, 0);
    WriteFile(seeds + "/empty.vfsr", empty);

    for (const std::vector<uint8_t>* src : {&plain, &enciphered})
    {
        // Cuts at every fifth length from 0 up. A cut may be refused or opened; if it opens,
        // building the search table and scanning must still complete, while the number of
        // extracted entries is left unchecked.
        for (size_t len = 0; len <= src->size(); len += 5)
        {
            std::vector<uint8_t> cut(src->begin(), src->begin() + static_cast<std::ptrdiff_t>(len));
            std::string path = P("cut.vfsr");
            WriteFile(path, cut);
            IResourceFile a;
            if (a.OpenResource(path.c_str(), 1))
            {
                g_Extracted = 0;
                a.BuildBinarySearchTable();
                EXPECT_EQ(1, a.ScanTree(nullptr, ExtractAll, &a));
            }
        }
        IResourceFile a;
        std::string path = P("whole.vfsr");
        WriteFile(path, *src);
        ASSERT_EQ(1, a.OpenResource(path.c_str(), 1));
        g_Extracted = 0;
        EXPECT_EQ(1, a.ScanTree(nullptr, ExtractAll, &a));
        // Three files, "a.txt", "b.bin" and "c.txt"; ExtractAll skips the two folders. This holds
        // for the plain and the enciphered archive alike.
        EXPECT_EQ(3, g_Extracted);
    }
}
