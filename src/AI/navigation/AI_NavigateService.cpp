/*
 * Decides whether a point or a straight segment is free to use, and picks waypoints near a point.
 * Queries go to the Space with a rough box, and filter callbacks then apply the exact test. Both
 * tests look first for what refuses (NPCs, players, obstacles) and then for what proves the ground
 * free (waypoint boxes, links, corridors, anchors), with bits of the method switching the steps.
 * The finders gather waypoints into stack arrays and fall back from strict conditions to looser
 * ones. Refusals are reported through NavigateInfo, which also names the asker, so that its own
 * bodies do not stand in its way.
 */
#include "AI/navigation/AI_NavigateService.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/manager/AI_AttributesNavigate.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/navigation/AI_Space.h"
#include "AI/manager/AI_Template.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr float INF = std::numeric_limits<float>::infinity();

// x, y and z are half extents: 75, 30, 75 gives a box 150 wide, 60 high and 150 deep.
Box3 BoxAround(const Vector3& p, float x, float y, float z)
{
    return Box3{Vector3(p.x - x, p.y - y, p.z - z), Vector3(p.x + x, p.y + y, p.z + z)};
}

// The faces belong to the box, so a point on the face shared by two boxes is inside both.
bool Inside(const Box3& b, const Vector3& p)
{
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z &&
           p.z <= b.max.z;
}

// Squared, so limits compared with it must be squares too.
float DistSq(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Leaves out y, the height; callers that care about height test it separately.
float GroundDistSq(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// What a waypoint query keeps.
struct WayPointFilter
{
    // With 0 the flags refuse nothing, whichever way except is set.
    uint32_t mask = 0;
    bool except = false; // flags hold no bit of the mask (else every bit)
    // Keep only waypoints whose free box holds the centre below.
    bool centreTest = false;
    bool skipBlocked = false;
    Vector3 centre{0.0f, 0.0f, 0.0f};
};

bool KeepWayPoint(const WayPoint* wp, const void* data)
{
    const WayPointFilter& f = *static_cast<const WayPointFilter*>(data);
    // A waypoint with flags 0x01 against mask 0x03 is dropped either way: with except because it
    // has one of the bits, without it because it lacks the other.
    if (f.except ? (wp->GetFlag() & f.mask) != 0 : (wp->GetFlag() & f.mask) != f.mask)
        return false;
    if (f.skipBlocked && wp->IsBlocked())
        return false;
    return !f.centreTest || Inside(wp->m_FreeBox, f.centre);
}

// An NPC as an upright cylinder: its base, half its box's x extent, its box's height.
bool NpcHoldsPoint(const Object* npc, const Vector3& p)
{
    const Box3& b = npc->GetBox();
    // A box 6 wide in x gives radius 3, so the point is held up to 3 units from the NPC's position
    // on the ground, whatever the box's z extent.
    const float r = (b.max.x - b.min.x) * 0.5f;
    const Vector3& base = npc->GetPositionRef();
    return GroundDistSq(p, base) <= r * r && p.y >= base.y && p.y <= base.y + (b.max.y - b.min.y);
}

// Which NPCs refuse: the motion byte rule of the method and the one left out.
struct NpcRule
{
    uint32_t method = 0;
    const Object* leftOut = nullptr;
    Vector3 point{0.0f, 0.0f, 0.0f};
};

// With both bits set every NPC passes. With neither it would act as if only moving ones were asked
// for, so callers test that at least one is set before they use it.
bool NpcMotionPasses(const Object* npc, uint32_t method)
{
    const bool still = npc->IsStill();
    const uint32_t bits = method & (NavigateService::USE_MOVING_ACTORS | NavigateService::USE_STATIC_ACTORS);
    if (bits == (NavigateService::USE_MOVING_ACTORS | NavigateService::USE_STATIC_ACTORS))
        return true;
    return bits == NavigateService::USE_STATIC_ACTORS ? still : !still;
}

// The Space's NPC filter names what to skip.
bool SkipNpcForPoint(const Object* npc, const void* data)
{
    const NpcRule& r = *static_cast<const NpcRule*>(data);
    // True means skip, so the conditions are negated: an NPC remains only if it is not the one
    // left out, its motion is asked for and it holds the point.
    return npc == r.leftOut || !NpcMotionPasses(npc, r.method) || !NpcHoldsPoint(npc, r.point);
}

// The opposite sense to SkipNpcForPoint: true keeps the NPC. The rule's point is not read here and
// may stay unset.
bool KeepNpcOnSegment(const Object* npc, const void* data)
{
    const NpcRule& r = *static_cast<const NpcRule*>(data);
    return npc != r.leftOut && NpcMotionPasses(npc, r.method);
}

// The asker's own bodies: its NPC for the NPC refusals, its player for the player refusal. A
// player's NPC body is the actor of his character; an NPC is controlled by the player whose
// character it drives.
void AskerBodies(Manager* manager, const NavigateInfo* info, const Object*& npc, const Object*& player)
{
    // Both are cleared first, so without an asker they stay null and no body is left out.
    npc = nullptr;
    player = nullptr;
    if (info == nullptr || info->pAsker == nullptr)
        return;
    const Object* asker = info->pAsker;
    if (asker->IsNpc())
    {
        npc = asker;
        // The player is looked up only when the NPC has an entity to look up by.
        player = asker->GetEntity() != nullptr ? manager->FindPlayer(asker->GetEntity()) : nullptr;
    }
    else if (asker->IsPlayer())
    {
        player = asker;
        if (BaseEntity* body = static_cast<const Player*>(asker)->GetActorEntity(); body != nullptr)
            npc = manager->FindActor(body);
    }
}

// The NPCs that may refuse by where they are heading: all but the one left out.
bool SkipLeftOut(const Object* npc, const void* leftOut)
{
    // A null leftOut matches no NPC, so nobody is skipped.
    return npc == leftOut;
}

// Half the box's x extent, or 1.5 for a box without width, so that a player never shrinks to a
// point. Both tests double the result, which makes the smallest refusal distance from that
// fallback 3 units.
float PlayerRadius(const Object* player)
{
    const Box3& b = player->GetBox();
    const float r = (b.max.x - b.min.x) * 0.5f;
    return r > 0.0f ? r : 1.5f;
}

bool ObstacleHolds(const DynamicObstacle* o, const Vector3& p)
{
    // The world-aligned bounds are a cheap first test; only points that pass are transformed into
    // the box's own axes.
    if (!Inside(o->m_Box.m_Bounds, p))
        return false;
    const Vector3 l = o->m_Box.m_WorldToBox.TransformPoint(p);
    // m_Size holds full extents and l is measured from the middle, hence the doubling: with a size
    // of 4, a local x of 2 is still inside and 2.1 is not.
    return std::fabs(2.0f * l.x) <= o->m_Box.m_Size.x && std::fabs(2.0f * l.y) <= o->m_Box.m_Size.y &&
           std::fabs(2.0f * l.z) <= o->m_Box.m_Size.z;
}

// The same two-step test as ObstacleHolds, for a bare oriented box.
bool CorridorHolds(const OBB& c, const Vector3& p)
{
    if (!Inside(c.m_Bounds, p))
        return false;
    const Vector3 l = c.m_WorldToBox.TransformPoint(p);
    return std::fabs(2.0f * l.x) <= c.m_Size.x && std::fabs(2.0f * l.y) <= c.m_Size.y &&
           std::fabs(2.0f * l.z) <= c.m_Size.z;
}

// Carries both ends of a segment through the single data pointer of a filter.
struct TwoPoints
{
    Vector3 a, b;
};

// One corridor must hold both points. A box is convex, so the whole segment between them then lies
// inside; two corridors holding one end each would prove nothing about the middle.
bool CorridorHoldsBoth(const OBB& c, const void* data)
{
    const TwoPoints& t = *static_cast<const TwoPoints*>(data);
    return CorridorHolds(c, t.a) && CorridorHolds(c, t.b);
}

bool CorridorHoldsOne(const OBB& c, const void* data)
{
    // The data must point at a Vector3; the cast cannot check it, so the filter and its argument
    // have to be changed together.
    return CorridorHolds(c, *static_cast<const Vector3*>(data));
}

bool ObstacleHoldsPoint(const DynamicObstacle* o, const void* data)
{
    return ObstacleHolds(o, *static_cast<const Vector3*>(data));
}

// Removes the waypoints inside one of the obstacles (the others keep their order).
int32_t DropInObstacles(const WayPoint** list, int32_t count, DynamicObstacle* const* obstacles, int32_t n)
{
    if (n <= 0)
        return count;
    // Compacts in place: kept never runs ahead of i, so only entries already read are overwritten.
    // Callers must go on with the returned count, since the tail of the list is stale.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        bool inside = false;
        for (int32_t k = 0; k < n && !inside; ++k)
            inside = ObstacleHolds(obstacles[k], list[i]->GetPosition());
        if (!inside)
            list[kept++] = list[i];
    }
    return kept;
}

// Anchors that prove ground free: those without a waypoint of their own.
bool AnchorWithoutWayPoint(const Anchor* anchor, const void*)
{
    return anchor->GetBoundWayPoint() == nullptr;
}

// The column x +- 3, y .. y + 20, z +- 3 of such an anchor holds both points.
bool AnchorColumnHoldsBoth(const Anchor* anchor, const void* data)
{
    // The data must be a TwoPoints. One anchor has to hold both ends in its column, for the same
    // reason as with corridors.
    const TwoPoints& both = *static_cast<const TwoPoints*>(data);
    const Vector3& c = anchor->GetPosition();
    const Box3 column{Vector3(c.x - 3.0f, c.y, c.z - 3.0f), Vector3(c.x + 3.0f, c.y + 20.0f, c.z + 3.0f)};
    return anchor->GetBoundWayPoint() == nullptr && Inside(column, both.a) && Inside(column, both.b);
}

// Null when there is no template manager or it lacks the attribute set; callers then use their own
// default sizes.
const NavigateAttributes* Navigation()
{
    TemplateManager* templates = TemplateManager::Get();
    if (templates == nullptr || !templates->HasAttributes(NavigateAttributes::SetId))
        return nullptr;
    return templates->Get<NavigateAttributes>();
}
} // namespace

