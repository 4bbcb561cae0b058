// The state machine layer: construction from the declaration (the logic chosen by the actor's
// weapons, the state names), state changes with their history, the think step, the default choice
// of the next state, changes by name with a delay, and what the common operations do with states.
#include "AI/tasks/AI_StateTask.h"

#include <iterator>
#include <new>
#include <strings.h>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The index is the state id, so the order must match STATE_IDLE 0, STATE_FAIL 1 and STATE_EXIT 2.
const char* const kBaseStates[] = {"STATE_IDLE", "STATE_FAIL", "STATE_EXIT"};
// The string register of the actor's conditions that holds the current task's state.
constexpr uint32_t STATE_NAME_REGISTER = 1;
// The NPC flag under which a pausing task leaves the custom animation playing.
constexpr uint32_t NPC_KEEPS_ANIMATION = 0x400;
constexpr float ANIMATION_BLEND = 0.1f;

// The object is built in place in a block from the logic allocator, so it must be ended by an
// explicit destructor call and lgc_delete, as DeleteOwnConditions does. Null when the allocation
// fails.
logic::Conditions* NewConditions(ConditionsRegCache* cache)
{
    void* block = logic::lgc_new(sizeof(logic::Conditions));
    return block != nullptr ? ::new (block) logic::Conditions(cache) : nullptr;
}
} // namespace

// With size 1, reserving state 4 prepares slots 1 to 4 and leaves size at 5; reserving state 2
// afterwards changes nothing, so recorded visits are kept.
void StateTask::History::Reserve(int32_t state)
{
    VESK_ASSERT_TEXT(state >= 0 && state < MAX_STATES, "m_State < 32");
    while (state >= 0 && state < MAX_STATES && size <= uint32_t(state))
    {
        entries[size].Stop();
        durations[size] = 0.0f;
        ++size;
    }
}

void StateTask::History::Reset()
{
    // All 32 slots are cleared, not just those in use. Load counts on this when its two arrays
    // differ in length: slots the shorter one does not fill stay inactive or 0.
    for (uint32_t i = 0; i < uint32_t(MAX_STATES); ++i)
    {
        entries[i].Disconnect();
        entries[i].Stop();
        durations[i] = 0.0f;
    }
    leaveFlags = 0;
    size = 0;
}

StateTask::StateTask(Actor* parent, TaskDeclaration* declaration, bool keepHistory, float thinkInterval)
    : ActionTask(parent, declaration), m_ThinkTimer(thinkInterval)
{
    if (keepHistory)
        m_History = utility::new_dynamic<History>();
    if (declaration == nullptr)
        return;
    // The task holds its own reference to the names from here on, even when one of the returns
    // below leaves it without a logic; the destructor or SetLogic gives it back.
    m_StateNames = declaration->m_StateRegCache.Get();
    if (m_StateNames != nullptr)
        m_StateNames->AddRef();
    // A declaration's condition word names no register set of its own (every declaration leaves it
    // at 0), so a new task reads the actor's conditions.
    const BufString<32, 0>* name = declaration->m_Logics.Find(GetWeaponMask(parent));
    if (m_StateNames == nullptr || name == nullptr || name->Empty())
        return;
    logic::Conditions* conditions = GetConditionsInUse();
    if (conditions == nullptr || conditions->GetCache() == nullptr)
    {
        LogWarning("WARNING: No condition registers for the logic %s of task %s", name->Get(),
                   declaration->m_Name.Get());
        return;
    }
    const logic::LogicCache cache{m_StateNames, conditions->GetCache()};
    // The manager hands out a counted reference; the task keeps it.
    m_Logic = logic::LogicManager::GetSg().GetLogic(name->Get(), cache, 0);
}

StateTask::~StateTask()
{
    // The own conditions go first, while the logic whose register cache SetLogic built them on is
    // still held.
    DeleteOwnConditions();
    if (m_Logic != nullptr)
        m_Logic->Release();
    if (m_StateNames != nullptr)
        m_StateNames->Release();
    if (m_History != nullptr)
        utility::delete_dynamic(m_History);
}

