/*
 * Holds triangle meshes in system memory, reorders them for drawing and turns per-bone weights
 * into vertices that index small bone palettes. The two create functions check their input through
 * ReadDecl; callers then fill a mesh through its lock calls and a skin through SetBoneInfluence.
 * OptimizeInplace groups faces by attribute, orders them with CacheOrder and renumbers the
 * vertices, while ConvertToIndexedBlendedMesh joins a mesh and a skin into a new mesh. Both work
 * on a list of old face numbers and use Index and SetIndex, which hide the index width. The remap
 * tables run from new number to old.
 */
#include "Platform/d3dx/D3DXMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <numeric>
#include <unordered_map>

namespace
{

uint32_t ElementBytes(uint8_t type)
{
    return Vesk::Gpu::DeclTypeBytes(type);
}

// Copies the element list up to its end marker; false for an invalid list.
bool ReadDecl(const D3DVERTEXELEMENT9* decl, std::vector<D3DVERTEXELEMENT9>& out, uint32_t& stride)
{
    out.clear();
    stride = 0;
    if (!decl)
        return false;
    for (uint32_t i = 0; decl[i].Stream != 0xFF; ++i)
    {
        uint32_t bytes = ElementBytes(decl[i].Type);
        // Stopping at MAX_FVF_DECL_SIZE - 1 elements bounds the walk over a list without an end
        // marker and leaves an entry for that marker. Elements must be in stream 0, since a mesh
        // has a single vertex buffer.
        if (i + 1 >= MAX_FVF_DECL_SIZE || decl[i].Stream != 0 || bytes == 0)
            return false;
        out.push_back(decl[i]);
        // The stride is the furthest end of an element, so the order of the list does not matter:
        // a FLOAT3 at 0 and a FLOAT2 at 12 give 20.
        stride = std::max(stride, uint32_t(decl[i].Offset) + bytes);
    }
    return !out.empty();
}

const D3DVERTEXELEMENT9* FindElement(const std::vector<D3DVERTEXELEMENT9>& decl, uint8_t usage)
{
    for (const D3DVERTEXELEMENT9& e : decl)
        if (e.Usage == usage && e.UsageIndex == 0)
            return &e;
    return nullptr;
}

// Face order for a small vertex cache: each step takes the unused face with the best score,
// where vertices recently used score high and vertices with few remaining faces score higher
// still, so that runs finish their neighbourhoods before moving on.
std::vector<uint32_t> CacheOrder(const std::vector<uint32_t>& faceIndices, uint32_t vertexCount)
{
    constexpr int kCache = 32;
    uint32_t faceCount = uint32_t(faceIndices.size() / 3);
    // A face is listed once per corner, even if it repeats a vertex, to match the one decrement of
    // remaining per corner further down.
    std::vector<std::vector<uint32_t>> facesOf(vertexCount);
    for (uint32_t f = 0; f < faceCount; ++f)
        for (int c = 0; c < 3; ++c)
            facesOf[faceIndices[3 * f + c]].push_back(f);
    std::vector<uint32_t> remaining(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        remaining[v] = uint32_t(facesOf[v].size());
    std::vector<int> cachePos(vertexCount, -1);
    std::vector<float> vscore(vertexCount, 0.0f);
    auto score = [&](uint32_t v)
    {
        if (remaining[v] == 0)
            return -1.0f;
        float s = 0.0f;
        int p = cachePos[v];
        // The three newest entries, normally the corners of the last face, share a flat 0.75.
        // Position 3 scores 1.0, falling to about 0.006 at position 31. The term below adds 2 for
        // a vertex with one face left and 1 with four left.
        if (p >= 0)
            s = p < 3 ? 0.75f : std::pow(1.0f - float(p - 3) / float(kCache - 3), 1.5f);
        return s + 2.0f / std::sqrt(float(remaining[v]));
    };
    for (uint32_t v = 0; v < vertexCount; ++v)
        vscore[v] = score(v);
    std::vector<char> used(faceCount, 0);
    std::vector<uint32_t> order;
    order.reserve(faceCount);
    std::deque<uint32_t> cache;
    uint32_t scan = 0;
    while (order.size() < faceCount)
    {
        // Best face among those touching the cache.
        int64_t best = -1;
        float bestScore = -1.0f;
        for (uint32_t v : cache)
            for (uint32_t f : facesOf[v])
            {
                if (used[f])
                    continue;
                float s = vscore[faceIndices[3 * f]] + vscore[faceIndices[3 * f + 1]] +
                          vscore[faceIndices[3 * f + 2]];
                // Ties go to the lower face number, so the result does not depend on the order of
                // the walk through the cache. An unused face scores above 0, so one is found
                // whenever the cache touches any.
                if (s > bestScore || (s == bestScore && int64_t(f) < best))
                {
                    bestScore = s;
                    best = f;
                }
            }
        if (best < 0)
        {
            // No cached vertex has a face left, so start afresh at the first unused one. scan need
            // not go back, because a used face stays used.
            while (used[scan])
                ++scan;
            best = scan;
        }
        uint32_t f = uint32_t(best);
        used[f] = 1;
        order.push_back(f);
        for (int c = 0; c < 3; ++c)
        {
            uint32_t v = faceIndices[3 * f + c];
            --remaining[v];
            auto it = std::find(cache.begin(), cache.end(), v);
            if (it != cache.end())
                cache.erase(it);
            cache.push_front(v);
        }
        // Trimmed only after the three corners are in, so up to 35 entries are held for a moment.
        // cachePos must be cleared before score reads it, or the vertex would keep its cache
        // bonus.
        while (cache.size() > size_t(kCache))
        {
            cachePos[cache.back()] = -1;
            vscore[cache.back()] = score(cache.back());
            cache.pop_back();
        }
        int p = 0;
        for (uint32_t v : cache)
        {
            cachePos[v] = p++;
            vscore[v] = score(v);
        }
    }
    return order;
}

} // namespace

namespace Vesk::d3dx
{
float AverageCacheMissRatio(const std::vector<uint32_t>& indices, uint32_t cacheSize)
{
    if (indices.size() < 3)
        return 0.0f;
    std::deque<uint32_t> fifo;
    uint32_t misses = 0;
    for (uint32_t v : indices)
    {
        // A hit does not move the vertex, so this models a first-in first-out cache, not the
        // least-recently-used one of CacheOrder. Indices 0 1 2 2 1 3 with room for 16 give 4
        // misses over 2 faces, a ratio of 2.0. With a cacheSize of 0 every index is a miss.
        if (std::find(fifo.begin(), fifo.end(), v) != fifo.end())
            continue;
        ++misses;
        fifo.push_back(v);
        if (fifo.size() > cacheSize)
            fifo.pop_front();
    }
    return float(misses) / float(indices.size() / 3);
}
} // namespace Vesk::d3dx

// The buffers get their size here, filled with zeros: 10 faces take 60 index bytes, or 120 with
// D3DXMESH_32BIT. The arguments are not checked, so the caller must have done that.
ID3DXMesh::ID3DXMesh(uint32_t faces, uint32_t vertices, uint32_t options, std::vector<D3DVERTEXELEMENT9> decl,
                     uint32_t stride)
    : m_NumFaces(faces), m_NumVertices(vertices), m_Options(options), m_Stride(stride),
      m_Decl(std::move(decl)), m_Vertices(size_t(vertices) * stride, 0),
      m_Indices(size_t(faces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2), 0), m_Attributes(faces, 0)
{
}

HRESULT ID3DXMesh::GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) const
{
    if (!decl)
        return D3DERR_INVALIDCALL;
    std::copy(m_Decl.begin(), m_Decl.end(), decl);
    decl[m_Decl.size()] = D3DDECL_END;
    return D3D_OK;
}

