// Animation state machines on the demo figure's machine file with the real animator context:
// shared loading by name, names, refused machines, states and groups, events (locks, breakables,
// interrupts, four at once, condition changes, state changes with transitions), callbacks, and
// the C("ASMC") record saved and restored.
#include "Client/objects/AnimationStateMachine.h"

#include "AI/tests/AI_MemoryStreams.h"
#include "Audio/tests/AudioTestSupport.h"
#include "Core/LoadBuffer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "mesh/StateMachineWriters.h"
#include "support/LogLines.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Vesk
{
namespace
{

using writers::StateMachineDesc;

// A four-character code, the first character in the high byte.
constexpr uint32_t C(const char (&s)[5])
{
    // C("OPEN") gives 0x4F50454E: 'O' is 0x4F, 'P' 0x50, 'E' 0x45 and 'N' 0x4E. The cast to
    // uint8_t keeps a negative char from spreading its sign into the higher bytes. The parameter
    // type takes four characters and the terminator, so a literal of another length does not
    // compile.
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint8_t(s[3]);
}
using Ctx = AnimationStateMachine::Context;

// Positions in the demo figure's machine: kBody and kUpper number its blenders, the next two its
// state groups. A third group, "Body", has index 2.
constexpr int32_t kBody = 0, kUpper = 1;
constexpr int32_t kStand = 0, kCrouch = 1;
// The values follow the order of the events in the demo description, which the tests also index
// with them (d.events[kWeaponUp]). They run from 0 to 8, so an event put in between there has to
// be put in here at the same place.
enum Event
{
    kIdle1,
    kIdle2,
    kIdle3,
    kTurnLeft,
    kTurnRight,
    kOpenDoor,
    kWeaponUp,
    kWeaponDown,
    kStartWalk
};

// The target is a parameter here because two kinds of seed are written: machine files under
// "statemachine" and saved records under "asmc".
void WriteFuzzSeed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    Vesk::test::WriteFuzzSeed(target, name, bytes);
}

// Reads the strings MemorySave writes into a caller's buffer.
using RecordLoad = kavrel::ai::test::MemoryLoad;

// One call of the event callback as it arrived. "stopped" separates an event that was cut short
// from one that ran to its end.
struct Callback
{
    int32_t event;
    uint32_t code;
    bool stopped;
};

// Contexts from Bound() share one machine and report into one list of calls. A test that uses
// several of them clears m_Calls between its steps to tell their callbacks apart.
class StateMachines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Files = std::make_unique<test::AudioFiles>(std::string("asm_") + info->name());
        // Remembers whether this fixture set up the process-wide buffer, so that TearDown leaves
        // one made elsewhere alone.
        m_OwnsLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnsLoadBuffer)
            LoadBuffer::Initialize(1u << 20);
    }
    void TearDown() override
    {
        // The contexts go before the machine they are bound to.
        for (Ctx* c : m_Contexts)
            delete c;
        m_Contexts.clear();
        // Release() returns the count that is left and -1 once the machine is gone, so the loop
        // drops however many references a test still holds. A test that gives up the last one
        // itself must set m_Machine to null.
        if (m_Machine != nullptr)
            while (m_Machine->Release() >= 0)
            {
            }
        if (m_OwnsLoadBuffer)
            LoadBuffer::Dispose();
        m_Files.reset();
    }

    // Writes the description and loads it under the name as given. The file path gets forward
    // slashes while the look-up name keeps its backslashes: "Players\\figure.vsm" is written as
    // "Players/figure.vsm". The result is null for a refused machine; otherwise the caller holds a
    // reference and has to release it.
    AnimationStateMachine* LoadDesc(const StateMachineDesc& d, const char* name = "Players\\figure.vsm")
    {
        std::string path = name;
        for (char& c : path)
            if (c == '\\')
                c = '/';
        const writers::Bytes bytes = writers::StateMachineFile(d);
        m_Files->Write(path, bytes);
        return AnimationStateMachine::Load(name);
    }
    // The figure's machine, kept for the test.
    AnimationStateMachine* Figure()
    {
        // Loaded on first use, so tests that bring their own machine do not load the figure as
        // well.
        if (m_Machine == nullptr)
            m_Machine = LoadDesc(writers::DemoFigureMachineDesc());
        return m_Machine;
    }
    // A context bound to the figure's machine, standing idle.
    Ctx& Bound(bool idle = true)
    {
        // Kept by pointer and deleted in TearDown, so the returned reference stays good when a
        // later call makes the vector grow.
        auto* c = new Ctx();
        m_Contexts.push_back(c);
        Figure()->InitContext(*c, nullptr, false);
        // No model is posed here: the blenders run as if they drove one.
        for (int32_t b = 0; b < c->m_AnimatorContext.GetNumBlenders(); ++b)
            c->m_AnimatorContext.GetBlenderContext(b).m_Active = 1;
        // The callback is set before the first state is entered, with the fixture itself as the
        // data pointer that Record gets back.
        c->m_EventCallback = &Record;
        c->m_EventCallbackData = this;
        // Bound(false) leaves the context without group or state. That is needed to test the unset
        // case and to load a record into a context that has played nothing.
        if (idle)
            c->SetStateGroup(kStand, writers::kStIdle);
        return *c;
    }
    // Static, so that it fits a plain function pointer; the fixture comes back through "data".
    static void Record(Ctx*, int32_t event, uint32_t code, bool stopped, void* data)
    {
        static_cast<StateMachines*>(data)->m_Calls.push_back({event, code, stopped});
    }
    // Advances in steps of 0.05 s, so 1.5 s is about thirty updates. An animation's end and the
    // start of a queued one are thus seen in separate small steps rather than in one jump.
    static void Run(Ctx& c, float seconds)
    {
        for (float t = 0.0f; t < seconds; t += 0.05f)
            c.GetAnimatorContext().Update(0.05f);
    }

    std::unique_ptr<test::AudioFiles> m_Files;
    bool m_OwnsLoadBuffer = false;
    // Holds the reference taken by Figure(); null before that, and after a test has released the
    // machine itself.
    AnimationStateMachine* m_Machine = nullptr;
    std::vector<Ctx*> m_Contexts;
    std::vector<Callback> m_Calls;
};

