// The registry of every actor of the level (component 30): it creates actors for the client's
// characters, removes and finds them, decides each frame which of them run (the enabling pass),
// steps the running ones on the main thread and on the AI thread in a fixed order, and holds the
// queues through which decisions of the AI thread reach the game world on the main thread.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/manager/AI_ActorRoster.h"
#include "Core/BufArray.h"
#include "Core/FixPool.h"
#include "Math/Vector3.h"
#include "World/ITraceCollision.h"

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

namespace utility
{
class VariantTableParams;
}

class ActorManager : public IComponent, public IActorRoster
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ACTOR_MANAGER;
    static constexpr uint32_t POOL_SIZE = 256;
    static constexpr uint32_t MAX_NEAR_ACTORS = 256;
    // Save record check codes.
    static constexpr uint32_t SAVE_CHECK = 0x41434D47u;     // 'ACMG'
    static constexpr uint32_t SAVE_POSITIONS = 0x44525053u; // 'DRPS'
    static constexpr uint32_t SAVE_FIRE = 0x46504152u;      // 'FPAR'
    static constexpr uint32_t SAVE_DAMAGE = 0x44444152u;    // 'DDAR'

    // The pool the actors are built in; past it they come from the AI static space.
    using ActorPool = FixPool<Actor, POOL_SIZE, 0>;

    // One queued blow.
    struct DirtyDamageInfo
    {
        uint32_t m_Flags = 0;
        Vector3 m_HitPoint{0.0f, 0.0f, 0.0f};
        Vector3 m_Direction{0.0f, 0.0f, 0.0f};
        float m_Damage = 0.0f;
        Actor* m_Actor = nullptr;
        utility::Timer m_DelayTimer;
        float m_Delay = 0.0f;
    };

    // One queued position (kept for the save record).
    struct DirtyPositionInfo
    {
        Actor* m_Actor = nullptr;
        Vector3 m_Position{0.0f, 0.0f, 0.0f};
    };

    explicit ActorManager(Manager* manager);
    ~ActorManager() override;

    // ---- IComponent ----
    uint32_t GetClassId() const override { return ClassId; }
    bool Initialize() override;
    void Shutdown() override;
    void Lock(bool) override {}
    void UpdateMain() override {}
    void UpdateAsync() override {}
    void PostLoad() override {}
    const char* GetName() const override { return "actor manager"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnLoaded() override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    void CompactMemory(int32_t) override {}

    // ---- entry points of the manager's frame (the time step is not used) ----
    void StepMain(float timeStep) override;
    void FlushQueues() override;
    void PreStepActors(float timeStep) override;
    void StepActors(float timeStep) override;
    void PostStepActors(float timeStep) override;

    // ---- the registry ----
    Actor* CreateActor(BaseCombatActor* actor, const utility::VariantTableParams* params) override;
    void RemoveActor(BaseCombatActor* actor) override;
    Actor* FindActorById(uint32_t entityId) const override;
    Actor* FindActorByEntity(BaseEntity* actor) const override;
    // The actors near a point (at most size, which may not pass 256; a larger one is clamped),
    // with their distances when distances is given; the number written.
    uint32_t FindActorsNear(const Vector3& point, float radius, float halfHeight, Actor** actors,
                            uint32_t size, uint32_t flags, const void* filterData, float* distances) override;
    // The same with the world's propagation callback for NEAR_WORLD_RANGE (the hearing query).
    uint32_t FindActorsNear(const Vector3& point, float radius, float halfHeight, Actor** actors,
                            uint32_t size, uint32_t flags, const void* filterData, float* distances,
                            PortalPassCallback callback);

    // ---- the enabling pass ----
    void UpdateEnabling();
    void MarkNearPlayers(BufArray<Actor*, POOL_SIZE>& candidates);
    void EnsureMinEnabled(BufArray<Actor*, POOL_SIZE>& candidates, uint32_t minEnable);
    void ApplyDisableGroups(BufArray<Actor*, POOL_SIZE>& candidates);
    void EnableMarked(BufArray<Actor*, POOL_SIZE>& candidates);
    void DisableMarked(BufArray<Actor*, POOL_SIZE>& candidates);
    static uint32_t CountMarkedEnable(const BufArray<Actor*, POOL_SIZE>& actors);

    // ---- the queues ----
    void KillActor(Actor* actor, float damage, const Vector3* hitPoint, const Vector3* direction, float delay,
                   uint32_t flags) override;
    void AddFirePrimary(Actor* actor);
    void RemoveFromQueues(Actor* actor);

    // ---- read-outs ----
    uint32_t NumActors() const override { return m_Actors.Size(); }
    Actor* GetActor(uint32_t index) const override { return index < m_Actors.Size() ? m_Actors[index] : nullptr; }

    // ---- one actor, for the manager (AI_ActorManagerRoster.cpp) ----
    Actor* ActorOf(Object* object) const override;
    Actor* ActorOfInterface(IActor* actor) const override;
    // (AI_ActorReactions.cpp)
    bool IsSeenByEnemy(uint32_t playerIndex) const override;
    bool IsCalm(Actor* actor) override;
    void RemoveTasksNamed(Actor* actor, const char* task) override;
    void OrderFollower(Actor* actor, uint32_t mode, Object* target, const Vector3& order,
                       const utility::VariantTableParams* params) override;
    void ArmFollower(Actor* actor, BaseCombatWeapon* weapon) override;
    bool GoAsideFrom(Actor* actor, Object* object) override;
    Object* ObjectOf(Actor* actor) const override;
    BaseCombatActor* ClientOf(const Actor* actor) const override;
    int32_t FormOf(const Actor* actor) const override;
    uint32_t PlayerStateFlagsOf(Actor* actor, Player* player) const override;
    Player* FriendPlayerOf(const Actor* actor) const override;
    const char* JobNameOf(const Actor* actor) const override;
    void SetSleeping(Actor* actor, bool on) override;
    IActor* GameInterfaceOf(Actor* actor) const override;
    int32_t AttentionOf(const Actor* actor) const override;
    Player* EnemyPlayerOf(const Actor* actor) const override;
    const Vector3* EyeOf(const Actor* actor) const override;
    void SetSwitchedOff(Actor* actor, bool off) override;
    void RunTask(Actor* actor, const char* task, const utility::VariantTableParams* params) override;
    void UseProperties(Actor* actor, const char* name) override;
    void HandOver(Actor* actor) override;
    // (AI_ActorTasks.cpp)
    bool HandBack(Actor* actor, bool climbing, bool carriesBody, bool specialMove) override;
    bool TakesOrdersFrom(Actor* actor, const Object* player) const override;
    const char* CurrentTaskNameOf(const Actor* actor) const override;
    const void* TaskTargetOf(Actor* actor) const override;
    void WatchSpeakers(Actor* actor) override;
    void OnAlertGroup(uint32_t group, bool on) override;
    bool HasAlertReason(uint32_t group) override;
    void AddBulletEvent(Actor* actor, const Vector3& at) override;
    bool CanSeePoint(Actor* actor, const Vector3& point) override;

    // ---- the actors' part of the game's messages (AI_ActorReactions.cpp) ----
    void OnPlayerFormChanged(uint32_t playerIndex) override;
    void OnPlayerBlow(Actor* actor, Player* player, uint32_t word) override;
    void OnDamage(Actor* actor, const Vector3& damage, uint32_t kind) override;
    void OnDart(Actor* actor, const Vector3& damage, uint32_t kind) override;
    bool IsKilled(const Actor* actor) const override;
    void SwitchByGame(Actor* actor, bool on) override;
    void OnTakedownBlock(Actor* actor, Player* player, bool begin) override;
    void ForgetBody(Object* body) override;
    uint32_t WarnLightOff(const Vector3& at, int32_t room) override;
    uint32_t NumEnabledActors() const { return m_EnabledActors.Size(); }
    Actor* GetEnabledActor(uint32_t index) const
    {
        return index < m_EnabledActors.Size() ? m_EnabledActors[index] : nullptr;
    }
    uint32_t NumDirtyDamage() const { return m_DirtyDamage.Size(); }
    uint32_t NumFirePrimary() const { return m_FirePrimaryArray.Size(); }
    uint32_t NumDirtyPositions() const { return m_DirtyPositions.Size(); }
    bool IsArrayLocked() const { return m_LockActorsArray; }

    // The counts of the last enabling pass, for the statistics line: the enabled actors and all
    // actors (either pointer may be null).
    static void GetPublishedCounts(uint32_t* enabled, uint32_t* total);
    static void PublishCounts(uint32_t enabled, uint32_t total);
    // The AI's distance of two points: horizontal while their heights differ by less than 30.
    static float HeightRuleDistance(const Vector3& point, const Vector3& position);

    // The process-wide actor pool (the global objects build and destroy it).
    static ActorPool* GetActorPool();
    // The next creation serial of an actor (actors are ordered by it, not by address).
    static uint32_t NextSerial();

protected:
    // Scope guard of the actor arrays: re-entry is reported, not prevented.
    class ArrayGuard
    {
    public:
        explicit ArrayGuard(ActorManager* owner);
        ~ArrayGuard();
        ArrayGuard(const ArrayGuard&) = delete;
        ArrayGuard& operator=(const ArrayGuard&) = delete;

    private:
        ActorManager* m_Owner;
    };
    // Keeps m_Actors ordered by creation serial.
    void SortActors();
    // Gives an actor's block back to the pool or to the AI static space.
    static void FreeActor(Actor* actor);

    BufArray<DirtyPositionInfo, 16> m_DirtyPositions;
    BufArray<Actor*, POOL_SIZE> m_Actors;
    BufArray<Actor*, POOL_SIZE> m_EnabledActors;
    BufArray<Actor*, POOL_SIZE> m_CandidateActors;
    BufArray<DirtyDamageInfo, 2> m_DirtyDamage;
    BufArray<Actor*, 32> m_FirePrimaryArray;
    bool m_LockActorsArray = false;
};

} // namespace Vesk::kavrel::ai
