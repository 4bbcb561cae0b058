// The actor functions of the script table "AI", called from Lua on guards of a started level
// AI: argument checks, handles, tasks and their parameters, attention, identifiers, memory and
// the per-player records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AI/actors/AI_ActorScript.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_NavigationLevelAI.h"
#include "AI/perception/AI_PerceptionLevelAI.h"
#include "AI/tactics/AI_TacticsLevelAI.h"
#include "AI/tasks/AI_TasksLevelAI.h"
#include "AI/tests/AI_ActorScriptFixture.h"
#include "AI/foundation/ai_common.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::ActorAccess;
using testkit::ScriptedTask;

// Adds nothing to its base: the guards, the player, the manager, the Lua host and the captured
// output used below come from the shared fixture, so a change there reaches every test here.
class AIActorScript : public testkit::ActorScriptTest
{
};

TEST_F(AIActorScript, TheTableHoldsEveryFunctionAndTheConstants)
{
    const ScriptFunctionList* list = GetActorScriptFunctions();
    uint32_t n = 0;
    // The list ends at the entry with a null name, so n stops at the number of real entries. Each
    // name is looked up from Lua, which also fails for a function that is listed but not
    // registered under AI.
    for (; list[n].name != nullptr; ++n)
        EXPECT_EQ(Run(std::string("g = type(AI.") + list[n].name + ")"), "function") << list[n].name;
    // Adding or removing a list entry without changing ACTOR_SCRIPT_FUNCTIONS fails here.
    EXPECT_EQ(n, ACTOR_SCRIPT_FUNCTIONS);
    // Lua joins the numbers as text, so "012" pins the values 0, 1 and 2 in that order. Scripts
    // may pass them as bare numbers, as the DirtyChangeAttention calls further down do.
    EXPECT_EQ(Run("g = AI.ATTENTION_RELAX .. AI.ATTENTION_GUARDER .. AI.ATTENTION_ALARM"), "012");
    // One result each, nothing more.
    for (const char* call :
         {"AI.GetPosition(guard_a)", "AI.IsSleeping(guard_a)", "AI.GetTacticalGroup(guard_a)"})
        EXPECT_EQ(Run(std::string("local a, b = ") + call + "\n g = tostring(a != nil) .. tostring(b)"),
                  "truenil")
            << call;
}

TEST_F(AIActorScript, TacticalGroupAndVoiceTemplate)
{
    // Without neighbours the answer is still a table, an empty one; a nil answer would make t[1] a
    // Lua error.
    EXPECT_EQ(Run("local t = AI.GetTacticalGroup(guard_a)\n g = tostring(t[1])"), "nil");
    // Guard 2 is added before guard 1, so "GRD2GRD1" cannot come from the order in which the
    // guards were created. The nil at t[3] shows that the asking guard is not in his own group.
    m_Guards[0]->GetTacticalData()->AddNeighbour(m_Guards[2], 5.0f);
    m_Guards[0]->GetTacticalData()->AddNeighbour(m_Guards[1], 8.0f);
    EXPECT_EQ(Run("local t = AI.GetTacticalGroup(guard_a)\n"
                  "g = AI.GetUID(t[1]) .. AI.GetUID(t[2]) .. tostring(t[3])"),
              "GRD2GRD1nil");
    // Even a nil actor yields a table, so a script can index the answer without testing it first.
    EXPECT_EQ(Run("g = type(AI.GetTacticalGroup(nil))"), "table");

    // A name the sound system does not know leaves the guard without a voice template.
    alignas(16) static char stand_in[256];
    // The buffer only lends a non-null address. Were the template null from the start, the check
    // below would pass even if the call did nothing.
    m_Guards[1]->SetVoiceTemplate(reinterpret_cast<VoiceTemplate*>(stand_in));
    Run("AI.SetVoiceTemplate(guard_b, 'no_such_voice')");
    EXPECT_EQ(m_Guards[1]->GetVoiceTemplate(), nullptr);
}

