// The follow-actor task: following at the order offset, catching up along a path when the way
// is not free, the gait tests, waiting, standing idle and the think animation.
#include "AI/tasks/routine/AI_TaskFollowActor.h"

#include <cmath>
#include <strings.h>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tasks/AI_TaskCurrentPlayer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Runs a small state machine that keeps an NPC near its target. SelectNextState picks a state from
// distance, room, options and waiting time; EnterState turns it into NPC policies, and UpdateState
// refreshes fire, head and gait while it lasts. A blocked way leads to STATE_ARRIVE_ACTOR, whose
// path request is answered in OnStateSetPath, and OnStateMoveEnd returns to STATE_IDLE to measure
// again. ReadParams and SetParam fill m_Options, which steers most of these tests, and m_WaitTimer
// carries the thinking time across repeated visits to STATE_WAIT_THINK.
constexpr uint16_t DATA_VERSION = 0x1000;

// Must keep the order of the State enum from STATE_FOLLOW_ACTOR on, because GetStateName indexes
// it with state minus 3: STATE_WAIT is 5 and reads entry 2.
const char* const STATE_NAMES[] = {"STATE_FOLLOW_ACTOR", "STATE_ARRIVE_ACTOR", "STATE_WAIT", "STATE_STAND_IDLE",
                                   "STATE_WAIT_THINK"};

// Ties a boolean parameter's key to its bit in m_Options, so ReadParams can handle all plain
// switches in one loop.
struct BoolOption
{
    const char* key;
    uint32_t bit;
};
// OPT_WAIT_LIMIT and OPT_CRITIC_PATH are absent because they have no key of their own: ReadParams
// sets them when their float value is accepted.
constexpr BoolOption BOOL_OPTIONS[] = {
    {"ParentPolicy", TaskFollowActor::OPT_PARENT_POLICY},
    {"UseCrouch", TaskFollowActor::OPT_USE_CROUCH},
    {"WatchCommander", TaskFollowActor::OPT_WATCH_COMMANDER},
    {"RaisedWeapon", TaskFollowActor::OPT_RAISED_WEAPON},
    {"TurnCommander", TaskFollowActor::OPT_TURN_COMMANDER},
    {"DistanceRun", TaskFollowActor::OPT_DISTANCE_RUN},
    {"KneelStandPolicy", TaskFollowActor::OPT_KNEEL_STAND},
    {"FirePolicyNeutral", TaskFollowActor::OPT_FIRE_NEUTRAL},
    {"IdlePolicy", TaskFollowActor::OPT_IDLE_POLICY},
    {"FollowActorPause", TaskFollowActor::OPT_PAUSE},
};

// The player's stances that a crouching follower copies, and the one he runs with.
constexpr uint8_t STANCE_RUNNING = 2;
constexpr uint8_t STANCE_CROUCHED = 3;
constexpr uint8_t STANCE_CROUCHED_MOVING = 4;

// A value of the wrong type counts as missing, so callers fall back to their default without an
// assertion.
const utility::VariantTableParams::Node* Typed(const utility::VariantTableParams* params, const char* key, int32_t type)
{
    const utility::VariantTableParams::Node* node = params->Find(key);
    return node != nullptr && node->value.Type == type ? node : nullptr;
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskFollowActor, TaskFollowActor::POOL_SIZE)

IBaseTaskData* NewTaskFollowActor(Actor* actor, TaskDeclaration* declaration)
{
    return TaskFollowActor::NewTask(actor, declaration);
}

TaskFollowActor::TaskFollowActor(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL), m_MovePolicy(BaseNPC::MOVE_POLICY_WALK)
{
    // Only the limit is set here; UpdateState starts the timer on its first pass, when it finds it
    // inactive.
    m_PolicyTimer.SetLimit(POLICY_INTERVAL);
}

TaskFollowActor::~TaskFollowActor() = default;

