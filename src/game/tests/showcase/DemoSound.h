// The demo's sound through the sound manager: started as the game starts it, with the demo's
// preset file; a positional effect circles the cube (where the orbiting sphere is drawn) while an
// ambient loop and the music play, heard from the camera. Headless it logs, once a second, the
// loudest left and right samples of that second.
#pragma once

#include "Client/app/SoundManager.h"
#include "Core/RootServer.h"
#include "Platform/window/Window.h"

#include <memory>

namespace Vesk
{
class IAudioStream;
namespace audio
{
class HeadlessOutput;
}
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr const char* kSoundPresetFile = "Sounds\\basesoundsfx.veskvs";
inline constexpr const char* kDemoMusicFile = "Music\\demo.ogg";

class DemoSound
{
public:
    // The manager in output mode 0 on the default device, the volumes at full, the preset file
    // with the game's channel mapping, the listener at the camera; then the circling effect, the
    // ambient loop and the looping music start. What fails is logged; the demo goes on without.
    explicit DemoSound(window::HWND window);
    // On the application's manager, which has its presets and runs its own frame: the demo's
    // listener, effects and music only.
    explicit DemoSound(SoundManager& manager);
    // Stops the effects and the music and destroys the manager.
    ~DemoSound();
    DemoSound(const DemoSound&) = delete;
    DemoSound& operator=(const DemoSound&) = delete;

    bool Ready() const { return m_Manager != nullptr && m_Manager->GetAudioServer() != nullptr; }
    // Moves the circling effect to where the sphere is at the demo's time, then the manager's frame.
    void Frame(float dt);
    SoundManager* Manager() const { return m_Manager; }
    SoundEffectHandle Orbit() const { return m_Orbit; }
    SoundEffectHandle Ambience() const { return m_Ambience; }
    IAudioStream* Music() const { return m_Music; }
    // The loudest left and right samples of the last whole second mixed into memory; false when
    // the output plays on a device or no second has passed.
    bool LastSecondPeaks(float* left, float* right) const;

private:
    void LogSecond();

    void Start(bool own);

    std::unique_ptr<SoundManager> m_Own;
    SoundManager* m_Manager = nullptr;
    SoundEffectHandle m_Orbit = SOUND_EFFECT_NONE;
    SoundEffectHandle m_Ambience = SOUND_EFFECT_NONE;
    IAudioStream* m_Music = nullptr;
    audio::HeadlessOutput* m_Out = nullptr;
    float m_Time = 0.0f;
    float m_SecondStart = 0.0f;
    int32_t m_Seconds = 0;
    float m_Peaks[2] = {-1.0f, -1.0f};
};

// The frame loop's process with the sound frame after the demo's own.
class DemoSoundProcess final : public ServerProcess
{
public:
    DemoSoundProcess(ServerProcess& inner, DemoSound& sound) : m_Inner(inner), m_Sound(sound) {}
    void Process(float dt) override
    {
        m_Inner.Process(dt);
        m_Sound.Frame(dt);
    }
    void OnFatalExit() override { m_Inner.OnFatalExit(); }
    void OnActivate() override { m_Inner.OnActivate(); }
    void OnDeactivate() override { m_Inner.OnDeactivate(); }

private:
    ServerProcess& m_Inner;
    DemoSound& m_Sound;
};

} // namespace Vesk::kavrel
