// Particle systems and emitters: loading within the chunk, the pools, births by shape and rate,
// strength, aging, frames and reproducible runs.
#include "ParticleTestSupport.h"

#include <cstring>

#include "support/LogLines.h"

using namespace Vesk;
using namespace Vesk::test;

namespace
{

// Update takes the placement through a pointer, so the tests pass the address of this one named
// matrix instead of a temporary.
const Matrix4 kIdentity = Matrix4::IDENTITY;

// A system of every part: both track words, every track, an emit array, frames and a name of
// more than 31 characters.
ew::ParticleSystemDesc FullDesc()
{
    // Nearly every field gets a value of its own, so that a loader that swaps two fields or skips
    // one shows up in the checks of the load test.
    ew::ParticleSystemDesc d;
    d.numParticles = 24;
    d.flags = ParticleSystemStd::PSF_WORLD_SPACE | ParticleSystemStd::PSF_LOCAL_MATRIX |
              ParticleSystemStd::PSF_ROTATION_TRACK | ParticleSystemStd::PSF_ROTATE_Y;
    // 34 characters long; the name field keeps 31, so the last three, "ame", are cut off.
    d.name = "a particle system with a long name";
    d.power = 0.75f;
    d.emitRate = 2.5f;
    d.reserved = 0xABCD;
    // Two columns by two rows give four frames, numbered along the columns first.
    d.material.frames = ew::FrameGrid(2, 2);
    d.material.frameRate = 0.5f;
    d.material.blendType = 2;
    d.material.loop = true;
    d.material.name = "smoke.tga";
    d.material.folder = "textures:particles\\";
    // A mip value of 0 does not leave the name alone: it puts the option <mips=none> behind the
    // file name.
    d.material.mips = 0;
    d.rotation = ew::ParticleTrack{{VectorKey(0, 0, 0, 0), VectorKey(30, 0, 3, 0)}, true};
    d.scale = ew::ParticleTrack{{VectorKey(0, 1, 1, 1)}};
    d.position = ew::ParticleTrack{{VectorKey(0, 0, 1, 0)}};
    d.strength = ew::ParticleTrack{{ScalarKey(0, 1)}};
    d.emit = ew::ParticleTrack{{ScalarKey(0, 1), ScalarKey(10, 2)}};
    d.lifeBase = 20;
    d.lifeRange = 5;
    d.attractorPos[1] = 4;
    d.attractorStrength[0] = 0.1f;
    d.sizeBase = 0.25f;
    d.sizeRange = 0.5f;
    d.color[0] = 10;
    d.color[1] = 20;
    d.color[2] = 30;
    d.color[3] = 40;
    d.jitter[2] = 0.5f;
    d.shape = 4;
    d.seed = 3;
    d.seedStep = 5;
    // Three different sizes, because the system stores them in the order A, C, B and equal values
    // would hide a wrong order.
    d.shapeA = 1;
    d.shapeB = 2;
    d.shapeC = 3;
    // The vector (3, 4, 0) has length 5, but shape 4 is not the line, so the loaded line length
    // must stay at 1 and not become 5.
    d.lineVector[0] = 3;
    d.lineVector[1] = 4;
    d.spawnOffset[2] = -1;
    d.life = ew::ParticleTrack{{ScalarKey(0, 12)}};
    d.attractorFactor = ew::ParticleTrack{{VectorKey(0, 1, 1, 1)}};
    d.attractorPoint = ew::ParticleTrack{{VectorKey(0, 0, 2, 0)}};
    d.colour = ew::ParticleTrack{{ColorKey(0, 255, 0, 0, 255), ColorKey(1, 0, 0, 255, 0)}};
    d.size = ew::ParticleTrack{{ScalarKey(0, 1), ScalarKey(1, 2)}};
    d.velocity = ew::ParticleTrack{{VectorKey(0, 0, 0.1f, 0)}};
    d.force = ew::ParticleTrack{{VectorKey(0, 0, -0.01f, 0)}};
    d.emitterPos = ew::ParticleTrack{{VectorKey(0, 0, 0, 0)}};
    d.emitArray = std::vector<std::array<float, 3>>{{1, 2, 3}, {4, 5, 6}};
    return d;
}

// A plain system: local space, born at the origin, no tracks.
ew::ParticleSystemDesc PlainDesc(int32_t count, float rate)
{
    ew::ParticleSystemDesc d;
    d.numParticles = count;
    d.emitRate = rate;
    // A life of 1000 outlasts the few steps of a test, so the live count shows births alone. Tests
    // about dying set a shorter life of their own.
    d.lifeBase = 1000;
    return d;
}

} // namespace

