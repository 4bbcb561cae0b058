/*
 * Runs PrepareUserFolders against real folders below the test's temporary directory, then the
 * game's own start-up calls, which find the documents folder through VESK_USER_DIR. A result with
 * an empty path means that the folder cannot be used, and the text beside it gives the reason.
 * Failures are also checked for what they leave on disk, by counting entries before and after or
 * by looking for the missing parent. The start-up tests change the process's environment and
 * capture standard error, so they put the variable back before checking anything.
 */
#include "game/UserFolder.h"
#include "Client/app/MainPC.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Vesk::kavrel::PrepareUserFolders;
using Vesk::kavrel::UserFolders;

namespace
{

class UserFolderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Named after the running test, so no two tests of this fixture share a folder.
        m_Base = fs::path(VESK_TEST_TMP_DIR) / "game" / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Base);
        fs::create_directories(m_Base);
    }
    void TearDown() override
    {
        // The overloads that take an error code do not throw, so a failed clean-up does not turn
        // into a test failure. Write permission on the base is enough to remove the read-only
        // folder one test leaves, since that folder is empty and removal needs rights on its
        // parent.
        std::error_code ec;
        fs::permissions(m_Base, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_Base, ec);
    }
    // Every entry under the base folder, to show that a failure leaves nothing behind.
    size_t Entries() const
    {
        // Counts files and folders at all depths, but not the base folder itself.
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(m_Base); it != fs::recursive_directory_iterator(); ++it)
            ++n;
        return n;
    }
    fs::path m_Base;
};

TEST_F(UserFolderTest, MakesTheFoldersAndTheirMissingParents)
{
    const fs::path docs = m_Base / "home" / "docs";
    // The trailing slash must not show up in the resulting paths; the second call below leaves it
    // out and has to give the same folder. The program folder "/nowhere" does not exist, which
    // shows that it is not needed when documents are given.
    const UserFolders f = PrepareUserFolders(docs.string() + "/", "/nowhere", "vesk.log");
    EXPECT_TRUE(f.problem.empty()) << f.problem;
    EXPECT_EQ(f.user, (docs / "My Games" / "Vesk").string());
    EXPECT_EQ(f.profiles, (docs / "My Games" / "Vesk" / "Profiles").string());
    EXPECT_TRUE(fs::is_directory(f.profiles));
    EXPECT_TRUE(fs::is_regular_file(docs / "My Games" / "Vesk" / "vesk.log"));

    // Again over what is there: the same folders, and the log that is there stays.
    std::ofstream(docs / "My Games" / "Vesk" / "vesk.log") << "earlier";
    const UserFolders again = PrepareUserFolders(docs.string(), "/nowhere", "vesk.log");
    EXPECT_EQ(again.user, f.user);
    // "earlier" is 7 bytes long; a log that was emptied on opening would have size 0.
    EXPECT_EQ(fs::file_size(docs / "My Games" / "Vesk" / "vesk.log"), 7u);
}

TEST_F(UserFolderTest, WithoutDocumentsEverythingGoesToTheProgramFolder)
{
    // With no documents folder both paths are the program folder itself, without "My Games/Vesk"
    // below it.
    const UserFolders f = PrepareUserFolders("", m_Base.string(), "vesk.log");
    EXPECT_TRUE(f.problem.empty());
    EXPECT_EQ(f.user, m_Base.string());
    EXPECT_EQ(f.profiles, m_Base.string());
    EXPECT_EQ(Entries(), 1u); // the log only, no folder made

    // A program folder that does not exist is reported as a problem, with an empty user path.
    const UserFolders none = PrepareUserFolders("", (m_Base / "missing").string(), "vesk.log");
    EXPECT_TRUE(none.user.empty());
    EXPECT_NE(none.problem.find("cannot take the user files"), std::string::npos);
}

// Each way the folders cannot be used is reported once and leaves no half-made folder behind.
TEST_F(UserFolderTest, UnusableFoldersAreReportedAndUndone)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything and get the base
        // folder as their argument.
        fs::path (*make)(const fs::path& base); // prepares the place, returns the documents folder
        const char* reason;
    };
    // Reasons are matched as part of the problem text. The case with the 300-character name has
    // valid missing parents, "made" and "more", so it shows that parents created before the
    // failure are taken away again.
    const Case cases[] = {
        {"a file in place of My Games",
         [](const fs::path& b)
         {
             fs::create_directories(b / "new");
             std::ofstream(b / "new" / "My Games") << "x";
             return b / "new";
         },
         "is not a folder"},
        {"a file in place of the documents folder's parent",
         [](const fs::path& b)
         {
             std::ofstream(b / "plain") << "x";
             return b / "plain" / "docs";
         },
         "is not a folder"},
        {"a name longer than a folder name may be",
         [](const fs::path& b) { return b / "made" / "more" / std::string(300, 'n'); },
         "File name too long"},
        {"a path longer than a path may be",
         [](const fs::path& b)
         {
             // Each step adds a slash and 200 characters, short enough for a single folder name,
             // so only the length of the whole path can fail. The loop stops at 4090 or more; "/My
             // Games/Vesk" adds 14, giving at least 4104, beyond Linux's limit of 4096.
             fs::path p = b / "made";
             while (p.string().size() < 4090)
                 p /= std::string(200, 'd');
             return p;
         },
         "too long"},
        {"the log's name taken by a folder",
         [](const fs::path& b)
         {
             // Here the user folders exist beforehand, and they must survive the failure too.
             fs::create_directories(b / "docs" / "My Games" / "Vesk" / "vesk.log");
             return b / "docs";
         },
         "is a folder"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_Base);
        fs::create_directories(m_Base);
        const fs::path docs = c.make(m_Base);
        // Counted after the case has prepared its place, so that its own files and folders are
        // part of the baseline.
        const size_t entries = Entries();
        // The base folder is a usable program folder, yet the user path must stay empty: documents
        // that are named but unusable do not fall back to it.
        const UserFolders f = PrepareUserFolders(docs.string(), m_Base.string(), "vesk.log");
        EXPECT_TRUE(f.user.empty());
        EXPECT_TRUE(f.profiles.empty());
        // rfind from position 0 matches only at the very start, so this tests the beginning of the
        // text.
        EXPECT_EQ(f.problem.rfind("WARNING: the user folder ", 0), 0u) << f.problem;
        EXPECT_NE(f.problem.find(c.reason), std::string::npos) << f.problem;
        EXPECT_EQ(Entries(), entries) << "folders were left behind";
    }
}

