// The actor's side of its tasks: making and naming them, admitting a new task into the schedule
// (and the queued ones it supersedes), the named entry points (run by name, idle, script task,
// patrol, follow, job), the end of a task, the disable machine, and the listener that keeps the
// schedule's condition registers.
#include <strings.h>

#include <algorithm>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/actors/AI_Threat.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/actors/AI_ITaskSystem.h"
#include "AI/actors/AI_TaskSchedule.h"
#include "AI/foundation/ai_common.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Seconds after an enable, a world mark or an alert during which an actor stays enabled.
constexpr float ENABLE_HOLD_TIME = 30.0f;
// Compared with <= in CanBeDisabled, so a timer reading exactly 40 seconds still holds the actor.
constexpr float ROOM_HOLD_TIME = 40.0f;
// Compared with < in CanBeDisabled, unlike the two holds above: at exactly 10 seconds the alert no
// longer holds.
constexpr float ALERT_HOLD_TIME = 10.0f;
// A vision or decamouflage threat above this holds an actor enabled.
constexpr float THREAT_HOLD_LEVEL = 0.05f;

// Takes null and answers null, so callers need one test on the result. The cast relies on whatever
// sits in an actor's schedule being an ITask.
TaskDeclaration* DeclarationOf(IBaseTaskData* task)
{
    return task != nullptr ? static_cast<ITask*>(task)->GetDeclaration() : nullptr;
}

// A BNPC-state flag the disable test reads (set by the NPC's own steps).
constexpr uint32_t NPC_HOLDS_ENABLED = 0x4000;
} // namespace

// Null covers both a missing schedule and an empty one. Callers here test the result before they
// use it.
ITask* Actor::GetCurrentTask() const
{
    if (m_TaskSchedule == nullptr || m_TaskSchedule->IsEmpty())
        return nullptr;
    return static_cast<ITask*>(m_TaskSchedule->GetCurrentTask().Data);
}

// ---- the task factory ----

IBaseTaskData* Actor::CreateTask(int32_t reg)
{
    // The new task is not scheduled yet. PushTask is the step that admits it, or deletes it on
    // refusal.
    return m_TaskSystem != nullptr ? m_TaskSystem->CreateTask(reg, this) : nullptr;
}

const char* Actor::GetTaskName(int32_t reg)
{
    VESK_ASSERT_TEXT(reg != int32_t(VESK_INVALID), "reg != VESK_INVALID");
    TaskDeclaration* declaration = m_TaskSystem != nullptr ? m_TaskSystem->GetDeclaration(reg) : nullptr;
    VESK_ASSERT_TEXT(m_TaskSystem == nullptr || m_TaskSystem->HasDeclaration(reg), "Has(reg)");
    VESK_ASSERT_TEXT(declaration != nullptr, "decl != NULL");
    // An empty string stands in for a missing declaration, so OnTaskStarted can pass the result
    // straight to SetString.
    return declaration != nullptr ? declaration->m_Name.Get() : "";
}

// Exact, case-sensitive search through the declarations. It returns the declaration's own
// register, which is not the loop index, and -1 when nothing matches.
int32_t Actor::FindTask(const char* name) const
{
    if (m_TaskSystem == nullptr || name == nullptr)
        return -1;
    for (uint32_t i = 0; i < m_TaskSystem->GetNumDeclarations(); ++i)
    {
        const TaskDeclaration* d = m_TaskSystem->GetDeclarationAt(i);
        if (std::strcmp(d->m_Name.Get(), name) == 0)
            return d->GetTaskReg();
    }
    return -1;
}

// Resolves in two steps: the conditions' string cache gives the register of "TASK_EMPTY", and the
// string held in that register is the name of the task to find. A failure at either step gives -1,
// which HandBack takes as having no empty task.
int32_t Actor::GetEmptyTask() const
{
    if (m_Conditions == nullptr || m_Conditions->GetCache() == nullptr)
        return -1;
    const uint32_t reg = m_Conditions->GetCache()->GetStringCache().Find("TASK_EMPTY");
    if (reg == VESK_INVALID)
        return -1;
    const char* name = m_Conditions->GetString(reg);
    return name != nullptr && name[0] != '\0' ? FindTask(name) : -1;
}

const char* Actor::GetResultName(int32_t result)
{
    // Only 1 reads as a failure; any other value is named a success.
    return result == 1 ? "failed" : "success";
}

// ---- the schedule's listener ----

