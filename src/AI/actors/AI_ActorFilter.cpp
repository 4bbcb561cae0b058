// The actor's task filter (limits per group and in all, the time between two runs of a task, the
// gates of the special tasks), the parameters of the synchro-information task, stepping out of
// another's way, the NPC body's messages and the calm test.
#include <cmath>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_Player.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/actors/AI_ITaskSystem.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{

// A go-aside follows the last one no sooner than this (seconds), or this for a follower stepping
// aside from its player.
constexpr float GO_ASIDE_PAUSE = 5.0f;
constexpr float FOLLOWER_GO_ASIDE_PAUSE = 1.5f;
// The limit of the NPC part's blocked-path timer once a blocking actor was asked to step aside.
constexpr float BLOCKED_PATH_PAUSE = 3.0f;
// A synchro information is not shown about an object nearer than this.
constexpr float SYNCHRO_NEAR = 20.0f;
// Player state bit: the player is taken along by an actor.
constexpr uint32_t PLAYER_TAKEN_ALONG = 0x40;
// NPC state bit that stops a go-aside.
constexpr uint16_t NPC_NO_GO_ASIDE = 0x10;

// The register of the task at the top of an actor's running stack (VESK_INVALID for none: an
// actor between tasks, or disabled, holds none).
uint32_t CurrentRegister(Actor* actor)
{
    TaskSchedule* schedule = actor->GetTaskSchedule();
    if (schedule == nullptr || schedule->IsEmpty())
        return VESK_INVALID;
    return schedule->GetCurrentTask().Register;
}

// Whether another actor counts toward this one's limits: alive, after the same enemy, with the
// same tasks. (A killed actor may still stand in the lists until it is removed.)
bool Shares(Actor* self, Actor* other)
{
    return !other->IsDead() && other->GetEnemyPlayer() == self->GetEnemyPlayer() &&
           other->GetTaskSystem() == self->GetTaskSystem();
}

} // namespace

// ---- the filter ------------------------------------------------------------------------------------------

