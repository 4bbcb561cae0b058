// The script table "AI" on a manager of the demo configuration and the real script host: its
// registration, the bad-arguments report, the global helpers, the alert, message, event, pipe and
// job functions, the handles of AI objects and the action pipe manager. The calls the fixtures
// make are left as seeds of the table's fuzz target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "AI/manager/AI.h"
#include "AI/manager/AI_ActionPipeManager.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/manager/AI_ManagerScriptLists.h"
#include "AI/manager/AI_StartReports.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_ScriptCallCodec.h"
#include "AI/tests/AI_AlertLevel.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/Rand.h"
#include "Script/ScriptManager.h"
#include "support/FatalTrap.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::AlertLevel;

// Each test gets its own script host, manager and level. Scripts act through Run and Eval, and the
// C++ side then looks at the manager's components, the level's recorded actions or the captured
// log. The calls Enable, Disable and SendMessage make without an actor only queue a message, so a
// test has to call DispatchMessages before it looks at their effect.
class ManagerScriptTest : public testkit::AIDataTest
{
protected:
    // A failed ASSERT here returns before started is set. TearDown still runs after that, and by
    // the flag it leaves out the Shutdown of a manager that was never initialised.
    void SetUp() override
    {
        AIDataTest::SetUp();
        m_Script = std::make_unique<ScriptManager>();
        ManagerScript::RegisterGlobals();
        // show counts up to arg.n, so a nil among the results is kept as the text "nil", and
        // tostring lets booleans through table.concat. show(nil, true) gives "nil,true"; a call
        // without results gives the empty text.
        m_Script->RunString("function show(...) local t = {} for i = 1, arg.n do t[i] = tostring(arg[i]) end "
                            "return table.concat(t, ',') end\n"
                            "function getout() return out end\n",
                            false);
        manager = std::make_unique<Manager>();
        // The components are set up before Manager::Initialize, which gets the level only once
        // conditions, tasks, actor properties and the memory kinds are in place.
        EXPECT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        ASSERT_TRUE(manager->Initialize(&level));
        started = true;
        // The AI clock stands at 10 and moves only when a test moves it, so delays and timers do
        // not depend on how long the test runs. TearDown puts it back to 0 for the tests that
        // follow.
        SetAITime(10.0f);
    }
    void TearDown() override
    {
        // The captured log is printed only for a failed test. The search for "Error" also finds
        // the "ScriptError:" lines, which usually explain an empty Eval result.
        if (HasFailure())
            for (const std::string& line : m_Log->lines)
                if (line.find("Error") != std::string::npos)
                    std::printf("log: %s\n", line.c_str());
        if (started)
            manager->Shutdown();
        // Each removal shortens the list, so index 0 is taken until none is left; counting upwards
        // would skip every other actor.
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        // The manager goes while the script host is still there, then the global functions, then
        // the host: the reverse of SetUp.
        manager.reset();
        ManagerScript::UnregisterGlobals();
        m_Script.reset();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }

    // The results of a script expression list, as texts joined by commas ("" for no result).
    std::string Eval(const std::string& expressions)
    {
        // The lock covers the whole exchange through the script global out, from setting it to
        // clearing it.
        ScriptLock lock;
        // Lua cuts every call but the last in a list to one value. A call without results
        // therefore gives "nil" in the middle but adds nothing at the end: in "f(), g()" with
        // neither answering, the text is "nil".
        m_Script->RunString(("out = show(" + expressions + ")").c_str(), false);
        ScriptValue result = ScriptValue::OfType(SVT_STRING);
        m_Script->CallFunction("getout", nullptr, 0, &result, 1);
        // The text is copied before out is cleared, so it does not depend on the script still
        // holding the string. Clearing out also keeps an expression that fails to run from
        // returning the text of the Eval before it.
        const std::string text = result.s != nullptr ? result.s : "";
        m_Script->RunString("out = nil", false);
        return text;
    }
    void Run(const std::string& code) { m_Script->RunString(code.c_str(), false); }
    // A global of the script holding a handle id as light userdata.
    void SetHandle(const char* name, uint32_t id) { m_Script->SetUserData(name, reinterpret_cast<void*>(uintptr_t(id))); }
    // Ties the two sides together: the manager makes the actor for the client, and the client is
    // given the pointer to it. The result is null if the made object is no Actor, so tests check
    // it before use.
    Actor* MakeActor(BaseCombatActor& client)
    {
        IActor* made = manager->CreateActor(&client, nullptr);
        client.m_AIActor = made;
        return dynamic_cast<Actor*>(made);
    }
    ActionPipeManager* Pipes() { return manager->GetComponent<ActionPipeManager>(); }
    void Seed(const std::string& name, const testkit::ScriptCallWriter& calls)
    {
        ::Vesk::test::WriteFuzzSeed("ai_script", name, calls.Bytes());
    }

    std::unique_ptr<ScriptManager> m_Script;
    std::unique_ptr<Manager> manager;
    AlertLevel level;
    // Members rather than locals of a test, so they are still there when TearDown asks the actors
    // for their clients.
    BaseCombatActor clients[3];
    // True from a successful Initialize to Shutdown. A test that shuts the manager down itself
    // must clear it, or TearDown would do so a second time.
    bool started = false;
};

// ---- registration and the calling sequence ----------------------------------------------

