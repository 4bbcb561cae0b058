// The disable task's creation procedure until the disable task itself is in: not yet. It makes
// no task, so an actor that should be disabled keeps the task it has.
#include "AI/AI_TaskClasses.h"

namespace Vesk::kavrel::ai
{

IBaseTaskData* NewTaskDisable(Actor*, TaskDeclaration*)
{
    return nullptr;
}

} // namespace Vesk::kavrel::ai
