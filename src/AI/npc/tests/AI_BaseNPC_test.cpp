// The NPC's policy words and modes, the BaseNPC object over a real combat character, and the
// script table "NPC" from Lua: names and hold times, the apply rule (through the animation side's
// yes or no), body directions, defaults, the pooled blocks, switching off, firing and the checks
// that keep scripts and bad words from touching what is not there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_NPC.h"
#include "AI/npc/AI_NPCScript.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_Space.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseItem.h"
#include "Script/tests/ScriptHostFixture.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using test::MemoryLoad;
using test::MemorySave;

// Records every message with its two values.
class RecordingReceiver : public IMessageReceiver
{
public:
    // One received message: code is the message id, request is the number in its first value and
    // flag the bool in its second.
    struct Entry
    {
        uint32_t code;
        uint32_t request;
        bool flag;
    };
    bool OnMessage(uint32_t id, const utility::Variant* value) override
    {
        // Both values are read without a null or count check, so a message that reaches this
        // receiver must carry at least two. The type is tested before the bool is read, so a
        // second value of another type is recorded as flag false.
        entries.push_back({id, value[0].GetDWORD(),
                           value[1].Type == utility::Variant::VARIANT_TYPE_BOOL && value[1].GetBool()});
        return true;
    }
    std::vector<Entry> entries;
};

// A path that counts its destruction.
class CountedPath : public IPath
{
public:
    // The counter is borrowed and must outlive the path, because Destroy writes through the
    // pointer.
    explicit CountedPath(int* destroyed) : IPath(false), m_Destroyed(destroyed) {}
    void Update(const Vector3&, const Vector3&) override {}
    void Restart() override {}
    void RestartNear(const Vector3&, const Vector3&) override {}
    void DebugDraw(const Vector3&, float, DebugOutputDevice*) override {}
    int32_t ForEachWayPoint(const std::function<void(const Vector3&)>&) override { return 0; }
    float GetCurvature() override { return 0.0f; }
    int32_t Sample(Vector3*, int32_t) override { return 0; }
    WayPointList* GetWayPointList() override { return nullptr; }
    bool Save(ISave*, void*) override { return true; }
    bool Load(ILoad*, void*) override { return true; }
    void Destroy() override
    {
        // The count goes up before the delete, since m_Destroyed is itself a member and is gone
        // afterwards. Deleting itself also means that the path has to come from new, as it does in
        // the tests below.
        ++*m_Destroyed;
        delete this;
    }

private:
    int* m_Destroyed;
};

// An NPC whose animation side answers as the test says, and which lets the test put it in a
// status kind.
class TestNPC : public NPC
{
public:
    // Members are built before the constructor body runs, so receiver already exists when its
    // address is handed to the base.
    TestNPC(Manager* manager, BaseCombatActor* actor) : NPC(manager, actor) { SetMessageReceiver(&receiver); }
    // Each word offered is recorded before the answer is given, so started counts the questions
    // and not the successes: one refusal followed by one acceptance of the same word leaves two
    // entries.
    bool StartPolicyAnimation(uint32_t policy) override
    {
        started.push_back(policy);
        return accept;
    }
    // Sets the current and the requested kind together and drops the changed flag, so the NPC
    // looks as if the switch had already finished. Writing only the current kind would leave a
    // different requested one behind and the change would still seem to be pending.
    void EnterKind(uint32_t kind)
    {
        m_Status.dwStatusKind = kind;
        m_NewStatusKind = kind;
        m_dwFlag &= ~F_STATUS_CHANGED;
    }
    // Writes the current word directly, past the hold times and the animation side. The requested
    // word stays what it was, so the two may differ afterwards; a test that needs them equal also
    // calls SetPolicy with the same word. The group is not checked here and must be a valid slot.
    void SetCurrent(int32_t group, uint32_t word) { m_Status.dwPolicy[group] = word; }
    void Remember(uint32_t move) { m_dwBaseMovePolicy = move; }
    // Zero means that no switch is under way; the tests expect it after every finished
    // SetSwitchedOff, whether or not the call changed anything.
    int32_t Gate() const { return m_SwitchGate.load(); }
    // The lock is recursive: the NPC's own steps take it again inside a locked region.
    void ReadWhileLocked()
    {
        CriticalSectionGuard guard(m_Lock);
        ReadActorState();
        SetSwitchedOff(true);
    }
    // Writes both copies of the position, the object's own and the one in the state record, so
    // that either gives the same point. The box is not moved, and an NPC that has this one as its
    // enemy keeps its old distance until it measures again.
    void Place(const Vector3& p)
    {
        m_Position = p;
        m_BaseActorState.Position = p;
    }
    // Only stores the point and its flag. The position and the box follow at the next
    // ReadActorState, which takes the held point in place of the character's own.
    void HoldDirtyPosition(const Vector3& p)
    {
        m_DirtyToPosition = p;
        m_dwFlag |= F_DIRTY_POSITION;
    }
    float EnemyDistance(int which) const { return which == 0 ? m_EnemyDistance : m_EnemyDistance2; }
    void SetGait(uint8_t gait, uint16_t stateWord)
    {
        m_BaseActorState.Gait = gait;
        m_BaseActorState.StateWord = stateWord;
    }
    // Appends at the back. On the empty queue of a new NPC the appended phase is also the front
    // one, and the front decides whether a transition is playing.
    void QueuePhase(uint32_t flags)
    {
        AnimationState::AC phase;
        phase.Flags = flags;
        m_AnimationState.AnimationQueue.PushBack(phase);
    }

    // The type comes first and the value second. Type 0 is the running command: value 1 makes the
    // character run and value 0 makes it walk once WriteActorState has carried the command out.
    void Command(uint32_t type, uint32_t value) { m_ActorCommands.PushBack(BaseActorCommand{type, value}); }
    void Invalidate() { m_dwFlag |= F_STATE_INVALID; }
    // Sets the object's dead flag and nothing else. The death event, id 1 in OnEvent, also marks
    // the state word and takes the NPC out of the space.
    void MarkDead() { m_ObjectFlags |= OBJECT_DEAD; }
    // Counts the calls in place of the base's own registration, which is not run. WriteActorState
    // is what leads here.
    void OnFiresThisFrame() override { ++firesThisFrame; }
    int firesThisFrame = 0;
    // The id that the space returns has to be kept, since it is what the NPC later leaves by. An
    // id of -1 means that the NPC is in no space.
    void EnterSpace(ai::Space& space) { m_SpaceId = space.InsertNpc(this); }
    // Takes a reference for the NPC on top of the caller's, so a new path goes from 1 to 2. A path
    // that was reserved earlier is not released here, so this is meant to be called once per NPC.
    void ReservePath(IPath* path)
    {
        path->AddRef();
        m_pReservedPath = path;
    }

    RecordingReceiver receiver;
    std::vector<uint32_t> started;
    bool accept = true;
};

// The AI time lives outside the fixture, so it is set before each test and put back to 0 after it.
// Times in the tests count from 100: 100.3f, for example, means 0.3 seconds after the start.
class BaseNPCTest : public ::testing::Test
{
protected:
    void SetUp() override { SetAITime(100.0f); }
    void TearDown() override { SetAITime(0.0f); }
    // NPCs made here share the fixture's manager and character. Both outlive them, because the
    // pointer is a local of the test body and is destroyed before the fixture's members. A test
    // that needs a second character brings its own.
    std::unique_ptr<TestNPC> Make() { return std::make_unique<TestNPC>(&m_Manager, &m_Actor); }

    Manager m_Manager;
    BaseCombatActor m_Actor;
};

// ---- names and tables --------------------------------------------------------------------------

