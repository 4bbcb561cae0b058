// The services around a cloth's step, through a small cloth that steps as the spring cloth does
// (scratch, the base step, the blend, normals): forces and parameters, sleep and the idle test,
// colliders with their velocities, attachments that follow their collider, initial states and
// blends, ray tests, and the world's cloth pass reaching them.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Core/CriticalSection.h"
#include "support/LogLines.h"
#include "TerrainWorld/NodeClothController.h"
#include "TerrainWorld/NodeClothControllerInternal.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "world/ClothWriters.h"

namespace Vesk
{
namespace
{

// Stands in for a concrete cloth in these tests: it runs the shared step services but computes no
// energy of its own. The accessors hand out references into the arrays without a range check, so
// an index must stay below the vertex count of the loaded grid.
class SteppingCloth : public NodeClothController
{
public:
    using NodeClothController::SetFlag;
    int32_t GetClothClassID() const override { return 0; }
    // The answer is whatever the test last wrote to m_Energy, whatever speeds the vertices have. A
    // test that wants a cloth at rest or moving must therefore set the energy as well as the
    // velocities.
    float GetKineticEnergy() const override { return m_Energy; }
    void Step(float dt) override
    {
        // The lock spans the base step, the blend and the normals together. Code that takes the
        // same lock then meets positions and normals of one finished step, not a half-blended mix.
        ScopedSpinLock lock(&m_StepLock);
        // Colliders can come and go between steps, so the scratch is handed out anew before the
        // base step runs. The pass test checks that a collider has its pScratch after Simulate.
        AssignColliderScratch();
        NodeClothController::Step(dt);
        // The blend works on what the base step left, which lets its last step land exactly on the
        // stored state. The flag is read after the base step.
        if ((GetFlags() & FLAG_BLENDING) != 0)
            BlendStep(dt);
        // Normals come last because they are computed from the render positions, which the blend
        // moves too.
        UpdateNormals();
    }
    VertexConfig& Config(uint32_t i) { return m_Configs[i]; }
    RenderVertex& Render(uint32_t i) { return m_RenderVertexes[i]; }
    VertexData& Data(uint32_t i) { return m_VertexesData[i]; }
    bool SumsIntoVertices() const { return m_SumIntoVertices; }
    // From now on the vertices sum their frames through their lists.
    void SumThroughTheLists() { m_SumIntoVertices = false; }
    // At 0 the cloth counts as at rest, so a test that needs it awake over several sleep updates
    // raises this, usually to 10.
    float m_Energy = 0.0f;
};

// A grid of columns x rows points in the x-y plane, (0, 0) to (width, -height), normals +z.
void Grid(NodeClothController& cloth, uint32_t columns = 3, uint32_t rows = 3, float size = 2.0f)
{
    // Vertices are numbered row by row from the top left. With the defaults the spacing is 1, so
    // vertex i lies at (i % 3, -(i / 3), 0): vertex 4 is the centre (1, -1) and vertex 8 the far
    // corner (2, -2). Many expected values below rest on this numbering.
    const worldfile::ClothBytes bytes = worldfile::ClothChunk(worldfile::ClothGrid(columns, rows, size, size, 1.0f));
    const uint8_t* cursor = bytes.data();
    // A fatal assertion leaves this helper but not the test that called it. If loading fails, the
    // test goes on with the cloth as it is, so read this failure before those that follow.
    ASSERT_TRUE(cloth.LoadFromBuffer(&cursor, bytes.size()));
    // Several tests read normals or the box before the first step, for example the explosion test,
    // whose push depends on the normals. Both are therefore brought up to date here.
    cloth.UpdateNormals();
    cloth.UpdateBoundingBox();
}

Vector3 V3(const float* f)
{
    return Vector3(f[0], f[1], f[2]);
}

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f)
{
    // The tolerance applies to each axis, not to the length of the difference. Failures are
    // reported at these lines, so callers that loop add a SCOPED_TRACE to tell the rounds apart.
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A frame turned a quarter about z and moved: local x is world y.
Matrix4 Turned()
{
    // Local y becomes world -x, so the local point (2, -1, 0) lands on (11, 2, 0). The cosine of
    // the rounded quarter turn is not exactly 0, and results that pass through this frame are
    // compared with a tolerance.
    Matrix4 m;
    m.SetRotationZ(float(M_PI) * 0.5f);
    m.SetTranslationPart(Vector3(10.0f, 0.0f, 0.0f));
    return m;
}

// ---- Forces, velocities and parameters ------------------------------------------------------

TEST(NodeClothForces, ForcesArriveInLocalSpacePerUnitMass)
{
    SteppingCloth cloth;
    Grid(cloth);
    const Matrix4 frame = Turned();
    cloth.SetWorldTransform(frame);
    const Vector3 worldX = frame.TransformVector(Vector3(1.0f, 0.0f, 0.0f));
    const float inv = cloth.Config(4).InvMass;

    // The force is not shared out among the vertices: the checked one receives the full 2 units
    // times its own inverse mass. Because worldX is the frame's local x axis, the expected push
    // lies along local x.
    cloth.AddForce(worldX * 2.0f);
    EXPECT_FALSE(cloth.IsDisabled()) << "a force wakes the cloth";
    ExpectNear(V3(cloth.Config(4).ExternalForceLS), Vector3(2.0f * inv, 0.0f, 0.0f));

    // Near the point: only the nearest vertex, the centre one (1, -1) in local space.
    SteppingCloth point;
    Grid(point);
    point.SetWorldTransform(frame);
    // The point is about 0.14 from vertex 4 and about 0.9 from the next nearest, so rounding in
    // the frame cannot change which vertex is chosen.
    point.AddForceAtPoint(worldX, frame.TransformPoint(Vector3(1.1f, -0.9f, 0.0f)));
    EXPECT_FALSE(point.IsDisabled());
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_NEAR(point.Config(i).ExternalForceLS[0], i == 4 ? point.Config(4).InvMass : 0.0f, 1e-5f) << i;

    // A torque does not wake: (p x t) / m on each vertex.
    SteppingCloth torque;
    Grid(torque);
    // No frame is set here, so world and local axes agree. For vertex 2 the product (2, 0, 0) x
    // (0, 0, 1) is (0, -2, 0); with the factors swapped the push would point to +y.
    torque.AddTorque(Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(torque.IsDisabled());
    const Vector3 p = V3(torque.Data(2).Position); // (2, 0, 0)
    ExpectNear(V3(torque.Config(2).ExternalForceLS), p.Cross(Vector3(0.0f, 0.0f, 1.0f)) * torque.Config(2).InvMass);
}

TEST(NodeClothForces, AnExplosionPushesWithinItsRadiusAndNotAtItsCentre)
{
    SteppingCloth cloth;
    Grid(cloth);
    // The centre sits on vertex 0 (0, 0, 0); radius 1.5 reaches vertices 1, 3 (distance 1) and 4
    // (1.41), not 2 (distance 2).
    cloth.AddRadialForce(Vector3(0.0f, 0.0f, 0.0f), 1.5f, 3.0f);
    EXPECT_FALSE(cloth.IsDisabled());
    // A vertex on the centre has no direction to be pushed in, so it gets nothing although the
    // falloff is strongest there. Dividing by its zero distance would spoil the force.
    ExpectNear(V3(cloth.Config(0).ExternalForceLS), Vector3(0.0f, 0.0f, 0.0f));
    ExpectNear(V3(cloth.Config(2).ExternalForceLS), Vector3(0.0f, 0.0f, 0.0f));
    // Vertex 1 at (1, 0, 0): k = sqrt(0.5 / 1.5) * 3, the normal across the push gives s = 0.5.
    const float k = std::sqrt(0.5f / 1.5f) * 3.0f;
    // In numbers, (1.5 - 1) / 1.5 is a third, its root is 0.577, times 3 gives k = 1.732, and half
    // of that times the inverse mass is the push expected along +x.
    ExpectNear(V3(cloth.Config(1).ExternalForceLS), Vector3(k * cloth.Config(1).InvMass * 0.5f, 0.0f, 0.0f));
    EXPECT_GT(cloth.Config(4).ExternalForceLS[0], 0.0f);

    // Away from the origin: the centre on vertex 2 (2, 0, 0) pushes vertex 1 towards -x.
    SteppingCloth corner;
    Grid(corner);
    corner.AddRadialForce(Vector3(2.0f, 0.0f, 0.0f), 1.5f, 3.0f);
    // With the centre at the origin, a vertex's position and its offset from the centre are the
    // same vector. This case tells them apart: vertex 1 has a positive x but must be pushed to -x,
    // with the same k because its distance is again 1.
    ExpectNear(V3(corner.Config(1).ExternalForceLS), Vector3(-k * corner.Config(1).InvMass * 0.5f, 0.0f, 0.0f));
}

TEST(NodeClothForces, VelocitiesAndDisplacementTakeTheLocalForm)
{
    SteppingCloth cloth;
    Grid(cloth);
    const Matrix4 frame = Turned();
    cloth.SetWorldTransform(frame);
    cloth.SetLinearVelocity(frame.TransformVector(Vector3(0.0f, 3.0f, 0.0f)));
    ExpectNear(V3(cloth.Data(5).Velocity), Vector3(0.0f, 3.0f, 0.0f));
    Vector3 v;
    ExpectNear(cloth.GetPointVelocity(frame.TransformPoint(Vector3(2.0f, -1.0f, 0.0f)), v),
               frame.TransformVector(Vector3(0.0f, 3.0f, 0.0f)));

    // w x p about the local z axis.
    cloth.SetAngularVelocity(frame.TransformVector(Vector3(0.0f, 0.0f, 2.0f)));
    // (0, 0, 2) x (2, 0, 0) is (0, 4, 0). The earlier linear velocity of 3 along y is replaced,
    // not added to, or the result would be 7.
    ExpectNear(V3(cloth.Data(2).Velocity), Vector3(0.0f, 4.0f, 0.0f));
    cloth.SetPointVelocity(frame.TransformVector(Vector3(1.0f, 0.0f, 0.0f)), frame.TransformPoint(Vector3(0, 0, 0)));
    ExpectNear(V3(cloth.Data(0).Velocity), Vector3(1.0f, 0.0f, 0.0f));
    // The factor is a plain fraction with no time step in it: 1 x (1 - 0.25) leaves 0.75.
    cloth.ApplyDamping(0.25f);
    ExpectNear(V3(cloth.Data(0).Velocity), Vector3(0.75f, 0.0f, 0.0f));

    // A world offset moves the vertices by its local form; the box follows in world space.
    const float boxBefore = cloth.GetBoundingBox()[0];
    Matrix4 inverse;
    frame.GetInverse(inverse);
    // World +x is local -y in this frame, so vertex 7 goes from (1, -2, 0) to (1, -3, 0). The
    // position is read before Translate changes it.
    const Vector3 moved = V3(cloth.Data(7).Position) + inverse.TransformVector(Vector3(1.0f, 0.0f, 0.0f));
    cloth.Translate(Vector3(1.0f, 0.0f, 0.0f));
    ExpectNear(V3(cloth.Data(7).Position), moved);
    ExpectNear(V3(cloth.GetRenderVertexes()[7].Position), moved);
    EXPECT_NEAR(cloth.GetBoundingBox()[0], boxBefore + 1.0f, 1e-4f);
}

TEST(NodeClothForces, ParametersByKind)
{
    struct Case
    {
        // Kinds 0 to 7 switch a flag by the integer argument and pay no heed to the float, which
        // is 0 in both calls below. The order of the kinds is not the order of the bits: kind 3 is
        // 0x400 and kind 4 is 0x1.
        uint32_t kind;
        uint32_t flag; // 0: a value, not a flag
    } flags[] = {{0, 0x2}, {1, 0x10}, {2, 0x20}, {3, 0x400}, {4, 0x1}, {5, 0x200}, {6, 0x100}, {7, 0x8}};
    for (const Case& c : flags)
    {
        SCOPED_TRACE(c.kind);
        // A new cloth without a mesh is enough for the flags. Setting and then clearing on the
        // same cloth shows both directions, whatever the flag's starting value.
        SteppingCloth cloth;
        EXPECT_TRUE(cloth.SetParam(c.kind, 1, 0.0f));
        EXPECT_EQ(cloth.GetFlags() & c.flag, c.flag);
        EXPECT_EQ(cloth.GetClothFlags(), cloth.GetFlags()) << "the world's pass reads the same word";
        EXPECT_TRUE(cloth.SetParam(c.kind, 0, 0.0f));
        EXPECT_EQ(cloth.GetFlags() & c.flag, 0u);
    }
    SteppingCloth cloth;
    Grid(cloth);
    EXPECT_TRUE(cloth.SetParam(8, 0, 0.5f));
    EXPECT_EQ(cloth.GetCollisionMargin(), 0.5f);
    EXPECT_TRUE(cloth.SetParam(9, 2, 0.0f));
    EXPECT_EQ(cloth.GetIntegrationMethod(), 2);
    EXPECT_TRUE(cloth.SetParam(10, 4, 0.0f));
    EXPECT_EQ(cloth.GetIterations(), 4);
    EXPECT_TRUE(cloth.SetParam(11, 0, 7.0f));
    EXPECT_EQ(cloth.GetStepLimit(), 7.0f);
    // Kind 12 takes both arguments. The float is a mass per unit of area, so 0.25 over the 2 x 2
    // sheet gives 1; the integer has an upper bound, as 19 is accepted here and 32 refused below.
    EXPECT_TRUE(cloth.SetParam(12, 19, 0.25f)); // area 4: mass 1
    EXPECT_FLOAT_EQ(cloth.GetMass(), 1.0f);
    const uint32_t before = cloth.GetFlags();
    // An unknown kind or an integer out of range must report false and leave the flags word as it
    // was.
    EXPECT_FALSE(cloth.SetParam(13, 1, 1.0f));
    EXPECT_FALSE(cloth.SetParam(12, 32, 1.0f));
    EXPECT_EQ(cloth.GetFlags(), before);
}

TEST(NodeClothForces, ThePostprocessorStateGoesWithThePostprocessor)
{
    // The hook does nothing because the test looks only at the pointer and the state beside it. It
    // is declared before the cloth, so it is destroyed after the cloth that points to it.
    struct Keep : IClothPostprocessor
    {
        void Process(float*, uint32_t) override {}
    } keep;
    SteppingCloth cloth;
    Grid(cloth);
    cloth.SetPostprocessor(&keep);
    cloth.AllocatePostprocessorState();
    ASSERT_NE(cloth.GetPostprocessorState(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cloth.GetPostprocessorState()) % 16, 0u);
    cloth.SetPostprocessor(&keep);
    EXPECT_NE(cloth.GetPostprocessorState(), nullptr) << "another postprocessor keeps it";
    // Clearing the postprocessor is what drops the state; setting one that is not null leaves the
    // state in place.
    cloth.SetPostprocessor(nullptr);
    EXPECT_EQ(cloth.GetPostprocessorState(), nullptr);
    EXPECT_EQ(cloth.GetPostprocessor(), nullptr);
}

TEST(NodeClothForces, WindWakesOnlyAnActiveWindCloth)
{
    SteppingCloth cloth;
    Grid(cloth);
    // The vector gives a direction and the second argument the strength: a vector of length 4 with
    // strength 2 comes out with length 2. The wind is not enabled yet, so the cloth stays
    // disabled.
    cloth.SetWind(Vector3(0.0f, 0.0f, 4.0f), 2.0f);
    ExpectNear(cloth.GetWindForce(), Vector3(0.0f, 0.0f, 2.0f));
    EXPECT_TRUE(cloth.IsDisabled());
    cloth.SetWindEnabled(true);
    // Enabling the wind has not woken the cloth either, since it is still disabled after this
    // call. A force of 0.001 has a squared size of 0.000001, too little to wake it; the force of 1
    // that follows does.
    cloth.SetWindForce(Vector3(0.0f, 0.0f, 1.0f), 0.001f);
    EXPECT_TRUE(cloth.IsDisabled()) << "a breath below 0.0001 squared wakes nothing";
    cloth.SetWindForce(Vector3(0.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_FALSE(cloth.IsDisabled());

    const Vector3 dir(1.0f, 0.0f, 0.0f);
    test::LogLines log;
    cloth.SetWindSettings(5.0f, 1, 3, &dir);
    // The settings are judged one by one. Wave 16 is refused with a warning and wave 3 stays, a
    // null direction keeps the earlier one, and the radius of 6 is still taken.
    cloth.SetWindSettings(6.0f, 0, 16, nullptr);
    EXPECT_EQ(cloth.GetWindWave(), 3u) << "16 waves";
    EXPECT_TRUE(log.Contains("WARNING: Cloth: wind wave 16"));
    ExpectNear(*cloth.GetWindDirection(), dir);
    EXPECT_EQ(cloth.GetWindRadius(), 6.0f);
}

// The faces' normal (P3 - P1) x (P2 - P1) and projected tangent, then per vertex the
// area-weighted sums over its adjacency, each normalised, the tangent projected on the normal.
void ExpectFramesOfTheBentMesh(SteppingCloth& cloth)
{
    // The heights go into the render vertices because the normals are computed from those. Vertex
    // 4, for example, is raised by 0.3 - 0.1 + 0.05 = 0.25. The formula gives an uneven surface,
    // so neighbouring faces differ and the weights of the sums matter.
    for (uint32_t i = 0; i < cloth.GetNumVertexes(); ++i)
        cloth.Render(i).Position[2] = 0.3f * float(i % 3) - 0.1f * float(i / 3) + 0.05f * float(i * i % 5);
    cloth.UpdateNormals();
    // Vectors that are almost zero are returned as they are, which avoids a division by zero and
    // matches a frame left at its zero sum.
    const auto unit = [](Vector3 v) { return v.GetLength() > 1e-6f ? v * (1.0f / v.GetLength()) : v; };
    std::vector<Vector3> faceN, faceT;
    for (uint32_t k = 0; k < cloth.GetNumTriangles(); ++k)
    {
        const auto& t = cloth.GetTriangles()[k];
        const Vector3 p1 = V3(t.P1->pRenderVertex->Position);
        const Vector3 e1 = V3(t.P2->pRenderVertex->Position) - p1, e2 = V3(t.P3->pRenderVertex->Position) - p1;
        const Vector3 n = unit(e2.Cross(e1));
        const Vector3 tangent = unit(e1 * t.TangentA + e2 * t.TangentB);
        faceN.push_back(n);
        // For a unit n, n x (t x n) equals t minus its part along n. A face's tangent is built
        // from its own two edges and already lies in its plane, so here the projection removes
        // little more than rounding.
        faceT.push_back(n.Cross(tangent.Cross(n)));
        ExpectNear(V3(t.Normal), faceN.back(), 1e-5f);
        ExpectNear(V3(t.Tangent), faceT.back(), 1e-5f);
    }
    for (uint32_t i = 0; i < cloth.GetNumVertexes(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& c = cloth.Config(i);
        ASSERT_GT(c.NumTriangles, 0u);
        Vector3 n(0, 0, 0), t(0, 0, 0);
        for (uint32_t k = 0; k < c.NumTriangles; ++k)
        {
            // The list holds indices into the triangle array, and the weight is the area stored
            // with the triangle at load. Bending the mesh does not change the weights.
            const float area = cloth.GetTriangles()[c.pTriangles[k]].Area;
            n += faceN[c.pTriangles[k]] * area;
            t += faceT[c.pTriangles[k]] * area;
        }
        n = unit(n);
        t = unit(t);
        ExpectNear(V3(cloth.Render(i).Normal), n, 1e-5f);
        // Tangents summed from several faces need not be perpendicular to the vertex normal. The
        // projection makes them so and may shorten them; the result is not brought back to unit
        // length, and the test must not do so either.
        ExpectNear(V3(cloth.Render(i).Tangent), n.Cross(t.Cross(n)), 1e-5f);
    }
}

TEST(NodeClothShape, NormalsAndTangentsOfABentMesh)
{
    // Vertex and triangle counts with and without a last group of fewer than four.
    const uint32_t shapes[][2] = {{4, 2}, {5, 2}, {3, 3}};
    // In vertices and triangles the shapes are 8 and 6, 10 and 8, 9 and 8. So full groups of four
    // occur, as well as rests of one and two vertices and of two triangles.
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE(testing::Message() << shape[0] << " x " << shape[1]);
        SteppingCloth cloth;
        Grid(cloth, shape[0], shape[1]);
        std::vector<float> coordinates;
        for (uint32_t i = 0; i < cloth.GetNumVertexes(); ++i)
            coordinates.insert(coordinates.end(), {cloth.Render(i).U, cloth.Render(i).V});
        const auto* triangles = cloth.GetTriangles();
        std::vector<const void*> links;
        for (uint32_t k = 0; k < cloth.GetNumTriangles(); ++k)
            links.insert(links.end(), {triangles[k].pPrev, triangles[k].pNext});
        ExpectFramesOfTheBentMesh(cloth);
        // The frames are written whole lanes at a time: the texture coordinates beside the
        // vertices' normals and the links beside the triangles' tangents stay as they were.
        for (uint32_t i = 0; i < cloth.GetNumVertexes(); ++i)
        {
            EXPECT_EQ(cloth.Render(i).U, coordinates[2 * i]);
            EXPECT_EQ(cloth.Render(i).V, coordinates[2 * i + 1]);
        }
        for (uint32_t k = 0; k < cloth.GetNumTriangles(); ++k)
        {
            EXPECT_EQ(triangles[k].pPrev, links[2 * k]);
            EXPECT_EQ(triangles[k].pNext, links[2 * k + 1]);
        }
    }
}

// The frames summed into the vertices triangle by triangle are those the vertices' lists sum, to the
// bit; lists in another order are summed through the lists.
TEST(NodeClothShape, FramesSummedIntoTheVerticesAreThoseOfTheLists)
{
    const auto frames = [](SteppingCloth& cloth)
    {
        std::vector<float> out;
        for (uint32_t i = 0; i < cloth.GetNumVertexes(); ++i)
        {
            const auto& r = cloth.Render(i);
            out.insert(out.end(),
                       {r.Normal[0], r.Normal[1], r.Normal[2], r.Tangent[0], r.Tangent[1], r.Tangent[2]});
        }
        for (uint32_t k = 0; k < cloth.GetNumTriangles(); ++k)
        {
            const auto& t = cloth.GetTriangles()[k];
            out.insert(out.end(),
                       {t.Normal[0], t.Normal[1], t.Normal[2], t.Tangent[0], t.Tangent[1], t.Tangent[2]});
        }
        return out;
    };
    SteppingCloth cloth;
    Grid(cloth, 5, 3);
    ASSERT_TRUE(cloth.SumsIntoVertices()) << "a grid's lists name its triangles in order";
    ExpectFramesOfTheBentMesh(cloth);
    const std::vector<float> summed = frames(cloth);
    // Only the way of summing changes. The bent positions written by the check above are still in
    // place, so both passes read the same input.
    cloth.SumThroughTheLists();
    cloth.UpdateNormals();
    const std::vector<float> listed = frames(cloth);
    ASSERT_EQ(summed.size(), listed.size());
    // A sum of floats depends on the order of its terms. Equal bits, not just near values, show
    // that both ways add the same triangles in the same order.
    EXPECT_EQ(std::memcmp(summed.data(), listed.data(), summed.size() * sizeof(float)), 0);

    // Each vertex's list turned round: the frames come through the lists.
    worldfile::ClothMeshDesc mesh = worldfile::ClothGrid(5, 3, 2.0f, 2.0f, 1.0f);
    for (const auto& v : mesh.vertices)
        std::reverse(mesh.adjacency.begin() + v.firstEntry,
                     mesh.adjacency.begin() + v.firstEntry + v.numTriangles);
    const worldfile::ClothBytes bytes = worldfile::ClothChunk(mesh);
    const uint8_t* cursor = bytes.data();
    SteppingCloth turned;
    ASSERT_TRUE(turned.LoadFromBuffer(&cursor, bytes.size()));
    // The lists name the same triangles as before, but their reversed order could round
    // differently if summed triangle by triangle. Loading therefore turns that way off, and the
    // frames are checked with a tolerance.
    EXPECT_FALSE(turned.SumsIntoVertices());
    ExpectFramesOfTheBentMesh(turned);
}

// The normal pass eight lanes wide gives the bits of the four-lane pass: groups of fewer than
// eight triangles and vertices, sums into the vertices and through the lists, a triangle without
// area, a collapsed edge and a vertex without triangles (its frame stays).
TEST(NodeClothShape, TheEightLanePassGivesTheFourLanePassesBits)
{
    if (!ClothWideNormalsAvailable())
        GTEST_SKIP() << "the processor has no eight-lane encoding";
    struct Case
    {
        uint32_t columns, rows;
        bool throughLists;
    };
    // 8 vertices and 6 triangles; 15 and 16; 42 and 60; 81 and 128 (one vertex past a group).
    const Case cases[] = {{4, 2, false}, {5, 3, false}, {7, 6, false},
                          {9, 9, false}, {7, 6, true},  {9, 9, true}};
    // Whole records are copied, not just the frames, so a wide store that spills into the texture
    // coordinates or the triangle links shows up as well. Both passes run on one cloth, which
    // keeps the pointers in the records equal.
    const auto frames = [](SteppingCloth& cloth)
    {
        std::vector<uint8_t> out;
        const auto add = [&out](const void* p, size_t n)
        { out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
        for (uint32_t i = 0; i < cloth.GetNumVertexes(); ++i)
            add(&cloth.Render(i), sizeof(NodeClothController::RenderVertex));
        for (uint32_t k = 0; k < cloth.GetNumTriangles(); ++k)
            add(&cloth.GetTriangles()[k], sizeof(NodeClothController::ClothTriangle));
        return out;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << (c.throughLists ? " lists" : ""));
        worldfile::ClothMeshDesc mesh = worldfile::ClothGrid(c.columns, c.rows, 2.0f, 2.0f, 1.0f);
        mesh.triangles[0].area = 0.0f;                 // vertex 0's only triangle
        mesh.vertices.push_back(mesh.vertices.back()); // a vertex of no triangle
        // The copied last vertex gets an empty list and ends the array at index n - 1, so the 4 x
        // 2 mesh has nine vertices. Its frame tests that a vertex without triangles is skipped,
        // not set to zero.
        mesh.vertices.back().numTriangles = 0;
        mesh.vertices.back().firstEntry = 0;
        const worldfile::ClothBytes bytes = worldfile::ClothChunk(mesh);
        const uint8_t* cursor = bytes.data();
        SteppingCloth cloth;
        ASSERT_TRUE(cloth.LoadFromBuffer(&cursor, bytes.size()));
        ASSERT_TRUE(cloth.SumsIntoVertices());
        if (c.throughLists)
            cloth.SumThroughTheLists();
        const uint32_t n = cloth.GetNumVertexes();
        for (uint32_t i = 0; i < n; ++i)
            cloth.Render(i).Position[2] =
                0.3f * float(i % 3) - 0.1f * float(i / 3) + 0.05f * float(i * i % 5);
        // One vertex is laid on its right-hand neighbour, in the 4 x 2 mesh vertex 5 on vertex 6,
        // which gives the triangles on that edge no extent. This comes after the heights are set,
        // or the two would be pulled apart again.
        for (int32_t a = 0; a < 3; ++a)
            cloth.Render(c.columns + 1).Position[a] = cloth.Render(c.columns + 2).Position[a];
        std::vector<uint8_t> passes[2];
        for (const bool wide : {false, true})
        {
            // The value 7 marks frames a pass has not written. It is restored before each pass, so
            // vertex frames left by the four-lane pass cannot stand in for those of the eight-lane
            // one.
            for (uint32_t i = 0; i < n; ++i)
                for (int32_t a = 0; a < 3; ++a)
                    cloth.Render(i).Normal[a] = cloth.Render(i).Tangent[a] = 7.0f;
            ClothSetWideNormals(wide);
            cloth.UpdateNormals();
            // The switch belongs to the program, not to this cloth. It goes back on before any
            // check, so that later code does not run with the narrow pass by accident.
            ClothSetWideNormals(true);
            EXPECT_EQ(cloth.Render(n - 1).Normal[2], 7.0f) << "the vertex of no triangle keeps its frame";
            EXPECT_EQ(V3(cloth.Render(0).Normal).GetLength(), 0.0f)
                << "a vertex without area keeps its zero sum";
            passes[wide ? 1 : 0] = frames(cloth);
        }
        ASSERT_EQ(passes[0].size(), passes[1].size());
        EXPECT_EQ(std::memcmp(passes[0].data(), passes[1].data(), passes[0].size()), 0);
        // A second pass sums from rows the first one left at 0.
        cloth.UpdateNormals();
        EXPECT_EQ(frames(cloth), passes[1]);
    }
}

// The box eight vertices at a time gives the bits of the box taken in vertex order: a group of
// fewer than eight, a vertex not a number (it moves no bound), a turned and moved frame, and
// bounds of 0 without a margin, where the first of +0 and -0 in vertex order is the one kept.
TEST(NodeClothShape, TheEightLaneBoxGivesTheBoxInVertexOrder)
{
    if (!ClothWideNormalsAvailable())
        GTEST_SKIP() << "the processor has no eight-lane encoding";
    struct Case
    {
        const char* name;
        bool turned;
        float margin;
        void (*shape)(SteppingCloth&);
    };
    const Case cases[] = {
        {"bent", false, 0.3f, [](SteppingCloth& c) { c.Render(7).Position[2] = 0.75f; }},
        {"not a number", true, 0.3f, [](SteppingCloth& c) { c.Render(14).Position[0] = std::nanf(""); }},
        // Moved by -0: vertex 1 (lane 1) comes to -0 before vertex 8 (lane 0) to +0 on the low x
        // bound; on the high y bound vertex 0 comes to +0 before vertex 1 to -0.
        {"signed zeros", false, 0.0f,
         [](SteppingCloth& c)
         {
             // Shifting the sheet by 1 puts the x of its vertices at 1 or more. Vertices 1 and 8,
             // set to zero below, then decide the low x bound between them.
             for (uint32_t i = 0; i < c.GetNumVertexes(); ++i)
                 c.Render(i).Position[0] += 1.0f;
             c.Render(1).Position[0] = -0.0f;
             // In floating point -1 times 0 is -0, while 0 times 0 is +0, and adding +0 to -0
             // gives +0. The negative z keeps its product with a zero of the matrix from wiping
             // out the sign under test.
             c.Render(1).Position[2] = -1.0f;
             c.Render(8).Position[0] = 0.0f;
             Matrix4 m = Matrix4::IDENTITY;
             // Adding -0 leaves both zeros as they are: -0 stays -0 and +0 stays +0. A translation
             // of +0 would turn the first into +0 and leave nothing to tell apart.
             m.SetTranslationPart(Vector3(-0.0f, -0.0f, -0.0f));
             c.SetWorldTransform(m);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SteppingCloth cloth;
        // One group of eight is full and seven vertices are left over. The raised vertex 7 is the
        // last of the full group, and vertex 14, which is not a number, is the last of the rest.
        Grid(cloth, 5, 3); // 15 vertices
        ASSERT_TRUE(cloth.SetParam(8, 0, c.margin));
        c.shape(cloth);
        if (c.turned)
            cloth.SetWorldTransform(Turned());
        float boxes[2][6];
        for (const bool wide : {false, true})
        {
            ClothSetWideNormals(wide);
            cloth.UpdateBoundingBox();
            ClothSetWideNormals(true);
            std::memcpy(boxes[wide ? 1 : 0], cloth.GetBoundingBox(), sizeof(boxes[0]));
        }
        EXPECT_EQ(std::memcmp(boxes[0], boxes[1], sizeof(boxes[0])), 0);
        // Two boxes that are both not a number could still have equal bits, so the comparison
        // above does not rule that out. Each bound is checked by itself.
        for (float bound : boxes[1])
            EXPECT_FALSE(std::isnan(bound));
        if (c.margin == 0.0f)
        {
            // The array holds the three low bounds and then the three high ones, so index 0 is low
            // x and index 4 is high y. An ordinary comparison treats +0 and -0 as equal, hence the
            // look at the sign bit.
            EXPECT_TRUE(std::signbit(boxes[1][0])) << "-0 came first";
            EXPECT_FALSE(std::signbit(boxes[1][4])) << "+0 came first";
        }
    }
}

TEST(NodeClothSleep, EnablingAnEnabledClothRestartsItsTime)
{
    SteppingCloth cloth;
    Grid(cloth);
    // A new cloth starts disabled, so this first call wakes it and does not count as enabling an
    // enabled one.
    cloth.Enable(true);
    cloth.Step(0.25f);
    cloth.Enable(false);
    cloth.Enable(true);
    EXPECT_FLOAT_EQ(cloth.GetSimulatedTime(), 0.25f) << "waking keeps the time";
    cloth.Enable(true);
    EXPECT_FLOAT_EQ(cloth.GetSimulatedTime(), 0.0f);
}

// ---- Sleep and the idle test ----------------------------------------------------------------

TEST(NodeClothSleep, TheSleepTimerFollowsTheFlags)
{
    struct Case
    {
        const char* name;
        // These bits are not written to the cloth directly. The loop turns 0x20000, 0x2 and 0x400
        // into the matching calls, and 0x400 is on unless the case clears it.
        uint32_t set, clear;
        float energy; // per unit of free mass: at rest below 0.03
        float wind;
        bool asleep;  // after 0.6 s in steps of 0.1
    } cases[] = {
        {"at rest", 0, 0, 0.0f, 0.0f, true},
        {"moving", 0, 0, 10.0f, 0.0f, false},
        {"may not sleep", 0, 0x400, 0.0f, 0.0f, false},
        {"sleep forced while moving", 0x20000, 0, 10.0f, 0.0f, true},
        {"forced even when it may not sleep", 0x20000, 0x400, 10.0f, 0.0f, true},
        {"in the wind", 0x2, 0, 0.0f, 1.0f, false},
        {"wind felt but not blowing", 0x2, 0, 0.0f, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SteppingCloth cloth;
        Grid(cloth);
        cloth.Enable(true);
        cloth.SetWind(Vector3(1.0f, 0.0f, 0.0f) * c.wind);
        cloth.m_Energy = c.energy;
        cloth.SetSleepForced((c.set & 0x20000) != 0);
        cloth.SetWindAffects((c.set & 0x2) != 0);
        cloth.SetParam(3, (c.clear & 0x400) == 0 ? 1 : 0, 0.0f);
        bool asleep = false;
        // The small extra keeps rounding from leaving the total just short of the delay: five
        // steps already make 0.5005. The loop stops at the first true, so a cloth that has fallen
        // asleep is not updated again.
        for (int32_t i = 0; i < 6 && !asleep; ++i)
            asleep = cloth.UpdateSleep(0.1f + 1e-4f);
        EXPECT_EQ(asleep, c.asleep);
        EXPECT_EQ(cloth.IsDisabled(), c.asleep);
        // The timer does not run past 0.5, even for a resting cloth that may not sleep and has
        // been updated for 0.6006 seconds.
        EXPECT_LE(cloth.GetSleepTimer(), 0.5f + 1e-6f);
    }
}

TEST(NodeClothSleep, IsIdleOnThe102ndCallOfADisabledCloth)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        float energy;
        // The number of the first call that answers true; the default cloth says false 101 times
        // before it. Wind that is both felt and enabled, or sleep forced on a moving cloth, makes
        // the wait longer, while forced sleep at rest keeps the short one.
        uint32_t trueOnCall;
    } cases[] = {
        {"default", 0, 0.0f, 102},
        {"wind felt and active", 0x2 | 0x800, 0.0f, 1002},
        {"forced sleep while moving", 0x20000, 10.0f, 10002},
        {"forced sleep at rest", 0x20000, 0.0f, 102},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SteppingCloth cloth;
        Grid(cloth);
        cloth.m_Energy = c.energy;
        cloth.SetSleepForced((c.flags & 0x20000) != 0);
        cloth.SetWindAffects((c.flags & 0x2) != 0);
        cloth.SetWindEnabled((c.flags & 0x800) != 0);
        ASSERT_TRUE(cloth.IsDisabled());
        uint32_t call = 0;
        bool idle = false;
        // The count goes up before the test is made, so it includes the call that answered true.
        // The limit of 20000 lets a cloth that is never idle fail the comparison instead of
        // looping without end.
        while (!idle && call < 20000)
            idle = (++call, cloth.IsIdle());
        EXPECT_EQ(call, c.trueOnCall);
    }
    // An enabled or virtually disabled cloth resets the counter.
    SteppingCloth cloth;
    Grid(cloth);
    for (int32_t i = 0; i < 101; ++i)
        EXPECT_FALSE(cloth.IsIdle());
    // After 101 calls the next would have been true. It answers false and the count starts again,
    // which the 101 further false answers after Enable(false) confirm.
    cloth.VirtualDisable(1.0f);
    EXPECT_FALSE(cloth.IsIdle());
    // The full second of the virtual disable passes here, and the cloth comes out of it enabled.
    cloth.UpdateVirtualDisable(1.0f);
    EXPECT_FALSE(cloth.IsDisabled());
    EXPECT_FALSE(cloth.IsVirtuallyDisabled());
    cloth.Enable(false);
    for (int32_t i = 0; i < 101; ++i)
        EXPECT_FALSE(cloth.IsIdle()) << i;
}

TEST(NodeClothSleep, RestWithAllButOneVertexAttachedDoesNotDivideByZero)
{
    SteppingCloth cloth;
    Grid(cloth);
    // With eight of nine vertices attached the formula gives 9 x (9 - 9) = 0, and the mass alone
    // is used instead. Then 0.2 / 9 is about 0.022, below the limit of 0.03, and 0.3 / 9 is about
    // 0.033, above it.
    cloth.SetMass(9.0f);
    for (uint32_t i = 0; i < 8; ++i)
        cloth.AttachVertex(i, 2, 0, Vector3(0.0f, 0.0f, 0.0f));
    // E / (m (N - (A + 1))): with one free vertex the divisor is the mass once.
    cloth.m_Energy = 0.2f;
    EXPECT_TRUE(cloth.IsAtRest());
    cloth.m_Energy = 0.3f;
    EXPECT_FALSE(cloth.IsAtRest());
    // With no vertex free the count term is 9 - 10 = -1. A divisor of -9 would give a negative
    // quotient that passes as at rest; the same energy of 0.3 must still count as moving.
    cloth.AttachVertex(8, 2, 0, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(cloth.IsAtRest());
    // Two free vertices of nine: the divisor is m (9 - 8).
    SteppingCloth two;
    Grid(two);
    two.SetMass(1.0f);
    for (uint32_t i = 0; i < 7; ++i)
        two.AttachVertex(i, 2, 0, Vector3(0.0f, 0.0f, 0.0f));
    two.m_Energy = 0.029f;
    EXPECT_TRUE(two.IsAtRest());
    two.m_Energy = 0.031f;
    EXPECT_FALSE(two.IsAtRest());
    two.m_Energy = 0.03f;
    EXPECT_FALSE(two.IsAtRest()) << "at rest only below the threshold";
}

// ---- Colliders --------------------------------------------------------------------------------

struct Body
{
    Matrix4 transform = Matrix4::IDENTITY;
    // The object points at the transform beside it, so a test moves the body by writing to that
    // member. A Body must stay where it was built, because a copy would still point at the old
    // transform. It has no shape and no inverse of its own.
    CollisionObject object{nullptr, &transform, nullptr, nullptr};
};

TEST(NodeClothColliders, AutomaticCollidersLiveWhileFoundAgain)
{
    SteppingCloth cloth;
    Body automatic[3], byCode;
    for (Body& b : automatic)
        EXPECT_TRUE(cloth.AddCollider(&b.object, true, 0));
    EXPECT_TRUE(cloth.AddCollider(&byCode.object, false, 7));
    EXPECT_TRUE(cloth.AddCollider(&automatic[1].object, true, 0));
    EXPECT_EQ(cloth.GetNumColliders(), 4u) << "added twice, kept once";

    // Marking, adding again and removing belong together in this order. Adding a marked collider
    // again takes its mark off, and what is still marked then goes. Here automatic 1 is lost, and
    // the collider added by code stays because it is not marked.
    cloth.MarkAutomaticColliders();
    cloth.AddCollider(&automatic[0].object, true, 0);
    cloth.AddCollider(&automatic[2].object, true, 0);
    cloth.RemoveMarkedColliders();
    ASSERT_EQ(cloth.GetNumColliders(), 3u);
    bool seen[4] = {};
    for (uint32_t i = 0; i < 3; ++i)
    {
        const CollisionObject* o = cloth.GetCollider(i).Object;
        seen[0] |= o == &automatic[0].object;
        seen[1] |= o == &automatic[1].object;
        seen[2] |= o == &automatic[2].object;
        seen[3] |= o == &byCode.object;
    }
    EXPECT_TRUE(seen[0] && !seen[1] && seen[2] && seen[3]);
    cloth.RemoveCollider(&byCode.object);
    // Removing a collider that is already gone does nothing.
    cloth.RemoveCollider(&byCode.object);
    EXPECT_EQ(cloth.GetNumColliders(), 2u);

    Body many[16];
    uint32_t added = 0;
    // Two colliders are already there and the cloth holds sixteen, so fourteen of these fit. The
    // last two are refused with false and do not push out others.
    for (Body& b : many)
        added += cloth.AddCollider(&b.object, true, 0) ? 1u : 0u;
    EXPECT_EQ(added, 14u);
    EXPECT_EQ(cloth.GetNumColliders(), 16u);
}

TEST(NodeClothColliders, VelocitiesBetweenCommits)
{
    SteppingCloth cloth;
    Body moving, byCode;
    cloth.AddCollider(&moving.object, true, 0);
    cloth.AddCollider(&byCode.object, false, 0);
    const float dt = 0.25f;
    moving.transform.SetTranslationPart(Vector3(1.0f, 0.0f, 0.0f));
    byCode.transform.SetTranslationPart(Vector3(0.0f, 5.0f, 0.0f));
    // The velocity is the way from the last committed transform to the present one, divided by dt:
    // 1 unit in 0.25 s gives 4. A pre-step does not commit.
    cloth.PreStep(dt);
    ExpectNear(cloth.GetCollider(0).LinearVelocity, Vector3(1.0f / dt, 0.0f, 0.0f));
    ExpectNear(cloth.GetCollider(0).AngularVelocity, Vector3(0.0f, 0.0f, 0.0f));
    // Until its transforms are committed, a collider added by code follows without velocity.
    ExpectNear(cloth.GetCollider(1).LinearVelocity, Vector3(0.0f, 0.0f, 0.0f));
    byCode.transform.SetTranslationPart(Vector3(0.0f, 6.0f, 0.0f));
    cloth.PreStep(dt);
    ExpectNear(cloth.GetCollider(1).LinearVelocity, Vector3(0.0f, 0.0f, 0.0f));
    cloth.CommitColliderTransforms();
    byCode.transform.SetTranslationPart(Vector3(0.0f, 7.0f, 0.0f));
    cloth.PreStep(dt);
    ExpectNear(cloth.GetCollider(1).LinearVelocity, Vector3(0.0f, 1.0f / dt, 0.0f));

    // A quarter turn about y in one step: the velocity's size is (pi / 2) / dt about that axis.
    cloth.CommitColliderTransforms();
    moving.transform.SetRotationY(float(M_PI) * 0.5f);
    cloth.PreStep(dt);
    const Vector3 w = cloth.GetCollider(0).AngularVelocity;
    // The size measured is twice the sine of half the angle over dt: 2 x 0.7071 / 0.25 = 5.657,
    // where the angle itself over dt would be 6.283. The two agree for small turns. The sign is
    // left open by fabs.
    EXPECT_NEAR(std::fabs(w.y), 2.0f * std::sin(float(M_PI) / 4.0f) / dt, 1e-3f);
    EXPECT_NEAR(w.x, 0.0f, 1e-4f);
    // A reset takes the current transform once; no step time gives no velocity.
    cloth.ResetColliders();
    moving.transform.SetTranslationPart(Vector3(9.0f, 0.0f, 0.0f));
    cloth.PreStep(dt);
    ExpectNear(cloth.GetCollider(0).LinearVelocity, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(cloth.GetCollider(0).Flags & NodeClothController::Collider::RESET, 0);
    moving.transform.SetTranslationPart(Vector3(10.0f, 0.0f, 0.0f));
    cloth.PreStep(0.0f);
    ExpectNear(cloth.GetCollider(0).LinearVelocity, Vector3(0.0f, 0.0f, 0.0f));

    // The post-step commits the colliders' transforms only with flag 0x200, and always lets the
    // cloth back into the stepping loop.
    for (const bool commit : {false, true})
    {
        SCOPED_TRACE(commit ? "flag 0x200" : "without flag 0x200");
        cloth.SetParam(5, commit ? 1 : 0, 0.0f);
        // The first round commits x = 10, moves to 15, and the previous transform must still say
        // 10. The second commits 15, moves to 20, and the post-step must bring it to 20.
        cloth.CommitColliderTransforms();
        moving.transform.SetTranslationPart(Vector3(commit ? 20.0f : 15.0f, 0.0f, 0.0f));
        cloth.PreStep(dt);
        cloth.SetFlag(NodeClothController::FLAG_LEFT_OUT, true);
        cloth.PostStep(dt);
        EXPECT_EQ(cloth.GetFlags() & NodeClothController::FLAG_LEFT_OUT, 0u);
        EXPECT_EQ(cloth.GetCollider(0).PrevTransform.GetTranslation().x, commit ? 20.0f : 10.0f);
    }
}

TEST(NodeClothColliders, StaticCollidersHaveTheirKindsSizesAndKeepTheirFrame)
{
    ASSERT_NE(TPhysicsManager::m_Sg, nullptr);
    SteppingCloth cloth;
    Body body;
    cloth.AddCollider(&body.object, true, 0);
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(Vector3(0.0f, 3.0f, 0.0f));
    // The size vector is read by kind: a sphere takes its radius from x, a box takes half extents,
    // so (1, 2, 3) becomes (2, 4, 6), and kind 6 takes a radius from x and half a length from y,
    // so 1.5 becomes 3.
    EXPECT_TRUE(cloth.AddStaticCollider(1, Vector3(0.5f, 0.0f, 0.0f), at));
    EXPECT_TRUE(cloth.AddStaticCollider(2, Vector3(1.0f, 2.0f, 3.0f), at));
    EXPECT_TRUE(cloth.AddStaticCollider(6, Vector3(0.25f, 1.5f, 0.0f), at));
    test::LogLines log;
    EXPECT_FALSE(cloth.AddStaticCollider(5, Vector3(1.0f, 1.0f, 1.0f), at));
    ASSERT_EQ(cloth.GetNumColliders(), 4u);
    EXPECT_EQ(cloth.GetNumStaticColliders(), 3u);

    const auto& sphere = cloth.GetCollider(1);
    EXPECT_EQ(sphere.Flags, 0xC);
    EXPECT_EQ(static_cast<const CollisionGeomSphere*>(sphere.Object->Geom)->Radius, 0.5f);
    ExpectNear(static_cast<const CollisionGeomBox*>(cloth.GetCollider(2).Object->Geom)->Size, Vector3(2, 4, 6));
    const auto* capsule = static_cast<const CollisionGeomCylinder*>(cloth.GetCollider(3).Object->Geom);
    EXPECT_EQ(capsule->Radius, 0.25f);
    EXPECT_EQ(capsule->Length, 3.0f);
    EXPECT_EQ(capsule->Axis, 2);
    ExpectNear(sphere.StartInverse.TransformPoint(Vector3(0.0f, 3.0f, 0.0f)), Vector3(0.0f, 0.0f, 0.0f));

    // The body leaves; the capsule takes its place and its object follows to the new slot.
    cloth.MarkAutomaticColliders();
    cloth.RemoveMarkedColliders();
    ASSERT_EQ(cloth.GetNumColliders(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        const auto& c = cloth.GetCollider(i);
        // A static collider's object points into the collider record itself. When the last record
        // is moved into a freed slot, these pointers must be set to the new place, or the object
        // would go on reading the slot it left.
        EXPECT_EQ(c.Object->Transform, &c.StartTransform) << i;
        EXPECT_EQ(c.Object->InvTransform, &c.StartInverse) << i;
    }
    // Static colliders keep their transform through pre-steps and commits, and stay.
    cloth.PreStep(0.1f);
    cloth.CommitColliderTransforms();
    // RemoveCollider leaves static colliders alone even when given their object, so the count
    // stays at 3.
    cloth.RemoveCollider(cloth.GetCollider(0).Object);
    EXPECT_EQ(cloth.GetNumColliders(), 3u);
    ExpectNear(cloth.GetCollider(0).StartTransform.GetTranslation(), Vector3(0.0f, 3.0f, 0.0f));
}

TEST(NodeClothColliders, AnAttachedVertexFollowsItsColliderWhenAnotherLeaves)
{
    SteppingCloth cloth;
    Grid(cloth);
    Body a, b;
    b.transform.SetTranslationPart(Vector3(0.0f, 0.0f, 4.0f));
    cloth.AddCollider(&a.object, true, 0);
    cloth.AddCollider(&b.object, false, 0);
    // Vertex 4 at (1, -1, 0) to collider 1 (b): its point in b's space.
    EXPECT_EQ(cloth.AttachVertexAt(NodeClothController::ATTACH_COLLIDER, Vector3(1.1f, -1.0f, 0.0f), 1, 0.5f), 4);
    ExpectNear(V3(cloth.Config(4).AttachPosLS), Vector3(1.0f, -1.0f, -4.0f));
    EXPECT_EQ(cloth.GetAttachCollider(cloth.Config(4))->Object, &b.object);
    EXPECT_EQ(cloth.AttachVertexAt(NodeClothController::ATTACH_COLLIDER, Vector3(50.0f, 0.0f, 0.0f), 1, 0.5f), -1);

    // a leaves, b moves to index 0: the vertex still follows b.
    cloth.RemoveCollider(&a.object);
    // Removing a moves the last collider into its slot, so b goes from index 1 to 0. An attachment
    // that kept the bare old index would now point past the end.
    ASSERT_EQ(cloth.GetCollider(0).Object, &b.object);
    EXPECT_EQ(cloth.GetAttachCollider(cloth.Config(4))->Object, &b.object);
    cloth.RemoveCollider(&b.object);
    EXPECT_EQ(cloth.GetAttachCollider(cloth.Config(4)), nullptr) << "its collider is gone";

    // An object with its own inverse is read through it.
    Body c;
    // This is deliberately not the inverse of the body's transform, which is the identity. The 100
    // can reach the attached point only if the object's own matrix is used instead of one computed
    // from the transform.
    Matrix4 inverse = Matrix4::IDENTITY;
    inverse.SetTranslationPart(Vector3(0.0f, 0.0f, 100.0f));
    c.object.InvTransform = &inverse;
    cloth.AddCollider(&c.object, false, 0);
    cloth.AttachVertexToCollider(NodeClothController::ATTACH_COLLIDER, 0, 0);
    ExpectNear(V3(cloth.Config(0).AttachPosLS), Vector3(0.0f, 0.0f, 100.0f));

    // The vertex has stayed attached although its collider is gone, so it can still be found and
    // set free here.
    EXPECT_EQ(cloth.DetachVertexAt(Vector3(1.0f, -1.0f, 0.0f), 0.5f), &cloth.Config(4));
    EXPECT_EQ(cloth.Config(4).AttachKind, NodeClothController::ATTACH_FREE);
    EXPECT_EQ(cloth.DetachVertexAt(Vector3(1.5f, -1.5f, 0.0f), 0.1f), nullptr);
    // Vertices exactly at the radius are not near: (1, -1.5) is 0.5 from vertices 4 and 7.
    EXPECT_EQ(cloth.DetachVertexAt(Vector3(1.0f, -1.5f, 0.0f), 0.5f), nullptr);
    // Vertex 4 was freed above and is returned all the same, so the search is not limited to
    // attached vertices. Between two equally near ones, 4 and 7, the lower index wins.
    EXPECT_EQ(cloth.DetachVertexAt(Vector3(1.0f, -1.5f, 0.0f), 0.5001f), &cloth.Config(4)) << "the first on ties";
}

// ---- Initial states and blends -------------------------------------------------------------

TEST(NodeClothStates, ABlendMovesHalfWayThenExactlyOntoTheState)
{
    SteppingCloth cloth;
    Grid(cloth);
    cloth.Enable(true);
    ASSERT_TRUE(cloth.StoreInitialState(0));
    const Vector3 stored = V3(cloth.Data(8).Position);
    cloth.Translate(Vector3(0.0f, 0.0f, 2.0f));
    // The velocity is there to show that the end of the blend clears it; the immediate reset in
    // the next test keeps it.
    cloth.SetLinearVelocity(Vector3(1.0f, 0.0f, 0.0f));

    cloth.SetInitialState(0.5f, 0);
    EXPECT_NE(cloth.GetFlags() & NodeClothController::FLAG_BLENDING, 0u);
    // Half of the 0.5 seconds has passed, so half of the offset of 2 along z is left, in both the
    // simulated and the render positions.
    cloth.Step(0.25f);
    ExpectNear(V3(cloth.Data(8).Position), stored + Vector3(0.0f, 0.0f, 1.0f));
    ExpectNear(V3(cloth.GetRenderVertexes()[8].Position), stored + Vector3(0.0f, 0.0f, 1.0f));
    cloth.Step(0.25f);
    // The comparison has no tolerance: at its end the blend must put the vertex on the stored
    // value itself, without leftover rounding.
    EXPECT_EQ(V3(cloth.Data(8).Position).z, stored.z);
    ExpectNear(V3(cloth.Data(8).Velocity), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(cloth.GetFlags() & NodeClothController::FLAG_BLENDING, 0u);
    EXPECT_FLOAT_EQ(cloth.GetSimulatedTime(), 0.5f);
}

TEST(NodeClothStates, AnImmediateResetKeepsVelocitiesAndAMissingStateDoesNothing)
{
    SteppingCloth cloth;
    Grid(cloth);
    cloth.Translate(Vector3(0.0f, 0.0f, 3.0f));
    cloth.SetLinearVelocity(Vector3(2.0f, 0.0f, 0.0f));
    NodeClothController::Contact* contact = cloth.NewContact();
    ASSERT_NE(contact, nullptr);
    // The contact is linked to the vertex by hand, pointer and count together, as a collision
    // would leave it. The reset must then empty the count, since a contact found at the old
    // position means nothing at the new one.
    cloth.Config(3).pDynamicContact[0] = contact;
    cloth.Config(3).NumDynamicContacts = 1;

    cloth.SetInitialState(0.0f, NodeClothController::TARGET_REST);
    ExpectNear(V3(cloth.Data(3).Position), V3(cloth.Config(3).InitialPosLS));
    ExpectNear(V3(cloth.Data(3).Velocity), Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(cloth.Config(3).NumDynamicContacts, 0u) << "its contacts went back to the pool";
    // The vertices are back at z = 0, so the high z bound is just the margin of 0.3. The box is
    // thus brought up to date by the reset itself, without a step.
    EXPECT_NEAR(cloth.GetBoundingBox()[5], 0.3f, 1e-5f);

    test::LogLines log;
    cloth.Translate(Vector3(0.0f, 0.0f, 1.0f));
    // State 1 was not stored and 2 cannot be stored at all, as the last check shows. Neither an
    // immediate reset nor a timed one may move the vertices or start a blend, so z stays at the 1
    // just added.
    cloth.SetInitialState(0.0f, 1);
    cloth.SetInitialState(1.0f, 1);
    cloth.SetInitialState(0.0f, 2);
    EXPECT_NEAR(cloth.Data(3).Position[2], 1.0f, 1e-6f);
    EXPECT_EQ(cloth.GetFlags() & NodeClothController::FLAG_BLENDING, 0u);
    EXPECT_TRUE(log.Contains("m_InitState[stateId] != NULL"));
    EXPECT_FALSE(cloth.StoreInitialState(2));
}

// ---- Ray tests ----------------------------------------------------------------------------------

TEST(NodeClothRays, TheNearestTriangleWithinTheRange)
{
    // A 2 x 2 cloth at z = 0 seen along z, in its own frame and through a turned one.
    const Matrix4 turned = Turned();
    // Rays are given in the cloth's space and carried into the world by the frame. The two rows on
    // the exact range use the identity, because rounding in the turned frame could tip a distance
    // of 5 to either side of the limit.
    struct Case
    {
        const char* name;
        const Matrix4* frame;
        Vector3 origin, direction; // local
        float range;
        bool hit;
    } cases[] = {
        {"straight down", &turned, {0.25f, -0.25f, 5.0f}, {0, 0, -1}, 100.0f, true},
        {"from below", &turned, {1.5f, -1.25f, -5.0f}, {0, 0, 1}, 100.0f, true},
        {"pointing away", &turned, {0.25f, -0.25f, 5.0f}, {0, 0, 1}, 100.0f, false},
        {"parallel in the plane", &turned, {-1.0f, -0.25f, 0.0f}, {1, 0, 0}, 100.0f, false},
        {"beside the cloth", &turned, {3.0f, -0.25f, 5.0f}, {0, 0, -1}, 100.0f, false},
        {"range exactly the distance", &Matrix4::IDENTITY, {0.25f, -0.25f, 5.0f}, {0, 0, -1}, 5.0f, false},
        {"range just beyond", &Matrix4::IDENTITY, {0.25f, -0.25f, 5.0f}, {0, 0, -1}, 5.001f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SteppingCloth cloth;
        Grid(cloth);
        cloth.SetWorldTransform(*c.frame);
        const Vector3 origin = c.frame->TransformPoint(c.origin);
        const Vector3 direction = c.frame->TransformVector(c.direction);
        Vector3 hit(0, 0, 0), normal(0, 0, 0);
        EXPECT_EQ(cloth.TraceRay(origin, direction, c.range, &hit, &normal), c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR((hit - origin).GetLength(), 5.0f, 1e-4f);
        // The row from below must pass this as well, so the reported normal is turned towards the
        // ray's origin and the cloth is hit from both sides.
        EXPECT_LT(normal.Dot(direction), -0.99f) << "the normal faces the ray";
        Vector3 point;
        EXPECT_TRUE(cloth.TraceRayPoint(origin, direction, c.range, point));
        ExpectNear(point, hit);
        EXPECT_TRUE(cloth.TraceRay(origin, direction, c.range, nullptr, nullptr));
    }
    // A cloth with no mesh loaded has no triangles to test and must answer false, not fail.
    SteppingCloth empty;
    EXPECT_FALSE(empty.TraceRay(Vector3(0, 0, 1), Vector3(0, 0, -1), 10.0f, nullptr, nullptr));
}

TEST(NodeClothRays, RaysWhileTheClothStepsReadFinishedSteps)
{
    SteppingCloth cloth;
    Grid(cloth, 8, 8, 4.0f);
    cloth.Enable(true);
    ASSERT_TRUE(cloth.StoreInitialState(0));
    std::atomic<bool> done{false};
    std::thread stepper([&] {
        for (int32_t i = 0; i < 200; ++i)
        {
            // Going back to the stored state before each step keeps the cloth where the ray
            // passes. A missed ray then points to positions read while they were being written,
            // not to a cloth that has moved away.
            cloth.SetInitialState(0.0f, 0);
            cloth.Step(0.01f);
        }
        done = true;
    });
    int32_t hits = 0, tries = 0;
    // The second condition makes sure at least one ray is traced even if the stepping thread
    // finishes first; otherwise 0 hits of 0 tries would pass without testing a thing.
    while (!done.load() || tries == 0)
    {
        hits += cloth.TraceRay(Vector3(2.0f, -2.0f, 5.0f), Vector3(0, 0, -1), 10.0f, nullptr, nullptr) ? 1 : 0;
        ++tries;
    }
    // The thread uses the cloth and the flag by reference, so it must end before either goes out
    // of scope.
    stepper.join();
    EXPECT_EQ(hits, tries);
}

// ---- The world's cloth pass -------------------------------------------------------------------

TEST(NodeClothPass, ThePassReachesTheServicesInOrder)
{
    SteppingCloth cloth;
    Grid(cloth);
    cloth.SetWorldTransform(Turned());
    cloth.Enable(true);
    cloth.m_Energy = 10.0f;
    EXPECT_FALSE(cloth.SkipStep(0.1f));
    EXPECT_FALSE(cloth.SkipCollision(0.1f));

    // The neighbourhood box: the vertices now and after dt, the margin, the fall, then 0.5.
    cloth.SetLinearVelocity(Vector3(0.0f, 0.0f, 10.0f));
    Box3 box;
    cloth.GetBox(box);
    float b[6];
    cloth.ComputeNeighbourhoodBox(0.1f, b);
    EXPECT_EQ(box.min.y, b[1]);
    // At 10 units a second the sheet is at z = 1 after 0.1 s, which gives 1 + 0.3 + 0.5 = 1.8 on
    // the high side. The low side still starts from z = 0, because the box covers both the present
    // and the coming positions.
    EXPECT_NEAR(b[5], 1.0f + 0.3f + 0.5f, 1e-4f);
    EXPECT_NEAR(b[2], -0.3f - 0.5f, 1e-4f);
    float lowY = 1e7f;
    for (uint32_t i = 0; i < 9; ++i)
        lowY = std::fmin(lowY, Turned().TransformPoint(V3(cloth.Data(i).Position)).y);
    // The fall over the step is 98.1 x 0.1 x 0.1 / 2 = 0.4905. The lowest vertex lies at world y =
    // 0, so the bound comes to about -1.29.
    EXPECT_NEAR(b[1], lowY - 0.3f - 98.1f * 0.01f * 0.5f - 0.5f, 1e-4f) << "gravity widens the low side";

    Body body;
    cloth.ClearColliders();
    cloth.AddCollider(&body.object);
    const Vesk::ClothTriangle triangles[2] = {};
    cloth.SetWorldTriangles(triangles, 2);
    EXPECT_EQ(cloth.GetNumNearTriangles(), 2u);
    // The bit is set in the word shared with the world, and PreparePass takes it into the cloth's
    // own flags. EndPass clears it and leaves the two words equal again.
    cloth.SetClothFlags(cloth.GetClothFlags() | NodeClothController::FLAG_LEFT_OUT);
    cloth.PreparePass(0.1f);
    EXPECT_EQ(cloth.GetNumColliders(), 1u);
    EXPECT_NE(cloth.GetFlags() & NodeClothController::FLAG_LEFT_OUT, 0u) << "the world's bit taken in";
    cloth.Simulate(0.05f);
    cloth.Simulate(0.05f);
    EXPECT_FLOAT_EQ(cloth.GetSimulatedTime(), 0.1f);
    EXPECT_EQ(cloth.GetCollider(0).pScratch != nullptr, true);
    cloth.EndPass();
    EXPECT_EQ(cloth.GetFlags() & NodeClothController::FLAG_LEFT_OUT, 0u);
    EXPECT_EQ(cloth.GetClothFlags(), cloth.GetFlags());
    float bounds[6];
    cloth.GetBounds(bounds);
    EXPECT_EQ(bounds[3], cloth.GetBoundingBox()[3]);

    // The next pass finds no body: the collider goes.
    cloth.ClearColliders();
    // Bodies have to be named anew between ClearColliders and PreparePass in each pass. One that
    // is not named again is gone once the pass is prepared.
    cloth.PreparePass(0.1f);
    EXPECT_EQ(cloth.GetNumColliders(), 0u);

    // At rest past the sleep delay the collision is skipped, then the idle test puts it away.
    cloth.m_Energy = 0.0f;
    bool skipped = false;
    // Each call also moves the sleep timer on, so repeated calls alone put the resting cloth to
    // sleep; the call that does so answers true and leaves it disabled.
    for (int32_t i = 0; i < 6 && !skipped; ++i)
        skipped = cloth.SkipCollision(0.1f + 1e-4f);
    EXPECT_TRUE(skipped);
    EXPECT_TRUE(cloth.IsDisabled());
    int32_t passes = 0;
    // SkipStep asks the idle test once per pass: 101 passes answer false and the 102nd true, the
    // same count as IsIdle gives for a default cloth. The limit of 200 ends the loop if that
    // answer does not come.
    while (!cloth.SkipStep(0.1f) && passes < 200)
        ++passes;
    EXPECT_EQ(passes, 101);
}

} // namespace
} // namespace Vesk
