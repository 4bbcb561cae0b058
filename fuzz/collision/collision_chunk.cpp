// Loads an arbitrary collision chunk; a chunk that loads with its own vertices and faces is
// then queried, so every link and index it carries is walked.
#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    std::vector<uint8_t> chunk(data, data + size); // exactly the bytes given
    CollisionGeomMesh mesh;
    if (!mesh.Load(chunk.data(), chunk.size()))
        return 0;
    const bool own = (mesh.Flags & COLMESH_FLAG_OWN_VERTS) && (mesh.Flags & COLMESH_FLAG_OWN_FACES);
    if (!own)
        return 0;
    CollisionObject obj{&mesh, nullptr, nullptr, nullptr};
    uint32_t list[64];
    const float box[6] = {-1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f};
    CollideAABBMesh(box, &obj, list, 64);
    CollideOBBMesh(Vector3(1e6f, 1e6f, 1e6f), nullptr, &obj, list, 64);
    RayHit hits[8];
    CollideRayMesh(Vector3(0, 100, 0), Vector3(0, -1, 0), 1e8f, &obj, hits, 8);
    TestRayMesh(Vector3(0.1f, -100, 0.2f), Vector3(0, 1, 0), 3.40282347e38f, &obj, hits);
    SphereCollider sphere;
    sphere.m_Faces = mesh.Faces;
    sphere.m_Verts = mesh.Verts;
    sphere.Collide(Vector3(0, 0, 0), 50.0f, &obj, list, 64);
    return 0;
}