TEST(NPCPolicyNames, NamesFindTheirWordsAndNothingElse)
{
    // A policy word holds its group in the high 16 bits and its value in the low 16: 0x60008 is
    // value 8 of group 6. Event names have no group, so 0x411 has a zero high half. The lookup is
    // exact in case, length and trailing blanks, and a miss gives VESK_INVALID.
    struct Case
    {
        // A std::string owns the names that are put together at run time, so c_str() stays valid
        // while the loop uses it.
        std::string name;
        uint32_t word;
    } cases[] = {
        {"HEAD_POLICY_FROM_WEAPON", 0x60008},
        {"EVENT_DROP_ITEM", 0x411},
        {"FIRE_POLICY_AGGRESIVE", 0x80003},
        {"BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT", 0x40008},
        {"MOVE_POLICY_RUN_CROUCH", 0x2000b},
        {"FIRE_POLICY_AGGRESSIVE", VESK_INVALID}, // spelled with one S only
        {"move_policy_run", VESK_INVALID},
        {"", VESK_INVALID},
        {std::string(47, 'A'), VESK_INVALID},
        {std::string(48, 'A'), VESK_INVALID},
        {"HEAD_POLICY_FROM_WEAPON" + std::string(40, ' '), VESK_INVALID}, // 63 characters
        {std::string(4096, 'Z'), VESK_INVALID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BaseNPC::PolicyFromName(c.name.c_str()), c.word) << c.name.size() << " " << c.name;
    EXPECT_EQ(BaseNPC::PolicyFromName(nullptr), VESK_INVALID);

    // Modes are plain numbers and not group words. A miss is -1 and cannot be 0, because 0 is a
    // real mode, MODE_CAN_OPEN_LOCK_DOOR.
    EXPECT_EQ(BaseNPC::ModeFromName("MODE_FAST_TURN"), 12);
    EXPECT_EQ(BaseNPC::ModeFromName("MODE_MAGAZINE_RELOAD"), 15);
    EXPECT_EQ(BaseNPC::ModeFromName("MODE_CAN_OPEN_LOCK_DOOR"), 0);
    EXPECT_EQ(BaseNPC::ModeFromName("mode_fast_turn"), -1);
    EXPECT_EQ(BaseNPC::ModeFromName(nullptr), -1);
}

TEST(NPCPolicyNames, TheSeventyConstantsRiseByWordAndNameThemselves)
{
    std::set<std::string> names;
    // Starting at 0 makes the first word prove itself above 0, and the strict rise from entry to
    // entry rules out two names for the same word.
    uint32_t previous = 0;
    for (uint32_t i = 0; i < BaseNPC::NUM_POLICY_NAMES; ++i)
    {
        const BaseNPC::PolicyName& entry = BaseNPC::GetPolicyNameByIndex(i);
        EXPECT_GT(entry.word, previous) << entry.name;
        previous = entry.word;
        // Looking up each listed name again ties the table to the lookup: an entry that the search
        // cannot reach would fail here.
        EXPECT_EQ(BaseNPC::PolicyFromName(entry.name), entry.word) << entry.name;
        names.insert(entry.name);
    }
    // A set drops repeats, so this checks the number and the uniqueness at once: 70 entries with
    // one name listed twice would leave 69.
    EXPECT_EQ(names.size(), 70u);
}

TEST(NPCPolicyNames, MoveHoldTimes)
{
    // The hold time belongs to the ordered pair and not to either word: run to crouch holds for
    // 0.2 seconds, crouch to run not at all.
    struct Case
    {
        uint32_t from, to;
        float seconds;
    } cases[] = {
        {BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_WALK, 1.0f},
        {BaseNPC::MOVE_POLICY_WALK, BaseNPC::MOVE_POLICY_RUN, 1.0f},
        {BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_CROUCH, 0.2f},
        {BaseNPC::MOVE_POLICY_CROUCH, BaseNPC::MOVE_POLICY_RUN, 0.0f},
        {BaseNPC::MOVE_POLICY_WAIT, BaseNPC::MOVE_POLICY_RUN, 0.2f},
        {BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_WAIT, 0.0f},
        {BaseNPC::MOVE_POLICY_FAST_STRAFE, BaseNPC::MOVE_POLICY_RUN_CROUCH, 0.2f},
        {BaseNPC::MOVE_POLICY_WALK, BaseNPC::MOVE_POLICY_CROUCH, 0.0f},
        {0x20011, BaseNPC::MOVE_POLICY_RUN, 0.0f}, // beyond the table
        {0x20000, BaseNPC::MOVE_POLICY_RUN, 0.0f},
    };
    // The function takes only the low half of a word, so the group is masked off: 0x2000b goes in
    // as 0xb. The values 0x11 and 0 have no entry in the table and give a hold of zero instead of
    // reading outside it.
    for (const Case& c : cases)
        EXPECT_EQ(BaseNPC::GetMovePolicyHoldTime(c.from & 0xFFFF, c.to & 0xFFFF), c.seconds)
            << std::hex << c.from << " -> " << c.to;
}

// ---- the policy status record ------------------------------------------------------------------

TEST(NPCPolicyStatus, AFreshRecordAndItsGroupChecks)
{
    BaseNPC::PolicyStatus status;
    EXPECT_EQ(status.dwStatusKind, uint32_t(BaseNPC::STATUS_STAND));
    EXPECT_EQ(status.dwPolicy[BaseNPC::STAND_POLICY], BaseNPC::STAND_POLICY_NORMAL);
    EXPECT_EQ(status.dwPolicy[BaseNPC::FIRE_POLICY], BaseNPC::FIRE_POLICY_ATTENTIVE);
    // The full mask matters to SetPolicyStatus: a fresh record lets each of its groups through.
    // Whoever wants to request only a few groups has to clear the mask first, as is done just
    // below.
    EXPECT_EQ(status.dwPolicyMask, 0xFFFFFFFFu);
    EXPECT_FALSE(status.vArrivePoint.IsSet());

    // With the full default mask the bit that SetPolicy adds could not be seen, so the mask is
    // emptied first. Afterwards it holds just the bit of group 6, 0x40.
    status.dwPolicyMask = 0;
    ::Vesk::test::LogLines log;
    status.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
    EXPECT_TRUE(status.HasPolicyFlag(BaseNPC::HEAD_POLICY));
    EXPECT_EQ(status.dwPolicyMask, 1u << 6);
    // The values 0 and 10 lie directly beside the valid range 1 to 9; the others are far outside
    // it on both sides.
    for (int32_t group : {0, 10, 11, -1, 0x7FFF})
    {
        const BaseNPC::PolicyStatus before = status;
        // The word is built to match its group, so the group alone is the reason for the refusal:
        // group 10 gives 0xa0001, the word in the expected warning. The cast comes before the
        // shift so that -1 is shifted as an unsigned number.
        status.SetPolicy(group, (uint32_t(group) << 16) | 1u);
        // The whole array is compared, so a write into some other slot shows up as well.
        EXPECT_EQ(std::memcmp(before.dwPolicy, status.dwPolicy, sizeof(status.dwPolicy)), 0) << group;
        EXPECT_EQ(status.dwPolicyMask, before.dwPolicyMask) << group;
    }
    EXPECT_TRUE(log.Contains("WARNING: Policy 0xa0001 refused"));
}

TEST(NPCPolicyStatus, SaveLoadSaveGivesTheSameBytes)
{
    BaseNPC::PolicyStatus status;
    status.dwStatusKind = BaseNPC::STATUS_MOVE;
    status.dwPolicy[BaseNPC::MOVE_POLICY] = BaseNPC::MOVE_POLICY_RUN;
    status.vArrivePoint.Set(Vector3(1.5f, -2.0f, 300.25f));
    status.vFromPoint.Set(Vector3(-7.0f, 0.0f, 9.0f));
    status.fBodyAngle = 2.5f;
    // Like the other fields set here, the mask differs from that of a fresh record, so a Load that
    // skipped it would not go unnoticed.
    status.dwPolicyMask = 0x1F6;

    MemorySave first;
    // The second argument may be null here because the record follows no path. A record with a
    // path needs the manager in its place, as the path test below shows.
    ASSERT_TRUE(status.Save(&first, nullptr));
    test::WriteFuzzSeed("ai_policy_status", {}, first.bytes);

    BaseNPC::PolicyStatus loaded;
    MemoryLoad load(first.bytes);
    ASSERT_TRUE(loaded.Load(&load, nullptr));
    EXPECT_EQ(loaded.dwPolicy[BaseNPC::MOVE_POLICY], BaseNPC::MOVE_POLICY_RUN);
    EXPECT_TRUE(loaded.vArrivePoint.IsSet());
    // A point that was never set has to come back unset, and not as a set point at the origin.
    EXPECT_FALSE(loaded.vTargetOffset.IsSet());
    EXPECT_EQ(loaded.vFromPoint.v, Vector3(-7.0f, 0.0f, 9.0f));
    EXPECT_EQ(loaded.dwPolicyMask, 0x1F6u);

    MemorySave second;
    ASSERT_TRUE(loaded.Save(&second, nullptr));
    // Comparing the bytes also covers saved fields that have no check of their own above, such as
    // the body angle and the stand word.
    EXPECT_EQ(first.bytes, second.bytes);

    // A record whose policy count is not 10, or that ends early, is refused and leaves the
    // record as it was.
    for (size_t cut : {size_t(9), first.bytes.size() - 3})
    {
        std::vector<uint8_t> broken(first.bytes.begin(), first.bytes.begin() + std::ptrdiff_t(cut));
        BaseNPC::PolicyStatus kept;
        MemoryLoad bad(broken);
        EXPECT_FALSE(kept.Load(&bad, nullptr)) << cut;
        // The saved record says STATUS_MOVE and a fresh one STATUS_STAND, so a kind that was taken
        // over before the failure was noticed would show here.
        EXPECT_EQ(kept.dwStatusKind, uint32_t(BaseNPC::STATUS_STAND)) << cut;
    }
}

// The path the status follows goes by its index at the path manager and comes back as the
// manager's path; an index the manager does not have is refused.
TEST(NPCPolicyStatus, ThePathComesBackByItsIndexAtThePathManager)
{
    Manager manager;
    PathManager* paths = manager.GetComponent<PathManager>();
    ASSERT_NE(paths, nullptr);
    // The manager may hold paths already, so the expected index is taken from the count before the
    // new path is added: with n paths there, the new one gets index n.
    const uint32_t before = paths->GetPathCount();
    WayPointList* list = WayPointList::Allocate();
    list->PushBack(WayPoint::CreateTemporary(Vector3(0.0f, 0.0f, 0.0f)));
    list->PushBack(WayPoint::CreateTemporary(Vector3(20.0f, 0.0f, 0.0f)));
    IPath* path = WayPointPath::Create(list, false);
    paths->AddPath(path);
    ASSERT_EQ(paths->GetPathIndex(path), int32_t(before));

    BaseNPC::PolicyStatus status;
    status.dwStatusKind = BaseNPC::STATUS_MOVE;
    status.dwPolicy[BaseNPC::MOVETYPE_POLICY] = BaseNPC::MOVETYPE_POLICY_PATH;
    status.SetPath(path);
    MemorySave saved;
    ASSERT_TRUE(status.Save(&saved, &manager));
    BaseNPC::PolicyStatus loaded;
    MemoryLoad load(saved.bytes);
    ASSERT_TRUE(loaded.Load(&load, &manager));
    // The pointers themselves are compared: loading has to find the same path object again and not
    // build an equal one.
    EXPECT_EQ(loaded.pPath, path);

    // Without the manager's path the record is refused and the status keeps none.
    BaseNPC::PolicyStatus elsewhere;
    MemoryLoad again(saved.bytes);
    // This manager has a path manager of its own that never received the path, so the saved index
    // finds nothing there.
    Manager other;
    EXPECT_FALSE(elsewhere.Load(&again, &other));
    EXPECT_EQ(elsewhere.pPath, nullptr);
    // Both records give up their references before the collection below, which takes only paths
    // that are no longer in use.
    status.SetPath(nullptr);
    loaded.SetPath(nullptr);
    paths->CollectUnusedPaths(); // the path goes while the level's memory is there
}

// ---- requests, tests and the apply rule ----------------------------------------------------------

TEST_F(BaseNPCTest, AFreshNPCStandsIdleUntilItsUpdateMakesTheDefaultsCurrent)
{
    auto npc = Make();
    EXPECT_TRUE(npc->IsPolicy(BaseNPC::STAND_POLICY_IDLE));
    EXPECT_FALSE(npc->IsPolicy(BaseNPC::STAND_POLICY_NORMAL));
    EXPECT_TRUE(npc->IsPolicy(BaseNPC::FIRE_POLICY_IDLE));
    EXPECT_TRUE(npc->IsPolicy(BaseNPC::GROUP9_POLICY_DEFAULT));
    // Slot 0 belongs to no requestable group, yet it is there and starts at 1, so code that walks
    // the array by group number has to reckon with it.
    EXPECT_EQ(npc->GetStatus().dwPolicy[0], 1u);
    EXPECT_FALSE(npc->HasFlag(BaseNPC::F_STATE_INVALID)) << "the constructor reads the character";

    npc->SetDefaultPolicies();
    EXPECT_TRUE(npc->IsPolicy(BaseNPC::STAND_POLICY_IDLE)) << "a request is not the current word";
    EXPECT_TRUE(npc->HasFlag(BaseNPC::F_POLICY_CHANGED));
    // The argument holds one bit per group number, and all ones offers every group. The result is
    // false when a hold time or a refusal by the animation side keeps one of the offered groups
    // waiting.
    EXPECT_TRUE(npc->ApplyNewPolicies(0xFFFFFFFF));
    EXPECT_TRUE(npc->IsPolicy(BaseNPC::STAND_POLICY_NORMAL));
}

TEST_F(BaseNPCTest, GroupsOutsideOneToNineAreRefusedAndTouchNoSlot)
{
    auto npc = Make();
    ::Vesk::test::LogLines log;
    // The groups of these words are 0, 10 and 65535. The last shows that a group far beyond the
    // array is turned away as well, before it can serve as an index.
    for (uint32_t word : {0x00001u, 0xA0001u, 0xFFFF0001u})
    {
        npc->SetPolicy(int32_t(word >> 16), word);
        EXPECT_FALSE(npc->IsPolicy(word)) << std::hex << word;
    }
    // Starts at slot 0 on purpose, because a request for group 0 would have landed there. In a
    // fresh NPC the requested and the current words agree in each slot.
    for (int32_t g = 0; g < BaseNPC::LAST_POLICY; ++g)
        EXPECT_EQ(npc->GetNewPolicy(g), npc->GetStatus().dwPolicy[g]) << g;
    EXPECT_FALSE(npc->HasFlag(BaseNPC::F_POLICY_CHANGED));
    EXPECT_TRUE(log.Contains("outside 1..9"));

    // A malformed word in a valid group is reported and stored as given.
    npc->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::FIRE_POLICY_NEUTRAL);
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::FIRE_POLICY_NEUTRAL);
    EXPECT_TRUE(log.Contains("does not belong to group 6"));
}