bool NavigateService::Save(ISave* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream != NULL");
    utility::SerializerEx pass(m_Manager);
    // The order matters: a null stream ends the chain before Begin, and HasError is asked only
    // after a pass that began.
    return stream != nullptr && pass.Begin(nullptr, stream, AI_DATA_VERSION, 0) && !pass.HasError();
}

bool NavigateService::Load(ILoad* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream != NULL");
    // Must come before the serializer is built, because its constructor is handed the stream. What
    // it met there is then read back through HasError.
    if (stream == nullptr)
        return false;
    utility::SerializerEx pass(stream, AI_DATA_VERSION, 0, m_Manager);
    return !pass.HasError();
}

// ---------------------------------------------------------------- queries

int32_t NavigateService::GetWayPointsInBox(const Box3& box, const WayPoint** out, int32_t maximum,
                                           uint32_t mask, bool centreTest, bool skipBlocked)
{
    WayPointFilter f;
    f.mask = mask;
    f.centreTest = centreTest;
    f.skipBlocked = skipBlocked;
    // The middle of the box, used only if centreTest is set. For a box from BoxAround this is the
    // point itself, apart from rounding.
    f.centre = (box.min + box.max) * 0.5f;
    return GetComponent<Space>(m_Manager)->FindWayPointsInBox(box, out, maximum, KeepWayPoint, &f);
}

