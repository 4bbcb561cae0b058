// Playing effects through the sound manager on the real XAudio2-shaped server, mixed headless on
// the stepped clock: handles and their generations, the limits of the table and the queue,
// stops, fades, range, start positions, the cache's lifetimes, group volumes, and what the mix
// makes of an effect's place.
#include "Audio/AudioServer2.h"
#include "Audio/tests/AudioTestSupport.h"
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"
#include "Client/tests/SoundEffectsFixture.h"
#include "Core/VScriptSave.h"
#include "support/GlobalObjectsEnvironment.h"
#include "Platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Vesk
{
namespace
{

using test::AudioFiles;
using test::LogCapture;
using test::SteppedAudio;

// The audio statics (pools of buffer records among them) are global objects.
VESK_TEST_BUILD_GLOBAL_OBJECTS();

using test::SoundEffects;

TEST_F(SoundEffects, OneShotPlaysEndsAndItsHandleGoesStale)
{
    const Vector3 at(0.0f, 0.0f, 5.0f);
    const SoundEffectHandle h = manager->PlayEffect(Id("Shot"), &at);
    ASSERT_NE(h, SOUND_EFFECT_NONE);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(manager->IsEffectValid(h));
    EXPECT_EQ(manager->GetNumEffects(), 0); // in no list before its play command ran
    Frame();
    EXPECT_EQ(manager->GetNumEffects(), 1);
    EXPECT_NEAR(manager->GetEffectLength(h), 0.1f, 1e-4f);
    EXPECT_GT(Peak(Channel(0), 0), 0.05f);
    Frame();
    Frame(); // the sound ended: the next pass frees the effect
    EXPECT_TRUE(manager->IsEffectValid(h));
    Frame();
    EXPECT_FALSE(manager->IsEffectValid(h));
    EXPECT_EQ(manager->GetNumEffects(), 0);
    EXPECT_EQ(manager->GetNumCachedSounds(), 1); // released at the start of the next pass
    Frame();
    EXPECT_EQ(manager->GetNumCachedSounds(), 0);

    // The next play takes the same record: the old handle names nothing, stops do nothing to it.
    const SoundEffectHandle again = manager->PlayEffect(Id("Long"), &at);
    ASSERT_NE(again, SOUND_EFFECT_NONE);
    EXPECT_EQ(again & 0xFFFF, h & 0xFFFF);
    EXPECT_NE(again, h);
    EXPECT_FALSE(manager->IsEffectValid(h));
    manager->SetEffectOwner(h, 77);
    EXPECT_FALSE(manager->IsEffectOwnedBy(again, 77));
    manager->StopEffect(h);
    Frame();
    EXPECT_TRUE(manager->IsEffectValid(again));
    for (SoundEffectHandle bad : {0u, SOUND_EFFECT_NONE, again + 1, again ^ 0x10000u})
    {
        EXPECT_FALSE(manager->IsEffectValid(bad)) << bad;
        EXPECT_EQ(manager->GetEffectLength(bad), 0.0f);
        EXPECT_EQ(manager->GetEffectDescriptor(bad), nullptr);
    }
    // A double stop: the second meets a freed effect.
    manager->StopEffect(again);
    manager->StopEffect(again);
    Frame();
    EXPECT_FALSE(manager->IsEffectValid(again));
    EXPECT_EQ(manager->GetNumEffects(), 0);
}

// An owner about to free a descriptor (a level with its placed sounds) stops every effect of it at
// once: playing, fading in, or still waiting for its play command; other effects play on.
TEST_F(SoundEffects, EffectsOfADescriptorStopAtOnceWhenItsOwnerLetsItGo)
{
    const Vector3 at(0.0f, 0.0f, 5.0f);
    const SM_SoundEffectDesc* desc = manager->GetDescriptorById(Id("Long"));
    ASSERT_NE(desc, nullptr);
    const SoundEffectHandle playing = manager->PlayDesc(desc, &at, SoundPlayParams{});
    const SoundEffectHandle fading = manager->PlayDescFadeIn(desc, &at, 0.5f);
    const SoundEffectHandle other = manager->PlayEffect(Id("Loop"), &at);
    Frame();
    const SoundEffectHandle waiting = manager->PlayDesc(desc, &at, SoundPlayParams{});
    for (SoundEffectHandle h : {playing, fading, other, waiting})
        ASSERT_TRUE(manager->IsEffectValid(h)) << h;

    manager->StopEffectsOf(desc);
    for (SoundEffectHandle h : {playing, fading, waiting})
        EXPECT_FALSE(manager->IsEffectValid(h)) << h;
    EXPECT_TRUE(manager->IsEffectValid(other));
    EXPECT_EQ(manager->GetNumEffects(), 1);
    Frame();
    EXPECT_TRUE(manager->IsEffectValid(other));
    manager->StopEffectsOf(nullptr); // nothing
    EXPECT_TRUE(manager->IsEffectValid(other));
}

TEST_F(SoundEffects, TableAndQueueLimits)
{
    const Vector3 at(1000.0f, 0.0f, 0.0f); // out of reach: the effects wait without sounds
    std::vector<SoundEffectHandle> handles;
    for (int32_t i = 0; i < SoundManager::MAX_EFFECTS; ++i)
        handles.push_back(manager->PlayEffect(Id("Long"), &at));
    for (SoundEffectHandle h : handles)
        ASSERT_NE(h, SOUND_EFFECT_NONE);
    EXPECT_EQ(manager->PlayEffect(Id("Long"), &at), SOUND_EFFECT_NONE); // the 513th
    EXPECT_EQ(manager->PlayEffect(SOUND_EFFECT_NONE, &at), SOUND_EFFECT_NONE);
    EXPECT_EQ(manager->PlayEffect(0x07000000u, &at), SOUND_EFFECT_NONE);
    // 512 plays and 512 volume commands fill the queue: a stop then waits for the next pass.
    for (int32_t i = 0; i < SoundManager::MAX_COMMANDS - SoundManager::MAX_EFFECTS; ++i)
        manager->SetEffectVolume(handles[0], 0.5f);
    manager->StopEffect(handles[1]);
    SoundManager::SoundCommand volume;
    volume.Type = SoundManager::SoundCommand::TYPE_VOLUME;
    volume.Effect = handles[2];
    EXPECT_FALSE(manager->PushCommand(&volume));
    Frame();
    EXPECT_EQ(manager->GetNumEffects(), SoundManager::MAX_EFFECTS);
    EXPECT_TRUE(manager->IsEffectValid(handles[1]));
    Frame();
    EXPECT_FALSE(manager->IsEffectValid(handles[1]));
    EXPECT_EQ(manager->GetNumEffects(), SoundManager::MAX_EFFECTS - 1);
    // A play refused by a full queue gives its record back.
    for (int32_t i = 0; i < SoundManager::MAX_COMMANDS; ++i)
        manager->SetEffectVolume(handles[0], 0.5f);
    EXPECT_EQ(manager->PlayEffect(Id("Long"), &at), SOUND_EFFECT_NONE);
    Frame();
    EXPECT_NE(manager->PlayEffect(Id("Long"), &at), SOUND_EFFECT_NONE);
    manager->StopAllEffects();
    EXPECT_EQ(manager->GetNumEffects(), 0);
    for (SoundEffectHandle h : handles)
        EXPECT_FALSE(manager->IsEffectValid(h));
    // Only the known command types are queued.
    EXPECT_FALSE(manager->PushCommand(nullptr));
    const struct
    {
        int32_t type;
        bool queued;
    } types[] = {{-1, false}, {0, true}, {9, true}, {10, false}};
    for (const auto& t : types)
    {
        SoundManager::SoundCommand c;
        c.Type = t.type;
        EXPECT_EQ(manager->PushCommand(&c), t.queued) << t.type;
    }
    Frame();
}

TEST_F(SoundEffects, FadeOutsAndStartPositions)
{
    const Vector3 at(0.0f, 0.0f, 1.0f);
    const SoundEffectHandle quick = manager->PlayEffect(Id("Loop"), &at);
    const SoundEffectHandle slow = manager->PlayEffect(Id("Loop"), &at);
    Frame();
    manager->FadeOutEffect(quick, 0.05f); // below 0.1 s: at once
    manager->FadeOutEffect(slow, 0.2f);
    Frame(0.01f);
    EXPECT_FALSE(manager->IsEffectValid(quick));
    EXPECT_TRUE(manager->IsEffectValid(slow));
    Frame(0.1f);
    EXPECT_TRUE(manager->IsEffectValid(slow));
    Frame(0.1f);
    EXPECT_FALSE(manager->IsEffectValid(slow));

    const float start = 2.5f;
    SoundPlayParams params;
    params.StartPosition = &start;
    const SoundEffectHandle late = manager->PlayEffectEx(Id("Long"), &at, params);
    Frame(0.01f);
    EXPECT_NEAR(manager->GetEffectPlayPosition(late), 2.5f, 0.02f);
    manager->PauseEffect(late);
    manager->PauseEffect(late);
    Frame(0.2f);
    EXPECT_EQ(manager->GetEffectLength(late), 0.0f); // its sound went back to the cache
    manager->ResumeEffect(late);
    Frame(0.01f);
    EXPECT_NEAR(manager->GetEffectPlayPosition(late), 2.51f, 0.03f);
}

TEST_F(SoundEffects, FadesInTwiceOutVariantsAndLoopsAfterAPause)
{
    const Vector3 at(0.0f, 0.0f, 1.0f);
    // A second fade-out only changes its entry's duration.
    const SoundEffectHandle h = manager->PlayEffect(Id("Loop"), &at);
    Frame();
    manager->FadeOutEffect(h, 0.2f);
    manager->FadeOutEffect(h, 1.0f);
    Frame(0.3f);
    EXPECT_TRUE(manager->IsEffectValid(h));
    EXPECT_GT(manager->Resolve(h)->FadeFactor, 0.5f);
    Frame(0.8f);
    EXPECT_FALSE(manager->IsEffectValid(h));

    // A fade-in rises from silence.
    const SoundEffectHandle in = manager->PlayDescFadeIn(manager->GetDescriptorById(Id("Loop")), &at, 0.5f);
    Frame(0.1f);
    const float level = manager->Resolve(in)->FadeFactor;
    EXPECT_GT(level, 0.1f);
    EXPECT_LT(level, 0.3f);

    // The caller's file by index, when there is one of that index.
    for (const auto& c : {std::pair{1, 1}, std::pair{2, 2}, std::pair{5, 0}})
    {
        SoundPlayParams params;
        params.Variant = c.first;
        const SoundEffectHandle v = manager->PlayEffectEx(Id("ById"), &at, params);
        ASSERT_NE(manager->Resolve(v), nullptr);
        EXPECT_EQ(manager->Resolve(v)->CurrentSound, c.second) << c.first;
    }

    // A looped effect paused and resumed loops on past its file's length.
    const SoundEffectHandle loop = manager->PlayEffect(Id("Loop"), &at);
    Frame();
    manager->PauseEffect(loop);
    Frame();
    manager->ResumeEffect(loop);
    for (int i = 0; i < 15; ++i)
        Frame(0.1f);
    EXPECT_TRUE(manager->IsEffectValid(loop));
    EXPECT_NE(manager->Resolve(loop)->Sound, nullptr);
}

// A "$" file is a wait: a one-shot whose first file is a pause plays its next file after it, and
// a mixing effect waits out a pause between two files.
TEST_F(SoundEffects, PausesBetweenFiles)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* ch = root.NewBlock("channel", "weapon");
    auto effect = [&](const char* name, std::initializer_list<const char*> audio) {
        VScriptSave::Block* e = ch->NewBlock("effect", name);
        for (const char* a : audio)
            e->NewKey("audio")->AddString(a);
        e->NewKey("volume")->AddFloat(100.0f);
        e->NewKey("Order")->AddBool(true);
        return e;
    };
    effect("Later", {"$1", "loop.wav"});
    VScriptSave::Block* mix = effect("Between", {"loop.wav", "$3", "long.wav"});
    mix->NewKey("mixSounds")->AddBool(true);
    mix->NewKey("mixDuration")->AddFloat(0.5f);
    ASSERT_EQ(manager->LoadSoundFXPreset(WriteScript("pauses.veskvs", root).c_str(), S_GameSoundChannel), 1);
    auto name = [&](SoundEffectHandle h) -> std::string {
        ISound* s = SoundOf(h);
        return s != nullptr ? s->m_Name.Get() : "";
    };
    auto run = [&](float seconds) {
        for (int i = 0, n = int(std::lround(seconds / 0.05f)); i < n; ++i)
            Frame();
    };
    const Vector3 at(0.0f, 0.0f, 1.0f);
    const SoundEffectHandle later = manager->PlayEffect(manager->FindEffect("Later", 2, 1), &at);
    const SoundEffectHandle between = manager->PlayEffect(manager->FindEffect("Between", 2, 1), &at);
    Frame();
    EXPECT_EQ(name(later), "");
    EXPECT_EQ(name(between), "loop.wav");
    run(0.6f);
    EXPECT_EQ(name(later), "");
    EXPECT_EQ(name(between), ""); // the pause began half a second before the first file's end
    run(0.5f);
    EXPECT_EQ(name(later), "loop.wav");
    run(2.0f);
    EXPECT_FALSE(manager->IsEffectValid(later)); // played to its end
    EXPECT_EQ(name(between), "");
    run(0.7f);
    EXPECT_EQ(name(between), "long.wav");
    EXPECT_TRUE(manager->IsEffectValid(between));
}

TEST_F(SoundEffects, RangeSuspendsAndResumes)
{
    // Just at its reach it is heard.
    const Vector3 edge(50.0f, 0.0f, 0.0f);
    const SoundEffectHandle atEdge = manager->PlayEffect(Id("Long"), &edge);
    // Without a world an effect heard around the walls is heard straight.
    const SoundEffectHandle behind = manager->PlayEffect(Id("Behind"), &edge);
    Frame();
    EXPECT_NEAR(manager->GetEffectLength(atEdge), 3.0f, 1e-4f);
    ASSERT_NE(manager->Resolve(behind)->Sound, nullptr);
    EXPECT_EQ(manager->Resolve(behind)->Sound->m_pSound->m_PathFlag, 0);
    manager->StopEffect(atEdge);
    manager->StopEffect(behind);

    // Played 100 units away with a reach of 50: suspended, without a sound.
    const Vector3 far(100.0f, 0.0f, 0.0f);
    const SoundEffectHandle shot = manager->PlayEffect(Id("Long"), &far);
    const SoundEffectHandle loop = manager->PlayEffect(Id("Loop"), &far);
    Frame();
    EXPECT_EQ(manager->GetEffectLength(shot), 0.0f);
    EXPECT_EQ(manager->GetEffectPlayPosition(shot), 0.0f);
    EXPECT_EQ(manager->GetEffectLength(loop), 0.0f);
    MoveListener(90.0f);
    Frame();
    EXPECT_FALSE(manager->IsEffectValid(shot)); // a one-shot is not heard late
    EXPECT_NEAR(manager->GetEffectLength(loop), 1.0f, 1e-4f);

    // In range, then away for a second: it resumes that much further on.
    const Vector3 near(90.0f, 0.0f, 1.0f);
    const SoundEffectHandle voice = manager->PlayEffect(Id("Long"), &near);
    Frame(0.1f);
    MoveListener(-100.0f);
    for (int i = 0; i < 10; ++i)
        Frame(0.1f);
    EXPECT_TRUE(manager->IsEffectValid(voice));
    MoveListener(90.0f);
    Frame(0.01f);
    EXPECT_NEAR(manager->GetEffectPlayPosition(voice), 1.1f, 0.1f);
}

TEST_F(SoundEffects, CacheKeepsIdleSoundsForTheirLifetime)
{
    const Vector3 at(0.0f, 0.0f, 1.0f);
    manager->PlayEffect(Id("Kept"), &at);
    for (int i = 0; i < 4; ++i)
        Frame(); // played out and freed
    EXPECT_EQ(manager->GetNumCachedSounds(), 1);
    manager->PlayEffect(Id("Kept"), &at); // reuses the idle one
    Frame();
    EXPECT_EQ(manager->GetNumCachedSounds(), 1);
    for (int i = 0; i < 25; ++i)
        Frame(); // 1.25 s idle
    EXPECT_EQ(manager->GetNumCachedSounds(), 0);
}

TEST_F(SoundEffects, CacheChainsTheSoundsOfAFile)
{
    const Vector3 at(0.0f, 0.0f, 1.0f);
    // One file three times at once (the first released as soon as it is idle), another file, and
    // the first file's loop heard with and without a place.
    manager->PlayEffect(Id("Shot"), &at);
    manager->PlayEffect(Id("Kept"), &at);
    manager->PlayEffect(Id("Kept"), &at);
    manager->PlayEffect(Id("Long"), &at);
    SoundPlayParams ambient;
    ambient.Ambient = 1;
    manager->PlayEffect(Id("Loop"), &at);
    manager->PlayEffectEx(Id("Loop"), &at, ambient);
    Frame();
    ASSERT_EQ(manager->GetNumCachedSounds(), 6);
    BaseSound* shortHead = manager->GetCacheHead();
    ASSERT_NE(shortHead, nullptr);
    BaseSound* first = shortHead->m_NextSibling;
    ASSERT_NE(first, nullptr);
    BaseSound* second = first->m_NextSibling;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_NextSibling, nullptr);
    EXPECT_EQ(shortHead->m_SoundList, second);
    EXPECT_EQ(first->m_SoundList, shortHead);
    EXPECT_EQ(second->m_SoundList, shortHead);
    BaseSound* longHead = shortHead->m_Next;
    ASSERT_NE(longHead, nullptr);
    EXPECT_EQ(longHead->m_SoundList, nullptr); // alone
    BaseSound* loopHead = longHead->m_Next;
    ASSERT_NE(loopHead, nullptr);
    ASSERT_NE(loopHead->m_NextSibling, nullptr);
    EXPECT_NE(loopHead->m_pSound->m_Flags, loopHead->m_NextSibling->m_pSound->m_Flags);
    EXPECT_EQ(loopHead->m_Next, nullptr);

    // The one-shots end; the chain's head goes and its first sibling heads the chain, last of
    // the heads.
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(manager->GetNumCachedSounds(), 5);
    EXPECT_EQ(manager->GetCacheHead(), longHead);
    EXPECT_EQ(loopHead->m_Next, first);
    EXPECT_EQ(first->m_Next, nullptr);
    EXPECT_EQ(first->m_PrevSibling, nullptr);
    EXPECT_EQ(first->m_SoundList, second);
    EXPECT_EQ(second->m_SoundList, first);

    // A sound in the middle of the chain goes (it now lives for no time), then the last one.
    manager->PlayEffect(Id("Kept"), &at);
    manager->PlayEffect(Id("Shot"), &at);
    manager->PlayEffect(Id("Kept"), &at);
    Frame();
    BaseSound* third = second->m_NextSibling;
    ASSERT_NE(third, nullptr);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(first->m_NextSibling, third);
    EXPECT_EQ(third->m_PrevSibling, first);
    EXPECT_EQ(first->m_SoundList, third);
    manager->PlayEffect(Id("Kept"), &at);
    manager->PlayEffect(Id("Shot"), &at);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(first->m_NextSibling, nullptr);
    EXPECT_EQ(first->m_SoundList, nullptr); // alone again
    manager->StopAllEffects();
}