TEST_F(ManagerScriptTest, TheManagerTableGoesWithTheLevelAndTheCacheFunctionsStay)
{
    // The function value is copied to a global of its own, so it can still be called once the
    // table has lost its entry.
    Run("kept = AI.IsGlobalAlert");
    EXPECT_EQ(Eval("type(AI.IsLocalAlert), type(AI.CommandPipe), type(AI.CacheLogic), type(AI.CacheAnchor)"),
              "function,function,function,function");
    EXPECT_EQ(Eval("type(AI.CheckPoint), type(AI.DoorCommand), type(AI.AddHideBodyBox), type(AI.AddSound), "
                   "type(AI.ComputeTarget)"),
              "function,function,function,function,function");
    // With a manager the answer is a real false. After the shutdown the same call gives no value
    // at all, and Eval tells the two apart as "false" and "".
    EXPECT_EQ(Eval("kept()"), "false");
    // The manager object stays alive here: it is Shutdown, not the destructor, that takes the
    // functions out of the table.
    manager->Shutdown();
    started = false;
    EXPECT_EQ(Eval("type(AI.IsLocalAlert), type(AI.SetJob), type(AI.EndPipe), type(AI.CacheLogic)"),
              "nil,nil,nil,function");
    // The functions the navigation, perception and tactics folders add go with the manager's own.
    EXPECT_EQ(Eval("type(AI.CheckPoint), type(AI.AddHideBodyBox), type(AI.ComputeTarget)"), "nil,nil,nil");
    // A closure a script kept past the level finds no manager: it answers nothing.
    EXPECT_EQ(Eval("kept()"), "");
    // TearDown calls this again, so a second removal has to do no harm. random stays defined: only
    // the cache functions are taken away.
    ManagerScript::UnregisterGlobals();
    EXPECT_EQ(Eval("type(AI.CacheLogic), type(AI.CacheAnchor), type(random)"), "nil,nil,function");
}

// A start report must be there to be added.
TEST(AIStartReports, ANullReportIsRefused)
{
    // Two things are asked for: the text of the failed check and, where the call comes back, the
    // answer false.
    EXPECT_FATAL(EXPECT_FALSE(AddStartReport(nullptr)), "report != NULL");
}

// A list of the manager table must be there to be added.
TEST(ManagerScriptLists, ANullListIsRefused)
{
    EXPECT_FATAL(EXPECT_FALSE(AddManagerScriptFunctions(nullptr)), "list != NULL");
}

// A call that matches no form is reported with the calling line, and the function still runs on
// what its reads give: the text 'seven' reads as group 0, which is off.
TEST_F(ManagerScriptTest, BadArgumentsAreReportedWithTheScriptLineAndTheFunctionGoesOn)
{
    Run("\n\nbad = show(AI.IsLocalAlert('seven'))\nbad2 = show(random({}))\nbad3 = show(random('x'))");
    // The forms a function accepts stand between the angle brackets, separated by bars. In the
    // list of random the empty form before the first bar is the call without arguments.
    EXPECT_TRUE(Logged("ScriptError: Function <AI.IsLocalAlert> has inproper arguments, expected <n>, source <"));
    EXPECT_TRUE(Logged(",3>"));
    EXPECT_TRUE(Logged("ScriptError: Function <random> has inproper arguments, expected <|n|f|ff>"));
    // random draws nothing for a first argument that is no number, matching or not.
    EXPECT_EQ(Eval("bad, bad2, bad3"), "false,,");
    // The reports under the names the table gives them.
    Run("AI.InvokeFunction(1) AI.BreakInvoke() AI.Enable(nil, {})");
    // The reported name can differ from the one the script used: AI.InvokeFunction appears as
    // AI.Invoke and AI.BreakInvoke as AI.BeginInvoke. Searching the log for the script's name
    // would miss them.
    EXPECT_TRUE(Logged("Function <AI.Invoke> has inproper arguments, expected <ssf|ss|ssfv>"));
    EXPECT_TRUE(Logged("Function <AI.BeginInvoke> has inproper arguments"));
    EXPECT_TRUE(Logged("Function <AI.Enable> has inproper arguments, expected <us>"));
    // The number given to Call is the count of arguments chained after it, so the two must be
    // changed together.
    Seed("bad_arguments", testkit::ScriptCallWriter().Call("IsLocalAlert", 1).Text("seven").Call("Enable", 2).Nil().Vector(1, 2, 3));
}

TEST_F(ManagerScriptTest, ScriptValuesBecomeVariantsAndBack)
{
    // The stack is emptied first so that the fixed indices below match the order of the pushes: 1
    // the float, 2 the integer, 3 the text, 4 the vector, 5 the boolean, 6 the function.
    lua_State* L = m_Script->GetState();
    lua_settop(L, 0);
    lua_pushnumber(L, 2.5f);
    lua_pushinteger(L, -4);
    lua_pushstring(L, "txt");
    ManagerScript::PushVector(L, Vector3(1.0f, 2.0f, 3.0f));
    lua_pushboolean(L, 1);
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    // This host keeps floats and integers apart, so 2.5 must arrive as a float variant; the type
    // is asserted before the value is read as one.
    const utility::Variant f = ManagerScript::LuaToVariant(L, 1);
    ASSERT_EQ(f.Type, utility::Variant::VARIANT_TYPE_FLOAT);
    EXPECT_EQ(f.GetFloat(), 2.5f);
    EXPECT_EQ(ManagerScript::LuaToVariant(L, 2).GetInt(), -4);
    EXPECT_STREQ(ManagerScript::LuaToVariant(L, 3).GetString(), "txt");
    EXPECT_EQ(ManagerScript::LuaToVariant(L, 4).GetVector3().z, 3.0f);
    EXPECT_TRUE(ManagerScript::LuaToVariant(L, 5).GetBool());
    // A function has no AI value: one warning, an empty value, and the process goes on.
    EXPECT_TRUE(ManagerScript::LuaToVariant(L, 6).IsEmpty());
    // Exactly one warning: the five conversions before it must not have logged any.
    EXPECT_EQ(CountLogged("WARNING: A script value of type"), 1u);
    lua_settop(L, 0);
    ManagerScript::PushVariant(L, utility::Variant::MakeVector3(Vector3(4.0f, 5.0f, 6.0f)));
    ManagerScript::PushVariant(L, utility::Variant::MakeDWORD(3)); // no script form: nothing
    // Two pushes but one value on the stack. Code that pushes a variant cannot count on the stack
    // having grown by one.
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(ManagerScript::ToVector(L, 1).y, 5.0f);
    lua_settop(L, 0);
}

