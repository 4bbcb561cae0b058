// The smart fight's states: the policies each one sets, the point queries (cover, assault,
// manoeuvre, escape) and their answers, the fire point answer, paths, the end of moves and the
// per-step work with the fire-point worker.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskCurrentPlayer.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/combat/AI_TaskSmartFight.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

using npcmove::AIDistance;

namespace
{
// A uniform draw in [0, 1], both ends included when Rand() spans 0 to VESK_RAND_MAX. A test such
// as Draw() < 0.4 therefore passes about two times in five.
float Draw()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}

// The heading of a horizontal direction; false when it is too short to have one.
bool HeadingOf(const Vector3& from, const Vector3& to, float* angle)
{
    // The height difference is dropped before measuring, so a point straight above or below has no
    // heading, however far away it is.
    Vector3 d = to - from;
    d.y = 0.0f;
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // Written as a negated comparison so that a NaN length fails as well; isfinite then catches
    // infinity. On false the caller's angle is left untouched, which lets FacePoint keep its own
    // fallback.
    if (!(length >= 0.01f) || !std::isfinite(length))
        return false;
    *angle = utility::Angle(d * (1.0f / length)).Get();
    return true;
}

// The arguments are half extents: 50 and 10 give a box 100 wide in x and z and 20 high, centred on
// c.
Box3 BoxAround(const Vector3& c, float xz, float y)
{
    Box3 box;
    box.min = Vector3(c.x - xz, c.y - y, c.z - xz);
    box.max = Vector3(c.x + xz, c.y + y, c.z + xz);
    return box;
}

// The radius of the potentials round the NPC: its distance to the enemy; before the NPC has
// measured it, the distance to the enemy's place (a field potential of no radius is refused, and
// the empiric field of the masks needs its point).
float PotentialRadius(const Actor* npc)
{
    // The distance the NPC has measured wins; zero or less counts as not measured yet.
    if (npc->GetEnemyDistance() > 0.0f)
        return npc->GetEnemyDistance();
    const Object* enemy = npc->GetEnemy();
    const float d = enemy != nullptr ? npcmove::AIDistance(npc->GetPositionRef(), enemy->GetPositionRef()) : 0.0f;
    // Never below 1: no enemy gives 0, and a NaN distance fails the comparison, so both end as 1.
    // An enemy 0.5 away also gives 1, one 80 away gives 80.
    return d > 1.0f && std::isfinite(d) ? d : 1.0f;
}

// The query regions and masks.
constexpr float NEAR_HALF_XZ = 50.0f;
// The near box goes round the NPC himself (cover, manoeuvre, escape); the player box below goes
// round the place where the enemy was last known to be (assault, player field copy).
constexpr float NEAR_HALF_Y = 10.0f;
constexpr float PLAYER_HALF_XZ = 60.0f;
constexpr float PLAYER_HALF_Y = 30.0f;
constexpr uint32_t COVER_MASK = 0x4401B;
constexpr uint32_t ASSAULT_MASK = 0x4881B;
constexpr uint32_t PLAYER_FIELD_MASK = 0x1;
constexpr uint32_t FLAGS_COVER_ASSAULT = 0x7FD;
constexpr uint32_t FLAGS_MANOEUVRE_ESCAPE = 0x5FD;
constexpr float FIX_WEIGHT = 0.25f;
constexpr uint32_t FIELD_FOUR = 4;
constexpr float FOLLOW_SCATTER = 10.0f;
constexpr float COVER_SCATTER = 5.0f;
constexpr float CLOSE_PLAYER = 50.0f;
constexpr float TRACE_LIFT = 15.0f;
// Distances for the run to a fire point. Below FIRE_POINT_NEAR a kneeling NPC just finishes the
// way; beyond FIRE_POINT_FAR, with the player beyond PLAYER_FAR, he may choose the quiet approach.
constexpr float FIRE_POINT_NEAR = 60.0f;
constexpr float FIRE_POINT_FAR = 100.0f;
constexpr float PLAYER_FAR = 200.0f;
constexpr float APPROACH_CHANCE = 0.4f;
// The quiet approach is broken off for a firing run only while more than this distance is left to
// the point; nearer than that the NPC finishes the way as he began it.
constexpr float APPROACH_END = 80.0f;
// The condition register that UpdateState fills with the finished worker's answer.
constexpr uint32_t COND_NEAR_FIRE_POINT = 34;
} // namespace

// Note the argument order: head, body, pitch. The stand, fire and move policies are not touched,
// so a state that needs particular ones has to set them itself after this call.
void TaskSmartFight::Stand3(uint32_t head, uint32_t body, uint32_t pitch)
{
    BaseNPC& npc = *m_Parent;
    npc.SetStatusKind(BaseNPC::STATUS_STAND);
    npc.SetPolicy(BaseNPC::BODY_POLICY, body);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, head);
    npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, pitch);
}

// Turns the body towards a point without disturbing the other policies. When the point gives no
// heading (the NPC stands on it, or it is right above him) his present angle is used, so he keeps
// facing the same way.
void TaskSmartFight::FacePoint(const Vector3& point)
{
    float angle = 0.0f;
    if (!HeadingOf(m_Parent->GetPositionRef(), point, &angle))
        angle = utility::Angle(m_Parent->GetAngle()).Get();
    // A status that carries the body policy alone, so the others stay as they are.
    BaseNPC::PolicyStatus status;
    // Taking over the kind the NPC is already switching to keeps this call from changing it; the
    // mask starts empty so that the body policy is the one entry added.
    status.dwStatusKind = m_Parent->GetNewStatusKind();
    status.dwPolicyMask = 0;
    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    status.fBodyAngle = angle;
    m_Parent->SetPolicyStatus(status);
}

// ---- entering a state ----

