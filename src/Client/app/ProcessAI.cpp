/*
 * Holds one borrowed pointer to the registered AI and never deletes it.
 */
#include "Client/app/ProcessAI.h"

namespace Vesk::kavrel
{

namespace
{
IProcessAI* g_ProcessAI = nullptr;
}

void SetProcessAI(IProcessAI* ai)
{
    g_ProcessAI = ai;
}

IProcessAI* FindProcessAI()
{
    return g_ProcessAI;
}

} // namespace Vesk::kavrel
