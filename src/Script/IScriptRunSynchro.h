// What the script host waits for before it runs script text that asked to be synchronised: the
// owner of another thread that runs scripts (the AI) implements it.
#pragma once

namespace Vesk
{

class IScriptRunSynchro
{
public:
    virtual ~IScriptRunSynchro() = default;
    // Blocks until running script text is safe for the implementer.
    virtual void Synchronize() = 0;
};

} // namespace Vesk
