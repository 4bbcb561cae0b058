// Key-framed curves of one value kind (a float, a point, a rotation or a four-component vector)
// with linear, TCB-spline or cubic interpolation. Model, animation, camera and world files carry
// them as packed track records; instances sample them with a key hint each, so that forward
// playback costs a comparison or two per sample. A track is shared by reference count.
#pragma once

#include "Math/Vector4.h"

#include <cstdint>

class IFileStream;

namespace Vesk
{

enum : int32_t
{
    ANIMTRACK_TYPE_FLOAT = 1,
    ANIMTRACK_TYPE_POINT3 = 2,
    ANIMTRACK_TYPE_QUAT = 3,
    ANIMTRACK_TYPE_POINT4 = 4,
};

enum : int32_t
{
    ANIMATION_INTERP_LINEAR = 1,
    ANIMATION_INTERP_TCBSPL = 2,
    ANIMATION_INTERP_CUBIC = 3,
};

// Bits of the option byte of a TCB key in a track record: the optional floats that follow it,
// in this order.
enum : uint8_t
{
    ANIMKEY_OPT_EASE_IN = 0x01,
    ANIMKEY_OPT_EASE_OUT = 0x02,
    ANIMKEY_OPT_TENSION = 0x04,
    ANIMKEY_OPT_BIAS = 0x08,
    ANIMKEY_OPT_CONTINUITY = 0x10,
};

// Keys are records of floats, time first. With N value components (1, 3 or 4):
//   linear:         time, value[N]
//   TCB and cubic:  time, value[N], tension, bias, continuity, ease-in, ease-out,
//                   tangent A[N] (incoming; control A of rotations), tangent B[N] (outgoing)
class AnimationTrack
{
public:
    using ReleaseCallback = void (*)(AnimationTrack* track);

    AnimationTrack();
    // Tracks are given up with Release; the destructor only frees the keys.
    ~AnimationTrack();
    AnimationTrack(const AnimationTrack&) = delete;
    AnimationTrack& operator=(const AnimationTrack&) = delete;

    // Reads a track record that lies in [record, end). Returns the address just past the record,
    // or null (the track left without keys) when its mode or type is unknown or its keys run past
    // end. A record of 0 keys ends after its 4-byte header.
    const uint8_t* LoadFromMemory(const uint8_t* record, const uint8_t* end);
    // The same record read from a stream; cubic float keys carry both tangents there. False, with
    // the track left without keys, on an unknown mode or type or a short stream.
    bool Load(IFileStream* stream);

    // Empties the track (0 valid keys, not prepared, end time 0) and makes room for count keys of
    // the current mode and type; the old contents are not kept.
    void SetKeyCount(int32_t count);
    // The number of valid keys, at most the room made by SetKeyCount; the end time becomes the
    // last valid key's time. Used by code that fills the keys itself (GetKey) before sampling.
    void SetNumKeys(int32_t count);
    // Changes the mode of a track without keys; false (with a warning, the mode kept) when keys
    // are present, since their layout follows the mode, and when TCB is asked of a rotation track
    // (see Prepare). A non-linear mode clears the prepared flag and prepares the track.
    bool SetInterpMode(int32_t mode);
    // Changes the value kind of a track without keys; false (with a warning) otherwise.
    bool SetTrackType(int32_t type);
    // Computes the tangents (or the control rotations of cubic rotation tracks) once. Tracks read
    // from records come prepared. TCB rotation tracks are not prepared here: their control
    // rotations must come with the keys, so such a track stays unprepared (with a warning).
    void Prepare();

    // Key size in bytes of the current mode and type; 0 for an unknown combination.
    int32_t GetKeySize() const { return GetKeySize(m_InterpMode, m_TrackType); }
    static int32_t GetKeySize(int32_t mode, int32_t type);
    int32_t GetTrackType() const { return m_TrackType; }
    int32_t GetInterpMode() const { return m_InterpMode; }
    int32_t GetNumKeys() const { return m_NumKeys; }
    int32_t GetNumAllocatedKeys() const { return m_NumAllocated; }
    bool IsPrepared() const { return m_Prepared != 0; }
    float GetEndTime() const { return m_EndTime; }
    // The floats of key index (below the allocated count); null when out of range.
    float* GetKey(int32_t index);
    const float* GetKey(int32_t index) const;

    // Sampling. hint is the index that the previous call on this track returned (-1 when none);
    // the result is the index of the key that starts the interval used (0 when the value was
    // taken whole from the first or the last key). A track without keys, or of another value
    // kind than the call serves, returns 0 and leaves the output alone.
    int32_t EvaluateFloat(float time, float& out, int32_t hint = -1) const;
    int32_t EvaluateVector3(float time, Vector3& out, int32_t hint = -1) const; // point3 tracks
    int32_t EvaluateQuat(float time, Quaternion& out, int32_t hint = -1) const; // rotation tracks

    // Reference counting: the count holds the references beyond the first.
    void AddRef() { ++m_nRefCount; }
    int32_t GetRefCount() const { return m_nRefCount; }
    // Drops one reference and returns the references left; the last one calls the release
    // callback, frees the keys, deletes the track and returns -1.
    int32_t Release();
    void SetReleaseCallback(ReleaseCallback callback) { m_ReleaseCallback = callback; }

private:
    enum class RecordResult
    {
        Ok,
        Unknown,  // an unknown mode or type (logged)
        Short,    // the keys run past the record
        NoMemory, // no room for the keys
    };
    template <class Source> RecordResult ReadRecord(Source& source, bool streamForm);
    int32_t Components() const;
    // The interval (j, j + 1) for time t and the parameter u within it; -1 when the first or the
    // last key is taken whole (its index in whole).
    int32_t FindInterval(float t, int32_t hint, float& u, int32_t& whole) const;
    template <int N> int32_t Sample(float t, float* out, int32_t hint) const;
    void PrepareTCB(int n);
    void PrepareCubic(int n);
    void PrepareCubicQuat();
    void FreeKeys();

    float* m_Keys;
    int32_t m_NumKeys;
    int32_t m_NumAllocated;
    [[maybe_unused]] int32_t m_Reserved; // 4, kept as read nowhere
    int32_t m_TrackType;
    int32_t m_InterpMode;
    uint8_t m_Prepared;
    float m_EndTime;
    int32_t m_nRefCount;
    ReleaseCallback m_ReleaseCallback;
    // Bytes per key of the allocated block: a new mode or type changes the layout.
    int32_t m_AllocatedKeySize;
};

} // namespace Vesk
