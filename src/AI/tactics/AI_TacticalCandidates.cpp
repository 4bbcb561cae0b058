// The tactical service's geometric searches: candidate points round a centre, in a box, a step
// away or along waypoint links, tested for standability and straight ways, scored on a locked
// tactical field (lower is better) and reduced to one point. Candidate arrays live on the stack.
#include <cmath>
#include <cstdint>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Answers a search for a good position in two stages: a builder fills the caller's array with
// candidates and returns how many, and a selector keeps the one with the lowest cost. The Find
// methods join the two and report failure through Result.found or a false return. Root searches
// use a linked tree instead of a plain list, since their cost adds up field values along the way
// from the start. FindStandPoint locks the shared field itself; the other finders read a field
// that the caller passes in and must have prepared.
constexpr float EPSILON = 1e-6f;
constexpr float TWO_PI_F = 6.2831855f;
// ChooseRoot starts from this value, so an entry that costs as much or more is never chosen.
constexpr float ROOT_NO_COST = 1e7f;

NavigateService* NavigateOf(Manager* manager)
{
    return dynamic_cast<NavigateService*>(GetComponentAt(manager, NavigateService::ClassId));
}

uint32_t MethodOf(const TacticalService::NavigateFilter* filter)
{
    // Without a filter the default method applies; a filter's own flags are passed on even when
    // they are 0.
    return filter != nullptr ? filter->methodFlags : NavigateService::DEFAULT_METHOD;
}

// The navigation record that names the asking actor (its own body never refuses it).
NavigateInfo InfoOf(const TacticalService::NavigateFilter* filter)
{
    NavigateInfo info;
    info.pAsker = filter != nullptr && filter->actor != nullptr ? static_cast<Object*>(filter->actor) : nullptr;
    return info;
}

// Removes the points whose straight way from the origin fails: the last point moves into the
// failed slot, which is tested again.
int32_t KeepSimpleWays(NavigateService* nav, Vector3* out, int32_t count, const Vector3& origin,
                       const TacticalService::NavigateFilter* filter)
{
    const uint32_t method = MethodOf(filter);
    // Order is not kept: with A, B, C and a failing A the array becomes C, B and C is tested next.
    // The index therefore advances only on success.
    for (int32_t i = 0; i < count;)
    {
        NavigateInfo info = InfoOf(filter);
        if (nav->IsSimpleWay(origin, out[i], method, &info))
        {
            ++i;
            continue;
        }
        out[i] = out[count - 1];
        --count;
    }
    return count;
}

} // namespace

