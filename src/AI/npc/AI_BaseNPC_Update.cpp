// The NPC's per-frame update on the main thread: the newest actor event, a pending status kind or
// pending policy words made effective on the character, the animation state, the body's turn
// animation, the walking gait on slopes and the distance to the level's camera. Also the single
// place where a policy word becomes calls on the character (StartPolicyAnimation), and the
// custom danger animations of the routine tasks.
#include <cmath>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Anim.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/CameraObject.h"
#include "Client/app/Level.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

constexpr uint32_t F_EVENT_MAY_START = BaseNPC::F_KEEP_FACING; // 0x400: set by the update only
constexpr uint32_t ALL_GROUPS = 0xFFFFFFFFu;
constexpr uint32_t BODY_AND_HEAD_GROUPS = 0x50;
// The slope bits are joined to MOVE_FORWARD in a requested move; UpdateWalkGait sets and removes
// them.
constexpr uint32_t MOVE_SLOPE_UP = 0x40;
constexpr uint32_t MOVE_SLOPE_DOWN = 0x80;
constexpr uint32_t MOVE_SLOPES = MOVE_SLOPE_UP | MOVE_SLOPE_DOWN;
constexpr uint16_t CLASS_TAG_EQUIPMENT = 0x4551;

// A rule the frame relies on, broken: reported (in the assertion's words) and the frame goes on. The
// words and kinds come from tasks, scripts and saved games, so a report never ends the game.
#define NPC_REPORT(expr, text)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
            LogWarning("WARNING: Assertion failed! (%s) -> File ( %s ), Line ( %d )", text, __FILE__,        \
                       __LINE__);                                                                            \
    } while (0)

// The high 16 bits of a policy word name its group and the low 16 its value: 0x00020003 belongs to
// group 2.
uint32_t Group(uint32_t word)
{
    return (word & 0xFFFF0000u) >> 16;
}

// True only within the given time of a start. A stopped timer counts as not running, so it holds
// nothing back.
bool Running(const utility::Timer& timer, float seconds)
{
    return timer.IsActive() && timer.GetTime() <= seconds;
}

// Writes the wish into m_NextMove even if the character already moves that way, and so replaces an
// earlier wish.
void Request(BaseCombatActor* actor, uint32_t move)
{
    actor->m_NextMove = move;
}

// Leaves m_NextMove untouched when the character already moves this way.
void RequestUnless(BaseCombatActor* actor, uint32_t move)
{
    if (actor->m_Move != move)
        actor->m_NextMove = move;
}

// Walk, Run and Stance call the character only on a real change, so a policy that is tried again
// on every update does not repeat the switch.
void Walk(BaseCombatActor* actor)
{
    if (actor->HasFlag(BaseActor::F_RUN))
        actor->SetRunning(false);
}

void Run(BaseCombatActor* actor)
{
    if (!actor->HasFlag(BaseActor::F_RUN))
        actor->SetRunning(true);
}

void Stance(BaseCombatActor* actor, int32_t type)
{
    if (actor->m_StandType != type)
        actor->SetStandType(type);
}

// The player control's animation task ends (state 1 only).
void EndAnimationTask(BaseCombatActor* actor, bool playOut)
{
    if (actor->GetAnimationTaskState() == 1)
        actor->StopAnimationTask(playOut);
}

// An equipment item in the hands whose template lacks the permission bit.
bool ItemForbids(const BaseCombatActor* actor, uint32_t bit)
{
    // Empty hands, another kind of object or an item without a template forbid nothing. The bit is
    // a permission, so it is the missing bit that forbids.
    const auto* item = dynamic_cast<const BaseEquipment*>(actor->m_PickupItem);
    if (item == nullptr || item->GetEquipmentTemplate() == nullptr)
        return false;
    if (item->GetEquipmentTemplate()->GetClassID().SuperClassID() != CLASS_TAG_EQUIPMENT)
        return false;
    return (item->GetEquipmentTemplate()->m_Flags & bit) == 0;
}