// Loads the full description once and compares the system field by field with what was written.
// The expected numbers are those of FullDesc, so a change there has to be repeated here.
TEST_F(ParticleTest, LoadReadsEveryPartAndStopsAtTheChunksEnd)
{
    ParticleSystemStd* ps = Load(FullDesc());
    ASSERT_NE(ps, nullptr);
    EXPECT_STREQ(ps->m_Name, "a particle system with a long n"); // 31 characters kept
    EXPECT_EQ(ps->m_NumParticles, 24);
    EXPECT_FLOAT_EQ(ps->m_Power, 0.75f);
    EXPECT_FLOAT_EQ(ps->m_EmitRate, 2.5f);
    EXPECT_EQ(ps->m_Reserved, 0xABCDu);
    // The shape sizes are kept as A, C, B; the line length only for shape 1.
    EXPECT_FLOAT_EQ(ps->m_ShapeSize[0], 1);
    EXPECT_FLOAT_EQ(ps->m_ShapeSize[1], 3);
    EXPECT_FLOAT_EQ(ps->m_ShapeSize[2], 2);
    EXPECT_FLOAT_EQ(ps->m_LineLength, 1.0f);
    // The four hex bytes are 10, 20, 30 and 40, the base colour in the order in which FullDesc
    // gives it.
    EXPECT_EQ(0, std::memcmp(ps->m_Color, "\x0A\x14\x1E\x28", 4));
    ASSERT_EQ(ps->m_EmitArraySize, 2);
    EXPECT_FLOAT_EQ(ps->m_EmitArray[1].y, 5);
    // These are the thirteen tracks of FullDesc under the system's own names: strength is
    // m_PowerTrack, life is m_LifeTimeTrack, and the attractor's factor and point are
    // m_MagniteFactorTrack and m_MagnitePosTrack.
    for (EffectAnimTrack* t : {ps->m_RotationTrack, ps->m_ScaleTrack, ps->m_PositionTrack, ps->m_PowerTrack,
                               ps->m_EmitTrack, ps->m_LifeTimeTrack, ps->m_MagniteFactorTrack, ps->m_MagnitePosTrack,
                               ps->m_ColorTrack, ps->m_SizeTrack, ps->m_VelocityTrack, ps->m_ForceTrack,
                               ps->m_EmitterInfo.EmitterPosTrack})
        EXPECT_NE(t, nullptr);
    EXPECT_EQ(ps->m_EmitTrack->GetNumKeys(), 2);
    // Rotation is the one track that FullDesc writes with its second field true, so this shows
    // that the smooth flag is read from the data.
    EXPECT_TRUE(ps->m_RotationTrack->IsSmooth());
    // A velocity track: the particles move, so they are not fixed.
    EXPECT_EQ(ps->m_Flags & ParticleSystemStd::PSF_STATIC, 0u);

    const ParticleMaterial& m = ps->m_Material;
    EXPECT_STREQ(m.GetFileName(), "textures:particles\\smoke.tga<mips=none>");
    // Loading the data only records the name. The texture itself is still to be fetched, which the
    // reload flag tells.
    EXPECT_TRUE(m.NeedsReload());
    EXPECT_TRUE(m.IsLooping());
    EXPECT_EQ(m.GetBlendType(), 2u);
    ASSERT_EQ(m.GetNumFrames(), 4);
    // Frame 3 is the cell in column 1, row 1; v stored flipped and flipped back.
    EXPECT_FLOAT_EQ(m.GetFrame(3).uv[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m.GetFrame(3).uv[0][1], 0.5f);
    EXPECT_FLOAT_EQ(m.GetFrame(3).uv[2][1], 1.0f);
}

// Tries every length from no bytes up to one short of the whole. Wherever the cut falls, within a
// header word, a name, a key or the emit array, the load must return null.
TEST_F(ParticleTest, LoadOfDataCutShortAnywhereFails)
{
    const ew::Bytes data = ew::ParticleSystemData(FullDesc());
    // The effect-file fuzz target starts from a standard effect of this system.
    ew::StdEffectDesc effect;
    effect.systems.push_back(ew::ParticleSystemChunkOf(FullDesc()));
    WriteParticleSeed("effect_file", "particles_full.vef", ew::StdEffectFile(ew::EffectID("PFUL"), effect));
    // One log covers the whole loop, so the check at the end asks for at least one warning among
    // all the cuts, not for one per cut.
    LogLines log;
    // The full length is left out because it loads. At size 0 the vector is empty, and its begin
    // and end are the same pointer, possibly null.
    for (size_t size = 0; size < data.size(); ++size)
    {
        // A copy of exactly that many bytes, so that a read past it is caught.
        std::vector<uint8_t> cut(data.begin(), data.begin() + std::ptrdiff_t(size));
        // A new system for each cut: one that had already taken up a track from an earlier cut
        // would refuse it as given twice, and the load would fail for the wrong reason.
        ParticleSystemStd ps;
        EXPECT_EQ(ps.Load(cut.data(), cut.data() + cut.size()), nullptr) << size;
    }
    EXPECT_TRUE(log.Contains("WARNING: "));
}

// Writes valid data, overwrites one count in it where the case asks for that, and expects a null
// result with a warning. The counts are wrong in both directions, too large and negative.
TEST_F(ParticleTest, LoadRefusesBadCountsAndTracksGivenTwice)
{
    struct Case
    {
        const char* what;
        ew::ParticleSystemDesc desc;
        size_t at;       // byte to overwrite (after the chunk's start), or SIZE_MAX
        uint32_t value;
    };
    // The count itself is already refused here, so these two descriptions need no patching of
    // their bytes afterwards.
    ew::ParticleSystemDesc tooMany = PlainDesc(10000, 1);
    ew::ParticleSystemDesc negative = PlainDesc(-1, 1);
    ew::ParticleSystemDesc frames = PlainDesc(4, 1);
    // Without a name the header has a fixed size: six words, 24 bytes. The material's loop, rate
    // and blend words take 12 more, which puts the frame count at byte 36. A name would move it.
    frames.name = "";
    ew::ParticleSystemDesc array = PlainDesc(4, 1);
    array.name = "";
    array.emitArray = std::vector<std::array<float, 3>>{{0, 0, 0}};
    // Built only for its length. The array ends the data: its single entry of three floats fills
    // the last 12 bytes and its count the 4 before them, hence size minus 16 below.
    const ew::Bytes arrayBytes = ew::ParticleSystemData(array);
    // SIZE_MAX means that nothing is overwritten. 0xFFFFFFFF reads as -1 in a signed count, and
    // 0x10000000 array entries of 12 bytes each would need 3 GiB, far more than the data holds.
    for (const Case& c : std::vector<Case>{
             {"particle count 10000", tooMany, SIZE_MAX, 0},
             {"negative particle count", negative, SIZE_MAX, 0},
             // header: count, flags, name length 0, power, rate, reserved; material: loop, rate, blend, frames
             {"frame count past the data", frames, 24 + 12, 1000000},
             {"negative frame count", frames, 24 + 12, 0xFFFFFFFFu},
             {"emit array past the data", array, arrayBytes.size() - 16, 0x10000000u},
         })
    {
        ew::Bytes data = ew::ParticleSystemData(c.desc);
        if (c.at != SIZE_MAX)
            std::memcpy(data.data() + c.at, &c.value, 4);
        // Made anew for each case, so every case has to give a warning of its own.
        LogLines log;
        ParticleSystemStd ps;
        EXPECT_EQ(ps.Load(data.data(), data.data() + data.size()), nullptr) << c.what;
        EXPECT_TRUE(log.Contains("WARNING: ")) << c.what;
    }

    // A second load into the same system meets its tracks already there.
    ew::ParticleSystemDesc withTrack = PlainDesc(4, 1);
    withTrack.size = ew::ParticleTrack{{ScalarKey(0, 1)}};
    const ew::Bytes data = ew::ParticleSystemData(withTrack);
    ParticleSystemStd ps;
    ASSERT_NE(ps.Load(data.data(), data.data() + data.size()), nullptr);
    LogLines log;
    // The bytes are the same as in the load that just succeeded, so the refusal can only come from
    // the track the system already holds.
    EXPECT_EQ(ps.Load(data.data(), data.data() + data.size()), nullptr);
    EXPECT_TRUE(log.Contains("size track twice"));
}

// PSF_STATIC is worked out at load: it needs world space and nothing that moves a particle, so a
// velocity track, a force track, the attractor or jitter each rule it out. Local particles never
// get it, since they follow the emitter.
TEST_F(ParticleTest, WorldSpaceParticlesWithoutMotionAreFixed)
{
    struct Case
    {
        uint32_t flags;
        bool velocity, force;
        bool fixed;
    };
    // The first case is the only one that ends up fixed; the second lacks world space, and each of
    // the others adds one single source of motion.
    for (const Case& c : {Case{ParticleSystemStd::PSF_WORLD_SPACE, false, false, true},
                          Case{0, false, false, false},
                          Case{ParticleSystemStd::PSF_WORLD_SPACE, true, false, false},
                          Case{ParticleSystemStd::PSF_WORLD_SPACE, false, true, false},
                          Case{ParticleSystemStd::PSF_WORLD_SPACE | ParticleSystemStd::PSF_ATTRACTOR, false, false, false},
                          Case{ParticleSystemStd::PSF_WORLD_SPACE | ParticleSystemStd::PSF_JITTER, false, false, false}})
    {
        ew::ParticleSystemDesc d = PlainDesc(4, 1);
        d.flags = c.flags;
        if (c.velocity)
            d.velocity = ew::ParticleTrack{{VectorKey(0, 1, 0, 0)}};
        if (c.force)
            d.force = ew::ParticleTrack{{VectorKey(0, 1, 0, 0)}};
        ParticleSystemStd* ps = Load(d);
        ASSERT_NE(ps, nullptr);
        EXPECT_EQ((ps->m_Flags & ParticleSystemStd::PSF_STATIC) != 0, c.fixed) << std::hex << c.flags;
    }
    // Fixed particles stay where they were born while the emitter moves on.
    ew::ParticleSystemDesc d = PlainDesc(4, 1);
    d.flags = ParticleSystemStd::PSF_WORLD_SPACE;
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    Matrix4 w = kIdentity;
    w.SetTranslationPart(Vector3(5, 0, 0));
    e->Update(&w, 0, 1);
    w.SetTranslationPart(Vector3(9, 0, 0));
    e->Update(&w, 1, 1);
    // One birth per step: the first at x 5, the second at x 9 after the emitter has moved. The
    // list runs from the oldest particle to the youngest.
    const std::vector<Particle*> live = Live(*e);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_FLOAT_EQ(live[0]->RenderPos.x, 5);
    EXPECT_FLOAT_EQ(live[1]->RenderPos.x, 9);
    e->DeleteThis();
}

// The part of a birth left over from a step is added to the next. At 0.4 per step the sum runs
// 0.4, 0.8, 1.2 (one birth, 0.2 kept), 0.6, 1.0 (another), and then begins again from 0. Ten steps
// give four births.
TEST_F(ParticleTest, EmissionRateCarriesItsFractionOver)
{
    EmitterStd* e = Emitter(Load(PlainDesc(16, 0.4f)));
    ASSERT_NE(e, nullptr);
    std::vector<int> counts;
    for (int i = 0; i < 10; ++i)
    {
        e->Update(&kIdentity, float(i), 1);
        counts.push_back(e->GetNumParticles());
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 1, 1, 2, 2, 2, 3, 3, 4}));
    e->DeleteThis();
}

