// The vegetation's spatial records: instance boxes, the shadow records along the sun, the leaf
// grid with its instance lists, the node tree over the leaves and the cull's per-slot storage.
#include "TerrainWorld/Vegetation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Collision/CollisionMesh.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Landscape/QuadTreeMesh.h"
#include "MeshSystem/BatchedVmf.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

Vegetation::Vegetation()
{
    m_ShadowWork.reserve(size_t(m_ShadowWorkCapacity));
    for (Vector3& w : m_WindVectors)
        w = Vector3(0.0f, 0.0f, 0.0f);
}

// The delete below the branch covers the path where ClearAll is skipped. After ClearAll the
// pointer is already null, so the second delete does nothing.
Vegetation::~Vegetation()
{
    if (m_Objects != nullptr || m_Instances != nullptr || m_Leafs != nullptr)
        ClearAll();
    delete[] m_SplitIndices;
    m_SplitIndices = nullptr;
}

// The object loop has to run while m_Objects still exists, because each object's masks and models
// are reached through it. The leaf lists, nodes, colliders and per-slot lists hold raw pointers
// into the arrays freed here, so everything goes together. Setting m_Leafs to null is also what
// lets Initialize run again, since it refuses while leaves exist.
void Vegetation::ClearAll()
{
    for (int32_t i = 0; i < m_NumObjects; ++i)
    {
        Object& o = m_Objects[i];
        // The ray mesh is the shared model's: it is let go of the mask while the model is still
        // held (the model may outlive this level, or go with the last reference below).
        if (o.RayFaceEnabled != nullptr)
        {
            // The mask is detached from the mesh only if the mesh still points at this object's
            // own array. A mask that some other holder has put there since is left in place.
            if (o.RayCollision != nullptr && o.RayCollision->RayFaceEnabled == o.RayFaceEnabled)
                o.RayCollision->RayFaceEnabled = nullptr;
            delete[] o.RayFaceEnabled;
            o.RayFaceEnabled = nullptr;
        }
        o.RayCollision = nullptr;
        o.Collision = nullptr;
        for (Lod& lod : o.Lods)
        {
            if (lod.BModel != nullptr)
                lod.BModel->Release();
            lod.BModel = nullptr;
        }
    }
    delete[] m_Objects;
    m_Objects = nullptr;
    m_NumObjects = 0;
    delete[] m_Instances;
    m_Instances = nullptr;
    m_NumInstances = 0;
    delete[] m_ShadowInstances;
    m_ShadowInstances = nullptr;
    m_NumShadowInstances = 0;
    delete[] m_SplitIndices;
    m_SplitIndices = nullptr;
    m_SplitCapacity = 0;
    delete[] m_LeafInstancesPointer;
    m_LeafInstancesPointer = nullptr;
    delete[] m_Leafs;
    m_Leafs = nullptr;
    m_Colliders.clear();
    delete[] m_Nodes;
    m_Nodes = nullptr;
    m_RootNode = nullptr;
    m_NumNodes = 0;
    delete[] m_ThreadInstances;
    delete[] m_ThreadKeys;
    delete[] m_ThreadIndices;
    delete[] m_ThreadShadowCasters;
    delete[] m_ThreadRenderObjects;
    delete[] m_ThreadAlphaInstances;
    delete[] m_ThreadAlphaKeys;
    delete[] m_ThreadAlphaIndices;
    m_ThreadInstances = nullptr;
    m_ThreadKeys = nullptr;
    m_ThreadIndices = nullptr;
    m_ThreadShadowCasters = nullptr;
    m_ThreadRenderObjects = nullptr;
    m_ThreadAlphaInstances = nullptr;
    m_ThreadAlphaKeys = nullptr;
    m_ThreadAlphaIndices = nullptr;
    m_MaxAlphaInstances = 0;
    m_SizeofGrid = m_HalfGrid = 0;
    // Stamps restart at 1 while fresh marks are 0, so a record that has not been visited does not
    // match the current stamp.
    for (uint16_t& t : m_ThreadStamps)
        t = 1;
    m_FrameStamp = 1;
    m_RenderObjects = m_ShadowObjects = nullptr;
    m_RenderNumAlphaInstances = 0;
    m_NumNormalPipe = m_NumAlphaTestPipe = 0;
}

// The grid is centred on the origin, and the result is not clipped to it, so callers must handle
// columns below 0 or past the last one. With 8 columns of width 8, x = -32 gives 99996 after the
// shift and so column 0, x = 31.5 gives column 7, and x = -32.5 gives -1. The clamp to 1e9 keeps
// the conversion to int32_t defined for huge or infinite input.
int32_t Vegetation::LeafColumn(float x) const
{
    // Held at the integer range: boxes come from map data (a NaN lies outside the grid).
    const double u = double(x) * double(m_InvCellWidth) + 100000.0;
    const double v = std::isnan(u) ? -1.0e9 : std::clamp(u, -1.0e9, 1.0e9);
    return int32_t(std::floor(v)) + m_HalfGrid - 100000;
}

