// The investigate-combat task: the place of the fight with its room, door and way, the choice of
// the next state, the states' policies, the point requests and their answers, the runs, and the
// record.
#include "AI/tasks/combat/AI_TaskInvestigateCombat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskPointMemory.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Save and Load pass the same number to Begin, and SaveLoad writes and reads through one sequence
// of calls, so the number stands for that layout.
constexpr uint16_t DATA_VERSION = 0x1000;
// Floor for the divisor in TurnTo. A zero direction becomes 0 / 0.000001 = 0 there instead of a
// division by zero.
constexpr float MIN_LENGTH = 0.000001f;
// At or below this horizontal distance TurnTo takes no direction from the target point, because
// the difference is too small to give a heading.
constexpr float SAME_SPOT = 0.01f;
constexpr float FLAT_DIRECTION = 0.001f;
// The boxes of the outdoor door search, the tactical region and the run point's search.
constexpr float OUTDOOR_DOOR_SIDE = 70.0f;
// This and the SIDE values go to BoxAround as half extents: a height of 20 gives a box 40 tall,
// and the outdoor side of 70 a box 140 wide.
constexpr float BOX_HEIGHT = 20.0f;
constexpr float REGION_NPC_SIDE = 200.0f;
constexpr float REGION_POINT_SIDE = 150.0f;
constexpr float RUN_POINT_SIDE = 80.0f;
// The doors opened on arrival lie within this of the chosen door's box.
constexpr float OPEN_DOORS_MARGIN = 4.0f;
// Probing the rooms on both sides of a door, and its side points.
constexpr float PROBE_OFFSET = 5.0f;
constexpr float SIDE_OFFSET = 20.0f;
constexpr float SIDE_RAISE = 5.0f;
constexpr float SIDE_HALF_WIDTH = 20.0f;
constexpr float CENTRE_HALF_WIDTH = 40.0f;
// Start value of the shortest-path search in SetCombatPoint. A door whose path distance is not
// below it is not chosen, so m_Door stays as it was when no candidate can be reached within it.
constexpr float NO_DOOR_DISTANCE = 1000000.0f;
constexpr float TRACE_HEIGHT = 16.0f;
// The run point: the fields near actors, fix point, distance empiric, point anti-raytrace, bad
// points; the door wait point: combat actors, near actors, distance empiric.
constexpr uint32_t RUN_POINT_FIELDS = 0x120920;
constexpr uint32_t DOOR_WAIT_FIELDS = 0x822;
constexpr uint32_t RUN_POINT_CHECK = 909;
constexpr uint32_t DOOR_WAIT_CHECK = 653;
constexpr float RUN_FIX_RADIUS = 50.0f;
constexpr float RUN_FIX_WEIGHT = 0.4f;
constexpr float RUN_EMPIRIC_RADIUS = 80.0f;
constexpr float RUN_EMPIRIC_WEIGHT = 0.45f;
constexpr float DOOR_EMPIRIC_RADIUS = 80.0f;
constexpr float DOOR_EMPIRIC_WEIGHT = 0.5f;
constexpr float DOOR_FIX_RADIUS = 80.0f;
constexpr float DOOR_FIX_WEIGHT = 0.5f;
constexpr float DOOR_BAD_POINTS_WEIGHT = 0.1f;
constexpr int32_t TRACE_WORLD = 1;

// The order must follow the state values from STATE_FIRST to STATE_LAST, since GetStateName
// indexes this table with state - STATE_FIRST. A state inserted in the middle needs its name at
// the same place here.
const char* const kStateNames[] = {
    "STATE_RUN_POINT",    "STATE_INVESTIGATE_ZONE",     "STATE_RUN_TO_ROOM_DOOR", "STATE_WAIT_NEAR_DOOR",
    "STATE_ASSAULT_ROOM", "STATE_ASSAULT_ROOM_COMMAND", "STATE_AFFRAID",          "STATE_RUN_POINT_COMMAND"};

// Fetches a manager component by its class id. The result is null when the actor, the manager or
// the component is missing, or when the component has another type, so each caller has to test it
// before use.
template <class T> T* ComponentOf(const Actor* actor)
{
    Manager* manager = actor != nullptr ? actor->GetManager() : nullptr;
    IComponent* component = manager != nullptr ? GetComponentAt(manager, T::ClassId) : nullptr;
    return dynamic_cast<T*>(component);
}

// The side and height are measured from the centre, not across the box. Around (100, 0, 50) with
// side 80 and height 20 the box runs from (20, -20, -30) to (180, 20, 130).
Box3 BoxAround(const Vector3& centre, float side, float height)
{
    const Vector3 extent(side, height, side);
    return Box3{centre - extent, centre + extent};
}

