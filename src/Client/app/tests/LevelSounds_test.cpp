// The level's sounds on the real sound manager, mixed headless: mood music on real streams with
// its cross-fade, queue and ambient cycle; placed sounds with the alarm set and the start
// countdown; custom sounds and their ids; the listener following the camera.
#include "AI/tests/AI_TestManager.h"
#include "Audio/AudioServer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/GameConfig.h"
#include "Client/app/Level.h"
#include "Client/app/LevelWaterFilters.h"
#include "Client/app/SurfaceMaterial.h"
#include "Client/tests/SoundEffectsFixture.h"
#include "Client/tests/StubRagdoll.h"
#include "Core/BufString.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/EffectReader.h"
#include "EffectSystem/IEffect.h"
#include "TerrainWorld/TWorldCollisionRecords.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/INode.h"
#include "World/VmfNode.h"
#include "World/ITraceCollision.h"
#include "Visibility/QuadTree.h"
#include "World/SimpleWorld.h"
#include "Script/ScriptManager.h"
#include "SoundWriters.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

class LevelSounds : public test::SoundEffects
{
protected:
    void SetUp() override
    {
        SoundEffects::SetUp();
        // Three short stereo tracks and the demo's Ogg track.
        for (const char* name : {"m1.wav", "m2.wav", "m3.wav"})
            files->Pcm(name, 2, 22050, 16, test::Bytes(std::vector<int16_t>(2 * 22050, 3000)));
        const databuilder::DemoFile ogg = databuilder::DemoMusic();
        files->Write("demo.ogg", ogg.bytes);
        scripts = std::make_unique<ScriptManager>();
        level = std::make_unique<Level>();
        level->Initialize();
        level->RegisterScriptLibrary();
    }
    void TearDown() override
    {
        Level::UnregisterScriptLibrary();
        level.reset();
        scripts.reset();
        SoundEffects::TearDown();
    }
    std::string Run(const std::string& text)
    {
        ScriptLock lock;
        scripts->RunString(text.c_str(), false);
        lua_State* L = scripts->GetState();
        lua_pushstring(L, "g");
        lua_gettable(L, LUA_GLOBALSINDEX);
        const char* s = lua_tostring(L, -1);
        std::string r = s != nullptr ? s : "nil";
        lua_pop(L, 1);
        return r;
    }
    std::string Playing() const
    {
        return level->m_AudioStream != nullptr ? level->m_AudioStream->m_Name.Get() : "";
    }
    // Placed sounds of the level, each on the looped tone.
    void PlaceSounds(std::initializer_list<std::pair<const char*, uint32_t>> sounds)
    {
        level->m_Sounds = new Level::LevelSound[sounds.size()];
        level->m_NumSounds = int32_t(sounds.size());
        level->m_SoundStartCountdown = 0;
        int32_t i = 0;
        for (const auto& s : sounds)
        {
            Level::LevelSound& sound = level->m_Sounds[i++];
            std::strcpy(sound.name, s.first);
            sound.flags = s.second;
            sound.effectFlags = 0x1; // looped
            sound.numNames = 1;
            std::strcpy(sound.inlineName, "loop.wav");
            sound.minDistance = 1.0f;
            sound.maxDistance = 50.0f;
        }
    }
    std::string Heard()
    {
        std::string text;
        for (int32_t i = 0; i < level->m_NumSounds; ++i)
            if (level->IsLevelSoundPlaying(level->m_Sounds[i]))
                text += std::string(text.empty() ? "" : " ") + level->m_Sounds[i].name;
        return text;
    }

    std::unique_ptr<ScriptManager> scripts;
    std::unique_ptr<Level> level;
};

