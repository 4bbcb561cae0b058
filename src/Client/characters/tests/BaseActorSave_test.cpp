// The character's saved record on the demo figure: written, read into a new character and written
// again byte for byte (no skin, the nude skin in any letter case, step tables by code, a fixed
// speed, a full deferred queue with more on file), its pointers found once every object exists,
// and the custom animation's sound started again where the animation is.
#include "AI/tests/AI_MemoryStreams.h"
#include "Audio/AudioServer2.h"
#include "Client/objects/AnimationParams.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"
#include "Core/VScriptSave.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/WaveWriter.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "MeshSystem/tests/ModelTestSupport.h"

#include "mesh/MeshDemo.h"
#include "mesh/MeshWriters.h"
#include "mesh/StateMachineWriters.h"
#include "support/LogLines.h"
#include "support/FuzzSeeds.h"
#include "Client/tests/AIActorDouble.h"
#include "Client/tests/WalkerTemplate.h"
#include "Collision/Collision.h"
#include "PhysicsConfig.h"
#include "TerrainWorld/NodeVirtualRagdollController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/SimpleWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

void WriteFuzzSeed(const std::string& name, const std::vector<uint8_t>& bytes)
{
    Vesk::test::WriteFuzzSeed("actor_record", name, bytes);
}

using ai::test::SerialSave;
using RecordLoad = ai::test::MemoryLoad;

class ActorRecords : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        test::AddDemoFigureFiles([this](const char* path, const writers::Bytes& bytes)
                                 { AddFile(path, bytes); });
        ASSERT_TRUE(test::SetUpWalkerTemplate(m_Template));
        m_Template.m_BlenderLegs = 0;
        m_Template.m_BlenderTorso = 1;
        m_Template.m_NudeSkin.m_Name = "Nude";
        m_Template.m_NudeSkin.m_Model = writers::kDemoFigureModelPath;
        m_Template.m_HasNudeSkin = true;
        m_Template.m_MoveSoundTimes[BaseActorTemplate::MOVE_RUN].m_Times[0] = 0.3f;
        m_Template.m_MoveSoundTimes[BaseActorTemplate::MOVE_RUN].m_Count = 1;
    }
    void TearDown() override
    {
        ILoad::ClearPointers();
        if (m_Template.m_StateMachine != nullptr)
            m_Template.m_StateMachine->Release();
        m_Template.m_StateMachine = nullptr;
        ModelTest::TearDown();
        m_Root.reset();
    }
    std::vector<uint8_t> Save(BaseActor& actor)
    {
        SerialSave save;
        EXPECT_TRUE(actor.SaveState(&save));
        return save.bytes;
    }
    // Reads the record into a new character of the template; the class id the level reads first
    // is skipped.
    bool Load(BaseCombatActor& actor, const std::vector<uint8_t>& bytes)
    {
        actor.m_Template = &m_Template;
        std::vector<uint8_t> body(bytes.begin() + 4, bytes.end());
        RecordLoad load(body);
        return actor.LoadState(&load);
    }

    std::unique_ptr<RootServer> m_Root;
    BaseActorTemplate m_Template;
};

TEST_F(ActorRecords, RoundTripsByteForByte)
{
    struct Case
    {
        const char* name;
        int32_t skin; // -1 none, -2 nude
        uint8_t table;
        bool fixedSpeed;
        int32_t actions;
    } cases[] = {
        {"plain", -1, 0xFF, false, 0},
        {"nude_run", -2, BaseActorTemplate::MOVE_RUN, false, 3},
        {"fixed", -1, 0x80, true, 8},
    };
    for (const Case& c : cases)
    {
        BaseCombatActor actor;
        ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
        actor.SetName(c.name);
        if (c.skin == -2)
        {
            ASSERT_TRUE(actor.SetSkin(-2, 0, nullptr, nullptr, false));
        }
        actor.m_Health = 77;
        actor.m_StandType = STAND_CROUCH;
        actor.m_FallStartHeight = 12.5f;
        actor.m_LookRotation = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
        actor.SetFlag2(BaseActor::F2_FIXEDSPEED, c.fixedSpeed);
        actor.m_FixedSpeed = 3.5f;
        actor.m_FixedStepPeriod = 0.25f;
        actor.m_StepTable = c.table == 0x80   ? &actor.m_FixedStepPeriod
                            : c.table == 0xFF ? nullptr
                                              : m_Template.m_MoveSoundTimes[c.table].m_Times;
        actor.m_StepCount = 1;
        for (int32_t i = 0; i < c.actions; ++i)
            ASSERT_TRUE(actor.QueueDeferredAction(i % 2 == 0 ? 0 : 3, uintptr_t(i), uintptr_t(100 + i)));
        const std::vector<uint8_t> first = Save(actor);
        WriteFuzzSeed(c.name, first);

        BaseCombatActor loaded;
        ASSERT_TRUE(Load(loaded, first)) << c.name;
        EXPECT_EQ(loaded.m_Health, 77);
        EXPECT_EQ(loaded.m_StandType, STAND_CROUCH);
        EXPECT_EQ(loaded.GetSkinNumber(), c.skin) << c.name;
        EXPECT_EQ(loaded.GetNumDeferredActions(), c.actions);
        const float* table = c.table == 0x80   ? &loaded.m_FixedStepPeriod
                             : c.table == 0xFF ? nullptr
                                               : m_Template.m_MoveSoundTimes[c.table].m_Times;
        EXPECT_EQ(loaded.m_StepTable, table) << c.name;
        EXPECT_FLOAT_EQ(loaded.m_FixedSpeed, c.fixedSpeed ? 3.5f : 0.0f);
        const std::vector<uint8_t> second = Save(loaded);
        size_t diff = 0;
        while (diff < first.size() && diff < second.size() && first[diff] == second[diff])
            ++diff;
        EXPECT_EQ(diff, first.size())
            << c.name << " differs at " << diff << " of " << first.size() << "/" << second.size();
    }
}

