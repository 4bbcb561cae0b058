// The cloth base: construction, the mesh's memory, the material and mass, the frame, velocities,
// contacts, normals and boxes.
#include "TerrainWorld/NodeClothController.h"

#include <cmath>
#include <cstring>
#include <new>

#include <atomic>

#include <immintrin.h>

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
    const uint32_t* Ready; // summing into the vertices: see ClothNormalReadyOf
    uint32_t NumVertexes, NumTriangles;
    bool IntoVertices;
};

// The pass four lanes wide, for every processor.
void RunNormalPassPlain(const NormalPass& pass)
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

// --- The same pass eight lanes wide, for processors with the wider encoding ----------------------
// Lane for lane the operations of the four-lane pass above, in the same order, so the results are
// the same bits; only how the lanes are loaded and stored differs.

#define CLOTH_WIDE __attribute__((target("avx"), always_inline)) inline

struct Lanes8
{
    __m256 x, y, z;
};

CLOTH_WIDE Lanes8 Sub8(const Lanes8& a, const Lanes8& b)
{
    return {_mm256_sub_ps(a.x, b.x), _mm256_sub_ps(a.y, b.y), _mm256_sub_ps(a.z, b.z)};
}

CLOTH_WIDE __m256 Dot8(const Lanes8& a, const Lanes8& b)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a.x, b.x), _mm256_mul_ps(a.y, b.y)),
                         _mm256_mul_ps(a.z, b.z));
}

// The lanes of b where the mask is set, else those of a (bit operations: no blend of a mask that
// the compiler might take apart lane by lane).
CLOTH_WIDE __m256 Select8(__m256 mask, __m256 a, __m256 b)
{
    return _mm256_or_ps(_mm256_and_ps(mask, b), _mm256_andnot_ps(mask, a));
}

// A lane kept as it is is the lane times 1: the same bits (the lanes are computed, never a
// signalling not-a-number).
CLOTH_WIDE Lanes8 NormalizeOrKeep8(const Lanes8& v)
{
    const __m256 len = _mm256_sqrt_ps(Dot8(v, v));
    const __m256 longer = _mm256_cmp_ps(len, _mm256_set1_ps(kEpsilon), _CMP_GT_OQ);
    const __m256 scale = Select8(longer, _mm256_set1_ps(1.0f), _mm256_div_ps(_mm256_set1_ps(1.0f), len));
    return {_mm256_mul_ps(v.x, scale), _mm256_mul_ps(v.y, scale), _mm256_mul_ps(v.z, scale)};
}

CLOTH_WIDE Lanes8 ProjectTangent8(const Lanes8& n, const Lanes8& t)
{
    const __m256 nn = Dot8(n, n), nt = Dot8(n, t);
    return {_mm256_sub_ps(_mm256_mul_ps(t.x, nn), _mm256_mul_ps(n.x, nt)),
            _mm256_sub_ps(_mm256_mul_ps(t.y, nn), _mm256_mul_ps(n.y, nt)),
            _mm256_sub_ps(_mm256_mul_ps(t.z, nn), _mm256_mul_ps(n.z, nt))};
}

// Four rows, each holding a point in its low half and another in its high half (the fourth
// float of each ignored), as lanes: row k's points in lanes k and k + 4.
CLOTH_WIDE Lanes8 PointLanes(const __m256 v[4])
{
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpacklo_ps(v[2], v[3]);
    const __m256 t2 = _mm256_unpackhi_ps(v[0], v[1]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
    return {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)),
            _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)),
            _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0))};
}

