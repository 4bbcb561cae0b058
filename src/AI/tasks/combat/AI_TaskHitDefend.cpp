// The hit-defend task: the defence animation (front or back, or the animation event "HTDF"), the
// optional cry, and the end once no custom animation plays.
#include "AI/tasks/combat/AI_TaskHitDefend.h"

#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tasks/AI_TaskCurrentPlayer.h"
#include "AI/foundation/AI_Utility.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t DATA_VERSION = 0x1000;

// Indexed by the state minus STATE_HIT_DEFEND, so the order has to follow the enum.
const char* const STATE_NAMES[] = {"STATE_HIT_DEFEND", "STATE_CRY"};
// EnterState tests the animation's SpecialFlags with the task's own constant; this stops the build
// if the two values drift apart.
static_assert(TaskHitDefend::ANIMATION_TAKES_HIT == AnimInfo::SF_VIRTUAL_HIT_DEFEND);
} // namespace

VESK_IMPL_TASK_CLASS(TaskHitDefend, TaskHitDefend::POOL_SIZE)

IBaseTaskData* NewTaskHitDefend(Actor* actor, TaskDeclaration* declaration)
{
    return TaskHitDefend::NewTask(actor, declaration);
}

TaskHitDefend::TaskHitDefend(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
}

TaskHitDefend::~TaskHitDefend() = default;

bool TaskHitDefend::ReadParams(const utility::VariantTableParams* params)
{
    // Reset first, so nothing from earlier parameters remains. Null parameters are accepted and
    // mean punch 0 without a cry.
    m_PunchId = 0;
    m_Options = 0;
    if (params == nullptr)
        return true;
    // The number may come as a signed or an unsigned value; with any other type the punch stays 0.
    if (const utility::VariantTableParams::Node* node = params->Find("HitCurrentPunch"))
    {
        if (node->value.Type == utility::Variant::VARIANT_TYPE_INT)
            m_PunchId = node->value.GetInt();
        else if (node->value.Type == utility::Variant::VARIANT_TYPE_DWORD)
            m_PunchId = int32_t(node->value.GetDWORD());
    }
    // Only a real boolean true asks for the cry; a number such as 1 is ignored.
    if (const utility::VariantTableParams::Node* node = params->Find("UseCry"))
        if (node->value.Type == utility::Variant::VARIANT_TYPE_BOOL && node->value.GetBool())
            m_Options |= OPTION_USE_CRY;
    return true;
}

void TaskHitDefend::Init()
{
    // The task goes straight into its first state, as it has no think cycle to choose one.
    SetState(STATE_HIT_DEFEND, true);
    // OnRestoreParent takes this wait back.
    if (m_Parent != nullptr)
        m_Parent->SetWait(true, nullptr);
}

bool TaskHitDefend::IsPlayerInFront() const
{
    if (m_Parent == nullptr)
        return false;
    const Object* player = CurrentPlayerOf(m_Parent);
    // Without a current player for the actor, the manager's active player stands in. If there is
    // none either, the answer is false and the back variant is used.
    if (player == nullptr && m_Parent->GetManager() != nullptr)
        player = m_Parent->GetManager()->GetActivePlayer();
    if (player == nullptr)
        return false;
    const Vector3 to = player->GetPositionRef() - m_Parent->GetPositionRef();
    const Vector3& facing = m_Parent->GetDirection();
    // The sign of the dot product decides. Facing (0, 0, 1), a player offset by (0.5, 0, 2) gives
    // 2, in front; (0, 0, -3) gives -3, behind. Exactly sideways gives 0 and counts as behind.
    return facing.x * to.x + facing.y * to.y + facing.z * to.z > 0.0f;
}

