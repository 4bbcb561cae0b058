// Helpers that work on disk folders and files, and zlib compression of memory blocks.
#include "Internal.h"
#include "resvault/AtomicFile.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace resvault;

namespace
{

// The separator to join a folder and an entry name with: the one the folder already uses.
char JoinSeparator(const std::string& folder)
{
    // A folder with both kinds of slash, or with none, gets a backslash: "a/b" joins with '/', but
    // "data" becomes "data\name". Callers here pass joined names through DiskPath before they
    // reach the system.
    if (folder.find('\\') == std::string::npos && folder.find('/') != std::string::npos)
        return '/';
    return '\\';
}

void FillEntry(VFS_DirEntry& e, const char* name, const struct stat& st)
{
    // Clearing first leaves fullPath null and the attributes at 0, which the tests below build on.
    std::memset(&e, 0, sizeof(e));
    std::snprintf(e.name, sizeof(e.name), "%s", name);
    if (S_ISDIR(st.st_mode))
        e.attributes |= VFS_ATTR_DIRECTORY;
    else
        e.size = static_cast<uint64_t>(st.st_size);
    // Read-only means that no write bit is set for anyone, as in mode 0444; it does not tell
    // whether this process may write.
    if (!(st.st_mode & 0222))
        e.attributes |= VFS_ATTR_READONLY;
    if (!e.attributes)
        e.attributes = VFS_ATTR_NORMAL;
    e.lastWrite = static_cast<int64_t>(st.st_mtime);
}

// Lists a folder's entries (without "." and ".."); false when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<VFS_DirEntry>& out)
{
    std::string disk = DiskPath(folder.c_str());
    DIR* dir = ::opendir(disk.empty() ? "." : disk.c_str());
    if (!dir)
        return false;
    while (dirent* d = ::readdir(dir))
    {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, ".."))
            continue;
        struct stat st;
        std::string full = disk + "/" + d->d_name;
        // stat follows links, so a link is listed with its target's type and size, and one whose
        // target is gone is left out.
        if (::stat(full.c_str(), &st) != 0)
            continue;
        VFS_DirEntry e;
        FillEntry(e, d->d_name, st);
        out.push_back(e);
    }
    ::closedir(dir);
    return true;
}

bool IsCut(char c)
{
    return c == State().separator || c == '/' || c == '\\';
}

} // namespace

namespace resvault
{
bool ListDiskFolder(const std::string& folder, std::vector<VFS_DirEntry>& out)
{
    // Entries are appended; out is not cleared first.
    return ListFolder(folder, out);
}
std::string JoinDiskName(const std::string& folder, const char* name)
{
    return folder + JoinSeparator(folder) + name;
}
} // namespace resvault

int VFS_CreateDirectory(const char* path)
{
    if (!path || !*path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, path);
    std::string p = path;
    // Without this, "a/b/" would make its last level twice. A lone separator is kept.
    if (p.size() > 1 && IsCut(p.back()))
        p.pop_back();
    // Makes one level per separator, and the whole path when i reaches the end. A separator after
    // a colon ends no level: "C:\a\b" makes "C:\a", then "C:\a\b".
    for (size_t i = 1; i <= p.size(); ++i)
    {
        if (i < p.size() && !(IsCut(p[i]) && p[i - 1] != ':'))
            continue;
        std::string level = DiskPath(p.substr(0, i).c_str());
        if (::mkdir(level.c_str(), 0755) != 0)
        {
            struct stat st;
            // A failed mkdir is accepted when the folder is already there. A plain file of that
            // name ends the call, and levels made before it remain.
            if (::stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return 0;
        }
    }
    return 1;
}

static int ScanFolder(const std::string& folder, VFS_ScanDirCallback callback, int recurse)
{
    std::vector<VFS_DirEntry> entries;
    // The listing is complete and the folder closed before the first callback, so deep recursion
    // holds no open folders.
    if (!ListFolder(folder, entries))
        return 0;
    for (VFS_DirEntry& e : entries)
    {
        std::string full = JoinDiskName(folder, e.name);
        // Points into a local string, so the callback must copy the path if it needs it later.
        e.fullPath = full.c_str();
        callback(&e);
        e.fullPath = nullptr;
        if ((e.attributes & VFS_ATTR_DIRECTORY) && recurse)
            ScanFolder(full, callback, recurse);
    }
    return 1;
}

int VFS_ScanDirectory(const char* folder, VFS_ScanDirCallback callback, int recurse)
{
    if (!folder || !callback)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, folder);
    return ScanFolder(folder, callback, recurse);
}

