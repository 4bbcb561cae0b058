// The idle guarder task: where it starts, the choice between standing and a short walk, the look
// along the most open direction, the danger animations, noises, and the end at attention relax.
#include "AI/tasks/routine/AI_TaskIdleGuarder.h"

#include <cmath>
#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

// The guard alternates between standing watch in STATE_IDLE and a short walk in
// STATE_PATROL_POINT, and Init picks which comes first. Entering STATE_IDLE settles where he
// faces, plays the danger wait and draws the delay until the next walk. A walk is a chain of
// answers: EnterState requests a point, OnQueryResult turns it into a path request, OnStateSetPath
// starts the movement and OnStateMoveEnd brings him back to standing. A missing point or path also
// leads back to STATE_IDLE. SelectNextState applies the time limits, while the danger timer, head
// timer and start flag carry over from one state to the next.
VESK_IMPL_TASK_CLASS(TaskIdleGuarder, TaskIdleGuarder::POOL_SIZE)

IBaseTaskData* NewTaskIdleGuarder(Actor* actor, TaskDeclaration* declaration)
{
    return TaskIdleGuarder::NewTask(actor, declaration);
}

namespace
{
// The box round the guard in which a door or an object is worth a walk.
constexpr float REASON_HALF_WIDTH = 16.0f;
constexpr float REASON_HALF_HEIGHT = 5.0f;
// The waypoint flag that marks a place worth a walk.
constexpr uint8_t WAYPOINT_WORTH_A_WALK = 0x2;
constexpr float WALK_CHANCE = 0.1f;
constexpr float IDLE_EVENT_CHANCE = 0.5f;
// The random field's weight and the candidates' navigation test of the patrol point query.
constexpr uint32_t FIELD_RANDOM = 7;
constexpr float RANDOM_WEIGHT = 0.25f;
constexpr uint32_t POINT_TEST = 0x7C0;
constexpr float POINT_MIN = 30.0f;
constexpr float POINT_MAX = 100.0f;
// The spread round the found point.
constexpr float POINT_SPREAD = 20.0f;
// The NPC's enemy record flag under which the head follows the enemy.
constexpr uint32_t ENEMY_KNOWN_POSITION = EnemyInformation::F_KNOW_POSITION;
// The sight test of a noise.
constexpr uint32_t NOISE_SIGHT_FLAGS = 7;
// The character's state bit that keeps a guarder's walk plain: he carries a body.
constexpr uint16_t WALK_KEPT_PLAIN = BaseNPC::AS_CARRIES_CHILD;
constexpr float MIN_DIRECTION = 0.01f;

// Scales Rand() so that 0 gives 0.0, 16384 gives about 0.5 and 32767 gives 1.0.
float Uniform()
{
    return float(Rand()) / 32767.0f;
}

// Linear between the two ends: a range of 10 to 22 with a draw of 0.5 gives 16.
float UniformRange(float from, float to)
{
    return from + (to - from) * Uniform();
}

// Gives null for a null actor and also when the component found under the class id is not a T, so
// callers must test the result before using it.
template <class T> T* ComponentOf(Actor* actor)
{
    return actor != nullptr ? dynamic_cast<T*>(GetComponentAt(actor->GetManager(), T::ClassId)) : nullptr;
}

// The sizes are half extents and y is the height: 16 and 5 make a box 32 wide, 32 deep and 10
// high, centred on the point.
Box3 BoxAround(const Vector3& at, float halfWidth, float halfHeight)
{
    Box3 box;
    box.min = Vector3(at.x - halfWidth, at.y - halfHeight, at.z - halfWidth);
    box.max = Vector3(at.x + halfWidth, at.y + halfHeight, at.z + halfWidth);
    return box;
}

// Sends the rotation policy and its angle in one status, so that the body gets the policy together
// with the angle it has to turn to.
void TurnTo(Actor& npc, const Vector3& direction)
{
    BaseNPC::PolicyStatus status;
    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    status.fBodyAngle = utility::Angle(direction).Get();
    npc.SetPolicyStatus(status);
}
} // namespace

TaskIdleGuarder::TaskIdleGuarder(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
}

TaskIdleGuarder::~TaskIdleGuarder() = default;

// A state of the guarder without a name gives an empty string, not null, so the result can be
// printed directly.
const char* TaskIdleGuarder::GetStateName(int32_t state)
{
    if (state < STATE_FIRST)
        return StateTask::GetStateName(state);
    return state == STATE_PATROL_POINT ? "STATE_PATROL_POINT" : "";
}

bool TaskIdleGuarder::RunsTimedCommand() const
{
    return m_Parent != nullptr && m_Parent->IsWaiting();
}