float TacticalService::TolerantDistance(const Vector3& a, const Vector3& b)
{
    const float dy = a.y - b.y;
    const float dx = a.x - b.x, dz = a.z - b.z;
    // Height differences under 30 are ignored: an offset of (3, 29, 4) counts as 5, while (3, 30,
    // 4) counts as about 30.4.
    if (dy > -30.0f && dy < 30.0f)
        return std::sqrt(dx * dx + dz * dz);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---- generators ----------------------------------------------------------------------------

int32_t TacticalService::BuildRingPoints(Vector3* out, int32_t max, const Vector3& centre, float radius,
                                         float ringStep, const NavigateFilter* filter)
{
    if (max <= 0 || out == nullptr)
        return 0;
    // A radius of 0 or less has no ring; nor has a step that would never end the rings.
    if (!(radius > EPSILON) || !(ringStep > EPSILON) || !std::isfinite(radius))
        return 0;
    NavigateService* nav = NavigateOf(m_Manager);
    if (nav == nullptr)
        return 0;
    // The angle step shrinks as the radius grows, in tenths of a radian. Radius 10 gives 0.4 /
    // 2.398 / 0.1 = 1.67, so one tenth and 62 angles, unless SIN_COS_ENTRIES is smaller. Beyond a
    // radius of about 54 the floor is 0, and the lower clamp keeps the table index from becoming
    // -1.
    float steps = std::floor(0.4f / std::log(radius + 1.0f) / 0.1f);
    steps = std::fmin(std::fmax(steps, 1.0f), float(SIN_COS_TABLES));
    const int32_t index = int32_t(steps) - 1;
    VESK_ASSERT_TEXT(index >= 0 && index < SIN_COS_TABLES, "index >= 0 && index < SIN_COS_TABLES");
    const float h = steps * 0.1f;
    int32_t perRing = int32_t(TWO_PI_F / h + 0.001f);
    if (perRing > SIN_COS_ENTRIES)
        perRing = SIN_COS_ENTRIES;
    const float* sinTable = m_Sin[index];
    const float* cosTable = m_Cos[index];

    const WayPoint* waypoints[NavigateService::MAX_WAYPOINTS];
    // The waypoints are fetched once for the whole disc, within 30 of the centre's height, and
    // serve the height correction of each candidate.
    const Box3 box{{centre.x - radius, centre.y - 30.0f, centre.z - radius},
                   {centre.x + radius, centre.y + 30.0f, centre.z + radius}};
    const int32_t numWayPoints =
        nav->GetWayPointsInBox(box, waypoints, NavigateService::MAX_WAYPOINTS, 0, false, true);
    const uint32_t method = MethodOf(filter);

    int32_t count = 0;
    // Rings run from the outside in, and the first ring that yields a point ends the search, so
    // points of two rings are never mixed.
    for (float R = radius; R >= ringStep; R -= ringStep)
    {
        for (int32_t k = 0; k < perRing; ++k)
        {
            Vector3 p(centre.x + R * cosTable[k], centre.y, centre.z + R * sinTable[k]);
            nav->SnapToWayPointHeight(p, waypoints, numWayPoints);
            NavigateInfo info = InfoOf(filter);
            if (nav->CheckPoint(p, method, &info))
            {
                out[count++] = p;
                if (count == max)
                    return count;
            }
        }
        if (count > 0)
            return count;
    }
    return count;
}

int32_t TacticalService::BuildRadiusPoints(Vector3* out, int32_t max, const Vector3& centre, float radius,
                                           const NavigateFilter* filter)
{
    // Small radii use one ring: 30 gives 240, under 256. At 64 the product is 512, the step
    // becomes 10 and the rings that can be tried are 64, 54, 44, 34, 24 and 14; the next, 4, is
    // smaller than the step.
    float ringStep = radius;
    if (radius > 5.0f && (radius / 5.0f) * 40.0f > 256.0f)
        ringStep = radius / 6.4f;
    return BuildRingPoints(out, max, centre, radius, ringStep, filter);
}

int32_t TacticalService::BuildBorderPoints(Vector3* out, int32_t max, const Vector3& centre, float radius,
                                           const NavigateFilter* filter)
{
    // A step as long as the radius leaves only the outermost ring.
    return BuildRingPoints(out, max, centre, radius, radius, filter);
}

int32_t TacticalService::BuildBoxPoints(Vector3* out, int32_t max, const Box3& box, const NavigateFilter* filter)
{
    if (max <= 0 || out == nullptr)
        return 0;
    NavigateService* nav = NavigateOf(m_Manager);
    if (nav == nullptr)
        return 0;
    const float sizeX = box.max.x - box.min.x;
    const float sizeZ = box.max.z - box.min.z;
    float cell = 5.0f;
    float nx = std::ceil(sizeX / cell);
    float nz = std::ceil(sizeZ / cell);
    // A box without extent (or inside out) has no grid: nothing to search.
    if (!(nx > EPSILON) || !(nz > EPSILON) || !std::isfinite(nx) || !std::isfinite(nz))
        return 0;
    // The cell grows by half until the grid fits: a 60 by 60 box has 12 x 12 = 144 cells of 5,
    // then 8 x 8 = 64 of 7.5. Both counts can fall to 1, so the loop ends for any positive limit.
    const float limit = float(max < 64 ? max : 64);
    while (nx * nz > limit)
    {
        cell *= 1.5f;
        nx = std::ceil(sizeX / cell);
        nz = std::ceil(sizeZ / cell);
    }
    // The minimum of 5 matters for thin boxes: a side of 3 gets one sample, at its lower edge.
    const float dx = std::fmax(sizeX / std::fmax(nx, 1.0f), 5.0f);
    const float dz = std::fmax(sizeZ / std::fmax(nz, 1.0f), 5.0f);
    const float gridY = (box.min.y + box.max.y) * 0.5f;

    const WayPoint* waypoints[NavigateService::MAX_WAYPOINTS];
    const int32_t numWayPoints =
        nav->GetWayPointsInBox(box, waypoints, NavigateService::MAX_WAYPOINTS, 0, false, true);
    int32_t count = 0;
    // Waypoints go in first and as they are, without CheckPoint; if they fill the array, the grid
    // adds nothing.
    for (int32_t i = 0; i < numWayPoints; ++i)
    {
        if (count == max)
            return count;
        out[count++] = waypoints[i]->GetPosition();
    }
    const uint32_t method = MethodOf(filter);
    // Both edges are sampled, so 8 cells of 7.5 give 9 lines: the 64 limits the cells, while only
    // max limits the points.
    for (float x = box.min.x; x <= box.max.x; x += dx)
        for (float z = box.min.z; z <= box.max.z; z += dz)
        {
            if (count == max)
                return count;
            Vector3 p(x, gridY, z);
            nav->SnapToWayPointHeight(p, waypoints, numWayPoints);
            NavigateInfo info = InfoOf(filter);
            if (nav->CheckPoint(p, method, &info))
                out[count++] = p;
        }
    return count;
}

int32_t TacticalService::BuildStepPoints(Vector3* out, int32_t max, const Vector3& origin, float stepLength,
                                         const NavigateFilter* filter)
{
    if (!(stepLength > EPSILON))
        return 0;
    NavigateService* nav = NavigateOf(m_Manager);
    if (nav == nullptr)
        return 0;
    // The ring is tested without the filter, by the default method and with no asker; the filter
    // takes effect only on the straight way from the origin.
    const int32_t count = BuildRingPoints(out, max, origin, stepLength, stepLength, nullptr);
    return KeepSimpleWays(nav, out, count, origin, filter);
}

int32_t TacticalService::BuildDirectionPoints(Vector3* out, int32_t max, const Vector3& origin,
                                              const Vector3& d, float stepLength, const NavigateFilter* filter)
{
    // All four points are written before any is tested, so a smaller array cannot be accepted.
    VESK_ASSERT_TEXT(max >= 4, "max >= 4");
    if (max < 4 || out == nullptr)
        return 0;
    NavigateService* nav = NavigateOf(m_Manager);
    if (nav == nullptr)
        return 0;
    const float s = stepLength;
    // The flat perpendicular of d: (1, 0, 0) gives (0, 0, 1), and a step of 5 then puts points 5
    // ahead, behind and to both sides. d is not normalised here, so its length scales the step.
    const Vector3 e(-d.z, 0.0f, d.x);
    out[0] = origin + d * s;
    out[1] = origin - d * s;
    out[2] = origin + e * s;
    out[3] = origin - e * s;
    // The straight way is the only test these points get; CheckPoint is not called on them.
    return KeepSimpleWays(nav, out, 4, origin, filter);
}

int32_t TacticalService::BuildRootRangePoints(Vector3* out, float* weights, int32_t max, const Vector3& centre,
                                              float minDistance, float maxDistance, float minRoot, float maxRoot,
                                              const NavigateFilter*)
{
    if (minDistance > maxDistance || minRoot > maxRoot || out == nullptr || weights == nullptr)
        return 0;
    // Ranges that end at 0 hold nothing.
    if (!(maxDistance > EPSILON) || !(maxRoot > EPSILON) || max <= 0)
        return 0;
    NavigateService* nav = NavigateOf(m_Manager);
    if (nav == nullptr)
        return 0;
    if (max > MAX_ROOT_POINTS)
        max = MAX_ROOT_POINTS;
    RootPoint roots[MAX_ROOT_POINTS];
    const int32_t n = nav->FindRootPoints(centre, roots, max, minDistance, maxDistance, minRoot, maxRoot);
    // A root range of no width has no middle to favour: every point gets the mid weight (the
    // quotient would be 0/0 and no score could be compared).
    const float span = maxRoot - minRoot;
    for (int32_t i = 0; i < n; ++i)
    {
        out[i] = roots[i].waypoint->GetPosition();
        // Low scores win, so for positive field values the middle of the root range is favoured:
        // in a range of 10 to 30 a distance of 20 weighs 1.0, and one of 10 or 30 weighs 1.25.
        const float t = span > 0.0f ? (roots[i].distance - minRoot) / span : 0.5f;
        weights[i] = 1.0f + 0.5f * std::fabs(t - 0.5f);
    }
    return n;
}

int32_t TacticalService::BuildRootTree(RootEntry* out, int32_t max, const Vector3& centre, float minDistance,
                                       float maxDistance, float minRoot, float maxRoot,
                                       const NavigateFilter* filter)
{
    if (minDistance > maxDistance || minRoot > maxRoot || out == nullptr)
        return 0;
    if (!(maxDistance > EPSILON) || !(maxRoot > EPSILON) || max <= 0)
        return 0;
    NavigateService* nav = NavigateOf(m_Manager);
    if (nav == nullptr)
        return 0;
    if (max > MAX_ROOT_POINTS)
        max = MAX_ROOT_POINTS;
    RootPoint roots[MAX_ROOT_POINTS];
    // Both lower limits are 0 here, since entries too near to be chosen can still be parents on
    // the way to others; ChooseRoot applies the real minimums.
    const int32_t n = nav->FindRootPoints(centre, roots, max, 0.0f, maxDistance, 0.0f, maxRoot);
    for (int32_t i = 0; i < n; ++i)
    {
        RootEntry& e = out[i];
        e.position = &roots[i].waypoint->GetPosition();
        // Entry i mirrors root i, so the parent's index carries over to out. These pointers break
        // if entries are moved or compacted, so unfit ones are marked excluded and left in place.
        e.parent = roots[i].parent != nullptr ? &out[roots[i].parent - roots] : nullptr;
        e.rootDistance = roots[i].distance;
        e.value = 0.0f;
        e.cost = 0.0f;
        e.excluded = 0;
        if (filter != nullptr)
        {
            const uint32_t flags = roots[i].waypoint->GetFlag();
            // Each bit of the mask must be set: mask 6 with flags 2 is excluded, with flags 7 it
            // passes. Method flags of 0 skip the point check altogether.
            if ((flags & filter->waypointMask) != filter->waypointMask)
                e.excluded = 1;
            else if (filter->methodFlags != 0)
            {
                NavigateInfo info = InfoOf(filter);
                if (!nav->CheckPoint(*e.position, filter->methodFlags, &info))
                    e.excluded = 1;
            }
        }
    }
    return n;
}

// ---- selectors -----------------------------------------------------------------------------

float TacticalService::GetStepLength(int32_t count, float length)
{
    VESK_ASSERT_TEXT(length > EPSILON, "stepLength > V3D_EPSILON");
    if (!(length > EPSILON))
        return 1.0f;
    // One part per 10 units, cut back when all candidates together would need more than 512. One
    // candidate over length 45 gets 4 parts of 11.25; 100 candidates over length 100 would need
    // 1000, so 5 parts of 20 are used.
    float n = std::floor(length * 0.1f);
    if (count > 0 && float(count) * n > 512.0f)
        n = std::floor(512.0f / float(count));
    // Lengths under 10 and large counts can round down to 0 parts; one part avoids the division by
    // zero.
    if (n < EPSILON)
        n = 1.0f;
    return length / n;
}

const Vector3* TacticalService::SelectWeightedPoint(const Vector3* begin, const Vector3* end, const float* weights,
                                                    TacticalField* field)
{
    // The end pointer stands for no choice and is returned for an empty range. On equal scores the
    // earlier point stays.
    const Vector3* best = end;
    float bestScore = 0.0f;
    for (const Vector3* p = begin; p != end; ++p)
    {
        const float score = field->ValueAt(*p) * weights[p - begin];
        if (best == end || score < bestScore)
        {
            best = p;
            bestScore = score;
        }
    }
    return best;
}

TacticalService::Result TacticalService::SelectBestPoint(const Vector3* candidates, int32_t count,
                                                         const Vector3& origin, float length,
                                                         TacticalField* field, const NavigateFilter*)
{
    Result best;
    if (count <= 0 || !(length > EPSILON))
        return best;
    // Each candidate is judged by the field beyond it: samples run from the far end back to the
    // candidate, on the line from the origin through it. With the origin at x 0, one candidate at
    // x 10 and length 20, the samples lie at 30, 20 and 10.
    const float step = GetStepLength(count, length);
    float bestSum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        const Vector3& c = candidates[i];
        Vector3 d(c.x - origin.x, 0.0f, c.z - origin.z);
        // The lower bound covers a candidate right at the origin: its direction becomes zero and
        // each sample falls on the candidate.
        const float len = std::fmax(std::sqrt(d.x * d.x + d.z * d.z), EPSILON);
        d = d * (1.0f / len);
        float sum = 0.0f;
        bool cut = false;
        for (float g = length; g >= 0.0f; g -= step)
        {
            sum += field->ValueAt(Vector3(c.x + d.x * g, c.y, c.z + d.z * g));
            // Giving up early relies on field values that are not negative, as later samples must
            // not bring the sum down again.
            if (best.found && sum > bestSum)
            {
                cut = true;
                break;
            }
        }
        if (cut)
            continue;
        if (!best.found || sum < bestSum)
        {
            best.found = true;
            best.point = c;
            bestSum = sum;
        }
    }
    return best;
}

