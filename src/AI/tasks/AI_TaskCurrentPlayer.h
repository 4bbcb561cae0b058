// The player an actor's task deals with: the enemy player the actor chose, else the player set
// as his enemy by a script or a game step.
#pragma once

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Player.h"

namespace Vesk::kavrel::ai
{

inline Player* CurrentPlayerOf(const Actor* actor)
{
    if (actor == nullptr)
        return nullptr;
    if (Player* chosen = actor->GetEnemyPlayer())
        return chosen;
    Object* enemy = actor->GetEnemy();
    return enemy != nullptr && enemy->IsPlayer() ? static_cast<Player*>(enemy) : nullptr;
}

} // namespace Vesk::kavrel::ai