// The door's centre; a door never updated has none, and its position stands in.
Vector3 DoorCentre(const Door* door)
{
    return door->m_CentreKnown != 0 ? door->m_Centre : door->m_Position;
}

// The normal of the door's plane: its axis as it was when closed, else (a door never seen closed)
// its current axis.
Vector3 DoorNormal(const Door* door)
{
    return door->m_ClosedAxisKnown != 0 ? door->m_ClosedAxis : door->m_Axis;
}

Vector3 Raised(const Vector3& v, float height)
{
    return Vector3(v.x, v.y + height, v.z);
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskInvestigateCombat, TaskInvestigateCombat::POOL_SIZE)

IBaseTaskData* NewTaskInvestigateCombat(Actor* actor, TaskDeclaration* declaration)
{
    return TaskInvestigateCombat::NewTask(actor, declaration);
}

TaskInvestigateCombat::TaskInvestigateCombat(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
}

TaskInvestigateCombat::~TaskInvestigateCombat() = default;

// ---- the place of the fight ----

bool TaskInvestigateCombat::GetCombatPoint(Vector3* point) const
{
    if (m_Parent == nullptr || point == nullptr)
        return false;
    // A remembered combat sound comes before the enemy's last known location. An entry that holds
    // no positions does not end the search: control goes on to the enemy information.
    if (const MemoryObject* sound = pointmemory::First(m_Parent, MEMORY_COMBAT_SOUND))
    {
        if (sound->GetData().m_Positions.Size() > 0)
        {
            *point = sound->GetData().m_Positions[0];
            return true;
        }
    }
    // The location counts only when the enemy information carries the F_KNOW_FORM flag and a
    // location has been set. Otherwise the result is false, the caller's point stays unwritten,
    // and Init ends the task.
    const EnemyInformation* info = m_Parent->GetCurrentEnemyInfo();
    if (info != nullptr && info->HasFlag(EnemyInformation::F_KNOW_FORM) &&
        info->GetLastEnemyLocation().IsSet())
    {
        *point = info->GetLastEnemyLocation().v;
        return true;
    }
    return false;
}

// Derives from the point what the choice of states relies on: the room of the fight, the door with
// the shortest path from the guard, the length of the way, and the room from which that door is
// approached. Each service may be missing, and its part then keeps a fallback.
void TaskInvestigateCombat::SetCombatPoint(const Vector3& point)
{
    m_HasCombatPoint = true;
    m_CombatPoint = point;
    if (m_Parent == nullptr)
        return;
    WorldWrapper* world = ComponentOf<WorldWrapper>(m_Parent);
    // Without a world wrapper the room is -1, the same value that sends the door search below to
    // the outer doors around the point instead of the doors of a room.
    m_TargetRoom = world != nullptr ? world->GetRoomId(point) : -1;

    Door* doors[MAX_CANDIDATE_DOORS];
    int32_t count = 0;
    if (m_TargetRoom == -1)
    {
        if (Space* space = ComponentOf<Space>(m_Parent))
            count = space->FindOuterDoorsInBox(BoxAround(point, OUTDOOR_DOOR_SIDE, BOX_HEIGHT), doors,
                                               MAX_CANDIDATE_DOORS);
    }
    else if (RoomAnalyzer* rooms = ComponentOf<RoomAnalyzer>(m_Parent))
        count = rooms->GetRoomDoors(m_TargetRoom, doors, MAX_CANDIDATE_DOORS);
    // The count bounds the loop over the fixed array below, so it is held between 0 and the
    // array's size whatever the search returned.
    count = std::clamp(count, 0, MAX_CANDIDATE_DOORS);

    NavigateService* navigation = ComponentOf<NavigateService>(m_Parent);
    PathManager* paths = ComponentOf<PathManager>(m_Parent);
    const Vector3& at = m_Parent->GetPositionRef();
    const WayPoint* start = m_Parent->GetNearestWayPoint();
    // A guard with no nearest way point of his own gets one from the navigation. If that fails
    // too, no door is chosen and the straight-line estimate remains the route length.
    if (start == nullptr && navigation != nullptr)
        start = navigation->FindNearestReachableWayPoint(at, nullptr, nullptr);
    // A first estimate from the direct distance. It is replaced below by the real path length when
    // the guard and the point both have a way point; STATE_IDLE compares the result with
    // FAR_ROUTE.
    m_RouteLength = ROUTE_FACTOR * npcmove::AIDistance(at, point);
    if (start != nullptr && paths != nullptr)
    {
        float best = NO_DOOR_DISTANCE;
        for (int32_t i = 0; i < count; ++i)
        {
            // A door without a way point has no path distance to compare, so it cannot be chosen.
            if (doors[i] == nullptr || doors[i]->m_WayPoint == nullptr)
                continue;
            const float d = paths->GetPathDistance(start, doors[i]->m_WayPoint);
            // The strict comparison keeps the first of equally distant doors: with 40, 25 and 25
            // the second door is chosen.
            if (d < best)
            {
                best = d;
                m_Door = doors[i];
            }
        }
        if (const WayPoint* nearest =
                navigation != nullptr ? navigation->FindNearestWayPoint(point, 0) : nullptr)
            m_RouteLength = paths->GetPathDistance(start, nearest);
    }
    if (m_Door == nullptr)
        return;
    int32_t a = int32_t(m_Door->m_RoomA);
    int32_t b = int32_t(m_Door->m_RoomB);
    // When the door names no room on either side, the rooms are looked up at two points, 5 along
    // the normal on each side of the door's centre and 5 above it.
    if (a == 0 && b == 0 && world != nullptr)
    {
        const Vector3 centre = DoorCentre(m_Door);
        const Vector3 normal = DoorNormal(m_Door);
        a = world->GetRoomId(Raised(centre + normal * PROBE_OFFSET, PROBE_OFFSET));
        b = world->GetRoomId(Raised(centre - normal * PROBE_OFFSET, PROBE_OFFSET));
    }
    // The approach room is the side that is not the room of the fight. With target 7, the pairs
    // (3, 7) and (7, 3) both give 3. If neither side is the target, the second room is taken.
    m_ApproachRoom = b == m_TargetRoom ? a : b;
}

