// The go-aside task: the search of the aside point, the parameters, the three states and the
// record.
#include "AI/tasks/routine/AI_TaskGoAside.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/AssertText.h"
#include "Math/OBB.h"

namespace Vesk::kavrel::ai
{

// Moves an NPC out of the way of a source object and brings the task to an end once the place he
// left is free. ReadParams takes the source, the distances and the switches; PrepareStart then
// searches for a point and leaves it in m_Target, which Init reads to choose between stepping
// aside and refusing. After the move OnStateMoveEnd starts the wait, unless waiting is switched
// off. During the wait UpdateState turns the NPC back and SelectNextState checks the start
// position. Init clears one NPC flag and remembers its old value, which OnRestoreParent puts back.
VESK_IMPL_TASK_CLASS(TaskGoAside, TaskGoAside::POOL_SIZE)

IBaseTaskData* NewTaskGoAside(Actor* actor, TaskDeclaration* declaration)
{
    return TaskGoAside::NewTask(actor, declaration);
}

namespace
{

// Lower bound for the divisor in FlatDirection, so that two points above each other do not cause a
// division by zero.
constexpr float kMinLength = 1e-6f;
// The NPC's posture value while it stands ready (its gait), and the player's running stance.
constexpr uint8_t kPostureStanding = BaseNPC::GAIT_STANDING;
constexpr uint8_t kPostureRunning = BaseNPC::GAIT_RUNNING;
constexpr uint8_t kPlayerRunning = 2;
constexpr uint32_t kPlayerFirstStateFlag = 0x1;
// Without a current enemy the checks also look at the actors around.
constexpr uint32_t kNoEnemyPointFlags = 0x100;
constexpr uint32_t kNoEnemyStandFlags = 0x100;

// The NPC's flag word, which the go-aside task holds bit 0x20 off in while it runs.
struct NpcFlagWord : Actor
{
    static void Set(Actor* npc, uint32_t flag, bool on)
    {
        // The member pointer is formed through the derived type, which is what protected access
        // requires, yet it can be applied to any Actor. No NpcFlagWord object is ever created.
        // Clearing 0x20 in a word of 0x21 leaves 0x01.
        uint32_t& word = npc->*(&NpcFlagWord::m_dwFlag);
        word = on ? (word | flag) : (word & ~flag);
    }
};

template <class T> T* ComponentOf(Actor* actor)
{
    // Null comes back for a null actor and also for a component of another type, so callers need a
    // single test.
    return actor != nullptr ? dynamic_cast<T*>(GetComponentAt(actor->GetManager(), T::ClassId)) : nullptr;
}

// The object a task parameter names (an object or an actor), or null.
Object* ObjectOfValue(const utility::Variant* value)
{
    using utility::Variant;
    if (value == nullptr)
        return nullptr;
    if (value->Type == Variant::VARIANT_TYPE_OBJECT)
        return static_cast<Object*>(value->GetPointer());
    // The stored pointer is first turned back into an Actor and only then into its Object base,
    // because the base part may lie at a different address.
    if (value->Type == Variant::VARIANT_TYPE_ACTOR)
        return static_cast<Object*>(static_cast<Actor*>(value->GetPointer()));
    return nullptr;
}

// The horizontal unit vector from a to b (the shortest length counts as kMinLength).
Vector3 FlatDirection(const Vector3& from, const Vector3& to)
{
    // Height is ignored: from (0, 0, 0) to (3, 5, 4) the length is 5 and the result (0.6, 0, 0.8).
    // Points that differ only in height give the zero vector, not a unit vector.
    Vector3 d = to - from;
    d.y = 0.0f;
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    return d * (1.0f / (length > kMinLength ? length : kMinLength));
}

bool ReadBool(const utility::VariantTableParams* params, const char* name, bool* out)
{
    // A missing name or a value of another type returns false and leaves the output alone;
    // integers are not taken as booleans.
    const utility::VariantTableParams::Node* node = params->Find(name);
    if (node == nullptr || node->value.Type != utility::Variant::VARIANT_TYPE_BOOL)
        return false;
    *out = node->value.GetBool();
    return true;
}

bool ReadFloat(const utility::VariantTableParams* params, const char* name, float* out)
{
    // Integers are accepted as well as floats. Whenever false is returned the output keeps its
    // value, which lets ReadParams pass members directly and keep their defaults.
    const utility::VariantTableParams::Node* node = params->Find(name);
    if (node == nullptr)
        return false;
    float value;
    if (node->value.Type == utility::Variant::VARIANT_TYPE_FLOAT)
        value = node->value.GetFloat();
    else if (node->value.Type == utility::Variant::VARIANT_TYPE_INT)
        value = float(node->value.GetInt());
    else
        return false;
    // NaN, infinity and negative distances are refused; zero is allowed.
    if (!std::isfinite(value) || value < 0.0f)
        return false;
    *out = value;
    return true;
}

} // namespace

TaskGoAside::TaskGoAside(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
    // The place to be freed is the one held at creation, not at Init. The turn back and the check
    // that ends the wait both measure against it.
    if (parent != nullptr)
        m_StartPosition = parent->GetPositionRef();
}

TaskGoAside::~TaskGoAside() = default;

// ---- parameters ----

bool TaskGoAside::ReadParams(const utility::VariantTableParams* params)
{
    if (!StateTask::ReadParams(params))
        return false;
    if (params == nullptr)
        return true;
    // A missing "Source" keeps the present one, while a value that is neither object nor actor
    // sets it to null.
    if (const utility::VariantTableParams::Node* source = params->Find("Source"))
        m_Source = ObjectOfValue(&source->value);
    bool on = false;
    // Animations are on by default, so only an explicit false matters here. The three switches
    // below are off by default, and only an explicit true sets them.
    if (ReadBool(params, "PlayAnimations", &on) && !on)
        m_GoAsideFlags &= ~F_PLAY_ANIMATIONS;
    if (ReadBool(params, "DontUseStrafe", &on) && on)
        m_GoAsideFlags |= F_DONT_USE_STRAFE;
    if (ReadBool(params, "DontUseWait", &on) && on)
        m_GoAsideFlags |= F_DONT_USE_WAIT;
    if (ReadBool(params, "DontWatchSource", &on) && on)
        m_GoAsideFlags |= F_DONT_WATCH_SOURCE;
    // The radius also sets the step, so this read must come before that of "Step". A radius of 6
    // alone gives 6 for both; adding a step of 2 searches with 6 but walks 2.
    if (ReadFloat(params, "Radius", &m_Radius))
        m_Step = m_Radius;
    ReadFloat(params, "Step", &m_Step);
    return true;
}

void TaskGoAside::SetParam(const char* name, const utility::Variant* value)
{
    // Only the source can be changed this way, under any letter case. An unsuitable value clears
    // it.
    if (name != nullptr && strcasecmp(name, "source") == 0)
        m_Source = ObjectOfValue(value);
}

void TaskGoAside::GetParam(utility::Variant* out, const char* name)
{
    // The source is reported as an object even if it was given as an actor; any other name yields
    // an empty value.
    if (out == nullptr)
        return;
    *out = name != nullptr && strcasecmp(name, "source") == 0
               ? utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, m_Source)
               : utility::Variant();
}

