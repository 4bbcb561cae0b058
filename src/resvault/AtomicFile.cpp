// Writing beside a target and renaming over it (VFS_AtomicFile).
#include "resvault/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

std::atomic<VFS_AtomicHook> g_Hook{nullptr};
std::atomic<uint32_t> g_Serial{0};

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

void SplitFolder(const std::string& path, std::string& folder, std::string& name)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
    {
        folder = ".";
        name = path;
    }
    else
    {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

bool ProcessIsGone(long pid)
{
    if (pid <= 0)
        return true;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the temporary files that earlier writers of this target left behind: those of
// processes that no longer run, and those of this process that no writer holds any more.
void RemoveStaleTemps(const std::string& target)
{
    std::string folder, name;
    SplitFolder(target, folder, name);
    const std::string prefix = name + ".~";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const long self = static_cast<long>(::getpid());
    while (dirent* e = ::readdir(dir))
    {
        const char* entry = e->d_name;
        size_t length = std::strlen(entry);
        if (length <= prefix.size() + 4 || std::strncmp(entry, prefix.c_str(), prefix.size()) != 0 ||
            std::strcmp(entry + length - 4, ".tmp") != 0)
            continue;
        const char* digits = entry + prefix.size();
        char* end = nullptr;
        long pid = std::strtol(digits, &end, 10);
        if (end == digits || *end != '-')
            continue;
        std::string full = folder == "/" ? "/" + std::string(entry) : folder + "/" + entry;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        bool stale = pid == self ? !IsLive(full) : ProcessIsGone(pid);
        if (stale)
            ::unlink(full.c_str());
    }
    ::closedir(dir);
}

void SyncFolderOf(const std::string& path)
{
    std::string folder, name;
    SplitFolder(path, folder, name);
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
    if (!HookAllows(VFS_ATOMIC_STAGE_WRITE, m_Target, m_Written))
    {
        SetFailed(ENOSPC);
        return 0;
    }
    if (std::fwrite(data, 1, count, m_File) != count)
    {
        SetFailed(errno ? errno : EIO);
        std::clearerr(m_File);
        return 0;
    }
    m_Written += count;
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
