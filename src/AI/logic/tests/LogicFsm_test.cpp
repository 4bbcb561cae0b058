/*
 * Builds logic definitions as VScriptSave block trees, writes them to disk, loads them through the
 * logic manager and checks which state a step picks, what gets logged and how many references
 * remain. A typical test fills a root block with the fixture's helpers, passes the result of Write
 * to Get, runs Step from a named state and releases the logic. Steps read state names from one
 * register cache and conditions from another; both belong to the fixture, and a logic is tied to
 * the pair it was loaded with. The log capture is shared within a test, so it is cleared before an
 * action whose message is checked. Later tests cover script callbacks, cloning, the file cache and
 * behaviour when the logic memory runs out.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AI/logic/AI_BaseFSM.h"
#include "AI/logic/AI_CFSM_Logic.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_Logic.h"
#include "AI/logic/AI_LogicAlloc.h"
#include "AI/logic/AI_PFSM_Logic.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "AI/tests/LogicTestSupport.h"
#include "Script/ScriptManager.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;
using namespace Vesk::kavrel::ai::logic;
namespace fs = std::filesystem;

namespace
{
// Filter that vetoes a single state id and accepts the others. Step hands it to Process, which
// then has to choose among the remaining candidates.
struct Refuse : IFilterCallback
{
    uint32_t refused;
    explicit Refuse(uint32_t id) : refused(id) {}
    bool Accept(uint32_t stateId) override { return stateId != refused; }
};

// Fixture that adds block-building helpers and a one-step runner to the common logic test base.
// Tests own what Get returns and must release it themselves.
class LogicFsm : public testkit::LogicTest
{
protected:
    LogicFsm() : LogicTest("fsm") {}

    // Uses Find, which looks a name up, where GetReg would register it. A state must therefore be
    // known to the cache first, normally because a loaded logic mentions it; the any-state test
    // registers "Unknown" by hand for this reason.
    uint32_t Id(const char* name) { return m_States->GetCache().Find(name); }

    // Runs one step from the named state; the chosen name, or "-" when there is no decision.
    std::string Step(ILogic* logic, const char* from, const Conditions* conds = nullptr,
                     IFilterCallback* filter = nullptr, const CustomOut** custom = nullptr)
    {
        // The default conditions have to be built over the fixture's own registers: a logic
        // refuses to step with conditions that belong to another register cache, and the result
        // would be "-".
        Conditions empty(m_Conds.Get());
        LogicInput in;
        // A null name passes VESK_INVALID as the current state instead of an id from the cache.
        in.stateId = from != nullptr ? Id(from) : VESK_INVALID;
        in.pConditions = conds != nullptr ? conds : &empty;
        in.pStateRegCache = m_States.Get();
        LogicOutput out;
        // A false result means no decision was made, which differs from staying put: when no
        // transition fires, Process succeeds and names the current state. Tests rely on this,
        // expecting "A" in one case and "-" in the other.
        if (!logic->Process(in, out, filter))
            return "-";
        // Written only after a decision, so on "-" the caller's pointer keeps its old value.
        // Callers read the values before they release the logic.
        if (custom != nullptr)
            *custom = out.pCustom;
        // The name is copied into the returned string, so the result does not depend on the local
        // output object.
        return out.stateName;
    }

    // The name may also be a list such as "A, B", which declares several source states at once, or
    // "*" for the any-state.
    static VScriptSave::Block* State(VScriptSave::Block& root, const char* name)
    {
        return root.NewBlock("State", name);
    }
    // The targets text may be one name, a comma-separated list, an empty string for an anonymous
    // target, or a "#ref" path to a transition defined elsewhere in the file.
    static VScriptSave::Block* Trans(VScriptSave::Block* state, const char* targets)
    {
        return state->NewBlock("Transition", targets);
    }
    // Writes the two keys that the loadable logics here share. Tests that hold several logics give
    // them different names, because a name that is already registered brings a duplicate warning
    // and no registry entry.
    static void Root(VScriptSave::Block& root, const char* classId = "CFSM", const char* name = "test")
    {
        root.NewKey("ClassId")->AddString(classId);
        root.NewKey("Name")->AddString(name);
    }
};
} // namespace

// One transition block under a list of sources and a list of targets yields a link per pair, here
// A to C, A to D, B to C and B to D, while the transition object itself exists once.
TEST_F(LogicFsm, StateListsMakeLinksSharingOneTransition)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root);
    Trans(State(root, "A, B"), "C,D");
    VScriptSave::Block* e = State(root, "E");
    Trans(e, " C ");
    Trans(e, "C D");   // syntax error: no link
    Trans(e, "'C D'"); // a new anonymous state
    Trans(e, "' C'");  // C
    // The star becomes the any-state, which the machine keeps under the registered name
    // "_STATE_ANY", as checked further down.
    Trans(State(root, "*"), "A");
    ILogic* logic = Get(Write("lists.veskvs", root));
    ASSERT_NE(logic, nullptr);
    auto* fsm = dynamic_cast<BaseFSM*>(logic);
    ASSERT_NE(fsm, nullptr);
    const BaseFSM::State* a = fsm->FindState("A");
    const BaseFSM::State* b = fsm->FindState("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The sizes are asserted rather than expected, since the lines below index into the link
    // lists.
    ASSERT_EQ(a->m_Links.size(), 2u);
    ASSERT_EQ(b->m_Links.size(), 2u);
    EXPECT_EQ(a->m_Links[0].pTo->m_StateName, "C");
    EXPECT_EQ(a->m_Links[1].pTo->m_StateName, "D");
    EXPECT_EQ(b->m_Links[1].pTo->m_StateName, "D");
    // These two links differ in both source and target, yet point to the same object. Whatever is
    // changed on that transition therefore applies to all four links.
    EXPECT_EQ(a->m_Links[0].pTransition, b->m_Links[1].pTransition);

    const BaseFSM::State* st = fsm->FindState("E");
    // Four transition blocks leave three links because the one with the syntax error is dropped.
    // Quotes keep an inner blank from being an error, and a blank at the edge inside quotes is
    // still trimmed, so the last link reaches C.
    ASSERT_EQ(st->m_Links.size(), 3u);
    EXPECT_EQ(st->m_Links[0].pTo->m_StateName, "C");
    EXPECT_EQ(st->m_Links[1].pTo->m_StateType, BaseFSM::State::STATE_TYPE_ANONYMOUS);
    EXPECT_EQ(st->m_Links[2].pTo->m_StateName, "C");

    EXPECT_EQ(fsm->GetAnyState(), Id("_STATE_ANY"));
    // All six flags are set when the file names none of them.
    EXPECT_EQ(fsm->GetFlags() & 0x3F, 0x3Fu);
    logic->Release();
}

// Random choice is switched off where several candidates could tie, so that the expected state
// follows from priorities and link order alone.
TEST_F(LogicFsm, PrioritiesChainsAndAnonymousTargets)
{
    struct Case
    {
        bool usePriority;
        const char* expect;
    };
    // With priorities in use, C wins with 2 against B, which sets none. With them off both remain
    // candidates and the first link, to B, is taken.
    for (const Case c : {Case{true, "C"}, Case{false, "B"}})
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        // Each round has its own logic name and file name, so the second neither meets a duplicate
        // name nor gets the cached logic of the first.
        Root(root, "CFSM", c.usePriority ? "p1" : "p0");
        root.NewKey("UsePriority")->AddBool(c.usePriority);
        root.NewKey("UseRandom")->AddBool(false);
        VScriptSave::Block* a = State(root, "A");
        Trans(a, "B");
        Trans(a, "C")->NewKey("Priority")->AddInt(2);
        ILogic* logic = Get(Write(c.usePriority ? "p1.veskvs" : "p0.veskvs", root));
        ASSERT_NE(logic, nullptr);
        EXPECT_EQ(Step(logic, "A"), c.expect);
        logic->Release();
    }

    // State priorities 1, 2, 2: removal from the back leaves D first.
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, "CFSM", "sp");
        root.NewKey("UseRandom")->AddBool(false);
        // The candidates start as B, C, D. B has the lower state priority and is taken out, and
        // the last entry, D, moves into its place, leaving D, C. The first of the equals is then
        // chosen, which is D and not C.
        Trans(State(root, "A"), "B, C, D");
        State(root, "B")->NewKey("Priority")->AddInt(1);
        State(root, "C")->NewKey("Priority")->AddInt(2);
        State(root, "D")->NewKey("Priority")->AddInt(2);
        ILogic* logic = Get(Write("sp.veskvs", root));
        ASSERT_NE(logic, nullptr);
        EXPECT_EQ(Step(logic, "A"), "D");
        logic->Release();
    }

    // Recursive chain A -> B -> C carries the custom values of B -> C; an anonymous target stays.
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, "CFSM", "chain");
        Trans(State(root, "A"), "B");
        // One step follows the chain through B to C, and the output describes the last transition
        // taken. That is why "run", set on B to C, is what the caller sees for a step that began
        // in A.
        VScriptSave::Block* bc = Trans(State(root, "B"), "C");
        bc->NewBlock("Custom")->NewKey("task")->AddString("run");
        VScriptSave::Block* x = State(root, "X");
        // An empty target list makes an anonymous target state. The step then reports X, the state
        // it started from, and still delivers the custom values of the transition.
        VScriptSave::Block* anon = Trans(x, "");
        anon->NewBlock("Custom")->NewKey("speed")->AddFloat(2.5f);
        ILogic* logic = Get(Write("chain.veskvs", root));
        ASSERT_NE(logic, nullptr);
        const CustomOut* custom = nullptr;
        EXPECT_EQ(Step(logic, "A", nullptr, nullptr, &custom), "C");
        ASSERT_NE(custom, nullptr);
        // The base loader and the block's own "Custom" each apply the values.
        ASSERT_EQ(custom->count, 2);
        EXPECT_STREQ(custom->values[0].value.GetString(), "run");
        // Reset so that the check below proves the second step delivered values, instead of
        // passing on the pointer left by the first.
        custom = nullptr;
        EXPECT_EQ(Step(logic, "X", nullptr, nullptr, &custom), "X");
        ASSERT_NE(custom, nullptr);
        EXPECT_FLOAT_EQ(custom->Find("speed")->GetFloat(), 2.5f);
        logic->Release();
    }

    // A hub with more links and states than a step keeps in its own frame.
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, "CFSM", "hub");
        root.NewKey("UseRandom")->AddBool(false);
        VScriptSave::Block* hub = State(root, "Hub");
        // Of 200 links only the one to T150 carries a transition priority, so the step has to look
        // at the whole list to find it; a search cut short before index 150 would give another
        // target.
        for (int i = 0; i < 200; ++i)
        {
            VScriptSave::Block* t = Trans(hub, ("T" + std::to_string(i)).c_str());
            if (i == 150)
                t->NewKey("Priority")->AddInt(3);
        }
        ILogic* logic = Get(Write("hub.veskvs", root));
        ASSERT_NE(logic, nullptr);
        EXPECT_EQ(Step(logic, "Hub"), "T150");
        logic->Release();
    }
    // Past 128 candidates the ones of lower state priority are removed keeping the order.
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, "CFSM", "hub2");
        root.NewKey("UseRandom")->AddBool(false);
        VScriptSave::Block* hub = State(root, "Hub");
        for (int i = 0; i < 200; ++i)
            Trans(hub, ("T" + std::to_string(i)).c_str());
        // Both states get the same priority, and T170 is declared before T10 on purpose. The
        // answer must follow the order of the hub's links, where T10 comes first, and not the
        // order of the state blocks.
        State(root, "T170")->NewKey("Priority")->AddInt(4);
        State(root, "T10")->NewKey("Priority")->AddInt(4);
        ILogic* logic = Get(Write("hub2.veskvs", root));
        ASSERT_NE(logic, nullptr);
        EXPECT_EQ(Step(logic, "Hub"), "T10");
        logic->Release();
    }

    // A chain of 21 states with the default budget ends at A17.
    {
        // Twenty unconditional transitions lead from A0 to A20. The step follows 17 of them and
        // returns where it stands, so using up the budget still gives a valid decision and does
        // not count as a failure.
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, "CFSM", "long");
        for (int i = 0; i < 20; ++i)
        {
            const std::string from = "A" + std::to_string(i), to = "A" + std::to_string(i + 1);
            Trans(State(root, from.c_str()), to.c_str());
        }
        ILogic* logic = Get(Write("long.veskvs", root));
        ASSERT_NE(logic, nullptr);
        EXPECT_EQ(Step(logic, "A0"), "A17");
        logic->Release();
    }
}

// Covers the transitions of the any-state, which apply to states without links of their own and
// even to states the machine does not contain, and how a state opts out of them with IgnoreAny.
TEST_F(LogicFsm, AnyStateFiltersAndRandomTies)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root);
    Trans(State(root, "*"), "B");
    VScriptSave::Block* q = State(root, "Q");
    q->NewKey("IgnoreAny")->AddBool(true);
    Trans(q, "C, D");
    State(root, "R");
    ILogic* logic = Get(Write("any.veskvs", root));
    ASSERT_NE(logic, nullptr);
    // The logic file does not mention this name, so it must be registered here before Step can
    // look up its id.
    m_States->GetCache().GetReg("Unknown");
    EXPECT_EQ(Step(logic, "Unknown"), "B");

    Conditions conds(m_Conds.Get());
    LogicInput in;
    in.pConditions = &conds;
    in.pStateRegCache = m_States.Get();
    in.stateId = Id("Unknown");
    // The answer is false although the step above went to B and the list below also holds B. For a
    // state that the machine does not contain, a false result does not mean that a step would stay
    // put.
    EXPECT_FALSE(logic->CanChangeState(in));
    const char* names[8];
    ASSERT_EQ(logic->GetNextStates(in, names, 8, nullptr), 1u);
    EXPECT_STREQ(names[0], "B");

    // The state that ignores the any-state: only its own targets, and ties are drawn at random.
    in.stateId = Id("Q");
    EXPECT_TRUE(logic->CanChangeState(in));
    // Two names and not three: IgnoreAny keeps the any-state's target B out of the list for Q.
    ASSERT_EQ(logic->GetNextStates(in, names, 8, nullptr), 2u);
    std::map<std::string, int> seen;
    // A fixed seed makes the run repeatable. Over 400 draws about 200 are expected for each target
    // with a standard deviation of 10, so the lower bound of 150 lies five deviations away.
    SeedRand(7);
    for (int i = 0; i < 400; ++i)
        ++seen[Step(logic, "Q")];
    // Checked before the lookups below, because operator[] on a map inserts missing keys. A size
    // of two also shows that no draw returned B, Q or "-".
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GT(seen["C"], 150);
    EXPECT_GT(seen["D"], 150);

    // A filter that refuses D leaves C; R has no links of its own and takes the any-state's B.
    Refuse noD(Id("D"));
    // With D refused there is no tie left to draw, so the result is fixed even though random
    // choice is on.
    EXPECT_EQ(Step(logic, "Q", nullptr, &noD), "C");
    EXPECT_EQ(Step(logic, "R"), "B");
    logic->Release();
}

// Follows the reference counts through the manager's cache and its name registry, and shows which
// of the two holds a logic in each way of loading it.
TEST_F(LogicFsm, ManagerSharesAndCounts)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "shared");
    Trans(State(root, "A"), "B");
    const std::string path = Write("shared.veskvs", root);
    LogicManager& m = LogicManager::GetSg();

    ILogic* first = Get(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRefCount(), 3); // caller, cache, name registry
    // The same path with the same pair of register caches gives back the same object with one more
    // reference, which the caller has to release.
    ILogic* again = Get(path);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->GetRefCount(), 4);
    again->Release();

    // Other caches build a second logic whose name the registry refuses.
    StateRegCache* other = StateRegCache::New();
    const LogicCache otherCache{other, m_Conds.Get()};
    ILogic* second = m.GetLogic(path.c_str(), otherCache, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(m_Capture.log.find("Warning: Duplicate logic name: shared"), std::string::npos);
    // Two references, the caller's and the cache's. The registry takes none because the name
    // "shared" is still held by the first logic.
    EXPECT_EQ(second->GetRefCount(), 2);
    second->Release();

    // Without the cache: one reference, released away.
    VScriptSave::Block looseRoot{VScriptSave::Block::Root{}};
    Root(looseRoot, "CFSM", "loose");
    // A single reference means that neither the cache nor the name registry holds this logic, so
    // the caller's Release is the last one and the pointer must not be used afterwards.
    ILogic* loose = Get(Write("loose.veskvs", looseRoot), LogicManager::GETLOGIC_NO_CACHE);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->GetRefCount(), 1);
    EXPECT_EQ(loose->Release(), -1);

    // Clear leaves a held logic working; the next request builds afresh.
    m.Clear();
    EXPECT_EQ(m.NumCached(), 0u);
    // The caller's reference keeps the logic alive after the cache let it go, and it can still be
    // stepped.
    EXPECT_EQ(Step(first, "A"), "B");
    ILogic* fresh = Get(path);
    EXPECT_NE(fresh, nullptr);
    fresh->Release();
    first->Release();
    // The fresh logic went into the cache when it was loaded, so a second Clear is needed to drop
    // it.
    m.Clear();
    other->Release();
}

// A load that fails gives null and a logged reason. A bad value in one state, by contrast, costs
// only that state its links and leaves the logic loadable.
TEST_F(LogicFsm, BrokenFilesAreRefused)
{
    struct Case
    {
        const char* name;
        const char* classId; // null: no ClassId key
        const char* log;
    };
    const Case cases[] = {
        {"noclass.veskvs", nullptr, "Error: can't load logic. No class id"},
        {"three.veskvs", "ABC", "Error: Can't create logic of class ABC "},
    };
    for (const Case& c : cases)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        if (c.classId != nullptr)
            root.NewKey("ClassId")->AddString(c.classId);
        // Find searches the whole capture, so without clearing it a message from the previous case
        // could satisfy the checks of this one.
        m_Capture.log.clear();
        EXPECT_EQ(Get(Write(c.name, root)), nullptr);
        EXPECT_NE(m_Capture.log.find(c.log), std::string::npos) << m_Capture.log;
        EXPECT_NE(m_Capture.log.find("WARNING: Can't load logic from file <"), std::string::npos);
    }
    m_Capture.log.clear();
    EXPECT_EQ(Get((m_Dir / "missing.veskvs").string()), nullptr);
    EXPECT_NE(m_Capture.log.find("WARNING: Can't find file <"), std::string::npos);

    // Not an image, and an image cut short.
    const std::string junk = (m_Dir / "junk.veskvs").string();
    // Written with plain file calls because Write takes a block tree, and this content must not be
    // a readable image.
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("this is no logic", f);
    std::fclose(f);
    EXPECT_EQ(Get(junk), nullptr);

    // A state priority past its width.
    VScriptSave::Block prio{VScriptSave::Block::Root{}};
    Root(prio, "CFSM", "prio");
    VScriptSave::Block* s = State(prio, "A");
    s->NewKey("Priority")->AddInt(300);
    Trans(s, "B");
    ILogic* logic = Get(Write("prio.veskvs", prio));
    ASSERT_NE(logic, nullptr);
    EXPECT_NE(m_Capture.log.find("priority 300 out of range"), std::string::npos);
    // The refused source has no links.
    EXPECT_EQ(Step(logic, "A"), "A");
    logic->Release();
    // More states than the 8-bit ids hold: refused, not wrapped.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "huge");
    std::string targets;
    // Makes the list "S0,S1,...,S299". Together with A that is 301 named states, more than the 256
    // values an 8-bit id can tell apart.
    for (int i = 0; i < 300; ++i)
        targets += (i ? "," : "") + std::string("S") + std::to_string(i);
    Trans(State(root, "A"), targets.c_str());
    m_Capture.log.clear();
    EXPECT_EQ(Get(Write("huge.veskvs", root)), nullptr);
    EXPECT_NE(m_Capture.log.find("more states than its state ids hold"), std::string::npos);
}

// Three ways for a logic to reach itself: directly as its own sub-logic, through a partner, and
// through a condition that evaluates it. In each the step must end, log a warning and still give a
// decision.
TEST_F(LogicFsm, LogicsThatNameThemselvesAreStopped)
{
    // A state whose sub-logic is its own file.
    const std::string self = (m_Dir / "self.veskvs").string();
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "self");
    Trans(State(root, "A"), "B");
    // The sub-logic is given by its name below the data root, which DataName supplies, and not by
    // the full path used with Get.
    State(root, "B")->NewKey("HierarchicLevel")->AddString(DataName("self.veskvs").c_str());
    Write("self.veskvs", root);
    ILogic* logic = Get(self);
    ASSERT_NE(logic, nullptr);
    // Cleared after the load, so the warning found below must come from the step itself.
    m_Capture.log.clear();
    // The decision for B stands. Refusing the sub-logic does not undo the transition that led to
    // the state owning it.
    EXPECT_EQ(Step(logic, "A"), "B");
    EXPECT_NE(m_Capture.log.find("names itself as the sub-logic of <B>"), std::string::npos) << m_Capture.log;
    logic->Release();

    // Two logics naming each other run until the nesting limit.
    const std::string one = (m_Dir / "one.veskvs").string(), two = (m_Dir / "two.veskvs").string();
    // The first round writes "one", whose B names "two", and the second writes the reverse. Both
    // files are in place before the step, which may need either.
    for (int i = 0; i < 2; ++i)
    {
        VScriptSave::Block r{VScriptSave::Block::Root{}};
        Root(r, "CFSM", i == 0 ? "one" : "two");
        Trans(State(r, "A"), "B");
        State(r, "B")->NewKey("HierarchicLevel")->AddString(DataName(i == 0 ? "two.veskvs" : "one.veskvs").c_str());
        Write(i == 0 ? "one.veskvs" : "two.veskvs", r);
    }
    logic = Get(one);
    ASSERT_NE(logic, nullptr);
    m_Capture.log.clear();
    EXPECT_EQ(Step(logic, "A"), "B");
    EXPECT_NE(m_Capture.log.find("runs itself through its sub-logics"), std::string::npos) << m_Capture.log;
    logic->Release();

    // "$" naming the logic that evaluates it.
    const std::string dollar = (m_Dir / "dollar.veskvs").string();
    VScriptSave::Block d{VScriptSave::Block::Root{}};
    Root(d, "CFSM", "dollar");
    // The condition compares the outcome of the named logic with 'D'. As that logic is the one
    // being stepped, the evaluation is stopped, the condition does not hold, and the step stays in
    // C.
    Trans(State(d, "C"), "D")->NewKey("condition")->AddString(("$ '[" + DataName("dollar.veskvs") + "]' == 'D'").c_str());
    Write("dollar.veskvs", d);
    logic = Get(dollar);
    ASSERT_NE(logic, nullptr);
    m_Capture.log.clear();
    EXPECT_EQ(Step(logic, "C"), "C");
    EXPECT_NE(m_Capture.log.find("WARNING: Logic <dollar> runs itself"), std::string::npos) << m_Capture.log;
    logic->Release();
}

// Get accepts a full path from the caller, but a name written inside a logic file must resolve
// below a data root. Both spellings lead to a file that exists, so it is the form of the name that
// gets refused.
TEST_F(LogicFsm, NamesInsideLogicFilesStayInsideTheDataRoots)
{
    // A logic file that is there, but named by its full path (or by climbing out of a root).
    VScriptSave::Block other{VScriptSave::Block::Root{}};
    Root(other, "CFSM", "other");
    Trans(State(other, "X"), "Y");
    const std::string outside = Write("other.veskvs", other);
    // Leaves the root with ".." and comes back into the test directory by its own name, so the
    // path ends at the same file as the full one.
    const std::string climbing = DataName(("../" + m_Dir.filename().string() + "/other.veskvs").c_str());
    for (const std::string& name : {outside, climbing})
    {
        SCOPED_TRACE(name);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        Root(root, "CFSM", "namer");
        Trans(State(root, "A"), "B");
        // The name is tried in both places where a logic file can refer to another: as a sub-logic
        // here, and inside a "$" expression on the next line.
        State(root, "B")->NewKey("HierarchicLevel")->AddString(name.c_str());
        Trans(State(root, "C"), "D")->NewKey("condition")->AddString(("$ '[" + name + "]' == 'X'").c_str());
        ILogic* logic = Get(Write("namer.veskvs", root));
        ASSERT_NE(logic, nullptr);
        // Loading "namer" is itself a build, so the log is cleared after it. The missing "Build
        // logic" text then speaks for the two steps alone.
        m_Capture.log.clear();
        // Both failures are soft. The state with the unusable sub-logic is still entered, and the
        // condition that cannot be evaluated counts as not met, which keeps the second step in C.
        EXPECT_EQ(Step(logic, "A"), "B");
        EXPECT_EQ(Step(logic, "C"), "C");
        EXPECT_NE(m_Capture.log.find("WARNING: Can't load logic: " + name), std::string::npos) << m_Capture.log;
        EXPECT_NE(m_Capture.log.find("WARNING: Can't find file <" + name + ">"), std::string::npos);
        EXPECT_EQ(m_Capture.log.find("Build logic"), std::string::npos) << m_Capture.log;
        logic->Release();
        // Both rounds write the same file name. Without emptying the cache, the second Get would
        // return the logic built from the first round's file.
        LogicManager::GetSg().Clear();
    }
}

// Four transitions leave Idle, with priorities 3, 2 and 1 and none for the last, so a result also
// proves that the rules of the higher ones failed.
TEST_F(LogicFsm, RulesGuardTransitions)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "rules");
    // Lets CanChangeState compare the conditions changed since the last reset with those the
    // transitions test, which the end of this test depends on.
    root.NewKey("TestConditionMask")->AddBool(true);
    root.NewKey("UseRandom")->AddBool(false);
    VScriptSave::Block* idle = State(root, "Idle");
    VScriptSave::Block* toAlarm = Trans(idle, "Alarm");
    toAlarm->NewKey("Priority")->AddInt(3);
    toAlarm->NewKey("enemy")->AddBool(true);
    // The comparison text in a single string tests a float register, which is why health is set
    // with SetFloat below.
    toAlarm->NewKey("health")->AddString("> 0.5");
    VScriptSave::Block* toFlee = Trans(idle, "Flee");
    toFlee->NewKey("Priority")->AddInt(2);
    toFlee->NewKey("enemy")->AddBool(true);
    // The operator and the number are two separate values here. With an integer as the second
    // value the key tests the integer register of that name.
    VScriptSave::Key* ammo = toFlee->NewKey("ammo");
    ammo->AddString("<");
    ammo->AddInt(3);
    VScriptSave::Block* toTalk = Trans(idle, "Talk");
    toTalk->NewKey("Priority")->AddInt(1);
    toTalk->NewKey("who")->AddString("!nobody");
    toTalk->NewKey("condition")->AddString("count * 2 >= 4 && !enemy");
    VScriptSave::Block* toSleep = Trans(idle, "Sleep");
    // Separate rule blocks are alternatives, while the keys placed directly on a transition must
    // hold together. Sleep is thus taken when tired is set, or when noise is not.
    toSleep->NewBlock("Rule")->NewKey("tired")->AddBool(true);
    toSleep->NewBlock("!Rule")->NewKey("noise")->AddBool(true);
    ILogic* logic = Get(Write("rules.veskvs", root));
    ASSERT_NE(logic, nullptr);

    ConditionsRegCache& c = *m_Conds;
    Conditions conds(m_Conds.Get());
    // Restores a baseline in which nothing fires: enemy and tired are false, noise is true, who is
    // "nobody" and count is too low. Passing VESK_INVALID with a name addresses the register by
    // that name; later calls use its id.
    auto set = [&]()
    {
        conds.SetBool("enemy", VESK_INVALID, false);
        conds.SetBool("tired", VESK_INVALID, false);
        conds.SetBool("noise", VESK_INVALID, true);
        conds.SetFloat("health", VESK_INVALID, 1.0f);
        conds.SetInt("ammo", VESK_INVALID, 10);
        conds.SetString("who", VESK_INVALID, "nobody");
        conds.SetFloat("count", VESK_INVALID, 1.0f);
    };
    set();
    EXPECT_EQ(Step(logic, "Idle", &conds), "Idle");
    conds.SetBool(c.GetBoolCache().Find("enemy"), true);
    EXPECT_EQ(Step(logic, "Idle", &conds), "Alarm");
    // Alarm now fails because 0.25 is not above 0.5, although enemy still holds. Flee passes with
    // ammo 2 below 3 and is the best one left.
    conds.SetFloat(c.GetFloatCache().Find("health"), 0.25f);
    conds.SetInt(c.GetIntCache().Find("ammo"), 2);
    EXPECT_EQ(Step(logic, "Idle", &conds), "Flee");
    set();
    conds.SetString(c.GetStringCache().Find("who"), "guard");
    // Gives 2 * 2 >= 4, just enough for the expression. With enemy false and who no longer
    // "nobody", both keys of Talk hold.
    conds.SetFloat(c.GetFloatCache().Find("count"), 2.0f);
    EXPECT_EQ(Step(logic, "Idle", &conds), "Talk");
    set();
    conds.SetBool(c.GetBoolCache().Find("tired"), true);
    EXPECT_EQ(Step(logic, "Idle", &conds), "Sleep");
    set();
    conds.SetBool(c.GetBoolCache().Find("noise"), false);
    EXPECT_EQ(Step(logic, "Idle", &conds), "Sleep"); // the negated rule holds

    // With the mask, nothing tested changed since the reset: no change is possible.
    LogicInput in;
    in.stateId = Id("Idle");
    in.pConditions = &conds;
    in.pStateRegCache = m_States.Get();
    // Forgets which registers were changed but keeps their values. From here only a new write to a
    // tested register counts as a change.
    conds.ResetChanges();
    EXPECT_FALSE(logic->CanChangeState(in));
    conds.SetInt(c.GetIntCache().Find("ammo"), 1);
    // Ammo is tested by the Flee transition, so writing it makes a change possible. The answer
    // does not promise a transition: enemy is false, and Flee would still not fire.
    EXPECT_TRUE(logic->CanChangeState(in));
    logic->Release();
}

// Table of texts accepted or refused as a comparison. Blanks around the number are optional, a
// single "=" is no operator, and a sign is refused, so negative limits cannot be written this way.
TEST_F(LogicFsm, ComparisonSyntax)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* op;
        float value;
    };
    const Case cases[] = {
        {"> 0.5", true, ">", 0.5f},     {">3", true, ">", 3.0f}, {"== 2", true, "==", 2.0f},
        {"<= .25 ", true, "<=", 0.25f}, {"=2", false, "", 0},    {"> -1", false, "", 0},
        {"> 1.2.3", false, "", 0},      {"abc", false, "", 0},   {"!= 4", true, "!=", 4.0f},
        // Anything but a digit, a dot, a blank or the end inside the number, and anything but
        // blanks after it, makes the text no comparison.
        {"> 5x", false, "", 0},         {"< 2 3", false, "", 0}, {"< 2  ", true, "<", 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string op;
        float v = 0;
        EXPECT_EQ(CFSM_Logic::ParseComparison(c.text, op, v), c.ok);
        // For refused texts the operator and value columns are mere fillers and are not compared.
        if (c.ok)
        {
            EXPECT_EQ(op, c.op);
            EXPECT_FLOAT_EQ(v, c.value);
        }
    }
    std::string logicName, reg;
    // A reference is either a bare logic name or a name in brackets followed by a dot and a
    // register. Stray or nested brackets make the split fail.
    EXPECT_TRUE(SplitLogicReference("[a.veskvs].alert", logicName, reg));
    EXPECT_EQ(logicName, "a.veskvs");
    EXPECT_EQ(reg, "alert");
    EXPECT_TRUE(SplitLogicReference("plain", logicName, reg));
    EXPECT_EQ(logicName, "plain");
    EXPECT_FALSE(SplitLogicReference("a]b", logicName, reg));
    EXPECT_FALSE(SplitLogicReference("[a[b]", logicName, reg));
}

// Checks the wheel by itself with fixed draws first, then the distribution that a loaded PFSM
// logic gives over many steps.
TEST_F(LogicFsm, ProbabilisticWheel)
{
    const float quarter[] = {0.25f, 0.25f};
    // The shares add up to 0.5 and are not scaled up to 1, so a draw of 0.6 falls past both and
    // picks nothing. A draw of 0.3 lies beyond the first 0.25 and within the second.
    EXPECT_EQ(Prob_FSM_Logic::SpinWheel(quarter, 2, 0.6f), -1);
    EXPECT_EQ(Prob_FSM_Logic::SpinWheel(quarter, 2, 0.3f), 1);
    const float two[] = {2.0f, 2.0f};
    // A total of 4 is scaled down to 1, which makes the shares 0.5 each. A draw equal to a share's
    // upper edge belongs to the next one: 0.5 gives index 1, and 1.0 gives none.
    EXPECT_EQ(Prob_FSM_Logic::SpinWheel(two, 2, 0.5f), 1);
    EXPECT_EQ(Prob_FSM_Logic::SpinWheel(two, 2, 1.0f), -1);

    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "PFSM", "wheel");
    VScriptSave::Block* a = State(root, "A");
    Trans(a, "B")->NewKey("Probability")->AddFloat(0.2f);
    Trans(a, "C")->NewKey("Probability")->AddFloat(0.5f);
    VScriptSave::Block* d = Trans(a, "D");
    d->NewKey("Probability")->AddInt(0); // an integer leaves 1.0 ...
    d->NewKey("Priority")->AddInt(5);    // ... and the priority is not read
    ILogic* logic = Get(Write("wheel.veskvs", root));
    ASSERT_NE(logic, nullptr);
    auto* fsm = dynamic_cast<BaseFSM*>(logic);
    ASSERT_EQ(fsm->NumTransitions(), 3u);
    EXPECT_EQ(fsm->GetTransition(2)->m_Priority, 0u);
    // The static cast relies on a logic of class PFSM holding transitions of its own type. Index 2
    // is D, the third block written.
    EXPECT_FLOAT_EQ(static_cast<const Prob_FSM_Logic::Transition*>(fsm->GetTransition(2))->m_Probability,
                    1.0f);
    // Shares: 0.2, 0.5, 1.0 scaled by 1 / 1.7.
    std::map<std::string, int> seen;
    SeedRand(12345);
    // With a total weight of 1.7, 17000 draws make the expected counts round: 2000 for B, 5000 for
    // C and 10000 for D. The tolerance of 0.015 is about four standard deviations for the largest
    // share.
    const int draws = 17000;
    for (int i = 0; i < draws; ++i)
        ++seen[Step(logic, "A")];
    EXPECT_NEAR(seen["B"] / double(draws), 0.2 / 1.7, 0.015);
    EXPECT_NEAR(seen["C"] / double(draws), 0.5 / 1.7, 0.015);
    EXPECT_NEAR(seen["D"] / double(draws), 1.0 / 1.7, 0.015);
    EXPECT_LE(seen["A"], 5); // only a draw of exactly 1.0 chooses none
    logic->Release();
}

// Callbacks and "@" values call functions of the script table AI. The priorities are set so that a
// wrong answer from a script changes the chosen state.
TEST_F(LogicFsm, ScriptCallbacksAndScriptValues)
{
    ScriptManager scripts;
    scripts.RunString("AI = AI or {}\n"
                      "function AI.Ready(obj, conds) return true end\n"
                      "function AI.Tired(obj, conds) return false end\n"
                      "function AI.Count(obj, conds) return 3 end\n"
                      "function AI.Name(obj, conds) return 'guard' end\n",
                      false);
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "scripts");
    root.NewKey("UseRandom")->AddBool(false);
    VScriptSave::Block* a = State(root, "A");
    VScriptSave::Block* toB = Trans(a, "B");
    // A callback with one string is looked up in the AI table. B has a higher priority than C, so
    // it would win if the false result of Tired were ignored.
    toB->NewKey("callback")->AddString("Tired");
    toB->NewKey("Priority")->AddInt(3);
    VScriptSave::Block* toC = Trans(a, "C");
    toC->NewKey("callback")->AddString("Ready");
    // Count returns 3 and Name returns "guard", so both halves hold. The callback on the same
    // transition has to agree as well.
    toC->NewKey("condition")->AddString("@'Count' > 2 && @'Name' == 'guard'");
    toC->NewKey("Priority")->AddInt(2);
    // Would win on priority if the script values did not evaluate (a failed expression is ignored).
    VScriptSave::Block* toE = Trans(a, "E");
    toE->NewKey("condition")->AddString("@'Count' > 5 || @'Name' != 'guard'");
    toE->NewKey("Priority")->AddInt(5);
    // Two strings give the table and the function, and the warning joins them as AI.Missing. D has
    // no priority and could not beat C anyway, so the warning is what this transition is here to
    // check.
    VScriptSave::Key* missing = Trans(a, "D")->NewKey("callback");
    missing->AddString("AI");
    missing->AddString("Missing");
    ILogic* logic = Get(Write("scripts.veskvs", root));
    ASSERT_NE(logic, nullptr);
    m_Capture.log.clear();
    EXPECT_EQ(Step(logic, "A"), "C");
    EXPECT_NE(m_Capture.log.find("WARNING: Can't find function <AI.Missing>"), std::string::npos)
        << m_Capture.log;
    EXPECT_EQ(m_Capture.log.find("Can't evaluate expression"), std::string::npos) << m_Capture.log;
    logic->Release();
}

// Scripts write and read the same condition registers as the C++ side. A name can exist once per
// value type, and the script's type or the number given decides which register is meant.
TEST_F(LogicFsm, ScriptClassConditions)
{
    ScriptManager scripts;
    RegisterConditionsScript(&scripts);
    // Fill writes "count" and "both" as an integer and as a fraction. Read adds 1, 10, 100 or 1000
    // for each check that passes, so the digits of a wrong sum show which check failed.
    scripts.RunString("function Fill(c)\n"
                      "  Conditions.SetBool(c, 'alarm', true)\n"
                      "  Conditions.Set(c, 'count', 4)\n"
                      "  Conditions.Set(c, 'count', 1.5)\n"
                      "  Conditions.SetString(c, 'who', 'guard')\n"
                      "  Conditions.SetInt(c, 'both', 7)\n"
                      "  Conditions.SetFloat(c, 'both', 2.5)\n"
                      "end\n"
                      "function Read(c)\n"
                      "  local n = 0\n"
                      "  if Conditions.Get(c, 'both') == 7 then n = n + 1 end\n"
                      "  if Conditions.GetString(c, 'who') == 'guard' then n = n + 10 end\n"
                      "  if Conditions.Get(c, 'nothing') == nil then n = n + 100 end\n"
                      "  if Conditions.GetBool(c, 'alarm') then n = n + 1000 end\n"
                      "  return n\n"
                      "end\n",
                      false);
    Conditions conds(m_Conds.Get());
    // The script receives a bare pointer to the conditions, so the object has to stay alive for
    // both calls.
    const ScriptValue arg = ScriptValue::UserData(&conds);
    scripts.CallFunction("Fill", &arg, 1, nullptr, 0);
    ConditionsRegCache& c = *m_Conds;
    EXPECT_TRUE(conds.GetBool(c.GetBoolCache().Find("alarm")));
    EXPECT_EQ(conds.GetInt(c.GetIntCache().Find("count")), 4);
    EXPECT_FLOAT_EQ(conds.GetFloat(c.GetFloatCache().Find("count")), 1.5f); // another register
    EXPECT_STREQ(conds.GetString(c.GetStringCache().Find("who")), "guard");
    ScriptValue result = ScriptValue::Int(0);
    scripts.CallFunction("Read", &arg, 1, &result, 1);
    // The lowest digit shows that Get prefers the integer 7 to the float 2.5 when both registers
    // exist, and the hundreds digit shows that an unknown name reads as nil.
    EXPECT_EQ(result.i, 1111);
}

// Combines state groups, shared transitions by reference, loading from the file cache, and cloning
// over another state cache, all on one logic.
TEST_F(LogicFsm, GroupsReferencesCacheAndClone)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "groups");
    root.NewKey("UseRandom")->AddBool(false);
    // Members of the group "Calm" follow its transitions.
    VScriptSave::Block* group = root.NewBlock("StateGroup", "Calm");
    group->NewBlock("State", "Idle");
    group->NewBlock("State", "Walk");
    Trans(State(root, "Calm"), "Alarm")->NewKey("alert")->AddBool(true);
    VScriptSave::Block* idle = State(root, "Idle");
    VScriptSave::Block* toWalk = Trans(idle, "Walk");
    toWalk->NewKey("bored")->AddBool(true);
    toWalk->NewBlock("Custom")->NewKey("pace")->AddInt(1);
    // A reference to the transition above shares its object.
    Trans(State(root, "Sit"), "#ref State.Idle/Transition.Walk");
    Trans(State(root, "Lie"), "#ref State.Nowhere/Transition.Walk"); // a missing path: the block itself
    const std::string path = Write("groups.veskvs", root);

    // From the file cache: the file may go once it is cached.
    LogicManager::GetSg().LoadCachedFile(DataName("groups.veskvs").c_str());
    // With the file gone, Get can only succeed from the cached image. The cache was filled by data
    // name and is found again by full path.
    fs::remove(path);
    ILogic* logic = Get(path);
    ASSERT_NE(logic, nullptr);
    auto* fsm = dynamic_cast<BaseFSM*>(logic);
    const BaseFSM::State* sit = fsm->FindState("Sit");
    const BaseFSM::State* idleState = fsm->FindState("Idle");
    ASSERT_EQ(sit->m_Links.size(), 1u);
    EXPECT_EQ(sit->m_Links[0].pTransition, idleState->m_Links[0].pTransition);
    EXPECT_EQ(sit->m_Links[0].pTo->m_StateName, "Walk");

    Conditions conds(m_Conds.Get());
    conds.SetBool("alert", VESK_INVALID, true);
    // Walk has no transition of its own in the file; Alarm is reached through the group it belongs
    // to.
    EXPECT_EQ(Step(logic, "Walk", &conds), "Alarm");
    // Alert has to be off again, or the group's transition to Alarm would be open to Idle as well
    // and compete with the one to Walk.
    conds.SetBool(m_Conds->GetBoolCache().Find("alert"), false);
    conds.SetBool("bored", VESK_INVALID, true);
    EXPECT_EQ(Step(logic, "Idle", &conds), "Walk");
    LogicInput in;
    in.stateId = Id("Walk");
    in.pConditions = &conds;
    in.pStateRegCache = m_States.Get();
    const char* names[4];
    // Alert is false at this point, yet Alarm is listed. GetNextStates names the targets that
    // exist and does not test the rules.
    ASSERT_EQ(logic->GetNextStates(in, names, 4, nullptr), 1u);
    EXPECT_STREQ(names[0], "Alarm");

    // A clone over another state cache keeps the states, groups and links but no rules: every
    // transition fires, the group's first.
    StateRegCache* other = StateRegCache::New();
    // Taking id 0 for an unrelated name shifts the ids the clone gets. A clone that kept the ids
    // of the original cache would then report wrong ones.
    other->GetCache().GetReg("Unrelated");
    LogicCache otherCache{other, m_Conds.Get()};
    ILogic* clone = logic->Clone(&otherCache);
    ASSERT_NE(clone, nullptr);
    // Unlike a logic from Get, the clone comes without a reference for the caller, so the test
    // takes one before the matching Release.
    clone->AddRef();
    // The input is built by hand because Step looks names up in the fixture's state cache, and the
    // clone works with the ids of the other one.
    LogicInput cin;
    cin.stateId = other->GetCache().Find("Idle");
    cin.pConditions = &conds;
    cin.pStateRegCache = other;
    LogicOutput out;
    ASSERT_TRUE(clone->Process(cin, out, nullptr));
    // Alert is false, so the original would not go to Alarm. The clone does, since its transitions
    // have lost their rules, and the group's link stands before Idle's own.
    EXPECT_STREQ(out.stateName, "Alarm");
    EXPECT_EQ(out.stateId, other->GetCache().Find("Alarm"));
    EXPECT_EQ(other->GetCache().Find("Unrelated"), 0u);
    clone->Release();
    other->Release();
    logic->Release();
}

TEST_F(LogicFsm, CachedImagesGoThroughTheLoadBufferAndLogicsAreScriptObjects)
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    Root(root);
    Trans(State(root, "A"), "B")->NewKey("go")->AddBool(true);
    State(root, "B");
    const std::string path = Write("loadbuffer.veskvs", root);
    LogicManager::GetSg().LoadCachedFile(DataName("loadbuffer.veskvs").c_str());
    // The buffer of 1 MiB exists only during the load and is disposed of before the step, so the
    // finished logic must not depend on it.
    LoadBuffer::Initialize(1 << 20);
    ILogic* logic = Get(path);
    LoadBuffer::Dispose();
    ASSERT_NE(logic, nullptr);
    Conditions conds(m_Conds.Get());
    conds.SetBool("go", VESK_INVALID, true);
    EXPECT_EQ(Step(logic, "A", &conds), "B");
    // Rule callbacks hand logics to scripts as script objects.
    ::Vesk::ILuaObject* object = logic;
    EXPECT_EQ(object->GetTypeMagic(), ::Vesk::kLuaObjectTypeMagic);
    logic->Release();
}

using testkit::LogicSpaceFiller;

// Every part of a logic comes from the logic space: a load, a clone or a step that finds it
// short fails with a warning and gives back all it took.
TEST_F(LogicFsm, ExhaustedLogicSpaceFailsCleanly)
{
    struct Case
    {
        const char* name;
        std::function<void(VScriptSave::Block&)> build;
    };
    const Case cases[] = {
        {"CFSM",
         [](VScriptSave::Block& root)
         {
             // The name is longer than 15 characters so that it cannot stay in the inline buffer
             // and needs an allocation. The long task text below does the same for a custom value.
             Root(root, "CFSM", "oom_rules_named_past_the_inline_text");
             root.NewKey("UseRandom")->AddBool(false);
             VScriptSave::Block* group = root.NewBlock("StateGroup", "Calm");
             group->NewBlock("State", "Idle");
             group->NewBlock("State", "Walk");
             Trans(State(root, "Calm"), "Alarm")->NewKey("alert")->AddBool(true);
             VScriptSave::Block* toWalk = Trans(State(root, "Idle"), "Walk, Sit");
             toWalk->NewKey("condition")->AddString("count * 2 >= 4 && !enemy");
             toWalk->NewKey("mood")->AddString("!angry");
             toWalk->NewBlock("Rule")->NewKey("speed")->AddString(">2.5");
             VScriptSave::Block* custom = toWalk->NewBlock("Custom");
             custom->NewKey("task")->AddString("a task name long enough to leave the inline buffer");
             custom->NewKey("pace")->AddInt(1);
             Trans(State(root, "Sit"), "#ref State.Idle/Transition.Walk, Sit");
         }},
        {"CRSM",
         [](VScriptSave::Block& root)
         {
             Root(root, "CRSM", "oom_writes");
             root.NewKey("InternalOutputRegCache")->AddBool(true);
             VScriptSave::Block* s0 = State(root, "S0:mood=calm");
             // After the colon come name=value pairs separated by semicolons, the last of them an
             // expression, which gives the loader several kinds of parts to build.
             Trans(s0, "S1:mood=walk;speed=1;twice=@count*2")->NewKey("go")->AddBool(true);
             VScriptSave::Block* s1 = State(root, "S1:mood=wary;alert=true");
             VScriptSave::Block* out = s1->NewBlock("Output");
             out->NewKey("count")->AddInt(2);
             out->NewKey("double")->AddString("@count * 2");
             Trans(s1, "S0")->NewKey("go")->AddBool(false);
         }},
        {"FFSM",
         [](VScriptSave::Block& root)
         {
             Root(root, "FFSM", "oom_fuzzy");
             VScriptSave::Block* fuzzy = root.NewBlock("fuzzy");
             // Defines the set "flat" that the rule on y refers to below; the other rules use
             // names this file does not define.
             fuzzy->NewBlock("Set", "flat")->NewKey("type")->AddString("linear_2");
             VScriptSave::Block* t = State(root, "A")->NewBlock("Transition", "B");
             t->NewKey("x")->AddString("is very large");
             t->NewBlock("Rule")->NewKey("y")->AddString("is flat");
             t->NewBlock("!Rule")->NewKey("z")->AddString("is small");
             State(root, "B")->NewBlock("Transition", "A")->NewKey("x")->AddString("is small");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        c.build(root);
        const std::string path = Write((std::string("oom_") + c.name + ".veskvs").c_str(), root);
        // Baseline for the final check, taken before the first load attempt so that whatever a
        // refused attempt left behind would show up there.
        const uint32_t before = LogicSpaceAllocated();
        ILogic* logic = nullptr;
        {
            LogicSpaceFiller filler;
            // The loader is called again and again as room is made, until it succeeds. A refusal
            // count above zero proves that the load did run short at least once, so its failure
            // path was exercised.
            const uint32_t refusals = filler.RetryUntilItFits(
                [&]
                {
                    // Cleared per attempt, so that the out-of-memory text must belong to the
                    // attempt that just failed. A null result for some other reason fails the
                    // test.
                    m_Capture.log.clear();
                    logic = Get(path);
                    EXPECT_TRUE(logic != nullptr ||
                                m_Capture.log.find("Out of logic memory") != std::string::npos)
                        << m_Capture.log;
                    return logic != nullptr;
                },
                "load");
            EXPECT_GT(refusals, 0u);
        }
        ASSERT_NE(logic, nullptr);
        auto* fsm = dynamic_cast<BaseFSM*>(logic);
        ASSERT_NE(fsm, nullptr);
        // Names of up to 15 characters fit the inline buffer and may lie outside the logic space;
        // longer ones must come from it.
        EXPECT_TRUE(std::strlen(logic->GetName()) <= 15 || IsLogicPointer(logic->GetName()));
        for (uint32_t id = 0; id < fsm->NumStateSlots(); ++id)
        {
            const BaseFSM::State* state = fsm->GetStateById(id);
            // Slots without a state are possible, and the walk passes over them.
            if (state == nullptr)
                continue;
            EXPECT_TRUE(IsLogicPointer(state));
            for (const BaseFSM::Link& link : state->m_Links)
            {
                EXPECT_TRUE(IsLogicPointer(&link));
                EXPECT_TRUE(IsLogicPointer(link.pTransition));
                const CustomOut* custom = link.pTransition->m_Custom;
                // The null test stands first in the loop condition, so a transition without custom
                // values never touches the list.
                for (size_t v = 0; custom != nullptr && v < custom->values.size(); ++v)
                    EXPECT_TRUE(IsLogicPointer(&custom->values[v]));
            }
        }

        // A step and clones over a full space.
        const uint32_t loaded = LogicSpaceAllocated();
        {
            Conditions conds(m_Conds.Get());
            // Conditions for the three classes are set together, so one block of code serves every
            // case: go for CRSM, alert for CFSM and x for FFSM.
            conds.SetBool("go", VESK_INVALID, true);
            conds.SetBool("alert", VESK_INVALID, true);
            conds.SetFloat("x", VESK_INVALID, 0.9f);
            LogicSpaceFiller filler;
            const char* start = std::string(c.name) == "CRSM"   ? "S0"
                                : std::string(c.name) == "FFSM" ? "A"
                                                                : "Idle";
            // The result is ignored on purpose. With the space full the step may or may not
            // decide; what counts is that it takes nothing for good.
            Step(logic, start, &conds);
            testkit::ExpectCloneNeedsRoom(filler, logic);
        }
        // Compared after the inner scope has ended, when the filler and the conditions are gone
        // and cannot add to the count.
        EXPECT_EQ(LogicSpaceAllocated(), loaded);
        testkit::ExpectReleaseGivesBack(logic, before);
    }
}

// A step over registers of another cache, or from a state that only exists inside the machine,
// makes no decision and says why.
TEST_F(LogicFsm, StepsFromForeignRegistersOrInternalStatesMakeNoDecision)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    Root(root, "CFSM", "refusing");
    Trans(State(root, "A"), "B");
    Trans(State(root, "A2"), "");
    ILogic* logic = Get(Write("refusing.veskvs", root));
    ASSERT_NE(logic, nullptr);
    // A normal step comes first, to show that the refusals below are due to the input and not to a
    // logic that cannot run.
    ASSERT_EQ(Step(logic, "A"), "B");

    ConditionsRegCache* other = ConditionsRegCache::New();
    Conditions foreign(other);
    other->Release(); // the conditions hold it
    m_Capture.log.clear();
    EXPECT_EQ(Step(logic, "A", &foreign), "-");
    EXPECT_NE(m_Capture.log.find("WARNING: Logic <refusing> given conditions over other registers"),
              std::string::npos)
        << m_Capture.log;

    m_Capture.log.clear();
    // This is the generated name of the empty target of A2. It is registered like a normal state
    // name, so an id can be found for it, but a caller may not use it as the current state.
    EXPECT_EQ(Step(logic, "_STATE_ANONYMOUS_0"), "-");
    EXPECT_NE(m_Capture.log.find("given the internal state <_STATE_ANONYMOUS_0> as current"), std::string::npos)
        << m_Capture.log;
    logic->Release();
}

// Past 128 candidates the ones of a lower priority are taken out by shifting the rest down, so
// the first of the others stays first; below that the last one moves into the gap.
TEST_F(LogicFsm, LowPriorityCandidatesLeaveByShiftingPast128)
{
    // The two sizes sit on either side of the limit: 128 still fills the gap from the back, 129
    // shifts.
    for (const int targets : {128, 129})
    {
        SCOPED_TRACE(targets);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        // The size is part of the logic name and the file name, which keeps the second round from
        // getting the cached logic of the first.
        const std::string name = "wide" + std::to_string(targets);
        Root(root, "CFSM", name.c_str());
        root.NewKey("UseRandom")->AddBool(false);
        VScriptSave::Block* a = State(root, "A");
        for (int i = 0; i < targets; ++i)
        {
            const std::string t = "T" + std::to_string(i);
            Trans(a, t.c_str());
            // T0 gets no state block and so the lowest priority. It is the one candidate to be
            // removed, and it sits at the front, where the two ways of removal give different
            // results.
            if (i > 0)
                State(root, t.c_str())->NewKey("Priority")->AddInt(1);
        }
        ILogic* logic = Get(Write((name + ".veskvs").c_str(), root));
        ASSERT_NE(logic, nullptr);
        // With 128 targets the last entry, T127, moves into the place of T0 and becomes the first.
        // With 129 the rest shift down by one and T1 leads.
        EXPECT_EQ(Step(logic, "A"), targets == 128 ? "T127" : "T1");
        logic->Release();
    }
}
