// Resource archives: building from a folder, encipherment, lookup, reading through VFS_OpenFile.
#include "TestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

using namespace rvtest;

namespace
{
// Builds small archives in the test folder, closes and reopens them, and compares what comes back
// with the bytes that went in, first through IResourceFile and then through the VFS_ functions on
// top of it. The fixture writes the source files and keeps their contents as the expected values,
// while plain callback functions collect errors, progress calls and scanned paths in globals that
// the tests inspect afterwards. Edits to an opened archive reach its file when CloseResource
// succeeds, so tests that look at the raw bytes close first. Raw checks rest on a 276-byte header
// followed by the entries.
struct ErrorRecord
{
    int code;
    std::string text;
    std::string detail;
};
// Filled in call order, so back() is the newest report. It grows until someone clears it, and
// tests that count reports or expect none depend on where the last clear was.
std::vector<ErrorRecord> g_Errors;
void RecordError(int code, const char* text, const char* detail)
{
    // A std::string can't be built from a null pointer, so missing texts are kept as empty
    // strings.
    g_Errors.push_back({code, text ? text : "", detail ? detail : ""});
}

int g_StatusCalls = 0;
// Runs inside the archive's own calls. The check on percent is non-fatal, so a bad value fails the
// test without stopping the build halfway.
void CountStatus(const char*, const char*, uint8_t percent, void*)
{
    EXPECT_LE(percent, 100);
    ++g_StatusCalls;
}

// SetUp does not clear this one; a test or helper that scans has to empty it first, or the paths
// of an earlier scan are mixed in.
std::vector<std::string> g_ScanPaths;
void CollectScan(VFSR_NODEHDR*, const char* path, void*)
{
    g_ScanPaths.push_back(path);
}

// Looks the entry up and unpacks it into a buffer sized from the node's realSize. A miss fails the
// test and gives an empty vector, which on its own looks the same as an empty entry.
std::vector<uint8_t> Extract(IResourceFile& a, const char* path)
{
    VFSR_NODEHDR* n = a.GetFile(path);
    EXPECT_NE(nullptr, n) << path;
    // EXPECT_NE does not leave the function, so this return is what prevents the null node from
    // being read below.
    if (!n)
        return {};
    // The spare byte gives ExtractFile_ToMem a real buffer even for an empty entry: realSize 0
    // makes a vector of 1, and pop_back brings it back to 0.
    std::vector<uint8_t> out(n->realSize + 1);
    EXPECT_EQ(1, a.ExtractFile_ToMem(n, out.data())) << path;
    out.pop_back();
    return out;
}

// Every file of an archive, by its full path, with its contents.
std::map<std::string, std::vector<uint8_t>> Contents(IResourceFile& a)
{
    std::map<std::string, std::vector<uint8_t>> out;
    g_ScanPaths.clear();
    a.ScanTree(nullptr, CollectScan, nullptr);
    // Works on a copy, so the loop does not depend on the global that the scan callback appends
    // to.
    std::vector<std::string> paths = g_ScanPaths;
    for (const std::string& p : paths)
    {
        // The scan reports folders too. GetFile gives null for a folder, which is how folders drop
        // out of the result.
        VFSR_NODEHDR* n = a.GetFile(p.c_str());
        if (n)
            out[p] = Extract(a, p.c_str());
    }
    return out;
}
} // namespace

// Fixture that makes the source files and the demo archive. A test that calls BuildArchive has to
// call MakeSource first, since the build reads those files from disk.
class ArchiveTest : public VfsTest
{
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        // These globals outlive a single test, so reports from the previous one would otherwise be
        // counted here.
        g_Errors.clear();
        g_StatusCalls = 0;
    }

    // The demo-like source folder: compressed entries, one over 4 MB, a stored one, an empty one.
    void MakeSource()
    {
        m_Files["readme.txt"] = MakeBytes(3000, 1, true);
        m_Files["Textures\\wall.dds"] = MakeBytes(2500, 2, false);
        // The folder is spelled differently from the entry above. On a case-sensitive disk these
        // are two folders, but the archive holds one, listed as "Textures"; the maintenance test
        // relies on that spelling.
        m_Files["textures\\big.bin"] = MakeBytes(5000000, 3, true);
        m_Files["ui\\menu.veskvs"] = MakeBytes(700, 4, true);
        m_Files["ui\\fonts\\tiny.fnt"] = MakeBytes(5, 5, false);
        m_Files["empty.txt"] = {};
        for (auto& [name, data] : m_Files)
        {
            std::string disk = name;
            // Archive names use backslashes, while the path on disk needs forward slashes to
            // produce real subfolders.
            std::replace(disk.begin(), disk.end(), '\\', '/');
            WriteFile(m_Dir / "src" / disk, data);
        }
        // Kept outside src so that AddDirectory does not pick it up. BuildArchive adds it
        // separately with level 0, which makes seven files in the archive.
        m_Stored = MakeBytes(2000, 6, false);
        WriteFile(m_Dir / "stored.wav", m_Stored);
    }

    // Returns the path of a finished, closed archive. The description, the level 6 folder and the
    // level 0 file are all relied on by the tests that reopen it.
    std::string BuildArchive(const char* name, bool encipher)
    {
        std::string arc = P(name);
        IResourceFile a;
        a.SetErrorHandler(RecordError);
        a.SetStatusHandler(CountStatus, nullptr);
        EXPECT_EQ(1, a.CreateResource(arc.c_str()));
        EXPECT_EQ(1, a.SetDescription("demo data"));
        // With a null target the contents of src land at the archive's root: src/readme.txt
        // becomes readme.txt, not src\readme.txt.
        EXPECT_EQ(1, a.AddDirectory(P("src").c_str(), nullptr, 6, 1));
        EXPECT_EQ(1, a.AddFile(P("stored.wav").c_str(), "sounds\\stored.wav", 0));
        if (encipher)
        {
            // Comes after the files are added, so it works on entries that are already packed; the
            // level 0 entry stays unenciphered.
            EXPECT_EQ(1, a.EncryptResource("open sesame"));
        }
        EXPECT_EQ(1, a.CloseResource());
        // Covers every report since SetUp or the last clear, so the whole build has to run without
        // a single error.
        EXPECT_TRUE(g_Errors.empty()) << (g_Errors.empty() ? "" : g_Errors[0].detail);
        return arc;
    }

    // Expected contents by archive path. Unlike archive lookups the key is case-sensitive, and
    // operator[] with another spelling would quietly add an empty entry and compare against that.
    std::map<std::string, std::vector<uint8_t>> m_Files;
    std::vector<uint8_t> m_Stored;
};

