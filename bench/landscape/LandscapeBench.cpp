// The terrain mesh's ground height and box queries on 64 × 64 leaves of 141 units (4,096 leaves,
// 32,768 triangles) against the plain ways: a downward ray tested against every triangle, and a
// box test of every leaf; and the landscape's leaf collection for a set of views against a
// frustum test of every leaf box with the same level-of-detail choice. Both sides answer the same
// queries and are checked to agree. The "ratio" counter is the plain way's time over ours (goal:
// at least 1, the terrain's structure no slower than testing everything).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "../BenchTiming.h"
#include "Core/DataChunk.h"
#include "Landscape/LandScape.h"
#include "Landscape/QuadTreeMesh.h"
#include "Visibility/Camera.h"
#include "landscape/LandscapeWriters.h"
#include "resvault/resvault.h"

#include <cstdlib>
#include <cstring>

namespace
{

using namespace Vesk;
using namespace Vesk::landscape;

// Must be a power of two: Build halves it until one leaf is left, here in six steps.
constexpr int32_t kSide = 64;
// A little larger than a grid cell (9000 / 64), so that a cell touches at most 2 × 2 leaves.
constexpr float kLeaf = 141.0f;
// Used for both the points and the boxes, and as the item count of one pass in the benchmarks.
constexpr int32_t kQueries = 512;

// The height stays within 50 of zero. The query points at y = 500 are therefore above the ground
// everywhere, and the boxes from -100 to 100 span it, so x and z decide which leaves they meet.
float Ground(float x, float z)
{
    return 50.0f * std::sin(x * 0.003f) * std::cos(z * 0.002f);
}

// Makes the subtree over count x count leaves whose lowest corner is leaf (ix, iz). Build(0, 0,
// 64) joins four quarters of 32 starting at 0 or 32 on each axis.
NodeDesc Build(int32_t ix, int32_t iz, int32_t count)
{
    if (count == 1)
    {
        // The terrain is centred on the origin: half its side is 0.5 * 64 * 141 = 4512, so leaf 0
        // runs from -4512 to -4371.
        const float x0 = -0.5f * kSide * kLeaf + float(ix) * kLeaf, z0 = -0.5f * kSide * kLeaf + float(iz) * kLeaf;
        LeafRecord leaf = FlatLeaf(x0, z0, x0 + kLeaf, z0 + kLeaf, 0.0f, 2);
        // Positions are stored flat as x, y, z, and just the y is replaced. The height depends on
        // x and z alone, so leaves that share an edge get the same heights there and no crack
        // opens.
        for (size_t v = 0; v + 2 < leaf.Positions.size(); v += 3)
            leaf.Positions[v + 1] = Ground(leaf.Positions[v], leaf.Positions[v + 2]);
        return LeafNode({leaf});
    }
    const int32_t h = count / 2;
    return InnerNode({Build(ix, iz, h), Build(ix + h, iz, h), Build(ix, iz + h, h), Build(ix + h, iz + h, h)});
}

// Holds the terrain and the plain lists taken out of that same terrain, so both sides answer from
// one set of data, together with the queries they share.
struct Scene
{
    // Kept after the mesh is loaded, since Views loads its landscape from the same bytes.
    Bytes chunk;
    QuadTreeMesh mesh;
    std::vector<Vector3> triangles; // three corners each
    std::vector<const QuadTreeMesh::Node*> leaves;
    std::vector<Vector3> points;
    // Smallest x, y, z, then largest x, y, z, the same order as a node's Box.
    std::vector<std::array<float, 6>> boxes;
    // Set once at the end of the constructor; the benchmarks that report a ratio refuse to run
    // without it.
    bool agree = false;

