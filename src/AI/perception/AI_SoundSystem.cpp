// The sound system: voice templates read on first use, the voice map, playback through the sound
// manager or the level's custom sounds, the conference and custom samples, and the save record.
// The sample choice is in AI_VoiceChoice.cpp.
#include "AI/perception/AI_SoundSystem.h"

#include <cstring>
#include <new>
#include <string>

#include "AI/actors/AI_Actor.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/SoundManager.h"
#include "Core/AssertText.h"
#include "UI/ConVar.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Core/VScript.h"
#include "World/INode.h"

namespace Vesk::kavrel::ai
{

namespace sound
{
namespace
{
const char* const CONDITION_NAMES[NUM_CONDITIONS] = {
    "AttentionRelax",  "AttentionAlarm",   "TacticalGroup",       "KnowPlayer",
    "KnowPlayerPosition", "CanSynchronize", "MinTacticalDistanceSmall", "PlayerDistanceSmall",
    "PlayerAtRoom",    "ActorAtRoom",      "SeePlayer",           "MissedPlayer",
    "PlayerCamouflage", "TacticalKnowPlayer", "ReceiverOneMask",   "ReceiverGuard",
    "InOneRoom",       "TacticalHasPlayerInfo", "HasWeapon",
};

// Identifiers of this length or more are not split at their colon.
constexpr size_t MAX_SPLIT_LENGTH = 80;

// A small configuration integer: 0..254 is kept, anything else leaves the value alone.
void ReadSmall(const VScriptBlock* block, const char* key, uint8_t& value)
{
    const int32_t read = utility::ReadInt(block, key, -1);
    if (read >= 0 && read < VoiceSample::NONE)
        value = uint8_t(read);
}

// A decimal number of 0..254 after a colon; false for anything else.
bool ParseSmallNumber(const char* text, uint8_t& out)
{
    if (text == nullptr || *text == 0)
        return false;
    uint32_t value = 0;
    for (const char* c = text; *c != 0; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + uint32_t(*c - '0');
        if (value >= VoiceSample::NONE)
            return false;
    }
    out = uint8_t(value);
    return true;
}

uint32_t FindVoiceEffect(const char* name)
{
    SoundManager* sounds = g_sgSoundMgr;
    return sounds != nullptr && name != nullptr && name[0] != 0
               ? sounds->FindEffect(name, uint32_t(-1), VOICE_PRESET)
               : SOUND_EFFECT_NONE;
}

uintptr_t OwnerKey(const Actor* actor)
{
    return reinterpret_cast<uintptr_t>(actor);
}

INode* NodeOf(Actor* actor)
{
    BaseCombatActor* client = actor != nullptr ? actor->GetClientActor() : nullptr;
    return client != nullptr ? client->m_Node : nullptr;
}

ILevel* LevelOf(Manager* manager)
{
    return manager != nullptr ? manager->GetLevel() : nullptr;
}
} // namespace

const char* GetConditionName(uint32_t bit)
{
    return bit < NUM_CONDITIONS ? CONDITION_NAMES[bit] : nullptr;
}

// ---- histories ----

void VoiceHistory::Push(const HistoryEntry& entry)
{
    if (m_Count == MAX_HISTORY)
        PopOldest();
    At(m_Count) = entry;
    ++m_Count;
}

void VoiceHistory::PopOldest()
{
    if (m_Count == 0)
        return;
    HistoryEntry& oldest = At(0);
    if (oldest.m_Start.IsConnected())
        oldest.m_Start.Disconnect();
    oldest = HistoryEntry();
    m_First = (m_First + 1) % MAX_HISTORY;
    --m_Count;
}

void VoiceHistory::Clear()
{
    while (m_Count > 0)
        PopOldest();
    m_First = 0;
}

void VoiceHistory::Forget(const Actor* actor)
{
    if (actor == nullptr)
        return;
    HistoryEntry kept[MAX_HISTORY];
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_Count; ++i)
        if (At(i).m_Actor != actor)
            kept[n++] = At(i);
    Clear();
    for (uint32_t i = 0; i < n; ++i)
        Push(kept[i]);
}

} // namespace sound

