// Standard effects: the clock (restart, steps, going back, finishing, looping, a looping effect
// without a length), life time and fading, restarting, held effects, following a node, the world
// box, particle clips and queuing emitters for drawing.
#include "EffectSystem/StdEffect.h"

#include "EffectSystem/IParticleEmitter.h"
#include "EffectSystem/ParticleRender.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "EffectSystem/tests/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace Vesk
{
namespace
{

using test::SimpleSystem;
using test::StdDesc;
namespace ew = effectwriters;

// The fixture gives each effect its own definition, so the created-effect counts that tests read
// belong to one effect alone.
class StdEffectTest : public test::EffectManagerTest
{
protected:
    // Writes the description to a definition file, loads it and creates one effect from it. With
    // no transform given the effect stands at the identity; tests that follow a node pass a null
    // transform so that the node places the effect. A failed load is reported here but does not
    // stop the test, so callers check the result before they use it.
    EffectStandart* Make(const ew::StdEffectDesc& desc, const Matrix4* at = &Matrix4::IDENTITY, INode* node = nullptr)
    {
        EffectInterfaceStd* def = Load(ew::StdEffectFile(++m_NextID, desc));
        EXPECT_NE(def, nullptr);
        return def != nullptr ? static_cast<EffectStandart*>(def->CreateEffect(at, node)) : nullptr;
    }
    // Incremented before use, so the first definition gets id 1 and no two definitions of a test
    // share an id.
    uint32_t m_NextID = 0;
};

// A system whose emitter fills all its particles on its first update.
ew::ParticleSystemDesc Burst(int32_t count)
{
    ew::ParticleSystemDesc d = SimpleSystem(0.0f, count, 1000.0f);
    d.flags = 0x2000000;
    return d;
}

// The clock runs at 30 frames a second while the step of one update is held to at most 9 frames,
// which is 0.3 s. The clock itself takes the full time: 0.5 s moves it by 15 although the step is
// 9.
TEST_F(StdEffectTest, TheClockCountsFramesAndLimitsTheStep)
{
    EffectStandart* e = Make(StdDesc({SimpleSystem()}, 1000));
    ASSERT_NE(e, nullptr);
    // The rows run in order on one effect, so each expected clock builds on the row before: 15
    // frames plus 0.1 s * 30 gives 18, and 0.3 s more gives 27.
    const struct
    {
        float time, clock, step;
    } updates[] = {
        {10.0f, 0.0f, 1.0f},  // the first update starts the clock
        {10.5f, 15.0f, 9.0f}, // 0.5 s: 15 frames on the clock, a step of 9
        {10.6f, 18.0f, 3.0f}, // 0.1 s: 3 frames
        {10.9f, 27.0f, 9.0f}, // just over 0.3 s: the step is held at 9
        {10.9f, 27.0f, 0.0f}, // no time passes
        {5.0f, 0.0f, 1.0f},   // time going back restarts the clock
        {5.1f, 3.0f, 3.0f},
    };
    for (const auto& u : updates)
    {
        e->Update(u.time);
        EXPECT_NEAR(e->GetTime(), u.clock, 1e-3f) << "at " << u.time;
        EXPECT_NEAR(e->GetStep(), u.step, 1e-3f) << "at " << u.time;
    }
    EXPECT_FALSE(e->IsFinished());
    // Without the pause, the jump from 5.1 s to 20 s would add 447 frames. The clock has to stay
    // at the 3 frames of the last row.
    e->Pause();
    e->Update(20.0f);
    EXPECT_NEAR(e->GetTime(), 3.0f, 1e-3f) << "paused: nothing";
    e->Resume();
    e->DeleteThis();
}

// Three effects get the same kind of time steps: one ends at its 30 frames, one wraps there, and
// one loops with a length of 0. Each step of 0.2 s is 6 frames, below the step limit.
TEST_F(StdEffectTest, DurationFinishesOrLoops)
{
    EffectStandart* once = Make(StdDesc({SimpleSystem()}, 30));
    EffectStandart* loop = Make(StdDesc({SimpleSystem()}, 30, true));
    EffectStandart* endless = Make(StdDesc({SimpleSystem()}, 0, true));
    ASSERT_TRUE(once && loop && endless);
    for (EffectStandart* e : {once, loop, endless})
        e->Update(0.0f);
    for (EffectStandart* e : {once, loop, endless})
        e->Update(0.2f); // 6 frames
    EXPECT_NEAR(endless->GetTime(), 0.0f, 1e-6f) << "a looping effect without a length stays at its start";
    // The updates fall at 0.4, 0.6, 0.8 and 1.0 s. The last one puts the clock on 30 frames, equal
    // to the duration, and finishing takes a clock beyond it; 1.1 s would be 33 frames.
    for (int i = 0; i < 4; ++i)
        once->Update(0.2f + 0.2f * float(i + 1));
    EXPECT_FALSE(once->IsFinished()) << "30 frames reached, not passed";
    once->Update(1.1f);
    EXPECT_TRUE(once->IsFinished());
    EXPECT_EQ(once->GetTime(), 30.0f) << "the clock is left at the duration";

    for (float t : {0.4f, 0.6f, 0.8f, 1.0f, 1.2f})
    {
        loop->Update(t);
        endless->Update(t);
    }
    EXPECT_NEAR(loop->GetTime(), 6.0f, 1e-3f) << "36 frames wrap to 6";
    EXPECT_FALSE(loop->IsFinished());
    // A remainder by a length of 0 would give NaN, so the clock is checked for being a finite
    // number as well as for being 0.
    EXPECT_TRUE(std::isfinite(endless->GetTime()));
    EXPECT_EQ(endless->GetTime(), 0.0f);
    EXPECT_FALSE(endless->IsFinished());
    // No expectation follows: the call has to get through a simulation with a length of 0.
    endless->Simulate(1.2f);
    for (EffectStandart* e : {once, loop, endless})
        e->DeleteThis();
}

// The emitter power follows the share of the life time that is left, so with 2 s it is 1.5 / 2 =
// 0.75 after 0.5 s and 0.1 / 2 = 0.05 after 1.9 s. The effect loops over 1000 frames and reaches
// just 63 of them in 2.1 s, so it can finish through its life time alone.
TEST_F(StdEffectTest, LifeTimeFadesTheEmittersAndFinishes)
{
    EffectStandart* e = Make(StdDesc({SimpleSystem(), SimpleSystem()}, 1000, true));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetNumEmitters(), 2);
    e->SetLifeTime(0.0f);
    e->SetLifeTime(-1.0f);
    EXPECT_EQ(e->GetFlags() & EFFECT_FLAG_LIFETIME, 0u) << "no life time of 0 or less";
    e->SetLifeTime(2.0f);
    // The first update is the start from which both the clock and the life time are measured; at
    // that moment the full 2 s are left and the power is 1.
    e->Update(0.0f);
    e->Simulate(0.0f);
    EXPECT_FLOAT_EQ(e->GetEmitter(0)->GetPower(), 1.0f);
    const struct
    {
        float time, power;
    } steps[] = {{0.5f, 0.75f}, {1.0f, 0.5f}, {1.5f, 0.25f}, {1.9f, 0.05f}};
    for (const auto& s : steps)
    {
        e->Update(s.time);
        e->Simulate(s.time);
        EXPECT_NEAR(e->GetEmitter(0)->GetPower(), s.power, 1e-4f) << s.time;
        EXPECT_NEAR(e->GetEmitter(1)->GetPower(), s.power, 1e-4f) << s.time;
        EXPECT_FALSE(e->IsFinished()) << s.time;
    }
    // 0.1 s past the end: the life left and the power stop at 0 and do not go negative.
    e->Update(2.1f);
    e->Simulate(2.1f);
    EXPECT_TRUE(e->IsFinished());
    EXPECT_EQ(e->GetLifeLeft(), 0.0f);
    EXPECT_EQ(e->GetEmitter(0)->GetPower(), 0.0f);

    // Restarting ends the life time and empties the emitters.
    e->Restart();
    EXPECT_FALSE(e->IsFinished());
    EXPECT_EQ(e->GetFlags() & EFFECT_FLAG_LIFETIME, 0u);
    EXPECT_NE(e->GetFlags() & EFFECT_FLAG_RESTART, 0u);
    EXPECT_EQ(e->GetEmitter(0)->GetNumParticles(), 0);
    // The first update after a restart is taken as the new start, whatever its time. Were the old
    // start kept, 7 s would put the clock at 210 frames.
    e->Update(7.0f);
    EXPECT_EQ(e->GetTime(), 0.0f) << "the restart starts the clock again";
    e->Simulate(7.0f);
    EXPECT_FLOAT_EQ(e->GetEmitter(0)->GetPower(), 1.0f) << "the fade ended with the life time";
    e->DeleteThis();
}

// Restart has to empty the emitters at once, with no update in between. The count of 5 is asserted
// first, since a 0 afterwards would prove nothing if the burst had never filled.
TEST_F(StdEffectTest, RestartEmptiesTheEmittersOfARunningEffect)
{
    EffectStandart* e = Make(StdDesc({Burst(5)}, 1000));
    ASSERT_NE(e, nullptr);
    e->Update(0.0f);
    e->Simulate(0.0f);
    ASSERT_EQ(e->GetEmitter(0)->GetNumParticles(), 5);
    e->Restart();
    EXPECT_EQ(e->GetEmitter(0)->GetNumParticles(), 0);
    e->DeleteThis();
}

// DeleteThis on a held effect detaches it from its node but leaves its emitters, its pool place
// and its definition's count alone. The effect is given back by a second DeleteThis after the hold
// is taken off.
TEST_F(StdEffectTest, HeldEffectsSurviveDeleteThis)
{
    INode node;
    node.m_Position = {4, 5, 6};
    node.UpdateLocalTransform();
    EffectStandart* e = Make(StdDesc({SimpleSystem(), SimpleSystem()}), nullptr, &node);
    ASSERT_NE(e, nullptr);
    // Fetched now because the count is read after the effect is given back, when the effect no
    // longer knows its definition.
    EffectInterface* def = e->GetDefinition();
    EXPECT_EQ(e->GetAttachedNode(), &node);
    EXPECT_EQ(e->GetPosition().y, 5.0f) << "placed where the node is";
    // Taken while the effect already occupies its place, so a later unused + 1 shows that this
    // very place came back.
    const int32_t unused = EffectStdPoolUnused();
    e->SetHeld(true);
    e->DeleteThis();
    EXPECT_EQ(e->GetAttachedNode(), nullptr) << "detached";
    EXPECT_TRUE(node.m_UpdateListeners.IsEmpty());
    EXPECT_EQ(e->GetNumEmitters(), 2) << "keeps its emitters";
    EXPECT_EQ(EffectStdPoolUnused(), unused) << "keeps its place";
    EXPECT_EQ(def->GetNumCreatedEffects(), 1);
    e->SetHeld(false);
    e->DeleteThis();
    EXPECT_EQ(EffectStdPoolUnused(), unused + 1);
    EXPECT_EQ(def->GetNumCreatedEffects(), 0);
}

// Changing a node's position and transform does not reach the effect by itself;
// NotifyUpdateListeners carries the change over. The test moves the node once while attached and
// once after detaching.
TEST_F(StdEffectTest, AnAttachedEffectFollowsItsNode)
{
    INode node;
    ew::StdEffectDesc desc = StdDesc({SimpleSystem()});
    desc.fileFlags = EFFECT_FILE_CULL_BOX;
    EffectStandart* e = Make(desc, nullptr, &node);
    ASSERT_NE(e, nullptr);
    INode other;
    e->AttachToNode(&other); // attached already: refused
    EXPECT_EQ(e->GetAttachedNode(), &node);
    EXPECT_TRUE(other.m_UpdateListeners.IsEmpty());

    // The local box reaches 1 unit to either side on the tested axes, so the world box is expected
    // to start at x 10 - 1 = 9 and end at z -3 + 1 = -2.
    node.m_Position = {10, 0, -3};
    node.UpdateLocalTransform();
    node.NotifyUpdateListeners();
    EXPECT_EQ(e->GetPosition().x, 10.0f);
    EXPECT_EQ(e->m_TransformCount, 1);
    EXPECT_FLOAT_EQ(e->m_WorldBox.min.x, 9.0f) << "the world box follows";
    EXPECT_FLOAT_EQ(e->m_WorldBox.max.z, -2.0f);
    // After this the node goes back to the origin and notifies again, and the effect must stay at
    // x 10.
    e->DetachFromNode();
    e->DetachFromNode(); // not attached: nothing
    node.m_Position = {0, 0, 0};
    node.UpdateLocalTransform();
    node.NotifyUpdateListeners();
    EXPECT_EQ(e->GetPosition().x, 10.0f);
    e->DeleteThis();
}

TEST_F(StdEffectTest, ANodeDestroyedWhileFollowedLeavesTheEffectInPlace)
{
    // Declared outside the inner block so that it outlives the node, whose destructor runs at the
    // closing brace while the effect is still attached.
    EffectStandart* e = nullptr;
    {
        INode node;
        node.m_Position = {7, 0, 0};
        node.UpdateLocalTransform();
        e = Make(StdDesc({SimpleSystem()}), nullptr, &node);
        ASSERT_NE(e, nullptr);
    }
    EXPECT_EQ(e->GetAttachedNode(), nullptr);
    EXPECT_EQ(e->GetPosition().x, 7.0f);
    e->DeleteThis(); // nothing left to detach from
    EXPECT_EQ(e->GetDefinition(), nullptr);
}

// A turned box is enclosed by a new box along the world axes. The local box measures 4 x 1 x 4, so
// after a quarter turn about z its world sizes are 1, 4 and 4, and z starts at 300 - 2 = 298.
TEST_F(StdEffectTest, TheWorldBoxEnclosesTheTurnedLocalBox)
{
    ew::StdEffectDesc desc = StdDesc({});
    desc.fileFlags = EFFECT_FILE_CULL_BOX;
    // The three minima come first, then the three maxima.
    const float box[6] = {-1, 0, -2, 3, 1, 2};
    std::copy(box, box + 6, desc.box);
    Matrix4 m;
    m.SetRotationZ(3.14159265f / 2.0f); // local x along world y
    m.SetRow(3, {100, 200, 300});
    EffectStandart* e = Make(desc, &m);
    ASSERT_NE(e, nullptr);
    // The local x extent (-1..3) lands on one world axis and y (0..1) on the other, signs by the turn.
    const Vector3 size = e->m_WorldBox.max - e->m_WorldBox.min;
    EXPECT_NEAR(size.x, 1.0f, 1e-4f);
    EXPECT_NEAR(size.y, 4.0f, 1e-4f);
    EXPECT_NEAR(size.z, 4.0f, 1e-4f);
    EXPECT_NEAR(e->m_WorldBox.min.z, 298.0f, 1e-4f);
    Vector3 localX = m.GetRow(0);
    // The expected edge fits either direction of turn. With local x along +y, the extent -1..3
    // becomes 199..203; along -y it becomes 197..201.
    const float lo = localX.y > 0 ? 199.0f : 197.0f;
    EXPECT_NEAR(e->m_WorldBox.min.y, lo, 1e-4f);
    Matrix4 moved = Matrix4::IDENTITY;
    // The new world box has to come from the local box again. Derived from the previous world box
    // it would keep the swapped sizes instead of x -1..3.
    e->SetTransform(&moved);
    EXPECT_NEAR(e->m_WorldBox.min.x, -1.0f, 1e-5f);
    EXPECT_NEAR(e->m_WorldBox.max.x, 3.0f, 1e-5f);
    e->DeleteThis();
}

class StdEffectClipTest : public StdEffectTest
{
protected:
    // An effect at `at` whose burst of particles is moved to the given points, each of size 2.
    // With a local box the effect's reference point is the centre of its world box.
    EffectStandart* WithParticles(const Vector3& at, const std::vector<Vector3>& points, const float* box = nullptr)
    {
        ew::StdEffectDesc desc = StdDesc({Burst(int32_t(points.size()))}, 1000);
        desc.fileFlags = EFFECT_FILE_CLIP_PARTICLES;
        if (box != nullptr)
        {
            desc.fileFlags |= EFFECT_FILE_BOX_CENTRE | EFFECT_FILE_CULL_BOX;
            std::copy(box, box + 6, desc.box);
        }
        Matrix4 m = Matrix4::IDENTITY;
        m.SetRow(3, at);
        EffectStandart* e = Make(desc, &m);
        // The burst must exist before its particles can be placed, so the effect is updated and
        // simulated once first.
        e->Update(0.0f);
        e->Simulate(0.0f);
        size_t i = 0;
        for (Particle* p = e->GetEmitter(0)->GetParticles(); p != nullptr; p = p->Next, ++i)
        {
            // Both positions start out equal, so a test can tell whether a clip moved them by the
            // same amount.
            p->RenderPos = p->Pos = points[i];
            // Half of this size, 1 unit, is the distance that a clip keeps between a particle's
            // centre and its sides.
            p->Size = 2.0f;
        }
        EXPECT_EQ(i, points.size());
        return e;
    }
    // Reads the emitter's list in the same order in which WithParticles placed the points, so
    // index i is the particle of points[i].
    static std::vector<Vector3> Positions(EffectStandart* e, bool render)
    {
        std::vector<Vector3> out;
        for (Particle* p = e->GetEmitter(0)->GetParticles(); p != nullptr; p = p->Next)
            out.push_back(render ? p->RenderPos : p->Pos);
        return out;
    }
};

TEST_F(StdEffectClipTest, ABoundedClipAppliesOnlyAroundTheEffect)
{
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    m_Manager->AddParticleClip(this, 1, lo, hi);
    // The effect outside the box: its particles inside or outside stay where they are.
    EffectStandart* outside = WithParticles({20, 5, 5}, {{5, 5, 5}, {12, 5, 5}});
    outside->Render(nullptr);
    // x 12 is beyond the clip's side at 10, yet it stays, because the effect at x 20 is outside
    // the clip.
    EXPECT_EQ(Positions(outside, true)[1].x, 12.0f);
    // Inside the box (its edge counts): every particle is pushed in by half its size.
    EffectStandart* inside = WithParticles({10, 0, 5}, {{12, 5, 5}, {-3, 11, 0.5f}, {5, 5, 5}});
    inside->Render(nullptr);
    const std::vector<Vector3> r = Positions(inside, true), s = Positions(inside, false);
    ASSERT_EQ(r.size(), 3u);
    // Each axis is held to 0 + 1 .. 10 - 1. So x 12 becomes 9, the point (-3, 11, 0.5) becomes (1,
    // 9, 1), and (5, 5, 5) is already within.
    std::vector<Vector3> expected = {{9, 5, 5}, {1, 9, 1}, {5, 5, 5}};
    for (size_t i = 0; i < 3; ++i)
        for (unsigned a = 0; a < 3; ++a)
        {
            EXPECT_FLOAT_EQ(r[i][a], expected[i][a]) << i << " axis " << a;
            EXPECT_FLOAT_EQ(s[i][a], r[i][a]) << "the simulated position moves by the same amount";
        }
    outside->DeleteThis();
    inside->DeleteThis();
    // Placed outside, but the centre of its world box (x 5 .. 15) lies on the clip's edge.
    const float offBox[6] = {-15, -1, -1, -5, 1, 1};
    EffectStandart* centred = WithParticles({20, 5, 5}, {{12, 5, 5}}, offBox);
    centred->Render(nullptr);
    EXPECT_FLOAT_EQ(Positions(centred, true)[0].x, 9.0f) << "the box centre is the reference point";
    centred->DeleteThis();
}

// Limits of a million or more, as used here, leave their side open. Such a clip has no inside for
// an effect to be in, so it applies although the effect is far away at 500.
TEST_F(StdEffectClipTest, AnUnboundedClipLimitsItsGivenSidesEverywhere)
{
    const float lo[3] = {1e6f, 0, 1e6f}, hi[3] = {5, 1e6f, 1e7f}; // a floor at y 0 and a wall at x 5
    m_Manager->AddParticleClip(this, 1, lo, hi);
    EffectStandart* e = WithParticles({500, 500, 500}, {{7, -4, -1e5f}, {-50, 3, 9}});
    e->Render(nullptr);
    const std::vector<Vector3> r = Positions(e, true);
    // The wall at 5 less half the size gives 4, and the floor at 0 plus half the size gives 1.
    EXPECT_FLOAT_EQ(r[0].x, 4.0f);
    EXPECT_FLOAT_EQ(r[0].y, 1.0f);
    EXPECT_FLOAT_EQ(r[0].z, -1e5f) << "open sides limit nothing";
    EXPECT_FLOAT_EQ(r[1].x, -50.0f);
    EXPECT_FLOAT_EQ(r[1].y, 3.0f);
    e->DeleteThis();
}

// An emitter is queued from a power of 0.0001 upward; 0.00009 is left out. Effects flagged for the
// second list go to a queue of their own and do not add to the first count.
TEST_F(StdEffectTest, RenderQueuesEmittersStrongEnoughToSee)
{
    ParticleRender renderer;
    renderer.SetMaxParticleEmitters(32);
    EffectStandart* a = Make(StdDesc({Burst(3), Burst(3)}, 1000));
    ew::StdEffectDesc second = StdDesc({Burst(3)}, 1000);
    EffectStandart* b = Make(second);
    ASSERT_TRUE(a && b);
    // Set on the created effect, so its definition stays an ordinary one.
    b->m_Flags |= EFFECT_FLAG_SECOND_LIST;
    for (EffectStandart* e : {a, b})
    {
        e->Update(0.0f);
        e->Simulate(0.0f);
    }
    a->GetEmitter(1)->SetPower(0.00009f);
    a->Render(&renderer);
    b->Render(&renderer);
    EXPECT_EQ(renderer.GetNumParticleEmitters(), 1);
    EXPECT_EQ(renderer.GetEmitter(0, 0), a->GetEmitter(0));
    EXPECT_EQ(renderer.GetNumSecondEmitters(), 1);
    a->GetEmitter(1)->SetPower(0.0001f);
    // Empties the queues, so the 2 counted next are both emitters of this one pass and not a sum
    // with the pass before.
    renderer.ResetQueues(false);
    a->Render(&renderer);
    EXPECT_EQ(renderer.GetNumParticleEmitters(), 2);
    a->DeleteThis();
    b->DeleteThis();
}

} // namespace
} // namespace Vesk