// A rate of 0 leaves the burst flag as the only source of births, and a burst fills all eight
// places at once.
TEST_F(ParticleTest, BurstRingPlacesItsBirthsEvenlyAndRefillsWhenParticlesDie)
{
    ew::ParticleSystemDesc d = PlainDesc(8, 0);
    d.flags = ParticleSystemStd::PSF_BURST;
    d.shape = ParticleSystemStd::SHAPE_RING;
    d.shapeA = 2;
    d.lifeBase = 1.5f;
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    e->Update(&kIdentity, 0, 1);
    const std::vector<Particle*> live = Live(*e);
    ASSERT_EQ(live.size(), 8u);
    for (size_t k = 0; k < 8; ++k)
    {
        // The births count from 1, not 0: the first stands at 45 degrees and the eighth at the
        // full turn, at x 0 and z 2.
        const float theta = V3D_2PI * float(k + 1) / 8.0f;
        EXPECT_NEAR(live[k]->Pos.x, std::sin(theta) * 2, 1e-5f) << k;
        EXPECT_NEAR(live[k]->Pos.z, std::cos(theta) * 2, 1e-5f) << k;
        EXPECT_FLOAT_EQ(live[k]->Pos.y, 0) << k;
    }
    // Full: no births; after the life has run out the ring is born again.
    e->Update(&kIdentity, 1, 1);
    EXPECT_EQ(e->GetNumParticles(), 8);
    // The life runs 1.5, 0.5, -0.5. The old ring dies in this update and the same update fills the
    // freed places, so the count never reads 0 from outside.
    e->Update(&kIdentity, 2, 1);
    EXPECT_EQ(e->GetNumParticles(), 8);
    EXPECT_FLOAT_EQ(Live(*e)[0]->Life, 1.5f);
    e->DeleteThis();
}

TEST_F(ParticleTest, EmitArrayGivesItsEntriesInTurnAndAnEmptyArrayTheOrigin)
{
    ew::ParticleSystemDesc d = PlainDesc(6, 1);
    d.shape = ParticleSystemStd::SHAPE_EMIT_ARRAY;
    d.emitArray = std::vector<std::array<float, 3>>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    // Six births from three entries: the spawn index wraps round to the first entry after the
    // third.
    for (int i = 0; i < 6; ++i)
        e->Update(&kIdentity, float(i), 1);
    std::vector<float> xs;
    for (Particle* p : Live(*e))
        xs.push_back(p->BirthPos.x);
    EXPECT_EQ(xs, (std::vector<float>{1, 2, 3, 1, 2, 3}));
    e->DeleteThis();

    // Picking entries in turn from an array of none would divide by zero if nothing caught it. The
    // birth falls back to the origin, and the spawn offset is still added, hence y 0.5.
    d.emitArray = std::vector<std::array<float, 3>>{};
    d.spawnOffset[1] = 0.5f;
    EmitterStd* empty = Emitter(Load(d));
    ASSERT_NE(empty, nullptr);
    empty->Update(&kIdentity, 0, 1);
    ASSERT_EQ(empty->GetNumParticles(), 1);
    EXPECT_FLOAT_EQ(empty->GetParticles()->BirthPos.x, 0);
    EXPECT_FLOAT_EQ(empty->GetParticles()->BirthPos.y, 0.5f);
    empty->DeleteThis();
}