bool TaskInvestigateCombat::HasFreshCombatSound() const
{
    const MemoryObject* sound = pointmemory::First(m_Parent, MEMORY_COMBAT_SOUND);
    // An entry whose store timer is not running counts as not fresh, whatever time it shows.
    // STATE_IDLE uses the answer to hold the guard back while the fight is still being heard.
    return sound != nullptr && sound->m_StoreTimer.IsActive() &&
           sound->m_StoreTimer.GetTime() < FRESH_SOUND_TIME;
}

// ---- the start, the end, the answers ----

void TaskInvestigateCombat::Init()
{
    // Taken before anything else: a task that ends at once puts back what it found too.
    m_HadLockDoorMode = m_Parent != nullptr && m_Parent->HasFlag(BaseNPC::F_CAN_OPEN_LOCK_DOOR);
    Vector3 point;
    // With no place to go to, the task ends here, before the lock-door mode is changed and before
    // the base class starts.
    if (!GetCombatPoint(&point))
    {
        TaskOver();
        return;
    }
    SetCombatPoint(point);
    // The guard may open locked doors while the task runs. OnRestoreParent takes this back, using
    // the value remembered at the top of this method, so that value must be read before this line.
    m_Parent->SetMode(BaseNPC::MODE_CAN_OPEN_LOCK_DOOR, true);
    StateTask::Init();
}

void TaskInvestigateCombat::OnRestoreParent()
{
    if (m_Parent == nullptr)
        return;
    // Undoes what the assault run sets in OnStateSetPath: the move template and the five modes.
    // The states that follow the run do not reset all of these, so they can last until this call.
    m_Parent->ResetMoveTemplates();
    m_Parent->SetMode(BaseNPC::MODE_IGNORE_PATH_DELTA_MUST_WAIT, false);
    m_Parent->SetMode(BaseNPC::MODE_IGNORE_OBSTACLES, false);
    m_Parent->SetMode(BaseNPC::MODE_FORCE_MOVE, false);
    m_Parent->SetMode(BaseNPC::MODE_TURN_ANIMATION_DISABLED, false);
    m_Parent->SetMode(BaseNPC::MODE_CUSTOM_MOVE_DIRECTION, false);
    // Cleared only if the guard did not have the mode before the task. One who came in with it
    // keeps it.
    if (!m_HadLockDoorMode)
        m_Parent->SetMode(BaseNPC::MODE_CAN_OPEN_LOCK_DOOR, false);
}

void TaskInvestigateCombat::OnCustomAnimationOver()
{
    // The end of an animation moves the task on early. The same states also have time limits in
    // SelectNextState, so they still end when the declaration names no animation and nothing is
    // played.
    switch (m_State)
    {
    case STATE_INVESTIGATE_ZONE:
        TaskOver();
        break;
    case STATE_ASSAULT_ROOM_COMMAND:
        SetState(STATE_ASSAULT_ROOM, true);
        break;
    case STATE_AFFRAID:
    case STATE_RUN_POINT_COMMAND:
        SetState(STATE_IDLE, true);
        break;
    default:
        break;
    }
}

