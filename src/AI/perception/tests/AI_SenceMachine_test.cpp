// The sense machine on a real AI manager with real actors and its Space: body scheduling by
// distance, the body ring, the see-through test of block-vision boxes, hearing (loudness, delays,
// faders, rate limits, refused types), hide-body boxes, custom objects, purges, the player test
// and the save record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_SenceMachineParts.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_BoxWorld.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "World/INode.h"
#include "tests/support/FuzzSeeds.h"
#include "support/AIChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

// Puts an AI object where a test wants it (its position and facing are the object's own).
struct Placer : Object
{
    static void Place(Object* object, const Vector3& at, const Vector3& facing = Vector3(0.0f, 0.0f, 1.0f))
    {
        object->*(&Placer::m_Position) = at;
        object->*(&Placer::m_Direction) = facing;
    }
};

class PlacedPlayer : public Player
{
public:
    using Player::Player;
    void Place(const Vector3& at)
    {
        m_Position = at;
        m_SightPoint = at;
        m_Room = -1;
    }
};

class SeatingManager : public Manager
{
public:
    void SetLevel(ILevel* level) { m_Level = level; }
    PlacedPlayer* Seat(BaseEntity* entity, const Vector3& at)
    {
        auto* player = utility::new_static<PlacedPlayer>(entity, this, m_NumPlayers);
        player->Place(at);
        m_Player[m_NumPlayers++] = player;
        return player;
    }
};

// Sound types of the tests: 3 has a threat band (coefficient 1.5), the others none.
bool TestSoundTypes(Manager*, uint32_t type, sense::SoundTypeTraits& out)
{
    out = sense::SoundTypeTraits();
    if (type == 3)
        out.flags = sense::SoundTypeTraits::USE_THREAT;
    return true;
}

// The characters of a saved record come back under the ids they were saved with, for the life of
// the object.
struct RestoredIds
{
    explicit RestoredIds(const std::map<const void*, uint32_t>& ids) : own(!LoadBuffer::IsInitialized())
    {
        if (own)
            LoadBuffer::Initialize(1 << 20);
        for (const auto& [object, id] : ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
    }
    ~RestoredIds()
    {
        ILoad::ClearPointers();
        if (own)
            LoadBuffer::Dispose();
    }
    RestoredIds(const RestoredIds&) = delete;
    RestoredIds& operator=(const RestoredIds&) = delete;
    bool own;
};

// Loads a record into the sense machine as a game load does: its timers wait for the sync.
bool LoadRecord(const std::vector<uint8_t>& bytes, SenseMachine& into)
{
    test::MemoryLoad in(bytes);
    utility::Timer::ResetConnectedTimers();
    const bool ok = into.Load(&in);
    utility::Timer::SyncConnectedTimers();
    return ok;
}

class SenseMachineTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        SetAITime(10.0f);
        SeedRand(1);
        manager = std::make_unique<SeatingManager>();
        EXPECT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        senses = dynamic_cast<SenseMachine*>(manager->GetComponentSlot(COMPONENT_SENSE_MACHINE));
        ASSERT_NE(senses, nullptr);
        actors = manager->GetComponent<ActorManager>();
        objects = manager->GetComponent<ObjectsManager>();
        sense::SetSoundTypeLookup(&TestSoundTypes);
    }
    void TearDown() override
    {
        sense::SetSoundTypeLookup(nullptr);
        while (actors != nullptr && actors->NumActors() > 0)
            actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        for (auto& client : clients)
            delete client->m_Node;
        manager.reset();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }
    // An enabled actor standing at the point, looking along +z, its eye 10 above its feet.
    Actor* MakeActor(const Vector3& at)
    {
        clients.push_back(std::make_unique<BaseCombatActor>());
        BaseCombatActor& client = *clients.back();
        client.m_Node = new INode();
        client.m_Node->m_LocalMatrix.SetTranslationPart(at);
        Actor* actor = actors->CreateActor(&client, nullptr);
        if (actor == nullptr)
            return nullptr;
        client.m_AIActor = actor;
        actor->Enable();
        Placer::Place(actor, at);
        actor->GetHead().m_HeadState.Position = at + Vector3(0.0f, 10.0f, 0.0f);
        // The eye's heading as the senses read it: the look along +z.
        actor->GetHead().m_HeadState.Yaw = utility::Angle(Vector3(0.0f, 0.0f, 1.0f));
        return actor;
    }
    // A dead body lying at the point, with its dead-body record.
    Object* MakeBody(const Vector3& at)
    {
        bodies.push_back(std::make_unique<BaseEntity>());
        DeadBodyInfo* record = objects->AddDeadBody(bodies.back().get());
        Object* body = objects->GetObject(Object::OBJECT_TYPE_BODY, bodies.back().get());
        if (record != nullptr)
            record->position = at;
        if (body != nullptr)
            Placer::Place(body, at);
        return body;
    }
    uint32_t EventsOf(const Actor* actor, int32_t kind) const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < actor->NumEvents(); ++i)
            n += actor->GetEvent(i).kind == kind;
        return n;
    }
    const Actor::Event* LastEvent(const Actor* actor, int32_t kind) const
    {
        for (uint32_t i = actor->NumEvents(); i-- > 0;)
            if (actor->GetEvent(i).kind == kind)
                return &actor->GetEvent(i);
        return nullptr;
    }
    void DrainRing()
    {
        while (senses->NumBodyPairs() > 0)
            senses->ProcessBodyRing();
    }

    std::unique_ptr<SeatingManager> manager;
    SenseMachine* senses = nullptr;
    ActorManager* actors = nullptr;
    ObjectsManager* objects = nullptr;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
    std::vector<std::unique_ptr<BaseEntity>> bodies;
};

