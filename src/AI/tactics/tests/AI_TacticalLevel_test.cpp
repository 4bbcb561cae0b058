// The tactical level on real guards: groups rebuilt by the random picks (a lone guard, a disabled
// one), the group conditions, the sound distances, the pool of group records, and the removal of
// a neighbour that leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{
namespace
{

using EI = EnemyInformation;
using testkit::EnemyTest;

class TacticalTest : public EnemyTest
{
protected:
    TacticalLevel& Level() { return *dynamic_cast<TacticalLevel*>(manager->GetComponentSlot(COMPONENT_TACTICAL_LEVEL)); }
    void Enable(Actor* actor) { actor->SetActorFlags(actor->GetActorFlags() & ~Actor::F_DISABLED); }
    // Rebuilds random groups until the actor's has been rebuilt (its list emptied).
    void RebuildUntilEmpty(Actor* actor)
    {
        for (int i = 0; i < 64 && actor->GetTacticalData()->NumNeighbours() > 0; ++i)
            Level().UpdateNeighbours(1);
    }
};

TEST_F(TacticalTest, TheLevelIsComponentZero)
{
    IComponent* slot = manager->GetComponentSlot(COMPONENT_TACTICAL_LEVEL);
    ASSERT_NE(dynamic_cast<TacticalLevel*>(slot), nullptr);
    EXPECT_EQ(slot->GetClassId(), 0u);
    EXPECT_STREQ(slot->GetName(), "tactical level");
}

TEST_F(TacticalTest, ALoneGuardHasNoGroupAndFalseConditions)
{
    // No other guard is heard here (no world carries a sound): the rebuilt group is empty.
    Vesk::SeedRand(7);
    Enable(guards[0]);
    Enable(guards[1]);
    guards[0]->SetCurrentEnemyRecord(records[0]);
    records[1]->SetSee();
    records[1]->AddCurrentForm();
    Neighbours(40.0f);
    guards[0]->GetTacticalData()->UpdateFlags();
    enemyinfo::WriteInt(guards[0], 2, "TACTICAL_COUNT", 1);
    EXPECT_TRUE(Bool(guards[0], 19)); // TACTIC_SEE_PLAYER
    EXPECT_TRUE(Bool(guards[0], 20)); // TACTIC_KNOW_PLAYER
    EXPECT_TRUE(Bool(guards[0], 22)); // TACTIC_ONE_ROOM: both outdoors
    EXPECT_FALSE(Bool(guards[0], 21));
    RebuildUntilEmpty(guards[0]);
    ASSERT_EQ(guards[0]->GetTacticalData()->NumNeighbours(), 0);
    EXPECT_EQ(Int(guards[0], 2), 0); // TACTICAL_COUNT
    for (uint32_t condition : {19u, 20u, 21u, 22u})
        EXPECT_FALSE(Bool(guards[0], condition)) << condition;
    EXPECT_EQ(guards[0]->GetTacticalData()->GetFlags(), 0u);
}

TEST_F(TacticalTest, ADisabledGuardLosesItsGroupButKeepsItsConditions)
{
    Vesk::SeedRand(3);
    Neighbours(40.0f);
    guards[0]->SetCurrentEnemyRecord(records[0]);
    guards[0]->GetTacticalData()->UpdateFlags();
    enemyinfo::WriteInt(guards[0], 2, "TACTICAL_COUNT", 1);
    // Both guards are disabled as made.
    RebuildUntilEmpty(guards[0]);
    EXPECT_EQ(guards[0]->GetTacticalData()->NumNeighbours(), 0);
    EXPECT_EQ(Int(guards[0], 2), 1);
    EXPECT_NE(guards[0]->GetTacticalData()->GetFlags(), 0u);
    EXPECT_TRUE(Bool(guards[0], 22));
}

TEST_F(TacticalTest, SoundDistancesComeFromTheGroupOrTheWorld)
{
    EXPECT_TRUE(std::isinf(Level().GetSoundDistance(nullptr, guards[0])));
    guards[1]->GetTacticalData()->AddNeighbour(guards[0], 70.0f);
    EXPECT_FLOAT_EQ(Level().GetSoundDistance(guards[0], guards[1]), 70.0f) << "the other side's entry";
    guards[0]->GetTacticalData()->AddNeighbour(guards[1], 0.0f);
    EXPECT_FLOAT_EQ(Level().GetSoundDistance(guards[0], guards[1]), 70.0f) << "a stored 0 is asked again";
    guards[1]->GetTacticalData()->Clear();
    // No world: the sound does not carry within the range.
    EXPECT_FLOAT_EQ(Level().GetSoundDistance(guards[0], guards[1]), 200.0f);
    EXPECT_FLOAT_EQ(guards[0]->GetTacticalData()->GetNeighbourSoundDistance(guards[1]), 0.0f);
    EXPECT_FLOAT_EQ(guards[0]->GetTacticalData()->GetNeighbourSoundDistance(guards[0]), -1.0f);
}

TEST_F(TacticalTest, TheSoundLegTakesTheLengthTheCrossingAndTheFactorsCube)
{
    const Vector3 a(0.0f, 0.0f, 0.0f);
    const Vector3 b(30.0f, 0.0f, 40.0f);
    struct Case
    {
        float range;
        uint8_t crossing;
        float factor;
        uint8_t passes;
        float left;
    } const cases[] = {
        {100.0f, 0, 1.0f, 1, 50.0f},
        {100.0f, 1, 1.0f, 1, 45.0f},
        {100.0f, 0, 0.5f, 1, 6.25f},
        {50.5f, 0, 1.0f, 0, 0.0f},
        {51.0f, 0, 1.0f, 1, 1.0f},
    };
    for (const Case& c : cases)
    {
        float range = c.range;
        EXPECT_EQ(TacticalLevel::SoundLeg(&a, &b, c.crossing, c.factor, &range), c.passes) << c.range;
        EXPECT_NEAR(range, c.left, 1e-4f) << c.range;
    }
}

TEST_F(TacticalTest, PickedGuardsTellTheirGroups)
{
    Enable(guards[0]);
    Enable(guards[1]);
    Neighbours(50.0f);
    Place(guards[1], Vector3(50.0f, 0.0f, 0.0f), -1);
    records[0]->SetSee();
    records[0]->SetContact(false);
    Vesk::SeedRand(11);
    for (int i = 0; i < 8 && !records[1]->KnowEnemyPosition(); ++i)
        Level().NotifyRandomActors(2);
    EXPECT_TRUE(records[1]->HasFlag(EI::F_KNOW_POSITION | EI::F_KNOW_POSITION_INFO));
    EXPECT_TRUE(Logged("learns the player's position from"));
}

// The memory exchange of a notified pair runs at the sound distance between them: the
// neighbour's entry comes first, and a stored 0 is traced anew (200 without a world). A kind of
// speed 10 and radius 100 carries an object 5 s old 50 units.
TEST_F(TacticalTest, NotifiedNeighboursExchangeMemoriesAtTheirSoundDistance)
{
    MemoryManager::ObjectDscr kind;
    kind.dwFlags = MemoryManager::F_SYNCHRONIZE | MemoryManager::F_HASH_OBJECTS | MemoryManager::F_HASH_SORT;
    kind.fSynchronizeSpeed = 10.0f;
    kind.fSynchronizeRadius = 100.0f;
    const MemoryManager::ObjectDscr* made =
        manager->GetComponent<KavrelMemoryManager>()->RegisterObjectDscr("told_point", kind);
    ASSERT_NE(made, nullptr);
    const uint32_t reg = made->dwRegister;
    Enable(guards[0]);
    Enable(guards[1]);
    struct Case
    {
        float actorsEntry;
        float neighboursEntry;
        bool passes;
    } const cases[] = {
        {0.0f, 40.0f, true},    // the neighbour's entry
        {30.0f, 150.0f, false}, // the neighbour's entry, beyond the radius
        {40.0f, 0.0f, true},    // the actor's entry when the neighbour has none
        {0.0f, 0.0f, false},    // both 0: traced anew, 200
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.neighboursEntry);
        BaseMemory* told = guards[0]->GetMemory();
        BaseMemory* telling = guards[1]->GetMemory();
        ASSERT_NE(told, nullptr);
        ASSERT_NE(telling, nullptr);
        told->Clear();
        telling->Clear();
        guards[0]->GetTacticalData()->Clear();
        guards[1]->GetTacticalData()->Clear();
        guards[0]->GetTacticalData()->AddNeighbour(guards[1], c.actorsEntry);
        guards[1]->GetTacticalData()->AddNeighbour(guards[0], c.neighboursEntry);
        ASSERT_TRUE(telling->EnsureRegister(reg));
        BaseMemory::ObjectData d;
        d.m_Positions.PushBack(Vector3(1.0f, 0.0f, 1.0f));
        ASSERT_NE(telling->StoreInRegister(reg, &d, BaseMemory::STORE_SILENT, -1.0f), nullptr);
        SetAITime(GetAITime() + 5.0f);
        Level().NotifyNeighbours(guards[0]);
        const auto* got = told->FindRegister(reg);
        EXPECT_EQ(got != nullptr && got->Size() > 0, c.passes);
    }
}