int32_t Vegetation::LeafRow(float z) const
{
    const double u = double(z) * double(m_InvCellLength) + 100000.0;
    const double v = std::isnan(u) ? -1.0e9 : std::clamp(u, -1.0e9, 1.0e9);
    return int32_t(std::floor(v)) + m_HalfGrid - 100000;
}

// Leaves are stored row by row as x + z * n, the indexing the attach, node and quad tree steps
// share. With w = 64 and n = 8, the leaf at x = 0 spans -32 to -24. The heights of -1000 to 1000
// are placeholders that Initialize replaces once the leaf's contents are known.
void Vegetation::BuildLeafs(float w, float l, int32_t n)
{
    VESK_MARK_ALLOCATION_SITE("Vesk::Vegetation::BuildLeafs");
    m_Leafs = new Leaf[size_t(n) * size_t(n)];
    const float cw = w / float(n), cl = l / float(n);
    for (int32_t z = 0; z < n; ++z)
        for (int32_t x = 0; x < n; ++x)
        {
            Leaf& leaf = m_Leafs[x + z * n];
            leaf.Box.min = Vector3(-w * 0.5f + float(x) * cw, -1000.0f, -l * 0.5f + float(z) * cl);
            leaf.Box.max = Vector3(-w * 0.5f + float(x + 1) * cw, 1000.0f, -l * 0.5f + float(z + 1) * cl);
        }
}

