// The animation player of an instance: slots and the pending request, fades, channel layering,
// loops, transitions, synchronised starts, pauses, the callbacks of an update and the queries.
#include "AnimatorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vesk::test
{
namespace
{

using Context = VmfAnimator::Context;
using Slot = Context::AnimSlot;

class AnimatorContextTest : public AnimatorTest
{
protected:
    const Slot* Newest(int32_t blender = 0) const { return m_Context.GetBlenderContext(blender).AnimsEnd; }
    const Slot* Oldest(int32_t blender = 0) const { return m_Context.GetBlenderContext(blender).AnimsStart; }
    int32_t Running(int32_t blender = 0) const
    {
        int32_t n = 0;
        for (const Slot* s = Oldest(blender); s != nullptr; s = s->m_Next)
            ++n;
        return n;
    }
};

TEST_F(AnimatorContextTest, FifthPlayWaitsAsThePendingRequestAndStartsOnChannelZero)
{
    CallbackLog calls;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0, 1.0f, 1));
    LogLines log;
    m_Context.SetNotifyCallback(1, CallbackLog::OnStop, &calls, 7);
    EXPECT_TRUE(m_Context.PlayAnimation(0, Anim("loop"), 0.0f, 0, 1.0f, 1));
    m_Context.SetNotifyCallback(1, nullptr, nullptr, 0);
    EXPECT_EQ(1, Count(log, "WARNING: Not enough animation slots to run animation <loop>")) << All(log);
    EXPECT_EQ(Anim("loop"), m_Context.GetBlenderContext(0).m_PendingAnim);
    EXPECT_EQ(0, Count(log, "WARNING: Animation skiped")) << All(log); // nothing was pending before
    // A later request replaces it; the one it replaces is told it stopped.
    EXPECT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 0.0f, 0, 0.5f, 1));
    EXPECT_EQ(1, Count(log, "WARNING: Animation skiped <walk> because not enought animation slots to run it"));
    ASSERT_EQ(1u, calls.stops.size());
    EXPECT_EQ(Anim("loop"), calls.stops[0].animation);
    EXPECT_EQ(7, calls.stops[0].parameter);
    EXPECT_EQ(4, Running());

    m_Context.StopAnimation(0, Anim("idle"), 0.0f, 1);
    EXPECT_EQ(Context::STATE_STOPPED, Oldest()->m_State);
    m_Context.Update(0.04f);
    EXPECT_EQ(4, Running());
    EXPECT_EQ(Anim("walk"), m_Context.GetChannelAnimation(0, 0));
    EXPECT_EQ(0.5f, Newest()->m_Weight);
    EXPECT_EQ(-1, m_Context.GetBlenderContext(0).m_PendingAnim);
}

TEST_F(AnimatorContextTest, FadesOfAtMostATenThousandthStartAtFullWeight)
{
    struct Case
    {
        float fade;
        float weight;
        int32_t state;
    };
    const Case cases[] = {
        {0.0f, 0.8f, Context::STATE_PLAYING},
        {0.0001f, 0.8f, Context::STATE_PLAYING},
        {0.0002f, 0.0f, Context::STATE_FADEIN | Context::STATE_PLAYING},
        {0.4f, 0.0f, Context::STATE_FADEIN | Context::STATE_PLAYING},
    };
    for (const Case& c : cases)
    {
        m_Context.ClearAllBlenders();
        ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), c.fade, 0, 0.8f));
        EXPECT_EQ(c.weight, Newest()->m_Weight) << c.fade;
        EXPECT_EQ(c.state, Newest()->m_State) << c.fade;
    }
    m_Context.Update(0.1f);
    EXPECT_FLOAT_EQ(0.2f, Newest()->m_Weight);
    m_Context.Update(0.3f);
    EXPECT_EQ(Context::STATE_PLAYING, Newest()->m_State);
    EXPECT_EQ(0.8f, Newest()->m_Weight);
    // A fade-out ends in a stop, and the next update frees the slot with its callback.
    CallbackLog calls;
    m_Context.ClearAllBlenders();
    m_Context.SetNotifyCallback(1, CallbackLog::OnStop, &calls, 3);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 0.0f, 0));
    m_Context.SetNotifyCallback(1, nullptr, nullptr, 0);
    m_Context.StopAnimation(0, Anim("walk"), 0.2f, 0);
    m_Context.Update(0.1f);
    EXPECT_FLOAT_EQ(0.5f, Newest()->m_Weight);
    m_Context.Update(0.1f);
    EXPECT_EQ(Context::STATE_STOPPED, Newest()->m_State);
    EXPECT_TRUE(calls.stops.empty());
    m_Context.Update(0.1f);
    EXPECT_EQ(0, Running());
    ASSERT_EQ(1u, calls.stops.size());
    EXPECT_EQ(3, calls.stops[0].parameter);
}

