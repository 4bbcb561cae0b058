// Not yet the action task itself: a small stand-in of the record, the queue and the schedule's
// step, enough to carry texts and anchor sequences through the parser, the builder and the anchor
// actions until the task's own files land. Only anchor actions and timed actions are run here;
// paths, commands and the save record are not yet.
#include <new>

#include "AI/AI_ActionTask.h"
#include "AI/AI_Actor.h"
#include "AI/AI_Anchor.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

// ---- the record ------------------------------------------------------------------------------

ActionTask::Action::Action() = default;

// Copying goes through the assignment operator, which deletes m_Status, so that pointer has to
// start out null here.
ActionTask::Action::Action(const Action& other)
{
    *this = other;
}

ActionTask::Action& ActionTask::Action::operator=(const Action& other)
{
    // Without this check, self-assignment would delete m_Status and then copy from the freed
    // record.
    if (this == &other)
        return *this;
    m_Position = other.m_Position;
    m_pAnchor = other.m_pAnchor;
    m_Register = other.m_Register;
    m_ResultRegister = other.m_ResultRegister;
    m_Time = other.m_Time;
    delete m_Status;
    // Each action owns its status, so the copy gets a record of its own and both destructors can
    // delete theirs.
    m_Status = other.m_Status != nullptr ? new BaseNPC::PolicyStatus(*other.m_Status) : nullptr;
    m_dwFlags = other.m_dwFlags;
    m_Id = other.m_Id;
    m_Args = other.m_Args;
    // Run state belongs to one execution and is not copied: the timers start stopped. m_AnchorData
    // is left alone too, so a target that holds some must release it before being assigned.
    ResetRunState();
    return *this;
}

ActionTask::Action::~Action()
{
    ReleaseAnchorData();
    delete m_Status;
}

// Creates the status on first use; an action that never asks for one keeps a null pointer.
BaseNPC::PolicyStatus& ActionTask::Action::GetStatus()
{
    if (m_Status == nullptr)
        m_Status = new BaseNPC::PolicyStatus();
    return *m_Status;
}

void ActionTask::Action::ResetRunState()
{
    m_LocalTimer.Stop();
    m_NotifyTimer.Stop();
    m_ExecuteTimer.Stop();
    m_ExecutionTimer.Stop();
    m_UseTimer.Stop();
    m_ExecutionTime = 0.0f;
}

// Deletes the anchor data this action owns. The pointer is nulled afterwards, so a repeated call
// does nothing.
void ActionTask::Action::ReleaseAnchorData()
{
    if (m_AnchorData == nullptr)
        return;
    // The anchor's pointer is cleared only while it still refers to this record; data set since by
    // another action stays in place.
    if (m_pAnchor != nullptr && m_pAnchor->GetDynamicData() == m_AnchorData)
        m_pAnchor->SetDynamicData(nullptr);
    delete m_AnchorData;
    m_AnchorData = nullptr;
}

// ---- the task ----------------------------------------------------------------------------------

ActionTask::IParser* ActionTask::GetParser()
{
    return &SimpleLexemParser::Instance();
}

ActionTask::ActionTask(Actor* parent, TaskDeclaration* declaration) : IPathTask(parent, declaration) {}

ActionTask::~ActionTask()
{
    UnbindAllAnchors();
    DestroySchedule();
    delete m_ActiveAction;
    delete[] m_Registers;
}

void ActionTask::DestroySchedule()
{
    if (m_ActionsSchedule != nullptr)
        for (Action* action : *m_ActionsSchedule)
            delete action;
    delete m_ActionsSchedule;
    m_ActionsSchedule = nullptr;
    m_CurrentAction = 0;
}

void ActionTask::UnbindAllAnchors()
{
    // The loop ends only because ReleaseAnchor is expected to take the anchor off m_BoundAnchors.
    // The temporary action carries nothing but the anchor pointer.
    while (m_BoundAnchors.Size() > 0)
    {
        Action unbind;
        unbind.m_pAnchor = m_BoundAnchors.Back();
        ReleaseAnchor(unbind);
    }
}

// Returns 0 once the text is queued, or ADD_PARSE_FAILED with the schedule unchanged. A task
// without a parent parses with a null manager.
int32_t ActionTask::AddAction(const char* text)
{
    Action action;
    if (!GetParser()->Parse(text, &action, GetParent() != nullptr ? GetParent()->GetManager() : nullptr))
    {
        LogPrintf("Error: Can't parse string: %s", text != nullptr ? text : "");
        return ADD_PARSE_FAILED;
    }
    AddAction(action);
    return 0;
}

