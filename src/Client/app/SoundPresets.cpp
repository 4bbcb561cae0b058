// Sound preset files, effect identifiers and the choice of an effect's audio file.
//
// A preset file is a VScript: its "channel" blocks (labelled with a channel name that the caller
// maps to 0..7) hold "effect" blocks, each an effect descriptor. What a file says wrongly is
// warned about and dropped, never asserted: an effect without audio files is skipped, a volume
// curve out of range keeps the default, a channel given twice keeps its first block.
#include "Audio/AudioServer.h"
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Core/VScript.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Vesk
{

namespace
{

// The loaded presets; a preset's number is its index. Emptied with the manager.
std::vector<std::unique_ptr<SoundEffectPreset>> s_SoundEffectPresets;

// Descriptors a channel can number (the index has 16 bits).
constexpr size_t kMaxChannelEffects = 0xFFFF;

// A null name counts as a file, not as a pause, so an empty slot falls into the files' group in
// GroupMask.
bool IsPause(const char* name)
{
    return name != nullptr && name[0] == '$';
}

bool GetBoolKey(const VScriptBlock* block, const char* name)
{
    bool value = false;
    return block->GetBool(name, value) && value;
}

// The low n bits set: n = 3 gives 0b111. The case of 32 and more stands apart because shifting a
// 32-bit value by 32 is undefined in C++.
uint32_t FullMask(int32_t n)
{
    return n >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << n) - 1u;
}

// The mask widened to the group of the last file: with pauses in the list, the files and the
// pauses form one group each.
uint32_t GroupMask(const SM_SoundEffectDesc& desc, uint32_t mask, int32_t last)
{
    // With last at -1 there is no group to widen to, and with a single file widening could only
    // block the one choice there is.
    const int32_t n = desc.NumAudioFiles;
    if (n <= 1 || last < 0 || last >= n)
        return mask;
    bool pauses = false;
    for (int32_t i = 0; i < n && !pauses; ++i)
        pauses = IsPause(desc.GetAudioName(i));
    // Without a pause every file would belong to the group of the last one, and the widened mask
    // would leave nothing to draw.
    if (!pauses)
        return mask;
    // Example: the files "a", "$p", "b" with last = 0 and mask 0b001. Indices 0 and 2 are files
    // like the last one, so the mask becomes 0b101 and only the pause can be drawn next.
    const bool lastIsPause = IsPause(desc.GetAudioName(last));
    for (int32_t i = 0; i < n; ++i)
        if (IsPause(desc.GetAudioName(i)) == lastIsPause)
            mask |= uint32_t(1) << i;
    return mask;
}

// A uniform draw among the files whose bit is clear; a mask that leaves none draws among all.
int32_t DrawUnset(uint32_t mask, int32_t n)
{
    const int32_t clear = n - S_GetHistoryNumPlayed(int32_t(mask), n);
    if (clear <= 0)
        return Rand() % n;
    // r counts clear bits, not indices, and the short-circuit lowers it only at a clear one.
    // Example: mask 0b0101 with n = 4 leaves files 1 and 3; r = 0 gives 1, while r = 1 passes over
    // 1 and gives 3.
    int32_t r = Rand() % clear;
    for (int32_t i = 0; i < n; ++i)
        if ((mask & (uint32_t(1) << i)) == 0 && r-- == 0)
            return i;
    return 0;
}

} // namespace

// Gives 1 to 7 by position in the list, so "menu" is 1 and "body" is 5. A null or unknown name
// gives 0, never -1: used as the mapper of LoadSoundFXPreset, it puts blocks with an unknown label
// into channel 0 instead of skipping them. Changing the order of the names renumbers the channels.
int32_t S_GameSoundChannel(const char* name)
{
    static const char* const kNames[] = {"menu", "weapon", "voice", "item", "body", "vehicle", "door"};
    if (name == nullptr)
        return 0;
    for (int32_t i = 0; i < int32_t(sizeof(kNames) / sizeof(kNames[0])); ++i)
        if (faststricmp(name, kNames[i]))
            return i + 1;
    return 0;
}

