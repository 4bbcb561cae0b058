// The surrender task: the surrender animation, the wait, and the checks once a second of the
// player's weapon and distance.
#include "AI/tasks/combat/AI_TaskSurrender.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tasks/AI_TaskCurrentPlayer.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Save and Load both pass this to Begin, so it stands for the order and types of the fields they
// stream.
constexpr uint16_t DATA_VERSION = 0x1000;
} // namespace

VESK_IMPL_TASK_CLASS(TaskSurrender, TaskSurrender::POOL_SIZE)

IBaseTaskData* NewTaskSurrender(Actor* actor, TaskDeclaration* declaration)
{
    return TaskSurrender::NewTask(actor, declaration);
}

// The animation name from the declaration is only a default: ReadParams replaces it when its
// parameters hold a string under the same key.
TaskSurrender::TaskSurrender(Actor* parent, TaskDeclaration* declaration) : IDifficultTask(parent, declaration)
{
    m_UpdateTimer.SetLimit(CHECK_INTERVAL);
    const char* name = declaration != nullptr ? declaration->FindCustomString("AnimationName") : nullptr;
    if (name != nullptr)
        m_AnimName.Assign(name);
}

TaskSurrender::~TaskSurrender() = default;

// Missing parameters, a missing key or a value of another type keep the current name and still
// return true. A null string becomes an empty name, which makes Init skip the animation.
bool TaskSurrender::ReadParams(const utility::VariantTableParams* params)
{
    VESK_ASSERT_TEXT(params != nullptr, "params != NULL");
    if (params == nullptr)
        return true;
    const utility::VariantTableParams::Node* node = params->Find("AnimationName");
    if (node != nullptr && node->value.Type == utility::Variant::VARIANT_TYPE_STRING)
        m_AnimName.Assign(node->value.GetString() != nullptr ? node->value.GetString() : "");
    return true;
}

// True as soon as one neighbour in the tactical data, other than the parent itself, is near enough
// and can see the parent. Without tactical data the answer is false, which Init treats as unseen.
bool TaskSurrender::IsSeenByComrade() const
{
    const TacticalData* data = m_Parent->GetTacticalData();
    VESK_ASSERT_TEXT(data != nullptr, "GetParent()->GetTacticalData() != NULL");
    if (data == nullptr)
        return false;
    const Vector3& at = m_Parent->GetPositionRef();
    for (int32_t i = 0; i < data->NumNeighbours(); ++i)
    {
        Actor* other = data->GetNeighbour(i);
        if (other == nullptr || other == m_Parent)
            continue;
        const Vector3 d = other->GetPositionRef() - at;
        // Squared lengths are compared, which saves a square root: an offset of (3, 0, 4) gives
        // 25, to be held against the square of the limit. A neighbour exactly at the limit still
        // counts.
        if (d.x * d.x + d.y * d.y + d.z * d.z > WITNESS_DISTANCE_SQ)
            continue;
        if (other->GetSense().CanSeeObject(m_Parent, 3, 1.0f))
            return true;
    }
    return false;
}

void TaskSurrender::Init()
{
    if (m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    npc.SetStatusKind(BaseNPC::STATUS_STAND);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
    npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
    if (npc.GetFire().m_Weapon != nullptr)
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
    // An empty name turns off both branches, so the SURD event also needs a name to be set,
    // although the name itself is used only when there is no such transition.
    if (!m_AnimName.Empty())
    {
        BaseNPC::EventTransition transition;
        if (npc.FindEventTransition("SURD", &transition))
            npc.SendAnimationEvent("SURD");
        else
            npc.DoCustomAnimation(m_AnimName.Get());
    }
    // The player is looked up before the voice and the wait, so a failed lookup ends the task
    // without either having been started.
    m_Player = CurrentPlayerOf(m_Parent);
    if (m_Player == nullptr)
    {
        TaskFailed();
        return;
    }
    m_Parent->HandleVoice(VOICE_SURRENDER, nullptr, -1, false);
    // The wait is set only when no neighbour sees the surrender. Pause, Stop and Fail clear it
    // without asking whether it was set, so each way out that adds a wait must keep that call.
    if (!IsSeenByComrade())
        m_Parent->SetWait(true, nullptr);
}

void TaskSurrender::Pause()
{
    if (m_Parent == nullptr)
        return;
    m_Parent->SetWait(false, nullptr);
    m_Parent->StopCustomAnimation(0.0f);
}

void TaskSurrender::Stop()
{
    if (m_Parent == nullptr)
        return;
    m_Parent->SetWait(false, nullptr);
    m_Parent->StopCustomAnimation(0.5f);
}

// Unlike Pause and Stop, this leaves the custom animation alone and only releases the wait.
void TaskSurrender::Fail()
{
    if (m_Parent != nullptr)
        m_Parent->SetWait(false, nullptr);
}

bool TaskSurrender::CheckPlayerInterest(IPlayer* player, bool, float)
{
    const Player* p = dynamic_cast<Player*>(player);
    if (p == nullptr || m_Parent == nullptr)
        return false;
    return npcmove::AIDistance(p->GetPositionRef(), m_Parent->GetPositionRef()) < INTEREST_DISTANCE;
}

// Drops the raw player pointer when one of these three event kinds names that object, so that
// Update and Save don't use it afterwards. The base class sees the event first, but its result is
// not passed on.
bool TaskSurrender::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    IDifficultTask::OnEvent(kind, first, second);
    if ((kind == 0 || kind == 1 || kind == 5) && m_Player != nullptr && first.GetPointer() == m_Player)
        m_Player = nullptr;
    return true;
}

