// The investigate-body task: the first state from what the guard knows of the body, the run to a
// point at it, looking at it (or examining it in the clinic variant), fright, the look at a
// comrade, looking around, and the marks left in the memory and on the body.
#include "AI/tasks/combat/AI_TaskInvestigateBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t DATA_VERSION = 0x1000;
constexpr float MIN_LENGTH = 0.000001f;
// Added to the height of the body's position before distances and the walking target are measured,
// in the idle choice and in the arrive state alike, so both judge nearness from the same raised
// point.
constexpr float BODY_RAISE = 4.0f;
constexpr float SIGHT_RAISE = 10.0f;
constexpr float SAME_HEIGHT = 4.0f;
// Half extents for BoxAround: 20 by 10 gives a search box 40 wide, 20 high and 40 deep, centred on
// the body.
constexpr float ATTENDED_HALF_SIDE = 20.0f;
constexpr float ATTENDED_HALF_HEIGHT = 10.0f;
constexpr float STUCK_HALF_SIDE = 5.0f;
constexpr float FIELD_HALF_SIDE = 100.0f;
// Bounds of the band in which a guard who finds the body attended stays where he is, provided he
// shares a room with it. Both ends are exclusive.
constexpr float SAME_ROOM_NEAR = 10.0f;
constexpr float SAME_ROOM_FAR = 50.0f;
// A side point is tried only if the reachable point lies within AXIS_NEAR of the body's position
// and the body's two points are more than AXIS_MIN_LENGTH apart, since a shorter axis gives no
// dependable side.
constexpr float AXIS_NEAR = 2.0f;
constexpr float AXIS_MIN_LENGTH = 4.0f;
constexpr float ARRIVED = 1.0f;
constexpr uint32_t FIELD_MASK = 0x120A20; // near actors, rooms limit, distance empiric, anti-raytrace, bad points
constexpr uint32_t CANDIDATE_CHECK = 701;
constexpr uint32_t SIDE_POINT_CHECK = NavigateService::DEFAULT_METHOD;
// An NPC whose object flag carries this does not block the way to the body.
constexpr uint32_t OBJECT_NOT_BLOCKING = 0x8;
// Capacity of the local arrays handed to FindNpcsInBox. The same number is passed as the limit, so
// array and argument must change together.
constexpr int32_t MAX_NEAR_ACTORS = 16;
// The clinic timer's limit is CLINIC_INTERVAL plus up to CLINIC_SPREAD: a draw of 0.5 gives 5 + 4
// * 0.5 = 7.
constexpr float CLINIC_INTERVAL = 5.0f;
constexpr float CLINIC_SPREAD = 4.0f;

// Scales Rand() so that a result of 32767 becomes exactly 1.0. Callers multiply the fraction by a
// spread and must allow for the upper end being reached.
float Draw()
{
    return float(Rand()) / 32767.0f;
}

Vector3 Horizontal(const Vector3& v)
{
    return Vector3(v.x, 0.0f, v.z);
}

