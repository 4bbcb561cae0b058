// The guards' voices on a real AI manager with real actors and the real sound manager (headless):
// templates and the voice map read on first use, sample ids, the limits of playback (rate,
// intervals, distance, priorities, the type mask), the conference texts, the weighted draw and
// the sample choice, and the save record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/perception/AI_SoundSystem.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Utility.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Audio/tests/AudioTestSupport.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "Core/VScriptSave.h"
#include "Platform/audio/WaveWriter.h"
#include "World/INode.h"
#include "databuilder/AIVoiceDemo.h"
#include "resvault/resvault.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using sound::SoundSystem;
using sound::VoiceHistory;

// Deriving from Object gives access to its protected position. The member pointer formed through
// Placer has type "member of Object", so it applies to any Object without casting that object to
// Placer.
struct Placer : Object
{
    static void Place(Object* object, const Vector3& at) { object->*(&Placer::m_Position) = at; }
};

// A player whose place the test dictates. Position, sight point and room are written straight into
// the members, so nothing has to run before the sound system reads them.
class PlacedPlayer : public Player
{
public:
    using Player::Player;
    // A room of -1 stands for outdoors; the tests pass 4 to put the player inside a room.
    void Place(const Vector3& at, int32_t room)
    {
        m_Position = at;
        m_SightPoint = at;
        m_Room = room;
    }
};

// The level as the voices see it: a player control somewhere, custom sounds counted.
class VoiceLevel : public ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
    bool GetPlayerControlPosition(Vector3* position) const override
    {
        // On false the caller's vector is left untouched, so the result has to be checked before
        // the position is used.
        if (!hasControl)
            return false;
        *position = control;
        return true;
    }
    // Records the name and returns the fixed id 7. The custom voice test looks for that same 7 as
    // the voice's handle and again in the list of stopped sounds.
    int32_t PlayCustomSound(const char* name, INode*) override
    {
        played.emplace_back(name);
        return 7;
    }
    void StopCustomSound(int32_t id) override { stopped.push_back(id); }

    // Off by default, so a test that wants to measure the distance to the player control has to
    // switch it on and set the position.
    bool hasControl = false;
    Vector3 control{0.0f, 0.0f, 0.0f};
    std::vector<std::string> played;
    std::vector<int32_t> stopped;
};

// Opens the manager's protected player table and level pointer, so a test can seat a player and
// plug in its own level without starting a game.
class VoiceManager : public Manager
{
public:
    PlacedPlayer* Seat(BaseEntity* entity, const Vector3& at)
    {
        // The player is given the slot number before it is incremented below, so the first one
        // seated gets 0 and lies at m_Player[0]. Seating another moves m_ActivePlayer to the
        // newcomer.
        auto* player = utility::new_static<PlacedPlayer>(entity, this, m_NumPlayers);
        player->Place(at, -1);
        m_Player[m_NumPlayers++] = player;
        m_ActivePlayer = player;
        return player;
    }
    void SetLevel(ILevel* level) { m_Level = level; }
};

// Builds the whole chain a voice passes through: effect files, sound manager, AI manager with its
// components, level and player. Tests then write a voice file with UseVoices, create guards with
// MakeActor and move the clock with Advance. The AI components refer to the sound manager and to
// the clients by plain pointers, so the order of TearDown matters as much as that of SetUp.
class SoundSystemTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        // The clock is set by hand, so intervals can be tested to a fraction of a second without
        // waiting.
        SetAITime(1000.0f);
        // A fixed seed makes the random sample draws the same on each run, so the share checks do
        // not fail by chance now and then.
        SeedRand(1);
        // The sound manager reads its preset and sounds by plain names, from the test's folder.
        m_SoundRoot = (m_Dir / "Scripts").string();
        // The root path has to be registered and the effects written before the preset is loaded
        // below, since "fx.veskvs" is looked up by its bare name.
        VFS_AddRootPath(m_SoundRoot.c_str());
        WriteEffects();
        sounds = std::make_unique<SoundManager>();
        ASSERT_TRUE(sounds->Initialize(nullptr, -1, 0));
        ASSERT_NE(sounds->GetAudioServer(), nullptr);
        ASSERT_EQ(sounds->LoadSoundFXPreset("fx.veskvs", S_GameSoundChannel), 0);

        // The AI manager is made after the sound manager and destroyed before it, so the pointer
        // handed to SetSoundManager stays valid for as long as the sound system lives.
        manager = std::make_unique<VoiceManager>();
        EXPECT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        manager->SetLevel(&level);
        actors = manager->GetComponent<ActorManager>();
        // The slot gives the component by its base type. A failed cast yields null and ends the
        // set-up here, before the pointer is used.
        system = dynamic_cast<SoundSystem*>(manager->GetComponentSlot(COMPONENT_SOUND_SYSTEM));
        ASSERT_NE(system, nullptr);
        system->SetSoundManager(sounds.get());
        // The player sits at the origin, outdoors, so a guard's distance to him is simply the
        // length of the guard's own position.
        player = manager->Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        // Undone in reverse because both guards can share one properties object. If its mask was
        // 4, the list holds 4 and then 1, the second being read after the first change; going
        // backwards writes 1 and then 4, while going forwards would leave 1 behind. It also has to
        // happen while the manager and its properties component still exist.
        for (auto it = m_Masks.rbegin(); it != m_Masks.rend(); ++it)
            it->first->m_Mask = it->second;
        // Removing the first actor until none is left avoids walking a list that shrinks. The null
        // check covers a SetUp that stopped before the actor manager was found.
        while (actors != nullptr && actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        // The nodes are plain pointers made in MakeActor, so they are deleted by hand, after the
        // actors that were created on these clients are gone.
        for (auto& client : clients)
            delete client->m_Node;
        // The manager goes first: its sound system still holds a plain pointer to the sound
        // manager.
        manager.reset();
        sounds.reset();
        VFS_RemoveRootPath(m_SoundRoot.c_str());
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }

    // Two guards of one kind (both masks hold bit 0 alone) at the given places; the kinds' masks
    // are put back when the test ends.
    std::pair<Actor*, Actor*> TwoOfOneKind(const Vector3& first, const Vector3& second)
    {
        // Both masks become 1, so the two guards count as one kind whatever the data files say. On
        // failure both pointers come back null, which is why callers need to check only the first.
        Actor* guard = MakeActor(first);
        Actor* mate = MakeActor(second);
        for (Actor* actor : {guard, mate})
        {
            if (actor == nullptr || actor->GetProperties() == nullptr)
            {
                ADD_FAILURE() << "no guard or no properties";
                return {nullptr, nullptr};
            }
            // Properties are handed out as const and may be shared by several actors, so this
            // change reaches every actor of the kind until TearDown puts it back.
            auto* kind = const_cast<ActorProperties*>(actor->GetProperties());
            // The old mask has to be stored before it is overwritten on the next line.
            m_Masks.push_back({kind, kind->m_Mask});
            kind->m_Mask = 1;
        }
        return {guard, mate};
    }

    // The effects voices are made of: "Talk" with three files picked by index, "Long" of 3 s and
    // "Six" with six files.
    void WriteEffects()
    {
        // Writes a mono 16-bit file at 44100 Hz with one constant value; the content is
        // irrelevant, the length is not. 4410 frames last 0.1 s and 3 * 44100 frames last 3 s.
        auto wave = [&](const char* name, uint32_t frames)
        {
            const std::vector<uint8_t> data = ::Vesk::test::Bytes(std::vector<int16_t>(frames, 6000));
            const std::vector<uint8_t> bytes =
                audio::MakePcmWave(audio::MakePcmFormat(1, 44100, 16), data.data(), data.size());
            std::FILE* f = std::fopen((m_Dir / "Scripts" / name).string().c_str(), "wb");
            // A fatal assertion inside the lambda leaves only the lambda. The test is marked as
            // failed, but the rest of WriteEffects still runs.
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        };
        wave("a.wav", 4410);
        wave("long.wav", 3 * 44100);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* voice = root.NewBlock("channel", "voice");
        VScriptSave::Block* talk = voice->NewBlock("effect", "Talk");
        // Three files make 0, 1 and 2 the valid audio indices, so "Talk:2" names the last one.
        for (int i = 0; i < 3; ++i)
            talk->NewKey("audio")->AddString("a.wav");
        talk->NewKey("UseId")->AddBool(true);
        voice->NewBlock("effect", "Long")->NewKey("audio")->AddString("long.wav");
        VScriptSave::Block* demoTalk = voice->NewBlock("effect", "GuardTalk");
        for (int i = 0; i < 3; ++i)
            demoTalk->NewKey("audio")->AddString("a.wav");
        // Six files are more than three channels, so one channel can have two files to pick from.
        VScriptSave::Block* six = voice->NewBlock("effect", "Six");
        for (int i = 0; i < 6; ++i)
            six->NewKey("audio")->AddString("a.wav");
        Write("fx.veskvs", root);
    }

    // Writes a "sounds" file with the voice map and templates the test fills, and reads from it.
    void UseVoices(const std::vector<const char*>& names, void (*fill)(VScriptSave::Block& sounds))
    {
        // The order of the names is the numbering: the first becomes voice id 0, the next 1. The
        // fill function is a plain function pointer, so a lambda passed here cannot capture
        // anything.
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* block = root.NewBlock("sounds");
        VScriptSave::Block* map = block->NewBlock("VoiceMap");
        for (const char* name : names)
            map->NewBlock("ID", name);
        fill(*block);
        // This only names the file. Its templates are read when GetTemplate is called, so a second
        // call in the same test changes what later requests find.
        system->SetConfigFile(Write("voices.veskvs", root).c_str());
        // The file seeds the fuzzer of the voices' configuration.
        std::ifstream in(m_Dir / "Scripts" / "voices.veskvs", std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function instead of a vector.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The counter keeps the seeds apart when one test writes several voice files; its first is
        // the test's name followed by 1, the next by 2.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 std::to_string(++m_Seeds);
        EXPECT_TRUE(::Vesk::test::WriteFuzzSeed("ai_voice_sounds", name, bytes));
    }

    // Makes a client with a node, creates the AI actor on it, links the two both ways and puts the
    // actor at the given place. Returns null when no actor could be created; the client then stays
    // in the list, so its node is still deleted in TearDown.
    Actor* MakeActor(const Vector3& at)
    {
        clients.push_back(std::make_unique<BaseCombatActor>());
        BaseCombatActor& client = *clients.back();
        client.m_Node = new INode();
        // The place is written twice, into the client's node here and into the AI object below, so
        // both sides agree on where the guard stands.
        client.m_Node->m_LocalMatrix.SetTranslationPart(at);
        Actor* actor = actors->CreateActor(&client, nullptr);
        if (actor == nullptr)
            return nullptr;
        // The link back from the client has to be set by hand, since CreateActor is only handed
        // the client and its result is what gets stored.
        client.m_AIActor = actor;
        actor->Enable();
        Placer::Place(actor, at);
        return actor;
    }
    // Negative seconds turn the clock back, which the save test uses to compare two records taken
    // at the same moment.
    void Advance(float seconds) { SetAITime(GetAITime() + seconds); }

    ::Vesk::test::SteppedAudio stepped;
    std::string m_SoundRoot;
    int m_Seeds = 0;
    std::vector<std::pair<ActorProperties*, uint32_t>> m_Masks; // kinds changed by TwoOfOneKind
    std::unique_ptr<SoundManager> sounds;
    std::unique_ptr<VoiceManager> manager;
    VoiceLevel level;
    // Borrowed from the manager, as is the sound system below: both pointers dangle once the
    // manager is reset.
    ActorManager* actors = nullptr;
    SoundSystem* system = nullptr;
    BaseEntity playerEntity;
    PlacedPlayer* player = nullptr;
    // Held by pointer so that the clients keep their addresses when the vector grows; the actors
    // and their clients refer to each other.
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
};

