// The sampled curves the NPCs' bodies and heads share: the script-stand sway of the body, the two
// head sways and the head's two speed profiles for fast turns. Each is a global table built once
// at start-up and read from the AI thread.
#pragma once

#include <cmath>
#include <cstdint>

#include "Math/TableAdapter.h"

namespace Vesk::kavrel::ai
{

using BodySwayTable = TableAdapter<float, float, 1024, 1>;
using HeadCurveTable = TableAdapter<float, float, 512, 1>;

// The sway wave: a sum of four odd harmonics whose values stay within [-1, 1].
float SwayWave(float x);
// 0.8 sin(1.2 x): the second head sway.
float HeadSwayWave(float x);
// Head yaw speeds (radians per second) over the first 0.76 s of a fast head move of about 90 and
// about 180 degrees; never below 0.1.
float HeadProfile90(float x);
float HeadProfile180(float x);

inline constexpr float HEAD_PROFILE_DURATION = 0.76f;

// The table at x brought into its period first. Times and scales read from a save can be of any
// size; the table's own wrap does not reach its range for every float and would refuse them.
template <class Table> float SampleWrapped(const Table& table, float x)
{
    const float lo = table.m_Border1, range = table.m_Border2 - table.m_Border1;
    if (!std::isfinite(x))
        x = lo;
    float u = std::fmod(x - lo, range);
    if (!std::isfinite(u))
        u = 0.0f;
    if (u < 0.0f)
        u += range;
    x = lo + u;
    if (!(x >= lo && x <= table.m_Border2))
        x = lo;
    return table.Get(x);
}

// The global tables (null before the global objects are built and after they are destroyed).
const BodySwayTable* GetSwayTable();
// Head sway 0 (the sway wave) or 1 (0.8 sin 1.2x); null for another kind.
const HeadCurveTable* GetHeadSwayTable(uint32_t kind);
const HeadCurveTable* GetHeadProfile90Table();
const HeadCurveTable* GetHeadProfile180Table();

} // namespace Vesk::kavrel::ai