void TaskInvestigateCombat::OnQueryResult(const QueryResult* result)
{
    if (result == nullptr || m_Parent == nullptr)
        return;
    // Only these three states ask for a point. An answer that comes after the task has moved on to
    // another state is dropped, so it cannot start a run there.
    if (m_State != STATE_RUN_POINT && m_State != STATE_ASSAULT_ROOM && m_State != STATE_RUN_TO_ROOM_DOOR)
        return;
    const auto* answer = reinterpret_cast<const TacticalService::Result*>(result);
    if (!answer->found)
    {
        // Finding no waiting point at the door is not fatal: the guard runs to the fight itself
        // instead. For the other two runs there is no further choice, and the task fails.
        if (m_State == STATE_RUN_TO_ROOM_DOOR)
            SetState(STATE_RUN_POINT, true);
        else
            TaskFailed();
        return;
    }
    FindPath(answer->point, 0, nullptr);
}

void TaskInvestigateCombat::OnStateSetPath(int32_t state, IPath* path)
{
    if (m_Parent == nullptr)
        return;
    // Taken off for whichever state the path belongs to; only the assault below turns it on again.
    // A normal run after an assault therefore does not inherit it.
    m_Parent->SetMode(BaseNPC::MODE_FORCE_MOVE, false);
    switch (state)
    {
    case STATE_RUN_POINT:
        if (path == nullptr)
        {
            TaskFailed();
            return;
        }
        Run(BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        break;
    case STATE_RUN_TO_ROOM_DOOR:
        if (path == nullptr)
        {
            // As with an empty point answer, a door that cannot be reached leads to the direct
            // run, while the two runs to the fight fail without a path.
            SetState(STATE_RUN_POINT, true);
            return;
        }
        Run(BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        break;
    case STATE_ASSAULT_ROOM:
        if (path == nullptr)
        {
            TaskFailed();
            return;
        }
        Run(BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
        // Firing on the move, the movement kept aimed at the place of the fight.
        m_Parent->m_FixPoint = m_CombatPoint;
        m_Parent->ApplyMoveTemplate(NPC::TEMPLATE_MOVE_FIGHT_FIX);
        m_Parent->SetMode(BaseNPC::MODE_IGNORE_PATH_DELTA_MUST_WAIT, true);
        m_Parent->SetMode(BaseNPC::MODE_IGNORE_OBSTACLES, true);
        m_Parent->SetMode(BaseNPC::MODE_FORCE_MOVE, true);
        m_Parent->SetMode(BaseNPC::MODE_TURN_ANIMATION_DISABLED, true);
        m_Parent->SetMode(BaseNPC::MODE_CUSTOM_MOVE_DIRECTION, true);
        break;
    default:
        // Other states do not run, so a path that arrives for them is not handed to the actor.
        return;
    }
    m_Parent->SetPath(path);
}

void TaskInvestigateCombat::OnStateMoveEnd(int32_t state)
{
    // Both runs to the fight end in looking around, and the run to the door ends in waiting there
    // for the group.
    if (state == STATE_RUN_POINT || state == STATE_ASSAULT_ROOM)
        SetState(STATE_INVESTIGATE_ZONE, true);
    else if (state == STATE_RUN_TO_ROOM_DOOR)
        SetState(STATE_WAIT_NEAR_DOOR, true);
}

// ---- the choice of the next state ----

int32_t TaskInvestigateCombat::SelectNextState(int32_t state, float t)
{
    // A change by name asked with a delay is taken once it is due.
    if (m_ChangeStateTimer.IsActive() && m_ChangeStateTimer.IsExpired())
    {
        // Stopped before the state is returned, so the pending change is taken once and the normal
        // choice works again at the next call.
        m_ChangeStateTimer.Stop();
        return m_PendingState;
    }
    if (m_Parent == nullptr)
        return state;
    TacticalLevel* tactics = ComponentOf<TacticalLevel>(m_Parent);
    // Asks whether the command event is free for this guard; EnterState binds that event for
    // COMMAND_LOCK_TIME when a command is given. Without a tactical level it counts as free. As a
    // lambda it is evaluated only where the conditions before it hold.
    const auto commandFree = [&]
    { return tactics == nullptr || tactics->CinematographicTest(m_Parent, COMMAND_EVENT, false, false); };
    const Vector3& at = m_Parent->GetPositionRef();
    switch (state)
    {
    case STATE_IDLE:
    {
        if (t < IDLE_CHOICE_TIME)
            return state;
        const bool far = m_RouteLength > FAR_ROUTE;
        // While the combat sound is fresh the guard does not set off. He gives the run command or
        // is frightened, both of which lead back to STATE_IDLE, where the sound is tested again.
        if (HasFreshCombatSound())
        {
            const MemoryObject* heard = pointmemory::First(m_Parent, MEMORY_SOUND);
            if (heard != nullptr && (heard->m_Flags & MEMORY_F_RAYTRACED) != 0)
                return STATE_AFFRAID;
            // The command needs a candidate, a route that is not far, a free event and a passing
            // filter. If one of them is missing, the guard is frightened instead.
            if (IsCommandCandidate() && !far && commandFree() && Filter(STATE_RUN_POINT_COMMAND))
                return STATE_RUN_POINT_COMMAND;
            return STATE_AFFRAID;
        }
        // A place too far away, or a run refused by the filter, is not approached: the guard looks
        // around from where he stands, and the task ends after that.
        if (far || !Filter(STATE_RUN_POINT))
            return STATE_INVESTIGATE_ZONE;
        // The fight is in another room, so the way goes through the chosen door, or straight to
        // the point if there is none. Room 0 is left out and handled by distance below. Room -1
        // does count as different for a guard who is inside.
        if (m_TargetRoom != m_Parent->GetRoom() && m_TargetRoom != 0)
        {
            if (m_Door == nullptr)
                return STATE_RUN_POINT;
            // A guard already within NEAR_DOOR, the limit included, skips the run and starts
            // waiting at once.
            return npcmove::AIDistance(m_Door->m_Position, at) > NEAR_DOOR ? int32_t(STATE_RUN_TO_ROOM_DOOR)
                                                                           : int32_t(STATE_WAIT_NEAR_DOOR);
        }
        if (npcmove::AIDistance(m_CombatPoint, at) < NEAR_POINT)
        {
            WorldWrapper* world = ComponentOf<WorldWrapper>(m_Parent);
            // Near the fight, a ray decides whether he has to move: if it is blocked he runs
            // closer, otherwise he looks around from here. Without a world wrapper the view counts
            // as free.
            const bool hidden = world != nullptr && world->TraceRay(at, m_CombatPoint, TRACE_WORLD);
            return hidden ? int32_t(STATE_RUN_POINT) : int32_t(STATE_INVESTIGATE_ZONE);
        }
        return STATE_RUN_POINT;
    }
    case STATE_INVESTIGATE_ZONE:
        return t > INVESTIGATE_TIME ? int32_t(STATE_EXIT) : state;
    case STATE_WAIT_NEAR_DOOR:
    {
        // No decision before GROUP_WAIT has passed, which gives comrades time to arrive. A delayed
        // change already under way is left to the check at the top of this method.
        if (t <= GROUP_WAIT || m_ChangeStateTimer.IsActive())
            return state;
        AssaultGroup group;
        if (!CollectAssaultGroup(&group))
            return state;
        // Only the chosen leader gives the command, and only while the event is free. The order to
        // the others follows in LeaveState, when his command state ends.
        if (commandFree() && ChooseLeader() == m_Parent)
            return STATE_ASSAULT_ROOM_COMMAND;
        // Keeps the group from waiting for a command without end: after LONE_ASSAULT_WAIT any
        // waiting guard who can collect a group orders it in and goes himself. He does not pass
        // through the command state, so he gives the order here.
        if (t > LONE_ASSAULT_WAIT)
        {
            OrderAssault(group);
            return STATE_ASSAULT_ROOM;
        }
        return state;
    }
    case STATE_ASSAULT_ROOM_COMMAND:
        return t > ASSAULT_COMMAND_TIME ? int32_t(STATE_ASSAULT_ROOM) : state;
    case STATE_AFFRAID:
        return t > AFRAID_TIME ? int32_t(STATE_IDLE) : state;
    case STATE_RUN_POINT_COMMAND:
        return t > RUN_POINT_COMMAND_TIME ? int32_t(STATE_IDLE) : state;
    default:
        // The runs are left by their answers and arrivals.
        return state;
    }
}

const char* TaskInvestigateCombat::GetStateName(int32_t state)
{
    if (state < STATE_FIRST)
        return StateTask::GetStateName(state);
    // The bound protects the table access below; callers get null for a value above the last
    // state.
    if (state > STATE_LAST)
        return nullptr;
    return kStateNames[state - STATE_FIRST];
}

void TaskInvestigateCombat::LeaveState(int32_t state, float /*stateTime*/, bool /*flag*/)
{
    // Leaving the command sends the comrades waiting at the door in as well.
    if (state != STATE_ASSAULT_ROOM_COMMAND)
        return;
    AssaultGroup group;
    if (CollectAssaultGroup(&group))
        OrderAssault(group);
}

// ---- the states ----

void TaskInvestigateCombat::Stand()
{
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
}

// The posture for thinking and for waiting on an answer. The run states start with it too, because
// the guard can move only once a point and then a path have come back.
void TaskInvestigateCombat::StandWatching()
{
    Stand();
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
    m_Parent->SetHeadTargetPosition(m_CombatPoint);
}

void TaskInvestigateCombat::TurnTo(const Vector3& point)
{
    const Vector3& at = m_Parent->GetPositionRef();
    // The height difference is dropped, so a target on another floor changes only the heading. A
    // target 3 away in x and 4 in z has length 5 and gives the direction (0.6, 0, 0.8).
    Vector3 direction(point.x - at.x, 0.0f, point.z - at.z);
    if (std::sqrt(direction.x * direction.x + direction.z * direction.z) <= SAME_SPOT)
    {
        // On the spot: the way the body faces now.
        const Vector3 current = m_Parent->GetDirection();
        direction = std::fabs(current.y) < FLAT_DIRECTION ? current : Vector3(current.x, 0.0f, current.z);
    }
    const float length =
        std::max(std::sqrt(direction.x * direction.x + direction.z * direction.z), MIN_LENGTH);
    BaseNPC::PolicyStatus status;
    status.dwStatusKind = BaseNPC::STATUS_STAND;
    // Starts with no policy in the mask and then adds the body rotation alone, the one policy this
    // turn is about.
    status.dwPolicyMask = 0;
    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    status.fBodyAngle = utility::Angle(Vector3(direction.x / length, 0.0f, direction.z / length)).Get();
    m_Parent->SetPolicyStatus(status);
}

void TaskInvestigateCombat::PlayAnimation(const char* key)
{
    // The key is looked up in the task's declaration. If it is missing, the guard keeps the head
    // policy the state gave him, and the state runs out by its time limit.
    const char* animation = m_Declaration != nullptr ? m_Declaration->FindCustomString(key) : nullptr;
    if (animation == nullptr)
        return;
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    m_Parent->DoCustomAnimation(animation);
}

// Shared by the three runs and called only once a path exists. They differ in the body policy
// alone: the assault passes the one for firing on the move. The head stays on the place of the
// fight.
void TaskInvestigateCombat::Run(uint32_t bodyPolicy)
{
    m_Parent->SetStatusKind(BaseNPC::STATUS_MOVE);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, bodyPolicy);
    m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
    m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    m_Parent->SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    m_Parent->SetHeadTargetPosition(m_CombatPoint);
}

void TaskInvestigateCombat::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    switch (state)
    {
    case STATE_IDLE:
        StandWatching();
        break;
    case STATE_RUN_POINT:
    case STATE_ASSAULT_ROOM:
        StandWatching();
        // False means that the request could not be made. A request that was made but found no
        // point is dealt with later, in OnQueryResult.
        if (!ChooseRunPoint())
            TaskFailed();
        break;
    case STATE_RUN_TO_ROOM_DOOR:
        // The door run can be asked for while no door is known. The guard then goes back to
        // STATE_IDLE, which chooses again.
        if (m_Door == nullptr)
        {
            SetState(STATE_IDLE, false);
            return;
        }
        StandWatching();
        if (!ChooseDoorWaitPoint())
            TaskFailed();
        break;
    case STATE_INVESTIGATE_ZONE:
        Stand();
        // Holds only when no look-around animation is found, because PlayAnimation sets the head
        // policy back to default before it plays one.
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_SCRIPT);
        m_Parent->SetHeadParameter(0);
        TurnTo(m_CombatPoint);
        PlayAnimation("LookAroundAnimationName");
        break;
    case STATE_WAIT_NEAR_DOOR:
        Stand();
        // Has to come after Stand, which sets the normal standing policy that this replaces.
        m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_READY_TO_FIRE);
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
        m_Parent->SetHeadTargetPosition(m_CombatPoint);
        if (m_Door != nullptr)
        {
            TurnTo(m_Door->m_Position);
            OpenNearDoors();
        }
        break;
    case STATE_ASSAULT_ROOM_COMMAND:
    case STATE_RUN_POINT_COMMAND:
        Stand();
        TurnTo(m_CombatPoint);
        PlayAnimation("AssaultCommandAnimationName");
        // Binding the event makes it taken for a while, so comrades who test it through
        // commandFree do not give the same command at the same time.
        if (TacticalLevel* tactics = ComponentOf<TacticalLevel>(m_Parent))
            tactics->BindCinematographicEvent(COMMAND_EVENT, COMMAND_LOCK_TIME);
        break;
    case STATE_AFFRAID:
        Stand();
        TurnTo(m_CombatPoint);
        PlayAnimation("AfraidAnimationName");
        break;
    default:
        break;
    }
}