TEST_F(StateMachines, LoadedOncePerNameAndReleasedOnce)
{
    // Other machines may be loaded already, so the checks compare against this number instead of
    // zero.
    const uint32_t before = AnimationStateMachine::GetNumShared();
    AnimationStateMachine* a = Figure();
    ASSERT_NE(a, nullptr);
    WriteFuzzSeed("statemachine", "figure.vsm", writers::StateMachineFile(writers::DemoFigureMachineDesc()));
    // The same name in another case finds the loaded machine and adds a reference. The count
    // starts at 0 for the first holder, so two holders read as 1.
    EXPECT_EQ(AnimationStateMachine::Load("PLAYERS\\FIGURE.VSM"), a);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(AnimationStateMachine::GetNumShared(), before + 1);
    // Down to 0 there is still one holder and the machine stays in the shared table. Only the
    // release that gives -1 takes it out.
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(AnimationStateMachine::GetNumShared(), before + 1);
    EXPECT_EQ(a->Release(), -1);
    // The last reference is gone, so TearDown must not release it again.
    m_Machine = nullptr;
    EXPECT_EQ(AnimationStateMachine::GetNumShared(), before);
    EXPECT_EQ(AnimationStateMachine::Find("players\\figure.vsm"), nullptr);
}

TEST_F(StateMachines, NamesFoldCaseAndConditionsCountFromDefault)
{
    AnimationStateMachine* m = Figure();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->FindState("walkback"), writers::kStWalkBack);
    // The names carry no case here, unlike the exact look-up of the animation parameters.
    EXPECT_EQ(m->FindStateGroup("BODY"), 2);
    // Unknown names of every kind: -1, no look past the last entry.
    EXPECT_EQ(m->FindStateGroup("Prone"), -1);
    EXPECT_EQ(m->FindState("Swim"), -1);
    EXPECT_EQ(m->FindEvent("Dance"), -1);
    EXPECT_EQ(m->FindNotification("Land"), -1);
    EXPECT_EQ(m->FindEvent("opendoor"), kOpenDoor);
    EXPECT_EQ(m->FindNotification("stepright"), 1);
    // Number 0 is the built-in default, so the machine's own first condition, "Weapon", is 1.
    EXPECT_EQ(m->FindCondition("DEFAULT"), 0);
    EXPECT_EQ(m->FindCondition("weapon"), 1);
    EXPECT_EQ(m->FindCondition("Knife"), -1);
    EXPECT_STREQ(m->GetConditionName(0), "default");
    EXPECT_TRUE(m->HasState(kStand, writers::kStRun));
    EXPECT_FALSE(m->HasState(2, writers::kStRun)); // the body group walks and idles only
    // The walk's two steps hang in the animator's walk, in order.
    const VmfAnimator::Notification* n = m->GetAnimator()->GetAnimation(writers::kFigWalk).m_ForwardNotify;
    ASSERT_NE(n, nullptr);
    // The ids are the numbers FindNotification gives: "StepRight", found as 1 above, is the second
    // step.
    EXPECT_EQ(n->m_Id, 0);
    ASSERT_NE(n->m_Next, nullptr);
    EXPECT_EQ(n->m_Next->m_Id, 1);
    EXPECT_EQ(n->m_Next->m_Next, nullptr);
}

