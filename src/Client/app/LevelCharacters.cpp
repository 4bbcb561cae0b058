// The characters the folders above the level register. A character registers them as it is made,
// which may be off the main thread in a tool or a test, so the pointer is atomic. The level finds
// its characters by node and hands them its physics contacts through them.
#include "Client/app/LevelCharacters.h"

#include <atomic>

#include "Client/app/Level.h"
#include "Core/Log.h"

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

// The level's characters are asked once for the whole list: the contacts come every frame.
BaseActor* Level::FindActorByNode(const void* node) const
{
    if (node == nullptr || m_Actors.BeginIt == nullptr)
        return nullptr;
    const ILevelCharacters* characters = GetLevelCharacters();
    if (characters == nullptr)
    {
        LogWarning("WARNING: No characters registered to find the character of a node");
        return nullptr;
    }
    return characters->ActorWithNode(m_Actors.BeginIt, node);
}

// The contacts whose first node is a character's go to that character first (a ragdoll's impact
// is heard by the AI) before the level plays their impact sounds.
void Level::DeliverActorContacts(const PhysicsCollisionInfo* records, int32_t count)
{
    if (records == nullptr || m_Actors.BeginIt == nullptr)
        return;
    const ILevelCharacters* characters = GetLevelCharacters();
    if (characters == nullptr)
    {
        LogWarning("WARNING: No characters registered to take the physics contacts");
        return;
    }
    characters->DeliverContacts(m_Actors.BeginIt, records, count);
}

} // namespace Vesk::kavrel
