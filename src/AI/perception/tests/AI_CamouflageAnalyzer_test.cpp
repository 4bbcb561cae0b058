// The camouflage analyzer on a real AI manager with real actors and a seated player: the
// collection round the player, the reasons' timers forward and back, the recognition order,
// threat groups, the accessors, the events, the bounded query of an infinite outer distance and
// the save records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_AttributesCamouflage.h"
#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/perception/AI_DecamouflageReasons.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/actors/AI_Threat.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_ZoneTestData.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "World/INode.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using decamouflage::REASON_BOXING;
using decamouflage::REASON_CUSTOM_ACTION;
using decamouflage::REASON_CROUCHING;
using decamouflage::REASON_FIRING;
using decamouflage::REASON_KNIFE;
using decamouflage::REASON_TASK_DOWN_ACTION;
using decamouflage::REASON_ZONE_DECAMOUFLAGE;
using Result = CamouflageAnalyzer::Result;

// Reaches the protected places of the records a test sets up by hand.
struct Placer : Object
{
    static void Place(Object* object, const Vector3& at)
    {
        object->*(&Placer::m_Position) = at;
        object->*(&Placer::m_Box) = Box3{at, at + Vector3(0.0f, 18.0f, 0.0f)};
    }
};
struct ActorRecords : Actor
{
    static const ActorProperties*& Properties(Actor* actor) { return actor->*(&ActorRecords::m_Properties); }
    static EnemyInformation*& Info(Actor* actor, uint32_t index)
    {
        return (actor->*(&ActorRecords::m_EnemyInfos))[index];
    }
};
struct InfoFlags : EnemyInformation
{
    static uint32_t& Of(EnemyInformation* info) { return info->*(&InfoFlags::m_dwFlags); }
    static uint32_t& ZoneReaction(EnemyInformation* info) { return info->*(&InfoFlags::m_dwZoneReaction); }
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
    void SetStance(uint8_t stance) { m_Stance = stance; }
    void SetWeapon(int32_t weaponClass) { m_WeaponClass = weaponClass; }
    void SetForm(int32_t form) { m_ZoneFormId = form; }
};

class SeatingManager : public Manager
{
public:
    PlacedPlayer* Seat(BaseEntity* entity, const Vector3& at)
    {
        auto* player = utility::new_static<PlacedPlayer>(entity, this, m_NumPlayers);
        player->Place(at);
        m_Player[m_NumPlayers++] = player;
        return player;
    }
};

class CamouflageTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        SetAITime(10.0f);
        manager = std::make_unique<SeatingManager>();
        EXPECT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        space = dynamic_cast<ai::Space*>(manager->GetComponentSlot(COMPONENT_SPACE));
        ASSERT_NE(space, nullptr);
        space->SetBounds(Box3{{-200000.0f, -1000.0f, -200000.0f}, {200000.0f, 1000.0f, 200000.0f}});
        analyzer = dynamic_cast<CamouflageAnalyzer*>(manager->GetComponentSlot(CamouflageAnalyzer::CLASS_ID));
        ASSERT_NE(analyzer, nullptr);
        actors = manager->GetComponent<ActorManager>();
        player = manager->Seat(&playerEntity, Vector3(0.0f, 0.0f, 0.0f));
        decamouflage::OverrideSettings(&settings);
    }
    void TearDown() override
    {
        decamouflage::OverrideSettings(nullptr);
        while (actors != nullptr && actors->NumActors() > 0)
            RemoveGuard(actors->GetActor(0));
        for (auto& client : clients)
            delete client->m_Node;
        manager.reset();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }
    // An enabled guard at the point; with a record of the player when flags is given.
    Actor* MakeGuard(const Vector3& at, const uint32_t* flags)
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
        space->InsertNpc(actor);
        // Guards judge by every reason.
        if (properties.m_Name.Empty() && actor->GetProperties() != nullptr)
            properties = *actor->GetProperties();
        properties.m_DecamouflageMask = 0xFFFFFFFFu;
        ActorRecords::Properties(actor) = &properties;
        if (flags != nullptr)
        {
            ActorRecords::Info(actor, 0) = new EnemyInformation(actor, player);
            InfoFlags::Of(ActorRecords::Info(actor, 0)) = *flags;
        }
        return actor;
    }
    void SetSees(Actor* actor, bool now)
    {
        uint32_t& f = InfoFlags::Of(ActorRecords::Info(actor, 0));
        f = (f | EnemyInformation::F_SEE) & ~uint32_t(EnemyInformation::F_SEE_NOW);
        if (now)
            f |= EnemyInformation::F_SEE_NOW;
    }
    // One AI frame dt seconds after the last.
    void Frame(float dt)
    {
        SetAITime(GetAITime() + dt);
        analyzer->UpdateAsync();
    }
    void RemoveGuard(Actor* actor)
    {
        delete ActorRecords::Info(actor, 0);
        ActorRecords::Info(actor, 0) = nullptr;
        actors->RemoveActor(actor->GetClientActor());
    }
    CamouflageAnalyzer::PlayerState* StateOf(Actor* actor) { return actor->GetDecamouflageState(player); }

    static constexpr uint32_t kSeeing = EnemyInformation::F_SEE | EnemyInformation::F_SEE_NOW;

    std::unique_ptr<SeatingManager> manager;
    ai::Space* space = nullptr;
    CamouflageAnalyzer* analyzer = nullptr;
    ActorManager* actors = nullptr;
    BaseEntity playerEntity;
    PlacedPlayer* player = nullptr;
    CamouflageAttributes settings;
    ActorProperties properties;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
};