// ---- finders -------------------------------------------------------------------------------

TacticalService::Result TacticalService::FindOptimalPoint(const Vector3& centre, float minDistance,
                                                          float maxDistance, float minRoot, float maxRoot,
                                                          TacticalField* field, const NavigateFilter* filter)
{
    Vector3 points[MAX_ROOT_POINTS];
    float weights[MAX_ROOT_POINTS];
    const int32_t n = BuildRootRangePoints(points, weights, MAX_ROOT_POINTS, centre, minDistance, maxDistance,
                                           minRoot, maxRoot, filter);
    Result r;
    const Vector3* best = SelectWeightedPoint(points, points + n, weights, field);
    // With no points the start is also the end, so the result stays not found.
    if (best != points + n)
    {
        r.found = true;
        r.point = *best;
    }
    return r;
}

TacticalService::Result TacticalService::ChooseRoot(RootEntry* entries, int32_t count, const Vector3& centre,
                                                    float minDistance, float minRoot, bool meanCost,
                                                    TacticalField* field)
{
    // Values are read for excluded entries too, because the walk below needs them as parents of
    // others.
    for (int32_t i = 0; i < count; ++i)
        entries[i].value = field->ValueAt(*entries[i].position);
    for (int32_t i = 0; i < count; ++i)
    {
        RootEntry& e = entries[i];
        // The integral of the value along the path from the start: trapezoids between linked
        // entries, the first entry's value over its own distance.
        float integral = 0.0f;
        int32_t guard = 0;
        // The count bounds the walk, so a chain that loops back cannot hang it. A first entry at 5
        // with value 2 and its child at 15 with value 4 give 10 * 6 * 0.5 + 2 * 5 = 40 for the
        // child.
        for (const RootEntry* a = &e; a != nullptr && guard <= count; a = a->parent, ++guard)
        {
            if (a->parent != nullptr)
                integral += (a->rootDistance - a->parent->rootDistance) * (a->value + a->parent->value) * 0.5f;
            else
                integral += a->value * a->rootDistance;
        }
        // The mean form adds the entry's own value to the average along the way: 4 + 40 / 15 =
        // 6.67 for that child, against a plain 40 for the sum. At distance 0 there is no way to
        // average, so the division is avoided.
        if (meanCost)
            e.cost = e.rootDistance > EPSILON ? e.value + integral / e.rootDistance : e.value;
        else
            e.cost = e.rootDistance > EPSILON ? integral : 0.0f;
    }
    Result r;
    float best = ROOT_NO_COST;
    for (int32_t i = 0; i < count; ++i)
    {
        const RootEntry& e = entries[i];
        // The minimum distance uses TolerantDistance, so a point 20 straight above the centre
        // counts as distance 0.
        if (e.excluded != 0 || e.rootDistance < minRoot || TolerantDistance(*e.position, centre) < minDistance)
            continue;
        if (e.cost < best)
        {
            best = e.cost;
            r.found = true;
            r.point = *e.position;
        }
    }
    return r;
}

