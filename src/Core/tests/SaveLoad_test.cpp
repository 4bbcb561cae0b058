// Chunk streams: the bytes the writers give, nested chunks read back, damaged sizes refused, and
// the table of saved ids.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "Core/OutputDevice.h"
#include "resvault/AtomicFile.h"
#include "resvault/resvault.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Four different byte values, so a dump shows the byte order: KIND_DEFAULT writes this tag as 44
// 43 42 41, KIND_ENDIAN as 41 42 43 44.
constexpr uint32_t kTagABCD = 0x41424344;
constexpr uint32_t kTagOuter = 0x4F555452; // "OUTR"
constexpr uint32_t kTagInner = 0x494E4E52; // "INNR"

// A file that can't be opened gives an empty vector, not a failure, so a missing file shows up
// only when the result is compared with bytes that aren't empty.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Shifts the low byte out first whatever the host's byte order, which matches the layout of
// KIND_DEFAULT: 0x41424344 becomes 44 43 42 41. Damaged files can thus be laid out by hand,
// without a writer.
void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Takes the place of the log device for as long as the object lives and puts the earlier one back
// at the end of the scope. Objects that overlap must end in reverse order, or the log would be
// left pointing at a dead one.
class WarningLines : public OutputDevice
{
public:
    // The member initializer runs before the body, so the old device is fetched before this object
    // replaces it.
    WarningLines() : m_Previous(GetLogOutputDevice()) { SetLogOutputDevice(this); }
    ~WarningLines() override { SetLogOutputDevice(m_Previous); }
    void Write(const char* text) override { lines.emplace_back(text); }
    // Looks inside one Write call at a time: a message handed over in two pieces is not found by a
    // text that spans both.
    bool Contains(const std::string& text) const
    {
        for (const std::string& line : lines)
        {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::vector<std::string> lines;

private:
    OutputDevice* m_Previous;
};

class SaveLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reading strings needs this buffer, so it is set up before each test and disposed of in
        // TearDown.
        LoadBuffer::Initialize(1 << 20);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A folder per test keeps names such as "deep" and "game.sav", which several tests use,
        // from meeting each other.
        m_Dir = fs::path(VESK_TEST_TMP_DIR) / "saveload" / info->name();
        // Leftovers of an earlier run would upset the tests that count the files in this folder.
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
    }
    void TearDown() override
    {
        // The pointer table is static and would otherwise carry addresses of a finished test's
        // local variables into the next test.
        ILoad::ClearPointers();
        LoadBuffer::Dispose();
    }
    std::string Path(const char* name) const { return (m_Dir / name).string(); }
    // Writes a file through a writer of the kind and returns its bytes.
    template <class F> Bytes Written(uint32_t kind, const char* name, F&& body)
    {
        ISave* save = ISave::CreateInterface(kind, Path(name).c_str());
        // An ASSERT macro returns without a value and so can't be used in a function that returns
        // Bytes; hence the EXPECT followed by a plain check.
        EXPECT_NE(nullptr, save);
        if (save == nullptr)
            return {};
        body(*save);
        // The file appears under its own name only once the writer is finished, so the release has
        // to come before the read.
        save->Release();
        return ReadFile(m_Dir / name);
    }
    // Stores the same bytes as a starting input for fuzzing the chunk reader. The seeds of all
    // tests share one folder, so two tests that use the same name would overwrite each other.
    void Seed(const char* name, const Bytes& bytes)
    {
        fs::path dir = fs::path(VESK_FUZZ_SEED_DIR) / "chunk_reader";
        fs::create_directories(dir);
        WriteFile(dir / name, bytes);
    }
    fs::path m_Dir;
};

