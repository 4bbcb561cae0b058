// Any bytes as the task schedule of a guard whose task kinds are the look-around ("TASK_LOOK_AROUND")
// and the investigate-point ("TASK_INVESTIGATE_POINT"): the schedule loads each entry's record. A
// schedule that loads saves, loads again the same, and runs the change phases that end its tasks.
#include <cstddef>
#include <cstdint>

#include "../ScheduleRecordRoundTrip.h"

namespace
{

// The names and registers the tests give their declarations.
constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_LOOK_AROUND", Vesk::kavrel::ai::INT_TASK_LOOK_AROUND, 0},
    {"TASK_INVESTIGATE_POINT", Vesk::kavrel::ai::INT_TASK_INVESTIGATE_POINT, 1},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size);
}