int32_t NavigateService::GetAnyWayPointsInBox(const Box3& box, const WayPoint** out, int32_t maximum,
                                              bool centreTest, bool skipBlocked)
{
    // Mask 0 asks for no flag, so the flags refuse none.
    return GetWayPointsInBox(box, out, maximum, 0, centreTest, skipBlocked);
}

// Drops waypoints that carry even one bit of the mask, where GetWayPointsInBox demands all of
// them.
int32_t NavigateService::GetWayPointsInBoxExcept(const Box3& box, const WayPoint** out, int32_t maximum,
                                                 uint32_t mask, bool centreTest, bool skipBlocked)
{
    WayPointFilter f;
    f.mask = mask;
    f.except = true;
    f.centreTest = centreTest;
    f.skipBlocked = skipBlocked;
    f.centre = (box.min + box.max) * 0.5f;
    return GetComponent<Space>(m_Manager)->FindWayPointsInBox(box, out, maximum, KeepWayPoint, &f);
}

// The closest unblocked waypoint with every bit of the mask, by distance in all three axes. It
// does not ask whether the way there is open. Null if the box holds none.
const WayPoint* NavigateService::FindNearestWayPoint(const Vector3& point, uint32_t mask)
{
    const WayPoint* found[MAX_WAYPOINTS];
    const int32_t n =
        GetWayPointsInBox(BoxAround(point, 75.0f, 30.0f, 75.0f), found, MAX_WAYPOINTS, mask, false, true);
    const WayPoint* best = nullptr;
    float bestDist = INF;
    for (int32_t i = 0; i < n; ++i)
    {
        const float d = DistSq(found[i]->GetPosition(), point);
        if (d < bestDist)
        {
            bestDist = d;
            best = found[i];
        }
    }
    return best;
}

// Changes only the height; x and z stay. With an empty list the point is left as it was.
void NavigateService::SnapToWayPointHeight(Vector3& point, const WayPoint* const* waypoints, int32_t count)
{
    float best = INF;
    for (int32_t i = 0; i < count; ++i)
    {
        const float d = DistSq(waypoints[i]->GetPosition(), point);
        if (d < best)
        {
            best = d;
            point.y = waypoints[i]->GetPosition().y;
        }
    }
}

// Considers unblocked waypoints whose free box holds the point; without one the point is
// unchanged. Works on the argument itself and returns it for chaining.
Vector3& NavigateService::ProjectToWayPointHeight(Vector3& point)
{
    const WayPoint* found[MAX_WAYPOINTS];
    const int32_t n =
        GetAnyWayPointsInBox(BoxAround(point, 70.0f, 30.0f, 70.0f), found, MAX_WAYPOINTS, true, true);
    SnapToWayPointHeight(point, found, n);
    return point;
}

// The highest factor among the waypoints whose free box holds the point. Outside all of them it is
// the nearest waypoint's factor at its own position, and 1 where there is no waypoint at all.
// Blocked waypoints count in the first step but not in the second.
float NavigateService::GetFreeSpaceFactor(const Vector3& point)
{
    const WayPoint* found[32];
    const int32_t n = GetAnyWayPointsInBox(BoxAround(point, 30.0f, 10.0f, 30.0f), found, 32, true, false);
    // The box's centre, which the search tests, may round a hair away from the point: only the
    // free boxes that hold the point itself are asked.
    float best = 0.0f;
    // Kept apart from best, since a factor of 0 is a valid answer and must not trigger the
    // fallback.
    bool held = false;
    for (int32_t i = 0; i < n; ++i)
        if (Inside(found[i]->m_FreeBox, point))
        {
            best = std::max(best, found[i]->GetFreeSpaceFactor(point));
            held = true;
        }
    if (!held)
    {
        const WayPoint* nearest = FindNearestWayPoint(point, 0);
        return nearest != nullptr ? nearest->GetFreeSpaceFactor(nearest->GetPosition()) : 1.0f;
    }
    return best;
}

// Returns how many entries were sorted, at most MAX_WAYPOINTS. Callers must use that number from
// then on, because entries beyond it are not in order.
int32_t NavigateService::SortByDistance(const WayPoint** waypoints, int32_t count, const Vector3& point)
{
    VESK_ASSERT_TEXT(count <= MAX_WAYPOINTS, "nSize <= MAX_WAYPOINTS");
    count = std::min(count, MAX_WAYPOINTS);
    std::pair<float, const WayPoint*> pairs[MAX_WAYPOINTS];
    for (int32_t i = 0; i < count; ++i)
        pairs[i] = {DistSq(waypoints[i]->GetPosition(), point), waypoints[i]};
    // Compares distances alone, and std::sort is not stable, so equally distant waypoints may come
    // out in either order.
    std::sort(pairs, pairs + count, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int32_t i = 0; i < count; ++i)
        waypoints[i] = pairs[i].second;
    return count;
}

// True if the point lies in the corridor of a link from w to one of the candidates. Callers pass
// the rest of a list sorted by distance, so links are looked for from the nearer waypoint to the
// farther ones. With no candidates the answer is false.
bool NavigateService::IsPointOnLinkTo(const WayPoint* w, const Vector3& point,
                                      const WayPoint* const* candidates, int32_t count)
{
    VESK_ASSERT_TEXT(w != nullptr, "w != NULL");
    if (w == nullptr)
        return false;
    for (uint32_t i = 0; i < w->m_NumLinks; ++i)
    {
        const WayPointLink& link = w->m_Links[i];
        if (link.m_Target == nullptr || link.m_Data == nullptr)
            continue;
        if (std::find(candidates, candidates + count, link.m_Target) == candidates + count)
            continue;
        // A link between two portals proves no ground, just as the root search does not follow it.
        if (w->IsPortal() && link.m_Target->IsPortal())
            continue;
        if (CorridorHolds(link.m_Data->m_Obb, point))
            return true;
    }
    return false;
}