bool IsStrafe(uint32_t move)
{
    return move == BaseNPC::MOVE_POLICY_STRAFE || move == BaseNPC::MOVE_POLICY_FAST_STRAFE;
}

} // namespace

// ---- the frame -------------------------------------------------------------------------------

void BaseNPC::Update()
{
    CriticalSectionGuard guard(m_Lock);
    NPC_REPORT((m_dwFlag & F_STATE_INVALID) == 0, "(m_dwFlag & F_STATE_INVALID) == FALSE");
    BaseCombatActor* actor = m_Actor;
    if ((m_dwFlag & F_SWITCHED_OFF) != 0 || actor == nullptr || actor->GetAnimationTaskState() == 2)
        return;
    NPC_REPORT(!actor->HasFlag(BaseActor::F_SWITCHBUSY),
                     "GetBaseCombatActor()->HasFlag(BaseActor::F_SWITCHBUSY) == false");

    // The flag speaks for this frame only. It is cleared and decided anew, and UpdateWalkGait
    // reads it later in the same frame.
    m_dwFlag &= ~F_EVENT_MAY_START;
    if (m_ActorEvents.Size() > 0 && CanStartEvent(m_ActorEvents.Back().Id))
        m_dwFlag |= F_EVENT_MAY_START;

    if ((m_dwFlag & F_EVENT_MAY_START) != 0)
    {
        // Body and head can follow their new policies while an event starts; the other groups
        // wait. With a status change pending nothing is applied here, because EnterStatus applies
        // all groups itself.
        if ((m_dwFlag & (F_POLICY_CHANGED | F_STATUS_CHANGED)) == F_POLICY_CHANGED)
            ApplyNewPolicies(BODY_AND_HEAD_GROUPS);
        ProcessNewestActorEvent();
    }
    else if ((m_dwFlag & F_STATUS_CHANGED) != 0)
        ChangeStatus();
    else if ((m_dwFlag & F_POLICY_CHANGED) != 0)
        ApplyNewPolicies(ALL_GROUPS);

    UpdateAnimationState();
    m_Impl->body.UpdateTurnAnimation(this, actor);

    // The gait check is limited to one in each interval, 0.1 seconds unless another was set. A
    // timer that does not run yet lets the first check through at once.
    IntervalTimer& gait = m_GaitTimer;
    if (gait.interval <= 0.0f)
        gait.interval = 0.1f;
    if (!gait.timer.IsActive() || gait.timer.GetTime() > gait.interval)
    {
        gait.timer.Start();
        UpdateWalkGait();
    }

    const Level* level = actor->m_Level;
    const CameraObject* camera = level != nullptr ? level->GetActiveCamera() : nullptr;
    Vector3 eye;
    if (camera != nullptr && camera->GetPosition(eye))
    {
        const Vector3 d = eye - m_BaseActorState.Position;
        // Height counts only from a difference of 30 upwards: an eye offset of (6, 10, 8) gives
        // 10. Without a camera position the last distance stays.
        m_CameraDistance = d.y > -30.0f && d.y < 30.0f ? std::sqrt(d.x * d.x + d.z * d.z) : d.GetLength();
    }
}

// ---- status kinds ------------------------------------------------------------------------------

bool BaseNPC::ChangeStatus()
{
    BaseCombatActor* actor = m_Actor;
    const uint16_t word = m_BaseActorState.StateWord;
    // A custom animation left over from standing is stopped before the status changes, unless a
    // custom move is to follow or an animation task owns it.
    if (m_Status.dwStatusKind == STATUS_STAND &&
        !(m_NewStatusKind == STATUS_MOVE && m_NewPolicy[MOVE_POLICY] == MOVE_POLICY_CUSTOM) &&
        actor->m_CustomAnimId != -1 && (word & AS_ANIMATION_TASK) == 0)
    {
        StopCustomAnimation(0.0f);
        return false;
    }
    // A change is refused for half a second after the status timer's last start, so kinds cannot
    // flicker.
    if (Running(m_Impl->StatusTimer, 0.5f))
        return false;
    if (m_Status.dwStatusKind != STATUS_NONE)
    {
        // Even when leaving succeeds the result is false, since the new kind has not been entered
        // yet.
        if (LeaveStatus())
            m_Status.dwStatusKind = STATUS_NONE;
        return false;
    }
    // On failure the kind stays STATUS_NONE, and the next update that gets here tries the entry
    // again.
    if (!EnterStatus(m_NewStatusKind))
        return false;
    m_Status.dwStatusKind = m_NewStatusKind;
    m_Impl->StatusTimer.Start();
    return true;
}