TEST_F(BaseNPCTest, RequestingTheCurrentWordChangesNothingAndTheLastRequestWins)
{
    auto npc = Make();
    npc->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_IDLE);
    EXPECT_FALSE(npc->HasFlag(BaseNPC::F_POLICY_CHANGED));
    npc->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_WAIT);
    npc->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_ATTENTIVE);
    EXPECT_TRUE(npc->ApplyNewPolicies(1u << BaseNPC::FIRE_POLICY));
    // Only the last request reached the animation side. The earlier wait was overwritten in the
    // requested slot and was never offered, since requests are not queued.
    EXPECT_EQ(npc->started, std::vector<uint32_t>{BaseNPC::FIRE_POLICY_ATTENTIVE});
    EXPECT_TRUE(npc->IsPolicy(BaseNPC::FIRE_POLICY_ATTENTIVE));
}

TEST_F(BaseNPCTest, AMovingNPCHoldsItsMovePolicyByTheTable)
{
    // The two times stand on either side of the hold. Run to walk holds for 1 second, so 0.95
    // still waits and 1.05 applies. Pairs with a hold of zero still wait at the very moment of the
    // last change and apply 0.01 seconds later, so the elapsed time has to be greater than the
    // hold, not equal to it.
    struct Case
    {
        uint32_t from, to;
        float waits, applies; // seconds after the last change
    } cases[] = {
        {BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_WALK, 0.95f, 1.05f},
        {BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_CROUCH, 0.15f, 0.25f},
        {BaseNPC::MOVE_POLICY_WALK, BaseNPC::MOVE_POLICY_CROUCH, 0.0f, 0.01f},
        {BaseNPC::MOVE_POLICY_RUN, BaseNPC::MOVE_POLICY_WAIT, 0.0f, 0.01f},
    };
    for (const Case& c : cases)
    {
        auto npc = Make();
        // The hold counts only for an NPC in the move kind. A standing one switches its move word
        // at once, and the waiting half of each case would fail.
        npc->EnterKind(BaseNPC::STATUS_MOVE);
        const float t0 = 100.0f;
        SetAITime(t0);
        npc->SetPolicy(BaseNPC::MOVE_POLICY, c.from);
        // This first change is needed to start the clock: the hold of the second change is
        // measured from here, at t0.
        ASSERT_TRUE(npc->ApplyNewPolicies(1u << BaseNPC::MOVE_POLICY)) << "no change yet: no hold";
        npc->SetPolicy(BaseNPC::MOVE_POLICY, c.to);
        SetAITime(t0 + c.waits);
        EXPECT_FALSE(npc->ApplyNewPolicies(1u << BaseNPC::MOVE_POLICY)) << std::hex << c.from << "->" << c.to;
        EXPECT_TRUE(npc->IsPolicy(c.from));
        SetAITime(t0 + c.applies);
        EXPECT_TRUE(npc->ApplyNewPolicies(1u << BaseNPC::MOVE_POLICY)) << std::hex << c.from << "->" << c.to;
        EXPECT_TRUE(npc->IsPolicy(c.to));
    }
}

TEST_F(BaseNPCTest, AWaitingGroupDoesNotHoldBackAnother)
{
    auto npc = Make();
    npc->EnterKind(BaseNPC::STATUS_MOVE);
    npc->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    ASSERT_TRUE(npc->ApplyNewPolicies(0xFFFFFFFF));
    npc->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
    npc->SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
    // This is 0.3 seconds into the 1 second that run to walk has to hold.
    SetAITime(100.3f);
    // The result speaks for all offered groups together: it is false because of the move group,
    // although the head word was applied in the same call. A caller cannot take false to mean that
    // nothing changed.
    EXPECT_FALSE(npc->ApplyNewPolicies(0xFFFFFFFF));
    EXPECT_TRUE(npc->IsPolicy(BaseNPC::HEAD_POLICY_FROM_ENEMY));
    EXPECT_TRUE(npc->IsPolicy(BaseNPC::MOVE_POLICY_RUN));
}

TEST_F(BaseNPCTest, ARefusedStartWaitsAndIsAskedAgain)
{
    auto npc = Make();
    npc->accept = false;
    npc->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_FIRING);
    EXPECT_FALSE(npc->ApplyNewPolicies(0xFFFFFFFF));
    // The refusal leaves the current word as it was but does not drop the request. That is why the
    // next ApplyNewPolicies below succeeds without another SetPolicy.
    EXPECT_TRUE(npc->IsPolicy(BaseNPC::BODY_POLICY_SIMPLE_STANDING));
    npc->accept = true;
    EXPECT_TRUE(npc->ApplyNewPolicies(0xFFFFFFFF));
    EXPECT_TRUE(npc->IsPolicy(BaseNPC::BODY_POLICY_SIMPLE_FIRING));
    EXPECT_EQ(npc->started.size(), 2u);

    // A standing NPC keeps its move group waiting until it leaves the stand kind; a move group
    // that the NPC is not heading to use switches at once, without the animation side.
    auto stander = Make();
    stander->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
    EXPECT_TRUE(stander->ApplyNewPolicies(0xFFFFFFFF));
    EXPECT_TRUE(stander->started.empty());
}

TEST_F(BaseNPCTest, LeavingTheKneelHoldsCustomAnimationsBackAQuarterSecond)
{
    auto npc = Make();
    // Written directly, so that getting up from the kneel is the only change that is applied and
    // nothing else can have started the delay.
    npc->SetCurrent(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
    npc->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    ASSERT_TRUE(npc->ApplyNewPolicies(0xFFFFFFFF));
    // This is a reference into the NPC's own block and is valid only as long as the NPC lives.
    const utility::LimitedTimer& delay = npc->GetImpl()->CustomAnimationDelay;
    EXPECT_TRUE(delay.IsActive());
    EXPECT_FLOAT_EQ(delay.GetLimit(), 0.25f);
}

TEST_F(BaseNPCTest, BodyDirectionByMoveAndStrafe)
{
    // The direction passed in is +x. A strafe to the right turns it to +z and one to the left to
    // -z, a backward move reverses it, and a run leaves it as it is. A fast strafe whose strafe
    // word is idle goes the way of the left one.
    struct Case
    {
        uint32_t move, strafe, remembered;
        Vector3 expected;
    } cases[] = {
        {BaseNPC::MOVE_POLICY_STRAFE, BaseNPC::STRAFE_POLICY_RIGHT, BaseNPC::MOVE_POLICY_IDLE, {0, 0, 1}},
        {BaseNPC::MOVE_POLICY_STRAFE, BaseNPC::STRAFE_POLICY_LEFT, BaseNPC::MOVE_POLICY_IDLE, {0, 0, -1}},
        {BaseNPC::MOVE_POLICY_FAST_STRAFE,
         BaseNPC::STRAFE_POLICY_IDLE,
         BaseNPC::MOVE_POLICY_IDLE,
         {0, 0, -1}},
        {BaseNPC::MOVE_POLICY_RUN_BACKWARD,
         BaseNPC::STRAFE_POLICY_RIGHT,
         BaseNPC::MOVE_POLICY_IDLE,
         {-1, 0, 0}},
        {BaseNPC::MOVE_POLICY_WALK_BACKWARD,
         BaseNPC::STRAFE_POLICY_LEFT,
         BaseNPC::MOVE_POLICY_IDLE,
         {-1, 0, 0}},
        {BaseNPC::MOVE_POLICY_RUN, BaseNPC::STRAFE_POLICY_RIGHT, BaseNPC::MOVE_POLICY_IDLE, {1, 0, 0}},
        // A wait faces as the move it interrupts.
        {BaseNPC::MOVE_POLICY_WAIT, BaseNPC::STRAFE_POLICY_RIGHT, BaseNPC::MOVE_POLICY_STRAFE, {0, 0, 1}},
        {BaseNPC::MOVE_POLICY_WAIT, BaseNPC::STRAFE_POLICY_RIGHT, BaseNPC::MOVE_POLICY_IDLE, {1, 0, 0}},
    };
    auto npc = Make();
    for (const Case& c : cases)
    {
        // One NPC serves all cases, so all three inputs are written on each pass; otherwise a
        // remembered move would leak into the next case.
        npc->SetCurrent(BaseNPC::MOVE_POLICY, c.move);
        npc->SetCurrent(BaseNPC::STRAFE_POLICY, c.strafe);
        npc->Remember(c.remembered);
        const Vector3 d = npc->GetBodyDirection(Vector3(1, 0, 0));
        // Adding 0.0f turns a negative zero into a positive one. Reversing (1, 0, 0) can give -0
        // in y and z, and the comparison and its printed values should not depend on that sign.
        EXPECT_EQ(Vector3(d.x + 0.0f, d.y + 0.0f, d.z + 0.0f), c.expected)
            << std::hex << c.move << " " << c.strafe;
    }
}

TEST_F(BaseNPCTest, DefaultPoliciesCalmTheFireGroupOnlyFromItsAggressiveWords)
{
    // The word returned to depends on the word left: the script shot goes to neutral, the
    // aggressive and the dynamic word to attentive. The custom word stays although its name begins
    // like theirs, and so does the wait.
    struct Case
    {
        uint32_t current, requested;
    } cases[] = {
        {BaseNPC::FIRE_POLICY_AGGRESIVE, BaseNPC::FIRE_POLICY_ATTENTIVE},
        {BaseNPC::FIRE_POLICY_SCRIPT_SHOOT, BaseNPC::FIRE_POLICY_NEUTRAL},
        {BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC, BaseNPC::FIRE_POLICY_ATTENTIVE},
        {BaseNPC::FIRE_POLICY_AGGRESIVE_CUSTOM, BaseNPC::FIRE_POLICY_AGGRESIVE_CUSTOM},
        {BaseNPC::FIRE_POLICY_WAIT, BaseNPC::FIRE_POLICY_WAIT},
    };
    for (const Case& c : cases)
    {
        auto npc = Make();
        npc->SetCurrent(BaseNPC::FIRE_POLICY, c.current);
        // SetCurrent does not touch the request, so the same word is requested as well. Without
        // this the cases that should stay unchanged would read back the idle word a new NPC starts
        // with.
        npc->SetPolicy(BaseNPC::FIRE_POLICY, c.current);
        npc->SetCurrent(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
        // From the move kind the request to stand is a real change, which the last two checks
        // need. An NPC that stands already would not raise the flag.
        npc->EnterKind(BaseNPC::STATUS_MOVE);
        npc->SetDefaultPolicies();
        EXPECT_EQ(npc->GetNewPolicy(BaseNPC::FIRE_POLICY), c.requested) << std::hex << c.current;
        EXPECT_EQ(npc->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_NORMAL);
        EXPECT_EQ(npc->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
        EXPECT_EQ(npc->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_DEFAULT);
        EXPECT_EQ(npc->GetNewPolicy(BaseNPC::BODY_PITCH_POLICY), BaseNPC::BODY_PITCH_POLICY_IGNORE_ENEMY);
        EXPECT_EQ(npc->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_STAND));
        EXPECT_TRUE(npc->HasFlag(BaseNPC::F_STATUS_CHANGED));
    }
}

TEST_F(BaseNPCTest, APolicyStatusIsRequestedByItsMask)
{
    auto npc = Make();
    BaseNPC::PolicyStatus status;
    // An empty mask lets the SetPolicy calls below choose the groups: each sets the bit of its
    // group along with the word.
    status.dwPolicyMask = 0;
    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    status.SetPolicy(BaseNPC::STRAFE_POLICY, BaseNPC::STRAFE_POLICY_RIGHT);
    status.SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_WAIT);
    status.fBodyAngle = 1.25f;
    npc->SetPolicyStatus(status);
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    // The angle is already in the current status although the rotation word itself is still only
    // requested and waits for ApplyNewPolicies.
    EXPECT_EQ(npc->GetStatus().fBodyAngle, 1.25f) << "a rotation carries its angle at once";
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_WAIT);
    // The strafe group is in the mask and is still left out, so the mask is a necessary condition
    // for a request and not a sufficient one.
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::STRAFE_POLICY), BaseNPC::STRAFE_POLICY_LEFT) << "never requested";
    // The record itself holds the normal stand word, as each fresh one does, so the idle word here
    // shows that the mask kept it out.
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_IDLE) << "not in the mask";

    // The returned record describes the current words, not the requested ones: its body word is
    // still the standing one. Its mask is full, whatever the mask of the record passed in before
    // was.
    const BaseNPC::PolicyStatus copy = npc->GetPolicyStatus();
    EXPECT_EQ(copy.dwPolicyMask, 0xFFFFFFFFu);
    EXPECT_EQ(copy.dwPolicy[BaseNPC::BODY_POLICY], BaseNPC::BODY_POLICY_SIMPLE_STANDING);
}

