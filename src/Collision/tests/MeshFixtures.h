// Test meshes and a writer of collision chunks ('CTRE' tree body, 'CMID' materials) that
// turns an in-memory mesh back into the file form, so fixtures and corrupted variants can be
// made without any outside data.
#pragma once

#include "Collision/CollisionMesh.h"
#include "Collision/CollisionTree.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace Vesk::test
{

// Each face is three 16-bit indices into verts, so a mesh can address at most 65536 vertices.
// NumFaces ignores an incomplete last triple.
struct MeshData
{
    std::vector<Vector3> verts;
    std::vector<uint16_t> faces;
    int32_t NumFaces() const { return static_cast<int32_t>(faces.size() / 3); }
};

// A soup of small random triangles inside [-10, 10]^3.
inline MeshData RandomSoup(uint32_t seed, int count, float size = 2.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-10.0f, 10.0f), off(-size, size);
    MeshData m;
    for (int i = 0; i < count; ++i)
    {
        const Vector3 c(pos(rng), pos(rng), pos(rng));
        for (int k = 0; k < 3; ++k)
        {
            // Triangles share no vertices, so indices run 0, 1, 2 and on, and count may reach
            // 21845 before they outgrow 16 bits. A corner may lie up to size outside the cube that
            // holds the centre c.
            m.verts.push_back(c + Vector3(off(rng), off(rng), off(rng)));
            m.faces.push_back(static_cast<uint16_t>(m.verts.size() - 1));
        }
    }
    return m;
}

// A height field of (n x n) quads, two triangles each, front faces up (+y).
inline MeshData Terrain(uint32_t seed, int n, float cell = 1.0f, float bumps = 0.5f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> h(-bumps, bumps);
    MeshData m;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            m.verts.emplace_back(static_cast<float>(x) * cell, h(rng), static_cast<float>(z) * cell);
    // Vertices are numbered row by row: with n = 20 a row has 21 of them, so x 3, z 2 is number
    // 45. The last number fits 16 bits up to n = 255.
    auto id = [n](int x, int z) { return static_cast<uint16_t>(z * (n + 1) + x); };
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
        {
            const uint16_t a = id(x, z), b = id(x + 1, z), c = id(x, z + 1), d = id(x + 1, z + 1);
            // On a flat cell (c - a) x (b - a) points to +y, and b, c, d winds the same way.
            // Swapping two indices would turn a face down.
            m.faces.insert(m.faces.end(), {a, c, b, b, c, d});
        }
    return m;
}

class ByteWriter
{
public:
    // Appends the raw bytes of v in the machine's own byte order. Exactly sizeof(T) bytes go out,
    // so callers name T where the expression's type could differ from the field's width.
    template <typename T> void Put(T v)
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        bytes.insert(bytes.end(), b, b + sizeof(T));
    }
    void PutVec(const Vector3& v)
    {
        Put(v.x);
        Put(v.y);
        Put(v.z);
    }
    std::vector<uint8_t> bytes;
};

// The tree body of a built tree: node indices in place of addresses.
inline std::vector<uint8_t> TreeBody(const CollisionGeomMesh& mesh)
{
    ByteWriter w;
    if (mesh.IsNoLeaf())
    {
        // No null test is needed here: a mesh that gets no tree does not keep the no-leaf flag
        // either, so it takes the other branch and writes a node count of 0.
        const auto* t = static_cast<const CollisionTreeNoLeaf*>(mesh.Tree);
        const auto* nodes = t->GetNodes();
        w.Put<uint32_t>(t->GetNumNodes());
        for (uint32_t i = 0; i < t->GetNumNodes(); ++i)
        {
            const auto& n = nodes[i];
            w.PutVec(n.m_Center);
            w.PutVec(n.m_Extents);
            // Bit 0 marks a positive leaf and bit 1 a negative one; they tell whether the matching
            // word below is a primitive or a node index. The root of the three-box tree writes
            // flags 2, then words 1 and 2.
            uint8_t flags = static_cast<uint8_t>((n.HasPosLeaf() ? 1 : 0) | (n.HasNegLeaf() ? 2 : 0));
            w.Put(flags);
            w.Put<uint32_t>(n.HasPosLeaf() ? LeafPrimitive(n.m_PosData)
                                           : static_cast<uint32_t>(n.GetPos() - nodes));
            w.Put<uint32_t>(n.HasNegLeaf() ? LeafPrimitive(n.m_NegData)
                                           : static_cast<uint32_t>(n.GetNeg() - nodes));
        }
    }
    else
    {
        const auto* t = static_cast<const CollisionTreeStd*>(mesh.Tree);
        const auto* nodes = t ? t->GetNodes() : nullptr;
        w.Put<uint32_t>(t ? t->GetNumNodes() : 0);
        for (uint32_t i = 0; t && i < t->GetNumNodes(); ++i)
        {
            const auto& n = nodes[i];
            w.PutVec(n.m_Center);
            w.PutVec(n.m_Extents);
            w.Put<uint8_t>(n.IsLeaf() ? 1 : 0);
            // One index is enough for an inner node, because its negative child sits right after
            // the positive one.
            w.Put<uint32_t>(n.IsLeaf() ? n.GetPrimitive() : static_cast<uint32_t>(n.GetPos() - nodes));
        }
    }
    return w.bytes;
}

