// The follow-player task: the start by the weapon class, the runs to the reachable point near the
// player's known position, firing from where the NPC stands, the waits, the grenade states of
// the combat base and the record.
#include "AI/tasks/routine/AI_TaskFollowPlayer.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_UC_Path.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Drives an armed NPC that keeps firing while it runs to a reachable point near the player's last
// known position. Init stores that position as the follow origin and sets the wait options from
// the active weapon class. In STATE_FOLLOW, EnterState asks for a path and starts the follow
// timer, OnStateSetPath turns the path into a run, and OnStateMoveEnd ends the task.
// SelectNextState weighs the time in the state, a grenade throw, the player's distance from the
// origin and the follow timer. The states from STATE_OCCUPY_FIRE_POSITION to STATE_COMBAT_LAST are
// handed to TaskCombat, whose part of the record also comes first in Save and Load.
const char* const STATE_NAMES[] = {"STATE_FOLLOW", "STATE_ONLY_FIRE", "STATE_WAIT"};

float UnitDraw()
{
    // Both operands are made float before dividing, since an integer division would drop the
    // fraction. A draw of half the maximum gives 0.5.
    return float(Rand()) / float(VESK_RAND_MAX);
}

bool IsZero(const Vector3& v)
{
    // The comparison is exact, with no tolerance: (0, 0, 1) does not count as zero, which Init
    // relies on.
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskFollowPlayer, TaskFollowPlayer::POOL_SIZE)

IBaseTaskData* NewTaskFollowPlayer(Actor* actor, TaskDeclaration* declaration)
{
    return TaskFollowPlayer::NewTask(actor, declaration);
}

TaskFollowPlayer::TaskFollowPlayer(Actor* parent, TaskDeclaration* declaration) : TaskCombat(parent, declaration)
{
}

TaskFollowPlayer::~TaskFollowPlayer()
{
    // The task gives back its hold on the stored path here, whether Load or other code filled the
    // pointer.
    if (m_StoredPath != nullptr)
        IPath::Release(m_StoredPath);
    m_StoredPath = nullptr;
}

void TaskFollowPlayer::Init()
{
    if (m_Parent == nullptr)
        return;
    // Two cases are kept apart by the origin. A player record without a set location gives the
    // zero vector, and the task fails below. No record at all gives (0, 0, 1), which passes the
    // zero test, so the task still starts.
    const EnemyInformation* info = GetPlayerInfo();
    if (info != nullptr)
    {
        const OptionalVector3& known = info->GetLastEnemyLocation();
        VESK_ASSERT_TEXT(known.IsSet(), "bInit != false");
        m_FollowOrigin = known.IsSet() ? known.v : Vector3(0.0f, 0.0f, 0.0f);
    }
    else
        m_FollowOrigin = Vector3(0.0f, 0.0f, 1.0f);
    if (IsZero(m_FollowOrigin))
    {
        TaskFailed();
        return;
    }
    // Classes not listed keep the defaults: no options and zero durations. Without OPT_WAIT the
    // follow timer never sends the NPC into STATE_WAIT.
    switch (m_Parent->GetFire().m_ActiveClass)
    {
    case WEAPON_CLASS_RIFLE:
    case WEAPON_CLASS_HEAVY:
        m_Options = OPT_WAIT | OPT_KNEEL;
        m_WaitDuration = 6.0f;
        m_FollowInterval = 5.0f;
        break;
    case WEAPON_CLASS_PISTOL:
        m_Options = OPT_WAIT;
        m_WaitDuration = 3.0f;
        m_FollowInterval = 5.0f;
        break;
    default:
        break;
    }
    SetState(STATE_IDLE, true);
}

void TaskFollowPlayer::OnRoomEvent()
{
    // The wait is entered whatever m_Options holds. With the default m_WaitDuration of 0,
    // SelectNextState leaves it for STATE_IDLE as soon as the state time is above zero.
    SetState(STATE_WAIT, true);
}

void TaskFollowPlayer::OnSeeBody(Object* body)
{
    // Only a body is marked: the sight of anything else passes.
    if (m_Parent != nullptr && body != nullptr && body->IsBody())
        m_Parent->SetBodyInvestigated(body, true);
}

// The reachable point near where the NPC knows the player to be. The tactical level's own
// follow-point queries are gone; the player's known position stands in for them.
bool TaskFollowPlayer::FindFollowPoint(Vector3* out)
{
    // On each failure the caller's point stays untouched, because the result is written only after
    // the navigation service has accepted it.
    const EnemyInformation* info = GetPlayerInfo();
    if (info == nullptr || out == nullptr)
        return false;
    const OptionalVector3& known = info->GetLastEnemyLocation();
    VESK_ASSERT_TEXT(known.IsSet(), "bInit != false");
    if (!known.IsSet())
        return false;
    NavigateService* navigate = FindComponent<NavigateService>();
    if (navigate == nullptr)
        return false;
    Vector3 point;
    if (!navigate->GetReachablePoint(known.v, false, point))
        return false;
    *out = point;
    return true;
}