bool Actor::Filter(uint32_t reg)
{
    VESK_ASSERT_TEXT(m_TaskSystem != nullptr, "m_TaskSystem != NULL");
    VESK_ASSERT_TEXT(reg != VESK_INVALID, "reg != VESK_INVALID");
    TaskDeclaration* declaration =
        m_TaskSystem != nullptr && reg != VESK_INVALID ? m_TaskSystem->GetDeclaration(int32_t(reg)) : nullptr;
    VESK_ASSERT_TEXT(declaration != nullptr, "decl != NULL");
    if (declaration == nullptr)
        return false;

    if (declaration->m_TacticalGroupMaxTasks != -1)
    {
        VESK_ASSERT_TEXT(m_TacticalData != nullptr, "m_TacticalData != NULL");
        uint32_t count = 0;
        for (int32_t i = 0; m_TacticalData != nullptr && i < m_TacticalData->NumNeighbours(); ++i)
        {
            Actor* other = m_TacticalData->GetNeighbour(i);
            if (other != nullptr && Shares(this, other) && CurrentRegister(other) == reg)
                ++count;
        }
        if (count >= uint32_t(declaration->m_TacticalGroupMaxTasks))
            return false;
    }

    if (declaration->m_GlobalMaxTasks != -1)
    {
        uint32_t count = 0;
        const auto* actors = dynamic_cast<ActorManager*>(GetComponentAt(m_Manager, COMPONENT_ACTOR_MANAGER));
        for (uint32_t i = 0; actors != nullptr && i < actors->NumActors(); ++i)
        {
            Actor* other = actors->GetActor(i);
            if (other == nullptr || !Shares(this, other) || other->GetTaskSchedule() == nullptr)
                continue;
            if (other->GetTaskSchedule()->AnyTask([reg](uint32_t r, IBaseTaskData*) { return r == reg; }))
                ++count;
        }
        if (count >= uint32_t(declaration->m_GlobalMaxTasks))
            return false;
    }

    // The pause after a run: the failure's interval after a failure, the success's after any
    // other end, as their names say. A task still inside its pause is refused; one past it still
    // meets its gate, so that a gate that has closed since (a follower's order taken back, a
    // key switched off) is not passed by a task merely because it ran before.
    if (declaration->m_SuccessTimeInterval > 0.0f || declaration->m_FailedTimeInterval > 0.0f)
    {
        const TaskSchedule::FinishedTask* finished = m_TaskSchedule != nullptr ? m_TaskSchedule->FindFinished(reg) : nullptr;
        if (finished != nullptr && finished->FinishTimer.IsActive())
        {
            const float pause =
                finished->Result == 1 ? declaration->m_FailedTimeInterval : declaration->m_SuccessTimeInterval;
            if (pause > 0.0f && !finished->FinishTimer.IsLater(pause))
                return false;
        }
    }

    const int32_t r = int32_t(reg);
    Player* enemy = m_EnemyPlayer;
    if (r == m_SpecialTasks[TASK_MOVE_BODY] || r == m_SpecialTasks[TASK_CLINIC_BODY])
        return (m_Config & CONFIG_CAN_MOVE_BODY) != 0;
    if (r == m_SpecialTasks[TASK_SYNCHRO_INFO])
    {
        const EnemyMark* mark = m_EnemyMark;
        if (mark == nullptr || mark->actor == nullptr || mark->actor == this)
            return false;
        if (mark->kind == 4 || mark->kind == 5)
        {
            if (mark->object == nullptr)
                return false;
            if (mark->actor->GetRoom() != GetRoom())
            {
                auto* world = dynamic_cast<WorldWrapper*>(GetComponentAt(m_Manager, COMPONENT_WORLD_WRAPPER));
                if (world == nullptr || world->TraceRay(mark->actor->GetSightPoint(), GetSightPoint(), 1))
                    return false;
            }
            if (AIDistance(mark->object->GetPositionRef(), m_Position) < SYNCHRO_NEAR)
                return false;
        }
        return true;
    }
    if (r == m_SpecialTasks[TASK_GO_ASIDE])
        return (m_Config & CONFIG_CAN_GO_ASIDE) != 0 && CanGoAside();
    if (r == m_SpecialTasks[TASK_LOOK_PLAYER])
        return (m_Config & CONFIG_CAN_LOOK_PLAYER) != 0 && CanLookPlayer();
    if (r == m_SpecialTasks[TASK_LOOK_AROUND_PLAYER])
    {
        if ((m_Config & CONFIG_CAN_LOOK_AROUND) == 0)
            return false;
        auto* zones = dynamic_cast<IZones*>(GetComponentAt(m_Manager, COMPONENT_ZONE_MANAGER));
        Player* active = m_Manager != nullptr ? m_Manager->GetActivePlayer() : nullptr;
        if (enemy != nullptr && enemy->GetFormId() != VESK_INVALID && m_Form != -1 && zones != nullptr &&
            enemy->GetZoneVisitor() != nullptr && active != nullptr)
        {
            const int32_t reaction = zones->GetReaction(*enemy->GetZoneVisitor(), m_Form, int32_t(active->GetFormId()),
                                                        GetPlayerStateFlags(enemy));
            const ZoneReactionType* type = zones->GetReactionType(reaction);
            if (type != nullptr && (type->flags & ZoneReactionType::F_ALERT) != 0)
                return true;
        }
        return CanLookAroundPlayer();
    }
    if (r == m_SpecialTasks[TASK_SPEAK_WATCH_ACTOR])
    {
        if ((m_Config & CONFIG_FOLLOWER_1) == 0 || m_FriendPlayer == nullptr || m_WatchActor == nullptr)
            return false;
        const uint32_t formPlayer = m_FriendPlayer->GetFormId();
        const int32_t formActor = m_WatchActor->GetForm();
        if (formPlayer == VESK_INVALID || formActor == -1)
            return false;
        VESK_ASSERT_TEXT(formActor < IZones::MAX_FORMS, "formActor < MAX_FORMS");
        VESK_ASSERT_TEXT(formPlayer < uint32_t(IZones::MAX_FORMS), "formPlayer < MAX_FORMS");
        auto* zones = dynamic_cast<IZones*>(GetComponentAt(m_Manager, COMPONENT_ZONE_MANAGER));
        return zones != nullptr && zones->IsAttractForm(formActor, int32_t(formPlayer));
    }
    if (r == m_SpecialTasks[TASK_KILL_WATCH_ACTOR])
        return (m_Config & CONFIG_FOLLOWER_2) != 0;
    if (r == m_SpecialTasks[TASK_PICKUP_DECOY])
        return (m_Config & CONFIG_CAN_PICKUP_DECOY) != 0;
    return true;
}

// ---- the synchro-information parameters -----------------------------------------------------------------

