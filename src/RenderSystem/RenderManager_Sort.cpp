// Sorting a pipeline's groups. The 16-bit index list is what is sorted, not the groups: a
// quicksort with three-way partitioning (keys equal to the pivot gather at both ends during the
// pass and are swapped into the middle after it), insertion sort for short ranges, the median of
// three (of three medians beyond 40 elements) as the pivot, recursion on the left part and
// iteration on the right. Groups equal in every key of the mode (but the blended mode's) are
// ordered by their view depth, nearest first.
#include "RenderSystem/RenderManager.h"

#include "MeshSystem/Material.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexPool.h"

#include <algorithm>
#include <cstdint>

namespace Vesk
{

namespace
{

// The device buffer holding a group's vertices.
const void* VertexBufferOf(const RenderGroup& g)
{
    const RenderableBuffer* rb = g.Buffer;
    if (rb == nullptr)
        return nullptr;
    const VertexBubble* bubble = rb->m_SharedVertexBubble != nullptr ? rb->m_SharedVertexBubble : rb->m_VertexBubble;
    if (bubble == nullptr || bubble->GetVertexPool() == nullptr)
        return nullptr;
    return bubble->GetVertexPool()->GetVertexBuffer();
}

// The material's texture set. Materials hold no shared texture-set record, so their first
// texture stands for the set: groups that share it still sort next to each other.
const void* TextureSetOf(const RenderGroup& g)
{
    return g.Material != nullptr ? static_cast<const void*>(g.Material->GetTexture(0)) : nullptr;
}

template <class T> int Compare(T a, T b)
{
    return std::less<T>()(a, b) ? -1 : (std::less<T>()(b, a) ? 1 : 0);
}

// Key comparisons of the modes 2 to 10.
template <int Mode> int CompareGroups(const RenderGroup& a, const RenderGroup& b)
{
    if constexpr (Mode == 2)
        return Compare(b.Depth, a.Depth);
    else
    {
        int c = Compare<const void*>(a.RenderState, b.RenderState);
        if (c != 0)
            return c;
        if constexpr (Mode == 4 || Mode == 6 || Mode == 8 || Mode == 10)
        {
            c = Compare(TextureSetOf(a), TextureSetOf(b));
            if (c != 0)
                return c;
        }
        if constexpr (Mode == 7 || Mode == 8 || Mode == 9 || Mode == 10)
        {
            c = Compare(VertexBufferOf(a), VertexBufferOf(b));
            if (c != 0)
                return c;
        }
        if constexpr (Mode == 5 || Mode == 6 || Mode == 9)
        {
            c = Compare(a.Depth, b.Depth);
            if (c != 0)
                return c;
        }
        if constexpr (Mode == 10)
        {
            c = Compare<const void*>(a.Material, b.Material);
            if (c != 0)
                return c;
        }
        // What the mode leaves equal goes nearest first.
        return Compare(a.ViewDepth, b.ViewDepth);
    }
}

template <int Mode> struct Sorter
{
    const RenderGroup* groups;

    int Cmp(uint16_t a, uint16_t b) const { return CompareGroups<Mode>(groups[a], groups[b]); }

    void Insertion(uint16_t* a, size_t n) const
    {
        for (size_t i = 1; i < n; ++i)
            for (size_t j = i; j > 0 && Cmp(a[j - 1], a[j]) > 0; --j)
                std::swap(a[j - 1], a[j]);
    }

    uint16_t* Median3(uint16_t* a, uint16_t* b, uint16_t* c) const
    {
        return Cmp(*a, *b) < 0 ? (Cmp(*b, *c) < 0 ? b : (Cmp(*a, *c) < 0 ? c : a))
                               : (Cmp(*b, *c) > 0 ? b : (Cmp(*a, *c) < 0 ? a : c));
    }

    static void SwapRange(uint16_t* a, uint16_t* b, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            std::swap(a[i], b[i]);
    }

    void Sort(uint16_t* a, size_t n) const
    {
        for (;;)
        {
            if (n < 7)
            {
                Insertion(a, n);
                return;
            }
            uint16_t* pm = a + n / 2;
            if (n > 7)
            {
                uint16_t* pl = a;
                uint16_t* pn = a + n - 1;
                if (n > 40)
                {
                    const size_t d = n / 8;
                    pl = Median3(pl, pl + d, pl + 2 * d);
                    pm = Median3(pm - d, pm, pm + d);
                    pn = Median3(pn - 2 * d, pn - d, pn);
                }
                pm = Median3(pl, pm, pn);
            }
            std::swap(a[0], *pm);
            uint16_t* pa = a + 1;
            uint16_t* pb = a + 1;
            uint16_t* pc = a + n - 1;
            uint16_t* pd = a + n - 1;
            bool swapped = false;
            for (;;)
            {
                int r;
                while (pb <= pc && (r = Cmp(*pb, a[0])) <= 0)
                {
                    if (r == 0)
                    {
                        swapped = true;
                        std::swap(*pa, *pb);
                        ++pa;
                    }
                    ++pb;
                }
                while (pb <= pc && (r = Cmp(*pc, a[0])) >= 0)
                {
                    if (r == 0)
                    {
                        swapped = true;
                        std::swap(*pc, *pd);
                        --pd;
                    }
                    --pc;
                }
                if (pb > pc)
                    break;
                std::swap(*pb, *pc);
                swapped = true;
                ++pb;
                --pc;
            }
            if (!swapped)
            {
                // Nothing moved: the range is nearly in order.
                Insertion(a, n);
                return;
            }
            uint16_t* end = a + n;
            size_t s = std::min(size_t(pa - a), size_t(pb - pa));
            SwapRange(a, pb - s, s);
            s = std::min(size_t(pd - pc), size_t(end - pd - 1));
            SwapRange(pb, end - s, s);
            const size_t left = size_t(pb - pa);
            const size_t right = size_t(pd - pc);
            if (left > 1)
                Sort(a, left);
            if (right <= 1)
                return;
            a = end - right;
            n = right;
        }
    }
};

template <int Mode> void SortList(const RenderGroup* groups, uint16_t* list, int32_t n)
{
    Sorter<Mode>{groups}.Sort(list, size_t(n));
}

} // namespace

void RenderManager::Pipeline::Sort(int32_t mode)
{
    m_NumSorted = 0;
    if (m_NumGroups <= 0)
        return;
    const uint8_t filter = m_Owner != nullptr ? m_Owner->m_ChannelFilter : uint8_t(255);
    const int32_t count = std::min(m_NumGroups, MAX_PIPELINE_GROUPS);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (filter != 255)
        {
            const uint8_t* channel = m_RenderGroups[i].Channel;
            if (channel == nullptr || *channel != filter)
                continue;
        }
        m_SortedIndices[n++] = uint16_t(i);
    }
    m_NumSorted = n;
    if (n < 2)
        return;
    switch (mode)
    {
    case 2: SortList<2>(m_RenderGroups, m_SortedIndices, n); break;
    case 3: SortList<3>(m_RenderGroups, m_SortedIndices, n); break;
    case 4: SortList<4>(m_RenderGroups, m_SortedIndices, n); break;
    case 5: SortList<5>(m_RenderGroups, m_SortedIndices, n); break;
    case 6: SortList<6>(m_RenderGroups, m_SortedIndices, n); break;
    case 7: SortList<7>(m_RenderGroups, m_SortedIndices, n); break;
    case 8: SortList<8>(m_RenderGroups, m_SortedIndices, n); break;
    case 9: SortList<9>(m_RenderGroups, m_SortedIndices, n); break;
    case 10: SortList<10>(m_RenderGroups, m_SortedIndices, n); break;
    default: break; // insertion order
    }
}