// ---- the point requests ----

Box3 TaskInvestigateCombat::TacticalRegion() const
{
    // The region encloses a box around the guard and a larger-than-searched one around the fight.
    // With the guard at x = 0 and the fight at x = 300 it runs from -200 to 450 in x.
    const Box3 npc = BoxAround(m_Parent->GetPositionRef(), REGION_NPC_SIDE, BOX_HEIGHT);
    const Box3 point = BoxAround(m_CombatPoint, REGION_POINT_SIDE, BOX_HEIGHT);
    return Box3{Vector3(std::min(npc.min.x, point.min.x), std::min(npc.min.y, point.min.y),
                        std::min(npc.min.z, point.min.z)),
                Vector3(std::max(npc.max.x, point.max.x), std::max(npc.max.y, point.max.y),
                        std::max(npc.max.z, point.max.z))};
}

// Asks for a point near the fight and returns whether the request was accepted, not whether a
// point exists. The answer comes to OnQueryResult.
bool TaskInvestigateCombat::ChooseRunPoint()
{
    if (!m_HasCombatPoint)
        return false;
    TacticalField* field = ComponentOf<TacticalField>(m_Parent);
    TacticalService* service = ComponentOf<TacticalService>(m_Parent);
    if (field == nullptr || service == nullptr)
        return false;
    TacticalField::UnlockScope scope(field);
    field->Lock(m_Parent, TacticalRegion(), RUN_POINT_FIELDS);
    field->SetTraceHeights(TRACE_HEIGHT, TRACE_HEIGHT);
    field->SetFixPoint(m_CombatPoint, RUN_FIX_RADIUS, RUN_FIX_WEIGHT);
    field->SetEmpiricPoint(m_Parent->GetPositionRef(), RUN_EMPIRIC_RADIUS, RUN_EMPIRIC_WEIGHT);
    // Room 0 sets no limit. Any other value, -1 included, confines the choice to the room of the
    // fight.
    if (m_TargetRoom != 0)
        field->SetRoomLimit(m_TargetRoom);
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    filter.methodFlags = RUN_POINT_CHECK;
    // The search box reaches 80 from the fight to each side, and the locked region at least 150,
    // so the points searched lie within the region.
    const bool queued = service->RequestTargetQuery(
        m_Parent, GetUid(), BoxAround(m_CombatPoint, RUN_POINT_SIDE, BOX_HEIGHT), field, &filter);
    field->Unlock();
    return queued;
}

