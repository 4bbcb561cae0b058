/*
 * Decides whether a guard may throw a grenade at a player and works out the throw: where to stand,
 * where to release, how fast and at what point. CanThrowGrenade applies the switches, timers and
 * belief tests, then TryThrowAtTarget runs EvaluateThrow, once indoors or for several target
 * heights in an open area. EvaluateThrow gets a pair of points from FindThrow, which plans either
 * a free lob or a pass through a portal chosen by FindPassage, and then checks chance, distance,
 * nearby guards, speed and the simulated flight. Both timers are shared by all guards:
 * NotifyThrown must be called after a throw to start the interval, and UpdateAsync must run for
 * the throttle to end. Room -1 stands for the outdoors throughout.
 */
#include "AI/tactics/AI_GrenadeAnalyzer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_AttributesTactical.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_Template.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"
#include "World/IWorld.h"

namespace Vesk::kavrel::ai
{

namespace
{
const Vector3 UP(0.0f, 1.0f, 0.0f);
constexpr int32_t AI_TRACE = 0;
// The throttle of throttled requests.
constexpr float THROTTLE_TIME = 1.0f;
// Where the guard believes the player to be against where he is.
constexpr float BELIEF_NEAR = 30.0f;
constexpr float BELIEF_SAME_ROOM = 100.0f;
// Target heights tried in open ground.
constexpr float TARGET_HEIGHTS[] = {0.0f, 6.5f, 13.0f, 19.5f};
// The hand above the feet, outdoors and indoors.
constexpr float RELEASE_OUTDOORS = 17.0f;
constexpr float RELEASE_INDOORS = 13.0f;
// How far from the target point a simulated grenade may come to rest when the player is outdoors.
constexpr float REST_TOLERANCE = 35.0f;
// Lifts the resting point off the floor before the room test, so that a point lying on the room's
// boundary is not judged by rounding.
constexpr float REST_PROBE = 5.0f;
// Aiming noise: by the throw's length and by its height difference.
constexpr float NOISE_FROM = 50.0f;
// Noise grows from none at a length of 50 to full at 500.
constexpr float NOISE_LENGTH_SPAN = 450.0f;
// Noise fades from full at a height difference of 50 to none at 200.
constexpr float NOISE_HEIGHT_SPAN = 150.0f;
// Guards too near the landing.
constexpr float NEAR_OPEN = 70.0f;
constexpr float NEAR_SEEN = 50.0f;
// Open areas: a hall larger than this counts as the outdoors.
constexpr float HALL_X = 250.0f;
constexpr float HALL_Y = 80.0f;
constexpr float HALL_Z = 250.0f;
// The portal search.
constexpr int32_t MAX_ROOM_PORTALS = 10;
// A cosine of 0.9 is a half angle of about 26 degrees round the portal's normal.
constexpr float PORTAL_CONE_COS = 0.9f;
// A thrower and target closer than this need a blocked line between them to be worth a throw
// through the portal.
constexpr float PORTAL_PAIR_DISTANCE = 100.0f;
// Candidates round an outdoor origin.
const Vector3 OUTDOOR_SEARCH(50.0f, 10.0f, 50.0f);
constexpr uint32_t SKIP_WAYPOINT_FLAG = 0x2;
constexpr uint32_t STAND_METHOD = 0x3D;
constexpr uint32_t WAY_METHOD = 0x5;
// The guard's state bit of "Grenade/OutdoorOnlyAnimating".
constexpr uint32_t ANIMATING_STATE = 0x1;

using npcmove::AIDistance;

float Draw()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Null means that no override is set. The pointer is borrowed, and the release store pairs with
// the acquire load in Settings, so a reader on another thread sees the contents written before the
// store.
std::atomic<const TacticalAttributes*> g_Override{nullptr};

// The signed distance of p from the portal's vertical plane, across the ground.
float PlaneSide(const Vector3& p, const Vector3& centre, const Vector3& normal)
{
    // Height is ignored and the normal is not normalised. Callers use only the sign of a product
    // of two results: positive for the same side, negative for opposite sides, zero for a point on
    // the plane.
    return (p.x - centre.x) * normal.x + (p.z - centre.z) * normal.z;
}

float DistanceSq(const Vector3& a, const Vector3& b)
{
    return (a - b).GetSquaredLength();
}

// A guard without a client actor or template counts as having no grenade.
bool GrenadeNamed(Actor* guard)
{
    BaseCombatActor* client = guard->GetClientActor();
    const BaseActorTemplate* templ = client != nullptr ? client->GetActorTemplate() : nullptr;
    return templ != nullptr && !templ->m_GrenadeName.Empty();
}
} // namespace

// Looks in a fixed order: the override, then the attribute set of the template manager, then
// built-in defaults. The result is a reference, so a lookup does not copy the settings.
const TacticalAttributes& GrenadeAnalyzer::Settings()
{
    if (const TacticalAttributes* chosen = g_Override.load(std::memory_order_acquire))
        return *chosen;
    static const TacticalAttributes defaults;
    TemplateManager* templates = TemplateManager::Get();
    if (templates == nullptr || !templates->HasAttributes(TacticalAttributes::SetId))
        return defaults;
    const TacticalAttributes* set = templates->Get<TacticalAttributes>();
    return set != nullptr ? *set : defaults;
}

// The settings are not copied, so they must outlive their use as the override. Passing null
// returns to the normal lookup.
void GrenadeAnalyzer::OverrideSettings(const TacticalAttributes* settings)
{
    g_Override.store(settings, std::memory_order_release);
}

// ---- component -------------------------------------------------------------------------------

void GrenadeAnalyzer::UpdateAsync()
{
    // CanThrowGrenade tests only whether this timer is active, not its age, so throttled requests
    // stay refused until this step stops it.
    if (m_ThrottleTimer.IsActive() && m_ThrottleTimer.IsLater(THROTTLE_TIME))
        m_ThrottleTimer.Stop();
}

bool GrenadeAnalyzer::Save(ISave* stream)
{
    return Serialize(nullptr, stream);
}

bool GrenadeAnalyzer::Load(ILoad* stream)
{
    return Serialize(stream, nullptr);
}

// One routine serves both directions, chosen by which stream is not null. If Begin fails, the
// timers are left as they were.
bool GrenadeAnalyzer::Serialize(ILoad* loader, ISave* saver)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(loader, saver, SAVE_VERSION, 0))
        return false;
    if (saver != nullptr)
    {
        // The order of the two timers is part of the saved format and must match the loads below.
        pass.Save(m_ThrowTimer);
        pass.Save(m_ThrottleTimer);
        return !pass.HasError();
    }
    // Loaded timers wait in the set of connected timers for the load's end, so they load in
    // place; a broken block puts the old ones back.
    const utility::Timer keptThrow = m_ThrowTimer;
    const utility::Timer keptThrottle = m_ThrottleTimer;
    pass.Load(m_ThrowTimer);
    pass.Load(m_ThrottleTimer);
    if (!pass.HasError())
        return true;
    // The half-loaded timers leave the set of connected timers first, before the old values are
    // copied back over them.
    m_ThrowTimer.Disconnect();
    m_ThrottleTimer.Disconnect();
    m_ThrowTimer = keptThrow;
    m_ThrottleTimer = keptThrottle;
    return false;
}

