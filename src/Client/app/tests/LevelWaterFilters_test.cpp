// The level's water filters: the factor above and under the open water from the world's wave,
// the two filters the level makes, and the filter a placed sound names.
#include "Client/app/Level.h"
#include "Client/app/LevelWaterFilters.h"
#include "World/SimpleWorld.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

// A world whose open water answers with a fixed vertical speed, or that has none.
class WaveWorld : public SimpleWorld
{
public:
    bool GetWaterWave(const Vector3& point, float time, Vector3* out) override
    {
        asked = point;
        askedTime = time;
        if (!hasWater)
            return false;
        *out = Vector3(0.5f, 1.4f, speed);
        return true;
    }
    bool hasWater = true;
    float speed = 0.0f;
    Vector3 asked{0.0f, 0.0f, 0.0f};
    float askedTime = -1.0f;
};

TEST(LevelWaterFilters, TheFactorsFollowTheWavesThirdValue)
{
    struct Case
    {
        float b;
        float above;
        float under;
    };
    const Case cases[] = {
        {-2.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 1.0f}, {-0.25f, 0.0f, 0.4f}, {0.0f, 0.2f, 0.2f},
        {0.25f, 0.4f, 0.0f}, {1.0f, 1.0f, 0.0f},  {3.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(OceanVolumeEffect::FactorOf(c.b, false), c.above, 1e-6f) << c.b;
        EXPECT_NEAR(OceanVolumeEffect::FactorOf(c.b, true), c.under, 1e-6f) << c.b;
    }

    // A filter asks at the sound's position and the clock's time; no open water changes nothing.
    WaveWorld world;
    float clock = 12.5f;
    OceanVolumeEffect above(&world, &clock, false);
    world.speed = 0.0f;
    EXPECT_NEAR(above.GetVolumeFactor(Vector3(3.0f, -1.0f, 8.0f)), 0.2f, 1e-6f);
    EXPECT_EQ(world.asked.x, 3.0f);
    EXPECT_EQ(world.asked.z, 8.0f);
    EXPECT_EQ(world.askedTime, 12.5f);
    clock = 14.0f;
    world.speed = 1.0f;
    EXPECT_EQ(above.GetVolumeFactor(Vector3(0.0f, 0.0f, 0.0f)), 1.0f);
    EXPECT_EQ(world.askedTime, 14.0f);
    world.hasWater = false;
    OceanVolumeEffect under(&world, &clock, true);
    EXPECT_EQ(under.GetVolumeFactor(Vector3(0.0f, 0.0f, 0.0f)), 1.0f);
}

TEST(LevelWaterFilters, TheLevelMakesTheTwoFiltersAndFindsTheOneASoundNames)
{
    Level level;
    {
        test::LogLines log;
        level.CreateSoundEffectsFx();
        EXPECT_TRUE(log.Contains("WARNING: The water filters need the level's world"));
        EXPECT_EQ(level.GetSoundEffectFx(0), nullptr);
    }
    WaveWorld world;
    level.m_World = &world;
    level.CreateSoundEffectsFx();
    auto* above = dynamic_cast<OceanVolumeEffect*>(level.GetSoundEffectFx(0));
    auto* under = dynamic_cast<OceanVolumeEffect*>(level.GetSoundEffectFx(1));
    ASSERT_NE(above, nullptr);
    ASSERT_NE(under, nullptr);
    EXPECT_FALSE(above->IsUnderWater());
    EXPECT_TRUE(under->IsUnderWater());
    EXPECT_EQ(level.GetSoundEffectFx(2), nullptr);
    level.CreateSoundEffectsFx();
    EXPECT_EQ(level.GetSoundEffectFx(0), above) << "a filter already made is kept";

    // The level's own clock reaches the filter.
    level.m_Time = 33.0f;
    world.speed = -0.5f;
    EXPECT_NEAR(under->GetVolumeFactor(Vector3(0.0f, 0.0f, 0.0f)), 0.6f, 1e-6f);
    EXPECT_EQ(world.askedTime, 33.0f);

    Level::LevelSound sound;
    EXPECT_EQ(level.SoundEffectFxOf(sound), nullptr) << "none named";
    sound.effects[0] = 1;
    EXPECT_EQ(level.SoundEffectFxOf(sound), under);
    sound.effects[0] = 5;
    EXPECT_EQ(level.SoundEffectFxOf(sound), nullptr) << "a filter the level lacks";
    {
        test::LogLines log;
        sound.effects[0] = 8;
        EXPECT_EQ(level.SoundEffectFxOf(sound), nullptr);
        EXPECT_TRUE(log.Contains("WARNING: Level sound <> names sound filter 8 of 8"));
    }
    level.ReleaseSoundEffectsFx();
    EXPECT_EQ(level.GetSoundEffectFx(0), nullptr);
    level.m_World = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