// Lays one corridor for each stretch between neighbouring points, and one more from the last to
// the first if the path is closed: 4 points give 3 corridors, or 4 when closed. Fewer than two
// points lay none.
void NavigateService::AddPathCorridors(const Vector3* points, int32_t count, bool closed)
{
    VESK_ASSERT_TEXT(points != nullptr, "points != NULL");
    VESK_ASSERT_TEXT(count >= 0, "n >= 0");
    if (points == nullptr || count < 2)
        return;
    const NavigateAttributes* nav = Navigation();
    const float height = nav != nullptr ? nav->LinksObbHeight : 20.0f;
    const float width = nav != nullptr ? nav->LinksObbWeight : 6.0f;
    Space* space = GetComponent<Space>(m_Manager);
    auto add = [&](const Vector3& from, const Vector3& to)
    {
        // A segment without length across the ground has no direction for its box: a repeated or
        // stacked point of the level's path lays no corridor.
        const float dx = to.x - from.x, dz = to.z - from.z;
        // The limit is a square, so stretches up to 0.001 units across the ground are dropped.
        // Written as a negation, it also drops coordinates that are not numbers.
        if (!(dx * dx + dz * dz > 1e-6f))
            return;
        OBB corridor;
        corridor.SetFromLink(from, to, height, width);
        space->InsertPathCorridor(corridor);
    };
    for (int32_t i = 0; i + 1 < count; ++i)
        add(points[i + 1], points[i]);
    if (closed)
        add(points[count - 1], points[0]);
}

// ---------------------------------------------------------------- tests

bool NavigateService::CheckPoint(const Vector3& p, uint32_t method, NavigateInfo* info)
{
    // Any refusal returns false at once with its reason. If the method holds a bit of the proof
    // group, one proof must then succeed; if not, the point is accepted unless a fixed waypoint is
    // too close. False with dwReason 0 means that nothing stood in the way but the ground was not
    // shown to be free. obstacleObject and pDynObst are written only on a refusal, so read
    // dwReason first.
    if (info != nullptr)
        info->dwReason = 0;
    const Object* askerNpc = nullptr;
    const Object* askerPlayer = nullptr;
    AskerBodies(m_Manager, info, askerNpc, askerPlayer);
    Space* space = GetComponent<Space>(m_Manager);
    if ((method & (USE_MOVING_ACTORS | USE_STATIC_ACTORS)) != 0)
    {
        NpcRule rule;
        rule.method = method;
        rule.leftOut = askerNpc;
        // Raised by 2.5, so a point slightly below an NPC's base still counts as occupied: with
        // the base at height 0, a point at -2 is tested at 0.5.
        rule.point = p + Vector3(0.0f, 2.5f, 0.0f);
        Object* npc = nullptr;
        if (space->FindNpcsInBoxFiltered(BoxAround(p, 20.0f, 15.0f, 20.0f), &npc, 1, SkipNpcForPoint, &rule) >
            0)
        {
            if (info != nullptr)
            {
                info->obstacleObject = npc;
                // Reports the motion bits that were asked for, not whether this NPC moves: asking
                // for both returns both.
                info->dwReason = method & (USE_MOVING_ACTORS | USE_STATIC_ACTORS);
            }
            return false;
        }
    }
    if ((method & USE_PLAYERS) != 0)
    {
        for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
        {
            Player* player = m_Manager->GetPlayer(i);
            if (player == nullptr || player == askerPlayer)
                continue;
            const Vector3& at = player->GetPositionRef();
            const float r = 2.0f * PlayerRadius(player);
            // Taking the player's feet at 0, points from 5 below to 13 above are refused, since 5
            // is added before comparing with the range 0 to 18.
            if (GroundDistSq(p, at) <= r * r && at.y <= p.y + 5.0f && p.y + 5.0f <= at.y + 18.0f)
            {
                if (info != nullptr)
                {
                    info->obstacleObject = player;
                    info->dwReason = USE_PLAYERS;
                }
                return false;
            }
        }
    }
    if ((method & USE_ACTOR_DESTINATIONS) != 0)
    {
        Object* npcs[16];
        // The box is wide because it is searched by where the NPCs stand, while the test is on
        // where they are going. At most 16 are looked at.
        const int32_t n = space->FindNpcsInBoxFiltered(BoxAround(p, 200.0f, 20.0f, 200.0f), npcs, 16,
                                                       SkipLeftOut, askerNpc);
        for (int32_t i = 0; i < n; ++i)
        {
            // Only an actor heads somewhere; an NPC without one stays where it stands.
            Actor* actor = dynamic_cast<Actor*>(npcs[i]);
            if (actor == nullptr)
                continue;
            const Vector3 to = actor->GetDestinationPoint();
            const Box3& box = actor->GetBox();
            // The full x extent, which is twice the half width and so matches the doubled radius
            // used for players.
            const float r = box.max.x - box.min.x;
            if (GroundDistSq(p, to) <= r * r && to.y <= p.y + 5.0f && p.y + 5.0f <= to.y + 18.0f)
            {
                if (info != nullptr)
                {
                    info->obstacleObject = actor;
                    info->dwReason = USE_ACTOR_DESTINATIONS;
                }
                return false;
            }
        }
    }
    if ((method & USE_DYNAMIC_OBJECTS) != 0)
    {
        DynamicObstacle* obstacle = nullptr;
        Vector3 at = p;
        // The small box only finds candidates; ObstacleHoldsPoint decides with the oriented box.
        if (space->FindObstaclesInBox(BoxAround(p, 1.0f, 1.0f, 1.0f), &obstacle, 1, ObstacleHoldsPoint, &at) >
            0)
        {
            if (info != nullptr)
            {
                info->pDynObst = obstacle;
                info->dwReason = USE_DYNAMIC_OBJECTS;
            }
            return false;
        }
    }
    // One bit of this group makes a proof compulsory: if none succeeds the point is refused. The
    // fixed waypoint distance test further down is then never reached.
    if ((method & (USE_WAYPOINT_BOXES | USE_WAYPOINT_LINKS | USE_PATH_CORRIDORS | USE_ANCHOR_BOXES)) != 0)
    {
        if ((method & USE_WAYPOINT_BOXES) != 0)
        {
            const WayPoint* wp = nullptr;
            WayPointFilter f;
            f.centreTest = true;
            // Sets the point itself as the centre instead of the box's rounded middle. Blocked
            // waypoints are not skipped, so their free boxes prove ground as well.
            f.centre = p;
            if (space->FindWayPointsInBox(BoxAround(p, 55.0f, 20.0f, 55.0f), &wp, 1, KeepWayPoint, &f) > 0)
                return true;
        }
        if ((method & USE_WAYPOINT_LINKS) != 0)
        {
            const WayPoint* found[MAX_WAYPOINTS];
            // 0x03 drops waypoints with either of the two lowest bits, 0x01 only those with the
            // lowest.
            const uint32_t mask = (method & AVOID_FIXED_WAYPOINTS) != 0 ? 0x03u : 0x01u;
            int32_t n = GetWayPointsInBoxExcept(BoxAround(p, 75.0f, 30.0f, 75.0f), found, MAX_WAYPOINTS, mask,
                                                false, false);
            n = SortByDistance(found, n, p);
            // Each pair is tried once, from the nearer waypoint: with three found, the first is
            // tried against the second and third, and the second against the third. The last has
            // no partner left.
            for (int32_t j = 0; j + 1 < n; ++j)
                if (IsPointOnLinkTo(found[j], p, found + j + 1, n - j - 1))
                    return true;
        }
        if ((method & USE_PATH_CORRIDORS) != 0)
        {
            const OBB* corridor = nullptr;
            Vector3 at = p;
            if (space->FindCorridorsInBox(BoxAround(p, 5.0f, 5.0f, 5.0f), &corridor, 1, CorridorHoldsOne,
                                          &at) > 0)
                return true;
        }
        // The last proof: an anchor without a waypoint of its own stands just above the point.
        if ((method & USE_ANCHOR_BOXES) != 0)
        {
            Anchor* anchor = nullptr;
            const Box3 box{Vector3(p.x - 3.0f, p.y + 4.0f, p.z - 3.0f),
                           Vector3(p.x + 3.0f, p.y + 20.0f, p.z + 3.0f)};
            // Ends the group with its own answer, so a further proof has to be placed before this
            // one.
            return space->FindAnchorsInBox(box, &anchor, 1, AnchorWithoutWayPoint, nullptr) > 0;
        }
        return false;
    }
    if ((method & AVOID_FIXED_WAYPOINTS) != 0)
    {
        const WayPoint* fixed = FindNearestWayPoint(p, WayPoint::F_FIXED);
        // 100 is a square: the limit is 10 units across the ground. Only the nearest such waypoint
        // is tested.
        if (fixed != nullptr && GroundDistSq(fixed->GetPosition(), p) < 100.0f)
            return false;
    }
    return true;
}