// Hands out the mesh's own storage, not a copy, to one lock at a time. The pointer must not be
// used after the unlock: OptimizeInplace replaces or rewrites the buffers, which is why it refuses
// to run during a lock. The index and attribute locks follow the same rules.
HRESULT ID3DXMesh::LockVertexBuffer(uint32_t, void** data)
{
    if (!data || m_VbLocked)
        return D3DERR_INVALIDCALL;
    m_VbLocked = true;
    *data = m_Vertices.data();
    return D3D_OK;
}

HRESULT ID3DXMesh::UnlockVertexBuffer()
{
    if (!m_VbLocked)
        return D3DERR_INVALIDCALL;
    m_VbLocked = false;
    return D3D_OK;
}

HRESULT ID3DXMesh::LockIndexBuffer(uint32_t, void** data)
{
    if (!data || m_IbLocked)
        return D3DERR_INVALIDCALL;
    m_IbLocked = true;
    *data = m_Indices.data();
    return D3D_OK;
}

HRESULT ID3DXMesh::UnlockIndexBuffer()
{
    if (!m_IbLocked)
        return D3DERR_INVALIDCALL;
    m_IbLocked = false;
    return D3D_OK;
}

HRESULT ID3DXMesh::LockAttributeBuffer(uint32_t, uint32_t** data)
{
    if (!data || m_AbLocked)
        return D3DERR_INVALIDCALL;
    m_AbLocked = true;
    *data = m_Attributes.data();
    return D3D_OK;
}

