// The NPC's steering: one routine per movetype (along a path, following an object, arriving at a
// point) fills the step's move result with the direction to move in, the direction to face and
// the flags that make the step wait, resume, walk, run or report arrival; the two tests they
// share (must the NPC wait, may it run); and the direction choices of stepping aside.
#include <cmath>

#include "AI/foundation/AI_Angle.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_Manager.h"
#include "AI/npc/AI_NpcSpace.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/npc/AI_WayPoint.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr float PI = 3.14159265f;
constexpr float WAIT_TURN = 2.0420351f;      // 117 degrees
constexpr float RUN_TURN_ROOM = 1.5707964f;  // 90 degrees
constexpr float RUN_TURN_OUTER = 2.5132742f; // 144 degrees
constexpr float WALK_AHEAD = 1.0995574f;     // 63 degrees
constexpr float WALK_BEHIND = 2.3561945f;    // 135 degrees

bool IsFinite(const Vector3& v)
{
    // The y part goes unchecked, so a vector with a broken height still passes and gives a
    // heading.
    return std::isfinite(v.x) && std::isfinite(v.z);
}

utility::Angle AngleOf(const Vector3& v)
{
    // A bad vector is reported here and then replaced by the default angle, so no NaN enters the
    // turn comparisons.
    npcmove::Check(IsFinite(v), "_finite(vAxis.x) != FALSE && _finite(vAxis.z) != FALSE");
    return IsFinite(v) ? utility::Angle(v) : utility::Angle();
}

// (x, 0, z) normalised when it has a length; left as it is otherwise.
Vector3 Horizontal(const Vector3& v)
{
    Vector3 h(v.x, 0.0f, v.z);
    const float length = h.GetLength();
    // A vector with almost no horizontal length comes back whole, height included: (3, 5, 4) gives
    // (0.6, 0, 0.8), but (0, 5, 0) stays (0, 5, 0). This avoids a division by zero.
    return length > 1e-6f ? h * (1.0f / length) : v;
}

bool WayPointForbidsRunning(const WayPoint* w)
{
    // A GUID of 0 and NO_ID both count as having none; a waypoint with any other GUID forbids
    // running even without F_FIXED.
    return (w->GetFlag() & WayPoint::F_FIXED) != 0 || (w->m_dwGUID != 0 && w->m_dwGUID != WayPoint::NO_ID);
}

// The standing NPCs (other than the asker) whose boxes meet the box.
bool StandingNpcIn(Manager* manager, const Box3& box, const BaseNPC* self)
{
    INpcSpace* space = manager != nullptr ? GetNpcSpace(manager) : nullptr;
    // Without a manager or a space the place counts as free, so the NPC keeps heading for its
    // finish.
    if (space == nullptr)
        return false;
    Object* found[8];
    const int32_t n = space->FindNpcsInBox(box, found, 8);
    for (int32_t i = 0; i < n; ++i)
    {
        if (found[i] == self || !found[i]->IsNpc())
            continue;
        const BaseNPC::BaseActorState& state = static_cast<const BaseNPC*>(found[i])->GetBaseActorState();
        // Boxes that merely touch count as overlapping, and all three axes must meet, so an NPC on
        // another floor does not count.
        const bool overlaps = state.Box.min.x <= box.max.x && state.Box.max.x >= box.min.x &&
                              state.Box.min.y <= box.max.y && state.Box.max.y >= box.min.y &&
                              state.Box.min.z <= box.max.z && state.Box.max.z >= box.min.z;
        if (overlaps && state.Gait == BaseNPC::GAIT_STANDING)
            return true;
    }
    return false;
}
} // namespace

// ---- the shared tests --------------------------------------------------------------------------

bool BaseNPC::IsArrivingByStrafe() const
{
    const IntervalTimer& strafe = m_Impl->StrafeTimer;
    return m_Status.dwStatusKind == STATUS_MOVE && m_Status.dwPolicy[MOVETYPE_POLICY] == MOVETYPE_POLICY_ARRIVE &&
           m_Status.dwPolicy[MOVE_POLICY] == MOVE_POLICY_STRAFE && strafe.timer.IsActive() &&
           strafe.timer.GetTime() < strafe.interval;
}

namespace
{
bool CustomException(uint32_t current, uint32_t requested, uint32_t remembered)
{
    // While one of these holds, a playing custom animation is no reason to wait. The last case
    // covers a custom move interrupted by a wait, which could otherwise not resume while its
    // animation plays.
    return current == BaseNPC::MOVE_POLICY_CUSTOM || requested == BaseNPC::MOVE_POLICY_CUSTOM ||
           (current == BaseNPC::MOVE_POLICY_WAIT && remembered == BaseNPC::MOVE_POLICY_CUSTOM);
}
} // namespace

