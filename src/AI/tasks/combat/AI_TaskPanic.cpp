// The panic task: where it starts, cowering with fear animations and their events, the run to a
// safe point, the surrender while aimed at, and the reactions to bullets, combat sounds, bodies
// and reported danger.
#include "AI/tasks/combat/AI_TaskPanic.h"

#include <cmath>
#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorReactions.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskCurrentPlayer.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/AI_TaskPointMemory.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Drives an NPC in fear between three states: cowering, running away and surrendering. Init picks
// the first state from the surroundings, SelectNextState moves on by time and by what the player
// does, and the event handlers for bullets, sounds, bodies and danger can switch state in between.
// A run takes several steps: EnterState asks for a point, OnQueryResult heads for it,
// OnStateSetPath starts the movement and OnStateMoveEnd returns to cowering. The fear timers and
// m_AnimName are shared by these paths, so a change in one handler affects when the others may
// react.
constexpr uint16_t DATA_VERSION = 0x1000;
constexpr float PI = 3.14159265358979f;

// The order follows the states from STATE_RUN_AWAY on, since GetStateName subtracts that value to
// get the index.
const char* const STATE_NAMES[] = {"STATE_RUN_AWAY", "STATE_SURRENDER"};
const char* const SURRENDER_DECLARATION = "TASK_SURRENDER";

// The modes of the run: on while the NPC runs, off again when he stops running.
constexpr int32_t RUN_MODES[] = {BaseNPC::MODE_IGNORE_PATH_DELTA_MUST_WAIT, BaseNPC::MODE_IGNORE_OBSTACLES,
                                 BaseNPC::MODE_FORCE_MOVE,                  BaseNPC::MODE_TURN_ANIMATION_DISABLED,
                                 BaseNPC::MODE_CUSTOM_MOVE_DIRECTION,       BaseNPC::MODE_DOOR_ALARM};

// The heights the sight lines start and end at.
constexpr float PLAYER_RAY_RAISE = 16.0f;
constexpr float NPC_RAY_RAISE = 5.0f;
constexpr float SOUND_RAY_RAISE = 3.0f;
constexpr int32_t RAY_OPTION = 1;
constexpr float MIN_DANGER_LENGTH = 0.01f;
constexpr float MIN_STEP_LENGTH = 0.000001f;
constexpr uint32_t ANIMATION_COMMAND_SIZE = 1024;

float Uniform()
{
    return float(Rand()) / 32767.0f;
}

Box3 BoxAround(const Vector3& at, float halfWidth, float halfHeight)
{
    Box3 box;
    box.min = Vector3(at.x - halfWidth, at.y - halfHeight, at.z - halfWidth);
    box.max = Vector3(at.x + halfWidth, at.y + halfHeight, at.z + halfWidth);
    return box;
}

// The limit becomes what was left of it plus the duration, counted from now.
void ReArm(utility::LimitedTimer& timer, float duration)
{
    // With a limit of 10 s and 4 s elapsed, 6 s remain, and a duration of 5 gives a new limit of
    // 11 s. A stopped or expired timer gets the duration alone, so callers that want a fresh
    // period stop the timer first.
    float remaining = 0.0f;
    if (timer.IsActive())
    {
        const float elapsed = timer.GetTime();
        if (elapsed < timer.GetLimit())
            remaining = timer.GetLimit() - elapsed;
    }
    timer.SetLimit(remaining + duration);
    timer.Start();
}

// Not running, or past its limit.
bool IsFree(const utility::LimitedTimer& timer)
{
    return !timer.IsActive() || timer.IsExpired();
}

// The first remembered object of a game kind: its register exists, holds objects and the first
// entry is set. Null otherwise.
const MemoryObject* FirstOfKind(const Actor* actor, uint32_t kind)
{
    const BaseMemory* memory = actor != nullptr ? actor->GetMemory() : nullptr;
    VESK_ASSERT_TEXT(memory != nullptr, "bm != NULL");
    const MemoryKinds* kinds = memory != nullptr ? memory->GetMemoryManager() : nullptr;
    // A kind without a register gives VESK_INVALID, which must be ruled out before the memory is
    // asked.
    const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
    if (reg == VESK_INVALID || !memory->HasRegister(reg))
        return nullptr;
    const BaseMemory::ObjectArray& objects = memory->GetRegister(reg);
    return objects.Empty() ? nullptr : objects[0];
}

