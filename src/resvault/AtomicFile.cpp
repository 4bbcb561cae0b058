// Writing beside a target and renaming over it (VFS_AtomicFile).
#include "resvault/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

std::atomic<VFS_AtomicHook> g_Hook{nullptr};
std::atomic<uint32_t> g_Serial{0};
// The bytes a hooked Write hands over between two questions to the hook.
constexpr size_t kHookedPiece = 16;

// The temporary files this process is writing now: the cleanup never takes them for stale ones.
struct LiveTemps
{
    std::mutex lock;
    std::set<std::string> paths;
};

LiveTemps& Live()
{
    static LiveTemps* live = new LiveTemps();
    return *live;
}

bool IsLive(const std::string& path)
{
    LiveTemps& l = Live();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.paths.count(path) != 0;
}

void SetLive(const std::string& path, bool live)
{
    LiveTemps& l = Live();
    std::lock_guard<std::mutex> guard(l.lock);
    if (live)
        l.paths.insert(path);
    else
        l.paths.erase(path);
}

bool HookAllows(int stage, const std::string& target, uint64_t written)
{
    VFS_AtomicHook hook = g_Hook.load();
    return !hook || hook(stage, target.c_str(), written) != 0;
}

struct FolderAndName
{
    std::string folder;
    std::string name;
};

// The folder of a path ("." for a bare name, "/" for a name at the root) and the name in it.
FolderAndName SplitFolder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {std::string("."), path};
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

bool ProcessIsGone(long pid)
{
    if (pid <= 0)
        return true;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Whether a file beside a target, of a writer with that process id, was left behind: by a
// process that no longer runs, or by this one with no writer holding it any more.
bool IsStaleTemp(const std::string& full, long pid)
{
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return pid == static_cast<long>(::getpid()) ? !IsLive(full) : ProcessIsGone(pid);
}

// The writer's process id in the name of one of the target's temporary files ("<target>.~<pid>-
// <serial>.tmp"), or -1 when the name is not one of them.
long TempWriterOf(const char* entry, const std::string& prefix)
{
    const size_t length = std::strlen(entry);
    if (length <= prefix.size() + 4 || std::strncmp(entry, prefix.c_str(), prefix.size()) != 0 ||
        std::strcmp(entry + length - 4, ".tmp") != 0)
        return -1;
    const char* digits = entry + prefix.size();
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    return end == digits || *end != '-' ? -1 : pid;
}

std::string InFolder(const std::string& folder, const char* entry)
{
    std::string full = folder;
    if (full != "/")
        full += '/';
    full += entry;
    return full;
}

// Reads the whole folder for the target's temporary files and removes the stale ones.
void ScanForStaleTemps(const std::string& folder, const std::string& prefix)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* e = ::readdir(dir))
    {
        const long pid = TempWriterOf(e->d_name, prefix);
        if (pid < 0)
            continue;
        const std::string full = InFolder(folder, e->d_name);
        if (IsStaleTemp(full, pid))
            ::unlink(full.c_str());
    }
    ::closedir(dir);
}