// ---- decisions -------------------------------------------------------------------------------

bool GrenadeAnalyzer::CanThrowGrenade(Player* player, Actor* guard, GrenadeThrow* out, bool throttled,
                                      bool checkInterval)
{
    // The settings are fetched once here for the gates below. Passing all of them does not start
    // the throw interval; only NotifyThrown does that.
    const TacticalAttributes& settings = Settings();
    if (m_Manager == nullptr || guard == nullptr || (m_Manager->GetFlags() & Manager::F_GRENADES_DISABLED) != 0 ||
        !settings.GrenadeEnabled || m_Manager->IsCheatEnable(IManager::CHEAT_INVISIBLE))
        return false;
    // The request uses up the throttle here, even if a later test refuses it. As the timer belongs
    // to the analyzer, one guard's throttled request also holds back those of the others for about
    // a second.
    if (throttled)
    {
        if (m_ThrottleTimer.IsActive())
            return false;
        m_ThrottleTimer.Start();
    }
    if (player == nullptr || (player->GetFlags() & Player::F_HIT_ACTOR) != 0)
        return false;
    // The interval depends on where this guard and player stand now, not on where the last grenade
    // was thrown. Once it has passed, the timer stops and no guard waits again until the next
    // NotifyThrown. Without checkInterval the timer is neither read nor stopped.
    if (checkInterval && m_ThrowTimer.IsActive())
    {
        const float interval = IsInSameOpenArea(guard, player) ? settings.GrenadeGlobalOutdoorInterval
                                                                : settings.GrenadeGlobalIndoorInterval;
        if (!m_ThrowTimer.IsLater(interval))
            return false;
        m_ThrowTimer.Stop();
    }
    if (!GrenadeNamed(guard))
        return false;
    // With no recorded location the belief falls back to the true position, which makes the
    // distance zero and lets the guard through.
    const Vector3 truePosition = player->GetPositionRef();
    const EnemyInformation* info = guard->GetEnemyInfo(player->GetIndex());
    const Vector3 believed =
        info != nullptr && info->GetLastEnemyLocation().IsSet() ? info->GetLastEnemyLocation().v : truePosition;
    // A belief 20 units off passes in any room, one 60 units off only if the last known room is
    // the player's current one, and one 120 units off fails. The negated condition also refuses a
    // distance that is not a number.
    const float d = AIDistance(believed, truePosition);
    const bool inRoom = info == nullptr || info->GetLastEnemyRoom() == uint32_t(player->GetRoom());
    if (!(d <= BELIEF_NEAR || (d <= BELIEF_SAME_ROOM && inRoom)))
        return false;
    // The belief only gates the throw; the aim is taken from the player's true position.
    return TryThrowAtTarget(player, guard, out);
}

