// What the folders above the manager add to the level AI: their component classes, registered
// with the manager's factory, their functions of the "AI" table, and the task classes the task
// declarations name. The program calls RegisterLevelAI once before it makes its first manager
// (where it registers the manager's creator); a manager made without it lacks those components
// and says so. It sits in the highest folder of the AI, the one that sees all the others.
#pragma once

namespace Vesk::kavrel::ai
{

// Every folder's classes and functions: the actors', the NPC's, perception's, navigation's,
// tactics', the tasks', and the routine and combat task classes. Calling it again changes
// nothing.
void RegisterLevelAI();

} // namespace Vesk::kavrel::ai
