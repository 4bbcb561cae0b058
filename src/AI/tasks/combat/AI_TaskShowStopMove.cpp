// The show-stop-move task: the stop gesture, the approach to the trespasser, the bad-boy reaction,
// the warn timer and the record.
#include "AI/tasks/combat/AI_TaskShowStopMove.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskCurrentPlayer.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/actors/AI_Threat.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The version handed to Begin by both Save and Load. Serialize writes its fields in a fixed
// sequence without names, so a change to that sequence changes the record's layout and concerns
// this number.
constexpr uint16_t DATA_VERSION = 0x1000;

// What the guard knows of the trespasser (the enemy information's state bits).
constexpr uint32_t INFO_SEE = EnemyInformation::F_SEE;
constexpr uint32_t INFO_MISSED = EnemyInformation::F_MISSED;
constexpr uint32_t INFO_KNOW_POSITION = EnemyInformation::F_KNOW_POSITION;
constexpr uint32_t INFO_KNOW_THINK = EnemyInformation::F_KNOW_POSITION_THINK;
constexpr uint32_t INFO_KNOW_FORM = EnemyInformation::F_KNOW_FORM;

constexpr uint32_t REACTION_STOP_MOVE = ZoneManager::ReactionType::F_STOP_MOVE;
constexpr uint32_t REACTION_STOP_MOVE_DYNAMIC = ZoneManager::ReactionType::F_STOP_MOVE_DYNAMIC;
constexpr uint32_t ZONE_DONT_RAISE_WEAPON = ZoneManager::Zone::F_DONT_RAISE_WEAPON;
constexpr uint32_t ZONE_USE_BAD_BODY_ANIM = ZoneManager::Zone::F_USE_BAD_BODY_ANIM;

// The actor flag that makes the guard count the trespasser as decamouflaged whatever the show.
constexpr uint32_t ACTOR_FLAG_DECAMOUFLAGE = 0x2;
// The trespasser's stance values in which he obeys: standing still, crouched.
constexpr uint8_t STANCE_STILL = 0;
constexpr uint8_t STANCE_CROUCHED = 3;

// The AI object flag of an actor that lets others through.
constexpr uint32_t OBJECT_NOT_BLOCKING = 0x8;
// Every threat channel: the sense level is the strongest of them.
constexpr uint32_t ALL_CHANNELS = 0x7;

// The approach's search: navigation flags of the arrive point's test and of the candidates, the
// field's mask (near actors, empiric distance, player anti-raytrace, bad points), its height.
constexpr uint32_t ARRIVE_CHECK = 141;
constexpr uint32_t CANDIDATE_CHECK = 909;
constexpr uint32_t FIELD_MASK = 0x108820;
constexpr float FIELD_HALF_HEIGHT = 100.0f;
constexpr float TRACE_HEIGHT = 16.0f;
constexpr float FIELD_WEIGHT = 0.5f;
constexpr float EYE_RAISE = 18.0f;
constexpr float RADIUS_MARGIN = 10.0f;

// Indexed by state minus STATE_FIRST, so the order here must follow the order of the task's own
// states, with STATE_BAD_BOY as the last one. GetStateName keeps the index within these bounds.
const char* const kStateNames[] = {"STATE_SHOW_STOP_MOVE", "STATE_ARRIVE_PLAYER", "STATE_BAD_BOY"};

const char* const ANIMATION_STOP = "ANIMATION_SHOW_STOP_MOVE";
const char* const ANIMATION_BLOCK = "ANIMATION_SHOW_STOP_MOVE_BLOCK";
const char* const ANIMATION_AGGRESSIVE = "ANIMATION_SHOW_STOP_MOVE_AGGRESSIVE";
const char* const BAD_BOY_ANIMATION = "BadBoyAnimation";

float Draw()
{
    // Gives a value from 0 to 1 as long as Rand() stays within 0..32767; 16384, for example, gives
    // about 0.5. The jitter and the stop distance rely on that range.
    return float(Rand()) / 32767.0f;
}

bool Has(const EnemyInformation* info, uint32_t bits)
{
    // Accepts a null record and answers false, so callers can pass the result of GetInfo()
    // straight in.
    return info != nullptr && info->HasFlag(bits);
}

float HeadingTo(const Vector3& from, const Vector3& to)
{
    // The height difference is dropped, so the heading is that of the flat direction. A trespasser
    // on a stair above the guard gives the same angle as one level with him.
    return Object::AngleOfDirection(Vector3(to.x - from.x, 0.0f, to.z - from.z));
}

template <class T> T* ComponentOf(const Actor* actor)
{
    // Null comes back for a null actor, an actor without a manager, an empty slot or a component
    // whose class id differs. The id test is what makes the static_cast valid, and every caller
    // has to cope with null.
    Manager* manager = actor != nullptr ? actor->GetManager() : nullptr;
    IComponent* component = manager != nullptr ? GetComponentAt(manager, T::ClassId) : nullptr;
    return component != nullptr && component->GetClassId() == T::ClassId ? static_cast<T*>(component) : nullptr;
}

