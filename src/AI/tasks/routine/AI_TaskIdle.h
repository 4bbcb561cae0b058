// The idle task ("TASK_IDLE"): what a guard does when nothing else occupies him. He keeps to his
// post (the task position and direction) and fills the time from there with idle animations,
// walks to patrol points near the post, smoking, conversations with other idle guards, anchors
// (a configured queue or those found near the post), configured custom animations (alone or
// together with a connected actor), idle voices and voice commands. He walks back to the post
// when he has wandered off, turns to its direction, and reacts to doors on his way.
//
// The conversation part lives in the private TaskSpeak base and in the conference members below
// (the states STATE_CONFERENCE and STATE_PREPARE_CONFERENCE).
#pragma once

#include <cstdint>

#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/perception/AI_TaskSpeak.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufString.h"
#include "Core/FixArray.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;
class Anchor;
class WayPoint;

namespace utility
{
class SerializerEx;
}

class TaskIdle : public StateTask, private TaskSpeak
{
public:
    static constexpr uint32_t POOL_SIZE = 128;
    static constexpr float THINK_INTERVAL = 0.25f;

    enum State : int32_t
    {
        STATE_IDLE_ANIMATION = 3,
        STATE_CHANGE_POSITION = 4,
        STATE_SMOKING = 5,
        STATE_CONFERENCE = 6,
        STATE_PREPARE_CONFERENCE = 7,
        STATE_RETURN_SPAWN_PLACE = 8,
        STATE_RESTORE_SPAWN_DIRECTION = 9,
        STATE_PLAY_CUSTOM_ANIMATION = 10,
        STATE_USE_ANCHOR = 11,
        STATE_TELEPORT_TO_SPAWN_PLACE = 12,
        STATE_OPEN_DOOR = 13,
        STATE_THINKING = 14,
        STATE_CHECK_CLOSED_DOOR = 15,
        NUM_IDLE_STATES = 16,
    };

    // The configuration word.
    enum ConfigFlags : uint32_t
    {
        CF_CAN_SPEAK = 0x1,
        CF_CAN_SMOKE = 0x2,
        CF_CAN_PATROL_POINT = 0x4,
        CF_RETURN_SPAWN_PLACE = 0x8,
        CF_CUSTOM_ANIMATION = 0x10,
        CF_RESTORE_SPAWN_DIRECTION = 0x20,
        CF_RETURN_WITHOUT_NOISE = 0x40,
        CF_CAN_USE_ANCHORS = 0x80,
        CF_DONT_LEAVE_ROOM = 0x100,
        CF_IS_SLEEPING = 0x200,
        CF_CAN_IDLE_ANIMATION = 0x400,
        CF_DONT_REPEAT_ANCHORS = 0x800,
        CF_ANCHOR_QUEUE = 0x1000,
        CF_RANDOM_ANIMATIONS = 0x2000,
        CF_DONT_REPEAT_ANIMATION = 0x4000,
        CF_RANDOMIZE_ORDER = 0x8000,
        CF_MANUAL_HEAD = 0x10000,
        CF_IDLE_SOUNDS = 0x20000,
        CF_CRITIC_ANCHORS = 0x40000,
        CF_NEUTRAL_FIRE_ALWAYS = 0x80000,
        CF_LOOK_WATCH_ACTOR = 0x100000,
        CF_BASE_ACTOR_IDLE = 0x200000,
        CF_DEFAULTS = CF_CAN_SPEAK | CF_CAN_SMOKE | CF_CAN_PATROL_POINT | CF_RETURN_SPAWN_PLACE |
                      CF_CAN_USE_ANCHORS | CF_CAN_IDLE_ANIMATION | CF_IDLE_SOUNDS,
    };

    // The voice word: the two low bits are the sample selector of the idle voice.
    enum VoiceFlags : uint32_t
    {
        VF_IDLE_SOUNDS = 0x1,
        VF_IDLE_TALK_SOUNDS = 0x2,
        VF_SELECTOR_MASK = 0x3,
        VF_VOICE_COMMANDS = 0x4,
        VF_RANDOM_COMMANDS = 0x8,
        VF_NEAR_PLAYER = 0x10,
        VF_ANCHOR_MESSAGES = 0x20,
    };

