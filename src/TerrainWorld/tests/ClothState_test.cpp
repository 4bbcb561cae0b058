// A cloth's state record and its layout descriptor: sizes by the sphere constraint and the
// enabled word, records read back exactly, records of another version, size or cloth refused
// with nothing changed, the descriptor's letters and capacity, and state files through the
// cloth cache. The tests leave their records as seeds of the state fuzz target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Core/LoadBuffer.h"
#include "game/DemoScale.h"
#include "support/LogLines.h"
#include "TerrainWorld/ClothCache.h"
#include "TerrainWorld/NodeClothController.h"
#include "world/BrushWriters.h"
#include "world/WorldFileWriter.h"
#include "world/ClothWriters.h"
#include "support/FuzzSeeds.h"

namespace Vesk
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Opens the protected vertex data to the tests. Data returns a live reference, so the tests both
// set up values through it and read back what LoadState wrote.
class StateCloth : public NodeClothController
{
public:
    int32_t GetClothClassID() const override { return 0; }
    VertexData& Data(uint32_t i) { return m_VertexesData[i]; }
};

// Loads a cloth of columns x rows vertices through the same chunk reader as file data, so 2 x 2
// gives the 4 vertices the sizes below count on. ASSERT_TRUE needs a void function and ends only
// this helper, not the test that called it.
void Grid(NodeClothController& cloth, uint32_t columns, uint32_t rows)
{
    const worldfile::ClothBytes bytes =
        worldfile::ClothChunk(worldfile::ClothGrid(columns, rows, 2.0f, 2.0f, 1.0f));
    const uint8_t* cursor = bytes.data();
    ASSERT_TRUE(cloth.LoadFromBuffer(&cursor, bytes.size()));
}

// Every vertex moved and given a velocity of its own, so each value of the record differs.
void Stir(StateCloth& cloth)
{
    // The tests rely on these numbers: vertex 3 gets z 3.5, vertex 1 gets velocity x -2, and
    // vertex 0 gets rest z 3. The cloth must have been loaded first, or there is nothing to
    // change.
    for (uint32_t i = 0; i < cloth.GetNumVertexes(); ++i)
    {
        NodeClothController::VertexData& d = cloth.Data(i);
        d.Position[2] = 0.5f + float(i);
        d.Velocity[0] = -1.0f - float(i);
        d.Velocity[1] = 0.25f * float(i);
        d.pConfig->InitialPosLS[2] = 3.0f + float(i);
    }
}

// The buffer is sized from the cloth's present settings, so the sphere constraint and the enabled
// state must be set before the call. The 0xCD filling would show up in the header check if
// SaveState left those bytes unwritten.
Bytes Save(NodeClothController& cloth)
{
    Bytes out(size_t(cloth.GetStateSize()), 0xCD);
    EXPECT_TRUE(cloth.SaveState(out.data()));
    return out;
}

void WriteSeed(const Bytes& bytes, const std::string& name)
{
    Vesk::test::WriteFuzzSeed("cloth_state", name, bytes);
}

