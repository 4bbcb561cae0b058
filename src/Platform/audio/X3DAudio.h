// The audio layer's 3D calculation: listener, emitter, cone, distance curves and the result
// record, the instance handle that X3DAudioInitialize fills, and the calculation of one emitter
// as the listener hears it (see X3DAudioCalculate).
#pragma once

#include "Platform/audio/XAudio2.h"

#include <cstdint>

namespace Vesk::audio
{

struct X3DAUDIO_VECTOR
{
    float x, y, z;
};

struct X3DAUDIO_CONE
{
    float InnerAngle; // radians, 0..2 pi
    float OuterAngle;
    float InnerVolume;
    float OuterVolume;
    float InnerLPF;
    float OuterLPF;
    float InnerReverb;
    float OuterReverb;
};

struct X3DAUDIO_DISTANCE_CURVE_POINT
{
    float Distance;   // normalised, 0..1
    float DSPSetting; // the factor at that distance
};

struct X3DAUDIO_DISTANCE_CURVE
{
    X3DAUDIO_DISTANCE_CURVE_POINT* pPoints;
    uint32_t PointCount;
};

struct X3DAUDIO_LISTENER
{
    X3DAUDIO_VECTOR OrientFront;
    X3DAUDIO_VECTOR OrientTop;
    X3DAUDIO_VECTOR Position;
    X3DAUDIO_VECTOR Velocity;
    X3DAUDIO_CONE* pCone;
};

struct X3DAUDIO_EMITTER
{
    X3DAUDIO_CONE* pCone;
    X3DAUDIO_VECTOR OrientFront;
    X3DAUDIO_VECTOR OrientTop;
    X3DAUDIO_VECTOR Position;
    X3DAUDIO_VECTOR Velocity;
    float InnerRadius;
    float InnerRadiusAngle;
    uint32_t ChannelCount;
    float ChannelRadius;
    float* pChannelAzimuths;
    X3DAUDIO_DISTANCE_CURVE* pVolumeCurve;
    X3DAUDIO_DISTANCE_CURVE* pLFECurve;
    X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve;
    X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve;
    X3DAUDIO_DISTANCE_CURVE* pReverbCurve;
    float CurveDistanceScaler;
    float DopplerScaler;
};

struct X3DAUDIO_DSP_SETTINGS
{
    float* pMatrixCoefficients; // source channels x destination channels
    float* pDelayTimes;
    uint32_t SrcChannelCount;
    uint32_t DstChannelCount;
    float LPFDirectCoefficient;
    float LPFReverbCoefficient;
    float ReverbLevel;
    float DopplerFactor;
    float EmitterToListenerAngle;
    float EmitterToListenerDistance;
    float EmitterVelocityComponent;
    float ListenerVelocityComponent;
};

// Calculation flags.
inline constexpr uint32_t X3DAUDIO_CALCULATE_MATRIX = 0x1;
inline constexpr uint32_t X3DAUDIO_CALCULATE_LPF_DIRECT = 0x4;
inline constexpr uint32_t X3DAUDIO_CALCULATE_LPF_REVERB = 0x8;
inline constexpr uint32_t X3DAUDIO_CALCULATE_REVERB = 0x10;
inline constexpr uint32_t X3DAUDIO_CALCULATE_DOPPLER = 0x20;
inline constexpr uint32_t X3DAUDIO_CALCULATE_REDIRECT_TO_LFE = 0x20000;

// The speaker bit of the low-frequency channel in a speaker mask.
inline constexpr uint32_t SPEAKER_LOW_FREQUENCY = 0x8;

inline constexpr uint32_t X3DAUDIO_HANDLE_BYTESIZE = 20;
using X3DAUDIO_HANDLE = uint8_t[X3DAUDIO_HANDLE_BYTESIZE];

// Fills the handle: the speaker mask (little-endian word at 0), the speed of sound (float at 4),
// the number of speakers in the mask (word at 8), the rest zero. Refuses an empty mask or a speed
// of sound that is not above 0 (E_INVALIDARG).
HRESULT X3DAudioInitialize(uint32_t speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE instance);

// The emitter as the listener hears it, for the speakers of the instance's mask. The calculation
// is the layer's own:
// - Directions are taken in the listener's frame (left-handed: right = top x front); 0 is
//   straight ahead, positive azimuths to the right.
// - Distance: x = distance / CurveDistanceScaler (a scaler of 0 or less counts as 1). A curve is
//   read by X3DAudioEvaluateCurve. Without a volume curve the level falls with the inverse of the
//   distance: 1 up to x = 1, then 1 / x.
// - Cones: the listener's cone is read at the angle between its front and the emitter, the
//   emitter's at the angle between its front and the listener; inside half the inner angle the
//   inner values hold, beyond half the outer angle the outer ones, linear in between. Both cones'
//   volumes and reverb values scale; the emitter cone's low-pass value scales the low-pass
//   coefficient and the listener cone's is taken from it.
// - MATRIX: each source channel (at the emitter's azimuth plus its channel azimuth) is panned at
//   constant power between the two speakers around it: speakers go round the listener when a
//   speaker stands behind, else a source behind is heard mirrored to the front and one outside the
//   outermost speakers in that speaker. Within the inner radius the sound spreads evenly over
//   every speaker, fully at the listener. The coefficients are the pan gains times the level;
//   the low-frequency speaker gets the LFE curve's level (the level itself without a curve) only
//   with REDIRECT_TO_LFE, else nothing. Matrix entry [d * source channels + s] is source channel s
//   to output channel d, so that the matrix goes to IXAudio2Voice::SetOutputMatrix as it is.
// - LPF_DIRECT, LPF_REVERB: the curve's value (1 without a curve) with the cones applied, 0..1.
// - REVERB: the reverb curve's value (the level without a curve) with the cones, 0..1.
// - DOPPLER: (c + listener speed toward the emitter) / (c + emitter speed away from the
//   listener), both speeds times the emitter's Doppler scaler and held within c / 2 of 0, with c
//   the instance's speed of sound; 1 at the listener's own position.
// - The distance, the emitter-to-listener angle (that of the emitter's cone) and the two speeds
//   are always written.
void X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, uint32_t flags, X3DAUDIO_DSP_SETTINGS* dsp);

// A distance curve at x: the first point's value at or below its distance, the last point's at
// or above its distance, linear between the first two points around x in between; 0 for a
// curve without points (or an x that is not a number).
float X3DAudioEvaluateCurve(const X3DAUDIO_DISTANCE_CURVE* curve, float x);

// The azimuth of a speaker bit of a mask (radians, 0 ahead, positive to the right); the
// low-frequency speaker has none (false).
bool X3DAudioSpeakerAzimuth(uint32_t speakerBit, float* azimuth);

} // namespace Vesk::audio