// Prepares the character for a status kind. Each obstacle is met by one request and a false
// return, and the next call checks again from the top. The steps must therefore bear being
// repeated.
bool BaseNPC::EnterStatus(uint32_t kind)
{
    BaseCombatActor* actor = m_Actor;
    NPC_REPORT(actor != nullptr, "m_Actor");
    if (actor == nullptr)
        return false;
    const uint16_t word = m_BaseActorState.StateWord;
    switch (kind)
    {
    case STATUS_NONE:
        return true;
    case STATUS_STAND:
    {
        if (!ApplyNewPolicies(ALL_GROUPS))
            return false;
        // Running is ended in a call of its own; standing goes on only when a later call finds the
        // flag gone.
        if (actor->HasFlag(BaseActor::F_RUN))
        {
            actor->SetRunning(false);
            return false;
        }
        RequestUnless(actor, MOVE_IDLE);
        const bool started = StartPolicyAnimation(m_Status.dwPolicy[STAND_POLICY]);
        m_Impl->HoldTimer.Stop();
        // These marks belong to the movement that has ended. They are cleared even if the stand
        // policy has not started yet.
        m_dwFlag &= ~(F_WALK_ON_PATH_END | F_DOOR_AHEAD | F_BLOCKED_BY_NPC);
        if (!started)
            return false;
        m_Impl->StatusTimer.Start();
        return true;
    }
    case STATUS_MOVE:
    {
        const uint32_t requested = m_NewPolicy[MOVE_POLICY];
        // This comes before the policies are applied, so that an ordinary move does not begin over
        // a custom animation. An animation task is left for the check further down.
        if (requested != MOVE_POLICY_CUSTOM && IsUsingCustomAnimation() && (word & AS_ANIMATION_TASK) == 0)
        {
            StopCustomAnimation(0.0f);
            return false;
        }
        if (!ApplyNewPolicies(ALL_GROUPS))
        {
            Request(actor, MOVE_IDLE);
            return false;
        }
        if ((word & AS_ANIMATION_TASK) != 0)
        {
            // The task may play out unless a fast transition was asked for. MOVE_IDLE keeps the
            // character in place meanwhile.
            EndAnimationTask(actor, (m_dwFlag & F_FAST_TRANSITION_OUT) == 0);
            Request(actor, MOVE_IDLE);
            return false;
        }
        // Waiting and custom moves are exempt, because both may play a custom animation of their
        // own.
        if (requested != MOVE_POLICY_WAIT && requested != MOVE_POLICY_CUSTOM && IsUsingCustomAnimation())
        {
            StopCustomAnimation(0.0f);
            Request(actor, MOVE_IDLE);
            return false;
        }
        // The character must be off the wall before it can walk; the next call finds out whether
        // it is.
        if ((word & AS_SNAPPED_TO_WALL) != 0)
        {
            actor->SetWallSnap(WALL_NONE, true, WALL_NONE);
            Request(actor, MOVE_IDLE);
            return false;
        }
        if ((m_Impl->body.m_ActorState & 1) != 0)
        {
            Request(actor, MOVE_IDLE);
            return false;
        }
        if ((m_dwFlag & F_DIRTY_POSITION) != 0)
        {
            SetTargetPosition(nullptr);
            Request(actor, MOVE_IDLE);
            return false;
        }
        if (m_Status.dwPolicy[MOVE_POLICY] == MOVE_POLICY_WAIT && m_NewPolicy[MOVE_POLICY] == MOVE_POLICY_WAIT)
        {
            // Normal play reaches this (moving is asked of an NPC that waits and is asked to
            // wait on): a warning, and the NPC is sent walking, which later updates apply.
            LogWarning("WARNING: Hack. policy == newpolicy == MOVE_POLICY_WAIT: the NPC walks on");
            SetPolicy(MOVE_POLICY, MOVE_POLICY_WALK);
        }
        else
        {
            NPC_REPORT(m_Status.dwPolicy[MOVE_POLICY] != MOVE_POLICY_WAIT,
                             "m_Status.dwPolicy[MOVE_POLICY] != MOVE_POLICY_WAIT");
            NPC_REPORT(m_NewPolicy[MOVE_POLICY] == m_Status.dwPolicy[MOVE_POLICY],
                             "m_NewPolicy[MOVE_POLICY] == m_Status.dwPolicy[MOVE_POLICY]");
        }

        // Read from the policies in effect, not from the pending ones.
        const uint32_t move = m_Status.dwPolicy[MOVE_POLICY];
        bool started = StartPolicyAnimation(move);
        // The strafe word supplies the left or right that the move word lacks. The call stands
        // before the && so that it is made even if the move has not started.
        if (IsStrafe(move))
            started = StartPolicyAnimation(m_Status.dwPolicy[STRAFE_POLICY]) && started;
        started = StartPolicyAnimation(m_Status.dwPolicy[MOVETYPE_POLICY]) && started;
        if (!started)
            Request(actor, MOVE_IDLE);
        // Remembers the last real move, which StartMovetypePolicy restores after a wait. Waiting
        // and idling are left out, or there would be nothing to go back to.
        if (move != MOVE_POLICY_WAIT && move != MOVE_POLICY_IDLE)
        {
            NPC_REPORT(Group(move) == uint32_t(MOVE_POLICY),
                             "((dwMovePolicy & 0xFFFF0000) >> 16) == BaseNPC::MOVE_POLICY");
            if (Group(move) == uint32_t(MOVE_POLICY))
                m_dwBaseMovePolicy = move;
        }
        m_Impl->HoldTimer.Stop();
        if (!started)
            return false;
        m_Impl->StatusTimer.Start();
        return true;
    }
    // An unknown kind is reported and counts as entered. A false here would bring the same report
    // again on later updates.
    default:
        NPC_REPORT(false, "NULL");
        m_Impl->StatusTimer.Start();
        return true;
    }
}

