// The NPC's animation side on a real combat character with the demo figure's animator: the phase
// queue and its messages, no-loop lengths, stopping a synchro loop at the end of its cycle, the
// actor-event queue with its supersede table and "@" commands, answered named events, and animation
// commands with their transitions, same-state and friend rebuilds, over a database the test writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/actors/AI_NPC.h"
#include "AI/tests/AIConfigTree.h"
#include "AIWorldFixture.h"
#include "Client/objects/AnimationStateMachine.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseItem.h"
#include "Core/Rand.h"
#include "EffectSystem/IEffect.h"
#include "Visibility/Camera.h"
#include "World/SimpleWorld.h"
#include "databuilder/AIAnimationDemo.h"
#include "mesh/ModelWriters.h"
#include "mesh/StateMachineWriters.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using AC = BaseNPC::AnimationState::AC;
constexpr const char* kMachinePath = "models\\npc_anim_test.veskvs";
constexpr const char* kPropPath = "models\\npc_anim_prop.vmf";
// The frame step of the tests. Timed checks allow a step or a few of it, because the queue acts
// only when a frame is run.
constexpr float kStep = 1.0f / 30.0f;

// Keeps the messages an NPC sends, in order and stamped with the AI clock, so that tests can
// compare both the sequence and the moments. The payload is taken from the second variant, and it
// is kept as text or as a word depending on its type.
class Receiver : public IMessageReceiver
{
public:
    struct Entry
    {
        uint32_t code;
        std::string text;
        uint32_t word;
        float time;
    };
    bool OnMessage(uint32_t id, const utility::Variant* value) override
    {
        Entry e{id, "", 0, GetAITime()};
        // A null string or a payload of another type leaves the text empty and the word 0, so the
        // entry still records that the code was sent.
        if (value[1].Type == utility::Variant::VARIANT_TYPE_STRING && value[1].GetString() != nullptr)
            e.text = value[1].GetString();
        if (value[1].Type == utility::Variant::VARIANT_TYPE_DWORD)
            e.word = value[1].GetDWORD();
        entries.push_back(e);
        return true;
    }
    // Reduces the entries to their codes, for tests that care about the order of messages and not
    // about payloads or times.
    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> out;
        for (const Entry& e : entries)
            out.push_back(e.code);
        return out;
    }
    std::vector<Entry> entries;
};

// Opens the NPC's inner state to the tests and listens to its messages. The setters write the
// fields directly, so a test can put the NPC into an alarm or a stance without playing out what
// would lead there.
class TestNPC : public NPC
{
public:
    // The receiver is attached in the constructor's body, when the member has already been
    // constructed.
    TestNPC(Manager* manager, BaseCombatActor* actor) : NPC(manager, actor) { SetMessageReceiver(&receiver); }
    // Returns the ids in the order in which the events stand in the queue, so that a test can see
    // both what was superseded and what is left in which place.
    std::vector<int32_t> EventIds() const
    {
        std::vector<int32_t> ids;
        for (uint32_t i = 0; i < m_ActorEvents.Size(); ++i)
            ids.push_back(m_ActorEvents[i].Id);
        return ids;
    }
    AnimationState& State() { return m_AnimationState; }
    void SetAttention(int32_t level) { m_AttentionLevel = level; }
    void RequestStand(uint32_t word) { m_NewPolicy[STAND_POLICY] = word; }
    // The two Mark functions add one bit to the state word and keep the rest, while SetStateWord
    // replaces the whole word.
    void MarkCustomAnimation() { m_BaseActorState.StateWord |= AS_CUSTOM_ANIMATION; }
    void MarkItemInHand() { m_BaseActorState.StateWord |= AS_HOLDS_ITEM; }
    void SetStateWord(uint16_t word) { m_BaseActorState.StateWord = word; }
    Receiver receiver;
};

// The demo figure's machine with the animations these tests play (frames, fps).
writers::Bytes TestMachine()
{
    writers::StateMachineDesc d = writers::DemoFigureMachineDesc();
    // The frame count over the rate gives the length: 24 frames at 24 fps last 1 s, 12 at 24 last
    // 0.5 s, 60 at 30 last 2 s, and 6 at 30 last 0.2 s. The looping entries have 24 in the field
    // before the rate, where those played once have 0.
    d.animator.animations.push_back({"sit_in", 0, 24, 0, 0, 24});   // 1 s
    d.animator.animations.push_back({"sit", 0, 24, 0, 24, 24});     // a 1 s loop
    d.animator.animations.push_back({"stand_up", 0, 12, 0, 0, 24}); // 0.5 s
    d.animator.animations.push_back({"wave2", 0, 60, 0, 0, 30});    // 2 s, once
    d.animator.animations.push_back({"blink", 0, 6, 0, 0, 30});     // 0.2 s, once
    d.animator.animations.push_back({"lean", 0, 24, 0, 24, 24});    // a 1 s loop
    // This one has to stay the last entry: the timing test takes the highest animation id and
    // expects to find lean_in there.
    d.animator.animations.push_back({"lean_in", 0, 12, 0, 0, 24});  // 0.5 s
    return writers::StateMachineFile(d);
}

// The database: a one-shot wave with a timed notification, a sitting state with its transitions,
// a leaning state that is the sitting state's friend, a plain loop, and a guard state that
// answers nine named events.
void WriteDatabase(VScriptSave::Block& root)
{
    VScriptSave::Block* wave = root.NewBlock("AnimationState", "Wave");
    VScriptSave::Block* once = wave->NewBlock("Animation", "wave2");
    // NoLoop makes the phase finite: its length becomes 1.6667 s, somewhat less than the 2 s of
    // wave2.
    once->NewKey("NoLoop")->AddBool(true);
    VScriptSave::Block* note = once->NewBlock("Notification", "WAVE");
    note->NewKey("Time")->AddFloat(0.5f);

    VScriptSave::Block* sit = root.NewBlock("AnimationState", "Sit");
    // One command for this state queues three phases, sit_in, sit and stand_up, in the order
    // transition in, animation, transition out.
    sit->NewBlock("TransitionIn", "sit_in");
    VScriptSave::Block* sitting = sit->NewBlock("Animation", "sit");
    // A loop of this kind, when stopped, plays on to the end of the cycle it is in.
    sitting->NewKey("BreakableSynchroLoop")->AddBool(true);
    sit->NewBlock("TransitionOut", "stand_up");
    // Going from Sit to Lean plays lean_in in place of stand_up, and the Lean phase fades in over
    // the friend's 0.7 s.
    VScriptSave::Block* pal = sit->NewBlock("Friend", "Lean");
    pal->NewKey("FriendBlendTime")->AddFloat(0.7f);
    pal->NewBlock("Transition", "lean_in");

    VScriptSave::Block* lean = root.NewBlock("AnimationState", "Lean");
    lean->NewBlock("Animation", "lean");
    // Alert has a transition in of its own, lean_in. The friend's blink takes its place when the
    // NPC comes from Lean.
    VScriptSave::Block* alerted = lean->NewBlock("Friend", "Alert");
    alerted->NewKey("FriendBlendTime")->AddFloat(0.4f);
    alerted->NewBlock("Transition", "blink");

    // A way in and no way out.
    VScriptSave::Block* kneel = root.NewBlock("AnimationState", "Kneel");
    // Kneel shares its animations with other states, so the tests tell it apart by the phases
    // queued and not by an animation of its own.
    kneel->NewBlock("TransitionIn", "lean_in");
    kneel->NewBlock("Animation", "lean");

    // Only for an NPC with a hat.
    root.NewBlock("AnimationState", "Hatted")->NewBlock("Variant", "HasHat")->NewBlock("Animation", "lean");

    VScriptSave::Block* loop = root.NewBlock("AnimationState", "Loop");
    VScriptSave::Block* looping = loop->NewBlock("Animation", "sit");
    looping->NewKey("BreakableSynchroLoop")->AddBool(true);

    VScriptSave::Block* pick = root.NewBlock("AnimationState", "Pick");
    // With weights 1 and 3 the draw should give lean in 3 of 4 cases.
    pick->NewKey("UseRandom")->AddBool(true);
    pick->NewBlock("Animation", "sit")->NewKey("Probability")->AddFloat(1.0f);
    pick->NewBlock("Animation", "lean")->NewKey("Probability")->AddFloat(3.0f);

    VScriptSave::Block* now = root.NewBlock("AnimationState", "Now");
    // A command for this state marks the phase in front to stop even if that phase is not
    // breakable.
    now->NewBlock("Animation", "blink")->NewKey("ImmediateStart")->AddBool(true);

    VScriptSave::Block* alert = root.NewBlock("AnimationState", "Alert");
    alert->NewBlock("TransitionIn", "lean_in");
    alert->NewBlock("Animation", "lean");
    // Two sets of ways out: stand_up is queued in calm, and blink is the fast one that is queued,
    // or swapped in, under an alarm.
    alert->NewBlock("TransitionOut", "stand_up");
    alert->NewBlock("TransitionOutFast", "blink");

    VScriptSave::Block* smoke = root.NewBlock("AnimationState", "Smoke");
    // The flag stands on the state and on its animation, because the state's is read when the
    // phase starts and the animation's while it plays. Which effect is meant comes with the
    // command, as in effect=RAIN.
    smoke->NewKey("UseEffect")->AddBool(true);
    smoke->NewBlock("Animation", "lean")->NewKey("UseEffect")->AddBool(true);

    VScriptSave::Block* zero = root.NewBlock("AnimationState", "Zero");
    zero->NewKey("UseRandom")->AddBool(true);
    // Weights that sum to 0 give the draw nothing to choose by; the last animation, lean, is then
    // taken with a warning.
    zero->NewBlock("Animation", "sit")->NewKey("Probability")->AddFloat(0.0f);
    zero->NewBlock("Animation", "lean")->NewKey("Probability")->AddFloat(0.0f);

    // A variant for an NPC with an item in hand and one for an NPC without.
    VScriptSave::Block* hold = root.NewBlock("AnimationState", "Hold");
    // The exclamation mark negates the condition, so exactly one of the two variants fits an NPC.
    hold->NewBlock("Variant", "Item")->NewBlock("Animation", "lean");
    hold->NewBlock("Variant", "!Item")->NewBlock("Animation", "sit");

    // A friend with no blend time: its transitions blend as the state they leave.
    VScriptSave::Block* perch = root.NewBlock("AnimationState", "Perch");
    perch->NewBlock("Animation", "sit");
    VScriptSave::Block* still = perch->NewBlock("Friend", "Lean");
    // A blend time of 0 is not used: the move to Lean logs a warning and takes over the fade of
    // the phase it leaves.
    still->NewKey("FriendBlendTime")->AddFloat(0.0f);
    still->NewBlock("Transition", "lean_in");

    // A state that makes a prop for the character: hidden at first, shown 0.3 s into the loop and
    // hidden again at 0.6 s.
    VScriptSave::Block* carry = root.NewBlock("AnimationState", "Carry");
    carry->NewKey("UseBrush")->AddBool(true);
    carry->NewKey("CreateBrush")->AddBool(true);
    carry->NewBlock("BrushInfo")->NewBlock("Object", kPropPath)->NewKey("Hidden")->AddBool(true);
    VScriptSave::Block* carrying = carry->NewBlock("Animation", "lean");
    carrying->NewKey("UseBrush")->AddBool(true);
    // The times belong to the animation's entry and the look to the state's BrushInfo, so the prop
    // starts hidden and the playing phase shows and hides it.
    VScriptSave::Block* prop = carrying->NewBlock("BrushParams")->NewBlock("Object", "0");
    prop->NewKey("ShowTime")->AddFloat(0.3f);
    prop->NewKey("HideTime")->AddFloat(0.6f);

    // The same prop hung on the character only 0.2 s into the phase and given back at 0.5 s.
    VScriptSave::Block* fetch = root.NewBlock("AnimationState", "Fetch");
    fetch->NewKey("UseBrush")->AddBool(true);
    fetch->NewKey("CreateBrush")->AddBool(true);
    VScriptSave::Block* held = fetch->NewBlock("BrushInfo")->NewBlock("Object", kPropPath);
    held->NewKey("Hidden")->AddBool(true);
    held->NewKey("Tag")->AddString("l_hand_helper"); // a helper mesh of the demo figure
    VScriptSave::Block* fetching = fetch->NewBlock("Animation", "lean");
    // The prop exists from the phase's start, but it is hung on the character between 0.2 s and
    // 0.5 s of phase time only. The loop plays on after that without it.
    fetching->NewKey("BrushConnectTime")->AddFloat(0.2f);
    fetching->NewKey("BrushReleaseTime")->AddFloat(0.5f);
    // Props made for a state with this key set F_CUSTOM_OBJECTS_PHYSICS on the NPC until they are
    // given back.
    fetch->NewKey("InitBrushPhysics")->AddBool(true);

    VScriptSave::Block* guard = root.NewBlock("AnimationState", "Guard");
    guard->NewBlock("Animation", "lean");
    // Nine events are one more than the eight answers an NPC remembers, which lets a test push the
    // oldest one out. Each is answered with the Wave state.
    for (int i = 1; i <= 9; ++i)
    {
        VScriptSave::Block* e = guard->NewBlock("Event", ("EV" + std::to_string(i)).c_str());
        e->NewKey("Command")->AddString("Wave");
    }
}

