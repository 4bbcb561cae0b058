// Any bytes as the task schedule of a guard whose task kinds are the find-player task (register 7)
// and the look-at-player task (register 3): the schedule loads each entry's record. A record that
// loads saves, loads again the same, and runs the change phases that end its tasks.
#include <cstddef>
#include <cstdint>

#include "../ScheduleRecordRoundTrip.h"

namespace
{

// The names and registers the tests give their declarations.
constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_FIND_PLAYER", Vesk::kavrel::ai::INT_TASK_FIND_PLAYER, 7},
    {"TASK_LOOK_PLAYER", Vesk::kavrel::ai::INT_TASK_LOOK_PLAYER, 3},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size);
}
