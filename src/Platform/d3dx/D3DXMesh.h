// Meshes and skin information in the shape the skinning code calls them: system-memory meshes
// with a vertex declaration, adjacency, vertex-cache ordering, bone influences and the split of a
// skinned mesh into bone combinations that fit a palette.
#pragma once

#include "Platform/d3dx/D3DXBuffer.h"
#include "Platform/gpu/Device3D.h"

#include <cstdint>
#include <vector>

inline constexpr uint32_t MAX_FVF_DECL_SIZE = 65;

inline constexpr uint32_t D3DXMESH_32BIT = 0x001;
inline constexpr uint32_t D3DXMESH_SYSTEMMEM = 0x110;
inline constexpr uint32_t D3DXMESH_MANAGED = 0x220;

inline constexpr uint32_t D3DXMESHOPT_COMPACT = 0x01000000;
inline constexpr uint32_t D3DXMESHOPT_ATTRSORT = 0x02000000;
inline constexpr uint32_t D3DXMESHOPT_VERTEXCACHE = 0x04000000;
inline constexpr uint32_t D3DXMESHOPT_STRIPREORDER = 0x08000000;
inline constexpr uint32_t D3DXMESHOPT_IGNOREVERTS = 0x10000000;
inline constexpr uint32_t D3DXMESHOPT_DONOTSPLIT = 0x20000000;

inline constexpr uint32_t UNUSED32 = 0xFFFFFFFFu;

struct D3DXATTRIBUTERANGE
{
    uint32_t AttribId;
    uint32_t FaceStart;
    uint32_t FaceCount;
    uint32_t VertexStart;
    uint32_t VertexCount;
};

// One group of faces drawn with one bone palette. BoneId points at palette-size entries inside
// the same buffer; UNUSED32 marks a free slot.
struct D3DXBONECOMBINATION
{
    uint32_t AttribId;
    uint32_t FaceStart;
    uint32_t FaceCount;
    uint32_t VertexStart;
    uint32_t VertexCount;
    uint32_t* BoneId;
};

class ID3DXMesh : public IUnknown
{
public:
    ID3DXMesh(uint32_t faces, uint32_t vertices, uint32_t options, std::vector<D3DVERTEXELEMENT9> decl,
              uint32_t stride);

    uint32_t GetNumFaces() const { return m_NumFaces; }
    uint32_t GetNumVertices() const { return m_NumVertices; }
    uint32_t GetNumBytesPerVertex() const { return m_Stride; }
    uint32_t GetOptions() const { return m_Options; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) const;

    HRESULT LockVertexBuffer(uint32_t flags, void** data);
    HRESULT UnlockVertexBuffer();
    HRESULT LockIndexBuffer(uint32_t flags, void** data);
    HRESULT UnlockIndexBuffer();
    HRESULT LockAttributeBuffer(uint32_t flags, uint32_t** data);
    HRESULT UnlockAttributeBuffer();

    // Adjacency: three entries per face, the face across each edge (v0-v1, v1-v2, v2-v0) or
    // UNUSED32. Point representatives (null: every vertex is its own) merge coincident vertices.
    HRESULT ConvertPointRepsToAdjacency(const uint32_t* pointReps, uint32_t* adjacency) const;
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, uint32_t* size) const;

    // Sorts the faces by attribute and orders each attribute's faces for a small vertex cache,
    // then (unless IGNOREVERTS) the vertices by first use. Vertices are never split.
    // faceRemap[new face] = old face; vertexRemap holds old vertex numbers by new vertex.
    HRESULT OptimizeInplace(uint32_t flags, const uint32_t* adjacencyIn, uint32_t* adjacencyOut,
                            uint32_t* faceRemap, ID3DXBuffer** vertexRemap);
    HRESULT Optimize(uint32_t flags, const uint32_t* adjacencyIn, uint32_t* adjacencyOut, uint32_t* faceRemap,
                     ID3DXBuffer** vertexRemap, ID3DXMesh** optimized);

    // Device-side access.
    uint32_t Index(uint32_t face, uint32_t corner) const;
    void SetIndex(uint32_t face, uint32_t corner, uint32_t vertex);
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_Decl; }
    uint8_t* VertexData() { return m_Vertices.data(); }
    std::vector<uint32_t>& Attributes() { return m_Attributes; }

private:
    uint32_t m_NumFaces, m_NumVertices, m_Options, m_Stride;
    std::vector<D3DVERTEXELEMENT9> m_Decl;
    std::vector<uint8_t> m_Vertices, m_Indices;
    std::vector<uint32_t> m_Attributes;
    bool m_VbLocked = false, m_IbLocked = false, m_AbLocked = false;
};

HRESULT D3DXCreateMesh(uint32_t numFaces, uint32_t numVertices, uint32_t options,
                       const D3DVERTEXELEMENT9* decl, IDirect3DDevice9* device, ID3DXMesh** mesh);

class ID3DXSkinInfo : public IUnknown
{
public:
    ID3DXSkinInfo(uint32_t vertices, std::vector<D3DVERTEXELEMENT9> decl, uint32_t bones);

    uint32_t GetNumBones() const { return uint32_t(m_Bones.size()); }
    // Replaces the bone's influences; vertices must be below the vertex count.
    HRESULT SetBoneInfluence(uint32_t bone, uint32_t count, const uint32_t* vertices, const float* weights);
    uint32_t GetNumBoneInfluences(uint32_t bone) const;
    HRESULT GetBoneInfluence(uint32_t bone, uint32_t* vertices, float* weights) const;

    // Splits the mesh into bone combinations of at most paletteSize bones each (faces keep their
    // order within their attribute) and writes a new mesh whose vertices carry up to four blend
    // weights and palette indices: position, blend weights (FLOAT1..FLOAT3, the last weight is
    // one minus the others), blend indices (UBYTE4 palette slots), then the input's other
    // elements in their order. Each face's attribute in the new mesh is its combination.
    HRESULT ConvertToIndexedBlendedMesh(ID3DXMesh* mesh, uint32_t options, uint32_t paletteSize,
                                        const uint32_t* adjacencyIn, uint32_t* adjacencyOut,
                                        uint32_t* faceRemap, ID3DXBuffer** vertexRemap,
                                        uint32_t* maxVertexInfluences, uint32_t* numBoneCombinations,
                                        ID3DXBuffer** boneCombinationTable, ID3DXMesh** out);

private:
    struct Influence
    {
        uint32_t vertex;
        float weight;
    };
    uint32_t m_NumVertices;
    std::vector<D3DVERTEXELEMENT9> m_Decl;
    std::vector<std::vector<Influence>> m_Bones;
};

HRESULT D3DXCreateSkinInfo(uint32_t numVertices, const D3DVERTEXELEMENT9* decl, uint32_t numBones,
                           ID3DXSkinInfo** skinInfo);

namespace Vesk::d3dx
{
// Average cache miss ratio of an index list for a FIFO vertex cache of the given size.
float AverageCacheMissRatio(const std::vector<uint32_t>& indices, uint32_t cacheSize);
} // namespace Vesk::d3dx