// ---- the global helpers ------------------------------------------------------------------

TEST_F(ManagerScriptTest, RandomDrawsFromTheEngineGeneratorWithinItsRanges)
{
    // random() may reach 1.0 itself, while the forms with a bound stay below it. The counter n
    // shows that the loop ran to its end: a script error would stop it early and leave ok true.
    Run("ok = true n = 0\n"
        "for i = 1, 300 do\n"
        "  n = n + 1\n"
        "  local a, b, c, d = random(), random(10), random(2.0), Random(1.0, 3.0)\n"
        "  if a < 0.0 or a > 1.0 or b < 0 or b > 9 or c < 0.0 or c >= 2.0 or d < 1.0 or d >= 3.0 then ok = false end\n"
        "end");
    EXPECT_EQ(Eval("ok, n"), "true,300");
    // type answers "float" for a float and "number" for an integer here, so the kind of the
    // argument decides the kind of the result: random(10) is whole, random(2.0) is not.
    EXPECT_EQ(Eval("type(random()), type(random(10)), type(random(2.0)), type(random(1.0, 3.0))"),
              "float,number,float,float");
    // The generator is seeded, drawn from once and seeded again, so the script's call takes the
    // very draw the expected value is worked out from.
    SeedRand(77);
    const int32_t draw = Rand();
    SeedRand(77);
    // The factor just below 1 keeps the bound out of reach. For a draw of 32767, random(10) works
    // out at 9.999 and is cut to 9.
    EXPECT_EQ(Eval("random(10000)"), std::to_string(int32_t(double(draw) / 32767.0 * 10000.0 * double(0.9999f))));
    // Each form gives one value of its own formula on the engine's draw.
    const double r = double(draw) / 32767.0;
    // random() has no such factor, which is why it alone can give 1.0. The two-argument form
    // scales the width of the range and then adds the lower end: 1 + r * 2 * 0.9999.
    const struct
    {
        const char* call;
        float expected;
    } forms[] = {
        {"random()", float(r)},
        {"random(2.0)", float(r * 2.0 * double(0.9999f))},
        {"random(1.0, 3.0)", float(1.0 + r * 2.0 * double(0.9999f))},
    };
    lua_State* L = m_Script->GetState();
    for (const auto& form : forms)
    {
        // The expected value goes to the script as a number and is compared there. Comparing the
        // texts Eval returns would hide differences lost in printing.
        lua_pushstring(L, "expected");
        lua_pushnumber(L, form.expected);
        lua_settable(L, LUA_GLOBALSINDEX);
        SeedRand(77);
        Run(std::string("function count(...) return arg.n end got = ") + form.call);
        // The form runs a second time inside count, which shows that it returns one value and not
        // several. The same seed is set again so that both runs start from the same draw.
        SeedRand(77);
        EXPECT_EQ(Eval(std::string("got == expected, count(") + form.call + ")"), "true,1") << form.call;
    }
    Seed("random", testkit::ScriptCallWriter().Call("random", 0).Call("random", 1).Int(10).Call("random", 2).Float(1).Float(3));
}

