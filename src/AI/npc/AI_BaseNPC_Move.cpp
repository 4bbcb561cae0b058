// The NPC's movement step on the AI thread: it keeps the NPC in the Space and knows its nearest
// waypoint; while the NPC moves it steers it by the routine of its movetype, turns the result
// into commands for the character, waits and resumes, holds waypoints, watches for being stuck,
// for NPCs and obstacles in the way and for doors ahead, and tells the actor through messages;
// in every status kind it updates the body, head and fire parts. Also the movement targets.
#include <cmath>
#include <cstring>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_Manager.h"
#include "AI/npc/AI_NpcDoors.h"
#include "AI/npc/AI_NpcNavigation.h"
#include "AI/npc/AI_NpcSpace.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/characters/BaseActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Probe lengths by gait: ProbePath looks this far ahead, and FindBlockingNPC multiplies the same
// value by 1.1.
constexpr float PROBE_RUNNING = 40.0f;
constexpr float PROBE_WALKING = 27.5f;
constexpr float BLOCKER_NEAR = 15.0f;
// Hold and reset are read from the same timer, so the pause after a 10 s hold is the remaining 10
// s, not another 20.
constexpr float BLOCKED_HOLD = 10.0f;
constexpr float BLOCKED_RESET = 20.0f;
constexpr uint32_t STUCK_WINDOW = BaseNPC::Impl::VELOCITY_WINDOW;

// A timer that is not running counts as due, so the first call passes at once. The caller has to
// restart the timer itself; with an interval of 0.2 it is then due again once GetTime reaches 0.2.
bool IntervalDue(const utility::Timer& timer, float interval)
{
    return !timer.IsActive() || timer.GetTime() >= interval;
}

bool LimitDue(const utility::LimitedTimer& timer)
{
    return !timer.IsActive() || timer.IsExpired();
}

// Drops the height and scales the rest to length 1: (3, 7, 4) gives (0.6, 0, 0.8). A vector with
// almost no horizontal part gives zero instead of a division by zero, so callers must accept a
// zero direction.
Vector3 HorizontalUnit(const Vector3& v)
{
    Vector3 h(v.x, 0.0f, v.z);
    const float length = h.GetLength();
    return length > 1e-6f ? h * (1.0f / length) : Vector3(0.0f, 0.0f, 0.0f);
}

bool NotSelf(const Object* object, const void* self)
{
    return object != self;
}

// A null manager gives a null component, so callers need to test only the one pointer they get
// back.
template <class T> T* Component(Manager* manager)
{
    return manager != nullptr ? manager->GetComponent<T>() : nullptr;
}

INpcSpace* NpcSpace(Manager* manager)
{
    return manager != nullptr ? GetNpcSpace(manager) : nullptr;
}

INpcNavigation* NpcNavigation(Manager* manager)
{
    return manager != nullptr ? GetNpcNavigation(manager) : nullptr;
}

INpcDoors* NpcDoors(Manager* manager)
{
    return manager != nullptr ? GetComponentAs<INpcDoors>(manager, COMPONENT_ROOM_ANALYZER) : nullptr;
}

INpcObstacles* NpcObstacles(Manager* manager)
{
    return manager != nullptr ? GetComponentAs<INpcObstacles>(manager, COMPONENT_DYNAMIC_OBSTACLE_MANAGER) : nullptr;
}

// The cast is valid only because IsNpc is tested before it; a null actor or one that is not an NPC
// gets false.
bool CanOpenLockedDoors(const Object* actor)
{
    return actor != nullptr && actor->IsNpc() && static_cast<const BaseNPC*>(actor)->HasFlag(BaseNPC::F_CAN_OPEN_LOCK_DOOR);
}

} // namespace

// The rule function is local to this source, so this call is what hands it to INpcDoors.
void npcmove::RegisterLockedDoorRule()
{
    INpcDoors::SetLockedDoorRule(&CanOpenLockedDoors);
}

// ---- movement targets --------------------------------------------------------------------------

void BaseNPC::SetPath(IPath* path)
{
    // Check does not end the method. A null path still replaces the current one and still clears
    // F_WALK_ON_PATH_END; only the finish room is skipped.
    npcmove::Check(path != nullptr, "path != NULL");
    if (path != m_Status.pPath)
        m_Status.SetPath(path);
    // The finish room is looked up only if the NPC is already in STATUS_MOVE; otherwise
    // m_dwFinishRoomId keeps its earlier value.
    if (path != nullptr && m_Status.dwStatusKind == STATUS_MOVE)
    {
        npcmove::Check(path->m_vFinish != nullptr, "m_vFinish != NULL");
        WorldWrapper* world = Component<WorldWrapper>(m_Manager);
        if (path->m_vFinish != nullptr && world != nullptr)
            m_dwFinishRoomId = uint32_t(world->GetRoomId(*path->m_vFinish));
    }
    m_dwFlag &= ~F_WALK_ON_PATH_END;
}

