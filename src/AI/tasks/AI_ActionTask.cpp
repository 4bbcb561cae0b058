// The action task's schedule: queueing, the step that activates, sets up, watches and finishes
// the actions one after the other, the end and the reset of the schedule, and the notifications
// of the actor that reach the running action.
#include "AI/tasks/AI_ActionTask.h"

#include <cmath>
#include <cstring>
#include <new>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The actor's condition registers of an anchor in use.
constexpr uint32_t COND_USE_FIRE_POINT = 32;
constexpr uint32_t COND_USE_ANCHOR = 33;
// Below this horizontal length a vector gives no usable angle: ResolveRegisters then turns to the
// direction the actor already has.
constexpr float FLAT_DIRECTION = 0.01f;
constexpr uint32_t SCHEDULE_GROW = 4;
// The flags a reset clears when every action of the schedule has run.
constexpr uint32_t RUN_FLAGS = ActionTask::F_HAS_ACTIVE_ACTION | ActionTask::F_ACTION_IS_SETUPED |
                               ActionTask::F_ACTION_FAILED | ActionTask::F_HAS_WAIT_ACTION |
                               ActionTask::F_NEW_PATH | ActionTask::F_ACTION_IS_WAITING_FOR_PATH;

} // namespace

// ---- the action record -------------------------------------------------------------------------

ActionTask::Action::Action() = default;

// The timers, the execution time and m_AnchorData are left out of the copy on purpose. The anchor
// data is owned by one record and deleted by ReleaseAnchorData, so a copied pointer would be
// deleted twice. The status is owned too and is duplicated, not shared.
ActionTask::Action::Action(const Action& other)
    : m_Position(other.m_Position), m_pAnchor(other.m_pAnchor), m_Register(other.m_Register),
      m_ResultRegister(other.m_ResultRegister), m_Time(other.m_Time), m_dwFlags(other.m_dwFlags), m_Id(other.m_Id),
      m_Args(other.m_Args)
{
    if (other.m_Status != nullptr)
        m_Status = utility::new_dynamic<BaseNPC::PolicyStatus>(*other.m_Status);
}

// ActivateNextAction assigns each queued record into the same m_ActiveAction, so what the former
// run left behind has to go here before the new values come in.
ActionTask::Action& ActionTask::Action::operator=(const Action& other)
{
    // Without this test a self-assignment would delete the status and then copy from it.
    if (this == &other)
        return *this;
    // This runs before m_pAnchor is overwritten, because it reads that pointer to take the data
    // off the old anchor.
    ReleaseAnchorData();
    utility::delete_dynamic(m_Status);
    m_Status = other.m_Status != nullptr ? utility::new_dynamic<BaseNPC::PolicyStatus>(*other.m_Status) : nullptr;
    m_Position = other.m_Position;
    m_pAnchor = other.m_pAnchor;
    m_Register = other.m_Register;
    m_ResultRegister = other.m_ResultRegister;
    m_Time = other.m_Time;
    m_dwFlags = other.m_dwFlags;
    m_Id = other.m_Id;
    m_Args = other.m_Args;
    // The timers are stopped, not copied. A caller that wants the action to count its time starts
    // m_LocalTimer after the assignment.
    ResetRunState();
    return *this;
}

ActionTask::Action::~Action()
{
    // An anchor whose data this record still holds must be alive here, since the release calls
    // into it.
    ReleaseAnchorData();
    utility::delete_dynamic(m_Status);
}

// The status is created on first use. SetupAction takes a status that exists as one to apply to
// the actor, so code that only wants to look tests m_Status itself, as Step does for the wanted
// angle.
BaseNPC::PolicyStatus& ActionTask::Action::GetStatus()
{
    if (m_Status == nullptr)
        m_Status = utility::new_dynamic<BaseNPC::PolicyStatus>();
    return *m_Status;
}

// Timers and execution time alone are reset. The run flags in m_dwFlags and the anchor data stay
// as they are.
void ActionTask::Action::ResetRunState()
{
    m_LocalTimer.Stop();
    m_NotifyTimer.Stop();
    m_ExecuteTimer.Stop();
    m_ExecutionTimer.Stop();
    m_UseTimer.Stop();
    m_ExecutionTime = 0.0f;
}

// The anchor keeps a plain pointer to data this record owns. It is cleared only while it still
// points to this record's data, so the data of another user stays in place. The data is deleted
// either way, and a second call finds null and does nothing.
void ActionTask::Action::ReleaseAnchorData()
{
    if (m_AnchorData == nullptr)
        return;
    if (m_pAnchor != nullptr)
    {
        VESK_ASSERT_TEXT(m_pAnchor->GetDynamicData() != nullptr, "point->GetData() != NULL");
        if (m_pAnchor->GetDynamicData() == m_AnchorData)
            m_pAnchor->SetDynamicData(nullptr);
    }
    delete m_AnchorData;
    m_AnchorData = nullptr;
}

// ---- construction --------------------------------------------------------------------------------

ActionTask::ActionTask(Actor* parent, TaskDeclaration* declaration) : IPathTask(parent, declaration) {}

// The task is taken down without a report: neither ActionOver nor EndSchedule runs. Deleting the
// active action also frees its anchor data through the record's destructor.
ActionTask::~ActionTask()
{
    UnbindAllAnchors();
    if (m_Registers != nullptr)
    {
        // GetRegister built these by placement new in a raw block, so each one is destroyed by
        // hand, its owned text first, before the block is freed.
        for (int32_t i = 0; i < NUM_REGISTERS; ++i)
        {
            m_Registers[i].FreeString();
            m_Registers[i].~Variant();
        }
        utility::FreeDynamic(m_Registers);
        m_Registers = nullptr;
    }
    utility::delete_dynamic(m_ActiveAction);
    m_ActiveAction = nullptr;
    DestroySchedule();
    // Drops the reference that SetPath took on the last path it was given.
    IPath::Release(m_NewPath);
    m_NewPath = nullptr;
}

