// The reverb effect: ranges of the native record, the I3DL2 conversion, the named presets and the
// processing (a room filter, a pre-delay line with early-reflection taps, a diffused input to a
// feedback delay network of eight lines whose gains give the decay time, and per-output taps).
#include "Platform/audio/AudioInternal.h"
#include "Platform/audio/Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vesk::audio
{

// The lambda also rejects NaN, for which both comparisons are false. The whole-number fields are
// unsigned and need only an upper limit. DecayTime has no upper limit, so infinity has to be
// excluded separately.
bool IsValidReverbParameters(const XAUDIO2FX_REVERB_PARAMETERS& p)
{
    auto in = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
    return in(p.WetDryMix, 0.0f, 100.0f) && p.ReflectionsDelay <= 300 && p.ReverbDelay <= 85 && p.RearDelay <= 5 &&
           p.PositionLeft <= 30 && p.PositionRight <= 30 && p.PositionMatrixLeft <= 30 &&
           p.PositionMatrixRight <= 30 && p.EarlyDiffusion <= 15 && p.LateDiffusion <= 15 && p.LowEQGain <= 12 &&
           p.LowEQCutoff <= 9 && p.HighEQGain <= 8 && p.HighEQCutoff <= 14 &&
           in(p.RoomFilterFreq, 20.0f, 20000.0f) && in(p.RoomFilterMain, -100.0f, 0.0f) &&
           in(p.RoomFilterHF, -100.0f, 0.0f) && in(p.ReflectionsGain, -100.0f, 20.0f) &&
           in(p.ReverbGain, -100.0f, 20.0f) && p.DecayTime >= 0.1f && std::isfinite(p.DecayTime) &&
           in(p.Density, 0.0f, 100.0f) && in(p.RoomSize, 1.0f, 100.0f);
}

// Works on a local copy: the source may be unaligned, and out must stay untouched on failure.
// SetParameters passes m_Params itself as out and relies on that to keep the old settings.
HRESULT ReadReverbParameters(const void* parameters, uint32_t bytes, XAUDIO2FX_REVERB_PARAMETERS& out)
{
    if (parameters == nullptr || bytes != sizeof(XAUDIO2FX_REVERB_PARAMETERS))
        return E_INVALIDARG;
    XAUDIO2FX_REVERB_PARAMETERS p;
    std::memcpy(&p, parameters, sizeof(p));
    if (!IsValidReverbParameters(p))
        return E_INVALIDARG;
    out = p;
    return S_OK;
}

// Both EQ gains of 8 mean a factor of 1 in Derive, so all three bands decay in the same second.
// The cutoffs of 4 become 250 Hz for the low band and 3000 Hz for the high band.
XAUDIO2FX_REVERB_PARAMETERS ReverbDefaultParameters()
{
    XAUDIO2FX_REVERB_PARAMETERS p{};
    p.WetDryMix = 100.0f;
    p.ReflectionsDelay = 5;
    p.ReverbDelay = 5;
    p.RearDelay = 5;
    p.PositionLeft = 6;
    p.PositionRight = 6;
    p.PositionMatrixLeft = 27;
    p.PositionMatrixRight = 27;
    p.EarlyDiffusion = 8;
    p.LateDiffusion = 8;
    p.LowEQGain = 8;
    p.LowEQCutoff = 4;
    p.HighEQGain = 8;
    p.HighEQCutoff = 4;
    p.RoomFilterFreq = 5000.0f;
    p.RoomFilterMain = 0.0f;
    p.RoomFilterHF = 0.0f;
    p.ReflectionsGain = 0.0f;
    p.ReverbGain = 0.0f;
    p.DecayTime = 1.0f;
    p.Density = 100.0f;
    p.RoomSize = 100.0f;
    return p;
}

namespace
{

template <class T> T Clamp(T v, T lo, T hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Rounds halves up before the limit is applied: 7.5 becomes 8, and 90 with a limit of 85 becomes
// 85.
uint8_t ToByte(float v, float hi)
{
    return uint8_t(Clamp(std::floor(v + 0.5f), 0.0f, hi));
}

} // namespace

// Changes units as well as layout: seconds become milliseconds and hundredths of a decibel become
// decibels, so a Room of -1000 gives -10 dB. For finite input the clamps keep the result within
// what IsValidReverbParameters accepts. A null pointer on either side leaves everything as it was.
void ReverbConvertI3DL2ToNative(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* i3dl2, XAUDIO2FX_REVERB_PARAMETERS* native)
{
    if (i3dl2 == nullptr || native == nullptr)
        return;
    const XAUDIO2FX_REVERB_I3DL2_PARAMETERS& in = *i3dl2;
    XAUDIO2FX_REVERB_PARAMETERS& out = *native;
    out.WetDryMix = Clamp(in.WetDryMix, 0.0f, 100.0f);
    out.ReflectionsDelay = uint32_t(Clamp(std::floor(in.ReflectionsDelay * 1000.0f + 0.5f), 0.0f, 300.0f));
    out.ReverbDelay = ToByte(in.ReverbDelay * 1000.0f, 85.0f);
    out.RearDelay = 5;
    out.PositionLeft = 6;
    out.PositionRight = 6;
    out.PositionMatrixLeft = 27;
    out.PositionMatrixRight = 27;
    const uint8_t diffusion = ToByte(in.Diffusion * 15.0f / 100.0f, 15.0f);
    out.EarlyDiffusion = diffusion;
    out.LateDiffusion = diffusion;
    out.LowEQGain = 8;
    out.LowEQCutoff = 4;
    const float ratio = Clamp(in.DecayHFRatio, 0.1f, 2.0f);
    // The inverse of the high-band formula in Derive: a ratio of 0.5 gives 8 - 4 = 4, and there
    // 2^((4 - 8) / 4) is 0.5 again. The byte holds 0 to 8, so ratios below 0.25 end at 0.25 and
    // those above 1 end at 1.
    out.HighEQGain = ToByte(8.0f + 4.0f * std::log2(ratio), 8.0f);
    // Also mirrors Derive: 5000 Hz gives step 8, which becomes 1000 + 500 * 8 = 5000 Hz there.
    // References above 8000 Hz stop at step 14.
    out.HighEQCutoff = ToByte((in.HFReference - 1000.0f) / 500.0f, 14.0f);
    out.RoomFilterFreq = Clamp(in.HFReference, 20.0f, 20000.0f);
    out.RoomFilterMain = Clamp(float(in.Room) / 100.0f, -100.0f, 0.0f);
    out.RoomFilterHF = Clamp(float(in.RoomHF) / 100.0f, -100.0f, 0.0f);
    out.ReflectionsGain = Clamp(float(in.Reflections) / 100.0f, -100.0f, 20.0f);
    out.ReverbGain = Clamp(float(in.Reverb) / 100.0f, -100.0f, 20.0f);
    out.DecayTime = std::max(in.DecayTime, 0.1f);
    out.Density = Clamp(in.Density, 0.0f, 100.0f);
    out.RoomSize = 100.0f;
}

namespace
{

// Our room model behind the presets: a volume in cubic metres, a mean absorption, how much
// faster high frequencies die (negative: slower), and whether the place is open air.
struct Room
{
    float volume;
    float absorption;
    float hfDamping;
    bool open;
    float diffusion;
    float density;
};

// Treats the place as a cube. For 200 cubic metres and absorption 0.30 the side is about 5.85 m,
// the surface 205 square metres and the decay about 0.78 s. The absorption must be above zero,
// because it divides, and at most 1, which keeps the logarithm for the reflections defined.
XAUDIO2FX_REVERB_I3DL2_PARAMETERS FromRoom(const Room& r)
{
    const float side = std::cbrt(r.volume);
    const float surface = 6.0f * side * side;
    XAUDIO2FX_REVERB_I3DL2_PARAMETERS p{};
    p.WetDryMix = 100.0f;
    // Sabine's formula, 0.161 * volume / absorbing surface, lengthened by half.
    p.DecayTime = Clamp(1.5f * 0.161f * r.volume / (surface * r.absorption), 0.1f, 20.0f);
    // Negative damping gives a ratio above 1: -0.30 becomes 1.27. The native record cannot hold a
    // ratio above 1, so after conversion such a room decays equally in the middle and high bands.
    p.DecayHFRatio = Clamp(1.0f - 0.9f * r.hfDamping, 0.1f, 2.0f);
    // The mean free path of a cube, 4 * volume / surface, is two thirds of its side; dividing by
    // the speed of sound gives seconds. A side of 5.85 m yields about 11 ms. Open places get three
    // times that, as their reflecting surfaces lie farther apart.
    const float freePath = (2.0f / 3.0f) * side / 343.0f * (r.open ? 3.0f : 1.0f);
    p.ReflectionsDelay = Clamp(freePath, 0.0f, 0.3f);
    // The limit here is 100 ms, but the native record stops at 85 ms. The 200000 cubic metre room
    // reaches both delay limits here and is shortened once more in the conversion.
    p.ReverbDelay = Clamp(1.4f * p.ReflectionsDelay + 0.002f, 0.0f, 0.1f);
    p.Room = r.open ? -1800 : -1000;
    p.RoomHF = int32_t(Clamp(std::floor(-4000.0f * r.hfDamping + 0.5f), -10000.0f, 0.0f));
    p.RoomRolloffFactor = 0.0f;
    p.Reflections = int32_t(Clamp(
        std::floor(2000.0f * std::log10(1.0f - 0.9f * r.absorption) - 600.0f - (r.open ? 1200.0f : 0.0f) + 0.5f),
        -10000.0f, 1000.0f));
    p.Reverb = int32_t(Clamp(std::floor(1000.0f * std::log10(p.DecayTime) - 2500.0f * r.absorption + 300.0f -
                                        (r.open ? 1500.0f : 0.0f) + 0.5f),
                             -10000.0f, 2000.0f));
    p.Diffusion = r.diffusion;
    p.Density = r.density;
    p.HFReference = 5000.0f;
    return p;
}

// The position in this table is the preset index, and g_I3DL2Presets follows the same order.
// Moving a row changes which sound an index selects.
const Room kRooms[I3DL2_PRESET_COUNT] = {
    {200.0f, 0.30f, 0.25f, false, 100.0f, 100.0f},    // DEFAULT
    {300.0f, 0.28f, 0.25f, false, 100.0f, 100.0f},    // GENERIC
    {12.0f, 0.85f, 0.90f, false, 100.0f, 100.0f},     // PADDEDCELL
    {40.0f, 0.45f, 0.35f, false, 100.0f, 100.0f},     // ROOM
    {25.0f, 0.08f, 0.45f, false, 100.0f, 100.0f},     // BATHROOM
    {70.0f, 0.55f, 0.80f, false, 100.0f, 100.0f},     // LIVINGROOM
    {120.0f, 0.09f, 0.35f, false, 100.0f, 100.0f},    // STONEROOM
    {6000.0f, 0.22f, 0.40f, false, 100.0f, 100.0f},   // AUDITORIUM
    {12000.0f, 0.20f, 0.30f, false, 100.0f, 100.0f},  // CONCERTHALL
    {3000.0f, 0.07f, -0.30f, false, 100.0f, 100.0f},  // CAVE
    {40000.0f, 0.18f, 0.60f, false, 100.0f, 100.0f},  // ARENA
    {60000.0f, 0.12f, 0.70f, false, 100.0f, 100.0f},  // HANGAR
    {60.0f, 0.70f, 0.90f, false, 100.0f, 100.0f},     // CARPETEDHALLWAY
    {90.0f, 0.18f, 0.40f, false, 100.0f, 100.0f},     // HALLWAY
    {150.0f, 0.10f, 0.25f, false, 100.0f, 100.0f},    // STONECORRIDOR
    {400.0f, 0.30f, 0.15f, true, 40.0f, 90.0f},       // ALLEY
    {5000.0f, 0.60f, 0.50f, true, 70.0f, 60.0f},      // FOREST
    {8000.0f, 0.50f, 0.35f, true, 50.0f, 90.0f},      // CITY
    {200000.0f, 0.70f, 0.80f, true, 25.0f, 100.0f},   // MOUNTAINS
    {30000.0f, 0.30f, 0.20f, true, 90.0f, 100.0f},    // QUARRY
    {100000.0f, 0.80f, 0.50f, true, 20.0f, 100.0f},   // PLAIN
    {4000.0f, 0.15f, -0.40f, false, 100.0f, 100.0f},  // PARKINGLOT
    {30.0f, 0.05f, 0.85f, false, 80.0f, 60.0f},       // SEWERPIPE
    {500.0f, 0.10f, 0.95f, false, 100.0f, 100.0f},    // UNDERWATER
    {30.0f, 0.25f, 0.60f, false, 100.0f, 100.0f},     // SMALLROOM
    {90.0f, 0.25f, 0.30f, false, 100.0f, 100.0f},     // MEDIUMROOM
    {300.0f, 0.22f, 0.25f, false, 100.0f, 100.0f},    // LARGEROOM
    {1500.0f, 0.22f, 0.30f, false, 100.0f, 100.0f},   // MEDIUMHALL
    {5000.0f, 0.20f, 0.35f, false, 100.0f, 100.0f},   // LARGEHALL
    {15.0f, 0.02f, 0.20f, false, 60.0f, 100.0f},      // PLATE
};

} // namespace

// The values are computed by FromRoom at start-up, so static initialisers in other source files
// may still find zeros here. A new preset needs a row in kRooms and an entry here; a missing entry
// would compile and leave an all-zero preset.
const XAUDIO2FX_REVERB_I3DL2_PARAMETERS g_I3DL2Presets[I3DL2_PRESET_COUNT] = {
    FromRoom(kRooms[0]),  FromRoom(kRooms[1]),  FromRoom(kRooms[2]),  FromRoom(kRooms[3]),
    FromRoom(kRooms[4]),  FromRoom(kRooms[5]),  FromRoom(kRooms[6]),  FromRoom(kRooms[7]),
    FromRoom(kRooms[8]),  FromRoom(kRooms[9]),  FromRoom(kRooms[10]), FromRoom(kRooms[11]),
    FromRoom(kRooms[12]), FromRoom(kRooms[13]), FromRoom(kRooms[14]), FromRoom(kRooms[15]),
    FromRoom(kRooms[16]), FromRoom(kRooms[17]), FromRoom(kRooms[18]), FromRoom(kRooms[19]),
    FromRoom(kRooms[20]), FromRoom(kRooms[21]), FromRoom(kRooms[22]), FromRoom(kRooms[23]),
    FromRoom(kRooms[24]), FromRoom(kRooms[25]), FromRoom(kRooms[26]), FromRoom(kRooms[27]),
    FromRoom(kRooms[28]), FromRoom(kRooms[29]),
};

namespace detail
{

namespace
{

// The bottom of the parameter range, -100 dB, becomes true silence instead of a gain of 0.00001.
// At the top, 20 dB gives 10.
float DbToGain(float db)
{
    return db <= -100.0f ? 0.0f : std::pow(10.0f, db / 20.0f);
}

// One-pole low-pass coefficient of the cutoff.
float OnePole(float hertz, float rate)
{
    // For 5000 Hz at 48000 Hz the result is about 0.48: the filter state moves 48 percent of the
    // way to the input with each frame.
    return 1.0f - std::exp(-2.0f * 3.14159265f * hertz / rate);
}

// Ratios of the eight line lengths (spread by the density).
constexpr float kLineRatio[8] = {1.000f, 1.131f, 1.263f, 1.397f, 1.533f, 1.671f, 1.811f, 1.953f};
// Signs of each line in the left and right late outputs (two rows of an 8 x 8 Hadamard matrix).
constexpr float kLeftSign[8] = {1, 1, 1, 1, 1, 1, 1, 1};
// The products with the left signs sum to zero, so the two outputs are uncorrelated mixes of the
// same lines, and the tail sounds wide even from mono input.
constexpr float kRightSign[8] = {1, -1, 1, -1, 1, -1, 1, -1};
// Signs of the input into each line.
constexpr float kInputSign[8] = {1, 1, -1, -1, 1, 1, -1, -1};

// The longest late delay is 300 + 85 = 385 ms, which fits. The early taps are limited to the
// buffer in Derive.
constexpr float kMaxInputSeconds = 0.5f; // reflections delay, reverb delay and the early taps
// The longest line is 41 ms * 1.953, about 80 ms, at full room size and density.
constexpr float kMaxLineSeconds = 0.1f;
// Leaves room above the largest valid RearDelay of 5 ms. Derive sets that delay without a limit of
// its own, so raising the valid range means raising this too.
constexpr float kMaxRearSeconds = 0.006f;

} // namespace

// Starts with valid settings, so Bind can derive from them even if SetParameters is never called.
ReverbEffect::ReverbEffect() : m_Params(ReverbDefaultParameters()) {}
ReverbEffect::~ReverbEffect() = default;

HRESULT ReverbEffect::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (!(iid == IID_IUnknown))
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IUnknown*>(this);
    return S_OK;
}

uint32_t ReverbEffect::AddRef()
{
    return ++m_Refs;
}

uint32_t ReverbEffect::Release()
{
    // The count is kept in a local because the members are gone after the delete. The object must
    // therefore come from new.
    const uint32_t left = --m_Refs;
    if (left == 0)
        delete this;
    return left;
}

// Fixes the channel layout and allocates every delay buffer for its longest setting, so later
// parameter changes need no allocation. A second call on a bound effect fails and changes nothing.
bool ReverbEffect::Bind(uint32_t inputChannels, uint32_t outputChannels, uint32_t rate)
{
    if (IsBound() || inputChannels < 1 || inputChannels > 2 || outputChannels < 1 ||
        outputChannels > XAUDIO2_MAX_CHANNELS || rate == 0)
        return false;
    m_InChannels = inputChannels;
    m_OutChannels = outputChannels;
    m_Rate = rate;
    const float fs = float(rate);
    for (Delay& d : m_Input)
        d.Resize(uint32_t(kMaxInputSeconds * fs) + 2);
    for (AllPass& a : m_EarlyAllPass)
        a.line.Resize(uint32_t(0.01f * fs) + 2);
    for (AllPass& a : m_LateAllPass)
        a.line.Resize(uint32_t(0.01f * fs) + 2);
    for (Delay& d : m_Lines)
        d.Resize(uint32_t(kMaxLineSeconds * fs) + 2);
    for (Delay& d : m_Rear)
        d.Resize(uint32_t(kMaxRearSeconds * fs) + 2);
    // Must follow the resizing, because Derive takes its delay limits from the buffer sizes.
    Derive();
    return true;
}

HRESULT ReverbEffect::SetParameters(const void* parameters, uint32_t bytes)
{
    const HRESULT hr = ReadReverbParameters(parameters, bytes, m_Params);
    if (FAILED(hr))
        return hr;
    // Before Bind there are no buffers: size - 1 would wrap to a huge limit. The settings are only
    // stored then, and Bind derives from them.
    if (IsBound())
        Derive();
    return S_OK;
}

HRESULT ReverbEffect::GetParameters(void* parameters, uint32_t bytes) const
{
    if (parameters == nullptr || bytes != sizeof(XAUDIO2FX_REVERB_PARAMETERS))
        return E_INVALIDARG;
    std::memcpy(parameters, &m_Params, sizeof(m_Params));
    return S_OK;
}

// Turns the record into the gains, delays and filter coefficients that Process reads per frame. It
// leaves the delay lines and filter states alone, so a tail that is sounding carries on with the
// new settings.
void ReverbEffect::Derive()
{
    const XAUDIO2FX_REVERB_PARAMETERS& p = m_Params;
    const float fs = float(m_Rate);
    const float msToFrames = fs / 1000.0f;
    m_Wet = p.WetDryMix / 100.0f;
    m_Dry = 1.0f - m_Wet;
    m_RoomGain = DbToGain(p.RoomFilterMain);
    m_RoomHFGain = DbToGain(p.RoomFilterHF);
    // Held below half the sample rate: at 22050 Hz a setting of 20000 Hz is used as about 9922 Hz.
    m_RoomCoef = OnePole(std::min(p.RoomFilterFreq, 0.45f * fs), fs);
    m_ReflGain = DbToGain(p.ReflectionsGain);
    m_LateGain = DbToGain(p.ReverbGain);
    // The share of one side mixed into the other: the default 6 gives 0.2, and 30 mixes it in at
    // full level.
    m_EarlyCross[0] = float(p.PositionLeft) / 30.0f;
    m_EarlyCross[1] = float(p.PositionRight) / 30.0f;
    m_LateCross[0] = float(p.PositionMatrixLeft) / 30.0f;
    m_LateCross[1] = float(p.PositionMatrixRight) / 30.0f;
    m_EarlyDiffusion = 0.6f * float(p.EarlyDiffusion) / 15.0f;
    m_LateDiffusion = 0.7f * float(p.LateDiffusion) / 15.0f;

    // Early taps: spaced by the room size from the reflections delay on, each quieter.
    const float spacing = 1.0f + p.RoomSize * 0.08f;
    const uint32_t maxInput = uint32_t(m_Input[0].data.size()) - 1;
    float gain = 0.5f;
    for (uint32_t k = 0; k < kTaps; ++k)
    {
        // The alternating factors make the spacing uneven, as evenly spaced taps would ring at a
        // pitch. With the default settings the spacing is 9 ms, so the taps at k = 0, 1 and 2 come
        // after 5, about 15.5 and about 21 ms, with gains 0.5, -0.4 and 0.32.
        const float ms = float(p.ReflectionsDelay) + spacing * float(k) * (k & 1 ? 1.17f : 0.89f);
        m_TapDelay[k] = std::min(uint32_t(ms * msToFrames) + 1, maxInput);
        m_TapGain[k] = (k & 1) ? -gain : gain;
        gain *= 0.8f;
    }
    // The reverb delay counts from the first reflection, not from the direct sound: 5 + 5 ms at
    // 48000 Hz gives 481 frames.
    m_LateDelay = std::min(uint32_t((float(p.ReflectionsDelay) + float(p.ReverbDelay)) * msToFrames) + 1, maxInput);
    m_RearDelay = uint32_t(float(p.RearDelay) * msToFrames);
    // Left and right get different lengths, 226 and 293 frames at 48000 Hz, so the two sides smear
    // differently. All four lengths must stay under the 10 ms that Bind allocates.
    m_EarlyAllPass[0].length = uint32_t(0.0047f * fs) + 1;
    m_EarlyAllPass[1].length = uint32_t(0.0061f * fs) + 1;
    m_LateAllPass[0].length = uint32_t(0.0051f * fs) + 1;
    m_LateAllPass[1].length = uint32_t(0.0017f * fs) + 1;

    // The network: line lengths by room size and density; each line's gain makes the level fall
    // by 60 dB in the decay time of its band.
    const float baseMs = 6.0f + p.RoomSize * 0.35f;
    // At density 0 the line lengths keep 30 percent of their spread, so they never fall together;
    // at 100 they use the full ratios.
    const float spread = 0.3f + 0.7f * p.Density / 100.0f;
    const uint32_t maxLine = uint32_t(m_Lines[0].data.size()) - 1;
    const float tMid = p.DecayTime;
    // Four steps double or halve the time: gain 12 lets the low band ring twice as long as the
    // middle, gain 0 a quarter as long. The high band stops at 8 and so never outlasts the middle.
    const float tLow = p.DecayTime * std::exp2((float(p.LowEQGain) - 8.0f) / 4.0f);
    const float tHigh = p.DecayTime * std::exp2((float(p.HighEQGain) - 8.0f) / 4.0f);
    for (uint32_t i = 0; i < kLines; ++i)
    {
        const float ms = baseMs * (1.0f + (kLineRatio[i] - 1.0f) * spread);
        // Setting the lowest bit makes the length odd, so that the lines do not share a factor of
        // 2 and their echoes coincide less often. 41 ms at 48000 Hz is 1968 frames and becomes
        // 1969.
        m_LineLength[i] = std::min(uint32_t(ms * msToFrames) | 1u, maxLine);
        const float length = float(m_LineLength[i]);
        // Longer lines lose more per trip, so all of them fade at the same speed. A line of 1969
        // frames with a decay of 1 s gets about 0.753; after the 24.4 trips that fit in a second
        // the product is 0.001, or -60 dB.
        m_GainMid[i] = std::pow(10.0f, -3.0f * length / (tMid * fs));
        m_GainLow[i] = std::pow(10.0f, -3.0f * length / (tLow * fs));
        m_GainHigh[i] = std::pow(10.0f, -3.0f * length / (tHigh * fs));
    }
    m_LowCoef = OnePole(50.0f + 50.0f * float(p.LowEQCutoff), fs);
    m_HighCoef = OnePole(std::min(1000.0f + 500.0f * float(p.HighEQCutoff), 0.45f * fs), fs);
}

// Buffers hold one channel after another, so channel c starts at c * frames. The copy needs in and
// out not to overlap. No delay line moves on here, so a tail is frozen rather than faded out.
void ReverbEffect::ProcessDisabled(const float* in, float* out, uint32_t frames) const
{
    // Without the effect the input passes on: mono to every output, stereo to the first two.
    for (uint32_t c = 0; c < m_OutChannels; ++c)
    {
        float* o = out + size_t(c) * frames;
        if (m_InChannels == 1 || c < 2)
        {
            const float* i = in + size_t(m_InChannels == 1 ? 0 : c) * frames;
            std::memcpy(o, i, sizeof(float) * frames);
        }
        else
        {
            std::memset(o, 0, sizeof(float) * frames);
        }
    }
}

// Each frame passes through the whole chain before the next one starts. Everything that lasts
// longer than a frame lives in members, so the block size may differ from call to call.
void ReverbEffect::Process(const float* in, float* out, uint32_t frames)
{
    const float lineScale = 1.0f / std::sqrt(float(kLines));
    for (uint32_t f = 0; f < frames; ++f)
    {
        float side[2];
        side[0] = in[f];
        side[1] = m_InChannels == 2 ? in[frames + f] : side[0];
        // Room filter, then the pre-delay lines.
        for (int s = 0; s < 2; ++s)
        {
            m_RoomState[s] += m_RoomCoef * (side[s] - m_RoomState[s]);
            const float low = m_RoomState[s];
            // Splits the signal at the room cutoff and scales only the part above it: with an HF
            // gain of 1 the two parts add up to the input again, with 0 only the low part remains.
            m_Input[s].Push(m_RoomGain * (low + m_RoomHFGain * (side[s] - low)));
        }
        // Early reflections.
        float early[2] = {0.0f, 0.0f};
        for (int s = 0; s < 2; ++s)
            for (uint32_t k = 0; k < kTaps; ++k)
                early[s] += m_TapGain[k] * m_Input[s].Read(m_TapDelay[k]);
        const float earlyL = m_EarlyAllPass[0].Process(early[0] + m_EarlyCross[1] * early[1], m_EarlyDiffusion);
        const float earlyR = m_EarlyAllPass[1].Process(early[1] + m_EarlyCross[0] * early[0], m_EarlyDiffusion);

        // Late reverb: the diffused mono input into the network.
        float late = 0.5f * (m_Input[0].Read(m_LateDelay) + m_Input[1].Read(m_LateDelay));
        late = m_LateAllPass[0].Process(late, m_LateDiffusion);
        late = m_LateAllPass[1].Process(late, m_LateDiffusion);
        float shaped[kLines];
        float sum = 0.0f;
        // All lines are read and shaped before any is written, because the feedback to each line
        // needs the sum over all of them.
        for (uint32_t i = 0; i < kLines; ++i)
        {
            const float x = m_Lines[i].Read(m_LineLength[i]);
            m_LowState[i] += m_LowCoef * (x - m_LowState[i]);
            m_HighState[i] += m_HighCoef * (x - m_HighState[i]);
            const float low = m_LowState[i];
            const float high = x - m_HighState[i];
            // The middle is whatever the two filters leave over, so the bands add up to x exactly
            // and equal gains act as one plain gain.
            const float mid = x - low - high;
            shaped[i] = m_GainLow[i] * low + m_GainMid[i] * mid + m_GainHigh[i] * high;
            sum += shaped[i];
        }
        float lateL = 0.0f, lateR = 0.0f;
        // Householder feedback, which keeps the total energy, so the decay comes from the band
        // gains alone. If one of the eight lines holds 1 and the others 0, it gets back 0.75 and
        // the others -0.25 each: 0.5625 + 7 * 0.0625 = 1.
        const float householder = 2.0f / float(kLines);
        for (uint32_t i = 0; i < kLines; ++i)
        {
            lateL += kLeftSign[i] * shaped[i];
            lateR += kRightSign[i] * shaped[i];
            m_Lines[i].Push(shaped[i] - householder * sum + kInputSign[i] * late * lineScale);
        }
        lateL *= lineScale;
        lateR *= lineScale;
        // The crossed sums go into new variables, so that the right side is built from the
        // original left and not from one that already contains the right.
        const float lateOutL = lateL + m_LateCross[1] * lateR;
        const float lateOutR = lateR + m_LateCross[0] * lateL;

        const float wetL = m_ReflGain * earlyL + m_LateGain * lateOutL;
        const float wetR = m_ReflGain * earlyR + m_LateGain * lateOutR;
        // The rear channels carry the finished front signal, late by RearDelay: 240 frames for 5
        // ms at 48000 Hz.
        m_Rear[0].Push(wetL);
        m_Rear[1].Push(wetR);
        const float rearL = m_Rear[0].Read(m_RearDelay);
        const float rearR = m_Rear[1].Read(m_RearDelay);

        // The outputs by speaker position.
        const float dryL = in[f];
        const float dryR = m_InChannels == 2 ? in[frames + f] : dryL;
        for (uint32_t c = 0; c < m_OutChannels; ++c)
        {
            float wet, dry;
            if (m_OutChannels == 1)
            {
                wet = 0.5f * (wetL + wetR);
                dry = 0.5f * (dryL + dryR);
            }
            else if (c == 0 || c == 1)
            {
                wet = c == 0 ? wetL : wetR;
                dry = c == 0 ? dryL : dryR;
            }
            else if (m_OutChannels == 3 || ((m_OutChannels >= 5) && c == 2))
            {
                // The centre gets the mean of both wet sides. Outside mono output, the dry signal
                // goes to the first two channels only.
                wet = 0.5f * (wetL + wetR);
                dry = 0.0f;
            }
            else if ((m_OutChannels >= 5) && c == 3)
            {
                wet = 0.0f; // the low-frequency channel
                dry = 0.0f;
            }
            else
            {
                // Even channels take the left side and odd ones the right: channels 2 and 3 of
                // four, 4 and 5 of six, 4 to 7 of eight.
                wet = (c & 1) == 0 ? rearL : rearR; // the rear and side channels
                dry = 0.0f;
            }
            out[size_t(c) * frames + f] = m_Dry * dry + m_Wet * wet;
        }
    }
}

} // namespace detail

} // namespace Vesk::audio
