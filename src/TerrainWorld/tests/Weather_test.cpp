// Rain and snow: the eased centre, the streak limit, the rings' drop limit, the camera looking
// down, the cancel areas (nearest wins, at most 64) and snow's parameter prefixes.
#include <gtest/gtest.h>

#include <vector>

#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "EffectPassFixture.h"
#include "ImageWriter.h"
#include "World/INode.h"
#include "TerrainWorld/TerrainEffect.h"
#include "Visibility/Camera.h"
#include "support/LogLines.h"

namespace Vesk::test
{
namespace
{

std::unique_ptr<RainEffect> MakeRain()
{
    auto rain = std::make_unique<RainEffect>(nullptr, nullptr);
    EXPECT_TRUE(rain->Initialize());
    return rain;
}

TEST(Weather, TheCentreFollowsSmallMovesGlidesOverMiddleOnesAndJumpsFar)
{
    const struct
    {
        float move;
        bool glides;
    } cases[] = {{2.0f, false}, {10.0f, true}, {60.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.move);
        WeatherCentre centre;
        EXPECT_EQ(centre.Step({0, 0, 0}, 0.1f).x, 0.0f);
        const Vector3 used = centre.Step({c.move, 0, 0}, 0.1f);
        if (!c.glides)
        {
            EXPECT_EQ(used.x, c.move);
            continue;
        }
        EXPECT_FLOAT_EQ(used.x, c.move * 0.1f); // the blend starts at the step
        EXPECT_FLOAT_EQ(centre.Step({c.move, 0, 0}, 0.1f).x, c.move * 0.3f);
        // About half a second later it has arrived.
        for (int32_t i = 0; i < 4; ++i)
            centre.Step({c.move, 0, 0}, 0.1f);
        EXPECT_EQ(centre.Step({c.move, 0, 0}, 0.1f).x, c.move);
        EXPECT_FALSE(centre.Blending);
    }
}

TEST(Weather, RainKeepsOneStreakFewerThanItsParticles)
{
    SeedRand(3);
    auto rain = MakeRain();
    rain->SetValues("EmitNumber", std::vector<float>{200000.0f}.data(), 1);
    rain->SetValues("Lifetime", std::vector<float>{100.0f}.data(), 1);
    for (int32_t i = 0; i < 3; ++i)
        rain->UpdateWeather({0, 0, 0}, 0.25f, nullptr);
    EXPECT_EQ(rain->m_RainEmitter.GetNumParticles(), 29999);
    // Streaks start 100 up on the ring and fall.
    const Particle* p = rain->m_RainEmitter.GetParticles();
    ASSERT_NE(p, nullptr);
    EXPECT_LT(p->Pos.y, 100.0f);
}

// A cancel area near the cloud that no streak reaches: every streak is tested against it, and
// must still move and be placed exactly as the streaks of a cloud with nothing to hide them.
TEST(Weather, RainStreaksMoveAlikeWithAndWithoutACancelAreaNearby)
{
    auto run = [](bool withArea)
    {
        SeedRand(9);
        auto rain = MakeRain();
        rain->SetValues("Lifetime", std::vector<float>{100.0f}.data(), 1);
        if (withArea)
        {
            const float ground[6] = {-1, -60, -1, 1, -50, 1};
            EXPECT_TRUE(rain->SetValues("CancelArea", ground, 6));
        }
        for (int32_t i = 0; i < 4; ++i)
            rain->UpdateWeather({0, 0, 0}, 0.1f, nullptr);
        EXPECT_EQ(rain->m_RainEmitter.CancelArea != nullptr, withArea);
        std::vector<float> streaks;
        for (const Particle* p = rain->m_RainEmitter.GetParticles(); p != nullptr; p = p->Next)
            streaks.insert(streaks.end(), {p->Pos.x, p->Pos.y, p->Pos.z, p->RenderPos.x, p->RenderPos.y,
                                           p->RenderPos.z, p->Life, float(p->Color[3])});
        return streaks;
    };
    const std::vector<float> open = run(false);
    ASSERT_GT(open.size(), 8u * 100u);
    EXPECT_LT(open[1], 100.0f); // the first streak has fallen
    EXPECT_EQ(open, run(true));
}

// A step moves every live streak by its velocity and the distortion scaled by the table's next
// triple, the triples taken in turn from where the step's start draws.
TEST(Weather, RainStreaksMoveByTheVelocityAndTheTablesTriplesInTurn)
{
    SeedRand(11);
    auto rain = MakeRain();
    rain->SetValues("Lifetime", std::vector<float>{100.0f}.data(), 1);
    rain->UpdateWeather({0, 0, 0}, 0.1f, nullptr);
    const RainEmitter& e = rain->m_RainEmitter;
    std::vector<Vector3> before;
    for (const Particle* p = e.GetParticles(); p != nullptr; p = p->Next)
        before.push_back(p->Pos);
    ASSERT_GT(before.size(), 100u);
    WeatherRandom random = e.Random;
    SeedRand(12);
    rain->UpdateWeather({0, 0, 0}, 0.1f, nullptr);
    SeedRand(12);
    random.Start(); // the step's first draw
    const Particle* p = e.GetParticles();
    for (size_t i = 0; i < before.size(); ++i, p = p->Next)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(p, nullptr);
        const Vector3 r = random.Next();
        Vector3 want = before[i];
        want.x += (e.Distortion.x * r.x + e.Velocity.x) * 0.1f;
        want.y += (e.Distortion.y * r.y + e.Velocity.y) * 0.1f;
        want.z += (e.Distortion.z * r.z + e.Velocity.z) * 0.1f;
        EXPECT_EQ(p->Pos.x, want.x);
        EXPECT_EQ(p->Pos.y, want.y);
        EXPECT_EQ(p->Pos.z, want.z);
        EXPECT_EQ(p->RenderPos.y, e.Center.y + want.y);
    }
    EXPECT_EQ(e.Random.Index, random.Index) << "the step keeps where the triples stopped";
}

TEST(Weather, RingsAndDropsFollowTheDropLimit)
{
    SeedRand(4);
    const struct
    {
        float limit;
        int32_t rings;
    } cases[] = {{0.0f, 0}, {3.0f, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.limit);
        auto rain = MakeRain();
        rain->SetValues("DropLimit", &c.limit, 1);
        rain->UpdateWeather({0, 0, 0}, 0.25f, nullptr); // 25 rings wanted by the rate
        EXPECT_EQ(rain->m_GroundEmitter.GetNumParticles(), c.rings);
        EXPECT_EQ(rain->m_DropEmitter.GetNumParticles(), c.rings);
        if (c.rings > 0)
        {
            // No ground below: the ring is out of sight, its drop sits on it.
            EXPECT_EQ(rain->m_GroundEmitter.GetParticles()->Pos.y, -1000000.0f);
            EXPECT_NEAR(rain->m_DropEmitter.GetParticles()->RenderPos.y, -1000000.0f, 1.0f);
            // A step later the drops have grown toward their birth size by their age.
            rain->UpdateWeather({0, 0, 0}, 0.05f, nullptr);
            int32_t aged = 0;
            for (const Particle* p = rain->m_DropEmitter.GetParticles(); p != nullptr; p = p->Next)
                if (p->Life < p->LifeTotal)
                {
                    ++aged;
                    EXPECT_NEAR(p->Size, (1.0f - p->Life / p->LifeTotal) * p->BirthPos.x, 1e-5f);
                    EXPECT_GT(p->Size, 0.0f);
                }
            EXPECT_GT(aged, 0);
        }
    }
}

// The rings and their drops are drawn only while the drop limit is on, even when rings are still
// alive from before; all three are added over the scene in the main list.
TEST(Weather, TheRainIsQueuedAddedInTheMainListRingsOnlyWithADropLimit)
{
    SeedRand(6);
    auto rain = MakeRain();
    const float three = 3.0f, off = 0.0f;
    rain->SetValues("DropLimit", &three, 1);
    rain->UpdateWeather({0, 0, 0}, 0.25f, nullptr);
    ParticleRender render;
    render.SetMaxParticleEmitters(32);
    rain->Render(&render);
    ASSERT_EQ(render.GetNumParticleEmitters(), 3);
    EXPECT_EQ(render.GetNumSecondEmitters(), 0);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(render.GetEmitter(ParticleRender::LIST_MAIN, i)->GetMaterial()->GetBlendType(),
                  uint32_t(ParticleMaterial::BLEND_ADDITIVE));
    rain->SetValues("DropLimit", &off, 1);
    ASSERT_GT(rain->m_GroundEmitter.GetNumParticles(), 0);
    render.ResetQueues(false);
    rain->Render(&render);
    EXPECT_EQ(render.GetNumParticleEmitters(), 1) << "the streaks alone";
    EXPECT_EQ(render.GetEmitter(ParticleRender::LIST_MAIN, 0), &rain->m_RainEmitter);
}

TEST(Weather, ACameraLookingDownTurnsTheStreaksUpright)
{
    auto rain = MakeRain();
    Camera camera;
    camera.SetProjection(1.0f, 1.0f, 0.5f, 100.0f);
    camera.SetPosition({0, 0, 0});
    camera.SetTarget({0.0f, -10.0f, 0.1f});
    camera.Update();
    ASSERT_LT(camera.GetDirection().y, -0.7f);
    rain->UpdateWeather({0, 0, 0}, 0.1f, &camera);
    EXPECT_FALSE(rain->m_RainEmitter.IsBillboard());
    camera.SetTarget({0.0f, 0.0f, 10.0f});
    camera.Update();
    rain->UpdateWeather({0, 0, 0}, 0.1f, &camera);
    EXPECT_TRUE(rain->m_RainEmitter.IsBillboard());
}

TEST(Weather, CancelAreasNearestWinsAndStopAtSixtyFour)
{
    SeedRand(6);
    auto rain = MakeRain();
    const float far[6] = {40, -10, 40, 60, 10, 60};
    const float near[6] = {-75, -10, -75, 75, 10, 75}; // a porch over the whole ring
    const float away[6] = {500, 0, 500, 510, 10, 510};
    EXPECT_TRUE(rain->SetValues("CancelArea", far, 6));
    EXPECT_TRUE(rain->SetValues("CancelArea", near, 6));
    EXPECT_TRUE(rain->SetValues("CancelArea", away, 6));
    EXPECT_EQ(NearestCancelArea(rain->m_CancelAreas, {0, 0, 0}, 71.0f), &rain->m_CancelAreas[1]);
    EXPECT_EQ(NearestCancelArea(rain->m_CancelAreas, {0, 500, 0}, 71.0f), nullptr);
    // The streaks that reach the porch die.
    rain->SetValues("Velocity", std::vector<float>{0.0f, -400.0f, 0.0f}.data(), 3);
    rain->SetValues("Lifetime", std::vector<float>{10.0f}.data(), 1);
    for (int32_t i = 0; i < 4; ++i)
        rain->UpdateWeather({0, 0, 0}, 0.25f, nullptr);
    int32_t insideAlive = 0;
    for (const Particle* p = rain->m_RainEmitter.GetParticles(); p != nullptr; p = p->Next)
        if (p->RenderPos.y < 10.0f && p->Life > 0.0f)
            ++insideAlive;
    EXPECT_EQ(insideAlive, 0);
    EXPECT_GT(rain->m_RainEmitter.GetNumParticles(), 0);
    LogLines log;
    for (int32_t i = 3; i < 64; ++i)
        EXPECT_TRUE(rain->SetValues("CancelArea", away, 6));
    EXPECT_FALSE(rain->SetValues("CancelArea", away, 6));
    EXPECT_EQ(rain->m_CancelAreas.size(), 64u);
    EXPECT_TRUE(log.Contains("WARNING: Rain keeps at most 64 cancel areas"));
}

TEST(Weather, RainParametersByExactName)
{
    auto rain = MakeRain();
    const float size = 3.0f, alpha = 300.0f;
    EXPECT_TRUE(rain->SetValues("Size", &size, 1));
    EXPECT_EQ(rain->m_RainEmitter.CullRadius, 73.0f);
    EXPECT_TRUE(rain->SetValues("Alpha", &alpha, 1));
    EXPECT_EQ(rain->m_RainEmitter.Alpha, 300 & 0xFF);
    EXPECT_FALSE(rain->SetValues("size", &size, 1));
    EXPECT_FALSE(rain->SetValues("Velocity", &size, 1)); // three values needed
    const float on = 1.0f;
    EXPECT_TRUE(rain->SetValues("UseCamera", &on, 1));
    EXPECT_TRUE(rain->m_UseCamera);
}

TEST(Weather, SnowPrefixesPickTheEmitter)
{
    SnowEffect snow(nullptr, nullptr);
    ASSERT_TRUE(snow.Initialize());
    EXPECT_FLOAT_EQ(snow.m_MistEmitter.CullRadius, 78.5f);
    EXPECT_FLOAT_EQ(snow.m_FlakeEmitter.CullRadius, 70.2f) << "20 + 50 + the flakes' size 0.2";
    const struct
    {
        const char* name;
        int32_t flakes, mist; // the alphas after setting 9
    } cases[] = {{"snow.Alpha", 9, 64}, {"xSnow.Alpha", 9, 64}, {"mist.Alpha", 64, 9},
                 {"m.Alpha", 64, 9},    {"Alpha", 64, 64},      {"snow.alpha", 64, 64}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        snow.m_FlakeEmitter.Alpha = snow.m_MistEmitter.Alpha = 64;
        const float nine = 9.0f;
        snow.SetValues(c.name, &nine, 1);
        EXPECT_EQ(snow.m_FlakeEmitter.Alpha, c.flakes);
        EXPECT_EQ(snow.m_MistEmitter.Alpha, c.mist);
    }
    // A mist turned off is not stepped: its puffs stay as they are.
    snow.m_FlakeEmitter.Alpha = snow.m_MistEmitter.Alpha = 64;
    for (int32_t i = 0; i < 59; ++i)
        snow.UpdateWeather({0, 0, 0}, 0.05f, nullptr);
    const int32_t puffs = snow.m_MistEmitter.GetNumParticles();
    EXPECT_GT(puffs, 900); // about 2.95 s at 350 a second
    EXPECT_GT(snow.m_FlakeEmitter.GetNumParticles(), 2800);
    const Vector3 at = snow.m_MistEmitter.GetParticles()->Pos;
    const float off = 0.0f;
    snow.SetValues("mist.Alpha", &off, 1);
    snow.UpdateWeather({0, 0, 0}, 0.05f, nullptr);
    EXPECT_EQ(snow.m_MistEmitter.GetNumParticles(), puffs);
    EXPECT_EQ(snow.m_MistEmitter.GetParticles()->Pos.x, at.x);
}

using WeatherWorldTest = EffectPassTest;

TEST_F(WeatherWorldTest, TheWorldMakesOneOfEachStepsThemAroundTheirNodeAndDeletesThem)
{
    INode node;
    EXPECT_EQ(m_World->CreateEffect("RAIN", nullptr, nullptr, 0, 0), nullptr) << "a node is needed";
    IEffect* rain = m_World->CreateEffect("RAIN", nullptr, &node, 0, 0);
    ASSERT_NE(rain, nullptr);
    EXPECT_EQ(m_World->CreateEffect("RAIN", nullptr, &node, 0, 0), rain) << "one rain";
    EXPECT_EQ(m_World->FindEffect(WEATHER_RAIN), rain);
    EXPECT_EQ(m_World->FindEffect(WEATHER_SNOW), nullptr);
    IEffect* snow = m_World->CreateEffect("SNOW", nullptr, &node, 0, 0);
    ASSERT_NE(snow, nullptr);
    EXPECT_GT(static_cast<SnowEffect*>(snow)->m_FlakeEmitter.GetNumParticles(), 2800)
        << "three seconds of snow";

    // The frame's driver steps and queues them: rain around the camera when it asks.
    auto* r = static_cast<RainEffect*>(rain);
    const float on = 1.0f;
    r->SetValues("UseCamera", &on, 1);
    m_Camera.SetPosition(Vector3(50.0f, 2.0f, 5.0f));
    m_World->UpdateWeatherEffects(0.1f, &m_Camera);
    EXPECT_EQ(r->m_Centre.Smoothed.x, 50.0f);
    EXPECT_EQ(m_Render.GetNumParticleEmitters(), 3) << "the streaks, the flakes and the mist";

    rain->DeleteThis();
    EXPECT_EQ(m_World->FindEffect(WEATHER_RAIN), nullptr);
    EXPECT_EQ(m_World->FindEffect(WEATHER_SNOW), snow);
    // The rest goes with the world.
}

// Nothing else loads the weather's pictures: each material has its texture from the moment the
// world makes the effect, and one whose file is missing is named in the log (and draws with none).
TEST_F(WeatherWorldTest, TheWeathersMaterialsHaveTheirTexturesOnceMade)
{
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 20);
    const char* before = GetRootPath("textures");
    const std::string previous = before != nullptr ? before : "";
    GetRootServer()->SetRootPath("textures", "gfx/");
    const std::string dds = imagewriter::Dds(
        imagewriter::MakeDds(imagewriter::DdsKind::Texture, imagewriter::DdsFormat::A8R8G8B8, 4, 4, 1, 1),
        [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0x80FFFFFFu; });
    std::vector<std::unique_ptr<MemoryWorldFile>> files;
    for (const char* name : {"gfx/Effects\\rain2.dds", "gfx/Effects\\waterring.dds", "gfx/Effects\\smokes.dds"})
        files.push_back(std::make_unique<MemoryWorldFile>(name, worldfile::Bytes(dds.begin(), dds.end()), false));
    {
        LogLines log;
        INode node;
        auto* rain = static_cast<RainEffect*>(m_World->CreateEffect("RAIN", nullptr, &node, 0, 0));
        auto* snow = static_cast<SnowEffect*>(m_World->CreateEffect("SNOW", nullptr, &node, 0, 0));
        ASSERT_NE(rain, nullptr);
        ASSERT_NE(snow, nullptr);
        EXPECT_NE(rain->m_RainEmitter.Material.GetTexture(), nullptr);
        EXPECT_NE(rain->m_GroundEmitter.Material.GetTexture(), nullptr);
        EXPECT_NE(snow->m_MistEmitter.Material.GetTexture(), nullptr);
        EXPECT_EQ(rain->m_DropEmitter.Material.GetTexture(), nullptr);
        EXPECT_EQ(snow->m_FlakeEmitter.Material.GetTexture(), nullptr);
        EXPECT_TRUE(log.Contains("waterdrop.dds")) << "the missing drop picture is named";
        EXPECT_TRUE(log.Contains("snow.tga"));
        EXPECT_FALSE(log.Contains("rain2.dds"));
        rain->DeleteThis();
        snow->DeleteThis();
    }
    GetRootServer()->SetRootPath("textures", before != nullptr ? previous.c_str() : nullptr);
}