// Objects and instances must be filled in before this call. The steps depend on each other: cell
// sizes come before any leaf lookup, instance boxes before shadow boxes, both before the leaf
// lists, leaf bounds before the nodes that enclose them, and the final shadow flags before the
// per-slot storage is sized. Unusable arguments return false before anything is changed.
bool Vegetation::Initialize(float areaWidth, float areaLength, int32_t subdiv, QuadTreeMesh* terrainMesh,
                            const Vector3* shadowDirection, int32_t numSlots)
{
    // The node tree halves its side at each level until one node is left, which needs a power of
    // two. The bit test gives 8 & 7 = 0 for 8 but 12 & 11 = 8 for 12. A minimum of 4 leaves at
    // least one level of nodes below the root.
    if (subdiv < 4 || (subdiv & (subdiv - 1)) != 0 || subdiv > 4096)
    {
        LogWarning("WARNING: Vegetation needs a subdivision that is a power of two of at least 4, not %d",
                   subdiv);
        return false;
    }
    // The comparisons are written negated so that NaN fails them too.
    if (!(areaWidth > 0.0f) || !(areaLength > 0.0f) || !std::isfinite(areaWidth) ||
        !std::isfinite(areaLength))
    {
        LogWarning("WARNING: Vegetation needs a world area, not %g x %g", double(areaWidth),
                   double(areaLength));
        return false;
    }
    if (m_Leafs != nullptr)
        return false; // built once; a cached vegetation is reset, not rebuilt
    numSlots = std::clamp(numSlots, 0, 2);
    m_NumSlots = numSlots;
    m_InvCellWidth = 1.0f / (areaWidth / float(subdiv));
    m_InvCellLength = 1.0f / (areaLength / float(subdiv));
    m_SizeofGrid = subdiv;
    m_HalfGrid = subdiv / 2;
    BuildLeafs(areaWidth, areaLength, subdiv);

    // Instance boxes and centres.
    for (int32_t i = 0; i < m_NumInstances; ++i)
    {
        Instance& inst = m_Instances[i];
        const Object& o = m_Objects[inst.ObjectID];
        // The fourth column is put back to 0, 0, 1 first, so an instance whose object has no near
        // model keeps plain values there and its box is left as it was.
        inst.World.m[1][3] = inst.World.m[2][3] = 0.0f;
        inst.World.m[3][3] = 1.0f;
        if (!o.HasLod0())
            continue;
        const Box3& b = o.Lods[0].ModelBox;
        const float mins[3] = {b.min.x, b.min.y, b.min.z};
        const float maxs[3] = {b.max.x, b.max.y, b.max.z};
        float lo[3], hi[3];
        for (int32_t a = 0; a < 3; ++a)
        {
            // Each world axis starts at the translation in row 3 and adds the smaller and larger
            // product for each model axis, which gives the tight box of the eight transformed
            // corners without visiting them. With translation 10, factor -2 and a model range of
            // -1 to 3, the products are 2 and -6, so the range becomes 4 to 12.
            lo[a] = hi[a] = inst.World.m[3][a];
            for (int32_t r = 0; r < 3; ++r)
            {
                const float p = inst.World.m[r][a] * mins[r], q = inst.World.m[r][a] * maxs[r];
                lo[a] += std::min(p, q);
                hi[a] += std::max(p, q);
            }
        }
        inst.Box.min = Vector3(lo[0], lo[1], lo[2]);
        inst.Box.max = Vector3(hi[0], hi[1], hi[2]);
        // The box centre is kept in the matrix's otherwise constant fourth column. Code that needs
        // a plain transform has to restore 0, 0, 0, 1 first, as BuildColliders and
        // BuildShadowInstances do on their copies.
        inst.World.m[1][3] = 0.5f * (lo[0] + hi[0]);
        inst.World.m[2][3] = 0.5f * (lo[1] + hi[1]);
        inst.World.m[3][3] = 0.5f * (lo[2] + hi[2]);
    }

    // Shadow records.
    int32_t numShadow = 0;
    // BuildShadowInstances divides by the absolute height component of the direction, so a level
    // sun cannot be used.
    const bool sunUsable = shadowDirection != nullptr && shadowDirection->y != 0.0f;
    if (shadowDirection != nullptr && !sunUsable)
        LogWarning("WARNING: Vegetation shadows need a sun that is not level; none are built");
    for (int32_t i = 0; i < m_NumObjects; ++i)
    {
        Object& o = m_Objects[i];
        if ((o.Flags & FLAG_SHADOWS) == 0)
            continue;
        if (o.NumInstances > 0 && sunUsable && (o.Flags & FLAG_GRASS) == 0)
            numShadow += o.NumInstances;
        else
            o.Flags &= ~uint32_t(FLAG_SHADOWS);
    }
    if (numShadow > 0)
        BuildShadowInstances(terrainMesh, *shadowDirection);

    // Shadow records must exist by now, because a leaf also lists the shadows whose boxes reach
    // into it, even when the plant itself stands in another leaf.
    AttachInstancesLeafs();

    // Leaf bounds.
    for (int32_t li = 0; li < m_SizeofGrid * m_SizeofGrid; ++li)
    {
        Leaf& leaf = m_Leafs[li];
        float lo = 1e30f, hi = -1e30f;
        for (int32_t k = 0; k < leaf.NumInstances; ++k)
            lo = std::min(lo, leaf.Instances[k]->Box.min.y), hi = std::max(hi, leaf.Instances[k]->Box.max.y);
        for (int32_t k = 0; k < leaf.NumGrass; ++k)
            lo = std::min(lo, leaf.GrassInstances[k]->Box.min.y),
            hi = std::max(hi, leaf.GrassInstances[k]->Box.max.y);
        for (int32_t k = 0; k < leaf.NumShadows; ++k)
            lo = std::min(lo, leaf.ShadowInstances[k]->Box.min.y),
            hi = std::max(hi, leaf.ShadowInstances[k]->Box.max.y);
        // An empty leaf would keep the inverted range of 1e30 to -1e30, and squaring that height
        // would overflow a float. A thin slab far below keeps its centre and radius finite.
        if (leaf.NumInstances + leaf.NumGrass + leaf.NumShadows == 0)
            lo = -100000.0f, hi = -99999.0f;
        leaf.Box.min.y = lo;
        leaf.Box.max.y = hi;
        leaf.Center = (leaf.Box.min + leaf.Box.max) * 0.5f;
        const Vector3 d = leaf.Box.max - leaf.Box.min;
        // The radius is half the box diagonal. A leaf of 8 by 8 with a height of 14 gives 64 + 196
        // + 64 = 324, a quarter of which is 81, so the radius is 9.
        leaf.RadiusSq = 0.25f * (d.x * d.x + d.y * d.y + d.z * d.z);
        leaf.Radius = std::sqrt(leaf.RadiusSq);
        // Non-collidable instances first, then the collidable ones.
        std::stable_partition(leaf.Instances, leaf.Instances + leaf.NumInstances,
                              [this](const Instance* in)
                              { return (m_Objects[in->ObjectID].Flags & FLAG_COLLIDABLE) == 0; });
        // After the partition the collidable instances form the tail of the list, so a pointer and
        // a count describe them without a second array. With 7 entries and the first collidable at
        // index 5, Collidables points at entry 5 and the count is 2. Without any, they stay null
        // and 0.
        leaf.NumCollidables = 0;
        leaf.Collidables = nullptr;
        for (int32_t k = 0; k < leaf.NumInstances; ++k)
            if ((m_Objects[leaf.Instances[k]->ObjectID].Flags & FLAG_COLLIDABLE) != 0)
            {
                leaf.Collidables = leaf.Instances + k;
                leaf.NumCollidables = uint16_t(leaf.NumInstances - k);
                break;
            }
    }

    if (!AllocateNodes(m_SizeofGrid))
        return false;
    // The distance is applied again with its current value because the grass cell counts depend on
    // the cell sizes set above.
    SetGrassDistance(m_GrassDistance);

    // Per-slot storage over the non-grass objects.
    int64_t s = 0, m = 0;
    int32_t h = 0;
    for (int32_t i = 0; i < m_NumObjects; ++i)
    {
        const Object& o = m_Objects[i];
        if ((o.Flags & FLAG_GRASS) != 0)
            continue;
        if ((o.Flags & FLAG_SHADOWS) != 0)
            s += o.NumInstances;
        // An object that switches detail needs three lists, near, far and fading, each long enough
        // for all its instances. One such object with 100 instances and a plain one with 50 need
        // 350 entries per slot, or 700 for two slots.
        m += int64_t(o.NumInstances) * ((o.Flags & FLAG_LOD_SWITCH) != 0 ? 3 : 1);
        h = std::max(h, o.NumInstances);
    }
    VESK_MARK_ALLOCATION_SITE("Vesk::Vegetation::Initialize");
    if (m > 0 && numSlots > 0)
    {
        m_ThreadInstances = new Instance*[size_t(m * numSlots)];
        m_ThreadKeys = new float[size_t(m * numSlots)];
        m_ThreadIndices = new uint16_t[size_t(m * numSlots)];
        // This scratch array is shared by the slots, not carved per slot. It is sized for the
        // object with the most instances, plus 32 spare entries.
        m_SplitCapacity = h + 32;
        m_SplitIndices = new uint16_t[size_t(m_SplitCapacity)];
    }
    if (s > 0 && numSlots > 0)
        m_ThreadShadowCasters = new ShadowInstance*[size_t(s * numSlots)];
    if (numSlots > 0)
        m_ThreadRenderObjects = new RenderObject[size_t(numSlots) * size_t(m_NumObjects)];
    // Carve each slot's lists.
    for (int32_t t = 0; t < numSlots; ++t)
    {
        // Slot t starts at t * m and t * s. The loop must advance under the same flag conditions
        // as the sizing pass above, or one slot's lists would run into the next slot's. Grass
        // objects get a render record with no lists of their own.
        size_t inst = size_t(t) * size_t(m), cast = size_t(t) * size_t(s);
        for (int32_t i = 0; i < m_NumObjects; ++i)
        {
            Object& o = m_Objects[i];
            RenderObject& r = m_ThreadRenderObjects[size_t(t) * size_t(m_NumObjects) + size_t(i)];
            r = RenderObject();
            r.Object_ = &o;
            if ((o.Flags & FLAG_GRASS) != 0)
                continue;
            const size_t n = size_t(o.NumInstances);
            r.Lod0Indices = m_ThreadIndices + inst;
            r.Lod0Keys = m_ThreadKeys + inst;
            r.Lod0Instances = m_ThreadInstances + inst;
            inst += n;
            if ((o.Flags & FLAG_LOD_SWITCH) != 0)
            {
                r.Lod1Indices = m_ThreadIndices + inst;
                r.Lod1Keys = m_ThreadKeys + inst;
                r.Lod1Instances = m_ThreadInstances + inst;
                inst += n;
                // The fade list takes a range of the instance array only. The matching stretch of
                // keys and indices stays unassigned, which keeps one offset valid for all three
                // arrays.
                r.FadeInstances = m_ThreadInstances + inst;
                inst += n;
            }
            if ((o.Flags & FLAG_SHADOWS) != 0)
            {
                r.ShadowCasters = m_ThreadShadowCasters + cast;
                cast += n;
            }
        }
    }
    // Grass lists.
    int64_t grass = 0;
    for (int32_t i = 0; i < m_NumObjects; ++i)
        if ((m_Objects[i].Flags & FLAG_GRASS) != 0)
            grass += m_Objects[i].NumInstances;
    // Unlike the other lists, the grass list is one per slot for all grass objects together, and
    // it is capped, so it can be shorter than the number of grass instances.
    m_MaxAlphaInstances = int32_t(std::min<int64_t>(grass, MAX_ALPHA_RENDER_INSTANCES));
    if (m_MaxAlphaInstances > 0 && numSlots > 0)
    {
        const size_t n = size_t(m_MaxAlphaInstances) * size_t(numSlots);
        m_ThreadAlphaInstances = new Instance*[n];
        m_ThreadAlphaKeys = new float[n];
        m_ThreadAlphaIndices = new uint16_t[n];
    }
    BuildColliders();
    return true;
}