TEST_F(BaseNPCTest, ModesSwitchTheirOwnBits)
{
    auto npc = Make();
    struct Case
    {
        const char* name;
        // The bits expected to change in the NPC's own flags, in its body part and in its fire
        // part. Each mode has a bit in just one of the three, and zeros in a row check that the
        // other two are left alone.
        uint32_t npcBit, bodyBit, fireBit;
    } cases[] = {
        {"MODE_CAN_OPEN_LOCK_DOOR", 0x10, 0, 0},
        {"MODE_IGNORE_PATH_DELTA_MUST_WAIT", 0x80, 0, 0},
        {"MODE_FORCE_MOVE", 0x400000, 0, 0},
        {"MODE_DOOR_ALARM", 0x100000, 0, 0},
        {"MODE_MANUAL_RELOAD", 0, 0, 0x2},
        {"MODE_VIRTUAL_RELOAD", 0, 0, 0x200},
        {"MODE_LIMITED_FOLLOW", 0x4, 0, 0},
        {"MODE_WALK_ON_PATH_END", 0x8, 0, 0},
        {"MODE_IGNORE_OBSTACLES", 0x1, 0, 0},
        {"MODE_TURN_ANIMATION_DISABLED", 0, 0x100, 0},
        {"MODE_CUSTOM_MOVE_DIRECTION", 0x800000, 0, 0},
        {"MODE_FAST_TURN", 0, 0x8000, 0},
        {"MODE_NPCSAFE_TARGET_POSITION", 0x8000000, 0, 0},
        {"MODE_FAST_TRANSITION_OUT", 0x20000000, 0, 0},
        {"MODE_MAGAZINE_RELOAD", 0, 0, 0x2000},
    };
    for (const Case& c : cases)
    {
        const int32_t mode = BaseNPC::ModeFromName(c.name);
        // Taken anew for each mode, because one NPC runs through the whole table.
        const uint32_t flag = npc->GetFlag(), body = npc->GetBody().m_Flags, fire = npc->GetFire().m_Flags;
        npc->SetMode(mode, true);
        EXPECT_EQ(npc->GetFlag(), flag | c.npcBit) << c.name;
        EXPECT_EQ(npc->GetBody().m_Flags, body | c.bodyBit) << c.name;
        EXPECT_EQ(npc->GetFire().m_Flags, fire | c.fireBit) << c.name;
        npc->SetMode(mode, false);
        // The bit has to be clear after switching off even if it was set before the mode was first
        // switched on, so the expected value is not simply the earlier one.
        EXPECT_EQ(npc->GetFlag(), flag & ~c.npcBit) << c.name;
        EXPECT_EQ(npc->GetBody().m_Flags, body & ~c.bodyBit) << c.name;
        EXPECT_EQ(npc->GetFire().m_Flags, fire & ~c.fireBit) << c.name;
    }
    // Inverted: on clears 0x40, off sets it.
    npc->SetMode(BaseNPC::MODE_USE_WAIT_ON_PATH_END, false);
    EXPECT_TRUE(npc->HasFlag(0x40));
    npc->SetMode(BaseNPC::MODE_USE_WAIT_ON_PATH_END, true);
    EXPECT_FALSE(npc->HasFlag(0x40));
    // The fast transition-out asks the animation state to rebuild; an unknown mode does nothing.
    EXPECT_NE(npc->GetAnimationState().RebuildFlags & 1, 0u);
    const uint32_t flag = npc->GetFlag();
    // -1 is what ModeFromName gives for an unknown name, so its result can be passed on unchecked.
    // 16 is the first number after MODE_MAGAZINE_RELOAD, which is 15.
    npc->SetMode(-1, true);
    npc->SetMode(16, true);
    EXPECT_EQ(npc->GetFlag(), flag);
}

TEST(NPCPolicyStatus, CopiesMoveTheCountedPathReference)
{
    int destroyed = 0;
    auto* path = new CountedPath(&destroyed);
    // A new path holds its creator's reference.
    {
        // The count starts at 1 for the creator. Record a makes it 2, the copy b makes it 3,
        // clearing b takes it back to 2 and assigning a to b makes it 3 again. The end of the
        // block releases both records, which leaves the creator's 1.
        BaseNPC::PolicyStatus a;
        a.SetPath(path);
        a.SetPath(path); // the same path adds nothing
        EXPECT_EQ(path->GetRefCount(), 2);
        BaseNPC::PolicyStatus b(a);
        EXPECT_EQ(path->GetRefCount(), 3);
        b.SetPath(nullptr);
        EXPECT_EQ(path->GetRefCount(), 2);
        b = a;
        EXPECT_EQ(path->GetRefCount(), 3);
    }
    EXPECT_EQ(path->GetRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    // Gives up the creator's reference, the last one, and so destroys the path. The pointer must
    // not be used after this.
    IPath::Release(path);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(BaseNPCTest, AWaitRemembersTheMoveItInterruptsUntilTheNPCStands)
{
    auto npc = Make();
    npc->EnterKind(BaseNPC::STATUS_MOVE);
    // The current move is set to run while the requested one will be walk, so the checks can tell
    // which of the two a wait remembers.
    npc->SetCurrent(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    npc->SetPolicyKeepingBaseMove(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
    EXPECT_EQ(npc->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_IDLE) << "only the move group remembers";
    npc->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
    EXPECT_EQ(npc->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_IDLE) << "nothing remembered, nothing replaced";

    npc->SetPolicyKeepingBaseMove(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WAIT);
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_WAIT);
    // The remembered move is the current word, run, and not the walk that was requested but never
    // applied.
    EXPECT_EQ(npc->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_RUN);
    npc->SetCurrent(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WAIT);
    // The current word is a wait by now. If a second wait remembered the current word again, the
    // run would be lost and the NPC would go on waiting after the wait.
    npc->SetPolicyKeepingBaseMove(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WAIT);
    EXPECT_EQ(npc->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_RUN) << "a remembered move is kept";
    npc->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_IDLE);
    EXPECT_EQ(npc->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_RUN) << "idle and wait replace nothing";
    npc->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_CROUCH);
    // A request for a real move replaces the remembered one, so the NPC later goes on with the
    // newest order and not with the one that was interrupted first.
    EXPECT_EQ(npc->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_CROUCH);

    // Leaving the move kind asks for the remembered move again and forgets it.
    npc->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WAIT);
    EXPECT_TRUE(npc->LeaveStatus());
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_CROUCH);
    EXPECT_EQ(npc->GetBaseMovePolicy(), BaseNPC::MOVE_POLICY_IDLE);
}

TEST_F(BaseNPCTest, WhichGroupsAStatusKindLetChange)
{
    // Standing shuts out the move group and moving shuts out the stand group. While the kind is
    // changing both are open, since the words of the new kind have to be put in place before it
    // begins. STATUS_NONE shuts out neither.
    struct Case
    {
        uint32_t kind;
        bool kindChanging;
        int32_t group;
        bool allowed;
    } cases[] = {
        {BaseNPC::STATUS_STAND, false, BaseNPC::MOVE_POLICY, false},
        {BaseNPC::STATUS_STAND, false, BaseNPC::STAND_POLICY, true},
        {BaseNPC::STATUS_MOVE, false, BaseNPC::STAND_POLICY, false},
        {BaseNPC::STATUS_MOVE, false, BaseNPC::MOVE_POLICY, true},
        {BaseNPC::STATUS_STAND, true, BaseNPC::MOVE_POLICY, true},
        {BaseNPC::STATUS_MOVE, true, BaseNPC::STAND_POLICY, true},
        {BaseNPC::STATUS_NONE, false, BaseNPC::MOVE_POLICY, true},
        {BaseNPC::STATUS_NONE, false, BaseNPC::STAND_POLICY, true},
    };
    for (const Case& c : cases)
    {
        auto npc = Make();
        npc->EnterKind(c.kind);
        if (c.kindChanging)
            npc->SetDefaultPolicies(); // requests standing
        // The defaults ask for the stand kind, which is no change for an NPC that stands already.
        // These cases therefore request the move kind through a record, so that a change is really
        // pending.
        if (c.kindChanging && c.kind == BaseNPC::STATUS_STAND)
        {
            BaseNPC::PolicyStatus moving;
            moving.dwStatusKind = BaseNPC::STATUS_MOVE;
            moving.dwPolicy[BaseNPC::MOVETYPE_POLICY] = BaseNPC::MOVETYPE_POLICY_IDLE;
            npc->SetPolicyStatus(moving);
        }
        // If the setup above had not produced the intended state, the check of the group would say
        // nothing, so the case stops here.
        ASSERT_EQ(npc->HasFlag(BaseNPC::F_STATUS_CHANGED), c.kindChanging) << c.kind << " " << c.group;
        EXPECT_EQ(npc->IsPolicyGroupAllowed(c.group), c.allowed)
            << c.kind << " " << c.kindChanging << " " << c.group;
    }
}

TEST_F(BaseNPCTest, LeavingTheKneelAddsAQuarterSecondToWhatRemainsOfTheDelay)
{
    auto npc = Make();
    utility::LimitedTimer& delay = npc->GetImpl()->CustomAnimationDelay;
    delay.Start();
    delay.SetLimit(1.0f);
    // By now 0.4 of the 1.0 seconds have passed and 0.6 remain. The kneel adds 0.25, which gives
    // the new limit of 0.85, and the timer starts again from zero. Setting 0.25 alone would cut a
    // longer delay short.
    SetAITime(100.4f);
    npc->SetCurrent(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_KNEEL);
    npc->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    ASSERT_TRUE(npc->ApplyNewPolicies(1u << BaseNPC::STAND_POLICY));
    EXPECT_NEAR(delay.GetLimit(), 0.85f, 1e-4f);
    EXPECT_NEAR(delay.GetTime(), 0.0f, 1e-6f) << "counted from now";
}

