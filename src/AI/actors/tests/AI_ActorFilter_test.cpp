// The actor's task filter and go-aside on two guards of the demo configuration with a task system
// of their own: the group and global limits, the pause after a run by its result, the special
// tasks' gates, the synchro parameters, the go-aside's parameters and the NPC's blocked message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "AI/tests/AI_EnemyFixture.h"
#include "tests/support/LogLines.h"

#include "AI/foundation/AI_Alloc.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/AI_TaskSystem.h"
// After the enemy fixture: its test data names the support library's log lines.
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_TaskDoubles.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Core/VScriptSave.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::CallLog;
using testkit::RecordingTask;

// Runs real guards against a small task system built in memory and checks which tasks their filter
// admits, and how blows, messages and go-aside requests turn into tasks. The fixture swaps that
// system into both guards and makes its declarations create recording tasks, whose notes land in
// one shared log that the tests search as text. Tests steer the recording tasks through file-level
// flags and reach the guards' inner state through member pointers. A task is first queued and
// starts at the guard's next PostStep, so the order of run, step, finish and clock advance matters
// throughout. TearDown clears the guards' schedules before it deletes the system their tasks were
// made from.
CallLog* g_Log = nullptr;
// Read on each CanGoAside call, so flipping it also changes the answer of a task that is already
// running. SetUp lowers it again for the next test.
bool g_RefuseGoAside = false;
// Copied into a task when it is constructed, so it must be set before Run; a later change does not
// reach a task that already exists. SetUp does not reset it, so the test that raises it lowers it
// at its end.
bool g_TakesHits = false;

// Records its hooks and may refuse a go-aside.
class FilterTask : public RecordingTask
{
public:
    using RecordingTask::RecordingTask;
    bool m_TakesHits = g_TakesHits;
    bool CanGoAside(Actor*) override { return !g_RefuseGoAside; }
    // Notes the parameters a test may look for, each as "name=value" text, and skips the absent
    // ones. Floats go through std::to_string, which prints six decimals, so 6.75 must be searched
    // for as "6.750000". A task run without parameters arrives here with null and is still
    // accepted.
    bool ReadParams(const utility::VariantTableParams* params) override
    {
        if (params == nullptr)
            return true;
        for (const char* name : {"Radius", "Step"})
            if (const utility::VariantTableParams::Node* node = params->Find(name))
                Note(std::string(name) + "=" + std::to_string(node->value.GetFloat()));
        if (const utility::VariantTableParams::Node* node = params->Find("HitCurrentPunch"))
            Note("HitCurrentPunch=" + std::to_string(node->value.GetDWORD()));
        if (const utility::VariantTableParams::Node* node = params->Find("UseCry"))
            Note(std::string("UseCry=") + (node->value.GetBool() ? "true" : "false"));
        return true;
    }
    // The note is written before the answer, so the log shows that the task was asked even when it
    // declines the blow.
    bool OnHit(const HitInfo*) override
    {
        Note("Hit");
        return m_TakesHits;
    }
    // The id is written in decimal: message 0x10001 appears in the log as "Message 65537".
    bool OnMessage(uint32_t id, const utility::Variant*) override
    {
        Note("Message " + std::to_string(id));
        return true;
    }
};

// Installed as the creator of every declaration in the test system. The declaration's name becomes
// the prefix of the task's log lines, as in "TASK_IDLE:Hit", which lets one log serve both guards.
// g_Log must already point at the fixture's log.
IBaseTaskData* MakeTask(Actor* actor, TaskDeclaration* declaration)
{
    return new FilterTask(actor, declaration, declaration->m_Name.Get(), g_Log);
}

// Never instantiated. C++ lets a derived class name a protected base member through itself, and
// the resulting pointer to member has the base's type, so it can be applied to a plain Actor
// without a cast.
struct ActorAccess : Actor
{
    static ITaskSystem* Actor::*System() { return &ActorAccess::m_TaskSystem; }
    // Returns a pointer to the whole array member. The use needs its parentheses,
    // (g->*Special())[k], because indexing binds tighter than ->*.
    static int32_t (Actor::*Special())[NUM_SPECIAL_TASKS] { return &ActorAccess::m_SpecialTasks; }
    static EnemyMark* Actor::*Mark() { return &ActorAccess::m_EnemyMark; }
    static Player* Actor::*Enemy() { return &ActorAccess::m_EnemyPlayer; }
    static BaseActorState Actor::*State() { return &ActorAccess::m_BaseActorState; }
    static uint32_t Actor::*ObjectFlags() { return &ActorAccess::m_ObjectFlags; }
    static Vector3 Actor::*Facing() { return &ActorAccess::m_Direction; }
    static IntervalTimer Actor::*BlockCheck() { return &ActorAccess::m_BlockCheckTimer; }
    static utility::LimitedTimer Actor::*PathProbe() { return &ActorAccess::m_PathProbeTimer; }
};

