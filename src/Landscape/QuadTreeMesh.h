// The landscape's geometry: a quad tree whose leaves carry one or two level-of-detail meshes, the
// materials and textures they use, a collision mesh per leaf and a uniform collision grid over
// the leaves. Read from the payload of the landscape file's "VLND" chunk.
//
// Every leaf array is copied into the mesh's own pools: the file's fields are not aligned for
// direct use, and no leaf points into the file image once it is freed. Running counts, node
// counts and material and face indices are checked while the tree is read; a violation fails
// the load.
//
// With a render server the texture table holds the diffuse and blend textures and their normal
// maps (a missing normal map takes the default one); without one only the names are kept.
//
// The box queries share a touched list and the nodes' mark bit, the height query one ray
// collider: one query of each kind at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "MeshSystem/DecalManager.h"
#include "Math/Vector3.h"

namespace Vesk
{

class DataChunk;
class IndexBubble;
class RayCollider;
class Texture;
struct CollisionGeomMesh;

class QuadTreeMesh
{
public:
    static constexpr uint32_t kVersion = 0x300;
    static constexpr int32_t MAX_LODS_PERLEAF = 2;
    static constexpr int32_t MAX_TEX_CHANNELS = 2;
    static constexpr int32_t MAX_NUM_GRIDLEAFS = 4;
    static constexpr int32_t MAX_TOUCHED_DATA = 512;
    static constexpr int32_t WALK_STACK_SIZE = 128;
    static constexpr int32_t kMaxTreeDepth = 32;

    // Array flags: the arrays the caller needs copied out of the chunk. The mesh copies every
    // array into its own pools (QuadTreeMesh::Load says why), so none points into the chunk.
    enum : uint32_t
    {
        COPY_POSITIONS = 1,
        COPY_FACES = 2,
        COPY_COLORS = 4,
        COPY_TANGENTS = 8,
        COPY_TEXCOORDS = 16,
        COPY_NORMALS = 32,
    };

    // The ten integers that begin the chunk.
    struct Header
    {
        uint32_t Version;
        int32_t NumNodes;
        int32_t NumLeafs;
        int32_t NumLODs;
        uint32_t Flags; // bit 2: the vertices carry tangents
        int32_t NumTexChannels;
        int32_t TotalFaces;
        int32_t TotalVerts;
        int32_t TotalGroups;
        int32_t NumTextures;
    };
    static_assert(sizeof(Header) == 40);

    struct Material
    {
        int32_t Diffuse = -1; // index into the texture names, -1 none
        int32_t Blend = -1;
        std::string Surface;
        uint16_t Flags = 0; // bit 1: the parameter exceeds 0.01
        float Param = 0.0f;
        float Color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        uint16_t ConstId = 0;
        // Diffuse, blend, diffuse normal map and blend normal map, from the texture table (any
        // may be null); the order the landscape hands them to its passes.
        Texture* Maps[4] = {nullptr, nullptr, nullptr, nullptr};
        // The collision library's surface material, null when the name is not known.
        void* SurfaceMaterial = nullptr;
    };

    struct Group
    {
        int32_t NumFaces = 0;
        int32_t FirstFace = 0;
        const Material* Mtl = nullptr;
        int32_t MtlId = 0;
    };

    struct Leaf
    {
        int32_t NumGroups = 0;
        Group* Groups = nullptr;
        const uint16_t* Faces = nullptr;
        int32_t NumFaces = 0;
        const Vector3* Positions = nullptr;
        const Vector3* Normals = nullptr;
        const uint32_t* Colors = nullptr;
        const float* TexCoords[MAX_TEX_CHANNELS] = {nullptr, nullptr};
        const float* Tangents = nullptr;
        int32_t NumVerts = 0;
        // Render bookkeeping of the landscape.
        int32_t BaseVertex = 0;
        int32_t VertexOffset = 0;
        int32_t StartIndex = -1;
        uint16_t RenderBuffer = 0;
        uint16_t UsesParam = 0;
        // The leaf's own static index range, when the landscape made one.
        IndexBubble* Indices = nullptr;
        // Decals placed on this leaf; owned by the mesh.
        DecalManagerList* Decals = nullptr;
    };

    struct Node
    {
        Node* Children[4] = {nullptr, nullptr, nullptr, nullptr};
        Node* Parent = nullptr;
        Leaf* Leafs[MAX_LODS_PERLEAF] = {nullptr, nullptr};
        // Written by the cull step's leaf collection; the drawing reads the leaf of its own
        // frame's entries instead (or Drawn), never this field.
        Leaf* Selected = nullptr;
        // The leaf the main thread last prepared for drawing (the projected pass reads it).
        Leaf* Drawn = nullptr;
        void* Collision = nullptr;
        int16_t Walk = -1;
        uint16_t Flags = 0; // bit 0 leaf node, bit 1 visited by a box query
        uint32_t VisibleFrame = 0;
        float Box[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    };

    struct GridCell
    {
        Node* Leafs[MAX_NUM_GRIDLEAFS] = {nullptr, nullptr, nullptr, nullptr};
        int32_t NumLeafs = 0;
    };

    // A record of the segment query.
    struct SegmentHit
    {
        const QuadTreeMesh::Node* Leaf;
        uint32_t Tag;
        float DistSq; // from the segment's start to the node's box centre
    };

    struct LeafList
    {
        std::vector<Leaf> Leafs;
        std::unique_ptr<DecalManagerList[]> Decals;
        int32_t NumLeafs = 0;
        int32_t TotalFaces = 0;
        int32_t TotalVerts = 0;
    };