// Works like CheckPoint on the straight stretch from a to b: first what refuses, then what proves.
// A proof needs one box, corridor or anchor column that holds both ends; pieces that cover the way
// only together are not enough. False with dwReason 0 means that no proof was found.
bool NavigateService::IsSimpleWay(const Vector3& a, const Vector3& b, uint32_t method, NavigateInfo* info)
{
    if (info != nullptr)
        info->dwReason = 0;
    const Vector3 d = b - a;
    const Object* askerNpc = nullptr;
    const Object* askerPlayer = nullptr;
    AskerBodies(m_Manager, info, askerNpc, askerPlayer);
    Space* space = GetComponent<Space>(m_Manager);
    // The start is raised by 2.5 and d stays the same, so the whole segment is tested at that
    // height against NPCs and players.
    const Vector3 s = a + Vector3(0.0f, 2.5f, 0.0f);
    if ((method & (USE_MOVING_ACTORS | USE_STATIC_ACTORS)) != 0)
    {
        NpcRule rule;
        rule.method = method;
        rule.leftOut = askerNpc;
        Object* npcs[8];
        // One NPC on the segment is enough to refuse; the first one returned goes into info.
        if (space->FindNpcsOnSegment(s, d, npcs, 8, KeepNpcOnSegment, &rule) > 0)
        {
            if (info != nullptr)
            {
                info->obstacleObject = npcs[0];
                info->dwReason = method & (USE_MOVING_ACTORS | USE_STATIC_ACTORS);
            }
            return false;
        }
    }
    if ((method & USE_PLAYERS) != 0)
    {
        for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
        {
            Player* player = m_Manager->GetPlayer(i);
            if (player == nullptr || player == askerPlayer)
                continue;
            // The same doubled radius and height of 18 as in CheckPoint, so a player blocks a way
            // over the ground he blocks as a point.
            if (TestSegmentCylinder(s, s + d, player->GetPositionRef(), 2.0f * PlayerRadius(player), 18.0f))
            {
                if (info != nullptr)
                {
                    info->obstacleObject = player;
                    info->dwReason = USE_PLAYERS;
                }
                return false;
            }
        }
    }
    if ((method & USE_DYNAMIC_OBJECTS) != 0)
    {
        DynamicObstacle* obstacle = nullptr;
        if (space->FindObstaclesOnSegment(a, b, &obstacle, 1) > 0)
        {
            if (info != nullptr)
            {
                info->pDynObst = obstacle;
                info->dwReason = USE_DYNAMIC_OBJECTS;
            }
            return false;
        }
    }
    // If the method holds no bit outside this mask, no proof is asked for and passing the refusals
    // is enough. A method of 0 is accepted too.
    if ((method & ~uint32_t(0x1C8)) == 0)
        return true;
    if ((method & USE_WAYPOINT_BOXES) != 0)
    {
        const WayPoint* atA[MAX_WAYPOINTS];
        const WayPoint* atB[MAX_WAYPOINTS];
        const bool avoidFixed = (method & AVOID_FIXED_WAYPOINTS) != 0;
        // Gathers the waypoints whose free box holds p, blocked ones included. MAX_WAYPOINTS must
        // be the size of out.
        auto collect = [&](const Vector3& p, const WayPoint** out)
        {
            return avoidFixed ? GetWayPointsInBoxExcept(BoxAround(p, 75.0f, 30.0f, 75.0f), out, MAX_WAYPOINTS,
                                                        WayPoint::F_FIXED, true, false)
                              : GetAnyWayPointsInBox(BoxAround(p, 75.0f, 30.0f, 75.0f), out, MAX_WAYPOINTS,
                                                     true, false);
        };
        const int32_t na = collect(a, atA);
        const int32_t nb = collect(b, atB);
        // Each end must lie in some free box before a shared one is looked for. The boxes are
        // convex, so one that holds both ends holds everything between them.
        if (na > 0 && nb > 0)
        {
            for (int32_t i = 0; i < na; ++i)
                if (Inside(atA[i]->m_FreeBox, b))
                    return true;
            for (int32_t i = 0; i < nb; ++i)
                if (Inside(atB[i]->m_FreeBox, a))
                    return true;
        }
    }
    if ((method & USE_WAYPOINT_LINKS) != 0)
    {
        const WayPoint* atA[MAX_WAYPOINTS];
        const WayPoint* atB[MAX_WAYPOINTS];
        const int32_t na = GetWayPointsInBoxExcept(BoxAround(a, 75.0f, 30.0f, 75.0f), atA, MAX_WAYPOINTS,
                                                   WayPoint::F_PORTAL, false, false);
        const int32_t nb = GetWayPointsInBoxExcept(BoxAround(b, 75.0f, 30.0f, 75.0f), atB, MAX_WAYPOINTS,
                                                   WayPoint::F_PORTAL, false, false);
        // Both ends must lie in the corridor of the same link. Links without data have no corridor
        // and are passed over.
        auto linkHolds = [&](const WayPoint* w)
        {
            for (uint32_t i = 0; i < w->m_NumLinks; ++i)
                if (w->m_Links[i].m_Data != nullptr && CorridorHolds(w->m_Links[i].m_Data->m_Obb, a) &&
                    CorridorHolds(w->m_Links[i].m_Data->m_Obb, b))
                    return true;
            return false;
        };
        if (na > 0 && nb > 0)
        {
            for (int32_t i = 0; i < na; ++i)
                if (linkHolds(atA[i]))
                    return true;
            for (int32_t i = 0; i < nb; ++i)
                if (linkHolds(atB[i]))
                    return true;
        }
    }
    if ((method & USE_PATH_CORRIDORS) != 0)
    {
        // The ends are sorted axis by axis, because a box needs min below max whichever way the
        // segment runs.
        const Box3 box{Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                       Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z))};
        const OBB* corridor = nullptr;
        TwoPoints both{a, b};
        if (space->FindCorridorsInBox(box, &corridor, 1, CorridorHoldsBoth, &both) > 0)
            return true;
    }
    // An anchor without a waypoint of its own near the middle, whose column holds both ends.
    if ((method & USE_ANCHOR_BOXES) != 0)
    {
        const NavigateAttributes* nav = Navigation();
        const float radius = nav != nullptr ? nav->AnchorFreeBoxRadius : 6.0f;
        const float height = nav != nullptr ? nav->AnchorFreeBoxHeight : 20.0f;
        const Vector3 m = (a + b) * 0.5f;
        const float length = (b - a).GetLength();
        // Longer segments are not tried. With the default radius of 6, a length of 8 passes, being
        // under 12, and the search then reaches 14 units to each side of the middle.
        if (length < 2.0f * radius)
        {
            const float reach = length + radius;
            const Box3 box{Vector3(m.x - reach, m.y, m.z - reach),
                           Vector3(m.x + reach, m.y + height, m.z + reach)};
            TwoPoints both{a, b};
            Anchor* anchor = nullptr;
            if (space->FindAnchorsInBox(box, &anchor, 1, AnchorColumnHoldsBoth, &both) > 0)
                return true;
        }
    }
    // Reached only when no proof was found. The trace cannot make the way simple: a hit is noted
    // as the reason, and the result is false with or without it.
    if ((method & USE_WORLD_TRACE) != 0)
    {
        WorldWrapper* world = GetComponent<WorldWrapper>(m_Manager);
        if (world->TestRay(a + Vector3(0.0f, 10.0f, 0.0f), b + Vector3(0.0f, 10.0f, 0.0f), 1, true) == 1 &&
            info != nullptr)
            info->dwReason = USE_WORLD_TRACE;
    }
    return false;
}

