// Opens an archive made of the fuzz bytes, scans its tree, looks every entry up and extracts it,
// and reads it through a stream.
#include "resvault/resvault.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string ArchivePath()
{
    static std::string path = []
    {
        char name[] = "/tmp/fuzz_resvault_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        static std::string kept = name;
        std::atexit([] { unlink(kept.c_str()); });
        return kept;
    }();
    return path;
}

std::vector<std::string> g_Paths;
void Collect(VFSR_NODEHDR* node, const char* path, void*)
{
    if (node->folderId == VFSR_NO_FOLDER_ID && g_Paths.size() < 4096)
        g_Paths.push_back(path);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = ArchivePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    IResourceFile archive;
    if (!archive.OpenResource(path.c_str(), 1))
        return 0;
    g_Paths.clear();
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

    // Edits on a working copy: what the library writes back must open again.
    {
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

    // The same bytes through the library's archive list and a stream.
    VFS_Init();
    if (VFS_AddResourceFile(path.c_str(), 0, 0))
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
    VFS_Shutdown();
    return 0;
}
