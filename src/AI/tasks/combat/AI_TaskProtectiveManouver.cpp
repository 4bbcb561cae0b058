// The protective manoeuvre: the threat from memory, the run-away point asked of the tactical
// service, the run, cover facing the danger or cowering, and the memories emptied at the end.
#include "AI/tasks/combat/AI_TaskProtectiveManouver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskPointMemory.h"
#include "AI/actors/AI_UC_Path.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Save and Load both pass this value to Begin, so the two must stay in step. The record behind it
// is the threat flags followed by the 16-byte threat point.
constexpr uint16_t DATA_VERSION = 0x1000;

// Indexed by state minus STATE_AFRAID in GetStateName, so the order here must follow the order of
// the state values.
const char* const STATE_NAMES[] = {"STATE_AFRAID", "STATE_RUN_AWAY", "STATE_USE_COVER"};

// The first remembered object of a game kind: its register exists, holds objects and the first
// entry is set. Null otherwise.
const MemoryObject* FirstOfKind(const Actor* actor, uint32_t kind)
{
    const BaseMemory* memory = actor != nullptr ? actor->GetMemory() : nullptr;
    const MemoryKinds* kinds = memory != nullptr ? memory->GetMemoryManager() : nullptr;
    const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
    // A valid register number can only have come from a non-null manager, which in turn came from
    // a non-null memory. That is why memory is used here without another test.
    if (reg == VESK_INVALID || !memory->HasRegister(reg))
        return nullptr;
    const BaseMemory::ObjectArray& objects = memory->GetRegister(reg);
    // The first entry may itself be null, and callers then treat the kind as not remembered.
    return objects.Empty() ? nullptr : objects[0];
}

void Forget(Actor* actor, uint32_t kind)
{
    BaseMemory* memory = actor != nullptr ? actor->GetMemory() : nullptr;
    // The assertion reports an actor without memory, but the test after it still returns. A memory
    // without a manager, or a kind without a register, is passed over silently.
    VESK_ASSERT_TEXT(memory != nullptr, "bm != NULL");
    if (memory == nullptr || memory->GetMemoryManager() == nullptr)
        return;
    const uint32_t reg = memory->GetMemoryManager()->GetGameRegister(kind);
    if (reg == VESK_INVALID)
        return;
    const BaseMemory::ObjectQuery all;
    memory->Remove(reg, &all);
}

// The modes the run switches on, and off again when the task gives the NPC back.
constexpr int32_t RUN_MODES[] = {BaseNPC::MODE_IGNORE_PATH_DELTA_MUST_WAIT, BaseNPC::MODE_IGNORE_OBSTACLES,
                                 BaseNPC::MODE_FORCE_MOVE, BaseNPC::MODE_TURN_ANIMATION_DISABLED,
                                 BaseNPC::MODE_CUSTOM_MOVE_DIRECTION};
} // namespace

VESK_IMPL_TASK_CLASS(TaskProtectiveManouver, TaskProtectiveManouver::POOL_SIZE)

IBaseTaskData* NewTaskProtectiveManouver(Actor* actor, TaskDeclaration* declaration)
{
    return TaskProtectiveManouver::NewTask(actor, declaration);
}

TaskProtectiveManouver::TaskProtectiveManouver(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
}

TaskProtectiveManouver::~TaskProtectiveManouver() = default;