int32_t SoundManager::GetNumPresets() const
{
    return int32_t(s_SoundEffectPresets.size());
}

int32_t SoundManager::GetPresetRefCount(int32_t preset) const
{
    if (preset < 0 || preset >= GetNumPresets())
        return -1;
    return s_SoundEffectPresets[size_t(preset)]->RefCount;
}

// Destroys the descriptors together with their play histories, so pointers got from GetDescriptor
// dangle afterwards, and the numbers given to presets start from 0 again.
void S_DeleteSoundPresets()
{
    s_SoundEffectPresets.clear();
}

// Fills a descriptor from its block; on false the caller throws the descriptor away. The flags are
// built up from zero, while most of the other settings are passed to the getters as they stand, so
// that a missing key leaves the descriptor's own default.
bool SoundManager::LoadEffect(SM_SoundEffectDesc& desc, const VScriptBlock* block)
{
    desc.Flags = 0;
    block->GetFloat("minDistance", desc.MinDistance);
    block->GetFloat("maxDistance", desc.MaxDistance);
    int32_t lifetime = 5;
    block->GetInt("cacheLifetime", lifetime);
    desc.CacheLifetime = float(lifetime);
    block->GetFloat("mixDuration", desc.MixDuration);
    static const struct
    {
        const char* key;
        uint32_t flag;
    } kBools[] = {
        {"Ambient", SOUNDEFF_AMBIENT},
        {"CtrlFreq", SOUNDEFF_CTRLFREQ},
        {"AmbienceCtrl", SOUNDEFF_AMBIENCECTRL},
        {"IsVoice", SOUNDEFF_ISVOICE},
        {"Looped", SOUNDEFF_LOOPED},
        {"UseRoom", SOUNDEFF_USEROOM},
        {"Reverb", SOUNDEFF_REVERB},
        {"Obstacles", SOUNDEFF_OBSTACLES},
        {"RandomQueue", SOUNDEFF_RANDOMQUEUE},
        {"Order", SOUNDEFF_ORDER},
        {"RandomDontRepeat", SOUNDEFF_RANDOMDONTREPEAT},
        {"ForceCache", SOUNDEFF_FORCECACHE},
    };
    for (const auto& b : kBools)
        if (GetBoolKey(block, b.key))
            desc.Flags |= b.flag;
    // Mixing excludes looping. This has to come after the table above, which may just have set
    // SOUNDEFF_LOOPED.
    if (GetBoolKey(block, "mixSounds"))
        desc.Flags = (desc.Flags | SOUNDEFF_MIXSOUNDS) & ~SOUNDEFF_LOOPED;
    int32_t curve = 2;
    if (block->GetInt("VolumeCurve", curve))
    {
        if (curve >= 0 && curve < NUM_VOLUME_CURVE)
            desc.VolumeCurve = curve;
        else
            LogPrintf("WARNING: Sound effect <%s> has volume curve %d (0 to %d), the default kept", desc.Name.Get(),
                      curve, NUM_VOLUME_CURVE - 1);
    }
    block->GetFloat("ReverbLevel", desc.ReverbLevel);
    block->GetFloat("HdraPower", desc.HdraPower);
    float volume = 0.0f;
    if (block->GetFloat("volume", volume))
    {
        // The file's scale is logarithmic: 100 gives 1.0, 10 gives 0.5, 1 gives 0, and 1000 gives
        // 1.5, which is cut to 1.0. The logarithm of 0 is minus infinity and that of a negative
        // number is NaN; both fail the test v >= 0 and end as silence.
        const float v = 0.5f * std::log10(volume);
        desc.Volume = v >= 0.0f ? std::min(v, 1.0f) : 0.0f; // also for 0 and below
    }
    if (const VScriptKey* region = block->GetKey("useRegion"))
    {
        if (region->GetNumValues() == 3 && region->CheckArgs("fff"))
        {
            desc.Region = Vector3(region->GetFloat(0), region->GetFloat(1), region->GetFloat(2));
            desc.Flags |= SOUNDEFF_USEREGION;
        }
        else
        {
            LogPrintf("WARNING: Sound effect <%s>: useRegion takes three numbers, ignored", desc.Name.Get());
        }
    }
    std::vector<const char*> names;
    // The keys are walked by number because "audio" may occur many times. Their order in the file
    // becomes the index of each audio file, on which the ordered choice, the choice by id and the
    // bits of the history rest.
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        if (!faststricmp(key->GetName(), "audio"))
            continue;
        // The type is tested before Text is read, since a value of another type does not hold a
        // string there.
        if (key->GetNumValues() < 1 || key->GetValues()[0]->Type != VScriptKey::T_STRING)
        {
            LogPrintf("WARNING: Sound effect <%s>: an audio key without a name, ignored", desc.Name.Get());
            continue;
        }
        names.push_back(key->GetValues()[0]->Text);
    }
    if (names.empty())
    {
        LogPrintf("WARNING: Sound effect <%s> has no audio, skipped", desc.Name.Get());
        return false;
    }
    // With a single file there is nothing to select, so the flag is set from two files up.
    if (names.size() >= 2 && GetBoolKey(block, "UseId"))
        desc.Flags |= SOUNDEFF_USEID;
    desc.SetAudioFiles(names.data(), int32_t(names.size()));
    desc.Finish();
    // A descriptor that took fewer files than were listed is refused as a whole.
    return desc.NumAudioFiles == int32_t(names.size());
}