TEST_F(SenseMachineTest, BodiesWithin50AreAlwaysScheduledAndFartherOnesByARisingChance)
{
    Actor* actor = MakeActor(Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(actor, nullptr);
    ASSERT_FLOAT_EQ(actor->GetSense().GetCone(0).m_fRange, 500.0f);
    struct Case
    {
        Vector3 at;
        uint32_t atLeast, atMost; // of 200 tries
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 50.0f}, 200, 200},    // exactly 50 ahead: always
        {{0.0f, 0.0f, 50.1f}, 0, 2},        // just past 50: almost never
        {{0.0f, 0.0f, -40.0f}, 200, 200},   // behind, within 50: always
        {{0.0f, 0.0f, -101.0f}, 0, 0},      // behind beyond 100: never
        {{0.0f, 0.0f, 490.0f}, 180, 200},   // near the sight range: almost always
        {{0.0f, 0.0f, 511.0f}, 0, 0},       // past range + 10: never
    };
    for (const Case& c : cases)
    {
        Object* body = MakeBody(c.at);
        ASSERT_NE(body, nullptr);
        SeedRand(7);
        uint32_t queued = 0;
        for (int i = 0; i < 200; ++i)
        {
            ASSERT_TRUE(senses->ScheduleBodies(actor));
            queued += senses->NumBodyPairs();
            DrainRing();
        }
        EXPECT_GE(queued, c.atLeast) << c.at.z;
        EXPECT_LE(queued, c.atMost) << c.at.z;
        objects->RemoveObject(bodies.back().get());
    }

    // A body in a hiding place, or too dark to see, is never scheduled.
    Object* body = MakeBody(Vector3(0.0f, 0.0f, 20.0f));
    body->GetDeadBodyObject()->flags |= DeadBodyInfo::F_HIDDEN;
    senses->ScheduleBodies(actor);
    EXPECT_EQ(senses->NumBodyPairs(), 0u);
    body->GetDeadBodyObject()->flags = 0;
    body->GetDeadBodyObject()->light = 0.005f;
    senses->ScheduleBodies(actor);
    EXPECT_EQ(senses->NumBodyPairs(), 0u);
}

TEST_F(SenseMachineTest, TheRingHolds1024PairsOnceEachAndTakes16AStep)
{
    std::vector<Actor*> watchers;
    std::vector<Object*> dead;
    for (int i = 0; i < 32; ++i)
    {
        watchers.push_back(MakeActor(Vector3(float(i), 0.0f, 0.0f)));
        dead.push_back(MakeBody(Vector3(float(i), 0.0f, 30.0f)));
        ASSERT_NE(watchers.back(), nullptr);
        ASSERT_NE(dead.back(), nullptr);
    }
    for (Actor* a : watchers)
        for (Object* b : dead)
            ASSERT_TRUE(senses->QueueBodyPair(a, b));
    EXPECT_EQ(senses->NumBodyPairs(), 1024u);
    EXPECT_FALSE(senses->QueueBodyPair(watchers[0], dead[0])) << "full comes first";
    EXPECT_FALSE(senses->ScheduleBodies(watchers[0])) << "full";

    senses->ProcessBodyRing();
    EXPECT_EQ(senses->NumBodyPairs(), 1008u);
    EXPECT_TRUE(senses->QueueBodyPair(watchers[31], dead[31])) << "queued already";
    EXPECT_EQ(senses->NumBodyPairs(), 1008u);
    // The first actor's remaining pairs are nulled when he goes, and still count in a step.
    senses->OnEvent(2, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, watchers[0]),
                    utility::Variant());
    const uint32_t eventsBefore = watchers[0]->NumEvents();
    senses->ProcessBodyRing();
    EXPECT_EQ(senses->NumBodyPairs(), 992u);
    EXPECT_EQ(watchers[0]->NumEvents(), eventsBefore);
    EXPECT_EQ(senses->GetBodyPair(0).actor, watchers[1]);
    EXPECT_EQ(senses->QueueBodyPair(watchers[0], dead[0]), true);
    EXPECT_EQ(senses->NumBodyPairs(), 993u);
}

TEST_F(SenseMachineTest, ABodyInAHideBoxIsSeenOnlyFromInsideIt)
{
    Actor* outside = MakeActor(Vector3(0.0f, 0.0f, 0.0f));
    Actor* inside = MakeActor(Vector3(0.0f, 0.0f, 25.0f));
    Object* body = MakeBody(Vector3(0.0f, 0.0f, 30.0f));
    senses->AddHideBodyBox(0, Box3{Vector3(-10.0f, -5.0f, 20.0f), Vector3(10.0f, 30.0f, 30.0f)});
    EXPECT_TRUE(senses->IsBodyHidden(Vector3(0.0f, 0.0f, 30.0f))) << "bounds count";
    EXPECT_FALSE(senses->IsBodyHidden(Vector3(0.0f, 0.0f, 30.01f)));
    senses->QueueBodyPair(outside, body);
    senses->QueueBodyPair(inside, body);
    senses->ProcessBodyRing();
    EXPECT_EQ(EventsOf(outside, Actor::EVENT_SEE_BODY), 0u);
    EXPECT_EQ(EventsOf(inside, Actor::EVENT_SEE_BODY), 1u);

    // Unnamed boxes pile up; a named one replaces its namesake.
    senses->AddHideBodyBox(0, Box3{Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f)});
    senses->AddHideBodyBox(StringToFourCC("HB"), Box3{Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f)});
    senses->AddHideBodyBox(StringToFourCC("HB  "), Box3{Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 2.0f, 2.0f)});
    EXPECT_EQ(senses->NumHideBodyBoxes(), 3u);
    senses->RemoveHideBodyBox(StringToFourCC("HB"));
    EXPECT_EQ(senses->NumHideBodyBoxes(), 2u);
}

