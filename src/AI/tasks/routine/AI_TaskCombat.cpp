// The combat base: the fire-position and grenade states, their policies, the throw checks, the
// three timer helpers and the record (after the state task's, at data version 0x1001).
#include "AI/tasks/routine/AI_TaskCombat.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tasks/AI_TaskCurrentPlayer.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Drives an NPC's fight from a position and its grenade throws as a set of states over StateTask.
// SelectNextState only names the next state, while EnterState and OnStateSetPath give the NPC the
// policies for it and fall back to STATE_IDLE when a state can't begin. A throw runs from
// CanThrowGrenade through an optional walk to the throw itself, and m_Grenade carries the
// analyzer's answer between them. The timers link the parts: UpdateCombatTimers starts the pause
// and facing timers that SelectNextState and CanThrowGrenade read. Save and Load must keep the
// same field order.
const char* const STATE_NAMES[] = {
    "STATE_OCCUPY_FIRE_POSITION",    "STATE_FIRE_FROM_POINT", "STATE_CONCEAL_ONESELF",
    "STATE_RELOAD_AT_FIRE_POSITION", "STATE_ARRIVE_THROW_POINT", "STATE_THROW_GRENADE",
    "STATE_OCCUPY_FIRE_POSITION_PAUSE",
};

// Scales the random number to 0..1 for the chance tests. They compare with a strict "less than",
// so a chance of 0 never passes.
float UnitDraw()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}

// Relies on the enum order: 3 to 6 are fire states, the throw states 7 and 8 and the pause 9 are
// not. Callers that want the pause too must test for it themselves.
bool IsFireState(int32_t state)
{
    return state >= TaskCombat::STATE_OCCUPY_FIRE_POSITION && state <= TaskCombat::STATE_RELOAD_AT_FIRE_POSITION;
}
} // namespace

TaskCombat::TaskCombat(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
    // CheckThrow hands the analyzer a copy of this record, so its vectors need defined values
    // before the first throw is worked out.
    m_Grenade.releasePoint = Vector3(0.0f, 0.0f, 1.0f);
    m_Grenade.throwPoint = Vector3(0.0f, 0.0f, 0.0f);
    m_Grenade.velocity = Vector3(0.0f, 0.0f, 0.0f);
    m_Grenade.targetPoint = Vector3(0.0f, 0.0f, 0.0f);
}

// The timers disconnect themselves as they are destroyed.
TaskCombat::~TaskCombat() = default;

Player* TaskCombat::GetCombatPlayer() const
{
    return CurrentPlayerOf(m_Parent);
}

const EnemyInformation* TaskCombat::GetPlayerInfo() const
{
    const Player* player = GetCombatPlayer();
    return player != nullptr && m_Parent != nullptr ? m_Parent->GetEnemyInfo(player->GetIndex()) : nullptr;
}

// No information gives the same 0 as information with no bits set. Code that must tell the two
// apart has to test GetPlayerInfo first, as STATE_FIRE_FROM_POINT does.
uint32_t TaskCombat::GetPlayerInfoState() const
{
    const EnemyInformation* info = GetPlayerInfo();
    return info != nullptr ? info->GetFlags() : 0;
}

GrenadeAnalyzer* TaskCombat::GetGrenadeAnalyzer() const
{
    return FindComponent<GrenadeAnalyzer>();
}

// Asks for the manager's active player, which is a different lookup from the watched player of
// GetCombatPlayer. A result of -1 means either no such player or a player whose own room index is
// -1; callers can't tell which.
int32_t TaskCombat::GetActivePlayerRoom() const
{
    const Manager* manager = m_Parent != nullptr ? m_Parent->GetManager() : nullptr;
    const Player* active = manager != nullptr ? manager->GetActivePlayer() : nullptr;
    return active != nullptr ? active->GetRoom() : -1;
}

// Falls linearly with distance: 25 gives 0.75, 80 gives 0.2, 100 and beyond give 0.
float TaskCombat::PauseChance(float distance)
{
    // Written as a negated "less than" so that a NaN distance also ends here with 0. Negative
    // distances are clamped to 0 below and give 1.
    if (!(distance < PAUSE_RANGE))
        return 0.0f;
    return 1.0f - (distance > 0.0f ? distance : 0.0f) / PAUSE_RANGE;
}