float HorizontalLength(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// The horizontal direction of v, its length clamped to at least MIN_LENGTH.
Vector3 FlatDirection(const Vector3& v)
{
    // The clamp avoids a division by zero. (3, 7, 4) has the horizontal length 5 and gives (0.6,
    // 0, 0.8), while a purely vertical vector gives the zero vector, so the result is not a unit
    // vector for every input.
    const float length = std::max(HorizontalLength(v), MIN_LENGTH);
    return Vector3(v.x / length, 0.0f, v.z / length);
}

// side and height are half extents, applied to both sides of the centre.
Box3 BoxAround(const Vector3& centre, float side, float height)
{
    const Vector3 extent(side, height, side);
    return Box3{centre - extent, centre + extent};
}

// Translates a memory kind into the register number used by this memory's manager. A missing
// memory or manager gives VESK_INVALID, which the two helpers below read as "nothing known".
uint32_t RegisterOf(const BaseMemory* memory, uint32_t kind)
{
    const MemoryKinds* kinds = memory != nullptr ? memory->GetMemoryManager() : nullptr;
    return kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
}

MemoryObject* BestOf(const BaseMemory* memory, uint32_t kind)
{
    const uint32_t reg = RegisterOf(memory, kind);
    // The dereference needs no null test of its own: RegisterOf returns VESK_INVALID for a null
    // memory, so a valid register implies a memory.
    return reg != VESK_INVALID ? memory->GetBest(reg) : nullptr;
}

// Only the first entry is tested: a register that is absent, empty or led by a null entry counts
// as holding nothing.
bool HoldsAny(const BaseMemory* memory, uint32_t kind)
{
    const uint32_t reg = RegisterOf(memory, kind);
    const BaseMemory::ObjectArray* list = reg != VESK_INVALID ? memory->FindRegister(reg) : nullptr;
    return list != nullptr && !list->Empty() && (*list)[0] != nullptr;
}

// An actor without a task has no current task to compare.
bool HasTask(const Actor* actor)
{
    return actor->GetTaskSchedule() != nullptr && !actor->GetTaskSchedule()->IsEmpty();
}

// Looks up a manager component by its class id and checks its type at run time. The result is null
// when the actor, manager or component is missing or the type differs, so each caller has to
// handle null.
template <class T> T* ComponentOf(const Actor* actor)
{
    Manager* manager = actor != nullptr ? actor->GetManager() : nullptr;
    IComponent* component = manager != nullptr ? GetComponentAt(manager, T::ClassId) : nullptr;
    return dynamic_cast<T*>(component);
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskInvestigateBody, TaskInvestigateBody::POOL_SIZE)

IBaseTaskData* NewTaskInvestigateBody(Actor* actor, TaskDeclaration* declaration)
{
    return TaskInvestigateBody::NewTask(actor, declaration);
}

TaskInvestigateBody::TaskInvestigateBody(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
    // A zero limit leaves no remaining time for the first clinic state to carry over into its own
    // interval.
    m_ClinicTimer.SetLimit(0.0f);
}

TaskInvestigateBody::~TaskInvestigateBody() = default;

// ---- names, parameters, commands ----

const char* TaskInvestigateBody::GetStateName(int32_t state)
{
    // Indexed by state - STATE_FIRST, so the strings must keep the order of the state enumeration,
    // and a state added after STATE_CLINIC_BODY needs both a string here and a new upper bound
    // below.
    static const char* const names[] = {"STATE_ARRIVE_BODY", "STATE_LOOK_AROUND", "STATE_LOOK_BODY",
                                        "STATE_AFRAID",      "STATE_IS_DEAD",     "STATE_CLINIC_BODY"};
    if (state < STATE_FIRST)
        return StateTask::GetStateName(state);
    if (state > STATE_CLINIC_BODY)
        return nullptr;
    return names[state - STATE_FIRST];
}

// Sets or clears the clinic variant from the "Clinic body" parameter. A missing node or one that
// is not a bool clears the flag instead of leaving the old value, and neither case is reported as
// an error.
bool TaskInvestigateBody::ReadParams(const utility::VariantTableParams* params)
{
    const utility::VariantTableParams::Node* clinic = params != nullptr ? params->Find("Clinic body") : nullptr;
    const bool on = clinic != nullptr && clinic->value.Type == utility::Variant::VARIANT_TYPE_BOOL &&
                    clinic->value.GetBool();
    m_Flags = on ? (m_Flags | F_CLINIC) : (m_Flags & ~F_CLINIC);
    return true;
}

// Accepts one command, compared without regard to case. The flag it sets makes Stop leave the body
// unmarked, so an interrupted visit does not count as an investigation.
bool TaskInvestigateBody::TaskCommand(const char* command, const char*, const char*)
{
    if (command == nullptr || strcasecmp(command, "strong_visit_body") != 0)
        return false;
    m_Flags |= F_STRONG_VISIT;
    return true;
}

int32_t TaskInvestigateBody::QueryCommand(const char* name, int32_t, int32_t)
{
    if (name == nullptr)
        return 0;
    if (strcasecmp(name, "ARRIVE_TO_BODY") == 0)
        return (m_Flags & F_ARRIVE_TO_BODY) != 0 ? 1 : 0;
    // Being in the look state is not enough: the state can also be entered without an animation,
    // so the flag set next to PlayAnimation is required too.
    if (strcasecmp(name, "LOOK_BODY") == 0)
        return m_State == STATE_LOOK_BODY && (m_Flags & F_LOOK_ANIMATION) != 0 ? 1 : 0;
    return 0;
}

// Lets others push the guard aside unless he is busy with the body. On the run he may yield only
// while his goal is not the body itself, and when looking at or examining the body he holds his
// place.
bool TaskInvestigateBody::CanGoAside(Actor*)
{
    if (m_State == STATE_ARRIVE_BODY)
        return (m_Flags & F_ARRIVE_TO_BODY) == 0;
    return m_State != STATE_LOOK_BODY && m_State != STATE_CLINIC_BODY;
}

// ---- the body ----

float TaskInvestigateBody::DistanceToBody() const
{
    return m_Body != nullptr && m_Parent != nullptr ? RuleDistance(m_Body->GetPositionRef(), m_Parent->GetPositionRef())
                                                    : 0.0f;
}

// A body without a record counts as not hidden.
bool TaskInvestigateBody::IsBodyHidden() const
{
    const DeadBodyInfo* record = m_Body != nullptr ? m_Body->GetDeadBodyObject() : nullptr;
    VESK_ASSERT_TEXT(m_Body == nullptr || record != nullptr, "dbo != NULL");
    return record != nullptr && (record->flags & BODY_HIDDEN) != 0;
}

// The second point of the body, which together with its position gives the axis along which it
// lies. Without a record the position itself is returned, so the axis has no length and no side
// point is derived from it.
Vector3 TaskInvestigateBody::BodyEnd() const
{
    const DeadBodyInfo* record = m_Body != nullptr ? m_Body->GetDeadBodyObject() : nullptr;
    VESK_ASSERT_TEXT(m_Body == nullptr || record != nullptr, "m_Body->GetDeadBodyObject() != NULL");
    if (record != nullptr)
        return record->position2;
    return m_Body != nullptr ? m_Body->GetPositionRef() : Vector3(0.0f, 0.0f, 0.0f);
}

// Records the outcome in the guard's knowledge: a hidden body is forgotten, any other is marked as
// investigated. It does nothing once m_Body has been cleared.
void TaskInvestigateBody::MarkBody()
{
    if (m_Body == nullptr || m_Parent == nullptr)
        return;
    if (IsBodyHidden())
        m_Parent->ForgetBody(m_Body);
    else
        m_Parent->SetBodyInvestigated(m_Body, true);
}

// Decides in Init whether the approach can be skipped. The clinic variant counts as being there at
// any distance, and its state checks the range on entry. An already examined body gives false even
// at close range, so that Init does not choose the look state again.
bool TaskInvestigateBody::IsAtBody() const
{
    if ((m_Flags & F_CLINIC) != 0)
        return true;
    if ((m_Flags & F_BODY_EXAMINED) != 0)
        return false;
    return DistanceToBody() < NEAR_BODY;
}

// Traces from 10 units above the body to the guard's sight point; a hit means the view is blocked.
// Without a world component only the distance decides. m_Body must be set, as it is dereferenced
// unchecked.
bool TaskInvestigateBody::SeesBodyClose() const
{
    auto* world = ComponentOf<WorldWrapper>(m_Parent);
    const Vector3 from = m_Body->GetPositionRef() + Vector3(0.0f, SIGHT_RAISE, 0.0f);
    if (world != nullptr && world->TraceRay(from, m_Parent->GetSightPoint(), 1))
        return false;
    return DistanceToBody() <= SEE_CLOSE_RANGE;
}

TaskInvestigateBody* TaskInvestigateBody::InvestigationOf(Actor* comrade, const TaskDeclaration* declaration)
{
    // The same register may be held by a task of another class (a script task, a job): only a
    // task of this declaration's register and class is read as an investigation.
    ITask* task = comrade != nullptr ? comrade->GetCurrentTask() : nullptr;
    const TaskDeclaration* theirs = task != nullptr ? task->GetDeclaration() : nullptr;
    if (theirs == nullptr || declaration == nullptr || theirs->m_TaskReg != declaration->m_TaskReg ||
        theirs->m_InternalTask != INT_TASK_INVESTIGATE_BODY)
        return nullptr;
    return dynamic_cast<TaskInvestigateBody*>(task);
}

// Tells whether somebody else already deals with the body, first by place and then by squad. Near
// the body, another NPC with the same current task is enough, whichever body he is concerned with.
// A squad member counts at any distance, but only if his task holds this very body and is on its
// way to it.
bool TaskInvestigateBody::IsBodyAttended()
{
    if (m_Body == nullptr || m_Parent == nullptr)
        return false;
    if (auto* space = ComponentOf<Space>(m_Parent))
    {
        Object* found[MAX_NEAR_ACTORS];
        const int32_t n = space->FindNpcsInBox(
            BoxAround(m_Body->GetPositionRef(), ATTENDED_HALF_SIDE, ATTENDED_HALF_HEIGHT), found, MAX_NEAR_ACTORS);
        for (int32_t i = 0; i < n; ++i)
        {
            auto* other = dynamic_cast<Actor*>(found[i]);
            // HasTask has to come first, as an actor without a task offers nothing to compare.
            if (other != nullptr && other != m_Parent && HasTask(other) && m_Parent->HasSameCurrentTask(other))
                return true;
        }
    }
    const TacticalData* squad = m_Parent->GetTacticalData();
    VESK_ASSERT_TEXT(squad != nullptr, "GetParent()->GetTacticalData() != NULL");
    if (squad == nullptr)
        return false;
    for (int32_t i = 0; i < squad->NumNeighbours(); ++i)
    {
        Actor* member = squad->GetNeighbour(i);
        if (member == nullptr || member == m_Parent || !HasTask(member) || !m_Parent->HasSameCurrentTask(member))
            continue;
        const TaskInvestigateBody* theirs = InvestigationOf(member, m_Declaration);
        if (theirs != nullptr && theirs->m_Body == m_Body && (theirs->m_Flags & F_ARRIVE_TO_BODY) != 0)
            return true;
    }
    return false;
}

// Returns the first squad member in neighbour order who runs the same task within COMRADE_RANGE,
// not the nearest one. The answer can change between calls as members move, so the states ask
// again instead of storing it.
Actor* TaskInvestigateBody::FindComrade() const
{
    const TacticalData* squad = m_Parent != nullptr ? m_Parent->GetTacticalData() : nullptr;
    VESK_ASSERT_TEXT(m_Parent == nullptr || squad != nullptr, "GetParent()->GetTacticalData() != NULL");
    if (squad == nullptr)
        return nullptr;
    for (int32_t i = 0; i < squad->NumNeighbours(); ++i)
    {
        Actor* member = squad->GetNeighbour(i);
        VESK_ASSERT_TEXT(member != m_Parent, "a != GetParent()");
        if (member == nullptr || member == m_Parent)
            continue;
        if (HasTask(member) && m_Parent->HasSameCurrentTask(member) &&
            RuleDistance(member->GetPositionRef(), m_Parent->GetPositionRef()) < COMRADE_RANGE)
            return member;
    }
    return nullptr;
}

// ---- facing and the arrival point ----

Vector3 TaskInvestigateBody::FacingForBody() const
{
    const Vector3 b = m_Body->GetPositionRef();
    const Vector3 e = BodyEnd();
    const Vector3 n = m_Parent->GetPositionRef();
    Vector3 towardsEnd;
    // Standing on the end point leaves no direction towards it, so his present direction serves
    // instead, flattened if it is not level.
    if (HorizontalLength(e - n) <= 0.01f)
    {
        const Vector3 current = m_Parent->GetDirection();
        if (std::fabs(current.y) < 0.001f)
            towardsEnd = current;
        else
        {
            VESK_ASSERT_TEXT(HorizontalLength(current) > 0.0001f, "direction.Length2D() > 0.0001f");
            towardsEnd = FlatDirection(current);
        }
    }
    else
        towardsEnd = FlatDirection(e - n);

    if ((m_Flags & F_SIDE_VIEW) != 0)
    {
        const Vector3 axis = FlatDirection(e - b);
        const Vector3 rel = Horizontal(n - b);
        // Projects the guard onto the axis. With b at (0, 0), e at (10, 0) and n at (4, 3) in x
        // and z, along is 4, the nearest axis point is (4, 0) and he faces (0, -1).
        const float along = rel.x * axis.x + rel.z * axis.z;
        const Vector3 nearest(b.x + axis.x * along, n.y, b.z + axis.z * along);
        // On the axis itself the perpendicular vanishes, so he faces the body's position.
        if (HorizontalLength(nearest - n) <= 0.01f)
            return FlatDirection(b - n);
        return FlatDirection(nearest - n);
    }
    const float toBody = std::max(HorizontalLength(b - n), MIN_LENGTH);
    // With b 6 away and e 3 away he turns towards b; with the distances exchanged he turns towards
    // e.
    if (toBody > RuleDistance(n, e))
        return FlatDirection(b - n);
    return towardsEnd;
}

// Chooses where to run and reports in kind how: 0 is the reachable point at the body, 1 a place
// for a guard who finds it attended, 2 a point beside it. It returns false, with kind -1, only
// when no reachable point exists; a later step that finds nothing keeps that point as the
// fallback.
bool TaskInvestigateBody::ChooseArrivalPoint(const Vector3& target, Vector3* point, int32_t* kind)
{
    *kind = -1;
    auto* navigation = ComponentOf<NavigateService>(m_Parent);
    Vector3 p;
    if (navigation == nullptr || !navigation->GetReachablePoint(target, false, p))
        return false;
    *point = p;
    *kind = 0;
    const Vector3 npc = m_Parent->GetPositionRef();
    if ((m_Flags & F_CLINIC) == 0 && IsBodyAttended())
    {
        *kind = 1;
        const float toTarget = RuleDistance(target, npc);
        // Close enough to watch, yet not in the way: his own position becomes the goal, which
        // makes the arrive state see him as already there and go on to looking around.
        if (toTarget > SAME_ROOM_NEAR && toTarget < SAME_ROOM_FAR && m_Body->GetRoom() == m_Parent->GetRoom())
        {
            *point = npc;
            return true;
        }
        auto* field = ComponentOf<TacticalField>(m_Parent);
        auto* service = ComponentOf<TacticalService>(m_Parent);
        if (field == nullptr || service == nullptr)
            return true;
        // The radius runs from 20 to just under 60; the factor 0.9999 keeps it below the upper end
        // even for a draw of 1.0, which gives 59.996.
        const float radius = 20.0f + 40.0f * 0.9999f * Draw();
        // The scope object lives until the return below, so the points set on the field and the
        // search that reads them fall within one lock.
        TacticalField::LockScope scope(field, m_Parent, BoxAround(p, FIELD_HALF_SIDE, FIELD_HALF_SIDE), FIELD_MASK);
        field->SetFixPoint(target, radius, 0.25f);
        field->SetEmpiricPoint(target, radius, 0.25f);
        TacticalService::NavigateFilter filter;
        filter.actor = m_Parent;
        filter.methodFlags = CANDIDATE_CHECK;
        // The search starts from the reachable point p, while the field is centred on the raised
        // target. If it finds nothing, point still holds p and the call succeeds.
        const TacticalService::Result best = service->FindBestTargetRadius(p, radius, field, &filter);
        if (best.found)
            *point = best.point;
        return true;
    }
    const Vector3 b = m_Body->GetPositionRef();
    const Vector3 e = BodyEnd();
    if (RuleDistance(b, p) < AXIS_NEAR && RuleDistance(e, b) > AXIS_MIN_LENGTH)
    {
        const Vector3 a = FlatDirection(e - b);
        // The horizontal perpendicular of the axis: for an axis of (1, 0, 0) it is (0, 0,
        // SIDE_OFFSET). Adding and subtracting it gives one candidate on each side of the body.
        const Vector3 side(-a.z * SIDE_OFFSET, 0.0f, a.x * SIDE_OFFSET);
        const Vector3 first = p + side;
        const Vector3 second = p - side;
        const Vector3 d1 = Horizontal(first - npc);
        const Vector3 d2 = Horizontal(second - npc);
        // Compares squared lengths, which order the same way as the lengths themselves.
        const bool firstNearer = d1.x * d1.x + d1.z * d1.z < d2.x * d2.x + d2.z * d2.z;
        const Vector3 order[2] = {firstNearer ? first : second, firstNearer ? second : first};
        // The side nearer to the guard is tried first and the other only if navigation rejects it.
        // If both are rejected, the reachable point stays with kind 0.
        for (const Vector3& candidate : order)
            if (navigation->CheckPoint(candidate, SIDE_POINT_CHECK, nullptr))
            {
                *point = candidate;
                *kind = 2;
                return true;
            }
    }
    return true;
}

// ---- the NPC ----

void TaskInvestigateBody::Stand()
{
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
}

// Keeps a neutral guard neutral and turns any other policy into the attentive one, so the task
// does not raise the readiness of an NPC who was neutral. The clinic variant forces neutral.
void TaskInvestigateBody::FireStance()
{
    if ((m_Flags & F_CLINIC) != 0)
        m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
    else if (m_Parent->GetStatus().dwPolicy[BaseNPC::FIRE_POLICY] != BaseNPC::FIRE_POLICY_NEUTRAL)
        m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
}

// Fills a separate status with just the rotation policy and angle and hands it over as a whole.
// This replaces a standing body policy, so a state that sets both has to call this last.
void TaskInvestigateBody::TurnTo(const Vector3& direction)
{
    BaseNPC::PolicyStatus status;
    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    status.fBodyAngle = DirectionAngle(direction);
    m_Parent->SetPolicyStatus(status);
}

void TaskInvestigateBody::TurnToBody()
{
    TurnTo(FlatDirection(m_Body->GetPositionRef() - m_Parent->GetPositionRef()));
}

// Takes the animation name from the task declaration. A missing or empty entry plays nothing and
// reports nothing, and the states then end by their time limits because no custom animation is
// running.
void TaskInvestigateBody::PlayAnimation(const char* key)
{
    VESK_ASSERT_TEXT(GetDeclaration() != nullptr, "GetDeclaration() != NULL");
    const char* name = GetDeclaration() != nullptr ? GetDeclaration()->FindCustomString(key) : nullptr;
    if (name != nullptr && name[0] != '\0')
        m_Parent->DoCustomAnimation(name);
}

// Clears the mode that OnStateSetPath switched on, so that it does not outlast the task if the run
// is cut short.
void TaskInvestigateBody::OnRestoreParent()
{
    if (m_Parent != nullptr)
        m_Parent->SetMode(BaseNPC::MODE_WALK_ON_PATH_END, false);
}

// ---- the common operations ----

void TaskInvestigateBody::Init()
{
    VESK_ASSERT_TEXT(m_Parent != nullptr, "npc != NULL");
    if (m_Parent == nullptr)
        return;
    BaseMemory* memory = m_Parent->GetMemory();
    MemoryObject* best = BestOf(memory, MEMORY_STRANGE_BODY);
    // The clinic variant also accepts an ordinary known body when no strange one is remembered.
    if (best == nullptr && (m_Flags & F_CLINIC) != 0)
        best = BestOf(memory, MEMORY_BODY);
    if (best == nullptr || best->GetEntity() == nullptr)
    {
        TaskFailed();
        return;
    }
    m_Body = best->GetEntity();
    if (HoldsAny(memory, MEMORY_SEE_BODY))
    {
        SetState(STATE_AFRAID, true);
        return;
    }
    // What remains after the first two tests is an examined body within NEAR_BODY, or one at
    // exactly that distance. If he sees it closely he only looks around, otherwise he still moves
    // to it.
    if (IsAtBody())
        SetState((m_Flags & F_CLINIC) != 0 ? STATE_CLINIC_BODY : STATE_LOOK_BODY, true);
    else if (DistanceToBody() > NEAR_BODY)
        SetState(STATE_ARRIVE_BODY, true);
    else if (SeesBodyClose())
        SetState(STATE_LOOK_AROUND, true);
    else
        SetState(STATE_ARRIVE_BODY, true);
}

void TaskInvestigateBody::Stop()
{
    // Marking needs m_Body and comes before the base class stops the task. After a strong visit
    // command the body stays unmarked here, although leaving a state may have marked it already.
    if ((m_Flags & F_STRONG_VISIT) == 0)
        MarkBody();
    StateTask::Stop();
}

void TaskInvestigateBody::Fail()
{
    // Clearing the pointer turns a later MarkBody into a no-op, so a failed task leaves no
    // investigated mark.
    m_Body = nullptr;
}

bool TaskInvestigateBody::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    // Only the address is compared, without touching the object. Afterwards the states find a null
    // body and fail or carry on without it.
    if (kind == 0 && m_Body != nullptr && first.GetPointer() == static_cast<const void*>(m_Body))
        m_Body = nullptr;
    return true;
}