// The obedient trespasser stands still or crouches.
bool Obeys(const Player* player)
{
    // The player must not be null. UpdateState and GetDecamouflageState both test m_Trespasser
    // before they ask.
    return player->GetStance() == STANCE_STILL || player->GetStance() == STANCE_CROUCHED;
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskShowStopMove, TaskShowStopMove::POOL_SIZE)

IBaseTaskData* NewTaskShowStopMove(Actor* actor, TaskDeclaration* declaration)
{
    return TaskShowStopMove::NewTask(actor, declaration);
}

TaskShowStopMove::TaskShowStopMove(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, true, THINK_INTERVAL)
{
}

TaskShowStopMove::~TaskShowStopMove() = default;

// ---- what the task reads ----

EnemyInformation* TaskShowStopMove::GetInfo() const
{
    // A non-null result therefore also proves that m_Parent and m_Trespasser are set; EnterState
    // and others use the trespasser on the strength of this test alone.
    return m_Parent != nullptr && m_Trespasser != nullptr ? m_Parent->GetEnemyInfo(m_Trespasser->GetIndex())
                                                          : nullptr;
}

uint32_t TaskShowStopMove::GetReactionFlags() const
{
    const auto* zones = ComponentOf<ZoneManager>(m_Parent);
    const ZoneManager::ReactionType* reaction = zones != nullptr ? zones->GetReactionType(m_ReactionIndex) : nullptr;
    // Zero stands for an unknown reaction as well as for one without flags. In the idle state that
    // reads as "no stop-move wanted", which ends the task once the trespasser's position is known.
    return reaction != nullptr ? reaction->flags : 0u;
}

uint32_t TaskShowStopMove::GetZoneFlags() const
{
    if (m_Parent == nullptr || m_Trespasser == nullptr || m_Trespasser->GetZoneVisitor() == nullptr)
        return 0;
    const auto* zones = ComponentOf<ZoneManager>(m_Parent);
    if (zones == nullptr)
        return 0;
    // The zone is looked up afresh on each call from the guard's form, the trespasser's zone form
    // and his state flags, unlike the reaction, which is read through the stored m_ReactionIndex.
    const int32_t zone = zones->FindZoneReaction(*m_Trespasser->GetZoneVisitor(), m_Parent->GetForm(),
                                                 m_Trespasser->GetZoneFormId(),
                                                 m_Parent->GetPlayerStateFlags(m_Trespasser));
    const ZoneManager::Zone* record = zones->GetZone(zone);
    // Without a zone record the answer is 0, so neither special case applies: the weapon may come
    // up and the ordinary gestures are used.
    return record != nullptr ? record->flags : 0u;
}

float TaskShowStopMove::GetSenseLevel() const
{
    // The level is that of the player who is current at the time of the call, not of the stored
    // m_Trespasser. Without a current player or a threat record it is 0, which stays below every
    // "greater than" threshold of zero or more.
    const Player* current = CurrentPlayerOf(m_Parent);
    const Threat* threat = current != nullptr ? m_Parent->GetThreat(current->GetIndex()) : nullptr;
    return threat != nullptr ? threat->GetThreat(ALL_CHANNELS) : 0.0f;
}

// ---- the common operations ----

void TaskShowStopMove::Init()
{
    // The trespasser has to be stored before GetInfo() is called, because GetInfo() looks the
    // record up by his index. With no record m_ReactionIndex keeps the value it had.
    m_Trespasser = CurrentPlayerOf(m_Parent);
    if (const EnemyInformation* info = GetInfo())
        m_ReactionIndex = int32_t(info->GetZoneReaction());
    // Without a trespasser the task still starts, so that its first think ends it: a task left
    // without a state would assert at every step and never end.
    StateTask::Init();
}

bool TaskShowStopMove::OnEvent(int32_t kind, utility::Variant first, utility::Variant /*second*/)
{
    // The variant's type is tested before its pointer is read. Once the pointer is cleared,
    // GetInfo() returns null and SelectNextState answers STATE_EXIT, unless a delayed state change
    // falls due first.
    if ((kind == 0 || kind == 5) && m_Trespasser != nullptr &&
        (first.Type == utility::Variant::VARIANT_TYPE_OBJECT || first.Type == utility::Variant::VARIANT_TYPE_ACTOR) &&
        first.GetPointer() == static_cast<const void*>(m_Trespasser))
        m_Trespasser = nullptr;
    return true;
}

void TaskShowStopMove::OnRestoreParent()
{
    if (m_Parent == nullptr)
        return;
    // Undoes the modes this task sets on the guard: fast turning from EnterState and the two path
    // modes from OnStateSetPath. A mode added there needs its counterpart here.
    m_Parent->SetMode(BaseNPC::MODE_FAST_TURN, false);
    m_Parent->SetMode(BaseNPC::MODE_IGNORE_OBSTACLES, false);
    m_Parent->SetMode(BaseNPC::MODE_NPCSAFE_TARGET_POSITION, false);
}

