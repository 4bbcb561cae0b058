/*
 * Feeds argument lists to the command-line parser and compares the resulting sizes, switches,
 * device and error text. Parse adds the program name and calls the parser, while the folder test
 * also runs CheckCommandLine, which looks at the disk and can fill in the error of the command it
 * is given. The table tests store their argument lists through WriteSeed as starting inputs for a
 * fuzz target. Their numbers start at 0, 100, 200 and 300, so the tests do not overwrite each
 * other's seed files as long as a table stays below a hundred rows.
 */
#include "game/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using Vesk::kavrel::CommandLine;
using Vesk::kavrel::ParseCommandLine;

// One row of the window-size table. A width and height of -1 mean that no size was accepted. The
// error flag tells only whether there is a message; the wording is compared in
// TheFirstBadArgumentIsTheError.
struct Case
{
    std::vector<const char*> args; // after the program name
    int width, height;
    bool error;
};

// Each case's arguments, NUL-separated as the command-line fuzz target reads them.
void WriteSeed(const std::vector<const char*>& args, int index)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "game_command_line";
    std::filesystem::create_directories(dir);
    // Binary mode keeps control characters in the arguments as they are, and opening the file
    // replaces the seed of an earlier run.
    std::ofstream out(dir / ("case" + std::to_string(index)), std::ios::binary);
    // The added 1 writes each argument's closing NUL: "-res" and "1280x720" give 5 + 9 = 14 bytes.
    // An empty argument is thus still visible as a single NUL, and an empty list gives an empty
    // file.
    for (const char* a : args)
        out.write(a, std::streamsize(std::char_traits<char>::length(a) + 1));
}

CommandLine Parse(const std::vector<const char*>& args)
{
    // The parser expects the program name first, as main receives it. No null pointer follows the
    // last argument here, so the count is what ends the list.
    std::vector<const char*> argv = {"game"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ParseCommandLine(int(argv.size()), argv.data());
}

TEST(CommandLine, WindowSize)
{
    // The limits are tried from both sides: 800x600 and 8192x8192 pass, while 799, 599 and 8193
    // fail. Size and error are independent results, since a bad repeat sets the error but leaves
    // the first size, 1280x720, in place.
    const Case cases[] = {
        {{"-res", "1280x720"}, 1280, 720, false},
        {{"-RES", "1280x720"}, 1280, 720, false},                     // switches ignore case
        {{"-res", "1280"}, -1, -1, true},                             // no 'x'
        {{"-res"}, -1, -1, true},                                     // the last argument
        {{"-res", "-windowed"}, -1, -1, true},                        // a switch is not a value
        {{"-res", "1280x720", "-res", "1024x768"}, 1280, 720, false}, // the first one counts
        {{"-res", "1280x720", "-res", "abc"}, 1280, 720, true},       // a bad repeat is still bad
        {{"-res", "0x600"}, -1, -1, true},
        {{"-res", "8193x600"}, -1, -1, true},
        {{"-res", "8192x8192"}, 8192, 8192, false},
        {{"-res", "800x600"}, 800, 600, false}, // the smallest window
        {{"-res", "799x600"}, -1, -1, true},
        {{"-res", "800x599"}, -1, -1, true},
        {{"-res", "1x1"}, -1, -1, true},
        {{"-res", "1x2x3"}, -1, -1, true}, // split at the last 'x'
        {{"-res", " 800x600"}, -1, -1, true},
        {{"-res", "800x600 "}, -1, -1, true},
        {{"-res", "+800x600"}, -1, -1, true},
        {{"-res", "99999999999x1"}, -1, -1, true},
        {{"-res", "1024", "768"}, -1, -1, true}, // one argument only
        {{}, -1, -1, false},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << index);
        // The number goes up only after the trace has taken it, so a failure reported as "case 5"
        // belongs to the seed file "case5".
        WriteSeed(c.args, index++);
        const CommandLine cmd = Parse(c.args);
        EXPECT_EQ(cmd.width, c.width);
        EXPECT_EQ(cmd.height, c.height);
        EXPECT_EQ(!cmd.error.empty(), c.error) << cmd.error;
    }
}