class NPCAnimation : public testkit::AIWorldTest
{
protected:
    // Builds from the bottom up: the files, the template with its state machine, the actor on that
    // template, the animation database, and last the NPC on the actor. The later parts hold
    // pointers to the earlier ones, so the order matters, and TearDown takes them apart the other
    // way round.
    void SetUp() override
    {
        AIWorldTest::SetUp();
        // The clock starts away from 0, so tests measure time as a difference from a moment they
        // noted and not as an absolute value.
        SetAITime(100.0f);
        SetAITimeStep(kStep);
        // The file has to be registered before AnimationStateMachine::Load asks for its path
        // below.
        AddFile(kMachinePath, TestMachine());
        writers::ModelDesc prop;
        writers::ModelMeshDesc box;
        box.name = "box";
        writers::AppendBox(box, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
        // One group covers all the vertices and faces that AppendBox wrote, so it is added after
        // the box.
        box.groups.push_back({0, int32_t(box.vertices.size()), int32_t(box.faces.size()), {}});
        prop.meshes = {box};
        AddFile(kPropPath, writers::ModelFile(prop));
        m_Template.SetName("Guard");
        m_Template.m_Model = writers::kDemoFigureModelPath;
        m_Template.m_UniqueId = 0x47524431; // 'GRD1'
        m_Template.m_StateMachine = AnimationStateMachine::Load(kMachinePath);
        ASSERT_NE(m_Template.m_StateMachine, nullptr);
        // Filling with 255 sets every bit, which reads as -1 in a signed entry; then idle is the
        // one state that gets a value. The events table below is filled the same way and left so.
        std::memset(m_Template.m_States, 255, sizeof(m_Template.m_States));
        m_Template.m_States[BaseActorTemplate::ST_IDLE] = writers::kStIdle;
        m_Template.m_StateGroups[BaseActorTemplate::SG_STAND] = 0;
        m_Template.m_StateGroups[BaseActorTemplate::SG_CROUCH] = 1;
        m_Template.m_StateGroups[BaseActorTemplate::SG_BODY] = 2;
        std::memset(m_Template.m_Events, 255, sizeof(m_Template.m_Events));
        m_Template.m_BlenderLegs = 0;
        m_Template.m_BlenderTorso = 1;
        m_Actor = std::make_unique<BaseCombatActor>();
        ASSERT_TRUE(m_Actor->Initialize(nullptr, nullptr, &m_Template));
        auto& animator = m_Actor->GetAnimContext().m_AnimatorContext;
        // Every blender is switched on by hand, since no state has been entered that would do it.
        for (int32_t b = 0; b < animator.GetNumBlenders(); ++b)
            animator.GetBlenderContext(b).m_Active = 1;

        VScriptSave::Block root{VScriptSave::Block::Root{}};
        WriteDatabase(root);
        // The tree is a member and not a local, so the block given to LoadConfig outlives the NPC
        // that plays from the configuration.
        m_Tree = std::make_unique<test::LoadedTree>(root);
        // The slot is fetched by class id and cast without a check of its type, so the two asserts
        // after it test the pointer and then the class id before the configurator is used.
        m_Config = static_cast<AnimationConfigurator*>(
            TheManager().GetComponentSlot(AnimationConfigurator::ClassId));
        ASSERT_NE(m_Config, nullptr);
        ASSERT_EQ(m_Config->GetClassId(), AnimationConfigurator::ClassId);
        ASSERT_TRUE(m_Config->LoadConfig(m_Tree->block));
        m_Npc = std::make_unique<TestNPC>(&TheManager(), m_Actor.get());
    }
    // Runs even when an assert ended SetUp early, hence the null checks. The NPC goes before the
    // actor it was built on, and the actor is deinitialized before the template's state machine is
    // released.
    void TearDown() override
    {
        m_Npc.reset();
        if (m_Actor != nullptr)
            m_Actor->Deinitialize();
        m_Actor.reset();
        if (m_Template.m_StateMachine != nullptr)
            m_Template.m_StateMachine->Release();
        m_Template.m_StateMachine = nullptr;
        m_Tree.reset();
        SetAITime(0.0f);
        AIWorldTest::TearDown();
    }
    // One frame: the clock, the character's animator, the newest actor event, the queue.
    void Frame()
    {
        // The order makes a command take effect within one frame: the clock moves first, the event
        // processed next may queue phases, and the queue's update after it can start the front
        // phase at once. With the last two swapped, phases would start a frame later.
        SetAITime(GetAITime() + kStep);
        m_Actor->Update(kStep);
        m_Npc->ProcessNewestActorEvent();
        m_Npc->UpdateAnimationState();
    }
    // Frames until the queue is empty or the time is spent; the phase time it took.
    float RunUntilIdle(float seconds)
    {
        // Waits for both the phases and the events, because a command still in the event queue has
        // no phase yet. The result is accurate to one frame, and it is 0 when there is nothing to
        // wait for.
        const float start = GetAITime();
        while (GetAITime() - start < seconds &&
               (m_Npc->State().AnimationQueue.Size() > 0 || m_Npc->NumActorEvents() > 0))
            Frame();
        return GetAITime() - start;
    }
    // Gives the configurator's own record, so that a phase's pInfo can be compared by address.
    const AnimInfo* Info(const char* name) const { return m_Config->FindAnimInfo(name); }

    BaseActorTemplate m_Template;
    std::unique_ptr<BaseCombatActor> m_Actor;
    std::unique_ptr<test::LoadedTree> m_Tree;
    AnimationConfigurator* m_Config = nullptr;
    std::unique_ptr<TestNPC> m_Npc;
};

// ---- the phase queue ---------------------------------------------------------------------------

TEST_F(NPCAnimation, APhaseSendsItsMessagesInOrderAndAOneShotEndsBeforeItsEnd)
{
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Wave"));
    EXPECT_TRUE(m_Npc->IsUsingCustomAnimation()); // the command waits in the event queue
    RunUntilIdle(4.0f);
    // The first code carries the state's name, the third the notification's code and the fourth
    // the animation's name. The fourth is sent when the phase ends, so the notification at 0.5 s
    // comes before it.
    const std::vector<uint32_t> expected = {0x10106, 0x10101, 0x10105, 0x10107, 0x10102, 0x10103};
    EXPECT_EQ(m_Npc->receiver.Codes(), expected);
    const auto& e = m_Npc->receiver.entries;
    ASSERT_EQ(e.size(), expected.size());
    EXPECT_EQ(e[0].text, "Wave");
    EXPECT_EQ(e[2].word, StringToFourCC("WAVE"));
    EXPECT_EQ(e[3].text, "wave2");
    // The notification at 0.5 s of phase time, the end at 2 x 0.95 - 1/30 - 0.2 of it.
    const float phaseStart = e[0].time;
    // The tolerance of one and a half steps, 0.05 s, covers the frame in which a moment is
    // noticed.
    EXPECT_NEAR(e[2].time - phaseStart, 0.5f, kStep * 1.5f);
    EXPECT_NEAR(e[3].time - phaseStart, 1.6667f, kStep * 1.5f);
    EXPECT_EQ(m_Npc->State().InStateAnimationId, -1);
    EXPECT_EQ(m_Actor->m_CustomAnimId, -1); // the character's custom animation is stopped with the queue
}

// A phase played once is cut short of its end. For 2 s that gives 2 x 0.95 - 1/30 - 0.2 = 1.6667;
// for 0.2 s the same sum is below zero and the length becomes 0. The other cases show how record
// flags turn into phase flags, where protecting the head also protects its pitch, and protecting
// the body stands for both turn and torso.
TEST(NPCAnimationFlags, NoLoopLengthsKeepAMarginBeforeTheEnd)
{
    struct Case
    {
        uint32_t record;
        float play, length;
        uint32_t flags;
    } cases[] = {
        {AnimInfo::F_NO_LOOP, 2.0f, 1.6667f, 0},
        {AnimInfo::F_NO_LOOP, 0.2f, 0.0f, 0},
        {0, 2.0f, 7.0f, 0}, // looping: the length stays
        {AnimInfo::F_PROTECT_HEAD, 1.0f, 7.0f, AC::F_PROTECT_HEAD | AC::F_PROTECT_HEAD_PITCH},
        {AnimInfo::F_PROTECT_HEAD_PITCH, 1.0f, 7.0f, AC::F_PROTECT_HEAD_PITCH},
        {AnimInfo::F_PROTECT_BODY | AnimInfo::F_NEED_WEAPON, 1.0f, 7.0f,
         AC::F_PROTECT_TURN | AC::F_PROTECT_TORSO | AC::F_NEED_WEAPON},
        {AnimInfo::F_REVERSED | AnimInfo::F_MOVEMENT_ANIM, 1.0f, 7.0f, AC::F_REVERSED | AC::F_MOVEMENT_ANIM},
    };
    for (const Case& c : cases)
    {
        AC phase;
        // The value 7 is an arbitrary mark: finding it again shows that a record without NoLoop
        // leaves the length alone.
        phase.Length = 7.0f;
        phase.Flags = AC::F_BREAKABLE | AC::F_FORCE_HIDE_WEAPON; // the second is cleared, the first kept
        BaseNPC::ApplyAnimationFlags(phase, c.record, c.play);
        EXPECT_NEAR(phase.Length, c.length, 1.0e-4f) << c.record;
        EXPECT_EQ(phase.Flags, c.flags | AC::F_BREAKABLE) << c.record;
    }
}

TEST_F(NPCAnimation, TimingOfAnAnimationTheCharacterDoesNotHaveIsNothing)
{
    const VmfAnimator* animator = m_Actor->GetAnimContext().m_AnimatorContext.GetAnimator();
    ASSERT_NE(animator, nullptr);
    // The ids lie on both sides of the valid range: one below it, the first one past it, and one
    // well past it.
    for (const int32_t id : {-1, animator->GetNumAnims(), animator->GetNumAnims() + 5})
    {
        EXPECT_EQ(m_Npc->GetPlayLength(id), 0.0f) << id;
        EXPECT_EQ(m_Npc->GetLoopLength(id), 0.0f) << id;
        EXPECT_EQ(m_Npc->GetAnimationDuration(id, -1.0f, 1.0f), 0.0f) << id;
    }
    // The highest valid id is tried as well, so that the bounds check is shown not to refuse one
    // too many. 12 frames at 24 fps give 0.5 s.
    const int32_t last = animator->GetNumAnims() - 1; // "lean_in", 0.5 s once
    ASSERT_EQ(last, m_Npc->FindAnimationId("lean_in"));
    EXPECT_NEAR(m_Npc->GetPlayLength(last), 0.5f, 1.0e-5f);
}

TEST_F(NPCAnimation, ASynchroLoopStoppedMidCycleEndsAtTheEndOfThatCycle)
{
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Loop"));
    Frame();
    ASSERT_EQ(m_Npc->State().AnimationQueue.Size(), 1u);
    const AC& phase = m_Npc->State().AnimationQueue[0];
    ASSERT_NE(phase.Flags & AC::F_PLAYING, 0u);
    // A looping phase has no end of its own and stays until something stops it.
    EXPECT_EQ(phase.Length, std::numeric_limits<float>::infinity());
    const float start = m_Npc->State().PhaseTimer.GetStartTime();
    // The loop's cycle is 1 s, so stopping at 1.3 s falls in the second cycle, and the stop time
    // is rounded up to 2 s.
    while (GetAITime() - start < 1.3f)
        Frame();
    ASSERT_EQ(m_Npc->StopAnimationQueue(), 1);
    EXPECT_NEAR(m_Npc->State().AnimationQueue[0].StopTime, 2.0f, kStep);
    // Stays negative if the queue never empties, so the lower bound below fails in that case.
    float endTime = -1.0f;
    while (GetAITime() - start < 3.0f && m_Npc->State().AnimationQueue.Size() > 0)
    {
        Frame();
        if (m_Npc->State().AnimationQueue.Size() == 0)
            endTime = GetAITime() - start;
    }
    // It ends one frame step before the cycle's end at 2 s.
    EXPECT_GT(endTime, 2.0f - 2.0f * kStep);
    EXPECT_LT(endTime, 2.0f + kStep);
}

TEST_F(NPCAnimation, ATransitionStateEntersAndLeavesAndAPhaseMarkedBeforeItStartsNeverStarts)
{
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Sit"));
    Frame();
    auto& queue = m_Npc->State().AnimationQueue;
    // The three phases are the way in, the loop and the way out. With a single animation in the
    // way in, that phase is also its last one and has both flags.
    ASSERT_EQ(queue.Size(), 3u);
    EXPECT_NE(queue[0].Flags & AC::F_TRANSITION_IN, 0u);
    EXPECT_NE(queue[0].Flags & AC::F_LAST_TRANSITION, 0u);
    EXPECT_NE(queue[2].Flags & AC::F_TRANSITION_OUT, 0u);
    EXPECT_TRUE(m_Npc->IsPlayingTransition());
    // 1.2 s is enough for the 1 s of sit_in and leaves the loop playing.
    RunUntilIdle(1.2f);
    // Being in a state is remembered as the id of the transition that led into it, and -1 means in
    // no state.
    EXPECT_EQ(m_Npc->State().InStateAnimationId, m_Npc->FindAnimationId("sit_in"));
    ASSERT_EQ(queue.Size(), 2u);
    EXPECT_EQ(queue[0].AnimationId, m_Npc->FindAnimationId("sit"));
    // Stopping: the loop ends with its cycle, the transition out plays, the state is left.
    m_Npc->receiver.entries.clear();
    ASSERT_TRUE(m_Npc->DoCustomAnimation("@stop"));
    RunUntilIdle(4.0f);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(m_Npc->State().InStateAnimationId, -1);
    std::vector<std::string> started;
    // This code names a phase's animation when the phase ends. That is why sit is in the list,
    // although it was already playing when the entries were cleared.
    for (const auto& e : m_Npc->receiver.entries)
        if (e.code == 0x10107)
            started.push_back(e.text);
    EXPECT_EQ(started, (std::vector<std::string>{"sit", "stand_up"}));

    // A queued phase marked to stop is dropped without a start message.
    m_Npc->receiver.entries.clear();
    AC waiting;
    waiting.AnimationId = m_Npc->FindAnimationId("lean");
    waiting.Length = 1.0f;
    waiting.Flags = AC::F_STOPPING;
    queue.PushBack(waiting);
    Frame();
    EXPECT_EQ(queue.Size(), 0u);
    // Only the queue's closing message is sent; nothing announces or names the dropped phase.
    EXPECT_EQ(m_Npc->receiver.Codes(), std::vector<uint32_t>{0x10103});
}

// Two phases run one after the other, either on the same level object or on two. With the same
// one, codes 0x10101 and 0x10102 enclose both phases once; with different ones they close after
// the first phase and open again for the second.
TEST_F(NPCAnimation, PhasesWithTheSameObjectsShareOneObjectRecordAndAStartAfterAnotherWaits)
{
    const int32_t chair = int32_t(StringToFourCC("CHR1"));
    for (const bool same : {true, false})
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        auto& queue = npc.State().AnimationQueue;
        for (const char* name : {"lean", "sit"}) // loops: each plays on until its length is over
        {
            AC phase;
            phase.AnimationId = npc.FindAnimationId(name);
            // A finite length on looping animations makes the phases end by themselves after 0.5
            // s.
            phase.Length = 0.5f;
            phase.FadeIn = 0.4f;
            // The first phase gets the chair in both rounds, because the queue is still empty
            // then; the second one gets the next code when the objects should differ.
            phase.LevelObjectId = same || queue.Size() == 0 ? chair : chair + 1;
            queue.PushBack(phase);
        }
        npc.UpdateAnimationState();
        // The first started on an idle character: no start delay.
        EXPECT_FALSE(npc.State().StartDelay.IsActive());
        // Keeps the first limit seen on the start delay; -1 means none has been seen yet.
        float delay = -1.0f;
        // At most 60 frames, or 2 s, so a queue that does not empty ends in a failed check and not
        // in an endless loop.
        for (int f = 0; f < 60 && queue.Size() > 0; ++f)
        {
            SetAITime(GetAITime() + kStep);
            m_Actor->Update(kStep);
            npc.UpdateAnimationState();
            if (delay < 0.0f && npc.State().StartDelay.IsActive())
                delay = npc.State().StartDelay.GetLimit();
        }
        // The second started while the first still played: it waits 0.85 of its fade.
        EXPECT_NEAR(delay, 0.34f, 1.0e-5f);
        const std::vector<uint32_t> expected =
            same ? std::vector<uint32_t>{0x10106, 0x10101, 0x10107, 0x10106, 0x10107, 0x10102, 0x10103}
                 : std::vector<uint32_t>{0x10106, 0x10101, 0x10107, 0x10106, 0x10102,
                                         0x10101, 0x10107, 0x10102, 0x10103};
        EXPECT_EQ(npc.receiver.Codes(), expected) << same;
    }
}