// Learns from a stored or received memory entry that this body has been investigated. The flag is
// set only if the body's record also shows a completed look, the mark left by LeaveState, and it
// makes the arriving guard look around instead of repeating the examination.
void TaskInvestigateBody::OnMemoryChanged(int32_t event, MemoryObject* object, utility::Variant, utility::Variant)
{
    if ((event != MEMORY_EVENT_STORED && event != MEMORY_EVENT_RECEIVED) || object == nullptr ||
        object->m_Dscr == nullptr || object->m_Dscr->dwGameReg != int32_t(MEMORY_INVESTIGATED_BODY) ||
        m_Body == nullptr || object->GetEntity() != m_Body)
        return;
    const DeadBodyInfo* record = m_Body->GetDeadBodyObject();
    if (record != nullptr && (record->flags & BODY_LOOKED_AT) != 0)
        m_Flags |= F_BODY_EXAMINED;
}

// ---- notifications ----

void TaskInvestigateBody::OnCustomAnimationOver()
{
    // Fright ends in idle, a passing state from which SelectNextState chooses by the distance to
    // the body.
    if (m_State == STATE_AFRAID)
    {
        SetState(STATE_IDLE, true);
        ResetThinkTimer();
    }
    if (m_State == STATE_IS_DEAD)
        SetState(STATE_LOOK_AROUND, true);
    else if (m_State == STATE_LOOK_BODY && FindComrade() != nullptr)
        SetState(STATE_IS_DEAD, true);
}