TEST_F(ActorRecords, OddCodesAndLongQueuesStayInStep)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    actor.SetName("odd");
    for (int32_t i = 0; i < 8; ++i)
        ASSERT_TRUE(actor.QueueDeferredAction(3, uintptr_t(i), 0));
    std::vector<uint8_t> bytes = Save(actor);
    // Find the queue by its count 8 followed by kind 3 and parameter 0.
    auto find = [&](const std::vector<uint8_t>& pattern)
    {
        for (size_t i = 0; i + pattern.size() <= bytes.size(); ++i)
            if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + std::ptrdiff_t(i)))
                return i;
        return size_t(-1);
    };
    const size_t queue = find({8, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_NE(queue, size_t(-1));
    // A ninth action on file: count 9 and one more entry; eight are kept and what follows reads.
    bytes[queue] = 9;
    const std::vector<uint8_t> ninth = {3, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.begin() + std::ptrdiff_t(queue + 4 + 8 * 12), ninth.begin(), ninth.end());
    WriteFuzzSeed("nine_actions", bytes);
    BaseCombatActor nine;
    ASSERT_TRUE(Load(nine, bytes));
    EXPECT_EQ(nine.GetNumDeferredActions(), 8);
    EXPECT_EQ(nine.m_ActionQueue[7].Param1, 7u);

    // The skin name "nUDE" restores the nude skin; an unknown one warns and leaves none.
    BaseCombatActor nude;
    ASSERT_TRUE(nude.Initialize(nullptr, nullptr, &m_Template));
    nude.SetName("nude");
    ASSERT_TRUE(nude.SetSkin(-2, 0, nullptr, nullptr, false));
    const std::vector<uint8_t> nudeBytes = Save(nude);
    const std::vector<uint8_t> word = {'N', 'u', 'd', 'e', 0};
    for (auto [text, skin] : {std::pair{"nUDE", -2}, std::pair{"Nade", -1}})
    {
        std::vector<uint8_t> b = nudeBytes;
        auto at = std::search(b.begin(), b.end(), word.begin(), word.end());
        ASSERT_NE(at, b.end());
        std::copy(text, text + 4, at);
        test::LogLines log;
        BaseCombatActor back;
        ASSERT_TRUE(Load(back, b)) << text;
        EXPECT_EQ(back.GetSkinNumber(), skin) << text;
        EXPECT_EQ(log.Contains("WARNING: Failed to restore actor skin <Nade> for actor <nude>.."),
                  skin == -1);
    }

    // The fixed-speed pair is written only under F2_FIXEDSPEED.
    const size_t without = Save(actor).size();
    actor.SetFlag2(BaseActor::F2_FIXEDSPEED, true);
    EXPECT_EQ(Save(actor).size(), without + 8);

    // Step tables and speed sets by their codes.
    BaseCombatActor coded;
    ASSERT_TRUE(coded.Initialize(nullptr, nullptr, &m_Template));
    coded.SetName("coded");
    coded.m_StepTable = m_Template.m_MoveSoundTimes[BaseActorTemplate::MOVE_RUN].m_Times;
    coded.m_MoveSpeeds = coded.SpeedSetOf(2);
    std::vector<uint8_t> c = Save(coded);
    WriteFuzzSeed("coded", c);
    BaseCombatActor back;
    ASSERT_TRUE(Load(back, c));
    EXPECT_EQ(back.m_StepTable, m_Template.m_MoveSoundTimes[BaseActorTemplate::MOVE_RUN].m_Times);
    EXPECT_EQ(back.SpeedSetCode(), 2);
}

// Codes and names on file that name nothing: step tables and speed sets by code (the step count
// lowered to the table's), an unknown custom or dying animation and a climb object warn and load
// as none, and a wrong version or an unknown template refuses the record.
TEST_F(ActorRecords, CodesAndNamesThatNameNothingLoadAsNone)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    actor.SetName("coded");
    actor.m_StepTime = 7.8125f;       // finds the step fields
    actor.m_CustomAnimFadeOut = 5.5f; // finds the custom animation's name
    actor.SetFlag2(BaseActor::F2_CUSTOMANIMEND | BaseActor::F2_CUSTOMANIMBOX, true);
    ASSERT_TRUE(actor.QueueDeferredAction(3, 0x5A5A1234u, 0x13572468u)); // finds the dying animation
    const std::vector<uint8_t> bytes = Save(actor);
    auto find = [&bytes](const std::vector<uint8_t>& pattern)
    {
        auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
        return at == bytes.end() ? size_t(-1) : size_t(at - bytes.begin());
    };
    auto le = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    auto bits = [](float f)
    {
        uint32_t u = 0;
        std::memcpy(&u, &f, 4);
        return u;
    };
    const size_t step = find(le(bits(7.8125f)));
    ASSERT_NE(step, size_t(-1));
    const float* run = m_Template.m_MoveSoundTimes[BaseActorTemplate::MOVE_RUN].m_Times;
    const struct
    {
        uint8_t table, count, speeds;
        int32_t expectTable; // -1 none, -2 the fixed period, else the template's table
        uint8_t keptCount;
        uint8_t keptSpeeds;
    } codes[] = {
        {0x80, 4, 0, -2, 4, 0},
        {6, 4, 1, -1, 4, 1},
        {0xFE, 4, 2, -1, 4, 2},
        {0xFF, 4, 0xFF, -1, 4, 0xFF},
        {BaseActorTemplate::MOVE_RUN, 5, 7, BaseActorTemplate::MOVE_RUN, 1, 0},
        {BaseActorTemplate::MOVE_RUN, 255, 3, BaseActorTemplate::MOVE_RUN, 255, 0},
        {BaseActorTemplate::MOVE_RUN, 1, 0, BaseActorTemplate::MOVE_RUN, 1, 0},
    };
    for (const auto& c : codes)
    {
        SCOPED_TRACE(int(c.table));
        std::vector<uint8_t> b = bytes;
        b[step + 5] = c.count;
        b[step + 6] = c.table;
        b[step + 7] = c.speeds;
        BaseCombatActor back;
        ASSERT_TRUE(Load(back, b));
        const float* table = c.expectTable == -2   ? &back.m_FixedStepPeriod
                             : c.expectTable == -1 ? nullptr
                                                   : run;
        EXPECT_EQ(back.m_StepTable, table);
        EXPECT_EQ(back.m_StepCount, c.keptCount);
        EXPECT_EQ(back.SpeedSetCode(), c.keptSpeeds) << int(c.speeds);
    }

    // Names: the custom animation, the dying animation, a climb object.
    auto withName = [&](std::vector<uint8_t> b, size_t at, const std::string& name)
    {
        // An empty string (count 1, the zero) becomes the name.
        std::vector<uint8_t> text = le(uint32_t(name.size() + 1));
        text.insert(text.end(), name.begin(), name.end());
        text.push_back(0);
        b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 5));
        b.insert(b.begin() + std::ptrdiff_t(at), text.begin(), text.end());
        return b;
    };
    const size_t fade = find(le(bits(5.5f)));
    std::vector<uint8_t> queued = le(3);
    for (uint32_t v : {0x5A5A1234u, 0x13572468u})
        for (uint8_t x : le(v))
            queued.push_back(x);
    const size_t queue = find(queued);
    ASSERT_NE(fade, size_t(-1));
    ASSERT_NE(queue, size_t(-1));
    const size_t custom = fade + 4;
    const size_t dying = queue + 12;
    {
        test::LogLines log;
        BaseCombatActor back;
        ASSERT_TRUE(Load(back, withName(bytes, custom, "nosuchanim")));
        EXPECT_TRUE(
            log.Contains("WARNING: Failed to find baseactor serialized custom anim <nosuchanim,coded>"));
        EXPECT_EQ(back.m_CustomAnimId, -1);
        EXPECT_FALSE(back.HasFlag2(BaseActor::F2_CUSTOMANIMEND));
        EXPECT_FALSE(back.HasFlag2(BaseActor::F2_CUSTOMANIMBOX)) << "the custom box is dropped";
    }
    {
        test::LogLines log;
        BaseCombatActor back;
        ASSERT_TRUE(Load(back, withName(bytes, dying, "nosuchfall")));
        EXPECT_TRUE(log.Contains("WARNING: Failed to find serialized virtual ragdoll anim (nosuchfall).."));
        EXPECT_EQ(back.m_DyingAnim, nullptr);
        EXPECT_EQ(back.GetNumDeferredActions(), 1);
    }
    {
        // The climb word stands before the cloth byte, at the end of the character's part.
        const size_t combat = find(le(0x42434131u));
        ASSERT_NE(combat, size_t(-1));
        std::vector<uint8_t> b = bytes;
        ASSERT_EQ(b[combat - 2], 0xFF);
        for (size_t i = 0; i < 4; ++i)
            b[combat - 5 + i] = le(7)[i];
        test::LogLines log;
        BaseCombatActor back;
        ASSERT_TRUE(Load(back, b));
        EXPECT_TRUE(log.Contains("WARNING: Failed to restore climb object for actor <coded>.."));
    }

    // The version must be 1; a template the program does not know refuses the record.
    std::vector<uint8_t> name = {1};
    for (uint8_t x : le(uint32_t(std::strlen(m_Template.GetName()) + 1)))
        name.push_back(x);
    const size_t version = find(name);
    ASSERT_NE(version, size_t(-1));
    std::vector<uint8_t> two = bytes;
    two[version] = 2;
    BaseCombatActor wrong;
    EXPECT_FALSE(Load(wrong, two));
    test::LogLines log;
    BaseCombatActor stranger;
    std::vector<uint8_t> body(bytes.begin() + 4, bytes.end());
    RecordLoad load(body);
    EXPECT_FALSE(stranger.LoadState(&load)) << "the program's characters have no such template";
    EXPECT_TRUE(log.Contains("WARNING: Failed to find template for object class <Walker>"));
}