// Asks what the queue would do with its front phase. Read from the table, the answers are 0 to
// start it, 1 to drop it, 2 to wait for its own await timer, 3 to wait for the start delay, and 4
// when a requested kneel breaks it. With both timers running, the start delay is reported.
TEST_F(NPCAnimation, TheFrontPhaseStartsWaitsOrIsDroppedByItsRules)
{
    // The record's flag matters only together with a request to kneel; the two kneel cases differ
    // in that request alone.
    Animation kneelBreaks;
    kneelBreaks.Flags = AnimInfo::F_BREAK_STAND_KNEEL;
    struct Case
    {
        const char* what;
        uint32_t flags;
        const Animation* record;
        bool delay, await, kneel;
        int32_t inState;
        int32_t action;
    } cases[] = {
        {"plain", 0, nullptr, false, false, false, -1, 0},
        {"start delay", 0, nullptr, true, false, false, -1, 3},
        {"await", 0, nullptr, false, true, false, -1, 2},
        {"start delay before await", 0, nullptr, true, true, false, -1, 3},
        {"kneel breaks it", 0, &kneelBreaks, false, false, true, -1, 4},
        {"kneel not requested", 0, &kneelBreaks, false, false, false, -1, 0},
        {"needs a weapon, has none", AC::F_NEED_WEAPON, nullptr, false, false, false, -1, 1},
        {"out of no state", AC::F_TRANSITION_OUT, nullptr, false, false, false, -1, 1},
        {"out of a state", AC::F_TRANSITION_OUT, nullptr, false, false, false, 7, 0},
        {"hands free already", AC::F_FORCE_HIDE_WEAPON, nullptr, false, false, false, -1, 0},
    };
    for (const Case& c : cases)
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        AC phase;
        phase.AnimationId = npc.FindAnimationId("lean");
        phase.Flags = c.flags;
        phase.pAnim = c.record;
        // The await timer belongs to the phase, while the start delay below belongs to the whole
        // animation state.
        if (c.await)
        {
            phase.AwaitTimer.SetLimit(2.0f);
            phase.AwaitTimer.Start();
        }
        npc.State().AnimationQueue.PushBack(phase);
        if (c.delay)
        {
            npc.State().StartDelay.SetLimit(0.5f);
            npc.State().StartDelay.Start();
        }
        npc.RequestStand(c.kneel ? BaseNPC::STAND_POLICY_KNEEL : BaseNPC::STAND_POLICY_NORMAL);
        // A transition out makes sense only from inside a state, so the case with 7 here starts
        // and the one with -1 is dropped.
        npc.State().InStateAnimationId = c.inState;
        EXPECT_EQ(npc.GetAnimationStartAction(), c.action) << c.what;
    }
}

TEST_F(NPCAnimation, APropIsShownAndHiddenAtItsTimesOnlyWhileTheWorldDrawsTheCharacter)
{
    // The character in a world that runs its animator when it draws it.
    SimpleWorld world;
    ASSERT_TRUE(world.Initialize());
    VmfNode& figure = m_Actor->GetModelNode();
    // The node is marked as moved and notified before the first update, so that the world takes in
    // its place before it is rendered.
    world.AddNode(&figure, 0);
    figure.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    figure.NotifyUpdate(1);
    world.Update(0.0f, 0.0f, 2);
    // Takes the figure out of the world and shuts the world down however the test ends, also when
    // an assert returns early. The node belongs to the actor, which outlives this world, so it
    // must not stay registered there.
    struct Leave
    {
        SimpleWorld& world;
        VmfNode& node;
        ~Leave()
        {
            world.RemoveNode(&node);
            world.Shutdown();
        }
    } leave{world, figure};
    // The cameras stand on opposite sides at 100 units with the same orientation, so the figure is
    // in view of one and behind the other.
    Camera facing, away;
    facing.SetPosition(Vector3(0.0f, 10.0f, -100.0f));
    away.SetPosition(Vector3(0.0f, 10.0f, 100.0f)); // the character behind it
    for (Camera* c : {&facing, &away})
        c->SetProjection(1.2f, 1.0f, 1.0f, 5000.0f);
    Camera* camera = &facing;
    // First shows that the mark really follows the camera, since the steps below rely on it.
    world.Render(GetAITime(), kStep, camera, 0);
    ASSERT_TRUE(m_Actor->IsWorldMarked()) << "posed for the frame";
    camera = &away;
    world.Render(GetAITime(), kStep, camera, 0);
    ASSERT_FALSE(m_Actor->IsWorldMarked());

    BaseNPC::BaseActorEvent e;
    e.Id = BaseNPC::EVENT_ANIMATION_COMMAND;
    e.Text = "Carry";
    ASSERT_TRUE(m_Npc->ProcessAnimationCommand(e));
    // Frame runs before the render, so what the NPC reads is the mark left by the previous render.
    // The steps last several frames each, and the one frame of delay does not change their
    // outcome.
    auto frame = [&]()
    {
        Frame();
        world.Update(GetAITime(), kStep, 2);
        world.Render(GetAITime(), kStep, camera, 0);
    };
    // The phase begins with the character drawn, and the prop is made in that same frame.
    camera = &facing;
    frame();
    ASSERT_GT(m_Npc->State().AnimationQueue.Size(), 0u);
    ASSERT_NE(m_Npc->State().AnimationQueue[0].Flags & AC::F_PLAYING, 0u);
    const float start = GetAITime(); // the phase started in that frame
    ASSERT_EQ(m_Npc->GetImpl()->m_NumCustomAnimationObjects, 1);
    INode* prop = m_Npc->GetImpl()->m_CustomAnimationObjects[0];
    ASSERT_NE(prop, nullptr);
    EXPECT_NE(prop->GetFlags() & INode::HIDDEN, 0u) << "made hidden";

    // The world's mark of a frame is read in the next one.
    struct Step
    {
        const char* what;
        bool drawn;
        float until; // phase time
        bool hidden;
    };
    // The prop changes only in frames where the character is drawn. The show time of 0.3 s passes
    // unseen, so at 0.4 s it is still hidden and it appears by 0.5 s; the hide time of 0.6 s also
    // passes unseen, so at 0.65 s it still shows and is gone by 0.75 s.
    const Step steps[] = {
        {"drawn, before the show time", true, 0.25f, true},
        {"not drawn past the show time", false, 0.4f, true},
        {"drawn again", true, 0.5f, false},
        {"not drawn past the hide time", false, 0.65f, false},
        {"drawn again", true, 0.75f, true},
    };
    for (const Step& step : steps)
    {
        camera = step.drawn ? &facing : &away;
        while (GetAITime() - start < step.until)
            frame();
        // The same node has to be in the slot throughout: the prop is hidden and shown, not made
        // again.
        ASSERT_EQ(m_Npc->GetImpl()->m_CustomAnimationObjects[0], prop) << step.what;
        EXPECT_EQ((prop->GetFlags() & INode::HIDDEN) != 0, step.hidden) << step.what << " at " << step.until;
    }
}