void TaskInvestigateCombat::GetDoorWaitBox(Vector3* centre, float* halfWidth)
{
    *centre = m_CombatPoint;
    *halfWidth = CENTRE_HALF_WIDTH;
    if (m_Door == nullptr || m_Parent == nullptr)
        return;
    WorldWrapper* world = ComponentOf<WorldWrapper>(m_Parent);
    const Vector3 c = DoorCentre(m_Door);
    const Vector3 n = DoorNormal(m_Door);
    // The two candidate centres lie 20 to each side of the door and 5 up. With the centre at (10,
    // 0, 0) and the normal (1, 0, 0) they are (30, 5, 0) and (-10, 5, 0).
    const Vector3 s1 = Raised(c + n * SIDE_OFFSET, SIDE_RAISE);
    const Vector3 s2 = Raised(c - n * SIDE_OFFSET, SIDE_RAISE);
    const auto in = [&](int32_t room, const Vector3& p)
    { return world != nullptr && world->IsInRoom(room, p); };
    *centre = c;
    *halfWidth = CENTRE_HALF_WIDTH;
    // With a known approach room the side lying in it is taken, with the smaller box. If neither
    // side lies in it, the larger box around the door itself stays.
    if (m_ApproachRoom != -1 && m_ApproachRoom != 0)
    {
        if (in(m_ApproachRoom, s1))
        {
            *centre = s1;
            *halfWidth = SIDE_HALF_WIDTH;
        }
        else if (in(m_ApproachRoom, s2))
        {
            *centre = s2;
            *halfWidth = SIDE_HALF_WIDTH;
        }
        return;
    }
    if (m_TargetRoom == -1 || m_TargetRoom == 0)
        return;
    // Only the room of the fight is known here, so the choice is made by exclusion: the first side
    // outside that room is the one to wait on.
    if (!in(m_TargetRoom, s1))
    {
        *centre = s1;
        *halfWidth = SIDE_HALF_WIDTH;
    }
    else if (!in(m_TargetRoom, s2))
    {
        *centre = s2;
        *halfWidth = SIDE_HALF_WIDTH;
    }
}

