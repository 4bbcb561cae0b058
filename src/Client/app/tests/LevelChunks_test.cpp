// The level's readers of the world file's game chunks, fed through the chunk dispatch: entity
// records of both versions, templates found by keyword, records skipped by their size, the
// object lists, flares, helpers, sounds, triggers and action lists, and the bodies refused.
#include "Client/app/Level.h"
#include "Client/characters/BaseActor.h"
#include "Client/app/BaseClassTemplate.h"
#include "Client/app/ExParameters.h"
#include "Client/objects/TagPoint.h"
#include "Client/app/WorldObjects.h"
#include "Core/LoadBuffer.h"
#include "Client/tests/LevelTestSupport.h"
#include "World/SimpleWorld.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

using gamechunks::Tag;
using test::TestManager;
using test::TestTemplate;

constexpr uint16_t kTestCode = ClassCode('T', 'Z');

// An entity that keeps what it was created with; a name starting with "fail" refuses.
class TestEntity : public BaseActor
{
public:
    TestEntity() { ++s_Live; }
    ~TestEntity() override { --s_Live; }
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override
    {
        m_Level = level;
        m_Params = *params;
        m_Tmpl = tmpl;
        const ExParameters::Entry* speed = nullptr;
        m_HadSpeed = params->m_ExParameters != nullptr && params->m_ExParameters->Find("speed", &speed) >= 0 &&
                     speed->Float == 2.5f;
        return std::strncmp(GetName(), "fail", 4) != 0;
    }
    bool LoadExParameters(IFileStream* stream) override
    {
        // "job...": the character's own job reader.
        if (std::strncmp(GetName(), "job", 3) == 0)
            return BaseActor::LoadExParameters(stream);
        // The remainder: one byte the test checks.
        uint8_t b = 0;
        m_Remainder = stream->Read(&b, 1) != 0 ? b : -1;
        return true;
    }
    ItemInitParams m_Params;
    BaseClassTemplate* m_Tmpl = nullptr;
    int m_Remainder = -2;
    bool m_HadSpeed = false;
    static int s_Live;
};
int TestEntity::s_Live = 0;

class TestFactory : public ObjectClassFactory
{
public:
    TestFactory() { Register(); }
    ObjectClass* Allocate(uint16_t subClass) override
    {
        auto* e = new TestEntity();
        e->m_ClassID = ObjectClassID(kTestCode, subClass);
        return e;
    }
    uint16_t GetSuperClassID() const override { return kTestCode; }
};

// The seed of the dispatch's fuzz target: the tag, then the body.
gamechunks::Bytes DispatchSeed(uint32_t tag, const gamechunks::Bytes& body)
{
    gamechunks::Writer w;
    w.U32(tag).Append(body);
    return w.bytes;
}

class LevelChunks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        actors.Add(std::make_unique<TestTemplate>("Guard", ObjectClassID(kTestCode, 1)));
        actors.Add(std::make_unique<TestTemplate>("actor", ObjectClassID(kTestCode, 2)));
        widgets.Add(std::make_unique<TestTemplate>("Box", ObjectClassID(kTestCode, 3)));
        level.m_ActorTemplates = &actors;
        if (!LoadBuffer::IsInitialized())
        {
            LoadBuffer::Initialize(1u << 20);
            ownsLoadBuffer = true;
        }
    }
    void TearDown() override
    {
        level.~Level();
        new (&level) Level();
        EXPECT_EQ(TestEntity::s_Live, 0);
        if (ownsLoadBuffer)
            LoadBuffer::Dispose();
    }
    // Hands the body to the dispatch as a chunk of the tag, with a byte after it that the
    // readers must not reach; the stream's position after the call.
    uint32_t Load(uint32_t tag, const gamechunks::Bytes& body, const std::string& seed)
    {
        const std::string dispatchTarget = "level_chunks";
        test::WriteChunkSeed(dispatchTarget.c_str(), seed, DispatchSeed(tag, body));
        gamechunks::Bytes bytes = body;
        bytes.push_back(0xEE);
        test::ByteStream stream(bytes);
        EXPECT_TRUE(level.LoadGameChunk(&stream, tag, uint32_t(body.size())));
        return stream.Tell();
    }
    std::vector<TestEntity*> Actors() const
    {
        std::vector<TestEntity*> out;
        for (ListStruct* l = level.m_Actors.BeginIt; l != nullptr; l = l->NextIt)
            out.push_back(static_cast<TestEntity*>(static_cast<ObjectClass*>(l)));
        return out;
    }

    TestFactory factory;
    TestManager actors{"Actor", ObjectClassID(BASEACTOR_SUPER_CLASSID, 0)};
    TestManager widgets{"Widget", ObjectClassID(kTestCode, 0)};
    Level level;
    bool ownsLoadBuffer = false;
};