// A pistol alone gives 1, a machine gun alone 2, both 3, and neither or a null actor 0. The
// constructor uses the result as the key for the declaration's logic.
uint32_t StateTask::GetWeaponMask(const Actor* actor)
{
    if (actor == nullptr)
        return 0;
    const uint32_t flags = actor->GetFire().m_WeaponFlags;
    uint32_t mask = 0;
    if ((flags & BaseNPC::Fire::WF_ACTIVE_PISTOL) != 0)
        mask |= WEAPON_PISTOL;
    if ((flags & BaseNPC::Fire::WF_ACTIVE_MACHINEGUN) != 0)
        mask |= WEAPON_MG;
    return mask;
}

logic::Conditions* StateTask::GetConditionsInUse() const
{
    if (m_OwnConditions != nullptr)
        return m_OwnConditions;
    return m_Parent != nullptr ? m_Parent->GetConditions() : nullptr;
}

void StateTask::DeleteOwnConditions()
{
    if (m_OwnConditions == nullptr)
        return;
    // Conditions that are really the actor's are only forgotten here, since the actor goes on
    // using them.
    if (m_Parent == nullptr || m_OwnConditions != m_Parent->GetConditions())
    {
        m_OwnConditions->~Conditions();
        logic::lgc_delete(m_OwnConditions);
    }
    m_OwnConditions = nullptr;
}

const char* StateTask::GetBaseStateName(int32_t id)
{
    VESK_ASSERT_TEXT(id >= 0 && id < int32_t(std::size(kBaseStates)), "stateId < _countof(states)");
    return id >= 0 && id < int32_t(std::size(kBaseStates)) ? kBaseStates[id] : "";
}

// Unlike GetBaseStateName this does not assert on other ids: FindStateByName asks for ids past the
// last name and takes the empty answer as the end of the list.
const char* StateTask::GetStateName(int32_t state)
{
    return state >= 0 && state < int32_t(std::size(kBaseStates)) ? kBaseStates[state] : "";
}

// ---- state changes ----

void StateTask::SetState(int32_t state, bool flag)
{
    VESK_ASSERT_TEXT(state >= 0 && state < MAX_STATES, "m_State < 32");
    if (state < 0 || state >= MAX_STATES)
        return;
    // The first change, from Init, has no state to leave. Otherwise the time spent is read before
    // the timer restarts below, and LeaveState runs while m_State still names the old state.
    if (m_State != STATE_INVALID)
    {
        const float spent = m_StateTimer.IsActive() ? m_StateTimer.GetTime() : 0.0f;
        if (m_History != nullptr && uint32_t(m_State) < m_History->size)
        {
            m_History->durations[m_State] = spent;
            const uint32_t bit = 1u << uint32_t(m_State);
            // Leaving state 3 with the flag true sets bit 8 (1 << 3); leaving it later with false
            // clears that bit and touches no other.
            m_History->leaveFlags = flag ? (m_History->leaveFlags | bit) : (m_History->leaveFlags & ~bit);
        }
        LeaveState(m_State, spent, flag);
    }
    // Answers to the old state's requests are dropped from now on; the NPC's next commands belong
    // to the new uid.
    NewPathRequest();
    if (m_Parent != nullptr)
        m_Parent->SetNewRequestId(GetUid());
    m_State = state;
    m_StateTimer.Start();
    // Any state change cancels a delayed change by name that is still waiting.
    m_ChangeStateTimer.Stop();
    if (m_History != nullptr)
    {
        m_History->Reserve(state);
        m_History->entries[state].Start();
    }
    enemyinfo::WriteString(m_Parent, STATE_NAME_REGISTER, "STATE_NAME", GetStateName(state));
    // Entering comes last, so an override finds the new id, a running state timer and its history
    // entry already in place, and may itself change state again.
    EnterState(state);
}

void StateTask::LeaveState(int32_t /*state*/, float /*stateTime*/, bool /*flag*/)
{
    if (ActionsRun())
        ResetActions();
    if (m_Parent == nullptr)
        return;
    m_Parent->ResetMoveTemplates();
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
}

void StateTask::OnStateMoveEnd(int32_t /*state*/)
{
    SetState(STATE_IDLE, true);
}

int32_t StateTask::SelectNextState(int32_t state, float /*stateTime*/)
{
    // A pending change is taken once: one into the state the task is already in would otherwise
    // answer for ever and hold the logic off.
    if (m_ChangeStateTimer.IsActive() && m_ChangeStateTimer.IsExpired())
    {
        m_ChangeStateTimer.Stop();
        // A pending change goes ahead of the logic and is not put to Filter. It is seen only in a
        // think, so it can come up to about one think interval after the delay has run out.
        return m_PendingState;
    }
    if (m_Logic == nullptr)
        return state;
    logic::LogicInput input;
    input.stateId = uint32_t(state);
    input.pConditions = GetConditionsInUse();
    input.pStateRegCache = m_StateNames;
    logic::LogicOutput output;
    // Passing this as the callback lets the logic ask Filter, through Accept, about its
    // candidates. Without a result the current state is the answer, which Update takes as no
    // change.
    if (m_Logic->Process(input, output, this) && output.stateId != VESK_INVALID)
        return int32_t(output.stateId);
    return state;
}