TacticalService::Result TacticalService::FindOptimalRootPoint(const Vector3& centre, float minDistance,
                                                              float maxDistance, float minRoot, float maxRoot,
                                                              TacticalField* field, const NavigateFilter* filter)
{
    RootEntry entries[MAX_ROOT_POINTS];
    const int32_t n =
        BuildRootTree(entries, MAX_ROOT_POINTS, centre, minDistance, maxDistance, minRoot, maxRoot, filter);
    // The averaged cost does not grow merely because a way is long.
    return ChooseRoot(entries, n, centre, minDistance, minRoot, true, field);
}

TacticalService::Result TacticalService::FindOptimalRoot(const Vector3& centre, float minDistance,
                                                         float maxDistance, float minRoot, float maxRoot,
                                                         TacticalField* field, const NavigateFilter* filter)
{
    RootEntry entries[MAX_ROOT_POINTS];
    const int32_t n =
        BuildRootTree(entries, MAX_ROOT_POINTS, centre, minDistance, maxDistance, minRoot, maxRoot, filter);
    // Checked before ChooseRoot, so no field values are read when nothing can be chosen.
    bool any = false;
    for (int32_t i = 0; i < n && !any; ++i)
        any = entries[i].excluded == 0;
    if (!any)
        return Result{};
    // The summed cost grows with the length of the way wherever the field is positive, which
    // favours near roots.
    return ChooseRoot(entries, n, centre, minDistance, minRoot, false, field);
}

