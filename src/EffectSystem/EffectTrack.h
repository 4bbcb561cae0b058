// Animated parameters of particle systems: a short list of keys over time, evaluated at the
// effect's clock or at a particle's age. Keys may carry a random range; the random part comes
// from a table of numbers drawn once when the effect manager starts, indexed by the particle's
// row, the key and the component, so a particle's variation is stable and evaluation draws
// nothing.
#pragma once

#include <cstdint>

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
    void EvaluateRandom(float t, float& out, float r1, float r2, int32_t row) const;
    void EvaluateRandom(float t, uint8_t* color, float r1, float r2, int32_t row) const;
    void EvaluateRandom(float t, Vector3& out, float r1, float r2, int32_t row) const;

    int32_t GetNumKeys() const { return m_NumKeys; }
    EffectAnimKey* GetKeys() { return m_Keys; }
    const EffectAnimKey* GetKeys() const { return m_Keys; }
    bool IsSmooth() const { return m_Smooth != 0; }
    void SetSmooth(bool smooth) { m_Smooth = smooth ? 1 : 0; }
    int32_t GetRefCount() const { return m_RefCount; }

private:
    EffectAnimKey* m_Keys;
    int32_t m_NumKeys;
    int32_t m_RefCount;
    uint8_t m_Smooth;
    EffectAnimKey* m_AllocatedKeys;
    EffectAnimKey m_InlineKeys[2];
};

} // namespace Vesk