// One task declaration with one or two keys. A null key2 means there is no second key. The values
// are held as floats whatever type the key needs; SetUp picks the type from the key's name.
struct Decl
{
    const char* name;
    const char* key;
    float value;
    const char* key2;
    float value2;
};

// Each limit or pause sits alone in its own task, so a refusal points to one rule. TASK_MOVE_BODY
// carries both pauses because its test has to show them expired while another gate still refuses.
// Rows with just "Root" have neither limits nor pauses.
const Decl kDecls[] = {
    {"TASK_IDLE", "Root", 1, nullptr, 0},
    {"TASK_GLOBAL2", "GlobalMaxTasks", 2, nullptr, 0},
    {"TASK_GROUP1", "TacticalGroupMaxTasks", 1, nullptr, 0},
    {"TASK_PAUSE_OK5", "SuccessTimeInterval", 5, nullptr, 0},
    {"TASK_PAUSE_FAIL5", "FailedTimeInterval", 5, nullptr, 0},
    {"TASK_NOPAUSE", "Root", 1, nullptr, 0},
    {"TASK_MOVE_BODY", "SuccessTimeInterval", 2, "FailedTimeInterval", 2},
    {"TASK_LOOK_AROUND", "Root", 1, nullptr, 0},
    {"TASK_GO_ASIDE", "Root", 1, nullptr, 0},
    {"TASK_SYNCHRO_INFO", "Root", 1, nullptr, 0},
    {"TASK_KILL_WATCH_ACTOR", "Root", 1, nullptr, 0},
    {"TASK_PICKUP_DECOY", "Root", 1, nullptr, 0},
    {"TASK_CLINIC_BODY", "Root", 1, nullptr, 0},
    {"TASK_HIT_DEFEND", "Root", 1, nullptr, 0},
    {"Task_Die", "Root", 1, nullptr, 0},
};