bool TaskInvestigateCombat::ChooseDoorWaitPoint()
{
    if (m_Door == nullptr)
        return false;
    TacticalField* field = ComponentOf<TacticalField>(m_Parent);
    TacticalService* service = ComponentOf<TacticalService>(m_Parent);
    if (field == nullptr || service == nullptr)
        return false;
    TacticalField::UnlockScope scope(field);
    field->Lock(m_Parent, TacticalRegion(), DOOR_WAIT_FIELDS);
    field->SetEmpiricPoint(m_Parent->GetPositionRef(), DOOR_EMPIRIC_RADIUS, DOOR_EMPIRIC_WEIGHT);
    field->SetTraceHeights(TRACE_HEIGHT, TRACE_HEIGHT);
    // Unlike the run point, the fix point here is the door and not the fight, since the guard is
    // to gather with the others in front of it.
    field->SetFixPoint(DoorCentre(m_Door), DOOR_FIX_RADIUS, DOOR_FIX_WEIGHT);
    field->SetWeight(TacticalField::FIELD_BAD_POINTS, DOOR_BAD_POINTS_WEIGHT);
    // Keeps the waiting point on the near side of the door, so that the guard does not enter the
    // room of the fight before the assault.
    if (m_ApproachRoom != 0)
        field->SetRoomLimit(m_ApproachRoom);
    Vector3 centre;
    float half = 0.0f;
    GetDoorWaitBox(&centre, &half);
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    filter.methodFlags = DOOR_WAIT_CHECK;
    const bool queued =
        service->RequestTargetQuery(m_Parent, GetUid(), BoxAround(centre, half, BOX_HEIGHT), field, &filter);
    field->Unlock();
    return queued;
}