CLOTH_WIDE __m256 TwoPoints(const float* low, const float* high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

// Eight points of four floats each (the fourth ignored) as lanes, point k in lane k.
CLOTH_WIDE Lanes8 GatherPoints8(const float* const p[8])
{
    const __m256 v[4] = {TwoPoints(p[0], p[4]), TwoPoints(p[1], p[5]), TwoPoints(p[2], p[6]),
                         TwoPoints(p[3], p[7])};
    return PointLanes(v);
}

// Corner j of eight triangles (four corner indices a triangle) as lanes.
CLOTH_WIDE Lanes8 CornerLanes(const NodeClothController::RenderVertex* render, const uint16_t* c, int32_t j)
{
    __m256 v[4];
    for (int32_t k = 0; k < 4; ++k)
        v[k] = TwoPoints(render[c[4 * k + j]].Position, render[c[4 * (k + 4) + j]].Position);
    return PointLanes(v);
}

// Two groups of four lanes each turned into four rows: out[k] holds lane k's a, b, c, d in its
// low half and lane k + 4's in its high half.
CLOTH_WIDE void Rows4(__m256 a, __m256 b, __m256 c, __m256 d, __m256 out[4])
{
    const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
    const __m256 t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
    out[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    out[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    out[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    out[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Low half of a row of lane k (k < 4) or high half (lane k + 4).
CLOTH_WIDE void StoreHalf(float* to, __m256 row, bool high)
{
    _mm_storeu_ps(to, high ? _mm256_extractf128_ps(row, 1) : _mm256_castps256_ps128(row));
}

// Per vertex, eight at a time from vertex i: its summed row scaled by 1 / (count x summed
// area), the normal and the tangent each normalised, the tangent projected, both written into the
// render vertex.
CLOTH_WIDE void VertexGroup(const NormalPass pass, uint32_t i)
{
    using VertexConfig = NodeClothController::VertexConfig;
    float* const weights = pass.Weights;
    const uint32_t numVertexes = pass.NumVertexes;
    alignas(32) float listed[8][8];
    {
        const float* row[8];
        if (pass.IntoVertices)
        {
            // The rows past the last vertex stay 0 and are never written.
            for (uint32_t k = 0; k < 8; ++k)
                row[k] = weights + 8 * size_t(i + k);
        }
        else
        {
            for (uint32_t k = 0; k < 8; ++k)
            {
                __m256 sum = _mm256_setzero_ps();
                if (i + k < numVertexes)
                {
                    const VertexConfig& config = pass.Configs[i + k];
                    for (uint32_t e = 0; config.pTriangles != nullptr && e < config.NumTriangles; ++e)
                        sum = _mm256_add_ps(sum, _mm256_load_ps(weights + 8 * size_t(config.pTriangles[e])));
                }
                _mm256_store_ps(listed[k], sum);
                row[k] = listed[k];
            }
        }
        // Eight rows of normal sum, area sum, tangent sum and count turned into lanes.
        __m256 v[8];
        for (uint32_t k = 0; k < 8; ++k)
            v[k] = _mm256_load_ps(row[k]);
        if (pass.IntoVertices)
            for (uint32_t k = 0; k < 8; ++k)
                _mm256_store_ps(weights + 8 * size_t(i + k), _mm256_setzero_ps());
        __m256 h[8];
        for (uint32_t k = 0; k < 4; ++k)
        {
            h[k] = _mm256_permute2f128_ps(v[k], v[k + 4], 0x20);     // the normals' halves
            h[k + 4] = _mm256_permute2f128_ps(v[k], v[k + 4], 0x31); // the tangents'
        }
        __m256 nl[4], tl[4];
        {
            const __m256 t0 = _mm256_unpacklo_ps(h[0], h[1]), t1 = _mm256_unpacklo_ps(h[2], h[3]);
            const __m256 t2 = _mm256_unpackhi_ps(h[0], h[1]), t3 = _mm256_unpackhi_ps(h[2], h[3]);
            nl[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
            nl[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
            nl[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
            nl[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
        }
        {
            const __m256 t0 = _mm256_unpacklo_ps(h[4], h[5]), t1 = _mm256_unpacklo_ps(h[6], h[7]);
            const __m256 t2 = _mm256_unpackhi_ps(h[4], h[5]), t3 = _mm256_unpackhi_ps(h[6], h[7]);
            tl[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
            tl[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
            tl[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
            tl[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
        }
        // Lanes 0..3 of each now hold vertices i, i + 1, i + 2, i + 3 of the low rows and lanes
        // 4..7 vertices i + 4 .. i + 7: the lane order is the vertex order.
        const __m256 area = nl[3], counts = tl[3];
        const __m256 positive = _mm256_cmp_ps(area, _mm256_setzero_ps(), _CMP_GT_OQ);
        const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(counts, area));
        const __m256 scale = Select8(positive, _mm256_set1_ps(1.0f), inverse);
        const Lanes8 n = NormalizeOrKeep8(
            {_mm256_mul_ps(nl[0], scale), _mm256_mul_ps(nl[1], scale), _mm256_mul_ps(nl[2], scale)});
        const Lanes8 t = NormalizeOrKeep8(
            {_mm256_mul_ps(tl[0], scale), _mm256_mul_ps(tl[1], scale), _mm256_mul_ps(tl[2], scale)});
        const Lanes8 projected = ProjectTangent8(n, t);

        // A vertex without triangles (count 0), and the lanes past the last vertex, keep theirs.
        const int32_t empty = _mm256_movemask_ps(_mm256_cmp_ps(counts, _mm256_setzero_ps(), _CMP_EQ_OQ));
        // Rows of tangent and normal's x (12 bytes on from the position) and normal's y, z.
        __m256 first[4];
        Rows4(projected.x, projected.y, projected.z, n.x, first);
        const __m256 yz0 = _mm256_unpacklo_ps(n.y, n.z), yz1 = _mm256_unpackhi_ps(n.y, n.z);
        const __m128 yz[4] = {_mm256_castps256_ps128(yz0), _mm256_castps256_ps128(yz1),
                              _mm256_extractf128_ps(yz0, 1), _mm256_extractf128_ps(yz1, 1)};
        for (uint32_t k = 0; k < 8; ++k)
        {
            if ((empty >> k) & 1)
                continue;
            NodeClothController::RenderVertex& r = pass.Render[i + k];
            StoreHalf(r.Tangent, first[k & 3], k >= 4);
            // Lane k's y and z: the low or high pair of its unpacked half.
            const __m128 pair = yz[(k >> 2) * 2 + ((k >> 1) & 1)];
            if ((k & 1) == 0)
                _mm_storel_pi(reinterpret_cast<__m64*>(&r.Normal[1]), pair);
            else
                _mm_storeh_pi(reinterpret_cast<__m64*>(&r.Normal[1]), pair);
        }
    }
}

__attribute__((target("avx"))) void RunVertexPassWide(const NormalPass& pass, uint32_t firstGroup)
{
    for (uint32_t i = 8 * firstGroup; i < pass.NumVertexes; i += 8)
        VertexGroup(pass, i);
}

// Eight consecutive triangles (t) with their corners (c, four a triangle): per triangle its
// normal and tangent, each followed by 0 (frames), and what its vertices sum: the frames times
// the area, the area itself beside the normal and 1 beside the tangent (sums).
CLOTH_WIDE void TriangleGroup(const NodeClothController::RenderVertex* render, const uint16_t* c,
                              const NodeClothController::ClothTriangle* t, __m256 frames[8], __m256 sums[8])
{
    // Area, TangentA, TangentB and the normal's first float lie in a row in each triangle.
    const __m256 q[4] = {TwoPoints(&t[0].Area, &t[4].Area), TwoPoints(&t[1].Area, &t[5].Area),
                         TwoPoints(&t[2].Area, &t[6].Area), TwoPoints(&t[3].Area, &t[7].Area)};
    const Lanes8 coefficients = PointLanes(q);
    const Lanes8 a = CornerLanes(render, c, 0);
    const Lanes8 e1 = Sub8(CornerLanes(render, c, 1), a), e2 = Sub8(CornerLanes(render, c, 2), a);
    const Lanes8 n = NormalizeOrKeep8({_mm256_sub_ps(_mm256_mul_ps(e2.y, e1.z), _mm256_mul_ps(e2.z, e1.y)),
                                       _mm256_sub_ps(_mm256_mul_ps(e2.z, e1.x), _mm256_mul_ps(e2.x, e1.z)),
                                       _mm256_sub_ps(_mm256_mul_ps(e2.x, e1.y), _mm256_mul_ps(e2.y, e1.x))});
    const Lanes8 raw = NormalizeOrKeep8(
        {_mm256_add_ps(_mm256_mul_ps(e1.x, coefficients.y), _mm256_mul_ps(e2.x, coefficients.z)),
         _mm256_add_ps(_mm256_mul_ps(e1.y, coefficients.y), _mm256_mul_ps(e2.y, coefficients.z)),
         _mm256_add_ps(_mm256_mul_ps(e1.z, coefficients.y), _mm256_mul_ps(e2.z, coefficients.z))});
    const Lanes8 tangent = ProjectTangent8(n, raw);

    const __m256 zero = _mm256_setzero_ps();
    __m256 normals[4], tangents[4];
    Rows4(n.x, n.y, n.z, zero, normals);
    Rows4(tangent.x, tangent.y, tangent.z, zero, tangents);
    for (uint32_t k = 0; k < 4; ++k)
    {
        frames[k] = _mm256_permute2f128_ps(normals[k], tangents[k], 0x20);
        frames[k + 4] = _mm256_permute2f128_ps(normals[k], tangents[k], 0x31);
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    for (uint32_t k = 0; k < 8; ++k)
    {
        const __m256 area = _mm256_broadcast_ss(&t[k].Area);
        sums[k] = _mm256_blend_ps(_mm256_blend_ps(_mm256_mul_ps(frames[k], area), area, 0x08), one, 0x80);
    }
}

// The triangles' frames, eight at a time, written into their records and summed into the
// vertices' rows (or, through the lists, into rows of their own). Summing into the vertices, each
// group of vertices whose sums are complete is finished as soon as the groups before it are,
// while its rows and records are at hand: the groups finished.
__attribute__((target("avx"))) uint32_t RunTrianglePassWide(const NormalPass& pass)
{
    using ClothTriangle = NodeClothController::ClothTriangle;
    // Copies the stores below cannot change.
    const NormalPass local = pass;
    float* const weights = local.Weights;
    ClothTriangle* const triangles = local.Triangles;
    const uint16_t* const corners = local.Corners;
    const uint32_t numTriangles = local.NumTriangles;
    // Four groups' frames and records first, then their sums into the vertices' rows: the groups'
    // arithmetic does not wait on the rows' reads and writes.
    constexpr uint32_t kGroups = 4;
    const uint32_t numGroups = (local.NumVertexes + 7) / 8;
    uint32_t finished = 0;
    alignas(32) float sums[8 * kGroups][8];
    for (uint32_t first = 0; first < numTriangles; first += 8 * kGroups)
    {
        for (uint32_t g = 0; g < kGroups; ++g)
        {
            const uint32_t i = first + 8 * g;
            if (i >= numTriangles)
                break;
            const uint32_t count = numTriangles - i < 8 ? numTriangles - i : 8;
            const uint16_t* c = corners + 4 * size_t(i);
            __m256 f[8], w[8];
            if (count == 8)
                TriangleGroup(local.Render, c, triangles + i, f, w);
            else
            {
                // A last group of fewer repeats its first triangle.
                ClothTriangle last[8];
                uint16_t lastCorners[32];
                for (uint32_t k = 0; k < 8; ++k)
                {
                    std::memcpy(static_cast<void*>(&last[k]), &triangles[i + (k < count ? k : 0)],
                                sizeof(ClothTriangle));
                    std::memcpy(&lastCorners[4 * k], c + 4 * (k < count ? k : 0), 4 * sizeof(uint16_t));
                }
                TriangleGroup(local.Render, lastCorners, last, f, w);
            }
            // Sixteen bytes a store: the normal's fourth float lands on the tangent's first, which
            // its own store then writes, and the tangent's on the padding before the list links.
            for (uint32_t k = 0; k < count; ++k)
            {
                _mm_storeu_ps(triangles[i + k].Normal, _mm256_castps256_ps128(f[k]));
                _mm_storeu_ps(triangles[i + k].Tangent, _mm256_extractf128_ps(f[k], 1));
            }
            if (local.IntoVertices)
                for (uint32_t k = 0; k < 8; ++k)
                    _mm256_store_ps(sums[8 * g + k], w[k]);
            else
                for (uint32_t k = 0; k < count; ++k)
                    _mm256_store_ps(weights + 8 * size_t(i + k), w[k]);
        }
        const uint32_t end = numTriangles - first < 8 * kGroups ? numTriangles : first + 8 * kGroups;
        if (local.IntoVertices)
        {
            for (uint32_t i = first; i < end; ++i)
            {
                const __m256 sum = _mm256_load_ps(sums[i - first]);
                for (uint32_t j = 0; j < 3; ++j)
                {
                    float* w = weights + 8 * size_t(corners[4 * size_t(i) + j]);
                    _mm256_store_ps(w, _mm256_add_ps(_mm256_load_ps(w), sum));
                }
            }
            while (finished < numGroups && local.Ready[finished] <= end)
                VertexGroup(local, 8 * finished++);
        }
    }
    return finished;
}

__attribute__((target("avx"))) void RunNormalPassWide(const NormalPass& pass)
{
    RunVertexPassWide(pass, RunTrianglePassWide(pass));
}

// The bound a box kept in vertex order from its lanes' bounds (each kept in the order of its
// own vertices, a bound taken only from a value beyond it): false when lanes holding the bound's
// value differ in their bits (+0 and -0), where that order would have to decide.
bool BoundOfLanes(const float lanes[8], bool least, float& out)
{
    float bound = lanes[0];
    for (int32_t k = 1; k < 8; ++k)
        if (least ? lanes[k] < bound : lanes[k] > bound)
            bound = lanes[k];
    for (int32_t k = 0; k < 8; ++k)
        if (lanes[k] == bound && std::memcmp(&lanes[k], &bound, sizeof(float)) != 0)
            return false;
    out = bound;
    return true;
}

// The render positions' world box eight vertices at a time, each coordinate the four-lane box's
// sum (x row 0 + y row 1 + z row 2 + row 3); a lane that is not a number keeps its bound. False
// when the lanes cannot tell which of +0 and -0 the box in vertex order keeps.
__attribute__((target("avx"))) bool WorldBoundsWide(const NodeClothController::RenderVertex* render,
                                                    uint32_t numVertexes, const Matrix4& m, float lo[3],
                                                    float hi[3])
{
    __m256 row[4][3];
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t a = 0; a < 3; ++a)
            row[r][a] = _mm256_set1_ps(m.m[r][a]);
    __m256 least[3], greatest[3];
    for (int32_t a = 0; a < 3; ++a)
    {
        least[a] = _mm256_set1_ps(1e7f);
        greatest[a] = _mm256_set1_ps(-1e7f);
    }
    for (uint32_t i = 0; i < numVertexes; i += 8)
    {
        Lanes8 v;
        if (numVertexes - i >= 8)
        {
            const NodeClothController::RenderVertex* r = render + i;
            const __m256 rows[4] = {
                TwoPoints(r[0].Position, r[4].Position), TwoPoints(r[1].Position, r[5].Position),
                TwoPoints(r[2].Position, r[6].Position), TwoPoints(r[3].Position, r[7].Position)};
            v = PointLanes(rows);
        }
        else
        {
            // A last group of fewer repeats its first vertex.
            const float* p[8];
            for (uint32_t k = 0; k < 8; ++k)
                p[k] = render[i + k < numVertexes ? i + k : i].Position;
            v = GatherPoints8(p);
        }
        for (int32_t a = 0; a < 3; ++a)
        {
            const __m256 w = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v.x, row[0][a]), _mm256_mul_ps(v.y, row[1][a])),
                              _mm256_mul_ps(v.z, row[2][a])),
                row[3][a]);
            least[a] = _mm256_min_ps(w, least[a]);
            greatest[a] = _mm256_max_ps(w, greatest[a]);
        }
    }
    alignas(32) float lanes[8];
    for (int32_t a = 0; a < 3; ++a)
    {
        _mm256_store_ps(lanes, least[a]);
        if (!BoundOfLanes(lanes, true, lo[a]))
            return false;
        _mm256_store_ps(lanes, greatest[a]);
        if (!BoundOfLanes(lanes, false, hi[a]))
            return false;
    }
    return true;
}

#undef CLOTH_WIDE

std::atomic<bool> g_ClothWideNormals{true};
} // namespace

bool ClothWideNormalsAvailable()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

void ClothSetWideNormals(bool on)
{
    g_ClothWideNormals.store(on, std::memory_order_relaxed);
}

void NodeClothController::UpdateNormals()
{
    if (m_NumTriangles > 0 && (m_FaceWeights == nullptr || m_FaceCorners == nullptr))
        return;
    const NormalPass pass{m_RenderVertexes,
                          m_Configs,
                          m_Triangles,
                          m_FaceWeights != nullptr ? ClothNormalRowsOf(m_FaceWeights) : nullptr,
                          m_FaceCorners,
                          m_SumIntoVertices ? ClothNormalReadyOf(m_FaceWeights, m_NumVertexes, m_NumTriangles)
                                            : nullptr,
                          m_NumVertexes,
                          m_NumTriangles,
                          m_SumIntoVertices};
    if (pass.NumTriangles == 0)
        return; // no vertex has a triangle: every one keeps its frame
    if (g_ClothWideNormals.load(std::memory_order_relaxed) && ClothWideNormalsAvailable())
        RunNormalPassWide(pass);
    else
        RunNormalPassPlain(pass);
}

void NodeClothController::UpdateBoundingBox()
{
    float least[3], greatest[3];
    if (g_ClothWideNormals.load(std::memory_order_relaxed) && ClothWideNormalsAvailable() &&
        WorldBoundsWide(m_RenderVertexes, m_NumVertexes, m_WorldTransform, least, greatest))
    {
        for (int32_t a = 0; a < 3; ++a)
        {
            m_BoundingBox[a] = least[a] - m_CollisionMargin;
            m_BoundingBox[3 + a] = greatest[a] + m_CollisionMargin;
        }
        return;
    }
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
