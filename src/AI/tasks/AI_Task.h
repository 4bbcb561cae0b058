// The roots of the task hierarchy: IBaseTaskData, the interface the schedule and the actor see,
// and IDifficultTask, the common base of every real task with the default answers to the
// notifications and queries of the actor, the NPC body and the AI components. Tasks run on the
// AI thread, inside their actor's step.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Angle.h"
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

class IBaseTaskData : public ::Vesk::ILuaObject
{
public:
    virtual void Init() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    virtual void Fail() = 0;
    virtual bool Save(ISave* stream) = 0;
    virtual bool Load(ILoad* stream) = 0;
    // Destroys the task and gives its block back to its pool (or the AI dynamic space).
    virtual void DeleteThis() = 0;
};

class IDifficultTask : public IBaseTaskData,
                       public IEventReceiver,
                       public IMessageReceiver,
                       public IMemoryListener
{
public:
    IDifficultTask(Actor* parent, TaskDeclaration* declaration);
    ~IDifficultTask() override;

    // IBaseTaskData
    void Init() override;
    void Pause() override;
    void Resume() override {}
    void Stop() override;
    void Fail() override {}
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // Notifications and queries, in slot order, with the common answers.
    virtual void Update() {}
    virtual bool PrepareStart() { return true; }
    virtual bool CheckPlayerInterest(IPlayer* player, bool visible, float secondsSinceSeen);
    virtual IPath* SetPath(IPath* path);
    virtual void OnQueryResult(const QueryResult* result);
    virtual void OnAsyncMessage(int32_t id, const utility::Variant* value);
    virtual void OnPathComplete() {}
    virtual void OnRoomEvent() {}
    virtual void OnThreatStart(const ThreatInfo* threat);
    virtual void OnThreatEnd(const ThreatInfo* threat);
    virtual void OnDoorOpen(Door* door);
    virtual void OnDoorBlocked(Door* door);
    virtual void OnAlertMemory() {}
    virtual void OnSeeBody(Object* body);
    virtual void OnAttentionChanged() {}
    virtual void OnNoise(const Vector3* position);
    virtual void OnHeirSound(const SoundEvent* sound);
    virtual void OnBulletEffect(const Vector3* point);
    virtual void OnDangerDirection(int32_t direction);
    virtual void OnChangedWatchActor(Actor* oldActor, Actor* newActor);
    virtual void OnMoveBlocked() {}
    virtual void OnPathOutdated() {}
    virtual void OnMoveStuck() {}
    virtual void OnCustomAnimationOver() {}
    virtual void OnCustomAnimationBreak() {}
    virtual void OnNpcEvent(uint32_t value);
    virtual bool CheckPlayerChange(IPlayer* from, IPlayer* to);
    virtual bool CheckWatchActorChange(Actor* from, Actor* to);
    virtual int32_t GetDecamouflageState() { return 0; }
    virtual bool OnHit(const HitInfo* hit);
    // Whether the task uses that anchor (any anchor for null), or holds it as a fire point.
    virtual bool IsUsingAnchor(const BaseAnchor* anchor);
    virtual bool IsHoldingAnchor(const BaseAnchor* anchor);
    virtual float GetAnchorTime() { return 0.0f; }
    virtual bool IsDefault() { return false; }
    virtual bool IsImportant();
    virtual bool IsFollowActorTask() { return false; }
    // A named parameter of the task (a follow task's "Target"); the base has none.
    virtual utility::Variant GetParameter(const char* /*name*/) { return utility::Variant(); }
    virtual bool IsTargetActor(Actor* actor);
    // Whether the task is aimed at that object (a player or an actor); none is by default.
    virtual bool IsDirectedAt(Object* /*object*/) { return false; }
    virtual bool CanBeTouched() { return false; }
    virtual bool CanGoAside(Actor* asker);
    virtual bool CanTalk() { return false; }
    virtual bool IsReadyToTalk() { return false; }
    virtual void GetTaskSpeak(TaskSpeak** out);
    virtual bool IsTalking() { return false; }
    virtual bool ReadParams(const utility::VariantTableParams* params);
    virtual int32_t GetDefaultAttention();
    virtual void* GetNullObject() { return nullptr; }
    virtual bool TaskCommand(const char* command, const char* first, const char* second);
    virtual int32_t QueryCommand(const char* name, int32_t first, int32_t second);
    virtual void SetParam(const char* name, const utility::Variant* value);
    virtual void GetParam(utility::Variant* out, const char* name);
    virtual int32_t GetJobId() { return -1; }
    virtual const char* GetCurrentStateName() { return ""; }
    virtual float GetActiveTime();
    virtual void ChangeState(const char* name, float delay);
    virtual bool CanEnterStateByName(const char* name);
    virtual bool GetRiskValue(float* out, int32_t index);
    virtual void OnReserved() {}
    virtual void CancelPathRequest() {}
    // The actor's sight and alert notifications: a player seen or lost after the reaction time,
    // the alert raised, a new interesting point.
    virtual void OnPlayerSeen(Player*) {}
    virtual void OnPlayerLost(Player*) {}
    virtual void OnAlert() {}
    virtual void OnInterestingPoint(const Vector3*) {}

    // IEventReceiver, IMessageReceiver, IMemoryListener
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    bool OnMessage(uint32_t id, const utility::Variant* value) override;
    void OnMemoryChanged(int32_t, MemoryObject*, utility::Variant, utility::Variant) override {}

    // Non-virtual operations.
    void TaskOver();
    void TaskFailed();
    int32_t NewPathRequest();
    void SetTaskId(uint16_t id) { m_TaskId = id; }
    uint32_t GetUid() const { return uint32_t(m_RequestCounter) << 16 | m_TaskId; }
    TaskDeclaration* GetDeclaration() const { return m_Declaration; }
    Actor* GetParent() const { return m_Parent; }
    const Vector3& GetTaskPosition() const { return m_Position; }
    const utility::Angle& GetTaskDirection() const { return m_Direction; }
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