void Actor::OnTaskStarted()
{
    VESK_ASSERT_TEXT(m_TaskSchedule != nullptr, "m_TaskSchedule != NULL");
    if (m_TaskSchedule == nullptr || m_Conditions == nullptr)
        return;
    // With an empty schedule TASK_NAME keeps its former value, while the depth below is still
    // written.
    if (!m_TaskSchedule->IsEmpty())
        m_Conditions->SetString("TASK_NAME", VESK_INVALID,
                                GetTaskName(int32_t(m_TaskSchedule->GetCurrentTask().Register)));
    m_Conditions->SetInt("TASK_SCHEDULE_DEPTH", VESK_INVALID, int32_t(m_TaskSchedule->GetNumTasks()));
}

void Actor::OnTaskResumed()
{
    // A resumed task needs the same registers as a started one, because a task that ran in between
    // has put its own name in TASK_NAME.
    OnTaskStarted();
}

void Actor::OnTaskPaused()
{
    VESK_ASSERT_TEXT(m_TaskSchedule != nullptr, "m_TaskSchedule != NULL");
    if (m_TaskSchedule != nullptr && m_Conditions != nullptr)
        m_Conditions->SetInt("TASK_SCHEDULE_DEPTH", VESK_INVALID, int32_t(m_TaskSchedule->GetNumTasks()));
}

void Actor::OnTaskFinished(int32_t)
{
    VESK_ASSERT_TEXT(m_TaskSchedule != nullptr, "m_TaskSchedule != NULL");
    // A guarder alert that only the task held falls back to relax with the task (a forced change:
    // the hold stops and the change is announced).
    if (GetAttention() == ATTENTION_GUARDER && m_AttentionSource == SOURCE_TASK)
        ChangeAttention(ATTENTION_RELAX, SOURCE_DIRTY_ONCE);
    // One is taken off so that the register gives the depth without the ending task: a count of 3
    // is written as 2. OnTaskPaused writes the full count, since a paused task stays in the
    // schedule.
    if (m_TaskSchedule != nullptr && m_Conditions != nullptr)
        m_Conditions->SetInt("TASK_SCHEDULE_DEPTH", VESK_INVALID, int32_t(m_TaskSchedule->GetNumTasks()) - 1);
}

void Actor::OnTaskDropped()
{
    VESK_ASSERT_TEXT(m_TaskSchedule != nullptr, "m_TaskSchedule != NULL");
    if (m_TaskSchedule != nullptr && m_Conditions != nullptr)
        m_Conditions->SetInt("TASK_SCHEDULE_DEPTH", VESK_INVALID, int32_t(m_TaskSchedule->GetNumTasks()) - 1);
}

// ---- admission ----

namespace
{
// Marks for removal every queued or running task that a task of declaration D supersedes: one of
// D itself when D allows a single instance, and every non-root task whose priority byte is not
// above D's.
void RemoveSuperseded(TaskSchedule* schedule, const TaskDeclaration* newDecl)
{
    VESK_ASSERT_TEXT(newDecl != nullptr, "new_decl != NULL");
    if (schedule == nullptr || newDecl == nullptr)
        return;
    // Applied alike to queued and scheduled entries. An entry without a declaration is passed
    // over, as there is no priority to compare.
    auto examine = [&](TaskSchedule::TaskClass& entry)
    {
        VESK_ASSERT_TEXT(entry.Data != nullptr, "oldTaskData != NULL");
        const TaskDeclaration* old = DeclarationOf(entry.Data);
        VESK_ASSERT_TEXT(old != nullptr, "old_decl != NULL");
        if (old == nullptr)
            return;
        // Declarations are compared by address. For an ordinary task the priority test below would
        // already catch a second instance, since equal priorities count as superseded; this branch
        // matters for a root task, which that test spares. With a newcomer of priority 5, old
        // tasks at 5 or less go and one at 6 stays.
        if (old->HasFlag(TaskDeclaration::F_LOCAL_SINGLETHON) && old == newDecl)
            schedule->FailTask(&entry);
        else if (!old->HasFlag(TaskDeclaration::F_ROOT) && old->m_CoverPriority <= newDecl->m_CoverPriority)
            schedule->FailTask(&entry);
    };
    // The queued tasks come first, then the scheduled ones. Each count is read once before its
    // loop, so the walk relies on FailTask marking an entry and leaving the indices as they are.
    for (uint32_t i = 0, n = schedule->GetNumNewTasks(); i < n; ++i)
        examine(schedule->GetNewTask(i));
    for (uint32_t i = 0, n = schedule->GetNumTasks(); i < n; ++i)
        examine(schedule->GetTask(i));
}

// False when there is no current task, so an actor with nothing running counts as unprotected.
bool CurrentHasFlag(Actor* actor, uint32_t flag)
{
    ITask* current = actor->GetCurrentTask();
    const TaskDeclaration* d = current != nullptr ? current->GetDeclaration() : nullptr;
    return d != nullptr && d->HasFlag(flag);
}
} // namespace

