/*
 * Evaluates a field of weighted potentials over positions, so that places can be compared by one
 * number. The add methods fill one list per kind of potential, and the field is then summed either
 * at a single point or over an array of points. Plain shapes are pure arithmetic on x and z, while
 * the other kinds query traces, safety, paths or free space through pointers held in their
 * records. Both ways of summing start from totals given by the caller and add the lists in the
 * same order, because float sums depend on that order.
 */
#include "AI/tactics/AI_Potential.h"
#include "AI/tactics/AI_PotentialShapes.h"

#include <cmath>

#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/tactics/AI_RiskLevelAnalyzer.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace utility
{

// Forwards to the inline version, so that outside callers and the shape formulas share one
// clamping rule.
float SafeExp(float a)
{
    return shapes::ClampedExp(a);
}

ScaledOffset MakeScaledOffset(const Vector3& centre, float scale, const Vector3& p)
{
    return shapes::Offset(centre, scale, p.x, p.z);
}

// Like the other plain shapes, it passes on x and z only: two points above one another get the
// same value. The formula stays in shapes::Shape so that this call and the inlined loops below
// cannot drift apart.
float Potential::Value(const Vector3& p) const
{
    return shapes::Shape(*this, p.x, p.z);
}

float InversePotential::Value(const Vector3& p) const
{
    return shapes::Shape(*this, p.x, p.z);
}

float FixPointPotential::Value(const Vector3& p) const
{
    return shapes::Shape(*this, p.x, p.z);
}

float ConePotential::Value(const Vector3& p) const
{
    return shapes::Shape(*this, p.x, p.z);
}

} // namespace utility

float EllipsePotential::Value(const Vector3& p) const
{
    return shapes::Shape(*this, p.x, p.z);
}

float WellPotential::Value(const Vector3& p) const
{
    return shapes::Shape(*this, p.x, p.z);
}

// Only the sampled point is raised, not the source: with sampleHeight 10, a point at y = 2 is
// traced to y = 12. Without a world nothing blocks the line, so the point counts as visible.
float RayTracePotential::Value(const Vector3& p) const
{
    const Vector3 probe{p.x, p.y + sampleHeight, p.z};
    const bool blocked = world != nullptr && world->CachedTrace(source, probe, traceFlags);
    return blocked ? hiddenValue : visibleValue;
}

// Unlike the plain shapes, this passes the whole point on, height included. Without an analyzer it
// adds nothing to the field.
float SafetyPotential::Value(const Vector3& p) const
{
    return safety != nullptr ? safety->GetSafety(p, viewerPosition, viewerDirection) : 0.0f;
}

// Grows with the logarithm of the path distance from the start waypoint to the one nearest the
// point, so far differences weigh less than near ones. With scale 0.1 and distance 50 the argument
// is 1 + 1.8 * 0.1 * 50 = 10 and the value about 2.3; at distance 0 it is 0. The centre matters
// only for the fallback.
float RootPotential::Value(const Vector3& p) const
{
    const WayPoint* nearest = navigation != nullptr ? navigation->FindNearestWayPoint(p, 0) : nullptr;
    // Without a start waypoint there is no path to measure: the straight distance stands in, as
    // where no waypoint is near the point.
    if (nearest == nullptr || start == nullptr || paths == nullptr)
        return utility::ConePotential{centre, scale}.Value(p);
    const float argument = 1.0f + 1.8f * scale * paths->GetPathDistance(nearest, start);
    return std::log(argument);
}

// The free space factor as it comes, with no upper limit; 0 without navigation.
template <> float StaticObstaclesPotential<0>::Value(const Vector3& p) const
{
    return navigation != nullptr ? navigation->GetFreeSpaceFactor(p) : 0.0f;
}

// The complement of the free space factor, high where space is tight: 0.3 gives 0.7. Without
// navigation the factor is 0, so the value is 1, not 0.
template <> float StaticObstaclesPotential<1>::Value(const Vector3& p) const
{
    float f = navigation != nullptr ? navigation->GetFreeSpaceFactor(p) : 0.0f;
    // Without this cap a factor of 1.6 would give -0.6 and turn the potential's sign.
    if (f > 1.0f)
        f = 1.0f;
    return 1.0f - f;
}

// ---- the lists ------------------------------------------------------------------------------