TEST_F(SaveLoadTest, ChunkAndStringBytes)
{
    Bytes empty = Written(ISave::KIND_DEFAULT, "empty",
                          [](ISave& s)
                          {
                              s.BeginChunk(kTagABCD);
                              s.EndChunk();
                          });
    // A chunk is a 4-byte tag, a 4-byte size and the payload. The size leaves out the 8 header
    // bytes, so an empty chunk says 0.
    EXPECT_EQ((Bytes{0x44, 0x43, 0x42, 0x41, 0, 0, 0, 0}), empty);
    Bytes swapped = Written(ISave::KIND_ENDIAN, "swapped",
                            [](ISave& s)
                            {
                                s.BeginChunk(kTagABCD);
                                s.WriteInt(1);
                                s.EndChunk();
                            });
    EXPECT_EQ((Bytes{0x41, 0x42, 0x43, 0x44, 0, 0, 0, 4, 0, 0, 0, 1}), swapped);

    Bytes nested = Written(ISave::KIND_DEFAULT, "nested",
                           [](ISave& s)
                           {
                               s.BeginChunk(kTagOuter);
                               s.BeginChunk(kTagInner);
                               s.EndChunk();
                               s.EndChunk();
                           });
    ASSERT_EQ(16u, nested.size());
    EXPECT_EQ(8u, nested[4]); // the outer chunk holds the 8-byte inner one

    Bytes strings = Written(ISave::KIND_DEFAULT, "strings",
                            [](ISave& s)
                            {
                                EXPECT_TRUE(s.WriteAlignedString("abc"));
                                EXPECT_TRUE(s.WriteAlignedString("abcd"));
                                EXPECT_TRUE(s.WriteString("xy"));
                                EXPECT_FALSE(s.WriteString(nullptr));
                                EXPECT_FALSE(s.WriteAlignedString(nullptr));
                            });
    // The stored length counts the terminating zero, and for aligned strings the padding up to a
    // multiple of four too: "abc" takes 4, "abcd" needs 5 and is stored as 8, the plain "xy" takes
    // 3. The two refused null strings leave no trace: 8 + 12 + 7 = 27 bytes in all.
    EXPECT_EQ((Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0,               //
                     8, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0, //
                     3, 0, 0, 0, 'x', 'y', 0}),
              strings);

    // The byte-swapping writer swaps values and length fields, never bytes or texts, and gives the
    // caller's array back unchanged.
    uint16_t words[2] = {0x0102, 0x0304};
    uint32_t ints[1] = {0x0A0B0C0D};
    Bytes values = Written(ISave::KIND_ENDIAN, "values",
                           [&](ISave& s)
                           {
                               EXPECT_TRUE(s.WriteWords(words, 2));
                               EXPECT_TRUE(s.WriteInts(ints, 1));
                               EXPECT_TRUE(s.WriteString("ab"));
                               EXPECT_TRUE(s.WriteChar(7));
                               EXPECT_TRUE(s.WriteBool(true));
                               EXPECT_TRUE(s.WriteShort(-2));
                               // A null array is accepted when the count is 0, and adds no bytes.
                               EXPECT_TRUE(s.WriteFloats(nullptr, 0));
                           });
    // High bytes come first: the length of "ab" with its zero is 0 0 0 3, and the short -2 is
    // 0xFFFE, so FF FE. The texts, the char and the bool keep their order.
    EXPECT_EQ((Bytes{1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 3, 'a', 'b', 0, 7, 1, 0xFF, 0xFE}), values);
    EXPECT_EQ(0x0102, words[0]);
    EXPECT_EQ(0x0A0B0C0Du, ints[0]);
}