bool TaskFollowActor::ReadParams(const utility::VariantTableParams* params)
{
    // A declaration without parameters is valid and leaves the member defaults, such as the order
    // (0, 0, -20) and a walking gait.
    if (params == nullptr)
        return true;
    using utility::Variant;
    if (const utility::VariantTableParams::Node* node = params->Find("WaitLimit"))
    {
        VESK_ASSERT_TEXT(node->value.Type == Variant::VARIANT_TYPE_FLOAT, "WaitLimit is a float");
        if (node->value.Type == Variant::VARIANT_TYPE_FLOAT)
        {
            // The value and its option bit go together: SelectNextState ignores m_WaitLimit while
            // the bit is clear, so the default 0 means no limit rather than instant failure.
            m_WaitLimit = node->value.GetFloat();
            m_Options |= OPT_WAIT_LIMIT;
        }
    }
    for (const BoolOption& option : BOOL_OPTIONS)
    {
        // A missing key, a wrong type and an explicit false all clear the bit, so reading
        // parameters also overwrites a pause set earlier through SetParam.
        const utility::VariantTableParams::Node* node = Typed(params, option.key, Variant::VARIANT_TYPE_BOOL);
        if (node != nullptr && node->value.GetBool())
            m_Options |= option.bit;
        else
            m_Options &= ~option.bit;
    }
    // Zero or a negative distance leaves the check off; otherwise OnStateSetPath would reject
    // nearly every path as too long.
    if (const auto* node = Typed(params, "CriticPathDistance", Variant::VARIANT_TYPE_FLOAT))
        if (node->value.GetFloat() > 0.0f)
        {
            m_CriticPathDistance = node->value.GetFloat();
            m_Options |= OPT_CRITIC_PATH;
        }
    if (const auto* node = Typed(params, "CheckDistanceCoeff", Variant::VARIANT_TYPE_FLOAT))
        m_CheckDistanceCoeff = node->value.GetFloat();
    // A null string becomes an empty name, and EnterState then skips the animation but still
    // waits.
    if (const auto* node = Typed(params, "ThinkAnimationName", Variant::VARIANT_TYPE_STRING))
        m_ThinkAnimation.Assign(node->value.GetString() != nullptr ? node->value.GetString() : "");
    // RunDefault changes the base gait, to which UpdateMovePolicy returns when no test asks for
    // another. False leaves the gait as it is.
    if (const auto* node = Typed(params, "RunDefault", Variant::VARIANT_TYPE_BOOL))
        if (node->value.GetBool())
            m_MovePolicy = BaseNPC::MOVE_POLICY_RUN;
    return true;
}

// Names are compared without regard to case, and an unknown name is ignored. The values only
// change members; the state machine reacts to them when it next selects or enters a state.
void TaskFollowActor::SetParam(const char* name, const utility::Variant* value)
{
    VESK_ASSERT_TEXT(name != nullptr, "objectName != NULL");
    if (name == nullptr || value == nullptr)
        return;
    using utility::Variant;
    if (strcasecmp(name, "Target") == 0)
    {
        // Other value types leave the old target in place. The NPC is given the target by
        // SetFollowTarget on entering STATE_FOLLOW_ACTOR, while the distance tests read the new
        // one at once.
        if (value->Type == Variant::VARIANT_TYPE_OBJECT || value->Type == Variant::VARIANT_TYPE_ACTOR)
            m_Target = static_cast<Object*>(value->GetPointer());
        return;
    }
    if (strcasecmp(name, "Order") == 0)
    {
        VESK_ASSERT_TEXT(value->Type == Variant::VARIANT_TYPE_VECTOR3, "Order is a vector");
        if (value->Type == Variant::VARIANT_TYPE_VECTOR3)
            m_Order = value->GetVector3();
        return;
    }
    if (strcasecmp(name, "StandIdle") == 0)
    {
        VESK_ASSERT_TEXT(value->Type == Variant::VARIANT_TYPE_DWORD, "StandIdle is a DWORD");
        if (value->Type != Variant::VARIANT_TYPE_DWORD)
            return;
        // Only the option changes here; SelectNextState moves to STATE_STAND_IDLE while it is set
        // and lets the follower out once it is clear.
        if (value->GetDWORD() != 0)
            m_Options |= OPT_PAUSE;
        else
            m_Options &= ~OPT_PAUSE;
    }
}