void TaskSmartFight::EnterState(int32_t state)
{
    // The assertion reports the missing NPC; the test after it still ends the call where the
    // assertion lets execution go on.
    VESK_ASSERT_TEXT(m_Parent != nullptr, "npc != NULL");
    if (m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    // Manual reload is the rule for the states here. OnFirePointAnswer switches it off once the
    // fire point's actions are queued, and entering the next state brings it back at this line.
    npc.SetManualReload(true);
    // Templates and actions belong to the state being left. They go before the switches below,
    // because a case may start a custom animation or an immediate query whose set-up must survive.
    m_Parent->ResetMoveTemplates();
    ResetActions();
    // Several states below (reloading, following, assaulting, cover, escape) set the fire policy
    // only when the NPC fires aggressively. Without this step a neutral NPC would go through them
    // still neutral.
    if (npc.GetStatus().dwPolicy[BaseNPC::FIRE_POLICY] == BaseNPC::FIRE_POLICY_NEUTRAL)
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    // These states are not the kneeling, manoeuvre or pause ones. An NPC who comes into one of
    // them while kneeling starts the kneel timer, which counts from this moment.
    switch (state)
    {
    case STATE_SHOOT:
    case STATE_WAIT:
    case STATE_RELOAD:
    case STATE_FOLLOW:
    case STATE_ASSAULT:
    case STATE_ASSAULT_AROUND:
    case STATE_FIRE_POINT:
    case STATE_ASSAULT_COMMAND:
    case STATE_COVER:
    case STATE_COVER_WAIT:
        if (npc.GetStatus().dwPolicy[BaseNPC::STAND_POLICY] == BaseNPC::STAND_POLICY_KNEEL)
            m_KneelTimer.Start();
        break;
    default:
        break;
    }
    // Taken once, after the neutral policy has been raised, and used by the cases below in two
    // ways: idle, reloading and the manoeuvre go to ready to fire, while following, assaulting and
    // cover step down to attentive.
    const bool aggressive = AggressiveFire();
    switch (state)
    {
    case STATE_IDLE:
    {
        Stand3(BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS, BaseNPC::BODY_POLICY_SIMPLE_FIRING,
               BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY);
        const EnemyInformation* info = GetInformation();
        // Without enemy information the NPC counts as not seeing, so he is ready to fire only if
        // he was already firing aggressively.
        const bool sees = info != nullptr && info->HasFlag(EnemyInformation::F_SEE);
        npc.SetPolicy(BaseNPC::FIRE_POLICY,
                      sees || aggressive ? BaseNPC::FIRE_POLICY_READY_TO_FIRE : BaseNPC::FIRE_POLICY_ATTENTIVE);
        // The running flag ends here, while F_CASUAL_PAUSE stays set: the two flags are raised
        // together but do not fall together.
        m_TaskFlags &= ~F_CASUAL_PAUSE_RUNNING;
        break;
    }
    case STATE_SHOOT:
    case STATE_KNEEL_SHOOT:
        Stand3(BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS, BaseNPC::BODY_POLICY_SIMPLE_FIRING,
               BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY);
        if (state == STATE_KNEEL_SHOOT)
        {
            // A kneeling shooter is turned to the player at once. The manager's active player is
            // used here, not the watched player the other states ask for.
            npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
            Manager* manager = m_Parent->GetManager();
            Player* current = manager != nullptr ? manager->GetActivePlayer() : nullptr;
            if (current != nullptr)
            {
                Vector3 d = current->GetPositionRef() - npc.GetPositionRef();
                const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // Guards the division below and the heading: a player at the same spot, or exactly
                // above or below, has no horizontal direction, and then the body angle is left as
                // it was.
                if (length > 1e-6f && std::isfinite(length) && (d.x != 0.0f || d.z != 0.0f))
                {
                    // As in FacePoint, a status holding the body policy alone, but with the firing
                    // policy instead of simple rotation, so the body set-up of this state is kept
                    // and just gets its angle.
                    BaseNPC::PolicyStatus status;
                    status.dwStatusKind = npc.GetNewStatusKind();
                    status.dwPolicyMask = 0;
                    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_FIRING);
                    status.fBodyAngle = utility::Angle(d * (1.0f / length)).Get();
                    npc.SetPolicyStatus(status);
                }
            }
        }
        // Shooting starts at ready to fire. UpdateState raises it to the aggressive policy once
        // the state has lasted longer than the limit for the weapon and stance.
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_READY_TO_FIRE);
        break;
    case STATE_WAIT:
    case STATE_KNEEL_WAIT:
        Stand3(BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS, BaseNPC::BODY_POLICY_SIMPLE_FIRING,
               BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY);
        // Waiting standing and waiting kneeling differ in this policy alone.
        npc.SetPolicy(BaseNPC::STAND_POLICY,
                      state == STATE_WAIT ? BaseNPC::STAND_POLICY_NORMAL : BaseNPC::STAND_POLICY_KNEEL);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        break;
    case STATE_RELOAD:
    case STATE_KNEEL_RELOAD:
        Stand3(BaseNPC::HEAD_POLICY_FROM_ENEMY, BaseNPC::BODY_POLICY_SIMPLE_FIRING,
               BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        // An aggressive NPC drops to ready to fire for the reload; another one keeps the policy he
        // came with.
        if (aggressive)
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_READY_TO_FIRE);
        npc.SetPolicy(BaseNPC::STAND_POLICY,
                      state == STATE_RELOAD ? BaseNPC::STAND_POLICY_NORMAL : BaseNPC::STAND_POLICY_KNEEL);
        // With manual reload switched on at the top, the reload is asked for here, after the
        // stance has been chosen.
        npc.SendEvent(BaseNPC::EVENT_RELOAD_WEAPON);
        break;
    case STATE_ESCAPE_MANEUVER:
        // The escape is the one manoeuvre whose point is found during the entry itself; the other
        // queries are answered later through OnQueryResult.
        EnterEscape();
        break;
    // The NPC keeps the standing status while the query runs. The move, strafe and body policies
    // come with the answer, when the direction is known.
    case STATE_TACTICAL_MANEUVER:
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::FIRE_POLICY,
                      aggressive ? BaseNPC::FIRE_POLICY_READY_TO_FIRE : BaseNPC::FIRE_POLICY_ATTENTIVE);
        QueryManoeuvre();
        break;
    // The three states ask the same query. They part in OnQueryResult, where following and
    // assaulting around take a copy of the player field, and in OnStateMoveEnd, where following
    // never marks the assault as refused.
    case STATE_FOLLOW:
    case STATE_ASSAULT:
    case STATE_ASSAULT_AROUND:
        Stand3(BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS, BaseNPC::BODY_POLICY_MOVEMENT_FIRING,
               BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        if (aggressive)
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        QueryAssault();
        break;
    case STATE_CASUAL_PAUSE:
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        // A rifle is held attentively during the pause; any other weapon class stays ready to
        // fire.
        npc.SetPolicy(BaseNPC::FIRE_POLICY, npc.GetFire().m_WeaponClass == BaseNPC::Fire::WEAPON_CLASS_RIFLE
                                                ? BaseNPC::FIRE_POLICY_ATTENTIVE
                                                : BaseNPC::FIRE_POLICY_READY_TO_FIRE);
        Stand3(BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS, BaseNPC::BODY_POLICY_SIMPLE_FIRING,
               BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
        // Both flags go up together: one says that a pause has been taken, the other that it is
        // still going on. Entering idle lowers the second.
        m_TaskFlags |= F_CASUAL_PAUSE | F_CASUAL_PAUSE_RUNNING;
        m_Parent->HandleVoice(VOICE_CASUAL_PAUSE, nullptr, -1, false);
        break;
    case STATE_FIRE_POINT:
    {
        // The point of an earlier visit is no longer his: until the answer gives him one, the
        // registers read no point (they read the old one's worth against the player).
        m_FirePoint = nullptr;
        Player* player = WatchedPlayer();
        auto* analyzer = FindComponent<FirePositionAnalyzer>();
        // Without a player to fight or an analyzer to ask, no answer would ever come. Refusing at
        // once closes the state for a while, so that the logic does not choose it again straight
        // away.
        if (player == nullptr || analyzer == nullptr)
        {
            RefuseFirePoint();
            break;
        }
        // The analyzer answers through the actor with this value as the request.
        analyzer->AddQuery(m_Parent, GetUid(), player);
        break;
    }
    case STATE_ASSAULT_COMMAND:
    {
        // The animation is named by the declaration, so it may be missing or empty; the NPC then
        // just stands and faces the enemy.
        const char* animation =
            m_Declaration != nullptr ? m_Declaration->FindCustomString("AssaultCommandAnimation") : nullptr;
        npc.SetStatusKind(BaseNPC::STATUS_STAND);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        const EnemyInformation* info = GetInformation();
        // He faces the last known place of the enemy, not the player's real position. When no
        // place is known the body policy is plain standing.
        if (info != nullptr && info->GetLastEnemyLocation().IsSet())
            FacePoint(info->GetLastEnemyLocation().Get());
        else
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        if (animation != nullptr && animation[0] != '\0')
            npc.DoCustomAnimation(animation);
        break;
    }
    // The policies here are for the time until the cover point is known; OnStateSetPath replaces
    // most of them when the path arrives.
    case STATE_COVER:
        Stand3(BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS, BaseNPC::BODY_POLICY_MOVEMENT_FIRING,
               BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY);
        if (aggressive)
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        QueryCover();
        break;
    case STATE_COVER_WAIT:
    {
        Stand3(BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS, BaseNPC::BODY_POLICY_SIMPLE_FIRING,
               BaseNPC::BODY_PITCH_POLICY_WATCH_ENEMY);
        npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        // FacePoint runs last because it replaces the body policy that Stand3 has just set with a
        // simple rotation. With no watched player the firing policy stays.
        if (Player* player = WatchedPlayer())
            FacePoint(player->GetPositionRef());
        break;
    }
    default:
        break;
    }
}

