// The three stream kinds, the open order of VFS_OpenFile, root paths and memory files.
#include "TestSupport.h"

#include <cstring>
#include <functional>
#include <unistd.h>

using namespace rvtest;

// Drives the VFS calls through real files in the fixture's folder and checks return values, error
// codes, stream positions and the bytes left behind. The tests go from the streams themselves,
// through root paths and the list of open files, to descriptor counts and whole-file reads by
// name. The library keeps global state: roots, memory files, open streams and the last error code.
// An error code is therefore read straight after the call that set it, and tests that add roots
// call VFS_Init first. Opening a name that is already open gives back the same stream with a
// higher reference count, so each successful open needs its own close.
class StreamTest : public VfsTest
{
};

namespace
{
// Makes a writable, buffered stream holding 20 bytes 0..19 (each kind that follows the shared
// buffer rules).
struct Kind
{
    // Shown through SCOPED_TRACE, so a failure in the shared checks tells which kind it came from.
    const char* name;
    // Returns an open stream that the caller must close, or null when opening failed. It runs
    // after VFS_Init, because the makers call into the library.
    std::function<IFileStream*(VfsTest&, const std::string& dir)> make;
};

// Passes a null stream through, so the caller's ASSERT_NE reports the failed open. The checks here
// are EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
IFileStream* Fill20(IFileStream* s)
{
    if (!s)
        return nullptr;
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    // Drops what the stream already holds, such as the three bytes the disk kind starts with.
    // Without this the contents would not depend on the write alone.
    s->SetSize(0);
    s->Seek(0, 0);
    EXPECT_EQ(1, s->Write(bytes, 20));
    return s;
}
} // namespace

TEST_F(StreamTest, SharedBufferRulesOfEveryKind)
{
    // The kinds share the name buf.bin, which works because the loop below shuts the library down
    // between them.
    const Kind kinds[] = {
        {"memory", [](VfsTest&, const std::string&) { return Fill20(VFS_CreateFileInMem("buf.bin", 0)); }},
        {"disk in memory",
         [](VfsTest&, const std::string& dir)
         {
             std::string path = dir + "/buf.bin";
             // VFS_OPEN_EXISTING needs a file to be there. Its three bytes of 7 differ from the 0,
             // 1, 2 that Fill20 puts in their place.
             WriteFile(path, std::vector<uint8_t>(3, 7));
             return Fill20(VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING | VFS_OPEN_WRITE | VFS_OPEN_MEMORY));
         }},
        {"archive",
         [](VfsTest&, const std::string& dir)
         {
             std::string arc = dir + "/buf.vfsr";
             IResourceFile a;
             EXPECT_EQ(1, a.CreateResource(arc.c_str()));
             // The new archive is closed first and then added by path with VFS_RESOURCE_UPDATE,
             // since the stream is created inside an archive the library has registered.
             a.CloseResource();
             EXPECT_EQ(1, VFS_AddResourceFile(arc.c_str(), VFS_RESOURCE_UPDATE, 0));
             return Fill20(VFS_CreateFileInArchive("buf.bin", arc.c_str(), 0));
         }},
    };
    for (const Kind& k : kinds)
    {
        SCOPED_TRACE(k.name);
        // A fresh start for each kind, paired with the VFS_Shutdown at the end of the loop body,
        // keeps registered archives and open streams of one kind out of the next.
        VFS_Init();
        IFileStream* s = k.make(*this, m_Dir.string());
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(20u, s->GetSize());
        // A null buffer is accepted when the count is 0, for reading here and for writing further
        // down. With a count above 0 it gives VFS_ERROR_NULL_PTR.
        EXPECT_EQ(1, s->Read(nullptr, 0));
        EXPECT_EQ(1, s->Seek(-10, 0));
        EXPECT_EQ(10u, s->Tell());
        EXPECT_EQ(10, s->GetChar());
        // Origin 2 is the end, so this asks for 25 in a stream of 20 bytes. A refused seek leaves
        // the position alone: it is still 11, one past the byte GetChar took at 10.
        EXPECT_EQ(0, s->Seek(5, 2));
        EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
        EXPECT_EQ(11u, s->Tell());
        // Origin 1 is the current position: 11 - 12 would be -1, before the start. The next two
        // refusals are one byte past the end (21 of 20) and an origin that does not exist.
        EXPECT_EQ(0, s->Seek(-12, 1));
        EXPECT_EQ(0, s->Seek(21, 0));
        EXPECT_EQ(0, s->Seek(0, 3));
        EXPECT_EQ(1, s->Seek(0, 2));
        EXPECT_EQ(20u, s->Tell());
        EXPECT_EQ(1, s->IsEOF());
        uint8_t b[4];
        // Reading past the end of these buffered kinds gives VFS_ERROR_INVALID_PARAMETER, while
        // the direct disk stream tested further down gives VFS_ERROR_READ for the same mistake.
        EXPECT_EQ(0, s->Read(b, 1));
        EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
        EXPECT_EQ(0, s->Read(nullptr, 1));
        EXPECT_EQ(VFS_ERROR_NULL_PTR, VFS_GetErrorCode());
        // The typed getters have no separate status, so a failed one returns 0 just as a stored
        // zero would. The error code is what tells them apart.
        EXPECT_EQ(0u, s->GetDword());
        EXPECT_EQ(VFS_ERROR_READ, VFS_GetErrorCode());
        // Growing by a value written across the end: exactly to its end.
        EXPECT_EQ(1, s->Seek(-2, 2));
        // The position is 18, so four bytes end at 22: two replace bytes 18 and 19, two extend the
        // stream.
        EXPECT_EQ(1, s->PutDword(0xA1B2C3D4u));
        EXPECT_EQ(22u, s->GetSize());
        EXPECT_EQ(1, s->Seek(18, 0));
        EXPECT_EQ(0xA1B2C3D4u, s->GetDword());
        EXPECT_EQ(1, s->Seek(15, 0));
        // Shrinking below the position moves it: from 15 it goes to 7, the last byte left, and not
        // to 8, the new end.
        EXPECT_EQ(1, s->SetSize(8));
        EXPECT_EQ(7u, s->Tell());
        EXPECT_EQ(1, s->SetSize(12));
        // Bytes 8 to 11 held the values 8 to 11 before the cut, so reading zero here shows that
        // growing clears them and does not bring the old contents back.
        EXPECT_EQ(1, s->Seek(8, 0));
        EXPECT_EQ(0u, s->GetDword()); // added bytes are zero
        EXPECT_EQ(1, s->Seek(0, 0));
        // Bytes 0 and 1 hold 0x00 and 0x01, which makes 0x0100: values are stored low byte first.
        // The two puts that follow replace bytes 2 to 4, inside the 12, so the size stays.
        EXPECT_EQ(0x0100u, s->GetWord());
        EXPECT_EQ(1, s->PutWord(0xBEEF));
        EXPECT_EQ(1, s->PutChar(0x42));
        EXPECT_EQ(12u, s->GetSize());
        EXPECT_EQ(0, s->Write(nullptr, 3));
        EXPECT_EQ(VFS_ERROR_NULL_PTR, VFS_GetErrorCode());
        EXPECT_EQ(1, s->Write(nullptr, 0));
        EXPECT_EQ(1, VFS_CloseFile(s));
        VFS_Shutdown();
    }
}

