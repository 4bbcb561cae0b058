// Checksums, the cipher, path helpers, error reporting, the log and the disk helpers.
#include "Blowfish.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

using namespace rvtest;

// Checks the library's free helper functions and its ciphers against fixed values and small files
// made on the spot. The pure functions are compared with published or zlib results, while the disk
// and log cases derive from VfsTest, whose m_Dir and P() give them a folder to work in.
// VFS_GetErrorCode reads shared library state, so it is looked at straight after the failing call.
// The path separator and g_Scanned are shared as well: one is set back after use, the other is
// cleared before it.
TEST(Crc32, PublishedCheckValuesAndCaseFolding)
{
    EXPECT_EQ(0xCBF43926u, VFS_GetStringCRC("123456789"));
    EXPECT_EQ(0xCBF43926u, VFS_GetBufferCRC("123456789", 9));
    EXPECT_EQ(0x352441C2u, VFS_GetStringCRC("abc"));
    EXPECT_EQ(0x352441C2u, VFS_GetStringLowerCRC("ABC"));
    EXPECT_NE(VFS_GetStringCRC("ABC"), VFS_GetStringLowerCRC("ABC"));
    EXPECT_EQ(0u, VFS_GetStringCRC(nullptr));
    EXPECT_EQ(0u, VFS_GetStringLowerCRC(nullptr));
    EXPECT_EQ(0u, VFS_GetBufferCRC(nullptr, 4));
    // Only A..Z fold: other bytes hash as they are.
    EXPECT_NE(VFS_GetStringLowerCRC("\xC4"), VFS_GetStringLowerCRC("\xE4"));
    std::vector<uint8_t> big = MakeBytes(100000, 3, false);
    EXPECT_EQ(static_cast<uint32_t>(crc32(0, big.data(), static_cast<uInt>(big.size()))),
              VFS_GetBufferCRC(big.data(), static_cast<uint32_t>(big.size())));
}

namespace
{
uint64_t Hex64(const char* s)
{
    return std::strtoull(s, nullptr, 16);
}
void KeyBytes(uint64_t key, uint8_t out[8])
{
    // The highest byte goes out first whatever the machine's byte order: 0x0123456789ABCDEF
    // becomes 01, 23 and so on to EF.
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(key >> (56 - 8 * i));
}
} // namespace

TEST(Blowfish, PublishedEcbVectors)
{
    struct Vector
    {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    };
    for (const Vector& v : vectors)
    {
        uint8_t key[8];
        KeyBytes(Hex64(v.key), key);
        resvault::Blowfish bf;
        bf.SetKey(key, 8);
        uint64_t p = Hex64(v.plain);
        // The left half is the high 32 bits, the right half the low ones: 0123456789ABCDEF splits
        // into 01234567 and 89ABCDEF. Both calls below change l and r in place, so DecryptBlock
        // starts from the cipher text that EncryptBlock left there.
        uint32_t l = static_cast<uint32_t>(p >> 32), r = static_cast<uint32_t>(p);
        bf.EncryptBlock(l, r);
        EXPECT_EQ(Hex64(v.cipher), (uint64_t(l) << 32) | r) << v.key;
        bf.DecryptBlock(l, r);
        EXPECT_EQ(p, (uint64_t(l) << 32) | r) << v.key;
    }
    // A key longer than one block: the schedule cycles the key bytes.
    const char* text = "abcdefghijklmnopqrstuvwxyz";
    resvault::Blowfish bf;
    // 26 leaves out the terminating null. It is no multiple of 4, so the key wraps inside a 32-bit
    // word of the schedule: y, z, a, b.
    bf.SetKey(reinterpret_cast<const uint8_t*>(text), 26);
    uint32_t l = 0x424C4F57, r = 0x46495348; // "BLOWFISH"
    bf.EncryptBlock(l, r);
    EXPECT_EQ(0x324ED0FEu, l);
    EXPECT_EQ(0xF413A203u, r);
}