bool Actor::FillSynchroInfoParams(uint32_t reg, utility::VariantTableParams* params)
{
    if (params == nullptr || int32_t(reg) != m_SpecialTasks[TASK_SYNCHRO_INFO] || reg == VESK_INVALID)
        return false;
    using utility::Variant;
    auto flag = [this](const char* name)
    {
        if (m_Conditions == nullptr)
            return false;
        const uint32_t index = m_Conditions->GetCache()->GetBoolCache().Find(name);
        return index != VESK_INVALID && m_Conditions->GetBool(index);
    };
    const EnemyMark* mark = m_EnemyMark;
    if (flag("EVENT_SYNCHRO_FORM"))
    {
        params->Set("ActualOnly", Variant::MakeBool(true));
        params->Set("CanGoAside", Variant::MakeBool(false));
        params->Set("StopOnFinishAnimation", Variant::MakeBool(true));
        if (m_CurrentEnemyInfo != nullptr && m_CurrentEnemyInfo->GetLastEnemyLocation().IsSet())
            params->Set("BodyPos", Variant::MakeVector3(m_CurrentEnemyInfo->GetLastEnemyLocation().Get()));
        if (mark != nullptr && mark->actor != nullptr)
            params->Set("HeadTarget", Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, mark->actor));
        params->Set("AnimationName", Variant::MakeString("ANIMATION_HAND_SHOW"));
    }
    if (!flag("EVENT_SYNCHRO_BODY") || mark == nullptr || mark->object == nullptr || mark->actor == nullptr)
        return true;
    params->Set("ActualOnly", Variant::MakeBool(true));
    params->Set("CanGoAside", Variant::MakeBool(false));
    params->Set("StopOnChangeAttention", Variant::MakeBool(false));
    params->Set("StopOnFinishAnimation", Variant::MakeBool(true));
    params->Set("BodyPos", Variant::MakeVector3(mark->object->GetPositionRef()));
    params->Set("HeadTarget", Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, mark->actor));
    if (mark->kind == 5)
        params->Set("AnimationName", Variant::MakeString("ANIMATION_HAND_SHOW"));
    else if (mark->kind == 4)
    {
        bool knows = mark->actor->GetRoom() == mark->object->GetRoom();
        if (!knows)
            if (const BaseMemory* memory = mark->actor->GetMemory())
            {
                const MemoryKinds* kinds = memory->GetMemoryManager();
                const uint32_t bodies = kinds != nullptr ? kinds->GetGameRegister(MEMORY_BODY) : VESK_INVALID;
                knows = bodies != VESK_INVALID && memory->HasRegister(bodies) &&
                        memory->FindByEntity(bodies, mark->object) != nullptr;
            }
        params->Set("AnimationName", Variant::MakeString(knows ? "ANIMATION_FUCK" : "ANIMATION_HAND_SHOW"));
    }
    return true;
}

// ---- stepping out of the way -------------------------------------------------------------------------------

bool Actor::CanGoAsideFrom(Object* source)
{
    const uint16_t state = m_BaseActorState.StateWord;
    if ((m_Config & CONFIG_CAN_GO_ASIDE) == 0 || (state & AS_IN_WORLD) == 0 || (state & NPC_NO_GO_ASIDE) != 0 ||
        !CanGoAside())
        return false;
    const bool friendPlayer = m_FriendPlayer != nullptr;
    const bool fromPlayer = source != nullptr && source->IsPlayer();
    if (fromPlayer)
    {
        auto* player = static_cast<Player*>(source);
        if (!friendPlayer && (player->GetFlags() & PLAYER_TAKEN_ALONG) == 0)
            if (const EnemyInformation* info = GetEnemyInfo(player->GetIndex()))
                if (info->HasFlag(EnemyInformation::F_KNOW_FORM) || !info->HasFlag(EnemyInformation::F_SEE) ||
                    info->HasFlag(EnemyInformation::F_WAS_AT_GUARD_ZONE))
                    return false;
    }
    else
    {
        if (source != nullptr && source->IsStill())
            return false;
        if (friendPlayer)
            return false;
        if (source != nullptr)
        {
            Vector3 to = source->GetPositionRef() - m_Position;
            to.y = 0.0f;
            const float length = std::sqrt(to.x * to.x + to.z * to.z);
            to = to * (1.0f / (length > 0.000001f ? length : 0.000001f));
            const Vector3& facing = GetDirection();
            if (facing.x * to.x + facing.z * to.z < -0.5f)
                return false;
            if (source->IsNpc())
            {
                const Vector3& other = source->GetDirection();
                if (other.x * to.x + other.z * to.z > 0.0f)
                    return false;
            }
        }
    }

    const int32_t goAside = FindTask("TASK_GO_ASIDE");
    const TaskSchedule::FinishedTask* last =
        goAside >= 0 && m_TaskSchedule != nullptr ? m_TaskSchedule->FindFinished(uint32_t(goAside)) : nullptr;
    const bool recent = [&](float pause)
    { return last != nullptr && last->FinishTimer.IsActive() && last->FinishTimer.IsEarlier(pause); }(
        !friendPlayer ? GO_ASIDE_PAUSE : FOLLOWER_GO_ASIDE_PAUSE);
    if (recent && (!friendPlayer || fromPlayer))
        return false;

    ITask* task = GetCurrentTask();
    if (task == nullptr)
        return true;
    return task->CanGoAside(source != nullptr && source->IsNpc() ? static_cast<Actor*>(source) : nullptr);
}