// The guard is ignored because the interval is common to all of them.
void GrenadeAnalyzer::NotifyThrown(Actor*)
{
    m_ThrowTimer.Start();
}

// Two different rooms are not one open area, however large they are. Rooms -1 and 0 count as open
// without a look at their size.
bool GrenadeAnalyzer::IsOpenArea(int32_t roomA, int32_t roomB)
{
    if (roomA != roomB)
        return false;
    if (roomA == -1 || roomA == 0)
        return true;
    WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
    if (world == nullptr)
        return false;
    // All three sides must exceed their limits: a hall of 300 by 100 by 300 is open, while one of
    // 300 by 70 by 300 is too low. The box starts zeroed, so a box left unfilled gives a closed
    // room.
    Box3 box{};
    world->GetRoomBox(roomA, box);
    const Vector3 size = box.max - box.min;
    return size.x > HALL_X && size.y > HALL_Y && size.z > HALL_Z;
}

bool GrenadeAnalyzer::IsInSameOpenArea(Actor* a, Object* target)
{
    VESK_ASSERT_TEXT(a != nullptr, "a != NULL");
    if (a == nullptr || target == nullptr)
        return false;
    return IsOpenArea(a->GetRoom(), target->GetRoom());
}

// An inactive relax timer counts as zero time, so any positive relax setting then refuses the
// throw.
bool GrenadeAnalyzer::TryThrowAtTarget(Player* player, Actor* guard, GrenadeThrow* out)
{
    const utility::Timer& relax = player->GetRelaxTimer();
    const float relaxed = relax.IsActive() ? relax.GetTime() : 0.0f;
    if (relaxed < Settings().GrenadePlayerRelaxTime)
        return false;
    const Vector3 at = player->GetPositionRef();
    if (!IsInSameOpenArea(guard, player))
        return EvaluateThrow(player, guard, out, at);
    // The first height that works wins. The chance is drawn afresh for each height that finds a
    // pair of points, so with a probability of 0.5 and all four heights getting that far, at least
    // one draw succeeds in about 94 percent of cases.
    for (float height : TARGET_HEIGHTS)
        if (EvaluateThrow(player, guard, out, at + UP * height))
            return true;
    return false;
}