TEST_F(CamouflageTest, TheFactoryMakesTheAnalyzerAndItNamesItself)
{
    EXPECT_EQ(analyzer->GetClassId(), 4u);
    EXPECT_STREQ(analyzer->GetName(), "global camouflage analyzer");
    EXPECT_STREQ(analyzer->GetDecamouflageDescription(nullptr, nullptr), "");
}

// With the defaults (inner 0, outer infinite, shortest time 0) a crouching player seen in the act
// is recognised in the second frame: in the first the timer is not yet running.
TEST_F(CamouflageTest, AZeroTimeReasonRecognisesInTheSecondFrame)
{
    Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &kSeeing);
    player->SetStance(3);
    Frame(0.05f);
    CamouflageAnalyzer::PlayerState* s = StateOf(guard);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(analyzer->NumPotentialStates(), 1u);
    EXPECT_FALSE(s->bDecamouflaged);
    EXPECT_FLOAT_EQ(s->Results[REASON_CROUCHING].fProgress, 0.0f);
    EXPECT_TRUE(s->ThreatTimer[REASON_CROUCHING].IsActive());
    float progress = -1.0f;
    bool aggression = false;
    EXPECT_FALSE(analyzer->IsDecamouflaged(guard, player, &progress, &aggression));
    EXPECT_FLOAT_EQ(progress, 0.0f);

    Frame(0.05f);
    EXPECT_TRUE(analyzer->IsDecamouflaged(guard, player, &progress, &aggression));
    EXPECT_FLOAT_EQ(progress, 1.0f);
    EXPECT_TRUE(aggression); // "Aggression" defaults to true
    EXPECT_FLOAT_EQ(analyzer->GetDecamouflageProgress(guard, player), 1.0f);
}

// The timer runs forward while the guard sees the act and plays back at the same rate when he
// loses sight: the progress falls along the curve it rose on; once below zero the timer stops
// and, with the player gone, the state leaves the array.
TEST_F(CamouflageTest, ProgressFallsBackAlongTheCurveItRoseOn)
{
    // Outer distances of 100 keep the collection at 250; one reaction time of 4 s at any distance.
    for (uint32_t k = 1; k <= 16; ++k)
        settings.Methods[k].PotentialRadius = 100.0f;
    settings.Methods[REASON_CROUCHING].MinReactionTime = 4.0f;
    settings.Methods[REASON_CROUCHING].MaxReactionTime = 4.0f;
    Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &kSeeing);
    player->SetStance(3);
    Frame(0.0f); // the timer starts
    struct Step
    {
        bool sees;
        float expected; // progress after a 0.5 s frame
    };
    // The frame that loses sight still reads the forward timer; it turns back at that frame's end.
    const Step steps[] = {{true, 0.125f},  {true, 0.25f},  {true, 0.375f},  {true, 0.5f},   {false, 0.625f},
                          {false, 0.5f},   {false, 0.375f}, {false, 0.25f}, {false, 0.125f}, {false, 0.0f}};
    for (const Step& step : steps)
    {
        SetSees(guard, step.sees);
        Frame(0.5f);
        EXPECT_NEAR(StateOf(guard)->fProgress, step.expected, 1e-4f) << "sees " << step.sees;
    }
    // Still seen through the collection while the player stands near.
    EXPECT_EQ(analyzer->NumPotentialStates(), 1u);
    player->Place(Vector3(5000.0f, 0.0f, 0.0f));
    Frame(0.5f);
    EXPECT_FALSE(StateOf(guard)->ThreatTimer[REASON_CROUCHING].IsActive());
    EXPECT_EQ(analyzer->NumPotentialStates(), 0u);
    EXPECT_EQ(StateOf(guard)->UpdateState, 0u);
}

// A reason that recognises the player ends the scan: the lower id wins in the same frame and the
// higher reasons' results are not folded into the state.
TEST_F(CamouflageTest, TheLowestRecognisingReasonWinsAndStopsTheScan)
{
    settings.Methods[REASON_TASK_DOWN_ACTION].Aggression = false;
    settings.Methods[REASON_BOXING].MinReactionTime = 2.0f;
    Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &kSeeing);
    player->SetStance(3);
    player->SetFlags(player->GetFlags() | decamouflage::PLAYER_TAKEDOWN | decamouflage::PLAYER_FIST_FIGHT);
    Frame(0.1f);
    Frame(1.0f);
    CamouflageAnalyzer::PlayerState* s = StateOf(guard);
    EXPECT_TRUE(s->Results[REASON_CROUCHING].bDecamouflaged);
    EXPECT_TRUE(s->Results[REASON_TASK_DOWN_ACTION].bDecamouflaged);
    EXPECT_TRUE(s->bDecamouflaged);
    EXPECT_TRUE(s->bAggression); // crouching (9) decides, and it is aggressive
    EXPECT_NEAR(s->Results[REASON_BOXING].fProgress, 0.5f, 1e-4f);

    // Without the crouch, reason 11 decides with its own (calm) recognition.
    player->SetStance(0);
    Frame(0.1f);
    EXPECT_TRUE(s->bDecamouflaged);
    EXPECT_FALSE(s->bAggression);
}

