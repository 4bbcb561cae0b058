// The engine object and its voices: the voice graph, deferred operation sets, buffer queues, the
// float mixer and the callbacks. One engine lock guards the graph; the pass runs under it and
// delivers its callbacks afterwards under the callback lock, which DestroyVoice takes first, so a
// voice is never destroyed while a callback of it runs.
#include "Platform/audio/AudioInternal.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/Reverb.h"
#include "Platform/audio/XAudio2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace Vesk::audio
{

// CoCreateInstance compares its class argument with CLSID_XAudio2 and CLSID_AudioReverb, and
// Engine::QueryInterface compares with IID_IXAudio2 and IID_IUnknown. The whole GUID has to match,
// so a single changed byte makes creation fail.
const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID CLSID_XAudio2 = {0x4C5E637A, 0x16C7, 0x4DE3, {0x9C, 0x46, 0x5E, 0xD2, 0x21, 0x81, 0x96, 0x2D}};
const GUID CLSID_XAudio2_Debug = {0xEF0AA05D, 0x8075, 0x4E5D, {0xBE, 0xAD, 0x45, 0xBE, 0x0C, 0x3C, 0xCB, 0xB3}};
const GUID IID_IXAudio2 = {0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};
const GUID CLSID_AudioReverb = {0x9CAB402C, 0x1D37, 0x44B4, {0x88, 0x6D, 0xFA, 0x4F, 0x36, 0x17, 0x0A, 0x4C}};

namespace
{

class Engine;

enum class Kind : uint8_t
{
    Source,
    Submix,
    Master,
};

struct VoiceCore;

// One edge of the voice graph. It holds a plain pointer, which stays valid because a voice with a
// nonzero sender count is not destroyed by DestroyVoice.
struct Send
{
    VoiceCore* dest = nullptr;
    std::vector<float> matrix; // dest->inChannels x outChannels of the sender
};

// Each slot owns one reference on its effect, taken in CreateSubmixVoice and given back when the
// voice is forgotten, when creation fails or when the whole engine is torn down.
struct EffectSlot
{
    detail::ReverbEffect* effect = nullptr;
    bool enabled = true;
    uint32_t outChannels = 0;
};

// What every voice has; the interface classes below forward to the engine with it.
struct VoiceCore
{
    // Voices are deleted through VoiceCore pointers and found from their interface by
    // dynamic_cast; both need this class to be polymorphic.
    virtual ~VoiceCore() = default;

    // Doubles as the ownership mark: Owns compares it to tell this engine's voices from those of
    // another engine.
    Engine* engine = nullptr;
    Kind kind = Kind::Source;
    uint32_t inChannels = 0;
    uint32_t outChannels = 0;
    uint32_t rate = 0;
    uint32_t flags = 0;
    // Submixes run in ascending stage order, and a submix may send to another submix only at a
    // strictly higher stage.
    uint32_t stage = 0;
    uint32_t order = 0; // creation order
    float volume = 1.0f;
    std::vector<Send> sends;
    bool useFilter = false;
    XAUDIO2_FILTER_PARAMETERS filter{LowPassFilter, XAUDIO2_MAX_FILTER_FREQUENCY, 1.0f};
    // Filter memory per channel, carried from one pass to the next so that the filtered signal has
    // no break at pass boundaries.
    float filterLow[XAUDIO2_MAX_CHANNELS] = {};
    float filterBand[XAUDIO2_MAX_CHANNELS] = {};
    std::vector<EffectSlot> effects;
    // Senders add into these planes during a pass. The owner clears them after use, so they are
    // all zero when the next pass begins.
    std::vector<float> input; // inChannels planes (submix and mastering voices)
    std::vector<float> work;  // planes of the voice's output
    // Second scratch area for submixes: effects write alternately to work and work2, so that none
    // reads and writes the same planes.
    std::vector<float> work2;
    // Raised by BuildSends and lowered when a sender goes. DestroyVoice refuses a voice while this
    // is above zero.
    uint32_t senders = 0; // voices that send here
};

// A queued buffer with its play and loop regions in frames.
struct Queued
{
    // A copy of the caller's descriptor, but the audio bytes behind pAudioData are not copied.
    // They must stay readable until the buffer has left the queue.
    XAUDIO2_BUFFER desc{};
    uint32_t playBegin = 0, playEnd = 0, loopBegin = 0, loopEnd = 0;
    // Jumps back still to make. A count of 1 plays the loop region twice; XAUDIO2_LOOP_INFINITE is
    // never counted down.
    uint32_t loopsLeft = 0;
    // Set when the first pass reaches the buffer, so that the start position is computed and
    // OnBufferStart queued just once, however many passes it spans.
    bool started = false;
};

// Playback state of a source. The queue is a ring starting at head, and the read position is pos
// plus frac/2^32 frames, counted from the start of the front buffer's data, not from its play
// region.
struct SourceState
{
    WAVEFORMATEX format{};
    uint32_t bytesPerFrame = 0;
    IXAudio2VoiceCallback* callback = nullptr;
    float maxRatio = 2.0f;
    float ratio = 1.0f;
    bool running = false;
    Queued queue[XAUDIO2_MAX_QUEUED_BUFFERS];
    uint32_t head = 0, count = 0;
    uint32_t pos = 0;   // frame of the front buffer
    uint32_t frac = 0;  // fraction of a frame, 32 bits
    uint32_t carry = 0; // frames overshot past the previous buffer's end
    // Counts source frames consumed, not output frames: a pass of 480 output frames at a step of
    // 2.0 adds 960. The end of a buffer flagged XAUDIO2_END_OF_STREAM sets it back to zero.
    uint64_t samplesPlayed = 0;

    Queued& Front() { return queue[head]; }
    // The buffer that follows the front one, or null. The mixer needs it to interpolate across the
    // seam between two buffers.
    Queued* Next() { return count > 1 ? &queue[(head + 1) % XAUDIO2_MAX_QUEUED_BUFFERS] : nullptr; }
    // Needs count above zero. The slot's contents are left behind, so anything still wanted from
    // the buffer must be read before this call.
    void PopFront()
    {
        head = (head + 1) % XAUDIO2_MAX_QUEUED_BUFFERS;
        --count;
    }
};

// Joins a public voice interface with the shared core. The methods hold no logic or locking of
// their own; they pass the core to the engine, which does both.
template <class Interface> class VoiceImpl : public Interface, public VoiceCore
{
public:
    HRESULT SetEffectParameters(uint32_t effectIndex, const void* parameters, uint32_t bytes,
                                uint32_t operationSet) override;
    HRESULT GetEffectParameters(uint32_t effectIndex, void* parameters, uint32_t bytes) override;
    HRESULT SetFilterParameters(const XAUDIO2_FILTER_PARAMETERS* parameters, uint32_t operationSet) override;
    void GetFilterParameters(XAUDIO2_FILTER_PARAMETERS* parameters) override;
    HRESULT SetVolume(float volume, uint32_t operationSet) override;
    void GetVolume(float* volume) override;
    HRESULT SetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                            const float* levels, uint32_t operationSet) override;
    void GetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                         float* levels) override;
    void DestroyVoice() override;
};

class SourceVoice final : public VoiceImpl<IXAudio2SourceVoice>
{
public:
    HRESULT Start(uint32_t flags, uint32_t operationSet) override;
    HRESULT Stop(uint32_t flags, uint32_t operationSet) override;
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma) override;
    HRESULT FlushSourceBuffers() override;
    void GetState(XAUDIO2_VOICE_STATE* state) override;
    HRESULT SetFrequencyRatio(float ratio, uint32_t operationSet) override;
    void GetFrequencyRatio(float* ratio) override;

    SourceState src;
};

class SubmixVoice final : public VoiceImpl<IXAudio2SubmixVoice>
{
};

class MasterVoice final : public VoiceImpl<IXAudio2MasteringVoice>
{
};

enum class Op : uint8_t
{
    Volume,
    Matrix,
    Filter,
    Effect,
    Start,
    Stop,
    Ratio,
};

// One change to a voice, kept by value so that the caller's arrays need not outlive the call. A
// single struct serves every kind of change; op decides which of the fields have a meaning.
struct PendingOp
{
    uint32_t set = 0;
    VoiceCore* voice = nullptr;
    Op op = Op::Volume;
    float value = 0.0f;
    VoiceCore* dest = nullptr;
    uint32_t levelCount = 0;
    // Room for the largest matrix, as voices have at most XAUDIO2_MAX_CHANNELS on either side;
    // levelCount says how many entries are in use.
    float levels[XAUDIO2_MAX_CHANNELS * XAUDIO2_MAX_CHANNELS] = {};
    XAUDIO2_FILTER_PARAMETERS filter{};
    uint32_t index = 0;
    uint8_t params[sizeof(XAUDIO2FX_REVERB_PARAMETERS)] = {};
};