const Player* AsPlayer(const Object* object)
{
    // The type test comes before the static_cast, which checks nothing itself. Null and objects of
    // another kind both give null.
    return object != nullptr && object->IsPlayer() ? static_cast<const Player*>(object) : nullptr;
}

// The horizontal unit vector along d, or false when it is shorter than minimum.
bool Horizontal(Vector3 d, float minimum, Vector3* out)
{
    d.y = 0.0f;
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // Written as a negated comparison so that a length that is not a number is refused as well. On
    // false the output is left untouched.
    if (!(length >= minimum))
        return false;
    *out = d * (1.0f / length);
    return true;
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskPanic, TaskPanic::POOL_SIZE)

IBaseTaskData* NewTaskPanic(Actor* actor, TaskDeclaration* declaration)
{
    return TaskPanic::NewTask(actor, declaration);
}

TaskPanic::TaskPanic(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, false, THINK_INTERVAL)
{
}

TaskPanic::~TaskPanic() = default;

bool TaskPanic::ReadParams(const utility::VariantTableParams* params)
{
    if (!IDifficultTask::ReadParams(params))
        return false;
    // Without parameters the flags keep the values they have.
    if (params == nullptr)
        return true;
    const utility::VariantTableParams::Node* node = params->Find("Use run away");
    // Only an explicit false switches the setting off. A missing entry or one of another type
    // switches it on.
    if (node != nullptr && node->value.Type == utility::Variant::VARIANT_TYPE_BOOL && !node->value.GetBool())
        m_Flags &= ~uint32_t(F_USE_RUN_AWAY);
    else
        m_Flags |= F_USE_RUN_AWAY;
    return true;
}

bool TaskPanic::CheckPlayerChange(IPlayer*, IPlayer*)
{
    // While he surrenders, the NPC stays with the player held in m_Player, so a change is refused;
    // in other states it is accepted.
    return m_State != STATE_SURRENDER;
}

bool TaskPanic::DoorNear() const
{
    auto* space = FindComponent<Space>();
    if (space == nullptr)
        return false;
    // One slot is enough because only the presence of a door counts.
    Door* doors[1] = {};
    return space->FindDoorsInBox(BoxAround(m_Parent->GetPositionRef(), NEAR_HALF_WIDTH, NEAR_HALF_HEIGHT), doors, 1) >
           0;
}

bool TaskPanic::BodyNear() const
{
    auto* space = FindComponent<Space>();
    if (space == nullptr)
        return false;
    const Vector3& at = m_Parent->GetPositionRef();
    Object* bodies[1] = {};
    return space->FindObjectsInBox(BoxAround(at, NEAR_HALF_WIDTH, NEAR_HALF_HEIGHT), bodies, 1, &Object::IsBody,
                                   &Object::IsBodyHidden, at) > 0;
}

// An actor without a surrender declaration has never finished a surrender: the start goes on
// to its other checks.
float TaskPanic::SinceSurrenderFinished() const
{
    // The result is the seconds since the last finished surrender, or -1 when there is no such
    // declaration, no finished entry or no running timer. The caller must test for a negative
    // value before comparing.
    const int32_t reg = m_Parent->FindTask(SURRENDER_DECLARATION);
    if (reg < 0)
        return -1.0f;
    const TaskSchedule* schedule = m_Parent->GetTaskSchedule();
    VESK_ASSERT_TEXT(schedule != nullptr, "schedule != NULL");
    if (schedule == nullptr)
        return -1.0f;
    const TaskSchedule::FinishedTask* finished = schedule->FindFinished(uint32_t(reg));
    if (finished == nullptr || !finished->FinishTimer.IsActive())
        return -1.0f;
    return finished->FinishTimer.GetTime();
}