bool BaseNPC::HasWaitingCondition() const
{
    // Tested ahead of F_FORCE_MOVE, so even a forced move waits on a dirty position. Force lifts
    // just the timers and the door and NPC flags below, not the custom animation or the turn.
    if ((m_dwFlag & F_DIRTY_POSITION) != 0)
        return true;
    if ((m_dwFlag & F_FORCE_MOVE) == 0 &&
        (m_Impl->StuckTimer.IsActive() || m_Impl->HoldTimer.IsActive() ||
         (m_dwFlag & (F_DOOR_AHEAD | F_BLOCKED_BY_NPC)) != 0))
        return true;
    if (!CustomException(m_Status.dwPolicy[MOVE_POLICY], m_NewPolicy[MOVE_POLICY], m_dwBaseMovePolicy) &&
        IsUsingCustomAnimation())
        return true;
    // Body::ReadActorState sets bit 0 while the character plays a turn standing or crouching;
    // walking on would cut across that turn.
    return (m_Impl->body.m_ActorState & 1) != 0;
}

bool BaseNPC::MustWait(float angle, IPath* path) const
{
    // The angle is the turn in radians from the torso to the wanted facing. The general conditions
    // come first, then the waypoint, the path's end and last the size of the turn, so a small
    // angle cannot override an earlier reason to wait.
    if (HasWaitingCondition())
        return true;
    const bool force = (m_dwFlag & F_FORCE_MOVE) != 0;
    const uint32_t move = m_Status.dwPolicy[MOVE_POLICY];
    const WayPoint* w = path != nullptr ? path->m_WayPoint : nullptr;
    if (!force && w != nullptr)
    {
        if ((w->m_RuntimeFlags & WayPoint::RF_BLOCKED) != 0)
            return true;
        // A held waypoint stops a relaxed NPC that is not running, unless it is the one this NPC
        // holds itself; without that exception it would wait on its own hold.
        if ((m_dwFlag & F_IGNORE_OBSTACLES) == 0 && w != m_pHeldWayPoint && m_AttentionLevel == ATTENTION_RELAX &&
            move != MOVE_POLICY_RUN && (w->m_RuntimeFlags & WayPoint::RF_HELD) != 0)
            return true;
    }
    // F_FORCE_MOVE is not consulted here: a forced NPC also waits at the end of its path unless
    // F_NO_WAIT_ON_PATH_END is set.
    if ((m_dwFlag & F_NO_WAIT_ON_PATH_END) == 0 && path != nullptr && path->IsComplete())
        return true;
    if (move == MOVE_POLICY_CUSTOM || force || (m_dwFlag & F_IGNORE_PATH_DELTA_MUST_WAIT) != 0 || angle <= WAIT_TURN)
        return false;
    // For a turn beyond the limit the gait decides. At 120 degrees (2.09 > 2.04) a standing NPC
    // waits and a running one carries on; at 110 degrees (1.92) this point is not reached.
    switch (m_BaseActorState.Gait)
    {
    case GAIT_STANDING:
        return true;
    case GAIT_RUNNING:
        return false;
    default:
        return (m_BaseActorState.StateWord & AS_STAND_TYPE_1) == 0;
    }
}

bool BaseNPC::MayRun(float angle, IPath* path, const WayPoint* waypoint) const
{
    const uint32_t requested = m_NewPolicy[MOVE_POLICY];
    // These requests skip every test below, including the turn limit and the path's end.
    if (requested == MOVE_POLICY_FAST_STRAFE || requested == MOVE_POLICY_RUN_BACKWARD ||
        requested == MOVE_POLICY_RUN_CROUCH)
        return true;
    // F_IGNORE_OBSTACLES lifts the timer, the waiting conditions and the waypoint's ban, but the
    // turn limit and the completed path still apply.
    if ((m_dwFlag & F_IGNORE_OBSTACLES) == 0)
    {
        if (m_Impl->NoRunTimer.IsActive() || HasWaitingCondition())
            return false;
        if (waypoint != nullptr && WayPointForbidsRunning(waypoint))
            return false;
    }
    // A turn of 120 degrees (2.09) may be run with RoomId -1, where the limit is 2.51, but not in
    // a room, where it is 1.57.
    const float limit = m_BaseActorState.RoomId == -1 ? RUN_TURN_OUTER : RUN_TURN_ROOM;
    if (angle > limit)
        return false;
    return !(path != nullptr && path->IsComplete());
}

// ---- the routines ------------------------------------------------------------------------------