TEST_F(ActorRecords, TheBusyDoorOrBodyHideIsMarkedAsReferencedBySaving)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
    BaseDoor door;
    BaseBodyHide hide;
    actor.m_BusyObject = &door;
    SerialSave save;
    ASSERT_TRUE(actor.SaveState(&save));
    EXPECT_NE(door.m_Flags & BaseDoor::F_REFERENCED, 0u);
    EXPECT_TRUE(door.NeedsSave()) << "a closed door referenced by a save writes its record";
    actor.m_BusyObject = &hide;
    SerialSave again;
    ASSERT_TRUE(actor.SaveState(&again));
    EXPECT_TRUE(hide.IsOccupied()) << "the referenced hide keeps its record";
    actor.m_BusyObject = nullptr;
}

TEST_F(ActorRecords, PointersAreFoundAfterEveryObjectIsRead)
{
    BaseCombatActor carrier, body;
    ASSERT_TRUE(carrier.Initialize(nullptr, nullptr, &m_Template));
    carrier.SetName("carrier");
    carrier.m_PickupBody = &body;
    carrier.m_BusyObject = &body;
    ASSERT_TRUE(carrier.QueueDeferredAction(4, reinterpret_cast<uintptr_t>(&body), 0));
    SerialSave save;
    ASSERT_TRUE(carrier.SaveState(&save));
    const uint32_t bodyId = save.GetSaveId(static_cast<const ObjectClass*>(&body));
    carrier.m_PickupBody = nullptr;
    carrier.m_BusyObject = nullptr;

    BaseCombatActor loaded, later;
    ASSERT_TRUE(Load(loaded, save.bytes));
    EXPECT_EQ(loaded.m_PickupBody, nullptr);
    ILoad::RegisterPointer(static_cast<ObjectClass*>(&later), bodyId);
    loaded.RestorePointers();
    EXPECT_EQ(loaded.m_PickupBody, &later);
    EXPECT_EQ(loaded.m_BusyObject, static_cast<ObjectClass*>(&later));
    EXPECT_EQ(loaded.m_ActionQueue[0].Param1, reinterpret_cast<uintptr_t>(&later));
    loaded.m_PickupBody = nullptr;
    loaded.m_BusyObject = nullptr;

    // Something that is no entity registered under the id (a damaged record) is not taken.
    ILoad::ClearPointers();
    int32_t notAnEntity = 0;
    ILoad::RegisterPointer(&notAnEntity, bodyId);
    BaseCombatActor damaged;
    ASSERT_TRUE(Load(damaged, save.bytes));
    damaged.RestorePointers();
    EXPECT_EQ(damaged.m_PickupBody, nullptr);
    EXPECT_EQ(damaged.m_BusyObject, nullptr);
    EXPECT_EQ(damaged.m_ActionQueue[0].Param1, 0u);

    // Unknown ids warn and leave the pointers empty.
    ILoad::ClearPointers();
    BaseCombatActor lost;
    ASSERT_TRUE(Load(lost, save.bytes));
    test::LogLines log;
    lost.RestorePointers();
    EXPECT_EQ(lost.m_PickupBody, nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Failed to restore pickupbody pointer for actor (carrier).."));
    EXPECT_TRUE(log.Contains("WARNING: Failed to restore serialized event queue (4) param.."));

    // A record cut short fails, wherever it ends.
    for (size_t length = 5; length < save.bytes.size(); ++length)
    {
        std::vector<uint8_t> cut(save.bytes.begin(), save.bytes.begin() + std::ptrdiff_t(length));
        BaseCombatActor broken;
        EXPECT_FALSE(Load(broken, cut)) << length << " of " << save.bytes.size();
    }
}

// The sound of the figure's "wave" custom animation, a 3 s tone in the animation parameters, on the
// real sound manager mixed headless on the stepped clock.
class CustomAnimSounds : public ActorRecords
{
protected:
    void SetUp() override
    {
        ActorRecords::SetUp();
        // The audio layer reads its files from the disk: a folder of each test's own, since the
        // tests run side by side in processes of their own.
        m_AudioDir = std::filesystem::path(VESK_TEST_TMP_DIR) / "custom_anim_sounds" /
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(m_AudioDir);
        const std::vector<int16_t> tone(3 * 44100, 8000);
        const std::vector<uint8_t> wave = audio::MakePcmWave(audio::MakePcmFormat(1, 44100, 16), tone.data(),
                                                             tone.size() * sizeof(int16_t));
        std::ofstream(m_AudioDir / "wave_tone.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
        VFS_AddRootPath(m_AudioDir.string().c_str());
        VScriptSave::Block fx{VScriptSave::Block::Root{}};
        fx.NewBlock("channel", "actor")
            ->NewBlock("effect", "WaveTone")
            ->NewKey("audio")
            ->AddString("wave_tone.wav");
        AddFile("actor_fx.veskvs", writers::VScriptFile(fx));
        m_Sounds = std::make_unique<SoundManager>();
        ASSERT_TRUE(m_Sounds->Initialize(nullptr, -1, 0));
        ASSERT_EQ(m_Sounds->LoadSoundFXPreset("actor_fx.veskvs", S_GameSoundChannel), 0);
        m_Out =
            audio::GetHeadlessOutput(static_cast<AudioServer2*>(m_Sounds->GetAudioServer())->GetXAudio2());
        ASSERT_NE(m_Out, nullptr);

        // "wave" sounds 1.5 units above the figure; "run" has an entry without a sound.
        VScriptSave::Block params{VScriptSave::Block::Root{}};
        VScriptSave::Key* sound = params.NewBlock("Animation", "wave")->NewKey("sound");
        sound->AddString("WaveTone");
        for (float v : {0.0f, 1.5f, 0.0f})
            sound->AddFloat(v);
        params.NewBlock("Animation", "run");
        AddFile("anim_params.veskvs", writers::VScriptFile(params));
        AnimationParams::Instance().ClearAll();
        ASSERT_TRUE(AnimationParams::Instance().LoadFile("anim_params.veskvs"));
    }
    void TearDown() override
    {
        AnimationParams::Instance().ClearAll();
        m_Sounds.reset();
        VFS_RemoveRootPath(m_AudioDir.string().c_str());
        ActorRecords::TearDown();
    }
    void Start(BaseCombatActor& actor, const char* name)
    {
        ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &m_Template));
        actor.SetName(name);
        auto& animator = actor.GetAnimContext().m_AnimatorContext;
        for (int32_t b = 0; b < animator.GetNumBlenders(); ++b)
            animator.GetBlenderContext(b).m_Active = 1;
        ASSERT_STREQ(animator.GetAnimationInfo(writers::kFigWave)->m_Name, "wave");
        ASSERT_TRUE(actor.StartCustomAnimation(writers::kFigWave, 0.1f, -1, false, 0, 0.2f, false, 0));
    }
    // One frame of the character and of the sound manager's pass and mixer.
    void Frame(BaseActor* actor, float dt = 0.05f)
    {
        if (actor != nullptr)
            actor->Update(dt);
        m_Sounds->Update(dt);
        m_Sounds->WaitForPass();
        m_Out->Step(uint32_t(std::lround(dt * 100.0f)));
    }
    bool Owns(const BaseActor& actor, int32_t sound)
    {
        return sound != -1 &&
               m_Sounds->IsEffectOwnedBy(SoundEffectHandle(sound), reinterpret_cast<uintptr_t>(&actor));
    }

    // The audio layer headless on the stepped clock while the test lives.
    struct SteppedAudio
    {
        SteppedAudio()
        {
            audio::SetForceHeadlessAudio(true);
            audio::SetHeadlessClock(audio::HeadlessClock::Stepped);
        }
        ~SteppedAudio()
        {
            audio::SetHeadlessClock(audio::HeadlessClock::RealTime);
            audio::SetForceHeadlessAudio(false);
        }
    } m_Stepped;
    std::filesystem::path m_AudioDir;
    std::unique_ptr<SoundManager> m_Sounds;
    audio::HeadlessOutput* m_Out = nullptr;
};

