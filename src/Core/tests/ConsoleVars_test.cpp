/*
 * Tests the console from text to effect: a line is split into arguments, its first word selects a
 * registered command, and the command may look up a typed variable and set it. Variables and
 * commands enter lists when they are constructed and are found by name without regard to case.
 * Executing a line needs an argument list to be installed first, which the command fixture does
 * and undoes around each of its tests. The later tests run whole command files from memory and
 * write seed inputs for fuzzing.
 */
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/ParseArgs.h"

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

// Constructed at file scope, so it is registered before the tests run and is still there when the
// variables local to a test are gone.
ConVar s_TestUse3dc("r_use3dc_test", false);

// --- ParseArgs ------------------------------------------------------------------------------

TEST(ParseArgs, SplitsAtSpacesAndKeepsQuotedArgumentsWhole)
{
    ParseArgs args(32, 1024);
    ASSERT_EQ(args.Parse("  setv name \"a b\"  "), 3);
    EXPECT_STREQ(args.GetArg(0), "setv");
    EXPECT_STREQ(args.GetArg(1), "name");
    EXPECT_STREQ(args.GetArg(2), "\"a b\"");
    char buffer[16];
    // GetString drops the quotes and returns the whole text between them. GetWord ignores quoting
    // and stops at the first space, so the same argument gives a quote and one letter.
    EXPECT_STREQ(args.GetString(2, buffer, sizeof(buffer)), "a b");
    EXPECT_STREQ(args.GetWord(2, buffer, sizeof(buffer)), "\"a");
    EXPECT_EQ(args.GetString(1, buffer, sizeof(buffer)), nullptr); // no quotes
    EXPECT_EQ(args.GetString(2, buffer, 3), nullptr);              // "a b" needs 4 bytes
    EXPECT_STREQ(args.GetString(2, buffer, 4), "a b");
    // Four letters and the terminator need five bytes. A buffer that is too small gives null
    // instead of a cut word.
    EXPECT_EQ(args.GetWord(0, buffer, 4), nullptr);
    EXPECT_STREQ(args.GetWord(0, buffer, 5), "setv");

    EXPECT_EQ(args.Parse(""), 0);
    EXPECT_EQ(args.Parse("   "), 0);
    // Single quotes, tabs inside an argument, an unterminated quote running to the end.
    ASSERT_EQ(args.Parse("say 'x  y' a\tb \"open end"), 4);
    EXPECT_STREQ(args.GetArg(1), "'x  y'");
    // A tab does not separate arguments, so this stays one argument of three characters.
    EXPECT_STREQ(args.GetArg(2), "a\tb");
    EXPECT_STREQ(args.GetArg(3), "\"open end");
    // The unterminated quote was accepted as an argument, but without a closing quote it does not
    // count as a string.
    EXPECT_EQ(args.GetString(3, buffer, sizeof(buffer)), nullptr);
}

TEST(ParseArgs, ReadsNumbersAndBooleans)
{
    ParseArgs args(32, 1024);
    // The positions run from 0 (0x10) to 13 (the quoted 1). The hexadecimal prefix is accepted in
    // both cases, and 0X1F is 1 * 16 + 15 = 31.
    ASSERT_EQ(args.Parse("0x10 16 x 0X1F -7 12abc 2.5 nan? 1 TRUE true yes 0 \" 1\""), 14);
    EXPECT_EQ(args.GetInt(0), 16);
    EXPECT_EQ(args.GetInt(1), 16);
    // Text that does not start with a number reads as zero, while 12abc keeps the digits before
    // the first letter.
    EXPECT_EQ(args.GetInt(2), 0);
    EXPECT_EQ(args.GetInt(3), 31);
    EXPECT_EQ(args.GetInt(4), -7);
    EXPECT_EQ(args.GetInt(5), 12);
    EXPECT_FLOAT_EQ(args.GetFloat(6), 2.5f);
    EXPECT_EQ(args.GetFloat(2), 0.0f);
    EXPECT_TRUE(args.GetBool(8));
    EXPECT_TRUE(args.GetBool(9));
    EXPECT_TRUE(args.GetBool(10));
    // Of the words tried, 1 and true in either case count as true; yes does not.
    EXPECT_FALSE(args.GetBool(11));
    EXPECT_FALSE(args.GetBool(12));

    ParseArgs spaced(4, 64);
    ASSERT_EQ(spaced.Parse("'  1'"), 1);
    EXPECT_FALSE(spaced.GetBool(0)); // the quote comes first
}

