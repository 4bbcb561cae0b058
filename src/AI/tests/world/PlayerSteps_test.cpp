// The AI player's frame steps on the demo world: the stance and flags copied from his character,
// the far-move memory, neutralising, the near-body zone, the vision job's results, following and
// attraction (and what events clear), and the save record's round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/perception/AI_PlayerVision.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AIObjectFixture.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::AIObjectTest;
using utility::Variant;

// A player whose inner state the tests read and set.
class OpenPlayer : public Player
{
public:
    using Player::Player;
    const utility::Timer& FarMoveTimer() const { return m_FarMoveTimer; }
    float Visibility() const { return m_Visibility; }
    bool HasVisionJob() const { return m_VisionWorker != nullptr; }
    uint32_t VisionRequest() const { return m_VisionRequest; }
    Actor* AttractActor() const { return m_AttractActor; }
    Actor* WasAttractActor() const { return m_WasAttractActor; }
    // Moves the AI object alone, without its character, so a test of UpdateAsync can choose the
    // distance without a refresh from the entity in between.
    void SetPosition(const Vector3& at) { m_Position = at; }
    void SetRoom(int32_t room) { m_Room = room; }
};

// The character's listener as the player's control is one: it controls him and may hold him in
// a fist fight.
class FightingControl : public IActorListener
{
public:
    explicit FightingControl(BaseActor* actor) : m_Actor(actor) {}
    void OnActorEvent(uint32_t, BaseActor*, uintptr_t) override {}
    BaseActor* GetControlActor() override { return m_Actor; }
    bool IsBoxing() override { return boxing; }
    bool boxing = false;

private:
    BaseActor* m_Actor;
};

class PlayerStepTest : public AIObjectTest
{
protected:
    void SetUp() override
    {
        // The base step comes first because PlaceCharacter needs the world and the player needs
        // the manager. The player is built directly here and not through the objects manager,
        // which refuses that type with a fatal check.
        AIObjectTest::SetUp();
        SetAITime(100.0f);
        m_Character = PlaceCharacter(InHall());
        m_Player = std::make_unique<OpenPlayer>(m_Character, m_Manager, 0);
        // Actors need the condition registers and a task system.
        EXPECT_TRUE(m_Manager->GetComponent<ConditionsSystem>()->Initialize());
        m_Manager->GetComponent<TaskSystemManager>()->Initialize();
    }
    void TearDown() override
    {
        // The player goes first, while the actors it may point to and the manager it was made with
        // are still there. The loop takes actor 0 until none is left, as the list shrinks with
        // each removal; the base step comes last.
        m_Player.reset();
        while (Actors().NumActors() > 0)
            Actors().RemoveActor(Actors().GetActor(0)->GetClientActor());
        AIObjectTest::TearDown();
    }
    BaseCombatActor* PlaceCharacter(const Vector3& at)
    {
        auto character = std::make_unique<BaseCombatActor>();
        // The node is placed by hand: its matrix and a box of one unit around the point are set
        // before AddNode, so the world files it at the right place.
        auto* node = new INode();
        node->m_LocalMatrix.SetTranslationPart(at);
        node->m_WorldBox = Box3{at - Vector3(0.5f, 0.5f, 0.5f), at + Vector3(0.5f, 0.5f, 0.5f)};
        m_World->AddNode(node, 0);
        m_World->NodeChanged(node, 2);
        character->m_Node = node;
        // Taken before the move below, which leaves character empty. m_Entities owns the character
        // from then on, and callers get a plain pointer that is good until the fixture lets its
        // entities go.
        BaseCombatActor* raw = character.get();
        m_Entities.push_back(std::move(character));
        return raw;
    }
    Actor* MakeActor(const Vector3& at)
    {
        BaseCombatActor* client = PlaceCharacter(at);
        Actor* actor = Actors().CreateActor(client, nullptr);
        if (actor != nullptr)
            client->m_AIActor = actor;
        return actor;
    }
    ActorManager& Actors() { return *m_Manager->GetComponent<ActorManager>(); }