ActionTask::IParser* ActionTask::GetParser()
{
    return &SimpleLexemParser::Instance();
}

// ---- queueing ------------------------------------------------------------------------------------

int32_t ActionTask::AddAction(const char* text)
{
    // The parse fills a local record and the queue takes its own copy, so a text that is refused
    // leaves the schedule as it was.
    Action action;
    Manager* manager = m_Parent != nullptr ? m_Parent->GetManager() : nullptr;
    if (text == nullptr || !GetParser()->Parse(text, &action, manager))
    {
        LogPrintf("Error: Can't parse string: %s", text != nullptr ? text : "");
        return ADD_PARSE_FAILED;
    }
    AddAction(action);
    return 0;
}

// The schedule is created by the first action and owns a copy of each record; the caller keeps its
// own. Actions may be added while another one runs or from within its report, as ActionOver looks
// at the schedule's size only after reporting.
void ActionTask::AddAction(const Action& action)
{
    if (m_ActionsSchedule == nullptr)
        m_ActionsSchedule = utility::new_dynamic<VArray<Action*>>(0u, SCHEDULE_GROW);
    if (m_ActionsSchedule == nullptr)
        return;
    Action* copy = utility::new_dynamic<Action>(action);
    if (copy == nullptr)
        return;
    copy->ResetRunState();
    m_ActionsSchedule->PushBack(copy);
    // The wait flag and an active action exclude each other, which Step asserts. While an action
    // runs the flag stays down, and ActionOver raises it when it finds this entry next in line.
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) == 0)
        m_dwFlags |= F_HAS_WAIT_ACTION;
    // The anchor is bound when the action is queued, not when its turn comes. UnbindAllAnchors
    // gives the bound anchors back when the schedule ends or is reset.
    if (copy->HasFlag(Action::F_USE_ANCHOR) && copy->m_pAnchor != nullptr)
        BindQueuedAnchor(copy->m_pAnchor);
}

// While held, Step returns before it activates, sets up or times out anything. ResetActions keeps
// this flag; EndSchedule clears it with all the others.
void ActionTask::HoldActions(bool hold)
{
    if (hold)
        m_dwFlags |= F_ACTIONS_HELD;
    else
        m_dwFlags &= ~F_ACTIONS_HELD;
}

// The index counts from the start of the schedule, actions already run included, because entries
// stay until the whole schedule is destroyed. The record is the queued one: flags set while the
// action runs go to the active copy and do not show here.
const ActionTask::Action* ActionTask::GetScheduledAction(uint32_t index) const
{
    if (m_ActionsSchedule == nullptr || index >= m_ActionsSchedule->Size())
        return nullptr;
    return (*m_ActionsSchedule)[index];
}

// The m_ActiveAction record is kept between actions for reuse, so the flag, not the pointer, tells
// whether an action is running.
const ActionTask::Action* ActionTask::GetActiveAction() const
{
    return (m_dwFlags & F_HAS_ACTIVE_ACTION) != 0 ? m_ActiveAction : nullptr;
}

bool ActionTask::IsAnchorBound(const BaseAnchor* anchor) const
{
    for (const BaseAnchor* bound : m_BoundAnchors)
        if (bound == anchor)
            return true;
    return false;
}

bool ActionTask::IsAnchorInvalid(const BaseAnchor* anchor) const
{
    for (const BaseAnchor* invalid : m_Invalid)
        if (invalid == anchor)
            return true;
    return false;
}

// The label is compared as a four-character code with each action's m_Id. The search starts at the
// first entry, so the earliest of several equal labels wins and the result may be an action that
// has already run. No schedule, a null label and an unknown label all give -1.
int32_t ActionTask::FindLabel(const char* label) const
{
    if (m_ActionsSchedule == nullptr || label == nullptr)
        return -1;
    const uint32_t id = StringToFourCC(label);
    for (uint32_t i = 0; i < m_ActionsSchedule->Size(); ++i)
        if ((*m_ActionsSchedule)[i]->m_Id == id)
            return int32_t(i);
    return -1;
}

// ---- registers -----------------------------------------------------------------------------------

utility::Variant* ActionTask::GetRegister(int32_t index)
{
    // The index is checked before the block is made, so a bad index allocates nothing. The first
    // valid one builds all registers at once; PeekRegister is the way to look without creating
    // them.
    if (index < 0 || index >= NUM_REGISTERS)
        return nullptr;
    if (m_Registers == nullptr)
    {
        void* block = utility::AllocDynamic(sizeof(utility::Variant) * NUM_REGISTERS);
        if (block == nullptr)
            return nullptr;
        m_Registers = static_cast<utility::Variant*>(block);
        for (int32_t i = 0; i < NUM_REGISTERS; ++i)
            new (m_Registers + i) utility::Variant();
    }
    return m_Registers + index;
}

const utility::Variant* ActionTask::PeekRegister(int32_t index) const
{
    // Null also stands for registers that were never created, not just for an index out of range.
    if (index < 0 || index >= NUM_REGISTERS || m_Registers == nullptr)
        return nullptr;
    return m_Registers + index;
}

// Registers own their texts: a STRING is kept as a copy of its own.
void ActionTask::SetRegister(int32_t index, const utility::Variant& value)
{
    utility::Variant* slot = GetRegister(index);
    if (slot == nullptr)
        return;
    // The new value is secured before the old text is freed, because the value may be the slot
    // itself. In SetRegister(2, *PeekRegister(2)) with a text, freeing first would leave the copy
    // reading released memory.
    const utility::Variant copy =
        value.Type == utility::Variant::VARIANT_TYPE_STRING ? utility::Variant::MakeOwnedString(value.GetString()) : value;
    slot->FreeString();
    *slot = copy;
}