// A guard stuck close to the body may simply be blocked by others standing around it. If another
// actor who blocks the way is found in the small box there, he looks around from where he is;
// every other case goes to the base handling.
void TaskInvestigateBody::OnMoveStuck()
{
    if (m_Body != nullptr && (m_Flags & F_CLINIC) == 0 && m_State == STATE_ARRIVE_BODY &&
        DistanceToBody() <= STUCK_RANGE)
    {
        auto* space = ComponentOf<Space>(m_Parent);
        Object* found[MAX_NEAR_ACTORS];
        const int32_t n = space != nullptr ? space->FindNpcsInBox(BoxAround(m_Body->GetPositionRef(), STUCK_HALF_SIDE,
                                                                            ATTENDED_HALF_HEIGHT),
                                                                  found, MAX_NEAR_ACTORS)
                                           : 0;
        for (int32_t i = 0; i < n; ++i)
            if (found[i] != m_Parent && dynamic_cast<Actor*>(found[i]) != nullptr &&
                (found[i]->GetObjectFlags() & OBJECT_NOT_BLOCKING) == 0)
            {
                SetState(STATE_LOOK_AROUND, true);
                return;
            }
    }
    ActionTask::OnMoveStuck();
}

// ---- the states ----

int32_t TaskInvestigateBody::SelectNextState(int32_t state, float stateTime)
{
    switch (state)
    {
    case STATE_IDLE:
        if (m_Body == nullptr)
            return STATE_FAIL;
        // After a fright near the body he goes on to looking around, not to the look animation;
        // only the clinic variant proceeds to the examination.
        if (RuleDistance(m_Body->GetPositionRef() + Vector3(0.0f, BODY_RAISE, 0.0f), m_Parent->GetPositionRef()) <
            NEAR_BODY)
            return (m_Flags & F_CLINIC) != 0 ? STATE_CLINIC_BODY : STATE_LOOK_AROUND;
        return STATE_ARRIVE_BODY;
    case STATE_ARRIVE_BODY:
        return m_Body == nullptr ? STATE_FAIL : state;
    case STATE_LOOK_AROUND:
        if (stateTime > LOOK_AROUND_TIME ||
            (stateTime > LOOK_AROUND_ALARM_TIME && m_Parent->GetAttention() == ATTENTION_ALARM))
            return STATE_EXIT;
        return state;
    case STATE_LOOK_BODY:
        if (m_Body == nullptr)
            return STATE_FAIL;
        // Both conditions are needed: the minimum time covers a state entered without an
        // animation, and the animation test keeps a longer one from being cut off.
        if (stateTime > LOOK_BODY_TIME && !m_Parent->IsUsingCustomAnimation())
            return FindComrade() != nullptr ? STATE_IS_DEAD : STATE_LOOK_AROUND;
        return state;
    case STATE_AFRAID:
        return m_Parent->IsUsingCustomAnimation() ? state : STATE_IDLE;
    case STATE_IS_DEAD:
        return stateTime > IS_DEAD_TIME && !m_Parent->IsUsingCustomAnimation() ? STATE_LOOK_AROUND : state;
    case STATE_CLINIC_BODY:
        return m_Body == nullptr || IsBodyHidden() ? STATE_FAIL : state;
    default:
        return state;
    }
}