// Each collider holds pointers to its own matrices, so the vector must not reallocate while it is
// filled. The first pass therefore counts candidates and reserves for them. That count is an upper
// bound, since instances without an inverse are dropped later. A Collider of -1 means the instance
// has none.
void Vegetation::BuildColliders()
{
    m_Colliders.clear();
    int32_t count = 0;
    for (int32_t i = 0; i < m_NumInstances; ++i)
    {
        const Object& o = m_Objects[m_Instances[i].ObjectID];
        count += (o.Flags & FLAG_COLLIDABLE) != 0 && o.Collision != nullptr && o.HasLod0() ? 1 : 0;
    }
    VESK_MARK_ALLOCATION_SITE("Vesk::Vegetation::BuildColliders");
    m_Colliders.reserve(size_t(count)); // never grows again: the records point into it
    for (int32_t i = 0; i < m_NumInstances; ++i)
    {
        Instance& inst = m_Instances[i];
        inst.Collider = -1;
        const Object& o = m_Objects[inst.ObjectID];
        // An object without its near model is never boxed nor entered into the leaves.
        if ((o.Flags & FLAG_COLLIDABLE) == 0 || o.Collision == nullptr || !o.HasLod0())
            continue;
        Collider c;
        // The instance's matrix without the data its fourth column carries.
        c.Transform = inst.World;
        c.Transform.m[0][3] = c.Transform.m[1][3] = c.Transform.m[2][3] = 0.0f;
        c.Transform.m[3][3] = 1.0f;
        if (c.Transform.GetInverse(c.Inverse) == 0.0f)
            continue; // a flattened instance has no volume to meet
        inst.Collider = int32_t(m_Colliders.size());
        m_Colliders.push_back(c);
        // The pointers are taken from the element inside the vector. Taken from the local c, they
        // would dangle at the end of the iteration.
        Collider& at = m_Colliders.back();
        at.Object = CollisionObject{o.Collision, &at.Transform, &at.Inverse, nullptr};
        at.Record.ColliderShape = &at.Object;
        at.Record.Matrix = &at.Transform;
        at.Record.Inverse = &at.Inverse;
    }
}

