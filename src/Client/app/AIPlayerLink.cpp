// The AI controller of a player character; the character is asked through the level's characters.
#include "Client/app/AIPlayerLink.h"

#include "Client/app/AI_IPlayer.h"
#include "Client/app/LevelCharacters.h"

namespace Vesk::kavrel
{

void AIPlayerLink::Attach(BaseActor* actor, ai::IPlayer* player)
{
    Detach();
    if (actor == nullptr || player == nullptr)
        return;
    m_Actor = actor;
    m_Player = player;
    Characters().SetAIWeaponUser(*actor, this);
}

void AIPlayerLink::Detach()
{
    if (m_Actor != nullptr && Characters().AIWeaponUserOf(*m_Actor) == this)
        Characters().SetAIWeaponUser(*m_Actor, nullptr);
    m_Actor = nullptr;
    m_Player = nullptr;
}

void AIPlayerLink::SetCommand(uint32_t command, BaseActor* actor)
{
    if (m_Player != nullptr)
        m_Player->SetFollowMode(command, actor != nullptr ? Characters().EntityOf(*actor) : nullptr);
}

bool AIPlayerLink::CanAttract(BaseActor* actor)
{
    return m_Player != nullptr && actor != nullptr &&
           m_Player->CanAttractActor(Characters().EntityOf(*actor));
}

BaseActor* AIPlayerLink::GetCommandActor()
{
    if (m_Player == nullptr)
        return nullptr;
    // The pushed command (the companion held while the player attracts someone) attends the
    // attracted actor for as long as the AI player keeps him; otherwise the command is following,
    // which attends the follower's target.
    if (m_Player->GetFollowMode() == kPushedCommand)
        if (BaseEntity* attracted = m_Player->GetAttractActorEntity())
            return CharacterOfEntity(attracted);
    return CharacterOfEntity(m_Player->GetFollowerTarget());
}

const char* AIPlayerLink::GetName()
{
    const char* name = m_Player != nullptr ? m_Player->GetZoneFormName() : nullptr;
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

BaseEntity* AIPlayerLink::GetWeapon()
{
    return m_Player != nullptr ? m_Player->GetFollowerWeapon() : nullptr;
}

void AIPlayerLink::SetWeapon(BaseEntity* weapon)
{
    if (m_Player != nullptr)
        m_Player->SetFollowerWeapon(weapon);
}

} // namespace Vesk::kavrel