// ---- the point queries ----

void TaskSmartFight::QueryCover()
{
    // Without the field or the service nothing is asked and no answer follows; the state then
    // lasts until the logic leaves it.
    auto* field = FindComponent<TacticalField>();
    auto* service = FindComponent<TacticalService>();
    if (field == nullptr || service == nullptr)
        return;
    const Vector3& at = m_Parent->GetPositionRef();
    // The scope holds the shared field while this task's region, mask and weights are in it. The
    // request has to be made before the scope ends, since it takes the field as set up here.
    TacticalField::LockScope scope(field, m_Parent, BoxAround(at, NEAR_HALF_XZ, NEAR_HALF_Y), COVER_MASK);
    scope->SetTraceHeights(17.0f, 17.0f);
    scope->SetFixPoint(at, PotentialRadius(m_Parent), FIX_WEIGHT);
    scope->SetWeight(TacticalField::FIELD_STATIC_OBSTACLES, 0.4f);
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    filter.methodFlags = FLAGS_COVER_ASSAULT;
    // The answer comes back later through OnQueryResult. The uid goes along as the request.
    service->RequestRootPointQuery(m_Parent, GetUid(), at, 10.0f, 150.0f, 10.0f, 150.0f, field, &filter);
}

// Asks for a point near the enemy's last known place. The region lies there, while the fix and
// empiric potentials are centred on the NPC, with his distance to the enemy as radius.
void TaskSmartFight::QueryAssault()
{
    auto* field = FindComponent<TacticalField>();
    auto* service = FindComponent<TacticalService>();
    const EnemyInformation* info = GetInformation();
    // An enemy alone is not enough: the region needs a last known location, and reading one that
    // is not set has to be avoided.
    if (field == nullptr || service == nullptr || m_Parent->GetEnemy() == nullptr || info == nullptr ||
        !info->GetLastEnemyLocation().IsSet())
        return;
    const Vector3& at = m_Parent->GetPositionRef();
    const Box3 region = BoxAround(info->GetLastEnemyLocation().Get(), PLAYER_HALF_XZ, PLAYER_HALF_Y);
    TacticalField::LockScope scope(field, m_Parent, region, ASSAULT_MASK);
    scope->SetTraceHeights(8.0f, 16.0f);
    scope->SetFixPoint(at, PotentialRadius(m_Parent), FIX_WEIGHT);
    scope->SetEmpiricPoint(at, PotentialRadius(m_Parent), FIX_WEIGHT);
    scope->SetWeight(TacticalField::FIELD_STATIC_OBSTACLES, 0.3f);
    scope->SetWeight(FIELD_FOUR, 0.4f);
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    filter.methodFlags = FLAGS_COVER_ASSAULT;
    service->RequestTargetQuery(m_Parent, GetUid(), region, field, &filter);
}