TEST_F(ManagerScriptTest, ConversionsAndSmallMaths)
{
    // The balance_distance rows show a height difference of 29 left out, so 3 and 4 give 5, and
    // one of 30 counted in full: the root of 9 + 900 + 16 is 30.413. Multiplying by 1000 before
    // floatToInt compares three decimals without relying on how floats print. A text tovector
    // cannot read gives three nils, not zeros; a blank before a comma is enough for that.
    struct Case
    {
        const char* expression;
        // Conversions to integers cut towards zero and stop at 2147483647 instead of wrapping. In
        // a four-character code the first letter takes the top byte: 'ABCD' is 0x41424344, or
        // 1094861636, and 'AB' comes back filled up with two blanks.
        const char* expected;
    } cases[] = {
        {"balance_distance({x=0,y=0,z=0}, {x=3,y=29,z=4})", "5"},
        {"balance_distance(0, 0, 0, 3, -29, 4)", "5"},
        {"floatToInt(balance_distance({x=0,y=0,z=0}, {x=3,y=30,z=4}) * 1000)", "30413"},
        {"floatToInt(distance(0, 0, 0, 3, 30, 4) * 1000)", "30413"},
        {"balance_distance({x=1,y=-1,z=1}, {x=4,y=28,z=5})", "5"},
        {"floatToInt(balance_distance({x=0,y=-1,z=0}, {x=3,y=29.5,z=4}) * 1000)", "30907"},
        {"floatToInt(distance(1, 1, 1, 4, 31, 5) * 1000)", "30413"},
        {"dir2angle(0, 0, -1)", "0"},
        {"floatToInt(dir2angle(-1, 0, 0) + 0.5)", "90"},
        {"tovector('1, 2')", "nil,nil,nil"},
        {"tovector('1, 2, 3')", "1,2,3"},
        {"tovector('1 , 2, 3')", "nil,nil,nil"},
        {"tofloat('  2.5xyz'), tofloat('-1e2'), tofloat('abc')", "2.5,-100,0"},
        {"toint(' 42abc'), toint('-7'), toint('99999999999'), toint('1024')", "42,-7,2147483647,1024"},
        {"floatToInt(-2.7), floatToInt(100000.0 * 100000.0 * 100000.0)", "-2,2147483647"},
        {"saturate(1.5), saturate(-0.5), saturate(0.25)", "1,0,0.25"},
        {"combine(1, 2, 8), combine()", "11,0"},
        {"int2fourCC(fourCC2int('AB')), fourCC2int('ABCD') == 1094861636", "AB  ,true"},
        {"sqrt(16.0), abs(-3)", "4,3"},
        {"assert(true)", ""},
        {"assert(false, 'checked')", ""},
        {"table_test", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    // This assert does not stop the script as Lua's own would: it logs the text and returns
    // nothing, so the code after a failed assert still runs.
    EXPECT_TRUE(Logged("WARNING: ScriptError: Lua code reached assert checked, source <"));
    // Not finite: a warning, no heading.
    lua_State* L = m_Script->GetState();
    // Infinity is set as a global from C++, so that the expression below can name it like any
    // other number.
    lua_pushstring(L, "inf");
    lua_pushnumber(L, INFINITY);
    lua_settable(L, LUA_GLOBALSINDEX);
    EXPECT_EQ(Eval("dir2angle(inf, 0, 0)"), "");
    EXPECT_TRUE(Logged("WARNING: dir2angle: the direction is not finite"));
    Seed("globals", testkit::ScriptCallWriter().Call("tovector", 1).Text("1, 2").Call("balance_distance", 2)
                        .Vector(0, 0, 0).Vector(3, 29, 4));
}

// ---- alerts, states and jobs -------------------------------------------------------------

TEST_F(ManagerScriptTest, LocalAlertsByGroupAndTheRangeOfGroups)
{
    // Group -1 asks about all groups together: false while none is in local alert, true as soon as
    // group 7 is.
    EXPECT_EQ(Eval("AI.IsLocalAlert(-1)"), "false");
    Run("AI.SetLocalAlert(7, true)");
    EXPECT_EQ(Eval("AI.IsLocalAlert(-1), AI.IsLocalAlert(7), AI.IsLocalAlert(8)"), "true,true,false");
    EXPECT_EQ(Eval("AI.IsLocalAlert(255), AI.IsLocalAlert(-2), AI.IsLocalAlert(254)"), "false,false,false");
    // Times up to 0.1 s start no timer.
    Run("AI.SetLocalAlert(3, true, 0.05) AI.SetLocalAlert(4, true, 0.5)");
    // A time of 0.05 is under the limit and leaves the timer of group 3 idle, while 0.5 starts the
    // one of group 4.
    EXPECT_FALSE(manager->GetAlertTimer(3)->IsActive());
    EXPECT_TRUE(manager->GetAlertTimer(4)->IsActive());
    // Calls outside 0..254 answer nothing and raise nothing.
    Run("AI.CallAlert(255) AI.CallAlert(-1) AI.SetLocalAlert(300, true)");
    EXPECT_TRUE(level.actions.empty());
    Run("AI.CallAlert(5) AI.CallAlert(7)"); // 7 is in local alert already
    // Of the two calls only the one for group 5 reaches the level. Its caller is 0, as the script
    // named no actor.
    ASSERT_EQ(level.actions.size(), 1u);
    EXPECT_EQ(level.actions[0].group, 5u);
    EXPECT_EQ(level.actions[0].caller, 0u);
    Seed("alerts", testkit::ScriptCallWriter().Call("SetLocalAlert", 3).Int(3).Bool(true).Float(0.05f)
                       .Call("IsLocalAlert", 1).Int(-1).Call("CallAlert", 1).Int(255));
}

TEST_F(ManagerScriptTest, DisabledAlertsLeaveNoGroupAndRaiseNothing)
{
    // Switching alerts off also clears the groups that were already in alert, so the question
    // about any group turns false as well.
    Run("AI.SetLocalAlert(1, true) AI.SetLocalAlert(2, true) AI.DisableAlert(true)");
    EXPECT_EQ(Eval("AI.IsLocalAlert(-1), AI.IsLocalAlert(1), AI.IsLocalAlert(2)"), "false,false,false");
    Run("AI.CallAlert(5)");
    EXPECT_TRUE(level.actions.empty());
    Run("AI.DisableAlert(false) AI.CallAlert(5)");
    // One action, not two: the call made while alerts were off is lost and is not made up for when
    // they come back on.
    EXPECT_EQ(level.actions.size(), 1u);
}

TEST_F(ManagerScriptTest, StatesSwitchThroughTheMessageQueue)
{
    // The call only posts a message; the flag changes when the queue is dispatched. The names of
    // states are matched without regard to case, as 'Grenades' and 'GRENADES' show.
    Run("AI.Disable('Grenades')");
    manager->DispatchMessages();
    EXPECT_NE(manager->GetFlags() & Manager::F_GRENADES_DISABLED, 0u);
    Run("AI.Enable('GRENADES') AI.Disable('subordinate')");
    manager->DispatchMessages();
    // One dispatch handles both messages. The two flags have opposite senses: switching grenades
    // off sets F_GRENADES_DISABLED, while switching subordinates off clears F_SUBORDINATE_ORDERS.
    EXPECT_EQ(manager->GetFlags() & Manager::F_GRENADES_DISABLED, 0u);
    EXPECT_EQ(manager->GetFlags() & Manager::F_SUBORDINATE_ORDERS, 0u);
    Run("AI.Enable('Dance')");
    // An unknown name is refused in the call itself: the error is logged before any dispatch.
    EXPECT_TRUE(Logged("Error: Can't identify command: Dance "));
    Seed("states", testkit::ScriptCallWriter().Call("Enable", 1).Text("Grenades").Call("Disable", 2).Live(0).Text("sleeping"));
}

TEST_F(ManagerScriptTest, JobsForTheLivingOrForOneActor)
{
    Actor* guard = MakeActor(clients[0]);
    ASSERT_NE(guard, nullptr);
    // Scripts get the number HandleOf gives for the actor, never its address; the functions of the
    // table look the actor up by it.
    SetHandle("guard", ManagerScript::HandleOf(manager.get(), guard));
    EXPECT_EQ(Eval("AI.SetJob('dead', 'day')"), "");
    EXPECT_TRUE(Logged("Can't execute dead command"));
    // Three calls but two results: SetJob answers false for nil, whereas GetJob answers nothing,
    // and being last in the list it leaves no trace in the text.
    EXPECT_EQ(Eval("AI.SetJob('Alive', 'day'), AI.SetJob(nil, 'day'), AI.GetJob(nil)"), "true,false");
    EXPECT_EQ(Eval("type(AI.GetJob(guard))"), "string");
    Run("AI.Enable(guard, 'Sleeping')");
    // With an actor as first argument the state changes at once; unlike the form without one, it
    // needs no DispatchMessages.
    EXPECT_TRUE(guard->IsSleeping());
    Run("AI.Disable(guard, 'sleeping')");
    EXPECT_FALSE(guard->IsSleeping());
}

// ---- handles -----------------------------------------------------------------------------

TEST_F(ManagerScriptTest, ForgedStaleAndWrongKindHandlesNameNoObject)
{
    Actor* guard = MakeActor(clients[0]);
    Actor* other = MakeActor(clients[1]);
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(other, nullptr);
    const IManager::PlayerPair pair = manager->AddPlayer(&clients[2], nullptr, false, false);
    Player* player = dynamic_cast<Player*>(pair.player);
    ASSERT_NE(player, nullptr);
    const uint32_t guardId = ManagerScript::HandleOf(manager.get(), guard);
    const uint32_t otherId = ManagerScript::HandleOf(manager.get(), other);
    const uint32_t playerId = ManagerScript::HandleOf(manager.get(), static_cast<Object*>(player));
    ASSERT_NE(guardId, 0u);
    EXPECT_EQ(ManagerScript::HandleOf(manager.get(), guard), guardId); // one handle per object
    SetHandle("guard", guardId);
    SetHandle("other", otherId);
    SetHandle("player", playerId);
    // A number derived from a real handle but given to no object.
    SetHandle("forged", guardId + 100);
    // Flipping bit 16 leaves the low half of the guard's handle as it was, so this one matches in
    // part and must still be refused.
    SetHandle("forgedGeneration", guardId ^ 0x10000u);
    EXPECT_EQ(Eval("type(AI.GetJob(guard))"), "string");
    // The player's handle is a live one, but GetJob wants an actor: a handle of the wrong kind is
    // treated like a forged one.
    for (const char* handle : {"forged", "forgedGeneration", "player"})
        EXPECT_EQ(Eval(std::string("AI.GetJob(") + handle + ")"), "") << handle;
    lua_State* L = m_Script->GetState();
    // The calls below go by stack position: 1 is the player's handle, 2 the guard's address, 3 an
    // address of nothing, 4 the guard's handle pushed as an integer.
    lua_settop(L, 0);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(playerId)));
    lua_pushlightuserdata(L, static_cast<::Vesk::ILuaObject*>(guard)); // an address is no handle
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(0x7f0000001000ull)));
    lua_pushinteger(L, int32_t(guardId)); // a number is not a handle
    // One handle resolves both as the player and as the object it is, but not as an actor.
    EXPECT_EQ(ManagerScript::ToPlayer(L, 1, manager.get()), player);
    EXPECT_EQ(ManagerScript::ToObject(L, 1, manager.get()), player);
    EXPECT_EQ(ManagerScript::ToActor(L, 1, manager.get()), nullptr);
    EXPECT_EQ(ManagerScript::ToActor(L, 2, manager.get()), nullptr);
    EXPECT_EQ(ManagerScript::ToObject(L, 3, manager.get()), nullptr);
    // The bits are those of a live handle, yet the value is an integer and not light userdata, so
    // its script type alone rules it out.
    EXPECT_EQ(ManagerScript::ToObject(L, 4, manager.get()), nullptr);
    EXPECT_EQ(ManagerScript::ToDoor(L, 2, manager.get()), nullptr);
    lua_settop(L, 0);
    // What the event script system hands to scripts (senders, arguments) is the object's handle.
    ScriptValue sender;
    // The variant is built from a pointer, and ToActor finds the guard by what comes out. As a
    // plain address was refused above, ToScriptValue must have turned the pointer into a handle.
    utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, guard).ToScriptValue(sender, nullptr);
    lua_pushlightuserdata(L, sender.GetUserData());
    EXPECT_EQ(ManagerScript::ToActor(L, 1, manager.get()), guard);
    lua_settop(L, 0);
    // The actor goes: its handle names nothing, and a new object gets a handle of its own.
    manager->GetComponent<ActorManager>()->RemoveActor(&clients[1]);
    // MakeActor set this pointer, and the actor it names has just been removed.
    clients[1].m_AIActor = nullptr;
    // A handle whose actor is gone behaves as nil does: SetJob answers false and GetJob nothing.
    EXPECT_EQ(Eval("AI.SetJob(other, 'day')"), "false");
    EXPECT_EQ(Eval("AI.GetJob(other)"), "");
    Seed("handles", testkit::ScriptCallWriter().Call("GetJob", 1).Live(0).Call("GetJob", 1).Stale(0)
                        .Call("SetJob", 2).Raw(guardId + 100).Text("day").Call("Enable", 2).Field(false, 0).Text("sleeping"));
}