TEST_F(SenseMachineTest, BoxesStopSightByDensityDistanceAndCrossing)
{
    Actor* actor = MakeActor(Vector3(0.0f, 0.0f, 0.0f));
    const Vector3 eye(0.0f, 10.0f, 0.0f);
    struct Case
    {
        const char* what;
        Box3 box;
        float density;
        Vector3 target;
        float lowest, highest; // share of 400 lines stopped
    };
    const Box3 wall{Vector3(-20.0f, 0.0f, 40.0f), Vector3(20.0f, 30.0f, 60.0f)};
    const Case cases[] = {
        {"opaque, near", wall, 1.0f, {0.0f, 10.0f, 80.0f}, 1.0f, 1.0f},
        {"opaque, far", wall, 1.0f, {0.0f, 10.0f, 450.0f}, 1.0f, 1.0f},
        {"density 0, short line", wall, 0.0f, {0.0f, 10.0f, 90.0f}, 0.0f, 0.0f},
        {"density 0, beyond far", wall, 0.0f, {0.0f, 10.0f, 520.0f}, 0.78f, 0.92f},     // W = 0.85
        {"density 0.5, ends inside", wall, 0.5f, {0.0f, 10.0f, 50.0f}, 0.36f, 0.49f},  // 0.5 W
        // Through two corners: three sides meet the line there, two crossings count.
        {"density 0, corner to corner", Box3{Vector3(10.0f, 0.0f, 10.0f), Vector3(30.0f, 30.0f, 30.0f)}, 0.0f,
         {40.0f, 10.0f, 40.0f}, 0.0f, 0.0f},
        // Across a flat box (no depth): the plain chance, never a division by its zero depth.
        {"flat, density 0.5", Box3{Vector3(-20.0f, 0.0f, 50.0f), Vector3(20.0f, 30.0f, 50.0f)}, 0.5f,
         {0.0f, 10.0f, 80.0f}, 0.36f, 0.49f},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(senses->AddBlockVisionBox(StringToFourCC("BOX"), c.box, c.density, 1.0f, false)) << c.what;
        ASSERT_EQ(senses->NumBlockVisionBoxes(), 1u) << "the named box replaces its namesake";
        uint32_t stopped = 0;
        for (int i = 0; i < 400; ++i)
            stopped += senses->CanSeeThrough(actor, eye, c.target, nullptr) ? 0 : 1;
        EXPECT_GE(float(stopped) / 400.0f, c.lowest) << c.what;
        EXPECT_LE(float(stopped) / 400.0f, c.highest) << c.what;
    }
    // Along the box's long side, climbing: the crossing's length counts in three dimensions
    // (L = 62.5 over a width of 10 gives 2 * 0.5 * 6.25 / 7.25 * 0.85 = 0.733).
    ASSERT_TRUE(senses->AddBlockVisionBox(StringToFourCC("BOX"),
                                          Box3{Vector3(-5.0f, -10.0f, 20.0f), Vector3(5.0f, 100.0f, 70.0f)}, 0.5f,
                                          1.0f, false));
    uint32_t stopped = 0;
    for (int i = 0; i < 4000; ++i)
        stopped += senses->CanSeeThrough(actor, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 60.0f, 80.0f), nullptr) ? 0 : 1;
    EXPECT_NEAR(float(stopped) / 4000.0f, 0.733f, 0.03f);
    // Densities of 0.99 and more make a box opaque.
    ASSERT_TRUE(senses->AddBlockVisionBox(StringToFourCC("BOX"), wall, 0.99f, 0.99f, false));
    EXPECT_EQ(senses->GetBlockVisionBox(0)->flags, 0u);
    ASSERT_TRUE(senses->AddBlockVisionBox(StringToFourCC("BOX"), wall, 1.0f, 0.98f, false));
    EXPECT_EQ(senses->GetBlockVisionBox(0)->flags, uint32_t(SenseMachine::BlockVisionBox::F_SEE_THROUGH));
    // A line that misses the box is never stopped.
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(senses->CanSeeThrough(actor, eye, Vector3(100.0f, 10.0f, 0.0f), nullptr));
    senses->RemoveBlockVisionBox(StringToFourCC("BOX"));
    EXPECT_EQ(senses->NumBlockVisionBoxes(), 0u);
    senses->RemoveBlockVisionBox(StringToFourCC("NONE"));

    // A box the Space cannot hold is refused, not kept unseen.
    EXPECT_FALSE(senses->AddBlockVisionBox(0, Box3{Vector3(9000.0f, 0.0f, 0.0f), Vector3(9010.0f, 5.0f, 5.0f)},
                                           1.0f, 1.0f, false));
    EXPECT_EQ(senses->NumBlockVisionBoxes(), 0u);
    EXPECT_TRUE(Logged("WARNING: Block vision box"));
}