// At strength 0 the emitter stands still altogether: no births, no aging and no movement. When the
// strength returns it goes on from where it stopped.
TEST_F(ParticleTest, StrengthAtZeroFreezesTheEmitter)
{
    ew::ParticleSystemDesc d = PlainDesc(16, 1);
    d.lifeBase = 10;
    d.velocity = ew::ParticleTrack{{VectorKey(0, 1, 0, 0)}};
    // Strength 1 up to frame 3, 0 from frame 4 to 10, 1 again from 11.
    d.strength = ew::ParticleTrack{
        {ScalarKey(0, 1), ScalarKey(3, 1), ScalarKey(4, 0), ScalarKey(10, 0), ScalarKey(11, 1)}};
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    for (int t = 0; t < 3; ++t)
        e->Update(&kIdentity, float(t), 1);
    ASSERT_EQ(e->GetNumParticles(), 3);
    // A copy rather than a pointer, because the emitter goes on changing the record itself.
    const Particle before = *e->GetParticles();
    // Frame 3 is passed over: the strength there is still 1, so an update would add a fourth
    // particle and age the first before the pause begins.
    for (int t = 4; t <= 10; ++t)
        e->Update(&kIdentity, float(t), 1);
    EXPECT_EQ(e->GetNumParticles(), 3);
    EXPECT_FLOAT_EQ(e->GetParticles()->Life, before.Life);
    EXPECT_FLOAT_EQ(e->GetParticles()->Pos.x, before.Pos.x);
    // One birth, one frame of aging and one unit of movement. The particles advance by the step
    // passed in, 1, and the frames spent at strength 0 are not made up for.
    e->Update(&kIdentity, 11, 1);
    EXPECT_EQ(e->GetNumParticles(), 4);
    EXPECT_FLOAT_EQ(e->GetParticles()->Life, before.Life - 1);
    EXPECT_FLOAT_EQ(e->GetParticles()->Pos.x, before.Pos.x + 1);
    e->DeleteThis();
}

// All emitters share one budget of particle records, and their total has to stay below 10,000. A
// refused request must leave the record count and the number of free emitters as they were.
TEST_F(ParticleTest, ArenaLimitRefusesAnEmitterThatWouldPassIt)
{
    ParticleSystemStd* ps = Load(PlainDesc(500, 1));
    EmitterStd* first = Emitter(ps);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetNumParticlesAllocated(), 500);
    const int32_t freeEmitters = GetNumFreeEmitters();
    EXPECT_EQ(ps->CreateEmitter(9999), nullptr);
    EXPECT_EQ(GetNumParticlesAllocated(), 500);
    EXPECT_EQ(GetNumFreeEmitters(), freeEmitters);
    // 500 + 9,500 is 10,000, the smallest total that is refused.
    EXPECT_EQ(ps->CreateEmitter(9500), nullptr) << "a total of exactly 10,000 is refused";
    EXPECT_EQ(GetNumParticlesAllocated(), 500);
    // 9,499 more keeps the total below 10,000.
    EmitterStd* fits = Emitter(ps, 9499);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->GetCapacity(), 9499);
    EXPECT_EQ(GetNumParticlesAllocated(), 9999);
    // A birth in the large block shows that its records can be used and were not merely counted.
    fits->Update(&kIdentity, 0, 1);
    EXPECT_EQ(fits->GetNumParticles(), 1);
    // The records are released first because DeleteThis alone may keep an emitter in its system's
    // cache together with its block.
    fits->FreeParticles();
    fits->DeleteThis();
    first->DeleteThis();
}

// Nine emitters of ten particles take 90 records. Given back, eight go into the system's cache
// with their blocks and the ninth is released, which leaves 80 records in use.
TEST_F(ParticleTest, GivenBackEmittersAreCachedWithTheirParticlesUpToEight)
{
    ParticleSystemStd* ps = Load(PlainDesc(10, 1));
    std::vector<EmitterStd*> emitters;
    for (int i = 0; i < 9; ++i)
        emitters.push_back(Emitter(ps));
    EXPECT_EQ(GetNumParticlesAllocated(), 90);
    emitters[0]->Update(&kIdentity, 0, 1);
    for (EmitterStd* e : emitters)
        e->DeleteThis();
    EXPECT_EQ(ps->GetNumCachedEmitters(), 8);
    EXPECT_EQ(GetNumParticlesAllocated(), 80);
    EXPECT_EQ(GetNumFreeEmitters(), kMaxEmitterStd - 8);

    // The last one cached comes back first, emptied and with its block.
    EmitterStd* again = Emitter(ps);
    // The cache gives out its newest entry first. That is number 7 and not number 8, because
    // number 8 was given back when the cache was already full.
    EXPECT_EQ(again, emitters[7]);
    EXPECT_EQ(again->GetNumParticles(), 0);
    EXPECT_EQ(GetNumParticlesAllocated(), 80);
    again->DeleteThis();

    // Emptying the cache gives back both the blocks and the emitters, so both counters return to
    // where they started.
    ps->FreeCachedEmitters();
    EXPECT_EQ(ps->GetNumCachedEmitters(), 0);
    EXPECT_EQ(GetNumParticlesAllocated(), 0);
    EXPECT_EQ(GetNumFreeEmitters(), kMaxEmitterStd);
}

TEST_F(ParticleTest, PoolOf256EmittersRunsOut)
{
    // With a system of one particle, 256 emitters stay far below the limit of 10,000 particles, so
    // it is the emitter pool that runs out.
    ParticleSystemStd* ps = Load(PlainDesc(1, 1));
    std::vector<IParticleEmitter*> emitters;
    for (int i = 0; i < kMaxEmitterStd; ++i)
        emitters.push_back(ps->CreateEmitter(0));
    EXPECT_NE(emitters.back(), nullptr);
    EXPECT_EQ(ps->CreateEmitter(0), nullptr);
    for (IParticleEmitter* e : emitters)
        e->DeleteThis();
}

// Four frames at one per step: position 4 wraps to frame 0 when looping and is held at frame 3
// otherwise. The single place keeps the first particle the one that is read throughout.
TEST_F(ParticleTest, FlipBookFramesStopOnTheLastOrWrap)
{
    for (bool loop : {false, true})
    {
        ew::ParticleSystemDesc d = PlainDesc(1, 1);
        d.material.frames = ew::FrameGrid(4, 1);
        d.material.frameRate = 1;
        d.material.loop = loop;
        EmitterStd* e = Emitter(Load(d));
        ASSERT_NE(e, nullptr);
        std::vector<int> frames;
        for (int t = 0; t < 6; ++t)
        {
            e->Update(&kIdentity, float(t), 1);
            frames.push_back(e->GetParticles()->Frame);
        }
        EXPECT_EQ(frames, loop ? (std::vector<int>{0, 1, 2, 3, 0, 1}) : (std::vector<int>{0, 1, 2, 3, 3, 3}));
        e->DeleteThis();
    }
}