// The record is a 4-byte header, 12 bytes of position per vertex, 12 bytes of rest position per
// vertex with the sphere constraint, a 4-byte enabled word, and 12 bytes of velocity per vertex
// when enabled. Four vertices give 56, 104, 104 and 152 bytes, so the two middle cases have the
// same size but a different layout.
TEST(ClothState, TheRecordsSizeFollowsTheSphereConstraintAndTheEnabledWord)
{
    struct Case
    {
        bool sphere, enabled;
        uint32_t size; // N = 4
    } cases[] = {
        {false, false, 4 + 48 + 4},
        {true, false, 4 + 96 + 4},
        {false, true, 4 + 48 + 4 + 48},
        {true, true, 4 + 96 + 4 + 48},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sphere << c.enabled);
        StateCloth cloth;
        Grid(cloth, 2, 2);
        Stir(cloth);
        cloth.SetSphereConstraintEnabled(c.sphere);
        cloth.Enable(c.enabled);
        EXPECT_EQ(cloth.GetStateSize(), int32_t(c.size));
        const Bytes record = Save(cloth);
        int32_t enabled = -1;
        // The enabled word follows the positions, so its offset is 52 without rest positions and
        // 100 with them.
        std::memcpy(&enabled, record.data() + 4 + (c.sphere ? 96 : 48), 4);
        EXPECT_EQ(enabled, c.enabled ? 1 : 0);
        // The OR is 0 only if all four bytes are; bytes 0 and 1 are the version, 2 and 3 the
        // flags.
        EXPECT_EQ(record[0] | record[1] | record[2] | record[3], 0) << "version and flags words";
        float z = 0.0f;
        // Offset 48: the header, three whole vertices of 12 bytes, and the x and y of the fourth.
        std::memcpy(&z, record.data() + 4 + 12 * 3 + 8, 4);
        EXPECT_EQ(z, 3.5f) << "the fourth vertex's z";
        if (c.sphere)
        {
            std::memcpy(&z, record.data() + 4 + 48 + 8, 4);
            EXPECT_EQ(z, 3.0f) << "the first rest position's z";
        }

        // Read into a cloth of the same shape, then written again: the same bytes.
        StateCloth other;
        Grid(other, 2, 2);
        other.SetSphereConstraintEnabled(c.sphere);
        other.Enable(c.enabled);
        ASSERT_TRUE(other.LoadState(record.data(), uint32_t(record.size())));
        EXPECT_EQ(Save(other), record);
        // LoadState must also bring the render vertices up to date, or the cloth would be drawn in
        // its old pose until something else refreshed them.
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(std::memcmp(other.GetRenderVertexes()[i].Position, other.Data(i).Position, 12), 0);
        // The box holds three minima and then three maxima, so 2 and 5 are the z range. The read
        // positions run from 0.5 to 3.5, and the box may be larger but not smaller.
        EXPECT_LE(other.GetBoundingBox()[2], 0.5f);
        EXPECT_GE(other.GetBoundingBox()[5], 3.5f) << "the box covers the read positions";
        WriteSeed(record,
                  std::string("grid4_") + (c.sphere ? "sphere_" : "") + (c.enabled ? "enabled" : "disabled"));
    }
}

TEST(ClothState, ADisabledRecordLeavesTheVelocities)
{
    StateCloth saved;
    Grid(saved, 2, 2);
    Stir(saved);
    const Bytes record = Save(saved); // disabled: no velocities
    StateCloth cloth;
    Grid(cloth, 2, 2);
    cloth.Enable(true);
    // A velocity that the record does not hold; finding it again after the load proves that a
    // disabled record leaves it alone.
    cloth.SetLinearVelocity(Vector3(7.0f, 0.0f, 0.0f));
    // An enabled cloth expects the velocities: the disabled record's size is still its own.
    ASSERT_TRUE(cloth.LoadState(record.data(), uint32_t(record.size())));
    EXPECT_EQ(cloth.Data(3).Velocity[0], 7.0f);
    EXPECT_EQ(cloth.Data(3).Position[2], 3.5f);
}