HRESULT ID3DXMesh::UnlockAttributeBuffer()
{
    if (!m_AbLocked)
        return D3DERR_INVALIDCALL;
    m_AbLocked = false;
    return D3D_OK;
}

// face and corner must be in range. The storage is plain bytes, so 16-bit indices are put together
// low byte first.
uint32_t ID3DXMesh::Index(uint32_t face, uint32_t corner) const
{
    size_t i = size_t(face) * 3 + corner;
    if (m_Options & D3DXMESH_32BIT)
    {
        uint32_t v;
        std::memcpy(&v, &m_Indices[i * 4], 4);
        return v;
    }
    return uint32_t(m_Indices[i * 2]) | (uint32_t(m_Indices[i * 2 + 1]) << 8);
}

void ID3DXMesh::SetIndex(uint32_t face, uint32_t corner, uint32_t vertex)
{
    size_t i = size_t(face) * 3 + corner;
    if (m_Options & D3DXMESH_32BIT)
        std::memcpy(&m_Indices[i * 4], &vertex, 4);
    else
    {
        // Keeps the low 16 bits: 0x1234 is stored as 34 12. Numbers from 65536 up would be cut, so
        // D3DXCreateMesh limits the vertex count and the skin conversion switches to 32 bits.
        m_Indices[i * 2] = uint8_t(vertex);
        m_Indices[i * 2 + 1] = uint8_t(vertex >> 8);
    }
}

HRESULT ID3DXMesh::ConvertPointRepsToAdjacency(const uint32_t* pointReps, uint32_t* adjacency) const
{
    if (!adjacency)
        return D3DERR_INVALIDCALL;
    auto rep = [&](uint32_t v) -> uint32_t { return pointReps && v < m_NumVertices ? pointReps[v] : v; };
    // Each undirected edge of representatives maps to the faces and edge slots that have it.
    std::unordered_map<uint64_t, std::vector<uint32_t>> edges;
    for (uint32_t f = 0; f < m_NumFaces; ++f)
        for (uint32_t e = 0; e < 3; ++e)
        {
            uint32_t a = rep(Index(f, e)), b = rep(Index(f, (e + 1) % 3));
            if (a >= m_NumVertices || b >= m_NumVertices)
                return D3DERR_INVALIDCALL;
            // The smaller vertex goes in the high half, so both directions of an edge give one
            // key. For faces 0 1 2 and 2 1 3, edge 1-2 has slots 1 and 3; divided by 3 these are
            // faces 0 and 1, so adjacency[1] = 1 and adjacency[3] = 0.
            uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
            edges[key].push_back(f * 3 + e);
        }
    // Written only after every index has passed, so a refused call leaves adjacency as it was.
    // Edges without a partner keep UNUSED32.
    std::fill(adjacency, adjacency + size_t(m_NumFaces) * 3, UNUSED32);
    for (const auto& [key, slots] : edges)
    {
        // Pair the sharers in order; an edge with more than two faces links the first two.
        if (slots.size() >= 2 && slots[0] / 3 != slots[1] / 3)
        {
            adjacency[slots[0]] = slots[1] / 3;
            adjacency[slots[1]] = slots[0] / 3;
        }
    }
    return D3D_OK;
}

HRESULT ID3DXMesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, uint32_t* size) const
{
    if (!size)
        return D3DERR_INVALIDCALL;
    std::vector<D3DXATTRIBUTERANGE> ranges;
    for (uint32_t f = 0; f < m_NumFaces; ++f)
    {
        // A range starts wherever the attribute changes from one face to the next, so an attribute
        // spread over unsorted faces gets several entries. UNUSED32 marks a range that has no
        // vertex yet.
        if (ranges.empty() || ranges.back().AttribId != m_Attributes[f])
            ranges.push_back({m_Attributes[f], f, 0, UNUSED32, 0});
        D3DXATTRIBUTERANGE& r = ranges.back();
        ++r.FaceCount;
        for (uint32_t c = 0; c < 3; ++c)
        {
            uint32_t v = Index(f, c);
            // The range spans the lowest to the highest vertex: indices 5 9 7 give start 5 and
            // count 5, whether or not 6 and 8 are used.
            uint32_t end = r.VertexStart == UNUSED32 ? v + 1 : std::max(r.VertexStart + r.VertexCount, v + 1);
            r.VertexStart = r.VertexStart == UNUSED32 ? v : std::min(r.VertexStart, v);
            r.VertexCount = end - r.VertexStart;
        }
    }
    if (table)
        std::copy(ranges.begin(), ranges.end(), table);
    *size = uint32_t(ranges.size());
    return D3D_OK;
}