void BaseNPC::SetFollowTarget(Object* target, const Vector3& offset)
{
    // The offset must have been set as well as equal, so the first call goes through even if the
    // stored vector happens to match.
    if (target == m_Status.pTarget && m_Status.vTargetOffset.IsSet() && m_Status.vTargetOffset.v == offset)
        return;
    npcmove::Check(target != nullptr, "target != NULL");
    m_Status.pTarget = target;
    m_Status.vTargetOffset.Set(offset);
}

void BaseNPC::SetTurnTarget(const Vector3& point)
{
    npcmove::Check(point != Vector3::ZERO, "v != Vector3::ZERO");
    npcmove::Check(point != m_BaseActorState.Position, "v != m_BaseActorState.Position");
    // Repeating the same point leaves vFromPoint alone, so the start of the leg stays where it was
    // first set and does not creep along with the NPC.
    if (m_Status.vArrivePoint.IsSet() && m_Status.vArrivePoint.v == point)
        return;
    m_Status.vArrivePoint.Set(point);
    // Both points are set together because DispatchSteering refuses to steer an arrival unless
    // both are set.
    m_Status.vFromPoint.Set(m_BaseActorState.Position);
}

// Gives the end of the whole movement: the arrive point, the finish of the path, or a place worked
// out afresh from the target's present position and direction. On false the output is left
// untouched.
bool BaseNPC::GetMovementGoal(Vector3* goal) const
{
    if (goal == nullptr || m_Status.dwStatusKind != STATUS_MOVE)
        return false;
    switch (m_Status.dwPolicy[MOVETYPE_POLICY])
    {
    case MOVETYPE_POLICY_ARRIVE:
        if (!m_Status.vArrivePoint.IsSet())
            return false;
        *goal = m_Status.vArrivePoint.v;
        return true;
    case MOVETYPE_POLICY_PATH:
        if (m_Status.pPath == nullptr || m_Status.pPath->m_vFinish == nullptr)
            return false;
        *goal = *m_Status.pPath->m_vFinish;
        return true;
    case MOVETYPE_POLICY_FOLLOW:
    {
        const Object* target = m_Status.pTarget;
        if (target == nullptr || !m_Status.vTargetOffset.IsSet())
            return false;
        *goal = npcmove::FollowPoint(target->GetPositionRef(), target->GetDirection(), m_Status.vTargetOffset.v);
        return true;
    }
    default:
        return false;
    }
}

// Differs from GetMovementGoal only for a path, where it gives the path's current target m_vTarget
// instead of its finish. The probes use this nearer point.
bool BaseNPC::GetMovePoint(Vector3* point) const
{
    if (point == nullptr || m_Status.dwStatusKind != STATUS_MOVE)
        return false;
    const uint32_t movetype = m_Status.dwPolicy[MOVETYPE_POLICY];
    if (movetype == MOVETYPE_POLICY_IDLE)
        return false;
    if (movetype == MOVETYPE_POLICY_PATH)
    {
        if (m_Status.pPath == nullptr)
            return false;
        *point = m_Status.pPath->m_vTarget;
        return true;
    }
    if (movetype == MOVETYPE_POLICY_ARRIVE || movetype == MOVETYPE_POLICY_FOLLOW)
        return GetMovementGoal(point);
    // Reached only by a movetype that none of the branches above handles.
    npcmove::Check(false, "NULL");
    return false;
}

void BaseNPC::SetMovementCheck(uint32_t check, bool on)
{
    // Touches only the bits in check: with flags 5, switching 4 off leaves 1, and switching 2 on
    // gives 7.
    m_dwCheckFlags = on ? (m_dwCheckFlags | check) : (m_dwCheckFlags & ~check);
}

// Holds back the path probe in RunMovementChecks until the limit runs out; calling it again starts
// the wait over.
void BaseNPC::SetPathProbeDelay(float seconds)
{
    m_PathProbeTimer.SetLimit(seconds);
    m_PathProbeTimer.Start();
}

void BaseNPC::LeaveSpace()
{
    if (m_SpaceId != -1)
        if (INpcSpace* space = NpcSpace(m_Manager))
            space->RemoveNpc(this, m_SpaceId);
    // Clearing the failure flag together with the id lets the next Step try to insert the NPC
    // again.
    m_dwFlag &= ~F_SPACE_FAILED;
    m_SpaceId = -1;
}

bool BaseNPC::IsReportedStuck() const
{
    return m_Impl->ReportedStuck;
}

// An NPC holds at most one waypoint. The old one is released before the new one is marked, and
// null just releases. RF_HELD is a single bit and not a count, so a release clears it whoever set
// it.
void BaseNPC::HoldWayPoint(WayPoint* waypoint)
{
    if (waypoint == m_pHeldWayPoint)
        return;
    if (m_pHeldWayPoint != nullptr)
        m_pHeldWayPoint->m_RuntimeFlags &= uint8_t(~WayPoint::RF_HELD);
    m_pHeldWayPoint = waypoint;
    if (waypoint != nullptr)
        waypoint->m_RuntimeFlags |= WayPoint::RF_HELD;
}

