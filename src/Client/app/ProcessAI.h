// The process-wide AI as the application sees it: started once when the application starts,
// stopped once at its end, told the difficulty the player chose, and asked for the actor counts of
// the statistics line. The AI is built above the application's level: it implements IProcessAI,
// and the program registers it (SetProcessAI) before it makes the application object, as the test
// programs that start the application do. Without one the application starts no AI, says so in
// its log, and the counts are 0. Main thread only.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class IProcessAI
{
public:
    virtual void Initialize() = 0;
    virtual void Deinitialize() = 0;
    // The difficulty of the level's templates: 0 easy .. 3 expert; any other takes the base file.
    virtual void SetDifficulty(uint32_t level) = 0;
    // The last enabling pass's enabled actors and all actors.
    virtual void GetActorCounts(uint32_t* enabled, uint32_t* total) const = 0;

protected:
    ~IProcessAI() = default;
};

// The process-wide AI the program registered (null takes it away), or null.
void SetProcessAI(IProcessAI* ai);
IProcessAI* FindProcessAI();

} // namespace Vesk::kavrel