TEST_F(CustomAnimSounds, TheSoundLastsAsLongAsTheAnimation)
{
    enum End
    {
        ITSELF,     // stopped by the character before its end
        AT_ITS_END, // played to its end on every blender
        STOPPED,
        REPLACED,
    };
    for (End end : {ITSELF, AT_ITS_END, STOPPED, REPLACED})
    {
        BaseCombatActor actor;
        actor.m_VmfNode.m_Position = Vector3(4.0f, 0.0f, 0.0f);
        actor.m_VmfNode.UpdateLocalTransform();
        Start(actor, "waver");
        const int32_t sound = actor.m_CustomAnimSound;
        ASSERT_TRUE(Owns(actor, sound)) << end;
        Frame(&actor);
        Vector3 at;
        ASSERT_TRUE(m_Sounds->GetEffectPosition(SoundEffectHandle(sound), &at)) << end;
        EXPECT_NEAR(at.x, 4.0f, 1e-4f);
        EXPECT_NEAR(at.y, 1.5f, 1e-4f); // the offset in the figure's space
        if (end == ITSELF || end == AT_ITS_END)
        {
            // The wave lasts 1.2 s, the tone 3 s.
            actor.SetFlag2(BaseActor::F2_CUSTOMANIMEND, end == ITSELF);
            for (int f = 0; f < 30 && actor.m_CustomAnimId != -1; ++f)
                Frame(&actor);
            EXPECT_EQ(actor.m_CustomAnimId, -1);
        }
        else if (end == STOPPED)
            actor.StopCustomAnimation(0.2f);
        else
            // The run has no sound: the wave's stops and none takes its place.
            ASSERT_TRUE(actor.StartCustomAnimation(writers::kFigRun, 0.3f, -1, false, 0, 0.2f, false, 0));
        EXPECT_EQ(actor.m_CustomAnimSound, -1) << end;
        for (int f = 0; f < 8; ++f)
            Frame(&actor);
        EXPECT_FALSE(m_Sounds->IsEffectValid(SoundEffectHandle(sound))) << end;
    }

    // A character that goes away takes its sound with it; one without parameters for its
    // animation plays none.
    int32_t left = -1;
    {
        BaseCombatActor actor;
        Start(actor, "gone");
        left = actor.m_CustomAnimSound;
        ASSERT_NE(left, -1);
    }
    for (int f = 0; f < 4; ++f)
        Frame(nullptr);
    EXPECT_FALSE(m_Sounds->IsEffectValid(SoundEffectHandle(left)));
    AnimationParams::Instance().ClearAll();
    BaseCombatActor silent;
    Start(silent, "silent");
    EXPECT_EQ(silent.m_CustomAnimSound, -1);
}