// Sets up posture, policies, animation and voice for the new state. An entry may itself call
// SetState or TaskFailed when its conditions do not hold, so code after such a call must return or
// test m_State again.
void TaskInvestigateBody::EnterState(int32_t state)
{
    BaseNPC& npc = *m_Parent;
    switch (state)
    {
    case STATE_IDLE:
        Stand();
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        FireStance();
        return;
    case STATE_ARRIVE_BODY:
    {
        if (m_Body == nullptr)
        {
            TaskFailed();
            return;
        }
        Stand();
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
        npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        npc.SetHeadTargetObject(m_Body);
        // A guard who is neutral and already near the body stays neutral; in every other case
        // outside the clinic he becomes attentive for the approach.
        if ((m_Flags & F_CLINIC) == 0 &&
            !(npc.GetStatus().dwPolicy[BaseNPC::FIRE_POLICY] == BaseNPC::FIRE_POLICY_NEUTRAL &&
              DistanceToBody() <= NEAR_BODY))
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        // The side view belongs to the point about to be chosen, so a value from an earlier
        // approach must not survive.
        m_Flags &= ~F_SIDE_VIEW;
        const Vector3 target = m_Body->GetPositionRef() + Vector3(0.0f, BODY_RAISE, 0.0f);
        Vector3 point;
        int32_t kind = -1;
        if (!ChooseArrivalPoint(target, &point, &kind))
        {
            TaskFailed();
            return;
        }
        m_ArrivalPoint = point;
        if (kind == 2)
            m_Flags |= F_SIDE_VIEW;
        // Within ARRIVED of the chosen point there is nothing to run to, as when the choice
        // returned his own position.
        const bool here = RuleDistance(point, npc.GetPositionRef()) < ARRIVED;
        // Tells a goal at the body from a waiting place elsewhere. The arrive flag set here is
        // what other guards read in IsBodyAttended and what OnStateMoveEnd needs to begin the
        // look.
        if (RuleDistance(point, target) < NEAR_BODY)
        {
            if (here)
                SetState(STATE_LOOK_AROUND, true);
            else
                m_Flags |= F_ARRIVE_TO_BODY;
            if ((m_Flags & F_SIDE_VIEW) != 0)
                m_Flags |= F_ARRIVE_TO_BODY;
        }
        else if (here)
            SetState(STATE_LOOK_AROUND, true);
        if ((m_Flags & F_ARRIVE_TO_BODY) == 0)
            m_Flags &= ~F_SIDE_VIEW;
        // The SetState calls above may already have moved the task on; a path requested then would
        // belong to a state that is over.
        if (m_State == STATE_ARRIVE_BODY)
            FindPath(point, 0, nullptr);
        return;
    }
    case STATE_LOOK_AROUND:
        Stand();
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        npc.SetHeadParameter(0);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        FireStance();
        // Comes after the standing body policy, because turning replaces it with rotation. Without
        // a body he keeps standing as he is.
        if (m_Body != nullptr)
            TurnToBody();
        if (m_Parent->GetAttention() == ATTENTION_ALARM)
        {
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
            PlayAnimation("AfraidAnimationName");
            npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        }
        else
        {
            PlayAnimation("LookAroundAnimationName");
            npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        }
        npc.SetMode(BaseNPC::MODE_WALK_ON_PATH_END, false);
        return;
    case STATE_LOOK_BODY:
    {
        if (m_Body == nullptr)
        {
            TaskFailed();
            return;
        }
        const float distance = DistanceToBody();
        const float range = LookRange();
        // The body may have been hidden or moved during the run, so range and visibility are
        // checked again before the animation starts.
        if (IsBodyHidden() || distance > range)
        {
            SetState(STATE_LOOK_AROUND, true);
            return;
        }
        Stand();
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        FireStance();
        npc.SetMode(BaseNPC::MODE_WALK_ON_PATH_END, false);
        // Directly above the body there is no meaningful direction to turn to, so he stands still
        // and F_ON_BODY notes the case. Otherwise FacingForBody must run before F_SIDE_VIEW is
        // cleared, since it reads that flag.
        if (HorizontalLength(npc.GetPositionRef() - m_Body->GetPositionRef()) > 0.1f)
        {
            TurnTo(FacingForBody());
            m_Flags &= ~(F_ON_BODY | F_SIDE_VIEW);
        }
        else
        {
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
            m_Flags |= F_ON_BODY;
        }
        // Here he only speaks: no look animation starts, so this entry does not set
        // F_LOOK_ANIMATION.
        if (distance == range || (m_Flags & F_BODY_EXAMINED) != 0)
        {
            m_Parent->HandleVoice(VOICE_LOOK_BODY, nullptr, static_cast<const char*>(nullptr), false);
            return;
        }
        // The difference is absolute: a body 2 units higher or lower gets "AnimationName", one 6
        // units higher or lower gets "UpAnimationName".
        const float height = std::fabs(m_Body->GetPositionRef().y - npc.GetPositionRef().y);
        PlayAnimation(height < SAME_HEIGHT ? "AnimationName" : "UpAnimationName");
        m_Flags |= F_LOOK_ANIMATION;
        m_Parent->HandleVoice(VOICE_LOOK_BODY, nullptr, static_cast<const char*>(nullptr), false);
        return;
    }
    case STATE_AFRAID:
        Stand();
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        if (m_Body != nullptr)
            TurnToBody();
        else
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        PlayAnimation("AfraidAnimationName");
        FireStance();
        return;
    case STATE_IS_DEAD:
    {
        Stand();
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        PlayAnimation("FuckAnimationName");
        // The comrade is searched for again, as he may have moved away since the state was chosen.
        // Without one the animation plays with no turn and no head target.
        if (Actor* comrade = FindComrade())
        {
            TurnTo(FlatDirection(comrade->GetPositionRef() - npc.GetPositionRef()));
            npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
            npc.SetHeadTargetObject(comrade);
        }
        if ((m_Flags & F_CLINIC) == 0 && npc.GetStatus().dwPolicy[BaseNPC::FIRE_POLICY] != BaseNPC::FIRE_POLICY_NEUTRAL)
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        return;
    }
    case STATE_CLINIC_BODY:
    {
        if (m_Body == nullptr)
        {
            TaskFailed();
            return;
        }
        // Cleared on each entry, so UpdateState posts the clinic event once per stay in this
        // state.
        m_Flags &= ~F_CLINIC_EVENT_SENT;
        if (IsBodyHidden() || DistanceToBody() > LookRange())
        {
            SetState(STATE_LOOK_AROUND, true);
            return;
        }
        Stand();
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        npc.SetMode(BaseNPC::MODE_WALK_ON_PATH_END, false);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
        TurnTo(FacingForBody());
        // The clinic animation has no variant for a height difference, so from SAME_HEIGHT upwards
        // the task fails instead.
        if (std::fabs(m_Body->GetPositionRef().y - npc.GetPositionRef().y) >= SAME_HEIGHT)
        {
            TaskFailed();
            return;
        }
        npc.DoCustomAnimation("Custom_LookBody_Clinic1");
        // Carries the unused part of a running interval into the new one. With limit 7, elapsed
        // time 5 and a draw of 0.5 the new limit is 5 + 2 + 2 = 9.
        float rest = 0.0f;
        if (m_ClinicTimer.IsActive() && m_ClinicTimer.GetTime() < m_ClinicTimer.GetLimit())
            rest = m_ClinicTimer.GetLimit() - m_ClinicTimer.GetTime();
        m_ClinicTimer.SetLimit(CLINIC_INTERVAL + CLINIC_SPREAD * Draw() + rest);
        m_ClinicTimer.Start();
        m_Parent->HandleVoice(VOICE_LOOK_BODY, nullptr, static_cast<const char*>(nullptr), false);
        return;
    }
    default:
        VESK_ASSERT_TEXT(false, "NULL");
        return;
    }
}

