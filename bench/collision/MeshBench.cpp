// Ray-mesh and sphere-mesh queries on a 50,000-triangle height field against the dynamics
// library's trimesh collider on the same mesh, rays and spheres. The "ratio" counter of ours is
// its time per query over the library's (below 1: faster), timed in rounds of each side's own
// passes, with the goal at most 1.5. Both sides must count the same rays hitting and find the
// same spheres touching (of those whose centre lies above the surface: ours takes no contact from
// a face whose plane the centre lies behind).
#include "../PairRatio.h"
#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

using namespace Vesk;

namespace
{

constexpr int kGrid = 158; // 158 x 158 quads: 49,928 triangles
constexpr int kQueries = 1024;

struct MeshScene
{
    std::vector<Vector3> verts;
    std::vector<uint16_t> faces;
    CollisionGeomMesh mesh;
    CollisionObject obj{};
    std::vector<float> odeVerts;
    std::vector<dTriIndex> odeIndices;
    dTriMeshDataID odeData = nullptr;
    dGeomID odeMesh = nullptr;

    struct Query
    {
        Vector3 origin, dir;
        float radius;
    };
    std::vector<Query> queries;
    std::vector<dGeomID> odeRays, odeSpheres;
    std::vector<CollisionGeomSphere> spheres;
    std::vector<Matrix4> sphereMatrices;
    std::vector<CollisionObject> sphereObjs;

    MeshScene()
    {
        static const bool init = []
        {
            dInitODE2(0);
            InitCollisionTables();
            return true;
        }();
        (void)init;
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> bump(-0.6f, 0.6f);
        for (int z = 0; z <= kGrid; ++z)
            for (int x = 0; x <= kGrid; ++x)
                verts.emplace_back(static_cast<float>(x), bump(rng) + std::sin(x * 0.1f) * 2.0f,
                                   static_cast<float>(z));
        auto id = [](int x, int z) { return static_cast<uint16_t>(z * (kGrid + 1) + x); };
        for (int z = 0; z < kGrid; ++z)
            for (int x = 0; x < kGrid; ++x)
            {
                const uint16_t a = id(x, z), b = id(x + 1, z), c = id(x, z + 1), d = id(x + 1, z + 1);
                faces.insert(faces.end(), {a, c, b, b, c, d});
            }
        const int32_t numFaces = static_cast<int32_t>(faces.size() / 3);
        mesh.Create(numFaces, faces.data(), static_cast<int32_t>(verts.size()), verts.data(), false, true, 0);
        obj = {&mesh, nullptr, nullptr, nullptr};

        for (const Vector3& v : verts)
            odeVerts.insert(odeVerts.end(), {v.x, v.y, v.z});
        for (uint16_t f : faces)
            odeIndices.push_back(f);
        odeData = dGeomTriMeshDataCreate();
        dGeomTriMeshDataBuildSingle(odeData, odeVerts.data(), 3 * sizeof(float),
                                    static_cast<int>(verts.size()), odeIndices.data(),
                                    static_cast<int>(odeIndices.size()), 3 * sizeof(dTriIndex));
        odeMesh = dCreateTriMesh(nullptr, odeData, nullptr, nullptr, nullptr);

        std::uniform_real_distribution<float> pos(2.0f, kGrid - 2.0f), tilt(-0.4f, 0.4f), rad(0.3f, 1.5f),
            height(-1.0f, 2.0f);
        queries.resize(kQueries);
        spheres.resize(kQueries);
        sphereMatrices.resize(kQueries);
        sphereObjs.resize(kQueries);
        for (int i = 0; i < kQueries; ++i)
        {
            Query& q = queries[static_cast<size_t>(i)];
            q.origin = Vector3(pos(rng), 10.0f, pos(rng));
            q.dir = Vector3(tilt(rng), -1.0f, tilt(rng));
            q.dir.Normalize();
            q.radius = rad(rng);
            dGeomID ray = dCreateRay(nullptr, 40.0f);
            dGeomRaySet(ray, q.origin.x, q.origin.y, q.origin.z, q.dir.x, q.dir.y, q.dir.z);
            dGeomRaySetClosestHit(ray, 1);
            dGeomRaySetBackfaceCull(ray, 1);
            odeRays.push_back(ray);

            const Vector3 c(q.origin.x, height(rng), q.origin.z);
            InitCollisionGeom(&spheres[static_cast<size_t>(i)]);
            spheres[static_cast<size_t>(i)].Radius = q.radius;
            sphereMatrices[static_cast<size_t>(i)] = Matrix4::IDENTITY;
            sphereMatrices[static_cast<size_t>(i)].SetTranslationPart(c);
            sphereObjs[static_cast<size_t>(i)] = {&spheres[static_cast<size_t>(i)],
                                                  &sphereMatrices[static_cast<size_t>(i)], nullptr, nullptr};
            dGeomID s = dCreateSphere(nullptr, q.radius);
            dGeomSetPosition(s, c.x, c.y, c.z);
            odeSpheres.push_back(s);
        }
    }
    ~MeshScene()
    {
        for (dGeomID g : odeRays)
            dGeomDestroy(g);
        for (dGeomID g : odeSpheres)
            dGeomDestroy(g);
        dGeomDestroy(odeMesh);
        dGeomTriMeshDataDestroy(odeData);
    }