TEST_F(CustomAnimSounds, ALoadedGameStartsTheSoundAgainWhereTheAnimationIs)
{
    BaseCombatActor actor;
    Start(actor, "saved");
    for (int f = 0; f < 8; ++f)
        Frame(&actor); // 0.4 s into the wave
    const std::vector<uint8_t> first = Save(actor);

    BaseCombatActor loaded;
    ASSERT_TRUE(Load(loaded, first));
    EXPECT_EQ(loaded.m_CustomAnimId, writers::kFigWave);
    EXPECT_EQ(loaded.m_CustomAnimSound, -1); // not in the record
    loaded.RestorePointers();
    const int32_t again = loaded.m_CustomAnimSound;
    ASSERT_TRUE(Owns(loaded, again));
    EXPECT_NE(again, actor.m_CustomAnimSound);
    Frame(nullptr, 0.01f);
    EXPECT_NEAR(m_Sounds->GetEffectPlayPosition(SoundEffectHandle(again)), 0.4f, 0.02f);
    // Restoring again leaves one sound, and the restarted one ends with the loaded animation.
    loaded.RestorePointers();
    const int32_t last = loaded.m_CustomAnimSound;
    ASSERT_TRUE(Owns(loaded, last));
    ASSERT_NE(last, again);
    Frame(nullptr, 0.01f);
    EXPECT_FALSE(m_Sounds->IsEffectValid(SoundEffectHandle(again)));
    for (int f = 0; f < 30 && loaded.m_CustomAnimId != -1; ++f)
        Frame(&loaded);
    EXPECT_EQ(loaded.m_CustomAnimId, -1);
    for (int f = 0; f < 8; ++f)
        Frame(nullptr);
    EXPECT_FALSE(m_Sounds->IsEffectValid(SoundEffectHandle(last)));
}