// Two reasons of one threat group: while one is active at 0.6 the inactive one's timer is set
// each frame as if it had run 0.57 of its own group reaction time.
TEST_F(CamouflageTest, AThreatGroupLiftsItsIdleReasonsTo95PercentOfTheLeader)
{
    settings.Methods[REASON_CROUCHING].MinReactionTime = 10.0f;
    settings.Methods[REASON_CROUCHING].ThreatGroup = 0;
    settings.Methods[REASON_KNIFE].ThreatGroup = 0;
    settings.Methods[REASON_KNIFE].MinReactionTime = 2.0f;
    settings.Methods[REASON_KNIFE].MaxReactionTime = 12.0f;
    settings.Methods[REASON_KNIFE].ThGrReacCoeff = 0.5f; // group reaction time 7
    settings.ThreatGroupCount = 1;
    Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &kSeeing);
    player->SetStance(3);
    Frame(0.0f);
    Frame(6.0f); // crouching at 0.6
    CamouflageAnalyzer::PlayerState* s = StateOf(guard);
    EXPECT_NEAR(s->Results[REASON_CROUCHING].fProgress, 0.6f, 1e-4f);
    const utility::BidirectTimer& knife = s->ThreatTimer[REASON_KNIFE];
    ASSERT_TRUE(knife.IsActive());
    // The knife reason is not possible, so its timer plays back from 0.57 x 7 in the same frame.
    EXPECT_NEAR(knife.GetValue(), 0.6f * 0.95f * 7.0f, 1e-3f);
}

TEST_F(CamouflageTest, TheAccessorsFollowTheRecordAndTheState)
{
    Actor* stranger = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), nullptr);
    EXPECT_FLOAT_EQ(analyzer->GetDecamouflageProgress(stranger, player), 0.0f);
    EXPECT_FALSE(analyzer->IsDecamouflaged(stranger, player));

    const uint32_t knows = kSeeing | EnemyInformation::F_KNOW_FORM;
    Actor* guard = MakeGuard(Vector3(-40.0f, 0.0f, 0.0f), &knows);
    float progress = 7.0f;
    bool aggression = true;
    // Known form: true, outputs untouched, even before any state exists.
    EXPECT_TRUE(analyzer->IsDecamouflaged(guard, player, &progress, &aggression));
    EXPECT_FLOAT_EQ(progress, 7.0f);
    EXPECT_TRUE(aggression);
    EXPECT_FALSE(analyzer->IsAggressiveDecamouflage(guard, player)); // no state yet
    bool agg = true;
    EXPECT_FLOAT_EQ(analyzer->GetDecamouflageProgress(guard, player, &agg), 1.0f);
    EXPECT_FALSE(agg);
    player->SetStance(3);
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_TRUE(analyzer->IsAggressiveDecamouflage(guard, player));
}

// A player with no far-reaching reason gathers the guards within 250 (at least 200, and 50 more);
// a state of a guard farther away is never made potential.
TEST_F(CamouflageTest, WithoutFarReasonsTheCollectionReaches250)
{
    Actor* near = MakeGuard(Vector3(245.0f, 0.0f, 0.0f), &kSeeing);
    Actor* far = MakeGuard(Vector3(260.0f, 0.0f, 0.0f), &kSeeing);
    settings.Methods[10].PotentialRadius = 10.0f;
    Frame(0.1f);
    EXPECT_NE(StateOf(near), nullptr);
    EXPECT_EQ(StateOf(far), nullptr);
    EXPECT_EQ(analyzer->NumPotentialStates(), 1u);
}

// The default outer distance is infinite: the collection stays a bounded box query (a guard at
// 150000 is not gathered, one at 900 is) and every figure stays a number.
TEST_F(CamouflageTest, AnInfiniteOuterDistanceGivesABoundedQueryAndNoNaN)
{
    ASSERT_TRUE(std::isinf(settings.Methods[REASON_CROUCHING].PotentialRadius));
    Actor* near = MakeGuard(Vector3(900.0f, 0.0f, 0.0f), &kSeeing);
    Actor* far = MakeGuard(Vector3(150000.0f, 0.0f, 0.0f), &kSeeing);
    player->SetStance(3);
    settings.Methods[REASON_CROUCHING].MaxReactionTime = 15.0f;
    settings.Methods[REASON_CROUCHING].MinReactionTime = 3.0f;
    Frame(0.1f);
    Frame(1.5f);
    EXPECT_EQ(StateOf(far), nullptr);
    ASSERT_NE(StateOf(near), nullptr);
    const Result& r = StateOf(near)->Results[REASON_CROUCHING];
    EXPECT_FLOAT_EQ(r.fReactionTime, 3.0f); // an infinite outer distance keeps the inner time
    EXPECT_NEAR(r.fProgress, 0.5f, 1e-4f);
    EXPECT_FALSE(std::isnan(StateOf(near)->fProgress));
}

TEST_F(CamouflageTest, AGoneActorOrPlayerTakesItsStatesOutOfTheArray)
{
    Actor* a = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &kSeeing);
    Actor* b = MakeGuard(Vector3(-40.0f, 0.0f, 0.0f), &kSeeing);
    player->SetStance(3);
    Frame(0.1f);
    ASSERT_EQ(analyzer->NumPotentialStates(), 2u);
    EXPECT_TRUE(analyzer->OnEvent(AI_EVENT_ACTOR_KILLED,
                                  utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR,
                                                                static_cast<Object*>(a)),
                                  utility::Variant::MakeDWORD(0)));
    EXPECT_EQ(analyzer->NumPotentialStates(), 1u);
    EXPECT_EQ(StateOf(a)->UpdateState, 0u);
    // A player event does not take an actor's state.
    analyzer->OnEvent(AI_EVENT_PLAYER_KILLED,
                      utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(b)),
                      utility::Variant::MakeDWORD(0));
    EXPECT_EQ(analyzer->NumPotentialStates(), 1u);
    // A player who leaves takes his states.
    analyzer->OnEvent(AI_EVENT_PLAYER_REMOVED,
                      utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(player)),
                      utility::Variant::MakeDWORD(0));
    EXPECT_EQ(analyzer->NumPotentialStates(), 0u);
    Frame(0.1f);
    ASSERT_EQ(analyzer->NumPotentialStates(), 2u);
    // Removing the actor releases its states, from the array too.
    RemoveGuard(b);
    ASSERT_EQ(analyzer->NumPotentialStates(), 1u);
    EXPECT_EQ(analyzer->GetPotentialState(0)->pActor, a);
}