// Checks the raw header first, then every entry through a fresh object, so nothing kept in memory
// by the builder can hide a bad file.
TEST_F(ArchiveTest, BuildEncipherReopenAndRead)
{
    MakeSource();
    std::string arc = BuildArchive("demo.vfsr", true);
    EXPECT_GE(g_StatusCalls, 10); // the large entry reports progress chunk by chunk
    // The pass phrase must not turn up in the log.
    EXPECT_FALSE(LogHas("open sesame"));
    std::vector<uint8_t> raw = ReadFile(arc);
    // Fatal on purpose: the checks below read up to byte 276.
    ASSERT_GT(raw.size(), 276u);
    // 21 bytes: the 4-byte mark, version 2, the header size and the 9 letters of the description.
    // The size is little-endian, 0x14 + 0x01 * 256 = 276. memcmp is needed because the zero bytes
    // would end a string comparison.
    EXPECT_EQ(0, std::memcmp(raw.data(), "VFSR\x02\0\0\0\x14\x01\0\0demo data", 21));
    uint32_t keyWord;
    // The last four header bytes, 272 to 275, hold the hash of the pass phrase. memcpy avoids
    // reading a uint32_t through a byte pointer.
    std::memcpy(&keyWord, raw.data() + 272, 4);
    EXPECT_EQ(VFS_GetStringCRC("open sesame"), keyWord);

    IResourceFile a;
    a.SetErrorHandler(RecordError);
    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 1));
    EXPECT_STREQ("demo data", a.GetDesc());
    EXPECT_EQ(1, a.IsHaveEncrypted());
    ASSERT_TRUE(a.BuildBinarySearchTable());
    // No pass phrase is given after reopening; the enciphered entries are readable from what the
    // archive itself holds.
    for (auto& [name, data] : m_Files)
        EXPECT_EQ(data, Extract(a, name.c_str())) << name;
    // Lookup ignores case, although the entry was added as sounds\stored.wav.
    EXPECT_EQ(m_Stored, Extract(a, "SOUNDS\\Stored.WAV"));

    VFSR_NODEHDR* wall = a.GetFile("textures\\wall.dds");
    ASSERT_NE(nullptr, wall);
    EXPECT_EQ(6, wall->level);
    EXPECT_TRUE(wall->flags & VFSR_FLAG_ENCIPHERED);
    VFSR_NODEHDR* stored = a.GetFile("sounds\\stored.wav");
    EXPECT_EQ(0, stored->level);
    // Enciphering the archive skips entries with level 0, so this one can still be read in place.
    EXPECT_FALSE(stored->flags & VFSR_FLAG_ENCIPHERED);
    VFSR_NODEHDR* empty = a.GetFile("empty.txt");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, empty->storedSize);
    // The folder was added with level 6, but an entry without data is recorded as level 0 with
    // nothing stored.
    EXPECT_EQ(0, empty->level);
    EXPECT_EQ(5000000u, a.GetFileLength("textures\\big.bin"));
    // Mind the names: GetFileLength gives the unpacked size and GetFileRealLength the smaller
    // packed one, while realSize in the node is the unpacked size.
    EXPECT_LT(a.GetFileRealLength("textures\\big.bin"), 5000000u);
    // A missing file gives 0, just like an empty one; the last error tells the two apart.
    EXPECT_EQ(0u, a.GetFileLength("nothing"));
    EXPECT_EQ(VFSR_ERR_OPEN_FILE, a.GetLastError());
    // Drops anything the missed lookup reported, so the final check covers the extractions alone.
    g_Errors.clear();

    // The large entry streams out to disk as well.
    EXPECT_EQ(1, a.ExtractFile_ToFile("textures\\big.bin", P("big.out").c_str()));
    EXPECT_EQ(m_Files["textures\\big.bin"], ReadFile(m_Dir / "big.out"));
    EXPECT_EQ(1, a.ExtractFile_ToFile("ui\\menu.veskvs", P("menu.out").c_str()));
    EXPECT_EQ(m_Files["ui\\menu.veskvs"], ReadFile(m_Dir / "menu.out"));
    // An empty entry still has to produce a file on disk, of zero bytes.
    EXPECT_EQ(1, a.ExtractFile_ToFile("empty.txt", P("empty.out").c_str()));
    EXPECT_EQ(0u, std::filesystem::file_size(m_Dir / "empty.out"));
    EXPECT_TRUE(g_Errors.empty());
}

