// Stand-ins, not yet the real thing: the action schedule's hold comes with the action task's own
// file. Until then holding only marks the schedule held.
#include "AI/AI_ActionTask.h"

namespace Vesk::kavrel::ai
{

void ActionTask::HoldActions(bool hold)
{
    m_dwFlags = hold ? (m_dwFlags | F_ACTIONS_HELD) : (m_dwFlags & ~F_ACTIONS_HELD);
}

} // namespace Vesk::kavrel::ai