// The gate that the entry points below pass through. It takes charge of the task: a refused one is
// deleted and null comes back, so the caller must not touch its own pointer after a null result.
IBaseTaskData* Actor::PushTask(IBaseTaskData* task, const utility::VariantTableParams* params)
{
    if (task == nullptr)
        return nullptr;
    ITask* t = static_cast<ITask*>(task);
    TaskDeclaration* declaration = t->GetDeclaration();
    // The order of these tests matters. A protected current task refuses before the newcomer does
    // any work, and PrepareStart comes last so that it sees the parameters ReadParams has taken
    // in. Null params skip the reading and are no reason to refuse.
    if (m_TaskSchedule == nullptr || declaration == nullptr ||
        CurrentHasFlag(this, TaskDeclaration::F_PROTECTED) || (params != nullptr && !t->ReadParams(params)) ||
        !t->PrepareStart())
    {
        task->DeleteThis();
        return nullptr;
    }
    // Must run before AddTask. The newcomer's priority is never above itself, so once queued it
    // would be marked for removal by its own declaration.
    RemoveSuperseded(m_TaskSchedule, declaration);
    // A task given to a disabled actor wakes it. Disable's own task does not trip this, because at
    // that point only F_DISABLING is set, not F_DISABLED.
    if ((m_ActorFlags & F_DISABLED) != 0)
        Enable();
    // A task with this flag lasts only while nothing else is wanted: the newcomer ends it with
    // result 0, whatever their priorities.
    if (CurrentHasFlag(this, TaskDeclaration::F_ACTUAL_ONLY))
        m_TaskSchedule->StopCurrentTask(0);
    const uint32_t id = m_TaskSchedule->AddTask(uint32_t(declaration->GetTaskReg()), task);
    t->SetTaskId(uint16_t(id));
    // An id of 0xFFFFFFFF means the schedule did not admit the task. The test uses the full 32
    // bits, while the task itself keeps only the low 16.
    return id != 0xFFFFFFFFu ? task : nullptr;
}

IBaseTaskData* Actor::RunTask(const char* name, const utility::VariantTableParams* params)
{
    // PushTask would refuse as well, but asking first avoids making a task just to delete it, and
    // keeps the warning below for tasks that really cannot be made.
    if (CurrentHasFlag(this, TaskDeclaration::F_PROTECTED))
        return nullptr;
    VESK_ASSERT_TEXT(name != nullptr, "taskName");
    IBaseTaskData* task =
        m_TaskSystem != nullptr && name != nullptr ? m_TaskSystem->CreateTask(name, this) : nullptr;
    if (task == nullptr)
    {
        LogWarning("WARNING: Can't create task %s for actor %s", name != nullptr ? name : "", GetLogName());
        return nullptr;
    }
    // A caller's table is used as it is; the declaration's defaults are not merged into it.
    if (params != nullptr)
        return PushTask(task, params);
    const TaskDeclaration* declaration = DeclarationOf(task);
    VESK_ASSERT_TEXT(declaration != nullptr, "decl != NULL");
    // The defaults live only until this function returns, so the task has to take what it needs
    // from them within PushTask. When FillInputParams reports false, null is passed and ReadParams
    // is skipped.
    utility::VariantTableParams defaults;
    const bool filled = declaration != nullptr && m_TaskSystem->FillInputParams(declaration, &defaults);
    return PushTask(task, filled ? &defaults : nullptr);
}

IBaseTaskData* Actor::RunIdle(const utility::VariantTableParams* params)
{
    return RunTask("TASK_IDLE", params);
}

bool Actor::RunScriptTask(const char* fileName, const char* mode, const utility::VariantTableParams* params)
{
    if (m_TaskSystem == nullptr || fileName == nullptr)
        return false;
    const char* declarationName = nullptr;
    // The mode is compared without regard to case. Any other mode, or a task system with no
    // neutral declaration, leaves the name null, and CreateScriptTask is called without one.
    if (mode != nullptr && strcasecmp(mode, "neutral") == 0 && m_TaskSystem->GetNeutralIndex() != -1)
    {
        TaskDeclaration* neutral = m_TaskSystem->GetDeclaration(m_TaskSystem->GetNeutralIndex());
        VESK_ASSERT_TEXT(neutral != nullptr, "decl != NULL");
        declarationName = neutral != nullptr ? neutral->m_Name.Get() : nullptr;
    }
    IBaseTaskData* task = m_TaskSystem->CreateScriptTask(fileName, this, declarationName);
    if (task == nullptr)
    {
        LogWarning("WARNING: Can't create task %s", fileName);
        return false;
    }
    // There is no early test for a protected current task here, unlike in RunTask: the script task
    // is made first and PushTask deletes it if it is refused.
    return PushTask(task, params) != nullptr;
}