void TaskShowStopMove::LeaveState(int32_t state, float stateTime, bool flag)
{
    StateTask::LeaveState(state, stateTime, flag);
    if (m_Parent == nullptr)
        return;
    // Only the two path modes are dropped between states. Fast turning stays on, since EnterState
    // would switch it on again at once; OnRestoreParent clears it.
    m_Parent->SetMode(BaseNPC::MODE_IGNORE_OBSTACLES, false);
    m_Parent->SetMode(BaseNPC::MODE_NPCSAFE_TARGET_POSITION, false);
}

void TaskShowStopMove::OnCustomAnimationOver()
{
    StateTask::OnCustomAnimationOver();
    if (m_State != STATE_BAD_BOY)
        return;
    const EnemyInformation* info = GetInfo();
    // Ends the reaction when the record is gone, or when the trespasser's position is known and
    // his reaction no longer asks for a stop. Otherwise the state goes on and SelectNextState
    // decides by time between idle and exit.
    if (info == nullptr || ((GetReactionFlags() & REACTION_STOP_MOVE) == 0 && info->HasFlag(INFO_KNOW_POSITION)))
        TaskOver();
}

void TaskShowStopMove::OnCustomAnimationBreak()
{
    StateTask::OnCustomAnimationBreak();
    // An interrupted reaction ends the task without looking at the trespasser, whereas one played
    // to its end goes through the test in OnCustomAnimationOver.
    if (m_State == STATE_BAD_BOY)
        TaskOver();
}

bool TaskShowStopMove::CheckPlayerChange(IPlayer* from, IPlayer* to)
{
    return ComparePlayers(from, to, CPB_KNOW_PLAYER, -1.0f);
}

int32_t TaskShowStopMove::GetDecamouflageState()
{
    if (m_Parent == nullptr)
        return 0;
    // The actor flag is looked at first and wins over everything below, including a missing
    // trespasser.
    if ((m_Parent->GetActorFlags() & ACTOR_FLAG_DECAMOUFLAGE) != 0)
        return 1;
    // The stance is asked again although UpdateState stops the warn timer for an obedient
    // trespasser: the timer only changes at an update, so it can still be running just after he
    // has stopped.
    if ((GetReactionFlags() & REACTION_STOP_MOVE_DYNAMIC) == 0 || GetSenseLevel() <= DECAMOUFLAGE_SENSE ||
        m_Trespasser == nullptr || !m_WarnTimer.IsActive() || Obeys(m_Trespasser))
        return 0;
    return m_WarnTimer.GetTime() < DECAMOUFLAGE_TIME ? 1 : 0;
}

bool TaskShowStopMove::CanBeTouched()
{
    // F_IN_DOORWAY is set on entering STATE_SHOW_STOP_MOVE and cleared at the start of every
    // EnterState, so it describes where the guard stood when the current show began, not where he
    // stands now.
    return (m_Flags & F_IN_DOORWAY) != 0 && m_State != STATE_ARRIVE_PLAYER;
}

bool TaskShowStopMove::CanGoAside(Actor* asker)
{
    if (m_Trespasser == nullptr || GetInfo() == nullptr || asker != nullptr)
        return false;
    return (m_State == STATE_IDLE || m_State == STATE_SHOW_STOP_MOVE) &&
           (GetReactionFlags() & REACTION_STOP_MOVE_DYNAMIC) != 0 && (m_Flags & F_IN_DOORWAY) != 0;
}

void TaskShowStopMove::OnMoveStuck()
{
    IPath* path = GetPath();
    // Handles the case where the guard is stuck close to the end of his path: if somebody occupies
    // that end, waiting will not free it. Elsewhere on the path the base class deals with the
    // obstacle.
    if (m_Parent != nullptr && m_State == STATE_ARRIVE_PLAYER && path != nullptr && path->m_vFinish != nullptr &&
        npcmove::AIDistance(*path->m_vFinish, m_Parent->GetPositionRef()) <= STUCK_END_DISTANCE)
    {
        auto* space = ComponentOf<Space>(m_Parent);
        constexpr int32_t MAX_FOUND = 8;
        Object* found[MAX_FOUND];
        const Vector3 extent(STUCK_BOX, STUCK_BOX, STUCK_BOX);
        // The box reaches STUCK_BOX to each side of the path's end. At most 8 objects are looked
        // at, and a missing space component counts as nobody found.
        const int32_t n =
            space != nullptr
                ? space->FindNpcsInBox(Box3{*path->m_vFinish - extent, *path->m_vFinish + extent}, found, MAX_FOUND)
                : 0;
        for (int32_t i = 0; i < n; ++i)
        {
            auto* other = dynamic_cast<Actor*>(found[i]);
            // A fallen actor, or one that lets others through, does not hold the end point.
            if (other != nullptr && other != m_Parent && !other->IsDead() &&
                (other->GetObjectFlags() & OBJECT_NOT_BLOCKING) == 0)
            {
                // Going idle ends the approach, and SelectNextState then chooses again from the
                // guard's present distance. The return keeps the base class from handling the same
                // stuck event as well.
                SetState(STATE_IDLE, true);
                return;
            }
        }
    }
    StateTask::OnMoveStuck();
}