// The result is reset first, so an unknown or null name yields a default Variant instead of the
// caller's old value. StandIdle still reads 1 after the pause is lifted until the state has really
// been left, and FollowActorTask answers 1 so that a caller can recognise this kind of task.
void TaskFollowActor::GetParam(utility::Variant* out, const char* name)
{
    using utility::Variant;
    if (out == nullptr)
        return;
    *out = Variant();
    if (name == nullptr)
        return;
    if (strcasecmp(name, "Target") == 0)
        *out = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, m_Target);
    else if (strcasecmp(name, "Order") == 0)
        *out = Variant::MakeVector3(m_Order);
    else if (strcasecmp(name, "StandIdle") == 0)
        *out = Variant::MakeDWORD(m_State == STATE_STAND_IDLE || (m_Options & OPT_PAUSE) != 0 ? 1u : 0u);
    else if (strcasecmp(name, "FollowActorTask") == 0)
        *out = Variant::MakeDWORD(1);
}

bool TaskFollowActor::IsTargetActor(Actor* actor)
{
    return actor != nullptr && static_cast<Object*>(actor) == m_Target;
}

void TaskFollowActor::Init()
{
    // A target set beforehand is kept. Without one the living current player is taken, and this
    // happens before the base class starts; if there is none, the target stays null and
    // SelectNextState answers STATE_FAIL.
    if (m_Target == nullptr && m_Parent != nullptr)
    {
        Player* player = CurrentPlayerOf(m_Parent);
        if (player != nullptr && !player->IsDead())
            m_Target = player;
    }
    StateTask::Init();
}

// ---- tests ----

float TaskFollowActor::GetTargetDistance() const
{
    // Zero without a target keeps the distance test in RunTest false; SelectNextState rules out a
    // null target before it measures.
    if (m_Target == nullptr || m_Parent == nullptr)
        return 0.0f;
    return npcmove::AIDistance(m_Parent->GetPositionRef(), m_Target->GetPositionRef());
}

// An NPC's death is his body's dead bit; any other object's is its own flag.
bool TaskFollowActor::IsTargetDead() const
{
    if (m_Target == nullptr)
        return false;
    if (m_Target->IsNpc() &&
        (static_cast<const BaseNPC*>(m_Target)->GetBaseActorState().StateWord & BaseNPC::AS_DEAD) != 0)
        return true;
    return m_Target->IsDead();
}

bool TaskFollowActor::TargetIsActivePlayer() const
{
    const Manager* manager = m_Parent != nullptr ? m_Parent->GetManager() : nullptr;
    // The target is tested for null first, so a manager without an active player does not match a
    // follower without a target.
    return m_Target != nullptr && manager != nullptr && static_cast<Object*>(manager->GetActivePlayer()) == m_Target;
}

bool TaskFollowActor::CrouchTest() const
{
    if (m_Parent == nullptr || m_Parent->HasFlag(NPC_HOLDS_GAIT))
        return false;
    // Both bits are required: mirroring the leader must be on in general, and crouching in
    // particular. With only one of them set the follower stays upright.
    if ((m_Options & (OPT_PARENT_POLICY | OPT_USE_CROUCH)) != (OPT_PARENT_POLICY | OPT_USE_CROUCH))
        return false;
    if (m_Target == nullptr || m_Target->GetType() != Object::OBJECT_TYPE_PLAYER)
        return false;
    const Player* player = static_cast<const Player*>(m_Target);
    return (player->GetFlags() & Player::F_CROUCHED) != 0 || player->GetStance() == STANCE_CROUCHED ||
           player->GetStance() == STANCE_CROUCHED_MOVING;
}

