// The demo effects from the data builder's writers: they load, the plume loops with both its
// systems, the burst fills its ring at once and finishes, the library gives its two, and a run
// seeded from a fixed clock repeats exactly.
#include "effects/EffectDemo.h"

#include "EffectSystem/IParticleEmitter.h"
#include "EffectSystem/IParticleSystem.h"
#include "EffectSystem/ParticleMaterial.h"
#include "EffectSystem/tests/EffectTestSupport.h"
#include "game/DemoScale.h"
#include "resvault/resvault.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace Vesk
{
namespace
{

namespace ew = effectwriters;

// Adds one helper to the manager fixture: it drives an effect as a game loop would, Update before
// Simulate, and hands back copies of the live particles for the tests to measure.
class EffectDemoTest : public test::EffectManagerTest
{
protected:
    // Runs an effect for the given number of frames of 1/30 s; returns the live particles of
    // its emitters, in order.
    static std::vector<Particle> Run(IEffect* e, int frames)
    {
        // The bound is inclusive, so Run(e, 0) still does one update at time 0, and 200 frames
        // take 201 updates. That first update starts the clock of a new effect with a step of one
        // frame.
        for (int f = 0; f <= frames; ++f)
        {
            e->Update(float(f) / 30.0f);
            e->Simulate(float(f) / 30.0f);
        }
        // Copies stay valid after the effect is given back, which the repeat test relies on. Their
        // Next pointers still lead into the emitters' own lists and must not be followed.
        std::vector<Particle> out;
        auto* s = static_cast<EffectStandart*>(e);
        for (int32_t i = 0; i < s->GetNumEmitters(); ++i)
            for (Particle* p = s->GetEmitter(i)->GetParticles(); p != nullptr; p = p->Next)
                out.push_back(*p);
        return out;
    }
};

TEST_F(EffectDemoTest, ThePlumeLoopsWithBothItsSystems)
{
    // Made before the load so that it catches warnings from it.
    test::LogLines log;
    EffectInterfaceStd* plume = Load(ew::DemoPlumeEffect(), ew::kDemoPlumeName);
    ASSERT_NE(plume, nullptr);
    EXPECT_FALSE(log.Contains("WARNING: "));
    ASSERT_EQ(plume->GetNumParticleSystems(), 2);
    EXPECT_EQ(plume->GetParticleSystem(1)->GetMaterial().GetNumFrames(), 4) << "the flame's flip-book";
    const Matrix4 at = Matrix4::IDENTITY;
    IEffect* e = m_Manager->CreateEffectByName("plume", &at, nullptr);
    ASSERT_NE(e, nullptr);
    // A clock that never wrapped would stand near 200 here. A time below 90 without the finished
    // flag shows looping, since an effect that merely stopped at its duration would be flagged.
    const std::vector<Particle> particles = Run(e, 200);
    EXPECT_FALSE(e->IsFinished());
    EXPECT_LT(static_cast<EffectStandart*>(e)->GetTime(), 90.0f);
    auto* s = static_cast<EffectStandart*>(e);
    EXPECT_GT(s->GetEmitter(0)->GetNumParticles(), 10);
    EXPECT_GT(s->GetEmitter(1)->GetNumParticles(), 3);
    // One particle above the height is enough; new ones near the source are expected to be lower.
    bool rose = false;
    for (const Particle& p : particles)
        rose = rose || p.Pos.y > 1.2f * kDemoScale;
    EXPECT_TRUE(rose) << "the smoke rises";
    e->DeleteThis();
}

TEST_F(EffectDemoTest, TheBurstFillsItsRingAtOnceAndFinishes)
{
    ASSERT_NE(Load(ew::DemoBurstEffect(), ew::kDemoBurstName), nullptr);
    // Placed away from the origin, so a ring that ignored the effect's transform would fail the
    // distance check.
    const float x = 3.0f * kDemoScale, z = 4.0f * kDemoScale;
    Matrix4 at = Matrix4::IDENTITY;
    at.SetRow(3, {x, 0, z});
    IEffect* e = m_Manager->CreateEffectByID(ew::EffectID(ew::kDemoBurstID), &at, nullptr);
    ASSERT_NE(e, nullptr);
    // A single update with a step of one frame must already give all 24 particles.
    const std::vector<Particle> first = Run(e, 0);
    ASSERT_EQ(first.size(), 24u);
    // Measures the distance in the ground plane from the effect's own position; height is not
    // checked. The tolerance grows with the demo scale, as the radius does.
    for (const Particle& p : first)
        EXPECT_NEAR(std::hypot(p.Pos.x - x, p.Pos.z - z), 0.3f * kDemoScale, 1e-4f * kDemoScale)
            << "on the ring round the effect";
    // Goes on with the same effect. Its last time was 0, so the repeated frame 0 adds a step of
    // zero and does not restart the clock, which then runs to about 46 frames and has to pass the
    // burst's duration.
    Run(e, 46);
    EXPECT_TRUE(e->IsFinished());
    e->DeleteThis();
}

TEST_F(EffectDemoTest, TheLibraryGivesItsTwoEffects)
{
    const ew::Bytes lib = ew::DemoEffectLibrary();
    // The memory file gets a heap block of its own, which the test does not free itself.
    void* block = std::malloc(lib.size());
    std::memcpy(block, lib.data(), lib.size());
    ASSERT_TRUE(VFS_AddMemoryFile("demo.vefl", block, int(lib.size())));
    IFileStream* s = VFS_OpenFile("demo.vefl", VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(m_Manager->LoadEffectLibrary(s, 5, false), 2);
    // The stream is closed before the file behind it is removed; the definitions must not depend
    // on either afterwards.
    VFS_CloseFile(s);
    VFS_RemoveMemoryFile("demo.vefl", 1);
    // One effect is looked up by name and the other by identifier, so both keys are checked for
    // library entries.
    EXPECT_NE(m_Manager->FindDefinitionByName("Sparks"), nullptr);
    EXPECT_NE(m_Manager->FindDefinition(ew::EffectID(ew::kDemoGlowID)), nullptr);
}

TEST_F(EffectDemoTest, ARunFromOneSeedRepeats)
{
    // Each run gets a new manager and loads the plume again, so no particles, cached emitters or
    // definitions carry over from the run before.
    auto run = [&](uint32_t earlierSeed)
    {
        delete m_Manager;
        SeedRand(earlierSeed); // the manager seeds again from the fixed clock
        m_Manager = new EffectManager();
        EXPECT_NE(Load(ew::DemoPlumeEffect(), ew::kDemoPlumeName), nullptr);
        const Matrix4 at = Matrix4::IDENTITY;
        IEffect* e = m_Manager->CreateEffectByID(ew::EffectID(ew::kDemoPlumeID), &at, nullptr);
        std::vector<Particle> particles = Run(e, 60);
        e->DeleteThis();
        return particles;
    };
    // The earlier seeds differ on purpose: if the manager did not seed again, the two runs would
    // draw different random numbers.
    const std::vector<Particle> a = run(1), b = run(2);
    // Equal sizes make the index valid for both lists, and the check for an empty list keeps the
    // loop from passing without comparing anything.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Compared exactly, without a tolerance, since the same seed and the same steps must give
        // the same bits.
        EXPECT_EQ(a[i].Pos, b[i].Pos) << i;
        EXPECT_EQ(std::memcmp(a[i].Color, b[i].Color, 4), 0) << i;
        EXPECT_EQ(a[i].Size, b[i].Size) << i;
    }
}

// Makes the folder if needed and overwrites a file of the same name, so running the test again is
// harmless.
void WriteSeed(const std::filesystem::path& dir, const std::string& name, const ew::Bytes& bytes)
{
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << name;
}

TEST(EffectFuzzSeeds, WritesSeeds)
{
    const std::filesystem::path root(VESK_FUZZ_SEED_DIR);
    const ew::Bytes plume = ew::DemoPlumeEffect(), burst = ew::DemoBurstEffect();
    // The first half of a good file: its start is valid and the data then breaks off.
    ew::Bytes cut(plume.begin(), plume.begin() + std::ptrdiff_t(plume.size() / 2));
    WriteSeed(root / "effect_file", "plume.vef", plume);
    WriteSeed(root / "effect_file", "burst.vef", burst);
    WriteSeed(root / "effect_file", "cut.vef", cut);
    WriteSeed(root / "effect_file", "empty.vef", ew::StdEffectFile(1, ew::StdEffectDesc{}));
    // The library target runs the entries named a, b and c.
    WriteSeed(root / "effect_library", "two.vefl", ew::EffectLibrary({{"a", plume}, {"b", burst}}));
    // The broken entry comes first, so the reader has to get past a failure to reach the good one.
    WriteSeed(root / "effect_library", "broken.vefl", ew::EffectLibrary({{"a", cut}, {"c", burst}}));
    WriteSeed(root / "effect_library", "demo.vefl", ew::DemoEffectLibrary());
}

} // namespace
} // namespace Vesk