// Turns a register into a point for ResolveRegisters. A false result makes Step end the action
// with FINISH_NO_POINT.
bool ActionTask::ReadPoint(const utility::Variant& value, Vector3* out)
{
    switch (value.Type)
    {
    case utility::Variant::VARIANT_TYPE_VECTOR3:
        *out = value.GetVector3();
        return true;
    // OnQueryResult stores its answers in this form, the point together with whether one was
    // found.
    case utility::Variant::VARIANT_TYPE_BOOL_VECTOR3:
        return value.GetBoolVector3(out);
    case utility::Variant::VARIANT_TYPE_OBJECT:
    case utility::Variant::VARIANT_TYPE_ACTOR:
        // The position is read now, not when the register was set, so a moving object is followed
        // up to the moment of use. The pointer is plain; OnEvent empties registers whose object an
        // event names.
        if (Object* object = static_cast<Object*>(value.GetPointer()); object != nullptr)
        {
            *out = object->GetPosition();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Heights that differ by less than 30 are ignored, so a target slightly above or below still
// counts as near. A difference of (3, 20, 4) gives 5, while (3, 40, 4) gives the full length of
// about 40.3. A height difference of exactly 30 is already counted.
float ActionTask::RuleDistance(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    if (d.y > -30.0f && d.y < 30.0f)
        return std::sqrt(d.x * d.x + d.z * d.z);
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// ---- the step ------------------------------------------------------------------------------------

void ActionTask::Update()
{
    // Every repeat finishes an action, so a schedule runs out after as many repeats as it has
    // actions; the bound keeps a program that jumps back on itself from holding the update.
    uint32_t repeats = 0;
    // With three actions queued the limit is 2 * (3 + 1) + 64 = 72 repeats. It is taken once, so
    // actions queued during the loop do not raise it; what is left over goes on in the next
    // update.
    const uint32_t limit = 2 * (GetScheduleSize() + 1) + 64;
    while (Step())
        if (++repeats >= limit)
            break;
}

// True asks Update for another step at once. That happens after a command that needed no answer, a
// failed command and a jump to the end; the other ways out return false and leave the next action
// to a later update.
bool ActionTask::Step()
{
    // The three checks describe the states a task can be in: an action waiting to be activated,
    // one active but not set up (perhaps waiting for its path), or one active and set up.
    VESK_ASSERT_TEXT((m_dwFlags & F_ACTION_IS_SETUPED) == 0 || (m_dwFlags & F_HAS_ACTIVE_ACTION) != 0,
                     "F_ACTION_IS_SETUPED implies F_HAS_ACTIVE_ACTION");
    VESK_ASSERT_TEXT((m_dwFlags & F_HAS_WAIT_ACTION) == 0 ||
                         (m_dwFlags & (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED)) == 0,
                     "F_HAS_WAIT_ACTION excludes an active action");
    VESK_ASSERT_TEXT((m_dwFlags & F_ACTION_IS_WAITING_FOR_PATH) == 0 ||
                         ((m_dwFlags & F_HAS_ACTIVE_ACTION) != 0 && (m_dwFlags & F_ACTION_IS_SETUPED) == 0),
                     "F_ACTION_IS_WAITING_FOR_PATH implies an active action not set up");

    if ((m_dwFlags & F_ACTIONS_HELD) != 0)
        return false;
    if ((m_dwFlags & F_HAS_WAIT_ACTION) != 0)
        ActivateNextAction();
    // Tested after the activation because ActivateNextAction may already have finished the new
    // action, as it does with a skipped one, or ended the whole schedule.
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) == 0 || m_ActiveAction == nullptr)
        return false;

    // ActionOver can end the schedule and delete this record. Each branch below that calls it must
    // therefore return without touching the reference again.
    Action& action = *m_ActiveAction;
    if ((m_dwFlags & F_ACTION_IS_SETUPED) != 0)
    {
        // A path that arrives for an action already moving goes straight to the actor, without a
        // new setup. A null path means the search failed and ends the action.
        if (action.HasFlag(Action::F_USE_PATH) && action.HasFlag(Action::F_PATH_IS_FOUNDED) &&
            (m_dwFlags & F_NEW_PATH) != 0)
        {
            if (m_NewPath == nullptr)
            {
                ActionOver(FINISH_NO_PATH);
                return false;
            }
            if (m_Parent != nullptr)
                m_Parent->SetPath(m_NewPath);
            m_dwFlags &= ~F_NEW_PATH;
        }
        // OnQueryResult just records the answer in flags and a register; the action itself is
        // finished here, by the step after it.
        if (action.HasFlag(Action::F_HAS_COMMANDS) && action.HasFlag(Action::F_QUERY_ANSWERED))
        {
            ActionOver(action.HasFlag(Action::F_QUERY_FAILED) ? FINISH_NO_POINT : FINISH_OK);
            return false;
        }
    }
    else
    {
        // Resume keeps this true by taking back the found-path flag together with the set-up flag.
        VESK_ASSERT_TEXT(!(action.HasFlag(Action::F_USE_PATH) && action.HasFlag(Action::F_PATH_IS_FOUNDED)),
                         "a path action not set up has no path handed over");
        if ((m_dwFlags & F_ACTION_IS_WAITING_FOR_PATH) == 0 && !action.HasFlag(Action::F_PATH_IS_FINDING))
        {
            // Registers are read again before each setup attempt, so a retry aims at where the
            // object is now. The second setup, once the path has come, does not read them again
            // and keeps the target the path was sought for.
            if (!ResolveRegisters(action))
            {
                ActionOver(FINISH_NO_POINT);
                return false;
            }
            switch (SetupAction(action))
            {
            case SETUP_OK:
                m_dwFlags |= F_ACTION_IS_SETUPED;
                // A command that left no query pending has done its work within the setup, so the
                // schedule moves on in the same update.
                if (action.HasFlag(Action::F_HAS_COMMANDS) && !action.HasFlag(Action::F_QUERY_PENDING))
                {
                    ActionOver(FINISH_OK);
                    return true;
                }
                if (action.HasFlag(Action::F_USE_ANCHOR) && !StartAnchorUse())
                {
                    ActionOver(FINISH_NO_ANCHOR);
                    return false;
                }
                break;
            case SETUP_WAIT_PATH:
                // A target the navigation refuses asks for no path: no path will ever come.
                if (!action.HasFlag(Action::F_PATH_IS_FINDING))
                {
                    ActionOver(FINISH_NO_PATH);
                    return false;
                }
                m_dwFlags |= F_ACTION_IS_WAITING_FOR_PATH;
                break;
            case SETUP_ANCHOR_AWAIT:
                // The action stays not set up, so the next step asks the anchor again. Returning
                // here also passes by the ANCHOR_SETUP_TIME check below.
                action.m_UseTimer.Start();
                return false;
            case SETUP_ANCHOR_COMPLETED:
                ActionOver(FINISH_OK);
                return false;
            case SETUP_COMMAND_FAILED:
                ActionOver(FINISH_COMMAND_FAILED);
                return true;
            case SETUP_RETURN:
            {
                // The jump follows the report: a "ret" that was the last action has ended the
                // schedule already, whatever "FINA" stands before it.
                ActionOver(FINISH_OK);
                if (m_ActionsSchedule != nullptr && (m_dwFlags & F_HAS_WAIT_ACTION) != 0)
                {
                    // In a schedule of five with "FINA" at index 4, the jump sets m_CurrentAction
                    // to 4 and that action still runs. Without the label it becomes 5, past the
                    // last entry, and ActivateNextAction ends the schedule.
                    const int32_t final = FindLabel("FINA");
                    m_CurrentAction = final >= 0 ? final : int32_t(GetScheduleSize());
                }
                return true;
            }
            default: // the anchor refused or is missing: tried again by the next step
                break;
            }
        }
        // This stands after the setup, not in an else branch, so that a path delivered while the
        // setup was asking for it is used in the same step.
        if ((m_dwFlags & (F_ACTION_IS_WAITING_FOR_PATH | F_NEW_PATH)) ==
            (F_ACTION_IS_WAITING_FOR_PATH | F_NEW_PATH))
        {
            m_dwFlags &= ~(F_ACTION_IS_WAITING_FOR_PATH | F_NEW_PATH);
            VESK_ASSERT_TEXT(action.HasFlag(Action::F_HAS_TARGET_POINT),
                             "utility::HasFlag(m_ActiveAction->m_dwFlags, Action::F_HAS_TARGET_POINT)");
            // An actor already at the target is done. This comes before the test for a null path,
            // so a failed search does not fail an action that had nowhere to go.
            if (m_Parent != nullptr && RuleDistance(m_Parent->GetPositionRef(), action.m_Position) < ARRIVE_DISTANCE)
            {
                ActionOver(FINISH_OK);
                return false;
            }
            if (m_NewPath == nullptr)
            {
                ActionOver(FINISH_NO_PATH);
                return false;
            }
            action.m_dwFlags &= ~Action::F_PATH_IS_FINDING;
            action.GetStatus().SetPath(m_NewPath);
            // With the path in the status, this second call passes the search and applies the
            // status to the actor. Being told to wait again would mean the path did not take, and
            // the action fails instead of searching once more.
            const int32_t result = SetupAction(action);
            if (result == SETUP_OK)
            {
                m_dwFlags |= F_ACTION_IS_SETUPED;
                // From here on a newer path is handed directly to the actor, and OnPathComplete
                // may finish the action.
                action.m_dwFlags |= Action::F_PATH_IS_FOUNDED;
            }
            else if (result == SETUP_WAIT_PATH)
            {
                ActionOver(FINISH_NO_PATH);
                return false;
            }
        }
    }

    if (action.HasFlag(Action::F_USE_ANCHOR))
    {
        if ((m_dwFlags & F_ACTION_IS_SETUPED) != 0)
        {
            // A true result ends the step at once, before the checks of time and angle below.
            if (RunAnchorUse())
                return false;
        }
        else if (action.m_LocalTimer.GetTime() > ANCHOR_SETUP_TIME)
        {
            ActionOver(FINISH_ANCHOR_SETUP);
            return false;
        }
    }
    if ((m_dwFlags & F_ACTION_IS_SETUPED) == 0)
        return false;
    // ActivateNextAction starts this timer, so for an action without an anchor the time spent
    // waiting for a path counts too.
    if (action.HasFlag(Action::F_HAS_TIME) && action.m_LocalTimer.GetTime() > action.m_Time)
    {
        ActionOver(FINISH_OK);
        return false;
    }
    if (action.HasFlag(Action::F_STOP_ON_SET_DIRECTION | Action::F_STOP_ON_SMALL_ANGLE) && m_Parent != nullptr)
    {
        // The small-angle tolerance wins when both flags are set. An action without a status is
        // measured against angle 0.
        const float tolerance =
            action.HasFlag(Action::F_STOP_ON_SMALL_ANGLE) ? SMALL_ANGLE_TOLERANCE : DIRECTION_TOLERANCE;
        const float wanted = action.m_Status != nullptr ? action.m_Status->fBodyAngle : 0.0f;
        if (utility::Angle::Difference(m_Parent->GetAngle(), wanted) < tolerance)
            ActionOver(FINISH_OK);
    }
    return false;
}

// Copies the next entry into the active record and starts it. Working on a copy leaves the queued
// entry as it was written, so an action that a jump returns to starts afresh.
void ActionTask::ActivateNextAction()
{
    if (m_ActionsSchedule == nullptr || m_CurrentAction < 0 || uint32_t(m_CurrentAction) >= m_ActionsSchedule->Size())
    {
        // Nothing left to activate: the schedule is over.
        m_dwFlags &= ~F_HAS_WAIT_ACTION;
        if (m_ActionsSchedule != nullptr)
            EndSchedule();
        return;
    }
    const int32_t index = m_CurrentAction;
    // A path or wait left over from the former action is dropped here; otherwise its path would be
    // taken for the new action's.
    m_dwFlags &= ~(F_ACTION_IS_SETUPED | F_HAS_WAIT_ACTION | F_NEW_PATH | F_ACTION_IS_WAITING_FOR_PATH);
    m_dwFlags |= F_HAS_ACTIVE_ACTION;
    // The index moves on before anything below can finish the action. ActionOver compares it with
    // the schedule's size to choose between the next action and the end, and would otherwise start
    // the same one again.
    m_CurrentAction = index + 1;
    if (m_ActiveAction == nullptr)
        m_ActiveAction = utility::new_dynamic<Action>();
    if (m_ActiveAction == nullptr)
    {
        m_dwFlags &= ~F_HAS_ACTIVE_ACTION;
        return;
    }
    *m_ActiveAction = *(*m_ActionsSchedule)[uint32_t(index)];
    // Started after the assignment, which stops all timers of the record.
    m_ActiveAction->m_LocalTimer.Start();

    // ActionOver raises the failure flag and does not lower it on a later success, so it may stem
    // from an action further back. If A fails, a B that depends on it is skipped and a C marked
    // F_PREVIOUS_FAILED runs; if nothing has failed, C ends at once as a success.
    if ((m_dwFlags & F_ACTION_FAILED) != 0)
    {
        if (m_ActiveAction->HasFlag(Action::F_DEPENDS_PREVIOUS))
        {
            ActionOver(FINISH_SKIPPED);
            return;
        }
    }
    else if (m_ActiveAction->HasFlag(Action::F_PREVIOUS_FAILED))
    {
        ActionOver(FINISH_OK);
        return;
    }
    // Anchor data is attached after the tests above, so a skipped action takes none.
    if (m_ActiveAction->HasFlag(Action::F_USE_ANCHOR) && !AttachAnchorData(*m_ActiveAction))
        ActionOver(FINISH_NO_ANCHOR);
}

bool ActionTask::ResolveRegisters(Action& action)
{
    if (!action.HasFlag(Action::F_USE_REG_AS_TARGET | Action::F_USE_REG_AS_BODY_ANGLE))
        return true;
    // An index out of range gives null here and fails the action just like a register without a
    // point.
    const utility::Variant* value = GetRegister(action.m_Register);
    Vector3 point;
    if (value == nullptr || !ReadPoint(*value, &point))
        return false;
    if (action.HasFlag(Action::F_USE_REG_AS_TARGET))
        action.m_Position = point;
    if (action.HasFlag(Action::F_USE_REG_AS_BODY_ANGLE) && m_Parent != nullptr)
    {
        Vector3 direction = point - m_Parent->GetPositionRef();
        direction.y = 0.0f;
        // A point straight above or below the actor has no horizontal direction. With the actor at
        // (3, 0, 4) and the point at (3, 5, 4) the length is 0, so the actor's present facing is
        // used.
        if (std::sqrt(direction.x * direction.x + direction.z * direction.z) < FLAT_DIRECTION)
        {
            direction = m_Parent->GetDirection();
            direction.y = 0.0f;
        }
        // The angle only goes into the status here; SetupAction gives it to the actor, and Step
        // compares the actor's angle with it.
        action.GetStatus().fBodyAngle = DirectionAngle(direction);
    }
    return true;
}

// Applies the action to the actor. A path action comes through twice: first without a path, when
// the search is started and SETUP_WAIT_PATH returned, then with the path in its status, when the
// movement begins. Commands are handled before the test for an actor; other actions without an
// actor count as set up with nothing applied.
int32_t ActionTask::SetupAction(Action& action)
{
    NewPathRequest();
    if (m_Parent != nullptr)
        m_Parent->SetNewRequestId(GetUid());
    if (action.HasFlag(Action::F_HAS_COMMANDS))
        return RunCommand(action);
    if (m_Parent == nullptr)
        return SETUP_OK;
    Actor& npc = *m_Parent;

    if (action.HasFlag(Action::F_MOVE_ON_PATH))
    {
        VESK_ASSERT_TEXT(action.m_Status != nullptr, "m_ActiveAction->m_Status != NULL");
        BaseNPC::PolicyStatus& status = action.GetStatus();
        if (status.GetPath() == nullptr)
        {
            VESK_ASSERT_TEXT(!action.HasFlag(Action::F_PATH_IS_FINDING),
                             "utility::HasNoFlag(m_ActiveAction->m_dwFlags, Action::F_PATH_IS_FINDING)");
            Vector3 target = action.m_Position;
            if (action.HasFlag(Action::F_RELATIVE_TARGET))
            {
                // The position is an offset here: x runs along the facing, z to the side, and y is
                // not used. Facing (0, 0, 1), the side is (-1, 0, 0), so an offset of (2, 0, 3)
                // leads to the actor's position plus (-3, 0, 2).
                const Vector3 forward = npc.GetDirection();
                const Vector3 side(-forward.z, 0.0f, forward.x);
                target = npc.GetPositionRef() + forward * action.m_Position.x + side * action.m_Position.z;
                NavigateService* navigation = FindComponent<NavigateService>();
                // Returning without F_PATH_IS_FINDING tells Step that no search was started, and
                // it ends the action with FINISH_NO_PATH.
                if (navigation == nullptr || !navigation->CheckPoint(target, TELEPORT_SNAP_METHOD, nullptr))
                    return SETUP_WAIT_PATH;
            }
            else
            {
                VESK_ASSERT_TEXT(target.x != 0.0f || target.y != 0.0f || target.z != 0.0f,
                                 "m_ActiveAction->GetPosition() != Vector3(0, 0, 0)");
            }
            FindPath(target, 0, nullptr);
            // The flag is set after the call because SetPath clears it. If a path were delivered
            // inside FindPath with the flag set earlier, Step would find it down and take the
            // target for refused.
            action.m_dwFlags |= Action::F_PATH_IS_FINDING;
            return SETUP_WAIT_PATH;
        }
        npc.SetPolicyStatus(status);
        if (action.HasFlag(Action::F_WALK_ON_PATH_END) && !action.HasFlag(Action::F_NO_WALK_ON_PATH_END))
            npc.SetMode(BaseNPC::MODE_WALK_ON_PATH_END, true);
        // The bits are read once, so applying the first template cannot change whether the second
        // is applied.
        const uint32_t templates = npc.GetMoveTemplates();
        if ((templates & 1u) != 0)
            npc.ApplyMoveTemplate(1u);
        if ((templates & 2u) != 0)
            npc.ApplyMoveTemplate(2u);
        m_dwFlags &= ~F_TARGET_TAKEN;
        return SETUP_OK;
    }

    const bool usesAnchor = action.HasFlag(Action::F_USE_ANCHOR);
    // An anchor action has its status applied here only with F_DEFAULT_SETUP; without that flag
    // the status is left to the anchor's own setup.
    if (action.m_Status != nullptr && (!usesAnchor || action.HasFlag(Action::F_DEFAULT_SETUP)))
        npc.SetPolicyStatus(*action.m_Status);
    if (usesAnchor)
        return SetupAnchorAction(action);
    if (action.HasFlag(Action::F_HAS_ANIMATION) && action.m_Args.GetNumArgs() > 0)
        npc.DoCustomAnimation(action.m_Args[0]);
    if (action.HasFlag(Action::F_TELEPORT))
    {
        if (npc.IsUsingCustomAnimation())
            npc.StopCustomAnimation(0.1f);
        if (action.m_Status != nullptr)
            npc.SetPolicyStatus(*action.m_Status);
        VESK_ASSERT_TEXT(action.HasFlag(Action::F_HAS_TARGET_POINT),
                         "utility::HasFlag(m_ActiveAction->m_dwFlags, Action::F_HAS_TARGET_POINT)");
        NavigateService* navigation = FindComponent<NavigateService>();
        // The waypoint only supplies the second position for the call. Without navigation or a
        // near waypoint the target is still set, with null in its place.
        const WayPoint* waypoint = navigation != nullptr ? navigation->FindNearestWayPoint(action.m_Position, 0) : nullptr;
        if (waypoint != nullptr)
        {
            const Vector3 from = waypoint->GetPosition();
            npc.SetTargetPosition(&action.m_Position, &from);
        }
        else
            npc.SetTargetPosition(&action.m_Position, nullptr);
        // Remembers that this task gave the actor a target, so that Pause and Stop know to take it
        // back.
        m_dwFlags |= F_TARGET_TAKEN;
    }
    return SETUP_OK;
}

// ---- finishing -----------------------------------------------------------------------------------

void ActionTask::ActionOver(uint32_t code)
{
    VESK_ASSERT_TEXT((m_dwFlags & F_HAS_ACTIVE_ACTION) != 0, "utility::HasFlag(m_dwFlags, F_HAS_ACTIVE_ACTION)");
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) == 0 || m_ActiveAction == nullptr)
        return;
    // Lowered first, so a call that comes back here during the clean-up below returns early and
    // does not finish the action twice.
    m_dwFlags &= ~F_HAS_ACTIVE_ACTION;
    if (code != FINISH_OK)
    {
        // A failure code must have a bit in its second hex digit: 0x10 passes, 0x0F and 0x100 do
        // not.
        VESK_ASSERT_TEXT((code & 0x000000F0u) != 0, "(dwFailedCode & 0x000000F0) != NULL");
        m_dwFlags |= F_ACTION_FAILED;
    }
    Action& action = *m_ActiveAction;
    if ((m_dwFlags & F_ACTION_IS_SETUPED) != 0)
    {
        // Use of the anchor is stopped only if the setup was completed, but the anchor itself is
        // released below in both cases.
        if (action.HasFlag(Action::F_USE_ANCHOR))
            StopAnchorUse(action);
        if (action.HasFlag(Action::F_USE_PATH | Action::F_PATH_IS_FOUNDED) && m_Parent != nullptr)
        {
            m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
            m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        }
    }
    if (action.HasFlag(Action::F_USE_ANCHOR) && action.m_pAnchor != nullptr)
        ReleaseAnchor(action);
    action.ReleaseAnchorData();
    // An action that waited for its path waits no more either.
    m_dwFlags &= ~(F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED | F_ACTION_IS_WAITING_FOR_PATH);
    // A reset cleans up without a report and without moving the schedule on; that is left to the
    // caller.
    if (code == FINISH_RESET)
        return;
    // The state is read anew after this call, and the action reference must not be used past it.
    OnActionOver(OVER_ACTION, action.m_Id, 0);
    // The report may have reset the schedule or queued more actions.
    if (m_ActionsSchedule == nullptr || (m_dwFlags & F_HAS_ACTIVE_ACTION) != 0)
        return;
    // The index already points to the next action. Entries queued by the report have raised the
    // size, so they keep the schedule going.
    if (m_CurrentAction >= 0 && uint32_t(m_CurrentAction) < m_ActionsSchedule->Size())
        m_dwFlags |= F_HAS_WAIT_ACTION;
    else
        EndSchedule();
}