TEST_F(AnimatorContextTest, HigherChannelsLayerOverLowerOnes)
{
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0, 1.0f, 0));
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 0.0f, 0, 0.25f, 1));
    m_Context.Update(0.04f);
    EXPECT_FLOAT_EQ(0.75f, Oldest()->m_EffectiveWeight);
    EXPECT_FLOAT_EQ(0.25f, Newest()->m_EffectiveWeight);
    // An empty channel in between layers nothing; one above scales both below it.
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("loop"), 0.0f, 0, 0.5f, 3));
    m_Context.Update(0.04f);
    EXPECT_FLOAT_EQ(0.375f, Oldest()->m_EffectiveWeight);
    EXPECT_FLOAT_EQ(0.125f, Oldest()->m_Next->m_EffectiveWeight);
    EXPECT_FLOAT_EQ(0.5f, Newest()->m_EffectiveWeight);
}

TEST_F(AnimatorContextTest, LoopInsideTheRangeNeverStops)
{
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("loop"), 0.0f, 0));
    for (int i = 0; i < 6; ++i)
        m_Context.Update(0.2f); // 5 frames each
    EXPECT_EQ(30.0f, Newest()->m_Time);
    EXPECT_EQ(0, Newest()->m_InLoop);
    m_Context.Update(0.2f);
    EXPECT_EQ(15.0f, Newest()->m_Time);
    EXPECT_EQ(1, Newest()->m_InLoop);
    for (int i = 0; i < 200; ++i)
    {
        m_Context.Update(0.13f);
        ASSERT_GE(Newest()->m_Time, 10.0f);
        ASSERT_LE(Newest()->m_Time, 20.0f);
    }
    EXPECT_TRUE(m_Context.IsAnimationPlaying(0, Anim("loop")));
    EXPECT_EQ(10000.0f, m_Context.GetRemainingFrames(0, Anim("loop")));
    // Played backwards a loop wraps the other way.
    m_Context.ClearAllBlenders();
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("loop"), 0.0f, Context::PLAY_REVERSE));
    EXPECT_EQ(30.0f, Newest()->m_Time);
    for (int i = 0; i < 7; ++i)
        m_Context.Update(0.2f);
    EXPECT_EQ(15.0f, Newest()->m_Time);
    // A non-looped animation stops at its end.
    m_Context.ClearAllBlenders();
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    m_Context.Update(0.8f);
    EXPECT_EQ(10.0f, m_Context.GetRemainingFrames(0, Anim("idle")));
    m_Context.Update(0.8f);
    EXPECT_EQ(30.0f, Newest()->m_Time);
    EXPECT_EQ(Context::STATE_STOPPED, Newest()->m_State);
    EXPECT_EQ(0.0f, m_Context.GetRemainingFrames(0, Anim("idle")));
}