// A danger point names its source in the third of its three positions; a record of another
// shape says nothing about where the danger is and is left out.
void TaskProtectiveManouver::ReadThreat()
{
    // The sources are read in rising order of priority. A danger point supplies a position but
    // sets no flag, a bullet effect sets only a flag, and damage does both and overwrites the
    // danger point's position. With a three-position danger record and a two-position damage
    // record, the threat ends up at the damage record's first position.
    m_ThreatFlags = 0;
    if (const MemoryObject* danger = FirstOfKind(m_Parent, MEMORY_DANGER_POINT))
    {
        const auto& positions = danger->m_Data.m_Positions;
        if (positions.Size() == 3)
        {
            m_ThreatPoint.valid = true;
            m_ThreatPoint.point = positions[2];
        }
    }
    if (FirstOfKind(m_Parent, MEMORY_BULLET_EFFECT) != nullptr)
        m_ThreatFlags |= THREAT_BULLET_EFFECT;
    if (const MemoryObject* damage = FirstOfKind(m_Parent, MEMORY_DAMAGE))
    {
        m_ThreatFlags |= THREAT_DAMAGE;
        const auto& positions = damage->m_Data.m_Positions;
        // A damage record with no positions, or with more than three, still raises THREAT_DAMAGE
        // but leaves the point taken from the danger record, if there was one.
        if (positions.Size() >= 1 && positions.Size() <= 3)
        {
            m_ThreatPoint.valid = true;
            m_ThreatPoint.point = positions[0];
        }
    }
}

void TaskProtectiveManouver::Init()
{
    // The threat is read before the first state is set, because STATE_USE_COVER later turns the
    // NPC by the stored point. Records that arrive during the run do not move that point.
    StateTask::Init();
    ReadThreat();
    SetState(STATE_RUN_AWAY, true);
}

void TaskProtectiveManouver::Stop()
{
    // These are the two kinds that ReadThreat turns into flags and that SelectNextState waits on,
    // so a later start does not react to the same hits again. Danger points are left in memory.
    StateTask::Stop();
    Forget(m_Parent, MEMORY_DAMAGE);
    Forget(m_Parent, MEMORY_BULLET_EFFECT);
}

const char* TaskProtectiveManouver::AfraidAnimation() const
{
    VESK_ASSERT_TEXT(GetDeclaration() != nullptr, "GetDeclaration() != NULL");
    // Gives null for a missing declaration, a missing entry and an empty name alike, so callers
    // need only one test before playing the animation.
    const char* name = GetDeclaration() != nullptr ? GetDeclaration()->FindCustomString("AfraidAnimationName") : nullptr;
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

void TaskProtectiveManouver::CalmStance()
{
    BaseNPC& npc = *m_Parent;
    // The running animation is stopped before the policies are reset. STATE_USE_COVER relies on
    // this order, as it starts its own animation after calling this method.
    npc.StopCustomAnimation(0.0f);
    npc.SetStatusKind(BaseNPC::STATUS_STAND);
    npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
}

void TaskProtectiveManouver::RequestRunAwayPoint()
{
    auto* field = FindComponent<TacticalField>();
    auto* service = FindComponent<TacticalService>();
    // Without a field or a service no answer could ever arrive, so he cowers at once instead of
    // waiting in STATE_RUN_AWAY. This return comes before Lock, so there is nothing to unlock.
    if (field == nullptr || service == nullptr)
    {
        SetState(STATE_AFRAID, false);
        return;
    }
    const Vector3& at = m_Parent->GetPositionRef();
    Box3 region;
    region.min = Vector3(at.x - FIELD_HALF_WIDTH, at.y - FIELD_HALF_HEIGHT, at.z - FIELD_HALF_WIDTH);
    region.max = Vector3(at.x + FIELD_HALF_WIDTH, at.y + FIELD_HALF_HEIGHT, at.z + FIELD_HALF_WIDTH);
    // The field stays locked from here until the query has been handed over. Any return added in
    // between must unlock it first.
    field->Lock(m_Parent, region, FIELD_MASK);
    field->SetTraceHeights(TRACE_HEIGHT, TRACE_HEIGHT);
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    filter.methodFlags = NAVIGATION_FLAGS;
    // The request carries this task's uid, and the answer is handled in OnQueryResult. Until then
    // the NPC stands in the stance set by CalmStance.
    service->RequestRootPointQuery(m_Parent, GetUid(), at, MIN_DISTANCE, MAX_DISTANCE, MIN_ROOT, MAX_ROOT, field,
                                   &filter);
    field->Unlock();
}

void TaskProtectiveManouver::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    // Cleared on every entry, whichever state he comes from. The run switches it on again in
    // OnStateSetPath, once there is a path.
    npc.SetMode(BaseNPC::MODE_TURN_ANIMATION_DISABLED, false);
    switch (state)
    {
    case STATE_AFRAID:
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_IDLE);
        // With no animation declared, kneeling replaces the normal stand policy set above.
        // STATE_USE_COVER has no such fallback and simply stays standing.
        if (const char* animation = AfraidAnimation())
            npc.DoCustomAnimation(animation);
        else
            npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
        break;
    case STATE_RUN_AWAY:
        CalmStance();
        RequestRunAwayPoint();
        break;
    case STATE_USE_COVER:
    {
        CalmStance();
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        if (const char* animation = AfraidAnimation())
            npc.DoCustomAnimation(animation);
        if (!m_ThreatPoint.valid)
        {
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
            break;
        }
        // The height is dropped so that only the heading counts. For an NPC at (0, 0, 0) and a
        // threat at (3, 5, 4) the offset becomes (3, 0, 4), its length 5 and the direction (0.6,
        // 0, 0.8).
        Vector3 to = m_ThreatPoint.point - npc.GetPositionRef();
        to.y = 0.0f;
        // A distance below 1e-6 counts as 1e-6; a threat point exactly at his feet has no
        // direction at all, and he turns to heading 0 rather than to the angle of a null vector.
        const float length = std::max(std::sqrt(to.x * to.x + to.z * to.z), 1e-6f);
        // The length was already raised to 1e-6 above, so this replacement scales to exactly one
        // unit along negative z.
        if (to.x == 0.0f && to.z == 0.0f)
            to = Vector3(0.0f, 0.0f, -1e-6f);
        BaseNPC::PolicyStatus status;
        status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        status.fBodyAngle = utility::Angle(to * (1.0f / length)).Get();
        npc.SetPolicyStatus(status);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        break;
    }
    default:
        break;
    }
}

