// Writers that are killed midway, run out of disk or cannot put their file in place, and inputs
// that are not what they claim to be.
#include "TestSupport.h"

#include "resvault/AtomicFile.h"
#include "support/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rvtest;
namespace fs = std::filesystem;

namespace
{

using Entries = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

void MakeArchive(const std::string& path, const Entries& entries)
{
    IResourceFile a;
    ASSERT_EQ(1, a.CreateResource(path.c_str()));
    for (const auto& [name, data] : entries)
    {
        ASSERT_EQ(1, a.CreateFileA(name.c_str(), data.data(), static_cast<uint32_t>(data.size())));
    }
    ASSERT_EQ(1, a.CloseResource());
}

// The archive's files with their contents, read back from a read-only open; empty when it does
// not open.
Entries ArchiveEntries(const std::string& path)
{
    Entries out;
    IResourceFile a;
    if (!a.OpenResource(path.c_str(), 1))
        return out;
    for (VFSR_NODEHDR* n = a.GetFirstFile(); n; n = n->next)
    {
        if (n->folderId != VFSR_NO_FOLDER_ID)
            continue;
        std::vector<uint8_t> data(n->realSize + 1);
        if (!a.ExtractFile_ToMem(n, data.data()))
            return {};
        data.pop_back();
        out.emplace_back(n->name, data);
    }
    return out;
}

// The temporary files of writers left in a folder.
size_t Leftovers(const fs::path& dir)
{
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
    {
        std::string name = e.path().filename().string();
        n += name.find(".~") != std::string::npos && name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
    }
    return n;
}

int WriteAll(IFileStream* s, const std::vector<uint8_t>& data)
{
    int ok = 1;
    for (size_t at = 0; at < data.size(); at += 4096)
    {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(4096, data.size() - at));
        ok = s->Write(data.data() + at, n) && ok;
    }
    return ok;
}

int g_FailWritesOf = 0; // the hook below fails writes once this many bytes are written
int FailWrites(int stage, const char*, uint64_t written)
{
    return stage != VFS_ATOMIC_STAGE_WRITE || written < uint64_t(g_FailWritesOf);
}

} // namespace

class SafetyTest : public VfsTest
{
protected:
    void TearDown() override
    {
        VFS_SetAtomicHook(nullptr);
        VfsTest::TearDown();
    }
};