// ---- the aside point ----

bool TaskGoAside::SourceLookAhead(Vector3* lookAhead) const
{
    // The result is an offset from the source's position, not a position itself. False means there
    // is no heading to keep clear of, and FindAsidePoint then skips the cylinder test.
    if (m_Source == nullptr)
        return false;
    if (m_Source->IsNpc())
    {
        const auto* npc = dynamic_cast<const BaseNPC*>(m_Source);
        if (npc == nullptr)
            return false;
        const uint8_t posture = npc->GetBaseActorState().Gait;
        // A standing NPC blocks no way ahead. Otherwise the look-ahead is 40 units at the running
        // gait and 20 at any other.
        if (posture == kPostureStanding)
            return false;
        *lookAhead = npc->GetMoveDirection() * (posture == kPostureRunning ? LOOK_AHEAD_FAR : LOOK_AHEAD_NEAR);
        return true;
    }
    if (m_Source->IsPlayer())
    {
        const auto* player = static_cast<const Player*>(m_Source);
        if ((player->GetFlags() & kPlayerFirstStateFlag) != 0)
            return false;
        *lookAhead = player->GetDirection() * (player->GetStance() == kPlayerRunning ? LOOK_AHEAD_FAR : LOOK_AHEAD_NEAR);
        return true;
    }
    return false;
}

