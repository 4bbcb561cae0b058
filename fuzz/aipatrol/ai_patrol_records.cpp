// Any bytes as the task schedule of a guard whose task kinds are the patrol and the idle guarder:
// the schedule loads each entry's record. A record that loads saves, loads again the same, and
// runs a few thinks and the change phases that end its tasks.
#include <cstddef>
#include <cstdint>

#include "../ScheduleRecordRoundTrip.h"

namespace
{

// The names and registers the tests give their declarations.
constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_PATROL", Vesk::kavrel::ai::INT_TASK_PATROL, 0},
    {"TASK_GUARD", Vesk::kavrel::ai::INT_TASK_IDLE_GUARDER, 1},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size);
}