TEST_F(LevelSounds, MoodsChooseTheirTracksAndCrossFade)
{
    Run("Level.AddMusic(Level.MUSIC_MOOD_DEFAULT, 'm1.wav') Level.AddMusic(Level.MUSIC_MOOD_ACTION, "
        "'#0.5#m2.wav') "
        "Level.AddMusic(Level.MUSIC_MOOD_ATTENTION, 'demo.ogg') Level.AddMusic(0, 'm3.wav') "
        "Level.AddMusic(7, 'm3.wav')");
    EXPECT_EQ(level->m_MusicLists[0].Size(), 0);
    // An empty stealth list plays the ambient track.
    EXPECT_EQ(Run("g = tostring(Level.SetMusic(Level.MUSIC_MOOD_STEALTH, 0))"), "true");
    EXPECT_EQ(Playing(), "m1.wav");
    EXPECT_EQ(level->m_MusicMood, 3);
    EXPECT_FALSE(level->m_MusicCrossFade);
    EXPECT_FLOAT_EQ(level->m_AudioStream->m_OwnerVolume, 1.0f);
    // The track already playing is not started again.
    IAudioStream* first = level->m_AudioStream;
    EXPECT_TRUE(level->SetMusic(1, 2.0f));
    EXPECT_EQ(level->m_AudioStream, first);

    // Action with its volume, faded in over 1 s while the ambient track fades out.
    EXPECT_TRUE(level->SetMusic(2, 1.0f));
    EXPECT_EQ(Playing(), "m2.wav");
    EXPECT_FLOAT_EQ(level->m_AudioStream->m_Volume, 0.5f);
    EXPECT_EQ(level->m_AudioStream2, first);
    Frame();
    level->UpdateMusic(0.25f);
    EXPECT_FLOAT_EQ(level->m_AudioStream->m_OwnerVolume, 0.25f);
    EXPECT_FLOAT_EQ(level->m_AudioStream2->m_OwnerVolume, 0.75f);
    // Three changes during the fade leave the last one queued.
    EXPECT_TRUE(level->SetMusic(1, 0.5f));
    EXPECT_TRUE(level->SetMusic(4, 0.5f));
    EXPECT_TRUE(level->SetMusic(3, 0.5f));
    ASSERT_EQ(level->m_MusicQueue.Size(), 1);
    EXPECT_EQ(level->m_MusicQueue[0].mood, 3);
    level->UpdateMusic(0.8f); // the fade ends: the old stream goes and the queued mood plays
    EXPECT_TRUE(level->m_MusicQueue.Size() == 0);
    EXPECT_EQ(Playing(), "m1.wav");
    EXPECT_EQ(level->m_MusicMood, 3);
    ASSERT_NE(level->m_AudioStream2, nullptr);
    EXPECT_STREQ(level->m_AudioStream2->m_Name.Get(), "m2.wav");
    level->UpdateMusic(0.5f);
    EXPECT_EQ(level->m_AudioStream2, nullptr);

    // A stop queued before a mood waits its turn; a mood queued before a stop is dropped with it.
    EXPECT_TRUE(level->SetMusic(2, 0.2f));
    EXPECT_TRUE(level->SetMusic(0, 0.2f));
    EXPECT_TRUE(level->SetMusic(1, 0.2f));
    ASSERT_EQ(level->m_MusicQueue.Size(), 2);
    level->UpdateMusic(0.3f); // the stop: the action track fades, the ambient mood waits
    EXPECT_FALSE(level->IsMusicPlaying());
    ASSERT_EQ(level->m_MusicQueue.Size(), 1);
    level->UpdateMusic(0.3f);
    EXPECT_EQ(Playing(), "m1.wav");
    level->UpdateMusic(0.3f);
    EXPECT_TRUE(level->SetMusic(2, 0.2f));
    EXPECT_TRUE(level->SetMusic(3, 0.2f));
    EXPECT_TRUE(level->SetMusic(0, 0.2f));
    ASSERT_EQ(level->m_MusicQueue.Size(), 2);
    level->UpdateMusic(0.3f);
    EXPECT_TRUE(level->m_MusicQueue.Size() == 0);
    EXPECT_FALSE(level->IsMusicPlaying());
    level->UpdateMusic(0.3f);
    EXPECT_EQ(level->m_AudioStream2, nullptr);

    // The Ogg track on a real stream.
    EXPECT_TRUE(level->SetMusic(4, 0.0f));
    EXPECT_EQ(Playing(), "demo.ogg");
    EXPECT_NEAR(level->m_AudioStream->GetLength(), 8.0f, 0.1f);

    EXPECT_EQ(level->m_AudioStream2, nullptr);
    Frame();

    // Mood 0 without a fade stops at once; a mood above 4 empties every list.
    EXPECT_TRUE(level->SetMusic(0, 0.0f));
    EXPECT_FALSE(level->IsMusicPlaying());
    EXPECT_EQ(Run("g = tostring((Level.SetMusic(Level.MUSIC_MOOD_CLEARALL, 0)))"), "nil");
    for (int32_t mood = 0; mood < Level::NUM_MUSIC_MOODS; ++mood)
        EXPECT_EQ(level->m_MusicLists[mood].Size(), 0) << mood;
    EXPECT_FALSE(level->SetMusic(2, 0.0f)); // nothing to play and nothing playing
}

TEST_F(LevelSounds, TracksThatCannotPlayAndTheMusicSetting)
{
    struct Case
    {
        const char* entry;
        bool result;
        int32_t left; // entries left in the list
        const char* warning;
    };
    const Case cases[] = {
        {"missing.wav", false, 0, nullptr}, // taken off its list
        {"#0.5m2.wav", false, 1, "WARNING: Invalid music defination #0.5m2.wav"},
        {"#0.25#m2.wav", true, 1, nullptr},
    };
    for (const Case& c : cases)
    {
        level->ClearMusic();
        level->AddMusic(2, c.entry);
        test::LogLines log;
        EXPECT_EQ(level->SetMusic(2, 0.0f), c.result) << c.entry;
        EXPECT_EQ(level->m_MusicLists[2].Size(), c.left) << c.entry;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning)) << c.entry;
        }
        level->SetMusic(0, 0.0f);
    }
    // A volume text longer than 63 characters counts by its first 63.
    BufString<32, 0> name;
    float volume = 0.0f;
    const std::string entry = "#0.75" + std::string(70, '0') + "1#m3.wav";
    ASSERT_TRUE(Level::ParseMusicEntry(entry.c_str(), name, volume));
    EXPECT_FLOAT_EQ(volume, 0.75f);
    EXPECT_STREQ(name.Get(), "m3.wav");

    // With the music setting off a mood plays nothing but reports success; mood 0 still stops.
    level->AddMusic(1, "m1.wav");
    ASSERT_TRUE(level->SetMusic(1, 0.0f));
    ASSERT_TRUE(level->IsMusicPlaying());
    Config config;
    config.m_MusicEnabled = 0;
    EXPECT_TRUE(level->SetMusic(2, 0.0f));
    EXPECT_EQ(Playing(), "m1.wav");
    EXPECT_TRUE(level->SetMusic(0, 0.0f));
    EXPECT_FALSE(level->IsMusicPlaying());
}

Level* g_SettingsLevel = nullptr;

TEST_F(LevelSounds, TheMusicSettingStopsAndStartsTheRunningLevelsMusic)
{
    level->AddMusic(1, "m1.wav");
    ASSERT_TRUE(level->SetMusic(1, 0.0f));
    Config config;
    Config::SoundSettings settings = config.GetSoundSettings();
    settings.musicEnabled = 0;
    // Without a running level the setting is only kept.
    Config::SetLevelSource(nullptr);
    config.SetSoundSettings(settings);
    EXPECT_TRUE(level->IsMusicPlaying());

    g_SettingsLevel = level.get();
    Config::SetLevelSource([] { return g_SettingsLevel; });
    config.SetSoundSettings(settings);
    EXPECT_FALSE(level->IsMusicPlaying());
    level->UpdateMusic(0.5f);
    EXPECT_FALSE(level->IsMusicPlaying());

    // On again: the level chooses its mood's music anew at its next update.
    level->m_MusicReevaluate = false;
    settings.musicEnabled = 1;
    config.SetSoundSettings(settings);
    EXPECT_TRUE(level->m_MusicReevaluate);
    EXPECT_EQ(level->m_CombatMusicState, -1);
    // Music already playing is left alone.
    ASSERT_TRUE(level->SetMusic(1, 0.0f));
    level->m_MusicReevaluate = false;
    config.SetSoundSettings(settings);
    EXPECT_FALSE(level->m_MusicReevaluate);
    EXPECT_TRUE(level->IsMusicPlaying());
    Config::SetLevelSource(nullptr);
    g_SettingsLevel = nullptr;
}

