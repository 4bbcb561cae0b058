// Animated parameters of particle systems: a short list of keys over time, evaluated at the
// effect's clock or at a particle's age. Keys may carry a random range; the random part comes
// from a table of numbers drawn once when the effect manager starts, indexed by the particle's
// row, the key and the component, so a particle's variation is stable and evaluation draws
// nothing.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Math/Vector3.h"

namespace Vesk
{

// The random table: EFFECT_RANDOM_ROWS rows of EFFECT_RANDOM_COLUMNS values in [0, 0.5].
inline constexpr int32_t EFFECT_RANDOM_ROWS = 256;
inline constexpr int32_t EFFECT_RANDOM_COLUMNS = 256;
// Rows a particle or emitter may use (0 .. EFFECT_RANDOM_MAX_ROW - 1).
inline constexpr int32_t EFFECT_RANDOM_MAX_ROW = 255;
extern float* g_pfRandomTable;

// Builds the table, seeding the engine generator with the millisecond tick count first. Does
// nothing when the table exists. The effect manager's constructor calls it.
void EffectInitRandomTable();
// Frees the table. The effect manager's destructor calls it.
void EffectCloseRandomTable();

// The tick count the table's seed comes from: the platform's millisecond clock unless a test
// has put a fixed source in its place. Returns the previous source; null restores the clock.
using EffectTickSource = uint32_t (*)();
EffectTickSource SetEffectTickSource(EffectTickSource source);
uint32_t EffectTickCount();

// Kinds of tracks, as track data name them.
enum EffectTrackKind : int32_t
{
    EFFECT_TRACK_SCALAR = 0,
    EFFECT_TRACK_COLOR = 1,
    EFFECT_TRACK_VECTOR = 2,
};

// Key flags.
enum : uint32_t
{
    EFFECT_KEY_RANDOM = 0x1,     // value plus a random part of the range (0 <= part < range)
    EFFECT_KEY_RANDOM_TWO = 0x2, // vectors only: value plus a part between -range/2 and +range/2
};

inline constexpr int32_t EFFECT_TRACK_MAX_KEYS = 250;

// One key (32 bytes). Scalar keys use Value[0] and Range[0], vector keys all three, colour keys
// the bytes Color (r, g, b, a) and ColorRange in the same places.
struct EffectAnimKey
{
    float Time;
    uint32_t Flags;
    union
    {
        float Value[3];
        uint8_t Color[4];
    };
    union
    {
        float Range[3];
        uint8_t ColorRange[4];
    };
};
static_assert(sizeof(EffectAnimKey) == 32, "effect track keys are 32 bytes");

class EffectAnimTrack
{
public:
    EffectAnimTrack();
    ~EffectAnimTrack();
    EffectAnimTrack(const EffectAnimTrack&) = delete;
    EffectAnimTrack& operator=(const EffectAnimTrack&) = delete;

    // Resizes the key array and zeroes the keys; nothing when n is the current count. A count
    // below 0 or above EFFECT_TRACK_MAX_KEYS is refused with a warning (false, keys unchanged).
    bool SetNumKeys(int32_t n);

    // Reads track data of the given kind from [data, end): the key count, the smooth flag and
    // the packed keys. Returns the position after the keys, or null (with a warning) when the
    // data end early, the count is too large or the kind is unknown; the track is then empty.
    const uint8_t* Load(const uint8_t* data, const uint8_t* end, int32_t kind);

    // Drops a reference: with references left returns their number, else deletes the track and
    // returns -1.
    int32_t Release();
    void AddRef() { ++m_RefCount; }

    // Plain evaluation without random terms.
    float Evaluate(float t) const;
    void Evaluate(float t, Vector3& out) const;

    // Evaluation with a particle's random inputs: its row (below EFFECT_RANDOM_MAX_ROW) and
    // its two offsets. Without the table, or with a row out of range, the random terms are left
    // out.
    void EvaluateRandom(float t, float& out, float r1, float r2, int32_t row) const
    {
        EvaluateRandomRow(t, out, r1, r2, RandomRow(row));
    }
    void EvaluateRandom(float t, uint8_t* color, float r1, float r2, int32_t row) const
    {
        EvaluateRandomRow(t, color, r1, r2, RandomRow(row));
    }
    void EvaluateRandom(float t, Vector3& out, float r1, float r2, int32_t row) const
    {
        EvaluateRandomRow(t, out, r1, r2, RandomRow(row));
    }