// A fresh record's timers and results, then a worked one, save, load and save to the same
// bytes; a record of another player fails the load.
TEST_F(CamouflageTest, PlayerStatesSaveLoadSaveToTheSameBytes)
{
    settings.Methods[REASON_CROUCHING].MinReactionTime = 4.0f;
    Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &kSeeing);
    player->SetStance(3);
    Frame(0.1f);
    Frame(1.0f);
    SetSees(guard, false);
    Frame(0.5f); // playing back
    CamouflageAnalyzer::PlayerState* s = StateOf(guard);
    ASSERT_TRUE(s->ThreatTimer[REASON_CROUCHING].IsPlayBack());
    // A paused reason timer keeps the value it froze at.
    s->ThreatTimer[REASON_KNIFE].Start(2.5f);
    s->ThreatTimer[REASON_KNIFE].SetPaused(true);

    const bool ownBuffer = !LoadBuffer::IsInitialized();
    if (ownBuffer)
        LoadBuffer::Initialize(1 << 20);
    test::SerialSave fresh;
    ASSERT_TRUE(DecamouflageState().Save(&fresh));
    EXPECT_TRUE(::Vesk::test::WriteFuzzSeed("ai_camouflage", "fresh", fresh.bytes));
    test::SerialSave first;
    ASSERT_TRUE(s->Save(&first));
    EXPECT_TRUE(::Vesk::test::WriteFuzzSeed("ai_camouflage", "state", first.bytes));
    for (const auto& [object, id] : first.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);

    DecamouflageState copy;
    copy.pActor = guard;
    copy.pPlayer = player;
    test::MemoryLoad in(first.bytes);
    ASSERT_TRUE(copy.Load(&in));
    EXPECT_EQ(in.Position(), first.bytes.size());
    EXPECT_TRUE(copy.ThreatTimer[REASON_CROUCHING].IsPlayBack());
    EXPECT_TRUE(copy.ThreatTimer[REASON_KNIFE].IsPaused());
    EXPECT_FLOAT_EQ(copy.ThreatTimer[REASON_KNIFE].GetValue(), 2.5f);
    EXPECT_FLOAT_EQ(copy.fProgress, s->fProgress);
    test::SerialSave second;
    ASSERT_TRUE(copy.Save(&second));
    EXPECT_EQ(second.bytes, first.bytes);

    // The component's list: its pairs come back as the actor's own state.
    test::SerialSave list;
    ASSERT_TRUE(analyzer->Save(&list));
    EXPECT_TRUE(::Vesk::test::WriteFuzzSeed("ai_camouflage", "list", list.bytes));
    for (const auto& [object, id] : list.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    test::MemoryLoad listIn(list.bytes);
    ASSERT_TRUE(analyzer->Load(&listIn));
    ASSERT_EQ(analyzer->NumPotentialStates(), 1u);
    EXPECT_EQ(analyzer->GetPotentialState(0), s);
    test::SerialSave listAgain;
    ASSERT_TRUE(analyzer->Save(&listAgain));
    EXPECT_EQ(listAgain.bytes, list.bytes);

    // The record names its own actor and player: another player's state refuses it.
    BaseEntity otherEntity;
    Player* other = manager->Seat(&otherEntity, Vector3(0.0f, 0.0f, 0.0f));
    DecamouflageState foreign;
    foreign.pActor = guard;
    foreign.pPlayer = other;
    test::MemoryLoad again(first.bytes);
    EXPECT_FALSE(foreign.Load(&again));
    EXPECT_FLOAT_EQ(foreign.fProgress, 0.0f);
    // Empty or cut short, nothing is taken over.
    test::MemoryLoad empty(std::vector<uint8_t>{});
    DecamouflageState blank;
    blank.pActor = guard;
    blank.pPlayer = player;
    EXPECT_FALSE(blank.Load(&empty));
    std::vector<uint8_t> cut(first.bytes.begin(), first.bytes.begin() + first.bytes.size() / 2);
    test::MemoryLoad shortIn(cut);
    DecamouflageState partial;
    partial.pActor = guard;
    partial.pPlayer = player;
    EXPECT_FALSE(partial.Load(&shortIn));
    EXPECT_FALSE(partial.ThreatTimer[REASON_CROUCHING].IsActive());
    ILoad::ClearPointers();
    if (ownBuffer)
        LoadBuffer::Dispose();
}