TEST_F(AnimatorContextTest, TransitionsStartAtTheirPointOrWhenTheArmedSlotIsStopped)
{
    // Stopping the armed slot starts the queued animation at once, on channel 0.
    ASSERT_TRUE(m_Context.PlayAnimationWithTransition(0, Anim("idle"), 0.0f, 0, Anim("walk"), 0.2f, 0, 1));
    EXPECT_EQ(1, Newest()->m_Transition);
    EXPECT_EQ(25.0f, Newest()->m_TransitionPoint);
    m_Context.StopAnimation(0, Anim("idle"), 0.1f, 1);
    EXPECT_EQ(Anim("walk"), m_Context.GetChannelAnimation(0, 0));
    EXPECT_EQ(-1, m_Context.GetChannelAnimation(0, 1));
    EXPECT_EQ(-1, m_Context.GetBlenderContext(0).m_QueuedTransition[1]);

    // Reaching the point fades the slot out over what is left of the transition and starts the
    // queued animation on the slot's channel with the rest of it.
    m_Context.ClearAllBlenders();
    ASSERT_TRUE(m_Context.PlayAnimationWithTransition(0, Anim("idle"), 0.0f, 0, Anim("walk"), 0.2f, 0, 1));
    for (int i = 0; i < 4; ++i)
        m_Context.Update(0.28f); // 7 frames each: 28 is 3 frames past the point
    const Slot* idle = Oldest();
    const Slot* walk = Newest();
    ASSERT_NE(idle, walk);
    EXPECT_EQ(Anim("walk"), walk->m_AnimID);
    EXPECT_EQ(1, walk->m_Channel);
    EXPECT_NEAR(0.08f, walk->m_FadeTime, 1e-5f);
    EXPECT_EQ(Context::STATE_FADEIN | Context::STATE_PLAYING, walk->m_State);
    EXPECT_EQ(Context::STATE_PLAYING | Context::STATE_FADEOUT, idle->m_State);
    EXPECT_NEAR(0.4f, idle->m_Weight, 1e-5f);
    EXPECT_EQ(-1, m_Context.GetBlenderContext(0).m_QueuedTransition[1]);
}

TEST_F(AnimatorContextTest, TheSameAnimationTwiceQueriesTheNewerAndStopsTheOlder)
{
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    m_Context.Update(0.2f);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    EXPECT_EQ(0.0f, m_Context.GetCurrentFrame(0));
    EXPECT_EQ(30.0f, m_Context.GetRemainingFrames(0, Anim("idle")));
    m_Context.StopAnimation(0, Anim("idle"), 0.5f, 0);
    EXPECT_EQ(Context::STATE_PLAYING | Context::STATE_FADEOUT, Oldest()->m_State);
    EXPECT_EQ(Context::STATE_PLAYING, Newest()->m_State);
    EXPECT_TRUE(m_Context.IsAnimationPlaying(0, Anim("idle")));
    EXPECT_EQ(Context::STATE_PLAYING, m_Context.GetAnimationState(0, Anim("idle")));
    EXPECT_EQ(5.0f, m_Context.SetAnimationTime(0, Anim("idle"), 5.0f, false)->m_Time);
    EXPECT_EQ(Newest(), m_Context.SetAnimationTime(0, Anim("idle"), 5.0f, false));
}

TEST_F(AnimatorContextTest, PausedUpdateChangesNothing)
{
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 1.0f, 0));
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    m_Context.StopAnimation(0, Anim("idle"), 1.0f, 0);
    m_Context.Update(0.2f);
    const Slot before[2] = {*Oldest(), *Newest()};
    m_Context.SetPaused(true);
    m_Context.Update(0.5f);
    const Slot* now[2] = {Oldest(), Newest()};
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(before[i].m_Time, now[i]->m_Time);
        EXPECT_EQ(before[i].m_Weight, now[i]->m_Weight);
        EXPECT_EQ(before[i].m_FadeElapsed, now[i]->m_FadeElapsed);
        EXPECT_EQ(before[i].m_State, now[i]->m_State);
    }
    // A paused slot fades but keeps its time.
    m_Context.SetPaused(false);
    m_Context.SetAnimationPaused(Anim("walk"), true);
    m_Context.Update(0.2f);
    EXPECT_EQ(before[0].m_Time, Oldest()->m_Time);
    EXPECT_GT(Oldest()->m_Weight, before[0].m_Weight);
    // The end of its fade-in keeps it paused.
    m_Context.Update(1.0f);
    EXPECT_EQ(Context::STATE_PLAYING | Context::STATE_PAUSED, Oldest()->m_State);
    EXPECT_EQ(before[0].m_Time, Oldest()->m_Time);
}