// The output is written only after every test has passed, so on false the caller's structure is
// unchanged.
bool GrenadeAnalyzer::EvaluateThrow(Player* player, Actor* actor, GrenadeThrow* output, const Vector3& target)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    VESK_ASSERT_TEXT(output != nullptr, "output != NULL");
    if (actor == nullptr || output == nullptr || player == nullptr)
        return false;
    const TacticalAttributes& settings = Settings();
    ThrowPoints points;
    if (!FindThrow(actor->GetPositionRef(), target, &points, actor->GetRoom(), player->GetRoom()))
        return false;
    const bool open = IsInSameOpenArea(actor, player);
    if (settings.GrenadeOutdoorOnlyAnimating && open &&
        (actor->GetBaseActorState().StateWord & ANIMATING_STATE) == 0)
        return false;
    const float probability = open ? settings.GrenadeOutdoorProbability : settings.GrenadeIndoorProbability;
    // A probability of 0.3 refuses draws below 0.7, and a probability of 1 refuses none.
    if (Draw() < 1.0f - probability)
        return false;
    // This limit holds indoors as well, despite the setting's name.
    if (AIDistance(actor->GetPositionRef(), player->GetPositionRef()) > settings.GrenadeOutdoorMaxDistance)
        return false;
    // Nearness is measured to the player, not to the planned landing point. The thrower is not
    // skipped, so if he is in the list and stands in the player's closed room, or within 70 units
    // in the open, he blocks his own throw.
    if (ActorManager* actors = m_Manager->GetComponent<ActorManager>())
    {
        for (uint32_t i = 0; i < actors->NumActors(); ++i)
        {
            Actor* other = actors->GetActor(i);
            // The player's own actor is the target's body, not a guard in danger.
            if (other == nullptr || other == m_Manager->GetPlayerActor(player->GetIndex()) ||
                static_cast<BaseEntity*>(other->GetClientActor()) == player->GetActorEntity())
                continue;
            if (IsNearTarget(other, player))
                return false;
        }
    }
    // The height follows the room number alone, so a guard in a large hall uses the indoor height
    // although the hall counts as an open area.
    const Vector3 release =
        points.throwPoint + UP * (actor->GetRoom() == -1 ? RELEASE_OUTDOORS : RELEASE_INDOORS);
    Vector3 velocity;
    if (!ComputeThrowVelocity(release, points.passPoint, points.targetPoint, &velocity))
        return false;
    const float speed = velocity.GetLength();
    if (speed > settings.GrenadeMaximumVelocity || speed < settings.GrenadeMinimumVelocity)
        return false;
    Vector3 rest;
    uint32_t flags = 0;
    // The flight is simulated with the exact velocity. The aiming noise comes later, so the
    // grenade may land away from the rest point tested here.
    SimulateFlight(release, velocity, &rest, nullptr, &flags);
    WorldWrapper* world = m_Manager->GetComponent<WorldWrapper>();
    // For a player outdoors the grenade must stop near the target point. For a player indoors it
    // is enough that it stops anywhere in his room, but a throw from outdoors that rebounds off a
    // wall is refused.
    if (player->GetRoom() == -1)
    {
        if (AIDistance(rest, points.targetPoint) > REST_TOLERANCE)
            return false;
    }
    else if (world == nullptr || !world->IsInRoom(player->GetRoom(), rest + UP * REST_PROBE) ||
             (actor->GetRoom() == -1 && (flags & FLIGHT_WALL_REBOUND) != 0))
        return false;

    output->releasePoint = release;
    output->throwPoint = points.throwPoint;
    output->velocity = velocity;
    output->targetPoint = points.targetPoint;

    // Noise changes the speed and keeps the direction. For a length of 275, a height difference of
    // 40 and a noise setting of 40, a is 0.5 and b is 1, so the speed shifts by at most 20 either
    // way. Subtracting two draws makes small shifts likelier than large ones.
    if (open)
    {
        const float D = AIDistance(points.throwPoint, points.targetPoint);
        const float a = D > NOISE_FROM ? Clamp01((D - NOISE_FROM) / NOISE_LENGTH_SPAN) : 0.0f;
        const float e = std::fabs(points.throwPoint.y - points.targetPoint.y);
        const float b = e > NOISE_FROM ? 1.0f - Clamp01((e - NOISE_FROM) / NOISE_HEIGHT_SPAN) : 1.0f;
        const float u1 = Draw();
        const float u2 = Draw();
        float noisy = speed + (u1 - u2) * settings.GrenadePhysicsNoise * a * b;
        // The noise may slow a throw down to the slowest one allowed, never turn it round.
        noisy = std::max(noisy, std::max(settings.GrenadeMinimumVelocity, 0.0f));
        VESK_ASSERT_TEXT(speed != 0.0f, "fScalar != 0.0f");
        output->velocity = velocity * (noisy / speed);
    }
    return true;
}