void ActionTask::AddAction(const Action& action)
{
    if (m_ActionsSchedule == nullptr)
        m_ActionsSchedule = new VArray<Action*>(0, 4);
    m_ActionsSchedule->PushBack(new Action(action));
    // While an action is active the wait flag stays clear, and ActionOver finds the new entry by
    // comparing m_CurrentAction with the schedule's size.
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) == 0)
        m_dwFlags |= F_HAS_WAIT_ACTION;
    if (action.HasFlag(Action::F_USE_ANCHOR))
        BindQueuedAnchor(action.m_pAnchor);
}

// Drops everything without going through ActionOver, so no OnActionOver notice is sent from here.
// Only the held flag survives.
void ActionTask::ResetActions()
{
    if (m_ActiveAction != nullptr)
        m_ActiveAction->ReleaseAnchorData();
    DestroySchedule();
    UnbindAllAnchors();
    m_dwFlags &= F_ACTIONS_HELD;
}

const ActionTask::Action* ActionTask::GetScheduledAction(uint32_t index) const
{
    return index < GetScheduleSize() ? (*m_ActionsSchedule)[index] : nullptr;
}

const ActionTask::Action* ActionTask::GetActiveAction() const
{
    // The m_ActiveAction object is kept for reuse after its action ends, so the flag, not the
    // pointer, tells whether one is running.
    return (m_dwFlags & F_HAS_ACTIVE_ACTION) != 0 ? m_ActiveAction : nullptr;
}

bool ActionTask::IsAnchorBound(const Anchor* anchor) const
{
    for (Anchor* bound : m_BoundAnchors)
        if (bound == anchor)
            return true;
    return false;
}

void ActionTask::Update()
{
    while (Step())
    {
    }
}

void ActionTask::ActivateNextAction()
{
    // m_CurrentAction is the index of the next action to start. With two queued, the first
    // activation takes 0 and leaves 1; the second takes 1 and leaves 2, which equals the size and
    // lets ActionOver end the schedule.
    const int32_t index = m_CurrentAction++;
    m_dwFlags &= ~uint32_t(F_ACTION_IS_SETUPED | F_HAS_WAIT_ACTION | F_NEW_PATH | F_ACTION_IS_WAITING_FOR_PATH);
    m_dwFlags |= F_HAS_ACTIVE_ACTION;
    if (m_ActiveAction == nullptr)
        m_ActiveAction = new Action();
    // Must come before the copy, which replaces m_pAnchor: afterwards the release would check the
    // new anchor and leave the old one pointing at deleted data.
    m_ActiveAction->ReleaseAnchorData();
    *m_ActiveAction = *(*m_ActionsSchedule)[uint32_t(index)];
    // Started after the copy, because assignment stops every timer.
    m_ActiveAction->m_LocalTimer.Start();
    // Activation does not clear the failed flag. If A fails and an independent B then finishes
    // well, a C that depends on its predecessor is still skipped.
    if ((m_dwFlags & F_ACTION_FAILED) != 0 && m_ActiveAction->HasFlag(Action::F_DEPENDS_PREVIOUS))
        return ActionOver(FINISH_SKIPPED);
    if (m_ActiveAction->HasFlag(Action::F_USE_ANCHOR) && !AttachAnchorData(*m_ActiveAction))
        ActionOver(FINISH_NO_ANCHOR);
}

