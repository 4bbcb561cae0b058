// Floor vector maps: files refused whole when a range or index does not fit, the cell grid and its
// query (each object once, nothing for a box beside the map), and the batches the drawing builds.
#include "Client/app/LevelVectorMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/tests/LevelTestSupport.h"
#include "Core/Rand.h"
#include "support/LogLines.h"
#include "support/VectorMapWriter.h"

namespace Vesk::kavrel
{
namespace
{

using vmapwriter::File;
using vmapwriter::Shape;
using vmapwriter::Square;
using Object = LevelVectorMap::Object;

// Turns the described file into bytes and loads them into the caller's map, returning the loader's
// own verdict so that a test can expect a refusal as well as a success. With a seed name the same
// bytes also go to WriteChunkSeed; without one nothing but the map is touched.
bool LoadInto(LevelVectorMap& map, const File& file, const char* seed = nullptr)
{
    const std::vector<uint8_t> bytes = vmapwriter::Write(file);
    if (seed != nullptr)
        test::WriteChunkSeed("vector_map", seed, bytes);
    return map.LoadFromMemory(bytes.data(), bytes.size());
}

// Objects of side 1 laid out in rows of ten over the extent.
File Squares(int32_t count, float extent)
{
    File file;
    // Nine steps plus the side of 1 make the tenth square end at the extent: for 100 the step is
    // 11 and the last square covers 99 to 100. Fewer than 91 objects leave rows empty, so 65 of
    // them reach only z = 67. From the 101st on, squares would lie on top of earlier ones.
    const float step = (extent - 1.0f) / 9.0f;
    for (int32_t i = 0; i < count; ++i)
        file.shapes.push_back(Square(float(i % 10) * step, float((i / 10) % 10) * step, 1.0f, 3, 0));
    return file;
}

TEST(LevelVectorMap, BrokenFilesAreRefusedWhole)
{
    struct Case
    {
        const char* name;
        // Changes one thing in an otherwise good file before it is written, so a refusal can be
        // put down to that change alone.
        void (*spoil)(File&);
    };
    // Each square has 4 vertices and 6 indices, so the tables hold 8 and 12. A vertex start of 6
    // would run to 10, and an index start of 10 to 16. Index 4 still lies inside the shared vertex
    // table but is past the square's own vertices 0 to 3, and 5 edges exceed its 4 vertices. An
    // object count of 3 claims one record more than the two written.
    const Case cases[] = {
        {"magic", [](File& f) { f.magic = 0x50414D56u; }},
        {"version", [](File& f) { f.version = 256; }},
        {"vertices_past_table", [](File& f) { f.shapes[1].verticesStart = 6; }},
        {"indices_past_table", [](File& f) { f.shapes[1].indiciesStart = 10; }},
        {"index_past_own_vertices", [](File& f) { f.shapes[0].indices[2] = 4; }},
        {"edges_above_vertices", [](File& f) { f.shapes[0].numEdges = 5; }},
        {"more_objects_than_bytes", [](File& f) { f.objectCount = 3; }},
        {"over_65535_objects", [](File& f) { f.objectCount = 65536; }},
    };
    for (const Case& c : cases)
    {
        File file;
        file.shapes = {Square(0, 0, 10, 4, 2), Square(20, 0, 10, 5, 1)};
        c.spoil(file);
        // A new map for each case: since only an empty map loads, a map used before would be
        // refused for the wrong reason.
        LevelVectorMap map;
        EXPECT_FALSE(LoadInto(map, file, c.name)) << c.name;
        EXPECT_EQ(map.GetNumObjects(), 0) << c.name;
        EXPECT_FALSE(map.IsLoaded()) << c.name;
    }
    // A file cut anywhere is refused too.
    File good;
    good.shapes = {Square(0, 0, 10, 4, 2), Square(20, 0, 10, 5, 1)};
    const std::vector<uint8_t> bytes = vmapwriter::Write(good);
    test::WriteChunkSeed("vector_map", "good", bytes);
    // Starts with no bytes at all and stays below the full size. The step of 7 shares no factor
    // with 4, so the cuts fall at every offset within a four-byte field.
    for (size_t cut = 0; cut < bytes.size(); cut += 7)
    {
        LevelVectorMap map;
        EXPECT_FALSE(map.LoadFromMemory(bytes.data(), cut)) << cut;
    }
    LevelVectorMap map;
    // The whole file has to load, or the refusals above would prove nothing about the cuts.
    ASSERT_TRUE(map.LoadFromMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(map.GetNumObjects(), 2);
    // Only an empty map loads.
    EXPECT_FALSE(map.LoadFromMemory(bytes.data(), bytes.size()));
}

TEST(LevelVectorMap, RecordsAreNormalisedAsRead)
{
    File file;
    // Fill colour 200 and line colour 99 are both above the last table entry, 15, and are expected
    // to be brought down to it.
    Shape fill = Square(0, 0, 10, 200, 0);
    fill.lineColor = 99;
    // Colour 7 is not 0, so the reset that comes with having no faces can be seen; the flag is
    // checked along with it. The next shape does the same for the outline: its width of 2 must
    // become 0 when there are no edges.
    Shape noFaces = Square(0, 0, 10, 7, 3);
    noFaces.indices.clear();
    Shape noEdges = Square(0, 0, 10, 0, 2);
    noEdges.numEdges = 0;
    file.shapes = {fill, noFaces, noEdges};
    LevelVectorMap map;
    ASSERT_TRUE(LoadInto(map, file, "normalised"));
    EXPECT_EQ(map.GetObject(0).ShapeColor, 15);
    EXPECT_EQ(map.GetObject(0).LineColor, 15);
    EXPECT_EQ(map.GetObject(0).Flags & LevelVectorMap::FLAG_NO_FILL, 0);
    EXPECT_EQ(map.GetObject(1).ShapeColor, 0);
    EXPECT_NE(map.GetObject(1).Flags & LevelVectorMap::FLAG_NO_FILL, 0);
    EXPECT_EQ(map.GetObject(2).LineWidth, 0);
    EXPECT_FLOAT_EQ(map.BoxMax.x, 10.0f);
}

TEST(LevelVectorMap, MapsAbove64ObjectsGetTheGrid)
{
    struct Case
    {
        int32_t count;
        float extent;
        bool grid;
        int32_t width, height;
    };
    // The grid begins between 64 and 65 objects. Past that, the number of cells follows the extent
    // and not the count: 100 objects give 2 by 2 cells over 330 units and 6 by 6 over 1000.
    const Case cases[] = {
        {64, 100, false, 0, 0}, {65, 100, true, 1, 1}, {100, 330, true, 2, 2}, {100, 1000, true, 6, 6}};
    for (const Case& c : cases)
    {
        LevelVectorMap map;
        ASSERT_TRUE(LoadInto(map, Squares(c.count, c.extent)));
        EXPECT_EQ(map.HasGrid(), c.grid) << c.count << " " << c.extent;
        EXPECT_EQ(map.GetWidthOfGrid(), c.width) << c.extent;
        EXPECT_EQ(map.GetHeightOfGrid(), c.height) << c.extent;
        // The check on HasGrid above does not stop the test when it fails, so it is repeated here:
        // without a grid the size is 0 by 0 and the index below would be -1.
        if (c.grid && map.HasGrid())
        {
            // The last cell ends exactly at the map's box.
            const LevelVectorMap::Quad& last = map.GetQuad(map.GetWidthOfGrid() * map.GetHeightOfGrid() - 1);
            // Compared exactly, not nearly: an edge that fell short by a rounding error would
            // leave a strip of the map in no cell.
            EXPECT_EQ(last.BoxMax.x, map.BoxMax.x);
            EXPECT_EQ(last.BoxMax.z, map.BoxMax.z);
        }
    }
}

TEST(LevelVectorMap, BoxesInsideOutOrFarAwayStillFitTheGrid)
{
    // Inverted boxes cover no cell (their cell count once wrapped the grid's entry count and the
    // cells were filled past it); boxes far outside are clamped into the edge cells.
    File file = Squares(70, 500);
    // The 70 squares already exceed 64, so the map has a grid whether or not the odd boxes are
    // counted.
    Shape inverted = Square(0, 0, 1, 3, 0);
    inverted.ownBox = true;
    inverted.boxMin = {400, 0, 10}; // inside out along x only
    inverted.boxMax = {10, 0, 400};
    Shape far = Square(0, 0, 1, 3, 0);
    far.ownBox = true;
    // The upper end is close to the largest finite float. Such a value has no int32 equivalent, so
    // a cell number may only be taken from it after clamping.
    far.boxMin = {-1e30f, 0, 5};
    far.boxMax = {3e38f, 0, 6};
    // Copied before the inverted shapes are added, so this file holds the 70 squares and the far
    // one: 71 in all.
    File farFile = file;
    for (int32_t i = 0; i < 5; ++i)
        file.shapes.push_back(inverted);
    farFile.shapes.push_back(far);
    const Box3 everything{{-1e6f, -1, -1e6f}, {1e6f, 1, 1e6f}};
    const Object* first[128];
    const Object* second[128];
    int32_t n1 = 0, n2 = 0;
    LevelVectorMap map;
    ASSERT_TRUE(LoadInto(map, file, "inverted_boxes"));
    ASSERT_TRUE(map.HasGrid());
    map.QueryObjects(everything, first, n1, 128, second, n2, 128);
    // Of the 75 objects in the file, the five inverted ones must not be found.
    EXPECT_EQ(n1, 70);
    LevelVectorMap farMap;
    ASSERT_TRUE(LoadInto(farMap, farFile, "far_box"));
    n1 = n2 = 0;
    farMap.QueryObjects(everything, first, n1, 128, second, n2, 128);
    EXPECT_EQ(n1, 71);
}

TEST(LevelVectorMap, TheGridQueryFindsWhatTestingEveryBoxFindsOnce)
{
    File file;
    // A fixed seed gives the same squares and query boxes on each run, so a failure reported for
    // some q can be repeated.
    SeedRand(7);
    for (int32_t i = 0; i < 300; ++i)
    {
        // Sides go up to 400, so a square can lie in several cells; that is what puts the promise
        // of finding each object once to the test.
        const float x = float(Rand() % 2000), z = float(Rand() % 1500), size = float(1 + Rand() % 400);
        Shape s = Square(x, z, size, uint8_t(i % 16), uint8_t(i % 3));
        file.shapes.push_back(s);
    }
    LevelVectorMap map;
    ASSERT_TRUE(LoadInto(map, file, "large"));
    ASSERT_TRUE(map.HasGrid());
    for (int32_t q = 0; q < 40; ++q)
    {
        const float x = float(Rand() % 2600) - 300.0f, z = float(Rand() % 2000) - 250.0f;
        // The elements of a braced list are evaluated from left to right, which fixes the order of
        // the two Rand calls. As plain function arguments they could be swapped by another
        // compiler and give other boxes.
        const Box3 box{{x, -5.0f, z}, {x + float(Rand() % 500), 5.0f, z + float(Rand() % 500)}};
        const Object* all[400];
        // The reference answer, taken without the grid. Both queries have room for 400 and the map
        // holds 300 objects, so neither result is cut short.
        const int32_t expected = map.QueryAll(box, all, 400);
        const Object* first[400];
        const Object* second[400];
        int32_t n1 = 0, n2 = 0;
        map.QueryObjects(box, first, n1, 400, second, n2, 400);
        // The two queries may find objects in different orders, so the pointers are sorted before
        // they are compared. They point into the same map, so equal pointers mean the same object,
        // and a duplicate would make the lists differ.
        std::vector<const Object*> a(all, all + expected), b(first, first + n1);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << q; // the same objects, none twice
        for (int32_t i = 0; i < n2; ++i)
            EXPECT_EQ(second[i]->LineWidth, 1);
        // Together with the loop above this fixes the second list: it holds only objects of line
        // width 1, and as many of them as the first list has.
        EXPECT_EQ(n2, int32_t(std::count_if(b.begin(), b.end(),
                                            [](const Object* o) { return o->LineWidth == 1; })));
    }
    // The lists stop at their capacity.
    const Box3 everything{{-1e6f, -1, -1e6f}, {1e6f, 1, 1e6f}};
    // Far too small on purpose: 300 objects match, 100 of them with line width 1.
    const Object* first[10];
    const Object* second[3];
    int32_t n1 = 0, n2 = 0;
    map.QueryObjects(everything, first, n1, 10, second, n2, 3);
    EXPECT_EQ(n1, 10);
    EXPECT_EQ(n2, 3);
    // A box left of the map touches no cell.
    n1 = n2 = 0;
    // The box overlaps the map in z and ends at x = -1, while no square starts below 0, so x alone
    // has to rule it out.
    map.QueryObjects(Box3{{-500, -1, 0}, {-1, 1, 100}}, first, n1, 10, second, n2, 3);
    EXPECT_EQ(n1, 0);
    EXPECT_EQ(map.GetCellsVisited(), 0);
    // The stamp wraps: the marks are reset and the query still finds everything.
    map.QueryStamp = -2;
    n1 = 0;
    const Object* many[400];
    const Object* thin[400];
    map.QueryObjects(everything, many, n1, 400, thin, n2, 400);
    EXPECT_EQ(n1, 300);
}

TEST(LevelVectorMap, OutlinesBecomeBandsAndLines)
{
    struct Case
    {
        const char* name;
        Shape shape;
        // Counts vertices, not triangles; so does the next field for lines.
        int32_t triangles;
        int32_t lines;
    };
    Shape closed = Square(0, 0, 10, 0, 2);
    Shape open3;
    open3.flags = LevelVectorMap::FLAG_OPEN;
    open3.lineWidth = 2;
    open3.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
    Shape open2 = open3;
    open2.points.pop_back();
    Shape bandOnly = Square(0, 0, 10, 6, 3);
    bandOnly.indices.clear();
    Shape nothing = Square(0, 0, 10, 0, 3);
    nothing.numEdges = 0;
    Shape filled = Square(0, 0, 10, 6, 0);
    Shape thin2 = open2;
    thin2.lineWidth = 1;
    Shape repeated = Square(0, 0, 10, 0, 2);
    repeated.flags = LevelVectorMap::FLAG_REPEATS_FIRST;
    repeated.points.push_back(repeated.points[0]);
    repeated.numEdges = 4;
    // The band counts fit six vertices for each segment and six for each corner. The closed square
    // has four of both, making 48; three open points give two segments and one corner, 18; two
    // open points give a single segment, 6. Colour 0 adds no fill, and a repeated first point adds
    // no further edge.
    const Case cases[] = {
        {"closed square", closed, 48, 0},    {"open polyline of 3", open3, 18, 0},
        {"open polyline of 2", open2, 6, 0}, {"band only", bandOnly, 48, 0},
        {"no edges", nothing, 0, 0},         {"fill", filled, 6, 0},
        {"thin open 2", thin2, 0, 2},        {"repeated first point", repeated, 48, 0},
    };
    for (const Case& c : cases)
    {
        File file;
        file.shapes = {c.shape};
        LevelVectorMap map;
        ASSERT_TRUE(LoadInto(map, file)) << c.name;
        const Object* objects[1] = {&map.GetObject(0)};
        std::vector<LevelVectorMap::DrawVertex> tris, lines;
        // The count worked out beforehand must agree with what the building really writes.
        EXPECT_EQ(LevelVectorMap::TriangleVertexCount(objects, 1), c.triangles) << c.name;
        EXPECT_EQ(LevelVectorMap::BuildTriangles(objects, 1, 255, tris), c.triangles) << c.name;
        // Outlines of width 1 are drawn as lines and add no triangles. Of these cases only the
        // thin open one has that width.
        if (map.GetObject(0).LineWidth == 1)
        {
            test::LogLines log;
            EXPECT_EQ(LevelVectorMap::BuildLines(objects, 1, 255, lines), c.lines) << c.name;
            EXPECT_TRUE(log.Contains("WARNING: ")) << c.name;
        }
    }
    // The closed square's band: lifted 0.01, its first quad half a unit to each side of the edge.
    File file;
    // With colour 0 there is no fill ahead of the band, so vertices 0 to 5 are the first edge's
    // quad. That edge runs along x from the origin, so its two sides differ in z.
    file.shapes = {closed};
    LevelVectorMap map;
    ASSERT_TRUE(LoadInto(map, file));
    const Object* objects[1] = {&map.GetObject(0)};
    std::vector<LevelVectorMap::DrawVertex> tris;
    LevelVectorMap::BuildTriangles(objects, 1, 255, tris);
    EXPECT_FLOAT_EQ(tris[0].p.y, 0.01f);
    EXPECT_FLOAT_EQ(tris[0].p.z, 0.5f);  // A = p0 - n, n = (0, 0, -0.5)
    EXPECT_FLOAT_EQ(tris[5].p.z, -0.5f); // D = p0 + n

    // Thin closed outlines close back to their first point; one whose list repeats its first
    // point wraps before that last entry.
    Shape thinClosed = Square(0, 0, 10, 0, 1);
    Shape thinRepeated = thinClosed;
    thinRepeated.flags = LevelVectorMap::FLAG_REPEATS_FIRST;
    // Deliberately not equal to the first point: a line drawn to this entry instead of wrapping
    // would end at 99 and be noticed.
    thinRepeated.points.push_back({99.0f, 0.0f, 99.0f});
    thinRepeated.numEdges = 4;
    for (const Shape& shape : {thinClosed, thinRepeated})
    {
        File thin;
        thin.shapes = {shape};
        LevelVectorMap thinMap;
        ASSERT_TRUE(LoadInto(thinMap, thin));
        const Object* thinObjects[1] = {&thinMap.GetObject(0)};
        std::vector<LevelVectorMap::DrawVertex> lines;
        // Four edges of two vertices each. The test stops here on any other count, as the eighth
        // vertex is read next.
        ASSERT_EQ(LevelVectorMap::BuildLines(thinObjects, 1, 255, lines), 8);
        EXPECT_FLOAT_EQ(lines[7].p.x, shape.points[0].x);
        EXPECT_FLOAT_EQ(lines[7].p.z, shape.points[0].z);
    }
}

TEST(LevelVectorMap, ColoursTakeTheTableAndTheAlpha)
{
    // The product is cut, not rounded: 0.5 * 255 = 127.5 gives 127. Values outside 0 to 1 are
    // clamped first.
    EXPECT_EQ(LevelVectorMap::AlphaByte(0.5f), 127);
    EXPECT_EQ(LevelVectorMap::AlphaByte(1.0f), 255);
    EXPECT_EQ(LevelVectorMap::AlphaByte(7.0f), 255);
    EXPECT_EQ(LevelVectorMap::AlphaByte(-1.0f), 0);
    File file;
    file.shapes = {Square(0, 0, 10, 200, 0)};
    file.shapes[0].lineColor = 3;
    file.shapes[0].lineWidth = 2;
    LevelVectorMap map;
    ASSERT_TRUE(LoadInto(map, file));
    const Object* objects[1] = {&map.GetObject(0)};
    std::vector<LevelVectorMap::DrawVertex> tris;
    LevelVectorMap::BuildTriangles(objects, 1, LevelVectorMap::AlphaByte(0.5f), tris);
    // The alpha is the top byte, 0x7F for 127. Fill is written before outline, so the first vertex
    // shows the fill colour and the last the line colour.
    EXPECT_EQ(tris.front().color, 0x7FFFFFFFu); // colour 200 is drawn as 15, white
    EXPECT_EQ(tris.back().color, 0x7F373632u);  // the outline in colour 3
}

TEST(LevelVectorMap, BatchesStopPastTheirLimit)
{
    File file;
    Shape big = Square(0, 0, 10, 0, 2);
    big.points.clear();
    // A zigzag, so that no two neighbouring points coincide and each edge has a direction.
    for (int32_t i = 0; i < 1000; ++i)
        big.points.push_back({float(i), 0.0f, float(i % 2)});
    for (int32_t k = 0; k < 5; ++k)
        file.shapes.push_back(big); // 12,000 band vertices each
    LevelVectorMap map;
    ASSERT_TRUE(LoadInto(map, file));
    const Object* objects[5];
    for (int32_t k = 0; k < 5; ++k)
        objects[k] = &map.GetObject(k);
    // The limit is looked at before an object and not within it: after two objects the batch holds
    // 24,000 vertices, so the third is still written whole and carries it past the limit. All five
    // would make 60,000.
    std::vector<LevelVectorMap::DrawVertex> tris;
    // Three objects are written (36,000 vertices): the fourth starts beyond 31,000.
    EXPECT_EQ(LevelVectorMap::BuildTriangles(objects, 5, 255, tris), 36000);
}

} // namespace
} // namespace Vesk::kavrel
