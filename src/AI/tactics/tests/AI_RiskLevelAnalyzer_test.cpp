// The risk level analyzer on the real manager with two real guards and a player: what the guards'
// state makes the target, the smoothing toward it, the guards that do not count, and the save
// record; the safety analyzer's exposure in front of a viewer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AI/manager/AI_AttributesCamouflage.h"
#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/perception/AI_DecamouflageReasons.h"
#include "AI/tactics/AI_RiskLevelAnalyzer.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tests/AI_AlertLevel.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "tests/support/FuzzSeeds.h"
#include "tests/support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Pair = RiskLevelAnalyzer::RiskPair;

struct ActorState : Actor
{
    static void SetDead(Actor* actor, bool dead)
    {
        auto& word = (actor->*(&ActorState::m_BaseActorState)).StateWord;
        word = uint16_t(dead ? word | AS_DEAD : word & ~uint32_t(AS_DEAD));
    }
};
struct ObjectBox : Object
{
    static void Stand(Object* object, const Vector3& at)
    {
        object->*(&ObjectBox::m_Position) = at;
        object->*(&ObjectBox::m_Box) = Box3{at, at + Vector3(0.0f, 18.0f, 0.0f)};
    }
};
struct LevelOf : IManager
{
    static void Set(IManager* manager, ILevel* level) { manager->*(&LevelOf::m_Level) = level; }
};
// A level with its own order of player entities, recording the risk table the AI pass fills.
class RiskTableLevel : public testkit::AlertLevel
{
public:
    uint32_t GetNumPlayerEntities() const override { return uint32_t(entities.size()); }
    BaseEntity* GetPlayerEntity(uint32_t i) const override { return i < entities.size() ? entities[i] : nullptr; }
    void SetRiskValue(uint32_t i, float value) override { given.emplace_back(i, value); }
    std::vector<BaseEntity*> entities;
    std::vector<std::pair<uint32_t, float>> given;
};
struct PlayerStance : Player
{
    static void Crouch(Player* player) { player->*(&PlayerStance::m_Stance) = 3; }
};

class RiskTest : public testkit::EnemyTest
{
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        risk = dynamic_cast<RiskLevelAnalyzer*>(manager->GetComponentSlot(COMPONENT_RISK_LEVEL_ANALYZER));
        ASSERT_NE(risk, nullptr);
        props = const_cast<ActorProperties*>(guards[0]->GetProperties());
        props->m_Flags |= ActorProperties::F_PLAYER_IS_ENEMY;
        manager->SetActivePlayer(&playerClient);
        for (Actor* g : guards)
            g->SetActorFlags(g->GetActorFlags() & ~uint32_t(Actor::F_DISABLED));
    }
    // The guard sees and knows the player.
    void SeesAndKnows(int i) { records[i]->SetFlags(EnemyInformation::F_SEE | EnemyInformation::F_KNOW_FORM); }
    // AI steps of 0.05 s until `seconds` have passed.
    void Run(float seconds)
    {
        const int steps = int(std::lround(seconds / 0.05f));
        for (int i = 0; i < steps; ++i)
        {
            Advance(0.05f);
            risk->UpdateAsync();
        }
    }
    float Target()
    {
        Pair p;
        EXPECT_TRUE(risk->ComputeRisk(0, p));
        EXPECT_FLOAT_EQ(p.second, 0.0f);
        return p.first;
    }

    RiskLevelAnalyzer* risk = nullptr;
    ActorProperties* props = nullptr;
};

TEST_F(RiskTest, TheFactoryMakesBothAnalyzers)
{
    EXPECT_EQ(risk->GetClassId(), 7u);
    EXPECT_STREQ(risk->GetName(), "risk level analyzer");
    auto* safety = dynamic_cast<SafetyAnalizer*>(manager->GetComponentSlot(COMPONENT_SAFETY_ANALIZER));
    ASSERT_NE(safety, nullptr);
    EXPECT_EQ(safety->GetClassId(), 1u);
    EXPECT_STREQ(safety->GetName(), "safety analyzer");
    EXPECT_FLOAT_EQ(safety->GetScale(), 0.004f);
    Pair p;
    EXPECT_FALSE(risk->ComputeRisk(1, p)); // an empty slot
}