// ---- one policy word on the character ----------------------------------------------------------

void BaseNPC::RequestDoorCheck()
{
    // The movement step runs the door check when its timer is idle: the next step checks at once.
    m_Impl->DoorCheckTimer.Stop();
}

// Puts a word of the move group on the character. False means that something had to be cleared
// away first and the caller must try again; true means that the word has been taken.
bool BaseNPC::StartMovePolicy(uint32_t policy)
{
    BaseCombatActor* actor = m_Actor;
    const uint16_t word = m_BaseActorState.StateWord;
    const bool taskRuns = (word & AS_ANIMATION_TASK) != 0;

    // Ordinary moves need a character free of custom animations and tasks. The animation is
    // stopped through the event queue here, not directly.
    if (policy != MOVE_POLICY_CUSTOM && policy != MOVE_POLICY_WAIT)
    {
        if (actor->m_CustomAnimId != -1 && !taskRuns)
        {
            BaseActorEvent stop;
            stop.Id = EVENT_STOP_CUSTOM_ANIMATION;
            AnimSteps::QueueEvent(*this, stop);
            return false;
        }
        if (taskRuns)
        {
            EndAnimationTask(actor, true);
            return false;
        }
    }
    // For 2.5 seconds after the stand group's timer starts on kneeling, no move policy starts, not
    // even waiting.
    if (m_Status.dwPolicy[STAND_POLICY] == STAND_POLICY_KNEEL &&
        Running(m_Impl->PolicyTimers[STAND_POLICY], 2.5f))
        return false;
    if (policy != MOVE_POLICY_WAIT)
    {
        // Only a custom move can still arrive here with a task running, since the check above has
        // already turned the others back.
        if (taskRuns)
        {
            EndAnimationTask(actor, (m_dwFlag & F_FAST_TRANSITION_OUT) == 0);
            return false;
        }
        if (policy != MOVE_POLICY_CUSTOM && IsUsingCustomAnimation())
        {
            StopCustomAnimation(0.0f);
            return false;
        }
        if ((word & AS_SNAPPED_TO_WALL) != 0)
        {
            actor->SetWallSnap(WALL_NONE, true, WALL_NONE);
            return false;
        }
        if ((m_Impl->body.m_ActorState & 1) != 0)
            return false;
        if ((m_dwFlag & F_DIRTY_POSITION) != 0)
        {
            SetTargetPosition(nullptr);
            return false;
        }
    }

    // The shared end of most moves: it sets the stance, passes no fixed speed where
    // StartCustomMove may have set one, and has doors checked on the next step.
    const auto tail = [&](int32_t stand) {
        Stance(actor, stand);
        actor->SetFixedSpeed(nullptr, -1.0f);
        RequestDoorCheck();
        return true;
    };
    switch (policy)
    {
    // Idling leaves the stance alone and asks for no door check.
    case MOVE_POLICY_IDLE:
        Request(actor, MOVE_IDLE);
        Walk(actor);
        actor->SetFixedSpeed(nullptr, -1.0f);
        return true;
    case MOVE_POLICY_WALK:
        Walk(actor);
        RequestUnless(actor, MOVE_FORWARD);
        return tail(STAND_STAND);
    case MOVE_POLICY_RUN:
        // An item that may not be carried at a run is dropped first, and the run starts on a later
        // try.
        if (ItemForbids(actor, BaseEquipmentTemplate::EQF_PICKUP_CAN_RUN))
        {
            DropItem(true);
            return false;
        }
        RequestUnless(actor, MOVE_FORWARD);
        Run(actor);
        Stance(actor, STAND_STAND);
        // Tested after the run has been requested. If the character may not run, both requests are
        // taken back and the policy counts as not started.
        if (actor->HasFlag(BaseActor::F_NORUN))
        {
            Request(actor, MOVE_IDLE);
            actor->SetRunning(false);
            return false;
        }
        actor->SetFixedSpeed(nullptr, -1.0f);
        RequestDoorCheck();
        return true;
    case MOVE_POLICY_CROUCH:
        if (ItemForbids(actor, BaseEquipmentTemplate::EQF_PICKUP_CAN_CROUCH))
        {
            DropItem(true);
            return false;
        }
        Walk(actor);
        RequestUnless(actor, MOVE_FORWARD);
        return tail(STAND_CROUCH);
    case MOVE_POLICY_WALK_BACKWARD:
        Walk(actor);
        RequestUnless(actor, MOVE_BACK);
        return tail(STAND_STAND);
    // No direction is requested here: the strafe group's word adds left or right. The fast strafe
    // below works the same way, but running.
    case MOVE_POLICY_STRAFE:
        Walk(actor);
        return tail(STAND_STAND);
    case MOVE_POLICY_WAIT:
        Walk(actor);
        RequestUnless(actor, MOVE_IDLE);
        Stance(actor, STAND_STAND);
        // A wait keeps the look of the move it interrupts: a crouched move waits crouched, and a
        // custom move plays its own waiting animation if it has one.
        if (m_dwBaseMovePolicy == MOVE_POLICY_CROUCH || m_dwBaseMovePolicy == MOVE_POLICY_RUN_CROUCH)
            actor->SetStandType(STAND_CROUCH);
        if (m_dwBaseMovePolicy == MOVE_POLICY_CUSTOM && !m_CustomDangerAnimation.Empty())
            DoCustomAnimation(m_CustomDangerAnimation.Get());
        return true;
    case MOVE_POLICY_CUSTOM:
        return StartCustomMove();
    case MOVE_POLICY_FAST_STRAFE:
        Run(actor);
        return tail(STAND_STAND);
    case MOVE_POLICY_RUN_BACKWARD:
        Run(actor);
        RequestUnless(actor, MOVE_BACK);
        return tail(STAND_STAND);
    case MOVE_POLICY_RUN_CROUCH:
        Run(actor);
        RequestUnless(actor, MOVE_FORWARD);
        return tail(STAND_CROUCH);
    // An unknown word is reported and taken as started, so it is not tried again.
    default:
        NPC_REPORT(false, "NULL");
        return true;
    }
}