    Scene()
    {
        TerrainMesh desc;
        desc.Materials = {MaterialDesc{}};
        desc.Root = Build(0, 0, kSide);
        chunk = TerrainChunk(desc);
        DataChunk view(chunk.data());
        mesh.Load(view, "", 63, 1);
        mesh.CreateCollisionMeshes();
        // A cell is 9000 / 64 = 140.625 units wide, just under a leaf's 141.
        mesh.BuildCollisionGrid(64, 64, 9000.0f, 9000.0f);
        // Writes out the corners of each face of the level 0 leaves, so the plain side walks one
        // flat array without indices.
        const QuadTreeMesh::LeafList& list = mesh.GetLeafList(0);
        for (const QuadTreeMesh::Leaf& leaf : list.Leafs)
            for (int32_t f = 0; f < leaf.NumFaces * 3; ++f)
                triangles.push_back(leaf.Positions[leaf.Faces[f]]);
        // Walks the tree with its own stack and keeps the nodes whose lowest flag bit marks them
        // as leaves. Missing children are null and skipped. The order does not matter, as the
        // leaves are only counted.
        std::vector<const QuadTreeMesh::Node*> stack{mesh.GetRoot()};
        while (!stack.empty())
        {
            const QuadTreeMesh::Node* n = stack.back();
            stack.pop_back();
            if ((n->Flags & 1) != 0)
                leaves.push_back(n);
            for (const QuadTreeMesh::Node* c : n->Children)
                if (c != nullptr)
                    stack.push_back(c);
        }
        // A fixed seed gives each run the same queries, so times can be compared between runs. The
        // product wraps at 32 bits; the upper 24 bits divided by 2^24 give a value from 0 up to
        // but not including 1, which a float holds exactly.
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1 << 24);
        };
        for (int32_t i = 0; i < kQueries; ++i)
        {
            // At most 4450 from the centre, inside both the grid's half width of 4500 and the
            // terrain's 4512, so each point has ground below it.
            points.emplace_back((next() - 0.5f) * 8900.0f, 500.0f, (next() - 0.5f) * 8900.0f);
            // The low corner lies within 4000 of the centre and the side is 50 to 350, so a box
            // ends at 4350 at the furthest and never leaves the terrain.
            const float x = (next() - 0.5f) * 8000.0f, z = (next() - 0.5f) * 8000.0f, s = 50.0f + next() * 300.0f;
            boxes.push_back({x, -100.0f, z, x + s, 100.0f, z + s});
        }
        // Comes last because it needs the mesh, both plain lists and all the queries.
        agree = Check();
    }

    bool Check()
    {
        // A point fails if either side finds no ground or if the heights differ by more than 0.01;
        // the two compute the height in different ways, so exact equality is not asked for.
        for (const Vector3& p : points)
        {
            float a = 0.0f, b = 0.0f;
            if (!mesh.GetHeight(p, a) || !BruteHeight(p, b) || std::fabs(a - b) > 1e-2f)
                return false;
        }
        for (const auto& box : boxes)
        {
            // Room to spare: a box side under 350 meets at most 4 leaves of 141 on an axis, so at
            // most 16 in all.
            const QuadTreeMesh::Node* out[64];
            if (mesh.GetLeavesInBox(box.data(), 64, out) != BruteBox(box.data()))
                return false;
        }
        return true;
    }

    // The highest hit of a downward ray over every triangle.
    bool BruteHeight(const Vector3& p, float& height) const
    {
        bool found = false;
        for (size_t t = 0; t < triangles.size(); t += 3)
        {
            const Vector3 &a = triangles[t], &b = triangles[t + 1], &c = triangles[t + 2];
            // Twice the signed area of the triangle seen from above. It is zero for a triangle
            // that stands upright, which a vertical ray cannot cross at one point, and skipping it
            // avoids a division by zero.
            const float d = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
            if (d == 0.0f)
                continue;
            // The weights of b and c at p. With a = (0, 0), b = (10, 0), c = (0, 10) and p = (2,
            // 3), d is 100, u = 20 / 100 = 0.2 and v = 30 / 100 = 0.3. Dividing by the signed d
            // makes the winding irrelevant.
            const float u = ((p.x - a.x) * (c.z - a.z) - (c.x - a.x) * (p.z - a.z)) / d;
            const float v = ((b.x - a.x) * (p.z - a.z) - (p.x - a.x) * (b.z - a.z)) / d;
            // A point on an edge counts as inside, so a ray down a shared edge hits the triangles
            // on both sides instead of slipping between them.
            if (u < 0.0f || v < 0.0f || u + v > 1.0f)
                continue;
            const float y = a.y + u * (b.y - a.y) + v * (c.y - a.y);
            // Ground above the point is ignored. The found flag is tested before height is read,
            // so the caller's starting value has no effect; on a miss height is left as it was.
            if (y <= p.y && (!found || y > height))
            {
                height = y;
                found = true;
            }
        }
        return found;
    }

    // Boxes that merely touch count as overlapping, because the comparisons include equality.
    // Check holds the mesh's query to the same count.
    int32_t BruteBox(const float* box) const
    {
        int32_t count = 0;
        for (const QuadTreeMesh::Node* n : leaves)
            count += (box[0] <= n->Box[3] && n->Box[0] <= box[3] && box[1] <= n->Box[4] && n->Box[1] <= box[4] &&
                      box[2] <= n->Box[5] && n->Box[2] <= box[5])
                         ? 1
                         : 0;
        return count;
    }

    // One timed pass over all points. The sum is returned so that the benchmark has a result to
    // keep and the compiler cannot drop the work.
    float Heights()
    {
        float sum = 0.0f;
        for (const Vector3& p : points)
        {
            float h = 0.0f;
            mesh.GetHeight(p, h);
            sum += h;
        }
        return sum;
    }
    float BruteHeights() const
    {
        float sum = 0.0f;
        for (const Vector3& p : points)
        {
            float h = 0.0f;
            BruteHeight(p, h);
            sum += h;
        }
        return sum;
    }
    // The list in out is overwritten by each box; just the counts are added up.
    int32_t Boxes()
    {
        int32_t sum = 0;
        const QuadTreeMesh::Node* out[64];
        for (const auto& box : boxes)
            sum += mesh.GetLeavesInBox(box.data(), 64, out);
        return sum;
    }
    int32_t BruteBoxes() const
    {
        int32_t sum = 0;
        for (const auto& box : boxes)
            sum += BruteBox(box.data());
        return sum;
    }
};

