// Meshes: the nodes of a model. A mesh has a name, its place in the node tree (parent mesh and an
// optional bone it hangs from), a rest transform with key-framed tracks, and, when it is drawn,
// geometry split into groups of one material each. The groups' render buffers are windows onto
// one vertex range and one index range of the render server's static pools. The mesh keeps in
// memory only the copies of its data that its load flags ask for.
//
// Faces are 16-bit indices relative to their group's first vertex.
#pragma once

#include "Core/Types.h"
#include "Math/Vector4.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vesk
{

class AnimationTrack;
class IndexBubble;
class RenderableBuffer;
class Skeleton;
class SkeletonCollision;
class SkinInfo;
class VertexBubble;
struct VertexSourceSet;

// Mesh flags.
enum : uint32_t
{
    MESH_FLAG_STATIC = 0x1,
    MESH_FLAG_ANIMATED = 0x2,
    MESH_FLAG_VERTEX_BUFFER = 0x8,
    MESH_FLAG_MEMORY_VERTICES = 0x10,
    MESH_FLAG_INDEX_BUFFER = 0x20,
    MESH_FLAG_MEMORY_INDICES = 0x40,
    MESH_FLAG_TANGENTS = 0x80,
    MESH_FLAG_SCALED = 0x100,
    MESH_FLAG_NODE_BIT1 = 0x200,
    MESH_FLAG_INTERLEAVED = 0x800,
    MESH_FLAG_PENDING_LINK = 0x1000,
};

// Load flags of Mesh::LoadBuffers.
enum : uint32_t
{
    MESHLOAD_MEMORY = 0x1,
    MESHLOAD_NO_BUFFERS = 0x2,
    MESHLOAD_TANGENTS = 0x8,
    MESHLOAD_KEEP_FACES = 0x10,
    MESHLOAD_KEEP_POSITIONS = 0x20,
    MESHLOAD_KEEP_NORMALS = 0x40,
    MESHLOAD_KEEP_TEXCOORDS = 0x80,
    MESHLOAD_KEEP_SKIN = 0x100,
};

// Components of Mesh::LockVertices.
enum : int32_t
{
    MESH_COMPONENT_POSITION = 0,
    MESH_COMPONENT_NORMAL = 1,
    MESH_COMPONENT_TANGENT = 2,
    MESH_COMPONENT_TEXCOORD0 = 3,
    MESH_COMPONENT_TEXCOORD1 = 4,
    MESH_COMPONENT_TEXCOORD2 = 5,
    MESH_COMPONENT_BLENDINDICES = 6,
    MESH_COMPONENT_COUNT = 7,
};

inline constexpr int32_t MESH_MAX_TEXCHANNELS = 3;
inline constexpr int32_t MAX_VERTEX_WEIGHTS = 4;
inline constexpr uint32_t kNoVertexFormat = 0x7FFFFFFF;

// One vertex's skinning as the loader gathers it (28 bytes, the render server's weight-record
// source): four weights, four bone indices, the palette word (slots of the bones, packed as a
// colour: first slot in red, second green, third blue, fourth alpha).
struct VertexWeight
{
    float weight[4];
    uint16_t bone[4];
    uint32_t palette;
};
static_assert(sizeof(VertexWeight) == 28);

// The palette word of four slots.
constexpr uint32_t PackPaletteWord(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    return (p0 & 0xFF) << 16 | (p1 & 0xFF) << 8 | (p2 & 0xFF) | (p3 & 0xFF) << 24;
}

// The raw arrays of one mesh as a model file holds them. The loader's arrays point into the file
// image, which packs nothing on a boundary: readers copy the values out (ReadFloats) rather than
// taking them as typed pointers.
struct MeshInfo
{
    int32_t NumVertices = 0;
    int32_t NumFaces = 0;
    const void* FacesPtr = nullptr;    // 3 u16 per face
    const void* VerticesPtr = nullptr; // 3 f32 per vertex
    const void* NormalsPtr = nullptr;  // 3 f32 per vertex
    const void* TangentsPtr = nullptr; // 4 f32 per vertex
    const void* TexCoordsPtr[MESH_MAX_TEXCHANNELS] = {}; // 2 f32 per vertex each
    VertexWeight* VertexWeightsPtr = nullptr;
    int32_t NumBonesPerVertex = 0;

    // Leading channels present.
    int32_t CountTexChannels() const;
};

// n floats of element i of an array of elements of n floats.
inline void ReadFloats(const void* array, size_t i, float* out, size_t n)
{
    std::memcpy(out, static_cast<const uint8_t*>(array) + i * n * 4, n * 4);
}
inline Vector3 ReadVector3(const void* array, size_t i)
{
    float v[3];
    ReadFloats(array, i, v, 3);
    return Vector3(v[0], v[1], v[2]);
}
inline uint16_t ReadIndex(const void* faces, size_t i)
{
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(faces) + i * 2, 2);
    return v;
}