// Asks for a step of a random length that grows with the distance to the enemy. The same mask and
// weights as for the assault are used, but in the box round the NPC.
void TaskSmartFight::QueryManoeuvre()
{
    // By the header's formula the radius lies between 15 and 25 at an enemy distance of 40, and
    // between 60 and 70 at 300, the draw deciding the last 10.
    const float radius = ManoeuvreRadius(m_Parent->GetEnemyDistance(), Draw());
    // Stored before the test below, so the getter reports -1 for a manoeuvre that asked nothing
    // instead of the radius of an earlier one.
    m_LastManoeuvreRadius = radius;
    auto* field = FindComponent<TacticalField>();
    auto* service = FindComponent<TacticalService>();
    if (radius < 0.0f || field == nullptr || service == nullptr)
        return;
    const Vector3& at = m_Parent->GetPositionRef();
    TacticalField::LockScope scope(field, m_Parent, BoxAround(at, NEAR_HALF_XZ, NEAR_HALF_Y), ASSAULT_MASK);
    scope->SetTraceHeights(8.0f, 16.0f);
    scope->SetFixPoint(at, PotentialRadius(m_Parent), FIX_WEIGHT);
    scope->SetEmpiricPoint(at, PotentialRadius(m_Parent), FIX_WEIGHT);
    scope->SetWeight(TacticalField::FIELD_STATIC_OBSTACLES, 0.3f);
    scope->SetWeight(FIELD_FOUR, 0.4f);
    TacticalService::NavigateFilter filter;
    filter.actor = m_Parent;
    filter.methodFlags = FLAGS_MANOEUVRE_ESCAPE;
    service->RequestStepQuery(m_Parent, GetUid(), at, radius, field, &filter);
}

// The immediate query: the caller gets the point on return and nothing arrives in OnQueryResult
// for it. When nothing is found the answer keeps its defaults, running without strafing.
TaskSmartFight::EscapeAnswer TaskSmartFight::QueryEscape()
{
    EscapeAnswer answer;
    auto* field = FindComponent<TacticalField>();
    auto* service = FindComponent<TacticalService>();
    if (field == nullptr || service == nullptr)
        return answer;
    const Vector3& at = m_Parent->GetPositionRef();
    TacticalService::Result found;
    {
        // The inner block ends the hold on the field as soon as the search is done, before the
        // aiming below.
        TacticalField::LockScope scope(field, m_Parent, BoxAround(at, NEAR_HALF_XZ, NEAR_HALF_Y), COVER_MASK);
        scope->SetTraceHeights(16.0f, 16.0f);
        scope->SetWeight(TacticalField::FIELD_STATIC_OBSTACLES, 0.4f);
        TacticalService::NavigateFilter filter;
        filter.actor = m_Parent;
        filter.methodFlags = FLAGS_MANOEUVRE_ESCAPE;
        found = service->FindBestPoint(at, ESCAPE_RADIUS, field, &filter);
    }
    answer.found = found.found;
    answer.point = found.point;
    // The move and strafe depend on where the point lies relative to the enemy, so they are worked
    // out for a found point alone.
    if (answer.found)
        AimAtEnemy(answer.point, &answer.move, &answer.strafe);
    return answer;
}

// Prepares the escape in two stages: the NPC first stands with the move already set up, then
// UpdateState lets him go when the escape pause has run out.
void TaskSmartFight::EnterEscape()
{
    const EscapeAnswer answer = QueryEscape();
    // Tested before the pause and the policies are touched, so a failed search leaves no timer
    // running.
    if (!answer.found)
    {
        SetState(STATE_IDLE, false);
        return;
    }
    BaseNPC& npc = *m_Parent;
    const ActorAttributes& settings = enemyinfo::ActorSettings();
    const bool machineGun = (npc.GetFire().m_WeaponFlags & BaseNPC::Fire::WF_ACTIVE_MACHINEGUN) != 0;
    // The limit depends on the weapon in hand, a machine gun or anything else, and is set before
    // the start so that the timer runs against the right one.
    m_EscapePause.SetLimit(machineGun ? settings.SmartFightEscapeMachineGunTime : settings.SmartFightEscapePistolTime);
    m_EscapePause.Start();
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
    npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
    npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_ARRIVE);
    npc.SetPolicy(BaseNPC::MOVE_POLICY, answer.move);
    npc.SetPolicy(BaseNPC::STRAFE_POLICY, answer.strafe);
    if (AggressiveFire())
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    // A point equal to his own position gives no direction to turn to, and a zero vector is taken
    // as no point; in both cases the old turn target stays.
    if (answer.point != npc.GetPositionRef() && answer.point != Vector3::ZERO)
        npc.SetTurnTarget(answer.point);
    // Standing for now. UpdateState switches the status to moving and the body to simple movement
    // later, and relies on the move, strafe and arrive policies set above.
    npc.SetStatusKind(BaseNPC::STATUS_STAND);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
}