// ---- voices and templates ----

bool Voice::AddSample(const VoiceSample& sample)
{
    if (m_NumSamples >= sound::MAX_SAMPLES)
        return false;
    m_Samples[m_NumSamples++] = sample;
    return true;
}

int32_t Voice::IndexOf(const VoiceSample* sample) const
{
    if (sample < &m_Samples[0] || sample >= &m_Samples[m_NumSamples])
        return -1;
    return int32_t(sample - &m_Samples[0]);
}

VoiceTemplate::VoiceTemplate(const char* name) : m_Name(name != nullptr ? name : "")
{
    for (uint32_t id : {sound::VID_CONFERENCE, sound::VID_CUSTOM})
    {
        m_Voices[id] = new (std::nothrow) Voice();
        if (m_Voices[id] != nullptr)
            m_Voices[id]->m_fGlobalInterval = -1.0f;
    }
}

VoiceTemplate::~VoiceTemplate()
{
    for (Voice*& voice : m_Voices)
    {
        delete voice;
        voice = nullptr;
    }
}

bool VoiceTemplate::Load(const VScriptBlock* block, const BufString<32, 0>* voiceNames, uint32_t nameCount)
{
    if (block == nullptr)
        return false;
    VScriptIterator it;
    for (const VScriptBlock* v = block->FindFirstBlock("Voice", it); v != nullptr; v = block->FindNextBlock(it))
    {
        const char* id = v->GetId();
        int32_t voiceId = -1;
        for (uint32_t i = 0; i < nameCount && voiceId < 0; ++i)
            if (std::strcmp(voiceNames[i].Get(), id) == 0)
                voiceId = int32_t(i);
        if (voiceId < 0 || uint32_t(voiceId) >= sound::VID_LAST)
        {
            LogWarning("WARNING: Can't identify voice <%s> at template <%s>", id, GetName());
            continue;
        }
        if (m_Voices[voiceId] != nullptr)
        {
            LogWarning("WARNING: Voice <%s> has already installed at template <%s>", id, GetName());
            continue;
        }
        Voice* voice = new (std::nothrow) Voice();
        if (voice == nullptr)
            continue;
        LoadVoice(v, *voice);
        m_Voices[voiceId] = voice;
    }
    return true;
}

void VoiceTemplate::LoadVoice(const VScriptBlock* block, Voice& voice)
{
    VScriptIterator it;
    for (const VScriptBlock* s = block->FindFirstBlock("Sample", it); s != nullptr; s = block->FindNextBlock(it))
    {
        // The effect's name, then optionally ":N" presetting the audio file; a long identifier is
        // taken whole.
        const std::string id = s->GetId();
        std::string name = id;
        const char* number = nullptr;
        const size_t colon = id.find(':');
        if (id.size() < sound::MAX_SPLIT_LENGTH && colon != std::string::npos)
        {
            name = id.substr(0, colon);
            number = s->GetId() + colon + 1;
        }
        const uint32_t effect = sound::FindVoiceEffect(name.c_str());
        if (effect == SOUND_EFFECT_NONE)
            continue;
        VoiceSample sample;
        sample.m_Name = name.c_str();
        sample.m_EffectId = effect;
        uint8_t audio = VoiceSample::NONE;
        if (sound::ParseSmallNumber(number, audio))
            sample.m_AudioId = audio;
        ReadSampleKeys(s, sample);
        if (!voice.AddSample(sample))
            LogWarning("WARNING! Can't add sample [%s]. maximum - %d", sample.m_Name.Get(), int32_t(sound::MAX_SAMPLES));
    }

    voice.m_fLocalInterval = utility::ReadFloat(block, "LocalInterval", voice.m_fLocalInterval);
    voice.m_fGlobalInterval = utility::ReadFloat(block, "GlobalInterval", voice.m_fGlobalInterval);
    voice.m_fProbability = utility::ReadFloat(block, "Probability", voice.m_fProbability);
    const int32_t priority = utility::ReadInt(block, "Priority", voice.m_Priority);
    if (priority >= 0 && priority <= 255)
        voice.m_Priority = uint8_t(priority);
    utility::ReadFlagIfPresent(block, &voice.m_dwFlags, "DontRepeat", Voice::DONT_REPEAT);
    utility::ReadFlagIfPresent(block, &voice.m_dwFlags, "ScaledProbability", Voice::SCALED_PROBABILITY);
    utility::ReadFlagIfPresent(block, &voice.m_dwFlags, "SilenceOnly", Voice::SILENCE_ONLY);

    // Channels 0..k give k + 1 channels, so that every channel can be chosen.
    uint32_t channels = 0;
    for (uint32_t i = 0; i < voice.m_NumSamples; ++i)
        if (voice.m_Samples[i].m_Channel != VoiceSample::NONE && voice.m_Samples[i].m_Channel + 1u > channels)
            channels = voice.m_Samples[i].m_Channel + 1u;
    voice.m_NumChannels = uint8_t(channels > 255 ? 255 : channels);
}

