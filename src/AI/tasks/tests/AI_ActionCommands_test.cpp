// The commands of command actions on a real guard, as a table: each case fills registers, runs
// one command action and reads what it left; a command that cannot run fails its action (the
// schedule's end then reports a failure) and leaves the registers as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tests/AI_ActionTaskFixture.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using namespace actiontest;
using Variant = utility::Variant;

// Used to write headings on the far side of zero: 0.1 and TWO_PI - 0.1 are only 0.2 rad apart once
// the full turn is taken out.
constexpr float TWO_PI = 6.2831853071795864f;

// Registers a case starts with.
struct Start
{
    int32_t reg;
    Variant value;
};

// What a case expects of one register afterwards.
struct Expect
{
    int32_t reg;
    Variant value;
};

// Types must match before any value is compared, so Int(5) and Float(5.0f) differ here, and a
// register of the wrong type fails its case even when the number is right.
bool Equal(const Variant& a, const Variant& b)
{
    if (a.Type != b.Type)
        return false;
    if (a.Type == Variant::VARIANT_TYPE_STRING)
        return std::strcmp(a.GetString(), b.GetString()) == 0;
    if (a.Type == Variant::VARIANT_TYPE_VECTOR3)
    {
        // Vector components and floats get a small absolute tolerance because positions and
        // headings come out of float arithmetic. A NaN component fails, since each comparison with
        // it is false.
        const Vector3 u = a.GetVector3(), v = b.GetVector3();
        return std::fabs(u.x - v.x) < 1e-4f && std::fabs(u.y - v.y) < 1e-4f && std::fabs(u.z - v.z) < 1e-4f;
    }
    if (a.Type == Variant::VARIANT_TYPE_FLOAT)
        return std::fabs(a.GetFloat() - b.GetFloat()) < 1e-5f;
    // Every other type is compared by its four raw words: integers, bools, pointers, points with a
    // validity flag and the empty Variant. Here there is no tolerance, and a pointer matches only
    // the very same address.
    for (uint32_t i = 0; i < 4; ++i)
        if (a.GetWord(i) != b.GetWord(i))
            return false;
    return true;
}

// One row of a table, filled by position in braces, so the order of the fields matters to each row
// below. Rows that leave out the last field get a null warning.
struct Case
{
    const char* what;
    std::vector<Start> start;
    std::vector<const char*> command;
    // Compared with the value of the last report: true stands for 1 and false for 0.
    bool succeeds;
    // Registers not listed here are not checked; an empty list tests the outcome alone.
    std::vector<Expect> expect;
    // Text the log must contain. Null skips the log check and does not claim that nothing was
    // logged.
    const char* warning = nullptr;
};

// Runs a single command per Check. The task is new each time, so registers never carry over, but
// the actor is the fixture's and keeps its policies, flags and enemy from one Check to the next.
// Some tests below depend on that order.
class ActionCommands : public ActionSchedule
{
protected:
    void Check(const Case& c)
    {
        SCOPED_TRACE(c.what);
        // A fresh task is what lets a case expect Variant() in a register that it never filled.
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        for (const Start& s : c.start)
            task->SetRegister(s.reg, s.value);
        Action a;
        a.m_Id = 1;
        a.m_dwFlags = Action::F_HAS_COMMANDS;
        // A case may have no command words at all. The count is then 0 and data() may be null, so
        // the count has to be respected before anything is read.
        a.m_Args = utility::CommandArgs(c.command.data(), uint32_t(c.command.size()));
        // Has to exist before the action is added and run, so that a warning from either step is
        // caught.
        Vesk::test::LogLines log;
        task->AddAction(a);
        task->Update();
        // Guards the back() below against an empty list. A failed ASSERT leaves only this
        // function, so the rest of the case is skipped while the caller's loop goes on with the
        // next one.
        ASSERT_EQ(task->reports.size(), 2u) << "one update runs the command out";
        // The last report is the schedule's, and it carries the outcome of its single action.
        EXPECT_EQ(task->reports.back().value, c.succeeds ? 1u : 0u);
        for (const Expect& e : c.expect)
            EXPECT_TRUE(Equal(Reg(e.reg), e.value)) << "register " << e.reg << " holds type " << Reg(e.reg).Type;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
        }
    }
};