TEST_F(AnimatorContextTest, SynchronisedStartCopiesTimeRateAndCursor)
{
    VmfAnimator::Notification steps[2] = {{1, 0, 5.0f, nullptr}, {2, 0, 20.0f, nullptr}};
    steps[0].m_Next = &steps[1];
    m_Animator.GetAnimation(Anim("walk")).m_ForwardNotify = steps;
    CallbackLog calls;
    m_Context.SetEventCallback(CallbackLog::OnEvent, &calls);
    m_Context.SetSpeed(2.0f);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 0.0f, 0));
    m_Context.Update(0.2f); // 10 frames
    m_Context.SetSpeed(1.0f);
    ASSERT_TRUE(m_Context.PlayAnimation(1, Anim("walk"), 0.0f, Context::PLAY_SYNCHRONIZE, 0.5f));
    const Slot* leader = Newest(0);
    const Slot* follower = Newest(1);
    EXPECT_EQ(leader->m_Time, follower->m_Time);
    EXPECT_EQ(50.0f, follower->m_Rate);
    EXPECT_EQ(&steps[1], follower->m_NotifyCursor);
    EXPECT_EQ(0.5f, follower->m_Weight);
    EXPECT_EQ(Context::STATE_PLAYING, follower->m_State);
    // A reverse start does not match the forward slot and starts on its own.
    ASSERT_TRUE(m_Context.PlayAnimation(1, Anim("walk"), 0.0f, Context::PLAY_SYNCHRONIZE | Context::PLAY_REVERSE));
    EXPECT_EQ(30.0f, Newest(1)->m_Time);
    EXPECT_EQ(25.0f, Newest(1)->m_Rate);
    m_Animator.GetAnimation(Anim("walk")).m_ForwardNotify = nullptr;
}

// A rate of 0 (an entry at 0 frames a second, or the context's speed at 0) stands still: reaching
// its transition point takes no time and divides by nothing.
TEST_F(AnimatorContextTest, SlotOfRateZeroReachesItsTransitionPointWithoutDividing)
{
    struct Case
    {
        const char* anim;
        float speed;
    };
    for (const Case& c : {Case{"still", 1.0f}, Case{"idle", 0.0f}})
    {
        m_Context.ClearAllBlenders();
        m_Context.SetSpeed(c.speed);
        m_Context.SetChannelTransition(0, 0, Anim("walk"), 0);
        ASSERT_TRUE(m_Context.PlayAnimation(0, Anim(c.anim), 0.0f, 0, 1.0f, 0, 0.2f, 1.0f));
        EXPECT_EQ(0.0f, Newest()->m_Rate);
        m_Context.Update(0.05f);
        m_Context.Update(0.05f);
        for (const Slot* s = Oldest(); s != nullptr; s = s->m_Next)
        {
            EXPECT_TRUE(std::isfinite(s->m_Weight)) << c.anim;
            EXPECT_TRUE(std::isfinite(s->m_FadeElapsed)) << c.anim;
            EXPECT_TRUE(std::isfinite(s->m_TransitionFade)) << c.anim;
        }
        EXPECT_EQ(Anim("walk"), Newest()->m_AnimID) << c.anim;
        EXPECT_EQ(0.2f, Newest()->m_FadeTime) << c.anim;
    }
    m_Context.ClearAllBlenders();
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("still"), 0.0f, 0, 1.0f, 0, 0.0f, 0.5f));
    EXPECT_EQ(0.0f, m_Context.GetChannelElapsed(0, 0));
}

