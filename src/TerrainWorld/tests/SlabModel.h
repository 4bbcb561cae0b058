// A slab model for decal and state tests: a box of 8 by 1 by 8 with a collision mesh.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "Math/Vector3.h"
#include "mesh/ModelWriters.h"

namespace Vesk::test
{

// A box of 8 by 1 by 8 round its origin, with a collision mesh of its twelve faces facing out.
inline writers::Bytes SlabFile()
{
    const std::array<float, 3> lo{-4.0f, -0.5f, -4.0f}, hi{4.0f, 0.5f, 4.0f};
    std::vector<std::array<float, 3>> v;
    for (int i = 0; i < 8; ++i)
        v.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    auto at = [&](uint16_t i) { return Vector3(v[i][0], v[i][1], v[i][2]); };
    const uint16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    std::vector<std::array<uint16_t, 3>> faces;
    for (const auto& q : quads)
        for (std::array<uint16_t, 3> t : {std::array<uint16_t, 3>{q[0], q[1], q[2]}, {q[0], q[2], q[3]}})
        {
            if ((at(t[1]) - at(t[0])).Cross(at(t[2]) - at(t[0])).Dot(at(t[0])) < 0.0f)
                std::swap(t[1], t[2]);
            faces.push_back(t);
        }
    writers::ModelDesc desc;
    writers::ModelMeshDesc mesh;
    mesh.name = "slab";
    writers::AppendBox(mesh, lo, hi);
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {}});
    desc.meshes = {mesh};
    desc.hasBox = true;
    desc.box = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    desc.collisionSets = {{{"slab", 3, writers::CollisionMeshBytes(v, faces)}}};
    return writers::ModelFile(desc);
}

} // namespace Vesk::test