TEST(ParseArgs, OutsideLinesAreBoundedBySlotsAndBuffer)
{
    // More arguments than slots: the first slots are taken, nothing is written beyond them.
    ParseArgs args(32, 1024);
    std::string line;
    for (int i = 0; i < 40; ++i)
        line += "a" + std::to_string(i) + " ";
    // The line holds a0 to a39. The slots take a0 to a31, and the result is the number stored, not
    // the number seen.
    EXPECT_EQ(args.Parse(line.c_str()), 32);
    EXPECT_STREQ(args.GetArg(31), "a31");

    // A line longer than the buffer is cut to the buffer.
    ParseArgs small(8, 16);
    EXPECT_EQ(small.Parse("abcdefghijklmnopqrstuvwxyz"), 1);
    // The 16 bytes hold 15 letters and the terminator, so the text ends at o.
    EXPECT_STREQ(small.GetArg(0), "abcdefghijklmno");

    test::FatalTrap trap;
    EXPECT_FATAL(args.GetArg(32), "i < m_nNumArgs");
    // A negative index must be refused by its own half of the condition, since it would pass a
    // test of the upper bound alone.
    EXPECT_FATAL(args.GetInt(-1), "arg >= 0 && arg < m_nNumArgs");
    EXPECT_FATAL(args.GetBool(40), "arg >= 0 && arg < m_nNumArgs");
    EXPECT_FATAL(args.Parse(nullptr), "str");
}

// --- ConVar ---------------------------------------------------------------------------------

TEST(ConVar, RegistersInOrderAndIsFoundWithoutCase)
{
    EXPECT_EQ(ConVar::Find("R_USE3DC_TEST"), &s_TestUse3dc);
    {
        ConVar a("test_a", 1);
        ConVar b("test_b", 2.0f);
        // A second variable of the same name is not refused. It joins the list at the end, where a
        // search reaches it last.
        ConVar duplicate("TEST_A", 3);
        EXPECT_EQ(ConVar::Find("test_a"), &a); // the first match wins
        EXPECT_EQ(a.GetNext(), &b);
        EXPECT_EQ(g_cvarListTail, &duplicate);
        int count = 0;
        for (ConVar* v = ConVar::GetFirst(); v != nullptr; v = v->GetNext())
            ++count;
        // The file-scope variable and the three above make four. It is a lower bound because other
        // variables may be registered in the same program.
        EXPECT_GE(count, 4);
    }
    // Leaving the block destroyed the variables, and each must take itself off the list. The tail
    // has to move back as well, or the next registration would be linked to a dead object.
    EXPECT_EQ(ConVar::Find("test_a"), nullptr);
    EXPECT_EQ(ConVar::Find("test_b"), nullptr);
    EXPECT_EQ(g_cvarListTail->GetNext(), nullptr);
}

TEST(ConVar, TypedAccessorsAssertTheirType)
{
    ConVar flag("test_flag", true);
    ConVar count("test_count", 7);
    ConVar scale("test_scale", 0.5f);
    ConVar text("test_text", "hello");
    EXPECT_EQ(flag.GetType(), ConVar::T_BOOL);
    EXPECT_EQ(count.GetType(), ConVar::T_INT);
    EXPECT_EQ(scale.GetType(), ConVar::T_FLOAT);
    EXPECT_EQ(text.GetType(), ConVar::T_STRING);
    EXPECT_TRUE(flag.GetBool());
    EXPECT_EQ(count.GetInt(), 7);
    EXPECT_EQ(scale.GetFloat(), 0.5f);
    EXPECT_STREQ(text.GetString(), "hello");

    test::FatalTrap trap;
    // Accessors do not convert: reading a flag as an integer fails although a bool would fit.
    EXPECT_FATAL(flag.GetInt(), "m_varType==T_INT");
    EXPECT_FATAL(count.GetFloat(), "m_varType==T_FLOAT");
    EXPECT_FATAL(scale.SetString("x"), "m_varType==T_STRING");
    EXPECT_FATAL(text.SetBool(true), "m_varType==T_BOOL");
    EXPECT_FATAL(ConVar::Find(nullptr), "name");
    // The name has a fixed limit, and 48 characters are already over it.
    EXPECT_FATAL(ConVar tooLong(std::string(48, 'n').c_str(), 1), "length < sz");
}

