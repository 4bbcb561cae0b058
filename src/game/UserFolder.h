// The user folders: where the log, the settings and the saved games are written.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace Vesk::kavrel
{

struct UserFolders
{
    std::string user;     // <documents>/My Games/Vesk: the log, the settings, the screenshots
    std::string profiles; // <user>/Profiles: the saved games
    // Set when the folders cannot be used: one line to show, and user and profiles are empty.
    std::string problem;
    // Set when only the profiles folder could not be made; the user folder is still usable.
    std::string profilesProblem;
};

// Makes the user folders under the documents folder, which is made too when it is missing.
// Without a documents folder every user file goes to the program's folder and nothing is made.
// The folders must take the file named probeFile (created empty when absent); when they cannot
// be made or cannot take it, every folder made here is removed again and the problem says why.
UserFolders PrepareUserFolders(const std::string& documents, const std::string& programFolder,
                               const char* probeFile);

// The game's start-up step: prepares the user folders under the user's documents folder and
// opens the log file "vesk.log" there (and, with logVfs, the file system library's log
// "vfs.log"). What cannot be made or written is said once on standard error and the game goes
// on without it. Returns the folders (empty names for what is not usable).
UserFolders OpenUserFoldersAndLog(bool logVfs);

// Writes the line to the stream unless the same line was written there before: the user
// folders are looked for again each time a path in them is built, and their problem is told once.
void ReportOnce(std::FILE* out, const std::string& line);

// True when the file can be opened for writing (it is created when absent); else the reason.
bool CanWriteFile(const std::string& path, std::string& reason);

} // namespace Vesk::kavrel