TEST_F(LevelChunks, EntityRecordsOfBothVersions)
{
    gamechunks::EntityRecord guard;
    guard.classAndTemplate = "ACTOR\\guard";
    guard.name = "Guard_with_a_name_longer_than_23";
    guard.flags = 0x10;
    guard.position = {1.0f, 2.0f, 3.0f};
    guard.angles = {0.0f, 1.5f, 0.0f};
    guard.value = 4;
    guard.id = Tag("GRD1");
    guard.extra[0] = 5.0f;
    guard.extra[1] = 6.0f;
    guard.remainder = {0x42};
    gamechunks::EntityRecord bare = guard;
    bare.classAndTemplate = "Actor"; // both keyword and template
    bare.name = "Bare";
    for (uint32_t version : {258u, 259u})
    {
        SCOPED_TRACE(version);
        const gamechunks::Bytes body = gamechunks::Entities({guard, bare}, version);
        EXPECT_EQ(Load(Tag("ENTY"), body, "entities_" + std::to_string(version)), body.size());
        const std::vector<TestEntity*> made = Actors();
        ASSERT_EQ(made.size(), 2u);
        EXPECT_STREQ(made[0]->GetName(), "Guard_with_a_name_longe");
        EXPECT_EQ(made[0]->m_Tmpl, actors.m_Templates[0].get());
        EXPECT_EQ(made[1]->m_Tmpl, actors.m_Templates[1].get());
        const ItemInitParams& p = made[0]->m_Params;
        EXPECT_EQ(p.m_Flags, 0x10u | ITEMINIT_FROM_WORLD);
        EXPECT_EQ(p.m_Position.y, 2.0f);
        EXPECT_EQ(p.m_Angles.y, 1.5f);
        EXPECT_EQ(p.m_Value, 4);
        EXPECT_EQ(p.m_UniqueID, Tag("GRD1"));
        EXPECT_EQ(p.m_Extra[0], version == 259 ? 5.0f : 0.0f);
        EXPECT_EQ(p.m_Extra[1], version == 259 ? 6.0f : 0.0f);
        EXPECT_EQ(p.m_ExParameters, nullptr);
        EXPECT_EQ(made[0]->m_Remainder, 0x42);
        // The statistics' actor counters are marked for recounting, the others untouched.
        EXPECT_EQ(level.m_Statistics.values[Level::Statistics::kCivilianMen], 0xFFFFFFFFu);
        EXPECT_EQ(level.m_Statistics.values[Level::Statistics::kCivilianWomen], 0u);
        EXPECT_EQ(level.m_Statistics.values[Level::Statistics::kOtherActors], 2u);
        for (int32_t i : {0, 1, 2})
            EXPECT_EQ(level.m_Statistics.values[i], 0u) << i;
        TearDown();
        SetUp();
    }
}

TEST_F(LevelChunks, EntityExParametersFollowTheMarker)
{
    // One float entry "Speed" = 2.5: count, name bytes, the names, then type, name offset, a
    // third word and the value.
    gamechunks::Writer block;
    block.U32(1).U32(6).Raw("Speed", 6).U32(1).U32(0).U32(0).F32(2.5f);
    gamechunks::EntityRecord guard;
    guard.classAndTemplate = "Actor\\Guard";
    guard.name = "g";
    guard.exParameters = block.bytes;
    guard.remainder = {0x42};
    const gamechunks::Bytes body = gamechunks::Entities({guard});
    EXPECT_EQ(Load(Tag("ENTY"), body, "entity_exparams"), body.size());
    const std::vector<TestEntity*> made = Actors();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->m_HadSpeed);
    EXPECT_EQ(made[0]->m_Remainder, 0x42);
}

