// Obstacles that come and go while a level runs (component 21): closed doors, objects placed by
// scripts, the obstacles of the level's AI chunk. Each is an oriented box under an id chosen by
// its owner, entered into the Space, and every waypoint inside it is blocked until it goes.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/npc/AI_NpcNavigation.h"
#include "Core/CriticalSection.h"
#include "Math/OBB.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"

namespace Vesk::kavrel::ai
{

struct DynamicObstacle
{
    enum Flags : uint32_t
    {
        F_REGISTERED = 0x01, // found by id
    };
    DynamicObstacle* m_Next = nullptr;
    DynamicObstacle* m_Prev = nullptr;
    uint32_t m_Flags = 0;
    uint32_t UniqueId = 0;
    OBB m_Box;
    int32_t m_SpaceNode = -1;
};

class DynamicObstacleManager : public IComponent, public INpcObstacles
{
public:
    static constexpr uint32_t ClassId = COMPONENT_DYNAMIC_OBSTACLE_MANAGER;
    using Obstacle = DynamicObstacle;
    // Waypoints and obstacles looked at per change.
    static constexpr int32_t MAX_WAYPOINTS = 1024;
    static constexpr int32_t MAX_OBSTACLES = 32;

    explicit DynamicObstacleManager(Manager* manager);
    ~DynamicObstacleManager() override;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "dynamic obstacles manager"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    // After a load: the waypoints inside every obstacle are blocked again.
    void OnLoaded() override;

    // A new id for an owner without one of its own (one counter; never an address).
    uint32_t NewUniqueId();
    Obstacle* Find(uint32_t uniqueId);
    // Nothing when the id is taken; else a new obstacle of the box (no turn).
    void AddBox(uint32_t uniqueId, const Box3& box);
    // A new obstacle of the size and transform (null: identity); the waypoints it blocked.
    int32_t AddObb(uint32_t uniqueId, const Vector3& size, const Matrix4* transform);
    int32_t Add(Obstacle* obstacle);
    void RemoveById(uint32_t uniqueId);
    void Remove(Obstacle* obstacle);
    int32_t GetCount() const final { return m_Count; }
    // Blocks the waypoints inside every obstacle (after a load, or once the level's waypoints
    // come after its obstacles).
    void BlockAllWayPoints();

private:
    int32_t BlockWayPoints(const Obstacle* obstacle);
    void RefreshWayPoints(const Box3& box);

    CriticalSection m_Lock;
    Obstacle* m_First = nullptr;
    Obstacle* m_Last = nullptr;
    int32_t m_Count = 0;
    uint32_t m_NextId = 1;
};

} // namespace Vesk::kavrel::ai