// Starts the run once the search requested by the arrive state has delivered a path. A null path
// fails the task. Until then the guard stands, as the entry code left him.
void TaskInvestigateBody::OnStateSetPath(int32_t state, IPath* path)
{
    if (state != STATE_ARRIVE_BODY)
        return;
    if (path == nullptr)
    {
        TaskFailed();
        return;
    }
    VESK_ASSERT_TEXT(m_Body != nullptr, "m_Body != NULL");
    BaseNPC& npc = *m_Parent;
    npc.SetStatusKind(BaseNPC::STATUS_MOVE);
    npc.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    if (m_Body != nullptr)
        npc.SetHeadTargetPosition(m_Body->GetPositionRef());
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    npc.SetPath(path);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
    // Switched off again by the states that follow the run and by OnRestoreParent.
    npc.SetMode(BaseNPC::MODE_WALK_ON_PATH_END, true);
    FireStance();
}

void TaskInvestigateBody::OnStateMoveEnd(int32_t state)
{
    if (state != STATE_ARRIVE_BODY)
        return;
    if (m_Body == nullptr)
    {
        TaskFailed();
        return;
    }
    // Both tests are needed: the flag says the goal was the body, and the distance confirms that
    // he really got there, since the body may have been moved meanwhile. Otherwise he only looks
    // around.
    if ((m_Flags & F_ARRIVE_TO_BODY) != 0 && DistanceToBody() < NEAR_BODY)
    {
        if ((m_Flags & F_CLINIC) != 0)
            SetState(STATE_CLINIC_BODY, true);
        else if ((m_Flags & F_BODY_EXAMINED) != 0)
            SetState(STATE_LOOK_AROUND, true);
        else
            SetState(STATE_LOOK_BODY, true);
        return;
    }
    SetState(STATE_LOOK_AROUND, true);
}

