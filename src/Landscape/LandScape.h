// The outdoor ground of a level: a quad-tree terrain mesh and a height map read from one
// landscape file (chunks "VLND" and "HTMP"), with the render parameters the terrain world hands
// it each frame.
//
// When the level asks for collision data, the mesh's collision meshes and its 64 × 64 grid over
// 9000 × 9000 units are built after loading. The leaves' vertices go into static vertex buffers
// of up to 65530 vertices each (or are written every frame into the dynamic ring), their faces
// into static index ranges (or the dynamic index ring).
//
// Each frame: CollectLeaves (on the cull thread) fills the terrain world's entries; the world
// hands them over with SetRenderLeafs, then Prepare and Render draw them (LandScape_Render.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "Core/BufString.h"
#include "Core/RefClass.h"
#include "Landscape/HeightMap.h"
#include "Landscape/QuadTreeMesh.h"
#include "Math/Vector4.h"

namespace Vesk
{

namespace Shader
{
class Effect;
class Pass;
class RenderState;
} // namespace Shader

class Camera;
class IndexBubble;
class Texture;
class VertexBubble;
class VertexDeclaration;
class VScriptBlock;
class ConVar;

extern ConVar land_static;
extern ConVar land_maxlod;
extern ConVar land_loddist;
extern ConVar l_detailmap_optimize;

class LandScape : public RefClass
{
public:
    static constexpr uint32_t kNoFormatOverride = 0x7fffffff;
    // Buffer flags: the leaves live in static vertex buffers; each leaf has a static index range.
    enum : uint32_t
    {
        BUFFER_STATIC_VERTICES = 1,
        BUFFER_STATIC_INDICES = 2,
    };
    enum RenderParam : int32_t
    {
        PARAM_PROJECTION = 0,
        PARAM_PROJECTION2 = 1,
        PARAM_AMBIENT = 2,
        PARAM_TEXTURE = 3,
    };

    static constexpr int32_t MAX_RENDER_LEAFS = 256;
    static constexpr int32_t MAX_RENDER_NODES = 1024;
    static constexpr int32_t MAX_RENDER_MAT_NODES = 1024;
    static constexpr int32_t MAX_PROJECTED_GROUPS = 256;
    static constexpr int32_t kCullStackSize = 256;
    // Vertices of one static buffer, addressable with 16-bit indices.
    static constexpr int32_t kMaxBufferVerts = 65530;
    static constexpr int32_t kNoVertex = 1000000;

    // Paths of a render-leaf entry.
    enum : int32_t
    {
        PATH_SKIP = 0,
        PATH_SORTED = 1,
        PATH_BATCHED = -1,
    };

    // One visible leaf of the frame, in the terrain world's array.
    struct RenderLeaf
    {
        QuadTreeMesh::Leaf* Leaf = nullptr;
        QuadTreeMesh::Node* Node = nullptr;
        uint32_t Key = 0;
        int32_t Path = PATH_BATCHED;
        uint32_t User = 0;
    };

    struct BatchedGroup
    {
        QuadTreeMesh::Leaf* Leaf;
        const QuadTreeMesh::Group* Group;
        RenderLeaf* Entry;
        BatchedGroup* Next;
    };

    struct MaterialBatch
    {
        const QuadTreeMesh::Material* Mtl = nullptr;
        int32_t StartIndex = 0;
        int32_t NumPrimitives = 0;
        int32_t VertexSpan = 0;
        int32_t LowestVertex = kNoVertex;
        BatchedGroup* Head = nullptr;
        BatchedGroup* Tail = nullptr;
    };

    struct RenderBuffer
    {
        VertexBubble* Vertices = nullptr;
        IndexBubble* Indices = nullptr;
        MaterialBatch* Batches = nullptr; // one per terrain material
        uint16_t* Slots = nullptr;
        float Reset = 0.0f;
        int32_t NumUsers = 0;
    };

    struct RenderNode
    {
        QuadTreeMesh::Leaf* Leaf;
        const QuadTreeMesh::Group* Group;
        RenderLeaf* Entry;
        Shader::RenderState* State; // the depth pass keeps no state but a sort key
        float DepthKey;
        VertexBubble* Vertices;
    };

    struct ProjectedGroup
    {
        QuadTreeMesh::Leaf* Leaf;
        const QuadTreeMesh::Group* Group;
    };

    LandScape();
    ~LandScape() override;

    // Reads the "Terrain" block: "Textures" (the texture folder) and "TerrainVLD" (the file).
    bool LoadProperties(const VScriptBlock& block, uint32_t bufferFlags, uint32_t formatOverride);
    bool Load(const char* fileName, uint32_t bufferFlags, uint32_t formatOverride);

    // The landscape effect ("ShaderDriver"), found or compiled by name; false when it cannot be
    // had or has no render state for the current key.
    bool SetShader(const char* effectName);
    // Picks the render state for a key built from the world's render options.
    void SelectRenderState(uint32_t key);
    // The effect's state for the key: the key, else (low four bits set) the key without them and
    // with bit 27, else the default state. Null without an effect.
    Shader::RenderState* FindRenderState(uint32_t key) const;
    Shader::Effect* GetShader() const { return m_Shader; }
    Shader::RenderState* GetRenderState() const { return m_RenderState; }
    uint32_t GetRenderStateKey() const { return m_RenderStateKey; }

    void SetRenderParam(int32_t kind, const void* value);
    void SetFogRange(float start, float end, float factor);
    void SetFadeRange(float start, float end);

