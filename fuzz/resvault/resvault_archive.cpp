// Opens an archive made of the fuzz bytes (a memory file), scans its tree, looks every entry up
// and extracts it, and reads it through the library's archive list and a stream. Some archives
// that open are also edited on a working copy on disk, in a folder of this process beside the
// program that is removed at exit; what the library writes back must open again.
#include "resvault/resvault.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{

const char kName[] = "fuzz.vfsr";

std::vector<std::string> g_Paths;
void Collect(VFSR_NODEHDR* node, const char* path, void*)
{
    if (node->folderId == VFSR_NO_FOLDER_ID && g_Paths.size() < 4096)
        g_Paths.push_back(path);
}

// The edit copy's path, in a folder of this process beside the program.
const std::string& EditPath()
{
    static const std::string path = []
    {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        static std::filesystem::path dir =
            (ec ? std::filesystem::current_path() : exe.parent_path()) / ("resvault-edit-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir, ec);
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(dir, ignored);
            });
        return (dir / "edit.vfsr").string();
    }();
    return path;
}

void Edit(const uint8_t* data, size_t size)
{
    const std::string& path = EditPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    IResourceFile edit;
    if (edit.OpenResource(path.c_str(), 0))
    {
        if (!g_Paths.empty())
            edit.Rename(g_Paths[0].c_str(), "renamed\\entry.bin");
        if (g_Paths.size() > 1)
        {
            edit.ManyFileRemove(g_Paths[1].c_str());
            edit.ManyFileRemoveEnd();
        }
        edit.CreateFileA("added.txt", "added", 5);
        if (edit.CloseResource())
        {
            IResourceFile again;
            if (!again.OpenResource(path.c_str(), 1))
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 24))
        return 0;
    VFS_Init();
    void* block = VFS_AddMemoryFile(kName, uint32_t(size));
    if (!block)
    {
        VFS_Shutdown();
        return 0;
    }
    std::memcpy(block, data, size);

    bool opened = false;
    g_Paths.clear();
    {
        IResourceFile archive;
        if (archive.OpenResource(kName, 1))
        {
            opened = true;
            archive.ScanTree(nullptr, Collect, nullptr);
            for (VFSR_NODEHDR* n = archive.GetFirstFile(); n; n = n->next)
            {
                if (n->folderId != VFSR_NO_FOLDER_ID)
                    continue;
                std::vector<uint8_t> out(size_t(n->realSize) + 1);
                archive.ExtractFile_ToMem(n, out.data());
                uint32_t length = 256;
                char buf[256];
                archive.GetDirPathName(n->parentId, buf, length);
            }
            archive.BuildBinarySearchTable();
            for (const std::string& p : g_Paths)
                archive.GetFile(p.c_str());
            archive.SetSearchCrcKey(0);
            for (const std::string& p : g_Paths)
                archive.GetFile(p.c_str());
            archive.CloseResource();
        }
    }

    // The same bytes through the library's archive list and a stream.
    if (opened && VFS_AddResourceFile(kName, 0, 0))
    {
        for (size_t i = 0; i < g_Paths.size() && i < 64; ++i)
        {
            if (IFileStream* s = VFS_OpenFile(g_Paths[i].c_str(), VFS_OPEN_EXISTING))
            {
                std::vector<uint8_t> buf(s->GetSize() + 1);
                s->Read(buf.data(), s->GetSize());
                VFS_CloseFile(s);
            }
        }
    }
    VFS_Shutdown(); // frees the memory file

    // Editing writes and syncs files, which costs far more than the rest: one archive that opens
    // in eight (chosen by the bytes, so that a run repeats) is edited.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    if (opened && (hash & 7) == 0)
        Edit(data, size);
    return 0;
}
