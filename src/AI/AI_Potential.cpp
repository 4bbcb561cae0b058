/*
 * Computes the value of a set of scalar shapes at a point and adds them up with their weights. The
 * Add methods fill one record per shape and append it to the list of its type; Sum then asks each
 * record for its weighted value at the point. Most shapes depend only on the horizontal offset
 * from a centre, while others ask the world, the safety analysis, the paths or the navigation.
 * Those accept a null helper and fall back to a fixed value or, for the root shape, to the
 * straight distance.
 */
#include "AI/AI_Potential.h"

#include <cmath>

#include "AI/AI_NavigateService.h"
#include "AI/AI_PathManager.h"
#include "AI/AI_RiskLevelAnalyzer.h"
#include "AI/AI_WorldWrapper.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace utility
{

// Keeps the result finite for large arguments: above 13.5 it is a flat 100000. At 13.5 itself the
// exponential still applies and gives about 729416.
float SafeExp(float a)
{
    return a > 13.5f ? 100000.0f : std::exp(a);
}

// Height plays no part. The results are squares, so the side of the centre is lost and D is the
// squared scaled distance: offsets 2 and 4 at scale 0.5 give u = 1, v = 2 and thus U = 1, V = 4, D
// = 5.
ScaledOffset MakeScaledOffset(const Vector3& centre, float scale, const Vector3& p)
{
    const float u = (p.x - centre.x) * scale;
    const float v = (p.z - centre.z) * scale;
    const float U = u * u;
    const float V = v * v;
    return {U, V, U + V};
}

namespace
{
// A round bump, since U + V equals D: 1 at the centre, 1 / (1 + 3 + 16) = 0.05 at D = 1, and
// towards 0 far away. The denominator is at least 1, so no division by zero can occur.
float PotentialShape(const ScaledOffset& o)
{
    const float d2 = o.D * o.D;
    return 1.0f / (1.0f + 3.0f * o.U + 3.0f * o.V + 16.0f * d2 * o.D);
}

// Rises from 0 at the centre without an upper limit, ever more slowly: at scaled distance 1 it is
// ln 2.8, about 1.03.
float ConeShape(const ScaledOffset& o)
{
    const float sum = o.U + o.V;
    const float root = std::sqrt(sum);
    const float argument = 1.0f + 1.8f * root;
    return std::log(argument);
}
} // namespace

float Potential::Value(const Vector3& p) const
{
    return PotentialShape(MakeScaledOffset(centre, scale, p));
}

// The bump turned over: 0 at the centre, 0.95 at D = 1, towards 1 far away.
float InversePotential::Value(const Vector3& p) const
{
    return 1.0f - PotentialShape(MakeScaledOffset(centre, scale, p));
}

// Lowest at the centre with -1, then rising by 0.05 per unit of D once the exponential has died
// out. The dip is not round, because U and V are squared separately: at D = 1 the value is about
// 0.03 along an axis but about -0.09 on the diagonal, where U = V = 0.5.
float FixPointPotential::Value(const Vector3& p) const
{
    const ScaledOffset o = MakeScaledOffset(centre, scale, p);
    const float uu = o.U * o.U;
    const float vv = o.V * o.V;
    const float e = SafeExp(-4.0f * uu - 4.0f * vv);
    return 0.05f * o.U - e + 0.05f * o.V;
}

float ConePotential::Value(const Vector3& p) const
{
    return ConeShape(MakeScaledOffset(centre, scale, p));
}

} // namespace utility

float EllipsePotential::Value(const Vector3& p) const
{
    const float dx = p.x - centre.x;
    const float dz = p.z - centre.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    const float proj = direction.x * dx + direction.y * 0.0f + direction.z * dz;
    // Pythagoras gives the squared distance from the axis, which holds only if direction is
    // horizontal and of unit length. Rounding can make it slightly negative near the axis, so it
    // is tested before the square root.
    const float perp2 = dist * dist - proj * proj;
    float x = 0.0f;
    float y = scale;
    if (perp2 > 1e-6f)
    {
        x = std::sqrt(perp2) * scale;
        y = proj * scale;
    }
    // The limits apply after scaling: at scale 0.5 a point may lie up to 2000 units from the axis.
    VESK_ASSERT_TEXT(x <= 1000.0f, "x <= 1000.0f");
    VESK_ASSERT_TEXT(x >= -1000.0f, "x >= -1000.0f");
    VESK_ASSERT_TEXT(y <= 1000.0f, "y <= 1000.0f");
    VESK_ASSERT_TEXT(y >= -1000.0f, "y >= -1000.0f");
    const float x2 = x * x;
    const float y2 = y * y;
    // The value falls faster across the direction than along it. At scale 1, a point 1 across and
    // 2 along gives 1 / (1 + 22 + 16), about 0.026; 2 across and 1 along gives 1 / 93, about
    // 0.011.
    return 1.0f / (1.0f + 22.0f * x2 + 4.0f * y2);
}

