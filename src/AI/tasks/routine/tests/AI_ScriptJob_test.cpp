// The script methods on a script task of a guard: the action texts each method queues (compared
// with the records their golden texts parse to), labels and sections, a job whose OnInit queues a
// walk, a turn and a command that the guard then carries out, the parameters and registers, and
// the refusals: a self that names no live script task, wrong arguments, registers outside 0 to 7
// or not made yet, texts that would break out of their action, and a command text too long.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/tasks/AI_ActionTask.h"
#include "AI/tasks/routine/AI_ScriptJob.h"
#include "AI/tasks/routine/AI_TaskScript.h"
#include "AI/tasks/routine/AI_TaskScriptScript.h"
#include "AI/tasks/AI_TaskSystem.h"
// The fixture first: its data folder's log names a namespace of the same name as the streams'.
#include "AI/tests/AI_ScriptTableFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/BufString.h"
#include "AI/tests/AIConfigTree.h"
#include "databuilder/AIAnchorDemo.h"
#include "support/AnchorChunkWriter.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;
using Action = ActionTask::Action;

// A job that does nothing by itself, and one whose OnInit queues a walk, a turn and a command
// that calls back into the script.
const char kQuiet[] = "ScriptJob = {}\nScriptJob_States = { 'STATE_WALK' }\n";
const char kJob[] = "ScriptJob = {}\n"
                    "function ScriptJob:OnInit()\n"
                    "  self:ActLabel('WALK')\n"
                    "  self:ActWalkTo({ x = 1.5, y = 0, z = 0 })\n"
                    "  self:ActTurn({ x = 3, y = 0, z = 4 })\n"
                    "  self:ActCommand('call', 'Note', '0', '1')\n"
                    "end\n"
                    "function ScriptJob:Note(a, b) noted = (noted or 0) + 1 return 7 end\n"
                    "function ScriptJob:OnScheduleOver(state, ok) over = tostring(ok) end\n";

bool SameStatus(const BaseNPC::PolicyStatus* a, const BaseNPC::PolicyStatus* b)
{
    if ((a == nullptr) != (b == nullptr))
        return false;
    if (a == nullptr)
        return true;
    if (a->dwStatusKind != b->dwStatusKind || a->dwPolicyMask != b->dwPolicyMask || a->fBodyAngle != b->fBodyAngle)
        return false;
    for (int32_t g = 0; g < BaseNPC::LAST_POLICY; ++g)
        if (a->HasPolicyFlag(g) && a->dwPolicy[g] != b->dwPolicy[g])
            return false;
    return true;
}

// Whether the queued record is the one the text parses to.
::testing::AssertionResult IsText(const Action* queued, const std::string& text)
{
    if (queued == nullptr)
        return ::testing::AssertionFailure() << "nothing queued for " << text;
    Action golden;
    if (!ActionTask::GetParser()->Parse(text.c_str(), &golden, nullptr))
        return ::testing::AssertionFailure() << "the golden text does not parse: " << text;
    bool same = queued->m_Id == golden.m_Id && queued->m_dwFlags == golden.m_dwFlags &&
                queued->m_Position.x == golden.m_Position.x && queued->m_Position.y == golden.m_Position.y &&
                queued->m_Position.z == golden.m_Position.z && queued->m_Register == golden.m_Register &&
                queued->m_Time == golden.m_Time && SameStatus(queued->m_Status, golden.m_Status) &&
                queued->m_Args.GetNumArgs() == golden.m_Args.GetNumArgs();
    for (uint32_t i = 0; same && i < golden.m_Args.GetNumArgs(); ++i)
        same = std::string(queued->m_Args[i]) == golden.m_Args[i];
    if (!same)
        return ::testing::AssertionFailure() << "the queued action is not " << text << " (id " << queued->m_Id
                                             << ", flags 0x" << std::hex << queued->m_dwFlags << ")";
    return ::testing::AssertionSuccess();
}