TEST_F(UserFolderTest, ReadOnlyDocumentsFolder)
{
    // The system's own tree takes no folders, not even from the super-user.
    const UserFolders sys = PrepareUserFolders("/sys/vesk-docs", m_Base.string(), "vesk.log");
    EXPECT_TRUE(sys.user.empty());
    EXPECT_EQ(sys.problem.rfind("WARNING: the user folder /sys/vesk-docs/My Games/Vesk cannot be used (", 0), 0u)
        << sys.problem;
    // Comes after the /sys check so that this part runs for the super-user as well, whom the
    // permission bits used below would not hold back.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the super-user";
    const fs::path docs = m_Base / "docs";
    fs::create_directories(docs);
    // Replaces the permissions: the folder can still be listed and entered, but nothing can be
    // created in it.
    fs::permissions(docs, fs::perms::owner_read | fs::perms::owner_exec);
    const UserFolders f = PrepareUserFolders(docs.string(), m_Base.string(), "vesk.log");
    EXPECT_TRUE(f.user.empty());
    EXPECT_NE(f.problem.find("Permission denied"), std::string::npos) << f.problem;
}

// Trouble with the profiles is kept apart from trouble with the user folder: it has its own text,
// and the user path stays valid.
TEST_F(UserFolderTest, ProfilesThatCannotBeMadeLeaveTheUserFolderUsable)
{
    fs::create_directories(m_Base / "My Games" / "Vesk");
    std::ofstream(m_Base / "My Games" / "Vesk" / "Profiles") << "x";
    const UserFolders f = PrepareUserFolders(m_Base.string(), "/nowhere", "vesk.log");
    EXPECT_TRUE(f.problem.empty());
    EXPECT_EQ(f.user, (m_Base / "My Games" / "Vesk").string());
    EXPECT_TRUE(f.profiles.empty());
    EXPECT_NE(f.profilesProblem.find("is not a folder"), std::string::npos) << f.profilesProblem;
}

} // namespace

namespace
{

// The start-up step: the documents folder named by VESK_USER_DIR is not made ahead of the user
// folders, so a failure leaves none of its missing parents behind, and is said once.
TEST_F(UserFolderTest, StartUpSaysOnceAndLeavesNothing)
{
    const char* saved = std::getenv("VESK_USER_DIR");
    // Copied because setenv may invalidate the pointer getenv returned. Afterwards saved only
    // tells whether the variable was set, which decides between restoring and unsetting it.
    const std::string keep = saved ? saved : "";
    // The last name is too long to be created, while its missing parent "new" could be; that
    // parent is what the final check looks for.
    const fs::path docs = m_Base / "new" / std::string(300, 'n');
    setenv("VESK_USER_DIR", docs.c_str(), 1);
    testing::internal::CaptureStderr();
    const UserFolders f = Vesk::kavrel::OpenUserFoldersAndLog(false);
    const std::string err = testing::internal::GetCapturedStderr();
    if (saved)
        setenv("VESK_USER_DIR", keep.c_str(), 1);
    else
        unsetenv("VESK_USER_DIR");
    EXPECT_TRUE(f.user.empty());
    EXPECT_EQ(err.find("WARNING: the user folder "), 0u) << err;
    // The search starts at position 1, past the warning that opens the text, so a second one
    // anywhere would be found.
    EXPECT_EQ(err.find("WARNING", 1), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(m_Base / "new"));
}

// The game looks for its user folders at start-up, once for each of them, and again whenever it
// builds a save slot's path: an unusable folder is told once on standard error all the same.
TEST_F(UserFolderTest, TheGamesUnusableUserFolderIsToldOnce)
{
    const char* saved = std::getenv("VESK_USER_DIR");
    const std::string keep = saved ? saved : "";
    std::ofstream(m_Base / "plain").put('x');
    setenv("VESK_USER_DIR", (m_Base / "plain" / "docs").c_str(), 1);
    testing::internal::CaptureStderr();
    // A value that is not empty, so that the empty string checked below must come from the calls.
    std::string folder = "unset";
    // Both kinds of folder are asked for, and the profiles one repeatedly, so the single warning
    // has to hold across the kinds as well as across repeats.
    for (const bool profiles : {true, false, true, true, true})
        ::MakeUserFolder(folder, profiles);
    const std::string err = testing::internal::GetCapturedStderr();
    if (saved)
        setenv("VESK_USER_DIR", keep.c_str(), 1);
    else
        unsetenv("VESK_USER_DIR");
    EXPECT_TRUE(folder.empty());
    // This also fails when nothing was written, so the warning appears exactly once and not merely
    // at most once.
    EXPECT_EQ(err.find("WARNING: the user folder "), 0u) << err;
    EXPECT_EQ(err.find("WARNING", 1), std::string::npos) << err;
}

} // namespace
