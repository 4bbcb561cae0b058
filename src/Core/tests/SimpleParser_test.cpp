/*
 * Runs the line parser and the file cache on files that are mostly held in memory by the file
 * system library. The fixture's server starts that library, so a test can add memory files, start
 * a parse, pick a line with SetLine and then read that line's arguments by index. Expected
 * warnings are caught by swapping the global log device for a local one, which has to be swapped
 * back before it goes out of scope. The cache tests follow paths from the root prefix to the entry
 * and check which loads share data. The closing test writes seed files to disk instead of checking
 * the parser.
 */
#include "Core/FileCache.h"
#include "Core/SimpleParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "resvault/resvault.h"
#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

// Hands the library a heap copy that is not freed here, so the caller's string may go away at
// once. ASSERT_EQ leaves only this helper: after a failed add the calling test is marked failed
// but runs on.
void AddMemoryFile(const char* name, const std::string& text)
{
    // malloc(0) may return null, so an empty text still asks for one byte.
    void* block = std::malloc(text.size() > 0 ? text.size() : 1);
    std::memcpy(block, text.data(), text.size());
    ASSERT_EQ(VFS_AddMemoryFile(name, block, int(text.size())), 1) << name;
}

// Joins all writes into one string, so a search finds a message even when it arrives in several
// pieces.
struct CaptureDevice : OutputDevice
{
    std::string text;
    void Write(const char* t) override { text += t; }
};

struct ParserTest : ::testing::Test
{
    RootServer server; // starts the file system library
};

// Cuts one argument out of the line, since the pointer from GetArgStart runs on into the text
// behind it. Quotes and angle brackets stay in the result. The signed comparison ends a plain word
// at the terminator, at blanks and control characters, and at bytes from 128 on, which are
// negative as signed char.
std::string Arg(SimpleParser& parser, uint32_t index)
{
    const char* start = parser.GetArgStart(index);
    const char* end = start;
    // An argument runs to its separator (the arguments are not terminated).
    if (*start == '"' || *start == '<')
    {
        const char* close = std::strchr(start + 1, *start == '"' ? '"' : '>');
        // Without a closing mark the argument is the rest of the line.
        end = close != nullptr ? close + 1 : start + std::strlen(start);
    }
    else
        while (static_cast<signed char>(*end) > 32)
            ++end;
    return std::string(start, end);
}

TEST_F(ParserTest, CutsLinesAtCrLfAndLoneLf)
{
    AddMemoryFile("lines.txt", "first\r\nsecond\nthird\r\n");
    SimpleParser parser;
    ASSERT_TRUE(parser.StartParseFile("lines.txt"));
    EXPECT_STREQ(parser.GetFileName(), "lines.txt");
    ASSERT_EQ(parser.GetNumLines(), 4u); // ending with a break leaves an empty last line
    EXPECT_STREQ(parser.GetLine(0), "first");
    EXPECT_STREQ(parser.GetLine(1), "second");
    EXPECT_STREQ(parser.GetLine(2), "third");
    EXPECT_STREQ(parser.GetLine(3), "");
    // Four lines have the indices 0 to 3, so 4 is the first one that gives null.
    EXPECT_EQ(parser.GetLine(4), nullptr);
    parser.SetLine(3);
    EXPECT_EQ(parser.GetNumArgs(), 0u);
    parser.SetLine(9); // beyond the lines: nothing changes
    EXPECT_EQ(parser.GetCurrentLine(), 3u);
}