TEST_F(SenseMachineTest, LoudnessFallsAcrossTheThreatBandAndFarListenersHearLater)
{
    Actor* listener = MakeActor(Vector3(0.0f, 0.0f, 0.0f));
    const Sound threat{Vector3(0.0f, 0.0f, 100.0f), 100.0f, 3};
    struct Case
    {
        float traced;
        bool heard;
        float loudness;
    };
    for (const Case& c : {Case{100.0f, true, 1.0f}, Case{125.0f, true, 0.5f}, Case{150.0f, true, 0.0f},
                          Case{150.5f, false, 0.0f}})
    {
        const uint32_t before = EventsOf(listener, Actor::EVENT_SOUND);
        senses->HearSound(threat, nullptr, listener, c.traced, 0.0f);
        senses->ProcessActorEventDelays();
        SetAITime(GetAITime() + 1.0f);
        senses->ProcessActorEventDelays();
        ASSERT_EQ(EventsOf(listener, Actor::EVENT_SOUND), before + (c.heard ? 1u : 0u)) << c.traced;
        if (c.heard)
        {
            EXPECT_NEAR(LastEvent(listener, Actor::EVENT_SOUND)->time, c.loudness, 1e-5f) << c.traced;
            EXPECT_EQ(LastEvent(listener, Actor::EVENT_SOUND)->value, 3);
        }
    }

    // The cheat "silence" hides the player's movement (type 1) and nothing else.
    manager->SetCheatFlags(IManager::CHEAT_SILENCE);
    for (const uint32_t type : {1u, 2u})
    {
        const uint32_t heard = EventsOf(listener, Actor::EVENT_SOUND);
        senses->HearSound(Sound{Vector3(0.0f, 0.0f, 0.0f), 100.0f, type}, nullptr, listener, 10.0f, 0.0f);
        EXPECT_EQ(EventsOf(listener, Actor::EVENT_SOUND), heard + (type == 1 ? 0u : 1u)) << type;
    }
    manager->SetCheatFlags(0);

    // 36 units at 3600 a second: at once; 360: the first step more than 0.1 s later.
    const Sound plain{Vector3(0.0f, 0.0f, 0.0f), 500.0f, 1};
    senses->HearSound(plain, nullptr, listener, 36.0f, 0.0f);
    EXPECT_EQ(senses->NumActorEventDelays(), 0u);
    const uint32_t before = EventsOf(listener, Actor::EVENT_SOUND);
    senses->HearSound(plain, nullptr, listener, 360.0f, 0.0f);
    EXPECT_EQ(EventsOf(listener, Actor::EVENT_SOUND), before);
    ASSERT_EQ(senses->NumActorEventDelays(), 1u);
    const float heardAt = GetAITime();
    SetAITime(heardAt + 0.09f);
    senses->ProcessActorEventDelays();
    EXPECT_EQ(senses->NumActorEventDelays(), 1u) << "not yet 0.1 s";
    SetAITime(heardAt + 0.11f);
    senses->ProcessActorEventDelays();
    EXPECT_EQ(senses->NumActorEventDelays(), 0u);
    EXPECT_EQ(EventsOf(listener, Actor::EVENT_SOUND), before + 1);

    // A listener that goes takes his delayed sounds with him.
    senses->HearSound(plain, nullptr, listener, 360.0f, 0.0f);
    senses->OnEvent(1, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, listener),
                    utility::Variant());
    EXPECT_EQ(senses->NumActorEventDelays(), 0u);
}

TEST_F(SenseMachineTest, FadersDampByDistanceFromTheirCentre)
{
    senses->AddSoundFader(StringToFourCC("F2D"), Vector3(0.0f, 0.0f, 0.0f), 50.0f, 100.0f, 0xFFFFFFFFu,
                          SenseMachine::SoundFader::F_2D);
    senses->AddSoundFader(StringToFourCC("F3D"), Vector3(300.0f, 0.0f, 0.0f), 50.0f, 100.0f, 0xFFFFFFFFu, 0);
    struct Case
    {
        Vector3 at;
        uint32_t type;
        float damping;
    };
    const Case cases[] = {
        {{10.0f, 25.0f, 0.0f}, 1, 45.0f},   // 2D: 25 above counts by the horizontal distance
        {{10.0f, 26.0f, 0.0f}, 1, 0.0f},    // 26 above: not damped
        {{0.0f, 0.0f, 0.0f}, 1, 50.0f},     // the centre: the full amount
        {{310.0f, 0.0f, 0.0f}, 1, 45.0f},   // 3D
        {{300.0f, 60.0f, 80.0f}, 1, 0.0f},  // inside the cube, 100 away: nothing left
        {{300.0f, 30.0f, 40.0f}, 1, 25.0f}, // 50 away over all three axes: half
        {{310.0f, 0.0f, 0.0f}, 20, 0.0f},   // type 20: no fader damps it
        {{310.0f, 0.0f, 0.0f}, 15, 45.0f},  // type 15 still is
        {{500.0f, 0.0f, 0.0f}, 1, 0.0f},    // outside every box
    };
    for (const Case& c : cases)
        EXPECT_NEAR(senses->FaderDamping(c.at, c.type), c.damping, 1e-4f) << c.at.x << " " << c.at.y << " t" << c.type;
    // The same id updates the fader; removing it leaves the other.
    senses->AddSoundFader(StringToFourCC("F2D"), Vector3(0.0f, 0.0f, 0.0f), 10.0f, 100.0f, 0xFFFFu, 0);
    EXPECT_EQ(senses->NumSoundFaders(), 2u);
    EXPECT_NEAR(senses->FaderDamping(Vector3(0.0f, 0.0f, 0.0f), 1), 10.0f, 1e-5f);
    senses->RemoveSoundFader(StringToFourCC("F2D"));
    EXPECT_EQ(senses->NumSoundFaders(), 1u);
}

