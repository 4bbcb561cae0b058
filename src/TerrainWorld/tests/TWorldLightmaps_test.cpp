// The world file's lightmaps, environment samples, particles, occluders and global physics.
#include <gtest/gtest.h>

#include <string>

#include "Animation/AnimationTrack.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/IEffect.h"
#include "effects/EffectDemo.h"
#include "effects/EffectWriters.h"
#include "TerrainWorld/TWorldLightmaps.h"
#include "World/ICustomLoad.h"
#include "WorldFileTestSupport.h"

namespace Vesk
{
namespace
{

using RenderTest::LogLines;
using test::WorldFileTest;
using namespace worldfile;

// Builds a world file that holds just the chunk under test, preceded by a 'PROP' chunk unless
// quadTree is false. The occluder test passes false to see what happens when no properties have
// been read; the other tests keep the default, so a refusal they see comes from the chunk itself.
Bytes OneChunk(uint32_t tag, const Bytes& payload, bool quadTree = true)
{
    WorldComposer file;
    if (quadTree)
        file.AddChunk(ChunkTag("PROP"), test::QuadTreeProperties());
    file.AddChunk(tag, payload);
    return file.Build();
}

TEST_F(WorldFileTest, LightmapsAreNamedAfterTheBaseNameAndRefuseLongNames)
{
    // One row per chunk: the count the world must report and the warning that must be logged. A
    // null warning leaves the log unchecked, so such a row states nothing about what was logged.
    struct Case
    {
        const char* what;
        Bytes chunk;
        int32_t lightmaps;
        const char* warning;
    };
    // In the first row the count is 3 although a lightmap is reported as failed, so a picture that
    // does not load still keeps its slot. The fourth argument of the writer overrides the stored
    // name length: 0 for an empty name, 300 for a name of three letters. The 511 characters are
    // reported as 512 bytes, so the stored length counts one byte more than the characters.
    const Case cases[] = {
        {"three lightmaps", LightmapsChunk("lm_", 3), 3, "WARNING: Failed to load lightmap <lm_002.dds>.."},
        {"name length 0", LightmapsChunk("", 3, kLightmapsVersion, 0), 0, nullptr},
        {"name of 512 bytes", LightmapsChunk(std::string(511, 'n'), 1), 0,
         "WARNING: Lightmap name of 512 bytes"},
        {"count 0xFFFFFFFF", LightmapsChunk("lm_", 0xFFFFFFFFu), 0, nullptr},
        {"wrong version", LightmapsChunk("lm_", 3, 0x40000), 0, "WARNING: Unsupported lightmaps version"},
        {"a name longer than the chunk", LightmapsChunk("lm_", 3, kLightmapsVersion, 300), 0, nullptr},
    };
    for (const Case& c : cases)
    {
        // The cases share one fixture, so each needs a new world; otherwise an expected count of 0
        // could be spoiled by the lightmaps of the case before.
        FreshWorld();
        LogLines log;
        // Loading returns true for the refused chunks as well. A bad lightmaps chunk costs its
        // lightmaps, not the world.
        ASSERT_TRUE(LoadWorld(OneChunk(ChunkTag("LTPS"), c.chunk))) << c.what;
        EXPECT_EQ(m_World->GetNumLightmaps(), c.lightmaps) << c.what;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Has(c.warning)) << c.what << "\n" << log.All();
        }
        // The table names the last file, lm_002.dds. The first two are checked here, which fixes
        // the pattern: base name, then a three-digit index counted from 0, then the extension.
        if (c.lightmaps == 3)
        {
            EXPECT_TRUE(log.Has("<lm_000.dds>") && log.Has("<lm_001.dds>")) << log.All();
        }
    }
}

