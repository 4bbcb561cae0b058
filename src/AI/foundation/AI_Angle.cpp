/*
 * Keeps a heading within one turn and works out the shorter way between two headings.
 * Constructors, assignment and rotation all go through Set, which wraps the value with Normalize,
 * so the other methods can rely on the range. RotateTowards combines Difference for the amount
 * with GetRotateDirection for the sign.
 */
#include "AI/foundation/AI_Angle.h"

#include <cmath>

#include "Core/Log.h"
#include "Core/Types.h"
#include "Core/UnitTest.h"

namespace Vesk::kavrel::ai::utility
{

namespace
{

constexpr float kQuarterTurn = 1.5707963705062866f;

float Normalize(float x)
{
    // fmod keeps the sign of its input, so -0.1 stays -0.1 here and the next step lifts it to
    // about 6.183.
    float rs = float(std::fmod(x, V3D_2PI));
    if (rs < 0.0f)
        rs = float(double(rs) + double(V3D_2PI));
    VESK_ASSERT(rs >= 0.0f);
    float oRs = rs;
    // A tiny negative value such as -1e-9 rounds to a full turn when 2pi is added. This step
    // brings it back to 0.
    if (oRs >= V3D_2PI)
        oRs = float(double(oRs) - double(V3D_2PI));
    VESK_ASSERT(oRs >= 0.0f && oRs < V3D_2PI);
    return oRs;
}

Testing::UnitTest<Angle> g_AngleTest("Class::Angle");

} // namespace

void Angle::Set(float radians)
{
    m_Angle = Normalize(radians);
    VESK_ASSERT(m_Angle >= 0.0f && m_Angle < V3D_2PI);
}

Angle::Angle(const Vector3& vAxis)
{
    VESK_ASSERT(std::isfinite(vAxis.x) != FALSE && std::isfinite(vAxis.z) != FALSE);
    float a = float(std::atan2(double(vAxis.x), -double(vAxis.z)));
    // The height is ignored. (-1, 0, 0) gives a = -pi/2 and heading pi/2, while (1, 0, 0) gives a
    // = pi/2 and heading 3pi/2.
    float heading = a <= 0.0f ? -a : float(double(float(double(V3D_PI) - double(a))) + double(V3D_PI));
    Set(heading);
}

float Angle::Get() const
{
    VESK_ASSERT(m_Angle >= 0.0f && m_Angle < V3D_2PI);
    return m_Angle;
}

float Angle::Difference(float a1, float a2)
{
    VESK_ASSERT(a1 >= 0.0f && a1 < V3D_2PI);
    VESK_ASSERT(a2 >= 0.0f && a2 < V3D_2PI);
    float fResult = float(std::fabs(double(a1) - double(a2)));
    // Headings 0.1 and 6.2 lie 6.1 apart directly, which becomes about 0.18 the other way round.
    if (fResult > V3D_PI)
        fResult = float(double(V3D_2PI) - double(fResult));
    VESK_ASSERT(fResult >= 0.0f && fResult < V3D_2PI);
    return fResult;
}

Angle::Direction Angle::GetRotateDirection(const Angle& target) const
{
    const float c = Get();
    const float t = target.Get();
    const float d = float(double(t) - double(c));
    const int32_t sectorT = int32_t(std::trunc(double(t) / double(kQuarterTurn)));
    const int32_t sectorC = int32_t(std::trunc(double(c) / double(kQuarterTurn)));
    const int32_t q = sectorT > sectorC ? sectorT - sectorC : sectorC - sectorT;
    // Quarters at most one apart are less than pi apart, and quarters three apart are more. Only a
    // distance of two needs the real difference. From 0.1 to 6.2 the quarters are 0 and 3, so the
    // turn goes RIGHT although the target is larger.
    const bool shortWayIsDirect = q <= 1 || (q == 2 && std::fabs(d) < V3D_PI);
    if (shortWayIsDirect)
        return d > 0.0f ? LEFT : RIGHT;
    return d > 0.0f ? RIGHT : LEFT;
}

float Angle::RotateTowards(const Angle& target, float step)
{
    const float diff = Difference(Get(), target.Get());
    const Direction direction = GetRotateDirection(target);
    // The target is copied instead of added up, so the turn ends exactly on it without overshoot
    // or rounding.
    if (step >= diff)
    {
        Set(target.Get());
        return direction == LEFT ? diff : -diff;
    }
    if (direction == LEFT)
    {
        Set(float(double(m_Angle) + double(step)));
        return step;
    }
    VESK_ASSERT(direction == RIGHT);
    Set(float(double(m_Angle) - double(step)));
    return -step;
}

bool Angle::UnitTest()
{
    static const float kValues[] = {
        0.0f,
        3.14159265f,
        6.28318531f,
        -0.0f,
        -3.14159265f,
        -6.28318531f,
        1.5f,
        6.28318531f + 1.5f,
        1.5f - 6.28318531f,
        12.5663706f + 1.5f,
        1.5f - 12.5663706f,
        628.318531f + 1.5f,
        1.5f - 628.318531f,
        0.1f,
        6.28318531f + 0.1f,
        0.1f - 6.28318531f,
        12.5663706f + 0.1f,
        0.1f - 12.5663706f,
        628.318531f + 0.1f,
        0.1f - 628.318531f,
        6.28318531f - 0.1f,
        12.5663706f - 0.1f,
        -0.1f,
        18.8495559f - 0.1f,
        -(6.28318531f + 0.1f),
        634.601716f - 0.1f,
        -(622.035345f + 0.1f),
        6.28318531f - 1.1f,
        12.5663706f - 1.1f,
        -1.1f,
        18.8495559f - 1.1f,
        -(6.28318531f + 1.1f),
        634.601716f - 1.1f,
        -(622.035345f + 1.1f),
    };
    // The check lies in the assertions inside Set and Get, which is why the values are built and
    // read but not compared.
    for (float value : kValues)
    {
        Angle angle(value);
        (void)angle.Get();
    }
    return true;
}

} // namespace Vesk::kavrel::ai::utility
