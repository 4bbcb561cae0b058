// The potentials of a tactical field: small scalar functions of a point, each with its centre or
// source, scale and weight, whose weighted sum is the field's value. All kinds but the ray trace
// work in the horizontal plane (the point's height is ignored). Arithmetic is single precision,
// each intermediate result rounded to a float where the formulas below say so.
//
// For a record with centre c and scale s and a point p: u = (p.x - c.x)*s, v = (p.z - c.z)*s,
// U = u*u, V = v*v, D = U + V. A record adds float(weight * value) to the running total.
#pragma once

#include <cstdint>

#include "Core/BufArray.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class WorldWrapper;
class SafetyAnalizer;
class PathManager;
class NavigateService;
class WayPoint;

namespace utility
{

// exp(a), or 100000 above 13.5.
float SafeExp(float a);

// The scaled horizontal offsets of a point from a centre.
struct ScaledOffset
{
    float U; // u*u
    float V; // v*v
    float D; // U + V
};
ScaledOffset MakeScaledOffset(const Vector3& centre, float scale, const Vector3& p);

// 1 / (1 + 3U + 3V + 16*D^2*D): 1 at the centre, 1/20 at distance 1/s.
struct Potential
{
    Vector3 centre;
    float scale;
    float Value(const Vector3& p) const;
};

// 1 - Potential: 0 at the centre, approaching 1 far away.
struct InversePotential
{
    Vector3 centre;
    float scale;
    float Value(const Vector3& p) const;
};

// 0.05*U - SafeExp(-4U^2 - 4V^2) + 0.05*V: -1 at the centre, a flat-bottomed well of half-width
// about 1/s, a gentle rise outside it.
struct FixPointPotential
{
    Vector3 centre;
    float scale;
    float Value(const Vector3& p) const;
};

// ln(1 + 1.8*sqrt(U + V)): 0 at the centre, ln 2.8 at distance 1/s.
struct ConePotential
{
    Vector3 centre;
    float scale;
    float Value(const Vector3& p) const;
};

} // namespace utility

// 1 / (1 + 22x^2 + 4y^2) in the frame of a direction (x across, y along, both scaled).
struct EllipsePotential
{
    Vector3 centre;
    float scale;
    Vector3 direction; // its y is not read
    float Value(const Vector3& p) const;
};

// A ring-shaped well: about 2.628 at the centre, its lowest (0.5706) at 0.854/s, rising linearly
// beyond 4/s.
struct WellPotential
{
    Vector3 centre;
    float scale;
    float Value(const Vector3& p) const;
};

// The hidden value where the segment from the source to the point raised by the sample height
// is blocked, the visible value elsewhere.
struct RayTracePotential
{
    Vector3 source;
    float visibleValue;
    float hiddenValue;
    WorldWrapper* world;
    uint8_t traceFlags;
    float sampleHeight;
    float Value(const Vector3& p) const;
};

// The exposure of the point to a viewer (SafetyAnalizer::GetSafety).
struct SafetyPotential
{
    SafetyAnalizer* safety;
    Vector3 viewerPosition;
    Vector3 viewerDirection;
    float Value(const Vector3& p) const;
};

// ln(1 + 1.8*s*path distance) from the waypoint nearest the point to the start waypoint; the
// straight distance from the centre (as ConePotential) where no waypoint is near the point or
// the record has no start waypoint.
struct RootPotential
{
    Vector3 centre;
    float scale;
    const WayPoint* start;
    PathManager* paths;
    NavigateService* navigation;
    float Value(const Vector3& p) const;
};

// Variant 0: the free-space factor of the point (0 against walls, 1 in the open); variant 1:
// 1 minus the factor limited to at most 1.
template <int Variant> struct StaticObstaclesPotential
{
    Vector3 point; // zero, not read
    float scale;   // not read
    NavigateService* navigation;
    float Value(const Vector3& p) const;
};
template <> float StaticObstaclesPotential<0>::Value(const Vector3& p) const;
template <> float StaticObstaclesPotential<1>::Value(const Vector3& p) const;

// A record of a kind with its weight.
template <class Kind> struct WeightPotential : Kind
{
    float weight;
    float Weighted(const Vector3& p) const { return float(weight * Kind::Value(p)); }
};

// The potential lists of one field, one list per kind; the first N records of a list live
// inside the object. ValueAt adds them in the order of the members below, each in record order.
class FieldPotentials
{
public:
    BufArray<WeightPotential<utility::Potential>, 256> m_Potentials;
    BufArray<WeightPotential<utility::InversePotential>, 64> m_InversePotentials;
    BufArray<WeightPotential<EllipsePotential>, 256> m_Ellipses;
    BufArray<WeightPotential<WellPotential>, 16> m_Wells;
    BufArray<WeightPotential<utility::FixPointPotential>, 128> m_FixPoints;
    BufArray<WeightPotential<RayTracePotential>, 8> m_RayTraces;
    BufArray<WeightPotential<SafetyPotential>, 2> m_Safeties;
    BufArray<WeightPotential<utility::ConePotential>, 4> m_Cones;
    BufArray<WeightPotential<RootPotential>, 4> m_Roots;
    BufArray<WeightPotential<StaticObstaclesPotential<0>>, 2> m_StaticObstacles;
    BufArray<WeightPotential<StaticObstaclesPotential<1>>, 2> m_InverseStaticObstacles;

    void Clear();
    // The number of records over all lists.
    uint32_t Count() const;
    // The sum of every record's weighted value, starting from the given total.
    float Sum(const Vector3& p, float total) const;

    void AddPotential(const Vector3& centre, float scale, float weight);
    void AddInversePotential(const Vector3& centre, float scale, float weight);
    void AddEllipse(const Vector3& centre, float scale, const Vector3& direction, float weight);
    void AddWell(const Vector3& centre, float scale, float weight);
    void AddFixPoint(const Vector3& centre, float scale, float weight);
    void AddRayTrace(const Vector3& source, float visibleValue, float hiddenValue, WorldWrapper* world,
                     uint8_t traceFlags, float sampleHeight, float weight);
    void AddSafety(SafetyAnalizer* safety, const Vector3& viewerPosition, const Vector3& viewerDirection,
                   float weight);
    void AddCone(const Vector3& centre, float scale, float weight);
    void AddRoot(const Vector3& centre, float scale, const WayPoint* start, PathManager* paths,
                 NavigateService* navigation, float weight);
    void AddStaticObstacles(int variant, NavigateService* navigation, float scale, float weight);
};

} // namespace Vesk::kavrel::ai
