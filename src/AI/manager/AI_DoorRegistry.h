// The level's doors as the manager and its scripts ask them of the component in the room
// analyzer's slot: the doors the level hands over, and the registry that script door handles are
// checked against.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"

namespace Vesk::kavrel
{
class BaseDoor;
}

namespace Vesk::kavrel::ai
{

class Door;

class IDoorRegistry
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ROOM_ANALYZER;

    // A door of the level, between the rooms its sides face.
    virtual void RegisterDoor(BaseDoor* door) = 0;
    virtual uint32_t GetDoorCount() const = 0;
    virtual Door* GetDoor(uint32_t index) const = 0;

protected:
    ~IDoorRegistry() = default;
};

} // namespace Vesk::kavrel::ai