// ---- the step ----------------------------------------------------------------------------------

void BaseNPC::Step(bool first, bool second, bool third)
{
    // The lock is kept for the whole step, including the messages sent from it.
    CriticalSectionGuard guard(m_Lock);
    npcmove::Check((m_dwFlag & F_STATE_INVALID) == 0, "(m_dwFlag & F_STATE_INVALID) == FALSE");
    if (m_pEnemy != nullptr)
        UpdateEnemyDistances(4 | 8);
    // In this state the step ends after the enemy distances: no steering, no body update, and the
    // commands of the last step are not cleared.
    if (m_Actor->GetAnimationTaskState() == 2)
        return;

    // A failed insert is remembered in F_SPACE_FAILED, so it is not tried again on each step;
    // LeaveSpace lifts that.
    if (m_SpaceId == -1 && (m_dwFlag & F_SPACE_FAILED) == 0)
        if (INpcSpace* space = NpcSpace(m_Manager))
        {
            m_SpaceId = space->InsertNpc(this);
            if (m_SpaceId == -1)
                m_dwFlag |= F_SPACE_FAILED;
        }

    // The three searches go from the strictest to the loosest: reachable, visible, then simply
    // nearest. If all fail, F_NO_WAYPOINT stops them from running on each step, until some
    // waypoint has been set by other means.
    if (m_pNearestWayPoint != nullptr)
        m_dwFlag &= ~F_NO_WAYPOINT;
    else if ((m_dwFlag & F_NO_WAYPOINT) == 0)
    {
        INpcNavigation* navigate = NpcNavigation(m_Manager);
        const Vector3& p = m_BaseActorState.Position;
        const WayPoint* w = nullptr;
        if (navigate != nullptr)
        {
            w = navigate->FindNearestReachableWayPoint(p, nullptr, nullptr);
            if (w == nullptr)
                w = navigate->FindNearestVisibleWayPoint(p, 0);
            if (w == nullptr)
                w = navigate->FindNearestWayPoint(p, 0);
        }
        m_pNearestWayPoint = const_cast<WayPoint*>(w);
        if (w == nullptr)
            m_dwFlag |= F_NO_WAYPOINT;
    }

    // Emptied before steering, since DispatchSteering appends and old commands would otherwise
    // pile up.
    m_ActorCommands.Clear();
    // These three are read once, before steering can change policies or send messages, so the rest
    // of the step works from one consistent answer.
    const bool statusChanged = (m_dwFlag & F_STATUS_CHANGED) != 0;
    const bool switchedOff = (m_dwFlag & F_SWITCHED_OFF) != 0;
    const bool moving = m_Status.dwStatusKind == STATUS_MOVE;

    if (!statusChanged && !switchedOff)
    {
        if (m_Actor->HasFlag(BaseActor::F_SWITCHBUSY))
            LogWarning("WARNING: An NPC steers its character while the character is switching");
        // Expired timers are stopped before the steering runs, so there an active timer has time
        // left.
        Impl& impl = *m_Impl;
        if (impl.HoldTimer.IsActive() && impl.HoldTimer.IsExpired())
            impl.HoldTimer.Stop();
        if (impl.NoRunTimer.IsActive() && impl.NoRunTimer.IsExpired())
            impl.NoRunTimer.Stop();
        // An NPC that does not move must not keep a waypoint held, so the hold is dropped here.
        if (moving)
            DispatchSteering();
        else
            HoldWayPoint(nullptr);
    }

    Body& body = m_Impl->body;
    if (!statusChanged)
    {
        const uint32_t policy = m_Status.dwPolicy[BODY_POLICY];
        if ((policy == BODY_POLICY_SIMPLE_MOVEMENT || policy == BODY_POLICY_MOVEMENT_FIRING) && moving)
            body.SetMoveAngle(m_FaceDirection);
        else if (policy == BODY_POLICY_POSITION_FIRING || policy == BODY_POLICY_SIMPLE_ROTATION)
        {
            if (m_Status.dwStatusKind == STATUS_STAND)
            {
                const float b = m_Status.fBodyAngle;
                // Turns the body angle into a direction: 0 gives (0, 0, -1), and a quarter turn of
                // pi/2 gives (-1, 0, 0).
                body.SetMoveAngle(Vector3(-std::sin(b), 0.0f, -std::cos(b)));
            }
            else
                body.SetMoveAngle(body.m_BodyDirection);
        }
    }

    if (!switchedOff)
    {
        // The body gets one combined answer for both of its arguments, while the head gets the two
        // separately.
        const bool seenOrKnown = first || second;
        body.Update(m_pEnemy, this, seenOrKnown, seenOrKnown);
        m_Impl->head.Update(m_pEnemy, this, first, second);
        // Firing is updated with its first argument true only when first and third both hold;
        // second alone decides the 1 or 0 passed along with it.
        if ((m_dwFlag & F_KEEP_FACING) == 0 && !statusChanged)
            m_Impl->fire.Update(first && third, second ? 1u : 0u);
    }

    // Runs after the steering, because the search for a blocking NPC uses the m_MoveDirection just
    // set.
    if (!statusChanged && (m_dwFlag & F_KEEP_FACING) == 0 && !switchedOff && moving)
        RunMovementChecks();

    // A door is near ahead for about a body length of the walk, and nothing in the world stops a
    // walker at a shut door: checked only every 3.5 s while his character is not drawn, he would
    // walk through it unseen and leave it shut. A moving NPC looks for doors at the drawn pace
    // wherever he is; the slow pace is kept for the NPCs that stand.
    const bool drawn = (m_BaseActorState.StateWord & AS_IN_WORLD) != 0;
    const float doorInterval = (m_dwFlag & F_DOOR_AHEAD) != 0 ? 0.1f : drawn || moving ? 0.2f : 3.5f;
    // The interval is chosen anew on each step, so a change takes effect at once: an undrawn NPC
    // standing with 1 s on the timer is not due at 3.5 s, but is due as soon as he moves and 0.2 s
    // applies.
    if (IntervalDue(m_Impl->DoorCheckTimer, doorInterval))
    {
        // Restarted even if the NPC is switched off or not moving; then the turn passes without a
        // door check.
        m_Impl->DoorCheckTimer.Start();
        if (!switchedOff && moving)
            CheckDoor();
    }
}