// A template "guard" with voice 0 "Speak" (one sample of "Talk") and voice 1 "Shout".
void OneVoiceEach(VScriptSave::Block& sounds)
{
    VScriptSave::Block* guard = sounds.NewBlock("Template", "guard");
    // With no ":n" after the name, the sample leaves the choice among the effect's three files
    // open.
    guard->NewBlock("Voice", "Speak")->NewBlock("Sample", "Talk");
    VScriptSave::Block* shout = guard->NewBlock("Voice", "Shout");
    shout->NewBlock("Sample", "Long");
}

// One template holds good, doubtful and broken entries together. The test then checks what
// survived the load, what was logged, how sample ids are formed, and when the file is read again.
TEST_F(SoundSystemTest, TemplatesLoadOnFirstUseWithTheirKeysAndWarnings)
{
    // The ids are 0, 1 and 2. No voice is written for "Wait", so voice 2 exists in the map but is
    // absent from the template.
    UseVoices({"Speak", "Shout", "Wait"},
              [](VScriptSave::Block& sounds)
              {
                  VScriptSave::Block* guard = sounds.NewBlock("Template", "guard");
                  VScriptSave::Block* speak = guard->NewBlock("Voice", "Speak");
                  speak->NewKey("DontRepeat")->AddBool(true);
                  speak->NewKey("Priority")->AddInt(2);
                  speak->NewKey("GlobalInterval")->AddFloat(0.5f);
                  VScriptSave::Block* first = speak->NewBlock("Sample", "Talk:2");
                  // Both interval keys are given, with 4 and 9 seconds, to show which of the two
                  // counts.
                  first->NewKey("LocalInterval")->AddFloat(4.0f);
                  first->NewKey("Interval")->AddFloat(9.0f);
                  // A condition key has three states: true puts its bit among the required ones,
                  // false among the forbidden ones, and a missing key leaves both untouched, as
                  // the second sample shows.
                  first->NewKey("SeePlayer")->AddBool(true);
                  first->NewKey("HasWeapon")->AddBool(false);
                  first->NewKey("Channel")->AddInt(0);
                  VScriptSave::Block* second = speak->NewBlock("Sample", "Talk:2");
                  // The name ends in ":2" while the key says 1, so the two sources of the audio id
                  // disagree on purpose.
                  second->NewKey("AudioId")->AddInt(1);
                  second->NewKey("Channel")->AddInt(2);
                  speak->NewBlock("Sample", "NoSuchEffect");
                  // 85 letters plus ":1" make an identifier of 87 characters.
                  speak->NewBlock("Sample", (std::string(85, 'x') + ":1").c_str());
                  // The channels appear in the file as 0, 2, 1, so the count of three cannot come
                  // from simply taking the last one plus one.
                  speak->NewBlock("Sample", "Six")->NewKey("Channel")->AddInt(1);
                  guard->NewBlock("Voice", "Nobody");
                  guard->NewBlock("Voice", "Speak");
                  VScriptSave::Block* full = guard->NewBlock("Voice", "Shout");
                  // One block more than the limit of 32, so that exactly the last one is turned
                  // away.
                  for (int i = 0; i < 33; ++i)
                      full->NewBlock("Sample", "Long");
              });
    EXPECT_EQ(system->GetTemplate(""), nullptr);
    VoiceTemplate* guard = system->GetTemplate("guard");
    ASSERT_NE(guard, nullptr);
    // The second request returns the same object, and the count stays at 1: a loaded template is
    // kept and not read again.
    EXPECT_EQ(system->GetTemplate("guard"), guard);
    EXPECT_EQ(system->NumTemplates(), 1u);
    EXPECT_EQ(system->FindVoiceId("Shout"), 1);
    // Voice names are compared with regard to case.
    EXPECT_EQ(system->FindVoiceId("shout"), -1);

    const Voice* speak = guard->GetVoice(0);
    ASSERT_NE(speak, nullptr);
    EXPECT_EQ(speak->m_dwFlags, uint32_t(Voice::DONT_REPEAT));
    EXPECT_EQ(speak->m_Priority, 2);
    EXPECT_FLOAT_EQ(speak->m_fGlobalInterval, 0.5f);
    // Five sample blocks were written under this voice. Two of them are dropped and the others
    // close up, so "Six", the fifth block, becomes sample 2.
    ASSERT_EQ(speak->m_NumSamples, 3u) << "unknown effects and an unsplit long identifier are skipped";
    EXPECT_FLOAT_EQ(speak->m_Samples[0].m_fLocalInterval, 9.0f) << "Interval wins";
    EXPECT_EQ(speak->m_Samples[0].m_AudioId, 2);
    EXPECT_EQ(speak->m_Samples[1].m_AudioId, 1) << "AudioId overrides the identifier's number";
    EXPECT_EQ(speak->m_Samples[0].m_dwRequired, 1u << sound::COND_SEE_PLAYER);
    EXPECT_EQ(speak->m_Samples[0].m_dwForbidden, 1u << sound::COND_HAS_WEAPON);
    EXPECT_EQ(speak->m_Samples[1].m_dwRequired | speak->m_Samples[1].m_dwForbidden, 0u);
    EXPECT_EQ(speak->m_Samples[2].m_Name.Get(), std::string("Six"));
    EXPECT_EQ(speak->m_NumChannels, 3) << "channels 0, 1 and 2 are three channels";

    EXPECT_EQ(guard->GetVoice(1)->m_NumSamples, sound::MAX_SAMPLES);
    EXPECT_TRUE(Logged("WARNING! Can't add sample [Long]. maximum - 32"));
    EXPECT_TRUE(Logged("WARNING: Can't identify voice <Nobody> at template <guard>"));
    EXPECT_TRUE(Logged("WARNING: Voice <Speak> has already installed at template <guard>"));
    EXPECT_EQ(guard->GetVoice(2), nullptr);
    // The conference and custom voices exist in the template although the file never mentions
    // them, and their global interval is -1.
    for (uint32_t id : {sound::VID_CONFERENCE, sound::VID_CUSTOM})
    {
        ASSERT_NE(guard->GetVoice(id), nullptr);
        EXPECT_FLOAT_EQ(guard->GetVoice(id)->m_fGlobalInterval, -1.0f);
    }

    // Sample ids both ways.
    EXPECT_EQ(guard->FindSampleId(&guard->GetVoice(1)->m_Samples[5]), 0x10005);
    // An id carries the voice in its upper 16 bits and the sample in the lower 16: 0x10005 is
    // voice 1, sample 5.
    EXPECT_EQ(guard->GetSampleById(0x10005), &guard->GetVoice(1)->m_Samples[5]);
    // In turn: voice 64, voice 2 that the template lacks, sample 3 of a voice that has only 0 to
    // 2, and sample 32 of a voice whose last is 31.
    for (uint32_t bad : {0x400000u, 0x20000u, 0x00003u, 0x10020u})
        EXPECT_EQ(guard->GetSampleById(bad), nullptr) << bad;
    // The custom sample belongs to the sound system and not to a template, so it has no id within
    // one.
    EXPECT_EQ(guard->FindSampleId(&system->GetCustomSample()), -1);

    // A missing name reads the file again on every request: written meanwhile, it is found.
    EXPECT_EQ(system->GetTemplate("nobody"), nullptr);
    EXPECT_TRUE(Logged("WARNING! Can't find voice template with id nobody"));
    // The new file replaces the voice map as well, with "Other" in the first place; the check on
    // "Speak" below shows that the map already in memory is kept.
    UseVoices({"Other"}, [](VScriptSave::Block& sounds) { sounds.NewBlock("Template", "nobody"); });
    VoiceTemplate* late = system->GetTemplate("nobody");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(system->FindVoiceId("Speak"), 0) << "the voice map is read once";
    EXPECT_EQ(system->NumTemplates(), 2u);
}

