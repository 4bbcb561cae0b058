/*
 * Loads a terrain quad tree from a memory chunk into shared pools and answers spatial queries on
 * it. Load checks the header, reads names and materials, then lets ReadNode descend the tree and
 * ReadLeaf copy the geometry of each level of detail; nodes and leaves keep plain pointers into
 * those pools, so the pools must not be resized afterwards. CreateCollisionMeshes then builds
 * meshes from the level 0 leaves, and BuildCollisionGrid sorts leaf nodes into a flat grid. Box
 * queries and GetHeight go through the grid, while the segment query walks the tree. Both kinds
 * need their structures built first and report nothing found without them.
 */
#include "Landscape/QuadTreeMesh.h"

#include <cmath>
#include <cstring>

#include "Collision/ByteCursor.h"
#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"
#include "Core/DataChunk.h"
#include "Core/Types.h"
#include "Core/Log.h"
#include "Collision/Collision.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

namespace Vesk
{

namespace
{
// Compared for the root record only; ReadNode steps over the tag of each child without looking at
// it.
constexpr uint32_t kTagNode = MakeFourCC('D', 'O', 'N', 'Q');
}

// Running counts of what the header's totals leave, and the pools' next free places.
struct QuadTreeMesh::Reader
{
    int32_t Groups;
    int32_t Faces;
    int32_t Verts;
    int32_t GroupPos = 0;
    int32_t FacePos = 0;
    int32_t VertPos = 0;
    // How far below the root the node being read lies. ReadNode raises it around each child call
    // and lowers it again, so four siblings see the same value.
    int32_t Depth = 0;
};

QuadTreeMesh::QuadTreeMesh() = default;
// The pools free themselves, but texture and index range references are counted and have to be
// given back through Clear.
QuadTreeMesh::~QuadTreeMesh()
{
    Clear();
}

// Each slot in m_Textures owns one reference, whereas the Maps in the materials borrow the same
// pointers without one. The maps are therefore nulled and not released; leaving them set would
// keep pointers to textures that may be gone.
void QuadTreeMesh::ReleaseTextures()
{
    for (Texture*& t : m_Textures)
    {
        if (t != nullptr)
            t->Release();
        t = nullptr;
    }
    m_Textures.clear();
    for (Material& m : m_Materials)
        for (Texture*& map : m.Maps)
            map = nullptr;
}

// The old table is released even when the new count is refused, so a refusal leaves an empty
// table. An accepted count n gives 2n null slots: colour textures at 0 to n-1 and their normal
// maps at n to 2n-1.
void QuadTreeMesh::SetNumTextures(int32_t n)
{
    ReleaseTextures();
    if (n <= 0)
    {
        LogWarning("WARNING: Terrain texture table of %d entries refused", n);
        return;
    }
    m_Textures.assign(size_t(n) * 2, nullptr);
}

// Needs m_TextureNames and m_NormalMapNames to hold at least numTextures entries, which Load
// ensures by reading both lists first. Without a renderer the table keeps its null slots, and the
// materials end up with null maps.
void QuadTreeMesh::LoadTextures(const char* textureFolder, int32_t numTextures)
{
    SetNumTextures(numTextures);
    if (g_pRenderSg == nullptr || m_Textures.empty())
        return;
    // The mip level option belongs to the renderer and affects other textures too, so it is saved
    // here and put back at the end. A return added between the two calls would leave the value 4
    // in force.
    uint32_t savedMips = 0;
    g_pRenderSg->GetTextureOption(RenderServer::TO_MIP_LEVELS, &savedMips);
    g_pRenderSg->SetTextureOption(RenderServer::TO_MIP_LEVELS, 4);
    // Folder and file name are joined as they stand, so the folder must bring its own trailing
    // separator.
    const std::string folder = textureFolder != nullptr ? textureFolder : "";
    auto load = [&](const std::string& name) -> Texture*
    { return name.empty() ? nullptr : g_pRenderSg->CreateTexture((folder + name).c_str()); };
    for (int32_t i = 0; i < numTextures; ++i)
        m_Textures[size_t(i)] = load(m_TextureNames[size_t(i)]);
    Texture* fallback = g_pRenderSg->CreateTexture(kDefaultNormalMap);
    for (int32_t i = 0; i < numTextures; ++i)
    {
        Texture*& normal = m_Textures[size_t(numTextures + i)];
        normal = load(m_NormalMapNames[size_t(i)]);
        if (normal == nullptr && fallback != nullptr)
        {
            // Every slot that shares the default map takes its own reference, so ReleaseTextures
            // can treat all slots alike. With three such slots the count goes from 1 to 4, and the
            // Release after the loop drops it to the 3 that the table owns.
            fallback->AddRef();
            normal = fallback;
        }
    }
    if (fallback != nullptr)
        fallback->Release();
    g_pRenderSg->SetTextureOption(RenderServer::TO_MIP_LEVELS, savedMips);
}

// Zero channels also fall through to -1, so Load refuses a mesh without texture coordinates here
// and not at its check for negative counts.
int32_t QuadTreeMesh::ChooseVertexFormat(int32_t channels, bool tangents)
{
    switch (channels)
    {
    case 1:
        return tangents ? 23 : 6;
    case 2:
        return tangents ? 24 : 7;
    default:
        return -1;
    }
}

bool QuadTreeMesh::Load(DataChunk& chunk, const char* textureFolder, uint32_t arrayFlags, int32_t maxLevels)
{
    // Every array is copied into the mesh's pools whatever the array flags ask: the landscape
    // frees the file image after loading, and when its static buffers cannot be made (a leaf
    // too large, a range refused) it writes the leaves every frame from these arrays, which must
    // not point into freed memory.
    (void)arrayFlags;
    if (maxLevels <= 0)
        return false;
    if (m_Loaded)
    {
        LogWarning("WARNING: Terrain mesh is already loaded");
        return false;
    }
    // Up to the vertex format check nothing is stored in the mesh, so these early exits can return
    // without calling Clear.
    Header h{};
    if (chunk.Read(&h, sizeof(h)) != sizeof(h))
    {
        LogWarning("WARNING: VLD header is cut short");
        return false;
    }
    if (h.Version != kVersion)
    {
        LogWarning("WARNING: Unsupported VLD file version: 0x%X", h.Version);
        return false;
    }
    // A mesh without nodes is a valid, empty one. The queries stay harmless on it because they
    // test for an empty node list or grid before anything else.
    if (h.NumNodes == 0)
    {
        m_Loaded = true;
        return true;
    }
    if (h.NumNodes < 0 || h.NumLeafs < 0 || h.NumLODs <= 0 || h.TotalFaces < 0 || h.TotalVerts < 0 ||
        h.TotalGroups < 0 || h.NumTextures < 0 || h.NumTexChannels < 0)
    {
        LogWarning("WARNING: VLD header holds a negative count");
        return false;
    }
    if (h.NumTexChannels > MAX_TEX_CHANNELS)
    {
        LogWarning("WARNING: Unsupported VLD texture channel count..");
        return false;
    }
    const int32_t format = ChooseVertexFormat(h.NumTexChannels, (h.Flags & 4) != 0);
    if (format < 0)
    {
        LogWarning("WARNING: QuadTreeMesh: Vertex format not found");
        return false;
    }
    m_NumTexChannels = h.NumTexChannels;
    m_MeshFlags = h.Flags;
    m_VertexFormat = format;
    m_NumNodes = h.NumNodes;
    m_NumLeafs = h.NumLeafs;
    // The smaller of the two counts wins. With 4 levels in the header and maxLevels 2, levels 0
    // and 1 are kept and ReadLeaf steps over the bytes of levels 2 and 3. Both counts are positive
    // here, so level 0 exists.
    m_NumLeafsLOD = h.NumLODs < maxLevels ? h.NumLODs : maxLevels;

    // Everything after the header is read from the chunk's data with checked reads.
    const uint8_t* const base = chunk.GetData();
    detail::ByteCursor cur(base, chunk.GetSize());
    cur.Skip(sizeof(Header));
    // From here on members are being filled, so every refusal goes through this helper, which
    // empties the mesh again.
    auto fail = [this](const char* what)
    {
        LogWarning("WARNING: Terrain mesh refused: %s", what);
        Clear();
        return false;
    };
    // Every node needs 4 bytes at least, every leaf record 16 and every face 6: counts beyond the
    // chunk are refused before anything is allocated.
    const uint64_t left = cur.Left();
    // The products are formed in 64 bits because a count such as 1500000000 times 4 would not fit
    // in 32. Leaves count for only 4 bytes since an empty one is stored as a lone -1, and a
    // texture needs two length words, one in each name list.
    if (uint64_t(h.NumNodes) * 4 > left || uint64_t(h.TotalFaces) * 6 > left || uint64_t(h.TotalVerts) * 12 > left ||
        uint64_t(h.TotalGroups) * 12 > left || uint64_t(h.NumLeafs) * 4 > left || uint64_t(h.NumTextures) * 8 > left)
        return fail("counts exceed the chunk");

    // All texture names come first, then all normal map names, so entry i of both lists belongs to
    // the same texture.
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        std::vector<std::string>& names = pass == 0 ? m_TextureNames : m_NormalMapNames;
        for (int32_t i = 0; i < h.NumTextures; ++i)
        {
            uint32_t length = 0;
            if (!cur.Read(length) || length >= 255 || !cur.Has(length))
                return fail("texture name");
            const char* text = reinterpret_cast<const char*>(cur.Here());
            // The name stops at the first zero byte, but the cursor moves on by the full stored
            // length. A length of 8 holding "rock" and four zeros gives a name of 4 characters and
            // a step of 8 bytes.
            names.emplace_back(text, length > 0 ? strnlen(text, length) : 0);
            cur.Skip(length);
        }
    }

