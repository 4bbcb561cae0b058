/*
 * Keeps file images in memory under their resolved names and hands out pointers to them. LoadCloth
 * searches the entries and, on a miss, adds one and fills it from the file system; the preload
 * functions call it for its effect on the global cache. The cache owns the image memory, so a
 * returned pointer holds until Reset or the destructor frees it.
 */
#include "TerrainWorld/ClothCache.h"

#include <cstring>

#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"
#include "resvault/resvault.h"

namespace
{

Vesk::GlobalObjectWrapper<ClothCache, 4> g_ClothCache(Vesk::GlobalObjectCategory{"Physics:Cloth"});

} // namespace

ClothCache* ClothCache::Get()
{
    return g_ClothCache;
}

ClothCache::~ClothCache()
{
    Reset();
}

ClothCache::Image ClothCache::LoadCloth(const char* fileName)
{
    // A null or refused name returns without an entry, so it is checked afresh at each request.
    if (fileName == nullptr)
        return {nullptr, 0};
    // Names come from world files: one that leaves the data roots is not found.
    if (!VFS_IsSafeName(fileName))
    {
        Vesk::LogWarning("WARNING: Cloth cache: <%s> is not a name inside the data roots", fileName);
        return {nullptr, 0};
    }
    char resolved[512];
    Vesk::ResolvePathToBuffer(fileName, resolved, sizeof(resolved));
    for (uint32_t i = 0; i < m_Entries.Size(); ++i)
        if (std::strcmp(m_Entries[i].Name.Get(), resolved) == 0)
            return {m_Entries[i].Data, m_Entries[i].Size};

    Vesk::LogPrintf("Loading file: <%s>...", resolved);
    Data entry;
    entry.Name = resolved;
    // The entry is added before the file is opened, so a failed open or read leaves its null image
    // behind and the next request finds that instead of trying again.
    m_Entries.PushBack(entry);
    Data& added = m_Entries[m_Entries.Size() - 1];
    IFileStream* stream = VFS_OpenFile(resolved, VFS_OPEN_EXISTING);
    if (stream == nullptr)
        return {nullptr, 0};
    const uint32_t size = stream->GetSize();
    const void* source = stream->GetData();
    if (source == nullptr && size > 0)
    {
        // A stream without an image of its own: read it through.
        VESK_MARK_ALLOCATION_SITE("ClothCache::LoadCloth");
        uint8_t* data = new uint8_t[size];
        stream->Seek(0, 0);
        if (stream->Read(data, size) != 1)
        {
            delete[] data;
            VFS_CloseFile(stream);
            Vesk::LogWarning("WARNING: Cloth cache: <%s> could not be read", resolved);
            return {nullptr, 0};
        }
        added.Data = data;
    }
    else
    {
        VESK_MARK_ALLOCATION_SITE("ClothCache::LoadCloth");
        // An empty file still gets one byte, so its image is a pointer with size 0 and counts as
        // loaded, while null marks failure. The copy outlives the stream closed below and must
        // come from new[], to match Reset.
        added.Data = new uint8_t[size > 0 ? size : 1];
        if (size > 0)
            std::memcpy(added.Data, source, size);
    }
    added.Size = size;
    VFS_CloseFile(stream);
    return {added.Data, added.Size};
}

void ClothCache::Reset()
{
    // Entries of failed files hold null and are passed over. Clearing the list forgets those
    // failures too, so their files can be tried again.
    for (uint32_t i = 0; i < m_Entries.Size(); ++i)
        if (m_Entries[i].Data != nullptr)
        {
            VESK_MARK_ALLOCATION_SITE("ClothCache::Reset");
            delete[] m_Entries[i].Data;
            m_Entries[i].Data = nullptr;
        }
    m_Entries.Clear();
}

bool PreloadClothFile(const char* fileName)
{
    ClothCache* cache = ClothCache::Get();
    return cache != nullptr && cache->LoadCloth(fileName).Data != nullptr;
}

void PreloadClothFiles(const char* clothFile, const char* stateFile)
{
    // The two files are independent: a cloth that fails does not keep the state file from being
    // loaded.
    if (clothFile != nullptr && clothFile[0] != '\0' && !PreloadClothFile(clothFile))
        Vesk::LogWarning("WARNING: Failed to load cloth %s", clothFile);
    if (stateFile != nullptr && stateFile[0] != '\0' && !PreloadClothFile(stateFile))
        Vesk::LogWarning("WARNING: Failed to load cloth state %s", stateFile);
}