void BaseNPC::SteerAlongPath(MoveResult& result, bool keepFacing)
{
    IPath* path = m_Status.pPath;
    npcmove::Check(path != nullptr, "path != NULL");
    if (path == nullptr)
        return;
    const Vector3& position = m_BaseActorState.Position;
    // The path is updated before its direction, completion and waypoint are read, so that the
    // tests below judge this step's position.
    path->Update(position, m_MoveDirection);
    result.move = path->m_vDirection;
    result.face = GetBodyDirection(result.move);
    // Measured to the facing rather than the move direction, so a move made sideways or backwards
    // is not in itself taken for a large turn.
    const float angle = utility::Angle::Difference(AngleOf(result.face), m_Impl->body.m_TorsoAngle);
    const uint32_t move = m_Status.dwPolicy[MOVE_POLICY];
    const bool running = m_BaseActorState.Gait == GAIT_RUNNING;

    if (path->IsComplete())
    {
        if ((m_dwFlag & F_FORCE_MOVE) == 0 && move != MOVE_POLICY_FAST_STRAFE && running)
            result.flags |= MoveResult::F_WALK;
        result.flags |= MoveResult::F_ARRIVED;
    }
    else if ((m_dwFlag & F_NPCSAFE_TARGET_POSITION) != 0 && path->m_vFinish != nullptr)
    {
        const Vector3& finish = *path->m_vFinish;
        const Box3 box{{finish.x - 5.0f, finish.y - 5.0f, finish.z - 5.0f},
                       {finish.x + 5.0f, finish.y + 5.0f, finish.z + 5.0f}};
        // With another NPC standing on the finish, arrival is reported early, from up to 400 units
        // away, instead of pushing for an occupied spot. A finish at x = 100 is tested from 95 to
        // 105.
        if (npcmove::AIDistance(position, finish) < 400.0f && StandingNpcIn(m_Manager, box, this))
            result.flags |= MoveResult::F_ARRIVED;
    }

    if (move == MOVE_POLICY_WAIT)
    {
        // An NPC already waiting gets no second F_WAIT; it either resumes or stays as it is.
        if (!MustWait(angle, path))
            result.flags |= MoveResult::F_RESUME;
    }
    else if (MustWait(angle, path))
    {
        result.flags |= MoveResult::F_WAIT;
        // Leaves before the gait and the hold are set, so a step that starts a wait asks for
        // neither.
        return;
    }

    if (!keepFacing && (move == MOVE_POLICY_RUN || move == MOVE_POLICY_RUN_BACKWARD))
    {
        // A flag is raised only where the actual gait and the permission disagree, so an NPC
        // already running with leave to run gets none.
        const bool may = MayRun(angle, path, path->m_WayPoint);
        if (!running && may)
            result.flags |= MoveResult::F_RUN;
        else if (running && !may)
            result.flags |= MoveResult::F_WALK;
    }
    result.hold = (m_dwFlag & F_HOLD_WAYPOINTS) != 0 ? const_cast<WayPoint*>(path->m_WayPoint) : nullptr;
}

void BaseNPC::SteerFollow(MoveResult& result, bool keepFacing)
{
    Object* target = m_Status.pTarget;
    if (target == nullptr)
        return;
    const Vector3 offset = m_Status.vTargetOffset.Get();
    // The offset should be longer than 0.1.
    npcmove::Check(offset.GetSquaredLength() > 1e-2f, "vDif.GetSquaredLength() > 1e-2f");
    const Vector3& position = m_BaseActorState.Position;
    const Vector3 heading =
        target->IsNpc() ? static_cast<const BaseNPC*>(target)->GetMoveDirection() : target->GetDirection();
    const Vector3 follow = npcmove::FollowPoint(target->GetPositionRef(), heading, offset);
    const Vector3 d = follow - position;
    float c = d.GetLength();
    // Within 2.5 units the old direction is kept: so near the point small shifts would swing it
    // about, and a distance of 0 could not be divided by.
    result.move = c > 2.5f ? d * (1.0f / c) : m_MoveDirection;

    // With an offset 10 long and the target 8 away, 100 > 64 holds the NPC back rather than
    // letting it close in further.
    const bool tooClose = (m_dwFlag & F_LIMITED_FOLLOW) != 0 &&
                          offset.GetSquaredLength() > (target->GetPositionRef() - position).GetSquaredLength();
    if (tooClose || (target->IsStill() && c < 2.0f) || c < 1.0f)
    {
        result.move = m_MoveDirection;
        // Zero stands for "there" in the tests below. At 1.5 units from the point a still target
        // gives 0 and a wait, while a moving one leaves 1.5 and lets a waiting NPC resume.
        c = 0.0f;
        result.face = GetBodyDirection(result.move);
    }
    else if (c < 5.0f)
    {
        const Vector3 wanted = GetBodyDirection(result.move);
        utility::Angle face = AngleOf(m_FaceDirection);
        // Between arrival and 5 units the facing turns by at most PI times the time step, so the
        // body does not snap round; a step of 0.1 allows about 18 degrees.
        face.RotateTowards(AngleOf(wanted), PI * GetAITimeStep());
        const float a = face.Get();
        const Vector3 turned(-std::sin(a), 0.0f, -std::cos(a));
        result.face = turned.GetSquaredLength() > 0.01f ? turned : wanted;
    }
    else
        result.face = GetBodyDirection(result.move);

    // The directions are already filled in; a caller that keeps the facing gets them without any
    // wait or resume flag.
    if (keepFacing)
        return;
    const uint32_t move = m_Status.dwPolicy[MOVE_POLICY];
    if (HasWaitingCondition())
    {
        if (move != MOVE_POLICY_WAIT)
            result.flags |= MoveResult::F_WAIT;
        return;
    }
    // A waiting NPC resumes as soon as it is past 1 unit; beyond 40 units F_RESUME is raised
    // whatever the move policy is.
    if (c <= 1.0f)
    {
        if (move != MOVE_POLICY_WAIT)
            result.flags |= MoveResult::F_WAIT;
    }
    else if ((c < 40.0f && move == MOVE_POLICY_WAIT) || c > 40.0f)
        result.flags |= MoveResult::F_RESUME;
}

