// One run of the built game program as a child process, for the tests that try it as a player
// does: a folder of its own under the tests' temporary folder with the user folder, standard
// output and standard error in files; waits on the game's log and on its end.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vtest
{

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class GameRun
{
public:
    struct Setup
    {
        std::vector<std::string> args;     // after the program's name
        std::string display;               // empty: headless (VESK_HEADLESS=1)
        bool inRunFolder = false;          // the run's folder is the game's current folder
        std::vector<std::pair<std::string, std::string>> env; // more variables for the child
    };
    // Writes what the game should find in its fresh user folder (settings, say) before it starts.
    using Prepare = std::function<void(const std::filesystem::path& user)>;

    // folder/name under the tests' temporary folder, emptied first.
    // cpu >= 0 holds the game to that one processor, as "taskset -c <cpu>" does.
    // program: the game to run; empty for the game of this build.
    GameRun(const std::string& folder, const std::string& name, Setup setup, const Prepare& prepare = {},
            int cpu = -1, const std::string& program = {})
        : m_Dir(std::filesystem::path(VESK_TEST_TMP_DIR) / folder / name)
    {
        std::filesystem::remove_all(m_Dir);
        std::filesystem::create_directories(m_Dir / "user");
        if (prepare)
            prepare(UserDir());
        std::vector<std::string> all = {program.empty() ? std::string(VESK_GAME_PROGRAM) : program};
        all.insert(all.end(), setup.args.begin(), setup.args.end());
        const std::string out = (m_Dir / "stdout").string(), err = (m_Dir / "stderr").string();
        const std::string user = UserDir().string(), dir = m_Dir.string();
        m_Pid = ::fork();
        if (m_Pid != 0)
            return;
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (setup.inRunFolder && ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        if (cpu >= 0)
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            if (::sched_setaffinity(0, sizeof(one), &one) != 0)
                ::_exit(125);
        }
        if (setup.display.empty())
            ::setenv("VESK_HEADLESS", "1", 1);
        else
        {
            ::unsetenv("VESK_HEADLESS");
            ::setenv("DISPLAY", setup.display.c_str(), 1);
        }
        ::setenv("VESK_USER_DIR", user.c_str(), 1);
        ::unsetenv("VESK_DATA_DIR");
        for (const auto& [name, value] : setup.env)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    ~GameRun()
    {
        if (m_Pid > 0 && !m_Done)
        {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    std::filesystem::path Folder() const { return m_Dir; }
    std::filesystem::path UserDir() const { return m_Dir / "user"; }
    std::filesystem::path LogFile() const { return UserDir() / "My Games" / "Vesk" / "vesk.log"; }
    std::string Log() const { return ReadWholeFile(LogFile()); }
    std::string Out() const { return ReadWholeFile(m_Dir / "stdout"); }
    std::string Err() const { return ReadWholeFile(m_Dir / "stderr"); }
    bool UserFolderMade() const { return std::filesystem::exists(UserDir() / "My Games"); }
    pid_t Pid() const { return m_Pid; }

    // Waits until the log holds the text, looking every `poll`; false when the game ended first
    // or the time ran out.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (Log().find(text) != std::string::npos)
                return true;
            if (Poll())
                return Log().find(text) != std::string::npos;
            std::this_thread::sleep_for(poll);
        }
        return false;
    }

    // Waits for the end; false when the time ran out (the game is then still running).
    bool WaitForEnd(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!Poll())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void Send(int sig) { ::kill(m_Pid, sig); }
    // Holds the game where it is (SIGSTOP) until Resume: signals sent meanwhile wait for it. False
    // when it had ended first.
    bool Hold()
    {
        if (Poll())
            return false;
        ::kill(m_Pid, SIGSTOP);
        int status = 0;
        if (::waitpid(m_Pid, &status, WUNTRACED) != m_Pid)
            return false;
        if (WIFSTOPPED(status))
            return true;
        m_Status = status;
        m_Done = true;
        return false;
    }
    void Resume() { ::kill(m_Pid, SIGCONT); }
    bool Exited() const { return m_Done && WIFEXITED(m_Status); }
    int Code() const { return Exited() ? WEXITSTATUS(m_Status) : -1; }
    int KilledBy() const { return m_Done && WIFSIGNALED(m_Status) ? WTERMSIG(m_Status) : 0; }

private:
    bool Poll()
    {
        if (m_Done)
            return true;
        if (::waitpid(m_Pid, &m_Status, WNOHANG) == m_Pid)
            m_Done = true;
        return m_Done;
    }

    std::filesystem::path m_Dir;
    pid_t m_Pid = -1;
    int m_Status = 0;
    bool m_Done = false;
};

// The optimised build's game when VESK_RELEASE_GAME names it (the test script builds it, and runs
// the tests that time the game by the wall clock with it, on a machine no other test loads), else
// empty: this build's game.
inline std::string OptimisedGame()
{
    const char* release = std::getenv("VESK_RELEASE_GAME");
    return release != nullptr && *release != '\0' ? std::string(release) : std::string();
}

} // namespace vtest
