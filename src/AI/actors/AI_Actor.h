// The brain of one computer-controlled character. An actor extends the NPC (which moves, turns,
// aims and animates the character) with everything that decides what the character does: its
// perception state per player, attention, an event queue, the condition registers its logic
// reads, its memory, its task schedule, its voice and its reactions. The actor manager makes one
// actor per AI-controlled character, steps it once per AI frame on the AI thread and destroys it.
//
// This header is shared by every source of the actor: the class and its lifecycle, set-up and
// view cones, the step (AI_Actor*.cpp), attention, perception, reactions, tasks, scripts and the
// save record (later sources add bodies to the operations declared here).
#pragma once

#include <atomic>
#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "Client/app/AI_IActor.h"
#include "AI/actors/AI_ITask.h"
#include "AI/logic/AI_Logic.h"
#include "AI/actors/AI_NPC.h"
#include "AI/actors/AI_Sence.h"
#include "AI/actors/AI_TaskSchedule.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Core/FixDynamicObject.h"
#include "Core/NoCopyble.h"
#include "Core/RootServer.h"
#include "Core/VeskArray.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel
{
class BaseCombatActor;
class BaseEntity;
} // namespace Vesk::kavrel

namespace Vesk::kavrel::ai
{

class Actor;
class BaseMemory;
struct ActorProperties;
class EnemyInformation;
class BaseAnchor;
class IAnchor;
class IPath;
class IPlayer;
class Manager;
class Object;
class Player;
class RegsMap;
class TacticalData;
class TaskSchedule;
class ITaskSystem;
class Threat;
class IBaseTaskData;
class ITask;
// A decamouflage state of one player, kept by the actor (the perception's record).
struct DecamouflageState;
// A voice of the sound system: the samples an actor speaks with.
struct VoiceTemplate;

namespace logic
{
class Conditions;
class ILogic;
} // namespace logic

namespace utility
{
class VariantTableParams;
}

// The effects gathered for one target computation of a view-cone transformer: the mask says
// which are present; the percentages scale the distance and the field of view.
struct ViewconeTransformer_Effect
{
    enum : uint32_t
    {
        EFFECT_ATTENTION = 0x1,
        EFFECT_PLAYER = 0x2,
        EFFECT_ACTIVITY = 0x4,
    };
    uint32_t dwEffectMask = 0;
    float fAttentionDistance = 100.0f;
    float fPlayerDistance = 100.0f;
    float fActivityDistance = 100.0f;
    float fAttentionFov = 100.0f;
    float fPlayerFov = 100.0f;
    float fActivityFov = 100.0f;
};

// Drives one view cone toward a target computed from the actor's attention and activity and the
// watched player's movement, stance, form, height and nearness, at limited speeds.
class ViewconeTransformer
{
public:
    static constexpr uint16_t SAVE_VERSION = 0x1000;
    // The target is recomputed at most this often (AI seconds).
    static constexpr float RECOMPUTE_PERIOD = 1.0f;

    // Base and target become the cone clamped to the eye set's limits; both half distances are
    // half the unclamped distance.
    void Initialize(const Sense::Cone& cone);
    // Recomputes the target when due, then blends the cone toward it over the AI step.
    void Update(Sense::Cone& cone, Actor* actor, Player* player);
    // The effects and the target for an actor and an optional player (no timer involved).
    static ViewconeTransformer_Effect GatherEffects(Actor* actor, Player* player);
    void ComputeTarget(Actor* actor, Player* player);
    // Moves the cone toward the target over dt seconds.
    void Blend(Sense::Cone& cone, float dt) const;
    bool Save(ISave* stream);
    bool Load(ILoad* stream);

    // The two filter predicates of the NPC's space queries: the crouch bit of the state, and a
    // standing movement state.
    static bool IsCrouchingFilter(const Actor* actor);
    static bool IsStandingFilter(const Actor* actor);