// Built at the first call and shared by the benchmarks here and by Views. Callers fetch it before
// their timing loop, so the costly setup is not measured.
Scene& S()
{
    static Scene scene;
    return scene;
}

void GetHeightTerrain(benchmark::State& state)
{
    Scene& s = S();
    if (!s.agree)
    {
        state.SkipWithError("the terrain and the brute-force answers disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Heights());
    // One iteration answers all 512 queries, so the rate shown is per query and not per pass.
    state.SetItemsProcessed(state.iterations() * kQueries);
    // How many times faster than the ray over every triangle.
    vbench::ReportGoal(state, "ratio",
                       vbench::SecondsPerPass([&] { return s.BruteHeights(); }) /
                           vbench::SecondsPerPass([&] { return s.Heights(); }),
                       vbench::Goal::AtLeast, 1.0);
}
// Gives the plain side's own time for reading next to the terrain's; it has no goal and makes no
// check.
void GetHeightBruteForce(benchmark::State& state)
{
    Scene& s = S();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.BruteHeights());
    state.SetItemsProcessed(state.iterations() * kQueries);
}
void GetLeavesInBoxTerrain(benchmark::State& state)
{
    Scene& s = S();
    if (!s.agree)
    {
        state.SkipWithError("the terrain and the brute-force answers disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Boxes());
    state.SetItemsProcessed(state.iterations() * kQueries);
    // The plain time is on top, so 2 would mean the terrain takes half as long. Both sides are
    // timed afresh here, apart from the loop above.
    vbench::ReportGoal(state, "ratio",
                       vbench::SecondsPerPass([&] { return s.BruteBoxes(); }) /
                           vbench::SecondsPerPass([&] { return s.Boxes(); }),
                       vbench::Goal::AtLeast, 1.0);
}
void GetLeavesInBoxBruteForce(benchmark::State& state)
{
    Scene& s = S();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.BruteBoxes());
    state.SetItemsProcessed(state.iterations() * kQueries);
}

constexpr int32_t kViews = 32;

// The same ground as a landscape, seen from views over it looking out at the horizon.
struct Views
{
    LandScape* land = nullptr;
    std::vector<Camera> cameras;
    // Nodes of S()'s mesh, not of land. Both were loaded from the same bytes, so their boxes are
    // the same.
    std::vector<const QuadTreeMesh::Node*> leaves;
    // CollectLeaves is given no capacity, so the buffer has to hold the largest number it may
    // write.
    std::vector<LandScape::RenderLeaf> entries = std::vector<LandScape::RenderLeaf>(LandScape::MAX_RENDER_LEAFS);
    bool agree = false;

    Views()
    {
        // The landscape is loaded by file name, so the chunk is first copied into a block and
        // registered as a file in memory under that name.
        VFS_Init();
        const Bytes& chunk = S().chunk;
        void* block = std::malloc(chunk.size());
        std::memcpy(block, chunk.data(), chunk.size());
        VFS_AddMemoryFile("bench.vlnd", block, int(chunk.size()));
        land = new LandScape;
        land->Load("bench.vlnd", 0, LandScape::kNoFormatOverride);
        leaves = S().leaves;
        for (int32_t i = 0; i < kViews; ++i)
        {
            // The views stand at distances of 300, 900, 1500, 2100 and 2700 in turn, all well
            // inside the terrain's half side of 4512.
            const float a = float(i) * 0.7f, r = 300.0f + float(i % 5) * 600.0f;
            Camera c;
            c.SetProjection(0.9f, 0.75f, 1.0f, 1400.0f);
            c.SetFreeAxes(false);
            c.SetPosition(Vector3(r * std::cos(a), 150.0f, r * std::sin(a)));
            c.SetTarget(Vector3(r * std::cos(a) + std::cos(a * 3.0f), 100.0f, r * std::sin(a) + std::sin(a * 3.0f)));
            // Called once the projection, position and target are set, and before the camera is
            // copied into the list.
            c.Update();
            cameras.push_back(c);
        }
        agree = true;
        // Equal counts are not enough: a view that sees nothing would pass without testing
        // anything, and one that reaches the maximum might have been cut short, so both are
        // refused.
        for (Camera& c : cameras)
            agree = agree && Collect(c) == BruteCollect(c) && Collect(c) > 0 && Collect(c) < LandScape::MAX_RENDER_LEAFS;
    }
    // Each call writes over entries from the start; the return value says how many of them hold
    // for this camera.
    int32_t Collect(Camera& c) { return land->CollectLeaves(&c, entries.data()); }
    // Every leaf box against the view, then the same level choice (one level here: level 0).
    int32_t BruteCollect(Camera& c) const
    {
        int32_t n = 0;
        for (const QuadTreeMesh::Node* node : leaves)
        {
            const Box3 box{Vector3(node->Box[0], node->Box[1], node->Box[2]),
                           Vector3(node->Box[3], node->Box[4], node->Box[5])};
            // The conditional applies to both tests together: a leaf counts when its box is in
            // view and it has a level 0 mesh.
            n += c.IsBoxVisible(box) && node->Leafs[0] != nullptr ? 1 : 0;
        }
        return n;
    }
    int32_t All()
    {
        int32_t sum = 0;
        for (Camera& c : cameras)
            sum += Collect(c);
        return sum;
    }
    int32_t BruteAll()
    {
        int32_t sum = 0;
        for (Camera& c : cameras)
            sum += BruteCollect(c);
        return sum;
    }
};

// The first call also builds S(), whose leaves are used here; S() is complete before this object
// is, so it is destroyed after it.
Views& V()
{
    static Views views;
    return views;
}

void CollectLeavesLandscape(benchmark::State& state)
{
    Views& v = V();
    if (!v.agree)
    {
        state.SkipWithError("the collection and the brute-force answers disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(v.All());
    // The items here are views, 32 to an iteration, not leaves.
    state.SetItemsProcessed(state.iterations() * kViews);
    // How many times faster than a frustum test of every leaf box.
    vbench::ReportGoal(state, "ratio",
                       vbench::SecondsPerPass([&] { return v.BruteAll(); }) /
                           vbench::SecondsPerPass([&] { return v.All(); }),
                       vbench::Goal::AtLeast, 1.0);
}
// Like the other plain benchmarks, it shows the reference's time alone, without a ratio.
void CollectLeavesBruteForce(benchmark::State& state)
{
    Views& v = V();
    for (auto _ : state)
        benchmark::DoNotOptimize(v.BruteAll());
    state.SetItemsProcessed(state.iterations() * kViews);
}

} // namespace

BENCHMARK(CollectLeavesLandscape);
BENCHMARK(CollectLeavesBruteForce);
BENCHMARK(GetHeightTerrain);
BENCHMARK(GetHeightBruteForce);
BENCHMARK(GetLeavesInBoxTerrain);
BENCHMARK(GetLeavesInBoxBruteForce);

BENCHMARK_MAIN();