void RenderManager::SortScenePipelines()
{
    SortPipelines(PIPELINE_OPAQUE | PIPELINE_ALPHATEST | PIPELINE_ADDITIVE | PIPELINE_SPECIAL1 | PIPELINE_SPECIAL2, 10);
    SortPipelines(PIPELINE_BLENDED, 2);
}

void RenderManager::SortPipelines(uint32_t flags, int32_t mode)
{
    for (int32_t i = 0; i < NUM_PIPELINES; ++i)
        if (flags & (1u << i))
            m_Pipelines[i].Sort(mode);
}

// The same comparison for a reference sort of an index list (benchmarks and tests).
bool RenderGroupLess(const RenderGroup& a, const RenderGroup& b, int32_t mode)
{
    switch (mode)
    {
    case 2: return CompareGroups<2>(a, b) < 0;
    case 3: return CompareGroups<3>(a, b) < 0;
    case 4: return CompareGroups<4>(a, b) < 0;
    case 5: return CompareGroups<5>(a, b) < 0;
    case 6: return CompareGroups<6>(a, b) < 0;
    case 7: return CompareGroups<7>(a, b) < 0;
    case 8: return CompareGroups<8>(a, b) < 0;
    case 9: return CompareGroups<9>(a, b) < 0;
    case 10: return CompareGroups<10>(a, b) < 0;
    default: return false;
    }
}

} // namespace Vesk
