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

struct Case
{
    std::vector<const char*> args; // after the program name
    int width, height;
    size_t warnings;
};

// Each case's arguments, NUL-separated as the command-line fuzz target reads them.
void WriteSeed(const std::vector<const char*>& args, int index)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "game_command_line";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / ("case" + std::to_string(index)), std::ios::binary);
    for (const char* a : args)
        out.write(a, std::streamsize(std::char_traits<char>::length(a) + 1));
}

CommandLine Parse(const std::vector<const char*>& args)
{
    std::vector<const char*> argv = {"game"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ParseCommandLine(int(argv.size()), argv.data());
}

TEST(CommandLine, WindowSize)
{
    const Case cases[] = {
        {{"-res", "1280x720"}, 1280, 720, 0},
        {{"-RES", "1280x720"}, 1280, 720, 0},        // switches ignore case
        {{"-res", "1280"}, -1, -1, 1},               // no 'x': nothing changes
        {{"-res"}, -1, -1, 1},                       // the last argument
        {{"-res", "-windowed"}, -1, -1, 1},          // a switch is not a value
        {{"-res", "1280x720", "-res", "640x480"}, 1280, 720, 0}, // the first one counts
        {{"-res", "0x600"}, -1, -1, 1},
        {{"-res", "8193x600"}, -1, -1, 1},
        {{"-res", "8192x8192"}, 8192, 8192, 0},
        {{"-res", "1x1"}, 1, 1, 0},
        {{"-res", "1x2x3"}, -1, -1, 1},              // split at the last 'x'
        {{"-res", " 800x600"}, -1, -1, 1},
        {{"-res", "800x600 "}, -1, -1, 1},
        {{"-res", "+800x600"}, -1, -1, 1},
        {{"-res", "99999999999x1"}, -1, -1, 1},
        {{"-res", "1024", "768"}, -1, -1, 2},        // one argument only: "768" is unknown
        {{}, -1, -1, 0},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << index);
        WriteSeed(c.args, index++);
        const CommandLine cmd = Parse(c.args);
        EXPECT_EQ(cmd.width, c.width);
        EXPECT_EQ(cmd.height, c.height);
        EXPECT_EQ(cmd.warnings.size(), c.warnings);
    }
}

TEST(CommandLine, SwitchesAndValues)
{
    const std::vector<const char*> args = {"-LOG", "-logvfs", "-Windowed", "-console", "-AutoPlay", "-data", "/srv/vesk"};
    WriteSeed(args, 100);
    const CommandLine cmd = Parse(args);
    EXPECT_TRUE(cmd.log && cmd.logVfs && cmd.windowed && cmd.console && cmd.autoplay);
    EXPECT_FALSE(cmd.help);
    EXPECT_EQ(cmd.dataDir, "/srv/vesk");
    EXPECT_TRUE(cmd.warnings.empty());

    const CommandLine none = Parse({});
    EXPECT_FALSE(none.log || none.logVfs || none.windowed || none.console || none.autoplay || none.help);

    for (const char* help : {"--help", "-help", "-h", "-HELP"})
        EXPECT_TRUE(Parse({help}).help) << help;

    const CommandLine bad = Parse({"-data", "-windowed", "-fast"});
    EXPECT_TRUE(bad.dataDir.empty());
    EXPECT_TRUE(bad.windowed);
    ASSERT_EQ(bad.warnings.size(), 2u);
    EXPECT_EQ(bad.warnings[0], "WARNING: -data needs a folder");
    EXPECT_EQ(bad.warnings[1], "WARNING: unknown command-line switch -fast (--help lists them)");

    // A huge argument is shown cut, with its length.
    const std::string huge = "-" + std::string(99999, 'q');
    const std::string hugeSize = std::string(100000, '7');
    const CommandLine cut = Parse({huge.c_str(), "-res", hugeSize.c_str()});
    ASSERT_EQ(cut.warnings.size(), 2u);
    EXPECT_EQ(cut.warnings[0], "WARNING: unknown command-line switch -" + std::string(63, 'q') +
                                   "... (100000 characters) (--help lists them)");
    EXPECT_EQ(cut.warnings[1], "WARNING: -res needs a size such as 1024x768, not " + std::string(64, '7') +
                                   "... (100000 characters)");
    const std::string edge = "-" + std::string(63, 'w'); // the longest shown whole
    EXPECT_EQ(Parse({edge.c_str()}).warnings[0],
              "WARNING: unknown command-line switch " + edge + " (--help lists them)");
}

TEST(CommandLine, HelpNamesEverySwitch)
{
    const std::string help = Vesk::kavrel::CommandLineHelp();
    for (const char* s : {"-windowed", "-res", "-console", "-autoplay", "-log ", "-logvfs", "-data", "--help",
                          "VESK_USER_DIR", "VESK_DATA_DIR", "My Games/Vesk"})
        EXPECT_NE(help.find(s), std::string::npos) << s;
}

} // namespace
