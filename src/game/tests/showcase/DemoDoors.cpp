// The headless run's doors and lift.
#include "game/tests/showcase/DemoDoors.h"

#include <cmath>

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/characters/BaseDoor.h"
#include "Client/characters/BaseLift.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "World/IWorld.h"
#include "game/DemoScale.h"

#include <cstdio>

namespace Vesk::kavrel
{

namespace
{

const char* const kDoorState[] = {"open", "closed", "opening", "closing", "settling"};

// The signed distance of a point from the door's plane.
float PlaneSide(const BaseDoor& door, const Vector3& p)
{
    return p.Dot(door.m_PlaneNormal) + door.m_PlaneDistance;
}

// The top of the lift's platform as the world has it (the lift's own node box follows the
// platform a few frames late).
float PlatformTop(Level& level, const BaseLift& lift)
{
    Box3 box = lift.m_LiftNode.m_WorldBox;
    if (IWorld* world = level.GetWorld();
        world != nullptr && lift.m_Object != VESK_INVALID_PTR && lift.m_Object != 0)
        world->GetObjectBox(lift.m_Object, box, 1);
    return box.max.y;
}

const uint32_t kTrapId = StringToFourCC("TRP1");

BaseCombatWeapon* TrapGrenade(Level& level)
{
    for (ListStruct* l = level.m_WeaponItems.BeginIt; l != nullptr; l = l->NextIt)
        if (auto* weapon = dynamic_cast<BaseCombatWeapon*>(static_cast<ObjectClass*>(l));
            weapon != nullptr && weapon->m_UniqueID == kTrapId)
            return weapon;
    return nullptr;
}

// The distance from the point to the nearest character of the level.
float NearestCharacter(Level& level, const Vector3& at)
{
    float nearest = 1e9f;
    for (ListStruct* l = level.m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        const auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
        const float d = (const_cast<BaseActor*>(actor)->GetModelNode().GetWorldPosition() - at).GetLength();
        nearest = d < nearest ? d : nearest;
    }
    return nearest;
}

BaseActor* FreeGuard(Level& level)
{
    BaseActor* guard = level.FindActorById(StringToFourCC("GRD1"));
    // The scene walks him as his other demo scenes move him, his actor or not; a body walks nowhere.
    if (guard == nullptr || guard->HasFlag(BaseActor::F_DOWN) || guard->GetModelNode().GetWorld() == nullptr)
        return nullptr;
    return guard;
}

} // namespace

void DemoDoors::StartWalk(Level& level, BaseDoor& door)
{
    BaseActor* guard = FreeGuard(level);
    if (guard == nullptr)
    {
        m_Walk = WALK_DONE;
        m_WalkOver = true;
        LogPrintf("Doors: no guard free to walk through the swinging door");
        return;
    }
    // He starts on the side the door does not swing to, facing it across the doorway.
    Vector3 normal = door.m_PlaneNormal;
    normal.y = 0.0f;
    if (normal.GetSquaredLength() < 1e-6f)
        normal = Vector3(0.0f, 0.0f, 1.0f);
    normal.Normalize();
    m_Side = PlaneSide(door, door.m_LeafCenter[0]) > 0.0f ? -1.0f : 1.0f;
    m_Heading = normal * m_Side;
    Vector3 at = door.m_Center - m_Heading * kApproach;
    at.y = guard->GetModelNode().GetWorldPosition().y;
    // Forward is the node's negative z axis turned by the yaw.
    const float yaw = std::atan2(-m_Heading.x, -m_Heading.z);
    guard->SetTransform(at, &yaw);
    guard->m_NextMove = MOVE_FORWARD;
    m_Walk = WALK_UP;
    m_WalkTime = 0.0f;
    LogPrintf("Doors: the guard walks up to the swinging door from (%.2f, %.2f, %.2f)", double(at.x),
              double(at.y), double(at.z));
}

void DemoDoors::LogDoorState(const BaseDoor& door)
{
    if (door.m_State == m_DoorState)
        return;
    m_DoorState = door.m_State;
    const bool shut = m_WasOpened && door.m_State == BaseDoor::STATE_CLOSED;
    m_WasOpened = m_WasOpened || door.m_State == BaseDoor::STATE_OPEN;
    LogPrintf("Doors: the swinging door is %s%s",
              kDoorState[m_DoorState < 0 || m_DoorState > 4 ? 1 : m_DoorState],
              shut ? " (it shut by itself)" : "");
}

bool DemoDoors::FollowTrap(Level& level, BaseDoor& door, bool mayOpen)
{
    // Clear of the blast by this much besides its radius.
    constexpr float kTrapMargin = 3.0f * kDemoScale;
    BaseCombatWeapon* grenade = TrapGrenade(level);
    if (grenade != nullptr && grenade->IsExplosiveFused())
    {
        if (!m_TrapLit || m_TrapLevel != &level)
        {
            LogPrintf("Doors: the swinging door's trap burns at (%.2f, %.2f, %.2f)",
                      double(grenade->m_Node->GetWorldPosition().x),
                      double(grenade->m_Node->GetWorldPosition().y),
                      double(grenade->m_Node->GetWorldPosition().z));
            m_TrapLitAt = level.m_Time;
        }
        m_TrapLit = true;
        m_TrapLevel = &level;
        m_TrapAt = grenade->m_Node->GetWorldPosition();
        m_TrapRadius = grenade->m_Template != nullptr ? grenade->m_Template->m_ExplosionRadius : 0.0f;
        return true;
    }
    if (m_TrapLit && m_TrapLevel == &level && grenade == nullptr)
    {
        m_TrapLit = false;
        m_TrapDone = true;
        LogPrintf(
            "Doors: the trap went off at the swinging door (%.2f, %.2f, %.2f) %.2f s after it was seen lit, "
            "radius %.1f: the nearest character %.1f away",
            double(m_TrapAt.x), double(m_TrapAt.y), double(m_TrapAt.z), double(level.m_Time - m_TrapLitAt),
            double(m_TrapRadius), double(NearestCharacter(level, m_TrapAt)));
    }
    // The trap is set off before the guard's walk through the door.
    if (door.m_Trap == nullptr || m_TrapDone || !mayOpen)
        return door.m_Trap != nullptr;
    const float radius =
        door.m_Trap->m_Template != nullptr ? door.m_Trap->m_Template->m_ExplosionRadius : 0.0f;
    const float nearest = NearestCharacter(level, door.m_Center);
    // A fuse burns on the level's clock, which starts with the level's first update: lit before
    // it, the trap would go off at once.
    if (door.m_State != BaseDoor::STATE_CLOSED || nearest < radius + kTrapMargin ||
        !(level.m_TotalTime > 0.0f))
        return true;
    // Opened by nobody, as the level itself opens a door.
    const bool opened = door.Open(nullptr);
    LogPrintf(
        "Doors: the swinging door is opened from afar, its trap of radius %.1f in it (the nearest character "
        "%.1f away): %s",
        double(radius), double(nearest),
        !opened                  ? "it stays shut"
        : door.m_Trap == nullptr ? "it opens and lights the trap"
                                 : "it opens");
    if (opened && door.m_Trap != nullptr)
        m_TrapDone = true; // a trap that did not light stays on the door: the walk goes on without it
    else if (opened)
    {
        m_TrapLit = true;
        m_TrapLevel = &level;
        m_TrapAt = door.m_Center;
        m_TrapRadius = radius;
        m_TrapLitAt = level.m_Time;
    }
    return true;
}

void DemoDoors::RideFrame(Level* level, bool start)
{
    if (!m_Enabled || level == nullptr || m_Ride == RIDE_DONE || (m_Ride == RIDE_NONE && !start))
        return;
    BaseLift* lift = level->FindLiftById(StringToFourCC("LFT1"));
    BaseActor* player = level->GetPlayer();
    if (lift == nullptr || player == nullptr)
    {
        m_Ride = RIDE_DONE;
        return;
    }
    ++m_RideFrames;
    switch (m_Ride)
    {
    case RIDE_NONE:
    {
        if (lift->GetState() != BaseLift::STATE_IDLE || lift->m_CurrentFloor != 0)
        {
            // It is fetched down first.
            if (lift->GetState() == BaseLift::STATE_IDLE && lift->Call(0))
                LogPrintf("Doors: the lift is called down to floor 0 for the player");
            if (m_RideFrames > kRideFrames)
            {
                m_Ride = RIDE_DONE;
                LogPrintf("Doors: the lift is not back at its lower floor: no ride");
            }
            return;
        }
        m_RideFrom = player->GetModelNode().GetWorldPosition();
        m_RideYaw = player->m_Angle;
        // On the middle of the platform, a little above its top (the world's box of it: the
        // lift's own node box may lag behind the platform).
        Vector3 at = lift->FloorPosition(0) + lift->m_ObjectOffset;
        at.y = PlatformTop(*level, *lift) + 0.05f * kDemoScale;
        player->SetTransform(at, &m_RideYaw);
        m_Ride = RIDE_BOARD;
        m_RideFrames = 0;
        m_RideFloor = 0;
        m_RideCarried = 0;
        const ActorControl* control = static_cast<ActorControl*>(level->GetActorControl(player));
        const bool climbing =
            control != nullptr &&
            (control->m_ClimbKind != 0 ||
             ActorControl::MoveCommand(control->m_CurrentMoveCommand) == ActorControl::MOVE_CLIMB);
        LogPrintf("Doors: the player steps onto the lift at (%.2f, %.2f, %.2f)%s", double(at.x), double(at.y),
                  double(at.z), climbing ? " (still held in a climb: he stands where he is put)" : "");
        return;
    }
    case RIDE_BOARD:
        // A few frames to stand: the world files him where the lift looks for its riders.
        if (m_RideFrames < kBoardFrames)
            return;
        m_LegFeet = player->GetModelNode().GetWorldPosition().y;
        m_LegTop = PlatformTop(*level, *lift);
        LogPrintf(
            "Doors: the player calls the lift to floor 1: %s (his feet at %.2f, the platform's top at %.2f)",
            lift->Call(1) ? "it comes" : "refused", double(m_LegFeet), double(m_LegTop));
        m_Ride = RIDE_ON;
        return;
    default:
        break;
    }
    if (lift->GetState() == BaseLift::STATE_WAITING && lift->m_CurrentFloor != m_RideFloor)
    {
        m_RideFloor = lift->m_CurrentFloor;
        // Carried: his feet went up or down as far as the platform did.
        const float feet = player->GetModelNode().GetWorldPosition().y;
        const float top = PlatformTop(*level, *lift);
        const float moved = feet - m_LegFeet, travel = top - m_LegTop;
        const bool carried =
            std::fabs(travel) > kCarryTolerance && std::fabs(moved - travel) <= kCarryTolerance;
        if (carried)
            m_RideCarried |= 1u << m_RideFloor;
        LogPrintf(
            "Doors: the lift %s the player to floor %d: his feet moved %.2f, the platform %.2f (his feet at "
            "%.2f, the platform's top at %.2f)",
            carried ? "has carried" : "has NOT carried", m_RideFloor, double(moved), double(travel),
            double(feet), double(top));
        m_LegFeet = feet;
        m_LegTop = top;
        // Down again at once: the doors close without waiting.
        if (m_RideFloor == 1)
            lift->CallDirect(0);
    }
    if ((lift->GetState() == BaseLift::STATE_WAITING && m_RideFloor == 0 && lift->m_CurrentFloor == 0) ||
        m_RideFrames > kRideFrames)
    {
        player->SetTransform(m_RideFrom, &m_RideYaw);
        m_Ride = RIDE_DONE;
        LogPrintf("Doors: the player steps off the lift and back to where he stood; %s",
                  m_RideCarried == 3u ? "the lift carried him up and back"
                                      : ((m_RideCarried & 2u) != 0 ? "the lift carried him up only"
                                                                   : "the lift did not carry him up"));
    }
}

void DemoDoors::EndWalk(BaseActor* guard, const char* why)
{
    if (guard != nullptr)
        guard->m_NextMove = MOVE_IDLE;
    m_Walk = WALK_DONE;
    m_WalkOver = true;
    LogPrintf("Doors: %s", why);
}

void DemoDoors::StepWalk(Level& level, BaseDoor& door, float dt)
{
    BaseActor* guard = FreeGuard(level);
    if (guard == nullptr)
    {
        EndWalk(nullptr, "the guard is taken from the door walk");
        return;
    }
    m_WalkTime += dt;
    if (m_WalkTime > kStageTime)
    {
        EndWalk(guard, "the guard gives up on the swinging door");
        return;
    }
    const Vector3 at = guard->GetModelNode().GetWorldPosition();
    // How far he is along his way across the doorway: negative before the door.
    const float along = PlaneSide(door, at) * m_Side;
    switch (m_Walk)
    {
    case WALK_UP:
        guard->m_NextMove = MOVE_FORWARD;
        if (along < -kReach)
            return;
        guard->m_NextMove = MOVE_IDLE;
        if (door.IsOpened())
        {
            m_Walk = WALK_THROUGH;
            m_WalkTime = 0.0f;
            return;
        }
        if (door.m_Trap != nullptr)
        {
            EndWalk(guard, "the guard keeps off the swinging door: its trap is still in it");
            return;
        }
        {
            // What the door's rules see of him, for the log.
            Box3 grown = guard->GetModelNode().m_WorldBox;
            grown.min.x -= 2.0f, grown.min.z -= 2.0f, grown.max.x += 2.0f, grown.max.z += 2.0f;
            const float facing = door.m_PlaneNormal.Dot(guard->GetModelNode().GetWorldMatrix().GetRow(2));
            const bool may = door.CanOpen(guard);
            LogPrintf(
                "Doors: the guard reaches the swinging door %.2f before it (he may open it: %s; facing %.2f, "
                "beside a leaf: %s, %.2f below its middle): %s",
                double(-along), may ? "yes" : "no", double(facing), door.OverlapsLeaves(grown) ? "yes" : "no",
                double(door.m_Center.y - at.y), door.Open(guard) ? "it opens for him" : "refused");
        }
        m_Walk = WALK_WAIT;
        m_WalkTime = 0.0f;
        return;
    case WALK_WAIT:
        guard->m_NextMove = MOVE_IDLE;
        if (!door.IsOpened())
            return;
        LogPrintf("Doors: the door stands open, the guard walks through");
        m_Walk = WALK_THROUGH;
        m_WalkTime = 0.0f;
        return;
    case WALK_THROUGH:
        guard->m_NextMove = MOVE_FORWARD;
        if (along < kPast)
            return;
        {
            char line[160];
            std::snprintf(line, sizeof(line), "the guard is through the swinging door at (%.2f, %.2f, %.2f)",
                          double(at.x), double(at.y), double(at.z));
            EndWalk(guard, line);
        }
        return;
    default:
        return;
    }
}

void DemoDoors::Prepare(Level& level)
{
    m_Prepared = true;
    m_Level = &level;
    LogPrintf("Doors: %d door(s) and %d lift(s) in the level", int(level.m_Doors.GetNumElements()),
              int(level.m_Lifts.GetNumElements()));
    BaseDoor* door = level.FindDoorById(StringToFourCC("DRL1"));
    BaseDoor* slide = level.FindDoorById(StringToFourCC("DRS1"));
    if (door == nullptr || slide == nullptr || level.FindLiftById(StringToFourCC("LFT1")) == nullptr)
        return;
    slide->Lock(true);
    LogPrintf("Doors: the sliding door is locked to be kept by the saved game");
    if (door->m_Trap != nullptr)
    {
        char id[8];
        FourCCToString(door->m_Trap->m_UniqueID, id, sizeof(id));
        LogPrintf(
            "Doors: the swinging door carries its trap from the level's data: the grenade '%s' (radius %.1f)",
            id,
            double(door->m_Trap->m_Template != nullptr ? door->m_Trap->m_Template->m_ExplosionRadius : 0.0f));
    }
    // The level script's own view of them: the swinging door gets its key, and the lift is
    // called through the "Level" table.
    if (g_ScriptMgr != nullptr)
    {
        ScriptLock lock;
        g_ScriptMgr->RunString("local d = Level.FindDoor('DRL1')\n"
                               "Level.SetDoorUnlockKey(d, 'KEY1')\n"
                               "print('Doors: the script gives the swinging door a key; it is ' .. "
                               "(Level.IsDoorLocked(d) and 'locked' or 'unlocked') .. ' in state ' .. "
                               "Level.GetDoorState(d) .. "
                               "', the lift is ' .. Level.GetLiftState('LFT1') .. ' at floor ' .. "
                               "Level.GetLiftCurrentFloor('LFT1'))\n"
                               "print('Doors: the script calls the lift to floor 1: ' .. "
                               "tostring(Level.CallLift('LFT1', 1)))\n",
                               false);
    }
    LogPrintf("Doors: the swinging door opens with the key %s",
              door->m_UnlockKey == StringToFourCC("KEY1") ? "KEY1" : "of none");
}

void DemoDoors::BeforeSave()
{
    if (!m_Enabled || m_Prepared || m_Process.GetFrameCount() < kStartFrame)
        return;
    if (Level* level = m_Process.GetActiveLevel())
        Prepare(*level);
}

void DemoDoors::FollowLift(BaseLift& lift)
{
    if (lift.GetState() == m_LiftState && lift.m_CurrentFloor == m_LiftFloor)
        return;
    m_LiftState = lift.GetState();
    m_LiftFloor = lift.m_CurrentFloor;
    LogPrintf("Doors: the lift is %s at floor %d (height %.2f)", lift.GetStateName(), m_LiftFloor,
              double(lift.m_LiftNode.m_Position.y));
    if (m_LiftFloor == 1 && m_LiftState == BaseLift::STATE_WAITING && !m_CalledBack)
    {
        m_CalledBack = true;
        LogPrintf("Doors: the lift is called back to floor 0: %s", lift.Call(0) ? "coming" : "refused");
    }
}

void DemoDoors::Frame(float dt, bool guardFree)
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
        if (m_Process.GetFrameCount() < kStartFrame)
            return;
        m_Started = true;
        if (!m_Prepared)
            Prepare(*level);
        if (door == nullptr || lift == nullptr || slide == nullptr)
            m_WalkOver = true; // no door to walk through
        return;
    }
    if (door == nullptr || lift == nullptr || slide == nullptr)
    {
        m_WalkOver = m_WalkOver || !HoldsGuard();
        return;
    }
    if (level != m_Level && !m_Reported)
    {
        // The saved game brought a new level.
        m_Reported = true;
        const char* target = lift->m_TargetFloor < lift->m_NumFloors ? " to floor " : "";
        char floor[8] = "";
        if (*target != '\0')
            std::snprintf(floor, sizeof(floor), "%d", int(lift->m_TargetFloor));
        LogPrintf(
            "Doors: after the load the sliding door is %s, the lift is %s at floor %d%s%s (height %.2f)",
            slide->IsLocked() ? "locked" : "unlocked", lift->GetStateName(), int(lift->m_CurrentFloor),
            target, floor, double(lift->m_LiftNode.m_Position.y));
        {
            BaseCombatWeapon* grenade = TrapGrenade(*level);
            LogPrintf("Doors: after the load the swinging door's trap is %s",
                      door->m_Trap != nullptr                             ? "on the door"
                      : grenade != nullptr && grenade->IsExplosiveFused() ? "lit"
                                                                          : "gone");
        }
        // The routines after this one find the sliding door as the level had it before.
        if (slide->IsLocked())
        {
            slide->Unlock(true);
            LogPrintf("Doors: the sliding door is unlocked again for the later routines");
        }
        if (!m_WalkOver)
            m_Walk = WALK_NONE;
        // The saved game's trap is the one to follow now (on the door, burning or gone).
        m_TrapLit = false;
        m_TrapDone = false;
        m_TrapWait = 0.0f;
        m_DoorState = -1;
        m_WasOpened = false;
        m_LoadedFrames = 0;
        m_LiftState = -1;
        m_LiftFloor = -1;
        m_CalledBack = false;
    }
    // The lift goes on as it was saved, and comes back down once it is up.
    FollowLift(*lift);
    // The level runs a while before the door's routine starts: on the level the saved game
    // brought back, or on the first one once the guard is free there.
    if (m_LoadedFrames < kRestartFrames)
        ++m_LoadedFrames;
    const bool mine = level != m_Level || guardFree;
    const bool running = m_LoadedFrames >= kRestartFrames && mine;
    // First the trap goes off, from afar; once it has and the door is shut again, the guard
    // walks through it as soon as his shots are over.
    const bool trapped =
        FollowTrap(*level, *door, m_LoadedFrames >= kTrapFrames && mine && m_Walk == WALK_NONE);
    if (running && m_Walk == WALK_NONE)
    {
        m_TrapWait += dt;
        const bool clear = !trapped && !m_TrapLit && door->m_State == BaseDoor::STATE_CLOSED;
        if (guardFree && (clear || m_TrapWait > kTrapWait))
            StartWalk(*level, *door);
    }
    if (HoldsGuard())
        StepWalk(*level, *door, dt);
    if ((m_LoadedFrames >= kTrapFrames && mine) || m_Walk != WALK_NONE)
        LogDoorState(*door);
}

} // namespace Vesk::kavrel