TEST_F(NPCAnimation, APropHungLaterTakesItsBrushInfosLookAndGoesBackAtItsReleaseTime)
{
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Fetch"));
    Frame();
    ASSERT_EQ(m_Npc->State().AnimationQueue.Size(), 1u);
    ASSERT_NE(m_Npc->State().AnimationQueue[0].Flags & AC::F_PLAYING, 0u);
    const float start = m_Npc->State().PhaseTimer.GetStartTime();
    // The prop is created as the phase starts, although it hangs on nothing yet.
    ASSERT_EQ(m_Npc->GetImpl()->m_NumCustomAnimationObjects, 1);
    INode* prop = m_Npc->GetImpl()->m_CustomAnimationObjects[0];
    ASSERT_NE(prop, nullptr);
    EXPECT_FALSE(m_Npc->HasFlag(BaseNPC::F_CUSTOM_OBJECTS_ATTACHED)) << "not before its connect time";
    EXPECT_TRUE(m_Npc->HasFlag(BaseNPC::F_CUSTOM_OBJECTS_PHYSICS)) << "made for a state with brush physics";
    EXPECT_EQ(prop->GetParent(), nullptr);
    // 0.25 s lies just past the connect time of 0.2 s, and 0.55 s further down lies just past the
    // release time of 0.5 s.
    while (GetAITime() - start < 0.25f)
        Frame();
    ASSERT_TRUE(m_Npc->HasFlag(BaseNPC::F_CUSTOM_OBJECTS_ATTACHED));
    EXPECT_EQ(prop->GetParent(), &m_Actor->GetModelNode());
    EXPECT_NE(prop->GetFlags() & INode::HIDDEN, 0u) << "hung as its BrushInfo says: hidden";
    // The configurator keeps count of nodes that are hung on a character, and this entry has to go
    // again when the prop is returned.
    EXPECT_TRUE(m_Config->IsConnectedNode(prop));
    while (GetAITime() - start < 0.55f)
        Frame();
    ASSERT_EQ(m_Npc->State().AnimationQueue.Size(), 1u) << "the loop plays on without its prop";
    EXPECT_EQ(m_Npc->GetImpl()->m_NumCustomAnimationObjects, 0);
    EXPECT_FALSE(m_Npc->HasFlag(BaseNPC::F_CUSTOM_OBJECTS_ATTACHED));
    EXPECT_FALSE(m_Config->IsConnectedNode(prop)) << "given back to the configurator";
    EXPECT_FALSE(m_Npc->HasFlag(BaseNPC::F_CUSTOM_OBJECTS_PHYSICS));
    EXPECT_EQ(m_Config->GetNumDynamicNodes(), 0u) << "the NPC lives: no body is dropped";
}

// What a playing phase holds still: the body's torso and turn, the head's yaw and pitch, the
// character's collider and the NPC's pivot; all of it ends with the phase (the collider and the
// pivot also with a reset of the queue, the holds with both).
TEST_F(NPCAnimation, APhaseHoldsTheBodyAndHeadAsItsFlagsSayUntilItEnds)
{
    using Body = BaseNPC::Body;
    using Head = BaseNPC::Head;
    // Each case sets one phase flag and lists the one hold that should follow from it. The other
    // columns stay empty, so a flag that reached too far would show up as well.
    struct Case
    {
        const char* what;
        uint32_t flags;
        uint32_t body, head;
        bool collider, pivot; // switched off, held
    } cases[] = {
        {"torso", AC::F_PROTECT_TORSO, Body::F_TWIST_LOCK, 0, false, false},
        {"turn", AC::F_PROTECT_TURN, Body::F_HOLD_YAW, 0, false, false},
        {"head", AC::F_PROTECT_HEAD, 0, Head::F_HOLD_YAW, false, false},
        {"head pitch", AC::F_PROTECT_HEAD_PITCH, 0, Head::F_HOLD_PITCH, false, false},
        {"collider", AC::F_DISABLE_COLLIDER, 0, 0, true, false},
        {"pivot", AC::F_VIRTUAL_DYNAMIC_PIVOT, 0, 0, false, true},
        {"nothing", 0, 0, 0, false, false},
    };
    const uint32_t collider = uint32_t(NodePhysicsFlags::DisabledDynamicCollider);
    // A reference into the actor's move controller. The actor is shared by all the cases, so a
    // collider bit left over would carry into the next one.
    uint32_t& controller = m_Actor->m_MoveController.m_Flags;
    const uint32_t bodyBits = Body::F_TWIST_LOCK | Body::F_HOLD_YAW;
    const uint32_t headBits = Head::F_HOLD_YAW | Head::F_HOLD_PITCH;
    // The cases run twice: once the phase ends by its length, and once the queue is reset while it
    // plays.
    for (const bool reset : {false, true})
        for (const Case& c : cases)
        {
            TestNPC npc(&TheManager(), m_Actor.get());
            BaseNPC::Impl& impl = *npc.GetImpl();
            // What an earlier phase held is replaced by what this one holds.
            impl.body.SetHoldFlags(true, true);
            impl.head.m_Flags |= headBits;
            AC phase;
            phase.AnimationId = npc.FindAnimationId("sit");
            phase.Length = 0.2f;
            phase.Flags = c.flags;
            npc.State().AnimationQueue.PushBack(phase);
            npc.UpdateAnimationState();
            ASSERT_NE(npc.State().AnimationQueue[0].Flags & AC::F_PLAYING, 0u) << c.what;
            EXPECT_EQ(impl.body.m_Flags & bodyBits, c.body) << c.what;
            EXPECT_EQ(impl.head.m_Flags & headBits, c.head) << c.what;
            EXPECT_EQ((controller & collider) != 0, c.collider) << c.what;
            EXPECT_EQ(npc.HasFlag(BaseNPC::F_DYNAMIC_PIVOT), c.pivot) << c.what;
            // Switched on again so that the end of the phase has every hold to release, whatever
            // the case had set.
            impl.body.SetHoldFlags(true, true);
            impl.head.m_Flags |= headBits;
            if (reset)
                npc.ResetAnimationState();
            else
                for (int i = 0; i < 12 && npc.State().AnimationQueue.Size() > 0; ++i)
                {
                    SetAITime(GetAITime() + kStep);
                    npc.UpdateAnimationState();
                }
            EXPECT_EQ(npc.State().AnimationQueue.Size(), 0u) << c.what;
            EXPECT_EQ(impl.body.m_Flags & bodyBits, 0u) << c.what << (reset ? " reset" : " ended");
            EXPECT_EQ(impl.head.m_Flags & headBits, 0u) << c.what << (reset ? " reset" : " ended");
            EXPECT_EQ(controller & collider, 0u) << c.what << (reset ? " reset" : " ended");
            EXPECT_FALSE(npc.HasFlag(BaseNPC::F_DYNAMIC_PIVOT)) << c.what << (reset ? " reset" : " ended");
            controller &= ~collider;
        }
}

// The world effect and light of a phase: its state's flags switch them on as it starts, its
// record's flags keep them on or switch them off while it plays.
TEST_F(NPCAnimation, AnEffectAndALightFollowTheStateAtTheStartAndTheRecordWhileItPlays)
{
    // A world that knows one light and one effect by their codes and records whether they are on,
    // so that the test can see what the NPC asks of it.
    struct LitWorld : SimpleWorld
    {
        struct Effect : IEffect
        {
            // The effect is a member of the world and not on the heap, so deleting it does
            // nothing.
            void DeleteThis() override {}
            EffectInterface* GetDefinition() override { return nullptr; }
        };
        // Handle 7 is an arbitrary value other than 0; 0 is the answer for an unknown light.
        WorldHandle FindLight(uint32_t id) override { return id == StringToFourCC("LAMP") ? 7 : 0; }
        void EnableLight(WorldHandle, bool on) override { lit = on; }
        IEffect* FindEffect(uint32_t code) override
        {
            return code == StringToFourCC("SMOK") ? &effect : nullptr;
        }
        bool lit = false;
        Effect effect;
    };
    LitWorld world;
    IWorld* const demo = m_Level.world;
    m_Level.world = &world;
    // Puts the level's own world back on every way out of the test. It is declared after the local
    // world and so is destroyed before it, and the level does not keep a pointer to a dead object.
    struct Restore
    {
        testkit::WorldLevel& level;
        IWorld* world;
        ~Restore() { level.world = world; }
    } restore{m_Level, demo};

    const uint32_t both = AnimInfo::SF_USE_EFFECT | AnimInfo::SF_USE_LIGHT;
    // The state's flags decide at the start and the record's from the next update on. With only
    // the state asking, both are on at first and then go off; with only the record asking, it is
    // the other way round.
    struct Case
    {
        const char* what;
        uint32_t state, record;
        bool atStart, whilePlaying;
    } cases[] = {
        {"both ask", both, both, true, true},
        {"only the state asks", both, 0, true, false},
        {"only the record asks", 0, both, false, true},
        {"neither asks", 0, 0, false, false},
    };
    const int32_t smoke = int32_t(StringToFourCC("SMOK")), lamp = int32_t(StringToFourCC("LAMP"));
    for (const Case& c : cases)
    {
        // The phase keeps plain pointers to these two records, so they are declared before the NPC
        // and outlive it.
        AnimInfo info;
        info.SpecialFlags = c.state;
        Animation record;
        record.SpecialFlags = c.record;
        TestNPC npc(&TheManager(), m_Actor.get());
        // Each case starts dark: the effect carries the disabled flag and the light is off.
        world.effect.m_Flags = EFFECT_FLAG_DISABLED;
        world.lit = false;
        AC phase;
        phase.AnimationId = npc.FindAnimationId("sit");
        phase.Length = 5.0f;
        phase.pInfo = &info;
        phase.pAnim = &record;
        phase.EffectId = smoke;
        phase.LightId = lamp;
        npc.State().AnimationQueue.PushBack(phase);
        npc.UpdateAnimationState();
        ASSERT_NE(npc.State().AnimationQueue[0].Flags & AC::F_PLAYING, 0u) << c.what;
        // The id is remembered while the effect is on, and -1 stands for none.
        EXPECT_EQ(npc.GetImpl()->EffectId, c.atStart ? smoke : -1) << c.what << " at the start";
        EXPECT_EQ(npc.GetImpl()->LightId, c.atStart ? lamp : -1) << c.what << " at the start";
        EXPECT_EQ((world.effect.m_Flags & EFFECT_FLAG_DISABLED) == 0, c.atStart) << c.what;
        EXPECT_EQ(world.lit, c.atStart) << c.what;
        // This second update finds the phase already playing, which is when the record's flags are
        // read.
        SetAITime(GetAITime() + kStep);
        npc.UpdateAnimationState();
        EXPECT_EQ(npc.GetImpl()->EffectId, c.whilePlaying ? smoke : -1) << c.what << " while it plays";
        EXPECT_EQ(npc.GetImpl()->LightId, c.whilePlaying ? lamp : -1) << c.what << " while it plays";
        EXPECT_EQ((world.effect.m_Flags & EFFECT_FLAG_DISABLED) == 0, c.whilePlaying) << c.what;
        EXPECT_EQ(world.lit, c.whilePlaying) << c.what;
        // The queue is reset and the two are switched off explicitly, because the world and its
        // effect are used again by the next case.
        npc.ResetAnimationState();
        npc.SwitchEffectOff();
        npc.SwitchLightOff();
    }
}