void TaskInvestigateCombat::OpenNearDoors()
{
    Space* space = ComponentOf<Space>(m_Parent);
    RoomAnalyzer* rooms = ComponentOf<RoomAnalyzer>(m_Parent);
    if (space == nullptr || rooms == nullptr || m_Door == nullptr)
        return;
    const Vector3 margin(OPEN_DOORS_MARGIN, OPEN_DOORS_MARGIN, OPEN_DOORS_MARGIN);
    const Box3 box{m_Door->m_Box.min - margin, m_Door->m_Box.max + margin};
    Door* found[MAX_OPENED_DOORS];
    const int32_t n = space->FindDoorsInBoxFiltered(box, found, MAX_OPENED_DOORS,
                                                    [](const Door* d, const void*)
                                                    { return (d->m_Flags & OPEN_DOOR_FLAG) != 0; });
    // The loop stays within the array even if the search reports more doors than it could store.
    for (int32_t i = 0; i < std::min(n, MAX_OPENED_DOORS); ++i)
        rooms->OpenDoor(m_Parent, found[i]);
}

// ---- the record: the state task's, then the investigation's own block ----

bool TaskInvestigateCombat::SaveLoad(utility::SerializerEx& pass)
{
    // Sixteen bytes: the flag in byte 0, then x, y and z as four-byte floats at 4, 8 and 12. Bytes
    // 1 to 3 stay zero through the initialiser.
    utility::RawRecord<16> point{};
    if (pass.IsSaving())
    {
        point.bytes[0] = m_HasCombatPoint ? 1 : 0;
        std::memcpy(point.bytes + 4, &m_CombatPoint.x, 4);
        std::memcpy(point.bytes + 8, &m_CombatPoint.y, 4);
        std::memcpy(point.bytes + 12, &m_CombatPoint.z, 4);
    }
    pass.Serialize(point);
    // The two directions use different functions, but at the same place in the sequence. Each
    // field here must keep its position, or loading would read the wrong bytes for all that
    // follow.
    if (pass.IsSaving())
        pass.SaveCustom(&m_TargetRoom, utility::SaveRoomRef);
    else
        pass.LoadCustom(&m_TargetRoom, utility::LoadRoomRef);
    utility::DoorRef door{&m_Door};
    pass.Serialize(door);
    uint32_t approach = uint32_t(m_ApproachRoom);
    pass.Serialize(approach);
    pass.Serialize(m_RouteLength);
    // Has to be stored: once Init has turned the mode on, the actor no longer shows whether he had
    // it before the task.
    pass.Serialize(m_HadLockDoorMode);
    // The point and the approach room are copied into the members only after this check, so a
    // failed load does not overwrite them with partial data.
    if (pass.HasError())
        return false;
    if (pass.IsLoading())
    {
        m_HasCombatPoint = point.bytes[0] != 0;
        std::memcpy(&m_CombatPoint.x, point.bytes + 4, 4);
        std::memcpy(&m_CombatPoint.y, point.bytes + 8, 4);
        std::memcpy(&m_CombatPoint.z, point.bytes + 12, 4);
        m_ApproachRoom = int32_t(approach);
    }
    return true;
}

bool TaskInvestigateCombat::Save(ISave* stream)
{
    // The base class's record comes first and this task's block after it, and Load reads them in
    // the same order.
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

bool TaskInvestigateCombat::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    // A state this task does not have, now or pending, is refused.
    if (m_State > STATE_LAST ||
        (m_ChangeStateTimer.IsActive() && (m_PendingState < STATE_IDLE || m_PendingState > STATE_LAST)))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

} // namespace Vesk::kavrel::ai
