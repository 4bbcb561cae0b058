// The idle task on real guards of a started level AI: the weighted pick, the parameters and
// their warnings, the anchor queue, the comrade check, a guard left alone for ten minutes, the
// door reactions and the record.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/routine/AI_TaskIdle.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Utility.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/tests/AI_ActorScriptFixture.h"
// After the fixture: its own test namespace comes with it.
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "databuilder/AIAnchorDemo.h"
#include "support/AnchorChunkWriter.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace ac = anchorchunk;
using utility::Variant;

// The NPC state the idle task reads, set as the NPC's own steps would put it.
struct NpcAccess : Actor
{
    // Direction and angle are stored separately and neither is worked out from the other here, so
    // a caller has to pass a pair that belongs together, as SetUp does with -z and angle 0.
    static void Face(Actor* actor, const Vector3& direction, float angle)
    {
        actor->*(&NpcAccess::m_Direction) = direction;
        actor->*(&NpcAccess::m_Angle) = angle;
    }
    static void Pose(Actor* actor, uint8_t standType) { (actor->*(&NpcAccess::m_BaseActorState)).StandType = standType; }
};

// The draw behind the next Rand() call: r = rand / 32767 * 0.9999 for the seed.
float NextDraw(uint32_t seed)
{
    // The generator is seeded twice: once to look at the draw, and once more to put it back, so
    // that the next Rand() call gives the very value that was looked at.
    SeedRand(seed);
    // The factor keeps r below 1: the largest rand, 32767, gives 0.9999, and 16384 gives about
    // 0.49997. A bound of 1.0 therefore lets every draw through.
    const float r = float(Rand()) / 32767.0f * 0.9999f;
    SeedRand(seed);
    return r;
}

// A seed whose first draw lies below (or at least at) the bound.
uint32_t SeedWithDraw(bool below, float bound)
{
    // Tries the seeds in turn from 1, so the same bound gives the same seed on each run. With
    // below false, a draw equal to the bound counts as fitting.
    for (uint32_t seed = 1; seed < 100000; ++seed)
        if ((NextDraw(seed) < bound) == below)
            return seed;
    // Reached when no seed fits; the draw of seed 1 then need not meet the bound.
    return 1;
}

