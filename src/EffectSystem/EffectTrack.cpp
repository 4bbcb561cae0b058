// Effect animation tracks: key storage, loading and evaluation with and without random terms.
#include "EffectSystem/EffectTrack.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Core/Log.h"
#include "Core/Rand.h"
#include "EffectSystem/EffectReader.h"
#include "Platform/os/Os.h"

namespace Vesk
{

float* g_pfRandomTable = nullptr;

namespace
{

EffectTickSource g_TickSource = nullptr;

constexpr float kPi = 3.14159265358979f;

// Where t falls: a key alone (lone >= 0) or the segment from key k with its fraction.
struct Segment
{
    int32_t lone;
    int32_t k;
    float f;
};

Segment Locate(const EffectAnimKey* keys, int32_t n, float t)
{
    if (n == 1 || t >= keys[n - 1].Time)
        return {n - 1, 0, 0.0f};
    if (t < keys[0].Time)
        return {0, 0, 0.0f};
    for (int32_t k = n - 2; k >= 0; --k)
    {
        if (keys[k].Time <= t && t < keys[k + 1].Time)
            return {-1, k, (t - keys[k].Time) / (keys[k + 1].Time - keys[k].Time)};
    }
    // Keys out of order: the first key stands for the whole track.
    return {0, 0, 0.0f};
}

// The random table's row, or null when there is no table or the row is out of range.
const float* Row(int32_t row)
{
    if (g_pfRandomTable == nullptr || row < 0 || row >= EFFECT_RANDOM_MAX_ROW)
        return nullptr;
    return g_pfRandomTable + size_t(row) * EFFECT_RANDOM_COLUMNS;
}

float Ease(float f, bool smooth)
{
    return smooth ? (1.0f - std::cos(f * kPi)) * 0.5f : f;
}

uint8_t ColorTerm(const EffectAnimKey& key, int32_t i, const float* E, int32_t column, float r)
{
    if (E == nullptr || (key.Flags & EFFECT_KEY_RANDOM) == 0)
        return key.Color[i];
    return uint8_t(int32_t(key.Color[i]) + int32_t((E[column] + r) * float(key.ColorRange[i])));
}

} // namespace

EffectTickSource SetEffectTickSource(EffectTickSource source)
{
    EffectTickSource previous = g_TickSource;
    g_TickSource = source;
    return previous;
}

uint32_t EffectTickCount()
{
    return g_TickSource != nullptr ? g_TickSource() : os::GetTickCount();
}

void EffectInitRandomTable()
{
    if (g_pfRandomTable != nullptr)
        return;
    g_pfRandomTable = new (std::nothrow) float[size_t(EFFECT_RANDOM_ROWS) * EFFECT_RANDOM_COLUMNS];
    if (g_pfRandomTable == nullptr)
    {
        LogWarning("WARNING: No memory for the effect random table");
        return;
    }
    SeedRand(EffectTickCount());
    for (int32_t i = 0; i < EFFECT_RANDOM_ROWS * EFFECT_RANDOM_COLUMNS; ++i)
        g_pfRandomTable[i] = float(Rand()) / float(VESK_RAND_MAX) * 0.5f;
}

void EffectCloseRandomTable()
{
    delete[] g_pfRandomTable;
    g_pfRandomTable = nullptr;
}

// --- Keys -------------------------------------------------------------------------------------

EffectAnimTrack::EffectAnimTrack()
    : m_Keys(nullptr), m_NumKeys(0), m_RefCount(0), m_Smooth(0), m_AllocatedKeys(nullptr), m_InlineKeys{}
{
}

EffectAnimTrack::~EffectAnimTrack()
{
    delete[] m_AllocatedKeys;
}

bool EffectAnimTrack::SetNumKeys(int32_t n)
{
    if (n < 0 || n > EFFECT_TRACK_MAX_KEYS)
    {
        LogWarning("WARNING: Effect track with %d keys refused (at most %d)", n, EFFECT_TRACK_MAX_KEYS);
        return false;
    }
    if (n == m_NumKeys)
        return true;
    EffectAnimKey* keys = nullptr;
    if (n > 2)
    {
        keys = new (std::nothrow) EffectAnimKey[size_t(n)];
        if (keys == nullptr)
        {
            LogWarning("WARNING: No memory for %d effect track keys", n);
            return false;
        }
    }
    delete[] m_AllocatedKeys;
    m_AllocatedKeys = keys;
    m_Keys = n == 0 ? nullptr : n <= 2 ? m_InlineKeys : keys;
    m_NumKeys = n;
    if (m_Keys != nullptr)
        std::memset(static_cast<void*>(m_Keys), 0, sizeof(EffectAnimKey) * size_t(n));
    return true;
}

const uint8_t* EffectAnimTrack::Load(const uint8_t* data, const uint8_t* end, int32_t kind)
{
    EffectDataReader r(data, end);
    const uint32_t count = r.U32();
    const uint32_t smooth = r.U32();
    const size_t keySize = kind == EFFECT_TRACK_VECTOR ? 32 : 16;
    if (kind < EFFECT_TRACK_SCALAR || kind > EFFECT_TRACK_VECTOR)
    {
        LogWarning("WARNING: Unknown effect track kind %d", kind);
        return nullptr;
    }
    if (!r.Ok() || count > uint32_t(EFFECT_TRACK_MAX_KEYS) || r.Left() < count * keySize)
    {
        LogWarning("WARNING: Effect track data broken (%u keys)", unsigned(count));
        SetNumKeys(0);
        return nullptr;
    }
    if (!SetNumKeys(int32_t(count)))
        return nullptr;
    m_Smooth = smooth != 0 ? 1 : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        EffectAnimKey& key = m_Keys[i];
        key.Time = r.F32();
        key.Flags = r.U32();
        if (kind == EFFECT_TRACK_SCALAR)
        {
            key.Value[0] = r.F32();
            key.Range[0] = r.F32();
        }
        else if (kind == EFFECT_TRACK_COLOR)
        {
            r.Bytes(key.Color, 4);
            r.Bytes(key.ColorRange, 4);
        }
        else
        {
            for (float& v : key.Value)
                v = r.F32();
            for (float& v : key.Range)
                v = r.F32();
        }
    }
    return r.Pos();
}

