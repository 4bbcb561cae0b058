// The process-wide AI as the application starts it and asks it (the client's IProcessAI): the
// program registers it with SetProcessAI(&ai::GetProcessAI()) before it makes the application.
#pragma once

#include "Client/app/ProcessAI.h"

namespace Vesk::kavrel::ai
{

IProcessAI& GetProcessAI();

} // namespace Vesk::kavrel::ai
