// Occluder meshes: low-polygon shapes that hide what lies behind them. Vertices, edges, faces
// with their planes, a centre and bounds. Model files carry them in "OCLR" chunks; the terrain
// world reads further ones from its own file as a stream of the same fields.
//
// The record (little-endian, no padding): i32 vertex count V, face count F, edge count E and
// face-vertex count R; V x 3 f32 vertices; E x 4 u16 edges (two vertex indices, two values kept
// unchanged); R u16 vertex indices and then R u16 edge indices of the face-vertex list; F faces
// of u16 corner count, i32 first face-vertex entry and 3 f32 plane normal.
#pragma once

#include "Math/Vector3.h"

#include <cstddef>
#include <cstdint>

class IFileStream;

namespace Vesk
{

class VmfOccluder
{
public:
    struct Edge
    {
        uint16_t V[4]; // V[0], V[1]: the end vertices
    };
    struct FaceVertex
    {
        uint16_t Vertex;
        uint16_t Edge;
    };
    struct Face
    {
        Vector3 Normal;
        float D; // the plane: Normal . p + D = 0, D = -(Normal . first corner's vertex)
        uint16_t NumCorners;
        FaceVertex* First;
    };

    VmfOccluder() = default;
    ~VmfOccluder() { Clear(); }
    VmfOccluder(const VmfOccluder&) = delete;
    VmfOccluder& operator=(const VmfOccluder&) = delete;

    // Reads an occluder from a stream. Counts of 0 or below give an empty occluder (true). A
    // short stream, or a face, corner or edge naming an entry past its array, is refused with a
    // warning (false) and leaves the occluder empty.
    bool Load(IFileStream* stream, bool computeBounds, bool computeCentre);
    // The same from a model file's "OCLR" chunk body of size bytes; computes centre and bounds.
    bool LoadFromMemory(const uint8_t* data, size_t size);

    void ComputeCentre();
    void ComputeBounds();
    void Clear();

    int32_t m_NumVertices = 0;
    Vector3* m_Vertices = nullptr;
    int32_t m_NumEdges = 0;
    Edge* m_Edges = nullptr;
    int32_t m_NumFaceVertices = 0;
    FaceVertex* m_FaceVertices = nullptr;
    int32_t m_NumFaces = 0;
    Face* m_Faces = nullptr;
    Vector3 m_Centre{0.0f, 0.0f, 0.0f};
    Box3 m_Bounds{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};

private:
    template <class Source> bool Read(Source& source, const char* name);
};

} // namespace Vesk
