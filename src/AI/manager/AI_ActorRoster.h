// The level's actors as the manager asks them of the component in the actor manager's slot: the
// actors' steps in the manager's frame, their creation and removal for the client's characters,
// the look-ups and the queued blows.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"
#include "Math/Vector3.h"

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

class IActorRoster
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ACTOR_MANAGER;
    // Flags of FindActorsNear.
    enum : uint32_t
    {
        NEAR_LIVING = 0x1,
        NEAR_ENABLED = 0x2,
        NEAR_WORLD_RANGE = 0x4,
        NEAR_PROPERTY_MASK = 0x8,
    };
    // Flags of a queued blow.
    enum : uint32_t
    {
        DAMAGE_HAS_DIRECTION = 0x1,
        DAMAGE_HAS_HIT_POINT = 0x2,
        DAMAGE_STUN = 0x4,
    };

    // ---- the steps of the manager's frame (the time step is not used) ----
    // The main-thread step (before the components' own) and the queues it fills for the world.
    virtual void StepMain(float timeStep) = 0;
    virtual void FlushQueues() = 0;
    // The AI thread's steps: before the components' step, and the step and its close after it.
    virtual void PreStepActors(float timeStep) = 0;
    virtual void StepActors(float timeStep) = 0;
    virtual void PostStepActors(float timeStep) = 0;

    // ---- the registry ----
    virtual Actor* CreateActor(BaseCombatActor* actor, const utility::VariantTableParams* params) = 0;
    virtual void RemoveActor(BaseCombatActor* actor) = 0;
    virtual Actor* FindActorById(uint32_t entityId) const = 0;
    virtual Actor* FindActorByEntity(BaseEntity* actor) const = 0;
    // The actors near a point (at most size, which may not pass 256; a larger one is clamped),
    // with their distances when distances is given; the number written.
    virtual uint32_t FindActorsNear(const Vector3& point, float radius, float halfHeight, Actor** actors,
                                    uint32_t size, uint32_t flags, const void* filterData, float* distances) = 0;
    // A blow queued for the main thread (DAMAGE_ flags).
    virtual void KillActor(Actor* actor, float damage, const Vector3* hitPoint, const Vector3* direction,
                           float delay, uint32_t flags) = 0;
    virtual uint32_t NumActors() const = 0;
    virtual Actor* GetActor(uint32_t index) const = 0;

protected:
    ~IActorRoster() = default;
};

} // namespace Vesk::kavrel::ai