bool Actor::Patrol(const char* pathName, const utility::VariantTableParams* params)
{
    IActorPaths* paths = ComponentInSlot<IActorPaths>(m_Manager);
    // A missing manager is tolerated; a manager without a paths component trips the assert. Both
    // end in the warning below, as does an unknown or null path name.
    VESK_ASSERT_TEXT(m_Manager == nullptr || paths != nullptr, "component != NULL");
    IPath* path = paths != nullptr && pathName != nullptr ? paths->CreateStaticPath(pathName) : nullptr;
    if (path == nullptr)
    {
        LogWarning("WARNING: Can't create path <%s>. Actor <%s>", pathName != nullptr ? pathName : "",
                   GetLogName());
        return false;
    }
    IBaseTaskData* task = m_TaskSystem != nullptr ? m_TaskSystem->CreateTask("TASK_PATROL", this) : nullptr;
    if (task == nullptr)
    {
        LogWarning("WARNING: Can't create TASK_PATROL");
        return false;
    }
    // The path travels as a typed pointer variant and is set before PushTask, since PrepareStart
    // runs in there and could not see it later.
    const utility::Variant value = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_IPATH, path);
    static_cast<ITask*>(task)->SetParam("Path", &value);
    return PushTask(task, params) != nullptr;
}

// Fails without a log line when the task cannot be made, unlike Patrol. A null target is not
// rejected here; it is passed on as a null object pointer.
bool Actor::FollowActor(Object* target, const Vector3& order, const utility::VariantTableParams* params)
{
    IBaseTaskData* task =
        m_TaskSystem != nullptr ? m_TaskSystem->CreateTask("TASK_FOLLOW_ACTOR", this) : nullptr;
    if (task == nullptr)
        return false;
    ITask* t = static_cast<ITask*>(task);
    const utility::Variant targetValue =
        utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, target);
    const utility::Variant orderValue = utility::Variant::MakeVector3(order);
    // TaskTargetOf reads this parameter back by the same name and variant type, and
    // TakesOrdersFrom decides by it, so a change to either has to be made in both places.
    t->SetParam("Target", &targetValue);
    t->SetParam("Order", &orderValue);
    return PushTask(task, params) != nullptr;
}

// The task to run is named inside the parameter table, under "$TaskName". jobId serves only the
// log lines; jobName is what the actor remembers.
IBaseTaskData* Actor::ExecuteJob(const char* jobId, const utility::VariantTableParams* params,
                                 const char* jobName)
{
    VESK_ASSERT_TEXT(jobId != nullptr, "jobId != NULL");
    VESK_ASSERT_TEXT(params != nullptr, "params != NULL");
    const char* job = jobId != nullptr ? jobId : "";
    // A missing table, a missing entry and an entry that is not a string all end as an empty name,
    // which is refused below.
    const utility::VariantTableParams::Node* node = params != nullptr ? params->Find("$TaskName") : nullptr;
    const char* taskName = node != nullptr && node->value.Type == utility::Variant::VARIANT_TYPE_STRING
                               ? node->value.GetString()
                               : "";
    if (taskName == nullptr)
        taskName = "";
    // Read before RunTask, which may itself change the current task. It only decides about
    // logging: a refusal by a protected task is expected and stays quiet.
    const bool unprotected = !CurrentHasFlag(this, TaskDeclaration::F_PROTECTED);
    if (taskName[0] == '\0')
    {
        if (unprotected)
            LogWarning("WARNING: Can't find task for job <%s>. Actor <%s>", job, GetLogName());
        return nullptr;
    }
    // The whole table goes on to the task, with the "$TaskName" entry still in it.
    IBaseTaskData* task = RunTask(taskName, params);
    if (task == nullptr)
    {
        if (unprotected)
            LogWarning("WARNING: Can't execute job <%s>. Actor <%s>", job, GetLogName());
        return nullptr;
    }
    // Set only once the task is admitted, so a refused job leaves the former name. A null jobName
    // leaves it too.
    if (jobName != nullptr)
        SetJobName(BufString<32, 0>(jobName));
    return task;
}

