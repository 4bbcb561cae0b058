// The cache entry of a sound, and the effect descriptor's own storage.
#include "Audio/AudioServer.h"
#include "Client/SoundManager.h"
#include "Core/Memory.h"

#include <new>

namespace Vesk
{

BaseSound::BaseSound(IAudioServer* server) : m_Server(server)
{
    // A server that cannot make a sound leaves the entry empty; the cache refuses it.
    if (server != nullptr)
        m_pSound = server->New_Sound();
}

BaseSound::~BaseSound()
{
    // The sound goes back to the server that made it, so that server must outlive this entry.
    if (m_pSound != nullptr && m_Server != nullptr)
        m_Server->Delete_Sound(m_pSound);
    m_pSound = nullptr;
}

SM_SoundEffectDesc::~SM_SoundEffectDesc()
{
    if (AudioNames != nullptr)
        VESK_DELETE_ARRAY("Vesk::SM_SoundEffectDesc::~SM_SoundEffectDesc", AudioNames);
    AudioNames = nullptr;
}

// One name is kept in AudioName and several in the AudioNames array; NumAudioFiles tells
// GetAudioName which to read. The old array is released first, so names must not point into it.
void SM_SoundEffectDesc::SetAudioFiles(const char* const* names, int32_t count)
{
    if (AudioNames != nullptr)
        VESK_DELETE_ARRAY("Vesk::SM_SoundEffectDesc::SetAudioFiles", AudioNames);
    AudioNames = nullptr;
    AudioName = "";
    NumAudioFiles = 0;
    if (names == nullptr || count <= 0)
        return;
    if (count == 1)
    {
        AudioName = names[0] != nullptr ? names[0] : "";
        NumAudioFiles = 1;
        return;
    }
    VESK_MARK_ALLOCATION_SITE("Vesk::SM_SoundEffectDesc::SetAudioFiles");
    // NumAudioFiles is still 0 here, so a failed allocation leaves the descriptor empty rather
    // than with a count and no array.
    AudioNames = new (std::nothrow) BufString<32, 0>[size_t(count)];
    if (AudioNames == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        AudioNames[i] = names[i] != nullptr ? names[i] : "";
    NumAudioFiles = count;
}

const char* SM_SoundEffectDesc::GetAudioName(int32_t i) const
{
    if (i < 0 || i >= NumAudioFiles)
        return nullptr;
    return NumAudioFiles == 1 ? AudioName.Get() : AudioNames[i].Get();
}

// Distances of 2 and 10 give a MaxDistanceSq of 100 and a Range of 8; equal distances give 0,
// which is raised to 0.01 so that Range stays positive.
void SM_SoundEffectDesc::Finish()
{
    MaxDistanceSq = MaxDistance * MaxDistance;
    Range = MaxDistance - MinDistance;
    if (!(Range >= 0.01f)) // also for distances that are not numbers
        Range = 0.01f;
    History = SoundPlayHistory{};
}

// Counts the set bits among the lowest num bits: mask 11 (binary 1011) with num 3 looks at 011 and
// gives 2.
int32_t S_GetHistoryNumPlayed(int32_t mask, int32_t num)
{
    // Shifting a 32-bit value by 32 or more is undefined.
    if (num > 32)
        num = 32;
    int32_t n = 0;
    for (int32_t i = 0; i < num; ++i)
        n += (uint32_t(mask) >> i) & 1u;
    return n;
}

} // namespace Vesk