void BaseNPC::DispatchSteering()
{
    // The result starts from the present directions, so a routine that writes none of them, or is
    // skipped by a failed Check, leaves the NPC on its course.
    MoveResult result;
    result.move = m_MoveDirection;
    result.face = m_FaceDirection;
    const bool keepFacing = (m_dwFlag & F_KEEP_FACING) != 0;
    switch (m_Status.dwPolicy[MOVETYPE_POLICY])
    {
    case MOVETYPE_POLICY_PATH:
        SteerAlongPath(result, keepFacing);
        break;
    case MOVETYPE_POLICY_FOLLOW:
        if (npcmove::Check(m_Status.vTargetOffset.IsSet(), "bInit != false"))
            SteerFollow(result, keepFacing);
        break;
    case MOVETYPE_POLICY_ARRIVE:
        if (npcmove::Check(m_Status.vArrivePoint.IsSet() && m_Status.vFromPoint.IsSet(), "bInit != false"))
            SteerArrive(result, keepFacing);
        break;
    default:
        break;
    }

    const bool finite = std::isfinite(result.move.x) && std::isfinite(result.move.z);
    npcmove::Check(finite, "_finite(vAxis.x) != FALSE && _finite(vAxis.z) != FALSE");
    // A zero or non-finite move is not taken over. The last real direction and its angle survive a
    // stop, and the door and blocker searches still have a direction to look along.
    if (finite && (result.move.x != 0.0f || result.move.z != 0.0f))
    {
        m_MoveDirection = result.move;
        m_MoveAngle = utility::Angle(result.move);
    }
    if (std::isfinite(result.face.x) && std::isfinite(result.face.z))
        m_FaceDirection = result.face;

    Impl& impl = *m_Impl;
    // Walk wins if both walk and run are asked for. The two commands differ only in their second
    // value, 0 for walk and 1 for run.
    if ((result.flags & MoveResult::F_WALK) != 0)
    {
        m_ActorCommands.PushBack(BaseActorCommand{0, 0});
        // Each walking step adds a second to what is left: with 0.4 s remaining the new limit is
        // 1.4 s, so walking steps in a row lengthen the time.
        const float left = impl.NoRunTimer.IsActive() ? impl.NoRunTimer.GetLimit() - impl.NoRunTimer.GetTime() : 0.0f;
        impl.NoRunTimer.SetLimit((left > 0.0f ? left : 0.0f) + 1.0f);
        impl.NoRunTimer.Start();
    }
    else if ((result.flags & MoveResult::F_RUN) != 0)
        m_ActorCommands.PushBack(BaseActorCommand{0, 1});

    // Taken before the policies below change. While it holds, a wait request and the arrival
    // message have no effect, but a resume still goes through.
    const bool strafing = IsArrivingByStrafe();
    if ((result.flags & MoveResult::F_WAIT) != 0)
    {
        if (!strafing)
        {
            SetPolicyKeepingBaseMove(MOVE_POLICY, MOVE_POLICY_WAIT);
            HoldWayPoint(nullptr);
        }
    }
    else if ((result.flags & MoveResult::F_RESUME) != 0 && m_dwBaseMovePolicy != MOVE_POLICY_IDLE)
    {
        // The remembered policy is copied and its field reset before SetPolicy runs, so one wait
        // is resumed once; MOVE_POLICY_IDLE in the field means there is nothing to resume.
        const uint32_t remembered = m_dwBaseMovePolicy;
        m_dwBaseMovePolicy = MOVE_POLICY_IDLE;
        SetPolicy(MOVE_POLICY, remembered);
    }

    if ((result.flags & MoveResult::F_ARRIVED) != 0 && m_pMessageReceiver != nullptr && !strafing)
        SendMessage(MSG_ARRIVED, utility::Variant::MakeDWORD(0));

    // This has the last word over the release in the wait branch above. A routine must name its
    // waypoint on each step it wants to keep it, because a null hold releases it.
    HoldWayPoint(result.hold);
    // A held waypoint is taken as the nearest one and saves the search. Otherwise the search runs
    // when its timer is due, without the loosest fallback; if it leaves null, the next Step makes
    // the full search.
    if (result.hold != nullptr)
        m_pNearestWayPoint = result.hold;
    else if (LimitDue(m_NearestWayPointTimer))
    {
        m_NearestWayPointTimer.Start();
        if (INpcNavigation* navigate = NpcNavigation(m_Manager))
        {
            const Vector3& p = m_BaseActorState.Position;
            const WayPoint* w = navigate->FindNearestReachableWayPoint(p, nullptr, nullptr);
            if (w == nullptr)
                w = navigate->FindNearestVisibleWayPoint(p, 0);
            m_pNearestWayPoint = const_cast<WayPoint*>(w);
        }
    }

    if ((m_dwFlag & F_SPACE_FAILED) == 0 && m_SpaceId != -1)
        if (INpcSpace* space = NpcSpace(m_Manager))
            m_SpaceId = space->UpdateNpc(this, m_SpaceId);

    if (m_Status.dwPolicy[MOVE_POLICY] == MOVE_POLICY_STRAFE && IntervalDue(impl.StrafeTimer.timer, impl.StrafeTimer.interval))
        impl.StrafeTimer.timer.Start();
}

