// The triangle-mesh geometry: indexed triangles (16-bit vertex indices), optional per-face
// normals and material ids, and a linear collision tree over the faces. A standard mesh has a
// leaf per face; a hybrid mesh groups up to 16 faces per leaf and keeps the groups as two flat
// arrays (HbIndices, HbTriangles). The mesh records which arrays it owns, so that it can share
// the vertices and faces of a render mesh without copying them.
#pragma once

#include "Collision/Collision.h"

#include <cstddef>
#include <cstdint>

namespace Vesk
{

class CollisionTree;

enum : uint32_t
{
    COLMESH_FLAG_HYBRID = 0x04,
    COLMESH_FLAG_NOLEAF = 0x08,
    COLMESH_FLAG_NOTREE = 0x10,
    COLMESH_FLAG_OWN_FACES = 0x20,
    COLMESH_FLAG_OWN_VERTS = 0x40,
    COLMESH_FLAG_OWN_MATIDS = 0x80,
};

inline constexpr uint32_t COLMESH_CHUNK_TREE = 0x45525443;     // 'CTRE'
inline constexpr uint32_t COLMESH_CHUNK_MATERIAL = 0x44494D43; // 'CMID'
inline constexpr uint32_t COLMESH_HEADER_SIZE = 32;            // flags word and 28 bytes not read
inline constexpr uint32_t COLMESH_DEFAULT_RULES = 34;          // variance + vertex mean
inline constexpr uint32_t COLMESH_MAX_GROUP = 16;

struct CollisionGeomMesh : CollisionGeom
{
    CollisionGeomMesh();
    ~CollisionGeomMesh();
    CollisionGeomMesh(const CollisionGeomMesh&) = delete;
    CollisionGeomMesh& operator=(const CollisionGeomMesh&) = delete;

    // Builds over the caller's arrays (not copied, not owned). rules 0 means 34.
    bool Create(int32_t numFaces, const uint16_t* faces, int32_t numVerts, const Vector3* verts, bool hybrid,
                bool noLeaf, uint32_t rules);
    bool CreateStandartMesh(int32_t numFaces, const Vector3* verts, const uint16_t* faces, bool noLeaf,
                            uint32_t rules);
    bool CreateHybridMesh(int32_t numFaces, const Vector3* verts, const uint16_t* faces, bool noLeaf,
                          uint32_t rules);
    // Reads a model file's collision chunk of `size` bytes. Every block, count, index and link
    // is checked against the chunk; a broken chunk is refused with a warning and leaves the
    // mesh released (false).
    bool Load(const uint8_t* chunkData, size_t size);
    void ReleaseThis();
    void ComputeFaceNormals();
    void SetVerticesPtr(const Vector3* verts, int32_t count);
    void SetFacesPtr(const uint16_t* faces, int32_t count);
    void SetFacesOwned(bool owned);
    void CreateFacesMatID();
    void RemoveFacesMatID();
    int32_t GetMemorySize() const;

    bool IsHybrid() const { return (Flags & COLMESH_FLAG_HYBRID) != 0; }
    bool IsNoLeaf() const { return (Flags & COLMESH_FLAG_NOLEAF) != 0; }
    bool HasNoTree() const { return (Flags & COLMESH_FLAG_NOTREE) != 0; }

    int32_t NumVerts = 0;
    int32_t NumFaces = 0;
    CollisionTree* Tree = nullptr; // owned; a CollisionTreeNoLeaf when flag 0x08, else Std
    int32_t NumHbLeaves = 0;
    int32_t NumHbPrimitives = 0;
    uint16_t* HbIndices = nullptr;   // owned: face permutation, groups contiguous
    uint32_t* HbTriangles = nullptr; // owned: (count - 1) | first << 4 per group
    Vector3* FaceNormals = nullptr;  // owned when set
    uint8_t* FacesMatID = nullptr;   // owned when flag 0x80
    int32_t DefaultMatID = 0;
    const void* SourceMesh = nullptr;
    void* const* SurfaceMaterials = nullptr;
    const uint8_t* RayFaceEnabled = nullptr; // a face whose byte is 0 is ignored by ray queries
    void* UserData = nullptr;
    uint32_t Flags = 0;
    const uint16_t* Faces = nullptr; // 3 per face
    const Vector3* Verts = nullptr;
    // What a loaded tree and face block need of arrays that the owner supplies later: queries
    // answer nothing while NumFaces or NumVerts is below these.
    int32_t FacesNeeded = 0;
    int32_t VertsNeeded = 0;

    bool ArraysCoverTree() const { return NumFaces >= FacesNeeded && NumVerts >= VertsNeeded; }

private:
    bool LoadFail();
};

} // namespace Vesk
