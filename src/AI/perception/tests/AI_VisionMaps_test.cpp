// The vision analyzer's maps: grass layers and the outdoor map read from writer-made bytes, their
// sampling, broken inputs refused with nothing lost, custom zones and the save pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AI/perception/AI_VisionAnalyzer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/Types.h"
#include "support/FuzzSeeds.h"
#include "world/VisionMapWriters.h"

namespace Vesk::kavrel::ai
{
namespace
{

using worldfile::GrassVisionGrid;

// The parameter binds to an array of five chars, so a tag must be a literal of exactly four
// characters plus its terminator. A shorter one does not compile, which is why "OLD " further down
// carries a trailing blank.
constexpr uint32_t Code(const char (&t)[5])
{
    return MakeFourCC(t[0], t[1], t[2], t[3]);
}

// The box is stored as the minimum corner followed by the maximum one, with the height fixed at
// -10..10. Nothing here checks the cells against w and h, which lets the tests build layers whose
// sizes contradict their bytes.
GrassVisionGrid Grid(float x0, float z0, float x1, float z1, uint32_t w, uint32_t h, std::vector<uint8_t> cells)
{
    GrassVisionGrid g;
    const float box[6] = {x0, -10.0f, z0, x1, 10.0f, z1};
    std::memcpy(g.box, box, sizeof(box));
    g.width = w;
    g.height = h;
    g.cells = std::move(cells);
    return g;
}

// A 2 x 2 layer over (0..10, 0..10): row z = 0 holds 0, 255; row z = 1 holds 51, 102.
GrassVisionGrid Small()
{
    return Grid(0.0f, 0.0f, 10.0f, 10.0f, 2, 2, {0, 255, 51, 102});
}

// The seed is written before the load, so refused inputs reach the fuzz corpus as well as good
// ones. A null seed skips the write.
bool LoadGrass(VisionAnalyzer& vision, const std::vector<uint8_t>& bytes, const char* seed)
{
    if (seed != nullptr)
        ::Vesk::test::WriteFuzzSeed("ai_grass_vision_map", seed, bytes);
    return vision.LoadGrassVisionMap(bytes.data(), bytes.size());
}

bool LoadOutdoor(VisionAnalyzer& vision, const std::vector<uint8_t>& bytes, const char* seed)
{
    if (seed != nullptr)
        ::Vesk::test::WriteFuzzSeed("ai_outdoor_vision_map", seed, bytes);
    test::MemoryLoad load(bytes);
    return vision.LoadOutdoorVisionMap(&load);
}

// With nine cells the default box of 30 by 30 gives cells 10 units wide. The x range is open to
// the caller so that a flat box (10..10) or one turned round (20..10) can be written through the
// same helper.
std::vector<uint8_t> Outdoor(const std::vector<uint8_t>& cells, float x0 = 0.0f, float x1 = 30.0f)
{
    const float box[6] = {x0, -5.0f, 0.0f, x1, 5.0f, 30.0f};
    return worldfile::OutdoorVisionMapChunk(box, cells);
}

TEST(VisionMaps, WithoutMapsEverySampleIsFullyVisible)
{
    VisionAnalyzer vision(nullptr);
    const Vector3 points[] = {{0.0f, 0.0f, 0.0f}, {5.0f, 1.0f, 5.0f}, {-1e6f, 0.0f, 1e6f}};
    for (const Vector3& p : points)
    {
        EXPECT_FLOAT_EQ(vision.SampleGrass(p), 1.0f);
        EXPECT_FLOAT_EQ(vision.SampleGrassSmoothed(p), 1.0f);
        EXPECT_FLOAT_EQ(vision.GetOutdoorVisibility(p), 1.0f);
    }
    EXPECT_FALSE(vision.HasOutdoorMap());
}

TEST(VisionMaps, GrassSamplesBlendTheCellsAroundThePoint)
{
    VisionAnalyzer vision(nullptr);
    ASSERT_TRUE(LoadGrass(vision, worldfile::GrassVisionMapFile({Small()}), "small"));
    ASSERT_EQ(vision.NumGrassLayers(), 1u);
    struct Case
    {
        Vector3 p;
        // One cell is 10 / 2 = 5 units wide, so a grid coordinate is the offset divided by 5. At
        // (2.5, 2.5) both coordinates are 0.5, the four cells weigh a quarter each and the sample
        // is 1.6 / 4 = 0.4.
        float expected;
        const char* what;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.0f, "a cell's own value at integer grid coordinates"},
        {{5.0f, 0.0f, 0.0f}, 1.0f, "the second column"},
        {{0.0f, 0.0f, 5.0f}, 0.2f, "the second row"},
        {{5.0f, 0.0f, 5.0f}, 0.4f, "the far corner cell"},
        {{2.5f, 0.0f, 0.0f}, 0.5f, "half way along x"},
        {{2.5f, 0.0f, 2.5f}, (0.0f + 1.0f + 0.2f + 0.4f) / 4.0f, "the middle of four cells"},
        {{10.0f, 0.0f, 0.0f}, 1.0f, "the maximum x clamps to the last column"},
        {{10.0f, 0.0f, 10.0f}, 0.4f, "both maxima clamp"},
        {{7.5f, 0.0f, 0.0f}, 1.0f, "between the last column and the clamp"},
        {{10.01f, 0.0f, 0.0f}, 1.0f, "outside the layer"},
        {{5.0f, 1000.0f, 5.0f}, 0.4f, "height is not tested"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(vision.SampleGrass(c.p), c.expected, 1e-6f) << c.what;
}

TEST(VisionMaps, TheFirstLoadedOfOverlappingLayersIsSampledAndSmoothingWeighsNinePoints)
{
    VisionAnalyzer vision(nullptr);
    // A uniform 0 layer over (0..20) loaded before a uniform 255 layer over (-100..100).
    const GrassVisionGrid dark = Grid(0.0f, 0.0f, 20.0f, 20.0f, 4, 4, std::vector<uint8_t>(16, 0));
    // The two boxes overlap over 0..20. The point (10, 10) lies in both and must give the dark
    // layer's 0, while (50, 50) lies in the bright one alone and gives 1, so load order decides
    // and not the size of the box.
    const GrassVisionGrid bright = Grid(-100.0f, -100.0f, 100.0f, 100.0f, 2, 2, std::vector<uint8_t>(4, 255));
    ASSERT_TRUE(LoadGrass(vision, worldfile::GrassVisionMapFile({dark, bright}), "overlap"));
    EXPECT_FLOAT_EQ(vision.SampleGrass({10.0f, 0.0f, 10.0f}), 0.0f);
    EXPECT_FLOAT_EQ(vision.SampleGrass({50.0f, 0.0f, 50.0f}), 1.0f);
    // The smoothed sample stays in the first layer's grid (clamped), whatever lies beyond it.
    EXPECT_FLOAT_EQ(vision.SampleGrassSmoothed({0.0f, 0.0f, 0.0f}), 0.0f);

    // A layer whose column x = 0 is 255 and the rest 0, 10 wide per column: only the samples that
    // fall in that column count, with their weights 8, 2 and 1 over 20.
    std::vector<uint8_t> cells(4 * 4, 0);
    // Cells are stored row by row with x running fastest, so index z * 4 + x with x = 0 picks the
    // first column.
    for (uint32_t z = 0; z < 4; ++z)
        cells[z * 4] = 255;
    VisionAnalyzer striped(nullptr);
    ASSERT_TRUE(LoadGrass(striped, worldfile::GrassVisionMapFile({Grid(0.0f, 0.0f, 40.0f, 40.0f, 4, 4, cells)}),
                          "striped"));
    // Along x the blend falls from column 0 (gx 0) to column 1 (gx 1): 1 - x / 10. At x = 1 the
    // samples at x - 2 and x - 4 lie left of the layer and clamp into column 0; those along z
    // share the centre's value.
    const float expected = (8.0f * 0.9f + 2.0f * (0.7f + 1.0f + 0.9f + 0.9f) + (0.5f + 1.0f + 0.9f + 0.9f)) / 20.0f;
    // The nine weights are 8 for the centre, 2 for each of the four points two units away and 1
    // for each of the four points four units away, 20 together. With the values above this is (7.2
    // + 7.0 + 3.3) / 20 = 0.875.
    EXPECT_NEAR(striped.SampleGrassSmoothed({1.0f, 0.0f, 20.0f}), expected, 1e-5f);
    // The same along z, on a layer that lies away from the origin (-140..-100, 60..100): the
    // samples at z - 2 and z - 4 clamp into row 0.
    std::vector<uint8_t> rows(4 * 4, 0);
    for (uint32_t x = 0; x < 4; ++x)
        rows[x] = 255;
    VisionAnalyzer banded(nullptr);
    ASSERT_TRUE(LoadGrass(banded, worldfile::GrassVisionMapFile({Grid(-140.0f, 60.0f, -100.0f, 100.0f, 4, 4, rows)}),
                          "banded"));
    // The point is again one unit inside the layer's edge (61 - 60), so the earlier expected value
    // holds unchanged, provided the lookup subtracts the box's minimum.
    EXPECT_NEAR(banded.SampleGrassSmoothed({-120.0f, 0.0f, 61.0f}), expected, 1e-5f);
    EXPECT_NEAR(banded.SampleGrass({-120.0f, 0.0f, 61.0f}), 0.9f, 1e-5f);
    EXPECT_NEAR(banded.SampleGrass({-120.0f, 0.0f, 75.0f}), 0.0f, 1e-5f);
}

TEST(VisionMaps, BrokenGrassMapsAreRefusedAndTheLayersKept)
{
    // One analyzer takes the good map first and then each broken one in turn, so a load that
    // cleared the layers before finding the error would be caught by the checks after it.
    VisionAnalyzer vision(nullptr);
    const std::vector<uint8_t> good = worldfile::GrassVisionMapFile({Small()});
    ASSERT_TRUE(LoadGrass(vision, good, nullptr));

    auto withLayer = [](GrassVisionGrid g) { return worldfile::GrassVisionMapFile({g}); };
    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 'X';
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> countOnly(good.begin(), good.begin() + 5);
    std::vector<uint8_t> moreLayersThanBytes = good;
    moreLayersThanBytes[4] = 2;
    GrassVisionGrid huge = Small();
    // The product of the two sizes is 2^32, which wraps to 0 in 32-bit arithmetic. A size check
    // done in that width would find the four bytes present to be enough.
    huge.width = 0x10000;
    huge.height = 0x10000; // 4 GiB claimed, 4 bytes present
    GrassVisionGrid negative = Small();
    // Read as a signed 32-bit number this width is negative, and a comparison such as width >
    // remaining would let it through.
    negative.width = 0x80000002u;
    negative.height = 1;
    struct Case
    {
        std::vector<uint8_t> bytes;
        const char* what;
    } cases[] = {
        {{}, "no bytes"},
        {badMagic, "another magic"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 4), "no layer count"},
        {truncated, "a grid one byte short"},
        {countOnly, "a count without its layer"},
        {moreLayersThanBytes, "more layers than the file holds"},
        {withLayer(huge), "a size past the bytes present"},
        {withLayer(negative), "a width past the signed range"},
        {withLayer(Grid(0.0f, 0.0f, 10.0f, 10.0f, 0, 2, {})), "zero width"},
        {withLayer(Grid(0.0f, 0.0f, 10.0f, 10.0f, 2, 0, {})), "zero height"},
        {withLayer(Grid(5.0f, 0.0f, 5.0f, 10.0f, 2, 2, {1, 2, 3, 4})), "a box flat along x"},
        {withLayer(Grid(0.0f, 10.0f, 10.0f, 0.0f, 2, 2, {1, 2, 3, 4})), "a box turned inside out along z"},
        {withLayer(Grid(0.0f, 0.0f, 1.0f / 0.0f, 10.0f, 2, 2, {1, 2, 3, 4})), "an infinite box"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        EXPECT_FALSE(LoadGrass(vision, c.bytes, ("broken" + std::to_string(n++)).c_str())) << c.what;
        ASSERT_EQ(vision.NumGrassLayers(), 1u) << c.what;
        EXPECT_FLOAT_EQ(vision.SampleGrass({5.0f, 0.0f, 0.0f}), 1.0f) << c.what;
        // This is the sample that tells a kept layer from a lost one: without layers it would be
        // 1.0, whereas the sample before it is 1.0 in either case.
        EXPECT_FLOAT_EQ(vision.SampleGrass({0.0f, 0.0f, 5.0f}), 0.2f) << c.what;
    }
    // An empty map (no layers) is a map: it replaces the layers.
    EXPECT_TRUE(LoadGrass(vision, worldfile::GrassVisionMapFile({}), "empty"));
    EXPECT_EQ(vision.NumGrassLayers(), 0u);
    EXPECT_FALSE(vision.LoadGrassVisionMap("no\\such\\grass.lvgs"));
    EXPECT_FALSE(vision.LoadGrassVisionMap(nullptr, 10));
}

TEST(VisionMaps, OutdoorSamplesFollowTheCoefficients)
{
    VisionAnalyzer vision(nullptr);
    // Side 3 over 0..30: byte (ix, iz) at ix * 3 + iz.
    const std::vector<uint8_t> cells = {0, 51, 102, 153, 204, 255, 0, 0, 0};
    ASSERT_TRUE(LoadOutdoor(vision, Outdoor(cells), "square"));
    struct Case
    {
        // A sample starts from t = 1 - byte / 255 and gives 0 where t is below the threshold. Byte
        // 51 gives t = 0.8; with threshold 0.2 and scale 2 that becomes 2 x 0.6 = 1.2, so the
        // result is not capped at 1.
        float threshold, scale, exponent;
        // The box's edges count as outside: at x = 0, z = 15 the adjoining cell holds byte 51 and
        // would give 0.8, yet the expected value is the 1.0 of a point without a map.
        Vector3 p;
        float expected;
        const char* what;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, {5.0f, 0.0f, 5.0f}, 1.0f, "byte 0: fully visible"},
        {0.0f, 1.0f, 1.0f, {5.0f, 0.0f, 15.0f}, 0.8f, "1 - 51 / 255"},
        {0.0f, 1.0f, 1.0f, {15.0f, 0.0f, 5.0f}, 0.4f, "ix 1, iz 0: byte 153"},
        {0.0f, 1.0f, 1.0f, {15.0f, 0.0f, 25.0f}, 0.0f, "byte 255: hidden"},
        {0.5f, 1.0f, 1.0f, {15.0f, 0.0f, 5.0f}, 0.0f, "a threshold above the value gives 0"},
        {0.2f, 2.0f, 1.0f, {5.0f, 0.0f, 15.0f}, 1.2f, "scale x (t - threshold)"},
        {0.0f, 1.0f, 2.0f, {15.0f, 0.0f, 5.0f}, 0.16f, "raised to the exponent"},
        {0.0f, 1.0f, 1.0f, {0.0f, 0.0f, 15.0f}, 1.0f, "on the box's minimum x edge"},
        {0.0f, 1.0f, 1.0f, {15.0f, 0.0f, 30.0f}, 1.0f, "on the box's maximum z edge"},
        {0.0f, 1.0f, 1.0f, {-1.0f, 0.0f, 15.0f}, 1.0f, "outside the box"},
        {0.0f, 1.0f, 1.0f, {29.999f, 0.0f, 29.999f}, 1.0f, "just inside the far corner: the last cell"},
    };
    for (const Case& c : cases)
    {
        vision.SetOutdoorVisionCoeff(c.threshold, c.scale, c.exponent);
        EXPECT_NEAR(vision.GetOutdoorVisibility(c.p), c.expected, 1e-5f) << c.what;
    }
}

TEST(VisionMaps, AnOutdoorMapThatIsNotASquareUsesTheFloorOfItsRoot)
{
    VisionAnalyzer vision(nullptr);
    // 11 bytes: side 3, the last two bytes unused.
    std::vector<uint8_t> cells(11, 0);
    cells[1 * 3 + 2] = 255; // ix 1, iz 2
    ASSERT_TRUE(LoadOutdoor(vision, Outdoor(cells), "eleven"));
    // With the root rounded up to 4, cells would be 7.5 wide and this point would fall at ix 2, iz
    // 3, index 11, one past the last byte. Side 3 puts it at ix 1, iz 2, index 5, the byte set
    // above.
    EXPECT_FLOAT_EQ(vision.GetOutdoorVisibility({15.0f, 0.0f, 25.0f}), 0.0f);
    EXPECT_FLOAT_EQ(vision.GetOutdoorVisibility({15.0f, 0.0f, 15.0f}), 1.0f);

    // A box away from the origin: x -90..-60, z 40..70.
    const float box[6] = {-90.0f, -5.0f, 40.0f, -60.0f, 5.0f, 70.0f};
    VisionAnalyzer away(nullptr);
    ASSERT_TRUE(LoadOutdoor(away, worldfile::OutdoorVisionMapChunk(box, cells), "away"));
    EXPECT_FLOAT_EQ(away.GetOutdoorVisibility({-75.0f, 0.0f, 65.0f}), 0.0f);
    EXPECT_FLOAT_EQ(away.GetOutdoorVisibility({-75.0f, 0.0f, 55.0f}), 1.0f);
    EXPECT_FLOAT_EQ(away.GetOutdoorVisibility({-65.0f, 0.0f, 65.0f}), 1.0f);
}

TEST(VisionMaps, BrokenOutdoorMapsAreRefusedAndThePreviousOneKept)
{
    VisionAnalyzer vision(nullptr);
    std::vector<uint8_t> cells(9, 0);
    // Index 4 is ix 1, iz 1, the middle cell. Its byte hides the point (15, 15), whereas an
    // analyzer that lost its map would report 1.0 there, so the checks below can tell the two
    // apart.
    cells[4] = 255;
    ASSERT_TRUE(LoadOutdoor(vision, Outdoor(cells), nullptr));
    std::vector<uint8_t> claimsMore = Outdoor(cells);
    // The box's six floats fill bytes 0 to 23, so the size follows at byte 24. The four bytes are
    // little-endian 0x7FFFFFFF, the largest signed 32-bit value, which passes a test for negative
    // sizes and must fail against the nine bytes present.
    claimsMore[24] = 0xFF;
    claimsMore[25] = 0xFF;
    claimsMore[26] = 0xFF;
    claimsMore[27] = 0x7F;
    const std::vector<uint8_t> whole = Outdoor(cells);
    std::vector<uint8_t> oneShort = whole;
    oneShort.pop_back();
    struct Case
    {
        std::vector<uint8_t> bytes;
        const char* what;
    } cases[] = {
        {{}, "no bytes"},
        {std::vector<uint8_t>(whole.begin(), whole.begin() + 20), "half a box"},
        {Outdoor({}), "zero size"},
        {claimsMore, "a size past the bytes present"},
        {oneShort, "the bytes one short"},
        {Outdoor(cells, 10.0f, 10.0f), "a box flat along x"},
        {Outdoor(cells, 20.0f, 10.0f), "a box inside out along x"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        EXPECT_FALSE(LoadOutdoor(vision, c.bytes, ("broken" + std::to_string(n++)).c_str())) << c.what;
        EXPECT_TRUE(vision.HasOutdoorMap()) << c.what;
        EXPECT_FLOAT_EQ(vision.GetOutdoorVisibility({15.0f, 0.0f, 15.0f}), 0.0f) << c.what;
    }
    EXPECT_FALSE(vision.LoadOutdoorVisionMap(nullptr));
}

TEST(VisionMaps, CustomZonesWithAnIdReplaceTheirNamesakesAndRemoveKeepsTheOrder)
{
    VisionAnalyzer vision(nullptr);
    const Box3 box{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
    // The ids 0 and 0xFFFFFFFF do not identify a zone: a second add with either keeps the first.
    // Removing by such an id drops both of its zones at once, as the removals below show.
    vision.AddCustomVisionZone(0, box, 0.1f);
    vision.AddCustomVisionZone(0, box, 0.2f);
    vision.AddCustomVisionZone(Code("HEDG"), box, 0.3f);
    vision.AddCustomVisionZone(0xFFFFFFFFu, box, 0.4f);
    vision.AddCustomVisionZone(0xFFFFFFFFu, box, 0.5f);
    vision.AddCustomVisionZone(Code("WALL"), box, 0.6f);
    // The second zone with this id does not take over the old one's place. The old entry is taken
    // out and the new one goes to the end, so 0.3 disappears and 0.7 stands after 0.6.
    vision.AddCustomVisionZone(Code("HEDG"), box, 0.7f);
    auto values = [&vision] {
        std::vector<float> v;
        for (uint32_t i = 0; i < vision.NumCustomZones(); ++i)
            v.push_back(vision.GetCustomZone(i).value);
        return v;
    };
    EXPECT_EQ(values(), (std::vector<float>{0.1f, 0.2f, 0.4f, 0.5f, 0.6f, 0.7f}));
    EXPECT_EQ(vision.GetCustomZone(5).id, uint32_t(Code("HEDG")));
    EXPECT_EQ(vision.GetCustomZone(5).active, 1u);
    vision.RemoveCustomVisionZone(0);
    EXPECT_EQ(values(), (std::vector<float>{0.4f, 0.5f, 0.6f, 0.7f}));
    vision.RemoveCustomVisionZone(Code("NONE"));
    EXPECT_EQ(values(), (std::vector<float>{0.4f, 0.5f, 0.6f, 0.7f}));
    vision.RemoveCustomVisionZone(0xFFFFFFFFu);
    EXPECT_EQ(values(), (std::vector<float>{0.6f, 0.7f}));
}

TEST(VisionMaps, SaveLoadSaveGivesTheSameBytesAndBrokenPassesFail)
{
    VisionAnalyzer vision(nullptr);
    vision.AddCustomVisionZone(Code("HEDG"), {{-1.0f, 0.0f, -2.0f}, {3.0f, 4.0f, 5.0f}}, 0.25f);
    vision.AddCustomVisionZone(0, {{10.0f, 0.0f, 10.0f}, {20.0f, 2.0f, 30.0f}}, 0.75f);
    vision.SetOutdoorVisionCoeff(0.1f, 1.5f, 2.0f);
    test::MemorySave first;
    ASSERT_TRUE(vision.Save(&first));
    ::Vesk::test::WriteFuzzSeed("ai_vision_save", "two_zones", first.bytes);

    VisionAnalyzer copy(nullptr);
    copy.AddCustomVisionZone(Code("OLD "), {}, 1.0f); // emptied by the load
    test::MemoryLoad load(first.bytes);
    ASSERT_TRUE(copy.Load(&load));
    ASSERT_EQ(copy.NumCustomZones(), 2u);
    EXPECT_EQ(copy.GetCustomZone(0).id, uint32_t(Code("HEDG")));
    EXPECT_FLOAT_EQ(copy.GetCustomZone(0).box.max.z, 5.0f);
    EXPECT_FLOAT_EQ(copy.GetCustomZone(1).value, 0.75f);
    EXPECT_FLOAT_EQ(copy.GetOutdoorScale(), 1.5f);
    EXPECT_FLOAT_EQ(copy.GetOutdoorExponent(), 2.0f);
    test::MemorySave second;
    ASSERT_TRUE(copy.Save(&second));
    EXPECT_EQ(first.bytes, second.bytes);

    VisionAnalyzer empty(nullptr);
    test::MemorySave none;
    ASSERT_TRUE(empty.Save(&none));
    ::Vesk::test::WriteFuzzSeed("ai_vision_save", "empty", none.bytes);

    // Every cut of the stream fails the load and leaves the coefficients as they were.
    for (size_t cut = 0; cut < first.bytes.size(); ++cut)
    {
        // A new analyzer for each cut keeps one failed load from influencing the next, and 0.5
        // differs from the saved scale of 1.5, so a coefficient written too early would be seen.
        VisionAnalyzer target(nullptr);
        target.SetOutdoorVisionCoeff(0.5f, 0.5f, 0.5f);
        test::MemoryLoad part(std::vector<uint8_t>(first.bytes.begin(), first.bytes.begin() + std::ptrdiff_t(cut)));
        EXPECT_FALSE(target.Load(&part)) << cut;
        EXPECT_FLOAT_EQ(target.GetOutdoorScale(), 0.5f) << cut;
    }
    // A negative zone count is refused.
    std::vector<uint8_t> negative = none.bytes;
    test::MemorySave counted;
    {
        VisionAnalyzer one(nullptr);
        one.AddCustomVisionZone(0, {}, 0.0f);
        ASSERT_TRUE(one.Save(&counted));
    }
    ASSERT_GT(counted.bytes.size(), none.bytes.size());
    // The count is the first item after the pass header, which both streams share.
    size_t at = 0;
    // The empty stream holds count 0 and the other holds count 1, which differ in the low byte,
    // first in little-endian order. The first mismatch is therefore the start of the count,
    // without the header's length being written down here.
    while (at < none.bytes.size() && none.bytes[at] == counted.bytes[at])
        ++at;
    ASSERT_LT(at, none.bytes.size());
    // Four bytes of 0xFF are -1 as a signed 32-bit count. Read as unsigned it would be about four
    // billion zones, so the check has to come before any loop or allocation that uses it.
    counted.bytes[at] = 0xFF;
    counted.bytes[at + 1] = 0xFF;
    counted.bytes[at + 2] = 0xFF;
    counted.bytes[at + 3] = 0xFF;
    VisionAnalyzer target(nullptr);
    test::MemoryLoad bad(counted.bytes);
    EXPECT_FALSE(target.Load(&bad));
    EXPECT_EQ(target.NumCustomZones(), 0u);
}

} // namespace
} // namespace Vesk::kavrel::ai