void VoiceTemplate::ReadSampleKeys(const VScriptBlock* block, VoiceSample& sample)
{
    for (uint32_t bit = 0; bit < sound::NUM_CONDITIONS; ++bit)
        utility::ReadFlagOnOff(block, &sample.m_dwRequired, &sample.m_dwForbidden, sound::GetConditionName(bit),
                               1u << bit);
    sample.m_fLocalInterval = utility::ReadFloat(block, "LocalInterval", sample.m_fLocalInterval);
    sample.m_fLocalInterval = utility::ReadFloat(block, "Interval", sample.m_fLocalInterval);
    sample.m_fProbability = utility::ReadFloat(block, "Probability", sample.m_fProbability);
    sample.m_fPlayerDistance = utility::ReadFloat(block, "PlayerDistance", sample.m_fPlayerDistance);
    sound::ReadSmall(block, "AudioId", sample.m_AudioId);
    sound::ReadSmall(block, "NumChannels", sample.m_NumChannels);
    sound::ReadSmall(block, "Type", sample.m_Type);
    sample.m_Channel = VoiceSample::NONE;
    sound::ReadSmall(block, "Channel", sample.m_Channel);
}

int32_t VoiceTemplate::FindSampleId(const VoiceSample* sample) const
{
    if (sample == nullptr)
        return -1;
    for (uint32_t id = 0; id < sound::VID_LAST; ++id)
        if (m_Voices[id] != nullptr)
        {
            const int32_t index = m_Voices[id]->IndexOf(sample);
            if (index >= 0)
                return int32_t(id << 16 | uint32_t(index));
        }
    return -1;
}

VoiceSample* VoiceTemplate::GetSampleById(uint32_t id) const
{
    if (id >= 0x400000u)
        return nullptr;
    Voice* voice = m_Voices[id >> 16];
    const uint32_t index = id & 0xFFFF;
    return voice != nullptr && index < voice->m_NumSamples ? &voice->m_Samples[index] : nullptr;
}

namespace sound
{

// ---- the component ----

SoundSystem::SoundSystem(Manager* manager) : IComponent(manager)
{
    m_CustomSample.m_dwPlayFlags = VoiceSample::PLAY_CUSTOM_SOUND;
}

SoundSystem::~SoundSystem()
{
    for (VoiceHistory& history : m_Histories)
        history.Clear();
    for (uint32_t i = 0; i < m_NumTemplates; ++i)
        delete m_Templates[i];
    delete[] m_Templates;
}

SoundManager* SoundSystem::GetSoundManager() const
{
    return m_OwnSoundManager ? m_SoundManager : g_sgSoundMgr;
}

bool SoundSystem::IsSoundRunning() const
{
    SoundManager* sounds = GetSoundManager();
    return sounds != nullptr && sounds->GetAudioServer() != nullptr;
}

// The histories forget an actor that was killed (kind 1) or leaves the AI (kind 0: it is freed
// next, and a saved game would write what its pointer then holds).
bool SoundSystem::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    if ((kind != 0 && kind != 1) || (first.Type != utility::Variant::VARIANT_TYPE_ACTOR &&
                                     first.Type != utility::Variant::VARIANT_TYPE_OBJECT))
        return true;
    const Object* gone = static_cast<Object*>(first.GetPointer());
    if (gone == nullptr)
        return true;
    for (VoiceHistory& history : m_Histories)
        for (uint32_t i = 0; i < history.Size(); ++i)
            if (static_cast<const Object*>(history.At(i).m_Actor) == gone)
            {
                history.Forget(history.At(i).m_Actor);
                break;
            }
    return true;
}