bool TaskGoAside::FindAsidePoint()
{
    // The old target is dropped first, so an early return leaves an invalid target and not the
    // result of an earlier search.
    m_Target = Target{};
    Actor* actor = m_Parent;
    auto* field = ComponentOf<TacticalField>(actor);
    auto* service = ComponentOf<TacticalService>(actor);
    auto* navigation = ComponentOf<NavigateService>(actor);
    if (actor == nullptr || field == nullptr || service == nullptr || navigation == nullptr)
        return false;

    // The region is centred on the NPC: at (100, 0, 100) it spans 60 to 140 in x and z and -10 to
    // 10 in height.
    const Vector3& at = actor->GetPositionRef();
    const bool noEnemy = actor->GetEnemy() == nullptr;
    const Vector3 half(FIELD_HALF_SIDE, FIELD_HALF_HEIGHT, FIELD_HALF_SIDE);
    Box3 region;
    region.min = at - half;
    region.max = at + half;

    TacticalService::Result found;
    {
        // The field is taken from whoever holds it for the search and given back afterwards.
        TacticalField::LockScope lock(field, actor, region, FIELD_MASK);
        field->SetWeight(TacticalField::FIELD_NEAR_ACTORS, NEAR_ACTORS_WEIGHT);

        const Vector3 facing = actor->GetDirection();
        TacticalService::NavigateFilter filter;
        filter.actor = actor;
        // Without an enemy the point flags become 0x9D | 0x100 = 0x19D, and the stand flags below
        // 0x4C1 | 0x100 = 0x5C1.
        filter.methodFlags = POINT_FLAGS | (noEnemy ? kNoEnemyPointFlags : 0u);
        filter.direction = &facing;
        found = service->FindBestPoint(at, m_Radius, field, &filter);

        if (found.found)
        {
            NavigateInfo info;
            info.pAsker = actor;
            const uint32_t stand = STAND_FLAGS | (noEnemy ? kNoEnemyStandFlags : 0u);
            // The stand check can only reject the point found; no second candidate is tried.
            found.found = navigation->CheckPoint(found.point, stand, &info);
        }

        Vector3 lookAhead;
        // SourceLookAhead returns true only with a source set, so the use of m_Source after it
        // cannot meet null. When the NPC has an enemy and the source is the player, the way ahead
        // is not tested.
        if (found.found && SourceLookAhead(&lookAhead) && (noEnemy || !m_Source->IsPlayer()))
        {
            // The candidate must stay off the way the source is heading.
            const Box3& box = actor->GetBox();
            // The cylinder is the NPC's box enlarged by 1.2, with its width taken along x: a box 1
            // wide and 2 high gives a radius of 0.6 and a height of 2.4.
            const float radius = CYLINDER_SCALE * 0.5f * (box.max.x - box.min.x);
            const float height = CYLINDER_SCALE * (box.max.y - box.min.y);
            const Vector3 from = m_Source->GetPositionRef() + Vector3(0.0f, SOURCE_RAISE, 0.0f);
            // If the segment from the raised source position along its heading touches the
            // cylinder, the candidate lies in the source's way and is dropped.
            if (TestSegmentCylinder(from, from + lookAhead, found.point, radius, height))
                found.found = false;
        }
    }

    // With a step of its own, only the direction of the point is kept. From (0, 0, 0) with (3, 1,
    // 4) found and a step of 2, the target becomes (1.2, 0, 1.6), at the NPC's own height. Equal
    // radius and step, as by default, leave the point as found.
    if (found.found && std::fabs(m_Step - m_Radius) > 0.1f)
    {
        const Vector3 d = FlatDirection(at, found.point);
        found.point = Vector3(at.x + d.x * m_Step, at.y, at.z + d.z * m_Step);
    }
    m_Target.valid = found.found;
    m_Target.point = found.point;
    return m_Target.valid;
}

