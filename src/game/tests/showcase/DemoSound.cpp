// The demo's sound through the sound manager.
#include "game/tests/showcase/DemoSound.h"

#include "Audio/AudioServer.h"
#include "Audio/AudioServer2.h"
#include "Client/app/SoundEffect.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Platform/audio/AudioOutput.h"
#include "game/DemoScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Vesk::kavrel
{

namespace
{

// Where the orbiting sphere is drawn at time t, and the camera.
Vector3 OrbitAt(float t)
{
    // The angle is t itself in radians, so with t in seconds one circle takes about 6.28 s; at t =
    // 0 the point is (2.2, 0, 0) times kDemoScale.
    return Vector3(2.2f * std::cos(t), 0.0f, 2.2f * std::sin(t)) * kDemoScale;
}
const Vector3 kEye = Vector3(0.0f, 1.5f, -6.0f) * kDemoScale;

} // namespace

// The class declares m_Own before m_Manager, so it is already filled when its pointer is read
// here; swapping the two members would break this.
DemoSound::DemoSound(window::HWND window) : m_Own(std::make_unique<SoundManager>()), m_Manager(m_Own.get())
{
    if (!m_Manager->Initialize(window, -1, 0) || m_Manager->GetAudioServer() == nullptr)
    {
        LogPrintf("WARNING: No sound: the sound manager did not start");
        // m_Manager stays set after a failed start, which is why Ready() also tests for the audio
        // server.
        return;
    }
    Start(true);
}

DemoSound::DemoSound(SoundManager& manager) : m_Manager(&manager)
{
    if (m_Manager->GetAudioServer() == nullptr)
    {
        LogPrintf("WARNING: No sound: the sound manager did not start");
        return;
    }
    Start(false);
}

void DemoSound::Start(bool own)
{
    m_Manager->SetMasterVolume(1.0f);
    m_Manager->SetEffectsVolume(1.0f);
    m_Manager->SetAmbienceVolume(1.0f);
    m_Manager->SetVoiceVolume(1.0f);
    if (IAudioListener* listener = m_Manager->GetListener())
    {
        // At the camera, looking at the cube.
        ScopedSpinLock busy(&listener->m_Busy);
        // kEye.x is 0, so y and z alone give the length. Leaving out the scale, len = sqrt(2.25 +
        // 36) = 6.18, the front is (0, -0.24, 0.97) and the top (0, 0.97, 0.24): unit vectors at a
        // right angle.
        const float len = std::sqrt(kEye.y * kEye.y + kEye.z * kEye.z);
        listener->SetPosition(kEye.x, kEye.y, kEye.z);
        listener->SetOrientFront(0.0f, -kEye.y / len, -kEye.z / len);
        listener->SetOrientTop(0.0f, -kEye.z / len, kEye.y / len);
    }
    if (own && m_Manager->LoadSoundFXPreset(kSoundPresetFile, S_GameSoundChannel) < 0)
        LogPrintf("WARNING: Can't load the sound presets <%s>", kSoundPresetFile);
    const Vector3 start = OrbitAt(0.0f);
    m_Orbit = m_Manager->PlayEffect(m_Manager->FindEffect("Orbit", 99, uint32_t(-1)), &start);
    m_Ambience = m_Manager->PlayEffect(m_Manager->FindEffect("Ambience", 99, uint32_t(-1)), nullptr);
    if (m_Orbit == SOUND_EFFECT_NONE || m_Ambience == SOUND_EFFECT_NONE)
        LogPrintf("WARNING: Can't play the demo's sound effects");
    m_Music = m_Manager->CreateStream(kDemoMusicFile);
    if (m_Music == nullptr || !m_Music->Play(true, 0.0f))
        LogPrintf("WARNING: Can't play the demo music <%s>", kDemoMusicFile);
    // With another kind of server m_Out stays null, and both the capture and the peaks of each
    // second are skipped.
    if (auto* server = dynamic_cast<AudioServer2*>(m_Manager->GetAudioServer()))
        m_Out = audio::GetHeadlessOutput(server->GetXAudio2());
    if (m_Out != nullptr)
        m_Out->SetCapture(true);
    LogPrintf("Sound: the sound manager plays <Orbit>, <Ambience> and %s", kDemoMusicFile);
}

DemoSound::~DemoSound()
{
    // The music and the effects end while the manager still exists; m_Own.reset() comes last and
    // does nothing when the manager is the application's.
    if (m_Music != nullptr)
    {
        m_Music->Stop();
        m_Music->Release();
    }
    if (m_Manager != nullptr)
    {
        m_Manager->StopEffect(m_Orbit);
        m_Manager->StopEffect(m_Ambience);
    }
    m_Manager = nullptr;
    m_Own.reset();
}

void DemoSound::Frame(float dt)
{
    if (!Ready())
        return;
    m_Time += dt;
    m_Manager->SetEffectPosition(m_Orbit, OrbitAt(m_Time), true);
    if (m_Own != nullptr)
        m_Manager->Update(dt); // the application runs its own manager's frame
    // The overshoot is not carried into the next window: frames of 0.3 s log at 1.2 s and then at
    // 2.4 s.
    if (m_Out != nullptr && m_Time - m_SecondStart >= 1.0f)
    {
        m_SecondStart = m_Time;
        LogSecond();
    }
}

void DemoSound::LogSecond()
{
    const std::vector<float> all = m_Out->GetCaptured();
    m_Out->ClearCaptured();
    const uint32_t channels = m_Out->GetChannels();
    float peaks[2] = {0.0f, 0.0f};
    // Samples are interleaved by channel. The channels test also keeps a step of zero from looping
    // for ever, and i + 1 guards the last pair. In stereo {0.1, -0.5, 0.3, 0.2} gives left 0.3 and
    // right 0.5.
    for (size_t i = 0; channels >= 2 && i + 1 < all.size(); i += channels)
    {
        peaks[0] = std::max(peaks[0], std::fabs(all[i]));
        peaks[1] = std::max(peaks[1], std::fabs(all[i + 1]));
    }
    m_Peaks[0] = peaks[0];
    m_Peaks[1] = peaks[1];
    ++m_Seconds;
    LogPrintf("Sound: second %d: left peak %.3f, right peak %.3f", m_Seconds, double(peaks[0]), double(peaks[1]));
    std::printf("Sound second %d: left peak %.3f, right peak %.3f\n", m_Seconds, double(peaks[0]),
                double(peaks[1]));
}

bool DemoSound::LastSecondPeaks(float* left, float* right) const
{
    // Before the first window is logged the outputs are left untouched.
    if (m_Seconds == 0)
        return false;
    *left = m_Peaks[0];
    *right = m_Peaks[1];
    return true;
}

} // namespace Vesk::kavrel