// Returns the preset's number, or -1 when an argument or the audio server is missing or the script
// can't be read. A file loaded before is not read again: its reference count goes up and the same
// number comes back.
int32_t SoundManager::LoadSoundFXPreset(const char* fileName, SoundChannelIndexFn channelIndex)
{
    if (m_Audio == nullptr || fileName == nullptr || channelIndex == nullptr)
        return -1;
    for (size_t i = 0; i < s_SoundEffectPresets.size(); ++i)
        if (faststricmp(s_SoundEffectPresets[i]->Name.Get(), fileName))
        {
            ++s_SoundEffectPresets[i]->RefCount;
            return int32_t(i);
        }
    VScript script;
    if (!script.Load(fileName))
        return -1;
    const VScriptBlock* root = script.GetRootBlock();
    if (root == nullptr)
        return -1;
    if (!m_Audio->LoadReverbPresets(root))
        LogPrintf("WARNING: Can't load audio properties");
    auto preset = std::make_unique<SoundEffectPreset>();
    preset->Name = fileName;
    for (uint32_t b = 0; b < root->GetNumBlocks(); ++b)
    {
        const VScriptBlock* channel = root->GetBlock(int32_t(b));
        if (!faststricmp(channel->GetName(), "channel"))
            continue;
        const int32_t number = channelIndex(channel->GetId() != nullptr ? channel->GetId() : "");
        // The mapper's -1 skips a channel silently; any other number out of range is worth a
        // warning.
        if (number == -1)
            continue;
        if (number < 0 || number >= CHANNEL_NUM)
        {
            LogPrintf("WARNING: Sound channel <%s> maps to %d, skipped", channel->GetId(), number);
            continue;
        }
        auto& effects = preset->Channels[number];
        // Only a channel that already holds effects counts as given. If the first block yielded
        // none, a second block for the same channel is still read.
        if (!effects.empty())
        {
            LogPrintf("WARNING: Sound channel <%s> is given twice in <%s>, the second skipped", channel->GetId(),
                      fileName);
            continue;
        }
        VScriptIterator it;
        for (const VScriptBlock* block = channel->FindFirstBlock("effect", it); block != nullptr;
             block = channel->FindNextBlock(it))
        {
            // Keeps the index within the 16 bits it has in an effect identifier; beyond that it
            // would run into the channel's bits.
            if (effects.size() >= kMaxChannelEffects)
            {
                LogPrintf("WARNING: Sound channel <%s> holds more than %u effects, the rest skipped",
                          channel->GetId(), uint32_t(kMaxChannelEffects));
                break;
            }
            auto desc = std::make_unique<SM_SoundEffectDesc>();
            desc->Name = block->GetId() != nullptr ? block->GetId() : "";
            if (!LoadEffect(*desc, block))
                continue;
            // A "$" name is a pause, not a file: only the files are queued for loading.
            if ((desc->Flags & SOUNDEFF_FORCECACHE) != 0)
                for (int32_t i = 0; i < desc->NumAudioFiles; ++i)
                    if (!IsPause(desc->GetAudioName(i)))
                        m_Audio->QueueSoundFile(desc->GetAudioName(i), true);
            effects.push_back(std::move(desc));
        }
    }
    // The preset joins the list only when it is complete, so the early returns above leave the
    // numbering untouched.
    s_SoundEffectPresets.push_back(std::move(preset));
    return int32_t(s_SoundEffectPresets.size()) - 1;
}