VoiceTemplate* SoundSystem::GetTemplate(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return nullptr;
    for (uint32_t i = 0; i < m_NumTemplates; ++i)
        if (std::strcmp(m_Templates[i]->GetName(), name) == 0)
            return m_Templates[i];

    VScript script;
    const VScriptBlock* root = VScriptEx::LoadBlock(m_ConfigFile.Get(), script);
    if (root == nullptr)
    {
        LogWarning("WARNING! Can't load ai.veskvs");
        return nullptr;
    }
    const VScriptBlock* sounds = root->GetChildBlock("sounds");
    if (sounds == nullptr)
    {
        LogWarning("WARNING! Can't load sounds script block");
        return nullptr;
    }
    if (!m_VoiceMapLoaded)
    {
        const VScriptBlock* map = sounds->GetChildBlock("VoiceMap");
        if (map == nullptr)
        {
            LogWarning("WARNING! Can't find voice map block");
            return nullptr;
        }
        if (!LoadVoiceMap(map))
        {
            LogWarning("WARNING! Can't load voice map block");
            return nullptr;
        }
    }
    return LoadTemplate(sounds, name);
}

VoiceTemplate* SoundSystem::LoadTemplate(const VScriptBlock* sounds, const char* name)
{
    if (sounds == nullptr || name == nullptr || name[0] == 0)
        return nullptr;
    // A name that a template's own name cannot hold is never found.
    const bool fits = std::strlen(name) < 32;
    VScriptIterator it;
    for (const VScriptBlock* t = sounds->FindFirstBlock("Template", it); fits && t != nullptr;
         t = sounds->FindNextBlock(it))
    {
        if (std::strcmp(t->GetId(), name) != 0)
            continue;
        if (m_NumTemplates == m_TemplateCapacity)
        {
            auto** grown = new (std::nothrow) VoiceTemplate*[m_TemplateCapacity + 32];
            if (grown == nullptr)
                return nullptr;
            for (uint32_t i = 0; i < m_NumTemplates; ++i)
                grown[i] = m_Templates[i];
            delete[] m_Templates;
            m_Templates = grown;
            m_TemplateCapacity += 32;
        }
        auto* templ = new (std::nothrow) VoiceTemplate(name);
        if (templ == nullptr)
            return nullptr;
        templ->Load(t, m_VoiceNames, m_NumVoiceNames);
        m_Templates[m_NumTemplates++] = templ;
        uint32_t voices = 0;
        for (uint32_t id = 0; id < VID_LAST; ++id)
            voices += id != VID_CONFERENCE && id != VID_CUSTOM && templ->GetVoice(id) != nullptr;
        LogPrintf("AI: voice template <%s> loaded (%u voices)", name, voices);
        return templ;
    }
    LogWarning("WARNING! Can't find voice template with id %s", name);
    return nullptr;
}

bool SoundSystem::LoadVoiceMap(const VScriptBlock* block)
{
    if (block == nullptr)
        return false;
    if (block->CountBlocks("ID") >= MAX_VOICE_NAMES)
    {
        LogWarning("WARNING!!! Incorrect voice map size");
        return false;
    }
    m_NumVoiceNames = 0;
    VScriptIterator it;
    for (const VScriptBlock* id = block->FindFirstBlock("ID", it); id != nullptr && m_NumVoiceNames < MAX_VOICE_NAMES;
         id = block->FindNextBlock(it))
        m_VoiceNames[m_NumVoiceNames++] = id->GetId();
    m_VoiceMapLoaded = true;
    return true;
}

int32_t SoundSystem::FindVoiceId(const char* name) const
{
    VESK_ASSERT_TEXT(name != nullptr, "voiceName != NULL");
    if (name == nullptr)
        return -1;
    for (uint32_t i = 0; i < m_NumVoiceNames; ++i)
        if (std::strcmp(m_VoiceNames[i].Get(), name) == 0)
            return int32_t(i);
    return -1;
}

