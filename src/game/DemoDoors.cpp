// The headless run's doors and lift.
#include "game/DemoDoors.h"

#include "Client/BaseActor.h"
#include "Client/BaseDoor.h"
#include "Client/BaseLift.h"
#include "Client/Level.h"
#include "Client/MainPC.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

// Indexed by the door's m_State, 0 to 4. The lookup in Frame falls back to entry 1 for a number
// outside that range.
const char* const kDoorState[] = {"open", "closed", "opening", "closing", "settling"};

} // namespace

// Looks both doors and the lift up again on each call, since a load can replace the level and its
// objects. The first call that gets past the start frame gives the orders; later calls compare the
// states with the last logged ones.
void DemoDoors::Frame()
{
    if (!m_Enabled)
        return;
    Level* level = m_Process.GetActiveLevel();
    if (level == nullptr)
        return;
    BaseDoor* door = level->FindDoorById(StringToFourCC("DRL1"));
    BaseDoor* slide = level->FindDoorById(StringToFourCC("DRS1"));
    BaseLift* lift = level->FindLiftById(StringToFourCC("LFT1"));
    if (!m_Started)
    {
        // m_Started stays false until frame 5, so the start is tried again each frame up to then.
        if (m_Process.GetFrameCount() < kStartFrame)
            return;
        m_Started = true;
        // Kept only for comparison: a different pointer later means that another level was loaded.
        m_Level = level;
        LogPrintf("Doors: %d door(s) and %d lift(s) in the level", int(level->m_Doors.GetNumElements()),
                  int(level->m_Lifts.GetNumElements()));
        // m_Started is already set, so a level lacking one of the three gets no second try.
        if (door == nullptr || lift == nullptr || slide == nullptr)
            return;
        // Not yet: characters walk through doors with their move controller; the guard opens the
        // door from where he stands.
        BaseActor* guard = level->FindActorById(StringToFourCC("GRD1"));
        LogPrintf("Doors: the guard opens the swinging door (locked %s): %s", door->IsLocked() ? "yes" : "no",
                  door->Open(guard) ? "it swings" : "refused");
        slide->Lock(true);
        LogPrintf("Doors: the sliding door is locked to be kept by the saved game");
        LogPrintf("Doors: the lift is called to floor 1: %s", lift->Call(1) ? "coming" : "refused");
        return;
    }
    // m_Level is not updated here, so frames on the loaded level end in this branch and the state
    // tracking below is not run for it.
    if (level != m_Level)
    {
        // The saved game brought a new level.
        if (!m_Reported && door != nullptr && lift != nullptr && slide != nullptr)
        {
            m_Reported = true;
            LogPrintf("Doors: after the load the sliding door is %s, the lift stands at floor %d (%s)",
                      slide->IsLocked() ? "locked" : "unlocked", int(lift->m_CurrentFloor), lift->GetStateName());
        }
        return;
    }
    if (door == nullptr || lift == nullptr)
        return;
    // m_DoorState begins at -1, so the door's state at the first check is logged too.
    if (door->m_State != m_DoorState)
    {
        m_DoorState = door->m_State;
        LogPrintf("Doors: the swinging door is %s", kDoorState[m_DoorState < 0 || m_DoorState > 4 ? 1 : m_DoorState]);
    }
    if (lift->GetState() != m_LiftState || lift->m_CurrentFloor != m_LiftFloor)
    {
        m_LiftState = lift->GetState();
        m_LiftFloor = lift->m_CurrentFloor;
        LogPrintf("Doors: the lift is %s at floor %d (height %.2f)", lift->GetStateName(), m_LiftFloor,
                  lift->m_LiftNode.m_Position.y);
        // Checked only when the state or floor has changed. Once the lift waits at floor 1,
        // m_CalledBack keeps a later stop there from calling it again.
        if (m_LiftFloor == 1 && m_LiftState == BaseLift::STATE_WAITING && !m_CalledBack)
        {
            m_CalledBack = true;
            LogPrintf("Doors: the lift is called back to floor 0: %s", lift->Call(0) ? "coming" : "refused");
        }
    }
}

} // namespace Vesk::kavrel
