// The vegetation's cull into one result slot, and the box query of the physics code.
#include "TerrainWorld/Vegetation.h"

#include <cmath>
#include <mutex>

#include "Core/Log.h"
#include "TerrainWorld/PlanesStack.h"
#include "TerrainWorld/VegetationVars.h"
#include "Visibility/Camera.h"

namespace Vesk
{

namespace
{

// The box queries of several threads share thread 0's marks: one at a time.
std::mutex g_BoxQueryLock;

// Signed distance of the box corner that lies farthest along the plane's normal; if even that is
// negative, the whole box is behind. With normal (1, 0, 0), Distance -5 and a box from x = 0 to 4,
// the result is -1.
float FarCorner(const TWorldPlane& p, const Box3& b)
{
    const Vector3& n = p.Normal;
    return (n.x > 0 ? n.x * b.max.x : n.x * b.min.x) + (n.y > 0 ? n.y * b.max.y : n.y * b.min.y) +
           (n.z > 0 ? n.z * b.max.z : n.z * b.min.z) + p.Distance;
}

// True when the box lies wholly behind a plane of every split volume.
bool OutsideSplits(const Box3& box, const VegetationVolume* volumes, int32_t num)
{
    // No volumes means no restriction, so nothing counts as outside. The volumes act as a union:
    // the first one that has no plane with the box behind it ends the search. A box outside near a
    // corner, but behind no single plane, is kept.
    if (volumes == nullptr || num < 1)
        return false;
    for (int32_t v = 0; v < num; ++v)
    {
        bool behind = false;
        for (int32_t i = 0; i < volumes[v].NumPlanes && !behind; ++i)
            behind = FarCorner(volumes[v].Planes[i], box) < 0.0f;
        if (!behind)
            return false;
    }
    return true;
}

float DistanceSq(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The segment (as its midpoint, half vector and the half vector's absolute values) against a
// box, by separating axes: the box's three and the cross products of the segment with them.
struct Segment
{
    // Extent must hold the absolute values of Half, since Overlaps uses it as the segment's reach
    // along the box axes.
    Vector3 Mid, Half, Extent;
    bool Overlaps(const Box3& b) const
    {
        const Vector3 c = (b.min + b.max) * 0.5f, s = (b.max - b.min) * 0.5f;
        const Vector3 d = Mid - c;
        const Vector3& h = Half;
        const Vector3& e = Extent;
        // Touching counts as overlap, and a segment of zero length becomes a point test. The axis
        // tests alone are not enough: from (0,0,0) to (4,4,0) against a box of x 3 to 4, y 0 to 1,
        // z -1 to 1 they pass, but the last cross test compares 6 with 2 and rejects it.
        if (std::fabs(d.x) > e.x + s.x || std::fabs(d.y) > e.y + s.y || std::fabs(d.z) > e.z + s.z)
            return false;
        if (std::fabs(h.y * d.z - h.z * d.y) > e.y * s.z + e.z * s.y)
            return false;
        if (std::fabs(h.z * d.x - h.x * d.z) > e.x * s.z + e.z * s.x)
            return false;
        return std::fabs(h.x * d.y - h.y * d.x) <= e.x * s.y + e.y * s.x;
    }
};

} // namespace

bool Vegetation::TestLeafVisible(Leaf& leaf, Camera& camera, IVegetationOcclusion* occlusion,
                                 const VegetationVolume* splitVolumes, int32_t numSplits)
{
    bool partial = false;
    for (int32_t p = 0; p < Camera::NUM_PLANES; ++p)
    {
        const float d = camera.GetPlane(p).Distance(leaf.Center);
        // A sphere wholly behind one plane settles the matter; one that a plane cuts is marked
        // partial. With radius 10, a distance of -12 rejects, 4 marks it partial and 15 leaves it
        // inside that plane. The box test follows for partial leaves alone, as a tighter check.
        if (d < -leaf.Radius)
            return false;
        if (d < leaf.Radius)
            partial = true;
    }
    leaf.Partial = partial ? 1 : 0;
    if (partial && !camera.IsBoxInPlanes(leaf.Box, Camera::ALL_PLANES))
        return false;
    if (OutsideSplits(leaf.Box, splitVolumes, numSplits))
        return false;
    if (occlusion != nullptr && occlusion->IsSphereOccluded(leaf.Center, leaf.Radius, leaf.Box))
        return false;
    // The mark is set after all tests have passed, so the grass loop in Cull can read it as the
    // leaf's visibility for this frame.
    leaf.FrameMark = m_FrameStamp;
    return true;
}

void Vegetation::Cull(Camera& camera, uint32_t cullStamp, IVegetationOcclusion* occlusion,
                      const VegetationVolume* splitVolumes, int32_t numSplits, bool collectObjects,
                      bool collectGrass, bool restrict, CullFrame& frame)
{
    // The outputs are emptied before the early return, so a cull that does nothing leaves an empty
    // frame and not the last result.
    frame.NumAlphaInstances = 0;
    frame.RenderObjects = frame.ShadowObjects = nullptr;
    if (m_RootNode == nullptr || (!collectObjects && !collectGrass) || frame.RenderObjectArray == nullptr)
        return;
    if (++m_FrameStamp == 0xFFFF)
    {
        // Before the stamp wraps, the marks go back to 0 and counting restarts at 1. Otherwise a
        // mark left from a cull long ago could equal a new stamp, and its instance would be
        // skipped as already seen.
        for (int32_t i = 0; i < m_NumInstances; ++i)
            m_Instances[i].FrameMark = 0;
        for (int32_t i = 0; i < m_NumShadowInstances; ++i)
            m_ShadowInstances[i].FrameMark = 0;
        for (int32_t i = 0; i < m_SizeofGrid * m_SizeofGrid; ++i)
            m_Leafs[i].FrameMark = 0;
        m_FrameStamp = 1;
    }
    if (camera.IsViewDirty())
        camera.Update();
    const Vector3 eye = camera.GetPosition();
    const Matrix4& view = camera.GetView();
    auto depthKey = [&view](const Instance& in)
    {
        // View depth of the instance origin without the view's translation, which is equal for all
        // instances and cannot change the sort order.
        return view.m[0][2] * in.World.m[3][0] + view.m[1][2] * in.World.m[3][1] +
               view.m[2][2] * in.World.m[3][2];
    };
    RenderObject* array = frame.RenderObjectArray;
    for (int32_t i = 0; i < m_NumObjects; ++i)
        array[i].Listed = array[i].ShadowListed = false;
    RenderObject* head = nullptr;
    RenderObject** tail = &head;
    RenderObject* shadowHead = nullptr;
    RenderObject** shadowTail = &shadowHead;
    auto listObject = [&](RenderObject& r)
    {
        if (!r.Listed)
        {
            r.Listed = true;
            // Counts are reset when an object is first listed, not for the whole array. Those of
            // unlisted objects are therefore stale and must be read through the Next and
            // NextShadow chains.
            r.NumLod0 = r.NumLod1 = r.NumFade = 0;
            r.Next = nullptr;
            *tail = &r;
            tail = &r.Next;
        }
        if ((r.Object_->Flags & FLAG_SHADOWS) != 0 && !r.ShadowListed)
        {
            r.ShadowListed = true;
            r.NumShadowCasters = 0;
            r.NextShadow = nullptr;
            *shadowTail = &r;
            shadowTail = &r.NextShadow;
        }
    };
    auto addCaster = [&](RenderObject& r, ShadowInstance* s)
    {
        if (r.ShadowCasters == nullptr || r.NumShadowCasters >= r.Object_->NumInstances)
            return;
        r.ShadowCasters[r.NumShadowCasters++] = s;
    };

    if (collectObjects)
    {
        // Depth-first walk: one entry per level, the child being visited.
        int32_t walkStack[WALK_STACK_SIZE];
        Node* stackNodes[WALK_STACK_SIZE];
        int32_t depth = 0;
        auto nodeVisible = [&](const Box3& box)
        {
            if (!camera.IsBoxInPlanes(box, Camera::ALL_PLANES))
                return false;
            if (OutsideSplits(box, splitVolumes, numSplits))
                return false;
            return occlusion == nullptr || !occlusion->IsBoxOccluded(box);
        };
        if (nodeVisible(m_RootNode->Box))
        {
            stackNodes[0] = m_RootNode;
            walkStack[0] = -1;
            depth = 1;
        }
        while (depth > 0)
        {
            Node* node = stackNodes[depth - 1];
            // LeafLevel decides what the untyped Children point to: leaves when it is nonzero,
            // further nodes when it is 0. The casts here and below depend on it.
            if (node->LeafLevel != 0)
            {
                for (void* c : node->Children)
                {
                    Leaf& leaf = *static_cast<Leaf*>(c);
                    // A leaf that holds nothing but grass is passed over here and gets its
                    // visibility test in the grass loop.
                    if (leaf.NumInstances == 0 && leaf.NumShadows == 0)
                        continue;
                    // A leaf with a CellStamp is taken when that stamp equals the caller's
                    // cullStamp; a null pointer means the leaf has no such condition.
                    if (leaf.CellStamp != nullptr && *leaf.CellStamp != cullStamp)
                        continue;
                    if (!TestLeafVisible(leaf, camera, occlusion, splitVolumes, numSplits))
                        continue;
                    const float reach = DistanceSq(leaf.Center, eye) + leaf.RadiusSq;
                    for (int32_t k = 0; k < leaf.NumInstances; ++k)
                    {
                        Instance& inst = *leaf.Instances[k];
                        if (inst.FrameMark == m_FrameStamp)
                            continue;
                        // Several leaves can refer to one instance. Marking it before the tests
                        // keeps it from being listed twice or tested again through another leaf.
                        inst.FrameMark = m_FrameStamp;
                        Object& o = m_Objects[inst.ObjectID];
                        if (restrict && (o.Flags & FLAG_FULL_MASK_ONLY) != 0)
                            continue;
                        // A squared distance cannot be negative, so -1 means not computed yet, and
                        // the LOD choice below fills it in when needed.
                        float d = -1.0f;
                        if ((o.Flags & FLAG_VIEW_DISTANCE) != 0)
                        {
                            if (reach > o.ViewDistanceSq)
                                continue;
                            d = DistanceSq(inst.Centre(), eye);
                            if (d > o.ViewDistanceSq)
                                continue;
                        }
                        // When no plane cut the leaf's sphere, Partial is 0 and the frustum test
                        // is saved for all its instances.
                        if (leaf.Partial != 0 && !camera.IsBoxInPlanes(inst.Box, Camera::ALL_PLANES))
                            continue;
                        if (OutsideSplits(inst.Box, splitVolumes, numSplits))
                            continue;
                        if (occlusion != nullptr && occlusion->IsBoxOccluded(inst.Box))
                            continue;
                        RenderObject& r = array[inst.ObjectID];
                        listObject(r);
                        const float key = depthKey(inst);
                        const int32_t cap = o.NumInstances;
                        if ((o.Flags & FLAG_LOD_SWITCH) != 0)
                        {
                            if (d < 0.0f)
                                d = DistanceSq(inst.Centre(), eye);
                            // With LodDistanceSq = 10000 and LodBlendStartSq = 6400, an instance
                            // 120 away (14400) goes to LOD 1, one 90 away (8100) to the fade list
                            // and one 50 away (2500) to LOD 0. The upper limit itself still fades.
                            if (d > o.LodDistanceSq)
                            {
                                if (r.NumLod1 < cap)
                                {
                                    // An index starts out equal to its position, and the batch
                                    // builder sorts or consumes it later. Keys and instances stay
                                    // where they are and are looked up through it.
                                    r.Lod1Indices[r.NumLod1] = uint16_t(r.NumLod1);
                                    r.Lod1Keys[r.NumLod1] = key;
                                    r.Lod1Instances[r.NumLod1++] = &inst;
                                }
                            }
                            else if (d >= o.LodBlendStartSq)
                            {
                                if (r.NumFade < cap)
                                {
                                    r.FadeInstances[r.NumFade++] = &inst;
                                    // NumFade was raised on the line before, so with cap = 10 the
                                    // first fade instance marks slot 9 and the second slot 8,
                                    // where WalkObject looks for them. The 1 replaces a CONSUMED
                                    // mark that an earlier split walk may have left.
                                    r.Lod0Indices[cap - r.NumFade] = 1;
                                }
                            }
                            else if (r.NumLod0 + r.NumFade < cap)
                            {
                                r.Lod0Indices[r.NumLod0] = uint16_t(r.NumLod0);
                                r.Lod0Keys[r.NumLod0] = key;
                                r.Lod0Instances[r.NumLod0++] = &inst;
                            }
                        }
                        else if (r.NumLod0 < cap)
                        {
                            r.Lod0Indices[r.NumLod0] = uint16_t(r.NumLod0);
                            r.Lod0Keys[r.NumLod0] = key;
                            r.Lod0Instances[r.NumLod0++] = &inst;
                        }
                        if (inst.Shadow != nullptr && inst.Shadow->FrameMark != m_FrameStamp)
                        {
                            // Marking the caster here keeps the leaf's own shadow loop below, and
                            // that of other leaves, from adding it a second time.
                            inst.Shadow->FrameMark = m_FrameStamp;
                            addCaster(r, inst.Shadow);
                        }
                    }
                    for (int32_t k = 0; k < leaf.NumShadows; ++k)
                    {
                        ShadowInstance& s = *leaf.ShadowInstances[k];
                        if (s.FrameMark == m_FrameStamp)
                            continue;
                        s.FrameMark = m_FrameStamp;
                        if (!camera.IsBoxInPlanes(s.Box, Camera::ALL_PLANES))
                            continue;
                        // This caster's shadow box is in view although its instance may not be.
                        // The object therefore joins the shadow chain alone, and its render chain
                        // and LOD counts are left untouched.
                        RenderObject& r = array[s.Instance_->ObjectID];
                        if (!r.ShadowListed)
                        {
                            r.ShadowListed = true;
                            r.NumShadowCasters = 0;
                            r.NextShadow = nullptr;
                            *shadowTail = &r;
                            shadowTail = &r.NextShadow;
                        }
                        addCaster(r, &s);
                    }
                }
                --depth;
                continue;
            }
            // Starts at -1, so the first step visits child 0. After child 3 it reaches 4 and the
            // node is popped.
            int32_t& child = walkStack[depth - 1];
            if (++child >= 4)
            {
                --depth;
                continue;
            }
            Node* next = static_cast<Node*>(node->Children[child]);
            if (!nodeVisible(next->Box))
                continue;
            if (depth >= WALK_STACK_SIZE)
            {
                LogWarning("WARNING: Vegetation walk deeper than %d levels", WALK_STACK_SIZE);
                continue;
            }
            stackNodes[depth] = next;
            walkStack[depth] = -1;
            ++depth;
        }
    }

    if (r_grass.GetBool() && collectGrass && frame.AlphaInstances != nullptr)
    {
        if (m_GrassDistance != r_grassdist.GetFloat())
        {
            // The value in effect is written back to the variable, so that a request which
            // SetGrassDistance adjusts does not differ again, and trigger the call again, in the
            // next cull.
            SetGrassDistance(r_grassdist.GetFloat());
            r_grassdist.SetFloat(m_GrassDistance);
        }
        int32_t detail = r_grassdetail.GetInt();
        if (detail < 1)
            detail = 1;
        if (detail != m_GrassDetail)
            SetGrassDetail(detail);
        int32_t x0 = LeafColumn(eye.x) - m_GrassCellsX, z0 = LeafRow(eye.z) - m_GrassCellsZ;
        int32_t w = 2 * m_GrassCellsX, h = 2 * m_GrassCellsZ;
        // Cutting off the negative part must shrink the width as well, or the window would reach
        // too far on the other side. With the eye in column 3 and 5 grass cells, x0 = -2 and w =
        // 10 become 0 and 8, so columns 0 to 7 are visited.
        if (x0 < 0)
            w += x0, x0 = 0;
        if (z0 < 0)
            h += z0, z0 = 0;
        if (x0 + w > m_SizeofGrid)
            w = m_SizeofGrid - x0;
        if (z0 + h > m_SizeofGrid)
            h = m_SizeofGrid - z0;
        const float grassSq = m_GrassDistance * m_GrassDistance;
        for (int32_t z = z0; z < z0 + h && w > 0; ++z)
            for (int32_t x = x0; x < x0 + w; ++x)
            {
                Leaf& leaf = m_Leafs[x + z * m_SizeofGrid];
                if (leaf.NumGrass == 0)
                    continue;
                // The test is run here just for leaves without instances or shadows. The others
                // rely on the mark the object walk gave them, which also keeps them from being
                // tested twice.
                if (leaf.NumInstances == 0 && leaf.NumShadows == 0)
                    TestLeafVisible(leaf, camera, occlusion, splitVolumes, numSplits);
                if (leaf.FrameMark != m_FrameStamp)
                    continue;
                const bool nearLeaf = DistanceSq(leaf.Center, eye) + leaf.RadiusSq < m_GrassCullDistanceSq;
                for (int32_t k = 0; k < leaf.NumGrass; ++k)
                {
                    Instance& inst = *leaf.GrassInstances[k];
                    if (inst.FrameMark == m_FrameStamp || inst.GrassEnabled() == 0)
                        continue;
                    inst.FrameMark = m_FrameStamp;
                    if (!nearLeaf && DistanceSq(inst.Centre(), eye) > grassSq)
                        continue;
                    if (leaf.Partial != 0 && !camera.IsBoxInPlanes(inst.Box, Camera::ALL_PLANES))
                        continue;
                    // Ends the loop of this leaf alone. In later leaves the same check stops again
                    // before anything is written, so the three alpha arrays are not filled past
                    // m_MaxAlphaInstances.
                    if (frame.NumAlphaInstances >= m_MaxAlphaInstances)
                        break;
                    const int32_t n = frame.NumAlphaInstances++;
                    frame.AlphaIndices[n] = uint16_t(n);
                    frame.AlphaKeys[n] = depthKey(inst);
                    frame.AlphaInstances[n] = &inst;
                }
            }
    }
    frame.RenderObjects = head;
    frame.ShadowObjects = shadowHead;
}

int32_t Vegetation::CollectInstancesInBox(const Box3& box, Instance** out, int32_t max)
{
    if (m_Leafs == nullptr || max <= 0 || out == nullptr)
        return 0;
    int32_t x0 = LeafColumn(box.min.x), x1 = LeafColumn(box.max.x);
    int32_t z0 = LeafRow(box.min.z), z1 = LeafRow(box.max.z);
    // Boxes wholly off the grid must be turned away before the clamping below, which would
    // otherwise pull them onto the border cells.
    if (x1 < 0 || z1 < 0 || x0 >= m_SizeofGrid || z0 >= m_SizeofGrid)
        return 0;
    x0 = x0 < 0 ? 0 : x0;
    z0 = z0 < 0 ? 0 : z0;
    x1 = x1 >= m_SizeofGrid ? m_SizeofGrid - 1 : x1;
    z1 = z1 >= m_SizeofGrid ? m_SizeofGrid - 1 : z1;
    std::lock_guard<std::mutex> guard(g_BoxQueryLock);
    // Raising the stamp makes all earlier marks of slot 0 stale without touching the instances.
    // The stamp is copied after the possible reset, and the lock is held to the end because marks
    // and stamp are shared.
    if (++m_ThreadStamps[0] == 0xFFFF)
        ResetThreadMarks(0);
    const uint16_t stamp = m_ThreadStamps[0];
    int32_t n = 0;
    for (int32_t z = z0; z <= z1; ++z)
        for (int32_t x = x0; x <= x1; ++x)
        {
            const Leaf& leaf = m_Leafs[x + z * m_SizeofGrid];
            for (int32_t k = 0; k < leaf.NumCollidables; ++k)
            {
                Instance* inst = leaf.Collidables[k];
                if (inst->ThreadMarks[0] == stamp)
                    continue;
                inst->ThreadMarks[0] = stamp;
                const Box3& b = inst->Box;
                if (b.min.x > box.max.x || b.max.x < box.min.x || b.min.y > box.max.y ||
                    b.max.y < box.min.y || b.min.z > box.max.z || b.max.z < box.min.z)
                    continue;
                out[n++] = inst;
                // Stops as soon as out is full, so a result equal to max may not be the complete
                // set.
                if (n >= max)
                    return n;
            }
        }
    return n;
}

int32_t Vegetation::CollectCollidersInBox(const Box3& box, VegetationCollisionInstance** out, int32_t max)
{
    constexpr int32_t kRoom = 128;
    if (out == nullptr || max <= 0)
        return 0;
    Instance* found[kRoom];
    // The local array bounds the query, so at most 128 instances are gathered even for a larger
    // max. The results point into m_Colliders and hold only while its elements stay in place.
    const int32_t n = CollectInstancesInBox(box, found, max < kRoom ? max : kRoom);
    int32_t written = 0;
    for (int32_t i = 0; i < n; ++i)
        if (found[i]->Collider >= 0)
            out[written++] = &m_Colliders[size_t(found[i]->Collider)].Record;
    return written;
}

const Vegetation::Collider* Vegetation::RayColliderOf(const Instance& inst) const
{
    // Null covers three cases: no collider, an index beyond the table, and an object without ray
    // collision data.
    if (inst.Collider < 0 || size_t(inst.Collider) >= m_Colliders.size() ||
        m_Objects[inst.ObjectID].RayCollision == nullptr)
        return nullptr;
    return &m_Colliders[size_t(inst.Collider)];
}

int32_t Vegetation::CollectRayInstancesOnSegment(const Vector3& start, const Vector3& end, int32_t slot,
                                                 Instance** out, int32_t max)
{
    if (m_RootNode == nullptr || out == nullptr || max <= 0 || m_Colliders.empty())
        return 0;
    // The slot indexes both m_ThreadStamps and the ThreadMarks of the instances, so it must be in
    // range before either is touched.
    if (slot < 0 || slot >= THREAD_NUM_SUPPORTED)
    {
        LogWarning("WARNING: Vegetation ray query from slot %d (threadId < THREAD_NUM_SUPPORTED)", slot);
        return 0;
    }
    Segment seg;
    seg.Mid = (start + end) * 0.5f;
    seg.Half = (end - start) * 0.5f;
    seg.Extent = Vector3(std::fabs(seg.Half.x), std::fabs(seg.Half.y), std::fabs(seg.Half.z));
    // Slot 0's marks are the box query's too.
    std::unique_lock<std::mutex> guard(g_BoxQueryLock, std::defer_lock);
    // Other slots have marks of their own and run without the lock, which holds as long as no two
    // threads use one slot at the same time.
    if (slot == 0)
        guard.lock();
    if (++m_ThreadStamps[slot] == 0xFFFF)
        ResetThreadMarks(slot);
    const uint16_t stamp = m_ThreadStamps[slot];
    int32_t n = 0;
    const Node* stack[WALK_STACK_SIZE];
    int32_t depth = 0;
    stack[depth++] = m_RootNode;
    while (depth > 0)
    {
        const Node* node = stack[--depth];
        if (!seg.Overlaps(node->Box))
            continue;
        if (node->LeafLevel == 0)
        {
            // Pushed in reverse so that child 0 is popped first. Boxes are tested when popped, not
            // when pushed.
            for (int32_t c = 3; c >= 0; --c)
                if (node->Children[c] != nullptr && depth < WALK_STACK_SIZE)
                    stack[depth++] = static_cast<const Node*>(node->Children[c]);
            continue;
        }
        for (void* c : node->Children)
        {
            const Leaf& leaf = *static_cast<const Leaf*>(c);
            if (leaf.NumCollidables == 0 || !seg.Overlaps(leaf.Box))
                continue;
            for (int32_t k = 0; k < leaf.NumCollidables; ++k)
            {
                Instance* inst = leaf.Collidables[k];
                if (inst->ThreadMarks[slot] == stamp)
                    continue;
                inst->ThreadMarks[slot] = stamp;
                if (RayColliderOf(*inst) == nullptr || !seg.Overlaps(inst->Box))
                    continue;
                out[n++] = inst;
                // The results come in tree order, not nearest first, and say only that an
                // instance's box meets the segment. The caller still has to find the actual hit.
                if (n >= max)
                    return n;
            }
        }
    }
    return n;
}

} // namespace Vesk