// Moves the character with the routine's own walking animation, or with a plain forward walk if
// none is named. The forward request comes only once the front of the animation queue fits, so the
// character does not slide ahead of its animation.
bool BaseNPC::StartCustomMove()
{
    BaseCombatActor* actor = m_Actor;
    Walk(actor);
    Stance(actor, STAND_STAND);
    const auto startWalk = [&]() {
        const char* name = m_CustomDangerWalkAnimation.Get();
        DoAnimationCommand(name);
        AnimationConfigurator* configurator = AnimSteps::Configurator(*this);
        const AnimInfo* info = configurator != nullptr ? configurator->FindAnimInfo(name) : nullptr;
        // The animation's own speed drives the character. If the animation is not found or has no
        // speed, the current speed setting stays.
        if (info != nullptr && info->MoveSpeed > 0.0f)
        {
            const float speed = info->MoveSpeed;
            actor->SetFixedSpeed(&speed, info->StepSpeed);
        }
    };
    const auto& queue = m_AnimationState.AnimationQueue;
    if (m_CustomDangerWalkAnimation.Empty())
    {
        // With no walking animation named, the queue must be empty before the plain walk begins.
        if (queue.Size() > 0)
        {
            StopCustomAnimation(0.0f);
            return false;
        }
    }
    else
    {
        // Starting the animation fills the queue for a later call, so this one ends without
        // moving. The check also guards the read of the first entry below.
        if (queue.Size() == 0)
        {
            startWalk();
            return false;
        }
        // Copied before startWalk can change the queue, so the test for a movement animation
        // judges the entry that was in front on arrival. An entry in transition is waited out.
        const uint32_t front = queue[0].Flags;
        if ((front & (AnimationState::AC::F_TRANSITION_IN | AnimationState::AC::F_TRANSITION_OUT)) != 0)
            return false;
        if (!HasMovementAnimation())
            startWalk();
        if ((front & AnimationState::AC::F_MOVEMENT_ANIM) == 0)
            return false;
    }
    RequestUnless(actor, MOVE_FORWARD);
    RequestDoorCheck();
    return true;
}