// The reaction's value scale: within the inner distance the shortest time, at the outer the
// longest, between them a straight line; an actor without a record of the player reports full
// progress but nothing active, and a record without sight reads the vision channel only at the
// inner end.
TEST_F(CamouflageTest, TheReactionTimeRunsFromTheInnerToTheOuterDistance)
{
    settings.Methods[REASON_KNIFE].MinReactionTime = 2.0f;
    settings.Methods[REASON_KNIFE].MaxReactionTime = 12.0f;
    Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &kSeeing);
    decamouflage::Context c;
    c.actor = guard;
    c.player = player;
    c.info = ActorRecords::Info(guard, 0);
    utility::BidirectTimer idle;
    struct Case
    {
        float x;
        float expectedTime;
    };
    for (const Case& k : {Case{-5.0f, 2.0f}, Case{10.0f, 2.0f}, Case{15.0f, 7.0f}, Case{20.0f, 12.0f}, Case{99.0f, 12.0f}})
    {
        Result r;
        EXPECT_FALSE(decamouflage::ComputeReaction(c, REASON_KNIFE, k.x, 10.0f, 20.0f, r, idle));
        EXPECT_FLOAT_EQ(r.fReactionTime, k.expectedTime) << k.x;
        EXPECT_TRUE(r.bActive);
        EXPECT_FLOAT_EQ(r.fProgress, 0.0f);
    }
    const float tMin = 0.0f;
    const float tMax = 0.0f;
    utility::BidirectTimer running;
    running.Start();
    Result now;
    EXPECT_TRUE(decamouflage::ComputeReaction(c, REASON_KNIFE, 15.0f, 10.0f, 20.0f, now, running, &tMin, &tMax));

    c.info = nullptr;
    Result none;
    EXPECT_FALSE(decamouflage::ComputeReaction(c, REASON_KNIFE, 15.0f, 10.0f, 20.0f, none, running));
    EXPECT_FLOAT_EQ(none.fProgress, 1.0f);
    EXPECT_FALSE(none.bActive);
}

// The guarded zone's reason: the player stands in a zone whose reaction decamouflages. Within the
// inner distance the value starts at 0.5 of the scale; between the distances the progress is
// capped on a line from 0.99 down to 0.25 x 0.99; beyond the outer distance it never passes 0.25
// and the timer runs back.
TEST_F(CamouflageTest, ZoneDecamouflageIsCappedByDistanceAndStopsAtAQuarterBeyondIt)
{
    testkit::ZoneTree config({"GuardPost"}, {"guard", "civil"});
    VScriptSave::Block* types = config.root.NewBlock("ReactionTypes");
    VScriptSave::Block* suspect = types->NewBlock("ReactionType", "suspect");
    suspect->NewKey("ReactionUID")->AddString("REACTION_DECAMOUFLAGE");
    suspect->NewKey("Decamouflaging")->AddBool(true);
    suspect->NewKey("Aggression")->AddBool(false);
    ZoneManager& zones = testkit::ConfigureZones(*manager, config.root);
    ASSERT_EQ(zones.GetReactionTypeId("suspect"), 1);
    player->GetZoneVisitor()->SetManager(&zones);
    player->GetZoneVisitor()->Enter("GuardPost", {1, ZoneVisitor::ZoneObject::KIND_ID}, &zones);
    ASSERT_FALSE(player->GetZoneVisitor()->IsInNoZone());

    DecamouflageMethod& m = settings.Methods[REASON_ZONE_DECAMOUFLAGE];
    m.CriticRadius = 20.0f;
    m.PotentialRadius = 100.0f;
    m.MinReactionTime = 0.0f;
    m.MaxReactionTime = 8.0f;
    for (uint32_t k : {9u, 10u})
        settings.Methods[k].PotentialRadius = 100.0f;
    struct Case
    {
        float distance;
        float reaction; // (d / 100 x 0.5 + 0.5) x 8
        float progress; // after 6 s in sight, after the cap
        bool capped;
    };
    const Case cases[] = {
        {10.0f, 4.4f, 1.0f, false},                          // inside the inner distance: no cap
        {60.0f, 6.4f, (0.75f * 0.5f + 0.25f) * 0.99f, true}, // h = 0.5: capped at 0.61875
        {90.0f, 7.6f, (0.75f * 0.125f + 0.25f) * 0.99f, true},
    };
    for (const Case& c : cases)
    {
        Actor* guard = MakeGuard(Vector3(c.distance, 0.0f, 0.0f), &kSeeing);
        InfoFlags::ZoneReaction(ActorRecords::Info(guard, 0)) = 1;
        Frame(0.0f);
        Frame(6.0f);
        const Result& r = StateOf(guard)->Results[REASON_ZONE_DECAMOUFLAGE];
        EXPECT_NEAR(r.fReactionTime, c.reaction, 1e-4f) << c.distance;
        EXPECT_NEAR(r.fProgress, std::min(c.progress, 6.0f / c.reaction), 1e-4f) << c.distance;
        EXPECT_EQ(r.bCapped, c.capped) << c.distance;
        EXPECT_TRUE(r.bActive) << c.distance;
        EXPECT_FALSE(r.bAggression) << "the reaction is not aggressive";
        RemoveGuard(guard);
    }

    // From 60 the player steps out to 150: at most a quarter, and the timer runs back.
    Actor* guard = MakeGuard(Vector3(60.0f, 0.0f, 0.0f), &kSeeing);
    InfoFlags::ZoneReaction(ActorRecords::Info(guard, 0)) = 1;
    Frame(0.0f);
    Frame(6.0f);
    player->Place(Vector3(-90.0f, 0.0f, 0.0f));
    Frame(0.5f);
    const Result& r = StateOf(guard)->Results[REASON_ZONE_DECAMOUFLAGE];
    EXPECT_FLOAT_EQ(r.fProgress, 0.25f);
    EXPECT_FALSE(r.bActive);
    EXPECT_FALSE(r.bCapped);
    EXPECT_TRUE(StateOf(guard)->ThreatTimer[REASON_ZONE_DECAMOUFLAGE].IsPlayBack());
    EXPECT_NEAR(StateOf(guard)->fProgress, 0.25f, 1e-5f);
}

