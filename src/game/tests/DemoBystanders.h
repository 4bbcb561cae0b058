// The demo level's bystanders in a scene that drives a few of its characters itself: everyone
// else keeps to where he stands. Idling, each of them would now and then walk off to a spot of his
// idle's choosing, drawn from the level's one random sequence, so that any change to the level's
// cast sends them elsewhere, at times into the very place the scene is about.
#pragma once

#include <gtest/gtest.h>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_ActorRoster.h"
#include "AI/manager/AI_IManager.h"
#include "Client/app/Level.h"
#include "Client/characters/BaseCombatActor.h"
#include "databuilder/AITaskDemo.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace Vesk::test
{

// Every character with an AI actor but those of the ids keeps a post where he stands, with no
// walk, bench, smoke or talk to take him off it.
inline void HoldBystanders(kavrel::Level& level, std::initializer_list<uint32_t> driven)
{
    kavrel::ai::IManager* manager = kavrel::ai::IManager::Of(level.GetAI());
    ASSERT_NE(manager, nullptr);
    auto* roster = dynamic_cast<kavrel::ai::IActorRoster*>(
        kavrel::ai::GetComponentAt(manager, kavrel::ai::IActorRoster::ClassId));
    ASSERT_NE(roster, nullptr);
    manager->WaitFrame();
    for (uint32_t i = 0; i < roster->NumActors(); ++i)
    {
        kavrel::ai::Actor* actor = roster->GetActor(i);
        const kavrel::BaseActor* character = actor != nullptr ? actor->GetClientActor() : nullptr;
        if (character == nullptr ||
            std::any_of(driven.begin(), driven.end(),
                        [&](uint32_t id) { return level.FindActorById(id) == character; }))
            continue;
        EXPECT_NE(actor->RunTask(demo::kDemoGuardPostTask, nullptr), nullptr) << actor->GetLogName();
    }
}

} // namespace Vesk::test