// While a stream holds a memory file, creating over it, removing it and fetching its block are
// refused with VFS_ERROR_IN_USE. They work again after the last close, and the file then holds
// what the stream wrote.
TEST_F(StreamTest, MemoryFileInUseRules)
{
    EXPECT_EQ(0, VFS_AddMemoryFile(nullptr, 4u));
    EXPECT_EQ(VFS_ERROR_NULL_PTR, VFS_GetErrorCode());
    EXPECT_EQ(nullptr, VFS_AddMemoryFile("x", 0u));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
    // The block comes from malloc because it is handed over to the library, which here has to grow
    // it. The two refused calls below leave it with the test, so the same pointer can still be
    // added afterwards.
    void* block = std::malloc(4);
    std::memcpy(block, "abcd", 4);
    EXPECT_EQ(0, VFS_AddMemoryFile("Cfg\\A.bin", nullptr, 4));
    EXPECT_EQ(VFS_ERROR_NULL_PTR, VFS_GetErrorCode());
    EXPECT_EQ(0, VFS_AddMemoryFile("Cfg\\A.bin", block, 0));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
    ASSERT_EQ(1, VFS_AddMemoryFile("Cfg\\A.bin", block, 4));
    // The name differs from the added one only in letter case, so it counts as a duplicate.
    EXPECT_EQ(0, VFS_AddMemoryFile("cfg\\a.BIN", 8u));
    EXPECT_EQ(VFS_ERROR_ALREADY_EXISTS, VFS_GetErrorCode());

    IFileStream* s = VFS_OpenFile("CFG\\a.bin", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(VFS_CLASS_MEMORY, s->GetClassID());
    // A second open under another spelling returns the very same pointer and raises the count to
    // 2, so both users share one position.
    EXPECT_EQ(s, VFS_OpenFile("cfg\\A.BIN", VFS_OPEN_EXISTING));
    EXPECT_EQ(2u, s->GetRefCount());
    EXPECT_EQ(nullptr, VFS_CreateFileInMem("CFG\\a.bin", 0));
    EXPECT_EQ(VFS_ERROR_IN_USE, VFS_GetErrorCode());
    EXPECT_EQ(0, VFS_RemoveMemoryFile("cfg\\a.bin", 1));
    EXPECT_EQ(VFS_ERROR_IN_USE, VFS_GetErrorCode());
    unsigned char* got = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(0, VFS_GetMemoryFile("cfg\\a.bin", &got, size));
    EXPECT_EQ(VFS_ERROR_IN_USE, VFS_GetErrorCode());

    // Moves to the end, so the four bytes are appended and the file grows from 4 to 8.
    EXPECT_EQ(1, s->Seek(0, 2));
    EXPECT_EQ(1, s->Write("efgh", 4));
    EXPECT_EQ(1, VFS_CloseFile(s));
    // The first close only lowers the count from 2 to 1, so the stream may still be used here.
    // After the next close it may not.
    EXPECT_EQ(1u, s->GetRefCount());
    EXPECT_EQ(1, VFS_CloseFile(s));

    // What the stream wrote stays in the memory file.
    ASSERT_EQ(1, VFS_GetMemoryFile("cfg\\a.bin", &got, size));
    ASSERT_EQ(8u, size);
    EXPECT_EQ(0, std::memcmp(got, "abcdefgh", 8));
    IFileStream* again = VFS_OpenFile("cfg\\a.bin", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0, std::memcmp(again->GetData(), "abcdefgh", 8));
    VFS_CloseFile(again);

    EXPECT_EQ(0, VFS_RemoveMemoryFile("nothing", 1));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    EXPECT_EQ(0, VFS_GetMemoryFile("nothing", &got, size));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    EXPECT_EQ(1, VFS_RemoveMemoryFile("cfg\\a.bin", 1));
    EXPECT_EQ(0, VFS_CloseFile(again)); // no longer open
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
}

TEST_F(StreamTest, DiskStreamsDirectAndInMemory)
{
    std::string path = P("Dir/File.BIN");
    std::vector<uint8_t> data = MakeBytes(100, 9, false);
    WriteFile(path, data);

    // The name asked for differs from Dir/File.BIN in case and separator, and still opens the
    // file, even as a full path.
    IFileStream* r = VFS_OpenFile(P("dir\\file.bin").c_str(), VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(VFS_CLASS_STANDART, r->GetClassID());
    EXPECT_EQ(100u, r->GetSize());
    uint8_t buf[256];
    EXPECT_EQ(1, r->Read(buf, 10));
    // A second buffer, so that the refused read cannot disturb the ten good bytes in buf that are
    // compared below.
    uint8_t big[256];
    // Only 90 bytes are left after the first 10, so the 200 are refused as a whole: there is no
    // partial read, and the position stays at 10.
    EXPECT_EQ(0, r->Read(big, 200));
    EXPECT_EQ(VFS_ERROR_READ, VFS_GetErrorCode());
    EXPECT_EQ(10u, r->Tell());
    EXPECT_EQ(0, std::memcmp(buf, data.data(), 10));
    EXPECT_EQ(0, r->Write(buf, 1));
    EXPECT_EQ(VFS_ERROR_PERMISSION_DENIED, VFS_GetErrorCode());
    ASSERT_NE(nullptr, r->GetData());
    EXPECT_EQ(0, std::memcmp(r->GetData(), data.data(), 100));
    // Fetching the whole contents did not move the stream, so calls to GetData and Read can be
    // mixed.
    EXPECT_EQ(10u, r->Tell());
    EXPECT_EQ(1, r->Seek(-4, 2));
    uint32_t last;
    // Bytes 96 to 99 are what GetDword reads after seeking to four before the end. Copying them
    // avoids a misaligned access through a cast pointer.
    std::memcpy(&last, data.data() + 96, 4);
    EXPECT_EQ(last, r->GetDword());
    EXPECT_EQ(1, r->IsEOF());
    EXPECT_EQ(0, r->GetChar());
    EXPECT_EQ(VFS_ERROR_READ, VFS_GetErrorCode());
    VFS_CloseFile(r);

    IFileStream* w = VFS_CreateFile(P("out.bin").c_str(), 0);
    ASSERT_NE(nullptr, w);
    // A stream writing directly to disk gives no view of its contents and reports
    // VFS_ERROR_PERMISSION_DENIED.
    EXPECT_EQ(nullptr, w->GetData());
    EXPECT_EQ(VFS_ERROR_PERMISSION_DENIED, VFS_GetErrorCode());
    EXPECT_EQ(1, w->PutDword(0x11223344));
    // The value went out as 44 33 22 11, so cutting to two bytes keeps 44 33, which the file is
    // compared with after the close.
    EXPECT_EQ(1, w->SetSize(2));
    EXPECT_EQ(nullptr, VFS_CreateFile(P("out.bin").c_str(), 0));
    EXPECT_EQ(VFS_ERROR_IN_USE, VFS_GetErrorCode());
    VFS_CloseFile(w);
    EXPECT_EQ((std::vector<uint8_t>{0x44, 0x33}), ReadFile(m_Dir / "out.bin"));

    EXPECT_EQ(nullptr, VFS_OpenFile(P("missing.bin").c_str(), VFS_OPEN_EXISTING));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    // A null name gives VFS_ERROR_INVALID_PARAMETER here, whereas VFS_AddRootPath reports a null
    // one as VFS_ERROR_NULL_PTR.
    EXPECT_EQ(nullptr, VFS_OpenFile(nullptr, 1));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());

    // Root is not held back by permission bits, so the refusal could not be seen when running as
    // that user.
    if (::geteuid() != 0)
    {
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        EXPECT_EQ(nullptr, VFS_CreateFile(path.c_str(), VFS_OPEN_EXISTING));
        EXPECT_EQ(VFS_ERROR_PERMISSION_DENIED, VFS_GetErrorCode());
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
}

TEST_F(StreamTest, MemoryModeFlushReplacesTheFileOnlyWhenComplete)
{
    std::string path = P("save/state.bin");
    WriteFile(path, MakeBytes(50, 1, true));
    IFileStream* s = VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING | VFS_OPEN_WRITE | VFS_OPEN_MEMORY);
    ASSERT_NE(nullptr, s);
    // 50 bytes are cut to 10 and "tail" is appended, so the flush must leave exactly 14 on disk,
    // with nothing of the longer old file behind them.
    EXPECT_EQ(1, s->SetSize(10));
    EXPECT_EQ(1, s->Seek(0, 2));
    EXPECT_EQ(1, s->Write("tail", 4));
    EXPECT_EQ(1, s->Flush());
    // Relies on MakeBytes giving the same leading bytes for the same last two arguments, whatever
    // the count.
    std::vector<uint8_t> expected = MakeBytes(10, 1, true);
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(expected, ReadFile(path));

    // When the new file cannot be written, the flush fails and the file on disk is untouched.
    std::filesystem::rename(m_Dir / "save", m_Dir / "moved");
    // The write still succeeds with the folder gone, since it only touches the copy in memory. The
    // failure shows up at the flush.
    EXPECT_EQ(1, s->Write("more", 4));
    EXPECT_EQ(0, s->Flush());
    EXPECT_EQ(VFS_ERROR_WRITE, VFS_GetErrorCode());
    EXPECT_EQ(expected, ReadFile(m_Dir / "moved/state.bin"));
    std::filesystem::rename(m_Dir / "moved", m_Dir / "save");
    // The failed flush did not drop the pending bytes. With the folder back under its old name,
    // the close writes all 18: the 14 from before and "more".
    VFS_CloseFile(s); // the final flush writes it
    expected.insert(expected.end(), {'m', 'o', 'r', 'e'});
    EXPECT_EQ(expected, ReadFile(path));
    // Emptying the stream empties the file.
    s = VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING | VFS_OPEN_WRITE | VFS_OPEN_MEMORY);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, s->SetSize(0));
    VFS_CloseFile(s);
    EXPECT_EQ(0u, std::filesystem::file_size(path));
    // No temporary files are left beside it.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(m_Dir / "save"))
        files += e.is_regular_file();
    // Only state.bin may be left, after both the flushes that worked and the one that failed.
    EXPECT_EQ(1u, files);
}