    const Sense::Cone& GetBase() const { return m_Base; }
    const Sense::Cone& GetTarget() const { return m_Target; }
    const utility::Timer& GetRecomputeTimer() const { return m_RecomputeTimer; }

private:
    Sense::Cone m_Base;
    Sense::Cone m_Target;
    utility::Timer m_RecomputeTimer;
};

// The implementation block of an actor, built in place inside it.
struct ActorImpl
{
    // A path delivered for a task and not yet handed to it: holds one reference of the path.
    struct PathFindResult
    {
        IPath* path = nullptr;
        uint32_t taskId = 0;
    };

    ActorImpl();
    ~ActorImpl();
    ActorImpl(const ActorImpl&) = delete;
    ActorImpl& operator=(const ActorImpl&) = delete;
    // Gives up the reference of every waiting path and empties the list (its storage too with
    // freeStorage).
    void ReleaseFoundPaths(bool freeStorage);
    // Gives up the reference of the newest waiting path and takes it off the list.
    void PopFoundPath();

    utility::Timer m_AttentionTimer;
    utility::Timer m_AttentionSourceTimer;
    utility::LimitedTimer m_ThinkTimer;
    utility::Timer m_EnableTimer;
    utility::Timer m_RoomTimer;
    VArray<PathFindResult> m_FoundedPaths;
    float m_SavedFloats[2] = {0.0f, 0.0f};
    int32_t m_LastVoiceId = -1;
    BufString<32, 0> m_ConferenceName;
    utility::LimitedTimer m_WaitTimer;
    float m_SmoothedAngle = 0.0f;
    float m_TargetAngle = 0.0f;
    std::atomic<int32_t> m_BusyCount{0};

