// The headless run's use actions through the player's control.
#include "game/tests/showcase/DemoUse.h"

#include <cmath>

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/hud/Hud.h"
#include "Client/app/BaseTrigger.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

using C = ActorControl;

constexpr uint32_t kGuardId = 0x47524433; // 'GRD3', the takedown routine's guard
constexpr int32_t kFloorMask = 0x3;       // the world's geometry, not the bodies on it

const char* KindName(uint16_t kind)
{
    static const char* const names[] = {"none",   "open door",  "close door", "pick lock", "look through",
                                        "carry",  "clothes",    "hide body",  "takedown",  "cover",
                                        "attract", "wear form", "pick up",    "helper",    "level action"};
    return kind < sizeof(names) / sizeof(names[0]) ? names[kind] : "?";
}

// Stands the character at the point with his node's third row along the direction (the row the
// doors and the use actions read as his back).
void Stand(BaseCombatActor& actor, const Vector3& at, const Vector3& back)
{
    const float yaw = std::atan2(back.x, back.z);
    actor.SetTransform(at, &yaw);
    actor.m_Angle = actor.m_TargetAngle = yaw;
}

// What keeps the control's scan from offering anything this frame, or "scanning".
const char* ScanState(const Level& level, const ActorControl& control)
{
    const BaseCombatActor* self = control.m_ControlActor;
    if (self == nullptr)
        return "no character";
    if (level.GetActiveCamera() != &control)
        return "another camera is active";
    if (self->HasFlag(BaseActor::F_BUSY))
        return "the character is busy";
    const uint32_t command = C::MoveCommand(control.m_CurrentMoveCommand);
    if (command == C::MOVE_FALLING)
        return "falling";
    if ((control.m_Flags2 & C::F2_INPUTLOCKED) != 0)
        return "input locked";
    if (command == C::MOVE_BOXING && (control.m_Flags & C::F_BOXINGIDLE) == 0)
        return "boxing";
    if (hud::s_State != hud::HUD_STATE_IDLE)
        return "the HUD is not idle";
    return "scanning";
}

// The floor under the point (within a figure's height above and four below): the point moved down
// onto it; false, the point as it was, where no floor is found.
bool OntoFloor(Level& level, Vector3& at)
{
    ITraceCollision* trace = level.GetWorld() != nullptr ? level.GetWorld()->GetTraceContext(0) : nullptr;
    TraceResult ground;
    if (trace == nullptr || !trace->TraceRay(at + Vector3(0.0f, kDemoScale, 0.0f), Vector3(0.0f, -1.0f, 0.0f),
                                             4.0f * kDemoScale, kFloorMask, ground, nullptr, nullptr))
        return false;
    at.y = ground.Position.y;
    return true;
}

} // namespace

float DemoUse::BoxDepth(const Box3& box) const
{
    const Vector3 n = m_Door->m_PlaneNormal;
    return std::fabs(n.x) * (box.max.x - box.min.x) + std::fabs(n.z) * (box.max.z - box.min.z);
}

void DemoUse::PlaceAtDoor(float height)
{
    // His back towards the plane's normal side he stands on. Within reach: his box grown by 2 (the
    // engine's reach, whatever the figure's size) meets the leaf, so he stands his box's half depth
    // and 1 more from it.
    const Vector3 n = m_Door->m_PlaneNormal;
    const float halfDepth = m_Player->m_Node != nullptr ? 0.5f * BoxDepth(m_Player->m_Node->m_WorldBox) : 0.0f;
    const Vector3 at = m_Door->m_Center + n * (halfDepth + 1.0f);
    Stand(*m_Player, Vector3(at.x, height, at.z), n);
    LogPrintf("Use: the player stands %.2f before the door at (%.2f, %.2f, %.2f), his feet at %.2f",
              double(halfDepth + 1.0f), double(m_Door->m_Center.x), double(m_Door->m_Center.y),
              double(m_Door->m_Center.z), double(height));
    m_LastY = height;
    m_LastDepth = -1.0f;
    m_Still = 0;
}

void DemoUse::Release()
{
    m_Control = nullptr;
    m_Player = nullptr;
    m_Guard = nullptr;
    m_Door = nullptr;
    if (m_Step != kStart)
        m_Step = kDone;
    m_Level = nullptr;
}

void DemoUse::Next(Step step)
{
    m_Step = step;
    m_Frames = 0;
    m_Taken = false;
    m_Busy = 0;
    if (m_Control != nullptr)
        m_Control->ClearActions(); // the next frame's scan sees the new place
}

