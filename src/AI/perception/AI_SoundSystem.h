// The guards' voices. A voice template (one per template name, read on first use from the
// "sounds" block of "scripts\ai.veskvs") lists, for each voice of the voice map, the samples a
// kind of guard may say with their conditions, intervals and probabilities. The sound system
// (component 9) owns the templates and the voice map, applies the global limits (the console
// switch, six voices a second, the voice's global interval and probability, the distance to the
// player), chooses a sample for the speaking guard, checks the voice priorities against what he
// is saying now, plays the sample through the game's sound manager or as the level's custom
// sound, records each play in a per-voice history and saves that history with the game.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "AI/actors/AI_VoicePlayer.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/BufString.h"

namespace Vesk
{
class VScriptBlock;
class SoundManager;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;

namespace sound
{
// The voice map holds fewer names than this.
inline constexpr uint32_t MAX_VOICE_NAMES = 64;
// Samples of one voice.
inline constexpr uint32_t MAX_SAMPLES = 32;
// Entries of one voice's history.
inline constexpr uint32_t MAX_HISTORY = 32;
// Voices that may start within one second (unless forced).
inline constexpr uint32_t NUM_RECENT_VOICES = 6;
// The effects' preset that voices come from.
inline constexpr uint32_t VOICE_PRESET = 3;

// The voice conditions: one bit per situation of the speaking guard.
enum Condition : uint32_t
{
    COND_ATTENTION_RELAX = 0,
    COND_ATTENTION_ALARM = 1,
    COND_TACTICAL_GROUP = 2,
    COND_KNOW_PLAYER = 3,
    COND_KNOW_PLAYER_POSITION = 4,
    COND_CAN_SYNCHRONIZE = 5,
    COND_MIN_TACTICAL_DISTANCE_SMALL = 6,
    COND_PLAYER_DISTANCE_SMALL = 7,
    COND_PLAYER_AT_ROOM = 8,
    COND_ACTOR_AT_ROOM = 9,
    COND_SEE_PLAYER = 10,
    COND_MISSED_PLAYER = 11,
    COND_PLAYER_CAMOUFLAGE = 12,
    COND_TACTICAL_KNOW_PLAYER = 13,
    COND_RECEIVER_ONE_MASK = 14,
    COND_RECEIVER_GUARD = 15,
    COND_IN_ONE_ROOM = 16,
    COND_TACTICAL_HAS_PLAYER_INFO = 17,
    COND_HAS_WEAPON = 18,
    NUM_CONDITIONS = 19,
};
// The configuration key of a condition bit (null past the last).
const char* GetConditionName(uint32_t bit);
} // namespace sound

// One sample of a voice, stored by value.
struct VoiceSample
{
    enum PlayFlags : uint32_t
    {
        PLAY_CUSTOM_SOUND = 0x1, // played as the level's custom sound by name
        PLAY_BY_CHANNEL = 0x2,   // the audio file is picked by channel (the conference samples)
    };
    static constexpr uint8_t NONE = 255;

    BufString<32, 0> m_Name;
    uint32_t m_EffectId = 0xFFFFFFFFu; // the sound manager's effect, VESK_INVALID none
    float m_fLocalInterval = -1.0f;
    float m_fProbability = -1.0f;
    uint32_t m_dwRequired = 0;
    uint32_t m_dwForbidden = 0;
    float m_fPlayerDistance = -1.0f;
    uint32_t m_dwPlayFlags = 0;
    uint8_t m_Channel = NONE;
    uint8_t m_Type = NONE;
    uint8_t m_AudioId = NONE;
    uint8_t m_NumChannels = NONE;
};

// One voice of a template: its samples and the rules they share.
struct Voice
{
    enum Flags : uint32_t
    {
        DONT_REPEAT = 0x1,
        SCALED_PROBABILITY = 0x2,
        SILENCE_ONLY = 0x4,
    };

    VoiceSample m_Samples[sound::MAX_SAMPLES];
    uint32_t m_NumSamples = 0;
    float m_fLocalInterval = -1.0f;
    float m_fGlobalInterval = 0.1f;
    float m_fProbability = 1.0f;
    uint32_t m_dwFlags = 0;
    uint8_t m_Priority = 0;
    // The number of channels the samples are split into: the largest "Channel" plus one (0 when
    // no sample has one).
    uint8_t m_NumChannels = 0;