bool TaskFollowActor::RunTest() const
{
    if (m_Parent == nullptr || m_Parent->HasFlag(NPC_HOLDS_GAIT))
        return false;
    // Mirroring the leader comes before the distance rule, so a running leader makes the follower
    // run even when he is close.
    if ((m_Options & OPT_PARENT_POLICY) != 0 && m_Target != nullptr)
    {
        // A running leader (posture value 0: the gait the character mirrors, not its stand type).
        if (m_Target->GetType() == Object::OBJECT_TYPE_NPC &&
            static_cast<const BaseNPC*>(m_Target)->GetBaseActorState().Gait == BaseNPC::GAIT_RUNNING)
            return true;
        if (m_Target->GetType() == Object::OBJECT_TYPE_PLAYER)
        {
            const Player* player = static_cast<const Player*>(m_Target);
            if ((player->GetFlags() & Player::F_CROUCH_RUNNING) != 0 || player->GetStance() == STANCE_RUNNING)
                return true;
        }
    }
    // The distance only matters when the base gait is not already a run. At 61 units a walker
    // runs, at exactly 60 he does not. For a base gait of run the false result is harmless,
    // because UpdateMovePolicy then falls back to that same gait.
    if ((m_Options & OPT_DISTANCE_RUN) != 0 && m_MovePolicy != BaseNPC::MOVE_POLICY_RUN)
        return GetTargetDistance() > RUN_DISTANCE;
    return false;
}

bool TaskFollowActor::IsWayFree() const
{
    if (m_Target == nullptr || m_Parent == nullptr)
        return false;
    // Without the navigation service the way counts as blocked. A distant follower then enters
    // STATE_ARRIVE_ACTOR, which cannot get a point either and goes on to STATE_WAIT.
    auto* navigate = FindComponent<NavigateService>();
    if (navigate == nullptr)
        return false;
    NavigateInfo info;
    info.pAsker = m_Parent;
    return navigate->IsSimpleWay(m_Parent->GetPositionRef(), m_Target->GetPositionRef(), WAY_METHOD, &info);
}

uint32_t TaskFollowActor::HeadPolicy() const
{
    // The head policy for the player applies only if the current player is alive and is himself
    // the target; following anyone else gives the default.
    const Player* player = CurrentPlayerOf(m_Parent);
    if ((m_Options & OPT_WATCH_COMMANDER) != 0 && player != nullptr && !player->IsDead() &&
        static_cast<const Object*>(player) == m_Target)
        return BaseNPC::HEAD_POLICY_FROM_ENEMY;
    return BaseNPC::HEAD_POLICY_DEFAULT;
}

// ---- policies ----

void TaskFollowActor::Standing()
{
    BaseNPC& npc = *m_Parent;
    npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, HeadPolicy());
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    // Limited following belongs to STATE_FOLLOW_ACTOR alone, so standing switches it off.
    npc.SetMode(BaseNPC::MODE_LIMITED_FOLLOW, false);
}