// A map with 64 names is rejected as a whole, and no template can be had from the same file, even
// though the template itself is well formed.
TEST_F(SoundSystemTest, AVoiceMapOf64NamesIsRefusedAndStaysUnloaded)
{
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
        names.push_back("V" + std::to_string(i));
    // The pointers are gathered only after all the names are in place. Taken during the first
    // loop, they would dangle as soon as the vector grew and moved its strings.
    std::vector<const char*> pointers;
    for (const std::string& n : names)
        pointers.push_back(n.c_str());
    UseVoices(pointers, OneVoiceEach);
    EXPECT_EQ(system->GetTemplate("guard"), nullptr);
    EXPECT_TRUE(Logged("WARNING!!! Incorrect voice map size"));
    EXPECT_FALSE(system->IsVoiceMapLoaded());
}

// Checks the draw by counting how often it returns a negative index, which means that nothing is
// played.
TEST(ChooseByProbability, DrawsByWeightLeavesTheRestToSilenceAndReachesAll32)
{
    SeedRand(5);
    struct Case
    {
        std::vector<float> table;
        uint32_t candidates;
        float silence; // the expected share of -1
    };
    // In the first row the weights add up to 0.5, so half the draws stay silent. In the third only
    // sample 0 may play, yet silence stays at 0.5 and does not rise to 0.7. In the fourth the
    // weights 2 and 2 become shares of one half each, which leaves no room for silence.
    const Case cases[] = {
        {{0.3f, 0.2f}, 0x3, 0.5f},
        {{0.6f, 0.4f}, 0x3, 0.0f},
        {{0.3f, 0.2f}, 0x1, 0.5f},  // the other's share goes to the candidate
        {{2.0f, 2.0f}, 0x3, 0.0f},  // sums above 1 are shares
        {{0.0f, 0.0f}, 0x3, 1.0f},
        {{0.5f, 0.5f}, 0x0, 1.0f},
    };
    for (const Case& c : cases)
    {
        int silent = 0;
        // The comparison adds 1 for each negative result, so the sum is the number of silent
        // draws.
        for (int i = 0; i < 4000; ++i)
            silent += utility::ChooseByProbability(c.candidates, uint32_t(c.table.size()), c.table.data()) < 0;
        // For a share of one half, 4000 draws scatter by about 0.008, so a tolerance of 0.03 is
        // wide enough for chance and narrow enough to tell the rows apart.
        EXPECT_NEAR(silent / 4000.0f, c.silence, 0.03f) << c.table[0] << " " << c.candidates;
    }
    // 1/32 is exact in binary, so the weights add up to exactly 1 and rounding leaves no gap after
    // the last sample.
    std::vector<float> even(32, 1.0f / 32.0f);
    bool last = false;
    // One draw misses the last sample with a chance of 31/32, so missing it 4000 times in a row is
    // practically impossible. The loop ends at the first hit.
    for (int i = 0; i < 4000 && !last; ++i)
        last = utility::ChooseByProbability(0xFFFFFFFFu, 32, even.data()) == 31;
    EXPECT_TRUE(last) << "the 32nd sample can be drawn";
}