enum class Callback : uint8_t
{
    BufferStart,
    BufferEnd,
    LoopEnd,
    StreamEnd,
};

// A callback recorded during the pass and made later, without the engine lock. Setting voice to
// null cancels it, which is how a destroyed voice drops out of a list that is being delivered.
struct Event
{
    VoiceCore* voice;
    IXAudio2VoiceCallback* callback;
    Callback kind;
    void* context;
};

// The default level of source channel s into destination channel d (see XAudio2.h).
float DefaultLevel(uint32_t s, uint32_t d, uint32_t srcChannels, uint32_t dstChannels)
{
    if (srcChannels == dstChannels)
        return s == d ? 1.0f : 0.0f;
    // Mono goes at full level to the first two channels and nowhere else: into six channels the
    // levels are 1, 1, 0, 0, 0, 0.
    if (srcChannels == 1)
        return (d < 2) ? 1.0f : 0.0f;
    // Both sides are halved, so two full-scale channels sum to at most full scale.
    if (srcChannels == 2 && dstChannels == 1)
        return 0.5f;
    // Other pairs map by index. Stereo into six channels fills the first two; six into two drops
    // the sources numbered 2 to 5.
    return s == d ? 1.0f : 0.0f;
}

std::vector<float> DefaultMatrix(uint32_t srcChannels, uint32_t dstChannels)
{
    // Rows are destination channels, so the level of source s into destination d sits at d *
    // srcChannels + s. MixSends and the matrix calls rely on the same layout.
    std::vector<float> m(size_t(srcChannels) * dstChannels);
    for (uint32_t d = 0; d < dstChannels; ++d)
        for (uint32_t s = 0; s < srcChannels; ++s)
            m[size_t(d) * srcChannels + s] = DefaultLevel(s, d, srcChannels, dstChannels);
    return m;
}

// Frames of a pass and the sample rate decide the step of a ratio.
uint64_t StepOf(float ratio, uint32_t sourceRate, uint32_t outputRate)
{
    // The step is in source frames per output frame as 32.32 fixed point. A 22050 Hz source at
    // ratio 1 into a 44100 Hz output gives 0.5, that is 2147483648; equal rates at ratio 1 give
    // exactly 2^32, which RenderSource tests for.
    const double step = double(ratio) * double(sourceRate) / double(outputRate) * 4294967296.0;
    // At least 1, because RenderSource divides by the step and playback has to move forward.
    return uint64_t(std::llround(step < 1.0 ? 1.0 : step));
}

float Sample(const uint8_t* data, uint32_t frame, uint32_t channel, uint32_t channels, uint32_t bits)
{
    const size_t index = size_t(frame) * channels + channel;
    if (bits == 16)
    {
        // memcpy rather than a cast, since the caller's audio bytes need not be aligned for
        // int16_t.
        int16_t v;
        std::memcpy(&v, data + index * 2, 2);
        return float(v) * (1.0f / 32768.0f);
    }
    // 8-bit PCM is unsigned with its middle at 128: 0 becomes -1.0, 128 becomes 0.0 and 255
    // becomes about 0.992.
    return float(int32_t(data[index]) - 128) * (1.0f / 128.0f);
}

// Converts n frames from the frame on into planar floats (the ratio-1 path).
template <uint32_t Bits, uint32_t Channels>
void ConvertRun(const uint8_t* data, uint32_t frame, uint32_t n, float* work, uint32_t passFrames, uint32_t at)
{
    for (uint32_t c = 0; c < Channels; ++c)
    {
        // Planes are passFrames apart whatever n is; at is where this run goes on inside the pass,
        // after the frames already produced.
        float* out = work + size_t(c) * passFrames + at;
        if constexpr (Bits == 16)
        {
            const uint8_t* p = data + (size_t(frame) * Channels + c) * 2;
            for (uint32_t i = 0; i < n; ++i)
            {
                int16_t v;
                std::memcpy(&v, p + size_t(i) * Channels * 2, 2);
                out[i] = float(v) * (1.0f / 32768.0f);
            }
        }
        else
        {
            const uint8_t* p = data + size_t(frame) * Channels + c;
            for (uint32_t i = 0; i < n; ++i)
                out[i] = float(int32_t(p[size_t(i) * Channels]) - 128) * (1.0f / 128.0f);
        }
    }
}

// Interpolates n output frames whose source frames all have a successor inside the run.
template <uint32_t Bits, uint32_t Channels>
void ResampleRun(const uint8_t* data, uint32_t& pos, uint32_t& frac, uint64_t step, uint32_t n, float* work,
                 uint32_t passFrames, uint32_t at, uint64_t& consumed)
{
    // Position and fraction are joined in one 64-bit number, so that adding the step carries from
    // the fraction into the frame index by itself.
    uint64_t fixed = (uint64_t(pos) << 32) | frac;
    const uint64_t start = fixed;
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t index = uint32_t(fixed >> 32);
        // The low 32 bits are the distance toward the next frame: 0x80000000 gives 0.5, halfway
        // between frames a and b.
        const float t = float(uint32_t(fixed)) * (1.0f / 4294967296.0f);
        for (uint32_t c = 0; c < Channels; ++c)
        {
            float a, b;
            if constexpr (Bits == 16)
            {
                int16_t va, vb;
                std::memcpy(&va, data + (size_t(index) * Channels + c) * 2, 2);
                std::memcpy(&vb, data + (size_t(index + 1) * Channels + c) * 2, 2);
                a = float(va) * (1.0f / 32768.0f);
                b = float(vb) * (1.0f / 32768.0f);
            }
            else
            {
                a = float(int32_t(data[size_t(index) * Channels + c]) - 128) * (1.0f / 128.0f);
                b = float(int32_t(data[size_t(index + 1) * Channels + c]) - 128) * (1.0f / 128.0f);
            }
            work[size_t(c) * passFrames + at + i] = a + (b - a) * t;
        }
        fixed += step;
    }
    // Counts the whole frames crossed. Going from 3.5 to 6.0 adds 3, since the fractions are
    // dropped on both ends before subtracting.
    consumed += (fixed >> 32) - (start >> 32);
    pos = uint32_t(fixed >> 32);
    frac = uint32_t(fixed);
}

using ConvertFn = void (*)(const uint8_t*, uint32_t, uint32_t, float*, uint32_t, uint32_t);
using ResampleFn = void (*)(const uint8_t*, uint32_t&, uint32_t&, uint64_t, uint32_t, float*, uint32_t, uint32_t,
                            uint64_t&);

// CreateSourceVoice admits 8 or 16 bits and one or two channels only, so the four instantiations
// cover each source; a wider format would need more of them here and in PickResample.
ConvertFn PickConvert(uint32_t bits, uint32_t channels)
{
    if (bits == 16)
        return channels == 1 ? ConvertRun<16, 1> : ConvertRun<16, 2>;
    return channels == 1 ? ConvertRun<8, 1> : ConvertRun<8, 2>;
}

ResampleFn PickResample(uint32_t bits, uint32_t channels)
{
    if (bits == 16)
        return channels == 1 ? ResampleRun<16, 1> : ResampleRun<16, 2>;
    return channels == 1 ? ResampleRun<8, 1> : ResampleRun<8, 2>;
}

// Owns the voices, the output and the pending changes. The output calls RenderPass through
// PassRenderer, while callers come in through IXAudio2 and the voices; m_Lock keeps the two apart.
class Engine final : public IXAudio2, public detail::PassRenderer
{
public:
    Engine() { m_Events.reserve(1024); }
    ~Engine() override;

    // IUnknown
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override { return ++m_Refs; }
    uint32_t Release() override
    {
        const uint32_t left = --m_Refs;
        if (left == 0)
            delete this;
        return left;
    }