// VFS_GetDiskPath turns a data name into the path of an existing file, spelt as it is on disk. On
// refusal it returns 0 and leaves an empty string.
TEST_F(StreamTest, DiskPathOfANameUnderTheRootPaths)
{
    ASSERT_EQ(1, VFS_Init());
    WriteFile(m_Dir / "RootA/Sounds/Step.wav", {'A'});
    WriteFile(m_Dir / "RootB/sounds/other.wav", {'B'});
    std::filesystem::create_directories(m_Dir / "RootB/sounds/folder.wav");
    ASSERT_EQ(1, VFS_AddRootPath(P("RootA").c_str()));
    ASSERT_EQ(1, VFS_AddRootPath(P("RootB").c_str()));
    char path[512];
    // Letter case and '\\' as data spell them; the first root that holds the file.
    ASSERT_EQ(1, VFS_GetDiskPath("SOUNDS\\step.WAV", path, sizeof(path)));
    // Compared as filesystem paths, which go by components, so a doubled separator would make no
    // difference.
    EXPECT_EQ(std::filesystem::path(path), m_Dir / "RootA/Sounds/Step.wav");
    ASSERT_EQ(1, VFS_GetDiskPath("sounds\\other.wav", path, sizeof(path)));
    EXPECT_EQ(std::filesystem::path(path), m_Dir / "RootB/sounds/other.wav");
    // An absolute name is taken as it is.
    const std::string absolute = P("RootB/sounds/other.wav");
    ASSERT_EQ(1, VFS_GetDiskPath(absolute.c_str(), path, sizeof(path)));
    EXPECT_EQ(absolute, path);
    struct Refused
    {
        const char* name;
        // The size told to the call, not the real one: path has 512 bytes, and the last row claims
        // 8 to show that a result that does not fit is refused and not cut short.
        uint32_t size;
    };
    // The third name would end at a file inside RootB, and is refused all the same because it
    // contains "..".
    for (const Refused& r : {Refused{"sounds\\missing.wav", 512}, Refused{"sounds\\folder.wav", 512},
                             Refused{"sounds\\..\\sounds\\other.wav", 512}, Refused{"sounds\\other.wav", 8}})
    {
        // Marks the buffer, so the empty string checked below must have come from the call itself.
        path[0] = 'x';
        EXPECT_EQ(0, VFS_GetDiskPath(r.name, path, r.size)) << r.name;
        EXPECT_EQ('\0', path[0]) << r.name;
    }
    EXPECT_EQ(0, VFS_GetDiskPath(nullptr, path, sizeof(path)));
}