// Reading a folder costs time in proportion to everything it holds, so it is read only the first
// time a target in it is written: an inotify watch on the folder then reports every name made in
// it, and the next writer of the target looks only at the reported names of its temporary files.
// Where there is no watch (no inotify, no instance or watch left, an overflowed queue, a folder
// removed or replaced) the folder is read whole, at every open if need be.
class StaleTempWatch
{
public:
    void RemoveStale(const std::string& target)
    {
        const auto [folder, name] = SplitFolder(target);
        const std::string prefix = name + ".~";
        std::lock_guard<std::mutex> guard(m_Lock);
        const int wd = Watch(folder);
        if (wd < 0)
        {
            ScanForStaleTemps(folder, prefix);
            return;
        }
        Drain();
        Folder& f = m_Folders[wd];
        if (f.scanned.insert(name).second)
        {
            // Watched before it is read: a file made meanwhile is read or reported, or both.
            ScanForStaleTemps(folder, prefix);
            return;
        }
        std::vector<std::string>& made = f.made;
        for (size_t i = 0; i < made.size();)
        {
            const long pid = TempWriterOf(made[i].c_str(), prefix);
            if (pid < 0)
            {
                ++i;
                continue;
            }
            const std::string full = InFolder(folder, made[i].c_str());
            struct stat st;
            const bool gone = ::lstat(full.c_str(), &st) != 0;
            if (!gone && IsStaleTemp(full, pid))
                ::unlink(full.c_str());
            else if (!gone)
            {
                ++i; // its writer still runs: looked at again by the next writer of the target
                continue;
            }
            made[i] = std::move(made.back());
            made.pop_back();
        }
    }

private:
    struct Folder
    {
        std::set<std::string> scanned; // targets whose temporary files were read from the folder
        std::vector<std::string> made; // temporary-file names made in it since
    };
    static constexpr size_t kMaxMade = 4096;

    // The watch descriptor of the folder, or -1. A process made by fork shares its parent's
    // queue, so it leaves that queue alone and starts one of its own.
    int Watch(const std::string& folder)
    {
        const pid_t self = ::getpid();
        if (m_Owner != self)
        {
            if (m_Fd >= 0)
                ::close(m_Fd);
            m_Folders.clear();
            m_Owner = self;
            m_Fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        }
        if (m_Fd < 0)
            return -1;
        return ::inotify_add_watch(m_Fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    }

    void Drain()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;)
        {
            const ssize_t n = ::read(m_Fd, buffer, sizeof(buffer));
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;)
            {
                const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW)
                    m_Folders.clear(); // names were lost: every folder is read again
                else if (e->mask & IN_IGNORED)
                    m_Folders.erase(e->wd); // the folder went, and its record with it
                else if (e->len != 0 && std::strstr(e->name, ".~") != nullptr)
                {
                    auto found = m_Folders.find(e->wd);
                    if (found == m_Folders.end())
                        continue;
                    if (found->second.made.size() >= kMaxMade)
                        m_Folders.erase(found); // too many to keep: the folder is read again
                    else
                        found->second.made.emplace_back(e->name);
                }
            }
        }
    }

    std::mutex m_Lock;
    int m_Fd = -1;
    pid_t m_Owner = 0;
    std::unordered_map<int, Folder> m_Folders; // by watch descriptor
};

// Removes the temporary files that earlier writers of this target left behind: those of
// processes that no longer run, and those of this process that no writer holds any more.
void RemoveStaleTemps(const std::string& target)
{
    static StaleTempWatch* watch = new StaleTempWatch();
    watch->RemoveStale(target);
}