// With the cloud reaching a room, the streaks that touch the room die where they are drawn, and
// the cancel area no longer counts for them.
TEST_F(WeatherWorldTest, NearARoomTheStreaksInsideItDieAndTheCancelAreaIsLeftToTheRoom)
{
    SeedRand(11);
    INode node;
    auto* rain = static_cast<RainEffect*>(m_World->CreateEffect("RAIN", nullptr, &node, 0, 0));
    ASSERT_NE(rain, nullptr);
    const float many = 200000.0f, life = 100.0f, porch[6] = {20, -50, 20, 60, 50, 60};
    rain->SetValues("EmitNumber", &many, 1);
    rain->SetValues("Lifetime", &life, 1);
    ASSERT_TRUE(rain->SetValues("CancelArea", porch, 6));
    const Box3 cancel{{20, -50, 20}, {60, 50, 60}};
    auto touches = [](const Particle& p, const Box3& b)
    {
        return p.RenderPos.x + p.Size >= b.min.x && p.RenderPos.x - p.Size <= b.max.x &&
               p.RenderPos.y + p.Size >= b.min.y && p.RenderPos.y - p.Size <= b.max.y &&
               p.RenderPos.z + p.Size >= b.min.z && p.RenderPos.z - p.Size <= b.max.z;
    };
    int32_t killed = 0, inRoom = 0, inCancel = 0;
    for (int32_t step = 0; step < 12; ++step) // the streaks born at 100 fall 15 a step
    {
        rain->UpdateWeather({30, 2, 5}, 0.1f, nullptr); // the ring from 20 to 70 out reaches the room
        for (const Particle* p = rain->m_RainEmitter.GetParticles(); p != nullptr; p = p->Next)
        {
            const Box3 box{{p->RenderPos.x - p->Size, p->RenderPos.y - p->Size, p->RenderPos.z - p->Size},
                           {p->RenderPos.x + p->Size, p->RenderPos.y + p->Size, p->RenderPos.z + p->Size}};
            const bool room = m_World->BoxTouchesVisArea(box);
            if (p->Life == 0.0f && p->Color[3] == 0)
                ++killed;
            else if (room)
                ++inRoom;
            else if (touches(*p, cancel))
                ++inCancel;
        }
    }
    EXPECT_GT(killed, 0);
    EXPECT_EQ(inRoom, 0) << "no live streak touches the room";
    EXPECT_GT(inCancel, 0) << "with the cloud at a room, streaks in the cancel area live on";
    rain->DeleteThis();
}

} // namespace
} // namespace Vesk::test
