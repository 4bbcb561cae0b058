// The outputs of the mastering voice: SDL2's audio device, and the memory output on its own clock
// (real time or stepped) with its peak level, its capture and its WAV file.
#include "Platform/audio/AudioInternal.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/WaveWriter.h"
#include "Platform/os/Os.h"
#include "resvault/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#if VESK_HAVE_SDL2
#include <SDL.h>
#include <dlfcn.h>
#endif

namespace Vesk::audio
{

namespace
{
// Atomic, so the setters and getters in this file need no lock. The clock reaches a MemoryOutput
// as a constructor argument and is const there, so a later change leaves an existing output on its
// old clock.
std::atomic<HeadlessClock> g_Clock{HeadlessClock::RealTime};
std::atomic<bool> g_ForceHeadless{false};
} // namespace

void SetHeadlessClock(HeadlessClock clock)
{
    g_Clock = clock;
}

HeadlessClock GetHeadlessClock()
{
    return g_Clock;
}

void SetForceHeadlessAudio(bool force)
{
    g_ForceHeadless = force;
}

namespace detail
{

namespace
{

// Two locks divide the state: m_Mutex guards the control flags and the step count, m_DataLock the
// peak and the capture. RenderOne runs with m_Mutex released, so the two are never held together
// and a long render blocks neither SetPaused nor the readers.
class MemoryOutput final : public Output, public HeadlessOutput
{
public:
    explicit MemoryOutput(HeadlessClock clock) : m_Clock(clock) {}
    ~MemoryOutput() override { Close(); }

    // The thread starts last because it reads the fields set above it without a lock. Open an
    // object once: m_Quit is not reset after Close, and assigning over a joinable std::thread ends
    // the program.
    bool Open(PassRenderer* renderer, uint32_t channels, uint32_t rate, uint32_t passFrames) override
    {
        m_Renderer = renderer;
        m_Channels = channels;
        m_Rate = rate;
        m_PassFrames = passFrames;
        m_Pass.assign(size_t(channels) * passFrames, 0.0f);
        m_Thread = std::thread([this] { Run(); });
        return true;
    }

    // Can be called again, as the destructor does: joinable() is false after the first join. It
    // must not run on the audio thread, which would then join itself.
    void Close() override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Set under m_Mutex so that the thread cannot test its predicate, miss the flag and
            // then sleep through the notification.
            m_Quit = true;
        }
        m_Wake.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requested = 0;
        // Releases a Step still waiting for passes that will no longer be rendered.
        m_Done.notify_all();
    }

    void SetPaused(bool paused) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Paused = paused;
        }
        m_Wake.notify_all();
    }

    HeadlessOutput* AsHeadless() override { return this; }

    uint32_t GetChannels() const override { return m_Channels; }
    uint32_t GetSampleRate() const override { return m_Rate; }
    uint32_t GetPassFrames() const override { return m_PassFrames; }
    uint64_t GetFramesMixed() const override { return m_Frames; }

    // Blocks until the audio thread has worked off the passes, so the caller can read peak and
    // capture right after. It needs the thread that Open starts, and must not be called from
    // inside a render pass, where it would wait for itself.
    void Step(uint32_t passes) override
    {
        if (m_Clock != HeadlessClock::Stepped || passes == 0)
            return;
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_Quit)
            return;
        // Requests add up: if two threads ask for 3 and 2 passes at once, both wait until the
        // common count of 5 is down to zero.
        m_Requested += passes;
        m_Wake.notify_all();
        m_Done.wait(lock, [this] { return m_Requested == 0 || m_Quit; });
    }

    void SetCapture(bool capture) override
    {
        std::lock_guard<std::mutex> lock(m_DataLock);
        m_Capture = capture;
    }
    std::vector<float> GetCaptured() const override
    {
        std::lock_guard<std::mutex> lock(m_DataLock);
        return m_Captured;
    }
    void ClearCaptured() override
    {
        std::lock_guard<std::mutex> lock(m_DataLock);
        m_Captured.clear();
    }
    float GetPeak() const override
    {
        std::lock_guard<std::mutex> lock(m_DataLock);
        return m_Peak;
    }
    void ResetPeak() override
    {
        std::lock_guard<std::mutex> lock(m_DataLock);
        m_Peak = 0.0f;
    }

    bool WriteWav(const char* path) const override
    {
        if (path == nullptr)
            return false;
        // The image is built in memory under the lock, but the disk is touched only after the lock
        // is gone, so slow file access does not hold up the audio thread in RenderOne.
        std::vector<uint8_t> image;
        {
            std::lock_guard<std::mutex> lock(m_DataLock);
            const std::vector<uint8_t> pcm = FloatsToPcm16(m_Captured.data(), m_Captured.size());
            image = MakePcmWave(MakePcmFormat(uint16_t(m_Channels), m_Rate, 16), pcm.data(), pcm.size());
        }
        VFS_AtomicFile file;
        // The chain stops at the first failure, so Commit is reached only once the whole image has
        // been written.
        return file.Open(path) && file.Write(image.data(), image.size()) && file.Commit();
    }