    // IXAudio2
    HRESULT GetDeviceCount(uint32_t* count) override;
    HRESULT GetDeviceDetails(uint32_t index, XAUDIO2_DEVICE_DETAILS* details) override;
    HRESULT Initialize(uint32_t flags, uint32_t processor) override;
    HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, uint32_t flags,
                              float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                              const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) override;
    HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, uint32_t inputChannels, uint32_t inputSampleRate,
                              uint32_t flags, uint32_t processingStage, const XAUDIO2_VOICE_SENDS* sends,
                              const XAUDIO2_EFFECT_CHAIN* effects) override;
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** voice, uint32_t inputChannels, uint32_t inputSampleRate,
                                 uint32_t flags, uint32_t deviceIndex, const XAUDIO2_EFFECT_CHAIN* effects) override;
    HRESULT StartEngine() override;
    void StopEngine() override;
    HRESULT CommitChanges(uint32_t operationSet) override;

    // PassRenderer
    void RenderPass(float* interleaved) override;

    // Voice operations.
    HRESULT SetEffectParameters(VoiceCore* v, uint32_t index, const void* parameters, uint32_t bytes, uint32_t set);
    HRESULT GetEffectParameters(VoiceCore* v, uint32_t index, void* parameters, uint32_t bytes);
    HRESULT SetFilterParameters(VoiceCore* v, const XAUDIO2_FILTER_PARAMETERS* parameters, uint32_t set);
    void GetFilterParameters(VoiceCore* v, XAUDIO2_FILTER_PARAMETERS* parameters);
    HRESULT SetVolume(VoiceCore* v, float volume, uint32_t set);
    void GetVolume(VoiceCore* v, float* volume);
    HRESULT SetOutputMatrix(VoiceCore* v, IXAudio2Voice* destination, uint32_t sourceChannels,
                            uint32_t destinationChannels, const float* levels, uint32_t set);
    void GetOutputMatrix(VoiceCore* v, IXAudio2Voice* destination, uint32_t sourceChannels,
                         uint32_t destinationChannels, float* levels);
    void DestroyVoice(VoiceCore* v);
    HRESULT StartStop(SourceVoice* v, bool start, uint32_t flags, uint32_t set);
    HRESULT Submit(SourceVoice* v, const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma);
    HRESULT Flush(SourceVoice* v);
    void GetState(SourceVoice* v, XAUDIO2_VOICE_STATE* state);
    HRESULT SetFrequencyRatio(SourceVoice* v, float ratio, uint32_t set);
    void GetFrequencyRatio(SourceVoice* v, float* ratio);

    void SetObserver(detail::PassObserver* observer)
    {
        // Taking the callback lock means that, once this returns to another thread, the previous
        // observer is no longer being called and may be freed.
        std::lock_guard<std::recursive_mutex> callbacks(m_CallbackLock);
        m_Observer = observer;
    }

    HeadlessOutput* GetHeadless()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The pointer belongs to m_Output and dies with it, that is, when the mastering voice or
        // the engine is destroyed. It is null before a mastering voice has opened its output.
        return m_Output ? m_Output->AsHeadless() : nullptr;
    }

private:
    // Under m_Lock.
    bool Owns(const VoiceCore* v) const;
    VoiceCore* Core(IXAudio2Voice* voice) const;
    Send* FindSend(VoiceCore* v, IXAudio2Voice* destination);
    HRESULT BuildSends(VoiceCore* v, const XAUDIO2_VOICE_SENDS* sends);
    void Apply(const PendingOp& op);
    HRESULT Queue(PendingOp& op);
    void RenderSource(SourceVoice* v);
    void ProcessSubmix(VoiceCore* v);
    void Filter(VoiceCore* v, float* planes, uint32_t channels);
    void MixSends(VoiceCore* v, const float* planes, uint32_t channels);
    // Called under m_Lock, where a callback must not run because it may call back into the engine.
    // The event waits in m_Events for the end of a pass.
    void Emit(SourceVoice* v, Callback kind, void* context)
    {
        if (v->src.callback != nullptr)
            m_Events.push_back({v, v->src.callback, kind, context});
    }
    void Forget(VoiceCore* v);
    void DestroyAll();

    // Starts at 1 for the creator; CoCreateInstance gives that reference back after its
    // QueryInterface.
    std::atomic<uint32_t> m_Refs{1};
    // Not recursive: the private helpers assume it is held and must not take it. Where both locks
    // are needed, m_CallbackLock comes first; the reverse order could deadlock against
    // DestroyVoice.
    std::mutex m_Lock;
    // Recursive, so that a callback, which runs with this lock held, may itself destroy a voice.
    std::recursive_mutex m_CallbackLock;
    bool m_Initialized = false;
    bool m_Headless = true;
    // Remembered apart from the output, so that a StopEngine made before any mastering voice
    // exists is applied once the output is opened.
    bool m_Stopped = false;
    std::vector<detail::DeviceInfo> m_Devices;
    std::vector<SourceVoice*> m_Sources;
    std::vector<SubmixVoice*> m_Submixes; // by stage, then creation
    MasterVoice* m_Master = nullptr;
    std::unique_ptr<detail::Output> m_Output;
    // Frames in one pass, fixed when the mastering voice is created. The spacing of all sample
    // planes follows from it.
    uint32_t m_PassFrames = 0;
    uint32_t m_NextOrder = 0;
    std::vector<PendingOp> m_Pending;
    // Events gathered so far. RenderPass swaps this list with m_Delivering, so callbacks that
    // cause new events add to this one and not to the list being walked.
    std::vector<Event> m_Events;
    std::vector<Event> m_Delivering;
    detail::PassObserver* m_Observer = nullptr; // under m_CallbackLock
};

// --- Voice forwarding -------------------------------------------------------------------------

template <class I>
HRESULT VoiceImpl<I>::SetEffectParameters(uint32_t effectIndex, const void* parameters, uint32_t bytes,
                                          uint32_t operationSet)
{
    return engine->SetEffectParameters(this, effectIndex, parameters, bytes, operationSet);
}
template <class I> HRESULT VoiceImpl<I>::GetEffectParameters(uint32_t effectIndex, void* parameters, uint32_t bytes)
{
    return engine->GetEffectParameters(this, effectIndex, parameters, bytes);
}
template <class I>
HRESULT VoiceImpl<I>::SetFilterParameters(const XAUDIO2_FILTER_PARAMETERS* parameters, uint32_t operationSet)
{
    return engine->SetFilterParameters(this, parameters, operationSet);
}
template <class I> void VoiceImpl<I>::GetFilterParameters(XAUDIO2_FILTER_PARAMETERS* parameters)
{
    engine->GetFilterParameters(this, parameters);
}
template <class I> HRESULT VoiceImpl<I>::SetVolume(float v, uint32_t operationSet)
{
    return engine->SetVolume(this, v, operationSet);
}
template <class I> void VoiceImpl<I>::GetVolume(float* v)
{
    engine->GetVolume(this, v);
}
template <class I>
HRESULT VoiceImpl<I>::SetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels,
                                      uint32_t destinationChannels, const float* levels, uint32_t operationSet)
{
    return engine->SetOutputMatrix(this, destination, sourceChannels, destinationChannels, levels, operationSet);
}
template <class I>
void VoiceImpl<I>::GetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels, uint32_t destinationChannels,
                                   float* levels)
{
    engine->GetOutputMatrix(this, destination, sourceChannels, destinationChannels, levels);
}
template <class I> void VoiceImpl<I>::DestroyVoice()
{
    engine->DestroyVoice(this);
}

HRESULT SourceVoice::Start(uint32_t flags, uint32_t operationSet)
{
    return engine->StartStop(this, true, flags, operationSet);
}
HRESULT SourceVoice::Stop(uint32_t flags, uint32_t operationSet)
{
    return engine->StartStop(this, false, flags, operationSet);
}
HRESULT SourceVoice::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma)
{
    return engine->Submit(this, buffer, wma);
}
HRESULT SourceVoice::FlushSourceBuffers()
{
    return engine->Flush(this);
}
void SourceVoice::GetState(XAUDIO2_VOICE_STATE* state)
{
    engine->GetState(this, state);
}
HRESULT SourceVoice::SetFrequencyRatio(float ratio, uint32_t operationSet)
{
    return engine->SetFrequencyRatio(this, ratio, operationSet);
}
void SourceVoice::GetFrequencyRatio(float* ratio)
{
    engine->GetFrequencyRatio(this, ratio);
}

// --- Engine -----------------------------------------------------------------------------------

Engine::~Engine()
{
    // Closed before either lock is taken, because a pass still running needs both locks to finish.
    if (m_Output)
        m_Output->Close();
    std::lock_guard<std::recursive_mutex> callbacks(m_CallbackLock);
    std::lock_guard<std::mutex> lock(m_Lock);
    DestroyAll();
    m_Output.reset();
}