// ---- playback ----

float SoundSystem::DistanceToPlayer(Actor* actor) const
{
    Player* player = m_Manager != nullptr ? m_Manager->GetActivePlayer() : nullptr;
    if (player == nullptr || actor == nullptr)
        return 1.0e30f;
    return npcmove::AIDistance(actor->GetPosition(), player->GetPosition());
}

uint32_t SoundSystem::NumRecentVoices() const
{
    uint32_t n = 0;
    for (const RecentVoice& slot : m_RecentVoices)
        n += slot.m_Sample != nullptr;
    return n;
}

int32_t SoundSystem::PlayVoice(VoiceTemplate* templ, uint32_t voiceId, Actor* actor, bool forced, Actor* receiver)
{
    VESK_ASSERT_TEXT(templ != nullptr, "templ != NULL");
    if (templ == nullptr || actor == nullptr)
        return -1;
    const ConVar* enabled = ConVar::Find("ai_enable_voice");
    if ((enabled != nullptr && !enabled->GetBool()) || !IsSoundRunning())
        return -1;

    if (!forced)
    {
        bool free = false;
        for (RecentVoice& slot : m_RecentVoices)
        {
            if (slot.m_Sample != nullptr && slot.m_Start.IsActive() && slot.m_Start.GetTime() > 1.0f)
                slot = RecentVoice();
            free = free || slot.m_Sample == nullptr;
        }
        if (!free)
            return -1;
    }

    Voice* voice = templ->GetVoice(voiceId);
    if (voice == nullptr)
        return -1;
    if (m_GlobalTimer.IsActive() && voice->m_fGlobalInterval > 0.0f &&
        m_GlobalTimer.GetTime() < voice->m_fGlobalInterval)
        return -1;

    if (!forced)
    {
        if (voice->m_fProbability == 0.0f)
            return -1;
        if (voice->m_fProbability > 0.0f && float(Rand()) / 32767.0f > voice->m_fProbability)
            return -1;
        Vector3 control;
        ILevel* level = LevelOf(m_Manager);
        if (level != nullptr && level->GetPlayerControlPosition(&control) &&
            npcmove::AIDistance(actor->GetPosition(), control) > MAX_PLAYER_DISTANCE)
            return -1;
    }

    VoiceHistory& history = m_Histories[voiceId];
    if (!history.Empty() && history.At(0).m_Start.IsActive() && history.At(0).m_Start.GetTime() > HISTORY_LIFETIME)
        history.PopOldest();

    const VoiceSample* sample = nullptr;
    if (voiceId == VID_CUSTOM)
        sample = &m_CustomSample;
    else if (voiceId == VID_CONFERENCE)
        sample = GetConferenceSample();
    else
        sample = ChooseSample(templ, voice, actor, history, actor->GetSoundSeed(), receiver);
    if (sample == nullptr)
        return -1;

    if (actor->GetVoiceId() >= 0 && IsVoicePlaying(actor, nullptr))
    {
        const VoiceTemplate* speaking = actor->GetVoiceTemplate() != nullptr ? actor->GetVoiceTemplate() : templ;
        const Voice* current = speaking->GetVoice(uint32_t(actor->GetVoiceId()));
        const uint8_t priority = current != nullptr ? current->m_Priority : 0;
        if (priority > voice->m_Priority || (priority == voice->m_Priority && priority != 0))
            return -1;
    }

    const int32_t handle = PlaySample(actor, sample);
    if (handle == -1)
        return -1;

    for (RecentVoice& slot : m_RecentVoices)
        if (slot.m_Sample == nullptr)
        {
            slot.m_Sample = sample;
            slot.m_Start.Start();
            break;
        }

    HistoryEntry entry;
    entry.m_Start.Start();
    entry.m_Template = templ;
    entry.m_Sample = const_cast<VoiceSample*>(sample);
    entry.m_Actor = actor;
    history.Push(entry);
    if (m_GlobalTimer.IsConnected())
        m_GlobalTimer.Disconnect();
    m_GlobalTimer.Start();
    const char* voiceName = voiceId < m_NumVoiceNames ? m_VoiceNames[voiceId].Get()
                            : voiceId == VID_CONFERENCE ? "conference"
                            : voiceId == VID_CUSTOM     ? "custom"
                                                        : "?";
    LogPrintf("AI: voice played: <%s> says <%s> (voice %u, sample <%s>)", actor->GetLogName(), voiceName, voiceId,
              sample->m_Name.Get());
    return handle;
}

