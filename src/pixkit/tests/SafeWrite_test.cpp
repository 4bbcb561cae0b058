// Images are written beside their file and renamed over it: a save killed midway leaves the old
// file whole, and the next save of that file removes what the killed one left.
#include "TestUtil.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace pixtest;

TEST(SafeWrite, KilledSavesLeaveTheOldImageWhole)
{
    const std::filesystem::path dir = ScratchDir("safe_write");
    Rng rng(3);
    UI_Surface s;
    ASSERT_TRUE(s.Create(32, 64, 64));
    FillRandom(s, rng);
    struct Case
    {
        const char* file;
        uint64_t killAt; // bytes written; UINT64_MAX: just before the rename
        std::function<int(const std::string&)> save;
    };
    const Case cases[] = {
        {"old.tga", 4000, [&](const std::string& p) { return s.SaveTGA(p.c_str()); }},
        // The encoder writes to the C file itself: its data is complete before the rename.
        {"old.jpg", UINT64_MAX, [&](const std::string& p) { return s.SaveJPG(p.c_str(), 90, 0); }},
    };
    const std::vector<uint8_t> old(100, 0x5A);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = (dir / c.file).string();
        WriteFile(path, old);
        vtest::ChildResult child = vtest::RunInChild(
            [&]
            {
                vtest::KillInsideWrite(c.file, c.killAt);
                return c.save(path) == 1 ? 7 : 8;
            });
        EXPECT_EQ(child.signal, SIGKILL);
        EXPECT_EQ(ReadFile(path), old);
        EXPECT_EQ(c.save(path), 1);
        EXPECT_NE(ReadFile(path), old);
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            files += e.path().filename().string().rfind(c.file, 0) == 0;
        EXPECT_EQ(files, 1u) << "a file beside it";
    }
}
