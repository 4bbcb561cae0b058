// The cloth base: construction, the mesh's memory, the material and mass, the frame, velocities,
// contacts, normals and boxes.
#include "TerrainWorld/NodeClothController.h"

#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "Core/MSpace.h"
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

} // namespace

// The physics manager's space holds the small blocks of every controller (512 KB): a mesh it has
// no room for (a cloth of a few thousand vertices needs more than the whole space) takes its
// block from the heap instead, and gives it back there.
void* ClothAlloc(uint64_t bytes)
{
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (manager == nullptr || bytes == 0 || bytes > 0x7FFFFFFFull)
        return nullptr;
    if (void* block = manager->AllocAlignedMemory(uint32_t(bytes)))
        return block;
    VESK_MARK_ALLOCATION_SITE("ClothAlloc");
    return ::operator new(size_t(bytes), std::align_val_t(16), std::nothrow);
}

void ClothFree(void* block)
{
    if (block == nullptr)
        return;
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    const MSpace* space = manager != nullptr ? manager->GetMemorySpace() : nullptr;
    if (space != nullptr && space->Contains(block))
        manager->FreeAlignedMemory(block);
    else
        ::operator delete(block, std::align_val_t(16));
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
    ClothFree(m_FaceWeights);
    m_FaceWeights = nullptr;
    m_FaceCorners = nullptr;
    m_SumIntoVertices = false;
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
        const float w = ClothV3(m_VertexesData[i].Position).GetSquaredLength();
        sum += ClothV3(m_VertexesData[i].Velocity) * w;
        weights += w;
    }
    // Every vertex at the origin: the first one's position, as the weights give no mean.
    const Vector3 local = weights < kEpsilon ? ClothV3(m_VertexesData[0].Position) : sum * (1.0f / weights);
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
        sum += ClothV3(m_VertexesData[i].Position).Cross(ClothV3(m_VertexesData[i].Velocity));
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

namespace
{

// Four lanes of three-float vectors (x, y, z each four triangles wide).
struct Lanes3
{
    __m128 x, y, z;
};

inline Lanes3 Sub(const Lanes3& a, const Lanes3& b)
{
    return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}

// Normalised lanes where longer than 1e-6, the others unchanged.
inline Lanes3 NormalizeOrKeep(const Lanes3& v)
{
    const __m128 len = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z)));
    const __m128 longer = _mm_cmpgt_ps(len, _mm_set1_ps(kEpsilon));
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), len);
    const auto pick = [&](__m128 c) {
        return _mm_or_ps(_mm_and_ps(longer, _mm_mul_ps(c, inv)), _mm_andnot_ps(longer, c));
    };
    return {pick(v.x), pick(v.y), pick(v.z)};
}

// n x (t x n) = t (n . n) - n (n . t).
inline Lanes3 ProjectTangent(const Lanes3& n, const Lanes3& t)
{
    const __m128 nn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n.x, n.x), _mm_mul_ps(n.y, n.y)), _mm_mul_ps(n.z, n.z));
    const __m128 nt = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n.x, t.x), _mm_mul_ps(n.y, t.y)), _mm_mul_ps(n.z, t.z));
    return {_mm_sub_ps(_mm_mul_ps(t.x, nn), _mm_mul_ps(n.x, nt)), _mm_sub_ps(_mm_mul_ps(t.y, nn), _mm_mul_ps(n.y, nt)),
            _mm_sub_ps(_mm_mul_ps(t.z, nn), _mm_mul_ps(n.z, nt))};
}

// Four points of four floats each (the fourth ignored) as lanes: one load a point.
inline Lanes3 GatherPoints(const float* const p[4])
{
    __m128 a = _mm_loadu_ps(p[0]), b = _mm_loadu_ps(p[1]), c = _mm_loadu_ps(p[2]), d = _mm_loadu_ps(p[3]);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return {a, b, c};
}

