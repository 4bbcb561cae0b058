// The demo's knock-out on the demo level as the application runs it: nothing happens before the
// level may be changed; then the player puts on the uniform lying in the hall, the guard is knocked
// out into a real ragdoll, the player picks him up, carries him to the hall's crate and hides him;
// the saved game written then and read back still has him in the crate, out of sight.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_Variant.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Client/app/ObjectClass.h"
#include "Core/BufString.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoKnockOut.h"
#include "game/DemoScale.h"
#include "level/LevelDemo.h"
#include "support/LogLines.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

bool Has(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(DemoKnockOut, TheGuardIsKnockedOutCarriedAndHiddenAndTheCrateKeepsHimAcrossTheSave)
{
    test::LogLines log;
    // The levels get their AI manager, as in the game.
    test::DemoApplication app("demo_knockout");
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        kavrel::BaseBodyHide* crate = kavrel::FindBodyHide(*level, kavrel::DemoKnockOut::kCrateSaveId);
        ASSERT_NE(crate, nullptr);
        kavrel::BaseActor* guard = level->FindActorById(StringToFourCC("GRD1"));
        ASSERT_NE(guard, nullptr);

        const Vector3 standing = guard->GetModelNode().GetWorldPosition();
        kavrel::DemoKnockOut demo(*process, true);
        demo.Frame(false);
        EXPECT_FALSE(guard->HasFlag(kavrel::BaseActor::F_DOWN)) << "not before the level may be changed";
        bool loaded = false;
        for (int32_t frame = 0; frame < 400 && !demo.Done(); ++frame)
        {
            demo.Frame(true);
            if (!loaded && Has(log, "Knock-out: slot 1 written"))
            {
                // What the application does with the posted 'LOAD' at the end of its frame.
                loaded = true;
                ASSERT_EQ(process->LoadSlot(kavrel::DemoKnockOut::kSaveSlot), 0);
                continue;
            }
            if (kavrel::Level* now = process->GetActiveLevel())
                now->Update(1.0f, 0.04f);
        }
        ASSERT_TRUE(demo.Done());
        EXPECT_FALSE(Has(log, "Failed to loadstate")) << "the saved game comes back whole, its AI too";
        // The loaded level's AI holds its two player characters again (its guards look for them).
        kavrel::Level* after = process->GetActiveLevel();
        ASSERT_NE(after, nullptr);
        ASSERT_NE(after->GetAI(), nullptr);
        EXPECT_EQ(kavrel::ai::IManager::Of(after->GetAI())->GetNumPlayers(), 2u);
        EXPECT_TRUE(Has(
            log, "Uniform: the player puts on <uniform01>: dressed (skin 1, was -1; the uniform now holds "
                 "skin -1)"))
            << "the guard's clothes from the uniform; the uniform takes the template's own";
        EXPECT_TRUE(Has(log, "Knock-out: the guard is knocked out at")) << "a real ragdoll";
        EXPECT_TRUE(Has(log, "falling as a ragdoll"));
        // Down on the store's floor (his torso stood 1.26 above his feet), not standing.
        bool down = false;
        for (const std::string& line : log.lines)
        {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            int frames = 0;
            if (std::sscanf(line.c_str(), "Knock-out: the guard's torso lies at (%f, %f, %f) after %d frames",
                            &x, &y, &z, &frames) == 4)
            {
                down = y < standing.y + 0.8f * kDemoScale;
            }
        }
        EXPECT_TRUE(down);
        EXPECT_TRUE(Has(log, "and picks him up"));
        EXPECT_TRUE(Has(log, "Knock-out: the player carries the guard after"));
        EXPECT_TRUE(Has(log, "he puts the body in"));
        EXPECT_TRUE(Has(log, "Knock-out: the guard is hidden in the crate after"));
        EXPECT_TRUE(
            Has(log, "Knock-out: after the load the guard is in the crate (out of sight: yes, down: yes"));
        // Saved while his hiding of the body still played, the player gets his hands back once
        // the loaded game has played the rest of it.
        EXPECT_TRUE(Has(log, "Knock-out: saved while the player hides the body: yes"));
        EXPECT_TRUE(Has(log, "Knock-out: after the load the player's hands are free after"));
        EXPECT_FALSE(Has(log, "the routine stops"));
        // Every character comes back where the saved game kept him.
        int back = -1, all = -2, missing = -1;
        for (const std::string& line : log.lines)
            std::sscanf(line.c_str(),
                        "Knock-out: after the load %d of %d characters are back where they were saved (%d",
                        &back, &all, &missing);
        EXPECT_EQ(back, all);
        EXPECT_EQ(missing, 0);
        // His coat over the uniform: its tails are stepped by the cloth worker while he carries the
        // body, it comes back with the saved game, and he takes it off again.
        EXPECT_TRUE(Has(log, "Coat: the player puts on his coat over it: dressed"));
        EXPECT_TRUE(Has(log, "its tails on the cloth worker: yes"));
        unsigned steps = 0;
        for (const std::string& line : log.lines)
            std::sscanf(line.c_str(), "Coat: the cloth worker stepped the coat's tails %u times", &steps);
        EXPECT_GT(steps, 0u);
        EXPECT_TRUE(Has(log, "Coat: after the load the player wears his coat: yes, its cloth: yes"));
        EXPECT_TRUE(Has(log, "Coat: he takes it off: done (skin 1)"));
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("Knock-out") != std::string::npos || line.find("Coat") != std::string::npos ||
                    line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        process->Shut();
    }
}