// Every path returns false, so Update makes one step per call. An action skipped at activation
// uses up that step, and the next one starts on the following Update.
bool ActionTask::Step()
{
    if ((m_dwFlags & F_ACTIONS_HELD) != 0)
        return false;
    if ((m_dwFlags & F_HAS_WAIT_ACTION) != 0)
        ActivateNextAction();
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) == 0)
        return false;
    Action& action = *m_ActiveAction;
    const bool anchored = action.HasFlag(Action::F_USE_ANCHOR);
    if ((m_dwFlags & F_ACTION_IS_SETUPED) == 0)
    {
        const int32_t result = anchored ? SetupAnchorAction(action) : SETUP_OK;
        if (result == SETUP_OK)
        {
            // Set before StartAnchorUse so that, if the start fails, ActionOver also calls
            // StopAnchorUse.
            m_dwFlags |= F_ACTION_IS_SETUPED;
            if (anchored && !StartAnchorUse())
            {
                ActionOver(FINISH_NO_ANCHOR);
                return false;
            }
        }
        else if (result == SETUP_ANCHOR_AWAIT)
        {
            // Returning here bypasses the setup time check below, so waiting does not itself end
            // the action.
            action.m_UseTimer.Start();
            return false;
        }
        else if (result == SETUP_ANCHOR_COMPLETED)
        {
            ActionOver(FINISH_OK);
            return false;
        }
    }
    if (anchored)
    {
        if ((m_dwFlags & F_ACTION_IS_SETUPED) != 0)
        {
            // A true result ends the step before the time check; on false, an anchored action can
            // still run out of time.
            if (RunAnchorUse())
                return false;
        }
        else if (action.m_LocalTimer.IsLater(ANCHOR_SETUP_TIME))
        {
            ActionOver(FINISH_ANCHOR_SETUP);
            return false;
        }
    }
    // An action with neither anchor nor time never finishes through this step; it lasts until
    // Stop, ResetActions, or a Pause with F_STOP_ON_PAUSE.
    if ((m_dwFlags & F_ACTION_IS_SETUPED) != 0 && action.HasFlag(Action::F_HAS_TIME) &&
        action.m_LocalTimer.IsLater(action.m_Time))
        ActionOver(FINISH_OK);
    return false;
}

void ActionTask::ActionOver(uint32_t code)
{
    Action& action = *m_ActiveAction;
    if (code != FINISH_OK)
        m_dwFlags |= F_ACTION_FAILED;
    // The setup flag is read here, so the anchor must be stopped and released before the flags are
    // cleared below.
    if ((m_dwFlags & F_ACTION_IS_SETUPED) != 0 && action.HasFlag(Action::F_USE_ANCHOR))
        StopAnchorUse(action);
    if (action.HasFlag(Action::F_USE_ANCHOR))
        ReleaseAnchor(action);
    m_dwFlags &= ~uint32_t(F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED);
    if (code == FINISH_RESET)
        return;
    // The notice goes out before the size check, so an action queued by the handler still extends
    // this schedule.
    OnActionOver(OVER_ACTION, action.m_Id, 0);
    if (uint32_t(m_CurrentAction) < GetScheduleSize())
        m_dwFlags |= F_HAS_WAIT_ACTION;
    else
        EndSchedule();
}

void ActionTask::EndSchedule()
{
    // Read before the flags are wiped, since the final notice reports 1 for success and 0 if any
    // action failed.
    const bool failed = (m_dwFlags & F_ACTION_FAILED) != 0;
    m_dwFlags = 0;
    UnbindAllAnchors();
    // The old schedule is gone before the notice, so actions queued by the handler go into a new
    // one starting at index 0.
    DestroySchedule();
    OnActionOver(OVER_SCHEDULE, failed ? 0u : 1u, 0);
}

void ActionTask::Pause()
{
    IPathTask::Pause();
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) != 0 && m_ActiveAction->HasFlag(Action::F_STOP_ON_PAUSE))
        ActionOver(FINISH_OK);
}

void ActionTask::Resume() {}
void ActionTask::Stop()
{
    // Ends just the active action, as a success; the remaining queue carries on with the next
    // Update.
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) != 0)
        ActionOver(FINISH_OK);
}
void ActionTask::Fail() {}
bool ActionTask::Save(ISave* stream)
{
    return IPathTask::Save(stream);
}
bool ActionTask::Load(ILoad* stream)
{
    return IPathTask::Load(stream);
}
IPath* ActionTask::SetPath(IPath* path)
{
    return IPathTask::SetPath(path);
}
void ActionTask::OnQueryResult(const QueryResult* result)
{
    IPathTask::OnQueryResult(result);
}
void ActionTask::OnPathComplete()
{
    IPathTask::OnPathComplete();
}
void ActionTask::OnMoveStuck()
{
    IPathTask::OnMoveStuck();
}
void ActionTask::OnCustomAnimationOver() {}
void ActionTask::OnCustomAnimationBreak() {}
bool ActionTask::IsUsingAnchor(IAnchor*)
{
    return false;
}
bool ActionTask::IsHoldingAnchor(IAnchor*)
{
    return false;
}
float ActionTask::GetAnchorTime()
{
    return 0.0f;
}
bool ActionTask::OnEvent(int32_t, utility::Variant, utility::Variant)
{
    return true;
}
void ActionTask::CallFunction(utility::Variant* out, const char*, const utility::Variant*, const utility::Variant*)
{
    if (out != nullptr)
        *out = utility::Variant();
}
void ActionTask::OnActionOver(int32_t, uint32_t, uint32_t) {}

} // namespace Vesk::kavrel::ai