    BaseCombatActor* m_Character = nullptr;
    std::unique_ptr<OpenPlayer> m_Player;
};

TEST_F(PlayerStepTest, TheStanceAndFlagsFollowTheCharacter)
{
    // set and clear are masks checked for all their bits. Crouching is stance 3 and counts as
    // still even while moving, so crouch-running has the running flag but not the walking one.
    // F_NORUN wins over F_RUN: with both, the stance is 1, as in plain walking. The one player
    // goes through all rows, so a clear mask also catches flags left over from the row before, as
    // the client mark of the second row in the third.
    struct Case
    {
        const char* name;
        uint32_t move;
        int32_t stand;
        uint32_t flags;
        uint8_t stance;
        bool still;
        uint32_t set;
        uint32_t clear;
    } cases[] = {
        {"standing", MOVE_IDLE, STAND_STAND, 0, 0, true, 0, Player::F_WALKING | Player::F_CROUCHED},
        {"marked by the client", MOVE_IDLE, STAND_STAND, 0x800000, 0, true, Player::F_CLIENT_MARK, Player::F_WALKING},
        {"crouching still", MOVE_IDLE, STAND_CROUCH, 0, 3, true, Player::F_CROUCHED,
         Player::F_WALKING | Player::F_CLIENT_MARK},
        {"crouch-walking", MOVE_FORWARD, STAND_CROUCH, 0, 3, true, Player::F_CROUCHED,
         Player::F_WALKING | Player::F_RUNNING},
        {"crouch-running", MOVE_FORWARD, STAND_CROUCH, BaseActor::F_RUN, 3, true,
         Player::F_CROUCHED | Player::F_CROUCH_RUNNING | Player::F_RUNNING, Player::F_WALKING},
        {"walking", MOVE_FORWARD, STAND_STAND, 0, 1, false, Player::F_WALKING, Player::F_RUNNING},
        {"running", MOVE_FORWARD, STAND_STAND, BaseActor::F_RUN, 2, false, Player::F_WALKING | Player::F_RUNNING,
         Player::F_CROUCHED},
        {"held back from running", MOVE_FORWARD, STAND_STAND, BaseActor::F_RUN | BaseActor::F_NORUN, 1, false,
         Player::F_WALKING, Player::F_RUNNING},
    };
    for (const Case& c : cases)
    {
        m_Character->m_Move = c.move;
        m_Character->m_StandType = c.stand;
        m_Character->m_Flags = c.flags;
        // The wait is begun anew for each row, and Update decides what is left of it: it survives
        // when the character idles, crouched or not, and ends with a move.
        m_Player->BeginWait();
        m_Player->Update();
        EXPECT_EQ(m_Player->GetStance(), c.stance) << c.name;
        EXPECT_EQ(m_Player->IsStill(), c.still) << c.name;
        EXPECT_EQ(m_Player->GetFlags() & c.set, c.set) << c.name;
        EXPECT_EQ(m_Player->GetFlags() & c.clear, 0u) << c.name;
        EXPECT_EQ((m_Player->GetFlags() & Player::F_WAITING) != 0, c.move == MOVE_IDLE) << c.name;
    }
}

TEST_F(PlayerStepTest, TheControlStateIsTheFistFightOfThePlayersControl)
{
    FightingControl control(m_Character);
    struct Case
    {
        const char* name;
        bool listener;
        bool controlled;
        bool boxing;
        bool set;
    } cases[] = {
        {"no listener", false, true, true, false},
        {"a listener that controls nobody", true, false, true, false},
        {"controlled, not fighting", true, true, false, false},
        {"controlled and fighting", true, true, true, true},
    };
    // The flag needs three things at once: a listener on the character, F_PLAYER among the
    // character's flags and a listener in a fist fight. Each of the first three rows lacks one of
    // them.
    for (const Case& c : cases)
    {
        m_Character->m_EventListener = c.listener ? &control : nullptr;
        m_Character->m_Flags = c.controlled ? BaseActor::F_PLAYER : 0;
        control.boxing = c.boxing;
        m_Player->Update();
        EXPECT_EQ((m_Player->GetFlags() & Player::F_CONTROL_STATE) != 0, c.set) << c.name;
    }
    // control lives on this test's stack and the character in the fixture, so the listener is
    // taken off before control goes.
    m_Character->m_EventListener = nullptr;
    m_Character->m_Flags = 0;
}