// A frame rate far beyond any flip book (a broken effect file) still picks a frame in range, never a
// position past the integer range.
TEST_F(ParticleTest, AHugeFrameRateKeepsTheFrameInRange)
{
    for (bool loop : {false, true})
    {
        // One step at any of these rates passes what a 32-bit integer holds, and converting such a
        // float to int is undefined in C++. The negative rate also needs care when wrapping, since
        // % keeps the sign of its left side.
        for (float rate : {3e9f, -3e9f, 1e38f})
        {
            SCOPED_TRACE(std::to_string(rate) + (loop ? " loop" : " once"));
            ew::ParticleSystemDesc d = PlainDesc(1, 1);
            d.material.frames = ew::FrameGrid(4, 1);
            d.material.frameRate = rate;
            d.material.loop = loop;
            EmitterStd* e = Emitter(Load(d));
            ASSERT_NE(e, nullptr);
            for (int t = 0; t < 4; ++t)
            {
                e->Update(&kIdentity, float(t) * 0.37f, 1);
                const int frame = e->GetParticles()->Frame;
                EXPECT_GE(frame, 0);
                EXPECT_LT(frame, 4);
                // The first update only bears the particle, so its flip book has not run yet and
                // can be at no end.
                if (!loop && t > 0) // a flip book played once stops at its end, either way
                {
                    EXPECT_EQ(frame, rate > 0 ? 3 : 0);
                }
            }
            e->DeleteThis();
        }
    }
}

// Follows one particle of life 2 through the lives 2, 1, 0 and -1. Its age is the share of the
// life already spent, so the tracks are read at 0 and then at 0.5.
TEST_F(ParticleTest, ParticlesAgeByTheStepAndDieBelowZero)
{
    ew::ParticleSystemDesc d = PlainDesc(4, 1);
    d.lifeBase = 2;
    d.size = ew::ParticleTrack{{ScalarKey(0, 1), ScalarKey(1, 3)}};
    d.colour = ew::ParticleTrack{{ColorKey(0, 0, 0, 0, 200)}};
    d.power = 0.5f;
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    e->Update(&kIdentity, 0, 1);
    Particle* p = e->GetParticles();
    EXPECT_FLOAT_EQ(p->Size, 1); // the size track at age 0
    // The strength of 0.5 does not show in the frame of the birth: the alpha is the track's full
    // 200 and is halved from the next step on.
    EXPECT_EQ(p->Color[3], 200);
    e->Update(&kIdentity, 1, 1);
    EXPECT_FLOAT_EQ(p->Life, 1);
    EXPECT_FLOAT_EQ(p->Size, 2);   // age 0.5
    EXPECT_EQ(p->Color[3], 100);   // alpha times the strength below 1
    e->Update(&kIdentity, 2, 1);   // life 0: still alive
    e->Update(&kIdentity, 3, 1);   // below 0: dies
    // Only the address is compared, so it does not matter whether the record has been taken for a
    // new particle, which would join the other end of the list.
    EXPECT_NE(e->GetParticles(), p);
    // Four births in four updates, less the one death. The strength of 0.5 does not slow the
    // births.
    EXPECT_EQ(e->GetNumParticles(), 3); // two left, one born
    e->DeleteThis();
}

// The velocity track keeps the world-space particles from counting as fixed. Both kinds rise by 1
// in the one step after their birth; they differ only in whether x follows the emitter from 10 to
// 20.
TEST_F(ParticleTest, LocalParticlesFollowTheEmitterAndWorldParticlesStayBehind)
{
    for (uint32_t flags : {0u, uint32_t(ParticleSystemStd::PSF_WORLD_SPACE)})
    {
        ew::ParticleSystemDesc d = PlainDesc(4, 1);
        d.flags = flags;
        d.velocity = ew::ParticleTrack{{VectorKey(0, 0, 1, 0)}};
        EmitterStd* e = Emitter(Load(d));
        ASSERT_NE(e, nullptr);
        Matrix4 w = kIdentity;
        w.SetTranslationPart(Vector3(10, 0, 0));
        e->Update(&w, 0, 1);
        w.SetTranslationPart(Vector3(20, 0, 0));
        e->Update(&w, 1, 1);
        const Particle* first = e->GetParticles();
        EXPECT_FLOAT_EQ(first->RenderPos.x, flags == 0 ? 20.0f : 10.0f) << flags;
        EXPECT_FLOAT_EQ(first->RenderPos.y, 1.0f) << flags;
        e->DeleteThis();
    }
}

// World-space particles drawn along the line from their birth to the attraction point: the point
// is the emitter's, with or without a local matrix.
TEST_F(ParticleTest, TheAttractionPointOfWorldParticlesMovesWithTheEmitter)
{
    for (uint32_t local : {0u, uint32_t(ParticleSystemStd::PSF_LOCAL_MATRIX | ParticleSystemStd::PSF_ROTATION_TRACK |
                                         ParticleSystemStd::PSF_ROTATE_Y)})
    {
        ew::ParticleSystemDesc d = PlainDesc(4, 1);
        d.flags = local | ParticleSystemStd::PSF_WORLD_SPACE | ParticleSystemStd::PSF_ATTRACTOR |
                  ParticleSystemStd::PSF_ATTRACT_ALONG_LINE;
        // Zero angles turn nothing, but the track has to be there: without one the local matrix
        // flag would be cleared and the second case would repeat the first.
        d.rotation = ew::ParticleTrack{{VectorKey(0, 0, 0, 0)}};
        d.lifeBase = 10;
        d.attractorPos[1] = 4;
        EmitterStd* e = Emitter(Load(d));
        ASSERT_NE(e, nullptr);
        Matrix4 w = kIdentity;
        w.SetTranslationPart(Vector3(10, 0, 0));
        e->Update(&w, 0, 1);
        e->Update(&w, 1, 1); // age 0.1: a tenth of the way to (10, 4, 0)
        const Particle* p = e->GetParticles();
        ASSERT_NE(p, nullptr);
        // If the point stayed at (0, 4, 0) and did not move with the emitter, a tenth of the way
        // from x 10 would give x 9.
        EXPECT_NEAR(p->Pos.x, 10.0f, 1e-5f) << local;
        EXPECT_NEAR(p->Pos.y, 0.4f, 1e-5f) << local;
        EXPECT_NEAR(p->RenderPos.y, 0.4f, 1e-5f) << local;
        e->DeleteThis();
    }
}