// A follow timer that was never started has not run: counted from its unset start, the wait
// would come at a moment set by the AI clock alone, before the NPC ever ran.
bool TaskFollowPlayer::IsFollowIntervalOver() const
{
    // The test is strict: with an interval of 5 s, a timer at exactly 5.0 is not over yet.
    return m_FollowTimer.IsActive() && m_FollowTimer.GetTime() > m_FollowInterval;
}

void TaskFollowPlayer::StandFiring(uint32_t standPolicy)
{
    // The parent is used without a test, so callers must rule out null first, as EnterState does.
    Actor& npc = *m_Parent;
    npc.SetStatusKind(BaseNPC::STATUS_STAND);
    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE);
    // A stand policy of 0 means "leave the posture as it is". The wait passes it when OPT_KNEEL is
    // not set.
    if (standPolicy != 0)
        npc.SetPolicy(BaseNPC::STAND_POLICY, standPolicy);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_FIRING);
    npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY);
}

void TaskFollowPlayer::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    switch (state)
    {
    case STATE_IDLE:
        StandFiring(BaseNPC::STAND_POLICY_NORMAL);
        return;
    case STATE_FOLLOW:
    {
        // The standing policies come first, so the NPC already fires while it has no path;
        // OnStateSetPath replaces them once there is one.
        StandFiring(BaseNPC::STAND_POLICY_NORMAL);
        Vector3 point;
        if (!FindFollowPoint(&point))
        {
            // No point means no run: the NPC fires from where it stands, and the follow timer is
            // not restarted.
            SetState(STATE_ONLY_FIRE, false);
            return;
        }
        FindPath(point, 0, nullptr);
        // The interval counts from the path request, not from the first step of the run.
        m_FollowTimer.Start();
        return;
    }
    case STATE_ONLY_FIRE:
        // With a chance of 0.2, a draw of 0.1 makes the NPC kneel and a draw of 0.5 leaves it
        // upright.
        StandFiring(UnitDraw() < ONLY_FIRE_KNEEL_CHANCE ? BaseNPC::STAND_POLICY_KNEEL : BaseNPC::STAND_POLICY_NORMAL);
        return;
    case STATE_WAIT:
        StandFiring((m_Options & OPT_KNEEL) != 0 ? BaseNPC::STAND_POLICY_KNEEL : 0);
        return;
    default:
        // The fire-position and grenade states are the combat base's.
        if (state >= STATE_OCCUPY_FIRE_POSITION && state <= STATE_COMBAT_LAST)
            TaskCombat::EnterState(state);
        return;
    }
}

void TaskFollowPlayer::OnStateSetPath(int32_t state, IPath* path)
{
    if (state != STATE_FOLLOW)
    {
        TaskCombat::OnStateSetPath(state, path);
        return;
    }
    if (m_Parent == nullptr)
        return;
    // A null path is the failed search, and it ends in the same fallback as a missing follow
    // point.
    if (path == nullptr)
    {
        SetState(STATE_ONLY_FIRE, false);
        return;
    }
    Actor& npc = *m_Parent;
    npc.SetStatusKind(BaseNPC::STATUS_MOVE);
    npc.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS);
    npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
    // The path is picked up near the NPC's present position and heading, which may have changed
    // since the request.
    path->RestartNear(npc.GetPositionRef(), npc.GetDirection());
    uint32_t move = BaseNPC::MOVE_POLICY_RUN;
    uint32_t strafe = 0;
    // A path without a finish of its own borrows the follow origin, so the direction check below
    // has a target in either case.
    const Vector3 finish = path->m_vFinish != nullptr ? *path->m_vFinish : m_FollowOrigin;
    // The check may replace the run by another move, such as a strafe, but a failed check or a
    // plain walk falls back to running.
    if (!npc.CheckMoveTemplateDirection(finish, &move, &strafe) || move == BaseNPC::MOVE_POLICY_WALK)
        move = BaseNPC::MOVE_POLICY_RUN;
    npc.SetPolicy(BaseNPC::MOVE_POLICY, move);
    // The side is set only for a strafe with a non-zero side; otherwise the strafe policy stays as
    // it was.
    if (move == BaseNPC::MOVE_POLICY_STRAFE && strafe != 0)
        npc.SetPolicy(BaseNPC::STRAFE_POLICY, strafe);
    npc.SetPath(path);
    // The fight template: on the run the NPC keeps facing its enemy.
    npc.ApplyMoveTemplate(NPC::TEMPLATE_MOVE_FIGHT);
    npc.HandleVoice(VOICE_FOLLOW, nullptr, -1, false);
}