class FilterTest : public testkit::EnemyTest
{
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        g_Log = &log;
        g_RefuseGoAside = false;
        VScriptSave::Block root(VScriptSave::Block::Root{});
        for (const Decl& d : kDecls)
        {
            VScriptSave::Block* block = root.NewBlock("Task", d.name);
            // The declaration names an internal task, but its creator is replaced by MakeTask
            // after loading, so a FilterTask is made instead.
            block->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
            block->NewKey("CoverPriority")->AddInt(100);
            block->NewKey("LocalSinglethon")->AddBool(false);
            for (auto [key, value] : {std::pair{d.key, d.value}, std::pair{d.key2, d.value2}})
            {
                if (key == nullptr)
                    continue;
                // The key's name decides the stored type: "Root" becomes true, a name containing
                // "Interval" a float, and the rest integers. A new time key without "Interval" in
                // its name would be cut to an integer here.
                if (std::string(key) == "Root")
                    block->NewKey(key)->AddBool(true);
                else if (std::string(key).find("Interval") != std::string::npos)
                    block->NewKey(key)->AddFloat(value);
                else
                    block->NewKey(key)->AddInt(int32_t(value));
            }
        }
        ai::test::LoadedTree tree(root);
        system = TaskSystem::New();
        ASSERT_TRUE(system->Load("tasks", tree.block));
        // Has to happen before a test runs its first task, since the creator in place at that
        // moment decides which class is made.
        for (uint32_t i = 0; i < system->GetNumDeclarations(); ++i)
            system->GetDeclarationAt(i)->m_CreateTaskProc = &MakeTask;
        for (Actor* g : guards)
        {
            // The guard's earlier tasks were made from the old system's declarations, so they are
            // dropped before the system is exchanged.
            g->GetTaskSchedule()->Clear();
            // The comparison serves as the index: false is 0 for the first guard and true is 1 for
            // the second. TearDown uses the same trick to return each guard his own system.
            saved[g == guards[1]] = g->*ActorAccess::System();
            g->*ActorAccess::System() = system;
            // The registers are positions within one task system, so those found in the old system
            // mean nothing in the new one. They are looked up again by name, after the swap.
            for (uint32_t k = 0; k < Actor::NUM_SPECIAL_TASKS; ++k)
                (g->*ActorAccess::Special())[k] = g->FindTask(Actor::SPECIAL_TASK_NAMES[k]);
            g->*ActorAccess::Enemy() = player;
            // Leaves the guards without neighbours; the group limit test relies on this until it
            // calls Neighbours.
            g->GetTacticalData()->Clear();
        }
    }
    void TearDown() override
    {
        for (Actor* g : guards)
        {
            // The tasks hold declarations owned by the test system, so they go first, then the
            // guard gets his own system back, and the test system is deleted after both guards are
            // done. The log stays connected until then because tasks may still note something as
            // they end.
            g->GetTaskSchedule()->Clear();
            g->*ActorAccess::System() = saved[g == guards[1]];
            g->*ActorAccess::Enemy() = nullptr;
            // Tests create the mark and leave it on the guard, so it is freed here. Setting the
            // pointer to null keeps the fixture's own clean-up from meeting a deleted mark.
            if (Actor::EnemyMark* mark = g->*ActorAccess::Mark())
            {
                utility::delete_dynamic(mark);
                g->*ActorAccess::Mark() = nullptr;
            }
        }
        TaskSystem::Delete(system);
        g_Log = nullptr;
        EnemyTest::TearDown();
    }
    // Asks the first guard, but the result holds for both because they share the test system.
    uint32_t Reg(const char* name) { return uint32_t(guards[0]->FindTask(name)); }
    // Runs a task on a guard and lets it start.
    void Run(Actor* g, const char* name)
    {
        // A failed ASSERT in a helper leaves the helper, not the calling test, so the test goes on
        // after reporting the task's name.
        ASSERT_NE(g->RunTask(name, nullptr), nullptr) << name;
        g->PostStep();
    }
    // Ends the guard's current task with a result.
    void Finish(Actor* g, uint32_t result)
    {
        g->GetTaskSchedule()->StopCurrentTask(result);
        g->PostStep();
    }

    CallLog log;
    TaskSystem* system = nullptr;
    ITaskSystem* saved[2] = {};
};

TEST_F(FilterTest, LimitsCountTheGuardsOfTheSameEnemyInTheGroupAndInAll)
{
    Actor* a = guards[0];
    Actor* b = guards[1];
    // Global limit 2: b holds it queued, a runs it; a third holder is refused.
    EXPECT_TRUE(a->Filter(Reg("TASK_GLOBAL2")));
    ASSERT_NE(b->RunTask("TASK_GLOBAL2", nullptr), nullptr); // queued, not started
    // b's queued task already counts, which makes one holder of two. Once a runs it as well there
    // are two, and a's own task is part of the count that refuses him next.
    EXPECT_TRUE(a->Filter(Reg("TASK_GLOBAL2")));
    Run(a, "TASK_GLOBAL2");
    EXPECT_FALSE(a->Filter(Reg("TASK_GLOBAL2")));
    // Another enemy makes them strangers to the limit.
    b->*ActorAccess::Enemy() = nullptr;
    // With b's enemy gone, a's own task is the single one counted, and 1 is below 2.
    EXPECT_TRUE(a->Filter(Reg("TASK_GLOBAL2")));

    // Group limit 1 counts the neighbours' current tasks only.
    b->*ActorAccess::Enemy() = player;
    Run(b, "TASK_GROUP1");
    EXPECT_TRUE(a->Filter(Reg("TASK_GROUP1"))) << "b is no neighbour yet";
    Neighbours(50.0f);
    EXPECT_FALSE(a->Filter(Reg("TASK_GROUP1")));
    // Without limits nothing is counted.
    EXPECT_TRUE(a->Filter(Reg("TASK_NOPAUSE")));
}

