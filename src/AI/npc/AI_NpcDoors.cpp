// The doors' rules as the NPCs meet them: the registered locked-door rule, whether a shut door
// stands across a walk, and the handle a door is saved by.
#include "AI/npc/AI_NpcDoors.h"

#include <cmath>

#include "Client/characters/BaseDoor.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
INpcDoors::LockedDoorRule g_LockedDoorRule = nullptr;
} // namespace

void INpcDoors::SetLockedDoorRule(LockedDoorRule rule)
{
    // The rule is one process-wide pointer, so a later call replaces the earlier rule for every
    // door and actor, and passing null takes the mode away from all of them.
    g_LockedDoorRule = rule;
}

bool INpcDoors::CanOpenLocked(const Object* actor)
{
    return actor != nullptr && g_LockedDoorRule != nullptr && g_LockedDoorRule(actor);
}

bool INpcDoors::IsDoorOnWay(const Vector3& pos, const Vector3& dir, const Door* door, bool nearOnly)
{
    VESK_ASSERT_TEXT(door != nullptr, "door != NULL");
    // A door counts as shut unless its open bit is set; the closed bit is not consulted.
    if (door == nullptr || (door->m_Flags & Door::DOOR_OPEN) != 0)
        return false;
    const Vector3& at = door->m_Position;
    const float along = std::fabs(dir.x * (at.x - pos.x) + dir.z * (at.z - pos.z));
    const float k = (door->m_Flags & Door::DOOR_DOUBLE) != 0 ? 1.25f : 1.0f;
    // The projection is absolute, so a door behind passes this gate too and is sorted out by the
    // plane test below. The lengths hold for a direction of unit length.
    if (along > k * (nearOnly ? 9.0f : 16.0f))
        return false;
    const float dy = pos.y - at.y;
    const float dx = pos.x - at.x, dz = pos.z - at.z;
    const float reach =
        std::fabs(dy) < 30.0f ? std::sqrt(dx * dx + dz * dz) : std::sqrt(dx * dx + dy * dy + dz * dz);
    if (reach > (nearOnly ? 20.0f : 40.0f))
        return false;
    const float back = nearOnly ? 3.0f : 6.0f;
    const float ahead = nearOnly ? 15.0f : 30.0f;
    const Vector3& a = door->m_Axis;
    const float s1 = a.x * (at.x - (pos.x + dir.x * ahead)) + a.z * (at.z - (pos.z + dir.z * ahead));
    const float s2 = a.x * (at.x - (pos.x - dir.x * back)) + a.z * (at.z - (pos.z - dir.z * back));
    // A positive product puts both ends of the walk on one side of the door's plane. With nearOnly
    // and the axis along the walk, a door 10 ahead gives -5 and 13, so it blocks; one 4 behind
    // gives -19 and -1, so it does not. A zero, an end lying on the plane, counts as crossing.
    return !(s1 * s2 > 0.0f);
}

uint32_t INpcDoors::GetDoorHandle(const Door* door)
{
    return door != nullptr && door->m_DoorObject != nullptr ? door->m_DoorObject->m_WorldObjectHandle
                                                            : 0xFFFFFFFFu;
}

} // namespace Vesk::kavrel::ai