// These makers fix the type tag of a table cell, which Equal and the commands both look at: Int(0)
// and Float(0.0f) are different values here.
Variant Int(int32_t v) { return Variant::MakeInt(v); }
Variant Float(float v) { return Variant::MakeFloat(v); }
Variant Bool(bool v) { return Variant::MakeBool(v); }
Variant Point(float x, float y, float z) { return Variant::MakeVector3(Vector3(x, y, z)); }

// Covers the commands that work on registers alone. Comparisons put a bool in register 0; mov and
// add name their target, and the source register keeps its value.
TEST_F(ActionCommands, RegistersMoveAddLoadAndCompareByType)
{
    // Two things are easy to misread. The mov row names the target first, but the add row names it
    // last: add 1 -3 2 takes 7 from register 1 and puts 4 in register 2. The comparisons also have
    // opposite senses: cmp leaves true for equal values, while cmp0 leaves false for INT 0 and
    // true for a value that differs from it, a FLOAT 0 included.
    const Case cases[] = {
        {"load const", {}, {"load", "2", "const", "7"}, true, {{2, Int(7)}}},
        {"load const reads the leading number", {}, {"load", "2", "const", " 12abc"}, true, {{2, Int(12)}}},
        {"load const1", {}, {"load", "2", "const1", "-2.5"}, true, {{2, Float(-2.5f)}}},
        {"load const3", {}, {"load", "2", "const3", "1", "2", "3"}, true, {{2, Point(1, 2, 3)}}},
        {"mov", {{1, Float(4.0f)}}, {"mov", "3", "1"}, true, {{3, Float(4.0f)}, {1, Float(4.0f)}}},
        {"add", {{1, Int(7)}}, {"add", "1", "-3", "2"}, true, {{2, Int(4)}, {1, Int(7)}}},
        {"add on a float fails", {{1, Float(7.0f)}}, {"add", "1", "1", "2"}, false, {{2, Variant()}}},
        {"cmp0 of INT 0", {{1, Int(0)}}, {"cmp0", "1"}, true, {{0, Bool(false)}}},
        {"cmp0 of FLOAT 0: types differ", {{1, Float(0.0f)}}, {"cmp0", "1"}, true, {{0, Bool(true)}}},
        {"cmp INT and FLOAT", {{1, Int(5)}, {2, Float(5.0f)}}, {"cmp", "1", "2"}, true, {{0, Bool(false)}}},
        // An integer whose bits read as a float are not a number is still equal to itself.
        {"cmp integers by their bits", {{1, Int(0x7FC00001)}, {2, Int(0x7FC00001)}}, {"cmp", "1", "2"}, true,
         {{0, Bool(true)}}},
        {"cmp floats as floats", {{1, Float(0.0f)}, {2, Float(-0.0f)}}, {"cmp", "1", "2"}, true, {{0, Bool(true)}}},
        {"cmp texts by their characters", {{1, Variant::MakeString("guard")}, {2, Variant::MakeString("guard")}},
         {"cmp", "1", "2"}, true, {{0, Bool(true)}}},
        {"cmp different texts", {{1, Variant::MakeString("guard")}, {2, Variant::MakeString("guarD")}},
         {"cmp", "1", "2"}, true, {{0, Bool(false)}}},
        {"cmp points", {{1, Point(1, 2, 3)}, {2, Point(1, 2, 3)}}, {"cmp", "1", "2"}, true, {{0, Bool(true)}}},
        {"call", {{1, Int(2)}}, {"call", "abcd", "1", "1"}, true, {{0, Int(6)}}},
    };
    for (const Case& c : cases)
        Check(c);
}

