// The investigate-point task: the choice between a heard sound and a strange object, the walk or
// run there, the look around, the noises that restart it and the record.
#include "AI/tasks/combat/AI_TaskInvestigatePoint.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskPointMemory.h"
#include "AI/actors/AI_UC_Path.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Both Save and Load hand this number to the serializer, so it belongs to the field order in
// SaveLoad and the two have to change together.
constexpr uint16_t DATA_VERSION = 0x1000;
// The sound type of a hit.
constexpr uint32_t SOUND_TYPE_HIT = 3;
constexpr int32_t ATTENTION_ALARM_LEVEL = 2;
// "I'll go and have a look."
constexpr int32_t VOICE_GO_LOOK = 24;

// The order must follow the State values, because GetStateName uses the state minus STATE_FIRST as
// the index. A state added after STATE_LOOK_AROUND needs its name here and a higher upper bound
// there.
const char* const kStateNames[] = {"STATE_INVESTIGATE_SOUND", "STATE_INVESTIGATE_STRANGE_OBJECT",
                                   "STATE_LOOK_AROUND"};
} // namespace

VESK_IMPL_TASK_CLASS(TaskInvestigatePoint, TaskInvestigatePoint::POOL_SIZE)

IBaseTaskData* NewTaskInvestigatePoint(Actor* actor, TaskDeclaration* declaration)
{
    return TaskInvestigatePoint::NewTask(actor, declaration);
}

TaskInvestigatePoint::TaskInvestigatePoint(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
}

TaskInvestigatePoint::~TaskInvestigatePoint() = default;

void TaskInvestigatePoint::Stop()
{
    // The helper gets the actor rather than m_Point, so it works from what the actor remembers,
    // not from the copy this task walked to.
    pointmemory::MarkInvestigated(m_Parent, INVESTIGATED_KEEP_TIME);
    StateTask::Stop();
}

void TaskInvestigatePoint::OnRestoreParent()
{
    // OnStateSetPath switches this mode on for the walk to a sound and arrival does not switch it
    // off, so it stays set during the look around and is cleared here. After a run to a strange
    // object the call changes nothing this task had set.
    if (m_Parent != nullptr)
        m_Parent->SetMode(BaseNPC::MODE_NPCSAFE_TARGET_POSITION, false);
}

void TaskInvestigatePoint::OnNoise(const Vector3* position)
{
    // In the base states, idle among them, m_Point may still be unset or belong to an earlier
    // choice, so a distance to it would mean nothing.
    if (position == nullptr || m_State < STATE_INVESTIGATE_SOUND || m_State > STATE_LOOK_AROUND)
        return;
    // Going back to idle makes SelectNextState read the memories again. With the limit of 40, a
    // noise 40 away is ignored and one 41 away restarts the choice, even in the middle of the look
    // around.
    if (npcmove::AIDistance(*position, m_Point) > NEW_NOISE_DISTANCE)
        SetState(STATE_IDLE, true);
}

bool TaskInvestigatePoint::OnEvent(int32_t kind, utility::Variant first, utility::Variant /*second*/)
{
    // An AI object leaving the level: the reference to it goes.
    if (kind == 0 && m_Object != nullptr &&
        (first.Type == utility::Variant::VARIANT_TYPE_OBJECT || first.Type == utility::Variant::VARIANT_TYPE_ACTOR) &&
        first.GetPointer() == static_cast<const void*>(m_Object))
        m_Object = nullptr;
    // The answer is the same whether or not the reference was dropped.
    return true;
}

// ---- states ----

void TaskInvestigatePoint::Stand(uint32_t bodyPolicy)
{
    // The guard is put to standing while his path is being sought; OnStateSetPath sets him moving
    // once a usable path arrives.
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, bodyPolicy);
}

// The result only says whether a request was made. The path itself is judged later, in
// OnStateSetPath, so true does not yet mean that the guard will walk.
bool TaskInvestigatePoint::RequestWalk(float spread)
{
    auto* navigation = dynamic_cast<NavigateService*>(GetComponentAt(m_Parent->GetManager(), NavigateService::ClassId));
    Vector3 reachable;
    if (navigation == nullptr || !navigation->GetReachablePoint(m_Point, true, reachable))
        return false;
    Vector3 offset;
    navigation->GetRandomPointNearWayPoint(offset, reachable, spread, nullptr);
    // The random point comes back as an offset from the reachable point, hence the sum. m_Point
    // stays the place of interest, and the guard may stop a little way from it.
    m_WalkTarget = reachable + offset;
    FindPath(m_WalkTarget, 0, nullptr);
    return true;
}