TEST_F(PlayerStepTest, OnlyAMoveOfMoreThanTwentyUnitsRestartsTheFarMoveMemory)
{
    const Vector3 start = m_Player->GetPositionRef() + Vector3(100.0f, 0.0f, 0.0f);
    m_Player->SetPosition(start);
    m_Player->UpdateAsync();
    ASSERT_TRUE(m_Player->FarMoveTimer().IsActive());
    SetAITime(110.0f);
    m_Player->SetPosition(start + Vector3(19.0f, 0.0f, 0.0f));
    m_Player->UpdateAsync();
    EXPECT_NEAR(m_Player->FarMoveTimer().GetTime(), 10.0f, 1e-4f);
    // The distance counts from the remembered place, not from the last step: this point is 2 units
    // from the one before but 21 from start, so the memory restarts and the timer reads 0. The 19
    // units before it left the timer running, 110 - 100 = 10 seconds.
    m_Player->SetPosition(start + Vector3(21.0f, 0.0f, 0.0f));
    m_Player->UpdateAsync();
    EXPECT_NEAR(m_Player->FarMoveTimer().GetTime(), 0.0f, 1e-4f);
}

TEST_F(PlayerStepTest, NeutralisingBreaksByTheHeightRuleOrWhenArmed)
{
    struct Case
    {
        Vector3 offset;
        bool broken;
    } cases[] = {
        {{9.0f, 0.0f, 0.0f}, false}, {{11.0f, 0.0f, 0.0f}, true}, {{0.0f, 40.0f, 0.0f}, true},
        {{9.0f, 29.0f, 0.0f}, false}, {{0.0f, -40.0f, 0.0f}, true},
    };
    // Sideways distance and height have limits of their own: 9 holds and 11 breaks along the
    // ground, while a height of 29 holds and 40 breaks, up or down. The row of 9 and 29 shows that
    // they are not added up, since its straight distance is about 30.4.
    for (const Case& c : cases)
    {
        MoveTo(m_Character, InHall());
        m_Player->Update();
        // Off and on again, so that the neutralising starts from the hall in every row, whatever
        // the row before left behind. The Update before it brings the player's own position back
        // to the hall first.
        m_Player->SetNeutralized(false);
        m_Player->SetNeutralized(true);
        MoveTo(m_Character, InHall() + c.offset);
        m_Player->Update();
        EXPECT_EQ((m_Player->GetFlags() & Player::F_NEUTRALIZED) == 0, c.broken) << c.offset.x << " " << c.offset.y;
        EXPECT_EQ((m_Player->GetFlags() & Player::F_NEUTRALIZE_BROKEN) != 0, c.broken);
    }
}

