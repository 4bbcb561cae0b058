/*
 * Makes schedules by forwarding New to whichever maker was registered last.
 */
#include "AI/actors/AI_TaskSchedule.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Not atomic, so set it before other threads call New.
TaskSchedule::Maker g_Maker = nullptr;
}

void TaskSchedule::SetMaker(Maker maker)
{
    g_Maker = maker;
}

TaskSchedule* TaskSchedule::New()
{
    return g_Maker != nullptr ? g_Maker() : nullptr;
}

} // namespace Vesk::kavrel::ai
