// The AI's view of the level's doors (component 3): a record per door with its place, boxes,
// state, lock, doorway waypoint and rooms; door questions for movement, tasks and scripts; closed
// doors as dynamic obstacles; and the queue of door commands carried out on the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "AI/foundation/AI_Component.h"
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

class RoomAnalyzer : public IComponent, public IDoorRegistry
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ROOM_ANALYZER;
    // Door ids of the obstacle manager come from its own counter; this marks the analyzer's
    // requests in the log only.
    static constexpr size_t INLINE_COMMANDS = 8;
    // Whether an actor may pass and open locked doors (the NPC's mode MODE_CAN_OPEN_LOCK_DOOR).
    // The NPC class registers the answer; until then no actor has the mode.
    using LockedDoorRule = bool (*)(const Object* actor);
    static void SetLockedDoorRule(LockedDoorRule rule);

    explicit RoomAnalyzer(Manager* manager) : IComponent(manager) {}
    ~RoomAnalyzer() override;
    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "room analyzer"; }
    void UpdateAsync() override;
    void UpdateMain() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    // Kinds 0 and 1: the commands of the object that goes away are dropped.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    void RegisterDoor(BaseDoor* door) override;
    Door* FindNearestDoor(const Vector3& point, float radius);
    Door* FindDoorOnWay(const Vector3& position, const Vector3& direction, bool nearOnly);
    static bool IsDoorOnWay(const Vector3& position, const Vector3& direction, const Door* door,
                            bool nearOnly);
    bool CanActorPassDoor(const Object* npc, const Door* door) const;
    int32_t GetRoomDoors(int32_t room, Door** out, int32_t maximum);
    bool IsNearRoomPortal(int32_t room, const Vector3& point);
    Door* FindDoor(const BaseDoor* door);
    Door* FindDoorByHandle(uint32_t handle);
    Door* FindDoorByName(uint32_t nameCode);
    static uint32_t GetDoorHandle(const Door* door);
    uint32_t GetDoorCount() const override { return uint32_t(m_Doors.size()); }
    Door* GetDoor(uint32_t index) const override { return index < m_Doors.size() ? m_Doors[index] : nullptr; }

    bool OpenDoor(Object* actor, Door* door);
    bool CloseDoor(Object* actor, Door* door);
    bool LockDoor(Object* actor, Door* door);
    bool UnlockDoor(Object* actor, Door* door);
    void ProtectDoor(Door* door, bool on);
    uint32_t GetCommandCount() const { return uint32_t(m_DoorCommands.size()); }
    const DoorCommand& GetCommand(uint32_t index) const { return m_DoorCommands[index]; }

    // The record's refresh from its door object (the AI step, or the main step on a change).
    void UpdateDoor(Door* door);

private:
    void AddCommand(Door* door, uint32_t command, Object* actor);
    // The queue's removal rule: while it fits in place the last command takes the freed slot.
    void RemoveCommand(size_t index);
    void AddObstacle(Door* door);

    std::vector<Door*> m_Doors;
    std::vector<DoorCommand> m_DoorCommands;
};

} // namespace Vesk::kavrel::ai
