// The manager's side of the AI objects and players: the players it makes for the level's player
// characters and the plain objects it hands to the objects manager as entities appear and go
// (their messages are handled with the others, in AI_ManagerMessages.cpp).
#include <new>

#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectRegistry.h"
#include "AI/manager/AI_Player.h"
#include "Client/app/BaseEntity.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

void Manager::ReleasePlayers()
{
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
        if (m_Player[i] != nullptr)
        {
            utility::delete_static<Player>(m_Player[i]);
            m_Player[i] = nullptr;
        }
    m_NumSpawnPlayer = 0;
}

BaseEntity* Manager::GetPlayerEntity(const Player* player) const
{
    return player != nullptr ? player->GetActorEntity() : nullptr;
}

uint32_t Manager::GetPlayerUniqueId(const Player* player) const
{
    return player != nullptr ? player->GetUniqueId() : 0;
}

Object* Manager::GetPlayerObject(Player* player) const
{
    return player;
}

Object* Manager::FindObjectOf(BaseEntity* entity, bool* isBody) const
{
    auto* objects = dynamic_cast<IObjectRegistry*>(m_Components[COMPONENT_OBJECTS_MANAGER]);
    Object* object = objects != nullptr ? objects->FindObjectByEntity(entity) : nullptr;
    if (isBody != nullptr)
        *isBody = object != nullptr && object->IsBody();
    return object;
}

Player* Manager::PlayerOfSubject(const Variant& subject) const
{
    if (subject.Type != Variant::VARIANT_TYPE_OBJECT || subject.GetPointer() == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
        if (m_Player[i] != nullptr && static_cast<const void*>(static_cast<Object*>(m_Player[i])) == subject.GetPointer())
            return m_Player[i];
    return nullptr;
}

} // namespace Vesk::kavrel::ai