// Each record's box covers the plant and the place where its shadow lands, so a shadow can be
// found even when the plant is elsewhere. The direction's height component must not be 0, and the
// instance boxes must already be computed.
void Vegetation::BuildShadowInstances(QuadTreeMesh* terrainMesh, const Vector3& d)
{
    int32_t total = 0;
    for (int32_t i = 0; i < m_NumObjects; ++i)
        if ((m_Objects[i].Flags & FLAG_SHADOWS) != 0)
            total += m_Objects[i].NumInstances;
    VESK_MARK_ALLOCATION_SITE("Vesk::Vegetation::BuildShadowInstances");
    m_ShadowInstances = new ShadowInstance[size_t(total)];
    m_NumShadowInstances = 0;
    const float ady = std::fabs(d.y);
    for (int32_t i = 0; i < m_NumInstances; ++i)
    {
        Instance& inst = m_Instances[i];
        const Object& o = m_Objects[inst.ObjectID];
        if ((o.Flags & FLAG_SHADOWS) == 0 || !o.HasLod0() || m_NumShadowInstances >= total)
            continue;
        ShadowInstance& rec = m_ShadowInstances[m_NumShadowInstances++];
        // The lift lowers the landing height below the box's bottom and turns off the terrain
        // lookup for this instance. It is cleared once read.
        const float lift = inst.Lift;
        inst.Lift = 0.0f;
        const Box3& b = inst.Box;
        // This is how far along the direction the top of the box travels to reach its base. The
        // corner chosen next is the one farthest along the sun in x and z. For d = (0.5, -1, 0)
        // and a box with x from 0 to 2 and y from 0 to 10, t is 10 and the corner lands at x = 7,
        // so the record's box spans x from 0 to 7.
        const float t = (b.max.y - (b.min.y - lift)) / ady;
        Vector3 p(d.x > 0.0f ? b.max.x : b.min.x, b.max.y, d.z > 0.0f ? b.max.z : b.min.z);
        p = Vector3(p.x + d.x * t, b.max.y + d.y * t, p.z + d.z * t);
        p.y = b.min.y - lift;
        float ground = 0.0f;
        // The terrain height replaces the box's base only when it is found at the landing point,
        // so a shadow falling downhill stretches its box down to the ground there.
        if (lift == 0.0f && terrainMesh != nullptr && terrainMesh->GetHeight(p, ground))
            p.y = ground;
        rec.Box = b;
        rec.Box.min = Vector3(std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z));
        rec.Box.max = Vector3(std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z));
        Matrix4 w = inst.World;
        w.m[0][3] = w.m[1][3] = w.m[2][3] = 0.0f;
        w.m[3][3] = 1.0f;
        w.GetInverse(rec.InverseWorld);
        rec.Instance_ = &inst;
        rec.FrameMark = 0;
        inst.Shadow = &rec;
    }
}