// The same names exist in the archive and in the roots with different contents, so the bytes read
// show which place answered. It also covers stream sharing and the error codes of refused calls.
TEST_F(ArchiveTest, OpenOrderWithArchivesFirstAndLastAndTwoRoots)
{
    MakeSource();
    std::string arc = BuildArchive("demo.vfsr", true);
    WriteFile(m_Dir / "RootA/readme.txt", {'d', 'i', 's', 'k', 'A'});
    WriteFile(m_Dir / "RootB/ui/menu.veskvs", {'d', 'i', 's', 'k', 'B'});
    // Also present in RootA. Reading 'x' later would mean that the second root was asked before
    // the first.
    WriteFile(m_Dir / "RootB/readme.txt", {'x'});

    VFS_Init();
    VFS_AddRootPath(P("RootA").c_str());
    VFS_AddRootPath(P("RootB").c_str());
    ASSERT_EQ(1, VFS_AddResourceFile(arc.c_str(), 0, 0));
    // Adding the same archive again succeeds without a second entry in the list.
    EXPECT_EQ(1, VFS_AddResourceFile(arc.c_str(), 0, 0)); // listed once
    EXPECT_EQ(1u, VFS_GetNumResourceFiles());
    EXPECT_TRUE(LogHas("mode(readonly)"));
    IResourceFile* a = VFS_GetResourceFile(0);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, VFS_GetResourceFile(arc.c_str()));
    ASSERT_TRUE(a->BuildBinarySearchTable());

    // Archives first (the default).
    IFileStream* s = VFS_OpenFile("readme.txt", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(VFS_CLASS_ARCHIVE, s->GetClassID());
    EXPECT_EQ(m_Files["readme.txt"], ReadStream(s));
    // An open stream holds the archive, so removal is refused until the stream is closed.
    EXPECT_EQ(0, VFS_RemoveResourceFile(arc.c_str()));
    EXPECT_EQ(VFS_ERROR_IN_USE, VFS_GetErrorCode());
    VFS_CloseFile(s);

    // The large entry through a stream (inflated at open).
    s = VFS_OpenFile("TEXTURES\\BIG.BIN", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(m_Files["textures\\big.bin"], ReadStream(s));
    EXPECT_EQ(1, s->IsEOF());
    VFS_CloseFile(s);

    // A stored entry is read in place through the archive's file.
    s = VFS_OpenFile("sounds\\stored.wav", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(2000u, s->GetSize());
    uint8_t part[16];
    // The second argument is the origin: 0 counts from the start, and 2, used below, from the end.
    EXPECT_EQ(1, s->Seek(100, 0));
    EXPECT_EQ(1, s->Read(part, 16));
    EXPECT_EQ(0, std::memcmp(part, m_Stored.data() + 100, 16));
    uint32_t dw;
    // Seek to 100 plus a read of 16 leaves the position at 116, so the next dword has to come from
    // there.
    std::memcpy(&dw, m_Stored.data() + 116, 4);
    EXPECT_EQ(dw, s->GetDword());
    // GetData gives the whole entry from its first byte, whatever the current position is.
    EXPECT_EQ(0, std::memcmp(s->GetData(), m_Stored.data(), 2000));
    // Position 1998 of 2000: two bytes are left where a dword needs four, so the read fails and
    // gives 0. Since 0 can also be a valid value, the error code is checked as well.
    EXPECT_EQ(1, s->Seek(-2, 2));
    EXPECT_EQ(0u, s->GetDword());
    EXPECT_EQ(VFS_ERROR_READ, VFS_GetErrorCode());
    EXPECT_EQ(0, s->Write(part, 1));
    EXPECT_EQ(VFS_ERROR_PERMISSION_DENIED, VFS_GetErrorCode());
    VFS_CloseFile(s);

    // Archives last: the roots win, in the order they were added; the archive fills the gaps.
    VFS_SetResourceFirstSearch(false);
    s = VFS_OpenFile("readme.txt", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ((std::vector<uint8_t>{'d', 'i', 's', 'k', 'A'}), ReadStream(s));
    VFS_CloseFile(s);
    // RootA has no such file, so the search goes on to RootB before it would reach the archive.
    s = VFS_OpenFile("ui\\menu.veskvs", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ((std::vector<uint8_t>{'d', 'i', 's', 'k', 'B'}), ReadStream(s));
    VFS_CloseFile(s);
    // Neither root has this file, which leaves the archive.
    s = VFS_OpenFile("textures\\wall.dds", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(m_Files["Textures\\wall.dds"], ReadStream(s));
    VFS_CloseFile(s);
    EXPECT_EQ(nullptr, VFS_OpenFile("ui\\nothing.veskvs", VFS_OPEN_EXISTING));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());

    // A name under the resource root path is looked up without it and keeps its full name.
    VFS_SetResourceFirstSearch(true);
    VFS_SetResourceRootPath("c:\\game\\");
    s = VFS_OpenFile("C:\\GAME\\ui\\menu.veskvs", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("C:\\GAME\\ui\\menu.veskvs", s->GetName());
    EXPECT_EQ(m_Files["ui\\menu.veskvs"], ReadStream(s));
    // A second open of the same file, even in another spelling, gives the stream that is already
    // open.
    EXPECT_EQ(s, VFS_OpenFile("c:\\game\\UI\\menu.veskvs", VFS_OPEN_EXISTING));
    // Each successful open needs its own close, so the shared stream is closed twice.
    VFS_CloseFile(s);
    VFS_CloseFile(s);

    // Write access to a read-only archive is refused.
    EXPECT_EQ(nullptr, VFS_CreateFileInArchive("new.txt", arc.c_str(), 0));
    EXPECT_EQ(VFS_ERROR_PERMISSION_DENIED, VFS_GetErrorCode());
    // An archive that was never added is a bad parameter, as opposed to the permission error for a
    // known read-only one.
    EXPECT_EQ(nullptr, VFS_CreateFileInArchive("new.txt", "no.vfsr", 0));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());

    // Works only because every stream opened above has been closed again; one left open would give
    // the in-use error seen earlier.
    EXPECT_EQ(1, VFS_RemoveResourceFile(arc.c_str()));
    EXPECT_EQ(0, VFS_RemoveResourceFile(arc.c_str()));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    EXPECT_EQ(0, VFS_AddResourceFile(P("none.vfsr").c_str(), 0, 0));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    EXPECT_EQ(0, VFS_AddResourceFile(nullptr, 0, 0));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
}

// Both archives hold the same path with texts of different length, 5 and 6 bytes, so the stream's
// size tells which archive answered.
TEST_F(ArchiveTest, PrimaryArchiveIdFromTheFirstFolder)
{
    std::string one = P("one.vfsr"), two = P("two.vfsr");
    for (const std::string& path : {one, two})
    {
        IResourceFile a;
        ASSERT_EQ(1, a.CreateResource(path.c_str()));
        std::string text = path == one ? "first" : "second";
        ASSERT_EQ(1, a.CreateFileA("textures\\x.dds", text.data(), static_cast<uint32_t>(text.size())));
        ASSERT_EQ(1, a.CloseResource());
    }
    VFS_Init();
    ASSERT_EQ(1, VFS_AddResourceFile(one.c_str(), 0, 1));
    // The id spells the first four letters of the folder "textures" in upper case, first letter in
    // the highest byte: 0x54, 0x45, 0x58, 0x54.
    ASSERT_EQ(1, VFS_AddResourceFile(two.c_str(), 0, 0x54455854)); // T, E, X, T
    IFileStream* s = VFS_OpenFile("textures\\x.dds", 1);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(5u, s->GetSize()); // list order: "first"
    VFS_CloseFile(s);
    // With this value the id is taken from the first folder of the requested path, so the second
    // archive is asked before the first although it was added later.
    VFS_SetResourcePrimarySearch(0xFFFFFFFFu);
    s = VFS_OpenFile("textures\\x.dds", 1);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(6u, s->GetSize()); // the TEXT archive is asked first: "second"
    VFS_CloseFile(s);
    // An explicit value of 1 matches the id given to the first archive, so that one answers again.
    VFS_SetResourcePrimarySearch(1);
    s = VFS_OpenFile("textures\\x.dds", 1);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(5u, s->GetSize());
    VFS_CloseFile(s);
}

// Runs the lookups by hash, with and without the sorted table, and then by names. The two ways
// differ on slashes and on what counts as a folder, and the test pins both down.
TEST_F(ArchiveTest, LookupByHashAndByNames)
{
    std::string arc = P("look.vfsr");
    IResourceFile a;
    a.SetErrorHandler(RecordError);
    ASSERT_EQ(1, a.CreateResource(arc.c_str()));
    EXPECT_FALSE(a.BuildBinarySearchTable()); // only for read-only archives
    // The missing folders are created on the way: "a" gets id 0 and "b" gets id 1.
    ASSERT_EQ(1, a.CreateFileA("a\\b\\c.txt", "ccc", 3));
    VFSR_NODEHDR* fa = a.GetDirNode(0);
    VFSR_NODEHDR* fb = a.GetDirNode(1);
    ASSERT_NE(nullptr, fa);
    ASSERT_NE(nullptr, fb);
    EXPECT_STREQ("a", fa->name);
    // Folder ids start at 0, so a parent id of 0 means folder "a"; the root needs a value of its
    // own.
    EXPECT_EQ(VFSR_ROOT_ID, fa->parentId);
    EXPECT_STREQ("b", fb->name);
    EXPECT_EQ(0u, fb->parentId);
    // The name field holds just "b", but the hash covers the whole lower-cased path. Moving a
    // folder therefore changes the hashes of everything below it.
    EXPECT_EQ(VFS_GetStringLowerCRC("a\\b"), fb->hash);
    EXPECT_EQ(1u, a.GetFile("a\\b\\c.txt")->parentId);
    ASSERT_EQ(1, a.CreateFileA("data\\tex.dds", "tex", 3));
    ASSERT_EQ(1, a.CreateFileA("top.txt", "top", 3));
    ASSERT_EQ(1, a.CloseResource());

    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 1));
    // The same questions are asked without and then with the table; the table may change the speed
    // but not the answers.
    for (bool table : {false, true})
    {
        SCOPED_TRACE(table);
        if (table)
        {
            ASSERT_TRUE(a.BuildBinarySearchTable());
        }
        EXPECT_NE(nullptr, a.GetFile("DATA\\TEX.DDS"));
        // The hash is taken over the text with only its case folded, so a forward slash gives a
        // different hash and no match.
        EXPECT_EQ(nullptr, a.GetFile("data/tex.dds"));
        EXPECT_EQ(nullptr, a.GetFile("data")); // a folder, not a file
        EXPECT_EQ(1, a.IsDirectory("A\\B"));
        EXPECT_EQ(1u, a.GetDirNumber("a\\b"));
        EXPECT_EQ(VFSR_DIR_NOT_FOUND, a.GetDirNumber("a\\z"));
        // An empty or null path does not stand for the root here; it is simply not found.
        EXPECT_EQ(VFSR_DIR_NOT_FOUND, a.GetDirNumber(""));
        EXPECT_EQ(VFSR_DIR_NOT_FOUND, a.GetDirNumber(nullptr));
    }
    // From here lookups compare names folder by folder, which accepts both kinds of slash, even
    // mixed in one path.
    a.SetSearchCrcKey(0);
    EXPECT_NE(nullptr, a.GetFile("DATA\\TEX.DDS"));
    EXPECT_NE(nullptr, a.GetFile("data/tex.dds"));
    EXPECT_NE(nullptr, a.GetFile("A/b\\C.TXT"));
    // The file exists, but one level deeper; each folder on the way has to be named.
    EXPECT_EQ(nullptr, a.GetFile("a\\c.txt"));
    EXPECT_EQ(1u, a.GetDirNumber("a/B"));
    EXPECT_EQ(VFSR_DIR_NOT_FOUND, a.GetDirNumber("a\\z"));
    EXPECT_EQ(nullptr, a.GetDirectory("a\\z"));
    EXPECT_EQ(fb ? 1u : 0u, a.GetDirectory("a\\b")->folderId);

    char buf[8];
    uint32_t len = 4; // "a\b" needs 1 + 2 + 2 = 5
    EXPECT_EQ(0, a.GetDirPathName(1, buf, len));
    // The failed call puts the needed size, terminator included, into len. The retry below passes
    // because it uses that 5.
    EXPECT_EQ(5u, len);
    EXPECT_EQ(VFSR_ERR_UNDEFINED, a.GetLastError());
    EXPECT_EQ("String is too small", g_Errors.back().detail);
    EXPECT_EQ(1, a.GetDirPathName(1, buf, len));
    EXPECT_STREQ("a\\b", buf);
    EXPECT_EQ(0, a.GetDirPathName(1, nullptr, len));
    EXPECT_EQ(VFSR_ERR_NULL_PTR, a.GetLastError());
    // A folder id that does not exist.
    EXPECT_EQ(0, a.GetDirPathName(77, buf, len));
    EXPECT_EQ(VFSR_ERR_OPEN_DIR, a.GetLastError());

    g_ScanPaths.clear();
    EXPECT_EQ(1, a.ScanDir(nullptr, CollectScan, nullptr));
    // A null path means the root. ScanDir lists direct children, folders as well as files, and
    // does not go deeper.
    EXPECT_EQ((std::vector<std::string>{"a", "data", "top.txt"}), g_ScanPaths);
    g_ScanPaths.clear();
    EXPECT_EQ(1, a.ScanDir("a\\b", CollectScan, nullptr));
    EXPECT_EQ((std::vector<std::string>{"a\\b\\c.txt"}), g_ScanPaths);
    g_ScanPaths.clear();
    EXPECT_EQ(1, a.ScanTree(nullptr, CollectScan, nullptr));
    // Folders count too: a, a\b, a\b\c.txt, data, data\tex.dds and top.txt.
    EXPECT_EQ(6u, g_ScanPaths.size());
    g_ScanPaths.clear();
    a.SetSearchCrcKey(1); // the hash lookup takes any node's path for a folder's
    EXPECT_EQ(1, a.ScanDir("top.txt", CollectScan, nullptr)); // a file has nothing below it
    EXPECT_EQ(1, a.ScanTree("top.txt", CollectScan, nullptr));
    EXPECT_TRUE(g_ScanPaths.empty());
    // Back to lookup by names, where a path that doesn't exist makes the scan fail instead of
    // finding nothing.
    a.SetSearchCrcKey(0);
    EXPECT_EQ(0, a.ScanDir("nothing", CollectScan, nullptr));
    EXPECT_EQ(VFSR_ERR_OPEN_DIR, a.GetLastError());
    a.CloseResource();

    // The bare header: no nodes, every lookup misses.
    IResourceFile e;
    ASSERT_EQ(1, e.CreateResource(P("empty.vfsr").c_str()));
    ASSERT_EQ(1, e.CloseResource());
    EXPECT_EQ(276u, std::filesystem::file_size(P("empty.vfsr")));
    ASSERT_EQ(1, e.OpenResource(P("empty.vfsr").c_str(), 1));
    EXPECT_EQ(nullptr, e.GetFirstFile());
    EXPECT_EQ(nullptr, e.GetFile("x"));
    EXPECT_EQ(0, e.IsDirectory("x"));
    // Even a read-only archive gets no table when it has no nodes, so false here is not a failure
    // to open.
    EXPECT_FALSE(e.BuildBinarySearchTable());
}

// Feeds OpenResource hand-made headers that are wrong in one place at a time, then checks how
// temporary names are formed.
TEST_F(ArchiveTest, HeaderChecksAndTempNames)
{
    std::vector<uint8_t> header(276, 0);
    std::memcpy(header.data(), "VFSR", 4);
    header[4] = 1;
    // The header size in little-endian, 0x14 + 1 * 256 = 276. It is correct here, so the version
    // is the one thing left to refuse.
    header[8] = 0x14;
    header[9] = 1;
    WriteFile(m_Dir / "v1.vfsr", header);
    IResourceFile a;
    a.SetErrorHandler(RecordError);
    EXPECT_EQ(0, a.OpenResource(P("v1.vfsr").c_str(), 1));
    // A refused file leaves the object closed, so it can be used for the next attempt.
    EXPECT_EQ(0, a.IsOpened());
    EXPECT_EQ("Unsupported file version", g_Errors.back().detail);
    // The version is made valid again, so the damaged mark alone causes the next refusal.
    header[4] = 2;
    header[0] = 'X';
    WriteFile(m_Dir / "bad.vfsr", header);
    EXPECT_EQ(0, a.OpenResource(P("bad.vfsr").c_str(), 1));
    EXPECT_EQ("Not a IResourceFile file", g_Errors.back().detail);
    EXPECT_EQ(0, a.OpenResource(P("none.vfsr").c_str(), 1));
    EXPECT_EQ(VFSR_ERR_OPEN_FILE, g_Errors.back().code);
    EXPECT_EQ("Can't open file", g_Errors.back().text);

    std::vector<char> buf(256);
    // The folder name has a dot as well; only the extension of the last part may be replaced.
    std::string src = P("x.y/arc.dat");
    // The folder has to exist because GetTempFile really creates the file.
    std::filesystem::create_directories(m_Dir / "x.y");
    ASSERT_NE(nullptr, a.GetTempFile(src.c_str(), buf.data()));
    std::string name = buf.data();
    ASSERT_EQ(src.size(), name.size());
    // "dat" is replaced by three characters starting with '$', so the length stays the same.
    EXPECT_EQ(src.substr(0, src.size() - 3), name.substr(0, name.size() - 3));
    EXPECT_EQ('$', name[name.size() - 3]);
    // The cast keeps a negative char out of islower, for which it would be undefined.
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(name.back())));
    EXPECT_TRUE(std::filesystem::exists(name)); // created exclusively, empty
    // The first file still exists, so the same name can't be handed out twice. The buffer is
    // reused, which is why the first name was copied.
    std::string second = a.GetTempFile(src.c_str(), buf.data());
    EXPECT_NE(name, second);
    EXPECT_EQ(nullptr, a.GetTempFile(nullptr, buf.data()));
    ASSERT_NE(nullptr, a.GetTempFile(P("noext").c_str(), buf.data()));
    // Without an extension one is appended: a dot, '$' and two more characters.
    EXPECT_EQ(P("noext.$").size() + 2, std::strlen(buf.data()));
}

