// Stand-ins, not yet the real thing: the idle task's conversations come with their own file.
// Until then an idle guard never starts or joins a conversation, a conversation state hands back
// to STATE_IDLE at once, and the conversation part of the record is empty.
#include "AI/AI_TaskIdle.h"

namespace Vesk::kavrel::ai
{

int32_t TaskIdle::TryStartConference()
{
    return 0;
}
void TaskIdle::EnterPrepareConference()
{
    SetState(STATE_IDLE, false);
}
bool TaskIdle::UpdatePrepareConference(float)
{
    return false;
}
void TaskIdle::LeavePrepareConference() {}
void TaskIdle::EnterConference()
{
    SetState(STATE_IDLE, false);
}
bool TaskIdle::UpdateConference(float)
{
    return false;
}
void TaskIdle::LeaveConference() {}
void TaskIdle::LeaveConference(ConferentionAnalyzer::Conference*) {}
bool TaskIdle::BelongsToConference() const
{
    return false;
}
void TaskIdle::OnPhraseAnimationOver() {}
bool TaskIdle::SaveSpeak(ISave*)
{
    return true;
}
bool TaskIdle::LoadSpeak(ILoad*)
{
    return true;
}

} // namespace Vesk::kavrel::ai