    bool HasFlag(uint32_t flag) const { return (m_dwFlags & flag) != 0; }
    // Appends a sample; false when the voice is full.
    bool AddSample(const VoiceSample& sample);
    // The position of the sample in this voice, or -1.
    int32_t IndexOf(const VoiceSample* sample) const;
};

// The voices of one kind of guard. Read once, never changed afterwards.
struct VoiceTemplate
{
    explicit VoiceTemplate(const char* name);
    ~VoiceTemplate();
    VoiceTemplate(const VoiceTemplate&) = delete;
    VoiceTemplate& operator=(const VoiceTemplate&) = delete;

    const char* GetName() const { return m_Name.Get(); }
    // The voice of an id below VID_LAST, or null.
    Voice* GetVoice(uint32_t voiceId) const { return voiceId < sound::VID_LAST ? m_Voices[voiceId] : nullptr; }

    // Reads the "Voice" blocks of one "Template" block against the voice map's names.
    bool Load(const VScriptBlock* block, const BufString<32, 0>* voiceNames, uint32_t nameCount);
    // Reads one "Voice" block with its samples.
    void LoadVoice(const VScriptBlock* block, Voice& voice);
    // Reads the keys of one "Sample" block.
    static void ReadSampleKeys(const VScriptBlock* block, VoiceSample& sample);

    // A sample's id (voice id << 16 | position), or -1 for a sample of no voice here.
    int32_t FindSampleId(const VoiceSample* sample) const;
    // The sample of an id, or null.
    VoiceSample* GetSampleById(uint32_t id) const;

    BufString<32, 0> m_Name;
    Voice* m_Voices[sound::VID_LAST] = {};
};

namespace sound
{

// A voice's play record.
struct HistoryEntry
{
    utility::Timer m_Start;
    VoiceTemplate* m_Template = nullptr;
    VoiceSample* m_Sample = nullptr;
    Actor* m_Actor = nullptr;
};

// The plays of one voice, oldest first, at most MAX_HISTORY.
class VoiceHistory
{
public:
    uint32_t Size() const { return m_Count; }
    bool Empty() const { return m_Count == 0; }
    // 0 is the oldest entry.
    HistoryEntry& At(uint32_t i) { return m_Entries[(m_First + i) % MAX_HISTORY]; }
    const HistoryEntry& At(uint32_t i) const { return m_Entries[(m_First + i) % MAX_HISTORY]; }
    const HistoryEntry& Newest() const { return At(m_Count - 1); }
    // Appends an entry, dropping the oldest when the history is full.
    void Push(const HistoryEntry& entry);
    void PopOldest();
    void Clear();
    // Drops the entries of the actor.
    void Forget(const Actor* actor);

private:
    HistoryEntry m_Entries[MAX_HISTORY];
    uint32_t m_First = 0;
    uint32_t m_Count = 0;
};

// One weight per sample of a voice, built for one choice.
struct ProbabilityTable
{
    float m_Values[MAX_SAMPLES] = {};
};

class SoundSystem : public IComponent, public IVoicePlayer
{
public:
    static constexpr uint32_t ClassId = COMPONENT_SOUND_SYSTEM;
    static constexpr uint16_t SAVE_VERSION = 0x1003;
    // Conference flags.
    enum : uint32_t
    {
        CONFERENCE_CHANNELS = 0x1, // "~N" gave a channel count
        CONFERENCE_BY_CHANNEL = 0x2, // the text began with ">"
    };
    // A guard farther than this from the player control is not heard speaking.
    static constexpr float MAX_PLAYER_DISTANCE = 450.0f;
    // History entries older than this are dropped, one per request.
    static constexpr float HISTORY_LIFETIME = 200.0f;
    // "PlayerDistanceSmall" and "MinTacticalDistanceSmall".
    static constexpr float SMALL_DISTANCE = 100.0f;