// Chooses the gait from CrouchTest and RunTest, in one way for a moving NPC and in another for one
// who stands or whose move policy is waiting. EnterState and OnStateSetPath call it after setting
// the base gait, and UpdateState repeats it on a timer.
void TaskFollowActor::UpdateMovePolicy()
{
    BaseNPC& npc = *m_Parent;
    const BaseNPC::PolicyStatus& status = npc.GetStatus();
    const uint32_t currentMove = status.dwPolicy[BaseNPC::MOVE_POLICY];
    const bool crouch = CrouchTest();
    if (status.dwStatusKind != BaseNPC::STATUS_STAND && currentMove != BaseNPC::MOVE_POLICY_WAIT)
    {
        // Running wins over crouching, and the two combine into a crouched run. When the run ends,
        // the base gait is restored first, so a walker whose leader is crouched takes the crouched
        // gait on a later pass.
        if (RunTest())
            npc.SetPolicy(BaseNPC::MOVE_POLICY, crouch ? BaseNPC::MOVE_POLICY_RUN_CROUCH : BaseNPC::MOVE_POLICY_RUN);
        else if (currentMove == BaseNPC::MOVE_POLICY_RUN)
            npc.SetPolicy(BaseNPC::MOVE_POLICY, m_MovePolicy);
        else if (crouch)
            npc.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_CROUCH);
        else if (m_MovePolicy != currentMove)
            npc.SetPolicy(BaseNPC::MOVE_POLICY, m_MovePolicy);
        return;
    }
    // A standing NPC is touched only while the requested move policy is still waiting; any other
    // request is left alone.
    if (npc.GetNewPolicy(BaseNPC::MOVE_POLICY) != BaseNPC::MOVE_POLICY_WAIT)
        return;
    const uint32_t move = crouch ? BaseNPC::MOVE_POLICY_CROUCH : m_MovePolicy;
    const uint32_t stand = crouch ? BaseNPC::STAND_POLICY_KNEEL : BaseNPC::STAND_POLICY_NORMAL;
    if (currentMove == move || status.dwPolicy[BaseNPC::STAND_POLICY] == stand)
        return;
    npc.SetPolicy(BaseNPC::MOVE_POLICY, move);
    npc.SetPolicy(BaseNPC::STAND_POLICY, stand);
}

// Translates a state into status, policies and modes of the NPC. Within a case the order counts,
// since later calls may set the same policy again, and the crouch block after the switch has the
// last word on the stand and head policies.
void TaskFollowActor::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    switch (state)
    {
    case STATE_IDLE:
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, HeadPolicy());
        npc.SetPolicy(BaseNPC::BODY_POLICY, TargetIsActivePlayer() ? BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT
                                                                   : BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        break;
    case STATE_FOLLOW_ACTOR:
        // Reaching the follow state ends a series of thinking pauses, so the next one counts its
        // time from zero.
        m_WaitTimer.Stop();
        npc.SetStatusKind(BaseNPC::STATUS_MOVE);
        npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_FOLLOW);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        npc.SetPolicy(BaseNPC::MOVE_POLICY, m_MovePolicy);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, HeadPolicy());
        // Runs after the base gait is set, so that a crouching or running leader is copied at once
        // and not only at the next timer expiry.
        UpdateMovePolicy();
        VESK_ASSERT_TEXT(m_Target != nullptr, "m_Target != NULL");
        if (m_Target != nullptr)
            npc.SetFollowTarget(m_Target, m_Order);
        npc.SetMode(BaseNPC::MODE_LIMITED_FOLLOW, true);
        break;
    case STATE_ARRIVE_ACTOR:
    {
        VESK_ASSERT_TEXT(m_Target != nullptr, "m_Target != NULL");
        // The NPC stands while the path is sought; OnStateSetPath sets him moving when the answer
        // comes.
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        Standing();
        if (m_Target == nullptr || IsTargetDead())
        {
            SetState(STATE_WAIT, false);
            break;
        }
        auto* navigate = FindComponent<NavigateService>();
        Vector3 point(0.0f, 0.0f, 0.0f);
        // The target's own position may not be walkable, so the path leads to a reachable point
        // found for it. If there is none, the follower waits and tries again through STATE_IDLE.
        if (navigate != nullptr && navigate->GetReachablePoint(m_Target->GetPositionRef(), false, point))
            FindPath(point, 0, nullptr);
        else
            SetState(STATE_WAIT, false);
        break;
    }
    case STATE_WAIT:
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        Standing();
        break;
    case STATE_STAND_IDLE:
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, HeadPolicy());
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        if ((m_Options & OPT_TURN_COMMANDER) != 0 && m_Target != nullptr)
        {
            // Only the horizontal direction counts for the body angle. The length test avoids a
            // division by zero when the target stands straight above, below or on the follower.
            Vector3 to = m_Target->GetPositionRef() - npc.GetPositionRef();
            to.y = 0.0f;
            const float length = std::sqrt(to.x * to.x + to.z * to.z);
            if (length > 1e-6f)
            {
                BaseNPC::PolicyStatus status;
                status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
                status.fBodyAngle = utility::Angle(to * (1.0f / length)).Get();
                npc.SetPolicyStatus(status);
            }
        }
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        if (TargetIsActivePlayer())
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT);
        if ((m_Options & OPT_KNEEL_STAND) != 0)
        {
            npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
            if (TargetIsActivePlayer())
                npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_FIRING);
        }
        break;
    case STATE_WAIT_THINK:
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        Standing();
        if (!m_ThinkAnimation.Empty())
            npc.DoCustomAnimation(m_ThinkAnimation.Get());
        // The timer is not restarted if it already runs: it adds up the time over several visits,
        // while stateTime covers only the present one.
        if (!m_WaitTimer.IsActive())
            m_WaitTimer.Start();
        break;
    default:
        VESK_ASSERT_TEXT(false, "NULL");
        break;
    }
    // Runs after the switch because those states ask for a normal stand; placed earlier, the
    // kneeling would be overwritten. The test uses the state passed in, so a change to STATE_WAIT
    // made inside STATE_ARRIVE_ACTOR does not trigger it for this call.
    if ((state == STATE_IDLE || state == STATE_WAIT || state == STATE_STAND_IDLE) && CrouchTest())
    {
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    }
}