TEST_F(AIActorScript, BadArgumentsAreReportedAndTheCallGoesOn)
{
    // A table where the task name goes: the call is reported, runs no task and answers false.
    EXPECT_EQ(Run("g = tostring(AI.RunTask(guard_a, {}, {}))"), "false");
    // Looks at the queue of new tasks, not at the current task: no PostStep has run yet, so a task
    // accepted by mistake would still be waiting there.
    EXPECT_TRUE(m_Guards[0]->GetTaskSchedule()->GetNumNewTasks() == 0);
    EXPECT_TRUE(Logged("WARNING: ")) << m_Out.All();
    // The report may arrive in the captured output or in the log; either one is accepted.
    EXPECT_TRUE(m_Out.Has("AI.RunTask") || Logged("AI.RunTask"));
    // The bare names of the memory functions are their report names.
    EXPECT_EQ(Run("g = tostring(AI.FindMemory(guard_a))"), "nil");
    EXPECT_TRUE(m_Out.Has("<FindMemory>") || Logged("<FindMemory>"));
    // Without an actor: RunScriptTask answers 0, RunTask nothing, IsSleeping false.
    EXPECT_EQ(Run("g = AI.RunScriptTask(nil, 'a.lua', 'neutral')"), "0");
    EXPECT_EQ(Run("g = tostring(AI.RunTask(nil, 'TASK_LOOK'))"), "nil");
    EXPECT_EQ(Run("g = tostring(AI.IsSleeping(nil))"), "false");
    for (const char* call :
         {"AI.Patrol(nil, 'patrol')", "AI.SetEnemy(nil, player)", "AI.TaskCommand(nil, 'a', 'b', 'c')",
          "AI.TestConfigFlag(nil, 'move_body')", "AI.GetAttention(nil)", "AI.GetPosition(nil)"})
        EXPECT_EQ(Run(std::string("g = tostring(") + call + ")"), "nil") << call;
    // A path the level does not have: no task, a warning.
    EXPECT_EQ(Run("g = tostring(AI.Patrol(guard_a, 'no_path', {speed = 2}))"), "false");
    // A missing path gives false, while a nil actor above gives nil. A Lua condition treats the
    // two alike; only a direct comparison or tostring tells them apart.
    EXPECT_TRUE(Logged("WARNING: Can't create path <no_path>"));
    // With an actor the answer is a boolean, while the nil actor above got the number 0, which
    // counts as true in a Lua condition. Only the type is pinned here, not the value.
    EXPECT_EQ(Run("g = type(AI.RunScriptTask(guard_a, 'scripts:none.lua', 'neutral'))"), "boolean");
}

