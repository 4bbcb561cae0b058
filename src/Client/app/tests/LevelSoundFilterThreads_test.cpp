// The water filters of placed sounds against the sound thread: the level works the filtered
// volumes out and publishes them while the sound thread's pass applies them, and the level goes
// while its filtered sounds still play. Also built alone for the thread-sanitizer run.
#include "Client/app/Level.h"
#include "Client/app/LevelWaterFilters.h"
#include "Client/tests/SoundEffectsFixture.h"
#include "World/SimpleWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

class WaveWorld : public SimpleWorld
{
public:
    bool GetWaterWave(const Vector3& point, float time, Vector3* out) override
    {
        *out = Vector3(0.0f, 0.0f, std::sin(time + point.x));
        return true;
    }
};

using LevelSoundFilterThreads = test::SoundEffects;

TEST_F(LevelSoundFilterThreads, VolumesArePublishedWhileTheSoundThreadAppliesThemAndTheLevelGoes)
{
    auto world = std::make_unique<WaveWorld>();
    auto level = std::make_unique<Level>();
    level->Initialize();
    level->m_World = world.get();
    level->CreateSoundEffectsFx();
    level->m_Sounds = new Level::LevelSound[3];
    level->m_NumSounds = 3;
    for (int32_t i = 0; i < 3; ++i)
    {
        Level::LevelSound& sound = level->m_Sounds[i];
        std::snprintf(sound.name, sizeof(sound.name), "s%d", i);
        sound.flags = 0x1;
        sound.effectFlags = 0x1; // looped
        sound.numNames = 1;
        std::strcpy(sound.inlineName, "loop.wav");
        sound.maxDistance = 50.0f;
        sound.position = Vector3(float(i), 0.0f, 1.0f);
        sound.effects[0] = i < 2 ? uint32_t(i) : 0xFFFFFFFFu;
    }
    level->StartLevelSounds();
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_NE(level->m_Sounds[i].handle, -1) << i;

    // The pass runs while the main thread moves the clock, publishes, stops and starts a sound.
    for (int32_t frame = 0; frame < 120; ++frame)
    {
        manager->Update(0.02f);
        level->m_Time += 0.02f;
        level->UpdateSoundFilters();
        if (frame % 30 == 10)
            level->StopLevelSound(level->m_Sounds[1]);
        if (frame % 30 == 20)
            level->StartLevelSound(level->m_Sounds[1], 1.0f, 0.0f);
        manager->WaitForPass();
        out->Step(2);
    }
    // A pass with nothing new published leaves the sound at the published volume.
    manager->Update(0.02f);
    manager->WaitForPass();
    float published = -1.0f;
    ASSERT_TRUE(SoundFilterTable::Instance().VolumeOf(level->m_Sounds[0].filterArgument, &published));
    SoundEffect* effect = manager->Resolve(uint32_t(level->m_Sounds[0].handle));
    ASSERT_TRUE(effect != nullptr && effect->Sound != nullptr);
    EXPECT_FLOAT_EQ(effect->Sound->m_pSound->m_NewSoundFactor, published);

    // The level and its world go while the sounds play; the passes after reach neither.
    manager->Update(0.02f);
    level->m_World = nullptr;
    level.reset();
    world.reset();
    manager->WaitForPass();
    for (int32_t frame = 0; frame < 5; ++frame)
    {
        manager->Update(0.02f);
        manager->WaitForPass();
        out->Step(2);
    }
}

// The table alone, hard against a reader that runs the callbacks as fast as it can while the main
// thread opens, publishes, closes and orphans slots (the slot vector grows under the reader too).
TEST(SoundFilterTableThreads, CallbacksReadWhileSlotsAreOpenedPublishedAndClosed)
{
    SoundFilterTable& table = SoundFilterTable::Instance();
    const int owner = 0;
    std::vector<int32_t> arguments;
    for (int32_t i = 0; i < 4; ++i)
        arguments.push_back(table.Open(&owner, 1.0f, 0.5f));
    std::atomic<bool> done{false};
    std::atomic<int32_t> first{arguments[0]};
    std::thread reader(
        [&]
        {
            float sum = 0.0f;
            while (!done.load())
            {
                float volume = 1.0f;
                table.OnEffectFrame(volume, 1, first.load());
                sum += volume;
            }
            EXPECT_GE(sum, 0.0f);
        });
    for (int32_t round = 0; round < 2000; ++round)
    {
        table.Publish(first.load(), float(round % 10) / 10.0f);
        if (round % 50 == 0)
        {
            table.Close(arguments[0]);
            arguments[0] = table.Open(&owner, 1.0f, 0.5f);
            first.store(arguments[0]);
            arguments.push_back(table.Open(&owner, 1.0f, 0.5f)); // more slots
        }
    }
    done.store(true);
    reader.join();
    table.Orphan(&owner);
    for (const int32_t argument : arguments)
        table.Close(argument);
}

} // namespace
} // namespace Vesk::kavrel