TacticalService::Result TacticalService::FindFilteredRoot(const Vector3& centre, float minDistance,
                                                          float maxDistance, float minRoot, float maxRoot,
                                                          TacticalField* field, const Vector3* filterPoints,
                                                          int32_t filterPointCount, const NavigateFilter* filter)
{
    RootEntry entries[MAX_ROOT_POINTS];
    const int32_t n =
        BuildRootTree(entries, MAX_ROOT_POINTS, centre, minDistance, maxDistance, minRoot, maxRoot, filter);
    bool any = false;
    for (int32_t i = 0; i < n; ++i)
    {
        RootEntry& e = entries[i];
        if (e.excluded != 0)
            continue;
        // Points match when they lie less than 0.01 apart on the ground; height is not compared.
        // With a null or empty list nothing matches and nothing is found.
        bool matched = false;
        for (int32_t k = 0; filterPoints != nullptr && k < filterPointCount && !matched; ++k)
        {
            const float dx = filterPoints[k].x - e.position->x;
            const float dz = filterPoints[k].z - e.position->z;
            matched = dx * dx + dz * dz < 0.0001f;
        }
        if (matched)
            any = true;
        else
            e.excluded = 1;
    }
    if (!any)
        return Result{};
    return ChooseRoot(entries, n, centre, minDistance, minRoot, false, field);
}