// Kinds 0 and 1 stop the current task with that same result, as success or failure. Kind 2 closes
// the disable task's work: it changes flags and memberships but does not stop the task itself.
void Actor::EndCurrentTask(int32_t kind, int32_t)
{
    if (m_TaskSchedule == nullptr || m_TaskSchedule->IsEmpty())
        return;
    switch (kind)
    {
    case 0:
        m_TaskSchedule->StopCurrentTask(0);
        break;
    case 1:
        m_TaskSchedule->StopCurrentTask(1);
        break;
    case 2:
        // The actor is not disabled yet. F_DISABLE_FINISHED is the signal that CompleteDisable
        // waits for before it sets F_DISABLED.
        m_ActorFlags = (m_ActorFlags | F_DISABLE_FINISHED) & ~F_DISABLING;
        // A disabled actor belongs to no tactical group and no space.
        if (m_TacticalData != nullptr)
        {
            if (ITacticalDataKeeper* tactics = ITacticalDataKeeper::Get())
                tactics->Clear(*m_TacticalData);
        }
        if (m_SpaceId != -1)
        {
            if (IActorSpace* space = ComponentInSlot<IActorSpace>(m_Manager))
                space->RemoveNpc(this, m_SpaceId);
            // Reset even when no space component was found. As -1 means no space, a second pass
            // does not try to remove the actor again.
            m_SpaceId = -1;
        }
        break;
    case 3:
        VESK_ASSERT_TEXT(false, "FALSE && \"System error\"");
        // After the assert, this kind is handled as a plain failure so that the task does not stay
        // current.
        m_TaskSchedule->StopCurrentTask(1);
        break;
    default:
        VESK_ASSERT_TEXT(false, "NULL");
        break;
    }
}

// ---- enabling and disabling ----

bool Actor::Disable(bool immediate)
{
    // The immediate way skips the disable task: it sets the final flags at once, the same ones
    // CompleteDisable leaves, and does not touch the schedule. The gradual way goes through
    // F_DISABLING, the disable task, EndCurrentTask with kind 2 and then CompleteDisable.
    if (immediate)
    {
        m_ActorFlags = (m_ActorFlags & ~(F_DISABLING | F_DISABLE_FINISHED)) | F_DISABLED | F_DISABLED_NOTICE;
        return true;
    }
    if ((m_ActorFlags & F_DISABLED) != 0)
        return true;
    if ((m_ActorFlags & F_DISABLING) == 0)
    {
        // Raised before the task is made and pushed, so both failure paths below have to take it
        // back. Left set, it would make the next call believe that a disable task is already
        // running.
        m_ActorFlags |= F_DISABLING;
        IBaseTaskData* task = m_TaskSystem != nullptr
                                  ? m_TaskSystem->CreateTask(m_TaskSystem->GetTaskDisableIndex(), this)
                                  : nullptr;
        // The declaration files are data: a disable task that cannot be made is refused.
        if (task == nullptr)
        {
            m_ActorFlags &= ~F_DISABLING;
            LogWarning("WARNING: Actor <%s> has no disable task", GetLogName());
            return false;
        }
        // A current task that refuses newcomers keeps the actor running: it is not left marked
        // as disabling with no disable task to end it.
        if (PushTask(task, nullptr) == nullptr)
        {
            m_ActorFlags &= ~F_DISABLING;
            return false;
        }
        LogPrintf("AI: actor <%s> runs TASK_DISABLE", GetLogName());
        return true;
    }
    // Reached when a disable is already under way. The call starts nothing new and only checks
    // that the disable task is the current one.
    VESK_ASSERT_TEXT(m_TaskSchedule != nullptr && !m_TaskSchedule->IsEmpty(), "IsEmpty() == false");
    VESK_ASSERT_TEXT(
        GetCurrentTask() == nullptr ||
            GetCurrentTask()->GetDeclaration()->GetTaskReg() == m_TaskSystem->GetTaskDisableIndex(),
        "GetDifficultTask()->GetDeclaration()->GetTaskReg() == m_TaskSystem->GetTaskDisableIndex()");
    return true;
}

// Does nothing until EndCurrentTask has run with kind 2, so it can be called repeatedly. One
// assignment clears both passing flags and sets the lasting ones.
void Actor::CompleteDisable()
{
    if ((m_ActorFlags & F_DISABLE_FINISHED) != 0)
        m_ActorFlags = (m_ActorFlags & ~(F_DISABLING | F_DISABLE_FINISHED)) | F_DISABLED | F_DISABLED_NOTICE;
}

bool Actor::Enable()
{
    // Borrows the admission rule with the disable task as the newcomer, to take out a queued or
    // running disable task. The same rule also fails other non-root tasks whose priority is not
    // above it. PushTask therefore calls Enable before it adds its own task.
    if (m_TaskSystem != nullptr)
        RemoveSuperseded(m_TaskSchedule, m_TaskSystem->GetDeclaration(m_TaskSystem->GetTaskDisableIndex()));
    m_ActorFlags &= ~(F_DISABLED | F_DISABLING);
    // Starts the hold that makes CanBeDisabled answer false for the next 30 seconds, so a woken
    // actor is not switched off again at once.
    GetImplBlock().m_EnableTimer.Start();
    return true;
}