// Every function of both tables goes on after a mismatch with whatever its reads give: no call
// with arguments of the wrong kind or number ends the program or leaves a broken state.
TEST_F(AIActorScript, EveryFunctionGoesOnSafelyAfterAMismatch)
{
    // The names come from all eight function lists. They are all looked up in the one Lua table
    // AI, so a list that was not registered there would show up as type "nil" below.
    std::vector<std::string> names;
    for (const ScriptFunctionList* list :
         {GetActorScriptFunctions(), ManagerScript::GetScriptFunctions(), GetWorldScriptFunctions(),
          GetSelectScriptFunctions(), GetNavigationScriptFunctions(), GetPerceptionScriptFunctions(),
          GetTacticsScriptFunctions(), GetTasksScriptFunctions()})
        for (uint32_t i = 0; list[i].name != nullptr; ++i)
            names.push_back(list[i].name);
    // Demands more names than the actor list alone supplies, so the loop cannot pass with the
    // seven other lists all empty.
    ASSERT_GT(names.size(), size_t(ACTOR_SCRIPT_FUNCTIONS));
    // The lists cover no arguments, single values of each wrong kind, wrong orders and too many
    // values. Those starting with guard_b carry a real actor, so a function that takes one gets
    // past that argument and on to reading the later ones.
    const char* const argumentLists[] = {
        "",
        "nil",
        "{}",
        "'x'",
        "1.5",
        "true",
        "{}, {}, {}",
        "'x', 'y', 'z', 'w'",
        "guard_b, {}",
        "guard_b, true, 'x'",
        "guard_b, 'x', {}, 1.5",
        "'x', {}",
        "'x', 1.5, nil, {}",
        "1, 'x'",
        "{x = 1}, 'x', true",
        "nil, nil, nil, nil, nil, nil, nil, nil, nil, nil",
    };
    for (const std::string& name : names)
        for (const char* args : argumentLists)
        {
            SCOPED_TRACE(name + "(" + args + ")");
            // The comma belongs to the argument text: "" gives pcall(f) with no argument at all,
            // while "nil" gives pcall(f, nil) with one. The two differ for a function that counts
            // its arguments.
            const std::string call = std::string(*args != '\0' ? ", " : "") + args;
            // The result of pcall is not checked, so a function may raise a Lua error. What counts
            // is that the chunk reaches its last line and sets g; a missing function would give
            // "nil" there.
            EXPECT_EQ(Run("local f = AI." + name + "\n local done = pcall(f" + call + ")\n g = type(f)"),
                      "function")
                << m_Out.All();
        }
    // One such report is enough to show that the calls above really ran into the argument checks.
    EXPECT_TRUE(m_Out.Has("has inproper arguments")) << m_Out.All();
    // The table still answers.
    EXPECT_EQ(Run("g = AI.GetUID(guard_a)"), "GRD0");
}

TEST_F(AIActorScript, StaleForgedAndWrongKindHandlesNameNoActor)
{
    // Both globals are light userdata: one made from a plain number, the other from the address of
    // a living guard. Each lua_settable pops its key and value, so the stack ends as it began.
    lua_State* L = m_Host->GetState();
    lua_pushstring(L, "forged");
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(0x7fff1234u)));
    lua_settable(L, LUA_GLOBALSINDEX);
    lua_pushstring(L, "address");
    lua_pushlightuserdata(L, static_cast<::Vesk::ILuaObject*>(m_Guards[0]));
    lua_settable(L, LUA_GLOBALSINDEX);
    // The control case: a proper handle gives 0, so the nil answers below are due to the handle
    // and not to the function.
    EXPECT_EQ(Run("g = tostring(AI.GetAttention(guard_a))"), "0");
    for (const char* who : {"forged", "address"})
        EXPECT_EQ(Run(std::string("g = tostring(AI.GetAttention(") + who + "))"), "nil") << who;

    // The player's handle is no actor.
    EXPECT_EQ(Run("g = tostring(AI.GetAttention(player))"), "nil");

    // A guard that went away leaves a stale handle.
    m_Manager->RemoveActor(&m_Clients[3]);
    // The removed guard must not be reached through the fixture's pointer any more. The Lua global
    // guard_d is left alone, since its old handle is what the next line tests.
    m_Guards[3] = nullptr;
    EXPECT_EQ(Run("g = tostring(AI.GetUID(guard_d))"), "nil");
}

