// The animation-file reader and the process-wide cache of animation files.
#include "Animation/AnimFile.h"

#include "Core/DataChunk.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"
#include "Core/VeskArray.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

// The cache is expected to stay small: models of a level link a handful of animation files.
constexpr uint32_t kExpectedFiles = 20;
// The array's capacity is 16-bit.
constexpr uint32_t kMaxFiles = 0xFFF0;

// Lookups walk this array from the front. Entries are stored in the array itself, so a pointer
// handed out by GetAnimFile must not be kept across a later add or erase.
struct AnimFileCache
{
    VArray<AnimFile> files{0, 12};
};

// Get() can give null when the cache is not running, so each function below tests it before
// touching the files.
GlobalObjectWrapper<AnimFileCache, 4> g_AnimFileCache;

// Takes the slot by reference so that it is cleared together with the release and cannot be
// released twice.
void ReleaseTrack(AnimationTrack*& track)
{
    if (track != nullptr)
        track->Release();
    track = nullptr;
}

// Reads the body of the "ANIM" chunk; false (with the reason logged) when the file is damaged.
bool ReadAnimChunk(IFileStream* file, const char* path, DataChunk& body)
{
    uint32_t magic = 0, version = 0, tag = 0, size = 0;
    if (file->Read(&magic, 4) == 0 || magic != ANIMFILE_MAGIC)
    {
        LogPrintf("WARNING: Invalid identifier for animation file <%s>", path);
        return false;
    }
    if (file->Read(&version, 4) == 0 || version != ANIMFILE_VERSION)
    {
        LogPrintf("WARNING: Invalid store version for animation file <%s>", path);
        return false;
    }
    // Four 4-byte fields precede the body. The test for at least 16 bytes comes before the
    // subtraction, which would otherwise wrap to a huge unsigned limit; a file of 100 bytes allows
    // a body of at most 84.
    const uint32_t fileSize = file->GetSize();
    const bool ok = file->Read(&tag, 4) != 0 && file->Read(&size, 4) != 0 && tag == ANIMFILE_CHUNK_ANIM &&
                    fileSize >= 16 && size <= fileSize - 16 && body.Create(tag, size, nullptr) &&
                    file->Read(const_cast<uint8_t*>(body.GetData()), size) != 0;
    if (!ok)
        LogPrintf("WARNING: Invalid data for animation file <%s>", path);
    return ok;
}

} // namespace

bool LoadAnimFile(const char* path, AnimationTrack** positionTrack, AnimationTrack** rotationTrack,
                  AnimationTrack** scaleTrack)
{
    if (path == nullptr)
        return false;
    IFileStream* file = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    if (file == nullptr)
        return false;
    DataChunk body;
    const bool read = ReadAnimChunk(file, path, body);
    // Closed before the result is tested, so a damaged file is closed as well.
    VFS_CloseFile(file);
    if (!read)
        return false;

    // Tracks are gathered here first, so a file that fails halfway leaves the caller's outputs
    // untouched.
    AnimationTrack* tracks[3] = {nullptr, nullptr, nullptr}; // position, rotation, scale
    DataChunk sub;
    while (body.NextChunk(sub))
    {
        int slot = -1;
        switch (sub.GetTag())
        {
        case ANIMFILE_CHUNK_POSITION:
            slot = 0;
            break;
        case ANIMFILE_CHUNK_ROTATION:
            slot = 1;
            break;
        case ANIMFILE_CHUNK_SCALE:
            slot = 2;
            break;
        default:
            LogPrintf("WARNING: Unknown anim chunk 0x%X %d, file <%s>", sub.GetTag(), int32_t(sub.GetSize()), path);
            continue;
        }
        AnimationTrack* track = VESK_NEW("LoadAnimFile") AnimationTrack();
        // Each record is bounded by its own sub-chunk.
        if (track->LoadFromMemory(sub.GetData(), sub.GetData() + sub.GetSize()) == nullptr)
        {
            LogPrintf("WARNING: Failed to read animation track 0x%X, file <%s>", sub.GetTag(), path);
            // The release callback is not set yet, so this destroys the new track without a search
            // of the cache.
            track->Release();
            continue;
        }
        // A track that already has keys of another mode keeps that mode, because SetInterpMode
        // refuses to change it and the result is ignored here.
        track->SetInterpMode(ANIMATION_INTERP_LINEAR);
        track->SetReleaseCallback(OnAnimTrackReleased);
        // The callback runs for the replaced track too, but finds no entry, since these tracks are
        // not in the cache yet.
        ReleaseTrack(tracks[slot]); // a later record of the same kind replaces an earlier one
        tracks[slot] = track;
    }
    // Bytes left over mean that the walk stopped before the end of the body. The whole file is
    // then refused, including the tracks already read.
    if (body.GetBytesLeft() != 0)
    {
        LogPrintf("WARNING: Invalid data for animation file <%s>", path);
        for (AnimationTrack*& track : tracks)
            ReleaseTrack(track);
        return false;
    }
    AnimationTrack** outputs[3] = {positionTrack, rotationTrack, scaleTrack};
    for (int i = 0; i < 3; ++i)
    {
        // A track the file lacks leaves its output as it was, so callers set their pointers to
        // null beforehand.
        if (tracks[i] == nullptr)
            continue;
        if (outputs[i] != nullptr)
            *outputs[i] = tracks[i];
        else
            ReleaseTrack(tracks[i]);
    }
    return true;
}