    uint32_t numMaterials = 0;
    // The count is held against 40 bytes a record before the resize, so a damaged value cannot ask
    // for a huge allocation.
    if (!cur.Read(numMaterials) || uint64_t(numMaterials) * 40 > cur.Left())
        return fail("material count");
    m_Materials.resize(numMaterials);
    for (Material& m : m_Materials)
    {
        uint32_t surfaceLength = 0;
        if (!cur.Read(m.Diffuse) || !cur.Read(m.Blend) || !cur.Skip(4) || !cur.Read(surfaceLength) ||
            surfaceLength >= 256 || !cur.Has(surfaceLength))
            return fail("material record");
        const char* text = reinterpret_cast<const char*>(cur.Here());
        m.Surface.assign(text, surfaceLength > 0 ? strnlen(text, surfaceLength) : 0);
        cur.Skip(surfaceLength);
        uint8_t rgb[4] = {0, 0, 0, 0};
        float scale = 0.0f;
        if (!cur.Read(m.Flags) || !cur.Skip(2) || !cur.Read(m.Param) || !cur.Read(rgb) || !cur.Read(scale) ||
            !cur.Read(m.Color[3]) || !cur.Read(m.ConstId) || !cur.Skip(2))
            return fail("material record");
        // An index of -1 means no texture. The bounds are checked here because the map lookup
        // further down uses these values as plain indices.
        if (m.Diffuse < -1 || m.Diffuse >= h.NumTextures || m.Blend < -1 || m.Blend >= h.NumTextures)
            return fail("material texture index");
        // The colour bytes are brought to the range 0 to 1 and then scaled: a byte of 51 with
        // scale 2 gives 0.2 * 2 = 0.4. The fourth component was read directly as a float and is
        // not scaled.
        for (int32_t c = 0; c < 3; ++c)
            m.Color[c] = float(rgb[c]) / 255.0f * scale;
        // This bit is what the end of Load looks for when it marks the leaves that use the
        // parameter.
        if (m.Param > 0.01f)
            m.Flags |= 2;
    }
    if (h.NumTextures > 0)
        LoadTextures(textureFolder, h.NumTextures);
    // A second pass is needed because LoadTextures nulls every map on its way through
    // ReleaseTextures; maps set before that call would be lost.
    for (Material& m : m_Materials)
    {
        if (!m_Textures.empty())
        {
            const size_t n = size_t(h.NumTextures);
            // Maps 0 and 1 are the colour textures of the two layers, and 2 and 3 their normal
            // maps, found n places further on in the same table.
            m.Maps[0] = m.Diffuse >= 0 ? m_Textures[size_t(m.Diffuse)] : nullptr;
            m.Maps[1] = m.Blend >= 0 ? m_Textures[size_t(m.Blend)] : nullptr;
            m.Maps[2] = m.Diffuse >= 0 ? m_Textures[n + size_t(m.Diffuse)] : nullptr;
            m.Maps[3] = m.Blend >= 0 ? m_Textures[n + size_t(m.Blend)] : nullptr;
        }
        m.SurfaceMaterial = ResolveSurfaceMaterial(m.Surface.c_str());
        if (m.SurfaceMaterial == nullptr)
            LogWarning("WARNING: Surface material <%s> for terrain not found.", m.Surface.c_str());
    }