// The checks run from a marked waypoint to the box search to chance, and the first that succeeds
// ends the search. The parent is used without a test here, so the caller must have checked it, as
// Init does.
bool TaskIdleGuarder::HasReasonToWalk()
{
    const WayPoint* waypoint = m_Parent->GetNearestWayPoint();
    if (waypoint != nullptr && (waypoint->GetFlag() & WAYPOINT_WORTH_A_WALK) != 0)
        return true;
    if (auto* space = ComponentOf<Space>(m_Parent))
    {
        const Vector3& at = m_Parent->GetPositionRef();
        const Box3 box = BoxAround(at, REASON_HALF_WIDTH, REASON_HALF_HEIGHT);
        // One slot is enough, because only the presence of a door matters and not which one it is.
        // The object search below works the same way.
        Door* doors[1] = {};
        if (space->FindDoorsInBox(box, doors, 1) > 0)
            return true;
        Object* objects[1] = {};
        if (space->FindObjectsInBox(box, objects, 1, nullptr, nullptr, at) > 0)
            return true;
    }
    // With nothing of interest near, about one guard in ten still starts with a walk.
    return Uniform() < WALK_CHANCE;
}

void TaskIdleGuarder::Init()
{
    if (m_Parent == nullptr)
        return;
    if (HasReasonToWalk())
    {
        SetState(STATE_PATROL_POINT, true);
        return;
    }
    // The flag has to be set before SetState, because PlayDangerWait reads it when STATE_IDLE is
    // entered. A guard who starts with a walk never gets it, so his first wait plays from the
    // plain animation name.
    if (Uniform() < IDLE_EVENT_CHANCE)
        m_Flags |= F_START_AT_IDLE_EVENT;
    SetState(STATE_IDLE, true);
}

// Takes the place of the state task's choice: no logic, no change by name.
int32_t TaskIdleGuarder::SelectNextState(int32_t state, float stateTime)
{
    if (m_Parent == nullptr)
        return state;
    // This test comes before the state's own limits and so wins over them. At attention relax a
    // walk that passes 20 s ends the task instead of returning to STATE_IDLE, and a patrol delay
    // of 21 s is not reached.
    if (stateTime > EXIT_TIME && m_Parent->GetAttention() == BaseNPC::ATTENTION_RELAX)
        return STATE_EXIT;
    if (state == STATE_IDLE)
    {
        // The delay was drawn on entering STATE_IDLE, between 10 and 22 s. A timed wait only holds
        // the walk back: once it is over, the next choice can start the walk at once.
        if ((m_Parent->GetConfig() & Actor::CONFIG_DONT_WALK_GUARDER) == 0 && stateTime > m_fPatrolDelay &&
            !RunsTimedCommand())
            return STATE_PATROL_POINT;
        return state;
    }
    // The limit counts from entering the state, so the wait for the point and for the path is part
    // of the 20 s. It also frees a guard whose answer does not come.
    if (state == STATE_PATROL_POINT && stateTime > PATROL_POINT_TIME)
        return STATE_IDLE;
    return state;
}

// Builds step points round the guard, lets the tactical service choose the best against a locked
// field with static obstacles, and reduces the choice to a flat direction. The output is written
// only when the result is true.
bool TaskIdleGuarder::FindOpenDirection(Vector3* out)
{
    auto* field = ComponentOf<TacticalField>(m_Parent);
    auto* service = ComponentOf<TacticalService>(m_Parent);
    if (field == nullptr || service == nullptr)
        return false;
    const Vector3& at = m_Parent->GetPositionRef();
    // Both components are tested before this Lock, and nothing returns between here and Unlock, so
    // the field is released on each path.
    field->Lock(m_Parent, BoxAround(at, FIELD_HALF_WIDTH, FIELD_HALF_HEIGHT), OPEN_FIELD_MODE);
    field->SetFieldFlag(TacticalField::FIELD_STATIC_OBSTACLES);
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    Vector3 points[MAX_STEP_POINTS];
    const int32_t n = service->BuildStepPoints(points, MAX_STEP_POINTS, at, STEP_LENGTH, &filter);
    bool found = false;
    if (n > 0)
    {
        // The count is capped at the array's size, so the selection cannot read past the 128
        // points.
        const TacticalService::Result best =
            service->SelectBestPoint(points, n < MAX_STEP_POINTS ? n : MAX_STEP_POINTS, at, STEP_LENGTH, field, &filter);
        if (best.found)
        {
            Vector3 to = best.point - at;
            to.y = 0.0f;
            const float length = to.GetLength();
            // A best point straight above, below or at the guard has no horizontal direction.
            // Without this test the division below would be by zero or nearly so.
            if (length >= 1e-6f)
            {
                *out = to * (1.0f / length);
                found = true;
            }
        }
    }
    field->Unlock();
    return found;
}

