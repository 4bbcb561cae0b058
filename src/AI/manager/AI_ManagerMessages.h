// The rules of the manager's message handlers that stand on their own: which side a dart came
// from, and which actors a light switched off warns.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk::kavrel::ai::messages
{

// Damage kinds of a dart that hit the head or the neck: the side it came from counts.
constexpr uint32_t DART_NECK = 0x4E45434Bu; // 'NECK'
constexpr uint32_t DART_HEAD = 0x48454144u; // 'HEAD'

// The dart-hit flags of a dart: bit 0 from the right of the heading, bit 1 from the left (for
// the neck and the head), bit 2 for any other damage kind.
enum : uint8_t
{
    DART_FROM_RIGHT = 0x1,
    DART_FROM_LEFT = 0x2,
    DART_ELSEWHERE = 0x4,
};
uint8_t DartHitFlags(uint32_t damageKind, float heading, const Vector3& damage);

// The reach of a light switch's warning, from the light at the centre.
constexpr float LIGHT_ACTORS_RADIUS = 200.0f;
constexpr float LIGHT_ACTORS_HALF_HEIGHT = 100.0f;
constexpr uint32_t LIGHT_MAX_ACTORS = 32;
constexpr float LIGHT_NEAR = 50.0f;
constexpr float LIGHT_FLAT_BAND = 30.0f;
const Vector3 LIGHT_BODIES_HALF_BOX{200.0f, 150.0f, 200.0f};

// Whether an actor found near a light that went off is warned: one farther than 50 units (the
// flat distance inside a height band of 30, else the full one) in another room is not, and
// neither is one standing above the light.
bool LightOffReaches(const Vector3& actor, int32_t actorRoom, const Vector3& light, int32_t lightRoom);

} // namespace Vesk::kavrel::ai::messages
