// The disable task's blocks until the task classes' pools are in: not yet. Every task comes from
// the AI dynamic memory and goes back there.
#include "AI/AI_Alloc.h"
#include "AI/AI_TaskDisable.h"

namespace Vesk::kavrel::ai
{

IBaseTaskData* TaskDisable::NewTask(Actor* actor, TaskDeclaration* declaration)
{
    return utility::new_dynamic<TaskDisable>(actor, declaration);
}

void TaskDisable::DeleteThis()
{
    utility::delete_dynamic(this);
}

uint32_t TaskDisable::GetPoolAllocated()
{
    return 0;
}

} // namespace Vesk::kavrel::ai