// Writes one file with KIND_DEFAULT and reads it through three kinds of reader. Each must give the
// same values, the endian kind included, and must find its place again after chunks that were read
// in part or not at all.
TEST_F(SaveLoadTest, NestedChunksRoundTrip)
{
    struct Vec
    {
        float x, y, z;
    };
    uint16_t words[3] = {1, 2, 0xFFFF};
    Bytes file = Written(ISave::KIND_DEFAULT, "game.sav",
                         [&](ISave& s)
                         {
                             s.BeginChunk(kTagOuter);
                             s.WriteInt(-5);
                             s.WriteString("player");
                             s.BeginChunk(kTagInner);
                             s.WriteVector3(Vec{1.0f, 2.0f, 3.0f});
                             s.WriteWords(words, 3);
                             s.EndChunk();
                             s.BeginChunk(kTagABCD); // a chunk the reader skips
                             s.WriteDword(0xDEADBEEF);
                             s.EndChunk();
                             s.WriteAlignedString("tail");
                             s.WriteFloat(0.25f);
                             s.WriteBool(true);
                             s.EndChunk();
                             uint16_t error = 0;
                             EXPECT_FALSE(s.GetError(&error));
                         });
    Seed("nested", file);

    for (uint32_t kind : {ILoad::KIND_FILE, ILoad::KIND_VFS, ILoad::KIND_FILE_ENDIAN})
    {
        SCOPED_TRACE(kind);
        // True only if this pass started the file system library itself, so that the shutdown at
        // the end of the loop does not stop a library that was already running.
        bool vfs = kind == ILoad::KIND_VFS && VFS_IsInit() == 0 && VFS_Init() != 0;
        ILoad* load = ILoad::CreateInterface(kind, Path("game.sav").c_str());
        ASSERT_NE(nullptr, load);
        EXPECT_TRUE(load->IsChunkEnd()); // no open chunk
        ASSERT_TRUE(load->BeginChunk());
        EXPECT_EQ(kTagOuter, load->GetChunkTag());
        // The outer chunk spans the whole file except its own 8-byte header, since the sizes of
        // nested chunks, headers included, count towards their parent.
        EXPECT_EQ(uint32_t(file.size() - 8), load->GetChunkSize());
        bool ok = false;
        EXPECT_EQ(-5, load->GetInt(&ok));
        EXPECT_TRUE(ok);
        EXPECT_STREQ("player", load->GetString(nullptr).Get());
        // The inner chunk, read only in part, then a chunk this reader skips unread.
        ASSERT_TRUE(load->BeginChunk());
        EXPECT_EQ(kTagInner, load->GetChunkTag());
        float v[3];
        ASSERT_TRUE(load->ReadBytes(v, sizeof(v)));
        EXPECT_EQ(3.0f, v[2]);
        // The vector has been read, but the three words behind it, 6 bytes, are still there.
        EXPECT_FALSE(load->IsChunkEnd());
        // Closing must jump over the unread 6 bytes; otherwise the next BeginChunk would take the
        // words for a tag and a size.
        EXPECT_TRUE(load->EndChunk());
        ASSERT_TRUE(load->BeginChunk());
        EXPECT_EQ(kTagABCD, load->GetChunkTag());
        EXPECT_TRUE(load->EndChunk());
        EXPECT_EQ(kTagOuter, load->GetChunkTag());
        char text[3];
        // The return value is the size the caller needs: "tail" with its zero is 5 bytes, padded
        // to 8. As the reader stays on the length, the same string can be asked for again with a
        // larger buffer, and 8 bytes are just enough.
        EXPECT_EQ(8, load->ReadCString(text, sizeof(text))); // too small: stays on the length
        char full[8];
        EXPECT_EQ(0, load->ReadCString(full, sizeof(full)));
        EXPECT_STREQ("tail", full);
        float f = 0;
        EXPECT_TRUE(load->ReadFloat(f));
        EXPECT_EQ(0.25f, f);
        EXPECT_TRUE(load->GetBool(nullptr));
        EXPECT_TRUE(load->IsChunkEnd());
        EXPECT_TRUE(load->EndChunk());
        EXPECT_FALSE(load->EndChunk());
        EXPECT_FALSE(load->BeginChunk()); // end of file
        uint32_t error = 99;
        // The reader's GetError returns true here although the code is 0, so its result can't be
        // taken as "an error happened"; look at the code. The writer's GetError above returns
        // false when there is no error. Starting from 99 shows that the 0 was really stored.
        EXPECT_TRUE(load->GetError(&error));
        EXPECT_EQ(0u, error);
        load->Release();
        if (vfs)
            VFS_Shutdown();
    }
    // Creation reports failure with a null pointer, not with an object in an error state: for a
    // file that is absent, for a kind number the call does not know, and for a save in a folder
    // that does not exist.
    EXPECT_EQ(nullptr, ILoad::CreateInterface(ILoad::KIND_FILE, Path("absent").c_str()));
    EXPECT_EQ(nullptr, ILoad::CreateInterface(7, Path("game.sav").c_str()));
    EXPECT_EQ(nullptr, ISave::CreateInterface(1, Path("x").c_str()));
    EXPECT_EQ(nullptr, ISave::CreateInterface(0, Path("missing/dir/x").c_str()));
}

