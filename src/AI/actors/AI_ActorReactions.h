// The numbers of the actor's reactions to sounds, bodies and bullets, as plain functions the
// reactions and their tests share; and the sound notification a task receives.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

// A checked sound as the current task hears of it: where, how far relative to its loudness, and
// its sound type index.
struct SoundEvent
{
    Vector3 position{0.0f, 0.0f, 0.0f};
    float distance = 0.0f;
    uint32_t soundType = 0;
};

namespace reactions
{

// The AI distance from the actor to a point (a sound, a body, a light): the height is ignored
// when the two differ by less than 30 units.
float SoundBalanceDistance(const Vector3& actor, const Vector3& sound);

// A recent threatening place.
struct RiskCandidate
{
    float age = 0.0f;
    Vector3 position{0.0f, 0.0f, 0.0f};
    float weight = 0.0f;
};
constexpr uint32_t MAX_RISK_CANDIDATES = 10;
// The index of the first candidate of the largest score (20 - age) / 20 * weight above 0, or -1.
int32_t ChooseRiskPoint(const RiskCandidate* candidates, uint32_t count);

// The fear a seen body adds: nearer and fresher bodies frighten more (age in seconds, distance
// with the height rule).
float BodyFear(float age, float distance);

// What the fear of a bullet strike depends on.
struct BulletFearInput
{
    int32_t attention = 0;     // the actor's attention level
    bool knowsEnemy = false;   // its current enemy record knows the form (state 0x200)
    bool seesEnemy = false;    // ... and sees the player now (state 0x2)
    bool knowsPosition = false; // ... or knows his position (state 0x10)
    bool combatTask = false;   // the current task is a combat task
    bool inAction = false;     // ... busy in its action
    int32_t groupSize = 0;     // actors of the actor's tactical group
};
float BulletFear(const BulletFearInput& input);

} // namespace reactions

} // namespace Vesk::kavrel::ai
