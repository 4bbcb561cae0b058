/*
 * Picks the folder the game reads from, registers it and its archives with the file system
 * library, and words what is wrong when data is lacking. OpenDataRoot runs the first part:
 * ChooseDataRoot decides, then AddDataRoot scans the folder and opens what it found. Failed
 * archives stay in g_FailedArchives, from which ReportFailedArchives and MissingDataProblem draw
 * their text, so both describe the latest AddDataRoot. A separate string holds the first noted
 * problem until SayDataProblem turns it into an exit status.
 */
#include "game/DataRoot.h"

#include "Core/Log.h"
#include "Platform/os/Os.h"
#include "resvault/resvault.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <system_error>
#include <utility>
#include <vector>

namespace Vesk::kavrel
{

namespace
{

// The scan takes a plain function, which cannot carry a local list, so the paths pass through this
// global.
std::vector<std::string> g_Archives; // filled by the directory scan's callback
std::vector<std::pair<std::string, std::string>> g_FailedArchives; // {path, reason}: the last AddDataRoot's

// What the start-up cannot do without: the HUD (its menus, over which the game starts) and the
// start-up script (the menu level).
constexpr const char* kRequiredData[] = {"UI\\ui.veskvs", "Scripts\\startup.vesk"};

void CollectArchive(const VFS_DirEntry* e)
{
    // A directory is passed over even when its name ends in ".vfsr". The comparison ignores case,
    // so "DATA.VFSR" is taken too.
    if (e->attributes & VFS_ATTR_DIRECTORY)
        return;
    const char* dot = std::strrchr(e->name, '.');
    if (dot && !strcasecmp(dot, ".vfsr"))
        g_Archives.push_back(e->fullPath);
}

bool IsFolder(const std::filesystem::path& p)
{
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
}

// Fills either folder or problem, not both; source is set in both cases.
DataRootChoice Asked(const std::string& folder, const char* source)
{
    DataRootChoice c;
    c.source = source;
    if (IsFolder(folder))
        c.folder = folder;
    else
        c.problem = "WARNING: the data folder " + folder + " given by " + source + " is not a folder";
    return c;
}

} // namespace

DataRootChoice ChooseDataRoot(const std::string& fromCommandLine, const char* envValue,
                              const std::filesystem::path& programFolder,
                              const std::filesystem::path& buildData)
{
    // An asked-for folder settles the matter even when it is bad: with -data /a missing and
    // VESK_DATA_DIR=/b present, the result is the problem with /a.
    if (!fromCommandLine.empty())
        return Asked(fromCommandLine, "-data");
    if (envValue != nullptr && *envValue != '\0')
        return Asked(envValue, "VESK_DATA_DIR");
    DataRootChoice c;
    // The empty test is needed because an empty path joined with "data" is the relative path
    // "data", which would pick up a folder in the working directory.
    if (!programFolder.empty() && IsFolder(programFolder / "data"))
    {
        c.folder = programFolder / "data";
        c.source = "beside the program";
    }
    else if (IsFolder(buildData))
    {
        c.folder = buildData;
        c.source = "the build's demo data";
    }
    else
        c.problem = "WARNING: no data folder was found (build the project to make the demo data, or "
                    "give one with -data or VESK_DATA_DIR)";
    return c;
}

std::filesystem::path ProgramFolder()
{
    std::string folder;
    return os::GetApplicationDirectory(folder) ? std::filesystem::path(folder) : std::filesystem::path();
}

bool OpenDataRoot(const std::string& fromCommandLine)
{
    const DataRootChoice choice =
        ChooseDataRoot(fromCommandLine, std::getenv("VESK_DATA_DIR"), ProgramFolder(), BuildDataFolder());
    if (choice.folder.empty())
    {
        LogWarning("%s", choice.problem.c_str());
        std::fprintf(stderr, "%s\n", choice.problem.c_str());
        return false;
    }
    LogPrintf("Data root: %s (%s)", choice.folder.string().c_str(), choice.source);
    // Archives that fail do not make the start fail; the count is printed and the function still
    // returns true.
    const int failed = AddDataRoot(choice.folder);
    ReportFailedArchives();
    std::printf("Data root: %s (%s; %u archive(s) open, %d failed)\n", choice.folder.string().c_str(),
                choice.source, VFS_GetNumResourceFiles(), failed);
    return true;
}

std::filesystem::path BuildDataFolder()
{
#ifdef VESK_BUILD_DATA_DIR
    return VESK_BUILD_DATA_DIR;
#else
    // An empty path fails IsFolder, so a build without the macro simply has no fallback folder.
    return {};
#endif
}

int AddDataRoot(const std::filesystem::path& data)
{
    const std::string root = data.string();
    VFS_AddRootPath(root.c_str());
    g_Archives.clear();
    VFS_ScanDirectory(root.c_str(), CollectArchive, 0);
    std::vector<std::string> archives;
    // Takes the paths over and leaves the global empty; the archives are opened after the scan has
    // finished.
    archives.swap(g_Archives);
    g_FailedArchives.clear();
    int failed = 0;
    for (const std::string& path : archives)
    {
        if (VFS_AddResourceFile(path.c_str(), 0, 0))
        {
            VFS_GetResourceFile(path.c_str())->BuildBinarySearchTable();
            continue;
        }
        const char* why = VFS_GetErrorString(VFS_GetErrorCode());
        LogWarning("WARNING: the archive %s could not be opened (%s)", path.c_str(), why);
        // Path and reason are copied as strings, because they are printed later.
        g_FailedArchives.emplace_back(path, why);
        ++failed;
    }
    // Lists what the library has open, which includes archives added before this call.
    for (uint32_t i = 0; i < VFS_GetNumResourceFiles(); ++i)
    {
        IResourceFile* a = VFS_GetResourceFile(static_cast<int>(i));
        LogPrintf("Resource archive %s (\"%s\")", a->GetName(), a->GetDesc() ? a->GetDesc() : "");
    }
    return failed;
}

void ReportFailedArchives()
{
    for (const auto& [path, why] : g_FailedArchives)
        std::fprintf(stderr, "WARNING: the archive %s could not be opened (%s)\n", path.c_str(), why.c_str());
}

std::string MissingDataProblem(const std::filesystem::path& data)
{
    if (data.empty())
        return "Vesk cannot start: it has no data folder";
    std::string missing;
    for (const char* name : kRequiredData)
    {
        // Opening the file is the test for its presence, so a stream that opens is closed again at
        // once.
        IFileStream* stream = VFS_OpenFile(name, VFS_OPEN_EXISTING);
        if (stream != nullptr)
        {
            VFS_CloseFile(stream);
            continue;
        }
        missing += missing.empty() ? name : std::string(" and ") + name;
    }
    if (missing.empty())
        return std::string();
    std::string line = "Vesk cannot start: its data in " + data.string() + " has no " + missing;
    for (const auto& [path, why] : g_FailedArchives)
        line += "; the archive " + path + " could not be opened (" + why + ")";
    return line;
}

namespace
{

std::string g_DataProblem; // the first problem noted since start-up

} // namespace

void NoteDataProblem(const std::string& line)
{
    // An empty line is ignored, so the result of MissingDataProblem can be passed on unchecked.
    // Later problems do not replace the first.
    if (line.empty() || !g_DataProblem.empty())
        return;
    g_DataProblem = line;
    LogPrintf("%s", line.c_str());
}

const std::string& GetDataProblem()
{
    return g_DataProblem;
}

int SayDataProblem()
{
    if (g_DataProblem.empty())
        return 0;
    // Pending standard output is flushed first so that the problem line comes after it when both
    // streams go to one place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", g_DataProblem.c_str());
    std::fflush(stderr);
    return kNoDataExitCode;
}

} // namespace Vesk::kavrel
