// The landscape's geometry: a quad tree whose leaves carry one or two level-of-detail meshes, the
// materials and textures they use, a collision mesh per leaf and a uniform collision grid over
// the leaves. Read from the payload of the landscape file's "VLND" chunk.
//
// Not yet: reading trees with nodes (leaf records, pools, textures, materials), the collision
// meshes and grid and the box, segment and height queries. The header is read and checked, and
// a mesh of no nodes loads as an empty mesh.
#pragma once

#include <cstdint>

namespace Vesk
{

class DataChunk;

class QuadTreeMesh
{
public:
    static constexpr uint32_t kVersion = 0x300;
    static constexpr int32_t MAX_LODS_PERLEAF = 2;
    static constexpr int32_t MAX_TEX_CHANNELS = 2;
    static constexpr int32_t MAX_NUM_GRIDLEAFS = 4;
    static constexpr int32_t MAX_TOUCHED_DATA = 512;
    static constexpr int32_t WALK_STACK_SIZE = 128;

    // Array flags: the arrays the mesh copies into its own pools; the others point into the chunk.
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

    QuadTreeMesh() = default;
    ~QuadTreeMesh() = default;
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

private:
    bool m_Loaded = false;
    int32_t m_NumNodes = 0;
    int32_t m_NumLeafs = 0;
    int32_t m_NumLeafsLOD = 0;
    int32_t m_VertexFormat = -1;
    uint32_t m_MeshFlags = 0;
};

} // namespace Vesk