TacticalService::Result TacticalService::FindBestTarget(const Box3& box, TacticalField* field,
                                                        const NavigateFilter* filter)
{
    Vector3 points[MAX_AREA_POINTS];
    const int32_t n = BuildBoxPoints(points, MAX_AREA_POINTS, box, filter);
    Result r;
    const Vector3* best = field->FindMinPoint(points, points + n);
    if (best != points + n)
    {
        r.found = true;
        r.point = *best;
    }
    return r;
}

TacticalService::Result TacticalService::FindBestTargetRadius(const Vector3& centre, float radius,
                                                              TacticalField* field, const NavigateFilter* filter)
{
    Vector3 points[MAX_AREA_POINTS];
    // For a large radius this can fall back to inner rings when the outer one has no usable point,
    // unlike the border search below.
    const int32_t n = BuildRadiusPoints(points, MAX_AREA_POINTS, centre, radius, filter);
    Result r;
    const Vector3* best = field->FindMinPoint(points, points + n);
    if (best != points + n)
    {
        r.found = true;
        r.point = *best;
    }
    return r;
}

TacticalService::Result TacticalService::FindBestTargetBorder(const Vector3& centre, float radius,
                                                              TacticalField* field, const NavigateFilter* filter)
{
    Vector3 points[MAX_AREA_POINTS];
    // Only the circle at the full radius is searched; if no point there passes, nothing is found.
    const int32_t n = BuildBorderPoints(points, MAX_AREA_POINTS, centre, radius, filter);
    Result r;
    const Vector3* best = field->FindMinPoint(points, points + n);
    if (best != points + n)
    {
        r.found = true;
        r.point = *best;
    }
    return r;
}