TEST_F(SafetyTest, AtomicFileModesNamesAndFailures)
{
    const std::string target = P("file.bin");
    const mode_t oldMask = ::umask(027);
    {
        VFS_AtomicFile f;
        ASSERT_EQ(1, f.Open(target.c_str()));
        ASSERT_EQ(1, f.Write("new", 3));
        ASSERT_EQ(1, f.Commit());
    }
    ::umask(oldMask);
    struct stat st;
    ASSERT_EQ(0, ::stat(target.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777); // the user's umask, not a private temporary's mode
    ::chmod(target.c_str(), 0604);

    // Two writers of one target at once: each file is whole, the last commit wins.
    VFS_AtomicFile a, b;
    ASSERT_EQ(1, a.Open(target.c_str()));
    ASSERT_EQ(1, b.Open(target.c_str()));
    EXPECT_STRNE(a.GetTempPath(), b.GetTempPath());
    ASSERT_EQ(1, a.Write("first writer", 12));
    ASSERT_EQ(1, b.Write("second", 6));
    ASSERT_EQ(1, a.Commit());
    EXPECT_EQ((std::vector<uint8_t>{'f', 'i', 'r', 's', 't', ' ', 'w', 'r', 'i', 't', 'e', 'r'}), ReadFile(target));
    ASSERT_EQ(1, b.Commit());
    EXPECT_EQ((std::vector<uint8_t>{'s', 'e', 'c', 'o', 'n', 'd'}), ReadFile(target));
    ASSERT_EQ(0, ::stat(target.c_str(), &st));
    EXPECT_EQ(0604u, st.st_mode & 0777); // a replaced file keeps its mode

    // A write that fails (a full disk) removes the new file and leaves the target.
    g_FailWritesOf = 4;
    VFS_SetAtomicHook(FailWrites);
    VFS_AtomicFile full;
    ASSERT_EQ(1, full.Open(target.c_str()));
    EXPECT_EQ(1, full.Write("abcd", 4));
    EXPECT_EQ(0, full.Write("e", 1));
    EXPECT_EQ(0, full.Commit());
    EXPECT_EQ(0, full.IsKept());
    VFS_SetAtomicHook(nullptr);
    EXPECT_EQ(6u, ReadFile(target).size());
    EXPECT_EQ(0u, Leftovers(m_Dir));

    // A complete file that cannot replace the target (a folder holds its name) is kept beside
    // it until the next writer of that target.
    const std::string blocked = P("blocked.bin");
    fs::create_directories(blocked + "/inside");
    VFS_AtomicFile kept;
    ASSERT_EQ(1, kept.Open(blocked.c_str()));
    ASSERT_EQ(1, kept.Write("whole", 5));
    EXPECT_EQ(0, kept.Commit());
    ASSERT_EQ(1, kept.IsKept());
    EXPECT_EQ((std::vector<uint8_t>{'w', 'h', 'o', 'l', 'e'}), ReadFile(kept.GetTempPath()));
    fs::remove_all(blocked);
    VFS_AtomicFile next;
    ASSERT_EQ(1, next.Open(blocked.c_str()));
    EXPECT_FALSE(fs::exists(kept.GetTempPath()));
    next.Discard();
    EXPECT_EQ(0u, Leftovers(m_Dir));
    EXPECT_FALSE(fs::exists(blocked));
}

TEST_F(SafetyTest, AtomicFileCleanupSparesRunningWritersAndFlushFailuresFail)
{
    const std::string target = P("shared.bin");
    WriteFile(target, {'o', 'l', 'd'});
    // Another process writing the same target while this one starts a writer of it.
    int ready[2], go[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(go));
    pid_t pid = ::fork();
    if (pid == 0)
    {
        VFS_AtomicFile other;
        char c = 0;
        bool ok = other.Open(target.c_str()) && other.Write("other", 5);
        ok = ::write(ready[1], "r", 1) == 1 && ok;
        ok = ::read(go[0], &c, 1) == 1 && ok;
        ::_exit(ok && other.Commit() ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    {
        VFS_AtomicFile mine;
        ASSERT_EQ(1, mine.Open(target.c_str()));
        EXPECT_EQ(2u, Leftovers(m_Dir)) << "the running writer's file is not taken for a stale one";
    }
    ASSERT_EQ(1, ::write(go[1], "g", 1));
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ((std::vector<uint8_t>{'o', 't', 'h', 'e', 'r'}), ReadFile(target));
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);

    // Data that only the final flush finds no room for: the commit fails and nothing is kept.
    vtest::ChildResult full = vtest::RunInChild(
        [&]
        {
            vtest::LimitFileSize(1000);
            VFS_AtomicFile f;
            std::vector<uint8_t> data(3000, 'x'); // stays in the C library's buffer until Commit
            if (!f.Open(target.c_str()) || !f.Write(data.data(), data.size()))
                return 1;
            return f.Commit() || f.IsKept() ? 2 : 0;
        });
    EXPECT_TRUE(full.exited);
    EXPECT_EQ(0, full.code);
    EXPECT_EQ((std::vector<uint8_t>{'o', 't', 'h', 'e', 'r'}), ReadFile(target));
    EXPECT_EQ(0u, Leftovers(m_Dir));

    // The test seam's refused rename keeps the complete file, as a real one does.
    VFS_SetAtomicHook([](int stage, const char*, uint64_t) { return stage == VFS_ATOMIC_STAGE_RENAME ? 0 : 1; });
    VFS_AtomicFile refused;
    ASSERT_EQ(1, refused.Open(target.c_str()));
    ASSERT_EQ(1, refused.Write("new", 3));
    EXPECT_EQ(0, refused.Commit());
    EXPECT_EQ(1, refused.IsKept());
    VFS_SetAtomicHook(nullptr);
    refused.Discard();
    EXPECT_EQ(0u, Leftovers(m_Dir));
}

// What killed writers leave beside a target is removed by its next writer however it came there:
// before the folder's first write or after it, made there or moved in, while a forked writer of
// another file in the folder ran, or in a folder removed and made again. Running writers' files
// stay, and each target's writer takes only its own.
TEST_F(SafetyTest, EveryWriterRemovesWhatKilledWritersOfItsTargetLeft)
{
    const pid_t gone = ::fork(); // a process that has ended
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(gone, ::waitpid(gone, nullptr, 0));
    int serial = 0;
    auto leave = [&](const std::string& target)
    {
        const std::string name =
            target + ".~" + std::to_string(gone) + "-" + std::to_string(++serial) + ".tmp";
        WriteFile(name, {'x'});
        return name;
    };
    auto write = [](const std::string& target)
    {
        VFS_AtomicFile f;
        return f.Open(target.c_str()) && f.Write("new", 3) && f.Commit();
    };
    const std::string a = P("a.bin"), b = P("b.bin");

    // Before the folder's first write: each target's writer removes its own.
    leave(a);
    leave(b);
    ASSERT_TRUE(write(a));
    EXPECT_EQ(1u, Leftovers(m_Dir));
    ASSERT_TRUE(write(b));
    EXPECT_EQ(0u, Leftovers(m_Dir));

    // After it: made in the folder, or moved in from another; a running writer's file stays.
    leave(a);
    fs::create_directories(m_Dir / "elsewhere");
    const std::string moved = leave(P("elsewhere/a.bin"));
    fs::rename(moved, a + moved.substr(moved.find(".~")));
    VFS_AtomicFile running;
    ASSERT_EQ(1, running.Open(a.c_str()));
    ASSERT_TRUE(write(a));
    EXPECT_EQ(1u, Leftovers(m_Dir));
    running.Discard();

    // A forked process writing another file of the folder leaves this one's findings alone.
    leave(a);
    EXPECT_EQ(0, vtest::RunInChild([&] { return write(b) ? 0 : 1; }).code);
    ASSERT_TRUE(write(a));
    EXPECT_EQ(0u, Leftovers(m_Dir));

    // A folder removed and made again is looked at afresh.
    const fs::path sub = m_Dir / "sub";
    fs::create_directories(sub);
    const std::string c = (sub / "c.bin").string();
    ASSERT_TRUE(write(c));
    fs::remove_all(sub);
    fs::create_directories(sub);
    leave(c);
    ASSERT_TRUE(write(c));
    EXPECT_EQ(0u, Leftovers(sub));
}

// Each writer is killed inside its write (or just before its rename): the old file stays whole,
// and the next write of the same target removes what the killed one left.
TEST_F(SafetyTest, KilledWritersLeaveTheOldFileWhole)
{
    const std::vector<uint8_t> oldData = MakeBytes(50000, 1, false);
    const std::vector<uint8_t> newData = MakeBytes(80000, 2, false);
    const std::vector<uint8_t> more = MakeBytes(30000, 3, false);
    std::vector<uint8_t> edited = oldData;
    edited.insert(edited.end(), more.begin(), more.end());
    WriteFile(m_Dir / "source.bin", newData);
    MakeArchive(P("packed.vfsr"), {{"x.bin", newData}});

    struct Case
    {
        const char* name;
        std::string target;
        bool archive;
        std::function<uint64_t()> killAt; // bytes of the target's new file, or UINT64_MAX
        std::function<int()> write;       // 0 when it succeeded
        std::vector<uint8_t> fileAfter;   // the plain file after a successful write
        Entries archiveAfter;
    };
    const std::string data = P("data.bin"), edit = P("edit.bin"), copy = P("copy.bin"), out = P("out.bin");
    const std::string arc = P("edit.vfsr"), rebuilt = P("rebuilt.vfsr"), compact = P("compact.vfsr");
    const Entries oldEntries = {{"a.bin", oldData}, {"b.bin", more}};
    auto archiveSize = [&](const std::string& p) { return static_cast<uint64_t>(fs::file_size(p)); };
    const std::vector<Case> cases = {
        {"create stream", data, false, [] { return 40000u; },
         [&]() -> int
         {
             IFileStream* s = VFS_CreateFile(data.c_str(), 0);
             return !(s && WriteAll(s, newData) && VFS_CloseFile(s));
         },
         newData, {}},
        {"update stream", edit, false, [] { return 60000u; },
         [&]() -> int
         {
             IFileStream* s = VFS_OpenFile(edit.c_str(), VFS_OPEN_EXISTING | VFS_OPEN_WRITE);
             return !(s && s->Seek(0, 2) && WriteAll(s, more) && VFS_CloseFile(s));
         },
         edited, {}},
        {"copy", copy, false, [] { return 40000u; },
         [&] { return !VFS_CopyFile(P("source.bin").c_str(), copy.c_str(), 4096); }, newData, {}},
        {"extract", out, false, [] { return UINT64_MAX; },
         [&]() -> int
         {
             IResourceFile a;
             return !(a.OpenResource(P("packed.vfsr").c_str(), 1) && a.ExtractFile_ToFile("x.bin", out.c_str()));
         },
         newData, {}},
        {"archive edit", arc, true, [&] { return archiveSize(arc) + 30000; },
         [&]() -> int
         {
             IResourceFile a;
             return !(a.OpenResource(arc.c_str(), 0) && a.AddFile(P("source.bin").c_str(), "c.bin", 0) &&
                      a.CloseResource());
         },
         {}, {{"a.bin", oldData}, {"b.bin", more}, {"c.bin", newData}}},
        {"archive edit at its rename", arc, true, [] { return UINT64_MAX; },
         [&]() -> int
         {
             IResourceFile a;
             return !(a.OpenResource(arc.c_str(), 0) && a.CreateFileA("c.bin", "c", 1) && a.CloseResource());
         },
         {}, {{"a.bin", oldData}, {"b.bin", more}, {"c.bin", {'c'}}}},
        {"archive made over an old one", rebuilt, true, [] { return 20000u; },
         [&]() -> int
         {
             IResourceFile a;
             return !(a.CreateResource(rebuilt.c_str()) && a.AddFile(P("source.bin").c_str(), "n.bin", 0) &&
                      a.CloseResource());
         },
         {}, {{"n.bin", newData}}},
        {"archive compaction", compact, true, [] { return UINT64_MAX; },
         [&]() -> int
         {
             IResourceFile a;
             return !(a.OpenResource(compact.c_str(), 0) && a.RemoveFile("a.bin") && a.CloseResource());
         },
         {}, {{"b.bin", more}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.archive)
            MakeArchive(c.target, oldEntries);
        else
            WriteFile(c.target, oldData);
        const uint64_t killAt = c.killAt();
        vtest::ChildResult child = vtest::RunInChild(
            [&]
            {
                vtest::KillInsideWrite(fs::path(c.target).filename().string(), killAt);
                c.write();
                return 7; // not reached: the child is killed inside the write
            });
        EXPECT_EQ(SIGKILL, child.signal);
        if (c.archive)
            EXPECT_EQ(oldEntries, ArchiveEntries(c.target));
        else
            EXPECT_EQ(oldData, ReadFile(c.target));
        EXPECT_EQ(1u, Leftovers(m_Dir)) << "the killed writer's file";

        EXPECT_EQ(0, c.write());
        if (c.archive)
            EXPECT_EQ(c.archiveAfter, ArchiveEntries(c.target));
        else
            EXPECT_EQ(c.fileAfter, ReadFile(c.target));
        EXPECT_EQ(0u, Leftovers(m_Dir));
    }
}

// A file-size limit stands for a full disk: the writers report the failure and the old file
// stays as it was.
TEST_F(SafetyTest, FullDiskKeepsTheOldFileAndReportsIt)
{
    const std::vector<uint8_t> oldData = MakeBytes(50000, 4, false);
    const std::vector<uint8_t> big = MakeBytes(200000, 5, false);
    WriteFile(m_Dir / "big.bin", big);
    const std::string data = P("data.bin"), copy = P("copy.bin"), arc = P("full.vfsr");
    const Entries entries = {{"a.bin", oldData}};

    struct Case
    {
        const char* name;
        std::string target;
        bool archive;
        std::function<int()> write; // 0 when the writer reported the failure as it should
    };
    const std::vector<Case> cases = {
        {"create stream", data, false,
         [&]() -> int
         {
             IFileStream* s = VFS_CreateFile(data.c_str(), 0);
             if (!s)
                 return 1;
             const int wrote = WriteAll(s, big);
             return wrote || VFS_CloseFile(s) || VFS_GetErrorCode() != VFS_ERROR_WRITE;
         }},
        {"copy", copy, false,
         [&] { return VFS_CopyFile(P("big.bin").c_str(), copy.c_str(), 8192) || VFS_GetErrorCode() != VFS_ERROR_WRITE; }},
        {"archive edit", arc, true,
         [&]() -> int
         {
             // The add fails once the disk is full; closing must not put the copy in place.
             IResourceFile a;
             if (!a.OpenResource(arc.c_str(), 0))
                 return 2;
             if (a.AddFile(P("big.bin").c_str(), "big.bin", 0))
                 return 3;
             return a.CloseResource() != 0 || a.GetLastError() != VFSR_ERR_WRITE;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.archive)
            MakeArchive(c.target, entries);
        else
            WriteFile(c.target, oldData);
        vtest::ChildResult child = vtest::RunInChild(
            [&]
            {
                vtest::LimitFileSize(100000);
                return c.write();
            });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(0, child.code);
        if (c.archive)
            EXPECT_EQ(entries, ArchiveEntries(c.target));
        else
            EXPECT_EQ(oldData, ReadFile(c.target));
        EXPECT_EQ(0u, Leftovers(m_Dir));
    }
}

TEST_F(SafetyTest, FailedArchiveWriteKeepsTheOldArchive)
{
    const std::string arc = P("keep.vfsr");
    const Entries entries = {{"a.bin", MakeBytes(3000, 6, false)}};
    MakeArchive(arc, entries);
    WriteFile(m_Dir / "add.bin", MakeBytes(5000, 7, false));
    IResourceFile a;
    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 0));
    ASSERT_EQ(1, a.CreateFileA("ok.bin", "fine", 4));
    // Writes into the working copy fail from here on, as on a full disk.
    g_FailWritesOf = static_cast<int>(fs::file_size(arc)) + 4;
    VFS_SetAtomicHook(FailWrites);
    EXPECT_EQ(0, a.AddFile(P("add.bin").c_str(), "add.bin", 0));
    EXPECT_EQ(VFSR_ERR_WRITE, a.GetLastError());
    VFS_SetAtomicHook(nullptr);
    EXPECT_EQ(0, a.CloseResource());
    EXPECT_EQ(VFSR_ERR_WRITE, a.GetLastError());
    EXPECT_EQ(entries, ArchiveEntries(arc));
    EXPECT_EQ(0u, Leftovers(m_Dir));

    // An edit that writes no data (a rename) still replaces the archive when closed.
    ASSERT_EQ(1, a.OpenResource(arc.c_str(), 0));
    ASSERT_EQ(1, a.Rename("a.bin", "moved.bin"));
    EXPECT_EQ(1, a.CloseResource());
    EXPECT_EQ((Entries{{"moved.bin", entries[0].second}}), ArchiveEntries(arc));
    EXPECT_EQ(0u, Leftovers(m_Dir));
}

TEST_F(SafetyTest, OnlyRegularFilesAreOpenedAsArchives)
{
    const std::string fifo = P("pipe.vfsr");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    fs::create_directories(P("folder.vfsr"));
    VFS_Init();
    vtest::ChildResult child = vtest::RunInChild(
        [&]
        {
            // Opening a FIFO for reading would wait for a writer forever.
            int result = 0;
            for (const std::string& path : {fifo, P("folder.vfsr")})
            {
                for (uint32_t flags : {0u, uint32_t(VFS_RESOURCE_UPDATE)})
                {
                    LogLines().clear();
                    result |= VFS_AddResourceFile(path.c_str(), flags, 0) != 0;
                    result |= !LogHas("WARNING: Not a regular file, not opened as a resource file (" + path + ")") << 1;
                }
            }
            return result;
        },
        20);
    EXPECT_TRUE(child.exited) << "signal " << child.signal;
    EXPECT_EQ(0, child.code);
    EXPECT_EQ(0u, VFS_GetNumResourceFiles());
}

namespace
{
// Takes every free file descriptor (under a limit of 256, as with "ulimit -n 256") while alive.
class DescriptorsExhausted
{
public:
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_Old);
        rlimit low = m_Old;
        low.rlim_cur = std::min<rlim_t>(m_Old.rlim_cur, 256);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::dup(2)) >= 0;)
            m_Fds.push_back(fd);
    }
    ~DescriptorsExhausted()
    {
        for (int fd : m_Fds)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_Old);
    }