// The demo's templates with the figure's state machine broken behind its file's header: the
// machine is refused with a warning, and the characters of the templates, left without one, are
// saved and read back like any other.
class BrokenMachineRecords : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        BaseTemplateManager::RemoveAll();
        BaseActorTemplate::FreeProcessTables();
        ASSERT_EQ(AnimationStateMachine::Find(writers::kDemoFigureMachinePath), nullptr);
        test::LogLines log;
        ASSERT_TRUE(test::LoadDemoCombatTemplates(
            [this](const std::string& path, writers::Bytes bytes)
            {
                if (path == writers::kDemoFigureMachinePath)
                    for (size_t i = 4; i < bytes.size(); ++i)
                        bytes[i] = uint8_t(0xA5u ^ i);
                AddFile(path, bytes);
            }));
        EXPECT_TRUE(log.Contains("WARNING: Failed to load animation state machine"));
        m_Template = BaseActorTemplate::Find("Player");
        ASSERT_NE(m_Template, nullptr);
        ASSERT_EQ(m_Template->m_StateMachine, nullptr);
    }
    void TearDown() override
    {
        ILoad::ClearPointers();
        BaseTemplateManager::RemoveAll();
        ModelTest::TearDown();
        m_Root.reset();
    }

    std::unique_ptr<RootServer> m_Root;
    BaseActorTemplate* m_Template = nullptr;
};