bool TaskCombat::CheckThrow(GrenadeThrow* record, bool checkInterval)
{
    GrenadeAnalyzer* analyzer = GetGrenadeAnalyzer();
    if (analyzer == nullptr || m_Parent == nullptr || record == nullptr)
        return false;
    // The analyzer fills a copy; the caller's record changes only on yes.
    GrenadeThrow fresh = *record;
    if (!analyzer->CanThrowGrenade(GetCombatPlayer(), m_Parent, &fresh, false, checkInterval))
        return false;
    *record = fresh;
    return true;
}

// Only looks and reports: the answer goes to the caller's pointers, either of which may be null,
// and neither m_State nor m_Grenade changes. A task already walking to a throw or throwing is
// refused.
bool TaskCombat::CanThrowGrenade(int32_t* state, GrenadeThrow* record)
{
    if (m_Parent == nullptr || m_State == STATE_ARRIVE_THROW_POINT || m_State == STATE_THROW_GRENADE)
        return false;
    // The facing timer keeps running after the throw state has ended, so it also spaces out
    // throws: 10 s after the NPC faced the last one the answer is still no, at 16 s the analyzer
    // is asked again.
    if (m_ThrowFacingTimer.IsActive() && m_ThrowFacingTimer.GetTime() <= THROW_FACING_HOLD)
        return false;
    GrenadeThrow local = m_Grenade;
    if (!CheckThrow(&local, true))
        return false;
    // With a throw point 6 away the NPC throws where it stands; at exactly 10 or more it walks
    // first.
    const bool near = npcmove::AIDistance(local.throwPoint, m_Parent->GetPositionRef()) < THROW_STAND_DISTANCE;
    if (state != nullptr)
        *state = near ? STATE_THROW_GRENADE : STATE_ARRIVE_THROW_POINT;
    if (record != nullptr)
        *record = local;
    return true;
}

// Simulates the flight only when the NPC's room is -1 and the active player's is not. In other
// room combinations the throw counts as on target without a test. In the simulated case, a missing
// analyzer or a failed simulation counts as a miss.
bool TaskCombat::IsThrowOnTarget()
{
    if (m_Parent == nullptr)
        return false;
    if (m_Parent->GetRoom() != -1 || GetActivePlayerRoom() == -1)
        return true;
    GrenadeAnalyzer* analyzer = GetGrenadeAnalyzer();
    Vector3 landing;
    if (analyzer == nullptr || !analyzer->SimulateFlight(m_Grenade.releasePoint, m_Grenade.velocity, &landing, nullptr,
                                                         nullptr))
        return false;
    return npcmove::AIDistance(landing, m_Grenade.targetPoint) <= THROW_TARGET_RADIUS;
}

bool TaskCombat::IsFacingThrow()
{
    if (m_Parent == nullptr)
        return false;
    // The heading comes from the horizontal part of the velocity, so a throw straight up, or one
    // with non-finite numbers, has no heading and never counts as faced.
    const Vector3& v = m_Grenade.velocity;
    if (!std::isfinite(v.x) || !std::isfinite(v.z) || (v.x == 0.0f && v.z == 0.0f))
        return false;
    const utility::Angle angle(Vector3(v.x, 0.0f, v.z));
    const float body = m_Parent->GetBody().m_BodyAngle.Get();
    // The body must match the heading and the state must be older than half a second, so a body
    // that happens to point the right way on entry doesn't count at once.
    return GetStateTime(m_State) > FACING_MIN_TIME && utility::Angle::Difference(angle.Get(), body) < FACING_TOLERANCE;
}

// Decides whether a walk or throw in progress still makes sense; SelectNextState drops to
// STATE_IDLE on false. In a shared open area the player must stay farther than 50 away, so one who
// closes in to 40 ends the throw.
bool TaskCombat::IsThrowTargetKept()
{
    Player* player = GetCombatPlayer();
    if (player == nullptr || m_Parent == nullptr)
        return false;
    GrenadeAnalyzer* analyzer = GetGrenadeAnalyzer();
    if (analyzer != nullptr && analyzer->IsInSameOpenArea(m_Parent, player))
        return npcmove::AIDistance(player->GetPositionRef(), m_Parent->GetPositionRef()) > THROW_KEEP_DISTANCE;
    // Outside a shared open area, or without an analyzer, the player must still be in the room
    // noted when the state was entered, and the NPC must not be in that room itself.
    return player->GetRoom() == m_ThrowRoom && player->GetRoom() != m_Parent->GetRoom();
}

