// Any bytes as the task schedule of a guard whose task kinds are the investigate-body task
// (register 0) and the call-alert task (register 1): the schedule loads each entry's record. A
// record that loads saves, loads again the same, and runs a few thinks and the change phases
// that end its tasks.
#include <cstddef>
#include <cstdint>

#include "../ScheduleRecordRoundTrip.h"

namespace
{

// The names and registers the tests give their declarations.
constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_INVESTIGATE_BODY", Vesk::kavrel::ai::INT_TASK_INVESTIGATE_BODY, 0},
    {"TASK_CALL_ALERT", Vesk::kavrel::ai::INT_TASK_CALL_ALERT, 1},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size);
}