// ---- answers ----

// The field's counted base is not the first of its bases: when g++ 12 guesses the field's type
// while inlining its release, it takes the deleting destructor's pointer, which the virtual call
// adjusts to the whole object, for a pointer into the object's middle.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
// Gives back the task's one reference and clears the pointer, so calling it again does nothing.
void TaskSmartFight::ReleasePlayerField()
{
    if (m_PlayerField == nullptr)
        return;
    m_PlayerField->Release();
    m_PlayerField = nullptr;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Copies the player potentials round the enemy's last known place into m_PlayerField. The old copy
// goes first, so after a failure the pointer is null and the caller can tell by that.
bool TaskSmartFight::MakePlayerField()
{
    ReleasePlayerField();
    auto* field = FindComponent<TacticalField>();
    const EnemyInformation* info = GetInformation();
    if (field == nullptr || info == nullptr || !info->GetLastEnemyLocation().IsSet())
        return false;
    // The scope must still be open when the copy is created below: it is the field with this
    // region and mask that is copied.
    TacticalField::LockScope scope(field, m_Parent,
                                   BoxAround(info->GetLastEnemyLocation().Get(), PLAYER_HALF_XZ, PLAYER_HALF_Y),
                                   PLAYER_FIELD_MASK);
    scope->SetTraceHeights(8.0f, 16.0f);
    TacticalFieldAsync* copy = TacticalFieldAsync::Create(field);
    if (copy == nullptr)
        return false;
    m_PlayerField = copy; // made held once, by the task
    return true;
}

// Takes the answer of a point query and turns it into movement. The meaning comes from the state
// the task is in when the answer arrives; a state without a case here ignores it.
void TaskSmartFight::OnQueryResult(const QueryResult* result)
{
    if (result == nullptr || m_Parent == nullptr || !ClockKnown())
        return;
    // The tactical service's and the fire position analyzer's answers reach the task through the
    // actor as their result record.
    const auto* answer = reinterpret_cast<const TacticalService::Result*>(result);
    BaseNPC& npc = *m_Parent;
    switch (m_State)
    {
    case STATE_TACTICAL_MANEUVER:
    {
        if (!answer->found)
        {
            SetState(STATE_IDLE, false);
            return;
        }
        // Starting values for AimAtEnemy, which gets both by pointer and may replace them.
        uint32_t move = BaseNPC::MOVE_POLICY_RUN;
        uint32_t strafe = BaseNPC::STRAFE_POLICY_IDLE;
        AimAtEnemy(answer->point, &move, &strafe);
        npc.SetPolicy(BaseNPC::MOVE_POLICY, move);
        npc.SetPolicy(BaseNPC::STRAFE_POLICY, strafe);
        npc.SetStatusKind(BaseNPC::STATUS_MOVE);
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        npc.SetPolicy(BaseNPC::BODY_PITCH_POLICY, BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_ARRIVE);
        if (answer->point != npc.GetPositionRef() && answer->point != Vector3::ZERO)
            npc.SetTurnTarget(answer->point);
        const EnemyInformation* info = GetInformation();
        // The enemy counts as close when his position is known, whatever the distance, or when his
        // last known place is less than 50 away. The location is read only after the test that it
        // is set.
        const bool close = info != nullptr && (info->HasFlag(EnemyInformation::F_KNOW_POSITION) ||
                                               (info->GetLastEnemyLocation().IsSet() &&
                                                AIDistance(info->GetLastEnemyLocation().Get(), npc.GetPositionRef()) <
                                                    CLOSE_PLAYER));
        if (close)
        {
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC);
            return;
        }
        // With the enemy not close, any of the four firing policies comes down to ready to fire.
        // An NPC who was attentive is left so and does not start firing because of the move.
        const uint32_t fire = npc.GetStatus().dwPolicy[BaseNPC::FIRE_POLICY];
        if (fire == BaseNPC::FIRE_POLICY_AGGRESIVE || fire == BaseNPC::FIRE_POLICY_READY_TO_FIRE ||
            fire == BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC || fire == BaseNPC::FIRE_POLICY_AGGRESIVE_CUSTOM)
        {
            npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_READY_TO_FIRE);
            if (Player* player = WatchedPlayer())
            {
                Vector3 toPoint = answer->point - npc.GetPositionRef();
                Vector3 toPlayer = player->GetPositionRef() - npc.GetPositionRef();
                toPoint.y = 0.0f;
                toPlayer.y = 0.0f;
                const float a = std::sqrt(toPoint.x * toPoint.x + toPoint.z * toPoint.z);
                const float b = std::sqrt(toPlayer.x * toPlayer.x + toPlayer.z * toPlayer.z);
                // The cosine of the angle between the way to the point and the way to the player;
                // below zero means more than 90 degrees apart, so he is moving away and only stays
                // attentive. With the point at (10, 0) and the player at (-20, 5) the product is
                // -200, so he does. The length tests prevent a division by zero.
                if (a > 1e-6f && b > 1e-6f && (toPoint.x * toPlayer.x + toPoint.z * toPlayer.z) / (a * b) < 0.0f)
                    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
            }
        }
        return;
    }
    case STATE_FOLLOW:
    case STATE_ASSAULT_AROUND:
    case STATE_ASSAULT:
    case STATE_COVER:
    {
        if (!answer->found)
        {
            SetState(STATE_IDLE, false);
            return;
        }
        // These two states hand the path search a finish record together with the field copy; a
        // plain assault and cover go straight to the point.
        const bool keepField = m_State == STATE_FOLLOW || m_State == STATE_ASSAULT_AROUND;
        // A path without a finish record needs no field copy: the last one goes.
        if (keepField)
            MakePlayerField();
        else
            ReleasePlayerField();
        Vector3 target = answer->point;
        if (auto* navigate = FindComponent<NavigateService>())
        {
            // Starts at zero, so the target is the exact answer unless the service supplies a
            // scatter. Cover asks for half the scatter of the others, 5 against 10.
            Vector3 offset(0.0f, 0.0f, 0.0f);
            navigate->GetRandomPointNearWayPoint(offset, target, m_State == STATE_COVER ? COVER_SCATTER : FOLLOW_SCATTER,
                                                 nullptr);
            target = target + offset;
        }
        // The second test matters: MakePlayerField can fail, and then the path is searched to the
        // same target without a finish record.
        if (keepField && m_PlayerField != nullptr)
        {
            FinishRecord record;
            record.direction = Vector3(0.0f, 0.0f, 1.0f);
            SetFinish(&record);
            FindPath(target, 0, m_PlayerField);
        }
        else
            FindPath(target, 0, nullptr);
        return;
    }
    case STATE_FIRE_POINT:
        OnFirePointAnswer(answer->found, answer->point);
        return;
    default:
        return;
    }
}