void TaskInvestigateBody::LeaveState(int32_t state, float, bool flag)
{
    // Leaving the look around marks the body whatever flag says, so a guard who only waited nearby
    // also counts it as dealt with.
    if (state == STATE_LOOK_AROUND)
        MarkBody();
    if (state != STATE_LOOK_BODY)
        return;
    // Only a look left with flag set speaks the closing line and marks the body; without it the
    // examination does not count.
    if (flag && m_Body != nullptr)
    {
        m_Parent->HandleVoice(VOICE_BODY_DONE, nullptr, static_cast<const char*>(nullptr), false);
        MarkBody();
    }
    if ((m_Flags & F_LOOK_ANIMATION) != 0)
    {
        // This mark sits on the body's shared record, not in the task, so other guards can see it
        // in OnMemoryChanged. It requires that the look animation was started.
        if (flag && m_Body != nullptr)
            if (DeadBodyInfo* record = m_Body->GetDeadBodyObject())
                record->flags |= BODY_LOOKED_AT;
        // Runs whatever flag says, so the animation does not continue into the next state.
        m_Parent->StopCustomAnimation(0.0f);
    }
}

void TaskInvestigateBody::UpdateState(int32_t state, float stateTime)
{
    if (state != STATE_CLINIC_BODY)
        return;
    // While the examination lasts, sends the "IDLE" animation event at irregular intervals: each
    // expiry draws a new limit between 5 and 9.
    if (!m_ClinicTimer.IsActive() || m_ClinicTimer.GetTime() > m_ClinicTimer.GetLimit())
    {
        m_Parent->SendAnimationEvent("IDLE");
        m_ClinicTimer.SetLimit(CLINIC_INTERVAL + CLINIC_SPREAD * Draw());
        m_ClinicTimer.Start();
    }
    // Posted once, when the state has lasted longer than CLINIC_EVENT_TIME. The flag is set even
    // if no event system is present, so the attempt is not repeated.
    if ((m_Flags & F_CLINIC_EVENT_SENT) == 0 && stateTime > CLINIC_EVENT_TIME)
    {
        if (auto* events = ComponentOf<EventScriptSystem>(m_Parent))
            events->PostEvent(ESS_BODY_CLINIC, m_Parent,
                              utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, m_Body));
        m_Flags |= F_CLINIC_EVENT_SENT;
    }
}

