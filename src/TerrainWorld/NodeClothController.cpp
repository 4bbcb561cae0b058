// The cloth base: construction, the mesh's memory, the material and mass, the frame, velocities,
// contacts, normals and boxes.
#include "TerrainWorld/NodeClothController.h"

#include <cmath>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "TerrainWorld/NodeClothControllerInternal.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk
{

namespace
{

// One contact pool of a thread slot, with the name its holder keeps.
struct ClothContactPool
{
    explicit ClothContactPool(const char* name) : m_Name(name) {}
    const char* m_Name;
    NodeClothController::ContactPool m_Pool;
};

GlobalObjectWrapper<ClothContactPool, 3> g_ClothContacts0(GlobalObjectCategory{"Physics:Cloth"},
                                                          "physics::cloth_contact");
GlobalObjectWrapper<ClothContactPool, 3> g_ClothContacts1(GlobalObjectCategory{"Physics:Cloth"},
                                                          "physics::cloth_contact");

constexpr float kEpsilon = 1e-6f;

Vector3 V3(const float* f)
{
    return Vector3(f[0], f[1], f[2]);
}
void Store(float* f, const Vector3& v)
{
    f[0] = v.x;
    f[1] = v.y;
    f[2] = v.z;
}
// Normalised when longer than 1e-6, else unchanged.
Vector3 NormalizedOrSame(const Vector3& v)
{
    const float len = v.GetLength();
    return len > kEpsilon ? v * (1.0f / len) : v;
}

} // namespace

void* ClothAlloc(uint64_t bytes)
{
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (manager == nullptr || bytes == 0 || bytes > 0x7FFFFFFFull)
        return nullptr;
    return manager->AllocAlignedMemory(uint32_t(bytes));
}

void ClothFree(void* block)
{
    if (block != nullptr && TPhysicsManager::m_Sg != nullptr)
        TPhysicsManager::m_Sg->FreeAlignedMemory(block);
}

NodeClothController::NodeClothController()
{
    std::memset(static_cast<void*>(m_Colliders), 0, sizeof(m_Colliders));
    m_ClothFlags = m_Flags;
}

NodeClothController::~NodeClothController()
{
    ReleaseContacts();
    ReleaseMesh();
    for (uint32_t i = 0; i < m_NumColliders; ++i)
        if ((m_Colliders[i].Flags & Collider::OWNS_GEOMETRY) != 0 && m_Colliders[i].Object != nullptr &&
            TPhysicsManager::m_Sg != nullptr)
            TPhysicsManager::m_Sg->QueueReleaseGeom(m_Colliders[i].Object->Geom);
    ClothFree(m_PostprocessorState);
    m_PostprocessorState = nullptr;
    m_NumColliders = 0;
}

void NodeClothController::ReleaseMesh()
{
    ClothFree(m_RenderVertexes);
    ClothFree(m_VertexesData);
    ClothFree(m_Configs);
    ClothFree(m_TriangleIndexes);
    ClothFree(m_Triangles);
    for (float*& state : m_InitState)
    {
        ClothFree(state);
        state = nullptr;
    }
    m_RenderVertexes = nullptr;
    m_VertexesData = nullptr;
    m_Configs = nullptr;
    m_TriangleIndexes = nullptr;
    m_Triangles = nullptr;
    m_TriangleListHead = nullptr;
    m_NumVertexes = m_NumVertexDataAllocated = m_NumTriangles = m_NumTriangleIndexes = 0;
}

int32_t NodeClothController::FindColliderById(uint32_t id) const
{
    for (uint32_t i = 0; i < m_NumColliders; ++i)
        if (m_Colliders[i].Id == id)
            return int32_t(i);
    return -1;
}

void NodeClothController::ForgetNode(INode* node)
{
    if (m_Node == node)
        m_Node = nullptr;
}

Vector3& NodeClothController::GetLinearVelocity(Vector3& out) const
{
    out = Vector3(0.0f, 0.0f, 0.0f);
    if (m_NumVertexes == 0)
        return out;
    Vector3 sum(0.0f, 0.0f, 0.0f);
    float weights = 0.0f;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        const float w = V3(m_VertexesData[i].Position).GetSquaredLength();
        sum += V3(m_VertexesData[i].Velocity) * w;
        weights += w;
    }
    // Every vertex at the origin: the first one's position, as the weights give no mean.
    const Vector3 local = weights < kEpsilon ? V3(m_VertexesData[0].Position) : sum * (1.0f / weights);
    out = m_WorldTransform.TransformVector(local);
    return out;
}

