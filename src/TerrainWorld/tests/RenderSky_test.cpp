// The frame's effect pass (which effects are updated, advanced, drawn and retired) and its
// flare pass (distance limits, the ray queries the cull thread answers, at most 48 new ones a
// frame, static flares, a flare that left the view).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EffectSystem/IEffect.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "EffectPassFixture.h"

namespace Vesk
{
namespace
{

// Filled by position in the case tables, so the field order matters: {1, 1, 0, 0, 0} means updated
// and simulated but not drawn, and {} expects no calls at all. The counts live outside the effect,
// so a test can still read them after the effect has deleted itself.
struct Calls
{
    int updates = 0, simulates = 0, renders = 0, deletes = 0, notices = 0;
};

class CountingEffect : public IEffect
{
public:
    // The box reaches one unit to each side of the origin and the squared distance of 100 means a
    // limit of 10 units. A camera 5 units away (25) is within it, one 50 units away (2500) is
    // beyond. The limit only counts for effects that carry EFFECT_FLAG_CULL_DISTANCE.
    CountingEffect(uint32_t flags, Calls& calls, bool finishOnUpdate = false)
        : m_Calls(calls), m_FinishOnUpdate(finishOnUpdate)
    {
        m_Flags = flags;
        m_WorldBox = Box3{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
        m_CullDistanceSq = 100.0f;
    }
    void Update(float) override
    {
        // The flag is raised inside the update, so the pass meets a finished effect in the middle
        // of a frame. The retirement test relies on this: it expects neither a simulate nor a
        // render after this call.
        ++m_Calls.updates;
        if (m_FinishOnUpdate)
            m_Flags |= EFFECT_FLAG_FINISHED;
    }
    void Simulate(float) override { ++m_Calls.simulates; }
    void Render(ParticleRender*) override { ++m_Calls.renders; }
    void DeleteThis() override
    {
        // Counted before the delete, because m_Calls is a member and may not be touched once the
        // object is gone.
        ++m_Calls.deletes;
        delete this;
    }
    EffectInterface* GetDefinition() override { return nullptr; }

private:
    Calls& m_Calls;
    bool m_FinishOnUpdate;
};

class Listener : public IEffectListener
{
public:
    explicit Listener(Calls& calls) : m_Calls(calls) {}
    // A notice with any code but 0 adds 100, so a single check for a total of 1 proves both that
    // the listener was told once and that the code was 0.
    void OnEffectNotify(IEffect*, int32_t code) override { m_Calls.notices += code == 0 ? 1 : 100; }

private:
    Calls& m_Calls;
};

class FramePassTest : public test::EffectPassTest
{
protected:
    void SetUp() override
    {
        EffectPassTest::SetUp();
        m_Camera.SetPosition(Vector3(50.0f, 2.0f, 50.0f));
        // The emitter's material names the same texture file that Flare() passes to CreateFlare.
        // The pointer is kept so that a test can look at the particles left after the pass.
        m_Emitter = new FlareParticleEmitter();
        ASSERT_TRUE(m_Emitter->m_OwnMaterial.SetFileName("textures\\flare.dds", false));
        m_World->m_FlareEmitters.AddTail(m_Emitter);
    }
    // The view frame's index is read on each call, so the set is always the one of the current
    // m_RenderViewFrame.
    VisibilityData& Visible() { return m_World->m_ViewFrames[m_World->m_RenderViewFrame].m_Visible; }
    // A flare of the hall put in the frame's visible set, then moved d units along x from the
    // camera (the pass reads its point only).
    TerrainWorld::FlareData& Flare(float d, float size, uint32_t flags)
    {
        const WorldHandle h =
            m_World->CreateFlare("textures\\flare.dds", Vector3(5.0f, 2.0f, 5.0f), 0xFFFFFFFFu, size, flags, 0);
        TerrainWorld::FlareData* f = m_World->GetFlare(h);
        if (f == nullptr)
        {
            ADD_FAILURE() << "no flare";
            static TerrainWorld::FlareData none;
            return none;
        }
        f->Position = m_Camera.GetPosition() + Vector3(d, 0.0f, 0.0f);
        Visible().Add(TERRVIS_FLARE_CHANNEL, &f->Item);
        return *f;
    }
    // Answers the queued rays on the test's own thread. Called between two RenderFlares calls, it
    // fixes when an answer becomes available: the first call queues the ray, the next one reads
    // the result.
    void ServeQueries() { m_World->m_Tracer[1].ProcessQueuedTraces(); }
    static bool Seen(const TerrainWorld::FlareData& f)
    {
        return (f.Flags & TerrainWorld::FlareData::FLARE_TESTED_VISIBLE) != 0;
    }

