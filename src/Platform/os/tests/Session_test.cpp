// The session calls: the accessibility records kept by the layer, the current directory.
#include <gtest/gtest.h>

#include "Platform/os/Session.h"

#include <filesystem>

using namespace Vesk::os;

TEST(Session, AccessibilityRecordsAreKeptAndGivenBack)
{
    // The records outlive a single test, so they are reset here and again at the end.
    ResetAccessibilityKeys();
    // Only the size is filled in; the remaining members start at zero.
    AccessibilityKeys filter{24};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETFILTERKEYS, 24, &filter, 0));
    EXPECT_EQ(filter.flags, ACCESS_HOTKEYACTIVE); // off, with its hot key
    EXPECT_EQ(filter.size, 24u);

    AccessibilityKeys set{24, ACCESS_ON | ACCESS_CONFIRMHOTKEY, 100, 200, 300, 400};
    ASSERT_TRUE(SystemParametersInfo(SPI_SETFILTERKEYS, 24, &set, 0));
    AccessibilityKeys read{24};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETFILTERKEYS, 24, &read, 0));
    EXPECT_EQ(read.flags, ACCESS_ON | ACCESS_CONFIRMHOTKEY);
    // The last member shows that the whole record came through, not just its flags.
    EXPECT_EQ(read.bounceMs, 400u);
    // The other records are untouched.
    AccessibilityKeys sticky{8};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETSTICKYKEYS, 8, &sticky, 0));
    EXPECT_EQ(sticky.flags, ACCESS_HOTKEYACTIVE);

    struct Case
    {
        uint32_t action, size;
        bool record;
    };
    // Each row breaks one thing: an action outside those used above, a size of zero, a null
    // record.
    const Case refused[] = {{0x0001, 8, true}, {SPI_GETSTICKYKEYS, 0, true}, {SPI_GETSTICKYKEYS, 8, false}};
    for (const Case& c : refused)
    {
        AccessibilityKeys r{c.size};
        EXPECT_FALSE(SystemParametersInfo(c.action, c.size, c.record ? &r : nullptr, 0)) << c.action;
    }
    ResetAccessibilityKeys();
}

TEST(Session, CurrentDirectory)
{
    // The current directory belongs to the whole process, so it is kept here and put back below.
    std::string before;
    ASSERT_TRUE(GetCurrentDirectory(before));
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    ASSERT_TRUE(SetCurrentDirectory(dir.c_str()));
    std::string now;
    ASSERT_TRUE(GetCurrentDirectory(now));
    // Both sides are resolved, since the temporary path may contain links that the reported
    // directory has already followed.
    EXPECT_EQ(std::filesystem::canonical(now), std::filesystem::canonical(dir));
    EXPECT_FALSE(SetCurrentDirectory("/no/such/folder/here"));
    EXPECT_FALSE(SetCurrentDirectory(""));
    EXPECT_TRUE(SetCurrentDirectory(before.c_str()));
    EXPECT_EQ(CoInitialize(nullptr), 0);
    // tm_year counts from 1900, so 100 stands for the year 2000.
    EXPECT_GE(GetLocalTime().tm_year, 100);
}