TEST_F(StateMachines, BrokenMachinesAreRefusedWithAWarning)
{
    // One way to damage a machine. "what" labels a failure and names the seed, "spoil" changes a
    // new copy of the demo description, and "warning" is text the log must hold, or null where
    // this table expects the refusal alone.
    struct Case
    {
        const char* what;
        void (*spoil)(StateMachineDesc&);
        const char* warning;
    };
    // The pool cases declare fewer entries than the blocks contain. The id cases use a number
    // outside the range, such as animations.size(), which is one past the last animation.
    // Condition id 1 is out of range in the file although FindCondition gives 1 for "weapon": the
    // loaded numbers have the default in front.
    const Case cases[] = {
        {"states pool", [](StateMachineDesc& d) { d.numStates = 3; }, "more states than \"numStates\""},
        {"state conditions pool", [](StateMachineDesc& d) { d.numStateConditions = 1; },
         "more state conditions than \"numStateConditions\""},
        {"event conditions pool", [](StateMachineDesc& d) { d.numEventConditions = 2; },
         "more event conditions than \"numEventConditions\""},
        {"dests pool", [](StateMachineDesc& d) { d.numTransitions = 0; }, "more transition dests"},
        {"notifys pool", [](StateMachineDesc& d) { d.numNotifys = 2; }, "more notifys than \"numNotifys\""},
        {"negative pool",
         [](StateMachineDesc& d)
         {
             // With the groups cleared no state can overrun the pool, so the negative count itself
             // has to cause the refusal.
             d.numStates = -5;
             d.groups.clear();
         },
         nullptr},
        {"state id", [](StateMachineDesc& d) { d.groups[0].states[0].stateID = 6; },
         "a state id out of range"},
        {"animation id",
         [](StateMachineDesc& d)
         { d.groups[0].states[0].conditions[0].anims[0].anim = int(d.animator.animations.size()); },
         "names no blender or animation"},
        {"blender id", [](StateMachineDesc& d) { d.events[0].conditions[0].anims[0].blender = 2; },
         "names no blender or animation"},
        {"group of an event", [](StateMachineDesc& d) { d.events[0].conditions[0].where[0].groupID = 3; },
         "an event's group id out of range"},
        {"state of an event", [](StateMachineDesc& d) { d.events[0].conditions[0].where[0].states = {64}; },
         "an event's state id out of range"},
        {"condition of an event", [](StateMachineDesc& d) { d.events[0].conditions[0].conditions = {1}; },
         "an event condition id out of range"},
        {"condition change", [](StateMachineDesc& d) { d.events[kWeaponUp].conditions[0].condChange = 1; },
         "a condition change out of range"},
        {"state change", [](StateMachineDesc& d) { d.events[kStartWalk].conditions[0].stateChange = 6; },
         "a state change out of range"},
        {"transition source",
         [](StateMachineDesc& d) { d.transitions[0].from = int(d.animator.animations.size()); },
         "a transition's animation out of range"},
        {"notify animation",
         [](StateMachineDesc& d) { d.notifyAnims[0].anim = int(d.animator.animations.size()); },
         "a notify's animation"},
        {"no statemachine block",
         [](StateMachineDesc& d)
         {
             d.withAnimator = false;
             d.groups.clear();
         },
         nullptr},
    };
    int i = 0;
    for (const Case& c : cases)
    {
        // A new description for every case, so that the damage does not add up.
        StateMachineDesc d = writers::DemoFigureMachineDesc();
        c.spoil(d);
        // Machines are shared by name. A name of its own makes sure that each case reads its file
        // and is not handed a machine from an earlier case.
        const std::string name = "Players\\broken" + std::to_string(i++) + ".vsm";
        // Made anew in each round, so a warning from an earlier case cannot satisfy this one.
        test::LogLines log;
        // This case needs a file with nothing but the "animator" block, so the tree is put
        // together by hand instead of through StateMachineFile.
        if (std::strcmp(c.what, "no statemachine block") == 0)
        {
            VScriptSave::Block root{VScriptSave::Block::Root{}};
            writers::AppendAnimator(*root.NewBlock("animator"), d.animator);
            std::string path = name;
            for (char& ch : path)
                if (ch == '\\')
                    ch = '/';
            m_Files->Write(path, writers::VScriptFile(root));
            EXPECT_EQ(AnimationStateMachine::Load(name.c_str()), nullptr) << c.what;
            EXPECT_TRUE(log.Contains("has no block \"statemachine\"")) << c.what;
            continue;
        }
        if (c.warning != nullptr)
            WriteFuzzSeed("statemachine", std::string("broken_") + c.what, writers::StateMachineFile(d));
        AnimationStateMachine* m = LoadDesc(d, name.c_str());
        if (c.warning == nullptr)
        {
            EXPECT_EQ(m, nullptr) << c.what;
            continue;
        }
        EXPECT_EQ(m, nullptr) << c.what;
        EXPECT_TRUE(log.Contains(c.warning)) << c.what;
        // A machine that loads against expectation is still released, so it does not stay in the
        // shared table for later tests.
        if (m != nullptr)
            m->Release();
    }
}