    // The sight reaction, per player index: whether he is in sight (0x1) or lost (0x4), whether
    // the actor has reacted to the sighting (0x80), and since when.
    uint8_t m_SightState[4] = {0, 0, 0, 0};
    utility::Timer m_SightTimers[4];
};

class Actor : public NPC,
              public NoCopyble,
              public ::Vesk::IMessageListener,
              public ITaskFactory,
              public IMemoryListener,
              public ITaskMessageListener,
              public logic::IFilterCallback,
              public IActor,
              public IMessageReceiver
{
public:
    static constexpr uint32_t MAX_PLAYERS = 4;
    static constexpr uint32_t NUM_DECAMOUFLAGE_STATES = 5;
    static constexpr uint32_t NUM_VIEWCONES = 5;
    static constexpr uint32_t IMPL_BUFFER_SIZE = 1024;
    static constexpr uint32_t EVENTS_IN_PLACE = 4;
    // "PACT", packed from the most significant byte.
    static constexpr uint32_t CLASS_TAG = 1346454356u;
    static constexpr uint32_t SAVE_CHECK = 0x41435452u; // 'ACTR'
    static constexpr uint16_t SAVE_VERSION = 0x1000;
    // Result codes of the actor's jobs on the service thread.
    static constexpr uint32_t ASYNC_SOUND_CHECK = 0x10001;
    static constexpr uint32_t ASYNC_LIGHT_OFF = 0x10002;

    // m_ActorFlags.
    enum : uint32_t
    {
        F_DISABLED = 0x1,
        F_DISABLING = 0x2,
        F_DISABLE_FINISHED = 0x4,
        F_SLEEPING = 0x8,
        F_WAITING = 0x10,
        F_MARK_MUST_BE_ENABLE = 0x20,
        F_MARK_MUST_BE_DISABLE = 0x40,
        F_DISABLED_NOTICE = 0x80,
        F_PROTECT_AUTO_ENABLE = 0x100,
        F_ENEMY_SET_EXPLICITLY = 0x200,
        F_WATCH_ACTORS = 0x400,
        F_KILLED = 0x800,
    };

    // m_Config.
    enum : uint32_t
    {
        CONFIG_CAN_CALL_ALERT = 0x1,
        CONFIG_ENABLE_ALWAYS = 0x2,
        CONFIG_CAN_GO_ASIDE = 0x4,
        CONFIG_SUBORDINATE = 0x8,
        CONFIG_CAN_LOOK_PLAYER = 0x10,
        CONFIG_CAN_LOOK_AROUND = 0x20,
        CONFIG_DONT_WALK_GUARDER = 0x40,
        CONFIG_FOLLOWER_1 = 0x80,
        CONFIG_FOLLOWER_2 = 0x100,
        CONFIG_CAN_MOVE_BODY = 0x200,
        CONFIG_CAN_PICKUP_DECOY = 0x400,
        CONFIG_IGNORE_LIGHT_SWITCH = 0x800,
        INITIAL_CONFIG = CONFIG_CAN_GO_ASIDE | CONFIG_CAN_LOOK_PLAYER,
    };

    // Indices of m_SpecialTasks.
    enum SpecialTask : uint32_t
    {
        TASK_LOOK_AROUND = 0,
        TASK_LOOK_PLAYER = 1,
        TASK_LOOK_AROUND_PLAYER = 2,
        TASK_GO_ASIDE = 3,
        TASK_SYNCHRO_INFO = 4,
        TASK_SPEAK_WATCH_ACTOR = 5,
        TASK_KILL_WATCH_ACTOR = 6,
        TASK_MOVE_BODY = 7,
        TASK_CLINIC_BODY = 8,
        TASK_PICKUP_DECOY = 9,
        NUM_SPECIAL_TASKS = 10,
    };
    // The task system's names of the special tasks, in index order.
    static const char* const SPECIAL_TASK_NAMES[NUM_SPECIAL_TASKS];

    // Kinds of queued events.
    enum EventKind : int32_t
    {
        EVENT_SEE_BODY = 0,
        EVENT_ENEMY_INFO = 1,
        EVENT_SEE_OBJECT = 2,
        EVENT_SOUND = 3,
        EVENT_HIT = 4,
        EVENT_BULLET = 5,
        EVENT_GLOBAL_ALERT = 6,
        EVENT_ROOM = 7,
        EVENT_SEE_ACTOR = 8,
        EVENT_SEE_CUSTOM_OBJECT = 9,
        EVENT_LIGHT_OFF = 10,
        EVENT_KIND_NUMBER = 11,
    };

    // One queued event; which fields a kind uses is the step's business.
    struct Event
    {
        int32_t kind = -1;
        Vector3 position{0.0f, 0.0f, 0.0f};
        int32_t value = -1;
        int32_t flag = 0;
        Object* object = nullptr;
        BaseAnchor* anchor = nullptr; // a place of the level's anchor manager
        float time = 0.0f;
    };

    // The mark the actor keeps of its enemy.
    struct EnemyMark
    {
        Object* object = nullptr;
        Actor* actor = nullptr;
        int32_t kind = 0;
    };

    // The payload of the light-off job.
    struct LightOffData
    {
        Vector3 position{0.0f, 0.0f, 0.0f};
        uint8_t flags[2] = {0, 0};
        float values[2] = {0.0f, 0.0f};
    };
    // The payload of the sound job (defined with the sound reaction).
    struct UpdateSoundData;

    // The member function a job of the actor runs on the service thread.
    using LightWorkerFn = uint32_t (Actor::*)(utility::Variant* result, const LightOffData& data);

    // ---- construction and destruction ----
    Actor(Manager* manager, BaseCombatActor* ba);
    ~Actor() override;

    // ---- ISerializable and the save record ----
    using NPC::Load;
    using NPC::Save;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    virtual uint32_t GetClassTag() const { return CLASS_TAG; }

    // ---- set-up, properties and detach ----
    bool Initialize(const utility::VariantTableParams* params);
    bool InitializeCustomParams(const utility::VariantTableParams* params);
    // Takes the anchor of the four-character id as the actor's own alarm anchor (warns when the
    // level has none such or it has no class).
    void SetupAlertAnchor(const char* name);
    void SetProperties(const ActorProperties* properties);
    void Detach();

    // ---- the step ----
    void Step();
    void ProcessEvents();
    void DeliverFoundPaths();
    void ThinkTasks();
    // The priority of a sound type for the choice of the sound to react to.
    using SoundPriorityFn = int32_t (*)(void* context, int32_t soundType);
    // Index of the sound event (kind 3) among count events to react to, or -1: the first sound,
    // replaced by a later one of higher priority, or of equal priority and strictly nearer to
    // from. distance receives the chosen sound's distance.
    static int32_t ChooseSound(const Event* events, uint32_t count, const Vector3& from,
                               SoundPriorityFn priority, void* context, float* distance);
    // Appends an event to the queue (the AI thread's messages and the sense machine).
    void AddEvent(const Event& event);
    uint32_t NumEvents() const { return m_Events.Size(); }
    const Event& GetEvent(uint32_t index) const { return m_Events[index]; }

    // ---- IPathReceiver ----
    void OnPathResult(IPath* path, uint32_t request) override;
    void OnPathFound(uint32_t taskId, IPath* path);

    // ---- ILogable, IDebugDrawCheck, ITargetReceiver, IAsyncCallback, ILuaObject ----
    void Log(const char* text1, const char* text2) override;
    const char* GetLogName() override;
    bool IsDrawn() override { return true; }
    Vector3 GetPosition() override;
    Vector3 GetLabelPosition() override;
    const char* GetDebugName() override { return GetLogName(); }
    Vector3 GetDebugPoint() { return GetPosition(); }
    Vector3 GetDebugLabelPoint() { return GetLabelPosition(); }
    void OnTarget(uint32_t key, const void* value) override;
    int32_t GetReceiverType() override { return TR_CLASS_OBJECT; }
    void OnAsyncResult(uint32_t kind, uint32_t request, const utility::Variant* result) override;

    // ---- IEventReceiver ----
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // ---- IMessageListener (the engine's) ----
    void OnMessage(uint32_t message, void* sender, uint32_t value) override;

    // ---- ITaskFactory ----
    IBaseTaskData* CreateTask(int32_t reg) override;
    const char* GetTaskName(int32_t reg) override;
    int32_t GetTaskReg(const char* name) override { return FindTask(name); }
    // The first declaration of the task system of that exact name, or -1.
    int32_t FindTask(const char* name) const;
    // The empty task, the one a released actor idles in: the declaration named by the actor's
    // "TASK_EMPTY" condition, or -1 when the condition is unset or names no declaration.
    int32_t GetEmptyTask() const;

    // ---- ITaskMessageListener ----
    void OnTaskStarted() override;
    void OnTaskPaused() override;
    void OnTaskResumed() override;
    void OnTaskFinished(int32_t result) override;
    void OnTaskDropped() override;
    const char* GetResultName(int32_t result) override;

    // ---- IMemoryListener ----
    void OnMemoryChanged(int32_t event, MemoryObject* object, utility::Variant first,
                         utility::Variant second) override;

    // ---- logic::IFilterCallback ----
    bool Accept(uint32_t stateId) override { return Filter(stateId); }
    bool Filter(uint32_t reg);

    // ---- IMessageReceiver ----
    bool OnMessage(uint32_t id, const utility::Variant* value) override;

    // ---- IActor ----
    bool IsAvailable(bool checkBody) override;
    bool IsAwareOf(BaseEntity* player) override;
    bool IsInCombatTask() override;
    bool IsDisabled() override { return (m_ActorFlags & F_DISABLED) != 0; }
    bool IsAnimationFlagged() override;
    bool GetAnimationPartnerId(int32_t* out) override;
    bool HasFriendPlayer() override { return m_FriendPlayer != nullptr; }
    uint32_t GetRelationFlags(BaseEntity* player) override;
    int32_t GetAlertLevel(BaseEntity* player) override;
    bool IsPlayerDecamouflaged(BaseEntity* player) override;
    using Object::GetAngle;
    float GetAngle(BaseEntity* player) override;
    using Object::GetDirection;
    Vector3 GetDirection(BaseEntity* player) override;
    float GetSenseValue(BaseEntity* player) override;
    int32_t GetUsedObjectId() override;
    bool IsInterruptible() override;
    Vector3 GetUsedObjectPosition() override;
    int32_t GetFormId(BaseEntity* player) override;

    // ---- attention ----
    void SetAttention(int32_t attention, uint32_t source);
    void ChangeAttention(int32_t attention, uint32_t source);
    void ReduceAttention();
    void OnAttentionChanged();
    static void AttentionFromValue(float value, int32_t* attention, utility::Timer* timer);
    void SyncAttentionWithEnemyInfo();
    int32_t GetAttention() const { return GetAttentionLevel(); }
    uint32_t GetAttentionSource() const { return m_AttentionSource; }
    const char* GetAttentionName() const;
    const char* GetSourceName() const;

    // ---- watch actor ----
    Actor* FindBestWatchActor();
    void UpdateWatchActor();
    void UpdateWatchActorConditions();
    Actor* GetWatchActor() const { return m_WatchActor; }

    // ---- enemy player and per-player relations ----
    void ChooseEnemyPlayer();
    void SetEnemy(Player* player);
    uint32_t GetPlayerStateFlags(Player* player);
    void UpdateZoneReactions();
    void UpdateEnemyContacts();
    void UpdateEnemyApproach();
    void ComputeApproachBox(Vector3* box, Player* player);
    // The approach flags of the last step: 0x1 the raised weapon is empty, 0x2 heading for the
    // enemy's last known place, 0x4 firing.
    uint32_t GetEnemyGeometry() const { return m_EnemyGeometry; }
    void UpdateViewcones();
    DecamouflageState* GetDecamouflageState(Player* player);
    // Makes the state of a player the actor has learned of (the existing one when there is one;
    // null when the list of five is full); the release drops every state, also from the analyzer.
    DecamouflageState* AddDecamouflageState(Player* player);
    void ReleaseDecamouflageStates();
    int32_t NumDecamouflageStates() const { return m_NumDecamouflageState; }
    DecamouflageState* GetDecamouflageStateAt(int32_t n) const
    {
        return n >= 0 && n < m_NumDecamouflageState ? m_DecamouflageStates[n] : nullptr;
    }
    void StoreEnemyMark(const EnemyMark& mark);
    void SetForm(int32_t formId);
    Player* GetEnemyPlayer() const { return m_EnemyPlayer; }

    // ---- light and sound checks on the service thread ----
    uint32_t CheckLightOff(utility::Variant* result, const LightOffData& data);
    uint32_t CheckSound(utility::Variant* result, const UpdateSoundData& data);
    void OnLightOffResult(const utility::Variant* result);

    // ---- bodies, memory registers, voices and waits ----
    bool IsNotStrangeBody(Object* body);
    bool IsBodyInvestigated(Object* body);
    bool IsEntityInvestigated(Object* object);
    bool ForgetBody(Object* body);
    void SetBodyInvestigated(Object* body, bool on);
    void RememberEntity(Object* object);
    void RememberCustomActor(Actor* actor);
    int32_t GetMemoryConditionRegister(uint32_t kind, const char* kindName, bool synchro);
    // Plays a voice (voice id -1 stops the current one); a selector of 0 or more is the sample
    // type mask for the voices other than the conference and custom ones. The handle, or -1.
    int32_t HandleVoice(int32_t voiceId, Actor* other, int32_t selector, bool force);
    int32_t PlayCustomVoice(const char* name);
    void SetWait(bool on, const float* waitTime);
    int32_t SetSleeping(bool on);
    bool IsWaiting() const { return (m_ActorFlags & F_WAITING) != 0; }
    bool IsSleeping() const { return (m_ActorFlags & F_SLEEPING) != 0; }

    // ---- hits, excitement and see reaction time ----
    void OnHit(const Vector3& direction, uint32_t zone);
    void AddExcitement(float amount);
    float GetSeeReactionTime(const float* radii, Player* player);
    // One step of the excitement's decay toward 0 over dt seconds.
    static float DecayExcitement(float value, float dt);
    float GetExcitement() const { return m_Excitement; }
    void SetExcitement(float value) { m_Excitement = value; }

    // ---- frame hooks and task-schedule operations ----
    void StepMain();
    void PostStep();
    // Queues the actor's primary fire at the actor manager (fired when it flushes its queues).
    void OnFiresThisFrame() override;
    void SendDisabledEvent();
    void RemoveTasksOfRegister(uint32_t reg);
    bool HasCallAlertTask();
    void NotifyRoomEvent();
    void SetJobName(const BufString<32, 0>& name);

    // ---- sound reaction, risk point and asynchronous results ----
    void StartAsyncWorker(uint32_t code, LightWorkerFn worker, const LightOffData& payload);
    void OnSound(const utility::Variant* payload);
    void UpdateRiskPoint();

    // ---- reactions to bodies, bullets and hits, and the pre-step ----
    void OnSeeBody(Object* body);
    void OnBulletEffect(const Vector3& point);
    void OnPunch(int32_t punchId, uint32_t value);
    void PreStep();

    // ---- attention passing, alert and player detection ----
    static bool PassAttention(Actor* a1, Actor* a2, bool force);
    bool GetAlertReason(uint32_t* reason);
    void CallAlert();
    void DetectPlayer(Player* player, bool aggressive, const char* reason, bool count);
    void UpdateDecamouflage();

    // ---- conditions ----
    void UpdateConditions();

    // ---- events and per-player records: the parts of OnEvent ----
    // A player who joins: his enemy record, threat, view cone and decamouflage state.
    void LearnOfJoiningPlayer(Player* player);
    // Drops the player's decamouflage state; the last one takes its place.
    void RemoveDecamouflageState(Player* player);
    // An object that leaves or dies stops being the enemy player, the target or the watch actor.
    void LetGoOf(const Object* subject);
    void FreeEnemyMark();
    // The actor's own killing (the cause is the event's DWORD).
    void OnKilled(const utility::Variant& cause);

    // ---- sight and sound reactions and synchronisation ----
    void ReactToPlayer(Sense::Cone& cone, EnemyInformation* record, Player* player);
    void ReactToSound(const Event* sound, float distance);
    static void Synchronize(Actor* a1, Actor* a2, const float* distance, int32_t flags);
    bool HasRiskPoint();

    // ---- task scheduling and jobs ----
    IBaseTaskData* PushTask(IBaseTaskData* task, const utility::VariantTableParams* params);
    IBaseTaskData* RunTask(const char* name, const utility::VariantTableParams* params);
    IBaseTaskData* RunIdle(const utility::VariantTableParams* params);
    bool RunScriptTask(const char* fileName, const char* mode, const utility::VariantTableParams* params);
    bool Patrol(const char* pathName, const utility::VariantTableParams* params);
    bool FollowActor(Object* target, const Vector3& order, const utility::VariantTableParams* params);
    IBaseTaskData* ExecuteJob(const char* jobId, const utility::VariantTableParams* params,
                              const char* jobName);
    void EndCurrentTask(int32_t kind, int32_t unused);
    bool Disable(bool immediate);
    bool Enable();
    void CompleteDisable();
    bool CanBeDisabled();
    // Whether the task system can make the disable task (a declaration whose task class is
    // built). Without it the actor manager switches the actor off at once: asking for the task
    // every frame would only repeat the warning.
    bool CanMakeDisableTask() const;
    void SetProtectAutoEnable(bool on);
    float GetDisableCoefficient();
    bool HasSameCurrentTask(Actor* other);
    Vector3 GetDestinationPoint();
    // The task of the top entry of the running stack, or null.
    ITask* GetCurrentTask() const;

    // ---- names and commands ----
    void ApplyCommand(const char* command, bool on);

    // ---- task filter and go-aside ----
    bool FillSynchroInfoParams(uint32_t reg, utility::VariantTableParams* params);
    bool CanGoAsideFrom(Object* object);
    bool GoAsideFrom(Object* object);
    bool IsCalm();

    // ---- state ----
    // The NPC's dead bit (its character has died).
    bool IsDead() const { return (m_BaseActorState.StateWord & AS_DEAD) != 0; }
    bool IsEnableProtected() const { return (m_ActorFlags & F_PROTECT_AUTO_ENABLE) != 0; }
    bool IsMarkMustBeEnable() const { return (m_ActorFlags & F_MARK_MUST_BE_ENABLE) != 0; }
    bool IsMarkMustBeDisable() const { return (m_ActorFlags & F_MARK_MUST_BE_DISABLE) != 0; }
    uint32_t GetActorFlags() const { return m_ActorFlags; }
    void SetActorFlags(uint32_t flags) { m_ActorFlags = flags; }
    uint32_t GetConfig() const { return m_Config; }
    void SetConfig(uint32_t config) { m_Config = config; }
    uint8_t GetDisableGroup() const { return m_DisableGroup; }
    uint8_t GetAlertGroup() const { return m_AlertGroup; }
    uint8_t GetIdleGroup() const { return m_IdleGroup; }
    int32_t GetForm() const { return m_Form; }
    int32_t GetBodyForm() const { return m_BodyForm; }
    // The order in which actors were made, kept for runs and saves that repeat.
    uint32_t GetSerial() const { return m_Serial; }
    BaseCombatActor* GetClientActor() const { return m_ClientActor; }
    Manager* GetActorManagerOwner() const { return m_Manager; }
    BaseMemory* GetMemory() const { return m_Memory; }
    logic::Conditions* GetConditions() const { return m_Conditions; }
    TaskSchedule* GetTaskSchedule() const { return m_TaskSchedule; }
    ITaskSystem* GetTaskSystem() const { return m_TaskSystem; }
    logic::ILogic* GetLogic() const { return m_Logic; }
    const ActorProperties* GetProperties() const { return m_Properties; }
    TacticalData* GetTacticalData() const { return m_TacticalData; }
    // The conference template the actor's idle or speaking task gave it (its index at the
    // conference analyzer), -1 for none.
    int32_t GetConferenceId() const { return m_ConferenceId; }
    void SetConferenceId(int32_t id) { m_ConferenceId = id; }
    int32_t GetSpecialTask(uint32_t index) const
    {
        return index < NUM_SPECIAL_TASKS ? m_SpecialTasks[index] : -1;
    }
    EnemyInformation* GetEnemyInfo(uint32_t index) const
    {
        return index < MAX_PLAYERS ? m_EnemyInfos[index] : nullptr;
    }
    EnemyInformation* GetCurrentEnemyInfo() const { return m_CurrentEnemyInfo; }
    Threat* GetThreat(uint32_t index) const { return index < MAX_PLAYERS ? m_Threats[index] : nullptr; }
    // The records of the player with that index (either may be null), and the record of the
    // current enemy (null for none; its player becomes the enemy player).
    void AttachEnemyRecords(uint32_t index, EnemyInformation* record, Threat* threat);
    void SetCurrentEnemyRecord(EnemyInformation* record);
    Sense& GetSense() { return m_Sense; }
    ViewconeTransformer& GetViewcone(uint32_t index)
    {
        return m_Viewcones[index < NUM_VIEWCONES ? index : 0];
    }
    ActorImpl& GetImplBlock() { return *m_Impl.operator->(); }
    const ActorImpl& GetImplBlock() const { return *m_Impl.operator->(); }
    const BufString<32, 0>& GetJobName() const { return m_JobName; }
    Player* GetFriendPlayer() const { return m_FriendPlayer; }
    // The level's anchor the actor runs to on alert (null none).
    BaseAnchor* GetAlertAnchor() const { return m_AlertAnchor; }
    void SetAlertAnchor(BaseAnchor* anchor) { m_AlertAnchor = anchor; }
    VoiceTemplate* GetVoiceTemplate() const { return m_VoiceTemplate; }
    // The voice the actor is saying: its handle (-1 none), its owner (VOICE_OWNER_*) and id.
    enum : uint32_t
    {
        VOICE_OWNER_LEVEL = 0,          // a custom sound of the level
        VOICE_OWNER_SELF = 1,           // an effect of the sound manager marked with this actor
        VOICE_OWNER_NONE = 0xFFFFFFFFu, // nothing
    };
    int32_t GetVoiceHandle() const { return m_VoiceSound; }
    uint32_t GetVoiceOwner() const { return m_VoiceOwner; }
    int32_t GetVoiceId() const { return m_VoiceId; }
    void SetVoiceTemplate(VoiceTemplate* templ) { m_VoiceTemplate = templ; }
    // Stores a new voice handle: owned by the level for the custom voice, else by the actor
    // (marked at the sound manager).
    void SetVoiceHandle(bool customVoice, int32_t handle);
    // Plays a voice with a text argument: the custom sample's name for the custom voice, the
    // conference text for the conference voice (null: none given).
    int32_t HandleVoice(int32_t voiceId, Actor* receiver, const char* argument, bool force);
    // Takes the voice template named by the character's template (or the "AI_VoiceTemlate" key).
    void SetupVoiceTemplate(const char* name);
    uint8_t GetSoundSeed() const { return m_SoundSeed; }
    CriticalSection& GetLock() { return m_Lock; }

protected:
    FixDynamicObject<ActorImpl, IMPL_BUFFER_SIZE> m_Impl;
    uint32_t m_AttentionSource = SOURCE_UNKNOWN;
    uint32_t m_ActorFlags = 0;
    Sense m_Sense;
    ViewconeTransformer m_Viewcones[NUM_VIEWCONES];
    Threat* m_Threats[MAX_PLAYERS] = {};
    DecamouflageState* m_DecamouflageStates[NUM_DECAMOUFLAGE_STATES] = {};
    int32_t m_NumDecamouflageState = 0;
    TacticalData* m_TacticalData = nullptr;
    BaseMemory* m_Memory = nullptr;
    logic::Conditions* m_Conditions = nullptr;
    TaskSchedule* m_TaskSchedule = nullptr;
    CriticalSection m_Lock;
    ITaskSystem* m_TaskSystem = nullptr;
    logic::ILogic* m_Logic = nullptr;
    RegsMap* m_MemoryConditionsMap = nullptr;
    const ActorProperties* m_Properties = nullptr;
    int32_t m_SpecialTasks[NUM_SPECIAL_TASKS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    EnemyInformation* m_EnemyInfos[MAX_PLAYERS] = {};
    EnemyInformation* m_CurrentEnemyInfo = nullptr;
    BufArray<Event, EVENTS_IN_PLACE> m_Events;
    int32_t m_VoiceSound = -1;
    uint32_t m_VoiceOwner = 0xFFFFFFFFu;
    int32_t m_VoiceId = -1;
    VoiceTemplate* m_VoiceTemplate = nullptr;
    utility::Timer m_VoiceTimer;
    uint8_t m_InVoiceCall = 0;
    uint8_t m_SoundSeed = 0;
    int32_t m_Form = -1;
    int32_t m_BodyForm = -1;
    uint8_t m_DisableGroup = 0;
    uint8_t m_AlertGroup = 0;
    uint8_t m_IdleGroup = 0;
    uint8_t m_SlippingCount = 0;
    int32_t m_ConferenceId = -1;
    BaseAnchor* m_AlertAnchor = nullptr;
    uint32_t m_Config = INITIAL_CONFIG;
    BaseCombatActor* m_ClientActor;
    Manager* m_Manager;
    Vector3 m_ApproachBox{150.0f, 350.0f, 150.0f};
    float m_SavedAngle = 1.7453293f;
    uint32_t m_EnemyGeometry = 0;
    int32_t m_WeaponId = -1;
    BufString<32, 0> m_JobName;
    Player* m_EnemyPlayer = nullptr;
    EnemyMark* m_EnemyMark = nullptr;
    float m_Excitement = 0.0f;
    uint8_t m_Courage = 0;
    Actor* m_WatchActor = nullptr;
    Player* m_FriendPlayer = nullptr;
    utility::LimitedTimer m_WatchRefreshTimer;
    utility::Timer m_WatchChangeTimer;
    // The creation serial: actors are ordered by it wherever an order by address would make
    // runs differ.
    uint32_t m_Serial = 0;
    // A word of the save record between the body form and the groups that nothing else reads;
    // kept so that a loaded actor saves it again as it was.
    uint32_t m_SaveReserved = 0;
};

static_assert(sizeof(ActorImpl) <= Actor::IMPL_BUFFER_SIZE, "the implementation block must fit its buffer");

} // namespace Vesk::kavrel::ai