// The checks run in order and the first that applies decides. F_USE_RUN_AWAY is consulted only in
// the last, random one, so the earlier checks can start a run even when the setting is off.
int32_t TaskPanic::ChooseStartState()
{
    const WayPoint* waypoint = m_Parent->GetNearestWayPoint();
    if (waypoint != nullptr && (waypoint->GetFlag() & WAYPOINT_RUN_AWAY) != 0)
        return STATE_RUN_AWAY;
    if (DoorNear() || BodyNear())
        return STATE_RUN_AWAY;
    // From here on the NPC is alarmed; one who is not starts by cowering.
    if (m_Parent->GetAttention() != BaseNPC::ATTENTION_ALARM)
        return STATE_IDLE;

    const float since = SinceSurrenderFinished();
    // Someone who has just surrendered does not bolt at once. The lower bound keeps the -1 answer
    // from passing as recent.
    if (since >= 0.0f && since < SURRENDER_RECENT)
        return STATE_IDLE;

    const Vector3& at = m_Parent->GetPositionRef();
    const Player* player = CurrentPlayerOf(m_Parent);
    Manager* manager = m_Parent->GetManager();
    // The distance checks need the NPC's current player to be the manager's active one; otherwise
    // they are skipped.
    if (player != nullptr && manager != nullptr && player == manager->GetActivePlayer())
    {
        const float distance = npcmove::AIDistance(at, player->GetPositionRef());
        const EnemyInformation* info = m_Parent->GetEnemyInfo(player->GetIndex());
        // This needs a near player in the same room whose form is known, and no combat sound in
        // memory.
        if (player->GetRoom() == m_Parent->GetRoom() && distance < PLAYER_NEAR && info != nullptr &&
            info->HasFlag(EnemyInformation::F_KNOW_FORM) && FirstOfKind(m_Parent, MEMORY_COMBAT_SOUND) == nullptr)
            return STATE_RUN_AWAY;
        if (distance < PLAYER_CLOSE)
        {
            auto* world = FindComponent<WorldWrapper>();
            const Vector3 from = player->GetPositionRef() + Vector3(0.0f, PLAYER_RAY_RAISE, 0.0f);
            const Vector3 to = at + Vector3(0.0f, NPC_RAY_RAISE, 0.0f);
            // At close range a clear line from the player to the NPC is enough. Without a world to
            // trace in, the line counts as clear.
            if (world == nullptr || !world->TraceRay(from, to, RAY_OPTION))
                return STATE_RUN_AWAY;
        }
    }
    if (auto* navigate = FindComponent<NavigateService>())
        if (navigate->GetFreeSpaceFactor(at) >= OPEN_SPACE)
            return STATE_RUN_AWAY;
    // A draw below a half starts the run. The number is drawn before the flag is tested, so it is
    // used up even when the setting forbids running.
    if (Uniform() < 0.5f && (m_Flags & F_USE_RUN_AWAY) != 0)
        return STATE_RUN_AWAY;
    return STATE_IDLE;
}

void TaskPanic::Init()
{
    // Without a parent the state is still set, but EnterState returns before touching an NPC.
    if (m_Parent == nullptr)
    {
        SetState(STATE_IDLE, true);
        return;
    }
    SetState(ChooseStartState(), true);
}

const char* TaskPanic::ChooseFearAnimation()
{
    if (m_Parent != nullptr && m_Parent->GetEnemy() != nullptr)
        if (auto* navigate = FindComponent<NavigateService>())
            if (navigate->GetFreeSpaceFactor(m_Parent->GetPositionRef()) < NARROW_SPACE)
                return "Custom_Fear2";
    // When the narrow case does not apply, a draw of 0.2 gives the first animation and 0.6 the
    // third, roughly three to seven.
    return Uniform() < 0.3f ? "Custom_Fear1" : "Custom_Fear3";
}

void TaskPanic::FearReaction()
{
    m_Parent->SendAnimationEvent("FEAR");
    // Adding to the time still left pushes the next idle event back, so it does not cut in soon
    // after the fear event.
    ReArm(m_FearTimer, FEAR_TIME + FEAR_TIME_RANGE * Uniform());
    ReArm(m_FearCooldown, FEAR_COOLDOWN);
}

void TaskPanic::SetRunModes(bool on)
{
    for (int32_t mode : RUN_MODES)
        m_Parent->SetMode(mode, on);
}

