// Any bytes as the task schedule of a guard whose task kind is the show-stop-move task: the
// schedule loads each entry's record. A schedule that loads saves, loads again the same, and runs
// the change phases that end its tasks.
#include <cstddef>
#include <cstdint>

#include "../ScheduleRecordRoundTrip.h"

namespace
{

constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_SHOW_STOP_MOVE", Vesk::kavrel::ai::INT_TASK_SHOW_STOP_MOVE, 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size);
}