class AIScriptJob : public testkit::ScriptTableTest
{
protected:
    void SetUp() override
    {
        ScriptTableTest::SetUp();
        loader = TaskScriptScript::Get();
        ASSERT_NE(loader, nullptr);
        loader->Register(m_Script.get());
        // Free ground round the guard's post at the origin.
        wc::Graph g;
        g.Add(0, {0.0f, 0.0f, 0.0f}, 20.0f);
        g.Add(0, {10.0f, 0.0f, 0.0f}, 20.0f);
        g.Both(0, 1);
        test::MemoryLoad body(wc::Body(g.Build()));
        ASSERT_TRUE(manager->LoadWayPoints(&body, nullptr));
        guard = MakeActor(clients[0], 0x47524431u); // "GRD1"
        ASSERT_NE(guard, nullptr);
        ASSERT_NE(guard->GetTaskSystem(), nullptr);
    }
    void TearDown() override
    {
        if (guard != nullptr)
            guard->GetTaskSchedule()->Clear();
        for (TaskScript* task : tasks)
            if (task != nullptr)
                task->DeleteThis();
        tasks.clear();
        loader->Unregister(m_Script.get());
        ScriptTableTest::TearDown();
    }

    std::string Job(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = m_Dir / "Scripts" / "Jobs" / name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream(path, std::ios::binary) << text;
        return "scripts:Jobs/" + name;
    }
    TaskScript* Make(const std::string& file)
    {
        auto* task = dynamic_cast<TaskScript*>(guard->GetTaskSystem()->CreateScriptTask(file.c_str(), guard, nullptr));
        tasks.push_back(task);
        return task;
    }
    // Runs the chunk with "self" the task's instance table.
    std::string As(TaskScript* task, const std::string& chunk)
    {
        return Run(std::string("local self = ") + task->GetInstanceTable() + "\n" + chunk);
    }
    const Action* Last(TaskScript* task)
    {
        const uint32_t n = task->GetScheduleSize();
        return n > 0 ? task->GetScheduledAction(n - 1) : nullptr;
    }
    static std::string Code(const char* label) { return std::to_string(int32_t(StringToFourCC(label))); }

    TaskScriptScript* loader = nullptr;
    Actor* guard = nullptr;
    std::vector<TaskScript*> tasks;
};

// ActAnchor names its anchor by id; with three arguments the third is the approach's move policy,
// with four it is the body policy and the fourth is not read; an unknown id queues nothing.
TEST_F(AIScriptJob, AnAnchorIsNamedByIdAndItsPoliciesByTheArgumentCount)
{
    AnchorManager& anchors = *manager->GetComponent<AnchorManager>();
    if (anchors.GetNumAnchorClasses() == 0)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        demo::AddDemoAnchorClasses(root);
        test::LoadedTree tree(root);
        ASSERT_TRUE(anchors.LoadConfig(tree.block));
    }
    anchorchunk::Buffer b;
    b.floats = {2.0f, 1.0f, 8.0f, 3.0f};
    b.ints = {0};
    anchorchunk::Record bench{anchorchunk::Code("BNCH"), anchorchunk::Code("BN01")};
    bench.stringIndex = b.AddString("Scripts\\AI\\bench.lua");
    bench.position = {10.0f, 0.0f, 20.0f};
    b.anchors = {bench};
    const std::vector<uint8_t> bytes = anchorchunk::Data(b);
    ASSERT_TRUE(anchors.LoadAnchors(bytes.data(), uint32_t(bytes.size()), b.saveForm));

    TaskScript* task = Make(Job("quiet.lua", kQuiet));
    ASSERT_NE(task, nullptr);
    struct Case
    {
        const char* call;
        bool queued;
        uint32_t move, body;
    };
    const uint32_t walk = BaseNPC::MOVE_POLICY_WALK, moving = BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT;
    const Case cases[] = {
        {"self:ActAnchor('XX99')", false, 0, 0},
        {"self:ActAnchor('BN01')", true, walk, moving},
        {"self:ActAnchor('BN01', 'MOVE_POLICY_RUN')", true, BaseNPC::MOVE_POLICY_RUN, moving},
        {"self:ActAnchor('BN01', 'BODY_POLICY_SIMPLE_FIRING', 'MOVE_POLICY_RUN')", true, walk,
         BaseNPC::BODY_POLICY_SIMPLE_FIRING},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        As(task, std::string("self:ResetActions()\n") + c.call);
        ASSERT_EQ(task->GetScheduleSize() > 0, c.queued);
        if (!c.queued)
            continue;
        // The first action walks to the bench, with the policies the call named.
        const BaseNPC::PolicyStatus* status = task->GetScheduledAction(0)->m_Status;
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->dwPolicy[BaseNPC::MOVE_POLICY], c.move);
        EXPECT_EQ(status->dwPolicy[BaseNPC::BODY_POLICY], c.body);
    }
}