// Starts the way of travelling once the move group has settled. The argument is not used; the word
// is read from m_Status.
bool BaseNPC::StartMovetypePolicy(uint32_t)
{
    const uint32_t current = m_Status.dwPolicy[MOVE_POLICY];
    const uint32_t requested = m_NewPolicy[MOVE_POLICY];
    if (current != requested)
        return false; // the movetype follows the move group
    // A waiting NPC that is told to travel goes back to its earlier move. If it walked before the
    // wait, walking is requested and false returned; once walking is in effect, a later call goes
    // on and remembers it again.
    if (current == MOVE_POLICY_WAIT)
    {
        NPC_REPORT(m_dwBaseMovePolicy != MOVE_POLICY_IDLE, "m_dwBaseMovePolicy != MOVE_POLICY_IDLE");
        SetPolicy(MOVE_POLICY, m_dwBaseMovePolicy);
        m_dwBaseMovePolicy = MOVE_POLICY_IDLE;
        return false;
    }
    const auto remember = [&]() {
        if (current != MOVE_POLICY_WAIT && current != MOVE_POLICY_IDLE && Group(current) == uint32_t(MOVE_POLICY))
            m_dwBaseMovePolicy = current;
    };
    switch (m_Status.dwPolicy[MOVETYPE_POLICY])
    {
    case MOVETYPE_POLICY_IDLE:
        return true;
    case MOVETYPE_POLICY_PATH:
    {
        IPath* path = m_Status.pPath;
        NPC_REPORT(path != nullptr, "m_Status.pPath != NULL");
        if (path != nullptr)
        {
            NPC_REPORT(path->m_vFinish != nullptr, "m_vFinish != NULL");
            WorldWrapper* world = AnimSteps::World(*this);
            // The room is taken from the path's last point. Without a finish or a world the former
            // room id stays.
            if (path->m_vFinish != nullptr && world != nullptr)
                m_dwFinishRoomId = uint32_t(world->GetRoomId(*path->m_vFinish));
        }
        remember();
        return true;
    }
    case MOVETYPE_POLICY_FOLLOW:
        NPC_REPORT(m_Status.pTarget != nullptr, "m_Status.pTarget != NULL");
        // Following and arriving name no path finish, so the room of an earlier path must not
        // remain.
        m_dwFinishRoomId = VESK_INVALID;
        remember();
        return true;
    case MOVETYPE_POLICY_ARRIVE:
        NPC_REPORT(m_Status.vArrivePoint.IsSet(), "m_Status.vArrivePoint.GetBool()");
        m_dwFinishRoomId = VESK_INVALID;
        remember();
        return true;
    default:
        NPC_REPORT(false, "NULL");
        return true;
    }
}