// Starts the wait animation named by the declaration and sets when UpdateState sends the next idle
// event. Without a name nothing changes, and the start flag stays set for a later call.
void TaskIdleGuarder::PlayDangerWait()
{
    const char* name = m_Declaration != nullptr ? m_Declaration->FindCustomString("DangerWaitAnimation") : nullptr;
    if (name == nullptr || name[0] == '\0')
        return;
    // What remains of a running wait is added to the new limit. With a limit of 5 s and 3 s
    // passed, 2 s are left, so the plain branch sets between 3 and 5 s.
    float left = 0.0f;
    if (m_DangerTimer.IsActive() && m_DangerTimer.GetTime() < m_DangerTimer.GetLimit())
        left = m_DangerTimer.GetLimit() - m_DangerTimer.GetTime();
    if ((m_Flags & F_START_AT_IDLE_EVENT) != 0)
    {
        char command[160];
        // For a name "Wait" this builds "Wait : event = IDLE". A text longer than 159 characters
        // is cut to fit the buffer.
        std::snprintf(command, sizeof(command), "%s : event = %s", name, "IDLE");
        m_Parent->DoCustomAnimation(command);
        m_DangerTimer.SetLimit(left + UniformRange(4.0f, 6.0f));
        // The flag works once: later waits take the plain branch until something sets it again.
        m_Flags &= ~F_START_AT_IDLE_EVENT;
    }
    else
    {
        m_Parent->DoCustomAnimation(name);
        m_DangerTimer.SetLimit(left + UniformRange(1.0f, 3.0f));
    }
    m_DangerTimer.Start();
}

void TaskIdleGuarder::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    Actor& npc = *m_Parent;
    switch (state)
    {
    case STATE_IDLE:
    {
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        const auto* memory = dynamic_cast<const KavrelMemory*>(npc.GetMemory());
        // The facing is chosen in order: the memory's interesting point, then the most open
        // direction, then plain standing without a turn.
        const Vector3* point = memory != nullptr ? memory->GetInterestingPoint() : nullptr;
        Vector3 open;
        if (point != nullptr)
        {
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
            npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
            npc.SetHeadTargetPosition(*point);
            Vector3 to = *point - npc.GetPositionRef();
            to.y = 0.0f;
            // A point almost on the guard's own spot, less than 0.01 away on the ground, gives no
            // usable direction, so he keeps his present facing.
            if (to.GetLength() < MIN_DIRECTION)
            {
                to = npc.GetDirection();
                to.y = 0.0f;
            }
            VESK_ASSERT_TEXT(to.GetLength() > 0.0001f, "utility::VoY(base, 0.0f).GetLength() > 0.0001f");
            // The assertion only reports. This test is what keeps a vanishing vector, such as a
            // facing straight up, out of the division.
            if (to.GetLength() > 0.0001f)
                TurnTo(npc, to * (1.0f / to.GetLength()));
        }
        else if (FindOpenDirection(&open))
        {
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
            TurnTo(npc, open);
        }
        else
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        PlayDangerWait();
        // Drawn again on each entry, so guards who start together drift apart in their walks.
        m_fPatrolDelay = UniformRange(10.0f, 22.0f);
        break;
    }
    case STATE_PATROL_POINT:
    {
        // The guard stands while the point and the path are being found; OnStateSetPath switches
        // him to moving.
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_SCRIPT);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        auto* field = ComponentOf<TacticalField>(m_Parent);
        auto* service = ComponentOf<TacticalService>(m_Parent);
        // Without the tactical side there is no point to walk to: the guard stands on.
        if (field == nullptr || service == nullptr)
        {
            // The state has changed inside its own entry, so the method must return at once and
            // not go on to use the missing components.
            SetState(STATE_IDLE, true);
            return;
        }
        const Vector3& at = npc.GetPositionRef();
        field->Lock(m_Parent, BoxAround(at, FIELD_HALF_WIDTH, FIELD_HALF_HEIGHT), PATROL_FIELD_MODE);
        field->SetWeight(FIELD_RANDOM, RANDOM_WEIGHT);
        TacticalService::NavigateFilter filter;
        filter.actor = m_Parent;
        filter.methodFlags = POINT_TEST;
        // Asks for a point between 30 and 100 units away. The request carries the task's uid, and
        // the answer comes back through OnQueryResult.
        service->RequestPointQuery(m_Parent, GetUid(), at, POINT_MIN, POINT_MAX, POINT_MIN, POINT_MAX, field, &filter);
        field->Unlock();
        break;
    }
    default:
        break;
    }
}