// Takes the voices down in one go, without adjusting sender counts, since both ends of every send
// disappear here. The caller holds both locks.
void Engine::DestroyAll()
{
    auto release = [](VoiceCore* v)
    {
        for (EffectSlot& e : v->effects)
            e.effect->Release();
        delete v;
    };
    for (SourceVoice* v : m_Sources)
        release(v);
    for (SubmixVoice* v : m_Submixes)
        release(v);
    if (m_Master != nullptr)
        release(m_Master);
    m_Sources.clear();
    m_Submixes.clear();
    m_Master = nullptr;
    m_Pending.clear();
    m_Events.clear();
    m_Delivering.clear();
}

HRESULT Engine::QueryInterface(const GUID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IXAudio2 || iid == IID_IUnknown)
    {
        AddRef();
        *object = static_cast<IXAudio2*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT Engine::Initialize(uint32_t flags, uint32_t processor)
{
    (void)flags;
    (void)processor;
    std::lock_guard<std::mutex> lock(m_Lock);
    // A second call succeeds and changes nothing: the device list is the one taken by the first
    // call, and indices into it stay valid.
    if (m_Initialized)
        return S_OK;
    m_Headless = detail::ChooseHeadless();
    m_Devices = detail::ListDevices(m_Headless);
    m_Initialized = true;
    return S_OK;
}

HRESULT Engine::GetDeviceCount(uint32_t* count)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (count == nullptr)
        return E_POINTER;
    if (!m_Initialized)
        return XAUDIO2_E_INVALID_CALL;
    *count = uint32_t(m_Devices.size());
    return S_OK;
}

HRESULT Engine::GetDeviceDetails(uint32_t index, XAUDIO2_DEVICE_DETAILS* details)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (details == nullptr)
        return E_POINTER;
    if (!m_Initialized)
        return XAUDIO2_E_INVALID_CALL;
    if (index >= m_Devices.size())
        return E_INVALIDARG;
    const detail::DeviceInfo& d = m_Devices[index];
    std::memset(details, 0, sizeof(*details));
    // snprintf cuts an overlong name to the field and still ends it with a zero.
    std::snprintf(details->DeviceID, sizeof(details->DeviceID), "%s", d.id.c_str());
    std::snprintf(details->DisplayName, sizeof(details->DisplayName), "%s", d.name.c_str());
    details->Role = index == 0 ? 0xF : 0;
    WAVEFORMATEXTENSIBLE& f = details->OutputFormat;
    f.Format = MakePcmFormat(uint16_t(d.channels), d.rate, 16);
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The bytes that WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX: 2 for the valid bits, 4 for the
    // channel mask and 16 for the subformat GUID.
    f.Format.cbSize = 22;
    f.wValidBitsPerSample = 16;
    // Sets one bit per channel, so 2 channels give 0x3 and 6 give 0x3F. Counts from 32 up are
    // handled apart because shifting a 32-bit value by 32 is undefined.
    f.dwChannelMask = d.channels >= 32 ? 0xFFFFFFFFu : ((1u << d.channels) - 1u);
    return S_OK;
}

bool Engine::Owns(const VoiceCore* v) const
{
    return v != nullptr && v->engine == this;
}

// The interface and VoiceCore are unrelated bases of the voice classes, so the way across is a
// dynamic_cast. A null pointer and a voice of another engine both come back as null.
VoiceCore* Engine::Core(IXAudio2Voice* voice) const
{
    VoiceCore* core = voice != nullptr ? dynamic_cast<VoiceCore*>(voice) : nullptr;
    return Owns(core) ? core : nullptr;
}

HRESULT Engine::BuildSends(VoiceCore* v, const XAUDIO2_VOICE_SENDS* sends)
{
    // Targets are gathered and checked first, and sends are made only when all of them pass. A
    // refused list therefore leaves no sends behind and no sender count raised.
    std::vector<VoiceCore*> targets;
    // No list means one send to the mastering voice. That differs from a list with SendCount 0,
    // which leaves the voice without sends: it still plays and advances but reaches no output.
    if (sends == nullptr)
    {
        if (m_Master == nullptr)
            return XAUDIO2_E_INVALID_CALL;
        targets.push_back(m_Master);
    }
    else
    {
        if (sends->SendCount > 0 && sends->pSends == nullptr)
            return E_INVALIDARG;
        for (uint32_t i = 0; i < sends->SendCount; ++i)
        {
            VoiceCore* d = Core(sends->pSends[i].pOutputVoice);
            if (d == nullptr || d->kind == Kind::Source || d == v)
                return E_INVALIDARG;
            // Strictly rising stages rule out cycles, and they let one sweep over the sorted
            // submixes process each voice after the submixes that feed it. A send from stage 1 to
            // stage 1 is refused.
            if (v->kind == Kind::Submix && d->kind == Kind::Submix && d->stage <= v->stage)
                return E_INVALIDARG;
            // A destination may appear once, because FindSend and the Matrix operation identify a
            // send by its destination alone.
            if (std::find(targets.begin(), targets.end(), d) != targets.end())
                return E_INVALIDARG;
            targets.push_back(d);
        }
    }
    for (VoiceCore* d : targets)
    {
        Send s;
        s.dest = d;
        s.matrix = DefaultMatrix(v->outChannels, d->inChannels);
        v->sends.push_back(std::move(s));
        ++d->senders;
    }
    return S_OK;
}

HRESULT Engine::CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, uint32_t flags,
                                  float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                  const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects)
{
    if (voice == nullptr || format == nullptr)
        return E_POINTER;
    *voice = nullptr;
    const WAVEFORMATEX& f = *format;
    // The block size must agree with channels and bits, for example 4 bytes for 16-bit stereo,
    // because Submit derives frame counts from it while the mixer addresses samples by channels
    // and bits.
    if (f.wFormatTag != WAVE_FORMAT_PCM || (f.nChannels != 1 && f.nChannels != 2) ||
        (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8) ||
        f.nSamplesPerSec < XAUDIO2_MIN_SAMPLE_RATE || f.nSamplesPerSec > XAUDIO2_MAX_SAMPLE_RATE)
        return E_INVALIDARG;
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // It also keeps the bounds of the clamp in SetFrequencyRatio in order.
    if (!(maxFrequencyRatio >= XAUDIO2_MIN_FREQ_RATIO && maxFrequencyRatio <= XAUDIO2_MAX_FREQ_RATIO))
        return E_INVALIDARG;
    if ((flags & ~(XAUDIO2_VOICE_NOPITCH | XAUDIO2_VOICE_USEFILTER | XAUDIO2_VOICE_MUSIC)) != 0)
        return E_INVALIDARG;
    if (effects != nullptr && effects->EffectCount != 0)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Lock);
    // The mastering voice has to exist first: it sets the pass length that sizes the work planes
    // and is the default destination.
    if (!m_Initialized || m_Master == nullptr)
        return XAUDIO2_E_INVALID_CALL;
    auto* v = new (std::nothrow) SourceVoice();
    if (v == nullptr)
        return E_OUTOFMEMORY;
    v->engine = this;
    v->kind = Kind::Source;
    v->inChannels = v->outChannels = f.nChannels;
    v->rate = f.nSamplesPerSec;
    v->flags = flags;
    v->order = m_NextOrder++;
    v->useFilter = (flags & XAUDIO2_VOICE_USEFILTER) != 0;
    v->src.format = f;
    v->src.bytesPerFrame = f.nBlockAlign;
    v->src.callback = callback;
    v->src.maxRatio = maxFrequencyRatio;
    const HRESULT hr = BuildSends(v, sends);
    if (FAILED(hr))
    {
        for (Send& s : v->sends)
            --s.dest->senders;
        delete v;
        return hr;
    }
    // Allocated here so that a pass does not have to allocate while it holds the engine lock.
    v->work.assign(size_t(v->outChannels) * m_PassFrames, 0.0f);
    m_Sources.push_back(v);
    *voice = v;
    return S_OK;
}

