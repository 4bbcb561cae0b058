// The sixteen decamouflage reasons: what a disguised player does, carries or where he stands
// that can give him away. Each reason has an id (1..16, its bit in every mask), a block of the
// "camouflage" settings, a test of whether it is possible for a player at all, and an evaluation
// that fills its result from the actor's view of the player.
#pragma once

#include <cstdint>

#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class CamouflageAttributes;
struct DecamouflageMethod;
class EnemyInformation;
class ZoneManager;

namespace decamouflage
{

enum Reason : uint32_t
{
    REASON_TRANSPORTATION_BODY = 1,
    REASON_CHANGING_COMBAT_SUIT = 2,
    REASON_FIRING = 3,
    REASON_CUSTOM_ACTION = 4,
    REASON_READY_TO_FIRE = 5,
    REASON_ZONE_STOP_MOVE = 6,
    REASON_ZONE_DECAMOUFLAGE = 7,
    REASON_ZONE_ALERT = 8,
    REASON_CROUCHING = 9,
    REASON_SUSPECT_FORM = 10,
    REASON_TASK_DOWN_ACTION = 11,
    REASON_NOT_AGGRESSION_CAMOUFLAGE = 12,
    REASON_SPECIAL_WEAPON = 13,
    REASON_KNIFE = 14,
    REASON_BODY = 15,
    REASON_BOXING = 16,
    FIRST_REASON = 1,
    LAST_REASON = 16,
};

// The player's flag bits the reasons read.
enum : uint32_t
{
    PLAYER_CHANGING_CLOTH = 0x1,
    PLAYER_HIT = 0x2,
    PLAYER_ARMED = 0x8,
    PLAYER_NEUTRALIZED = 0x1000,
    PLAYER_TAKEDOWN = 0x2000,
    PLAYER_FREEZE = 0x4000,
    PLAYER_SILENT_WEAPON = 0x8000,
    PLAYER_LOCK_PICKED = 0x20000,
    PLAYER_WALL_SNAP = 0x80000,
    PLAYER_FIST_FIGHT = 0x4000000,
};

// The flags of a zone reaction as the reasons read them.
enum : uint32_t
{
    ZONE_ALERT = 1,
    ZONE_GUARD_TERRITORY = 2,
    ZONE_DECAMOUFLAGING = 4,
    ZONE_DECAMOUFLAGING_DYNAMIC = 8,
    ZONE_DECAMOUFLAGE_ON_MOVE = 16,
    ZONE_DECAMOUFLAGE_ON_STAND = 32,
    ZONE_AGGRESSION = 64,
};

// How long after a shot firing can give the player away (seconds).
inline constexpr float FIRING_TIME = 0.5f;

// The smallest radius of the collection round a player, and the margin added to it.
inline constexpr float MIN_POTENTIAL_RADIUS = 200.0f;
inline constexpr float COLLECT_MARGIN = 50.0f;
inline constexpr float COLLECT_HALF_HEIGHT = 200.0f;
// The farthest a finite "PotentialRadius" counts (a larger or infinite one gives this bound).
inline constexpr float MAX_POTENTIAL_RADIUS = 100000.0f;

// The settings: the default actor template's "camouflage" set, or its defaults when none is read.
const CamouflageAttributes& Settings();
// Puts a set of the caller's in place of the template's (null gives the template's back): the
// tests and benchmarks judge by settings of their own.
void OverrideSettings(const CamouflageAttributes* settings);
const DecamouflageMethod& Method(uint32_t reason);

// Distance with the height rule: heights within 30 of each other count only horizontally.
float Distance(const Vector3& a, const Vector3& b);

// The possible-reasons mask of a player (bits 1..16) and the test of one reason.
uint32_t PossibleReasons(const Player* player);
bool CanBe(uint32_t reason, const Player* player);

// The zone manager of a player's AI manager, or null while there is none.
ZoneManager* ZonesOf(const Player* player);

// What one evaluation sees.
struct Context
{
    Actor* actor = nullptr;
    Player* player = nullptr;
    float distance = 0.0f;
    EnemyInformation* info = nullptr; // the actor's record about the player, or null
    ZoneManager* zones = nullptr;
};

// The analyzer's reaction: the reaction time for value x between the bounds lo < hi (with the
// optional time overrides), the timer's progress, and what the enemy record makes of it. Sets
// fReactionTime, fProgress and bActive; true when the reason recognises the player now.
bool ComputeReaction(const Context& c, uint32_t reason, float x, float lo, float hi,
                     CamouflageAnalyzer::Result& r, const utility::BidirectTimer& t,
                     const float* minTime = nullptr, const float* maxTime = nullptr);

// The progress of a running timer toward a reaction time (0 when it is not running).
float TimerProgress(const utility::BidirectTimer& t, float reactionTime);

// Fills result r of reason k (which must be possible and allowed for the actor).
void EvaluateReason(uint32_t reason, const Context& c, CamouflageAnalyzer::Result& r,
                    utility::BidirectTimer& t);

// The weight of one body for the body reason: how near it lies to the player, how fresh it is
// among the player's count of bodies, whether the actor noticed it and whether it lies in the
// player's room.
float BodyWeight(float distance, float age, uint32_t bodyCount, bool noticed, bool sameRoom);

} // namespace decamouflage
} // namespace Vesk::kavrel::ai