// ---- messages, delayed calls and events ----------------------------------------------------

TEST_F(ManagerScriptTest, MessagesDelayedCallsAndEventHandlers)
{
    // The message is named by its text and takes the same way through the queue as AI.Disable,
    // with false as the wanted state.
    Run("AI.SendMessage('MSG_SET_STATE', 'STATE_GRENADES', false)");
    manager->DispatchMessages();
    EXPECT_NE(manager->GetFlags() & Manager::F_GRENADES_DISABLED, 0u);
    EventScriptSystem* events = manager->GetComponent<EventScriptSystem>();
    Run("AI.InvokeFunction('Level', 'Later', 0.5, 'a text that outlives the call') AI.Invoke('Now()', 1.0)"
        " AI.Invoke('Dropped', 1.0) AI.BreakInvoke('Dropped')");
    // Three calls were queued and BreakInvoke took one back. The count is asserted because the
    // lines below index the queue.
    ASSERT_EQ(events->NumQueuedCommands(), 2u);
    EXPECT_STREQ(events->GetQueuedCommand(0).table.Get(), "Level");
    EXPECT_STREQ(events->GetQueuedCommand(0).first.GetString(), "a text that outlives the call");
    Run("AI.RegisterEventHandler('EssSeePlayer', 'OnSee')");
    EXPECT_STREQ(events->GetCallbackName(ESS_SEE_PLAYER), "OnSee");
    // The count is taken with the handler in place, so that taking it off must lower it.
    const uint32_t seeLocals = events->NumLocalHandlers(ESS_SEE_PLAYER);
    Run("AI.UnRegisterEventHandler('EssSeePlayer')");
    EXPECT_LT(events->NumLocalHandlers(ESS_SEE_PLAYER), seeLocals);
    // A handler for an actor that is not there binds nothing.
    SetHandle("gone", 0x10005u);
    // The count is taken before the call, to show afterwards that the refused handler added
    // nothing: the warning alone would not prove that.
    const uint32_t locals = events->NumLocalHandlers(ESS_TURN_OFF_LIGHT);
    Run("AI.RegisterEventHandler('EssTurnOffLight', gone, 'OnLight')");
    EXPECT_EQ(events->NumLocalHandlers(ESS_TURN_OFF_LIGHT), locals);
    EXPECT_TRUE(Logged("WARNING: AI.RegisterEventHandler <EssTurnOffLight>: the actor is not there"));
    // A path that climbs upwards through '..' is answered with false, not with a script error.
    EXPECT_EQ(Eval("AI.DoFile('../../etc/passwd', false)"), "false");
    EXPECT_EQ(Eval("AI.Debug(1)"), "");
    Seed("events", testkit::ScriptCallWriter().Call("InvokeFunction", 4).Text("Level").Text("Later").Float(0.5f).Text("v")
                       .Call("RegisterEventHandler", 3).Text("EssSeePlayer").Stale(0).Text("OnSee"));
}