// The group in the word's high half decides who receives it: the character itself, or the body,
// head or fire part. False asks the caller to try the same word again later; without a character
// there is nothing to retry, so the result is true.
bool BaseNPC::StartPolicyAnimation(uint32_t policy)
{
    BaseCombatActor* actor = m_Actor;
    if (actor == nullptr)
        return true;
    switch (Group(policy))
    {
    case STAND_POLICY:
        // As in EnterStatus, running ends in one call and the standing begins in a later one.
        if (actor->HasFlag(BaseActor::F_RUN))
        {
            actor->SetRunning(false);
            return false;
        }
        RequestUnless(actor, MOVE_IDLE);
        switch (policy)
        {
        case STAND_POLICY_IDLE:
            break;
        case STAND_POLICY_NORMAL:
            Stance(actor, STAND_STAND);
            break;
        case STAND_POLICY_KNEEL:
            // The hands must be empty before kneeling, so the item is dropped and the word tried
            // again.
            if ((m_BaseActorState.StateWord & AS_HOLDS_ITEM) != 0)
            {
                DropItem(true);
                return false;
            }
            Stance(actor, STAND_CROUCH);
            break;
        default:
            NPC_REPORT(false, "NULL");
            break;
        }
        return true;
    case MOVE_POLICY:
        return StartMovePolicy(policy);
    case STRAFE_POLICY:
    {
        // Looks at the pending move, not the one in effect. A strafe word beside any other move
        // does nothing and still counts as started.
        const uint32_t move = m_NewPolicy[MOVE_POLICY];
        if (!IsStrafe(move) || (policy != STRAFE_POLICY_LEFT && policy != STRAFE_POLICY_RIGHT))
            return true;
        RequestUnless(actor, policy == STRAFE_POLICY_LEFT ? MOVE_LEFT : MOVE_RIGHT);
        Stance(actor, STAND_STAND);
        const bool run = move == MOVE_POLICY_FAST_STRAFE;
        if (actor->HasFlag(BaseActor::F_RUN) != run)
            actor->SetRunning(run);
        if (!run)
        {
            m_Impl->StrafeTimer.interval = 1.15f;
            m_Impl->StrafeTimer.timer.Stop();
        }
        return true;
    }
    case BODY_POLICY:
        m_Impl->body.SetBodyPolicy(policy);
        return true;
    case BODY_PITCH_POLICY:
        m_Impl->body.SetPitchPolicy(policy);
        return true;
    case HEAD_POLICY:
        m_Impl->head.SetHeadPolicy(policy);
        return true;
    case MOVETYPE_POLICY:
        return StartMovetypePolicy(policy);
    case FIRE_POLICY:
        m_Impl->fire.SetFirePolicy(policy);
        return true;
    default:
        NPC_REPORT(false, "NULL");
        return true;
    }
}