bool Actor::GoAsideFrom(Object* source)
{
    if (!CanGoAsideFrom(source))
        return false;
    using utility::Variant;
    const bool f = m_FriendPlayer != nullptr;
    utility::VariantTableParams params;
    params.Set("Source", Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, source));
    params.Set("PlayAnimations", Variant::MakeBool(!f));
    params.Set("DontUseStrafe", Variant::MakeBool(f));
    params.Set("DontUseWait", Variant::MakeBool(f));
    params.Set("Radius", Variant::MakeFloat(f ? 12.0f : 6.75f));
    params.Set("DontWatchSource", Variant::MakeBool(f));
    if (f)
        params.Set("Step", Variant::MakeFloat(5.5f));
    return RunTask("TASK_GO_ASIDE", &params) != nullptr;
}

// ---- the NPC body's messages ---------------------------------------------------------------------------------

bool Actor::OnMessage(uint32_t id, const utility::Variant* values)
{
    using utility::Variant;
    if (values == nullptr)
        return true;
    const Variant& first = values[0];
    const Variant& second = values[1];
    if ((id >> 16) == 1)
    {
        const bool tagged = first.Type == Variant::VARIANT_TYPE_DWORD;
        VESK_ASSERT_TEXT(tagged, "v.Type == Variant::VARIANT_TYPE_DWORD");
        ITask* task = GetCurrentTask();
        if (tagged && task != nullptr && task->GetUid() == first.GetDWORD())
            task->OnMessage(id, values);
    }
    switch (id)
    {
    case MSG_NPC_AHEAD:
    {
        // Only an actor can be asked to step aside: a player or a plain NPC in the way is not.
        Actor* blocker = nullptr;
        if (second.Type == Variant::VARIANT_TYPE_OBJECT || second.Type == Variant::VARIANT_TYPE_ACTOR)
            blocker = dynamic_cast<Actor*>(static_cast<Object*>(second.GetPointer()));
        if (blocker == nullptr || blocker == this || !CanGoAsideFrom(this))
            return false;
        // The path probe holds its own "NPC in path" back while the blocker steps aside; the
        // blocking-NPC check keeps its pace, so the next guard in the way is still found.
        SetPathProbeDelay(BLOCKED_PATH_PAUSE);
        return blocker->GoAsideFrom(this);
    }
    case 0x10101:
    case 0x10102:
        // The NPC's animation side hands its phase's object record as an unsafe pointer.
        VESK_ASSERT_TEXT(second.Type == Variant::VARIANT_TYPE_RESOURCES || second.Type == Variant::VARIANT_TYPE_UNSAFE_PTR,
                         "v.Type == Variant::VARIANT_TYPE_RESOURCES");
        return true;
    case 0x10201:
        SetSleeping(true);
        return true;
    case 0x10202:
    case MSG_SWITCHED_OFF:
        SetSleeping(false);
        return true;
    default:
        return true;
    }
}

// ---- the calm test -------------------------------------------------------------------------------------------

bool Actor::IsCalm()
{
    if (GetAttentionLevel() != ATTENTION_RELAX)
        return false;
    const ITask* task = GetCurrentTask();
    const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    if (declaration != nullptr && declaration->HasFlag(TaskDeclaration::F_COMBAT))
        return false;
    return IsAvailable(true);
}

} // namespace Vesk::kavrel::ai
