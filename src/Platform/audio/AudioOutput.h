// Where the mastering voice's samples go. The back-end is chosen when an engine is initialised:
// SDL2's audio device for a person at a desktop, the memory output when the layer runs headless
// (VESK_HEADLESS=1 or no display) or SDL2 has no audio. When the SDL2 device cannot be opened the
// mastering voice falls back to the memory output with a warning.
//
// The memory output mixes on its own clock, on the layer's audio thread:
// - real time (the default): a pass every 10 ms of the steady clock, as a sound card would ask;
// - stepped (for tests and benchmarks): nothing happens until Step asks for passes; Step returns
//   once they and their callbacks have run.
// It keeps the peak level of everything it mixed and, while capture is on, the samples themselves
// (interleaved floats, unclamped), which can be written as a 16-bit WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::audio
{

class IXAudio2;

enum class HeadlessClock
{
    RealTime,
    Stepped,
};

// The clock of memory outputs opened from now on (process-wide; tests set it once).
void SetHeadlessClock(HeadlessClock clock);
HeadlessClock GetHeadlessClock();

// Forces the memory output for engines initialised from now on, also with a display.
void SetForceHeadlessAudio(bool force);

class HeadlessOutput
{
public:
    virtual ~HeadlessOutput() = default;

    virtual uint32_t GetChannels() const = 0;
    virtual uint32_t GetSampleRate() const = 0;
    // Frames of one pass (sample rate / 100).
    virtual uint32_t GetPassFrames() const = 0;
    virtual uint64_t GetFramesMixed() const = 0;

    // Stepped clock only (a real-time output ignores it): runs that many passes and their
    // callbacks on the audio thread and returns when they are done.
    virtual void Step(uint32_t passes) = 0;

    // Capture keeps every mixed sample from now on; turning it off keeps what was captured.
    virtual void SetCapture(bool capture) = 0;
    virtual std::vector<float> GetCaptured() const = 0;
    virtual void ClearCaptured() = 0;
    // The largest absolute sample mixed since the output opened (or since ResetPeak).
    virtual float GetPeak() const = 0;
    virtual void ResetPeak() = 0;
    // The captured samples as a 16-bit PCM WAV file (clamped, rounded), written beside the target
    // and put in place when complete. False when nothing could be written.
    virtual bool WriteWav(const char* path) const = 0;
};

// The memory output of an engine whose mastering voice exists and mixes into memory; null for an
// engine that plays on a real device or has no mastering voice.
HeadlessOutput* GetHeadlessOutput(IXAudio2* engine);

} // namespace Vesk::audio
