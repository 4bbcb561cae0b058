// Breaking and pushing: damage accumulates on breakable world models until their explosion model
// says they break, area explosions queue the breakable models in their box and push the physics
// objects they reach, and impulses go to single objects. Breaking waits for the physics hand-off
// (ProcessExplodedNodes), where a broken model takes the first part of its explosion model and
// the further parts become dynamic brushes of their own.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Platform/os/Os.h"
#include "World/INodePhysicsController.h"

namespace Vesk
{

namespace
{

// Flags of an explosion part.
enum : uint32_t
{
    PART_DYNAMIC = 0x1,
    PART_PUSH_ALONG_HIT = 0x2,
    PART_BREAKABLE_AGAIN = 0x8,
};

constexpr uint16_t kNotQueued = 0xFFFF;
constexpr float kPartSpeedFactor = 20.0f;
constexpr float kPartLift = 25.0f;
constexpr float kPushOriginDrop = 10.0f;
constexpr uint32_t kDynamicBrushLoadFlags = 504;

bool IsBreakable(const TWorldModel& m)
{
    return (m.m_TMFlags & TMF_EXPLOSION) != 0;
}

// The explosion value in the integer unit of the parts' thresholds: the game passes it as a
// float, so it is converted by value (rounded toward zero, held at the integer range).
int32_t ExplosionValue(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

// A four-character effect kind as text (most significant byte first).
void EffectKindName(int32_t kind, char (&out)[5])
{
    const uint32_t k = uint32_t(kind);
    out[0] = char(k >> 24);
    out[1] = char(k >> 16);
    out[2] = char(k >> 8);
    out[3] = char(k);
    out[4] = 0;
}

bool SegmentBlocked(ITraceCollision* trace, const Vector3& from, const Vector3& to)
{
    if (trace == nullptr)
        return false;
    Vector3 d = to - from;
    const float length = d.GetLength();
    if (length <= 1e-6f)
        return false;
    d = d * (1.0f / length);
    // Objects with physics do not shield: the segment ends inside the target, whose own faces
    // would otherwise block it. Walls and static brushes do.
    const TraceFilter filter{0, 127u & ~4u, VESK_INVALID, VESK_INVALID};
    return trace->TraceRayFiltered(from, d, length, 3, 1, nullptr, nullptr, nullptr, &filter);
}

// The file name without its folders and extension.
BufString<32, 0> BaseName(const char* path)
{
    const char* start = path;
    for (const char* p = path; *p != 0; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            start = p + 1;
    const char* dot = std::strrchr(start, '.');
    return dot != nullptr ? BufString<32, 0>(start, uint32_t(dot - start)) : BufString<32, 0>(start);
}

Matrix4 PartMatrix(const ExplosionDefines::Part& part, const Matrix4& parentLocal)
{
    const Quaternion q(part.m_Rotation[0], part.m_Rotation[1], part.m_Rotation[2], part.m_Rotation[3]);
    Matrix4 local;
    q.ToMatrix(local);
    local.SetTranslationPart(Vector3(part.m_Position[0], part.m_Position[1], part.m_Position[2]));
    Matrix4 out;
    return local.Multiply(parentLocal, out);
}

// A dynamic part's physics description: its material, template, shape and mass by name.
void SetPartPhysics(TWorldModel& brush, const ExplosionDefines::Part& part)
{
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (manager == nullptr)
        return;
    if (const TPhysicsManager::Material* mt = manager->FindMaterial(part.m_PhysicsMaterial.Get()))
        brush.m_PhysicsMaterial = mt->MaterialID;
    if (const TPhysicsManager::Template* t = manager->FindTemplate(part.m_PhysicsTemplate.Get()))
    {
        for (int32_t i = 0; i < manager->GetNumTemplates() && i < 255; ++i)
            if (manager->GetTemplate(i) == t)
                brush.m_PhysicsTemplate = uint8_t(i);
    }
    const int32_t shape = manager->ShapeKindByName(part.m_PhysicsShape.Get());
    if (shape >= 0 && shape < 255)
        brush.m_PhysicsShape = uint8_t(shape);
    brush.m_PhysicsMass = part.m_PhysicsMass;
    brush.m_ModelParameters = manager->FindModelParameters(part.m_ModelName.Get());
}

} // namespace

// ---- Damage and the queue ---------------------------------------------------------------------

bool TerrainWorld::QueueExplosion(INode* node, int32_t damage, const Vector3* hitPoint,
                                  const ExplosionDefines::ExplosionModel* model)
{
    if (node == nullptr)
        return false;
    CriticalSectionGuard lock(m_ExplosionLock);
    if (node->m_ExpodeInfoIndex != kNotQueued || m_NumExplosionInfo >= MAX_EXPLOSION_INFO ||
        m_NumExplodedNodes >= MAX_EXPLODED_NODES)
        return false;
    node->m_ExpodeInfoIndex = uint16_t(m_NumExplosionInfo);
    m_ExplodedNodes[m_NumExplodedNodes++] = node;
    ExplosionInfo& info = m_ExplosionInfo[m_NumExplosionInfo++];
    info = ExplosionInfo{};
    info.Value = damage;
    info.HasHitPoint = hitPoint != nullptr;
    if (hitPoint != nullptr)
        info.HitPoint = *hitPoint;
    info.Model = model;
    return true;
}

int32_t TerrainWorld::AddObjectDamage(INode* node, int32_t damage, const Vector3* hitPoint)
{
    if (node == nullptr || !node->IsClassID(NODE_CLASSID_WORLD))
        return 0;
    auto* m = static_cast<TWorldModel*>(node);
    const ExplosionDefines::ExplosionModel* model = m->m_ExplosionModel;
    if (model == nullptr || !m->HasModel() || m->m_ExpodeInfoIndex != kNotQueued)
        return 0;
    m->m_Damage += damage;
    if (m->m_Damage < model->m_ExplodeForce)
        return 0;
    // A node the full queues cannot take stays whole, and the caller hears so.
    if (!QueueExplosion(node, damage, hitPoint, model))
        return 0;
    return int32_t(model->m_UniqueId);
}

// ---- Area explosions ----------------------------------------------------------------------------

namespace
{

struct PushTarget
{
    INode* Node;
    float DistanceSq;
};

} // namespace

// Queues a breakable world model with the explosion's record (which the caller creates), while
// the queues have room. Each node breaks with its own explosion model.
static bool QueueWithRecord(TerrainWorld& w, TWorldModel& m, int32_t record)
{
    if (m.m_ExpodeInfoIndex != kNotQueued || w.m_NumExplodedNodes >= MAX_EXPLODED_NODES ||
        record >= MAX_EXPLOSION_INFO)
        return false;
    m.m_ExpodeInfoIndex = uint16_t(record);
    w.m_ExplodedNodes[w.m_NumExplodedNodes++] = &m;
    return true;
}

// Pushes the targets the explosion reaches, nearest first: the controllers of simulated nodes at
// once, the others when their physics wakes at the next hand-off.
static void PushFromExplosion(TerrainWorld& w, const Vector3& centre, float radius, PushTarget* targets,
                              int32_t numTargets)
{
    if (w.m_NumNodePhysicsInit >= TerrainWorld::MAX_NODE_PHYSICS_INIT)
        return;
    const uint16_t init = w.AddNodePhysicsInit(0, centre, Vector3(0.0f, 0.0f, 0.0f), EXPLOSION_FORCE, radius);
    std::stable_sort(targets, targets + numTargets,
                     [](const PushTarget& a, const PushTarget& b) { return a.DistanceSq < b.DistanceSq; });
    ITraceCollision* trace = w.GetTraceContext(0);
    int32_t handled = 0;
    for (int32_t i = 0; i < numTargets && handled < MAX_EXPLOSION_PUSHED; ++i)
    {
        INode* node = targets[i].Node;
        const Vector3 to = node->GetWorldPosition();
        if (SegmentBlocked(trace, centre, to))
        {
            const Vector3 top(to.x, node->m_WorldBox.max.y, to.z);
            if (SegmentBlocked(trace, centre, top))
                continue;
        }
        ++handled;
        INodeController* pc = TerrainWorld::GetNodePhysicsController(node);
        TWorldSimController* c = TerrainWorld::IsSimulatedController(pc) ? TWorldSimController::From(pc) : nullptr;
        if (c != nullptr)
            c->ApplyExplosion(centre - Vector3(0.0f, kPushOriginDrop, 0.0f), radius, EXPLOSION_FORCE);
        else
            w.MarkNodeFramePhysics(node, INode::FRAME_PHYSICS_ACTIVATE, init);
    }
}

void TerrainWorld::ApplyExplosion(const Vector3& centre, float radius, float value)
{
    TWORLD_REPORT_UNLESS(m_BaseThreadId == 0 || m_BaseThreadId == os::GetCurrentThreadId(),
                         "m_BaseThreadId == GetCurrentThreadId()");
    const Box3 box{centre - Vector3(radius, radius, radius), centre + Vector3(radius, radius, radius)};
    const uint32_t allStatic = COLLISION_CATEGORY_MODEL | COLLISION_CATEGORY_BRUSH;
    const uint32_t dynamicsMask = TPhysicsManager::m_Sg != nullptr ? TPhysicsManager::m_Sg->GetExplosionDynamicsMask() : 0;

    PushTarget targets[MAX_EXPLOSION_PUSH_TARGETS];
    int32_t numTargets = 0;
    bool queued = false;
    {
        VisibleArea* area = FindAreaOfPoint(centre);
        bool outdoor = false;
        CollectExcept(m_DefaultMask & ~1u, box, nullptr, area, &outdoor, dynamicsMask, uint8_t(allStatic));

        CriticalSectionGuard lock(m_ExplosionLock);
        const int32_t record = m_NumExplosionInfo;
        TWorldCollisionBuffers& b = m_CollisionBuffers;
        for (int32_t i = 0; i < b.NumCandidates; ++i)
        {
            QTreeData* item = b.Candidates[i];
            auto* node = static_cast<INode*>(item->m_Owner);
            if (item->m_VisChannel == COLLECT_KIND_WORLD_MODEL)
            {
                auto* m = static_cast<TWorldModel*>(item->m_Owner);
                if (IsBreakable(*m) && m->m_ExplosionModel != nullptr && QueueWithRecord(*this, *m, record))
                    queued = true;
                if ((m->m_TMFlags & TMF_PHYSICS) == 0)
                    continue;
            }
            if (numTargets < MAX_EXPLOSION_PUSH_TARGETS)
            {
                const Vector3 d = node->GetWorldPosition() - centre;
                targets[numTargets++] = {node, d.Dot(d)};
            }
        }
        if (m_NumExplosionInfo < MAX_EXPLOSION_INFO)
        {
            // Breakable models outside the default kinds, by every template and category.
            CollectExcept(1u, box, nullptr, area, &outdoor, 0xFFFFFFFFu, uint8_t(allStatic));
            for (int32_t i = 0; i < b.NumCandidates; ++i)
            {
                QTreeData* item = b.Candidates[i];
                if (item->m_VisChannel != COLLECT_KIND_WORLD_MODEL)
                    continue;
                auto* m = static_cast<TWorldModel*>(item->m_Owner);
                if (IsBreakable(*m) && m->m_ExplosionModel != nullptr && QueueWithRecord(*this, *m, record))
                    queued = true;
            }
        }
        if (queued)
        {
            ExplosionInfo& info = m_ExplosionInfo[m_NumExplosionInfo++];
            info = ExplosionInfo{};
            info.Centre = centre;
            info.Value = ExplosionValue(value);
            info.Radius = radius;
            info.Force = EXPLOSION_FORCE;
        }
    }
    PushFromExplosion(*this, centre, radius, targets, numTargets);
}

// ---- Impulses and waking ------------------------------------------------------------------------

void TerrainWorld::ApplyObjectImpulse(INode* node, const Vector3& point, const Vector3& direction, float magnitude)
{
    if (node == nullptr || !node->IsClassID(NODE_CLASSID_WORLD))
        return;
    auto* m = static_cast<TWorldModel*>(node);
    const PhysicsTemplateParams* t = GetModelTemplate(m);
    const uint32_t bullet = TPhysicsManager::m_Sg != nullptr ? TPhysicsManager::m_Sg->GetBulletDynamicsMask() : 0;
    if (t == nullptr || (t->TemplateMaskID & bullet) == 0 || (m->m_TMFlags & TMF_PHYSICS) == 0)
        return;
    const Vector3 impulse = direction * magnitude;
    if (TerrainWorld::IsSimulatedController(m->m_PhysicsCtrl))
    {
        TWorldSimController* c = TWorldSimController::From(m->m_PhysicsCtrl);
        c->Enable(true);
        c->ApplyImpulse(impulse, point);
        return;
    }
    // Dormant physics: the impulse waits for the activation at the next hand-off.
    const uint16_t init = m_NumNodePhysicsInit < MAX_NODE_PHYSICS_INIT ? AddNodePhysicsInit(1, point, impulse, 0.0f, 0.0f) : kNotQueued;
    MarkNodeFramePhysics(node, INode::FRAME_PHYSICS_ACTIVATE, init);
}

void TerrainWorld::ApplyImpulse(WorldObject object, const Vector3& point, const Vector3& direction, float strength)
{
    ApplyObjectImpulse(GetObject(object), point, direction, strength);
}

int32_t TerrainWorld::AdvanceObjectTimer(WorldObject object, float damage, const Vector3* point)
{
    return AddObjectDamage(GetObject(object), ExplosionValue(damage), point);
}

void TerrainWorld::QueryBox(const Box3& box, uint32_t kinds, uint32_t templateMask)
{
    WakeObjectsInBox(box, kinds, templateMask);
}

void TerrainWorld::WakeObjectsInBox(const Box3& box, uint32_t kinds, uint32_t templateMask)
{
    CollectInBox(box, kinds, true, templateMask, 0);
    WakeObjectsNearBody(templateMask);
}

// ---- Breaking -----------------------------------------------------------------------------------

void TerrainWorld::ProcessExplodedNodes()
{
    // Copies first: breaking may queue nothing new, but it must not see the queue change.
    const int32_t n = m_NumExplodedNodes;
    for (int32_t i = 0; i < n; ++i)
    {
        INode* node = m_ExplodedNodes[i];
        TWORLD_REPORT_UNLESS(node != nullptr, "m_ExplodedNodes[i] != NULL");
        if (node == nullptr)
            continue;
        const uint16_t index = node->m_ExpodeInfoIndex;
        TWORLD_REPORT_UNLESS(index < m_NumExplosionInfo, "m_ExplodedNodes[i]->m_ExpodeInfoIndex < m_NumExplodedNodes");
        TWORLD_REPORT_UNLESS(index < MAX_EXPLOSION_INFO, "m_ExplodedNodes[i]->m_ExpodeInfoIndex < MAX_EXPLOSION_INFO");
        node->m_ExpodeInfoIndex = kNotQueued;
        if (index >= m_NumExplosionInfo || index >= MAX_EXPLOSION_INFO)
            continue;
        // Each node breaks with its own explosion model; an area explosion's record names none.
        ExplosionInfo info = m_ExplosionInfo[index];
        if (info.Model == nullptr && node->IsClassID(NODE_CLASSID_WORLD))
            info.Model = static_cast<TWorldModel*>(node)->m_ExplosionModel;
        ExplodeNode(node, info);
    }
    m_NumExplodedNodes = 0;
    m_NumExplosionInfo = 0;
}

void TerrainWorld::ForgetExplodedNode(INode* node)
{
    if (node == nullptr)
        return;
    CriticalSectionGuard lock(m_ExplosionLock);
    int32_t kept = 0;
    for (int32_t i = 0; i < m_NumExplodedNodes; ++i)
        if (m_ExplodedNodes[i] != node)
            m_ExplodedNodes[kept++] = m_ExplodedNodes[i];
    m_NumExplodedNodes = kept;
    node->m_ExpodeInfoIndex = kNotQueued;
}

int32_t TerrainWorld::ExplodeNode(INode* node, const ExplosionInfo& info)
{
    TWORLD_REPORT_UNLESS(node != nullptr && node->IsClassID(NODE_CLASSID_WORLD), "node->IsTypeOf(NODE_CLASSID_WORLD)");
    TWORLD_REPORT_UNLESS(info.Model != nullptr, "explModel");
    if (node == nullptr || !node->IsClassID(NODE_CLASSID_WORLD) || info.Model == nullptr)
        return 0;
    auto* broken = static_cast<TWorldModel*>(node);
    const ExplosionDefines::ExplosionModel& model = *info.Model;
    const int32_t result = int32_t(model.m_UniqueId);

    TWorldModel* made[MAX_EXPL_SUB_OBJECTS];
    const ExplosionDefines::Part* parts[MAX_EXPL_SUB_OBJECTS];
    int32_t numMade = 0;
    {
        // The parts are built under the trace lock, so that traces of other threads never meet a
        // half-built part; their physics and effects are made after it, as for any world model.
        CriticalSectionGuard lock(m_TraceLock);
        TWORLD_REPORT_UNLESS(model.m_NumParts < MAX_EXPL_SUB_OBJECTS, "numParts < MAX_EXPL_SUB_OBJECTS");
        broken->m_TMState |= 0x10010u;
        if (model.m_NumParts <= 0)
        {
            broken->m_ExplosionModel = nullptr;
            RemoveWorldModel(broken, true);
            return result;
        }
        const Matrix4 parentLocal = broken->m_LocalMatrix;
        const int32_t numParts = std::min(model.m_NumParts, MAX_EXPL_SUB_OBJECTS - 1);
        // The node itself becomes the first part.
        if (broken->Replace(model.m_Parts[0].m_ModelName.Get(), PartMatrix(model.m_Parts[0], parentLocal)))
        {
            made[numMade] = broken;
            parts[numMade++] = &model.m_Parts[0];
        }
        for (int32_t i = 1; i < numParts; ++i)
        {
            const ExplosionDefines::Part& part = model.m_Parts[i];
            if (part.m_DestroyForce < info.Value)
                continue;
            TWorldModel* brush = CreateDynamicBrush(part.m_ModelName.Get(), PartMatrix(part, parentLocal), broken);
            if (brush == nullptr)
                break;
            brush->m_ExplosionModel = &model;
            brush->SetTypeMask(1);
            if (part.m_Flags & PART_DYNAMIC)
            {
                brush->SetTypeMask(2);
                brush->m_QtreeData.m_Category = 2;
                brush->m_TMFlags |= TMF_PHYSICS;
                SetPartPhysics(*brush, part);
            }
            m_DynamicBrushes.Add(brush);
            made[numMade] = brush;
            parts[numMade++] = &part;
        }
    }

    for (int32_t i = 0; i < numMade; ++i)
    {
        TWorldModel* brush = made[i];
        const ExplosionDefines::Part& part = *parts[i];
        if (part.m_Flags & PART_DYNAMIC)
        {
            if (brush->m_PhysicsCtrl != nullptr)
                brush->DeactivatePhysics();
            if (brush->ActivatePhysics() && part.m_ForceStrength > 0.0f && TerrainWorld::IsSimulatedController(brush->m_PhysicsCtrl))
            {
                Vector3 d = brush->GetWorldPosition() - info.Centre + Vector3(0.0f, kPartLift, 0.0f);
                const float len = d.GetLength();
                if (len > 1e-6f)
                    d = d * (1.0f / len);
                Vector3 v = d * (kPartSpeedFactor * info.Force);
                if (info.HasHitPoint && (part.m_Flags & PART_PUSH_ALONG_HIT))
                {
                    // The hit direction runs from the hit point to the part: the part flies away
                    // from where the node was struck.
                    Vector3 hit = brush->GetWorldPosition() - info.HitPoint;
                    const float hl = hit.GetLength();
                    if (hl > 1e-6f)
                        hit = hit * (1.0f / hl);
                    v = v + hit * part.m_ForceStrength;
                }
                else
                {
                    const Vector3 local(part.m_Force[0], part.m_Force[1], part.m_Force[2]);
                    v = v + broken->GetWorldMatrix().TransformVector(local) * part.m_ForceStrength;
                }
                static_cast<INodePhysicsController*>(brush->m_PhysicsCtrl)->SetLinearVelocity(v);
            }
        }
        char kind[5];
        if (part.m_FireEffect != -1)
        {
            EffectKindName(part.m_FireEffect, kind);
            CreateEffect(kind, &brush->GetWorldMatrix(), nullptr, 1, 0);
        }
        if (part.m_ExplosionEffect != -1)
        {
            EffectKindName(part.m_ExplosionEffect, kind);
            CreateEffect(kind, &broken->GetWorldMatrix(), nullptr, 0, 0);
        }
        if (part.m_Flags & PART_BREAKABLE_AGAIN)
            brush->m_ExplosionModel = m_ExplosionDefines != nullptr ? m_ExplosionDefines->Find(BaseName(part.m_ModelName.Get()).Get()) : nullptr;
        else
            brush->m_ExplosionModel = nullptr;
    }
    return result;
}

// ---- Dynamic brushes ----------------------------------------------------------------------------

TWorldModel* TerrainWorld::CreateDynamicBrush(const char* name, const Matrix4& m, INode* parent)
{
    TWORLD_REPORT_UNLESS(name != nullptr, "name != NULL");
    TWORLD_REPORT_UNLESS(parent != nullptr, "parent != NULL");
    if (name == nullptr || parent == nullptr || !parent->IsClassID(NODE_CLASSID_WORLD))
        return nullptr;
    const auto* from = static_cast<const TWorldModel*>(parent);
    auto* brush = new TWorldModel();
    // The part belongs to this world as the loaded brushes do: without it the world refuses the
    // part a body and a dynamic part would never fly.
    brush->m_TWorld = this;
    brush->m_World = this;
    // Saved games know a loose part by the brush it came from.
    brush->m_SaveID = from->m_SaveID;
    brush->m_TMFlags = from->m_TMFlags & ~uint32_t(TMF_OUTDOOR_SUN_SHADOW);
    brush->m_VmfNodeFlags = from->m_VmfNodeFlags;
    brush->m_PhysicsMaterial = from->m_PhysicsMaterial;
    brush->m_PhysicsTemplate = from->m_PhysicsTemplate;
    brush->m_PhysicsShape = from->m_PhysicsShape;
    brush->m_HitNotify = from->m_HitNotify;
    brush->m_Color = from->m_Color;
    brush->m_EnvSampleID = from->m_EnvSampleID;
    brush->m_LightColor = from->m_LightColor;
    brush->m_TargetLightColor = from->m_TargetLightColor;
    brush->m_CastShadow = from->m_CastShadow;
    brush->m_ShadowLength = from->m_ShadowLength;
    brush->m_ViewDistanceSq = from->m_ViewDistanceSq;
    brush->m_LodDistanceSq = from->m_LodDistanceSq;
    brush->m_ShadowDepth = from->m_ShadowDepth;
    brush->m_TMState |= 0x2u;
    if (!brush->LoadModel(name, kDynamicBrushLoadFlags))
    {
        LogWarning("WARNING: Failed to initialize model <%s>", name);
        delete brush;
        return nullptr;
    }
    brush->GetModel().PrepareSkins();
    brush->GetModel().SetSkin(from->m_Model.m_Skin, (brush->m_TMFlags & TMF_NODRAW) ? 0u : 1u);
    brush->m_LocalMatrix = m;
    brush->m_Position = m.GetTranslation();
    brush->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    brush->TransformChanged(3);
    brush->InitCollision();
    brush->InitOccluders();
    m_WorldModels.Add(brush);
    PlaceWorldModel(brush, true);
    return brush;
}

} // namespace Vesk