TEST_F(AIActorScript, RunTaskPassesParametersOnlyWithATable)
{
    // RunTask hands the task over and PostStep makes it current, so each step below calls PostStep
    // and then fetches the task pointer again. A pointer kept from the previous step would show
    // the wrong task.
    Actor* guard = m_Guards[0];
    ASSERT_EQ(Run("g = tostring(AI.RunTask(guard_a, 'TASK_LOOK'))"), "true");
    guard->PostStep();
    auto* task = static_cast<ScriptedTask*>(guard->GetCurrentTask());
    ASSERT_NE(task, nullptr);
    EXPECT_FALSE(task->readParams); // two arguments: the declaration's own parameters (none here)

    // An empty table still counts as given: the parameters are read and come out with size 0.
    // Patrol treats an empty table differently, as the next test shows.
    ASSERT_EQ(Run("g = tostring(AI.RunTask(guard_a, 'TASK_GUARD', {}))"), "true");
    guard->PostStep();
    task = static_cast<ScriptedTask*>(guard->GetCurrentTask());
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(task->readParams);
    EXPECT_EQ(task->given.Size(), 0u);

    // Eight entries go in and five arrive: time, count, name, on and at. Dropped are half, which
    // has no z and so is no vector, the entry with the numeric key 1, and f, whose value is a
    // function.
    ASSERT_EQ(Run("g = tostring(AI.RunTask(guard_a, 'TASK_LOOK', {time = 2.5, count = 3, name = 'gate',"
                  " on = true, at = {x = 1, y = 2, z = 3}, half = {x = 1, y = 2}, [1] = 'skipped',"
                  " f = print}))"),
              "true");
    guard->PostStep();
    task = static_cast<ScriptedTask*>(guard->GetCurrentTask());
    ASSERT_NE(task, nullptr);
    const utility::VariantTableParams& p = task->given;
    EXPECT_EQ(p.Size(), 5u);
    ASSERT_NE(p.Find("time"), nullptr);
    EXPECT_EQ(p.Find("time")->value.Type, utility::Variant::VARIANT_TYPE_FLOAT);
    EXPECT_FLOAT_EQ(p.Find("time")->value.GetFloat(), 2.5f);
    // Lua writes both as plain numbers, and the value picks the type: 3 is whole and arrives as
    // INT, 2.5 as FLOAT. Code that reads a parameter has to allow for this.
    EXPECT_EQ(p.Find("count")->value.Type, utility::Variant::VARIANT_TYPE_INT);
    EXPECT_STREQ(p.Find("name")->value.GetString(), "gate");
    EXPECT_EQ(p.Find("on")->value.Type, utility::Variant::VARIANT_TYPE_BOOL);
    EXPECT_EQ(p.Find("at")->value.GetVector3(), Vector3(1, 2, 3));
    EXPECT_EQ(p.Find("half"), nullptr);

    EXPECT_EQ(Run("g = tostring(AI.RunTask(guard_a, 'NO_SUCH_TASK'))"), "false");
}

// Patrol reads its table only as the third argument, and passes it only when it has entries.
TEST_F(AIActorScript, PatrolPassesParametersOnlyFromATableWithEntries)
{
    pathchunk::Chunk chunk;
    chunk.points = {{0, 0, 0}, {10, 0, 0}};
    chunk.paths = {{"north", 0, 2, 0}};
    const std::vector<uint8_t> body = chunk.Body();
    // The path has to be in the level before Patrol is called; for an unknown path it answers
    // false and starts no task.
    ASSERT_TRUE(m_Manager->GetComponent<PathManager>()->LoadStaticPathsFromBytes(body.data(), body.size()));
    struct Case
    {
        const char* call;
        bool read;
        uint32_t count;
    };
    // The first table has two entries, so two parameters arrive. The empty table behaves like no
    // table at all: readParams stays false, where RunTask would set it.
    const Case cases[] = {
        {"g = tostring(AI.Patrol(guard_a, 'north', {speed = 2, run = true}))", true, 2},
        {"g = tostring(AI.Patrol(guard_a, 'north', {}))", false, 0},
        {"g = tostring(AI.Patrol(guard_a, 'north'))", false, 0},
    };
    Actor* guard = m_Guards[0];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        // Empties the schedule so that the task examined below belongs to this case and not to the
        // one before, whose parameters would otherwise be read again.
        guard->GetTaskSchedule()->Clear();
        ASSERT_EQ(Run(c.call), "true");
        guard->PostStep();
        auto* task = static_cast<ScriptedTask*>(guard->GetCurrentTask());
        ASSERT_NE(task, nullptr);
        EXPECT_STREQ(task->GetDeclaration()->m_Name.Get(), "TASK_PATROL");
        EXPECT_EQ(task->readParams, c.read);
        EXPECT_EQ(task->given.Size(), c.count);
    }
}