void TaskSurrender::Update()
{
    if (m_Parent == nullptr)
        return;
    // A timer that isn't running counts as due, so the first Update gets past this test at once
    // and starts the interval.
    if (m_UpdateTimer.IsActive() && !m_UpdateTimer.IsExpired())
        return;
    m_UpdateTimer.Start();
    // The interval has already been restarted here, so the first real check comes with the first
    // interval that ends at or after FIRST_CHECK.
    if (GetActiveTime() < FIRST_CHECK)
        return;
    // OnEvent may have cleared the player since Init. That ends the task as over, whereas a player
    // missing in Init makes it fail.
    if (m_Player == nullptr)
    {
        TaskOver();
        return;
    }
    // The type test must stay ahead of the static_cast below, which checks nothing itself.
    if (m_Player->GetType() != Object::OBJECT_TYPE_PLAYER)
        return;
    const Player* player = static_cast<const Player*>(m_Player);
    // The unarmed time has to be unbroken: one check that finds the player armed stops the timer.
    // The flag is only sampled here, so a weapon raised and lowered between two checks goes
    // unnoticed.
    if ((player->GetFlags() & Player::F_ARMED) != 0)
        m_LowerTimer.Stop();
    else
    {
        // Started only when idle; a restart at each check would keep the time from ever adding up
        // to LOWERED_TIME.
        if (!m_LowerTimer.IsActive())
            m_LowerTimer.Start();
        if (m_LowerTimer.GetTime() > LOWERED_TIME)
        {
            TaskOver();
            return;
        }
    }
    // Without enemy information the distance rules are skipped, but the unarmed rule above has
    // already had its turn.
    const EnemyInformation* info = m_Parent->GetEnemyInfo(player->GetIndex());
    if (info == nullptr)
        return;
    const float distance = npcmove::AIDistance(m_Parent->GetPositionRef(), player->GetPositionRef());
    // A player in sight ends the task by distance alone. One out of sight must be beyond
    // UNSEEN_DISTANCE and also have no known position.
    if (info->HasFlag(EnemyInformation::F_SEE))
    {
        if (distance > SEEN_DISTANCE)
            TaskOver();
    }
    else if (distance > UNSEEN_DISTANCE && !info->HasFlag(EnemyInformation::F_KNOW_POSITION))
        TaskOver();
}

bool TaskSurrender::Save(ISave* stream)
{
    if (!IDifficultTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    // The update timer is kept as a timer with its limit as the word after it (end mark 't').
    utility::ParamTimer update(m_UpdateTimer.GetLimit());
    // Only the Timer base is copied, so the limit given to the constructor stays in place as the
    // parameter.
    static_cast<utility::Timer&>(update) = static_cast<const utility::Timer&>(m_UpdateTimer);
    pass.Save(update);
    pass.Save(utility::ObjectItem{&m_Player});
    pass.Save(m_LowerTimer);
    pass.Save(m_AnimName);
    return !pass.HasError();
}

// Reads in the order Save writes: update timer, player, lower timer, name. A change to one must be
// made in the other.
bool TaskSurrender::Load(ILoad* stream)
{
    if (!IDifficultTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    utility::ParamTimer update;
    pass.Load(update);
    utility::ObjectItem player{&m_Player};
    pass.Load(player);
    pass.Load(m_LowerTimer);
    pass.Load(m_AnimName);
    // The update timer goes through a local and reaches the member only after this test, which
    // also turns away a NaN or infinite limit. The other three fields are read straight into the
    // members, so they may have changed even when the load fails.
    if (pass.HasError() || !std::isfinite(update.GetParam()))
        return false;
    static_cast<utility::Timer&>(m_UpdateTimer) = static_cast<const utility::Timer&>(update);
    m_UpdateTimer.SetLimit(update.GetParam());
    return true;
}

} // namespace Vesk::kavrel::ai