    // The random table's row for a particle, or null (no random terms) when there is no table
    // or the row is out of range. A caller evaluating several tracks for one particle looks the
    // row up once and hands it to the forms below.
    static const float* RandomRow(int32_t row)
    {
        if (g_pfRandomTable == nullptr || row < 0 || row >= EFFECT_RANDOM_MAX_ROW)
            return nullptr;
        return g_pfRandomTable + size_t(row) * EFFECT_RANDOM_COLUMNS;
    }
    void EvaluateRandomRow(float t, float& out, float r1, float r2, const float* E) const;
    void EvaluateRandomRow(float t, uint8_t* color, float r1, float r2, const float* E) const;
    void EvaluateRandomRow(float t, Vector3& out, float r1, float r2, const float* E) const;

    int32_t GetNumKeys() const { return m_NumKeys; }
    EffectAnimKey* GetKeys() { return m_Keys; }
    const EffectAnimKey* GetKeys() const { return m_Keys; }
    bool IsSmooth() const { return m_Smooth != 0; }
    void SetSmooth(bool smooth) { m_Smooth = smooth ? 1 : 0; }
    int32_t GetRefCount() const { return m_RefCount; }

private:
    // Where t falls: a key alone (lone >= 0) or the segment from key k with its fraction f.
    struct Segment
    {
        int32_t lone;
        int32_t k;
        float f;
    };
    // Needs at least one key.
    Segment Locate(float t) const;
    float Ease(float f) const;

