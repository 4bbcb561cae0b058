// The smart fight: the pool, the declaration's state names, the filter of the logic's choices,
// the registers the logic reads, the choice of the player and the notifications the task takes.
#include "AI/tasks/combat/AI_TaskSmartFight.h"

#include <cmath>
#include <iterator>
#include <strings.h>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tasks/AI_TaskCurrentPlayer.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

using npcmove::AIDistance;

namespace
{
// StateName subtracts STATE_FIRST from a state's id to index this table, so the names must stand
// in the order of the enum. STATE_FIRST itself gives entry 0, "STATE_SHOOT".
const char* const STATE_NAMES[] = {
    "STATE_SHOOT",         "STATE_WAIT",          "STATE_KNEEL_SHOOT",       "STATE_KNEEL_WAIT",
    "STATE_RELOAD",        "STATE_KNEEL_RELOAD",  "STATE_ESCAPE_MANEUVER",   "STATE_TACTICAL_MANEUVER",
    "STATE_FOLLOW",        "STATE_CASUAL_PAUSE",  "STATE_FIRE_POINT",        "STATE_ASSAULT",
    "STATE_ASSAULT_COMMAND", "STATE_ASSAULT_AROUND", "STATE_COVER",         "STATE_COVER_WAIT",
};
// The assert checks the number of names only. Two swapped names would still compile and report the
// wrong state.
static_assert(std::size(STATE_NAMES) == size_t(int32_t(TaskSmartFight::STATE_COUNT) - int32_t(TaskSmartFight::STATE_FIRST)));

// The registers the task writes (the conditions system's manipulators).
constexpr uint32_t COND_NO_BULLETS = 31;
constexpr uint32_t COND_NEAR_FIRE_POINT = 34;
constexpr uint32_t COND_FIRE_POINT_VALID = 35;
// This register and the next are written with WriteString, the three above with WriteBool.
constexpr uint32_t COND_FIRE_POINT_VALID_STATE = 6;
constexpr uint32_t COND_FIRE_POINT_CLASS_NAME = 7;

// PreSelect indexes these names with the answer of CheckFirePoint, so their order must follow the
// FP_CHECK values.
const char* const VALIDITY_NAMES[] = {"VALID_OCCUPY", "VALID_COVER", "VALID_POTENTIAL", "VALID_NOT"};

// A player whose flag 0x2 is set is gone for this fight.
constexpr uint32_t PLAYER_GONE = 0x2;
// A player whose flag 0x8 is set holds his weapon ready.
constexpr uint32_t PLAYER_ARMED = 0x8;

// Both operands become floats before the division; dividing the integers would give 0 for nearly
// every draw.
float Draw()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskSmartFight, TaskSmartFight::POOL_SIZE)

IBaseTaskData* NewTaskSmartFight(Actor* actor, TaskDeclaration* declaration)
{
    return TaskSmartFight::NewTask(actor, declaration);
}

void InitTaskSmartFightDeclaration(RefPointer<StateRegCache>* stateCache, int32_t* conditionWord)
{
    TaskSmartFight::InitDeclaration(stateCache, conditionWord);
}

// Fills the declaration's cache with the state names and clears its condition word. An existing
// cache is kept and only gets the names, so the call may be repeated on the same declaration.
void TaskSmartFight::InitDeclaration(RefPointer<StateRegCache>* stateCache, int32_t* conditionWord)
{
    VESK_ASSERT_TEXT(stateCache != nullptr, "states != NULL");
    VESK_ASSERT_TEXT(conditionWord != nullptr, "conds != NULL");
    if (stateCache == nullptr || conditionWord == nullptr)
        return;
    if (stateCache->Get() == nullptr)
    {
        // A new cache is held once by its maker: the declaration's reference takes that place.
        StateRegCache* made = StateRegCache::New();
        *stateCache = made;
        if (made != nullptr)
            made->Release();
    }
    *conditionWord = 0;
    // Reached with null when the cache could not be made. The condition word is already 0 by then,
    // but no name is registered.
    if (stateCache->Get() == nullptr)
        return;
    RegCache& names = stateCache->Get()->GetCache();
    // The base states come first and the task's own follow, so the names go in by ascending state
    // id.
    for (int32_t id = 0; id < STATE_FIRST; ++id)
        names.GetReg(GetBaseStateName(id));
    for (const char* name : STATE_NAMES)
        names.GetReg(name);
}

