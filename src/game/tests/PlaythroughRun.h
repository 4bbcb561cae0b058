// The playthrough tests' runs of the built game headless on the demo data, and the check that the
// log holds a list of lines in order.
#pragma once

#include "game/tests/GameRun.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vtest
{

struct Played
{
    bool exited = false; // ended by itself (not killed, not past its time)
    int code = -1;
    std::string log;
    std::filesystem::path user;

    // The log's last lines, for a failure's message.
    std::string Tail(size_t size = 4000) const { return log.substr(log.size() > size ? log.size() - size : 0); }
};

// A whole playthrough takes a few minutes in the sanitizer build.
inline constexpr int kPlaythroughLimit = 900;

// Runs the game headless with a fresh user folder (and the data folder, when one is given); cpu
// >= 0 holds it to that one processor; program names another build's game.
inline Played PlayGame(const std::string& name, const std::filesystem::path& data, int timeoutSeconds, int cpu = -1,
                       const std::vector<std::string>& more = {}, const std::string& program = {})
{
    std::vector<std::string> args = more;
    if (!data.empty())
        args.insert(args.end(), {"-data", data.string()});
    GameRun run("game_playthrough", name, {args, {}, false, {}}, {}, cpu, program);
    Played played;
    played.exited = run.WaitForEnd(std::chrono::seconds(timeoutSeconds)) && run.Exited();
    played.code = run.Code();
    played.log = run.Log();
    played.user = run.UserDir();
    return played;
}

// Where the last of the texts ends in the log, each found after the one before; npos for the first
// that is missing (named in missing).
inline size_t FindInOrder(const std::string& log, const std::vector<std::string>& texts, std::string& missing)
{
    size_t at = 0;
    for (const std::string& text : texts)
    {
        const size_t found = log.find(text, at);
        if (found == std::string::npos)
        {
            missing = text;
            return std::string::npos;
        }
        at = found + text.size();
    }
    return at;
}

} // namespace vtest