    // Each kept level gets room for the full leaf count. The lists reach their final size before
    // the tree is read, since nodes store pointers to single leaves.
    m_LeafsLOD.resize(size_t(m_NumLeafsLOD));
    for (LeafList& list : m_LeafsLOD)
    {
        list.Leafs.resize(size_t(m_NumLeafs));
        list.Decals = std::make_unique<DecalManagerList[]>(size_t(m_NumLeafs));
    }
    // The node array must not grow after this: ReadNode holds references into it while it
    // recurses, and children and parents point at each other.
    m_Nodes.resize(size_t(m_NumNodes));
    m_GroupPool.resize(size_t(h.TotalGroups));
    m_FacePool.resize(size_t(h.TotalFaces) * 3);
    m_PositionPool.resize(size_t(h.TotalVerts));
    m_NormalPool.resize(size_t(h.TotalVerts));
    m_ColorPool.resize(size_t(h.TotalVerts));
    for (int32_t c = 0; c < m_NumTexChannels; ++c)
        m_TexCoordPool[c].resize(size_t(h.TotalVerts) * 2);
    if ((m_MeshFlags & 4) != 0)
        m_TangentPool.resize(size_t(h.TotalVerts) * 4);

    uint32_t tag = 0, size = 0;
    if (!cur.Read(tag) || tag != kTagNode || !cur.Read(size) || size > cur.Left())
        return fail("no root node");
    Reader r{h.TotalGroups, h.TotalFaces, h.TotalVerts};
    // Node 0 is the root, so the blocks of four children are handed out from index 1.
    m_NumNodesAlloc = 1;
    if (!ReadNode(r, cur.Here(), size, m_Nodes[0], nullptr))
        return fail("node");
    // The tree must use up exactly the number of nodes that the header announced; a smaller tree
    // would leave unlinked nodes in the array.
    if (m_NumNodesAlloc != m_NumNodes)
        return fail("node count");
    for (LeafList& list : m_LeafsLOD)
    {
        if (list.NumLeafs != m_NumLeafs)
            LogWarning("WARNING: Terrain mesh has %d of %d leaves in a level; the rest stay empty", list.NumLeafs,
                       m_NumLeafs);
        for (size_t i = 0; i < list.Leafs.size(); ++i)
        {
            Leaf& leaf = list.Leafs[i];
            // The decal lists are attached only now because reading a leaf resets it to Leaf{},
            // which would wipe a pointer set earlier. Leaves that the tree never filled get their
            // list here as well.
            leaf.Decals = &list.Decals[i];
            list.TotalFaces += leaf.NumFaces;
            list.TotalVerts += leaf.NumVerts;
            for (int32_t g = 0; g < leaf.NumGroups; ++g)
                if ((leaf.Groups[g].Mtl->Flags & 2) != 0)
                    leaf.UsesParam = 1;
        }
    }
    m_Loaded = true;
    return true;
}

