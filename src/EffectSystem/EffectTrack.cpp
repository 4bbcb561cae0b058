// Effect animation tracks: the random table, key storage, loading and plain evaluation (the
// evaluation with random terms is inline in the header).
#include "EffectSystem/EffectTrack.h"

#include <cstring>
#include <new>

#include "Core/Log.h"
#include "Core/Rand.h"
#include "EffectSystem/EffectReader.h"
#include "Platform/os/Os.h"

namespace Vesk
{

// Stays null before EffectInitRandomTable, after EffectCloseRandomTable and when memory ran out,
// so readers must allow for null.
float* g_pfRandomTable = nullptr;

namespace
{

EffectTickSource g_TickSource = nullptr;

} // namespace

// Returns the source it replaces so the caller can restore it; null brings back the system tick
// count.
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
    // The tick count is the seed, so a source set beforehand that returns a fixed value makes the
    // table repeatable.
    SeedRand(EffectTickCount());
    // Entries run from 0 to 0.5: a Rand() of VESK_RAND_MAX gives 1 * 0.5.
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
    // An unchanged count returns early and keeps the old key contents; only a real change zeroes
    // them.
    if (n == m_NumKeys)
        return true;
    EffectAnimKey* keys = nullptr;
    if (n > 2)
    {
        // The new block is obtained before the old one is freed, so a failure leaves the track as
        // it was.
        keys = new (std::nothrow) EffectAnimKey[size_t(n)];
        if (keys == nullptr)
        {
            LogWarning("WARNING: No memory for %d effect track keys", n);
            return false;
        }
    }
    delete[] m_AllocatedKeys;
    m_AllocatedKeys = keys;
    // One or two keys live inside the object, so m_Keys may point into the track itself and a
    // bytewise copy would point at the wrong one.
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
    // Time and flags take 8 bytes; scalar and colour keys add 4 for the value and 4 for the range,
    // making 16.
    const size_t keySize = kind == EFFECT_TRACK_VECTOR ? 32 : 16;
    if (kind < EFFECT_TRACK_SCALAR || kind > EFFECT_TRACK_VECTOR)
    {
        LogWarning("WARNING: Unknown effect track kind %d", kind);
        return nullptr;
    }
    // The count is limited before it is trusted as a size, and all key bytes are checked at once,
    // so no read in the loop can run short. Broken data leaves the track empty.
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
    // The position after the last key lets the caller go on with the data that follows.
    return r.Pos();
}

int32_t EffectAnimTrack::Release()
{
    // The count starts at 0 and the release at 0 deletes: from 1, the first call returns 0 and the
    // second deletes and returns -1. The track must come from new and not be used after -1.
    if (m_RefCount > 0)
        return --m_RefCount;
    delete this;
    return -1;
}

// --- Evaluation -------------------------------------------------------------------------------

// Plain evaluation is the random one without a table row: no key takes its random part.
float EffectAnimTrack::Evaluate(float t) const
{
    float out = 0.0f;
    EvaluateRandomRow(t, out, 0.0f, 0.0f, nullptr);
    return out;
}

void EffectAnimTrack::Evaluate(float t, Vector3& out) const
{
    // The caller's vector is passed on without being set first, while the scalar form starts from
    // 0.
    EvaluateRandomRow(t, out, 0.0f, 0.0f, nullptr);
}

} // namespace Vesk