namespace
{
// A record's weighted value: the plain shapes inline, the kinds that ask the world through their
// Value member.
template <class Record> inline float Weighted(const Record& r, const Vector3& p)
{
    // Chosen only for records that have no matching shapes::Shape overload; the template below is
    // more specialised and wins wherever its return type can be formed.
    return r.Weighted(p);
}
// The trailing return type removes this overload for kinds without a Shape function. A kind that
// gains one therefore switches to the inline path without a change here.
template <class Kind>
inline auto Weighted(const WeightPotential<Kind>& r, const Vector3& p) -> decltype(shapes::Shape(r, p.x, p.z))
{
    return float(r.weight * shapes::Shape(r, p.x, p.z));
}

// Adds record by record onto the running total instead of forming a subtotal per list, since a
// subtotal would round differently.
template <class List> inline float AddList(const List& list, const Vector3& p, float total)
{
    for (const auto& record : list)
        total += Weighted(record, p);
    return total;
}

// The points of a block laid out by coordinate, so that a plain record's loop over them is one
// straight run of arithmetic.
constexpr uint32_t BLOCK = 64;

// Swaps the loops of AddList: the record is outside and the points inside. Each point still
// receives the records in list order, with the same weighted product and cast as in Weighted. Only
// kinds with a Shape function can be passed, as there is no call to Value.
template <class List> inline void AddListToBlock(const List& list, const float* xs, const float* zs, uint32_t n,
                                                 float* totals)
{
    for (const auto& record : list)
    {
        const float weight = record.weight;
        for (uint32_t i = 0; i < n; ++i)
            totals[i] += float(weight * shapes::Shape(record, xs[i], zs[i]));
    }
}
} // namespace

// Adds to what totals already holds, so the caller must set every entry beforehand. A count of 0
// leaves everything untouched.
void shapes::SumPoints(const FieldPotentials& f, const Vector3* points, uint32_t count, float* totals)
{
    // The kinds after the fix points that ask the world (traces, safety, paths, free space) keep
    // Sum's order point by point; the cones among them are then added in that order too.
    const bool asksWorld = f.m_RayTraces.Size() != 0 || f.m_Safeties.Size() != 0 || f.m_Roots.Size() != 0 ||
                           f.m_StaticObstacles.Size() != 0 || f.m_InverseStaticObstacles.Size() != 0;
    float xs[BLOCK];
    float zs[BLOCK];
    float block[BLOCK];
    for (uint32_t first = 0; first < count; first += BLOCK)
    {
        // The last block may be short: 150 points are handled as 64, 64 and 22.
        const uint32_t n = count - first < BLOCK ? count - first : BLOCK;
        const Vector3* p = points + first;
        for (uint32_t i = 0; i < n; ++i)
        {
            xs[i] = p[i].x;
            zs[i] = p[i].z;
            // Starts from the caller's total, as Sum does with its total argument.
            block[i] = totals[first + i];
        }
        AddListToBlock(f.m_Potentials, xs, zs, n, block);
        AddListToBlock(f.m_InversePotentials, xs, zs, n, block);
        AddListToBlock(f.m_Ellipses, xs, zs, n, block);
        AddListToBlock(f.m_Wells, xs, zs, n, block);
        AddListToBlock(f.m_FixPoints, xs, zs, n, block);
        // In Sum the cones come after the traces and safeties. They may directly follow the fix
        // points as a block only when no list that asks the world has records.
        if (!asksWorld)
            AddListToBlock(f.m_Cones, xs, zs, n, block);
        else
            for (uint32_t i = 0; i < n; ++i)
            {
                // Has to follow the second half of Sum list for list; a list moved in one place
                // only would make the two results differ in their last digits.
                float total = block[i];
                total = AddList(f.m_RayTraces, p[i], total);
                total = AddList(f.m_Safeties, p[i], total);
                total = AddList(f.m_Cones, p[i], total);
                total = AddList(f.m_Roots, p[i], total);
                total = AddList(f.m_StaticObstacles, p[i], total);
                total = AddList(f.m_InverseStaticObstacles, p[i], total);
                block[i] = total;
            }
        for (uint32_t i = 0; i < n; ++i)
            totals[first + i] = block[i];
    }
}

// Empties every list, and with them the pointers the records hold. A new kind of potential needs
// its list here and in Count, Sum and SumPoints, where a kind that asks the world must also enter
// the asksWorld test.
void FieldPotentials::Clear()
{
    m_Potentials.Clear();
    m_InversePotentials.Clear();
    m_Ellipses.Clear();
    m_Wells.Clear();
    m_FixPoints.Clear();
    m_RayTraces.Clear();
    m_Safeties.Clear();
    m_Cones.Clear();
    m_Roots.Clear();
    m_StaticObstacles.Clear();
    m_InverseStaticObstacles.Clear();
}

// Counts records, including those whose weight is 0.
uint32_t FieldPotentials::Count() const
{
    return m_Potentials.Size() + m_InversePotentials.Size() + m_Ellipses.Size() + m_Wells.Size() +
           m_FixPoints.Size() + m_RayTraces.Size() + m_Safeties.Size() + m_Cones.Size() + m_Roots.Size() +
           m_StaticObstacles.Size() + m_InverseStaticObstacles.Size();
}