// In a shared closed room any distance counts as near. From another room a guard is near only if
// the enemy is a player whom he sees within 50 units; the type test there is what makes the cast
// to Player valid.
bool GrenadeAnalyzer::IsNearTarget(Actor* actor, Object* enemy)
{
    VESK_ASSERT_TEXT(enemy != nullptr, "enemy != NULL");
    if (actor == nullptr || enemy == nullptr)
        return false;
    const float d = AIDistance(actor->GetPositionRef(), enemy->GetPositionRef());
    if (IsInSameOpenArea(actor, enemy))
        return d < NEAR_OPEN;
    if (enemy->GetRoom() == actor->GetRoom())
        return true;
    if (enemy->GetType() == Object::OBJECT_TYPE_PLAYER)
    {
        const EnemyInformation* info = actor->GetEnemyInfo(static_cast<Player*>(enemy)->GetIndex());
        if (info != nullptr && info->HasFlag(EnemyInformation::F_SEE))
            return d < NEAR_SEEN;
    }
    return false;
}

// ---- the throw's geometry --------------------------------------------------------------------

bool GrenadeAnalyzer::FindThrow(const Vector3& from, const Vector3& to, ThrowPoints* output, int32_t fromRoom,
                                int32_t toRoom)
{
    // Settles the rooms, picks the passage, gathers candidate points for both ends and returns the
    // first pair that fits, not the best one.
    VESK_ASSERT_TEXT(output != nullptr, "output != NULL");
    WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
    if (output == nullptr || world == nullptr)
        return false;
    if (fromRoom == ROOM_LOOKUP)
        fromRoom = world->GetRoomId(from);
    if (toRoom == ROOM_LOOKUP)
        toRoom = world->GetRoomId(to);
    ThrowPassage passage;
    if (!FindPassage(&passage, from, to, fromRoom, toRoom))
        return false;
    // Both pointers are null together, which tells the position checks that there is no portal.
    // They point into the local passage and must not be kept beyond this call.
    const Vector3* centre = passage.hasPortal ? &passage.portalCenter : nullptr;
    const Vector3* normal = passage.hasPortal ? &passage.portalNormal : nullptr;
    // Sides of 3 and 2 give 6 and are refused, while 3 and -2 give -6 and pass. FindPassage makes
    // this test only when one end is outdoors, so here it matters for two indoor rooms.
    if (passage.hasPortal &&
        PlaneSide(from, passage.portalCenter, passage.portalNormal) *
                PlaneSide(to, passage.portalCenter, passage.portalNormal) >
            0.0f)
        return false;
    Vector3 targets[MAX_CANDIDATES];
    Vector3 throwers[MAX_CANDIDATES];
    // With a portal the flags include CHECK_FIRST_ONLY, so each search yields at most one point
    // and the loops below try a single pair. Without one, up to MAX_CANDIDATES points are tried
    // for each end.
    const uint32_t numTargets =
        FindThrowPositions(to, targets, MAX_CANDIDATES, passage.targetFlags, centre, normal, toRoom);
    if (numTargets == 0)
        return false;
    const uint32_t numThrowers =
        FindThrowPositions(from, throwers, MAX_CANDIDATES, passage.throwerFlags, centre, normal, fromRoom);
    if (numThrowers == 0)
        return false;
    for (uint32_t t = 0; t < numTargets; ++t)
    {
        for (uint32_t s = 0; s < numThrowers; ++s)
        {
            const Vector3& a = throwers[s];
            const Vector3& b = targets[t];
            if (!passage.hasPortal)
            {
                if (!CanLob(a, b))
                    continue;
                output->throwPoint = a;
                output->targetPoint = b;
                // The pass point must stay the same as the apex that CanLob has just tested, or
                // the throw would follow an unchecked path. Points 200 units apart give a pass
                // point 50 above their middle.
                output->passPoint = (a + b) * 0.5f + UP * ((b - a).GetLength() / 4.0f);
                return true;
            }
            // A short throw with a clear straight line is refused; the line check runs only for
            // pairs closer than the limit.
            const bool apart = (b - a).GetLength() >= PORTAL_PAIR_DISTANCE || IsLineBlocked(a, b);
            // This is stricter than the earlier test: a point exactly on the portal's plane gives
            // zero and is refused.
            const bool across = PlaneSide(a, passage.portalCenter, passage.portalNormal) *
                                    PlaneSide(b, passage.portalCenter, passage.portalNormal) <
                                0.0f;
            if (!apart || !across)
                continue;
            VESK_ASSERT_TEXT(centre != nullptr, "v_info.pMidCenter != NULL");
            output->throwPoint = a;
            output->targetPoint = b;
            output->passPoint = passage.portalCenter;
            return true;
        }
    }
    return false;
}

