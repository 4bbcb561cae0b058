// Animation tracks: the packed record readers, the key search with hints, interpolation in the
// three modes and the preparation of spline tangents.
#include "Animation/AnimationTrack.h"

#include "Animation/ByteSource.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Animation/QuatSlerp.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Vesk
{

namespace
{

// Float offsets inside a spline key with N value components.
constexpr int TensionAt(int n)
{
    return 1 + n;
}
constexpr int BiasAt(int n)
{
    return 2 + n;
}
constexpr int ContinuityAt(int n)
{
    return 3 + n;
}
constexpr int EaseInAt(int n)
{
    return 4 + n;
}
constexpr int EaseOutAt(int n)
{
    return 5 + n;
}
// A spline key holds time, n values, five shape floats, then tangent blocks A and B of n floats
// each. With n = 3, the values are at 1 to 3, the shape floats at 4 to 8, A at 9 to 11 and B at 12
// to 14. For non-rotation tracks, A is read where the key ends an interval and B where it starts
// one.
constexpr int TangentAAt(int n)
{
    return 6 + n;
}
constexpr int TangentBAt(int n)
{
    return 6 + 2 * n;
}

// Zero marks an unknown type. GetKeySize passes that on as size 0, and SetKeyCount then allocates
// nothing.
int ComponentsOf(int32_t type)
{
    switch (type)
    {
    case ANIMTRACK_TYPE_FLOAT:
        return 1;
    case ANIMTRACK_TYPE_POINT3:
        return 3;
    case ANIMTRACK_TYPE_QUAT:
    case ANIMTRACK_TYPE_POINT4:
        return 4;
    default:
        return 0;
    }
}

bool ValidMode(int32_t mode)
{
    return mode >= ANIMATION_INTERP_LINEAR && mode <= ANIMATION_INTERP_CUBIC;
}

bool ValidType(int32_t type)
{
    return type >= ANIMTRACK_TYPE_FLOAT && type <= ANIMTRACK_TYPE_POINT4;
}

// The fewest bytes one key of a record takes (TCB keys without any optional float).
size_t MinRecordKeySize(int32_t mode, int32_t type, bool streamForm)
{
    const size_t n = size_t(ComponentsOf(type));
    // Each rotation key in a record has 16 bytes ahead of its value, which ReadRecord skips, so
    // they count towards the size.
    const size_t skip = type == ANIMTRACK_TYPE_QUAT ? 16 : 0;
    switch (mode)
    {
    case ANIMATION_INTERP_LINEAR:
        return 4 + skip + 4 * n;
    case ANIMATION_INTERP_TCBSPL:
        // Time, the option byte, the value and two tangent blocks: 4 + 1 + 36 = 41 bytes for a
        // three-component key.
        return 4 + 1 + skip + 12 * n;
    default:
        // A cubic float key from a stream has two tangents, so it takes 4 + 3 * 4 = 16 bytes.
        // Other cubic keys carry one tangent block, which is why the general case below counts 8
        // bytes per component. This must agree with the reads in ReadRecord.
        if (type == ANIMTRACK_TYPE_FLOAT && streamForm)
            return 16;
        return 4 + skip + 8 * n;
    }
}

Quaternion QuatAt(const float* p)
{
    return Quaternion(p[0], p[1], p[2], p[3]);
}

// The logarithm as the squad control rule takes it: the vector part times the angle.
Quaternion LogScaled(const Quaternion& q)
{
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // A zero w would divide by zero; the angle there is the limit of the arc tangent, half of pi.
    // For (0.6, 0, 0, 0.8) the length is 0.6, the angle atan(0.75) is about 0.644, and the
    // resulting x is about 0.386.
    const float theta = q.w == 0.0f ? 1.5707964f : std::atan(len / q.w);
    return Quaternion(q.x * theta, q.y * theta, q.z * theta, 0.0f);
}

// The conjugate divided by the squared length, so the input need not be normalised. An all-zero
// quaternion gives zeros instead of a division by zero.
Quaternion Inverse(const Quaternion& q)
{
    float len2 = q.Dot(q);
    if (len2 == 0.0f)
        len2 = 1.0f;
    const float inv = 1.0f / len2;
    return Quaternion(-q.x * inv, -q.y * inv, -q.z * inv, q.w * inv);
}

} // namespace

// A new track counts as prepared since it has no keys, and its reference count of zero already
// stands for one holder; see Release.
AnimationTrack::AnimationTrack()
    : m_Keys(nullptr), m_NumKeys(0), m_NumAllocated(0), m_Reserved(4), m_TrackType(ANIMTRACK_TYPE_FLOAT),
      m_InterpMode(ANIMATION_INTERP_LINEAR), m_Prepared(1), m_EndTime(0.0f), m_nRefCount(0),
      m_ReleaseCallback(nullptr), m_AllocatedKeySize(0)
{
}

AnimationTrack::~AnimationTrack()
{
    FreeKeys();
}

// Leaves m_NumKeys and m_EndTime alone. SetKeyCount resets both before calling it, so no count
// outlives the buffer.
void AnimationTrack::FreeKeys()
{
    if (m_Keys != nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("AnimationTrack::SetKeyCount");
        delete[] m_Keys;
    }
    m_Keys = nullptr;
    m_NumAllocated = 0;
    m_AllocatedKeySize = 0;
}

// Size in bytes. Both spline modes share one layout, so a three-component key takes 16 bytes when
// linear and 60 in either spline mode; a rotation key takes 20 or 72.
int32_t AnimationTrack::GetKeySize(int32_t mode, int32_t type)
{
    const int32_t n = ComponentsOf(type);
    if (n == 0)
        return 0;
    switch (mode)
    {
    case ANIMATION_INTERP_LINEAR:
        return 4 * (1 + n);
    case ANIMATION_INTERP_TCBSPL:
    case ANIMATION_INTERP_CUBIC:
        return 4 * (6 + 3 * n);
    default:
        return 0;
    }
}

int32_t AnimationTrack::Components() const
{
    return ComponentsOf(m_TrackType);
}

void AnimationTrack::SetKeyCount(int32_t count)
{
    if (count < 0)
        count = 0;
    // The track is emptied even when the buffer is kept. Callers fill the keys through GetKey and
    // then publish them with SetNumKeys.
    m_NumKeys = 0;
    m_Prepared = 0;
    m_EndTime = 0.0f;
    const int32_t keySize = GetKeySize();
    // The buffer is reused only if the key size matches too, because the same number of keys in
    // another layout needs another stride. The old floats stay in it, uncleared.
    if (count == m_NumAllocated && keySize == m_AllocatedKeySize)
        return;
    FreeKeys();
    if (count == 0 || keySize == 0)
        return;
    const size_t floats = size_t(count) * size_t(keySize / 4);
    VESK_MARK_ALLOCATION_SITE("AnimationTrack::SetKeyCount");
    // A failed allocation leaves m_Keys null and the track empty, which ReadRecord tests for after
    // the call.
    m_Keys = new (std::nothrow) float[floats];
    if (m_Keys == nullptr)
        return;
    m_NumAllocated = count;
    m_AllocatedKeySize = keySize;
}

void AnimationTrack::SetNumKeys(int32_t count)
{
    if (count < 0)
        count = 0;
    if (count > m_NumAllocated)
        count = m_NumAllocated;
    m_NumKeys = count;
    // The end time is copied from the last key, so that key's time must be written before this
    // call. A time changed afterwards is not noticed.
    m_EndTime = count > 0 ? GetKey(count - 1)[0] : 0.0f;
}

float* AnimationTrack::GetKey(int32_t index)
{
    // The limit is the allocated count, not m_NumKeys, so keys can be filled while the track still
    // reports none.
    if (m_Keys == nullptr || index < 0 || index >= m_NumAllocated)
        return nullptr;
    // The stride is the size the buffer was allocated with, so it fits the stored keys.
    return m_Keys + size_t(index) * size_t(m_AllocatedKeySize / 4);
}

const float* AnimationTrack::GetKey(int32_t index) const
{
    return const_cast<AnimationTrack*>(this)->GetKey(index);
}

bool AnimationTrack::SetInterpMode(int32_t mode)
{
    if (mode == m_InterpMode)
        return true;
    if (!ValidMode(mode))
    {
        LogPrintf("WARNING: Unknown animation track interpolation mode %d", mode);
        return false;
    }
    // The mode decides the key layout, so changing it under existing keys would make every offset
    // into them wrong.
    if (m_Keys != nullptr)
    {
        LogPrintf("WARNING: Animation track with keys keeps its interpolation mode %d (asked for %d)",
                  m_InterpMode, mode);
        return false;
    }
    if (mode == ANIMATION_INTERP_TCBSPL && m_TrackType == ANIMTRACK_TYPE_QUAT)
    {
        LogPrintf("WARNING: TCB rotation tracks take their control rotations from a track record; "
                  "the track keeps interpolation mode %d",
                  m_InterpMode);
        return false;
    }
    m_InterpMode = mode;
    if (mode != ANIMATION_INTERP_LINEAR)
    {
        // The track has no keys at this point, so Prepare returns at once. The cleared flag leaves
        // the tangents to be worked out by a later Prepare, when the keys are in place.
        m_Prepared = 0;
        Prepare();
    }
    return true;
}

bool AnimationTrack::SetTrackType(int32_t type)
{
    if (type == m_TrackType)
        return true;
    if (!ValidType(type))
    {
        LogPrintf("WARNING: Unknown animation track type %d", type);
        return false;
    }
    if (m_Keys != nullptr)
    {
        LogPrintf("WARNING: Animation track with keys keeps its type %d (asked for %d)", m_TrackType, type);
        return false;
    }
    // The counterpart of the test in SetInterpMode: the pair is refused whichever of the two
    // setters is called last.
    if (type == ANIMTRACK_TYPE_QUAT && m_InterpMode == ANIMATION_INTERP_TCBSPL)
    {
        LogPrintf("WARNING: TCB rotation tracks take their control rotations from a track record; "
                  "the track keeps type %d",
                  m_TrackType);
        return false;
    }
    m_TrackType = type;
    return true;
}

// --- Records ---

template <class Source> AnimationTrack::RecordResult AnimationTrack::ReadRecord(Source& source, bool streamForm)
{
    // A record is a mode byte, a type byte, a 16-bit key count and then the keys. Nothing in the
    // track changes until the whole header has been read and accepted.
    uint8_t mode = 0, type = 0;
    uint16_t count = 0;
    if (!source.Get(mode))
        return RecordResult::Short;
    if (mode < ANIMATION_INTERP_LINEAR || mode > ANIMATION_INTERP_CUBIC)
    {
        LogPrintf("Unknown animation track classID(%d)", mode);
        return RecordResult::Unknown;
    }
    if (!source.Get(type))
        return RecordResult::Short;
    // Type 4 never comes from a record.
    if (type < ANIMTRACK_TYPE_FLOAT || type > ANIMTRACK_TYPE_QUAT)
    {
        LogPrintf("Unknown animation track type(%d)", type);
        return RecordResult::Unknown;
    }
    if (!source.Get(count))
        return RecordResult::Short;
    // Set directly and not through the setters, which refuse a track with keys and refuse TCB
    // rotations. Those are allowed here because the record brings their control rotations.
    m_InterpMode = mode;
    m_TrackType = type;
    if (m_Keys != nullptr && m_AllocatedKeySize != GetKeySize())
        SetKeyCount(0); // keys of another layout can't stay
    if (count == 0)
        return RecordResult::Ok;
    // The keys must fit in what is left before any room is made for them.
    if (size_t(count) * MinRecordKeySize(mode, type, streamForm) > source.Left())
        return RecordResult::Short;
    SetKeyCount(count);
    if (m_Keys == nullptr)
        return RecordResult::NoMemory;
    const int n = Components();
    const int stride = m_AllocatedKeySize / 4;
    // Optional floats absent from the record must read as 0, the neutral setting, and a reused
    // buffer still holds the previous keys.
    std::memset(m_Keys, 0, size_t(count) * size_t(m_AllocatedKeySize));
    // Set before the keys are read. If reading fails, both loaders call SetKeyCount(0), so a
    // half-filled track is not left behind.
    m_NumKeys = count;
    // The tangents come from the record, and the flag keeps Prepare from overwriting them.
    m_Prepared = 1;
    const bool quat = type == ANIMTRACK_TYPE_QUAT;
    for (int i = 0; i < count; ++i)
    {
        float* key = m_Keys + size_t(i) * size_t(stride);
        bool ok = source.Get(key[0]);
        if (mode == ANIMATION_INTERP_TCBSPL)
        {
            uint8_t options = 0;
            ok = ok && source.Get(options);
            // The table is in the order of the record, which differs from the order inside a key,
            // so its rows must not be rearranged. For a float key with ease-in and tension
            // present, the first float read goes to offset 5 and the second to offset 2.
            static constexpr struct
            {
                uint8_t bit;
                int (*at)(int);
            } kOptional[] = {{ANIMKEY_OPT_EASE_IN, EaseInAt},
                             {ANIMKEY_OPT_EASE_OUT, EaseOutAt},
                             {ANIMKEY_OPT_TENSION, TensionAt},
                             {ANIMKEY_OPT_BIAS, BiasAt},
                             {ANIMKEY_OPT_CONTINUITY, ContinuityAt}};
            for (const auto& o : kOptional)
            {
                if (options & o.bit)
                    ok = ok && source.Get(key[o.at(n)]);
            }
        }
        if (quat)
            ok = ok && source.Skip(16);
        ok = ok && source.Read(key + 1, sizeof(float) * size_t(n));
        if (mode == ANIMATION_INTERP_TCBSPL || (mode == ANIMATION_INTERP_CUBIC && type == ANIMTRACK_TYPE_FLOAT && streamForm))
        {
            ok = ok && source.Read(key + TangentAAt(n), sizeof(float) * size_t(n));
            ok = ok && source.Read(key + TangentBAt(n), sizeof(float) * size_t(n));
        }
        else if (mode == ANIMATION_INTERP_CUBIC)
        {
            ok = ok && source.Read(key + TangentAAt(n), sizeof(float) * size_t(n));
            // The record has one tangent block for both sides of the key, but Sample reads A and B
            // separately, so both are filled.
            std::memcpy(key + TangentBAt(n), key + TangentAAt(n), sizeof(float) * size_t(n));
        }
        if (!ok)
            return RecordResult::Short;
    }
    m_EndTime = m_Keys[size_t(count - 1) * size_t(stride)];
    return RecordResult::Ok;
}

// Returns the position just past the record. Null means failure, and except for null arguments the
// track then has no keys, though its mode and type may already be those of the record.
const uint8_t* AnimationTrack::LoadFromMemory(const uint8_t* record, const uint8_t* end)
{
    if (record == nullptr || end == nullptr)
        return nullptr;
    detail::MemorySource source(record, end);
    const RecordResult result = ReadRecord(source, false);
    if (result != RecordResult::Ok)
    {
        if (result == RecordResult::Short)
            LogPrintf("WARNING: Animation track record runs past its end");
        SetKeyCount(0);
        return nullptr;
    }
    return source.Cursor();
}

bool AnimationTrack::Load(IFileStream* stream)
{
    if (stream == nullptr)
        return false;
    detail::StreamSource source(stream);
    // The stream form differs from the memory form for cubic float keys, which have two tangents
    // here and one in memory.
    const RecordResult result = ReadRecord(source, true);
    if (result != RecordResult::Ok)
    {
        if (result == RecordResult::Short)
            LogPrintf("WARNING: Animation track record of <%s> is cut short", source.Name());
        SetKeyCount(0);
        return false;
    }
    return true;
}

// --- Sampling ---

int32_t AnimationTrack::FindInterval(float t, int32_t hint, float& u, int32_t& whole) const
{
    // Gives the index of the key that starts the interval, with the position inside it in u. A
    // return of -1 means that no blending is needed and the key at index whole is copied. The
    // caller makes sure there is at least one key, and the key times must ascend.
    const int32_t n = m_NumKeys;
    const int32_t stride = m_AllocatedKeySize / 4;
    auto time = [this, stride](int32_t i) { return m_Keys[size_t(i) * size_t(stride)]; };
    whole = -1;
    if (n == 1)
    {
        whole = 0;
        return -1;
    }
    // From here on t lies before the last key, which is what lets the searches below look at key j
    // + 1 without leaving the array.
    if (t >= m_EndTime)
    {
        whole = n - 1;
        return -1;
    }
    int32_t j = -1;
    // A hint is a key index below the last key; anything else (-1 among them) means none.
    if (uint32_t(hint) < uint32_t(n - 1))
    {
        int32_t h = hint;
        if (t >= time(h))
        {
            // Forward playback mostly stays in the interval or moves to the next one: that step is
            // taken without a branch.
            h += int32_t(t >= time(h + 1)) & int32_t(h + 1 < n - 1);
            while (h < n - 1 && t >= time(h + 1))
                ++h;
            if (h < n - 1)
                j = h;
        }
        else if (h <= 0)
            j = 0;
        else
        {
            // Walks back for playback in reverse. When t is before the first key nothing matches,
            // j stays -1 and the search below settles on interval 0.
            for (int32_t k = h - 1; k >= 0; --k)
            {
                if (t >= time(k))
                {
                    j = k;
                    break;
                }
            }
        }
    }
    if (j < 0)
    {
        // Halves the range from left up to but not including right until at most three keys
        // remain, then scans those from the top. For keys at 0 to 7 and t = 5.5, left becomes 4,
        // then right becomes 6, and the scan finds key 5 at once.
        int32_t left = 0, right = n;
        while (j < 0 && right - left > 3)
        {
            const int32_t middle = left + (right - left) / 2;
            if (t >= time(middle))
            {
                if (t < time(middle + 1))
                    j = middle;
                else
                    left = middle;
            }
            else
                right = middle;
        }
        // The last key never starts an interval: times at or after it were taken whole above.
        for (int32_t k = (right - 1 < n - 2 ? right - 1 : n - 2); j < 0 && k >= left; --k)
        {
            if (t >= time(k))
                j = k;
        }
        if (j < 0)
            j = 0; // before the first key: the first interval, with a negative u
    }
    const float t0 = time(j), t1 = time(j + 1);
    const float span = t1 - t0;
    // Two keys at the same time would divide by zero; u = 0 then picks the earlier key.
    u = span != 0.0f ? (t - t0) / span : 0.0f;
    return j;
}

// N must equal the component count of the track type, since it fixes the offsets into the key; the
// Evaluate methods check the type first. The result serves as the hint of the next call.
template <int N> int32_t AnimationTrack::Sample(float t, float* out, int32_t hint) const
{
    if (m_NumKeys <= 0 || m_Keys == nullptr)
        return 0;
    const int32_t stride = m_AllocatedKeySize / 4;
    float u = 0.0f;
    int32_t whole = -1;
    const int32_t j = FindInterval(t, hint, u, whole);
    if (j < 0)
    {
        std::memcpy(out, m_Keys + size_t(whole) * size_t(stride) + 1, sizeof(float) * N);
        return 0;
    }
    const float* k0 = m_Keys + size_t(j) * size_t(stride);
    const float* k1 = k0 + stride;
    // On a key the stored value is copied exactly, with no rounding from the interpolation.
    if (u == 0.0f)
    {
        std::memcpy(out, k0 + 1, sizeof(float) * N);
        return j;
    }
    // Rounding can bring u up to 1 although t is still before the next key.
    if (u == 1.0f)
    {
        std::memcpy(out, k1 + 1, sizeof(float) * N);
        return j;
    }
    if (m_InterpMode == ANIMATION_INTERP_LINEAR)
    {
        if constexpr (N == 4)
        {
            // Rotations take the shorter arc. Other types blend component by component, so 2 and 6
            // at u = 0.25 give 3.
            const Quaternion q = detail::SlerpShorterArc(QuatAt(k0 + 1), QuatAt(k1 + 1), u);
            out[0] = q.x;
            out[1] = q.y;
            out[2] = q.z;
            out[3] = q.w;
        }
        else
        {
            for (int c = 0; c < N; ++c)
                out[c] = k0[1 + c] + (k1[1 + c] - k0[1 + c]) * u;
        }
        return j;
    }
    if (m_InterpMode == ANIMATION_INTERP_TCBSPL)
    {
        // The ease curve of the interval.
        float e0 = k0[EaseOutAt(N)], e1 = k1[EaseInAt(N)];
        const float s = e0 + e1;
        // The two ease parts may not overlap, so a sum above 1 is scaled down: 0.8 and 0.8 become
        // 0.5 and 0.5.
        if (s > 1.0f)
        {
            e0 /= s;
            e1 /= s;
        }
        if (s != 0.0f)
        {
            // Remaps u to speed up over the first e0, run evenly, then slow down over the last e1,
            // still going from 0 to 1. With e0 = 0.5 and e1 = 0, k is 2/3, u = 0.25 becomes about
            // 0.083, and both branches give 1/3 at u = 0.5. The tests for zero keep either ease
            // from being a divisor when it is absent.
            const float k = 1.0f / (2.0f - e0 - e1);
            if (u < e0 && e0 != 0.0f)
                u = k / e0 * u * u;
            else if (u < 1.0f - e1 || e1 == 0.0f)
                u = k * (2.0f * u - e0);
            else
                u = 1.0f - k / e1 * (1.0f - u) * (1.0f - u);
        }
    }
    if constexpr (N == 4)
    {
        const Quaternion a = QuatAt(k0 + 1), b = QuatAt(k1 + 1);
        // Rotations use block A of both keys as control rotations, not as tangents. Their weight
        // 2u(1 - u) is 0 at both ends, so the curve passes through the keys, and peaks at 0.5 in
        // the middle.
        const Quaternion ca = QuatAt(k0 + TangentAAt(4)), cb = QuatAt(k1 + TangentAAt(4));
        Quaternion q0, q1, q;
        SlerpDirect(q0, a, b, u);
        SlerpDirect(q1, ca, cb, u);
        SlerpDirect(q, q0, q1, 2.0f * u * (1.0f - u));
        out[0] = q.x;
        out[1] = q.y;
        out[2] = q.z;
        out[3] = q.w;
    }
    else
    {
        const float u2 = u * u, u3 = u2 * u;
        // Cubic Hermite weights: at u = 0.5 the values count 0.5 each and the tangents 0.125 and
        // -0.125. Tangents are therefore changes per interval, not per unit of time.
        const float h0 = 2.0f * u3 - 3.0f * u2 + 1.0f, h1 = 3.0f * u2 - 2.0f * u3;
        const float h2 = u3 - 2.0f * u2 + u, h3 = u3 - u2;
        for (int c = 0; c < N; ++c)
            out[c] = k0[1 + c] * h0 + k1[1 + c] * h1 + k0[TangentBAt(N) + c] * h2 + k1[TangentAAt(N) + c] * h3;
    }
    return j;
}

int32_t AnimationTrack::EvaluateFloat(float time, float& out, int32_t hint) const
{
    // A track of another type returns 0 and leaves out unwritten.
    if (m_TrackType != ANIMTRACK_TYPE_FLOAT)
        return 0;
    return Sample<1>(time, &out, hint);
}

int32_t AnimationTrack::EvaluateVector3(float time, Vector3& out, int32_t hint) const
{
    if (m_TrackType != ANIMTRACK_TYPE_POINT3)
        return 0;
    float v[3] = {};
    // Checked here as well as in Sample, so an empty track does not overwrite out with the zeros
    // of v.
    if (m_NumKeys <= 0)
        return 0;
    const int32_t r = Sample<3>(time, v, hint);
    out = Vector3(v[0], v[1], v[2]);
    return r;
}

int32_t AnimationTrack::EvaluateQuat(float time, Quaternion& out, int32_t hint) const
{
    if (m_TrackType != ANIMTRACK_TYPE_QUAT)
        return 0;
    float q[4] = {};
    if (m_NumKeys <= 0)
        return 0;
    const int32_t r = Sample<4>(time, q, hint);
    out = Quaternion(q[0], q[1], q[2], q[3]);
    return r;
}

// --- Preparation ---

void AnimationTrack::Prepare()
{
    // Calling this again is harmless, because prepared tracks return here. Fewer than two keys
    // form no interval and need no tangents.
    if (m_InterpMode == ANIMATION_INTERP_LINEAR || m_NumKeys < 2 || m_Prepared || m_Keys == nullptr)
        return;
    const int n = Components();
    if (m_InterpMode == ANIMATION_INTERP_TCBSPL)
    {
        if (m_TrackType == ANIMTRACK_TYPE_QUAT)
        {
            LogPrintf("WARNING: TCB rotation track without control rotations stays unprepared");
            return;
        }
        PrepareTCB(n);
    }
    else if (m_TrackType == ANIMTRACK_TYPE_QUAT)
        PrepareCubicQuat();
    else
        PrepareCubic(n);
    m_Prepared = 1;
}

void AnimationTrack::PrepareTCB(int n)
{
    const int32_t count = m_NumKeys;
    auto key = [this](int32_t i) { return GetKey(i); };
    const int A = TangentAAt(n), B = TangentBAt(n);
    // With two keys there are no inner neighbours, so both tangents are the plain difference
    // scaled by tension. At tension 0 they equal it, which makes a straight line. The outer blocks
    // are left as they are, since no interval reads them.
    if (count == 2)
    {
        float* k0 = key(0);
        float* k1 = key(1);
        for (int c = 0; c < n; ++c)
        {
            const float d = k1[1 + c] - k0[1 + c];
            k0[B + c] = (1.0f - k0[TensionAt(n)]) * d;
            k1[A + c] = (1.0f - k1[TensionAt(n)]) * d;
        }
        return;
    }
    for (int32_t i = 1; i < count - 1; ++i)
    {
        const float* prev = key(i - 1);
        float* k = key(i);
        const float* next = key(i + 1);
        // Corrects for uneven key spacing. Keys at times 0, 1 and 4 give dt = 2, fp = 0.5 and fn =
        // 1.5; even spacing gives 1 for both, as does the case of dt = 0.
        const float dt = (next[0] - prev[0]) * 0.5f;
        float fp = 1.0f, fn = 1.0f;
        if (dt != 0.0f)
        {
            fp = (k[0] - prev[0]) / dt;
            fn = (next[0] - k[0]) / dt;
        }
        const float t = k[TensionAt(n)], c = k[ContinuityAt(n)], b = k[BiasAt(n)];
        const float a = std::fabs(c);
        // Continuity fades the spacing correction out: at 0 it applies in full, and at 1 or -1
        // both factors become 1.
        fp = fp + a - a * fp;
        fn = fn + a - a * fn;
        const float tm = (1.0f - t) * 0.5f;
        for (int m = 0; m < n; ++m)
        {
            const float dp = k[1 + m] - prev[1 + m], dn = next[1 + m] - k[1 + m];
            // With tension, continuity and bias at 0 and even spacing, both tangents are half the
            // difference between the two neighbours. A is scaled for the interval before the key
            // and B for the one after it.
            k[A + m] = tm * (1.0f + c) * (1.0f - b) * fp * dn + tm * (1.0f - c) * (1.0f + b) * fp * dp;
            k[B + m] = tm * (1.0f + c) * (1.0f + b) * fn * dp + tm * (1.0f - c) * (1.0f - b) * fn * dn;
        }
    }
    float* first = key(0);
    const float* second = key(1);
    float* last = key(count - 1);
    const float* beforeLast = key(count - 2);
    for (int m = 0; m < n; ++m)
    {
        // The end keys come after the loop because they need the finished tangents of their
        // neighbours. With values 0 and 2, an A of 2 on the second key and no tension, the first
        // tangent is (6 - 2) * 0.5 = 2.
        first[B + m] = (3.0f * (second[1 + m] - first[1 + m]) - second[A + m]) * (1.0f - first[TensionAt(n)]) * 0.5f;
        first[A + m] = 0.0f;
        last[A + m] =
            (3.0f * (last[1 + m] - beforeLast[1 + m]) - beforeLast[B + m]) * (1.0f - last[TensionAt(n)]) * 0.5f;
        last[B + m] = 0.0f;
    }
}

void AnimationTrack::PrepareCubic(int n)
{
    const int32_t count = m_NumKeys;
    auto key = [this](int32_t i) { return GetKey(i); };
    const int A = TangentAAt(n), B = TangentBAt(n);
    // Equal first and last values mark a closed curve. The compare is by bytes, so 0.0 and -0.0
    // count as different.
    const bool closed = std::memcmp(key(0) + 1, key(count - 1) + 1, sizeof(float) * size_t(n)) == 0;
    for (int m = 0; m < n; ++m)
    {
        // Half the difference of the neighbours, without regard to key times: values 0, 2 and 6
        // give the middle key a tangent of 3, and the open ends get 1 and 2.
        for (int32_t i = 1; i < count - 1; ++i)
            key(i)[A + m] = key(i)[B + m] = (key(i + 1)[1 + m] - key(i - 1)[1 + m]) * 0.5f;
        float* first = key(0);
        float* last = key(count - 1);
        // On a closed curve the last key repeats the first, so the key before the first one is
        // count - 2. The last key then copies this tangent and the loop passes its seam smoothly,
        // which is why first is set before last.
        first[A + m] = first[B + m] =
            ((closed ? key(1)[1 + m] - key(count - 2)[1 + m] : key(1)[1 + m] - first[1 + m])) * 0.5f;
        last[A + m] = last[B + m] = closed ? first[A + m] : (last[1 + m] - key(count - 2)[1 + m]) * 0.5f;
    }
}

void AnimationTrack::PrepareCubicQuat()
{
    const int32_t count = m_NumKeys;
    auto quat = [this](int32_t i) { return QuatAt(GetKey(i) + 1); };
    const bool closed = std::memcmp(GetKey(0) + 1, GetKey(count - 1) + 1, sizeof(float) * 4) == 0;
    const int A = TangentAAt(4), B = TangentBAt(4);
    for (int32_t i = 0; i < count; ++i)
    {
        // An open end takes itself as the missing neighbour, which adds a zero logarithm. A closed
        // end steps over the key that repeats it.
        int32_t prev = i - 1, next = i + 1;
        if (i == 0)
            prev = closed ? count - 2 : i;
        if (i == count - 1)
            next = closed ? 1 : i;
        const Quaternion q = quat(i);
        const Quaternion inv = Inverse(q);
        const Quaternion ln = LogScaled(inv * quat(next)), lp = LogScaled(inv * quat(prev));
        // The control rotation is the key times the exponential of minus a quarter of the summed
        // logarithms towards both neighbours. Only key values are read, so writing the controls in
        // place does not affect the keys still to come.
        const Vector3 e((ln.x + lp.x) * -0.25f, (ln.y + lp.y) * -0.25f, (ln.z + lp.z) * -0.25f);
        const float len = e.GetLength();
        const float s = std::sin(len);
        Quaternion ex;
        // For a tiny angle sin(len) / len is practically 1, and dividing by len could mean
        // dividing by zero.
        if (std::fabs(s) < 1e-5f)
            ex = Quaternion(e.x, e.y, e.z, std::cos(len));
        else
            ex = Quaternion(e.x * s / len, e.y * s / len, e.z * s / len, std::cos(len));
        const Quaternion control = q * ex;
        float* k = GetKey(i);
        k[A] = k[B] = control.x;
        k[A + 1] = k[B + 1] = control.y;
        k[A + 2] = k[B + 2] = control.z;
        k[A + 3] = k[B + 3] = control.w;
    }
}

// --- Lifetime ---

int32_t AnimationTrack::Release()
{
    // Zero stands for one remaining holder, so a track at count 1 survives the first Release,
    // which returns 0, and is destroyed by the second, which returns -1. The pointer must not be
    // used after that.
    if (m_nRefCount > 0)
        return --m_nRefCount;
    // Called while the object is still whole, so the cache can drop its pointer before the memory
    // goes away.
    if (m_ReleaseCallback != nullptr)
        m_ReleaseCallback(this);
    SetKeyCount(0);
    VESK_DELETE("AnimationTrack::Release", this);
    return -1;
}

} // namespace Vesk
