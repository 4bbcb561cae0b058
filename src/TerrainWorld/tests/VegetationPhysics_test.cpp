// Bodies of the world's physics pass meet the collidable plants: a crate dropped onto a trunk
// rests on it, one thrown at it stops against it, one beside it falls past; plants whose object
// is not collidable are passed through. The cloths' world triangles take the plants' faces too.
#include <gtest/gtest.h>

#include <algorithm>

#include "Collision/CollisionMesh.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/Vegetation.h"
#include "FallingCrateFixture.h"
#include "support/ByteStream.h"
#include "support/VegetationMapWriter.h"

namespace Vesk
{
namespace
{

using namespace worldfile;

// A cube of half size 1, the trunks' collision mesh.
struct CubeMesh
{
    CubeMesh()
    {
        static const Vector3 verts[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                         {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
        static const uint16_t faces[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                           3, 6, 2, 3, 7, 6, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
        ok = mesh.Create(12, faces, 8, verts, false, false, 0);
        mesh.ComputeFaceNormals();
    }
    CollisionGeomMesh mesh;
    bool ok = false;
};

class PlantPhysicsTest : public test::FallingCrateTest
{
protected:
    // The yard: a floor slab outdoors around (60, 0, 60), its top at y = 1 (save id 1).
    static BrushDesc Yard()
    {
        BrushDesc b = Box(1, {60, 0.5f, 60});
        b.scale = {20, 1, 20};
        return b;
    }

    // Plants of one object whose trunk is the cube, standing at the places given (cube scaled
    // by scale about each), handed to the world, which releases them with itself.
    void Plant(const std::vector<Vector3>& at, float scale, bool collidable)
    {
        ASSERT_TRUE(m_Cube.ok);
        vegmap::Map m;
        m.objects.resize(1);
        for (const Vector3& p : at)
            m.instances.push_back(vegmap::Place(0, p.x, p.y, p.z, scale));
        auto* veg = new Vegetation();
        test::ByteStream stream(vegmap::Write(m));
        uint32_t magic = 0;
        stream.Read(&magic, 4);
        ASSERT_TRUE(veg->Load(&stream));
        Vegetation::Object& o = veg->m_Objects[0];
        o.Lods[0].NumGroups = 1;
        o.Lods[0].ModelBox = Box3{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
        o.Lods[0].HasBox = true;
        o.NumInstances = int32_t(at.size());
        if (collidable)
        {
            o.Flags |= Vegetation::FLAG_COLLIDABLE;
            o.Collision = &m_Cube.mesh;
            o.RayCollision = &m_Cube.mesh;
        }
        ASSERT_TRUE(veg->Initialize(256.0f, 256.0f, 16, nullptr, nullptr, 2));
        ASSERT_EQ(veg->m_Colliders.size(), collidable ? at.size() : 0u);
        m_World->m_Vegetation = veg;
    }

    NodeBodyPhysicsController* Body(uint32_t saveId)
    {
        INodeController* c = BySaveId(saveId)->m_PhysicsCtrl;
        return c != nullptr && c->GetClassID() == 5 ? static_cast<NodeBodyPhysicsController*>(c) : nullptr;
    }

    CubeMesh m_Cube;
};

// A trunk from (59, 1, 59) to (61, 3, 61) on the yard. Crate 2 falls onto it, crate 3 beside it,
// crate 4 is thrown at its side along +x.
TEST_F(PlantPhysicsTest, BodiesRestOnAndStopAgainstCollidableTrunksAndPassTheOthers)
{
    struct Case
    {
        bool collidable;
        float onTopY; // where crate 2 ends
        bool stopsAtSide;
    } cases[] = {{true, 3.5f, true}, {false, 1.5f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.collidable ? "collidable" : "not collidable");
        Load({Yard(), Crate(2, {60, 5, 60}), Crate(3, {63, 5, 60}), Crate(4, {56, 2.2f, 60.5f})});
        Plant({{60, 2, 60}}, 1.0f, c.collidable);
        Frame(1.0f / 60.0f);
        NodeBodyPhysicsController* thrown = Body(4);
        ASSERT_NE(thrown, nullptr);
        thrown->SetLinearVelocity(Vector3(30, 0, 0));
        float furthest = 0.0f;
        for (int32_t i = 0; i < 180; ++i)
        {
            Frame(1.0f / 60.0f);
            furthest = std::max(furthest, BySaveId(4)->GetWorldPosition().x);
        }
        EXPECT_NEAR(BySaveId(2)->GetWorldPosition().y, c.onTopY, 0.1f);
        EXPECT_NEAR(BySaveId(2)->GetWorldPosition().x, 60.0f, 0.3f);
        EXPECT_NEAR(BySaveId(3)->GetWorldPosition().y, 1.5f, 0.1f) << "beside the trunk: on the yard";
        if (c.stopsAtSide)
            EXPECT_LT(furthest, 58.6f) << "stopped by the trunk's face at x = 59";
        else
            EXPECT_GT(furthest, 61.5f) << "through the plant";
        FreshWorld();
    }
}

// A cloth's world triangles take the faces of the plants its box reaches, in world space, one
// plant after the other, cut at the capacity.
TEST_F(PlantPhysicsTest, ClothTrianglesTakeThePlantsFacesInWorldSpace)
{
    Load({Yard()});
    Plant({{60, 2, 60}, {62, 2, 60}, {90, 2, 90}}, 0.5f, true);
    const Box3 box{{59.0f, 1.5f, 59.0f}, {63.0f, 2.8f, 61.0f}};
    m_World->CollectInBox(box, 1, false, 0xFFFFFFFFu, 0xFFu);
    ASSERT_EQ(Buffers().NumVegetation, 2);
    ClothTriangle tris[64];
    PhysicsTemplateParams cloth{};
    const int32_t n = m_World->GatherClothTriangles(box, tris, 64, cloth);
    ASSERT_EQ(n, 24);
    Box3 span{{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    for (int32_t i = 0; i < n; ++i)
        for (const Vector3& p : tris[i].Vertices)
        {
            span.min =
                Vector3(std::min(span.min.x, p.x), std::min(span.min.y, p.y), std::min(span.min.z, p.z));
            span.max =
                Vector3(std::max(span.max.x, p.x), std::max(span.max.y, p.y), std::max(span.max.z, p.z));
        }
    // The cubes at half size about (60, 2, 60) and (62, 2, 60).
    EXPECT_NEAR(span.min.x, 59.5f, 1e-4f);
    EXPECT_NEAR(span.max.x, 62.5f, 1e-4f);
    EXPECT_NEAR(span.max.y, 2.5f, 1e-4f);
    EXPECT_NEAR(span.max.z, 60.5f, 1e-4f);
    for (const int32_t room : {5, 15})
        EXPECT_EQ(m_World->GatherClothTriangles(box, tris, room, cloth), room) << "cut at the capacity";
}

// Rays of the world's traces at trunks from (59, 1, 59) to (61, 3, 61) and (69, 1, 59) to
// (71, 3, 61): one at them stops at the near face of the first, with its face's normal, whichever
// of the trace forms; one beside them and every ray through plants that nothing collides with
// pass on.
TEST_F(PlantPhysicsTest, RaysStopAtTheFaceOfACollidableTrunkAndPassTheOthers)
{
    const struct Case
    {
        Vector3 start, direction;
        bool collidable;
        bool hits;
        Vector3 at;
        int32_t gathered; // the plants whose box the ray's segment meets
    } cases[] = {
        {{50, 2, 60}, {1, 0, 0}, true, true, {59, 2, 60}, 2}, // at both: the near face of the first
        {{80, 2.5f, 60.5f}, {-1, 0, 0}, true, true, {71, 2.5f, 60.5f}, 2}, // from the other side
        {{60, 10, 60.2f}, {0, -1, 0}, true, true, {60, 3, 60.2f}, 1},      // down onto the top
        {{50, 2, 61.2f}, {1, 0, 0}, true, false, {}, 0},                   // beside them
        {{50, 3.2f, 60}, {1, 0, 0}, true, false, {}, 0},                   // over them
        {{50, 2, 60}, {1, 0, 0}, false, false, {}, 0},                     // plants without collision
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start.x << " " << c.start.y << " " << c.start.z
                                        << (c.collidable ? " collidable" : " not collidable"));
        Load({Yard()});
        Plant({{60, 2, 60}, {70, 2, 60}}, 1.0f, c.collidable);
        Vector3 normal;
        TraceResult r;
        r.Normal = &normal;
        // Short of the yard's floor, so only the plants can stop the ray.
        const float length = c.direction.y < 0.0f ? 8.5f : 30.0f;
        Vegetation::Instance* found[4];
        EXPECT_EQ(m_World->m_Vegetation->CollectRayInstancesOnSegment(c.start, c.start + c.direction * length,
                                                                      1, found, 4),
                  c.gathered);
        TWorldTraceCollision& tracer = m_World->m_Tracer[0];
        ASSERT_EQ(tracer.TraceRay(c.start, c.direction, length, 3, r, nullptr, nullptr), c.hits);
        Vector3 blocked;
        EXPECT_EQ(
            tracer.TraceRayFiltered(c.start, c.direction, length, 3, 1, nullptr, &blocked, nullptr, nullptr),
            c.hits);
        if (c.hits)
        {
            EXPECT_NEAR((r.Position - c.at).GetLength(), 0.0f, 1e-4f);
            EXPECT_NEAR((blocked - c.at).GetLength(), 0.0f, 1e-4f);
            EXPECT_NEAR(normal.Dot(c.direction), -1.0f, 1e-4f) << "the face turned to the ray";
            EXPECT_EQ(r.HitNode, nullptr);
            EXPECT_EQ(r.HitObject, nullptr);
        }
        FreshWorld();
    }
}

} // namespace
} // namespace Vesk