// ---- the states ----

void TaskShowStopMove::ShowGesture()
{
    // Eight bytes leave room for the four characters and a terminator. The finished name is at
    // most 22 characters long, 15 of prefix and 7 of code, so it fits the 32 bytes below.
    char code[8];
    // The trespasser is used without a test here, so the caller must have checked him, as
    // UpdateState does.
    FourCCToString(m_Trespasser->GetEntityId(), code, sizeof(code));
    char name[32];
    std::snprintf(name, sizeof(name), "SHOW_STOP_MOVE:%s", code);
    auto* level = ComponentOf<TacticalLevel>(m_Parent);
    // The name carries the trespasser's entity id, so the test and the later bind concern this
    // trespasser alone. The bind must use the same string as the test, or the two would no longer
    // refer to one event.
    if (level != nullptr && level->CinematographicTest(m_Parent, name, false, false))
    {
        // The level script hears of the warning: the guard's stop-move event with the trespasser.
        if (auto* events = ComponentOf<EventScriptSystem>(m_Parent))
            events->PostEvent(ESS_STOP_MOVE, m_Parent, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(m_Trespasser)));
        if ((GetZoneFlags() & ZONE_USE_BAD_BODY_ANIM) != 0)
        {
            const char* animation = m_Declaration != nullptr ? m_Declaration->FindCustomString(BAD_BOY_ANIMATION) : nullptr;
            if (animation != nullptr)
                m_Parent->DoCustomAnimation(animation);
        }
        else if (GetSenseLevel() < AGGRESSIVE_SENSE)
            m_Parent->DoCustomAnimation((GetReactionFlags() & REACTION_STOP_MOVE_DYNAMIC) != 0 ? ANIMATION_STOP
                                                                                                : ANIMATION_BLOCK);
        else
            m_Parent->DoCustomAnimation(ANIMATION_AGGRESSIVE);
        // The warning counts from here whenever the level lets the gesture through, even if the
        // zone wants the bad-boy animation and the declaration names none.
        if (EnemyInformation* warned = GetInfo())
            warned->StartWarnTimer();
        level->BindCinematographicEvent(name, GESTURE_EVENT_TIME);
    }
    // Set even when the level refuses the gesture or is missing, so there is one attempt per show.
    // EnterState clears it on the way through STATE_IDLE, which allows another attempt in a later
    // show.
    m_Flags |= F_GESTURE_SHOWN;
}

void TaskShowStopMove::UpdateState(int32_t state, float stateTime)
{
    if (m_Parent == nullptr)
        return;
    EnemyInformation* info = GetInfo();
    if (m_Trespasser != nullptr && info != nullptr)
    {
        // The reaction follows the record only while the position is known and the
        // F_KNOW_POSITION_THINK bit is clear. At other times the last index is kept, and the flags
        // tests go on using it.
        if (info->HasFlag(INFO_KNOW_POSITION) && !info->HasFlag(INFO_KNOW_THINK))
            m_ReactionIndex = int32_t(info->GetZoneReaction());
        // The warn timer runs from the moment a well sensed trespasser keeps moving, and stops as
        // soon as he stands still or crouches.
        if (Obeys(m_Trespasser))
            m_WarnTimer.Stop();
        else if (GetSenseLevel() > WARN_SENSE && !m_WarnTimer.IsActive())
            m_WarnTimer.Start();
    }
    switch (state)
    {
    case STATE_ARRIVE_PLAYER:
    {
        if (m_Trespasser == nullptr || info == nullptr)
            return;
        // Remembered beyond this state: SelectNextState needs it for the bad-boy reaction, and
        // while it is set a merely missed trespasser no longer starts another approach from idle.
        if (info->HasFlag(INFO_MISSED))
            m_Flags |= F_MISSED_SEEN;
        const float d = npcmove::AIDistance(m_Parent->GetPositionRef(), m_Trespasser->GetPositionRef());
        const bool nearSeen = d < STOP_SHARE * m_Radius && info->HasFlag(INFO_SEE);
        // Near enough and seen, the guard stops, but not beside a door: with one within DOOR_NEAR
        // he walks on, so that he does not halt in the passage. Without a room analyzer no door is
        // assumed.
        if (m_StopDistance > d && nearSeen)
        {
            auto* rooms = ComponentOf<RoomAnalyzer>(m_Parent);
            if (rooms == nullptr || rooms->FindNearestDoor(m_Parent->GetPositionRef(), DOOR_NEAR) == nullptr)
            {
                SetState(STATE_IDLE, true);
                return;
            }
        }
        IPath* path = GetPath();
        // Stops an approach that would lead away from the trespasser. If he is 40 from the guard
        // and 60 from the path's end, going on would widen the gap. This holds only in the same
        // room, seen, and within STOP_SHARE of the radius.
        if (m_Parent->GetRoom() == m_Trespasser->GetRoom() && path != nullptr && path->m_vFinish != nullptr &&
            npcmove::AIDistance(m_Trespasser->GetPositionRef(), *path->m_vFinish) > d && nearSeen)
            SetState(STATE_IDLE, true);
        return;
    }
    case STATE_SHOW_STOP_MOVE:
    {
        const float r1 = Draw();
        const float r2 = Draw();
        // The difference of two draws lies between -0.5 and 0.5 and is most often near 0; draws of
        // 0.9 and 0.3 give 0.3. It is drawn anew at each update, so the time limit in
        // SelectNextState moves a little from think to think.
        m_TimeJitter = (r1 - r2) * 0.5f;
        if (m_Trespasser == nullptr)
            return;
        if (stateTime > GESTURE_DELAY && (m_Flags & F_GESTURE_SHOWN) == 0)
        {
            const float heading = HeadingTo(m_Parent->GetPositionRef(), m_Trespasser->GetPositionRef());
            // The guard must see the trespasser and have turned to within GESTURE_ANGLE of him.
            // Until then F_GESTURE_SHOWN stays clear and the test is repeated at each update,
            // which gives the turn begun in EnterState time to finish.
            if (Has(info, INFO_SEE) &&
                std::fabs(utility::Angle::Difference(m_Parent->GetAngle(), heading)) < GESTURE_ANGLE)
                ShowGesture();
        }
        // The weapon comes up only from the neutral fire policy, so a policy already chosen is
        // left alone. The zone must allow it, the reaction must ask for a stop, and both this
        // state and the show timer must have run long enough.
        if ((GetZoneFlags() & ZONE_DONT_RAISE_WEAPON) == 0 && m_ShowTimer.IsActive() && m_ShowTimer.GetTime() > 1.0f &&
            GetSenseLevel() > WEAPON_SENSE_SHOW && stateTime > 3.0f &&
            m_Parent->IsPolicy(BaseNPC::FIRE_POLICY_NEUTRAL) && (GetReactionFlags() & REACTION_STOP_MOVE) != 0)
            m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        return;
    }
    default:
        return;
    }
}

