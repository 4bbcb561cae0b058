// The disable task: calm the NPC down, wait until it really stands, then switch the actor off.
#include "AI/tasks/routine/AI_TaskDisable.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t DATA_VERSION = 0x1000;
// The actor's end-of-task kind that disables it instead of ending the task.
constexpr int32_t END_KIND_DISABLE = 2;
} // namespace

VESK_IMPL_TASK_CLASS(TaskDisable, TaskDisable::POOL_SIZE)

IBaseTaskData* NewTaskDisable(Actor* actor, TaskDeclaration* declaration)
{
    return TaskDisable::NewTask(actor, declaration);
}

TaskDisable::TaskDisable(Actor* parent, TaskDeclaration* declaration) : IDifficultTask(parent, declaration) {}

TaskDisable::~TaskDisable() = default;

void TaskDisable::CalmDown()
{
    if (m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    npc.SetStatusKind(BaseNPC::STATUS_STAND);
    // An actor that goes with a friend keeps the stance it was given.
    if (m_Parent->GetFriendPlayer() == nullptr)
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    const uint32_t fire = npc.GetStatus().dwPolicy[BaseNPC::FIRE_POLICY];
    if (fire == BaseNPC::FIRE_POLICY_AGGRESIVE || fire == BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC)
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    else if (fire == BaseNPC::FIRE_POLICY_SCRIPT_SHOOT)
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
    npc.StopCustomAnimation(0.1f);
}

void TaskDisable::Init()
{
    CalmDown();
    m_SettleTimer.Start();
}

void TaskDisable::Pause()
{
    if (m_Parent != nullptr)
        m_Parent->SetDefaultPolicies();
}

void TaskDisable::Stop()
{
    CalmDown();
}

void TaskDisable::Update()
{
    if (m_Parent == nullptr)
        return;
    // An actor the manager has frozen goes off at once, whatever its NPC does.
    if (m_Parent->IsSwitchedOff())
    {
        Finish();
        return;
    }
    if (m_Parent->HasFlag(NPC_HOLDS_ENABLED) || !m_SettleTimer.IsActive())
        return;
    const BaseNPC::PolicyStatus& status = m_Parent->GetStatus();
    if (m_SettleTimer.GetTime() > SETTLE_TIME &&
        status.dwPolicy[BaseNPC::FIRE_POLICY] != BaseNPC::FIRE_POLICY_AGGRESIVE &&
        status.dwStatusKind == BaseNPC::STATUS_STAND &&
        status.dwPolicy[BaseNPC::BODY_POLICY] == BaseNPC::BODY_POLICY_SIMPLE_STANDING)
        Finish();
}

void TaskDisable::Finish()
{
    m_Parent->EndCurrentTask(END_KIND_DISABLE, 0);
    m_SettleTimer.Stop();
}

// The record holds the common task record twice, around the settle timer: saved files carry
// both copies, so both are written and read.
bool TaskDisable::Save(ISave* stream)
{
    if (!IDifficultTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    pass.Save(m_SettleTimer);
    if (pass.HasError())
        return false;
    return IDifficultTask::Save(stream);
}

bool TaskDisable::Load(ILoad* stream)
{
    if (!IDifficultTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    pass.Load(m_SettleTimer);
    if (pass.HasError())
        return false;
    return IDifficultTask::Load(stream);
}

} // namespace Vesk::kavrel::ai