TEST_F(SoundEffects, GroupVolumes)
{
    manager->SetEffectsVolume(1.5f);
    EXPECT_EQ(manager->GetEffectsVolume(), 1.0f);
    manager->SetEffectsVolume(0.25f);
    EXPECT_EQ(manager->GetEffectsVolume(), 0.25f);
    manager->SetAmbienceVolume(0.5f);
    EXPECT_NEAR(manager->GetAmbienceVolume(), 0.5f * std::log10(50.0f), 1e-5f);
    manager->SetAmbienceVolume(0.01f);
    EXPECT_EQ(manager->GetAmbienceVolume(), 0.0f);
    manager->SetVoiceVolume(-1.0f);
    EXPECT_EQ(manager->GetVoiceVolume(), 0.0f);
    // A playing effect takes the effects group's volume.
    const Vector3 at(0.0f, 0.0f, 1.0f);
    const SoundEffectHandle h = manager->PlayEffect(Id("Loop"), &at);
    Frame();
    manager->SetEffectsVolume(0.5f);
    SoundEffect* e = manager->Resolve(h);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->Sound, nullptr);
    EXPECT_EQ(e->Sound->m_pSound->m_BaseVolume, 0.5f);
    EXPECT_EQ(e->Sound->m_pSound->m_Volume, 0.5f);
}

TEST_F(SoundEffects, TheMixHearsWhereAndHowFastTheEffectIs)
{
    const Vector3 left(-20.0f, 0.0f, 0.0f);
    const SoundEffectHandle h = manager->PlayEffect(Id("Loop"), &left);
    Frame();
    Frame();
    const std::vector<float> l = Channel(0), r = Channel(1);
    EXPECT_GT(Peak(l, 441), 2.0f * Peak(r, 441));
    EXPECT_GT(Peak(l, 441), 0.01f);
    // Passing fast: its pitch goes up toward the listener.
    manager->SetEffectPosition(h, Vector3(-30.0f, 0.0f, 0.0f), false);
    Frame();
    manager->SetEffectPosition(h, Vector3(0.0f, 0.0f, 0.0f), true);
    Frame();
    SoundEffect* e = manager->Resolve(h);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->Sound, nullptr);
    float vx = 0.0f;
    e->Sound->m_pSound->GetVelocity(&vx, nullptr, nullptr);
    EXPECT_EQ(vx, 30.0f);
}

} // namespace
} // namespace Vesk