// The usual loop over sibling chunks: open, look at the tag, read what is wanted, close. Each of
// the three siblings holds a number and an empty nested chunk, and the middle one has another tag.
TEST_F(SaveLoadTest, ReaderWalksALevelOfChunks)
{
    Bytes file = Written(ISave::KIND_DEFAULT, "level",
                         [](ISave& s)
                         {
                             s.BeginChunk(kTagOuter);
                             for (uint32_t i = 0; i < 3; ++i)
                             {
                                 s.BeginChunk(i == 1 ? kTagABCD : kTagInner);
                                 s.WriteDword(i);
                                 s.BeginChunk(kTagInner);
                                 s.EndChunk();
                                 s.EndChunk();
                             }
                             s.EndChunk();
                         });
    Seed("level", file);
    ILoad* load = ILoad::CreateInterface(0, Path("level").c_str());
    ASSERT_NE(nullptr, load);
    ASSERT_TRUE(load->BeginChunk());
    std::vector<uint32_t> seen;
    while (!load->IsChunkEnd())
    {
        ASSERT_TRUE(load->BeginChunk());
        if (load->GetChunkTag() == kTagInner)
            seen.push_back(load->GetDword(nullptr));
        // Steps over whatever is left, so the loop moves on even for a chunk that was not read.
        // The nested chunks also carry kTagInner but are passed over with their parents, so seen
        // gets 0 and 2 and nothing else.
        ASSERT_TRUE(load->EndChunk());
    }
    EXPECT_EQ((std::vector<uint32_t>{0, 2}), seen);
    EXPECT_TRUE(load->EndChunk());
    load->Release();
}

TEST_F(SaveLoadTest, EmptyChunkAndReadCString)
{
    Bytes file = Written(ISave::KIND_DEFAULT, "small",
                         [](ISave& s)
                         {
                             s.BeginChunk(kTagABCD);
                             s.EndChunk();
                             s.WriteString("abc");
                         });
    Seed("small", file);
    ILoad* load = ILoad::CreateInterface(0, Path("small").c_str());
    ASSERT_NE(nullptr, load);
    ASSERT_TRUE(load->BeginChunk());
    // With a size of 0 the end is reached as soon as the chunk is opened.
    EXPECT_TRUE(load->IsChunkEnd());
    EXPECT_EQ(0u, load->GetChunkSize());
    EXPECT_TRUE(load->EndChunk());
    char three[3];
    // "abc" is stored with length 4, so three bytes are refused and the needed size comes back.
    // The second call, with exactly 4, succeeds. No chunk is open here: strings can also be read
    // at file level.
    EXPECT_EQ(4, load->ReadCString(three, 3));
    char four[4];
    EXPECT_EQ(0, load->ReadCString(four, 4));
    EXPECT_STREQ("abc", four);
    // Without a place to put the code, the reader's GetError returns false.
    EXPECT_FALSE(load->GetError(nullptr));
    load->Release();
}