    // The run word.
    enum RunFlags : uint32_t
    {
        RF_INVITED = 0x1,
        RF_SPEAKER = 0x2,
        RF_CONFERENCE_END = 0x4,
        RF_PAUSING = 0x8,
        RF_TARGET_FROM_START = 0x10,
        RF_JOB_SOUND = 0x20,
        RF_CONFERENCE_LONG = 0x40,
        RF_REPLY_PENDING = 0x80,
        RF_ANIMATION_RESTARTED = 0x100,
        RF_PARTNER_LEFT = 0x200,
        RF_USE_LAST_ANCHOR = 0x400,
        RF_DOOR_INTERRUPTED = 0x800,
        RF_DOOR_PATROL_POINT = 0x1000,
        RF_DOOR_KEPT_WAYPOINT = 0x2000,
    };

    static constexpr int32_t MAX_CUSTOM_ANIMATIONS = 8;
    static constexpr int32_t MAX_ANCHOR_QUEUE = 16;
    static constexpr int32_t MAX_VOICE_COMMANDS = 4;
    static constexpr uint8_t NO_VOICE_COMMAND = 255;
    static constexpr int32_t MAX_FOUND_ANCHORS = 64;
    // The chances of the free activities and the state each stands for.
    static constexpr int32_t NUM_FREE_ACTIVITIES = 5;
    static const float s_fStateProbability[NUM_FREE_ACTIVITIES];
    static const int32_t s_FreeActivityState[NUM_FREE_ACTIVITIES];

    TaskIdle(Actor* parent, TaskDeclaration* declaration);
    ~TaskIdle() override;

    // NewTask, the creation procedure of "TASK_IDLE": a block of the pool of 128 (or of the AI
    // dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskIdle)

public:
    // The idle task of an actor found as a comrade (through HasSameCurrentTask): his current
    // task, only when its declaration is of the idle kind and the task really is a TaskIdle.
    static TaskIdle* FromComrade(Actor* actor);

    // ---- the common operations, in slot order ----
    void Init() override;
    void Pause() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    bool PrepareStart() override;
    void OnThreatStart(const ThreatInfo* threat) override;
    void OnDoorOpen(Door* door) override;
    void OnDoorBlocked(Door* door) override;
    void OnCustomAnimationOver() override;
    void OnNpcEvent(uint32_t value) override;
    bool IsDefault() override;
    bool CanBeTouched() override;
    bool CanGoAside(Actor* asker) override;
    bool CanTalk() override { return true; }
    bool IsReadyToTalk() override;
    void GetTaskSpeak(TaskSpeak** out) override;
    bool IsTalking() override;
    bool ReadParams(const utility::VariantTableParams* params) override;
    bool TaskCommand(const char* command, const char* first, const char* second) override;

