// Any bytes as the task schedule of a guard whose task kinds are the hit defence, the protective
// manoeuvre, the surrender and the follow-actor task: the schedule loads each entry's record. A
// schedule that loads saves, loads again the same, and runs the change phases that end its tasks.
#include <cstddef>
#include <cstdint>

#include "../ScheduleRecordRoundTrip.h"

namespace
{

// The names and registers the tests give their declarations.
constexpr vfuzz::TaskKind KINDS[] = {
    {"TASK_HIT_DEFEND", Vesk::kavrel::ai::INT_TASK_HIT_DEFEND, 0},
    {"TASK_PROTECTIVE", Vesk::kavrel::ai::INT_TASK_PROTECTIVE_MANOEUVRE, 1},
    {"TASK_SURRENDER", Vesk::kavrel::ai::INT_TASK_SURRENDER, 2},
    {"TASK_FOLLOW", Vesk::kavrel::ai::INT_TASK_FOLLOW_ACTOR, 3},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return vfuzz::FuzzTaskKinds(KINDS, data, size);
}