TEST(IdleChoice, TheWeightedPickSharesTheWholeChanceAmongTheAllowedEntries)
{
    const float pair[] = {0.2f, 0.3f};
    const float idle[] = {0.2f, 0.25f, 0.15f, 0.35f, 0.1f};
    const float zeros[] = {0.0f, 0.0f, 0.5f};
    struct Case
    {
        const char* what;
        uint32_t mask;
        uint32_t count;
        const float* table;
        bool drawBelow; // the draw below the bound, or at least at it
        float bound;
        int32_t expected;
    };
    // Mask bits stand for table entries: 0x14 allows entries 2 and 4. In {0.2, 0.3} with mask 1,
    // entry 0 is chosen for draws up to 0.5, not just up to its own 0.2, since it takes over the
    // share of the forbidden entry. With 0x14 the weights 0.15 and 0.1 put the border near 0.15 /
    // 0.25 = 0.6; the bounds 0.5 and 0.7 keep off it on either side. In the row of zeros the 0.5
    // belongs to an entry the mask leaves out, so nothing is chosen.
    const Case cases[] = {
        {"mask 0", 0x0, 2, pair, true, 1.0f, -1},
        {"count 0", 0x3, 0, pair, true, 1.0f, -1},
        {"allowed chances all 0", 0x3, 3, zeros, true, 1.0f, -1},
        // A table summing to 0.5: the allowed entry takes all of it, the rest is silence.
        {"{0.2, 0.3} mask 1, r below 0.5", 0x1, 2, pair, true, 0.5f, 0},
        {"{0.2, 0.3} mask 1, r at or above 0.5", 0x1, 2, pair, false, 0.5f, -1},
        {"{0.2, 0.3} both, r below 0.2", 0x3, 2, pair, true, 0.2f, 0},
        {"{0.2, 0.3} both, r above 0.2", 0x3, 2, pair, false, 0.2f, 1},
        // The idle table sums to 1.05: something is always chosen.
        {"only smoking allowed", 0x4, 5, idle, false, 0.999f, 2},
        {"smoking and anchors, high r", 0x14, 5, idle, false, 0.7f, 4},
        {"smoking and anchors, low r", 0x14, 5, idle, true, 0.5f, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The row relies on the pick taking its number from the first Rand() call after seeding. A
        // draw added before it would shift the results of the whole table.
        SeedRand(SeedWithDraw(c.drawBelow, c.bound));
        EXPECT_EQ(utility::ChooseByProbability(c.mask, c.count, c.table), c.expected);
    }
    // The weights of the allowed entries, over many draws: smoking and anchors share 0.15 : 0.1.
    SeedRand(7);
    int smoke = 0, anchor = 0;
    for (int i = 0; i < 10000; ++i)
    {
        // Entries 2 and 4 are the only ones allowed, so each round should add 1 to one of the two
        // counters; a result of -1 would add to neither and show up as a sum below 10000.
        const int32_t k = utility::ChooseByProbability(0x14, 5, idle);
        smoke += k == 2;
        anchor += k == 4;
    }
    EXPECT_EQ(smoke + anchor, 10000);
    // 0.15 / (0.15 + 0.1) = 0.6, so about 6000 of the 10000 draws go to smoking, give or take 200.
    EXPECT_NEAR(double(smoke) / 10000.0, 0.6, 0.02);
}

// All tasks here share one root declaration, which the fixture owns and a test may change between
// two starts. SetUp also loads the anchors and puts the guards, with empty schedules, on the
// origin facing -z; the door and anchor distances in the tests are counted from there. Start
// pushes a task with its parameters, and the tests then drive it through Update, SetState or its
// callbacks.
class IdleTaskTest : public testkit::ActorScriptTest
{
protected:
    void SetUp() override
    {
        // Only the fixture that initialised the global load buffer disposes of it, after the base
        // TearDown, so a buffer that somebody else made is left in place.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ActorScriptTest::SetUp();
        SeedRand(1);
        m_Declaration = TaskDeclaration::New();
        m_Declaration->m_Name.Assign("TASK_IDLE");
        m_Declaration->m_InternalTask = INT_TASK_IDLE;
        m_Declaration->m_Flags = TaskDeclaration::F_ROOT;
        m_Declaration->m_TaskReg = 0;
        m_Declaration->m_CreateTaskProc = &NewTaskIdle;
        LoadAnchors();
        for (Actor* guard : m_Guards)
        {
            guard->GetTaskSchedule()->Clear();
            testkit::ActorAccess::Place(guard, {0.0f, 0.0f, 0.0f}, -1);
            NpcAccess::Face(guard, {0.0f, 0.0f, -1.0f}, 0.0f);
        }
    }
    void TearDown() override
    {
        // Tasks in the schedules still refer to m_Declaration, so they go before it is destroyed.
        // The null check covers a SetUp that failed early, since gtest calls TearDown then as
        // well.
        for (Actor* guard : m_Guards)
            if (guard != nullptr)
                guard->GetTaskSchedule()->Clear();
        TaskDeclaration::Destroy(m_Declaration);
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    // Two benches and a wall phone near the post.
    void LoadAnchors()
    {
        AnchorManager& anchors = *m_Manager->GetComponent<AnchorManager>();
        // The classes are loaded when the manager has none yet, and classes that are already there
        // stay as they are. They come before the anchors, whose records name a class by its code.
        if (anchors.GetNumAnchorClasses() == 0)
        {
            VScriptSave::Block root{VScriptSave::Block::Root{}};
            demo::AddDemoAnchorClasses(root);
            test::LoadedTree tree(root);
            ASSERT_TRUE(anchors.LoadConfig(tree.block));
        }
        ac::Buffer b;
        // The records point into these shared arrays by index: the phone's floatIndex of 3 leads
        // to 3.0, past the first three values. Putting a value in between would move what the
        // phone reads.
        b.floats = {2.0f, 1.0f, 8.0f, 3.0f};
        b.ints = {0}; // the use group of every guard here
        const uint32_t script = b.AddString("Scripts\\AI\\bench.lua");
        ac::Record first{ac::Code("BNCH"), ac::Code("BN01")};
        first.stringIndex = script;
        // The benches lie about 22.4 units from the post, as sqrt(10 * 10 + 20 * 20) shows for
        // both. The default search radius of 300 covers them; the radius of 5 used in a later test
        // does not.
        first.position = {10.0f, 0.0f, 20.0f};
        ac::Record second{ac::Code("BNCH"), ac::Code("BN02")};
        second.stringIndex = script;
        second.position = {-20.0f, 0.0f, 10.0f};
        // The phone stands nearer than either bench, about 11.2 units away, so when it is not
        // drawn, distance cannot be the reason.
        ac::Record phone{ac::Code("ALRM"), ac::Code("PH01")};
        phone.floatIndex = 3;
        phone.stringIndex = b.AddString("phone_call");
        phone.intIndex = 1;
        phone.position = {-10.0f, 0.0f, 5.0f};
        b.anchors = {first, second, phone};
        const std::vector<uint8_t> bytes = ac::Data(b);
        ASSERT_TRUE(anchors.LoadAnchors(bytes.data(), uint32_t(bytes.size()), b.saveForm));
    }

    // An idle task made by its creation procedure, its parameters read, and made current.
    TaskIdle* Start(Actor* guard, const utility::VariantTableParams& params)
    {
        IBaseTaskData* made = NewTaskIdle(guard, m_Declaration);
        EXPECT_NE(made, nullptr);
        // The parameters are handed over with the push, and PostStep then makes the task current.
        // From here on the schedule owns the task; a test keeps a plain pointer, which is of no
        // use once the schedule is cleared.
        EXPECT_EQ(guard->PushTask(made, &params), made);
        guard->PostStep();
        EXPECT_EQ(guard->GetCurrentTask(), made);
        return dynamic_cast<TaskIdle*>(guard->GetCurrentTask());
    }
    TaskIdle* Start(Actor* guard) { return Start(guard, utility::VariantTableParams()); }

    // The map hands out its names in sorted order, whatever order a test wrote them in, and holds
    // each name once. The order of commands or animations is therefore given by the numbers in
    // their names.
    static utility::VariantTableParams Params(const std::map<std::string, Variant>& values)
    {
        utility::VariantTableParams params;
        for (const auto& [name, value] : values)
            params.Set(name.c_str(), value);
        return params;
    }
    static Variant Text(const char* text) { return Variant::MakeString(text); }
    static Variant Float(float value) { return Variant::MakeFloat(value); }
    static Variant Bool(bool value) { return Variant::MakeBool(value); }

    TaskDeclaration* m_Declaration = nullptr;
    bool m_OwnLoadBuffer = false;
};

TEST_F(IdleTaskTest, WithoutParametersTheGuardMayDoEverythingAndTalksWithTheDefaultTemplate)
{
    TaskIdle* task = Start(m_Guards[0]);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetConfigFlags(), uint32_t(TaskIdle::CF_DEFAULTS));
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
    EXPECT_STREQ(task->GetConferenceLogicName(), "default");
    EXPECT_NE(task->GetConferenceTemplate(), nullptr);
    EXPECT_TRUE(task->IsReadyToTalk());
    EXPECT_EQ(task->GetStartWayPoint(), nullptr);
    EXPECT_EQ(task->GetFindAnchorRadius(), 300.0f);
    EXPECT_EQ(task->GetFirePolicy(), BaseNPC::FIRE_POLICY_NEUTRAL);
    EXPECT_EQ(m_Guards[0]->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_NEUTRAL);
    EXPECT_STREQ(task->GetCurrentStateName(), "STATE_IDLE");
    EXPECT_STREQ(task->GetStateName(TaskIdle::STATE_CHECK_CLOSED_DOOR), "STATE_CHECK_CLOSED_DOOR");
    // A number that names no state gives null here, where the idle guarder task gives an empty
    // text.
    EXPECT_EQ(task->GetStateName(16), nullptr);

    // The declaration's "FirePolicy" names the fire policy: a known name is taken, an unknown one
    // leaves the neutral one.
    for (const auto& [name, word] : {std::pair<const char*, uint32_t>{"FIRE_POLICY_ATTENTIVE", BaseNPC::FIRE_POLICY_ATTENTIVE},
                                     {"NO_SUCH_POLICY", BaseNPC::FIRE_POLICY_NEUTRAL}})
    {
        SCOPED_TRACE(name);
        // The old task goes before the declaration it was made from is changed, and the parameter
        // list is emptied so that the policy of the round before does not stay in it.
        m_Guards[0]->GetTaskSchedule()->Clear();
        m_Declaration->m_StringParams.Clear();
        // The parameter is filled by position, with the value first and the name second. Swapped,
        // it would be a parameter called FIRE_POLICY_ATTENTIVE, and FirePolicy would not be found.
        m_Declaration->m_StringParams.PushBack({BufString<32, 0>(name), BufString<32, 0>("FirePolicy"), 0});
        task = Start(m_Guards[0]);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->GetFirePolicy(), word);
        EXPECT_EQ(m_Guards[0]->GetNewPolicy(BaseNPC::FIRE_POLICY), word);
    }
    m_Declaration->m_StringParams.Clear();
}

