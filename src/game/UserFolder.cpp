/*
 * Sets up the folders for the game's own files and, through OpenUserFoldersAndLog, points the log
 * at them. PrepareUserFolders creates the missing parts of the path, tries the probe file there,
 * and takes back its new folders when either step fails. Failures travel as text in the returned
 * struct, so a caller sees an empty folder name together with its reason. Only ReportOnce keeps
 * state between calls: the lines already written, behind a mutex.
 */
#include "game/UserFolder.h"

#include "Core/Log.h"
#include "Core/OutputFileDevice.h"
#include "Core/RootServer.h"
#include "Platform/os/Os.h"
#include "game/DataRoot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace Vesk::kavrel
{

namespace
{

// Makes the folder and its missing parents; made lists, parents first, what this call made.
bool MakeFolder(const std::string& path, std::vector<std::string>& made, std::string& reason)
{
    // Runs one step past the last character so that the final part, which has no slash after it,
    // is handled too: "/a/b" yields "/a" at 2 and "/a/b" at 4. Starting at 1 leaves out the root.
    for (size_t at = 1; at <= path.size(); ++at)
    {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        // A doubled or trailing slash would name the same folder again: in "/a//b" the part "/a/"
        // is skipped.
        if (part.back() == '/')
            continue;
        struct stat info;
        if (::stat(part.c_str(), &info) == 0)
        {
            if (S_ISDIR(info.st_mode))
                continue;
            reason = part + " is not a folder";
            return false;
        }
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
        {
            reason = part + ": " + std::strerror(errno);
            return false;
        }
        made.push_back(part);
    }
    return true;
}

void RemoveMade(std::vector<std::string>& made)
{
    // Children go before their parents, because rmdir removes only empty folders. A folder that
    // has gained other content therefore stays.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        ::rmdir(it->c_str());
    made.clear();
}

} // namespace

void ReportOnce(std::FILE* out, const std::string& line)
{
    static std::mutex s_Lock;
    // The stream is part of the key, so one line can still appear once on each of two streams.
    static std::set<std::pair<std::FILE*, std::string>> s_Said;
    const std::lock_guard<std::mutex> hold(s_Lock);
    if (s_Said.emplace(out, line).second)
        std::fprintf(out, "%s\n", line.c_str());
}

bool CanWriteFile(const std::string& path, std::string& reason)
{
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    {
        reason = path + " is a folder";
        return false;
    }
    // Append mode creates a missing file but leaves the content of an existing one, so probing
    // does not wipe an earlier log.
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr)
    {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    return true;
}

UserFolders PrepareUserFolders(const std::string& documents, const std::string& programFolder,
                               const char* probeFile)
{
    UserFolders out;
    std::string reason;
    if (documents.empty())
    {
        if (!CanWriteFile(programFolder + "/" + probeFile, reason))
        {
            out.problem = "WARNING: the program's folder " + programFolder +
                          " cannot take the user files (" + reason + ")";
            return out;
        }
        out.user = out.profiles = programFolder;
        return out;
    }
    std::string docs = documents;
    // "/home/u//" becomes "/home/u", while a lone "/" is kept.
    while (docs.size() > 1 && docs.back() == '/')
        docs.pop_back();
    const std::string user = docs + "/My Games/Vesk";
    std::vector<std::string> made;
    if (!MakeFolder(user, made, reason) || !CanWriteFile(user + "/" + probeFile, reason))
    {
        RemoveMade(made);
        out.problem = "WARNING: the user folder " + user + " cannot be used (" + reason + ")";
        return out;
    }
    out.user = user;
    const std::string profiles = user + "/Profiles";
    // Kept apart from the first list, so a failure here leaves the user folder in place. Only the
    // last part can be missing by now, so a failed call has nothing to remove.
    std::vector<std::string> madeProfiles;
    if (MakeFolder(profiles, madeProfiles, reason))
        out.profiles = profiles;
    else
        out.profilesProblem = "WARNING: the profiles folder " + profiles + " cannot be made (" + reason + ")";
    return out;
}

UserFolders OpenUserFoldersAndLog(bool logVfs)
{
    std::string docs;
    os::GetUserDocumentsFolder(docs, false); // the name is known even while the folder is missing
    UserFolders folders = PrepareUserFolders(docs, ProgramFolder().string(), "vesk.log");
    if (!folders.problem.empty())
    {
        ReportOnce(stderr, folders.problem + "; the game goes on without a log file");
        return folders;
    }
    if (!folders.profilesProblem.empty())
        ReportOnce(stderr, folders.profilesProblem);

    const std::string logPath = folders.user + "/vesk.log";
    std::string vfsLogPath;
    std::string reason;
    if (logVfs)
    {
        vfsLogPath = folders.user + "/vfs.log";
        if (!CanWriteFile(vfsLogPath, reason))
        {
            std::fprintf(stderr, "WARNING: the file system log cannot be written (%s)\n", reason.c_str());
            // The empty path becomes a null pointer in SetLogFile below, and the main log is still
            // opened.
            vfsLogPath.clear();
        }
    }
    GetRootServer()->SetLogFile(logPath.c_str(), vfsLogPath.empty() ? nullptr : vfsLogPath.c_str());
    auto* file = dynamic_cast<OutputFileDevice*>(GetLogOutputDevice());
    if (file != nullptr && !file->HasFile())
        std::fprintf(stderr, "WARNING: the log file %s cannot be written; the game goes on without it\n",
                     logPath.c_str());
    else
        std::printf("Log file: %s\n", logPath.c_str());
    // Said a second time because the first report came before the log file was set.
    if (!folders.profilesProblem.empty())
        LogWarning("%s", folders.profilesProblem.c_str());
    return folders;
}

} // namespace Vesk::kavrel