// Both commands take two registers and a limit, where "0" asks for the default, and answer in
// register 0. An operand of the wrong type fails the action instead of answering false.
TEST_F(ActionCommands, NearAndNearAngleTestDistancesAndHeadings)
{
    // With 29 of height the full distance is about 29.3, yet the default limit of 5 holds, so only
    // the 4 across counted. With 31 of height the full distance, sqrt(16 + 961) or about 31.3, is
    // used: too far for 5, near enough for 32. Points 3 and 4 apart on two axes are exactly 5
    // away, which a limit of 5 rejects. For angles, 0.2 rad is about 11.46 degrees, between the
    // limits 11 and 12, and 0.017 rad is about 0.97 degrees, just inside the default once the full
    // turn is removed.
    const Case cases[] = {
        {"4 apart, 29 higher, default 5", {{1, Point(0, 0, 0)}, {2, Point(4, 29, 0)}}, {"near", "1", "2", "0"}, true,
         {{0, Bool(true)}}},
        {"4 apart, 31 higher: three-dimensional", {{1, Point(0, 0, 0)}, {2, Point(4, 31, 0)}}, {"near", "1", "2", "0"},
         true, {{0, Bool(false)}}},
        {"31 higher within 32", {{1, Point(0, 0, 0)}, {2, Point(4, 31, 0)}}, {"near", "1", "2", "32"}, true,
         {{0, Bool(true)}}},
        {"limit is strict", {{1, Point(0, 0, 0)}, {2, Point(3, 0, 4)}}, {"near", "1", "2", "5"}, true,
         {{0, Bool(false)}}},
        {"given limit", {{1, Point(0, 0, 0)}, {2, Point(3, 0, 4)}}, {"near", "1", "2", "5.5"}, true, {{0, Bool(true)}}},
        {"no point", {{1, Point(0, 0, 0)}, {2, Int(3)}}, {"near", "1", "2", "5"}, false, {}},
        {"invalid point", {{1, Point(0, 0, 0)}, {2, Variant::MakeBoolVector3(Vector3(0, 0, 0), false)}},
         {"near", "1", "2", "5"}, false, {}},
        {"across zero within 12 degrees", {{1, Float(0.1f)}, {2, Float(TWO_PI - 0.1f)}},
         {"near_angle", "1", "2", "12"}, true, {{0, Bool(true)}}},
        {"outside 11 degrees", {{1, Float(0.1f)}, {2, Float(TWO_PI - 0.1f)}}, {"near_angle", "1", "2", "11"}, true,
         {{0, Bool(false)}}},
        {"default one degree", {{1, Float(1.0f)}, {2, Float(1.0f + 0.017f + TWO_PI)}},
         {"near_angle", "1", "2", "0"}, true, {{0, Bool(true)}}},
        {"angles must be floats", {{1, Float(1.0f)}, {2, Int(1)}}, {"near_angle", "1", "2", "0"}, false, {}},
    };
    for (const Case& c : cases)
        Check(c);
}

// Every row must end in a reported failure, not in a stopped update. Rows that list registers also
// check that the failed command wrote nothing.
TEST_F(ActionCommands, ArgumentsThatCannotRunFailTheCommand)
{
    // Arguments are counted with the command name as number 0, so add 1 2 lacks argument 3, its
    // target. Registers run from 0 to 7, which makes 8, 9 and -1 bad targets. The second argument
    // of compute_target is different: -1 is accepted there, as the reachable rows of the next test
    // show, while register 3 fails in this table because it holds no point.
    const Case cases[] = {
        {"missing argument", {{1, Int(1)}}, {"add", "1", "2"}, false, {{1, Int(1)}},
         "WARNING: Command <add> has no argument 3"},
        {"no command at all", {}, {}, false, {}, "WARNING: Can't recognize command <>"},
        {"register 8", {}, {"load", "8", "const", "1"}, false, {}, "WARNING: Command <load> names register 8"},
        {"register -1", {{0, Int(3)}}, {"mov", "-1", "0"}, false, {{0, Int(3)}}, "names register -1"},
        {"unknown command", {}, {"jmpz", "0"}, false, {}, "WARNING: Can't recognize command <jmpz>"},
        {"unknown load source", {}, {"load", "1", "weather"}, false, {}, "WARNING: Can't recognize command <load>"},
        {"unknown status", {}, {"status", "mood", "1"}, false, {}},
        {"rel_pos_this without a point", {{2, Int(1)}}, {"load", "1", "rel_pos_this", "2"}, false, {{1, Variant()}}},
        {"pos_to_angle without a point", {}, {"load", "1", "pos_to_angle", "2"}, false, {}},
        {"pos_enemy without an enemy", {}, {"load", "1", "pos_enemy"}, false, {}},
        {"last_enemy_pos without a record", {}, {"load", "1", "last_enemy_pos"}, false, {}},
        {"test on a non-bool", {{1, Int(1)}}, {"test", "1", "", ""}, false, {}},
        {"goto nowhere", {}, {"goto", "LOOP"}, false, {}, "no action is labelled <LOOP>"},
        {"ret 0", {}, {"ret", "0"}, false, {}},
        {"compute_target from no point", {}, {"compute_target", "1", "3", "reachable"}, false, {}},
        {"compute_target to register 9", {}, {"compute_target", "9", "-1", "reachable"}, false, {}},
        {"a tactical query with no service", {}, {"compute_target", "1", "-1", "cover?radius=5"}, false, {}},
    };
    for (const Case& c : cases)
        Check(c);
}

