// What a character asks the AI actor that steers it about its body: whether another character's
// node may push it (the move controller's touch questions), whether its body is marked for pickup
// once it is disabled, and which dying animation it plays. An AI actor offers these beside
// ai::IActor; the character finds them by a cross-cast, and one that does not offer them leaves
// the character's own defaults (the sender's touch answer, no mark, no dying animation).
#pragma once

#include <cstdint>

namespace Vesk
{
class INode;
}

namespace Vesk::kavrel::ai
{

class IActorChoices
{
public:
    // The move controller's question about another character's node ('TATS', or 'TATB' when
    // blocked: the mover has been stuck); proposed is the sender's answer. Called on the physics
    // thread: it must only read.
    virtual bool DecideTouch(INode* other, bool blocked, bool proposed) = 0;
    // Asked once as the character is knocked out or killed.
    virtual bool MarksBodyForPickup() = 0;
    // The dying animation (an animation id of the character's animator) for a character disabled
    // by damage of that kind on that hit part; -1 for none.
    virtual int32_t ChooseDyingAnimation(uint32_t kind, uint32_t part) = 0;

protected:
    ~IActorChoices() = default;
};

} // namespace Vesk::kavrel::ai
