// The steered character's pain cry, heard through the demo's sounds when an enemy's hit hurts him.
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/tests/DemoSoundPresets.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace Vesk::kavrel
{
namespace
{

// A single hit is followed from the damage computation through the template's sound slot to the
// count of sounds the manager is playing.
TEST(LevelPainCry, AHitThatHurtsTheSteeredCharacterPlaysHisTemplatesCry)
{
    std::unique_ptr<RootServer> root;
    // Made only when no server exists yet; declared first, it outlives the level and the sounds
    // below.
    if (g_opServerSingleton == nullptr)
        root = std::make_unique<RootServer>();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    test::AudioFiles files("pain_cry");
    test::DemoSoundPresets presets(files);
    // One manager update, waited out, so the count is read after the pass has finished.
    auto pass = [&presets] {
        presets.manager.Update(0.05f);
        presets.manager.WaitForPass();
        return presets.manager.GetNumPlayingSounds();
    };
    BaseActorTemplate agent;
    agent.m_Sounds[BaseActorTemplate::ASND_DAMAGE] = int32_t(presets.Find("Hurt"));
    // With -1 in the slot there would be no cry to count.
    ASSERT_NE(agent.m_Sounds[BaseActorTemplate::ASND_DAMAGE], -1);
    BaseCombatActor player;
    player.m_Template = &agent;
    auto level = std::make_unique<Level>();
    level->Initialize();
    level->m_PlayerControls[0].SetControlActor(&player);
    level->m_Player = &player;
    level->m_NumPlayers = 1;

    ASSERT_EQ(pass(), 0);
    level->m_Time = 2.0f;
    // Kind 7 scales the amount by 256 with no random part: 0.125 * 256 = 32.
    EXPECT_EQ(level->ComputePlayerDamage(&player, 0, 7, 0.125f, nullptr, nullptr), 32);
    EXPECT_EQ(level->m_PainSoundTime, 2.0f);
    EXPECT_EQ(pass(), 1);

    // The level only borrows the player, a local, so it is detached before the level goes.
    level->m_PlayerControls[0].SetControlActor(nullptr);
    level->m_Player = nullptr;
    level->m_NumPlayers = 0;
    player.m_Template = nullptr;
    level.reset();
}

} // namespace
} // namespace Vesk::kavrel
