// The records of the audio layer's 3D calculation: listener, emitter, cone, distance curves and
// the result record, with the instance handle that X3DAudioInitialize fills. The calculation
// itself is not built yet (it comes with the 3D mix).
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

} // namespace Vesk::audio