// The lanes as four vectors of x, y, z and a fourth value (w's lane).
inline void SplitLanes(const Lanes3& v, __m128 w, __m128 out[4])
{
    __m128 a = v.x, b = v.y, c = v.z, d = w;
    _MM_TRANSPOSE4_PS(a, b, c, d);
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

// The face normal (P3 - P1) x (P2 - P1) and the projected tangent of four triangles, each
// normalised when longer than 1e-6 (lane for lane the arithmetic of one triangle).
inline void FaceFrames(const Lanes3& p1, const Lanes3& p2, const Lanes3& p3, __m128 a, __m128 b, Lanes3& n,
                       Lanes3& tangent)
{
    const Lanes3 e1 = Sub(p2, p1), e2 = Sub(p3, p1);
    n = NormalizeOrKeep({_mm_sub_ps(_mm_mul_ps(e2.y, e1.z), _mm_mul_ps(e2.z, e1.y)),
                         _mm_sub_ps(_mm_mul_ps(e2.z, e1.x), _mm_mul_ps(e2.x, e1.z)),
                         _mm_sub_ps(_mm_mul_ps(e2.x, e1.y), _mm_mul_ps(e2.y, e1.x))});
    const Lanes3 t = NormalizeOrKeep({_mm_add_ps(_mm_mul_ps(e1.x, a), _mm_mul_ps(e2.x, b)),
                                      _mm_add_ps(_mm_mul_ps(e1.y, a), _mm_mul_ps(e2.y, b)),
                                      _mm_add_ps(_mm_mul_ps(e1.z, a), _mm_mul_ps(e2.z, b))});
    tangent = ProjectTangent(n, t);
}

} // namespace

// The sixteen-byte loads and stores below stay inside the records.
static_assert(offsetof(NodeClothController::RenderVertex, Tangent) ==
                  offsetof(NodeClothController::RenderVertex, Position) + 12,
              "a position is followed by a float of its record");
static_assert(offsetof(NodeClothController::ClothTriangle, Tangent) ==
                  offsetof(NodeClothController::ClothTriangle, Normal) + 12,
              "the normal is followed by the tangent");
static_assert(offsetof(NodeClothController::ClothTriangle, TangentA) ==
                      offsetof(NodeClothController::ClothTriangle, Area) + 4 &&
                  offsetof(NodeClothController::ClothTriangle, TangentB) ==
                      offsetof(NodeClothController::ClothTriangle, Area) + 8 &&
                  offsetof(NodeClothController::ClothTriangle, Normal) ==
                      offsetof(NodeClothController::ClothTriangle, Area) + 12,
              "the area and the tangent's coefficients are followed by the normal");
static_assert(offsetof(NodeClothController::ClothTriangle, pNext) >=
                  offsetof(NodeClothController::ClothTriangle, Tangent) + 16,
              "the tangent is followed by padding");