TEST_F(SenseMachineTest, ExtendedSoundsQueueByTypeWithRateLimitsAndRefuseTypesPast31)
{
    SoundEx step;
    step.position = Vector3(0.0f, 0.0f, 0.0f);
    step.fRadius = 50.0f;
    step.type = 1;
    step.flags = SoundEx::F_RATE_LIMITED;
    step.interval = 0.25f;
    senses->AddSoundEx(step);
    SetAITime(GetAITime() + 0.25f);
    senses->AddSoundEx(step);
    EXPECT_EQ(senses->NumSoundsEx(1), 1u) << "0.25 s apart: dropped";
    SetAITime(GetAITime() + 0.26f);
    senses->AddSoundEx(step);
    EXPECT_EQ(senses->NumSoundsEx(1), 2u) << "0.26 s after the last accepted one";
    step.flags = SoundEx::F_RESET_QUEUE;
    senses->AddSoundEx(step);
    EXPECT_EQ(senses->NumSoundsEx(1), 1u);

    for (const uint32_t type : {32u, 40u, 0xFFFFFFFFu})
    {
        step.type = type;
        senses->AddSoundEx(step);
        senses->AddSound(Sound{step.position, 10.0f, type});
    }
    EXPECT_EQ(senses->NumSounds(), 0u);
    EXPECT_TRUE(Logged("WARNING: Sound of type 32 refused"));
    EXPECT_TRUE(Logged("WARNING: Sound of type 4294967295 refused"));
    EXPECT_EQ(senses->GetBusyCount(), 0) << "lowered also when a sound is refused";
    senses->ProcessSounds();
    EXPECT_EQ(senses->NumSoundsEx(1), 0u);
}

TEST_F(SenseMachineTest, CustomObjectsAndPairsKeepOneEntryPerIdAndGoWithTheirObjects)
{
    Actor* guard = MakeActor(Vector3(0.0f, 0.0f, 0.0f));
    Actor* friendActor = MakeActor(Vector3(0.0f, 0.0f, 30.0f));
    Object* crate = MakeBody(Vector3(0.0f, 0.0f, 20.0f));
    senses->AddCustomObject(crate, StringToFourCC("CR"), true);
    senses->AddCustomObject(Vector3(1.0f, 2.0f, 3.0f), StringToFourCC("CR  "), false);
    ASSERT_EQ(senses->NumCustomObjects(), 1u);
    EXPECT_EQ(senses->GetCustomObject(0).pObject, crate) << "the point form keeps the bound object";
    EXPECT_EQ(senses->GetCustomObject(0).dwFlags, 0u);
    senses->AddCustomObject(Vector3(5.0f, 0.0f, 5.0f), StringToFourCC("PT"), false);
    EXPECT_TRUE(senses->HasCustomObject(StringToFourCC("PT")));
    EXPECT_FALSE(senses->RemoveCustomObject(StringToFourCC("NO")));

    senses->AddSeeCustomActorPair(guard, friendActor);
    senses->AddSeeCustomActorPair(guard, friendActor);
    EXPECT_EQ(senses->NumSeeCustomActorPairs(), 1u);
    senses->SetWatchActor(crate);

    // The crate goes: its custom object and the watch go; the pair stays.
    senses->OnEvent(0, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, crate), utility::Variant());
    EXPECT_EQ(senses->NumCustomObjects(), 1u);
    EXPECT_FALSE(senses->HasCustomObject(StringToFourCC("CR")));
    EXPECT_EQ(senses->GetWatchedObject(), nullptr);
    EXPECT_EQ(senses->NumSeeCustomActorPairs(), 1u);
    // The pair is tested at every pair step.
    senses->CheckSeeCustomActorPairs();
    EXPECT_EQ(EventsOf(guard, Actor::EVENT_SEE_ACTOR), 1u);
    senses->RemoveSeeCustomActorPair(guard, friendActor);
    EXPECT_EQ(senses->NumSeeCustomActorPairs(), 0u);
}

TEST_F(SenseMachineTest, EveryActiveActorGetsOnePlayerResultAStepAndInvisibilityHidesThePlayer)
{
    BaseEntity playerEntity;
    manager->Seat(&playerEntity, Vector3(0.0f, 10.0f, 40.0f));
    Actor* guard = MakeActor(Vector3(0.0f, 0.0f, 0.0f));
    actors->UpdateEnabling();
    ASSERT_EQ(actors->NumEnabledActors(), 1u);
    struct Case
    {
        uint32_t cheats;
        int32_t seen;
    };
    for (const Case& c : {Case{0, 1}, Case{IManager::CHEAT_INVISIBLE, 0}, Case{IManager::CHEAT_SILENCE, 1}})
    {
        manager->SetCheatFlags(c.cheats);
        const uint32_t before = EventsOf(guard, Actor::EVENT_ENEMY_INFO);
        senses->UpdateVision();
        ASSERT_EQ(EventsOf(guard, Actor::EVENT_ENEMY_INFO), before + 1) << c.cheats;
        EXPECT_EQ(LastEvent(guard, Actor::EVENT_ENEMY_INFO)->flag, c.seen) << c.cheats;
        EXPECT_EQ(senses->GetPlayerCursor(), 0u) << "one player";
    }
    manager->SetCheatFlags(0);

    // Two players take turns; when the second goes, the cursor comes back within the one left.
    BaseEntity secondEntity;
    manager->Seat(&secondEntity, Vector3(0.0f, 10.0f, 60.0f));
    senses->UpdateVision();
    EXPECT_EQ(senses->GetPlayerCursor(), 1u);
    EXPECT_EQ(LastEvent(guard, Actor::EVENT_ENEMY_INFO)->object, manager->GetPlayer(1));
    manager->RemovePlayer(&secondEntity);
    ASSERT_EQ(manager->GetNumPlayers(), 1u);
    senses->UpdateVision();
    EXPECT_EQ(senses->GetPlayerCursor(), 0u);
    EXPECT_EQ(LastEvent(guard, Actor::EVENT_ENEMY_INFO)->object, manager->GetPlayer(0));
    EXPECT_EQ(LastEvent(guard, Actor::EVENT_ENEMY_INFO)->flag, 1);
}