TEST_F(PlayerStepTest, AnUnhiddenBodyNearSetsTheBodyZoneAndAHiddenOneDoesNot)
{
    testkit::ZoneTree config({"yard", "#body"}, {});
    testkit::ConfigureZones(*m_Manager, config.root);
    const auto& visitor = static_cast<const ZoneVisitor&>(*m_Player->GetZoneVisitor());
    BaseEntity* e = Place(InHall() + Vector3(5.0f, 0.0f, 0.0f), 4);
    DeadBodyInfo* record = Objects().AddDeadBody(e);
    Object* body = Objects().GetObject(Object::OBJECT_TYPE_BODY, e);
    ASSERT_NE(body, nullptr);
    body->UpdateFromEntity();
    // The body is entered in the test's Space by hand under an id of the test's choice, which lets
    // the player's search find it; erasing the same id later is how the body goes away.
    Space().entries[999] = body;

    record->flags |= DeadBodyInfo::F_HIDDEN;
    m_Player->UpdateAsync();
    EXPECT_EQ(m_Player->GetFlags() & Player::F_NEAR_BODY, 0u);

    record->flags &= ~DeadBodyInfo::F_HIDDEN;
    SetAITime(102.0f);
    m_Player->UpdateAsync();
    EXPECT_NE(m_Player->GetFlags() & Player::F_NEAR_BODY, 0u);
    ASSERT_TRUE(visitor.IsInSingleZone());
    // Index 1 is "#body", the second name given to ZoneTree: nearness to the body puts the visitor
    // into that zone, and the step after the body is gone takes him out.
    EXPECT_EQ(visitor.GetSingleZone(), 1);
    EXPECT_EQ(visitor.GetEntry(1).objects[0], (ZoneVisitor::ZoneObject{0x424F4459u, ZoneVisitor::ZoneObject::KIND_ID}));

    Space().entries.erase(999);
    SetAITime(104.0f);
    m_Player->UpdateAsync();
    EXPECT_EQ(m_Player->GetFlags() & Player::F_NEAR_BODY, 0u);
    EXPECT_TRUE(visitor.IsInNoZone());
}

TEST_F(PlayerStepTest, OnlyTheResultOfTheNewestVisionRequestCounts)
{
    m_Player->UpdateAsync();
    ASSERT_TRUE(m_Player->HasVisionJob());
    const uint32_t request = m_Player->VisionRequest();
    const float before = m_Player->Visibility();
    const Variant older = Variant::MakeFloat(0.25f);
    // A result counts when both the kind and the request number match. An older number or another
    // kind is ignored and leaves the job in place, so a late answer of 0.25 cannot overwrite the
    // value; the matching one sets 0.75 and lets the job go.
    m_Player->OnAsyncResult(ComputeVisionAsyncWorker::JOB_KIND, request - 1, &older);
    EXPECT_FLOAT_EQ(m_Player->Visibility(), before);
    EXPECT_TRUE(m_Player->HasVisionJob()) << "the job waits for its own result";
    m_Player->OnAsyncResult(0x10001, request, &older); // another kind
    EXPECT_TRUE(m_Player->HasVisionJob());
    const Variant newest = Variant::MakeFloat(0.75f);
    m_Player->OnAsyncResult(ComputeVisionAsyncWorker::JOB_KIND, request, &newest);
    EXPECT_FLOAT_EQ(m_Player->Visibility(), 0.75f);
    EXPECT_FALSE(m_Player->HasVisionJob());

    // The job itself: one without a receiver finishes without a result (the queries are the
    // vision analyzer's, tested with it).
    ComputeVisionAsyncWorker::Probe probe;
    probe.position = InHall();
    auto* job = utility::new_dynamic<ComputeVisionAsyncWorker>(m_Manager, nullptr, 1u, probe);
    Variant result;
    EXPECT_EQ(job->ServiceUpdate(&result), uint32_t(ASYNC_FINISHED_NO_RESULT));
    job->Release();
}

