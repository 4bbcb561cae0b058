// The physics init records of world models: each kind parsed from the writer's bytes, the cloth
// versions' optional fields, and records whose names, counts or sizes overrun their bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/LogLines.h"
#include "TerrainWorld/TWorldModelsPhysicsInit.h"
#include "world/WorldModelWriters.h"

namespace Vesk
{
namespace
{

using worldfile::Bytes;

// Every record a test parses is kept as a seed of the physics init fuzz target (kind byte first).
void Seed(uint32_t kind, const Bytes& bytes)
{
    // The kind goes in as a single byte ahead of the record, so one fuzz target can tell which
    // parser the rest of the bytes are for.
    std::string data(1, char(kind));
    data.append(bytes.begin(), bytes.end());
    const auto dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "world_physics_init";
    std::error_code ec;
    // The error code overload does not throw. If the folder can't be made, the write below has no
    // effect and the test still goes on to its checks.
    std::filesystem::create_directories(dir, ec);
    char name[32];
    // The name is a hash of the contents, so a repeated run writes the same record over its own
    // file instead of adding another, while a changed record gets a new one.
    std::snprintf(name, sizeof(name), "%016zx", std::hash<std::string>{}(data));
    std::ofstream(dir / name, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

bool ParseCloth(const Bytes& b, ClothPhysicsInit& out)
{
    // Kept before the parse, so that refused records become seeds as well as accepted ones.
    Seed(PHYSICS_INIT_CLOTH, b);
    return ParseClothPhysicsInit(b.data(), b.size(), out);
}

TEST(WorldModelPhysicsInit, ClothVersionsCarryTheirOptionalFields)
{
    struct Case
    {
        uint16_t version;
        bool hasState;
        bool hasWind;
    };
    // The state name is carried from 259 on and the wind block by 4098 alone, so the four versions
    // cover each field both present and absent.
    for (const Case& c : {Case{258, false, false}, Case{259, true, false}, Case{4097, true, false},
                          Case{4098, true, true}})
    {
        SCOPED_TRACE(c.version);
        worldfile::ClothInitDesc d;
        d.version = c.version;
        d.flags = 0x100 | 0x200 | 0x40;
        d.name = "flag.vcl";
        d.b = 12.5f;
        d.c = 3;
        d.d = 7;
        d.wind = {1.0f, 2.0f, 3.0f};
        d.e = 0.5f;
        d.f = 9;
        d.countA = 2;
        d.countB = 1;
        d.sphereRadius = 4.0f;
        d.boxMin = {-1.0f, -2.0f, -3.0f};
        d.boxMax = {1.0f, 2.0f, 3.0f};
        d.stateName = "flag.vcs";
        const Bytes record = worldfile::ClothInitBytes(d); // the parse points into it
        ClothPhysicsInit init;
        ASSERT_TRUE(ParseCloth(record, init));
        EXPECT_STREQ(init.fileName, "flag.vcl");
        EXPECT_EQ(init.b, 12.5f);
        // The descriptor sets these fields for every version. A zero here shows that the older
        // records do not carry them and that the parser fills in its default.
        EXPECT_EQ(init.c, c.hasWind ? 3 : 0);
        EXPECT_EQ(init.d, c.hasWind ? 7 : 0);
        EXPECT_EQ(init.wind.x, c.hasWind ? 1.0f : 0.0f);
        EXPECT_EQ(init.wind.z, c.hasWind ? 3.0f : 1.0f); // (0, 0, 1) when absent
        EXPECT_EQ(init.e, 0.5f);
        EXPECT_EQ(init.f, 9u);
        EXPECT_EQ(init.countA, 2u);
        EXPECT_EQ(init.countB, 1u);
        EXPECT_TRUE(init.hasSphereConstraint);
        EXPECT_EQ(init.fSphereConstraintRadius, 4.0f);
        EXPECT_TRUE(init.hasSimulateBox);
        EXPECT_EQ(init.vWorldSimulateBoxMin.y, -2.0f);
        EXPECT_EQ(init.vWorldSimulateBoxMax.z, 3.0f);
        if (c.hasState)
            EXPECT_STREQ(init.stateName, "flag.vcs");
        else
            EXPECT_EQ(init.stateName, nullptr);
    }
}

TEST(WorldModelPhysicsInit, BrokenClothRecordsAreRefused)
{
    worldfile::ClothInitDesc d;
    d.version = 4098;
    d.stateName = "s.vcs";
    d.countA = 1;
    const Bytes good = worldfile::ClothInitBytes(d);
    ClothPhysicsInit init;
    // The unedited record must parse first; otherwise the refusals below could come from something
    // other than their edit.
    ASSERT_TRUE(ParseCloth(good, init));

    // Byte offsets in the good record: name size at 8, name at 12 ("cloth.vcl" padded to 12).
    struct Case
    {
        const char* what;
        std::function<void(Bytes&)> edit;
    };
    // The edits rely on little-endian fields. Bytes F0 FF make the name size 0xFFF0, or 65520, far
    // past the record, and 11 breaks the padding to 4. Filling bytes 12 to 23 with 'x' covers the
    // whole padded name, so no terminating zero is left inside it.
    const Case cases[] = {
        {"truncated by one byte", [](Bytes& b) { b.pop_back(); }},
        {"header only", [](Bytes& b) { b.resize(8); }},
        {"name size past the end", [](Bytes& b) { b[8] = 0xF0; b[9] = 0xFF; }},
        {"name size not a multiple of 4", [](Bytes& b) { b[8] = 11; }},
        {"name without its zero", [](Bytes& b) { for (int i = 12; i < 24; ++i) b[i] = 'x'; }},
        {"empty name", [](Bytes& b) { b[12] = 0; }},
        {"record count past the end", [](Bytes& b) {
             // countA sits after the name (12 bytes), a, b, c, d, wind, e, f: 12 + 12 + 8 + 4 + 12 + 8.
             const size_t at = 12 + 12 + 8 + 4 + 12 + 8;
             // The offset adds up to 56, and the four bytes make a count of 0x0FFFFFFF, over 268
             // million records in a record of a few dozen bytes. A layout change before countA has
             // to be followed in this sum, or the edit hits another field.
             b[at] = 0xFF; b[at + 1] = 0xFF; b[at + 2] = 0xFF; b[at + 3] = 0x0F; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each edit works on its own copy, so damage from one case does not carry over into the
        // next.
        Bytes b = good;
        c.edit(b);
        test::LogLines log;
        EXPECT_FALSE(ParseCloth(b, init));
        EXPECT_TRUE(log.Contains("WARNING: Cloth physics init"));
    }
}

TEST(WorldModelPhysicsInit, MotionRecordsWithAndWithoutPoints)
{
    worldfile::MotionInitDesc d;
    d.flags = 0x1B;
    d.kind = 6;
    d.angularVel = {0.0f, 1.0f, 0.0f};
    d.valueB = 2.0f;
    d.trackA = 4;
    d.trackB = 5;
    d.trackMode = 2;
    for (bool points : {false, true})
    {
        SCOPED_TRACE(points);
        // The points are an optional part of the record, so the same descriptor is written once
        // without and once with them. Without them pointB reads as zero although the descriptor
        // holds 7, 8, 9.
        d.hasPoints = points;
        d.pointB = {7.0f, 8.0f, 9.0f};
        const Bytes b = worldfile::MotionInitBytes(d);
        Seed(PHYSICS_INIT_MOTION, b);
        MotionPhysicsInit m;
        ASSERT_TRUE(ParseMotionPhysicsInit(b.data(), b.size(), m));
        EXPECT_EQ(m.flags, 0x1B);
        EXPECT_EQ(m.kind, 6);
        EXPECT_EQ(m.angularVel.y, 1.0f);
        EXPECT_EQ(m.valueB, 2.0f);
        EXPECT_EQ(m.hasPoints, points);
        EXPECT_EQ(m.pointB.z, points ? 9.0f : 0.0f);
        EXPECT_EQ(m.trackA, 4);
        EXPECT_EQ(m.trackB, 5);
        EXPECT_EQ(m.trackMode, 2);
        // One byte short of the track mode.
        EXPECT_FALSE(ParseMotionPhysicsInit(b.data(), b.size() - 1, m));
    }
    // Only the kind differs from the record accepted above with kind 6, as hasPoints is still true
    // from the last pass. The refusal therefore comes from the kind value itself.
    for (uint8_t kind : {uint8_t(0), uint8_t(8)})
    {
        d.kind = kind;
        const Bytes b = worldfile::MotionInitBytes(d);
        MotionPhysicsInit m;
        EXPECT_FALSE(ParseMotionPhysicsInit(b.data(), b.size(), m)) << int(kind);
    }
}

TEST(WorldModelPhysicsInit, BodyRecordsAndTheirSpringLimit)
{
    worldfile::BodyInitDesc d;
    d.flags = 0x1 | 0x4 | 0x8 | (1u << 16);
    d.modeValue = 77;
    d.anchor = {1.0f, 2.0f, 3.0f};
    d.axis = {0.0f, 0.0f, 1.0f};
    // The object ids become -1, 101, 102 and 103, and the y of the second point equals the index,
    // so a spring read from the wrong offset shows up in springs[3].
    for (int i = 0; i < 4; ++i)
        d.springs.push_back({i == 0 ? -1 : 100 + i, {}, {0.0f, float(i), 0.0f}, 1.0f, 2.0f});
    Bytes b = worldfile::BodyInitBytes(d);
    Seed(PHYSICS_INIT_BODY, b);
    BodyPhysicsInit body;
    ASSERT_TRUE(ParseBodyPhysicsInit(b.data(), b.size(), body));
    EXPECT_EQ(body.jointKind, 1u);
    EXPECT_EQ(body.modeValue, 77u);
    EXPECT_EQ(body.anchor.z, 3.0f);
    EXPECT_EQ(body.axis.z, 1.0f);
    ASSERT_EQ(body.numSprings, 4u);
    EXPECT_EQ(body.springs[0].objectId, -1);
    EXPECT_EQ(body.springs[3].objectId, 103);
    EXPECT_EQ(body.springs[3].pointB.y, 3.0f);
    // Even a single missing byte refuses the whole record; it is not taken with fewer springs.
    EXPECT_FALSE(ParseBodyPhysicsInit(b.data(), b.size() - 1, body));

    // Four springs were accepted above, so this fifth one steps just over the limit and the record
    // is refused, not cut down to four.
    d.springs.push_back({});
    b = worldfile::BodyInitBytes(d);
    test::LogLines log;
    EXPECT_FALSE(ParseBodyPhysicsInit(b.data(), b.size(), body));
    EXPECT_TRUE(log.Contains("WARNING: Body physics init: 5 springs, at most 4"));
    // The check by kind number has to agree with the direct parse and refuse the same bytes.
    EXPECT_FALSE(ValidatePhysicsInit(3, b.data(), b.size()));
}

} // namespace
} // namespace Vesk
