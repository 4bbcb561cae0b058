// The compact sampled curves of skeletal animation: one curve per bone channel, sampled many
// times per frame. Rotation keys pack their components into 16-bit fixed point (12 bytes a key).
// A curve either loops (the time wraps at the last key's time) or clamps at its end. The owner
// fills it key by key; there is no file record of its own.
#pragma once

#include "Math/Vector4.h"

#include <cstdint>

namespace Vesk
{

enum : int16_t
{
    CURVE_1_SAMPLE = 0, // time, value                    8 bytes
    CURVE_2_SAMPLE = 1, // time, x, y, z                  16 bytes
    CURVE_3_SAMPLE = 2, // time, x, y, z                  16 bytes
    CURVE_4_SAMPLE = 3, // time, x, y, z, w as int16 / 32767   12 bytes
};

// Interpolation of a curve.
enum : uint8_t
{
    CURVE_INTERP_HOLD = 0,      // the earlier key's value
    CURVE_INTERP_LINEAR = 1,    // component-wise (rotations not renormalised)
    CURVE_INTERP_SPHERICAL = 2, // rotations: spherical along the shorter arc
};

class AnimCurve
{
public:
    struct QuatKey
    {
        float Time;
        int16_t Q[4];
    };
    struct VectorKey
    {
        float Time;
        float V[3];
    };
    struct FloatKey
    {
        float Time;
        float Value;
    };

    AnimCurve() = default;
    ~AnimCurve() { ClearAll(); }
    AnimCurve(const AnimCurve&) = delete;
    AnimCurve& operator=(const AnimCurve&) = delete;

    // Frees the keys and makes room for count keys of the current type (contents undefined).
    void SetNumKeys(int32_t count);
    // A new type discards the keys' contents (the same number of keys of the new type).
    void SetCurveType(int16_t type);
    void SetInterpolation(uint8_t interpolation) { m_Interpolation = interpolation; }
    // 1: times at or after the last key give the last key; 0: the time wraps.
    void SetClamp(bool clamp) { m_Clamp = clamp ? 1 : 0; }
    void ClearAll();

    // Key setters; an index outside the keys or a curve of another type is reported and nothing
    // is written.
    void SetKeyQuat(int32_t index, float time, float x, float y, float z, float w);
    void SetKeyVector(int32_t index, float time, float x, float y, float z);

    // Sampling with a key hint (the index the previous call returned, -1 when none); returns the
    // index of the key that starts the interval used. A curve without keys returns 0 and writes
    // nothing. EvaluateQuat serves CURVE_4_SAMPLE curves, EvaluateVector3 CURVE_2 and CURVE_3.
    int32_t EvaluateQuat(float time, Quaternion& out, int32_t hint = -1) const;
    int32_t EvaluateVector3(float time, Vector3& out, int32_t hint = -1) const;

    int32_t GetNumKeys() const { return m_NumKeys; }
    int16_t GetCurveType() const { return m_CurveType; }
    uint8_t GetInterpolation() const { return m_Interpolation; }
    bool IsClamped() const { return m_Clamp != 0; }
    float GetKeyTime(int32_t index) const;
    float GetEndTime() const { return m_NumKeys > 0 ? GetKeyTime(m_NumKeys - 1) : 0.0f; }
    const QuatKey* GetQuatKeys() const { return m_CurveType == CURVE_4_SAMPLE ? static_cast<const QuatKey*>(m_Keys) : nullptr; }

    // The fixed-point form of a rotation component: value x 32767 truncated toward zero, values
    // beyond +-1 (and NaN, as 0) held to the 16-bit range; and its value again.
    static int16_t PackComponent(float value);
    static float UnpackComponent(int16_t packed) { return float(packed) * (1.0f / 32767.0f); }

private:
    template <class Key, class Out, class Decode, class Blend>
    int32_t Sample(float time, Out& out, int32_t hint, Decode decode, Blend blend) const;
    static int32_t KeySize(int16_t type);

    void* m_Keys = nullptr;
    int32_t m_NumKeys = 0;
    int16_t m_CurveType = CURVE_3_SAMPLE;
    uint8_t m_Interpolation = CURVE_INTERP_LINEAR;
    uint8_t m_Clamp = 1;
};

} // namespace Vesk
