// The animation task: its start parameters, the turn before the animation, the ends, and its
// record.
#include "AI/tasks/routine/AI_TaskAnimation.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Plays one custom animation on the NPC while its head and body follow an enemy, an object or a
// point. ReadParams turns the parameters into option bits with their targets and points, and
// Start, run by both Init and Resume, turns those into policies. The animation begins in Start
// itself, unless a body point is given: then Update begins it once the NPC faces that point.
// O_ANIMATION_STARTED records that it has begun. The task ends through the animation's own end or
// break, the time limit, a pause, or a change of attention, as the options allow. Each target bit
// has to agree with its pointer, which ReadParams, OnEvent and Load see to.
constexpr uint16_t DATA_VERSION = 0x1000;

// Ties a boolean parameter to its option bit for the loop in ReadParams.
struct OptionParam
{
    const char* name;
    uint32_t bit;
};

// Set when present and true, cleared otherwise.
constexpr OptionParam kOptions[] = {
    {"ActualOnly", TaskAnimation::O_ACTUAL_ONLY},
    {"CanGoAside", TaskAnimation::O_CAN_GO_ASIDE},
    {"StopOnChangeAttention", TaskAnimation::O_STOP_ON_CHANGE_ATTENTION},
    {"HeadLockEnemy", TaskAnimation::O_HEAD_LOCK_ENEMY},
    {"BodyLockEnemy", TaskAnimation::O_BODY_LOCK_ENEMY},
    {"TestKnowPlayerPosition", TaskAnimation::O_TEST_KNOW_PLAYER_POSITION},
    {"LockChangePlayer", TaskAnimation::O_LOCK_CHANGE_PLAYER},
    {"LockSynchronization", TaskAnimation::O_LOCK_SYNCHRONIZATION},
};

// The options under which a player change needs the new player's enemy record.
constexpr uint32_t LOCKS_PLAYER = TaskAnimation::O_HEAD_LOCK_ENEMY | TaskAnimation::O_BODY_LOCK_ENEMY |
                                  TaskAnimation::O_TEST_KNOW_PLAYER_POSITION | TaskAnimation::O_LOCK_CHANGE_PLAYER;

// A parameter of the wrong type is treated like an absent one; nothing is converted.
const utility::Variant* Typed(const utility::VariantTableParams* params, const char* name, int32_t type)
{
    const utility::VariantTableParams::Node* node = params->Find(name);
    return node != nullptr && node->value.Type == type ? &node->value : nullptr;
}

// One NaN or infinite component is enough to reject the whole vector.
bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A point of the parameters: zero when absent; a point that is not finite is no point either.
Vector3 ReadPoint(const utility::VariantTableParams* params, const char* name)
{
    const utility::Variant* value = Typed(params, name, utility::Variant::VARIANT_TYPE_VECTOR3);
    if (value == nullptr)
        return Vector3(0.0f, 0.0f, 0.0f);
    const Vector3 point = value->GetVector3();
    return IsFinite(point) ? point : Vector3(0.0f, 0.0f, 0.0f);
}