// ---- the record ----

namespace
{
// Shared by Save and Load, so both directions use the same order of fields. Changing the order or
// adding a field alters the stored layout governed by DATA_VERSION.
bool SerializeOwn(utility::SerializerEx& pass, Object*& body, utility::Timer& spare, uint32_t& flags,
                  uint32_t& spareValue, utility::LimitedTimer& clinic)
{
    // The body is kept as an object reference; loaded, only a body is taken.
    Object* object = body;
    utility::ObjectItem item{&object};
    pass.Serialize(item);
    // When saving, body is left untouched. When loading, a reference that resolves to nothing or
    // to an object that is not a body becomes null, and the states treat that as a lost body.
    if (pass.IsLoading())
        body = object != nullptr && object->IsBody() ? object : nullptr;
    pass.Serialize(spare);
    pass.Serialize(flags);
    // The spare word is kept as four plain bytes.
    pass.Serialize(spareValue);
    pass.Serialize(clinic);
    return !pass.HasError();
}
} // namespace

// The base class record comes first and this task's own pass follows; Load has to read them in the
// same order. Any failure ends the call with false.
bool TaskInvestigateBody::Save(ISave* stream)
{
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    return SerializeOwn(pass, m_Body, m_SpareTimer, m_Flags, m_SpareValue, m_ClinicTimer);
}

bool TaskInvestigateBody::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    // The manager is passed along for the object reference in the record; without a parent it is
    // null.
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    return SerializeOwn(pass, m_Body, m_SpareTimer, m_Flags, m_SpareValue, m_ClinicTimer);
}

} // namespace Vesk::kavrel::ai