// Keeps a map of the expected contents, repeats each edit on it and compares the whole archive, so
// damage to an entry the edit should not touch shows up at once.
TEST_F(ArchiveTest, MaintenanceKeepsEveryOtherEntryIntact)
{
    MakeSource();
    std::string arc = BuildArchive("edit.vfsr", false);
    IResourceFile a;
    a.SetErrorHandler(RecordError);
    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 0));
    auto before = Contents(a);
    ASSERT_EQ(7u, before.size());

    // Two removals compacted together: no gap, offsets from 276 in list order.
    EXPECT_EQ(1, a.ManyFileRemove("readme.txt"));
    EXPECT_EQ(1, a.ManyFileRemove("ui\\fonts\\tiny.fnt"));
    EXPECT_EQ(1, a.ManyFileRemoveEnd());
    before.erase("readme.txt");
    before.erase("ui\\fonts\\tiny.fnt");
    EXPECT_EQ(before, Contents(a));
    // Data begins right after the 276-byte header, and each entry has to start where the one
    // before it ended.
    uint32_t expect = 276;
    for (VFSR_NODEHDR* n = a.GetFirstFile(); n; n = n->next)
    {
        // Folders and empty entries own no data, so their offsets take no part in the chain.
        if (n->folderId != VFSR_NO_FOLDER_ID || !n->storedSize)
            continue;
        EXPECT_EQ(expect, n->offset) << n->name;
        expect = n->offset + n->storedSize;
    }

    // Rename a file into new folders: the data stays where it was.
    VFSR_NODEHDR* menu = a.GetFile("ui\\menu.veskvs");
    ASSERT_NE(nullptr, menu);
    uint32_t offset = menu->offset;
    // Folders b and b\c do not exist yet; Rename creates them. Only the entry's place in the tree
    // changes, not its data.
    EXPECT_EQ(1, a.Rename("ui\\menu.veskvs", "b\\c\\y.txt"));
    EXPECT_EQ(nullptr, a.GetFile("ui\\menu.veskvs"));
    ASSERT_NE(nullptr, a.GetFile("b\\c\\y.txt"));
    EXPECT_EQ(offset, a.GetFile("b\\c\\y.txt")->offset);
    EXPECT_EQ(1, a.IsDirectory("b\\c"));
    before["b\\c\\y.txt"] = before["ui\\menu.veskvs"];
    before.erase("ui\\menu.veskvs");
    EXPECT_EQ(before, Contents(a));

    // Rename a folder: everything below it is found under the new path.
    EXPECT_EQ(1, a.Rename("textures", "gfx\\tex"));
    EXPECT_NE(nullptr, a.GetFile("gfx\\tex\\wall.dds"));
    EXPECT_EQ(nullptr, a.GetFile("textures\\wall.dds"));
    before["gfx\\tex\\wall.dds"] = before["Textures\\wall.dds"];
    // The keys use the spelling reported by the scan, "Textures", although this file came from
    // "textures" on disk.
    before["gfx\\tex\\big.bin"] = before["Textures\\big.bin"];
    before.erase("Textures\\wall.dds");
    before.erase("Textures\\big.bin");
    EXPECT_EQ(before, Contents(a));
    // ... but never into its own subtree.
    EXPECT_EQ(0, a.Rename("gfx", "gfx\\tex\\inner"));
    EXPECT_EQ(VFSR_ERR_UNDEFINED, a.GetLastError());
    EXPECT_EQ(0, a.Rename("gfx\\tex\\wall.dds", "sounds\\stored.wav"));
    EXPECT_EQ(VFSR_ERR_FILE_EXISTS, a.GetLastError());
    EXPECT_EQ(0, a.Rename("gfx\\tex\\wall.dds", "sounds"));
    EXPECT_EQ(VFSR_ERR_DIR_EXISTS, a.GetLastError());
    EXPECT_EQ(0, a.Rename("nothing", "x"));
    EXPECT_EQ(VFSR_ERR_OPEN_FILE, a.GetLastError());

    // Change of compression, both ways; the same level changes nothing.
    EXPECT_EQ(1, a.ChangeCompression("sounds\\stored.wav", 0));
    // Repacking changes the stored size and with it the place of data that follows, which is why
    // all contents are compared afterwards.
    EXPECT_EQ(1, a.ChangeCompression("sounds\\stored.wav", 9));
    EXPECT_EQ(9, a.GetFile("sounds\\stored.wav")->level);
    EXPECT_EQ(1, a.ChangeCompression("gfx\\tex\\wall.dds", 0));
    EXPECT_EQ(0, a.GetFile("gfx\\tex\\wall.dds")->level);
    EXPECT_EQ(before, Contents(a));

    // Removing a folder removes what is below it.
    EXPECT_EQ(1, a.RemoveDirectoryA("b"));
    EXPECT_EQ(nullptr, a.GetFile("b\\c\\y.txt"));
    EXPECT_EQ(0, a.IsDirectory("b\\c"));
    before.erase("b\\c\\y.txt");
    EXPECT_EQ(before, Contents(a));
    EXPECT_EQ(0, a.RemoveDirectoryA("b"));
    EXPECT_EQ(VFSR_ERR_OPEN_DIR, a.GetLastError());

    // Until the archive is closed, the file on disk is the old one.
    std::vector<uint8_t> onDisk = ReadFile(arc);
    EXPECT_EQ(1, a.CloseResource());
    EXPECT_NE(onDisk, ReadFile(arc));
    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 1));
    EXPECT_EQ(before, Contents(a));
    a.CloseResource();
    // No working or temporary files are left behind.
    for (auto& e : std::filesystem::directory_iterator(m_Dir))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find('$')) << e.path();
    // The four refused renames and the second RemoveDirectoryA. Plain GetFile misses are not
    // reported to the handler, or the count would be higher.
    EXPECT_TRUE(g_Errors.size() == 5u) << g_Errors.size();
}