void TaskSmartFight::RefuseFirePoint()
{
    // Each refusal keeps the state closed for what is left of the pause and 5 s more.
    float left = 0.0f;
    if (m_FirePointPause.IsActive() && !m_FirePointPause.IsExpired())
        left = m_FirePointPause.GetLimit() - m_FirePointPause.GetTime();
    // The first refusal gives a limit of 5 s. A second one 2 s later finds 3 s left and sets 8 s,
    // counted from its own start, so quick refusals add up.
    m_FirePointPause.SetLimit(left + FIRE_POINT_REFUSE_TIME);
    m_FirePointPause.Start();
    SetState(STATE_IDLE, false);
}

// Decides whether the NPC may take the point and how he runs to it. After the refusals, the first
// matching case wins: under fire, kneeling close by, view blocked, a quiet approach by chance, and
// last a run with the weapon in use.
void TaskSmartFight::OnFirePointAnswer(bool found, const Vector3& point)
{
    BaseNPC& npc = *m_Parent;
    auto* navigate = FindComponent<NavigateService>();
    // The analyzer gives a position, not an object; the nearest waypoint marked as a fire point
    // leads back to the object. No answer, no service, no waypoint and a waypoint without a fire
    // point all end as null and are refused below.
    const WayPoint* waypoint = found && navigate != nullptr ? navigate->FindNearestWayPoint(point, WayPoint::F_FIRE_POINT) : nullptr;
    FirePoint* fp = waypoint != nullptr ? waypoint->m_FirePoint : nullptr;
    Player* player = WatchedPlayer();
    // A point marked unsafe for the player is refused as one that was not found.
    if (fp == nullptr || (player != nullptr && firepointsafety::IsUnsafe(fp, player)))
    {
        RefuseFirePoint();
        return;
    }
    // An occupied point is not a refusal: the NPC goes idle but the pause is not lengthened, so he
    // may ask again sooner.
    if (fp->IsBinded())
    {
        SetState(STATE_IDLE, true);
        return;
    }
    // The anchor actions walk the NPC to the fire point, snap and turn him onto it and run its
    // class's cover and fire cycle until it ends; the point is taken while they are queued. A
    // fire point without a kind object queues nothing: nothing more is done.
    if (!AddAnchorActions(fp, int32_t(GetRunPolicy()), int32_t(BaseNPC::BODY_POLICY_MOVEMENT_FIRING)))
        return;
    // The base set-up for the run. The cases below override parts of it and return, so their order
    // matters as much as their content.
    npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC);
    npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS);
    npc.SetManualReload(false);
    // An approach flag from an earlier visit must not carry over; the cases below set it again
    // where it applies.
    m_TaskFlags &= ~F_FIRE_POINT_APPROACH;
    // Recorded only now that the actions are queued, so a point that was refused, occupied or
    // without a kind is never taken for the NPC's own.
    m_FirePoint = fp;
    const uint32_t run = GetRunPolicy();
    const bool crouch = run == BaseNPC::MOVE_POLICY_RUN_CROUCH;
    const IFirePoint* fireClass = fp->GetFirePointClass();
    // The cast gives null for a missing class or one of another type, and such a point counts as
    // free. Only a class with the wall flag makes it a wall point.
    const auto* baseClass = dynamic_cast<const BaseFirePoint*>(fireClass);
    const bool free = baseClass == nullptr || (baseClass->GetFlags() & BaseFirePoint::F_WALL_FIRE_POINT) == 0;
    npc.SetPolicy(BaseNPC::MOVE_POLICY, run);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_MOVEMENT_FIRING);

    // Under fire, getting there comes first: no aimed move template, plain movement and attentive
    // fire. He crouches only if the run policy is the crouched one and the point is not a wall
    // point.
    if (UnderFire())
    {
        m_Parent->ResetMoveTemplates();
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        npc.SetPolicy(BaseNPC::MOVE_POLICY, run);
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        npc.SetPolicy(BaseNPC::STAND_POLICY,
                      crouch && free ? BaseNPC::STAND_POLICY_KNEEL : BaseNPC::STAND_POLICY_NORMAL);
        return;
    }
    const float d1 = AIDistance(npc.GetPositionRef(), fp->GetPosition());
    // Without a player the distance is 0, which fails the PLAYER_FAR test below and so rules out
    // the chance approach.
    const float d2 = player != nullptr ? AIDistance(npc.GetPositionRef(), player->GetPositionRef()) : 0.0f;
    // Stays false without a player or a world to trace in. The ray runs between points lifted 15
    // above both positions, so that it does not start at floor level.
    bool blocked = false;
    if (player != nullptr)
        if (auto* world = FindComponent<WorldWrapper>())
            blocked = world->TraceRay(npc.GetPositionRef() + Vector3(0.0f, TRACE_LIFT, 0.0f),
                                      player->GetPositionRef() + Vector3(0.0f, TRACE_LIFT, 0.0f), 1);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    const bool kneels = npc.GetStatus().dwPolicy[BaseNPC::STAND_POLICY] == BaseNPC::STAND_POLICY_KNEEL;
    // Already kneeling and less than 60 from a free point: he covers the short rest without
    // looking for the enemy, standing up only when the run policy is not crouched.
    if (kneels && free && d1 < FIRE_POINT_NEAR)
    {
        m_Parent->ResetMoveTemplates();
        npc.SetPolicy(BaseNPC::MOVE_POLICY, run);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        npc.SetPolicy(BaseNPC::STAND_POLICY, crouch ? BaseNPC::STAND_POLICY_KNEEL : BaseNPC::STAND_POLICY_NORMAL);
        return;
    }
    if (blocked)
    {
        const EnemyInformation* info = GetInformation();
        // For a wall point with the enemy's position known, the policies set so far are kept:
        // upright, simple movement and attentive fire.
        if (!free && info != nullptr && info->HasFlag(EnemyInformation::F_KNOW_POSITION))
            return;
        m_Parent->ResetMoveTemplates();
        npc.SetPolicy(BaseNPC::MOVE_POLICY, run);
        npc.SetPolicy(BaseNPC::STAND_POLICY, crouch ? BaseNPC::STAND_POLICY_KNEEL : BaseNPC::STAND_POLICY_NORMAL);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        // The flag lets UpdateState turn this run into a firing one when the enemy comes into
        // sight. With 60 or less to go it is not worth setting.
        if (d1 > FIRE_POINT_NEAR)
            m_TaskFlags |= F_FIRE_POINT_APPROACH;
        return;
    }
    // The draw comes last, so a random number is used up only when both distances fit. With the
    // point 120 away, the player 250 away and a draw of 0.3 he goes quietly; a draw of 0.5 gives
    // the firing run.
    if (d1 > FIRE_POINT_FAR && d2 > PLAYER_FAR && Draw() < APPROACH_CHANCE)
    {
        m_Parent->ResetMoveTemplates();
        npc.SetPolicy(BaseNPC::MOVE_POLICY, run);
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_DEFAULT);
        npc.SetPolicy(BaseNPC::STAND_POLICY,
                      crouch && free ? BaseNPC::STAND_POLICY_KNEEL : BaseNPC::STAND_POLICY_NORMAL);
        m_TaskFlags |= F_FIRE_POINT_APPROACH;
        return;
    }
    // The open case: nothing in between and no quiet approach, so the firing policies replaced
    // above are put back and the move template is aimed at the enemy.
    npc.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC);
    AimMoveTemplate();
}