TEST_F(IdleTaskTest, ParametersAndTheirRefusals)
{
    // A row gives the parameters, a check on the started task and the warning expected in the log.
    // A null warning means that the log is not looked at, not that it has to be empty.
    struct Case
    {
        const char* what;
        std::map<std::string, Variant> params;
        std::function<void(TaskIdle*)> check;
        const char* logged;
    };
    // Of five commands @a to @d are kept, so index 3 holds @d and the warning names @e. The spawn
    // place limit has 3.0 as its floor: 1.0 is raised to it, and with custom animations even 500.0
    // comes down to it. The talk sounds win over "Idle sounds" set to false, but the selector then
    // holds their bit alone.
    const Case cases[] = {
        {"five voice commands: the fifth is ignored with a warning",
         {{"VoiceCommand", Text("@a")},
          {"VoiceCommand #1", Text("@b")},
          {"VoiceCommand #2", Text("@c")},
          {"VoiceCommand #3", Text("@d")},
          {"VoiceCommand #4", Text("@e")}},
         [](TaskIdle* t)
         {
             ASSERT_EQ(t->GetNumVoiceCommands(), 4);
             EXPECT_STREQ(t->GetVoiceCommand(3), "@d");
             EXPECT_NE(t->GetVoiceFlags() & TaskIdle::VF_VOICE_COMMANDS, 0u);
         },
         "WARNING: Actor <guard_a> has more than 4 voice commands, <@e> is ignored"},
        {"a missing template clears Can Speak",
         {{"ConfLogic", Text("scripts:ConfLogic\\missing.veskvs")}},
         [](TaskIdle* t)
         {
             EXPECT_EQ(t->GetConferenceTemplate(), nullptr);
             EXPECT_EQ(t->GetConfigFlags() & TaskIdle::CF_CAN_SPEAK, 0u);
             EXPECT_FALSE(t->IsReadyToTalk());
         },
         nullptr},
        {"a negative anchor radius is 0", {{"Find anchor radius", Float(-5.0f)}},
         [](TaskIdle* t) { EXPECT_EQ(t->GetFindAnchorRadius(), 0.0f); }, nullptr},
        {"a limit below the finish criterion",
         {{"Spawn place return limit", Float(1.0f)}},
         [](TaskIdle* t)
         {
             EXPECT_EQ(t->GetSpawnPlaceLimit(), 3.0f);
             EXPECT_NE(t->GetConfigFlags() & TaskIdle::CF_RETURN_WITHOUT_NOISE, 0u);
         },
         nullptr},
        {"a custom animation forces the limit",
         {{"Animation name", Text("sit")}, {"Animation name #2", Text("stand")}, {"Spawn place return limit", Float(500.0f)},
          {"Time", Float(4.0f)}},
         [](TaskIdle* t)
         {
             EXPECT_EQ(t->GetNumCustomAnimations(), 2);
             EXPECT_EQ(t->GetSpawnPlaceLimit(), 3.0f);
         },
         nullptr},
        {"talk sounds turn idle sounds on with the talk selector only",
         {{"Idle sounds", Bool(false)}, {"Idle talk sounds", Bool(true)}},
         [](TaskIdle* t)
         {
             EXPECT_NE(t->GetConfigFlags() & TaskIdle::CF_IDLE_SOUNDS, 0u);
             EXPECT_EQ(t->GetVoiceFlags() & TaskIdle::VF_SELECTOR_MASK, uint32_t(TaskIdle::VF_IDLE_TALK_SOUNDS));
         },
         nullptr},
        {"random animations without enough of them", {{"Random animations", Bool(true)}},
         [](TaskIdle*) {}, "WARNING: Actor <guard_a> can't play custom animation flag but has random animation flag"},
        {"an unknown connected actor", {{"Connected actor", Text("NONE")}},
         [](TaskIdle* t) { EXPECT_EQ(t->GetConnectedActor(), nullptr); }, "WARNING: There is no actor with uid 0x4E4F4E45"},
        {"a known connected actor", {{"Connected actor", Text("GRD1")}},
         [this](TaskIdle* t) { EXPECT_EQ(t->GetConnectedActor(), m_Guards[1]); }, nullptr},
        {"an unknown start waypoint", {{"Return place waypoint", Text("WP99")}},
         [](TaskIdle* t) { EXPECT_EQ(t->GetStartWayPoint(), nullptr); },
         "WARNING: Can't find start waypoint for actor <guard_a>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The log is emptied for each row, so a warning left by an earlier row cannot pass for
        // this one's.
        m_Log->Clear();
        m_Guards[0]->GetTaskSchedule()->Clear();
        TaskIdle* task = Start(m_Guards[0], Params(c.params));
        ASSERT_NE(task, nullptr);
        c.check(task);
        // An unknown actor is logged by number, not by name: the four letters of NONE are the
        // ASCII codes 4E 4F 4E 45, read with the first letter as the highest byte.
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(Logged(c.logged)) << c.logged;
        }
    }
}

