// The routine task classes' registration with the task system's table of internal tasks.
#pragma once

namespace Vesk::kavrel::ai
{

// Registers the idle, idle guarder, go-aside, follow-player, follow-actor, patrol, script,
// disable, anchor and animation classes and the script task's hooks. The program calls it once
// at start, before the AI loads a task declaration; calling it again changes nothing.
void RegisterRoutineTasks();

} // namespace Vesk::kavrel::ai