// Gives the point itself if it passes the default test, else a nearby waypoint's position. Returns
// false, with out untouched, only if the box holds no unblocked waypoint outside the obstacles. No
// asker is passed on, so no body is left out of the test.
bool NavigateService::GetReachablePoint(const Vector3& point, bool project, Vector3& out)
{
    if (CheckPoint(point, DEFAULT_METHOD, nullptr))
    {
        out = point;
        // Projection matters only here; the results further down are waypoint positions already.
        if (project)
            ProjectToWayPointHeight(out);
        return true;
    }
    const Box3 box = BoxAround(point, 70.0f, 30.0f, 70.0f);
    const WayPoint* found[MAX_WAYPOINTS];
    int32_t n = GetAnyWayPointsInBox(box, found, MAX_WAYPOINTS, false, true);
    if (n == 0)
        return false;
    DynamicObstacle* obstacles[16];
    const int32_t no = GetComponent<Space>(m_Manager)->FindObstaclesInBox(box, obstacles, 16);
    n = DropInObstacles(found, n, obstacles, no);
    if (n == 0)
        return false;
    n = SortByDistance(found, n, point);
    WorldWrapper* world = GetComponent<WorldWrapper>(m_Manager);
    // One clear ray of the two is enough. A low wall may stop the ray at 5 and let the one at 15
    // through; the second is cast only if the first was hit.
    for (int32_t i = 0; i < n; ++i)
    {
        const Vector3& w = found[i]->GetPosition();
        // A trace refused for lack of budget counts as clear.
        if (world->TestRay(point + Vector3(0.0f, 5.0f, 0.0f), w + Vector3(0.0f, 5.0f, 0.0f), 1, true) != 1 ||
            world->TestRay(point + Vector3(0.0f, 15.0f, 0.0f), w + Vector3(0.0f, 15.0f, 0.0f), 1, true) != 1)
        {
            out = w;
            return true;
        }
    }
    // No waypoint had a clear ray, so the nearest is taken regardless. The list cannot be empty
    // here.
    out = found[0]->GetPosition();
    return true;
}