void TaskProtectiveManouver::OnQueryResult(const QueryResult* result)
{
    // An answer that arrives after he has left STATE_RUN_AWAY is dropped, so a late point cannot
    // start a run from cover or while he cowers.
    if (result == nullptr || m_Parent == nullptr || m_State != STATE_RUN_AWAY)
        return;
    if (!pointmemory::RunAwayTo(*this, FindComponent<NavigateService>(), *result, POINT_SCATTER))
    {
        SetState(STATE_AFRAID, false);
        return;
    }
}

void TaskProtectiveManouver::OnStateSetPath(int32_t state, IPath* path)
{
    if (state != STATE_RUN_AWAY || m_Parent == nullptr)
        return;
    // No path means no run, so he cowers where he stands.
    if (path == nullptr)
    {
        SetState(STATE_AFRAID, false);
        return;
    }
    BaseNPC& npc = *m_Parent;
    npc.SetStatusKind(BaseNPC::STATUS_MOVE);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    npc.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    npc.SetPath(path);
    // The modes go on only with a real path. Apart from MODE_TURN_ANIMATION_DISABLED, which
    // LeaveState clears, they stay on in cover until OnRestoreParent.
    for (int32_t mode : RUN_MODES)
        npc.SetMode(mode, true);
}

void TaskProtectiveManouver::OnStateMoveEnd(int32_t state)
{
    if (state == STATE_RUN_AWAY)
        SetState(STATE_USE_COVER, true);
}

void TaskProtectiveManouver::OnDoorBlocked(Door* /*door*/)
{
    // A blocked door ends the run just as arriving does: he takes cover where he was stopped.
    SetState(STATE_USE_COVER, true);
}

