// The record an actor keeps for each player it has learned of (at most five) and the camouflage
// analyzer evaluates: one bidirectional timer and one result per decamouflage reason (carrying a
// body, changing clothes, firing, crouching, standing in a guarded zone ...), the progress and
// the two outcomes. The actor makes, saves, loads and drops the records; the analyzer gathers
// the ones near each player and evaluates them.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Timer.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;
class Player;

struct DecamouflageState
{
    static constexpr uint32_t NUM_REASONS = 17; // reasons 1..16; slot 0 is never used
    // The saved record's data version.
    static constexpr uint16_t SAVE_VERSION = 0x1000;

    enum : uint8_t
    {
        STATE_POTENTIAL = 0x1,
        STATE_TOUCHED = 0x2,
    };

    // One reason's result.
    struct Result
    {
        float fProgress = 0.0f;
        float fReactionTime = 0.0f;
        bool bDecamouflaged = false;
        bool bAggression = false;
        bool bActive = false;
        bool bCapped = false;

        void Clear() { *this = Result(); }
    };

    utility::BidirectTimer ThreatTimer[NUM_REASONS];
    Result Results[NUM_REASONS];
    Actor* pActor = nullptr;
    Player* pPlayer = nullptr;
    float fProgress = 0.0f;
    float fReserved = 0.0f;
    bool bDecamouflaged = false;
    bool bAggression = false;
    bool bHeld = false;
    uint8_t UpdateState = 0;

    bool Save(ISave* stream);
    // The record must name this state's actor and player. With `anyPlayer` it may name any
    // player, who becomes the state's on success.
    bool Load(ILoad* stream, bool anyPlayer = false);
    // Clears the update state, every result, the progress and the three flags.
    void Reset();
    // Whether any reason timer runs.
    bool HasActiveTimer() const;
};

} // namespace Vesk::kavrel::ai