void ActionTask::EndSchedule()
{
    // Read before the flags are cleared, as the final report needs it.
    const bool failed = (m_dwFlags & F_ACTION_FAILED) != 0;
    m_dwFlags = 0;
    if (m_Parent != nullptr)
        m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Invalid.Clear();
    UnbindAllAnchors();
    DestroySchedule();
    m_CurrentAction = 0;
    utility::delete_dynamic(m_ActiveAction);
    m_ActiveAction = nullptr;
    // The report comes last, when the old schedule is fully gone, so a new one queued from it is
    // not destroyed by this clean-up. The second argument is 1 when no failure is flagged, else 0.
    OnActionOver(OVER_SCHEDULE, failed ? 0u : 1u, 0);
}

void ActionTask::ResetActions()
{
    if (m_ActionsSchedule != nullptr)
    {
        // This is the state during the report of the last action. The schedule is left standing,
        // so ActionOver still finds it after the report and ends it in the regular way.
        if (uint32_t(m_CurrentAction) >= m_ActionsSchedule->Size() && (m_dwFlags & F_HAS_ACTIVE_ACTION) == 0)
        {
            m_dwFlags &= ~RUN_FLAGS;
            return;
        }
        // A set-up anchor action is taken off its anchor: the kind stops, the conditions and the
        // anchor's user data go, as when the action ends, but nothing is reported.
        if ((m_dwFlags & (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED)) == (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED) &&
            m_ActiveAction != nullptr && m_ActiveAction->HasFlag(Action::F_USE_ANCHOR))
        {
            StopAnchorUse(*m_ActiveAction);
            if (m_ActiveAction->m_pAnchor != nullptr)
                ReleaseAnchor(*m_ActiveAction);
        }
        DestroySchedule();
        m_CurrentAction = 0;
        utility::delete_dynamic(m_ActiveAction);
        m_ActiveAction = nullptr;
    }
    UnbindAllAnchors();
    // A held task stays held through a reset, and actions queued afterwards wait until it is let
    // go.
    m_dwFlags &= F_ACTIONS_HELD;
}