void TaskProtectiveManouver::UpdateState(int32_t state, float stateTime)
{
    if (state != STATE_RUN_AWAY || stateTime <= RAISE_WEAPON_TIME || m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    // The event is sent only while he has a weapon and none is active, so it repeats on later
    // updates until one becomes active. An unarmed NPC just gets the attentive fire policy.
    if (npc.GetFire().m_Weapon != nullptr && npc.GetFire().m_ActiveWeapon == nullptr)
        npc.SendEvent(BaseNPC::EVENT_RAISE_WEAPON);
}

void TaskProtectiveManouver::LeaveState(int32_t state, float stateTime, bool flag)
{
    StateTask::LeaveState(state, stateTime, flag);
    if (state == STATE_RUN_AWAY && m_Parent != nullptr)
        m_Parent->SetMode(BaseNPC::MODE_TURN_ANIMATION_DISABLED, false);
}

int32_t TaskProtectiveManouver::SelectNextState(int32_t state, float stateTime)
{
    // The run has no time limit here. It ends through the query answer, the path, the end of the
    // move or a blocked door.
    if (state != STATE_AFRAID && state != STATE_USE_COVER)
        return state;
    // Remembered damage or bullet effects hold the state however long it has lasted. The state
    // time keeps running meanwhile, so if CALM_TIME has already passed when the last record goes,
    // the next selection exits at once.
    if (FirstOfKind(m_Parent, MEMORY_DAMAGE) != nullptr || FirstOfKind(m_Parent, MEMORY_BULLET_EFFECT) != nullptr)
        return state;
    return stateTime > CALM_TIME ? int32_t(STATE_EXIT) : state;
}

void TaskProtectiveManouver::OnRestoreParent()
{
    if (m_Parent == nullptr)
        return;
    // Undoes all the run modes, whether or not a run ever began, so the NPC is handed back without
    // them.
    for (int32_t mode : RUN_MODES)
        m_Parent->SetMode(mode, false);
    m_Parent->StopCustomAnimation(1.0f);
}

const char* TaskProtectiveManouver::GetStateName(int32_t state)
{
    // STATE_AFRAID gives index 0 and STATE_USE_COVER index 2. Lower values belong to the base
    // class, and higher ones have no name.
    if (state >= STATE_AFRAID && state <= STATE_USE_COVER)
        return STATE_NAMES[state - STATE_AFRAID];
    if (state > STATE_USE_COVER)
        return nullptr;
    return StateTask::GetStateName(state);
}

// The threat point is one raw 16-byte record: the valid flag, three bytes of padding, x, y, z.
bool TaskProtectiveManouver::Save(ISave* stream)
{
    // The base class writes its part first, and Load reads in the same order: base, flags, threat
    // point.
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    pass.Save(m_ThreatFlags);
    // Zero-initialised so that the three padding bytes are written as zeros instead of leftover
    // memory.
    utility::RawRecord<16> raw{};
    raw.bytes[0] = m_ThreatPoint.valid ? 1 : 0;
    std::memcpy(raw.bytes + 4, &m_ThreatPoint.point.x, 4);
    std::memcpy(raw.bytes + 8, &m_ThreatPoint.point.y, 4);
    std::memcpy(raw.bytes + 12, &m_ThreatPoint.point.z, 4);
    pass.Save(raw);
    return !pass.HasError();
}

bool TaskProtectiveManouver::Load(ILoad* stream)
{
    // A state the task does not have is a broken record.
    if (!StateTask::Load(stream) || m_State > STATE_USE_COVER)
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    // Everything is read into locals and copied to the members only after the last check, so a
    // failed load leaves the threat flags and point unchanged. The base class part has been loaded
    // by then.
    uint32_t flags = 0;
    pass.Load(flags);
    utility::RawRecord<16> raw{};
    pass.Load(raw);
    if (pass.HasError())
        return false;
    ThreatPoint point;
    point.valid = raw.bytes[0] != 0;
    std::memcpy(&point.point.x, raw.bytes + 4, 4);
    std::memcpy(&point.point.y, raw.bytes + 8, 4);
    std::memcpy(&point.point.z, raw.bytes + 12, 4);
    // An infinite or NaN coordinate would spoil the heading computed in STATE_USE_COVER, so such a
    // record is refused. With the valid flag off, the coordinates are not used and not checked.
    if (point.valid && !(std::isfinite(point.point.x) && std::isfinite(point.point.y) && std::isfinite(point.point.z)))
        return false;
    m_ThreatFlags = flags;
    m_ThreatPoint = point;
    return true;
}

} // namespace Vesk::kavrel::ai
