/*
 * Puts the player into cover at one wall of the level so that a saved game holds that state, then
 * checks what the load brings back. Prepare runs each frame until it returns true, Watch puts him
 * back in cover if he drops out while the game is paused, and CheckRestored reports on the loaded
 * level. m_Taken links the three: it is set only when the wall accepted him, and Watch and
 * CheckRestored do nothing without it. The object has to outlive the level, since that flag is
 * needed after the load.
 */
#include "game/tests/showcase/DemoCoverSave.h"

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "game/DemoScale.h"

#include <cmath>

namespace Vesk::kavrel
{

namespace
{

// The top of the hall's floor slab, where the wall stands.
constexpr float kHallFloor = 0.5f * kDemoScale;

// Null for a missing level, player or control, and for a control without an actor, so a caller
// that gets a pointer may use level and GetActor() without testing them again.
ActorControl* PlayerControl(Level* level)
{
    if (level == nullptr || level->GetPlayer() == nullptr)
        return nullptr;
    ActorControl* control = static_cast<ActorControl*>(level->GetActorControl(level->GetPlayer()));
    return control != nullptr && control->GetActor() != nullptr ? control : nullptr;
}

} // namespace

bool DemoCoverSave::Prepare(Level* level)
{
    // Started but not taken means an earlier call gave up, so later calls keep answering true
    // without another try or log line.
    if (m_Frames >= 0 && !m_Taken)
        return true;
    ActorControl* control = PlayerControl(level);
    if (control == nullptr)
    {
        if (m_Frames < 0)
            LogPrintf("Cover save: the level has no controlled player");
        m_Frames = 0;
        return true;
    }
    BaseCombatActor* actor = control->GetActor();
    if (m_Frames < 0)
    {
        m_Frames = 0;
        WallSnapHelper* wall = level->FindWallSnapHelper(kWallId);
        if (wall == nullptr)
        {
            LogPrintf("Cover save: the level has no wall 'WAL1'");
            return true;
        }
        if (actor->m_CurrentWeapon != nullptr)
            control->HolsterWeapon();
        // On the floor before the wall's face, his back to it.
        Vector3 at = wall->m_Position + wall->m_Normal * (0.5f * wall->m_Size.z + 2.0f);
        at.y = kHallFloor;
        const float yaw = std::atan2(wall->m_Normal.x, wall->m_Normal.z);
        actor->SetTransform(at, &yaw);
        actor->m_Angle = actor->m_TargetAngle = yaw;
        m_Taken = control->SetCover(wall, false);
        LogPrintf(
            "Cover save: the player takes cover at the wall 'WAL1' before the game is saved (%s, side %d)",
            m_Taken ? "snapped" : "refused", actor->IsSnapedToWall());
        // A refusal lets the save go on at once; a success answers false, and the next calls wait
        // for him to settle.
        return !m_Taken;
    }
    ++m_Frames;
    const bool settled = !actor->IsEventRunning() && !actor->HasFlag2(BaseActor::F2_BLENDTRANSFORM);
    // The wait ends at the first settled frame, or when the count reaches 90 even if he still
    // moves, so a long event cannot hold up the save.
    if (!settled && m_Frames < kSettleFrames)
        return false;
    LogPrintf("Cover save: %s after %d frames: the game is saved with him %s",
              settled ? "settled" : "still moving", m_Frames,
              (control->m_Flags & ActorControl::F_WALLSNAP) != 0 ? "in cover" : "out of cover");
    return true;
}

void DemoCoverSave::Watch(Level* level, bool paused)
{
    if (!m_Taken)
        return;
    ActorControl* control = PlayerControl(level);
    if (control == nullptr)
        return;
    ++m_Watched;
    const bool inCover = (control->m_Flags & ActorControl::F_WALLSNAP) != 0;
    if (!inCover && !m_LeftSeen)
    {
        m_LeftSeen = true;
        const BaseCombatActor* actor = control->GetActor();
        LogPrintf("Cover save: the player is out of cover %d frames after settling (move command 0x%x, flags "
                  "0x%x 0x%x, %s, side %d)",
                  m_Watched, control->m_CurrentMoveCommand, control->m_Flags, control->m_Flags2,
                  actor->IsEventRunning() ? "an event running" : "no event", actor->IsSnapedToWall());
    }
    // m_LeftSeen limits only the log line above; this retry runs on each paused frame that finds
    // him out of cover, so after a refusal the next one tries again.
    if (!inCover && paused)
    {
        WallSnapHelper* wall = level->FindWallSnapHelper(kWallId);
        const bool taken = wall != nullptr && control->SetCover(wall, false);
        LogPrintf("Cover save: with the game paused under the menu he takes cover at 'WAL1' again (%s)",
                  taken ? "snapped" : "refused");
    }
}

void DemoCoverSave::CheckRestored(Level* level)
{
    if (!m_Taken)
        return;
    ActorControl* control = PlayerControl(level);
    if (control == nullptr)
    {
        LogPrintf("Cover save: the loaded game has no controlled player");
        return;
    }
    const bool inCover = (control->m_Flags & ActorControl::F_WALLSNAP) != 0;
    // Compared by ID, because the wall of the loaded level is another object than the one he was
    // snapped to before.
    const bool atWall = control->m_SnapObject != nullptr && control->m_SnapObject->GetID() == kWallId;
    LogPrintf("Cover save: after the load the player is %s%s (side %d)",
              inCover ? "in cover" : "NOT in cover",
              atWall ? " at the wall 'WAL1'" : (control->m_SnapObject != nullptr ? " at another wall" : ""),
              control->GetActor()->IsSnapedToWall());
    if (inCover)
        control->SetCover(nullptr, false);
}

} // namespace Vesk::kavrel