TEST(CommandLine, SwitchesAndValues)
{
    // The mixed spellings check that letter case does not matter in switches, while the values
    // after "-data" and "-playthrough" must come back unchanged. The folder need not exist,
    // because parsing alone does not look for it.
    const std::vector<const char*> args = {"-LOG",         "-logvfs",      "-Windowed",
                                           "-console",     "-AutoPlay",    "-data",
                                           "/srv/vesk",    "-PlayThrough", "Playthrough\\caught.txt",
                                           "-playthrough", "other.txt"};
    WriteSeed(args, 100);
    const CommandLine cmd = Parse(args);
    EXPECT_TRUE(cmd.log && cmd.logVfs && cmd.windowed && cmd.console && cmd.autoplay);
    EXPECT_FALSE(cmd.help);
    EXPECT_EQ(cmd.dataDir, "/srv/vesk");
    EXPECT_EQ(cmd.playthrough, "Playthrough\\caught.txt"); // the first of a repeated switch
    EXPECT_EQ(cmd.error, "");

    // With no arguments every switch must be off, which guards the defaults of the structure.
    const CommandLine none = Parse({});
    EXPECT_FALSE(none.log || none.logVfs || none.windowed || none.console || none.autoplay || none.help);
    EXPECT_EQ(none.playthrough, "");

    // One or two dashes, the short form and capitals must all ask for the help.
    for (const char* help : {"--help", "-help", "-h", "-HELP"})
        EXPECT_TRUE(Parse({help}).help) << help;
}

TEST(CommandLine, TheDevice)
{
    // The error column leaves out the closing hint, which the comparison adds to every message
    // that is not empty. A missing value and an empty one read differently: "-device" alone ends
    // at "gl or soft", while an empty argument ends in "not " with nothing after it. A switch that
    // follows counts as a missing value.
    const struct
    {
        std::vector<const char*> args;
        std::string device, error;
    } cases[] = {
        {{}, "", ""},
        {{"-device", "gl"}, "gl", ""},
        {{"-DEVICE", "Soft"}, "soft", ""},
        {{"-device", "soft", "-device", "gl"}, "soft", ""}, // the first one counts
        {{"-device", "gl", "-device", "vulkan"}, "gl", "game: -device needs gl or soft, not vulkan"},
        {{"-device", "auto"}, "", "game: -device needs gl or soft, not auto"},
        {{"-device", "g"}, "", "game: -device needs gl or soft, not g"},
        {{"-device", ""}, "", "game: -device needs gl or soft, not "},
        {{"-device"}, "", "game: -device needs gl or soft"},
        {{"-device", "-windowed"}, "", "game: -device needs gl or soft"},
    };
    int index = 300;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << index);
        WriteSeed(c.args, index++);
        const CommandLine cmd = Parse(c.args);
        EXPECT_EQ(cmd.device, c.device);
        // Rows without an error must compare with an empty string, so the hint is added only to
        // the others.
        EXPECT_EQ(cmd.error, c.error.empty() ? "" : c.error + " (game --help lists the switches)");
    }
}

// Each bad argument stops the reading with one line that names it and points at --help.
TEST(CommandLine, TheFirstBadArgumentIsTheError)
{
    const std::string hint = " (game --help lists the switches)";
    // The dash and 99999 letters make 100000 characters, the length the message must give. The
    // first 64 are shown, which is the dash and 63 letters.
    const std::string huge = "-" + std::string(99999, 'q');
    const std::string hugeSize = std::string(100000, '7');
    // The dash and 63 letters make exactly 64 characters, so this must appear without dots or a
    // length. One more would be cut.
    const std::string edge = "-" + std::string(63, 'w'); // the longest shown whole
    // The rows hold bare pointers into the strings above, so those strings must live as long as
    // the table. In the last row the line feed, carriage return and tab each turn into one
    // question mark.
    const struct
    {
        std::vector<const char*> args;
        std::string error;
    } cases[] = {
        {{"-bogus"}, "game: unknown switch -bogus"},
        {{"-windowed", "-fast", "-bogus"}, "game: unknown switch -fast"},
        {{"level08"}, "game: unexpected argument level08"},
        {{"-data"}, "game: -data needs a folder"},
        {{"-data", "-windowed"}, "game: -data needs a folder"},
        {{"-data", ""}, "game: -data needs a folder"},
        {{"-playthrough"}, "game: -playthrough needs a file of the data, such as Playthrough\\caught.txt"},
        {{"-playthrough", "-autoplay"},
         "game: -playthrough needs a file of the data, such as Playthrough\\caught.txt"},
        {{"-res", "abc"}, "game: -res needs a size such as 1280x720, not abc"},
        {{"-res"}, "game: -res needs a size such as 1280x720"},
        {{"-res", "640x480"}, "game: -res 640x480 is smaller than 800x600"},
        // A huge argument is shown cut, with its length.
        {{huge.c_str()}, "game: unknown switch -" + std::string(63, 'q') + "... (100000 characters)"},
        {{"-res", hugeSize.c_str()},
         "game: -res needs a size such as 1280x720, not " + std::string(64, '7') + "... (100000 characters)"},
        {{edge.c_str()}, "game: unknown switch " + edge},
        {{"-bo\ngus\r\t"}, "game: unknown switch -bo?gus??"}, // still one line
    };
    int index = 200;
    for (const auto& c : cases)
    {
        WriteSeed(c.args, index++);
        const CommandLine cmd = Parse(c.args);
        EXPECT_EQ(cmd.error, c.error + hint);
        // The message must stay on one line even when the argument itself contains a line break.
        EXPECT_EQ(cmd.error.find('\n'), std::string::npos);
    }
    // What comes before the bad one is read; nothing after it is.
    const CommandLine partly = Parse({"-windowed", "-bogus", "-console"});
    EXPECT_TRUE(partly.windowed);
    EXPECT_FALSE(partly.console);
}