// Think period and worker period are drawn separately for each task. Each is its base plus a share
// of its spread, so two tasks started together need not think or search in step.
TaskSmartFight::TaskSmartFight(Actor* parent, TaskDeclaration* declaration)
    : StateTask(parent, declaration, true, THINK_BASE + THINK_SPREAD * Draw())
{
    m_WorkerTimer.SetLimit(WORKER_BASE + WORKER_SPREAD * Draw());
}

// Gives back the player field and the reference to the worker that the task may still hold, then
// disconnects the four timers declared by this class.
TaskSmartFight::~TaskSmartFight()
{
    ReleasePlayerField();
    ReleaseWorker();
    m_WorkerTimer.Disconnect();
    m_KneelTimer.Disconnect();
    m_FirePointPause.Disconnect();
    m_EscapePause.Disconnect();
}

const char* TaskSmartFight::StateName(int32_t state)
{
    return state >= STATE_FIRST && state < STATE_COUNT ? STATE_NAMES[state - STATE_FIRST] : nullptr;
}

// Ids from STATE_COUNT up have no name and give null. Ids below STATE_FIRST belong to the base
// class, which is asked for them.
const char* TaskSmartFight::GetStateName(int32_t state)
{
    if (state >= STATE_COUNT)
        return nullptr;
    if (state >= STATE_FIRST)
        return StateName(state);
    return StateTask::GetStateName(state);
}

// ---- small helpers ----

Player* TaskSmartFight::WatchedPlayer() const
{
    return CurrentPlayerOf(m_Parent);
}

// Null without a parent, without a watched player, or when the parent has no record of him, so
// callers test the result before use.
EnemyInformation* TaskSmartFight::GetInformation() const
{
    Player* player = WatchedPlayer();
    if (m_Parent == nullptr || player == nullptr)
        return nullptr;
    return m_Parent->GetEnemyInfo(player->GetIndex());
}

// The crouched run needs both StandType 3 and an active weapon. Any other case, a missing parent
// included, gives the plain run.
uint32_t TaskSmartFight::GetRunPolicy() const
{
    if (m_Parent != nullptr && m_Parent->GetBaseActorState().StandType == 3 &&
        m_Parent->GetFire().m_ActiveWeapon != nullptr)
        return BaseNPC::MOVE_POLICY_RUN_CROUCH;
    return BaseNPC::MOVE_POLICY_RUN;
}

bool TaskSmartFight::KnowsPlayer() const
{
    const EnemyInformation* info = GetInformation();
    if (info == nullptr)
        return false;
    if (info->HasFlag(EnemyInformation::F_KNOW_POSITION | EnemyInformation::F_SEE | EnemyInformation::F_SEE_NOW))
        return true;
    const utility::Timer& missed = info->GetMissedTimer();
    // A player missed only a moment ago still counts as known: the flag must be set and its timer
    // running for less than MISSED_KNOWN_TIME. An inactive timer does not count.
    return info->HasFlag(EnemyInformation::F_MISSED) && missed.IsActive() && missed.GetTime() < MISSED_KNOWN_TIME;
}

// Picks the move template by what is known of the player: none without a record, the fight
// template while he is known, otherwise the fixed one aimed at his last location. With no location
// stored, the template in force stays.
void TaskSmartFight::AimMoveTemplate()
{
    if (m_Parent == nullptr)
        return;
    const EnemyInformation* info = GetInformation();
    if (info == nullptr)
    {
        m_Parent->ResetMoveTemplates();
        return;
    }
    if (KnowsPlayer())
    {
        m_Parent->ApplyMoveTemplate(NPC::TEMPLATE_MOVE_FIGHT);
        return;
    }
    const OptionalVector3& position = info->GetLastEnemyLocation();
    if (position.IsSet())
    {
        // The fixed fight template keeps an eye on the point written here.
        m_Parent->m_FixPoint = position.Get();
        m_Parent->ApplyMoveTemplate(NPC::TEMPLATE_MOVE_FIGHT_FIX);
    }
}