TEST_F(StateMachines, AMachineWithoutStateNamesLoadsAndRefusesEveryEvent)
{
    StateMachineDesc d = writers::DemoFigureMachineDesc();
    // Leaving out the state names is no reason for refusal: the machine loads with no states and
    // no events, and every look-up or event on it has to cope with that.
    d.withStateNames = false;
    AnimationStateMachine* m = LoadDesc(d, "Players\\empty.vsm");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetNumStates(), 0);
    EXPECT_EQ(m->FindEvent("Idle1"), -1);
    Ctx c;
    m->InitContext(c, nullptr, false);
    // Id 0 would be the first event of a filled machine; here there is none, so even the lowest id
    // is refused.
    EXPECT_FALSE(c.FireEvent(0, 0, 1));
    // The context is a local that lives until the end of the test, past the Release() below, so
    // its animator part is cleared while the machine still exists.
    c.m_AnimatorContext.ClearAll();
    m->Release();
}

TEST_F(StateMachines, MistypedKeysWarnAndAreUsed)
{
    // A float where an integer belongs: warned about, then used.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    // Built as a tree rather than a finished file, so that one key can be swapped before writing.
    writers::AppendStateMachine(root, writers::DemoFigureMachineDesc());
    VScriptSave::Block* sm = root.FindBlock("statemachine");
    ASSERT_NE(sm, nullptr);
    VScriptSave::Key* states = sm->FindKey("numStates");
    ASSERT_NE(states, nullptr);
    // The count itself is kept and only its type changes; a wrong count could get the machine
    // refused for another reason.
    const int32_t declared = int32_t(states->GetValue(0).Number);
    VScriptSave::Key* replaced = sm->NewKey("numStates"); // the first key of the name is read
    (void)replaced;
    // Both keys bear the name at this point and a search finds the old one first. Renaming it
    // makes the new key the one that FindKey, and later the loader, comes to.
    states->SetName("unused");
    sm->FindKey("numStates")->AddFloat(float(declared));
    m_Files->Write("Players/typed.vsm", writers::VScriptFile(root));
    test::LogLines log;
    AnimationStateMachine* m = AnimationStateMachine::Load("Players\\typed.vsm");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Key <numStates> of block <statemachine> is not an integer"));
    m->Release();
}

TEST_F(StateMachines, StatesPlayOnChannelZeroAndGroupsKeepTheState)
{
    Ctx& c = Bound(false);
    EXPECT_FALSE(c.FireEvent(kIdle1, 0, 1)); // no group or state yet
    c.SetStateGroup(kStand, writers::kStIdle);
    EXPECT_EQ(c.GetStateID(), writers::kStIdle);
    EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kBody, 0), writers::kFigIdle);
    c.SetState(writers::kStRun, false);
    EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kUpper, 0), writers::kFigRun);
    // The current group again: its state argument is ignored.
    c.SetStateGroup(kStand, writers::kStWalk);
    EXPECT_EQ(c.GetStateID(), writers::kStRun);
    // Another group keeps the state id and plays that group's record.
    c.SetStateGroup(kCrouch, -1);
    EXPECT_EQ(c.GetStateID(), writers::kStRun);
    EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kBody, 0), writers::kFigCrouch);
}

TEST_F(StateMachines, AStateWithoutTheCurrentConditionWarnsAndPlaysItsDefault)
{
    Ctx& c = Bound();
    // The code 0 asks for no callback; the event is fired only to make "Weapon" the current
    // condition.
    ASSERT_TRUE(c.FireEvent(kWeaponUp, 0, 0)); // "Idle" has a "Weapon" version, "Walk" has none
    test::LogLines log;
    c.SetState(writers::kStWalk, false);
    EXPECT_TRUE(log.Contains("WARNING: Failed to find animation state condition"));
    EXPECT_TRUE(log.Contains("StateGroup(Stand,"));
    EXPECT_TRUE(log.Contains("Condition(Weapon), EventLock(none)"));
    EXPECT_TRUE(log.Contains("Blender: ")); // the animator context's own dump
    // The fallback concerns what this state plays. The context's condition stays "Weapon".
    EXPECT_EQ(c.GetConditionID(), 1);
    // The default walk: on the body behind the idle's transition, on the upper body at once.
    EXPECT_EQ(c.m_AnimatorContext.GetBlenderContext(kBody).m_QueuedTransition[0], writers::kFigWalk);
    EXPECT_TRUE(c.m_AnimatorContext.IsAnimationPlaying(kUpper, writers::kFigWalk));
}

