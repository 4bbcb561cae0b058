// Animation curves: keys, the wrap or clamp at the end, the key search with hints (a galloping
// walk backward for rewinds) and the interpolation of vectors and packed rotations.
#include "Animation/AnimCurve.h"

#include "Core/AssertText.h"
#include "Core/Memory.h"
#include "Animation/QuatSlerp.h"

#include <cmath>
#include <new>

namespace Vesk
{

// A result of 0 marks a type that has no key record, and SetNumKeys refuses to allocate for it.
// The 2-sample and 3-sample curves share one record, so both go through SetKeyVector and
// EvaluateVector3.
int32_t AnimCurve::KeySize(int16_t type)
{
    switch (type)
    {
    case CURVE_1_SAMPLE:
        return int32_t(sizeof(FloatKey));
    case CURVE_2_SAMPLE:
    case CURVE_3_SAMPLE:
        return int32_t(sizeof(VectorKey));
    case CURVE_4_SAMPLE:
        return int32_t(sizeof(QuatKey));
    default:
        return 0;
    }
}

void AnimCurve::ClearAll()
{
    if (m_Keys != nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("AnimCurve::ClearAll");
        delete[] static_cast<uint8_t*>(m_Keys);
    }
    // Pointer and count are reset together: SetNumKeys may return right after this call, and the
    // curve must then read as empty.
    m_Keys = nullptr;
    m_NumKeys = 0;
}

// Old keys are dropped, not carried over. On a count of 0 or less, an unknown type or a failed
// allocation the curve stays empty. New records are uninitialised, so each key has to be set
// before the curve is evaluated.
void AnimCurve::SetNumKeys(int32_t count)
{
    ClearAll();
    if (count <= 0)
        return;
    const int32_t size = KeySize(m_CurveType);
    VESK_ASSERT_TEXT(size != 0, "0");
    if (size == 0)
        return;
    VESK_MARK_ALLOCATION_SITE("AnimCurve::SetNumKeys");
    // Blocks of 4-byte aligned records; uint32_t storage keeps the float fields aligned.
    uint32_t* block = new (std::nothrow) uint32_t[size_t(count) * size_t(size) / 4];
    if (block == nullptr)
        return;
    m_Keys = block;
    // The count is stored only once the block exists, because the setters and GetKeyTime check
    // their index against it.
    m_NumKeys = count;
}

void AnimCurve::SetCurveType(int16_t type)
{
    if (type == m_CurveType)
        return;
    // The type has to change before SetNumKeys, which sizes the records by it. The count survives
    // but the keys do not: a curve of 5 keys gets 5 unset ones of the new kind.
    m_CurveType = type;
    if (m_NumKeys > 0)
        SetNumKeys(m_NumKeys);
}

// Maps -1..1 to -32767..32767 and clamps what lies outside, since converting an out-of-range float
// to int16_t is undefined. 0.5 gives 16383.5 and is stored as 16383; -32768 is never produced.
int16_t AnimCurve::PackComponent(float value)
{
    const float scaled = value * 32767.0f;
    if (!(scaled > -32767.0f)) // NaN reads as 0 below
        return std::isnan(scaled) ? int16_t(0) : int16_t(-32767);
    if (scaled >= 32767.0f)
        return int16_t(32767);
    return int16_t(scaled); // truncated toward zero
}

// Keys must be given in ascending time, which is not checked here but is what FindInterval
// searches by.
void AnimCurve::SetKeyQuat(int32_t index, float time, float x, float y, float z, float w)
{
    VESK_ASSERT_TEXT(m_CurveType == CURVE_4_SAMPLE, "m_CurveType==CURVE_4_SAMPLE");
    VESK_ASSERT_TEXT(index >= 0 && index < m_NumKeys, "index>=0 && index<m_NumKeys");
    if (m_CurveType != CURVE_4_SAMPLE || index < 0 || index >= m_NumKeys || m_Keys == nullptr)
        return;
    QuatKey& key = static_cast<QuatKey*>(m_Keys)[index];
    key.Time = time;
    key.Q[0] = PackComponent(x);
    key.Q[1] = PackComponent(y);
    key.Q[2] = PackComponent(z);
    key.Q[3] = PackComponent(w);
}

void AnimCurve::SetKeyVector(int32_t index, float time, float x, float y, float z)
{
    VESK_ASSERT_TEXT(m_CurveType == CURVE_2_SAMPLE || m_CurveType == CURVE_3_SAMPLE,
                     "m_CurveType==CURVE_2_SAMPLE||m_CurveType==CURVE_3_SAMPLE");
    VESK_ASSERT_TEXT(index >= 0 && index < m_NumKeys, "index>=0 && index<m_NumKeys");
    if ((m_CurveType != CURVE_2_SAMPLE && m_CurveType != CURVE_3_SAMPLE) || index < 0 || index >= m_NumKeys ||
        m_Keys == nullptr)
        return;
    VectorKey& key = static_cast<VectorKey*>(m_Keys)[index];
    key.Time = time;
    key.V[0] = x;
    key.V[1] = y;
    key.V[2] = z;
}

float AnimCurve::GetKeyTime(int32_t index) const
{
    if (m_Keys == nullptr || index < 0 || index >= m_NumKeys)
        return 0.0f;
    switch (m_CurveType)
    {
    case CURVE_1_SAMPLE:
        return static_cast<const FloatKey*>(m_Keys)[index].Time;
    case CURVE_4_SAMPLE:
        return static_cast<const QuatKey*>(m_Keys)[index].Time;
    default:
        return static_cast<const VectorKey*>(m_Keys)[index].Time;
    }
}

namespace
{

// The interval (j, j + 1) holding t among n keys; t was brought into the curve's range first.
template <class Key> int32_t FindInterval(const Key* keys, int32_t n, float t, int32_t hint)
{
    // A hint is a key index below the last key; anything else (-1 among them) means none.
    if (uint32_t(hint) < uint32_t(n - 1))
    {
        // The hint is at most n - 2 here, so keys[h + 1] exists.
        int32_t h = hint;
        if (t >= keys[h].Time)
        {
            // Forward playback mostly stays in the interval or moves to the next one: that step is
            // taken without a branch.
            h += int32_t(t >= keys[h + 1].Time) & int32_t(h + 1 < n - 1);
            for (; h < n - 1; ++h)
            {
                if (t < keys[h + 1].Time)
                    return h;
            }
        }
        else if (h < 1)
            return 0;
        else
        {
            // Galloping walk backward: strides of 16 while whole runs of keys lie after t.
            int32_t j = h - 1, stride = 16;
            while (j >= 0)
            {
                // Every key after j is already known to lie after t, so the first key at or before
                // t starts the interval.
                if (t >= keys[j].Time)
                    return j;
                if (stride > 2)
                {
                    // Near the front the stride is halved until the jump fits; at 2 the walk goes
                    // on key by key.
                    if (j - stride < 1)
                        stride /= 2;
                    else if (t < keys[j - stride].Time)
                    {
                        // The key a stride back is also after t, so the whole run is skipped. From
                        // j = 39, if keys[23] is after t, the walk resumes at 22; if keys[6] is
                        // then not after t, the stride becomes 0 and single steps finish the
                        // search.
                        j = j - stride - 1;
                        continue;
                    }
                    else
                        stride = 0;
                }
                --j;
            }
        }
    }
    // Without a usable hint the range [left, right) is halved down to three candidates or fewer.
    // With 10 keys and t in interval 6, the middle 5 moves left to 5, the middle 7 moves right to
    // 7, and the scan below finds 6.
    int32_t left = 0, right = n;
    while (right - left > 3)
    {
        const int32_t middle = left + (right - left) / 2;
        if (t >= keys[middle].Time)
        {
            if (t < keys[middle + 1].Time)
                return middle;
            left = middle;
        }
        else
            right = middle;
    }
    // The last key never starts an interval, whatever the key times say.
    for (int32_t k = (right - 1 < n - 2 ? right - 1 : n - 2); k >= left; --k)
    {
        // Scanning downward picks the latest key at or before t, so of several keys with equal
        // times the last one wins.
        if (t >= keys[k].Time)
            return k;
    }
    // A time before the first key falls into the first interval.
    return 0;
}

} // namespace

// Returns the interval used, which the caller can pass back as the next hint. Without keys, out is
// left untouched.
template <class Key, class Out, class Decode, class Blend>
int32_t AnimCurve::Sample(float t, Out& out, int32_t hint, Decode decode, Blend blend) const
{
    const int32_t n = m_NumKeys;
    if (n <= 0 || m_Keys == nullptr)
        return 0;
    const Key* keys = static_cast<const Key*>(m_Keys);
    if (n == 1)
    {
        out = decode(keys[0]);
        return 0;
    }
    const float end = keys[n - 1].Time;
    if (t >= end)
    {
        // A loop of no length has nothing to wrap into: it holds its last key like a clamp.
        if (m_Clamp || end == 0.0f)
        {
            out = decode(keys[n - 1]);
            // n - 2 is the last index that is valid as a hint, so a rewind from the end starts its
            // search there.
            return n - 2;
        }
        // The loop's period is the last key's time: with an end of 3, a time of 7.5 becomes 1.5
        // and exactly 3 becomes 0.
        t = std::fmod(t, end);
    }
    const int32_t j = FindInterval(keys, n, t, hint);
    if (m_Interpolation == CURVE_INTERP_HOLD)
    {
        // The value holds until the next key's time.
        out = decode(keys[j]);
        return j;
    }
    const float t0 = keys[j].Time, span = keys[j + 1].Time - t0;
    // Two keys at the same time would divide by zero; the first of them is taken instead.
    const float u = span != 0.0f ? (t - t0) / span : 0.0f;
    // On a key's exact time its value is returned as decoded, without rounding from the blend.
    if (u == 0.0f)
        out = decode(keys[j]);
    else if (u == 1.0f)
        out = decode(keys[j + 1]);
    else
        out = blend(decode(keys[j]), decode(keys[j + 1]), u);
    return j;
}

int32_t AnimCurve::EvaluateQuat(float time, Quaternion& out, int32_t hint) const
{
    VESK_ASSERT_TEXT(m_CurveType == CURVE_4_SAMPLE, "m_CurveType==CURVE_4_SAMPLE");
    if (m_CurveType != CURVE_4_SAMPLE)
        return 0;
    auto decode = [](const QuatKey& k)
    {
        return Quaternion(UnpackComponent(k.Q[0]), UnpackComponent(k.Q[1]), UnpackComponent(k.Q[2]),
                          UnpackComponent(k.Q[3]));
    };
    // Hold returns before any blending, so each mode other than linear ends up in the slerp.
    const bool linear = m_Interpolation == CURVE_INTERP_LINEAR;
    auto blend = [linear](const Quaternion& a, const Quaternion& b, float u)
    {
        if (linear)
            return Quaternion(a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u,
                              a.w + (b.w - a.w) * u);
        return detail::SlerpShorterArc(a, b, u);
    };
    return Sample<QuatKey>(time, out, hint, decode, blend);
}

int32_t AnimCurve::EvaluateVector3(float time, Vector3& out, int32_t hint) const
{
    VESK_ASSERT_TEXT(m_CurveType == CURVE_2_SAMPLE || m_CurveType == CURVE_3_SAMPLE,
                     "m_CurveType==CURVE_2_SAMPLE||m_CurveType==CURVE_3_SAMPLE");
    if (m_CurveType != CURVE_2_SAMPLE && m_CurveType != CURVE_3_SAMPLE)
        return 0;
    auto decode = [](const VectorKey& k) { return Vector3(k.V[0], k.V[1], k.V[2]); };
    // Vectors blend linearly in every mode except hold, which never calls this.
    auto blend = [](const Vector3& a, const Vector3& b, float u)
    { return Vector3(a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u); };
    return Sample<VectorKey>(time, out, hint, decode, blend);
}

} // namespace Vesk