// Chooses between a free lob, when both ends share an open area, and the cheapest open portal. The
// flags it sets decide which checks FindThrowPositions applies to each end.
bool GrenadeAnalyzer::FindPassage(ThrowPassage* result, const Vector3& from, const Vector3& to, int32_t roomA,
                                  int32_t roomB)
{
    *result = ThrowPassage{};
    if (IsOpenArea(roomA, roomB))
    {
        // The thrower must be able to walk to his spot, whereas a target spot only needs a clear
        // line to the target.
        result->throwerFlags = CHECK_SIMPLE_WAY;
        result->targetFlags = CHECK_RAY;
        return true;
    }
    WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
    if (world == nullptr)
        return false;
    uint32_t common[MAX_ROOM_PORTALS];
    int32_t numCommon = 0;
    if (roomA != -1 && roomB != -1)
    {
        void* listA[MAX_ROOM_PORTALS] = {};
        void* listB[MAX_ROOM_PORTALS] = {};
        // The clamp keeps the loops inside the arrays whatever count is returned. The list entries
        // carry portal numbers in pointer form, not addresses to follow.
        const int32_t na = std::clamp(world->GetRoomObjects(roomA, listA, MAX_ROOM_PORTALS, 0, 0), 0, MAX_ROOM_PORTALS);
        const int32_t nb = std::clamp(world->GetRoomObjects(roomB, listB, MAX_ROOM_PORTALS, 0, 0), 0, MAX_ROOM_PORTALS);
        uint32_t idsA[MAX_ROOM_PORTALS];
        uint32_t idsB[MAX_ROOM_PORTALS];
        for (int32_t i = 0; i < na; ++i)
            idsA[i] = uint32_t(reinterpret_cast<uintptr_t>(listA[i]));
        for (int32_t i = 0; i < nb; ++i)
            idsB[i] = uint32_t(reinterpret_cast<uintptr_t>(listB[i]));
        // The set intersection needs both lists sorted. Its result is no longer than the shorter
        // list, so it fits the common array.
        std::sort(idsA, idsA + na);
        std::sort(idsB, idsB + nb);
        numCommon = int32_t(std::set_intersection(idsA, idsA + na, idsB, idsB + nb, common) - common);
    }
    else if (roomA != -1 || roomB != -1)
    {
        // With one end outdoors there is no second list to compare, so the portals of the indoor
        // room are the candidates. Two outdoor ends have already returned as an open area.
        void* list[MAX_ROOM_PORTALS] = {};
        const int32_t known = roomA != -1 ? roomA : roomB;
        numCommon = std::clamp(world->GetRoomObjects(known, list, MAX_ROOM_PORTALS, 1, 0), 0, MAX_ROOM_PORTALS);
        for (int32_t i = 0; i < numCommon; ++i)
            common[i] = uint32_t(reinterpret_cast<uintptr_t>(list[i]));
    }
    const bool outdoorMode = roomA == -1 || roomB == -1;
    float best = 0.0f;
    bool found = false;
    for (int32_t i = 0; i < numCommon; ++i)
    {
        PortalInfo info;
        if (!world->GetPortal(common[i], &info) || world->GetWorld() == nullptr ||
            !world->GetWorld()->IsPortalOpen(WorldHandle(common[i])))
            continue;
        // The indoor room may have portals that do not lie between the two points, so those with
        // both points on one side are dropped.
        if (outdoorMode && PlaneSide(from, info.center, info.normal) * PlaneSide(to, info.center, info.normal) > 0.0f)
            continue;
        // Squared distances favour a portal midway: one 50 units from each end costs 5000, while
        // one at 10 and 90 costs 8200. On a tie the earlier portal stays.
        const float cost = DistanceSq(info.center, from) + DistanceSq(info.center, to);
        if (!found || cost < best)
        {
            found = true;
            best = cost;
            result->portalCenter = info.center;
            result->portalNormal = info.normal;
        }
    }
    if (!found)
        return false;
    result->hasPortal = true;
    result->throwerFlags = CHECK_SIMPLE_WAY | CHECK_PORTAL_RAY | CHECK_PORTAL_CONE | CHECK_FIRST_ONLY;
    result->targetFlags = CHECK_PORTAL_RAY | CHECK_PORTAL_CONE | CHECK_FIRST_ONLY;
    return true;
}

