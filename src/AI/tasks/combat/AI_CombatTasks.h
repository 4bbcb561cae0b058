// The search and combat task classes' registration with the task system's table of internal
// tasks.
#pragma once

namespace Vesk::kavrel::ai
{

// Registers the look-around, find-player, look-at-player, panic, protective manoeuvre,
// investigate combat, point and body, smart fight (with its declaration initialiser), call-alert,
// show-stop-move, hit defence and surrender classes. The program calls it once at start, before
// the AI loads a task declaration; calling it again changes nothing.
void RegisterCombatTasks();

} // namespace Vesk::kavrel::ai