TEST_F(LevelSounds, TheAmbientCycleAlternatesTrackAndPause)
{
    Run("Level.AddMusic(Level.MUSIC_MOOD_DEFAULT, 'm1.wav') Level.SetDefaultMusicPause(2, 2, 1, 1)");
    level->m_CombatMusicState = 0;
    level->m_MusicReevaluate = false;
    ASSERT_TRUE(level->SetMusic(1, 0.0f));
    EXPECT_FLOAT_EQ(level->m_MusicTimer, 2.0f);
    level->UpdateMusic(1.0f);
    EXPECT_TRUE(level->IsMusicPlaying());
    level->UpdateMusic(1.0f); // the track's time is over: it fades out over 3 s, a pause of 1 s follows
    EXPECT_FALSE(level->IsMusicPlaying());
    EXPECT_NE(level->m_AudioStream2, nullptr);
    EXPECT_TRUE(level->m_MusicPauseWaiting);
    EXPECT_FLOAT_EQ(level->m_MusicTimer, 1.0f);
    // While it waits, a mood 1 request plays nothing.
    EXPECT_TRUE(level->SetMusic(1, 2.0f));
    for (int i = 0; i < 4; ++i)
        level->UpdateMusic(0.8f);
    EXPECT_EQ(level->m_AudioStream2, nullptr); // the fade is over; the pause waited for it
    EXPECT_TRUE(level->m_MusicQueue.Size() == 0);
    EXPECT_FALSE(level->IsMusicPlaying());
    level->UpdateMusic(0.8f);
    EXPECT_FALSE(level->IsMusicPlaying());
    level->UpdateMusic(0.8f);
    EXPECT_TRUE(level->IsMusicPlaying()); // the pause ran out: the ambient track again
    EXPECT_FALSE(level->m_MusicPauseWaiting);

    // Where music is not wanted the timer rests at 0.001.
    level->SetMusic(0, 0.0f);
    level->UpdateMusic(0.0f); // the fade of no length ends
    level->m_MusicTimer = 0.5f;
    level->m_MusicAllowed = false;
    level->UpdateMusic(2.0f);
    EXPECT_FLOAT_EQ(level->m_MusicTimer, 0.001f);
    level->UpdateMusic(2.0f);
    EXPECT_FLOAT_EQ(level->m_MusicTimer, 0.001f);
    EXPECT_FALSE(level->IsMusicPlaying());

    // Switching music on again forgets the streams and asks for a new choice.
    level->m_MusicAllowed = true;
    level->SetMusic(1, 0.0f);
    level->EnableMusic(true);
    EXPECT_FALSE(level->IsMusicPlaying());
    EXPECT_EQ(level->m_CombatMusicState, -1);
    EXPECT_TRUE(level->m_MusicReevaluate);
}

TEST_F(LevelSounds, PlacedSoundsFollowTheAlarmAndTheStartCountdown)
{
    PlaceSounds(
        {{"wind", 0x1 | 0x80}, {"siren", 0x100}, {"radio", 0x0}, {"hum", 0x1}, {"late", 0x1 | 0x800}});
    // A request before the sounds start waits for them; a stop cancels it.
    EXPECT_EQ(Run("g = tostring(Level.PlaySound(Level.FindSound('radio')))"), "true");
    Run("Level.StopSound(Level.FindSound('hum'))");
    EXPECT_EQ(Heard(), "");
    level->StartLevelSounds();
    EXPECT_EQ(level->m_SoundStartCountdown, -1);
    // "late" skipped its first start, "siren" waits for the alarm.
    EXPECT_EQ(Heard(), "wind radio");
    EXPECT_EQ(level->m_Sounds[4].flags & 0x800u, 0u);
    EXPECT_EQ(Run("g = tostring(Level.PlaySound(Level.FindSound('wind')))"), "false");
    EXPECT_EQ(Run("g = tostring(Level.FindSound('Wind'))"), "-1");
    EXPECT_EQ(Run("g = tostring(Level.IsSoundPlaying(99))"), "false");

    Run("Level.EnableAlarmSound(true)");
    EXPECT_EQ(Heard(), "siren radio");
    const int32_t siren = level->m_Sounds[1].handle;
    Run("Level.EnableAlarmSound(true)"); // no second start
    EXPECT_EQ(level->m_Sounds[1].handle, siren);
    Run("Level.EnableAlarmSound(false)");
    EXPECT_EQ(Heard(), "wind radio");

    // By name: a stop of a silent sound fails, a start of a silent one plays.
    EXPECT_FALSE(level->PlayLevelSound("hum", false, 0.0f));
    EXPECT_TRUE(level->PlayLevelSound("hum", true, 0.5f));
    EXPECT_TRUE(level->PlayLevelSound("hum", false, 0.0f));
    EXPECT_FALSE(level->PlayLevelSound("none", true, 0.0f));
    level->m_Restoring = true;
    EXPECT_TRUE(level->PlayLevelSound("hum", true, 0.0f));
    EXPECT_EQ(Heard(), "wind radio");
    EXPECT_NE(level->m_Sounds[3].flags & 0x400u, 0u);
    level->m_Restoring = false;

    // A sound that ends by itself can be started again.
    Frame();
    manager->StopEffect(uint32_t(level->m_Sounds[2].handle));
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(Run("g = tostring(Level.IsSoundPlaying(2))"), "false");
    EXPECT_EQ(Run("g = tostring(Level.PlaySound(2))"), "true");
}