private:
    void RenderOne()
    {
        // m_Pass belongs to the audio thread once it runs, so rendering into it needs no lock;
        // only the results shared with readers do.
        m_Renderer->RenderPass(m_Pass.data());
        std::lock_guard<std::mutex> lock(m_DataLock);
        // The peak is kept whether or not capture is on, and holds its highest value until
        // ResetPeak. A NaN sample leaves it unchanged, because std::max keeps its first argument
        // when the comparison is false.
        for (float v : m_Pass)
            m_Peak = std::max(m_Peak, std::fabs(v));
        if (m_Capture)
            m_Captured.insert(m_Captured.end(), m_Pass.begin(), m_Pass.end());
        m_Frames += m_PassFrames;
    }

    void Run()
    {
        os::SetCurrentThreadName("Audio");
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_Clock == HeadlessClock::Stepped)
        {
            for (;;)
            {
                // The predicate covers requests made before the thread got here, so an early Step
                // is not lost.
                m_Wake.wait(lock, [this] { return m_Quit || m_Requested > 0; });
                if (m_Quit)
                    return;
                while (m_Requested > 0 && !m_Quit)
                {
                    // A paused pass is still counted down, only not rendered; otherwise a Step
                    // during a pause would never return. Such passes do not count in m_Frames.
                    if (!m_Paused)
                    {
                        lock.unlock();
                        RenderOne();
                        lock.lock();
                    }
                    // Counted after the render, so zero means that the last pass is already in the
                    // peak and the capture.
                    --m_Requested;
                }
                m_Done.notify_all();
            }
        }
        // 480 frames at 48000 Hz give 10000000 ns, or 10 ms. The product needs 64 bits, since 480
        // * 1000000000 does not fit in 32. The rate must not be zero.
        const auto period = std::chrono::nanoseconds(uint64_t(m_PassFrames) * 1000000000ull / m_Rate);
        auto next = std::chrono::steady_clock::now();
        for (;;)
        {
            // Sleeps to the deadline unless m_Quit is set. The wake-up from SetPaused does not end
            // this wait; the new flag is read at the next deadline.
            m_Wake.wait_until(lock, next, [this] { return m_Quit; });
            if (m_Quit)
                return;
            const auto now = std::chrono::steady_clock::now();
            if (now < next)
                continue;
            if (!m_Paused)
            {
                lock.unlock();
                RenderOne();
                lock.lock();
            }
            // Advances from the deadline rather than from the current time, so small delays do not
            // add up. With a 10 ms period, a thread 50 ms late runs several passes back to back
            // until it is on schedule; one 300 ms late drops the backlog.
            next += period;
            // A thread that fell far behind (a stopped debugger, a busy machine) does not catch up.
            if (now - next > std::chrono::milliseconds(200))
                next = now;
        }
    }

    const HeadlessClock m_Clock;
    PassRenderer* m_Renderer = nullptr;
    uint32_t m_Channels = 0, m_Rate = 0, m_PassFrames = 0;
    std::vector<float> m_Pass;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Done;
    bool m_Quit = false;
    bool m_Paused = false;
    uint32_t m_Requested = 0;
    mutable std::mutex m_DataLock;
    bool m_Capture = false;
    std::vector<float> m_Captured;
    float m_Peak = 0.0f;
    // Atomic because GetFramesMixed reads it without taking m_DataLock.
    std::atomic<uint64_t> m_Frames{0};
};

#if VESK_HAVE_SDL2
class SdlOutput final : public Output
{
public:
    explicit SdlOutput(const DeviceInfo& device) : m_Device(device) {}
    ~SdlOutput() override { Close(); }

    bool Open(PassRenderer* renderer, uint32_t channels, uint32_t rate, uint32_t passFrames) override
    {
        m_Renderer = renderer;
        m_Channels = channels;
        m_PassFrames = passFrames;
        m_Pass.assign(size_t(channels) * passFrames, 0.0f);
        // Marks the pass buffer as used up, so the first callback renders before it copies
        // anything.
        m_Used = passFrames;
        SDL_AudioSpec want{};
        SDL_AudioSpec have{};
        want.freq = int(rate);
        want.format = AUDIO_F32SYS;
        want.channels = uint8_t(channels);
        want.samples = 512;
        want.callback = &SdlOutput::Callback;
        want.userdata = this;
        // SDL converts to what the device takes.
        m_Id = SDL_OpenAudioDevice(m_Device.id.empty() ? nullptr : m_Device.id.c_str(), 0, &want, &have, 0);
        if (m_Id == 0)
        {
            // Copied at once, since later SDL calls can replace the text behind SDL_GetError.
            m_Problem = SDL_GetError();
            return false;
        }
        // SDL opens a device paused; the callback starts only with this call, when the fields it
        // uses are set.
        SDL_PauseAudioDevice(m_Id, 0);
        return true;
    }

