// The batch builder: the cull's lists become instanced batches (one bucket per batch and mesh
// group, chained on the group's bucket list) filed in the normal or the alpha-test pipe; the
// shadow walk fills the same pipes with the casters of one cascade split.
#include "TerrainWorld/Vegetation.h"

#include <algorithm>
#include <utility>

#include "Core/Log.h"
#include "TerrainWorld/PlanesStack.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/VegetationVars.h"

namespace Vesk
{

namespace
{

template <bool Descending> bool Less(const float* keys, uint16_t a, uint16_t b)
{
    return Descending ? keys[a] > keys[b] : keys[a] < keys[b];
}

template <bool Descending> int Compare(const float* keys, uint16_t a, uint16_t b)
{
    if (Less<Descending>(keys, a, b))
        return -1;
    if (Less<Descending>(keys, b, a))
        return 1;
    return 0;
}

// Moves each element left past the entries it must precede. The strict test stops at equal keys,
// so no swap is spent on ties.
template <bool Descending> void InsertionSort(const float* keys, uint16_t* a, int32_t n)
{
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = i; j > 0 && Less<Descending>(keys, a[j], a[j - 1]); --j)
            std::swap(a[j], a[j - 1]);
}

// Returns the position of the middle one of three, not the index stored there. With keys 3, 9 and
// 5 at i, j and k, ij is -1, jk is 1 and ik is -1, so the result is k.
template <bool Descending>
int32_t Median3(const float* keys, const uint16_t* a, int32_t i, int32_t j, int32_t k)
{
    const int ij = Compare<Descending>(keys, a[i], a[j]);
    const int jk = Compare<Descending>(keys, a[j], a[k]);
    const int ik = Compare<Descending>(keys, a[i], a[k]);
    return ij < 0 ? (jk < 0 ? j : (ik < 0 ? k : i)) : (jk > 0 ? j : (ik < 0 ? i : k));
}

void SwapRange(uint16_t* a, uint16_t* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        std::swap(a[i], b[i]);
}

// Three-way partitioning quicksort (split-end equal gathering, ninther pivot for large ranges).
template <bool Descending> void Sort(const float* keys, uint16_t* a, int32_t n)
{
    // Recursion takes the part before the pivot, while the loop goes on with the part after it by
    // moving a and n instead of making a second call.
    while (n > 1)
    {
        if (n < 7)
        {
            InsertionSort<Descending>(keys, a, n);
            return;
        }
        int32_t pm = n / 2;
        // The pivot choice grows with the range: 7 entries use the middle one, 8 to 40 the median
        // of first, middle and last, more than 40 a median of three medians. For n = 41, d is 5
        // and the samples are positions 0, 5, 10, then 15, 20, 25, then 30, 35, 40.
        if (n > 7)
        {
            int32_t pl = 0, pn = n - 1;
            if (n > 40)
            {
                const int32_t d = n / 8;
                pl = Median3<Descending>(keys, a, pl, pl + d, pl + 2 * d);
                pm = Median3<Descending>(keys, a, pm - d, pm, pm + d);
                pn = Median3<Descending>(keys, a, pn - 2 * d, pn - d, pn);
            }
            pm = Median3<Descending>(keys, a, pl, pm, pn);
        }
        std::swap(a[0], a[pm]);
        // While scanning, a[0] up to pa holds keys equal to the pivot, pa up to pb the ones before
        // it, the entries after pc up to pd the ones behind it, and those after pd more equal
        // keys. From pb to pc nothing has been compared yet.
        int32_t pa = 1, pb = 1, pc = n - 1, pd = n - 1;
        bool swapped = false;
        for (;;)
        {
            int r;
            while (pb <= pc && (r = Compare<Descending>(keys, a[pb], a[0])) <= 0)
            {
                if (r == 0)
                {
                    swapped = true;
                    std::swap(a[pa], a[pb]);
                    ++pa;
                }
                ++pb;
            }
            while (pb <= pc && (r = Compare<Descending>(keys, a[pc], a[0])) >= 0)
            {
                if (r == 0)
                {
                    swapped = true;
                    std::swap(a[pc], a[pd]);
                    --pd;
                }
                --pc;
            }
            if (pb > pc)
                break;
            std::swap(a[pb], a[pc]);
            swapped = true;
            ++pb;
            --pc;
        }
        // Nothing was moved and no key matched the pivot, which hints at a range already close to
        // sorted. Insertion sort needs few steps for that and still gives the right order
        // otherwise.
        if (!swapped)
        {
            InsertionSort<Descending>(keys, a, n);
            return;
        }
        // Equal keys leave both ends for the middle, and the shorter run sets the number of swaps.
        // With n = 10, pa = 2, pb = 6, pc = 5 and pd = 8, positions 0 and 1 trade with 4 and 5,
        // then 6 with 9, leaving 4 lower, 3 equal and 3 upper entries.
        int32_t s = std::min(pa, pb - pa);
        SwapRange(a, a + pb - s, s);
        s = std::min(pd - pc, n - 1 - pd);
        SwapRange(a + pb, a + n - s, s);
        const int32_t lower = pb - pa, upper = pd - pc;
        if (lower > 1)
            Sort<Descending>(keys, a, lower);
        // The equal keys in the middle are in their final place and belong to neither part, so a
        // range of identical keys ends after one pass.
        a += n - upper;
        n = upper;
    }
}

} // namespace

