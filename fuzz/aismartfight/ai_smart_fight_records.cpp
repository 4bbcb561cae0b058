// Any bytes as the task schedule of a guard whose task kind is the smart fight: the schedule
// loads each entry's record. A schedule that loads saves, loads again the same, and runs the
// change phases that end its tasks.
#include <cstddef>
#include <cstdint>

#include "../ScheduleRecordRoundTrip.h"

namespace
{

constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_SMART_FIGHT", Vesk::kavrel::ai::INT_TASK_SMART_FIGHT, 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size);
}