void TaskShowStopMove::EnterState(int32_t state)
{
    if (m_Parent == nullptr)
        return;
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    m_Parent->SetMode(BaseNPC::MODE_FAST_TURN, true);
    // Cleared for every state before the switch, so that only the door test of the show state can
    // set it again.
    m_Flags &= ~F_IN_DOORWAY;
    switch (state)
    {
    case STATE_IDLE:
        m_Flags &= ~(F_GESTURE_SHOWN | F_IN_DOORWAY);
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
        m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        m_Parent->SetHeadTargetObject(m_Trespasser);
        break;
    case STATE_SHOW_STOP_MOVE:
    {
        // Started once and left running over later entries, so it measures the time since the
        // first show rather than the time in this state. While it is inactive, as before any show,
        // EnterArrive does not raise the weapon.
        if (!m_ShowTimer.IsActive())
            m_ShowTimer.Start();
        m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
        m_Parent->SetHeadTargetObject(m_Trespasser);
        const EnemyInformation* info = GetInfo();
        VESK_ASSERT_TEXT(info != nullptr, "info != NULL");
        if (info != nullptr && info->HasFlag(INFO_SEE))
        {
            // The current player is followed by the body policy that turns to the enemy. Anybody
            // else gets a heading worked out once, at entry, so the body does not follow him if he
            // moves on.
            if (m_Trespasser == CurrentPlayerOf(m_Parent))
                m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT);
            else
            {
                BaseNPC::PolicyStatus turn;
                turn.dwStatusKind = BaseNPC::STATUS_STAND;
                turn.dwPolicyMask = 0;
                turn.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
                turn.fBodyAngle = HeadingTo(m_Parent->GetPositionRef(), m_Trespasser->GetPositionRef());
                m_Parent->SetPolicyStatus(turn);
            }
            // Kept only when he is seen. SelectNextState compares it with his present room to
            // notice that he slipped away during the show.
            m_Room = m_Trespasser->GetRoom();
        }
        else
            m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        if (auto* space = ComponentOf<Space>(m_Parent))
        {
            Door* door = nullptr;
            // One door is enough to know, so the search asks for no more than one.
            if (space->FindDoorsInBox(m_Parent->GetBox(), &door, 1) > 0)
                m_Flags |= F_IN_DOORWAY;
        }
        break;
    }
    case STATE_ARRIVE_PLAYER:
        EnterArrive();
        break;
    case STATE_BAD_BOY:
    {
        const EnemyInformation* info = GetInfo();
        // Without a known position there is nothing to turn to. A record that passes also
        // guarantees a trespasser for the heading below.
        if (info == nullptr || !info->HasFlag(INFO_KNOW_POSITION))
        {
            TaskOver();
            break;
        }
        BaseNPC::PolicyStatus turn;
        turn.dwStatusKind = BaseNPC::STATUS_STAND;
        turn.dwPolicyMask = 0;
        turn.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        turn.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
        turn.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
        turn.fBodyAngle = HeadingTo(m_Parent->GetPositionRef(), m_Trespasser->GetPositionRef());
        m_Parent->SetPolicyStatus(turn);
        m_Parent->SetHeadTargetObject(m_Trespasser);
        const char* animation = m_Declaration != nullptr ? m_Declaration->FindCustomString(BAD_BOY_ANIMATION) : nullptr;
        if (animation != nullptr)
            m_Parent->DoCustomAnimation(animation);
        if (auto* level = ComponentOf<TacticalLevel>(m_Parent))
            level->BindCinematographicEvent("STATE_BAD_BOY", BAD_BOY_EVENT_TIME);
        break;
    }
    default:
        break;
    }
}