// Without a local matrix the position track gives the local offset of particles that follow the
// emitter; a missing track drops the flag for good.
TEST_F(ParticleTest, ThePositionTrackOffsetsParticlesWithoutALocalMatrix)
{
    ew::ParticleSystemDesc d = PlainDesc(4, 1);
    d.flags = ParticleSystemStd::PSF_POSITION_TRACK;
    d.position = ew::ParticleTrack{{VectorKey(0, 0, 5, 0)}};
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    Matrix4 w = kIdentity;
    w.SetTranslationPart(Vector3(10, 0, 0));
    e->Update(&w, 0, 1);
    const Particle* p = e->GetParticles();
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->RenderPos.x, 10.0f);
    EXPECT_FLOAT_EQ(p->RenderPos.y, 5.0f);
    e->DeleteThis();

    ew::ParticleSystemDesc none = PlainDesc(4, 1);
    none.flags = ParticleSystemStd::PSF_POSITION_TRACK;
    EmitterStd* bare = Emitter(Load(none));
    ASSERT_NE(bare, nullptr);
    bare->Update(&w, 0, 1);
    // The flag is read after the first update, since that is where the emitter finds that it has
    // no track to follow.
    EXPECT_EQ(bare->GetFlags() & ParticleSystemStd::PSF_POSITION_TRACK, 0u);
    EXPECT_FLOAT_EQ(bare->GetParticles()->RenderPos.y, 0.0f);
    bare->DeleteThis();

    // A position track without its flag gives no offset, with a local matrix or without.
    for (uint32_t local : {0u, uint32_t(ParticleSystemStd::PSF_LOCAL_MATRIX | ParticleSystemStd::PSF_ROTATION_TRACK |
                                         ParticleSystemStd::PSF_ROTATE_Y)})
    {
        // The rotation track is there for the case with a local matrix, which would lose its flag
        // without it; its angles are zero, so only the position track could move the particle.
        ew::ParticleSystemDesc unflagged = PlainDesc(4, 1);
        unflagged.flags = local;
        unflagged.rotation = ew::ParticleTrack{{VectorKey(0, 0, 0, 0)}};
        unflagged.position = ew::ParticleTrack{{VectorKey(0, 0, 5, 0)}};
        EmitterStd* u = Emitter(Load(unflagged));
        ASSERT_NE(u, nullptr);
        u->Update(&w, 0, 1);
        ASSERT_NE(u->GetParticles(), nullptr);
        EXPECT_FLOAT_EQ(u->GetParticles()->RenderPos.y, 0.0f) << local;
        EXPECT_FLOAT_EQ(u->GetParticles()->RenderPos.x, 10.0f) << local;
        u->DeleteThis();
    }
}

// The line has four steps for its four particles, at x 1, 2, 3 and 4. Two births come before the
// reset, so an index that went on would put the next one at 3.
TEST_F(ParticleTest, ResetEmptiesTheEmitterAndTakesUpTheSystemsParameters)
{
    ew::ParticleSystemDesc d = PlainDesc(4, 1);
    d.shape = ParticleSystemStd::SHAPE_LINE;
    d.lineVector[0] = 4;
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    e->Update(&kIdentity, 0, 1);
    e->Update(&kIdentity, 1, 1);
    e->SetPower(0.25f);
    e->Reset();
    EXPECT_EQ(e->GetNumParticles(), 0);
    EXPECT_EQ(e->GetParticles(), nullptr);
    // The 0.25 set on the emitter is gone: the reset takes the strength from the system again.
    EXPECT_FLOAT_EQ(e->GetPower(), 1.0f);
    // The spawn index starts again: the line is walked from its first step.
    e->Update(&kIdentity, 0, 1);
    EXPECT_FLOAT_EQ(e->GetParticles()->BirthPos.x, 1.0f);
    e->DeleteThis();
}

// Turns on as many sources of chance as it can, jitter, random frames, a random colour key and
// ranges for life and size, so that a single draw out of order changes the result.
TEST_F(ParticleTest, TwoRunsFromOneSeedGiveTheSameParticles)
{
    ew::ParticleSystemDesc d = PlainDesc(32, 3);
    d.flags = ParticleSystemStd::PSF_JITTER | ParticleSystemStd::PSF_RANDOM_FRAME;
    d.shape = ParticleSystemStd::SHAPE_SPHERE;
    d.seed = 9;
    d.seedStep = 2;
    d.shapeA = 2;
    d.jitter[0] = d.jitter[1] = d.jitter[2] = 0.2f;
    d.lifeBase = 10;
    d.lifeRange = 10;
    d.sizeRange = 1;
    d.material.frames = ew::FrameGrid(2, 2);
    d.colour = ew::ParticleTrack{{ColorKey(0, 10, 20, 30, 40), ColorKey(1, 200, 100, 50, 0)}};
    d.colour->keys[0].flags = EFFECT_KEY_RANDOM;
    d.colour->keys[0].colorRange[0] = 50;
    ParticleSystemStd* ps = Load(d);
    auto run = [&]()
    {
        // The generator is shared by the whole program, so each run has to set it back itself;
        // otherwise the second would go on where the first stopped.
        SeedRand(77);
        EmitterStd* e = Emitter(ps);
        for (int t = 0; t < 12; ++t)
            e->Update(&kIdentity, float(t), 1);
        std::vector<float> out;
        for (Particle* p : Live(*e))
            out.insert(out.end(), {p->Pos.x, p->Pos.y, p->Pos.z, p->Life, p->Size, float(p->Frame),
                                   float(p->Color[0]), float(p->Color[3]), float(p->RandRow)});
        e->DeleteThis();
        // Without this the second run would get the cached emitter of the first instead of a newly
        // set up one.
        ps->FreeCachedEmitters();
        return out;
    };
    const std::vector<float> a = run();
    const std::vector<float> b = run();
    // Twelve steps at rate 3 ask for 36 births, more than there are places, so the pool is full at
    // the end: 32 particles with nine values each.
    ASSERT_EQ(a.size(), 32u * 9u);
    // Compared without a tolerance: the same draws through the same steps must give the same
    // floats.
    EXPECT_EQ(a, b);
}

TEST_F(ParticleTest, SeedsFromFileValuesWrapInsteadOfOverflowing)
{
    // A seed step from the file times the particle count passes the int range: the seed wraps
    // as a 32-bit value and the births stay reproducible.
    ew::ParticleSystemDesc d = PlainDesc(8, 3);
    d.shape = ParticleSystemStd::SHAPE_SPHERE;
    d.shapeA = 1;
    d.seed = INT32_MAX;
    // Twice this step is 2 to the 31st, already past INT32_MAX, and the seed starts at that
    // maximum. Signed overflow is undefined in C++, so the sum has to be made in unsigned values.
    d.seedStep = 1 << 30;
    ParticleSystemStd* ps = Load(d);
    auto run = [&]()
    {
        // SeedRand is not called here, unlike in the run above: the positions must repeat from the
        // system's own seed alone.
        EmitterStd* e = Emitter(ps);
        for (int t = 0; t < 4; ++t)
            e->Update(&kIdentity, float(t), 1);
        std::vector<float> out;
        for (Particle* p : Live(*e))
            out.insert(out.end(), {p->Pos.x, p->Pos.y, p->Pos.z});
        e->DeleteThis();
        ps->FreeCachedEmitters();
        return out;
    };
    const std::vector<float> a = run();
    // Two empty runs would also compare equal.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, run());
}