TEST(ResourceCipherTest, HeadBlocksAndRoundTrip)
{
    // These sizes fit a cap of 1024 and, below it, the largest power of two that still fits. 600
    // shows it is not plain rounding to the 8-byte block, since 600 is itself a multiple of 8 yet
    // gives 512. Under 8 no whole block fits, so the result is 0.
    EXPECT_EQ(1024u, ResourceCipher::HeadBlockLength(5000));
    EXPECT_EQ(1024u, ResourceCipher::HeadBlockLength(1024));
    EXPECT_EQ(512u, ResourceCipher::HeadBlockLength(600));
    EXPECT_EQ(8u, ResourceCipher::HeadBlockLength(15));
    EXPECT_EQ(0u, ResourceCipher::HeadBlockLength(7));
    ResourceCipher c(VFS_GetStringCRC("pass"));
    // copy is taken from data before any cipher call, so it can show both that a refused length
    // leaves the buffer untouched and that decryption brings every byte back.
    std::vector<uint8_t> data = MakeBytes(64, 1, false), copy = data;
    EXPECT_EQ(0u, c.Encrypt(data.data(), 12)); // not a multiple of 8
    EXPECT_EQ(data, copy);
    EXPECT_EQ(64u, c.Encrypt(data.data(), 64));
    EXPECT_NE(data, copy);
    EXPECT_EQ(64u, c.Decrypt(data.data(), 64));
    EXPECT_EQ(data, copy);
}

TEST(Paths, SplittingWithTheSeparator)
{
    char buf[256];
    EXPECT_STREQ("a\\b", VFS_GetPathName(buf, "a\\b\\c.txt"));
    EXPECT_STREQ("", VFS_GetPathName(buf, "c.txt"));
    EXPECT_STREQ("c.txt", VFS_GetFileName(buf, "a\\b\\c.txt"));
    EXPECT_STREQ("c.txt", VFS_GetFileName(buf, "c.txt"));
    // The extension is what follows the dot even when that dot sits in a folder name, so the
    // result can contain a separator.
    EXPECT_STREQ("c\\d", VFS_GetFileExt(buf, "a\\b.c\\d"));
    EXPECT_STREQ("", VFS_GetFileExt(buf, "abc"));
    EXPECT_STREQ("name", VFS_GetFileTitle(buf, "dir\\name.tar.gz"));
    EXPECT_EQ(nullptr, VFS_GetFileName(buf, nullptr));
    EXPECT_EQ(nullptr, VFS_GetPathName(nullptr, "x"));
    EXPECT_EQ(1, VFS_IsAbsoluteFileName("C:\\x"));
    EXPECT_EQ(0, VFS_IsAbsoluteFileName("C:x"));
    EXPECT_EQ(1, VFS_IsAbsoluteFileName("\\x"));
    EXPECT_EQ(1, VFS_IsAbsoluteFileName("/home/x"));
    EXPECT_EQ(0, VFS_IsAbsoluteFileName(""));
    EXPECT_EQ(0, VFS_IsAbsoluteFileName(nullptr));
    // The separator is a library-wide setting. With '/' in force a leading backslash no longer
    // makes a name absolute, though a leading slash was accepted under the backslash setting too.
    VFS_SetPathSpliter('/');
    EXPECT_STREQ("a/b", VFS_GetPathName(buf, "a/b/c"));
    EXPECT_EQ(0, VFS_IsAbsoluteFileName("\\x"));
    // Set back for whatever runs later in this process. The checks above are EXPECTs, which do not
    // leave the test, so a failing one cannot skip this line.
    VFS_SetPathSpliter('\\');
}