// Deciphering has to give back the original file byte for byte, header included, not merely
// readable entries.
TEST_F(ArchiveTest, EncipherAndDecipherRestoreTheExactBytes)
{
    std::string arc = P("cipher.vfsr");
    {
        IResourceFile a;
        ASSERT_EQ(1, a.CreateResource(arc.c_str()));
        WriteFile(m_Dir / "packed.txt", MakeBytes(20000, 8, true));
        WriteFile(m_Dir / "tiny.txt", MakeBytes(3, 8, true));
        ASSERT_EQ(1, a.AddFile(P("packed.txt").c_str(), "packed.txt", 6));
        ASSERT_EQ(1, a.AddFile(P("tiny.txt").c_str(), "tiny.txt", 9));
        // CreateFileA stores its data unpacked, so this entry is the one that enciphering must
        // leave alone.
        ASSERT_EQ(1, a.CreateFileA("plain.bin", "0123456789abcdef", 16));
        ASSERT_EQ(1, a.CloseResource());
    }
    std::vector<uint8_t> plain = ReadFile(arc);
    IResourceFile a;
    a.SetErrorHandler(RecordError);
    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 0));
    ASSERT_EQ(1, a.EncryptResource("pass"));
    // A second pass would encipher the data twice, so it is refused and the entries stay readable.
    EXPECT_EQ(0, a.EncryptResource("pass"));
    EXPECT_EQ("Already encoded.", g_Errors.back().detail);
    EXPECT_TRUE(a.GetFile("packed.txt")->flags & VFSR_FLAG_ENCIPHERED);
    EXPECT_TRUE(a.GetFile("tiny.txt")->flags & VFSR_FLAG_ENCIPHERED); // its 8-byte head block
    EXPECT_EQ(MakeBytes(3, 8, true), Extract(a, "tiny.txt"));
    EXPECT_FALSE(a.GetFile("plain.bin")->flags & VFSR_FLAG_ENCIPHERED);
    EXPECT_EQ(MakeBytes(20000, 8, true), Extract(a, "packed.txt"));
    ASSERT_EQ(1, a.CloseResource());
    EXPECT_NE(plain, ReadFile(arc));

    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 0));
    EXPECT_EQ(MakeBytes(20000, 8, true), Extract(a, "packed.txt"));
    // Takes no pass phrase and runs after a reopen, so everything it needs comes from the archive
    // file.
    ASSERT_EQ(1, a.DecryptResource());
    EXPECT_EQ(0, a.DecryptResource());
    EXPECT_EQ("Resource doesn't encrypted.", g_Errors.back().detail);
    ASSERT_EQ(1, a.CloseResource());
    // Equality also means that the flags and the key word in the header are back at their old
    // values.
    EXPECT_EQ(plain, ReadFile(arc));
}