// Each case is a hand-made file with one size or length that cannot be right. The reader must
// refuse it and leave the caller's data alone.
TEST_F(SaveLoadTest, OversizedSizesAndLengthsAreRefused)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        // True if the bad number is a chunk size, so that BeginChunk has to fail; false if the
        // chunk opens and the string inside it has to fail.
        bool chunkFirst;
        uint32_t error;
    };
    Bytes big;
    PutU32(big, kTagABCD);
    PutU32(big, 512000001);
    Bytes beyond;
    PutU32(beyond, kTagABCD);
    PutU32(beyond, 100); // only 4 bytes follow
    PutU32(beyond, 0);
    Bytes innerBeyond;
    PutU32(innerBeyond, kTagOuter);
    // The outer payload is the inner header, 8 bytes, plus 4. The inner chunk claims 8, and the
    // file does hold 8 more bytes, so the limit must come from the outer chunk and not from the
    // end of the file.
    PutU32(innerBeyond, 12);
    PutU32(innerBeyond, kTagInner);
    PutU32(innerBeyond, 8); // 4 bytes left in the outer chunk
    PutU32(innerBeyond, 0);
    PutU32(innerBeyond, 0);
    Bytes hugeString;
    PutU32(hugeString, kTagABCD);
    PutU32(hugeString, 8);
    // The text would start at offset 12, and 12 + 0xFFFFFFFF wraps round to 11 in 32 bits. A
    // bounds check that adds position and length in that width would let this through.
    PutU32(hugeString, 0xFFFFFFFF);
    PutU32(hugeString, 0);
    Bytes stringPastChunk;
    PutU32(stringPastChunk, kTagABCD);
    PutU32(stringPastChunk, 8);
    PutU32(stringPastChunk, 6); // 4 bytes left in the chunk, 6 claimed
    // All 6 claimed bytes exist in the file and end in a zero, so nothing but the end of the chunk
    // can cause the refusal.
    stringPastChunk.insert(stringPastChunk.end(), {'a', 'b', 'c', 0, 'x', 0});
    std::vector<Case> cases = {
        {"size above the limit", big, true, 3},
        {"size beyond the file", beyond, true, 3},
        {"inner size beyond the outer chunk", innerBeyond, true, 3},
        {"string length 0xFFFFFFFF", hugeString, false, 0},
        {"string past its chunk", stringPastChunk, false, 0},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string name = "case" + std::to_string(index++);
        WriteFile(m_Dir / name, c.bytes);
        Seed(name.c_str(), c.bytes);
        ILoad* load = ILoad::CreateInterface(0, Path(name.c_str()).c_str());
        ASSERT_NE(nullptr, load);
        if (c.chunkFirst)
        {
            // Picks out the nested case, 24 bytes long, whose outer chunk is sound and has to be
            // opened first. The other two files have 8 and 12 bytes, and their first header is the
            // bad one.
            if (c.bytes.size() > 16)
            {
                ASSERT_TRUE(load->BeginChunk());
            }
            EXPECT_FALSE(load->BeginChunk());
        }
        else
        {
            ASSERT_TRUE(load->BeginChunk());
            // The text is filled beforehand to show that a failed read leaves its target
            // unchanged.
            BufString<32, 0> text("kept");
            EXPECT_FALSE(load->ReadString(text));
            EXPECT_STREQ("kept", text.Get());
            char buffer[16];
            // -1 means the stored length itself is refused, unlike a positive result, which asks
            // for a larger buffer.
            EXPECT_EQ(-1, load->ReadCString(buffer, sizeof(buffer)));
        }
        uint32_t error = 99;
        EXPECT_TRUE(load->GetError(&error));
        // A refused chunk size sets error state 3, while a refused string is told only by the
        // return value and leaves the state at 0.
        EXPECT_EQ(c.error, error);
        load->Release();
    }

    // 33 nested chunks: the 33rd is refused.
    Bytes deep;
    for (int i = 0; i < 33; ++i)
    {
        PutU32(deep, kTagInner);
        // Each size covers exactly the headers that follow, from 256 for the first down to 0 for
        // the last. Every size is therefore valid, and the depth alone can be the reason for the
        // refusal.
        PutU32(deep, uint32_t((32 - i) * 8));
    }
    WriteFile(m_Dir / "deep", deep);
    ILoad* load = ILoad::CreateInterface(0, Path("deep").c_str());
    ASSERT_NE(nullptr, load);
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(load->BeginChunk()) << i;
    WarningLines log;
    EXPECT_FALSE(load->BeginChunk());
    uint32_t error = 0;
    EXPECT_TRUE(load->GetError(&error));
    EXPECT_EQ(3u, error);
    load->Release();
}

// A save that goes wrong must not cost the player the previous one: once the error state is set,
// writes fail and the release leaves the old file as it was.
TEST_F(SaveLoadTest, ErrorsStopTheWriterAndKeepTheOldFile)
{
    Written(ISave::KIND_DEFAULT, "profile.sav", [](ISave& s) { s.WriteDword(1); });
    Bytes before = ReadFile(m_Dir / "profile.sav");
    Written(ISave::KIND_DEFAULT, "profile.sav",
            [](ISave& s)
            {
                // This value is accepted, so the new file already has content when the error is
                // set; it still must not replace the old one.
                EXPECT_TRUE(s.WriteDword(2));
                s.SetError(0xFFFF);
                EXPECT_FALSE(s.WriteDword(3));
                uint16_t code = 0;
                EXPECT_TRUE(s.GetError(&code));
                EXPECT_EQ(0xFFFF, code);
                EXPECT_FALSE(s.WriteBytes(nullptr, 0)); // refused while the error state is set
            });
    EXPECT_EQ(before, ReadFile(m_Dir / "profile.sav"));
    EXPECT_EQ(1u, std::distance(fs::directory_iterator(m_Dir), fs::directory_iterator{})); // nothing left beside it

    // A null buffer with a count above 0 is a mistake of the caller and ends in a fatal error, not
    // in a return value of false.
    Written(ISave::KIND_DEFAULT, "null.sav",
            [](ISave& s) { EXPECT_FATAL(s.WriteBytes(nullptr, 4), "buffer"); });
}