// The see-custom-actor pairs are tested on the first step and then once more than 0.05 s have
// passed; the watched object only when its own timer (0.55 s) fires.
TEST_F(SenseMachineTest, ThePairAndWatchTestsRunOnTheirTimers)
{
    Actor* guard = MakeActor(Vector3(0.0f, 0.0f, 0.0f));
    Actor* mate = MakeActor(Vector3(0.0f, 0.0f, 40.0f));
    actors->UpdateEnabling();
    senses->AddSeeCustomActorPair(guard, mate);
    struct Step
    {
        float dt;
        uint32_t seen;
    };
    for (const Step& step : {Step{0.0f, 1}, Step{0.03f, 1}, Step{0.03f, 2}, Step{0.04f, 2}})
    {
        SetAITime(GetAITime() + step.dt);
        senses->UpdateVision();
        EXPECT_EQ(EventsOf(guard, Actor::EVENT_SEE_ACTOR), step.seen) << GetAITime();
    }
    senses->RemoveSeeCustomActorPair(guard, mate);
    senses->SetWatchActor(mate);
    const uint32_t before = EventsOf(guard, Actor::EVENT_SEE_ACTOR);
    for (int i = 0; i < 20; ++i) // 0.4 s more: the watch timer, fired on the first step, waits
    {
        SetAITime(GetAITime() + 0.02f);
        senses->UpdateVision();
    }
    EXPECT_EQ(EventsOf(guard, Actor::EVENT_SEE_ACTOR), before);
}

TEST_F(SenseMachineTest, TheLevelsChunkPlacesItsBoxesAndFadersOnlyWhenTheLevelIsFresh)
{
    aichunk::GlobalData data;
    data.version = 0x1005;
    data.boundsMin = {-60.0f, -20.0f, -60.0f};
    data.boundsMax = {60.0f, 30.0f, 60.0f};
    data.visionBoxes.push_back({StringToFourCC("HDGE"), {-8.0f, 0.0f, 6.0f}, {-2.0f, 1.5f, 7.0f}, 1.0f, 1.0f, 0});
    data.visionBoxes.push_back({StringToFourCC("BALL"), {10.0f, 0.0f, 10.0f}, {12.0f, 2.0f, 12.0f}, 0.5f, 0.5f, 1});
    data.visionBoxes.push_back({StringToFourCC("AWAY"), {100.0f, 0.0f, 0.0f}, {110.0f, 2.0f, 2.0f}, 1.0f, 1.0f, 0});
    data.faders.push_back({StringToFourCC("HUMM"), {10.0f, 0.0f, -10.0f}, 30.0f, 40.0f, "2D,loop"});
    data.faders.push_back({StringToFourCC("RDIO"), {-4.0f, 1.0f, 3.0f}, 6.0f, 12.0f, "music"});
    data.hideBodyBoxes.push_back({StringToFourCC("BUSH"), {12.0f, 0.0f, 12.0f}, {15.0f, 2.0f, 15.0f}});
    const std::vector<uint8_t> body = aichunk::GlobalBody(data);
    {
        test::MemoryLoad restoring(body);
        ASSERT_TRUE(manager->LoadGlobalData(&restoring, 0, true));
    }
    EXPECT_EQ(senses->NumBlockVisionBoxes() + senses->NumSoundFaders() + senses->NumHideBodyBoxes(), 0u)
        << "a restored game brings its own";
    test::MemoryLoad fresh(body);
    ASSERT_TRUE(manager->LoadGlobalData(&fresh, 0, false));
    ASSERT_EQ(senses->NumBlockVisionBoxes(), 2u) << "the box outside the level's bounds is refused";
    EXPECT_TRUE(Logged("WARNING: Block vision box (100 0 0)-(110 2 2) lies outside the AI space: refused"));
    EXPECT_EQ(senses->GetBlockVisionBox(0)->flags, 0u) << "opaque";
    EXPECT_EQ(senses->GetBlockVisionBox(1)->flags,
              uint32_t(SenseMachine::BlockVisionBox::F_SEE_THROUGH | SenseMachine::BlockVisionBox::F_SPHERICAL));
    ASSERT_EQ(senses->NumSoundFaders(), 2u);
    EXPECT_EQ(senses->GetSoundFader(0).flags, uint32_t(SenseMachine::SoundFader::F_2D));
    EXPECT_EQ(senses->GetSoundFader(0).mask, 0xFFFFu);
    EXPECT_NEAR(senses->FaderDamping(Vector3(10.0f, 0.0f, -10.0f), 4), 30.0f, 1e-5f) << "amount, then radius";
    EXPECT_EQ(senses->GetSoundFader(1).flags, 0u);
    EXPECT_TRUE(senses->IsBodyHidden(Vector3(13.0f, 1.0f, 13.0f)));

    // The hedge stops a guard's sight through it, whatever the distance.
    Actor* guard = MakeActor(Vector3(-5.0f, 0.0f, 0.0f));
    EXPECT_FALSE(senses->CanSeeThrough(guard, Vector3(-5.0f, 1.0f, 0.0f), Vector3(-5.0f, 1.0f, 12.0f), nullptr));
    EXPECT_TRUE(senses->CanSeeThrough(guard, Vector3(-5.0f, 1.0f, 0.0f), Vector3(5.0f, 1.0f, 0.0f), nullptr));
}