TEST_F(NPCAnimation, StoppingTheQueueCutsWhatMayBeCut)
{
    // Four records: one breakable only on alarm, one with a forced play time of 2 s, one with a
    // minimum of 0.25 s, and one with both times.
    Animation onAlarm, forced, minimum, forcedMinimum;
    onAlarm.Flags = AnimInfo::F_BREAKABLE_ON_ALARM;
    forced.ForcePlayTime = 2.0f;
    minimum.MinimumTime = 0.25f;
    forcedMinimum.ForcePlayTime = 2.0f;
    forcedMinimum.MinimumTime = 0.25f;
    // Being stopped depends on the breakable flag, or on the alarm flag together with a raised
    // attention. The stop time then says how long the phase still plays: a minimum of 0.25 s
    // counts at 0.1 s elapsed but not at 0.4 s, and a forced 2 s wins over it.
    struct Case
    {
        const char* what;
        uint32_t flags;
        const Animation* record;
        int32_t attention;
        float elapsed; // of the phase timer; -1: no phase plays
        bool stopping;
        float stopTime;
    } cases[] = {
        {"not breakable", 0, nullptr, BaseNPC::ATTENTION_ALARM, -1.0f, false, 0.0f},
        {"breakable", AC::F_BREAKABLE, nullptr, BaseNPC::ATTENTION_RELAX, -1.0f, true, 0.0f},
        {"broken by the alarm", 0, &onAlarm, BaseNPC::ATTENTION_GUARDER, -1.0f, true, 0.0f},
        {"not while relaxed", 0, &onAlarm, BaseNPC::ATTENTION_RELAX, -1.0f, false, 0.0f},
        {"plays its forced time", AC::F_BREAKABLE, &forced, BaseNPC::ATTENTION_RELAX, -1.0f, true, 2.0f},
        {"forced but not breakable", 0, &forced, BaseNPC::ATTENTION_RELAX, -1.0f, false, 0.0f},
        // A minimum time holds a phase stopped early until it has played that long.
        {"held to its minimum", AC::F_BREAKABLE, &minimum, BaseNPC::ATTENTION_RELAX, 0.1f, true, 0.25f},
        {"past its minimum", AC::F_BREAKABLE, &minimum, BaseNPC::ATTENTION_RELAX, 0.4f, true, 0.0f},
        {"minimum without a timer", AC::F_BREAKABLE, &minimum, BaseNPC::ATTENTION_RELAX, -1.0f, true, 0.0f},
        {"minimum but not breakable", 0, &minimum, BaseNPC::ATTENTION_RELAX, 0.1f, false, 0.0f},
        {"forced time outlasts the minimum", AC::F_BREAKABLE, &forcedMinimum, BaseNPC::ATTENTION_RELAX, 0.1f,
         true, 2.0f},
    };
    for (const Case& c : cases)
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        npc.SetAttention(c.attention);
        AC phase;
        phase.Flags = c.flags;
        phase.pAnim = c.record;
        npc.State().AnimationQueue.PushBack(phase);
        // Starting the timer with a value makes it read as though that much phase time had passed
        // already.
        if (c.elapsed >= 0.0f)
            npc.State().PhaseTimer.Start(c.elapsed);
        // The result is 1 even where the phase may not be cut and is not marked. The 0 below is
        // for an empty queue.
        EXPECT_EQ(npc.StopAnimationQueue(), 1) << c.what;
        const AC& after = npc.State().AnimationQueue[0];
        EXPECT_EQ((after.Flags & AC::F_STOPPING) != 0, c.stopping) << c.what;
        EXPECT_FLOAT_EQ(after.StopTime, c.stopTime) << c.what;
    }
    TestNPC idle(&TheManager(), m_Actor.get());
    EXPECT_EQ(idle.StopAnimationQueue(), 0);
}

TEST_F(NPCAnimation, AnAlarmSwitchesWaitingTransitionsOutToTheFastSet)
{
    const int32_t out = m_Npc->FindAnimationId("stand_up"), fast = m_Npc->FindAnimationId("blink");
    BaseNPC::BaseActorEvent e;
    e.Id = BaseNPC::EVENT_ANIMATION_COMMAND;
    e.Text = "Alert";
    for (const int32_t attention : {BaseNPC::ATTENTION_RELAX, BaseNPC::ATTENTION_ALARM})
    {
        // The command is given while the NPC is still relaxed, so both rounds begin with the slow
        // way out, stand_up, in the last place.
        TestNPC npc(&TheManager(), m_Actor.get());
        ASSERT_TRUE(npc.ProcessAnimationCommand(e));
        auto& queue = npc.State().AnimationQueue;
        ASSERT_EQ(queue.Size(), 3u);
        ASSERT_EQ(queue[2].AnimationId, out);
        npc.SetAttention(attention);
        // The rebuild looks at the attention level again and swaps the waiting transition out,
        // keeping the length of the queue and the phase's flag.
        npc.RebuildAnimationQueue();
        ASSERT_EQ(queue.Size(), 3u);
        EXPECT_EQ(queue[2].AnimationId, attention == BaseNPC::ATTENTION_RELAX ? out : fast) << attention;
        EXPECT_NE(queue[2].Flags & AC::F_TRANSITION_OUT, 0u);
        // A command given in the alarm takes the fast set at once.
        if (attention == BaseNPC::ATTENTION_ALARM)
        {
            TestNPC alarmed(&TheManager(), m_Actor.get());
            alarmed.SetAttention(attention);
            ASSERT_TRUE(alarmed.ProcessAnimationCommand(e));
            ASSERT_EQ(alarmed.State().AnimationQueue.Size(), 3u);
            EXPECT_EQ(alarmed.State().AnimationQueue[2].AnimationId, fast);
        }
    }
}

TEST_F(NPCAnimation, TheQueryBitsFollowTheFrontPhase)
{
    // The bits met in this test are 1 for an empty queue, 2 for a phase that waits, 4 for one that
    // plays, and 16 added when the weapon is ready.
    EXPECT_EQ(m_Npc->GetAnimationStateBits(), 1u);
    EXPECT_FALSE(m_Npc->IsPlayingFiniteAnimation());
    EXPECT_TRUE(m_Npc->IsInterruptible());
    // The option in the command makes the phase uninterruptible, already while it is queued. The
    // Lean command below does without it and can be interrupted.
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Wave: can_fiber=false"));
    // The frame's parts are called one at a time here, so that the moment between queuing and
    // starting can be looked at.
    m_Npc->ProcessNewestActorEvent();
    EXPECT_EQ(m_Npc->GetAnimationStateBits(), 2u); // queued, not playing
    EXPECT_FALSE(m_Npc->IsInterruptible());
    m_Npc->UpdateAnimationState();
    EXPECT_EQ(m_Npc->GetAnimationStateBits(), 4u);
    EXPECT_TRUE(m_Npc->IsPlayingFiniteAnimation()); // 1.6667 s
    m_Npc->GetImpl()->fire.m_WeaponFlags |= BaseNPC::Fire::WF_READY;
    EXPECT_EQ(m_Npc->GetAnimationStateBits(), 4u | 16u);
    // Cleared because a ready weapon has to be put away before the next animation command can run.
    m_Npc->GetImpl()->fire.m_WeaponFlags = 0;
    RunUntilIdle(3.0f);
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Lean"));
    Frame();
    EXPECT_FALSE(m_Npc->IsPlayingFiniteAnimation()); // a loop plays until stopped
    EXPECT_TRUE(m_Npc->IsInterruptible());
    EXPECT_FALSE(m_Npc->HasMovementAnimation());
}

TEST_F(NPCAnimation, AnEffectTheWorldDoesNotKnowIsNotRemembered)
{
    const uint32_t rain = StringToFourCC("RAIN");
    // The call is made for its result, which tells whether the loaded demo world has this effect.
    // The expectation below follows it, so the test holds with or without rain in the world.
    const bool worldHasRain = Wrapper().SetEffectVisible(rain, false);
    for (const char* text : {"Smoke: effect=XXXX", "Smoke: effect=RAIN"})
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        ASSERT_TRUE(npc.DoAnimationCommand(text));
        npc.ProcessNewestActorEvent();
        npc.UpdateAnimationState();
        ASSERT_EQ(npc.State().AnimationQueue.Size(), 1u);
        // Of the two commands, XXXX should never be remembered, and RAIN only when the world knows
        // it.
        const bool known = std::string(text).find("RAIN") != std::string::npos && worldHasRain;
        EXPECT_EQ(npc.GetImpl()->EffectId, known ? int32_t(rain) : -1) << text;
        // A phase of a record without the effect switches it off.
        AC plain;
        plain.AnimationId = npc.FindAnimationId("sit");
        plain.Length = 1.0f;
        // The looping phase is taken out by hand and its timer stopped, so that the plain phase
        // starts afresh and does not inherit its time.
        npc.State().AnimationQueue.Erase(0u);
        npc.State().PhaseTimer.Stop();
        npc.State().AnimationQueue.PushBack(plain);
        // One update starts the plain phase and the next one finds it playing; the check comes
        // after both.
        npc.UpdateAnimationState();
        SetAITime(GetAITime() + kStep);
        npc.UpdateAnimationState();
        EXPECT_EQ(npc.GetImpl()->EffectId, -1) << text;
        npc.State().AnimationQueue.Clear();
    }
}

TEST_F(NPCAnimation, TheActorsQuestionsAreAnsweredByThePlayingRecord)
{
    // One record allows stepping aside and looking at the player, and the other allows neither.
    Animation asideAndLook, neither;
    asideAndLook.Flags = AnimInfo::F_CAN_GO_ASIDE | AnimInfo::F_CAN_LOOK_PLAYER;
    neither.Flags = 0;
    // With a record, its flags answer the first two questions. Without one, an ordinary phase
    // permits everything and a transition permits only stepping aside. A character snapped to a
    // wall cannot step aside even though nothing plays.
    struct Case
    {
        const char* what;
        uint16_t word;
        uint32_t flags; // of the front phase; 0 with no phase
        const Animation* record;
        bool aside, look, around;
    } cases[] = {
        {"nothing plays", 0, 0, nullptr, true, true, true},
        {"snapped to a wall", BaseNPC::AS_SNAPPED_TO_WALL, 0, nullptr, false, true, true},
        {"a playing record that allows", BaseNPC::AS_CUSTOM_ANIMATION, AC::F_PLAYING, &asideAndLook, true,
         true, false},
        {"a playing record that forbids", BaseNPC::AS_CUSTOM_ANIMATION, AC::F_PLAYING, &neither, false, false,
         false},
        {"a raw animation", BaseNPC::AS_CUSTOM_ANIMATION, AC::F_PLAYING, nullptr, true, true, true},
        {"a raw transition", BaseNPC::AS_CUSTOM_ANIMATION, AC::F_PLAYING | AC::F_TRANSITION_IN, nullptr, true,
         false, false},
    };
    for (const Case& c : cases)
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        npc.SetStateWord(c.word);
        // Cases with no flags stand for an idle NPC, so no phase is queued for them.
        if (c.flags != 0)
        {
            AC phase;
            phase.Flags = c.flags;
            phase.pAnim = c.record;
            npc.State().AnimationQueue.PushBack(phase);
        }
        EXPECT_EQ(npc.CanGoAside(), c.aside) << c.what;
        EXPECT_EQ(npc.CanLookPlayer(), c.look) << c.what;
        EXPECT_EQ(npc.CanLookAroundPlayer(), c.around) << c.what;
        npc.State().AnimationQueue.Clear();
    }
}

// ---- actor events ------------------------------------------------------------------------------