// Reads one node from exactly size bytes and recurses for its children. A false return leaves a
// half-built tree behind, which Load then clears. The parent's box has to be read before its
// children, as an empty leaf derives its own box from it.
bool QuadTreeMesh::ReadNode(Reader& r, const uint8_t* data, uint32_t size, Node& node, const Node* parent)
{
    // A tree deeper than this would have more leaves than any index can name; refusing it keeps
    // the reader's recursion bounded.
    if (r.Depth > kMaxTreeDepth)
        return false;
    const uint8_t* const end = data + size;
    node.Parent = const_cast<Node*>(parent);
    // The first word selects the kind of node: -1 is an empty leaf, 0 an inner node with four
    // children, and a positive value a leaf with that many levels of detail.
    int32_t n = 0;
    if (size < 4)
        return false;
    std::memcpy(&n, data, 4);
    data += 4;
    if (n == -1)
    {
        // An empty leaf: no content, the parent's box scaled by 0.25.
        LeafList& list = m_LeafsLOD[0];
        if (list.NumLeafs >= m_NumLeafs)
            return false;
        Leaf& leaf = list.Leafs[size_t(list.NumLeafs++)];
        leaf = Leaf{};
        // The pointers only mark the next free places in the pools and may lie one past the end.
        // The zero counts from Leaf{} keep loops from reading through them.
        leaf.Groups = m_GroupPool.data() + r.GroupPos;
        leaf.Faces = m_FacePool.data() + size_t(r.FacePos) * 3;
        leaf.Positions = m_PositionPool.data() + r.VertPos;
        leaf.Normals = m_NormalPool.data() + r.VertPos;
        leaf.Colors = m_ColorPool.data() + r.VertPos;
        node.Leafs[0] = &leaf;
        node.Flags |= 1;
        for (int32_t i = 0; i < 6; ++i)
            node.Box[i] = parent != nullptr ? parent->Box[i] * 0.25f : 0.0f;
        return true;
    }
    if (n < 0 || n > MAX_LODS_PERLEAF || size_t(end - data) < sizeof(node.Box))
        return false;
    std::memcpy(node.Box, data, sizeof(node.Box));
    data += sizeof(node.Box);
    node.VisibleFrame = 0;
    if (n == 0)
    {
        // Checks that a whole block of four is still free. For a header count of 5 the root
        // passes, as 1 is not above 5 - 4; with a count of 4 it would be refused.
        if (m_NumNodesAlloc > m_NumNodes - 4)
            return false;
        Node* children = &m_Nodes[size_t(m_NumNodesAlloc)];
        // The block is reserved before the recursion, so the four siblings stay adjacent and
        // deeper nodes take later places.
        m_NumNodesAlloc += 4;
        for (int32_t i = 0; i < 4; ++i)
        {
            uint32_t childSize = 0;
            if (end - data < 8)
                return false;
            std::memcpy(&childSize, data + 4, 4);
            data += 8;
            if (childSize > size_t(end - data))
                return false;
            node.Children[i] = &children[i];
            ++r.Depth;
            const bool read = ReadNode(r, data, childSize, children[i], &node);
            --r.Depth;
            if (!read)
                return false;
            // The step uses the stored size and not what the child consumed, so unused bytes at
            // the end of a child do not shift its next sibling.
            data += childSize;
        }
        return true;
    }
    node.Flags |= 1;
    for (int32_t level = 0; level < n; ++level)
        if (!ReadLeaf(r, data, end, node, level))
            return false;
    return true;
}