// Two dots count as a way up when they form a whole path component, so a..b\c passes. C:x is
// refused although VFS_IsAbsoluteFileName returns 0 for it: a name that is not absolute is not
// therefore acceptable here.
TEST(Paths, OutsideNamesStayInsideTheRoots)
{
    const struct
    {
        const char* name;
        int safe;
    } cases[] = {
        {"scripts\\startup.vesk", 1},
        {"a..b\\c", 1},
        {"..\\secret", 0},
        {"a/../../etc/passwd", 0},
        {"/etc/passwd", 0},
        {"\\etc\\passwd", 0},
        {"C:\\x", 0},
        {"C:x", 0},
        {"", 0},
        {nullptr, 0},
        // A root identifier ("scripts:") picks an engine folder; what follows it must stay inside.
        {"scripts:AI\\initialize.lua", 1},
        {"scripts:", 1},
        {"scripts:/etc/passwd", 0},
        {"unknown:\\etc\\passwd", 0},
        {"scripts:..\\..\\secret", 0},
        {"scripts:C:\\x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.safe, VFS_IsSafeName(c.name)) << (c.name ? c.name : "(null)");
}

TEST(Errors, NamesAndReporting)
{
    EXPECT_STREQ("VFS_OK", VFS_GetErrorString(0));
    EXPECT_STREQ("VFS_ERROR_IN_USE", VFS_GetErrorString(VFS_ERROR_IN_USE));
    EXPECT_STREQ("VFS_ERROR_WRITE", VFS_GetErrorString(14));
    EXPECT_STREQ("VFS_ERROR_UNDEFINED", VFS_GetErrorString(15));
    EXPECT_STREQ("VFS_ERROR_UNDEFINED", VFS_GetErrorString(-1));
    ResetLibrary();
    LogLines().clear();
    VFS_SetLogHandler(CaptureLog);
    EXPECT_EQ(0, VFS_Error(VFS_ERROR_READ, nullptr));
    EXPECT_EQ(VFS_ERROR_READ, VFS_GetErrorCode());
    ASSERT_EQ(1u, LogLines().size());
    EXPECT_EQ("[!] ERROR: Code( VFS_ERROR_READ ), Info( ? )", LogLines()[0]);
    ResetLibrary();
}

class LogTest : public VfsTest
{
};

TEST_F(LogTest, FileHeaderLongLinesAndMissingFolder)
{
    std::string path = P("vfs.log");
    VFS_SetLog(path.c_str());
    std::string longText(5000, 'x');
    VFS_Log("[I] %s|%d", longText.c_str(), 42);
    VFS_SetLog(nullptr);
    std::vector<uint8_t> bytes = ReadFile(path);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(0u, text.find(std::string(80, '-') + "\n VFS System version 2.0. Log file created on "));
    EXPECT_NE(std::string::npos, text.find("[I] " + longText + "|42\n"));
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ("[I] " + longText + "|42", LogLines().back());

    // A log file in a missing folder stays off; the handler still gets the lines.
    VFS_SetLog(P("missing/dir/vfs.log").c_str());
    VFS_Log("still here");
    EXPECT_EQ("still here", LogLines().back());
    EXPECT_FALSE(std::filesystem::exists(P("missing/dir/vfs.log")));
}

TEST_F(LogTest, MemoryFileAddressesArePrintedAsPointers)
{
    void* block = VFS_AddMemoryFile("mem.bin", 16u);
    ASSERT_NE(nullptr, block);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "ptr(%p)", block);
    EXPECT_TRUE(LogHas(expected));
    VFS_Init();
    VFS_Shutdown();
    // The block is not read after the shutdown; only the pointer's value is printed, in the
    // platform's own %p form.
    std::snprintf(expected, sizeof(expected), "%p  mem.bin", block);
    EXPECT_TRUE(LogHas(expected));
    EXPECT_TRUE(LogHas("[I] Close memory file (mem.bin)"));
}

class DiskTest : public VfsTest
{
};

namespace
{
// Collect is a plain callback with no argument for user data, so its results have to go through a
// global that the test clears before the scan.
std::vector<std::string> g_Scanned;
void Collect(const VFS_DirEntry* e)
{
    g_Scanned.push_back(std::string(e->fullPath) + ((e->attributes & VFS_ATTR_DIRECTORY) ? "/" : ""));
}
} // namespace

TEST_F(DiskTest, FoldersScanCopyAndRemove)
{
    EXPECT_EQ(0, VFS_CreateDirectory(nullptr));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
    std::filesystem::create_directories(m_Dir / "outer");
    // outer exists already, so this call has to accept that, make both missing levels and cope
    // with the trailing separator.
    EXPECT_EQ(1, VFS_CreateDirectory(P("outer\\inner\\deep\\").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(m_Dir / "outer/inner/deep"));
    WriteFile(m_Dir / "outer/inner/a.txt", MakeBytes(10, 1, true));

    g_Scanned.clear();
    EXPECT_EQ(1, VFS_ScanDirectory(P("outer").c_str(), Collect, 1));
    // Sorting removes any dependence on the scan order. The entry for inner, with the slash added
    // by Collect, sorts ahead of a.txt and deep below it, so index 0 is known.
    std::sort(g_Scanned.begin(), g_Scanned.end());
    ASSERT_EQ(3u, g_Scanned.size());
    EXPECT_NE(std::string::npos, g_Scanned[0].find("inner/"));
    EXPECT_EQ(0, VFS_ScanDirectory(nullptr, Collect, 0));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());

    // Names resolve on disk without regard to case, with either separator.
    EXPECT_EQ(1, VFS_IsFileExist(P("OUTER\\Inner\\A.TXT").c_str()));
    VFS_DirEntry info;
    EXPECT_EQ(1, VFS_GetFileInfo(P("outer\\inner\\a.txt").c_str(), &info));
    EXPECT_EQ(10u, info.size);
    EXPECT_STREQ("a.txt", info.name);
    EXPECT_EQ(0, VFS_GetFileInfo(P("nothing").c_str(), &info));

    // 10 is no multiple of 3, so a copy working in pieces of that size ends with a single byte. A
    // size of 0 is refused further down.
    EXPECT_EQ(1, VFS_CopyFile(P("outer\\inner\\a.txt").c_str(), P("copy.txt").c_str(), 3));
    EXPECT_EQ(MakeBytes(10, 1, true), ReadFile(m_Dir / "copy.txt"));
    EXPECT_EQ(0, VFS_CopyFile(P("none.txt").c_str(), P("copy2.txt").c_str(), 3));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    EXPECT_EQ(0, VFS_CopyFile(P("copy.txt").c_str(), P("copy2.txt").c_str(), 0));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
    EXPECT_EQ(0u, VFS_GetNumRootPath());

    EXPECT_EQ(1, VFS_RenameFile(P("copy.txt").c_str(), P("moved.txt").c_str()));
    EXPECT_EQ(1, VFS_DeleteFile(P("moved.txt").c_str()));
    EXPECT_EQ(0, VFS_DeleteFile(P("moved.txt").c_str()));
    EXPECT_EQ(0, VFS_DeleteFile(nullptr));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());

    EXPECT_EQ(1, VFS_RemoveDirectory(P("outer").c_str()));
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "outer"));
    EXPECT_EQ(0, VFS_RemoveDirectory(nullptr));
}

