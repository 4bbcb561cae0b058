// The collision mesh of a box for models made by the writers: 8 corners and 12 faces, each face
// wound so that its normal (v1 - v0) x (v2 - v0) points out of the box; and the model file of a
// solid box (one mesh "box" with that collision mesh as its one collision set).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mesh/ModelWriters.h"

namespace Vesk::support
{

inline void BoxCollision(const std::array<float, 3>& lo, const std::array<float, 3>& hi,
                         std::vector<std::array<float, 3>>& verts, std::vector<std::array<uint16_t, 3>>& faces)
{
    for (int i = 0; i < 8; ++i)
        verts.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    const int quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    const float centre[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    for (const auto& q : quads)
    {
        for (const auto& tri : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}})
        {
            const auto& a = verts[size_t(tri[0])];
            const auto& b = verts[size_t(tri[1])];
            const auto& c = verts[size_t(tri[2])];
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const float out = n[0] * (a[0] - centre[0]) + n[1] * (a[1] - centre[1]) + n[2] * (a[2] - centre[2]);
            if (out >= 0.0f)
                faces.push_back({uint16_t(tri[0]), uint16_t(tri[1]), uint16_t(tri[2])});
            else
                faces.push_back({uint16_t(tri[0]), uint16_t(tri[2]), uint16_t(tri[1])});
        }
    }
}

// A model file of a box from -half to half on every axis that answers ray and collision queries.
inline auto SolidBoxModel(float half)
{
    writers::ModelDesc desc;
    writers::ModelMeshDesc mesh;
    mesh.name = "box";
    writers::AppendBox(mesh, {-half, -half, -half}, {half, half, half});
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {}});
    desc.meshes = {mesh};
    desc.hasBox = true;
    desc.box = {-half, -half, -half, half, half, half};
    std::vector<std::array<float, 3>> verts;
    std::vector<std::array<uint16_t, 3>> faces;
    BoxCollision({-half, -half, -half}, {half, half, half}, verts, faces);
    desc.collisionSets = {{writers::CollisionShapeDesc{"box", 3, writers::CollisionMeshBytes(verts, faces)}}};
    return writers::ModelFile(desc);
}

} // namespace Vesk::support
