// Takes back what a character test put into a character's hands and inventory, and the weapons
// it made in the level, so that the next test starts with nothing.
#pragma once

#include <vector>

#include "Client/BaseCombatActor.h"
#include "Client/BaseCombatWeapon.h"
#include "Client/Level.h"

namespace Vesk::test
{

inline void EmptyHands(kavrel::BaseCombatActor& actor, kavrel::Level& level,
                       const std::vector<kavrel::BaseCombatWeapon*>& made)
{
    actor.m_CurrentWeapon = nullptr;
    for (auto& slot : actor.m_WeaponSlots)
        slot = nullptr;
    for (kavrel::BaseItem* it = actor.m_Inventory; it != nullptr;)
    {
        kavrel::BaseItem* next = it->m_NextItem;
        it->m_VmfNode.DetachTagNode();
        static_cast<kavrel::BaseActor&>(actor).RemoveItem(it);
        it = next;
    }
    for (kavrel::BaseCombatWeapon* w : made)
    {
        w->m_VmfNode.DetachTagNode();
        if (level.HasItem(w))
            level.DeleteItem(w);
    }
}

} // namespace Vesk::test
