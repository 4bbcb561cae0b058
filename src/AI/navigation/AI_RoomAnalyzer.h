// The AI's view of the level's doors (component 3): a record per door with its place, boxes,
// state, lock, doorway waypoint and rooms; door questions for movement, tasks and scripts; closed
// doors as dynamic obstacles; and the queue of door commands carried out on the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/npc/AI_NpcDoors.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel
{
class BaseDoor;
}

namespace Vesk::kavrel::ai
{

class Object;
class WayPoint;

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

class RoomAnalyzer : public IComponent, public INpcDoors
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ROOM_ANALYZER;
    // Door ids of the obstacle manager come from its own counter; this marks the analyzer's
    // requests in the log only.
    static constexpr size_t INLINE_COMMANDS = 8;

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
    Door* FindDoorOnWay(const Vector3& position, const Vector3& direction, bool nearOnly) final;
    bool CanActorPassDoor(const Object* npc, const Door* door) const final;
    int32_t GetRoomDoors(int32_t room, Door** out, int32_t maximum);
    bool IsNearRoomPortal(int32_t room, const Vector3& point);
    Door* FindDoor(const BaseDoor* door);
    Door* FindDoorByHandle(uint32_t handle) final;
    Door* FindDoorByName(uint32_t nameCode);
    uint32_t GetDoorCount() const override { return uint32_t(m_Doors.size()); }
    Door* GetDoor(uint32_t index) const override { return index < m_Doors.size() ? m_Doors[index] : nullptr; }

    bool OpenDoor(Object* actor, Door* door);
    bool CloseDoor(Object* actor, Door* door);
    bool LockDoor(Object* actor, Door* door);
    bool UnlockDoor(Object* actor, Door* door) final;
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