void Actor::SetProtectAutoEnable(bool on)
{
    m_ActorFlags = on ? (m_ActorFlags | F_PROTECT_AUTO_ENABLE) : (m_ActorFlags & ~F_PROTECT_AUTO_ENABLE);
}

// A declaration alone is not enough: it also needs its creation function.
bool Actor::CanMakeDisableTask() const
{
    const TaskDeclaration* declaration =
        m_TaskSystem != nullptr ? m_TaskSystem->GetDeclaration(m_TaskSystem->GetTaskDisableIndex()) : nullptr;
    return declaration != nullptr && declaration->m_CreateTaskProc != nullptr;
}

bool Actor::CanBeDisabled()
{
    // This flag is tested first and overrides every hold below, including the configured one and
    // the test for an actor already disabled.
    if ((m_ActorFlags & F_PROTECT_AUTO_ENABLE) != 0)
        return true;
    if ((m_Config & CONFIG_ENABLE_ALWAYS) != 0)
        return false;
    // A player still felt as a threat, or seen, missed or placed, holds the actor enabled.
    for (uint32_t k = 0; k < MAX_PLAYERS; ++k)
    {
        if (const Threat* threat = m_Threats[k])
            if (threat->GetChannel(Threat::THREAT_VISION).value > THREAT_HOLD_LEVEL ||
                threat->GetChannel(Threat::THREAT_DECAMOUFLAGE).value > THREAT_HOLD_LEVEL)
                return false;
        if (const EnemyInformation* record = m_EnemyInfos[k])
            if (record->HasFlag(EnemyInformation::F_SEE | EnemyInformation::F_MISSED |
                                EnemyInformation::F_KNOW_POSITION))
                return false;
    }
    if (GetAttention() == ATTENTION_ALARM)
        return false;
    // True only when m_TacticalData is not null; the neighbour test further down relies on that
    // when it reads the flags without checking again.
    const bool hasNeighbours = m_TacticalData != nullptr && m_TacticalData->NumNeighbours() > 0;
    if (IsSleeping() && hasNeighbours)
        return false;
    if ((m_dwFlag & NPC_HOLDS_ENABLED) != 0)
        return false;
    if (m_AlertGroup != 0 && m_Manager != nullptr)
    {
        const utility::Timer* alert = m_Manager->GetAlertTimer(m_AlertGroup);
        if (alert != nullptr && alert->IsActive() && alert->GetTime() < ALERT_HOLD_TIME)
            return false;
    }
    // Queued tasks that have not started hold the actor too, or it could be switched off before
    // they get to run.
    if (m_TaskSchedule != nullptr && m_TaskSchedule->GetNumNewTasks() != 0)
        return false;
    if (HasCallAlertTask())
        return false;
    if (m_Events.Size() != 0)
        return false;
    if (IsUsingCustomAnimation())
        return false;
    // Having no task is no obstacle. A running one must carry F_CAN_DISABLED to let the actor go.
    if (GetCurrentTask() != nullptr && !CurrentHasFlag(this, TaskDeclaration::F_CAN_DISABLED))
        return false;
    // Neighbours who know of a player the actor has not yet seen through.
    if (hasNeighbours && m_CurrentEnemyInfo != nullptr &&
        !m_CurrentEnemyInfo->HasFlag(EnemyInformation::F_KNOW_FORM) &&
        (m_TacticalData->GetFlags() & TacticalData::F_NEIGHBOUR_KNOWS_PLAYER) != 0)
        return false;
    // An actor already disabled answers false, so true here means there is still something to
    // switch off.
    if ((m_ActorFlags & F_DISABLED) != 0)
        return false;
    const ActorImpl& impl = GetImplBlock();
    // An inactive timer holds nothing. Enable starts this one, and a reading of exactly 30 seconds
    // still counts as held.
    if (impl.m_EnableTimer.IsActive() && impl.m_EnableTimer.GetTime() <= ENABLE_HOLD_TIME)
        return false;
    if (impl.m_RoomTimer.IsActive() && impl.m_RoomTimer.GetTime() <= ROOM_HOLD_TIME)
        return false;
    return true;
}

// Compares task registers, so the question is about the kind of task and not its details: two
// actors on patrol along different paths have the same current task. A missing or empty schedule
// on either side gives false.
bool Actor::HasSameCurrentTask(Actor* other)
{
    VESK_ASSERT_TEXT(other != nullptr, "actor != NULL");
    if (other == nullptr || other->m_TaskSchedule == nullptr || m_TaskSchedule == nullptr)
        return false;
    VESK_ASSERT_TEXT(!other->m_TaskSchedule->IsEmpty(), "actor->IsEmpty() == false");
    VESK_ASSERT_TEXT(!m_TaskSchedule->IsEmpty(), "IsEmpty() == false");
    if (other->m_TaskSchedule->IsEmpty() || m_TaskSchedule->IsEmpty())
        return false;
    return other->m_TaskSchedule->GetCurrentTask().Register == m_TaskSchedule->GetCurrentTask().Register;
}