// ---------------------------------------------------------------- finders

const WayPoint* NavigateService::FindNearestReachableWayPoint(const Vector3& point, const Vector3* goal,
                                                              const NearestWayPointConstraints* c)
{
    // Tries in turn: fixed waypoints close by (only without constraints), waypoints whose free box
    // holds the point, the target named in the constraints, and links whose corridor holds the
    // point. The first stage with an answer ends the search, so a later stage may have held a
    // nearer waypoint.
    Space* space = GetComponent<Space>(m_Manager);
    const WayPoint* found[MAX_WAYPOINTS];
    DynamicObstacle* obstacles[16];
    // Fetched once for the widest box searched, then reused to filter the waypoints of each stage.
    const int32_t no = space->FindObstaclesInBox(BoxAround(point, 75.0f, 30.0f, 75.0f), obstacles, 16);
    // A waypoint less than 1 unit away on the ground and at most 5 in height is taken at once,
    // before any sorting or weighing.
    auto onTheSpot = [&](const WayPoint* const* list, int32_t n) -> const WayPoint*
    {
        for (int32_t i = 0; i < n; ++i)
        {
            const Vector3& w = list[i]->GetPosition();
            if (std::fabs(w.y - point.y) <= 5.0f && GroundDistSq(w, point) < 1.0f)
                return list[i];
        }
        return nullptr;
    };
    auto behindFilter = [&](const WayPoint** list, int32_t n)
    {
        if (c == nullptr || (c->flags & NearestWayPointConstraints::F_NOT_BEHIND) == 0)
            return n;
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i)
        {
            const Vector3& w = list[i]->GetPosition();
            // The dot product with the direction across the ground. For direction (1, 0, 0), a
            // waypoint 2 units back in x gives -2 and is dropped; one exactly to the side gives 0
            // and stays.
            if ((w.x - point.x) * c->direction.x + (w.z - point.z) * c->direction.z >= 0.0f)
                list[kept++] = list[i];
        }
        return kept;
    };
    if (c == nullptr)
    {
        int32_t n = GetWayPointsInBox(BoxAround(point, 15.0f, 20.0f, 15.0f), found, MAX_WAYPOINTS,
                                      WayPoint::F_FIXED, false, true);
        if (const WayPoint* spot = onTheSpot(found, n))
            return spot;
        n = DropInObstacles(found, n, obstacles, no);
        n = SortByDistance(found, n, point);
        for (int32_t i = 0; i < n; ++i)
        {
            // With a goal, a fixed waypoint farther from it than the point itself would lead away,
            // so it is passed over.
            if (goal != nullptr && DistSq(found[i]->GetPosition(), *goal) > DistSq(point, *goal))
                continue;
            if (Inside(found[i]->m_FreeBox, point) ||
                IsPointOnLinkTo(found[i], point, found + i + 1, n - i - 1))
                return found[i];
        }
    }
    int32_t n = GetAnyWayPointsInBox(BoxAround(point, 75.0f, 30.0f, 75.0f), found, MAX_WAYPOINTS, true, true);
    n = DropInObstacles(found, n, obstacles, no);
    if (const WayPoint* spot = onTheSpot(found, n))
        return spot;
    // Comes after the check for a waypoint on the spot, so standing on one wins even if it lies
    // slightly behind.
    n = behindFilter(found, n);
    const WayPoint* best = nullptr;
    float bestValue = INF;
    if (goal != nullptr)
    {
        // The largest squared distances to the point and to the goal. Dividing by them brings both
        // terms into 0 to 1, so that a far goal does not drown the nearness to the point.
        float A = 0.0f, B = 0.0f;
        for (int32_t i = 0; i < n; ++i)
        {
            A = std::max(A, DistSq(found[i]->GetPosition(), point));
            B = std::max(B, DistSq(found[i]->GetPosition(), *goal));
        }
        // Avoids a division by zero when the waypoints all coincide with the point or the goal.
        A = A < 1e-6f ? 1.0f : A;
        B = B < 1e-6f ? 1.0f : B;
        for (int32_t i = 0; i < n; ++i)
        {
            // Nearness to the point weighs double. With A = 100 and B = 400, squared distances 25
            // and 400 give 0.5 + 1 = 1.5, while 100 and 100 give 2 + 0.25 = 2.25, so the first
            // wins.
            const float v = 2.0f * DistSq(found[i]->GetPosition(), point) / A +
                            DistSq(found[i]->GetPosition(), *goal) / B;
            if (v < bestValue)
            {
                bestValue = v;
                best = found[i];
            }
        }
    }
    else
    {
        for (int32_t i = 0; i < n; ++i)
        {
            const float v = DistSq(found[i]->GetPosition(), point);
            if (v < bestValue)
            {
                bestValue = v;
                best = found[i];
            }
        }
    }
    if (best != nullptr)
        return best;
    // With this flag the search ends here, with the target or with null; links are not tried. A
    // temporary target is not returned.
    if (c != nullptr && (c->flags & NearestWayPointConstraints::F_USE_TARGET) != 0)
    {
        VESK_ASSERT_TEXT(c->Target != nullptr, "c->Target != NULL");
        VESK_ASSERT_TEXT(c->Target == nullptr || !c->Target->IsTemp(), "c->Target->IsTemp() == false");
        return c->Target != nullptr && !c->Target->IsTemp() ? c->Target : nullptr;
    }
    // No free box holds the point by now, so the centre test is off and the corridors between the
    // waypoints are asked instead.
    n = GetAnyWayPointsInBox(BoxAround(point, 75.0f, 30.0f, 75.0f), found, MAX_WAYPOINTS, false, true);
    n = DropInObstacles(found, n, obstacles, no);
    if (const WayPoint* spot = onTheSpot(found, n))
        return spot;
    // Filtering comes first, so a waypoint behind cannot serve as the far end of a link either.
    n = behindFilter(found, n);
    n = SortByDistance(found, n, point);
    for (int32_t i = 0; i < n; ++i)
        if (IsPointOnLinkTo(found[i], point, found + i + 1, n - i - 1))
            return found[i];
    return nullptr;
}