    void Close() override
    {
        if (m_Id != 0)
            SDL_CloseAudioDevice(m_Id);
        m_Id = 0;
    }

    void SetPaused(bool paused) override
    {
        if (m_Id != 0)
            SDL_PauseAudioDevice(m_Id, paused ? 1 : 0);
    }

private:
    // Runs on SDL's audio thread and bridges two block sizes. With passes of 480 frames and a
    // request for 512, it copies 480, renders again and copies 32; m_Used stays at 32, so the next
    // request begins with the remaining 448.
    static void SDLCALL Callback(void* user, Uint8* stream, int bytes)
    {
        auto* self = static_cast<SdlOutput*>(user);
        float* out = reinterpret_cast<float*>(stream);
        uint32_t frames = uint32_t(bytes) / (sizeof(float) * self->m_Channels);
        while (frames > 0)
        {
            if (self->m_Used == self->m_PassFrames)
            {
                self->m_Renderer->RenderPass(self->m_Pass.data());
                self->m_Used = 0;
            }
            const uint32_t n = std::min(frames, self->m_PassFrames - self->m_Used);
            std::copy_n(self->m_Pass.data() + size_t(self->m_Used) * self->m_Channels, size_t(n) * self->m_Channels,
                        out);
            out += size_t(n) * self->m_Channels;
            self->m_Used += n;
            frames -= n;
        }
    }

    std::string Problem() const override { return m_Problem; }

    DeviceInfo m_Device;
    std::string m_Problem;
    PassRenderer* m_Renderer = nullptr;
    uint32_t m_Channels = 0, m_PassFrames = 0, m_Used = 0;
    std::vector<float> m_Pass;
    SDL_AudioDeviceID m_Id = 0;
};

// libasound writes its own errors to standard error (a machine without a sound card gets a
// screenful of them while SDL looks for a device); the game says in one warning what failed. The
// library is the one SDL loads later by the same name, so its handler stays set for SDL's use.
void AlsaQuiet(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa()
{
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(ErrorHandler);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL); // kept open: SDL shares it
    if (alsa == nullptr)
        return;
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&AlsaQuiet);
}

bool SdlAudioReady()
{
    // Initialised once, under the language's lock for local statics. A failure is remembered too,
    // so a device plugged in later does not change the answer. The handler must be set first,
    // because SDL probes ALSA during initialisation.
    static const bool ready = []
    {
        SilenceAlsa();
        return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }();
    return ready;
}
#endif

} // namespace

// The forced and system settings are tested first, so a headless run never initialises SDL audio.
// A false result means the SDL audio subsystem is up, which the SDL queries in ListDevices need.
bool ChooseHeadless()
{
    if (g_ForceHeadless || os::IsHeadless())
        return true;
#if VESK_HAVE_SDL2
    return !SdlAudioReady();
#else
    return true;
#endif
}

std::vector<DeviceInfo> ListDevices(bool headless)
{
    std::vector<DeviceInfo> devices;
    if (headless)
    {
        devices.push_back({"memory", "Memory output", XAUDIO2_MAX_CHANNELS, 48000});
        return devices;
    }
#if VESK_HAVE_SDL2
    // The empty id stands for the system default: SdlOutput::Open turns it into a null device
    // name. This entry stays first in the list, and stereo at 48000 Hz remains where SDL gives no
    // details.
    DeviceInfo standard{"", "Default output", 2, 48000};
#if SDL_VERSION_ATLEAST(2, 24, 0)
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0)
    {
        standard.channels = std::max<uint32_t>(spec.channels, 1);
        standard.rate = spec.freq > 0 ? uint32_t(spec.freq) : 48000;
        SDL_free(name);
    }
#endif
    devices.push_back(standard);
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
    {
        const char* deviceName = SDL_GetAudioDeviceName(i, 0);
        if (deviceName == nullptr)
            continue;
        DeviceInfo d{deviceName, deviceName, 2, 48000};
        SDL_AudioSpec spec{};
        if (SDL_GetAudioDeviceSpec(i, 0, &spec) == 0)
        {
            d.channels = std::max<uint32_t>(spec.channels, 1);
            d.rate = spec.freq > 0 ? uint32_t(spec.freq) : 48000;
        }
        devices.push_back(d);
    }
#endif
    return devices;
}

std::unique_ptr<Output> MakeDeviceOutput(const DeviceInfo& device)
{
#if VESK_HAVE_SDL2
    return std::make_unique<SdlOutput>(device);
#else
    (void)device;
    return nullptr;
#endif
}

std::unique_ptr<Output> MakeMemoryOutput(HeadlessClock clock)
{
    return std::make_unique<MemoryOutput>(clock);
}

} // namespace detail

} // namespace Vesk::audio