TEST_F(BaseNPCTest, OnlyTheRotatingBodyWordsCarryTheirAngle)
{
    struct Case
    {
        uint32_t body;
        bool carries;
    } cases[] = {
        {BaseNPC::BODY_POLICY_POSITION_FIRING, true}, {BaseNPC::BODY_POLICY_SIMPLE_ROTATION, true},
        {BaseNPC::BODY_POLICY_SCRIPT_STAND, true},    {BaseNPC::BODY_POLICY_SIMPLE_FIRING, false},
        {BaseNPC::BODY_POLICY_TURN_OBJECT, false},
    };
    for (const Case& c : cases)
    {
        auto npc = Make();
        BaseNPC::PolicyStatus status;
        // The word is written straight into the record. The full mask of a fresh record lets it
        // through, so no bit has to be set.
        status.dwPolicy[BaseNPC::BODY_POLICY] = c.body;
        status.fBodyAngle = 2.0f;
        npc->SetPolicyStatus(status);
        // For the words that carry no angle the NPC keeps the 0 it was made with, although the
        // record says 2.
        EXPECT_EQ(npc->GetStatus().fBodyAngle, c.carries ? 2.0f : 0.0f) << std::hex << c.body;
        EXPECT_EQ(npc->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_NORMAL)
            << "a standing record requests its stand word";
    }
}

// ---- the object ------------------------------------------------------------------------------------

TEST_F(BaseNPCTest, TheTwoHundredFiftySeventhBlockComesFromTheStaticMemory)
{
    BaseNPC::ImplPool* pool = GetBaseNPCImplPool();
    ASSERT_NE(pool, nullptr);
    // NPCs made elsewhere may already hold blocks, so the counts start from here and the test does
    // not depend on an empty pool.
    const uint32_t before = pool->GetAllocated();
    // The characters are declared before the NPCs and so are destroyed after them, also when an
    // assertion ends the test early.
    std::vector<std::unique_ptr<BaseCombatActor>> actors;
    std::vector<std::unique_ptr<TestNPC>> npcs;
    // Runs one step past the size of the pool. With an empty pool i goes from 0 to 256, which
    // makes 257 NPCs, and the last of them finds no free block.
    for (uint32_t i = before; i < BaseNPC::IMPL_POOL_SIZE + 1; ++i)
    {
        actors.push_back(std::make_unique<BaseCombatActor>());
        npcs.push_back(std::make_unique<TestNPC>(&m_Manager, actors.back().get()));
    }
    EXPECT_EQ(pool->GetAllocated(), 256u);
    EXPECT_FALSE(pool->Contains(npcs.back()->GetImpl()));
    EXPECT_TRUE(pool->Contains(npcs.front()->GetImpl()));
    npcs.pop_back(); // freed in the static memory; the pool stays full
    EXPECT_EQ(pool->GetAllocated(), 256u);
    // This NPC is the last one whose block lies in the pool, so now the count drops from 256 to
    // 255. Each block has to go back to the memory it came from.
    npcs.pop_back();
    EXPECT_EQ(pool->GetAllocated(), 255u);
    npcs.clear();
    EXPECT_EQ(pool->GetAllocated(), before);
}

TEST_F(BaseNPCTest, SwitchingOffTwiceSendsOneMessageAndTheGateComesDown)
{
    auto npc = Make();
    npc->SetNewRequestId(7);
    // A new request id is only noted until a read finds no change outstanding. The message below
    // has to carry the current id, 7.
    npc->ReadActorState(); // nothing pending: the request becomes current
    ASSERT_EQ(npc->GetRequestId(), 7u);
    npc->SetSwitchedOff(true);
    npc->SetSwitchedOff(true);
    EXPECT_EQ(npc->Gate(), 0);
    // The second call found the NPC already off and sent nothing. It still has to bring the gate
    // back to zero.
    ASSERT_EQ(npc->receiver.entries.size(), 1u);
    EXPECT_EQ(npc->receiver.entries[0].code, 0x10108u);
    EXPECT_EQ(npc->receiver.entries[0].request, 7u);
    EXPECT_TRUE(npc->receiver.entries[0].flag);
    EXPECT_TRUE(npc->IsSwitchedOff());

    npc->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_FIRING);
    npc->SetSwitchedOff(false);
    npc->SetSwitchedOff(false);
    EXPECT_EQ(npc->Gate(), 0);
    EXPECT_FALSE(npc->IsSwitchedOff());
    // Switching on puts the requests back to the defaults, so the firing word that was asked for
    // while the NPC was off does not survive.
    EXPECT_EQ(npc->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    npc->SetSwitchedOff(true);
    // Off, on and off again give two messages in all, so switching on sends none.
    EXPECT_EQ(npc->receiver.entries.size(), 2u);
}

TEST_F(BaseNPCTest, SwitchesFromTwoThreadsAllEndAndLeaveTheGateDown)
{
    auto npc = Make();
    // One thread begins with off and the other with on, so their requests keep crossing. Each of
    // them asks for off 100 times in its 200 calls.
    auto toggle = [&npc](bool firstOff)
    {
        for (int i = 0; i < 200; ++i)
            npc->SetSwitchedOff(((i & 1) == 0) == firstOff);
    };
    std::thread a(toggle, true);
    std::thread b(toggle, false);
    // The receiver has no lock of its own, so its entries are read only after both threads have
    // ended.
    a.join();
    b.join();
    EXPECT_EQ(npc->Gate(), 0);
    // Every message follows a real change from on to off.
    EXPECT_GE(npc->receiver.entries.size(), 1u);
    // Both threads together ask for off 200 times, so more messages would mean that one was sent
    // without a change. At least one is certain, because the NPC starts switched on.
    EXPECT_LE(npc->receiver.entries.size(), 200u);
    // If the threads had left the gate up, this call would hang instead of returning.
    npc->SetSwitchedOff(!npc->IsSwitchedOff()); // and the next switch does not wait for ever
    EXPECT_EQ(npc->Gate(), 0);
    npc->SetSwitchedOff(false);
    npc->ReadWhileLocked();
    EXPECT_TRUE(npc->IsSwitchedOff());
}

TEST_F(BaseNPCTest, EnemyDistancesFollowTheAIDistanceRule)
{
    auto npc = Make();
    BaseCombatActor enemyActor;
    TestNPC enemy(&m_Manager, &enemyActor);
    // At a height difference of 20 only x and z count, and 3 and 4 give 5. At 40 the height counts
    // too. The last case sets the limit: a difference of exactly 30 is measured in three
    // dimensions, otherwise the distance would be 0 and not 30.
    struct Case
    {
        Vector3 at;
        float distance;
    } cases[] = {
        {{3, 20, 4}, 5.0f}, // heights within 30: across the ground
        {{3, -29.9f, 4}, 5.0f},
        {{3, 40, 4}, std::sqrt(9.0f + 1600.0f + 16.0f)}, // beyond: in three dimensions
        {{0, -30, 0}, 30.0f},
    };
    for (const Case& c : cases)
    {
        enemy.Place(c.at);
        // The enemy has been moved without the NPC being told, and setting him again makes it
        // measure anew.
        npc->SetEnemy(&enemy);
        EXPECT_FLOAT_EQ(npc->EnemyDistance(0), c.distance) << c.at.y;
        EXPECT_FLOAT_EQ(npc->EnemyDistance(1), c.distance) << c.at.y;
        // Both stand in the same room: the sound comes the same way, with no world query.
        EXPECT_FLOAT_EQ(npc->GetEnemySoundDistance(), c.distance) << c.at.y;
    }
    npc->SetEnemy(nullptr);
    // Without an enemy the distance is infinite and not 0, so a check for an enemy nearby is not
    // met by mistake.
    EXPECT_TRUE(std::isinf(npc->EnemyDistance(0)));
}

TEST_F(BaseNPCTest, AHeldDirtyPositionIsWhereTheNPCStands)
{
    auto npc = Make();
    // A reference into the state record, so the checks after the read see the moved box without
    // fetching it again.
    const Box3& box = npc->GetBaseActorState().Box;
    EXPECT_EQ(box.min, Vector3(-3.15f, 0.0f, -3.15f));
    EXPECT_EQ(box.max, Vector3(3.15f, 18.0f, 3.15f));
    npc->HoldDirtyPosition(Vector3(10, 2, -4));
    npc->ReadActorState();
    EXPECT_EQ(npc->GetBaseActorState().Position, Vector3(10, 2, -4));
    EXPECT_EQ(npc->GetPosition(), Vector3(10, 2, -4));
    // The box reaches 3.15 to each side and 18 upwards from the position, which is its bottom
    // centre: at (10, 2, -4) x starts at 6.85 and the top is at 20.
    EXPECT_EQ(box.min, Vector3(10 - 3.15f, 2, -4 - 3.15f));
    EXPECT_EQ(box.max, Vector3(10 + 3.15f, 20, -4 + 3.15f));
}

TEST_F(BaseNPCTest, SteadinessAndTransitionsByTheFrontPhase)
{
    using AC = BaseNPC::AnimationState::AC;
    // In these cases the gait alone decides steadiness: standing is steady, also in the middle of
    // a transition. A transition counts only when the front phase is marked both as one and as
    // playing, so one that is queued but not yet running does not. The custom animation bit
    // changes neither answer.
    struct Case
    {
        uint8_t gait;
        uint16_t stateWord;
        uint32_t front; // 0: an empty queue
        bool steady, transition;
    } cases[] = {
        {BaseNPC::GAIT_RUNNING, 0, 0, false, false},
        {BaseNPC::GAIT_STANDING, 0, AC::F_TRANSITION_IN | AC::F_PLAYING, true, true},
        {BaseNPC::GAIT_STANDING, BaseNPC::AS_CUSTOM_ANIMATION, 0, true, false},
        {BaseNPC::GAIT_WALKING, BaseNPC::AS_CUSTOM_ANIMATION, AC::F_TRANSITION_IN | AC::F_PLAYING, false,
         true},
        {BaseNPC::GAIT_STANDING, BaseNPC::AS_CUSTOM_ANIMATION, AC::F_TRANSITION_OUT, true, false},
        {BaseNPC::GAIT_STANDING, BaseNPC::AS_CUSTOM_ANIMATION, AC::F_TRANSITION_OUT | AC::F_PLAYING, true,
         true},
    };
    for (const Case& c : cases)
    {
        // A new NPC for each case starts with an empty phase queue, which the cases without a
        // front phase depend on.
        auto npc = Make();
        npc->SetGait(c.gait, c.stateWord);
        if (c.front != 0)
            npc->QueuePhase(c.front);
        EXPECT_EQ(npc->IsSteady(), c.steady) << int(c.gait) << " " << c.stateWord << " " << c.front;
        EXPECT_EQ(npc->IsPlayingTransition(), c.transition)
            << int(c.gait) << " " << c.stateWord << " " << c.front;
    }
}