// Strings far longer than the 32 characters of the target type must come back whole, both through
// ReadString and through GetString.
TEST_F(SaveLoadTest, LongStringsComeFromTheLoadBuffer)
{
    std::string longText(2000, 'q');
    Written(ISave::KIND_DEFAULT, "long",
            [&](ISave& s)
            {
                s.BeginChunk(kTagABCD);
                s.WriteString(longText.c_str());
                // 767 characters and the zero make 768, already a multiple of four, so no padding
                // is added.
                s.WriteAlignedString(std::string(767, 'p').c_str());
                s.EndChunk();
            });
    ILoad* load = ILoad::CreateInterface(0, Path("long").c_str());
    ASSERT_NE(nullptr, load);
    ASSERT_TRUE(load->BeginChunk());
    BufString<32, 0> text;
    ASSERT_TRUE(load->ReadString(text));
    EXPECT_EQ(longText, text.Get());
    bool ok = false;
    EXPECT_EQ(std::string(767, 'p'), load->GetString(&ok).Get());
    EXPECT_TRUE(ok);
    // Both strings were consumed to the last byte, 4 + 2001 and 4 + 768, or the chunk would not be
    // at its end.
    EXPECT_TRUE(load->IsChunkEnd());
    load->Release();
}

// The writer accepts 92 open chunks and treats the 93rd as fatal. Its limit differs from that of
// the reader, which stops at 32.
TEST_F(SaveLoadTest, WriterChunkDepthIsBounded)
{
    for (uint32_t kind : {ISave::KIND_DEFAULT, ISave::KIND_ENDIAN})
    {
        Bytes file =
            Written(kind, "deep",
                    [kind](ISave& s)
                    {
                        for (int i = 0; i < 92; ++i)
                            s.BeginChunk(kTagInner);
                        EXPECT_FATAL(s.BeginChunk(kTagInner),
                                     kind == ISave::KIND_DEFAULT
                                         ? "DefaultFileSave::BeginChunk(INNR) -> Max chunk depth overflow.."
                                         : "DefaultFileSaveEndian::BeginChunk(INNR) -> Max chunk depth "
                                           "overflow..");
                        // One EndChunk more than there are open chunks. The extra call neither
                        // sets an error nor adds to the file, which stays at 92 headers.
                        for (int i = 0; i < 93; ++i)
                            s.EndChunk();
                        EXPECT_FALSE(s.GetError(nullptr));
                    });
        ASSERT_EQ(92u * 8u, file.size());
        // The outermost chunk holds the 91 other headers, 728 bytes or 0x2D8. The default writer
        // puts D8 02 at bytes 4 and 5, the endian writer 02 D8 at bytes 6 and 7.
        EXPECT_EQ(91u * 8u, kind == ISave::KIND_DEFAULT ? uint32_t(file[4]) | (uint32_t(file[5]) << 8)
                                                        : uint32_t(file[7]) | (uint32_t(file[6]) << 8));
    }
}

// On the saving side a pointer gets its id when first asked for, counting from 1, and keeps it; 0
// stands for null. On the loading side the table turns such ids back into pointers.
TEST_F(SaveLoadTest, SaveIdsAndRegisteredPointers)
{
    int a = 0, b = 0, c = 0;
    Written(ISave::KIND_DEFAULT, "ids",
            [&](ISave& s)
            {
                EXPECT_EQ(0u, s.GetSaveId(nullptr));
                EXPECT_EQ(1u, s.GetSaveId(&a));
                EXPECT_EQ(2u, s.GetSaveId(&b));
                EXPECT_EQ(1u, s.GetSaveId(&a));
            });
    EXPECT_EQ(nullptr, ILoad::GetRegisteredPointer(1)); // empty table
    ILoad::RegisterPointer(&a, 1);
    // A second pointer for an id that is taken does not replace the first: the lookup below still
    // gives &a. The entry uses up a place all the same.
    ILoad::RegisterPointer(&c, 1);
    ILoad::RegisterPointer(&b, 2);
    EXPECT_EQ(&a, ILoad::GetRegisteredPointer(1));
    EXPECT_EQ(&b, ILoad::GetRegisteredPointer(2));
    EXPECT_EQ(nullptr, ILoad::GetRegisteredPointer(0));
    EXPECT_EQ(nullptr, ILoad::GetRegisteredPointer(3));
    // Starts at 3 because three places are used, the repeated id among them, and so fills the
    // table exactly. The ids from 103 upwards stay clear of the 50 tried next.
    for (uint32_t i = 3; i < ILoad::kMaxPointers; ++i)
        ILoad::RegisterPointer(&c, 100 + i);
    WarningLines log;
    ILoad::RegisterPointer(&c, 50);
    EXPECT_TRUE(log.Contains("WARNING: ILoad::RegisterPointer - max pointers ids.."));
    EXPECT_EQ(nullptr, ILoad::GetRegisteredPointer(50));
    ILoad::ClearPointers();
    EXPECT_EQ(nullptr, ILoad::GetRegisteredPointer(1));
}