// Five voices, ids 0 to 4 in the order of the names, each isolate one rule of the choice. The
// draws go straight to ChooseSample, so no playback limit gets in the way.
TEST_F(SoundSystemTest, SampleChoiceSharesTheRestRefusesByDistanceAndNeverRepeats)
{
    UseVoices({"Shares", "Scaled", "Repeat", "Single", "Near"},
              [](VScriptSave::Block& sounds)
              {
                  VScriptSave::Block* guard = sounds.NewBlock("Template", "guard");
                  VScriptSave::Block* shares = guard->NewBlock("Voice", "Shares");
                  // Only this sample has a probability of its own; the two after it leave theirs
                  // out.
                  shares->NewBlock("Sample", "Talk:0")->NewKey("Probability")->AddFloat(0.2f);
                  shares->NewBlock("Sample", "Talk:1");
                  shares->NewBlock("Sample", "Talk:2");
                  VScriptSave::Block* scaled = guard->NewBlock("Voice", "Scaled");
                  // The weights 0.3 and 0.2 below add up to 0.5. Scaling divides each by that sum,
                  // giving 0.6 and 0.4, and so removes the silence they would otherwise leave.
                  scaled->NewKey("ScaledProbability")->AddBool(true);
                  scaled->NewBlock("Sample", "Talk:0")->NewKey("Probability")->AddFloat(0.3f);
                  scaled->NewBlock("Sample", "Talk:1")->NewKey("Probability")->AddFloat(0.2f);
                  VScriptSave::Block* repeat = guard->NewBlock("Voice", "Repeat");
                  repeat->NewKey("DontRepeat")->AddBool(true);
                  repeat->NewBlock("Sample", "Talk:0");
                  repeat->NewBlock("Sample", "Talk:1");
                  VScriptSave::Block* single = guard->NewBlock("Voice", "Single");
                  // The same flag as on the voice before, but with a single sample to choose from,
                  // so leaving it out would silence the voice for good.
                  single->NewKey("DontRepeat")->AddBool(true);
                  single->NewBlock("Sample", "Talk:0");
                  guard->NewBlock("Voice", "Near")->NewBlock("Sample", "Talk")->NewKey("PlayerDistance")->AddFloat(
                      300.0f);
              });
    VoiceTemplate* guard = system->GetTemplate("guard");
    ASSERT_NE(guard, nullptr);
    Actor* actor = MakeActor(Vector3(0.0f, 0.0f, 50.0f));
    ASSERT_NE(actor, nullptr);
    VoiceHistory empty;

    // 0.2, unspecified, unspecified: the two share 0.8 and one of the three always plays; with
    // scaling 0.3 and 0.2 become 0.6 and 0.4.
    struct Case
    {
        uint32_t voice;
        float shares[3];
    };
    for (const Case& c : {Case{0, {0.2f, 0.4f, 0.4f}}, Case{1, {0.6f, 0.4f, 0.0f}}})
    {
        int counts[3] = {};
        for (int i = 0; i < 3000; ++i)
        {
            // The history passed in stays empty, so each draw is independent of the one before and
            // the counts show the bare shares.
            VoiceSample* s = system->ChooseSample(guard, guard->GetVoice(c.voice), actor, empty, 0, nullptr);
            ASSERT_NE(s, nullptr) << "voice " << c.voice;
            ++counts[guard->GetVoice(c.voice)->IndexOf(s)];
        }
        // The second voice has two samples, so its third count stays 0, which matches the share of
        // 0 in the table.
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(counts[j] / 3000.0f, c.shares[j], 0.03f) << "voice " << c.voice << " sample " << j;
    }

    // No repeat: the newest history entry's sample is left out while the voice has two.
    VoiceHistory history;
    // Voice 2 is "Repeat" with two samples and voice 3 is "Single" with one. Each starts from a
    // cleared history.
    for (uint32_t voiceId : {2u, 3u})
    {
        history.Clear();
        const Voice* voice = guard->GetVoice(voiceId);
        for (int i = 0; i < 20; ++i)
        {
            VoiceSample* s = system->ChooseSample(guard, guard->GetVoice(voiceId), actor, history, 0, nullptr);
            if (s == nullptr)
                continue; // the left-out sample's share is silence
            if (voiceId == 2 && !history.Empty())
            {
                EXPECT_NE(s, history.Newest().m_Sample);
            }
            if (voiceId == 3)
            {
                EXPECT_EQ(voice->IndexOf(s), 0) << "one sample repeats";
            }
            // The entry is put together by hand, as no voice is really played here. The next draw
            // then finds this sample as the newest one.
            sound::HistoryEntry entry;
            entry.m_Start.Start();
            entry.m_Template = guard;
            entry.m_Sample = s;
            entry.m_Actor = actor;
            history.Push(entry);
        }
        // Guards against a loop that passes because nothing was ever drawn. With one of two equal
        // samples left out, about half of the 20 draws are expected to succeed.
        EXPECT_GT(history.Size(), 5u);
    }

    // "PlayerDistance" 300: the guard 301 away is refused, 300 away is heard.
    const Voice* near = guard->GetVoice(4);
    // The player stands at the origin, so z is the distance. The limit itself still counts as near
    // enough.
    Placer::Place(actor, Vector3(0.0f, 0.0f, 301.0f));
    EXPECT_EQ(system->ChooseSample(guard, guard->GetVoice(4), actor, empty, 0, nullptr), nullptr);
    Placer::Place(actor, Vector3(0.0f, 0.0f, 300.0f));
    EXPECT_EQ(system->ChooseSample(guard, guard->GetVoice(4), actor, empty, 0, nullptr), &near->m_Samples[0]);
}

// The same guard is looked at twice: alone with the player 50 away outdoors, then with a receiver
// after the player has moved into a room.
TEST_F(SoundSystemTest, SituationBitsOfTheGuardHisRoomsAndTheReceiver)
{
    Actor* guard = MakeActor(Vector3(0.0f, 0.0f, 50.0f));
    Actor* other = MakeActor(Vector3(0.0f, 0.0f, 120.0f));
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(other, nullptr);
    const uint32_t alone = system->ComputeSituation(guard, nullptr);
    EXPECT_NE(alone & (1u << sound::COND_IN_ONE_ROOM), 0u) << "both outdoors";
    EXPECT_NE(alone & (1u << sound::COND_PLAYER_DISTANCE_SMALL), 0u);
    EXPECT_EQ(alone & (1u << sound::COND_ACTOR_AT_ROOM), 0u);
    EXPECT_EQ(alone & (1u << sound::COND_PLAYER_CAMOUFLAGE), 0u);
    EXPECT_EQ(alone & (1u << sound::COND_TACTICAL_GROUP), 0u);
    // The guard stays at 50 and the player moves to 150, so they are 100 apart. That no longer
    // counts as a small distance, while 50 did.
    player->Place(Vector3(0.0f, 0.0f, 150.0f), 4);
    const uint32_t apart = system->ComputeSituation(guard, other);
    EXPECT_EQ(apart & (1u << sound::COND_IN_ONE_ROOM), 0u);
    EXPECT_NE(apart & (1u << sound::COND_PLAYER_AT_ROOM), 0u);
    EXPECT_EQ(apart & (1u << sound::COND_PLAYER_DISTANCE_SMALL), 0u);
    // The guard at 50 and the receiver at 120 are compared with each other; the player's place
    // plays no part in this bit.
    EXPECT_NE(apart & (1u << sound::COND_MIN_TACTICAL_DISTANCE_SMALL), 0u) << "the receiver is 70 away";
    EXPECT_EQ(apart & (1u << sound::COND_TACTICAL_GROUP), 0u) << "never with a receiver";
}