void SyncFolderOf(const std::string& path)
{
    const auto [folder, name] = SplitFolder(path);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void VFS_SetAtomicHook(VFS_AtomicHook hook)
{
    g_Hook.store(hook);
}

VFS_AtomicFile::~VFS_AtomicFile()
{
    if (m_File)
        Discard();
}

void VFS_AtomicFile::Forget()
{
    if (!m_Temp.empty())
        SetLive(m_Temp, false);
}

int VFS_AtomicFile::Open(const char* target, uint32_t flags)
{
    if (m_File || m_Kept)
        Discard();
    m_Failed = m_Kept = false;
    m_Errno = 0;
    m_Written = 0;
    m_Temp.clear();
    m_Target = target ? target : "";
    if (m_Target.empty())
    {
        m_Errno = EINVAL;
        return 0;
    }
    RemoveStaleTemps(m_Target);

    struct stat st;
    const bool replacing = ::stat(m_Target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        m_Temp = m_Target + ".~" + std::to_string(static_cast<long>(::getpid())) + "-" +
                 std::to_string(++g_Serial) + ".tmp";
        fd = ::open(m_Temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        m_Errno = errno;
        m_Temp.clear();
        return 0;
    }
    SetLive(m_Temp, true);
    // A replaced file keeps its mode; a new one has the user's umask from the open above.
    if (replacing)
        ::fchmod(fd, st.st_mode & 07777);
    m_File = ::fdopen(fd, "w+b");
    if (!m_File)
    {
        m_Errno = errno;
        ::close(fd);
        ::unlink(m_Temp.c_str());
        Forget();
        m_Temp.clear();
        return 0;
    }
    if ((flags & VFS_ATOMIC_COPY) && replacing)
    {
        std::FILE* from = std::fopen(m_Target.c_str(), "rb");
        if (!from)
        {
            int error = errno;
            Discard();
            m_Errno = error;
            return 0;
        }
        std::vector<char> buf(1 << 20);
        bool ok = true;
        for (;;)
        {
            size_t n = std::fread(buf.data(), 1, buf.size(), from);
            if (n && !Write(buf.data(), n))
            {
                ok = false;
                break;
            }
            if (n < buf.size())
            {
                ok = !std::ferror(from);
                break;
            }
        }
        std::fclose(from);
        if (!ok || std::fflush(m_File) != 0 || fseeko(m_File, 0, SEEK_SET) != 0)
        {
            int error = m_Errno ? m_Errno : EIO;
            Discard();
            m_Errno = error;
            return 0;
        }
    }
    return 1;
}

int VFS_AtomicFile::Write(const void* data, size_t count)
{
    if (!m_File || m_Failed)
        return 0;
    if (!count)
        return 1;
    // With a test hook the data goes in small pieces, each asked for, so that a writer handing
    // over its whole file at once can still be stopped partway through it.
    const size_t piece = g_Hook.load() ? kHookedPiece : count;
    const char* from = static_cast<const char*>(data);
    for (size_t done = 0; done < count;)
    {
        const size_t n = std::min(piece, count - done);
        if (!HookAllows(VFS_ATOMIC_STAGE_WRITE, m_Target, m_Written))
        {
            SetFailed(ENOSPC);
            return 0;
        }
        if (std::fwrite(from + done, 1, n, m_File) != n)
        {
            SetFailed(errno ? errno : EIO);
            std::clearerr(m_File);
            return 0;
        }
        m_Written += n;
        done += n;
    }
    return 1;
}

void VFS_AtomicFile::SetFailed(int error)
{
    m_Failed = true;
    if (error && !m_Errno)
        m_Errno = error;
}

int VFS_AtomicFile::Commit()
{
    if (!m_File)
        return 0;
    bool ok = !m_Failed;
    if (ok && (std::fflush(m_File) != 0 || ::fsync(::fileno(m_File)) != 0))
    {
        SetFailed(errno ? errno : EIO);
        ok = false;
    }
    if (std::fclose(m_File) != 0 && ok)
    {
        SetFailed(errno ? errno : EIO);
        ok = false;
    }
    m_File = nullptr;
    if (!ok)
    {
        ::unlink(m_Temp.c_str());
        Forget();
        m_Temp.clear();
        return 0;
    }
    Forget();
    if (!HookAllows(VFS_ATOMIC_STAGE_RENAME, m_Target, m_Written))
    {
        m_Errno = EIO;
        m_Kept = true;
        return 0;
    }
    if (std::rename(m_Temp.c_str(), m_Target.c_str()) != 0)
    {
        m_Errno = errno;
        m_Kept = true;
        return 0;
    }
    SyncFolderOf(m_Target);
    m_Temp.clear();
    return 1;
}

void VFS_AtomicFile::Discard()
{
    if (m_File)
    {
        std::fclose(m_File);
        m_File = nullptr;
    }
    if (!m_Temp.empty())
    {
        ::unlink(m_Temp.c_str());
        Forget();
        m_Temp.clear();
    }
    m_Kept = false;
}