void SortIndicesByKey(const float* keys, uint16_t* indices, int32_t count)
{
    Sort<false>(keys, indices, count);
}

void SortIndicesByKeyDescending(const float* keys, uint16_t* indices, int32_t count)
{
    Sort<true>(keys, indices, count);
}

void Vegetation::BeginFrameScratch()
{
    // Batches built earlier point into these pools, so they must be finished with before this
    // call. The pipe counts stay as they are; BuildShadowBatches clears them itself.
    m_BucketLists.Collapse();
    m_Buckets.Collapse();
    m_InstanceData.Collapse();
    m_LargeInstanceData.clear();
    m_LastBatchCount = 0;
}

float* Vegetation::NewFloats(uint32_t n)
{
    // A run as long as a block or longer gets a block of its own for the frame.
    if (n >= 4096u)
    {
        // At 12 floats per matrix, 341 instances (4092 floats) still come from the pool, while 342
        // (4104) get their own block. Such a block lasts until BeginFrameScratch clears the list.
        m_LargeInstanceData.emplace_back(n);
        return m_LargeInstanceData.back().data();
    }
    return m_InstanceData.NewSize(n);
}

void Vegetation::SetFrame(const CullFrame& frame)
{
    // The pointers are taken over without copying the arrays, so the cull result must stay alive
    // while batches are built. WalkObject also writes to it, by sorting indices and marking
    // consumed entries.
    m_RenderObjects = frame.RenderObjects;
    m_ShadowObjects = frame.ShadowObjects;
    m_AlphaInstances = frame.AlphaInstances;
    m_AlphaKeys = frame.AlphaKeys;
    m_AlphaIndices = frame.AlphaIndices;
    m_RenderNumAlphaInstances = frame.NumAlphaInstances;
}

void Vegetation::WriteInstance(const Instance& inst, float* matrices, float* params) const
{
    const Matrix4& w = inst.World;
    // Stores three columns of the world matrix, four floats apiece, so the translation in row 3
    // lands at 3, 7 and 11. The fourth column is dropped, and whoever reads the run must take it
    // as 0, 0, 0, 1.
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < 4; ++r)
            matrices[c * 4 + r] = w.m[r][c];
    const Object& o = m_Objects[inst.ObjectID];
    const Vector3& wind = m_WindVectors[inst.WindIndex & (NUM_WIND_VECTORS - 1)];
    params[0] = float(double(wind.x) * double(o.BendScale));
    params[1] = o.BendParam;
    params[2] = float(double(wind.z) * double(o.BendScale));
    params[3] = inst.Variation();
}

void Vegetation::FilePipe(BucketList* list, bool toAlpha)
{
    if (toAlpha)
    {
        if (m_NumAlphaTestPipe < MAX_PIPE)
            m_AlphaTestPipe[m_NumAlphaTestPipe++] = list;
        else
            LogWarning("WARNING: Vegetation alpha-test pipe is full (%d lists)", MAX_PIPE);
    }
    else if (m_NumNormalPipe < MAX_PIPE)
        m_NormalPipe[m_NumNormalPipe++] = list;
    else
        LogWarning("WARNING: Vegetation pipe is full (%d lists)", MAX_PIPE);
}

Vegetation::BucketList* Vegetation::NewBatchLists(const Lod& lod, const float* fade)
{
    // One list per mesh group in a contiguous run, so that list k and group k match in AppendBatch
    // and FileBatchLists. The lists keep pointers to fade and to the groups, which must outlive
    // them.
    BucketList* lists = m_BucketLists.NewSize(uint32_t(lod.NumGroups));
    if (lists == nullptr)
        return nullptr;
    for (int32_t k = 0; k < lod.NumGroups; ++k)
    {
        lists[k].First = lists[k].Last = nullptr;
        lists[k].FadeParams = fade;
        lists[k].Group = &lod.Groups[k];
    }
    return lists;
}