HRESULT ID3DXMesh::OptimizeInplace(uint32_t flags, const uint32_t*, uint32_t* adjacencyOut,
                                   uint32_t* faceRemap, ID3DXBuffer** vertexRemap)
{
    if (m_VbLocked || m_IbLocked || m_AbLocked)
        return D3DERR_INVALIDCALL;
    // These checks come before the first change, so a refused call leaves the mesh as it was. The
    // incoming adjacency is not used.
    for (uint32_t f = 0; f < m_NumFaces; ++f)
        for (uint32_t c = 0; c < 3; ++c)
            if (Index(f, c) >= m_NumVertices)
                return D3DERR_INVALIDCALL;
    // Faces by attribute (stable), then each attribute's run in cache order.
    std::vector<uint32_t> faces(m_NumFaces);
    std::iota(faces.begin(), faces.end(), 0u);
    // Cache ordering needs this sort too, since it works on one contiguous run per attribute.
    if (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER))
        std::stable_sort(faces.begin(), faces.end(),
                         [&](uint32_t a, uint32_t b) { return m_Attributes[a] < m_Attributes[b]; });
    if (flags & (D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER))
    {
        size_t start = 0;
        while (start < faces.size())
        {
            size_t end = start;
            while (end < faces.size() && m_Attributes[faces[end]] == m_Attributes[faces[start]])
                ++end;
            std::vector<uint32_t> idx;
            for (size_t i = start; i < end; ++i)
                for (uint32_t c = 0; c < 3; ++c)
                    idx.push_back(Index(faces[i], c));
            // order holds positions within the run, not face numbers. run keeps the old face
            // numbers, because faces is overwritten while they are placed.
            std::vector<uint32_t> order = CacheOrder(idx, m_NumVertices);
            std::vector<uint32_t> run(faces.begin() + ptrdiff_t(start), faces.begin() + ptrdiff_t(end));
            for (size_t i = 0; i < order.size(); ++i)
                faces[start + i] = run[order[i]];
            start = end;
        }
    }
    // Vertices in order of first use, unused ones after them in their old order.
    std::vector<uint32_t> newOfOld(m_NumVertices, UNUSED32), oldOfNew;
    if (!(flags & D3DXMESHOPT_IGNOREVERTS))
    {
        for (uint32_t f : faces)
            for (uint32_t c = 0; c < 3; ++c)
            {
                uint32_t v = Index(f, c);
                // If the first face uses vertices 4 7 5, they become 0 1 2, so vertex reads run
                // mostly forward through memory. D3DXMESHOPT_IGNOREVERTS keeps the old numbers
                // instead.
                if (newOfOld[v] == UNUSED32)
                {
                    newOfOld[v] = uint32_t(oldOfNew.size());
                    oldOfNew.push_back(v);
                }
            }
        for (uint32_t v = 0; v < m_NumVertices; ++v)
            if (newOfOld[v] == UNUSED32)
            {
                newOfOld[v] = uint32_t(oldOfNew.size());
                oldOfNew.push_back(v);
            }
    }
    else
    {
        oldOfNew.resize(m_NumVertices);
        std::iota(oldOfNew.begin(), oldOfNew.end(), 0u);
        newOfOld = oldOfNew;
    }
    std::vector<uint8_t> verts(m_Vertices.size());
    for (uint32_t n = 0; n < m_NumVertices; ++n)
        std::memcpy(&verts[size_t(n) * m_Stride], &m_Vertices[size_t(oldOfNew[n]) * m_Stride], m_Stride);
    // The indices must be saved before the rewrite: SetIndex stores the new face in place, over an
    // old face that a later step may still need.
    std::vector<uint32_t> oldIdx(size_t(m_NumFaces) * 3);
    for (uint32_t f = 0; f < m_NumFaces; ++f)
        for (uint32_t c = 0; c < 3; ++c)
            oldIdx[f * 3 + c] = Index(f, c);
    std::vector<uint32_t> attrs(m_NumFaces);
    for (uint32_t nf = 0; nf < m_NumFaces; ++nf)
    {
        uint32_t of = faces[nf];
        for (uint32_t c = 0; c < 3; ++c)
            SetIndex(nf, c, newOfOld[oldIdx[of * 3 + c]]);
        attrs[nf] = m_Attributes[of];
        if (faceRemap)
            faceRemap[nf] = of;
    }
    m_Vertices.swap(verts);
    m_Attributes.swap(attrs);
    if (vertexRemap)
    {
        D3DXCreateBuffer(uint32_t(oldOfNew.size() * 4), vertexRemap);
        std::memcpy((*vertexRemap)->GetBufferPointer(), oldOfNew.data(), oldOfNew.size() * 4);
    }
    // Must come after the rewrite, as it reads the new indices. Without representatives, faces
    // join only where they share vertex numbers.
    if (adjacencyOut)
        ConvertPointRepsToAdjacency(nullptr, adjacencyOut);
    return D3D_OK;
}