TEST_F(PlayerStepTest, FollowingAndAttractionAndTheEventsThatClearThem)
{
    Actor* follower = MakeActor(InStore());
    Actor* guard = MakeActor(InStore() + Vector3(3.0f, 0.0f, 0.0f));
    ASSERT_NE(follower, nullptr);
    ASSERT_NE(guard, nullptr);
    m_Player->SetFollower(follower);

    // Following an unknown entity follows the active player; the attraction and the waiting
    // order go.
    follower->SetConfig(follower->GetConfig() | Actor::CONFIG_FOLLOWER_1);
    BaseEntity stranger;
    m_Player->SetFollowMode(1, &stranger);
    EXPECT_EQ(m_Player->GetFollowMode(), 1u);
    EXPECT_EQ(follower->GetConfig() & Actor::CONFIG_FOLLOWER_1, 0u);
    m_Player->SetFollowMode(2, nullptr);
    EXPECT_NE(follower->GetConfig() & Actor::CONFIG_FOLLOWER_1, 0u);
    m_Player->SetFollowerWeapon(nullptr);
    EXPECT_EQ(follower->GetConfig() & Actor::CONFIG_FOLLOWER_2, 0u);

    // Set and cleared before the step: the stop is pending for the old actor.
    m_Player->SetAttractActor(guard->GetClientActor());
    EXPECT_EQ(m_Player->GetAttractActorEntity(), guard->GetClientActor());
    EXPECT_NE(m_Player->GetFlags() & Player::F_START_ATTRACT_JOB, 0u);
    // Clearing before the step withdraws the start that was still pending and asks for a stop
    // instead, and the guard moves from the attract actor to the was-attract actor, so the stop
    // knows whom it is for.
    m_Player->SetAttractActor(nullptr);
    EXPECT_EQ(m_Player->GetFlags() & Player::F_START_ATTRACT_JOB, 0u);
    EXPECT_NE(m_Player->GetFlags() & Player::F_STOP_ATTRACT_JOB, 0u);
    EXPECT_EQ(m_Player->WasAttractActor(), guard);
    EXPECT_EQ(m_Player->GetAttractActorEntity(), nullptr);

    // Events 0, 1 and 4 that name the follower or an attraction actor clear it.
    for (int32_t kind : {0, 1, 4})
    {
        m_Player->SetFollower(follower);
        m_Player->SetAttractActor(guard->GetClientActor());
        // Setting and clearing puts the guard into the was-attract place with a stop pending; the
        // event that names him must empty both. The second half of the loop does the same for the
        // current attract actor and the start flag.
        m_Player->SetAttractActor(nullptr);
        // The cast fixes the address that goes into the untyped pointer: the event names an
        // Object, and where Actor has several bases its own address can differ from that of its
        // Object part.
        m_Player->OnEvent(kind, Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(guard)),
                          Variant::MakeDWORD(0));
        EXPECT_EQ(m_Player->WasAttractActor(), nullptr) << kind;
        EXPECT_EQ(m_Player->GetFlags() & Player::F_STOP_ATTRACT_JOB, 0u) << kind;
        m_Player->SetAttractActor(guard->GetClientActor());
        m_Player->OnEvent(kind, Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(guard)),
                          Variant::MakeDWORD(0));
        EXPECT_EQ(m_Player->AttractActor(), nullptr) << kind;
        EXPECT_EQ(m_Player->GetFlags() & Player::F_START_ATTRACT_JOB, 0u) << kind;
        m_Player->OnEvent(kind, Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(follower)),
                          Variant::MakeDWORD(0));
        EXPECT_EQ(m_Player->GetFollower(), nullptr) << kind;
    }
    // Another kind keeps them.
    m_Player->SetFollower(follower);
    m_Player->OnEvent(2, Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(follower)),
                      Variant::MakeDWORD(0));
    EXPECT_EQ(m_Player->GetFollower(), follower);
    m_Player->SetFollower(nullptr);
}