void Vegetation::AppendBatch(BucketList* lists, const Lod& lod, const float* matrices, const float* params,
                             int32_t count)
{
    ++m_LastBatchCount;
    for (int32_t k = 0; k < lod.NumGroups; ++k)
    {
        Bucket* bucket = m_Buckets.New();
        bucket->Matrices = matrices;
        bucket->Params = params;
        bucket->NumInstances = count;
        bucket->NumPrimitives = count * lod.Groups[k].NumPrimitives;
        // A negative vertex count is passed on as plain -1 and not multiplied, so the marker looks
        // the same for every batch size.
        bucket->NumVertices = lod.Groups[k].NumVertices < 0 ? -1 : count * lod.Groups[k].NumVertices;
        bucket->Group = &lod.Groups[k];
        bucket->Next = nullptr;
        if (lists[k].Last != nullptr)
            lists[k].Last->Next = bucket;
        else
            lists[k].First = bucket;
        lists[k].Last = bucket;
    }
}

void Vegetation::FileBatchLists(BucketList* lists, const Lod& lod, bool toAlpha)
{
    // The decision is made per group, so one LOD can end up in both pipes. An AlphaRef of -1 means
    // no alpha test, unless toAlpha overrides it.
    for (int32_t k = 0; k < lod.NumGroups; ++k)
        if (lists[k].First != nullptr)
            FilePipe(&lists[k], toAlpha || lod.Groups[k].AlphaRef != -1);
}

void Vegetation::AddBatchesFromData(const Lod& lod, const float* fade, const float* matrices,
                                    const float* params, int32_t n, bool toAlpha)
{
    if (n <= 0 || lod.NumGroups <= 0)
        return;
    BucketList* lists = NewBatchLists(lod, fade);
    if (lists == nullptr)
        return;
    // Copies limits the batch size, and zero or less counts as 1. With Copies = 16, 40 instances
    // give batches of 16, 16 and 8, the last one starting at float 384 of matrices and 128 of
    // params. Buckets point straight into the caller's run.
    const int32_t b = lod.Copies > 0 ? lod.Copies : 1;
    for (int32_t at = 0; at < n; at += b)
    {
        const int32_t count = std::min(b, n - at);
        AppendBatch(lists, lod, matrices + size_t(at) * 12, params + size_t(at) * 4, count);
    }
    FileBatchLists(lists, lod, toAlpha);
}

void Vegetation::AddBatches(const Lod& lod, const float* fade, const Instance* const* seq, int32_t n,
                            BucketList** /*filed*/, bool toAlpha)
{
    if (n <= 0 || lod.NumGroups <= 0)
        return;
    // Batches write their own runs, so one batch never needs more than a block holds.
    const int32_t b = lod.Copies > 0 ? lod.Copies : 1;
    BucketList* lists = NewBatchLists(lod, fade);
    if (lists == nullptr)
        return;
    for (int32_t at = 0; at < n; at += b)
    {
        const int32_t count = std::min(b, n - at);
        // The instance data is copied into scratch memory here, so the caller may refill seq as
        // soon as this method returns.
        float* matrices = NewFloats(uint32_t(count) * 12u);
        float* params = NewFloats(uint32_t(count) * 4u);
        if (matrices == nullptr || params == nullptr)
            return;
        for (int32_t i = 0; i < count; ++i)
            WriteInstance(*seq[at + i], matrices + i * 12, params + i * 4);
        AppendBatch(lists, lod, matrices, params, count);
    }
    FileBatchLists(lists, lod, toAlpha);
}