TEST_F(BaseNPCTest, TheNPCHandsItsSettingsToItsParts)
{
    auto npc = Make();
    BaseCombatActor otherActor;
    TestNPC other(&m_Manager, &otherActor);
    npc->SetTurnObject(&other);
    npc->SetTurnSpeedFactor(1.5f);
    npc->SetHeadParameter(1);
    EXPECT_EQ(npc->GetBody().m_TurnObject, &other);
    EXPECT_EQ(npc->GetBody().m_SpeedFactor, 1.5f);
    EXPECT_EQ(npc->GetHead().m_SwayKind, 1u);

    // The accuracy is held between 0 and 1. Not-a-number needs care of its own: each ordering
    // comparison with it is false, so a plain clamp may let it through, yet it has to become 0.
    struct Case
    {
        float given, kept;
    } cases[] = {{0.25f, 0.25f}, {0.0f, 0.0f},  {1.0f, 1.0f},
                 {1.5f, 1.0f},   {-0.5f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const Case& c : cases)
    {
        npc->SetAccuracy(c.given);
        EXPECT_EQ(npc->GetFire().m_Accuracy, c.kept) << c.given;
    }
}

TEST_F(BaseNPCTest, FiringWaitsWhileATurnBeganWithoutFiring)
{
    auto npc = Make();
    npc->GetFire().m_Flags |= BaseNPC::Fire::F_TURN_NOT_FIRING;
    EXPECT_FALSE(npc->TryFire());
    npc->GetFire().m_Flags &= ~BaseNPC::Fire::F_TURN_NOT_FIRING;
    // True means that the try was not held back and not that a shot was fired: the character's
    // trigger is not down here.
    EXPECT_TRUE(npc->TryFire());
}

TEST_F(BaseNPCTest, TheFireLineComesOnceASecondWhileTheTriggerIsHeld)
{
    auto npc = Make();
    ::Vesk::test::LogLines log;
    m_Actor.m_FirePrimary = true; // the character's trigger is down: every try fires
    // {AI time of the try, whether it is told}
    const struct
    {
        float time;
        bool told;
    } tries[] = {{100.0f, true}, {100.5f, false}, {100.99f, false},
                 {101.0f, true}, {101.9f, false}, {102.5f, true}};
    // The log keeps growing through the loop, so each try is judged by how many matching lines it
    // added.
    size_t before = 0;
    for (const auto& t : tries)
    {
        SetAITime(t.time);
        EXPECT_TRUE(npc->TryFire());
        size_t told = 0;
        for (const std::string& line : log.Lines())
            told += line.find("fires") != std::string::npos ? 1 : 0;
        EXPECT_EQ(told - before, t.told ? 1u : 0u) << t.time;
        before = told;
    }
    // Without a shot nothing is told.
    m_Actor.m_FirePrimary = false;
    log.Clear();
    // Far more than a second after the last line, so the silence that follows comes from the
    // missing shot and not from the time limit.
    SetAITime(110.0f);
    EXPECT_TRUE(npc->TryFire());
    EXPECT_FALSE(log.Contains("fires"));
}

TEST_F(BaseNPCTest, ACustomWeaponHasRoundsInItsClipOrItsReserve)
{
    auto npc = Make();
    EXPECT_FALSE(npc->HasCustomWeaponRounds()); // none set
    BaseCombatWeapon weapon;
    // Either number is enough, and it has to be above zero: a clip or reserve of -1 counts as no
    // rounds. The reserve is the weapon's m_SavedOnly.
    const struct
    {
        int32_t clip, reserve;
        bool rounds;
    } cases[] = {{0, 0, false}, {3, 0, true}, {0, 5, true}, {2, 7, true}, {0, -1, false}, {-1, 0, false}};
    npc->SetCustomWeapon(&weapon);
    for (const auto& c : cases)
    {
        weapon.m_Cartridges = c.clip;
        weapon.m_SavedOnly = c.reserve;
        EXPECT_EQ(npc->HasCustomWeaponRounds(), c.rounds) << c.clip << " " << c.reserve;
    }
    npc->ClearCustomWeapon();
    // The weapon has rounds again but is no longer the NPC's, so the answer has to be no.
    weapon.m_Cartridges = 5;
    EXPECT_FALSE(npc->HasCustomWeaponRounds());
}

TEST_F(BaseNPCTest, ObjectsThatGoAwayLeaveTheNPC)
{
    auto npc = Make();
    BaseCombatActor otherActor;
    TestNPC other(&m_Manager, &otherActor);
    npc->SetEnemy(&other);
    npc->SetFollowTarget(&other, Vector3(0, 0, 5));
    utility::Variant named = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, &other);
    // Event 0 says that the named object is going away. The NPC drops both of its raw pointers to
    // it, as enemy and as follow target; one that was kept would dangle once the object is
    // destroyed.
    EXPECT_TRUE(npc->OnEvent(0, named, utility::Variant()));
    EXPECT_EQ(npc->GetEnemy(), nullptr);
    EXPECT_EQ(npc->GetStatus().pTarget, nullptr);

    utility::Variant self = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, npc.get());
    // Event 1 with the NPC itself as the value is its own death. It marks the state word as well
    // as the object, and both are checked because they are stored apart.
    EXPECT_TRUE(npc->OnEvent(1, self, utility::Variant()));
    EXPECT_NE(npc->GetBaseActorState().StateWord & BaseNPC::AS_DEAD, 0);
    EXPECT_TRUE(npc->IsDead());
}

// ---- the script table ------------------------------------------------------------------------------

TEST_F(BaseNPCTest, TheReadTakesGaitStandTypeAndStateWordFromTheCharacter)
{
    BaseCombatActor carried;
    BaseItem item;
    using A = BaseActor;
    // The first group of columns is put into the character and the last three are what the read
    // has to make of it. Running takes both a move and the run flag, and the no-run flag turns it
    // into walking. Stand type 1 also sets a bit in the state word, type 3 is only passed on, and
    // values outside the known ones read as 0.
    const struct
    {
        const char* name;
        uint32_t move, flags, flags2;
        int32_t standType;
        bool custom, item, carries;
        uint8_t gait, readStandType;
        uint16_t word;
    } cases[] = {
        {"standing", MOVE_IDLE, 0, 0, STAND_STAND, false, false, false, BaseNPC::GAIT_STANDING, 0, 0},
        {"walking", MOVE_FORWARD, 0, 0, STAND_STAND, false, false, false, BaseNPC::GAIT_WALKING, 0, 0},
        {"running", MOVE_FORWARD, A::F_RUN, 0, STAND_STAND, false, false, false, BaseNPC::GAIT_RUNNING, 0, 0},
        {"running held back", MOVE_FORWARD, A::F_RUN | A::F_NORUN, 0, STAND_STAND, false, false, false,
         BaseNPC::GAIT_WALKING, 0, 0},
        {"the run flag while standing", MOVE_IDLE, A::F_RUN, 0, STAND_STAND, false, false, false,
         BaseNPC::GAIT_STANDING, 0, 0},
        {"crouched", MOVE_IDLE, 0, 0, STAND_CROUCH, false, false, false, BaseNPC::GAIT_STANDING, 1,
         BaseNPC::AS_STAND_TYPE_1},
        {"stand type 3", MOVE_IDLE, 0, 0, 3, false, false, false, BaseNPC::GAIT_STANDING, 3, 0},
        {"stand type 4 reads as 0", MOVE_IDLE, 0, 0, 4, false, false, false, BaseNPC::GAIT_STANDING, 0, 0},
        {"no stand type reads as 0", MOVE_IDLE, 0, 0, STAND_NONE, false, false, false, BaseNPC::GAIT_STANDING,
         0, 0},
        {"custom animation", MOVE_IDLE, 0, 0, STAND_STAND, true, false, false, BaseNPC::GAIT_STANDING, 0,
         BaseNPC::AS_CUSTOM_ANIMATION},
        {"dead", MOVE_IDLE, A::F_DEAD, 0, STAND_STAND, false, false, false, BaseNPC::GAIT_STANDING, 0,
         BaseNPC::AS_DEAD},
        {"an item in hand", MOVE_IDLE, 0, 0, STAND_STAND, false, true, false, BaseNPC::GAIT_STANDING, 0,
         BaseNPC::AS_HOLDS_ITEM},
        {"carrying a body", MOVE_IDLE, 0, 0, STAND_STAND, false, false, true, BaseNPC::GAIT_STANDING, 0,
         BaseNPC::AS_CARRIES_CHILD},
        {"busy and locked", MOVE_IDLE, A::F_BUSY | A::F_ACTIONLOCK, 0, STAND_STAND, false, false, false,
         BaseNPC::GAIT_STANDING, 0, uint16_t(BaseNPC::AS_CLIENT_STATE | BaseNPC::AS_CLIENT_FLAG)},
        {"at a wall", MOVE_IDLE, 0, A::F2_WALL, STAND_STAND, false, false, false, BaseNPC::GAIT_STANDING, 0,
         BaseNPC::AS_SNAPPED_TO_WALL},
    };
    for (const auto& c : cases)
    {
        BaseCombatActor actor;
        actor.m_Move = c.move;
        actor.SetFlag(c.flags, true);
        actor.SetFlag2(c.flags2, true);
        actor.m_StandType = c.standType;
        actor.m_CustomAnimRunning = c.custom ? 1 : 0;
        // The id is set in every case, running or not. The read reports it only while a custom
        // animation runs and gives -1 otherwise, so an old id is not taken for a current one.
        actor.m_CustomAnimId = 5;
        actor.m_PickupItem = c.item ? &item : nullptr;
        actor.m_PickupBody = c.carries ? &carried : nullptr;
        // The NPC is made after the character has been filled in, because its constructor does the
        // read that is checked here.
        TestNPC npc(&m_Manager, &actor);
        const BaseNPC::BaseActorState& state = npc.GetBaseActorState();
        EXPECT_EQ(state.Gait, c.gait) << c.name;
        EXPECT_EQ(state.StandType, c.readStandType) << c.name;
        EXPECT_EQ(state.StateWord, c.word) << c.name;
        EXPECT_EQ(state.CustomAnimationIndex, c.custom ? 5 : -1) << c.name;
        EXPECT_EQ(npc.IsStill(), c.gait == BaseNPC::GAIT_STANDING) << c.name;
        EXPECT_FALSE(npc.HasFlag(BaseNPC::F_STATE_INVALID)) << c.name;
        // The item and the carried character serve all cases, while this character ends with the
        // pass, so it lets go of them first.
        actor.m_PickupItem = nullptr;
        actor.m_PickupBody = nullptr;
    }
}

TEST_F(BaseNPCTest, TheReadBoxesTheNPCAndMakesTheRequestCurrentOnlyWithNothingPending)
{
    auto npc = Make();
    npc->HoldDirtyPosition(Vector3(10.0f, 2.0f, -4.0f));
    npc->ReadActorState();
    const BaseNPC::BaseActorState& state = npc->GetBaseActorState();
    EXPECT_EQ(state.Position, Vector3(10.0f, 2.0f, -4.0f));
    EXPECT_EQ(npc->GetPositionRef(), Vector3(10.0f, 2.0f, -4.0f));
    const Vector3 corners[2][2] = {{state.Box.min, Vector3(6.85f, 2.0f, -7.15f)},
                                   {state.Box.max, Vector3(13.15f, 20.0f, -0.85f)}};
    for (const auto& corner : corners)
    {
        // Compared with a tolerance, since sums such as 10 - 3.15 need not equal the written 6.85
        // to the last bit.
        EXPECT_NEAR(corner[0].x, corner[1].x, 1e-5f);
        EXPECT_NEAR(corner[0].y, corner[1].y, 1e-5f);
        EXPECT_NEAR(corner[0].z, corner[1].z, 1e-5f);
    }

    // A request waits while a policy word or the status kind is still to be applied.
    npc->SetNewRequestId(3);
    npc->SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    npc->ReadActorState();
    EXPECT_TRUE(npc->HasFlag(BaseNPC::F_POLICY_CHANGED));
    EXPECT_EQ(npc->GetRequestId(), 0u);
    // Makes the requested word the current one, as applying it would. The next read then finds
    // nothing pending, clears the flag and takes over request 3.
    npc->SetCurrent(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_RUN);
    npc->ReadActorState();
    EXPECT_FALSE(npc->HasFlag(BaseNPC::F_POLICY_CHANGED));
    EXPECT_EQ(npc->GetRequestId(), 3u);
    npc->SetNewRequestId(4);
    // The policy words are settled by now. Standing up from the move kind leaves a change of kind
    // pending, and that alone has to keep request 4 waiting.
    npc->EnterKind(BaseNPC::STATUS_MOVE);
    npc->Stand();
    npc->ReadActorState();
    EXPECT_TRUE(npc->HasFlag(BaseNPC::F_STATUS_CHANGED));
    EXPECT_EQ(npc->GetRequestId(), 3u);

    // With an enemy the read measures him again where he now stands.
    BaseCombatActor enemyActor;
    TestNPC enemy(&m_Manager, &enemyActor);
    enemy.Place(Vector3(10.0f, 2.0f, 1.0f));
    npc->SetEnemy(&enemy);
    EXPECT_FLOAT_EQ(npc->GetEnemyDistance(), 5.0f);
    // Moving the enemy tells the NPC nothing. The distance becomes 12, from z = -4 to z = 8, only
    // when the read measures it again.
    enemy.Place(Vector3(10.0f, 2.0f, 8.0f));
    npc->ReadActorState();
    EXPECT_FLOAT_EQ(npc->GetEnemyDistance(), 12.0f);
    // The enemy was declared after the NPC and is destroyed first, so the NPC forgets him before
    // that.
    npc->SetEnemy(nullptr);
}