// Writes the origin first if it is valid, then waypoints in the order the navigation service
// returns them. The result is the number written, zero if none fits.
uint32_t GrenadeAnalyzer::FindThrowPositions(const Vector3& origin, Vector3* out, uint32_t max, uint32_t flags,
                                             const Vector3* portalCenter, const Vector3* portalNormal, int32_t room)
{
    VESK_ASSERT_TEXT(max > 1, "max > 1");
    if (out == nullptr || max <= 1 || m_Manager == nullptr)
        return 0;
    // This box serves the outdoors; for a room it is replaced by the room's own box, so the search
    // then covers the whole room.
    Box3 box{origin - OUTDOOR_SEARCH, origin + OUTDOOR_SEARCH};
    if (room != -1)
    {
        if (WorldWrapper* world = m_Manager->GetComponent<WorldWrapper>())
            world->GetRoomBox(room, box);
    }
    uint32_t count = 0;
    if (IsThrowPositionValid(origin, origin, flags, portalCenter, portalNormal, room))
    {
        out[count++] = origin;
        if ((flags & CHECK_FIRST_ONLY) != 0)
            return count;
    }
    NavigateService* navigation = m_Manager->GetComponent<NavigateService>();
    if (navigation == nullptr)
        return count;
    const WayPoint* waypoints[MAX_CANDIDATES];
    const int32_t found = navigation->GetAnyWayPointsInBox(box, waypoints, int32_t(MAX_CANDIDATES), false, false);
    // The waypoint array has its own capacity, so the output limit needs the separate test of
    // count.
    for (int32_t i = 0; i < found && count < max; ++i)
    {
        if ((waypoints[i]->GetFlag() & SKIP_WAYPOINT_FLAG) != 0)
            continue;
        const Vector3& candidate = waypoints[i]->GetPosition();
        if (!IsThrowPositionValid(origin, candidate, flags, portalCenter, portalNormal, room))
            continue;
        out[count++] = candidate;
        if ((flags & CHECK_FIRST_ONLY) != 0)
            break;
    }
    return count;
}

