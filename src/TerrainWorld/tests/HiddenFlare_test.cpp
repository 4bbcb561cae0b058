// A tested flare behind a solid brush: the queued ray from the flare to the eye is answered
// blocked, so the flare is not seen and gets no glow, while one beside the brush is.
#include <gtest/gtest.h>

#include "EffectSystem/ParticleRender.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "TerrainWorld/TWorldCull.h"
#include "TerrainWorld/tests/TraceWorldFixture.h"
#include "Visibility/Camera.h"

namespace Vesk::test
{
namespace
{

class HiddenFlareTest : public TraceWorldTest
{
protected:
    void SetUp() override
    {
        TraceWorldTest::SetUp();
        // A solid cube in the middle of the hall; the eye on one side of it.
        ASSERT_TRUE(LoadHouse({Solid(1, {5, 2, 5})}));
        m_Render.SetMaxParticleEmitters(64);
        m_SavedRender = m_World->m_ParticlesRender;
        m_World->m_ParticlesRender = &m_Render;
        m_Emitter = new FlareParticleEmitter();
        ASSERT_TRUE(m_Emitter->m_OwnMaterial.SetFileName("textures\\flare.dds", false));
        m_World->m_FlareEmitters.AddTail(m_Emitter);
        m_Camera.SetPosition(Vector3(5.0f, 2.0f, 2.0f));
    }
    void TearDown() override
    {
        m_World->m_ParticlesRender = m_SavedRender;
        TraceWorldTest::TearDown();
    }
    TerrainWorld::FlareData* Flare(const Vector3& at)
    {
        const WorldHandle h = m_World->CreateFlare("textures\\flare.dds", at, 0xFFFFFFFFu, 1.0f, 0, 0);
        TerrainWorld::FlareData* f = m_World->GetFlare(h);
        if (f != nullptr)
            m_World->m_ViewFrames[m_World->m_RenderViewFrame].m_Visible.Add(TERRVIS_FLARE_CHANNEL, &f->Item);
        return f;
    }
    static bool Seen(const TerrainWorld::FlareData& f)
    {
        return (f.Flags & TerrainWorld::FlareData::FLARE_TESTED_VISIBLE) != 0;
    }
    // One frame's flare pass, the cull thread's answer to its queries, and the next frame's.
    void TwoFrames(float time)
    {
        m_World->RenderFlares(time, 0.03f, m_Camera);
        EXPECT_GT(m_World->GetNumFlareQueriesStarted(), 0);
        EXPECT_GT(m_World->m_Tracer[1].ProcessQueuedTraces(), 0);
        m_World->RenderFlares(time + 0.1f, 0.03f, m_Camera);
    }

    ParticleRender m_Render;
    ParticleRender* m_SavedRender = nullptr;
    FlareParticleEmitter* m_Emitter = nullptr;
    Camera m_Camera;
};

TEST_F(HiddenFlareTest, AFlareBehindABrushIsAnsweredBlockedAndGetsNoGlow)
{
    TerrainWorld::FlareData* hidden = Flare(Vector3(5.0f, 2.0f, 8.0f));
    ASSERT_NE(hidden, nullptr);
    TwoFrames(1.0f);
    EXPECT_EQ(hidden->PendingTest, -1) << "the answer was collected";
    EXPECT_FALSE(Seen(*hidden));
    EXPECT_EQ(m_Render.GetNumParticleEmitters(), 0) << "no glow drawn";

    // Beside the brush the ray reaches the eye.
    TerrainWorld::FlareData* open = Flare(Vector3(8.5f, 2.0f, 8.0f));
    ASSERT_NE(open, nullptr);
    TwoFrames(2.0f);
    EXPECT_TRUE(Seen(*open));
    EXPECT_FALSE(Seen(*hidden));
    EXPECT_EQ(m_Render.GetNumParticleEmitters(), 1);
}

} // namespace
} // namespace Vesk::test