// Every queuing method's text, with the id of the label set before it and the flag of the section.
TEST_F(AIScriptJob, EachMethodQueuesItsActionText)
{
    TaskScript* task = Make(Job("quiet.lua", kQuiet));
    ASSERT_NE(task, nullptr);
    const std::string id = "id{" + Code("ABCD") + "}";
    const std::string f = "f{F_DEPENDS_PREVIOUS}";
    struct Case
    {
        const char* call;
        std::string text;
    };
    const Case cases[] = {
        {"self:ActAnimate('wave')", id + " " + f + "; s{STAND}; p{BODY_POLICY_SIMPLE_STANDING}; a{'wave'}"},
        {"self:ActAnimate('wave', -1)", id + " " + f + "; s{STAND}; p{BODY_POLICY_SIMPLE_STANDING}; a{'wave'}"},
        {"self:ActAnimate('wave', 3.5)",
         id + " " + f + "; s{STAND}; st{3.500}; p{BODY_POLICY_SIMPLE_STANDING}; a{'wave'}"},
        {"self:ActWalkTo({ x = 1, y = 2, z = 3 })",
         id + "; " + f + "; phrl{1.000, 2.000, 3.000}; p{MOVE_POLICY_WALK, BODY_POLICY_SIMPLE_MOVEMENT}"},
        {"self:ActWalkTo(7)", id + "; " + f + "; phrg{7}; p{MOVE_POLICY_WALK, BODY_POLICY_SIMPLE_MOVEMENT}"},
        {"self:ActWalkTo(1.5, 0, 2)",
         id + "; " + f + "; phrl{1.500, 0.000, 2.000}; p{MOVE_POLICY_WALK, BODY_POLICY_SIMPLE_MOVEMENT}"},
        {"self:ActRunTo(4)", id + "; " + f + "; phrg{4}; p{MOVE_POLICY_RUN, BODY_POLICY_SIMPLE_MOVEMENT}"},
        {"self:ActWalkToPos({ x = 5, y = 0, z = -2 })",
         id + "; " + f + "; path{5.000, 0.000, -2.000}; p{MOVE_POLICY_WALK, BODY_POLICY_SIMPLE_MOVEMENT}"},
        {"self:ActRunToPos({ x = 5, y = 0, z = -2 })",
         id + "; " + f + "; path{5.000, 0.000, -2.000}; p{MOVE_POLICY_RUN, BODY_POLICY_SIMPLE_MOVEMENT}"},
        {"self:ActTurn({ x = 3, y = 0, z = 4 })",
         id + "; f{F_DEPENDS_PREVIOUS, F_STOP_ON_SET_DIRECTION}; s{STAND}; p{STAND_POLICY_NORMAL, "
              "BODY_POLICY_SIMPLE_ROTATION}; st{1.0}; td{0.600, 0.000, 0.800}"},
        {"self:ActTurn({ x = 0, y = 0, z = 0 })",
         id + "; f{F_DEPENDS_PREVIOUS, F_STOP_ON_SET_DIRECTION}; s{STAND}; p{STAND_POLICY_NORMAL, "
              "BODY_POLICY_SIMPLE_ROTATION}; st{1.0}; td{0.000, 0.000, 0.000}"},
        {"self:ActTurn(3)", id + "; f{F_DEPENDS_PREVIOUS, F_STOP_ON_SET_DIRECTION}; s{STAND}; "
                                 "p{STAND_POLICY_NORMAL, BODY_POLICY_SIMPLE_ROTATION}; st{1.0}; tdrg{3}"},
        {"self:ActWait(2)", id + "; " + f + "; s{STAND}; p{STAND_POLICY_NORMAL, BODY_POLICY_SIMPLE_STANDING}; st{2.000};"},
        {"self:ActWait(2, 'BODY_POLICY_SIMPLE_ROTATION')",
         id + "; " + f + "; s{STAND}; p{STAND_POLICY_NORMAL, BODY_POLICY_SIMPLE_ROTATION}; st{2.000};"},
        {"self:ActWaitKneel(1.5)", id + "; " + f + "; s{STAND}; p{STAND_POLICY_KNEEL}; st{1.500};"},
        {"self:ActLoad(3, 'a')", id + "; cmd{load, 3, 'a', ''}"},
        {"self:ActLoad(3, 'a', 'b')", id + "; cmd{load, 3, 'a', 'b'}"},
        // Four strings after self already make the eight-slot form.
        {"self:ActCommand('go', '', '', '')", id + "; " + f + "; cmd{'go', '', '', '', '', '', '', ''};"},
        {"self:ActCommand('say', 'hi', 'x', 'y', 'z', 'a', 'b', 'c')",
         id + "; " + f + "; cmd{'say', 'hi', 'x', 'y', 'z', 'a', 'b', 'c'};"},
        {"self:ActComputeTarget(2, -1, 'near')", id + "; " + f + "; cmd{'compute_target', '2', '-1', 'near'};"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        As(task, std::string("self:ResetActions()\nself:ActLabel('ABCD')\n") + c.call);
        ASSERT_EQ(task->GetScheduleSize(), 1u) << LogText();
        EXPECT_TRUE(IsText(Last(task), c.text));
        EXPECT_EQ(task->GetPendingLabel(), -1) << "the label is taken";
    }
    // ActAction queues its text as it is and leaves the label for the next action.
    As(task, "self:ResetActions()\nself:ActLabel('KEEP')\nself:ActAction('id{9}; st{1.0}')");
    EXPECT_TRUE(IsText(Last(task), "id{9}; st{1.0}"));
    EXPECT_EQ(task->GetPendingLabel(), int32_t(StringToFourCC("KEEP")));
}

// A label names only the next action; EXCEPT and FINALLY switch the flag until the next section
// or ResetActions, which keeps a pending label.
TEST_F(AIScriptJob, LabelsAndSectionsShapeTheIdsAndFlags)
{
    TaskScript* task = Make(Job("quiet.lua", kQuiet));
    ASSERT_NE(task, nullptr);
    const std::string counter = std::to_string(task->TakeActionId());
    As(task, "self:ActLabel('WALK')\nself:ActWalkTo(5)\nself:ActWalkTo(6)\n"
             "self:ActLabel('except')\nself:ActWait(1)\nself:ActWait(2)\n"
             "self:ActLabel('FINALLY')\nself:ActWait(3)\n"
             "self:ActLabel('NEXT')\nself:ResetActions()");
    EXPECT_EQ(task->GetScheduleSize(), 0u);
    EXPECT_EQ(task->GetPendingLabel(), int32_t(StringToFourCC("NEXT"))) << "ResetActions keeps the label";
    As(task, "self:ActWait(4)");
    EXPECT_TRUE(IsText(Last(task), "id{" + Code("NEXT") +
                                       "}; f{F_DEPENDS_PREVIOUS}; s{STAND}; p{STAND_POLICY_NORMAL, "
                                       "BODY_POLICY_SIMPLE_STANDING}; st{4.000};"));

    As(task, "self:ResetActions()\nself:ActLabel('WALK')\nself:ActWalkTo(5)\nself:ActWalkTo(6)\n"
             "self:ActLabel('except')\nself:ActWait(1)\nself:ActWait(2)\nself:ActLabel('FINALLY')\nself:ActWait(3)");
    ASSERT_EQ(task->GetScheduleSize(), 5u);
    const std::string walk = "; phrg{%}; p{MOVE_POLICY_WALK, BODY_POLICY_SIMPLE_MOVEMENT}";
    auto Walk = [&](const std::string& id, const char* reg)
    {
        std::string text = "id{" + id + "}; f{F_DEPENDS_PREVIOUS}" + walk;
        text.replace(text.find('%'), 1, reg);
        return text;
    };
    auto Wait = [](const std::string& id, const char* flag, const char* seconds)
    {
        return "id{" + id + "}; f{" + flag + "}; s{STAND}; p{STAND_POLICY_NORMAL, BODY_POLICY_SIMPLE_STANDING}; st{" +
               seconds + "};";
    };
    EXPECT_TRUE(IsText(task->GetScheduledAction(0), Walk(Code("WALK"), "5")));
    EXPECT_TRUE(IsText(task->GetScheduledAction(1), Walk(counter, "6")));
    EXPECT_TRUE(IsText(task->GetScheduledAction(2), Wait(Code("exce"), "F_PREVIOUS_FAILED", "1.000")));
    EXPECT_TRUE(IsText(task->GetScheduledAction(3), Wait(counter, "F_PREVIOUS_FAILED", "2.000")));
    EXPECT_TRUE(IsText(task->GetScheduledAction(4), Wait(Code("FINA"), "''", "3.000")));
    As(task, "self:ResetActions()\nself:ActWait(1)");
    EXPECT_TRUE(IsText(Last(task), Wait(counter, "F_DEPENDS_PREVIOUS", "1.000")));
}

// The job's OnInit queues its actions when the task starts; the guard walks the short way,
// turns and runs the command, which calls back into the script.
TEST_F(AIScriptJob, AJobsFirstActionsAreQueuedAndCarriedOut)
{
    TaskScript* task = Make(Job("walk.lua", kJob));
    ASSERT_NE(task, nullptr);
    tasks.pop_back(); // the schedule owns it now
    ASSERT_EQ(guard->PushTask(task, nullptr), task);
    guard->PostStep();
    ASSERT_EQ(guard->GetCurrentTask(), static_cast<IDifficultTask*>(task));
    ASSERT_EQ(task->GetScheduleSize(), 3u) << LogText();
    const std::string counter = std::to_string(task->TakeActionId());
    EXPECT_TRUE(IsText(task->GetScheduledAction(0), "id{" + Code("WALK") +
                                                        "}; f{F_DEPENDS_PREVIOUS}; phrl{1.500, 0.000, 0.000}; "
                                                        "p{MOVE_POLICY_WALK, BODY_POLICY_SIMPLE_MOVEMENT}"));
    EXPECT_TRUE(IsText(task->GetScheduledAction(1), "id{" + counter +
                                                        "}; f{F_DEPENDS_PREVIOUS, F_STOP_ON_SET_DIRECTION}; s{STAND}; "
                                                        "p{STAND_POLICY_NORMAL, BODY_POLICY_SIMPLE_ROTATION}; st{1.0}; "
                                                        "td{0.600, 0.000, 0.800}"));
    EXPECT_TRUE(IsText(task->GetScheduledAction(2),
                       "id{" + counter + "}; f{F_DEPENDS_PREVIOUS}; cmd{'call', 'Note', '0', '1', '', '', '', ''};"));

    // The walk waits for its path; the path manager finds none needed for 1.5: the walk arrives.
    for (int i = 0; i < 3; ++i)
    {
        SetAITime(GetAITime() + 0.1f);
        task->Update();
    }
    task->SetPath(nullptr);
    for (int i = 0; i < 30 && Run("out = tostring(over)") == "nil"; ++i)
    {
        SetAITime(GetAITime() + 0.1f);
        task->Update();
    }
    EXPECT_EQ(Run("out = tostring(noted)"), "1") << "the command called the script";
    EXPECT_EQ(Run("out = tostring(over)"), "true") << "no action failed";
    const utility::Variant* answer = task->PeekRegister(0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Type, utility::Variant::VARIANT_TYPE_INT);
}

// The task's parameters, start parameters, registers and state through the methods.
TEST_F(AIScriptJob, ParametersRegistersAndTheState)
{
    TaskScript* task = Make(Job("quiet.lua", kQuiet));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(As(task, "out = '[' .. self:GetState() .. ']'"), "[]") << "no state before Init";
    EXPECT_EQ(As(task, "local t = self:GetInitParams() local n = 0 for k, v in t do n = n + 1 end out = n"), "0");
    EXPECT_EQ(As(task, "out = tostring(self:GetParam('missing'))"), "nil");
    EXPECT_EQ(As(task, "self:SetParam('Count', 3)\nself:SetParam('name', 'abc')\n"
                       "out = self:GetParam('count') .. self:GetParam('NAME')"),
              "3abc");
    // A handle of a live object stays that object; anything else a script makes up is nothing.
    EXPECT_EQ(As(task, "self:SetParam('who', AI.FindNPC('GRD1'))\nout = tostring(self:GetParam('who') == "
                       "AI.FindNPC('GRD1'))"),
              "true");
    As(task, "self:SetTaskState('can_go_aside', 'true')\nself:SetTaskState('dc_state', 'WAIT')");
    EXPECT_TRUE(task->CanGoAside(nullptr));
    EXPECT_EQ(task->GetDecamouflageState(), 0) << "names and values are compared with their case";

    // Registers: made on the first write, read back; outside 0 to 7 or before they exist, the
    // script gets an error.
    EXPECT_EQ(As(task, "out = tostring(pcall(function() return self:GetActRegister(0) end))"), "false");
    EXPECT_EQ(task->PeekRegister(0), nullptr);
    EXPECT_EQ(As(task, "self:SetActRegister(7, 'seven')\nself:SetActRegister(0, { x = 1, y = 2, z = 3 })\n"
                       "local v = self:GetActRegister(0)\nout = self:GetActRegister(7) .. v.x .. v.z ..\n"
                       "  tostring(self:GetActRegister(3))"),
              "seven13nil");
    for (const char* call : {"self:SetActRegister(8, 1)", "self:SetActRegister(-1, 1)", "self:GetActRegister(8)"})
    {
        SCOPED_TRACE(call);
        EXPECT_EQ(As(task, std::string("out = tostring(pcall(function() ") + call + " end))"), "false");
    }
    EXPECT_EQ(As(task, "out = tostring(self:LoadLogic('none'))"), "false");
    EXPECT_STREQ(task->GetLogicName(), "none");
}

// A self that names no live script task is refused with the bad-arguments report: the method
// queues nothing and answers nothing. Wrong arguments to a live self are reported once and the
// method goes on with what the reads give.
TEST_F(AIScriptJob, ForgedSelvesAndWrongArgumentsAreRefused)
{
    TaskScript* task = Make(Job("quiet.lua", kQuiet));
    ASSERT_NE(task, nullptr);
    const std::string instance = task->GetInstanceTable();
    Run("kept = " + instance);
    struct Case
    {
        const char* what;
        std::string chunk;
        uint32_t queued;
    };
    const Case cases[] = {
        {"a foreign table", "Job.ActWalkTo({}, 7)", 0},
        {"a made-up handle", "Job.ActWalkTo({ Object = AI.FindNPC('GRD1') }, 7)", 0},
        {"the actor's handle as Object", "local t = { Object = " + instance + ".Parent } Job.ActWalkTo(t, 7)", 0},
        {"a number as Object", "Job.ActWalkTo({ Object = 12345 }, 7)", 0},
        {"no arguments at all", "Job.ActWalkTo()", 0},
        {"a state of no string", instance + ":GetParam({})", 0},
        {"a string instead of a number", instance + ":ActWalkTo('x')", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t before = CountLogged("has inproper arguments");
        Run(c.chunk);
        EXPECT_EQ(task->GetScheduleSize(), c.queued);
        EXPECT_EQ(CountLogged("has inproper arguments"), before + 1) << LogText();
    }
    // A method with a result gives none after the report.
    EXPECT_EQ(Run("local n = 0 local function count(...) n = arg.n end count(Job.GetState({})) out = n"), "0");

    // The instance table a script kept after its task went away names nothing.
    guard->GetTaskSchedule()->Clear();
    for (TaskScript*& t : tasks)
        if (t == task)
            t = nullptr;
    task->DeleteThis();
    const size_t before = CountLogged("has inproper arguments");
    Run("kept:ActWalkTo(7)");
    EXPECT_EQ(CountLogged("has inproper arguments"), before + 1);
}

// Texts that would end or split their action are refused with a warning; a command text past its
// 128-byte buffer fails instead of being cut.
TEST_F(AIScriptJob, TextsThatWouldBreakTheirActionAreRefused)
{
    TaskScript* task = Make(Job("quiet.lua", kQuiet));
    ASSERT_NE(task, nullptr);
    const std::string long31(31, 'x');
    struct Case
    {
        const char* what;
        std::string call;
        bool queued;
    };
    const Case cases[] = {
        {"an apostrophe in a name", "self:ActAnimate(\"it's\")", false},
        {"a brace in a name", "self:ActAnimate('a}; cmd{exit')", false},
        {"a ';' in a command", "self:ActCommand('say', 'a;b', '', '')", false},
        {"a line break in a load", "self:ActLoad(1, 'a\\nb')", false},
        {"a query with a quote", "self:ActComputeTarget(1, -1, \"a'b\")", false},
        {"a policy list in a wait", "self:ActWait(1, 'BODY_POLICY_SIMPLE_STANDING, MOVE_POLICY_RUN')", false},
        {"a plain name", "self:ActAnimate('wave_2')", true},
        // 8 * 33 + 30 characters: past the command's 127.
        {"a command past its buffer",
         "local s = '" + long31 + "' self:ActCommand(s, s, s, s, s, s, s, s)", false},
        {"a command that fits", "self:ActCommand('" + long31 + "', 'b', 'c', 'd')", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t warnings = CountLogged("WARNING: ScriptJob.");
        As(task, "self:ResetActions()\n" + c.call);
        EXPECT_EQ(task->GetScheduleSize(), c.queued ? 1u : 0u);
        EXPECT_EQ(CountLogged("WARNING: ScriptJob."), warnings + (c.queued ? 0 : 1)) << LogText();
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