// Tests both sides of the limit: 63 characters leave HeapName null, 64 set it, and GetName() must
// give back the whole name either way. Callers should therefore go through GetName() and not read
// HeapName themselves.
TEST_F(WorldFileTest, EnvironmentSampleNamesGoInlineUpTo63Characters)
{
    const std::string inlineName(63, 'a'), heapName(64, 'b');
    ASSERT_TRUE(LoadWorld(
        OneChunk(ChunkTag("ENVS"),
                 EnvSamplesChunk({{5, {1.0f, 2.0f, 3.0f}, inlineName}, {5, {}, heapName}, {9, {}, "c"}}))));
    ASSERT_EQ(m_World->GetNumEnvSamples(), 3);
    // Borrowed from the world's own array, so it must not be used after the FreshWorld() further
    // down.
    const EnvSample* s = m_World->m_EnvSamples;
    EXPECT_EQ(s[0].HeapName, nullptr);
    EXPECT_EQ(std::string(s[0].GetName()), inlineName);
    EXPECT_NE(s[1].HeapName, nullptr);
    EXPECT_EQ(std::string(s[1].GetName()), heapName);
    EXPECT_FLOAT_EQ(s[0].Position.z, 3.0f);
    // The records carry the ids 5, 5 and 9. Neither 0xFFFFFFFF nor 77 matches one, and both
    // lookups must answer null.
    EXPECT_EQ(m_World->FindEnvSampleTexture(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(m_World->FindEnvSampleTexture(77), nullptr) << "an unknown id";

    FreshWorld();
    // The chunk is written by hand because its count has no records behind it. The count comes
    // first: 0x20000000 is the 536870912 of the warning. Multiplied by a record size divisible by
    // 8 it would wrap to 0 in 32 bits, so the size check needs wider arithmetic.
    ByteWriter huge;
    huge.U32(0x20000000);
    huge.U32(257);
    LogLines log;
    ASSERT_TRUE(LoadWorld(OneChunk(ChunkTag("ENVS"), huge.Get())));
    EXPECT_EQ(m_World->GetNumEnvSamples(), 0);
    EXPECT_TRUE(log.Has("holds fewer bytes than its 536870912 samples need")) << log.All();
}

// Counts the progress reports of the samples' chunk.
struct ProgressListener : ICustomLoad
{
    int reports = 0;
    // SetProgress() is not told which chunk it belongs to, so BeginChunk() remembers it. Without
    // this the progress of the 'PROP' chunk in the same file would be counted too.
    bool inSamples = false;
    // Refuses whatever chunk it is offered; this listener is there just to count.
    bool Load(IFileStream*, uint32_t, uint32_t) override { return false; }
    void BeginChunk(uint32_t tag) override { inSamples = tag == ChunkTag("ENVS"); }
    void SetProgress(float) override { reports += inSamples ? 1 : 0; }
};

TEST_F(WorldFileTest, SamplesReportProgressInStepsByTheirCount)
{
    struct Case
    {
        uint32_t samples;
        int reports; // every second record up to 16, every fourth up to 64, then every eighth
    };
    // Each pair sits on a boundary between two step sizes. 16 samples in steps of 2 give 8
    // reports; 17 in steps of 4 report at 0, 4, 8, 12 and 16, which is 5; 64 in steps of 4 give
    // 16; 65 in steps of 8 report at 0, 8 and so on up to 64, which is 9.
    for (const Case& c : {Case{16, 8}, Case{17, 5}, Case{64, 16}, Case{65, 9}})
    {
        FreshWorld();
        std::vector<EnvSampleDesc> samples(c.samples, EnvSampleDesc{1, {}, "s"});
        ProgressListener listener;
        ASSERT_TRUE(LoadWorld(OneChunk(ChunkTag("ENVS"), EnvSamplesChunk(samples)), &listener));
        EXPECT_EQ(listener.reports, c.reports) << c.samples << " samples";
    }
}

TEST_F(WorldFileTest, TheEffectLibraryAndTheParticlesItPlaces)
{
    // The constructor registers the manager in g_sgEffectMgr, as the next line checks. It lives on
    // the heap so that the test can end its life at a chosen point, after the world has let go of
    // its effects.
    auto* manager = new EffectManager();
    ASSERT_EQ(g_sgEffectMgr, manager);
    ParticleDesc byId;
    // This record must be found by its id: its name, "sparks by id", is not the name of the
    // library's effect. The next record sets no id and is found by the name "Sparks" instead.
    byId.effectId = effectwriters::EffectID(effectwriters::kDemoSparksID);
    byId.flags = 1;
    byId.position = {1.0f, 2.0f, 3.0f};
    byId.name = "sparks by id";
    ParticleDesc byName;
    byName.name = "Sparks";
    ParticleDesc missing;
    missing.name = "NoSuchEffect";
    WorldComposer file;
    // Chunks are read in file order, so the library goes in before the particles that refer to its
    // effects.
    file.AddChunk(ChunkTag("ELIB"), effectwriters::DemoEffectLibrary());
    file.AddChunk(ChunkTag("PTCL"), ParticlesChunk({byId, byName, missing}));
    LogLines log;
    ASSERT_TRUE(LoadWorld(file.Build()));
    EXPECT_GT(manager->GetNumDefinitions(), 0);
    // Three records are stored and two effects counted: the one whose effect is unknown is
    // reported and takes no place. This is an ASSERT because the lines below index both effects.
    ASSERT_EQ(m_World->m_NumEffectsWorld, 2) << log.All();
    EXPECT_NE(m_World->m_EffectsWorld[0]->GetFlags() & 0x400u, 0u) << "flags bit 0";
    EXPECT_EQ(m_World->m_EffectsWorld[1]->GetFlags() & 0x400u, 0u);
    EXPECT_FLOAT_EQ(m_World->m_EffectsWorld[0]->GetPosition().z, 3.0f);
    EXPECT_TRUE(log.Has("WARNING: Failed to create effect <NoSuchEffect>..")) << log.All();
    // The world gives its effects back before the manager goes.
    m_World->Shutdown();
    EXPECT_EQ(m_World->m_NumEffectsWorld, 0);
    delete manager;
}

TEST_F(WorldFileTest, ParticlesCheckTheirVersionEvenWithoutRecords)
{
    LogLines log;
    // The record list is empty and the version is 256. A reader that left early on a count of 0
    // would never reach the version check, and the warning would be missing.
    ASSERT_TRUE(LoadWorld(OneChunk(ChunkTag("PTCL"), ParticlesChunk({}, 256))));
    EXPECT_TRUE(log.Has("WARNING: Invalid store version for particles"));
}

TEST_F(WorldFileTest, OccludersNeedTheQuadTreeAndTheirMark)
{
    // The base record for the table: a box mesh from 0 to 2 on each axis with a matching bounding
    // box. The broken variant differs in nothing but its mark, so its refusal can have no other
    // cause.
    WorldOccluderDesc good;
    good.id = 3;
    good.mesh = writers::BoxOccluder({0, 0, 0}, {2, 2, 2});
    good.boxMin = {0, 0, 0};
    good.boxMax = {2, 2, 2};
    WorldOccluderDesc broken = good;
    broken.mark = ChunkTag("XXXX");
    struct Case
    {
        const char* what;
        Bytes file;
        int32_t inTree;
        const char* warning;
    };
    // A broken mark stops the reading but keeps what came before: record 0 stays in the tree and
    // the warning names index 1. The version 256 appears in its message as 0x100.
    const Case cases[] = {
        {"read", OneChunk(ChunkTag("OCCL"), OccludersChunk({good, good})), 2, nullptr},
        {"before the properties", OneChunk(ChunkTag("OCCL"), OccludersChunk({good}), false), 0,
         "WARNING: QuadTree not initialized. Occluders can't be read"},
        {"a broken mark", OneChunk(ChunkTag("OCCL"), OccludersChunk({good, broken})), 1,
         "WARNING: Broken occluder stream 1"},
        {"wrong version", OneChunk(ChunkTag("OCCL"), OccludersChunk({good}, 256)), 0,
         "WARNING: Unsupported occluder store version 0x100"},
    };
    for (const Case& c : cases)
    {
        FreshWorld();
        LogLines log;
        ASSERT_TRUE(LoadWorld(c.file)) << c.what;
        int32_t inTree = 0;
        // Counts the occluders that really hang in the tree. GetNumOccluders() alone would not
        // show this, since an entry of the array need not have been placed.
        for (int32_t i = 0; i < m_World->GetNumOccluders(); ++i)
            inTree += m_World->m_Occluders[i].QTree.m_Tree != nullptr ? 1 : 0;
        EXPECT_EQ(inTree, c.inTree) << c.what;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Has(c.warning)) << c.what << "\n" << log.All();
        }
        if (c.inTree == 2)
        {
            const TWorldOccluder& o = m_World->m_Occluders[0];
            EXPECT_EQ(o.ID, 3u);
            EXPECT_FLOAT_EQ(o.Box.min.x, 0.0f) << "the file holds the maximum first";
            EXPECT_FLOAT_EQ(o.Box.max.x, 2.0f);
            EXPECT_EQ(o.Mesh.m_NumVertices, 8);
            EXPECT_EQ(o.QTree.m_VisChannel, uint32_t(TERRVIS_OCCLUDER_CHANNEL));
        }
    }
}