    const QuadTreeMesh* GetTerrainMesh() const { return m_TerrainMesh; }
    QuadTreeMesh* GetTerrainMesh() { return m_TerrainMesh; }
    const HeightMap& GetHeightMap() const { return m_HeightMap; }
    const char* GetTextureFolder() const { return m_TextureFolder.Get(); }
    uint32_t GetBufferFlags() const { return m_BufferFlags; }
    int32_t GetVertexFormat() const { return m_VertexFormat; }
    const float* GetFogParams() const { return m_FogParams; }
    const float* GetFadeParams() const { return m_FadeParams; }
    const float* GetProjection() const { return m_Projection; }
    const float* GetAmbient() const { return m_Ambient; }
    const float* GetProjection2() const { return m_Projection2; }
    void ResetFrameStamps();

    const std::vector<RenderBuffer>& GetRenderBuffers() const { return m_RenderBuffers; }
    VertexDeclaration* GetVertexDeclaration() const { return m_VertexDecl; }
    uint32_t GetVertexSize() const;
    bool IsPrepared() const { return m_Prepared; }

    // ---- Per frame ----

    // The visible leaf nodes with their level of detail, written into `out` (at most 256, the
    // rest refused with a warning); run on the cull thread.
    int32_t CollectLeaves(Camera* camera, RenderLeaf* out);
    // The entries of this frame, as the terrain world filled their keys and paths.
    void SetRenderLeafs(RenderLeaf* entries, int32_t count);
    // Builds the render nodes and the batched groups and fills the per-frame vertices and indices.
    bool Prepare(Camera* camera);
    void Render(const Matrix4& viewProj, const Vector3& cameraPos);
    void RenderDepth(const Matrix4& view, const Matrix4& viewProj, int32_t specialId);
    // Draws the groups of the given nodes that were drawn in the frame `stamp` under a light.
    void RenderProjected(Camera* camera, uint32_t key, uint32_t stamp, QuadTreeMesh::Node* const* nodes,
                         int32_t numNodes, const Matrix4* viewProj, const float* objectConstants,
                         Texture* const* objectTextures, const float* colorMultiplier);

    int32_t GetNumRenderNodes() const { return m_NumRenderNodes; }
    int32_t GetNumBatchedGroups() const { return m_NumMatRenderNodes; }
    int32_t GetNumVisibleVerts() const { return m_NumVisibleVerts; }
    int32_t GetNumDynamicFaces() const { return m_NumDynamicFacesToRender; }
    const RenderNode& GetRenderNode(int32_t sorted) const { return m_RenderNodes[m_RenderNodeOrder[size_t(sorted)]]; }

    // Owned by the terrain world, written before drawing.
    const float* m_FogColor = nullptr;

    // Writes a leaf's vertices in a landscape vertex format (7, 8, 23 or 24); false for another.
    static bool WriteVertices(const QuadTreeMesh::Leaf& leaf, int32_t format, uint8_t* out);
    static uint32_t VertexSizeOf(int32_t format);

private:
    void SetTextureFolder(const char* folder);
    bool CreateBuffers(uint32_t bufferFlags);
    bool CreateRenderBufferID(int32_t count);
    void ReleaseBuffers();
    void PrepareRenderNodes();
    bool FillDynamicVertices();
    bool FillDynamicIndices();
    void SetPassConstants(Shader::Pass* pass, const float* viewProjT, const float* cameraPos);
    void BindBuffers(VertexBubble* vertices, IndexBubble* indices);
    void ApplyMaterial(Shader::Pass* pass, const QuadTreeMesh::Material* m, const float* colorMul,
                       int32_t& lastConstId);

    Shader::Effect* m_Shader = nullptr;
    Shader::RenderState* m_RenderState = nullptr;
    uint32_t m_RenderStateKey = 0;
    VertexDeclaration* m_VertexDecl = nullptr;
    IndexBubble* m_DynamicIndexBubble = nullptr;
    VertexBubble* m_DynamicVertexBubble = nullptr;
    bool m_IndexBufferInvalid = true;
    bool m_Prepared = false;
    std::vector<RenderBuffer> m_RenderBuffers;
    std::vector<MaterialBatch> m_Batches;
    std::vector<uint16_t> m_Slots;
    int32_t m_NumMaterials = 0;

    RenderLeaf* m_RenderLeafs = nullptr;
    int32_t m_NumRenderLeafs = 0;
    std::vector<RenderNode> m_RenderNodes;
    std::vector<uint16_t> m_RenderNodeOrder;
    std::vector<BatchedGroup> m_BatchedGroups;
    std::vector<ProjectedGroup> m_ProjectedGroups;
    std::vector<uint16_t> m_ProjectedOrder;
    int32_t m_NumRenderNodes = 0;
    int32_t m_NumMatRenderNodes = 0;
    int32_t m_NumVisibleVerts = 0;
    int32_t m_NumDynamicFacesToRender = 0;

    QuadTreeMesh* m_TerrainMesh = nullptr;
    HeightMap m_HeightMap;
    BufString<32, 0> m_TextureFolder;
    float m_FogParams[4] = {1100.0f, 1500.0f, 0.0025f, 1.0f};
    float m_FadeParams[4] = {1100.0f, 1500.0f, 0.0025f, 1.0f};
    float m_Projection[16] = {};
    const float* m_Projection2 = nullptr;
    float m_Ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const void* m_Texture = nullptr;
    uint32_t m_BufferFlags = 0;
    int32_t m_VertexFormat = -1;
};

} // namespace Vesk