private:
    rlimit m_Old{};
    std::vector<int> m_Fds;
};
} // namespace

TEST_F(SafetyTest, LogLinesWaitWhileTheLogFileCannotBeOpened)
{
    const std::string path = P("vfs.log");
    VFS_SetLog(path.c_str());
    VFS_Log("[I] before");
    {
        DescriptorsExhausted none;
        for (int i = 0; i < 3; ++i)
            VFS_Log("[I] late %d", i);
    }
    VFS_Log("[I] after");
    const std::vector<uint8_t> bytes = ReadFile(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(std::string::npos,
              text.find("[I] before\n[I] late 0\n[I] late 1\n[I] late 2\n"
                        "WARNING: 3 log lines were written late: the log file could not be opened\n"
                        "[I] after\n"))
        << text;
    EXPECT_EQ("[I] after", LogLines().back()); // the handler had every line at once

    // The kept lines are bounded: those past the bound are counted as lost.
    {
        DescriptorsExhausted none;
        for (int i = 0; i < 1030; ++i)
            VFS_Log("[I] waiting %d", i);
    }
    // Shutting the log down gives the kept lines a last chance.
    VFS_SetLog(nullptr);
    const std::vector<uint8_t> again = ReadFile(path);
    const std::string all(again.begin(), again.end());
    EXPECT_NE(std::string::npos, all.find("[I] waiting 1023\n"
                                          "WARNING: 1024 log lines were written late: the log file could not be opened\n"
                                          "WARNING: 6 log lines were lost: the log file could not be opened\n"));
    EXPECT_EQ(std::string::npos, all.find("[I] waiting 1024"));

    // The kept lines are bounded in bytes too (1 MB): of five lines of 300000 bytes, three wait.
    VFS_SetLog(path.c_str());
    const std::string big(300000, 'b');
    {
        DescriptorsExhausted none;
        for (int i = 0; i < 5; ++i)
            VFS_Log("[I] %d %s", i, big.c_str());
    }
    VFS_Log("[I] done");
    const std::vector<uint8_t> bounded = ReadFile(path);
    const std::string text3(bounded.begin(), bounded.end());
    EXPECT_NE(std::string::npos, text3.find("[I] 2 " + big + "\n"
                                            "WARNING: 3 log lines were written late: the log file could not be opened\n"
                                            "WARNING: 2 log lines were lost: the log file could not be opened\n"
                                            "[I] done\n"));
}

TEST_F(SafetyTest, LogLinesThatCannotBeWrittenWaitToo)
{
    const std::string path = P("vfs.log");
    VFS_SetLog(path.c_str());
    VFS_Log("[I] before");
    vtest::ChildResult child = vtest::RunInChild(
        [&]
        {
            // The log file may not grow (a full disk) for one line, then may again.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit old;
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit full = old;
            full.rlim_cur = static_cast<rlim_t>(fs::file_size(path));
            ::setrlimit(RLIMIT_FSIZE, &full);
            VFS_Log("[I] no room");
            ::setrlimit(RLIMIT_FSIZE, &old);
            VFS_Log("[I] room again");
            return 0;
        });
    EXPECT_TRUE(child.exited);
    const std::vector<uint8_t> bytes = ReadFile(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(std::string::npos,
              text.find("[I] before\n[I] no room\n"
                        "WARNING: 1 log lines were written late: the log file could not be opened\n"
                        "[I] room again\n"))
        << text;
}

TEST_F(SafetyTest, WritingStreamsRefuseWhatTheyCouldNotWriteInPlace)
{
    fs::create_directories(P("folder"));
    EXPECT_EQ(nullptr, VFS_CreateFile(P("folder").c_str(), 0));
    EXPECT_EQ(VFS_ERROR_NOT_FOUND, VFS_GetErrorCode());
    EXPECT_EQ(nullptr, VFS_OpenFile(P("folder").c_str(), VFS_OPEN_EXISTING));
    EXPECT_EQ(nullptr, VFS_CreateFile(P("missing/dir/new.bin").c_str(), 0));
    EXPECT_FALSE(fs::exists(P("missing")));
    if (::geteuid() != 0)
    {
        // A file that may not be written is not replaced either.
        WriteFile(m_Dir / "locked.bin", {1, 2, 3});
        fs::permissions(P("locked.bin"), fs::perms::owner_read);
        EXPECT_EQ(nullptr, VFS_CreateFile(P("locked.bin").c_str(), 0));
        EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), ReadFile(m_Dir / "locked.bin"));
        fs::permissions(P("locked.bin"), fs::perms::owner_all);
    }
    EXPECT_EQ(0u, Leftovers(m_Dir));
}