TEST_F(IdleTaskTest, TheAnchorQueueEndsAtItsFirstGapOrUnusableAnchor)
{
    struct Case
    {
        const char* what;
        std::map<std::string, Variant> params;
        std::vector<const char*> queue;
        const char* logged;
    };
    // Keys are read from 0 upwards and reading stops at the first that gives no usable anchor, so
    // nothing behind it counts: BN02 under key 2 is lost when key 1 is missing and also when key 1
    // names the phone. A gap or a blank text ends the queue quietly; a wrong or unknown anchor is
    // logged.
    const Case cases[] = {
        {"keys 0 and 2 without 1", {{"AnchorQueue0", Text("BN01")}, {"AnchorQueue2", Text("BN02")}}, {"BN01"}, nullptr},
        {"two in a row", {{"AnchorQueue0", Text("BN02")}, {"AnchorQueue1", Text("BN01")}}, {"BN02", "BN01"}, nullptr},
        {"a phone is no idle anchor",
         {{"AnchorQueue0", Text("BN01")}, {"AnchorQueue1", Text("PH01")}, {"AnchorQueue2", Text("BN02")}},
         {"BN01"},
         "WARNING: Anchor with uid PH01 impossible to use at idle. Actor <guard_a>"},
        {"an unknown anchor", {{"AnchorQueue0", Text("XX01")}}, {}, "WARNING: Can't find anchor with uid XX01. Actor <guard_a>"},
        {"blanks are no uid", {{"AnchorQueue0", Text("    ")}, {"AnchorQueue1", Text("BN01")}}, {}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Log->Clear();
        m_Guards[0]->GetTaskSchedule()->Clear();
        TaskIdle* task = Start(m_Guards[0], Params(c.params));
        ASSERT_NE(task, nullptr);
        ASSERT_EQ(task->GetAnchorQueueSize(), int32_t(c.queue.size()));
        for (size_t i = 0; i < c.queue.size(); ++i)
            EXPECT_EQ(task->GetQueuedAnchor(int32_t(i))->GetId(), ac::Code(c.queue[i]));
        // The flag goes with what was taken into the queue, not with what was asked for: a first
        // key that cannot be used leaves it clear.
        EXPECT_EQ((task->GetConfigFlags() & TaskIdle::CF_ANCHOR_QUEUE) != 0, !c.queue.empty());
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(Logged(c.logged)) << c.logged;
        }
    }

    // The queue index moves on with the scripts' command and wraps; "use_last_anchor" holds the
    // last one until the text "false" clears it.
    m_Guards[0]->GetTaskSchedule()->Clear();
    TaskIdle* task = Start(m_Guards[0], Params({{"AnchorQueue0", Text("BN02")}, {"AnchorQueue1", Text("BN01")}}));
    EXPECT_EQ(task->ChooseAnchor()->GetId(), ac::Code("BN02"));
    // Completing an anchor moves the index from 0 to 1, and the second time from 1 back to 0, as
    // the queue holds two. The command is written in capitals here and in small letters next, and
    // both must work.
    task->TaskCommand("CURRENT_ANCHOR_COMPLETED", "", "");
    EXPECT_EQ(task->ChooseAnchor()->GetId(), ac::Code("BN01"));
    task->TaskCommand("current_anchor_completed", "", "");
    EXPECT_EQ(task->GetAnchorQueueIndex(), 0);
    task->TaskCommand("use_last_anchor", "", "");
    // The index stands at 0, which would be BN02, yet BN01 is given while the last anchor is held.
    // Clearing the hold brings back the anchor of the index, so the index was not touched.
    EXPECT_EQ(task->ChooseAnchor()->GetId(), ac::Code("BN01"));
    task->TaskCommand("use_last_anchor", "FALSE", "");
    EXPECT_EQ(task->ChooseAnchor()->GetId(), ac::Code("BN02"));

    // A second guard on the same queue does not get the bench the first one holds, until he
    // has left it; the queue does not move meanwhile.
    AnchorManager& anchors = *m_Manager->GetComponent<AnchorManager>();
    Anchor* bench = anchors.FindAnchor(ac::Code("BN02"));
    ASSERT_NE(bench, nullptr);
    // Binding the bench through the manager plays the other guard. The task gets nothing rather
    // than the next anchor of the queue. The bench has to be released again, or the uses that
    // follow could not take it.
    anchors.BindAnchor(bench, true);
    EXPECT_EQ(task->ChooseAnchor(), nullptr);
    EXPECT_EQ(task->GetAnchorQueueIndex(), 0);
    anchors.BindAnchor(bench, false);
    EXPECT_EQ(task->ChooseAnchor(), bench);

    // A finished use moves the queue on; with "Critic anchors" a failed one keeps it, so the same
    // anchor is tried again.
    task->SetState(TaskIdle::STATE_USE_ANCHOR, true);
    ASSERT_EQ(task->GetState(), TaskIdle::STATE_USE_ANCHOR);
    // The second argument tells the outcome: 1 is a finished use and moves the index on, 0 a
    // failed one.
    task->OnActionOver(1, 1, 0);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
    EXPECT_EQ(task->GetAnchorQueueIndex(), 1);
    m_Guards[0]->GetTaskSchedule()->Clear();
    task = Start(m_Guards[0], Params({{"AnchorQueue0", Text("BN02")},
                                      {"AnchorQueue1", Text("BN01")},
                                      {"Critic anchors", Bool(true)},
                                      {"Return spawn place", Bool(false)}}));
    // The failed use comes first, so the index has to be still 0 after it; the finished one then
    // takes it to 1. In the other order a kept index could not be told from a wrapped one so
    // easily.
    for (const auto& [value, index] : {std::pair<uint32_t, int32_t>{0, 0}, {1, 1}})
    {
        SCOPED_TRACE(value);
        task->SetState(TaskIdle::STATE_USE_ANCHOR, true);
        ASSERT_EQ(task->GetState(), TaskIdle::STATE_USE_ANCHOR);
        task->OnActionOver(1, value, 0);
        EXPECT_EQ(task->GetAnchorQueueIndex(), index);
    }
    // On the way to an anchor an opened door is taken only by a guard who does not go back to
    // his post.
    Door door;
    // The box is centred at z = -5, five units ahead of the guard. That is well inside the
    // distance at which an opened door is taken, so only the return parameter decides the outcome.
    door.m_Box.min = Vector3(-1.0f, 0.0f, -5.5f);
    door.m_Box.max = Vector3(1.0f, 20.0f, -4.5f);
    for (const bool returns : {false, true})
    {
        SCOPED_TRACE(returns);
        m_Guards[0]->GetTaskSchedule()->Clear();
        task = Start(m_Guards[0], Params({{"AnchorQueue0", Text("BN02")}, {"Return spawn place", Bool(returns)}}));
        task->SetState(TaskIdle::STATE_USE_ANCHOR, true);
        ASSERT_EQ(task->GetState(), TaskIdle::STATE_USE_ANCHOR);
        task->OnDoorOpen(&door);
        EXPECT_EQ(task->GetState() == TaskIdle::STATE_OPEN_DOOR, !returns);
    }
}