TEST_F(FilterTest, EachPauseAppliesToItsOwnResultAndAPassedPauseStillMeetsTheGate)
{
    Actor* a = guards[0];
    struct Case
    {
        const char* task;
        uint32_t result;
        float after;
        bool allowed;
    };
    const Case cases[] = {
        // A failure waits out the failure's pause, not the success's.
        {"TASK_PAUSE_FAIL5", 1, 3.0f, false},
        {"TASK_PAUSE_FAIL5", 1, 6.0f, true},
        {"TASK_PAUSE_FAIL5", 0, 3.0f, true}, // a success has no pause here
        {"TASK_PAUSE_OK5", 1, 0.0f, true},   // a failure has no pause here: allowed at once
        {"TASK_PAUSE_OK5", 0, 3.0f, false},
        {"TASK_PAUSE_OK5", 0, 6.0f, true},
        {"TASK_PAUSE_OK5", uint32_t(-1), 3.0f, false}, // removed while running counts as a success
        {"TASK_NOPAUSE", 1, 0.0f, true},
    };
    // Each round ends the task with the given result and then moves the clock. With a pause of 5
    // s, 3 s later is still refused and 6 s later is allowed.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.task) + " result " + std::to_string(int32_t(c.result)));
        a->GetTaskSchedule()->Clear();
        Run(a, "TASK_IDLE");
        Run(a, c.task);
        Finish(a, c.result);
        Advance(c.after);
        EXPECT_EQ(a->Filter(Reg(c.task)), c.allowed);
    }

    // A body is never moved without the key that allows it, however long ago the last move was.
    a->GetTaskSchedule()->Clear();
    Run(a, "TASK_IDLE");
    Run(a, "TASK_MOVE_BODY");
    Finish(a, 0);
    // Both pauses of this task are 2 s, so after 10 s neither can be the cause of a refusal. The
    // clock then stands still while the config bit is dropped and raised, which leaves the bit as
    // the sole difference between the two answers.
    Advance(10.0f);
    a->SetConfig(a->GetConfig() & ~Actor::CONFIG_CAN_MOVE_BODY);
    EXPECT_FALSE(a->Filter(Reg("TASK_MOVE_BODY")));
    a->SetConfig(a->GetConfig() | Actor::CONFIG_CAN_MOVE_BODY);
    EXPECT_TRUE(a->Filter(Reg("TASK_MOVE_BODY")));
}

TEST_F(FilterTest, TheSpecialTasksMeetTheirGates)
{
    Actor* a = guards[0];
    struct Case
    {
        const char* task;
        uint32_t config;
        bool allowed;
    };
    // The config is replaced as a whole, so each row shows what its bits alone permit. The synchro
    // row sets every bit to prove that the missing mark is what refuses it. It has to stay last:
    // the mark checks after the loop run with the config it leaves behind.
    const Case cases[] = {
        {"TASK_MOVE_BODY", 0, false},
        {"TASK_MOVE_BODY", Actor::CONFIG_CAN_MOVE_BODY, true},
        {"TASK_CLINIC_BODY", Actor::CONFIG_CAN_MOVE_BODY, true},
        {"TASK_KILL_WATCH_ACTOR", 0, false},
        {"TASK_KILL_WATCH_ACTOR", Actor::CONFIG_FOLLOWER_2, true},
        {"TASK_PICKUP_DECOY", 0, false},
        {"TASK_PICKUP_DECOY", Actor::CONFIG_CAN_PICKUP_DECOY, true},
        {"TASK_GO_ASIDE", 0, false},
        {"TASK_LOOK_AROUND", 0, true},
        {"TASK_SYNCHRO_INFO", 0xFFFFFFFFu, false}, // no mark
    };
    for (const Case& c : cases)
    {
        a->SetConfig(c.config);
        EXPECT_EQ(a->Filter(Reg(c.task)), c.allowed) << c.task << " with " << c.config;
    }

    // The synchro information needs another actor's mark.
    auto* mark = utility::new_dynamic<Actor::EnemyMark>();
    a->*ActorAccess::Mark() = mark;
    mark->actor = a;
    EXPECT_FALSE(a->Filter(Reg("TASK_SYNCHRO_INFO"))) << "a mark of the guard himself";
    mark->actor = guards[1];
    EXPECT_TRUE(a->Filter(Reg("TASK_SYNCHRO_INFO")));
    // With this kind the mark must also carry an object, and the distance to that object then
    // counts. Before this line the other actor alone was enough.
    mark->kind = 4;
    EXPECT_FALSE(a->Filter(Reg("TASK_SYNCHRO_INFO"))) << "a body mark without its body";
    mark->object = guards[1];
    EXPECT_TRUE(a->Filter(Reg("TASK_SYNCHRO_INFO"))) << "150 away";
    Place(guards[1], Vector3(15.0f, 0.0f, 0.0f), -1);
    EXPECT_FALSE(a->Filter(Reg("TASK_SYNCHRO_INFO"))) << "nearer than 20";
    // The boundary itself: the refusal uses a strict comparison, so exactly 20 passes.
    Place(guards[1], Vector3(a->GetPositionRef().x + 20.0f, a->GetPositionRef().y, a->GetPositionRef().z), -1);
    EXPECT_TRUE(a->Filter(Reg("TASK_SYNCHRO_INFO"))) << "20 away is not nearer than 20";
    // 15 away across the floor: a height below 30 is level ground, from 30 on the distance is
    // taken in space (33.5, not nearer than 20).
    const struct
    {
        float height;
        bool allowed;
    } heights[] = {{29.0f, false}, {-29.0f, false}, {30.0f, true}, {-30.0f, true}};
    // A height of 29 shows the rule best: in space the distance would be about 32.7 and pass, yet
    // it is refused because just the 15 across the floor count. At 30 the distance is the root of
    // 225 + 900, about 33.5. The negative rows show that the sign of the height does not matter.
    for (const auto& h : heights)
    {
        const Vector3& at = a->GetPositionRef();
        Place(guards[1], Vector3(at.x + 15.0f, at.y + h.height, at.z), -1);
        EXPECT_EQ(a->Filter(Reg("TASK_SYNCHRO_INFO")), h.allowed) << h.height << " above";
    }
}