// A machine without any transition still plays its states (playing nothing would freeze its
// characters), with the pending fade time used once and the phase carried over on request.
TEST_F(StateMachines, AMachineWithoutTransitionsStillPlaysItsStates)
{
    StateMachineDesc d = writers::DemoFigureMachineDesc();
    // Without transitions each state has to start directly, with nothing bridging or queued in
    // between, so channel 0 shows the new animation right after the call.
    d.transitions.clear();
    AnimationStateMachine* m = LoadDesc(d, "Players\\plain.vsm");
    ASSERT_NE(m, nullptr);
    {
        // In a scope of its own, so the context is destroyed before the machine is released.
        Ctx c;
        m->InitContext(c, nullptr, false);
        // This context does not come from Bound(), so its blenders are switched on here in the
        // same way.
        for (int32_t b = 0; b < c.m_AnimatorContext.GetNumBlenders(); ++b)
            c.m_AnimatorContext.GetBlenderContext(b).m_Active = 1;
        c.SetStateGroup(kStand, writers::kStIdle);
        EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kBody, 0), writers::kFigIdle);
        // Applies to the next state change only: SetState takes the 0.5 and puts the field back to
        // 0.
        c.m_NextFadeTime = 0.5f;
        c.SetState(writers::kStWalk, false);
        EXPECT_EQ(c.m_NextFadeTime, 0.0f);
        EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kBody, 0), writers::kFigWalk);
        EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kUpper, 0), writers::kFigWalk);
        // Longer than the 0.5 s fade. The phase must also get above 0.05: the check below allows
        // 0.02 either way, and a restart at phase 0 would otherwise pass as a carried phase.
        Run(c, 0.6f);
        const float phase = c.m_AnimatorContext.GetChannelPhase(kBody, 0, false);
        ASSERT_GT(phase, 0.05f);
        // The second argument asks for the phase of the old animation to be carried into the new
        // one.
        c.SetState(writers::kStRun, true);
        EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kBody, 0), writers::kFigRun);
        EXPECT_NEAR(c.m_AnimatorContext.GetChannelPhase(kBody, 0, false), phase, 0.02f);
        c.m_AnimatorContext.ClearAll();
    }
    m->Release();
}

TEST_F(StateMachines, AnEventEndsWithItsCallbackAndFreesItsSlot)
{
    Ctx& c = Bound();
    ASSERT_TRUE(c.FireEvent(kIdle1, ASM_EVENT_BREAKABLE | ASM_EVENT_INTERRUPTIBLE, C("IDLE")));
    EXPECT_EQ(c.GetNumRunningEvents(), 1);
    EXPECT_EQ(c.GetNumBreakableEvents(), 1);
    // Events play on channel 1, above the state's animation on channel 0.
    EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kUpper, 1), writers::kFigWave);
    // 24 frames at 20 a second last 1.2 s, so 1.5 s is past the end and the callback must come
    // with "stopped" false.
    Run(c, 1.5f); // the wave: 24 frames at 20 a second
    ASSERT_EQ(m_Calls.size(), 1u);
    EXPECT_EQ(m_Calls[0].event, kIdle1);
    EXPECT_EQ(m_Calls[0].code, C("IDLE"));
    EXPECT_FALSE(m_Calls[0].stopped);
    EXPECT_EQ(c.GetNumRunningEvents(), 0);
    EXPECT_EQ(c.GetNumBreakableEvents(), 0);
}

TEST_F(StateMachines, LocksAndTheFourEventLimit)
{
    Ctx& c = Bound();
    ASSERT_TRUE(c.FireEvent(kOpenDoor, ASM_EVENT_LOCK, C("OPEN")));
    EXPECT_TRUE(c.HasEventLock());
    // Without ASM_EVENT_IGNORE_LOCK an event is refused as long as another one holds the lock.
    EXPECT_FALSE(c.FireEvent(kIdle1, 0, C("IDLE")));
    EXPECT_TRUE(c.CanFireEvent(kIdle1)); // matching ignores the lock
    ASSERT_TRUE(c.FireEvent(kIdle1, ASM_EVENT_IGNORE_LOCK, C("IDL1")));
    ASSERT_TRUE(c.FireEvent(kIdle2, ASM_EVENT_IGNORE_LOCK, C("IDL2")));
    ASSERT_TRUE(c.FireEvent(kIdle3, ASM_EVENT_IGNORE_LOCK, C("IDL3")));
    // The door that holds the lock counts as one of the four. A fifth event is refused for want of
    // a slot, even though it ignores the lock.
    EXPECT_EQ(c.GetNumRunningEvents(), 4);
    EXPECT_FALSE(c.FireEvent(kTurnRight, ASM_EVENT_IGNORE_LOCK, C("TURN")));
    // Releasing the lock by hand reports the event that held it but does not end it.
    c.ReleaseEventLock(true);
    EXPECT_FALSE(c.HasEventLock());
    ASSERT_EQ(m_Calls.size(), 1u); // the lock's notice; the event runs on
    EXPECT_EQ(m_Calls[0].code, C("OPEN"));
    EXPECT_EQ(c.GetNumRunningEvents(), 4);
    Run(c, 4.0f); // the upper blender's fifth animation waits for a free slot
    EXPECT_EQ(c.GetNumRunningEvents(), 0);
    // One notice for the released lock and one end for each of the four events, which makes five;
    // the code "OPEN" therefore arrives twice.
    EXPECT_EQ(m_Calls.size(), 5u);
}