int32_t SoundSystem::RandomAudioIndex(uint32_t selector, uint32_t numFiles, uint32_t numChannels)
{
    if (numChannels == 0 || numFiles == 0)
        return -1;
    const uint32_t groups = numFiles / numChannels;
    const float u = float(Rand()) / 32767.0f;
    const uint32_t index = selector % numChannels + numChannels * uint32_t(u * 0.9999f * float(groups));
    return index < numFiles ? int32_t(index) : -1;
}

int32_t SoundSystem::PlaySample(Actor* actor, const VoiceSample* sample)
{
    if (actor == nullptr || sample == nullptr)
        return -1;
    INode* node = NodeOf(actor);
    ILevel* level = LevelOf(m_Manager);
    if ((sample->m_dwPlayFlags & VoiceSample::PLAY_CUSTOM_SOUND) != 0)
        return level != nullptr ? level->PlayCustomSound(sample->m_Name.Get(), node) : -1;

    SoundManager* sounds = GetSoundManager();
    const SM_SoundEffectDesc* desc = sounds != nullptr ? sounds->GetDescriptorById(sample->m_EffectId) : nullptr;
    if (desc == nullptr || desc->NumAudioFiles <= 0)
        return -1;
    const uint32_t files = uint32_t(desc->NumAudioFiles);
    int32_t index = (desc->Flags & SOUNDEFF_USEID) != 0 ? 0 : -1;
    if (sample->m_AudioId != VoiceSample::NONE)
        index = sample->m_AudioId;
    if ((sample->m_dwPlayFlags & VoiceSample::PLAY_BY_CHANNEL) != 0 && m_ConferenceAudioIndex != VoiceSample::NONE)
        index = m_ConferenceAudioIndex;
    else if ((sample->m_dwPlayFlags & VoiceSample::PLAY_BY_CHANNEL) != 0 &&
             (m_ConferenceFlags & CONFERENCE_CHANNELS) != 0)
        index = RandomAudioIndex(actor->GetSoundSeed(), files, m_ConferenceChannels);
    // A sample of its own channel count picks its group of files whatever voice plays it (the
    // conference samples carry no channel count of their own).
    else if (sample->m_AudioId == VoiceSample::NONE && sample->m_NumChannels != VoiceSample::NONE)
        index = RandomAudioIndex(actor->GetSoundSeed(), files, sample->m_NumChannels);
    // An index past the effect's files leaves the choice to the sound manager.
    if (index >= int32_t(files))
        index = -1;

    if (actor->GetVoiceHandle() != -1)
    {
        if (actor->GetVoiceOwner() == Actor::VOICE_OWNER_LEVEL)
        {
            if (level != nullptr)
                level->StopCustomSound(actor->GetVoiceHandle());
        }
        else if (actor->GetVoiceOwner() != Actor::VOICE_OWNER_NONE)
        {
            float remaining = 0.0f;
            if (IsVoicePlaying(actor, &remaining) && remaining > 1.0f)
                sounds->StopEffect(uint32_t(actor->GetVoiceHandle()));
        }
    }

    SoundPlayParams params;
    params.Volume = 1.0f;
    params.Variant = index;
    const Vector3 at = actor->GetPosition();
    const SoundEffectHandle handle = node != nullptr ? sounds->PlayEffectOnNode(sample->m_EffectId, node, nullptr, params)
                                                     : sounds->PlayEffectEx(sample->m_EffectId, &at, params);
    return handle == SOUND_EFFECT_NONE ? -1 : int32_t(handle);
}

