// Benchmarks of the script interpreter over the scripts beside this file. Run without
// arguments for Google Benchmark; `bench_script --run file.lua...` runs scripts once each
// (used by compare.sh to time the same scripts as the stock interpreter).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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
            break;
        }
    }
    lua_close(L);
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
            if (!LoadScript(L, argv[i]) || lua_pcall(L, 0, 0, 0) != 0)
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