TEST_F(BaseNPCTest, TheHatParameterTheAttentionLevelAndLeavingTheWorld)
{
    using V = utility::Variant;
    auto npc = Make();
    // Only a true bool under the name Hat puts the hat on. The number 1 does not count as true,
    // and a table without the entry takes the hat off.
    const struct
    {
        const char* name;
        bool given;
        V hat;
        bool worn;
    } hats[] = {
        {"a hat", true, V::MakeBool(true), true},
        {"no hat", true, V::MakeBool(false), false},
        {"a hat given as a number", true, V::MakeDWORD(1), false},
        {"no entry", false, V::MakeBool(true), false},
    };
    for (const auto& h : hats)
    {
        utility::VariantTableParams params;
        // For the case without an entry the value goes in under another name, so the table is not
        // empty but still has no Hat.
        params.Set(h.given ? "Hat" : "Cap", h.hat);
        npc->ApplyParameters(&params);
        EXPECT_EQ((npc->GetBaseActorState().StateWord & BaseNPC::AS_HAT) != 0, h.worn) << h.name;
        // Each pass ends with the hat on, so the next case has to clear the bit itself and does
        // not pass just because it was never set.
        utility::VariantTableParams wear;
        wear.Set("Hat", V::MakeBool(true));
        npc->ApplyParameters(&wear);
    }
    npc->ApplyParameters(nullptr); // without a table the bit stays
    EXPECT_NE(npc->GetBaseActorState().StateWord & BaseNPC::AS_HAT, 0u);

    // The attention level turns the head as far as its level allows; a level beyond alarm is kept
    // but leaves the head alone.
    npc->SetAttentionLevel(BaseNPC::ATTENTION_GUARDER);
    // The angle is a third of pi, or 60 degrees. The two calls below must not move it: neither 5
    // nor -1 is a level with an angle of its own.
    EXPECT_FLOAT_EQ(npc->GetHead().m_MaxAngle, 1.0471976f);
    EXPECT_NE(npc->GetAnimationState().RebuildFlags & 1u, 0u);
    npc->SetAttentionLevel(5);
    EXPECT_EQ(npc->GetAttentionLevel(), 5);
    EXPECT_FLOAT_EQ(npc->GetHead().m_MaxAngle, 1.0471976f);
    npc->SetAttentionLevel(-1);
    EXPECT_FLOAT_EQ(npc->GetHead().m_MaxAngle, 1.0471976f);

    // Dying takes the NPC out of the space.
    Space& space = *m_Manager.GetComponent<Space>();
    space.SetBounds(Box3{{-1000.0f, -100.0f, -1000.0f}, {1000.0f, 100.0f, 1000.0f}});
    npc->EnterSpace(space);
    // The checks after the death mean something only if the NPC is really in the space before it,
    // so the test ends here if it is not.
    ASSERT_NE(npc->GetSpaceId(), -1);
    Object* found[2] = {};
    // The NPC was never moved from the origin, so this box takes in where it stands. The 2 passed
    // with the array is the number of places in it.
    const Box3 around{{-10.0f, -10.0f, -10.0f}, {10.0f, 30.0f, 10.0f}};
    ASSERT_EQ(space.FindNpcsInBox(around, found, 2), 1);
    npc->OnEvent(1, V::MakePointer(V::VARIANT_TYPE_OBJECT, npc.get()), V());
    EXPECT_EQ(npc->GetSpaceId(), -1);
    EXPECT_EQ(space.FindNpcsInBox(around, found, 2), 0);
}

TEST_F(BaseNPCTest, TheReservedPathGoesWithTheNPC)
{
    int destroyed = 0;
    auto* path = new CountedPath(&destroyed);
    {
        auto npc = Make();
        npc->ReservePath(path);
        EXPECT_EQ(path->GetRefCount(), 2);
    }
    // The NPC gave back its own reference and no more. The creator's remains, so the path still
    // exists and can be released below.
    EXPECT_EQ(path->GetRefCount(), 1);
    IPath::Release(path);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(BaseNPCTest, TheWriteRunsTheRunningCommandsOnlyForAValidStateOfALiveNPCThatIsOn)
{
    const struct
    {
        const char* name;
        int how; // 0 as it is, 1 state invalid, 2 switched off, 3 dead
        bool runs;
    } cases[] = {
        {"valid", 0, true},
        {"state invalid", 1, false},
        {"switched off", 2, false},
        {"dead", 3, false},
    };
    for (const auto& c : cases)
    {
        BaseCombatActor actor;
        TestNPC npc(&m_Manager, &actor);
        // Queued ahead of the running command to show that other types do not start a run and do
        // not stop the commands behind them.
        npc.Command(1, 1); // not a running command
        npc.Command(0, 1);
        if (c.how == 1)
            npc.Invalidate();
        if (c.how == 2)
            npc.SetSwitchedOff(true);
        if (c.how == 3)
            npc.MarkDead();
        npc.WriteActorState();
        EXPECT_EQ(actor.HasFlag(BaseActor::F_RUN), c.runs) << c.name;
    }
    // A walking command after the running one leaves the character walking.
    BaseCombatActor actor;
    TestNPC npc(&m_Manager, &actor);
    // Both commands are carried out in the order they were queued, so the last one decides.
    // Keeping only the first would leave the character running.
    npc.Command(0, 1);
    npc.Command(0, 0);
    npc.WriteActorState();
    EXPECT_FALSE(actor.HasFlag(BaseActor::F_RUN));
    // The NPC is registered as firing this frame while its fire part fires and does not release.
    const struct
    {
        uint32_t flags;
        int registered;
    } fires[] = {
        {0, 0}, {BaseNPC::Fire::F_FIRING, 1}, {BaseNPC::Fire::F_FIRING | BaseNPC::Fire::F_RELEASE, 0}};
    for (const auto& f : fires)
    {
        npc.firesThisFrame = 0;
        // The flags are replaced and not added to, so nothing is left over from the case before.
        npc.GetFire().m_Flags = f.flags;
        npc.WriteActorState();
        EXPECT_EQ(npc.firesThisFrame, f.registered) << f.flags;
    }
    npc.GetFire().m_Flags = 0;
    // Writing a character that is switching is reported, and the write goes on.
    ::Vesk::test::LogLines log;
    // The busy character is only warned about: the queued run command below still reaches it, so
    // the warning must not be taken for a refusal.
    actor.SetFlag(BaseActor::F_SWITCHBUSY, true);
    npc.Command(0, 1);
    npc.WriteActorState();
    EXPECT_TRUE(log.Contains("WARNING: An NPC writes its character while the character is switching"));
    EXPECT_TRUE(actor.HasFlag(BaseActor::F_RUN));
}

class NPCScriptTest : public ::Vesk::test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        // The base goes first, because the script manager that Mgr() returns is used right after
        // it.
        ScriptHostTest::SetUp();
        SetAITime(50.0f);
        RegisterNPCScript(&Mgr());
        m_Npc = std::make_unique<TestNPC>(&m_Manager, &m_Actor);
        // The pointer is turned into ILuaObject* before it is handed over, because a cast to a
        // base class can change the address. The other NPCs, the player and the plain object in
        // these tests are handed over in the same way.
        Mgr().SetUserData("npc", static_cast<::Vesk::ILuaObject*>(m_Npc.get()));
        Mgr().SetUserData("fake", &m_NotAnNPC);
    }
    void TearDown() override
    {
        // The NPC goes before the base takes the script side down. After this the script variable
        // npc holds only an old address.
        m_Npc.reset();
        SetAITime(0.0f);
        ScriptHostTest::TearDown();
    }

    Manager m_Manager;
    BaseCombatActor m_Actor;
    std::unique_ptr<TestNPC> m_Npc;
    // Readable memory that is no NPC. Calls given it have to refuse the address because it names
    // no live NPC, since nothing in the memory can be relied on.
    uint32_t m_NotAnNPC[16] = {0x12345678};
};

TEST_F(NPCScriptTest, ConstantsAndPoliciesFromLua)
{
    // Results come back as text, so the expected word is written in decimal too: 0x80006 is
    // 524294.
    EXPECT_EQ(RunAndGet("g = NPC.FIRE_POLICY_ATTENTIVE"), std::to_string(0x80006));
    EXPECT_EQ(RunAndGet("g = NPC.EVENT_PICKUP_ITEM"), std::to_string(0x410));
    // A change from Lua is a request like any other. IsPolicy looks at the current word and stays
    // false until ApplyNewPolicies has run. Words may be given as numbers or by name in both
    // calls.
    EXPECT_EQ(RunAndGet("NPC.ChangePolicy(npc, NPC.MOVE_POLICY_RUN)\n"
                        "g = tostring(NPC.IsPolicy(npc, 'MOVE_POLICY_RUN'))"),
              "false");
    EXPECT_EQ(m_Npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_RUN);
    Mgr().RunString("NPC.ChangePolicy(npc, 'MOVE_POLICY_WALK')", false);
    EXPECT_EQ(m_Npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_WALK);
    ASSERT_TRUE(m_Npc->ApplyNewPolicies(0xFFFFFFFF));
    EXPECT_EQ(RunAndGet("g = tostring(NPC.IsPolicy(npc, NPC.MOVE_POLICY_WALK))"), "true");

    ::Vesk::test::LogLines log;
    EXPECT_EQ(RunAndGet("NPC.ChangePolicy(npc, 655361)\n" // 0xA0001: group 10
                        "g = tostring(NPC.IsPolicy(npc, 655361))"),
              "false");
    EXPECT_EQ(RunAndGet("NPC.ChangePolicy(npc, 'NO_SUCH_POLICY')\n"
                        "g = tostring(NPC.IsPolicy(npc, 'NO_SUCH_POLICY'))"),
              "false");
    EXPECT_TRUE(log.Contains("names no policy"));
    // Neither the word with group 10 nor the unknown name has disturbed the last valid request.
    EXPECT_EQ(m_Npc->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_WALK);

    Mgr().RunString("NPC.SetMode(npc, 'MODE_FORCE_MOVE', true)\nNPC.SetMode(npc, 'MODE_NONE', true)", false);
    EXPECT_TRUE(m_Npc->HasFlag(BaseNPC::F_FORCE_MOVE));
}

