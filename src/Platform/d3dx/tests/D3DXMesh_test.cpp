// Meshes and skin information on generated meshes: adjacency, vertex-cache ordering that keeps
// every face and lowers the cache misses, and the split of a skinned mesh into bone palettes.
#include "Platform/d3dx/D3DXMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

namespace
{

// The layout has to match kDecl byte for byte: position at 0, normal at 12, texture coordinates at
// 24, 32 bytes in all.
struct Vertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

const D3DVERTEXELEMENT9 kDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// An n x n grid of quads (two faces each), faces in a scrambled order, attribute by column half.
ID3DXMesh* Grid(uint32_t n, bool scramble)
{
    uint32_t verts = (n + 1) * (n + 1), faces = n * n * 2;
    ID3DXMesh* mesh = nullptr;
    EXPECT_EQ(D3DXCreateMesh(faces, verts, D3DXMESH_SYSTEMMEM, kDecl, nullptr, &mesh), D3D_OK);
    Vertex* v = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_NOSYSLOCK, reinterpret_cast<void**>(&v));
    // Vertices run row by row, so vertex v sits in column v % (n + 1) and row v / (n + 1). The
    // skinning test relies on this to recover both.
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            v[y * (n + 1) + x] = {float(x), float(y), 0, 0, 0, 1, float(x) / float(n), float(y) / float(n)};
    mesh->UnlockVertexBuffer();
    std::vector<std::array<uint16_t, 3>> list;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
        {
            // Corners a and b lie on one row, c and d on the next. Both faces share the edge b-c
            // and wind the same way. In a 2 x 2 grid the first quad has a = 0, b = 1, c = 3, d =
            // 4.
            uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                     d = uint16_t(c + 1);
            list.push_back({a, c, b});
            list.push_back({b, c, d});
        }
    // Swapping only permutes the list, so no face is lost or doubled, and the fixed formula gives
    // the same order on every run.
    if (scramble)
        for (size_t i = 0; i < list.size(); ++i)
            std::swap(list[i], list[(i * 7919 + 13) % list.size()]);
    uint16_t* idx = nullptr;
    mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&idx));
    // Six bytes are the three 16-bit indices of one face.
    for (size_t f = 0; f < list.size(); ++f)
        std::memcpy(idx + 3 * f, list[f].data(), 6);
    mesh->UnlockIndexBuffer();
    uint32_t* attr = nullptr;
    mesh->LockAttributeBuffer(0, &attr);
    // The attribute follows the face's first corner and is read after the scramble, so it stays
    // with its face. With n = 24, first corners in columns 0 to 11 give 0 and the others give 1.
    for (size_t f = 0; f < list.size(); ++f)
        attr[f] = (list[f][0] % (n + 1)) < n / 2 ? 0 : 1;
    mesh->UnlockAttributeBuffer();
    // The caller owns the returned reference and has to release it.
    return mesh;
}

std::vector<uint32_t> Indices(ID3DXMesh* m)
{
    std::vector<uint32_t> out;
    for (uint32_t f = 0; f < m->GetNumFaces(); ++f)
        for (uint32_t c = 0; c < 3; ++c)
            out.push_back(m->Index(f, c));
    return out;
}

// Each face as the sorted positions of its corners, so faces can be compared across meshes.
std::multiset<std::vector<float>> FaceShapes(ID3DXMesh* m, uint32_t posOffset)
{
    // A multiset keeps duplicates, so a face emitted twice would show up as a difference.
    std::multiset<std::vector<float>> shapes;
    uint8_t* base = nullptr;
    m->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&base));
    for (uint32_t f = 0; f < m->GetNumFaces(); ++f)
    {
        std::vector<std::array<float, 3>> corners;
        for (uint32_t c = 0; c < 3; ++c)
        {
            std::array<float, 3> p;
            // The stride comes from the mesh because the skinned mesh has wider vertices than
            // Vertex.
            std::memcpy(p.data(), base + size_t(m->Index(f, c)) * m->GetNumBytesPerVertex() + posOffset, 12);
            corners.push_back(p);
        }
        // Sorting drops the corner order, so faces compare equal whatever their first corner or
        // winding.
        std::sort(corners.begin(), corners.end());
        std::vector<float> key;
        for (auto& c : corners)
            key.insert(key.end(), c.begin(), c.end());
        shapes.insert(key);
    }
    m->UnlockVertexBuffer();
    return shapes;
}

} // namespace

