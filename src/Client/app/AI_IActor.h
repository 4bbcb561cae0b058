// What the game asks of an AI actor: the client character of an NPC, the player control and the
// HUD keep the actor's IActor and ask it through these 17 slots.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk::kavrel
{
class BaseEntity;
}

namespace Vesk::kavrel::ai
{

class IActor
{
public:
    virtual bool IsAvailable(bool checkBody) = 0;
    virtual bool IsAwareOf(BaseEntity* player) = 0;
    virtual bool IsInCombatTask() = 0;
    virtual bool IsDisabled() = 0;
    virtual bool IsAnimationFlagged() = 0;
    virtual bool GetAnimationPartnerId(int32_t* out) = 0;
    virtual bool HasFriendPlayer() = 0;
    virtual uint32_t GetRelationFlags(BaseEntity* player) = 0;
    virtual int32_t GetAlertLevel(BaseEntity* player) = 0;
    virtual bool IsPlayerDecamouflaged(BaseEntity* player) = 0;
    virtual float GetAngle(BaseEntity* player) = 0;
    virtual Vector3 GetDirection(BaseEntity* player) = 0;
    virtual float GetSenseValue(BaseEntity* player) = 0;
    virtual int32_t GetUsedObjectId() = 0;
    virtual bool IsInterruptible() = 0;
    virtual Vector3 GetUsedObjectPosition() = 0;
    virtual int32_t GetFormId(BaseEntity* player) = 0;

protected:
    ~IActor() = default;
};

// The heading query of the AI body that steers a character, asked of the character's AI actor by
// a cross-cast: an actor that is no such body (a player's, a passive one) does not offer it.
class IBodyHeading
{
public:
    // 0 faces -Z, pi/2 faces -X, in [0, 2pi).
    virtual float GetBodyHeading() const = 0;

protected:
    ~IBodyHeading() = default;
};

} // namespace Vesk::kavrel::ai
