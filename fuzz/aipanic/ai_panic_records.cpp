// Any bytes as the task schedule of a guard whose task kind is the panic task (register 0): the
// schedule loads each entry's record. A record that loads saves, loads again the same, and runs
// the change phases that end its tasks.
#include <cstddef>
#include <cstdint>

#include "../ScheduleRecordRoundTrip.h"

namespace
{

constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_PANIC", Vesk::kavrel::ai::INT_TASK_PANIC, 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size);
}
