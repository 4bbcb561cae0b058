// The bone cloth transformer: bones paired with their nearest cloth vertices at Init, and each
// paired vertex's motion (position and its frame of tangent and normal) turned into its bone's
// transform after the cloth's step.
#include "TerrainWorld/BoneClothTransformer.h"

#include <cstring>
#include <strings.h>

#include "Animation/Skeleton.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "TerrainWorld/NodeClothController.h"

namespace Vesk
{

namespace
{

Vector3 V3(const float* f)
{
    return Vector3(f[0], f[1], f[2]);
}

// Rows: tangent, normal, tangent x normal, position (with 1).
Matrix4 VertexFrame(const NodeClothController::RenderVertex& v)
{
    // The order of the cross product fixes the third axis: tangent (1,0,0) and normal (0,1,0) give
    // (0,0,1). Tangent and normal must not be parallel, or that row is zero and the matrix has no
    // inverse, which ComputeBoneTransforms needs of the rest frame.
    const Vector3 t = V3(v.Tangent), n = V3(v.Normal), b = t.Cross(n), p = V3(v.Position);
    Matrix4 m = Matrix4::IDENTITY;
    const Vector3 rows[4] = {t, n, b, p};
    for (int32_t r = 0; r < 4; ++r)
    {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
        m.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    return m;
}

} // namespace

bool BoneClothTransformer::Init(NodeClothController* cloth, SkeletonContext* context, const BoneDesc* bones,
                                int32_t count)
{
    // Both pointers are stored before the bones are bound because FindBone searches the skeleton
    // through m_Context.
    m_ClothCtrl = cloth;
    m_Context = context;
    // Cleared ahead of the checks, so a refused rebind leaves no entries of the former cloth for
    // the compute and apply steps to use.
    m_NumEntries = 0;
    if (cloth == nullptr || context == nullptr)
    {
        LogWarning("WARNING: Cloth: a bone cloth transformer needs a cloth and a model");
        return false;
    }
    const Skeleton* skeleton = context->m_Skeleton;
    if (skeleton == nullptr)
    {
        LogWarning("WARNING: Can't find skeleton at cloth model");
        return false;
    }
    const bool all = count == -1;
    if (all)
        count = skeleton->GetNumBones();
    // Of the negative counts only -1 has a meaning; -2 is refused, as is a positive count without
    // descriptions. A count of 0 passes and binds nothing.
    if (count < 0 || (!all && bones == nullptr && count > 0))
    {
        LogWarning("WARNING: Cloth: %d bone descriptions to bind", count);
        return false;
    }
    const uint32_t n = cloth->GetNumVertexes();
    const NodeClothController::RenderVertex* vertices = cloth->GetRenderVertexes();
    if (n == 0 || vertices == nullptr)
        return false;
    m_BoundVertices = n;
    m_BoundBones = skeleton->GetNumBones();
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t index = all ? i : FindBone(bones[i].Name);
        const Skeleton::Bone* bone = skeleton->GetBone(index);
        if (bone == nullptr)
        {
            LogWarning("WARNING: Cloth: the model's skeleton has no bone <%s>",
                       all || bones[i].Name == nullptr ? "" : bones[i].Name);
            continue;
        }
        const Vector3 rest = bone->m_RestMatrix.GetTranslation();
        uint32_t nearest = 0;
        float best = (V3(vertices[0].Position) - rest).GetSquaredLength();
        // The test is strict, so of two vertices equally near the one with the lower index is
        // kept.
        for (uint32_t v = 1; v < n; ++v)
        {
            const float d = (V3(vertices[v].Position) - rest).GetSquaredLength();
            if (d < best)
            {
                best = d;
                nearest = v;
            }
        }
        // The limit is a squared distance: a vertex 6 units away in x and 8 in y gives 36 + 64 =
        // 100 and still binds. Testing it before the entry limit keeps bones out of reach from
        // taking a slot.
        if (best > MAX_BIND_DISTANCE_SQ)
            continue;
        // A 33rd bone within reach ends the search; the 32 entries already made stay valid and
        // Init still succeeds.
        if (m_NumEntries == MAX_BONES)
        {
            LogWarning("WARNING: Cloth: %d bones follow the cloth; <%s> and the bones after it do not",
                       MAX_BONES, bone->m_Name);
            break;
        }
        Entry& e = m_Entries[m_NumEntries++];
        e.BoneIndex = uint16_t(index);
        e.VertexIndex = uint16_t(nearest);
        e.RestPosition = V3(vertices[nearest].Position);
        // This snapshot is what later motion is measured against, so Init has to run while the
        // cloth lies in the pose that matches the skeleton's rest matrices.
        e.RestFrame = VertexFrame(vertices[nearest]);
        e.Result = Matrix4::IDENTITY;
        e.Flags = 0;
        if (strcasecmp(bone->m_Name, "Cloth_FixedBone") == 0)
            e.Flags |= ENTRY_FIXED;
        else if (strcasecmp(bone->m_Name, "Cloth_XAsixRotate") == 0)
            e.Flags |= ENTRY_X_ROTATE;
    }
    // Also reached when no bone was near enough, so success does not mean that there are entries.
    return true;
}

int32_t BoneClothTransformer::FindBone(const char* name) const
{
    const Skeleton* skeleton = m_Context != nullptr ? m_Context->m_Skeleton : nullptr;
    if (skeleton == nullptr || name == nullptr)
        return -1;
    for (int32_t i = 0; i < skeleton->GetNumBones(); ++i)
    {
        const Skeleton::Bone* bone = skeleton->GetBone(i);
        if (bone != nullptr && std::strcmp(bone->m_Name, name) == 0)
            return i;
    }
    return -1;
}

int32_t BoneClothTransformer::GetBoneIndices(int32_t* out, int32_t max) const
{
    // A negative max makes count negative: the loop does not run and the return turns it into 0.
    const int32_t count = max < m_NumEntries ? max : m_NumEntries;
    for (int32_t i = 0; i < count; ++i)
        out[i] = m_Entries[i].BoneIndex;
    return count > 0 ? count : 0;
}

void BoneClothTransformer::ComputeBoneTransforms()
{
    if (m_ClothCtrl == nullptr || m_Context == nullptr || m_Context->m_Skeleton == nullptr)
        return;
    const Skeleton* skeleton = m_Context->m_Skeleton;
    const NodeClothController::RenderVertex* vertices = m_ClothCtrl->GetRenderVertexes();
    const uint32_t n = m_ClothCtrl->GetNumVertexes();
    if (vertices == nullptr)
        return;
    for (int32_t i = 0; i < m_NumEntries; ++i)
    {
        Entry& e = m_Entries[i];
        // An entry skipped here keeps its previous Result, which ApplyBoneTransforms goes on
        // writing.
        const Skeleton::Bone* bone = skeleton->GetBone(e.BoneIndex);
        // An entry of a cloth or skeleton reloaded since Init may name what is no longer there.
        if (bone == nullptr || e.VertexIndex >= n)
            continue;
        if ((e.Flags & ENTRY_FIXED) != 0)
        {
            e.Result = Matrix4::IDENTITY;
            continue;
        }
        const Matrix4& b = bone->m_RestMatrix;
        Matrix4 bi, biR, biC, inv;
        b.GetInverse(bi);
        // Rest and current frame are both taken relative to the bone. In the product below the
        // bone's part cancels, leaving the change from rest frame to current frame, so a vertex
        // that has not moved gives the identity, apart from rounding.
        bi.Multiply(e.RestFrame, biR);
        bi.Multiply(VertexFrame(vertices[e.VertexIndex]), biC);
        biR.GetInverse(inv);
        inv.Multiply(biC, e.Result);
        if ((e.Flags & ENTRY_X_ROTATE) != 0)
        {
            // Only the x angle of the turn is kept; y, z and the vertex's translation are dropped.
            Quaternion q;
            q.SetFromMatrix(e.Result);
            float x = 0.0f, y = 0.0f, z = 0.0f;
            q.GetEulerAngles(&x, &y, &z);
            q.SetEulerAngles(Vector3(x, 0.0f, 0.0f));
            q.ToMatrix(e.Result);
            // The translation has to be zero before the product below, or it would enter the
            // offset taken from o.
            e.Result.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
            Matrix4 o;
            b.Multiply(e.Result, o);
            // This offset puts the rest position back where the turn moved it from. With a rest
            // position of (0,5,0) and a half turn about x, o lands at (0,-5,0), the offset is
            // (0,10,0), and the bone's origin ends at (0,5,0) again.
            e.Result.SetTranslationPart(b.GetTranslation() - o.GetTranslation());
        }
    }
}

void BoneClothTransformer::ApplyBoneTransforms(bool update)
{
    if (m_ClothCtrl == nullptr || m_Context == nullptr)
        return;
    // Computing overwrites results set through SetEntryResult, so a caller that replaced one must
    // pass false to have it written.
    if (update)
        ComputeBoneTransforms();
    Matrix4* matrices = m_Context->m_BonesTM;
    const int32_t count = m_Context->GetNumMatrices();
    if (matrices == nullptr)
        return;
    // Bones with an index past the context's matrix count are left out, which keeps the writes
    // inside the array.
    auto write = [&]
    {
        for (int32_t i = 0; i < m_NumEntries; ++i)
            if (int32_t(m_Entries[i].BoneIndex) < count)
                matrices[m_Entries[i].BoneIndex] = m_Entries[i].Result;
    };
    if (m_BoneLock != nullptr)
    {
        // Only the copy runs under the lock; the matrix work is already done, so readers wait
        // briefly.
        ScopedSpinLock lock(m_BoneLock);
        write();
    }
    else
        write();
}

} // namespace Vesk