TEST_F(SenseMachineTest, SaveLoadSaveGivesTheSameBytes)
{
    Actor* guard = MakeActor(Vector3(0.0f, 0.0f, 0.0f));
    senses->AddBlockVisionBox(StringToFourCC("HDGE"), Box3{Vector3(-5.0f, 0.0f, 20.0f), Vector3(5.0f, 8.0f, 22.0f)},
                              0.6f, 0.9f, false);
    senses->AddBlockVisionBox(0, Box3{Vector3(30.0f, 0.0f, 30.0f), Vector3(40.0f, 8.0f, 40.0f)}, 1.0f, 1.0f, true);
    senses->AddSoundFader(StringToFourCC("HUM"), Vector3(1.0f, 2.0f, 3.0f), 40.0f, 80.0f, 0xFFFFu,
                          SenseMachine::SoundFader::F_2D);
    senses->AddHideBodyBox(StringToFourCC("HIDE"), Box3{Vector3(0.0f, 0.0f, 0.0f), Vector3(4.0f, 4.0f, 4.0f)});
    senses->AddCustomObject(Vector3(5.0f, 0.0f, 5.0f), StringToFourCC("PT"), false);
    senses->AddSeeCustomActorPair(guard, MakeActor(Vector3(0.0f, 0.0f, 40.0f)));
    senses->AddSound(Sound{Vector3(1.0f, 0.0f, 1.0f), 30.0f, 4});
    SoundEx ex;
    ex.type = 7;
    ex.fRadius = 20.0f;
    ex.flags = SoundEx::F_RATE_LIMITED;
    ex.interval = 0.5f;
    ex.spare = 9;
    senses->AddSoundEx(ex);
    senses->HearSound(Sound{Vector3(0.0f, 0.0f, 0.0f), 500.0f, 1}, nullptr, guard, 360.0f, 0.0f);
    senses->UpdateVision();                  // the pacing timers start
    senses->QueueBodyPair(nullptr, nullptr); // a pair whose actor and body went

    test::SerialSave first;
    ASSERT_TRUE(senses->Save(&first));
    EXPECT_TRUE(::Vesk::test::WriteFuzzSeed("ai_sense_machine", "full", first.bytes));
    // The guard's character comes back under the id it was saved with.
    const RestoredIds restored(first.ids);
    {
        SenseMachine copy(manager.get());
        ASSERT_TRUE(LoadRecord(first.bytes, copy));
        EXPECT_EQ(copy.NumBlockVisionBoxes(), 2u);
        EXPECT_EQ(copy.NumSoundQueues(), 32u);
        EXPECT_EQ(copy.NumBodyPairs(), 1u) << "a null pair comes back as one";
        EXPECT_EQ(copy.NumSeeCustomActorPairs(), 1u);
        ASSERT_EQ(copy.NumActorEventDelays(), 1u);
        test::SerialSave second;
        second.ids = first.ids;
        ASSERT_TRUE(copy.Save(&second));
        EXPECT_EQ(second.bytes, first.bytes);
    }

    // More than 32 extended-sound queues fail the load: the count follows the 'e' mark.
    std::vector<uint8_t> bad = first.bytes;
    bool patched = false;
    for (size_t i = 0; i + 4 < bad.size() && !patched; ++i)
        if (bad[i] == 'e' && bad[i + 1] == 32 && bad[i + 2] == 0 && bad[i + 3] == 0 && bad[i + 4] == 0)
        {
            bad[i + 1] = 33;
            patched = true;
        }
    ASSERT_TRUE(patched);
    {
        SenseMachine copy(manager.get());
        EXPECT_FALSE(LoadRecord(bad, copy));
        EXPECT_EQ(copy.NumSoundQueues(), 32u) << "the queues stay usable";
    }
    // Cut short anywhere, the record fails and nothing is lost or left unowned.
    for (const size_t cut : {size_t(0), size_t(5), first.bytes.size() / 2, first.bytes.size() - 1})
    {
        SenseMachine copy(manager.get());
        EXPECT_FALSE(
            LoadRecord(std::vector<uint8_t>(first.bytes.begin(), first.bytes.begin() + long(cut)), copy))
            << cut;
    }
}

TEST_F(SenseMachineTest, ARecordWithFewerSoundTypeTimersStillRateLimitsEveryType)
{
    test::SerialSave record;
    ASSERT_TRUE(senses->Save(&record));
    // After the 'e' mark: 32 empty queues, then the timer count and 32 unstarted timers (each its
    // state byte and its end mark).
    std::vector<uint8_t> bytes = record.bytes;
    std::vector<uint8_t> queues = {'e', 32, 0, 0, 0};
    queues.resize(queues.size() + 32 * 4, 0);
    const std::vector<uint8_t> timers = {32, 0, 0, 0};
    queues.insert(queues.end(), timers.begin(), timers.end());
    const auto at = std::search(bytes.begin(), bytes.end(), queues.begin(), queues.end());
    ASSERT_NE(at, bytes.end());
    const size_t count = size_t(at - bytes.begin()) + queues.size() - 4;
    ASSERT_GE(bytes.size(), count + 4 + 32 * 2);
    ASSERT_EQ(bytes[count + 4], 0);
    ASSERT_EQ(bytes[count + 5], 't');
    bytes[count] = 2; // two timers kept, thirty left out
    bytes.erase(bytes.begin() + long(count + 4 + 2 * 2), bytes.begin() + long(count + 4 + 32 * 2));

    for (const bool whole : {true, false})
    {
        SenseMachine copy(manager.get());
        std::vector<uint8_t> loaded = bytes;
        if (!whole)
            loaded[count] = 33; // more than there are: the load fails
        EXPECT_EQ(LoadRecord(loaded, copy), whole);
        SoundEx step;
        step.fRadius = 50.0f;
        step.type = 20;
        step.flags = SoundEx::F_RATE_LIMITED;
        step.interval = 0.25f;
        copy.AddSoundEx(step);
        copy.AddSoundEx(step);
        EXPECT_EQ(copy.NumSoundsEx(20), 1u) << "a type past the record's timers is paced too";
    }
}