TEST_F(ManagerScriptTest, CinematographicEventsAreBoundAndTestedAtTheTacticalLevel)
{
    BaseCombatActor client;
    Actor* guard = MakeActor(client);
    ASSERT_NE(guard, nullptr);
    SetHandle("guard", ManagerScript::HandleOf(manager.get(), guard));
    SetHandle("gone", 0x10005u);
    // The clock stands still, so the delay of 3 cannot run out by itself: both forms of the test
    // must answer false until the time is moved below.
    Run("AI.BindCinematographicEvent('CALL_ALERT', 3)");
    EXPECT_EQ(Eval("AI.CinematographicTest('CALL_ALERT'), AI.CinematographicTest(guard, 'CALL_ALERT')"),
              "false,false");
    // An event nobody bound passes at once, so LOOK_BODY is true while CALL_ALERT still waits.
    // Naming nil as the actor does not get round the wait.
    EXPECT_EQ(Eval("AI.CinematographicTest(nil, 'CALL_ALERT'), AI.CinematographicTest('LOOK_BODY')"), "false,true");
    // LOOK_BODY would pass without an actor, so this false comes from the missing actor and not
    // from the event.
    EXPECT_EQ(Eval("AI.CinematographicTest(gone, 'LOOK_BODY')"), "false");
    EXPECT_TRUE(Logged("WARNING: AI.CinematographicTest <LOOK_BODY>: the actor is not there"));
    SetAITime(GetAITime() + 3.5f);
    EXPECT_EQ(Eval("AI.CinematographicTest(guard, 'CALL_ALERT')"), "true");
    // Once the delay is over the test passes, and no binder is left behind.
    EXPECT_EQ(manager->GetComponent<TacticalLevel>()->NumEventBinders(), 0u);
    // A call without its delay is reported and still binds, with the delay 0.
    EXPECT_EQ(Eval("AI.BindCinematographicEvent('x')"), "");
    EXPECT_TRUE(Logged("Function <AI.BindCinematographicEvent> has inproper arguments, expected <sf>"));
    // The earlier binder was gone, so this one must come from the call that was reported.
    EXPECT_EQ(manager->GetComponent<TacticalLevel>()->NumEventBinders(), 1u);
    Seed("cinematographic", testkit::ScriptCallWriter()
                                .Call("BindCinematographicEvent", 2).Text("CALL_ALERT").Float(3.0f)
                                .Call("CinematographicTest", 2).Live(0).Text("CALL_ALERT")
                                .Call("CinematographicTest", 1).Text("CALL_ALERT"));
}