void TaskFollowActor::UpdateState(int32_t /*state*/, float stateTime)
{
    if (m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    if ((m_Options & OPT_FIRE_NEUTRAL) != 0 && stateTime > NEUTRAL_FIRE_DELAY &&
        npc.GetNewPolicy(BaseNPC::FIRE_POLICY) != BaseNPC::FIRE_POLICY_NEUTRAL)
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
    // Comes after the neutral fire policy on purpose of order: with both options set, a relaxed
    // NPC ends the update with the attentive policy.
    if ((m_Options & OPT_RAISED_WEAPON) != 0 && m_Parent->GetAttention() == Actor::ATTENTION_RELAX)
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    if (m_Target != nullptr)
    {
        // A crouching follower does not watch the target, which matches the default head policy
        // EnterState gives him when he kneels.
        if ((m_Options & OPT_WATCH_COMMANDER) == 0 || CrouchTest())
            npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        else
        {
            UpdateHeadPolicy(BaseNPC::HEAD_POLICY_FROM_OBJECT);
            npc.SetHeadTargetObject(m_Target);
        }
    }
    // The gait is reviewed about once a second instead of on every update, and at once on the
    // first update, when the timer has not been started.
    if (!m_PolicyTimer.IsActive() || m_PolicyTimer.IsExpired())
    {
        m_PolicyTimer.Start();
        UpdateMovePolicy();
    }
}

// Checks run from the most to the least urgent: lost target, pause, wait limit, then the rules of
// the present state. Returning the same state means staying in it.
int32_t TaskFollowActor::SelectNextState(int32_t state, float stateTime)
{
    if (m_Target == nullptr || IsTargetDead())
        return STATE_FAIL;
    // Tested before the wait limit, so a follower does not fail by time while the pause is set.
    if ((m_Options & OPT_PAUSE) != 0)
        return STATE_STAND_IDLE;
    const bool limited = (m_Options & OPT_WAIT_LIMIT) != 0;
    if ((state == STATE_WAIT || state == STATE_STAND_IDLE || state == STATE_WAIT_THINK) && limited &&
        stateTime > m_WaitLimit)
        return STATE_FAIL;
    const float d = GetTargetDistance();
    // The length of the order is the wanted distance, and the limits below are multiples of it.
    // The default order (0, 0, -20) gives 20.
    const float L = std::sqrt(m_Order.x * m_Order.x + m_Order.y * m_Order.y + m_Order.z * m_Order.z);
    const int32_t room = m_Target->GetRoom();
    // Room 0 on the target counts as the same room. With an order length of 20 the limit k * L is
    // 40 in the same room and 26 in another, so a follower in another room looks for a path
    // sooner.
    const float k = room == 0 || room == m_Parent->GetRoom() ? SAME_ROOM_FACTOR : OTHER_ROOM_FACTOR;
    switch (state)
    {
    case STATE_IDLE:
        // With an order length of 20, a target at 15 leaves him idle, one at 30 is followed
        // without a way test, and one at 50 is followed only if the way is free; otherwise a path
        // is sought.
        if (L > d)
            return state;
        if (d < 2.0f * L)
            return STATE_FOLLOW_ACTOR;
        return IsWayFree() ? STATE_FOLLOW_ACTOR : STATE_ARRIVE_ACTOR;
    case STATE_FOLLOW_ACTOR:
    {
        // A height difference above 15 also calls for the way test, even when the target is near,
        // as he may be on another floor. The way query comes last in the condition, so it is
        // skipped while neither limit is passed.
        const float height = std::fabs(m_Target->GetPositionRef().y - m_Parent->GetPositionRef().y);
        if ((d > m_CheckDistanceCoeff * k * L || height > HEIGHT_LIMIT) && !IsWayFree())
            return STATE_ARRIVE_ACTOR;
        return state;
    }
    case STATE_ARRIVE_ACTOR:
        // Within the order length he changes to following at once. Between that and k * L, 20 to
        // 40 in the same room by default, the way must be free too, or he would leave his path
        // behind an obstacle.
        if (L > d || (d < k * L && IsWayFree()))
            return STATE_FOLLOW_ACTOR;
        return state;
    case STATE_WAIT:
        return stateTime > WAIT_TIME ? int32_t(STATE_IDLE) : state;
    case STATE_STAND_IDLE:
        // Reached only when the pause option is clear, since a set one has already returned above.
        return STATE_IDLE;
    case STATE_WAIT_THINK:
        // Catches a limit longer than one thinking pause. With a limit of 12, each visit ends
        // after about 5 seconds, but the timer runs on through the retries and fails the task in a
        // later visit.
        if (limited && m_WaitTimer.IsActive() && m_WaitTimer.GetTime() > m_WaitLimit)
            return STATE_FAIL;
        return stateTime > THINK_TIME ? int32_t(STATE_IDLE) : state;
    default:
        VESK_ASSERT_TEXT(false, "NULL");
        return state;
    }
}

void TaskFollowActor::OnStateSetPath(int32_t state, IPath* path)
{
    // A path that arrives after the state has changed is ignored.
    if (state != STATE_ARRIVE_ACTOR || m_Parent == nullptr)
        return;
    if (path == nullptr)
    {
        // No path was found; STATE_IDLE measures the distance afresh and may ask again.
        SetState(STATE_IDLE, false);
        return;
    }
    if ((m_Options & OPT_CRITIC_PATH) != 0)
    {
        // A way longer than the critic distance is not walked: the follower waits and thinks
        // instead, and the path is not handed to the NPC.
        if (path->m_fLength > m_CriticPathDistance)
        {
            SetState(STATE_WAIT_THINK, false);
            return;
        }
        // An acceptable path ends the series of thinking pauses, so their accumulated time is
        // dropped.
        m_WaitTimer.Stop();
    }
    BaseNPC& npc = *m_Parent;
    npc.SetStatusKind(BaseNPC::STATUS_MOVE);
    npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    npc.SetPolicy(BaseNPC::MOVE_POLICY, m_MovePolicy);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    npc.SetMode(BaseNPC::MODE_LIMITED_FOLLOW, false);
    UpdateMovePolicy();
    // The path is handed over last, when status, movement type and gait are already set for it.
    npc.SetPath(path);
}

void TaskFollowActor::OnStateMoveEnd(int32_t state)
{
    if (state == STATE_ARRIVE_ACTOR)
        SetState(STATE_IDLE, true);
}

void TaskFollowActor::OnAttentionChanged()
{
    // Entering the state again reapplies its whole posture; in other states the change of
    // attention needs nothing here.
    if (m_State == STATE_STAND_IDLE)
        EnterState(STATE_STAND_IDLE);
}

void TaskFollowActor::OnRestoreParent()
{
    // Undoes the mode that STATE_FOLLOW_ACTOR switches on, so it does not outlast the task.
    if (m_Parent != nullptr)
        m_Parent->SetMode(BaseNPC::MODE_LIMITED_FOLLOW, false);
}

// The target himself is refused, and so is an actor running the same task. Without an asker, a
// follower of the active player agrees only if he has a friend player other than his target;
// following anyone else, he agrees.
bool TaskFollowActor::CanGoAside(Actor* asker)
{
    if (asker != nullptr)
    {
        // Only two actors that both run a task can run the same one.
        if (static_cast<Object*>(asker) == m_Target)
            return false;
        return m_Parent == nullptr || asker->GetCurrentTask() == nullptr || !m_Parent->HasSameCurrentTask(asker);
    }
    if (TargetIsActivePlayer())
    {
        const Player* friendPlayer = m_Parent != nullptr ? m_Parent->GetFriendPlayer() : nullptr;
        return friendPlayer != nullptr && static_cast<const Object*>(friendPlayer) != m_Target;
    }
    return true;
}

bool TaskFollowActor::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    StateTask::OnEvent(kind, first, second);
    if (kind == 0 && m_Target != nullptr && first.GetPointer() == m_Target)
    {
        // The pointer is cleared before the task fails, so nothing run by the failure can reach
        // the object through it.
        m_Target = nullptr;
        TaskFailed();
    }
    return true;
}