    // ---- the action and state operations, in slot order ----
    void OnActionOver(int32_t kind, uint32_t value, uint32_t extra) override;
    void UpdateState(int32_t state, float stateTime) override;
    void OnRestoreParent() override;
    void LeaveState(int32_t state, float stateTime, bool flag) override;
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // ---- read by tests, the conversation code and the other idle tasks ----
    uint32_t GetConfigFlags() const { return m_ConfigFlags; }
    uint32_t GetRunFlags() const { return m_RunFlags; }
    void SetRunFlags(uint32_t flags) { m_RunFlags = flags; }
    uint32_t GetVoiceFlags() const { return m_VoiceFlags; }
    Actor* GetConnectedActor() const { return m_ConnectedActor; }
    const WayPoint* GetStartWayPoint() const { return m_ConfigStartWayPoint; }
    ConferentionAnalyzer::Template* GetConferenceTemplate() const { return m_ConfigConfTemplate; }
    const char* GetConferenceLogicName() const { return m_ConfLogicName.Get(); }
    int32_t GetAnchorQueueSize() const { return m_AnchorQueue.Size(); }
    Anchor* GetQueuedAnchor(int32_t i) const { return i >= 0 && i < m_AnchorQueue.Size() ? m_AnchorQueue[i] : nullptr; }
    uint8_t GetAnchorQueueIndex() const { return m_AnchorQueueIndex; }
    int32_t GetNumVoiceCommands() const { return m_ConfigVoiceCommands.Size(); }
    const char* GetVoiceCommand(int32_t i) const
    {
        return i >= 0 && i < m_ConfigVoiceCommands.Size() ? m_ConfigVoiceCommands[i].Get() : "";
    }
    int32_t GetNumCustomAnimations() const { return m_NumCustomAnimations; }
    uint8_t GetLastVoiceCommand() const { return m_LastVoiceCommand; }
    uint32_t GetUsedVoiceCommands() const { return m_UsedVoiceCommands; }
    int32_t GetCustomAnimationIndex() const { return m_CustomAnimationIndex; }
    float GetSpawnPlaceLimit() const { return m_fConfigSpawnPlaceLimit; }
    float GetFindAnchorRadius() const { return m_fFindAnchorRadius; }
    float GetSmokeDuration() const { return m_fSmokeDuration; }
    uint32_t GetFirePolicy() const { return m_FirePolicy; }
    Anchor* GetChosenAnchor() const { return m_ChosenAnchor; }
    Anchor* GetCurrentAnchor() const { return m_CurrentAnchor; }
    Anchor* GetLastUsedAnchor() const { return m_LastUsedAnchor; }
    const Vector3& GetDoorPoint() const { return m_DoorPoint; }
    bool IsPartnerAvailable(Actor* partner);
    // The conversation's played-node mask (bit k: the k-th weighted node of the template).
    uint32_t GetConferenceNodeMask() const { return m_ConfNodeMask; }
    void SetConferenceNodeMask(uint32_t mask) { m_ConfNodeMask = mask; }

    // ---- the activity choice ----
    // The conditions, evaluated when asked.
    bool CanPlayCustomAnimation();
    bool IsPartnerInPlace();
    bool IsAnchorUseAllowed() const;
    bool CanUseAnchor();
    bool MustRestoreSpawnDirection();
    bool MustReturnSpawnPlace();
    bool MustTeleportSpawnPlace();
    bool CanConference();
    bool CanSmoke();
    bool CanIdleAnimation();
    bool CanPatrolPoint();
    // The mask of free activities (bit i is entry i of s_fStateProbability).
    uint32_t GetFreeActivityMask();

    // The choosers the states use.
    void ReadAnchorQueue(const utility::VariantTableParams* params);
    Anchor* ChooseAnchor();
    int32_t ChooseNextCustomAnimation();
    void PlayVoiceCommand();
    void PlayVoiceCommandAt(int32_t index);
    bool FindPatrolPoint(Vector3* out);

    // ---- the conversation part (the conversation code) ----
    int32_t TryStartConference();
    void EnterPrepareConference();
    bool UpdatePrepareConference(float stateTime);
    void LeavePrepareConference();
    void EnterConference();
    bool UpdateConference(float stateTime);
    void LeaveConference();
    // Leaves the conversation the task belongs to (nothing when none).
    void LeaveConference(ConferentionAnalyzer::Conference* info);
    bool BelongsToConference() const;
    // The phrase animation of a conversation node is over.
    void OnPhraseAnimationOver();
    // The conversation part's record, between the state record and the idle one.
    bool SaveSpeak(ISave* stream);
    bool LoadSpeak(ILoad* stream);

private:
    // The conversation steps over this task and its fellow members' idle tasks.
    struct Conversation;

    // Steps of the states and events.
    void ReadFlag(const utility::VariantTableParams* params, const char* key, uint32_t bit);
    void ReadFloat(const utility::VariantTableParams* params, const char* key, float& value);
    void ReadConferenceTemplate(const utility::VariantTableParams* params);
    void ReadCustomAnimations(const utility::VariantTableParams* params, float finishCriterion);
    bool SaveLoad(utility::SerializerEx& pass);
    void Stand();
    void FaceDoor();
    void TurnTo(const utility::Angle& angle);
    void UpdateHead();
    void SettleFirePolicy();
    void UpdateIdleVoice(int32_t state);
    void CheckVoiceCommand(int32_t state);
    bool IsNearPlayerForVoice();
    void ClearTargetFromStart();
    void GiveTargetFromStart();
    void TellConnectedActor();
    void PlayJobSound();
    void StopJobSound();
    void WithdrawSleep();
    void PlayDeclarationAnimation(const char* key);
    float GetDoorDistance(const Door* door) const;
    float DistanceToPost() const;
    const Vector3& GetReturnPoint() const;
    bool IsFacingPost(float tolerance) const;
    bool IsOwnVoicePlaying() const;
    void StopOwnVoice();
    // The guard's name for the log.
    const char* NpcName() const;
    // A uid parameter: a text of 1 to 4 characters, not all blanks, as a four-character code.
    static bool ReadUid(const utility::VariantTableParams* params, const char* key, uint32_t* uid);
    // The actor runs a task (an empty schedule has no current task to compare).
    static bool HasTasks(Actor* actor);
    // Actions are queued or running and the schedule is not held.
    bool IsExecutingAction() const;
    // The state was last left with success, or long enough ago.
    bool WasLeftWell(int32_t state);