// Reads one level of a leaf and moves data past it, so that ReadNode can call it for level after
// level. The pool positions in the reader advance only at the very end, once the whole record has
// been accepted.
bool QuadTreeMesh::ReadLeaf(Reader& r, const uint8_t*& data, const uint8_t* end, Node& node, int32_t level)
{
    int32_t counts[4] = {0, 0, 0, 0}; // not read, faces, vertices, groups
    if (end - data < 16)
        return false;
    std::memcpy(counts, data, sizeof(counts));
    data += 16;
    const int32_t numFaces = counts[1], numVerts = counts[2], numGroups = counts[3];
    if (numFaces <= 0 || numVerts <= 0 || numGroups <= 0)
        return false;
    // Three 16-bit indices make 6 bytes a face, and an odd number of faces is padded to a multiple
    // of 4: 5 faces take 30 + 2 = 32 bytes.
    const uint64_t faceBytes = uint64_t(numFaces) * 6 + ((numFaces & 1) != 0 ? 2 : 0);
    // With one texture channel and no tangents a vertex takes 36 bytes; with two channels and
    // tangents it takes 60.
    const uint64_t vertBytes = uint64_t(numVerts) * (12 + 12 + 4 + 8 * uint64_t(m_NumTexChannels) +
                                                     ((m_MeshFlags & 4) != 0 ? 16 : 0));
    const uint64_t bytes = uint64_t(numGroups) * 12 + faceBytes + vertBytes;
    // This one comparison covers the entire record, which is why the copies below need no checks
    // of their own on the source.
    if (bytes > uint64_t(end - data))
        return false;
    if (level >= m_NumLeafsLOD)
    {
        data += bytes; // a level the mesh does not keep
        return true;
    }
    LeafList& list = m_LeafsLOD[size_t(level)];
    // The remaining totals bound the writes into the pools. Levels that were stepped over above do
    // not draw on them.
    if (list.NumLeafs >= m_NumLeafs || numGroups > r.Groups || numFaces > r.Faces || numVerts > r.Verts)
        return false;
    r.Groups -= numGroups;
    r.Faces -= numFaces;
    r.Verts -= numVerts;
    Leaf& leaf = list.Leafs[size_t(list.NumLeafs++)];
    leaf = Leaf{};
    leaf.NumGroups = numGroups;
    leaf.NumFaces = numFaces;
    leaf.NumVerts = numVerts;

    Group* groups = m_GroupPool.data() + r.GroupPos;
    for (int32_t g = 0; g < numGroups; ++g)
    {
        int32_t first = 0, count = 0;
        uint16_t mtl = 0;
        std::memcpy(&first, data, 4);
        std::memcpy(&count, data + 4, 4);
        std::memcpy(&mtl, data + 8, 2);
        data += 12;
        // The sum is taken in 64 bits so that two large values cannot wrap around and pass.
        // CreateCollisionMeshes later relies on this range when it writes a material id for each
        // face of a group.
        if (mtl >= m_Materials.size() || first < 0 || count < 0 || int64_t(first) + count > numFaces)
            return false;
        groups[g] = Group{count, first, &m_Materials[mtl], mtl};
    }
    uint16_t* faces = m_FacePool.data() + size_t(r.FacePos) * 3;
    std::memcpy(faces, data, size_t(numFaces) * 6);
    data += faceBytes;
    // Once every index is known to be below the vertex count, users of the leaf can look up
    // vertices without checking.
    for (int32_t i = 0; i < numFaces * 3; ++i)
        if (faces[i] >= numVerts)
            return false;
    // Copies one vertex stream, moves data past it and returns the start of the copy. The calls
    // below must therefore stay in the order of the streams in the chunk.
    auto copy = [&](auto* pool, size_t elementBytes)
    {
        std::memcpy(static_cast<void*>(pool), data, size_t(numVerts) * elementBytes);
        data += size_t(numVerts) * elementBytes;
        return pool;
    };
    leaf.Groups = groups;
    leaf.Faces = faces;
    leaf.Positions = copy(m_PositionPool.data() + r.VertPos, 12);
    leaf.Normals = copy(m_NormalPool.data() + r.VertPos, 12);
    leaf.Colors = copy(m_ColorPool.data() + r.VertPos, 4);
    for (int32_t c = 0; c < m_NumTexChannels; ++c)
        leaf.TexCoords[c] = copy(m_TexCoordPool[c].data() + size_t(r.VertPos) * 2, 8);
    if ((m_MeshFlags & 4) != 0)
        leaf.Tangents = copy(m_TangentPool.data() + size_t(r.VertPos) * 4, 16);
    r.GroupPos += numGroups;
    r.FacePos += numFaces;
    r.VertPos += numVerts;
    node.Leafs[level] = &leaf;
    return true;
}

void QuadTreeMesh::ResetFrameStamps()
{
    for (Node& node : m_Nodes)
        node.VisibleFrame = 0;
}

// Index ranges are nulled after their release, so a second call, such as the one from Clear, does
// not release them twice.
void QuadTreeMesh::ReleaseLeafRanges()
{
    for (LeafList& list : m_LeafsLOD)
        for (Leaf& leaf : list.Leafs)
        {
            if (leaf.Indices != nullptr)
                leaf.Indices->Release();
            leaf.Indices = nullptr;
            if (leaf.Decals != nullptr)
                leaf.Decals->DeleteAll();
        }
}

// Takes the first entry anew on each turn instead of following links, because removing an entry
// changes the list.
void QuadTreeMesh::ClearDecalLists()
{
    for (LeafList& list : m_LeafsLOD)
        for (Leaf& leaf : list.Leafs)
            while (leaf.Decals != nullptr && leaf.Decals->GetFirst() != nullptr)
                leaf.Decals->RemoveManager(leaf.Decals->GetFirst());
}

void QuadTreeMesh::DeleteDecals()
{
    for (LeafList& list : m_LeafsLOD)
        for (Leaf& leaf : list.Leafs)
            if (leaf.Decals != nullptr)
                leaf.Decals->DeleteAll();
}

// The first two calls must come before the vectors are cleared: they walk the leaves and materials
// to give back references and decals. It also serves a load that stopped halfway, so it copes with
// members that are still empty.
void QuadTreeMesh::Clear()
{
    ReleaseLeafRanges();
    ReleaseTextures();
    m_Nodes.clear();
    m_LeafsLOD.clear();
    m_Materials.clear();
    m_TextureNames.clear();
    m_NormalMapNames.clear();
    m_GroupPool.clear();
    m_FacePool.clear();
    m_PositionPool.clear();
    m_NormalPool.clear();
    m_ColorPool.clear();
    for (std::vector<float>& pool : m_TexCoordPool)
        pool.clear();
    m_TangentPool.clear();
    m_CollisionMeshes.reset();
    m_NumCollisionMeshes = 0;
    m_Grid.clear();
    m_GridCells[0] = m_GridCells[1] = 0;
    m_NumNodes = m_NumLeafs = m_NumLeafsLOD = m_NumNodesAlloc = 0;
    m_VertexFormat = -1;
}