// ---- the stuck detector ------------------------------------------------------------------------

bool BaseNPC::RunStuckDetector()
{
    // Collects one velocity per step in a sliding window, compares the average with the speed
    // expected for the gait about once a second, and derives from that the report and the timer
    // that outlive the bare Stuck flag.
    Impl& m = *m_Impl;
    Impl::VelocityWindow& window = m.Velocity;
    const Vector3& position = m_BaseActorState.Position;
    if (m_BaseActorState.Gait == GAIT_STANDING)
    {
        // Standing empties the window, so speeds from before a halt are not mixed with those after
        // it.
        if (window.count > 0)
        {
            m.StuckSampleTimer.Stop();
            m.StuckEvaluationTimer.Stop();
            window.count = 0;
            window.sum = Vector3(0.0f, 0.0f, 0.0f);
        }
    }
    else if (!m.StuckSampleTimer.IsActive())
    {
        // The first moving step only notes where the NPC is; a velocity needs a second position.
        m.StuckSamplePosition = position;
        m.StuckSampleTimer.Start();
    }
    else
    {
        const float elapsed = m.StuckSampleTimer.GetTime();
        // Without measurable time nothing is stored, and the next step measures across the longer
        // span.
        if (elapsed > 1e-6f)
        {
            const Vector3 velocity = (position - m.StuckSamplePosition) * (1.0f / elapsed);
            if (window.count == STUCK_WINDOW)
            {
                // Takes the oldest sample out of the sum before it is overwritten, so sum stays
                // the total of the samples kept. The shift then leaves one free place, which keeps
                // the write below inside the array.
                window.sum -= window.samples[0];
                std::memmove(&window.samples[0], &window.samples[1], sizeof(Vector3) * (STUCK_WINDOW - 1));
                --window.count;
            }
            window.samples[window.count++] = velocity;
            window.sum += velocity;
            m.StuckSamplePosition = position;
            m.StuckSampleTimer.Start();
            if (!m.StuckEvaluationTimer.IsActive())
                m.StuckEvaluationTimer.Start();
        }
    }

    if (m.StuckEvaluationTimer.IsActive() && m.StuckEvaluationTimer.GetTime() > 1.0f && window.count == STUCK_WINDOW)
    {
        // The vectors are averaged before the length is taken, so movement to and fro cancels out:
        // +10 and -10 along one axis give 0, not 10.
        const float speed = (window.sum * (1.0f / float(window.count))).GetLength();
        const int32_t kind =
            m_BaseActorState.Gait == GAIT_RUNNING ? BaseActorTemplate::ST_RUN : BaseActorTemplate::ST_WALK;
        const float expected = m_Actor->GetStateSpeed(kind);
        // Two limits keep the flag from flickering. With an expected speed of 50, below 10 is
        // stuck and above 25 is free; in between the last verdict stands.
        if (speed < 0.2f * expected)
            m.Stuck = true;
        else if (speed > 0.5f * expected)
            m.Stuck = false;
        m.StuckEvaluationTimer.Start();
    }

    // The timer restarts on each call while stuck, so the report lasts about 0.3 s beyond the
    // moment the flag clears.
    if (m.Stuck)
    {
        m.ReportedStuck = true;
        m.AfterVelocityTimer.Start();
    }
    else if (m.ReportedStuck && (!m.AfterVelocityTimer.IsActive() || m.AfterVelocityTimer.GetTime() > 0.3f))
        m.ReportedStuck = false;
    // Runs for about a second at a time. If the NPC is still stuck after it stops, the next call
    // starts it again.
    if (m.Stuck && !m.StuckTimer.IsActive())
        m.StuckTimer.Start();
    else if (m.StuckTimer.IsActive() && m.StuckTimer.GetTime() > 1.0f)
        m.StuckTimer.Stop();
    // F_IGNORE_OBSTACLES hides only this return value; ReportedStuck, and with it IsReportedStuck,
    // keeps the real state.
    return m.ReportedStuck && (m_dwFlag & F_IGNORE_OBSTACLES) == 0;
}