TEST_F(PlayerStepTest, TheFollowersWeaponIsHandedToHimAndTakenBack)
{
    BaseCombatWeapon rifle;
    BaseEntity crate;
    // Without a follower only the player keeps the weapon.
    m_Player->SetFollowerWeapon(&rifle);
    EXPECT_EQ(m_Player->GetFollowerWeapon(), &rifle);

    Actor* follower = MakeActor(InStore());
    ASSERT_NE(follower, nullptr);
    m_Player->SetFollower(follower);
    follower->SetConfig(follower->GetConfig() & ~Actor::CONFIG_FOLLOWER_1);
    m_Player->SetFollowerWeapon(&rifle);
    EXPECT_EQ(follower->GetCustomWeapon(), &rifle);
    // Both bits are masked together, so the check proves a swap: with a weapon the follower has
    // CONFIG_FOLLOWER_2 without CONFIG_FOLLOWER_1, and after it is taken back at the end the
    // reverse.
    EXPECT_EQ(follower->GetConfig() & (Actor::CONFIG_FOLLOWER_1 | Actor::CONFIG_FOLLOWER_2),
              Actor::CONFIG_FOLLOWER_2);

    // Anything but a weapon is refused and changes nothing.
    ::Vesk::test::LogLines log;
    m_Player->SetFollowerWeapon(&crate);
    EXPECT_TRUE(log.Contains("WARNING: Player <"));
    EXPECT_EQ(m_Player->GetFollowerWeapon(), &rifle);
    EXPECT_EQ(follower->GetCustomWeapon(), &rifle);

    // Besides testing the way back, this takes the pointer to the local rifle away from player and
    // follower, who both live on until TearDown.
    m_Player->SetFollowerWeapon(nullptr);
    EXPECT_EQ(m_Player->GetFollowerWeapon(), nullptr);
    EXPECT_EQ(follower->GetCustomWeapon(), nullptr);
    EXPECT_EQ(follower->GetConfig() & (Actor::CONFIG_FOLLOWER_1 | Actor::CONFIG_FOLLOWER_2),
              Actor::CONFIG_FOLLOWER_1);
    m_Player->SetFollower(nullptr);
}

// A full table of ten actions goes through the record.
TEST_F(PlayerStepTest, TenActionsGoThroughTheSaveRecord)
{
    for (uint32_t id = 1; id <= MAX_DC_ACTIONS; ++id)
    {
        DC_Info action;
        action.dwId = id;
        m_Player->AddAction(action);
    }
    ASSERT_EQ(int(m_Player->GetNumActions()), int(MAX_DC_ACTIONS));
    testkit::IdSave save;
    ASSERT_TRUE(m_Player->Save(&save));
    auto copy = std::make_unique<OpenPlayer>(PlaceCharacter(InStore()), m_Manager, 0);
    RegisterIds(save);
    test::MemoryLoad load(save.bytes);
    ASSERT_TRUE(copy->Load(&load));
    SyncTimers();
    EXPECT_EQ(int(copy->GetNumActions()), int(MAX_DC_ACTIONS));
}