// Returns the memory used by the new meshes, or 0 if they already exist or there is nothing to
// build. Only level 0 is used, so collision does not depend on the level being drawn.
int32_t QuadTreeMesh::CreateCollisionMeshes()
{
    if (m_CollisionMeshes != nullptr || m_NumLeafs <= 0 || m_Nodes.empty())
        return 0;
    m_CollisionMeshes = std::make_unique<CollisionGeomMesh[]>(size_t(m_NumLeafs));
    int32_t bytes = 0;
    std::vector<Node*> stack{&m_Nodes[0]};
    while (!stack.empty())
    {
        Node* node = stack.back();
        stack.pop_back();
        // Children are pushed from last to first so that they come off the stack in the order 0 to
        // 3.
        for (int32_t i = 3; i >= 0; --i)
            if (node->Children[i] != nullptr)
                stack.push_back(node->Children[i]);
        const Leaf* leaf = node->Leafs[0];
        if ((node->Flags & 1) == 0 || node->Collision != nullptr || leaf == nullptr || leaf->NumFaces == 0 ||
            m_NumCollisionMeshes >= m_NumLeafs)
            continue;
        CollisionGeomMesh& mesh = m_CollisionMeshes[size_t(m_NumCollisionMeshes)];
        // The counter rises only after a successful Create, so the slot of a failed leaf is used
        // again for the next one. The failed leaf keeps a null Collision, which the queries skip.
        if (!mesh.Create(leaf->NumFaces, leaf->Faces, leaf->NumVerts, leaf->Positions, false, false, 0))
            continue;
        ++m_NumCollisionMeshes;
        mesh.ComputeFaceNormals();
        mesh.CreateFacesMatID();
        for (int32_t g = 0; g < leaf->NumGroups; ++g)
            for (int32_t f = 0; f < leaf->Groups[g].NumFaces; ++f)
                mesh.FacesMatID[leaf->Groups[g].FirstFace + f] = uint8_t(leaf->Groups[g].MtlId & 0xff);
        // Node and mesh refer to each other, so a collision result can be traced back to its leaf.
        mesh.UserData = node;
        node->Collision = &mesh;
        bytes += mesh.GetMemorySize();
    }
    return bytes;
}

// Lays a grid centred on the origin over the terrain. With sizeX 100 and cellsX 4, cells are 25
// wide, the origin is -50 and the half count is 2, so cell 0 spans -50 to -25. Unusable sizes, NaN
// included, leave an empty grid.
void QuadTreeMesh::BuildCollisionGrid(int32_t cellsX, int32_t cellsZ, float sizeX, float sizeZ)
{
    m_Grid.clear();
    m_GridCells[0] = m_GridCells[1] = 0;
    if (cellsX <= 0 || cellsZ <= 0 || !(sizeX > 0.0f) || !(sizeZ > 0.0f) || m_Nodes.empty())
        return;
    m_GridCells[0] = cellsX;
    m_GridCells[1] = cellsZ;
    m_GridCellSize[0] = sizeX / float(cellsX);
    m_GridCellSize[1] = sizeZ / float(cellsZ);
    m_GridInvCellSize[0] = 1.0f / m_GridCellSize[0];
    m_GridInvCellSize[1] = 1.0f / m_GridCellSize[1];
    m_GridOrigin[0] = -sizeX / 2.0f;
    m_GridOrigin[1] = -sizeZ / 2.0f;
    m_GridHalf[0] = cellsX / 2;
    m_GridHalf[1] = cellsZ / 2;
    m_Grid.resize(size_t(cellsX) * size_t(cellsZ));
    bool warned = false;
    std::vector<Node*> stack;
    for (int32_t z = 0; z < cellsZ; ++z)
        for (int32_t x = 0; x < cellsX; ++x)
        {
            GridCell& cell = m_Grid[size_t(x) + size_t(cellsX) * size_t(z)];
            const float x0 = m_GridOrigin[0] + float(x) * m_GridCellSize[0], x1 = x0 + m_GridCellSize[0];
            const float z0 = m_GridOrigin[1] + float(z) * m_GridCellSize[1], z1 = z0 + m_GridCellSize[1];
            stack.assign(1, &m_Nodes[0]);
            while (!stack.empty())
            {
                Node* node = stack.back();
                stack.pop_back();
                // Only x and z are compared, as a cell is a column of unlimited height. The limits
                // are inclusive, so a leaf that touches a border is listed in the cells on both
                // sides. Rejecting an inner node drops its whole subtree, which relies on its box
                // enclosing its children.
                if (!(x0 <= node->Box[3] && node->Box[0] <= x1 && z0 <= node->Box[5] && node->Box[2] <= z1))
                    continue;
                if ((node->Flags & 1) == 0)
                {
                    for (int32_t i = 3; i >= 0; --i)
                        if (node->Children[i] != nullptr)
                            stack.push_back(node->Children[i]);
                    continue;
                }
                if (cell.NumLeafs >= MAX_NUM_GRIDLEAFS)
                {
                    if (!warned)
                        LogWarning("WARNING: Terrain collision cell (%d, %d) holds at most %d leaves; the rest are "
                                   "left out",
                                   x, z, MAX_NUM_GRIDLEAFS);
                    warned = true;
                    continue;
                }
                cell.Leafs[cell.NumLeafs++] = node;
            }
        }
}