void SoundSystem::StopVoice(int32_t handle, Actor* owner)
{
    if (handle == -1)
        return;
    if (owner == nullptr)
    {
        if (ILevel* level = LevelOf(m_Manager))
            level->StopCustomSound(handle);
        return;
    }
    SoundManager* sounds = GetSoundManager();
    if (sounds != nullptr && sounds->IsEffectOwnedBy(uint32_t(handle), OwnerKey(owner)))
        sounds->StopEffect(uint32_t(handle));
}

bool SoundSystem::IsVoicePlaying(Actor* actor, float* remaining)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    if (actor == nullptr || actor->GetVoiceHandle() == -1 || actor->GetVoiceOwner() == Actor::VOICE_OWNER_NONE)
        return false;
    if (actor->GetVoiceOwner() == Actor::VOICE_OWNER_LEVEL)
        return true;
    SoundManager* sounds = GetSoundManager();
    const uint32_t handle = uint32_t(actor->GetVoiceHandle());
    if (sounds == nullptr || !sounds->IsEffectOwnedBy(handle, OwnerKey(actor)))
        return false;
    if (remaining != nullptr)
        *remaining = sounds->GetEffectLength(handle) - sounds->GetEffectPlayPosition(handle);
    return true;
}

void SoundSystem::BindVoiceOwner(int32_t handle, Actor* owner)
{
    VESK_ASSERT_TEXT(handle != -1, "handle != VESK_INVALID");
    SoundManager* sounds = GetSoundManager();
    if (handle != -1 && owner != nullptr && sounds != nullptr)
        sounds->SetEffectOwner(uint32_t(handle), OwnerKey(owner));
}

void SoundSystem::SetCustomSample(const char* name)
{
    if (name != nullptr && name != m_CustomSample.m_Name.Get())
        m_CustomSample.m_Name = name;
}

bool SoundSystem::SetConferenceSample(const char* text)
{
    VESK_ASSERT_TEXT(text != nullptr, "name != NULL");
    if (text == nullptr)
        return false;
    if (!IsSoundRunning())
        return true;
    if (text[0] == 0)
        return false;
    m_ConferenceFlags = 0;
    m_ConferenceAudioIndex = VoiceSample::NONE;
    m_ConferenceText = "";

    const char* rest = text;
    if (rest[0] == '~')
    {
        // "~N" with N a digit 1..9 and something after it.
        if (std::strlen(rest) <= 2 || rest[1] < '1' || rest[1] > '9')
            return false;
        m_ConferenceChannels = uint8_t(rest[1] - '0');
        m_ConferenceFlags |= CONFERENCE_CHANNELS;
        rest += 2;
    }
    if (rest[0] == '>')
    {
        m_ConferenceFlags |= CONFERENCE_BY_CHANNEL;
        ++rest;
    }
    std::string name = rest;
    const size_t colon = name.find(':');
    if (colon != std::string::npos)
    {
        uint8_t audio = VoiceSample::NONE;
        if (ParseSmallNumber(rest + colon + 1, audio))
            m_ConferenceAudioIndex = audio;
        name.resize(colon);
    }
    if (name.empty() || name.size() >= 32)
        return false;
    m_ConferenceText = name.c_str();
    if (m_ConferenceSamples.find(name) != m_ConferenceSamples.end())
        return true;
    const uint32_t effect = FindVoiceEffect(name.c_str());
    if (effect == SOUND_EFFECT_NONE)
    {
        m_ConferenceText = "";
        return false;
    }
    VoiceSample sample;
    sample.m_Name = name.c_str();
    sample.m_EffectId = effect;
    sample.m_dwPlayFlags = VoiceSample::PLAY_BY_CHANNEL;
    m_ConferenceSamples.emplace(name, sample);
    return true;
}

VoiceSample* SoundSystem::GetConferenceSample()
{
    if (m_ConferenceText.Length() == 0)
        return nullptr;
    auto it = m_ConferenceSamples.find(m_ConferenceText.Get());
    return it != m_ConferenceSamples.end() ? &it->second : nullptr;
}

bool SoundSystem::SwitchLevelSound(const char* name, bool on)
{
    ILevel* level = LevelOf(m_Manager);
    return level != nullptr && name != nullptr && level->SwitchSound(name, on);
}

} // namespace sound
} // namespace Vesk::kavrel::ai
