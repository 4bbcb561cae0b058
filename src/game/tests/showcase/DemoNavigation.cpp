/*
 * Logs, at a fixed frame interval and for a limited number of steps, what the level's navigation
 * reports: a path from the guard to the player and the state of each door the room analyzer holds.
 * The first step that finds all it needs also asks the analyzer to open one door. Everything runs
 * in Frame, which looks up the level, AI components and actors anew on each due frame and keeps
 * only its step count and the command flag between calls.
 */
#include "game/tests/showcase/DemoNavigation.h"

#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/navigation/AI_WayPointList.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{
// Indexed by ai::Door's m_State, so the order here must follow that state's values.
const char* const kDoorState[] = {"open", "closed", "opening", "closing", "settling"};
}

void DemoNavigation::Frame()
{
    if (!m_Enabled || m_Steps >= kSteps)
        return;
    const uint32_t frame = m_Process.GetFrameCount();
    // Frame 0 is excluded by name because 0 % kFramesPerStep is 0 and would pass as due.
    if (frame == 0 || frame % kFramesPerStep != 0)
        return;
    Level* level = m_Process.GetActiveLevel();
    ai::Manager* manager = level != nullptr ? dynamic_cast<ai::Manager*>(level->GetAI()) : nullptr;
    if (manager == nullptr)
        return;
    ai::PathManager* paths =
        dynamic_cast<ai::PathManager*>(ai::GetComponentAt(manager, ai::PathManager::ClassId));
    ai::RoomAnalyzer* rooms =
        dynamic_cast<ai::RoomAnalyzer*>(ai::GetComponentAt(manager, ai::RoomAnalyzer::ClassId));
    BaseActor* guard = level->FindActorById(StringToFourCC("GRD1"));
    BaseCombatActor* player = level->GetPlayer();
    // Returning here uses up no step: the count rises further down, so the next due frame tries
    // again.
    if (paths == nullptr || rooms == nullptr || guard == nullptr || player == nullptr ||
        guard->m_Node == nullptr || player->m_Node == nullptr)
        return;
    // The navigation's records are the AI thread's while it steps.
    manager->WaitFrame();
    ++m_Steps;
    const Vector3 from = guard->m_Node->GetWorldPosition();
    const Vector3 to = player->m_Node->GetWorldPosition();
    ai::IPath* path = paths->FindPath(from, to, 0, nullptr);
    if (path != nullptr)
    {
        LogPrintf(
            "Navigation: a path from the guard (%.1f %.1f %.1f) to the player (%.1f %.1f %.1f): %u points, "
            "length %.1f",
            from.x, from.y, from.z, to.x, to.y, to.z, path->GetWayPointList()->Count(), path->m_fLength);
        paths->ShowPath(path);
        // Released only after the log and ShowPath have used the path; nothing below may touch it.
        ai::IPath::Release(path);
    }
    else
        LogPrintf("Navigation: no path from the guard (%.1f %.1f %.1f) to the player (%.1f %.1f %.1f)",
                  from.x, from.y, from.z, to.x, to.y, to.z);
    for (uint32_t i = 0; i < rooms->GetDoorCount(); ++i)
    {
        const ai::Door* door = rooms->GetDoor(i);
        // A state outside 0 to 4, such as -1, is logged as "not seen yet" instead of indexing past
        // the five names.
        const int32_t state = door->m_State;
        LogPrintf("Navigation: door %u is %s%s%s%s", i,
                  state >= 0 && state <= 4 ? kDoorState[state] : "not seen yet",
                  (door->m_Flags & ai::Door::DOOR_LOCKED) != 0 ? ", locked" : "",
                  (door->m_Flags & ai::Door::DOOR_PROTECTED) != 0 ? ", protected" : "",
                  (door->m_Flags & ai::Door::DOOR_OBSTACLE_ON) != 0 ? ", an obstacle" : "");
    }
    if (!m_Commanded)
    {
        // Set before the outcome is known, so a missing door or a refused command is logged once
        // and not retried.
        m_Commanded = true;
        ai::Door* door = rooms->FindDoor(level->FindDoorById(StringToFourCC("DRL1")));
        // The guard's AI object comes with the NPC class: the command carries no actor yet.
        LogPrintf("Navigation: an open command on the swinging door for the guard: %s (%u queued)",
                  door == nullptr                  ? "no such door"
                  : rooms->OpenDoor(nullptr, door) ? "queued"
                                                   : "refused",
                  rooms->GetCommandCount());
    }
}

} // namespace Vesk::kavrel