// Synchronize pairs two different guards: the attention of an alarmed guard reaches a relaxed
// one beside him, while a guard paired with himself is left as he is.
TEST_F(AIActorScript, SynchronizePairsTwoDifferentGuards)
{
    Actor* alarmed = m_Guards[0];
    Actor* calm = m_Guards[1];
    for (Actor* guard : {alarmed, calm})
    {
        // The properties are handed out as const, so the cast is needed to set them. With all bits
        // of m_SynchronizeMask set, zero is the one m_Mask that shares no bit with it, hence the
        // change of 0 to 1.
        auto* p = const_cast<ActorProperties*>(guard->GetProperties());
        ASSERT_NE(p, nullptr);
        p->m_SynchronizeMask = 0xFFFFFFFFu;
        p->m_SynchInfoMask |= ActorProperties::F_SYNCH_ATTENTION;
        if (p->m_Mask == 0)
            p->m_Mask = 1;
        ActorAccess::Place(guard, Vector3(0, 0, 0), 1);
    }
    alarmed->SetAttention(ATTENTION_ALARM, SOURCE_COMBAT_ACTION);
    // The self pairing has to come first, while guard_b is still relaxed. After the real pairing
    // his attention is already raised and this check could show nothing.
    Run("AI.Synchronize(guard_b, guard_b, false)");
    EXPECT_EQ(calm->GetAttention(), int32_t(ATTENTION_RELAX));
    Run("AI.Synchronize(guard_b, guard_a, false)");
    // Asks only for more than relaxed, so either higher level passes; how much of the alarm is
    // carried over is not fixed here.
    EXPECT_GT(calm->GetAttention(), int32_t(ATTENTION_RELAX));
}