    // ---- configuration ----
    uint32_t m_ConfigFlags = CF_DEFAULTS;
    float m_fConfigSpawnPlaceLimit = 150.0f;
    float m_fSmokeInterval = 0.0f;
    float m_fIdleAnimationInterval = 0.0f;
    float m_fConferenceInterval = 0.0f;
    float m_fPatrolPointInterval = 10.0f;
    float m_fConfigPatrolPointRadius = 150.0f;
    float m_fPatrolPointBestStep = 100.0f;
    float m_fUseAnchorInterval = 0.0f;
    float m_fFindAnchorRadius = 300.0f;
    float m_fConfigReturnPlaceNoise = 20.0f;
    BufString<32, 0> m_CustomAnimationNames[MAX_CUSTOM_ANIMATIONS];
    float m_CustomAnimationTimes[MAX_CUSTOM_ANIMATIONS] = {};
    FixArray<Anchor*, MAX_ANCHOR_QUEUE> m_AnchorQueue;
    BufString<32, 0> m_JobSoundName;
    int32_t m_PostRoom = -1;
    uint32_t m_VoiceFlags = VF_IDLE_SOUNDS | VF_IDLE_TALK_SOUNDS;
    FixArray<BufString<32, 0>, MAX_VOICE_COMMANDS> m_ConfigVoiceCommands;
    float m_fIdleSoundInterval = 0.0f;
    float m_fIdleSoundProbability = 0.4f;
    Actor* m_ConnectedActor = nullptr;
    const WayPoint* m_ConfigStartWayPoint = nullptr;
    BufString<32, 0> m_ConfLogicName;
    ConferentionAnalyzer::Template* m_ConfigConfTemplate = nullptr;
    uint32_t m_FirePolicy = 0x80002;

    // ---- run-time state ----
    uint32_t m_RunFlags = 0;
    float m_fSmokeDuration = 0.0f;
    float m_fNextSmokeIdle = 0.0f;
    FixArray<int32_t, MAX_CUSTOM_ANIMATIONS> m_OrderCustomAnimation;
    utility::Timer m_SpareTimer;
    utility::Timer m_CustomAnimationTimer;
    Anchor* m_CurrentAnchor = nullptr;
    Anchor* m_LastUsedAnchor = nullptr;
    uint8_t m_AnchorQueueIndex = 0;
    uint8_t m_LastVoiceCommand = NO_VOICE_COMMAND;
    uint8_t m_NumCustomAnimations = 0;
    uint8_t m_CustomAnimationIndex = 0;
    Vector3 m_DoorPoint{0.0f, 0.0f, 0.0f};
    Door* m_Door = nullptr;
    Vector3 m_DoorWalkEnd{0.0f, 0.0f, 0.0f};
    const WayPoint* m_StoredPathWaypoint = nullptr;
    Vector3 m_StoredFinish{0.0f, 0.0f, 0.0f};
    uint32_t m_UsedVoiceCommands = 0;
    uint32_t m_ConfNodeMask = 0;
    int32_t m_VoiceHandle = -1;
    Anchor* m_ChosenAnchor = nullptr;
    utility::LimitedTimer m_VoiceTimer;
    // A sleep request of the custom animation state is pending at the actor (not saved: the
    // actor's own record keeps its count).
    bool m_SleepPending = false;
};

// The table's creation procedure of "TASK_IDLE" (TaskIdle::NewTask).
IBaseTaskData* NewTaskIdle(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