void BaseNPC::SteerArrive(MoveResult& result, bool keepFacing)
{
    const Vector3 goal = m_Status.vArrivePoint.Get();
    const Vector3 from = m_Status.vFromPoint.Get();
    const Vector3& position = m_BaseActorState.Position;
    const Vector3 d = goal - position;
    // Distance alone would miss a step that jumps over the goal. From (0, 0, 0) to (10, 0, 0), a
    // position of (11, 0, 3) gives a dot product of -10, which counts as arrived.
    const float distance = npcmove::AIDistance(position, goal);
    // Passed as seen from where the NPC set out (sideways past it, say).
    const bool arrived = distance < 0.5f || d.Dot(goal - from) < 0.0f;
    result.move = (arrived ? m_MoveDirection : Horizontal(d)).GetNormalized();
    // Almost on the goal, the present facing is kept so that the NPC does not turn on the spot.
    result.face = distance > 0.01f ? GetBodyDirection(result.move) : m_FaceDirection;

    if (keepFacing)
        return;
    const uint32_t move = m_Status.dwPolicy[MOVE_POLICY];
    // Comes before the arrival test, so an NPC held up at its goal reports F_ARRIVED once the
    // condition has cleared.
    if (HasWaitingCondition())
    {
        if (move != MOVE_POLICY_WAIT)
            result.flags |= MoveResult::F_WAIT;
        return;
    }
    if (arrived)
    {
        if (move != MOVE_POLICY_WAIT)
            result.flags |= MoveResult::F_WAIT;
        result.flags |= MoveResult::F_ARRIVED;
    }
    else if (move == MOVE_POLICY_WAIT)
        result.flags |= MoveResult::F_RESUME;
}

// ---- stepping aside ----------------------------------------------------------------------------

uint32_t BaseNPC::ChooseStrafeSide(const Vector3& point) const
{
    const Vector3 v = point - m_BaseActorState.Position;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const float torso = m_Impl->body.m_TorsoAngle.Get();
    const float toLeft = utility::Angle::Difference(torso, AngleOf(up.Cross(v)));
    const float toRight = utility::Angle::Difference(torso, AngleOf(v.Cross(up)));
    // The two cross products point to opposite sides of the line to the point, and the side nearer
    // the torso's heading wins; a tie goes left.
    return toLeft > toRight ? STRAFE_POLICY_RIGHT : STRAFE_POLICY_LEFT;
}

uint32_t BaseNPC::ChooseMovePolicyForPoint(const Vector3& point) const
{
    // At 30 degrees off the torso the NPC walks, at 90 it strafes and at 150 it walks backward;
    // exactly on either limit it strafes.
    const float a = utility::Angle::Difference(AngleOf(point - m_BaseActorState.Position),
                                               m_Impl->body.m_TorsoAngle.Get());
    if (a < WALK_AHEAD)
        return MOVE_POLICY_WALK;
    if (a > WALK_BEHIND)
        return MOVE_POLICY_WALK_BACKWARD;
    return MOVE_POLICY_STRAFE;
}

} // namespace Vesk::kavrel::ai