TEST_F(PlayerStepTest, TheSaveRecordRoundTrips)
{
    SetAITime(120.0f);
    m_Character->m_Move = MOVE_FORWARD;
    m_Player->Update();
    m_Player->SetNeutralized(true);
    m_Player->MarkHit();
    m_Player->EndLockPick(1);
    DC_Info action;
    action.dwId = 5;
    action.dwFlags = DC_Info::F_EXPIRES;
    action.fMinRadius = 10.0f;
    action.fMaxRadius = 20.0f;
    action.fTime = 3.0f;
    m_Player->AddAction(action);
    m_Player->UpdateAsync(); // a vision job in flight
    ASSERT_TRUE(m_Player->HasVisionJob());
    m_Player->SetFollowMode(2, nullptr);
    // The visitor's zones go with the player's record.
    testkit::ZoneTree config({"yard", "post"}, {"guard"});
    ZoneManager& zones = testkit::ConfigureZones(*m_Manager, config.root);
    m_Player->GetZoneVisitor()->Enter("post", {0x47505354, ZoneVisitor::ZoneObject::KIND_ID}, &zones);
    m_Player->SetZoneForm(0);

    testkit::IdSave save;
    ASSERT_TRUE(m_Player->Save(&save));
    // The rooms (last, previous, the constant one) go as room references and the two forms as
    // form references, each behind its tag: handles of this run would mean nothing in the next.
    auto tags = [&](const char* text)
    {
        size_t n = 0;
        // Counts a four-byte tag anywhere in the bytes. The search starts again one byte after
        // each hit and ends when std::search returns the end.
        for (auto at = save.bytes.begin();
             (at = std::search(at, save.bytes.end(), text, text + 4)) != save.bytes.end(); ++at)
            ++n;
        return n;
    };
    EXPECT_EQ(tags("TWVA"), 3u) << "'AVWT' as written";
    EXPECT_EQ(tags("MROF"), 2u) << "'FORM' as written";
    Vesk::test::WriteFuzzSeed("ai_player_record", "walking_with_actions", save.bytes);
    // The record ends with the follower's weapon as a weapon reference and the two attract
    // actors as actor references, each its mark and "none" here, then the no-light count.
    ASSERT_GE(save.bytes.size(), 7u);
    EXPECT_EQ(std::vector<uint8_t>(save.bytes.end() - 7, save.bytes.end()),
              (std::vector<uint8_t>{'b', 0, 'a', 0, 'a', 0, 0}));

    auto copy = std::make_unique<OpenPlayer>(PlaceCharacter(InStore()), m_Manager, 0);
    RegisterIds(save);
    test::MemoryLoad load(save.bytes);
    ASSERT_TRUE(copy->Load(&load));
    SyncTimers();
    EXPECT_EQ(load.Position(), save.bytes.size());
    EXPECT_EQ(copy->GetFlags(), m_Player->GetFlags());
    EXPECT_EQ(copy->GetStance(), 1u);
    EXPECT_EQ(copy->GetNumActions(), m_Player->GetNumActions());
    uint32_t n = 0;
    const DC_Info* actions = copy->GetActions(MAX_DC_ACTIONS + 1, &n);
    // One action was added by hand, but two are there and the added one is second, so the calls
    // before it had already put one into the table. Asking for one more than the maximum makes
    // sure that the request does not cut the list.
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(actions[1].dwId, 5u);
    // The timer pointer must name the copy's own slot; the address from the saved player would
    // belong to another object.
    EXPECT_EQ(actions[1].pTimer, copy->GetActionTimerSlot(1));
    EXPECT_FLOAT_EQ(actions[1].fTime, 3.0f);
    EXPECT_EQ(copy->GetFollowMode(), 2u);
    EXPECT_EQ(copy->GetZoneFormId(), 0);
    EXPECT_EQ(copy->GetPrevRoom(), m_Player->GetPrevRoom());
    ASSERT_TRUE(copy->GetZoneVisitor()->IsInSingleZone());
    EXPECT_EQ(copy->GetZoneVisitor()->GetSingleZone(), 1);
    EXPECT_FLOAT_EQ(static_cast<const ZoneVisitor*>(copy->GetZoneVisitor())->GetEntry(1).timer.GetTime(), 0.0f);
    // The request number is kept across the load, so an answer with that number is accepted by the
    // copy.
    EXPECT_EQ(copy->VisionRequest(), m_Player->VisionRequest());
    EXPECT_TRUE(copy->HasVisionJob()) << "the job in flight is made again";
    const Variant answer = Variant::MakeFloat(0.5f);
    copy->OnAsyncResult(ComputeVisionAsyncWorker::JOB_KIND, copy->VisionRequest(), &answer);
    EXPECT_FLOAT_EQ(copy->Visibility(), 0.5f);
    EXPECT_NEAR(copy->GetNeutralizePosition().z, m_Player->GetNeutralizePosition().z, 1e-5f);

    // A cut record fails and says so.
    std::vector<uint8_t> cut(save.bytes.begin(), save.bytes.begin() + long(save.bytes.size() / 2));
    // The ids are registered again for this second load, into a copy that already holds a full
    // state; Load reports the cut by returning false.
    RegisterIds(save);
    test::MemoryLoad broken(cut);
    EXPECT_FALSE(copy->Load(&broken));
    SyncTimers();
}

} // namespace
} // namespace Vesk::kavrel::ai
