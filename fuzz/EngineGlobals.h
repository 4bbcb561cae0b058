// What every fuzz target of the engine's records needs before its first input: the log going
// nowhere and the process-wide objects built, once.
#pragma once

#include "Core/GlobalObject.h"

#include "QuietLog.h"

namespace vfuzz
{

inline void StartEngineGlobals()
{
    QuietLog();
    static const bool started = []
    {
        Vesk::GlobalObjectManager::Build();
        return true;
    }();
    (void)started;
}

} // namespace vfuzz