TEST(MemoryBlocks, CompressAndDecompress)
{
    std::vector<uint8_t> src = MakeBytes(20000, 5, true), packed(30000), out(20000);
    // The length goes in as the room available and comes back as the bytes used, here from 30000
    // to less than 20000. That is why the calls below get a variable rather than a constant, and
    // why outLen is set again before each use.
    uint32_t packedLen = static_cast<uint32_t>(packed.size());
    ASSERT_EQ(1, VFS_CompressBlock(packed.data(), packedLen, src.data(), 20000, -1));
    EXPECT_LT(packedLen, 20000u);
    uint32_t outLen = 20000;
    ASSERT_EQ(1, VFS_DecompressBlock(out.data(), outLen, packed.data(), packedLen));
    EXPECT_EQ(20000u, outLen);
    EXPECT_EQ(src, out);
    uint32_t small = 10;
    EXPECT_EQ(0, VFS_CompressBlock(packed.data(), small, src.data(), 20000, 9)); // too small a destination
    uint32_t zero = 0;
    EXPECT_EQ(0, VFS_CompressBlock(packed.data(), zero, src.data(), 20000, 9));
    EXPECT_EQ(VFS_ERROR_INVALID_PARAMETER, VFS_GetErrorCode());
    outLen = 100; // truncated output space: the stream does not end
    EXPECT_EQ(0, VFS_DecompressBlock(out.data(), outLen, packed.data(), packedLen));
    outLen = 20000;
    EXPECT_EQ(0, VFS_DecompressBlock(out.data(), outLen, packed.data(), packedLen / 2));
}
