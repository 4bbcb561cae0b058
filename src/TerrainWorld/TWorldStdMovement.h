// The limits and collider flags of the standard movement of nodes.
#pragma once

#include <cstdint>

#include "Collision/Collision.h"

namespace Vesk
{

class INode;
struct PhysicsTemplateParams;

inline constexpr int32_t MAX_STD_NEIGHBOURS = 16;
inline constexpr int32_t MAX_STD_CONTACTS = 32;
inline constexpr float STD_STUCK_TOUCH_TIME = 0.55f;
// The movement flags of the dynamic collider: the mode in the low half, the sub-steps above.
inline constexpr uint32_t STD_COLLIDE_WITH_STD = 0x10000;
inline constexpr uint32_t STD_COLLIDE_BLOCK = 0x20000;
inline constexpr uint32_t STD_COLLIDE_SLIDE = 0x40000;
inline constexpr uint32_t STD_COLLIDE_PUSH = 0x80000;
inline constexpr uint32_t STD_COLLIDE_CARRY = 0x100000;
inline constexpr uint32_t STD_COLLIDE_FALL = 0x200000;
inline constexpr uint32_t STD_COLLIDE_ALL = 0x3F0000;

} // namespace Vesk