HRESULT ID3DXMesh::Optimize(uint32_t flags, const uint32_t* adjacencyIn, uint32_t* adjacencyOut,
                            uint32_t* faceRemap, ID3DXBuffer** vertexRemap, ID3DXMesh** optimized)
{
    if (!optimized)
        return D3DERR_INVALIDCALL;
    // The work is done on a copy, so this mesh stays unchanged; on failure the copy is released
    // and optimized is not written.
    auto* copy = new ID3DXMesh(m_NumFaces, m_NumVertices, m_Options, m_Decl, m_Stride);
    copy->m_Vertices = m_Vertices;
    copy->m_Indices = m_Indices;
    copy->m_Attributes = m_Attributes;
    HRESULT hr = copy->OptimizeInplace(flags, adjacencyIn, adjacencyOut, faceRemap, vertexRemap);
    if (FAILED(hr))
    {
        copy->Release();
        return hr;
    }
    *optimized = copy;
    return D3D_OK;
}

HRESULT D3DXCreateMesh(uint32_t numFaces, uint32_t numVertices, uint32_t options,
                       const D3DVERTEXELEMENT9* decl, IDirect3DDevice9*, ID3DXMesh** mesh)
{
    std::vector<D3DVERTEXELEMENT9> elements;
    uint32_t stride = 0;
    // 16-bit indices end at 65535, hence at most 65536 vertices. The limit of 1 << 24 faces keeps
    // face * 3 + corner within 32 bits.
    if (!mesh || numFaces == 0 || numVertices == 0 || !ReadDecl(decl, elements, stride) ||
        (!(options & D3DXMESH_32BIT) && numVertices > 65536) || numFaces > (1u << 24) ||
        numVertices > (1u << 24))
        return D3DERR_INVALIDCALL;
    *mesh = new ID3DXMesh(numFaces, numVertices, options, std::move(elements), stride);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Skin information

ID3DXSkinInfo::ID3DXSkinInfo(uint32_t vertices, std::vector<D3DVERTEXELEMENT9> decl, uint32_t bones)
    : m_NumVertices(vertices), m_Decl(std::move(decl)), m_Bones(bones)
{
}

HRESULT D3DXCreateSkinInfo(uint32_t numVertices, const D3DVERTEXELEMENT9* decl, uint32_t numBones,
                           ID3DXSkinInfo** skinInfo)
{
    std::vector<D3DVERTEXELEMENT9> elements;
    uint32_t stride = 0;
    if (!skinInfo || numVertices == 0 || numBones > 4096 || !ReadDecl(decl, elements, stride))
        return D3DERR_INVALIDCALL;
    *skinInfo = new ID3DXSkinInfo(numVertices, std::move(elements), numBones);
    return D3D_OK;
}

HRESULT ID3DXSkinInfo::SetBoneInfluence(uint32_t bone, uint32_t count, const uint32_t* vertices,
                                        const float* weights)
{
    if (bone >= m_Bones.size() || (count && (!vertices || !weights)))
        return D3DERR_INVALIDCALL;
    // Built aside and moved in at the end, so a bad entry leaves the bone's old list in place. A
    // count of 0 clears the bone, and the arrays may then be null.
    std::vector<Influence> list;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (vertices[i] >= m_NumVertices || !std::isfinite(weights[i]))
            return D3DERR_INVALIDCALL;
        list.push_back({vertices[i], weights[i]});
    }
    m_Bones[bone] = std::move(list);
    return D3D_OK;
}