void TaskCombat::EnterState(int32_t state)
{
    // States outside 3 to 9 are ignored here, so a derived task must handle its own states in its
    // override.
    if (m_Parent == nullptr || state < STATE_OCCUPY_FIRE_POSITION || state > STATE_COMBAT_LAST)
        return;
    Actor& npc = *m_Parent;
    switch (state)
    {
    // Neither state sets policies here; both fall back to STATE_IDLE. Occupying gets its policies
    // in OnStateSetPath, once there is a path to run.
    case STATE_OCCUPY_FIRE_POSITION:
    case STATE_CONCEAL_ONESELF:
        SetState(STATE_IDLE, false);
        return;
    case STATE_FIRE_FROM_POINT:
        // Only information that exists and lacks a known position refuses the state. With no
        // information at all the NPC still goes on to fire.
        if (GetPlayerInfo() != nullptr && (GetPlayerInfoState() & INFO_POSITION_KNOWN) == 0)
        {
            SetState(STATE_IDLE, false);
            return;
        }
        npc.SetManualReload(true);
        npc.HandleVoice(VOICE_FIRE, nullptr, -1, false);
        return;
    case STATE_RELOAD_AT_FIRE_POSITION:
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_POSITION_FIRING);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_READY_TO_FIRE);
        npc.SetManualReload(true);
        npc.SendEvent(int32_t(EVENT_RELOAD_WEAPON));
        return;
    case STATE_ARRIVE_THROW_POINT:
    {
        // Leave to throw: on with the fresh record; a refusal hands the choice back.
        if (!CheckThrow(&m_Grenade, true))
        {
            SetState(STATE_IDLE, false);
            return;
        }
        uint32_t move = BaseNPC::MOVE_POLICY_RUN;
        uint32_t strafe = 0;
        // The call may change both move and strafe. If it fails, the move is put back to running
        // so that no half-made choice is used.
        if (!npc.CheckMoveTemplateDirection(m_Grenade.throwPoint, &move, &strafe))
            move = BaseNPC::MOVE_POLICY_RUN;
        if (npc.GetRoom() == -1 && move == BaseNPC::MOVE_POLICY_WALK)
            move = BaseNPC::MOVE_POLICY_RUN;
        BaseNPC::PolicyStatus status;
        // The mask is cleared before the policies are filled in, and the whole set then goes to
        // the NPC in a single SetPolicyStatus call.
        status.dwPolicyMask = 0;
        status.dwStatusKind = BaseNPC::STATUS_MOVE;
        status.SetPolicy(BaseNPC::MOVE_POLICY, move);
        status.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_ARRIVE);
        status.vArrivePoint.Set(m_Grenade.throwPoint);
        status.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        status.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        status.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        npc.SetPolicyStatus(status);
        if (move == BaseNPC::MOVE_POLICY_STRAFE && strafe != 0)
            npc.SetPolicy(BaseNPC::STRAFE_POLICY, strafe);
        // Noted for IsThrowTargetKept, which gives up the walk when the player leaves this room
        // outside a shared open area.
        m_ThrowRoom = GetActivePlayerRoom();
        if (GrenadeAnalyzer* analyzer = GetGrenadeAnalyzer())
            analyzer->NotifyThrown(m_Parent);
        // NotifyThrown above has already started the throw interval, so the flag tells
        // STATE_THROW_GRENADE not to be refused by it.
        m_OwnThrowInterval = true;
        return;
    }
    case STATE_THROW_GRENADE:
    {
        // Read and cleared before the early exits below, so a throw that is refused can't pass its
        // exemption on to a later one.
        const bool ownInterval = m_OwnThrowInterval;
        m_OwnThrowInterval = false;
        // Measured against the record already stored, before CheckThrow refreshes it. Whoever
        // enters this state without the walk must have put the found record into m_Grenade first.
        if (npcmove::AIDistance(m_Grenade.throwPoint, npc.GetPositionRef()) > THROW_STAND_DISTANCE)
        {
            SetState(STATE_IDLE, false);
            return;
        }
        if (!CheckThrow(&m_Grenade, !ownInterval))
        {
            SetState(STATE_IDLE, false);
            return;
        }
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::STAND_POLICY,
                      UnitDraw() < THROW_KNEEL_CHANCE ? BaseNPC::STAND_POLICY_KNEEL : BaseNPC::STAND_POLICY_NORMAL);
        Vector3 direction = m_Grenade.velocity;
        const float length = direction.GetLength();
        // The threshold avoids dividing by zero. An infinite component turns into NaN when scaled
        // and is caught by the finite test below, which then keeps the NPC's present body angle.
        if (length > 1e-6f)
            direction = direction * (1.0f / length);
        BaseNPC::PolicyStatus status;
        status.dwPolicyMask = 0;
        status.dwStatusKind = BaseNPC::STATUS_STAND;
        status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        if (std::isfinite(direction.x) && std::isfinite(direction.z) && (direction.x != 0.0f || direction.z != 0.0f))
            status.fBodyAngle = utility::Angle(Vector3(direction.x, 0.0f, direction.z)).Get();
        else
            status.fBodyAngle = npc.GetBody().m_BodyAngle.Get();
        status.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        status.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        status.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        npc.SetPolicyStatus(status);
        if (GrenadeAnalyzer* analyzer = GetGrenadeAnalyzer())
            analyzer->NotifyThrown(m_Parent);
        m_ThrowRoom = GetActivePlayerRoom();
        // A new throw may begin with the last one's timer still running past its 15 s hold. That
        // is over the 4 s facing limit, so without this stop SelectNextState would end the new
        // throw at once.
        m_ThrowFacingTimer.Stop();
        return;
    }
    case STATE_OCCUPY_FIRE_POSITION_PAUSE:
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_FIRING);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY);
        npc.SetManualReload(false);
        return;
    default:
        return;
    }
}