void TaskIdleGuarder::OnQueryResult(const QueryResult* result)
{
    // An answer can arrive after the guard has gone back to standing. The state test drops it, so
    // that it cannot start a walk from STATE_IDLE.
    if (result == nullptr || m_Parent == nullptr || m_State != STATE_PATROL_POINT)
        return;
    // The tactical service's answer reaches the task through the actor as its result record.
    const auto* answer = reinterpret_cast<const TacticalService::Result*>(result);
    if (!answer->found)
    {
        SetState(STATE_IDLE, true);
        return;
    }
    Vector3 point = answer->point;
    if (auto* navigate = ComponentOf<NavigateService>(m_Parent))
    {
        // The call fills in an offset, not a position, so it is added to the point afterwards.
        // Starting from zero leaves the found point as it is if nothing is written.
        Vector3 offset(0.0f, 0.0f, 0.0f);
        navigate->GetRandomPointNearWayPoint(offset, point, POINT_SPREAD, nullptr);
        point = point + offset;
    }
    // The path comes back through OnStateSetPath, where null means that there is no way to the
    // point.
    FindPath(point, 0, nullptr);
}

void TaskIdleGuarder::OnStateSetPath(int32_t state, IPath* path)
{
    if (m_Parent == nullptr || state != STATE_PATROL_POINT)
        return;
    if (path == nullptr)
    {
        SetState(STATE_IDLE, true);
        return;
    }
    Actor& npc = *m_Parent;
    npc.SetStatusKind(BaseNPC::STATUS_MOVE);
    npc.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
    npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_SCRIPT);
    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    npc.SetPath(path);
    // The path is already set by now, so a missing declaration costs only the danger animations
    // and the guard still walks.
    VESK_ASSERT_TEXT(m_Declaration != nullptr, "decl != NULL");
    if (m_Declaration == nullptr)
        return;
    const char* walk = m_Declaration->FindCustomString("DangerWalkAnimation");
    const char* wait = m_Declaration->FindCustomString("DangerWaitAnimation");
    // Returning here keeps the walk policy set above.
    if ((npc.GetBaseActorState().StateWord & WALK_KEPT_PLAIN) != 0)
        return;
    // Both animations are needed for the custom movement; with only one of them the guard keeps
    // the ordinary walk.
    if (walk != nullptr && wait != nullptr)
    {
        npc.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_CUSTOM);
        npc.SetCustomDangerAnimations(walk, wait);
    }
}

void TaskIdleGuarder::OnStateMoveEnd(int32_t state)
{
    if (state == STATE_PATROL_POINT)
        SetState(STATE_IDLE, true);
}

void TaskIdleGuarder::UpdateState(int32_t state, float /*stateTime*/)
{
    if (m_Parent == nullptr)
        return;
    // A stopped timer counts as due, so the first update, and the first one after a noise, looks
    // at the enemy at once; otherwise the check comes about once a second. Without a known enemy
    // position the head policy is left as it was.
    if (!m_HeadTimer.IsActive() || m_HeadTimer.GetTime() > m_HeadTimer.GetParam())
    {
        m_HeadTimer.Start();
        const EnemyInformation* enemy = m_Parent->GetCurrentEnemyInfo();
        if (enemy != nullptr && enemy->HasFlag(ENEMY_KNOWN_POSITION))
            m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
    }
    // Only a standing guard gets idle events. The first comes when the limit set by PlayDangerWait
    // runs out, the following ones every 4 to 6 s.
    if (state == STATE_IDLE && (!m_DangerTimer.IsActive() || m_DangerTimer.IsExpired()))
    {
        m_Parent->SendAnimationEvent("IDLE");
        m_DangerTimer.SetLimit(UniformRange(4.0f, 6.0f));
        m_DangerTimer.Start();
    }
}

// Each noise turns the head, but the body reacts only to one that is not ahead, cannot be seen and
// does not interrupt a timed wait.
void TaskIdleGuarder::OnNoise(const Vector3* position)
{
    if (position == nullptr || m_Parent == nullptr)
        return;
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
    m_Parent->SetHeadTargetPosition(*position);
    m_HeadTimer.Stop();
    const Vector3 offset = *position - m_Parent->GetPositionRef();
    // The sign of the dot product separates front from back. Facing (0, 0, 1), a noise at offset
    // (3, 0, -4) gives -4 and goes on to the next test, while (3, 0, 4) gives 4 and ends here.
    if (m_Parent->GetDirection().Dot(offset) > 0.0f)
        return;
    if (m_Parent->GetSense().CanSeePoint(*position, NOISE_SIGHT_FLAGS, 0, 1.0f) || RunsTimedCommand())
        return;
    // Enters STATE_IDLE anew so that EnterState chooses the facing again; the noise position
    // itself is not handed over. The 3 s limit keeps a series of noises from restarting the wait
    // each time.
    if (m_State == STATE_IDLE && GetStateTime(STATE_IDLE) > NOISE_TURN_TIME)
        SetState(STATE_IDLE, true);
}

void TaskIdleGuarder::OnHeirSound(const SoundEvent* /*sound*/) {}

} // namespace Vesk::kavrel::ai