// Each flag adds one test and all requested tests must pass. The room test applies whatever the
// flags are, unless the room is ROOM_LOOKUP.
bool GrenadeAnalyzer::IsThrowPositionValid(const Vector3& origin, const Vector3& candidate, uint32_t flags,
                                           const Vector3* portalCenter, const Vector3* portalNormal, int32_t room)
{
    WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
    if (world == nullptr)
        return false;
    if (room != ROOM_LOOKUP && !world->IsInRoom(room, candidate))
        return false;
    const bool portal = portalCenter != nullptr && portalNormal != nullptr;
    if ((flags & CHECK_PORTAL_CONE) != 0)
    {
        if (!portal)
            return false;
        Vector3 d(candidate.x - portalCenter->x, 0.0f, candidate.z - portalCenter->z);
        Vector3 n(portalNormal->x, 0.0f, portalNormal->z);
        const float dl = d.GetLength();
        const float nl = n.GetLength();
        // A candidate straight above or below the portal's centre has no horizontal direction, and
        // the division below would be by zero.
        if (!(dl > 0.0f) || !(nl > 0.0f))
            return false;
        // At 100 units straight out from the portal a candidate may stand about 48 units to the
        // side. The absolute value accepts both faces of the portal, so the next test keeps the
        // candidate on the origin's side.
        if (std::fabs(d.Dot(n) / (dl * nl)) < PORTAL_CONE_COS)
            return false;
        if (PlaneSide(candidate, *portalCenter, *portalNormal) * PlaneSide(origin, *portalCenter, *portalNormal) <=
            0.0f)
            return false;
    }
    if ((flags & CHECK_PORTAL_RAY) != 0)
    {
        if (!portal)
            return false;
        const Vector3 start = candidate + UP * 5.0f;
        const Vector3 span = *portalCenter - start;
        const float length = span.GetLength();
        // The trace is shortened by one unit at each end. At a length of 2 or less the shortened
        // ends would meet or cross, so the way is taken as clear.
        if (length > 2.0f)
        {
            const Vector3 dir = span / length;
            if (world->TraceRay(start + dir, *portalCenter - dir, AI_TRACE))
                return false;
        }
    }
    if ((flags & CHECK_STAND) != 0)
    {
        NavigateService* navigation = m_Manager->GetComponent<NavigateService>();
        if (navigation == nullptr || !navigation->CheckPoint(candidate, STAND_METHOD, nullptr))
            return false;
    }
    // The trace runs from 5 above the candidate to 10 above the origin, so low obstacles between
    // them need not rule the spot out.
    if ((flags & CHECK_RAY) != 0 && world->TraceRay(candidate + UP * 5.0f, origin + UP * 10.0f, AI_TRACE))
        return false;
    if ((flags & CHECK_SIMPLE_WAY) != 0)
    {
        NavigateService* navigation = m_Manager->GetComponent<NavigateService>();
        if (navigation == nullptr || !navigation->IsSimpleWay(candidate, origin, WAY_METHOD, nullptr))
            return false;
    }
    return true;
}

// Stands in for the curved flight with two straight lines, from each end up to an apex a quarter
// of the distance above the middle. Without a world the answer is no.
bool GrenadeAnalyzer::CanLob(const Vector3& a, const Vector3& b)
{
    WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
    if (world == nullptr)
        return false;
    const Vector3 apex = (a + b) * 0.5f + UP * ((b - a).GetLength() / 4.0f);
    return !world->TraceRay(a, apex, AI_TRACE) && !world->TraceRay(b, apex, AI_TRACE);
}

bool GrenadeAnalyzer::IsLineBlocked(const Vector3& a, const Vector3& b)
{
    WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
    if (world == nullptr)
        return true;
    const Vector3 lift = UP * 10.0f;
    // The offset is the ground direction turned by a right angle: for a step of 20 along x it is
    // 20 along z, scaled to 5. If one point is directly above the other it is zero, and the three
    // lines coincide.
    Vector3 side(-(b.z - a.z), 0.0f, b.x - a.x);
    const float length = side.GetLength();
    side = length > 0.0f ? side * (5.0f / length) : Vector3(0.0f, 0.0f, 0.0f);
    const Vector3 offsets[3] = {Vector3(0.0f, 0.0f, 0.0f), side, side * -1.0f};
    for (const Vector3& offset : offsets)
        if (world->TraceRay(a + lift + offset, b + lift + offset, AI_TRACE))
            return true;
    return false;
}

} // namespace Vesk::kavrel::ai
