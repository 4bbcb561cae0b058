// An AI link for a character that has no actor of its own (one a routine makes at run time, or a
// test's): available and interruptible, aware of nobody, in no relation, on no job; standing
// unless it is given a chair.
#pragma once

#include "Client/app/AI_IActor.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class PassiveActor final : public IActor
{
public:
    bool IsAvailable(bool) override { return true; }
    bool IsAwareOf(BaseEntity*) override { return false; }
    bool IsInCombatTask() override { return false; }
    bool IsDisabled() override { return false; }
    bool IsAnimationFlagged() override { return false; }
    bool GetAnimationPartnerId(int32_t*) override { return false; }
    bool HasFriendPlayer() override { return false; }
    uint32_t GetRelationFlags(BaseEntity*) override { return 0; }
    int32_t GetAlertLevel(BaseEntity*) override { return 0; }
    bool IsPlayerDecamouflaged(BaseEntity*) override { return false; }
    float GetAngle(BaseEntity*) override { return 0.0f; }
    Vector3 GetDirection(BaseEntity*) override { return {0.0f, 0.0f, 0.0f}; }
    float GetSenseValue(BaseEntity*) override { return 0.0f; }
    int32_t GetUsedObjectId() override { return chair; }
    bool IsInterruptible() override { return interruptible; }
    Vector3 GetUsedObjectPosition() override { return anchor; }
    int32_t GetFormId(BaseEntity*) override { return 0; }

    int32_t chair = -1;        // the used object (a chair) or -1
    bool interruptible = true; // a takedown may interrupt what it does
    Vector3 anchor{0.0f, 0.0f, 0.0f};
};

} // namespace Vesk::kavrel::ai