// Removes the one entry of an enciphered archive. The count and the key word both have to return
// to zero, or the empty archive would still claim to be enciphered.
TEST_F(ArchiveTest, RemovingTheLastFileLeavesTheBareHeader)
{
    std::string arc = P("last.vfsr");
    IResourceFile a;
    ASSERT_EQ(1, a.CreateResource(arc.c_str()));
    WriteFile(m_Dir / "only.txt", MakeBytes(3000, 4, true));
    ASSERT_EQ(1, a.AddFile(P("only.txt").c_str(), "only.txt", 6));
    ASSERT_EQ(1, a.EncryptResource("key"));
    ASSERT_EQ(1, a.RemoveFile("only.txt"));
    EXPECT_EQ(nullptr, a.GetFirstFile());
    ASSERT_EQ(1, a.CloseResource());
    std::vector<uint8_t> raw = ReadFile(arc);
    // The key word is the last field, 272 + 4 = 276. The assertion is fatal because the copies
    // below read up to there.
    ASSERT_EQ(276u, raw.size());
    uint32_t count, key;
    std::memcpy(&count, raw.data() + 268, 4);
    std::memcpy(&key, raw.data() + 272, 4);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0u, key);
    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 1));
    EXPECT_EQ(0, a.IsHaveEncrypted());
}

