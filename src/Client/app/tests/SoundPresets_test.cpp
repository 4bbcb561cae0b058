// Sound preset files: the keys of an effect, what a file says wrongly, loading a file twice, the
// identifiers of FindEffect, and the audio file an effect plays under each order.
#include "Audio/AudioServer2.h"
#include "Audio/tests/AudioTestSupport.h"
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"
#include "Core/Rand.h"
#include "Core/VScriptSave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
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

// A preset file under construction.
struct PresetWriter
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    // Each call adds a new block, even for a name already used. WrongDataIsWarnedAndDropped relies
    // on this to write the channel "item" twice into one file.
    VScriptSave::Block* Channel(const char* name) { return root.NewBlock("channel", name); }
    // Writes one "audio" key per file, and the order of the list becomes the index the tests check
    // later: {"a.wav", "$2", "b.wav"} makes "$2" audio file 1. An empty list leaves the effect
    // with no audio key at all, which is how the "Silent" case is made. The returned block takes
    // the further keys.
    static VScriptSave::Block* Effect(VScriptSave::Block* channel, const char* name,
                                      std::initializer_list<const char*> audio)
    {
        VScriptSave::Block* e = channel->NewBlock("effect", name);
        for (const char* a : audio)
            e->NewKey("audio")->AddString(a);
        return e;
    }
    // Builds the bytes of the preset in memory by writing to a temporary file and reading it back,
    // because the block tree writes to a FILE. The four magic bytes come first and the tree
    // follows them.
    std::vector<uint8_t> Image() const
    {
        std::FILE* fp = std::tmpfile();
        EXPECT_NE(fp, nullptr);
        const char magic[4] = {'V', 'D', 'V', 'S'};
        std::fwrite(magic, 1, 4, fp);
        EXPECT_TRUE(root.Write(fp));
        // The write position after the last write is the size of the image, so this has to be
        // taken before the rewind.
        std::vector<uint8_t> bytes(size_t(std::ftell(fp)));
        // C requires a repositioning call between writing and reading the same stream; this one
        // also puts the read at the magic bytes.
        std::rewind(fp);
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), fp), bytes.size());
        std::fclose(fp);
        return bytes;
    }
    // The image is built once, so the seed and the file the manager loads hold the same bytes. The
    // returned string is what the tests pass to LoadSoundFXPreset.
    std::string Save(AudioFiles& files, const std::string& name) const
    {
        const std::vector<uint8_t> bytes = Image();
        test::WriteSeed("sound_presets", name + ".bin", bytes);
        return files.Write(name, bytes);
    }
};

// Gives each test a fresh manager, so preset indices start at 0 and play histories start empty.
// The tests write a preset with PresetWriter, load it, then look at the result through Find or
// Plays.
class SoundPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The running test's name goes into the name of its files, so tests of this fixture do not
        // share one.
        files = std::make_unique<AudioFiles>(std::string("presets_") + info->name());
        manager = std::make_unique<SoundManager>();
        // A fatal failure here makes GoogleTest skip the test body, so the tests may use the
        // manager unchecked. The last argument matters: SoundManagerOff passes -1 there and gets
        // no audio server.
        ASSERT_TRUE(manager->Initialize(nullptr, -1, 0));
    }
    void TearDown() override
    {
        // The manager goes before the files it loaded from; the stepped audio, a plain member,
        // outlives both.
        manager.reset();
        files.reset();
    }
    // Searches all channels and all presets: 99 is past the last channel and uint32_t(-1) past the
    // last preset, and FindEffect takes either as no restriction. An unknown name gives
    // SOUND_EFFECT_NONE, for which the result is null.
    const SM_SoundEffectDesc* Find(const char* name)
    {
        return manager->GetDescriptorById(manager->FindEffect(name, 99, uint32_t(-1)));
    }
    // The audio files chosen by n plays of the effect, each a fresh effect record on the
    // descriptor's own history.
    std::vector<int32_t> Plays(const char* name, int32_t n)
    {
        SoundPlayHistory* history = nullptr;
        const SM_SoundEffectDesc* desc = manager->GetDescriptor(manager->FindEffect(name, 99, uint32_t(-1)), &history);
        EXPECT_NE(desc, nullptr);
        std::vector<int32_t> chosen;
        // EXPECT_NE lets the function go on, and an ASSERT cannot be used in a function that
        // returns a value, so the loop checks the descriptor itself.
        for (int32_t i = 0; i < n && desc != nullptr; ++i)
        {
            SoundEffect e;
            e.Desc = desc;
            e.History = history;
            EXPECT_TRUE(manager->MarkVariantPlayed(&e));
            // The choice is read after this second call. If the call advanced the history again,
            // "Ordered" would not come out as 0, 1, 2.
            EXPECT_TRUE(manager->MarkVariantPlayed(&e)); // once per variant
            chosen.push_back(e.CurrentSound);
        }
        return chosen;
    }

    SteppedAudio stepped;
    std::unique_ptr<AudioFiles> files;
    std::unique_ptr<SoundManager> manager;
};