// The files that writers keep or leave beside their targets in a folder.
std::vector<fs::path> TempFiles(const fs::path& dir)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
    {
        const std::string name = e.path().filename().string();
        // The size test comes before substr because size() - 4 would wrap round for a shorter
        // name.
        if (name.find(".~") != std::string::npos && name.size() > 4 && name.substr(name.size() - 4) == ".tmp")
            out.push_back(e.path());
    }
    return out;
}

// Gives a file of 8 + 4 * count bytes, so 50 words make 208. Saves with different words or counts
// can't be mistaken for one another.
void WriteWords(ISave& s, uint32_t word, int count)
{
    s.BeginChunk(kTagABCD);
    for (int i = 0; i < count; ++i)
        s.WriteDword(word);
    s.EndChunk();
}

// A file whose read gives fewer bytes than its size says (here a system file that always does)
// is not read as a shorter file: every read fails, with the error state of a failed read.
TEST_F(SaveLoadTest, AFileReadOnlyInPartIsNotTakenWhole)
{
    // Files in sysfs commonly report a whole page as their size, while a read gives a short text
    // such as "0-7" and a line end.
    const char* shortRead = "/sys/devices/system/cpu/online";
    if (!fs::exists(shortRead) || fs::file_size(shortRead) <= 8)
        GTEST_SKIP() << "no file whose read is shorter than its size";
    WarningLines log;
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, shortRead);
    ASSERT_NE(nullptr, load);
    uint32_t code = 99;
    // Opening succeeds and the state is still 0; the failure shows with the reads that follow.
    EXPECT_TRUE(load->GetError(&code));
    EXPECT_EQ(0u, code);
    bool ok = true;
    load->GetInt(&ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(load->BeginChunk());
    // Reports the end although nothing was read, so a loop that runs until IsChunkEnd stops on
    // such a file.
    EXPECT_TRUE(load->IsChunkEnd());
    load->Release();
    EXPECT_TRUE(log.Contains(std::string("WARNING: File <") + shortRead + "> could be read only in part"));
}

TEST_F(SaveLoadTest, SaveThatCannotReplaceTheOldFileIsReportedAndKept)
{
    const Bytes expected = Written(ISave::KIND_DEFAULT, "reference.sav", [](ISave& s) { WriteWords(s, 7, 50); });
    // A folder holds the save's name, so the finished file cannot be moved there.
    const std::string path = Path("slot.sav");
    // The folder is not empty, so a rename can't put a file in its place.
    fs::create_directories(path + "/inside");
    ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    ASSERT_NE(nullptr, save);
    WriteWords(*save, 7, 50);
    WarningLines log;
    testing::internal::CaptureStderr();
    // Close is the call that tells whether the save arrived. Release returns nothing here, so a
    // caller that skips Close would have to rely on the warning.
    EXPECT_FALSE(save->Close());
    const std::string err = testing::internal::GetCapturedStderr();
    uint16_t code = 0;
    EXPECT_TRUE(save->GetError(&code));
    EXPECT_EQ(ISave::ERROR_NOT_IN_PLACE, code);
    // rfind with position 0 matches only at the start, so the warning must be the first thing on
    // standard error.
    EXPECT_EQ(err.rfind("WARNING: Save file <" + path + "> could not be put in place", 0), 0u) << err;
    EXPECT_FALSE(save->WriteDword(1));
    save->Release();
    const std::vector<fs::path> kept = TempFiles(m_Dir);
    ASSERT_EQ(1u, kept.size());
    // The kept file is complete, byte for byte what a successful save gives, so the player's data
    // can still be recovered from it.
    EXPECT_EQ(expected, ReadFile(kept[0]));
    EXPECT_TRUE(log.Contains("WARNING: Save file <" + path + "> could not be put in place"));
    EXPECT_TRUE(log.Contains("the saved data is kept in <" + kept[0].string() + ">"));

    // The next save of that name, once it can be put in place, clears what was kept.
    fs::remove_all(path);
    ISave* next = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    ASSERT_NE(nullptr, next);
    EXPECT_TRUE(next->Close());
    next->Release();
    EXPECT_TRUE(TempFiles(m_Dir).empty());
}

