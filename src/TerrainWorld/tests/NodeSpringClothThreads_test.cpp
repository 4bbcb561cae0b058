// A spring cloth stepping on its own thread while the main thread pushes it, adds forces and asks
// its queries: every call waits for a finished step (run under ThreadSanitizer in the thread
// tests' build).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "Collision/Collision.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "world/ClothWriters.h"

namespace Vesk
{
namespace
{

using RenderVertex = NodeClothController::RenderVertex;

TEST(SpringClothThreads, PushesForcesAndQueriesWhileTheClothSteps)
{
    const worldfile::ClothMeshDesc desc = worldfile::ClothGrid(6, 6, 5.0f, 5.0f, 1.0f);
    std::vector<RenderVertex> v;
    std::vector<uint16_t> idx;
    for (const auto& d : desc.vertices)
    {
        RenderVertex r{};
        for (int32_t a = 0; a < 3; ++a)
        {
            r.Position[a] = d.position[size_t(a)];
            r.Normal[a] = d.normal[size_t(a)];
            r.Tangent[a] = d.tangent[size_t(a)];
        }
        r.U = d.u;
        r.V = d.v;
        v.push_back(r);
    }
    for (const auto& t : desc.triangles)
        idx.insert(idx.end(), t.index.begin(), t.index.end());
    NodeSpringClothController cloth;
    ASSERT_TRUE(cloth.Create(1.0f, v.data(), uint32_t(v.size()), idx.data(), uint32_t(idx.size())));
    for (uint32_t i = 0; i < 6; ++i)
        cloth.AttachVertex(i, 0, 0, Vector3(v[i].Position[0], v[i].Position[1], v[i].Position[2]));
    cloth.SetIntegrationMethod(NodeSpringClothController::INTEGRATE_EULER);
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(Vector3(2.5f, -4.0f, -1.2f));
    ASSERT_TRUE(cloth.AddStaticCollider(COLOBJ_CLASSID_SPHERE, Vector3(1.0f, 0, 0), at));
    cloth.SetStepFlag100(true);

    CollisionGeomSphere probe{};
    probe.ClassID = COLOBJ_CLASSID_SPHERE;
    probe.Ops = cloth.GetCollider(0).Object->Geom->Ops;
    probe.Radius = 2.0f;
    Matrix4 probeAt = Matrix4::IDENTITY;
    probeAt.SetTranslationPart(Vector3(2.5f, -2.5f, 0.0f));
    const CollisionObject other{&probe, &probeAt, nullptr, nullptr};

    cloth.Enable(true); // the world steps only enabled cloths
    std::atomic<bool> done{false};
    std::thread stepper(
        [&]
        {
            for (int32_t i = 0; i < 150; ++i)
                cloth.Step(1.0f / 60.0f);
            done = true;
        });
    int32_t calls = 0, rays = 0;
    while (!done.load() || calls == 0)
    {
        cloth.Push(Vector3(0, 0, 1), Vector3(2.5f, -4.0f, 0.0f), 0.0f);
        cloth.AddForce(Vector3(0.0f, 0.0f, 0.001f));
        cloth.AddRadialForce(Vector3(2.5f, -2.5f, 1.0f), 3.0f, 0.001f);
        cloth.AddForceAtPoint(Vector3(0.0f, 0.0f, 0.001f), Vector3(2.5f, -3.0f, 0.0f));
        cloth.AddTorque(Vector3(0.0f, 0.0f, 0.0001f));
        rays +=
            cloth.TraceRay(Vector3(1.3f, -0.2f, 5.0f), Vector3(0, 0, -1), 20.0f, nullptr, nullptr) ? 1 : 0;
        CollisionContact hit{};
        (void)cloth.TestSphere(Vector3(2.5f, -4.0f, -0.2f), 0.5f, hit);
        CollisionContact contacts[8];
        EXPECT_LE(cloth.Collide(&other, 8, contacts), 8);
        ++calls;
    }
    stepper.join();
    // The pushes swing the cloth, so how many rays meet it depends on the threads' timing: what counts
    // is that every answer came from a finished step and the cloth stayed whole.
    EXPECT_LE(rays, calls);
    EXPECT_GT(calls, 0);
    for (uint32_t i = 0; i < cloth.GetNumVertexes(); ++i)
        for (int32_t a = 0; a < 3; ++a)
            ASSERT_TRUE(std::isfinite(cloth.GetVertexesData()[i].Position[a]));
}

} // namespace
} // namespace Vesk