const char* TaskFollowActor::GetStateName(int32_t state)
{
    if (state >= STATE_FOLLOW_ACTOR && state <= STATE_WAIT_THINK)
        return STATE_NAMES[state - STATE_FOLLOW_ACTOR];
    // Numbers above the last state have no name; those below STATE_FOLLOW_ACTOR belong to the base
    // class.
    if (state > STATE_WAIT_THINK)
        return nullptr;
    return StateTask::GetStateName(state);
}

// Writes the base record first and then its own fields under DATA_VERSION. Load reads them in
// exactly this order, so a field added, removed or moved here must change there as well.
bool TaskFollowActor::Save(ISave* stream)
{
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    pass.Save(m_Options);
    pass.Save(m_MovePolicy);
    pass.Save(utility::ObjectItem{&m_Target});
    pass.Save(m_CriticPathDistance);
    pass.Save(m_WaitLimit);
    pass.Save(m_CheckDistanceCoeff);
    pass.Save(m_Order);
    pass.Save(m_WaitTimer);
    pass.Save(m_PolicyTimer);
    pass.Save(m_ThinkAnimation);
    return !pass.HasError();
}

bool TaskFollowActor::Load(ILoad* stream)
{
    // A state the task does not have is a broken record.
    if (!StateTask::Load(stream) || m_State > STATE_WAIT_THINK)
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    pass.Load(m_Options);
    pass.Load(m_MovePolicy);
    utility::ObjectItem target{&m_Target};
    pass.Load(target);
    pass.Load(m_CriticPathDistance);
    pass.Load(m_WaitLimit);
    pass.Load(m_CheckDistanceCoeff);
    pass.Load(m_Order);
    pass.Load(m_WaitTimer);
    pass.Load(m_PolicyTimer);
    pass.Load(m_ThinkAnimation);
    if (pass.HasError())
        return false;
    // A NaN in the order would make every comparison with its length false and so upset the choice
    // of state; such a record is rejected, though the members have already been filled by then.
    return std::isfinite(m_Order.x) && std::isfinite(m_Order.y) && std::isfinite(m_Order.z);
}

} // namespace Vesk::kavrel::ai
