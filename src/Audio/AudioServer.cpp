// The logic of the audio interfaces' bases and the factory.
#include "Audio/AudioServer.h"
#include "Audio/AudioServer2.h"
#include "Audio/AudioServerDS7.h"
#include "Audio/AudioStatics.h"
#include "Audio/Sound2.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "UI/DebugOutput.h"

#include <algorithm>
#include <cstdio>

namespace Vesk
{

namespace
{

// The three lists of the server are {first, last} pairs over nodes linked through two members.
template <class T> void AppendTo(T*& first, T*& last, T* node, T* T::*next, T* T::*prev)
{
    // The node's own links are not cleared here, so it must arrive with both null; UnlinkFrom
    // leaves them that way.
    if (first == nullptr)
    {
        first = last = node;
        return;
    }
    last->*next = node;
    node->*prev = last;
    last = node;
}

// The assertion texts of one list.
struct ListTexts
{
    const char* isFirst;
    const char* isLast;
    const char* onlyOne;
};

// Takes a node out without searching: its own neighbours tell whether it is the sole, first, last
// or an inner node, and the list ends change by reference. The caller must know that the node is
// on this list, because an unlinked node has two null neighbours as well and would be treated as
// the sole one.
template <class T> void UnlinkFrom(T*& first, T*& last, T* node, T* T::*next, T* T::*prev, const ListTexts& texts)
{
    T* before = node->*prev;
    T* after = node->*next;
    if (before == nullptr && after == nullptr)
    {
        VESK_ASSERT_TEXT(node == first, texts.isFirst);
        VESK_ASSERT_TEXT(first == last, texts.onlyOne);
        first = last = nullptr;
    }
    else if (before == nullptr)
    {
        VESK_ASSERT_TEXT(node == first, texts.isFirst);
        first = after;
        after->*prev = nullptr;
    }
    else if (after == nullptr)
    {
        VESK_ASSERT_TEXT(node == last, texts.isLast);
        last = before;
        before->*next = nullptr;
    }
    else
    {
        before->*next = after;
        after->*prev = before;
    }
    // Cleared links let the node be appended again, and the destructor of ISound asserts on them.
    node->*next = node->*prev = nullptr;
}

// The templates know the ends just as first and last, so these texts give the member names that a
// failed assertion should show.
const ListTexts kSoundList{"pSound == m_lSounds", "pSound == m_lSoundsEnd", "m_lSounds == m_lSoundsEnd"};
const ListTexts kPlayList{"pSound == m_lPlaySounds", "pSound == m_lPlaySoundsEnd",
                          "m_lPlaySounds == m_lPlaySoundsEnd"};
const ListTexts kStreamList{"pStream == m_lStreams", "pStream == m_lStreamsEnd", "m_lStreams == m_lStreamsEnd"};

} // namespace

// --- IAudioServer -----------------------------------------------------------------------------

IAudioServer::IAudioServer()
{
    if (TDebugOutput<IAudioServer>* overlay = g_AudioServerOverlay.Get())
        overlay->Add(this);
}

IAudioServer::~IAudioServer()
{
    if (TDebugOutput<IAudioServer>* overlay = g_AudioServerOverlay.Get())
        overlay->Remove(this);
}

bool IAudioServer::LoadReverbPresets(const VScriptBlock* block)
{
    (void)block;
    return true;
}

void IAudioServer::Shutdown()
{
    // Detaches the listener without deleting it; DestroyListener does that.
    SetListener(nullptr);
}

void IAudioServer::DestroyListener(IAudioListener* listener)
{
    if (listener != nullptr)
        VESK_DELETE("Vesk::IAudioServer::DestroyListener", listener);
}

// Makes a stream through the back-end and puts it on the list once it has opened, so walks such as
// SetMasterVolume do not meet a half-opened one. A null file name skips the opening and still
// gives a listed stream; a failed allocation or opening gives null.
IAudioStream* IAudioServer::CreateAudioStream(const char* fileName, uint32_t flags)
{
    IAudioStream* stream = New_AudioStream();
    if (stream == nullptr)
        return nullptr;
    if (fileName != nullptr && !stream->Open(fileName, flags))
    {
        Delete_AudioStream(stream);
        return nullptr;
    }
    CriticalSectionGuard guard(m_Lock);
    AppendTo(m_lStreams, m_lStreamsEnd, stream, &IAudioStream::m_Next, &IAudioStream::m_Prev);
    return stream;
}

ISound* IAudioServer::CreateSound(const char* fileName, uint32_t flags)
{
    if (fileName == nullptr)
        return nullptr;
    // A loaded sound of the same name is duplicated. The one being duplicated is held by an
    // extra reference outside the lock, so it stays while the back-end copies it.
    ISound* sound = nullptr;
    ISound* held = nullptr;
    // Tries loaded sounds of this name in list order until one agrees to be duplicated. With A and
    // B both matching and A marked SOUND_NODUPLICATE, the first round fails on A, and the second
    // resumes after A and duplicates B. When no match is left, held is null and the file is
    // loaded.
    for (;;)
    {
        ISound* next = nullptr;
        {
            CriticalSectionGuard guard(m_Lock);
            // The search resumes from held, which is still linked because its extra reference
            // keeps ReleaseSound from unlinking it. A non-zero result of faststricmp counts as a
            // match, unlike strcmp.
            for (ISound* s = held != nullptr ? held->m_lNext : m_lSounds; s != nullptr; s = s->m_lNext)
                if (faststricmp(s->m_Name.Get(), fileName))
                {
                    next = s;
                    ++next->m_nRefCount;
                    break;
                }
        }
        // The previous candidate is let go after its successor was found, and outside the lock,
        // since this may be its last reference and delete it.
        if (held != nullptr)
            ReleaseSound(held);
        held = next;
        if (held == nullptr)
            break;
        ISound* copy = New_Sound();
        if (copy == nullptr)
        {
            ReleaseSound(held);
            return nullptr;
        }
        if (held->Duplicate(copy))
        {
            ReleaseSound(held);
            sound = copy;
            break;
        }
        // The copy was not put on a list, so it is deleted directly; ReleaseSound would try to
        // unlink it.
        Delete_Sound(copy);
    }
    if (sound == nullptr)
    {
        sound = New_Sound();
        if (sound == nullptr)
            return nullptr;
        if (!sound->LoadSound(fileName, flags))
        {
            Delete_Sound(sound);
            return nullptr;
        }
    }
    // Applies to loaded and duplicated sounds alike: a base volume of 0.8 with a new-sound volume
    // of 0.5 gives 0.4. The two marks are set after Duplicate, which clears m_3DChanged on the
    // copy.
    sound->m_NewSoundFactor = m_NewSoundVolume;
    sound->m_Volume = sound->m_BaseVolume * m_NewSoundVolume;
    sound->m_VolumeChanged = 1;
    sound->m_3DChanged = 1;
    CriticalSectionGuard guard(m_Lock);
    AppendTo(m_lSounds, m_lSoundsEnd, sound, &ISound::m_lNext, &ISound::m_lPrev);
    return sound;
}

void IAudioServer::Update3D(float timeStep)
{
    (void)timeStep;
    // The whole walk holds the lock: a voice callback that takes the successor off the list
    // between two steps would otherwise leave the walk on an unlinked sound.
    CriticalSectionGuard guard(m_Lock);
    for (ISound* s = m_lPlaySounds; s != nullptr;)
    {
        // Removal clears the play links, so the successor is read first. RemoveFromPlayList enters
        // m_Lock again on this thread, so the lock has to be re-entrant.
        ISound* next = s->m_lPlayNext;
        if (!s->IsDevicePlaying())
            RemoveFromPlayList(s);
        s = next;
    }
}

void IAudioServer::SetOutputMode(int32_t mode)
{
    m_OutputMode = mode;
}

int32_t IAudioServer::GetOutputMode()
{
    return m_OutputMode;
}

void IAudioServer::SetReverbPreset(uint32_t preset, float fadeTime)
{
    (void)fadeTime;
    m_ReverbPreset = int32_t(preset);
}

bool IAudioServer::QueueSoundFile(const char* fileName, bool async)
{
    (void)fileName;
    (void)async;
    return false;
}

void IAudioServer::Delete_Sound(ISound* sound)
{
    if (sound != nullptr)
        VESK_DELETE("Vesk::IAudioServer::Delete_Sound", sound);
}

void IAudioServer::Delete_AudioStream(IAudioStream* stream)
{
    VESK_ASSERT(stream != NULL);
    if (stream == nullptr)
        return;
    stream->Dispose();
    VESK_DELETE("Vesk::IAudioServer::Delete_AudioStream", stream);
}

void IAudioServer::DebugDraw(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    if (device == nullptr)
        return;
    int32_t streams = 0, sounds = 0, playing = 0;
    {
        CriticalSectionGuard guard(m_Lock);
        for (IAudioStream* s = m_lStreams; s != nullptr; s = s->m_Next)
            ++streams;
        for (ISound* s = m_lSounds; s != nullptr; s = s->m_lNext)
            ++sounds;
        for (ISound* s = m_lPlaySounds; s != nullptr; s = s->m_lPlayNext)
            ++playing;
    }
    // The longest label has 19 characters and a 32-bit number at most 11, so with the terminator a
    // line needs up to 31 of the 64 bytes.
    char line[64];
    std::snprintf(line, sizeof(line), "Num streams: %d", streams);
    device->AddMessage("AudioServer", line, 0xFF000000u);
    std::snprintf(line, sizeof(line), "Num sounds: %d", sounds);
    device->AddMessage("AudioServer", line, 0xFF000000u);
    std::snprintf(line, sizeof(line), "Num sound playing: %d", playing);
    device->AddMessage("AudioServer", line, 0xFF000000u);
    std::snprintf(line, sizeof(line), "Reverb preset: %d", m_ReverbPreset);
    device->AddMessage("AudioServer", line, 0xFF000000u);
}

// Makes a listener current, or none with null, and does not delete the old one. Setting the
// current one again returns early and so does not raise m_Changed; a newly set one gets the mark,
// so the values it already holds count as changed.
void IAudioServer::SetListener(IAudioListener* listener)
{
    if (listener == m_Listener)
        return;
    if (m_Listener != nullptr)
        m_Listener->m_Current = 0;
    m_Listener = listener;
    if (listener != nullptr)
    {
        listener->m_Current = 1;
        listener->m_Changed = 1;
    }
}

void IAudioServer::SetMasterVolume(float volume)
{
    // Out-of-range volumes are clamped, so 1.5 becomes 1. The streams get the new value at once,
    // while sounds are not touched here.
    m_MasterVolume = std::clamp(volume, 0.0f, 1.0f);
    CriticalSectionGuard guard(m_Lock);
    for (IAudioStream* s = m_lStreams; s != nullptr; s = s->m_Next)
        s->UpdateVolume(m_MasterVolume);
}

void IAudioServer::PauseAllStreams()
{
    CriticalSectionGuard guard(m_Lock);
    for (IAudioStream* s = m_lStreams; s != nullptr; s = s->m_Next)
        s->Pause();
}

void IAudioServer::ResumeAllStreams()
{
    CriticalSectionGuard guard(m_Lock);
    for (IAudioStream* s = m_lStreams; s != nullptr; s = s->m_Next)
        s->Resume();
}

void IAudioServer::AddToPlayList(ISound* pSound)
{
    CriticalSectionGuard guard(m_Lock);
    // m_PlayStarted is reset even for a sound already on the list; m_Playing then stops it from
    // being linked a second time, which would corrupt the links.
    pSound->m_PlayStarted = 0;
    if (pSound->m_Playing != 0)
        return;
    VESK_ASSERT(pSound->m_lPlayNext == NULL);
    VESK_ASSERT(pSound->m_lPlayPrev == NULL);
    AppendTo(m_lPlaySounds, m_lPlaySoundsEnd, pSound, &ISound::m_lPlayNext, &ISound::m_lPlayPrev);
    pSound->m_Playing = 1;
}

void IAudioServer::RemoveFromPlayList(ISound* pSound)
{
    CriticalSectionGuard guard(m_Lock);
    pSound->m_PlayStarted = 0;
    // m_Playing tells whether the sound is on the play list, as UnlinkFrom requires. It makes a
    // second removal harmless, for instance Stop after Update3D has already dropped the sound.
    if (pSound->m_Playing == 0)
        return;
    UnlinkFrom(m_lPlaySounds, m_lPlaySoundsEnd, pSound, &ISound::m_lPlayNext, &ISound::m_lPlayPrev, kPlayList);
    pSound->m_Playing = 0;
}

void IAudioServer::ReleaseSound(ISound* pSound)
{
    VESK_ASSERT(pSound);
    if (pSound == nullptr)
        return;
    {
        CriticalSectionGuard guard(m_Lock);
        // m_nRefCount counts the references beyond the first: at 1, the first release lowers it to
        // 0 and returns, and the second unlinks and deletes the sound.
        if (pSound->m_nRefCount > 0)
        {
            --pSound->m_nRefCount;
            return;
        }
        UnlinkFrom(m_lSounds, m_lSoundsEnd, pSound, &ISound::m_lNext, &ISound::m_lPrev, kSoundList);
    }
    // Deleted outside the lock: a sound's voice may wait for the audio thread, whose
    // callbacks take the lock.
    Delete_Sound(pSound);
}

void IAudioServer::ReleaseStream(IAudioStream* pStream)
{
    VESK_ASSERT(pStream);
    if (pStream == nullptr)
        return;
    {
        CriticalSectionGuard guard(m_Lock);
        if (pStream->m_nRefCount > 0)
        {
            --pStream->m_nRefCount;
            return;
        }
        UnlinkFrom(m_lStreams, m_lStreamsEnd, pStream, &IAudioStream::m_Next, &IAudioStream::m_Prev, kStreamList);
    }
    Delete_AudioStream(pStream);
}

// --- IAudioListener ---------------------------------------------------------------------------

void IAudioListener::SetDopplerFactor(float) {}
void IAudioListener::SetVelocity(float, float, float) {}
void IAudioListener::SetPosition(float, float, float) {}
void IAudioListener::SetOrientFront(float, float, float) {}
void IAudioListener::SetOrientTop(float, float, float) {}
void IAudioListener::SetRolloffFactor(float) {}
// The base getters leave the caller's variables untouched, so a caller that may meet a base
// listener should set them beforehand.
void IAudioListener::GetVelocity(float*, float*, float*) {}
void IAudioListener::GetPosition(float*, float*, float*) {}
void IAudioListener::GetOrientFront(float*, float*, float*) {}
void IAudioListener::GetOrientTop(float*, float*, float*) {}
float IAudioListener::GetRolloffFactor()
{
    return 1.0f;
}
float IAudioListener::GetDopplerFactor()
{
    return 1.0f;
}
bool IAudioListener::Commit(bool)
{
    return true;
}

// --- ISound -----------------------------------------------------------------------------------

ISound::ISound(IAudioServer* server) : m_RefAudio(server)
{
    if (TDebugOutput<ISound>* overlay = g_SoundOverlay.Get())
        overlay->Add(this);
}

ISound::~ISound()
{
    // By now the sound has to be off both lists; otherwise neighbours would keep pointers to freed
    // memory.
    VESK_ASSERT(m_lPlayPrev == NULL);
    VESK_ASSERT(m_lPlayNext == NULL);
    VESK_ASSERT(m_lNext == NULL);
    VESK_ASSERT(m_lPrev == NULL);
    if (TDebugOutput<ISound>* overlay = g_SoundOverlay.Get())
        overlay->Remove(this);
}

void ISound::Release()
{
    VESK_ASSERT(m_RefAudio);
    if (m_RefAudio != nullptr)
        m_RefAudio->ReleaseSound(this);
}

bool ISound::Play(bool)
{
    // The base just keeps the play list; Update3D takes the sound off again once IsDevicePlaying
    // reports false.
    m_RefAudio->AddToPlayList(this);
    return true;
}

void ISound::Stop(bool)
{
    m_RefAudio->RemoveFromPlayList(this);
}

bool ISound::Commit3D(bool)
{
    return true;
}
bool ISound::SetPlayPosition(float)
{
    return false;
}
float ISound::GetPlayPosition()
{
    return 0.0f;
}
bool ISound::SetFrequency(uint32_t)
{
    return false;
}
uint32_t ISound::GetFrequency()
{
    return 0;
}
void ISound::SetPosition(float, float, float) {}
void ISound::GetPosition(float*, float*, float*) {}
void ISound::SetVelocity(float, float, float) {}
void ISound::GetVelocity(float*, float*, float*) {}
void ISound::SetMinMaxDistance(float, float) {}
void ISound::GetMinMaxDistance(float*, float*) {}
void ISound::SetPositionNow(float x, float y, float z)
{
    SetPosition(x, y, z);
}
void ISound::SetVelocityNow(float x, float y, float z)
{
    SetVelocity(x, y, z);
}
void ISound::SetOrientation(float, float, float) {}
void ISound::GetOrientation(float*, float*, float*) {}
void ISound::SetConeAngles(float, float) {}
void ISound::GetConeAngles(float*, float*) {}
void ISound::SetConeOuterVolume(float) {}
float ISound::GetConeOuterVolume()
{
    return 1.0f;
}
void ISound::DebugDraw(RenderServer*, DebugOutputDevice*) {}

bool ISound::Duplicate(ISound* pSound)
{
    // A refusal comes before anything is written to the target; CreateSound then tries the next
    // match or loads the file.
    if ((m_Flags & SOUND_NODUPLICATE) != 0)
        return false;
    pSound->m_BytesPerSecond = m_BytesPerSecond;
    pSound->m_Length = m_Length;
    pSound->m_Flags = m_Flags;
    // The copy takes the server's present factor, not the one this sound was created with, which
    // serves as a fallback when there is no server.
    pSound->m_NewSoundFactor = m_RefAudio != nullptr ? m_RefAudio->GetNewSoundVolume() : m_NewSoundFactor;
    pSound->m_Name = m_Name;
    pSound->m_Playing = 0;
    pSound->m_3DChanged = 0;
    pSound->m_RefAudio = m_RefAudio;
    VESK_ASSERT(pSound->m_lPlayNext == NULL);
    VESK_ASSERT(pSound->m_lPlayPrev == NULL);
    pSound->m_lPlayNext = pSound->m_lPlayPrev = nullptr;
    return true;
}

// --- IAudioStream -----------------------------------------------------------------------------

IAudioStream::IAudioStream(IAudioServer* server) : m_RefAudio(server)
{
    if (TDebugOutput<IAudioStream>* overlay = g_AudioStreamOverlay.Get())
        overlay->Add(this);
}

IAudioStream::~IAudioStream()
{
    if (TDebugOutput<IAudioStream>* overlay = g_AudioStreamOverlay.Get())
        overlay->Remove(this);
    VESK_ASSERT(m_nRefCount == 0);
}

bool IAudioStream::Open(const char* fileName, uint32_t flags)
{
    m_Name = fileName != nullptr ? fileName : "";
    m_Flags = flags;
    return true;
}

void IAudioStream::Dispose() {}
void IAudioStream::DebugDraw(RenderServer*, DebugOutputDevice*) {}

void IAudioStream::Release()
{
    // Extra references are dropped here; the last one goes to ReleaseStream, which finds the count
    // at 0, unlinks the stream and deletes it.
    if (m_nRefCount > 0)
    {
        --m_nRefCount;
        return;
    }
    VESK_ASSERT(m_RefAudio);
    if (m_RefAudio != nullptr)
        m_RefAudio->ReleaseStream(this);
}

void IAudioStream::SetVolume(float volume, bool apply)
{
    m_Volume = volume;
    // Without apply the value is stored and no update is made until a later UpdateVolume, such as
    // the one from SetMasterVolume.
    if (apply && m_RefAudio != nullptr)
        UpdateVolume(m_RefAudio->GetMasterVolume());
}

// --- AudioSystem ------------------------------------------------------------------------------

IAudioServer* AudioSystem::CreateAudioServer(int32_t kind)
{
    // Kinds 0 and 2 share one back-end and 1 selects the other. Null stands for an unknown kind
    // and, through std::nothrow, for a failed allocation too.
    switch (kind)
    {
    case 0:
    case 2:
        return VESK_NEW("Vesk::AudioSystem::CreateAudioServer") (std::nothrow) AudioServer2();
    case 1:
        return VESK_NEW("Vesk::AudioSystem::CreateAudioServer") (std::nothrow) AudioServerDS7();
    default:
        return nullptr;
    }
}

void AudioSystem::DestroyAudioServer(IAudioServer* server)
{
    if (server != nullptr)
        VESK_DELETE("Vesk::AudioSystem::DestroyAudioServer", server);
}

} // namespace Vesk