TacticalService::Result TacticalService::FindBestPoint(const Vector3& centre, float stepLength,
                                                       TacticalField* field, const NavigateFilter* filter)
{
    if (!(stepLength > EPSILON))
        return Result{};
    Vector3 ring[MAX_STEP_POINTS];
    if (filter != nullptr && filter->direction != nullptr)
    {
        Vector3 along[MAX_STEP_POINTS];
        const int32_t na = BuildDirectionPoints(along, MAX_STEP_POINTS, centre, *filter->direction, stepLength, filter);
        const Result a = SelectBestPoint(along, na, centre, stepLength, field, filter);
        if (a.found)
        {
            const int32_t nb = BuildStepPoints(ring, MAX_STEP_POINTS, centre, stepLength, filter);
            const Result b = SelectBestPoint(ring, nb, centre, stepLength, field, filter);
            if (!b.found)
                return a;
            // The sums of the two winners are not compared. With a step of 10, points 4 apart keep
            // the one from the direction search, points 6 apart keep the ring's.
            return (a.point - b.point).GetLength() < stepLength * 0.5f ? a : b;
        }
    }
    const int32_t n = BuildStepPoints(ring, MAX_STEP_POINTS, centre, stepLength, filter);
    return SelectBestPoint(ring, n, centre, stepLength, field, filter);
}

// The shared field, locked for the member round the meeting point, prefers points near the
// member; the candidates are the radius points round the meeting point; the lowest value wins
// (the first on a tie).
bool TacticalService::FindStandPoint(Actor* member, const Vector3& meeting, float radius, Vector3* out)
{
    using Conferences = ConferentionAnalyzer;
    auto* field = dynamic_cast<TacticalField*>(GetComponentAt(m_Manager, COMPONENT_TACTICAL_FIELD));
    if (field == nullptr)
        return false;
    const Vector3 at = member->GetPositionRef();
    const Vector3 extent(Conferences::STAND_SEARCH_RADIUS, Conferences::STAND_SEARCH_HEIGHT,
                         Conferences::STAND_SEARCH_RADIUS);
    const Box3 region{meeting - extent, meeting + extent};
    // The scope lasts until the function returns, through each exit below, so both preference
    // points and the search run inside it.
    TacticalField::LockScope scope(field, member, region, Conferences::STAND_FIELD_FLAGS);
    field->SetFixPoint(at, Conferences::STAND_SEARCH_RADIUS, Conferences::STAND_SEARCH_WEIGHT);
    field->SetEmpiricPoint(at, Conferences::STAND_SEARCH_RADIUS, Conferences::STAND_SEARCH_WEIGHT);
    Vector3 candidates[Conferences::MAX_STAND_CANDIDATES];
    const int32_t count =
        BuildRadiusPoints(candidates, int32_t(Conferences::MAX_STAND_CANDIDATES), meeting, radius, nullptr);
    // On failure *out keeps what it held.
    if (count <= 0)
        return false;
    const Vector3* best = field->FindMinPoint(candidates, candidates + count);
    if (best == candidates + count)
        return false;
    *out = *best;
    return true;
}

} // namespace Vesk::kavrel::ai
