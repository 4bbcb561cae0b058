// What the sense machine's files share among themselves: its random draws, the box test, event
// appending, the memory test and the sound types' hearing traits.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Variant.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;
class Manager;
class Object;

namespace sense
{

// rand / 32767.
float Random01();
// A draw below bound from 15-bit draws, widened while the bound exceeds the range drawn.
uint32_t RandomBelow(uint32_t bound);
// The shuffle of the scheduling: for k = 1 .. count-1, swap k with a draw below k + 1.
void Shuffle(uint32_t* items, uint32_t count);
// Whether the actor's memory holds the object under the game's memory kind.
bool MemoryHolds(Manager* manager, Actor* actor, uint32_t gameKind, const Object* object);
void AppendEvent(Actor* actor, int32_t kind, const Vector3& position, int32_t value, int32_t flags, Object* object,
                 float level);
Object* ObjectOfVariant(const utility::Variant& value);
// The actor's eye: its head's position, where its sense looks from.
Vector3 EyeOf(Actor* actor);

inline bool InsideBox(const Box3& b, const Vector3& p)
{
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z &&
           p.z <= b.max.z;
}

// What hearing reads of a sound type.
struct SoundTypeTraits
{
    enum : uint32_t
    {
        OUTDOOR_ONLY = 2,
        INDOOR_ONLY = 4,
        USE_THREAT = 8,
        IGNORE_BY_SLEEPING = 16,
    };
    uint32_t flags = 0;
    float portalDampFactor = 0.5f;
    float threatRadiusCoeff = 1.5f;
    float soundVelocity = 3600.0f;
};
// The traits of a registered sound type; false (and the defaults) for a type the sound type
// manager does not know.
bool GetSoundTypeTraits(Manager* manager, uint32_t type, SoundTypeTraits& out);
// Where the traits come from when not from the level's sound type manager (the tests' tables);
// null gives the manager back.
using SoundTypeLookup = bool (*)(Manager* manager, uint32_t type, SoundTypeTraits& out);
void SetSoundTypeLookup(SoundTypeLookup lookup);

} // namespace sense

} // namespace Vesk::kavrel::ai
