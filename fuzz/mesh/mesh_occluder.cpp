// Any bytes as an occluder record, from memory and from a stream; an occluder that loads has
// every face, corner and edge walked.
#include "MeshSystem/VmfOccluder.h"

#include "MeshFuzz.h"

namespace
{

void Walk(const Vesk::VmfOccluder& o)
{
    float sum = 0.0f;
    for (int32_t f = 0; f < o.m_NumFaces; ++f)
    {
        const Vesk::VmfOccluder::Face& face = o.m_Faces[f];
        for (uint16_t c = 0; c < face.NumCorners; ++c)
        {
            const Vesk::VmfOccluder::FaceVertex& corner = face.First[c];
            const Vesk::VmfOccluder::Edge& edge = o.m_Edges[corner.Edge];
            sum += o.m_Vertices[corner.Vertex].x + o.m_Vertices[edge.V[0]].y + o.m_Vertices[edge.V[1]].z;
        }
    }
    (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    {
        VmfOccluder o;
        if (o.LoadFromMemory(data, size))
            Walk(o);
    }
    vfuzz::FuzzFile file("fuzz.occl", data, size);
    if (IFileStream* stream = VFS_OpenFile("fuzz.occl", VFS_OPEN_EXISTING))
    {
        VmfOccluder o;
        if (o.Load(stream, true, true))
            Walk(o);
        VFS_CloseFile(stream);
    }
    return 0;
}