TEST(D3DXMesh, CreationRulesAndAdjacency)
{
    ID3DXMesh* m = nullptr;
    EXPECT_EQ(D3DXCreateMesh(0, 3, D3DXMESH_SYSTEMMEM, kDecl, nullptr, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateMesh(1, 70000, D3DXMESH_SYSTEMMEM, kDecl, nullptr, &m), D3DERR_INVALIDCALL); // 16-bit
    ID3DXMesh* grid = Grid(2, false);
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    ASSERT_EQ(grid->GetDeclaration(decl), D3D_OK);
    // The fourth entry is the end marker after the three real elements.
    EXPECT_EQ(decl[3].Stream, 0xFF);
    EXPECT_EQ(grid->GetNumBytesPerVertex(), 32u);
    // Entry 3 * f + c holds the neighbour of face f across the edge from corner c to the next
    // corner, so adj[1] below is face 0's edge c-b.
    std::vector<uint32_t> adj(grid->GetNumFaces() * 3);
    ASSERT_EQ(grid->ConvertPointRepsToAdjacency(nullptr, adj.data()), D3D_OK);
    // Face 0 (a, c, b) of the first quad shares its edge c-b with face 1.
    EXPECT_EQ(adj[1], 1u);
    EXPECT_EQ(adj[0], UNUSED32); // a-c lies on the grid's border
    void* p = nullptr;
    EXPECT_EQ(grid->LockVertexBuffer(0, &p), D3D_OK);
    EXPECT_EQ(grid->LockVertexBuffer(0, &p), D3DERR_INVALIDCALL);
    EXPECT_EQ(grid->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL); // while locked
    grid->UnlockVertexBuffer();
    grid->Release();
}

TEST(D3DXMesh, VertexCacheOrderKeepsFacesAndLowersMisses)
{
    ID3DXMesh* grid = Grid(24, true);
    // Taken before the in-place optimisation, which rewrites the mesh it would be compared with.
    auto before = FaceShapes(grid, 0);
    float acmrBefore = Vesk::d3dx::AverageCacheMissRatio(Indices(grid), 16);
    std::vector<uint32_t> remap(grid->GetNumFaces());
    ID3DXBuffer* vremap = nullptr;
    ASSERT_EQ(grid->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_DONOTSPLIT, nullptr, nullptr,
                                    remap.data(), &vremap),
              D3D_OK);
    EXPECT_EQ(grid->GetNumFaces(), 24u * 24u * 2u);
    EXPECT_EQ(FaceShapes(grid, 0), before); // no face lost, none changed
    float acmrAfter = Vesk::d3dx::AverageCacheMissRatio(Indices(grid), 16);
    // The bound is relative: a ratio of 2.0 before would have to fall below 1.4.
    EXPECT_LT(acmrAfter, acmrBefore * 0.7f) << acmrBefore << " -> " << acmrAfter;
    std::vector<uint32_t> sortedRemap = remap;
    // Once sorted, a permutation reads 0, 1, 2 and so on; a repeated or skipped face number breaks
    // the match at some position.
    std::sort(sortedRemap.begin(), sortedRemap.end());
    for (uint32_t i = 0; i < sortedRemap.size(); ++i)
        ASSERT_EQ(sortedRemap[i], i); // a permutation
    ASSERT_NE(vremap, nullptr);
    EXPECT_EQ(vremap->GetBufferSize(), grid->GetNumVertices() * 4);
    vremap->Release();
    // Attributes come out sorted, one range each.
    uint32_t ranges = 0;
    // With a null table the call only reports the number of ranges. Grid hands out the attributes
    // 0 and 1, hence two.
    grid->GetAttributeTable(nullptr, &ranges);
    EXPECT_EQ(ranges, 2u);

    ID3DXMesh* copy = nullptr;
    // Optimize writes its result to a new mesh with its own reference, so both meshes are
    // released.
    ASSERT_EQ(grid->Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr, nullptr, nullptr, &copy), D3D_OK);
    EXPECT_EQ(FaceShapes(copy, 0), before);
    copy->Release();
    grid->Release();
}

