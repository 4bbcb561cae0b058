// The world file's lights and projector lights: what each record becomes, lights that cannot be
// placed, blink records and their flicker, and broken chunks.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Rand.h"
#include "EffectSystem/ParticleRender.h"
#include "TerrainWorld/TWorldEffectData.h"
#include "TerrainWorld/TWorldLights.h"
#include "Visibility/Camera.h"
#include "WorldFileTestSupport.h"

namespace Vesk
{
namespace
{

using RenderTest::LogLines;
using test::WorldFileTest;
using namespace worldfile;

// Builds a file with a 'LITS' chunk, after a 'PROP' chunk unless quadTree is false. The number of
// blink records is given apart from the lights, so a test can store fewer records than there are
// blinking lights.
Bytes WithLights(const std::vector<LightDesc>& lights, uint32_t blinkRecords, bool quadTree = true)
{
    WorldComposer file;
    if (quadTree)
        file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
    file.AddChunk(ChunkTag("LITS"), LightsChunk(lights, blinkRecords));
    return file.Build();
}

TEST_F(WorldFileTest, LightRecordsBecomeLights)
{
    // The expected values of one light. For a light that ends up disabled, colourScale and
    // intensity are not compared, because the loop leaves before it reaches them.
    struct Case
    {
        const char* what;
        LightDesc desc;
        bool enabled;
        float colourScale; // diffuse red / stored red
        float intensity;
        uint32_t visChannel;
    };
    // The variants are copies of plain, each with one thing changed. Flags are added with |= so
    // that the descriptor's default flags stay set.
    LightDesc plain;
    plain.diffuse = {0.5f, 0.25f, 0.0f, 1.0f};
    plain.intensity = 0.8f;
    LightDesc doubled = plain;
    doubled.flags |= 0x4;
    doubled.intensity = 0.8f;
    LightDesc dark = plain;
    dark.radius = 0.0f;
    LightDesc caster = plain;
    caster.flags |= 0x2;
    // Intensities worked out: 0.8 + 0.2 = 1.0 for the plain light, and with flag 0x4 twice that,
    // 2.0, while the stored red of 0.5 becomes 1.0. Flag 0x2 moves the light from channel 3 to
    // TERRVIS_LIGHT_CHANNEL.
    const Case cases[] = {
        {"intensity plus 0.2", plain, true, 1.0f, 1.0f, 3},
        {"doubled with flag 0x4", doubled, true, 2.0f, 2.0f, 3},
        {"radius 0 is disabled", dark, false, 1.0f, 0.0f, 3},
        {"a shadow caster's channel", caster, true, 1.0f, 1.0f, TERRVIS_LIGHT_CHANNEL},
    };
    for (const Case& c : cases)
    {
        FreshWorld();
        ASSERT_TRUE(LoadWorld(WithLights({c.desc}, 0))) << c.what;
        ASSERT_EQ(m_World->GetNumLights(), 1) << c.what;
        const TWorldLight& l = m_World->m_Lights[0];
        EXPECT_EQ((l.m_Flags & TWorldLight::F_ENABLED) != 0, c.enabled) << c.what;
        EXPECT_EQ(l.m_QTreeData.m_Tree != nullptr, c.enabled)
            << c.what << ": only enabled lights are in the tree";
        EXPECT_EQ(l.m_QTreeData.m_VisChannel, c.visChannel) << c.what;
        // A disabled light still occupies its array slot and has its channel set, but it has no
        // owner, no tree and no kind. Its colour and box are not checked, hence the continue.
        if (!c.enabled)
        {
            EXPECT_EQ(l.m_QTreeData.m_Owner, nullptr) << c.what;
            EXPECT_EQ(l.m_Kind, TWorldLight::KIND_NONE) << c.what;
            continue;
        }
        EXPECT_NEAR(l.m_Intensity, c.intensity, 1e-6f) << c.what;
        EXPECT_NEAR(l.m_Diffuse.x, 0.5f * c.colourScale, 1e-6f) << c.what;
        EXPECT_EQ(l.m_Diffuse.w, 0.0f) << c.what << ": alpha is cleared";
        // The descriptor leaves the radius at its default. An inverse of 0.2 means a radius of 5,
        // and the box below is therefore 2 * 5 = 10 wide.
        EXPECT_NEAR(l.m_InvRadius, 0.2f, 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(l.m_Box.max.x - l.m_Box.min.x, 10.0f)
            << c.what << ": position plus and minus the radius";
        // The normalised colour has the brightness as its length.
        EXPECT_NEAR(l.m_NormalizedColor.GetLength(), 1.0f, 1e-5f) << c.what;
    }
}

TEST_F(WorldFileTest, LightsWithoutAQuadTreeStayDisabled)
{
    LightDesc l;
    l.name = "lonely";
    LogLines log;
    // Without a 'PROP' chunk there is no tree to put the light into. The load still succeeds and
    // the light keeps its slot; it just stays without F_ENABLED and without an owner.
    ASSERT_TRUE(LoadWorld(WithLights({l}, 0, false)));
    EXPECT_TRUE(log.Has("WARNING: Failed to register light <lonely>")) << log.All();
    EXPECT_EQ(m_World->m_Lights[0].m_Flags & TWorldLight::F_ENABLED, 0u);
    EXPECT_EQ(m_World->m_Lights[0].m_QTreeData.m_Owner, nullptr);
}

TEST_F(WorldFileTest, BlinkingLightsShareTheLastRecordAndShadowCastersGetNoEffect)
{
    // Flag 0x10000 marks a blinking light. The three variants carry different parameters, so the
    // test can tell whose values ended up in a shared record.
    LightDesc blink;
    blink.flags |= 0x10000;
    blink.blink = {1.0f, 2.0f, 3.0f, 4.0f};
    LightDesc second = blink;
    second.blink = {5.0f, 6.0f, 7.0f, 8.0f};
    LightDesc caster = blink;
    caster.flags |= 0x2;
    caster.blink = {9.0f, 9.0f, 9.0f, 9.0f};
    LogLines log;
    // Four blinking lights meet two records. The first two lights take records 0 and 1; the two
    // casters find none left and fall back to record 1. Their 9.0 overwrites the 5.0 that the
    // second light had stored there, so the second light now flickers with the casters'
    // parameters.
    ASSERT_TRUE(LoadWorld(WithLights({blink, second, caster, caster}, 2)));
    ASSERT_EQ(m_World->m_NumBlinkRecords, 2);
    const TWorldLight* lights = m_World->m_Lights;
    EXPECT_EQ(lights[0].m_Blink, &m_World->m_BlinkRecords[0]);
    EXPECT_EQ(lights[1].m_Blink, &m_World->m_BlinkRecords[1]);
    EXPECT_EQ(lights[2].m_Blink, &m_World->m_BlinkRecords[1]) << "the extra light shares the last record";
    EXPECT_EQ(m_World->m_BlinkRecords[1].P[0], 9.0f) << "the sharing light's parameters are read into it";
    EXPECT_EQ(log.Count("WARNING: More blinking lights than blink records"), 1) << "said once a chunk\n"
                                                                                << log.All();
    // Flag 0x2 keeps both casters out, so two of the four blinking lights get an effect. The
    // effects keep the order of their lights.
    ASSERT_EQ(m_World->m_NumLightBlinkEffects, 2) << "the shadow caster gets no flicker";
    EXPECT_EQ(m_World->m_LightBlinkEffects[0].GetLight(), &lights[0]);
    EXPECT_EQ(m_World->m_LightBlinkEffects[1].GetLight(), &lights[1]);
    // Both flicker through the world's effect pass: they are the world's global effects.
    for (int32_t i = 0; i < 2; ++i)
    {
        // m_WorldData has to be cast back to the world's effect record. Its Mode shows how the
        // world files the effect.
        const auto* record = static_cast<const TerrainWorld::EffectData*>(m_World->m_LightBlinkEffects[i].m_WorldData);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(record->Mode, int32_t(EFFECT_GLOBAL)) << i;
    }

    FreshWorld();
    ASSERT_TRUE(LoadWorld(WithLights({blink}, 0)));
    EXPECT_EQ(m_World->m_Lights[0].m_Blink, nullptr) << "without records the parameters are read and dropped";
    ASSERT_EQ(m_World->m_NumLightBlinkEffects, 1) << "it still counts as a blinking light";
    // A copy, not a reference, because Simulate() below could change the light in place. The step
    // of a whole second has to pass over the null m_Blink without touching the colour.
    const TWorldFloat4 before = m_World->m_Lights[0].m_Diffuse;
    m_World->m_LightBlinkEffects[0].Simulate(1.0f);
    EXPECT_EQ(m_World->m_Lights[0].m_Diffuse.x, before.x) << "a light without a record does not flicker";
}

// The box a light reaches: given as offsets from its position (flag 0x20), else its radius round
// it; its normalised colour has the brightness as its length, blue counted too.
TEST_F(WorldFileTest, ALightsBoxAndNormalisedColour)
{
    // The offsets are added to the position: (10, 2, 10) + (-1, -2, -3) = (9, 0, 7) and (10, 2,
    // 10) + (4, 5, 6) = (14, 7, 16).
    LightDesc boxed;
    boxed.flags |= 0x20;
    boxed.position = {10, 2, 10};
    boxed.boxMinOffset = {-1, -2, -3};
    boxed.boxMaxOffset = {4, 5, 6};
    // The length is sqrt(0.36 + 0.64) = 1, so the brightness of 2 simply doubles the colour: 0.6
    // becomes 1.2 and 0.8 becomes 1.6. If blue were left out of the length, green would come out
    // as 2.0.
    boxed.diffuse = {0.0f, 0.6f, 0.8f, 1.0f};
    boxed.brightness = 2.0f;
    ASSERT_TRUE(LoadWorld(WithLights({boxed}, 0)));
    const TWorldLight& l = m_World->m_Lights[0];
    EXPECT_EQ(l.m_Box.min, Vector3(9, 0, 7));
    EXPECT_EQ(l.m_Box.max, Vector3(14, 7, 16));
    EXPECT_NEAR(l.m_NormalizedColor.y, 1.2f, 1e-5f);
    EXPECT_NEAR(l.m_NormalizedColor.z, 1.6f, 1e-5f);
}

// A blinking lamp of the file flickers through the world's effect pass, frame after frame.
TEST_F(WorldFileTest, AFileBlinkingLampFlickersThroughTheWorldsEffectPass)
{
    LightDesc lamp;
    lamp.flags |= 0x10000;
    lamp.position = {5, 2, 5};
    lamp.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    lamp.blink = {0.0f, 0.01f, 0.0f, 3.0f}; // a new factor every frame, dark on some
    ASSERT_TRUE(LoadWorld(WithLights({lamp}, 1)));
    ASSERT_EQ(m_World->m_NumLightBlinkEffects, 1);
    ParticleRender render;
    render.SetMaxParticleEmitters(8);
    // The world borrows the local renderer for the loop. The old pointer must be put back before
    // render goes out of scope, or the world would be left pointing at a dead object.
    ParticleRender* const saved = m_World->m_ParticlesRender;
    m_World->m_ParticlesRender = &render;
    // The camera stands two units in front of the lamp and looks straight at it, with a far plane
    // of 100, so the lamp lies well inside the view while the effect pass runs.
    Camera camera;
    camera.SetPosition(Vector3(5.0f, 2.0f, 3.0f));
    camera.SetTarget(Vector3(5.0f, 2.0f, 5.0f));
    camera.SetProjection(1.0f, 1.0f, 0.1f, 100.0f);
    camera.Update();
    // A fixed seed makes the twenty frames repeatable.
    SeedRand(3);
    const float first = m_World->m_Lights[0].m_Diffuse.x;
    bool changed = false;
    for (int32_t frame = 1; frame <= 20; ++frame)
    {
        m_World->UpdateEffects(float(frame) * 0.05f, 0.05f, camera, true);
        // Once set, changed stays set. Comparing the last frame alone could fail by chance if the
        // lamp happened to be back at its first value.
        changed = changed || m_World->m_Lights[0].m_Diffuse.x != first;
        EXPECT_GE(m_World->m_Lights[0].m_Diffuse.x, 0.0f);
    }
    m_World->m_ParticlesRender = saved;
    EXPECT_TRUE(changed) << "the lamp never flickered";
}

TEST(LightBlinkEffect, TheFlickerNeverTurnsNegative)
{
    // The light, its blink record and the effect are set up by hand, without a world. The light
    // and the record are declared before the effect that refers to them and so outlive it.
    TWorldLight light;
    light.m_Flags = TWorldLight::F_ENABLED;
    TWorldLight::BlinkEffect record;
    record.P[0] = 0.5f;
    record.P[1] = 0.1f;
    record.P[2] = 0.0f;
    record.P[3] = 1000.0f; // the factor falls below 0 for any but the smallest third draw
    // The step checked at the end shows what these two are for: diffuse is BaseColor times the
    // factor, and the normalised colour is that times ColorScale.
    record.BaseColor = Vector3(1.0f, 0.5f, 0.25f);
    record.ColorScale = 2.0f;
    light.m_Blink = &record;
    LightBlinkEffect effect;
    effect.Init(&light);
    SeedRand(7);
    bool sawDark = false;
    for (int frame = 0; frame < 200; ++frame)
    {
        effect.Simulate(0.2f);
        EXPECT_GE(light.m_Diffuse.x, 0.0f);
        EXPECT_GE(light.m_NormalizedColor.x, 0.0f);
        // An exact comparison with 0 works because a negative factor is held at 0. With P[3] at
        // 1000 and P[2] at 0 the factor is 1 - 1000 * r3, which is negative as soon as r3 exceeds
        // 0.001.
        sawDark = sawDark || light.m_Diffuse.x == 0.0f;
        // A freshly drawn timer is at least P[1] = 0.1, and one step takes off at most 0.2. The
        // small tolerance covers float rounding.
        EXPECT_GE(record.Timer, 0.1f - 0.2f - 1e-6f);
    }
    EXPECT_TRUE(sawDark);

    // One flicker step: the timer and the factor from three successive draws, in that order.
    record.P[0] = 0.5f;
    // New parameters for a step that can be computed exactly. With draws between 0 and 1 the
    // factor lies between 1 - 0.2 = 0.8 and 1 + 0.3 = 1.3, so holding it at 0 plays no part in the
    // result.
    record.P[1] = 0.1f;
    record.P[2] = 0.3f;
    record.P[3] = 0.2f;
    // Less than the step of 0.1 that follows, so the timer runs out within that single call and a
    // new flicker is drawn.
    record.Timer = 0.05f;
    // The seed is set twice: once to take the three numbers for the expectation, then again so
    // that Simulate() draws the same three. The expected values hold only if Simulate() makes no
    // other draw before or between them.
    SeedRand(11);
    // The declarators of one declaration are evaluated from left to right, so r1, r2 and r3 are
    // the first, second and third draw.
    const float r1 = float(Rand()) / 32767.0f, r2 = float(Rand()) / 32767.0f, r3 = float(Rand()) / 32767.0f;
    SeedRand(11);
    effect.Simulate(0.1f);
    // The new timer is drawn afresh; the 0.05 by which the old one was overrun is not carried
    // over.
    EXPECT_FLOAT_EQ(record.Timer, r1 * 0.5f + 0.1f);
    const float c = r2 * 0.3f + 1.0f - r3 * 0.2f;
    EXPECT_FLOAT_EQ(light.m_Diffuse.y, 0.5f * c);
    EXPECT_FLOAT_EQ(light.m_NormalizedColor.y, 2.0f * 0.5f * c);
    // Compared through the mask, so that all three bits must be set while other flags stay free.
    EXPECT_EQ(effect.GetFlags() & 0x19u, 0x19u);

    // A disabled light does not flicker.
    light.m_Flags = 0;
    light.m_Diffuse.x = 0.75f;
    // The timer is long overdue, so an enabled light would certainly draw a new colour in this
    // step. An unchanged 0.75 shows that the flag is what stops it.
    record.Timer = -1.0f;
    effect.Simulate(0.1f);
    EXPECT_EQ(light.m_Diffuse.x, 0.75f);
}

TEST_F(WorldFileTest, BrokenLightChunksKeepWhatWasRead)
{
    LightDesc good;
    good.id = 1;
    LightDesc other;
    other.classId = 2;
    struct Case
    {
        const char* what;
        Bytes lits;
        int32_t lights;
        const char* warning;
    };
    // Both records are written, then 30 bytes are cut from the end. The expected count is 0
    // although the first record is still whole: the chunk is measured against its count before any
    // light is made.
    Bytes truncated = LightsChunk({good, good}, 0);
    truncated.resize(truncated.size() - 30);
    // The first word is the light count, 0x10000000, which is the 268435456 of the warning. No
    // records follow it.
    ByteWriter huge;
    huge.U32(0x10000000);
    huge.U32(265);
    huge.U32(0);
    // The two kinds of failure leave different counts. A bad version or size is found before the
    // array exists and leaves 0 lights; a wrong class id turns up in the middle of reading, when
    // the array already has its full 3 entries. The version 264 appears as 0x108.
    const Case cases[] = {
        {"wrong version", LightsChunk({good}, 0, 264), 0, "WARNING: Unsupported lights store version 0x108"},
        {"wrong class id ends the chunk", LightsChunk({good, other, good}, 0), 3,
         "WARNING: Unsupported light classID(2)"},
        {"cut short", truncated, 0, "WARNING: Lights chunk of <test.vwd> holds fewer bytes"},
        {"a count the chunk cannot hold", huge.Get(), 0, "holds fewer bytes than its 268435456 lights need"},
    };
    for (const Case& c : cases)
    {
        FreshWorld();
        WorldComposer file;
        file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
        file.AddChunk(ChunkTag("LITS"), c.lits);
        LogLines log;
        ASSERT_TRUE(LoadWorld(file.Build())) << c.what;
        EXPECT_EQ(m_World->GetNumLights(), c.lights) << c.what;
        EXPECT_TRUE(log.Has(c.warning)) << c.what << "\n" << log.All();
        if (c.lights == 3)
        {
            // The light before the wrong class id stays; the rest keep their defaults.
            EXPECT_NE(m_World->m_Lights[0].m_Flags & TWorldLight::F_ENABLED, 0u) << c.what;
            EXPECT_EQ(m_World->m_Lights[1].m_Flags & TWorldLight::F_ENABLED, 0u) << c.what;
            EXPECT_EQ(m_World->m_Lights[2].m_Kind, TWorldLight::KIND_NONE) << c.what;
        }
    }
}

TEST_F(WorldFileTest, ProjectorLightsKeepTheirRecordAndWarnWithoutTexture)
{
    ProjectorDesc p;
    // The name has 33 characters. The light keeps the first 23, while the warning below prints the
    // whole name as it stood in the file.
    p.name = "a_projector_with_a_very_long_name";
    p.flags = 0x40000000 | 0x8;
    // The length is sqrt(9 + 16) = 5, so red becomes 3 / 5 * 2 = 1.2 with the intensity of 2. The
    // two distances are kept squared: 10 becomes 100 and 3 becomes 9.
    p.colour = {3.0f, 0.0f, 4.0f};
    p.intensity = 2.0f;
    p.viewDistance = 10.0f;
    p.secondDistance = 3.0f;
    p.id = 0x77;
    WorldComposer file;
    // No 'PROP' chunk is written. The projector gets its array slot and its fields without a tree
    // and without a texture.
    file.AddChunk(ChunkTag("PRJL"), ProjectorsChunk({p}));
    LogLines log;
    ASSERT_TRUE(LoadWorld(file.Build()));
    ASSERT_EQ(m_World->GetNumProjectorLights(), 1);
    const ProjectorLight& pl = m_World->m_ProjectorLights[0];
    EXPECT_STREQ(pl.GetName(), "a_projector_with_a_very") << "23 characters are kept";
    EXPECT_EQ(pl.m_Flags, 0x8u) << "the world's own flag is cleared";
    EXPECT_FLOAT_EQ(pl.m_NormalizedColor.x, 3.0f / 5.0f * 2.0f);
    EXPECT_FLOAT_EQ(pl.m_ViewDistanceSq, 100.0f);
    EXPECT_FLOAT_EQ(pl.m_SecondDistanceSq, 9.0f);
    EXPECT_EQ(pl.m_ID, 0x77u);
    EXPECT_TRUE(
        log.Has("WARNING: Texture not defined for projector light <a_projector_with_a_very_long_name>"))
        << log.All();

    FreshWorld();
    WorldComposer old;
    // The same descriptor, id included, is written as version 260. The id then reads as 0, so a
    // light from such a file cannot be found by it.
    old.AddChunk(ChunkTag("PRJL"), ProjectorsChunk({p}, 260));
    ASSERT_TRUE(LoadWorld(old.Build()));
    EXPECT_EQ(m_World->m_ProjectorLights[0].m_ID, 0u) << "version 260 has no id";
}

} // namespace
} // namespace Vesk

#include "TerrainWorld/TWorldModel.h"
#include "mesh/MeshDemo.h"
#include "world/BrushWriters.h"

namespace Vesk
{
namespace
{

TEST_F(WorldFileTest, LightsOnABrushFollowIt)
{
    // The brush refers to its model by path, so that model's bytes are picked out of the demo
    // files and offered as a file in memory under the same path.
    std::vector<uint8_t> crate;
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        if (f.path == writers::kDemoCrateModelPath)
            crate = f.data;
    // Has to stay alive during LoadWorld(), since the brush's model is opened by this name while
    // the world loads.
    test::MemoryWorldFile model(writers::kDemoCrateModelPath, crate, false);
    BrushDesc brush;
    // The link goes through this number: hanging asks for brush 9 and finds it, lost asks for 99
    // and finds nothing. Flag 0x20000 is what makes a light ask at all.
    brush.saveId = 9;
    brush.name = writers::kDemoCrateModelPath;
    brush.position = {10.0f, 0.0f, 10.0f};
    LightDesc hanging;
    hanging.flags |= 0x20000;
    hanging.linkedBrushId = 9;
    hanging.position = {10.0f, 2.0f, 10.0f};
    LightDesc lost = hanging;
    lost.linkedBrushId = 99; // no such brush
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
    file.AddChunk(ChunkTag("BRSH"), BrushesPayload({brush}));
    file.AddChunk(ChunkTag("LITS"), LightsChunk({hanging, lost}, 0));
    RenderTest::LogLines log;
    ASSERT_TRUE(LoadWorld(file.Build()));
    ASSERT_EQ(m_World->GetNumBrushes(), 1) << log.All();
    // Listeners are counted by the lights that ask, not by the brushes found, so the lost light
    // has one too. Code that walks m_LightLinks must expect a null GetLight().
    ASSERT_EQ(m_World->m_NumLightLinks, 2) << "one listener per light that asks for a brush";
    EXPECT_EQ(m_World->m_LightLinks[0].GetLight(), &m_World->m_Lights[0]);
    EXPECT_EQ(m_World->m_LightLinks[1].GetLight(), nullptr) << "the lost light's listener stays unused";
    EXPECT_EQ(m_World->m_Lights[0].m_LinkedBrushID, 0u) << "cleared once linked";

    // The brush moves by (1, 0, -2): the light moves with it, and so does its box.
    TWorldModel& b = m_World->m_Brushes[0];
    // Both values are copied before the move, because the light is changed in place.
    const Vector3 before = m_World->m_Lights[0].m_Position;
    const float boxBefore = m_World->m_Lights[0].m_Box.min.x;
    // Writing the matrix directly tells nobody about the move. The light follows when
    // NotifyUpdateListeners() is called, here from (10, 2, 10) to (11, 2, 8).
    b.m_LocalMatrix.SetTranslationPart(b.GetWorldPosition() + Vector3(1.0f, 0.0f, -2.0f));
    b.NotifyUpdateListeners();
    EXPECT_FLOAT_EQ(m_World->m_Lights[0].m_Position.x, before.x + 1.0f);
    EXPECT_FLOAT_EQ(m_World->m_Lights[0].m_Position.y, before.y);
    EXPECT_FLOAT_EQ(m_World->m_Lights[0].m_Position.z, before.z - 2.0f);
    EXPECT_FLOAT_EQ(m_World->m_Lights[0].m_Box.min.x, boxBefore + 1.0f);
}

} // namespace
} // namespace Vesk
