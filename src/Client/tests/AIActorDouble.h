// A character's AI side for tests: what the game asks of an AI actor, answered from fields.
#pragma once

#include "Client/app/AI_IActor.h"
#include "Client/characters/AIActorChoices.h"

#include <utility>
#include <vector>

namespace Vesk::test
{

// Answers what the game asks of an AI actor from public fields or fixed values, so a test sets a
// field and then runs the code that asks. The entity passed in is ignored, so one answer holds for
// whichever entity is asked about. The derived double adds the body's choices: it appends the
// arguments of touch and dying questions to vectors before answering, so a test can check the
// questions as well as their effect.
class AIActorDouble : public kavrel::ai::IActor
{
public:
    bool IsAvailable(bool) override { return true; }
    bool IsAwareOf(kavrel::BaseEntity*) override { return aware; }
    bool IsInCombatTask() override { return fighting; }
    bool IsDisabled() override { return false; }
    bool IsAnimationFlagged() override { return false; }
    // Returns false without writing the id, so the caller's variable keeps its old value.
    bool GetAnimationPartnerId(int32_t*) override { return false; }
    bool HasFriendPlayer() override { return false; }
    uint32_t GetRelationFlags(kavrel::BaseEntity*) override { return 0; }
    int32_t GetAlertLevel(kavrel::BaseEntity*) override { return alert; }
    bool IsPlayerDecamouflaged(kavrel::BaseEntity*) override { return false; }
    float GetAngle(kavrel::BaseEntity*) override { return angle; }
    Vector3 GetDirection(kavrel::BaseEntity*) override { return direction; }
    float GetSenseValue(kavrel::BaseEntity*) override { return 0.0f; }
    int32_t GetUsedObjectId() override { return -1; }
    bool IsInterruptible() override { return true; }
    Vector3 GetUsedObjectPosition() override { return Vector3(0.0f, 0.0f, 0.0f); }
    int32_t GetFormId(kavrel::BaseEntity*) override { return 0; }

    bool aware = false;
    bool fighting = false;
    int32_t alert = 0;
    float angle = 1.0f;
    Vector3 direction{0.0f, 0.0f, 1.0f};
};

// An AI actor that also makes the body's choices, recording what it was asked.
class AIActorChoicesDouble : public AIActorDouble, public kavrel::ai::IActorChoices
{
public:
    struct Touch
    {
        INode* other;
        bool blocked;
        bool proposed;
    };
    bool DecideTouch(INode* other, bool blocked, bool proposed) override
    {
        touches.push_back({other, blocked, proposed});
        // What was proposed is recorded but never sways the answer: by default a blocked touch
        // gets true and an unblocked one false.
        return blocked ? allowBlocked : allow;
    }
    bool MarksBodyForPickup() override { return markForPickup; }
    int32_t ChooseDyingAnimation(uint32_t kind, uint32_t part) override
    {
        // The same animation id is returned for each kind and part; the pair is only recorded.
        dyingAsked.push_back({kind, part});
        return dying;
    }

    bool allow = false;
    bool allowBlocked = true;
    bool markForPickup = false;
    int32_t dying = -1;
    std::vector<Touch> touches;
    std::vector<std::pair<uint32_t, uint32_t>> dyingAsked;
};

} // namespace Vesk::test
