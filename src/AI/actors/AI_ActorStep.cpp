// The actor's step, once per AI frame on the AI thread: view cones, memory, the event queue,
// found paths, the running task, the logic's choice of the next task, the excitement's decay and
// the end of a wait.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyRecords.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_SoundTypes.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/actors/AI_ITaskSystem.h"
#include "AI/actors/AI_TaskThinkClock.h"
#include "Core/Log.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{

// A schedule entry that has started and neither ended, paused nor failed.
constexpr uint32_t ENTRY_RUNNING = TaskSchedule::TaskClass::F_INITIALIZED;

// A target the memory of other actors holds counts as seen now for this long after it was stored.
constexpr float TARGET_SEEN_MEMORY_TIME = 0.25f;

// The priority of a sound type for the choice of the sound to react to (types: the sound types,
// or null, when every sound ranks alike).
int32_t SoundPriority(void* types, int32_t index)
{
    return types != nullptr ? static_cast<const ISoundTypes*>(types)->GetSoundPriority(index) : 0;
}

} // namespace

// ---- the step ----------------------------------------------------------------------------------

void Actor::Step()
{
    if ((m_ObjectFlags & OBJECT_DEAD) != 0 || IsDead())
        return;

    UpdateViewcones();
    UpdateEnemyApproach();
    if (m_Memory != nullptr)
        m_Memory->Update();
    ReduceAttention();
    // The enemy records: the sense machine's player results, their ageing and the current
    // enemy's conditions.
    enemyinfo::StepRecords(this);
    ProcessEvents();
    UpdateEnemyContacts();
    // The sight reaction to each player the actor has a record of, the decamouflage pass and the
    // attention the enemy records ask for, then the attention the current task asks for.
    for (uint32_t k = 0; k < MAX_PLAYERS; ++k)
        if (EnemyInformation* record = m_EnemyInfos[k])
        {
            Player* player = record->GetPlayer();
            const uint32_t index = player != nullptr ? player->GetIndex() : k;
            ReactToPlayer(m_Sense.GetCone(1 + (index < MAX_PLAYERS ? index : k)), record, player);
        }
    UpdateDecamouflage();
    SyncAttentionWithEnemyInfo();
    if (ITask* task = m_TaskSchedule != nullptr && !m_TaskSchedule->IsEmpty() ? GetCurrentTask() : nullptr)
    {
        const int32_t wanted = task->GetDefaultAttention();
        if (wanted != -1 && wanted != 0)
            SetAttention(wanted, SOURCE_TASK);
    }
    DeliverFoundPaths();
    // The NPC's per-step work, which ends with its movement step, told whether its target is
    // seen now and known: from the current enemy record when it is the target's, else from the
    // memory of other actors (seen within the last quarter second).
    bool targetSeen = false, targetKnown = false;
    Object* const target = GetEnemy();
    if (target != nullptr)
    {
        const EnemyInformation* current = m_CurrentEnemyInfo;
        if (current != nullptr && static_cast<Object*>(current->GetPlayer()) == target)
        {
            targetSeen = current->HasFlag(EnemyInformation::F_SEE_NOW) && current->HasFlag(EnemyInformation::F_SEE);
            targetKnown = current->HasFlag(EnemyInformation::F_KNOW_POSITION);
        }
        else
        {
            targetKnown = true;
            const MemoryKinds* kinds = m_Memory != nullptr ? m_Memory->GetMemoryManager() : nullptr;
            const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(MEMORY_CUSTOM_ACTOR) : VESK_INVALID;
            const BaseMemory::Object* seen =
                reg != VESK_INVALID && m_Memory->HasRegister(reg) ? m_Memory->FindByEntity(reg, target) : nullptr;
            targetSeen = seen != nullptr && seen->m_StoreTimer.IsActive() &&
                         seen->m_StoreTimer.GetTime() < TARGET_SEEN_MEMORY_TIME;
        }
    }
    NPC::Update(targetSeen, targetKnown, target != nullptr);

    if (m_TaskSchedule != nullptr && !m_TaskSchedule->IsEmpty())
    {
        const TaskSchedule::TaskClass& top = m_TaskSchedule->GetCurrentTask();
        if (top.Flags == ENTRY_RUNNING)
        {
            const taskthinkclock::Span thinking;
            if (ITask* task = GetCurrentTask())
                task->Update();
            ThinkTasks();
        }
        else
            EndCurrentTask(1, 0);
    }

    UpdateZoneReactions();
    // The pending voice is never set (every voice start and stop clears it), so its check has
    // nothing to do.

    m_Excitement = DecayExcitement(m_Excitement, GetAITimeStep());

    utility::LimitedTimer& wait = m_Impl->m_WaitTimer;
    if (wait.IsActive() && wait.IsExpired())
    {
        wait.Stop();
        m_ActorFlags &= ~F_WAITING;
    }
}