TEST_F(FilterTest, TheSynchroParametersFollowTheRegistersAndTheMark)
{
    Actor* a = guards[0];
    utility::VariantTableParams params;
    // The return value tells whether the register is the synchro task, not whether anything was
    // filled in: the next call returns true and still adds no animation.
    EXPECT_FALSE(a->FillSynchroInfoParams(Reg("TASK_IDLE"), &params));
    EXPECT_TRUE(a->FillSynchroInfoParams(Reg("TASK_SYNCHRO_INFO"), &params));
    EXPECT_EQ(params.Find("AnimationName"), nullptr) << "no register raised";

    auto* mark = utility::new_dynamic<Actor::EnemyMark>();
    a->*ActorAccess::Mark() = mark;
    mark->actor = guards[1];
    mark->object = guards[1];
    mark->kind = 4;
    a->GetConditions()->SetBool("EVENT_SYNCHRO_BODY", VESK_INVALID, true);
    // The other guard is in the object's room: the rude sign.
    EXPECT_TRUE(a->FillSynchroInfoParams(Reg("TASK_SYNCHRO_INFO"), &params));
    // Stops the test before the next line dereferences a missing entry.
    ASSERT_NE(params.Find("AnimationName"), nullptr);
    EXPECT_STREQ(params.Find("AnimationName")->value.GetString(), "ANIMATION_FUCK");
    EXPECT_FALSE(params.Find("StopOnChangeAttention")->value.GetBool());
    mark->kind = 5;
    // The same table is filled again without being cleared, so the new animation has to replace
    // the one from the previous call.
    EXPECT_TRUE(a->FillSynchroInfoParams(Reg("TASK_SYNCHRO_INFO"), &params));
    EXPECT_STREQ(params.Find("AnimationName")->value.GetString(), "ANIMATION_HAND_SHOW");
}