TEST_F(LevelSounds, ASoundConnectedToABrushPlaysOnItsNode)
{
    struct BrushWorld : SimpleWorld
    {
        WorldObject FindObjectByID(uint32_t id) override { return id == StringToFourCC("LIFT") ? 7 : 0; }
        INode* ObjectToNode(WorldObject object) override { return object == 7 ? &node : nullptr; }
        INode node;
    } world;
    world.node.m_LocalMatrix.SetTranslationPart(Vector3(10.0f, 2.0f, 3.0f));
    level->m_World = &world;
    PlaceSounds({{"lift", 0x1}, {"lost", 0x1}, {"free", 0x1}});
    for (int32_t i = 0; i < 3; ++i)
        level->m_Sounds[i].position = Vector3(1.0f, 1.0f, float(i));
    level->m_Sounds[0].effects[1] = StringToFourCC("LIFT");
    level->m_Sounds[1].effects[1] = StringToFourCC("GONE");
    test::LogLines log;
    level->StartLevelSounds();
    EXPECT_EQ(Heard(), "lift lost free");
    EXPECT_TRUE(log.Contains("WARNING: Can't find connected brush <GONE>"));
    // On the brush's node; the one whose brush is missing and the free one at their emitters.
    const Vector3 expected[] = {{10.0f, 2.0f, 3.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 2.0f}};
    for (int32_t i = 0; i < 3; ++i)
    {
        Vector3 at(0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(manager->GetEffectPosition(uint32_t(level->m_Sounds[i].handle), &at)) << i;
        EXPECT_EQ(at, expected[i]) << i;
    }
    // A fade-in starts where the node stands.
    level->StopLevelSound(level->m_Sounds[0]);
    ASSERT_TRUE(level->StartLevelSound(level->m_Sounds[0], 1.0f, 0.5f));
    Vector3 at(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(manager->GetEffectPosition(uint32_t(level->m_Sounds[0].handle), &at));
    EXPECT_EQ(at, expected[0]);
    for (int32_t i = 0; i < 3; ++i)
        level->StopLevelSound(level->m_Sounds[i]);
    Frame();
    level->m_World = nullptr;
}

// The placed sounds that name a water filter: their volume follows the filter's factor where they
// play, worked out on the main thread; the sound thread only takes the published volume, and a
// sound whose filter is gone plays at its own volume.
TEST_F(LevelSounds, AFilteredSoundsVolumeFollowsTheWaterAndOutlivesItsFilter)
{
    struct WaveWorld : SimpleWorld
    {
        bool GetWaterWave(const Vector3& point, float time, Vector3* out) override
        {
            if (std::this_thread::get_id() != main)
                offThread = true;
            asked = point;
            askedTime = time;
            *out = Vector3(0.0f, 0.0f, speed);
            return true;
        }
        std::thread::id main = std::this_thread::get_id();
        bool offThread = false;
        float speed = 0.0f;
        Vector3 asked{0.0f, 0.0f, 0.0f};
        float askedTime = -1.0f;
    };
    auto world = std::make_unique<WaveWorld>();
    level->m_World = world.get();
    level->CreateSoundEffectsFx();
    SoundFilterTable& table = SoundFilterTable::Instance();
    const int32_t openBefore = table.GetNumOpen();
    PlaceSounds({{"surf", 0x1}, {"deep", 0x1}, {"plain", 0x1}});
    level->m_Sounds[0].effects[0] = 0;
    level->m_Sounds[1].effects[0] = 1;
    for (int32_t i = 0; i < 3; ++i)
        level->m_Sounds[i].position = Vector3(float(i), 0.0f, 2.0f);
    world->speed = -1.0f; // deep under the surface at the start
    level->StartLevelSounds();
    ASSERT_EQ(Heard(), "surf deep plain");
    EXPECT_EQ(table.GetNumOpen(), openBefore + 2) << "only the filtered sounds take a slot";
    EXPECT_EQ(level->m_Sounds[2].filterArgument, -1);
    auto own = [&](int32_t i)
    {
        ISound* sound = SoundOf(uint32_t(level->m_Sounds[i].handle));
        return sound != nullptr ? sound->m_NewSoundFactor : -1.0f;
    };
    Frame();
    const float plain = own(2);
    ASSERT_GT(plain, 0.0f);
    EXPECT_NEAR(own(0), 0.0f, 1e-6f) << "the first pass already has the factor at the start";
    EXPECT_NEAR(own(1), plain, 1e-6f);

    // Each frame the level works the factors out at the sounds' places and its time.
    struct Case
    {
        float b;
        float above;
        float under;
    };
    const Case cases[] = {{0.0f, 0.2f, 0.2f}, {1.0f, 1.0f, 0.0f}, {-0.25f, 0.0f, 0.4f}, {0.5f, 0.6f, 0.0f}};
    for (const Case& c : cases)
    {
        world->speed = c.b;
        level->m_Time += 1.0f;
        level->UpdateSoundFilters();
        EXPECT_EQ(world->askedTime, level->m_Time);
        Frame();
        EXPECT_NEAR(own(0), plain * c.above, 1e-5f) << c.b;
        EXPECT_NEAR(own(1), plain * c.under, 1e-5f) << c.b;
        EXPECT_EQ(own(2), plain) << c.b;
    }
    EXPECT_EQ(world->asked, level->m_Sounds[1].position);
    EXPECT_FALSE(world->offThread) << "the water is asked on the main thread only";

    // A stopped sound gives its slot back; started again it is filtered again.
    level->StopLevelSound(level->m_Sounds[1]);
    EXPECT_EQ(table.GetNumOpen(), openBefore + 1);
    Frame();
    ASSERT_TRUE(level->StartLevelSound(level->m_Sounds[1], 1.0f, 0.0f));
    Frame();
    EXPECT_NEAR(own(1), 0.0f, 1e-6f);

    // The filters go while the sounds play: they play at their own volume, and nothing reaches
    // the filters, the world or the clock any more (the world goes too).
    level->ReleaseSoundEffectsFx();
    level->m_World = nullptr;
    world.reset();
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_NEAR(own(0), plain, 1e-6f);
    EXPECT_NEAR(own(1), plain, 1e-6f);
    level->UpdateSoundFilters();
    Frame();
    EXPECT_NEAR(own(0), plain, 1e-6f);
}

// The level torn down while its filtered sounds play: the sound thread's later passes reach no
// filter (the sanitizer build sees a call into the freed filter or world).
TEST_F(LevelSounds, ALevelTornDownWhileItsFilteredSoundsPlayLeavesNoFilterBehind)
{
    auto world = std::make_unique<SimpleWorld>();
    level->m_World = world.get();
    level->CreateSoundEffectsFx();
    PlaceSounds({{"surf", 0x1}, {"deep", 0x1}});
    level->m_Sounds[0].effects[0] = 0;
    level->m_Sounds[1].effects[0] = 1;
    level->StartLevelSounds();
    ASSERT_EQ(Heard(), "surf deep");
    const int32_t argument = level->m_Sounds[0].filterArgument;
    Frame();
    float volume = -1.0f;
    ASSERT_TRUE(SoundFilterTable::Instance().VolumeOf(argument, &volume));
    level->m_World = nullptr;
    level.reset();
    world.reset();
    for (int i = 0; i < 4; ++i)
        Frame();
    // The slot is the orphan of a gone level: its sound's own volume, whatever the level said.
    ASSERT_TRUE(SoundFilterTable::Instance().VolumeOf(argument, &volume));
    EXPECT_GT(volume, 0.0f);
    level = std::make_unique<Level>();
    level->Initialize();
}

// The table's slots: an argument names one slot of one opening, so a late frame of a stopped
// sound never takes the volume of the sound that has its slot now.
TEST(SoundFilterTableTest, AnArgumentNamesOneOpeningOfItsSlot)
{
    SoundFilterTable& table = SoundFilterTable::Instance();
    const int owner = 0;
    const int32_t first = table.Open(&owner, 0.5f, 0.25f);
    ASSERT_GE(first, 0);
    float volume = -1.0f;
    table.OnEffectFrame(volume, 1, first);
    EXPECT_EQ(volume, 0.125f);
    table.Publish(first, 1.0f);
    table.OnEffectFrame(volume, 1, first);
    EXPECT_EQ(volume, 0.5f);
    table.Close(first);
    const int32_t second = table.Open(&owner, 0.8f, 0.5f);
    EXPECT_EQ(second & 0xFFFF, first & 0xFFFF) << "the slot is taken again";
    EXPECT_NE(second, first);
    volume = 0.7f;
    table.OnEffectFrame(volume, 1, first);
    EXPECT_EQ(volume, 0.7f) << "the old argument changes nothing";
    table.Publish(first, 0.0f);
    table.Close(first);
    EXPECT_TRUE(table.VolumeOf(second, &volume));
    EXPECT_EQ(volume, 0.4f);
    for (const int32_t bad : {-1, 0x7FFFFFFF})
    {
        volume = 0.7f;
        table.OnEffectFrame(volume, 1, bad);
        EXPECT_EQ(volume, 0.7f);
    }
    // Orphans keep their sound's own volume; publishes no longer reach them. Another owner's
    // sounds keep their filter.
    const int other = 0;
    const int32_t kept = table.Open(&other, 0.5f, 0.5f);
    table.Orphan(&owner);
    table.Publish(second, 0.0f);
    EXPECT_TRUE(table.VolumeOf(second, &volume));
    EXPECT_EQ(volume, 0.8f);
    table.Publish(kept, 0.5f);
    EXPECT_TRUE(table.VolumeOf(kept, &volume));
    EXPECT_EQ(volume, 0.25f);
    table.Close(second);
    table.Close(kept);
}

TEST_F(LevelSounds, FadesAndTheSoundAreasThroughTheScript)
{
    PlaceSounds({{"drip", 0x0}});
    level->m_SoundStartCountdown = -1;
    EXPECT_EQ(Run("g = tostring(Level.FadeInSound(0, 2))"), "true");
    EXPECT_EQ(Run("g = tostring(Level.FadeInSound(0, 2))"), "false"); // it plays already
    EXPECT_EQ(Run("g = tostring(Level.FadeInSound(3, 2))"), "false");
    const int32_t handle = level->m_Sounds[0].handle;
    Run("Level.FadeOutSound(0, 0.1)");
    EXPECT_EQ(level->m_Sounds[0].handle, -1);
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_FALSE(manager->IsEffectValid(uint32_t(handle)));

    // The active area: set, pushed, popped back.
    EXPECT_EQ(Run("Level.SetSoundActiveArea(7) Level.PushSoundActiveArea(9) "
                  "g = tostring(Level.GetSoundActiveArea())..','..tostring(Level.PopSoundActiveArea())..','.."
                  "tostring(Level.GetSoundActiveArea())"),
              "9,7,7");
}

TEST_F(LevelSounds, CustomSoundsCountTheirIdsAndFreeTheirRecords)
{
    PlaceSounds({{"steps", 0x0}});
    level->m_SoundStartCountdown = -1;
    EXPECT_EQ(Run("g = tostring(Level.PlayCustomSound('steps'))"), "2");
    EXPECT_EQ(Run("g = tostring(Level.PlayCustomSound('steps', 1, 2, 3))"), "3");
    EXPECT_EQ(Run("g = tostring(Level.PlayCustomSound('Steps'))"), "nil");
    EXPECT_EQ(level->m_CustomSoundId, 4);
    Run("Level.SetCustomSoundPos(3, 5, 0, 0) Level.StopCustomSound(2) Level.StopCustomSound(-1)");
    for (int i = 0; i < 3; ++i)
        Frame();
    // The end callback gave the stopped one's record back.
    EXPECT_EQ(level->FindCustomSound(2), nullptr);
    ASSERT_NE(level->FindCustomSound(3), nullptr);
    EXPECT_EQ(level->m_CustomSoundPool.Size(), 1);

    // The count wraps in unsigned arithmetic and starts again at 2 where it would reach -1.
    struct Case
    {
        int32_t id;
        int32_t next;
        bool warned;
    };
    const Case cases[] = {{INT32_MAX, INT32_MIN, false}, {-2, 2, true}, {5, 6, false}};
    for (const Case& c : cases)
    {
        test::LogLines log;
        level->m_CustomSoundId = c.id;
        EXPECT_EQ(level->PlayCustomSound("steps", nullptr, nullptr, 0.0f), c.id);
        EXPECT_EQ(level->m_CustomSoundId, c.next) << c.id;
        EXPECT_EQ(log.Contains("WARNING: PlayCustomSound -> m_CustomSoundId overflow.."), c.warned) << c.id;
    }
    // The level goes with sounds still playing: their callbacks no longer reach it.
    level.reset();
    for (int i = 0; i < 3; ++i)
        Frame();
    level = std::make_unique<Level>();
}

TEST_F(LevelSounds, TheListenerFollowsTheCamera)
{
    CameraFirstPerson camera;
    camera.GetCamera()->SetPosition(Vector3(1.0f, 2.0f, 3.0f));
    level->m_ActiveCamera = &camera;
    level->m_CameraChanged = true;
    level->UpdateListener(0.5f);
    float x = 0, y = 0, z = 0;
    manager->GetListener()->GetPosition(&x, &y, &z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(1.0f, 2.0f, 3.0f));
    manager->GetListener()->GetVelocity(&x, &y, &z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(0.0f, 0.0f, 0.0f)); // a changed camera has no speed
    EXPECT_FALSE(level->m_CameraChanged);
    camera.GetCamera()->SetPosition(Vector3(2.0f, 2.0f, 3.0f));
    level->UpdateListener(0.5f);
    manager->GetListener()->GetVelocity(&x, &y, &z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(2.0f, 0.0f, 0.0f));
    // Outside every room music follows the outdoor switch.
    level->m_MusicOutdoor = false;
    level->UpdateListener(0.5f);
    EXPECT_FALSE(level->m_MusicAllowed);
    level->m_ActiveCamera = nullptr;
}

// A restored game hears from its restored camera at once, before its first frame.
TEST_F(LevelSounds, ARestoredGameHearsFromItsCameraAtOnce)
{
    CameraFirstPerson camera;
    camera.GetCamera()->SetPosition(Vector3(4.0f, 5.0f, 6.0f));
    level->m_ActiveCamera = &camera;
    level->RestoreAfterLoad();
    float x = 0, y = 0, z = 0;
    manager->GetListener()->GetPosition(&x, &y, &z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(4.0f, 5.0f, 6.0f));
    level->m_ActiveCamera = nullptr;
}

// Impact sounds by the two sides of a contact: the first side's sound tag with the second side's
// sound tag, the surface it was touched on, its physics material's name, then the ground.
TEST_F(LevelSounds, AnImpactSoundIsNamedByTheSecondSidesTagSurfaceMaterialOrTheGround)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* ch = root.NewBlock("channel", "item");
    for (const char* name : {"crate_impact_metal", "crate_impact_Stone", "crate_impact_granite",
                             "crate_impact_ground", "tin_impact_metal"})
        ch->NewBlock("effect", name)->NewKey("audio")->AddString("short.wav");
    ASSERT_GE(manager->LoadSoundFXPreset(WriteScript("impacts.veskvs", root).c_str(), S_GameSoundChannel), 0);
    auto id = [&](const char* name) { return manager->FindEffect(name, 4, uint32_t(-1)); };
    ASSERT_NE(id("crate_impact_Stone"), SOUND_EFFECT_NONE);

    SurfaceDesc::Material stone, grass;
    std::strcpy(stone.m_Name, "Stone");
    std::strcpy(grass.m_Name, "Grass");
    TPhysicsManager::Material granite{}, oak{};
    granite.Name = "granite";
    granite.Owner = &granite;
    oak.Name = "oak";
    oak.Owner = &oak;
    // A controller's own copy of a material's values names the manager's record.
    TPhysicsManager::Material copy = granite;
    struct Case
    {
        const char* first;
        const char* second;
        const void* surface;
        const PhysicsMaterialParams* material;
        const char* sound; // null: none
    };
    const Case cases[] = {
        {"crate", "metal", &stone, &granite, "crate_impact_metal"},
        {"crate", "wood", &stone, &granite, "crate_impact_Stone"},
        {"crate", "wood", &grass, &granite, "crate_impact_granite"},
        {"crate", nullptr, nullptr, &copy, "crate_impact_granite"},
        {"crate", "wood", &grass, &oak, "crate_impact_ground"},
        {"crate", nullptr, nullptr, nullptr, "crate_impact_ground"},
        {"tin", "wood", &stone, &granite, nullptr},
        {"tin", "metal", nullptr, nullptr, "tin_impact_metal"},
        {nullptr, "metal", &stone, &granite, nullptr},
        {"", "metal", &stone, &granite, nullptr},
    };
    for (const Case& c : cases)
    {
        PhysicsCollisionInfo contact;
        contact.SourceSoundTag = c.first;
        contact.DestSoundTag = c.second;
        contact.DestSurface = c.surface;
        contact.DestMaterial = c.material;
        const uint32_t found = level->FindImpactSound(contact);
        EXPECT_EQ(found, c.sound != nullptr ? id(c.sound) : SOUND_EFFECT_NONE)
            << (c.first != nullptr ? c.first : "(none)") << " on "
            << (c.second != nullptr ? c.second : "(none)");
        // Asked again, the remembered name gives the same sound.
        EXPECT_EQ(level->FindImpactSound(contact), found);
    }
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

// The AI's messages as they are posted.
class MessageLog : public ai::testkit::TestManager
{
public:
    bool PostMessage(uint32_t msgId, BaseEntity* entity, const void* payload) override
    {
        posted.push_back({msgId, entity, uintptr_t(payload)});
        return true;
    }
    struct Posted
    {
        uint32_t id;
        BaseEntity* entity;
        uintptr_t payload;
    };
    std::vector<Posted> posted;
};

// The world's box query over the nodes a test files: found by class and box as the world finds
// its items.
class NodeQuery : public ITraceCollision
{
public:
    NodeQuery() { items.reserve(16); }
    void File(INode* node, const Box3* box, uint32_t category)
    {
        QTreeData item;
        item.m_Owner = node;
        item.m_WorldAABB = box;
        item.m_Category = category;
        items.push_back(item);
    }
    int32_t CollectNodes(const Box3& box, QTreeData** out, int32_t capacity, int32_t mask, int32_t,
                         const TraceFilter*) override
    {
        int32_t n = 0;
        for (QTreeData& item : items)
        {
            const Box3& b = *item.m_WorldAABB;
            if (n < capacity && (item.m_Category & uint32_t(mask)) != 0 && b.min.x <= box.max.x &&
                b.max.x >= box.min.x && b.min.y <= box.max.y && b.max.y >= box.min.y &&
                b.min.z <= box.max.z && b.max.z >= box.min.z)
                out[n++] = &item;
        }
        return n;
    }
    std::vector<QTreeData> items;
};

class QueryWorld : public SimpleWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &query; }
    NodeQuery query;
};