// ---- pipes -------------------------------------------------------------------------------

TEST_F(ManagerScriptTest, CommandPipeTypesItsValuesAndKeepsFifteen)
{
    Run("AI.BeginPipe('p') AI.CommandPipe('cmd', 1, 2.5, 't', true)");
    ActionPipeManager* pipes = Pipes();
    // The command's name is not counted: of the five arguments four are values.
    ASSERT_EQ(pipes->NumLastParams(), 4u);
    const ActionPipeManager::Param* p = pipes->GetLastParams();
    // The types are 0 for a text, 1 for a float, 2 for an integer and 3 for a boolean; the type
    // tells which member of value holds the data.
    EXPECT_EQ(p[0].type, 2u);
    EXPECT_EQ(p[0].value.i, 1);
    EXPECT_EQ(p[1].type, 1u);
    EXPECT_EQ(p[1].value.f, 2.5f);
    EXPECT_EQ(p[2].type, 0u);
    EXPECT_STREQ(p[2].value.text, "t");
    EXPECT_EQ(p[3].type, 3u);
    EXPECT_TRUE(p[3].value.b);
    // This entry lies past the four values given and can still be read: entries no value was
    // written to show the type 2.
    EXPECT_EQ(p[4].type, 2u);
    // The values are recorded even though the command is unknown, which lets the test read them
    // without a real command.
    EXPECT_TRUE(Logged("Can't compile command cmd. "));
    Run("AI.CommandPipe('long', '0123456789012345678901234567890123456789', {}, 1,2,3,4,5,6,7,8,9,10,11,12,13,14)");
    // The text, the table and fourteen numbers make 16 values, one more than are kept.
    EXPECT_EQ(pipes->NumLastParams(), 15u);
    // The text of 40 characters is cut to its first 31.
    EXPECT_EQ(std::string(pipes->GetLastParams()[0].value.text), "0123456789012345678901234567890");
    EXPECT_EQ(pipes->GetLastParams()[1].type, 2u); // a table is a bad argument: the preset type stays
    // The text and the table take entries 0 and 1, so entry 14 holds the number 13 and the number
    // 14 is the value dropped.
    EXPECT_EQ(pipes->GetLastParams()[14].value.i, 13);
    EXPECT_TRUE(Logged("WARNING: AI.CommandPipe: 16 values, the first 15 are kept"));
    Run("AI.EndPipe()");
    Seed("command_pipe", testkit::ScriptCallWriter().Call("BeginPipe", 1).Text("p").Call("CommandPipe", 5).Text("cmd")
                             .Int(1).Float(2.5f).Text("t").Bool(true).Call("EndPipe", 0));
}

TEST_F(ManagerScriptTest, TwoPipesAndOneEnd)
{
    Run("AI.BeginPipe('first') AI.BeginPipe('second') AI.EndPipe()");
    ActionPipeManager* pipes = Pipes();
    // Beginning the second pipe stores the first, so one end is enough for both. That holds within
    // one script state; another state's begin is refused while a pipe is open.
    ASSERT_EQ(pipes->NumPipes(), 2u);
    EXPECT_STREQ(pipes->GetPipe(0).name.Get(), "first");
    EXPECT_EQ(pipes->GetPipe(0).index, 0u);
    EXPECT_STREQ(pipes->GetPipe(1).name.Get(), "second");
    EXPECT_EQ(pipes->GetPipe(1).index, 1u);
    EXPECT_FALSE(pipes->HasActivePipe());
    EXPECT_EQ(pipes->FindPipe("second"), &pipes->GetPipe(1));
    // Pipe names are matched with their case, unlike the names of states.
    EXPECT_EQ(pipes->FindPipe("Second"), nullptr);
    // A name already stored opens nothing; an end without a pipe changes nothing.
    Run("AI.BeginPipe('first') AI.CommandPipe('c') AI.EndPipe()");
    // The refused begin opens nothing, so the command and the end that follow find no pipe, and
    // each logs a warning of its own.
    EXPECT_EQ(pipes->NumPipes(), 2u);
    EXPECT_TRUE(Logged("WARNING: Can't begin pipe <first>: a pipe of that name exists"));
    EXPECT_TRUE(Logged("WARNING: Command <c> outside a pipe"));
    EXPECT_TRUE(Logged("WARNING: EndPipe without a pipe"));
    Seed("two_pipes", testkit::ScriptCallWriter().Call("BeginPipe", 1).Text("first").Call("BeginPipe", 1).Text("second")
                          .Call("EndPipe", 0));
}