TEST_F(NPCAnimation, NewEventsSupersedeTheOnesTheyMakePointless)
{
    using B = BaseNPC;
    // Raising and hiding replace each other, and a repeated event is kept once. A reload drops a
    // waiting ready-to-fire but leaves a raise, which it still needs done. A repeated idle request
    // moves to the back, as the hide in front of it shows.
    struct Case
    {
        std::vector<int32_t> sent;
        std::vector<int32_t> queued;
    } cases[] = {
        {{B::EVENT_RAISE_WEAPON, B::EVENT_RAISE_WEAPON}, {B::EVENT_RAISE_WEAPON}},
        {{B::EVENT_RAISE_WEAPON, B::EVENT_HIDE_WEAPON}, {B::EVENT_HIDE_WEAPON}},
        {{B::EVENT_HIDE_WEAPON, B::EVENT_RAISE_WEAPON}, {B::EVENT_RAISE_WEAPON}},
        {{B::EVENT_RAISE_WEAPON, B::EVENT_RELOAD_WEAPON}, {B::EVENT_RAISE_WEAPON, B::EVENT_RELOAD_WEAPON}},
        {{B::EVENT_READY_TO_FIRE, B::EVENT_RELOAD_WEAPON}, {B::EVENT_RELOAD_WEAPON}},
        {{B::EVENT_READY_TO_FIRE, B::EVENT_CANCEL_READY_TO_FIRE, B::EVENT_READY_TO_FIRE},
         {B::EVENT_READY_TO_FIRE}},
        {{B::EVENT_PLAY_IDLE_ANIMATION, B::EVENT_HIDE_WEAPON, B::EVENT_PLAY_IDLE_ANIMATION},
         {B::EVENT_HIDE_WEAPON, B::EVENT_PLAY_IDLE_ANIMATION}},
        {{B::EVENT_READY_TO_FIRE, B::EVENT_WEAPON_CLOSEOBJECT, B::EVENT_PLAY_IDLE_ANIMATION},
         {B::EVENT_PLAY_IDLE_ANIMATION}},
        // Unknown and payload-carrying ids are refused.
        {{0x999, B::EVENT_CUSTOM_ANIMATION, B::EVENT_PICKUP_ITEM, B::EVENT_DROP_ITEM}, {}},
    };
    for (const Case& c : cases)
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        for (int32_t id : c.sent)
            npc.SendEvent(id);
        EXPECT_EQ(npc.EventIds(), c.queued)
            << c.sent.size() << " sent, the first 0x" << std::hex << c.sent[0];
    }

    // Commands, stops and named events among themselves.
    TestNPC npc(&TheManager(), m_Actor.get());
    npc.DoAnimationCommand("Wave");
    // The second command replaces the first while that is still waiting, so only Sit would ever be
    // played.
    npc.DoAnimationCommand("Sit");
    ASSERT_EQ(npc.NumActorEvents(), 1u);
    EXPECT_STREQ(npc.GetActorEvent(0)->Text.Get(), "Sit");
    // A stop removes the waiting command, and a command given after it removes the stop again: the
    // last wish counts.
    npc.StopCustomAnimation(0.0f);
    EXPECT_EQ(npc.EventIds(), std::vector<int32_t>{B::EVENT_STOP_CUSTOM_ANIMATION});
    npc.DoAnimationCommand("Wave");
    EXPECT_EQ(npc.EventIds(), std::vector<int32_t>{B::EVENT_ANIMATION_COMMAND});
    // Dropping an item and sending a named event do not disturb a waiting command. The stop
    // further down sweeps away the command and the named event but leaves the drop, which has
    // nothing to do with animations.
    npc.DropItem(true);
    npc.SendAnimationEvent("WAVE");
    EXPECT_EQ(npc.EventIds(), (std::vector<int32_t>{B::EVENT_ANIMATION_COMMAND, B::EVENT_DROP_ITEM,
                                                    B::EVENT_CUSTOM_ANIMATION_EVENT}));
    npc.StopCustomAnimation(0.0f);
    EXPECT_EQ(npc.EventIds(), (std::vector<int32_t>{B::EVENT_DROP_ITEM, B::EVENT_STOP_CUSTOM_ANIMATION}));
}

TEST_F(NPCAnimation, WeaponEventsSetTheHeadsHoldAndOwnedOrHeldItemsAreNotPickedUp)
{
    // Without a weapon to work with, the fire part is done with every weapon event at once.
    struct Case
    {
        // Ready-to-fire takes hold of the head's pitch and yaw; raising, hiding and cancelling let
        // go of both, whichever was held. A reload leaves the head as it was.
        int32_t id;
        uint32_t before, after;
    } cases[] = {
        {BaseNPC::EVENT_READY_TO_FIRE, 0, BaseNPC::Head::F_HOLD_PITCH | BaseNPC::Head::F_HOLD_YAW},
        {BaseNPC::EVENT_RAISE_WEAPON, BaseNPC::Head::F_HOLD_PITCH | BaseNPC::Head::F_HOLD_YAW, 0},
        {BaseNPC::EVENT_HIDE_WEAPON, BaseNPC::Head::F_HOLD_YAW, 0},
        {BaseNPC::EVENT_CANCEL_READY_TO_FIRE, BaseNPC::Head::F_HOLD_PITCH, 0},
        {BaseNPC::EVENT_RELOAD_WEAPON, BaseNPC::Head::F_HOLD_YAW, BaseNPC::Head::F_HOLD_YAW},
    };
    for (const Case& c : cases)
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        // The flags are set before the event, so that the cases show what is cleared and not only
        // what is set.
        npc.GetHead().m_Flags = c.before;
        ASSERT_TRUE(npc.SendEvent(c.id));
        EXPECT_TRUE(npc.ProcessNewestActorEvent()) << std::hex << c.id;
        EXPECT_EQ(npc.GetHead().m_Flags & (BaseNPC::Head::F_HOLD_PITCH | BaseNPC::Head::F_HOLD_YAW), c.after)
            << std::hex << c.id;
        EXPECT_EQ(npc.NumActorEvents(), 0u);
    }

    TestNPC npc(&TheManager(), m_Actor.get());
    // An item with an owner is refused when the pickup is asked for, and so is null; the loose one
    // gets an event.
    BaseItem owned, loose;
    owned.m_ActorOwner = m_Actor.get();
    EXPECT_FALSE(npc.PickupItem(&owned));
    EXPECT_FALSE(npc.PickupItem(nullptr));
    EXPECT_TRUE(npc.PickupItem(&loose));
    EXPECT_EQ(npc.EventIds(), std::vector<int32_t>{BaseNPC::EVENT_PICKUP_ITEM});
    // Owned by the time the event runs: done without a pickup.
    loose.m_ActorOwner = m_Actor.get();
    // Ownership is looked at a second time when the event runs. It reports true, so the event
    // counts as done and does not stay in the queue.
    EXPECT_TRUE(npc.ProcessNewestActorEvent());
    EXPECT_EQ(m_Actor->m_PickupItem, nullptr);
}

TEST_F(NPCAnimation, AtCommandsStopSendEventsOrGoToTheProcessorWhole)
{
    using B = BaseNPC;
    // The word is 100 characters long with its @ sign, and since it is no known command the whole
    // text has to arrive uncut.
    const std::string longWord = "@" + std::string(99, 'x');
    const std::string longCommand = "Wave: lvl_obj=CHR1, effect=FIRE, light=LAMP, await=2";
    // The @ words are matched without regard to case. A negative delay becomes 0 and an enormous
    // one is limited to a million seconds; a name shorter than four characters is filled up with
    // spaces. An unknown @ word is passed on as an animation command with its full text.
    struct Case
    {
        std::string text;
        int32_t id;
        float delay;
        uint32_t code;
        std::string kept;
    } cases[] = {
        {"@stop 1.5", B::EVENT_STOP_CUSTOM_ANIMATION, 1.5f, 0, ""},
        {"@STOP", B::EVENT_STOP_CUSTOM_ANIMATION, 0.0f, 0, ""},
        {"@stop -3", B::EVENT_STOP_CUSTOM_ANIMATION, 0.0f, 0, ""},
        {"@Event WAVE", B::EVENT_CUSTOM_ANIMATION_EVENT, 0.0f, StringToFourCC("WAVE"), ""},
        {"@event WA", B::EVENT_CUSTOM_ANIMATION_EVENT, 0.0f, StringToFourCC("WA  "), ""},
        {"@wave now", B::EVENT_ANIMATION_COMMAND, 0.0f, 0, "@wave now"},
        {longWord + " and more", B::EVENT_ANIMATION_COMMAND, 0.0f, 0, longWord + " and more"},
        {"@stop " + std::string(120, '9'), B::EVENT_STOP_CUSTOM_ANIMATION, 1.0e6f, 0, ""},
        {longCommand, B::EVENT_ANIMATION_COMMAND, 0.0f, 0, longCommand},
    };
    for (const Case& c : cases)
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        ASSERT_TRUE(npc.DoCustomAnimation(c.text.c_str())) << c.text;
        ASSERT_EQ(npc.NumActorEvents(), 1u) << c.text;
        const BaseNPC::BaseActorEvent& e = *npc.GetActorEvent(0);
        EXPECT_EQ(e.Id, c.id) << c.text;
        if (c.id == B::EVENT_STOP_CUSTOM_ANIMATION)
        {
            EXPECT_FLOAT_EQ(e.Param.floats[0], c.delay) << c.text;
            // The timer runs from the moment the event is queued, so a stop's delay counts from
            // the call.
            EXPECT_TRUE(e.QueueTimer.IsActive());
        }
        if (c.id == B::EVENT_CUSTOM_ANIMATION_EVENT)
        {
            EXPECT_EQ(e.Param.words[0], c.code) << c.text;
        }
        if (c.id == B::EVENT_ANIMATION_COMMAND)
        {
            EXPECT_EQ(std::string(e.Text.Get()), c.kept);
            EXPECT_EQ(e.FromCommandString, 1);
        }
    }
    TestNPC npc(&TheManager(), m_Actor.get());
    // An empty text and an event without a name are refused, and neither leaves anything in the
    // queue.
    EXPECT_FALSE(npc.DoCustomAnimation(""));
    EXPECT_FALSE(npc.DoCustomAnimation("@event"));
    EXPECT_EQ(npc.NumActorEvents(), 0u);
}

TEST_F(NPCAnimation, AStopWithADelayEndsTheAnimationThatLongAfterItsCall)
{
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Lean"));
    Frame();
    ASSERT_EQ(m_Npc->State().AnimationQueue.Size(), 1u);
    const float call = GetAITime();
    ASSERT_TRUE(m_Npc->DoCustomAnimation("@stop 1.5"));
    // Negative until the queue is found empty, which also ends the loop; if that never happens the
    // lower bound below fails.
    float stopped = -1.0f;
    while (GetAITime() - call < 3.0f && stopped < 0.0f)
    {
        Frame();
        if (m_Npc->State().AnimationQueue.Size() == 0)
            stopped = GetAITime() - call;
    }
    // The stop may come up to three frames late, between 1.5 s and 1.6 s after the call, but not
    // early.
    EXPECT_GT(stopped, 1.5f);
    EXPECT_LT(stopped, 1.5f + 3.0f * kStep);
    // The stop leaves a short pause before the next event.
    RunUntilIdle(1.0f);
    EXPECT_EQ(m_Npc->NumActorEvents(), 0u);
    EXPECT_FALSE(m_Npc->IsUsingCustomAnimation());
}

TEST_F(NPCAnimation, NamedEventsWaitThreeSecondsAndANinthCodeReplacesTheOldest)
{
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Guard"));
    Frame();
    ASSERT_EQ(m_Npc->State().AnimationQueue.Size(), 1u);
    auto& answered = m_Npc->State().AnsweredEvents;
    for (int i = 1; i <= 9; ++i)
    {
        // The nine events are 0.1 s apart and span 0.8 s, so none of the earlier answers is 3 s
        // old when the ninth one needs a place.
        SetAITime(GetAITime() + 0.1f);
        ASSERT_TRUE(m_Npc->SendAnimationEvent(("EV" + std::to_string(i)).c_str()));
        ASSERT_TRUE(m_Npc->ProcessNewestActorEvent()) << i;
        // The front phase is still the guard state (marked to stop); the wave waits behind it.
        ASSERT_EQ(m_Npc->State().AnimationQueue[0].pInfo, Info("Guard"));
    }
    // Eight is all the list holds. The ninth answer took the place of EV1, and that is what the
    // loop below looks for.
    ASSERT_EQ(answered.Size(), 8);
    bool first = false, ninth = false;
    for (int32_t i = 0; i < answered.Size(); ++i)
    {
        first = first || answered[i].key == StringToFourCC("EV1");
        ninth = ninth || answered[i].key == StringToFourCC("EV9");
    }
    EXPECT_FALSE(first);
    EXPECT_TRUE(ninth);
    // The same code again within 3 s waits; after them it is answered.
    ASSERT_TRUE(m_Npc->SendAnimationEvent("EV9"));
    EXPECT_FALSE(m_Npc->ProcessNewestActorEvent());
    SetAITime(GetAITime() + 2.8f);
    EXPECT_FALSE(m_Npc->ProcessNewestActorEvent());
    SetAITime(GetAITime() + 0.3f);
    EXPECT_TRUE(m_Npc->ProcessNewestActorEvent());
}

