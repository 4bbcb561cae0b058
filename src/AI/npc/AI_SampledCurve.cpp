/*
 * Holds the formulas of the sway and head-turn curves and the global tables that sample them. Each
 * table wrapper takes a formula and the interval it covers, and the getters hand out the built
 * table or null. Readers go through the tables, so a change to a formula or an interval reaches
 * every NPC that shares the table.
 */
#include "AI/npc/AI_SampledCurve.h"

#include <cmath>

#include "Core/GlobalObject.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr float kTwoPi = 6.283185307179586f;

// The body's sway is sampled finer than the head's: the body sways slower and wider.
GlobalObjectWrapper<BodySwayTable, 6> g_SwayTable(GlobalObjectCategory{"AI"},
                                                  BodySwayTable::Function(&SwayWave), 0.0f, kTwoPi);
GlobalObjectWrapper<HeadCurveTable, 5> g_HeadSway0(GlobalObjectCategory{"AI"},
                                                   HeadCurveTable::Function(&SwayWave), 0.0f, kTwoPi);
GlobalObjectWrapper<HeadCurveTable, 5> g_HeadSway1(GlobalObjectCategory{"AI"},
                                                   HeadCurveTable::Function(&HeadSwayWave), 0.0f, kTwoPi);
// Both speed profiles are sampled over the move's duration in seconds, not over an angle as the
// sways are.
GlobalObjectWrapper<HeadCurveTable, 5> g_HeadProfile90(GlobalObjectCategory{"AI"},
                                                       HeadCurveTable::Function(&HeadProfile90), 0.0f,
                                                       HEAD_PROFILE_DURATION);
GlobalObjectWrapper<HeadCurveTable, 5> g_HeadProfile180(GlobalObjectCategory{"AI"},
                                                        HeadCurveTable::Function(&HeadProfile180), 0.0f,
                                                        HEAD_PROFILE_DURATION);

// A speed profile never stops the head: 0.1 rad/s at the least.
float AtLeastMinimumSpeed(double v)
{
    // The polynomials dip below zero near the end of their interval: at 0.76 s the 90 degree one
    // gives about -0.56, which becomes 0.1.
    return v <= 0.1 ? 0.1f : float(v);
}
} // namespace

float SwayWave(float x)
{
    // Odd harmonics repeat after two pi, so the table's ends meet without a jump. At a quarter
    // period all four terms add up, to about 0.849.
    return 0.4606398046016693f * std::sin(x) - 0.2458556443452835f * std::sin(3.0f * x) +
           0.09411462396383286f * std::sin(5.0f * x) - 0.04880576580762863f * std::sin(7.0f * x);
}

float HeadSwayWave(float x)
{
    return 0.8f * std::sin(1.2f * x);
}

float HeadProfile90(float x)
{
    const double d = x;
    return AtLeastMinimumSpeed(2.202900682114561 + 0.4665057566 * d + 6.349757304 * d * d -
                               11.72253641 * d * d * d - 4.92021287 * d * d * d * d);
}

float HeadProfile180(float x)
{
    const double d = x;
    // The terms run into the hundreds and nearly cancel, hence the double arithmetic. At 0 the
    // speed is about 1.607 rad/s.
    return AtLeastMinimumSpeed(1.607185930867438 + 44.9457813 * d - 267.6984809 * d * d +
                               486.0190124 * d * d * d - 287.109762 * d * d * d * d);
}

const BodySwayTable* GetSwayTable()
{
    return g_SwayTable.Get();
}

const HeadCurveTable* GetHeadSwayTable(uint32_t kind)
{
    if (kind == 0)
        return g_HeadSway0.Get();
    if (kind == 1)
        return g_HeadSway1.Get();
    // Callers must handle null here even after start-up, as an unknown kind has no table.
    return nullptr;
}

const HeadCurveTable* GetHeadProfile90Table()
{
    return g_HeadProfile90.Get();
}

const HeadCurveTable* GetHeadProfile180Table()
{
    return g_HeadProfile180.Get();
}

} // namespace Vesk::kavrel::ai