// The schedule owns its records. The active action is a separate copy and is not touched, so
// callers delete it themselves.
void ActionTask::DestroySchedule()
{
    if (m_ActionsSchedule == nullptr)
        return;
    for (Action* action : *m_ActionsSchedule)
        utility::delete_dynamic(action);
    m_ActionsSchedule->Clear();
    utility::delete_dynamic(m_ActionsSchedule);
    m_ActionsSchedule = nullptr;
}

void ActionTask::UnbindAllAnchors()
{
    for (BaseAnchor* anchor : m_BoundAnchors)
        if (anchor != nullptr && anchor->IsBinded())
            BindPlace(anchor, false);
    m_BoundAnchors.Clear();
}

IComponent* ActionTask::FindComponentOf(uint32_t classId) const
{
    Manager* manager = m_Parent != nullptr ? m_Parent->GetManager() : nullptr;
    IComponent* component = manager != nullptr ? GetComponentAt(manager, classId) : nullptr;
    // The component found must carry the class id asked for; another one counts as missing, since
    // callers cast by that id.
    return component != nullptr && component->GetClassId() == classId ? component : nullptr;
}

void ActionTask::ClearTakenTarget()
{
    if (m_Parent != nullptr)
        m_Parent->SetTargetPosition(nullptr);
    m_dwFlags &= ~F_TARGET_TAKEN;
}