TEST_F(StreamTest, RootPathsAndTheOpenList)
{
    EXPECT_EQ(1, VFS_Init());
    EXPECT_EQ(0, VFS_Init());
    EXPECT_EQ(VFS_ERROR_ALREADY_INITIALIZED, VFS_GetErrorCode());
    EXPECT_EQ(0, VFS_AddRootPath(nullptr));
    EXPECT_EQ(VFS_ERROR_NULL_PTR, VFS_GetErrorCode());
    EXPECT_EQ(0, VFS_AddRootPath(""));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());

    WriteFile(m_Dir / "RootA/Data/A.txt", {'A'});
    WriteFile(m_Dir / "RootB/data/a.txt", {'B'});
    WriteFile(m_Dir / "RootB/only_b.txt", {'b'});
    // One root is given three ways in this test: with a trailing backslash, in capitals, and at
    // removal with a trailing slash. Adding it again succeeds but makes no second entry, hence a
    // count of 2.
    ASSERT_EQ(1, VFS_AddRootPath((P("RootA") + "\\").c_str()));
    EXPECT_EQ(1, VFS_AddRootPath(P("ROOTA").c_str()));
    ASSERT_EQ(1, VFS_AddRootPath(P("RootB").c_str()));
    ASSERT_EQ(2u, VFS_GetNumRootPath());
    // Roots are kept in lower case throughout, including the folders above RootA, and without the
    // trailing separator.
    std::string lowerA = P("RootA");
    for (char& c : lowerA)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lowerA, VFS_GetRootPath(0u));
    EXPECT_STREQ(VFS_GetRootPath(0u), VFS_GetRootPath(0));
    EXPECT_EQ(nullptr, VFS_GetRootPath(5u));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
    // The call is given no length, so the array needs room for as many entries as
    // VFS_GetNumRootPath reports, here 2.
    char* paths[2] = {};
    EXPECT_EQ(1, VFS_GetRootPath(paths));
    EXPECT_NE(nullptr, paths[1]);
    // The cast selects the array form of this overloaded function.
    EXPECT_EQ(0, VFS_GetRootPath(static_cast<char**>(nullptr)));
    EXPECT_EQ(VFS_ERROR_NULL_PTR, VFS_GetErrorCode());

    // Both roots hold a file that matches this name. RootA was added first, so its 'A' is what
    // must be read.
    IFileStream* a = VFS_OpenFile("Data\\A.txt", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ('A', a->GetChar());
    EXPECT_EQ(a, VFS_OpenFile("data\\a.txt", VFS_OPEN_EXISTING));
    EXPECT_EQ(2u, a->GetRefCount());
    EXPECT_EQ(1, VFS_CloseFile(a));
    EXPECT_EQ(1, VFS_CloseFile(a));
    EXPECT_EQ(0, VFS_CloseFile(nullptr));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());

    IFileStream* b = VFS_OpenFile("only_b.txt", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ('b', b->GetChar());
    VFS_CloseFile(b);

    // Names may not climb out of the roots.
    WriteFile(m_Dir / "secret.txt", {'s'});
    // The file really exists one level above both roots, so a lookup that followed ".." would find
    // it. The error is the same as for a missing name.
    EXPECT_EQ(nullptr, VFS_OpenFile("..\\secret.txt", VFS_OPEN_EXISTING));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    EXPECT_EQ(nullptr, VFS_CreateFile("../x.txt", 0));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());

    // Created files go under the primary root path.
    EXPECT_EQ(0, VFS_SetPrimaryRootPath(2));
    ASSERT_EQ(1, VFS_SetPrimaryRootPath(1));
    IFileStream* c = VFS_CreateFile("new.txt", 0);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1, c->PutChar('n'));
    VFS_CloseFile(c);
    EXPECT_EQ((std::vector<uint8_t>{'n'}), ReadFile(m_Dir / "RootB/new.txt"));
    // This removes the primary root. RootA is still registered but does not take its place, so
    // creating a file by relative name fails until a new primary is set.
    EXPECT_EQ(1, VFS_RemoveRootPath(1u));
    EXPECT_EQ(nullptr, VFS_CreateFile("new2.txt", 0));
    EXPECT_EQ(VFS_ERROR_ROOT_PATH_NOT_VALID, VFS_GetErrorCode());
    EXPECT_EQ(0, VFS_RemoveRootPath(7u));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
    // Removing by an unknown path gives VFS_ERROR_NOT_FOUND, while removing by a bad index gives
    // VFS_ERROR_INVALID_PARAMETER.
    EXPECT_EQ(0, VFS_RemoveRootPath("no\\such"));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    EXPECT_EQ(1, VFS_RemoveRootPath((P("ROOTA") + "/").c_str()));
    EXPECT_EQ(0u, VFS_GetNumRootPath());

    EXPECT_EQ(1, VFS_Shutdown());
    EXPECT_EQ(0, VFS_Shutdown());
    EXPECT_EQ(VFS_ERROR_NOT_INITIALIZED_YET, VFS_GetErrorCode());
    EXPECT_TRUE(LogHas("[A] Initialize VFS System"));
    EXPECT_TRUE(LogHas(" End of VFS System Dump Report"));
}