// Many blenders stopping, transitions and notifications in one long frame: every one of them
// is reported, more than the fixed lists of twelve and eight once held.
TEST_F(AnimatorContextTest, UpdateReportsEveryStopTransitionAndNotificationOfAFrame)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    RigAnimator(root);
    for (const char* name : {"b2", "b3"})
        root.NewBlock("blender", name)->NewKey("mesh")->AddString("lamp");
    LoadAnimator(root);
    ASSERT_EQ(4, m_Context.GetNumBlenders());

    CallbackLog calls;
    m_Context.SetNotifyCallback(1, CallbackLog::OnStop, &calls, 0);
    for (int32_t b = 0; b < 4; ++b)
        for (int32_t c = 0; c < 4; ++c)
            ASSERT_TRUE(m_Context.PlayAnimationWithTransition(b, Anim("idle"), 0.0f, 0, Anim("walk"), 0.4f, 0, c));
    m_Context.SetNotifyCallback(1, nullptr, nullptr, 0);
    m_Context.Update(0.84f); // 21 frames: each slot is past its point at frame 20
    int32_t walks = 0;
    for (int32_t b = 0; b < 4; ++b)
        for (const Slot* s = Oldest(b); s != nullptr; s = s->m_Next)
            walks += s->m_AnimID == Anim("walk");
    EXPECT_EQ(16, walks);
    // Each start took the slot of one fading idle, which reported its stop.
    EXPECT_EQ(16u, calls.stops.size());

    // Sixteen slots stopping together.
    calls.stops.clear();
    m_Context.ClearAllBlenders();
    m_Context.SetNotifyCallback(1, CallbackLog::OnStop, &calls, 0);
    for (int32_t b = 0; b < 4; ++b)
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(m_Context.PlayAnimation(b, Anim("idle"), 0.0f, 0));
    m_Context.SetNotifyCallback(1, nullptr, nullptr, 0);
    m_Context.Update(2.0f);
    EXPECT_TRUE(calls.stops.empty());
    m_Context.Update(0.0f);
    EXPECT_EQ(16u, calls.stops.size());

    // Twenty notifications passed in one frame, with the frames past each.
    VmfAnimator::Notification nodes[20];
    for (int i = 0; i < 20; ++i)
        nodes[i] = {i, 0, float(i + 1), i + 1 < 20 ? &nodes[i + 1] : nullptr};
    m_Animator.GetAnimation(Anim("idle")).m_ForwardNotify = nodes;
    m_Context.SetEventCallback(CallbackLog::OnEvent, &calls);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    m_Context.Update(1.0f);
    ASSERT_EQ(20u, calls.events.size());
    EXPECT_EQ(19, calls.events[19].id);
    EXPECT_FLOAT_EQ(24.0f, calls.events[0].past);
    EXPECT_FLOAT_EQ(5.0f, calls.events[19].past);
    m_Animator.GetAnimation(Anim("idle")).m_ForwardNotify = nullptr;
}