// The comparison is exact, because ReadPoint returns exactly zero for "no point". It follows that
// the world origin cannot be given as a point, while a point a hair away from it can.
bool IsZero(const Vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The object a Variant holds (an OBJECT or an ACTOR), else null.
Object* ObjectOf(const utility::Variant& value)
{
    // The type is tested before the cast because the stored pointer may be taken for an Object
    // only with these two types.
    if (value.Type != utility::Variant::VARIANT_TYPE_OBJECT && value.Type != utility::Variant::VARIANT_TYPE_ACTOR)
        return nullptr;
    return static_cast<Object*>(value.GetPointer());
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskAnimation, TaskAnimation::POOL_SIZE)

IBaseTaskData* NewTaskAnimation(Actor* actor, TaskDeclaration* declaration)
{
    return TaskAnimation::NewTask(actor, declaration);
}

TaskAnimation::TaskAnimation(Actor* parent, TaskDeclaration* declaration) : IDifficultTask(parent, declaration) {}

TaskAnimation::~TaskAnimation() = default;

// ---- parameters ----

Object* TaskAnimation::FindTargetById(const char* text) const
{
    // Actors are searched before players, so an actor wins if both have the id. Null covers an
    // empty text, a missing manager and an unknown id alike; ReadParams then sets no target.
    if (text == nullptr || text[0] == '\0' || m_Parent == nullptr || m_Parent->GetManager() == nullptr)
        return nullptr;
    const uint32_t id = StringToFourCC(text);
    Manager* manager = m_Parent->GetManager();
    if (const auto* actors = manager->GetComponent<ActorManager>())
        if (Actor* actor = actors->FindActorById(id))
            return actor;
    return manager->FindPlayerOfId(id);
}

bool TaskAnimation::ReadParams(const utility::VariantTableParams* params)
{
    // Defaults are restored before the null test, so a call without parameters also clears the
    // targets, points and limit of an earlier one.
    m_Options = O_DEFAULTS;
    m_HeadTarget = nullptr;
    m_BodyTarget = nullptr;
    m_AnimationName.Assign("");
    m_TimeLimit = -1.0f;
    m_HeadPosition = Vector3(0.0f, 0.0f, 0.0f);
    m_BodyPosition = Vector3(0.0f, 0.0f, 0.0f);
    if (params == nullptr)
        return true;
    for (const OptionParam& option : kOptions)
    {
        const utility::Variant* value = Typed(params, option.name, utility::Variant::VARIANT_TYPE_BOOL);
        if (value != nullptr && value->GetBool())
            m_Options |= option.bit;
        else
            m_Options &= ~option.bit;
    }
    // Kept out of the table because absence must not clear it: only an explicit false does,
    // otherwise the bit stays as O_DEFAULTS has it.
    const utility::Variant* stop = Typed(params, "StopOnFinishAnimation", utility::Variant::VARIANT_TYPE_BOOL);
    if (stop != nullptr && !stop->GetBool())
        m_Options &= ~O_STOP_ON_FINISH_ANIMATION;
    // An empty name is allowed here; StartAnimation then takes the one from the task's
    // declaration.
    if (const utility::Variant* name = Typed(params, "AnimationName", utility::Variant::VARIANT_TYPE_STRING))
        m_AnimationName.Assign(name->GetString() != nullptr ? name->GetString() : "");

    m_HeadPosition = ReadPoint(params, "HeadPos");
    if (!IsZero(m_HeadPosition))
        m_Options |= O_HEAD_POSITION;
    m_BodyPosition = ReadPoint(params, "BodyPos");
    if (!IsZero(m_BodyPosition))
        m_Options |= O_BODY_POSITION;

    if (const utility::Variant* id = Typed(params, "HeadTargetActorUID", utility::Variant::VARIANT_TYPE_STRING))
        if (Object* target = FindTargetById(id->GetString()))
        {
            m_HeadTarget = target;
            m_Options |= O_HEAD_TARGET;
        }
    if (const utility::Variant* id = Typed(params, "BodyTargetActorUID", utility::Variant::VARIANT_TYPE_STRING))
        if (Object* target = FindTargetById(id->GetString()))
        {
            m_BodyTarget = target;
            m_Options |= O_BODY_TARGET;
        }

    // A limit that is not a number would never run out: it counts as none.
    if (const utility::Variant* limit = Typed(params, "TimeLimit", utility::Variant::VARIANT_TYPE_FLOAT))
        if (std::isfinite(limit->GetFloat()) && limit->GetFloat() >= 0.0f)
        {
            // Zero is a real limit and ends the task at the first Update with an active time above
            // 0. A negative value leaves m_TimeLimit at -1 and the option off.
            m_TimeLimit = limit->GetFloat();
            m_Options |= O_TIME_LIMIT;
        }

    // Runs after the lookups by id so that a directly given object has the last word. If
    // "HeadTargetActorUID" found an actor and "HeadTarget" holds a null object, the head ends up
    // with no target and its option cleared.
    for (const char* key : {"HeadTarget", "BodyTarget"})
    {
        const utility::VariantTableParams::Node* node = params->Find(key);
        if (node == nullptr || (node->value.Type != utility::Variant::VARIANT_TYPE_OBJECT &&
                                node->value.Type != utility::Variant::VARIANT_TYPE_ACTOR))
            continue;
        // The object replaces the target found by its id, also when it is none: then the task
        // has no such target (the option follows the pointer).
        Object* object = ObjectOf(node->value);
        // The first letter is enough to tell the two keys apart.
        const bool head = key[0] == 'H';
        const uint32_t option = head ? O_HEAD_TARGET : O_BODY_TARGET;
        (head ? m_HeadTarget : m_BodyTarget) = object;
        m_Options = object != nullptr ? (m_Options | option) : (m_Options & ~option);
    }
    return true;
}

// ---- running ----

float TaskAnimation::BodyAngleTo(const Vector3& point) const
{
    // The heading from the NPC to the point, with height left out. It uses m_Parent unchecked, so
    // callers test it first, as Start and Update do. For an NPC at (2, 1, 3) and a point at (2, 5,
    // 3) the difference (0, 4, 0) flattens to zero, which has no heading; such near points take
    // the branch below.
    Vector3 to = point - m_Parent->GetPositionRef();
    to.y = 0.0f;
    if (std::sqrt(to.x * to.x + to.z * to.z) < NEAR_DISTANCE)
    {
        // The NPC's own facing stands in for the missing heading, so a point at its feet asks for
        // no turn and does not hold the animation back.
        to = m_Parent->GetDirection();
        to.y = 0.0f;
        const float length = std::sqrt(to.x * to.x + to.z * to.z);
        VESK_ASSERT_TEXT(length > 0.0001f, "utility::VoY(base, 0.0f).GetLength() > 0.0001f");
        // Written as a negated comparison so that a NaN length is caught too. A facing straight up
        // or down flattens to nothing, and dividing by its length would spoil the angle.
        if (!(length > 0.0001f))
            return utility::Angle(m_Parent->GetAngle()).Get();
        to.x /= length;
        to.z /= length;
    }
    return utility::Angle(to).Get();
}

void TaskAnimation::Start()
{
    if (m_Parent == nullptr)
        return;
    Actor& npc = *m_Parent;
    if (npc.IsUsingCustomAnimation())
        npc.StopCustomAnimation(0.0f);
    // Cleared on each start, so that after a pause the turn is checked and the animation begun
    // again.
    m_Options &= ~O_ANIMATION_STARTED;
    NewPathRequest();
    // A plain standing state as the base: the branches below replace only the head and body
    // policies their options name, and nothing remains of an earlier task's policies.
    npc.SetStatusKind(BaseNPC::STATUS_STAND);
    npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);

    // Tested before any target is applied. Failing here also skips the wait and the request id at
    // the end of the method.
    if (HasOption(O_TEST_KNOW_PLAYER_POSITION))
    {
        const EnemyInformation* info = npc.GetCurrentEnemyInfo();
        if (info == nullptr || !info->HasFlag(ENEMY_POSITION_KNOWN))
        {
            TaskFailed();
            return;
        }
    }

    // The enemy lock excludes the other head options. Without it the object is applied first and
    // the point second, so the point's policy holds when both are given.
    if (HasOption(O_HEAD_LOCK_ENEMY))
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
    else
    {
        if (HasOption(O_HEAD_TARGET) && m_HeadTarget != nullptr)
        {
            npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
            npc.SetHeadTargetObject(m_HeadTarget);
        }
        if (HasOption(O_HEAD_POSITION))
        {
            npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
            npc.SetHeadTargetPosition(m_HeadPosition);
        }
    }

    if (HasOption(O_BODY_LOCK_ENEMY))
    {
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED);
        // With a body point the start is left to Update, even under the enemy lock.
        if (!HasOption(O_BODY_POSITION))
            StartAnimation();
    }
    else
    {
        if (HasOption(O_BODY_TARGET) && m_BodyTarget != nullptr)
        {
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_TURN_OBJECT);
            npc.SetTurnObject(m_BodyTarget);
        }
        // Turning to an object does not delay the animation; only a body point does.
        if (!HasOption(O_BODY_POSITION))
            StartAnimation();
        else
        {
            // The status is copied, changed and set back whole, so the rotation policy and the
            // angle it turns to take effect together. This replaces the turn to an object set
            // above.
            BaseNPC::PolicyStatus status = npc.GetPolicyStatus();
            status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
            status.fBodyAngle = BodyAngleTo(m_BodyPosition);
            npc.SetPolicyStatus(status);
        }
    }

    // Pause and Stop undo this wait under the same option, and Resume takes it again through
    // Start.
    if (HasOption(O_LOCK_SYNCHRONIZATION))
        npc.SetWait(true, nullptr);
    npc.SetNewRequestId(GetUid());
}

