// The world as the systems outside the scene graph use it. The scene graph's worlds implement
// these operations; the rest of the world's interface comes with them.
#pragma once

#include "Math/Vector3.h"
#include "World/Area.h"

#include <cstdint>

namespace Vesk
{

class INode;
class ITraceCollision;

class IWorld
{
public:
    virtual ~IWorld() = default;

    // The area of a node placed in this world; AREA_OUTSIDE when it is in none.
    virtual AreaHandle GetNodeArea(INode* node) = 0;
    // The first area whose volume holds the point; AREA_OUTSIDE when none does.
    virtual AreaHandle GetPointArea(const Vector3& point) = 0;
    // The mask word of an area (0 for AREA_NONE and AREA_OUTSIDE).
    virtual uint32_t GetAreaMask(AreaHandle area) = 0;
    // The trace queries of a thread slot (0 the main thread, 1 the cull thread, 2 and 3 the AI's).
    virtual ITraceCollision* GetTraceContext(uint32_t threadSlot) = 0;
};

} // namespace Vesk