    explicit SoundSystem(Manager* manager);
    ~SoundSystem() override;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "sound system"; }
    bool Initialize() override { return true; }
    bool LoadConfig(const VScriptBlock*) override { return true; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    // An actor going away leaves the histories and the recent voices.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // ---- templates and the voice map ----
    // The template of the name, read on first use; null for an empty or unknown name.
    VoiceTemplate* GetTemplate(const char* name) override;
    bool LoadVoiceMap(const VScriptBlock* block);
    int32_t FindVoiceId(const char* name) const override;
    uint32_t NumVoiceNames() const { return m_NumVoiceNames; }
    bool IsVoiceMapLoaded() const { return m_VoiceMapLoaded; }
    uint32_t NumTemplates() const { return m_NumTemplates; }
    // The configuration file templates are read from (tests point it elsewhere).
    void SetConfigFile(const char* fileName) { m_ConfigFile = fileName; }
    const char* GetConfigFile() const { return m_ConfigFile.Get(); }
    // Finds the template of the name among the "Template" blocks of a "sounds" block and keeps
    // it (the voice map must be loaded); null, with the warning, when there is none.
    VoiceTemplate* LoadTemplate(const VScriptBlock* sounds, const char* name);

    // ---- playback ----
    // Plays a voice of the template for the actor; the effect handle, or -1 when refused.
    int32_t PlayVoice(VoiceTemplate* templ, uint32_t voiceId, Actor* actor, bool forced, Actor* receiver) override;
    int32_t PlaySample(Actor* actor, const VoiceSample* sample);
    // Stops a voice: a null owner names the level's custom sound of that id.
    void StopVoice(int32_t handle, Actor* owner) override;
    bool IsVoicePlaying(Actor* actor, float* remaining);
    void BindVoiceOwner(int32_t handle, Actor* owner) override;
    void SetSampleTypeMask(uint32_t mask) override { m_TypeMask = mask; }
    uint32_t GetSampleTypeMask() const { return m_TypeMask; }
    void SetCustomSample(const char* name) override;
    const VoiceSample& GetCustomSample() const { return m_CustomSample; }
    bool SetConferenceSample(const char* text) override;
    VoiceSample* GetConferenceSample();
    bool SwitchLevelSound(const char* name, bool on);
    // The audio file of a channel: (selector mod C) + C * a random group below files / C.
    static int32_t RandomAudioIndex(uint32_t selector, uint32_t numFiles, uint32_t numChannels);

    // ---- sample choice ----
    VoiceSample* ChooseSample(VoiceTemplate* templ, Voice* voice, Actor* actor, const VoiceHistory& history,
                              uint8_t selector, Actor* receiver);
    bool IsSampleAllowed(const VoiceTemplate* templ, const VoiceSample& sample, uint32_t situation,
                         const VoiceHistory& history, float playerDistance) const;
    // The situation bits of the speaking guard (and the receiver, when given).
    uint32_t ComputeSituation(Actor* actor, Actor* receiver) const;

    // ---- state, for the game's log and the tests ----
    const VoiceHistory& GetHistory(uint32_t voiceId) const { return m_Histories[voiceId % VID_LAST]; }
    const utility::Timer& GetGlobalTimer() const { return m_GlobalTimer; }
    const char* GetConferenceText() const { return m_ConferenceText.Get(); }
    uint32_t GetConferenceFlags() const { return m_ConferenceFlags; }
    uint8_t GetConferenceChannels() const { return m_ConferenceChannels; }
    uint8_t GetConferenceAudioIndex() const { return m_ConferenceAudioIndex; }
    uint32_t NumRecentVoices() const;
    // The sound manager voices play through (the game's one unless a test sets another).
    SoundManager* GetSoundManager() const;
    void SetSoundManager(SoundManager* manager) { m_SoundManager = manager; m_OwnSoundManager = true; }
    bool IsSoundRunning() const;

private:
    struct RecentVoice
    {
        const VoiceSample* m_Sample = nullptr;
        utility::Timer m_Start;
    };

    bool SaveOrLoad(ILoad* loader, ISave* saver);
    float DistanceToPlayer(Actor* actor) const;

    VoiceTemplate** m_Templates = nullptr;
    uint32_t m_NumTemplates = 0;
    uint32_t m_TemplateCapacity = 0;
    VoiceHistory m_Histories[VID_LAST];
    BufString<32, 0> m_VoiceNames[MAX_VOICE_NAMES];
    uint32_t m_NumVoiceNames = 0;
    bool m_VoiceMapLoaded = false;
    utility::Timer m_GlobalTimer;
    VoiceSample m_CustomSample;
    BufString<32, 0> m_ConferenceText;
    uint32_t m_ConferenceFlags = 0;
    uint8_t m_ConferenceChannels = 0;
    uint8_t m_ConferenceAudioIndex = VoiceSample::NONE;
    std::map<std::string, VoiceSample> m_ConferenceSamples;
    uint32_t m_TypeMask = 0xFFFFFFFFu;
    RecentVoice m_RecentVoices[NUM_RECENT_VOICES];
    BufString<64, 0> m_ConfigFile{"scripts\\ai.veskvs"};
    SoundManager* m_SoundManager = nullptr;
    bool m_OwnSoundManager = false;
};

} // namespace sound

} // namespace Vesk::kavrel::ai