// ---- the step ----

void StateTask::Update()
{
    VESK_ASSERT_TEXT(m_State != STATE_INVALID, "m_State != STATE_INVALID");
    VESK_ASSERT_TEXT(m_StateTimer.IsActive(), "m_StateTimer.IsActive()");
    if (m_State == STATE_INVALID || !m_StateTimer.IsActive())
        return;
    // A stopped timer thinks at once, which is how ResetThinkTimer works. The comparison is
    // strict: with an interval of 0.5 a reading of 0.5 still waits.
    if (!m_ThinkTimer.IsActive() || m_ThinkTimer.GetTime() > m_ThinkTimer.GetParam())
    {
        m_ThinkTimer.Start();
        if (m_Parent != nullptr)
            m_Parent->UpdateConditions();
        PreSelect();
        const int32_t next = SelectNextState(m_State, m_StateTimer.GetTime());
        // This is tested before the comparison with m_State, so a task already put into STATE_EXIT
        // by name ends at the next think if the choice stays there. STATE_FAIL works the same way.
        if (next == STATE_EXIT)
        {
            TaskOver();
            return;
        }
        if (next == STATE_FAIL)
        {
            TaskFailed();
            return;
        }
        // No state, or one beyond the ids (a script's state name the task does not know): the task
        // stays where it is.
        if (next < 0 || next >= MAX_STATES)
        {
            LogWarning("WARNING: Task %s can't enter state %d, stays in %s", m_Declaration->m_Name.Get(), next,
                       GetStateName(m_State));
        }
        else if (next != m_State)
        {
            SetState(next, true);
            // EnterState has already run; the new state's first UpdateState waits for the next
            // Update.
            return;
        }
    }
    if (ActionsRun())
        ActionTask::Update();
    // The state and its time are read afresh, because OnActionOver can change the state when a
    // schedule ends.
    UpdateState(m_State, m_StateTimer.GetTime());
}

// ---- changes by name, re-entry ----

int32_t StateTask::FindStateByName(const char* name)
{
    if (name == nullptr)
        return STATE_INVALID;
    for (int32_t id = 0; id < MAX_STATES; ++id)
    {
        const char* known = GetStateName(id);
        // Names must run without a gap: if a task names 3, 4 and 6 but not 5, the search stops at
        // 5 and never finds 6.
        if (known == nullptr || known[0] == '\0')
            break;
        if (strcasecmp(known, name) == 0)
            return id;
    }
    return STATE_INVALID;
}

void StateTask::ChangeState(const char* name, float delay)
{
    const int32_t id = FindStateByName(name);
    if (id == STATE_INVALID)
        return;
    // A second delayed call replaces the first and restarts the delay. An unknown name has
    // returned above and leaves a waiting change alone. Filter is not asked here;
    // CanEnterStateByName is the way to ask first.
    if (delay > 0.0f)
    {
        m_PendingState = id;
        m_ChangeStateTimer.SetLimit(delay);
        m_ChangeStateTimer.Start();
        return;
    }
    SetState(id, true);
}

bool StateTask::CanEnterStateByName(const char* name)
{
    const int32_t id = FindStateByName(name);
    return id != STATE_INVALID && Filter(id);
}

float StateTask::GetStateTime(int32_t state) const
{
    if (state == m_State)
        return m_StateTimer.IsActive() ? m_StateTimer.GetTime() : 0.0f;
    if (m_History == nullptr || state < 0 || uint32_t(state) >= m_History->size)
        return 0.0f;
    return m_History->durations[state];
}