Vector3& NodeClothController::GetAngularVelocity(Vector3& out) const
{
    out = Vector3(0.0f, 0.0f, 0.0f);
    if (m_NumVertexes == 0)
        return out;
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
        sum += V3(m_VertexesData[i].Position).Cross(V3(m_VertexesData[i].Velocity));
    out = m_WorldTransform.TransformVector(sum * (1.0f / float(m_NumVertexes)));
    return out;
}

void NodeClothController::Enable(bool on)
{
    const bool wasEnabled = (m_Flags & FLAG_DISABLED) == 0;
    m_Flags &= ~(FLAG_DISABLED | FLAG_VIRTUALLY_DISABLED);
    if (!on)
        m_Flags |= FLAG_DISABLED;
    else if (wasEnabled)
        m_SimulatedTime = 0.0f;
    m_SleepTimer = 0.0f;
    m_ClothFlags = m_Flags;
}

void NodeClothController::SetMass(float mass)
{
    if (m_NumVertexes == 0)
    {
        LogWarning("WARNING: Cloth: the mass is set on a cloth that is not created");
        return;
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
        sum += m_Configs[i].Mass;
    if (!(sum > kEpsilon))
    {
        LogWarning("WARNING: Cloth: the vertex masses sum to %g; the mass %g is not taken", double(sum),
                   double(mass));
        return;
    }
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexConfig& c = m_Configs[i];
        c.Mass = c.Mass / sum * mass;
        c.InvMass = c.Mass > kEpsilon ? 1.0f / c.Mass : 1e8f;
    }
    m_Mass = mass;
}

void NodeClothController::SetMaterial(const ClothMaterial* material)
{
    VESK_ASSERT_TEXT(material != nullptr, "m != NULL");
    if (material == nullptr)
        return;
    VESK_ASSERT_TEXT(material->WorldData != nullptr, "m->WorldData != NULL");
    SetMaterialData(*material);
}

void NodeClothController::SetMaterialData(const ClothMaterial& material)
{
    m_Material = material;
    OnCoefficientsChanged(0xFFFFFFFFu);
}

bool NodeClothController::SetCoefficient(uint32_t type, float value)
{
    if (type >= ClothMaterial::MAX_COEFF)
    {
        LogWarning("WARNING: Cloth: coefficient %u is not one of the material's %u", type,
                   ClothMaterial::MAX_COEFF);
        return false;
    }
    m_Material.Coeff[type] = value;
    OnCoefficientsChanged(1u << type);
    return true;
}

void NodeClothController::OnCoefficientsChanged(uint32_t mask)
{
    if ((mask & (1u << ClothMaterial::COEFF_AREA_DENSITY)) == 0 || m_NumVertexes == 0)
        return;
    float area = 0.0f;
    for (uint32_t i = 0; i < m_NumTriangles; ++i)
        area += m_Triangles[i].Area;
    SetMass(m_Material.Coeff[ClothMaterial::COEFF_AREA_DENSITY] * area);
}

void NodeClothController::SetWorldTransform(const Matrix4& transform)
{
    m_WorldTransform = transform;
    transform.GetInverse(m_InverseTransform);
    UpdateBoundingBox();
}

void NodeClothController::VirtualDisable(float time)
{
    if (!IsVirtuallyDisabled())
        Enable(false);
    SetFlag(FLAG_VIRTUALLY_DISABLED, true);
    m_VirtualDisableTimer = time;
}

void NodeClothController::UpdateVirtualDisable(float dt)
{
    if (!IsVirtuallyDisabled())
        return;
    m_VirtualDisableTimer -= dt;
    if (m_VirtualDisableTimer <= 0.0f)
    {
        m_VirtualDisableTimer = 0.0f;
        Enable(true);
        SetFlag(FLAG_VIRTUALLY_DISABLED, false);
    }
}

// --- Contacts ------------------------------------------------------------------------------------