// Without a parent or an enemy the call returns early and leaves move and strafe untouched, so the
// caller must give them usable values beforehand.
void TaskSmartFight::AimAtEnemy(const Vector3& point, uint32_t* move, uint32_t* strafe)
{
    if (m_Parent == nullptr)
        return;
    Object* enemy = m_Parent->GetEnemy();
    if (enemy == nullptr)
        return;
    // The fixed fight template keeps the NPC's eye on the point written before it is applied.
    m_Parent->m_FixPoint = enemy->GetPosition();
    m_Parent->ApplyMoveTemplate(NPC::TEMPLATE_MOVE_FIGHT_FIX);
    // The check comes after the template is applied, since it judges the direction to the point
    // against the template now in force.
    m_Parent->CheckMoveTemplateDirection(point, move, strafe);
}

bool TaskSmartFight::AggressiveFire() const
{
    if (m_Parent == nullptr)
        return false;
    const uint32_t fire = m_Parent->GetStatus().dwPolicy[BaseNPC::FIRE_POLICY];
    return fire == BaseNPC::FIRE_POLICY_AGGRESIVE || fire == BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC ||
           fire == BaseNPC::FIRE_POLICY_AGGRESIVE_CUSTOM;
}

namespace
{
// Whether the actor remembers an object of the kind stored less than `age` seconds ago.
bool RemembersWithin(const Actor* actor, uint32_t kind, float age)
{
    const BaseMemory* memory = actor != nullptr ? actor->GetMemory() : nullptr;
    const MemoryKinds* kinds = memory != nullptr ? memory->GetMemoryManager() : nullptr;
    const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
    // A valid register implies that memory is not null, because kinds came from it; that is why
    // memory is used here without a test of its own.
    if (reg == VESK_INVALID || !memory->HasRegister(reg))
        return false;
    const BaseMemory::ObjectArray& objects = memory->GetRegister(reg);
    if (objects.Empty() || objects[0] == nullptr)
        return false;
    const utility::Timer& stored = objects[0]->m_StoreTimer;
    return stored.IsActive() && stored.GetTime() < age;
}
} // namespace

bool TaskSmartFight::UnderFire() const
{
    return RemembersWithin(m_Parent, MEMORY_DAMAGE, DAMAGE_MEMORY_TIME) ||
           RemembersWithin(m_Parent, MEMORY_BULLET_EFFECT, BULLET_MEMORY_TIME);
}

float TaskSmartFight::ManoeuvreRadius(float enemyDistance, float draw)
{
    // Written as a negated comparison so that a NaN distance also ends here. The result -1 means
    // there is no radius, and callers must test for it.
    if (!(enemyDistance > 1e-6f))
        return -1.0f;
    float f = 0.0f;
    if (enemyDistance > MANOEUVRE_FAR)
        f = 1.0f;
    else if (enemyDistance >= MANOEUVRE_NEAR)
        f = (enemyDistance - MANOEUVRE_NEAR) / (MANOEUVRE_FAR - MANOEUVRE_NEAR);
    return 10.0f * draw + 45.0f * f + 15.0f;
}

// Falls in a straight line from the full UNSAFE_NEAR_TIME at distance 0 to nothing at
// UNSAFE_NEAR_RADIUS. At half the radius it gives half the time; a NaN distance gives 0.
float TaskSmartFight::NearUnsafeTime(float distance)
{
    if (!(distance < UNSAFE_NEAR_RADIUS))
        return 0.0f;
    return UNSAFE_NEAR_TIME * (1.0f - distance / UNSAFE_NEAR_RADIUS);
}

// ---- start and the choice of states ----