// The name from the parameters goes before the declaration's. If neither gives one, nothing is
// played and the started bit stays clear, so OnCustomAnimationOver does not end the task.
void TaskAnimation::StartAnimation()
{
    const char* name = m_AnimationName.Get();
    if (name == nullptr || name[0] == '\0')
    {
        VESK_ASSERT_TEXT(m_Declaration != nullptr, "decl != NULL");
        name = m_Declaration != nullptr ? m_Declaration->FindCustomString("AnimationName") : nullptr;
    }
    if (name == nullptr || name[0] == '\0' || m_Parent == nullptr)
        return;
    m_Parent->DoCustomAnimation(name);
    m_Options |= O_ANIMATION_STARTED;
}

void TaskAnimation::Init()
{
    Start();
}

// Begins from the start: policies are set again and the animation is played anew, not continued
// from where the pause cut it.
void TaskAnimation::Resume()
{
    Start();
}

void TaskAnimation::Pause()
{
    if (m_Parent == nullptr)
        return;
    m_Parent->StopCustomAnimation(0.0f);
    if (HasOption(O_LOCK_SYNCHRONIZATION))
        m_Parent->SetWait(false, nullptr);
    // A task with this option does not outlast an interruption: it fails now instead of being
    // resumed later.
    if (HasOption(O_ACTUAL_ONLY))
        TaskFailed();
}