// Reads the guard's placement through load and compute_target, then changes the guard through
// status. The checks after the table run in a fixed order, because later ones rely on policies and
// flags that earlier ones left on the actor.
TEST_F(ActionCommands, TheNpcIsReadAndSet)
{
    // The heading agrees with the forward vector: headings start at -Z and reach pi/2 at -X, so +X
    // lies at 1.5 pi.
    actor->Place(Vector3(10.0f, 0.0f, 20.0f), Vector3(1.0f, 0.0f, 0.0f), 1.5f * 3.14159265f);
    // Equal compares pointers word by word, so the cast to Object matters: it yields the base
    // address that the command stores. The type tag counts too; load this gives an ACTOR, while
    // load memory in a later test gives an OBJECT.
    const Variant self = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(actor.get()));
    // For pos_to_angle the height plays no part: from (10, 0, 20) to (10, 5, 10) the horizontal
    // offset is (0, -10), which is heading 0. When rel_pos_this gets the guard itself, the guard's
    // position (10, 0, 20) serves as the offset, which gives (20, 0, 40). A compute_target that
    // finds no point still succeeds; it stores a point marked invalid, so a schedule has to look
    // at that mark and not at the action's outcome.
    const Case cases[] = {
        {"pos_this", {}, {"load", "1", "pos_this"}, true, {{1, Point(10, 0, 20)}}},
        {"this", {}, {"load", "1", "this"}, true, {{1, self}}},
        {"turn_angle", {}, {"load", "1", "turn_angle"}, true, {{1, Float(1.5f * 3.14159265f)}}},
        // Forward is +X: 2 ahead, 1 up, 3 to the side (-forward.z, 0, forward.x) = +Z.
        {"rel_pos_this", {{2, Point(2, 1, 3)}}, {"load", "1", "rel_pos_this", "2"}, true, {{1, Point(12, 1, 23)}}},
        {"rel_pos_this of an actor", {{2, self}}, {"load", "1", "rel_pos_this", "2"}, true, {{1, Point(20, 0, 40)}}},
        // (0, 0, -1) is heading 0 and (-1, 0, 0) is pi/2.
        {"pos_to_angle ahead along -Z", {{2, Point(10, 5, 10)}}, {"load", "1", "pos_to_angle", "2"}, true,
         {{1, Float(0.0f)}}},
        {"pos_to_angle along -X", {{2, Point(0, 0, 20)}}, {"load", "1", "pos_to_angle", "2"}, true,
         {{1, Float(3.14159265f / 2)}}},
        {"watch_actor, none", {}, {"load", "1", "watch_actor"}, true,
         {{1, Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, nullptr)}}},
        {"enemy, none", {}, {"load", "1", "enemy"}, true,
         {{1, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, nullptr)}}},
        {"reachable without navigation: no point", {}, {"compute_target", "4", "-1", "reachable"}, true,
         {{4, Variant::MakeBoolVector3(Vector3(0, 0, 0), false)}}},
        {"a point query into register 0", {{0, Int(5)}}, {"compute_target", "0", "-1", "reachable"}, true,
         {{0, Variant::MakeBoolVector3(Vector3(0, 0, 0), false)}}},
        {"projected without a world: no point", {{3, Point(1, 2, 3)}}, {"compute_target", "4", "3", "PROJECTED"}, true,
         {{4, Variant::MakeBoolVector3(Vector3(0, 0, 0), false)}}},
    };
    for (const Case& c : cases)
        Check(c);

    // Head: at a point, at an object.
    Check({"head at a point", {{2, Point(1, 2, 3)}}, {"status", "head", "2"}, true, {}});
    EXPECT_EQ(actor->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_TARGET);
    Check({"head at an object", {{2, self}}, {"status", "head", "2"}, true, {}});
    EXPECT_EQ(actor->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_OBJECT);
    // The guard becomes its own enemy, so the same pointer as before now selects FROM_ENEMY, and
    // pos_enemy has to return the guard's own position.
    actor->SetEnemyObject(actor.get());
    Check({"head at the enemy", {{2, self}}, {"status", "head", "2"}, true, {}});
    EXPECT_EQ(actor->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_ENEMY);
    Check({"pos_enemy", {}, {"load", "1", "pos_enemy"}, true, {{1, Point(10, 0, 20)}}});
    // The enemy lives on the actor and not on the task, so it has to be cleared by hand or it
    // would stay for the checks that follow.
    actor->SetEnemyObject(nullptr);
    Check({"head at nothing", {{2, Int(1)}}, {"status", "head", "2"}, false, {}});

    // Policies and modes in order: those before an unknown name stay set.
    Check({"policies", {}, {"status", "policy", "BODY_POLICY_SIMPLE_ROTATION|STAND_POLICY_KNEEL"}, true, {}});
    EXPECT_EQ(actor->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    EXPECT_EQ(actor->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_KNEEL);
    Check({"a policy unknown", {}, {"status", "policy", "BODY_POLICY_SIMPLE_STANDING|SIT_POLICY|STAND_POLICY_NORMAL"},
           false, {}, "unknown policy <SIT_POLICY>"});
    EXPECT_EQ(actor->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    // KNEEL is left from the previous check. STAND_POLICY_NORMAL comes after the unknown name and
    // was never applied.
    EXPECT_EQ(actor->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_KNEEL);
    Check({"modes", {}, {"status", "mode", "MODE_FORCE_MOVE=true|MODE_DOOR_ALARM=yes"}, true, {}});
    EXPECT_TRUE(actor->HasFlag(BaseNPC::F_FORCE_MOVE));
    EXPECT_FALSE(actor->HasFlag(BaseNPC::F_DOOR_ALARM)) << "only \"true\" switches a mode on";
    Check({"mode 0", {}, {"status", "mode", "MODE_CAN_OPEN_LOCK_DOOR=true"}, true, {}});
    EXPECT_TRUE(actor->HasFlag(BaseNPC::F_CAN_OPEN_LOCK_DOOR));
    Check({"task state", {}, {"status", "task_state", "Alarm", "raised"}, true, {}});
    // Check leaves its task in place, so this reads what the command just run handed to that task.
    EXPECT_EQ(task->lastParam, "Alarm");
    EXPECT_EQ(task->lastParamText, "raised");
    Check({"a mode unknown", {}, {"status", "mode", "MODE_FORCE_MOVE=false|MODE_FLY=true"}, false, {},
           "unknown mode <MODE_FLY>"});
    // The flag was switched on by the modes check above, so finding it off proves that the first
    // mode was applied before the unknown one failed the command.
    EXPECT_FALSE(actor->HasFlag(BaseNPC::F_FORCE_MOVE));
}

// Shows that load memory picks its result by what the remembered record holds: a position gives a
// point, an entity gives an object pointer.
TEST_F(ActionCommands, MemoryLoadsTheFirstRememberedObject)
{
    MemoryManager kinds(&manager);
    BaseMemory memory(kinds.GetRegs(), &kinds);
    // Registers a memory kind under a name and makes room for it in this memory. EXPECT is used
    // because an ASSERT cannot stand in a lambda that returns a value.
    auto kind = [&](const char* name) {
        MemoryManager::ObjectDscr d;
        d.dwFlags = MemoryManager::F_HAS_POSITION | MemoryManager::F_HAS_ENTITY;
        const uint32_t reg = kinds.RegisterObjectDscr(name, d)->dwRegister;
        EXPECT_TRUE(memory.EnsureRegister(reg));
        return reg;
    };
    const uint32_t noise = kind("noise");
    const uint32_t body = kind("body");
    // Registered but never filled, so it is a known kind with nothing in it, unlike the
    // unregistered name in the last case.
    kind("interesting_point");
    BaseMemory::ObjectData heard;
    // This record has a position and no entity; the one for body has an entity and no position.
    // Both kinds allow either, so the record itself decides.
    heard.m_Positions.PushBack(Vector3(1.0f, 2.0f, 3.0f));
    memory.StoreInRegister(noise, &heard, 0, -1.0f);
    BaseMemory::ObjectData seen;
    seen.m_EntityData = actor.get();
    seen.m_Id = 5;
    memory.StoreInRegister(body, &seen, 0, -1.0f);
    actor->SetMemory(&memory);
    const Variant self = Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(actor.get()));
    // Each case starts with 9 in register 1 to tell "nothing remembered" from a write. An empty
    // kind succeeds and leaves the 9, so a schedule cannot learn from the outcome alone that
    // nothing was loaded.
    const Case cases[] = {
        {"a position", {{1, Int(9)}}, {"load", "1", "memory", "noise"}, true, {{1, Point(1, 2, 3)}}},
        {"an object", {{1, Int(9)}}, {"load", "1", "memory", "body"}, true, {{1, self}}},
        {"an empty kind leaves the register", {{1, Int(9)}}, {"load", "1", "memory", "interesting_point"}, true,
         {{1, Int(9)}}},
        {"an unknown kind fails", {{1, Int(9)}}, {"load", "1", "memory", "ghosts"}, false, {{1, Int(9)}},
         "WARNING: Command <load memory>: unknown memory kind <ghosts>"},
    };
    for (const Case& c : cases)
        Check(c);
    // The memory is a local of this test and the actor outlives it, so the actor must let go of
    // the pointer before the function returns.
    actor->SetMemory(nullptr);
}

