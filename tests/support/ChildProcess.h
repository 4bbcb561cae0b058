// Parts of a test that run in a forked child process: what must not happen to the test process
// itself, such as being killed in the middle of a write or writing under a file-size limit that
// stands for a full disk. Header only, so that the file system library's tests use it too.
#pragma once

#include "resvault/AtomicFile.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vtest
{

struct ChildResult
{
    bool exited = false; // ended by _exit (code holds the status)
    int code = -1;
    int signal = 0; // the signal that ended it, 0 when it exited
};

// Runs body in a child process and waits for it (a child that runs past the timeout is killed
// and reported as killed by SIGALRM). The body's result is the child's exit code.
inline ChildResult RunInChild(const std::function<int()>& body, int timeoutSeconds = 60)
{
    ChildResult result;
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    if (pid < 0)
        return result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;)
    {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.signal = SIGALRM;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status))
    {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// In a child: files may grow to at most `bytes` bytes; a write past it fails as on a full disk.
inline void LimitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

namespace detail
{
inline std::string& KillTarget()
{
    static std::string target;
    return target;
}
inline uint64_t& KillAfter()
{
    static uint64_t bytes = 0;
    return bytes;
}
inline int KillHook(int stage, const char* target, uint64_t written)
{
    const std::string& wanted = KillTarget();
    const std::string name = target;
    if (name.size() < wanted.size() || name.compare(name.size() - wanted.size(), wanted.size(), wanted) != 0)
        return 1;
    if ((stage == VFS_ATOMIC_STAGE_WRITE && written >= KillAfter()) ||
        (stage == VFS_ATOMIC_STAGE_RENAME && KillAfter() == UINT64_MAX))
        ::kill(::getpid(), SIGKILL);
    return 1;
}
} // namespace detail

// In a child: the process is killed (SIGKILL) inside the write of the first file whose path ends
// with targetSuffix, once `bytes` bytes of it are written; with UINT64_MAX, after all of it is
// written and synced, just before it would replace the target.
inline void KillInsideWrite(const std::string& targetSuffix, uint64_t bytes)
{
    detail::KillTarget() = targetSuffix;
    detail::KillAfter() = bytes;
    VFS_SetAtomicHook(detail::KillHook);
}

} // namespace vtest
