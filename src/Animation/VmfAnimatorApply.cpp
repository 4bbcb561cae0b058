// Writing the blend of an instance's running animations into the current pose of its skeletons'
// bones and its model's animated meshes: each contribution is mixed into what the earlier ones
// left, by its share of the weight so far, so positions and scales end as the weighted mean.
#include "Animation/VmfAnimator.h"

#include "Animation/AnimationTrack.h"
#include "Animation/Skeleton.h"
#include "Core/Log.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelRef.h"

#include <bit>
#include <climits>
#include <type_traits>

namespace Vesk
{
namespace
{

// Key hints of one slot during one pass: read from and stored back into its run while it has
// room, else none (bone curves then start from the frame before the time).
class HintCursor
{
public:
    HintCursor(uint16_t* run, int32_t size, bool fresh, float time)
        : m_Run(run), m_Size(run != nullptr ? size : 0), m_Fresh(fresh), m_Fallback(int32_t(time) - 1)
    {
    }
    bool HasRun() const { return m_Run != nullptr; }
    // The hint for the next entry (bones fall back on the frame, meshes on none).
    int32_t Next(bool bone) const
    {
        if (m_Index < m_Size)
            return m_Fresh ? -1 : int32_t(m_Run[m_Index]);
        return bone && m_Run == nullptr ? m_Fallback : -1;
    }
    void Store(int32_t key)
    {
        if (m_Index < m_Size)
            m_Run[m_Index] = uint16_t(key);
        ++m_Index;
    }

private:
    uint16_t* m_Run;
    int32_t m_Size;
    bool m_Fresh;
    int32_t m_Fallback;
    int32_t m_Index = 0;
};

// Mixes a sample of weight w into a value that holds weight c so far.
void Mix(Vector3& value, const Vector3& sample, float c, float w)
{
    if (c == 0.0f)
        value = sample;
    else
        value += (sample - value) * (w / (c + w));
}

void Mix(Quaternion& value, const Quaternion& sample, float c, float w)
{
    if (c == 0.0f)
        value = sample;
    else
        Slerp(value, value, sample, w / (c + w));
}

// One curve or track's contribution at time t: sampled (from its hint) and mixed into the value;
// a missing source is skipped but keeps its place in the hint run.
template <class Source, class Value>
void Contribute(const Source* source, Value& value, float t, float c, float w, bool bone, HintCursor& hints)
{
    int32_t hint = hints.Next(bone);
    if (source != nullptr)
    {
        Value sample = value;
        if constexpr (std::is_same_v<Value, Quaternion>)
            hint = source->EvaluateQuat(t, sample, hint);
        else
            hint = source->EvaluateVector3(t, sample, hint);
        Mix(value, sample, c, w);
    }
    hints.Store(hint);
}

void ApplyBone(Skeleton::Bone& bone, float t, float w, HintCursor& hints)
{
    const float c = bone.m_BlendWeight;
    Contribute(bone.m_PositionCurve, bone.m_Position, t, c, w, true, hints);
    Contribute(bone.m_RotationCurve, bone.m_Rotation, t, c, w, true, hints);
    bone.m_BlendWeight = c + w;
}

void ApplyMesh(Mesh& mesh, float t, float w, HintCursor& hints)
{
    // The mesh's blend word holds the weight mixed in so far (0 after ResetTrackState).
    const float c = std::bit_cast<float>(mesh.m_BlendWord);
    Contribute(mesh.m_PositionTrack, mesh.m_Position, t, c, w, false, hints);
    Contribute(mesh.m_RotationTrack, mesh.m_Rotation, t, c, w, false, hints);
    Contribute(mesh.m_ScaleTrack, mesh.m_Scale, t, c, w, false, hints);
    mesh.m_BlendWord = std::bit_cast<uint32_t>(c + w);
}

} // namespace

void BlendMeshPose(Mesh& mesh, float time, float weight)
{
    HintCursor none(nullptr, 0, false, time);
    ApplyMesh(mesh, time, weight, none);
}

void VmfAnimator::Context::Apply(const BlenderContainer* containers, VmfModelRef* model)
{
    ApplyBlend(INT_MAX, containers, model);
}

void VmfAnimator::Context::ApplyLod(int32_t level, const BlenderContainer* containers, VmfModelRef* model)
{
    ApplyBlend(level, containers, model);
}

void VmfAnimator::Context::ApplyBlend(int32_t level, const BlenderContainer* containers, VmfModelRef* model)
{
    VESK_ASSERT(m_Animator);
    VESK_ASSERT(model);
    if (m_Animator == nullptr || model == nullptr || containers == nullptr)
        return;
    for (int32_t b = 0; b < m_NumBlenders; ++b)
    {
        BlenderContext& bc = m_BlenderContexts[b];
        if (!bc.m_Active)
            continue;
        const BlenderContainer& container = containers[b];
        for (AnimSlot* s = bc.AnimsStart; s != nullptr; s = s->m_Next)
        {
            const float w = s->m_EffectiveWeight;
            if (!(w > 0.0f))
                continue;
            const float t = s->m_Time;
            HintCursor hints(s->m_Hints, bc.m_HintsPerSlot, s->m_HintsValid == -1, t);
            for (int32_t e = 0; e < container.m_NumSkeletons; ++e)
            {
                const BlenderContainer::SkeletonEntry& entry = container.m_Skeletons[e];
                for (int32_t i = 0; i < entry.m_NumBones; ++i)
                {
                    Skeleton::Bone* bone = entry.m_Skeleton->GetBone(entry.m_BoneIDs[i]);
                    if (bone == nullptr || int32_t(bone->m_Level) > level)
                        continue;
                    ApplyBone(*bone, t, w, hints);
                }
            }
            for (int32_t i = 0; i < container.m_NumAnimMeshes; ++i)
                if (container.m_MeshIDs[i] < model->GetNumMeshes())
                    ApplyMesh(*model->GetMesh(0, container.m_MeshIDs[i]), t, w, hints);
            if (hints.HasRun())
                s->m_HintsValid = 1;
        }
    }
}

} // namespace Vesk