// The target is the largest of the guards' threat values and of what each one's knowledge adds:
// 1 when he sees a player he knows, else his vision channel; 0 from guards who are no enemies.
TEST_F(RiskTest, TheTargetTakesTheLargestThreatOrKnowledge)
{
    EXPECT_FLOAT_EQ(Target(), 0.0f);
    Threat* threat = guards[1]->GetThreat(player->GetIndex());
    ASSERT_NE(threat, nullptr);
    // A known player, not seen: the vision channel's value counts even while the channel does not.
    records[1]->SetFlags(EnemyInformation::F_KNOW_FORM);
    threat->SetThreat(Threat::THREAT_VISION, 0.3f, false);
    EXPECT_FLOAT_EQ(Target(), 0.3f);
    // A counted sound channel above it.
    threat->GetChannel(Threat::THREAT_SOUND).flags |= Threat::F_THREAT_COUNTED;
    threat->SetThreat(Threat::THREAT_SOUND, 0.45f, false);
    EXPECT_FLOAT_EQ(Target(), 0.45f);
    SeesAndKnows(0);
    EXPECT_FLOAT_EQ(Target(), 1.0f);
    // No enemies: nothing counts.
    props->m_Flags &= ~uint32_t(ActorProperties::F_PLAYER_IS_ENEMY);
    EXPECT_FLOAT_EQ(Target(), 0.0f);
}

// A guard who has not yet placed the player's disguise adds his decamouflage progress.
TEST_F(RiskTest, AnUnknownDisguiseAddsTheDecamouflageProgress)
{
    CamouflageAttributes settings;
    decamouflage::OverrideSettings(&settings);
    props->m_DecamouflageMask = 0xFFFFFFFFu;
    auto* analyzer = dynamic_cast<CamouflageAnalyzer*>(manager->GetComponentSlot(CamouflageAnalyzer::CLASS_ID));
    ASSERT_NE(analyzer, nullptr);
    auto* space = dynamic_cast<ai::Space*>(manager->GetComponentSlot(COMPONENT_SPACE));
    ASSERT_NE(space, nullptr);
    space->SetBounds(Box3{{-2000.0f, -1000.0f, -2000.0f}, {2000.0f, 1000.0f, 2000.0f}});
    ObjectBox::Stand(guards[0], Vector3(0.0f, 0.0f, 0.0f));
    space->InsertNpc(guards[0]);
    testkit::EnemyTest::Place(player, Vector3(40.0f, 0.0f, 0.0f), -1);
    records[0]->SetFlags(EnemyInformation::F_SEE | EnemyInformation::F_SEE_NOW);
    PlayerStance::Crouch(player);
    for (int i = 0; i < 2; ++i)
    {
        Advance(0.05f);
        analyzer->UpdateAsync();
    }
    const float progress = analyzer->GetDecamouflageProgress(guards[0], player);
    decamouflage::OverrideSettings(nullptr);
    EXPECT_GT(progress, 0.0f);
    EXPECT_FLOAT_EQ(Target(), progress);
}

// Dead and disabled guards are no danger, whatever their records still say.
TEST_F(RiskTest, DeadAndDisabledGuardsDoNotCount)
{
    SeesAndKnows(0);
    ActorState::SetDead(guards[0], true);
    EXPECT_FLOAT_EQ(Target(), 0.0f);
    ActorState::SetDead(guards[0], false);
    guards[0]->SetActorFlags(guards[0]->GetActorFlags() | Actor::F_DISABLED);
    EXPECT_FLOAT_EQ(Target(), 0.0f);
    guards[0]->SetActorFlags(guards[0]->GetActorFlags() & ~uint32_t(Actor::F_DISABLED));
    EXPECT_FLOAT_EQ(Target(), 1.0f);
}

