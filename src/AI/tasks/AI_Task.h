// The root of the task hierarchy: IDifficultTask, the common base of every real task, implements
// the task as the actor and the AI components see it (ITask, AI/actors) with the default
// answers to the notifications and queries of the actor, the NPC body and the AI components.
// Tasks run on the AI thread, inside their actor's step.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Angle.h"
#include "AI/actors/AI_ITask.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_Timer.h"
#include "Math/Vector3.h"
#include "Script/ScriptBinding.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel
{
class Door;
}

namespace Vesk::kavrel::ai
{

class Actor;
class Object;
class IPlayer;
class Player;
class IPath;
class IAnchor;
class BaseAnchor;
class TaskDeclaration;
class TaskSpeak;
struct SoundEvent;
struct ThreatInfo;
struct QueryResult;
struct HitInfo;

namespace utility
{
class VariantTableParams;
}

// NPC messages that reach the current task (IMessageReceiver::OnMessage).
enum TaskMessage : uint32_t
{
    TASK_MSG_PATH_COMPLETE = 0x10001,
    TASK_MSG_MOVE_BLOCKED = 0x10002,
    TASK_MSG_PATH_OUTDATED = 0x10004,
    TASK_MSG_DOOR_BLOCKED = 0x10005,
    TASK_MSG_MOVE_STUCK = 0x10006,
    TASK_MSG_DOOR_OPEN = 0x10007,
    TASK_MSG_CUSTOM_ANIMATION_OVER = 0x10103,
    TASK_MSG_CUSTOM_ANIMATION_BREAK = 0x10104,
    TASK_MSG_NPC_EVENT = 0x10105,
};

// Tests of IDifficultTask::ComparePlayers.
enum ComparePlayerTest : uint32_t
{
    CPB_KNOW_PLAYER = 1,
    CPB_GUARDER_TERRITORY = 2,
    CPB_ZONE_PRIORITY = 4,
};

class IDifficultTask : public ITask
{
public:
    IDifficultTask(Actor* parent, TaskDeclaration* declaration);
    ~IDifficultTask() override;

    // ITask
    void Init() override;
    void Pause() override;
    void Resume() override {}
    void Stop() override;
    void Fail() override {}
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    // Final, so that the tasks' own calls stay direct.
    TaskDeclaration* GetDeclaration() const final { return m_Declaration; }
    uint32_t GetUid() const final { return uint32_t(m_RequestCounter) << 16 | m_TaskId; }
    void SetTaskId(uint16_t id) final { m_TaskId = id; }
    const Vector3& GetTaskPosition() const final { return m_Position; }
    const utility::Angle& GetTaskDirection() const final { return m_Direction; }

    // The common answers to the notifications and queries.
    void Update() override {}
    bool PrepareStart() override { return true; }
    bool CheckPlayerInterest(IPlayer* player, bool visible, float secondsSinceSeen) override;
    IPath* SetPath(IPath* path) override;
    void OnQueryResult(const QueryResult* result) override;
    void OnAsyncMessage(int32_t id, const utility::Variant* value) override;
    void OnPathComplete() override {}
    void OnRoomEvent() override {}
    void OnThreatStart(const ThreatInfo* threat) override;
    void OnThreatEnd(const ThreatInfo* threat) override;
    void OnDoorOpen(Door* door) override;
    void OnDoorBlocked(Door* door) override;
    void OnAlertMemory() override {}
    void OnSeeBody(Object* body) override;
    void OnAttentionChanged() override {}
    void OnNoise(const Vector3* position) override;
    void OnHeirSound(const SoundEvent* sound) override;
    void OnBulletEffect(const Vector3* point) override;
    void OnDangerDirection(int32_t direction) override;
    void OnChangedWatchActor(Actor* oldActor, Actor* newActor) override;
    void OnMoveBlocked() override {}
    void OnPathOutdated() override {}
    void OnMoveStuck() override {}
    void OnCustomAnimationOver() override {}
    void OnCustomAnimationBreak() override {}
    void OnNpcEvent(uint32_t value) override;
    bool CheckPlayerChange(IPlayer* from, IPlayer* to) override;
    bool CheckWatchActorChange(Actor* from, Actor* to) override;
    int32_t GetDecamouflageState() override { return 0; }
    bool OnHit(const HitInfo* hit) override;
    // Whether the task uses that anchor (any anchor for null), or holds it as a fire point.
    bool IsUsingAnchor(const BaseAnchor* anchor) override;
    bool IsHoldingAnchor(const BaseAnchor* anchor) override;
    float GetAnchorTime() override { return 0.0f; }
    bool IsDefault() override { return false; }
    bool IsImportant() override;
    bool IsFollowActorTask() override { return false; }
    // A named parameter of the task (a follow task's "Target"); the base has none.
    utility::Variant GetParameter(const char* /*name*/) override { return utility::Variant(); }
    bool IsTargetActor(Actor* actor) override;
    // Whether the task is aimed at that object (a player or an actor); none is by default.
    bool IsDirectedAt(Object* /*object*/) override { return false; }
    bool CanBeTouched() override { return false; }
    bool CanGoAside(Actor* asker) override;
    bool CanTalk() override { return false; }
    bool IsReadyToTalk() override { return false; }
    void GetTaskSpeak(TaskSpeak** out) override;
    bool IsTalking() override { return false; }
    bool ReadParams(const utility::VariantTableParams* params) override;
    int32_t GetDefaultAttention() override;
    void* GetNullObject() override { return nullptr; }
    bool TaskCommand(const char* command, const char* first, const char* second) override;
    int32_t QueryCommand(const char* name, int32_t first, int32_t second) override;
    void SetParam(const char* name, const utility::Variant* value) override;
    void GetParam(utility::Variant* out, const char* name) override;
    int32_t GetJobId() override { return -1; }
    const char* GetCurrentStateName() override { return ""; }
    float GetActiveTime() override;
    void ChangeState(const char* name, float delay) override;
    bool CanEnterStateByName(const char* name) override;
    bool GetRiskValue(float* out, int32_t index) override;
    void OnReserved() override {}
    void CancelPathRequest() override {}
    // The actor's sight and alert notifications: a player seen or lost after the reaction time,
    // the alert raised, a new interesting point.
    void OnPlayerSeen(Player*) override {}
    void OnPlayerLost(Player*) override {}
    void OnAlert() override {}
    void OnInterestingPoint(const Vector3*) override {}

    // IEventReceiver, IMessageReceiver, IMemoryListener
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    bool OnMessage(uint32_t id, const utility::Variant* value) override;
    void OnMemoryChanged(int32_t, MemoryObject*, utility::Variant, utility::Variant) override {}

    // Non-virtual operations.
    void TaskOver();
    void TaskFailed();
    int32_t NewPathRequest();
    Actor* GetParent() const { return m_Parent; }
    float GetDistanceToPosition() const;
    float GetAngleToDirection() const;
    bool ComparePlayers(IPlayer* from, IPlayer* to, uint32_t tests, float minAge);
    void UpdateHeadPolicy(uint32_t dwDefaultPolicy);
    void PlayHitDefend(int32_t animId);

protected:
    uint16_t m_RequestCounter = 0;
    uint16_t m_TaskId = 0xFFFF;
    TaskDeclaration* m_Declaration;
    Vector3 m_Position;
    utility::Angle m_Direction;
    Actor* m_Parent;
    utility::Timer m_HeadPolicyTimer;
    utility::Timer* m_FearTimer = nullptr;
    utility::Timer m_PlayerChangeTimer;
};

} // namespace Vesk::kavrel::ai