void TaskSmartFight::Init()
{
    if (m_Parent != nullptr)
    {
        // The player watched at the start becomes the task's target. SelectNextState ends the task
        // as soon as the watched player is another one.
        m_TargetPlayer = WatchedPlayer();
        // The mode's own bit in the NPC's flags says whether it was on before the task.
        if (m_Parent->HasFlag(BaseNPC::F_CAN_OPEN_LOCK_DOOR))
            m_TaskFlags |= F_HAD_LOCK_DOOR_MODE;
        // Must follow the test above: once the mode is on, its bit no longer tells what the NPC
        // had before, and OnRestoreParent relies on that answer.
        m_Parent->SetMode(BaseNPC::MODE_CAN_OPEN_LOCK_DOOR, true);
    }
    StateTask::Init();
}

// The check of the player comes before the logic's own choice, so a lost, replaced or gone player
// leads to STATE_EXIT whatever the conditions say.
int32_t TaskSmartFight::SelectNextState(int32_t state, float stateTime)
{
    Player* watched = WatchedPlayer();
    if (watched == nullptr || watched != m_TargetPlayer || (watched->GetFlags() & PLAYER_GONE) != 0)
        return STATE_EXIT;
    return StateTask::SelectNextState(state, stateTime);
}

// Says whether a state the logic chose may be entered now. The general re-entry wait comes first,
// then the rule of the single state; both must pass.
bool TaskSmartFight::Filter(int32_t state)
{
    VESK_ASSERT_TEXT(state >= 0 && state < MAX_STATES, "stateId < 32");
    VESK_ASSERT_TEXT(m_History != nullptr, "m_History != NULL");
    // The bounds are tested again after the asserts because the shift below is undefined for a
    // negative id or one of 32 and more.
    if (state < 0 || state >= MAX_STATES || m_History == nullptr)
        return false;
    // A state last left without success waits before it is chosen again.
    const bool leftWell = (m_History->leaveFlags & (1u << uint32_t(state))) != 0;
    if (!leftWell && !CanEnterState(state, REENTER_TIME))
        return false;
    switch (state)
    {
    case STATE_KNEEL_SHOOT:
    case STATE_KNEEL_WAIT:
    case STATE_KNEEL_RELOAD:
        // With the normal stand policy, kneeling states are refused while the kneel timer is
        // active and has run for at most KNEEL_HOLD_TIME. Under another policy, or with the timer
        // inactive, they pass.
        return !(m_Parent != nullptr &&
                 m_Parent->GetStatus().dwPolicy[BaseNPC::STAND_POLICY] == BaseNPC::STAND_POLICY_NORMAL &&
                 m_KneelTimer.IsActive() && m_KneelTimer.GetTime() <= KNEEL_HOLD_TIME);
    case STATE_ESCAPE_MANEUVER:
        // This wait holds even when the manoeuvre was last left with success, a case in which the
        // general wait above is skipped.
        return CanEnterState(state, ESCAPE_REENTER_TIME);
    case STATE_FIRE_POINT:
        // A pause that was never started does not block the state; only one that is active and not
        // yet expired does.
        return !(m_FirePointPause.IsActive() && !m_FirePointPause.IsExpired());
    case STATE_ASSAULT:
        // The refusal lasts until the flag is cleared, which OnThreatStart does.
        return (m_TaskFlags & F_ASSAULT_REFUSED) == 0;
    default:
        return true;
    }
}

