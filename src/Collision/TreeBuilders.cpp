// Primitive kinds of the build-time box tree: precomputed boxes and mesh triangles.
#include "Collision/AABBTree.h"

#include "Core/Log.h"

#include <cfloat>
#include <cstring>

namespace Vesk
{

// Supplies the measurements for building a box tree: bounds of a set of primitives, the centre of
// one primitive and the value to split at. The base class splits at the middle of the box; the
// triangle builder can use the mean of its vertices instead. Both builders read arrays they only
// point to, so these must be set first and stay alive while the builder is used.
float TreeBuilder::GetSplitValue(const uint16_t*, uint32_t, const AABBBox& box, uint32_t axis) const
{
    return (box.Min[axis] + box.Max[axis]) * 0.5f;
}

bool TreeOfBoxesBuilder::ComputeBounds(const uint16_t* primitives, uint32_t count, AABBBox& box) const
{
    // An empty set has no bounds, so box is left untouched.
    if (count == 0)
        return false;
    VESK_ASSERT(primitives);
    VESK_ASSERT(m_BoxArray);
    if (!primitives || !m_BoxArray)
        return false;
    // Starting from the first box means the loop needs no sentinel values and can begin at index
    // 1.
    box = m_BoxArray[primitives[0]];
    for (uint32_t i = 1; i < count; ++i)
    {
        const AABBBox& b = m_BoxArray[primitives[i]];
        for (int a = 0; a < 3; ++a)
        {
            if (b.Min[a] < box.Min[a])
                box.Min[a] = b.Min[a];
            if (b.Max[a] > box.Max[a])
                box.Max[a] = b.Max[a];
        }
    }
    return true;
}

float TreeOfBoxesBuilder::GetPrimitiveCenter(uint32_t index, uint32_t axis) const
{
    VESK_ASSERT(m_BoxArray);
    if (!m_BoxArray)
        return 0.0f;
    return (m_BoxArray[index].Min[axis] + m_BoxArray[index].Max[axis]) * 0.5f;
}

void TreeOfTrianglesBuilder::SetTriangles(const void* verts, int32_t stride, const uint16_t* faces,
                                          uint32_t count)
{
    // Only the pointers are kept. The stride is in bytes, so positions may sit inside larger
    // vertex records.
    m_Verts = static_cast<const uint8_t*>(verts);
    m_VertexStride = stride;
    m_Indicies = faces;
    m_NumTriangles = count;
}

float TreeOfTrianglesBuilder::Coord(uint32_t vertex, uint32_t axis) const
{
    float v;
    // Copying the bytes avoids any demand on the alignment of the vertex data. With a stride of
    // 20, vertex 2 on axis 1 is read from byte 44.
    std::memcpy(&v, m_Verts + static_cast<size_t>(vertex) * static_cast<size_t>(m_VertexStride) + axis * 4,
                4);
    return v;
}

bool TreeOfTrianglesBuilder::ComputeBounds(const uint16_t* primitives, uint32_t count, AABBBox& box) const
{
    if (count == 0)
        return false;
    VESK_ASSERT(primitives);
    // Start at the float limits so that no coordinate, however far out, is clipped.
    for (int a = 0; a < 3; ++a)
    {
        box.Min[a] = FLT_MAX;
        box.Max[a] = -FLT_MAX;
    }
    VESK_ASSERT(m_Indicies);
    VESK_ASSERT(m_Verts);
    if (!primitives || !m_Indicies || !m_Verts)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t tri = primitives[i];
        VESK_ASSERT(tri < m_NumTriangles);
        // An index out of range adds nothing to the box, and the remaining triangles still count.
        if (tri >= m_NumTriangles)
            continue;
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t v = m_Indicies[tri * 3 + k];
            for (uint32_t a = 0; a < 3; ++a)
            {
                const float c = Coord(v, a);
                if (c < box.Min[a])
                    box.Min[a] = c;
                // This must not become an else branch: the first coordinate has to replace both
                // starting limits.
                if (c > box.Max[a])
                    box.Max[a] = c;
            }
        }
    }
    return true;
}

float TreeOfTrianglesBuilder::GetPrimitiveCenter(uint32_t index, uint32_t axis) const
{
    VESK_ASSERT(m_Verts && m_Indicies);
    VESK_ASSERT(index < m_NumTriangles);
    if (!m_Verts || !m_Indicies || index >= m_NumTriangles)
        return 0.0f;
    const uint16_t* f = m_Indicies + index * 3;
    // The mean of the three corners is the centroid, which can differ from the middle of the
    // triangle's box: 0, 0 and 3 give 1, not 1.5.
    return (Coord(f[0], axis) + Coord(f[1], axis) + Coord(f[2], axis)) * 0.33333334f;
}

float TreeOfTrianglesBuilder::GetSplitValue(const uint16_t* primitives, uint32_t count, const AABBBox& box,
                                            uint32_t axis) const
{
    if (!(m_Rules & SPLITRULE_VERTEX_MEAN))
        return TreeBuilder::GetSplitValue(primitives, count, box, axis);
    VESK_ASSERT(m_Verts && m_Indicies);
    // An empty set would divide by zero below, so it falls back to the middle of the box.
    if (!m_Verts || !m_Indicies || count == 0)
        return TreeBuilder::GetSplitValue(primitives, count, box, axis);
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint16_t* f = m_Indicies + primitives[i] * 3;
        // A vertex shared by several triangles counts once for each. Triangles with 0, 0, 3 and 0,
        // 3, 12 on the axis sum to 18 and split at 3, where the box middle would be 6.
        for (int k = 0; k < 3; ++k)
            sum += Coord(f[k], axis);
    }
    return sum / static_cast<float>(3 * count);
}

} // namespace Vesk