// Covers empty and rewritten entries, then the error reports of bad calls, and last the refusal of
// edits on read-only and closed archives.
TEST_F(ArchiveTest, BuildingEdgeCases)
{
    std::string arc = P("build.vfsr");
    IResourceFile a;
    a.SetErrorHandler(RecordError);
    ASSERT_EQ(1, a.CreateResource(arc.c_str()));
    WriteFile(m_Dir / "zero.bin", {});
    ASSERT_EQ(1, a.AddFile(P("zero.bin").c_str(), "zero.bin", 6));
    VFSR_NODEHDR* zero = a.GetFile("zero.bin");
    EXPECT_EQ(zero, a.GetLastFileNode());
    EXPECT_EQ(0u, zero->storedSize);
    EXPECT_EQ(0u, zero->realSize);
    EXPECT_EQ(0, zero->level);

    ASSERT_EQ(1, a.CreateFileA("first.bin", "1111", 4));
    ASSERT_EQ(1, a.CreateFileA("second.bin", "2222", 4));
    uint32_t secondOffset = a.GetFile("second.bin")->offset;
    // The last file is rewritten in place ...
    ASSERT_EQ(1, a.CreateFileA("second.bin", "22222222", 8));
    EXPECT_EQ(secondOffset, a.GetFile("second.bin")->offset);
    // ... an earlier one is moved to the end.
    ASSERT_EQ(1, a.CreateFileA("first.bin", "11", 2));
    EXPECT_EQ(a.GetFile("first.bin"), a.GetLastFileNode());
    EXPECT_GT(a.GetFile("first.bin")->offset, secondOffset);
    EXPECT_EQ((std::vector<uint8_t>{'2', '2', '2', '2', '2', '2', '2', '2'}), Extract(a, "second.bin"));
    EXPECT_EQ((std::vector<uint8_t>{'1', '1'}), Extract(a, "first.bin"));
    // Without a data pointer this overload fills the entry with zeros. It refuses an existing
    // name, as a case below checks, while the overload with data overwrites.
    ASSERT_EQ(1, a.CreateFileA("zeros.bin", 10u));
    EXPECT_EQ(std::vector<uint8_t>(10, 0), Extract(a, "zeros.bin"));

    // Errors of bad calls.
    struct Case
    {
        const char* what;
        std::function<int()> call;
        int code;
        const char* detail;
    };
    // The calls run later, in the loop, on the open archive. Each has to fail, so no case changes
    // what the next one finds. Where "this" is passed it is just a non-null target; the call fails
    // before anything is written there.
    const Case cases[] = {
        {"existing file", [&] { return a.AddFile(P("zero.bin").c_str(), "first.bin", 0); },
         VFSR_ERR_FILE_EXISTS, nullptr},
        {"missing disk file", [&] { return a.AddFile(P("none.bin").c_str(), "none.bin", 0); },
         VFSR_ERR_OPEN_FILE, nullptr},
        {"null archive path", [&] { return a.AddFile(P("zero.bin").c_str(), nullptr, 0); }, VFSR_ERR_NULL_PTR,
         nullptr},
        {"bad level", [&] { return a.AddFile(P("zero.bin").c_str(), "lv.bin", 12); }, VFSR_ERR_COMPRESS,
         nullptr},
        {"create on existing", [&] { return a.CreateFileA("first.bin", 4u); }, VFSR_ERR_FILE_EXISTS, nullptr},
        {"null data", [&] { return a.CreateFileA("x.bin", nullptr, 4); }, VFSR_ERR_NULL_PTR, nullptr},
        {"missing remove", [&] { return a.RemoveFile("none.bin"); }, VFSR_ERR_OPEN_FILE, nullptr},
        {"null description", [&] { return a.SetDescription(nullptr); }, VFSR_ERR_NULL_PTR, nullptr},
        {"null folder", [&] { return a.CreateDirectoryA(nullptr); }, VFSR_ERR_NULL_PTR, nullptr},
        {"missing extract", [&] { return a.ExtractFile_ToFile("none", P("o").c_str()); }, VFSR_ERR_OPEN_FILE,
         nullptr},
        {"null pass phrase", [&] { return a.EncryptResource(nullptr); }, VFSR_ERR_NULL_PTR, nullptr},
        {"not enciphered", [&] { return a.DecryptResource(); }, VFSR_ERR_UNDEFINED,
         "Resource doesn't encrypted."},
        {"null extract", [&] { return a.ExtractFile_ToMem(static_cast<VFSR_NODEHDR*>(nullptr), nullptr); },
         VFSR_ERR_NULL_PTR, nullptr},
        {"null extract path", [&] { return a.ExtractFile_ToMem(static_cast<const char*>(nullptr), this); },
         VFSR_ERR_OPEN_FILE, "NULL"},
        {"missing disk folder", [&] { return a.AddDirectory(P("none").c_str(), nullptr, 0, 1); },
         VFSR_ERR_OPEN_DIR, nullptr},
    };
    for (const Case& c : cases)
    {
        // Cleared per case, so back() can't be a report left by the case before.
        g_Errors.clear();
        EXPECT_EQ(0, c.call()) << c.what;
        ASSERT_FALSE(g_Errors.empty()) << c.what;
        EXPECT_EQ(c.code, g_Errors.back().code) << c.what;
        if (c.detail)
        {
            EXPECT_EQ(c.detail, g_Errors.back().detail) << c.what;
        }
    }
    {
        // A separate object, so that the failed creation does not disturb the archive still open
        // in a.
        IResourceFile b;
        b.SetErrorHandler(RecordError);
        EXPECT_EQ(0, b.CreateResource(P("no/such/folder/x.vfsr").c_str()));
        EXPECT_EQ(VFSR_ERR_CREATE_FILE, g_Errors.back().code);
    }
    ASSERT_EQ(1, a.CreateDirectoryA("dir\\sub"));
    g_Errors.clear();
    // A file can't take the name of an existing folder, and this gives another code than a clash
    // with a file.
    EXPECT_EQ(0, a.AddFile(P("zero.bin").c_str(), "dir\\sub", 0));
    EXPECT_EQ(VFSR_ERR_DIR_EXISTS, g_Errors.back().code);
    ASSERT_EQ(1, a.CloseResource());

    // A read-only and a closed archive refuse every edit.
    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 1));
    // Run twice, first on the read-only archive and then on the closed one. The lambdas hold
    // references, so they see the state at the time of the call.
    const std::function<int()> edits[] = {
        [&] { return a.AddFile(P("zero.bin").c_str(), "n.bin", 0); },
        [&] { return a.CreateFileA("n.bin", "x", 1); },
        [&] { return a.RemoveFile("first.bin"); },
        [&] { return a.Rename("first.bin", "f.bin"); },
        [&] { return a.CreateDirectoryA("d"); },
        [&] { return a.SetDescription("d"); },
        [&] { return a.EncryptResource("p"); },
        [&] { return a.ChangeCompression("first.bin", 5); },
        [&] { return a.RemoveDeletedFiles(); },
    };
    for (const auto& edit : edits)
    {
        g_Errors.clear();
        EXPECT_EQ(0, edit());
        ASSERT_FALSE(g_Errors.empty());
        EXPECT_EQ("Resource is in READ_ONLY mode", g_Errors.back().detail);
    }
    a.CloseResource();
    for (const auto& edit : edits)
    {
        g_Errors.clear();
        EXPECT_EQ(0, edit());
        // The closed archive is checked more loosely than the read-only one: a call may fail
        // without a report, and one with another detail text must carry the open-file code.
        if (!g_Errors.empty() && g_Errors.back().detail != "Resource is closed")
        {
            EXPECT_EQ(VFSR_ERR_OPEN_FILE, g_Errors.back().code);
        }
    }
    g_Errors.clear();
    EXPECT_EQ(0, a.ExtractFile_ToMem("first.bin", this));
    EXPECT_EQ("Resource is closed", g_Errors.back().detail);
}