TEST_F(FilterTest, GoAsideNeedsItsKeyTheWorldMarkAndTheTasksConsent)
{
    Actor* a = guards[0];
    Actor* b = guards[1];
    for (Actor* g : guards)
        (g->*ActorAccess::State()).StateWord |= BaseNPC::AS_IN_WORLD;
    // b walks toward a, who faces him; neither stands still.
    Place(b, Vector3(0.0f, 0.0f, -10.0f), -1);
    a->*ActorAccess::Facing() = Vector3(0.0f, 0.0f, -1.0f);
    b->*ActorAccess::Facing() = Vector3(0.0f, 0.0f, 1.0f);
    // Cleared on both guards, since the scene needs two moving guards who face each other.
    for (Actor* g : guards)
        g->*ActorAccess::ObjectFlags() &= ~Object::OBJECT_STILL;
    Run(a, "TASK_IDLE");
    // Establishes that a go-aside is possible at all in this scene. Without that, the refusals
    // below would pass for the wrong reason.
    if (!a->CanGoAsideFrom(nullptr))
        GTEST_SKIP() << "the demo guard's body allows no go-aside here";
    a->SetConfig(a->GetConfig() & ~Actor::CONFIG_CAN_GO_ASIDE);
    EXPECT_FALSE(a->CanGoAsideFrom(nullptr));
    a->SetConfig(a->GetConfig() | Actor::CONFIG_CAN_GO_ASIDE);
    g_RefuseGoAside = true;
    EXPECT_FALSE(a->CanGoAsideFrom(nullptr));
    log.clear();
    // PostStep follows because a wrongly queued go-aside would not show until then; the current
    // task's name is read after it.
    EXPECT_FALSE(a->GoAsideFrom(nullptr));
    a->PostStep();
    EXPECT_STREQ(a->GetCurrentTask()->GetDeclaration()->m_Name.Get(), "TASK_IDLE") << "no go-aside was run";
    g_RefuseGoAside = false;

    // The blocked message: b's own go-aside rules ask a to step out of b's way.
    // Tagged with no task of b's, so b's own task hears nothing of it.
    const utility::Variant values[2] = {utility::Variant::MakeDWORD(0xFFFFFFFFu),
                                        utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, a)};
    Run(b, "TASK_IDLE");
    b->SetConfig(b->GetConfig() & ~Actor::CONFIG_CAN_GO_ASIDE);
    // Drops the notes from starting b's task, so that an empty log afterwards means neither
    // guard's task heard anything.
    log.clear();
    EXPECT_FALSE(b->OnMessage(BaseNPC::MSG_NPC_AHEAD, values));
    EXPECT_TRUE(log.empty()) << "nothing reaches the blocking guard";
    b->SetConfig(b->GetConfig() | Actor::CONFIG_CAN_GO_ASIDE);
    // Taken before b asks, to be compared with the interval after it.
    const float pace = (b->*ActorAccess::BlockCheck()).interval;
    const bool asked = b->OnMessage(BaseNPC::MSG_NPC_AHEAD, values);
    EXPECT_TRUE(asked);
    // Asking holds b's "NPC in path" probe back for 3 s; his blocking-NPC check keeps its pace,
    // so a second guard in his way is still found.
    EXPECT_EQ((b->*ActorAccess::BlockCheck()).interval, pace);
    EXPECT_LT(pace, 1.0f);
    EXPECT_FLOAT_EQ((b->*ActorAccess::PathProbe()).GetLimit(), 3.0f);
    EXPECT_TRUE((b->*ActorAccess::PathProbe()).IsActive());
    // Skips the follow-up when the request was refused; the failure is already reported and the
    // checks below would just repeat it.
    if (asked)
    {
        // The request queued the go-aside on a, not on b, and it becomes a's current task at this
        // step.
        a->PostStep();
        EXPECT_EQ(std::string(a->GetCurrentTask()->GetDeclaration()->m_Name.Get()), "TASK_GO_ASIDE");
        bool radius = false;
        for (const std::string& line : log)
            radius = radius || line == "TASK_GO_ASIDE:Radius=6.750000";
        EXPECT_TRUE(radius);
        // A second go-aside within 5 s of the last one's end is refused.
        Finish(a, 0);
        // The clock adds up: 4 s after the end is inside the 5 s pause, and 2 s more make 6, which
        // is past it.
        Advance(4.0f);
        EXPECT_FALSE(a->CanGoAsideFrom(nullptr));
        Advance(2.0f);
        EXPECT_TRUE(a->CanGoAsideFrom(nullptr));
    }
}