// Which weapon kinds make the ready-to-fire reason and the knife reason possible.
TEST_F(CamouflageTest, WeaponKindsMakeReadyToFireOrTheKnifePossible)
{
    using decamouflage::PLAYER_ARMED;
    using decamouflage::PLAYER_WALL_SNAP;
    struct Case
    {
        int32_t weapon;
        uint32_t flags;
        bool ready;
        bool knife;
    };
    const Case cases[] = {
        {1, PLAYER_ARMED, true, false}, {2, PLAYER_WALL_SNAP, true, false}, {3, PLAYER_ARMED, true, false},
        {6, PLAYER_ARMED, true, false}, {1, 0, false, false},               {7, PLAYER_ARMED, false, false},
        {4, PLAYER_ARMED, false, true}, {5, 0, false, true},                {6, 0, false, false},
    };
    for (const Case& c : cases)
    {
        player->SetWeapon(c.weapon);
        player->SetFlags(c.flags);
        EXPECT_EQ(decamouflage::CanBe(decamouflage::REASON_READY_TO_FIRE, player), c.ready) << c.weapon << " " << c.flags;
        EXPECT_EQ(decamouflage::CanBe(REASON_KNIFE, player), c.knife) << c.weapon << " " << c.flags;
    }
    player->SetFlags(0);
}

// In a zone whose reaction stops a moving player, an armed player is recognised at once only
// while the guard sees him (whatever the stance flags allow); a zone with its own decamouflage
// parameters gives the alert reason its times instead of the reason's record.
TEST_F(CamouflageTest, ZoneReasonsRecogniseTheArmedOnlyInSightAndTakeTheZonesOwnTimes)
{
    testkit::ZoneTree config({"Yard"}, {"guard"});
    config.Zone(0)->NewKey("DecamouflageTimeCoeff")->AddFloat(0.0f);
    VScriptSave::Block* own = config.Zone(0)->NewBlock("dcInfo");
    own->NewKey("MinReactionTime")->AddFloat(3.0f);
    own->NewKey("MaxReactionTime")->AddFloat(3.0f);
    VScriptSave::Block* types = config.root.NewBlock("ReactionTypes");
    VScriptSave::Block* halt = types->NewBlock("ReactionType", "halt");
    halt->NewKey("ReactionUID")->AddString("REACTION_STOPMOVE_DYNAMIC");
    halt->NewKey("DecamouflagingDynamic")->AddBool(true);
    halt->NewKey("Alert")->AddBool(true);
    halt->NewKey("DecamouflageOnMove")->AddBool(false);
    halt->NewKey("DecamouflageOnStand")->AddBool(true);
    ZoneManager& zones = testkit::ConfigureZones(*manager, config.root);
    ASSERT_EQ(zones.GetReactionTypeId("halt"), 1);
    player->GetZoneVisitor()->SetManager(&zones);
    player->GetZoneVisitor()->Enter("Yard", {1, ZoneVisitor::ZoneObject::KIND_ID}, &zones);

    Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &kSeeing);
    EnemyInformation* record = ActorRecords::Info(guard, 0);
    InfoFlags::ZoneReaction(record) = 1;
    decamouflage::Context c;
    c.actor = guard;
    c.player = player;
    c.distance = 40.0f;
    c.info = record;
    c.zones = &zones;
    // The reason judged once, from a fresh timer, with the guard's record at the given flags.
    auto evaluate = [&](uint32_t reason, uint32_t flags)
    {
        InfoFlags::Of(record) = flags;
        Result r;
        utility::BidirectTimer t;
        decamouflage::EvaluateReason(reason, c, r, t);
        return r;
    };
    player->SetForm(0); // the guard wears none: the zone's coefficient of 0 does not apply
    player->SetFlags(decamouflage::PLAYER_ARMED);
    for (const bool seen : {true, false})
        EXPECT_EQ(evaluate(decamouflage::REASON_ZONE_STOP_MOVE,
                           seen ? kSeeing : uint32_t(EnemyInformation::F_KNOW_POSITION))
                      .bDecamouflaged,
                  seen)
            << seen;
    // Unarmed and standing, in sight: the reason runs on the whole time scale (time factor 1).
    player->SetFlags(0);
    player->SetStance(0);
    settings.Methods[decamouflage::REASON_ZONE_STOP_MOVE].MinReactionTime = 1.0f;
    settings.Methods[decamouflage::REASON_ZONE_STOP_MOVE].MaxReactionTime = 11.0f;
    const Result standing = evaluate(decamouflage::REASON_ZONE_STOP_MOVE, kSeeing);
    EXPECT_TRUE(standing.bActive);
    EXPECT_NEAR(standing.fReactionTime, 0.99f * 11.0f + 0.01f * 1.0f, 1e-4f);

    settings.Methods[decamouflage::REASON_ZONE_ALERT].MinReactionTime = 7.0f;
    settings.Methods[decamouflage::REASON_ZONE_ALERT].MaxReactionTime = 9.0f;
    EXPECT_FLOAT_EQ(evaluate(decamouflage::REASON_ZONE_ALERT, kSeeing).fReactionTime, 3.0f);
    player->SetFlags(0);
    player->SetForm(-1);
}

