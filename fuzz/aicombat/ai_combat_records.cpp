// Any bytes as the task schedule of a guard whose task kind is the follow-player task (register
// 0): the schedule loads each entry's record, its combat layer of either data version among them.
// A record that loads saves, loads again the same, and runs the change phases that end its tasks.
#include <cstddef>
#include <cstdint>

#include "../ScheduleRecordRoundTrip.h"

namespace
{

// The name the tests give the declaration.
constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_FOLLOW_PLAYER", Vesk::kavrel::ai::INT_TASK_FOLLOW_PLAYER, 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size);
}