void Vegetation::WalkObject(RenderObject& r, bool split, const TWorldPlane* splitFrustum)
{
    Object& o = *r.Object_;
    std::vector<const Instance*> seq;
    auto selectList = [&](uint16_t* indices, float* keys, Instance** instances, int32_t num)
    {
        seq.clear();
        if (num <= 0)
            return;
        if (!split)
        {
            // Positions a split walk consumed are skipped (and kept out of the sort's keys).
            int32_t valid = 0;
            for (int32_t i = 0; i < num; ++i)
                valid += indices[i] < num ? 1 : 0;
            if (valid == num)
            {
                // Sorting in place works because no entry is consumed; a CONSUMED value would make
                // the sort read outside keys. The sort covers just the first num entries, so the
                // fade marks at the tail of Lod0Indices stay put.
                if (r_vegsort.GetBool() && num > 1)
                    SortIndicesByKey(keys, indices, num);
                for (int32_t i = 0; i < num; ++i)
                    seq.push_back(instances[indices[i]]);
                return;
            }
            std::vector<uint16_t> left;
            for (int32_t i = 0; i < num; ++i)
                if (indices[i] < num)
                    left.push_back(indices[i]);
            if (r_vegsort.GetBool() && left.size() > 1)
                SortIndicesByKey(keys, left.data(), int32_t(left.size()));
            for (uint16_t i : left)
                seq.push_back(instances[i]);
            return;
        }
        std::vector<uint16_t> chosen;
        for (int32_t i = 0; i < num; ++i)
        {
            if (indices[i] == CONSUMED)
                continue;
            const Box3& box = instances[i]->Box;
            // Without a frustum, all that is left gets chosen and nothing is marked. A box wholly
            // inside is consumed, so later splits skip it; one that merely touches stays available
            // and may be drawn again in the next split it reaches.
            if (splitFrustum == nullptr)
                chosen.push_back(uint16_t(i));
            else if (TWorldUtility::BoxInsidePlane(splitFrustum, box, 1))
            {
                indices[i] = CONSUMED;
                chosen.push_back(uint16_t(i));
            }
            else if (TWorldUtility::BoxTouchesPlane(splitFrustum, box, 1))
                chosen.push_back(uint16_t(i));
        }
        if (r_vegsort.GetBool() && chosen.size() > 1)
            SortIndicesByKey(keys, chosen.data(), int32_t(chosen.size()));
        for (uint16_t i : chosen)
            seq.push_back(instances[i]);
    };
    if (r.Lod0Indices != nullptr)
    {
        selectList(r.Lod0Indices, r.Lod0Keys, r.Lod0Instances, r.NumLod0);
        AddBatches(o.Lods[0], o.FadeParams, seq.data(), int32_t(seq.size()), nullptr, false);
    }
    if (r.Lod1Indices != nullptr)
    {
        selectList(r.Lod1Indices, r.Lod1Keys, r.Lod1Instances, r.NumLod1);
        AddBatches(o.Lods[1], o.FadeParams, seq.data(), int32_t(seq.size()), nullptr, false);
    }
    if (r.NumFade > 0 && r.FadeInstances != nullptr && r.Lod0Indices != nullptr)
    {
        const int32_t n = o.NumInstances;
        float* matrices = NewFloats(uint32_t(r.NumFade) * 12u);
        float* params = NewFloats(uint32_t(r.NumFade) * 4u);
        if (matrices == nullptr || params == nullptr)
            return;
        int32_t m = 0;
        for (int32_t k = 0; k < r.NumFade; ++k)
        {
            // Fade marks are counted from the back of Lod0Indices, as Cull writes them: with n =
            // 10, fade instance 0 has slot 9 and instance 1 slot 8. The LOD 0 entries grow from
            // the front of the same array.
            uint16_t& mark = r.Lod0Indices[n - 1 - k];
            const Instance& inst = *r.FadeInstances[k];
            if (split)
            {
                if (mark == CONSUMED)
                    continue;
                if (splitFrustum != nullptr)
                {
                    if (TWorldUtility::BoxInsidePlane(splitFrustum, inst.Box, 1))
                        mark = CONSUMED;
                    else if (!TWorldUtility::BoxTouchesPlane(splitFrustum, inst.Box, 1))
                        continue;
                }
            }
            WriteInstance(inst, matrices + m * 12, params + m * 4);
            ++m;
        }
        if (m == 0)
            return;
        // Both LODs draw the same run of instances with their own fade parameters, and go to the
        // alpha-test pipe whatever their groups' AlphaRef says.
        AddBatchesFromData(o.Lods[0], o.Lod0FadeParams, matrices, params, m, true);
        AddBatchesFromData(o.Lods[1], o.Lod1FadeParams, matrices, params, m, true);
    }
}

void Vegetation::BuildBatches()
{
    for (RenderObject* r = m_RenderObjects; r != nullptr; r = r->Next)
        WalkObject(*r, false, nullptr);
}

void Vegetation::BuildSplitBatches(const TWorldPlane* splitFrustum)
{
    // Successive calls depend on each other: an instance consumed for one split is missing from
    // the next until a new cull writes fresh indices.
    for (RenderObject* r = m_RenderObjects; r != nullptr; r = r->Next)
        WalkObject(*r, true, splitFrustum);
}

