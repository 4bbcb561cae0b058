// The part of the level's AI manager that the foundation calls: the current-manager pointer and
// memory compaction. The manager itself derives from this interface and adds its other
// operations; until it exists, tests install their own implementation.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

// One operation: give back memory at a compaction level (1 mild, 2 thorough).
class IMemoryCompacter
{
public:
    virtual void CompactMemory(int32_t level) = 0;

protected:
    ~IMemoryCompacter() = default;
};

class IManager : public IMemoryCompacter
{
public:
    // The manager that last began a frame, null while there is none.
    static IManager* Get();
    // Set by the manager when it begins a frame, cleared (null) when it is destroyed.
    static void SetCurrent(IManager* manager);

protected:
    ~IManager() = default;
};

} // namespace Vesk::kavrel::ai