// A notification passed just before a loop wraps is reported, and again in every lap, the first
// lap of the loop included; a node of another blender is not, nor one of the part before the loop
// once the loop is entered.
TEST_F(AnimatorContextTest, NotificationsBeforeAWrapAreReportedEveryLap)
{
    VmfAnimator::Notification nodes[2] = {{1, 0, 29.0f, nullptr}, {2, 1, 29.5f, nullptr}};
    nodes[0].m_Next = &nodes[1];
    m_Animator.GetAnimation(Anim("walk")).m_ForwardNotify = nodes;
    CallbackLog calls;
    m_Context.SetEventCallback(CallbackLog::OnEvent, &calls);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 0.0f, 0));
    m_Context.SetAnimationTime(0, Anim("walk"), 28.0f, false);
    m_Context.Update(0.12f); // 3 frames: 31 wraps to 1
    ASSERT_EQ(1u, calls.events.size());
    EXPECT_EQ(1, calls.events[0].id);
    EXPECT_FLOAT_EQ(2.0f, calls.events[0].past);
    EXPECT_FLOAT_EQ(1.0f, Newest()->m_Time);
    for (int i = 0; i < 10; ++i)
        m_Context.Update(0.12f);
    ASSERT_EQ(2u, calls.events.size());
    m_Animator.GetAnimation(Anim("walk")).m_ForwardNotify = nullptr;

    VmfAnimator::Notification inLoop[2] = {{5, 0, 5.0f, nullptr}, {15, 0, 15.0f, nullptr}};
    inLoop[0].m_Next = &inLoop[1];
    m_Animator.GetAnimation(Anim("loop")).m_ForwardNotify = inLoop;
    calls.events.clear();
    m_Context.ClearAllBlenders();
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("loop"), 0.0f, 0));
    for (int i = 0; i < 40; ++i)
        m_Context.Update(0.12f); // 120 frames: 30 before the loop, then 9 laps of 10
    int fives = 0, fifteens = 0;
    for (const CallbackLog::Event& e : calls.events)
        (e.id == 5 ? fives : fifteens)++;
    EXPECT_EQ(1, fives);
    EXPECT_EQ(10, fifteens);
    m_Animator.GetAnimation(Anim("loop")).m_ForwardNotify = nullptr;
}

// Callbacks run after the walk: a stop callback may start the next animation, and a notification
// may stop the one that reported it.
TEST_F(AnimatorContextTest, CallbacksMayStartAndStopAnimations)
{
    struct Chain
    {
        int32_t next;
        static void OnStop(Context* context, int32_t, void* user, int32_t)
        {
            context->PlayAnimation(0, static_cast<Chain*>(user)->next, 0.0f, 0);
        }
        static void OnEvent(Context* context, int32_t, int32_t blender, float, void*)
        {
            context->StopChannel(blender, 0.0f, 0, true);
        }
    };
    Chain chain{Anim("walk")};
    m_Context.SetNotifyCallback(1, Chain::OnStop, &chain, 0);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    m_Context.SetNotifyCallback(1, nullptr, nullptr, 0);
    m_Context.Update(1.3f);
    m_Context.Update(0.0f);
    EXPECT_EQ(Anim("walk"), m_Context.GetCurrentAnimation(0));

    VmfAnimator::Notification node{4, 0, 3.0f, nullptr};
    m_Animator.GetAnimation(Anim("walk")).m_ForwardNotify = &node;
    m_Context.ClearAllBlenders();
    m_Context.SetEventCallback(Chain::OnEvent, nullptr);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 0.0f, 0));
    m_Context.Update(0.2f);
    EXPECT_EQ(-1, m_Context.GetCurrentAnimation(0));
    m_Animator.GetAnimation(Anim("walk")).m_ForwardNotify = nullptr;

    // An update from a callback would reuse the lists being reported: it is refused.
    struct Nested
    {
        static void OnStop(Context* context, int32_t, void*, int32_t) { context->Update(0.1f); }
    };
    m_Context.SetNotifyCallback(1, Nested::OnStop, nullptr, 0);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    m_Context.SetNotifyCallback(1, nullptr, nullptr, 0);
    m_Context.StopAnimation(0, Anim("idle"), 0.0f, 0);
    LogLines log;
    m_Context.Update(0.0f);
    EXPECT_EQ(1, Count(log, "WARNING: Animator context updated from its own callback; the update is skipped"));
    m_Context.Update(0.0f);
    EXPECT_EQ(1, Count(log, "WARNING: Animator context updated"));
}