// ---- the routine tasks' danger animations ------------------------------------------------------

void BaseNPC::SetCustomDangerAnimations(const char* walk, const char* wait)
{
    // While a change is pending the new name is only stored. StartMovePolicy or StartCustomMove
    // picks it up when the move starts.
    const bool settled = (m_dwFlag & (F_STATUS_CHANGED | F_POLICY_CHANGED)) == 0 &&
                         m_Status.dwStatusKind == STATUS_MOVE;
    const auto send = [&](const BufString<32, 0>& name) {
        if (name.Empty())
            StopCustomAnimation(0.0f);
        else
            DoAnimationCommand(name.Get());
    };
    if (walk != nullptr)
    {
        m_CustomDangerWalkAnimation = walk;
        if (settled && m_Status.dwPolicy[MOVE_POLICY] == MOVE_POLICY_CUSTOM)
            send(m_CustomDangerWalkAnimation);
    }
    if (wait != nullptr)
    {
        m_CustomDangerAnimation = wait;
        if (settled && m_Status.dwPolicy[MOVE_POLICY] == MOVE_POLICY_WAIT)
            send(m_CustomDangerAnimation);
    }
}

// ---- the walking gait on slopes ------------------------------------------------------------------

void BaseNPC::UpdateWalkGait()
{
    if (m_Status.dwStatusKind != STATUS_MOVE || m_Status.dwPolicy[MOVE_POLICY] != MOVE_POLICY_WALK ||
        m_Status.dwPolicy[MOVETYPE_POLICY] != MOVETYPE_POLICY_PATH)
        return;
    if ((m_dwFlag & (F_POLICY_CHANGED | F_STATUS_CHANGED | F_EVENT_MAY_START)) != 0 ||
        (m_BaseActorState.StateWord & AS_HOLDS_ITEM) != 0)
        return;
    BaseCombatActor* actor = m_Actor;
    const uint32_t s = actor->m_Move;
    if ((s & MOVE_FORWARD) == 0)
        return;
    // Running, crouching and armed characters do not use the slope gaits, so a slope bit left from
    // before is removed.
    if (actor->HasFlag(BaseActor::F_RUN) || actor->m_StandType == STAND_CROUCH || actor->m_CurrentWeapon != nullptr)
    {
        if ((s & MOVE_SLOPES) != 0)
            Request(actor, MOVE_FORWARD);
        return;
    }
    // The slope is measured from the position of the last check, so it must be read before that
    // position is replaced. In the other order the distance would be zero and the ground would
    // always seem level.
    const int32_t k = GetSlopeDirection();
    m_HomePosition = m_BaseActorState.Position;
    if (k == 2)
        Request(actor, MOVE_FORWARD | MOVE_SLOPE_DOWN);
    else if (k == 1)
        Request(actor, MOVE_FORWARD | MOVE_SLOPE_UP);
    else if ((s & MOVE_SLOPES) != 0)
        Request(actor, MOVE_FORWARD);
}

// Gives 2 for downhill, 1 for uphill and 0 for level, from the movement since the last check.
int32_t BaseNPC::GetSlopeDirection() const
{
    // The characters here are always on foot, and no support object of this world excludes the
    // slope gaits.
    const Vector3 d = m_BaseActorState.Position - m_HomePosition;
    const float length = d.GetLength();
    // The height gained per unit moved, which is the sine of the slope; the limit of 0.2 is about
    // 11.5 degrees. A movement of (3, 1, 0) gives 0.32 and counts as uphill, (3, 0.3, 0) gives 0.1
    // and counts as level. An NPC that has hardly moved skips the division and gets 0.
    const float n = length > 1e-6f ? d.y / length : d.y;
    if (n < -0.2f)
        return 2;
    if (n > 0.2f)
        return 1;
    return 0;
}

} // namespace Vesk::kavrel::ai