// The flare emitter links the caller's records into its list and does not copy them, so an added
// particle has to stay alive until Reset drops the list.
TEST_F(ParticleTest, FlareEmitterDrawsTheParticlesTheWorldAdds)
{
    FlareParticleEmitter flare;
    Particle a{}, b{};
    flare.AddParticle(&a);
    flare.AddParticle(&b);
    EXPECT_EQ(flare.GetNumParticles(), 2);
    EXPECT_EQ(flare.GetParticles(), &a);
    EXPECT_EQ(a.Next, &b);
    EXPECT_TRUE(flare.IsBillboard());
    EXPECT_EQ(flare.GetMaterial(), &flare.m_OwnMaterial);
    // Without a render server there is no texture to load; the frame and blend are set anyway.
    EXPECT_FALSE(flare.SetTexture("flare.tga"));
    EXPECT_EQ(flare.m_OwnMaterial.GetNumFrames(), 1);
    EXPECT_EQ(flare.m_OwnMaterial.GetBlendType(), uint32_t(ParticleMaterial::BLEND_ADDITIVE));
    flare.Reset();
    EXPECT_EQ(flare.GetNumParticles(), 0);
    EXPECT_EQ(flare.GetParticles(), nullptr);
}

// The local matrix is applied around the emitter, and the emitter's own translation is added
// afterwards. Particles in local and in world space must end up in the same place.
TEST_F(ParticleTest, LocalMatrixRotatesAndScalesTheParticlesAroundTheEmitter)
{
    const float angle = V3D_PI / 2;
    for (uint32_t space : {0u, uint32_t(ParticleSystemStd::PSF_WORLD_SPACE)})
    {
        ew::ParticleSystemDesc d = PlainDesc(4, 1);
        d.flags = space | ParticleSystemStd::PSF_LOCAL_MATRIX | ParticleSystemStd::PSF_ROTATION_TRACK |
                  ParticleSystemStd::PSF_SCALE_TRACK | ParticleSystemStd::PSF_ROTATE_Y;
        d.rotation = ew::ParticleTrack{{VectorKey(0, 0, angle, 0)}};
        d.scale = ew::ParticleTrack{{VectorKey(0, 2, 1, 1)}};
        d.spawnOffset[0] = 1;
        d.spawnOffset[1] = 1;
        EmitterStd* e = Emitter(Load(d));
        ASSERT_NE(e, nullptr);
        Matrix4 w = kIdentity;
        w.SetTranslationPart(Vector3(10, 0, 0));
        e->Update(&w, 0, 1);
        Matrix4 expected;
        expected.SetRotationY(angle);
        // At a quarter turn, scaling the first row instead of the first column would put the point
        // somewhere else, so this also settles the order of rotation and scale.
        for (int r = 0; r < 3; ++r)
            expected.m[r][0] *= 2;
        const Vector3 at = expected.TransformPoint(Vector3(1, 1, 0)) + Vector3(10, 0, 0);
        const Particle* p = e->GetParticles();
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->RenderPos.x, at.x, 1e-5f) << space;
        EXPECT_NEAR(p->RenderPos.y, at.y, 1e-5f) << space;
        EXPECT_NEAR(p->RenderPos.z, at.z, 1e-5f) << space;
        // Without either track the local matrix is dropped for good.
        EXPECT_NE(e->GetFlags() & ParticleSystemStd::PSF_LOCAL_MATRIX, 0u);
        e->DeleteThis();
    }
    ew::ParticleSystemDesc d = PlainDesc(4, 1);
    // The rotation flag is set but no track is given, so the first update finds nothing to build
    // the matrix from and clears the flag on the emitter.
    d.flags = ParticleSystemStd::PSF_LOCAL_MATRIX | ParticleSystemStd::PSF_ROTATION_TRACK;
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    e->Update(&kIdentity, 0, 1);
    EXPECT_EQ(e->GetFlags() & ParticleSystemStd::PSF_LOCAL_MATRIX, 0u);
    e->DeleteThis();
}

// A burst puts 200 particles at the origin, so after one more step each position is exactly one
// draw of jitter. The amplitudes differ between the axes so that mixed-up axes show.
TEST_F(ParticleTest, JitterStaysWithinItsAmplitudeOnBothSides)
{
    ew::ParticleSystemDesc d = PlainDesc(200, 0);
    d.flags = ParticleSystemStd::PSF_BURST | ParticleSystemStd::PSF_JITTER;
    d.jitter[0] = 0.5f;
    d.jitter[1] = 1.0f;
    d.jitter[2] = 2.0f;
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    e->Update(&kIdentity, 0, 1); // births at the origin
    e->Update(&kIdentity, 1, 1); // one step of jitter
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (Particle* p : Live(*e))
        for (unsigned i = 0; i < 3; ++i)
        {
            low[i] = std::min(low[i], p->Pos[i]);
            high[i] = std::max(high[i], p->Pos[i]);
        }
    for (unsigned i = 0; i < 3; ++i)
    {
        EXPECT_GE(low[i], -d.jitter[i]) << i;
        EXPECT_LE(high[i], d.jitter[i]) << i;
        // The lower bounds catch a jitter that goes to one side only or is far too small. With 200
        // evenly spread draws it is practically impossible that none passes half the amplitude on
        // a side.
        EXPECT_LT(low[i], -d.jitter[i] * 0.5f) << i;
        EXPECT_GT(high[i], d.jitter[i] * 0.5f) << i;
    }
    e->DeleteThis();
}