bool Vegetation::BuildShadowBatches(const TWorldPlane* splitFrustum, const TWorldPlane* lightFrustum,
                                    const Matrix4& lightView, const Matrix4& lvp)
{
    BeginFrameScratch();
    m_NumNormalPipe = m_NumAlphaTestPipe = 0;
    for (RenderObject* r = m_ShadowObjects; r != nullptr; r = r->NextShadow)
    {
        const Object& o = *r->Object_;
        m_ShadowWork.clear();
        if (r->NumShadowCasters > m_ShadowWorkCapacity)
            m_ShadowWorkCapacity = r->NumShadowCasters + 16;
        // Runs backwards because a removal moves the last entry into slot k, and that entry has
        // been tested already. With 5 casters, removing slot 2 brings in entry 4 and leaves 4
        // casters for the later splits.
        for (int32_t k = r->NumShadowCasters - 1; k >= 0; --k)
        {
            ShadowInstance* e = r->ShadowCasters[k];
            if (TWorldUtility::BoxInsidePlane(splitFrustum, e->Box, 1))
                r->ShadowCasters[k] = r->ShadowCasters[--r->NumShadowCasters];
            else if (!TWorldUtility::IsBoxInNearFar(splitFrustum, e->Box))
                continue;
            if (TWorldUtility::IsBoxInPlanes(lightFrustum, e->Instance_->Box))
            {
                const Vector3 c = e->Instance_->Centre();
                // Depth along the light view's third axis. The view's translation is left out,
                // being the same for all casters and so without effect on the order.
                e->SortKey = c.x * lightView.m[0][2] + c.y * lightView.m[1][2] + c.z * lightView.m[2][2];
                m_ShadowWork.push_back(e);
            }
        }
        if (m_ShadowWork.empty() || !o.HasLod0())
            continue;
        if (m_ShadowWork.size() > 1)
            std::sort(m_ShadowWork.begin(), m_ShadowWork.end(),
                      [](const ShadowInstance* a, const ShadowInstance* b)
                      { return a->SortKey < b->SortKey; });
        const Lod& lod = o.Lods[0];
        BucketList* lists = NewBatchLists(lod, o.FadeParams);
        if (lists == nullptr)
            continue;
        const int32_t b = lod.Copies > 0 ? lod.Copies : 1;
        const int32_t total = int32_t(m_ShadowWork.size());
        for (int32_t at = 0; at < total; at += b)
        {
            const int32_t count = std::min(b, total - at);
            float* matrices = NewFloats(uint32_t(count) * 16u);
            float* params = NewFloats(uint32_t(count) * 4u);
            // Leaves the batch loop but not the method, so batches already appended are still
            // filed below.
            if (matrices == nullptr || params == nullptr)
                break;
            for (int32_t i = 0; i < count; ++i)
            {
                const ShadowInstance& e = *m_ShadowWork[size_t(at + i)];
                const Matrix4& w = e.Instance_->World;
                // Holds World times lvp with four floats per column of the product: c = 1 and row
                // = 3 give mt[7]. World's fourth column is taken as 0, 0, 0, 1, hence lvp.m[3] is
                // added for row 3 alone. The run needs 16 floats per instance, against 12 in
                // WriteInstance.
                float* mt = matrices + i * 16;
                for (int32_t c = 0; c < 4; ++c)
                    for (int32_t row = 0; row < 4; ++row)
                    {
                        float v =
                            w.m[row][0] * lvp.m[0][c] + w.m[row][1] * lvp.m[1][c] + w.m[row][2] * lvp.m[2][c];
                        if (row == 3)
                            v += lvp.m[3][c];
                        mt[c * 4 + row] = v;
                    }
                const Vector3& wind = m_WindVectors[e.Instance_->WindIndex & (NUM_WIND_VECTORS - 1)];
                const Matrix4& inv = e.InverseWorld;
                // The matrix above goes from object space straight through lvp, so the wind is
                // first turned by the 3x3 part of InverseWorld. WriteInstance stores a plain world
                // matrix and uses the wind unturned.
                const float ux = wind.x * inv.m[0][0] + wind.y * inv.m[1][0] + wind.z * inv.m[2][0];
                const float uz = wind.x * inv.m[0][2] + wind.y * inv.m[1][2] + wind.z * inv.m[2][2];
                float* p = params + i * 4;
                p[0] = float(double(ux) * double(o.BendScale));
                p[1] = o.BendParam;
                p[2] = float(double(uz) * double(o.BendScale));
                p[3] = 0.0f;
            }
            AppendBatch(lists, lod, matrices, params, count);
        }
        FileBatchLists(lists, lod, false);
    }
    return m_NumNormalPipe > 0 || m_NumAlphaTestPipe > 0;
}

} // namespace Vesk