// A preset or channel number out of range, such as uint32_t(-1), means all of them. The search
// goes through presets, channels and effects in rising order and the first match wins, so a name
// in an earlier preset hides the same name in a later one.
SoundEffectId SoundManager::FindEffect(const char* name, uint32_t channel, uint32_t preset) const
{
    if (name == nullptr)
        return SOUND_EFFECT_NONE;
    const uint32_t presets = uint32_t(s_SoundEffectPresets.size());
    const uint32_t p0 = preset < presets ? preset : 0;
    const uint32_t p1 = preset < presets ? preset + 1 : presets;
    const uint32_t c0 = channel < uint32_t(CHANNEL_NUM) ? channel : 0;
    const uint32_t c1 = channel < uint32_t(CHANNEL_NUM) ? channel + 1 : uint32_t(CHANNEL_NUM);
    for (uint32_t p = p0; p < p1; ++p)
        for (uint32_t c = c0; c < c1; ++c)
        {
            // Identifier layout: preset in the top 8 bits, channel in the next 8, index in the low
            // 16. Preset 1, channel 2, index 5 gives 0x01020005; GetDescriptor takes it apart the
            // same way.
            const auto& effects = s_SoundEffectPresets[p]->Channels[c];
            for (size_t i = 0; i < effects.size(); ++i)
                if (faststricmp(effects[i]->Name.Get(), name))
                    return (p << 24) | (c << 16) | uint32_t(i);
        }
    return SOUND_EFFECT_NONE;
}

const SM_SoundEffectDesc* SoundManager::GetDescriptor(SoundEffectId id, SoundPlayHistory** history) const
{
    // Cleared first, so that a caller never keeps an old pointer when the identifier turns out to
    // be unknown.
    if (history != nullptr)
        *history = nullptr;
    if (id == SOUND_EFFECT_NONE)
        return nullptr;
    const uint32_t preset = id >> 24;
    const uint32_t channel = (id >> 16) & 0xFF;
    const uint32_t index = id & 0xFFFF;
    if (preset >= s_SoundEffectPresets.size() || channel >= uint32_t(CHANNEL_NUM) ||
        index >= s_SoundEffectPresets[preset]->Channels[channel].size())
        return nullptr;
    SM_SoundEffectDesc* desc = s_SoundEffectPresets[preset]->Channels[channel][index].get();
    // The history lies inside the descriptor: whoever asks for this identifier gets the same one,
    // writable although the descriptor itself is returned const.
    if (history != nullptr)
        *history = &desc->History;
    return desc;
}

const SM_SoundEffectDesc* SoundManager::GetDescriptorById(SoundEffectId id) const
{
    return GetDescriptor(id, nullptr);
}