TEST(D3DXMesh, IndexedBlendedMeshFitsThePalette)
{
    const uint32_t n = 12, bones = 20, palette = 8;
    ID3DXMesh* grid = Grid(n, true);
    ID3DXSkinInfo* skin = nullptr;
    ASSERT_EQ(D3DXCreateSkinInfo(grid->GetNumVertices(), kDecl, bones, &skin), D3D_OK);
    // Each vertex hangs on two bones chosen by its column and row, weights 0.75 / 0.25.
    std::map<uint32_t, std::vector<std::pair<uint32_t, float>>> expected;
    // SetBoneInfluence takes the full vertex list of one bone, so the outer loop runs over bones
    // while expected gathers the same data by vertex. Bones 2, 8 and 14 get no vertices, so an
    // empty list has to be accepted too.
    for (uint32_t b = 0; b < bones; ++b)
    {
        std::vector<uint32_t> vs;
        std::vector<float> ws;
        for (uint32_t v = 0; v < grid->GetNumVertices(); ++v)
        {
            uint32_t x = v % (n + 1), y = v / (n + 1);
            // Vertex 30 is column 4, row 2: b0 = 80 / 13 = 6 and b1 = 17 % 20 = 17, so bone 6
            // weighs 0.75 and bone 17 weighs 0.25.
            uint32_t b0 = (x * bones) / (n + 1), b1 = (y * 7 + 3) % bones;
            if (b == b0 || (b == b1 && b1 != b0))
            {
                // Where both formulas pick the same bone, it takes the full weight, so a vertex's
                // weights still add up to 1. Vertex 2 is such a case, with bone 3 twice.
                float w = b == b0 ? (b1 == b0 ? 1.0f : 0.75f) : 0.25f;
                vs.push_back(v);
                ws.push_back(w);
                expected[v].push_back({b, w});
            }
        }
        ASSERT_EQ(skin->SetBoneInfluence(b, uint32_t(vs.size()), vs.data(), ws.data()), D3D_OK);
    }
    // The grid has 169 vertices, so 9999 is out of range; the second call also names a bone one
    // past the last.
    uint32_t bad = 9999;
    float w = 1.0f;
    EXPECT_EQ(skin->SetBoneInfluence(0, 1, &bad, &w), D3DERR_INVALIDCALL);
    EXPECT_EQ(skin->SetBoneInfluence(bones, 1, &bad, &w), D3DERR_INVALIDCALL);

    ID3DXMesh* out = nullptr;
    ID3DXBuffer* table = nullptr;
    ID3DXBuffer* vremap = nullptr;
    uint32_t combos = 0, maxInf = 0;
    std::vector<uint32_t> faceRemap(grid->GetNumFaces());
    ASSERT_EQ(skin->ConvertToIndexedBlendedMesh(grid, 0, palette, nullptr, nullptr, faceRemap.data(), &vremap,
                                                &maxInf, &combos, &table, &out),
              D3D_OK);
    EXPECT_EQ(maxInf, 2u);
    // Two palettes hold at most 16 bones and 17 carry weight, so at least three combinations are
    // needed.
    EXPECT_GT(combos, 2u); // twenty bones do not fit one palette of eight
    ASSERT_EQ(out->GetNumFaces(), grid->GetNumFaces());
    // This has to run before out is locked below, since FaceShapes locks the vertex buffer itself
    // and a second lock is refused.
    EXPECT_EQ(FaceShapes(out, 0), FaceShapes(grid, 0));

    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    out->GetDeclaration(decl);
    EXPECT_EQ(decl[0].Usage, D3DDECLUSAGE_POSITION);
    EXPECT_EQ(decl[1].Usage, D3DDECLUSAGE_BLENDWEIGHT);
    // One stored weight is enough for two influences, as the second is 1 minus the first.
    EXPECT_EQ(decl[1].Type, D3DDECLTYPE_FLOAT1);
    EXPECT_EQ(decl[2].Usage, D3DDECLUSAGE_BLENDINDICES);
    EXPECT_EQ(decl[3].Usage, D3DDECLUSAGE_NORMAL);
    EXPECT_EQ(decl[4].Usage, D3DDECLUSAGE_TEXCOORD);

    // Every face belongs to exactly one combination, whose palette holds every bone of its
    // vertices; each vertex keeps its weights.
    auto* records = static_cast<D3DXBONECOMBINATION*>(table->GetBufferPointer());
    std::vector<int> covered(out->GetNumFaces(), 0);
    // Maps each new vertex to the old one it came from, which is how the output is matched to
    // expected.
    const uint32_t* remapOld = static_cast<const uint32_t*>(vremap->GetBufferPointer());
    uint8_t* vb = nullptr;
    out->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&vb));
    for (uint32_t c = 0; c < combos; ++c)
    {
        const D3DXBONECOMBINATION& r = records[c];
        uint32_t used = 0;
        // Palette slots without a bone hold UNUSED32.
        for (uint32_t s = 0; s < palette; ++s)
            used += r.BoneId[s] != UNUSED32;
        EXPECT_LE(used, palette);
        for (uint32_t f = r.FaceStart; f < r.FaceStart + r.FaceCount; ++f)
        {
            ++covered[f];
            // The attribute of a converted face is the index of its combination, no longer the one
            // Grid assigned.
            EXPECT_EQ(out->Attributes()[f], c);
            for (uint32_t k = 0; k < 3; ++k)
            {
                uint32_t nv = out->Index(f, k);
                ASSERT_GE(nv, r.VertexStart);
                ASSERT_LT(nv, r.VertexStart + r.VertexCount);
                const uint8_t* p = vb + size_t(nv) * out->GetNumBytesPerVertex();
                // The weight follows the 12-byte position, and the blend indices start at byte 16.
                float w0;
                std::memcpy(&w0, p + 12, 4);
                const auto& want = expected[remapOld[nv]];
                // The vertex stores a palette slot, not a bone number; the combination's BoneId
                // table translates it.
                uint32_t slot0 = p[16];
                ASSERT_LT(slot0, palette);
                uint32_t bone0 = r.BoneId[slot0];
                // The heaviest bone comes first.
                auto heaviest =
                    *std::max_element(want.begin(), want.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; });
                EXPECT_EQ(bone0, heaviest.first);
                EXPECT_FLOAT_EQ(w0, heaviest.second);
                if (want.size() == 2)
                {
                    // The second byte is checked only when the vertex has a second bone. That bone
                    // has to be a used slot and differ from the first.
                    uint32_t bone1 = r.BoneId[p[17]];
                    EXPECT_NE(bone1, UNUSED32);
                    EXPECT_NE(bone1, bone0);
                }
            }
        }
    }
    out->UnlockVertexBuffer();
    for (int c : covered)
        EXPECT_EQ(c, 1);

    // A palette too small for one face is refused.
    ID3DXMesh* none = nullptr;
    // The first quad's face a, c, b already needs four bones, 0, 1, 3 and 10, so three slots
    // cannot hold it.
    EXPECT_EQ(skin->ConvertToIndexedBlendedMesh(grid, 0, 3, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, &none),
              D3DERR_INVALIDCALL);
    table->Release();
    vremap->Release();
    out->Release();
    skin->Release();
    grid->Release();
}