// A character standing at the point, its box 1 wide and 2 high around it, filed as a character.
BaseCombatActor* Stand(Level& level, QueryWorld& world, const Vector3& at)
{
    auto* actor = new BaseCombatActor();
    VmfNode& node = actor->GetModelNode();
    node.m_Position = at;
    node.m_WorldBox = Box3{at - Vector3(0.5f, 1.0f, 0.5f), at + Vector3(0.5f, 1.0f, 0.5f)};
    level.m_Actors.AddTail(actor);
    world.query.File(actor->m_Node, &node.m_WorldBox, 4);
    return actor;
}

TEST(LevelWater, ZonesKeepTheCameraUpAndMarkWhoFallsIn)
{
    Level level;
    level.Initialize();
    QueryWorld world;
    level.m_World = &world;
    MessageLog ai;
    Box3 pool{Vector3(-5.0f, -3.0f, -5.0f), Vector3(5.0f, 0.0f, 5.0f)};
    level.AddWaterZone(pool, Level::WaterZone::FLAG_CAMERA_ONLY);
    // A camera in the water rises to 7 above its top; one above it stays.
    CameraFirstPerson camera;
    struct Case
    {
        Vector3 at;
        bool moved;
        float height;
    };
    const Case cases[] = {{{0.0f, -1.0f, 0.0f}, true, 7.0f},
                          {{0.0f, 2.0f, 0.0f}, false, 2.0f},
                          {{6.0f, -1.0f, 0.0f}, false, -1.0f}};
    for (const Case& c : cases)
    {
        camera.GetCamera()->SetPosition(c.at);
        EXPECT_EQ(level.KeepCameraAboveWater(camera), c.moved) << c.at.x << "," << c.at.y;
        EXPECT_FLOAT_EQ(camera.GetCamera()->GetPosition().y, c.height);
    }
    // A view that looks at a point turns to keep it in view from above the water.
    Camera* view = camera.GetCamera();
    view->m_FreeAxes = 0;
    view->SetPosition(Vector3(0.0f, -1.0f, 0.0f));
    view->SetTarget(Vector3(0.0f, -1.0f, 10.0f));
    EXPECT_TRUE(level.KeepCameraAboveWater(camera));
    EXPECT_FLOAT_EQ(view->m_TargetDistance, std::sqrt(164.0f));
    EXPECT_NEAR(view->m_Direction.y, -8.0f / std::sqrt(164.0f), 1e-6f);
    EXPECT_NEAR(view->m_Direction.z, 10.0f / std::sqrt(164.0f), 1e-6f);
    EXPECT_TRUE(view->IsViewDirty());
    ASSERT_EQ(level.m_WaterZones.Size(), 1);
    EXPECT_EQ(level.m_WaterZones[0].flags, Level::WaterZone::FLAG_CAMERA_ONLY);
    // A camera-only zone tests no characters; the others mark each character once, and tint the
    // screen for the steered player where he drowns.
    // The world finds the characters by their nodes' class: a character filed under another class
    // and a node of the class that is no character of the level are passed over.
    BaseCombatActor* guard = Stand(level, world, Vector3(1.0f, -1.0f, 1.0f));
    BaseCombatActor* player = Stand(level, world, Vector3(21.0f, -1.0f, 1.0f));
    level.m_Player = player;
    BaseCombatActor* hidden = Stand(level, world, Vector3(-1.0f, -1.0f, -1.0f));
    world.query.items.back().m_Category = 0x40;
    BaseCombatActor stranger;
    stranger.GetModelNode().m_WorldBox = Box3{Vector3(0.0f, -2.0f, 0.0f), Vector3(1.0f, 0.0f, 1.0f)};
    world.query.File(stranger.m_Node, &stranger.GetModelNode().m_WorldBox, 4);
    level.m_AI = &ai;
    level.UpdateWaterZones();
    EXPECT_FALSE(guard->HasFlag(BaseActor::F_INWATER));
    level.AddWaterZone(pool, Level::WaterZone::FLAG_TELL_AI);
    level.AddWaterZone(Box3{Vector3(15.0f, -3.0f, -5.0f), Vector3(25.0f, 0.0f, 5.0f)},
                       Level::WaterZone::FLAG_DROWNS);
    level.UpdateWaterZones();
    EXPECT_TRUE(guard->HasFlag(BaseActor::F_INWATER));
    EXPECT_TRUE(player->HasFlag(BaseActor::F_INWATER));
    EXPECT_FALSE(hidden->HasFlag(BaseActor::F_INWATER));
    EXPECT_FALSE(stranger.HasFlag(BaseActor::F_INWATER));
    // The fall's torso hit kills both: the guard, and the player where he drowns.
    EXPECT_TRUE(guard->HasFlag(BaseActor::F_DEAD));
    EXPECT_TRUE(player->HasFlag(BaseActor::F_DEAD));
    EXPECT_FLOAT_EQ(level.m_ScreenTint[1], 0.75f);
    EXPECT_FLOAT_EQ(level.m_ScreenTint[2], 1.0f);
    // Only the zone that tells the AI does: the guard fell into it, the player into the other.
    ASSERT_EQ(ai.posted.size(), 1u);
    EXPECT_EQ(ai.posted[0].id, uint32_t(ai::MSG_DISAPPEAR_ENTITY));
    EXPECT_EQ(ai.posted[0].entity, static_cast<BaseEntity*>(guard));
    EXPECT_EQ(ai.posted[0].payload, 1u);
    // Out of the water the player's mark goes at the next test; the guard keeps his.
    player->GetModelNode().m_WorldBox = Box3{Vector3(40.0f, 0.0f, 0.0f), Vector3(41.0f, 2.0f, 1.0f)};
    level.UpdateWaterZones();
    EXPECT_FALSE(player->HasFlag(BaseActor::F_INWATER));
    EXPECT_TRUE(guard->HasFlag(BaseActor::F_INWATER));
    EXPECT_EQ(ai.posted.size(), 1u); // he fell in once
    level.m_Player = nullptr;
    level.m_AI = nullptr;
    level.m_World = nullptr;
}