int32_t DemoUse::Offered(int32_t list, uint16_t kind) const
{
    if (list == 0)
        return m_Control->m_LastTimeActorActionId != 0 && m_Control->m_LastTimeActorAction.Kind == kind ? 0 : -1;
    const C::UseAction* entries = list == 1 ? C::m_LastTimePickupActions : C::m_LastTimeUseActions;
    const int32_t count = list == 1 ? m_Control->m_NumLastTimePickupActions : m_Control->m_NumLastTimeUseActions;
    for (int32_t i = 0; i < count && i < C::MAX_ACTIONS; ++i)
        if (entries[i].Kind == kind)
            return i;
    return -1;
}

bool DemoUse::Take(const Level& level, int32_t list, uint16_t kind, const char* what)
{
    const int32_t index = Offered(list, kind);
    if (index < 0)
    {
        if (++m_Frames < kStepLimit)
            return false;
        LogPrintf(
            "Use: no '%s' action is offered to %s after %d frames (main %s, %d to pick up, %d to use; %s; "
            "%d level action(s))",
            KindName(kind), what, m_Frames,
            m_Control->m_LastTimeActorActionId != 0 ? KindName(m_Control->m_LastTimeActorAction.Kind)
                                                    : "none",
            int(m_Control->m_NumLastTimePickupActions), int(m_Control->m_NumLastTimeUseActions),
            ScanState(level, *m_Control), int(level.m_NumPlayerActions));
        return true;
    }
    LogPrintf("Use: the '%s' action is offered to %s after %d frames; the player takes it", KindName(kind), what,
              m_Frames + 1);
    m_Control->PerformAction(list, index);
    m_Taken = true;
    return true;
}

void DemoUse::TellBodyPlace() const
{
    // The scan offers a body whose node lies from 5 below to 11 above the feet, within 13 across.
    const Vector3 body = m_Guard->GetModelNode().m_Position;
    const Vector3 feet = m_Player->GetModelNode().m_Position;
    LogPrintf("Use: the body's node is %.2f above his feet and %.2f from them across (ragdoll: %s)",
              double(body.y - feet.y), double(std::hypot(body.x - feet.x, body.z - feet.z)),
              m_Guard->m_Ragdoll == nullptr      ? "none"
              : m_Guard->m_Ragdoll->IsDisabled() ? "at rest"
                                                 : "moving");
}

