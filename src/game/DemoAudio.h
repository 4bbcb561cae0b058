// The demo's sound: the audio server the sound manager will own, started as it will start it,
// playing the demo data's sound and music while the frame loop runs.
#pragma once

#include "Core/RootServer.h"
#include "Platform/window/Window.h"

namespace Vesk
{
class IAudioServer;
class IAudioListener;
class ISound;
class IAudioStream;
} // namespace Vesk

namespace Vesk::kavrel
{

// The demo's files, found through the data root.
inline constexpr const char* kDemoSoundFile = "Sounds\\demo_mono16.wav";
inline constexpr const char* kDemoMusicFile = "Music\\demo.ogg";

class DemoAudio
{
public:
    // The XAudio2-shaped server (kind 2) in output mode 0 with distance factor 0.1, started with
    // the default rate, the stereo speaker configuration and the first device that has more than
    // one channel, with a listener; then the demo sound and the looping music start. What fails
    // is logged; the rest of the demo goes on without sound.
    explicit DemoAudio(window::HWND window);
    // Stops the sound and the music, releases them, shuts the server down, destroys the listener
    // and the server.
    ~DemoAudio();
    DemoAudio(const DemoAudio&) = delete;
    DemoAudio& operator=(const DemoAudio&) = delete;

    bool Ready() const { return m_Server != nullptr; }
    bool Playing() const { return m_Sound != nullptr && m_Music != nullptr; }
    // The server's frame update.
    void Frame(float dt);
    // The largest level mixed so far when the output mixes into memory (headless); -1 otherwise.
    float Peak() const;
    IAudioServer* Server() const { return m_Server; }

private:
    IAudioServer* m_Server = nullptr;
    IAudioListener* m_Listener = nullptr;
    ISound* m_Sound = nullptr;
    IAudioStream* m_Music = nullptr;
};

// The frame loop's process with the audio frame after the demo's own.
class DemoAudioProcess final : public ServerProcess
{
public:
    DemoAudioProcess(ServerProcess& inner, DemoAudio& audio) : m_Inner(inner), m_Audio(audio) {}
    void Process(float dt) override
    {
        m_Inner.Process(dt);
        m_Audio.Frame(dt);
    }
    void OnFatalExit() override { m_Inner.OnFatalExit(); }
    void OnActivate() override { m_Inner.OnActivate(); }
    void OnDeactivate() override { m_Inner.OnDeactivate(); }

private:
    ServerProcess& m_Inner;
    DemoAudio& m_Audio;
};

} // namespace Vesk::kavrel