float Actor::GetDisableCoefficient()
{
    // An actor for whom the player is no enemy gets a fixed factor, whatever his task says.
    if (m_Properties == nullptr || !m_Properties->HasFlag(ActorProperties::F_PLAYER_IS_ENEMY))
        return 1.2f;
    ITask* current = GetCurrentTask();
    if (m_TaskSchedule == nullptr || m_TaskSchedule->IsEmpty())
        return 1.0f;
    const TaskDeclaration* d = current != nullptr ? current->GetDeclaration() : nullptr;
    const float coeff = d != nullptr ? d->m_DisableCoeff : 1.0f;
    if (m_CurrentEnemyInfo == nullptr)
        return coeff;
    // The more the actor knows of his enemy, the later he is switched off: his record's knowledge
    // level (its mark) lowers the factor by up to 0.15, reached at level 7.
    const int32_t level = m_CurrentEnemyInfo->GetMark();
    // Levels of zero and below count as no knowledge, and those above 7 as 7. With a task factor
    // of 2.0, level 0 gives 2.0, while levels 7 and 14 both give 2.0 * 0.85 = 1.7.
    const float known = level > 0 ? std::min(float(level) / 7.0f, 1.0f) : 0.0f;
    return coeff * (1.0f - 0.15f * known);
}

Vector3 Actor::GetDestinationPoint()
{
    // Where the actor is heading: the finish of his newest pending path request, else the newest
    // valid answer to his tactical queries, else the target of his movement, else where he stands.
    Vector3 point;
    if (IActorPaths* paths = ComponentInSlot<IActorPaths>(m_Manager);
        paths != nullptr && paths->GetPendingTarget(this, point))
        return point;
    if (IActorTactics* service = ComponentInSlot<IActorTactics>(m_Manager))
    {
        const IActorTactics::Result result = service->GetResult(this);
        if (result.found)
            return result.point;
    }
    const PolicyStatus& status = GetStatus();
    if (status.dwStatusKind == STATUS_MOVE)
    {
        switch (status.dwPolicy[MOVETYPE_POLICY])
        {
        case MOVETYPE_POLICY_PATH:
            // Each waypoint overwrites the point, so the last one visited remains. The count must
            // be above zero, or an empty path would return a point that no waypoint had set.
            if (status.pPath != nullptr &&
                status.pPath->ForEachWayPoint([&](const Vector3& p) { point = p; }) > 0)
                return point;
            break;
        case MOVETYPE_POLICY_ARRIVE:
            if (status.vArrivePoint.IsSet())
                return status.vArrivePoint.Get();
            break;
        case MOVETYPE_POLICY_FOLLOW:
            // The offset is added as it stands, without turning it to the target's facing. An
            // unset offset counts as zero.
            if (status.pTarget != nullptr)
                return status.pTarget->GetPosition() + (status.vTargetOffset.IsSet()
                                                            ? status.vTargetOffset.Get()
                                                            : Vector3(0.0f, 0.0f, 0.0f));
            break;
        default:
            break;
        }
    }
    return m_Position;
}

// ---- the schedule bridge ----

void Actor::RemoveTasksOfRegister(uint32_t reg)
{
    if (m_TaskSchedule != nullptr)
        m_TaskSchedule->FailTasks(reg);
}

bool Actor::HasCallAlertTask()
{
    if (m_TaskSchedule == nullptr)
        return false;
    return m_TaskSchedule->AnyTask(
        [](uint32_t, IBaseTaskData* task)
        {
            const TaskDeclaration* d = DeclarationOf(task);
            return d != nullptr && d->HasFlag(TaskDeclaration::F_CALL_ALERT);
        });
}

void Actor::NotifyRoomEvent()
{
    if (ITask* current = GetCurrentTask())
        current->OnRoomEvent();
}

void Actor::SetJobName(const BufString<32, 0>& name)
{
    m_JobName.Assign(name.Get(), name.Length());
}

// ---- the actors' tasks, as the actor manager answers for them ------------------------------------

namespace
{
// The task the actor runs, or null when its schedule is empty or holds no task.
ITask* ScheduledTask(const Actor* actor)
{
    const TaskSchedule* schedule = actor->GetTaskSchedule();
    return schedule != nullptr && !schedule->IsEmpty() ? actor->GetCurrentTask() : nullptr;
}
} // namespace

