// Skeleton collision: ray and box queries against per-bone meshes placed by an instance's bone
// matrices, through the collision library's mesh colliders.
#include "MeshSystem/SkeletonCollision.h"

#include "Animation/Skeleton.h"
#include "Collision/MeshCollider.h"
#include "Core/AssertText.h"
#include "Core/Memory.h"
#include "Core/Types.h"

#include <new>

namespace Vesk
{

// Fills the order table with the identity, so the ordered ray test visits entries in the order
// they were added until a user rewrites m_Order.
SkeletonCollision::SkeletonCollision()
{
    for (int32_t i = 0; i < MAX_BONES; ++i)
        m_Order[i] = uint8_t(i);
}

// The meshes of the filled entries are released while the array that holds them still exists; the
// array goes last.
SkeletonCollision::~SkeletonCollision()
{
    for (int32_t i = 0; i < m_NumBones; ++i)
        m_Entries[i].Collision.ReleaseThis();
    if (m_Entries != nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("SkeletonCollision::~SkeletonCollision");
        delete[] m_Entries;
    }
}

// Works once per object: a second call finds m_Entries set and returns false. The array is not
// resized afterwards, so a pointer handed out by AddEntry stays good until the destructor runs.
bool SkeletonCollision::Create(Skeleton* skeleton, int32_t capacity)
{
    VESK_ASSERT_TEXT(m_Entries == NULL, "m_Entries==NULL");
    if (m_Entries != nullptr || skeleton == nullptr || capacity <= 0)
        return false;
    // Entry indices have to fit the MAX_BONES slots of m_Order, so a request for 30 entries gets
    // 24.
    if (capacity > MAX_BONES)
        capacity = MAX_BONES;
    VESK_MARK_ALLOCATION_SITE("SkeletonCollision::Create");
    m_Entries = new (std::nothrow) Entry[size_t(capacity)];
    if (m_Entries == nullptr)
        return false;
    m_Skeleton = skeleton;
    m_Capacity = capacity;
    m_NumBones = 0;
    return true;
}

SkeletonCollision::Entry* SkeletonCollision::AddEntry(int32_t boneIndex, uint32_t boneCode)
{
    // m_Entries is tested first because Create sets m_Skeleton together with it; without entries
    // there is no skeleton to ask for the bone.
    if (m_Entries == nullptr || m_NumBones >= m_Capacity || m_Skeleton->GetBone(boneIndex) == nullptr)
        return nullptr;
    Entry& entry = m_Entries[m_NumBones++];
    entry.BoneIndex = boneIndex;
    entry.BoneRecord = m_Skeleton->GetBone(boneIndex);
    entry.BoneCode = boneCode;
    return &entry;
}

void SkeletonCollision::RemoveLastEntry()
{
    // The freed slot is the next one AddEntry hands out, and AddEntry overwrites its index, record
    // and code.
    if (m_NumBones > 0)
        m_Entries[--m_NumBones].Collision.ReleaseThis();
}

bool SkeletonCollision::Placement(const Entry& entry, Matrix4& out) const
{
    // The context is read without a null test here, so the public queries check it and the world
    // matrix before they call.
    const SkeletonContext* context = m_SkeletonContext;
    if (context->m_BonesTM == nullptr || entry.BoneIndex < 0 || entry.BoneIndex >= context->GetNumMatrices())
        return false;
    MultiplyAffine(out, context->m_BonesTM[entry.BoneIndex], *m_WorldTransform);
    return true;
}

// Moves the three corners to world space and blends them by the weights 1-u-v, u and v. With u =
// 0.25 and v = 0.5 the point is 0.25a + 0.25b + 0.5c.
Vector3 SkeletonCollision::HitPoint(const Entry& entry, const Matrix4& placement, uint32_t face, float u, float v)
{
    const uint16_t* corners = entry.Collision.Faces + size_t(face) * 3;
    const Vector3* verts = entry.Collision.Verts;
    const Vector3 a = placement.TransformPoint(verts[corners[0]]);
    const Vector3 b = placement.TransformPoint(verts[corners[1]]);
    const Vector3 c = placement.TransformPoint(verts[corners[2]]);
    return a * (1.0f - u - v) + b * u + c * v;
}

bool SkeletonCollision::RayTest(const Vector3& origin, const Vector3& direction, float length, HitInfo& hit,
                                uint32_t flags) const
{
    VESK_ASSERT_TEXT(m_SkeletonContext && m_WorldTransform, "m_SkeletonContext && m_WorldTransform");
    if (m_SkeletonContext == nullptr || m_WorldTransform == nullptr)
        return false;
    Matrix4 placement;
    // The object keeps the address of placement, so Placement has to fill the matrix for an entry
    // before the collision call reads it.
    CollisionObject object{nullptr, &placement, nullptr, nullptr};
    RayHit rayHit{};
    // This flag is tested first and so wins when both flags are given.
    if (flags & SKELCOL_RAY_ANY)
    {
        for (int32_t i = 0; i < m_NumBones; ++i)
        {
            object.Geom = &m_Entries[i].Collision;
            if (Placement(m_Entries[i], placement) && CollideRayMesh(origin, direction, length, &object, &rayHit, 1) > 0)
                return true;
        }
        return false;
    }
    if (!(flags & SKELCOL_RAY_CLOSEST))
    {
        // The order table holds every entry of a full collision too.
        const int32_t n = m_NumBones < MAX_BONES ? m_NumBones : MAX_BONES;
        for (int32_t k = 0; k < n; ++k)
        {
            // Only the first n slots are read, and a slot naming an entry that is not filled is
            // skipped. A custom order therefore has to keep the filled indices in its first
            // m_NumBones slots.
            if (m_Order[k] >= m_NumBones)
                continue;
            const Entry& entry = m_Entries[m_Order[k]];
            object.Geom = const_cast<CollisionGeomMesh*>(&entry.Collision);
            if (!Placement(entry, placement) || CollideRayMesh(origin, direction, length, &object, &rayHit, 1) == 0)
                continue;
            hit.Point = HitPoint(entry, placement, rayHit.mFaceID, rayHit.mU, rayHit.mV);
            hit.BoneCode = entry.BoneCode;
            return true;
        }
        return false;
    }
    // A miss in this mode leaves VESK_INVALID in the code, while a miss in the ordered mode leaves
    // the record untouched.
    hit.BoneCode = VESK_INVALID;
    bool found = false;
    float best = 0.0f;
    for (int32_t i = 0; i < m_NumBones; ++i)
    {
        const Entry& entry = m_Entries[i];
        object.Geom = const_cast<CollisionGeomMesh*>(&entry.Collision);
        if (!Placement(entry, placement) || !TestRayMesh(origin, direction, length, &object, &rayHit))
            continue;
        const Vector3 point = HitPoint(entry, placement, rayHit.mFaceID, rayHit.mU, rayHit.mV);
        // Squared distances order hits as distances do, without a root: 9 beats 16 as 3 beats 4.
        // On a tie the earlier entry stays.
        const float d2 = (point - origin).GetSquaredLength();
        if (!found || d2 < best)
        {
            found = true;
            best = d2;
            hit.Point = point;
            hit.BoneCode = entry.BoneCode;
        }
    }
    return found;
}

bool SkeletonCollision::BoxTest(const Vector3& halfExtents, const Matrix4& boxMatrix, uint32_t& boneCode) const
{
    VESK_ASSERT_TEXT(m_SkeletonContext && m_WorldTransform, "m_SkeletonContext && m_WorldTransform");
    if (m_SkeletonContext == nullptr || m_WorldTransform == nullptr)
        return false;
    Matrix4 placement;
    CollisionObject object{nullptr, &placement, nullptr, nullptr};
    for (int32_t i = 0; i < m_NumBones; ++i)
    {
        const Entry& entry = m_Entries[i];
        object.Geom = const_cast<CollisionGeomMesh*>(&entry.Collision);
        uint32_t face = 0;
        // Entries are tried in storage order, not by m_Order, and the first overlap ends the
        // search. On a miss boneCode keeps the caller's value.
        if (Placement(entry, placement) && CollideOBBMesh(halfExtents, &boxMatrix, &object, &face, 1) > 0)
        {
            boneCode = entry.BoneCode;
            return true;
        }
    }
    return false;
}

int32_t SkeletonCollision::FindBoneByCode(uint32_t code) const
{
    for (int32_t i = 0; i < m_NumBones; ++i)
    {
        if (m_Entries[i].BoneCode == code)
            return m_Entries[i].BoneIndex;
    }
    return int32_t(VESK_INVALID);
}

} // namespace Vesk