// The lists are built in two passes, a count per leaf and then a fill, so that all of them fit in
// one allocation. Both passes must apply the same tests, or the fill would write past a leaf's
// share. An instance whose box spans several leaves is listed in each of them, so a walk over the
// leaves can meet it more than once.
void Vegetation::AttachInstancesLeafs()
{
    const int32_t n = m_SizeofGrid;
    struct Range
    {
        int32_t x0, x1, z0, z1;
    };
    auto rangeOf = [this, n](const Box3& b, Range& r)
    {
        // The range is clipped to the grid, and a box wholly outside is refused. With 8 columns, a
        // box covering -2 to 1 becomes 0 to 1, while one covering -3 to -1 returns false.
        r.x0 = LeafColumn(b.min.x), r.x1 = LeafColumn(b.max.x);
        r.z0 = LeafRow(b.min.z), r.z1 = LeafRow(b.max.z);
        if (r.x1 < 0 || r.z1 < 0 || r.x0 >= n || r.z0 >= n)
            return false;
        r.x0 = std::max(r.x0, 0), r.z0 = std::max(r.z0, 0);
        r.x1 = std::min(r.x1, n - 1), r.z1 = std::min(r.z1, n - 1);
        return true;
    };
    // Pass 1: count per leaf (grass, normal, shadow).
    std::vector<uint32_t> counts(size_t(n) * size_t(n) * 3, 0);
    size_t total = 0;
    Range r{};
    for (int32_t i = 0; i < m_NumInstances; ++i)
    {
        Instance& inst = m_Instances[i];
        const Object& o = m_Objects[inst.ObjectID];
        if (!o.HasLod0())
            continue;
        const bool grass = (o.Flags & FLAG_GRASS) != 0;
        inst.WindIndex = uint8_t(m_Rand.Next() % NUM_WIND_VECTORS);
        inst.Lod = 0;
        // For grass this field is an on or off switch stored as the pointer value 1 or 0, not an
        // address. It must not be dereferenced, which is why the shadow tests here check for grass
        // first.
        if (grass)
            inst.Shadow = reinterpret_cast<ShadowInstance*>(uintptr_t(1));
        if (rangeOf(inst.Box, r))
            for (int32_t z = r.z0; z <= r.z1; ++z)
                for (int32_t x = r.x0; x <= r.x1; ++x)
                    ++counts[size_t(x + z * n) * 3 + (grass ? 0 : 1)], ++total;
        if (!grass && inst.Shadow != nullptr && rangeOf(inst.Shadow->Box, r))
            for (int32_t z = r.z0; z <= r.z1; ++z)
                for (int32_t x = r.x0; x <= r.x1; ++x)
                    ++counts[size_t(x + z * n) * 3 + 2], ++total;
    }
    if (total == 0)
        return;
    // A leaf's lists hold 16-bit counts.
    for (uint32_t c : counts)
        if (c > 0xFFFF)
        {
            // Nothing has been allocated or written to a leaf at this point, so a single leaf
            // above 65535 entries of one kind leaves the whole grid unlisted, not partly filled.
            LogWarning(
                "WARNING: Vegetation leaf holds %u entries, more than a leaf can list; none are listed", c);
            return;
        }
    VESK_MARK_ALLOCATION_SITE("Vesk::Vegetation::AttachInstancesLeafs");
    m_LeafInstancesPointer = new Instance*[total];
    Instance** next = m_LeafInstancesPointer;
    for (int32_t li = 0; li < n * n; ++li)
    {
        Leaf& leaf = m_Leafs[li];
        // Each leaf takes three consecutive stretches of the shared block: grass, then normal
        // instances, then shadows. The shadow stretch stores its pointers in the same block
        // through a cast. The counts are zeroed to act as write positions in the second pass, and
        // end equal to the counted sizes.
        leaf.GrassInstances = next;
        next += counts[size_t(li) * 3 + 0];
        leaf.Instances = next;
        next += counts[size_t(li) * 3 + 1];
        leaf.ShadowInstances = reinterpret_cast<ShadowInstance**>(next);
        next += counts[size_t(li) * 3 + 2];
        leaf.NumGrass = leaf.NumInstances = leaf.NumShadows = 0;
    }
    for (int32_t i = 0; i < m_NumInstances; ++i)
    {
        Instance& inst = m_Instances[i];
        const Object& o = m_Objects[inst.ObjectID];
        if (!o.HasLod0())
            continue;
        const bool grass = (o.Flags & FLAG_GRASS) != 0;
        if (rangeOf(inst.Box, r))
            for (int32_t z = r.z0; z <= r.z1; ++z)
                for (int32_t x = r.x0; x <= r.x1; ++x)
                {
                    Leaf& leaf = m_Leafs[x + z * n];
                    if (grass)
                        leaf.GrassInstances[leaf.NumGrass++] = &inst;
                    else
                        leaf.Instances[leaf.NumInstances++] = &inst;
                }
        if (!grass && inst.Shadow != nullptr && rangeOf(inst.Shadow->Box, r))
            for (int32_t z = r.z0; z <= r.z1; ++z)
                for (int32_t x = r.x0; x <= r.x1; ++x)
                {
                    Leaf& leaf = m_Leafs[x + z * n];
                    leaf.ShadowInstances[leaf.NumShadows++] = inst.Shadow;
                }
    }
}