TEST_F(LevelChunks, EntityRecordsThatFailAreSkippedBySize)
{
    auto record = [](const char* cls, const char* name) {
        gamechunks::EntityRecord r;
        r.classAndTemplate = cls;
        r.name = name;
        r.remainder = {1, 2, 3, 4, 5};
        return r;
    };
    struct Case
    {
        gamechunks::EntityRecord record;
        const char* warning;
    };
    const Case cases[] = {
        {record("Nothing\\Box", "a"), "WARNING: Template manager not found for entity class <Nothing>"},
        {record("Actor\\Nobody", "b"), "WARNING: Template class <Nobody> not found for entity <Actor>"},
        {record("Actor\\guard", "fail_init"), "WARNING: Failed to initialize entity <fail_init>"},
        // An entity of no known family is deleted, not left behind.
        {record("widget\\box", "c"), "WARNING: Unknown entity classID <widget> is dropped"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.warning);
        gamechunks::EntityRecord after = record("Actor\\Guard", "after");
        after.remainder = {0x77};
        test::LogLines log;
        const gamechunks::Bytes body = gamechunks::Entities({c.record, after});
        EXPECT_EQ(Load(Tag("ENTY"), body, std::string("entity_") + c.record.name), body.size());
        EXPECT_TRUE(log.Contains(c.warning));
        const std::vector<TestEntity*> made = Actors();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_STREQ(made[0]->GetName(), "after");
        EXPECT_EQ(made[0]->m_Remainder, 0x77);
        EXPECT_EQ(TestEntity::s_Live, 1);
        TearDown();
        SetUp();
    }
}

TEST_F(LevelChunks, BrokenEntityStreamsStopTheChunk)
{
    gamechunks::EntityRecord ok;
    ok.classAndTemplate = "Actor\\Guard";
    ok.name = "ok";
    gamechunks::EntityRecord badTag = ok;
    badTag.tag = Tag("XXXX");
    struct Case
    {
        gamechunks::Bytes body;
        const char* warning;
    };
    gamechunks::Bytes oversized = gamechunks::Entities({ok});
    oversized[8 + 2 + 11 + 1 + 4 + 1] = 0xFF; // the record's size runs past the chunk
    const Case cases[] = {
        {gamechunks::Entities({ok, badTag}), "WARNING: Broken entity stream"},
        {oversized, "WARNING: Entity record 1 runs past its chunk"},
        {gamechunks::Entities({ok}, 257), "WARNING: Invalid store version for entity objects"},
        {gamechunks::Writer().U32(0x10000000).U32(259).bytes, "WARNING: Entity count 268435456 exceeds its chunk"},
    };
    int i = 0;
    for (const Case& c : cases)
    {
        test::LogLines log;
        EXPECT_LE(Load(Tag("ENTY"), c.body, "broken_entities_" + std::to_string(i++)), c.body.size());
        EXPECT_TRUE(log.Contains(c.warning)) << i;
        TearDown();
        SetUp();
    }
}

