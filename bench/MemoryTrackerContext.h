// Says in a benchmark's output whether the engine's memory tracker serves new and delete in this
// build, since every standard container and engine allocation in the run pays for it.
#pragma once

#include <benchmark/benchmark.h>

namespace Vesk::bench
{

inline const bool g_MemoryTrackerContext =
    (benchmark::AddCustomContext("memory_tracker", VESK_MEMORY_TRACKER
                                                       ? "on (new and delete are tracked)"
                                                       : "off (new and delete are the C++ runtime's)"),
     true);

} // namespace Vesk::bench