// Starts the run to a fire position once its path is found; a null path means there is nowhere to
// go and returns the task to STATE_IDLE. Paths for other states are left alone.
void TaskCombat::OnStateSetPath(int32_t state, IPath* path)
{
    if (state != STATE_OCCUPY_FIRE_POSITION || m_Parent == nullptr)
        return;
    if (path == nullptr)
    {
        SetState(STATE_IDLE, false);
        return;
    }
    Actor& npc = *m_Parent;
    npc.ResetMoveTemplates();
    npc.SetStatusKind(BaseNPC::STATUS_MOVE);
    npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    npc.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE);
    npc.SetPath(path);
    if ((npc.GetFire().m_WeaponFlags & COMBAT_MACHINE_GUN) != 0)
    {
        // The fight template keeps an eye on the player while running.
        const EnemyInformation* info = GetPlayerInfo();
        // The last known enemy location is preferred to the player's real position. The point is
        // set before the template is applied; if neither source exists, m_FixPoint keeps its old
        // value.
        const Player* player = GetCombatPlayer();
        if (info != nullptr && info->GetLastEnemyLocation().IsSet())
            npc.m_FixPoint = info->GetLastEnemyLocation().v;
        else if (player != nullptr)
            npc.m_FixPoint = player->GetPositionRef();
        npc.ApplyMoveTemplate(NPC::TEMPLATE_MOVE_FIGHT_FIX);
    }
    npc.HandleVoice(VOICE_OCCUPY, nullptr, -1, false);
}

// The end of a move leads from occupying to concealing and from the walk to the throw. The throw
// state then checks the distance again, so stopping short of the throw point still ends in
// STATE_IDLE.
void TaskCombat::OnStateMoveEnd(int32_t state)
{
    if (state == STATE_OCCUPY_FIRE_POSITION)
        SetState(STATE_CONCEAL_ONESELF, true);
    else if (state == STATE_ARRIVE_THROW_POINT)
        SetState(STATE_THROW_GRENADE, true);
}