// The level climbs at 0.65 per second: from 0 to 1 in about 1.54 s, and falls back alike; the
// current pair follows the active player.
TEST_F(RiskTest, TheLevelFollowsItsTargetAt065PerSecond)
{
    SeesAndKnows(0);
    struct Step
    {
        float seconds; // run this long, then
        float level;   // expect this level
    };
    const Step rise[] = {{0.5f, 0.325f}, {1.0f, 0.975f}, {0.05f, 1.0f}, {1.0f, 1.0f}};
    for (const Step& s : rise)
    {
        Run(s.seconds);
        EXPECT_NEAR(risk->GetRiskLevel(0), s.level, 1e-4f);
    }
    EXPECT_FLOAT_EQ(risk->GetCurrent().first, 1.0f);
    records[0]->ClearFlags(EnemyInformation::F_SEE | EnemyInformation::F_KNOW_FORM);
    Run(1.0f);
    EXPECT_NEAR(risk->GetRiskLevel(0), 0.35f, 1e-4f);
    Run(0.55f);
    EXPECT_FLOAT_EQ(risk->GetRiskLevel(0), 0.0f);
    EXPECT_FLOAT_EQ(risk->GetCurrent().first, 0.0f);
}

// The AI pass ends by handing each of the level's player entities that is an AI player its risk,
// at the level's own index (a character that is not an AI player gets none).
TEST_F(RiskTest, TheAIPassFillsTheLevelsRiskTableAtTheLevelsOwnPlayerIndex)
{
    SeesAndKnows(0);
    Run(0.5f);
    const float level = risk->GetRiskLevel(player->GetIndex());
    ASSERT_GT(level, 0.0f);
    BaseCombatActor stranger;
    RiskTableLevel table;
    table.entities = {&stranger, &playerClient};
    LevelOf::Set(manager.get(), &table);
    manager->UpdateAsync(0.05f);
    LevelOf::Set(manager.get(), nullptr);
    ASSERT_EQ(table.given.size(), 1u);
    EXPECT_EQ(table.given[0].first, 1u);
    EXPECT_FLOAT_EQ(table.given[0].second, risk->GetRiskLevel(player->GetIndex()));
}

TEST_F(RiskTest, SmoothingLandsOnTheTargetInsteadOfPassingIt)
{
    struct Case
    {
        float from, to, dt, expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.1f, 0.065f},      // a plain step up
        {0.5f, 0.0f, 0.1f, 0.435f},      // and down
        {0.98f, 1.0f, 0.1f, 1.0f},       // the step would pass the target
        {0.2f, 0.2000005f, 1.0f, 0.2000005f}, // closer than the tolerance
        {0.3f, 0.3f, 0.0f, 0.3f},
    };
    for (const Case& c : cases)
    {
        // A long step lands exactly on `from`.
        risk->SmoothTowards(2, Pair{c.from, c.from}, 1000.0f);
        EXPECT_FLOAT_EQ(risk->GetLevel(2).first, c.from);
        risk->SmoothTowards(2, Pair{c.to, 0.0f}, c.dt);
        EXPECT_NEAR(risk->GetLevel(2).first, c.expected, 1e-6f) << c.from << " -> " << c.to;
    }
}

TEST_F(RiskTest, SaveLoadSaveGivesTheSameBytesAndABadSlotCountFails)
{
    SeesAndKnows(0);
    Run(0.5f);
    test::MemorySave first;
    ASSERT_TRUE(risk->Save(&first));
    EXPECT_TRUE(::Vesk::test::WriteFuzzSeed("ai_risk", "risk_rising", first.bytes));
    const float level = risk->GetRiskLevel(0);

    RiskLevelAnalyzer other(manager.get());
    test::MemoryLoad in(first.bytes);
    ASSERT_TRUE(other.Load(&in));
    EXPECT_FLOAT_EQ(other.GetRiskLevel(0), level);
    EXPECT_FLOAT_EQ(other.GetCurrent().first, level);
    test::MemorySave second;
    ASSERT_TRUE(other.Save(&second));
    EXPECT_EQ(second.bytes, first.bytes);

    // The slot count sits before the five pairs; any other count than 4 fails and keeps the state.
    std::vector<uint8_t> bad = first.bytes;
    ASSERT_GE(bad.size(), 41u);
    EXPECT_EQ(bad[bad.size() - 41], 4u);
    bad[bad.size() - 41] = 3;
    ::Vesk::test::LogLines log;
    RiskLevelAnalyzer fresh(manager.get());
    test::MemoryLoad badIn(bad);
    EXPECT_FALSE(fresh.Load(&badIn));
    EXPECT_TRUE(log.Contains("Loaded object is incorrect"));
    EXPECT_FLOAT_EQ(fresh.GetRiskLevel(0), 0.0f);
    // A cut block fails too, and so does an empty one.
    std::vector<uint8_t> cut(first.bytes.begin(), first.bytes.end() - 3);
    test::MemoryLoad cutIn(cut);
    EXPECT_FALSE(fresh.Load(&cutIn));
    EXPECT_FLOAT_EQ(fresh.GetRiskLevel(0), 0.0f);
    test::MemoryLoad empty(std::vector<uint8_t>{});
    EXPECT_FALSE(fresh.Load(&empty));
}

