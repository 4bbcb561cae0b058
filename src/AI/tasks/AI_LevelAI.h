// The component classes of the folders above the manager, registered with its factory. The
// program calls RegisterLevelAI once before it makes its first manager (where it
// registers the manager's creator); a manager made without it lacks those components and says so.
#pragma once

namespace Vesk::kavrel::ai
{

// The task system manager.
void RegisterTasksLevelAI();

// Every folder's classes: the actors', the NPC's, perception's, navigation's, tactics' and the
// tasks'. Calling it again changes nothing.
void RegisterLevelAI();

} // namespace Vesk::kavrel::ai