void TaskAnimation::Stop()
{
    // The wait this task put the actor in is his no more.
    if (m_Parent != nullptr && HasOption(O_LOCK_SYNCHRONIZATION))
        m_Parent->SetWait(false, nullptr);
    IDifficultTask::Stop();
}

void TaskAnimation::Update()
{
    if (m_Parent == nullptr)
        return;
    if (HasOption(O_TIME_LIMIT))
    {
        VESK_ASSERT_TEXT(m_TimeLimit != -1.0f, "m_TimeLimit != -1.0f");
        // The comparison is strict: with a limit of 5, an active time of exactly 5 still runs and
        // 5.1 ends the task. Running out counts as success.
        if (GetActiveTime() > m_TimeLimit)
        {
            TaskOver();
            return;
        }
    }
    if (HasOption(O_BODY_POSITION) && !HasOption(O_ANIMATION_STARTED))
    {
        // Worked out anew at each update until the animation begins, because the NPC's position
        // and facing may have changed since Start. Once the started bit is set, the angle is no
        // longer looked at.
        const float wanted = BodyAngleTo(m_BodyPosition);
        if (utility::Angle::Difference(wanted, utility::Angle(m_Parent->GetAngle()).Get()) < TURN_TOLERANCE)
            StartAnimation();
    }
}

// ---- notifications ----

void TaskAnimation::OnAttentionChanged()
{
    if (HasOption(O_STOP_ON_CHANGE_ATTENTION))
        TaskFailed();
}

void TaskAnimation::OnCustomAnimationOver()
{
    // The started bit is required so that the end of some other animation, reported while the NPC
    // is still turning, does not finish the task.
    if (HasOption(O_STOP_ON_FINISH_ANIMATION) && HasOption(O_ANIMATION_STARTED))
        TaskOver();
}

void TaskAnimation::OnCustomAnimationBreak()
{
    // A broken animation fails the task, where a finished one completes it. Without the option the
    // task carries on in both cases.
    if (HasOption(O_STOP_ON_FINISH_ANIMATION))
        TaskFailed();
}

// Lets an animation kill its NPC at a chosen moment through its die event. Other values are
// ignored, and the kill names no one as its cause.
void TaskAnimation::OnNpcEvent(uint32_t value)
{
    if (value != EVENT_DIE || m_Parent == nullptr || m_Parent->GetManager() == nullptr)
        return;
    if (auto* actors = m_Parent->GetManager()->GetComponent<ActorManager>())
        actors->KillActor(m_Parent, DIE_DAMAGE, nullptr, nullptr, 0.0f, DIE_FLAGS);
}

