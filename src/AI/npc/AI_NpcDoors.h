// The level's doors as the NPCs meet them on their way: the AI's record of a door (its place,
// boxes, state, lock, doorway waypoint and rooms), whether a door stands across a walk, whether an
// NPC may pass it, and the door a saved handle names. The room analyzer implements it in its slot.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_DoorRegistry.h"
#include "Core/ListClass.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel
{
class BaseDoor;
}

namespace Vesk::kavrel::ai
{

class Object;
class WayPoint;

class Door : public ListStruct
{
public:
    enum Flags : uint32_t
    {
        DOOR_BARRED = 0x001,
        DOOR_OPEN = 0x002,
        DOOR_CLOSED = 0x004,
        DOOR_REINDEX = 0x008,
        DOOR_LOCKED = 0x010,
        DOOR_PROTECTED = 0x020,
        DOOR_OBSTACLE = 0x040,
        DOOR_OBSTACLE_ON = 0x080,
        DOOR_DOUBLE = 0x100,
        DOOR_ALWAYS_BLOCKS = 0x200,
    };
    BaseDoor* m_DoorObject = nullptr;
    uint32_t m_Flags = 0;
    const WayPoint* m_WayPoint = nullptr;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_Axis{0.0f, 0.0f, 1.0f};
    uint32_t m_ClosedAxisKnown = 0;
    Vector3 m_ClosedAxis{0.0f, 0.0f, 1.0f};
    Box3 m_Box{};
    Box3 m_LeafBox{};
    uint32_t m_CentreKnown = 0;
    Vector3 m_Centre{0.0f, 0.0f, 0.0f};
    int32_t m_State = -1;
    uint32_t m_NameCode = 0;
    // The world's code of the door's world object, the name of a door object without one of its
    // own (0 none); taken when the door is registered.
    uint32_t m_WorldNameCode = 0;
    uint32_t m_RoomA = 0xFFFFFFFFu;
    uint32_t m_RoomB = 0xFFFFFFFFu;
    int32_t m_ObstacleId = -1;
    int32_t m_SpaceNode = -1; // the door's place in the Space, -1 none
};

class INpcDoors : public IDoorRegistry
{
public:
    // Whether an actor may pass and open locked doors (the NPC's mode MODE_CAN_OPEN_LOCK_DOOR).
    // The NPC class registers the answer; until then no actor has the mode.
    using LockedDoorRule = bool (*)(const Object* actor);
    static void SetLockedDoorRule(LockedDoorRule rule);

    // Whether the shut door stands across a walk from the position along the direction: within 9
    // along the walk (a double door 1.25 times that) and 20 away, its plane crossing the walk
    // between 3 behind and 15 ahead; without nearOnly 16, 40, 6 and 30. An open door never does.
    static bool IsDoorOnWay(const Vector3& position, const Vector3& direction, const Door* door, bool nearOnly);
    // The handle of the door's world object that saves keep; 0xFFFFFFFF for none.
    static uint32_t GetDoorHandle(const Door* door);

    // The first door of the level across the walk, or null.
    virtual Door* FindDoorOnWay(const Vector3& position, const Vector3& direction, bool nearOnly) = 0;
    // Whether the NPC may pass the door (not barred; locked only for those with the rule's mode).
    virtual bool CanActorPassDoor(const Object* npc, const Door* door) const = 0;
    // Queues the unlocking of the door by the actor; false without a door.
    virtual bool UnlockDoor(Object* actor, Door* door) = 0;
    // The door whose world object has the handle, or null.
    virtual Door* FindDoorByHandle(uint32_t handle) = 0;

protected:
    ~INpcDoors() = default;
    // The registered rule's answer for the actor; false without an actor or a rule.
    static bool CanOpenLocked(const Object* actor);
};

} // namespace Vesk::kavrel::ai