namespace
{
// Counts this process's open descriptors through Linux's /proc. The directory iterator holds one
// itself, which is counted each time, so the results are only good for comparing with each other.
size_t OpenDescriptors()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}
} // namespace

// A disk file found by name is opened once, and that handle is the stream's: the stream reads
// the file it found (even when the name goes meanwhile), and every way of opening gives every
// descriptor back when closed.
TEST_F(StreamTest, DiskStreamsKeepTheHandleTheyFoundTheFileWith)
{
    ASSERT_EQ(1, VFS_Init());
    const std::vector<uint8_t> data = MakeBytes(5000, 3, true);
    WriteFile(m_Dir / "Root/Shaders/Prog.vsh", data);
    ASSERT_EQ(1, VFS_AddRootPath(P("Root").c_str()));

    // The first file written makes the process's one watch of written folders (it stays).
    IFileStream* first = VFS_CreateFile(P("first.bin").c_str(), 0);
    ASSERT_NE(nullptr, first);
    // Closed before the loop takes its first count, so the lasting watch is part of the baseline
    // and does not look like a leak.
    VFS_CloseFile(first);

    struct Way
    {
        const char* what;
        std::string name;
        uint32_t flags;
    };
    // "created over" has to stay last: without VFS_OPEN_EXISTING the open empties the file, and
    // the rows before it expect the 5000 bytes.
    const Way ways[] = {
        {"under a root", "Shaders\\Prog.vsh", VFS_OPEN_EXISTING},
        {"under a root, other case", "shaders\\PROG.VSH", VFS_OPEN_EXISTING},
        {"absolute", P("Root/Shaders/Prog.vsh"), VFS_OPEN_EXISTING},
        {"read into memory", "Shaders\\Prog.vsh", VFS_OPEN_EXISTING | VFS_OPEN_MEMORY},
        {"for update", "Shaders\\Prog.vsh", VFS_OPEN_EXISTING | VFS_OPEN_WRITE},
        {"created over", P("Root/Shaders/Prog.vsh"), 0},
    };
    for (const Way& w : ways)
    {
        SCOPED_TRACE(w.what);
        const size_t before = OpenDescriptors();
        IFileStream* s = VFS_OpenFile(w.name.c_str(), w.flags);
        ASSERT_NE(nullptr, s);
        if (w.flags & VFS_OPEN_EXISTING)
        {
            EXPECT_EQ(data.size(), s->GetSize());
        }
        EXPECT_EQ(1, VFS_CloseFile(s));
        EXPECT_EQ(before, OpenDescriptors());
        // An update that wrote nothing leaves the file as it was; a file created over is empty.
        EXPECT_EQ((w.flags & VFS_OPEN_EXISTING) ? data : std::vector<uint8_t>{},
                  ReadFile(m_Dir / "Root/Shaders/Prog.vsh"));
    }
    // Puts back the contents that the last way emptied.
    WriteFile(m_Dir / "Root/Shaders/Prog.vsh", data);

    // The data is read at the start without moving the stream, and the size asked after it is
    // the copy's even when the file grows meanwhile; a name removed after the open still reads.
    IFileStream* r = VFS_OpenFile("Shaders\\Prog.vsh", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, r);
    uint8_t head[7];
    ASSERT_EQ(1, r->Read(head, sizeof(head)));
    // This call takes the copy, so it must come before the file grows for the size check below to
    // mean anything.
    const uint8_t* whole = static_cast<const uint8_t*>(r->GetData());
    ASSERT_NE(nullptr, whole);
    EXPECT_EQ(0, std::memcmp(whole, data.data(), data.size()));
    {
        // The enclosing block closes the ofstream, so the four bytes have reached the file before
        // the size is asked.
        std::ofstream grow(m_Dir / "Root/Shaders/Prog.vsh", std::ios::binary | std::ios::app);
        grow << "more";
    }
    EXPECT_EQ(data.size(), r->GetSize());
    EXPECT_EQ(7u, r->Tell());
    EXPECT_EQ(data[7], r->GetChar());
    VFS_CloseFile(r);
    // Opened after the file grew, so this stream sees 5004 bytes, with "more" at offset 5000.
    IFileStream* gone = VFS_OpenFile("Shaders\\Prog.vsh", VFS_OPEN_EXISTING);
    ASSERT_NE(nullptr, gone);
    // On POSIX systems a removed file's data lives on while a descriptor is open. Only a stream
    // that kept its handle can still read it.
    std::filesystem::remove(m_Dir / "Root/Shaders/Prog.vsh");
    ASSERT_EQ(data.size() + 4, gone->GetSize());
    ASSERT_NE(nullptr, gone->GetData());
    EXPECT_EQ(0, std::memcmp(static_cast<const uint8_t*>(gone->GetData()) + data.size(), "more", 4));
    VFS_CloseFile(gone);
    EXPECT_EQ(nullptr, VFS_OpenFile("Shaders\\Prog.vsh", VFS_OPEN_EXISTING));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());

    // A name spelt as it is on disk is that file, even beside one that differs only in case; a
    // folder is never opened as a file.
    WriteFile(m_Dir / "Root/Pick.txt", {'p'});
    WriteFile(m_Dir / "Root/PICK.TXT", {'P'});
    std::filesystem::create_directories(m_Dir / "Root/Folder.txt");
    for (const auto& [name, expected] : {std::pair<const char*, uint8_t>{"Pick.txt", 'p'}, {"PICK.TXT", 'P'}})
    {
        IFileStream* p = VFS_OpenFile(name, VFS_OPEN_EXISTING);
        ASSERT_NE(nullptr, p) << name;
        EXPECT_EQ(expected, p->GetChar()) << name;
        VFS_CloseFile(p);
    }
    // A folder that matches the name may be opened on the way to finding out what it is, so the
    // count shows that a refused candidate is given back too.
    const size_t before = OpenDescriptors();
    EXPECT_EQ(nullptr, VFS_OpenFile("folder.TXT", VFS_OPEN_EXISTING));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    EXPECT_EQ(before, OpenDescriptors());

    // Memory files are found whatever the case of any letter of the name, the first included.
    static uint8_t block[3] = {1, 2, 3};
    ASSERT_EQ(1, VFS_AddMemoryFile("Mem.bin", block, 3));
    for (const char* name : {"Mem.bin", "MEM.BIN", "mem.bin"})
    {
        IFileStream* m = VFS_OpenFile(name, VFS_OPEN_EXISTING);
        ASSERT_NE(nullptr, m) << name;
        EXPECT_EQ(VFS_CLASS_MEMORY, m->GetClassID()) << name;
        VFS_CloseFile(m);
    }
    // Differs from the stored name in its first letter only, so that letter must count in the
    // comparison, though its case does not.
    EXPECT_EQ(nullptr, VFS_OpenFile("Nem.bin", VFS_OPEN_EXISTING));
    // The block is static and must not be freed, so it is removed with 0, where the malloc block
    // earlier was removed with 1. It also has to go before VFS_Shutdown, which frees blocks the
    // library owns.
    EXPECT_EQ(1, VFS_RemoveMemoryFile("MEM.bin", 0));
    // Names that share a long folder are each their own file, whichever was added first.
    // (The library owns these blocks: its shutdown frees them.)
    void* one = VFS_AddMemoryFile("Shaders\\Common\\A.vsh", 1);
    void* two = VFS_AddMemoryFile("shaders\\common\\b.vsh", 1);
    ASSERT_NE(nullptr, one);
    ASSERT_NE(nullptr, two);
    *static_cast<uint8_t*>(one) = '1';
    *static_cast<uint8_t*>(two) = '2';
    for (const auto& [name, expected] : {std::pair<const char*, uint8_t>{"SHADERS\\COMMON\\B.VSH", '2'},
                                         {"shaders\\common\\a.vsh", '1'}})
    {
        IFileStream* m = VFS_OpenFile(name, VFS_OPEN_EXISTING);
        ASSERT_NE(nullptr, m) << name;
        EXPECT_EQ(expected, m->GetChar()) << name;
        VFS_CloseFile(m);
    }
    // Shares the whole folder part with two stored names, yet must match neither.
    EXPECT_EQ(nullptr, VFS_OpenFile("shaders\\common\\c.vsh", VFS_OPEN_EXISTING));
    EXPECT_EQ(1, VFS_Shutdown());
}

