// The level's mood music: five track lists chosen by mood, a current stream and one fading out,
// the cross-fade between them, a short queue of the mood changes that arrive during a
// cross-fade, the ambient cycle of track and pause, and the places where music is not wanted.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Audio/AudioServer.h"
#include "Client/app/GameConfig.h"
#include "Client/app/Level.h"
#include "World/INode.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

constexpr int32_t kMoodNone = 0;
constexpr int32_t kMoodDefault = 1;
constexpr int32_t kMoodAction = 2;
constexpr int32_t kMoodAttention = 4;
constexpr int32_t kMaxTrackChoices = 257;
constexpr size_t kMaxVolumeText = 63;

bool MusicSettingOn()
{
    return g_Config == nullptr || g_Config->m_MusicEnabled != 0;
}

// A uniform draw: an index below count, or a value between low and high.
int32_t RandomIndex(int32_t count)
{
    return int32_t((int64_t(Rand()) * count) / 32768);
}
float RandomBetween(float low, float high)
{
    return low + (high - low) * (float(Rand()) / 32767.0f);
}

void ReleaseStream(IAudioStream*& stream)
{
    if (stream == nullptr)
        return;
    stream->Stop();
    stream->Release();
    stream = nullptr;
}

void SetFadeLevel(IAudioStream* stream, float level)
{
    if (stream == nullptr)
        return;
    stream->m_OwnerVolume = level;
    stream->UpdateVolume(stream->m_RefAudio != nullptr ? stream->m_RefAudio->GetMasterVolume() : 1.0f);
}

} // namespace

void Level::AddMusic(int32_t mood, const char* name)
{
    if (mood < kMoodDefault || mood >= NUM_MUSIC_MOODS || name == nullptr)
        return;
    m_MusicLists[mood].Add(BufString<32, 0>(name));
}

void Level::ClearMusic()
{
    for (Array<BufString<32, 0>>& list : m_MusicLists)
        list.Clear();
}

bool Level::ParseMusicEntry(const char* entry, BufString<32, 0>& name, float& volume)
{
    volume = 1.0f;
    if (entry[0] != '#')
    {
        name = entry;
        return true;
    }
    const char* close = std::strchr(entry + 1, '#');
    if (close == nullptr)
    {
        LogWarning("WARNING: Invalid music defination %s", entry);
        return false;
    }
    // A longer number is cut: only its first 63 characters count.
    char number[kMaxVolumeText + 1];
    size_t length = size_t(close - (entry + 1));
    if (length > kMaxVolumeText)
        length = kMaxVolumeText;
    std::memcpy(number, entry + 1, length);
    number[length] = '\0';
    volume = float(std::atof(number));
    name = close + 1;
    return true;
}