// A pass picks at most four actors for each one it wants, and stops once it has them: every pick
// draws one random number, and nothing else in these passes draws one.
TEST_F(TacticalTest, APassSpendsAtMostFourPicksForEachActorItWants)
{
    struct Case
    {
        bool enabled;
        bool notify;
        int32_t n;
        int draws;
    } const cases[] = {
        {false, false, 1, 4}, // disabled guards are picked and passed over
        {false, true, 2, 8},
        {true, false, 2, 2}, // each pick rebuilds one group
        {true, true, 1, 1},  // each pick notifies one group
        {true, true, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.enabled << c.notify << c.n);
        for (Actor* guard : guards)
        {
            guard->GetTacticalData()->Clear();
            if (c.enabled)
                Enable(guard);
            else
                guard->SetActorFlags(guard->GetActorFlags() | Actor::F_DISABLED);
        }
        Vesk::SeedRand(5);
        std::vector<int32_t> sequence;
        for (int i = 0; i <= c.draws; ++i)
            sequence.push_back(Vesk::Rand());
        Vesk::SeedRand(5);
        if (c.notify)
            Level().NotifyRandomActors(c.n);
        else
            Level().UpdateNeighbours(c.n);
        EXPECT_EQ(Vesk::Rand(), sequence[size_t(c.draws)]);
    }
}