bool TaskAnimation::CheckPlayerChange(IPlayer* from, IPlayer* to)
{
    VESK_ASSERT_TEXT(from != nullptr && to != nullptr, "src != NULL && dst != NULL");
    // Without an option that depends on the player, every change is accepted, before the arguments
    // are looked at.
    if ((m_Options & LOCKS_PLAYER) == 0)
        return true;
    // The cast also yields null for a null argument, so the next test refuses both a missing
    // player and one of another class.
    auto* dst = dynamic_cast<Player*>(to);
    if (from == nullptr || dst == nullptr || m_Parent == nullptr)
        return false;
    VESK_ASSERT_TEXT(dst->GetIndex() < MAX_PLAYERS, "dst->GetIndex() < MAX_PLAYERS");
    const EnemyInformation* info = m_Parent->GetEnemyInfo(dst->GetIndex());
    return info != nullptr && info->HasFlag(ENEMY_CHANGE_BITS);
}

bool TaskAnimation::CanGoAside(Actor*)
{
    return HasOption(O_CAN_GO_ASIDE);
}

bool TaskAnimation::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    IDifficultTask::OnEvent(kind, first, second);
    if (kind != 0 || m_Parent == nullptr)
        return true;
    const Object* object = ObjectOf(first);
    // Without this test a null object would equal an unset target below and reset the policy of a
    // head or body that has none.
    if (object == nullptr)
        return true;
    // The object is only compared by address, never used. Both targets are tested separately,
    // since one object may serve as head and body target at once.
    if (object == m_HeadTarget)
    {
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        m_HeadTarget = nullptr;
        m_Options &= ~O_HEAD_TARGET;
    }
    if (object == m_BodyTarget)
    {
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        m_BodyTarget = nullptr;
        m_Options &= ~O_BODY_TARGET;
    }
    return true;
}

// ---- record ----

// The targets are written as actor references: a player target is not kept in the record.
bool TaskAnimation::Save(ISave* stream)
{
    if (!IDifficultTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    // The cast gives null for a target that is no actor; Load then finds no target and clears the
    // option bit, which is still written as set.
    Actor* head = dynamic_cast<Actor*>(m_HeadTarget);
    Actor* body = dynamic_cast<Actor*>(m_BodyTarget);
    pass.Save(utility::ActorRef{&head});
    pass.Save(utility::ActorRef{&body});
    pass.Save(m_HeadPosition);
    pass.Save(m_BodyPosition);
    pass.Save(m_Options);
    pass.Save(m_AnimationName);
    pass.Save(m_TimeLimit);
    return !pass.HasError();
}

bool TaskAnimation::Load(ILoad* stream)
{
    if (!IDifficultTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    // The references need Actor pointers, while the members are plain Object pointers, so reading
    // goes through locals. Reading order has to match Save.
    Actor* head = nullptr;
    Actor* body = nullptr;
    utility::ActorRef headItem{&head};
    utility::ActorRef bodyItem{&body};
    pass.Load(headItem);
    pass.Load(bodyItem);
    pass.Load(m_HeadPosition);
    pass.Load(m_BodyPosition);
    pass.Load(m_Options);
    pass.Load(m_AnimationName);
    pass.Load(m_TimeLimit);
    m_HeadTarget = head;
    m_BodyTarget = body;
    // A target the record could not name is no target: the options follow the pointers.
    if (m_HeadTarget == nullptr)
        m_Options &= ~O_HEAD_TARGET;
    if (m_BodyTarget == nullptr)
        m_Options &= ~O_BODY_TARGET;
    // Holds the record to the rule of ReadParams: with a NaN limit the comparison in Update would
    // never be true and the task would not time out.
    if (HasOption(O_TIME_LIMIT) && !(std::isfinite(m_TimeLimit) && m_TimeLimit >= 0.0f))
        pass.SetError("Animation task's time limit is not a time");
    if (!IsFinite(m_HeadPosition) || !IsFinite(m_BodyPosition))
        pass.SetError("Animation task's points are not finite");
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