TEST(ClothState, RecordsThatDoNotFitAreRefusedWithNothingChanged)
{
    StateCloth source;
    Grid(source, 2, 2);
    Stir(source);
    source.Enable(true);
    const Bytes record = Save(source);
    StateCloth sphere;
    Grid(sphere, 2, 2);
    Stir(sphere);
    sphere.SetSphereConstraintEnabled(true);
    // Sphere constraint on, disabled: 104 bytes, exactly what an enabled cloth without the
    // constraint writes. The total alone cannot tell them apart, and the word at offset 52 is here
    // the x of a rest position.
    const Bytes sphereRecord = Save(sphere);
    StateCloth larger;
    Grid(larger, 3, 2);
    larger.Enable(true);
    // Six vertices, enabled: 4 + 72 + 4 + 72 = 152 bytes against the 104 of the cloth that reads
    // it.
    const Bytes largerRecord = Save(larger);

    Bytes version = record;
    version[0] = 1;
    Bytes cut = record;
    cut.pop_back();
    Bytes longer = record;
    longer.push_back(0);
    Bytes badWord = record; // the enabled word holds 1 or 0
    badWord[4 + 48] = 2;
    Bytes noVelocities = record; // the enabled word says velocities follow; they do not
    // Cut to 56 bytes, a valid size for a disabled record, while the word at offset 52 still says
    // enabled. The size has to be judged together with that word.
    noVelocities.resize(4 + 48 + 4);
    // The byte member is a reference. Braced initialisation of this aggregate keeps the two
    // temporaries in the list alive as long as the array; a constructor taking references would
    // leave them dangling.
    struct Case
    {
        const char* name;
        const Bytes& bytes;
        const char* why;
    } cases[] = {
        {"version 1", version, "version 1"},
        {"a byte short", cut, "does not fit"},
        {"a byte long", longer, "does not fit"},
        {"velocities missing", noVelocities, "does not fit"},
        {"an enabled word of 2", badWord, "enabled word is 2"},
        {"with rest positions, for a cloth without", sphereRecord, "does not fit"},
        {"from a cloth of six vertices", largerRecord, "does not fit"},
        {"only the header", Bytes(record.begin(), record.begin() + 4), "does not fit"},
        {"nothing", Bytes(), "refused"},
    };
    // Numbers the seed files by the cases' order, so a case inserted in the middle renames those
    // after it.
    int32_t seed = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Must exist before LoadState runs, since the reason for the refusal is looked up in the
        // lines it catches; a new one per case keeps earlier reasons out.
        test::LogLines log;
        StateCloth cloth;
        Grid(cloth, 2, 2);
        cloth.Enable(true);
        // The whole state is compared before and after, including the enabled word, so a record
        // that was partly read before being refused would show.
        const Bytes before = Save(cloth);
        EXPECT_FALSE(cloth.LoadState(c.bytes.data(), uint32_t(c.bytes.size())));
        EXPECT_TRUE(log.Contains(c.why));
        EXPECT_EQ(Save(cloth), before);
        WriteSeed(c.bytes, "refused_" + std::to_string(seed++));
    }
    // A cloth that was never loaded has no vertices to receive a record, and a null pointer is
    // refused even with a fitting size.
    StateCloth empty;
    EXPECT_FALSE(empty.LoadState(record.data(), uint32_t(record.size())));
    EXPECT_FALSE(source.LoadState(nullptr, uint32_t(record.size())));

    // A flags word other than 0 is warned about; the record is read all the same.
    Bytes flagged = record;
    flagged[2] = 1;
    test::LogLines log;
    StateCloth cloth;
    Grid(cloth, 2, 2);
    cloth.Enable(true);
    EXPECT_TRUE(cloth.LoadState(flagged.data(), uint32_t(flagged.size())));
    EXPECT_TRUE(log.Contains("flags == 0"));
    // Vertex 1's stirred velocity, -1 - 1 = -2, shows that the record was really read despite the
    // warning.
    EXPECT_EQ(cloth.Data(1).Velocity[0], -2.0f);
}

TEST(ClothState, TheDescriptorHasALetterPerValue)
{
    StateCloth cloth;
    const NodeClothController::RenderVertex two[2] = {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 0},
                                                      {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 0}};
    ASSERT_TRUE(cloth.Create(1.0f, two, 2, nullptr, 0));
    cloth.Enable(true);
    uint8_t buffer[64];
    std::memset(buffer, 0xEE, sizeof(buffer));
    uint32_t size = 0;
    // Two vertices need 8 header bytes and 15 letters, 23 in all, so 22 is one byte short. A
    // caller can use the reported size to allocate and call again.
    EXPECT_FALSE(cloth.BuildMetaData(buffer, &size, 22));
    EXPECT_EQ(size, 23u) << "the needed size is reported";
    EXPECT_EQ(buffer[0], 0xEE) << "nothing written";
    ASSERT_TRUE(cloth.BuildMetaData(buffer, &size, 23));
    EXPECT_EQ(size, 23u);
    EXPECT_EQ(std::memcmp(buffer, "ATEM\1\0\0\0", 8), 0);
    // Two words for version and flags, six floats of position, the enabled word, six floats of
    // velocity. With the constraint on and the cloth disabled the length is again 15, and only the
    // place of the i tells the layouts apart.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + 8), 15), "wwffffffiffffff");

    cloth.SetSphereConstraintEnabled(true);
    cloth.Enable(false);
    ASSERT_TRUE(cloth.BuildMetaData(buffer, &size, 64));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + 8), size - 8), "wwffffffffffffi");
}