TEST_F(FilterTest, ABlowStartsTheHitDefenceUnlessTheTaskTakesItOrTheGuardIsDying)
{
    Actor* a = guards[0];
    struct Case
    {
        const char* running;
        bool takesHits;
        bool defends;
    };
    const Case cases[] = {
        {"TASK_IDLE", false, true},
        {"TASK_IDLE", true, false}, // the task handled the blow itself
        {"Task_Die", false, false}, // a dying guard, whatever the name's case
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.running) + (c.takesHits ? " taking hits" : ""));
        a->GetTaskSchedule()->Clear();
        // Set before Run because the task copies the flag when it is made.
        g_TakesHits = c.takesHits;
        Run(a, c.running);
        log.clear();
        // The second argument is the one expected back as HitCurrentPunch. No PostStep is needed
        // before reading the log, as the new task reads its parameters while OnPunch is still
        // running.
        a->OnPunch(7, 9);
        bool started = false;
        bool punch = false;
        for (const std::string& line : log)
        {
            // rfind with position 0 matches just at the start of the line, so it is a prefix test:
            // any note of the hit defence counts as started.
            started = started || line == "TASK_HIT_DEFEND:Init" || line.rfind("TASK_HIT_DEFEND:", 0) == 0;
            punch = punch || line == "TASK_HIT_DEFEND:HitCurrentPunch=9";
        }
        EXPECT_EQ(started, c.defends);
        EXPECT_EQ(punch, c.defends);
        // Holds in each case, including those without a defence: the blow alarms the guard even if
        // his task handles it or he is dying.
        EXPECT_EQ(a->GetAttention(), ATTENTION_ALARM);
    }
    g_TakesHits = false;
}

TEST_F(FilterTest, AnUnarmedGuardCriesOutWhenHitAndAnArmedOneDoesNot)
{
    Actor* a = guards[0];
    BaseCombatWeapon rifle;
    BaseNPC::Fire& fire = a->GetFire();
    struct Case
    {
        const char* what;
        BaseCombatWeapon* current;
        const char* line;
    } cases[] = {
        {"no weapon", nullptr, "TASK_HIT_DEFEND:UseCry=true"},
        {"a rifle on the shoulder", &rifle, "TASK_HIT_DEFEND:UseCry=false"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        a->GetTaskSchedule()->Clear();
        Run(a, "TASK_IDLE");
        // Set after the task has started and before the blow, as the weapon held at the moment of
        // the blow decides the cry.
        fire.m_ActiveWeapon = c.current;
        log.clear();
        a->OnPunch(7, 9);
        EXPECT_NE(std::find(log.begin(), log.end(), std::string(c.line)), log.end());
    }
    // The rifle is a local of this test while the guard lives on into TearDown, so the pointer
    // must not remain on him.
    fire.m_ActiveWeapon = nullptr;
}

TEST_F(FilterTest, TheBodysMessagesReachOnlyTheTaskThatIssuedThem)
{
    Actor* a = guards[0];
    Run(a, "TASK_IDLE");
    const uint32_t id = a->GetCurrentTask()->GetUid();
    const utility::Variant mine[2] = {utility::Variant::MakeDWORD(id), utility::Variant::MakeDWORD(0)};
    const utility::Variant other[2] = {utility::Variant::MakeDWORD(id + 1), utility::Variant::MakeDWORD(0)};
    log.clear();
    // True even though nothing is passed on, so the return value does not tell whether a task
    // heard the message; the log does.
    EXPECT_TRUE(a->OnMessage(0x10001u, other));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(a->OnMessage(0x10001u, mine));
    // Guards the access to log[0] and also shows that the message was delivered exactly once.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "TASK_IDLE:Message 65537");
    // A blocking object that is no actor is asked nothing.
    const utility::Variant plain[2] = {utility::Variant::MakeDWORD(0),
                                       utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, player)};
    EXPECT_FALSE(a->OnMessage(BaseNPC::MSG_NPC_AHEAD, plain));
}

TEST_F(FilterTest, ACalmGuardIsRelaxedOutOfCombat)
{
    Actor* a = guards[0];
    Run(a, "TASK_IDLE");
    a->SetAttentionLevel(ATTENTION_GUARDER);
    EXPECT_FALSE(a->IsCalm());
    a->SetAttentionLevel(ATTENTION_RELAX);
    // Compared with the guard's availability instead of a fixed value: at the relaxed level the
    // two answers must agree, whichever they are.
    EXPECT_EQ(a->IsCalm(), a->IsAvailable(true));
}

} // namespace
} // namespace Vesk::kavrel::ai
