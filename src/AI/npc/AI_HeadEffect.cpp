/*
 * Loads head movement curves from base head files and samples them as yaw and pitch over time. A
 * file's keys are checked first and then resampled into two tables of HEAD_EFFECT_SAMPLES evenly
 * spaced values, so later sampling needs no search through keys. HeadEffectManager keeps one
 * effect per file name, read through the AI file cache, and owns what it hands out. SampleYaw and
 * SamplePitch bring the given time into the curve's range through WrapEffectTime before they
 * interpolate.
 */
#include "AI/npc/AI_HeadEffect.h"

#include <cmath>
#include <cstring>

#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"

namespace Vesk::kavrel::ai
{

namespace
{
GlobalObjectWrapper<HeadEffectManager, 6> g_HeadEffectManager(GlobalObjectCategory{"AI"});
GlobalObjectWrapper<FileCache, 6> g_AIFileCache(GlobalObjectCategory{"AI"});

uint32_t ReadDwordAt(const char* data, uint32_t offset)
{
    // Built byte by byte, low byte first, so neither alignment nor the host's byte order matters:
    // 00 00 80 3F gives 0x3F800000, which ReadFloatAt turns into 1.0.
    const auto* b = reinterpret_cast<const unsigned char*>(data + offset);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

float ReadFloatAt(const char* data, uint32_t offset)
{
    const uint32_t bits = ReadDwordAt(data, offset);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

struct Key
{
    float time, yaw, pitch;
};

Key ReadKey(const char* data, uint32_t index)
{
    const uint32_t at = BASE_HEAD_HEADER_SIZE + index * BASE_HEAD_KEY_SIZE;
    return {ReadFloatAt(data, at), ReadFloatAt(data, at + 4), ReadFloatAt(data, at + 8)};
}

float SampleTable(const HeadEffect& effect, const float* table, float t)
{
    // A curve of one key (or of keys all at one time) holds its value.
    if (!(effect.Duration > 0.0f))
        return table[0];
    const float wrapped = WrapEffectTime(effect, t);
    const float u = wrapped / effect.Duration * float(HEAD_EFFECT_SAMPLES);
    const float below = std::floor(u);
    const float last = float(HEAD_EFFECT_SAMPLES - 1);
    // The tables hold no sample for the very end of the curve: past the last sample both indices
    // stop at it, so the final step holds its value.
    const int32_t lo = int32_t(std::fmin(std::fmax(below, 0.0f), last));
    const int32_t hi = int32_t(std::fmin(std::fmax(std::ceil(u), 0.0f), last));
    // The weight is the fraction of the step between the two samples, so it stays in [0, 1]
    // whatever the curve's length.
    const float w = std::fmin(std::fmax(u - below, 0.0f), 1.0f);
    return (1.0f - w) * table[lo] + w * table[hi];
}
} // namespace

bool LoadBaseHeadData(HeadEffect& effect, const char* data, uint32_t size, const char* fileName)
{
    const char* name = fileName != nullptr ? fileName : "";
    if (data == nullptr)
    {
        LogWarning("WARNING: Can't load file <%s>", name);
        return false;
    }
    if (size < BASE_HEAD_HEADER_SIZE || std::memcmp(data, "NADH", 4) != 0)
    {
        LogWarning("WARNING: Base head file format <%s>", name);
        return false;
    }
    // The test below widens to 64 bits, as a huge count times the key size could wrap in 32 bits
    // and seem to fit.
    const uint32_t count = ReadDwordAt(data, 12);
    // Every key must be there, and a curve needs at least one.
    if (count == 0 || uint64_t(BASE_HEAD_HEADER_SIZE) + uint64_t(count) * BASE_HEAD_KEY_SIZE > size)
    {
        LogWarning("WARNING: Base head file format <%s>", name);
        return false;
    }
    // Times must be finite numbers that never go back; values finite.
    float previous = -INFINITY;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Key k = ReadKey(data, i);
        if (!std::isfinite(k.time) || !std::isfinite(k.yaw) || !std::isfinite(k.pitch) || k.time < previous)
        {
            LogWarning("WARNING: Base head file format <%s>", name);
            return false;
        }
        previous = k.time;
    }

    const Key first = ReadKey(data, 0);
    const float duration = ReadKey(data, count - 1).time - first.time;
    // Two finite times can still lie too far apart: -3e38 and 3e38 differ by more than a float
    // holds, which gives infinity.
    if (!std::isfinite(duration))
    {
        LogWarning("WARNING: Base head file format <%s>", name);
        return false;
    }
    // The effect is written only from here on, after the checks, so refused data leaves it as it
    // was.
    effect.Flags = ReadDwordAt(data, 8);
    effect.Duration = duration;
    effect.Step = duration * (1.0f / float(HEAD_EFFECT_SAMPLES));

    // The walk starts on the degenerate segment [key 0, key 0] and moves forward as t passes the
    // segment's end; it stops at the last key.
    uint32_t i = 0;
    Key a = first, b = first;
    for (uint32_t j = 0; j < HEAD_EFFECT_SAMPLES; ++j)
    {
        const float t = float(j) * duration / float(HEAD_EFFECT_SAMPLES) + first.time;
        // A loop because one sample step may pass several keys; t never falls, so the walk needs
        // no way back.
        while (t > b.time && i + 1 < count)
        {
            ++i;
            a = b;
            b = ReadKey(data, i);
        }
        float u;
        // Keys at 2 and 4 with t = 3 give u = 0.5, halfway. Keys with equal times would divide by
        // zero, so u then picks one of the two ends.
        if (b.time > a.time)
            u = (t - a.time) / (b.time - a.time);
        else
            u = t > b.time ? 1.0f : 0.0f;
        u = std::fmin(std::fmax(u, 0.0f), 1.0f);
        effect.YawTable[j] = (1.0f - u) * a.yaw + u * b.yaw;
        effect.PitchTable[j] = (1.0f - u) * a.pitch + u * b.pitch;
    }
    effect.Name = name;
    return true;
}

bool LoadBaseHeadFile(HeadEffect& effect, const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0')
    {
        LogWarning("WARNING: Can't load file <%s>", "");
        return false;
    }
    const FileCache::Result file = LoadCachedFile(fileName);
    return LoadBaseHeadData(effect, file.data, file.size, fileName);
}

// With a duration of 2, time 5 becomes 1 and -0.5 becomes 1.5; with FLAG_CLAMP they become 2 and
// 0. A curve without length, or a time that is not finite, gives 0.
float WrapEffectTime(const HeadEffect& effect, float t)
{
    const float d = effect.Duration;
    if (!std::isfinite(t) || !(d > 0.0f))
        return 0.0f;
    if (t >= 0.0f && t <= d)
        return t;
    if ((effect.Flags & HeadEffect::FLAG_CLAMP) != 0)
        return t < 0.0f ? 0.0f : d;
    if (t > d)
        return std::fmod(t, d);
    // fmod(-t, d) may be 0, giving d itself: still within [0, d].
    return d - std::fmod(-t, d);
}

float SampleYaw(const HeadEffect& effect, float t)
{
    return SampleTable(effect, effect.YawTable, t);
}

float SamplePitch(const HeadEffect& effect, float t)
{
    return -SampleTable(effect, effect.PitchTable, t);
}

HeadEffectManager::~HeadEffectManager()
{
    for (int32_t i = 0; i < m_Effects.Size(); ++i)
        VESK_DELETE("~HeadEffectManager", m_Effects[i]);
    m_Effects.Clear();
}

const HeadEffect* HeadEffectManager::Find(const char* fileName) const
{
    if (fileName == nullptr)
        return nullptr;
    for (int32_t i = 0; i < m_Effects.Size(); ++i)
        if (std::strcmp(m_Effects[i]->Name.Get(), fileName) == 0)
            return m_Effects[i];
    return nullptr;
}

// The manager keeps ownership, so callers must not delete the result; growing the list moves only
// pointers, not effects. The lookup comes before the capacity test so that loaded effects stay
// available when the list is full. A failed load is not remembered, and the next call tries again.
const HeadEffect* HeadEffectManager::Create(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0')
        return nullptr;
    if (const HeadEffect* loaded = Find(fileName))
        return loaded;
    if (m_Effects.Size() >= HEAD_EFFECT_CAPACITY)
        return nullptr;
    HeadEffect* effect = VESK_NEW("HeadEffectManager::Create") HeadEffect;
    if (!LoadBaseHeadFile(*effect, fileName))
    {
        VESK_DELETE("HeadEffectManager::Create", effect);
        return nullptr;
    }
    m_Effects.PushBack(effect);
    return effect;
}

HeadEffectManager* GetHeadEffectManager()
{
    return g_HeadEffectManager.Get();
}

FileCache* GetAIFileCache()
{
    return g_AIFileCache.Get();
}

FileCache::Result LoadCachedFile(const char* fileName)
{
    FileCache* cache = GetAIFileCache();
    // Names resolve through the root paths: without a root server there are no data roots.
    if (cache == nullptr || fileName == nullptr || g_opServerSingleton == nullptr)
        return {nullptr, 0};
    return cache->Load(fileName);
}

} // namespace Vesk::kavrel::ai