int32_t EffectAnimTrack::Release()
{
    if (m_RefCount > 0)
        return --m_RefCount;
    delete this;
    return -1;
}

// --- Evaluation -------------------------------------------------------------------------------

float EffectAnimTrack::Evaluate(float t) const
{
    if (m_NumKeys == 0)
        return 0.0f;
    const Segment s = Locate(m_Keys, m_NumKeys, t);
    if (s.lone >= 0)
        return m_Keys[s.lone].Value[0];
    const float a = m_Keys[s.k].Value[0], b = m_Keys[s.k + 1].Value[0];
    return a + (b - a) * s.f;
}

void EffectAnimTrack::Evaluate(float t, Vector3& out) const
{
    if (m_NumKeys == 0)
    {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    const Segment s = Locate(m_Keys, m_NumKeys, t);
    if (s.lone >= 0)
    {
        const EffectAnimKey& key = m_Keys[s.lone];
        out = Vector3(key.Value[0], key.Value[1], key.Value[2]);
        return;
    }
    const float f = Ease(s.f, m_Smooth != 0);
    const EffectAnimKey &a = m_Keys[s.k], &b = m_Keys[s.k + 1];
    for (unsigned j = 0; j < 3; ++j)
        out[j] = a.Value[j] + (b.Value[j] - a.Value[j]) * f;
}

void EffectAnimTrack::EvaluateRandom(float t, float& out, float r1, float r2, int32_t row) const
{
    if (m_NumKeys == 0)
    {
        out = 0.0f;
        return;
    }
    const float* E = Row(row);
    const Segment s = Locate(m_Keys, m_NumKeys, t);
    if (s.lone >= 0)
    {
        const EffectAnimKey& key = m_Keys[s.lone];
        const int32_t c = m_NumKeys - 1;
        out = key.Value[0];
        if (E != nullptr && (key.Flags & EFFECT_KEY_RANDOM) != 0)
            out += (E[c] + r1) * key.Range[0];
        return;
    }
    const EffectAnimKey &ka = m_Keys[s.k], &kb = m_Keys[s.k + 1];
    float a = ka.Value[0], b = kb.Value[0];
    if (E != nullptr && (ka.Flags & EFFECT_KEY_RANDOM) != 0)
        a += (E[s.k] + r1) * ka.Range[0];
    if (E != nullptr && (kb.Flags & EFFECT_KEY_RANDOM) != 0)
        b += (E[s.k + 1] + r2) * kb.Range[0];
    out = a + (b - a) * s.f;
}

void EffectAnimTrack::EvaluateRandom(float t, uint8_t* color, float r1, float r2, int32_t row) const
{
    if (color == nullptr)
        return;
    if (m_NumKeys == 0)
    {
        std::memset(color, 0, 4);
        return;
    }
    const float* E = Row(row);
    const Segment s = Locate(m_Keys, m_NumKeys, t);
    if (s.lone >= 0)
    {
        const EffectAnimKey& key = m_Keys[s.lone];
        const int32_t c = m_NumKeys - 1;
        for (int32_t i = 0; i < 4; ++i)
            color[i] = ColorTerm(key, i, E, c + i, r1);
        return;
    }
    const EffectAnimKey &ka = m_Keys[s.k], &kb = m_Keys[s.k + 1];
    const int32_t scale = int32_t(s.f * 255.0f);
    for (int32_t i = 0; i < 4; ++i)
    {
        const int32_t left = ColorTerm(ka, i, E, s.k + i, r1);
        const int32_t right = ColorTerm(kb, i, E, s.k + 1 + i, r2);
        color[i] = uint8_t(left + (((right - left) * scale) >> 8));
    }
}

void EffectAnimTrack::EvaluateRandom(float t, Vector3& out, float r1, float r2, int32_t row) const
{
    if (m_NumKeys == 0)
    {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    const float* E = Row(row);
    const Segment s = Locate(m_Keys, m_NumKeys, t);
    if (s.lone >= 0)
    {
        const EffectAnimKey& key = m_Keys[s.lone];
        const int32_t c = m_NumKeys - 1;
        for (int32_t j = 0; j < 3; ++j)
        {
            float v = key.Value[j];
            if (E != nullptr && (key.Flags & EFFECT_KEY_RANDOM) != 0)
                v += (E[c + j] + r1) * key.Range[j];
            else if (E != nullptr && (key.Flags & EFFECT_KEY_RANDOM_TWO) != 0)
                v += ((E[c + 2 * j] + r1) - (E[c + 2 * j + 1] + r2)) * key.Range[j];
            out[unsigned(j)] = v;
        }
        return;
    }
    const int32_t k = s.k;
    const EffectAnimKey &ka = m_Keys[k], &kb = m_Keys[k + 1];
    // Columns of the right key's two-sided terms: (plus, minus) per axis.
    static constexpr int32_t kRightPlus[3] = {5, 3, 4};
    static constexpr int32_t kRightMinus[3] = {2, 1, 6};
    const float f = Ease(s.f, m_Smooth != 0);
    for (int32_t j = 0; j < 3; ++j)
    {
        float a = ka.Value[j], b = kb.Value[j];
        if (E != nullptr)
        {
            if ((ka.Flags & EFFECT_KEY_RANDOM) != 0)
                a += (E[k + j] + r1) * ka.Range[j];
            else if ((ka.Flags & EFFECT_KEY_RANDOM_TWO) != 0)
                a += ((E[k + 2 * j] + r1) - (E[k + 2 * j + 1] + r2)) * ka.Range[j];
            if ((kb.Flags & EFFECT_KEY_RANDOM) != 0)
                b += (E[k + 1 + j] + r2) * kb.Range[j];
            else if ((kb.Flags & EFFECT_KEY_RANDOM_TWO) != 0)
                b += ((E[k + kRightPlus[j]] + r1) - (E[k + kRightMinus[j]] + r2)) * kb.Range[j];
        }
        out[unsigned(j)] = a + (b - a) * f;
    }
}

} // namespace Vesk
