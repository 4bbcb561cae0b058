// The characters the folders above the level register. A character registers them as it is made,
// which may be off the main thread in a tool or a test, so the pointer is atomic.
#include "Client/app/LevelCharacters.h"

#include <atomic>

namespace Vesk::kavrel
{

namespace
{
std::atomic<const ILevelCharacters*> s_Characters{nullptr};
} // namespace

const ILevelCharacters* GetLevelCharacters()
{
    return s_Characters.load(std::memory_order_acquire);
}

void SetLevelCharacters(const ILevelCharacters* characters)
{
    s_Characters.store(characters, std::memory_order_release);
}

} // namespace Vesk::kavrel