namespace
{
// Writes the bits lowest byte first whatever the machine's own byte order, and moves the pointer
// on by 4. 1.0f is 0x3F800000 and becomes 00 00 80 3F.
void PutFloat(uint8_t*& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        *out++ = uint8_t(bits >> (8 * i));
}

// The reverse of PutFloat, and it must keep the same byte order.
float GetFloat(const uint8_t*& in)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= uint32_t(*in++) << (8 * i);
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}
} // namespace

void BaseNPC::Impl::VelocityWindow::Pack(uint8_t* out) const
{
    *out++ = uint8_t(count);
    *out++ = uint8_t(count >> 8);
    *out++ = 0;
    *out++ = 0;
    // The whole array is written, used or not, so the size is fixed: 4 bytes of header, 12 for
    // each entry and 12 for the sum. The caller must provide that much room.
    for (const Vector3& v : samples)
    {
        PutFloat(out, v.x);
        PutFloat(out, v.y);
        PutFloat(out, v.z);
    }
    PutFloat(out, sum.x);
    PutFloat(out, sum.y);
    PutFloat(out, sum.z);
}

bool BaseNPC::Impl::VelocityWindow::Unpack(const uint8_t* in)
{
    const uint16_t n = uint16_t(in[0] | (in[1] << 8));
    // Tested before any field is written, so a refused block leaves the window as it was. A larger
    // count would make the detector index past samples.
    if (n > VELOCITY_WINDOW)
        return false;
    in += 4;
    // From here the order of reads must mirror Pack exactly, as the data carries no field marks.
    count = n;
    for (Vector3& v : samples)
    {
        v.x = GetFloat(in);
        v.y = GetFloat(in);
        v.z = GetFloat(in);
    }
    sum.x = GetFloat(in);
    sum.y = GetFloat(in);
    sum.z = GetFloat(in);
    return true;
}

// ---- the periodic checks -----------------------------------------------------------------------

bool BaseNPC::ProbePath(uint32_t mask)
{
    // True means only that the navigation denied a simple way. Every case where the question
    // cannot be put, such as another movetype or no navigation, gives false.
    if (m_Status.dwStatusKind != STATUS_MOVE || m_Status.dwPolicy[MOVETYPE_POLICY] != MOVETYPE_POLICY_PATH)
        return false;
    Vector3 point;
    if (!GetMovePoint(&point))
        return false;
    INpcNavigation* navigate = NpcNavigation(m_Manager);
    if (navigate == nullptr)
        return false;
    const Vector3& position = m_BaseActorState.Position;
    const Vector3 d = HorizontalUnit(point - position);
    float length = m_BaseActorState.Gait == GAIT_RUNNING ? PROBE_RUNNING : PROBE_WALKING;
    const IPath* path = m_Status.pPath;
    if (path != nullptr && path->m_vFinish != nullptr)
    {
        // The probe does not reach past the finish: a running NPC 12 away from it probes 12
        // instead of 40, so things beyond do not count.
        const float toFinish = npcmove::AIDistance(position, *path->m_vFinish);
        if (toFinish < length)
            length = toFinish;
    }
    // Less than one unit from the finish there is nothing worth probing.
    if (length < 1.0f)
        return false;
    NavigateInfo info;
    info.pAsker = this;
    return !navigate->IsSimpleWay(position, position + d * length, mask, &info);
}