// The custom action reason takes the larger inner and the larger outer distance of the player's
// actions, even from different actions, and judges only while the actor sees his current enemy.
TEST_F(CamouflageTest, CustomActionsTakeTheLargestDistancesOfAllActions)
{
    settings.Methods[REASON_CUSTOM_ACTION].MinReactionTime = 2.0f;
    settings.Methods[REASON_CUSTOM_ACTION].MaxReactionTime = 12.0f;
    Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &kSeeing);
    DC_Info wide;
    wide.dwId = 1;
    wide.fMinRadius = 10.0f;
    wide.fMaxRadius = 50.0f;
    DC_Info near;
    near.dwId = 2;
    near.fMinRadius = 30.0f;
    near.fMaxRadius = 40.0f;
    player->AddAction(wide);
    player->AddAction(near);
    Frame(0.1f);
    const Result& r = StateOf(guard)->Results[REASON_CUSTOM_ACTION];
    EXPECT_FLOAT_EQ(r.fReactionTime, 0.0f) << "no current enemy: nothing";
    guard->SetCurrentEnemyRecord(ActorRecords::Info(guard, 0));
    Frame(0.1f);
    EXPECT_FLOAT_EQ(r.fReactionTime, 7.0f); // 40 between 30 and 50
    EXPECT_TRUE(r.bActive);
    EXPECT_FALSE(r.bAggression) << "neither action is aggressive";
    // One aggressive action makes the recognition aggressive.
    DC_Info loud;
    loud.dwId = 3;
    loud.dwFlags = DC_Info::F_AGGRESSIVE;
    loud.fMinRadius = 5.0f;
    loud.fMaxRadius = 20.0f;
    player->AddAction(loud);
    Frame(0.1f);
    EXPECT_FLOAT_EQ(r.fReactionTime, 7.0f) << "its distances are within the others'";
    EXPECT_TRUE(r.bAggression);
    guard->SetCurrentEnemyRecord(nullptr);
}

// A record that does not see the player reads the vision channel (else the sound channel) of
// the actor's threat, but only at the inner end of the scale; past it, the timer's progress.
TEST_F(CamouflageTest, WithoutSightTheThreatChannelsStandInAtTheInnerEnd)
{
    const uint32_t none = 0;
    Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &none);
    auto* threat = new Threat(guard, player);
    guard->AttachEnemyRecords(0, ActorRecords::Info(guard, 0), threat);
    threat->GetChannel(Threat::THREAT_SOUND).value = 0.3f;
    decamouflage::Context c;
    c.actor = guard;
    c.player = player;
    c.info = ActorRecords::Info(guard, 0);
    utility::BidirectTimer idle;
    struct Case
    {
        float vision, x, expected;
    };
    for (const Case& k : {Case{0.4f, 5.0f, 0.4f}, Case{0.0f, 5.0f, 0.3f}, Case{0.4f, 15.0f, 0.0f}})
    {
        threat->GetChannel(Threat::THREAT_VISION).value = k.vision;
        Result r;
        EXPECT_FALSE(decamouflage::ComputeReaction(c, REASON_KNIFE, k.x, 10.0f, 20.0f, r, idle));
        EXPECT_FLOAT_EQ(r.fProgress, k.expected) << k.vision << " " << k.x;
        EXPECT_FALSE(r.bActive);
    }
    guard->AttachEnemyRecords(0, ActorRecords::Info(guard, 0), nullptr);
    delete threat;
}

TEST(DecamouflageBodyWeight, FallsWithDistanceAgeNoticeAndRoom)
{
    struct Case
    {
        float distance, age;
        uint32_t bodies;
        bool noticed, sameRoom;
        float expected;
    };
    const Case cases[] = {
        {20.0f, 10.0f, 2, true, true, 1.0f},     // near and fresh
        {35.0f, 10.0f, 2, true, true, 0.75f},    // s = 0.5
        {50.0f, 10.0f, 2, true, true, 0.0f},     // at 50 and beyond: nothing
        {20.0f, 20.0f, 2, true, true, 0.75f},    // window 30: u = (20 - 10) / 20
        {20.0f, 30.0f, 2, true, true, 0.0f},     // u = 1 at the window's end
        {20.0f, 10.0f, 1, false, false, 0.375f}, // 0.75 x 0.5
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(decamouflage::BodyWeight(c.distance, c.age, c.bodies, c.noticed, c.sameRoom), c.expected, 1e-5f)
            << c.distance << " " << c.age;
    }
}

// Firing gives the player away while his last shot is less than half a second old.
TEST_F(CamouflageTest, FiringIsPossibleForHalfASecondAfterTheLastShot)
{
    struct Case
    {
        const char* what;
        float shotAgo; // < 0: never shot
        bool possible;
    };
    const Case cases[] = {
        {"never shot", -1.0f, false},
        {"shot just now", 0.0f, true},
        {"shot 0.45 s ago", 0.45f, true},
        {"shot half a second ago", 0.5f, false},
        {"shot long ago", 30.0f, false},
    };
    // One player for every case: "never shot" comes first.
    BaseEntity entity;
    PlacedPlayer* shooter = manager->Seat(&entity, Vector3(0.0f, 0.0f, 0.0f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.shotAgo >= 0.0f)
        {
            shooter->NoteShot();
            SetAITime(GetAITime() + c.shotAgo);
        }
        EXPECT_EQ(decamouflage::CanBe(REASON_FIRING, shooter), c.possible);
        EXPECT_EQ((decamouflage::PossibleReasons(shooter) & (1u << REASON_FIRING)) != 0, c.possible);
        SetAITime(GetAITime() + 1.0f);
    }

    // A guard who sees the shot recognises the player in the frame after.
    Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), &kSeeing);
    player->NoteShot();
    Frame(0.05f);
    Frame(0.05f);
    ASSERT_NE(StateOf(guard), nullptr);
    EXPECT_TRUE(StateOf(guard)->Results[REASON_FIRING].bDecamouflaged);
    EXPECT_TRUE(analyzer->IsDecamouflaged(guard, player, nullptr, nullptr));
}