// Writes through VFS streams and then reads the archive with a separate IResourceFile, so the
// result has to be in the file and not just in the open stream.
TEST_F(ArchiveTest, WriteStreamsCommitIntoTheArchive)
{
    std::string arc = P("write.vfsr");
    {
        IResourceFile a;
        ASSERT_EQ(1, a.CreateResource(arc.c_str()));
        WriteFile(m_Dir / "packed.txt", MakeBytes(5000, 8, true));
        ASSERT_EQ(1, a.AddFile(P("packed.txt").c_str(), "cfg\\packed.txt", 6));
        ASSERT_EQ(1, a.CreateFileA("keep.bin", "keep", 4));
        ASSERT_EQ(1, a.CloseResource());
    }
    VFS_Init();
    ASSERT_EQ(1, VFS_AddResourceFile(arc.c_str(), VFS_RESOURCE_UPDATE, 0));
    EXPECT_TRUE(LogHas("mode(update)"));
    IFileStream* s = VFS_CreateFileInArchive("new.bin", arc.c_str(), 0);
    ASSERT_NE(nullptr, s);
    // A newly created file starts with a size of 1. Nothing is written to it, so a single zero
    // byte is what gets committed and read back below.
    EXPECT_EQ(1u, s->GetSize());
    VFS_CloseFile(s);
    // A write stream on a compressed file starts from its contents and commits them stored.
    s = VFS_CreateFileInArchive("cfg\\packed.txt", arc.c_str(), 0);
    ASSERT_NE(nullptr, s);
    // A file with an open write stream can't be opened for writing a second time.
    EXPECT_EQ(nullptr, VFS_CreateFileInArchive("cfg\\packed.txt", arc.c_str(), 0));
    EXPECT_EQ(VFS_ERROR_IN_USE, VFS_GetErrorCode());
    EXPECT_EQ(MakeBytes(5000, 8, true), ReadStream(s));
    // Reading to the end left the position at 5000, so this byte is appended and the entry becomes
    // 5001 bytes long.
    EXPECT_EQ(1, s->Write("!", 1));
    VFS_CloseFile(s);
    // Has to come before the check below: removal closes the archive, which puts the changes into
    // its file.
    EXPECT_EQ(1, VFS_RemoveResourceFile(arc.c_str()));

    IResourceFile a;
    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 1));
    EXPECT_EQ(std::vector<uint8_t>(1, 0), Extract(a, "new.bin"));
    std::vector<uint8_t> expect = MakeBytes(5000, 8, true);
    expect.push_back('!');
    EXPECT_EQ(expect, Extract(a, "cfg\\packed.txt"));
    EXPECT_EQ((std::vector<uint8_t>{'k', 'e', 'e', 'p'}), Extract(a, "keep.bin"));
}

// Lets the last step of CloseResource fail and checks that the old archive survives and that no
// working file is left.
TEST_F(ArchiveTest, FailedCloseKeepsTheOldArchive)
{
    std::string arc = P("keep.vfsr");
    IResourceFile a;
    ASSERT_EQ(1, a.CreateResource(arc.c_str()));
    ASSERT_EQ(1, a.CreateFileA("one.bin", "1", 1));
    ASSERT_EQ(1, a.CloseResource());
    std::vector<uint8_t> old = ReadFile(arc);

    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 0));
    ASSERT_EQ(1, a.CreateFileA("two.bin", "2", 1));
    // The added file is known to the open archive, but the file on disk has not changed yet.
    EXPECT_EQ(old, ReadFile(arc));
    // Make the final replace impossible: the archive's name is taken by a folder.
    std::filesystem::rename(arc, P("aside.vfsr"));
    // The subfolder keeps the blocking folder from being empty, so it can't simply be replaced.
    std::filesystem::create_directories(arc + "/blocker");
    // Set this late, so the recorded errors come from the failing close.
    a.SetErrorHandler(RecordError);
    EXPECT_EQ(0, a.CloseResource());
    EXPECT_EQ(VFSR_ERR_WRITE, g_Errors.back().code);
    EXPECT_EQ(old, ReadFile(P("aside.vfsr")));
    // The working copy has to be cleaned up after a failed close too.
    for (auto& e : std::filesystem::directory_iterator(m_Dir))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find('$')) << e.path();
}

// Writing a memory block over the archive's last file: the data goes where the old data was, and
// the entry reads back as the new bytes however the old ones were packed.
TEST_F(ArchiveTest, ACompressedOrEncipheredLastFileWrittenOverReadsAsTheNewBytes)
{
    struct Case
    {
        const char* what;
        bool encipher;
        size_t newSize; // smaller and larger than the packed data
    };
    // Against 20000 bytes of source text, 40 is shorter than the packed data and 30000 longer than
    // even the unpacked data, so the file has to shrink in one case and grow in the other.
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
            // Added second so that it is the last entry; an earlier one would be moved instead of
            // written in place.
            ASSERT_EQ(1, a.AddFile(P("packed.txt").c_str(), "dir\\packed.txt", 9));
            if (c.encipher)
            {
                ASSERT_EQ(1, a.EncryptResource("key"));
            }
            VFSR_NODEHDR* last = a.GetFile("dir\\packed.txt");
            ASSERT_EQ(last, a.GetLastFileNode());
            ASSERT_LT(last->storedSize, packed.size()) << c.what; // really compressed
            const uint32_t offset = last->offset;

            ASSERT_EQ(1, a.CreateFileA("dir\\packed.txt", fresh.data(), uint32_t(fresh.size()))) << c.what;
            EXPECT_EQ(last, a.GetFile("dir\\packed.txt")) << c.what; // the same entry ...
            EXPECT_EQ(offset, last->offset) << c.what;               // ... at the same place
            // Equal stored and real sizes show that the new bytes were stored unpacked, although
            // the old entry had level 9.
            EXPECT_EQ(fresh.size(), last->storedSize) << c.what;
            EXPECT_EQ(fresh.size(), last->realSize) << c.what;
            // The old level and enciphered flag must be gone from the node; otherwise the plain
            // new bytes would be deciphered or inflated on reading.
            EXPECT_EQ(fresh, Extract(a, "dir\\packed.txt")) << c.what;
            ASSERT_EQ(1, a.CloseResource());
        }
        // A fresh object shows that the corrected node was also written to the file, and first.bin
        // shows that the data before it was not touched.
        IResourceFile a;
        ASSERT_EQ(1, a.OpenResource(arc.c_str(), 1)) << c.what;
        EXPECT_EQ(fresh, Extract(a, "dir\\packed.txt")) << c.what;
        EXPECT_EQ(first, Extract(a, "first.bin")) << c.what;
        ASSERT_EQ(1, a.CloseResource());
    }
}