// The levels lie one after another in a single array, the lowest first and the root last. For n =
// 8 that is 16 + 4 + 1 = 21 nodes. The side must be a power of two, and the leaf boxes must be
// final, since node boxes are grown from them and not updated afterwards.
bool Vegetation::AllocateNodes(int32_t n)
{
    int32_t count = 1;
    for (int32_t side = n / 2; side > 1; side /= 2)
        count += side * side;
    if (m_Nodes != nullptr)
        return false;
    VESK_MARK_ALLOCATION_SITE("Vesk::Vegetation::AllocateNodes");
    m_Nodes = new Node[size_t(count)];
    m_NumNodes = count;
    Node* alloc = m_Nodes;
    auto grow = [](Box3& into, const Box3& b)
    {
        into.min = Vector3(std::min(into.min.x, b.min.x), std::min(into.min.y, b.min.y),
                           std::min(into.min.z, b.min.z));
        into.max = Vector3(std::max(into.max.x, b.max.x), std::max(into.max.y, b.max.y),
                           std::max(into.max.z, b.max.z));
    };
    auto fresh = [](Node& node)
    {
        // The box starts inverted, so the first child grown into it sets all six bounds.
        node.Box.min = Vector3(1e7f, 1e7f, 1e7f);
        node.Box.max = Vector3(-1e7f, -1e7f, -1e7f);
        node.Mark = 0xFFFF;
    };
    // The lowest level: 2 x 2 leaves per node, in the order (x, z), (x+1, z), (x+1, z+1), (x, z+1).
    int32_t side = n / 2;
    Node* level = alloc;
    for (int32_t z = 0; z < side; ++z)
        for (int32_t x = 0; x < side; ++x)
        {
            Node& node = *alloc++;
            fresh(node);
            // LeafLevel tells how to read Children: 1 means the four pointers are leaves, 0 means
            // they are nodes.
            node.LeafLevel = 1;
            Leaf* c[4] = {&m_Leafs[2 * x + 2 * z * n], &m_Leafs[2 * x + 1 + 2 * z * n],
                          &m_Leafs[2 * x + 1 + (2 * z + 1) * n], &m_Leafs[2 * x + (2 * z + 1) * n]};
            for (int32_t k = 0; k < 4; ++k)
            {
                node.Children[k] = c[k];
                grow(node.Box, c[k]->Box);
            }
        }
    while (side > 1)
    {
        const int32_t up = side / 2;
        Node* upper = alloc;
        for (int32_t z = 0; z < up; ++z)
            for (int32_t x = 0; x < up; ++x)
            {
                Node& node = *alloc++;
                fresh(node);
                node.LeafLevel = 0;
                // Rows are indexed by the width of the level below, not by n. The children keep
                // the same circular order as the leaves do in the lowest level.
                Node* c[4] = {&level[2 * x + 2 * z * side], &level[2 * x + 1 + 2 * z * side],
                              &level[2 * x + 1 + (2 * z + 1) * side], &level[2 * x + (2 * z + 1) * side]};
                for (int32_t k = 0; k < 4; ++k)
                {
                    node.Children[k] = c[k];
                    c[k]->Parent = &node;
                    grow(node.Box, c[k]->Box);
                }
            }
        level = upper;
        side = up;
    }
    // The loop ends after a level with a single node, so the last node handed out is the root.
    m_RootNode = alloc - 1;
    m_RootNode->Parent = nullptr;
    return true;
}

// A slot outside the allocated range gets an empty frame, not an error. The offsets must match the
// way Initialize sized the arrays: m_NumObjects render records and m_MaxAlphaInstances grass
// entries per slot.
void Vegetation::BindThreadFrame(int32_t slot, CullFrame& frame)
{
    frame = CullFrame();
    if (slot < 0 || slot >= m_NumSlots)
        return;
    if (m_ThreadRenderObjects != nullptr)
        frame.RenderObjectArray = m_ThreadRenderObjects + size_t(slot) * size_t(m_NumObjects);
    if (m_MaxAlphaInstances > 0 && m_ThreadAlphaInstances != nullptr)
    {
        const size_t at = size_t(slot) * size_t(m_MaxAlphaInstances);
        frame.AlphaInstances = m_ThreadAlphaInstances + at;
        frame.AlphaKeys = m_ThreadAlphaKeys + at;
        frame.AlphaIndices = m_ThreadAlphaIndices + at;
    }
}