HRESULT Engine::CreateSubmixVoice(IXAudio2SubmixVoice** voice, uint32_t inputChannels, uint32_t inputSampleRate,
                                  uint32_t flags, uint32_t processingStage, const XAUDIO2_VOICE_SENDS* sends,
                                  const XAUDIO2_EFFECT_CHAIN* effects)
{
    if (voice == nullptr)
        return E_POINTER;
    *voice = nullptr;
    if (inputChannels < 1 || inputChannels > XAUDIO2_MAX_CHANNELS || (flags & ~XAUDIO2_VOICE_USEFILTER) != 0)
        return E_INVALIDARG;
    if (effects != nullptr && effects->EffectCount > 0 && effects->pEffectDescriptors == nullptr)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Initialized || m_Master == nullptr)
        return XAUDIO2_E_INVALID_CALL;
    if (inputSampleRate != m_Master->rate)
        return E_INVALIDARG; // every voice after the sources runs at the mastering rate
    auto* v = new (std::nothrow) SubmixVoice();
    if (v == nullptr)
        return E_OUTOFMEMORY;
    v->engine = this;
    v->kind = Kind::Submix;
    v->inChannels = inputChannels;
    v->rate = inputSampleRate;
    v->flags = flags;
    v->stage = processingStage;
    v->order = m_NextOrder++;
    v->useFilter = (flags & XAUDIO2_VOICE_USEFILTER) != 0;
    // Follows the width through the chain: each effect takes what the one before it puts out. The
    // last width becomes outChannels, which the send matrices and the filter work with.
    uint32_t channels = inputChannels;
    bool ok = true;
    for (uint32_t i = 0; effects != nullptr && i < effects->EffectCount && ok; ++i)
    {
        const XAUDIO2_EFFECT_DESCRIPTOR& d = effects->pEffectDescriptors[i];
        auto* reverb = dynamic_cast<detail::ReverbEffect*>(d.pEffect);
        // Only effects of this module's ReverbEffect class are accepted, and Bind has to agree to
        // the channel pair and the rate. The first refusal ends the loop and fails the creation.
        ok = reverb != nullptr && reverb->Bind(channels, d.OutputChannels, inputSampleRate);
        if (ok)
        {
            // The voice keeps its own reference, so the caller may release the effect after this
            // call. It is taken only after Bind succeeded, which keeps slots and references equal
            // in number for the cleanup below.
            reverb->AddRef();
            v->effects.push_back({reverb, d.InitialState, d.OutputChannels});
            channels = d.OutputChannels;
        }
    }
    v->outChannels = channels;
    const HRESULT hr = ok ? BuildSends(v, sends) : E_INVALIDARG;
    if (FAILED(hr))
    {
        for (Send& s : v->sends)
            --s.dest->senders;
        for (EffectSlot& e : v->effects)
            e.effect->Release();
        delete v;
        return hr;
    }
    v->input.assign(size_t(v->inChannels) * m_PassFrames, 0.0f);
    // Sized for the largest channel count rather than outChannels, as an effect in the middle of
    // the chain may be wider than the last one.
    v->work.assign(size_t(XAUDIO2_MAX_CHANNELS) * m_PassFrames, 0.0f);
    v->work2.assign(size_t(XAUDIO2_MAX_CHANNELS) * m_PassFrames, 0.0f);
    // Keeps m_Submixes sorted on insertion, so the pass can walk it in order. With stages 0, 1, 1
    // present, a new voice of stage 0 goes in at index 1.
    auto at = std::upper_bound(m_Submixes.begin(), m_Submixes.end(), v, [](const SubmixVoice* a, const SubmixVoice* b)
                               { return a->stage != b->stage ? a->stage < b->stage : a->order < b->order; });
    m_Submixes.insert(at, v);
    *voice = v;
    return S_OK;
}

HRESULT Engine::CreateMasteringVoice(IXAudio2MasteringVoice** voice, uint32_t inputChannels,
                                     uint32_t inputSampleRate, uint32_t flags, uint32_t deviceIndex,
                                     const XAUDIO2_EFFECT_CHAIN* effects)
{
    if (voice == nullptr)
        return E_POINTER;
    *voice = nullptr;
    if (flags != 0 || (effects != nullptr && effects->EffectCount != 0))
        return E_INVALIDARG;
    detail::DeviceInfo device;
    MasterVoice* v = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_Initialized || m_Master != nullptr)
            return XAUDIO2_E_INVALID_CALL;
        if (deviceIndex >= m_Devices.size())
            return E_INVALIDARG;
        device = m_Devices[deviceIndex];
        // Zero for channels or rate means the device's own value; the range check below applies to
        // the result either way.
        const uint32_t channels = inputChannels == 0 ? device.channels : inputChannels;
        const uint32_t rate = inputSampleRate == 0 ? device.rate : inputSampleRate;
        if (channels < 1 || channels > XAUDIO2_MAX_CHANNELS || rate < XAUDIO2_MIN_SAMPLE_RATE ||
            rate > XAUDIO2_MAX_SAMPLE_RATE)
            return E_INVALIDARG;
        v = new (std::nothrow) MasterVoice();
        if (v == nullptr)
            return E_OUTOFMEMORY;
        v->engine = this;
        v->kind = Kind::Master;
        v->inChannels = v->outChannels = channels;
        v->rate = rate;
        v->order = m_NextOrder++;
        // A pass is a hundredth of a second: 480 frames at 48000 Hz, 441 at 44100 Hz. The division
        // rounds down, so 22050 Hz gives 220.
        m_PassFrames = std::max(1u, rate / 100);
        v->input.assign(size_t(channels) * m_PassFrames, 0.0f);
        // Registered before the output opens, so that a pass arriving at once finds the voice and
        // a second mastering voice is refused in the meantime.
        m_Master = v;
    }
    // Made and opened without m_Lock, since an opened output may start calling RenderPass, which
    // takes that lock.
    std::unique_ptr<detail::Output> output =
        m_Headless ? detail::MakeMemoryOutput(GetHeadlessClock()) : detail::MakeDeviceOutput(device);
    // A device that cannot be opened is not an error for the caller: a real-time memory output
    // takes its place, so buffers are still consumed and callbacks still come. The call fails only
    // if that output does not open either.
    if (output == nullptr || !output->Open(this, v->inChannels, v->rate, m_PassFrames))
    {
        const std::string problem = output != nullptr ? output->Problem() : std::string();
        output = detail::MakeMemoryOutput(HeadlessClock::RealTime);
        std::fprintf(stderr, "WARNING: the audio device \"%s\" cannot be opened%s%s%s; mixing without output\n",
                     device.name.c_str(), problem.empty() ? "" : " (", problem.c_str(), problem.empty() ? "" : ")");
        if (!output->Open(this, v->inChannels, v->rate, m_PassFrames))
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Master = nullptr;
            delete v;
            return XAUDIO2_E_DEVICE_INVALIDATED;
        }
    }
    if (m_Stopped)
        output->SetPaused(true);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Output = std::move(output);
    }
    *voice = v;
    return S_OK;
}

HRESULT Engine::StartEngine()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Stopped = false;
    if (m_Output)
        m_Output->SetPaused(false);
    return S_OK;
}

// Pauses the output only. Voices keep their running flag, queue and position, so StartEngine goes
// on from the same place.
void Engine::StopEngine()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Stopped = true;
    if (m_Output)
        m_Output->SetPaused(true);
}

HRESULT Engine::CommitChanges(uint32_t operationSet)
{
    // Held over the whole loop, and a pass renders under the same lock, so the changes of a set
    // take effect together between two passes.
    std::lock_guard<std::mutex> lock(m_Lock);
    size_t kept = 0;
    // Applies matching changes in the order they were made, so the later of two volumes wins, and
    // moves the rest to the front in place. With sets 1, 2, 1 and a commit of 1, the change of set
    // 2 ends up at index 0.
    for (size_t i = 0; i < m_Pending.size(); ++i)
    {
        if (operationSet == XAUDIO2_COMMIT_ALL || m_Pending[i].set == operationSet)
            Apply(m_Pending[i]);
        else
            m_Pending[kept++] = m_Pending[i];
    }
    m_Pending.resize(kept);
    return S_OK;
}

// The common end of the setters, called under m_Lock after the arguments have been checked.
// Immediate changes skip the list, so they do not wait behind changes already pending for the
// voice.
HRESULT Engine::Queue(PendingOp& op)
{
    if (op.set == XAUDIO2_COMMIT_NOW)
        Apply(op);
    else
        m_Pending.push_back(op);
    return S_OK;
}

// Checks nothing: whoever builds a PendingOp must have validated it. The setters do so when
// called, and Forget removes the entries of a destroyed voice, so the pointers are still good at
// commit time.
void Engine::Apply(const PendingOp& op)
{
    VoiceCore* v = op.voice;
    switch (op.op)
    {
    case Op::Volume:
        v->volume = op.value;
        break;
    case Op::Matrix:
        // Looks the send up by destination again instead of keeping a pointer to it; levelCount
        // was checked against both channel counts, so the copy fills the matrix exactly.
        for (Send& s : v->sends)
            if (s.dest == op.dest)
                std::copy(op.levels, op.levels + op.levelCount, s.matrix.begin());
        break;
    case Op::Filter:
        v->filter = op.filter;
        break;
    case Op::Effect:
        v->effects[op.index].effect->SetParameters(op.params, sizeof(op.params));
        break;
    case Op::Start:
        // The cast holds because Start, Stop and Ratio operations are built only by methods that
        // take a SourceVoice.
        static_cast<SourceVoice*>(v)->src.running = true;
        break;
    case Op::Stop:
        static_cast<SourceVoice*>(v)->src.running = false;
        break;
    case Op::Ratio:
        static_cast<SourceVoice*>(v)->src.ratio = op.value;
        break;
    }
}