TEST_F(BrokenMachineRecords, ACharacterWithoutItsStateMachineIsSavedAndLoaded)
{
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, m_Template));
    actor.SetName("unanimated");
    actor.m_Health = 40;
    SerialSave save;
    ASSERT_TRUE(actor.SaveState(&save));
    BaseCombatActor loaded;
    loaded.m_Template = m_Template;
    RecordLoad load(std::vector<uint8_t>(save.bytes.begin() + 4, save.bytes.end()));
    ASSERT_TRUE(loaded.LoadState(&load));
    EXPECT_EQ(loaded.m_Health, 40);
    SerialSave again;
    ASSERT_TRUE(loaded.SaveState(&again));
    EXPECT_EQ(again.bytes, save.bytes);
}

// A world whose physics is the process's manager, loaded with the demo's configuration (its
// "Ragdoll" template and material).
class RagdollWorld : public SimpleWorld
{
public:
    IPhysicsManager* GetPhysicsManager() override { return TPhysicsManager::m_Sg; }
};

class RagdollRecords : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        InitCollisionTables();
        VScriptSave::Block config{VScriptSave::Block::Root{}};
        physicsconfig::BuildDemoConfig(config);
        AddFile("scripts\\Physics.veskvs", physicsconfig::FileBytes(config));
        ASSERT_NE(TPhysicsManager::m_Sg, nullptr);
        ASSERT_TRUE(TPhysicsManager::m_Sg->Load("scripts\\Physics.veskvs"));
        BaseTemplateManager::RemoveAll();
        BaseActorTemplate::FreeProcessTables();
        ASSERT_TRUE(test::LoadDemoCombatTemplates([this](const auto& path, const auto& bytes)
                                                  { AddFile(path, bytes); }));
        // The player's template owns the ragdoll's bone table (the guard's refers to it).
        m_Template = BaseActorTemplate::Find("Player");
        ASSERT_NE(m_Template, nullptr);
        ASSERT_NE(m_Template->m_RagdollBones, nullptr);
    }
    void TearDown() override
    {
        ILoad::ClearPointers();
        BaseTemplateManager::RemoveAll();
        ModelTest::TearDown();
        m_Root.reset();
    }
    // A figure in the world, lying as a virtual ragdoll playing the dying animation of the id.
    bool MakeDown(BaseCombatActor& actor, const char* name, int32_t dying)
    {
        if (!actor.Initialize(nullptr, nullptr, m_Template))
            return false;
        actor.SetName(name);
        actor.GetModelNode().m_World = &m_World;
        VmfAnimator::Context& ac = actor.GetAnimContext().m_AnimatorContext;
        actor.m_DyingAnim = dying >= 0 ? ac.GetAnimationInfo(dying) : nullptr;
        test::LogLines log;
        const bool down = actor.StartRagdoll(4, 0.5f, true) == 1 && actor.m_Ragdoll != nullptr;
        if (!down)
            for (const std::string& line : log.Lines())
                ADD_FAILURE() << line;
        return down;
    }
    std::vector<uint8_t> Save(BaseActor& actor)
    {
        SerialSave save;
        EXPECT_TRUE(actor.SaveState(&save));
        return save.bytes;
    }
    bool Load(BaseCombatActor& actor, const std::vector<uint8_t>& bytes)
    {
        actor.m_Template = m_Template;
        actor.GetModelNode().m_World = &m_World;
        std::vector<uint8_t> body(bytes.begin() + 4, bytes.end());
        RecordLoad load(body);
        return actor.LoadState(&load);
    }
    static std::string Differs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t from)
    {
        size_t i = from;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        return i == a.size() && a.size() == b.size() ? std::string() : "differs at " + std::to_string(i);
    }

    std::unique_ptr<RootServer> m_Root;
    RagdollWorld m_World;
    BaseActorTemplate* m_Template = nullptr;
};

TEST_F(RagdollRecords, AVirtualRagdollComesBackFromTheRecordAndReadsBackTheSame)
{
    for (int32_t dying : {-1, 0})
    {
        SCOPED_TRACE(dying);
        BaseCombatActor down;
        ASSERT_TRUE(MakeDown(down, "down", dying));
        ASSERT_EQ(down.m_Ragdoll->GetClassID(), NodeVirtualRagdollController::CLASS_ID);
        // Some way into its blend, so that the clock and the poses are not the set-up's; the node
        // where the ragdoll places it, as the frame's ragdoll pass leaves it.
        down.m_Ragdoll->UpdateAnimation(0.2f, true);
        VmfNode& node = down.GetModelNode();
        node.m_LocalMatrix = down.m_Ragdoll->GetRagdollTransform();
        node.m_Position = down.m_Ragdoll->GetRagdollPosition();
        node.m_Rotation = down.m_Ragdoll->GetRagdollOrientation();
        const std::vector<uint8_t> first = Save(down);
        WriteFuzzSeed(dying < 0 ? "virtual_ragdoll" : "virtual_ragdoll_dying", first);

        BaseCombatActor loaded;
        test::LogLines log;
        ASSERT_TRUE(Load(loaded, first));
        ASSERT_NE(loaded.m_Ragdoll, nullptr);
        EXPECT_EQ(loaded.m_Ragdoll->GetClassID(), NodeVirtualRagdollController::CLASS_ID);
        EXPECT_TRUE(loaded.HasFlag(BaseActor::F_DOWN));
        EXPECT_EQ(loaded.m_DyingAnim != nullptr, dying >= 0);
        EXPECT_FALSE(log.Contains("WARNING"));
        // Once loaded the record is stable: loaded again it gives the same bytes.
        const std::vector<uint8_t> second = Save(loaded);
        BaseCombatActor again;
        ASSERT_TRUE(Load(again, second));
        const std::vector<uint8_t> third = Save(again);
        EXPECT_EQ(Differs(second, third, 0), "");
        // The first record is of the same length; it differs only in the node's box and flags
        // and in one flag word the ragdoll's own load sets in its record.
        EXPECT_EQ(first.size(), second.size());
        again.ReleaseRagdoll();
        loaded.ReleaseRagdoll();
        down.ReleaseRagdoll();
    }
}