bool TaskPanic::FindDangerDirection(Vector3* out)
{
    if (m_Parent == nullptr || out == nullptr)
        return false;
    const Vector3& at = m_Parent->GetPositionRef();
    // A remembered risk point settles the answer: this branch returns true whatever happens, and
    // the tactical search below runs only without one.
    if (const MemoryObject* risk = FirstOfKind(m_Parent, MEMORY_RISK_POINT))
    {
        const auto& positions = risk->m_Data.m_Positions;
        if (positions.Size() > 0 && Horizontal(positions[0] - at, MIN_DANGER_LENGTH, out))
            return true;
        // Standing on the risk point gives no direction towards it, so the NPC's own facing is
        // used, and after that a fixed direction.
        if (Horizontal(m_Parent->GetDirection(), MIN_STEP_LENGTH, out))
            return true;
        *out = Vector3(0.0f, 0.0f, -1.0f);
        return true;
    }
    auto* field = FindComponent<TacticalField>();
    auto* service = FindComponent<TacticalService>();
    if (field == nullptr || service == nullptr)
        return false;
    Box3 region;
    region.min = at - Vector3(DANGER_FIELD_HALF_SIZE, DANGER_FIELD_HALF_SIZE, DANGER_FIELD_HALF_SIZE);
    region.max = at + Vector3(DANGER_FIELD_HALF_SIZE, DANGER_FIELD_HALF_SIZE, DANGER_FIELD_HALF_SIZE);
    // The field is locked for this actor and region until the Unlock below. Any new exit between
    // the two must release it too, which is why failure is carried in found.
    field->Lock(m_Parent, region, 1u << uint32_t(TacticalField::FIELD_STATIC_OBSTACLES));
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    Vector3 points[TacticalService::MAX_STEP_POINTS];
    const int32_t n = service->BuildStepPoints(points, TacticalService::MAX_STEP_POINTS, at, DANGER_STEP, &filter);
    bool found = false;
    if (n > 0)
    {
        const TacticalService::Result best = service->SelectBestPoint(points, n, at, DANGER_STEP, field, &filter);
        if (best.found)
        {
            Vector3 to = best.point - at;
            to.y = 0.0f;
            // The floor on the length prevents a division by zero when the best point is the NPC's
            // own position.
            const float length = std::fmax(std::sqrt(to.x * to.x + to.z * to.z), MIN_STEP_LENGTH);
            *out = to * (1.0f / length);
            found = true;
        }
    }
    field->Unlock();
    return found;
}

// True when an armed player is within range and seen, the NPC faces him and he faces the NPC, each
// within AIM_ANGLE. Facing is judged by body angles in the horizontal plane, not by the weapon's
// line.
bool TaskPanic::PlayerAimsAtNpc() const
{
    const Player* player = CurrentPlayerOf(m_Parent);
    if (player == nullptr)
        return false;
    const EnemyInformation* info = m_Parent->GetEnemyInfo(player->GetIndex());
    if (info == nullptr || (player->GetFlags() & Player::F_ARMED) == 0)
        return false;
    const Vector3& at = m_Parent->GetPositionRef();
    if (npcmove::AIDistance(at, player->GetPositionRef()) > AIM_DISTANCE || !info->HasFlag(EnemyInformation::F_SEE))
        return false;
    Vector3 to = player->GetPositionRef() - at;
    to.y = 0.0f;
    // On the same spot there is no heading to compare.
    if (to.x == 0.0f && to.z == 0.0f)
        return false;
    const float towards = utility::Angle(to).Get();
    if (utility::Angle::Difference(utility::Angle(m_Parent->GetAngle()).Get(), towards) > AIM_ANGLE)
        return false;
    // This is the heading from the player back to the NPC. The Angle brings the sum back into one
    // turn: with towards at 5.0, 5.0 + 3.14 = 8.14 becomes about 1.86, and the player's angle is
    // compared with that.
    const float back = utility::Angle(towards + PI).Get();
    return utility::Angle::Difference(utility::Angle(player->GetAngle()).Get(), back) <= AIM_ANGLE;
}