TEST_F(ManagerScriptTest, ARecordingTheScriptDidNotEndIsDroppedNotLeftHeld)
{
    ActionPipeManager* pipes = Pipes();
    // The call of an undefined function ends the script with an error, so it never gets to an
    // EndPipe.
    Run("AI.BeginPipe('broken') NoSuchFunction()");
    EXPECT_TRUE(pipes->HasActivePipe());
    // Another script state cannot end or feed it...
    pipes->EndPipe(&level);
    EXPECT_TRUE(pipes->HasActivePipe());
    pipes->BeginPipe("other", &level);
    // The open pipe is still the first one: a begin by another owner neither replaces it nor
    // stores it.
    EXPECT_STREQ(pipes->GetOpenPipe().name.Get(), "broken");
    // ...and the manager's step, after the script's run, drops it.
    manager->Update(0.05f);
    EXPECT_FALSE(pipes->HasActivePipe());
    // Dropped means not stored: the half-recorded pipe does not appear among the finished ones.
    EXPECT_EQ(pipes->NumPipes(), 0u);
    EXPECT_TRUE(Logged("WARNING: Pipe <broken> was not ended by its script: dropped"));
    pipes->BeginPipe("other", &level);
    EXPECT_TRUE(pipes->HasActivePipe());
    // The level's end drops an open recording as well.
    manager->Shutdown();
    started = false;
    // The pipe manager is still there to be asked, as Shutdown ends the level without destroying
    // the manager's components.
    EXPECT_FALSE(pipes->HasActivePipe());
}

// The process-wide AI start defines the helpers before its initialisation script runs, which uses them;
// its end removes the cache functions only.
class AIStartTest : public testkit::AIDataTest
{
};

TEST_F(AIStartTest, TheInitialisationScriptUsesTheGlobalsAndTheEndRemovesTheCacheFunctions)
{
    // The host has to exist before Initialize, which runs a script of its own.
    ScriptManager host;
    Initialize();
    EXPECT_TRUE(Logged("AI: the global helpers answer: tovector 1 2 3, fourCC GRD1, balance_distance 5, dir2angle 90"));
    // The NPC folder's report, added at the start-up registration.
    EXPECT_TRUE(Logged("AI: the NPCs' curves are sampled"));
    // The types are added to one text before and after Deinitialize, so that a single comparison
    // at the end covers both moments.
    host.RunString("kinds = type(AI.CacheLogic) .. type(tovector)", false);
    Deinitialize();
    host.RunString("kinds = kinds .. type(AI.CacheLogic) .. type(tovector)", false);
    ScriptLock lock;
    ScriptValue result = ScriptValue::OfType(SVT_STRING);
    host.RunString("function getkinds() return kinds end", false);
    host.CallFunction("getkinds", nullptr, 0, &result, 1);
    // In order: CacheLogic and tovector while started, then CacheLogic gone and tovector still
    // there.
    EXPECT_STREQ(result.s, "functionfunctionnilfunction");
}

TEST(ActionPipeManager, SavesAndLoadsAnEmptyPassAndKeepsItsPipes)
{
    ActionPipeManager pipes(nullptr);
    EXPECT_EQ(pipes.GetClassId(), 29u);
    EXPECT_STREQ(pipes.GetName(), "action pipe manager");
    // Only the address matters: an owner is told from another by its pointer, so any variable can
    // stand for one.
    int owner = 0;
    pipes.BeginPipe("a", &owner);
    pipes.EndPipe(&owner);
    test::MemorySave save;
    ASSERT_TRUE(pipes.Save(&save));
    // The four bytes are the same size an empty pass takes: the stored pipe is not part of the
    // stream.
    EXPECT_EQ(save.bytes.size(), 4u);
    test::MemoryLoad load(save.bytes);
    EXPECT_TRUE(pipes.Load(&load));
    // The load leaves the pipes already stored alone; as the stream does not carry them, clearing
    // them would lose them.
    EXPECT_EQ(pipes.NumPipes(), 1u);
    // Half of the four bytes, so the read runs out in the middle of the value and the load must
    // report failure.
    test::MemoryLoad truncated(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + 2));
    EXPECT_FALSE(pipes.Load(&truncated));

    // A recording belongs to its owner: another one's commands and end are refused, and the
    // level's end drops it.
    int other = 0;
    pipes.BeginPipe("b", &owner);
    {
        ::Vesk::test::LogLines log;
        pipes.CommandPipe("walk", nullptr, 0, &other);
        EXPECT_TRUE(log.Contains("WARNING: Command <walk> outside a pipe"));
        // The owner is checked before the command is looked up, so "walk" gets no complaint about
        // compiling.
        EXPECT_FALSE(log.Contains("Can't compile command"));
    }
    pipes.Shutdown();
    // The manager takes new recordings after a shutdown, and with b dropped another owner may
    // begin one.
    pipes.BeginPipe("c", &other);
    pipes.EndPipe(&other);
    // The two are a and c: a pipe that was finished before the shutdown is kept.
    EXPECT_EQ(pipes.NumPipes(), 2u) << "b dropped, c stored";
    EXPECT_NE(pipes.FindPipe("c"), nullptr);
    EXPECT_EQ(pipes.FindPipe("b"), nullptr);
}

} // namespace
} // namespace Vesk::kavrel::ai
