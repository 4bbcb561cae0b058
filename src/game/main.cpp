// The game program's entry point. Until the application exists it runs as much of the start-up
// as is built: the file system library with the data root and the archives found there.
#include "resvault/resvault.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

namespace
{

struct CommandLine
{
    bool log = false;
    bool logVfs = false;
    bool windowed = false;
    bool console = false;
    int width = 0;
    int height = 0;
    bool ok = true;
};

bool ParseSize(const char* text, int& w, int& h)
{
    char* end = nullptr;
    long a = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X'))
        return false;
    const char* second = end + 1;
    long b = std::strtol(second, &end, 10);
    if (end == second || *end || a <= 0 || b <= 0 || a > 16384 || b > 16384)
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

CommandLine Parse(int argc, char** argv)
{
    CommandLine c;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        if (!strcasecmp(a, "-log"))
            c.log = true;
        else if (!strcasecmp(a, "-logvfs"))
            c.logVfs = true;
        else if (!strcasecmp(a, "-windowed"))
            c.windowed = true;
        else if (!strcasecmp(a, "-console"))
            c.console = true;
        else if (!strcasecmp(a, "-res"))
        {
            // "-res 1024x768" or "-res 1024 768"
            bool parsed = false;
            if (i + 1 < argc && ParseSize(argv[i + 1], c.width, c.height))
            {
                parsed = true;
                i += 1;
            }
            else if (i + 2 < argc)
            {
                std::string joined = std::string(argv[i + 1]) + "x" + argv[i + 2];
                if (ParseSize(joined.c_str(), c.width, c.height))
                {
                    parsed = true;
                    i += 2;
                }
            }
            if (!parsed)
            {
                std::printf("WARNING: -res needs a size such as 1024x768\n");
                c.ok = false;
            }
        }
        else
        {
            std::printf("WARNING: unknown command-line switch %s\n", a);
        }
    }
    return c;
}

// The demo data folder: beside the build tree of this executable, else where the build wrote it.
std::filesystem::path FindDataFolder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
    {
        std::filesystem::path candidate = exe.parent_path() / ".." / ".." / "data";
        if (std::filesystem::is_directory(candidate, ec))
            return std::filesystem::weakly_canonical(candidate, ec);
    }
#ifdef VESK_BUILD_DATA_DIR
    if (std::filesystem::is_directory(VESK_BUILD_DATA_DIR, ec))
        return VESK_BUILD_DATA_DIR;
#endif
    return {};
}

void PrintVfsLine(const char* line)
{
    std::printf("vfs: %s\n", line);
}

std::vector<std::string> g_Archives;
void CollectArchive(const VFS_DirEntry* e)
{
    if (e->attributes & VFS_ATTR_DIRECTORY)
        return;
    const char* dot = std::strrchr(e->name, '.');
    if (dot && !strcasecmp(dot, ".vfsr"))
        g_Archives.push_back(e->fullPath);
}

int g_Entries = 0;
void CountEntry(VFSR_NODEHDR* node, const char*, void*)
{
    if (node->folderId == VFSR_NO_FOLDER_ID)
        ++g_Entries;
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine cmd = Parse(argc, argv);
    std::printf("Vesk: starting what is built of the game's start-up.\n");
    if (cmd.log)
        std::printf("-log: the engine log is not built yet; the switch is not used yet.\n");
    if (cmd.windowed)
        std::printf("-windowed: the renderer is not built yet; the switch is not used yet.\n");
    if (cmd.width)
        std::printf("-res %dx%d: the renderer is not built yet; the switch is not used yet.\n", cmd.width,
                    cmd.height);
    if (cmd.console)
        std::printf("-console: the console is not built yet; the switch is not used yet.\n");
    if (cmd.logVfs)
    {
        std::printf("-logvfs: the file system library's log lines are shown here (prefix \"vfs: \").\n");
        VFS_SetLogHandler(PrintVfsLine);
    }

    if (!VFS_Init())
    {
        std::printf("The file system library did not start (%s).\n", VFS_GetErrorString(VFS_GetErrorCode()));
        return 1;
    }
    // Archives are searched before the root paths, as the game's start-up sets it.
    VFS_SetResourceFirstSearch(true);

    int status = 0;
    const std::filesystem::path data = FindDataFolder();
    if (data.empty())
    {
        std::printf("WARNING: the demo data folder was not found (build the project to make it).\n");
        status = 1;
    }
    else
    {
        VFS_AddRootPath(data.string().c_str());
        VFS_ScanDirectory(data.string().c_str(), CollectArchive, 0);
        for (const std::string& path : g_Archives)
        {
            if (VFS_AddResourceFile(path.c_str(), 0, 0))
            {
                IResourceFile* a = VFS_GetResourceFile(path.c_str());
                a->BuildBinarySearchTable();
            }
            else
            {
                std::printf("WARNING: the archive %s could not be opened (%s).\n", path.c_str(),
                            VFS_GetErrorString(VFS_GetErrorCode()));
            }
        }
    }

    std::printf("Root paths: %u\n", VFS_GetNumRootPath());
    for (uint32_t i = 0; i < VFS_GetNumRootPath(); ++i)
        std::printf("  %u: %s\n", i, VFS_GetRootPath(i));
    std::printf("Resource archives: %u\n", VFS_GetNumResourceFiles());
    for (uint32_t i = 0; i < VFS_GetNumResourceFiles(); ++i)
    {
        IResourceFile* a = VFS_GetResourceFile(static_cast<int>(i));
        g_Entries = 0;
        a->ScanTree(nullptr, CountEntry, nullptr);
        std::printf("  %u: %s (\"%s\", %d entries)\n", i, a->GetName(), a->GetDesc() ? a->GetDesc() : "",
                    g_Entries);
    }

    // One file through the library's search order, to show that the sources answer.
    if (IFileStream* about = VFS_OpenFile("about.txt", VFS_OPEN_EXISTING))
    {
        std::string text(about->GetSize(), '\0');
        if (!text.empty() && about->Read(text.data(), static_cast<uint32_t>(text.size())))
            std::printf("about.txt (%s): %s",
                        about->GetClassID() == VFS_CLASS_ARCHIVE ? "from an archive" : "from disk",
                        text.substr(0, text.find('\n') + 1).c_str());
        VFS_CloseFile(about);
    }

    VFS_Shutdown();
    std::printf("The file system library stopped.\n");
    std::printf(
        "The engine core, renderer, sound, input, script system, UI, world, physics, AI and the game\n"
        "itself are not built yet, so no window opens and no level loads.\n");
    return status;
}