NodeClothController::ContactPool* NodeClothController::GetContactPool(uint32_t threadSlot)
{
    ClothContactPool* pool = threadSlot == 0 ? g_ClothContacts0 : g_ClothContacts1;
    return pool != nullptr ? &pool->m_Pool : nullptr;
}

NodeClothController::Contact* NodeClothController::NewContact()
{
    ContactPool* pool = GetContactPool(m_ThreadSlot);
    return pool != nullptr ? pool->New() : nullptr;
}

void NodeClothController::FreeContact(Contact* contact)
{
    ContactPool* pool = GetContactPool(m_ThreadSlot);
    if (pool != nullptr && contact != nullptr)
        pool->Delete(contact);
}

void NodeClothController::ReleaseDynamicContacts()
{
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexConfig& c = *m_VertexesData[i].pConfig;
        for (uint32_t k = 0; k < c.NumDynamicContacts && k < 4; ++k)
        {
            VESK_ASSERT_TEXT(c.pDynamicContact[k] != nullptr, "vd.pConfig->pDynamicContact[i] != NULL");
            FreeContact(c.pDynamicContact[k]);
            c.pDynamicContact[k] = nullptr;
        }
        c.NumDynamicContacts = 0;
    }
}

void NodeClothController::ReleaseContacts()
{
    ReleaseDynamicContacts();
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexConfig& c = *m_VertexesData[i].pConfig;
        if (c.pStaticContact != nullptr)
            FreeContact(c.pStaticContact);
        c.pStaticContact = nullptr;
    }
}

// --- Normals and boxes ---------------------------------------------------------------------------

void NodeClothController::UpdateNormals()
{
    for (uint32_t i = 0; i < m_NumTriangles; ++i)
    {
        ClothTriangle& t = m_Triangles[i];
        const Vector3 p1 = V3(t.P1->pRenderVertex->Position);
        const Vector3 e1 = V3(t.P2->pRenderVertex->Position) - p1;
        const Vector3 e2 = V3(t.P3->pRenderVertex->Position) - p1;
        const Vector3 n = NormalizedOrSame(e2.Cross(e1));
        const Vector3 tangent = NormalizedOrSame(e1 * t.TangentA + e2 * t.TangentB);
        Store(t.Normal, n);
        Store(t.Tangent, n.Cross(tangent.Cross(n)));
    }
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        VertexConfig& c = m_Configs[i];
        if (c.NumTriangles == 0 || c.pTriangles == nullptr)
            continue;
        Vector3 n(0.0f, 0.0f, 0.0f), t(0.0f, 0.0f, 0.0f);
        float area = 0.0f;
        for (uint32_t k = 0; k < c.NumTriangles; ++k)
        {
            const ClothTriangle& tri = m_Triangles[c.pTriangles[k]];
            n += V3(tri.Normal) * tri.Area;
            t += V3(tri.Tangent) * tri.Area;
            area += tri.Area;
        }
        // A vertex whose triangles have no area keeps the sums unscaled rather than dividing by 0.
        const float scale = area > 0.0f ? 1.0f / (float(c.NumTriangles) * area) : 1.0f;
        n = NormalizedOrSame(n * scale);
        t = NormalizedOrSame(t * scale);
        Store(c.pRenderVertex->Normal, n);
        Store(c.pRenderVertex->Tangent, n.Cross(t.Cross(n)));
    }
}

void NodeClothController::UpdateBoundingBox()
{
    float box[6] = {1e7f, 1e7f, 1e7f, -1e7f, -1e7f, -1e7f};
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        const Vector3 p = m_WorldTransform.TransformPoint(V3(m_RenderVertexes[i].Position));
        const float v[3] = {p.x, p.y, p.z};
        for (int32_t a = 0; a < 3; ++a)
        {
            box[a] = std::fmin(box[a], v[a]);
            box[3 + a] = std::fmax(box[3 + a], v[a]);
        }
    }
    for (int32_t a = 0; a < 3; ++a)
    {
        m_BoundingBox[a] = box[a] - m_CollisionMargin;
        m_BoundingBox[3 + a] = box[3 + a] + m_CollisionMargin;
    }
}

} // namespace Vesk