TEST_F(SoundSystemTest, AMateOfTheGuardsKindLetsHimSynchronizeThoughOnlyInformedMatesAreCounted)
{
    const auto [guard, mate] = TwoOfOneKind(Vector3(0.0f, 0.0f, 50.0f), Vector3(0.0f, 0.0f, 80.0f));
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(guard->GetTacticalData(), nullptr);
    // The mate is entered as a neighbour by hand. The 30 matches the places given above, 80 less
    // 50.
    guard->GetTacticalData()->AddNeighbour(mate, 30.0f);
    // Neither knows anything of the player.
    const uint32_t bits = system->ComputeSituation(guard, nullptr);
    EXPECT_NE(bits & (1u << sound::COND_CAN_SYNCHRONIZE), 0u) << "a mate of his kind stands by";
    EXPECT_EQ(bits & (1u << sound::COND_TACTICAL_GROUP), 0u) << "a mate who knows nothing is not counted";
    EXPECT_EQ(bits & (1u << sound::COND_MIN_TACTICAL_DISTANCE_SMALL), 0u) << "nor is his distance";
}

// Reaches the records of the player that a test hands to its guards.
struct KnowledgeOf : Actor
{
    static EnemyInformation*& Record(Actor* actor, uint32_t index)
    {
        // Returns a reference to the slot itself, so the test can put a record in and later set it
        // back to null. The index is the player's.
        return (actor->*(&KnowledgeOf::m_EnemyInfos))[index];
    }
};
// Gives the test the flags word of a record to overwrite, by the same kind of member pointer as
// Placer.
struct RecordFlags : EnemyInformation
{
    static uint32_t& Of(EnemyInformation* info) { return info->*(&RecordFlags::m_dwFlags); }
};

// What the guard knows of the player sets his own bits; what a receiver of his kind knows sets
// the tactical ones; a receiver 100 away is not near.
TEST_F(SoundSystemTest, TheGuardsAndTheReceiversKnowledgeSetTheirBits)
{
    player->Place(Vector3(0.0f, 0.0f, 0.0f), -1);
    // The mate at 150 is 100 away from the guard at 50, which keeps the nearness bit out of every
    // row.
    const auto [guard, mate] = TwoOfOneKind(Vector3(0.0f, 0.0f, 50.0f), Vector3(0.0f, 0.0f, 150.0f));
    ASSERT_NE(guard, nullptr);
    const uint32_t index = player->GetIndex();
    // The test owns these records and deletes them itself before it ends, so the actors are not
    // left with them in TearDown.
    KnowledgeOf::Record(guard, index) = new EnemyInformation(guard, player);
    KnowledgeOf::Record(mate, index) = new EnemyInformation(mate, player);

    using EI = EnemyInformation;
    constexpr auto bit = [](uint32_t condition) { return 1u << condition; };
    const uint32_t own = bit(sound::COND_KNOW_PLAYER) | bit(sound::COND_KNOW_PLAYER_POSITION) |
                         bit(sound::COND_SEE_PLAYER) | bit(sound::COND_MISSED_PLAYER);
    // These two masks cut the result down to the bits under test; other situation bits may be set
    // without disturbing the comparison.
    const uint32_t tactical = bit(sound::COND_TACTICAL_KNOW_PLAYER) | bit(sound::COND_TACTICAL_HAS_PLAYER_INFO);
    struct Case
    {
        uint32_t guardFlags;
        uint32_t mateFlags;
        uint32_t bits; // of own | tactical
    };
    // The first four rows change only the guard and set one bit each. The last four change only
    // the mate: form with position sets both tactical bits, form with a missed player sets just
    // the one for having information, and form alone or position without form sets none.
    const Case cases[] = {
        {EI::F_KNOW_FORM, 0, bit(sound::COND_KNOW_PLAYER)},
        {EI::F_KNOW_POSITION, 0, bit(sound::COND_KNOW_PLAYER_POSITION)},
        {EI::F_SEE, 0, bit(sound::COND_SEE_PLAYER)},
        {EI::F_MISSED, 0, bit(sound::COND_MISSED_PLAYER)},
        {0, EI::F_KNOW_FORM | EI::F_KNOW_POSITION, tactical},
        {0, EI::F_KNOW_FORM | EI::F_MISSED, bit(sound::COND_TACTICAL_HAS_PLAYER_INFO)},
        {0, EI::F_KNOW_FORM, 0},
        {0, EI::F_KNOW_POSITION | EI::F_MISSED, 0},
    };
    // All results are collected first and compared after the records have been freed, so the
    // checks never touch a record.
    std::vector<uint32_t> seen;
    for (const Case& c : cases)
    {
        // The whole flags word is replaced in each round, so nothing carries over from the row
        // before.
        RecordFlags::Of(KnowledgeOf::Record(guard, index)) = c.guardFlags;
        RecordFlags::Of(KnowledgeOf::Record(mate, index)) = c.mateFlags;
        seen.push_back(system->ComputeSituation(guard, mate));
    }
    for (Actor* a : {guard, mate})
    {
        delete KnowledgeOf::Record(a, index);
        // The slot is cleared right after the delete, as the actor lives on until TearDown and
        // would otherwise hold a dangling pointer.
        KnowledgeOf::Record(a, index) = nullptr;
    }
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(seen[i] & (own | tactical), cases[i].bits) << i;
        EXPECT_NE(seen[i] & bit(sound::COND_RECEIVER_ONE_MASK), 0u) << i;
        EXPECT_EQ(seen[i] & bit(sound::COND_MIN_TACTICAL_DISTANCE_SMALL), 0u) << i << ": 100 away";
        EXPECT_EQ(seen[i] & bit(sound::COND_PLAYER_AT_ROOM), 0u) << i << ": the player is outdoors";
    }
}