TEST_F(IdleTaskTest, CustomAnimationsAndVoiceCommandsComeInTheirConfiguredOrder)
{
    struct Case
    {
        const char* what;
        std::map<std::string, Variant> flags;
        // 0 in turn, 1 each of every three once, 2 never twice in a row
        int rule;
    };
    const Case cases[] = {
        {"in turn", {}, 0},
        {"randomized order", {{"Random animations", Bool(true)}, {"Randomize order", Bool(true)}}, 1},
        {"no repeat", {{"Random animations", Bool(true)}, {"Don't repeat animation", Bool(true)}}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The rules must hold whatever is drawn, so each is tried with three seeds; the plain
        // order must come out the same for all of them.
        for (uint32_t seed : {1u, 2u, 3u})
        {
            SeedRand(seed);
            m_Guards[0]->GetTaskSchedule()->Clear();
            std::map<std::string, Variant> params = c.flags;
            params["Animation name"] = Text("a");
            params["Animation name #2"] = Text("b");
            params["Animation name #3"] = Text("c");
            params["Time"] = Float(1.0f);
            params["Time #2"] = Float(1.0f);
            params["Time #3"] = Float(1.0f);
            // Smoking and patrol walks are turned off so that they do not take time from the
            // animations.
            params["Can Smoke"] = Bool(false);
            params["Can Patrol Point"] = Bool(false);
            TaskIdle* task = Start(m_Guards[0], Params(params));
            std::vector<int32_t> played;
            // 400 steps of 0.1 s allow 40 s for twelve animations of 1 s each; the loop ends as
            // soon as twelve have been noted.
            for (int i = 0; i < 400 && played.size() < 12; ++i)
            {
                SetAITime(GetAITime() + 0.1f);
                task->Update();
                if (task->GetState() != TaskIdle::STATE_PLAY_CUSTOM_ANIMATION)
                    continue;
                // The same animation is seen over many steps, so the flag serves as a mark: the
                // loop sets it after noting an index, and finding it clear again means that the
                // task has begun another animation. Without the mark each step would add an entry.
                if (played.empty() || (task->GetRunFlags() & TaskIdle::RF_ANIMATION_RESTARTED) == 0)
                {
                    played.push_back(task->GetCustomAnimationIndex());
                    task->SetRunFlags(task->GetRunFlags() | TaskIdle::RF_ANIMATION_RESTARTED);
                }
            }
            ASSERT_EQ(played.size(), 12u);
            // The first animation is index 0 under all three rules, the random ones included.
            EXPECT_EQ(played[0], 0);
            for (size_t i = 1; i < played.size(); ++i)
            {
                if (c.rule == 0)
                {
                    EXPECT_EQ(played[i], int32_t(i % 3));
                }
                if (c.rule == 2)
                {
                    EXPECT_NE(played[i], played[i - 1]) << i;
                }
            }
            // The twelve entries fall into four rounds starting at 0, 3, 6 and 9. Three indices
            // that differ pairwise are a full round; the end of one round and the start of the
            // next are not compared.
            if (c.rule == 1)
                for (size_t i = 0; i + 2 < played.size(); i += 3)
                {
                    EXPECT_NE(played[i], played[i + 1]) << i;
                    EXPECT_NE(played[i], played[i + 2]) << i;
                    EXPECT_NE(played[i + 1], played[i + 2]) << i;
                }
        }
    }

    // Voice commands: in turn from the first, or at random with none repeated before all played.
    for (bool random : {false, true})
    {
        SCOPED_TRACE(random);
        m_Guards[0]->GetTaskSchedule()->Clear();
        TaskIdle* task = Start(m_Guards[0], Params({{"VoiceCommand", Text("@x")},
                                                    {"VoiceCommand #1", Text("@y")},
                                                    {"VoiceCommand #2", Text("@z")},
                                                    {"Random voice commands", Bool(random)}}));
        // Before the first command there is no last one, and a marker stands in its place, so that
        // it cannot be taken for index 0.
        EXPECT_EQ(task->GetLastVoiceCommand(), TaskIdle::NO_VOICE_COMMAND);
        for (int round = 0; round < 4; ++round)
        {
            // Each index sets its bit in seen, so three different commands give 1 + 2 + 4 = 0x7.
            // The mask starts empty in every round: a command may come at the end of one round and
            // again at the start of the next.
            uint32_t seen = 0;
            for (int k = 0; k < 3; ++k)
            {
                task->PlayVoiceCommand();
                const uint32_t last = task->GetLastVoiceCommand();
                if (!random)
                {
                    EXPECT_EQ(last, uint32_t(k));
                }
                EXPECT_EQ(seen & (1u << last), 0u) << "repeated before all were played";
                seen |= 1u << last;
            }
            EXPECT_EQ(seen, 0x7u);
        }
    }
}

TEST_F(IdleTaskTest, WithoutAQueueAnIdleAnchorNearThePostIsDrawn)
{
    // The queue names its anchors, but this choice searches the room round the post, so the
    // anchors are put into the space first.
    m_Manager->GetComponent<AnchorManager>()->InsertAnchorsIntoSpace();
    TaskIdle* task = Start(m_Guards[0]);
    std::map<uint32_t, int> drawn;
    SeedRand(5);
    for (int i = 0; i < 40; ++i)
    {
        // The choice is asked for without entering STATE_USE_ANCHOR, so the same task can draw
        // forty times in a row.
        Anchor* anchor = task->ChooseAnchor();
        ASSERT_NE(anchor, nullptr);
        ++drawn[anchor->GetId()];
    }
    EXPECT_GT(drawn[ac::Code("BN01")], 0);
    EXPECT_GT(drawn[ac::Code("BN02")], 0);
    // count is used because drawn[...] would add the phone to the map with a zero.
    EXPECT_EQ(drawn.count(ac::Code("PH01")), 0u) << "the phone is no idle anchor";
    // Too small a box round the post finds none.
    m_Guards[0]->GetTaskSchedule()->Clear();
    task = Start(m_Guards[0], Params({{"Find anchor radius", Float(5.0f)}}));
    EXPECT_EQ(task->ChooseAnchor(), nullptr);
}

TEST_F(IdleTaskTest, ASleepingGuardSleepsOnlyWhileHePlaysHisAnimations)
{
    Actor* guard = m_Guards[0];
    TaskIdle* task = Start(guard, Params({{"Animation name", Text("sleep")},
                                          {"Is sleeping", Bool(true)},
                                          {"Can Smoke", Bool(false)},
                                          {"Can Patrol Point", Bool(false)}}));
    // At most ten steps, one second in all, are given for the animation to begin; the assertion
    // after the loop catches the case that it did not.
    for (int i = 0; i < 10 && task->GetState() != TaskIdle::STATE_PLAY_CUSTOM_ANIMATION; ++i)
    {
        SetAITime(GetAITime() + 0.1f);
        task->Update();
    }
    ASSERT_EQ(task->GetState(), TaskIdle::STATE_PLAY_CUSTOM_ANIMATION);
    EXPECT_TRUE(guard->IsSleeping());
    // Another sleep request stays in force when the task's own is withdrawn, once.
    guard->SetSleeping(true);
    // Sleep requests are counted. The task's and the one just made are two; leaving the animation
    // takes off one, so he sleeps on. The second change of state must not take off another, or the
    // guard would be awake before the last request is withdrawn.
    task->SetState(StateTask::STATE_IDLE, true);
    task->SetState(TaskIdle::STATE_IDLE_ANIMATION, true);
    EXPECT_TRUE(guard->IsSleeping());
    guard->SetSleeping(false);
    EXPECT_FALSE(guard->IsSleeping());
    // A pause withdraws it too, and forgets the waypoint a door made the task keep.
    task->SetState(TaskIdle::STATE_PLAY_CUSTOM_ANIMATION, true);
    EXPECT_TRUE(guard->IsSleeping());
    // The flag is set by hand so that Pause has something to clear. RF_PAUSING must be gone as
    // well once Pause returns.
    task->SetRunFlags(task->GetRunFlags() | TaskIdle::RF_DOOR_KEPT_WAYPOINT);
    task->Pause();
    EXPECT_FALSE(guard->IsSleeping());
    EXPECT_EQ(task->GetRunFlags() & (TaskIdle::RF_DOOR_KEPT_WAYPOINT | TaskIdle::RF_PAUSING), 0u);
    task->Resume();
    // Resume does not go back to the animation it broke off: the guard stands idle and awake until
    // the task picks it again.
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
    EXPECT_FALSE(guard->IsSleeping());
}

TEST_F(IdleTaskTest, AComradeIsAnIdleTaskOnlyWhenItsDeclarationAndClassAreTheIdleOnes)
{
    EXPECT_EQ(TaskIdle::FromComrade(nullptr), nullptr);
    // The fixture's own task class under an idle declaration is no idle task.
    IBaseTaskData* other = new testkit::ScriptedTask(m_Guards[1], m_Declaration);
    // The schedule takes over the task made with new. The assertion that it is current matters, as
    // an empty schedule would also give a null comrade and hide what is tested.
    m_Guards[1]->PushTask(other, nullptr);
    m_Guards[1]->PostStep();
    ASSERT_EQ(m_Guards[1]->GetCurrentTask(), other);
    EXPECT_EQ(TaskIdle::FromComrade(m_Guards[1]), nullptr);
    // A guard task of another declaration neither.
    m_Guards[2]->RunTask("TASK_GUARD", nullptr);
    m_Guards[2]->PostStep();
    EXPECT_EQ(TaskIdle::FromComrade(m_Guards[2]), nullptr);
    TaskIdle* idle = Start(m_Guards[3]);
    EXPECT_EQ(TaskIdle::FromComrade(m_Guards[3]), idle);
}

// The guard stands at his post for ten minutes of AI steps; every activity he may do alone
// comes round, each ends, and he is at his post in STATE_IDLE most of the time.
TEST_F(IdleTaskTest, AGuardLeftAloneForTenMinutesTakesTurnsAtHisActivities)
{
    // The yard round the post: a grid of waypoints 40 apart, each linked to its neighbours.
    waypointchunk::Graph g = waypointchunk::Graph::Grid(11, 40.0f, 18.0f);
    test::MemoryLoad body(waypointchunk::Body(g.Build()));
    ASSERT_TRUE(m_Manager->LoadWayPoints(&body, nullptr));
    Actor* guard = m_Guards[0];
    // Smoking requires StandType 0, so without this the smoke counts below could depend on the
    // pose the level start left.
    NpcAccess::Pose(guard, 0);
    TaskIdle* task = Start(guard, Params({{"Can use anchors", Bool(false)}}));
    ASSERT_NE(task, nullptr);
    // seconds adds up the time spent in a state, and entries counts changes into it. The state the
    // run begins in is put into last beforehand, so it does not count as an entry.
    std::map<int32_t, float> seconds;
    std::map<int32_t, int> entries;
    int32_t last = task->GetState();
    const float step = 0.1f;
    // 6000 steps of 0.1 s are the ten minutes. The clock moves before Update, and the whole step
    // is charged to the state found after it.
    for (int i = 0; i < 6000; ++i)
    {
        SetAITime(GetAITime() + step);
        task->Update();
        const int32_t now = task->GetState();
        seconds[now] += step;
        if (now != last)
            ++entries[now];
        last = now;
    }
    for (const auto& [state, time] : seconds)
        std::printf("  %-28s %6.1f s, %d entries\n", task->GetStateName(state), double(time), entries[state]);
    // Idle animations at most every 10..25 s, patrol walks every 10 s, a smoke every 60..80 s.
    EXPECT_GE(entries[TaskIdle::STATE_IDLE_ANIMATION], 5);
    EXPECT_GE(entries[TaskIdle::STATE_CHANGE_POSITION], 5);
    EXPECT_GE(entries[TaskIdle::STATE_SMOKING], 2);
    // A smoke every 60 s at the soonest gives 600 / 60 = 10 as the upper bound; the lower bound is
    // loose, because other activities may be going on when one falls due.
    EXPECT_LE(entries[TaskIdle::STATE_SMOKING], 10);
    // Nothing else is due: no conversation partner, no anchor, no walk back, no door.
    for (int32_t state : {6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
        EXPECT_EQ(entries[state], 0) << state;
    // Each idle animation lasts its 5 s; a patrol walk without a path ends after 10 s at most.
    EXPECT_NEAR(seconds[TaskIdle::STATE_IDLE_ANIMATION] / float(entries[TaskIdle::STATE_IDLE_ANIMATION]), 5.1f, 0.2f);
    // The limit of 10 s is noticed at the next step only, so the average may lie a few tenths
    // above it.
    EXPECT_LE(seconds[TaskIdle::STATE_CHANGE_POSITION] / float(entries[TaskIdle::STATE_CHANGE_POSITION]), 10.3f);
    EXPECT_GT(seconds[StateTask::STATE_IDLE], 100.0f);
}

TEST_F(IdleTaskTest, DoorsOnTheWayAreCheckedOrOpenedByTheirDistanceAlongTheFacing)
{
    Actor* guard = m_Guards[0];
    // The guard faces -z: a door at distance d ahead has its box centred at z = -d.
    Door door;
    // One door is moved about and its address returned, so a second call changes the door that the
    // first one gave out. Each result is used before the next call.
    auto DoorAt = [&door](float d) -> Door*
    {
        // The box is 1 deep, from -d - 0.5 to -d + 0.5, so its centre lies at -d and that value is
        // the distance the reactions go by.
        door.m_Box.min = Vector3(-1.0f, 0.0f, -d - 0.5f);
        door.m_Box.max = Vector3(1.0f, 20.0f, -d + 0.5f);
        return &door;
    };
    struct Blocked
    {
        float d;
        int32_t state;
    };
    // Both ends belong to the range: 2.0 and 9.0 are checked, while 1.9 and 9.1 just make the
    // guard think.
    const Blocked blocked[] = {{1.9f, TaskIdle::STATE_THINKING},
                               {2.0f, TaskIdle::STATE_CHECK_CLOSED_DOOR},
                               {5.0f, TaskIdle::STATE_CHECK_CLOSED_DOOR},
                               {9.0f, TaskIdle::STATE_CHECK_CLOSED_DOOR},
                               {9.1f, TaskIdle::STATE_THINKING}};
    TaskIdle* task = Start(guard);
    for (const Blocked& c : blocked)
    {
        SCOPED_TRACE(c.d);
        task->SetState(StateTask::STATE_IDLE, true);
        task->OnDoorBlocked(DoorAt(c.d));
        EXPECT_EQ(task->GetState(), c.state);
        EXPECT_FLOAT_EQ(task->GetDoorPoint().z, -c.d);
    }

    // An opened door: only strictly between 2 and 8, and only on a walk, does the task take it.
    struct Opened
    {
        float d;
        int32_t state;
        bool takes;
    };
    // Here the ends are left out: 2.0 and 8.0 are refused, 2.1 and 7.9 taken. The two rows at 5.0
    // have a good distance and fail for their state alone, as a smoking or standing guard is not
    // on his way anywhere.
    const Opened opened[] = {{2.0f, TaskIdle::STATE_RETURN_SPAWN_PLACE, false},
                             {2.1f, TaskIdle::STATE_RETURN_SPAWN_PLACE, true},
                             {7.9f, TaskIdle::STATE_RETURN_SPAWN_PLACE, true},
                             {8.0f, TaskIdle::STATE_RETURN_SPAWN_PLACE, false},
                             {5.0f, TaskIdle::STATE_SMOKING, false},
                             {5.0f, StateTask::STATE_IDLE, false}};
    for (const Opened& c : opened)
    {
        SCOPED_TRACE(c.d);
        // RF_DOOR_INTERRUPTED stays set after a door was taken, so the flags are cleared or the
        // next row would find it already there.
        task->SetRunFlags(0);
        task->SetState(c.state, true);
        ASSERT_EQ(task->GetState(), c.state);
        task->OnDoorOpen(DoorAt(c.d));
        EXPECT_EQ(task->GetState() == TaskIdle::STATE_OPEN_DOOR, c.takes);
        EXPECT_EQ((task->GetRunFlags() & TaskIdle::RF_DOOR_INTERRUPTED) != 0, c.takes);
    }
    // The end of the door animation goes back to the interrupted patrol walk, to its kept end;
    // after checking a closed door the guard stands idle again.
    task->SetRunFlags(TaskIdle::RF_DOOR_PATROL_POINT);
    // The flag set by hand stands for a patrol walk that a door broke off. The end of the
    // animation uses it up, so that a later door does not lead back to a walk long finished.
    task->SetState(TaskIdle::STATE_OPEN_DOOR, true);
    task->OnCustomAnimationOver();
    EXPECT_EQ(task->GetState(), TaskIdle::STATE_CHANGE_POSITION);
    EXPECT_EQ(task->GetRunFlags() & TaskIdle::RF_DOOR_PATROL_POINT, 0u);
    task->SetState(TaskIdle::STATE_CHECK_CLOSED_DOOR, true);
    task->OnCustomAnimationOver();
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
}

// A smoke begins with the guard letting go of what he holds: his drop-item event is queued with
// its payload (keep nothing), not refused for want of one.
TEST_F(IdleTaskTest, ASmokeBeginsWithTheGuardDroppingWhatHeHoldsAndOnlyUpright)
{
    // A smoke is taken standing upright, never crouched.
    {
        // An interval of 0 makes a smoke due at once, and the clock moves on a second, so time
        // cannot be what refuses it below.
        TaskIdle* task = Start(m_Guards[0], Params({{"Smoke interval", Float(0.0f)}}));
        ASSERT_NE(task, nullptr);
        SetAITime(GetAITime() + 1.0f);
        NpcAccess::Pose(m_Guards[0], 0);
        EXPECT_TRUE(task->CanSmoke()) << "upright";
        // Task and time are the same as in the check before; only the pose has changed, so the
        // refusal comes from it alone.
        NpcAccess::Pose(m_Guards[0], 1);
        EXPECT_FALSE(task->CanSmoke()) << "crouched";
        NpcAccess::Pose(m_Guards[0], 0);
        m_Guards[0]->GetTaskSchedule()->Clear();
    }
    Actor* guard = m_Guards[0];
    TaskIdle* task = Start(guard, Params({{"Can use anchors", Bool(false)}}));
    ASSERT_NE(task, nullptr);
    ::Vesk::test::LogLines log;
    // The log is collected from just before this change of state, so a line about a payload can
    // only stem from the smoke.
    task->SetState(TaskIdle::STATE_SMOKING, true);
    EXPECT_FALSE(log.Contains("needs its payload"));
    // The queue may hold other events of the guard, so the one wanted is looked up by its id.
    const BaseNPC::BaseActorEvent* drop = nullptr;
    for (uint32_t i = 0; i < guard->NumActorEvents(); ++i)
        if (guard->GetActorEvent(i)->Id == BaseNPC::EVENT_DROP_ITEM)
            drop = guard->GetActorEvent(i);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->Param.bytes[0], 0);
}

TEST_F(IdleTaskTest, TheRecordLoadsBackEqualAndRefusesBrokenCounts)
{
    Actor* guard = m_Guards[0];
    TaskIdle* task = Start(guard, Params({{"VoiceCommand", Text("@a")},
                                          {"VoiceCommand #1", Text("@b")},
                                          {"AnchorQueue0", Text("BN02")},
                                          {"AnchorQueue1", Text("BN01")},
                                          {"Animation name", Text("sit")},
                                          {"Connected actor", Text("GRD1")},
                                          {"Sound name", Text("radio")}}));
    ASSERT_NE(task, nullptr);
    // The index is moved to 1, since a record that lost it would load as 0 and look right.
    // SetRunFlags then replaces the whole flag word, so both flags in the record are known.
    task->TaskCommand("current_anchor_completed", "", "");
    task->SetRunFlags(TaskIdle::RF_USE_LAST_ANCHOR | TaskIdle::RF_DOOR_INTERRUPTED);
    SetAITime(GetAITime() + 1.0f);
    task->Update();

    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    // The fuzz target loads the record as the guard's schedule does.
    test::SerialSave schedule;
    ASSERT_TRUE(guard->GetTaskSchedule()->Save(&schedule, m_Manager.get(), guard));
    ::Vesk::test::WriteFuzzSeed("ai_idle_record", "00-configured-guard", schedule.bytes);

    // The ids that Save gave to objects are entered in the pointer table with their addresses, so
    // a loaded task refers to the same live guards and anchors. The table is cleared first to hold
    // nothing of an earlier load. A refused record gives null, and the half-read task is freed
    // through DeleteThis.
    auto LoadInto = [&](const std::vector<uint8_t>& bytes) -> std::unique_ptr<TaskIdle, void (*)(TaskIdle*)>
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        std::unique_ptr<TaskIdle, void (*)(TaskIdle*)> fresh(static_cast<TaskIdle*>(NewTaskIdle(guard, m_Declaration)),
                                                            [](TaskIdle* t) { t->DeleteThis(); });
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        // The result is looked at after SyncConnectedTimers, so the reset and the sync stay a pair
        // even when the load fails.
        const bool ok = fresh->Load(&load);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
            fresh.reset();
        return fresh;
    };
    auto loaded = LoadInto(save.bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetConfigFlags(), task->GetConfigFlags());
    EXPECT_EQ(loaded->GetRunFlags(), task->GetRunFlags());
    EXPECT_EQ(loaded->GetVoiceFlags(), task->GetVoiceFlags());
    EXPECT_EQ(loaded->GetState(), task->GetState());
    ASSERT_EQ(loaded->GetNumVoiceCommands(), 2);
    EXPECT_STREQ(loaded->GetVoiceCommand(1), "@b");
    ASSERT_EQ(loaded->GetAnchorQueueSize(), 2);
    // The pointers themselves are compared: the loaded queue must lead to the anchors of the
    // running level, not to copies.
    EXPECT_EQ(loaded->GetQueuedAnchor(0), task->GetQueuedAnchor(0));
    EXPECT_EQ(loaded->GetAnchorQueueIndex(), 1);
    EXPECT_EQ(loaded->GetConnectedActor(), m_Guards[1]);
    EXPECT_EQ(loaded->GetNumCustomAnimations(), 1);
    EXPECT_EQ(loaded->GetSpawnPlaceLimit(), task->GetSpawnPlaceLimit());
    EXPECT_STREQ(loaded->GetConferenceLogicName(), "default");
    EXPECT_EQ(loaded->GetConferenceTemplate(), task->GetConferenceTemplate());
    test::SerialSave again;
    ASSERT_TRUE(loaded->Save(&again));
    // Equal bytes also cover the fields that have no comparison above.
    EXPECT_EQ(again.bytes, save.bytes);
    loaded.reset();

    // A template that is gone when the game loads gives the default one back.
    m_Guards[1]->GetTaskSchedule()->Clear();
    TaskIdle* mute = Start(m_Guards[1], Params({{"ConfLogic", Text("scripts:ConfLogic\\missing.veskvs")}}));
    ASSERT_EQ(mute->GetConferenceTemplate(), nullptr);
    test::SerialSave muteSave;
    ASSERT_TRUE(mute->Save(&muteSave));
    {
        // LoadInto cannot serve here, as it enters the ids of the first save and makes its task
        // for the first guard. The same steps are repeated with the ids of muteSave.
        ILoad::ClearPointers();
        for (const auto& [object, id] : muteSave.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        IBaseTaskData* fresh = NewTaskIdle(m_Guards[1], m_Declaration);
        test::MemoryLoad load(muteSave.bytes);
        utility::Timer::ResetConnectedTimers();
        // An EXPECT is used so that a failed load still goes on to the timer sync and to
        // DeleteThis, which frees the task by hand here.
        EXPECT_TRUE(fresh->Load(&load));
        utility::Timer::SyncConnectedTimers();
        TaskIdle* back = static_cast<TaskIdle*>(fresh);
        EXPECT_STREQ(back->GetConferenceLogicName(), "default");
        // The template is the very object that the first guard's task uses under the name default.
        EXPECT_EQ(back->GetConferenceTemplate(), task->GetConferenceTemplate());
        fresh->DeleteThis();
    }

    // Every cut of the record fails to load.
    for (size_t cut : {size_t(1), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        // The cuts leave one byte, half the record and all but its last byte; each has to give
        // null, not a task with part of its values.
        SCOPED_TRACE(cut);
        EXPECT_EQ(LoadInto(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut))), nullptr);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
