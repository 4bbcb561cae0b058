// The model cloth: a spring cloth on work slot 1 that poses its model's skeleton after each step,
// and the collision controller that answers the model node's ray queries with the cloth.
#include "TerrainWorld/NodeModelClothController.h"

#include <cmath>

#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Animation/Skeleton.h"
#include "MeshSystem/VmfModelContext.h"
#include "RenderSystem/DebugDraw.h"
#include "TerrainWorld/NodeClothControllerInternal.h"
#include "TerrainWorld/TWorldModel.h"
#include "World/VmfNode.h"

namespace Vesk
{

// Steps a spring cloth, then hands the result to a bone transformer, so the model's skeleton
// follows the cloth; the same triangles answer ray queries in world space. Initialize has to
// succeed first, since it loads the cloth and binds the bones. The collision controller keeps a
// bare pointer to the cloth and turns a segment into a ray of the segment's own length. Ray
// queries hold the step lock while they walk the triangles, and the bone matrices have a separate
// lock word.
NodeModelClothController::NodeModelClothController()
{
    m_ThreadSlot = 1;
    m_Transformer.SetBoneLock(&m_BoneLock);
}

NodeModelClothController::~NodeModelClothController() = default;

void NodeModelClothController::PreStep(float dt)
{
    NodeClothController::PreStep(dt);
}

void NodeModelClothController::Step(float dt)
{
    NodeSpringClothController::Step(dt);
}

void NodeModelClothController::PostStep(float dt)
{
    m_Transformer.ApplyBoneTransforms(true);
    NodeClothController::PostStep(dt);
}

bool NodeModelClothController::Initialize(INode* node, const char* fileName,
                                          const PhysicsTemplateParams* params)
{
    // The parameters are copied, so the caller's record may go away after the call. With null the
    // copy keeps what it held, and m_Template points at it either way.
    if (params != nullptr)
        m_TemplateCopy = *params;
    m_Template = &m_TemplateCopy;
    if (node == nullptr)
    {
        LogWarning("WARNING: Cloth: model cloth without a node");
        return false;
    }
    if (fileName == nullptr || !LoadCloth(fileName, true))
        return false;
    // Other node classes are refused without a warning; a node of a fitting class still has to be
    // a VmfNode with at least one skeleton context.
    const uint32_t classId = node->GetClassID();
    if (classId != NODE_CLASSID_VMF && classId != NODE_CLASSID_WORLD)
        return false;
    auto* model = dynamic_cast<VmfNode*>(node);
    if (model == nullptr || model->GetModel().GetNumSkelContexts() <= 0)
    {
        LogWarning("WARNING: Cloth: the model of <%s> has no skeleton", fileName);
        return false;
    }
    return m_Transformer.Init(this, &model->GetModel().GetSkelContext(0), nullptr, -1);
}

// Takes no lock itself: both callers hold m_StepLock around it. The ray is moved into the cloth's
// space once, which spares moving each triangle into the world.
bool NodeModelClothController::FindHit(const Vector3& origin, const Vector3& direction, float maxDistance,
                                       bool firstOnly, Vector3& local, Vector3& n)
{
    const Vector3 o = m_InverseTransform.TransformPoint(origin);
    // The direction is not normalized, so s counts lengths of it. For a segment from (0,0,0) to
    // (10,0,0) under an identity transform, s = 0.4 is a hit 4 units along.
    const Vector3 d = m_InverseTransform.TransformVector(direction);
    float best = 1e7f;
    bool found = false;
    for (uint32_t i = 0; i < m_NumTriangles && m_Triangles != nullptr; ++i)
    {
        const ClothTriangle& t = m_Triangles[i];
        const float s =
            ClothRayTriangle(o, d, ClothV3(t.P1->pRenderVertex->Position),
                             ClothV3(t.P2->pRenderVertex->Position), ClothV3(t.P3->pRenderVertex->Position));
        // The negated form skips a NaN as well as a negative s or one no nearer than the best so
        // far.
        if (!(s >= 0.0f && s < best))
            continue;
        // Only hits within the query's range count: the node's collision controller answers
        // segment queries, and a hit past the segment's end would report a wall that the segment
        // never reaches (a line of sight blocked by cloth behind the target).
        const Vector3 at = o + d * s;
        // The distance is taken in world space, so a scale in the transform cannot skew the limit.
        // The test is strict: a hit exactly at maxDistance is left out.
        if (!((m_WorldTransform.TransformPoint(at) - origin).GetLength() < maxDistance))
            continue;
        best = s;
        found = true;
        local = at;
        n = ClothV3(t.Normal);
        if (firstOnly)
            break;
    }
    return found;
}

bool NodeModelClothController::TraceRay(const Vector3& origin, const Vector3& direction, float maxDistance,
                                        Vector3* hit, Vector3* normal)
{
    // The step writes the positions on the physics thread: the ray reads them between steps.
    ScopedSpinLock lock(&m_StepLock);
    Vector3 local(0.0f, 0.0f, 0.0f), n(0.0f, 0.0f, 0.0f);
    const bool found = FindHit(origin, direction, maxDistance, false, local, n);
    if (hit != nullptr)
        *hit = m_WorldTransform.TransformPoint(local);
    if (normal != nullptr)
        *normal = found ? m_WorldTransform.TransformVector(n) : Vector3(0.0f, 0.0f, 0.0f);
    return found;
}

bool NodeModelClothController::TestRay(const Vector3& origin, const Vector3& direction, float length)
{
    ScopedSpinLock lock(&m_StepLock);
    Vector3 local, n;
    return FindHit(origin, direction, length, true, local, n);
}

int32_t NodeModelClothController::GetNumBoneBoxes() const
{
    const SkeletonContext* context = m_Transformer.GetContext();
    if (IsDisabled() || context == nullptr || context->m_Skeleton == nullptr || context->m_BonesTM == nullptr)
        return 0;
    return context->m_Skeleton->GetNumBones();
}

// Has no checks of its own: bone must lie in 0 to GetNumBoneBoxes() - 1, and that count is 0 when
// the context, skeleton or matrices are absent.
Matrix4 NodeModelClothController::GetBoneBox(int32_t bone) const
{
    const SkeletonContext* context = m_Transformer.GetContext();
    Skeleton* skeleton = context->m_Skeleton;
    Matrix4 model, world;
    skeleton->GetBone(bone)->m_RestMatrix.Multiply(context->m_BonesTM[bone], model);
    model.Multiply(m_WorldTransform, world);
    return world;
}

void NodeModelClothController::DebugDraw()
{
    NodeSpringClothController::DebugDraw();
    const int32_t n = GetNumBoneBoxes();
    for (int32_t i = 0; i < n; ++i)
        Vesk::DebugDraw::Box(GetBoneBox(i), Vector3(6.0f, 6.0f, 6.0f), 0xFFFF0000u);
}

// --- The node's collision controller ----------------------------------------------------------------

NodeModelClothCollisionController::NodeModelClothCollisionController(NodeModelClothController* cloth)
    : m_Cloth(cloth)
{
    if (cloth == nullptr)
        LogWarning("WARNING: Cloth: a cloth collision controller without its cloth answers no query");
}

bool NodeModelClothCollisionController::TestSegment(const Vector3& from, const Vector3& to, float radius)
{
    (void)radius;
    const Vector3 d = to - from;
    // A segment of zero length meets nothing, because no distance is below a limit of 0.
    return m_Cloth != nullptr && m_Cloth->TestRay(from, d, d.GetLength());
}

bool NodeModelClothCollisionController::TraceSegment(const Vector3& from, const Vector3& to, float radius,
                                                     NodeTraceResult& result)
{
    (void)radius;
    if (m_Cloth == nullptr)
        return false;
    const Vector3 d = to - from;
    Vector3 hit;
    // On a miss, result is left as the caller passed it.
    if (!m_Cloth->TraceRay(from, d, d.GetLength(), &hit, nullptr))
        return false;
    result.Point = hit;
    result.BoneId = -1;
    return true;
}

bool NodeModelClothCollisionController::TraceSegmentAll(const Vector3& from, const Vector3& to, float radius,
                                                        NodeTraceResult& result)
{
    return TraceSegment(from, to, radius, result);
}

} // namespace Vesk