// A character's job is read from the rest of its own record alone: nothing after the placement is
// no job, a job cut inside the record is refused (and the next record is read as it is), and a
// whole job is taken.
TEST_F(LevelChunks, ACharactersJobIsReadFromItsOwnRecord)
{
    gamechunks::Writer block;
    block.U32(1).U32(6).Raw("Speed", 6).U32(1).U32(0).U32(0).F32(2.5f);
    gamechunks::Writer job;
    job.U16(7).Raw("Patrol", 7).U32(BaseActor::kJobMagic).Append(block.bytes);
    const gamechunks::Bytes whole = job.bytes;
    struct Case
    {
        const char* name;
        gamechunks::Bytes remainder;
        bool last; // the chunk's last record: only the byte after the chunk follows
        bool refused;
        bool hasJob;
    } cases[] = {
        {"job_none", {}, true, false, false},
        {"job_none_first", {}, false, false, false},
        {"job_cut_name", gamechunks::Bytes(whole.begin(), whole.begin() + 5), false, true, false},
        {"job_cut_magic", gamechunks::Bytes(whole.begin(), whole.begin() + 11), false, true, false},
        {"job_whole", whole, true, false, true},
        {"job_whole_first", whole, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gamechunks::EntityRecord r;
        r.classAndTemplate = "Actor\\Guard";
        r.name = c.name;
        r.remainder = c.remainder;
        gamechunks::EntityRecord after;
        after.classAndTemplate = "Actor\\Guard";
        after.name = "after";
        after.remainder = {0x77};
        std::vector<gamechunks::EntityRecord> records = {r};
        if (!c.last)
            records.push_back(after);
        test::LogLines log;
        const gamechunks::Bytes body = gamechunks::Entities(records);
        EXPECT_EQ(Load(Tag("ENTY"), body, c.name), body.size());
        const std::string refusal = std::string("WARNING: Failed to load ex parameters for entity <") + c.name + ">";
        EXPECT_EQ(log.Contains(refusal.c_str()), c.refused);
        const std::vector<TestEntity*> made = Actors();
        ASSERT_EQ(made.size(), c.last ? 1u : 2u);
        ASSERT_EQ(made[0]->GetLoadJob() != nullptr, c.hasJob);
        if (c.hasJob)
        {
            EXPECT_STREQ(made[0]->GetLoadJob()->Name, "Patrol");
            EXPECT_EQ(made[0]->GetLoadJob()->Params.GetNumParams(), 1u);
        }
        if (!c.last)
        {
            EXPECT_STREQ(made[1]->GetName(), "after");
            EXPECT_EQ(made[1]->m_Remainder, 0x77);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(LevelChunks, TagPointList)
{
    std::vector<gamechunks::TagPointRecord> points;
    for (int i = 0; i < 3; ++i)
        points.push_back({uint16_t(i), "P" + std::to_string(i), {float(i), 0.0f, 0.0f}, {}});
    // The list reads as many points as its count says, whatever follows in the chunk.
    std::vector<gamechunks::TagPointRecord> stored = points;
    stored.push_back({1, "Extra", {}, {}});
    gamechunks::Bytes body = gamechunks::TagPoints(stored);
    body[0] = 3; // the count leaves the last point out
    Load(Tag("TAGP"), body, "tag_points");
    std::vector<TagPoint*> read;
    for (ListStruct* l = level.m_TagPoints.BeginIt; l != nullptr; l = l->NextIt)
        read.push_back(static_cast<TagPoint*>(static_cast<ObjectClass*>(l)));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_STREQ(read[2]->GetName(), "P2");
    EXPECT_EQ(read[2]->GetKind(), 2);
    EXPECT_EQ(read[2]->GetPosition().x, 2.0f);
    EXPECT_EQ(level.FindTagPoint("p1"), read[1]);

    // A list whose last point ends with the chunk is read whole.
    TearDown();
    SetUp();
    const gamechunks::Bytes exact = gamechunks::TagPoints(points);
    EXPECT_EQ(Load(Tag("TAGP"), exact, "tag_points_exact"), exact.size());
    EXPECT_NE(level.FindTagPoint("P2"), nullptr);
    // A second list is said and joins the first.
    {
        test::LogLines twice;
        Load(Tag("TAGP"), gamechunks::TagPoints({{1, "Late", {}, {}}}), "tag_points_twice");
        EXPECT_TRUE(twice.Contains("WARNING: A second tag point chunk joins the first"));
        EXPECT_NE(level.FindTagPoint("Late"), nullptr);
        EXPECT_NE(level.FindTagPoint("P2"), nullptr);
    }

    // A list of the wrong version: every point fails and goes back to the pool.
    TearDown();
    SetUp();
    test::LogLines log;
    Load(Tag("TAGP"), gamechunks::TagPoints(points, 0x101), "tag_points_257");
    EXPECT_TRUE(log.Contains("WARNING: Failed to load object (16,0)"));
    EXPECT_TRUE(level.m_TagPoints.IsEmpty());
}

TEST_F(LevelChunks, Flares)
{
    // Without a world nothing is created, so no flare is kept; the records are still read.
    const gamechunks::Bytes body = gamechunks::Flares({{{}, 0, 1.0f, 0.0f, "flare", 0}, {{}, 7, 1.0f, 0.0f, "f", 0}});
    EXPECT_EQ(Load(Tag("FLAR"), body, "flares"), body.size());
    EXPECT_EQ(level.m_NumFlares, 0);
    EXPECT_EQ(level.FindFlare(7), VESK_INVALID);
    test::LogLines log;
    Load(Tag("FLAR"), gamechunks::Flares({}, 256), "flares_256");
    EXPECT_TRUE(log.Contains("WARNING: Invalid store version for flare objects"));
}

// A world that makes every flare it is asked for, except those of the texture "refused".
struct FlareWorld : SimpleWorld
{
    struct Made
    {
        std::string texture;
        Vector3 position;
        uint32_t colour;
        float size;
        uint32_t flags;
        uint32_t user;
    };
    WorldHandle CreateFlare(const char* texture, const Vector3& position, uint32_t colour, float size, uint32_t flags,
                            uint32_t user) override
    {
        made.push_back({texture, position, colour, size, flags, user});
        return std::strcmp(texture, "refused") == 0 ? VESK_INVALID : WorldHandle(100 + made.size());
    }
    std::vector<Made> made;
};

TEST_F(LevelChunks, FlaresKeptByIdentifier)
{
    FlareWorld world;
    level.m_World = &world;
    // Identifier 0 and a flare the world refuses are made but not kept; the others are found by
    // their identifier, up to 128 of them.
    std::vector<gamechunks::FlareRecord> flares = {{{1.0f, 2.0f, 3.0f}, 0, 4.0f, 9.0f, "zero", 0x80FF0000u},
                                                   {{}, 7, 1.0f, 0.0f, "seven", 0},
                                                   {{}, 8, 1.0f, 0.0f, "refused", 0}};
    for (uint32_t i = 0; i < 130; ++i)
        flares.push_back({{}, 1000 + i, 1.0f, 0.0f, "many", 0});
    test::LogLines log;
    const gamechunks::Bytes body = gamechunks::Flares(flares);
    EXPECT_EQ(Load(Tag("FLAR"), body, "flares_world"), body.size());
    level.m_World = nullptr;
    ASSERT_EQ(world.made.size(), flares.size());
    const FlareWorld::Made& first = world.made[0];
    EXPECT_EQ(first.texture, "zero");
    EXPECT_EQ(first.position.z, 3.0f);
    EXPECT_EQ(first.size, 4.0f);
    EXPECT_EQ(first.colour, 0x80FF0000u);
    EXPECT_EQ(first.flags, 0x5005u);
    EXPECT_EQ(level.m_NumFlares, 128);
    EXPECT_EQ(level.FindFlare(0), VESK_INVALID);
    EXPECT_EQ(level.FindFlare(7), WorldHandle(102));
    EXPECT_EQ(level.FindFlare(8), VESK_INVALID);
    EXPECT_NE(level.FindFlare(1000 + 126), VESK_INVALID); // the 128th kept
    EXPECT_EQ(level.FindFlare(1000 + 127), VESK_INVALID);
    EXPECT_TRUE(log.Contains("WARNING: Too many flare handles.."));
}

TEST_F(LevelChunks, HelpersKeepWhatWasReadBeforeABrokenRecord)
{
    std::vector<gamechunks::HelperRecord> helpers(3);
    for (uint32_t i = 0; i < 3; ++i)
        helpers[i].id = Tag("WS00") + i;
    gamechunks::Bytes walls = gamechunks::Helpers(helpers, false);
    walls.pop_back(); // the third record ends early
    test::LogLines log;
    Load(Tag("SWAL"), walls, "wall_snappers");
    EXPECT_TRUE(log.Contains("WARNING: Failed to load 3 wall snapper"));
    ASSERT_EQ(level.m_NumWallSnapHelpers, 2);
    EXPECT_NE(level.FindWallSnapHelper(Tag("WS01")), nullptr);
    EXPECT_EQ(level.FindWallSnapHelper(Tag("WS02")), nullptr);

    helpers[1].value = 9;
    const gamechunks::Bytes geom = gamechunks::Helpers(helpers, true);
    EXPECT_EQ(Load(Tag("GHLP"), geom, "geom_helpers"), geom.size());
    ASSERT_EQ(level.m_NumGeomHelpers, 3);
    ASSERT_NE(level.FindClimbObject(Tag("WS01")), nullptr);
    EXPECT_EQ(level.FindClimbObject(Tag("WS01"))->m_Value, 9u);

    gamechunks::Bytes wrong = gamechunks::Helpers(helpers, true);
    wrong[4] = 0x02; // version 258 for wall snappers
    Load(Tag("SWAL"), wrong, "wall_snappers_258");
    EXPECT_TRUE(log.Contains("WARNING: Invalid store version for wall snap helpers <0x102>"));
}

TEST_F(LevelChunks, SoundRecords)
{
    gamechunks::SoundRecord loop;
    loop.name = "Fountain";
    loop.flags = 0x2 | 0x20 | 0x200 | 0x40000;
    loop.minDistance = loop.maxDistance = 5.0f; // span 0.01
    loop.volume = 50;
    loop.files = {"water.wav"};
    loop.interval = 15.9f;
    gamechunks::SoundRecord mixed = loop;
    mixed.name = "Birds";
    mixed.flags = 0x2 | 0x4;
    mixed.minDistance = 1.0f;
    mixed.files = {std::string(100, 'a'), "b.wav"}; // a long name is cut as a single name is
    mixed.instances = 5;
    mixed.interval = 16.0f;
    for (uint32_t version : {257u, 262u})
    {
        SCOPED_TRACE(version);
        test::LogLines log;
        const gamechunks::Bytes body = gamechunks::Sounds({loop, mixed}, version);
        EXPECT_EQ(Load(Tag("SNDS"), body, "sounds_" + std::to_string(version)), body.size());
        ASSERT_EQ(level.m_NumSounds, 2);
        const Level::LevelSound& a = level.m_Sounds[0];
        const Level::LevelSound& b = level.m_Sounds[1];
        EXPECT_STREQ(a.name, "Fountain");
        EXPECT_FLOAT_EQ(a.span, 0.01f);
        EXPECT_FLOAT_EQ(b.span, 4.0f);
        EXPECT_FLOAT_EQ(a.maxDistanceSq, 25.0f);
        EXPECT_FLOAT_EQ(a.volume, 0.5f);
        EXPECT_EQ(a.interval, 120.0f);
        EXPECT_EQ(b.interval, 16.0f);
        EXPECT_EQ(a.effectFlags, 0x1u | 0x4u | 0x40u | 0x80u | 0x10000u);
        EXPECT_EQ(a.flags, loop.flags);
        // Looped and mixed: the looped flag goes, with the warning.
        EXPECT_EQ(b.effectFlags, 0x2u);
        EXPECT_TRUE(log.Contains("WARNING: Invalid sound properties, mix sounds can't be looped <Birds>"));
        ASSERT_EQ(b.numNames, 2u);
        ASSERT_NE(b.names, nullptr);
        EXPECT_STREQ(b.GetName(1), "b.wav");
        EXPECT_EQ(std::string(b.GetName(0)), std::string(63, 'a'));
        EXPECT_STREQ(a.GetName(0), "water.wav");
        EXPECT_EQ(b.instances, version >= 259 ? 5 : 2);
        EXPECT_EQ(level.m_SoundStartCountdown, 0);
        // A second chunk is refused and the first one's sounds stay.
        Load(Tag("SNDS"), body, "sounds_twice");
        EXPECT_TRUE(log.Contains("WARNING: A second sound chunk is skipped"));
        EXPECT_EQ(level.m_NumSounds, 2);
        TearDown();
        SetUp();
    }
    test::LogLines log;
    Load(Tag("SNDS"), gamechunks::Writer().U32(0x7FFFFFFF).U32(262).bytes, "sounds_count");
    EXPECT_EQ(level.m_Sounds, nullptr);
    Load(Tag("SNDS"), gamechunks::Sounds({loop}, 263), "sounds_263");
    EXPECT_TRUE(log.Contains("WARNING: Invalid store version for sound objects"));
}

// The fields that later versions added: read from their version on, their defaults before; a
// record that follows is still read from its own first byte.
TEST_F(LevelChunks, SoundFieldsByVersion)
{
    gamechunks::SoundRecord s;
    s.name = "Hum";
    s.files = {"hum.wav"};
    s.value = 3;
    s.instances = 5;
    s.further = 7;
    s.effects[0] = 0xFFFFFFFFu;
    s.effects[1] = 9;
    s.levelFactor = 0.5f;
    gamechunks::SoundRecord next;
    next.name = "Next";
    next.files = {"next.wav"};
    next.interval = 40.0f;
    for (uint32_t version = 257; version <= 262; ++version)
    {
        SCOPED_TRACE(version);
        const gamechunks::Bytes body = gamechunks::Sounds({s, next}, version);
        EXPECT_EQ(Load(Tag("SNDS"), body, "sounds_fields_" + std::to_string(version)), body.size());
        ASSERT_EQ(level.m_NumSounds, 2);
        const Level::LevelSound& a = level.m_Sounds[0];
        EXPECT_EQ(a.value, 3u);
        EXPECT_EQ(a.instances, version >= 259 ? 5 : 2);
        EXPECT_EQ(a.further, version >= 260 ? 7u : 0u);
        EXPECT_EQ(a.effects[0], 0xFFFFFFFFu);
        EXPECT_EQ(a.effects[1], version >= 261 ? 9u : 0xFFFFFFFFu);
        EXPECT_EQ(a.levelFactor, version >= 262 ? 0.5f : 1.0f);
        EXPECT_STREQ(level.m_Sounds[1].name, "Next");
        EXPECT_EQ(level.m_Sounds[1].interval, 40.0f);
        TearDown();
        SetUp();
    }
    // A first effect value other than all ones asks for the water filters (which need a world).
    for (const uint32_t effect : {0xFFFFFFFFu, 0u})
    {
        s.effects[0] = effect;
        test::LogLines log;
        Load(Tag("SNDS"), gamechunks::Sounds({s}, 261), "sounds_effects");
        EXPECT_EQ(log.Contains("WARNING: The water filters need the level's world"), effect == 0u);
        TearDown();
        SetUp();
    }
}

TEST_F(LevelChunks, SoundEffectFlagsFromTheFileFlags)
{
    struct Case
    {
        uint32_t file, effect;
    };
    const Case cases[] = {
        {0x2, 0x1},          {0x4, 0x2},          {0x20, 0x4},        {0x10, 0x8},       {0x40, 0x10},
        {0x22, 0x1 | 0x4 | 0x40}, {0x200, 0x80},  {0x1000, 0x200},    {0x2000, 0x400},   {0x4000, 0x800},
        {0x8000, 0x1000},    {0x10000, 0x2000},   {0x20000, 0x4000},  {0x40000, 0x10000},
        // Bits of the level's own (0x1, 0x80, 0x100, 0x400, 0x800) translate to nothing.
        {0x1 | 0x80 | 0x100 | 0x400 | 0x800 | 0x8, 0x0},
        // Mixed and looped: the looped bit goes, the 0x40 rule still sees the file's bits.
        {0x2 | 0x4 | 0x20, 0x2 | 0x4 | 0x40},
    };
    std::vector<gamechunks::SoundRecord> records;
    for (const Case& c : cases)
    {
        gamechunks::SoundRecord r;
        r.name = "S";
        r.flags = c.file;
        records.push_back(r);
    }
    Load(Tag("SNDS"), gamechunks::Sounds(records), "sound_flags");
    ASSERT_EQ(level.m_NumSounds, int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(level.m_Sounds[i].effectFlags, cases[i].effect) << std::hex << cases[i].file;
        EXPECT_EQ(level.m_Sounds[i].flags, cases[i].file);
    }
}

TEST_F(LevelChunks, TriggerStringTables)
{
    gamechunks::TriggerRecord t;
    t.name = "Gate";
    t.stringIndex = 1;
    t.value = 1;
    test::LogLines log;
    // Version 257: no pool, an empty table; without a world the triggers load but are not
    // registered.
    gamechunks::Bytes body = gamechunks::Triggers({t, t}, 257);
    EXPECT_EQ(Load(Tag("TRGR"), body, "triggers_257"), body.size());
    EXPECT_EQ(level.m_NumTriggerStrings, 0);
    EXPECT_EQ(level.m_TriggerStrings, nullptr);
    ASSERT_EQ(level.m_NumTriggers, 2);
    EXPECT_TRUE(log.Contains("WARNING: Failed to register area trigger 2"));
    EXPECT_FALSE(log.Contains("WARNING: Failed to load area trigger"));
    EXPECT_STREQ(level.m_Triggers[1]->m_Name, "Gate");
    EXPECT_EQ(level.m_Triggers[1]->m_Level, &level);
    Load(Tag("TRGR"), body, "triggers_twice");
    EXPECT_TRUE(log.Contains("WARNING: A second trigger chunk is skipped"));

    // A trigger cut short fails by its number, counted from 1; the one before it is read.
    {
        TearDown();
        SetUp();
        gamechunks::Bytes cut = gamechunks::Triggers({t, t}, 257);
        cut.pop_back();
        test::LogLines failed;
        Load(Tag("TRGR"), cut, "triggers_cut");
        EXPECT_TRUE(failed.Contains("WARNING: Failed to load area trigger 2"));
        EXPECT_FALSE(failed.Contains("WARNING: Failed to load area trigger 1"));
        EXPECT_STREQ(level.m_Triggers[0]->m_Name, "Gate");
    }

    // Versions 256 to 258 are read, the others refused.
    for (const uint32_t version : {255u, 256u, 259u})
    {
        TearDown();
        SetUp();
        test::LogLines versions;
        Load(Tag("TRGR"), gamechunks::Triggers({t}, version), "triggers_" + std::to_string(version));
        EXPECT_EQ(versions.Contains("WARNING: Invalid store version for trigger objects"), version != 256) << version;
        EXPECT_EQ(level.m_NumTriggers, version == 256 ? 1 : 0) << version;
    }

    // Version 258: offsets outside the pool give empty texts; the last text is terminated.
    TearDown();
    SetUp();
    body = gamechunks::Triggers({t}, 258, {"first", "second"}, {400});
    body[16 + 5 + 1 + 6] = 'X'; // the pool's last terminator
    EXPECT_EQ(Load(Tag("TRGR"), body, "triggers_258"), body.size());
    ASSERT_EQ(level.m_NumTriggerStrings, 3);
    EXPECT_STREQ(level.m_TriggerStrings[0], "first");
    EXPECT_STREQ(level.m_TriggerStrings[1], "secondX");
    EXPECT_STREQ(level.m_TriggerStrings[2], "");
    EXPECT_TRUE(log.Contains("WARNING: Trigger string 2 lies outside its pool"));
    ASSERT_EQ(level.m_Triggers[0]->m_NumParams, 1u);
    EXPECT_EQ(level.m_Triggers[0]->m_Params[0], level.m_TriggerStrings[1]);
}

TEST_F(LevelChunks, ActionLists)
{
    gamechunks::ActionListRecord open{"OpenGates", true,
                                      {{0, Tag("DR01"), 5, ""}, {1, Tag("DR02"), 1, ""}, {3, 0, 0, std::string(100, 't')}}};
    gamechunks::ActionListRecord close{"Close", false, {{4, 0, 0, "OnClose"}}};
    const gamechunks::Bytes body = gamechunks::ActionLists({open, close});
    EXPECT_EQ(Load(Tag("ACLS"), body, "action_lists"), body.size());
    ASSERT_EQ(level.m_ActionLists.Size(), 2);
    EXPECT_EQ(level.m_NumActionListEntries, 4);
    const Level::ActionList& a = level.m_ActionLists[0];
    EXPECT_STREQ(a.name, "OpenGates");
    EXPECT_EQ(a.state, 1);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(level.m_ActionListData[a.first + 0].second, 5u);
    EXPECT_EQ(level.m_ActionListData[a.first + 1].value, Tag("DR02"));
    EXPECT_EQ(level.m_ActionListData[a.first + 1].second, 1u);
    EXPECT_EQ(std::strlen(level.m_ActionListData[a.first + 2].text), 63u);
    EXPECT_STREQ(level.m_ActionListData[level.m_ActionLists[1].first].text, "OnClose");

    // The lists may not hold more entries than the header's total.
    test::LogLines log;
    Load(Tag("ACLS"), gamechunks::ActionLists({open, close}, 3), "action_lists_total");
    EXPECT_TRUE(log.Contains("WARNING: Action list <Close> holds more entries than its chunk"));
    EXPECT_EQ(level.m_ActionLists.Size(), 1);
    EXPECT_EQ(level.m_NumActionListEntries, 3);
    Load(Tag("ACLS"), gamechunks::Writer().U32(0).U32(1).U32(0x7FFFFFFF).bytes, "action_lists_count");
    EXPECT_TRUE(log.Contains("WARNING: Broken action list stream"));
}

TEST_F(LevelChunks, DispatchKnowsOnlyTheGameChunks)
{
    test::ByteStream stream({0, 0, 0, 0});
    EXPECT_FALSE(level.LoadGameChunk(&stream, Tag("LTPS"), 4));
    EXPECT_EQ(stream.Tell(), 0u);

    // The equipment packs are the level's too; a second chunk replaces the first one's packs.
    gamechunks::EquipmentPackRecord pack;
    pack.name = "Rifleman";
    Load(Tag("EQMP"), gamechunks::EquipmentPacks({pack}), "equipment_packs");
    EXPECT_NE(level.m_EquipmentPack.Find("Rifleman"), nullptr);
    pack.name = "Sniper";
    Load(Tag("EQMP"), gamechunks::EquipmentPacks({pack}), "equipment_packs_again");
    EXPECT_EQ(level.m_EquipmentPack.Find("Rifleman"), nullptr);
    EXPECT_NE(level.m_EquipmentPack.Find("Sniper"), nullptr);
    EXPECT_EQ(level.m_EquipmentPack.GetNumPacks(), 1u);
}

} // namespace
} // namespace Vesk::kavrel