// A label is an action's id written as four characters, so a jump looks for the action with that
// id.
TEST_F(ActionCommands, LabelsJumpAndTestSkips)
{
    const uint32_t LOOP = StringToFourCC("LOOP");
    const uint32_t DONE = StringToFourCC("DONE");
    struct Flow
    {
        const char* what;
        bool value;
        const char* label0;
        const char* label1;
        // Ids of the finished actions in the order they ran; a skipped action must not appear.
        std::vector<uint32_t> finished;
    };
    // The test command takes a register, the label for false and the label for true. Without a
    // label, false skips one action and true simply goes on. In the first flow mov copies false
    // from register 5 to register 0, test drops action 3, and 4 and DONE still run.
    const Flow flows[] = {
        {"false, no label: the next is skipped", false, "", "", {1, 2, 4, DONE}},
        {"true, no label: nothing changes", true, "", "", {1, 2, 3, 4, DONE}},
        {"false to DONE", false, "DONE", "", {1, 2, DONE}},
        {"true to DONE", true, "", "DONE", {1, 2, DONE}},
    };
    for (const Flow& f : flows)
    {
        SCOPED_TRACE(f.what);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        task->SetRegister(5, Variant::MakeBool(f.value));
        Queue({Command(1, {"mov", "0", "5"}), Command(2, {"test", "0", f.label0, f.label1}),
               Command(3, {"load", "6", "const", "3"}), Command(4, {"load", "6", "const", "4"}),
               Command(DONE, {"load", "7", "const", "1"})});
        task->Update();
        EXPECT_EQ(task->Finished(), f.finished);
        // Skipping or jumping over actions does not count as a failure of the schedule.
        EXPECT_EQ(task->reports.back().value, 1u);
    }

    // A counted loop: goto back to LOOP until the counter reaches 3, all in one update.
    task = std::make_unique<ActionTestTask>(actor.get(), declaration);
    // The counter in register 1 becomes 1, 2 and 3. After the first two passes cmp leaves false,
    // and the false label of test leads back to LOOP; at 3 it leaves true, which has no label, so
    // control falls through to DONE.
    Queue({Command(1, {"load", "1", "const", "0"}), Command(2, {"load", "2", "const", "3"}),
           Command(LOOP, {"add", "1", "1", "1"}), Command(3, {"cmp", "1", "2"}), Command(4, {"test", "0", "LOOP", ""}),
           Command(DONE, {"load", "7", "const", "1"})});
    task->Update();
    EXPECT_EQ(Reg(1).GetInt(), 3);
    // Two loads, three passes of add, cmp and test, and the final load: 12 finished actions.
    EXPECT_EQ(task->Finished().size(), 2u + 3u * 3u + 1u);
    EXPECT_EQ(task->reports.back(), (Report{ActionTask::OVER_SCHEDULE, 1, 1}));
}

