// What every fuzz target of the engine's records needs before its first input: the log going
// nowhere and the process-wide objects built, once.
#pragma once

#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"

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

// The load buffer the program makes at start: the save stream's pointer table lives in it, and
// without it a registered pointer is dropped, so every saved reference to it fails to load.
inline void StartLoadBuffer()
{
    static const bool started = []
    {
        if (!Vesk::LoadBuffer::IsInitialized())
            Vesk::LoadBuffer::Initialize(Vesk::LoadBuffer::kDefaultSize);
        return true;
    }();
    (void)started;
}

} // namespace vfuzz