void TaskPanic::RequestRunAwayPoint()
{
    auto* field = FindComponent<TacticalField>();
    auto* service = FindComponent<TacticalService>();
    // Without the field or the service no point can be asked for, so the NPC cowers instead.
    if (field == nullptr || service == nullptr)
    {
        SetState(STATE_IDLE, false);
        return;
    }
    const Vector3& at = m_Parent->GetPositionRef();
    // The weights and the penalty room are set between Lock and Unlock, before the query that uses
    // them.
    field->Lock(m_Parent, BoxAround(at, FIELD_HALF_WIDTH, FIELD_HALF_HEIGHT), FIELD_MASK);
    field->SetTraceHeights(TRACE_SOURCE_HEIGHT, TRACE_SAMPLE_HEIGHT);
    field->SetWeight(TacticalField::FIELD_PLAYER_SAFETY, SAFETY_WEIGHT);
    field->SetWeight(TacticalField::FIELD_BAD_POINTS, BAD_POINTS_WEIGHT);
    field->SetWeight(TacticalField::FIELD_BODIES, BODIES_WEIGHT);
    const Object* enemy = m_Parent->GetEnemy();
    // The enemy's room counts against a point; 0 is passed when there is no enemy.
    field->SetPenaltyRoom(enemy != nullptr ? enemy->GetRoom() : 0);
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    filter.methodFlags = NAVIGATION_FLAGS;
    // The answer comes later through OnQueryResult. The task's uid goes with the request.
    service->RequestRootPointQuery(m_Parent, GetUid(), at, MIN_DISTANCE, MAX_DISTANCE, MIN_ROOT, MAX_ROOT, field,
                                   &filter);
    field->Unlock();
}

void TaskPanic::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    // The run starts with these standing policies too, because the NPC has nowhere to go until the
    // point and the path arrive; OnStateSetPath then replaces them.
    if (state == STATE_IDLE || state == STATE_RUN_AWAY || state == STATE_SURRENDER)
    {
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    }
    switch (state)
    {
    case STATE_IDLE:
    {
        // A new time is drawn on each entry, so the wait before the next run varies.
        m_RunAwayTime = RUN_AWAY_TIME + RUN_AWAY_TIME_RANGE * Uniform();
        BufString<32, 0> name;
        // An animation already chosen is kept, so returning from a surrender goes on with the same
        // one. After a run the flag is clear and a new one is picked for the new place.
        if ((m_Flags & F_HAS_ANIMATION) != 0)
            name.Assign(m_AnimName.Get());
        else
            name.Assign(ChooseFearAnimation());
        ReArm(m_FearTimer, FEAR_TIME + FEAR_TIME_RANGE * Uniform());
        m_AnimName.Assign(name.Get());
        m_Flags |= F_HAS_ANIMATION;
        if ((m_Flags & F_FACE_DANGER) != 0)
        {
            Vector3 direction;
            // An actor with ACTOR_KEEPS_FACING is not turned, and without a known direction he
            // stays as he is.
            if ((m_Parent->GetActorFlags() & ACTOR_KEEPS_FACING) == 0 && FindDangerDirection(&direction))
            {
                // Only the body's policy and angle change: the standing policies above stay.
                BaseNPC::PolicyStatus status;
                // With an empty mask, only the policies set on this status afterwards are marked
                // for change.
                status.dwPolicyMask = 0;
                status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
                status.fBodyAngle = utility::Angle(direction).Get();
                npc.SetPolicyStatus(status);
            }
            // The request holds for a single entry and is dropped even if no turn was made.
            m_Flags &= ~uint32_t(F_FACE_DANGER);
        }
        if (auto* space = FindComponent<Space>())
        {
            Door* doors[1] = {};
            if (space->FindDoorsInBox(npc.GetBox(), doors, 1) > 0)
                m_Flags |= F_DOORWAY;
        }
        npc.DoCustomAnimation(m_AnimName.Get());
        break;
    }
    case STATE_RUN_AWAY:
        RequestRunAwayPoint();
        break;
    case STATE_SURRENDER:
    {
        // A custom animation that is already playing only needs the event. Otherwise the animation
        // is started with the event in its command, for example "Custom_Fear3:event=SURD".
        if (npc.IsUsingCustomAnimation())
            npc.SendAnimationEvent("SURD");
        else
        {
            if (m_AnimName.Empty())
                m_AnimName.Assign(ChooseFearAnimation());
            char command[ANIMATION_COMMAND_SIZE];
            std::snprintf(command, sizeof(command), "%s:event=%s", m_AnimName.Get(), "SURD");
            npc.DoCustomAnimation(command);
        }
        // UpdateState starts this timer again while the player is armed, so a reading left over
        // from an earlier surrender must not end this one.
        m_AimTimer.Stop();
        // The player is remembered now because SelectNextState judges him and not whoever becomes
        // the current player later.
        m_Player = CurrentPlayerOf(m_Parent);
        if (!m_AnimName.Empty())
            m_Flags |= F_HAS_ANIMATION;
        break;
    }
    default:
        break;
    }
}

