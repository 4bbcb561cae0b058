// The AI's view of the level's doors (component 3): a record per door with its place, boxes,
// state, lock, doorway waypoint and rooms; door questions for movement, tasks and scripts; closed
// doors as dynamic obstacles; and the queue of door commands carried out on the main thread.
//
// Declared here for the navigation's users; the analyzer itself is not built yet, so the
// component's slot holds the factory's placeholder.
#pragma once

#include <cstdint>

#include "AI/AI_Component.h"
#include "AI/AI_ComponentFactory.h"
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
    uint32_t m_RoomA = 0xFFFFFFFFu;
    uint32_t m_RoomB = 0xFFFFFFFFu;
    int32_t m_ObstacleId = -1;
};

struct DoorCommand
{
    enum Command : uint32_t
    {
        OPEN = 0,
        CLOSE = 1,
        LOCK = 2,
        UNLOCK = 3,
        PROTECT = 4,
        UNPROTECT = 5,
    };
    Door* pDoor = nullptr;
    uint32_t command = OPEN;
    Object* actor = nullptr;
};

class RoomAnalyzer : public IComponent
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ROOM_ANALYZER;

    using IComponent::IComponent;
    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "room analyzer"; }

    void RegisterDoor(BaseDoor* door);
    Door* FindNearestDoor(const Vector3& point, float radius);
    Door* FindDoorOnWay(const Vector3& position, const Vector3& direction, bool nearOnly);
    Door* FindDoor(BaseDoor* door);
    Door* FindDoorByHandle(uint32_t handle);
    Door* FindDoorByName(uint32_t nameCode);
    int32_t GetRoomDoors(int32_t room, Door** out, int32_t maximum);

    bool OpenDoor(Object* actor, Door* door);
    bool CloseDoor(Object* actor, Door* door);
    bool LockDoor(Object* actor, Door* door);
    bool UnlockDoor(Object* actor, Door* door);
    void ProtectDoor(Door* door, bool on);
};

} // namespace Vesk::kavrel::ai