    EffectAnimKey* m_Keys;
    int32_t m_NumKeys;
    int32_t m_RefCount;
    uint8_t m_Smooth;
    EffectAnimKey* m_AllocatedKeys;
    EffectAnimKey m_InlineKeys[2];
};

// --- Evaluation, inline: every live particle evaluates its tracks every frame ---------------

inline EffectAnimTrack::Segment EffectAnimTrack::Locate(float t) const
{
    const EffectAnimKey* keys = m_Keys;
    const int32_t n = m_NumKeys;
    if (n == 1 || t >= keys[n - 1].Time)
        return {n - 1, 0, 0.0f};
    if (t < keys[0].Time)
        return {0, 0, 0.0f};
    // Here time(0) <= t < time(n - 1), so the first key from the back at or before t starts
    // the segment, and t is before the key after it.
    for (int32_t k = n - 2; k >= 0; --k)
    {
        if (keys[k].Time <= t)
        {
            // An infinite key time gives no fraction (infinity or not a number): the segment's
            // first key stands for it.
            const float f = (t - keys[k].Time) / (keys[k + 1].Time - keys[k].Time);
            return {-1, k, f >= 0.0f && f <= 1.0f ? f : 0.0f};
        }
    }
    // Only a time or key time that is not a number gets here: the first key stands for the
    // whole track.
    return {0, 0, 0.0f};
}

inline float EffectAnimTrack::Ease(float f) const
{
    return m_Smooth != 0 ? (1.0f - std::cos(f * 3.14159265358979f)) * 0.5f : f;
}

inline void EffectAnimTrack::EvaluateRandomRow(float t, float& out, float r1, float r2, const float* E) const
{
    if (m_NumKeys == 0)
    {
        out = 0.0f;
        return;
    }
    const Segment s = Locate(t);
    if (s.lone >= 0)
    {
        const EffectAnimKey& key = m_Keys[s.lone];
        out = key.Value[0];
        if (E != nullptr && (key.Flags & EFFECT_KEY_RANDOM) != 0)
            out += (E[m_NumKeys - 1] + r1) * key.Range[0];
        return;
    }
    const EffectAnimKey &ka = m_Keys[s.k], &kb = m_Keys[s.k + 1];
    float a = ka.Value[0], b = kb.Value[0];
    if (E != nullptr)
    {
        if ((ka.Flags & EFFECT_KEY_RANDOM) != 0)
            a += (E[s.k] + r1) * ka.Range[0];
        if ((kb.Flags & EFFECT_KEY_RANDOM) != 0)
            b += (E[s.k + 1] + r2) * kb.Range[0];
    }
    out = a + (b - a) * s.f;
}

inline void EffectAnimTrack::EvaluateRandomRow(float t, uint8_t* color, float r1, float r2, const float* E) const
{
    if (color == nullptr)
        return;
    if (m_NumKeys == 0)
    {
        std::memset(color, 0, 4);
        return;
    }
    // A key's component: its colour plus trunc((E(column) + r) * range) when the key is random,
    // columns counted from the given start.
    auto terms = [](const EffectAnimKey& key, const float* columns, float r, int32_t out[4]) {
        if (columns == nullptr || (key.Flags & EFFECT_KEY_RANDOM) == 0)
        {
            for (int32_t i = 0; i < 4; ++i)
                out[i] = key.Color[i];
            return;
        }
        for (int32_t i = 0; i < 4; ++i)
            out[i] = uint8_t(int32_t(key.Color[i]) + int32_t((columns[i] + r) * float(key.ColorRange[i])));
    };
    // The four bytes are worked out in registers and stored once.
    const Segment s = Locate(t);
    int32_t left[4];
    uint8_t result[4];
    if (s.lone >= 0)
    {
        terms(m_Keys[s.lone], E != nullptr ? E + (m_NumKeys - 1) : nullptr, r1, left);
        for (int32_t i = 0; i < 4; ++i)
            result[i] = uint8_t(left[i]);
    }
    else
    {
        int32_t right[4];
        terms(m_Keys[s.k], E != nullptr ? E + s.k : nullptr, r1, left);
        terms(m_Keys[s.k + 1], E != nullptr ? E + s.k + 1 : nullptr, r2, right);
        const int32_t scale = int32_t(s.f * 255.0f);
        for (int32_t i = 0; i < 4; ++i)
            result[i] = uint8_t(left[i] + (((right[i] - left[i]) * scale) >> 8));
    }
    std::memcpy(color, result, 4);
}

// Forced inline: the compiler would otherwise keep this larger form out of line and pay a call
// per particle.
[[gnu::always_inline]] inline void EffectAnimTrack::EvaluateRandomRow(float t, Vector3& out, float r1, float r2, const float* E) const
{
    if (m_NumKeys == 0)
    {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    const Segment s = Locate(t);
    if (s.lone >= 0)
    {
        const EffectAnimKey& key = m_Keys[s.lone];
        const float* c = E != nullptr ? E + (m_NumKeys - 1) : nullptr;
        float v[3] = {key.Value[0], key.Value[1], key.Value[2]};
        if (c != nullptr && (key.Flags & EFFECT_KEY_RANDOM) != 0)
        {
            for (int32_t j = 0; j < 3; ++j)
                v[j] += (c[j] + r1) * key.Range[j];
        }
        else if (c != nullptr && (key.Flags & EFFECT_KEY_RANDOM_TWO) != 0)
        {
            for (int32_t j = 0; j < 3; ++j)
                v[j] += ((c[2 * j] + r1) - (c[2 * j + 1] + r2)) * key.Range[j];
        }
        out = Vector3(v[0], v[1], v[2]);
        return;
    }
    const EffectAnimKey &ka = m_Keys[s.k], &kb = m_Keys[s.k + 1];
    float a[3] = {ka.Value[0], ka.Value[1], ka.Value[2]};
    float b[3] = {kb.Value[0], kb.Value[1], kb.Value[2]};
    if (E != nullptr)
    {
        const float* c = E + s.k;
        if ((ka.Flags & EFFECT_KEY_RANDOM) != 0)
        {
            for (int32_t j = 0; j < 3; ++j)
                a[j] += (c[j] + r1) * ka.Range[j];
        }
        else if ((ka.Flags & EFFECT_KEY_RANDOM_TWO) != 0)
        {
            for (int32_t j = 0; j < 3; ++j)
                a[j] += ((c[2 * j] + r1) - (c[2 * j + 1] + r2)) * ka.Range[j];
        }
        if ((kb.Flags & EFFECT_KEY_RANDOM) != 0)
        {
            for (int32_t j = 0; j < 3; ++j)
                b[j] += (c[1 + j] + r2) * kb.Range[j];
        }
        else if ((kb.Flags & EFFECT_KEY_RANDOM_TWO) != 0)
        {
            // The right key's two-sided columns, (plus, minus) per axis: x (5, 2), y (3, 1),
            // z (4, 6).
            b[0] += ((c[5] + r1) - (c[2] + r2)) * kb.Range[0];
            b[1] += ((c[3] + r1) - (c[1] + r2)) * kb.Range[1];
            b[2] += ((c[4] + r1) - (c[6] + r2)) * kb.Range[2];
        }
    }
    const float f = Ease(s.f);
    out = Vector3(a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f);
}

} // namespace Vesk