TEST(ClothState, AStateFileIsWrittenWithItsDescriptorAndReadThroughTheCache)
{
    // Set up only if no earlier test in the same process has done so.
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1u << 20);
    const char* name = "cloth_state_file_test.state";
    // Files left by an earlier run are removed first, so that the load below can only succeed with
    // what this test writes.
    std::remove(name);
    std::remove("cloth_state_file_test.state.meta");
    StateCloth cloth;
    Grid(cloth, 3, 3);
    Stir(cloth);
    cloth.Enable(true);
    ASSERT_TRUE(cloth.SaveStateToFile(name, true));
    std::ifstream meta("cloth_state_file_test.state.meta", std::ios::binary);
    const std::string descriptor((std::istreambuf_iterator<char>(meta)), std::istreambuf_iterator<char>());
    // The header, two words, 9 x 3 position floats, the enabled word and 9 x 3 velocity floats: 65
    // bytes.
    EXPECT_EQ(descriptor.size(), 8u + 2 + 27 + 1 + 27);

    StateCloth other;
    Grid(other, 3, 3);
    other.Enable(true);
    ASSERT_TRUE(other.LoadStateFromFile(name));
    EXPECT_EQ(Save(other), Save(cloth));
    EXPECT_FALSE(other.LoadStateFromFile("cloth_state_file_missing.state"));
    StateCloth smaller;
    Grid(smaller, 2, 2);
    EXPECT_FALSE(smaller.LoadStateFromFile(name)) << "a state of nine vertices";
    std::remove(name);
    std::remove("cloth_state_file_test.state.meta");
}

TEST(ClothState, TheDemoWorldsClothModelsNameFilesTheDemoDataWrites)
{
    std::map<std::string, Bytes> files;
    for (worldfile::ClothDemoFile& f : worldfile::DemoClothFiles())
        files[f.path] = f.bytes;
    // operator[] on the map would quietly add an empty entry for a missing path, so both are
    // checked before they are used. Adding entries later does not move the ones already
    // referenced.
    ASSERT_TRUE(files.count(worldfile::kDemoFlagClothPath) && files.count(worldfile::kDemoFlagStatePath));

    // The flag's prepared pose fits the flag, and its descriptor names each value of it.
    StateCloth flag;
    const Bytes& chunk = files[worldfile::kDemoFlagClothPath];
    const uint8_t* cursor = chunk.data();
    ASSERT_TRUE(flag.LoadFromBuffer(&cursor, chunk.size()));
    const Bytes& state = files[worldfile::kDemoFlagStatePath];
    ASSERT_TRUE(flag.LoadState(state.data(), uint32_t(state.size())));
    EXPECT_GT(flag.Data(7).Position[2], 0.1f * kDemoScale) << "the free edge swings out";
    EXPECT_EQ(flag.Data(0).Position[2], 0.0f) << "the pole's edge stays";
    uint8_t meta[256];
    uint32_t size = 0;
    ASSERT_TRUE(flag.BuildMetaData(meta, &size, sizeof(meta)));
    // The descriptor is built from the loaded flag and compared byte for byte with the written
    // one, so a change to either the layout or the writer shows here.
    EXPECT_EQ(Bytes(meta, meta + size), files[worldfile::kDemoFlagStateMetaPath]);

    // Each brush's cloth init names files the data writes, and the model of its name.
    std::vector<worldfile::BrushDesc> brushes;
    worldfile::AppendDemoClothBrushes(brushes);
    // An ASSERT, because the loop indexes the list of names by brush; that list must keep the
    // order in which the brushes are appended.
    ASSERT_EQ(brushes.size(), 2u);
    const std::vector<std::vector<std::string>> named = {
        {worldfile::kDemoFlagClothPath, worldfile::kDemoFlagStatePath}, {worldfile::kDemoCurtainClothPath}};
    for (size_t i = 0; i < brushes.size(); ++i)
    {
        const worldfile::BrushDesc& b = brushes[i];
        SCOPED_TRACE(b.name);
        EXPECT_TRUE(files.count(b.name));
        EXPECT_TRUE(b.saveId >= 80 && b.saveId <= 89);
        // Stays empty if the brush has no CLTH chunk, and then each search below fails. The paths
        // are sought as plain substrings, so the chunk's layout is not checked here.
        std::string record;
        for (const worldfile::BrushSubChunk& sub : b.subChunks)
            if (sub.tag == worldfile::ChunkTag("CLTH"))
                record.assign(sub.payload.begin(), sub.payload.end());
        for (const std::string& path : named[i])
        {
            EXPECT_NE(record.find(path), std::string::npos) << path;
            EXPECT_TRUE(files.count(path)) << path;
        }
    }
}

} // namespace
} // namespace Vesk