void ActionTask::SetUseAnchorCondition(bool on)
{
    enemyinfo::WriteBool(m_Parent, COND_USE_ANCHOR, "ACTOR_USE_ANCHOR", on);
}

void ActionTask::SetUseFirePointCondition(bool on)
{
    enemyinfo::WriteBool(m_Parent, COND_USE_FIRE_POINT, "ACTOR_USE_FIRE_POINT", on);
}

void ActionTask::SetAnchorConditions(bool useAnchor, bool useFirePoint)
{
    SetUseAnchorCondition(useAnchor);
    SetUseFirePointCondition(useFirePoint);
}

// ---- the task's operations -------------------------------------------------------------------------

void ActionTask::Pause()
{
    IPathTask::Pause();
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) == 0 || m_ActiveAction == nullptr)
        return;
    Action& action = *m_ActiveAction;
    // Such an action ends with the pause and counts as a success, which is why Resume expects
    // never to meet one.
    if (action.HasFlag(Action::F_STOP_ON_PAUSE))
        ActionOver(FINISH_OK);
    else if ((action.HasFlag(Action::F_USE_ANCHOR) && action.m_pAnchor != nullptr &&
              action.m_pAnchor->GetBoundWayPoint() != nullptr) ||
             (action.HasFlag(Action::F_TELEPORT) && (m_dwFlags & F_TARGET_TAKEN) != 0))
        ClearTakenTarget();
    if ((m_dwFlags & F_TARGET_TAKEN) != 0)
        ClearTakenTarget();
    SetAnchorConditions(false, false);
}

