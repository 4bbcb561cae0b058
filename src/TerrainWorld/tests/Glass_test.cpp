// Breaking glass: the shards of a triangle and how they cover it, their flight (burst, fall,
// stops where the world is hit), the fade over five seconds, the effect's time step, and the
// world's effect pass driving it to its end.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/gpu/DeviceTestHooks.h"
#include "Core/Rand.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldGlass.h"
#include "World/ITraceCollision.h"
#include "EffectPassFixture.h"
#include "support/LogLines.h"

namespace Vesk
{
namespace
{

// A pane in the x-z plane whose texture coordinates are its position / 10.
GlassTriangle Pane()
{
    GlassTriangle t;
    // Ordered so that Area2 of the pane is positive: 10 * 10 - 0 * 0 = 100.
    const Vector3 corners[3] = {{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f}};
    for (int c = 0; c < 3; ++c)
    {
        t.p[c] = corners[c];
        // Tying the coordinates to the position lets a test check any cut corner without knowing
        // where the cut fell: a corner at x = 2.5 must have u = 0.25.
        t.uv[c][0] = corners[c].x / 10.0f;
        t.uv[c][1] = corners[c].z / 10.0f;
    }
    return t;
}

// Twice the signed area in the x-z plane.
float Area2(const float a[5], const float b[5], const float c[5])
{
    // A corner is five floats: x, y, z, then the two texture coordinates, so 0 and 2 pick the
    // plane of the pane. The sign gives the winding, and a flipped shard would come out negative.
    return (b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2]);
}

// Gives the texture back through Release when the test ends, also when an ASSERT leaves it early.
// It must be declared before the emitter that uses it, so that it is destroyed after it.
class Texture2DRef
{
public:
    Texture2DRef() : m_Texture(new Texture2D()) {}
    ~Texture2DRef() { m_Texture->Release(); }
    Texture* Get() const { return m_Texture; }

private:
    Texture2D* m_Texture;
};

// Answers every ray test with a hit, and counts them.
class WallTrace : public ITraceCollision
{
public:
    // Leaves the output pointers unwritten, so the return value is all that a caller learns about
    // the hit.
    bool TraceRayFiltered(const Vector3&, const Vector3&, float, int32_t, int32_t, const void**, Vector3*,
                          TraceSurfaceFilter, const TraceFilter*) override
    {
        ++m_Traces;
        return true;
    }
    int m_Traces = 0;
};

TEST(GlassEmitter, TwoLevelsMakeSixteenShardsCoveringTheTriangle)
{
    Texture2DRef texture;
    const GlassTriangle pane = Pane();
    GlassParticleEmitter emitter;
    ASSERT_TRUE(emitter.CreateFromTriangles(&pane, 1, Matrix4::IDENTITY, texture.Get(), nullptr, 2, 0xFF804020u));
    // A level cuts a triangle into four, so two levels give 4 * 4 = 16.
    ASSERT_EQ(emitter.GetShards().size(), 16u);
    float area = 0.0f;
    for (const GlassParticleEmitter::Shard& s : emitter.GetShards())
    {
        const float a = Area2(s.corners[0], s.corners[1], s.corners[2]);
        EXPECT_GT(a, 0.0f) << "every piece keeps the pane's winding";
        area += a;
        for (const auto& c : s.corners)
        {
            EXPECT_GE(c[0], -1e-4f);
            EXPECT_GE(c[2], -1e-4f);
            // The long edge of the pane is the line x + z = 10; together with the two lower bounds
            // this keeps a corner inside the triangle.
            EXPECT_LE(c[0] + c[2], 10.0f + 1e-4f) << "inside the pane";
            EXPECT_NEAR(c[3], c[0] / 10.0f, 1e-5f) << "texture coordinates split with the corners";
            EXPECT_NEAR(c[4], c[2] / 10.0f, 1e-5f);
        }
        EXPECT_EQ(s.burstFactor, 1.0f);
        // A shard starts as if it had already fallen for half a second: between 20 and 45 for
        // accelerations of 40 to 90.
        EXPECT_EQ(s.fallSpeed, s.fallAcceleration * 0.5f);
        EXPECT_GE(s.fallAcceleration, 40.0f);
        EXPECT_LE(s.fallAcceleration, 90.0f);
    }
    // The sum alone could hide overlaps that make up for gaps; with the positive areas and the
    // bounds above it supports a full cover.
    EXPECT_NEAR(area, 100.0f, 1e-3f) << "the shards cover the pane exactly (twice its area)";

    // The same emitter is used again. Getting 2 shards and not 18 shows that creating replaces the
    // old ones.
    const GlassTriangle two[2] = {Pane(), Pane()};
    ASSERT_TRUE(emitter.CreateFromTriangles(two, 2, Matrix4::IDENTITY, texture.Get(), nullptr, 0, 0xFFFFFFFFu));
    EXPECT_EQ(emitter.GetShards().size(), 2u) << "no level: one shard per triangle";
    EXPECT_FALSE(emitter.CreateFromTriangles(two, 0, Matrix4::IDENTITY, texture.Get(), nullptr, 2, 0u));
    test::LogLines log;
    EXPECT_FALSE(emitter.CreateFromTriangles(two, 2, Matrix4::IDENTITY, nullptr, nullptr, 2, 0u));
    EXPECT_TRUE(log.Contains("texture"));
}

// The shards are cut and thrown with the engine's generator: the same seed breaks a pane the
// same way.
TEST(GlassEmitter, ASeededBreakRepeats)
{
    Texture2DRef texture;
    const GlassTriangle pane = Pane();
    // Returns the shards by value, because the emitter that holds them ends with the call. Seeding
    // comes first, since the cuts and throws are drawn while the shards are created.
    auto breakPane = [&](uint32_t seed)
    {
        SeedRand(seed);
        GlassParticleEmitter emitter;
        EXPECT_TRUE(emitter.CreateFromTriangles(&pane, 1, Matrix4::IDENTITY, texture.Get(), nullptr, 2, 0u));
        return emitter.GetShards();
    };
    const auto first = breakPane(77);
    // Drawn right after the first break, so it depends on how many numbers the break used.
    // Equality at the end shows that the second break used as many.
    const int32_t next = Rand();
    const auto again = breakPane(77);
    ASSERT_EQ(first.size(), again.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Compared exactly, without a tolerance: the same seed must give the same bits.
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(first[i].corners[c][k], again[i].corners[c][k]);
        EXPECT_EQ(first[i].fallAcceleration, again[i].fallAcceleration);
        EXPECT_EQ(first[i].spinSpeed, again[i].spinSpeed);
        EXPECT_EQ(first[i].burstVelocity.x, again[i].burstVelocity.x);
        EXPECT_EQ(first[i].burstVelocity.z, again[i].burstVelocity.z);
    }
    EXPECT_EQ(Rand(), next) << "the break draws from the engine's sequence";
}

TEST(GlassEmitter, ShardsBurstFallAndStopWhereTheWorldIsHit)
{
    Texture2DRef texture;
    const GlassTriangle pane = Pane();
    GlassParticleEmitter emitter;
    WallTrace wall;
    ASSERT_TRUE(emitter.CreateFromTriangles(&pane, 1, Matrix4::IDENTITY, texture.Get(), nullptr, 2, 0xFFFFFFFFu));
    // The burst fades by 2 per second: 1 - 2 * 0.1 = 0.8 here, and zero after five such updates.
    emitter.Update(nullptr, 0.0f, 0.1f);
    for (const GlassParticleEmitter::Shard& s : emitter.GetShards())
        EXPECT_NEAR(s.burstFactor, 0.8f, 1e-6f);
    for (int i = 0; i < 4; ++i)
        emitter.Update(nullptr, 0.0f, 0.1f);
    for (const GlassParticleEmitter::Shard& s : emitter.GetShards())
    {
        EXPECT_NEAR(s.burstFactor, 0.0f, 1e-6f) << "after five updates of 0.1 s";
        EXPECT_LE(s.fallSpeed, 80.0f);
    }
    // Brings the total to 2.5 s. Even the slowest shard, starting at 20 and gaining 40 per second,
    // would be at 120 by then, so all have met the cap of 80.
    for (int i = 0; i < 20; ++i)
        emitter.Update(nullptr, 0.0f, 0.1f);
    for (const GlassParticleEmitter::Shard& s : emitter.GetShards())
        EXPECT_EQ(s.fallSpeed, 80.0f) << "the fall is capped";

    // Against a wall: at most 8 traces an update, and a shard that hits stops for good.
    ASSERT_TRUE(emitter.CreateFromTriangles(&pane, 1, Matrix4::IDENTITY, texture.Get(), &wall, 2, 0xFFFFFFFFu));
    // A copy, since Update changes the shards in place; the reference taken afterwards sees the
    // new state.
    const auto before = emitter.GetShards();
    emitter.Update(nullptr, 0.0f, 0.1f);
    EXPECT_EQ(wall.m_Traces, 8);
    const auto& after = emitter.GetShards();
    for (size_t i = 0; i < after.size(); ++i)
    {
        // There are 16 shards and 8 traces an update, so the first update reaches indices 0 to 7.
        // The wall stops those, and the rest fly on untested.
        const bool traced = i < 8;
        EXPECT_EQ(after[i].fallAcceleration == 0.0f, traced) << "shard " << i;
        EXPECT_EQ(after[i].corners[0][0] == before[i].corners[0][0] && after[i].corners[0][1] == before[i].corners[0][1],
                  traced && after[i].spinAngle == 0.0f)
            << "a stopped shard does not move";
    }
    emitter.Update(nullptr, 0.0f, 0.1f);
    // The second update spends its 8 traces on the other half: 8 + 8 = 16.
    EXPECT_EQ(wall.m_Traces, 16) << "the stopped ones are not traced again";
    // Two updates of 0.1 s out of five seconds take 0.04. Creating the shards anew must have reset
    // the life, which the 2.5 s above had already halved.
    EXPECT_NEAR(emitter.GetLife(), 0.96f, 1e-6f) << "they fade with the others";
}

TEST(GlassEmitter, VerticesFadeAndStayWithinTheBuffer)
{
    Texture2DRef texture;
    const GlassTriangle pane = Pane();
    GlassParticleEmitter emitter;
    ASSERT_TRUE(emitter.CreateFromTriangles(&pane, 1, Matrix4::IDENTITY, texture.Get(), nullptr, 2, 0x80102030u));
    // Room for exactly 16 shards of three vertices.
    GlassParticleEmitter::Vertex vertices[48];
    EXPECT_EQ(emitter.WriteVertices(vertices, 48), 48);
    EXPECT_EQ(vertices[0].color, 0x80102030u);
    {
        test::LogLines log;
        // 31 vertices hold ten shards and one spare vertex, so 30 are written and the shortage is
        // logged.
        EXPECT_EQ(emitter.WriteVertices(vertices, 31), 30) << "whole shards only";
        EXPECT_TRUE(log.Contains("16 shards, the render buffer holds 10"));
    }
    emitter.Update(nullptr, 0.0f, 2.5f);
    EXPECT_EQ(emitter.WriteVertices(vertices, 48), 48);
    // The top byte of the color is the alpha: 0x80 is 128, and half of it is 64.
    EXPECT_EQ(vertices[0].color >> 24, 64u) << "half the life, half the alpha";
    // 2.5 + 2.6 = 5.1 s, just past the end of the life.
    emitter.Update(nullptr, 0.0f, 2.6f);
    EXPECT_EQ(emitter.WriteVertices(vertices, 48), 0) << "nothing is drawn once the life is spent";
}

using GlassWorldTest = test::EffectPassTest;

TEST_F(GlassWorldTest, TheEffectPassMovesTheShardsAndEndsThePaneAfterFiveSeconds)
{
    Texture2DRef texture;
    const GlassTriangle pane = Pane();
    auto* glass = new GlassEffect();
    ASSERT_TRUE(glass->Create(&pane, 1, Matrix4::IDENTITY, texture.Get(), m_World, 2, 0xFFFFFFFFu));
    EXPECT_EQ(glass->GetDefinition(), nullptr);
    // The world drives the effect from here on, and the test does not delete it.
    m_World->AddEffect(glass, EFFECT_GLOBAL);
    const float y0 = glass->GetEmitter().GetShards()[0].corners[0][1];

    // The step comes from the difference between two update times. The first update has no earlier
    // time, so its step is 0 although 0.03 is passed in.
    float t = 10.0f;
    m_World->UpdateEffects(t, 0.03f, m_Camera, false);
    EXPECT_EQ(glass->GetTimeStep(), 0.0f) << "the first update has no step";
    EXPECT_EQ(m_Render.GetNumCustomEmitters(), 1) << "the emitter draws itself";
    for (int frame = 0; frame < 10; ++frame)
        m_World->UpdateEffects(t += 0.1f, 0.1f, m_Camera, false);
    EXPECT_NEAR(glass->GetTimeStep(), 0.1f, 1e-4f);
    EXPECT_NE(glass->GetEmitter().GetShards()[0].corners[0][1], y0) << "the shards fly";

    // Counts the ten frames already run. The limit of 100 ends the loop if the pane is never
    // retired.
    int frames = 10;
    while (m_World->m_GlobalEffects.BeginIt != nullptr && frames < 100)
    {
        m_World->UpdateEffects(t += 0.1f, 0.1f, m_Camera, false);
        ++frames;
    }
    EXPECT_EQ(m_World->m_GlobalEffects.BeginIt, nullptr) << "finished and retired";
    // Five seconds in steps of 0.1 are 50 frames; one either way allows for the rounding that
    // builds up in t.
    EXPECT_GE(frames, 49);
    EXPECT_LE(frames, 51) << "about five seconds";
}


TEST_F(GlassWorldTest, ABrokenPaneDrawsItsShardsUntilTheyAreGone)
{
    Texture2DRef texture;
    const GlassTriangle pane = Pane();
    auto* glass = new GlassEffect();
    ASSERT_TRUE(glass->Create(&pane, 1, Matrix4::IDENTITY, texture.Get(), m_World, 2, 0xFFFFFFFFu));
    m_World->AddEffect(glass, EFFECT_GLOBAL);
    GlassParticleEmitter& emitter = glass->GetEmitter();
    m_Camera.SetProjection(1.2f, 0.75f, 0.5f, 500.0f);

    // One frame's effect pass and particle step; the draws of a triangle list of 16 shards.
    float t = 10.0f;
    auto frame = [&]()
    {
        // Reset at the start, so the value returned belongs to this frame alone.
        Gpu::ResetDeviceCallCounts();
        m_Server->BeginFrame();
        // Must come before RenderParticles: the effect pass is what registers the emitter for
        // drawing.
        m_World->UpdateEffects(t += 0.1f, 0.1f, m_Camera, false);
        const TWorldFloat4 fog{0.0f, 0.0f, 0.0f, 1.0f};
        m_World->RenderParticles(m_Camera, nullptr, fog, ParticleRender::LIST_MAIN);
        m_Server->EndFrame();
        return Gpu::GetDeviceCallCount(Gpu::DeviceCall::DrawPrimitive);
    };
    // One draw call covers all 16 shards.
    EXPECT_EQ(frame(), 1u);
    EXPECT_EQ(emitter.GetNumDraws(), 1);
    EXPECT_EQ(frame(), 1u) << "every frame";
    // The two frames drawn above are already counted; the loop adds a frame when it made a draw
    // call.
    int32_t drawnFrames = 2;
    while (m_World->m_GlobalEffects.BeginIt != nullptr && drawnFrames < 100)
        drawnFrames += frame() > 0 ? 1 : 0;
    EXPECT_EQ(m_World->m_GlobalEffects.BeginIt, nullptr);
    EXPECT_GE(drawnFrames, 48);
    EXPECT_LE(drawnFrames, 51) << "about five seconds";
    // One more frame after the effect has left the list, to show that no draw stays behind.
    EXPECT_EQ(frame(), 0u) << "gone";
}

} // namespace
} // namespace Vesk