TEST(ConVar, StringBufferGrowsOnlyWhenTheTextDoesNotFit)
{
    // The cast selects the string constructor. A null text takes no buffer and still reads as an
    // empty string, so callers need no null check.
    ConVar text("test_string", static_cast<const char*>(nullptr));
    EXPECT_EQ(text.GetStringCapacity(), 0u);
    EXPECT_STREQ(text.GetString(), "");
    text.SetString("0123456789");
    // The capacity is the text length plus 16: 10 + 16 = 26 here and 30 + 16 = 46 below.
    EXPECT_EQ(text.GetStringCapacity(), 26u);
    text.SetString("012345678901234567890123456789");
    EXPECT_EQ(text.GetStringCapacity(), 46u);
    text.SetString("0123456789");
    // A shorter text reuses the larger buffer, which does not shrink.
    EXPECT_EQ(text.GetStringCapacity(), 46u);
    EXPECT_STREQ(text.GetString(), "0123456789");
    text.SetString(nullptr);
    EXPECT_STREQ(text.GetString(), "");
    // Source and destination are the same buffer here, so the setter may not free or clear it
    // before it has read the text.
    text.SetString(text.GetString()); // its own text
    // Longer than 65535 characters, so a length kept in 16 bits would cut it.
    const std::string big(70000, 'b');
    text.SetString(big.c_str());
    EXPECT_EQ(text.GetString(), big);
}

// --- ConCommand -----------------------------------------------------------------------------

struct CaptureDevice : OutputDevice
{
    // Collects the output of successive commands in one string, so a single comparison also shows
    // that nothing else was printed.
    std::string text;
    void Write(const char* t) override { text += t; }
};

// "setv <name> <value>": sets a variable of any type from the text of the line.
int32_t SetVar(ParseArgs& args, OutputDevice* out, void*)
{
    // The command word is argument 0, so a name and a value make three.
    if (args.GetNumArgs() < 3)
        return 0;
    ConVar* var = ConVar::Find(args.GetArg(1));
    if (var == nullptr)
    {
        out->Printf("unknown %s\n", args.GetArg(1));
        return 0;
    }
    char buffer[256];
    switch (var->GetType())
    {
    case ConVar::T_BOOL:
        var->SetBool(args.GetBool(2));
        break;
    case ConVar::T_INT:
        var->SetInt(args.GetInt(2));
        break;
    case ConVar::T_FLOAT:
        var->SetFloat(args.GetFloat(2));
        break;
    case ConVar::T_STRING:
        // GetString succeeds for a quoted argument and fills the buffer without the quotes. Plain
        // words use the raw argument, and so does a quoted text too long for the buffer, which
        // then keeps its quotes.
        var->SetString(args.GetString(2, buffer, sizeof(buffer)) != nullptr ? buffer : args.GetArg(2));
        break;
    }
    return 1;
}

// Joins the arguments with bars so that a test can see where each one began and ended. The user
// pointer must be the vector that receives the lines. The result 7 differs from the 0 of a line
// that runs nothing, which shows that Execute hands on the command's own result.
int32_t Record(ParseArgs& args, OutputDevice* out, void* user)
{
    auto* lines = static_cast<std::vector<std::string>*>(user);
    std::string line;
    for (int32_t i = 0; i < args.GetNumArgs(); ++i)
        line += (i ? "|" : "") + std::string(args.GetArg(i));
    lines->push_back(line);
    out->Print("ran\n");
    return 7;
}

// Lends its argument list to the command code for the length of one test. The previous list is put
// back afterwards, so no pointer to a destroyed fixture stays behind.
struct ConCommandTest : ::testing::Test
{
    ParseArgs args{32, 1024};
    ParseArgs* previous = nullptr;
    void SetUp() override { previous = ConCommand::SetParseArgs(&args); }
    void TearDown() override { ConCommand::SetParseArgs(previous); }
};