TEST_F(AnimatorContextTest, QueriesAnswerForTheNewestQualifyingSlot)
{
    EXPECT_EQ(0.0f, m_Context.GetChannelPhase(0, 0, false));
    EXPECT_EQ(-1.0f, m_Context.GetAnimationElapsed(0, Anim("loop")));
    float time = -1.0f;
    EXPECT_EQ(-1, m_Context.GetTopAnimation(0, time));
    EXPECT_FALSE(m_Context.IsAnimationActive(0, Anim("idle")));
    // Of equal channels the newest is on top.
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 0.0f, 0, 1.0f, 0));
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("still"), 0.0f, 0, 1.0f, 0));
    EXPECT_EQ(Anim("still"), m_Context.GetTopAnimation(0, time));
    EXPECT_FALSE(m_Context.IsAnimationActive(0, Anim("idle")));
    m_Context.ClearAllBlenders();
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0, 1.0f, 0));
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("loop"), 0.0f, 0, 1.0f, 2));
    m_Context.SetAnimationTime(0, Anim("idle"), 15.0f, false);
    m_Context.SetAnimationTime(0, Anim("loop"), 15.0f, false);
    EXPECT_EQ(Anim("loop"), m_Context.GetTopAnimation(0, time));
    EXPECT_EQ(15.0f, time);
    EXPECT_FLOAT_EQ(0.5f, m_Context.GetChannelPhase(0, 0, false));
    EXPECT_FLOAT_EQ(0.5f, m_Context.GetChannelPhase(0, 2, true));
    EXPECT_FLOAT_EQ(0.75f, m_Context.GetChannelPhase(0, 2, false));
    EXPECT_FLOAT_EQ(0.6f, m_Context.GetChannelElapsed(0, 0));
    EXPECT_FLOAT_EQ((30.0f + 5.0f) / 25.0f, m_Context.GetAnimationElapsed(0, Anim("loop")));
    EXPECT_EQ(5.0f, m_Context.GetCurrentFrame(0));
    ASSERT_NE(nullptr, m_Context.GetChannelAnimationInfo(0, 2, time));
    EXPECT_STREQ("loop", m_Context.GetChannelAnimationInfo(0, 2, time)->GetID());
    EXPECT_TRUE(m_Context.IsAnimationLooped(Anim("loop")));
    EXPECT_FALSE(m_Context.IsAnimationLooped(-1));
    EXPECT_EQ(1, m_Context.FindBlender("Upper"));
    EXPECT_EQ(-1, m_Context.FindBlender("nobody"));
    EXPECT_EQ(nullptr, m_Context.GetChannelAnimationInfo(0, 1, time)); // nothing runs on channel 1
    EXPECT_EQ(12.5f, m_Context.SetAnimationPhase(0, Anim("loop"), 0.25f, true)->m_Time);
    EXPECT_EQ(12.0f, m_Context.SetAnimationTime(0, Anim("loop"), 2.0f, true)->m_Time);
    EXPECT_EQ(20.0f, m_Context.SetAnimationTime(0, Anim("loop"), 40.0f, false)->m_Time);

    m_Context.StopChannel(0, 0.5f, 2, false);
    EXPECT_FALSE(m_Context.IsAnimationPlaying(0, Anim("loop")));
    EXPECT_TRUE(m_Context.IsAnimationActive(0, Anim("loop")));
    LogLines log;
    m_Context.DumpState();
    EXPECT_TRUE(log.Contains("Blender: main (active)")) << All(log);
    EXPECT_TRUE(log.Contains(" Animation <idle>: time(15.000000) weight(1.000000) state(playing)")) << All(log);
    EXPECT_TRUE(log.Contains(" Animation <loop>: time(20.000000) weight(1.000000) state(fadeout)")) << All(log);

    // Removing ends the slots with their callbacks; clearing ends them silently, keeping the
    // pending request.
    CallbackLog calls;
    m_Context.ClearAllBlenders();
    m_Context.SetNotifyCallback(1, CallbackLog::OnStop, &calls, 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_Context.PlayAnimation(0, Anim(i == 4 ? "walk" : "idle"), 0.0f, 0));
    m_Context.SetNotifyCallback(1, nullptr, nullptr, 0);
    m_Context.ClearBlender(0);
    EXPECT_TRUE(calls.stops.empty());
    EXPECT_EQ(Anim("walk"), m_Context.GetBlenderContext(0).m_PendingAnim);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    EXPECT_EQ(-1, m_Context.GetBlenderContext(0).m_PendingAnim);
    m_Context.RemoveAnimation(Anim("idle"), -1);
    EXPECT_EQ(0, Running());
}