void TaskHitDefend::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    if (state == STATE_HIT_DEFEND)
    {
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, npc.GetFire().m_ActiveWeapon != nullptr ? BaseNPC::FIRE_POLICY_ATTENTIVE
                                                                                     : BaseNPC::FIRE_POLICY_NEUTRAL);
        const bool inFront = IsPlayerInFront();
        BaseNPC::EventTransition transition;
        // Three ways to defend, tried in order: the animation event, posing on top of a running
        // animation that permits it, and a new custom animation. Each returns, so just one is
        // used.
        if (npc.FindEventTransition("HTDF", &transition))
        {
            npc.SendAnimationEvent("HTDF");
            return;
        }
        const AnimInfo* info = npc.GetAnimationState().CurrentInfo;
        // The mark is the animation record's special flag "VirtualHitDefend" (its behaviour flag
        // of the same value asks for a weapon).
        if (npc.IsUsingCustomAnimation() && info != nullptr && (info->SpecialFlags & ANIMATION_TAKES_HIT) != 0)
        {
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
            // The running animation is not replaced; only pitch and head show the defence.
            // OnRestoreParent resets both policies.
            npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY,
                          inFront ? BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND : BaseNPC::BODY_PITCH_POLICY_HIT_DEFEND_2);
            npc.SetPolicy(BaseNPC::HEAD_POLICY, inFront ? BaseNPC::HEAD_POLICY_HIT_DEFEND : BaseNPC::HEAD_POLICY_HIT_DEFEND_2);
            return;
        }
        char command[128];
        // Punch 7 from the front gives "ANIMATION_BOX_HITDEFEND : animId = 7". snprintf cuts off a
        // text that would not fit the buffer.
        std::snprintf(command, sizeof(command), "%s : animId = %d",
                      inFront ? "ANIMATION_BOX_HITDEFEND" : "ANIMATION_BOX_HITDEFEND_BACK", m_PunchId);
        npc.DoCustomAnimation(command);
        return;
    }
    if (state == STATE_CRY)
    {
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS);
        npc.DoCustomAnimation("ANIMATION_BOX_CRY");
    }
}

// No think cycle and no actions: the task waits for the animations to be over.
void TaskHitDefend::Update()
{
    if (m_Parent == nullptr || m_Parent->IsUsingCustomAnimation())
        return;
    // Ends the task when no custom animation is playing, for instance after the "HTDF" event. The
    // delay leaves time for an animation to start before its absence counts as the end.
    if (m_StateTimer.IsActive() && m_StateTimer.GetTime() > END_DELAY)
        TaskOver();
}

void TaskHitDefend::OnCustomAnimationOver()
{
    // The cry follows the defence once. When the cry's own animation is over the state is
    // STATE_CRY, so the task ends.
    if (m_State == STATE_HIT_DEFEND && (m_Options & OPTION_USE_CRY) != 0)
        SetState(STATE_CRY, true);
    else
        TaskOver();
}

void TaskHitDefend::OnNpcEvent(uint32_t value)
{
    if (m_State == STATE_HIT_DEFEND && (m_Options & OPTION_USE_CRY) != 0 && value == EVENT_CRY)
    {
        // The event starts the cry before the defence animation has finished. The option is
        // cleared, so the request counts as spent, also in a saved record.
        m_Options &= ~OPTION_USE_CRY;
        SetState(STATE_CRY, true);
    }
}

void TaskHitDefend::OnRestoreParent()
{
    if (m_Parent == nullptr)
        return;
    m_Parent->SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    // Only the cry is cut short here; a defence animation still playing is left to run.
    if (m_State == STATE_CRY)
        m_Parent->StopCustomAnimation(0.1f);
    m_Parent->SetWait(false, nullptr);
}

const char* TaskHitDefend::GetStateName(int32_t state)
{
    if (state >= STATE_HIT_DEFEND && state <= STATE_CRY)
        return STATE_NAMES[state - STATE_HIT_DEFEND];
    // States above the last one have no name; those below the first belong to the base class.
    if (state > STATE_CRY)
        return nullptr;
    return StateTask::GetStateName(state);
}

bool TaskHitDefend::Save(ISave* stream)
{
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    // Stored as unsigned and cast back in Load, so a negative id survives: -1 is written as
    // 0xFFFFFFFF and read as -1.
    pass.Save(uint32_t(m_PunchId));
    pass.Save(m_Options);
    return !pass.HasError();
}

bool TaskHitDefend::Load(ILoad* stream)
{
    // A state the task does not have is a broken record.
    if (!StateTask::Load(stream) || m_State > STATE_CRY)
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    // Read into a local, so m_PunchId changes only after the whole record has been read without
    // error. The options are read straight into the member.
    uint32_t punch = 0;
    pass.Load(punch);
    pass.Load(m_Options);
    if (pass.HasError())
        return false;
    m_PunchId = int32_t(punch);
    return true;
}

} // namespace Vesk::kavrel::ai