// A whole file read by name is the file a stream opened by the same name reads: the first root
// that holds it (in any letter case), a memory file before the disk, an absolute name, a folder
// or a missing name found as nothing, a name that climbs out refused; a file of exactly the
// buffer's size fits and one byte more does not. No descriptor stays open.
TEST_F(StreamTest, ReadFileFindsWhatAStreamFinds)
{
    ASSERT_EQ(1, VFS_Init());
    WriteFile(m_Dir / "RootA/Data/Shared.txt", {'A', '1'});
    WriteFile(m_Dir / "RootB/data/shared.txt", {'B', '2', '3'});
    WriteFile(m_Dir / "RootB/data/only_b.txt", {'b'});
    WriteFile(m_Dir / "RootB/data/memory.txt", {'d', 'i', 's', 'k'});
    WriteFile(m_Dir / "RootB/data/empty.txt", {});
    WriteFile(m_Dir / "RootB/data/eight.txt", MakeBytes(8, 1, true));
    WriteFile(m_Dir / "RootB/data/nine.txt", MakeBytes(9, 2, true));
    WriteFile(m_Dir / "RootB/data/folder/inside.txt", {'x'});
    // RootA has a folder where RootB has a file of the same name. The folder comes first and ends
    // the search, so the row for data\folder.txt expects nothing found.
    std::filesystem::create_directories(m_Dir / "RootA/Data/folder.txt");
    WriteFile(m_Dir / "RootB/data/folder.txt", {'f'});
    WriteFile(m_Dir / "secret.txt", {'s'});
    ASSERT_EQ(1, VFS_AddRootPath(P("RootA").c_str()));
    ASSERT_EQ(1, VFS_AddRootPath(P("RootB").c_str()));
    const char memory[] = "in memory";
    // The size counts the terminator: 10 bytes. That does not fit the 8-byte buffer, while the
    // 4-byte disk file of the same name would, so a result of -1 shows that the memory file was
    // chosen.
    void* block = VFS_AddMemoryFile("data\\memory.txt", sizeof(memory));
    ASSERT_NE(nullptr, block);
    std::memcpy(block, memory, sizeof(memory));
    const std::string absolute = P("RootB/data/only_b.txt");

    struct Case
    {
        std::string name;
        int read; // what VFS_ReadFile gives into 8 bytes
    };
    // 1 means read, 0 nothing found, and -1 found but too big. With 8 bytes of room, eight.txt
    // just fits and nine.txt does not.
    const Case cases[] = {
        {"DATA\\shared.TXT", 1},      {"data\\only_b.txt", 1},   {"data\\memory.txt", -1},
        {absolute, 1},                {"data\\empty.txt", 1},    {"data\\eight.txt", 1},
        {"data\\nine.txt", -1},       {"data\\folder.txt", 0},   {"data\\missing.txt", 0},
        {"data\\..\\..\\secret.txt", 0},
    };
    const size_t descriptors = OpenDescriptors();
    for (const Case& c : cases)
    {
        std::vector<uint8_t> expected;
        if (IFileStream* s = VFS_OpenFile(c.name.c_str(), VFS_OPEN_EXISTING))
        {
            const uint8_t* data = static_cast<const uint8_t*>(s->GetData());
            // An empty file may give a null pointer, so the length is taken as 0 then and expected
            // stays empty.
            expected.assign(data, data + (data ? s->GetSize() : 0));
            VFS_CloseFile(s);
        }
        else
        {
            EXPECT_EQ(0, c.read) << c.name << ": no stream found it";
        }
        // Saved now because VFS_ReadFile may replace the code. It is compared only for names that
        // were not found.
        const int streamError = VFS_GetErrorCode();
        uint8_t buffer[8] = {};
        // Starts at a value no row can produce, so the empty file passes only if the call sets the
        // size to 0.
        uint32_t size = 99;
        ASSERT_EQ(c.read, VFS_ReadFile(c.name.c_str(), buffer, sizeof(buffer), size)) << c.name;
        if (c.read == 0)
        {
            EXPECT_EQ(streamError, VFS_GetErrorCode()) << c.name;
        }
        if (c.read != 1)
            continue;
        EXPECT_EQ(expected, std::vector<uint8_t>(buffer, buffer + size)) << c.name;
    }
    EXPECT_EQ(descriptors, OpenDescriptors());
    uint8_t buffer[8];
    uint32_t size = 0;
    ASSERT_EQ(1, VFS_ReadFile("data\\shared.txt", buffer, sizeof(buffer), size));
    EXPECT_EQ((std::vector<uint8_t>{'A', '1'}), std::vector<uint8_t>(buffer, buffer + size));
    // The memory file is read when it fits.
    char into[sizeof(memory)];
    ASSERT_EQ(1, VFS_ReadFile("data\\memory.txt", into, sizeof(into), size));
    EXPECT_EQ(sizeof(memory), size);
    // Works as a string comparison because the terminator was stored as part of the memory file.
    EXPECT_STREQ(memory, into);
    // No room: only an empty file fits.
    EXPECT_EQ(-1, VFS_ReadFile("data\\only_b.txt", nullptr, 0, size));
    EXPECT_EQ(1, VFS_ReadFile("data\\empty.txt", nullptr, 0, size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0, VFS_ReadFile(nullptr, buffer, sizeof(buffer), size));
    // A null buffer is allowed only together with a size of 0. Claiming 8 bytes of room is
    // refused, even though the file exists and would fit.
    EXPECT_EQ(0, VFS_ReadFile("data\\shared.txt", nullptr, 8, size));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
}