// An animation that starts at frame 10: start phases, phases and the frames left in reverse count
// from its start frame; a reverse notification on the very frame the slot stands on is reached.
TEST_F(AnimatorContextTest, PhasesAndFramesLeftCountFromTheStartFrame)
{
    VmfAnimator::Animation& idle = m_Animator.GetAnimation(Anim("idle")); // frames 10 to 30, not looped
    idle.m_StartFrame = 10.0f;
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0, 1.0f, 0, 0.0f, 0.5f));
    EXPECT_EQ(20.0f, Newest()->m_Time);
    EXPECT_EQ(15.0f, m_Context.SetAnimationPhase(0, Anim("idle"), 0.25f, false)->m_Time);
    // Loop-relative on an animation without a loop is the whole range.
    EXPECT_EQ(15.0f, m_Context.SetAnimationPhase(0, Anim("idle"), 0.25f, true)->m_Time);
    EXPECT_EQ(0, Newest()->m_InLoop);
    EXPECT_EQ(30.0f, m_Context.SetAnimationPhase(0, Anim("idle"), 2.0f, false)->m_Time);
    m_Context.ClearAllBlenders();

    VmfAnimator::Notification node{7, 0, 30.0f, nullptr};
    idle.m_ReverseNotify = &node;
    CallbackLog calls;
    m_Context.SetEventCallback(CallbackLog::OnEvent, &calls);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 1)); // reversed: from the end frame
    EXPECT_EQ(30.0f, Newest()->m_Time);
    EXPECT_EQ(20.0f, m_Context.GetRemainingFrames(0, Anim("idle")));
    m_Context.Update(0.0f);
    ASSERT_EQ(1u, calls.events.size());
    EXPECT_EQ(7, calls.events[0].id);
    EXPECT_EQ(0.0f, calls.events[0].past);
    m_Context.SetEventCallback(nullptr, nullptr);
    idle.m_ReverseNotify = nullptr;
    idle.m_StartFrame = 0.0f;

    // A loop (frames 5 to 32, loop 10 to 20) whose end is not a whole number of laps.
    m_Context.ClearAllBlenders();
    VmfAnimator::Animation& loop = m_Animator.GetAnimation(Anim("loop"));
    loop.m_StartFrame = 5.0f;
    loop.m_EndFrame = 32.0f;
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("loop"), 0.0f, 0));
    EXPECT_EQ(15.0f, m_Context.SetAnimationTime(0, Anim("loop"), 10.0f, false)->m_Time);
    EXPECT_FLOAT_EQ(10.0f / 15.0f, m_Context.GetChannelPhase(0, 0, false));
    m_Context.SetAnimationTime(0, Anim("loop"), 26.0f, false); // frame 31
    m_Context.Update(0.08f);                                   // two frames: 33 is 1 past the end
    EXPECT_FLOAT_EQ(11.0f, Newest()->m_Time);
    EXPECT_EQ(1, Newest()->m_InLoop);
    loop.m_StartFrame = 0.0f;
    loop.m_EndFrame = 30.0f;
}

} // namespace
} // namespace Vesk::test
