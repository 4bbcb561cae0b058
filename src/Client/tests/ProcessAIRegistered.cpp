// The client's tests start the application with the process-wide AI registered, as the game
// program registers it.
#include "AI/actors/AI_ProcessAI.h"

namespace
{

const bool g_Registered = (Vesk::kavrel::SetProcessAI(&Vesk::kavrel::ai::GetProcessAI()), true);

} // namespace