TEST(CommandLine, TheDataFolderMustBeThere)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "command_line_data";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "a_file").string();
    // The temporary stream closes at the end of this statement, so the file exists before the
    // checks below use its path.
    std::ofstream(file) << "x";
    const std::string folder = dir.string();
    const std::string missing = (dir / "missing").string();

    // Not const, because CheckCommandLine writes its message into the command it is given.
    CommandLine there = Parse({"-data", folder.c_str()});
    EXPECT_TRUE(Vesk::kavrel::CheckCommandLine(there));
    EXPECT_EQ(there.error, "");

    CommandLine gone = Parse({"-data", missing.c_str()});
    EXPECT_FALSE(Vesk::kavrel::CheckCommandLine(gone));
    EXPECT_EQ(gone.error, "game: -data " + missing + ": no such folder (game --help lists the switches)");

    CommandLine notFolder = Parse({"-data", file.c_str()});
    EXPECT_FALSE(Vesk::kavrel::CheckCommandLine(notFolder));
    EXPECT_EQ(notFolder.error, "game: -data " + file + " is not a folder (game --help lists the switches)");

    // A folder's path is shown whole, however deep the folder (a switch's value is cut at 64);
    // one past the longest path the system takes is cut, with its length.
    const std::string deep = (dir / std::string(200, 'd') / "missing").string();
    // The path is longer than 64 characters but far below 4096, so it must appear whole. This
    // tells the folder limit from the one for other values.
    CommandLine deepGone = Parse({"-data", deep.c_str()});
    EXPECT_FALSE(Vesk::kavrel::CheckCommandLine(deepGone));
    EXPECT_EQ(deepGone.error, "game: -data " + deep + ": no such folder (game --help lists the switches)");
    // The slash and 5000 letters make 5001 characters, of which the message shows the first 4096.
    const std::string endless = "/" + std::string(5000, 'e');
    CommandLine endlessGone = Parse({"-data", endless.c_str()});
    EXPECT_FALSE(Vesk::kavrel::CheckCommandLine(endlessGone));
    EXPECT_EQ(endlessGone.error,
              "game: -data " + endless.substr(0, 4096) + "... (5001 characters): no such folder (game --help lists the switches)");

    // The parser's own error stays the one shown.
    CommandLine both = Parse({"-data", missing.c_str(), "-bogus"});
    // The folder is missing as well, but the check must fail with the parser's message and not put
    // its own in its place.
    EXPECT_FALSE(Vesk::kavrel::CheckCommandLine(both));
    EXPECT_EQ(both.error, "game: unknown switch -bogus (game --help lists the switches)");

    // Without "-data" there is no folder to look for, so the check passes.
    CommandLine plain = Parse({});
    EXPECT_TRUE(Vesk::kavrel::CheckCommandLine(plain));
}

TEST(CommandLine, HelpNamesEverySwitch)
{
    const std::string help = Vesk::kavrel::CommandLineHelp();
    // The space after "-log" matters: without it the text of "-logvfs" would satisfy the search
    // even if "-log" were left out of the help.
    for (const char* s : {"-windowed", "-res", "-console", "-autoplay", "-playthrough", "-log ", "-logvfs",
                          "-data", "-device", "--help", "VESK_USER_DIR", "VESK_DATA_DIR", "My Games/Vesk"})
        EXPECT_NE(help.find(s), std::string::npos) << s;
}

} // namespace