bool Level::SetMusic(int32_t mood, float fade)
{
    if (mood < kMoodNone || mood >= NUM_MUSIC_MOODS)
    {
        ClearMusic();
        return true;
    }
    for (;;)
    {
        // With music switched off in the settings, only the stop is carried out.
        const bool setting = MusicSettingOn();
        if (!setting && mood != kMoodNone)
            return true;
        LogPrintf("SetMusic: %d %d %f", setting ? 1 : 0, mood, double(fade));
        // Without an audio server there is no music.
        SoundManager* sounds = g_sgSoundMgr;
        if (sounds == nullptr || sounds->GetAudioServer() == nullptr)
            return false;
        // A stream still fading out: the change waits for the cross-fade's end.
        if (m_AudioStream2 != nullptr)
        {
            if (m_MusicLists[mood].Size() == 0 && m_MusicLists[kMoodDefault].Size() == 0)
                mood = kMoodNone;
            if (m_MusicQueue.GetNumElements() > 1)
                m_MusicQueue.Clear();
            m_MusicQueue.Add(MusicQueue{mood, fade});
            return true;
        }
        // No mood: the stream fades out.
        if (mood == kMoodNone)
        {
            if (m_AudioStream == nullptr)
                return true;
            m_MusicFade = fade;
            m_MusicFadeElapsed = 0.0f;
            if (m_MusicMood == kMoodDefault)
                m_MusicAmbientPosition = m_AudioStream->GetPlayPosition();
            if (fade > 0.0f)
            {
                m_AudioStream2 = m_AudioStream;
                m_AudioStream = nullptr;
                m_MusicCrossFade = true;
            }
            else
                ReleaseStream(m_AudioStream);
            m_MusicMood = kMoodNone;
            return true;
        }
        // A mood without a list plays the default list.
        int32_t listMood = mood;
        if (m_MusicLists[listMood].Size() == 0)
            listMood = kMoodDefault;
        Array<BufString<32, 0>>& list = m_MusicLists[listMood];
        if (list.Size() == 0)
        {
            if (m_AudioStream == nullptr)
                return false;
            mood = kMoodNone;
            continue;
        }
        // Another track than the one playing, when there is a choice.
        const int32_t count = list.GetNumElements();
        int32_t chosen = 0;
        if (count > 1 && m_AudioStream != nullptr)
        {
            for (int32_t draw = 0; draw < kMaxTrackChoices; ++draw)
            {
                chosen = RandomIndex(count);
                BufString<32, 0> candidate;
                float unused = 1.0f;
                if (!ParseMusicEntry(list[chosen].Get(), candidate, unused) ||
                    strcasecmp(candidate.Get(), m_AudioStream->m_Name.Get()) != 0)
                    break;
            }
        }
        // The chosen entry's file and volume.
        BufString<32, 0> name;
        float volume = 1.0f;
        if (!ParseMusicEntry(list[chosen].Get(), name, volume))
            return false;
        // The track already playing goes on.
        if (m_AudioStream != nullptr && strcasecmp(m_AudioStream->m_Name.Get(), name.Get()) == 0)
            return true;
        // The default mood waits while a pause runs or music is not allowed.
        if (mood == kMoodDefault)
        {
            if (m_MusicPauseWaiting || !m_MusicAllowed)
            {
                if (m_AudioStream == nullptr)
                    return true;
                mood = kMoodNone;
                fade = 1.0f;
                continue;
            }
            m_MusicTimer = m_MusicTrackMax > 0.0f ? RandomBetween(m_MusicTrackMin, m_MusicTrackMax) : 0.0f;
        }
        // The fade of the change.
        m_MusicCrossFade = fade > 0.0f;
        m_MusicFade = fade;
        m_MusicFadeElapsed = 0.0f;
        LogPrintf("StartMusic : %s", name.Get());
        // The stream playing fades out or stops.
        if (m_AudioStream != nullptr)
        {
            if (m_MusicMood == kMoodDefault)
                m_MusicAmbientPosition = m_AudioStream->GetPlayPosition();
            if (!m_MusicCrossFade)
                ReleaseStream(m_AudioStream);
            m_AudioStream2 = m_AudioStream;
            m_AudioStream = nullptr;
        }
        // A track that does not open is taken off its list.
        IAudioStream* stream = sounds->CreateStream(name.Get());
        if (stream == nullptr)
        {
            list.Remove(chosen);
            return false;
        }
        m_AudioStream = stream;
        stream->SetVolume(volume, false);
        SetFadeLevel(stream, m_MusicCrossFade ? 0.0f : 1.0f);
        float start = 0.0f;
        if (mood == kMoodDefault && m_MusicCrossFade && !m_ExternalCamera)
        {
            const float length = stream->GetLength();
            if (length > 0.000001f)
                start = std::fmod(m_MusicAmbientPosition, length);
        }
        stream->Play(true, start);
        // The new mood is the current one.
        m_MusicMood = mood;
        return true;
    }
}

void Level::UpdateMoodMusic()
{
    switch (m_CombatMusicState)
    {
    case 0:
        if (m_MusicReevaluate)
        {
            UpdateMusicRoom();
            m_MusicReevaluate = false;
        }
        SetMusic(kMoodDefault, 2.0f);
        break;
    case 1:
        SetMusic(kMoodAttention, 1.0f);
        break;
    case 2:
        SetMusic(kMoodAction, 0.5f);
        break;
    default:
        SetMusic(kMoodDefault, 1.0f);
        break;
    }
}

void Level::EnableMusic(bool on)
{
    if (!on)
    {
        SetMusic(kMoodNone, 0.0f);
        return;
    }
    m_CombatMusicState = -1;
    ReleaseStream(m_AudioStream);
    ReleaseStream(m_AudioStream2);
    m_MusicQueue.Clear();
    m_MusicCrossFade = false;
    m_MusicAllowed = true;
    m_MusicReevaluate = true;
}

void Level::PauseMusic(bool pause, bool withStreams)
{
    for (IAudioStream* stream : {m_AudioStream, m_AudioStream2})
    {
        if (stream == nullptr)
            continue;
        if (!pause)
            stream->Resume();
        else if (withStreams)
            stream->Pause();
    }
}

bool Level::MusicAllowedAt(WorldHandle room) const
{
    if (room == AREA_NONE || room == AREA_OUTSIDE || m_World == nullptr)
        return m_MusicOutdoor;
    return m_World->IsAreaOpen(room);
}