bool TaskGoAside::PrepareStart()
{
    // This search fills m_Target, so it has to run before Init, which would otherwise see an
    // invalid target and choose the refusal.
    return FindAsidePoint();
}

// ---- the task's course ----

void TaskGoAside::Init()
{
    StateTask::Init();
    if (m_Parent != nullptr)
    {
        // The flag must be read before it is cleared below, or its old value would be lost. It is
        // kept in m_GoAsideFlags, which is part of the record, so it can still be restored after a
        // load.
        if (m_Parent->HasFlag(NPC_FLAG))
            m_GoAsideFlags |= F_NPC_FLAG_KEPT;
        else
            m_GoAsideFlags &= ~F_NPC_FLAG_KEPT;
        NpcFlagWord::Set(m_Parent, NPC_FLAG, false);
    }
    SetState(m_Target.valid ? STATE_GO_ASIDE : STATE_FUCK, false);
}

void TaskGoAside::OnRestoreParent()
{
    // Puts the flag back as Init found it: set again if it was set, otherwise left clear.
    if (m_Parent != nullptr)
        NpcFlagWord::Set(m_Parent, NPC_FLAG, (m_GoAsideFlags & F_NPC_FLAG_KEPT) != 0);
}

void TaskGoAside::Pause()
{
    StateTask::Pause();
    // A pause ends the task instead of suspending it.
    TaskOver();
}

void TaskGoAside::OnDoorOpen(Door*)
{
    // Either door event, opening or blocked, gives up the step aside as failed.
    TaskFailed();
}

void TaskGoAside::OnDoorBlocked(Door*)
{
    TaskFailed();
}

void TaskGoAside::OnStateMoveEnd(int32_t)
{
    // With "DontUseWait" arrival is already the end, so neither the turn back nor the check of the
    // start position takes place.
    if ((m_GoAsideFlags & F_DONT_USE_WAIT) != 0)
        TaskOver();
    else
        SetState(STATE_AWAIT, false);
}

void TaskGoAside::WatchSource()
{
    // Both this method and its callers count on a parent, and the callers also make sure that a
    // source is set before the head is aimed at it.
    if ((m_GoAsideFlags & F_DONT_WATCH_SOURCE) != 0)
    {
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        return;
    }
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
    m_Parent->SetHeadTargetObject(m_Source);
}

void TaskGoAside::PlayCustom(const char* key)
{
    const char* text = m_Declaration != nullptr ? m_Declaration->FindCustomString(key) : nullptr;
    // Nothing is played when the declaration has no such string, the string is empty or animations
    // are switched off. The states go on in the same way without an animation.
    if (text != nullptr && text[0] != 0 && (m_GoAsideFlags & F_PLAY_ANIMATIONS) != 0)
        m_Parent->DoCustomAnimation(text);
}

namespace
{
// Standing, turning the body to the angle.
void RotateTo(Actor* npc, float angle)
{
    BaseNPC::PolicyStatus status;
    // The mask is emptied before the body policy is put in, so the request starts with no other
    // policy marked.
    status.dwPolicyMask = 0;
    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    status.fBodyAngle = angle;
    npc->SetPolicyStatus(status);
}
} // namespace