TEST_F(StateMachines, ALockFiredPastTheLockTakesItOver)
{
    Ctx& c = Bound();
    ASSERT_TRUE(c.FireEvent(kOpenDoor, ASM_EVENT_LOCK, C("OPEN")));
    // With both flags the event gets past the lock and then holds it itself. The door goes on
    // running without it.
    ASSERT_TRUE(c.FireEvent(kTurnRight, ASM_EVENT_LOCK | ASM_EVENT_IGNORE_LOCK, C("TURN")));
    ASSERT_TRUE(c.HasEventLock());
    EXPECT_EQ(c.GetEventLock()->EventID, kTurnRight);
    Run(c, 1.5f);
    // One call for the end of each event. Handing over the lock brings no call of its own, unlike
    // ReleaseEventLock(true).
    EXPECT_EQ(m_Calls.size(), 2u);
    EXPECT_FALSE(c.HasEventLock());
}

TEST_F(StateMachines, BreakableEventsStopOnAStateChangeAndOnAnyLaterEvent)
{
    {
        Ctx& c = Bound();
        ASSERT_TRUE(c.FireEvent(kIdle1, ASM_EVENT_BREAKABLE, C("IDLE")));
        c.SetState(writers::kStIdle, false); // the same state: nothing plays, the event still stops
        // The event leaves the breakable count at once, while its callback is only checked after
        // some updates.
        EXPECT_EQ(c.GetNumBreakableEvents(), 0);
        // Far less than the 1.2 s of the wave, so a callback within this time can only come from
        // the stop.
        Run(c, 0.3f);
        ASSERT_EQ(m_Calls.size(), 1u);
        EXPECT_TRUE(m_Calls[0].stopped);
    }
    m_Calls.clear();
    {
        // Only the breakable one stops: the door runs on to its own end.
        Ctx& c = Bound();
        ASSERT_TRUE(c.FireEvent(kOpenDoor, 0, C("OPEN")));
        ASSERT_TRUE(c.FireEvent(kIdle1, ASM_EVENT_BREAKABLE, C("IDLE")));
        c.SetState(writers::kStIdle, false);
        Run(c, 0.3f);
        ASSERT_EQ(m_Calls.size(), 1u);
        EXPECT_EQ(m_Calls[0].code, C("IDLE"));
        ASSERT_EQ(c.GetNumRunningEvents(), 1);
        // Still running and not marked as stopped, which shows that the state change passed over
        // it.
        EXPECT_EQ(c.GetRunningEvent(0)->Stopped, 0);
    }
    m_Calls.clear();
    {
        Ctx& c = Bound();
        ASSERT_TRUE(c.FireEvent(kIdle1, ASM_EVENT_BREAKABLE | ASM_EVENT_INTERRUPTIBLE, C("IDLE")));
        // Under the default condition "WeaponDown" matches nothing, and still interrupts.
        EXPECT_FALSE(c.FireEvent(kWeaponDown, 0, C("DOWN")));
        Run(c, 0.3f);
        ASSERT_EQ(m_Calls.size(), 1u);
        EXPECT_EQ(m_Calls[0].code, C("IDLE"));
        EXPECT_TRUE(m_Calls[0].stopped);
    }
}

TEST_F(StateMachines, AConditionChangePlaysAtOnceAndCallsBackWithoutAnEvent)
{
    Ctx& c = Bound();
    ASSERT_TRUE(c.FireEvent(kWeaponUp, 0, C("WPUP")));
    EXPECT_EQ(c.GetConditionID(), 1);
    // The change is done within FireEvent: no slot is taken, and the callback has arrived without
    // any update being run.
    EXPECT_EQ(c.GetNumRunningEvents(), 0);
    ASSERT_EQ(m_Calls.size(), 1u);
    EXPECT_FALSE(m_Calls[0].stopped);
    // The state is played again under the new condition; the "Weapon" version of "Idle" has the
    // run on the upper blender.
    EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kUpper, 0), writers::kFigRun);
    EXPECT_TRUE(c.FireEvent(kWeaponDown, 0, 0)); // no code: no callback
    EXPECT_EQ(c.GetConditionID(), 0);
    EXPECT_EQ(m_Calls.size(), 1u);
}

TEST_F(StateMachines, AnEventThatStartsNothingEndsAtOnce)
{
    Ctx& c = Bound();
    // Its only animation is on the masked blender: nothing plays, and nothing would end it.
    ASSERT_TRUE(c.FireEvent(kIdle1, ASM_EVENT_LOCK, C("IDLE"), 1u << kUpper));
    EXPECT_EQ(c.GetNumRunningEvents(), 0);
    // The lock must go with the event. With no animation whose end would free it, it would block
    // later events for good.
    EXPECT_FALSE(c.HasEventLock());
    ASSERT_EQ(m_Calls.size(), 1u);
    EXPECT_FALSE(m_Calls[0].stopped);
    // A second locking event is accepted, so the first has left nothing behind.
    EXPECT_TRUE(c.FireEvent(kOpenDoor, ASM_EVENT_LOCK, C("OPEN")));
}