WorldHandle Level::ListenerRoom(bool* known)
{
    *known = false;
    if (m_World == nullptr || m_ActiveCamera == nullptr)
        return AREA_NONE;
    *known = true;
    // A player whose node is not in the world yet has the room of the camera.
    INode* node = PlayerModelNode();
    if (node != nullptr && node->GetWorld() == m_World)
        return m_World->GetNodeArea(node);
    Vector3 position;
    if (!m_ActiveCamera->GetPosition(position))
        return AREA_NONE;
    return m_World->GetPointArea(position);
}

void Level::UpdateMusicRoom()
{
    bool known = false;
    const WorldHandle room = ListenerRoom(&known);
    if (known)
        m_MusicAllowed = MusicAllowedAt(room);
}

void Level::UpdateMusic(float dt)
{
    // The cross-fade, then the mood changes that waited for it.
    if (m_MusicCrossFade)
    {
        m_MusicFadeElapsed += dt;
        if (m_MusicFadeElapsed >= m_MusicFade)
        {
            m_MusicFadeElapsed = m_MusicFade;
            m_MusicCrossFade = false;
        }
        const float level = m_MusicFade > 0.0f ? m_MusicFadeElapsed / m_MusicFade : 1.0f;
        SetFadeLevel(m_AudioStream, level);
        SetFadeLevel(m_AudioStream2, 1.0f - level);
        if (1.0f - level < 0.01f || !m_MusicCrossFade)
            ReleaseStream(m_AudioStream2);
        if (m_AudioStream2 == nullptr && m_MusicQueue.GetNumElements() != 0)
        {
            const int32_t queued = m_MusicQueue.GetNumElements();
            const MusicQueue last = m_MusicQueue[queued - 1];
            if (queued == 2 && last.mood == kMoodNone)
            {
                if (SetMusic(kMoodNone, last.time))
                    m_MusicQueue.Clear();
            }
            else
            {
                const MusicQueue first = m_MusicQueue[0];
                const bool done = SetMusic(first.mood, first.time);
                // A change queued again here would be a fade that never ends.
                if (m_MusicQueue.GetNumElements() != queued)
                    LogWarning(
                        "WARNING: The music queue changed while it ran (nbQueued==m_MusicQueue.Size())");
                else if (done)
                    m_MusicQueue.Remove(0);
            }
        }
        return;
    }
    // The ambient cycle, in calm only.
    if (m_AudioStream2 != nullptr)
        ReleaseStream(m_AudioStream2); // a fade without its cross-fade cannot end otherwise
    if (m_CombatMusicState != 0)
        return;
    if (!m_MusicAllowed)
    {
        if (m_MusicTimer > 0.001f)
        {
            m_MusicTimer -= dt;
            if (m_MusicTimer < 0.001f)
                m_MusicTimer = 0.001f;
        }
        return;
    }
    if (m_AudioStream == nullptr)
    {
        if (m_MusicPauseMax > 0.0f && m_MusicTimer >= 0.0f && m_MusicLists[kMoodDefault].Size() != 0)
        {
            m_MusicTimer -= dt;
            m_MusicPauseWaiting = true;
            if (m_MusicTimer <= 0.0f)
            {
                m_MusicPauseWaiting = false;
                m_MusicTimer = 0.0f;
                if (m_MusicReevaluate)
                {
                    UpdateMusicRoom();
                    m_MusicReevaluate = false;
                }
                SetMusic(kMoodDefault, 2.0f);
            }
        }
        return;
    }
    if (m_MusicTrackMax > 0.0f)
    {
        m_MusicTimer -= dt;
        m_MusicPauseWaiting = false;
        if (m_MusicTimer <= 0.0f)
        {
            SetMusic(kMoodNone, 3.0f);
            m_MusicTimer = RandomBetween(m_MusicPauseMin, m_MusicPauseMax);
            m_MusicPauseWaiting = true;
        }
    }
}

void Level::MusicRoomRule(WorldHandle room)
{
    const bool allowed = MusicAllowedAt(room);
    m_MusicAllowed = allowed;
    if (m_CombatMusicState != 0)
        return;
    if (allowed)
    {
        if (m_AudioStream == nullptr && m_MusicLists[kMoodDefault].Size() != 0 && !m_MusicPauseWaiting)
            UpdateMoodMusic();
    }
    else if (m_AudioStream != nullptr)
        SetMusic(kMoodNone, 3.0f);
}

void Level::ReleaseMusic()
{
    ReleaseStream(m_AudioStream);
    ReleaseStream(m_AudioStream2);
    m_MusicQueue.Clear();
    m_MusicCrossFade = false;
}

} // namespace Vesk::kavrel