void TaskPanic::LeaveState(int32_t state, float stateTime, bool flag)
{
    StateTask::LeaveState(state, stateTime, flag);
    // The run's modes belong to the run only: standing, the NPC must not keep forcing his moves.
    if (state == STATE_RUN_AWAY && m_Parent != nullptr)
        SetRunModes(false);
}

void TaskPanic::OnRestoreParent()
{
    if (m_Parent == nullptr)
        return;
    // Both leftovers of the task are undone here: the run modes and the custom animation.
    SetRunModes(false);
    m_Parent->StopCustomAnimation(0.1f);
}

void TaskPanic::OnQueryResult(const QueryResult* result)
{
    // The answer arrives later than the request, so one that comes after the NPC has left the run
    // is ignored.
    if (result == nullptr || m_Parent == nullptr || m_State != STATE_RUN_AWAY)
        return;
    if (!pointmemory::RunAwayTo(*this, FindComponent<NavigateService>(), *result, POINT_SCATTER))
    {
        SetState(STATE_IDLE, false);
        return;
    }
    // The voice is given only when the point was accepted, not when the NPC falls back to
    // cowering.
    m_Parent->HandleVoice(VOICE_RUN_AWAY, nullptr, -1, false);
}

void TaskPanic::OnStateSetPath(int32_t state, IPath* path)
{
    if (state != STATE_RUN_AWAY || m_Parent == nullptr)
        return;
    // A null path means there is no way to the point, so the run is given up before any move
    // policy is set.
    if (path == nullptr)
    {
        SetState(STATE_IDLE, false);
        return;
    }
    BaseNPC& npc = *m_Parent;
    npc.SetStatusKind(BaseNPC::STATUS_MOVE);
    npc.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    // The modes go on only here, once there is a path to follow; LeaveState switches them off
    // whichever way the run ends.
    SetRunModes(true);
    npc.SetPath(path);
    m_Flags &= ~uint32_t(F_HAS_ANIMATION);
}

void TaskPanic::OnStateMoveEnd(int32_t state)
{
    if (state != STATE_RUN_AWAY)
        return;
    // The flag must be set before the state changes, because entering the cowering state reads and
    // clears it.
    m_Flags |= F_FACE_DANGER;
    SetState(STATE_IDLE, true);
}

void TaskPanic::OnSeeBody(Object* body)
{
    // During a run a body changes nothing, since the NPC is already fleeing.
    if (body == nullptr || (m_State != STATE_IDLE && m_State != STATE_SURRENDER))
        return;
    const DeadBodyInfo* record = body->GetDeadBodyObject();
    // Only a recent death frightens him. A body without a record or a running timer is ignored.
    if (record == nullptr || !record->timer.IsActive() || !(record->timer.GetTime() < FRESH_BODY_TIME))
        return;
    SetState(STATE_RUN_AWAY, true);
}

void TaskPanic::OnDangerDirection(int32_t)
{
    if (m_State == STATE_INVALID || m_State == STATE_RUN_AWAY)
        return;
    // The state must have lasted a while, so repeated reports cannot throw him out of a state he
    // has just entered.
    if (GetStateTime(m_State) > DANGER_MIN_TIME)
        SetState(STATE_RUN_AWAY, true);
}

void TaskPanic::OnBulletEffect(const Vector3*)
{
    if (m_Parent == nullptr)
        return;
    const float stateTime = GetStateTime(m_State);
    if (m_State == STATE_IDLE)
    {
        // Early in the cowering a bullet gives at most a fear reaction; after BULLET_RUN_TIME it
        // makes him run.
        if (stateTime > BULLET_RUN_TIME)
        {
            SetState(STATE_RUN_AWAY, true);
            return;
        }
        if (!IsFree(m_FearCooldown))
            return;
        // The cooldown has run out or was not running. Stopping it lets ReArm start a full period
        // with nothing carried over, and if the state is still too young to react, the next bullet
        // gets its chance.
        m_FearCooldown.Stop();
        if (stateTime > FEAR_MIN_TIME)
            FearReaction();
    }
    else if (m_State == STATE_SURRENDER)
    {
        // In a surrender a bullet either starts a run or does nothing; there is no fear reaction
        // here.
        if (stateTime > SURRENDER_BULLET_TIME && IsFree(m_FearCooldown))
            SetState(STATE_RUN_AWAY, true);
    }
}