HRESULT Engine::SetEffectParameters(VoiceCore* v, uint32_t index, const void* parameters, uint32_t bytes,
                                    uint32_t set)
{
    // The caller's block is checked and copied to a local first, so bad parameters are reported at
    // once and not at the commit.
    XAUDIO2FX_REVERB_PARAMETERS p;
    const HRESULT hr = ReadReverbParameters(parameters, bytes, p);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (index >= v->effects.size())
        return E_INVALIDARG;
    PendingOp op;
    op.set = set;
    op.voice = v;
    op.op = Op::Effect;
    op.index = index;
    std::memcpy(op.params, &p, sizeof(p));
    return Queue(op);
}

HRESULT Engine::GetEffectParameters(VoiceCore* v, uint32_t index, void* parameters, uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (index >= v->effects.size())
        return E_INVALIDARG;
    // Reads what the effect holds now; a change still waiting for its commit does not show. The
    // other getters behave the same way.
    return v->effects[index].effect->GetParameters(parameters, bytes);
}

HRESULT Engine::SetFilterParameters(VoiceCore* v, const XAUDIO2_FILTER_PARAMETERS* parameters, uint32_t set)
{
    if (parameters == nullptr)
        return E_POINTER;
    // The flag is fixed when the voice is created, so it can be read before taking the lock.
    if (!v->useFilter)
        return XAUDIO2_E_INVALID_CALL;
    // The negated comparisons also refuse NaN, which would otherwise enter the filter state and
    // stay there through every later sample.
    if (parameters->Type != LowPassFilter || !(parameters->Frequency >= 0.0f) ||
        parameters->Frequency > XAUDIO2_MAX_FILTER_FREQUENCY || !(parameters->OneOverQ > 0.0f) ||
        parameters->OneOverQ > XAUDIO2_MAX_FILTER_ONEOVERQ)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Lock);
    PendingOp op;
    op.set = set;
    op.voice = v;
    op.op = Op::Filter;
    op.filter = *parameters;
    return Queue(op);
}

void Engine::GetFilterParameters(VoiceCore* v, XAUDIO2_FILTER_PARAMETERS* parameters)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (parameters != nullptr)
        *parameters = v->filter;
}

HRESULT Engine::SetVolume(VoiceCore* v, float volume, uint32_t set)
{
    // Refuses NaN and infinity along with values that are too large. Negative volumes within the
    // limit pass and invert the signal.
    if (!(std::fabs(volume) <= XAUDIO2_MAX_VOLUME_LEVEL))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Lock);
    PendingOp op;
    op.set = set;
    op.voice = v;
    op.op = Op::Volume;
    op.value = volume;
    return Queue(op);
}

void Engine::GetVolume(VoiceCore* v, float* volume)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (volume != nullptr)
        *volume = v->volume;
}

Send* Engine::FindSend(VoiceCore* v, IXAudio2Voice* destination)
{
    // Without a destination the send must be unambiguous, so this works for a voice with exactly
    // one send and fails with none or several.
    if (destination == nullptr)
        return v->sends.size() == 1 ? &v->sends[0] : nullptr;
    VoiceCore* d = Core(destination);
    for (Send& s : v->sends)
        if (s.dest == d)
            return &s;
    return nullptr;
}

HRESULT Engine::SetOutputMatrix(VoiceCore* v, IXAudio2Voice* destination, uint32_t sourceChannels,
                                uint32_t destinationChannels, const float* levels, uint32_t set)
{
    if (levels == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Lock);
    Send* s = FindSend(v, destination);
    // The caller states both channel counts, and they must equal those of the voice and its
    // destination. This protects the read of levels just below as much as the matrix itself.
    if (s == nullptr || sourceChannels != v->outChannels || destinationChannels != s->dest->inChannels)
        return E_INVALIDARG;
    const uint32_t n = sourceChannels * destinationChannels;
    for (uint32_t i = 0; i < n; ++i)
        if (!(std::fabs(levels[i]) <= XAUDIO2_MAX_VOLUME_LEVEL))
            return E_INVALIDARG;
    PendingOp op;
    op.set = set;
    op.voice = v;
    op.op = Op::Matrix;
    op.dest = s->dest;
    op.levelCount = n;
    std::copy(levels, levels + n, op.levels);
    return Queue(op);
}

void Engine::GetOutputMatrix(VoiceCore* v, IXAudio2Voice* destination, uint32_t sourceChannels,
                             uint32_t destinationChannels, float* levels)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Send* s = FindSend(v, destination);
    // Nothing is returned to show a mismatch; levels is simply left unwritten. On success it
    // receives sourceChannels * destinationChannels values, so the caller must provide that much
    // room.
    if (levels == nullptr || s == nullptr || sourceChannels != v->outChannels ||
        destinationChannels != s->dest->inChannels)
        return;
    std::copy(s->matrix.begin(), s->matrix.end(), levels);
}

// Cuts the ties of a voice about to be deleted. It must run under both locks and before the voice
// leaves memory, as the sends and effects are read from it.
void Engine::Forget(VoiceCore* v)
{
    // Changes waiting for a commit and callbacks not yet delivered go with the voice.
    m_Pending.erase(std::remove_if(m_Pending.begin(), m_Pending.end(),
                                   [v](const PendingOp& op) { return op.voice == v || op.dest == v; }),
                    m_Pending.end());
    for (Event& e : m_Events)
        if (e.voice == v)
            e.voice = nullptr;
    // Covers a destroy made from inside a callback, or between the end of a mix and its delivery.
    // Entries are nulled and not erased because RenderPass may be walking the list by index.
    for (Event& e : m_Delivering)
        if (e.voice == v)
            e.voice = nullptr;
    for (Send& s : v->sends)
        --s.dest->senders;
    for (EffectSlot& e : v->effects)
        e.effect->Release();
}

void Engine::DestroyVoice(VoiceCore* v)
{
    if (v->kind == Kind::Master)
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            // A mastering voice with senders is left alone, so the voices that feed it have to be
            // destroyed first. The call has no result to report the refusal.
            if (m_Master != v || v->senders > 0)
                return;
        }
        // Closed with neither lock held, because a pass in progress needs both of them to finish.
        if (m_Output)
            m_Output->Close();
        std::lock_guard<std::recursive_mutex> callbacks(m_CallbackLock);
        std::lock_guard<std::mutex> lock(m_Lock);
        Forget(v);
        m_Master = nullptr;
        m_Output.reset();
        delete v;
        return;
    }
    // Waits for callbacks running on another thread; after this call none of the voice's callbacks
    // is active or still to come. Called from within a callback, it passes at once.
    std::lock_guard<std::recursive_mutex> callbacks(m_CallbackLock);
    std::lock_guard<std::mutex> lock(m_Lock);
    // As for the mastering voice, a submix that still has senders is kept without notice.
    if (v->senders > 0)
        return;
    Forget(v);
    if (v->kind == Kind::Source)
        m_Sources.erase(std::find(m_Sources.begin(), m_Sources.end(), static_cast<SourceVoice*>(v)));
    else
        m_Submixes.erase(std::find(m_Submixes.begin(), m_Submixes.end(), static_cast<SubmixVoice*>(v)));
    delete v;
}

HRESULT Engine::StartStop(SourceVoice* v, bool start, uint32_t flags, uint32_t set)
{
    if (flags != 0)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Lock);
    PendingOp op;
    op.set = set;
    op.voice = v;
    // Either change touches only the running flag. A stopped voice keeps its queue and exact
    // position, and a later Start resumes there.
    op.op = start ? Op::Start : Op::Stop;
    return Queue(op);
}

