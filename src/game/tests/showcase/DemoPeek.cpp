// The headless run's keyhole view and animation task (see the header).
#include "game/tests/showcase/DemoPeek.h"

#include <cmath>

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Client/app/Level.h"
#include "Client/player/LookDoorControl.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Platform/input/InputSource.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel
{

namespace
{

namespace script = input::script;

// The view is judged by the active camera's class, so it tells whether the look really began or
// ended. The level must not be null.
bool Looking(const Level* level)
{
    return level->GetActiveCamera() != nullptr && level->GetActiveCamera()->GetClassId() == kCameraIdLookDoor;
}

void RunScript(const char* text)
{
    // Without a script manager nothing runs; the task step then finds no running task and ends the
    // routine.
    if (g_ScriptMgr == nullptr)
        return;
    // Held until the function returns, so it covers the whole script call.
    ScriptLock lock;
    g_ScriptMgr->RunString(text, false);
}

} // namespace

// Counts one more frame of a waiting step and gives up on the 600th. A move key still down is let
// go first, so that it does not stay pressed after the routine.
bool DemoPeek::TooLong(const char* what)
{
    if (++m_Frames < kStepLimit)
        return false;
    LogPrintf("Peek: %s after %d frames; the routine stops", what, m_Frames);
    if (m_Key != 0)
        script::ReleaseKey(uint8_t(m_Key));
    m_Step = kDone;
    return true;
}

void DemoPeek::Release()
{
    if (m_Key != 0)
        script::ReleaseKey(uint8_t(m_Key));
    m_Key = 0;
    m_Control = nullptr;
    m_Door = nullptr;
    // A routine that has not left its first step may still begin on a later level; one under way
    // is over.
    if (m_Step != kStart)
        m_Step = kDone;
    m_Level = nullptr;
}

// The player before the door on either side, facing it; the door is made one that can be looked
// through and that tells the script.
bool DemoPeek::StandBeforeDoor()
{
    // Up to four places are tried, two sides with two facings each, and the first that
    // CanLookThrough accepts is kept. With the normal (0, 0, 1) and the centre at z = 20, the
    // first try stands at z = 16 with yaw atan2(0, 1) = 0. The height is the door centre's. On
    // failure the player stays at the last place tried.
    BaseCombatActor* player = m_Control->GetActor();
    m_Door->m_Flags |= BaseDoor::F_SEETHROUGH;
    m_Door->SetNotifyLook(true);
    const Vector3 n = m_Door->m_PlaneNormal;
    for (float side : {-1.0f, 1.0f})
        for (float facing : {1.0f, -1.0f})
        {
            const Vector3 at = m_Door->m_Center + n * (side * kDoorDistance);
            const float yaw = std::atan2(n.x * facing, n.z * facing);
            player->SetTransform(Vector3(at.x, m_Door->m_Center.y, at.z), &yaw);
            if (m_Door->CanLookThrough(player))
                return true;
        }
    return false;
}

// Runs one step of the routine a frame; Next resets the frame count, so each step has its own
// waits and limit.
void DemoPeek::Frame(Level* level, bool ready)
{
    if (!m_Enabled || !ready || m_Step == kDone)
        return;
    // The level went or changed under the routine. Release alone would leave the first step open,
    // so the end is set here as well.
    if (level == nullptr || (m_Level != nullptr && level != m_Level))
    {
        Release();
        m_Step = kDone;
        return;
    }
    switch (m_Step)
    {
    case kStart:
    {
        m_Level = level;
        m_Control = level->m_Player != nullptr
                        ? static_cast<ActorControl*>(level->GetActorControl(level->m_Player))
                        : nullptr;
        // The first closed door is taken; the loop does not run while a door is already held.
        for (int32_t i = 0; i < level->m_Doors.GetNumElements() && m_Door == nullptr; ++i)
            if (level->m_Doors[i] != nullptr && level->m_Doors[i]->m_State == BaseDoor::STATE_CLOSED)
                m_Door = level->m_Doors[i];
        if (m_Control == nullptr || m_Control->m_Config == nullptr || m_Door == nullptr)
        {
            LogPrintf("Peek: the level has no controlled player or no closed door");
            m_Step = kDone;
            return;
        }
        // What the routine before left him doing (a body put down, say) is let to end first: a
        // busy character cannot look through a keyhole.
        if (BaseCombatActor* player = m_Control->GetActor();
            player != nullptr &&
            (player->HasFlag(BaseActor::F_BUSY) || player->HasFlag2(BaseActor::F2_BLENDTRANSFORM)) &&
            ++m_Frames < kStepLimit)
        {
            // Clearing it makes the next frame search anew, as the door may have opened meanwhile.
            // The wait counts busy frames only, and on the 600th the routine goes on regardless.
            m_Door = nullptr; // looked for again
            return;
        }
        char id[8];
        FourCCToString(m_Door->m_UniqueID, id, sizeof(id));
        if (!StandBeforeDoor())
        {
            LogPrintf("Peek: the player cannot look through door %s", id);
            m_Step = kDone;
            return;
        }
        m_Control->StartLookThroughDoor(m_Door);
        LogPrintf("Peek: the player looks through the keyhole of door %s: %s", id, Looking(level) ? "yes" : "no");
        // A look that did not start ends the routine here, before any key is pressed.
        if (!Looking(level))
        {
            m_Step = kDone;
            return;
        }
        Next(kLook);
        return;
    }
    case kLook:
        if (++m_Frames < kLookFrames)
            return;
        // A move key held ends the view.
        m_Key = m_Control->m_Config->m_KeysConfig.MoveForward;
        // The key stays down through the closing step; m_Key remembers it so that TooLong and
        // Release can let it go.
        script::PressKey(uint8_t(m_Key));
        Next(kClose);
        return;
    case kClose:
        if (Looking(level))
        {
            TooLong("the view did not close");
            return;
        }
        script::ReleaseKey(uint8_t(m_Key));
        m_Key = 0;
        LogPrintf("Peek: the move key ended the view (the door is looked through: %s)",
                  (m_Door->m_Flags & BaseDoor::F_LOOKING) != 0 ? "still" : "no more");
        Next(kTask);
        return;
    case kTask:
        // The key's walk is let to stop before the task starts at the player's place.
        if (++m_Frames < 10)
            return;
        m_Control->m_NextMoveCommand = ActorControl::MOVE_NONE;
        RunScript("peekTask = Level.ExecutePlayerTask(nil, 'Sit', 'SIT1')");
        // Read right after the script call: state 1 counts as running, any other value as refused.
        LogPrintf("Peek: the script starts the task \"Sit\": %s",
                  m_Control->GetAnimationTaskState() == 1 ? "running" : "refused");
        if (m_Control->GetAnimationTaskState() != 1)
        {
            m_Step = kDone;
            return;
        }
        Next(kSit);
        return;
    case kSit:
        // Tested before the frame count, so a task already over is not stopped by the script.
        if (m_Control->GetAnimationTaskState() == 0)
        {
            LogPrintf("Peek: the task ended by itself");
            m_Step = kDone;
            return;
        }
        if (++m_Frames < kSitFrames)
            return;
        RunScript("Level.StopPlayerCustomAnim(false)");
        // State 2 means the way out is playing; the last step then waits for state 0, again for at
        // most 600 frames. A task that ended at once passes that step on the next frame.
        LogPrintf("Peek: the script stops the task: %s",
                  m_Control->GetAnimationTaskState() == 2 ? "its way out plays" : "ended at once");
        Next(kOut);
        return;
    case kOut:
        if (m_Control->GetAnimationTaskState() != 0)
        {
            TooLong("the task did not end");
            return;
        }
        LogPrintf("Peek: the task is over");
        m_Step = kDone;
        return;
    default:
        return;
    }
}

} // namespace Vesk::kavrel