void TaskShowStopMove::EnterArrive()
{
    VESK_ASSERT_TEXT(m_Trespasser != nullptr, "m_Trespasser != NULL");
    if (m_Trespasser == nullptr)
        return;
    // Each approach starts from the same radius, which drops any enlargement made by an earlier
    // one.
    m_Radius = START_RADIUS;
    Vector3 arrive;
    // Nothing has been requested at this point, so the state stands without a path until
    // SelectNextState returns it to idle after 5 s.
    if (!FindArrivePoint(arrive))
        return;
    // Between 0.2 and 0.4 of the radius. With a radius of 100 and a draw of 0.5 it is 1.5 * 100 *
    // 0.2 = 30.
    m_StopDistance = (Draw() + 1.0f) * m_Radius * 0.2f;
    auto* navigation = ComponentOf<NavigateService>(m_Parent);
    if (navigation != nullptr)
    {
        NavigateInfo check;
        check.pAsker = m_Parent;
        if (!navigation->CheckPoint(arrive, ARRIVE_CHECK, &check))
        {
            Vector3 reachable;
            if (navigation->GetReachablePoint(m_Trespasser->GetPositionRef(), false, reachable))
            {
                TaskFailed();
                SetState(STATE_IDLE, true);
                return;
            }
            m_StopDistance = m_Radius * 0.1f;
        }
    }
    float spread = 0.0f;
    const float e = m_Radius - npcmove::AIDistance(arrive, m_Trespasser->GetPositionRef());
    // The scatter may use 0.6 of the slack left between the arrive point and the radius, capped at
    // 0.2 of the radius. With a radius of 100 and the point 80 from the trespasser it is 12; at 50
    // it would be 30 and is cut to 20. A point outside the radius gets none.
    if (e > 0.0f)
        spread = std::min(0.6f * e, 0.2f * m_Radius);
    const EnemyInformation* info = GetInfo();
    // Already there and in sight, so no path is asked for. If the trespasser is hidden the guard
    // still goes, even over this short distance.
    if (npcmove::AIDistance(m_Parent->GetPositionRef(), arrive) < ARRIVED_NEAR &&
        (info == nullptr || info->HasFlag(INFO_SEE)))
    {
        SetState(STATE_IDLE, true);
        return;
    }
    Vector3 offset(0.0f, 0.0f, 0.0f);
    // The result is used as an offset to be added to the arrive point, not as a position. It
    // starts at zero, so without the navigation service the target is the arrive point itself.
    if (navigation != nullptr)
        navigation->GetRandomPointNearWayPoint(offset, arrive, spread, nullptr);
    const Vector3 eye = m_Parent->GetPositionRef() + Vector3(0.0f, EYE_RAISE, 0.0f);
    auto* world = ComponentOf<WorldWrapper>(m_Parent);
    const bool blocked = world != nullptr && world->TraceRay(eye, m_Trespasser->GetHeadPoint(), 1);
    // With a clear line to the trespasser's head the scattered point is used. With the line
    // blocked the guard goes to the exact point that was found. A missing world wrapper counts as
    // a clear line.
    const Vector3 target = blocked ? arrive : arrive + offset;
    FindPath(target, 0, nullptr);
    const float reach = npcmove::AIDistance(m_Trespasser->GetPositionRef(), arrive + offset);
    // Widens the radius when the chosen point lies outside it. Idle starts an approach whenever
    // the distance exceeds m_Radius, so otherwise the guard could arrive and be sent off again.
    // With a reach of 110, a stop distance of 30 and the margin of 10, the radius becomes 150.
    if (reach > m_Radius)
        m_Radius = reach + RADIUS_MARGIN + m_StopDistance;
    m_Parent->SetStatusKind(BaseNPC::STATUS_STAND);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    m_Parent->SetHeadTargetObject(m_Trespasser);
    // Unlike the show state, this does not ask for a neutral fire policy first, and it compares
    // the sense level with its own threshold.
    if ((GetZoneFlags() & ZONE_DONT_RAISE_WEAPON) == 0 && m_ShowTimer.IsActive() && m_ShowTimer.GetTime() > 1.0f &&
        (GetReactionFlags() & REACTION_STOP_MOVE) != 0 && GetSenseLevel() > WEAPON_SENSE_ARRIVE)
        m_Parent->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
}