void TaskPanic::OnHeirSound(const SoundEvent* sound)
{
    if (sound == nullptr || m_Parent == nullptr)
        return;
    auto* types = FindComponent<SoundTypeManager>();
    const bool described = types != nullptr && types->HasDescription(sound->soundType);
    VESK_ASSERT_TEXT(described, "dscr != NULL");
    // Sounds without a description, or without the combat flag, cause no reaction.
    if (!described || !types->GetDescription(sound->soundType).Has(SoundTypeManager::FLAG_COMBAT))
        return;
    const float stateTime = GetStateTime(m_State);
    const Vector3& at = m_Parent->GetPositionRef();
    switch (m_State)
    {
    case STATE_RUN_AWAY:
    {
        // While he runs, a combat sound can make him drop and cower. The checks below list what
        // keeps him running: recent damage, a run-away waypoint or a door nearby.
        if (!(stateTime > SOUND_MIN_TIME))
            return;
        const MemoryObject* damage = FirstOfKind(m_Parent, MEMORY_DAMAGE);
        if (damage != nullptr && damage->m_StoreTimer.IsActive() &&
            damage->m_StoreTimer.GetTime() < DAMAGE_MEMORY_TIME)
            return;
        const WayPoint* waypoint = m_Parent->GetNearestWayPoint();
        if (waypoint != nullptr && (waypoint->GetFlag() & WAYPOINT_RUN_AWAY) != 0)
            return;
        // Near a door he goes on rather than cowering in the way.
        if (!DoorNear())
            SetState(STATE_IDLE, true);
        break;
    }
    case STATE_SURRENDER:
        if (stateTime > SOUND_MIN_TIME && IsFree(m_FearCooldown))
        {
            // The cooldown is stopped first so that FearReaction sets a full new one.
            m_FearCooldown.Stop();
            FearReaction();
        }
        break;
    case STATE_IDLE:
    {
        // A sound that is near and has a clear line to the NPC makes him run. If it is too far or
        // blocked, he may still show fear below.
        if (stateTime > SOUND_RUN_TIME && npcmove::AIDistance(sound->position, at) < SOUND_RUN_DISTANCE)
        {
            auto* world = FindComponent<WorldWrapper>();
            const Vector3 to = at + Vector3(0.0f, SOUND_RAY_RAISE, 0.0f);
            // The line starts at the sound itself and only its end at the NPC is raised. A missing
            // world counts as a clear line.
            if (world == nullptr || !world->TraceRay(sound->position, to, RAY_OPTION))
            {
                SetState(STATE_RUN_AWAY, true);
                return;
            }
        }
        if (IsFree(m_FearCooldown))
        {
            m_FearCooldown.Stop();
            if (stateTime > FEAR_MIN_TIME)
                FearReaction();
        }
        break;
    }
    default:
        break;
    }
}

void TaskPanic::UpdateState(int32_t state, float stateTime)
{
    if (m_Parent == nullptr)
        return;
    if (state == STATE_IDLE)
    {
        // Idle events stop IDLE_EVENTS_END before the planned run, so that none begins just as he
        // is about to leave.
        if (stateTime < m_RunAwayTime - IDLE_EVENTS_END && IsFree(m_FearTimer))
        {
            m_FearTimer.Stop();
            m_Parent->SendAnimationEvent("IDLE");
            ReArm(m_FearTimer, FEAR_TIME + FEAR_TIME_RANGE * Uniform());
        }
    }
    else if (state == STATE_SURRENDER)
    {
        // The timer restarts on each update while the player is armed, so it measures how long his
        // weapon has been away. SelectNextState ends the surrender when that exceeds LOWERED_TIME.
        const Player* player = AsPlayer(m_Player);
        if (player != nullptr && (player->GetFlags() & Player::F_ARMED) != 0)
            m_AimTimer.Start();
    }
}