TEST_F(ParserTest, SplitsArgumentsWithQuotesGroupsAndComments)
{
    // A hex escape swallows every hex digit that follows it. The letters after \x01 and \xC3 are
    // 't' and 'w', which are none, so each escape ends where it should; a word starting with a to
    // f would need a split literal.
    AddMemoryFile("subtitles.txt", "12.5 14 \"Hello // there, friend\" // said twice\r\n"
                                   "   // only a comment\r\n"
                                   "<a group with spaces> next\t\x01tab \xC3word\r\n"
                                   "1.0 2.0 3.5;\r\n"
                                   "\"unterminated text\r\n"
                                   "x\"y\"z");
    SimpleParser parser;
    ASSERT_TRUE(parser.StartParseFile("subtitles.txt"));

    parser.SetLine(0);
    ASSERT_EQ(parser.GetNumArgs(), 3u);
    EXPECT_FLOAT_EQ(parser.GetFloat(0), 12.5f);
    EXPECT_FLOAT_EQ(parser.GetFloat(1), 14.0f);
    char text[64];
    // GetString drops the quotes, and the slashes between them do not start a comment.
    EXPECT_STREQ(parser.GetString(2, text, sizeof(text)), "Hello // there, friend");
    EXPECT_EQ(parser.GetString(2, text, 22), nullptr); // 22 characters need 23 bytes
    EXPECT_STREQ(parser.GetString(2, text, 23), "Hello // there, friend");
    // Argument 0 is the bare 12.5: GetString gives null for an argument that is not quoted.
    EXPECT_EQ(parser.GetString(0, text, sizeof(text)), nullptr);

    parser.SetLine(1);
    EXPECT_EQ(parser.GetNumArgs(), 0u);

    parser.SetLine(2);
    // The bracketed group counts as one argument despite its spaces, which makes four with next,
    // tab and word.
    ASSERT_EQ(parser.GetNumArgs(), 4u);
    EXPECT_EQ(Arg(parser, 0), "<a group with spaces>");
    EXPECT_EQ(Arg(parser, 1), "next");
    EXPECT_EQ(Arg(parser, 2), "tab"); // control characters and bytes from 128 on separate
    EXPECT_EQ(Arg(parser, 3), "word");

    parser.SetLine(3);
    ASSERT_EQ(parser.GetNumArgs(), 3u);
    EXPECT_FLOAT_EQ(parser.GetFloat(2), 3.5f);
    EXPECT_EQ(std::string(parser.GetArgStart(0)), "1.0 2.0 3.5"); // the ';' was removed

    parser.SetLine(4); // a missing closing quote ends the splitting
    ASSERT_EQ(parser.GetNumArgs(), 1u);
    // The unclosed text still counts as an argument, but it cannot be read as a string.
    EXPECT_EQ(parser.GetString(0, text, sizeof(text)), nullptr);

    // Quotes in the middle of a word do not start a new argument, so x"y"z stays whole.
    parser.SetLine(5);
    EXPECT_EQ(parser.GetNumArgs(), 1u);

    test::FatalTrap trap;
    // The current line has one argument, so index 1 is the first one out of range.
    EXPECT_FATAL(parser.GetFloat(1), "dwArgN < m_dwNumArgs");
    EXPECT_FATAL(parser.GetString(0, nullptr, 4), "szStrTo != NULL && dwMaxLen > 0");
}

TEST_F(ParserTest, MissingEmptyAndOverlongInputs)
{
    SimpleParser parser;
    EXPECT_FALSE(parser.StartParseFile("missing.txt"));
    // An empty file on disk (the library keeps no empty memory files).
    const std::string dir = std::string(VESK_TEST_TMP_DIR) + "/simple_parser";
    std::filesystem::create_directories(dir);
    const std::string empty = dir + "/empty.txt";
    std::ofstream(empty).close();
    // An empty file is refused just like a missing one, and the parser is left with no lines to
    // step through.
    EXPECT_FALSE(parser.StartParseFile(empty.c_str()));
    EXPECT_EQ(parser.GetNumLines(), 0u);
    EXPECT_EQ(parser.ParseLine(), 0);

    // More arguments than the parser has slots: a warning, the first 256 kept, no write beyond.
    std::string many;
    // Builds 300 arguments with the single z at index 255, the last slot that is kept. Finding it
    // there later shows that the first 256 survive in order.
    for (int i = 0; i < 300; ++i)
        many += i < 255 ? "a " : i == 255 ? "z " : "b ";
    AddMemoryFile("many.txt", many);
    ASSERT_TRUE(parser.StartParseFile("many.txt"));
    {
        CaptureDevice capture;
        OutputDevice* saved = GetLogOutputDevice();
        SetLogOutputDevice(&capture);
        // Selecting the line also splits it, so the warning is written during this call and the
        // capture need only surround it.
        parser.SetLine(0);
        SetLogOutputDevice(saved);
        EXPECT_NE(capture.text.find(
                      "WARNING: Line 1 of <many.txt> has more than 256 arguments; the rest is ignored"),
                  std::string::npos)
            << capture.text;
    }
    ASSERT_EQ(parser.GetNumArgs(), 256u);
    // Compares two characters only, because the argument is followed by the rest of the line.
    EXPECT_EQ(std::strncmp(parser.GetArgStart(255), "z ", 2), 0);

    // A line longer than the line buffer is cut to 1,022 characters.
    AddMemoryFile("long.txt", std::string(2000, 'q'));
    ASSERT_TRUE(parser.StartParseFile("long.txt"));
    parser.SetLine(0);
    ASSERT_EQ(parser.GetNumArgs(), 1u);
    EXPECT_EQ(std::strlen(parser.GetArgStart(0)), 1022u);
}