    FlareParticleEmitter* m_Emitter = nullptr;
};

TEST_F(FramePassTest, EffectsAreUpdatedAdvancedAndDrawnByTheirFlags)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        float cameraDistance;
        Calls expected;
    };
    const uint32_t distance = EFFECT_FLAG_CULL_DISTANCE;
    // The rows beyond the distance differ only in what still runs: by default only the drawing
    // stops, CULL_SIMULATE also stops the advance, and LOOP together with it stops the update as
    // well.
    const Case cases[] = {
        {"visible", 0, 50.0f, {1, 1, 1, 0, 0}},
        {"within its distance", distance, 5.0f, {1, 1, 1, 0, 0}},
        {"beyond its distance", distance, 50.0f, {1, 1, 0, 0, 0}},
        {"beyond, resting while culled", distance | EFFECT_FLAG_CULL_SIMULATE, 50.0f, {1, 0, 0, 0, 0}},
        {"beyond, looping and resting", distance | EFFECT_FLAG_CULL_SIMULATE | EFFECT_FLAG_LOOP, 50.0f, {}},
        {"disabled", EFFECT_FLAG_DISABLED, 5.0f, {}},
        {"a level effect while they are hidden", EFFECT_FLAG_WORLD_MARK, 5.0f, {1, 1, 0, 0, 0}},
    };
    // Set for the whole table, yet only the row with EFFECT_FLAG_WORLD_MARK loses its drawing to
    // it; that row's camera is at 5 units, so distance is not the reason.
    m_World->m_HideLevelEffects = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Calls calls;
        auto* effect = new CountingEffect(c.flags, calls);
        m_World->AddEffect(effect, EFFECT_GLOBAL);
        m_Camera.SetPosition(Vector3(c.cameraDistance, 0.0f, 0.0f));
        m_World->UpdateEffects(1.0f, 0.03f, m_Camera, false);
        EXPECT_EQ(calls.updates, c.expected.updates);
        EXPECT_EQ(calls.simulates, c.expected.simulates);
        EXPECT_EQ(calls.renders, c.expected.renders);
        // These effects never finish, so the pass does not delete them. The test takes each one
        // out of the world before freeing it, and the next case starts without it.
        m_World->RemoveEffect(effect);
        delete effect;
    }
}

TEST_F(FramePassTest, AFinishedEffectIsRetiredWhetherSeenOrNot)
{
    // One camera inside the 10 unit limit and one outside it: retirement must not depend on the
    // effect being drawn.
    for (float cameraDistance : {5.0f, 50.0f})
    {
        Calls calls;
        Listener listener(calls);
        auto* effect = new CountingEffect(EFFECT_FLAG_CULL_DISTANCE, calls, true);
        effect->m_Listeners.AddTail(&listener);
        m_World->AddEffect(effect, EFFECT_GLOBAL);
        m_Camera.SetPosition(Vector3(cameraDistance, 0.0f, 0.0f));
        m_World->UpdateEffects(1.0f, 0.03f, m_Camera, false);
        EXPECT_EQ(calls.deletes, 1) << "at " << cameraDistance;
        EXPECT_EQ(calls.notices, 1) << "the listener is told with code 0";
        EXPECT_EQ(calls.simulates + calls.renders, 0);
        EXPECT_EQ(m_World->m_GlobalEffects.BeginIt, nullptr);
    }

    // One found by the cull: retired, and its entry leaves the visible set with it.
    Calls calls;
    // A placed effect gets a world record, whose item is put in the visible set by hand, as the
    // cull would do. The effect has no delete here because the pass calls DeleteThis.
    auto* effect = new CountingEffect(EFFECT_FLAG_CULL_BOX, calls, true);
    m_World->AddEffect(effect, EFFECT_PLACED);
    auto* record = static_cast<TerrainWorld::EffectData*>(effect->m_WorldData);
    ASSERT_NE(record, nullptr);
    Visible().Add(TERRVIS_EFFECT_CHANNEL, &record->Item);
    m_World->UpdateEffects(1.0f, 0.03f, m_Camera, false);
    EXPECT_EQ(calls.deletes, 1);
    EXPECT_EQ(Visible().GetCount(TERRVIS_EFFECT_CHANNEL), 0);
}