AnimFile* GetAnimFile(const char* path)
{
    if (path == nullptr)
        return nullptr;
    AnimFileCache* cache = g_AnimFileCache.Get();
    if (cache == nullptr)
    {
        LogPrintf("WARNING: Failed to load animation file <%s>: the animation-file cache is not running", path);
        return nullptr;
    }
    // The resolved path is the key, so different spellings that resolve to one path share an
    // entry.
    BufString<32, 0> resolved;
    ResolvePathTo(path, resolved);
    VArray<AnimFile>& files = cache->files;
    if (files.Size() >= kExpectedFiles)
        LogPrintf("WARNING: The animation-file cache holds %u files, more than the %u expected", files.Size(),
                  kExpectedFiles);
    for (AnimFile& entry : files)
    {
        // A nonzero result counts as a match here, unlike the C library's string compares.
        if (!faststricmp(entry.m_Path.Get(), resolved.Get()))
            continue;
        // The first caller holds each track at count zero, and each later caller adds one. After
        // three calls the count is 2, and the third Release destroys the track.
        for (AnimationTrack* track : {entry.m_PositionTrack, entry.m_RotationTrack, entry.m_ScaleTrack})
        {
            if (track != nullptr)
                track->AddRef();
        }
        return &entry;
    }
    AnimFile loaded;
    // The size limit is tested first, so a full cache refuses the file without reading it.
    if (files.Size() >= kMaxFiles ||
        !LoadAnimFile(resolved.Get(), &loaded.m_PositionTrack, &loaded.m_RotationTrack, &loaded.m_ScaleTrack))
    {
        LogPrintf("WARNING: Failed to load animation file <%s>", path);
        return nullptr;
    }
    // An entry leaves the cache when its last track is released: one without tracks would stay for
    // good, so a file without tracks gives no entry (its meshes get no tracks either way).
    if (!loaded.HasTracks())
    {
        LogPrintf("WARNING: Animation file <%s> holds no tracks", path);
        return nullptr;
    }
    loaded.m_Path = resolved;
    return &files.PushBack(loaded);
}

// Runs inside AnimationTrack::Release, before the track is deleted. The pointer is compared and
// never followed.
void OnAnimTrackReleased(AnimationTrack* track)
{
    AnimFileCache* cache = g_AnimFileCache.Get();
    if (cache == nullptr || track == nullptr)
        return;
    VArray<AnimFile>& files = cache->files;
    for (AnimFile& entry : files)
    {
        AnimationTrack** slot = entry.m_PositionTrack == track   ? &entry.m_PositionTrack
                                : entry.m_ScaleTrack == track    ? &entry.m_ScaleTrack
                                : entry.m_RotationTrack == track ? &entry.m_RotationTrack
                                                                 : nullptr;
        if (slot == nullptr)
            continue;
        *slot = nullptr;
        // Erasing disturbs the array being walked, so the function returns right after it instead
        // of going on with the loop.
        if (!entry.HasTracks())
            files.Erase(&entry);
        return;
    }
}

uint32_t GetNumCachedAnimFiles()
{
    AnimFileCache* cache = g_AnimFileCache.Get();
    return cache != nullptr ? cache->files.Size() : 0;
}

} // namespace Vesk