struct ChunkOptions
{
    bool verts = true;
    bool faces = true;
    int materialMode = -1; // -1: no 'CMID'; 1: default id; 0: per-face ids
    uint8_t materialId = 0;
};

// The collision chunk of a built mesh.
inline std::vector<uint8_t> WriteChunk(const CollisionGeomMesh& mesh, const ChunkOptions& opt = {})
{
    ByteWriter w;
    // Only the flags for the tree's shape come from the mesh. The ownership bits follow opt, since
    // in the chunk they announce which arrays are present.
    uint32_t flags = mesh.Flags & (COLMESH_FLAG_HYBRID | COLMESH_FLAG_NOLEAF | COLMESH_FLAG_NOTREE);
    if (opt.verts)
        flags |= COLMESH_FLAG_OWN_VERTS;
    if (opt.faces)
        flags |= COLMESH_FLAG_OWN_FACES;
    w.Put(flags);
    for (int i = 0; i < 28; ++i)
        w.Put<uint8_t>(0);
    if (opt.verts)
    {
        w.Put<int32_t>(mesh.NumVerts);
        for (int32_t i = 0; i < mesh.NumVerts; ++i)
            w.PutVec(mesh.Verts[i]);
    }
    if (opt.faces)
    {
        w.Put<int32_t>(mesh.NumFaces);
        for (int32_t i = 0; i < mesh.NumFaces * 3; ++i)
            w.Put<uint16_t>(mesh.Faces[i]);
    }
    const std::vector<uint8_t> body = TreeBody(mesh);
    w.Put<uint32_t>(COLMESH_CHUNK_TREE);
    // The size counts the tree body alone, not the hybrid arrays written after it. Five standard
    // nodes give 4 + 5 * 29 = 149 bytes.
    w.Put<uint32_t>(static_cast<uint32_t>(body.size()));
    w.bytes.insert(w.bytes.end(), body.begin(), body.end());
    if (mesh.IsHybrid())
    {
        w.Put<int32_t>(mesh.NumHbLeaves);
        w.Put<int32_t>(mesh.NumHbPrimitives);
        for (int32_t i = 0; i < mesh.NumHbLeaves; ++i)
            w.Put<uint32_t>(mesh.HbTriangles[i]);
        for (int32_t i = 0; i < mesh.NumHbPrimitives; ++i)
            w.Put<uint16_t>(mesh.HbIndices[i]);
    }
    if (opt.materialMode >= 0)
    {
        ByteWriter m;
        m.Put<uint32_t>(static_cast<uint32_t>(mesh.NumFaces));
        m.Put<uint8_t>(static_cast<uint8_t>(opt.materialMode));
        // Mode 1 stores one id for the whole mesh, a body of 6 bytes; otherwise there is one byte
        // per face, 5 + NumFaces bytes in all. Those ids cycle through 0 to 6, so face 7 gets 0
        // again.
        if (opt.materialMode == 1)
            m.Put<uint8_t>(opt.materialId);
        else
            for (int32_t i = 0; i < mesh.NumFaces; ++i)
                m.Put<uint8_t>(static_cast<uint8_t>(i % 7));
        w.Put<uint32_t>(COLMESH_CHUNK_MATERIAL);
        w.Put<uint32_t>(static_cast<uint32_t>(m.bytes.size()));
        w.bytes.insert(w.bytes.end(), m.bytes.begin(), m.bytes.end());
    }
    return w.bytes;
}

} // namespace Vesk::test