// Turns a coordinate into a cell number that may lie outside the grid. The cast truncates towards
// zero, so 100000 is added first to make negative values round down. With cells 25 wide and a half
// count of 2, -30 gives -1.2, then 99998.8, 99998, -2 and finally cell 0.
int32_t QuadTreeMesh::CellIndex(float coordinate, int32_t axis) const
{
    const float scaled = coordinate * m_GridInvCellSize[axis] + 100000.0f;
    // Converting a float beyond the integer range is undefined, so such values are replaced by a
    // far positive or negative number. NaN fails the comparison as well and takes the negative
    // one.
    if (!(scaled > -2.0e9f && scaled < 2.0e9f))
        return scaled > 0.0f ? INT32_MAX / 2 : INT32_MIN / 2;
    return int32_t(scaled) - 100000 + m_GridHalf[axis];
}

const QuadTreeMesh::GridCell* QuadTreeMesh::GetCell(int32_t x, int32_t z) const
{
    if (x < 0 || z < 0 || x >= m_GridCells[0] || z >= m_GridCells[1])
        return nullptr;
    return &m_Grid[size_t(x) + size_t(m_GridCells[0]) * size_t(z)];
}

// Common core of the box queries; a box is minimum x, y, z followed by maximum x, y, z. The
// callback gets the node and the next output place, and returns whether it took the node. Only
// accepted nodes raise the count, so the output has no gaps.
template <typename Emit> int32_t QuadTreeMesh::CollectInBox(const float* box, int32_t maximum, Emit emit)
{
    if (maximum <= 0 || box == nullptr || m_Grid.empty())
        return 0;
    int32_t lo[2] = {CellIndex(box[0], 0), CellIndex(box[2], 1)};
    int32_t hi[2] = {CellIndex(box[3], 0), CellIndex(box[5], 1)};
    for (int32_t a = 0; a < 2; ++a)
    {
        if (hi[a] < 0 || lo[a] >= m_GridCells[a])
            return 0;
        // Clamping lets a box that reaches past the edge still search the cells it covers.
        lo[a] = lo[a] < 0 ? 0 : lo[a];
        hi[a] = hi[a] >= m_GridCells[a] ? m_GridCells[a] - 1 : hi[a];
    }
    Node* touched[MAX_TOUCHED_DATA];
    int32_t numTouched = 0;
    int32_t count = 0;
    bool full = false;
    for (int32_t z = lo[1]; z <= hi[1] && !full; ++z)
        for (int32_t x = lo[0]; x <= hi[0] && !full; ++x)
        {
            GridCell& cell = m_Grid[size_t(x) + size_t(m_GridCells[0]) * size_t(z)];
            for (int32_t i = 0; i < cell.NumLeafs && !full; ++i)
            {
                Node* node = cell.Leafs[i];
                // A leaf can be listed in several cells, so bit 2 in its flags marks it as already
                // tested. The mark lives in the shared nodes, so two queries on the same mesh must
                // not overlap.
                if ((node->Flags & 2) != 0)
                    continue;
                if (numTouched >= MAX_TOUCHED_DATA)
                {
                    LogWarning("WARNING: Terrain box query tests at most %d leaves", MAX_TOUCHED_DATA);
                    full = true;
                    break;
                }
                node->Flags |= 2;
                touched[numTouched++] = node;
                const float* b = node->Box;
                if (box[0] <= b[3] && b[0] <= box[3] && box[1] <= b[4] && b[1] <= box[4] && box[2] <= b[5] &&
                    b[2] <= box[5] && emit(node, count))
                    full = ++count >= maximum;
            }
        }
    for (int32_t i = 0; i < numTouched; ++i)
        touched[i]->Flags &= uint16_t(~2u);
    return count;
}

int32_t QuadTreeMesh::GetLeavesInBox(const float* box, int32_t maximum, const Node** out)
{
    if (out == nullptr)
        return 0;
    return CollectInBox(box, maximum,
                        [out](Node* node, int32_t i)
                        {
                            out[i] = node;
                            return true;
                        });
}

int32_t QuadTreeMesh::GetCollisionLeaves(const float* box, int32_t maximum, CollisionGeomMesh** out)
{
    if (out == nullptr || m_CollisionMeshes == nullptr)
        return 0;
    // A leaf without a collision mesh is turned down by the callback, so it takes no output place
    // and does not count towards the maximum.
    return CollectInBox(box, maximum,
                        [out](Node* node, int32_t i)
                        {
                            if (node->Collision == nullptr)
                                return false;
                            out[i] = static_cast<CollisionGeomMesh*>(node->Collision);
                            return true;
                        });
}