// The splash's effect: placed where the world is asked to take it.
class PlacedEffect : public IEffect
{
public:
    void DeleteThis() override { delete this; }
    EffectInterface* GetDefinition() override { return nullptr; }
};

class SplashDefinition : public EffectInterface
{
public:
    IEffect* CreateEffect(const Matrix4* transform, INode*) override
    {
        auto* effect = new PlacedEffect();
        effect->SetTransform(transform);
        return effect;
    }
    const uint8_t* Load(const uint8_t* data, const uint8_t*) override { return data; }
};

class SplashWorld : public QueryWorld
{
public:
    void AddEffect(IEffect* effect, uint32_t) override
    {
        placed.push_back(effect->GetPosition());
        effect->DeleteThis();
    }
    std::vector<Vector3> placed;
};

// A living player in water he does not drown in only splashes (the AI hears nothing, he takes
// no hit); a jump in water splashes under the jumper's box, one out of the water does not.
TEST(LevelWater, FallsAndJumpsInWaterSplashUnderTheCharacter)
{
    EffectManager effects;
    ASSERT_TRUE(effects.SetCreator(
        2, [](uint32_t, void*) -> EffectInterface* { return new SplashDefinition(); }, nullptr));
    const uint32_t words[4] = {EffectTag("VEFF"), EffectTag("V001"), 2, StringToFourCC("WPLM")};
    ASSERT_NE(effects.LoadEffect("splash", words, uint32_t(sizeof(words)), "splash", -1), nullptr);
    SplashWorld world;
    Level level;
    level.Initialize();
    level.m_World = &world;
    MessageLog ai;
    level.m_AI = &ai;
    level.AddWaterZone(Box3{Vector3(-5.0f, -3.0f, -5.0f), Vector3(5.0f, 0.0f, 5.0f)},
                       Level::WaterZone::FLAG_TELL_AI);
    BaseCombatActor* player = Stand(level, world, Vector3(1.0f, -1.0f, 1.0f));
    player->GetModelNode().m_WorldBox = Box3{Vector3(1.0f, -2.0f, 2.0f), Vector3(3.0f, 16.0f, 4.0f)};
    level.m_Player = player;

    level.UpdateWaterZones();
    EXPECT_TRUE(player->HasFlag(BaseActor::F_INWATER));
    EXPECT_FALSE(player->HasFlag(BaseActor::F_DEAD));
    EXPECT_TRUE(ai.posted.empty());
    EXPECT_FLOAT_EQ(level.m_ScreenTint[1], 0.0f);
    ASSERT_EQ(world.placed.size(), 1u) << "the fall's splash";
    EXPECT_EQ(world.placed[0], Vector3(2.0f, -1.0f, 3.0f)) << "under the box's centre, 1 below the top";
    level.UpdateWaterZones();
    EXPECT_EQ(world.placed.size(), 1u) << "still in the water: no second splash";

    level.OnMessage(0x4A554D50, player, 0); // 'JUMP'
    ASSERT_EQ(world.placed.size(), 2u);
    EXPECT_EQ(world.placed[1], Vector3(2.0f, -1.0f, 3.0f));
    player->SetFlag(BaseActor::F_INWATER, false);
    level.OnMessage(0x4A554D50, player, 0);
    EXPECT_EQ(world.placed.size(), 2u) << "a jump out of the water";
    player->GetModelNode().m_WorldBox = Box3{Vector3(10.0f, 0.0f, 0.0f), Vector3(12.0f, 18.0f, 2.0f)};
    EXPECT_FALSE(level.SplashIfInWater(player)) << "no zone overlaps the box";
    level.m_Player = nullptr;
    level.m_AI = nullptr;
    level.m_World = nullptr;
}