// The limits are tested one after another on the same voice. Pauses of 5 s between the parts let
// the rate and interval limits of the part before run out.
TEST_F(SoundSystemTest, PlaybackLimitsRateIntervalDistanceAndPriority)
{
    UseVoices({"Speak", "Shout"}, OneVoiceEach);
    VoiceTemplate* guard = system->GetTemplate("guard");
    ASSERT_NE(guard, nullptr);
    // With no global interval, the rate of voices per second is what the first part measures.
    guard->GetVoice(0)->m_fGlobalInterval = 0.0f;
    std::vector<Actor*> guards;
    for (int i = 0; i < 8; ++i)
        guards.push_back(MakeActor(Vector3(float(i), 0.0f, 0.0f)));

    // Six voices in a second; the seventh only when forced; a second after the first, again.
    for (int i = 0; i < 6; ++i)
    {
        // Each voice comes from another guard, so no guard's own history can cause a refusal.
        EXPECT_NE(system->PlayVoice(guard, 0, guards[i], false, nullptr), -1) << i;
        Advance(0.1f);
    }
    EXPECT_EQ(system->NumRecentVoices(), 6u);
    // Six voices started at 0.0 to 0.5 s and the clock now stands at 0.6 s, so all of them lie
    // within the last second.
    EXPECT_EQ(system->PlayVoice(guard, 0, guards[6], false, nullptr), -1);
    EXPECT_NE(system->PlayVoice(guard, 0, guards[6], true, nullptr), -1);
    Advance(0.45f); // 1.05 s after the first
    // At 1.05 s the voice from 0.0 s has left the one-second window.
    EXPECT_NE(system->PlayVoice(guard, 0, guards[7], false, nullptr), -1);
    // Six in the loop, one forced and one after the pause; the refused attempt left no entry.
    EXPECT_EQ(system->GetHistory(0).Size(), 8u);
    // A guard that leaves the AI or is killed is forgotten: his entries go, the others stay.
    for (const auto& [kind, gone] :
         {std::pair{0, guards[7]}, std::pair{1, guards[6]}, std::pair{2, guards[5]}})
        system->OnEvent(
            kind,
            utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(gone)),
            utility::Variant::MakeDWORD(0));
    ASSERT_EQ(system->GetHistory(0).Size(), 6u) << "an event of another kind forgets nobody";
    // Entries taken out of the history do not disturb the order of the rest, which stay oldest
    // first.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(system->GetHistory(0).At(i).m_Actor, guards[i]);

    // The global interval of 0.1 s holds across guards.
    Advance(5.0f);
    guard->GetVoice(0)->m_fGlobalInterval = 0.1f;
    EXPECT_NE(system->PlayVoice(guard, 0, guards[0], false, nullptr), -1);
    // 0.05 s is less than the interval of 0.1 s. The further 0.06 s below brings it to 0.11 s, and
    // the same request then passes.
    Advance(0.05f);
    EXPECT_EQ(system->PlayVoice(guard, 0, guards[1], false, nullptr), -1);
    Advance(0.06f);
    EXPECT_NE(system->PlayVoice(guard, 0, guards[1], false, nullptr), -1);

    // 450 from the player control: 451 refused unless forced, 449 heard.
    level.hasControl = true;
    // The guard is at the origin, so this is just over 450 away and 449 below just under it; the
    // height of 10 changes the distance by about 0.1 and tips neither case.
    level.control = Vector3(451.0f, 10.0f, 0.0f);
    Advance(5.0f);
    EXPECT_EQ(system->PlayVoice(guard, 0, guards[0], false, nullptr), -1);
    EXPECT_NE(system->PlayVoice(guard, 0, guards[0], true, nullptr), -1);
    Advance(5.0f);
    level.control = Vector3(449.0f, 10.0f, 0.0f);
    EXPECT_NE(system->PlayVoice(guard, 0, guards[0], false, nullptr), -1);
    level.hasControl = false;

    // Priorities: a guard saying a priority-2 voice keeps it against 1 and 2; 3 cuts in.
    Actor* speaker = guards[2];
    speaker->SetVoiceTemplate(guard);
    // The sample has to be still sounding during the three attempts below, which take 0.6 s. The
    // short effect of 0.1 s would be over before the first of them.
    guard->GetVoice(0)->m_Samples[0].m_EffectId = guard->GetVoice(1)->m_Samples[0].m_EffectId; // 3 s long
    guard->GetVoice(0)->m_Priority = 2;
    Advance(5.0f);
    // Spoken through the actor and not through the sound system directly, so that the actor holds
    // the voice the priorities are compared with.
    ASSERT_NE(speaker->HandleVoice(0, nullptr, static_cast<const char*>(nullptr), true), -1);
    EXPECT_TRUE(system->IsVoicePlaying(speaker, nullptr));
    for (uint8_t priority : {1, 2, 3})
    {
        guard->GetVoice(1)->m_Priority = priority;
        Advance(0.2f);
        // The attempts are forced, so neither the rate nor an interval can be the reason for a
        // refusal. Even forcing does not override an equal or higher priority.
        const bool played = system->PlayVoice(guard, 1, speaker, true, nullptr) != -1;
        EXPECT_EQ(played, priority == 3) << int(priority);
    }
}

// The voice has three channels and one sample without a channel. The selector picks a channel by
// its remainder, and the unchanneled sample stays open to every selector.
TEST_F(SoundSystemTest, TheGuardsSelectorPicksItsChannelAmongThreeAndUnchanneledSamples)
{
    UseVoices({"Chan"},
              [](VScriptSave::Block& sounds)
              {
                  VScriptSave::Block* chan = sounds.NewBlock("Template", "guard")->NewBlock("Voice", "Chan");
                  // The "2x" after the colon is not a clean number, so the samples still load but
                  // carry no audio id.
                  for (int channel : {0, 1, 2})
                      chan->NewBlock("Sample", "Talk:2x")->NewKey("Channel")->AddInt(channel);
                  chan->NewBlock("Sample", "Talk");
              });
    VoiceTemplate* guard = system->GetTemplate("guard");
    ASSERT_NE(guard, nullptr);
    const Voice* voice = guard->GetVoice(0);
    EXPECT_EQ(voice->m_Samples[0].m_AudioId, VoiceSample::NONE) << "\"2x\" is no audio id";
    Actor* actor = MakeActor(Vector3(0.0f, 0.0f, 10.0f));
    VoiceHistory empty;
    struct Case
    {
        uint8_t selector;
        bool chosen[4];
    };
    // With three channels, selector 5 gives 2, 3 gives 0 and 7 gives 1. Sample 3 has no channel
    // and is expected in each row.
    for (const Case& c : {Case{5, {false, false, true, true}}, Case{3, {true, false, false, true}},
                          Case{7, {false, true, false, true}}})
    {
        bool seen[4] = {};
        for (int i = 0; i < 200; ++i)
            if (VoiceSample* s = system->ChooseSample(guard, guard->GetVoice(0), actor, empty, c.selector, nullptr))
                seen[voice->IndexOf(s)] = true;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(seen[j], c.chosen[j]) << "selector " << int(c.selector) << " sample " << j;
    }
}

// Four typed samples and one without a type share a voice, so the mask alone decides which of them
// turn up in the draws.
TEST_F(SoundSystemTest, TheTypeMaskLetsOnlyItsTypesAndUntypedSamplesPlay)
{
    UseVoices({"Typed"},
              [](VScriptSave::Block& sounds)
              {
                  VScriptSave::Block* typed = sounds.NewBlock("Template", "guard")->NewBlock("Voice", "Typed");
                  // Types 1, 2, 3 and 40 become samples 0 to 3. The value 40 has no bit in a
                  // 32-bit mask.
                  for (int type : {1, 2, 3, 40})
                      typed->NewBlock("Sample", "Talk")->NewKey("Type")->AddInt(type);
                  typed->NewBlock("Sample", "Talk");
              });
    VoiceTemplate* guard = system->GetTemplate("guard");
    ASSERT_NE(guard, nullptr);
    Actor* actor = MakeActor(Vector3(0.0f, 0.0f, 10.0f));
    // Type n is bit n of the mask, so 0x4 admits type 2, which is sample 1.
    system->SetSampleTypeMask(0x4);
    const Voice* voice = guard->GetVoice(0);
    VoiceHistory empty;
    bool seen[5] = {};
    for (int i = 0; i < 200; ++i)
        if (VoiceSample* s = system->ChooseSample(guard, guard->GetVoice(0), actor, empty, 0, nullptr))
            seen[voice->IndexOf(s)] = true;
    EXPECT_FALSE(seen[0]);
    EXPECT_TRUE(seen[1]);
    EXPECT_FALSE(seen[2]);
    EXPECT_FALSE(seen[3]) << "a type past 31 never plays";
    EXPECT_TRUE(seen[4]);
}

