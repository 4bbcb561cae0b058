// The world file's chunk walk and the chunk window: every chunk is seen in order with exactly its
// declared bytes, whatever its reader consumes; broken layouts end the walk with a warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogLines.h"
#include "TerrainWorld/TWorldLoaderChunks.h"
#include "WorldFileTestSupport.h"

namespace Vesk
{
namespace
{

using worldfile::Bytes;
using worldfile::ChunkTag;
using worldfile::WorldComposer;

// Reads as many u32 values of each chunk as it is told (more than the chunk holds, on purpose)
// and records what it saw.
struct RecordingVisitor : TWorldChunkVisitor
{
    // The number of words to try for in each chunk. 0 leaves the chunks untouched, and 9 runs past
    // the end of every chunk in the walk test.
    uint32_t wordsToRead = 0;
    std::vector<uint32_t> tags;
    std::vector<std::vector<uint32_t>> words;
    // An entry is added to both lists before anything is read, so an empty chunk still counts and
    // words[i] belongs to tags[i]. The loop ends at the wanted number or at the first read that
    // the chunk's window refuses, whichever comes first.
    void OnChunk(uint32_t tag, TWorldChunkStream& chunk) override
    {
        tags.push_back(tag);
        words.emplace_back();
        uint32_t w;
        for (uint32_t i = 0; i < wordsToRead && TWorldRead::U32(&chunk, w); ++i)
            words.back().push_back(w);
    }
};

// Builds a payload of 4 bytes per value; an empty list gives an empty chunk.
Bytes Words(std::initializer_list<uint32_t> values)
{
    worldfile::ByteWriter out;
    for (uint32_t v : values)
        out.U32(v);
    return out.Get();
}

// expectedWords lists how many words were read from each chunk, in file order. It runs parallel to
// expectedTags.
struct WalkCase
{
    const char* name;
    uint32_t wordsToRead;
    std::vector<uint32_t> expectedTags;
    std::vector<size_t> expectedWords;
};

TEST(WorldFileChunks, EveryChunkIsReadFromItsOwnStartWhateverTheReaderConsumes)
{
    // Chunks of three, zero and one word. The empty one in the middle checks that the walk moves
    // on without any payload, and the 7 in the last one shows where reading resumed.
    WorldComposer file;
    file.AddChunk(ChunkTag("AAAA"), Words({1, 2, 3}));
    file.AddChunk(ChunkTag("BBBB"), {});
    file.AddChunk(ChunkTag("CCCC"), Words({7}));
    test::MemoryWorldFile mem("walk.vwd", file.Build());
    // The words read are the smaller of the wish and the chunk's own size: a wish of 9 gives 3, 0
    // and 1. The tags are the same in each row, because what a reader consumes must not move the
    // walk.
    const WalkCase cases[] = {
        {"reads nothing", 0, {ChunkTag("AAAA"), ChunkTag("BBBB"), ChunkTag("CCCC")}, {0, 0, 0}},
        {"reads part", 1, {ChunkTag("AAAA"), ChunkTag("BBBB"), ChunkTag("CCCC")}, {1, 0, 1}},
        {"tries past the end", 9, {ChunkTag("AAAA"), ChunkTag("BBBB"), ChunkTag("CCCC")}, {3, 0, 1}},
    };
    for (const WalkCase& c : cases)
    {
        // Opened again for each case, so that no case starts where the previous walk left the
        // stream.
        IFileStream* s = VFS_OpenFile(mem.Name(), VFS_OPEN_EXISTING);
        ASSERT_NE(s, nullptr);
        RecordingVisitor v;
        v.wordsToRead = c.wordsToRead;
        EXPECT_TRUE(TWorldWalkChunks(s, mem.Name(), v)) << c.name;
        EXPECT_EQ(v.tags, c.expectedTags) << c.name;
        for (size_t i = 0; i < v.words.size() && i < c.expectedWords.size(); ++i)
            EXPECT_EQ(v.words[i].size(), c.expectedWords[i]) << c.name << " chunk " << i;
        // Guards the index below: the third chunk must have been visited and at least one word
        // asked for.
        if (v.words.size() == 3 && c.wordsToRead >= 1)
        {
            EXPECT_EQ(v.words[2][0], 7u) << c.name << ": the third chunk starts at its own first byte";
        }
        VFS_CloseFile(s);
    }
}

TEST(WorldFileChunks, BrokenLayoutsAreReportedAndTheWalkStops)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool result;
        size_t chunks;
        const char* warning;
    };
    // One whole chunk followed by three stray bytes. The offset 20 in the warning is where the
    // first chunk ends and the torn header begins.
    WorldComposer torn;
    torn.AddChunk(ChunkTag("AAAA"), Words({1}));
    torn.AddRaw({0x41, 0x41, 0x41}); // three bytes of a next chunk header
    WorldComposer past;
    past.AddChunk(ChunkTag("AAAA"), Words({1}));
    // The third argument replaces the declared size: the header says 4000 while 8 bytes of payload
    // follow.
    past.AddChunk(ChunkTag("PROP"), Words({1, 2}), 4000);
    Bytes wrongMagic = WorldComposer().Build();
    wrongMagic[0] = 'X';
    // A bad or missing magic makes the walk return false. Damage further on returns true, and the
    // chunks before it have already been handed to the visitor, hence the count of 1.
    const Case cases[] = {
        {"magic and header only", WorldComposer().Build(), true, 0, nullptr},
        {"wrong magic", wrongMagic, false, 0, "WARNING: Unrecognized file identifier <broken.vwd>"},
        {"shorter than the magic", Bytes{'K', 'V'}, false, 0, "WARNING: Unrecognized file identifier"},
        {"torn chunk header", torn.Build(), true, 1, "WARNING: Torn vwd chunk header at offset 20"},
        {"chunk past the end", past.Build(), true, 1, "WARNING: vwd chunk('PROP',4000) runs past the end"},
    };
    for (const Case& c : cases)
    {
        test::MemoryWorldFile mem("broken.vwd", c.bytes);
        IFileStream* s = VFS_OpenFile(mem.Name(), VFS_OPEN_EXISTING);
        ASSERT_NE(s, nullptr) << c.name;
        test::LogLines log;
        RecordingVisitor v;
        EXPECT_EQ(TWorldWalkChunks(s, mem.Name(), v), c.result) << c.name;
        EXPECT_EQ(v.tags.size(), c.chunks) << c.name;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning)) << c.name << ": " << (log.lines.empty() ? "" : log.lines[0]);
        }
        else
        {
            // Here a null warning means that nothing at all may be logged, so an intact file has
            // to load silently.
            EXPECT_TRUE(log.lines.empty()) << c.name << ": " << (log.lines.empty() ? "" : log.lines[0]);
        }
        VFS_CloseFile(s);
    }
}

