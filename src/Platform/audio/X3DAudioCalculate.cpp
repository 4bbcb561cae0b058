// The 3D calculation of one emitter as the listener hears it (see X3DAudio.h).
#include "Platform/audio/X3DAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vesk::audio
{

namespace
{

// Turns the positions, orientations and speeds of one listener and one emitter into mixing values:
// a level matrix, low-pass and reverb coefficients and a Doppler factor. X3DAudioCalculate moves
// the emitter into the listener's frame, gets a distance level and an azimuth, and lets the cones
// scale the level. For the matrix it sorts the speakers of the mask by azimuth, as Pan depends on
// that order, and blends Pan's gains with an even spread close to the listener. Nothing is kept
// between calls: the speaker mask and the speed of sound come from the handle's bytes.
constexpr float kPi = 3.14159265358979f;
constexpr float kEpsilon = 1e-6f;

struct V3
{
    float x, y, z;
};

V3 Make(const X3DAUDIO_VECTOR& v)
{
    return {v.x, v.y, v.z};
}
V3 Sub(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Scale(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(V3 a)
{
    return std::sqrt(Dot(a, a));
}
// The unit vector, or the fallback for a vector without length.
V3 Normalize(V3 a, V3 fallback)
{
    const float l = Length(a);
    return l > kEpsilon ? Scale(a, 1.0f / l) : fallback;
}

// The cone's values at the angle: volume, low-pass and reverb.
struct ConeValues
{
    float volume = 1.0f;
    float lpf = 0.0f;
    float reverb = 1.0f;
};

// The cone holds full opening angles while the angle passed in is measured from the axis, hence
// the halves. With InnerAngle pi/2, OuterAngle pi and an angle of 3pi/8, t is (3/8 - 1/4) / (1/2 -
// 1/4) = 0.5, halfway between the inner and outer values.
ConeValues ReadCone(const X3DAUDIO_CONE& cone, float angle)
{
    const float inner = cone.InnerAngle * 0.5f;
    // An outer angle below the inner one is raised to it, so the division below is reached only
    // with outer above inner.
    const float outer = std::max(cone.OuterAngle * 0.5f, inner);
    float t = 0.0f;
    if (angle <= inner)
        t = 0.0f;
    else if (angle >= outer)
        t = 1.0f;
    else
        t = (angle - inner) / (outer - inner);
    ConeValues v;
    v.volume = cone.InnerVolume + (cone.OuterVolume - cone.InnerVolume) * t;
    v.lpf = cone.InnerLPF + (cone.OuterLPF - cone.InnerLPF) * t;
    v.reverb = cone.InnerReverb + (cone.OuterReverb - cone.InnerReverb) * t;
    return v;
}

// Both vectors must have unit length. Rounding can still push their dot product just past 1, where
// acos gives NaN, hence the clamp.
float AngleBetween(V3 a, V3 b)
{
    return std::acos(std::clamp(Dot(a, b), -1.0f, 1.0f));
}

// Wraps an angle into (-pi, pi].
float Wrap(float a)
{
    while (a > kPi)
        a -= 2.0f * kPi;
    while (a <= -kPi)
        a += 2.0f * kPi;
    return a;
}

struct Speaker
{
    float azimuth;
    uint32_t channel; // output channel index
};

// Constant-power gains of the speakers for a source at the azimuth.
void Pan(const Speaker* speakers, uint32_t count, float azimuth, float* gains)
{
    // The speakers must come in ascending azimuth. With at least one speaker, one or two gains are
    // set and their squares add up to 1.
    for (uint32_t i = 0; i < count; ++i)
        gains[i] = 0.0f;
    if (count == 0)
        return;
    if (count == 1)
    {
        gains[0] = 1.0f;
        return;
    }
    bool behind = false;
    for (uint32_t i = 0; i < count; ++i)
        behind = behind || std::fabs(speakers[i].azimuth) > 0.5f * kPi + kEpsilon;
    azimuth = Wrap(azimuth);
    auto pair = [&](uint32_t a, uint32_t b, float t)
    {
        // cos and sin of one angle keep the summed power at 1: at t = 0.5 both gains are 0.707.
        gains[a] = std::cos(t * 0.5f * kPi);
        gains[b] = std::sin(t * 0.5f * kPi);
    };
    if (!behind)
    {
        // Every speaker is ahead: a source behind is heard mirrored to the front.
        float a = std::asin(std::sin(azimuth));
        // With speakers at -30 and 30 degrees, a source at 170 is folded to 10 and panned between
        // them, while one at 90 lies past the last speaker and goes to it alone.
        if (a <= speakers[0].azimuth)
        {
            gains[0] = 1.0f;
            return;
        }
        if (a >= speakers[count - 1].azimuth)
        {
            gains[count - 1] = 1.0f;
            return;
        }
        for (uint32_t i = 0; i + 1 < count; ++i)
        {
            const float lo = speakers[i].azimuth, hi = speakers[i + 1].azimuth;
            if (a >= lo && a <= hi)
            {
                pair(i, i + 1, hi - lo > kEpsilon ? (a - lo) / (hi - lo) : 0.0f);
                return;
            }
        }
        return;
    }
    // Round the listener: the arc from each speaker to the next, the last one's arc wrapping.
    for (uint32_t i = 0; i < count; ++i)
    {
        // For speakers at -150, -30, 30 and 150 degrees the last arc is -150 - 150 + 360 = 60. A
        // source at 180 lies 30 past the speaker at 150, so t is 0.5 and both rear speakers get
        // 0.707.
        const uint32_t next = (i + 1) % count;
        float arc = speakers[next].azimuth - speakers[i].azimuth;
        if (next == 0)
            arc += 2.0f * kPi;
        float offset = azimuth - speakers[i].azimuth;
        while (offset < 0.0f)
            offset += 2.0f * kPi;
        if (offset <= arc)
        {
            pair(i, next, arc > kEpsilon ? offset / arc : 0.0f);
            return;
        }
    }
}

} // namespace

// On false the output is left untouched; a null azimuth only asks whether the speaker has a
// direction. Angles grow to the right, with 0 straight ahead.
bool X3DAudioSpeakerAzimuth(uint32_t speakerBit, float* azimuth)
{
    float a = 0.0f;
    switch (speakerBit)
    {
    case 0x1:    // front left
    case 0x4000: // top front left
        a = -kPi / 6.0f;
        break;
    case 0x2: // front right
    case 0x10000:
        a = kPi / 6.0f;
        break;
    case 0x4:    // front centre
    case 0x800:  // top centre
    case 0x2000: // top front centre
        a = 0.0f;
        break;
    case 0x10: // back left
    case 0x8000:
        a = -5.0f * kPi / 6.0f;
        break;
    case 0x20: // back right
    case 0x40000:
        a = 5.0f * kPi / 6.0f;
        break;
    case 0x40: // front left of centre
        a = -kPi / 12.0f;
        break;
    case 0x80: // front right of centre
        a = kPi / 12.0f;
        break;
    case 0x100: // back centre
    case 0x20000:
        a = kPi;
        break;
    case 0x200: // side left
        a = -kPi / 2.0f;
        break;
    case 0x400: // side right
        a = kPi / 2.0f;
        break;
    default:
        return false; // the low-frequency speaker and unknown bits
    }
    if (azimuth != nullptr)
        *azimuth = a;
    return true;
}

// The points must be sorted by rising distance. Outside them the end values hold; between them the
// value is linear: with (0, 1) and (2, 0.5), x = 1 gives 1 + (0.5 - 1) * 0.5 = 0.75.
float X3DAudioEvaluateCurve(const X3DAUDIO_DISTANCE_CURVE* curve, float x)
{
    if (curve == nullptr || curve->pPoints == nullptr || curve->PointCount == 0)
        return 0.0f;
    const X3DAUDIO_DISTANCE_CURVE_POINT* p = curve->pPoints;
    const uint32_t n = curve->PointCount;
    if (x <= p[0].Distance)
        return p[0].DSPSetting;
    if (x >= p[n - 1].Distance)
        return p[n - 1].DSPSetting;
    for (uint32_t i = 0; i + 1 < n; ++i)
    {
        const float x0 = p[i].Distance, x1 = p[i + 1].Distance;
        if (x >= x0 && x <= x1)
        {
            if (x1 - x0 <= 0.0f)
                return p[i + 1].DSPSetting;
            const float t = (x - x0) / (x1 - x0);
            return p[i].DSPSetting + (p[i + 1].DSPSetting - p[i].DSPSetting) * t;
        }
    }
    return 0.0f;
}

void X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, uint32_t flags, X3DAUDIO_DSP_SETTINGS* dsp)
{
    if (instance == nullptr || listener == nullptr || emitter == nullptr || dsp == nullptr)
        return;
    const uint32_t mask = ReadLE32(instance);
    float speedOfSound = 0.0f;
    std::memcpy(&speedOfSound, instance + 4, sizeof(float));

    // The emitter in the listener's frame.
    const V3 front = Normalize(Make(listener->OrientFront), {0.0f, 0.0f, 1.0f});
    V3 top = Make(listener->OrientTop);
    // Front's share is taken out of top so that the two are perpendicular: front (0, 0, 1) and top
    // (0, 1, 1) give (0, 1, 0). A top parallel to front leaves nothing and takes the fallback.
    top = Normalize(Sub(top, Scale(front, Dot(front, top))), {0.0f, 1.0f, 0.0f});
    // The operand order fixes the handedness: top +y and front +z give right +x. Swapped, left and
    // right would trade places in the azimuth.
    const V3 right = Cross(top, front);
    const V3 toEmitter = Sub(Make(emitter->Position), Make(listener->Position));
    const float distance = Length(toEmitter);
    const bool hasDirection = distance > kEpsilon;
    const V3 dir = hasDirection ? Scale(toEmitter, 1.0f / distance) : front;
    const float azimuth = std::atan2(Dot(dir, right), Dot(dir, front));
    const float scaler = emitter->CurveDistanceScaler > 0.0f ? emitter->CurveDistanceScaler : 1.0f;
    const float x = distance / scaler;

    float level = emitter->pVolumeCurve != nullptr ? X3DAudioEvaluateCurve(emitter->pVolumeCurve, x)
                                                   : (x <= 1.0f ? 1.0f : 1.0f / x);
    // Taken before the cones, since the low-frequency and reverb levels fall back to it and apply
    // their own cone factors.
    const float distanceLevel = level;

    // Cones.
    float coneVolume = 1.0f, lpfScale = 1.0f, lpfTaken = 0.0f, reverbScale = 1.0f;
    float emitterAngle = 0.0f;
    if (listener->pCone != nullptr)
    {
        const ConeValues c = ReadCone(*listener->pCone, hasDirection ? AngleBetween(front, dir) : 0.0f);
        coneVolume *= c.volume;
        lpfTaken = c.lpf;
        reverbScale *= c.reverb;
    }
    // Seen from the emitter, the listener lies along -dir, so an emitter facing the listener gets
    // angle 0 and its inner cone values.
    if (hasDirection)
        emitterAngle =
            AngleBetween(Normalize(Make(emitter->OrientFront), {0.0f, 0.0f, 1.0f}), Scale(dir, -1.0f));
    if (emitter->pCone != nullptr)
    {
        const ConeValues c = ReadCone(*emitter->pCone, emitterAngle);
        coneVolume *= c.volume;
        lpfScale *= c.lpf;
        reverbScale *= c.reverb;
    }
    level *= coneVolume;

    if ((flags & X3DAUDIO_CALCULATE_MATRIX) != 0 && dsp->pMatrixCoefficients != nullptr)
    {
        Speaker speakers[32];
        uint32_t numSpeakers = 0, channels = 0;
        int32_t lfe = -1;
        for (uint32_t bit = 0; bit < 32; ++bit)
        {
            const uint32_t b = 1u << bit;
            if ((mask & b) == 0)
                continue;
            // Each set bit takes a channel, with or without a direction. Mask 0x3F gives front
            // left 0, front right 1, centre 2, low frequency 3 and the back pair 4 and 5; the sort
            // then reorders the speakers but leaves these numbers.
            float a = 0.0f;
            if (X3DAudioSpeakerAzimuth(b, &a))
                speakers[numSpeakers++] = {a, channels};
            else if (b == SPEAKER_LOW_FREQUENCY)
                lfe = int32_t(channels);
            ++channels;
        }
        std::sort(speakers, speakers + numSpeakers,
                  [](const Speaker& a, const Speaker& b) { return a.azimuth < b.azimuth; });
        const uint32_t src = dsp->SrcChannelCount;
        const uint32_t dst = dsp->DstChannelCount;
        std::fill(dsp->pMatrixCoefficients, dsp->pMatrixCoefficients + size_t(src) * dst, 0.0f);
        // The share of the even spread: all of it at the listener, none from the inner radius on.
        float spread = hasDirection ? 0.0f : 1.0f;
        if (emitter->InnerRadius > 0.0f && distance < emitter->InnerRadius)
            spread = std::max(spread, 1.0f - distance / emitter->InnerRadius);
        const float lfeLevel =
            (emitter->pLFECurve != nullptr ? X3DAudioEvaluateCurve(emitter->pLFECurve, x) : distanceLevel) *
            coneVolume;
        for (uint32_t s = 0; s < src; ++s)
        {
            float a = azimuth;
            if (src > 1 && emitter->pChannelAzimuths != nullptr && s < emitter->ChannelCount)
                a += emitter->pChannelAzimuths[s];
            float gains[32];
            Pan(speakers, numSpeakers, a, gains);
            for (uint32_t i = 0; i < numSpeakers; ++i)
            {
                // Powers are blended, not amplitudes, so the squares of the gains still add up to
                // 1 at any spread.
                const float g =
                    std::sqrt((1.0f - spread) * gains[i] * gains[i] + spread / float(numSpeakers));
                if (speakers[i].channel < dst)
                    dsp->pMatrixCoefficients[size_t(speakers[i].channel) * src + s] = g * level;
            }
            if (lfe >= 0 && uint32_t(lfe) < dst && (flags & X3DAUDIO_CALCULATE_REDIRECT_TO_LFE) != 0)
                dsp->pMatrixCoefficients[size_t(lfe) * src + s] = lfeLevel / float(src);
        }
    }
    if ((flags & X3DAUDIO_CALCULATE_LPF_DIRECT) != 0)
    {
        const float base =
            emitter->pLPFDirectCurve != nullptr ? X3DAudioEvaluateCurve(emitter->pLPFDirectCurve, x) : 1.0f;
        // The emitter's cone multiplies and the listener's is subtracted: base 0.8 with 0.5 and
        // 0.1 gives 0.8 * 0.5 - 0.1 = 0.3.
        dsp->LPFDirectCoefficient = std::clamp(base * lpfScale - lpfTaken, 0.0f, 1.0f);
    }
    if ((flags & X3DAUDIO_CALCULATE_LPF_REVERB) != 0)
    {
        const float base =
            emitter->pLPFReverbCurve != nullptr ? X3DAudioEvaluateCurve(emitter->pLPFReverbCurve, x) : 1.0f;
        dsp->LPFReverbCoefficient = std::clamp(base * lpfScale - lpfTaken, 0.0f, 1.0f);
    }
    if ((flags & X3DAUDIO_CALCULATE_REVERB) != 0)
    {
        const float base = emitter->pReverbCurve != nullptr ? X3DAudioEvaluateCurve(emitter->pReverbCurve, x)
                                                            : distanceLevel;
        dsp->ReverbLevel = std::clamp(base * reverbScale, 0.0f, 1.0f);
    }
    float listenerSpeed = 0.0f, emitterSpeed = 0.0f;
    if (hasDirection)
    {
        // Held to half the speed of sound, the speeds keep the divisor below positive and the
        // factor between 1/3 and 3.
        const float limit = 0.5f * speedOfSound;
        listenerSpeed =
            std::clamp(Dot(Make(listener->Velocity), dir) * emitter->DopplerScaler, -limit, limit);
        emitterSpeed = std::clamp(Dot(Make(emitter->Velocity), dir) * emitter->DopplerScaler, -limit, limit);
    }
    if ((flags & X3DAUDIO_CALCULATE_DOPPLER) != 0)
    {
        dsp->DopplerFactor = 1.0f;
        // dir points from listener to emitter, so a positive listener speed closes the gap and
        // raises the pitch, while a positive emitter speed opens it. At 340 with the listener
        // approaching at 34 the factor is 374 / 340 = 1.1.
        if (hasDirection && speedOfSound > 0.0f)
            dsp->DopplerFactor = (speedOfSound + listenerSpeed) / (speedOfSound + emitterSpeed);
    }
    dsp->EmitterToListenerDistance = distance;
    dsp->EmitterToListenerAngle = emitterAngle;
    dsp->ListenerVelocityComponent = listenerSpeed;
    dsp->EmitterVelocityComponent = emitterSpeed;
}

} // namespace Vesk::audio