bool TaskShowStopMove::FindArrivePoint(Vector3& out)
{
    VESK_ASSERT_TEXT(m_Trespasser != nullptr, "m_Trespasser != NULL");
    const EnemyInformation* info = GetInfo();
    // The search goes by the last remembered location, not by where the trespasser really is. On
    // false, out is left untouched.
    if (m_Trespasser == nullptr || info == nullptr || !info->GetLastEnemyLocation().IsSet())
        return false;
    const Vector3 p = info->GetLastEnemyLocation().Get();
    auto* navigation = ComponentOf<NavigateService>(m_Parent);
    auto* world = ComponentOf<WorldWrapper>(m_Parent);
    // For a location in another room a reachable point near it is enough, and the tactical field
    // is not used. If none is found the search below is still tried.
    if (navigation != nullptr && world != nullptr && world->GetRoomId(p) != m_Parent->GetRoom())
    {
        Vector3 reachable;
        if (navigation->GetReachablePoint(p, false, reachable))
        {
            out = reachable;
            return true;
        }
    }
    auto* field = ComponentOf<TacticalField>(m_Parent);
    auto* service = ComponentOf<TacticalService>(m_Parent);
    if (field == nullptr || service == nullptr)
        return false;
    const Vector3 extent(m_Radius, FIELD_HALF_HEIGHT, m_Radius);
    // The scope has to be opened before the field is set up and lives until the function returns,
    // so the search runs under it. The box lies round the remembered location, while the fix and
    // empiric points below are the guard's own position.
    TacticalField::LockScope scope(field, m_Parent, Box3{p - extent, p + extent}, FIELD_MASK);
    field->SetTraceHeights(TRACE_HEIGHT, TRACE_HEIGHT);
    field->SetFixPoint(m_Parent->GetPositionRef(), m_Radius, FIELD_WEIGHT);
    field->SetEmpiricPoint(m_Parent->GetPositionRef(), m_Radius, FIELD_WEIGHT);
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    filter.methodFlags = CANDIDATE_CHECK;
    // Half the radius is searched, although the field covers all of it: with a radius of 100 the
    // field spans 200 by 200 and the search radius is 50. The filter is a local, passed by address
    // for this call.
    const TacticalService::Result best = service->FindBestTargetRadius(p, m_Radius * 0.5f, field, &filter);
    if (!best.found)
        return false;
    out = best.point;
    return true;
}

void TaskShowStopMove::OnStateSetPath(int32_t state, IPath* path)
{
    if (state != STATE_ARRIVE_PLAYER)
        return;
    // No path means the trespasser cannot be approached, and the task fails rather than waiting
    // for the 5 s limit.
    if (path == nullptr)
    {
        TaskFailed();
        return;
    }
    VESK_ASSERT_TEXT(m_Trespasser != nullptr, "m_Trespasser != NULL");
    if (m_Trespasser == nullptr || m_Parent == nullptr)
        return;
    m_Parent->SetStatusKind(BaseNPC::STATUS_MOVE);
    const float runFrom = Has(GetInfo(), INFO_SEE) ? RUN_PATH_SEEN : RUN_PATH_UNSEEN;
    // He runs when the path is longer than the threshold, which depends on whether he sees the
    // trespasser, or when the two are in different rooms, whatever the length.
    const bool run = path->m_fLength > runFrom || m_Trespasser->GetRoom() != m_Parent->GetRoom();
    m_Parent->SetPolicy(BaseNPC::MOVE_POLICY, run ? BaseNPC::MOVE_POLICY_RUN : BaseNPC::MOVE_POLICY_WALK);
    m_Parent->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    m_Parent->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
    m_Parent->SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    m_Parent->SetHeadTargetObject(m_Trespasser);
    m_Parent->SetPath(path);
    // Both modes belong to this one path. LeaveState takes them back, so they do not carry over
    // into the show.
    m_Parent->SetMode(BaseNPC::MODE_IGNORE_OBSTACLES, true);
    m_Parent->SetMode(BaseNPC::MODE_NPCSAFE_TARGET_POSITION, true);
}