// Writes the registers before the logic chooses. The clip register is refreshed on each call with
// a parent, the fire-point ones only in STATE_FIRE_POINT; in other states they keep their last
// values.
void TaskSmartFight::PreSelect()
{
    if (m_Parent == nullptr)
        return;
    enemyinfo::WriteBool(m_Parent, COND_NO_BULLETS, "ACTOR_NO_BULLETS",
                         (m_Parent->GetFire().m_WeaponFlags & BaseNPC::Fire::WF_CLIP_EMPTY) != 0);
    if (m_State != STATE_FIRE_POINT)
        return;
    Player* player = WatchedPlayer();
    auto* analyzer = FindComponent<FirePositionAnalyzer>();
    if (m_FirePoint == nullptr || player == nullptr || analyzer == nullptr)
    {
        // Only the validity register is written here. The state and class name strings keep what
        // an earlier call wrote, so they mean something only while ACTOR_FIRE_POINT_VALID is true.
        enemyinfo::WriteBool(m_Parent, COND_FIRE_POINT_VALID, "ACTOR_FIRE_POINT_VALID", false);
        return;
    }
    int32_t validity = analyzer->CheckFirePoint(m_FirePoint, player);
    // An answer outside the FP_CHECK range is turned into FP_CHECK_NONE, as it would otherwise
    // read past VALIDITY_NAMES below.
    if (validity < FP_CHECK_FIRE || validity > FP_CHECK_NONE)
        validity = FP_CHECK_NONE;
    enemyinfo::WriteBool(m_Parent, COND_FIRE_POINT_VALID, "ACTOR_FIRE_POINT_VALID", validity <= FP_CHECK_COVER);
    enemyinfo::WriteString(m_Parent, COND_FIRE_POINT_VALID_STATE, "FIRE_POINT_VALID_STATE", VALIDITY_NAMES[validity]);
    const IFirePoint* fireClass = m_FirePoint->GetFirePointClass();
    enemyinfo::WriteString(m_Parent, COND_FIRE_POINT_CLASS_NAME, "FIRE_POINT_CLASS_NAME",
                           fireClass != nullptr ? fireClass->GetName() : "");
}

// ---- the player ----

bool TaskSmartFight::IsTargetActor(Actor* actor)
{
    return actor == nullptr || static_cast<Object*>(actor) == static_cast<Object*>(m_TargetPlayer);
}

// Says whether the NPC may turn from one player to the other. A yes also ends this task, since
// SelectNextState exits once the watched player is no longer the target.
bool TaskSmartFight::CheckPlayerChange(IPlayer* from, IPlayer* to)
{
    VESK_ASSERT_TEXT(from != nullptr, "src != NULL");
    VESK_ASSERT_TEXT(to != nullptr, "dst != NULL");
    // At a fire point the change is refused before the players are looked at, even when the old
    // one is gone.
    if (from == nullptr || to == nullptr || m_State == STATE_FIRE_POINT || m_Parent == nullptr)
        return false;
    auto* src = dynamic_cast<Player*>(from);
    auto* dst = dynamic_cast<Player*>(to);
    if (src == nullptr || dst == nullptr)
        return false;
    if ((src->GetFlags() & PLAYER_GONE) != 0)
        return true;
    const EnemyInformation* a = m_Parent->GetEnemyInfo(src->GetIndex());
    const EnemyInformation* b = m_Parent->GetEnemyInfo(dst->GetIndex());
    // A player without a record counts as one with no flags, so nothing is known of him and he
    // cannot win the comparison as the new player.
    const uint32_t fa = a != nullptr ? a->GetFlags() : 0;
    const uint32_t fb = b != nullptr ? b->GetFlags() : 0;
    using EI = EnemyInformation;
    // The new player's form must be known. He then wins if the old one's form is unknown, or if he
    // himself holds his weapon ready, whatever the old one holds.
    if ((fb & EI::F_KNOW_FORM) != 0 && ((fa & EI::F_KNOW_FORM) == 0 || (dst->GetFlags() & PLAYER_ARMED) != 0))
        return true;
    const uint32_t known = EI::F_KNOW_FORM | EI::F_AGGRESSION;
    // Between two players known by form and aggression, the change needs the old one's position to
    // be lost and the new one to be seen.
    return (fa & known) == known && (fb & known) == known && (fa & EI::F_KNOW_POSITION) == 0 &&
           (fb & EI::F_SEE) != 0;
}

