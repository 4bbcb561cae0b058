// The actor's reactions on real guards of the demo configuration: the fear of bullets and bodies
// by table, a bullet near a guard, a seen body, a blow, the light check's result, the sound check
// on the real service thread, the risk point, the bodies and memory registers, waits and sleep.
#include <gtest/gtest.h>

#include "tests/support/LogLines.h"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "AI/actors/AI_ActorChecks.h"
#include "AI/actors/AI_ActorReactions.h"
#include "AI/actors/AI_ActorSoundCheck.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::ObjectPlace;

// Opens protected members of Actor to the tests. Naming a member through the derived class
// satisfies the access rule, and the resulting member pointer works on any Actor, so the guards
// need no cast and no object of this type is ever made.
struct ActorAccess : Actor
{
    static uint8_t Actor::*Courage() { return &ActorAccess::m_Courage; }
    static uint8_t Actor::*Sleeping() { return &ActorAccess::m_SlippingCount; }
    static uint32_t Actor::*Source() { return &ActorAccess::m_AttentionSource; }
    static BaseActorState Actor::*State() { return &ActorAccess::m_BaseActorState; }
};

// Gives each test one guard with a clean slate, at most one dead body, and short readers for the
// two places where reactions leave their results: the guard's memory and his condition registers.
class ReactTest : public testkit::EnemyTest
{
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        // The base fixture has to be set up first, as it makes the guards. The first one is the
        // subject of the tests, and the others serve as his comrades.
        guard = guards[0];
        // Not the enemy's records: the reactions start from a guard who knows nobody.
        guard->SetCurrentEnemyRecord(nullptr);
        guard->GetTacticalData()->Clear();
        guard->SetAttentionLevel(ATTENTION_RELAX);
        guard->SetConfig(guard->GetConfig());
    }
    void TearDown() override
    {
        if (body != nullptr)
        {
            // The manager is told that the body is going before it is deleted, so that nothing
            // keeps a pointer to freed memory. This has to come before the base TearDown, while
            // the manager is still there.
            manager->OnEvent(AI_EVENT_OBJECT_DESTROYED, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, body), utility::Variant::MakeDWORD(0));
            delete body;
            body = nullptr;
        }
        EnemyTest::TearDown();
    }
    // The attention as it stands, set without the attention rules.
    void Attend(int32_t level, uint32_t source)
    {
        // The level goes first and the source is then written straight into the field, so a test
        // can start from any pair of the two, including pairs the reactions would not produce
        // themselves.
        guard->SetAttentionLevel(level);
        guard->*ActorAccess::Source() = source;
    }
    // Memory is kept by register, not by the game's kind, so the MEMORY_ constants have to go
    // through the memory manager before any look-up.
    uint32_t Reg(uint32_t kind) const
    {
        return guard->GetMemory()->GetMemoryManager()->GetGameRegister(kind);
    }
    uint32_t Count(uint32_t kind) const
    {
        // A kind the guard holds no array for gives null, which counts as 0 entries and not as an
        // error.
        const BaseMemory::ObjectArray* held = guard->GetMemory()->FindRegister(Reg(kind));
        return held != nullptr ? held->Size() : 0u;
    }
    // Callers check Count first, because they read through the returned pointer without testing
    // it.
    const MemoryObject* Best(uint32_t kind) const { return guard->GetMemory()->GetBest(Reg(kind)); }
    bool BoolReg(const char* name) const
    {
        // A register that was never made reads as false. An EXPECT_FALSE on this therefore also
        // passes for a misspelt name, while an EXPECT_TRUE proves that the register exists.
        const uint32_t reg = guard->GetConditions()->GetCache()->GetBoolCache().Find(name);
        return reg != VESK_INVALID && guard->GetConditions()->GetBool(reg);
    }
    float FloatReg(const char* name) const
    {
        const uint32_t reg = guard->GetConditions()->GetCache()->GetFloatCache().Find(name);
        // The odd number stands for a missing register, so that a comparison with a real distance
        // fails visibly and does not match a plain 0.
        return reg != VESK_INVALID ? guard->GetConditions()->GetFloat(reg) : -12345.0f;
    }
    // A body at a place, dead for a while, with record flags.
    Object* MakeBody(const Vector3& at, float age, uint32_t flags)
    {
        // The fixture keeps one body pointer and one record, so a test makes one body. The body
        // gets only a raw pointer to the record, which has to outlive it: TearDown deletes the
        // body, and the record goes later with the fixture.
        body = new Object(Object::OBJECT_TYPE_BODY, &bodyClient, manager.get());
        record = std::make_unique<DeadBodyInfo>(&bodyClient);
        // The timer starts at the age given, so 0.5 means a body that has already been dead for
        // half a second when the test begins.
        record->timer.Start(age);
        record->flags = flags;
        record->position = at;
        body->SetDeadBodyObject(record.get());
        Place(body, at, -1);
        return body;
    }

    Actor* guard = nullptr;
    BaseCombatActor bodyClient;
    Object* body = nullptr;
    std::unique_ptr<DeadBodyInfo> record;
};