// A text may begin with "~" and a number of channels, then ">", then the effect's name, then ":"
// and an audio index. The table covers the parts together, singly and malformed.
TEST_F(SoundSystemTest, ConferenceTextsAndAudioIndices)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* name;
        uint32_t flags;
        uint8_t channels;
        uint8_t audio;
    };
    // "~3>Talk:2" sets both flag bits, three channels and audio index 2. In "Talk:1x" the broken
    // index does not spoil the text: the name is accepted and the index stays at 255, meaning
    // none. Zero channels, a missing number or a missing name refuse the whole text.
    const Case cases[] = {
        {"~3>Talk:2", true, "Talk", 0x3, 3, 2},
        {">Six", true, "Six", 0x2, 0, 255},
        {"Talk:1", true, "Talk", 0x0, 0, 1},
        {"Talk:1x", true, "Talk", 0x0, 0, 255},
        {"~0Talk", false, "", 0x0, 0, 255},
        {"~xTalk", false, "", 0x0, 0, 255},
        {"~3", false, "", 0x0, 0, 255},
        {"NoSuch", false, "", 0x0, 0, 255},
        {"", false, "", 0x0, 0, 255},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(system->SetConferenceSample(c.text), c.ok) << c.text;
        EXPECT_STREQ(system->GetConferenceText(), c.name) << c.text;
        if (c.text[0] == 0)
            continue;
        EXPECT_EQ(system->GetConferenceFlags(), c.flags) << c.text;
        // The number of channels is compared only when its flag is set, as it has no meaning
        // otherwise.
        if (c.flags & 0x1)
        {
            EXPECT_EQ(system->GetConferenceChannels(), c.channels) << c.text;
        }
        EXPECT_EQ(system->GetConferenceAudioIndex(), c.audio) << c.text;
        EXPECT_EQ(system->GetConferenceSample() != nullptr, c.ok) << c.text;
    }

    // Audio files by channel: zero channels and indices past the files leave the choice open.
    EXPECT_EQ(SoundSystem::RandomAudioIndex(4, 6, 0), -1);
    // Selector 2 on three channels asks for file 2, but two files have only the indices 0 and 1.
    EXPECT_EQ(SoundSystem::RandomAudioIndex(2, 2, 3), -1);
    for (int i = 0; i < 50; ++i)
    {
        // Selector 4 on three channels leaves 1, and among six files the ones with that remainder
        // are 1 and 4.
        const int32_t index = SoundSystem::RandomAudioIndex(4, 6, 3);
        EXPECT_TRUE(index == 1 || index == 4) << index;
    }
}

TEST_F(SoundSystemTest, TheCustomVoicePlaysTheLevelsSoundAndStopsIt)
{
    UseVoices({"Speak", "Shout"}, OneVoiceEach);
    VoiceTemplate* guard = system->GetTemplate("guard");
    Actor* actor = MakeActor(Vector3(0.0f, 0.0f, 10.0f));
    actor->SetVoiceTemplate(guard);
    // The level answers with its fixed id, which comes back unchanged as the handle of the voice.
    EXPECT_EQ(actor->HandleVoice(int32_t(sound::VID_CUSTOM), nullptr, "Radio", false), 7);
    ASSERT_EQ(level.played.size(), 1u);
    EXPECT_EQ(level.played[0], "Radio");
    // The owner tells whose id the handle is. Here it is the level's, so stopping the voice has to
    // go through StopCustomSound and not through the sound manager.
    EXPECT_EQ(actor->GetVoiceOwner(), uint32_t(Actor::VOICE_OWNER_LEVEL));
    EXPECT_TRUE(system->IsVoicePlaying(actor, nullptr));
    // Voice -1 asks for silence: the level is told to stop sound 7, and the actor no longer counts
    // as speaking.
    actor->HandleVoice(-1, nullptr, static_cast<const char*>(nullptr), false);
    EXPECT_EQ(level.stopped, std::vector<int32_t>{7});
    EXPECT_FALSE(system->IsVoicePlaying(actor, nullptr));
}