const WayPoint* NavigateService::FindNearestVisibleWayPoint(const Vector3& point, uint32_t mask)
{
    const WayPoint* found[MAX_WAYPOINTS];
    int32_t n =
        GetWayPointsInBox(BoxAround(point, 75.0f, 30.0f, 75.0f), found, MAX_WAYPOINTS, mask, false, true);
    n = SortByDistance(found, n, point);
    // After sorting, so the 20 nearest remain. This bounds the cost to 40 rays a call.
    n = std::min(n, int32_t(20));
    WorldWrapper* world = GetComponent<WorldWrapper>(m_Manager);
    // Both rays must be clear, at heights 10 and 5, which is stricter than the either-or test of
    // GetReachablePoint.
    for (int32_t i = 0; i < n; ++i)
    {
        const Vector3& w = found[i]->GetPosition();
        // Out of budget counts as not visible.
        if (world->TestRay(point + Vector3(0.0f, 10.0f, 0.0f), w + Vector3(0.0f, 10.0f, 0.0f), 1, true) ==
                0 &&
            world->TestRay(point + Vector3(0.0f, 5.0f, 0.0f), w + Vector3(0.0f, 5.0f, 0.0f), 1, true) == 0)
            return found[i];
    }
    // Nothing was visible: take the nearest of the same 20 whose id is neither NO_ID nor 0,
    // without regard to what stands between.
    for (int32_t i = 0; i < n; ++i)
        if (found[i]->m_dwGUID != WayPoint::NO_ID && found[i]->m_dwGUID != 0)
            return found[i];
    return nullptr;
}

// Goes from the strictest finder to the loosest. Null only if no unblocked waypoint lies in the
// 75, 30, 75 box around the point, since the last finder asks for nothing more.
const WayPoint* NavigateService::FindAnyNearestWayPoint(const Vector3& point)
{
    if (const WayPoint* w = FindNearestReachableWayPoint(point, nullptr, nullptr))
        return w;
    if (const WayPoint* w = FindNearestVisibleWayPoint(point, 0))
        return w;
    return FindNearestWayPoint(point, 0);
}

// The result is an offset from target with y 0, not a position: the caller has to add it to
// target. Without a waypoint the offset is zero, which means the target itself.
Vector3& NavigateService::GetRandomPointNearWayPoint(Vector3& out, const Vector3& target, float radius,
                                                     const WayPoint* wp)
{
    if (wp == nullptr)
        wp = FindNearestReachableWayPoint(target, nullptr, nullptr);
    if (wp == nullptr)
    {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return out;
    }
    const Vector3& w = wp->GetPosition();
    // The free box cut to a square, not a circle, of half width radius around the waypoint. With
    // w.x = 10, radius 5 and a box from 8 to 30 in x, the range is 8 to 15.
    const float loX = std::max(wp->m_FreeBox.min.x, w.x - radius);
    const float hiX = std::min(wp->m_FreeBox.max.x, w.x + radius);
    const float loZ = std::max(wp->m_FreeBox.min.z, w.z - radius);
    const float hiZ = std::min(wp->m_FreeBox.max.z, w.z + radius);
    const float rx = float(Rand()) / float(VESK_RAND_MAX);
    const float rz = float(Rand()) / float(VESK_RAND_MAX);
    // The factor keeps a draw of 1 just short of the upper edge: in a range of 8 to 15 it gives
    // 14.9993.
    const float x = loX + rx * (hiX - loX) * 0.9999f;
    const float z = loZ + rz * (hiZ - loZ) * 0.9999f;
    out = Vector3(x - target.x, 0.0f, z - target.z);
    return out;
}

// ---- the player's ----

const WayPoint* NavigateService::FindStandingWayPoint(const Vector3& point)
{
    // The same three steps in the same order as FindAnyNearestWayPoint; a change to one order does
    // not carry over to the other.
    const WayPoint* waypoint = FindNearestReachableWayPoint(point, nullptr, nullptr);
    if (waypoint == nullptr)
        waypoint = FindNearestVisibleWayPoint(point, 0);
    if (waypoint == nullptr)
        waypoint = FindNearestWayPoint(point, 0);
    return waypoint;
}

// Without info there is no asker to leave out, so a body standing at from can itself refuse the
// way if the default method tests for such bodies.
bool NavigateService::IsSimpleWayBetween(const Vector3& from, const Vector3& to)
{
    return IsSimpleWay(from, to, DEFAULT_METHOD, nullptr);
}

} // namespace Vesk::kavrel::ai
