/*
 * Tests how the data folder is chosen, how its archives are added and how missing start-up files
 * are named, on real folders made anew for each test. ChooseDataRoot needs only those folders. The
 * other two tests run AddDataRoot between VFS_Init and VFS_Shutdown, because the archives belong
 * to the library's shared state. Archives that fail to open are remembered by AddDataRoot and come
 * out later, through ReportFailedArchives or within the line from MissingDataProblem.
 */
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

// Gives each test its own folder, named after the test, so that tests do not meet each other's
// files.
class DataRootTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Base = fs::path(VESK_TEST_TMP_DIR) / "game" / testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what a run that stopped before TearDown may have left. The folder "missing" is
        // never made, since the tests rely on its absence.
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
    // One row of the choice table. An empty expected path means that no folder is chosen, and a
    // problem text is then required.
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
        // Compares two truth values: the problem must be empty exactly when a folder is expected.
        EXPECT_EQ(choice.problem.empty(), !c.expected.empty()) << choice.problem;
    }
    // A null pointer, which getenv returns for an unset variable, must count the same as the empty
    // string in the table.
    EXPECT_EQ(ChooseDataRoot("", nullptr, program, build).folder, program / "data");
    EXPECT_EQ(ChooseDataRoot(missing.string(), nullptr, program, build).problem,
              "WARNING: the data folder " + missing.string() + " given by -data is not a folder");
}

TEST_F(DataRootTest, AnArchiveThatCannotBeOpenedIsSaidOnStandardError)
{
    const fs::path data = m_Base / "asked";
    // The stream is a temporary, so the text is on disk before the archives are added.
    std::ofstream(data / "broken.vfsr") << "this is not an archive";
    IResourceFile good;
    // A good archive beside the broken one shows that one failure does not keep the other from
    // being added: one failed, one open.
    ASSERT_TRUE(good.CreateResource((data / "good.vfsr").string().c_str()));
    ASSERT_TRUE(good.CreateFileA("a.txt", "abc", 3));
    ASSERT_TRUE(good.CloseResource());

    ASSERT_TRUE(VFS_Init());
    testing::internal::CaptureStderr();
    const int failed = Vesk::kavrel::AddDataRoot(data);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once the game knows it goes on";
    // The capture is started anew so that adding and reporting are judged apart. GoogleTest allows
    // one capture of standard error at a time, so the first had to be read before this.
    testing::internal::CaptureStderr();
    Vesk::kavrel::ReportFailedArchives();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(VFS_GetNumResourceFiles(), 1u);
    EXPECT_NE(err.find("WARNING: the archive " + (data / "broken.vfsr").string() + " could not be opened ("),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("good.vfsr"), std::string::npos) << err;
    VFS_Shutdown();
}

// The start-up's own files, through the data root and its archives: what is missing is named in
// the one line the game stops with, with the archives that could not be opened.
TEST_F(DataRootTest, DataWithoutWhatTheStartUpNeedsIsOneLine)
{
    const fs::path data = m_Base / "asked";
    fs::create_directories(data / "Scripts");
    // The script lies loose in the folder for every case, so the user interface file is the only
    // thing that can be missing.
    std::ofstream(data / "Scripts" / "startup.vesk") << "L_LoadLevel gamemenu\n";
    struct Case
    {
        const char* name;
        bool archiveWithUI, brokenArchive;
        std::string expected; // after "Vesk cannot start: its data in <data> has no "; empty: none
    };
    const Case cases[] = {
        {"no archive", false, false, "UI\\ui.veskvs"},
        {"broken archive", false, true,
         "UI\\ui.veskvs; the archive " + (data / "demo.vfsr").string() +
             " could not be opened (VFS_ERROR_READ)"},
        {"whole archive", true, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the archive of the case before. For the first case there is none, which is not
        // an error here.
        fs::remove(data / "demo.vfsr");
        // The broken case starts from the same whole archive and is cut afterwards, so the damage
        // is the only difference between the two.
        if (c.archiveWithUI || c.brokenArchive)
        {
            IResourceFile a;
            ASSERT_TRUE(a.CreateResource((data / "demo.vfsr").string().c_str()));
            ASSERT_TRUE(a.CreateFileA("UI\\ui.veskvs", "ui", 2));
            ASSERT_TRUE(a.CloseResource());
        }
        if (c.brokenArchive)
            fs::resize_file(data / "demo.vfsr", 280); // cut in its table
        ASSERT_TRUE(VFS_Init());
        Vesk::kavrel::AddDataRoot(data);
        // Asked while the archives are still open, since the file may be inside one. The
        // comparison waits until after the shutdown, so the next case starts with a fresh library.
        const std::string line = Vesk::kavrel::MissingDataProblem(data);
        VFS_Shutdown();
        EXPECT_EQ(line, c.expected.empty()
                            ? std::string()
                            : "Vesk cannot start: its data in " + data.string() + " has no " + c.expected);
    }
    // An empty path has its own message and is asked about after the last shutdown, with no
    // archives open.
    EXPECT_EQ(Vesk::kavrel::MissingDataProblem(fs::path()), "Vesk cannot start: it has no data folder");
}

} // namespace
