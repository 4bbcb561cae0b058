// Benchmarks of the script interpreter over the scripts beside this file. Run without
// arguments for Google Benchmark; `bench_script --run file.lua...` runs scripts once each and
// prints what each returns, as the stock interpreter's print would.
//
// Each benchmark times its script in-process (the row's time), then reports "ratio": our time
// over Debian's lua5.1 (LUA51 names another) on the same script, each run as a process of its own
// (`bench_script --run file` against `lua5.1 -e "print(dofile('file'))"`, so that both pay the
// same start-up), in pairs whose order alternates, the median of the pairs' ratios. Both must
// print the same results. The goal: at most 1.5.

#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

#include "Script/lua/lauxlib.h"
#include "Script/lua/lua.h"
#include "Script/lua/lualib.h"

namespace
{

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Loads a script; leaves its function on the stack. Returns false (with a message) on error.
bool LoadScript(lua_State* L, const std::string& path)
{
    std::string text = ReadFile(path);
    if (text.empty())
    {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::string name = "@" + path;
    if (luaL_loadbuffer(L, text.data(), text.size(), name.c_str()) != 0)
    {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return false;
    }
    return true;
}

// Lua's print: every argument through the script's tostring, separated by tabs, then a new line
// (the interpreter's libraries leave print to their host).
int BenchPrint(lua_State* L)
{
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i)
    {
        lua_pushstring(L, "tostring");
        lua_gettable(L, LUA_GLOBALSINDEX);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        std::fputs(i > 1 ? "\t" : "", stdout);
        std::fputs(text != nullptr ? text : "", stdout);
        lua_pop(L, 1);
    }
    std::fputs("\n", stdout);
    return 0;
}

// Runs a program with its output captured: true when it exited with status 0.
bool RunProcess(const std::vector<std::string>& args, std::string& output, double& seconds)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    output.clear();
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;)
        output.append(buffer, size_t(n));
    close(pipeFds[0]);
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string SelfPath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Our time over lua5.1's on the script, both as processes; an error text when either fails or
// their results differ.
std::string RatioToLua51(const std::string& path, double& ratio)
{
    const char* lua = std::getenv("LUA51");
    const std::vector<std::string> ours = {SelfPath(), "--run", path};
    const std::vector<std::string> stock = {lua != nullptr ? lua : "lua5.1", "-e", "print(dofile('" + path + "'))"};
    constexpr int kPairs = 5;
    std::vector<double> ratios;
    for (int pair = 0; pair < kPairs; ++pair)
    {
        std::string oursOutput, stockOutput;
        double oursSeconds = 0, stockSeconds = 0;
        bool oursRan = false, stockRan = false;
        if (pair % 2 == 0)
        {
            oursRan = RunProcess(ours, oursOutput, oursSeconds);
            stockRan = RunProcess(stock, stockOutput, stockSeconds);
        }
        else
        {
            stockRan = RunProcess(stock, stockOutput, stockSeconds);
            oursRan = RunProcess(ours, oursOutput, oursSeconds);
        }
        if (!oursRan)
            return "bench_script --run failed on the script";
        if (!stockRan)
            return "lua5.1 did not run the script (is it installed?)";
        if (oursOutput != stockOutput)
            return "the results differ: ours \"" + oursOutput + "\", lua5.1 \"" + stockOutput + "\"";
        ratios.push_back(oursSeconds / stockSeconds);
    }
    std::nth_element(ratios.begin(), ratios.begin() + kPairs / 2, ratios.end());
    ratio = ratios[kPairs / 2];
    return std::string();
}

void RunScript(benchmark::State& state, const char* file)
{
    lua_State* L = lua_open();
    luaopen_stdlibs(L);
    if (!LoadScript(L, std::string(VESK_BENCH_SCRIPT_DIR) + "/" + file))
    {
        state.SkipWithError("script did not load");
        lua_close(L);
        return;
    }
    for (auto _ : state)
    {
        lua_pushvalue(L, -1);
        if (lua_pcall(L, 0, 0, 0) != 0)
        {
            state.SkipWithError(lua_tostring(L, -1));
            lua_close(L);
            return;
        }
    }
    lua_close(L);
    double ratio = 0;
    const std::string error = RatioToLua51(std::string(VESK_BENCH_SCRIPT_DIR) + "/" + file, ratio);
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return;
    }
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.5);
}

void BM_Fib(benchmark::State& s)
{
    RunScript(s, "fib.lua");
}
void BM_IntLoop(benchmark::State& s)
{
    RunScript(s, "intloop.lua");
}
void BM_FloatLoop(benchmark::State& s)
{
    RunScript(s, "floatloop.lua");
}
void BM_Tables(benchmark::State& s)
{
    RunScript(s, "tables.lua");
}
void BM_Strings(benchmark::State& s)
{
    RunScript(s, "strings.lua");
}
void BM_Methods(benchmark::State& s)
{
    RunScript(s, "methods.lua");
}

BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Methods)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "--run") == 0)
    {
        int failures = 0;
        for (int i = 2; i < argc; i++)
        {
            lua_State* L = lua_open();
            luaopen_stdlibs(L);
            lua_register(L, "print", BenchPrint);
            // The results printed by the script's own print, as `print(dofile(file))` prints them.
            if (!LoadScript(L, argv[i]) || lua_pcall(L, 0, LUA_MULTRET, 0) != 0 ||
                (lua_gettop(L) > 0 &&
                 (lua_pushstring(L, "print"), lua_gettable(L, LUA_GLOBALSINDEX), lua_insert(L, 1),
                  lua_pcall(L, lua_gettop(L) - 1, 0, 0) != 0)))
            {
                if (lua_gettop(L) > 0 && lua_isstring(L, -1))
                    fprintf(stderr, "%s\n", lua_tostring(L, -1));
                failures++;
            }
            lua_close(L);
        }
        return failures == 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