namespace
{

// What the normal pass reads and writes of a cloth.
struct NormalPass
{
    NodeClothController::RenderVertex* Render;
    const NodeClothController::VertexConfig* Configs;
    NodeClothController::ClothTriangle* Triangles;
    float* Weights;
    const uint16_t* Corners;
    uint32_t NumVertexes, NumTriangles;
    bool IntoVertices;
};

// The pass, inlined into a plain and a wider-encoded copy below (the same operations either way).
template <typename = void> inline __attribute__((always_inline)) void RunNormalPass(const NormalPass& pass)
{
    using RenderVertex = NodeClothController::RenderVertex;
    using VertexConfig = NodeClothController::VertexConfig;
    using ClothTriangle = NodeClothController::ClothTriangle;
    // Four triangles, then four vertices, at a time; a last group of fewer repeats its first lane.
    // The triangles reach their corners' positions through their vertices' indices (every
    // configuration's render vertex is the one of its own index).
    const RenderVertex* render = pass.Render;
    float* weights = pass.Weights;
    const uint16_t* corners = pass.Corners;
    const uint32_t numTriangles = pass.NumTriangles, numVertexes = pass.NumVertexes;
    ClothTriangle* const triangles = pass.Triangles;
    const VertexConfig* const configs = pass.Configs;
    const bool intoVertices = pass.IntoVertices;
    // Summing into the vertices, their sums start at 0: PrepareNormalPass clears them, and the
    // vertex pass below clears each one it has read.
    for (uint32_t i = 0; i < numTriangles; i += 4)
    {
        const uint32_t count = numTriangles - i < 4 ? numTriangles - i : 4;
        ClothTriangle* t[4];
        const uint16_t* c[4];
        for (uint32_t k = 0; k < 4; ++k)
        {
            const uint32_t index = k < count ? i + k : i;
            t[k] = &triangles[index];
            c[k] = corners + 4 * size_t(index);
        }
        // A render vertex's position is followed by its tangent, so four floats load from it.
        const float* p1[4] = {render[c[0][0]].Position, render[c[1][0]].Position, render[c[2][0]].Position,
                              render[c[3][0]].Position};
        const float* p2[4] = {render[c[0][1]].Position, render[c[1][1]].Position, render[c[2][1]].Position,
                              render[c[3][1]].Position};
        const float* p3[4] = {render[c[0][2]].Position, render[c[1][2]].Position, render[c[2][2]].Position,
                              render[c[3][2]].Position};
        // Area, TangentA, TangentB and the normal's first float lie in a row in each triangle.
        const float* q[4] = {&t[0]->Area, &t[1]->Area, &t[2]->Area, &t[3]->Area};
        const Lanes3 coefficients = GatherPoints(q);
        const __m128 area = coefficients.x;
        Lanes3 n, tangent;
        FaceFrames(GatherPoints(p1), GatherPoints(p2), GatherPoints(p3), coefficients.y, coefficients.z, n,
                   tangent);
        // Sixteen bytes a store: the normal's fourth float lands on the tangent's first, which
        // its own store then writes, and the tangent's on the padding before the list links.
        __m128 normals[4], tangents[4];
        SplitLanes(n, _mm_setzero_ps(), normals);
        SplitLanes(tangent, _mm_setzero_ps(), tangents);
        for (uint32_t k = 0; k < 4; ++k)
        {
            _mm_storeu_ps(t[k]->Normal, normals[k]);
            _mm_storeu_ps(t[k]->Tangent, tangents[k]);
        }
        // What the vertices sum: the frames times the areas, the area itself in the normal's
        // fourth lane and 1 in the tangent's.
        SplitLanes({_mm_mul_ps(n.x, area), _mm_mul_ps(n.y, area), _mm_mul_ps(n.z, area)}, area, normals);
        SplitLanes({_mm_mul_ps(tangent.x, area), _mm_mul_ps(tangent.y, area), _mm_mul_ps(tangent.z, area)},
                   _mm_set1_ps(1.0f), tangents);
        if (intoVertices)
        {
            for (uint32_t k = 0; k < count; ++k)
                for (uint32_t j = 0; j < 3; ++j)
                {
                    float* w = weights + 8 * size_t(c[k][j]);
                    _mm_store_ps(w, _mm_add_ps(_mm_load_ps(w), normals[k]));
                    _mm_store_ps(w + 4, _mm_add_ps(_mm_load_ps(w + 4), tangents[k]));
                }
            continue;
        }
        for (uint32_t k = 0; k < 4; ++k)
        {
            float* w = weights + 8 * size_t(t[k] - triangles);
            _mm_store_ps(w, normals[k]);
            _mm_store_ps(w + 4, tangents[k]);
        }
    }

    // Per vertex: the area-weighted sums of its triangles, scaled by 1 / (count x summed area).
    uint32_t lanes[4];
    uint32_t filled = 0;
    alignas(16) float sums[2][4][4]; // normal and tangent sums of the group's vertices
    alignas(16) float areas[4];
    alignas(16) float counts[4];
    const auto finish = [&](uint32_t count) {
        const float* ns[4] = {sums[0][0], sums[0][count > 1 ? 1 : 0], sums[0][count > 2 ? 2 : 0],
                              sums[0][count > 3 ? 3 : 0]};
        const float* ts[4] = {sums[1][0], sums[1][count > 1 ? 1 : 0], sums[1][count > 2 ? 2 : 0],
                              sums[1][count > 3 ? 3 : 0]};
        // 1 / (count x summed area); a vertex whose triangles have no area keeps the sums unscaled
        // rather than dividing by 0.
        const __m128 area = _mm_load_ps(areas);
        const __m128 positive = _mm_cmpgt_ps(area, _mm_setzero_ps());
        const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_load_ps(counts), area));
        const __m128 scale =
            _mm_or_ps(_mm_and_ps(positive, inverse), _mm_andnot_ps(positive, _mm_set1_ps(1.0f)));
        Lanes3 n = GatherPoints(ns), t = GatherPoints(ts);
        n = NormalizeOrKeep({_mm_mul_ps(n.x, scale), _mm_mul_ps(n.y, scale), _mm_mul_ps(n.z, scale)});
        t = NormalizeOrKeep({_mm_mul_ps(t.x, scale), _mm_mul_ps(t.y, scale), _mm_mul_ps(t.z, scale)});
        const Lanes3 projected = ProjectTangent(n, t);
        alignas(16) float out[6][4];
        _mm_store_ps(out[0], n.x);
        _mm_store_ps(out[1], n.y);
        _mm_store_ps(out[2], n.z);
        _mm_store_ps(out[3], projected.x);
        _mm_store_ps(out[4], projected.y);
        _mm_store_ps(out[5], projected.z);
        for (uint32_t k = 0; k < count; ++k)
        {
            RenderVertex& r = pass.Render[lanes[k]];
            for (int32_t a = 0; a < 3; ++a)
            {
                r.Normal[a] = out[a][k];
                r.Tangent[a] = out[3 + a][k];
            }
        }
    };
    for (uint32_t i = 0; i < numVertexes; ++i)
    {
        // The area sums in the normal's fourth lane, in the same order as the frames; the
        // triangles' count in the tangent's.
        __m128 n, t;
        if (intoVertices)
        {
            float* w = weights + 8 * size_t(i);
            n = _mm_load_ps(w);
            t = _mm_load_ps(w + 4);
            _mm_store_ps(w, _mm_setzero_ps());
            _mm_store_ps(w + 4, _mm_setzero_ps());
            if (_mm_cvtss_f32(_mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 3, 3))) == 0.0f)
                continue;
        }
        else
        {
            const VertexConfig& c = configs[i];
            if (c.NumTriangles == 0 || c.pTriangles == nullptr)
                continue;
            n = _mm_setzero_ps();
            t = _mm_setzero_ps();
            for (uint32_t k = 0; k < c.NumTriangles; ++k)
            {
                const float* w = weights + 8 * size_t(c.pTriangles[k]);
                n = _mm_add_ps(n, _mm_load_ps(w));
                t = _mm_add_ps(t, _mm_load_ps(w + 4));
            }
        }
        areas[filled] = _mm_cvtss_f32(_mm_shuffle_ps(n, n, _MM_SHUFFLE(3, 3, 3, 3)));
        counts[filled] = _mm_cvtss_f32(_mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 3, 3)));
        _mm_store_ps(sums[0][filled], n);
        _mm_store_ps(sums[1][filled], t);
        lanes[filled++] = i;
        if (filled == 4)
        {
            finish(4);
            filled = 0;
        }
    }
    if (filled > 0)
    {
        for (uint32_t k = filled; k < 4; ++k)
        {
            areas[k] = areas[0];
            counts[k] = counts[0];
        }
        finish(filled);
    }
}