// Sets the NPC moving once the path asked for in OnQueryResult is there. A null path means that
// none was found, and the task falls back to idle for a new choice.
void TaskSmartFight::OnStateSetPath(int32_t state, IPath* path)
{
    if (m_Parent == nullptr || !ClockKnown())
        return;
    if (path == nullptr)
    {
        SetState(STATE_IDLE, false);
        return;
    }
    BaseNPC& npc = *m_Parent;
    // The way to a fire point is the anchor actions' own path.
    if (state != STATE_FOLLOW && state != STATE_ASSAULT && state != STATE_ASSAULT_AROUND && state != STATE_COVER)
        return;
    npc.SetStatusKind(BaseNPC::STATUS_MOVE);
    npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
    npc.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC);
    npc.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    npc.SetPath(path);
    AimMoveTemplate();
    // He watches the enemy on the way only if he knows of the player; otherwise the head follows
    // the default policy.
    npc.SetPolicy(BaseNPC::HEAD_POLICY,
                  KnowsPlayer() ? BaseNPC::HEAD_POLICY_FROM_ENEMY_ALWAYS : BaseNPC::HEAD_POLICY_DEFAULT);
}

void TaskSmartFight::OnStateMoveEnd(int32_t state)
{
    VESK_ASSERT_TEXT(m_Parent != nullptr, "npc != NULL");
    if (m_Parent == nullptr || !ClockKnown())
        return;
    const EnemyInformation* info = GetInformation();
    const bool sees = info != nullptr && info->HasFlag(EnemyInformation::F_SEE);
    switch (state)
    {
    case STATE_ESCAPE_MANEUVER:
        // After an escape he waits kneeling if he has lost sight of the enemy. If he still sees
        // him, or has no enemy information at all, the task goes idle and chooses anew.
        SetState(info != nullptr && !sees ? int32_t(STATE_KNEEL_WAIT) : int32_t(STATE_IDLE), true);
        break;
    case STATE_TACTICAL_MANEUVER:
        SetState(STATE_IDLE, true);
        break;
    case STATE_ASSAULT:
    case STATE_ASSAULT_AROUND:
        // The assault got to its point and the enemy is not in sight there, which is noted before
        // falling through. Following enters below this line and leaves the flag alone.
        if (!sees)
            m_TaskFlags |= F_ASSAULT_REFUSED;
        [[fallthrough]];
    case STATE_FOLLOW:
        // An even chance between shooting upright and kneeling.
        SetState(Draw() < 0.5f ? int32_t(STATE_SHOOT) : int32_t(STATE_KNEEL_SHOOT), true);
        break;
    case STATE_COVER:
        SetState(STATE_COVER_WAIT, true);
        break;
    default:
        break;
    }
}

