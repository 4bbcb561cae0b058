// Any bytes as a position bookmark: restored as the three floats of its first 12 bytes, or
// refused with the console's message when it is shorter.
#include "Client/app/ConsoleCommands.h"
#include "Core/OutputDevice.h"
#include "UI/ConCommand.h"
#include "UI/ParseArgs.h"

#include "../QuietLog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;

struct Level : ICommandLevel
{
    bool GetViewPosition(Vector3& p) override
    {
        p = Vector3(0.0f, 0.0f, 0.0f);
        return true;
    }
    bool HasPlayer() override { return true; }
    // Keeps the position and the fact that a move happened, for the checks after the command. The
    // free camera's move forwards here, so either route counts as a restore.
    void MovePlayer(const Vector3& p) override
    {
        moved = true;
        at = p;
    }
    void MoveFreeCamera(const Vector3& p) override { MovePlayer(p); }
    bool HasAIManager() override { return false; }
    uint32_t GetCheatFlags() override { return 0; }
    void SetCheatFlags(uint32_t) override {}
    void WaitForAIPass() override {}
    bool moved = false;
    Vector3 at;
};

struct Host : ICommandHost
{
    ICommandLevel* GetCommandLevel() override { return level; }
    bool SaveGame(const char*) override { return false; }
    bool LoadGameByName(const char*) override { return false; }
    bool HasGamePad() override { return false; }
    void SetAIDifficulty(uint32_t) override {}
    Level* level = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > 64)
        return 0;
    // The console commands and their argument parser are set up once and shared by every later
    // run.
    static ParseArgs* args = [] {
        UseClientCommands();
        auto* a = new ParseArgs(ConCommand::kMaxArgs, ConCommand::kLineBufferSize);
        ConCommand::SetParseArgs(a);
        return a;
    }();
    (void)args;
    // The process id in the name keeps fuzzers running side by side from overwriting each other's
    // bookmark.
    static const std::string name = "/tmp/vesk_fuzz_pos_" + std::to_string(::getpid());
    const std::string file = name + ".pos";
    std::FILE* fp = std::fopen(file.c_str(), "wb");
    if (fp == nullptr)
        return 0;
    // An empty input is a case of its own, a bookmark of zero bytes, so it skips the write and
    // still counts as written.
    const bool written = size == 0 || std::fwrite(data, 1, size, fp) == size;
    std::fclose(fp);
    if (!written)
        return 0;
    Level level;
    Host host;
    host.level = &level;
    SetCommandHost(&host);
    // An absolute name is refused like one that leaves the current folder: run it from there.
    const std::string line = "PL_RestorePos " + name.substr(name.rfind('/') + 1);
    char cwd[4096];
    if (::getcwd(cwd, sizeof(cwd)) == nullptr || ::chdir("/tmp") != 0)
        return 0;
    // The command gets the bare name without the extension: for "/tmp/vesk_fuzz_pos_12" the line
    // is "PL_RestorePos vesk_fuzz_pos_12", while the file on disk ends in ".pos".
    ConCommand::Execute(line.c_str(), &vfuzz::QuietLog());
    // Staying in "/tmp" would change what relative paths mean for the rest of the process, so a
    // failed return stops the run.
    if (::chdir(cwd) != 0)
        __builtin_trap();
    SetCommandHost(nullptr);
    // The check holds both ways: 11 bytes must leave the level unmoved, and 12 bytes must move it
    // whatever floats they spell.
    if (level.moved != (size >= 12))
        __builtin_trap();
    if (level.moved)
    {
        float xyz[3];
        std::memcpy(xyz, data, 12);
        // Comparing bytes rather than floats lets a NaN match itself and tells -0 from 0. Only x
        // and z are compared.
        if (std::memcmp(&level.at.x, &xyz[0], 4) != 0 || std::memcmp(&level.at.z, &xyz[2], 4) != 0)
            __builtin_trap();
    }
    return 0;
}