void TaskInvestigatePoint::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    switch (state)
    {
    case STATE_IDLE:
        Stand(BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        break;
    case STATE_INVESTIGATE_SOUND:
    {
        VESK_ASSERT_TEXT(!m_Parent->IsDead(), "!GetParent()->IsDead()");
        const Vector3* point = pointmemory::InterestingPoint(m_Parent);
        if (point == nullptr)
        {
            // The point can be gone by the time the state is entered. For a sound this ends the
            // task as over, while a missing strange object below counts as a failure.
            TaskOver();
            return;
        }
        // A copy is kept because OnNoise and the look around still need the place after the memory
        // may have changed.
        m_Point = *point;
        Stand(BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
        m_Parent->SetHeadTargetPosition(m_Point);
        if (pointmemory::First(m_Parent, MEMORY_DANGER_POINT) != nullptr)
            m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        if (!RequestWalk(SOUND_SPREAD))
            TaskOver();
        break;
    }
    case STATE_INVESTIGATE_STRANGE_OBJECT:
    {
        VESK_ASSERT_TEXT(!m_Parent->IsDead(), "!GetParent()->IsDead()");
        const MemoryObject* object = pointmemory::First(m_Parent, MEMORY_STRANGE_POINT);
        // The position count is checked first because element 0 is read just below.
        if (object == nullptr || object->GetData().m_Positions.Size() == 0)
        {
            TaskFailed();
            return;
        }
        m_Point = object->GetData().m_Positions[0];
        Stand(BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
        Object* entity = object->GetEntity();
        VESK_ASSERT_TEXT(entity != nullptr, "obj->GetData().m_EntityData != NULL");
        // Without an entity only the head target is skipped; the run to the remembered position is
        // still requested.
        if (entity != nullptr)
            m_Parent->SetHeadTargetObject(entity);
        if (!RequestWalk(OBJECT_SPREAD))
            TaskFailed();
        break;
    }
    case STATE_LOOK_AROUND:
    {
        // The walk ended at a random spot near the point, so the guard has to be turned towards
        // the point itself.
        pointmemory::TurnTo(m_Parent, pointmemory::HeadingTo(m_Parent->GetPositionRef(), m_Point));
        const char* animation =
            m_Declaration != nullptr ? m_Declaration->FindCustomString("LookAroundAnimationName") : nullptr;
        // The declaration may name its own animation. Without one, the head policy is left to the
        // script setting with parameter 0.
        if (animation != nullptr)
        {
            m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
            m_Parent->DoCustomAnimation(animation);
        }
        else
        {
            m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_SCRIPT);
            m_Parent->SetHeadParameter(0);
        }
        break;
    }
    default:
        VESK_ASSERT_TEXT(false, "Incorrect state at TASK_INVESTIGATE_POINT");
        break;
    }
}

void TaskInvestigatePoint::OnStateSetPath(int32_t state, IPath* path)
{
    // A path 300 long is accepted for a strange object (limit 400) but fails the task for a sound
    // (limit 250). A length equal to the limit still passes.
    const float limit = state == STATE_INVESTIGATE_STRANGE_OBJECT ? MAX_OBJECT_PATH : MAX_SOUND_PATH;
    if (path == nullptr || path->m_fLength > limit)
    {
        TaskFailed();
        return;
    }
    if (m_Parent == nullptr)
        return;
    if (state == STATE_INVESTIGATE_SOUND)
    {
        const int32_t attention = m_Parent->GetAttention();
        m_Parent->SetStatusKind(BaseNPC::STATUS_MOVE);
        m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        m_Parent->SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
        m_Parent->SetPath(path);
        m_Parent->SetMode(BaseNPC::MODE_NPCSAFE_TARGET_POSITION, true);
        const MemoryObject* sound = pointmemory::First(m_Parent, MEMORY_SOUND);
        const bool danger = pointmemory::First(m_Parent, MEMORY_DANGER_POINT) != nullptr;
        // The whole mask is compared, not one bit of it, so a sound that carries other bits as
        // well does not count as a hit.
        const bool hit = sound != nullptr && sound->GetData().m_Mask == SOUND_TYPE_HIT;
        if (danger || hit)
            m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        // This overrides the walk policy set above, so it must come after it. Alarm attention
        // alone makes the guard run but leaves his fire policy as it was; danger or a hit changes
        // both.
        if (danger || hit || attention == ATTENTION_ALARM_LEVEL)
            m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    }
    else if (state == STATE_INVESTIGATE_STRANGE_OBJECT)
    {
        m_Parent->SetStatusKind(BaseNPC::STATUS_MOVE);
        m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        m_Parent->SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
        // The head now follows the interesting point instead of the object chosen on entry, and
        // falls back to the default policy when no such point is remembered.
        if (const Vector3* point = pointmemory::InterestingPoint(m_Parent))
        {
            m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
            m_Parent->SetHeadTargetPosition(*point);
        }
        else
            m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        m_Parent->SetPath(path);
    }
    else
        return;
    // Reached only from the two walking states, after the path was accepted, so a refused path
    // brings no voice line.
    m_Parent->HandleVoice(VOICE_GO_LOOK, nullptr, static_cast<const char*>(nullptr), false);
}

// Arrived at a sound's spot, or at the strange object: the guard looks around there (and so the
// task ends after the look, not only when it is replaced).
void TaskInvestigatePoint::OnStateMoveEnd(int32_t state)
{
    if (state == STATE_INVESTIGATE_SOUND || state == STATE_INVESTIGATE_STRANGE_OBJECT)
        SetState(STATE_LOOK_AROUND, true);
}

int32_t TaskInvestigatePoint::SelectNextState(int32_t state, float stateTime)
{
    // A delayed change of state goes before the normal choice. The timer is stopped first,
    // otherwise the same pending state would be returned again on the next call.
    if (m_ChangeStateTimer.IsActive() && m_ChangeStateTimer.IsExpired())
    {
        m_ChangeStateTimer.Stop();
        return m_PendingState;
    }
    switch (state)
    {
    case STATE_LOOK_AROUND:
        // The comparison is strict: at exactly 7 seconds the guard is still looking around.
        return stateTime > LOOK_TIME ? int32_t(STATE_EXIT) : state;
    case STATE_IDLE:
        // An interesting point is required whatever else is remembered. After that a sound wins
        // over a strange object, and a point with neither is handled as a sound, since that state
        // needs only the point.
        if (pointmemory::First(m_Parent, MEMORY_INTERESTING_POINT) == nullptr)
            return STATE_FAIL;
        if (pointmemory::First(m_Parent, MEMORY_SOUND) != nullptr)
            return STATE_INVESTIGATE_SOUND;
        if (pointmemory::First(m_Parent, MEMORY_STRANGE_POINT) != nullptr)
            return STATE_INVESTIGATE_STRANGE_OBJECT;
        return STATE_INVESTIGATE_SOUND;
    default:
        // The walks are left only on arrival or by a noise.
        return state;
    }
}

const char* TaskInvestigatePoint::GetStateName(int32_t state)
{
    // Names of the base states come from the base class; a number past the last state gives null,
    // so callers must be ready for that.
    if (state < STATE_FIRST)
        return StateTask::GetStateName(state);
    if (state > STATE_LOOK_AROUND)
        return nullptr;
    return kStateNames[state - STATE_FIRST];
}

// ---- the record: the state task's, then the investigation's own block ----

bool TaskInvestigatePoint::SaveLoad(utility::SerializerEx& pass)
{
    // Save and Load share this list, so the order of the calls is the layout of the record. The
    // object goes through a wrapper around the pointer's address, which lets a load write the
    // pointer back.
    utility::ObjectItem object{&m_Object};
    pass.Serialize(object);
    pass.Serialize(m_WalkTarget);
    pass.Serialize(m_Point);
    pass.Serialize(m_Reserved);
    return !pass.HasError();
}

bool TaskInvestigatePoint::Save(ISave* stream)
{
    // The base record comes first in the stream, and Load must read it first too; if it fails,
    // this block is not touched.
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

bool TaskInvestigatePoint::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    // The stream's place among the arguments sets the direction: first for reading here, second
    // for writing in Save.
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

} // namespace Vesk::kavrel::ai