// A fall into water puts the character's physics to rest: a body's ragdoll goes to sleep where
// it fell in, and the living player walking in keeps walking, but the push, the carried speed and
// the fall's gathered speed are gone. A character out of the water keeps its motion.
TEST(LevelWater, AFallIntoWaterPutsTheCharactersPhysicsToRest)
{
    QueryWorld world;
    Level level;
    level.Initialize();
    level.m_World = &world;
    level.AddWaterZone(Box3{Vector3(-5.0f, -3.0f, -5.0f), Vector3(5.0f, 0.0f, 5.0f)}, 0);
    BaseCombatActor* body = Stand(level, world, Vector3(1.0f, -1.0f, 1.0f));
    test::StubRagdoll ragdoll;
    body->m_Ragdoll = &ragdoll;
    body->SetFlag(BaseActor::F_DISABLED, true); // a body: it takes no hit
    body->SetFlag(BaseActor::F_DEAD, true);
    BaseCombatActor* player = Stand(level, world, Vector3(-2.0f, -1.0f, -2.0f));
    level.m_Player = player;
    BaseCombatActor* dry = Stand(level, world, Vector3(20.0f, -1.0f, 0.0f));
    for (BaseCombatActor* actor : {player, dry})
    {
        NodePhysicsController& c = actor->m_MoveController;
        c.StartPush(Vector3(0.0f, 30.0f, 0.0f), 1.0f);
        c.m_CarryVelocity = Vector3(3.0f, 0.0f, 0.0f);
        c.m_FallFactor = 6.0f;
    }

    level.UpdateWaterZones();
    EXPECT_TRUE(ragdoll.IsDisabled());
    const NodePhysicsController& walked = player->m_MoveController;
    EXPECT_FALSE(player->HasFlag(BaseActor::F_DEAD));
    EXPECT_EQ(walked.m_Flags & NodePhysicsFlags::Impulse, 0u);
    EXPECT_EQ(walked.m_ImpulseVelocity, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(walked.m_CarryVelocity, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(walked.m_FallFactor, walked.m_FallFactorStart);
    EXPECT_EQ(walked.m_Flags & NodePhysicsFlags::SimulateDisabled, 0u) << "he walks on";
    const NodePhysicsController& kept = dry->m_MoveController;
    EXPECT_NE(kept.m_Flags & NodePhysicsFlags::Impulse, 0u);
    EXPECT_EQ(kept.m_CarryVelocity, Vector3(3.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(kept.m_FallFactor, 6.0f);
    body->m_Ragdoll = nullptr;
    level.m_Player = nullptr;
    level.m_World = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