int32_t TaskPanic::SelectNextState(int32_t state, float stateTime)
{
    if (m_Parent == nullptr)
        return state;
    if (state == STATE_IDLE)
    {
        // The order sets the priority: leaving when the alarm is over, then surrendering, then
        // running.
        if (stateTime > EXIT_TIME && m_Parent->GetAttention() != BaseNPC::ATTENTION_ALARM)
            return STATE_EXIT;
        if (stateTime > SURRENDER_TIME && PlayerAimsAtNpc())
            return STATE_SURRENDER;
        // Without the run setting he goes on cowering until one of the tests above or an event
        // moves him.
        if ((m_Flags & F_USE_RUN_AWAY) != 0 && stateTime > m_RunAwayTime)
            return STATE_RUN_AWAY;
        return state;
    }
    if (state == STATE_SURRENDER)
    {
        if (m_AimTimer.IsActive() && m_AimTimer.GetTime() > LOWERED_TIME)
            return STATE_IDLE;
        const Player* player = AsPlayer(m_Player);
        // The player is gone or the held object is not a player, so there is no one to surrender
        // to.
        if (player == nullptr)
            return STATE_IDLE;
        const float distance = npcmove::AIDistance(player->GetPositionRef(), m_Parent->GetPositionRef());
        if (distance > SURRENDER_FAR)
            return STATE_IDLE;
        // Up close he stays surrendered whatever he knows. Between the near and far limits he
        // stays unless there is information that lacks the player's position.
        if (distance <= SURRENDER_NEAR)
            return state;
        const EnemyInformation* info = m_Parent->GetEnemyInfo(player->GetIndex());
        return info == nullptr || info->HasFlag(EnemyInformation::F_KNOW_POSITION) ? state : int32_t(STATE_IDLE);
    }
    return state;
}

const char* TaskPanic::GetStateName(int32_t state)
{
    // The range is tested before the subtraction, so the index stays within the two names.
    if (state >= STATE_RUN_AWAY && state <= STATE_SURRENDER)
        return STATE_NAMES[state - STATE_RUN_AWAY];
    if (state > STATE_SURRENDER)
        return nullptr;
    return StateTask::GetStateName(state);
}

// The action registers are cleared of the going object as in every action task (a register
// written by a script must not keep a pointer to it); the player the NPC surrendered to is
// forgotten and the NPC stands in fear again.
bool TaskPanic::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    ActionTask::OnEvent(kind, first, second);
    if ((kind == 0 || kind == 4 || kind == 5) && m_Player != nullptr && first.GetPointer() == m_Player)
    {
        // The pointer is dropped before the state changes, so nothing run by that change can use
        // the departing object.
        m_Player = nullptr;
        if (m_State != STATE_INVALID)
            SetState(STATE_IDLE, true);
    }
    return true;
}

bool TaskPanic::Save(ISave* stream)
{
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    // Load reads these fields in the same order, so a field added here needs its counterpart
    // there.
    pass.Save(m_RunAwayTime);
    pass.Save(m_Flags);
    pass.Save(m_FearTimer);
    pass.Save(m_FearCooldown);
    pass.Save(m_AimTimer);
    // The player surrendered to is kept as a player reference.
    Player* player = const_cast<Player*>(AsPlayer(m_Player));
    pass.Save(utility::PlayerRef{&player});
    pass.Save(m_AnimName);
    return !pass.HasError();
}

bool TaskPanic::Load(ILoad* stream)
{
    // A state the task does not have is a broken record.
    if (!StateTask::Load(stream) || m_State > STATE_SURRENDER)
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    // The time and the flags are read into locals and the player through one, so these three
    // members change only when the whole record was read well.
    float runAwayTime = 0.0f;
    uint32_t flags = 0;
    pass.Load(runAwayTime);
    pass.Load(flags);
    pass.Load(m_FearTimer);
    pass.Load(m_FearCooldown);
    pass.Load(m_AimTimer);
    Player* player = nullptr;
    utility::PlayerRef playerItem{&player};
    pass.Load(playerItem);
    pass.Load(m_AnimName);
    // A run time that is not a number would make each comparison with it false: no idle events and
    // no timed run.
    if (pass.HasError() || !std::isfinite(runAwayTime))
        return false;
    m_Player = player;
    m_RunAwayTime = runAwayTime;
    m_Flags = flags;
    return true;
}

} // namespace Vesk::kavrel::ai