HRESULT Engine::Submit(SourceVoice* v, const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA* wma)
{
    if (buffer == nullptr)
        return E_POINTER;
    if (wma != nullptr)
        return E_INVALIDARG; // PCM voices take no packet table
    const XAUDIO2_BUFFER& b = *buffer;
    // Rounds down, so an incomplete frame at the end is ignored: 10 bytes of 4-byte frames count
    // as 2.
    const uint32_t frames = v->src.bytesPerFrame == 0 ? 0 : b.AudioBytes / v->src.bytesPerFrame;
    if (b.pAudioData == nullptr || frames == 0 || (b.Flags & ~XAUDIO2_END_OF_STREAM) != 0)
        return E_INVALIDARG;
    // Added in 64 bits, because a large PlayBegin plus PlayLength could wrap around in 32 bits and
    // slip under the limit.
    if (b.PlayBegin >= frames || uint64_t(b.PlayBegin) + b.PlayLength > frames)
        return E_INVALIDARG;
    Queued q;
    q.desc = b;
    q.playBegin = b.PlayBegin;
    // A PlayLength of 0 means up to the end of the data. Both ends count from the start of the
    // data: begin 100 with length 400 plays frames 100 to 499.
    q.playEnd = b.PlayLength == 0 ? frames : b.PlayBegin + b.PlayLength;
    if (b.LoopCount == 0)
    {
        // Loop bounds without a loop count are refused rather than ignored.
        if (b.LoopBegin != 0 || b.LoopLength != 0)
            return E_INVALIDARG;
    }
    else
    {
        if (b.LoopCount > XAUDIO2_MAX_LOOP_COUNT && b.LoopCount != XAUDIO2_LOOP_INFINITE)
            return E_INVALIDARG;
        const uint64_t loopEnd = b.LoopLength == 0 ? q.playEnd : uint64_t(b.LoopBegin) + b.LoopLength;
        // The loop must be non-empty, end inside the play region and end after its beginning. With
        // a play region of 100 to 500, a loop at 200 of length 0 runs to 500, while length 400
        // would reach 600 and is refused. A loop may begin before playBegin.
        if (b.LoopBegin >= q.playEnd || loopEnd <= q.playBegin || loopEnd > q.playEnd || loopEnd <= b.LoopBegin)
            return E_INVALIDARG;
        q.loopBegin = b.LoopBegin;
        q.loopEnd = uint32_t(loopEnd);
        q.loopsLeft = b.LoopCount;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    SourceState& s = v->src;
    if (s.count >= XAUDIO2_MAX_QUEUED_BUFFERS)
        return XAUDIO2_E_INVALID_CALL;
    // The new buffer goes just behind the last one, wrapping at the end of the array. The
    // full-queue test above keeps this from landing on the front buffer.
    s.queue[(s.head + s.count) % XAUDIO2_MAX_QUEUED_BUFFERS] = q;
    ++s.count;
    return S_OK;
}

HRESULT Engine::Flush(SourceVoice* v)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    SourceState& s = v->src;
    // A running voice keeps its front buffer, which plays to its end; a stopped voice loses
    // everything, even a buffer that is half played.
    const uint32_t keep = (s.running && s.count > 0) ? 1 : 0;
    // Dropped buffers still get their OnBufferEnd, so the owner can free the data. As with other
    // events it is delivered at the end of a pass, not from this call.
    for (uint32_t i = keep; i < s.count; ++i)
        Emit(v, Callback::BufferEnd, s.queue[(s.head + i) % XAUDIO2_MAX_QUEUED_BUFFERS].desc.pContext);
    s.count = keep;
    // With the queue empty the position means nothing, and a leftover fraction or carry would
    // shift the start of the next buffer.
    if (keep == 0)
    {
        s.pos = 0;
        s.frac = 0;
        s.carry = 0;
    }
    return S_OK;
}

void Engine::GetState(SourceVoice* v, XAUDIO2_VOICE_STATE* state)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (state == nullptr)
        return;
    const SourceState& s = v->src;
    // The context of the buffer at the front, which may not have started yet; null when the queue
    // is empty.
    state->pCurrentBufferContext = s.count > 0 ? s.queue[s.head].desc.pContext : nullptr;
    state->BuffersQueued = s.count;
    state->SamplesPlayed = s.samplesPlayed;
}

HRESULT Engine::SetFrequencyRatio(SourceVoice* v, float ratio, uint32_t set)
{
    // Blocks only changes of the ratio. A source whose rate differs from the mastering rate is
    // still resampled.
    if ((v->flags & XAUDIO2_VOICE_NOPITCH) != 0)
        return XAUDIO2_E_INVALID_CALL;
    if (std::isnan(ratio))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_Lock);
    PendingOp op;
    op.set = set;
    op.voice = v;
    op.op = Op::Ratio;
    // Out-of-range ratios are brought to the nearest limit without an error: 3.0 on a voice made
    // with a maximum of 2.0 becomes 2.0. NaN had to be refused earlier, since clamp would let it
    // through.
    op.value = std::clamp(ratio, XAUDIO2_MIN_FREQ_RATIO, v->src.maxRatio);
    return Queue(op);
}

void Engine::GetFrequencyRatio(SourceVoice* v, float* ratio)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (ratio != nullptr)
        *ratio = v->src.ratio;
}

// --- Mixing -----------------------------------------------------------------------------------

void Engine::RenderSource(SourceVoice* v)
{
    // Fills one pass of planes. Each turn of the loop either settles a boundary (start, loop, end)
    // without output or produces a run of frames by the fastest method that fits the position,
    // until the pass is full or the queue is empty.
    SourceState& s = v->src;
    const uint32_t passFrames = m_PassFrames;
    const uint32_t channels = v->inChannels;
    const uint32_t bits = s.format.wBitsPerSample;
    float* work = v->work.data();
    const uint64_t step = StepOf(s.ratio, v->rate, m_Master->rate);
    const ConvertFn convert = PickConvert(bits, channels);
    const ResampleFn resample = PickResample(bits, channels);
    uint32_t produced = 0;
    while (produced < passFrames && s.count > 0)
    {
        Queued& b = s.Front();
        if (!b.started)
        {
            b.started = true;
            // The carry is what the last step overshot the previous buffer by. With its end at 4,
            // position 3 and a step of 2.5, the position becomes 5.5, so this buffer starts 1
            // frame in with frac still at 0.5.
            s.pos = b.playBegin + s.carry;
            s.carry = 0;
            Emit(v, Callback::BufferStart, b.desc.pContext);
        }
        // While jumps are left the region ends at loopEnd. After the last jump it ends at playEnd,
        // so the part behind the loop is played once.
        const uint32_t end = b.loopsLeft > 0 ? b.loopEnd : b.playEnd;
        // Tested before producing, so a buffer that ends exactly with the pass reports its end in
        // the next pass. An overshoot longer than a short region simply comes through here again.
        if (s.pos >= end)
        {
            const uint32_t over = s.pos - end;
            if (b.loopsLeft > 0)
            {
                if (b.loopsLeft != XAUDIO2_LOOP_INFINITE)
                    --b.loopsLeft;
                // Adding the overshoot keeps the loop in time at any ratio; a jump straight to
                // loopBegin would stretch each round slightly.
                s.pos = b.loopBegin + over;
                Emit(v, Callback::LoopEnd, b.desc.pContext);
                continue;
            }
            void* context = b.desc.pContext;
            const bool endOfStream = (b.desc.Flags & XAUDIO2_END_OF_STREAM) != 0;
            s.PopFront();
            s.carry = over;
            Emit(v, Callback::BufferEnd, context);
            if (endOfStream)
            {
                Emit(v, Callback::StreamEnd, nullptr);
                // Reset after the stream's last buffer, so the count starts anew with whatever is
                // queued behind it.
                s.samplesPlayed = 0;
            }
            // Nothing follows, so there is no seam to keep. A buffer submitted later starts
            // exactly at its playBegin.
            if (s.count == 0)
            {
                s.carry = 0;
                s.frac = 0;
            }
            continue;
        }
        const uint8_t* data = b.desc.pAudioData;
        // With equal rates, ratio 1 and no fraction, output frames are source frames and are only
        // converted. A fraction left from an earlier ratio keeps the voice on the interpolating
        // paths even at ratio 1.
        if (step == (uint64_t(1) << 32) && s.frac == 0)
        {
            const uint32_t n = std::min(passFrames - produced, end - s.pos);
            convert(data, s.pos, n, work, passFrames, produced);
            s.pos += n;
            produced += n;
            s.samplesPlayed += n;
            continue;
        }
        // Frames whose successor lies inside the region.
        if (s.pos + 1 < end)
        {
            // The distance from the read position to the region's last frame, in 32.32 fixed
            // point. Positions before that frame have both neighbours inside the region.
            const uint64_t distance = (uint64_t(end - 1 - s.pos) << 32) - s.frac;
            // The division rounds up to count the outputs that start before the last frame. For
            // position 0, end 4 and step 1.5 the distance is 3.0, so n is 2: outputs at 0 and 1.5,
            // after which the position is 3.
            const uint64_t n64 = (distance + step - 1) / step;
            const uint32_t n = uint32_t(std::min<uint64_t>(n64, passFrames - produced));
            resample(data, s.pos, s.frac, step, n, work, passFrames, produced, s.samplesPlayed);
            produced += n;
            continue;
        }
        // The last frame of the region interpolates toward where playback goes on.
        const Queued* next = s.Next();
        for (uint32_t c = 0; c < channels; ++c)
        {
            const float a = Sample(data, s.pos, c, channels, bits);
            // With neither a loop nor a next buffer, the last frame fades toward silence. A loop
            // takes precedence over the next buffer, since playback goes back to loopBegin first.
            float bsample = 0.0f;
            if (b.loopsLeft > 0)
                bsample = Sample(data, b.loopBegin, c, channels, bits);
            else if (next != nullptr)
                bsample = Sample(next->desc.pAudioData, next->playBegin, c, channels, bits);
            const float t = float(s.frac) * (1.0f / 4294967296.0f);
            work[size_t(c) * passFrames + produced] = a + (bsample - a) * t;
        }
        const uint64_t fixed = uint64_t(s.frac) + step;
        // May move pos past the end. The boundary test at the top of the loop turns the excess
        // into a loop offset or a carry.
        s.pos += uint32_t(fixed >> 32);
        s.samplesPlayed += fixed >> 32;
        s.frac = uint32_t(fixed);
        ++produced;
    }
    // If the queue ran dry, the rest of the pass is silence; without this, samples of the previous
    // pass would be heard again.
    for (uint32_t c = 0; c < channels && produced < passFrames; ++c)
        std::memset(work + size_t(c) * passFrames + produced, 0, sizeof(float) * (passFrames - produced));
    // Runs on the whole pass, silence included, so the filter's memory can die away after the last
    // buffer. Volume is applied later, in MixSends.
    Filter(v, work, channels);
    MixSends(v, work, channels);
}