TEST_F(ConCommandTest, ExecuteRunsTheNamedCommand)
{
    std::vector<std::string> lines;
    ConCommand record("record", &Record, "records its arguments", &lines);
    EXPECT_EQ(ConCommand::Find("RECORD"), &record);
    EXPECT_STREQ(record.GetHelp(), "records its arguments");
    CaptureDevice out;
    EXPECT_EQ(ConCommand::Execute("Record 1 \"two words\"", &out), 7);
    // A line that names no command, an empty line, a null pointer and plain spaces all give 0 and
    // leave the recorded lines alone.
    EXPECT_EQ(ConCommand::Execute("unknown command", &out), 0);
    EXPECT_EQ(ConCommand::Execute("", &out), 0);
    EXPECT_EQ(ConCommand::Execute(nullptr, &out), 0);
    EXPECT_EQ(ConCommand::Execute("    ", &out), 0);
    // The command word is recorded as typed, with its capital R, although the lookup ignored case.
    EXPECT_EQ(lines, (std::vector<std::string>{"Record|1|\"two words\""}));
    EXPECT_EQ(out.text, "ran\n");

    // Without an output the log's current device answers.
    CaptureDevice logDevice;
    OutputDevice* saved = GetLogOutputDevice();
    SetLogOutputDevice(&logDevice);
    EXPECT_EQ(ConCommand::Execute("record", nullptr), 7);
    // The capture device is local, so the saved device must be back before it goes out of scope.
    SetLogOutputDevice(saved);
    EXPECT_NE(logDevice.text.find("ran"), std::string::npos);
}

TEST_F(ConCommandTest, VariablesOfEveryTypeAreSetFromText)
{
    ConCommand setv("setv", &SetVar);
    ConVar flag("test_set_flag", false);
    ConVar count("test_set_count", 0);
    ConVar scale("test_set_scale", 0.0f);
    ConVar text("test_set_text", "");
    CaptureDevice out;
    EXPECT_EQ(ConCommand::Execute("setv TEST_SET_FLAG true", &out), 1);
    EXPECT_EQ(ConCommand::Execute("setv test_set_count 0x1F", &out), 1);
    EXPECT_EQ(ConCommand::Execute("setv test_set_scale -2.25", &out), 1);
    EXPECT_EQ(ConCommand::Execute("setv test_set_text \"a b c\"", &out), 1);
    EXPECT_TRUE(flag.GetBool());
    EXPECT_EQ(count.GetInt(), 31);
    EXPECT_EQ(scale.GetFloat(), -2.25f);
    EXPECT_STREQ(text.GetString(), "a b c");
    EXPECT_EQ(ConCommand::Execute("setv test_set_flag 0", &out), 1);
    EXPECT_FALSE(flag.GetBool());
    EXPECT_EQ(ConCommand::Execute("setv nothing 1", &out), 0);
    // This is the whole output: the successful settings print nothing.
    EXPECT_EQ(out.text, "unknown nothing\n");
}

