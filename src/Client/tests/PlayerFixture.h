// What the player control's tests share: the engine pieces and the demo's templates they start
// from, the level's controlled player, and taking back what a test put into his hands.
#pragma once

#include <memory>
#include <vector>

#include "Client/player/ActorControl.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/tests/WalkerTemplate.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"

namespace Vesk::test
{

// The root server (made when none exists), the load buffer, and the demo's combat templates
// loaded afresh through add(path, bytes); false when a template file did not load.
template <class AddFile> bool StartCharacterTest(std::unique_ptr<RootServer>& root, AddFile&& add)
{
    if (g_opServerSingleton == nullptr)
        root = std::make_unique<RootServer>();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    kavrel::BaseTemplateManager::RemoveAll();
    kavrel::BaseActorTemplate::FreeProcessTables();
    return LoadDemoCombatTemplates(add);
}

// The level (at time 10, on the world and AI given) gets the character made from the template as
// its player, steered by the control, which is the level's camera; false when the character
// could not be made.
template <class World, class AI>
bool MakeControlledPlayer(kavrel::Level& level, World* world, AI* ai, kavrel::BaseCombatActor& actor,
                          kavrel::ActorControl& control, kavrel::BaseActorTemplate* tmpl)
{
    level.m_Time = 10.0f;
    level.m_World = world;
    level.m_AI = ai;
    if (!actor.Initialize(nullptr, nullptr, tmpl))
        return false;
    actor.m_Level = &level;
    actor.SetFlag(kavrel::BaseActor::F_PLAYER, true);
    level.m_Player = &actor;
    control.SetControlActor(&actor);
    control.m_Level = &level;
    level.m_ActiveCamera = &control;
    hud::ClearAll();
    return true;
}

// Takes back what a test put into a character's hands and inventory, and the weapons it made in
// the level, so that the next test starts with nothing.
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