// ---- every step ----

void TaskSmartFight::UpdateState(int32_t state, float stateTime)
{
    if (m_Parent == nullptr)
        return;
    BaseNPC& npc = *m_Parent;
    // A job that is over without reaching the task (its answer dropped, or it finished without
    // one) gives its place to the next: its answer, when it has one, is taken here.
    if (m_Worker != nullptr && m_Worker->GetState() != IAsyncWorker::STATE_PENDING)
    {
        // Only a finished job with a BOOL result changes the register. A job that ended without an
        // answer leaves the last value standing.
        if (m_Worker->GetState() == IAsyncWorker::STATE_DONE &&
            m_Worker->GetResult().Type == utility::Variant::VARIANT_TYPE_BOOL)
            enemyinfo::WriteBool(m_Parent, COND_NEAR_FIRE_POINT, "ACTOR_NEAR_FIRE_POINT", m_Worker->GetResult().GetBool());
        // Releasing comes before the timer test, so a job that ended in this step makes room for
        // the next one in the same step.
        ReleaseWorker();
    }
    // A timer that never ran counts as due, so the first step of a new task already asks.
    if (!m_WorkerTimer.IsActive() || m_WorkerTimer.IsExpired())
    {
        // Restarted even when a job is still pending: the period passes again before the next try,
        // and the task never holds more than one job.
        m_WorkerTimer.Start();
        if (m_Worker == nullptr)
            StartWorker();
    }
    const EnemyInformation* info = GetInformation();
    // Renewed only while the enemy is seen. When sight is lost the last value stays, and that is
    // what makes it the last seen point.
    if (info != nullptr && info->HasFlag(EnemyInformation::F_SEE) && info->GetLastEnemyLocation().IsSet())
    {
        m_LastSeenPoint.valid = true;
        m_LastSeenPoint.point = info->GetLastEnemyLocation().Get();
    }
    if (state == STATE_SHOOT || state == STATE_KNEEL_SHOOT)
    {
        // Once the policy is aggressive there is nothing left to time, and the limits need not be
        // looked up.
        if (npc.GetStatus().dwPolicy[BaseNPC::FIRE_POLICY] != BaseNPC::FIRE_POLICY_AGGRESIVE)
        {
            const ActorAttributes& settings = enemyinfo::ActorSettings();
            const bool machineGun = (npc.GetFire().m_WeaponFlags & BaseNPC::Fire::WF_ACTIVE_MACHINEGUN) != 0;
            const float limit = state == STATE_SHOOT
                                    ? (machineGun ? settings.SmartFightShootMachineGunTime : settings.SmartFightShootPistolTime)
                                    : (machineGun ? settings.SmartFightKneelShootMachineGunTime
                                                  : settings.SmartFightKneelShootPistolTime);
            // The limit is strict and counts from the entry of the state; there are four of them,
            // for machine gun or other weapon, standing or kneeling.
            if (stateTime > limit)
                npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE);
        }
        return;
    }
    if (state == STATE_ESCAPE_MANEUVER)
    {
        // The second stage of the escape. Stopping the timer makes the switch happen once; later
        // steps find it inactive and leave the movement alone.
        if (m_EscapePause.IsActive() && m_EscapePause.IsExpired())
        {
            m_EscapePause.Stop();
            npc.SetStatusKind(BaseNPC::STATUS_MOVE);
            npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        }
        return;
    }
    // What follows concerns the walk to the fire point. While the NPC stands or already holds the
    // anchor, his policies belong to the anchor actions and are not touched.
    if (state != STATE_FIRE_POINT || npc.GetStatus().dwStatusKind != BaseNPC::STATUS_MOVE || IsHoldingAnchor(nullptr))
        return;
    // The same change as in OnFirePointAnswer when fire starts during the run, repeated in each
    // step while it lasts. Here the stance depends on the point alone: upright for a wall point,
    // kneeling otherwise.
    if (UnderFire())
    {
        m_Parent->ResetMoveTemplates();
        npc.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
        npc.SetPolicy(BaseNPC::MOVE_POLICY, GetRunPolicy());
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
        if (m_FirePoint != nullptr)
        {
            const auto* baseClass = dynamic_cast<const BaseFirePoint*>(m_FirePoint->GetFirePointClass());
            const bool wall = baseClass != nullptr && (baseClass->GetFlags() & BaseFirePoint::F_WALL_FIRE_POINT) != 0;
            npc.SetPolicy(BaseNPC::STAND_POLICY, wall ? BaseNPC::STAND_POLICY_NORMAL : BaseNPC::STAND_POLICY_KNEEL);
        }
        // Clearing the flag here also keeps the test below from turning the run back into a firing
        // one in the same step.
        m_TaskFlags &= ~F_FIRE_POINT_APPROACH;
    }
    using EI = EnemyInformation;
    // The quiet approach ends when the enemy's form and position are known and he is in sight,
    // with more than 80 still to go. At 90 the NPC changes to the firing run; at 70 he runs on as
    // before.
    if ((m_TaskFlags & F_FIRE_POINT_APPROACH) != 0 && info != nullptr && info->HasFlag(EI::F_KNOW_FORM) &&
        info->HasFlag(EI::F_KNOW_POSITION) && info->HasFlag(EI::F_SEE) && m_FirePoint != nullptr &&
        AIDistance(m_FirePoint->GetPosition(), npc.GetPositionRef()) > APPROACH_END)
    {
        m_TaskFlags &= ~F_FIRE_POINT_APPROACH;
        npc.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC);
        AimMoveTemplate();
    }
}

} // namespace Vesk::kavrel::ai