uint32_t ID3DXSkinInfo::GetNumBoneInfluences(uint32_t bone) const
{
    return bone < m_Bones.size() ? uint32_t(m_Bones[bone].size()) : 0;
}

// Both arrays must have room for the count that GetNumBoneInfluences returns for this bone.
HRESULT ID3DXSkinInfo::GetBoneInfluence(uint32_t bone, uint32_t* vertices, float* weights) const
{
    if (bone >= m_Bones.size() || !vertices || !weights)
        return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < m_Bones[bone].size(); ++i)
    {
        vertices[i] = m_Bones[bone][i].vertex;
        weights[i] = m_Bones[bone][i].weight;
    }
    return D3D_OK;
}

HRESULT ID3DXSkinInfo::ConvertToIndexedBlendedMesh(ID3DXMesh* mesh, uint32_t, uint32_t paletteSize,
                                                   const uint32_t*, uint32_t* adjacencyOut,
                                                   uint32_t* faceRemap, ID3DXBuffer** vertexRemap,
                                                   uint32_t* maxVertexInfluences,
                                                   uint32_t* numBoneCombinations,
                                                   ID3DXBuffer** boneCombinationTable, ID3DXMesh** out)
{
    // Palette slots are stored as single bytes, 0 to 255, hence the limit of 256. The position
    // must be FLOAT3 because it is copied as 12 raw bytes.
    if (!mesh || !out || mesh->GetNumVertices() != m_NumVertices || paletteSize == 0 || paletteSize > 256)
        return D3DERR_INVALIDCALL;
    const std::vector<D3DVERTEXELEMENT9>& inDecl = mesh->Elements();
    const D3DVERTEXELEMENT9* pos = FindElement(inDecl, D3DDECLUSAGE_POSITION);
    if (!pos || pos->Type != D3DDECLTYPE_FLOAT3)
        return D3DERR_INVALIDCALL;

    // The four heaviest bones of each vertex, weights normalised to a sum of one.
    struct VertexBones
    {
        uint32_t count = 0;
        uint32_t bone[4] = {0, 0, 0, 0};
        float weight[4] = {0, 0, 0, 0};
    };
    // Zero and negative weights are left out, so a vertex with entries has a sum above 0 to divide
    // by. Bones are visited in rising order and the sort is stable, so equal weights favour the
    // lower bone number.
    std::vector<std::vector<std::pair<float, uint32_t>>> gathered(m_NumVertices);
    for (uint32_t b = 0; b < m_Bones.size(); ++b)
        for (const Influence& in : m_Bones[b])
            if (in.weight > 0.0f)
                gathered[in.vertex].push_back({in.weight, b});
    std::vector<VertexBones> vb(m_NumVertices);
    uint32_t maxInf = 1;
    for (uint32_t v = 0; v < m_NumVertices; ++v)
    {
        auto& g = gathered[v];
        std::stable_sort(g.begin(), g.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // Of weights 0.5, 0.3, 0.1, 0.06 and 0.04 the first four stay; divided by their sum of
        // 0.96, the heaviest becomes 0.521. A vertex without influences keeps a count of 0.
        uint32_t n = uint32_t(std::min<size_t>(g.size(), 4));
        float sum = 0;
        for (uint32_t i = 0; i < n; ++i)
            sum += g[i].first;
        for (uint32_t i = 0; i < n; ++i)
        {
            vb[v].bone[i] = g[i].second;
            vb[v].weight[i] = g[i].first / sum;
        }
        vb[v].count = n;
        maxInf = std::max(maxInf, n);
    }
    // Faces grouped by attribute (stable), then split greedily into combinations.
    uint32_t faceCount = mesh->GetNumFaces();
    std::vector<uint32_t> order(faceCount);
    std::iota(order.begin(), order.end(), 0u);
    std::vector<uint32_t>& attrs = mesh->Attributes();
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return attrs[a] < attrs[b]; });
    struct Combination
    {
        uint32_t attrib;
        uint32_t faceStart, faceCount = 0;
        std::vector<uint32_t> bones; // slot -> skeleton bone
    };
    std::vector<Combination> combos;
    std::vector<uint32_t> comboOfFace(faceCount);
    for (uint32_t i = 0; i < faceCount; ++i)
    {
        uint32_t f = order[i];
        std::vector<uint32_t> need;
        for (uint32_t c = 0; c < 3; ++c)
        {
            uint32_t v = mesh->Index(f, c);
            if (v >= m_NumVertices)
                return D3DERR_INVALIDCALL;
            for (uint32_t k = 0; k < vb[v].count; ++k)
                if (std::find(need.begin(), need.end(), vb[v].bone[k]) == need.end())
                    need.push_back(vb[v].bone[k]);
        }
        // Tested before the search for a combination, so that a newly opened one can always take
        // the face.
        if (need.size() > paletteSize)
            return D3DERR_INVALIDCALL; // one face alone needs more bones than the palette has
        bool fits = !combos.empty() && combos.back().attrib == attrs[f];
        if (fits)
        {
            // With a palette of 4 and bones {0, 1, 2} in use, a face needing {1, 3} adds one and
            // fits; a next face needing {4} would make five and opens a new combination. Only the
            // last combination is tried, which keeps each one a contiguous run of faces.
            size_t extra = 0;
            for (uint32_t b : need)
                extra += std::find(combos.back().bones.begin(), combos.back().bones.end(), b) ==
                         combos.back().bones.end();
            fits = combos.back().bones.size() + extra <= paletteSize;
        }
        if (!fits)
            combos.push_back({attrs[f], i, 0, {}});
        Combination& cb = combos.back();
        for (uint32_t b : need)
            if (std::find(cb.bones.begin(), cb.bones.end(), b) == cb.bones.end())
                cb.bones.push_back(b);
        ++cb.faceCount;
        comboOfFace[i] = uint32_t(combos.size() - 1);
    }

    // Output declaration: position, weights, indices, then the rest of the input's elements.
    uint32_t weightCount = std::max(1u, maxInf - 1);
    std::vector<D3DVERTEXELEMENT9> decl;
    uint16_t offset = 0;
    decl.push_back({0, offset, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0});
    offset += 12;
    // Relies on the types FLOAT1 to FLOAT4 having consecutive numbers. With three weights the
    // blend indices start at 24 and the remaining elements at 28.
    decl.push_back(
        {0, offset, uint8_t(D3DDECLTYPE_FLOAT1 + weightCount - 1), 0, D3DDECLUSAGE_BLENDWEIGHT, 0});
    offset = uint16_t(offset + 4 * weightCount);
    decl.push_back({0, offset, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0});
    offset += 4;
    std::vector<std::pair<uint16_t, uint16_t>> copies; // (source offset, destination offset) per element
    std::vector<uint32_t> copyBytes;
    for (const D3DVERTEXELEMENT9& e : inDecl)
    {
        // Old blend elements give way to the new ones. The rest are packed without gaps, so their
        // offsets can differ from the input's.
        if (&e == pos || e.Usage == D3DDECLUSAGE_BLENDWEIGHT || e.Usage == D3DDECLUSAGE_BLENDINDICES)
            continue;
        decl.push_back({0, offset, e.Type, e.Method, e.Usage, e.UsageIndex});
        copies.push_back({e.Offset, offset});
        copyBytes.push_back(ElementBytes(e.Type));
        offset = uint16_t(offset + ElementBytes(e.Type));
    }
    uint32_t stride = offset;

    // Vertices: each combination takes the vertices its faces use, in order of first use.
    std::vector<uint32_t> oldOfNew;
    std::vector<uint32_t> newIndex(size_t(faceCount) * 3);
    std::vector<uint32_t> vertexStart(combos.size()), vertexCount(combos.size());
    for (size_t ci = 0; ci < combos.size(); ++ci)
    {
        // The map starts empty for each combination: a vertex used by two of them is written
        // twice, because its bones may sit in different palette slots. Each combination thus has
        // one contiguous vertex range, and vertices without a face are dropped.
        std::unordered_map<uint32_t, uint32_t> local;
        vertexStart[ci] = uint32_t(oldOfNew.size());
        const Combination& cb = combos[ci];
        for (uint32_t i = cb.faceStart; i < cb.faceStart + cb.faceCount; ++i)
            for (uint32_t c = 0; c < 3; ++c)
            {
                uint32_t v = mesh->Index(order[i], c);
                auto it = local.find(v);
                if (it == local.end())
                {
                    it = local.emplace(v, uint32_t(oldOfNew.size())).first;
                    oldOfNew.push_back(v);
                }
                newIndex[size_t(i) * 3 + c] = it->second;
            }
        vertexCount[ci] = uint32_t(oldOfNew.size()) - vertexStart[ci];
    }
    uint32_t newVertices = uint32_t(oldOfNew.size());
    uint32_t options = mesh->GetOptions() | (newVertices > 65535 ? D3DXMESH_32BIT : 0);
    auto* result = new ID3DXMesh(faceCount, newVertices, options, decl, stride);
    const uint8_t* src = mesh->VertexData();
    uint8_t* dst = result->VertexData();
    uint32_t srcStride = mesh->GetNumBytesPerVertex();
    for (size_t ci = 0; ci < combos.size(); ++ci)
    {
        const Combination& cb = combos[ci];
        for (uint32_t n = vertexStart[ci]; n < vertexStart[ci] + vertexCount[ci]; ++n)
        {
            uint32_t v = oldOfNew[n];
            const uint8_t* s = src + size_t(v) * srcStride;
            uint8_t* d = dst + size_t(n) * stride;
            std::memcpy(d, s + pos->Offset, 12);
            for (uint32_t k = 0; k < weightCount; ++k)
                std::memcpy(d + 12 + 4 * k, &vb[v].weight[k], 4);
            uint8_t* idx = d + 12 + 4 * weightCount;
            for (uint32_t k = 0; k < 4; ++k)
            {
                // The bones of this vertex joined the combination when its face was placed, so
                // find succeeds. Entries past the vertex's count stay at slot 0.
                uint32_t slot = 0;
                if (k < vb[v].count)
                    slot = uint32_t(std::find(cb.bones.begin(), cb.bones.end(), vb[v].bone[k]) -
                                    cb.bones.begin());
                idx[k] = uint8_t(slot);
            }
            for (size_t e = 0; e < copies.size(); ++e)
                std::memcpy(d + copies[e].second, s + copies[e].first, copyBytes[e]);
        }
    }
    for (uint32_t i = 0; i < faceCount; ++i)
    {
        for (uint32_t c = 0; c < 3; ++c)
            result->SetIndex(i, c, newIndex[size_t(i) * 3 + c]);
        // The new attribute is the combination's number; the original attribute is kept in the
        // table's record.
        result->Attributes()[i] = comboOfFace[i];
        if (faceRemap)
            faceRemap[i] = order[i];
    }

    // The combination table: records first, then their palettes.
    if (boneCombinationTable)
    {
        // One buffer holds everything, so the palette pointers in the records are valid only while
        // it lives. With 3 combinations and a palette of 26, the last palette begins 52 entries
        // after the records. Spare entries hold UNUSED32.
        size_t recordBytes = combos.size() * sizeof(D3DXBONECOMBINATION);
        size_t total = recordBytes + combos.size() * paletteSize * 4;
        D3DXCreateBuffer(uint32_t(total), boneCombinationTable);
        auto* base = static_cast<uint8_t*>((*boneCombinationTable)->GetBufferPointer());
        auto* records = reinterpret_cast<D3DXBONECOMBINATION*>(base);
        auto* palettes = reinterpret_cast<uint32_t*>(base + recordBytes);
        for (size_t ci = 0; ci < combos.size(); ++ci)
        {
            uint32_t* ids = palettes + ci * paletteSize;
            for (uint32_t s = 0; s < paletteSize; ++s)
                ids[s] = s < combos[ci].bones.size() ? combos[ci].bones[s] : UNUSED32;
            records[ci] = {combos[ci].attrib, combos[ci].faceStart, combos[ci].faceCount,
                           vertexStart[ci],   vertexCount[ci],      ids};
        }
    }
    if (numBoneCombinations)
        *numBoneCombinations = uint32_t(combos.size());
    // Counts the weight that is not stored as well, and is at least 1.
    if (maxVertexInfluences)
        *maxVertexInfluences = maxInf;
    // An input vertex copied into several combinations is listed once for each copy.
    if (vertexRemap)
    {
        D3DXCreateBuffer(uint32_t(oldOfNew.size() * 4), vertexRemap);
        std::memcpy((*vertexRemap)->GetBufferPointer(), oldOfNew.data(), oldOfNew.size() * 4);
    }
    if (adjacencyOut) // copies of one input vertex still join their faces
        result->ConvertPointRepsToAdjacency(oldOfNew.data(), adjacencyOut);
    *out = result;
    return D3D_OK;
}
