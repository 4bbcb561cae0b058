#include "game/DataRoot.h"

#include "Core/Log.h"
#include "resvault/resvault.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

namespace Vesk::kavrel
{

namespace
{

std::vector<std::string> g_Archives;

void CollectArchive(const VFS_DirEntry* e)
{
    if (e->attributes & VFS_ATTR_DIRECTORY)
        return;
    const char* dot = std::strrchr(e->name, '.');
    if (dot && !strcasecmp(dot, ".vfsr"))
        g_Archives.push_back(e->fullPath);
}

} // namespace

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

void AddDataRoot(const std::filesystem::path& data)
{
    VFS_AddRootPath(data.string().c_str());
    VFS_ScanDirectory(data.string().c_str(), CollectArchive, 0);
    for (const std::string& path : g_Archives)
    {
        if (VFS_AddResourceFile(path.c_str(), 0, 0))
            VFS_GetResourceFile(path.c_str())->BuildBinarySearchTable();
        else
            LogWarning("WARNING: the archive %s could not be opened (%s)", path.c_str(),
                       VFS_GetErrorString(VFS_GetErrorCode()));
    }
    for (uint32_t i = 0; i < VFS_GetNumResourceFiles(); ++i)
    {
        IResourceFile* a = VFS_GetResourceFile(static_cast<int>(i));
        LogPrintf("Resource archive %s (\"%s\")", a->GetName(), a->GetDesc() ? a->GetDesc() : "");
    }
}

} // namespace Vesk::kavrel