TEST_F(WorldFileTest, GlobalPhysicsReadsTracksFromVersion4097)
{
    // Two keys, value 1 at time 0 and value 2 at time 1. The track is passed twice below, so a
    // full read gives two tracks.
    writers::TrackRecord track;
    track.keys = {writers::TrackKey{0.0f, {1.0f}}, writers::TrackKey{1.0f, {2.0f}}};
    const std::vector<WaterZoneDesc> zones = {{7, {0, -1, 0}, {10, 0, 10}, 0.5f, 0.25f}};
    struct Case
    {
        uint32_t version;
        int32_t zones, tracks;
        const char* warning;
    };
    // The writer gets the same zone and tracks for each row, and the version alone decides: 4096
    // yields the zone, 4097 the zone and both tracks, and 4098 is refused before even the zone is
    // taken.
    const Case cases[] = {
        {4096, 1, 0, nullptr},
        {4097, 1, 2, nullptr},
        {4098, 0, 0, "WARNING: Invalid global physics store version"},
    };
    for (const Case& c : cases)
    {
        FreshWorld();
        LogLines log;
        ASSERT_TRUE(
            LoadWorld(OneChunk(ChunkTag("PHSC"), GlobalPhysicsChunk(zones, {track, track}, c.version))));
        EXPECT_EQ(m_World->m_NumPhysicsWaterZones, c.zones) << c.version;
        EXPECT_EQ(m_World->m_PhysicsAnimationTracks.Size(), c.tracks) << c.version;
        if (c.zones == 1)
        {
            EXPECT_EQ(m_World->m_PhysicsWaterZone[0].Value, 7u);
            EXPECT_FLOAT_EQ(m_World->m_PhysicsWaterZone[0].Box.max.z, 10.0f);
            EXPECT_FLOAT_EQ(m_World->m_PhysicsWaterZone[0].B, 0.25f);
        }
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Has(c.warning)) << c.version;
        }
    }

    // A broken track ends the chunk; the tracks before it stay.
    FreshWorld();
    // No zones and two equal tracks, so taking bytes off the end damages the second track and
    // leaves the first whole.
    Bytes chunk = GlobalPhysicsChunk({}, {track, track}, 4097);
    chunk.resize(chunk.size() - 3);
    LogLines log;
    ASSERT_TRUE(LoadWorld(OneChunk(ChunkTag("PHSC"), chunk)));
    EXPECT_EQ(m_World->m_PhysicsAnimationTracks.Size(), 1);
    EXPECT_TRUE(log.Has("WARNING: Can't load anim track")) << log.All();
}

} // namespace
} // namespace Vesk
