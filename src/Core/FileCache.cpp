/*
 * Reads whole files into memory once per resolved path and keeps the bytes until Reset or
 * destruction. Load returns the stored entry if the path is known and otherwise opens and reads
 * the file, while Find only searches what is stored. The cache owns the buffers, so a returned
 * pointer must not be freed by the caller and is dangling after Reset.
 */
#include "Core/FileCache.h"

#include <cstring>

#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

GlobalObjectWrapper<FileCache, 6> s_FileCache(GlobalObjectCategory{"FileCache"});

} // namespace

FileCache* GetFileCache()
{
    return s_FileCache.Get();
}

FileCache::~FileCache()
{
    Reset();
}

bool FileCache::Resolve(const char* path, char* buffer)
{
    ResolvePathToBuffer(path, buffer, kPathBufferSize);
    // A result that filled the whole buffer may have been cut: a cut path names another file.
    if (std::strlen(buffer) >= kPathBufferSize - 1)
    {
        LogWarning("WARNING: Can't load file <%s>", path);
        return false;
    }
    return true;
}

FileCache::Result FileCache::Load(const char* path)
{
    if (path == nullptr)
        return {nullptr, 0};
    // The names come from data (the AI's task declarations and scripts): one that leaves the
    // data roots is not loaded.
    if (!VFS_IsSafeName(path))
    {
        LogWarning("WARNING: Can't load file <%s>", path);
        return {nullptr, 0};
    }
    char resolved[kPathBufferSize];
    if (!Resolve(path, resolved))
        return {nullptr, 0};
    // Entries are matched by resolved path, so different spellings that resolve to the same path
    // share one buffer.
    for (const Data& entry : m_Entries)
        if (faststrcmp(entry.path.Get(), resolved))
            return {entry.data, entry.size};

    LogPrintf("Loading file: <%s>...", resolved);
    Data added;
    added.path = resolved;
    // The entry is added before the file is opened and stays if that fails, so later calls for the
    // path return it without another attempt until Reset.
    m_Entries.PushBack(added);
    Data& entry = m_Entries.Back();

    IFileStream* file = VFS_OpenFile(resolved, VFS_OPEN_EXISTING);
    if (file != nullptr)
    {
        const uint32_t size = file->GetSize();
        VESK_MARK_ALLOCATION_SITE("Load");
        // At least one byte is allocated, so an empty file gives a non-null pointer with size 0,
        // unlike a failed load.
        char* data = new char[size > 0 ? size : 1];
        if (size == 0 || file->Read(data, size) == 1)
        {
            VFS_CloseFile(file);
            entry.data = data;
            entry.size = size;
            return {entry.data, entry.size};
        }
        VESK_DELETE_ARRAY("Load", data);
        VFS_CloseFile(file);
    }
    LogWarning("WARNING: Can't load file <%s>", resolved);
    return {nullptr, 0};
}

FileCache::Result FileCache::Find(const char* path) const
{
    if (path == nullptr)
        return {nullptr, 0};
    char resolved[kPathBufferSize];
    if (!Resolve(path, resolved))
        return {nullptr, 0};
    for (const Data& entry : m_Entries)
        if (faststrcmp(entry.path.Get(), resolved))
            return {entry.data, entry.size};
    return {nullptr, 0};
}

void FileCache::Reset()
{
    for (Data& entry : m_Entries)
    {
        if (entry.data != nullptr)
            VESK_DELETE_ARRAY("Reset", entry.data);
        entry.data = nullptr;
        entry.size = 0;
    }
    m_Entries.Clear();
}

} // namespace Vesk