void ActionTask::Resume()
{
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) == 0 || m_ActiveAction == nullptr)
        return;
    Action& action = *m_ActiveAction;
    VESK_ASSERT_TEXT(!action.HasFlag(Action::F_STOP_ON_PAUSE),
                     "utility::HasNoFlag(m_ActiveAction->m_dwFlags, Action::F_STOP_ON_PAUSE)");
    // Whatever the action had applied to the actor is applied anew: with the flag down, the next
    // step runs the whole setup again.
    m_dwFlags &= ~F_ACTION_IS_SETUPED;
    if (action.HasFlag(Action::F_USE_PATH))
    {
        // The path the pause dropped is asked for again by the next step.
        m_dwFlags &= ~F_ACTION_IS_WAITING_FOR_PATH;
        action.m_dwFlags &= ~(Action::F_PATH_IS_FINDING | Action::F_PATH_IS_FOUNDED);
        if (action.m_Status != nullptr)
            action.m_Status->SetPath(nullptr);
    }
}

// Ends the running action as a success. Actions queued behind it stay, and ActionOver marks the
// next one as waiting.
void ActionTask::Stop()
{
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) != 0)
        ActionOver(FINISH_OK);
    if ((m_dwFlags & F_TARGET_TAKEN) != 0)
        ClearTakenTarget();
    SetAnchorConditions(false, false);
}

// Does not finish the action itself. The failure is passed to the kind of the anchor in use;
// without a set-up anchor action nothing happens.
void ActionTask::Fail()
{
    if ((m_dwFlags & (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED)) != (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED) ||
        m_ActiveAction == nullptr)
        return;
    BaseAnchor* anchor = m_ActiveAction->m_pAnchor;
    IAnchor* kind = GetAnchorKind(anchor);
    if (m_ActiveAction->HasFlag(Action::F_USE_ANCHOR) && kind != nullptr)
        kind->Fail(anchor, m_Parent);
}

IPath* ActionTask::SetPath(IPath* path)
{
    IPath* result = IPathTask::SetPath(path);
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) != 0 && m_ActiveAction != nullptr)
    {
        // The new reference is taken before the old one is dropped, because both may be the same
        // path and dropping first could free it.
        if (path != nullptr)
            path->AddRef();
        IPath::Release(m_NewPath);
        m_NewPath = path;
        // Raised for a null path as well: null is the answer that no path exists, and Step ends
        // the action on it.
        m_dwFlags |= F_NEW_PATH;
        if (path != nullptr)
            m_ActiveAction->m_dwFlags &= ~Action::F_PATH_IS_FINDING;
    }
    return result;
}