// Arrays made by a skinning builder that differ from the loader's are freed here.
void ClearTempBufferInfo(MeshInfo& output, const MeshInfo& input);

// The layout of volumes and their shared resources is not used: no part of the system creates
// one. Meshes and the terrain world only release them.
class MeshVolume
{
public:
    MeshVolume() = default;
    ~MeshVolume();
    MeshVolume(const MeshVolume&) = delete;
    MeshVolume& operator=(const MeshVolume&) = delete;

    static void AddResourceRef();
    static void DeleteAllResources();
    static int32_t GetResourceRefs();

    float* m_Data = nullptr;
};

class Mesh
{
public:
    struct Group
    {
        uint16_t m_MaterialID = 0;
        float m_Center[3] = {0.0f, 0.0f, 0.0f}; // reference point for depth sorting, mesh space
        int32_t m_FirstVertex = 0;
        int32_t NumVerts = 0;
        int32_t m_FirstFace = 0;
        int32_t NumFaces = 0;
        RenderableBuffer* m_RenderBuffer = nullptr;
    };

    static constexpr int32_t kNameSize = 24;

    Mesh();
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    void SetStatic(bool on);
    void UpdateRestMatrix();
    int32_t GetVertexFormat(const MeshInfo& info) const;
    bool LoadBuffers(const MeshInfo& info, uint32_t loadFlags);
    bool RebuildRenderBuffers();
    void DeleteRenderBuffers();
    void CreateFaceMaterialID();

    // The faces (3 per face, group-relative), or null.
    const uint16_t* LockIndices();
    void UnlockIndices();
    // A component's first vertex and its stride, or null.
    void* LockVertices(int32_t component, int32_t& stride);
    void UnlockVertices();

    // Replaces the groups (owned from here on).
    void SetGroups(Group* groups, int32_t count);
    // True when every group lies within the mesh's vertices and faces and every face names a
    // vertex of its group. Warns with the mesh's name otherwise.
    bool CheckGroups(const void* faces) const;

    const char* GetName() const { return m_Name; }
    void SetName(const char* name);
    int32_t GetNumFaces() const { return m_NumFaces; }
    int32_t GetNumVertices() const { return m_NumVertices; }
    int32_t GetNumMeshGroups() const { return m_NumMeshGroups; }
    Group* GetGroup(int32_t i) { return i >= 0 && i < m_NumMeshGroups ? &m_MeshGroups[i] : nullptr; }
    const Group* GetGroup(int32_t i) const
    {
        return i >= 0 && i < m_NumMeshGroups ? &m_MeshGroups[i] : nullptr;
    }
    uint32_t GetFlags() const { return m_Flags; }
    bool IsStatic() const { return (m_Flags & MESH_FLAG_STATIC) != 0; }
    bool IsAnimated() const { return (m_Flags & MESH_FLAG_ANIMATED) != 0; }
    bool IsScaled() const { return (m_Flags & MESH_FLAG_SCALED) != 0; }
    // Skinned: a skeleton and skinning data (the vertex shader blends it).
    bool IsSkinned() const { return m_Skeleton != nullptr && m_SkinInfo != nullptr; }
    // Skinned on the processor (SkeletonContext::SkinMeshGroup): a skeleton, no skinning data.
    bool IsSoftwareSkinned() const { return m_Skeleton != nullptr && m_SkinInfo == nullptr && m_KeptSkin; }
    bool HasVertexWeights() const { return m_BonesPerVertex > 0; }
    uint32_t GetVertexFormatId() const { return m_VertexFormat; }
    uint32_t GetStride() const { return m_Stride; }
    uint8_t GetComponentOffset(int32_t c) const { return m_ComponentOffsets[c]; }
    int32_t GetBonesPerVertex() const { return m_BonesPerVertex; }
    const uint8_t* GetFaceMaterialIDs() const { return m_FaceMaterialID; }
    const Vector3* GetKeptPositions() const { return m_KeptPositions; }
    const Vector3* GetKeptNormals() const { return m_KeptNormals; }
    const float* GetKeptTexCoords() const { return m_KeptTexCoords; }
    // 16 bytes per vertex: three f32 weights, then the low bytes of four bone indices.
    const uint8_t* GetKeptSkin() const { return m_KeptSkin; }
    const uint16_t* GetFaces() const { return m_Faces; }
    const uint8_t* GetLocalVertices() const { return m_LocalVertices; }
    VertexBubble* GetVertexBubble() const { return m_VertexBuffer; }
    IndexBubble* GetIndexBubble() const { return m_IndexBuffer; }