// Returning the given state means staying in it. The answer can differ between equal calls,
// because the pause is decided by a random draw.
int32_t TaskCombat::SelectNextState(int32_t state, float t)
{
    switch (state)
    {
    case STATE_OCCUPY_FIRE_POSITION:
    {
        if (t > OCCUPY_LIMIT)
            return STATE_IDLE;
        if (m_Parent == nullptr || (m_Parent->GetFire().m_WeaponFlags & COMBAT_CAN_PAUSE) == 0 ||
            GetPlayerInfo() == nullptr || (GetPlayerInfoState() & INFO_SEEN) == 0)
            return state;
        // Works together with UpdateCombatTimers, which restarts this timer only after 7 s. While
        // it runs, a pause can be drawn only between 6 and 7 s: at 5 s this test refuses, at 6.5 s
        // it lets the draw through, and at 7.5 s the next update starts the count again.
        if (m_PauseTimer.IsActive() && m_PauseTimer.GetTime() <= PAUSE_INTERVAL)
            return state;
        const Manager* manager = m_Parent->GetManager();
        const Player* active = manager != nullptr ? manager->GetActivePlayer() : nullptr;
        if (active == nullptr)
            return state;
        const float d = npcmove::AIDistance(m_Parent->GetPositionRef(), active->GetPositionRef());
        if (d < PAUSE_RANGE && UnitDraw() < PauseChance(d))
            return STATE_OCCUPY_FIRE_POSITION_PAUSE;
        return state;
    }
    case STATE_FIRE_FROM_POINT:
        // Firing and concealing take turns, each lasting m_FireConcealPeriod. Its default of 0
        // would swap them as soon as the state time is above 0.
        return t > m_FireConcealPeriod ? STATE_CONCEAL_ONESELF : state;
    case STATE_CONCEAL_ONESELF:
        return t > m_FireConcealPeriod ? STATE_FIRE_FROM_POINT : state;
    case STATE_RELOAD_AT_FIRE_POSITION:
        return t > RELOAD_LIMIT ? STATE_IDLE : state;
    case STATE_ARRIVE_THROW_POINT:
        return IsThrowTargetKept() ? state : STATE_IDLE;
    case STATE_THROW_GRENADE:
    {
        if (t > THROW_STATE_LIMIT || !IsThrowTargetKept())
            return STATE_IDLE;
        // Before the facing timer runs, the state ends only if the NPC faces the throw and the
        // flight would miss. Once it runs, the throw has 4 s, still within the 5 s limit of the
        // whole state: faced at 0.6 s it ends after 4.6 s, faced at 2 s it is cut off at 5 s.
        const bool over = m_ThrowFacingTimer.IsActive() ? m_ThrowFacingTimer.GetTime() > THROW_FACING_LIMIT
                                                        : IsFacingThrow() && !IsThrowOnTarget();
        return over ? STATE_IDLE : state;
    }
    case STATE_OCCUPY_FIRE_POSITION_PAUSE:
        return t > PAUSE_LENGTH ? STATE_OCCUPY_FIRE_POSITION : state;
    default:
        return state;
    }
}

const char* TaskCombat::GetStateName(int32_t state)
{
    // The table begins at state 3, so state 8 reads entry 5. A new combat state needs its name at
    // the matching place and STATE_COMBAT_LAST moved along.
    if (state >= STATE_OCCUPY_FIRE_POSITION && state <= STATE_COMBAT_LAST)
        return STATE_NAMES[state - STATE_OCCUPY_FIRE_POSITION];
    return StateTask::GetStateName(state);
}

bool TaskCombat::CheckFireReaction(bool reset, float distance)
{
    if (reset)
    {
        m_RangeTimer.Stop();
        return true;
    }
    // Started only when stopped, so it counts from the first call after a reset, whatever that
    // call answers.
    if (!m_RangeTimer.IsActive())
        m_RangeTimer.Start();
    if (m_State == STATE_ARRIVE_THROW_POINT || m_State == STATE_THROW_GRENADE)
        return true;
    if ((IsFireState(m_State) || m_State == STATE_OCCUPY_FIRE_POSITION_PAUSE) && distance < REACTION_RANGE)
        return true;
    return false;
}