bool StateTask::CanEnterState(int32_t state, float minTime) const
{
    // The current state must be handled before the subtraction below: its entry timer belongs to
    // this visit, but its stored duration to an earlier one.
    if (state == m_State)
        return minTime == 0.0f;
    VESK_ASSERT_TEXT(m_History != nullptr, "m_History != NULL");
    if (m_History == nullptr)
        return false;
    if (state < 0 || uint32_t(state) >= m_History->size || !m_History->entries[state].IsActive())
        return true;
    // Time since entry less time spent there is time since leaving. Entered 12 seconds ago and
    // left after 5, the state has been out for 7: a minTime of 6 allows it, 7 does not.
    const float sinceLeft = m_History->entries[state].GetTime() - m_History->durations[state];
    return sinceLeft > minTime;
}

// The current state and its timer are untouched; the new logic is first consulted at a later
// think.
void StateTask::SetLogic(logic::ILogic* logic)
{
    VESK_ASSERT_TEXT(logic != nullptr, "lgc != NULL");
    if (logic == nullptr)
        return;
    if (m_OwnConditions != nullptr)
    {
        DeleteOwnConditions();
        logic::Conditions* actors = m_Parent != nullptr ? m_Parent->GetConditions() : nullptr;
        ConditionsRegCache* cache = logic->GetConditionsRegCash();
        // When the actor's conditions already use the logic's cache no own set is made, and
        // GetConditionsInUse falls back to the actor's.
        if (cache != nullptr && (actors == nullptr || actors->GetCache() != cache))
            m_OwnConditions = NewConditions(cache);
    }
    StateRegCache* names = logic->GetStateRegCash();
    if (names != nullptr)
        names->AddRef();
    if (m_StateNames != nullptr)
        m_StateNames->Release();
    m_StateNames = names;
    // The new reference is taken before the old one is released, so setting the same logic again
    // cannot drop its last reference. The names above follow the same order.
    logic->AddRef();
    if (m_Logic != nullptr)
        m_Logic->Release();
    m_Logic = logic;
}

// ---- the common operations ----

void StateTask::ResetNpc(bool standPolicy, bool stopAnimation)
{
    if (m_Parent == nullptr)
        return;
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    if (standPolicy)
        m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    // Only an aggressive fire policy is lowered, to attentive; any other is left as it was.
    if (m_Parent->GetStatus().dwPolicy[BaseNPC::FIRE_POLICY] == BaseNPC::FIRE_POLICY_AGGRESIVE)
        m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    m_Parent->ResetMoveTemplates();
    if (stopAnimation && m_Parent->IsUsingCustomAnimation())
        m_Parent->StopCustomAnimation(ANIMATION_BLEND);
}

void StateTask::Init()
{
    SetState(STATE_IDLE, true);
}

void StateTask::Pause()
{
    ActionTask::Pause();
    ResetNpc(false, m_Parent != nullptr && !m_Parent->HasFlag(NPC_KEEPS_ANIMATION));
    // This hook runs after the reset, so an override has the last word on the NPC. Stop keeps the
    // same order.
    OnRestoreParent();
}

void StateTask::Resume()
{
    // The task starts over from idle instead of continuing the paused state, which is left through
    // LeaveState in the usual way.
    SetState(STATE_IDLE, true);
}

void StateTask::Stop()
{
    ActionTask::Stop();
    ResetNpc(true, true);
    OnRestoreParent();
}

void StateTask::Fail()
{
    ActionTask::Fail();
}

IPath* StateTask::SetPath(IPath* path)
{
    IPath* answer = ActionTask::SetPath(path);
    OnStateSetPath(m_State, path);
    return answer;
}

void StateTask::OnPathComplete()
{
    // While an action runs or waits, the end of the path is its business; otherwise the state
    // itself hears of it.
    if (ActionsRun())
        ActionTask::OnPathComplete();
    else
        OnStateMoveEnd(m_State);
}

void StateTask::OnDoorBlocked(Door* /*door*/)
{
    SetState(STATE_IDLE, true);
}

const char* StateTask::GetCurrentStateName()
{
    return m_State == STATE_INVALID ? "" : GetStateName(m_State);
}

float StateTask::GetActiveTime()
{
    // Once a state is entered this counts from that entry, not from the start of the task, so it
    // drops back at each state change.
    return m_StateTimer.IsActive() ? m_StateTimer.GetTime() : IDifficultTask::GetActiveTime();
}

void StateTask::OnActionOver(int32_t kind, uint32_t value, uint32_t /*extra*/)
{
    // A nonzero value becomes the leave flag kept in the history; other kinds of ending do not
    // change the state here.
    if (kind == OVER_SCHEDULE)
        SetState(STATE_IDLE, value != 0);
}

} // namespace Vesk::kavrel::ai
