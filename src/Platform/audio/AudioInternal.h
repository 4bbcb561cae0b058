// The audio layer's inner parts: the outputs that drive the engine's passes, the device list, and
// the reverb effect's processing. Only the layer's own sources include this.
#pragma once

#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/Reverb.h"
#include "Platform/audio/XAudio2.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::audio::detail
{

// What an output drives: one pass of passFrames x channels interleaved floats, then the
// pass's callbacks. Always called from the output's audio thread, one pass at a time.
class PassRenderer
{
public:
    virtual void RenderPass(float* interleaved) = 0;

protected:
    ~PassRenderer() = default;
};

struct DeviceInfo
{
    std::string id;
    std::string name;
    uint32_t channels = 2;
    uint32_t rate = 48000;
};

class Output
{
public:
    virtual ~Output() = default;
    // Starts calling the renderer; false when the device cannot be opened.
    virtual bool Open(PassRenderer* renderer, uint32_t channels, uint32_t rate, uint32_t passFrames) = 0;
    // After it returns no pass runs any more. Never called with an engine lock held.
    virtual void Close() = 0;
    // While paused no pass runs (a stepped output's Step then returns at once).
    virtual void SetPaused(bool paused) = 0;
    virtual HeadlessOutput* AsHeadless() { return nullptr; }
    // Why the last Open failed, as the device's library said it; empty when it did not say.
    virtual std::string Problem() const { return {}; }
};

// Told after each pass of an engine once the pass's callbacks are delivered, on the audio thread
// and under the engine's callback lock (so DestroyVoice waits for it).
class PassObserver
{
public:
    virtual void OnPassEnd() = 0;

protected:
    ~PassObserver() = default;
};

// The engine's pass observer (null: none). Setting it waits for a running one to return.
void SetPassObserver(IXAudio2* engine, PassObserver* observer);

// The devices of the back-end chosen for an engine (the memory output has one).
std::vector<DeviceInfo> ListDevices(bool headless);
// Whether an engine initialised now runs headless (and SDL2's audio is usable otherwise).
bool ChooseHeadless();
// The output for the device of the index; a real device that cannot be opened falls back to a
// real-time memory output with a warning (done by the caller through MakeMemoryOutput).
std::unique_ptr<Output> MakeDeviceOutput(const DeviceInfo& device);
std::unique_ptr<Output> MakeMemoryOutput(HeadlessClock clock);

// The reverb effect object (IUnknown to its users).
class ReverbEffect final : public IUnknown
{
public:
    ReverbEffect();
    ~ReverbEffect() override;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // Placed in a chain: input and output channel counts (1 or 2 in, 1 to 8 out) and the rate.
    // An effect serves one chain.
    bool Bind(uint32_t inputChannels, uint32_t outputChannels, uint32_t rate);
    bool IsBound() const { return m_Rate != 0; }
    HRESULT SetParameters(const void* parameters, uint32_t bytes);
    HRESULT GetParameters(void* parameters, uint32_t bytes) const;
    // in: inputChannels planes of frames; out: outputChannels planes of frames.
    void Process(const float* in, float* out, uint32_t frames);
    void ProcessDisabled(const float* in, float* out, uint32_t frames) const;
    uint32_t GetOutputChannels() const { return m_OutChannels; }

private:
    struct Delay
    {
        std::vector<float> data;
        uint32_t write = 0;
        void Resize(uint32_t length) { data.assign(length, 0.0f), write = 0; }
        float Read(uint32_t delay) const
        {
            const uint32_t n = uint32_t(data.size());
            return data[(write + n - (delay % n)) % n];
        }
        void Push(float v)
        {
            data[write] = v;
            write = write + 1 == data.size() ? 0 : write + 1;
        }
    };
    struct AllPass
    {
        Delay line;
        uint32_t length = 1;
        float Process(float x, float g)
        {
            const float delayed = line.Read(length);
            const float y = delayed - g * x;
            line.Push(x + g * y);
            return y;
        }
    };
    static constexpr uint32_t kLines = 8;
    static constexpr uint32_t kTaps = 6;

    void Derive();

    std::atomic<uint32_t> m_Refs{1};
    XAUDIO2FX_REVERB_PARAMETERS m_Params;
    uint32_t m_InChannels = 0, m_OutChannels = 0, m_Rate = 0;
    // Derived values.
    float m_Wet = 1.0f, m_Dry = 0.0f;
    float m_RoomGain = 1.0f, m_RoomHFGain = 1.0f, m_RoomCoef = 1.0f;
    float m_ReflGain = 1.0f, m_LateGain = 1.0f;
    float m_EarlyCross[2] = {0, 0}, m_LateCross[2] = {0, 0};
    float m_EarlyDiffusion = 0.0f, m_LateDiffusion = 0.0f;
    uint32_t m_TapDelay[kTaps] = {};
    float m_TapGain[kTaps] = {};
    uint32_t m_LateDelay = 1, m_RearDelay = 0;
    uint32_t m_LineLength[kLines] = {};
    float m_GainLow[kLines] = {}, m_GainMid[kLines] = {}, m_GainHigh[kLines] = {};
    float m_LowCoef = 0.0f, m_HighCoef = 0.0f;
    // State.
    float m_RoomState[2] = {0, 0};
    Delay m_Input[2];
    AllPass m_EarlyAllPass[2];
    AllPass m_LateAllPass[2];
    Delay m_Lines[kLines];
    float m_LowState[kLines] = {}, m_HighState[kLines] = {};
    Delay m_Rear[2];
};

} // namespace Vesk::audio::detail