TEST_F(AIActorScript, TaskQueriesAndCommands)
{
    Actor* guard = m_Guards[0];
    EXPECT_EQ(Run("g = tostring(AI.GetTask(guard_a))"), "nil");
    EXPECT_EQ(Run("g = tostring(AI.IsDefault(guard_a))"), "false");
    ScriptedTask* task = Start(guard, "TASK_GUARD");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Run("g = AI.GetTask(guard_a) .. ':' .. AI.GetTaskState(guard_a)"), "TASK_GUARD:Start");
    Run("AI.ChangeTaskState(guard_a, 'Walk', 1.5)");
    EXPECT_EQ(task->state, "Walk");
    EXPECT_FLOAT_EQ(task->stateDelay, 1.5f);
    // Leaving out the delay sets it to 0 and does not keep the 1.5 of the previous call.
    Run("AI.ChangeTaskState(guard_a, 'Stand')");
    EXPECT_FLOAT_EQ(task->stateDelay, 0.0f);
    EXPECT_EQ(Run("g = tostring(AI.TaskCommand(guard_a, 'open', 'a', 'b'))"), "true");
    EXPECT_EQ(task->lastCommand, "open|a|b");

    // "relaxed" in any case: the declaration's flag while the guard is relaxed.
    EXPECT_EQ(Run("g = tostring(AI.IsDefault(guard_a, 'RELAXED'))"), "true");
    EXPECT_EQ(Run("g = tostring(AI.IsDefault(guard_a))"), "false");
    // Until now the task's own flag was false, so the "RELAXED" answer came from the declaration.
    // From here on the task itself says default, and an unknown word such as 'other' is treated
    // like no word.
    task->isDefault = true;
    EXPECT_EQ(Run("g = tostring(AI.IsDefault(guard_a, 'other'))"), "true");
    // The task's flag is still true, yet 'relaxed' now answers false: with that word the guard's
    // attention decides, and the task's own flag is no fallback.
    guard->ChangeAttention(ATTENTION_GUARDER, SOURCE_DIRTY);
    EXPECT_EQ(Run("g = tostring(AI.IsDefault(guard_a, 'relaxed'))"), "false");

    // HasTask: an unknown declaration is logged and answers nothing; a known one without a task
    // is false.
    EXPECT_EQ(Run("g = tostring(AI.HasTask(guard_a, 'TASK_GUARD'))"), "true");
    EXPECT_EQ(Run("g = tostring(AI.HasTask(guard_a, 'TASK_LOOK'))"), "false");
    EXPECT_EQ(Run("g = tostring(AI.HasTask(guard_a, 'TASK_NONE'))"), "nil");
    EXPECT_TRUE(Logged("Error: Can't find task id TASK_NONE"));
    Run("AI.FailTask(guard_a, 'TASK_NONE')");
    EXPECT_TRUE(Logged("WARNING: Can't find task id <TASK_NONE> for actor <"));

    // A follow task keeps its pause as a DWORD parameter.
    EXPECT_EQ(Run("g = tostring(AI.EnableFollowActorPause(guard_a, true))"), "false");
    // The same call answered false a moment ago; the pause can be set only once the task counts as
    // a follow task.
    task->follow = true;
    EXPECT_EQ(Run("g = tostring(AI.EnableFollowActorPause(guard_a, true))"), "true");
    EXPECT_EQ(Run("g = tostring(AI.IsFollowActorPause(guard_a))"), "true");
    Run("AI.EnableFollowActorPause(guard_a, false)");
    EXPECT_EQ(Run("g = tostring(AI.IsFollowActorPause(guard_a))"), "false");

    // FailTask and FailTaskID mark the task failed; the next change takes it off.
    Run("AI.FailTask(guard_a, 'TASK_GUARD')");
    guard->PostStep();
    EXPECT_EQ(Run("g = tostring(AI.HasTask(guard_a, 'TASK_GUARD'))"), "false");
    task = Start(guard, "TASK_LOOK");
    ASSERT_NE(task, nullptr);
    // Takes the id of the last entry in the schedule, the task just started. The id plus 100
    // matches no task here, so the first call must leave TASK_LOOK running and the second must end
    // it.
    const uint32_t id = guard->GetTaskSchedule()->GetTask(guard->GetTaskSchedule()->GetNumTasks() - 1).Id;
    Run("AI.FailTaskID(guard_a, " + std::to_string(id + 100) + ")");
    guard->PostStep();
    EXPECT_EQ(Run("g = tostring(AI.GetTask(guard_a))"), "TASK_LOOK");
    Run("AI.FailTaskID(guard_a, " + std::to_string(id) + ")");
    guard->PostStep();
    EXPECT_EQ(Run("g = tostring(AI.GetTask(guard_a))"), "nil");
}