TEST_F(StateMachines, AStateChangingEventStartsTheOtherBlendersAtOnce)
{
    Ctx& c = Bound();
    // The event has an animation on the body and also changes the state, so event and state have
    // to share the blenders.
    ASSERT_TRUE(c.FireEvent(kStartWalk, ASM_EVENT_LOCK, C("STRT")));
    EXPECT_EQ(c.GetStateID(), writers::kStWalk);
    ASSERT_EQ(c.GetNumRunningEvents(), 1); // the event's own animation runs, holding the lock
    EXPECT_TRUE(c.HasEventLock());
    // Only the start animation belongs to the event. The walks started by the state change are not
    // counted, or the event could not end while the character walks.
    EXPECT_EQ(c.GetRunningEvent(0)->NumAnimations, 1);
    // The body plays the start, the walk queued behind it; the upper blender walks at once.
    EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kBody, 0), writers::kFigStart);
    EXPECT_EQ(c.m_AnimatorContext.GetBlenderContext(kBody).m_QueuedTransition[0], writers::kFigWalk);
    EXPECT_TRUE(c.m_AnimatorContext.IsAnimationPlaying(kUpper, writers::kFigWalk));
    // Enough for the start animation to run out and the queued walk to take its place on channel
    // 0.
    Run(c, 0.5f);
    EXPECT_EQ(c.m_AnimatorContext.GetChannelAnimation(kBody, 0), writers::kFigWalk);
    ASSERT_EQ(m_Calls.size(), 1u);
    EXPECT_EQ(m_Calls[0].code, C("STRT"));
}

TEST_F(StateMachines, AQueuedTransitionTakesTheNewAnimationWithItsDirection)
{
    Ctx& c = Bound();
    c.SetState(writers::kStWalk, false); // the body bridges idle to walk, the walk queued
    // A reference into the context, so each check below reads the current queue and not a copy.
    const auto& body = c.m_AnimatorContext.GetBlenderContext(kBody);
    ASSERT_EQ(body.m_QueuedTransition[0], writers::kFigWalk);
    EXPECT_EQ(body.m_QueuedFlags[0], 0);
    c.SetState(writers::kStWalkBack, false); // the walk backwards replaces the queued one
    // Both directions use the same animation, so the number alone cannot show the change; only the
    // flags tell backwards from forwards.
    EXPECT_EQ(body.m_QueuedTransition[0], writers::kFigWalk);
    EXPECT_EQ(body.m_QueuedFlags[0], VmfAnimator::Context::PLAY_REVERSE);
    ASSERT_TRUE(c.FireEvent(kWeaponUp, 0, 0)); // replays the state's condition: still backwards
    EXPECT_EQ(body.m_QueuedFlags[0], VmfAnimator::Context::PLAY_REVERSE);
    // Turning forwards again must clear the flag, or the queued walk would still play in reverse.
    c.SetState(writers::kStWalk, false);
    EXPECT_EQ(body.m_QueuedFlags[0], 0);
}

TEST_F(StateMachines, TheRecordRestoresStateEventsLockAndPendingFade)
{
    Ctx& c = Bound();
    c.SetState(writers::kStWalk, false);
    ASSERT_TRUE(c.FireEvent(kOpenDoor, ASM_EVENT_LOCK, C("OPEN")));
    // Changes the condition past the door's lock. With code 0 it adds no callback, which leaves
    // the door as the only event to report later.
    ASSERT_TRUE(c.FireEvent(kWeaponUp, ASM_EVENT_IGNORE_LOCK, 0));
    c.m_NextFadeTime = 0.5f;
    kavrel::ai::test::MemorySave save;
    ASSERT_TRUE(c.SaveState(save, nullptr, 0));
    WriteFuzzSeed("asmc", "open_door.bin", save.bytes);
    // Clears what the saved context reported, so the calls below come from the restored one.
    m_Calls.clear();

    // Nothing has been set on this context, so the group, state and condition found after loading
    // must come from the record. The callback is the one set by Bound().
    Ctx& d = Bound(false);
    RecordLoad load(save.bytes);
    ASSERT_TRUE(d.LoadState(load, nullptr, 0));
    EXPECT_EQ(d.GetStateGroupID(), kStand);
    EXPECT_EQ(d.GetStateID(), writers::kStWalk);
    EXPECT_EQ(d.GetConditionID(), 1);
    EXPECT_FLOAT_EQ(d.m_NextFadeTime, 0.5f);
    ASSERT_EQ(d.GetNumRunningEvents(), 1);
    EXPECT_TRUE(d.HasEventLock());
    EXPECT_EQ(d.GetRunningEvent(0)->EventID, kOpenDoor);
    // Long enough for the restored door animation to end, which must report its code and free the
    // lock as in the context that was saved.
    Run(d, 1.5f);
    ASSERT_EQ(m_Calls.size(), 1u);
    EXPECT_EQ(m_Calls[0].code, C("OPEN"));
    EXPECT_FALSE(d.HasEventLock());

    // Without events or lock: magic, version, "Stand", "Idle", "default", the fade, the two
    // counts, then the lock as -1.
    kavrel::ai::test::MemorySave idle;
    ASSERT_TRUE(Bound().SaveState(idle, nullptr, 0));
    // Each string takes four bytes of length, its characters and a terminator: "Stand" 10, "Idle"
    // 9, "default" 12. With 8 for magic and version and 12 for the fade and the two counts, the
    // lock begins at byte 51.
    constexpr size_t kLockAt = 8 + (4 + 6) + (4 + 5) + (4 + 8) + 4 + 4 + 4;
    // Makes sure all four bytes of the lock are there before they are read.
    ASSERT_GE(idle.bytes.size(), kLockAt + 4);
    int32_t lock = 0;
    // Copied byte by byte, as offset 51 is not aligned for an int32_t.
    std::memcpy(&lock, idle.bytes.data() + kLockAt, 4);
    EXPECT_EQ(lock, -1);
}