int VFS_RemoveDirectory(const char* path)
{
    if (!path)
        return 0;
    std::vector<VFS_DirEntry> entries;
    if (!ListFolder(path, entries))
        return 0;
    for (const VFS_DirEntry& e : entries)
    {
        std::string full = JoinDiskName(path, e.name);
        if (e.attributes & VFS_ATTR_DIRECTORY)
        {
            // A failure below needs no check here, because rmdir refuses a folder that still has
            // entries.
            VFS_RemoveDirectory(full.c_str());
        }
        else if (::unlink(DiskPath(full.c_str()).c_str()) != 0)
        {
            // Stops at the first file that cannot be deleted; whatever was removed before it stays
            // removed.
            return 0;
        }
    }
    return ::rmdir(DiskPath(path).c_str()) == 0 ? 1 : 0;
}

int VFS_DeleteFile(const char* path)
{
    if (!path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    return ::unlink(DiskPath(path).c_str()) == 0 ? 1 : 0;
}

int VFS_RenameFile(const char* from, const char* to)
{
    if (!from || !to)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    return std::rename(DiskPath(from).c_str(), DiskPath(to).c_str()) == 0 ? 1 : 0;
}

int VFS_IsFileExist(const char* path)
{
    if (!path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    // Existence is judged by opening for reading, so a file this process may not read counts as
    // missing.
    FILE* f = DiskOpen(path, "rb");
    if (!f)
        return 0;
    std::fclose(f);
    return 1;
}

int VFS_GetFileInfo(const char* path, VFS_DirEntry* entry)
{
    if (!path || !entry)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, path);
    struct stat st;
    std::string disk = DiskPath(path);
    if (disk.empty() || ::stat(disk.c_str(), &st) != 0)
        return 0;
    size_t slash = disk.find_last_of('/');
    // Only the last part of the path becomes the name: "a/b.txt" gives "b.txt".
    FillEntry(*entry, slash == std::string::npos ? disk.c_str() : disk.c_str() + slash + 1, st);
    return 1;
}

int VFS_CopyFile(const char* sourceName, const char* destPath, uint32_t chunkSize)
{
    if (!sourceName || !destPath || !chunkSize)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, sourceName);
    IFileStream* src = VFS_OpenFile(sourceName, VFS_OPEN_EXISTING);
    if (!src)
        return VFS_Error(VFS_ERROR_NOT_FOUND, sourceName);
    // The copy is written beside the destination, which it replaces only when complete.
    VFS_AtomicFile dst;
    // From here on, each early exit has to close the source as well as give up the temporary file.
    if (!dst.Open(DiskPath(destPath).c_str()))
    {
        VFS_CloseFile(src);
        return VFS_Error(VFS_ERROR_PERMISSION_DENIED, destPath);
    }
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(chunkSize));
    if (!buf)
    {
        dst.Discard();
        VFS_CloseFile(src);
        return VFS_Error(VFS_ERROR_NO_MEM, destPath);
    }
    int ok = 1;
    uint32_t left = src->GetSize();
    src->Seek(0, 0);
    while (left && ok)
    {
        // The last piece may be shorter: 2500 bytes in chunks of 1000 go as 1000, 1000 and 500.
        uint32_t n = left < chunkSize ? left : chunkSize;
        if (!src->Read(buf, n))
            ok = 0;
        else if (!dst.Write(buf, n))
            ok = VFS_Error(VFS_ERROR_WRITE, destPath);
        left -= n;
    }
    std::free(buf);
    VFS_CloseFile(src);
    if (!ok)
    {
        dst.Discard();
        return 0;
    }
    if (!dst.Commit())
    {
        // When the final rename fails, Commit keeps the finished temporary file; this call deletes
        // it.
        dst.Discard();
        return VFS_Error(VFS_ERROR_WRITE, destPath);
    }
    return 1;
}

int VFS_CompressBlock(void* dest, uint32_t& destLength, const void* source, uint32_t sourceLength, int level)
{
    // destLength is the room in dest on entry and the compressed size on return. It changes only
    // on success.
    if (!destLength)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, "destination length");
    // A null source is accepted only together with a length of 0.
    if (!dest || (!source && sourceLength))
        return 0;
    uLongf out = destLength;
    if (compress2(static_cast<Bytef*>(dest), &out, static_cast<const Bytef*>(source), sourceLength, level) !=
        Z_OK)
        return 0;
    destLength = static_cast<uint32_t>(out);
    return 1;
}

int VFS_DecompressBlock(void* dest, uint32_t& destLength, const void* source, uint32_t sourceLength)
{
    if (!dest || !source)
        return 0;
    // The zeroed structure makes zlib use its default allocator.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return 0;
    zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(source));
    zs.avail_in = sourceLength;
    zs.next_out = static_cast<Bytef*>(dest);
    zs.avail_out = destLength;
    // The whole stream must decode in this one call. A truncated source or a dest that is too
    // small does not reach Z_STREAM_END: the result is 0 and destLength keeps its value, though
    // dest may already hold part of the output.
    int r = inflate(&zs, Z_FINISH);
    uint32_t produced = static_cast<uint32_t>(zs.total_out);
    inflateEnd(&zs);
    if (r != Z_STREAM_END)
        return 0;
    destLength = produced;
    return 1;
}