void TaskGoAside::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    Actor* npc = m_Parent;
    switch (state)
    {
    case STATE_GO_ASIDE:
    {
        VESK_ASSERT_TEXT(m_Target.valid, "m_Target != false");
        // Entering without a valid target fails the task instead of sending the NPC to a leftover
        // point.
        if (!m_Target.valid)
        {
            SetState(STATE_FAIL, false);
            return;
        }
        uint32_t move = npc->ChooseMovePolicyForPoint(m_Target.point);
        if ((m_GoAsideFlags & F_DONT_USE_STRAFE) != 0)
        {
            if (move == BaseNPC::MOVE_POLICY_STRAFE)
                move = BaseNPC::MOVE_POLICY_WALK;
            else if (move == BaseNPC::MOVE_POLICY_WALK_BACKWARD)
            {
                // This is the angle the NPC must face to back straight toward the target. With
                // "DontUseStrafe", a difference of 0.1 keeps the backward walk, while 0.5 is over
                // the tolerance and becomes a normal walk.
                const float back = Object::AngleOfDirection(FlatDirection(m_Target.point, npc->GetPositionRef()));
                if (utility::Angle::Difference(npc->GetAngle(), back) > BACKWARD_TOLERANCE)
                    move = BaseNPC::MOVE_POLICY_WALK;
            }
        }
        npc->SetStatusKind(BaseNPC::STATUS_MOVE);
        npc->SetPolicy(BaseNPC::MOVE_POLICY, move);
        npc->SetNewRequestId(GetUid());
        if (move == BaseNPC::MOVE_POLICY_STRAFE)
            npc->SetPolicy(BaseNPC::STRAFE_POLICY, npc->ChooseStrafeSide(m_Target.point));
        // A body policy already meant for movement is kept, so an NPC who fires on the move is not
        // switched to plain movement.
        const uint32_t body = npc->GetNewPolicy(BaseNPC::BODY_POLICY);
        if (body != BaseNPC::BODY_POLICY_MOVEMENT_FIRING && body != BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT)
            npc->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        // No path is requested in this state; the target point is handed over directly as the turn
        // target.
        npc->SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_ARRIVE);
        npc->SetTurnTarget(m_Target.point);
        if (m_Source != nullptr)
            WatchSource();
        return;
    }
    case STATE_AWAIT:
    {
        npc->SetStatusKind(BaseNPC::STATUS_STAND);
        npc->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        // Started before the source test, so the NPC also turns back when there is nobody to
        // watch.
        m_AwaitTimer.Start();
        if (m_Source == nullptr)
            return;
        WatchSource();
        const Vector3 toSource = m_Source->GetPositionRef() - npc->GetPositionRef();
        const Vector3& facing = npc->GetDirection();
        // The dot product tells whether the source is in front. Facing (0, 0, 1) with the source
        // at offset (3, 0, -1) gives -1, so it is behind and no gesture is played; exactly
        // sideways (0) counts the same.
        if (facing.x * toSource.x + facing.y * toSource.y + facing.z * toSource.z <= 0.0f)
            return;
        // The sign compares the way back to the start position with the source's facing. A way
        // back of (0, 0, 1) and a facing of (1, 0, 0) give 1, the left animation; (1, 0, 0) and
        // (0, 0, 1) give -1, the right one. Zero also plays the right one.
        const Vector3 b = FlatDirection(m_Target.point, m_StartPosition);
        const Vector3& d = m_Source->GetDirection();
        PlayCustom(b.z * d.x - b.x * d.z > 0.0f ? "LeftAnimation" : "RightAnimation");
        return;
    }
    case STATE_FUCK:
    {
        // Without a source there is nobody to turn to; SelectNextState still ends the state after
        // its minimum time.
        if (m_Source == nullptr)
            return;
        npc->SetStatusKind(BaseNPC::STATUS_STAND);
        npc->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        RotateTo(npc, Object::AngleOfDirection(FlatDirection(npc->GetPositionRef(), m_Source->GetPositionRef())));
        WatchSource();
        PlayCustom("FuckAnimation");
        return;
    }
    default:
        return;
    }
}

void TaskGoAside::UpdateState(int32_t state, float)
{
    // A running custom animation only delays the turn: the timer goes on, so the turn follows at
    // the first update after the animation, provided 1.7 s have passed.
    if (state != STATE_AWAIT || m_Parent == nullptr || m_Parent->IsUsingCustomAnimation() ||
        !m_AwaitTimer.IsActive() || !(m_AwaitTimer.GetTime() > TURN_BACK_TIME))
        return;
    // He turns back toward the place he left, once.
    RotateTo(m_Parent, Object::AngleOfDirection(FlatDirection(m_Target.point, m_StartPosition)));
    // Stopping the timer keeps later updates from sending the same rotation again.
    m_AwaitTimer.Stop();
}