// A ring-shaped trough: about 2.63 at the centre, about 0.64 at scaled distance 1, then rising
// again.
float WellPotential::Value(const Vector3& p) const
{
    const utility::ScaledOffset o = utility::MakeScaledOffset(centre, scale, p);
    const float r = std::sqrt(o.D);
    // Beyond 4 a straight line takes over. Both formulas give about 1.9568 at r = 4, so the
    // constants belong together: changing one side alone puts a step into the field.
    if (r > 4.0f)
        return 0.05316123f * r + 1.7441672f;
    const float q = 0.5f / (0.01f * o.V + 0.01f * o.U + 1.0f) + 0.8f;
    const float qq = std::pow(q, 2.0f);
    const float d2 = o.D * o.D;
    // This is the fourth power of q, 1.3 to the fourth or about 2.856 at the centre.
    const float p2 = qq * qq;
    return ((0.5220063f * d2 - 9.211875f * r * o.D) / (5.2200627f * d2 + 1.0f) + 1.0f) * 0.5f * p2 + 1.2f;
}

// Only the sampled point is raised by sampleHeight; the source is used as given. Without a world
// nothing blocks the line and the point counts as visible.
float RayTracePotential::Value(const Vector3& p) const
{
    const Vector3 probe{p.x, p.y + sampleHeight, p.z};
    const bool blocked = world != nullptr && world->CachedTrace(source, probe, traceFlags);
    return blocked ? hiddenValue : visibleValue;
}

float SafetyPotential::Value(const Vector3& p) const
{
    return safety != nullptr ? safety->GetSafety(p, viewerPosition, viewerDirection) : 0.0f;
}

// Uses the cone's curve with the path length in place of the straight distance. The length is
// measured from the waypoint nearest to the point, so points that share a waypoint get the same
// value.
float RootPotential::Value(const Vector3& p) const
{
    const WayPoint* nearest = navigation != nullptr ? navigation->FindNearestWayPoint(p, 0) : nullptr;
    // Without a start waypoint there is no path to measure: the straight distance stands in, as
    // where no waypoint is near the point.
    if (nearest == nullptr || start == nullptr || paths == nullptr)
        return utility::ConePotential{centre, scale}.Value(p);
    // Must keep the same factor as ConeShape, so that both branches measure alike. At scale 0.1 a
    // path of 20 gives ln 4.6, about 1.53.
    const float argument = 1.0f + 1.8f * scale * paths->GetPathDistance(nearest, start);
    return std::log(argument);
}

template <> float StaticObstaclesPotential<0>::Value(const Vector3& p) const
{
    return navigation != nullptr ? navigation->GetFreeSpaceFactor(p) : 0.0f;
}

template <> float StaticObstaclesPotential<1>::Value(const Vector3& p) const
{
    float f = navigation != nullptr ? navigation->GetFreeSpaceFactor(p) : 0.0f;
    // The cap keeps a factor above 1 from making the result negative: 1.4 gives 0, not -0.4.
    // Without navigation the factor is 0 and the result 1.
    if (f > 1.0f)
        f = 1.0f;
    return 1.0f - f;
}

// ---- the lists ------------------------------------------------------------------------------

namespace
{
// Works for any record type that has Weighted; an empty list returns the total unchanged.
template <class List> float AddList(const List& list, const Vector3& p, float total)
{
    for (const auto& record : list)
        total += record.Weighted(p);
    return total;
}
} // namespace

// A new list must be added here, in Count and in Sum; left out here, its records would outlive a
// clear.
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

uint32_t FieldPotentials::Count() const
{
    return m_Potentials.Size() + m_InversePotentials.Size() + m_Ellipses.Size() + m_Wells.Size() +
           m_FixPoints.Size() + m_RayTraces.Size() + m_Safeties.Size() + m_Cones.Size() + m_Roots.Size() +
           m_StaticObstacles.Size() + m_InverseStaticObstacles.Size();
}

// Continues from the caller's total, so with no records that total comes back as it is. The order
// of the lists is fixed, which keeps the rounding of the float sum repeatable.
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

// Each call appends a further record, so adding the same shape twice counts it twice.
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

// The direction is stored without being normalised; the caller must pass a horizontal unit vector.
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

// The viewer's position and direction are those of this call; a viewer that moves needs a new
// record.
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

// The centre matters only for the straight-distance fallback, while scale applies to both
// branches.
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

void FieldPotentials::AddStaticObstacles(int variant, NavigateService* navigation, float scale, float weight)
{
    // Variant 0 takes the free-space factor itself; every other value takes its inverse.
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