TEST(WorldFileChunks, FieldReadersStopAtTheWindowsEnd)
{
    // The fields are laid end to end and read back in the same order, so each check also depends
    // on the previous reader having stopped in the right place.
    worldfile::ByteWriter out;
    out.U32(0xAABBCCDD);
    worldfile::SizedString(out, "lamp");
    worldfile::SizedString(out, std::string(20, 'x')); // longer than the reader's buffer
    out.U16(9);                                        // claims 9 bytes, 2 follow
    out.U8('a');
    out.U8('b');
    test::MemoryWorldFile mem("fields.bin", out.Get(), false);
    IFileStream* s = VFS_OpenFile(mem.Name(), VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    TWorldChunkStream window(s, 0, s->GetSize());
    uint32_t word = 0;
    ASSERT_TRUE(TWorldRead::U32(&window, word));
    EXPECT_EQ(word, 0xAABBCCDDu) << "little-endian";
    // Eight bytes hold seven characters and the terminator. "lamp" fits, and of the twenty x seven
    // remain.
    char name[8];
    ASSERT_TRUE(TWorldRead::SizedString(&window, name, sizeof(name)));
    EXPECT_STREQ(name, "lamp");
    ASSERT_TRUE(TWorldRead::SizedString(&window, name, sizeof(name)));
    EXPECT_STREQ(name, "xxxxxxx") << "cut to the buffer, terminated in its last byte";
    // The four bytes left are the 16-bit length of 9 and the two letters after it. Had the reader
    // left the cut part of the long name in place, the next length would be read from the middle
    // of it.
    EXPECT_EQ(TWorldRead::Remaining(&window), 4u) << "the rest of the long name is skipped";
    EXPECT_FALSE(TWorldRead::SizedString(&window, name, sizeof(name))) << "a length past the window";
    // 0x40000001 * 4 is 0x100000004. Cut to 32 bits that would be 4, a size that looks harmless.
    EXPECT_FALSE(TWorldRead::CountFits(&window, 0x40000001u, 4)) << "counts are checked in 64 bits";

    // A second window on the same stream, starting at byte 4 and asking for 1000 bytes. It gets
    // what the stream has left from there.
    TWorldChunkStream tail(s, 4, 1000);
    EXPECT_EQ(tail.GetSize(), s->GetSize() - 4) << "a window never reaches past its parent";
    EXPECT_FALSE(tail.Seek(1, 2));
    VFS_CloseFile(s);
}

} // namespace
} // namespace Vesk