__attribute__((target("avx"))) void RunNormalPassAvx(const NormalPass& pass)
{
    RunNormalPass(pass);
}

void RunNormalPassPlain(const NormalPass& pass)
{
    RunNormalPass(pass);
}

} // namespace

void NodeClothController::UpdateNormals()
{
    if (m_NumTriangles > 0 && (m_FaceWeights == nullptr || m_FaceCorners == nullptr))
        return;
    const NormalPass pass{m_RenderVertexes, m_Configs,     m_Triangles,    m_FaceWeights,
                          m_FaceCorners,    m_NumVertexes, m_NumTriangles, m_SumIntoVertices};
    // Processors with the wider encoding run the copy that needs fewer register moves.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        RunNormalPassAvx(pass);
    else
        RunNormalPassPlain(pass);
}

void NodeClothController::UpdateBoundingBox()
{
    // Each position as p.x row 0 + p.y row 1 + p.z row 2 + row 3, four lanes wide (the fourth
    // lane unused); a lane that is not a number keeps the bound it had.
    const Matrix4& m = m_WorldTransform;
    const __m128 r0 = _mm_setr_ps(m.m[0][0], m.m[0][1], m.m[0][2], 0.0f);
    const __m128 r1 = _mm_setr_ps(m.m[1][0], m.m[1][1], m.m[1][2], 0.0f);
    const __m128 r2 = _mm_setr_ps(m.m[2][0], m.m[2][1], m.m[2][2], 0.0f);
    const __m128 r3 = _mm_setr_ps(m.m[3][0], m.m[3][1], m.m[3][2], 0.0f);
    __m128 lo = _mm_set1_ps(1e7f), hi = _mm_set1_ps(-1e7f);
    for (uint32_t i = 0; i < m_NumVertexes; ++i)
    {
        const float* p = m_RenderVertexes[i].Position;
        const __m128 v = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), r0), _mm_mul_ps(_mm_set1_ps(p[1]), r1)),
                       _mm_mul_ps(_mm_set1_ps(p[2]), r2)),
            r3);
        lo = _mm_min_ps(v, lo);
        hi = _mm_max_ps(v, hi);
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    for (int32_t a = 0; a < 3; ++a)
    {
        m_BoundingBox[a] = l[a] - m_CollisionMargin;
        m_BoundingBox[3 + a] = h[a] + m_CollisionMargin;
    }
}

} // namespace Vesk
