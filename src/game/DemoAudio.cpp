// The demo's sound.
#include "game/DemoAudio.h"

#include "Audio/AudioServer.h"
#include "Audio/AudioServer2.h"
#include "Audio/Sound2.h"
#include "Core/Log.h"
#include "Platform/audio/AudioOutput.h"

#include <cstdio>

namespace Vesk::kavrel
{

// m_Server is assigned only after Init succeeds, so a non-null m_Server means a started server. On
// both early returns all four pointers stay null, and Frame and the destructor then do nothing.
DemoAudio::DemoAudio(window::HWND window)
{
    IAudioServer* server = AudioSystem::CreateAudioServer(2);
    if (server == nullptr)
    {
        LogPrintf("WARNING: Can't create the audio server; no sound");
        return;
    }
    server->SetOutputMode(0);
    server->SetDistanceFactor(0.1f);
    if (!server->Init(window, -1, 2, -1, 0))
    {
        LogPrintf("WARNING: Can't start the audio server; no sound");
        // The server is still held only by the local pointer here, so it has to be destroyed
        // before returning; the destructor won't see it.
        AudioSystem::DestroyAudioServer(server);
        return;
    }
    m_Server = server;
    m_Listener = m_Server->NewListener();
    m_Server->SetListener(m_Listener);
    m_Sound = m_Server->CreateSound(kDemoSoundFile, SOUND_CTRLVOLUME);
    if (m_Sound == nullptr || !m_Sound->Play(false))
        LogPrintf("WARNING: Can't play the demo sound <%s>", kDemoSoundFile);
    m_Music = m_Server->CreateAudioStream(kDemoMusicFile, 0);
    if (m_Music == nullptr || !m_Music->Play(true, 0.0f))
        LogPrintf("WARNING: Can't play the demo music <%s>", kDemoMusicFile);
    LogPrintf("Audio: playing %s and %s", kDemoSoundFile, kDemoMusicFile);
}

DemoAudio::~DemoAudio()
{
    if (m_Server == nullptr)
        return;
    // Read before the teardown, because Peak reaches the output through the live server. Silence
    // gives 0 and is still printed; only the -1 of an output that doesn't mix into memory is
    // skipped.
    const float peak = Peak();
    if (peak >= 0.0f)
    {
        LogPrintf("Audio: peak level %.3f", double(peak));
        std::printf("Audio mixed into memory: peak level %.3f\n", double(peak));
    }
    if (m_Music != nullptr)
    {
        m_Music->Stop();
        m_Music->Release();
    }
    if (m_Sound != nullptr)
    {
        m_Sound->Stop(false);
        m_Sound->Release();
    }
    m_Server->Shutdown();
    m_Server->DestroyListener(m_Listener);
    AudioSystem::DestroyAudioServer(m_Server);
}

void DemoAudio::Frame(float dt)
{
    if (m_Server != nullptr)
        m_Server->Update3D(dt);
}

float DemoAudio::Peak() const
{
    // The cast gives null for a null m_Server as well as for another kind of server, so each miss
    // ends in -1.
    auto* server = dynamic_cast<AudioServer2*>(m_Server);
    audio::HeadlessOutput* out = server != nullptr ? audio::GetHeadlessOutput(server->GetXAudio2()) : nullptr;
    return out != nullptr ? out->GetPeak() : -1.0f;
}

} // namespace Vesk::kavrel