TEST(ActorReactionNumbers, BulletAndBodyFearFollowTheirRules)
{
    using reactions::BulletFearInput;
    struct Case
    {
        const char* what;
        BulletFearInput in;
        float fear;
    };
    // The arguments follow the order of the input's fields: attention, knows the enemy, sees him,
    // knows his position, has a combat task, is in action, group size.
    auto make = [](int32_t attention, bool knows, bool sees, bool position, bool combat, bool action, int32_t n)
    {
        BulletFearInput in;
        in.attention = attention;
        in.knowsEnemy = knows;
        in.seesEnemy = sees;
        in.knowsPosition = position;
        in.combatTask = combat;
        in.inAction = action;
        in.groupSize = n;
        return in;
    };
    // Each row changes little against the first, so the factors can be read off. A combat task
    // gives 1.25 * 0.85 = 1.0625, and being in action multiplies by 0.85 again, 0.903125. A group
    // lowers the fear evenly down to half at ten: five give 1.25 * 0.75 = 0.9375, and both ten and
    // twelve give 0.625.
    const Case cases[] = {
        {"a lone relaxed guard", make(ATTENTION_RELAX, false, false, false, false, false, 0), 1.25f},
        {"guarder", make(ATTENTION_GUARDER, false, false, false, false, false, 0), 0.5f},
        {"alarm", make(ATTENTION_ALARM, false, false, false, false, false, 0), 0.25f},
        {"sees the known enemy", make(ATTENTION_RELAX, true, true, true, false, false, 0), 0.5f},
        {"knows where he is", make(ATTENTION_RELAX, true, false, true, false, false, 0), 0.75f},
        {"seeing counts only for a known enemy", make(ATTENTION_RELAX, false, true, true, false, false, 0), 1.25f},
        {"a combat task", make(ATTENTION_RELAX, false, false, false, true, false, 0), 1.0625f},
        {"a combat task in action", make(ATTENTION_RELAX, false, false, false, true, true, 0), 0.903125f},
        {"a group of five", make(ATTENTION_RELAX, false, false, false, false, false, 5), 0.9375f},
        {"a group of ten", make(ATTENTION_RELAX, false, false, false, false, false, 10), 0.625f},
        {"a group past ten", make(ATTENTION_RELAX, false, false, false, false, false, 12), 0.625f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(reactions::BulletFear(c.in), c.fear, 1e-5f) << c.what;

    struct BodyCase
    {
        float age;
        float distance;
        float fear;
    };
    // The numbers fit 1.5 * sqrt((1 - age / 10) * (1 - distance / 200)) with both factors held
    // between 0 and 1. For 5 s at 100 that is 1.5 * sqrt(0.5 * 0.5) = 0.75. A negative age counts
    // as 0, and anything past 10 s or 200 gives no fear.
    const BodyCase bodies[] = {
        {5.0f, 100.0f, 0.75f}, {-1.0f, 0.0f, 1.5f}, {0.0f, 0.0f, 1.5f},  {10.0f, 0.0f, 0.0f},
        {11.0f, 0.0f, 0.0f},   {0.0f, 200.0f, 0.0f}, {0.0f, 250.0f, 0.0f}, {2.0f, 50.0f, std::sqrt(0.8f * 0.75f) * 1.5f},
    };
    for (const BodyCase& b : bodies)
        EXPECT_NEAR(reactions::BodyFear(b.age, b.distance), b.fear, 1e-5f) << b.age << " s at " << b.distance;
}

TEST(ActorReactionNumbers, TheRiskPointIsTheFirstOfTheBestScore)
{
    using reactions::RiskCandidate;
    // A 5 s old sound (0.075) loses to a 15 s old combat sound (0.25); ties keep the first.
    const RiskCandidate mixed[] = {{5.0f, {1, 0, 0}, 0.1f}, {15.0f, {2, 0, 0}, 1.0f}, {15.0f, {3, 0, 0}, 1.0f}};
    EXPECT_EQ(reactions::ChooseRiskPoint(mixed, 3), 1);
    // The score falls to 0 at 20 s, and a score of 0 does not win. With no candidate above it, or
    // with no candidates at all, the answer is -1, which callers have to check before using it as
    // an index.
    const RiskCandidate stale[] = {{20.0f, {1, 0, 0}, 1.0f}, {25.0f, {2, 0, 0}, 1.0f}};
    EXPECT_EQ(reactions::ChooseRiskPoint(stale, 2), -1);
    EXPECT_EQ(reactions::ChooseRiskPoint(mixed, 0), -1);
    // The horizontal distance is 50 (30, 40). A height of 25 is left out of the result, while 35
    // is counted in full: sqrt(2500 + 35 * 35). The last case shows that the sign of the height
    // does not matter.
    EXPECT_FLOAT_EQ(reactions::SoundBalanceDistance({0, 0, 0}, {30, 25, 40}), 50.0f);
    EXPECT_NEAR(reactions::SoundBalanceDistance({0, 0, 0}, {30, 35, 40}), std::sqrt(2500.0f + 1225.0f), 1e-3f);
    EXPECT_NEAR(reactions::SoundBalanceDistance({0, 0, 0}, {30, -35, 40}), std::sqrt(2500.0f + 1225.0f), 1e-3f);
}

TEST_F(ReactTest, ABulletNearARelaxedGuardMakesHimGuarderOnceAndRemembersOneDangerPoint)
{
    ::Vesk::test::LogLines lines;
    // Excitement starts from 0, so that any value above it afterwards must come from the bullet.
    guard->SetExcitement(0.0f);
    guard->OnBulletEffect(Vector3(3.0f, 0.0f, 4.0f));
    EXPECT_EQ(guard->GetAttention(), ATTENTION_GUARDER);
    EXPECT_EQ(guard->GetAttentionSource(), uint32_t(SOURCE_COMBAT_ACTION));
    EXPECT_GT(guard->GetExcitement(), 0.0f);
    ASSERT_EQ(Count(MEMORY_DANGER_POINT), 1u);
    const MemoryObject* danger = Best(MEMORY_DANGER_POINT);
    // Without an enemy the direction is +z.
    ASSERT_EQ(danger->m_Data.m_Positions.Size(), 3);
    // The middle one of the three stored positions holds the direction, not a place.
    EXPECT_FLOAT_EQ(danger->m_Data.m_Positions[1].z, 1.0f);
    ASSERT_EQ(Count(MEMORY_BULLET_EFFECT), 1u);
    EXPECT_FLOAT_EQ(Best(MEMORY_BULLET_EFFECT)->m_Data.m_Positions[0].x, 3.0f);
    bool logged = false;
    // The fear of 1.25 in the log is the value the table above gives for a lone relaxed guard.
    for (const std::string& line : lines.lines)
        logged = logged || line.find("reacts to a bullet near him: fear 1.25") != std::string::npos;
    EXPECT_TRUE(logged);

    // The second bullet finds the first in memory: the danger point is not stored again.
    Advance(2.0f);
    guard->OnBulletEffect(Vector3(5.0f, 0.0f, 4.0f));
    // The timer reads the 2 s that have passed, so the danger point is still the first one. A
    // second store would have started it again. The bullet record, in contrast, is replaced and
    // now holds the new place.
    EXPECT_NEAR(Best(MEMORY_DANGER_POINT)->m_StoreTimer.GetTime(), 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(Best(MEMORY_BULLET_EFFECT)->m_Data.m_Positions[0].x, 5.0f);

    // An alarmed guard keeps his level and his source; a guarder keeps a source of priority 3.
    struct Case
    {
        int32_t level;
        uint32_t source;
        int32_t level2;
        uint32_t source2;
    };
    const Case cases[] = {
        {ATTENTION_ALARM, SOURCE_DEAD_BODY, ATTENTION_ALARM, SOURCE_DEAD_BODY},
        {ATTENTION_GUARDER, SOURCE_ENEMY_INFO, ATTENTION_GUARDER, SOURCE_ENEMY_INFO},
        {ATTENTION_GUARDER, SOURCE_STRANGE_SOUND, ATTENTION_GUARDER, SOURCE_COMBAT_ACTION},
    };
    for (const Case& c : cases)
    {
        // The previous case has changed the guard, so level and source are set again for each one.
        Attend(c.level, c.source);
        guard->OnBulletEffect(Vector3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(guard->GetAttention(), c.level2);
        EXPECT_EQ(guard->GetAttentionSource(), c.source2) << c.source;
    }
}

// AddEvent only queues the bullet. The reaction runs inside ProcessEvents, which also empties the
// queue, so an event is handled once.
TEST_F(ReactTest, ABulletEventOfTheStepReachesTheReaction)
{
    Actor::Event bullet;
    bullet.kind = Actor::EVENT_BULLET;
    bullet.position = Vector3(1.0f, 0.0f, 1.0f);
    guard->AddEvent(bullet);
    guard->ProcessEvents();
    EXPECT_EQ(Count(MEMORY_BULLET_EFFECT), 1u);
    EXPECT_EQ(guard->NumEvents(), 0u);
}

TEST_F(ReactTest, ASeenBodyIsRememberedFrightensAndAlarms)
{
    guard->SetExcitement(0.0f);
    Object* b = MakeBody(Vector3(60.0f, 0.0f, 80.0f), 0.5f, 0);
    guard->OnSeeBody(b);
    EXPECT_EQ(Count(MEMORY_BODY), 1u);
    EXPECT_EQ(Count(MEMORY_STRANGE_BODY), 1u);
    EXPECT_EQ(Count(MEMORY_SEE_BODY), 1u);
    // The record's flags are 0, so the body is not taken for an accident and is free to raise the
    // alarm.
    EXPECT_EQ(Count(MEMORY_ACCIDENT_BODY), 0u);
    EXPECT_TRUE(BoolReg("EVENT_SEE_BODY"));
    // Fresh bodies are noticed: alarm from the dead body.
    EXPECT_EQ(guard->GetAttention(), ATTENTION_ALARM);
    EXPECT_EQ(guard->GetAttentionSource(), uint32_t(SOURCE_DEAD_BODY));
    EXPECT_TRUE(BoolReg("BODY_DANGEROUS"));
    EXPECT_GT(guard->GetExcitement(), 0.0f);
    // The body is still held as a strange one, so the guard doesn't treat it as familiar.
    EXPECT_FALSE(guard->IsNotStrangeBody(b));

    // Seen again: still one entry per kind.
    guard->OnSeeBody(b);
    EXPECT_EQ(Count(MEMORY_BODY), 1u);
    EXPECT_EQ(Count(MEMORY_STRANGE_BODY), 1u);
}

TEST_F(ReactTest, AnAccidentBodyNeverChangesTheAttention)
{
    // Flag 0x1 in the body's record marks an accident. The body is just as fresh as in the test
    // above, so the flag alone makes the difference between alarm and no change.
    Object* b = MakeBody(Vector3(10.0f, 0.0f, 0.0f), 0.5f, 0x1);
    guard->OnSeeBody(b);
    EXPECT_EQ(guard->GetAttention(), ATTENTION_RELAX);
    EXPECT_EQ(Count(MEMORY_ACCIDENT_BODY), 1u);
    EXPECT_FALSE(BoolReg("BODY_DANGEROUS"));
}

TEST_F(ReactTest, ForgetBodyEmptiesEveryBodyKindAndInvestigationCountsOnce)
{
    Object* b = MakeBody(Vector3(10.0f, 0.0f, 0.0f), 0.5f, 0x1);
    guard->OnSeeBody(b); // body, strange_body, see_body (no entity), accident_body
    // The record that OnSeeBody stores for this kind carries no entity, so it could not be matched
    // to the body. This one does, and as a singleton it takes the other's place, which keeps the
    // count at 1.
    BaseMemory::ObjectData entity;
    entity.m_EntityData = b;
    guard->GetMemory()->Store(MEMORY_SEE_BODY, &entity, BaseMemory::STORE_SINGLETON, 10.0f);

    // The counter belongs to the manager and may already hold something, so the test compares with
    // its value from before. Three calls by two guards raise it by one.
    const int32_t before = manager->GetStatistic(1);
    guard->SetBodyInvestigated(b, true);
    guard->SetBodyInvestigated(b, true);
    guards[1]->SetBodyInvestigated(b, true);
    EXPECT_EQ(manager->GetStatistic(1), before + 1) << "a body counts once in the whole game";
    EXPECT_TRUE(guard->IsBodyInvestigated(b));

    // The memory listener takes the strange body away once it is investigated; the strange record
    // comes back for ForgetBody to find.
    EXPECT_EQ(Count(MEMORY_STRANGE_BODY), 0u);
    BaseMemory::ObjectData strange;
    strange.m_EntityData = b;
    guard->GetMemory()->Store(MEMORY_STRANGE_BODY, &strange, BaseMemory::STORE_SINGLETON, 10.0f);
    for (uint32_t kind : {MEMORY_BODY, MEMORY_INVESTIGATED_BODY, MEMORY_STRANGE_BODY, MEMORY_SEE_BODY,
                          MEMORY_ACCIDENT_BODY})
        ASSERT_EQ(Count(kind), 1u) << kind;
    // ForgetBody returns true when it removed something. One call has to clear all five kinds,
    // since a single one left behind would let the guard go on reacting to the body.
    EXPECT_TRUE(guard->ForgetBody(b));
    for (uint32_t kind : {MEMORY_BODY, MEMORY_INVESTIGATED_BODY, MEMORY_STRANGE_BODY, MEMORY_SEE_BODY,
                          MEMORY_ACCIDENT_BODY})
        EXPECT_EQ(Count(kind), 0u) << kind;
    EXPECT_TRUE(guard->IsNotStrangeBody(b));
    EXPECT_FALSE(guard->ForgetBody(b)) << "nothing left to remove";

    // The mark can be taken back: passing false removes it again.
    guard->SetBodyInvestigated(b, true);
    guard->SetBodyInvestigated(b, false);
    EXPECT_FALSE(guard->IsBodyInvestigated(b));
}

TEST_F(ReactTest, MemoryKindsBecomeTwoRegistersEachAndThePlainOneIsMapped)
{
    // The result is signed, so it is checked to be 0 or more before the casts below. A negative
    // value would turn into a huge register number.
    const int32_t plain = guard->GetMemoryConditionRegister(MEMORY_STRANGE_BODY, "strange_body", false);
    const int32_t synchro = guard->GetMemoryConditionRegister(MEMORY_STRANGE_BODY, "strange_body", true);
    ASSERT_GE(plain, 0);
    ASSERT_GE(synchro, 0);
    EXPECT_NE(plain, synchro);
    RegCache& bools = guard->GetConditions()->GetCache()->GetBoolCache();
    // The kind's name is put into upper case behind MEMORY_, and the synchro register adds
    // _SYNCHRO. Two separate registers are needed because the two are reset at different times.
    EXPECT_EQ(bools.Find("MEMORY_STRANGE_BODY"), uint32_t(plain));
    EXPECT_EQ(bools.Find("MEMORY_STRANGE_BODY_SYNCHRO"), uint32_t(synchro));
    // The second plain request comes from the map and leaves the register as it is.
    guard->GetConditions()->SetBool(uint32_t(plain), true);
    EXPECT_EQ(guard->GetMemoryConditionRegister(MEMORY_STRANGE_BODY, "strange_body", false), plain);
    EXPECT_TRUE(guard->GetConditions()->GetBool(uint32_t(plain)));
    // A synchro request always resets its register.
    guard->GetConditions()->SetBool(uint32_t(synchro), true);
    EXPECT_EQ(guard->GetMemoryConditionRegister(MEMORY_STRANGE_BODY, "strange_body", true), synchro);
    EXPECT_FALSE(guard->GetConditions()->GetBool(uint32_t(synchro)));
}

TEST_F(ReactTest, SleepNestsAndAnUnpairedWakeStaysAtZero)
{
    struct Step
    {
        bool on;
        int32_t count;
        bool sleeping;
    };
    // Two sleeps need two wakes. The fifth step wakes a guard who is already awake: the count
    // stays at 0, so the single sleep after it works at once and a single wake ends it.
    const Step steps[] = {{true, 1, true}, {true, 2, true}, {false, 1, true}, {false, 0, false},
                          {false, 0, false}, {true, 1, true}, {false, 0, false}};
    for (const Step& s : steps)
    {
        EXPECT_EQ(guard->SetSleeping(s.on), s.count);
        EXPECT_EQ(guard->IsSleeping(), s.sleeping);
        EXPECT_EQ(BoolReg("ACTOR_SLIPPING"), s.sleeping);
    }
    // The field is an unsigned byte, so counting below 0 would wrap to 255 and leave the guard
    // asleep.
    EXPECT_EQ(guard->*ActorAccess::Sleeping(), 0);
    // The body's messages go through the same count.
    const utility::Variant values[2] = {utility::Variant::MakeDWORD(0), utility::Variant::MakeDWORD(0)};
    // Message 0x10201 puts the guard to sleep and 0x10108 wakes him; neither uses the values
    // passed in a way this test depends on.
    EXPECT_TRUE(guard->OnMessage(0x10201u, values));
    EXPECT_TRUE(guard->IsSleeping());
    EXPECT_TRUE(guard->OnMessage(0x10108u, values));
    EXPECT_FALSE(guard->IsSleeping());
}

TEST_F(ReactTest, ATimedWaitEndsInTheStepAndAnEndlessOneDoesNot)
{
    const float two = 2.0f;
    // The duration comes through a pointer so that null can mean a wait without an end, which only
    // SetWait(false) stops.
    guard->SetWait(true, &two);
    EXPECT_TRUE(guard->IsWaiting());
    Advance(1.9f);
    // Moving the clock doesn't end the wait by itself; the check is made in Step. At 1.9 s the
    // guard still waits, and at 2.1 s he has passed his 2 s.
    guard->Step();
    EXPECT_TRUE(guard->IsWaiting());
    Advance(0.2f);
    guard->Step();
    EXPECT_FALSE(guard->IsWaiting());

    guard->SetWait(true, nullptr);
    Advance(100.0f);
    guard->Step();
    EXPECT_TRUE(guard->IsWaiting());
    guard->SetWait(false, nullptr);
    EXPECT_FALSE(guard->IsWaiting());
}

TEST_F(ReactTest, TheLightCheckResultWritesItsRegistersAndOneMemory)
{
    for (int i = 0; i < 2; ++i)
    {
        actorchecks::Record<Actor::LightOffData> result;
        result.data.position = Vector3(float(i), 0.0f, 0.0f);
        // Flag 0 becomes the see-source register and flag 1 the traced one; value 0 is the
        // distance and value 1 the path distance. The second pass clears flag 0, which shows that
        // the register is written back to false and not just set.
        result.data.flags[0] = uint8_t(i == 0 ? 1 : 0);
        result.data.flags[1] = 1;
        result.data.values[0] = 42.0f + float(i);
        result.data.values[1] = 77.0f;
        const utility::Variant v = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_MSG_DATA,
                                                                 static_cast<MsgData*>(&result));
        guard->OnAsyncResult(Actor::ASYNC_LIGHT_OFF, 0, &v);
        EXPECT_EQ(BoolReg("LIGHTOFF_SEE_SOURCE"), i == 0);
        EXPECT_TRUE(BoolReg("LIGHTOFF_TRACED"));
        EXPECT_FLOAT_EQ(FloatReg("lightoff_distance"), 42.0f + float(i));
        EXPECT_FLOAT_EQ(FloatReg("lightoff_path_distance"), 77.0f);
        ASSERT_EQ(Count(MEMORY_TURN_OFF_LIGHT), 1u) << "the second result replaces the first";
        EXPECT_FLOAT_EQ(Best(MEMORY_TURN_OFF_LIGHT)->m_Data.m_Positions[0].x, float(i));
    }
}

TEST_F(ReactTest, TheSoundCheckRunsOnTheServiceThreadOnTheGuardAsHeWasWhenItStarted)
{
    auto* service = manager->GetComponent<ServiceThread>();
    ASSERT_NE(service, nullptr);
    auto* types = manager->GetComponent<SoundTypeManager>();
    ASSERT_TRUE(types->Initialize());
    ASSERT_GT(types->NumSoundTypes(), 0u);
    uint32_t type = 0;
    // Not every sound type has a description, so the first that has one is taken. The bound comes
    // first in the condition, and the assertion after the loop catches the case where none was
    // found.
    while (type < types->NumSoundTypes() && !types->HasDescriptionByIndex(type))
        ++type;
    ASSERT_LT(type, types->NumSoundTypes());
    ASSERT_TRUE(service->Initialize());

    Place(guard, Vector3(0.0f, 0.0f, 0.0f), -1);
    Actor::UpdateSoundData sound;
    sound.position = Vector3(30.0f, 0.0f, 40.0f);
    sound.soundType = type;
    sound.source = 7;
    sound.scale = 2.0f;
    // The job is queued while the service thread holds back; the guard then moves on the AI
    // thread. The check must read the guard as he stood when the job was made.
    service->Lock(true);
    actorchecks::StartSoundCheck(guard, sound);
    Place(guard, Vector3(500.0f, 0.0f, 0.0f), -1);
    service->Lock(false);

    // The wait has a limit of 20 s, so a result that never arrives fails the test and does not
    // hang it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count(MEMORY_SOUND) == 0 && std::chrono::steady_clock::now() < until)
    {
        // Results are handed over when this thread calls UpdateAsync, so merely sleeping would
        // never fill the guard's memory.
        service->UpdateAsync();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The thread is stopped before the assertions, because a failed ASSERT returns at once and
    // would leave it running.
    service->Shutdown();
    ASSERT_EQ(Count(MEMORY_SOUND), 1u);
    const MemoryObject* heard = Best(MEMORY_SOUND);
    EXPECT_EQ(heard->m_Data.m_Mask, type);
    EXPECT_EQ(heard->m_Data.m_Params[0], 7u);
    // From (0, 0, 0) to (30, 0, 40) is 50. Had the check read the guard after his move to 500, it
    // would be about 471.7, the value expected for the balance distance below.
    EXPECT_FLOAT_EQ(FloatReg("sound_path_distance"), 50.0f) << "the distance from where the guard stood";
    EXPECT_TRUE(BoolReg("EVENT_SOUND"));
    // The guard stands at 500 now: the balance distance is his own, read on the AI thread.
    EXPECT_NEAR(FloatReg("sound_path_balance_distance"), std::sqrt(470.0f * 470.0f + 1600.0f), 1e-2f);
    EXPECT_EQ(Count(MEMORY_RISK_POINT), 1u) << "a fresh sound makes a risk point";
}

TEST_F(ReactTest, TheLightCheckRunsAsAJobAndItsResultComesBackToTheGuard)
{
    auto* service = manager->GetComponent<ServiceThread>();
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->Initialize());
    Place(guard, Vector3(0.0f, 0.0f, 0.0f), -1);
    Actor::LightOffData light;
    light.position = Vector3(30.0f, 0.0f, 40.0f);
    // This goes through the general worker call: the check is passed as a member function together
    // with its data, and the kind decides which branch of OnAsyncResult takes the result.
    guard->StartAsyncWorker(Actor::ASYNC_LIGHT_OFF, &Actor::CheckLightOff, light);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count(MEMORY_TURN_OFF_LIGHT) == 0 && std::chrono::steady_clock::now() < until)
    {
        service->UpdateAsync();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    service->Shutdown();
    ASSERT_EQ(Count(MEMORY_TURN_OFF_LIGHT), 1u);
    EXPECT_FLOAT_EQ(Best(MEMORY_TURN_OFF_LIGHT)->m_Data.m_Positions[0].x, 30.0f);
    EXPECT_FLOAT_EQ(FloatReg("lightoff_distance"), 50.0f);
    EXPECT_TRUE(BoolReg("LIGHTOFF_TRACED")) << "nothing stands between the guard and the light";
}

TEST_F(ReactTest, ASoundCheckIsQueuedForAGuardAndASoundTypeFromZeroUp)
{
    auto* service = manager->GetComponent<ServiceThread>();
    ASSERT_NE(service, nullptr);
    struct Case
    {
        bool withGuard;
        int32_t type;
        bool started;
    };
    // Type 0 is a valid sound, so a test for "not zero" would be wrong here: the refusal begins at
    // -1. Without a guard nothing is queued either, and the worker count has to stay as it was.
    const Case cases[] = {{true, 0, true}, {true, 3, true}, {true, -1, false}, {false, 0, false}};
    for (const Case& c : cases)
    {
        const uint32_t before = service->GetNumWorkers();
        EXPECT_EQ(soundcheck::Start(c.withGuard ? guard : nullptr, Vector3(5.0f, 0.0f, 0.0f), c.type, 7, 1.0f),
                  c.started)
            << c.type;
        EXPECT_EQ(service->GetNumWorkers(), before + (c.started ? 1u : 0u)) << c.type;
    }
}

TEST_F(ReactTest, TheSoundResultsFlagsBecomeItsRegistersAndASleeperSeesNoSource)
{
    auto* types = manager->GetComponent<SoundTypeManager>();
    ASSERT_TRUE(types->Initialize());
    uint32_t type = 0;
    while (type < types->NumSoundTypes() && !types->HasDescriptionByIndex(type))
        ++type;
    ASSERT_LT(type, types->NumSoundTypes());
    using Sound = Actor::UpdateSoundData;
    struct Case
    {
        uint32_t flags;
        bool sleeping;
        bool traced;
        bool seesSource;
    };
    // The last row sets both flags on a sleeper: he loses the source but keeps the trace result,
    // so sleep affects just the one register.
    const Case cases[] = {
        {0u, false, false, false},
        {Sound::F_TRACED, false, true, false},
        {Sound::F_SEE_SOURCE, false, false, true},
        {Sound::F_SEE_SOURCE | Sound::F_TRACED, true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << (c.sleeping ? ", asleep" : ""));
        // For an awake case this is a wake at count 0, which changes nothing.
        guard->SetSleeping(c.sleeping);
        actorchecks::Record<Sound> result;
        result.data.flags = c.flags;
        result.data.position = Vector3(30.0f, 0.0f, 40.0f);
        result.data.soundType = type;
        const utility::Variant v = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_MSG_DATA,
                                                                 static_cast<MsgData*>(&result));
        guard->OnAsyncResult(Actor::ASYNC_SOUND_CHECK, 0, &v);
        EXPECT_EQ(BoolReg("SOUND_RAYTRACED"), c.traced);
        EXPECT_EQ(BoolReg("SOUND_SEE_SOURCE"), c.seesSource);
        // Sleep is counted, so it is undone here; otherwise the guard would enter the next case
        // still asleep.
        if (c.sleeping)
            guard->SetSleeping(false);
    }
    // The sound's own description names it.
    const char* name = types->GetDescriptionByIndex(type).name.Get();
    // An empty name would also match a register that was never written, so the comparison below
    // needs a real one.
    ASSERT_NE(name[0], '\0');
    const uint32_t reg = guard->GetConditions()->GetCache()->GetStringCache().Find("SOUND_NAME");
    ASSERT_NE(reg, VESK_INVALID);
    EXPECT_STREQ(guard->GetConditions()->GetString(reg), name);
}

TEST_F(ReactTest, ADeadGuardIgnoresEveryResult)
{
    actorchecks::Record<Actor::LightOffData> result;
    result.data.values[0] = 9.0f;
    const utility::Variant v =
        utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_MSG_DATA, static_cast<MsgData*>(&result));
    (guard->*ActorAccess::State()).StateWord |= BaseNPC::AS_DEAD;
    // The result is delivered while the dead bit is set. The bit is cleared again right
    // afterwards, so that the rest of the test and TearDown work with a living guard.
    guard->OnAsyncResult(Actor::ASYNC_LIGHT_OFF, 0, &v);
    (guard->*ActorAccess::State()).StateWord &= uint16_t(~BaseNPC::AS_DEAD);
    EXPECT_EQ(Count(MEMORY_TURN_OFF_LIGHT), 0u);
}

TEST_F(ReactTest, TheRiskPointGoesToTheCombatSoundAndGoesAwayWithNothingRecent)
{
    BaseMemory::ObjectData sound;
    sound.m_Positions.PushBack(Vector3(1.0f, 0.0f, 0.0f));
    guard->GetMemory()->Store(MEMORY_SOUND, &sound, 0, 30.0f);
    Advance(10.0f);
    BaseMemory::ObjectData combat;
    combat.m_Positions.PushBack(Vector3(2.0f, 0.0f, 0.0f));
    guard->GetMemory()->Store(MEMORY_COMBAT_SOUND, &combat, 0, 30.0f);
    Advance(5.0f); // the sound is 15 s old (0.025), the combat sound 5 s (0.75)
    guard->UpdateRiskPoint();
    ASSERT_EQ(Count(MEMORY_RISK_POINT), 1u);
    EXPECT_FLOAT_EQ(Best(MEMORY_RISK_POINT)->m_Data.m_Positions[0].x, 2.0f);
    // The sounds are now 31 s and 21 s old, both past the 20 s at which a score reaches 0. The
    // update then has to remove the old point and not just leave it in place.
    Advance(16.0f);
    guard->UpdateRiskPoint();
    EXPECT_EQ(Count(MEMORY_RISK_POINT), 0u);
}

TEST_F(ReactTest, ABlowAlarmsAndStartsNoHitDefendWithoutSuchATask)
{
    guard->OnPunch(3, 3);
    EXPECT_EQ(guard->GetAttention(), ATTENTION_ALARM);
    EXPECT_EQ(guard->GetAttentionSource(), uint32_t(SOURCE_HIT_DAMAGE));
    EXPECT_EQ(Count(MEMORY_HIT), 1u);
    ASSERT_EQ(Count(MEMORY_DANGER_POINT), 1u);
    // The danger point of a blow carries the parameter 1.
    EXPECT_EQ(Best(MEMORY_DANGER_POINT)->m_Data.m_Param, 1u);
    // At alarm a source of priority 3 stays.
    Attend(ATTENTION_ALARM, SOURCE_ENEMY_INFO);
    guard->OnPunch(4, 4);
    EXPECT_EQ(guard->GetAttentionSource(), uint32_t(SOURCE_ENEMY_INFO));
}

} // namespace
} // namespace Vesk::kavrel::ai