// ---- safety ----------------------------------------------------------------------------------

TEST(AISafety, ExposureInFrontOfTheViewer)
{
    SafetyAnalizer safety(nullptr, SafetyAnalizer::DEFAULT_SCALE);
    const Vector3 q(100.0f, 7.0f, -50.0f);
    const Vector3 north(0.0f, 0.0f, -1.0f);
    struct Case
    {
        Vector3 offset; // from the viewer
        float expected;
        float tolerance;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, -1.0f}, 1.6f, 0.001f},   // just ahead: all three terms near their peaks
        {{0.0f, 0.0f, 1.0f}, 0.0f, 0.0f},      // just behind
        {{0.0f, 0.0f, -800.0f}, 0.0f, 0.0f},   // beyond 750 ahead
        {{0.0f, 0.0f, -749.0f}, 0.0f, 0.05f},  // still in range, faint
        {{800.0f, 0.0f, -10.0f}, 0.0f, 0.0f},  // beyond 750 across the line of view
        {{0.0f, 90.0f, -1.0f}, 1.6f, 0.001f},  // the height does not count
    };
    for (const Case& c : cases)
        EXPECT_NEAR(safety.GetSafety(q + c.offset, q, north), c.expected, c.tolerance)
            << c.offset.x << "," << c.offset.z;
    EXPECT_GT(safety.GetSafety(q + Vector3(0.0f, 0.0f, -749.0f), q, north), 0.0f);
    // Straight ahead beats the same distance off to the side.
    EXPECT_GT(safety.GetSafety(q + Vector3(0.0f, 0.0f, -100.0f), q, north),
              safety.GetSafety(q + Vector3(60.0f, 0.0f, -80.0f), q, north));
    // The shape's window edges: A and B up to 1.5 are inside.
    EXPECT_GT(safety.SafetyFunction(0.0f, -374.9f), 0.0f);
    EXPECT_EQ(safety.SafetyFunction(0.0f, -376.0f), 0.0f);
    EXPECT_GT(safety.SafetyFunction(374.9f, 0.0f), 0.0f);
    EXPECT_GT(safety.SafetyFunction(-374.9f, 0.0f), 0.0f);
    EXPECT_EQ(safety.SafetyFunction(-376.0f, 0.0f), 0.0f);
    EXPECT_EQ(safety.SafetyFunction(0.0f, 0.1f), 0.0f);
    // At a scale that reaches them exactly, A and B of 1.5 still count.
    SafetyAnalizer half(nullptr, 0.5f);
    EXPECT_GT(half.SafetyFunction(0.0f, -3.0f), 0.0f);
    EXPECT_GT(half.SafetyFunction(3.0f, 0.0f), 0.0f);
    EXPECT_GT(half.SafetyFunction(-3.0f, 0.0f), 0.0f);
    EXPECT_GT(half.SafetyFunction(0.0f, 0.0f), 1.59f);
}

TEST(AISafety, TheScaleIsSavedAndLoaded)
{
    SafetyAnalizer safety(nullptr, 0.008f);
    test::MemorySave out;
    ASSERT_TRUE(safety.Save(&out));
    SafetyAnalizer other(nullptr, SafetyAnalizer::DEFAULT_SCALE);
    test::MemoryLoad in(out.bytes);
    ASSERT_TRUE(other.Load(&in));
    EXPECT_FLOAT_EQ(other.GetScale(), 0.008f);
    test::MemoryLoad empty(std::vector<uint8_t>{});
    EXPECT_FALSE(other.Load(&empty));
    EXPECT_FLOAT_EQ(other.GetScale(), 0.008f);
}

} // namespace
} // namespace Vesk::kavrel::ai
