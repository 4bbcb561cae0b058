// The reverb effect of the audio layer: the native parameter record of 22 fields, the I3DL2-style
// parameter record with its conversion to native parameters, and the 30 named I3DL2 presets. The
// effect is made with CoCreateInstance(CLSID_AudioReverb) and placed in a submix voice's chain;
// SetEffectParameters with one native record changes it.
//
// The reverb is our own design and the values below are our own; what each native field does:
// - WetDryMix: percent of the output that is reverb (the rest is the input, unchanged).
// - ReflectionsDelay (ms, 0..300): when the early reflections begin; ReverbDelay (ms, 0..85): when
//   the late reverb begins after them; RearDelay (ms, 0..5): extra delay of the rear outputs.
// - PositionLeft, PositionRight (0..30): how much of the early reflections of the left (right)
//   input reaches the opposite side (value / 30); PositionMatrixLeft, PositionMatrixRight (0..30):
//   the same for the late reverb.
// - EarlyDiffusion, LateDiffusion (0..15): diffusion of the early reflections and of the late
//   reverb's input (all-pass coefficient 0.6 x value / 15 and 0.7 x value / 15).
// - LowEQGain (0..12) with LowEQCutoff (0..9, 50 + 50 x value Hz) and HighEQGain (0..8) with
//   HighEQCutoff (0..14, 1000 + 500 x value Hz): decay time below and above the cutoff is
//   DecayTime x 2^((gain - 8) / 4); 8 leaves it as DecayTime.
// - RoomFilterFreq (20..20000 Hz), RoomFilterMain (-100..0 dB), RoomFilterHF (-100..0 dB): the
//   input is scaled by RoomFilterMain and, above RoomFilterFreq, by RoomFilterHF more.
// - ReflectionsGain (-100..20 dB), ReverbGain (-100..20 dB): levels of the two parts.
// - DecayTime (0.1 s and above): the late reverb falls by 60 dB in this time.
// - Density (0..100 %): spread of the late reverb's delay lengths; RoomSize (1..100 ft): their
//   scale and the spacing of the early reflections.
#pragma once

#include "Platform/audio/XAudio2.h"

#include <cstdint>

namespace Vesk::audio
{

// 52 bytes: a float, a 32-bit word, twelve bytes and eight floats.
struct XAUDIO2FX_REVERB_PARAMETERS
{
    float WetDryMix;
    uint32_t ReflectionsDelay;
    uint8_t ReverbDelay;
    uint8_t RearDelay;
    uint8_t PositionLeft;
    uint8_t PositionRight;
    uint8_t PositionMatrixLeft;
    uint8_t PositionMatrixRight;
    uint8_t EarlyDiffusion;
    uint8_t LateDiffusion;
    uint8_t LowEQGain;
    uint8_t LowEQCutoff;
    uint8_t HighEQGain;
    uint8_t HighEQCutoff;
    float RoomFilterFreq;
    float RoomFilterMain;
    float RoomFilterHF;
    float ReflectionsGain;
    float ReverbGain;
    float DecayTime;
    float Density;
    float RoomSize;
};
static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS) == 52, "the native record is 52 bytes");

// The native ranges; SetEffectParameters refuses a record outside them (E_INVALIDARG).
bool IsValidReverbParameters(const XAUDIO2FX_REVERB_PARAMETERS& p);
// Copies a record given as bytes: E_INVALIDARG for another size or values out of range.
HRESULT ReadReverbParameters(const void* parameters, uint32_t bytes, XAUDIO2FX_REVERB_PARAMETERS& out);
// The record a new effect starts with (WetDryMix 100, delays 5, positions 6 and 27, diffusions
// 8, EQ gains 8 and cutoffs 4, room filter at 5000 Hz and 0 dB, gains 0 dB, decay 1 s, density
// and room size 100).
XAUDIO2FX_REVERB_PARAMETERS ReverbDefaultParameters();

struct XAUDIO2FX_REVERB_I3DL2_PARAMETERS
{
    float WetDryMix;          // percent, 0..100
    int32_t Room;             // millibels, -10000..0
    int32_t RoomHF;           // millibels, -10000..0
    float RoomRolloffFactor;  // 0..10 (not used by the conversion)
    float DecayTime;          // seconds, 0.1..20
    float DecayHFRatio;       // 0.1..2
    int32_t Reflections;      // millibels, -10000..1000
    float ReflectionsDelay;   // seconds, 0..0.3
    int32_t Reverb;           // millibels, -10000..2000
    float ReverbDelay;        // seconds, 0..0.1
    float Diffusion;          // percent, 0..100
    float Density;            // percent, 0..100
    float HFReference;        // Hz, 20..20000
};

// Our conversion: levels from millibels to decibels (Room to RoomFilterMain, RoomHF to
// RoomFilterHF, Reflections to ReflectionsGain, Reverb to ReverbGain), delays from seconds to
// whole milliseconds (ReverbDelay at most 85), RoomFilterFreq = HFReference, HighEQCutoff the
// step nearest HFReference, HighEQGain from DecayHFRatio (8 + 4 log2 ratio, 0..8) and LowEQGain 8,
// both diffusions = Diffusion x 15 / 100 rounded, Density as given, the rest at the defaults
// (RearDelay 5, positions 6, position matrices 27, LowEQCutoff 4, RoomSize 100).
void ReverbConvertI3DL2ToNative(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* i3dl2,
                                XAUDIO2FX_REVERB_PARAMETERS* native);

enum I3DL2Preset : uint32_t
{
    I3DL2_PRESET_DEFAULT,
    I3DL2_PRESET_GENERIC,
    I3DL2_PRESET_PADDEDCELL,
    I3DL2_PRESET_ROOM,
    I3DL2_PRESET_BATHROOM,
    I3DL2_PRESET_LIVINGROOM,
    I3DL2_PRESET_STONEROOM,
    I3DL2_PRESET_AUDITORIUM,
    I3DL2_PRESET_CONCERTHALL,
    I3DL2_PRESET_CAVE,
    I3DL2_PRESET_ARENA,
    I3DL2_PRESET_HANGAR,
    I3DL2_PRESET_CARPETEDHALLWAY,
    I3DL2_PRESET_HALLWAY,
    I3DL2_PRESET_STONECORRIDOR,
    I3DL2_PRESET_ALLEY,
    I3DL2_PRESET_FOREST,
    I3DL2_PRESET_CITY,
    I3DL2_PRESET_MOUNTAINS,
    I3DL2_PRESET_QUARRY,
    I3DL2_PRESET_PLAIN,
    I3DL2_PRESET_PARKINGLOT,
    I3DL2_PRESET_SEWERPIPE,
    I3DL2_PRESET_UNDERWATER,
    I3DL2_PRESET_SMALLROOM,
    I3DL2_PRESET_MEDIUMROOM,
    I3DL2_PRESET_LARGEROOM,
    I3DL2_PRESET_MEDIUMHALL,
    I3DL2_PRESET_LARGEHALL,
    I3DL2_PRESET_PLATE,
    I3DL2_PRESET_COUNT
};

// The presets in the order above; every value lies in the ranges of the record's comments.
extern const XAUDIO2FX_REVERB_I3DL2_PARAMETERS g_I3DL2Presets[I3DL2_PRESET_COUNT];

} // namespace Vesk::audio