void ActionTask::OnPathComplete()
{
    IPathTask::OnPathComplete();
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) == 0 || m_ActiveAction == nullptr)
        return;
    const Action& action = *m_ActiveAction;
    // The end of a path finishes the action only if the path was handed over for it and no new
    // search is running, so an older path that runs out does not end it.
    if (action.HasFlag(Action::F_PATH) && action.HasFlag(Action::F_PATH_IS_FOUNDED) &&
        !action.HasFlag(Action::F_PATH_IS_FINDING))
        ActionOver(FINISH_OK);
}

void ActionTask::OnMoveStuck()
{
    IPathTask::OnMoveStuck();
}

void ActionTask::OnQueryResult(const QueryResult* result)
{
    if (result == nullptr || (m_dwFlags & F_HAS_ACTIVE_ACTION) == 0 || m_ActiveAction == nullptr)
        return;
    Action& action = *m_ActiveAction;
    // An answer counts once: the pending flag is lowered below, so another one for the same action
    // is ignored.
    if (!action.HasFlag(Action::F_HAS_COMMANDS) || !action.HasFlag(Action::F_QUERY_PENDING))
        return;
    // The tactical service's answer reaches the task through the actor as its result record.
    const auto* answer = reinterpret_cast<const TacticalService::Result*>(result);
    // A failed query overwrites the register too, with a zero point marked as not found, so no
    // point of an earlier query remains there.
    SetRegister(action.m_ResultRegister,
                utility::Variant::MakeBoolVector3(answer->found ? answer->point : Vector3(0.0f, 0.0f, 0.0f),
                                                  answer->found));
    if (answer->found)
        action.m_dwFlags &= ~Action::F_QUERY_FAILED;
    else
        action.m_dwFlags |= Action::F_QUERY_FAILED;
    action.m_dwFlags |= Action::F_QUERY_ANSWERED;
    action.m_dwFlags &= ~Action::F_QUERY_PENDING;
}

void ActionTask::OnCustomAnimationOver()
{
    // An animation with a time limit is ended by Step when the time is up, not by the animation's
    // own end.
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) != 0 && m_ActiveAction != nullptr &&
        m_ActiveAction->HasFlag(Action::F_HAS_ANIMATION) && !m_ActiveAction->HasFlag(Action::F_HAS_TIME))
        ActionOver(FINISH_OK);
}

void ActionTask::OnCustomAnimationBreak()
{
    if ((m_dwFlags & F_HAS_ACTIVE_ACTION) != 0 && m_ActiveAction != nullptr &&
        m_ActiveAction->HasFlag(Action::F_HAS_ANIMATION) && !m_ActiveAction->HasFlag(Action::F_HAS_TIME))
        ActionOver(FINISH_ANIMATION_BROKEN);
}

bool ActionTask::IsUsingAnchor(const BaseAnchor* anchor)
{
    if ((m_dwFlags & F_ACTIONS_HELD) != 0)
        return false;
    if ((m_dwFlags & (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED)) != (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED) ||
        m_ActiveAction == nullptr || !m_ActiveAction->HasFlag(Action::F_USE_ANCHOR))
        return false;
    const BaseAnchor* used = m_ActiveAction->m_pAnchor;
    // A null argument asks whether any anchor is in use.
    return used != nullptr && (anchor == nullptr || used == anchor);
}

bool ActionTask::IsHoldingAnchor(const BaseAnchor* anchor)
{
    // The first test has to come first: it guarantees that the active action and its anchor exist.
    return IsUsingAnchor(anchor) && m_ActiveAction->m_pAnchor->IsFirePoint();
}

float ActionTask::GetAnchorTime()
{
    if ((m_dwFlags & (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED)) != (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED) ||
        m_ActiveAction == nullptr || !m_ActiveAction->HasFlag(Action::F_USE_ANCHOR))
        return 0.0f;
    return m_ActiveAction->m_LocalTimer.GetTime();
}

bool ActionTask::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    IPathTask::OnEvent(kind, first, second);
    if (kind != 0 && kind != 1 && kind != 4 && kind != 5)
        return true;
    const void* object = first.GetPointer();
    // Object registers hold plain pointers. Those that point to the event's object are emptied, so
    // that ReadPoint does not follow them later.
    if (m_Registers != nullptr && object != nullptr)
        for (int32_t i = 0; i < NUM_REGISTERS; ++i)
        {
            utility::Variant& reg = m_Registers[i];
            if ((reg.Type == utility::Variant::VARIANT_TYPE_OBJECT || reg.Type == utility::Variant::VARIANT_TYPE_ACTOR) &&
                reg.GetPointer() == object)
                reg = utility::Variant();
        }
    // The event concerns the actor itself, so the kind of the anchor it is using is told. The
    // inner variable named kind is the anchor's and hides the event number.
    if (kind == 1 && m_Parent != nullptr && object == static_cast<const Object*>(m_Parent) &&
        (m_dwFlags & (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED)) == (F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED) &&
        m_ActiveAction != nullptr && m_ActiveAction->HasFlag(Action::F_USE_ANCHOR))
    {
        BaseAnchor* anchor = m_ActiveAction->m_pAnchor;
        if (IAnchor* kind = GetAnchorKind(anchor))
            kind->OnDie(anchor, m_Parent);
    }
    return true;
}

void ActionTask::CallFunction(utility::Variant* out, const char*, const utility::Variant*, const utility::Variant*)
{
    // The name and the arguments are ignored; the caller gets an empty value instead of whatever
    // the output held before.
    if (out != nullptr)
        *out = utility::Variant();
}

void ActionTask::OnActionOver(int32_t, uint32_t, uint32_t) {}

} // namespace Vesk::kavrel::ai