// Leaves and tree cells are paired by the same x and z, which is why both grids must have the same
// side. Call it after Initialize, because it compares the finished leaf heights. The leaves keep
// addresses inside the tree's cells, so the tree must outlive their use.
bool Vegetation::AttachToQuadTree(QuadTree* tree)
{
    if (tree == nullptr || tree->GetGridSize() != m_SizeofGrid)
    {
        LogWarning("WARNING: Vegetation grid of %d does not match the world's quad tree", m_SizeofGrid);
        return false;
    }
    m_QuadTree = tree;
    // The tree finds a cell in view by the slab of the world's heights over it. A leaf whose plants
    // reach above or below that slab can be in view where the slab is not (the tops of trees under
    // the lower edge of a view looking steeply down, or over a view looking up), so its cell's
    // stamp cannot hide it: such a leaf goes by its own tests alone.
    const QuadTree::Node* root = tree->GetRoot();
    const float low = root != nullptr ? root->Box.min.y : 0.0f,
                high = root != nullptr ? root->Box.max.y : 0.0f;
    for (int32_t z = 0; z < m_SizeofGrid; ++z)
        for (int32_t x = 0; x < m_SizeofGrid; ++x)
        {
            Leaf& leaf = m_Leafs[x + z * m_SizeofGrid];
            // Grass is left out of this test, so a leaf with nothing but grass keeps its cell's
            // stamp even if the grass rises past the slab. With a slab from 0 to 50, a tree
            // reaching 60 clears the stamp pointer.
            const bool planted = leaf.NumInstances > 0 || leaf.NumShadows > 0;
            const bool reachesOut =
                root == nullptr || (planted && (leaf.Box.min.y < low || leaf.Box.max.y > high));
            leaf.CellStamp = reachesOut ? nullptr : &tree->GetCell(x, z).VisitStamp;
        }
    return true;
}

// Marks and stamps have to go back together. With all marks at 0 and the stamps at 1, no record
// looks already visited, whereas resetting a stamp alone could let an old mark match it.
void Vegetation::ResetMarks()
{
    m_FrameStamp = 1;
    for (int32_t i = 0; i < m_NumInstances; ++i)
        m_Instances[i].FrameMark = 0;
    for (int32_t i = 0; i < m_NumShadowInstances; ++i)
        m_ShadowInstances[i].FrameMark = 0;
    for (int32_t i = 0; m_Leafs != nullptr && i < m_SizeofGrid * m_SizeofGrid; ++i)
        m_Leafs[i].FrameMark = 0;
    for (int32_t t = 0; t < THREAD_NUM_SUPPORTED; ++t)
        ResetThreadMarks(t);
}

void Vegetation::ResetThreadMarks(int32_t thread)
{
    if (thread < 0 || thread >= THREAD_NUM_SUPPORTED)
        return;
    for (int32_t i = 0; i < m_NumInstances; ++i)
        m_Instances[i].ThreadMarks[thread] = 0;
    m_ThreadStamps[thread] = 1;
}

// Thins the grass by switching instances on or off, leaving the leaf lists untouched. The counter
// runs over all grass in instance order, not per object, so n = 3 keeps numbers 0, 3, 6 and so on.
// Attaching the instances in Initialize switches grass on again, so the detail has to be set after
// it.
void Vegetation::SetGrassDetail(int32_t n)
{
    if (n < 1)
        n = 1;
    m_GrassDetail = n;
    int32_t k = 0;
    for (int32_t i = 0; i < m_NumInstances; ++i)
    {
        Instance& inst = m_Instances[i];
        if ((m_Objects[inst.ObjectID].Flags & FLAG_GRASS) == 0)
            continue;
        const bool on = n < 2 || (k % n) == 0;
        inst.Shadow = reinterpret_cast<ShadowInstance*>(uintptr_t(on ? 1 : 0));
        ++k;
    }
}

void Vegetation::SetGrassDistance(float d)
{
    // The negated test also sends NaN to 50. That minimum keeps d - 35 positive, so the fade start
    // stays below the end and the division further down has a positive divisor.
    if (!(d >= 50.0f))
        d = 50.0f;
    if (d > 3000.0f)
        d = 3000.0f;
    m_GrassDistance = d;
    m_GrassCullDistanceSq = d * d;
    // The fade covers the last 35 units and is expressed in squared distances. For d = 100 it
    // starts at 65 * 65 = 4225 and ends at 10000, with a scale of 1 / 5775.
    const float start = (d - 35.0f) * (d - 35.0f);
    m_GrassFadeParams[0] = start;
    m_GrassFadeParams[1] = d * d;
    m_GrassFadeParams[2] = 1.0f / (d * d - start);
    m_GrassFadeParams[3] = 0.0f;
    // This is the reach in leaves, rounded up, plus one more for a viewpoint anywhere inside its
    // own cell. With d = 100 and cells 8 wide, 12.5 rounds up to 13 and gives 14.
    m_GrassCellsX = int32_t(std::ceil(d * m_InvCellWidth)) + 1;
    m_GrassCellsZ = int32_t(std::ceil(d * m_InvCellLength)) + 1;
}

} // namespace Vesk