// An action that jumps to itself would keep an unlimited update from ever returning. The test
// needs only that an update runs the loop more than once and then stops; the exact limit is left
// open.
TEST_F(ActionCommands, AProgramThatNeverEndsStillGivesTheUpdateBack)
{
    const uint32_t LOOP = StringToFourCC("LOOP");
    Queue({Command(LOOP, {"goto", "LOOP"})});
    task->Update();
    EXPECT_GT(task->Finished().size(), 1u);
    EXPECT_EQ(task->GetScheduleSize(), 1u) << "the loop is still there";
    // The count is taken before the second update, so any growth has to come from that update.
    const size_t first = task->Finished().size();
    task->Update();
    EXPECT_GT(task->Finished().size(), first) << "and goes on in the next update";
}

// Both arguments of exit must give the same two reports with a final value of 1, so the report
// does not tell them apart.
TEST_F(ActionCommands, ExitEndsTheTaskButTheActionSucceeds)
{
    for (const char* x : {"0", "1"})
    {
        SCOPED_TRACE(x);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        Queue({Command(1, {"exit", x})});
        task->Update();
        ASSERT_EQ(task->reports.size(), 2u);
        EXPECT_EQ(task->reports.back().value, 1u);
    }
}

// Plays the part of the query service: the action is put in its waiting state by hand, then the
// answer is delivered through the callback.
TEST_F(ActionCommands, AQueryAnswerFinishesThePendingActionByTheNextStep)
{
    struct Answer
    {
        bool found;
        bool pointKept;
        uint32_t success;
    };
    for (const Answer answer : {Answer{true, true, 1}, Answer{false, false, 0}})
    {
        SCOPED_TRACE(answer.found);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
        Action query = Command(1, {"compute_target", "4", "-1", "cover?radius=5"});
        // The command itself is not run here, so the register that receives the answer has to be
        // set on the action directly.
        query.m_ResultRegister = 4;
        task->PretendQueryPending(query);
        // Five steps without an answer must produce no report, neither success nor failure.
        Run(5);
        EXPECT_TRUE(task->reports.empty()) << "the action waits for its answer";
        TacticalService::Result result;
        result.found = answer.found;
        // The point is filled in even when found is false, so a z of 0 afterwards proves that the
        // point of a failed query is dropped.
        result.point = Vector3(1.0f, 2.0f, 3.0f);
        // The callback's parameter type is only a carrier: the object behind the pointer is a
        // TacticalService::Result, and the receiver has to cast it back to that type.
        task->OnQueryResult(reinterpret_cast<const QueryResult*>(&result));
        Vector3 point;
        ASSERT_EQ(Reg(4).Type, Variant::VARIANT_TYPE_BOOL_VECTOR3);
        // Fills point as well as returning the flag, so it has to come before the check of z.
        EXPECT_EQ(Reg(4).GetBoolVector3(&point), answer.pointKept);
        EXPECT_EQ(point.z, answer.pointKept ? 3.0f : 0.0f);
        EXPECT_TRUE(task->reports.empty()) << "the next step finishes it";
        Run(1);
        // The answer only stored its point; the report comes with the sixth step, after the five
        // that waited.
        EXPECT_EQ(task->reports.back(), (Report{ActionTask::OVER_SCHEDULE, answer.success, 6}));
        // A late answer finds nothing waiting.
        task->OnQueryResult(reinterpret_cast<const QueryResult*>(&result));
        EXPECT_EQ(Reg(4).GetBoolVector3(&point), answer.pointKept);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