float Actor::DecayExcitement(float value, float dt)
{
    const float magnitude = std::fabs(value);
    if (magnitude < 0.000001f)
        return 0.0f;
    const float share = magnitude / 10.0f < 1.0f ? magnitude / 10.0f : 1.0f;
    const float sign = value > 0.0f ? 1.0f : -1.0f;
    const float next = value - sign * (0.01f + 0.85f * share) * dt;
    // It stops at 0 rather than crossing it.
    return next * value <= 0.000001f ? 0.0f : next;
}

void Actor::UpdateViewcones()
{
    m_Viewcones[0].Update(m_Sense.GetCone(0), this, nullptr);
    for (uint32_t k = 0; k < MAX_PLAYERS; ++k)
    {
        const EnemyInformation* record = m_EnemyInfos[k];
        if (record == nullptr)
            continue;
        Player* player = record->GetPlayer();
        const uint32_t index = player != nullptr ? player->GetIndex() : k;
        VESK_ASSERT_TEXT(index < MAX_PLAYERS, "player->GetIndex() < IManager::MAX_PLAYERS");
        if (index < MAX_PLAYERS)
            m_Viewcones[1 + k].Update(m_Sense.GetCone(1 + index), this, player);
    }
}

// ---- the event queue -----------------------------------------------------------------------------

int32_t Actor::ChooseSound(const Event* events, uint32_t count, const Vector3& from, SoundPriorityFn priority,
                           void* context, float* distance)
{
    int32_t chosen = -1;
    int32_t chosenPriority = 0;
    float chosenDistance = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (events[i].kind != EVENT_SOUND)
            continue;
        const int32_t p = priority(context, events[i].value);
        const float d = AIDistance(from, events[i].position);
        if (chosen < 0 || p > chosenPriority || (p == chosenPriority && d < chosenDistance))
        {
            chosen = int32_t(i);
            chosenPriority = p;
            chosenDistance = d;
        }
    }
    if (distance != nullptr)
        *distance = chosenDistance;
    return chosen;
}

void Actor::ProcessEvents()
{
    // Events that arrive while the queue is walked wait for the next step.
    const uint32_t count = m_Events.Size();
    for (uint32_t i = 0; i < count; ++i)
    {
        const Event& event = m_Events[i];
        switch (event.kind)
        {
        case EVENT_GLOBAL_ALERT:
            if (m_Memory != nullptr)
            {
                const MemoryKinds* memories = m_Memory->GetMemoryManager();
                const uint32_t reg =
                    memories != nullptr ? memories->GetGameRegister(MEMORY_ALERT_2) : VESK_INVALID;
                if (event.value == 0)
                {
                    if (reg != VESK_INVALID && m_Memory->HasRegister(reg))
                    {
                        const BaseMemory::ObjectQuery everything;
                        m_Memory->Remove(reg, &everything);
                    }
                }
                else
                {
                    const BaseMemory::ObjectArray* held =
                        reg != VESK_INVALID ? m_Memory->FindRegister(reg) : nullptr;
                    if (held == nullptr || held->Empty())
                    {
                        if (ITask* task = GetCurrentTask())
                            task->OnAlertMemory();
                        const BaseMemory::ObjectData empty;
                        m_Memory->Store(MEMORY_ALERT_2, &empty, 0, -1.0f);
                    }
                }
            }
            break;
        case EVENT_ROOM:
            // A room event without a room says nothing about this actor's room.
            if (uint32_t(event.value) != VESK_INVALID && event.value == GetRoom())
                NotifyRoomEvent();
            break;
        case EVENT_SEE_CUSTOM_OBJECT:
            if (EventScriptSystem* events =
                    dynamic_cast<EventScriptSystem*>(GetComponentAt(m_Manager, EventScriptSystem::ClassId)))
                events->PostEvent(ESS_SEE_CUSTOM_OBJECT, this,
                                  utility::Variant::MakeDWORD(uint32_t(event.value)));
            break;
        // Bodies, seen objects and actors, bullets and lights switched off.
        case EVENT_SEE_BODY:
            if (event.object != nullptr && event.object->IsBody())
                OnSeeBody(event.object);
            break;
        case EVENT_SEE_OBJECT:
            if (event.object != nullptr)
                RememberEntity(event.object);
            break;
        case EVENT_SEE_ACTOR:
            if (auto* other = dynamic_cast<Actor*>(event.object))
                RememberCustomActor(other);
            break;
        case EVENT_BULLET:
            OnBulletEffect(event.position);
            break;
        case EVENT_LIGHT_OFF:
        {
            LightOffData light;
            light.position = event.position;
            StartAsyncWorker(ASYNC_LIGHT_OFF, &Actor::CheckLightOff, light);
            break;
        }
        case EVENT_HIT:
            // The hit's direction and its hit zone.
            OnHit(event.position, uint32_t(event.flag));
            break;
        default:
            // The sense machine's player results were taken by the enemy records' step before
            // this walk; kinds past 10 mean nothing.
            break;
        }
    }

    // The sound to react to.
    float distance = 0.0f;
    auto* types = dynamic_cast<ISoundTypes*>(GetComponentAt(m_Manager, COMPONENT_SOUND_TYPE_MANAGER));
    const int32_t chosen = ChooseSound(m_Events.Begin(), count, m_Position, SoundPriority, types, &distance);
    if (chosen >= 0)
    {
        const Event sound = m_Events[uint32_t(chosen)];
        ReactToSound(&sound, distance);
    }

    m_Events.Clear();
}