int32_t TaskShowStopMove::SelectNextState(int32_t state, float stateTime)
{
    VESK_ASSERT_TEXT(m_Parent != nullptr, "GetParent() != NULL");
    if (m_Parent == nullptr)
        return STATE_EXIT;
    // A delayed change comes before all other tests, even the one for a lost trespasser. The timer
    // is stopped first so that the pending state is delivered once.
    if (m_ChangeStateTimer.IsActive() && m_ChangeStateTimer.IsExpired())
    {
        m_ChangeStateTimer.Stop();
        return m_PendingState;
    }
    const EnemyInformation* info = GetInfo();
    if (m_Trespasser == nullptr || info == nullptr)
        return STATE_EXIT;
    const uint32_t reaction = GetReactionFlags();
    switch (state)
    {
    case STATE_IDLE:
        // The position is known and no stop is asked for any more, so the task ends. The bad-boy
        // reaction comes first if he is seen, his form is not known, the level allows it and he
        // was missed during an approach.
        if ((reaction & REACTION_STOP_MOVE) == 0 && info->HasFlag(INFO_KNOW_POSITION))
        {
            auto* level = ComponentOf<TacticalLevel>(m_Parent);
            if (info->HasFlag(INFO_SEE) && !info->HasFlag(INFO_KNOW_FORM) && level != nullptr &&
                level->CinematographicTest(m_Parent, "DONT_DO_IT", false, false) && (m_Flags & F_MISSED_SEEN) != 0)
                return STATE_BAD_BOY;
            return STATE_EXIT;
        }
        if (info->HasFlag(INFO_KNOW_POSITION))
        {
            // Without the dynamic flag the guard warns from where he stands, whatever the
            // distance. With it he closes in first when the trespasser is outside m_Radius.
            if ((reaction & REACTION_STOP_MOVE_DYNAMIC) == 0)
                return STATE_SHOW_STOP_MOVE;
            if (npcmove::AIDistance(m_Parent->GetPositionRef(), m_Trespasser->GetPositionRef()) > m_Radius)
                return STATE_ARRIVE_PLAYER;
            if (info->HasFlag(INFO_SEE))
                return STATE_SHOW_STOP_MOVE;
            if (CanEnterState(STATE_ARRIVE_PLAYER, 0.5f))
                return STATE_ARRIVE_PLAYER;
        }
        else if (stateTime > 0.5f && info->HasFlag(INFO_MISSED) && (m_Flags & F_MISSED_SEEN) == 0)
            return STATE_ARRIVE_PLAYER;
        // Idle waits up to 2.5 s for one of the conditions above before giving up; a trespasser
        // who is missed but whose position is unknown starts an approach after 0.5 s, once.
        return stateTime > 2.5f ? int32_t(STATE_EXIT) : state;
    case STATE_SHOW_STOP_MOVE:
        // With a jitter of 0.3 the show lasts 7.3 s while he is seen and 1.8 s while he is not.
        // Losing sight of him late in the show therefore ends it at the next selection.
        if (stateTime > m_TimeJitter + (info->HasFlag(INFO_SEE) ? 7.0f : 1.5f))
            return STATE_IDLE;
        // He has gone to another room than the one he was last seen in at the start of a show, so
        // the guard follows without passing through idle. The 0.85 s keep a brief loss of sight at
        // the start from triggering this.
        if (stateTime > 0.85f && !info->HasFlag(INFO_SEE) && m_Trespasser->GetRoom() != m_Room)
            return STATE_ARRIVE_PLAYER;
        return state;
    case STATE_ARRIVE_PLAYER:
        // Gives up an approach that has no path after 5 s, such as one where FindArrivePoint found
        // nothing. While a path exists, UpdateState and the movement events end the state.
        return stateTime > 5.0f && GetPath() == nullptr ? int32_t(STATE_IDLE) : state;
    case STATE_BAD_BOY:
        if (stateTime > 5.0f && !m_Parent->IsUsingCustomAnimation())
            return STATE_EXIT;
        // A trespasser who is again somewhere a stop is asked for sends the guard back to idle,
        // from where the warning can start over. Past 5 s with the animation finished, the exit
        // above takes precedence.
        if (stateTime > 4.0f && (reaction & REACTION_STOP_MOVE) != 0 && info->HasFlag(INFO_KNOW_POSITION))
            return STATE_IDLE;
        return state;
    default:
        return state;
    }
}

const char* TaskShowStopMove::GetStateName(int32_t state)
{
    // States below STATE_FIRST belong to the base class; a number above STATE_BAD_BOY has no name
    // and gives null, which callers have to expect.
    if (state < STATE_FIRST)
        return StateTask::GetStateName(state);
    if (state > STATE_BAD_BOY)
        return nullptr;
    return kStateNames[state - STATE_FIRST];
}

// ---- the record: the state task's, then the show's own block ----

bool TaskShowStopMove::Serialize(utility::SerializerEx& pass)
{
    // One function serves both directions, so the order of fields cannot differ between saving and
    // loading. The flags go with the record, so a gesture already shown is not repeated after a
    // load.
    pass.Serialize(m_Flags);
    pass.Serialize(m_StopDistance);
    pass.Serialize(m_Radius);
    // The wrapper holds the address of the member, so the same call can write the reference out or
    // fill m_Trespasser in.
    utility::PlayerRef trespasser{&m_Trespasser};
    pass.Serialize(trespasser);
    // The signed index travels through an unsigned copy. On saving, the assignment back changes
    // nothing; a value of -1 goes out as 0xFFFFFFFF and returns as -1.
    uint32_t reaction = uint32_t(m_ReactionIndex);
    pass.Serialize(reaction);
    m_ReactionIndex = int32_t(reaction);
    pass.Serialize(m_TimeJitter);
    if (pass.IsLoading())
        pass.LoadCustom(&m_Room, utility::LoadRoomRef);
    else
        pass.SaveCustom(&m_Room, utility::SaveRoomRef);
    pass.Serialize(m_WarnTimer);
    pass.Serialize(m_ShowTimer);
    return !pass.HasError();
}

bool TaskShowStopMove::Save(ISave* stream)
{
    // The base class's record comes first in the stream, and Load reads it first as well. If it
    // fails, nothing of this task's own block is written.
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    return Serialize(pass);
}

bool TaskShowStopMove::Load(ILoad* stream)
{
    if (!StateTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    return Serialize(pass);
}

} // namespace Vesk::kavrel::ai
