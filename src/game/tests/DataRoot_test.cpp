#include "game/DataRoot.h"

#include "resvault/resvault.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using Vesk::kavrel::ChooseDataRoot;
using Vesk::kavrel::DataRootChoice;

namespace
{

class DataRootTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Base = fs::path(VESK_TEST_TMP_DIR) / "game" / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Base);
        for (const char* d : {"asked", "env", "program/data", "build"})
            fs::create_directories(m_Base / d);
    }
    void TearDown() override { fs::remove_all(m_Base); }
    fs::path m_Base;
};

TEST_F(DataRootTest, ChoosesInOrder)
{
    const fs::path asked = m_Base / "asked", env = m_Base / "env", program = m_Base / "program",
                   build = m_Base / "build", missing = m_Base / "missing";
    struct Case
    {
        std::string fromCommandLine;
        std::string env;
        fs::path program, build;
        fs::path expected;
        const char* source;
    };
    const Case cases[] = {
        {asked.string(), env.string(), program, build, asked, "-data"},
        {"", env.string(), program, build, env, "VESK_DATA_DIR"},
        {"", "", program, build, program / "data", "beside the program"},
        {"", "", m_Base / "env", build, build, "the build's demo data"}, // no "data" beside it
        {"", "", fs::path(), build, build, "the build's demo data"},
        // A folder that was asked for and is missing is not replaced by another.
        {missing.string(), env.string(), program, build, fs::path(), "-data"},
        {"", missing.string(), program, build, fs::path(), "VESK_DATA_DIR"},
        {"", "", missing, missing, fs::path(), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fromCommandLine + "|" + c.env + "|" + c.program.string() + "|" + c.build.string());
        const DataRootChoice choice = ChooseDataRoot(c.fromCommandLine, c.env.c_str(), c.program, c.build);
        EXPECT_EQ(choice.folder, c.expected);
        EXPECT_STREQ(choice.source, c.source);
        EXPECT_EQ(choice.problem.empty(), !c.expected.empty()) << choice.problem;
    }
    EXPECT_EQ(ChooseDataRoot("", nullptr, program, build).folder, program / "data");
    EXPECT_EQ(ChooseDataRoot(missing.string(), nullptr, program, build).problem,
              "WARNING: the data folder " + missing.string() + " given by -data is not a folder");
}

TEST_F(DataRootTest, AnArchiveThatCannotBeOpenedIsSaidOnStandardError)
{
    const fs::path data = m_Base / "asked";
    std::ofstream(data / "broken.vfsr") << "this is not an archive";
    IResourceFile good;
    ASSERT_TRUE(good.CreateResource((data / "good.vfsr").string().c_str()));
    ASSERT_TRUE(good.CreateFileA("a.txt", "abc", 3));
    ASSERT_TRUE(good.CloseResource());

    ASSERT_TRUE(VFS_Init());
    testing::internal::CaptureStderr();
    const int failed = Vesk::kavrel::AddDataRoot(data);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(VFS_GetNumResourceFiles(), 1u);
    EXPECT_NE(err.find("WARNING: the archive " + (data / "broken.vfsr").string() + " could not be opened ("),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("good.vfsr"), std::string::npos) << err;
    VFS_Shutdown();
}

} // namespace