Object* BaseNPC::FindBlockingNPC()
{
    if (m_Status.dwStatusKind != STATUS_MOVE)
        return nullptr;
    INpcSpace* space = NpcSpace(m_Manager);
    INpcNavigation* navigate = NpcNavigation(m_Manager);
    if (space == nullptr || navigate == nullptr)
        return nullptr;
    const Vector3& position = m_BaseActorState.Position;
    const float length = m_BaseActorState.Gait == GAIT_RUNNING ? PROBE_RUNNING : PROBE_WALKING;
    Object* found[8];
    // The segment starts 2 above the position and is the move direction times 44 when running or
    // 30.25 when walking. NotSelf keeps the NPC from finding itself, and at most 8 are returned.
    const int32_t n = space->FindNpcsOnSegment(position + Vector3(0.0f, 2.0f, 0.0f), m_MoveDirection * (1.1f * length),
                                               found, 8, &NotSelf, this);
    Object* nearest = nullptr;
    float best = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        // Squared distances order the same way as plain ones, so no root is needed.
        const float d = (found[i]->GetPositionRef() - position).GetSquaredLength();
        if (nearest == nullptr || d < best)
        {
            nearest = found[i];
            best = d;
        }
    }
    if (nearest == nullptr)
        return nullptr;
    NavigateInfo info;
    info.pAsker = this;
    // The nearest one counts only if a simple way leads to him; if none does, the others further
    // off are not tried.
    return navigate->IsSimpleWay(position, nearest->GetPositionRef(), INpcNavigation::DEFAULT_METHOD, &info) ? nearest
                                                                                                            : nullptr;
}

void BaseNPC::CheckBlockingNPC()
{
    if (!IntervalDue(m_BlockCheckTimer.timer, m_BlockCheckTimer.interval))
        return;
    m_BlockCheckTimer.timer.Start();
    // The flag must be earned again at each due check, so it drops by itself once the blocker is
    // gone.
    m_dwFlag &= ~F_BLOCKED_BY_NPC;
    Object* blocker = FindBlockingNPC();
    if (blocker != nullptr)
    {
        bool answered = false;
        if (m_pMessageReceiver != nullptr)
        {
            utility::Variant values[2] = {
                utility::Variant::MakeDWORD(m_dwRequestId),
                utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, blocker)};
            // A true answer from the receiver rules out the hold below.
            answered = m_pMessageReceiver->OnMessage(MSG_NPC_AHEAD, values);
        }
        const BaseNPC* other = blocker->IsNpc() ? static_cast<const BaseNPC*>(blocker) : nullptr;
        // Only an NPC that stands or waits can cause a hold; one that is walking is expected to
        // clear the way.
        const bool stands = other != nullptr && (other->GetStatus().dwStatusKind == STATUS_STAND ||
                                                 other->GetStatus().dwPolicy[MOVE_POLICY] == MOVE_POLICY_WAIT);
        const Vector3& position = m_BaseActorState.Position;
        const Vector3& at = blocker->GetPositionRef();
        INpcSpace* space = NpcSpace(m_Manager);
        if (m_Status.dwPolicy[MOVETYPE_POLICY] == MOVETYPE_POLICY_PATH && !answered && stands && space != nullptr &&
            npcmove::AIDistance(position, at) <= BLOCKER_NEAR)
        {
            Door* doors[1];
            // A box 10 units on each side around the blocker; a single door is enough, so only one
            // is asked for.
            const Box3 box{{at.x - 5.0f, at.y - 5.0f, at.z - 5.0f}, {at.x + 5.0f, at.y + 5.0f, at.z + 5.0f}};
            if (space->FindDoorsInBox(box, doors, 1) > 0)
            {
                const Vector3& door = doors[0]->m_Position;
                // The door must lie past the blocker as seen from the NPC. On a line with the NPC
                // at 0 and the blocker at 10, a door at 13 gives 3 * 13 > 0 and 13 > 3, so it
                // counts; a door at 8 gives -2 * 8 and does not.
                const bool beyond = (door - at).Dot(door - position) > 0.0f &&
                                    npcmove::AIDistance(door, position) > npcmove::AIDistance(door, at);
                // A blocker at a door holds the NPC up for at most 10 s; only once the 20 s
                // timer has run out may a new detection hold it again.
                if (beyond && (!m_BlockedTimer.IsActive() || m_BlockedTimer.GetTime() <= BLOCKED_HOLD))
                {
                    m_dwFlag |= F_BLOCKED_BY_NPC;
                    // Started only at the first detection, so later ones do not lengthen the hold.
                    if (!m_BlockedTimer.IsActive())
                        m_BlockedTimer.Start();
                }
            }
        }
    }
    // Past 20 s the timer stops and a new hold is possible; between 10 and 20 s it runs on as a
    // pause with the flag down; before 10 s a vanished blocker stops it, so the next one gets a
    // full hold.
    if (m_BlockedTimer.IsActive())
    {
        const float t = m_BlockedTimer.GetTime();
        if (t > BLOCKED_RESET)
            m_BlockedTimer.Stop();
        else if (t > BLOCKED_HOLD)
            m_dwFlag &= ~F_BLOCKED_BY_NPC;
        else if ((m_dwFlag & F_BLOCKED_BY_NPC) == 0)
            m_BlockedTimer.Stop();
    }
}