void DemoUse::Frame(Level* level, bool ready)
{
    if (!m_Enabled || !ready || m_Step == kDone)
        return;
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
        m_Player = level->m_Player;
        m_Control =
            m_Player != nullptr ? static_cast<ActorControl*>(level->GetActorControl(m_Player)) : nullptr;
        m_Guard = level->FindActorById(kGuardId);
        // The yard's sliding door stands on the ground (the lift's doors stand beside it, over
        // nothing); the doors routine locked it for the saved game, so the level script unlocks it.
        m_Door = nullptr;
        if (BaseDoor* slide = level->FindDoorById(StringToFourCC("DRS1")); slide != nullptr && g_ScriptMgr != nullptr)
        {
            ScriptLock lock;
            g_ScriptMgr->RunString("Level.SetDoorLocked(Level.FindDoor('DRS1'), false, false)\n"
                                   "print('Use: the script unlocks the sliding door: ' .. "
                                   "(Level.IsDoorLocked(Level.FindDoor('DRS1')) and 'still locked' or 'unlocked'))\n",
                                   false);
            if (slide->IsClosed() && !slide->IsLocked())
                m_Door = slide;
        }
        for (int32_t i = 0; i < level->m_Doors.Size() && m_Door == nullptr; ++i)
            if (BaseDoor* d = level->m_Doors[i]; d != nullptr && d->IsClosed() && !d->IsLocked())
                m_Door = d;
        if (m_Control == nullptr || m_Door == nullptr)
        {
            LogPrintf("Use: the level has %s", m_Control == nullptr ? "no controlled player" : "no closed door");
            m_Step = kDone;
            return;
        }
        // In front of the door, facing it, at the door's height: he falls onto its floor. Where he
        // stands within reach is measured once he has settled there (his box while he falls or
        // comes out of the takedown is not his standing one).
        PlaceAtDoor(m_Door->m_Center.y);
        Next(kSettle);
        return;
    }
    case kSettle:
    {
        // Settled: his height and his box's depth the same for a few frames running.
        const Vector3 feet = m_Player->GetModelNode().m_Position;
        const float depth = m_Player->m_Node != nullptr ? BoxDepth(m_Player->m_Node->m_WorldBox) : 0.0f;
        const bool still = std::fabs(feet.y - m_LastY) < 0.01f && std::fabs(depth - m_LastDepth) < 0.01f &&
                           C::MoveCommand(m_Control->m_CurrentMoveCommand) != C::MOVE_FALLING;
        m_Still = still ? m_Still + 1 : 0;
        m_LastY = feet.y;
        m_LastDepth = depth;
        if (m_Still < kSettleFrames && ++m_Busy < kBusyLimit)
            return;
        if (m_Still < kSettleFrames)
            LogPrintf("Use: the player has not settled before the door after %d frames", m_Busy);
        PlaceAtDoor(feet.y);
        Next(kDoor);
        return;
    }
    case kDoor:
        if (m_Frames + 1 >= kStepLimit && Offered(0, C::ACTION_OPENDOOR) < 0 && m_Player->m_Node != nullptr)
        {
            // What the door's open test reads, for the line that says it was not offered.
            const Vector3 p = m_Player->m_Node->GetWorldPosition();
            const Box3& b = m_Player->m_Node->m_WorldBox;
            LogPrintf("Use: the door's state %d, flags %x; the player at (%.2f, %.2f, %.2f), his box (%.2f %.2f %.2f)-(%.2f %.2f "
                      "%.2f), facing the door %.3f, %.2f off its plane",
                      int(m_Door->m_State), unsigned(m_Door->m_Flags), double(p.x), double(p.y), double(p.z),
                      double(b.min.x), double(b.min.y), double(b.min.z), double(b.max.x), double(b.max.y),
                      double(b.max.z), double(m_Door->m_PlaneNormal.Dot(m_Player->m_Node->GetWorldMatrix().GetRow(2))),
                      double(p.Dot(m_Door->m_PlaneNormal) + m_Door->m_PlaneDistance));
        }
        if (!Take(*level, 0, C::ACTION_OPENDOOR, "open the door"))
            return;
        if (m_Taken)
            LogPrintf("Use: the door is %s", m_Door->IsClosed() ? "still closed" : "opening");
        if (m_Guard == nullptr)
        {
            LogPrintf("Use: the knocked-out guard is gone; the body steps are left out");
            Next(kLevelAction);
            return;
        }
        {
            // Beside the guard's body where its torso lies (his ragdoll's bodies fell and slid from
            // where he stood), facing it; at the torso's height he settles on the floor under it.
            const INodeRagdollController* ragdoll = m_Guard->m_Ragdoll;
            const Vector3* torso = ragdoll != nullptr ? ragdoll->GetCentre() : nullptr;
            const Vector3 lies = torso != nullptr ? *torso : m_Guard->GetModelNode().m_Position;
            Vector3 from = lies + Vector3(0.0f, 0.0f, -kBodyDistance);
            // On the floor there, as he would stand having walked up.
            const bool found = OntoFloor(*level, from);
            Stand(*m_Player, from, Vector3(0.0f, 0.0f, -1.0f));
            LogPrintf(
                "Use: the guard's body lies at (%.2f, %.2f, %.2f); the player stands beside it %s (%.2f)",
                double(lies.x), double(lies.y), double(lies.z), found ? "on the floor" : "at its height",
                double(from.y));
        }
        Next(kClothes);
        return;
    case kClothes:
        if (!Take(*level, 2, C::ACTION_TAKECLOTHES, "the guard's body"))
            return;
        if (!m_Taken)
            TellBodyPlace();
        Next(kCarry);
        return;
    case kCarry:
        // A clothes change keeps the player busy for a while (the body cannot be lifted while an
        // action animation runs); the carry waits for it.
        if (m_Player->m_AnimContext.GetNumRunningEvents() > 0 || m_Player->HasFlag(BaseActor::F_BUSY))
        {
            if (++m_Busy < kBusyLimit)
                return;
            LogPrintf("Use: the player is still busy after %d frames", m_Busy);
        }
        // The figure lifts a body only standing (the takedown leaves him crouched).
        if (m_Player->m_StandType != STAND_STAND)
        {
            m_Player->SetStandType(STAND_STAND);
            LogPrintf("Use: the player stands up to lift the body (stand type %d)",
                      int(m_Player->m_StandType));
        }
        if (!Take(*level, 1, C::ACTION_CARRYBODY, "the guard's body"))
            return;
        if (!m_Taken)
            TellBodyPlace();
        Next(m_Taken ? kCarried : kLevelAction);
        return;
    case kCarried:
        if (m_Player->m_PickupBody != m_Guard)
        {
            if (++m_Frames < kStepLimit)
                return;
            LogPrintf("Use: the body is still not on the player's shoulder; the hiding is left out");
            Next(kLevelAction);
            return;
        }
        if (BaseBodyHide* crate = level->m_BodyHideObjects != nullptr && level->m_NumBodyHideObjects > 0
                                      ? level->m_BodyHideObjects[0]
                                      : nullptr)
        {
            Vector3 place, facing;
            crate->GetActorPlace(place, facing);
            Stand(*m_Player, place, facing);
            // Full: a body inside or one being put in (the flash of a carried body's places is
            // no body).
            const bool full =
                crate->GetHiddenBody() != nullptr || (crate->GetFlags() & BaseBodyHide::BODYHIDE_INUSE) != 0;
            LogPrintf("Use: the player carries the guard to the crate (it holds %s)",
                      full ? "a body already" : "nothing");
            // A full crate offers no hiding: he puts the body down beside it, so that his hands
            // are free for the routines that follow.
            Next(full ? kPutDown : kHide);
            return;
        }
        LogPrintf("Use: the level has no crate to hide the guard in");
        Next(kLevelAction);
        return;
    case kHide:
        if (!m_Taken)
        {
            if (!Take(*level, 1, C::ACTION_HIDEBODY, "the crate"))
                return;
            if (!m_Taken)
            {
                Next(kLevelAction);
                return;
            }
        }
        // Putting the body in takes its animation.
        if (m_Player->m_PickupBody != nullptr && ++m_Busy < kBusyLimit)
            return;
        LogPrintf("Use: the player %s after %d frames",
                  m_Player->m_PickupBody == nullptr ? "has put the body down" : "still carries the body",
                  m_Busy + 1);
        Next(kLevelAction);
        return;
    case kPutDown:
        if (m_Player->m_PickupBody != nullptr)
        {
            if (!m_Taken)
                m_Taken = m_Player->DropBody(false);
            if (++m_Busy < kBusyLimit)
                return;
        }
        LogPrintf("Use: the player %s after %d frames",
                  m_Player->m_PickupBody == nullptr ? "has put the body down" : "still carries the body",
                  m_Busy + 1);
        Next(kLevelAction);
        return;
    case kLevelAction:
    {
        // An action the level offers only within its trigger's box: he first walks into it, in
        // the middle of its floor (again while what he did before, putting a body down, moves him
        // back).
        if (!m_Taken)
            for (int32_t i = 0; i < level->m_NumPlayerActions; ++i)
            {
                const Level::PlayerAction& pa = level->m_PlayerActions[i];
                if (pa.playerActor != m_Player || pa.trigger == nullptr ||
                    (pa.flags & Level::PlayerAction::FLAG_POSITION) == 0 ||
                    pa.trigger->Contains(m_Player->GetModelNode().m_Position))
                    continue;
                Vector3 at = (pa.trigger->m_BoxMin + pa.trigger->m_BoxMax) * 0.5f;
                OntoFloor(*level, at);
                Stand(*m_Player, at, Vector3(0.0f, 0.0f, 1.0f));
                if (m_Frames == 0)
                    LogPrintf("Use: the player walks up to the level's action at its trigger <%s>",
                              pa.trigger->m_Name);
                break;
            }
        // The script's action is in whichever list its button names.
        const int32_t list = Offered(0, C::ACTION_PLAYERACTION) >= 0   ? 0
                             : Offered(1, C::ACTION_PLAYERACTION) >= 0 ? 1
                                                                        : 2;
        if (!Take(*level, list, C::ACTION_PLAYERACTION, "the level script"))
            return;
        Next(kLockPick);
        return;
    }
    case kLockPick:
    {
        // A lock picked at a closed door (another one when the door opened has not shut again):
        // the HUD's game opens its state; this run does not play it. The door's lock is left as
        // it was.
        BaseDoor* door = m_Door->IsClosed() ? m_Door : nullptr;
        for (int32_t i = 0; i < level->m_Doors.Size() && door == nullptr; ++i)
            if (BaseDoor* d = level->m_Doors[i]; d != nullptr && d->IsClosed())
                door = d;
        if (door == nullptr)
        {
            LogPrintf("Use: no closed door is left to pick the lock of");
            Release();
            m_Step = kDone;
            return;
        }
        const bool wasLocked = door->IsLocked();
        door->Lock(false);
        const int8_t started = m_Control->StartLockPick(door, 0, nullptr);
        LogPrintf("Use: lock picking at the door %s (HUD state %d)", started != 0 ? "starts" : "is refused",
                  int(hud::s_State));
        hud::EndLockPick(0);
        if (!wasLocked)
            door->Unlock(false);
        Release();
        m_Step = kDone;
        return;
    }
    default:
        return;
    }
}

} // namespace Vesk::kavrel