    QuadTreeMesh();
    ~QuadTreeMesh();
    static constexpr const char* kDefaultNormalMap = "textures:defaultnormalmap.bmp";
    QuadTreeMesh(const QuadTreeMesh&) = delete;
    QuadTreeMesh& operator=(const QuadTreeMesh&) = delete;

    bool Load(DataChunk& chunk, const char* textureFolder, uint32_t arrayFlags, int32_t maxLevels);

    bool IsEmpty() const { return m_NumNodes == 0; }
    int32_t GetNumNodes() const { return m_NumNodes; }
    int32_t GetNumLeafs() const { return m_NumLeafs; }
    int32_t GetNumLODs() const { return m_NumLeafsLOD; }
    // The renderer's vertex format of the leaves, -1 for none.
    int32_t GetVertexFormat() const { return m_VertexFormat; }
    // The format for a texture channel count and the tangent flag; -1 when there is none.
    static int32_t ChooseVertexFormat(int32_t channels, bool tangents);

    const Node* GetRoot() const { return m_Nodes.empty() ? nullptr : &m_Nodes[0]; }
    Node* GetRoot() { return m_Nodes.empty() ? nullptr : &m_Nodes[0]; }
    const LeafList& GetLeafList(int32_t level) const { return m_LeafsLOD[level]; }
    LeafList& GetLeafList(int32_t level) { return m_LeafsLOD[level]; }
    int32_t GetNumMaterials() const { return int32_t(m_Materials.size()); }
    // 2 × the number of textures: the diffuse and blend textures, then their normal maps.
    const std::vector<Texture*>& GetTextures() const { return m_Textures; }
    // Releases the table and makes an empty one of 2 × n entries (n > 0).
    void SetNumTextures(int32_t n);
    const std::vector<Material>& GetMaterials() const { return m_Materials; }
    const std::vector<std::string>& GetTextureNames() const { return m_TextureNames; }
    const std::vector<std::string>& GetNormalMapNames() const { return m_NormalMapNames; }
    void ResetFrameStamps();
    void Clear();

    // One collision mesh per leaf node with faces, from its level-0 leaf; the total bytes, 0 when
    // they exist already or there are no leaves.
    int32_t CreateCollisionMeshes();
    // A grid of cells centred on the origin, each listing up to four overlapping leaf nodes
    // (x and z only); a fifth is refused with a warning.
    void BuildCollisionGrid(int32_t cellsX, int32_t cellsZ, float sizeX, float sizeZ);
    // Leaf nodes (or their collision meshes) whose box overlaps the box (min x, y, z, max x, y,
    // z), each once, at most `maximum`.
    int32_t GetLeavesInBox(const float* box, int32_t maximum, const Node** out);
    int32_t GetCollisionLeaves(const float* box, int32_t maximum, CollisionGeomMesh** out);
    // The ground height below the point; false outside the grid or without ground.
    bool GetHeight(const Vector3& point, float& height);
    // Leaf nodes with a collision mesh whose box the segment crosses, in walk order, at most
    // `maximum`; nothing before the collision meshes exist.
    int32_t GetLeavesOnSegment(const Vector3& start, const Vector3& end, SegmentHit* out, int32_t maximum,
                               uint32_t tag) const;
    // Empties every leaf's decal list (its managers stay alive with their owners); DeleteDecals
    // deletes the managers.
    void ClearDecalLists();
    void DeleteDecals();
    const GridCell* GetCell(int32_t x, int32_t z) const;

private:
    struct Reader;
    bool ReadNode(Reader& r, const uint8_t* data, uint32_t size, Node& node, const Node* parent);
    bool ReadLeaf(Reader& r, const uint8_t*& data, const uint8_t* end, Node& node, int32_t level);
    void LoadTextures(const char* textureFolder, int32_t numTextures);
    void ReleaseTextures();
    void ReleaseLeafRanges();

    std::vector<Node> m_Nodes;
    int32_t m_NumNodesAlloc = 0;
    std::vector<LeafList> m_LeafsLOD;
    std::vector<Material> m_Materials;
    std::vector<std::string> m_TextureNames;
    std::vector<std::string> m_NormalMapNames;
    std::vector<Texture*> m_Textures;
    int32_t m_NumTexChannels = 0;
    // Pools of the leaves' arrays, sized from the header's totals.
    std::vector<Group> m_GroupPool;
    std::vector<uint16_t> m_FacePool;
    std::vector<Vector3> m_PositionPool;
    std::vector<Vector3> m_NormalPool;
    std::vector<uint32_t> m_ColorPool;
    std::vector<float> m_TexCoordPool[MAX_TEX_CHANNELS];
    std::vector<float> m_TangentPool;

    template <typename Emit> int32_t CollectInBox(const float* box, int32_t maximum, Emit emit);
    int32_t CellIndex(float coordinate, int32_t axis) const;

    std::unique_ptr<CollisionGeomMesh[]> m_CollisionMeshes;
    int32_t m_NumCollisionMeshes = 0;
    std::vector<GridCell> m_Grid;
    int32_t m_GridCells[2] = {0, 0};
    float m_GridCellSize[2] = {0.0f, 0.0f};
    float m_GridInvCellSize[2] = {0.0f, 0.0f};
    float m_GridOrigin[2] = {0.0f, 0.0f};
    int32_t m_GridHalf[2] = {0, 0};
    std::unique_ptr<RayCollider> m_Ray;

    bool m_Loaded = false;
    int32_t m_NumNodes = 0;
    int32_t m_NumLeafs = 0;
    int32_t m_NumLeafsLOD = 0;
    int32_t m_VertexFormat = -1;
    uint32_t m_MeshFlags = 0;
};

} // namespace Vesk