// A world of one room whose area handles are those of one run of the level: the room keeps its
// persistent id (7) from run to run, its handle is the run's base plus that id.
class RunWorld : public testkit::BoxWorld
{
public:
    explicit RunWorld(uint32_t base) : m_Base(base)
    {
        rooms[base + 7] = Box3{Vector3(-10.0f, -5.0f, -10.0f), Vector3(10.0f, 20.0f, 10.0f)};
    }
    int32_t GetAreaID(WorldHandle area) override
    {
        return rooms.count(area) != 0 ? int32_t(area - m_Base) : -1;
    }
    WorldHandle FindAreaByID(int32_t id) override
    {
        return id >= 0 && rooms.count(m_Base + uint32_t(id)) != 0 ? m_Base + uint32_t(id)
                                                                  : WorldHandle(VESK_INVALID);
    }

private:
    uint32_t m_Base;
};

TEST_F(SenseMachineTest, TheRecordNamesRoomsByTheirIdsAndReferencesByTheirMarks)
{
    // This run of the level, the next one, and one without the room.
    RunWorld saving(0x100), loading(0x900), empty(0x900);
    empty.rooms.clear();
    testkit::BoxLevel level;
    level.world = &saving;
    manager->SetLevel(&level);
    struct Unset
    {
        SeatingManager* manager;
        ~Unset() { manager->SetLevel(nullptr); }
    } unset{manager.get()};
    Actor* guard = MakeActor(Vector3(0.0f, 0.0f, 0.0f));
    Object* body = MakeBody(Vector3(0.0f, 0.0f, 30.0f));
    senses->AddCustomObject(Vector3(1.0f, 0.0f, 1.0f), StringToFourCC("IN"), true);
    senses->AddCustomObject(Vector3(50.0f, 0.0f, 50.0f), StringToFourCC("OUT"), false);
    senses->AddCustomObject(body, StringToFourCC("BODY"), false);
    ASSERT_EQ(senses->NumCustomObjects(), 3u);
    ASSERT_EQ(senses->GetCustomObject(0).room, 0x107u) << "the room's handle in this run";
    Object* later = MakeBody(Vector3(5.0f, 0.0f, 30.0f));
    senses->QueueBodyPair(guard, body);
    senses->QueueBodyPair(guard, later);
    senses->HearSound(Sound{Vector3(0.0f, 0.0f, 0.0f), 500.0f, 1}, nullptr, guard, 360.0f, 0.0f);
    ASSERT_EQ(senses->NumActorEventDelays(), 1u);

    test::SerialSave record;
    ASSERT_TRUE(senses->Save(&record));
    const std::vector<uint8_t>& bytes = record.bytes;
    // The head, two ring pairs, the first: the actor item ('a', present, its character's save id:
    // the first id the record asked for), then the body.
    const std::vector<uint8_t> head = {0x01, 0x10, 0, 0, 2, 0, 0, 0, 'a', 1, 1, 0, 0, 0, 'o'};
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(head.size())), head);
    // The room goes as its tag and its persistent id, not as this run's handle.
    const std::vector<uint8_t> room = {'T', 'W', 'V', 'A', 7, 0, 0, 0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), room.begin(), room.end()), bytes.end());
    // The delayed sound ends the record: ... no object, the anchor item ('h', none), the loudness
    // and the receiver's actor item.
    ASSERT_GE(bytes.size(), 14u);
    const size_t tail = bytes.size() - 14;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(tail), bytes.begin() + long(tail) + 4),
              (std::vector<uint8_t>{'o', 0, 'h', 0}));
    EXPECT_EQ(bytes[tail + 8], 'a');
    EXPECT_EQ(bytes[tail + 9], 1);

    // The next run of the level has other handles for the same rooms.
    level.world = &loading;
    const RestoredIds restored(record.ids);
    SenseMachine copy(manager.get());
    ASSERT_TRUE(LoadRecord(bytes, copy));
    ASSERT_EQ(copy.NumCustomObjects(), 3u);
    EXPECT_EQ(copy.GetCustomObject(0).room, 0x907u);
    EXPECT_EQ(copy.GetCustomObject(1).room, uint32_t(-1)) << "outdoors stays outdoors";
    EXPECT_EQ(copy.GetCustomObject(2).room, 0u) << "a bound object keeps no room";
    EXPECT_EQ(copy.GetCustomObject(2).pObject, body);
    ASSERT_EQ(copy.NumBodyPairs(), 2u);
    EXPECT_EQ(copy.GetBodyPair(0).actor, guard);
    EXPECT_EQ(copy.GetBodyPair(0).body, body);
    EXPECT_EQ(copy.GetBodyPair(1).body, later) << "oldest first";
    ASSERT_EQ(copy.NumActorEventDelays(), 1u);
    // A character that did not come back leaves no actor: its pair stays as a null one, its
    // delayed sound goes, and the record still loads.
    ILoad::ClearPointers();
    SenseMachine lost(manager.get());
    ASSERT_TRUE(LoadRecord(bytes, lost));
    ASSERT_EQ(lost.NumBodyPairs(), 2u);
    EXPECT_EQ(lost.GetBodyPair(0).actor, nullptr);
    EXPECT_EQ(lost.NumActorEventDelays(), 0u);

    // A room this run does not know refuses the record.
    level.world = &empty;
    SenseMachine refused(manager.get());
    EXPECT_FALSE(LoadRecord(bytes, refused));
    EXPECT_TRUE(Logged("Save load error: <Custom load error>"));
}

} // namespace
} // namespace Vesk::kavrel::ai