void TaskCombat::UpdateCombatTimers()
{
    VESK_ASSERT_TEXT(m_Parent != nullptr, "npc != NULL");
    if (m_Parent == nullptr)
        return;
    if (m_State == STATE_OCCUPY_FIRE_POSITION)
    {
        // A timer at 7 s or less is left running; restarting it on each update would keep it from
        // ever reaching the 6 s that SelectNextState waits for.
        if ((m_Parent->GetFire().m_WeaponFlags & COMBAT_CAN_PAUSE) != 0 && (GetPlayerInfoState() & INFO_SEEN) != 0 &&
            !(m_PauseTimer.IsActive() && m_PauseTimer.GetTime() <= PAUSE_RESTART))
            m_PauseTimer.Start();
    }
    else if (m_State == STATE_RELOAD_AT_FIRE_POSITION)
    {
        // Sent again on each update for as long as the magazine is empty, in addition to the event
        // sent on entering the state.
        if ((m_Parent->GetFire().m_WeaponFlags & COMBAT_EMPTY_MAGAZINE) != 0)
            m_Parent->SendEvent(int32_t(EVENT_RELOAD_WEAPON));
    }
    else if (m_State == STATE_THROW_GRENADE)
    {
        // Started once per throw, at the first moment the NPC both faces the throw and would hit.
        // From then on SelectNextState goes by this timer and no longer tests the aim.
        if (!m_ThrowFacingTimer.IsActive() && IsThrowOnTarget() && IsFacingThrow())
            m_ThrowFacingTimer.Start();
    }
}

// The first call in a fire state opens a one-second window, and calls within it change nothing.
// The window spans all four fire states, so changing from firing to concealing does not renew it.
void TaskCombat::CheckFirePositionTimer()
{
    if (m_ReactionTimer.IsActive() && m_ReactionTimer.GetTime() > REACTION_LIMIT)
        m_ReactionTimer.Stop();
    if (!IsFireState(m_State))
    {
        m_FirePositionTimer.Stop();
        return;
    }
    if (m_FirePositionTimer.IsActive())
    {
        if (m_FirePositionTimer.GetTime() <= FIRE_POSITION_WINDOW)
            return;
        SetState(STATE_IDLE, false);
    }
    // Also reached after the window has run out. If the task is back in a fire state by the next
    // call it has a fresh second; otherwise that call stops the timer.
    m_FirePositionTimer.Start();
}

// The record follows the state task's, so a loaded combat task has its state and timers.
bool TaskCombat::Save(ISave* stream)
{
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    pass.Save(m_ReactionTimer);
    pass.Save(m_FirePositionTimer);
    pass.Save(m_FireConcealPeriod);
    pass.Save(m_RangeTimer);
    pass.Save(m_Grenade.throwPoint);
    pass.Save(m_Grenade.targetPoint);
    pass.Save(m_Grenade.releasePoint);
    pass.Save(m_Grenade.velocity);
    pass.Save(m_ThrowFacingTimer);
    // The room goes through its own helper instead of being written as a plain number, and Load
    // must read it with the matching one at the same place in the order.
    pass.SaveCustom(&m_ThrowRoom, utility::SaveRoomRef);
    pass.Save(m_SpareTimer);
    pass.SetVersion(DATA_VERSION);
    pass.Save(m_PauseTimer);
    return !pass.HasError();
}

// A state beyond the combat states is a broken record; a record of 0x1000 leaves the pause
// timer inactive.
bool TaskCombat::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    pass.Load(m_ReactionTimer);
    pass.Load(m_FirePositionTimer);
    pass.Load(m_FireConcealPeriod);
    pass.Load(m_RangeTimer);
    pass.Load(m_Grenade.throwPoint);
    pass.Load(m_Grenade.targetPoint);
    pass.Load(m_Grenade.releasePoint);
    pass.Load(m_Grenade.velocity);
    pass.Load(m_ThrowFacingTimer);
    pass.LoadCustom(&m_ThrowRoom, utility::LoadRoomRef);
    pass.Load(m_SpareTimer);
    pass.SetVersion(DATA_VERSION);
    // Cleared first, so that a task loaded from a record without this timer doesn't keep the one
    // it had before.
    m_PauseTimer = utility::Timer();
    pass.Load(m_PauseTimer);
    m_OwnThrowInterval = false;
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