// ---- found paths ---------------------------------------------------------------------------------

void Actor::DeliverFoundPaths()
{
    VArray<ActorImpl::PathFindResult>& paths = m_Impl->m_FoundedPaths;
    if (m_TaskSchedule == nullptr || m_TaskSchedule->IsEmpty() || paths.Empty())
        return;
    ActorImpl::PathFindResult& result = paths.Back();
    ITask* current = GetCurrentTask();
    VESK_ASSERT_TEXT(current != nullptr, "t != NULL");
    const uint32_t currentId = current != nullptr ? current->GetUid() : VESK_INVALID;
    const bool isCurrent = current != nullptr && result.taskId == currentId;
    if (isCurrent)
        current->SetPath(result.path);
    // A path waits only for a task that is still queued; it is dropped once handed over or once
    // its task has gone.
    const TaskSchedule::TaskClass* entry = m_TaskSchedule->FindTask(result.taskId & 0xFFFFu);
    const bool waits = !isCurrent && entry != nullptr && entry->Register != VESK_INVALID;
    if (!waits)
        m_Impl->PopFoundPath();
    if (paths.Empty())
        paths.ReleaseStorage();
}

// ---- the logic's choice of the next task ------------------------------------------------------------

void Actor::ThinkTasks()
{
    if (m_Logic == nullptr || m_TaskSchedule == nullptr || m_TaskSchedule->IsEmpty() ||
        m_TaskSystem == nullptr)
        return;
    TaskSchedule::TaskClass& top = m_TaskSchedule->GetCurrentTask();
    if (top.Flags != ENTRY_RUNNING || m_TaskSchedule->GetNumNewTasks() != 0)
        return;
    // A character the world did not mark in the last frame thinks on average every other time.
    if ((m_BaseActorState.StateWord & AS_IN_WORLD) == 0 && float(Rand()) / 32767.0f < 0.5f)
        return;

    utility::LimitedTimer& think = m_Impl->m_ThinkTimer;
    if (!think.IsActive() || think.IsExpired())
    {
        think.Start();
        logic::LogicInput input;
        input.stateId = top.Register;
        input.pConditions = m_Conditions;
        input.pStateRegCache = m_TaskSystem->GetRegCache();
        // The logic hands the actor to its scripts as the actor's script object.
        input.pLuaObject =
            reinterpret_cast<::Vesk::kavrel::ai::ILuaObject*>(static_cast<::Vesk::ILuaObject*>(this));
        logic::LogicOutput output;
        output.stateId = input.stateId;
        if (m_Conditions != nullptr)
            UpdateConditions();
        m_Logic->Process(input, output, static_cast<logic::IFilterCallback*>(this));

        if (output.stateId != input.stateId && output.stateId != VESK_INVALID)
        {
            TaskDeclaration* declaration = m_TaskSystem->GetDeclaration(int32_t(output.stateId));
            if (declaration == nullptr)
                LogWarning("WARNING: Logic of actor <%s> chose task register %u without a declaration",
                           GetLogName(), output.stateId);
            else
            {
                utility::VariantTableParams params;
                m_TaskSystem->FillInputParams(declaration, &params);
                // The actor's own parameters for the task (only the synchro information has any).
                FillSynchroInfoParams(output.stateId, &params);
                if (RunTask(declaration->m_Name.Get(), &params) == nullptr)
                    LogWarning("WARNING: Can't execute task <%s> for actor <%s>", declaration->m_Name.Get(),
                               GetLogName());
            }
            if (m_EnemyMark != nullptr)
            {
                utility::delete_dynamic(m_EnemyMark);
                m_EnemyMark = nullptr;
            }
        }
        if (m_Conditions != nullptr)
        {
            for (const char* name :
                 {"EVENT_SYNCHRO_BODY", "EVENT_SYNCHRO_FORM", "EVENT_SOUND", "EVENT_SEE_BODY"})
                m_Conditions->SetBool(name, VESK_INVALID, false);
            m_Conditions->ResetChanges();
        }
        return;
    }

    if (m_TaskSchedule->IsChangingTasks() || (top.Flags & TaskSchedule::TaskClass::F_FAILED) != 0)
        return;
    const ITask* task = GetCurrentTask();
    const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    if (declaration != nullptr && declaration->HasFlag(TaskDeclaration::F_LIVE_TIME) &&
        top.InitTimer.IsActive() && top.InitTimer.IsLater(declaration->m_LiveTime))
        m_TaskSchedule->StopCurrentTask(1);
}

} // namespace Vesk::kavrel::ai
