// Per-bone collision shapes of a skinned mesh: each entry binds a triangle mesh to one bone, so
// that rays and boxes can be tested against an animated character and the hit reported by bone
// code (a four-character code such as 'HEAD' or 'TORS'). The shapes are given in the space that
// the bone matrix maps to the model: entry e is placed in the world by
// M(e) = bone matrix of its bone x world matrix.
//
// Each user points m_SkeletonContext and m_WorldTransform at its instance before it queries.
#pragma once

#include "Collision/CollisionMesh.h"
#include "Math/Vector4.h"

#include <cstdint>

namespace Vesk
{

class Skeleton;
class SkeletonContext;

enum : uint32_t
{
    SKELCOL_RAY_ANY = 0x1,     // true at the first entry hit; the hit record is not written
    SKELCOL_RAY_CLOSEST = 0x2, // the hit nearest the ray's origin
    // neither: the first hit in the order table
};

class SkeletonCollision
{
public:
    static constexpr int32_t MAX_BONES = 24;

    struct Entry
    {
        int32_t BoneIndex = 0;
        const void* BoneRecord = nullptr; // the skeleton's bone record
        uint32_t BoneCode = 0;
        CollisionGeomMesh Collision; // faces of 16-bit vertex indices, vertices in skinning space
    };

    struct HitInfo
    {
        Vector3 Point;
        uint32_t BoneCode;
    };

    SkeletonCollision();
    ~SkeletonCollision();
    SkeletonCollision(const SkeletonCollision&) = delete;
    SkeletonCollision& operator=(const SkeletonCollision&) = delete;

    // Makes room for capacity entries (at most MAX_BONES) bound to the skeleton's bones. False
    // when the room cannot be had.
    bool Create(Skeleton* skeleton, int32_t capacity);
    // The next entry for a bone of the skeleton, for its collision mesh to be loaded into; null
    // when the entries are full or the bone index is not one of the skeleton's.
    Entry* AddEntry(int32_t boneIndex, uint32_t boneCode);
    // Removes the last entry added (its mesh failed to load).
    void RemoveLastEntry();

    bool RayTest(const Vector3& origin, const Vector3& direction, float length, HitInfo& hit, uint32_t flags) const;
    bool BoxTest(const Vector3& halfExtents, const Matrix4& boxMatrix, uint32_t& boneCode) const;
    // The bone index of the first entry with the code, or VESK_INVALID.
    int32_t FindBoneByCode(uint32_t code) const;

    Skeleton* m_Skeleton = nullptr;
    Entry* m_Entries = nullptr;
    int32_t m_NumBones = 0;
    uint8_t m_Order[MAX_BONES]; // entry indices in the order of the ordered ray test
    SkeletonContext* m_SkeletonContext = nullptr;
    const Matrix4* m_WorldTransform = nullptr;

private:
    // M(e); false when the entry's bone has no matrix in the current context.
    bool Placement(const Entry& entry, Matrix4& out) const;
    // The world point of a hit on the entry's face at barycentric (u, v).
    static Vector3 HitPoint(const Entry& entry, const Matrix4& placement, uint32_t face, float u, float v);

    int32_t m_Capacity = 0;
};

} // namespace Vesk
