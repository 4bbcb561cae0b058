// Opening a web page: the opener gets the address as one argument, untouched by any shell, and
// the call comes back without waiting for it.
#include <gtest/gtest.h>

#include "Platform/os/WebPage.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace Vesk::os;

namespace
{

// A stand-in opener that writes its argument count and arguments, one a line, into a file.
std::filesystem::path MakeRecorder(const std::filesystem::path& dir)
{
    std::filesystem::create_directories(dir);
    const std::filesystem::path script = dir / "opener";
    std::ofstream out(script);
    out << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" << (dir / "args.part").string()
        << "\"\nmv \"" << (dir / "args.part").string() << "\" \"" << (dir / "args").string() << "\"\n";
    out.close();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

std::string WaitForFile(const std::filesystem::path& path)
{
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(WebPage, TheAddressReachesTheOpenerAsOneArgumentWithoutAShell)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "webpage";
    std::filesystem::remove_all(dir);
    const std::filesystem::path opener = MakeRecorder(dir);
    const std::string url = "https://example.invalid/forum?a=1&b=2; touch " + (dir / "pwned").string() + " $(id)";
    ASSERT_TRUE(OpenWebPageWith(opener.c_str(), url.c_str()));
    EXPECT_EQ(WaitForFile(dir / "args"), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(WebPage, MissingOpenerOrAddressIsRefused)
{
    EXPECT_FALSE(OpenWebPageWith("/nonexistent/opener-program", "https://example.invalid/"));
    EXPECT_FALSE(OpenWebPageWith("true", ""));
    EXPECT_FALSE(OpenWebPageWith("true", nullptr));
    EXPECT_FALSE(OpenWebPageWith(nullptr, "https://example.invalid/"));
    EXPECT_TRUE(OpenWebPageWith("true", "https://example.invalid/"));
}