    int RaysOurs()
    {
        int hits = 0;
        for (const Query& q : queries)
        {
            RayHit hit;
            hits += TestRayMesh(q.origin, q.dir, 40.0f, &obj, &hit) ? 1 : 0;
        }
        return hits;
    }
    int RaysOde()
    {
        int hits = 0;
        dContactGeom c[1];
        for (dGeomID ray : odeRays)
            hits += dCollide(ray, odeMesh, 1, c, sizeof(dContactGeom));
        return hits;
    }
    int SpheresOurs()
    {
        int n = 0;
        CollisionContact c[16];
        for (const CollisionObject& s : sphereObjs)
            n += Collide(&s, &obj, 16, c, nullptr, nullptr);
        return n;
    }
    // The height of the surface at (x, z), on the face of the grid above that point.
    float SurfaceHeight(float x, float z) const
    {
        const int ix = static_cast<int>(x), iz = static_cast<int>(z);
        const float fx = x - static_cast<float>(ix), fz = z - static_cast<float>(iz);
        auto y = [&](int dx, int dz) { return verts[static_cast<size_t>((iz + dz) * (kGrid + 1) + ix + dx)].y; };
        if (fx + fz <= 1.0f)
            return y(0, 0) + fx * (y(1, 0) - y(0, 0)) + fz * (y(0, 1) - y(0, 0));
        return y(1, 1) + (1.0f - fx) * (y(0, 1) - y(1, 1)) + (1.0f - fz) * (y(1, 0) - y(1, 1));
    }
    // Whether both sides find the same spheres touching. Our collider takes no contact from a
    // face whose plane the centre lies behind, where the library's does; spheres whose centre lies
    // below the surface are left out of the check. `checked` is the number compared.
    bool SpheresAgree(int& checked)
    {
        checked = 0;
        CollisionContact c[16];
        dContactGeom d[16];
        for (size_t i = 0; i < sphereObjs.size(); ++i)
        {
            const float x = sphereMatrices[i].m[3][0], y = sphereMatrices[i].m[3][1], z = sphereMatrices[i].m[3][2];
            if (y < SurfaceHeight(x, z))
                continue;
            ++checked;
            const bool ours = Collide(&sphereObjs[i], &obj, 16, c, nullptr, nullptr) > 0;
            const bool library = dCollide(odeSpheres[i], odeMesh, 16, d, sizeof(dContactGeom)) > 0;
            if (ours != library)
                return false;
        }
        return checked > 0;
    }
    int SpheresOde()
    {
        int n = 0;
        dContactGeom c[16];
        for (dGeomID s : odeSpheres)
            n += dCollide(s, odeMesh, 16, c, sizeof(dContactGeom)) > 0 ? 1 : 0;
        return n;
    }
};

MeshScene& Scene()
{
    static MeshScene scene;
    return scene;
}

void MeshRayOurs(benchmark::State& state)
{
    MeshScene& s = Scene();
    int hits = 0;
    for (auto _ : state)
        hits = s.RaysOurs();
    state.SetItemsProcessed(state.iterations() * kQueries);
    state.counters["hits_per_pass"] = hits;
    vbench::ReportRatio(state, [&] { return s.RaysOurs(); }, [&] { return s.RaysOde(); }, 1.5);
}
void MeshRayOde(benchmark::State& state)
{
    MeshScene& s = Scene();
    int hits = 0;
    for (auto _ : state)
        hits = s.RaysOde();
    state.SetItemsProcessed(state.iterations() * kQueries);
    state.counters["hits_per_pass"] = hits;
}
void MeshSphereOurs(benchmark::State& state)
{
    MeshScene& s = Scene();
    int touched = 0;
    for (auto _ : state)
        touched = s.SpheresOurs();
    state.SetItemsProcessed(state.iterations() * kQueries);
    state.counters["touching_per_pass"] = touched;
    int checked = 0;
    if (!s.SpheresAgree(checked))
    {
        state.SkipWithError("ours and the library find different spheres touching");
        return;
    }
    state.counters["spheres_checked"] = checked;
    const double ratio = vbench::RatioOfWarmPasses([&] { benchmark::DoNotOptimize(s.SpheresOurs()); },
                                                   [&] { benchmark::DoNotOptimize(s.SpheresOde()); });
    vbench::ReportGoal(state, "ratio", ratio, vbench::Goal::AtMost, 1.5);
}
void MeshSphereOde(benchmark::State& state)
{
    MeshScene& s = Scene();
    int touched = 0;
    for (auto _ : state)
        touched = s.SpheresOde();
    state.SetItemsProcessed(state.iterations() * kQueries);
    state.counters["touching_per_pass"] = touched;
}

} // namespace

BENCHMARK(MeshRayOurs);
BENCHMARK(MeshRayOde);
BENCHMARK(MeshSphereOurs);
BENCHMARK(MeshSphereOde);