// The frame step sees a shot in the firearm the character holds: more shots since the trigger was
// pressed, or a cartridge fewer. Reloading, another weapon taken in hand and weapons that are not
// firearms fire nothing.
TEST_F(CamouflageTest, TheFrameStepNotesTheShotsOfTheFirearmInHand)
{
    struct Case
    {
        const char* what;
        int32_t weaponClass;
        uint32_t burstBefore, burstAfter;
        int32_t cartridgesBefore, cartridgesAfter;
        bool swap; // another weapon of the class in hand at the second frame
        bool shot;
    };
    const Case cases[] = {
        {"a pistol's press", 1, 0, 1, 8, 7, false, true},
        {"a machine gun's burst goes on", 3, 2, 3, 20, 19, false, true},
        {"a press and release between two frames", 1, 0, 0, 8, 7, false, true},
        {"a rifle's trigger still held", 2, 1, 1, 5, 5, false, false},
        {"the trigger released", 3, 4, 0, 16, 16, false, false},
        {"a reload", 1, 0, 0, 2, 8, false, false},
        {"another pistol with fewer cartridges", 1, 0, 0, 8, 3, true, false},
        {"a knife", 4, 0, 1, 1, 0, false, false},
        {"a rifle's shot", 2, 0, 1, 5, 4, false, false},
        {"a sniper rifle's shot", 6, 0, 1, 5, 4, false, false},
    };
    BaseCombatActor character;
    PlacedPlayer* shooter = manager->Seat(&character, Vector3(0.0f, 0.0f, 0.0f));
    shooter->SetForm(0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BaseCombatWeapon weapons[2];
        for (BaseCombatWeapon& w : weapons)
        {
            w.m_WeaponClass = c.weaponClass;
            w.m_BurstCounter = c.burstBefore;
            w.m_Cartridges = c.cartridgesBefore;
        }
        character.m_CurrentWeapon = &weapons[0];
        shooter->Update();
        BaseCombatWeapon& after = weapons[c.swap ? 1 : 0];
        after.m_BurstCounter = c.burstAfter;
        after.m_Cartridges = c.cartridgesAfter;
        character.m_CurrentWeapon = &after;
        SetAITime(GetAITime() + 0.05f);
        shooter->Update();
        const utility::Timer& shot = shooter->GetShotTimer();
        EXPECT_EQ(shot.IsActive() && shot.GetTime() < 0.01f, c.shot);
        // An empty hand between the cases, and time enough for any shot to be old.
        character.m_CurrentWeapon = nullptr;
        shooter->Update();
        SetAITime(GetAITime() + 1.0f);
    }
}

// A guard who watches a player fire: the shot of a pistol or a machine gun, seen through the
// player's frame step, is a reason for less than half a second; a rifle's or a sniper rifle's is
// none. Each case has a guard of its own and starts on a whole second of the AI clock, so that the
// half second is exact.
TEST_F(CamouflageTest, AGuardSeesTheShotsOfAPistolOrMachineGunForHalfASecond)
{
    struct Case
    {
        const char* what;
        int32_t weaponClass;
        float after; // seconds from the shot to the guard's frame
        bool reason;
    };
    const Case cases[] = {
        {"a pistol, at once", 1, 0.0f, true},
        {"a machine gun, 0.45 s later", 3, 0.45f, true},
        {"a pistol, half a second later", 1, 0.5f, false},
        {"a machine gun, 0.75 s later", 3, 0.75f, false},
        {"a rifle, at once", 2, 0.0f, false},
        {"a sniper rifle, at once", 6, 0.0f, false},
    };
    BaseCombatActor character;
    PlacedPlayer* shooter = manager->Seat(&character, Vector3(0.0f, 0.0f, 0.0f));
    shooter->SetForm(0);
    float clock = 20.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor* guard = MakeGuard(Vector3(40.0f, 0.0f, 0.0f), nullptr);
        ASSERT_NE(guard, nullptr);
        guard->OnEvent(AI_EVENT_PLAYER_SPAWNED,
                       utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(shooter)),
                       utility::Variant());
        ASSERT_NE(guard->GetEnemyInfo(shooter->GetIndex()), nullptr);
        InfoFlags::Of(guard->GetEnemyInfo(shooter->GetIndex())) = kSeeing;

        BaseCombatWeapon weapon;
        weapon.m_WeaponClass = c.weaponClass;
        weapon.m_Cartridges = 8;
        character.m_CurrentWeapon = &weapon;
        SetAITime(clock);
        shooter->Update();
        weapon.m_BurstCounter = 1;
        weapon.m_Cartridges = 7;
        shooter->Update();

        SetAITime(clock + c.after);
        analyzer->UpdateAsync();
        const CamouflageAnalyzer::PlayerState* state = guard->GetDecamouflageState(shooter);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->Results[REASON_FIRING].bActive, c.reason);
        // The reason's reaction time is 0: the next frame recognises the player while it holds.
        SetAITime(clock + c.after + 0.01f);
        analyzer->UpdateAsync();
        EXPECT_EQ(state->Results[REASON_FIRING].bDecamouflaged, c.reason && c.after + 0.01f < 0.5f);

        character.m_CurrentWeapon = nullptr;
        shooter->Update();
        RemoveGuard(guard);
        analyzer->UpdateAsync();
        clock += 2.0f;
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
