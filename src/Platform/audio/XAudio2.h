// The audio layer's voice graph: an engine object made through CoCreateInstance, output devices,
// one mastering voice, submix voices with effect chains, PCM source voices with buffer queues,
// volumes, output matrices, low-pass filters, deferred operation sets and voice callbacks, in the
// shape the sound code calls. One deterministic float mixer of our own does the work: the same
// calls and the same buffers give the same samples everywhere.
//
// Processing runs in passes of 10 ms (sample rate / 100 frames) on the layer's audio thread:
// SDL2's audio thread with a real device, the layer's own thread when headless (see
// AudioOutput.h). Changes made with operation set 0 take effect at the next pass; changes made with
// another set wait for CommitChanges of that set (or of 0, which commits every set) and then take
// effect together at the next pass. Volume, matrix and filter changes apply at the pass boundary
// without ramps.
//
// Values that no caller fixes are the layer's own:
// - result codes XAUDIO2_E_INVALID_CALL and XAUDIO2_E_DEVICE_INVALIDATED below;
// - the default output matrix of a send: N channels to N channels is the identity; a mono voice
//   goes at full level to the first two channels of its destination (to the only one of a mono
//   destination); a stereo voice into a mono destination goes at 0.5 per channel; otherwise
//   channel i goes to channel i while the destination has one;
// - resampling: linear interpolation between neighbouring source frames, the position kept as
//   a 32.32 fixed-point frame count advanced by round(ratio x source rate / destination rate x
//   2^32) per output frame; the frame after the end of a play or loop region is the one playback
//   continues with (the loop start, the next queued buffer's first frame, or silence);
// - the low-pass filter: a state-variable filter per channel, low += f band, high = x - low -
//   q band, band += f high, output low, with f the filter frequency (2 sin(pi cutoff / rate)) and
//   q its 1/Q; a frequency of 1.0 or more passes the signal unchanged;
// - voice callbacks of a pass are delivered right after the pass, in the order they arose;
//   the processing-pass callbacks are not sent.
#pragma once

#include "Platform/audio/WaveFormat.h"

#include <cstdint>