TEST_F(NPCScriptTest, StandPositionAndTargetsFromLua)
{
    // Gives Stand something to change: a kind and a body word that differ from those of a standing
    // NPC.
    m_Npc->EnterKind(BaseNPC::STATUS_MOVE);
    m_Npc->SetCurrent(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
    EXPECT_EQ(RunAndGet("g = tostring(NPC.Stand(npc))"), "true");
    EXPECT_EQ(m_Npc->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_STAND));
    EXPECT_EQ(m_Npc->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_NORMAL);
    EXPECT_EQ(m_Npc->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    EXPECT_TRUE(m_Npc->HasFlag(BaseNPC::F_STATUS_CHANGED)) << "a moving NPC is to change its kind";
    m_Npc->EnterKind(BaseNPC::STATUS_STAND);
    EXPECT_EQ(RunAndGet("g = tostring(NPC.Stand(npc))"), "true");
    EXPECT_FALSE(m_Npc->HasFlag(BaseNPC::F_STATUS_CHANGED)) << "a standing NPC has no kind to change";

    // Each call has to return a table of its own. The NPC is at x = 0, so changing the first table
    // gives 0 + 99; if both calls shared one table the sum would be 198.
    EXPECT_EQ(RunAndGet("local a = NPC.GetPosition(npc)\n"
                        "local b = NPC.GetPosition(npc)\n"
                        "a.x = 99\n"
                        "g = b.x + a.x"),
              "99")
        << m_Out.All();
    EXPECT_EQ(RunAndGet("g = tostring(NPC.IsDirtyPosition(npc))"), "false");

    Mgr().RunString("NPC.SetHeadTarget(npc, {x = 4, y = 5, z = 6})", false);
    EXPECT_NE(m_Npc->GetHead().m_Flags & BaseNPC::Head::F_TARGET_POSITION, 0u);
    EXPECT_EQ(m_Npc->GetHead().m_TargetPosition, Vector3(4, 5, 6));
    // An object: another live NPC, or an object of the objects manager.
    BaseCombatActor otherActor;
    TestNPC other(&m_Manager, &otherActor);
    Mgr().SetUserData("other", static_cast<::Vesk::ILuaObject*>(&other));
    Mgr().RunString("NPC.SetHeadTarget(npc, other)", false);
    EXPECT_EQ(m_Npc->GetHead().m_TargetObject, &other);
    BaseCombatActor scriptEntity;
    Object* plain =
        m_Manager.GetComponent<ObjectsManager>()->GetObject(Object::OBJECT_TYPE_SCRIPT, &scriptEntity);
    ASSERT_NE(plain, nullptr);
    Mgr().SetUserData("plain", static_cast<::Vesk::ILuaObject*>(plain));
    Mgr().RunString("NPC.SetHeadTarget(npc, plain)", false);
    EXPECT_EQ(m_Npc->GetHead().m_TargetObject, plain);
    // The manager's object refers to scriptEntity, a local of this test, so it is removed before
    // that goes out of scope.
    m_Manager.GetComponent<ObjectsManager>()->RemoveObject(&scriptEntity);

    Mgr().RunString("NPC.SetFireCustomTarget(npc, 5)", false);
    EXPECT_FALSE(m_Npc->GetFire().m_CustomTarget.IsSet()) << "a point must be a table";
    Mgr().RunString("NPC.SetFireCustomTarget(npc, {x = 1, y = 2, z = 3})", false);
    EXPECT_TRUE(m_Npc->GetFire().m_CustomTarget.IsSet());
    EXPECT_EQ(m_Npc->GetFire().m_CustomTarget.v, Vector3(1, 2, 3));
}

// A pick-up hands on only a live entity the NPC may take: a loose item queues the event, an
// owned item or a value that is no entity queues nothing.
TEST_F(NPCScriptTest, PickingUpQueuesOnlyALiveLooseItem)
{
    BaseItem loose, owned;
    // The owner is the NPC's own character, so an item that somebody holds is refused even when
    // that somebody is the one asking.
    owned.m_ActorOwner = &m_Actor;
    Mgr().SetUserData("loose", static_cast<BaseEntity*>(&loose));
    Mgr().SetUserData("owned", static_cast<BaseEntity*>(&owned));
    const uint32_t before = m_Npc->NumActorEvents();
    ::Vesk::test::LogLines log;
    // The three calls fail for different reasons: the item has an owner, the second value is no
    // entity, and the third names no NPC. All of them run in one script, so a refusal must not
    // raise an error that would stop the next call.
    Mgr().RunString("NPC.PickupItem(npc, owned)\nNPC.PickupItem(npc, fake)\nNPC.PickupItem(fake, loose)",
                    false);
    EXPECT_EQ(m_Npc->NumActorEvents(), before);
    EXPECT_TRUE(log.Contains("no item to pick up"));
    Mgr().RunString("NPC.PickupItem(npc, loose)", false);
    ASSERT_EQ(m_Npc->NumActorEvents(), before + 1);
    // New events go to the end, so the number of events before the call is the index of the new
    // one.
    const BaseNPC::BaseActorEvent* event = m_Npc->GetActorEvent(before);
    EXPECT_EQ(event->Id, BaseNPC::EVENT_PICKUP_ITEM);
    EXPECT_EQ(event->pPickUpItem, static_cast<BaseEntity*>(&loose));
}

TEST_F(NPCScriptTest, CustomAnimationsAndDropsQueueTheirEvents)
{
    EXPECT_EQ(RunAndGet("g = tostring(NPC.IsUsingCustomAnimation(npc))"), "false");
    Mgr().RunString("NPC.DoCustomAnimation(npc, '')", false);
    EXPECT_EQ(RunAndGet("g = tostring(NPC.IsUsingCustomAnimation(npc))"), "false")
        << "an empty text does nothing";
    Mgr().RunString("NPC.DoCustomAnimation(npc, 'Custom_Wave')", false);
    // The answer is already yes although nothing has run the animation yet: the queued request
    // counts as using one.
    EXPECT_EQ(RunAndGet("g = tostring(NPC.IsUsingCustomAnimation(npc))"), "true");

    // {call, the newest event's id, its delay, its flag byte}
    const struct
    {
        const char* call;
        int32_t id;
        float delay;
        uint8_t flag;
    } cases[] = {
        {"NPC.StopCustomAnimation(npc)", BaseNPC::EVENT_STOP_CUSTOM_ANIMATION, 0.0f, 0},
        {"NPC.StopCustomAnimation(npc, 0.5)", BaseNPC::EVENT_STOP_CUSTOM_ANIMATION, 0.5f, 0},
        {"NPC.DropItem(npc, true)", BaseNPC::EVENT_DROP_ITEM, 0.0f, 1},
        {"NPC.DropItem(npc, false)", BaseNPC::EVENT_DROP_ITEM, 0.0f, 0},
    };
    for (const auto& c : cases)
    {
        Mgr().RunString(c.call, false);
        ASSERT_GT(m_Npc->NumActorEvents(), 0u) << c.call;
        const BaseNPC::BaseActorEvent* event = m_Npc->GetActorEvent(m_Npc->NumActorEvents() - 1);
        EXPECT_EQ(event->Id, c.id) << c.call;
        // The parameter can be read as floats or as bytes, and the event's id says which of the
        // two was written.
        if (c.id == BaseNPC::EVENT_STOP_CUSTOM_ANIMATION)
            EXPECT_EQ(event->Param.floats[0], c.delay) << c.call;
        else
            EXPECT_EQ(event->Param.bytes[0], c.flag) << c.call;
    }
}

// A manager with one player seated in it.
class SeatedManager : public Manager
{
public:
    explicit SeatedManager(Player* player)
    {
        m_Player[0] = player;
        m_NumPlayers = 1;
    }
    // The seat is emptied before the base destructor runs, because the player belongs to the test
    // and must not be touched from there.
    ~SeatedManager() override
    {
        m_Player[0] = nullptr;
        m_NumPlayers = 0;
    }
};

TEST_F(NPCScriptTest, AHeadLooksAtAPlayerOfItsOwnManager)
{
    BaseCombatActor playerActor, guardActor;
    // The player is made with the fixture's manager but seated only in the second one. It is the
    // seat that counts: the NPC of the first manager refuses him and the guard of the second
    // accepts him.
    Player player(&playerActor, &m_Manager, 0);
    SeatedManager manager(&player);
    TestNPC guard(&manager, &guardActor);
    Mgr().SetUserData("guard", static_cast<::Vesk::ILuaObject*>(&guard));
    Mgr().SetUserData("player", static_cast<::Vesk::ILuaObject*>(&player));
    Mgr().RunString("NPC.SetHeadTarget(npc, player)", false);
    EXPECT_EQ(m_Npc->GetHead().m_TargetObject, nullptr) << "another manager's player";
    Mgr().RunString("NPC.SetHeadTarget(guard, player)", false);
    EXPECT_EQ(guard.GetHead().m_TargetObject, &player);
}

TEST_F(NPCScriptTest, ValuesThatNameNoLiveNPCDoNothing)
{
    const uint32_t handle = m_Npc->GetScriptHandle();
    ASSERT_NE(handle, 0u);
    // Lua keeps the handle as a signed integer, so it is cast here. The script functions accept
    // such a number in place of the object itself.
    Mgr().SetInteger("handle", int32_t(handle));
    Mgr().RunString("NPC.ChangePolicy(handle, NPC.FIRE_POLICY_WAIT)", false);
    EXPECT_EQ(m_Npc->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_WAIT)
        << "a handle names the NPC";

    ::Vesk::test::LogLines log;
    // The inner parentheses matter: in Lua they cut a call down to exactly one value. A function
    // that returns nothing then gives nil, while tostring called without a value would raise an
    // error.
    const char* calls[] = {
        "g = tostring((NPC.Stand(fake)))",
        "g = tostring((NPC.GetPosition(fake)))",
        "g = tostring((NPC.Stand(nil)))",
        "g = tostring((NPC.GetPosition(12345)))",
        "g = tostring((NPC.IsPolicy(fake, NPC.STAND_POLICY_IDLE)))",
        "g = tostring((NPC.ChangePolicy(fake, NPC.MOVE_POLICY_RUN)))",
        "g = tostring((NPC.SetMode(fake, 'MODE_FORCE_MOVE', true)))",
        "g = tostring((NPC.IsDirtyPosition(fake)))",
        "g = tostring((NPC.SetHeadTarget(npc, fake)))",
    };
    for (const char* call : calls)
        EXPECT_EQ(RunAndGet(call), "nil") << call;
    EXPECT_TRUE(log.Contains("names no NPC"));
    EXPECT_FALSE(m_Npc->HasFlag(BaseNPC::F_FORCE_MOVE));

    // After the NPC is gone its handle and its address are refused, also once another NPC takes
    // its slot.
    m_Npc.reset();
    BaseCombatActor nextActor;
    TestNPC next(&m_Manager, &nextActor);
    // The handle of the new NPC must differ even if it uses the old one's slot. Otherwise a script
    // that kept the old handle would steer the wrong NPC.
    EXPECT_NE(next.GetScriptHandle(), handle);
    EXPECT_EQ(BaseNPC::FromScriptHandle(next.GetScriptHandle()), &next);
    EXPECT_EQ(BaseNPC::FromScriptHandle(handle), nullptr);
    // The script variables handle and npc still hold the old values, as they would in a script
    // that keeps them past the NPC's end. Both are refused by a lookup among the live NPCs, so the
    // old address is not read.
    EXPECT_EQ(RunAndGet("g = tostring((NPC.IsPolicy(handle, NPC.STAND_POLICY_IDLE)))"), "nil");
    EXPECT_EQ(RunAndGet("g = tostring((NPC.GetPosition(npc)))"), "nil");
}

} // namespace
} // namespace Vesk::kavrel::ai
