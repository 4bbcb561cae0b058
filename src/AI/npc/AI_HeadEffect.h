// Head effects: keyed curves of head yaw and pitch over time, read from base head files and
// sampled once into fixed tables. The manager loads each file name once and keeps every effect
// for the life of the program; NPC heads only point to them. The AI's file cache, through which
// the base head files and the NPC animation database are read, lives here too.
//
// Base head file (little-endian): "NADH", 4 bytes not read, a flags word (bit 0: the curve clamps
// at its ends instead of looping), the key count n, then n keys of three floats (time, yaw, pitch)
// with ascending times.
#pragma once

#include <cstdint>

#include "Core/BufString.h"
#include "Core/FileCache.h"
#include "Core/FixArray.h"

namespace Vesk::kavrel::ai
{

inline constexpr uint32_t HEAD_EFFECT_SAMPLES = 512;
inline constexpr int32_t HEAD_EFFECT_CAPACITY = 128;
inline constexpr uint32_t BASE_HEAD_HEADER_SIZE = 16;
inline constexpr uint32_t BASE_HEAD_KEY_SIZE = 12;

struct HeadEffect
{
    enum : uint32_t
    {
        FLAG_CLAMP = 1,
    };

    float YawTable[HEAD_EFFECT_SAMPLES] = {};
    float PitchTable[HEAD_EFFECT_SAMPLES] = {};
    float Duration = 0.0f; // last key time - first key time
    float Step = 0.0f;     // Duration / 512
    uint32_t Flags = 0;
    BufString<32, 0> Name;
};

// Loads a base head file through the AI's file cache into the record; warns and returns false
// when the file is missing or malformed (the record is then unusable).
bool LoadBaseHeadFile(HeadEffect& effect, const char* fileName);
// The same on bytes already in memory; the name is only kept and logged.
bool LoadBaseHeadData(HeadEffect& effect, const char* data, uint32_t size, const char* fileName);

// The effect's time for any t: looped or clamped into [0, Duration].
float WrapEffectTime(const HeadEffect& effect, float t);
// The curves at time t since the effect started (the pitch as the head takes it: negated).
float SampleYaw(const HeadEffect& effect, float t);
float SamplePitch(const HeadEffect& effect, float t);

class HeadEffectManager
{
public:
    HeadEffectManager() = default;
    ~HeadEffectManager();
    HeadEffectManager(const HeadEffectManager&) = delete;
    HeadEffectManager& operator=(const HeadEffectManager&) = delete;

    // The loaded effect of exactly this name (bytes compared), else a newly loaded one; null when
    // the table is full or the file does not load.
    const HeadEffect* Create(const char* fileName);
    // The loaded effect of exactly this name, without loading; null when there is none.
    const HeadEffect* Find(const char* fileName) const;

    int32_t GetSize() const { return m_Effects.Size(); }

private:
    FixArray<HeadEffect*, HEAD_EFFECT_CAPACITY> m_Effects;
};

// The global manager (null before the global objects are built).
HeadEffectManager* GetHeadEffectManager();

// The AI's file cache (null before the global objects are built).
FileCache* GetAIFileCache();
// A file named by the AI's data (resolved through the root paths, never outside the data roots),
// loaded once and kept; data null when it cannot be loaded.
FileCache::Result LoadCachedFile(const char* fileName);

} // namespace Vesk::kavrel::ai
