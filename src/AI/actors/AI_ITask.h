// A task as its actor, the actor's schedule and the AI components see it. IBaseTaskData is what
// the schedule and the task pools hold: the task's life (init, pause, resume, stop, fail, save,
// load, delete). ITask adds its place in the task system (declaration, uid, start position and
// direction), the notifications the actor, the NPC body and the components send it and the
// queries they ask; the task framework's common base (IDifficultTask) implements it with the
// default answers. Neither has code, so every library that holds a task pointer knows its type.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Angle.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_Variant.h"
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

class ITask : public IBaseTaskData, public IEventReceiver, public IMessageReceiver, public IMemoryListener
{
public:
    // The declaration the task was made from, its uid in the schedule (request counter above the
    // task id), the position and direction it was started with.
    virtual TaskDeclaration* GetDeclaration() const = 0;
    virtual uint32_t GetUid() const = 0;
    virtual void SetTaskId(uint16_t id) = 0;
    virtual const Vector3& GetTaskPosition() const = 0;
    virtual const utility::Angle& GetTaskDirection() const = 0;

    // Notifications and queries.
    virtual void Update() = 0;
    virtual bool PrepareStart() = 0;
    virtual bool CheckPlayerInterest(IPlayer* player, bool visible, float secondsSinceSeen) = 0;
    virtual IPath* SetPath(IPath* path) = 0;
    virtual void OnQueryResult(const QueryResult* result) = 0;
    virtual void OnAsyncMessage(int32_t id, const utility::Variant* value) = 0;
    virtual void OnPathComplete() = 0;
    virtual void OnRoomEvent() = 0;
    virtual void OnThreatStart(const ThreatInfo* threat) = 0;
    virtual void OnThreatEnd(const ThreatInfo* threat) = 0;
    virtual void OnDoorOpen(Door* door) = 0;
    virtual void OnDoorBlocked(Door* door) = 0;
    virtual void OnAlertMemory() = 0;
    virtual void OnSeeBody(Object* body) = 0;
    virtual void OnAttentionChanged() = 0;
    virtual void OnNoise(const Vector3* position) = 0;
    virtual void OnHeirSound(const SoundEvent* sound) = 0;
    virtual void OnBulletEffect(const Vector3* point) = 0;
    virtual void OnDangerDirection(int32_t direction) = 0;
    virtual void OnChangedWatchActor(Actor* oldActor, Actor* newActor) = 0;
    virtual void OnMoveBlocked() = 0;
    virtual void OnPathOutdated() = 0;
    virtual void OnMoveStuck() = 0;
    virtual void OnCustomAnimationOver() = 0;
    virtual void OnCustomAnimationBreak() = 0;
    virtual void OnNpcEvent(uint32_t value) = 0;
    virtual bool CheckPlayerChange(IPlayer* from, IPlayer* to) = 0;
    virtual bool CheckWatchActorChange(Actor* from, Actor* to) = 0;
    virtual int32_t GetDecamouflageState() = 0;
    virtual bool OnHit(const HitInfo* hit) = 0;
    // Whether the task uses that anchor (any anchor for null), or holds it as a fire point.
    virtual bool IsUsingAnchor(const BaseAnchor* anchor) = 0;
    virtual bool IsHoldingAnchor(const BaseAnchor* anchor) = 0;
    virtual float GetAnchorTime() = 0;
    virtual bool IsDefault() = 0;
    virtual bool IsImportant() = 0;
    virtual bool IsFollowActorTask() = 0;
    // A named parameter of the task (a follow task's "Target").
    virtual utility::Variant GetParameter(const char* name) = 0;
    virtual bool IsTargetActor(Actor* actor) = 0;
    // Whether the task is aimed at that object (a player or an actor).
    virtual bool IsDirectedAt(Object* object) = 0;
    virtual bool CanBeTouched() = 0;
    virtual bool CanGoAside(Actor* asker) = 0;
    virtual bool CanTalk() = 0;
    virtual bool IsReadyToTalk() = 0;
    virtual void GetTaskSpeak(TaskSpeak** out) = 0;
    virtual bool IsTalking() = 0;
    virtual bool ReadParams(const utility::VariantTableParams* params) = 0;
    virtual int32_t GetDefaultAttention() = 0;
    virtual void* GetNullObject() = 0;
    virtual bool TaskCommand(const char* command, const char* first, const char* second) = 0;
    virtual int32_t QueryCommand(const char* name, int32_t first, int32_t second) = 0;
    virtual void SetParam(const char* name, const utility::Variant* value) = 0;
    virtual void GetParam(utility::Variant* out, const char* name) = 0;
    virtual int32_t GetJobId() = 0;
    virtual const char* GetCurrentStateName() = 0;
    virtual float GetActiveTime() = 0;
    virtual void ChangeState(const char* name, float delay) = 0;
    virtual bool CanEnterStateByName(const char* name) = 0;
    virtual bool GetRiskValue(float* out, int32_t index) = 0;
    virtual void OnReserved() = 0;
    virtual void CancelPathRequest() = 0;
    // The actor's sight and alert notifications: a player seen or lost after the reaction time,
    // the alert raised, a new interesting point.
    virtual void OnPlayerSeen(Player* player) = 0;
    virtual void OnPlayerLost(Player* player) = 0;
    virtual void OnAlert() = 0;
    virtual void OnInterestingPoint(const Vector3* point) = 0;
};

} // namespace Vesk::kavrel::ai