bool TaskSmartFight::CheckPlayerInterest(IPlayer* player, bool /*visible*/, float s)
{
    VESK_ASSERT_TEXT(player != nullptr, "player != NULL");
    auto* p = dynamic_cast<Player*>(player);
    if (p == nullptr || m_Parent == nullptr)
        return false;
    const EnemyInformation* info = m_Parent->GetEnemyInfo(p->GetIndex());
    if (info == nullptr)
        return false;
    if (m_LastSeenPoint.valid && s < 10.0f)
    {
        if (m_State == STATE_ESCAPE_MANEUVER || m_State == STATE_TACTICAL_MANEUVER || m_State == STATE_FOLLOW)
            return true;
        if (m_State == STATE_FIRE_POINT)
        {
            // The accepted distance from the last seen point shrinks as s grows: 50 for s at or
            // below 0, 35 at s = 5, and close to 20 just under s = 10.
            const float k = s < 0.0f ? 1.0f : 1.0f - s / 10.0f;
            if (AIDistance(p->GetPositionRef(), m_LastSeenPoint.point) < 20.0f + 30.0f * k)
                return true;
        }
    }
    // The limit applies to the room test below. From 20 up, a matching room no longer holds
    // interest.
    if (s >= 20.0f)
        return false;
    // Room indices here start at 0 (the first room of a level is a room like any other); a
    // remembered room of -1 (outdoors, or none) holds no interest.
    const int32_t remembered = int32_t(info->GetLastEnemyRoom());
    if (remembered == -1)
        return false;
    return remembered == p->GetRoom();
}

// ---- notifications ----

void TaskSmartFight::OnThreatStart(const ThreatInfo* threat)
{
    // The threat record names no player the task can read: a threat while the task's own player
    // is watched is his.
    if (threat == nullptr || m_TargetPlayer == nullptr || WatchedPlayer() != m_TargetPlayer || !ClockKnown())
        return;
    // Clearing the refusal lets Filter admit STATE_ASSAULT again, and the reset think timer goes
    // with it so that the new threat is taken into account.
    m_TaskFlags &= ~F_ASSAULT_REFUSED;
    ResetThinkTimer();
}

void TaskSmartFight::OnSeeBody(Object* body)
{
    if (m_Parent != nullptr && body != nullptr)
        m_Parent->SetBodyInvestigated(body, true);
}

// The end of the command animation is what leads from STATE_ASSAULT_COMMAND to STATE_ASSAULT; in
// the other states the end of an animation changes nothing here.
void TaskSmartFight::OnCustomAnimationOver()
{
    if (m_State == STATE_ASSAULT_COMMAND && ClockKnown())
        SetState(STATE_ASSAULT, true);
}