// A skin change of a character lying as a ragdoll starts the ragdoll again on the new model: a
// virtual one under F2_VIRTUALRAGDOLL, a simulated one otherwise.
TEST_F(RagdollRecords, ASkinChangeStartsTheRagdollAgainOnTheNewModel)
{
    for (bool virtualRagdoll : {true, false})
    {
        SCOPED_TRACE(virtualRagdoll);
        BaseCombatActor down;
        ASSERT_TRUE(MakeDown(down, "down", -1));
        down.SetFlag2(BaseActor::F2_VIRTUALRAGDOLL, virtualRagdoll);
        const INodeRagdollController* before = down.m_Ragdoll;
        ASSERT_TRUE(down.SetSkin(-2, 0, nullptr, nullptr, false));
        EXPECT_EQ(down.GetSkinNumber(), -2);
        ASSERT_NE(down.m_Ragdoll, nullptr);
        EXPECT_NE(down.m_Ragdoll, before) << "a new ragdoll";
        EXPECT_EQ(down.m_Ragdoll->GetClassID(), virtualRagdoll
                                                    ? NodeVirtualRagdollController::CLASS_ID
                                                    : uint32_t(NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL));
        down.ReleaseRagdoll();
        down.GetModelNode().m_World = nullptr;
    }
}

TEST_F(RagdollRecords, ACutRagdollRecordFailsTheLoad)
{
    BaseCombatActor down;
    ASSERT_TRUE(MakeDown(down, "down", 0));
    const std::vector<uint8_t> bytes = Save(down);
    down.ReleaseRagdoll();
    // Cut inside the ragdoll's record (the combat character's record and the character's last
    // words follow it).
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 2000);
    BaseCombatActor broken;
    test::LogLines log;
    EXPECT_FALSE(Load(broken, cut));
    EXPECT_TRUE(log.Contains("WARNING: Actor <down>: its saved ragdoll could not be restored"));
    broken.ReleaseRagdoll();
}

// The AI actor's dying animation turns a lethal shot into a virtual ragdoll playing it; a
// knock-out keeps the animation but falls as a real ragdoll; hit flag 0x80 keeps the one chosen
// before without asking.
TEST_F(RagdollRecords, TheAIActorsDyingAnimationMakesAShotAVirtualRagdoll)
{
    struct Case
    {
        uint32_t kind;
        int32_t hitFlags;
        bool virtualRagdoll;
        size_t asked;
    };
    const uint32_t head = ActorCode('H', 'E', 'A', 'D');
    for (const Case& c : {Case{2, 0, true, 1}, Case{1, 0, false, 1}, Case{4, 0x80, true, 0}})
    {
        SCOPED_TRACE(c.kind);
        BaseCombatActor guard;
        ASSERT_TRUE(guard.Initialize(nullptr, nullptr, m_Template));
        guard.SetName("guard");
        guard.GetModelNode().m_World = &m_World;
        test::AIActorChoicesDouble ai;
        ai.dying = 0;
        guard.m_AIActor = &ai;
        const VmfAnimator::Animation* first = guard.GetAnimContext().m_AnimatorContext.GetAnimationInfo(0);
        ASSERT_NE(first, nullptr);
        if (c.hitFlags & 0x80)
            guard.m_DyingAnim = first;
        const Vector3 dir(0.0f, 0.0f, 1.0f);
        EXPECT_TRUE(guard.Damage(head, c.kind, 0.0f, 1.0f, &dir, nullptr, c.hitFlags));
        EXPECT_EQ(ai.dyingAsked.size(), c.asked);
        EXPECT_EQ(guard.m_DyingAnim, first);
        EXPECT_EQ(guard.HasFlag2(BaseActor::F2_VIRTUALRAGDOLL), c.virtualRagdoll);
        ASSERT_NE(guard.m_Ragdoll, nullptr);
        EXPECT_EQ(guard.m_Ragdoll->GetClassID() == NodeVirtualRagdollController::CLASS_ID, c.virtualRagdoll);
        guard.m_AIActor = nullptr;
        guard.ReleaseRagdoll();
    }
}

} // namespace
} // namespace Vesk::kavrel