void Engine::Filter(VoiceCore* v, float* planes, uint32_t channels)
{
    // At the highest frequency the filter is bypassed and its memory is left as it was. This is
    // also the default, so a voice created with a filter sounds unchanged until parameters are
    // set.
    if (!v->useFilter || v->filter.Frequency >= XAUDIO2_MAX_FILTER_FREQUENCY)
        return;
    const float f = v->filter.Frequency;
    const float q = v->filter.OneOverQ;
    for (uint32_t c = 0; c < channels; ++c)
    {
        float low = v->filterLow[c], band = v->filterBand[c];
        float* x = planes + size_t(c) * m_PassFrames;
        for (uint32_t i = 0; i < m_PassFrames; ++i)
        {
            // A state-variable filter step: the low part gathers the band, the band gathers the
            // high part, and the low part is the output. The order matters, as high uses the new
            // low but the old band.
            low += f * band;
            const float high = x[i] - low - q * band;
            band += f * high;
            x[i] = low;
        }
        v->filterLow[c] = low;
        v->filterBand[c] = band;
    }
}

void Engine::MixSends(VoiceCore* v, const float* planes, uint32_t channels)
{
    const uint32_t n = m_PassFrames;
    for (const Send& s : v->sends)
    {
        VoiceCore* d = s.dest;
        for (uint32_t dc = 0; dc < d->inChannels; ++dc)
        {
            float* out = d->input.data() + size_t(dc) * n;
            for (uint32_t sc = 0; sc < channels; ++sc)
            {
                // Volume is folded into each matrix level, so it applies after the filter and
                // equally to every destination.
                const float g = v->volume * s.matrix[size_t(dc) * channels + sc];
                // Skips silent pairs, which are common: a default stereo-to-stereo matrix has two
                // zeros among its four levels.
                if (g == 0.0f)
                    continue;
                const float* in = planes + size_t(sc) * n;
                // Adds to what other senders have already written. Sums may exceed 1.0, and
                // nothing is clipped at this point.
                for (uint32_t i = 0; i < n; ++i)
                    out[i] += g * in[i];
            }
        }
    }
}

void Engine::ProcessSubmix(VoiceCore* v)
{
    const uint32_t n = m_PassFrames;
    float* current = v->input.data();
    uint32_t channels = v->inChannels;
    // Effects swap between the two areas: input to work, work to work2, then back to work for a
    // third. The index flips after each effect, so the source and target of a step differ.
    float* buffers[2] = {v->work.data(), v->work2.data()};
    int which = 0;
    for (EffectSlot& e : v->effects)
    {
        float* out = buffers[which];
        which ^= 1;
        // A disabled effect is still run through its own path, because it may have to change the
        // channel count that the next step expects.
        if (e.enabled)
            e.effect->Process(current, out, n);
        else
            e.effect->ProcessDisabled(current, out, n);
        current = out;
        channels = e.outChannels;
    }
    // Without effects current is still the input area, which is then filtered in place; it is
    // cleared below anyway.
    Filter(v, current, channels);
    MixSends(v, current, channels);
    std::fill(v->input.begin(), v->input.end(), 0.0f);
}

void Engine::RenderPass(float* interleaved)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const uint32_t n = m_PassFrames;
        if (m_Master == nullptr)
            return;
        // A stopped source is skipped entirely, so neither its position nor its filter memory
        // moves.
        for (SourceVoice* v : m_Sources)
            if (v->src.running)
                RenderSource(v);
        // Each submix is run even when nothing fed it, so that an effect can go on sounding after
        // its input has stopped.
        for (SubmixVoice* v : m_Submixes)
            ProcessSubmix(v);
        const uint32_t channels = m_Master->inChannels;
        float* in = m_Master->input.data();
        Filter(m_Master, in, channels);
        const float volume = m_Master->volume;
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t i = 0; i < n; ++i)
                interleaved[size_t(i) * channels + c] = volume * in[size_t(c) * n + i];
        std::fill(m_Master->input.begin(), m_Master->input.end(), 0.0f);
        // The delivered list was emptied at the end of the last pass, so the swap takes this
        // pass's events and leaves an empty list for new ones.
        m_Delivering.swap(m_Events);
    }
    // Taken only after m_Lock has been released, which keeps the lock order of DestroyVoice. A
    // voice destroyed in the gap between them has had its events nulled.
    std::lock_guard<std::recursive_mutex> callbacks(m_CallbackLock);
    for (size_t i = 0; i < m_Delivering.size(); ++i)
    {
        // A copy, so that what the callback does to the list, such as destroying this very voice,
        // cannot change the event while it is in use.
        const Event e = m_Delivering[i];
        if (e.voice == nullptr)
            continue;
        switch (e.kind)
        {
        case Callback::BufferStart:
            e.callback->OnBufferStart(e.context);
            break;
        case Callback::BufferEnd:
            e.callback->OnBufferEnd(e.context);
            break;
        case Callback::LoopEnd:
            e.callback->OnLoopEnd(e.context);
            break;
        case Callback::StreamEnd:
            e.callback->OnStreamEnd();
            break;
        }
    }
    m_Delivering.clear();
    // Comes after all callbacks of the pass, so the observer sees their effects, such as buffers
    // they have submitted.
    if (m_Observer != nullptr)
        m_Observer->OnPassEnd();
}

} // namespace

HRESULT CoCreateInstance(const GUID& classId, IUnknown* outer, uint32_t context, const GUID& interfaceId,
                         void** object)
{
    (void)context;
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // Aggregation is not supported, so an outer object is refused before anything is created.
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    IUnknown* made = nullptr;
    if (classId == CLSID_XAudio2)
        made = new (std::nothrow) Engine();
    else if (classId == CLSID_AudioReverb)
        made = new (std::nothrow) detail::ReverbEffect();
    else
        return REGDB_E_CLASSNOTREG;
    if (made == nullptr)
        return E_OUTOFMEMORY;
    // The new object starts with one reference and QueryInterface adds a second, so the Release
    // leaves one for the caller. If the interface is unknown, the count goes from 1 to 0 and the
    // object deletes itself.
    const HRESULT hr = made->QueryInterface(interfaceId, object);
    made->Release();
    return hr;
}

void detail::SetPassObserver(IXAudio2* engine, PassObserver* observer)
{
    // An interface pointer that is null or not backed by this Engine class is ignored.
    if (auto* e = dynamic_cast<Engine*>(engine))
        e->SetObserver(observer);
}

HeadlessOutput* GetHeadlessOutput(IXAudio2* engine)
{
    auto* e = dynamic_cast<Engine*>(engine);
    return e != nullptr ? e->GetHeadless() : nullptr;
}

} // namespace Vesk::audio
