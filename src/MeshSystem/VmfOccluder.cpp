// Occluder meshes: one reader of the occluder record for streams and model-file chunks, with
// every count, index and face range checked against the arrays it names.
#include "MeshSystem/VmfOccluder.h"

#include "Animation/ByteSource.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

#include <new>

namespace Vesk
{

namespace
{

// Sizes in the record, not in memory. A face takes 2 + 4 + 12 = 18 bytes, while a Face also holds
// D and a pointer. A face vertex takes 4 bytes as two u16, although the record keeps those in two
// separate runs.
constexpr size_t kVertexBytes = 12, kEdgeBytes = 8, kFaceVertexBytes = 4, kFaceBytes = 18;

// The nothrow form returns null when memory runs out, so Read can refuse the occluder with a
// warning instead of an exception leaving it half built.
template <class T> T* NewArray(int32_t count)
{
    VESK_MARK_ALLOCATION_SITE("VmfOccluder::Load");
    return new (std::nothrow) T[size_t(count)];
}

// Takes the pointer by reference and nulls it, so Clear can run again on the same occluder, as it
// does after a failed Read and then in the destructor.
template <class T> void FreeArray(T*& array)
{
    if (array != nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("VmfOccluder::~VmfOccluder");
        delete[] array;
    }
    array = nullptr;
}

} // namespace

void VmfOccluder::Clear()
{
    FreeArray(m_Vertices);
    FreeArray(m_Edges);
    FreeArray(m_FaceVertices);
    FreeArray(m_Faces);
    m_NumVertices = m_NumEdges = m_NumFaceVertices = m_NumFaces = 0;
}

template <class Source> bool VmfOccluder::Read(Source& source, const char* name)
{
    auto fail = [this, name](const char* what)
    {
        LogPrintf("WARNING: Occluder of <%s> is damaged (%s)", name, what);
        Clear();
        return false;
    };
    int32_t v = 0, f = 0, e = 0, r = 0;
    if (!source.Get(v) || !source.Get(f) || !source.Get(e) || !source.Get(r))
        return fail("counts cut short");
    // One count of 0 or below is enough to end here with true, before anything is allocated; the
    // rest of the record stays unread.
    if (v <= 0 || f <= 0 || e <= 0 || r <= 0)
        return true;
    VESK_ASSERT_TEXT(m_Vertices == NULL && m_Edges == NULL && m_Faces == NULL,
                     "m_Vertices == NULL && m_Edges == NULL && m_Faces == NULL");
    Clear();
    // Summed in 64 bits, so four large i32 counts cannot wrap to a small total. A cube with V 8, E
    // 12, R 24 and F 6 needs 96 + 96 + 96 + 108 = 396 bytes. Testing this before the allocations
    // keeps a damaged count from requesting a huge array.
    const uint64_t need = uint64_t(v) * kVertexBytes + uint64_t(e) * kEdgeBytes + uint64_t(r) * kFaceVertexBytes +
                          uint64_t(f) * kFaceBytes;
    if (need > source.Left())
        return fail("counts larger than the data");
    m_Vertices = NewArray<Vector3>(v);
    m_Edges = NewArray<Edge>(e);
    m_FaceVertices = NewArray<FaceVertex>(r);
    m_Faces = NewArray<Face>(f);
    if (!m_Vertices || !m_Edges || !m_FaceVertices || !m_Faces)
        return fail("no memory");
    m_NumVertices = v;
    m_NumEdges = e;
    m_NumFaceVertices = r;
    m_NumFaces = f;
    bool ok = true;
    for (int32_t i = 0; ok && i < v; ++i)
        ok = source.Get(m_Vertices[i].x) && source.Get(m_Vertices[i].y) && source.Get(m_Vertices[i].z);
    for (int32_t i = 0; ok && i < e; ++i)
        ok = source.Read(m_Edges[i].V, sizeof(m_Edges[i].V));
    for (int32_t i = 0; ok && i < r; ++i)
        ok = source.Get(m_FaceVertices[i].Vertex);
    for (int32_t i = 0; ok && i < r; ++i)
        ok = source.Get(m_FaceVertices[i].Edge);
    if (!ok)
        return fail("arrays cut short");
    // The indices are unsigned, so only the upper end needs a test. V[2] and V[3] are kept as read
    // and not tested.
    for (int32_t i = 0; i < e; ++i)
    {
        if (m_Edges[i].V[0] >= v || m_Edges[i].V[1] >= v)
            return fail("edge names a vertex past the vertices");
    }
    for (int32_t i = 0; i < r; ++i)
    {
        if (m_FaceVertices[i].Vertex >= v || m_FaceVertices[i].Edge >= e)
            return fail("corner names a vertex or an edge past its array");
    }
    for (int32_t i = 0; i < f; ++i)
    {
        Face& face = m_Faces[i];
        uint16_t corners = 0;
        int32_t first = 0;
        if (!source.Get(corners) || !source.Get(first) || !source.Get(face.Normal.x) || !source.Get(face.Normal.y) ||
            !source.Get(face.Normal.z))
            return fail("faces cut short");
        // The 64-bit sum keeps a first entry near the i32 maximum from overflowing. With r = 24,
        // first 20 and 4 corners end at 24 and pass; first 21 would end at 25 and is refused.
        if (corners == 0 || first < 0 || int64_t(first) + corners > r)
            return fail("face corners outside the face-vertex list");
        face.NumCorners = corners;
        // First points into m_FaceVertices, so a face is valid only as long as that array. Its
        // vertex index was tested in the loop above, which makes the lookup for D valid. A normal
        // of (0, 0, 1) through a vertex at z = 5 gives D = -5.
        face.First = &m_FaceVertices[first];
        face.D = -face.Normal.Dot(m_Vertices[face.First->Vertex]);
    }
    return true;
}

bool VmfOccluder::Load(IFileStream* stream, bool computeBounds, bool computeCentre)
{
    if (stream == nullptr)
        return false;
    detail::StreamSource source(stream);
    if (!Read(source, source.Name()))
        return false;
    if (computeCentre)
        ComputeCentre();
    if (computeBounds)
        ComputeBounds();
    return true;
}

bool VmfOccluder::LoadFromMemory(const uint8_t* data, size_t size)
{
    detail::MemorySource source(data, size);
    if (!Read(source, "OCLR"))
        return false;
    ComputeCentre();
    ComputeBounds();
    return true;
}

// The centre is the mean of the vertices, not the middle of the box, so it leans towards where
// vertices are dense. Without vertices the previous centre stays, which also avoids dividing by
// zero.
void VmfOccluder::ComputeCentre()
{
    if (m_NumVertices <= 0)
        return;
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < m_NumVertices; ++i)
        sum += m_Vertices[i];
    m_Centre = sum / float(m_NumVertices);
}

// Starts from an inverted box so that the first vertex replaces both ends. Without vertices the
// box stays inverted, with min above max.
void VmfOccluder::ComputeBounds()
{
    m_Bounds.min = Vector3(10000000.0f, 10000000.0f, 10000000.0f);
    m_Bounds.max = Vector3(-10000000.0f, -10000000.0f, -10000000.0f);
    for (int32_t i = 0; i < m_NumVertices; ++i)
    {
        const Vector3& p = m_Vertices[i];
        for (unsigned a = 0; a < 3; ++a)
        {
            if (p[a] < m_Bounds.min[a])
                m_Bounds.min[a] = p[a];
            if (p[a] > m_Bounds.max[a])
                m_Bounds.max[a] = p[a];
        }
    }
}

} // namespace Vesk
