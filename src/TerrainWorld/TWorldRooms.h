// What the world tells about a portal.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "World/IWorld.h"

namespace Vesk
{

struct WorldPortalInfo
{
    Vector3 Center{0.0f, 0.0f, 0.0f};
    Vector3 Normal{0.0f, 0.0f, 0.0f};
    uint32_t ParamValue = 0;
    Vector3 ParamVector{0.0f, 0.0f, 0.0f};
    float ParamByte0 = 0.0f;
    float ParamByte1 = 0.0f;
    WorldHandle FirstRoom = VESK_INVALID;  // VESK_INVALID: the outdoors
    WorldHandle SecondRoom = VESK_INVALID;
};

// The lists of GetRoomPortals.
enum : int32_t
{
    ROOM_PORTALS_INSIDE = 0,  // portals between rooms
    ROOM_PORTALS_OUTSIDE = 1, // portals to the outdoors
};
enum : uint32_t
{
    ROOM_PORTALS_OPEN_ONLY = 0x1,
};

} // namespace Vesk