TEST_F(NPCAnimation, AnEventTransitionIsFoundOnlyWhereTheStateAnswersTheEvent)
{
    BaseNPC::EventTransition out;
    EXPECT_FALSE(m_Npc->FindEventTransition("EV1", &out)); // nothing plays
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Guard"));
    Frame();
    m_Npc->MarkCustomAnimation(); // as the character's state reads while it plays
    // The second argument may be null when only the answer to the question is wanted.
    EXPECT_TRUE(m_Npc->FindEventTransition("EV1", nullptr));
    ASSERT_TRUE(m_Npc->FindEventTransition("EV1", &out));
    EXPECT_STREQ(out.AnimationName, "wave2");
    // The duration is the animation's full 2 s, not the shortened 1.6667 s that a phase of it
    // would last.
    EXPECT_FLOAT_EQ(out.Duration, 2.0f);
    EXPECT_EQ(out.pInfo, Info("Wave"));
    EXPECT_STREQ(out.EventName, "EV1");
    EXPECT_EQ(out.Valid, 1);
    EXPECT_FALSE(m_Npc->FindEventTransition("TNRT", &out)); // the guard state does not turn
    EXPECT_FALSE(m_Npc->FindEventTransition(nullptr, &out));
}

// ---- animation commands ------------------------------------------------------------------------

TEST_F(NPCAnimation, CommandsQueueTheirStatesPhasesWithTheCommandsObjects)
{
    // The objects named in a command are put on all the phases it queues. A loop has an infinite
    // length unless time= sets one, and await= starts a timer on the first phase. State names
    // distinguish case: Wave is a state, while wave falls through to the character's own
    // animation.
    struct Case
    {
        const char* text;
        std::vector<std::string> animations;
        float firstLength;
        int32_t levelObject, effect, light;
        bool awaits;
    } cases[] = {
        {"Sit", {"sit_in", "sit", "stand_up"}, 1.0f, -1, -1, -1, false},
        {"Sit: lvl_obj=CHR1, effect=FIRE, light=LAMP",
         {"sit_in", "sit", "stand_up"},
         1.0f,
         int32_t(StringToFourCC("CHR1")),
         int32_t(StringToFourCC("FIRE")),
         int32_t(StringToFourCC("LAMP")),
         false},
        {"Lean: time=5", {"lean"}, 5.0f, -1, -1, -1, false},
        {"Lean: await=2", {"lean"}, std::numeric_limits<float>::infinity(), -1, -1, -1, true},
        {"wave", {"wave"}, 1.2f, -1, -1, -1, false}, // no state: the character's own animation
    };
    for (const Case& c : cases)
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        BaseNPC::BaseActorEvent e;
        e.Id = BaseNPC::EVENT_ANIMATION_COMMAND;
        e.Text = c.text;
        ASSERT_TRUE(npc.ProcessAnimationCommand(e)) << c.text;
        const auto& queue = npc.State().AnimationQueue;
        ASSERT_EQ(queue.Size(), c.animations.size()) << c.text;
        for (uint32_t i = 0; i < queue.Size(); ++i)
        {
            EXPECT_EQ(queue[i].AnimationId, npc.FindAnimationId(c.animations[i].c_str()))
                << c.text << " " << i;
            // Transitions switch the command's own effect and light.
            EXPECT_EQ(queue[i].LevelObjectId, c.levelObject) << c.text;
            EXPECT_EQ(queue[i].EffectId, c.effect) << c.text;
            EXPECT_EQ(queue[i].LightId, c.light) << c.text;
        }
        // For Sit the first phase is sit_in, whose 24 frames at 24 fps last 1 s.
        EXPECT_FLOAT_EQ(queue[0].Length, c.firstLength) << c.text;
        EXPECT_EQ(queue[0].AwaitTimer.IsActive(), c.awaits) << c.text;
        if (c.awaits)
        {
            EXPECT_FLOAT_EQ(queue[0].AwaitTimer.GetLimit(), 2.0f);
        }
    }
}

TEST_F(NPCAnimation, AnAwaitingCommandStartsAfterItsWaitAndUnknownNamesQueueNothing)
{
    // The phase is queued with its await timer running, so the loop below looks for the playing
    // flag and not just for a phase.
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Lean: await=2"));
    const float call = GetAITime();
    float started = -1.0f;
    while (GetAITime() - call < 3.0f && started < 0.0f)
    {
        Frame();
        if (m_Npc->State().AnimationQueue.Size() > 0 &&
            (m_Npc->State().AnimationQueue[0].Flags & AC::F_PLAYING) != 0)
            started = GetAITime() - call;
    }
    EXPECT_GT(started, 2.0f);
    // Two frames of tolerance, about 0.07 s, cover the frame that queues the phase and the one
    // that starts it.
    EXPECT_LT(started, 2.0f + 2.0f * kStep);

    TestNPC npc(&TheManager(), m_Actor.get());
    ::Vesk::test::LogLines log;
    BaseNPC::BaseActorEvent e;
    e.Id = BaseNPC::EVENT_ANIMATION_COMMAND;
    e.Text = "NoSuchThing";
    // True means that the event is dealt with and need not be offered again, even though there was
    // nothing to play.
    EXPECT_TRUE(npc.ProcessAnimationCommand(e));
    EXPECT_EQ(npc.State().AnimationQueue.Size(), 0u);
    EXPECT_TRUE(log.Contains("WARINING: Can't identify animation <NoSuchThing> for actor"));
    e.Text = "Wave: time=";
    EXPECT_TRUE(npc.ProcessAnimationCommand(e)); // a syntax error: nothing to play
    EXPECT_EQ(npc.State().AnimationQueue.Size(), 0u);
    e.Text = "Hatted"; // its only record wants a hat this NPC has not
    EXPECT_TRUE(npc.ProcessAnimationCommand(e));
    EXPECT_EQ(npc.State().AnimationQueue.Size(), 0u);
    // Three commands above queued nothing, but only two of these messages were sent, so one of the
    // failures goes unannounced.
    EXPECT_EQ(npc.receiver.Codes(), (std::vector<uint32_t>{0x10104, 0x10104}));
    // A stop is not done here: the stop event it queues runs first.
    e.Text = "@stop";
    // False keeps the command waiting until the stop has been carried out.
    EXPECT_FALSE(npc.ProcessAnimationCommand(e));
    EXPECT_EQ(npc.State().AnimationQueue.Size(), 0u);
}

TEST_F(NPCAnimation, ARandomStateDrawsByWeightAndAnImmediateStartCutsWhatIsInFront)
{
    // A fixed seed gives the same draws in every run, so the share below does not vary by chance.
    SeedRand(7);
    const int32_t lean = m_Npc->FindAnimationId("lean");
    int leans = 0;
    constexpr int kDraws = 400;
    BaseNPC::BaseActorEvent e;
    e.Id = BaseNPC::EVENT_ANIMATION_COMMAND;
    e.Text = "Pick";
    for (int i = 0; i < kDraws; ++i)
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        ASSERT_TRUE(npc.ProcessAnimationCommand(e));
        ASSERT_EQ(npc.State().AnimationQueue.Size(), 1u);
        leans += npc.State().AnimationQueue[0].AnimationId == lean ? 1 : 0;
    }
    // Weights 1 and 3 give 3 / 4 = 0.75, or 300 leans in 400 draws, and the tolerance allows 24
    // more or fewer.
    EXPECT_NEAR(double(leans) / kDraws, 0.75, 0.06);

    TestNPC npc(&TheManager(), m_Actor.get());
    e.Text = "Lean";
    ASSERT_TRUE(npc.ProcessAnimationCommand(e));
    ASSERT_EQ(npc.State().AnimationQueue.Size(), 1u);
    // Without the breakable flag an ordinary stop would leave this phase alone, so the mark found
    // below comes from the immediate start.
    npc.State().AnimationQueue[0].Flags &= ~AC::F_BREAKABLE; // one that a stop would not cut
    e.Text = "Now";
    ASSERT_TRUE(npc.ProcessAnimationCommand(e));
    const auto& queue = npc.State().AnimationQueue;
    ASSERT_EQ(queue.Size(), 2u);
    EXPECT_NE(queue[0].Flags & AC::F_STOPPING, 0u);
    EXPECT_EQ(queue[1].Flags & AC::F_STOPPING, 0u);
}

TEST_F(NPCAnimation, AWeaponThatIsReadyOrAnItemInHandGoesFirst)
{
    TestNPC npc(&TheManager(), m_Actor.get());
    npc.GetImpl()->fire.m_WeaponFlags |= BaseNPC::Fire::WF_READY;
    ASSERT_TRUE(npc.DoAnimationCommand("Wave"));
    // With the weapon ready the command cannot run yet. It stays in the queue, and the event that
    // puts the weapon down is added behind it; the newest event is processed first, so that one
    // goes ahead.
    EXPECT_FALSE(npc.ProcessNewestActorEvent());
    EXPECT_EQ(npc.EventIds(),
              (std::vector<int32_t>{BaseNPC::EVENT_ANIMATION_COMMAND, BaseNPC::EVENT_CANCEL_READY_TO_FIRE}));
    npc.GetImpl()->fire.m_WeaponFlags = 0;

    TestNPC holder(&TheManager(), m_Actor.get());
    BaseItem item;
    // The item is a local that the actor only points to, so the pointer is cleared again below
    // before the item goes out of scope.
    m_Actor->m_PickupItem = &item;
    ASSERT_TRUE(holder.SendEvent(BaseNPC::EVENT_RAISE_WEAPON));
    EXPECT_FALSE(holder.ProcessNewestActorEvent());
    EXPECT_EQ(holder.EventIds(),
              (std::vector<int32_t>{BaseNPC::EVENT_RAISE_WEAPON, BaseNPC::EVENT_DROP_ITEM}));
    m_Actor->m_PickupItem = nullptr;
    // Nothing held now: the drop is done at once and the raise is offered next.
    EXPECT_TRUE(holder.ProcessNewestActorEvent());
    EXPECT_EQ(holder.EventIds(), std::vector<int32_t>{BaseNPC::EVENT_RAISE_WEAPON});
}

TEST_F(NPCAnimation, WeightsThatSumToNothingTakeTheLastAndTheItemInHandPicksItsVariant)
{
    BaseNPC::BaseActorEvent e;
    e.Id = BaseNPC::EVENT_ANIMATION_COMMAND;
    e.Text = "Zero";
    {
        ::Vesk::test::LogLines log;
        TestNPC npc(&TheManager(), m_Actor.get());
        ASSERT_TRUE(npc.ProcessAnimationCommand(e));
        ASSERT_EQ(npc.State().AnimationQueue.Size(), 1u);
        // lean is the last of the two animations with weight 0.
        EXPECT_EQ(npc.State().AnimationQueue[0].AnimationId, npc.FindAnimationId("lean"));
        EXPECT_TRUE(
            log.Contains("WARNING: Animation state <Zero> chooses at random among weights that sum to 0"));
    }
    e.Text = "Hold";
    for (const bool item : {false, true})
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        // Only the round with an item sets the state bit, and that decides between the variant
        // that plays lean and its negated partner that plays sit.
        if (item)
            npc.MarkItemInHand();
        ASSERT_TRUE(npc.ProcessAnimationCommand(e));
        ASSERT_EQ(npc.State().AnimationQueue.Size(), 1u);
        EXPECT_EQ(npc.State().AnimationQueue[0].AnimationId, npc.FindAnimationId(item ? "lean" : "sit"))
            << item;
    }
}