// Casts a ray straight down, so only ground below the point is found. The leaves of the cell are
// tried in grid order and the first one hit decides. On false, height is left unchanged.
bool QuadTreeMesh::GetHeight(const Vector3& point, float& height)
{
    if (m_Grid.empty())
        return false;
    const GridCell* cell = GetCell(CellIndex(point.x, 0), CellIndex(point.z, 1));
    if (cell == nullptr)
        return false;
    if (m_Ray == nullptr)
        m_Ray = std::make_unique<RayCollider>();
    m_Ray->m_ClosestHit = true;
    m_Ray->m_MaxDist = 1e8f;
    for (int32_t i = 0; i < cell->NumLeafs; ++i)
    {
        CollisionGeomMesh* mesh = static_cast<CollisionGeomMesh*>(cell->Leafs[i]->Collision);
        if (mesh == nullptr)
            continue;
        const CollisionObject object{mesh, nullptr, nullptr, nullptr};
        RayHit hit{};
        if (m_Ray->Collide(point, Vector3(0.0f, -1.0f, 0.0f), &object, &hit, 1) <= 0)
            continue;
        const uint16_t* f = mesh->Faces + size_t(hit.mFaceID) * 3;
        // Weights the corner heights by the hit's position in the triangle. With U 0.25, V 0.5 and
        // heights 4, 8 and 10 the result is 0.25 * 4 + 0.25 * 8 + 0.5 * 10 = 8.
        height = (1.0f - hit.mU - hit.mV) * mesh->Verts[f[0]].y + hit.mU * mesh->Verts[f[1]].y +
                 hit.mV * mesh->Verts[f[2]].y;
        return true;
    }
    return false;
}

} // namespace Vesk

namespace Vesk
{

// Gathers leaves whose boxes the segment crosses; the triangles themselves are not tested. Results
// come in tree order and not by distance, and tag is copied into each of them unchanged.
int32_t QuadTreeMesh::GetLeavesOnSegment(const Vector3& start, const Vector3& end, SegmentHit* out, int32_t maximum,
                                         uint32_t tag) const
{
    if (out == nullptr || maximum <= 0 || m_Nodes.empty() || m_CollisionMeshes == nullptr)
        return 0;
    // The box test wants the segment as a midpoint and half its extent, which makes it symmetrical
    // about both centres.
    const Vector3 e = (end - start) * 0.5f;
    const Vector3 m = (start + end) * 0.5f;
    const float ax = std::fabs(e.x), ay = std::fabs(e.y), az = std::fabs(e.z);
    // A separating axis test: first the three box axes, then the cross products of the segment
    // with each of them. The latter reject a diagonal segment that passes a corner although its
    // bounds overlap the box. For a segment of zero length they compare 0 with 0, leaving a point
    // in box test.
    auto crosses = [&](const Node& node)
    {
        const float* b = node.Box;
        const float hx = (b[3] - b[0]) * 0.5f, hy = (b[4] - b[1]) * 0.5f, hz = (b[5] - b[2]) * 0.5f;
        const float dx = m.x - (b[0] + b[3]) * 0.5f, dy = m.y - (b[1] + b[4]) * 0.5f, dz = m.z - (b[2] + b[5]) * 0.5f;
        if (std::fabs(dx) > hx + ax || std::fabs(dy) > hy + ay || std::fabs(dz) > hz + az)
            return false;
        if (std::fabs(dz * e.y - dy * e.z) > ay * hz + az * hy)
            return false;
        if (std::fabs(dx * e.z - dz * e.x) > az * hx + ax * hz)
            return false;
        return std::fabs(dy * e.x - dx * e.y) <= ay * hx + ax * hy;
    };
    // An explicit stack of child positions; the loader keeps trees shallower than the stack.
    struct Walk
    {
        const Node* node;
        int32_t child;
    };
    Walk stack[WALK_STACK_SIZE];
    int32_t depth = 0;
    int32_t count = 0;
    if (!crosses(m_Nodes[0]))
        return 0;
    stack[depth++] = {&m_Nodes[0], 0};
    while (depth > 0 && count < maximum)
    {
        Walk& top = stack[depth - 1];
        const Node* node = top.node;
        if (node->Collision != nullptr)
        {
            const float* b = node->Box;
            const Vector3 c((b[0] + b[3]) * 0.5f, (b[1] + b[4]) * 0.5f, (b[2] + b[5]) * 0.5f);
            const Vector3 d = c - start;
            // The stored value is the squared distance from the start to the centre of the box,
            // not to a point of impact.
            out[count++] = {node, tag, d.x * d.x + d.y * d.y + d.z * d.z};
            --depth;
            continue;
        }
        if (top.child >= 4)
        {
            --depth;
            continue;
        }
        // The child position advances before the descent, so the walk continues with the next
        // sibling when it comes back to this node. A leaf without a mesh has four null children
        // and is popped after they are passed over.
        const Node* child = node->Children[top.child++];
        if (child == nullptr || !crosses(*child))
            continue;
        if (depth >= WALK_STACK_SIZE)
        {
            LogWarning("WARNING: Terrain segment query is deeper than %d nodes", WALK_STACK_SIZE);
            break;
        }
        // The stack holds only the path from the root to the current node, so its size limits the
        // depth of the tree and not the number of nodes visited.
        stack[depth++] = {child, 0};
    }
    return count;
}

} // namespace Vesk