TEST_F(ParserTest, FileCacheLoadsOnceAndRemembersFailures)
{
    // From here on the prefix ai: stands for data\ai\, so ai:rules.txt resolves to the memory file
    // added next.
    server.SetRootPath("ai", "data\\ai\\");
    AddMemoryFile("data\\ai\\rules.txt", "rules");
    FileCache cache;
    CaptureDevice log;
    OutputDevice* saved = GetLogOutputDevice();
    SetLogOutputDevice(&log);

    // Find only looks among the entries and loads nothing, hence null before the first Load.
    EXPECT_EQ(cache.Find("ai:rules.txt").data, nullptr);
    const FileCache::Result first = cache.Load("ai:rules.txt");
    ASSERT_NE(first.data, nullptr);
    EXPECT_EQ(std::string(first.data, first.size), "rules");
    const FileCache::Result again = cache.Load("AI:rules.txt"); // resolves to the same bytes
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(cache.Find("ai:rules.txt").data, first.data);
    EXPECT_EQ(cache.GetNumEntries(), 1u);
    // Another letter case of the resolved path is another entry.
    const FileCache::Result other = cache.Load("DATA\\AI\\rules.txt");
    EXPECT_EQ(cache.GetNumEntries(), 2u);
    EXPECT_NE(other.data, first.data);

    const FileCache::Result missing = cache.Load("ai:missing.txt");
    EXPECT_EQ(missing.data, nullptr);
    EXPECT_EQ(missing.size, 0u);
    // The file exists from now on, but the failed load has left an entry that keeps answering null
    // until Reset.
    AddMemoryFile("data\\ai\\missing.txt", "late");
    EXPECT_EQ(cache.Load("ai:missing.txt").data, nullptr); // not retried
    SetLogOutputDevice(saved);
    EXPECT_NE(log.text.find("Loading file: <data\\ai\\rules.txt>..."), std::string::npos);
    EXPECT_NE(log.text.find("WARNING: Can't load file <data\\ai\\missing.txt>"), std::string::npos);

    cache.Reset();
    EXPECT_EQ(cache.GetNumEntries(), 0u);
    // Reset dropped the remembered failure too, so this load goes to the library again and finds
    // the late file.
    EXPECT_EQ(std::string(cache.Load("ai:missing.txt").data, 4), "late");
}

TEST_F(ParserTest, FileCacheKeepsDataPointersWhenItsEntriesMove)
{
    FileCache cache;
    std::vector<const char*> pointers;
    for (int i = 0; i < 129; ++i)
    {
        const std::string name = "file" + std::to_string(i) + ".bin";
        AddMemoryFile(name.c_str(), name);
        pointers.push_back(cache.Load(name.c_str()).data);
        ASSERT_NE(pointers.back(), nullptr);
        // The first 128 entries fit inside the cache object; the 129th, at i == 128, moves them to
        // the heap.
        EXPECT_EQ(cache.EntriesOnHeap(), i == 128);
    }
    for (int i = 0; i < 129; ++i)
    {
        const std::string name = "file" + std::to_string(i) + ".bin";
        // Entries keep their load order, so index i is still file i after the move, with the same
        // data pointer as before it.
        EXPECT_EQ(cache.GetEntry(uint32_t(i)).data, pointers[size_t(i)]);
        EXPECT_EQ(cache.Load(name.c_str()).data, pointers[size_t(i)]);
    }
}

} // namespace
} // namespace Vesk

namespace Vesk
{
namespace
{

// Seeds for the line-parser fuzz target.
TEST(SimpleParserFuzzSeeds, WriteSeeds)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "simple_parser";
    std::filesystem::create_directories(dir);
    const char* seeds[] = {"12.5 14 \"Hello there\" // comment\r\n<a group> x\r\n",
                           "1.0 2.0 3.5;\nnext line\n\"open", "// only\r\n\r\n"};
    int n = 0;
    for (const char* seed : seeds)
    {
        // Binary mode keeps the \r\n pairs as they are on systems that translate line ends. The
        // files are named seed0, seed1 and seed2, and a later run overwrites them.
        std::ofstream out(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        out << seed;
        EXPECT_TRUE(out.good());
    }
}

} // namespace
} // namespace Vesk