// Two writers are open on one path at the same time. Each must gather its data apart from the
// other: in a shared file, the 8008 bytes of one and the 48 of the other would mix. The one
// released last decides what remains.
TEST_F(SaveLoadTest, WritersOfOnePathAtOnceEachWriteAWholeFile)
{
    const Bytes first = Written(ISave::KIND_DEFAULT, "first", [](ISave& s) { WriteWords(s, 0xAAAAAAAA, 2000); });
    const Bytes second = Written(ISave::KIND_DEFAULT, "second", [](ISave& s) { WriteWords(s, 0xBBBBBBBB, 10); });
    const std::string path = Path("game.sav");
    ISave* a = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    ISave* b = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    ASSERT_TRUE(a != nullptr && b != nullptr);
    WriteWords(*a, 0xAAAAAAAA, 2000);
    WriteWords(*b, 0xBBBBBBBB, 10);
    a->Release();
    EXPECT_EQ(first, ReadFile(path));
    b->Release();
    EXPECT_EQ(second, ReadFile(path));
}

TEST_F(SaveLoadTest, KilledOrFullSaveLeavesTheOldFileWhole)
{
    const Bytes old = Written(ISave::KIND_DEFAULT, "game.sav", [](ISave& s) { WriteWords(s, 1, 100); });
    const std::string path = Path("game.sav");
    // Returns 0 if the save was put in place, 1 if no writer could be made, 2 if Close failed with
    // a write error and 3 if it failed otherwise. As a plain number, the result can also serve as
    // a child's exit code.
    auto save = [&]() -> int
    {
        ISave* s = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        if (s == nullptr)
            return 1;
        for (int i = 0; i < 1000; ++i) // no chunk: nothing seeks, so the data stays buffered
            s->WriteDword(2);
        const bool placed = s->Close();
        uint16_t code = 0;
        const bool failed = s->GetError(&code);
        s->Release();
        return placed ? 0 : failed && code == ISave::ERROR_WRITE ? 2 : 3;
    };

    // Killed in the middle of writing.
    vtest::ChildResult killed = vtest::RunInChild(
        [&]
        {
            vtest::KillInsideWrite("game.sav", 1000);
            return save();
        });
    EXPECT_EQ(SIGKILL, killed.signal);
    EXPECT_EQ(old, ReadFile(path));
    // A killed process can't tidy up, so its unfinished file stays beside the untouched old one.
    EXPECT_EQ(1u, TempFiles(m_Dir).size());

    // A full disk found when the buffered data is flushed at the end: reported at Close.
    vtest::ChildResult full = vtest::RunInChild(
        [&]
        {
            // 1000 bytes is less than the 4000 the save needs. The limit is set in a child so that
            // it does not hold for the rest of the test process.
            vtest::LimitFileSize(1000);
            return save();
        });
    EXPECT_TRUE(full.exited);
    EXPECT_EQ(2, full.code); // not placed, and the error state says a write failed
    EXPECT_EQ(old, ReadFile(path));
    EXPECT_TRUE(TempFiles(m_Dir).empty()); // the killed writer's file went with this save

    EXPECT_EQ(0, save());
    // 1000 values of 4 bytes, with no chunk header because the save opens no chunk.
    EXPECT_EQ(4000u, ReadFile(path).size());

    // A write refused on the way (a full disk) is said on standard error as in the log, once.
    VFS_SetAtomicHook([](int stage, const char*, uint64_t written)
                      { return stage == VFS_ATOMIC_STAGE_WRITE && written > 40 ? 0 : 1; });
    WarningLines log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(2, save());
    const std::string err = testing::internal::GetCapturedStderr();
    // The hook is global and would go on refusing writes in later saves of this process.
    VFS_SetAtomicHook(nullptr);
    EXPECT_EQ(4000u, ReadFile(path).size());
    const std::string told = "WARNING: Save file <" + path + "> could not be written (";
    EXPECT_EQ(err.rfind(told, 0), 0u) << err;
    // The first line end is also the last character, so exactly one line was written.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_TRUE(log.Contains(told));
}

} // namespace
} // namespace Vesk
