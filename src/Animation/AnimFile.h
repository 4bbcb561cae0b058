// Animation files and their process-wide cache.
//
// A mesh of a model file can take its rotation, position and scale tracks from an animation file
// ("FNAV", version 256: one "ANIM" chunk of "ASCL", "APOS" and "AROT" track records). Each file
// is read once; its tracks are shared by reference count, and the cache entry leaves by itself
// when the last of its tracks is released.
#pragma once

#include "Animation/AnimationTrack.h"
#include "Core/BufString.h"

#include <cstdint>

namespace Vesk
{

inline constexpr uint32_t ANIMFILE_MAGIC = 0x56414E46; // "FNAV" as read little-endian
inline constexpr uint32_t ANIMFILE_VERSION = 256;
inline constexpr uint32_t ANIMFILE_CHUNK_ANIM = 0x4D494E41; // "ANIM"
inline constexpr uint32_t ANIMFILE_CHUNK_SCALE = 0x4C435341; // "ASCL"
inline constexpr uint32_t ANIMFILE_CHUNK_POSITION = 0x534F5041; // "APOS"
inline constexpr uint32_t ANIMFILE_CHUNK_ROTATION = 0x544F5241; // "AROT"

// One cache entry: the resolved path and the file's tracks (each may be null). The entry does
// not own the tracks; each one removes itself from the entry when it is released.
struct AnimFile
{
    BufString<32, 0> m_Path;
    AnimationTrack* m_PositionTrack = nullptr;
    AnimationTrack* m_RotationTrack = nullptr;
    AnimationTrack* m_ScaleTrack = nullptr;

    bool HasTracks() const { return m_PositionTrack || m_RotationTrack || m_ScaleTrack; }
};

// Reads one animation file; each output is set only for a track the file holds (outputs may be
// null). False, with the reason logged, when the file is missing or damaged.
bool LoadAnimFile(const char* path, AnimationTrack** positionTrack, AnimationTrack** rotationTrack,
                  AnimationTrack** scaleTrack);

// The cached entry of an animation file, loaded on first use; a later call adds one reference to
// each of the entry's tracks. Null, after "WARNING: Failed to load animation file <%s>", when it
// does not load. The pointer is valid until the cache changes: take the tracks at once.
AnimFile* GetAnimFile(const char* path);

// The release hook of every track read through the cache.
void OnAnimTrackReleased(AnimationTrack* track);

// The number of cached files (for diagnostics and tests).
uint32_t GetNumCachedAnimFiles();

} // namespace Vesk