TEST_F(FramePassTest, FlaresBeyondTheirDistanceAreNotQueried)
{
    // 600 units lies between the two limits, so size alone decides: it is too far for size 10
    // (500) and near enough for size 20 (1000).
    TerrainWorld::FlareData& small = Flare(600.0f, 10.0f, 0);
    TerrainWorld::FlareData& large = Flare(600.0f, 20.0f, 0);
    m_World->RenderFlares(1.0f, 0.03f, m_Camera);
    EXPECT_EQ(small.PendingTest, -1) << "500 units is the limit of a flare of size 10";
    EXPECT_FALSE(Seen(small));
    EXPECT_EQ(small.Visibility, 1.0f) << "a test done without a query";
    EXPECT_NE(large.PendingTest, -1) << "1000 units is the limit above size 15";
    EXPECT_EQ(m_World->GetNumFlareQueriesStarted(), 1);

    ServeQueries();
    // 0.1 s after the first pass, so the 0.05 s wait is over, and the answered ray is collected
    // here.
    m_World->RenderFlares(1.1f, 0.03f, m_Camera);
    EXPECT_EQ(large.PendingTest, -1);
    EXPECT_TRUE(Seen(large)) << "nothing lies between the flare and the eye";
    EXPECT_FALSE(Seen(small));
    EXPECT_EQ(m_Render.GetNumParticleEmitters(), 1) << "the flare's emitter is drawn once";

    // Only 0.02 s after the last pass: no new ray may start, and the flare must not fall back to
    // unseen meanwhile.
    m_World->RenderFlares(1.12f, 0.03f, m_Camera);
    EXPECT_EQ(large.PendingTest, -1) << "0.05 s must pass between tests";
    EXPECT_TRUE(Seen(large)) << "it keeps its state between tests";
}

TEST_F(FramePassTest, The49thFlareWaitsForTheNextFrame)
{
    std::vector<TerrainWorld::FlareData*> flares;
    // The distances run from 100 to 148, well inside the 500 unit limit, so only the cap of 48 can
    // hold a flare back.
    for (int i = 0; i < 49; ++i)
        flares.push_back(&Flare(100.0f + float(i), 1.0f, 0));
    m_World->RenderFlares(1.0f, 0.03f, m_Camera);
    EXPECT_EQ(m_World->GetNumFlareQueriesStarted(), 48);
    EXPECT_NE(flares[47]->PendingTest, -1);
    EXPECT_EQ(flares[48]->PendingTest, -1);
    // No queries were served in between, so the first 48 are still pending and start nothing new.
    // The one query counted is the 49th flare's.
    m_World->RenderFlares(1.1f, 0.03f, m_Camera);
    EXPECT_EQ(m_World->GetNumFlareQueriesStarted(), 1);
    EXPECT_NE(flares[48]->PendingTest, -1);
}