TEST_F(SoundPresets, EffectKeysBecomeTheDescriptor)
{
    PresetWriter w;
    VScriptSave::Block* ch = w.Channel("weapon");
    VScriptSave::Block* full = w.Effect(ch, "Full", {"a.wav", "$2", "b.wav"});
    full->NewKey("minDistance")->AddFloat(2.0f);
    full->NewKey("maxDistance")->AddFloat(40.0f);
    // Written as an integer but expected as -1.0f in the descriptor: the loader takes an integer
    // for this float value.
    full->NewKey("cacheLifetime")->AddInt(-1);
    full->NewKey("mixDuration")->AddFloat(0.25f);
    for (const char* key : {"Ambient", "CtrlFreq", "AmbienceCtrl", "IsVoice", "UseRoom", "Reverb", "Obstacles",
                            "RandomQueue", "Order", "RandomDontRepeat", "UseId"})
        full->NewKey(key)->AddBool(true);
    full->NewKey("VolumeCurve")->AddInt(4);
    full->NewKey("ReverbLevel")->AddFloat(0.5f);
    full->NewKey("HdraPower")->AddFloat(2.0f);
    full->NewKey("volume")->AddFloat(10.0f);
    VScriptSave::Key* region = full->NewKey("useRegion");
    region->AddFloat(1.0f);
    region->AddFloat(2.0f);
    region->AddFloat(3.0f);
    VScriptSave::Block* mixed = w.Effect(ch, "Mixed", {"m.wav"});
    // The flags expected below are SOUNDEFF_MIXSOUNDS alone, so Looped leaves no flag on this
    // effect either.
    mixed->NewKey("mixSounds")->AddBool(true);
    mixed->NewKey("Looped")->AddBool(true);
    mixed->NewKey("UseId")->AddBool(true); // one file: not read
    mixed->NewKey("volume")->AddFloat(100.0f);
    VScriptSave::Block* plain = w.Effect(ch, "Plain", {"p.wav"});
    plain->NewKey("minDistance")->AddFloat(10.0f);
    // The distances are only 0.005 apart, less than the smallest range a descriptor keeps, so
    // Range comes out as 0.01 and not 0.005.
    plain->NewKey("maxDistance")->AddFloat(10.005f);
    w.Effect(ch, "Quiet", {"q.wav"})->NewKey("volume")->AddFloat(1.0f);
    // Zero is a valid curve and must not be mistaken for a missing key, which would give the
    // default of 2.
    w.Effect(ch, "Flat", {"f.wav"})->NewKey("VolumeCurve")->AddInt(0);
    VScriptSave::Block* cached = w.Effect(ch, "Cached", {"c1.wav", "$1", "c2.wav"});
    cached->NewKey("ForceCache")->AddBool(true);
    ASSERT_EQ(manager->LoadSoundFXPreset(w.Save(*files, "keys.veskvs").c_str(), S_GameSoundChannel), 0);

    // The effect was written as "Full": names are found without regard to case.
    const SM_SoundEffectDesc* d = Find("full");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->NumAudioFiles, 3);
    EXPECT_STREQ(d->GetAudioName(1), "$2");
    EXPECT_EQ(d->MinDistance, 2.0f);
    // The far distance is stored squared, 40 * 40 = 1600, while Range is the plain difference, 40
    // - 2 = 38.
    EXPECT_EQ(d->MaxDistanceSq, 1600.0f);
    EXPECT_EQ(d->Range, 38.0f);
    EXPECT_EQ(d->CacheLifetime, -1.0f);
    EXPECT_EQ(d->MixDuration, 0.25f);
    // Eleven flags come from the boolean keys; SOUNDEFF_USEREGION has no key of its own and is set
    // because useRegion held three numbers.
    EXPECT_EQ(d->Flags, uint32_t(SOUNDEFF_AMBIENT | SOUNDEFF_CTRLFREQ | SOUNDEFF_AMBIENCECTRL | SOUNDEFF_ISVOICE |
                                 SOUNDEFF_USEROOM | SOUNDEFF_REVERB | SOUNDEFF_OBSTACLES | SOUNDEFF_RANDOMQUEUE |
                                 SOUNDEFF_ORDER | SOUNDEFF_RANDOMDONTREPEAT | SOUNDEFF_USEID | SOUNDEFF_USEREGION));
    EXPECT_EQ(d->VolumeCurve, 4);
    EXPECT_EQ(d->ReverbLevel, 0.5f);
    EXPECT_EQ(d->HdraPower, 2.0f);
    // File volumes are on a logarithmic scale, log10(volume) / 2: 10 gives 0.5, 100 gives 1 and 1
    // gives 0, as "Mixed" and "Quiet" show.
    EXPECT_FLOAT_EQ(d->Volume, 0.5f);
    EXPECT_EQ(d->Region.y, 2.0f);
    // Nothing has played yet; 0 would not do as a start value because it is the index of the first
    // file.
    EXPECT_EQ(d->History.LastPlayed, -1);

    const SM_SoundEffectDesc* m = Find("Mixed");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Flags, uint32_t(SOUNDEFF_MIXSOUNDS));
    EXPECT_STREQ(m->AudioName.Get(), "m.wav");
    EXPECT_EQ(m->Volume, 1.0f);
    const SM_SoundEffectDesc* p = Find("Plain");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Flags, 0u);
    EXPECT_EQ(p->Range, 0.01f);
    EXPECT_EQ(p->Volume, 1.0f);
    EXPECT_EQ(p->CacheLifetime, 5.0f);
    EXPECT_EQ(p->VolumeCurve, 2);
    EXPECT_EQ(Find("Quiet")->Volume, 0.0f);
    EXPECT_EQ(Find("Flat")->VolumeCurve, 0);
    // Forced into the cache: each file is queued for loading with the preset, no pause.
    auto* server = static_cast<AudioServer2*>(manager->GetAudioServer());
    // Only the two files of "Cached" are queued, though five other effects were loaded with it.
    ASSERT_EQ(server->GetNumQueuedFiles(), 2u);
    EXPECT_STREQ(server->GetQueuedFileName(0).Get(), "c1.wav");
    EXPECT_STREQ(server->GetQueuedFileName(1).Get(), "c2.wav");
}