bool ActorManager::HandBack(Actor* actor, bool climbing, bool carriesBody, bool specialMove)
{
    // Being on the way to disabled counts the same as being disabled.
    constexpr uint32_t TASKS_OFF = Actor::F_DISABLED | Actor::F_DISABLING;
    // An actor idles with his tasks off, with none, or in his empty task.
    const int32_t empty = actor->GetEmptyTask();
    const TaskDeclaration* emptyDecl =
        empty >= 0 && actor->GetTaskSystem() != nullptr ? actor->GetTaskSystem()->GetDeclaration(empty) : nullptr;
    // Asked afresh each time it is called, because Enable and RunTask below can change the current
    // task. Without an empty task declaration it is always false.
    auto inEmptyTask = [actor, emptyDecl]
    {
        ITask* task = actor->GetCurrentTask();
        return emptyDecl != nullptr && task != nullptr && task->GetDeclaration() == emptyDecl;
    };
    // Kept in a variable because Enable below clears these very flags, and the later test needs
    // the state from before.
    const bool tasksOff = (actor->GetActorFlags() & TASKS_OFF) != 0;
    const bool idles = tasksOff || actor->GetCurrentTask() == nullptr || inEmptyTask();
    bool released = false;
    if (climbing)
        released = false;
    else if (idles)
    {
        // An idle actor is kept back while he carries a body or makes a special move. A busy one,
        // in the branch below, is released regardless of either; climbing keeps back both.
        released = !carriesBody && !specialMove;
        if (released)
            actor->SetSwitchedOff(false);
    }
    else
    {
        actor->SetSwitchedOff(false);
        released = true;
    }
    // During a special move the schedule is left alone, whichever way the decision went.
    if (!specialMove)
    {
        // One kept back waits in his empty task; one let go leaves it for his own.
        if (tasksOff)
        {
            // For example, an actor with tasks off who carries a body is not released: he is
            // enabled here and then sent into his empty task. Without the body he is enabled and
            // gets no empty task.
            actor->Enable();
            if (emptyDecl != nullptr && !released && !inEmptyTask())
                actor->RunTask(emptyDecl->m_Name.Get(), nullptr);
        }
        // Ends the empty task as a success, so the actor does not go on waiting in it after his
        // release.
        if (emptyDecl != nullptr && released && inEmptyTask())
            actor->EndCurrentTask(0, 0);
    }
    return released;
}

bool ActorManager::TakesOrdersFrom(Actor* actor, const Object* player) const
{
    if ((actor->GetConfig() & Actor::CONFIG_SUBORDINATE) == 0)
        return false;
    // A calm actor with tasks running, not sleeping, whose task aims at nobody but that player.
    if (actor->GetAttention() == ATTENTION_ALARM ||
        (actor->GetActorFlags() & (Actor::F_DISABLED | Actor::F_DISABLING | Actor::F_SLEEPING)) != 0)
        return false;
    if (ScheduledTask(actor) == nullptr)
        return false;
    // A task without an object target counts as aiming at nobody and does not stand in the way.
    // Otherwise the address must be that of this very player.
    const void* aimedAt = TaskTargetOf(actor);
    // No task kind answers yes to the question of another actor's hold on the player, so no other
    // actor's task stands in the way.
    return aimedAt == nullptr || aimedAt == player;
}

// Gives null when there is no task, unlike GetTaskName, which gives an empty string.
const char* ActorManager::CurrentTaskNameOf(const Actor* actor) const
{
    const ITask* task = ScheduledTask(actor);
    const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr ? declaration->m_Name.Get() : nullptr;
}

const void* ActorManager::TaskTargetOf(Actor* actor) const
{
    ITask* task = ScheduledTask(actor);
    if (task == nullptr)
        return nullptr;
    utility::Variant target;
    task->GetParam(&target, "Target");
    // The variant's type is checked before the pointer is taken, so a "Target" of another kind
    // reads as no target.
    return target.Type == utility::Variant::VARIANT_TYPE_OBJECT ? target.GetPointer() : nullptr;
}

void ActorManager::WatchSpeakers(Actor* actor)
{
    if (actor->IsDisabled())
        return;
    // An actor without a running task is left as he is; speaker watching is only started over an
    // existing task.
    if (ScheduledTask(actor) == nullptr)
        return;
    const TaskSchedule* schedule = actor->GetTaskSchedule();
    const int32_t speakReg = actor->GetSpecialTask(Actor::TASK_SPEAK_WATCH_ACTOR);
    // Without this test each call would push one more watch task while the actor is already in
    // one.
    if (int32_t(const_cast<TaskSchedule*>(schedule)->GetCurrentTask().Register) != speakReg)
        actor->RunTask("TASK_SPEAK_WATCH_ACTOR", nullptr);
}

} // namespace Vesk::kavrel::ai