TEST_F(NPCAnimation, TheSameStateAgainSkipsItsTransitionsAndAFriendPlaysItsOwn)
{
    // Sitting, in the state: the same command again drops the waiting transition out and does not
    // sit down again.
    ASSERT_TRUE(m_Npc->DoAnimationCommand("Sit"));
    // Long enough for sit_in to finish, so that the NPC counts as being in the state when the
    // command comes again.
    RunUntilIdle(1.2f);
    auto& queue = m_Npc->State().AnimationQueue;
    ASSERT_EQ(queue.Size(), 2u);
    ASSERT_NE(queue[0].Flags & AC::F_PLAYING, 0u);
    BaseNPC::BaseActorEvent e;
    e.Id = BaseNPC::EVENT_ANIMATION_COMMAND;
    e.Text = "Sit";
    ASSERT_TRUE(m_Npc->ProcessAnimationCommand(e));
    std::vector<int32_t> ids;
    for (const AC& phase : queue)
        ids.push_back(phase.AnimationId);
    const int32_t sit = m_Npc->FindAnimationId("sit"), standUp = m_Npc->FindAnimationId("stand_up");
    // The first sit is the phase that still plays, now marked to stop. The waiting stand_up behind
    // it was dropped, and the command added sit and stand_up without another sit_in.
    EXPECT_EQ(ids, (std::vector<int32_t>{sit, sit, standUp}));
    EXPECT_NE(queue[0].Flags & AC::F_STOPPING, 0u); // the old cycle ends

    // Leaning is the sitting state's friend: its transition replaces the way out and in.
    e.Text = "Lean";
    ASSERT_TRUE(m_Npc->ProcessAnimationCommand(e));
    ids.clear();
    for (const AC& phase : queue)
        ids.push_back(phase.AnimationId);
    const int32_t leanIn = m_Npc->FindAnimationId("lean_in"), lean = m_Npc->FindAnimationId("lean");
    // This starts from the three phases of the step before: the waiting stand_up goes again, and
    // lean_in and lean follow the two sits.
    EXPECT_EQ(ids, (std::vector<int32_t>{sit, sit, leanIn, lean}));
    // The friend's blend time is put on the phase that follows the friend's transition.
    EXPECT_FLOAT_EQ(queue[3].FadeIn, 0.7f);
    EXPECT_NE(queue[2].Flags & AC::F_TRANSITION_IN, 0u);

    // A friend without a blend time warns and blends as the state it leaves.
    ::Vesk::test::LogLines log;
    TestNPC perched(&TheManager(), m_Actor.get());
    e.Text = "Perch";
    ASSERT_TRUE(perched.ProcessAnimationCommand(e));
    e.Text = "Lean";
    ASSERT_TRUE(perched.ProcessAnimationCommand(e));
    const auto& moved = perched.State().AnimationQueue;
    ASSERT_EQ(moved.Size(), 3u);
    EXPECT_EQ(moved[1].AnimationId, leanIn);
    // With a friend blend time of 0, the lean phase takes the fade of the sit phase it leaves.
    EXPECT_FLOAT_EQ(moved[2].FadeIn, moved[0].FadeIn);
    EXPECT_TRUE(log.Contains("WARNING: Friend <Lean> of animation state <Perch> has no blend time above 0"));
}

TEST_F(NPCAnimation, TheSameStateWithAWayInOnlyAndAFriendWithItsOwnWayIn)
{
    const int32_t lean = m_Npc->FindAnimationId("lean"), leanIn = m_Npc->FindAnimationId("lean_in");
    const int32_t blink = m_Npc->FindAnimationId("blink"), standUp = m_Npc->FindAnimationId("stand_up");
    BaseNPC::BaseActorEvent e;
    e.Id = BaseNPC::EVENT_ANIMATION_COMMAND;
    // Kneeling, the same command does not kneel down again, also when it asks for the full set
    // (that keeps the transitions only from the collapse, not from this rebuild).
    for (const char* again : {"Kneel", "Kneel: full_anim=true"})
    {
        TestNPC npc(&TheManager(), m_Actor.get());
        e.Text = "Kneel";
        ASSERT_TRUE(npc.ProcessAnimationCommand(e));
        auto& queue = npc.State().AnimationQueue;
        // Runs until the way in is over and the loop itself plays. lean_in lasts 0.5 s, so the
        // limit of 40 frames, about 1.3 s, is ample.
        for (int i = 0; i < 40 && !(queue.Size() == 1 && queue[0].AnimationId == lean &&
                                    (queue[0].Flags & AC::F_PLAYING) != 0);
             ++i)
        {
            SetAITime(GetAITime() + kStep);
            m_Actor->Update(kStep);
            npc.UpdateAnimationState();
        }
        ASSERT_EQ(queue.Size(), 1u) << again;
        // The state is remembered by its transition in, and that is how the next command can tell
        // that the NPC kneels already.
        ASSERT_EQ(npc.State().InStateAnimationId, leanIn) << again;
        e.Text = again;
        ASSERT_TRUE(npc.ProcessAnimationCommand(e));
        std::vector<int32_t> ids;
        for (const AC& phase : queue)
            ids.push_back(phase.AnimationId);
        // The playing loop and the new one follow each other with no lean_in between them, in both
        // rounds.
        EXPECT_EQ(ids, (std::vector<int32_t>{lean, lean})) << again;
        npc.State().AnimationQueue.Clear();
    }

    // Leaning, the alert state is a friend: its transition stands in for the alert state's own
    // way in, and the alert's phases blend in with the friend's time.
    TestNPC npc(&TheManager(), m_Actor.get());
    e.Text = "Lean";
    ASSERT_TRUE(npc.ProcessAnimationCommand(e));
    // Only a playing phase is a place to come from, so the Lean phase is started before Alert is
    // asked for.
    npc.UpdateAnimationState();
    auto& queue = npc.State().AnimationQueue;
    ASSERT_NE(queue[0].Flags & AC::F_PLAYING, 0u);
    e.Text = "Alert";
    ASSERT_TRUE(npc.ProcessAnimationCommand(e));
    std::vector<int32_t> ids;
    for (const AC& phase : queue)
        ids.push_back(phase.AnimationId);
    // blink comes from the friend's entry and stands where Alert's own lean_in would be; Alert
    // keeps its loop and its stand_up.
    EXPECT_EQ(ids, (std::vector<int32_t>{lean, blink, lean, standUp}));
    ASSERT_EQ(queue.Size(), 4u);
    EXPECT_EQ(queue[1].Flags & (AC::F_TRANSITION_IN | AC::F_LAST_TRANSITION),
              uint32_t(AC::F_TRANSITION_IN | AC::F_LAST_TRANSITION));
    // The borrowed transition counts as part of the state being entered and not of the one being
    // left.
    EXPECT_EQ(queue[1].pInfo, Info("Alert"));
    EXPECT_FLOAT_EQ(queue[2].FadeIn, 0.4f);
    EXPECT_FLOAT_EQ(queue[3].FadeIn, 0.4f);
    queue.Clear();
}

TEST_F(NPCAnimation, ATransitionOutRightBeforeTheWayBackInCancelsOut)
{
    const int32_t in = m_Npc->FindAnimationId("sit_in"), out = m_Npc->FindAnimationId("stand_up");
    const int32_t sit = m_Npc->FindAnimationId("sit"), lean = m_Npc->FindAnimationId("lean");
    // A single phase is the whole transition in these cases, so each one carries the flag of the
    // last phase too.
    constexpr uint32_t OUT = AC::F_TRANSITION_OUT | AC::F_LAST_TRANSITION;
    constexpr uint32_t IN = AC::F_TRANSITION_IN | AC::F_LAST_TRANSITION;
    constexpr uint32_t PLAYING = AC::F_PLAYING;
    struct Phase
    {
        int32_t id;
        uint32_t flags;
    };
    // Each case gives the state the NPC is in, the queue before and the queue that should be left.
    // The phases are compared by id and by their complete flags, so an unexpected stop mark is
    // caught as well.
    struct Case
    {
        int32_t inState;
        std::vector<Phase> queue;
        std::vector<Phase> left;
    } cases[] = {
        // Out of the state and straight back in: both go.
        {in, {{sit, 0}, {out, OUT}, {in, IN}, {lean, 0}}, {{sit, 0}, {lean, 0}}},
        // The way out plays already: it is marked to stop, and the way back in goes.
        {in, {{out, OUT | PLAYING}, {in, IN}, {lean, 0}}, {{out, OUT | PLAYING | AC::F_STOPPING}, {lean, 0}}},
        // A reversed way out and the same animation in again.
        {in, {{lean, OUT | AC::F_REVERSED}, {lean, IN}, {sit, 0}}, {{sit, 0}}},
        // Into the state the NPC is in already.
        {in, {{in, IN}, {sit, 0}}, {{sit, 0}}},
        // Outside any state nothing cancels.
        {-1, {{out, OUT}, {in, IN}, {sit, 0}}, {{out, OUT}, {in, IN}, {sit, 0}}},
        {-1,
         {{lean, OUT | AC::F_REVERSED}, {lean, IN}, {sit, 0}},
         {{lean, OUT | AC::F_REVERSED}, {lean, IN}, {sit, 0}}},
        // Reversed pairs one after another all go.
        {sit,
         {{lean, OUT | AC::F_REVERSED}, {lean, IN}, {out, OUT | AC::F_REVERSED}, {out, IN}, {sit, 0}},
         {{sit, 0}}},
    };
    for (size_t n = 0; n < std::size(cases); ++n)
    {
        const Case& c = cases[n];
        auto& queue = m_Npc->State().AnimationQueue;
        queue.Clear();
        // The state is set by hand, because these queues are put together directly and no
        // transition has been played.
        m_Npc->State().InStateAnimationId = c.inState;
        for (const Phase& p : c.queue)
        {
            AC phase;
            phase.AnimationId = p.id;
            phase.Flags = p.flags;
            queue.PushBack(phase);
        }
        m_Npc->CollapseTransitions();
        ASSERT_EQ(queue.Size(), c.left.size()) << "case " << n;
        for (uint32_t i = 0; i < queue.Size(); ++i)
        {
            EXPECT_EQ(queue[i].AnimationId, c.left[i].id) << "case " << n << " phase " << i;
            EXPECT_EQ(queue[i].Flags, c.left[i].flags) << "case " << n << " phase " << i;
        }
    }
    // The hand-made phases are cleared so that none is left when the fixture is taken down.
    m_Npc->State().AnimationQueue.Clear();
}

// The level's guards play what the fist fight's tasks ask of them on the demo figure: the defence
// against a punch from the front and from behind (whichever punch it was) and the cry after it.
TEST_F(NPCAnimation, TheDemoDatabasePlaysTheFistFightsDefenceAndCryOnTheFigure)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    demo::AddDemoAnimations(root);
    test::LoadedTree tree(root);
    // Loads the demo database into the configurator that SetUp had filled with the test's own
    // states.
    ASSERT_TRUE(m_Config->LoadConfig(tree.block));
    // The commands carry a number for the punch. Different numbers are tried from the front, and
    // each command has to give one phase whichever it is.
    for (const char* text : {"ANIMATION_BOX_HITDEFEND : animId = 3", "ANIMATION_BOX_HITDEFEND : animId = 0",
                             "ANIMATION_BOX_HITDEFEND_BACK : animId = 2", "ANIMATION_BOX_CRY"})
    {
        SCOPED_TRACE(text);
        ::Vesk::test::LogLines log;
        BaseNPC::BaseActorEvent e;
        e.Id = BaseNPC::EVENT_ANIMATION_COMMAND;
        e.Text = text;
        EXPECT_TRUE(m_Npc->ProcessAnimationCommand(e));
        ASSERT_EQ(m_Npc->State().AnimationQueue.Size(), 1u);
        const AC& phase = m_Npc->State().AnimationQueue[0];
        // An animation the figure does not have would leave a negative id here.
        EXPECT_GE(phase.AnimationId, 0);
        // Played once: it ends, it does not hold the guard in a loop.
        EXPECT_GT(phase.Length, 0.0f);
        EXPECT_LE(phase.Length, 2.0f);
        EXPECT_FALSE(log.Contains("Can't identify animation"));
        // Emptied for the next command, which expects to find its own phase as the only one.
        m_Npc->State().AnimationQueue.Clear();
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