TEST_F(SoundPresets, WrongDataIsWarnedAndDropped)
{
    PresetWriter w;
    VScriptSave::Block* ch = w.Channel("item");
    w.Effect(ch, "Silent", {});
    w.Effect(ch, "Curve", {"c.wav"})->NewKey("VolumeCurve")->AddInt(5);
    w.Effect(ch, "Region", {"r.wav"})->NewKey("useRegion")->AddFloat(1.0f);
    w.Effect(ch, "Kept", {"k.wav"})->NewKey("maxDistance")->AddFloat(std::nanf(""));
    w.Effect(w.Channel("item"), "Twice", {"t.wav"});
    w.Effect(w.Channel("unused"), "Skipped", {"s.wav"});
    w.Effect(w.Channel("ninth"), "Beyond", {"b.wav"});
    // The capture has to exist before the load, since the warnings are logged while the file is
    // read.
    LogCapture log;
    // Channels run from 0 to 7. Both -1 and 8 drop a channel with its effects, but the test
    // expects a warning only for 8.
    const int32_t preset = manager->LoadSoundFXPreset(w.Save(*files, "wrong.veskvs").c_str(), [](const char* n) {
        return std::string(n) == "unused" ? -1 : std::string(n) == "ninth" ? 8 : S_GameSoundChannel(n);
    });
    ASSERT_EQ(preset, 0);
    EXPECT_TRUE(log.Has("WARNING: Sound effect <Silent> has no audio, skipped")) << log.All();
    EXPECT_TRUE(log.Has("WARNING: Sound effect <Curve> has volume curve 5 (0 to 4), the default kept"));
    EXPECT_TRUE(log.Has("WARNING: Sound effect <Region>: useRegion takes three numbers, ignored"));
    EXPECT_TRUE(log.Has("WARNING: Sound channel <item> is given twice in <wrong.veskvs>, the second skipped"));
    EXPECT_EQ(Find("Silent"), nullptr);
    EXPECT_EQ(Find("Twice"), nullptr);
    EXPECT_EQ(Find("Skipped"), nullptr);
    EXPECT_EQ(Find("Beyond"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Sound channel <ninth> maps to 8, skipped"));
    EXPECT_EQ(Find("Curve")->VolumeCurve, 2);
    EXPECT_EQ(Find("Region")->Flags & SOUNDEFF_USEREGION, 0u);
    // The distance was not a number. Such a value compares false with everything, yet the range
    // must still end at its smallest value, 0.01.
    EXPECT_EQ(Find("Kept")->Range, 0.01f);
    // Kept follows the skipped effect at index 2 of channel 4.
    EXPECT_EQ(manager->FindEffect("Kept", 4, 0), (4u << 16) | 2u);

    EXPECT_EQ(manager->LoadSoundFXPreset("missing.veskvs", S_GameSoundChannel), -1);
    files->Write("broken.veskvs", {'V', 'D', 'V', 'S', 1, 2});
    // The magic is right but the data after it breaks off. The load fails and, as with the missing
    // file, adds no preset to the count.
    EXPECT_EQ(manager->LoadSoundFXPreset("broken.veskvs", S_GameSoundChannel), -1);
    EXPECT_EQ(manager->GetNumPresets(), 1);
    // Identifiers that name nothing give no descriptor.
    for (SoundEffectId id : {SOUND_EFFECT_NONE, 1u << 24, 8u << 16, 99u, 0x00040003u})
    {
        // Starts as a non-null pointer that is never followed, so the check below proves
        // GetDescriptor clears it on failure too.
        SoundPlayHistory* h = reinterpret_cast<SoundPlayHistory*>(1);
        EXPECT_EQ(manager->GetDescriptor(id, &h), nullptr) << id;
        EXPECT_EQ(h, nullptr);
    }
}

TEST_F(SoundPresets, PresetsLoadOnceAndFindEffectSearchesInOrder)
{
    PresetWriter first, second;
    first.Effect(first.Channel("voice"), "OnlyFirst", {"1.wav"});
    first.Effect(first.Channel("door"), "Both", {"1.wav"});
    // Sits in another channel, so it does not shift the indices in "body": they count per channel,
    // and "OnlySecond" is still 1.
    second.Effect(second.Channel("menu"), "Filler", {"2.wav"});
    VScriptSave::Block* body = second.Channel("body");
    second.Effect(body, "Other", {"2.wav"});
    second.Effect(body, "OnlySecond", {"2.wav"});
    second.Effect(body, "Both", {"2.wav"});
    const std::string a = first.Save(*files, "first.veskvs");
    const std::string b = second.Save(*files, "second.veskvs");
    ASSERT_EQ(manager->LoadSoundFXPreset(a.c_str(), S_GameSoundChannel), 0);
    ASSERT_EQ(manager->LoadSoundFXPreset(b.c_str(), S_GameSoundChannel), 1);
    // File names match without regard to case, so this returns the loaded preset instead of adding
    // a third.
    EXPECT_EQ(manager->LoadSoundFXPreset("FIRST.VESKVS", S_GameSoundChannel), 0);
    EXPECT_EQ(manager->GetNumPresets(), 2);
    // The count covers repeated loads only: the first load leaves it at 0, as the second preset
    // shows.
    EXPECT_EQ(manager->GetPresetRefCount(0), 1);
    EXPECT_EQ(manager->GetPresetRefCount(1), 0);

    // A channel or preset in range restricts the search to it. "OnlySecond" is in preset 1,
    // channel 5, index 1, so its identifier is 0x01050001; asking for preset 0 or channel 3 finds
    // nothing.
    const struct
    {
        const char* name;
        uint32_t channel, preset;
        SoundEffectId id;
    } cases[] = {
        {"onlysecond", 9, uint32_t(-1), (1u << 24) | (5u << 16) | 1u},
        {"OnlySecond", 5, 1, (1u << 24) | (5u << 16) | 1u},
        {"OnlySecond", 5, 0, SOUND_EFFECT_NONE},
        {"OnlySecond", 3, uint32_t(-1), SOUND_EFFECT_NONE},
        {"OnlyFirst", 3, uint32_t(-1), 3u << 16},
        {"Both", 99, uint32_t(-1), 7u << 16},                      // the first preset wins
        {"Both", 99, 1, (1u << 24) | (5u << 16) | 2u},
        {"Both", 99, 2, 7u << 16},                                 // past the presets: all of them
        {"Nothing", 99, uint32_t(-1), SOUND_EFFECT_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager->FindEffect(c.name, c.channel, c.preset), c.id) << c.name << " " << c.channel;
}

TEST_F(SoundPresets, VariantsFollowTheirOrder)
{
    PresetWriter w;
    VScriptSave::Block* ch = w.Channel("menu");
    w.Effect(ch, "Ordered", {"0.wav", "1.wav", "2.wav"})->NewKey("Order")->AddBool(true);
    w.Effect(ch, "Queued", {"0.wav", "1.wav", "2.wav"})->NewKey("RandomQueue")->AddBool(true);
    w.Effect(ch, "Paused", {"a.wav", "$2", "b.wav", "$3"})->NewKey("RandomDontRepeat")->AddBool(true);
    VScriptSave::Block* both = w.Effect(ch, "QueuedPaused", {"a.wav", "$2", "b.wav", "$3"});
    both->NewKey("RandomDontRepeat")->AddBool(true);
    both->NewKey("RandomQueue")->AddBool(true);
    VScriptSave::Block* pausesOnly = w.Effect(ch, "OnlyPauses", {"$1", "$2"});
    pausesOnly->NewKey("RandomDontRepeat")->AddBool(true);
    VScriptSave::Block* byId = w.Effect(ch, "ById", {"0.wav", "1.wav", "2.wav"});
    byId->NewKey("UseId")->AddBool(true);
    std::vector<std::string> many;
    // One file more than the 32 bits of a history's mask can record.
    for (int i = 0; i < 33; ++i)
        many.push_back(std::to_string(i) + ".wav");
    VScriptSave::Block* wide = ch->NewBlock("effect", "Wide");
    for (const std::string& m : many)
        wide->NewKey("audio")->AddString(m.c_str());
    ASSERT_EQ(manager->LoadSoundFXPreset(w.Save(*files, "variants.veskvs").c_str(), S_GameSoundChannel), 0);
    // A fixed seed makes the random choices repeatable; the checks below test the rules and not
    // particular picks.
    SeedRand(7);

    // All plays share one history, so the order carries on from effect to effect and wraps after
    // the last file.
    EXPECT_EQ(Plays("Ordered", 7), (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0}));
    const std::vector<int32_t> queued = Plays("Queued", 12);
    // A random queue plays every file once before it starts over, so each group of three plays
    // holds 0, 1 and 2 in some order.
    for (size_t run = 0; run < 4; ++run)
    {
        std::vector<int32_t> seen(3, 0);
        for (size_t i = 0; i < 3; ++i)
            ++seen[size_t(queued[run * 3 + i])];
        EXPECT_EQ(seen, (std::vector<int32_t>{1, 1, 1})) << run;
    }
    for (const char* name : {"Paused", "QueuedPaused"})
    {
        const std::vector<int32_t> paused = Plays(name, 16);
        const SM_SoundEffectDesc* d = Find(name);
        // Of two neighbouring plays exactly one is a pause: after a pause comes a file and after a
        // file a pause, with the random queue or without it.
        for (size_t i = 1; i < paused.size(); ++i)
            EXPECT_NE(d->GetAudioName(paused[i])[0] == '$', d->GetAudioName(paused[i - 1])[0] == '$')
                << name << " " << i;
    }
    // Every file a pause: no choice avoids the group, so any file is taken.
    for (int32_t v : Plays("OnlyPauses", 6))
        EXPECT_TRUE(v == 0 || v == 1);

    // By index: the caller's index when in range, else the first file.
    const SM_SoundEffectDesc* d = Find("ById");
    for (const auto& c : {std::pair{2, 2}, std::pair{-1, 0}, std::pair{3, 0}})
    {
        SoundEffect e;
        e.Desc = d;
        // CurrentSound is input as well as output here: it carries the caller's index in, and
        // ChooseVariant replaces it when out of range, so 3 of 3 files gives 0.
        e.CurrentSound = c.first;
        ASSERT_TRUE(manager->ChooseVariant(&e));
        EXPECT_EQ(e.CurrentSound, c.second) << c.first;
    }
    // More files than a history holds: refused, with a warning; without a history any is taken.
    LogCapture log;
    SoundPlayHistory* history = nullptr;
    const SM_SoundEffectDesc* wideDesc = manager->GetDescriptor(manager->FindEffect("Wide", 1, 0), &history);
    SoundEffect e;
    e.Desc = wideDesc;
    e.History = history;
    EXPECT_FALSE(manager->MarkVariantPlayed(&e));
    EXPECT_TRUE(log.Has("WARNING: Sound effect <Wide> has 33 audio files, more than a play history holds (32)"));
    // The refusal must leave the history untouched.
    EXPECT_EQ(history->PlayedMask, 0);
    e.History = nullptr;
    EXPECT_TRUE(manager->MarkVariantPlayed(&e));
    EXPECT_GE(e.CurrentSound, 0);
    EXPECT_LT(e.CurrentSound, 33);
}

TEST_F(SoundPresets, HistoryCountsTheLowBits)
{
    const struct
    {
        int32_t mask, num, count;
    } cases[] = {{0, 32, 0}, {-1, 32, 32}, {-1, 3, 3}, {0b1011, 2, 2}, {0b1011, 4, 3}, {-1, 40, 32}};
    // Only the lowest num bits count: 0b1011 has two set among its low two and three among its low
    // four. A num above 32 counts as 32, the width of the mask.
    for (const auto& c : cases)
        EXPECT_EQ(S_GetHistoryNumPlayed(c.mask, c.num), c.count) << c.mask << " " << c.num;
    EXPECT_EQ(S_GameSoundChannel("Menu"), 1);
    EXPECT_EQ(S_GameSoundChannel("door"), 7);
    EXPECT_EQ(S_GameSoundChannel("ambient"), 0);
}

TEST(SoundManagerAreas, TheActiveAreaStackRefusesPastItsLimit)
{
    SoundManager manager;
    LogCapture log;
    // Pushes 1 to 33, one more than fits. The last is refused with a warning and 32 stays on top.
    for (int32_t i = 1; i <= SoundManager::MAX_ACTIVE_AREA + 1; ++i)
        manager.PushActiveArea(i);
    EXPECT_TRUE(log.Has("WARNING: The active sound area stack holds 32 areas already, 33 is not pushed"));
    EXPECT_EQ(manager.GetActiveArea(), 32);
    // Pop returns the area that is active afterwards, not the one removed.
    EXPECT_EQ(manager.PopActiveArea(), 31);
    // More pops than there are entries: an empty stack stays empty and its active area is 0.
    for (int32_t i = 0; i < 40; ++i)
        manager.PopActiveArea();
    EXPECT_EQ(manager.GetActiveArea(), 0);
    manager.SetStartArea(5);
    EXPECT_EQ(manager.GetStartArea(), 5);
    manager.SetActiveArea(7);
    manager.ClearActiveAreas();
    EXPECT_EQ(manager.GetActiveArea(), 0);
}

TEST(SoundManagerOff, WithoutAServerNothingLoadsOrStreams)
{
    SoundManager manager;
    // Running without an audio server is not a failure: Initialize still returns true, and the
    // calls below must cope with the null server.
    ASSERT_TRUE(manager.Initialize(nullptr, -1, -1));
    EXPECT_EQ(manager.GetAudioServer(), nullptr);
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_EQ(manager.LoadSoundFXPreset("any.veskvs", S_GameSoundChannel), -1);
    EXPECT_EQ(manager.CreateStream("music.ogg"), nullptr);
    manager.PauseStreams();
    manager.ResumeStreams();
    EXPECT_EQ(manager.GetMasterVolume(), 1.0f);
    manager.SetMasterVolume(0.5f);
    // With no server the new volume is not kept, and the getter goes on returning full volume.
    EXPECT_EQ(manager.GetMasterVolume(), 1.0f);
    manager.Update(0.1f);
    EXPECT_EQ(g_sgSoundMgr, &manager);
}

} // namespace
} // namespace Vesk