TEST_F(TacticalTest, GroupsAreRebuiltOnTheirPeriod)
{
    Enable(guards[0]);
    Enable(guards[1]);
    Vesk::SeedRand(5);
    const auto groups = [this] {
        return guards[0]->GetTacticalData()->NumNeighbours() + guards[1]->GetTacticalData()->NumNeighbours();
    };
    Neighbours(50.0f);
    Level().UpdateAsync();
    EXPECT_LT(groups(), 2) << "the first frame rebuilds";
    Neighbours(50.0f);
    Advance(0.02f);
    Level().UpdateAsync();
    EXPECT_EQ(groups(), 2) << "within 0.025 s nothing is rebuilt";
    Advance(0.01f);
    Level().UpdateAsync();
    EXPECT_LT(groups(), 2);
}

TEST_F(TacticalTest, ALeavingNeighbourIsRemovedInOrder)
{
    TacticalData* data = guards[0]->GetTacticalData();
    std::vector<BaseCombatActor> more(2);
    Actor* others[2];
    for (int i = 0; i < 2; ++i)
    {
        others[i] = dynamic_cast<Actor*>(manager->CreateActor(&more[i], nullptr));
        more[i].m_AIActor = others[i];
        ASSERT_NE(others[i], nullptr);
    }
    data->AddNeighbour(others[0], 10.0f);
    data->AddNeighbour(guards[1], 20.0f);
    data->AddNeighbour(others[1], 30.0f);
    guards[0]->OnEvent(1, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(guards[1])),
                       utility::Variant::MakeDWORD(0));
    ASSERT_EQ(data->NumNeighbours(), 2);
    EXPECT_EQ(data->GetNeighbour(0), others[0]);
    EXPECT_EQ(data->GetNeighbour(1), others[1]);
    EXPECT_FLOAT_EQ(data->GetSoundDistance(1), 30.0f);
    data->RemoveNeighbour(others[0]);
    EXPECT_EQ(data->GetNeighbour(0), others[1]);
    EXPECT_FLOAT_EQ(data->GetSoundDistance(0), 30.0f);
}

TEST_F(TacticalTest, PastThePoolRecordsComeFromTheStaticMemory)
{
    std::vector<TacticalData*> made;
    TacticalData* extra = nullptr;
    for (int i = 0; i < 300 && extra == nullptr; ++i)
    {
        TacticalData* data = TacticalData::New(guards[0]);
        ASSERT_NE(data, nullptr);
        if (TacticalData::IsPooled(data))
            made.push_back(data);
        else
            extra = data;
    }
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(TacticalData::NumPooled(), 256u);
    EXPECT_EQ(extra->GetParent(), guards[0]);
    TacticalData::Delete(extra);
    for (TacticalData* data : made)
        TacticalData::Delete(data);
    EXPECT_LT(TacticalData::NumPooled(), 256u);
}

} // namespace
} // namespace Vesk::kavrel::ai