namespace Vesk::audio
{

using HRESULT = int32_t;

inline constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
inline constexpr HRESULT E_POINTER = int32_t(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = int32_t(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = int32_t(0x80040154u);
inline constexpr HRESULT XAUDIO2_E_INVALID_CALL = int32_t(0x88960001u);
inline constexpr HRESULT XAUDIO2_E_DEVICE_INVALIDATED = int32_t(0x88960004u);

// ---------------------------------------------------------------------------------------------
// COM objects.
extern const GUID IID_IUnknown;
extern const GUID CLSID_XAudio2;       // the engine
extern const GUID CLSID_XAudio2_Debug; // the debug engine: not offered (class not registered)
extern const GUID IID_IXAudio2;
extern const GUID CLSID_AudioReverb;   // the reverb effect, asked for as IUnknown

inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;

class IUnknown
{
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Makes the engine (CLSID_XAudio2 as IID_IXAudio2) or a reverb effect (CLSID_AudioReverb as
// IID_IUnknown). Aggregation is refused; other classes are not registered.
HRESULT CoCreateInstance(const GUID& classId, IUnknown* outer, uint32_t context, const GUID& interfaceId,
                         void** object);

// ---------------------------------------------------------------------------------------------
// Constants.
inline constexpr uint32_t XAUDIO2_VOICE_NOPITCH = 0x2;
inline constexpr uint32_t XAUDIO2_VOICE_USEFILTER = 0x8;
inline constexpr uint32_t XAUDIO2_VOICE_MUSIC = 0x10;
inline constexpr uint32_t XAUDIO2_END_OF_STREAM = 0x40;
inline constexpr uint32_t XAUDIO2_LOOP_INFINITE = 255;
inline constexpr uint32_t XAUDIO2_MAX_LOOP_COUNT = 254;
inline constexpr uint32_t XAUDIO2_COMMIT_NOW = 0;
inline constexpr uint32_t XAUDIO2_COMMIT_ALL = 0;
inline constexpr uint32_t XAUDIO2_ANY_PROCESSOR = 0xFFFFFFFFu;
inline constexpr uint32_t XAUDIO2_MAX_QUEUED_BUFFERS = 64;
inline constexpr uint32_t XAUDIO2_MAX_CHANNELS = 8;
inline constexpr uint32_t XAUDIO2_MIN_SAMPLE_RATE = 1000;
inline constexpr uint32_t XAUDIO2_MAX_SAMPLE_RATE = 200000;
inline constexpr float XAUDIO2_MIN_FREQ_RATIO = 1.0f / 1024.0f;
inline constexpr float XAUDIO2_MAX_FREQ_RATIO = 1024.0f;
inline constexpr float XAUDIO2_MAX_VOLUME_LEVEL = 16777216.0f;
inline constexpr float XAUDIO2_MAX_FILTER_FREQUENCY = 1.0f;
inline constexpr float XAUDIO2_MAX_FILTER_ONEOVERQ = 1.5f;

// ---------------------------------------------------------------------------------------------
// Records.
struct XAUDIO2_BUFFER
{
    uint32_t Flags; // XAUDIO2_END_OF_STREAM
    uint32_t AudioBytes;
    const uint8_t* pAudioData;
    uint32_t PlayBegin;  // first frame played
    uint32_t PlayLength; // frames played; 0 = to the end of the data
    uint32_t LoopBegin;
    uint32_t LoopLength; // 0 = to the end of the play region
    uint32_t LoopCount;  // 0 = no loop; XAUDIO2_LOOP_INFINITE = endless
    void* pContext;
};

// The packet table of an xWMA buffer. Voices here play PCM only, so a source voice never takes
// one, but the record keeps the shape the sound code fills.
struct XAUDIO2_BUFFER_WMA
{
    const uint32_t* pDecodedPacketCumulativeBytes;
    uint32_t PacketCount;
};

struct XAUDIO2_VOICE_STATE
{
    void* pCurrentBufferContext;
    uint32_t BuffersQueued;
    uint64_t SamplesPlayed; // source frames consumed; back to 0 when an end-of-stream buffer ends
};

struct XAUDIO2_DEVICE_DETAILS
{
    char DeviceID[256];
    char DisplayName[256];
    uint32_t Role;
    WAVEFORMATEXTENSIBLE OutputFormat;
};

class IXAudio2Voice;

struct XAUDIO2_SEND_DESCRIPTOR
{
    uint32_t Flags;
    IXAudio2Voice* pOutputVoice;
};
struct XAUDIO2_VOICE_SENDS
{
    uint32_t SendCount;
    const XAUDIO2_SEND_DESCRIPTOR* pSends;
};

struct XAUDIO2_EFFECT_DESCRIPTOR
{
    IUnknown* pEffect;
    bool InitialState;
    uint32_t OutputChannels;
};
struct XAUDIO2_EFFECT_CHAIN
{
    uint32_t EffectCount;
    const XAUDIO2_EFFECT_DESCRIPTOR* pEffectDescriptors;
};

enum XAUDIO2_FILTER_TYPE : uint32_t
{
    LowPassFilter = 0, // the only type voices take
};
struct XAUDIO2_FILTER_PARAMETERS
{
    XAUDIO2_FILTER_TYPE Type;
    float Frequency; // 2 sin(pi cutoff / rate), up to 1.0
    float OneOverQ;  // above 0, up to 1.5
};

// ---------------------------------------------------------------------------------------------
// Interfaces.

// Called on the layer's audio thread. The calls must return quickly and may submit buffers and
// set events, but not destroy voices.
class IXAudio2VoiceCallback
{
public:
    virtual void OnVoiceProcessingPassStart(uint32_t bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void* bufferContext) = 0;
    virtual void OnBufferEnd(void* bufferContext) = 0;
    virtual void OnLoopEnd(void* bufferContext) = 0;
    virtual void OnVoiceError(void* bufferContext, HRESULT error) = 0;

protected:
    ~IXAudio2VoiceCallback() = default;
};

class IXAudio2Voice
{
public:
    // Effect parameters are copied; the reverb takes one XAUDIO2FX_REVERB_PARAMETERS record.
    virtual HRESULT SetEffectParameters(uint32_t effectIndex, const void* parameters, uint32_t bytes,
                                        uint32_t operationSet) = 0;
    virtual HRESULT GetEffectParameters(uint32_t effectIndex, void* parameters, uint32_t bytes) = 0;
    // Only on voices made with XAUDIO2_VOICE_USEFILTER.
    virtual HRESULT SetFilterParameters(const XAUDIO2_FILTER_PARAMETERS* parameters, uint32_t operationSet) = 0;
    virtual void GetFilterParameters(XAUDIO2_FILTER_PARAMETERS* parameters) = 0;
    virtual HRESULT SetVolume(float volume, uint32_t operationSet) = 0;
    virtual void GetVolume(float* volume) = 0;
    // Level of source channel s into destination channel d at levels[d * sourceChannels + s]. A
    // null destination names the only send.
    virtual HRESULT SetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels,
                                    uint32_t destinationChannels, const float* levels,
                                    uint32_t operationSet) = 0;
    virtual void GetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels,
                                 uint32_t destinationChannels, float* levels) = 0;
    // Removes the voice from the graph once no pass and no callback of it runs; changes still
    // waiting for a commit and callbacks not yet delivered are dropped. A voice that other voices
    // still send to is kept (the call does nothing).
    virtual void DestroyVoice() = 0;

protected:
    ~IXAudio2Voice() = default;
};

class IXAudio2SourceVoice : public IXAudio2Voice
{
public:
    virtual HRESULT Start(uint32_t flags, uint32_t operationSet) = 0;
    // Keeps the position: a later Start goes on from there.
    virtual HRESULT Stop(uint32_t flags, uint32_t operationSet) = 0;
    // Queues one buffer (the data must stay valid until its buffer-end callback). PCM voices take
    // no packet table.
    virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma = nullptr) = 0;
    // Drops every queued buffer; a running voice keeps the one it plays. The buffer-end
    // callbacks of the dropped buffers follow after the next pass.
    virtual HRESULT FlushSourceBuffers() = 0;
    virtual void GetState(XAUDIO2_VOICE_STATE* state) = 0;
    // Clamped to XAUDIO2_MIN_FREQ_RATIO .. the voice's maximum; refused on NOPITCH voices.
    virtual HRESULT SetFrequencyRatio(float ratio, uint32_t operationSet) = 0;
    virtual void GetFrequencyRatio(float* ratio) = 0;

protected:
    ~IXAudio2SourceVoice() = default;
};

class IXAudio2SubmixVoice : public IXAudio2Voice
{
protected:
    ~IXAudio2SubmixVoice() = default;
};

class IXAudio2MasteringVoice : public IXAudio2Voice
{
protected:
    ~IXAudio2MasteringVoice() = default;
};

class IXAudio2 : public IUnknown
{
public:
    virtual HRESULT GetDeviceCount(uint32_t* count) = 0;
    virtual HRESULT GetDeviceDetails(uint32_t index, XAUDIO2_DEVICE_DETAILS* details) = 0;
    virtual HRESULT Initialize(uint32_t flags, uint32_t processor) = 0;
    // PCM only: tag 1, 8 or 16 bits, 1 or 2 channels, a block align of channels x bytes and a
    // rate of 1000 to 200000 Hz; maximum ratio 1/1024 to 1024; no effect chain.
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, uint32_t flags,
                                      float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                      const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) = 0;
    // Sends may name only the mastering voice or submix voices of a later stage; no sends means
    // the mastering voice. The output channel count is the last effect's.
    virtual HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, uint32_t inputChannels, uint32_t inputSampleRate,
                                      uint32_t flags, uint32_t processingStage, const XAUDIO2_VOICE_SENDS* sends,
                                      const XAUDIO2_EFFECT_CHAIN* effects) = 0;
    // One per engine: 1 to 8 channels at 44100 or 48000 Hz on the device of the index; opens it.
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, uint32_t inputChannels,
                                         uint32_t inputSampleRate, uint32_t flags, uint32_t deviceIndex,
                                         const XAUDIO2_EFFECT_CHAIN* effects) = 0;
    virtual HRESULT StartEngine() = 0;
    virtual void StopEngine() = 0;
    virtual HRESULT CommitChanges(uint32_t operationSet) = 0;

protected:
    ~IXAudio2() override = default;
};

} // namespace Vesk::audio