// Every character of the world file has his AI actor from the level, the one the demo's routines
// find; a saved game brings back exactly one for each character that had one, and none for a
// character whose actor had gone; the AI then reads its own record of them whole.
TEST(DemoKnockOut, TheGuardsThatHadAnActorGetOneAgainFromTheSavedGame)
{
    test::LogLines log;
    test::DemoApplication app("demo_brains");
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level->GetAI(), nullptr);
        auto* guard = dynamic_cast<kavrel::BaseCombatActor*>(level->FindActorById(StringToFourCC("GRD1")));
        kavrel::BaseActor* other = level->FindActorById(StringToFourCC("GRD2"));
        ASSERT_NE(guard, nullptr);
        ASSERT_NE(other, nullptr);
        // The brains of the world file's characters: each one's own, and the AI knows no other.
        const auto brains = [](kavrel::Level& l, uint32_t& characters)
        {
            uint32_t count = 0;
            characters = 0;
            for (ListStruct* it = l.m_Actors.BeginIt; it != nullptr; it = it->NextIt)
                if (auto* c = dynamic_cast<kavrel::BaseActor*>(static_cast<kavrel::ObjectClass*>(it)))
                {
                    ++characters;
                    if (c->m_AIActor == nullptr)
                        continue;
                    ++count;
                    EXPECT_EQ(static_cast<kavrel::ai::IActor*>(l.GetAI()->FindActor(c)), c->m_AIActor) << c->GetName();
                }
            return count;
        };
        const auto aiActors = [](kavrel::Level& l)
        {
            auto* actors = dynamic_cast<kavrel::ai::ActorManager*>(
                kavrel::ai::IManager::Of(l.GetAI())->GetComponentSlot(kavrel::ai::ActorManager::ClassId));
            return actors != nullptr ? actors->NumActors() : 0u;
        };
        uint32_t characters = 0;
        const uint32_t before = brains(*level, characters);
        EXPECT_GT(before, 10u) << "the world file's characters think";
        EXPECT_NE(guard->m_AIActor, nullptr);
        EXPECT_EQ(aiActors(*level), before);
        kavrel::ai::utility::VariantTableParams keys;
        keys.Set("AI_Logic", kavrel::ai::utility::Variant::MakeString("Guard"));
        level->GetAI()->WaitFrame();
        kavrel::ai::Actor* actor = kavrel::DemoGuardActor(*kavrel::ai::IManager::Of(level->GetAI()), guard, keys);
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(static_cast<kavrel::ai::IActor*>(actor), guard->m_AIActor) << "the demo finds his own";
        EXPECT_EQ(aiActors(*level), before) << "one actor per guard";
        // The far guard's actor goes: he is saved without one and comes back without one.
        kavrel::ai::IManager::Of(level->GetAI())->RemoveActor(other);
        EXPECT_EQ(other->m_AIActor, nullptr) << "the character forgets the actor that went";
        for (int32_t frame = 0; frame < 5; ++frame)
            level->Update(1.0f + 0.04f * float(frame), 0.04f);
        ASSERT_EQ(process->SaveSlot(2), 0);
        ASSERT_EQ(process->LoadSlot(2), 0);
        kavrel::Level* after = process->GetActiveLevel();
        ASSERT_NE(after, nullptr);
        ASSERT_NE(after->GetAI(), nullptr);
        kavrel::BaseActor* back = after->FindActorById(StringToFourCC("GRD1"));
        kavrel::BaseActor* otherBack = after->FindActorById(StringToFourCC("GRD2"));
        ASSERT_NE(back, nullptr);
        ASSERT_NE(otherBack, nullptr);
        EXPECT_NE(back->m_AIActor, nullptr);
        EXPECT_EQ(after->GetAI()->FindActor(otherBack), nullptr);
        EXPECT_EQ(otherBack->m_AIActor, nullptr);
        uint32_t charactersAfter = 0;
        EXPECT_EQ(brains(*after, charactersAfter), before - 1);
        EXPECT_EQ(charactersAfter, characters);
        EXPECT_EQ(aiActors(*after), before - 1) << "no second actor for anyone";
        EXPECT_FALSE(back->HasFlag2(kavrel::BaseActor::F2_AIBRAIN)) << "the mark lives in the file only";
        EXPECT_FALSE(Has(log, "Failed to loadstate"));
        EXPECT_FALSE(Has(log, "to ai manager"));
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        process->Shut();
    }
}
