/*
 * Loads a terrain file into a quad-tree mesh and a height map, and turns the mesh's leaves into
 * vertex and index buffers for drawing. Load walks the file's chunks, settles the vertex format
 * and calls CreateBuffers, which packs leaves into static buffers or falls back to dynamic ones
 * that are refilled while drawing. m_BufferFlags records which kind was really made, and
 * ReleaseBuffers relies on it to know what to release. The batches point into the mesh's
 * materials, so the mesh has to outlive them. The texture folder must be set before Load, which
 * hands it to the mesh. Shader, fog and fade settings are independent of the loaded data.
 */
#include "Landscape/LandScape.h"

#include <cstring>
#include <new>

#include "Collision/Collision.h"
#include "Core/DataChunk.h"
#include "Core/Log.h"
#include "Core/Types.h"
#include "Core/VScript.h"
#include "Landscape/QuadTreeMesh.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderRenderState.h"
#include "RenderSystem/VertexPool.h"
#include "UI/ConVar.h"
#include "resvault/resvault.h"

namespace Vesk
{

ConVar land_static("land_static", true);
ConVar land_maxlod("land_maxlod", int32_t(5));
ConVar land_loddist("land_loddist", 1200.0f);
ConVar l_detailmap_optimize("l_detailmap_optimize", true);

namespace
{

constexpr uint32_t kTagTerrain = MakeFourCC('D', 'N', 'L', 'V');
constexpr uint32_t kTagHeightMap = MakeFourCC('P', 'M', 'T', 'H');
// The collision grid over the level's ground.
constexpr int32_t kGridCells = 64;
constexpr float kGridSize = 9000.0f;

// The stored 1/(end - start), with 1 in place of a zero range.
float InverseRange(float start, float end)
{
    // A range from 100 to 500 gives 0.0025; equal ends give 1, which keeps infinity out of the
    // stored parameters.
    const float range = end - start;
    return 1.0f / (range != 0.0f ? range : 1.0f);
}

} // namespace

LandScape::LandScape() = default;

LandScape::~LandScape()
{
    // Buffers go before the mesh because their batches hold pointers to the mesh's materials.
    ReleaseBuffers();
    delete m_TerrainMesh;
    m_TerrainMesh = nullptr;
    if (m_Shader != nullptr)
        m_Shader->Release();
    m_Shader = nullptr;
}

void LandScape::ReleaseBuffers()
{
    // Only static vertex buffers are owned by their RenderBuffer entry. In dynamic mode the entry
    // merely borrows m_DynamicVertexBubble, which is released once below; releasing it here too
    // would drop a reference twice. The index bubble is shared by the entries in the same way. The
    // flag must therefore still describe the buffers that were made when this runs.
    if ((m_BufferFlags & BUFFER_STATIC_VERTICES) != 0)
        for (RenderBuffer& b : m_RenderBuffers)
            if (b.Vertices != nullptr && b.Vertices != m_DynamicVertexBubble)
                b.Vertices->Release();
    m_RenderBuffers.clear();
    m_Batches.clear();
    m_Slots.clear();
    if (m_DynamicVertexBubble != nullptr)
        m_DynamicVertexBubble->Release();
    m_DynamicVertexBubble = nullptr;
    if (m_DynamicIndexBubble != nullptr)
        m_DynamicIndexBubble->Release();
    m_DynamicIndexBubble = nullptr;
}

void LandScape::ResetFrameStamps()
{
    if (m_TerrainMesh != nullptr)
        m_TerrainMesh->ResetFrameStamps();
}

// Bytes per vertex, which must equal what WriteVertices puts out for the same format. The common
// part is position 12, normal 12, colour 4 and one texture coordinate pair 8, together 36. Format
// 7 adds a second pair (44), 8 adds a second and a third (52), 23 adds tangents of 16 (52), and 24
// adds tangents and a second pair (60). A result of 0 marks a format that cannot be written, and
// the callers refuse it.
uint32_t LandScape::VertexSizeOf(int32_t format)
{
    switch (format)
    {
    case 7:
        return 44;
    case 8:
    case 23:
        return 52;
    case 24:
        return 60;
    default:
        return 0;
    }
}

uint32_t LandScape::GetVertexSize() const
{
    return VertexSizeOf(m_VertexFormat);
}

// Interleaves the leaf's separate arrays into one run of vertices, moving `out` forward field by
// field. The caller must provide NumVerts * VertexSizeOf(format) bytes. The order of the put calls
// is the vertex layout, so it has to match the declaration that CreateBuffers fetches for the
// format. An unknown format or a null target returns false before anything is written.
bool LandScape::WriteVertices(const QuadTreeMesh::Leaf& leaf, int32_t format, uint8_t* out)
{
    const uint32_t size = VertexSizeOf(format);
    if (size == 0 || out == nullptr)
        return false;
    // A missing array is written as zeros: a mesh read with fewer channels than an override
    // format asks for still draws.
    auto put = [&out](const void* source, size_t v, size_t bytes)
    {
        if (source != nullptr)
            std::memcpy(out, static_cast<const uint8_t*>(source) + v * bytes, bytes);
        else
            std::memset(out, 0, bytes);
        out += bytes;
    };
    for (size_t v = 0; v < size_t(leaf.NumVerts); ++v)
    {
        put(leaf.Positions, v, 12);
        put(leaf.Normals, v, 12);
        put(leaf.Colors, v, 4);
        if (format == 23 || format == 24)
            put(leaf.Tangents, v, 16);
        put(leaf.TexCoords[0], v, 8);
        // Format 23 carries tangents in place of the second texture coordinate pair; 24 carries
        // both.
        if (format != 23)
            put(leaf.TexCoords[1], v, 8);
        if (format == 8)
        {
            // The third channel is kept in the leaf's tangent slot.
            if (leaf.Tangents != nullptr)
                std::memcpy(out, leaf.Tangents + v * 4, 8);
            else
                std::memset(out, 0, 8);
            out += 8;
        }
    }
    return true;
}

// Sets up `count` render buffers, each with one batch and one slot per material. Everything is
// rebuilt from empty, so vertex and index bubbles must be assigned after this call, as
// CreateBuffers does.
bool LandScape::CreateRenderBufferID(int32_t count)
{
    if (m_TerrainMesh == nullptr || count <= 0)
        return false;
    m_NumMaterials = m_TerrainMesh->GetNumMaterials();
    m_RenderBuffers.assign(size_t(count), RenderBuffer{});
    m_Batches.assign(size_t(count) * size_t(m_NumMaterials), MaterialBatch{});
    m_Slots.assign(size_t(count) * size_t(m_NumMaterials), 0);
    const std::vector<QuadTreeMesh::Material>& materials = m_TerrainMesh->GetMaterials();
    for (int32_t b = 0; b < count; ++b)
    {
        RenderBuffer& rb = m_RenderBuffers[size_t(b)];
        // All buffers share two flat arrays: with 4 materials, buffer 2 starts at entry 8. These
        // are raw pointers into the vectors, so the vectors must reach their full size before this
        // loop and must not be resized afterwards.
        rb.Batches = m_Batches.data() + size_t(b) * size_t(m_NumMaterials);
        rb.Slots = m_Slots.data() + size_t(b) * size_t(m_NumMaterials);
        for (int32_t j = 0; j < m_NumMaterials; ++j)
            rb.Batches[j].Mtl = &materials[size_t(j)];
    }
    return true;
}

// Makes the GPU side of the mesh's first leaf list. `bufferFlags` is what the caller asks for;
// m_BufferFlags loses a static bit when that kind cannot be made, and later decisions go by the
// member. It returns false without a server, a mesh, a detail level or a usable vertex format,
// while a bubble that cannot be created only logs a warning.
bool LandScape::CreateBuffers(uint32_t bufferFlags)
{
    RenderServer* rs = g_pRenderSg;
    if (rs == nullptr || m_TerrainMesh == nullptr || m_TerrainMesh->GetNumLODs() == 0)
        return false;
    // The dynamic index ring is taken even with static index ranges: the material-batched path
    // writes its batches there every frame.
    m_DynamicIndexBubble = rs->NewIndexBubble(RenderServer::BUBBLE_DYNAMIC, 1);
    if (m_DynamicIndexBubble == nullptr)
        LogWarning("Failed to initialize dynamic index bubble for terrain");
    // The range is checked before the number is used to look up a declaration. An override format
    // passed to Load comes through here too.
    if (m_VertexFormat < 0 || uint32_t(m_VertexFormat) >= VERTEXFMT_COUNT || VertexSizeOf(m_VertexFormat) == 0)
    {
        LogWarning("WARNING: Landscape vertex format %d cannot be written", m_VertexFormat);
        return false;
    }
    m_VertexDecl = rs->GetVertexFormat(uint32_t(m_VertexFormat));
    if (m_VertexDecl == nullptr)
    {
        LogWarning("Failed to find vertex decl for terrain");
        return false;
    }
    m_BufferFlags = bufferFlags;
    const uint32_t vertexSize = VertexSizeOf(m_VertexFormat);
    QuadTreeMesh::LeafList& leafs = m_TerrainMesh->GetLeafList(0);

    if ((bufferFlags & BUFFER_STATIC_INDICES) != 0)
    {
        uint32_t bytes = 0;
        for (QuadTreeMesh::Leaf& leaf : leafs.Leafs)
        {
            if (leaf.NumFaces <= 0)
                continue;
            // Three 16-bit indices per face: a leaf of 100 faces takes 300 indices, or 600 bytes.
            IndexBubble* ib = rs->NewIndexBubble(RenderServer::BUBBLE_STATIC_GROW, uint32_t(leaf.NumFaces) * 3);
            if (ib == nullptr)
            {
                LogWarning("WARNING: Failed to create index buffer for landscape (%d)..", leaf.NumFaces);
                m_BufferFlags &= ~BUFFER_STATIC_INDICES;
                break;
            }
            uint16_t* dst = ib->GetIndexPool()->LockBubble(ib, false);
            if (dst == nullptr)
            {
                LogWarning("WARNING: Failed to lock landscape index buffer..");
                ib->Release();
                m_BufferFlags &= ~BUFFER_STATIC_INDICES;
                break;
            }
            std::memcpy(dst, leaf.Faces, size_t(leaf.NumFaces) * 6);
            ib->GetIndexPool()->UnlockBubble(ib);
            // The leaf now holds the bubble's reference. StartIndex is the bubble's place in its
            // pool, and -1 stands for no static range.
            leaf.Indices = ib;
            leaf.StartIndex = int32_t(ib->GetStart());
            bytes += uint32_t(leaf.NumFaces) * 6;
        }
        // A failure on one leaf ends the loop above with earlier leaves already filled, so the
        // whole list is undone here.
        if ((m_BufferFlags & BUFFER_STATIC_INDICES) == 0)
        {
            // Every leaf then takes its faces from the dynamic ring, so none keeps a partial set.
            for (QuadTreeMesh::Leaf& leaf : leafs.Leafs)
            {
                if (leaf.Indices != nullptr)
                    leaf.Indices->Release();
                leaf.Indices = nullptr;
                leaf.StartIndex = -1;
            }
        }
        else
            LogPrintf("Created terrain index buffer of %d bytes..", int32_t(bytes));
    }

    if ((bufferFlags & BUFFER_STATIC_VERTICES) != 0)
    {
        // Consecutive leaves share a buffer while their total stays addressable.
        struct Span
        {
            size_t first, end;
            int32_t verts;
        };
        std::vector<Span> groups;
        bool tooLarge = false;
        for (size_t i = 0; i < leafs.Leafs.size() && !tooLarge; ++i)
        {
            const int32_t n = leafs.Leafs[i].NumVerts;
            if (n > kMaxBufferVerts)
            {
                LogWarning("Can't generate static buffer for terrain, leaf has too many verts");
                tooLarge = true;
                break;
            }
            // Groups are filled greedily in list order. With a limit of 100, leaves of 30, 50 and
            // 40 vertices would give the groups {30, 50} and {40}. Keeping the order lets a group
            // be described by a first index and an exclusive end.
            if (groups.empty() || groups.back().verts + n > kMaxBufferVerts)
                groups.push_back({i, i, 0});
            groups.back().end = i + 1;
            groups.back().verts += n;
        }
        // A group without vertices needs no buffer.
        while (!groups.empty() && groups.back().verts == 0)
            groups.pop_back();
        // Past a leaf too large for any buffer, every leaf is written each frame instead.
        if (groups.empty() || tooLarge)
        {
            m_BufferFlags &= ~BUFFER_STATIC_VERTICES;
        }
        else
        {
            // Called once for all groups before any bubble is stored, because it resets every
            // render buffer.
            CreateRenderBufferID(int32_t(groups.size()));
            uint32_t total = 0;
            for (size_t g = 0; g < groups.size(); ++g)
            {
                const Span& span = groups[g];
                VertexBubble* vb = span.verts > 0 ? rs->NewVertexBubble(RenderServer::BUBBLE_STATIC_GROW, vertexSize,
                                                                        uint32_t(span.verts))
                                                  : nullptr;
                uint8_t* dst = vb != nullptr ? static_cast<uint8_t*>(vb->GetVertexPool()->LockBubble(vb, false)) : nullptr;
                if (dst == nullptr)
                {
                    LogWarning("WARNING: Failed to create terrain vertex buffer of %d vertices", span.verts);
                    if (vb != nullptr)
                        vb->Release();
                    continue;
                }
                int32_t before = 0;
                for (size_t i = span.first; i < span.end; ++i)
                {
                    QuadTreeMesh::Leaf& leaf = leafs.Leafs[i];
                    // BaseVertex counts from the start of the pool, VertexOffset from the start of
                    // this group's bubble. If the bubble begins at vertex 1000 and the leaves
                    // before this one hold 30 vertices, they are 1030 and 30.
                    leaf.BaseVertex = int32_t(vb->GetFirstVertex()) + before;
                    leaf.VertexOffset = before;
                    leaf.RenderBuffer = uint16_t(g);
                    WriteVertices(leaf, m_VertexFormat, dst + size_t(before) * vertexSize);
                    before += leaf.NumVerts;
                }
                vb->GetVertexPool()->UnlockBubble(vb);
                m_RenderBuffers[g].Vertices = vb;
                m_RenderBuffers[g].Indices = m_DynamicIndexBubble;
                total += uint32_t(span.verts);
            }
            LogPrintf("Create terrain vertex buffer of %d bytes..", int32_t(vertexSize * total));
        }
    }
    // Tests the member and not the argument, so a static request that was given up above also ends
    // here. One render buffer then serves every leaf.
    if ((m_BufferFlags & BUFFER_STATIC_VERTICES) == 0)
    {
        CreateRenderBufferID(1);
        m_DynamicVertexBubble = rs->NewVertexBubble(RenderServer::BUBBLE_DYNAMIC, vertexSize, 1);
        if (m_DynamicVertexBubble == nullptr)
            LogWarning("Failed to initialize dynamic vertex bubble for terrain");
        m_RenderBuffers[0].Vertices = m_DynamicVertexBubble;
        m_RenderBuffers[0].Indices = m_DynamicIndexBubble;
        for (QuadTreeMesh::Leaf& leaf : leafs.Leafs)
            leaf.RenderBuffer = 0;
    }
    else if (m_DynamicIndexBubble != nullptr)
        for (RenderBuffer& b : m_RenderBuffers)
            b.Indices = m_DynamicIndexBubble;
    return true;
}

// Looks for the exact key first. If any of the low four bits is set, it tries again with those
// bits cleared and 0x08000000 added: 0x13 becomes 0x08000010. After that it takes the shader's
// default state, so null comes back without a shader or when the default itself is null.
Shader::RenderState* LandScape::FindRenderState(uint32_t key) const
{
    if (m_Shader == nullptr)
        return nullptr;
    const auto& map = m_Shader->m_StateMap;
    auto it = map.find(key);
    if (it != map.end())
        return it->second;
    if ((key & 0xF) != 0)
    {
        it = map.find((key & ~0xFu) | 0x08000000u);
        if (it != map.end())
            return it->second;
    }
    return m_Shader->GetDefaultRenderState();
}

// Replaces the shader, preferring an effect that already exists over compiling one. An empty name
// is refused and keeps the current shader, but once a name is accepted the old shader is released,
// so a failure leaves none set.
bool LandScape::SetShader(const char* effectName)
{
    if (effectName == nullptr || effectName[0] == '\0')
        return false;
    if (m_Shader != nullptr)
        m_Shader->Release();
    m_Shader = Shader::FindEffect(effectName, 0);
    if (m_Shader == nullptr)
        m_Shader = Shader::CompileShader(effectName, 0, nullptr);
    // The old state belonged to the shader just released, so it is dropped before the failure path
    // can return.
    m_RenderState = nullptr;
    if (m_Shader == nullptr)
    {
        LogWarning("WARNING: Failed to set landscape shader <%s>", effectName);
        return false;
    }
    m_RenderState = FindRenderState(m_RenderStateKey);
    return m_RenderState != nullptr;
}

// Repeats of the current key return early and cost no map lookup. Without a shader the key is not
// remembered either, so a shader has to be set first.
void LandScape::SelectRenderState(uint32_t key)
{
    if (key == m_RenderStateKey || m_Shader == nullptr)
        return;
    m_RenderStateKey = key;
    m_RenderState = FindRenderState(key);
}

void LandScape::SetTextureFolder(const char* folder)
{
    m_TextureFolder = folder != nullptr ? folder : "";
    const uint32_t n = m_TextureFolder.Length();
    // Gives names a prefix they can be appended to: "land" becomes "land\". An empty folder stays
    // empty, since a lone separator would change the path.
    if (n > 0 && m_TextureFolder.Get()[n - 1] != '\\')
        m_TextureFolder += "\\";
}

// The texture folder is set before Load because the mesh receives it while it is being read.
bool LandScape::LoadProperties(const VScriptBlock& block, uint32_t bufferFlags, uint32_t formatOverride)
{
    SetTextureFolder(block.GetString("Textures"));
    const char* file = block.GetString("TerrainVLD");
    if (file == nullptr)
    {
        LogWarning("WARNING: No terrain vld defined");
        return false;
    }
    if (!Load(file, bufferFlags, formatOverride))
    {
        LogWarning("WARNING: Failed to load terrain vld <%s>", file);
        return false;
    }
    return true;
}

// Reads one landscape per object; a second call is refused while a mesh exists. Success means that
// a terrain mesh was read: a refused height map or a failure to make buffers does not change the
// result.
bool LandScape::Load(const char* fileName, uint32_t bufferFlags, uint32_t formatOverride)
{
    if (m_TerrainMesh != nullptr)
    {
        LogWarning("WARNING: Landscape is already loaded");
        return false;
    }
    int32_t maxLevels = 5;
    uint32_t arrayFlags = 63;
    // Static mode keeps a single detail level and asks for static vertices and indices whatever
    // the caller passed. Without it, up to 5 levels are read and the caller's flags stand.
    if (land_static.GetBool())
    {
        maxLevels = 1;
        arrayFlags = QuadTreeMesh::COPY_POSITIONS | QuadTreeMesh::COPY_FACES;
        bufferFlags |= BUFFER_STATIC_VERTICES | BUFFER_STATIC_INDICES;
    }
    IFileStream* stream = fileName != nullptr ? VFS_OpenFile(fileName, VFS_OPEN_EXISTING) : nullptr;
    if (stream == nullptr)
        return false;
    const uint32_t fileSize = stream->GetSize();
    uint8_t* image = nullptr;
    uint32_t pos = 0;
    while (pos < fileSize)
    {
        uint32_t head[2] = {0, 0};
        if (fileSize - pos < DataChunk::kHeaderSize || stream->Read(head, sizeof(head)) != 1)
        {
            LogWarning("WARNING: Landscape file <%s> ends inside a chunk header", fileName);
            break;
        }
        const uint32_t body = pos + DataChunk::kHeaderSize;
        // Written as a subtraction so that a huge chunk size cannot wrap round. `body` is at most
        // fileSize, because the check above found room for the header.
        if (head[1] > fileSize - body)
        {
            LogWarning("WARNING: Landscape chunk runs past the end of <%s>", fileName);
            break;
        }
        if (head[0] == kTagTerrain)
        {
            if (image == nullptr)
            {
                // The mesh loader works on memory, so the whole file is read once, at the first
                // terrain chunk, and kept for later ones. This moves the stream, which is put
                // right by the seek at the end of the loop.
                image = new (std::nothrow) uint8_t[fileSize];
                if (image == nullptr || stream->Seek(0, 0) != 1 || stream->Read(image, fileSize) != 1)
                {
                    delete[] image;
                    image = nullptr;
                }
            }
            // The first terrain chunk that loads is used and later ones are skipped; after a
            // failed one, the next is still tried.
            if (image != nullptr && m_TerrainMesh == nullptr)
            {
                // The chunk object starts at the header, not at the body.
                DataChunk chunk(image + pos);
                QuadTreeMesh* mesh = new (std::nothrow) QuadTreeMesh;
                if (mesh != nullptr && mesh->Load(chunk, m_TextureFolder.Get(), arrayFlags, maxLevels))
                    m_TerrainMesh = mesh;
                else
                    delete mesh;
            }
        }
        else if (head[0] == kTagHeightMap)
        {
            stream->Seek(int32_t(body), 0);
            m_HeightMap.Load(stream, head[1]);
        }
        else
        {
            char tag[5] = {};
            std::memcpy(tag, head, 4);
            LogWarning("WARNING: Unknown landscape chunk <%s> skipped", tag);
        }
        // Moves to the next header however much the branch above consumed: nothing for an unknown
        // chunk, everything for a terrain image, or only part of a refused height map.
        stream->Seek(int32_t(body + head[1]), 0);
        pos = body + head[1];
    }
    if (m_TerrainMesh == nullptr)
    {
        delete[] image;
        VFS_CloseFile(stream);
        return false;
    }
    // The format is settled before CreateBuffers, which takes the vertex size and declaration from
    // it.
    m_VertexFormat = formatOverride != kNoFormatOverride ? int32_t(formatOverride) : m_TerrainMesh->GetVertexFormat();
    m_BufferFlags = bufferFlags;
    // The mesh copied every array it keeps, so nothing points into the image once it is freed.
    // Without a render server (tools, tests of the data) no buffers are made.
    if (g_pRenderSg != nullptr && !m_TerrainMesh->IsEmpty())
        CreateBuffers(bufferFlags);
    delete[] image;
    VFS_CloseFile(stream);
    // Collision is built from the mesh and needs no render server, so it also works when no
    // buffers were made.
    if (IsCollisionBuildEnabled())
    {
        m_TerrainMesh->BuildCollisionGrid(kGridCells, kGridCells, kGridSize, kGridSize);
        const int32_t bytes = m_TerrainMesh->CreateCollisionMeshes();
        LogPrintf("Terrain collision tree created on %d bytes...", bytes);
    }
    return true;
}

// PARAM_PROJECTION and PARAM_AMBIENT copy the data, while PARAM_PROJECTION2 and PARAM_TEXTURE keep
// only the pointer, so the caller must keep those two alive as long as they are in use. Unknown
// kinds are ignored.
void LandScape::SetRenderParam(int32_t kind, const void* value)
{
    switch (kind)
    {
    case PARAM_PROJECTION:
    {
        const float* m = static_cast<const float*>(value);
        // Stores the matrix transposed: source element 1 (row 0, column 1) lands in element 4.
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c)
                m_Projection[c * 4 + r] = m[r * 4 + c];
        break;
    }
    case PARAM_PROJECTION2:
        m_Projection2 = static_cast<const float*>(value);
        break;
    case PARAM_AMBIENT:
        std::memcpy(m_Ambient, value, sizeof(m_Ambient));
        break;
    case PARAM_TEXTURE:
        m_Texture = value;
        break;
    default:
        break;
    }
}

void LandScape::SetFogRange(float start, float end, float factor)
{
    m_FogParams[0] = start;
    m_FogParams[1] = end;
    // Keeping the reciprocal lets the fog term use a multiplication: 200 to 1000 stores 0.00125.
    m_FogParams[2] = InverseRange(start, end);
    m_FogParams[3] = factor;
}

void LandScape::SetFadeRange(float start, float end)
{
    m_FadeParams[0] = start;
    m_FadeParams[1] = end;
    // Uses the same zero-range rule as the fog. The fourth fade parameter is not touched here.
    m_FadeParams[2] = InverseRange(start, end);
}

} // namespace Vesk