void TaskSmartFight::OnRestoreParent()
{
    if (m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    m_Parent->ResetMoveTemplates();
    npc.SetStatusKind(BaseNPC::STATUS_STAND);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
    npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    npc.SetManualReload(false);
    // The lock-door mode is switched off only if Init was the one to switch it on. An NPC that had
    // it before the task keeps it.
    if ((m_TaskFlags & F_HAD_LOCK_DOOR_MODE) == 0)
        npc.SetMode(BaseNPC::MODE_CAN_OPEN_LOCK_DOOR, false);
}

// The direction itself is not used. The fire point is marked for the current player only while the
// NPC holds it as its anchor and the anchor state reads "STATE_COVER".
void TaskSmartFight::OnDangerDirection(int32_t /*direction*/)
{
    if (m_State != STATE_FIRE_POINT || m_FirePoint == nullptr || m_Parent == nullptr)
        return;
    if (!IsHoldingAnchor(m_FirePoint))
        return;
    const logic::Conditions* conditions = m_Parent->GetConditions();
    const ConditionsRegCache* cache = conditions != nullptr ? conditions->GetCache() : nullptr;
    // The register is looked up by name, and a name absent from the cache gives VESK_INVALID. A
    // valid one implies that conditions is not null, so the next line may use it.
    const uint32_t reg = cache != nullptr ? cache->GetStringCache().Find("ANCHOR_STATE") : VESK_INVALID;
    const char* anchorState = reg != VESK_INVALID ? conditions->GetString(reg) : nullptr;
    Player* player = WatchedPlayer();
    if (anchorState != nullptr && player != nullptr && strcasecmp(anchorState, "STATE_COVER") == 0)
        firepointsafety::MarkUnsafe(m_FirePoint, player, UNSAFE_COVER_TIME);
}

bool TaskSmartFight::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    StateTask::OnEvent(kind, first, second);
    // The event carries an untyped pointer, so the parent is cast to Object first; comparing
    // another base's address could fail for the same NPC. Other events end here, after the base
    // class has had them.
    if (kind != 1 || m_Parent == nullptr || first.GetPointer() != static_cast<const void*>(static_cast<Object*>(m_Parent)))
        return true;
    Player* player = WatchedPlayer();
    if (m_State != STATE_FIRE_POINT || m_FirePoint == nullptr || player == nullptr)
        return true;
    // The NPC fell at its fire point: that point and those round it are unsafe for a while.
    firepointsafety::MarkUnsafe(m_FirePoint, player, UNSAFE_OWN_TIME);
    auto* analyzer = FindComponent<FirePositionAnalyzer>();
    if (analyzer == nullptr)
        return true;
    const Vector3 c = m_FirePoint->GetPosition();
    Box3 box;
    box.min = Vector3(c.x - UNSAFE_NEAR_HALF_XZ, c.y - UNSAFE_NEAR_HALF_Y, c.z - UNSAFE_NEAR_HALF_XZ);
    box.max = Vector3(c.x + UNSAFE_NEAR_HALF_XZ, c.y + UNSAFE_NEAR_HALF_Y, c.z + UNSAFE_NEAR_HALF_XZ);
    FirePoint* near[UNSAFE_NEAR_MAX] = {};
    const int32_t count = analyzer->FindFirePositions(box, player, near, int32_t(UNSAFE_NEAR_MAX),
                                                      HasFirePointWorker::SEARCH_FLAGS);
    // The NPC's own point is skipped because it already has UNSAFE_OWN_TIME. The others get less
    // time the farther they lie from it, down to 0 in box corners beyond the radius.
    for (int32_t i = 0; i < count; ++i)
        if (near[i] != nullptr && near[i] != m_FirePoint)
            firepointsafety::MarkUnsafe(near[i], player, NearUnsafeTime(AIDistance(near[i]->GetPosition(), c)));
    return true;
}

// ---- the fire-point worker ----

void TaskSmartFight::StartWorker()
{
    if (m_Parent == nullptr)
        return;
    auto* service = FindComponent<ServiceThread>();
    if (service == nullptr || service->GetNumWorkers() >= MAX_QUEUED_JOBS)
        return;
    HasFirePointWorker* worker = HasFirePointWorker::New(m_Parent, GetUid());
    if (worker == nullptr)
        return;
    worker->SetPriority(IAsyncWorker::PRIORITY_LOW);
    service->AddWorker(worker);
    m_Worker = worker; // the reference New gave
}

// Setting the pointer to null makes a second call harmless, so the destructor can call this
// whether or not OnAsyncMessage already has.
void TaskSmartFight::ReleaseWorker()
{
    if (m_Worker == nullptr)
        return;
    m_Worker->Release();
    m_Worker = nullptr;
}

void TaskSmartFight::OnAsyncMessage(int32_t id, const utility::Variant* value)
{
    if (uint32_t(id) != HasFirePointWorker::ASYNC_KIND)
        return;
    // The job that answers is over: the next period may queue the next one. A pending job is a
    // newer one (the answer came late, after the task took the old one's answer itself).
    if (m_Worker != nullptr && m_Worker->GetState() != IAsyncWorker::STATE_PENDING)
        ReleaseWorker();
    VESK_ASSERT_TEXT(value != nullptr && value->Type == utility::Variant::VARIANT_TYPE_BOOL,
                     "v.Type == Variant::VARIANT_TYPE_BOOL");
    // The finished worker is released before this test, so an answer of the wrong type still frees
    // the place for the next job and merely leaves the register as it was.
    if (value == nullptr || value->Type != utility::Variant::VARIANT_TYPE_BOOL || m_Parent == nullptr)
        return;
    enemyinfo::WriteBool(m_Parent, COND_NEAR_FIRE_POINT, "ACTOR_NEAR_FIRE_POINT", value->GetBool());
}

} // namespace Vesk::kavrel::ai