int32_t TaskGoAside::SelectNextState(int32_t state, float stateTime)
{
    switch (state)
    {
    case STATE_AWAIT:
    {
        // No decision falls during a custom animation, so the time limits below can be overrun by
        // its length.
        if (m_Parent == nullptr || m_Parent->IsUsingCustomAnimation())
            return state;
        // Two clocks must agree: over 1 s in this state and over 1.25 s of active time for the
        // task. Only then is the start position checked, and a free one ends the task.
        if (stateTime > AWAIT_MIN_TIME && IDifficultTask::GetActiveTime() > SCHEDULE_MIN_TIME)
        {
            auto* navigation = ComponentOf<NavigateService>(m_Parent);
            NavigateInfo info;
            info.pAsker = m_Parent;
            if (navigation != nullptr && navigation->CheckPoint(m_StartPosition, RETURN_FLAGS, &info))
                return STATE_EXIT;
        }
        const Manager* manager = m_Parent->GetManager();
        const bool activePlayer =
            m_Source != nullptr && manager != nullptr && m_Source == static_cast<const Object*>(manager->GetActivePlayer());
        // The wait is longer for the active player as source: 10 s instead of 3 s. If the start
        // position has not come free by then, the task fails.
        if (stateTime > (activePlayer ? AWAIT_PLAYER_LIMIT : AWAIT_LIMIT))
            return STATE_FAIL;
        return state;
    }
    case STATE_GO_ASIDE:
        // A move that has not ended after 10 s is given up.
        return stateTime > GO_ASIDE_LIMIT ? int32_t(STATE_FAIL) : state;
    case STATE_FUCK:
        // The minimum of 0.2 s keeps the state from ending at its first check when no animation is
        // running yet.
        return m_Parent != nullptr && !m_Parent->IsUsingCustomAnimation() && stateTime > REFUSAL_MIN_TIME
                   ? int32_t(STATE_EXIT)
                   : state;
    default:
        return state;
    }
}

const char* TaskGoAside::GetStateName(int32_t state)
{
    switch (state)
    {
    case STATE_GO_ASIDE:
        return "STATE_GO_ASIDE";
    case STATE_AWAIT:
        return "STATE_AWAIT";
    case STATE_FUCK:
        return "STATE_FUCK";
    default:
        // Numbers from STATE_FIRST up that are not named here give null, so callers must be ready
        // for it.
        return state < STATE_FIRST ? StateTask::GetStateName(state) : nullptr;
    }
}

// ---- the record ----

bool TaskGoAside::Save(ISave* stream)
{
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    // The target is packed by hand into 16 bytes: validity in byte 0, then x, y and z at 4, 8 and
    // 12. The record starts zeroed, so the unused bytes 1 to 3 are the same in each save.
    utility::RawRecord<16> target{};
    target.bytes[0] = m_Target.valid ? 1 : 0;
    std::memcpy(target.bytes + 4, &m_Target.point.x, 4);
    std::memcpy(target.bytes + 8, &m_Target.point.y, 4);
    std::memcpy(target.bytes + 12, &m_Target.point.z, 4);
    pass.Save(target);
    pass.Save(m_AwaitTimer);
    pass.Save(m_StartPosition);
    // The source goes through a reference to the member, which lets Load set m_Source by the same
    // kind of item.
    utility::ObjectItem source{&m_Source};
    pass.Save(source);
    pass.Save(m_GoAsideFlags);
    pass.Save(m_Radius);
    pass.Save(m_Step);
    return !pass.HasError();
}

bool TaskGoAside::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    utility::RawRecord<16> target{};
    pass.Load(target);
    pass.Load(m_AwaitTimer);
    pass.Load(m_StartPosition);
    utility::ObjectItem source{&m_Source};
    pass.Load(source);
    pass.Load(m_GoAsideFlags);
    pass.Load(m_Radius);
    pass.Load(m_Step);
    // The target is unpacked only after the whole record was read without error; the other members
    // have been written directly by then, so a failed load may leave them changed.
    if (pass.HasError())
        return false;
    m_Target.valid = target.bytes[0] != 0;
    std::memcpy(&m_Target.point.x, target.bytes + 4, 4);
    std::memcpy(&m_Target.point.y, target.bytes + 8, 4);
    std::memcpy(&m_Target.point.z, target.bytes + 12, 4);
    return true;
}

} // namespace Vesk::kavrel::ai