TEST_F(AIActorScript, DirtyChangeAttentionChoosesItsSource)
{
    Actor* guard = m_Guards[1];
    struct Case
    {
        const char* call;
        int32_t attention;
        uint32_t source;
    };
    // Without a third argument the source is SOURCE_DIRTY_ONCE, the same as with true; only an
    // explicit false selects SOURCE_DIRTY.
    const Case cases[] = {
        {"AI.DirtyChangeAttention(guard_b, 2)", ATTENTION_ALARM, SOURCE_DIRTY_ONCE},
        {"AI.DirtyChangeAttention(guard_b, 1, false)", ATTENTION_GUARDER, SOURCE_DIRTY},
        {"AI.DirtyChangeAttention(guard_b, 2, true)", ATTENTION_ALARM, SOURCE_DIRTY_ONCE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        // Each case starts relaxed and with a source that no case expects, so both values read
        // afterwards must come from the call.
        guard->SetAttention(ATTENTION_RELAX, SOURCE_UNKNOWN);
        Run(c.call);
        EXPECT_EQ(guard->GetAttention(), c.attention);
        EXPECT_EQ(guard->GetAttentionSource(), c.source);
    }
    // An attention past the three levels changes nothing.
    Run("AI.DirtyChangeAttention(guard_b, 3)");
    // The level 2 is left over from the last case of the loop; the refused 3 neither raises nor
    // resets it.
    EXPECT_EQ(guard->GetAttention(), ATTENTION_ALARM);
    EXPECT_TRUE(Logged("attention == BaseNPC::ATTENTION_RELAX"));
    EXPECT_EQ(Run("g = AI.GetAttention(guard_b)"), "2");
}

// "GRD0" has 'G' in the top byte and '0' in the lowest; read from the other end it would be
// "0DRG". The length check shows that nothing is appended to the four characters.
TEST_F(AIActorScript, GetUIDReadsTheIdFromItsMostSignificantByte)
{
    EXPECT_EQ(Run("g = AI.GetUID(guard_a)"), "GRD0");
    EXPECT_EQ(Run("g = AI.GetUID(guard_c)"), "GRD2");
    EXPECT_EQ(Run("g = string.len(AI.GetUID(guard_a))"), "4");
    EXPECT_EQ(Run("g = tostring(AI.GetUID(nil))"), "nil");
}

TEST_F(AIActorScript, MemoryStoresFindsAndForgetsByKindName)
{
    EXPECT_EQ(Run("g = tostring(AI.FindMemory(guard_a, 'noise_spot'))"), "nil");
    SetGlobal("other", m_Guards[1]);
    // The position has no y, which is filled in as 0, giving "5 0 7". RunTask is stricter and
    // drops a vector parameter that lacks a component.
    Run("AI.StoreMemory(guard_a, 'noise_spot', {x = 5, z = 7}, 30.0, other)");
    EXPECT_EQ(Run("local m = AI.FindMemory(guard_a, 'noise_spot')\n"
                  "g = m.name .. ' ' .. m.pos.x .. ' ' .. m.pos.y .. ' ' .. m.pos.z .. ' ' .. "
                  "tostring(m.entity == other)"),
              "noise_spot 5 0 7 true");
    Run("AI.ForgetMemory(guard_a, 'noise_spot')");
    EXPECT_EQ(Run("g = tostring(AI.FindMemory(guard_a, 'noise_spot'))"), "nil");
    // An unknown kind is reported and answers nothing.
    EXPECT_EQ(Run("g = tostring(AI.FindMemory(guard_a, 'never_stored'))"), "nil");
    EXPECT_TRUE(Logged("<never_stored>"));

    // SetupAlert stores one record of the alert kind; ClearMemory empties the memory and relaxes.
    Run("AI.SetupAlert(guard_a)");
    // The alert record holds no point: the table has no "pos".
    EXPECT_EQ(Run("local m = AI.FindMemory(guard_a, 'alert')\n g = m.name .. tostring(m.pos)"), "alertnil");
    BaseMemory* memory = m_Guards[0]->GetMemory();
    ASSERT_NE(memory, nullptr);
    // Scripts know the kind as 'alert', the engine as MEMORY_ALERT_2, so the record is checked
    // from both sides.
    EXPECT_NE(memory->GetBest(memory->GetMemoryManager()->GetGameRegister(MEMORY_ALERT_2)), nullptr);
    // The guard is alarmed first; otherwise the relaxed state after ClearMemory would prove
    // nothing.
    m_Guards[0]->ChangeAttention(ATTENTION_ALARM, SOURCE_DIRTY);
    Run("AI.ClearMemory(guard_a)");
    EXPECT_EQ(memory->GetBest(memory->GetMemoryManager()->GetGameRegister(MEMORY_ALERT_2)), nullptr);
    EXPECT_EQ(m_Guards[0]->GetAttention(), ATTENTION_RELAX);
}

TEST_F(AIActorScript, ConfigFlagFormAndSleep)
{
    // The flag is added to the existing configuration, which keeps the guard's other bits.
    m_Guards[0]->SetConfig(m_Guards[0]->GetConfig() | Actor::CONFIG_CAN_MOVE_BODY);
    EXPECT_EQ(Run("g = tostring(AI.TestConfigFlag(guard_a, 'move_body'))"), "true");
    EXPECT_EQ(Run("g = tostring(AI.TestConfigFlag(guard_b, 'move_body'))"), "false");
    // A flag name that is not known gives nil, while a known flag that is not set gives false.
    EXPECT_EQ(Run("g = tostring(AI.TestConfigFlag(guard_a, 'move_body_x'))"), "nil");

    Run("AI.SetForm(guard_a, 'GuardUniform')");
    EXPECT_EQ(Run("g = AI.GetForm(guard_a)"), "GuardUniform");
    // An unknown form name leaves the form set before in place.
    Run("AI.SetForm(guard_a, 'NoSuchForm')");
    EXPECT_EQ(Run("g = AI.GetForm(guard_a)"), "GuardUniform");

    ActorAccess::SetFlag(m_Guards[2], Actor::F_SLEEPING, true);
    EXPECT_EQ(Run("g = tostring(AI.IsSleeping(guard_c)) .. tostring(AI.IsSleeping(guard_a))"), "truefalse");

    Run("AI.SetConfLogic(guard_a, 'talk_gate')");
    EXPECT_STREQ(m_Guards[0]->GetImplBlock().m_ConferenceName.Get(), "talk_gate");
    EXPECT_EQ(Run("g = tostring(AI.ChangeLogic(guard_a, 'no_such_logic'))"), "false");
    EXPECT_TRUE(Logged("Warning. Can't find logic no_such_logic"));
}

TEST_F(AIActorScript, PlayerInfoTableAndDecamouflage)
{
    Player* player = m_Player;
    EXPECT_EQ(Run("g = tostring(AI.GetPlayerInfo(guard_a, player))"), "nil"); // no record yet
    // The record is made only if it is still absent. GetPlayerInfo answers nil without one, and
    // the checks below all need it.
    if (m_Guards[0]->GetEnemyInfo(player->GetIndex()) == nullptr)
        m_Guards[0]->LearnOfJoiningPlayer(player);
    EnemyInformation* info = m_Guards[0]->GetEnemyInfo(player->GetIndex());
    ASSERT_NE(info, nullptr);
    ActorAccess::Place(m_Guards[0], Vector3(0, 0, 0), 1);
    EXPECT_EQ(Run("local t = AI.GetPlayerInfo(guard_a, player)\n"
                  "g = tostring(t.See) .. tostring(t.Know) .. tostring(t.LastPos)"),
              "falsefalsenil");

    Run("AI.DecamouflagePlayer(guard_a, player, false)");
    EXPECT_FALSE(info->HasFlag(EnemyInformation::F_AGGRESSION));
    // Read after the call with false, so the difference of one belongs to the next call alone and
    // does not depend on earlier counts.
    const int32_t before = m_Manager->GetStatistic(2);
    Run("AI.DecamouflagePlayer(guard_a, player)");
    EXPECT_TRUE(info->HasFlag(EnemyInformation::F_AGGRESSION));
    EXPECT_EQ(m_Manager->GetStatistic(2), before + 1);

    // The two booleans go to separate marks: true sets F_SEARCH_MARK, false leaves F_SEARCH_MARK2
    // clear.
    Run("AI.SetSearch(guard_a, player, true, false)");
    EXPECT_TRUE(info->HasFlag(EnemyInformation::F_SEARCH_MARK));
    EXPECT_FALSE(info->HasFlag(EnemyInformation::F_SEARCH_MARK2));

    // SetEnemy takes a player or nil; another guard is refused.
    Run("AI.SetEnemy(guard_a, guard_b)");
    EXPECT_TRUE(Logged("is no player"));
    Run("AI.SetEnemy(guard_a, player)");
    // Compares inside Lua, so the enemy has to come back as a handle equal to the global player.
    EXPECT_EQ(Run("g = tostring(AI.GetEnemy(guard_a) == player)"), "true");
}

} // namespace
} // namespace Vesk::kavrel::ai