TEST_F(FramePassTest, StaticFlaresAreDrawnWithinTheirDistanceAndNeverQueried)
{
    TerrainWorld::FlareData& near = Flare(100.0f, 1.0f, 0x1);
    Flare(600.0f, 1.0f, 0x1);
    m_World->RenderFlares(1.0f, 0.03f, m_Camera);
    EXPECT_EQ(near.PendingTest, -1);
    EXPECT_EQ(m_World->GetNumFlareQueriesStarted(), 0);
    EXPECT_EQ(m_Render.GetNumParticleEmitters(), 1);
    EXPECT_EQ(m_Emitter->GetNumParticles(), 0) << "released after drawing";

    // The 128th static flare ends the frame's loop: a tested flare after it waits, one before
    // it is processed.
    Visible().ResetCounts();
    for (int i = 0; i < 127; ++i)
        Flare(50.0f, 1.0f, 0x1);
    // Order in the set is what counts here: 127 static flares, this tested one, the 128th static
    // one, then the late one. Tested flares do not add to the 128, otherwise this flare would have
    // used up the last place.
    TerrainWorld::FlareData& early = Flare(50.0f, 1.0f, 0);
    Flare(50.0f, 1.0f, 0x1);
    TerrainWorld::FlareData& late = Flare(50.0f, 1.0f, 0);
    m_World->RenderFlares(2.0f, 0.03f, m_Camera);
    EXPECT_EQ(late.PendingTest, -1);
    EXPECT_EQ(late.Frame, -2) << "not processed";
    EXPECT_NE(early.Frame, -2) << "processed";
}

TEST_F(FramePassTest, EffectsTheCullFoundAreDrawnWithinTheirDistance)
{
    const uint32_t distance = EFFECT_FLAG_CULL_DISTANCE;
    struct Case
    {
        const char* what;
        uint32_t flags;
        // The comparison includes the limit itself: at z = 10 the square is 100, equal to the
        // effect's, and it is still drawn.
        float z; // the camera's distance along z (the effect's squared distance is 100)
        int simulates, renders;
    } cases[] = {
        {"within its distance", distance, 5.0f, 1, 1},
        {"at its distance", distance, 10.0f, 1, 1},
        {"beyond its distance", distance, 50.0f, 1, 0},
        {"beyond, resting while culled", distance | EFFECT_FLAG_CULL_SIMULATE, 50.0f, 0, 0},
        {"without a distance", 0, 50.0f, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Calls calls;
        // Placed by its box, as the cull's effects are (their box is not tested again here).
        auto* effect = new CountingEffect(c.flags | EFFECT_FLAG_CULL_BOX, calls);
        m_World->AddEffect(effect, EFFECT_PLACED);
        auto* record = static_cast<TerrainWorld::EffectData*>(effect->m_WorldData);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->Item.m_Owner, effect);
        Visible().ResetCounts();
        Visible().Add(TERRVIS_EFFECT_CHANNEL, &record->Item);
        m_Camera.SetPosition(Vector3(0.0f, 0.0f, c.z));
        m_World->UpdateEffects(1.0f, 0.03f, m_Camera, false);
        EXPECT_EQ(calls.updates, 1);
        EXPECT_EQ(calls.simulates, c.simulates);
        EXPECT_EQ(calls.renders, c.renders);
        // The set points into the effect's record, so it is emptied before the effect is removed
        // and freed.
        Visible().ResetCounts();
        m_World->RemoveEffect(effect);
        delete effect;
    }
}

TEST_F(FramePassTest, AFlareBackInViewStartsUnseen)
{
    TerrainWorld::FlareData& flare = Flare(100.0f, 1.0f, 0);
    m_World->RenderFlares(1.0f, 0.03f, m_Camera);
    ServeQueries();
    m_World->RenderFlares(1.1f, 0.03f, m_Camera);
    ASSERT_TRUE(Seen(flare));
    // The pass at 1.2 runs with an empty set, which makes the gap. At 1.21 the flare is back, but
    // no ray has been served since, so its earlier visible result must not carry over.
    Visible().ResetCounts();
    m_World->RenderFlares(1.2f, 0.03f, m_Camera);
    Visible().Add(TERRVIS_FLARE_CHANNEL, &flare.Item);
    m_World->RenderFlares(1.21f, 0.03f, m_Camera);
    EXPECT_FALSE(Seen(flare)) << "a frame out of the visible set";
}

} // namespace
} // namespace Vesk