void TaskFollowPlayer::OnStateMoveEnd(int32_t state)
{
    if (state != STATE_FOLLOW)
    {
        TaskCombat::OnStateMoveEnd(state);
        return;
    }
    // The task is ended before the null test, so arrival counts even without a parent. The
    // policies below then calm the NPC from aggressive to attentive fire.
    TaskOver();
    if (m_Parent == nullptr)
        return;
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
}

int32_t TaskFollowPlayer::SelectNextState(int32_t state, float t)
{
    if (state >= STATE_OCCUPY_FIRE_POSITION && state <= STATE_COMBAT_LAST)
        return TaskCombat::SelectNextState(state, t);
    // States this task does not decide about stay as they are.
    if (state != STATE_WAIT && state != STATE_ONLY_FIRE && state != STATE_IDLE && state != STATE_FOLLOW)
        return state;
    int32_t grenadeState = STATE_IDLE;
    // The order of the two time tests matters. A pistol wait of 3 s returns to STATE_IDLE before
    // FIRE_LIMIT (5 s) can apply, while a 6 s wait meets that limit first.
    if (state == STATE_WAIT && t > m_WaitDuration)
        return STATE_IDLE;
    if ((state == STATE_WAIT || state == STATE_ONLY_FIRE) && t > FIRE_LIMIT)
        return STATE_EXIT;
    // A standing NPC is offered the grenade before the distance and wait tests; a running one gets
    // its turn only at the end.
    if (state != STATE_FOLLOW && CanThrowGrenade(&grenadeState, nullptr))
        return grenadeState;
    if (m_Path != nullptr)
    {
        const EnemyInformation* info = GetPlayerInfo();
        // While a path is held and the player's position is not known, the state is kept, and the
        // wait and the running throw below are skipped too.
        if (info == nullptr || (info->GetFlags() & INFO_POSITION_KNOWN) == 0)
            return state;
        const OptionalVector3& known = info->GetLastEnemyLocation();
        NavigateService* navigate = FindComponent<NavigateService>();
        // Distance is measured from the stored origin, not from the NPC. With the origin at (10,
        // 0, 0), a player known at (100, 0, 0) is 90 away and passes the limit of 80; one at (90,
        // 0, 0) is exactly 80 and does not.
        if (known.IsSet() && (known.v - m_FollowOrigin).GetLength() > RUN_AGAIN_DISTANCE && navigate != nullptr)
        {
            NavigateInfo check;
            check.pAsker = m_Parent;
            if (navigate->CheckPoint(known.v, RUN_AGAIN_CHECK, &check))
                return STATE_IDLE;
        }
    }
    if ((m_Options & OPT_WAIT) != 0 && IsFollowIntervalOver())
        return STATE_WAIT;
    if (CanThrowGrenade(&grenadeState, nullptr))
        return grenadeState;
    return state;
}

const char* TaskFollowPlayer::GetStateName(int32_t state)
{
    if (state >= STATE_FOLLOW && state <= STATE_FOLLOW_LAST)
        return STATE_NAMES[state - STATE_FOLLOW];
    return TaskCombat::GetStateName(state);
}

bool TaskFollowPlayer::Save(ISave* stream)
{
    if (!TaskCombat::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    // Load reads these fields in the same order; a field added, removed or moved here needs the
    // same change there.
    pass.Save(m_FollowOrigin);
    pass.Save(m_FollowTimer);
    pass.Save(m_WaitDuration);
    pass.Save(m_FollowInterval);
    pass.Save(m_Options);
    pass.Save(m_SpareTimer);
    pass.Save(utility::PathRef{&m_StoredPath});
    return !pass.HasError();
}

// A state beyond the task's own is a broken record.
bool TaskFollowPlayer::Load(ILoad* stream)
{
    // The base has to load first, since it restores the m_State that is tested here.
    if (!TaskCombat::Load(stream) || m_State > STATE_FOLLOW_LAST)
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    pass.Load(m_FollowOrigin);
    pass.Load(m_FollowTimer);
    pass.Load(m_WaitDuration);
    pass.Load(m_FollowInterval);
    pass.Load(m_Options);
    pass.Load(m_SpareTimer);
    // The reference wraps the address of m_StoredPath, so loading sets the member itself, and the
    // destructor later releases it.
    utility::PathRef path{&m_StoredPath};
    pass.Load(path);
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