// Returns the given total plus each record's weighted value; an empty field returns the total
// unchanged. SumPoints relies on this order of lists.
float FieldPotentials::Sum(const Vector3& p, float total) const
{
    total = AddList(m_Potentials, p, total);
    total = AddList(m_InversePotentials, p, total);
    total = AddList(m_Ellipses, p, total);
    total = AddList(m_Wells, p, total);
    total = AddList(m_FixPoints, p, total);
    total = AddList(m_RayTraces, p, total);
    total = AddList(m_Safeties, p, total);
    total = AddList(m_Cones, p, total);
    total = AddList(m_Roots, p, total);
    total = AddList(m_StaticObstacles, p, total);
    total = AddList(m_InverseStaticObstacles, p, total);
    return total;
}

// Nothing is merged or checked: adding the same potential twice counts it twice, and a negative
// weight lowers the sum. The same goes for the other add methods.
void FieldPotentials::AddPotential(const Vector3& centre, float scale, float weight)
{
    WeightPotential<utility::Potential> r;
    r.centre = centre;
    r.scale = scale;
    r.weight = weight;
    m_Potentials.PushBack(r);
}

void FieldPotentials::AddInversePotential(const Vector3& centre, float scale, float weight)
{
    WeightPotential<utility::InversePotential> r;
    r.centre = centre;
    r.scale = scale;
    r.weight = weight;
    m_InversePotentials.PushBack(r);
}

// The direction is stored as given, without being normalised here.
void FieldPotentials::AddEllipse(const Vector3& centre, float scale, const Vector3& direction, float weight)
{
    WeightPotential<EllipsePotential> r;
    r.centre = centre;
    r.scale = scale;
    r.direction = direction;
    r.weight = weight;
    m_Ellipses.PushBack(r);
}

void FieldPotentials::AddWell(const Vector3& centre, float scale, float weight)
{
    WeightPotential<WellPotential> r;
    r.centre = centre;
    r.scale = scale;
    r.weight = weight;
    m_Wells.PushBack(r);
}

void FieldPotentials::AddFixPoint(const Vector3& centre, float scale, float weight)
{
    WeightPotential<utility::FixPointPotential> r;
    r.centre = centre;
    r.scale = scale;
    r.weight = weight;
    m_FixPoints.PushBack(r);
}

// The world is used later, while summing, so it must stay valid as long as the record can be
// evaluated. The two values are multiplied by the weight: visible 1, hidden 0 and weight 5 add 5
// for a visible point.
void FieldPotentials::AddRayTrace(const Vector3& source, float visibleValue, float hiddenValue, WorldWrapper* world,
                                  uint8_t traceFlags, float sampleHeight, float weight)
{
    WeightPotential<RayTracePotential> r;
    r.source = source;
    r.visibleValue = visibleValue;
    r.hiddenValue = hiddenValue;
    r.world = world;
    r.traceFlags = traceFlags;
    r.sampleHeight = sampleHeight;
    r.weight = weight;
    m_RayTraces.PushBack(r);
}

// Takes a snapshot of the viewer: if it moves or turns, the record keeps the old position and
// direction until the field is cleared and filled again.
void FieldPotentials::AddSafety(SafetyAnalizer* safety, const Vector3& viewerPosition,
                                const Vector3& viewerDirection, float weight)
{
    WeightPotential<SafetyPotential> r;
    r.safety = safety;
    r.viewerPosition = viewerPosition;
    r.viewerDirection = viewerDirection;
    r.weight = weight;
    m_Safeties.PushBack(r);
}

void FieldPotentials::AddCone(const Vector3& centre, float scale, float weight)
{
    WeightPotential<utility::ConePotential> r;
    r.centre = centre;
    r.scale = scale;
    r.weight = weight;
    m_Cones.PushBack(r);
}

// Start, paths and navigation may each be null; the record then acts as a cone of the same centre
// and scale. Non-null ones must remain valid while the field is summed.
void FieldPotentials::AddRoot(const Vector3& centre, float scale, const WayPoint* start, PathManager* paths,
                              NavigateService* navigation, float weight)
{
    WeightPotential<RootPotential> r;
    r.centre = centre;
    r.scale = scale;
    r.start = start;
    r.paths = paths;
    r.navigation = navigation;
    r.weight = weight;
    m_Roots.PushBack(r);
}

// Variant 0 adds the free space factor itself; any other value, not just 1, adds its complement.
// The two go to separate lists because each variant is a type of its own.
void FieldPotentials::AddStaticObstacles(int variant, NavigateService* navigation, float scale, float weight)
{
    if (variant == 0)
    {
        WeightPotential<StaticObstaclesPotential<0>> r;
        r.point = {0.0f, 0.0f, 0.0f};
        r.scale = scale;
        r.navigation = navigation;
        r.weight = weight;
        m_StaticObstacles.PushBack(r);
        return;
    }
    WeightPotential<StaticObstaclesPotential<1>> r;
    r.point = {0.0f, 0.0f, 0.0f};
    r.scale = scale;
    r.navigation = navigation;
    r.weight = weight;
    m_InverseStaticObstacles.PushBack(r);
}

} // namespace Vesk::kavrel::ai
