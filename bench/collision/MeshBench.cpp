// Ray-mesh and sphere-mesh queries on a 50,000-triangle height field against the dynamics
// library's trimesh collider on the same mesh, rays and spheres. The "ratio" counter of ours is
// its time per query over the library's (below 1: faster).
#include "../BenchTiming.h"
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
constexpr std::chrono::milliseconds kPassLength{200}; // each side of a ratio is timed this long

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
    state.counters["ratio"] = vbench::SecondsPerPass([&] { return s.RaysOurs(); }, kPassLength) /
                              vbench::SecondsPerPass([&] { return s.RaysOde(); }, kPassLength);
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
    state.counters["ratio"] = vbench::SecondsPerPass([&] { return s.SpheresOurs(); }, kPassLength) /
                              vbench::SecondsPerPass([&] { return s.SpheresOde(); }, kPassLength);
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