// Checks each shape by a rule on the birth positions, not by exact places, once without a seed and
// once with one. A burst at rate 0 makes all 64 births in the first update.
TEST_F(ParticleTest, BirthShapesStayWithinTheirSizes)
{
    // Sizes A 1, B 2, C 4 as the data gives them; each shape's rule on its 64 births.
    struct Case
    {
        int32_t shape;
        bool (*inside)(const Vector3& p);
    };
    auto horizontal = [](const Vector3& p) { return std::sqrt(p.x * p.x + p.z * p.z); };
    // The rules are plain function pointers, so their lambdas cannot capture anything. A static
    // variable can be used without a capture, and the unary plus turns the lambda into the pointer
    // it holds.
    static float (*radius)(const Vector3&) = +horizontal;
    // The cylinder centres its height of 4 on the emitter, from -2 to 2, while the ring's goes up
    // from 0 to 4. The bounds such as 1.0001 leave room for rounding. Shape 42 must put every
    // birth at the origin.
    const Case cases[] = {
        {ParticleSystemStd::SHAPE_LINE, [](const Vector3& p) { return p.x >= 0 && p.x <= 3 && p.y == 0 && p.z == 0; }},
        {ParticleSystemStd::SHAPE_DISC, [](const Vector3& p) { return p.y == 0 && radius(p) <= 1.0001f; }},
        {ParticleSystemStd::SHAPE_SPHERE, [](const Vector3& p) { return std::fabs(p.GetLength() - 1) < 1e-4f; }},
        {ParticleSystemStd::SHAPE_BOX,
         [](const Vector3& p) { return std::fabs(p.x) <= 1 && std::fabs(p.y) <= 0.5f && std::fabs(p.z) <= 2; }},
        {ParticleSystemStd::SHAPE_CYLINDER, [](const Vector3& p) { return radius(p) <= 1.0001f && std::fabs(p.y) <= 2; }},
        {ParticleSystemStd::SHAPE_RING,
         [](const Vector3& p) { return std::fabs(radius(p) - 1) < 1e-4f && p.y >= 0 && p.y <= 4; }},
        {ParticleSystemStd::SHAPE_THICK_RING,
         [](const Vector3& p) { return p.y == 0 && radius(p) >= 1.9999f && radius(p) <= 3.0001f; }},
        {42, [](const Vector3& p) { return p.x == 0 && p.y == 0 && p.z == 0; }},
    };
    for (const Case& c : cases)
        for (int32_t seed : {0, 5})
        {
            ew::ParticleSystemDesc d = PlainDesc(64, 0);
            d.flags = ParticleSystemStd::PSF_BURST;
            d.shape = c.shape;
            d.seed = seed;
            d.seedStep = 3;
            d.shapeA = 1;
            d.shapeB = 2;
            d.shapeC = 4;
            d.lineVector[0] = 3;
            EmitterStd* e = Emitter(Load(d));
            ASSERT_NE(e, nullptr);
            e->Update(&kIdentity, 0, 1);
            float spanX = 0, spanY = 0;
            for (Particle* p : Live(*e))
            {
                EXPECT_TRUE(c.inside(p->BirthPos))
                    << "shape " << c.shape << " seed " << seed << " at " << p->BirthPos.x << ", " << p->BirthPos.y
                    << ", " << p->BirthPos.z;
                spanX = std::max(spanX, std::fabs(p->BirthPos.x));
                spanY = std::max(spanY, std::fabs(p->BirthPos.y));
            }
            // Unseeded shapes fill their room rather than sitting at one point (seeds a few apart
            // start the generator at nearly the same first draw, so seeded births cluster).
            if (c.shape != 42 && seed == 0)
            {
                // The two spans are added because flat shapes such as the disc have no extent in y
                // at all.
                EXPECT_GT(spanX + spanY, 0.3f) << "shape " << c.shape << " seed " << seed;
            }
            e->DeleteThis();
        }
}

// Birth k of n in a step lies k / n of the way back from the new place to the old one. For four
// births and a move from 0 to 8 that is 8, 6, 4 and 2; the old place itself gets none.
TEST_F(ParticleTest, BirthsOfOneStepAreSpreadAlongTheEmittersMovement)
{
    ew::ParticleSystemDesc d = PlainDesc(8, 4);
    d.flags = ParticleSystemStd::PSF_WORLD_SPACE | ParticleSystemStd::PSF_SPREAD_BIRTHS;
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    Matrix4 w = kIdentity;
    e->Update(&w, 0, 1);
    w.SetTranslationPart(Vector3(8, 0, 0));
    e->Update(&w, 1, 1);
    std::vector<float> xs;
    for (Particle* p : Live(*e))
        xs.push_back(p->RenderPos.x);
    // The first four at the origin; the next four from the new place back along the way.
    EXPECT_EQ(xs, (std::vector<float>{0, 0, 0, 0, 8, 6, 4, 2}));
    e->DeleteThis();
}

TEST_F(ParticleTest, RotationFlagsPickTheAxisAndEmitterSpaceFollowsThePlacement)
{
    // Three different angles, so that a flag that reads the wrong component of the rotation key
    // gives a different matrix.
    const Vector3 angles(0.3f, 0.5f, 0.7f);
    struct Case
    {
        uint32_t flag;
        void (*expected)(Matrix4& m, const Vector3& v);
    };
    const Case cases[] = {
        {ParticleSystemStd::PSF_ROTATE_X, [](Matrix4& m, const Vector3& v) { m.SetRotationX(v.x); }},
        {ParticleSystemStd::PSF_ROTATE_Y, [](Matrix4& m, const Vector3& v) { m.SetRotationY(v.y); }},
        {ParticleSystemStd::PSF_ROTATE_Z, [](Matrix4& m, const Vector3& v) { m.SetRotationZ(v.z); }},
    };
    for (const Case& c : cases)
    {
        ew::ParticleSystemDesc d = PlainDesc(2, 1);
        d.flags = ParticleSystemStd::PSF_LOCAL_MATRIX | ParticleSystemStd::PSF_ROTATION_TRACK | c.flag;
        d.rotation = ew::ParticleTrack{{VectorKey(0, angles.x, angles.y, angles.z)}};
        EmitterStd* e = Emitter(Load(d));
        ASSERT_NE(e, nullptr);
        e->Update(&kIdentity, 0, 1);
        Matrix4 m;
        c.expected(m, angles);
        m.SetTranslationPart(Vector3(0, 0, 0));
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(e->GetLocalMatrix().m[r][k], m.m[r][k], 1e-6f) << std::hex << c.flag;
        e->DeleteThis();
    }

    // Particles of the emitter's space are drawn through its whole placement, rotation included.
    ew::ParticleSystemDesc d = PlainDesc(2, 1);
    d.flags = ParticleSystemStd::PSF_EMITTER_SPACE;
    d.spawnOffset[0] = 1;
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    Matrix4 w;
    w.SetRotationY(V3D_PI / 2);
    w.SetTranslationPart(Vector3(5, 0, 0));
    e->Update(&w, 0, 1);
    // An emitter that only added its translation would draw this particle at (6, 0, 0); the
    // quarter turn moves the offset of 1 from x to z.
    const Vector3 at = w.TransformPoint(Vector3(1, 0, 0));
    EXPECT_NEAR(e->GetParticles()->RenderPos.x, at.x, 1e-5f);
    EXPECT_NEAR(e->GetParticles()->RenderPos.z, at.z, 1e-5f);
    e->DeleteThis();
}

// The age is a share of the life, and with a life of 0 that share would be a division by zero. It
// counts as 1 instead, so the size is that of the last key.
TEST_F(ParticleTest, AParticleWithoutLifeThatDoesNotAgeIsAtTheEndOfItsTracks)
{
    ew::ParticleSystemDesc d = PlainDesc(2, 1);
    // Without this flag a particle of life 0 would fall below 0 at its first step and die before
    // its size could be read.
    d.flags = ParticleSystemStd::PSF_NO_AGING;
    d.lifeBase = 0;
    d.size = ew::ParticleTrack{{ScalarKey(0, 1), ScalarKey(1, 3)}};
    EmitterStd* e = Emitter(Load(d));
    ASSERT_NE(e, nullptr);
    e->Update(&kIdentity, 0, 1);
    e->Update(&kIdentity, 1, 1);
    EXPECT_FLOAT_EQ(e->GetParticles()->Size, 3);
    e->DeleteThis();
}
