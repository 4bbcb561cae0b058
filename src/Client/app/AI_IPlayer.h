// What the game asks of an AI player (IPlayer) and the decamouflage action record that betrays
// a player to the guards (DC_Info).
#pragma once

#include <cstdint>

#include "Core/Types.h"

namespace Vesk::kavrel
{
class BaseEntity;
}

namespace Vesk::kavrel::ai
{

namespace utility
{
class Timer;
}

// One decamouflage action, copied by value.
struct DC_Info
{
    enum : uint32_t
    {
        F_EXPIRES = 1,  // the action ends after fTime
        F_REPORTED = 2, // reported to the camouflage analysis with the action: it is aggressive
        F_AGGRESSIVE = F_REPORTED,
    };

    uint32_t dwId = VESK_INVALID;
    uint32_t dwFlags = 0;
    float fMinRadius = 0.0f;
    float fMaxRadius = 0.0f;
    float fTime = 0.0f;
    utility::Timer* pTimer = nullptr; // the player's timer slot of this action
    const char* szName = nullptr;     // description; not saved
};

class IPlayer
{
public:
    virtual float GetVisibility() = 0;
    virtual bool IsNoticed() = 0;
    virtual void SetFollowMode(uint32_t mode, BaseEntity* entity) = 0;
    virtual uint32_t GetFollowMode() = 0;
    virtual void SetFollowerWeapon(BaseEntity* weapon) = 0;
    virtual BaseEntity* GetFollowerWeapon() = 0;
    virtual bool CanAttractActor(BaseEntity* actorEntity) = 0;
    virtual BaseEntity* GetAttractActorEntity() = 0;
    virtual void SetAttractActor(BaseEntity* actorEntity) = 0;
    virtual bool HasAttractForms() = 0;
    virtual BaseEntity* GetFollowerTarget() = 0;
    virtual const char* GetZoneFormName() = 0;

protected:
    ~IPlayer() = default;
};

} // namespace Vesk::kavrel::ai