// Writes the choice to CurrentSound and leaves the history as it is; MarkVariantPlayed records it.
// The order of the tests is the priority: an id given by the caller, then a plain draw if there is
// no history, then Order, RandomQueue and RandomDontRepeat.
bool SoundManager::ChooseVariant(SoundEffect* effect)
{
    const SM_SoundEffectDesc& d = *effect->Desc;
    const int32_t n = d.NumAudioFiles;
    SoundPlayHistory* h = effect->History;
    if (n <= 0)
    {
        LogPrintf("WARNING: Sound effect <%s> has no audio to play", d.Name.Get());
        return false;
    }
    // The history keeps one bit per file. This limit stands before the masks are built, because
    // GroupMask and DrawUnset shift by the file's index.
    if (h != nullptr && n > MAX_HISTORY_FILES)
    {
        LogPrintf("WARNING: Sound effect <%s> has %d audio files, more than a play history holds (%d)",
                  d.Name.Get(), n, MAX_HISTORY_FILES);
        return false;
    }
    int32_t chosen = 0;
    const bool dontRepeat = (d.Flags & SOUNDEFF_RANDOMDONTREPEAT) != 0;
    if (n == 1)
        chosen = 0;
    else if ((d.Flags & SOUNDEFF_USEID) != 0)
        chosen = effect->CurrentSound >= 0 && effect->CurrentSound < n ? effect->CurrentSound : 0;
    else if (h == nullptr)
        chosen = Rand() % n;
    else if ((d.Flags & SOUNDEFF_ORDER) != 0)
        chosen = h->LastPlayed < 0 || h->LastPlayed + 1 >= n ? 0 : h->LastPlayed + 1;
    else if ((d.Flags & SOUNDEFF_RANDOMQUEUE) != 0)
    {
        // The widening is done on a local copy; only files really played get a bit in PlayedMask.
        uint32_t mask = uint32_t(h->PlayedMask) & FullMask(n);
        if (dontRepeat)
            mask = GroupMask(d, mask, h->LastPlayed);
        // The widened mask can be full before the round is over. With "a", "$p", "b", PlayedMask
        // 0b011 and last = 0 it becomes 0b111; the next line then starts from the last file alone,
        // 0b101, and draws the pause again.
        if (S_GetHistoryNumPlayed(int32_t(mask), n) < n)
            chosen = DrawUnset(mask, n);
        else if (dontRepeat && h->LastPlayed != -1)
            chosen = DrawUnset(GroupMask(d, uint32_t(1) << h->LastPlayed, h->LastPlayed), n);
        else
            chosen = Rand() % n;
    }
    else if (dontRepeat && h->LastPlayed >= 0 && h->LastPlayed < n)
        chosen = DrawUnset(GroupMask(d, uint32_t(1) << h->LastPlayed, h->LastPlayed), n);
    else
        chosen = Rand() % n;
    effect->CurrentSound = std::clamp(chosen, 0, n - 1);
    return true;
}

// Draws once for an effect: with FS_VARIANTCHOSEN set, further calls keep the file. After a
// failure the flag stays clear, so a later call tries again.
bool SoundManager::MarkVariantPlayed(SoundEffect* effect)
{
    if ((effect->StateFlags & SoundEffect::FS_VARIANTCHOSEN) != 0)
        return true;
    // The draw and the update of the history share one lock; otherwise two threads could draw from
    // the same mask and one of the two bits would be lost.
    ScopedSpinLock lock(&m_HistoryLock);
    if (!ChooseVariant(effect))
        return false;
    if (SoundPlayHistory* h = effect->History)
    {
        const int32_t n = effect->Desc->NumAudioFiles;
        h->LastPlayed = effect->CurrentSound;
        // A full round is cleared before the new bit is set, so the new file opens the next round:
        // with n = 3, mask 0b111 and file 1 chosen, 0b010 remains.
        if (S_GetHistoryNumPlayed(h->PlayedMask, n) == n)
            h->PlayedMask = 0;
        h->PlayedMask = int32_t(uint32_t(h->PlayedMask) | (uint32_t(1) << effect->CurrentSound));
    }
    effect->StateFlags |= SoundEffect::FS_VARIANTCHOSEN;
    return true;
}

} // namespace Vesk