TEST_F(ConCommandTest, CommandFileSkipsCommentsAndSplitsAtCrLfAndLoneLf)
{
    // Must exist before the memory files are added and stay alive while they are executed.
    RootServer server; // starts the file system library
    std::vector<std::string> lines;
    ConCommand record("rec", &Record, nullptr, &lines);
    // 300 characters: the first 255 run, the two after them are skipped, the rest runs on its own.
    const std::string longLine = "rec " + std::string(251, 'z') + "--rec tail " + std::string(32, 'y');
    // 256 characters: the cut and the two skipped bytes end on the line feed of its break.
    const std::string justLonger = "rec " + std::string(252, 'w');
    // Mixes the line ends and the lines to be skipped. The explicit length 17 (7 + 1 + 7 + 2)
    // keeps the bytes behind the NUL, which a plain C string would drop. The last line has no
    // break at all and must run too.
    const std::string file = "rec one\r\n"
                             "   ; a comment\r\n"
                             "// another\r\n"
                             "\r\n"
                             "      \r\n"
                             "  rec two  2\n" // a lone line feed
                             "rec/x\r\n" +
                             longLine + "\r\n" + justLonger + "\r\n" +
                             std::string("rec nul\0ignored\r\n", 17) + "rec last";
    void* block = std::malloc(file.size());
    // Copied by size and not as a string, because the data contains a NUL byte.
    std::memcpy(block, file.data(), file.size());
    ASSERT_EQ(VFS_AddMemoryFile("autoexec.cfg", block, int(file.size())), 1);

    CaptureDevice out;
    ConCommand::FileReport report;
    // The result tells that the file could be run, not that each line was understood: it is 1
    // although one line is unknown.
    EXPECT_EQ(ConCommand::ExecuteFile("autoexec.cfg", &out, &report), 1);
    // The one line that names no command ("rec/x") runs nothing; the report counts it.
    EXPECT_TRUE(report.opened);
    EXPECT_FALSE(report.unreadable);
    // One, two, the two halves of the long line, the cut line, the NUL line and the last one make
    // seven. Comments and blank lines are in neither count.
    EXPECT_EQ(report.executed, 7);
    EXPECT_EQ(report.unknown, 1);
    EXPECT_STREQ(report.firstUnknown, "rec/x");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "rec|one");
    EXPECT_EQ(lines[1], "rec|two|2");
    EXPECT_EQ(lines[2], "rec|" + std::string(251, 'z'));
    EXPECT_EQ(lines[3], "rec|tail|" + std::string(32, 'y'));
    // The line had 252 letters. The command word and its space take 4 of the 255 characters, which
    // leaves 251.
    EXPECT_EQ(lines[4], "rec|" + std::string(251, 'w'));
    EXPECT_EQ(lines[5], "rec|nul"); // a NUL byte ends the line's text
    EXPECT_EQ(lines[6], "rec|last");
    EXPECT_EQ(ConCommand::ExecuteFile("missing.cfg", &out, &report), 0);
    EXPECT_FALSE(report.opened);
    // The same report object is used again, so the counts of the first file must have been reset.
    EXPECT_EQ(report.executed + report.unknown, 0);

    // Bytes of no text: each line names no command, and the first is shown cut, in printable
    // characters only.
    std::string garbage = std::string("\x01\xFE\x7F") + std::string(100, 'q') + "\r\n\x9C\x12\nrec three\n";
    block = std::malloc(garbage.size());
    std::memcpy(block, garbage.data(), garbage.size());
    ASSERT_EQ(VFS_AddMemoryFile("garbage.cfg", block, int(garbage.size())), 1);
    lines.clear();
    EXPECT_EQ(ConCommand::ExecuteFile("garbage.cfg", &out, &report), 1);
    // Two unreadable lines do not stop the file: the command behind them still runs.
    EXPECT_EQ(report.executed, 1);
    EXPECT_EQ(report.unknown, 2);
    // The three unprintable bytes turn into question marks and count towards the shown length, so
    // three fewer letters fit.
    EXPECT_EQ(std::string(report.firstUnknown),
              "???" + std::string(ConCommand::FileReport::kLineShown - 3, 'q'));
    EXPECT_EQ(lines.size(), 1u);
    test::FatalTrap trap;
    EXPECT_FATAL(ConCommand::ExecuteFile(nullptr, &out), "strFile");
}

TEST(ConCommandGlobal, ExecuteBeforeTheArgumentListExistsRunsNothing)
{
    std::vector<std::string> lines;
    ConCommand record("early", &Record, nullptr, &lines);
    // Uses no fixture, so no argument list is installed. The null also shows that earlier fixtures
    // restored what they found.
    ASSERT_EQ(ConCommand::GetParseArgs(), nullptr); // the global objects of this binary are not built
    EXPECT_EQ(ConCommand::Execute("early", nullptr), 0);
    EXPECT_TRUE(lines.empty());
}

} // namespace
} // namespace Vesk

namespace Vesk
{
namespace
{

// Seeds for the console-line fuzz target: a few valid lines and command files.
TEST(ConsoleFuzzSeeds, WriteSeeds)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "console_line";
    std::filesystem::create_directories(dir);
    const char* seeds[] = {"setv name \"a b\" 0x1F", "cmd 1 TRUE 'x y' -2.5 word",
                           "cmd one\r\n; comment\r\n// other\r\n  cmd two\nlast"};
    int n = 0;
    for (const char* seed : seeds)
    {
        // Binary mode keeps the carriage returns and line feeds exactly as written in the seeds.
        std::ofstream out(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        out << seed;
        EXPECT_TRUE(out.good());
    }
}

} // namespace
} // namespace Vesk