TEST_F(StateMachines, DamagedRecordsAreRefusedOrRepaired)
{
    Ctx& c = Bound();
    ASSERT_TRUE(c.FireEvent(kOpenDoor, ASM_EVENT_LOCK, C("OPEN")));
    kavrel::ai::test::MemorySave save;
    ASSERT_TRUE(c.SaveState(save, nullptr, 0));
    const std::vector<uint8_t> good = save.bytes;
    // Returns a copy of the good record with the first "from" at or after "at" overwritten by
    // "to". Both must have the same length, as "OpenDoor" and "OpenDoog" do, so that the stored
    // string lengths and everything behind them still fit.
    auto patched = [&](size_t at, const std::string& from, const std::string& to)
    {
        std::vector<uint8_t> b = good;
        std::string s(b.begin(), b.end());
        const size_t p = s.find(from, at);
        EXPECT_NE(p, std::string::npos);
        std::memcpy(b.data() + p, to.data(), to.size());
        return b;
    };
    {
        std::vector<uint8_t> b = good;
        // One flipped bit in the first byte is enough for the whole record to be refused.
        b[0] ^= 1; // the magic
        RecordLoad load(b);
        EXPECT_FALSE(Bound(false).LoadState(load, nullptr, 0));
    }
    {
        // "Weapon" is no condition of the machine once it reads "Wxapon": the default is used.
        kavrel::ai::test::MemorySave s2;
        Ctx& w = Bound();
        ASSERT_TRUE(w.FireEvent(kWeaponUp, 0, 0));
        ASSERT_TRUE(w.SaveState(s2, nullptr, 0));
        std::vector<uint8_t> b = s2.bytes;
        std::string text(b.begin(), b.end());
        const size_t p = text.find("Weapon");
        ASSERT_NE(p, std::string::npos);
        // Changed in place, so the string keeps its length and only the look-up of the name fails.
        b[p + 1] = 'x';
        RecordLoad load(b);
        test::LogLines log;
        Ctx& r = Bound(false);
        // An unknown condition does not fail the load; the context falls back to condition 0.
        EXPECT_TRUE(r.LoadState(load, nullptr, 0));
        EXPECT_EQ(r.GetConditionID(), 0);
    }
    {
        // An unknown event is left out, and its animations end without a callback.
        const std::vector<uint8_t> b = patched(0, "OpenDoor", "OpenDoog");
        RecordLoad load(b);
        test::LogLines log;
        Ctx& r = Bound(false);
        EXPECT_TRUE(r.LoadState(load, nullptr, 0));
        EXPECT_TRUE(log.Contains("WARNING: Failed to find event <OpenDoog> during loadstate.."));
        EXPECT_EQ(r.GetNumRunningEvents(), 0);
        // The lock was held by the event that was left out, so it is dropped as well and cannot
        // block the restored context.
        EXPECT_FALSE(r.HasEventLock());
        m_Calls.clear();
        // The restored door animation would end within this time; with its event gone there is
        // nobody to report.
        Run(r, 1.5f);
        EXPECT_TRUE(m_Calls.empty());
    }
    // Cuts the record at every seventh length, starting with an empty one. Each cut is shorter
    // than the full record, so each load must fail instead of accepting a partial state.
    for (size_t cut = 0; cut < good.size(); cut += 7)
    {
        std::vector<uint8_t> b(good.begin(), good.begin() + long(cut));
        RecordLoad load(b);
        EXPECT_FALSE(Bound(false).LoadState(load, nullptr, 0)) << cut;
    }
}

} // namespace
} // namespace Vesk
