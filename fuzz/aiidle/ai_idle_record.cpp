// Any bytes as the task schedule of a guard whose only task kind is the idle task: the schedule
// loads each entry's idle record. A record that loads saves, loads again the same, and runs a few
// thinks and the change phases that end its tasks.
#include <cstddef>
#include <cstdint>

#include "../ScheduleRecordRoundTrip.h"

namespace
{

// The names and registers the tests give their declarations.
constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_IDLE", Vesk::kavrel::ai::INT_TASK_IDLE, 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size);
}