void BaseNPC::RunMovementChecks()
{
    if ((m_dwCheckFlags & CHECK_STUCK) != 0)
        RunStuckDetector(); // the answer is kept for the tasks; the stuck timer makes the steering wait

    if ((m_dwCheckFlags & CHECK_DIRECT_WAY) != 0 &&
        IntervalDue(m_DirectWayCheckTimer.timer, m_DirectWayCheckTimer.interval))
    {
        m_DirectWayCheckTimer.timer.Start();
        const uint32_t movetype = m_Status.dwPolicy[MOVETYPE_POLICY];
        // A path is tested only while its m_fDistance is above 10; an arrival is tested at any
        // distance.
        const bool far = movetype == MOVETYPE_POLICY_PATH && m_Status.pPath != nullptr && m_Status.pPath->m_fDistance > 10.0f;
        Vector3 point;
        INpcNavigation* navigate = NpcNavigation(m_Manager);
        if ((far || movetype == MOVETYPE_POLICY_ARRIVE) && navigate != nullptr && GetMovePoint(&point))
        {
            NavigateInfo info;
            info.pAsker = this;
            if (!navigate->IsSimpleWay(m_BaseActorState.Position, point, INpcNavigation::DEFAULT_METHOD, &info))
                SendMessage(MSG_WAY_BLOCKED, utility::Variant::MakeDWORD(0));
        }
    }

    // This one timer paces both probes below; the path probe must also wait for its own limit.
    IntervalTimer& probe = m_Impl->ObstacleProbeTimer;
    if (IntervalDue(probe.timer, probe.interval))
    {
        probe.timer.Start();
        INpcObstacles* obstacles = NpcObstacles(m_Manager);
        // The cheap tests come first, so with no obstacles registered no way is probed.
        if ((m_dwCheckFlags & CHECK_OBSTACLE_PROBE) != 0 && obstacles != nullptr && obstacles->GetCount() > 0 &&
            ProbePath(INpcNavigation::USE_DYNAMIC_OBJECTS))
            SendMessage(MSG_WAY_BLOCKED, utility::Variant::MakeDWORD(0));
        if ((m_dwCheckFlags & CHECK_PATH_PROBE) != 0 && (m_BaseActorState.StateWord & AS_IN_WORLD) != 0 &&
            LimitDue(m_PathProbeTimer))
        {
            // After a clear probe the timer stays stopped, so the next round may probe again.
            // After a hit the 1 s delay spaces the messages out.
            m_PathProbeTimer.Stop();
            if (ProbePath(INpcNavigation::USE_STATIC_ACTORS | INpcNavigation::USE_PLAYERS))
            {
                SendMessage(MSG_NPC_IN_PATH, utility::Variant::MakeDWORD(0));
                SetPathProbeDelay(1.0f);
            }
        }
    }

    if ((m_dwCheckFlags & CHECK_BLOCKING_NPC) != 0 && (m_BaseActorState.StateWord & AS_IN_WORLD) != 0)
        CheckBlockingNPC();
}

void BaseNPC::CheckDoor()
{
    INpcDoors* rooms = NpcDoors(m_Manager);
    if (rooms == nullptr)
        return;
    // Looks from 5 above the position, both for the remembered door and for a new one.
    const Vector3 from = m_BaseActorState.Position + Vector3(0.0f, 5.0f, 0.0f);
    const bool alarm = (m_dwFlag & F_DOOR_ALARM) != 0;
    // With the alarm flag set the search is not limited to near doors, and F_DOOR_AHEAD is not
    // raised below, so each check searches and reports anew.
    const bool nearOnly = !alarm;
    if ((m_dwFlag & F_DOOR_AHEAD) != 0 && m_pDoor != nullptr)
    {
        // The same door on the way under the same request has been dealt with already. A new
        // request id makes it be handled again.
        if (INpcDoors::IsDoorOnWay(from, m_MoveDirection, m_pDoor, nearOnly) && m_dwRequestId == m_dwDoorRequestId)
            return;
    }
    m_dwFlag &= ~F_DOOR_AHEAD;
    Door* door = rooms->FindDoorOnWay(from, m_MoveDirection, nearOnly);
    if (door == nullptr)
        return;
    m_pDoor = door;
    m_dwDoorRequestId = m_dwRequestId;
    if (!alarm)
        m_dwFlag |= F_DOOR_AHEAD;
    // A door with neither flag set is remembered, but nothing is sent or unlocked for it.
    if ((door->m_Flags & (Door::DOOR_OPEN | Door::DOOR_CLOSED)) == 0)
        return;
    const utility::Variant value = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_DOOR, door);
    if (rooms->CanActorPassDoor(this, door))
    {
        if ((door->m_Flags & Door::DOOR_LOCKED) != 0)
            rooms->UnlockDoor(this, door);
    }
    else
    {
        SendMessage(MSG_DOOR_CLOSED, value);
        // Dropping the flag makes the next check find the door afresh, so the message repeats as
        // long as the NPC heads for a door it cannot pass.
        m_dwFlag &= ~F_DOOR_AHEAD;
    }
    // Sent for a closed door whether or not the NPC may pass it, and after MSG_DOOR_CLOSED when
    // both apply.
    if ((door->m_Flags & Door::DOOR_CLOSED) != 0)
        SendMessage(MSG_DOOR_ALARM, value);
}

} // namespace Vesk::kavrel::ai