TEST_F(SoundSystemTest, AnActorSpeaksByNameOnceASecondUnlessForcedAndTheLogSaysSo)
{
    UseVoices({"Speak", "Shout"}, OneVoiceEach);
    VoiceTemplate* guard = system->GetTemplate("guard");
    // The global interval is taken away so that the refusal after half a second below comes from
    // the limit of one voice a second.
    guard->GetVoice(0)->m_fGlobalInterval = 0.0f;
    Actor* actor = MakeActor(Vector3(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(sound::SpeakVoice(actor, "Speak"), -1) << "no template yet";
    actor->SetVoiceTemplate(guard);
    const int32_t first = sound::SpeakVoice(actor, "Speak");
    ASSERT_NE(first, -1);
    EXPECT_EQ(actor->GetVoiceHandle(), first);
    EXPECT_EQ(actor->GetVoiceId(), 0);
    // The effect is registered under the actor's address, which ties the sound to the guard who
    // speaks.
    EXPECT_TRUE(sounds->IsEffectOwnedBy(uint32_t(first), reinterpret_cast<uintptr_t>(actor)));
    EXPECT_TRUE(Logged("AI: voice played: <"));
    EXPECT_TRUE(Logged("> says <Speak> (voice 0, sample <Talk>)"));
    Advance(0.5f);
    EXPECT_EQ(sound::SpeakVoice(actor, "Speak"), -1);
    EXPECT_EQ(sound::SpeakVoice(actor, "Nothing"), -1);
    EXPECT_NE(sound::SpeakVoice(actor, "Speak", nullptr, true), -1);
    // The second is counted from the forced voice just above, not from the first one, so the clock
    // has to pass it again.
    Advance(1.1f);
    EXPECT_NE(sound::SpeakVoice(actor, "Speak"), -1);
}

// A voice text of the logic: "@voice[:selector]" a voice of the template with its sample types,
// "%sample" the level's custom sound, any other text a conference sample.
TEST_F(SoundSystemTest, AVoiceTextNamesATemplateVoiceACustomSoundOrAConferenceSample)
{
    UseVoices({"Speak", "Shout"}, OneVoiceEach);
    VoiceTemplate* guard = system->GetTemplate("guard");
    // All rows run at the same moment of the clock, so a global interval on either voice could
    // refuse a later row for the wrong reason.
    guard->GetVoice(0)->m_fGlobalInterval = 0.0f;
    guard->GetVoice(1)->m_fGlobalInterval = 0.0f;
    struct Case
    {
        const char* text;
        int32_t voiceId; // -1: refused
        uint32_t mask;
        const char* custom;
        const char* conference;
    };
    // The mask is preset to 0x80 before each row. A template voice that is found replaces it, with
    // 5 for "@Shout:5" and 0 for "@Speak" without a selector; every other text leaves it as it
    // was.
    const Case cases[] = {
        {"@Speak", 0, 0u, nullptr, ""},
        {"@Shout:5", 1, 5u, nullptr, ""},
        {"%Radio", int32_t(sound::VID_CUSTOM), 0x80u, "Radio", ""},
        {"Talk", int32_t(sound::VID_CONFERENCE), 0x80u, nullptr, "Talk"},
        {"@Nothing", -1, 0x80u, nullptr, ""},
        {"@", -1, 0x80u, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        // Each row gets a new guard, as one that had just spoken would be refused within the same
        // second.
        Actor* actor = MakeActor(Vector3(0.0f, 0.0f, 10.0f));
        actor->SetupVoiceTemplate("guard");
        ASSERT_EQ(actor->GetVoiceTemplate(), guard);
        system->SetSampleTypeMask(0x80u);
        // Naming an unknown effect empties the conference text, so whatever is found there
        // afterwards comes from the row itself.
        system->SetConferenceSample("NoSuch");
        level.played.clear();
        const int32_t handle = actor->PlayCustomVoice(c.text);
        EXPECT_EQ(handle != -1, c.voiceId >= 0) << c.text;
        // A refused text leaves the new guard with voice id -1, which is also how the table marks
        // a refusal.
        EXPECT_EQ(actor->GetVoiceId(), c.voiceId) << c.text;
        EXPECT_EQ(system->GetSampleTypeMask(), c.mask) << c.text;
        EXPECT_EQ(level.played, c.custom != nullptr ? std::vector<std::string>{c.custom} : std::vector<std::string>{})
            << c.text;
        EXPECT_STREQ(system->GetConferenceText(), c.conference) << c.text;
    }

    // A voice text is never forced: a second one within the second is refused.
    Actor* actor = MakeActor(Vector3(0.0f, 0.0f, 10.0f));
    actor->SetVoiceTemplate(guard);
    ASSERT_NE(actor->PlayCustomVoice("@Speak"), -1);
    Advance(0.5f);
    EXPECT_EQ(actor->PlayCustomVoice("@Speak"), -1);
    // 1.5 s after the accepted voice the text is taken again; the refused attempt in between did
    // not start a new second.
    Advance(1.0f);
    EXPECT_NE(actor->PlayCustomVoice("@Speak"), -1);
}

// Plays two voices, saves, loads into the same system and saves again at the same clock time. The
// two records have to match byte for byte. Damaged copies of the record are then loaded into
// separate systems.
TEST_F(SoundSystemTest, SaveLoadSaveGivesTheSameBytesAndKeepsIntervals)
{
    UseVoices({"Speak", "Shout"}, OneVoiceEach);
    VoiceTemplate* guard = system->GetTemplate("guard");
    ASSERT_NE(guard, nullptr);
    // A sample interval of 10 s makes the timer inside the history entry matter after the load.
    guard->GetVoice(0)->m_Samples[0].m_fLocalInterval = 10.0f;
    Actor* a = MakeActor(Vector3(0.0f, 0.0f, 10.0f));
    Actor* b = MakeActor(Vector3(5.0f, 0.0f, 10.0f));
    ASSERT_NE(system->PlayVoice(guard, 0, a, true, nullptr), -1);
    Advance(1.0f);
    ASSERT_NE(system->PlayVoice(guard, 1, b, true, nullptr), -1);
    ASSERT_TRUE(system->SetConferenceSample("~2>Talk:1"));
    system->SetSampleTypeMask(0x7);

    test::SerialSave first;
    ASSERT_TRUE(system->Save(&first));
    EXPECT_TRUE(::Vesk::test::WriteFuzzSeed("ai_sound_system", "full", first.bytes));
    // The load buffer is shared by the whole process, so the test sets it up only if nobody has
    // and disposes of it only in that case.
    const bool ownBuffer = !LoadBuffer::IsInitialized();
    if (ownBuffer)
        LoadBuffer::Initialize(1 << 20);
    // Saved pointers are written as ids. Registering the live objects under those ids lets the
    // load find the same guards and the same template again.
    for (const auto& [object, id] : first.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    struct Cleanup
    {
        bool own;
        // A destructor does the cleaning up, so the registered pointers are cleared even when a
        // fatal assertion leaves the test early.
        ~Cleanup()
        {
            ILoad::ClearPointers();
            if (own)
                LoadBuffer::Dispose();
        }
    } cleanup{ownBuffer};
    // Each load is bracketed by the two timer calls, so that the timers it reads are brought in
    // line with the current clock before anything looks at them.
    auto load = [&](const std::vector<uint8_t>& bytes, SoundSystem& into)
    {
        test::MemoryLoad in(bytes);
        utility::Timer::ResetConnectedTimers();
        const bool ok = into.Load(&in);
        utility::Timer::SyncConnectedTimers();
        return ok;
    };

    {
        ASSERT_TRUE(load(first.bytes, *system));
        EXPECT_EQ(system->GetHistory(0).Size(), 1u);
        ASSERT_EQ(system->GetHistory(1).Size(), 1u);
        EXPECT_EQ(system->GetHistory(1).At(0).m_Actor, b);
        EXPECT_EQ(system->GetHistory(1).At(0).m_Template, guard);
        EXPECT_EQ(system->GetSampleTypeMask(), 0x7u);
        EXPECT_STREQ(system->GetConferenceText(), "Talk");
        EXPECT_NE(system->GetConferenceSample(), nullptr);
        // The voices of the last second are not carried over: the rate limit starts afresh after a
        // load.
        EXPECT_EQ(system->NumRecentVoices(), 0u);
        // The sample's interval of 10 s, started before the save, still holds.
        EXPECT_EQ(system->ChooseSample(guard, guard->GetVoice(0), a, system->GetHistory(0), 0, nullptr), nullptr);
        // The voice started 1 s before the save, so this makes 11.5 s and the interval of 10 s is
        // over.
        Advance(10.5f);
        EXPECT_NE(system->ChooseSample(guard, guard->GetVoice(0), a, system->GetHistory(0), 0, nullptr), nullptr);
        // The clock goes back to the moment of the first save; otherwise the times in the second
        // record would differ.
        Advance(-10.5f);
        // The conference flags are cleared when the sample is made again: put them back to compare.
        ASSERT_TRUE(system->SetConferenceSample("~2>Talk:1"));
        test::SerialSave second;
        // With the same table of ids, each object is written under the same number as before.
        second.ids = first.ids;
        ASSERT_TRUE(system->Save(&second));
        EXPECT_EQ(second.bytes, first.bytes);
    }

    // More than 64 histories fail the load.
    std::vector<uint8_t> bad = first.bytes;
    size_t at = 4;
    // Looks byte by byte, from offset 4 on, for a 32-bit little-endian 64, which is the number of
    // histories in the record.
    while (at + 4 < bad.size() && !(bad[at] == 64 && bad[at + 1] == 0 && bad[at + 2] == 0 && bad[at + 3] == 0))
        ++at;
    ASSERT_LT(at + 4, bad.size());
    bad[at] = 65;
    {
        // A separate system takes the damaged record, so a load that stops halfway cannot disturb
        // the one the fixture uses.
        SoundSystem copy(manager.get());
        EXPECT_FALSE(load(bad, copy));
    }
    // A cut record fails too.
    bad = first.bytes;
    // Half of the bytes are missing, so the reader runs out of data in the middle and has to
    // report it.
    bad.resize(bad.size() / 2);
    {
        SoundSystem copy(manager.get());
        EXPECT_FALSE(load(bad, copy));
    }
}

// Runs the demo's own configuration through the same loader, and ties the names in the builder's
// code to the voice map in the file.
TEST_F(SoundSystemTest, TheDemoTemplateLoadsFromTheDemoConfiguration)
{
    system->SetConfigFile("scripts:ai.veskvs");
    VoiceTemplate* guard = system->GetTemplate(demo::kDemoVoiceTemplate);
    ASSERT_NE(guard, nullptr);
    uint32_t count = 0;
    demo::DemoVoiceNames(&count);
    // The map in the file has to hold as many names as the builder lists, so a voice added on one
    // side only shows up here.
    EXPECT_EQ(system->NumVoiceNames(), count);
    const int32_t recognize = system->FindVoiceId("Recognize");
    ASSERT_GE(recognize, 0);
    ASSERT_NE(guard->GetVoice(uint32_t(recognize)), nullptr);
    EXPECT_EQ(guard->GetVoice(uint32_t(recognize))->m_NumSamples, 2u);
    // A voice missing from the map or entered twice would log a warning, so an empty search result
    // covers the whole template and not just the voice checked above.
    EXPECT_FALSE(Logged("WARNING"));
}

} // namespace
} // namespace Vesk::kavrel::ai