    char m_Name[kNameSize] = {};
    uint32_t m_BlendWord = 0;
    AnimationTrack* m_RotationTrack = nullptr;
    AnimationTrack* m_PositionTrack = nullptr;
    AnimationTrack* m_ScaleTrack = nullptr;
    int32_t m_Reserved[3] = {-1, -1, -1};
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_Scale{1.0f, 1.0f, 1.0f};
    Quaternion m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Matrix4 m_RestMatrix = Matrix4::IDENTITY;
    RenderableBuffer* m_RenderBuffers = nullptr; // one per group
    Skeleton* m_Skeleton = nullptr;              // one reference
    SkinInfo* m_SkinInfo = nullptr;              // owned
    SkeletonCollision* m_SkeletonCollision = nullptr; // owned
    // After linking: bone index x 65536 + skeleton-context index, or VESK_INVALID.
    int32_t m_ParentBoneID = int32_t(VESK_INVALID);
    // While the model is read: the file's bone link text (flag MESH_FLAG_PENDING_LINK).
    const char* m_BoneLinkText = nullptr;
    int32_t m_ParentID = -1;
    Mesh* m_Parent = nullptr;
    int32_t m_Index = 0;
    int32_t m_NumMeshGroups = 0;
    Group* m_MeshGroups = nullptr;
    int32_t m_NumTexChannels = 0;
    int32_t m_NumFaces = 0;
    int32_t m_NumVertices = 0;
    MeshVolume* m_MeshVolume = nullptr;

private:
    // Vertex and index bubbles from the kept data (step 9 of the load); false on a failure.
    bool CreateDeviceBuffers(const VertexSourceSet& sources, const void* faces);
    bool CreateGroupBuffers();
    bool KeepCopies(const MeshInfo& info, uint32_t loadFlags);
    void SetComponentOffsets();

    Vector3* m_KeptPositions = nullptr;
    Vector3* m_KeptNormals = nullptr;
    float* m_KeptTexCoords = nullptr;
    uint8_t* m_KeptSkin = nullptr;
    uint16_t* m_LockedIndices = nullptr;
    uint8_t* m_LockedVertices = nullptr;
    uint16_t* m_Faces = nullptr; // owned copy, or null
    uint8_t* m_LocalVertices = nullptr;
    uint8_t* m_KeptBlock = nullptr; // the block of the kept copies (device path)
    uint8_t m_ComponentOffsets[MESH_COMPONENT_COUNT] = {};
    uint8_t m_Stride = 0;
    uint8_t m_VertexFormat = 0;
    uint16_t m_BonesPerVertex = 0;
    VertexBubble* m_VertexBuffer = nullptr;
    IndexBubble* m_IndexBuffer = nullptr;
    uint32_t m_Flags = MESH_FLAG_STATIC;
    uint8_t* m_FaceMaterialID = nullptr;

    friend class VmfLoader;
    friend class SkinInfo;
    friend class VmfModelRef;
};

} // namespace Vesk
