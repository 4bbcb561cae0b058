// A cloth's mesh: read from a 'CLTH' chunk (memory, a stream or a file) or computed from a vertex
// array and an index list.
//
// The payload, little-endian: two words the reader skips, N, T, I; N start positions (3 f32);
// N render vertices (position, normal, tangent, u, v: the normal before the tangent, unlike memory);
// N per-vertex records (mass, area share, triangle count, first adjacency entry); I u16 adjacency
// entries and two pad bytes when I is odd; T triangles of 20 bytes (three u16 vertex indices, a u16
// the reader skips, area, two tangent coefficients). Every count and index is checked before
// anything is allocated: a broken chunk is refused with a warning and the mesh stays as it was.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Core/AssertText.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "TerrainWorld/ClothCache.h"
#include "TerrainWorld/NodeClothController.h"
#include "TerrainWorld/NodeClothControllerInternal.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

// Serves as the lower bound for both masses and vector lengths in this file: a vector no longer
// than this is left as it is rather than divided by its length.
constexpr float kEpsilon = 1e-6f;
constexpr float kHeavyInverse = 1e8f; // the inverse mass of a vertex of no mass

// The three readers copy bytes instead of casting the pointer, because a payload may start at any
// address and a direct load could be misaligned. The bytes are taken in the processor's own order,
// so the values come out right on a little-endian machine.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t ReadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
float ReadF32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The inverse mass of a vertex; a mass of 1e-6 or less (or not a number) weighs as 1e-8.
float InverseMass(float mass, uint32_t vertex)
{
    // The comparison is written so that a mass that is not a number fails it and takes the warning
    // path too. For example 0.25 gives 4, while 0 gives the fixed heavy inverse, so no caller ever
    // divides by zero.
    if (mass > kEpsilon)
        return 1.0f / mass;
    LogWarning("WARNING: Cloth: vertex %u has the mass %g; it moves as if its mass were 1e-8", vertex,
               double(mass));
    return kHeavyInverse;
}

// The clear has to come first, since it would wipe the attach kind and every field the callers
// fill in afterwards. Allocate leaves the configurations uncleared, so both ways of building a
// mesh must call this for each vertex before using its counters or contact pointers.
void ClearConfig(NodeClothController::VertexConfig& c)
{
    std::memset(static_cast<void*>(&c), 0, sizeof(c));
    c.AttachKind = NodeClothController::ATTACH_FREE;
}

bool Aligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) % 16) == 0;
}

// The new arrays of a mesh, handed over only when all of them were allocated.
// The normal pass's work block: eight floats a triangle or a vertex (whichever are more), then
// four corner indices a triangle.
struct MeshArrays
{
    // There is no destructor: these pointers are plain until a caller copies them into the
    // controller, whose ReleaseMesh then frees them. Letting a filled MeshArrays go out of scope
    // without that copy would leak the blocks.
    NodeClothController::RenderVertex* Render = nullptr;
    NodeClothController::VertexData* Data = nullptr;
    NodeClothController::VertexConfig* Configs = nullptr;
    uint16_t* Adjacency = nullptr;
    NodeClothController::ClothTriangle* Triangles = nullptr;
    float* FaceWeights = nullptr;

    // Takes the number of simulation records apart from the number of vertices, because Create
    // rounds the former up to an even count. The vertex count must be at least 1: ClothAlloc
    // returns null for zero bytes, which would be read here as a lack of memory.
    bool Allocate(uint32_t numData, uint32_t n, uint32_t t, uint32_t i)
    {
        FaceWeights = t > 0 ? static_cast<float*>(ClothAlloc(ClothNormalWorkBytes(n, t))) : nullptr;
        Render = static_cast<NodeClothController::RenderVertex*>(
            ClothAlloc(uint64_t(n) * sizeof(NodeClothController::RenderVertex)));
        Data = static_cast<NodeClothController::VertexData*>(
            ClothAlloc(uint64_t(numData) * sizeof(NodeClothController::VertexData)));
        Configs = static_cast<NodeClothController::VertexConfig*>(
            ClothAlloc(uint64_t(n) * sizeof(NodeClothController::VertexConfig)));
        Adjacency = i > 0 ? static_cast<uint16_t*>(ClothAlloc(uint64_t(i) * 2)) : nullptr;
        Triangles = t > 0 ? static_cast<NodeClothController::ClothTriangle*>(
                                ClothAlloc(uint64_t(t) * sizeof(NodeClothController::ClothTriangle)))
                          : nullptr;
        // A null pointer is accepted only where its count is 0, as those arrays were never asked
        // for. The others must all exist, so a caller that gets true can fill the mesh without
        // further checks.
        const bool ok = Render != nullptr && Data != nullptr && Configs != nullptr &&
                        (i == 0 || Adjacency != nullptr) &&
                        (t == 0 || (Triangles != nullptr && FaceWeights != nullptr));
        if (!ok)
        {
            LogWarning("WARNING: Cloth: no memory for a mesh of %u vertices and %u triangles", n, t);
            // Some of the blocks may exist at this point; ClothFree ignores null, so one call
            // gives back whatever was obtained.
            Free();
            return false;
        }
        // Every 16-byte member of a configuration and every vertex must sit on a 16-byte boundary.
        if (!Aligned16(Data) || !Aligned16(Configs) || !Aligned16(&Configs[0].ExternalForceLS) ||
            !Aligned16(&Configs[0].GlobalForceDynamicLS) || !Aligned16(&Configs[0].InitialPosLS) ||
            !Aligned16(&Configs[0].InitialBlendPosLS) || !Aligned16(FaceWeights))
        {
            // Null counts as aligned, so a cloth without triangles, which has no work block, does
            // not end up here. The normal pass uses aligned loads and stores on that block, and
            // those would fault on a stray address.
            LogWarning("WARNING: Cloth: the physics memory gave a block off a 16-byte boundary");
            Free();
            return false;
        }
        // Clearing the records gives velocities of 0 and also covers the spare record Create may
        // ask for. Clearing the triangles leaves their list links null and their tangent
        // coefficients 0, which the loader and the degenerate case in Create depend on.
        std::memset(static_cast<void*>(Data), 0, sizeof(NodeClothController::VertexData) * numData);
        if (Triangles != nullptr)
            std::memset(static_cast<void*>(Triangles), 0, sizeof(NodeClothController::ClothTriangle) * t);
        return true;
    }
    void Free()
    {
        ClothFree(Render);
        ClothFree(Data);
        ClothFree(Configs);
        ClothFree(Adjacency);
        ClothFree(Triangles);
        ClothFree(FaceWeights);
        *this = MeshArrays{};
    }
};

// Whether a payload of the given size can be a cloth; the reason goes to the log when it cannot.
bool CheckPayload(const uint8_t* p, uint32_t size)
{
    // The three counts lie in bytes 8 to 19, so nothing may be read from the header before the
    // size is known to reach 20.
    if (size < 20)
    {
        LogWarning("WARNING: Cloth: a 'CLTH' chunk of %u bytes is refused: its header is cut short", size);
        return false;
    }
    const uint32_t n = ReadU32(p + 8), t = ReadU32(p + 12), i = ReadU32(p + 16);
    // A vertex takes 72 bytes: 12 of start position, 44 of render vertex and 16 of record. With 3
    // vertices, 1 triangle and 3 adjacency entries that is 20 + 216 + 6 + 2 (padding) + 20 = 264
    // bytes. The sum is kept in 64 bits so that huge counts cannot wrap round to a small number
    // and pass. A payload longer than needed is accepted.
    const uint64_t need = 20ull + 72ull * n + 2ull * i + (i & 1u) * 2ull + 20ull * t;
    if (n == 0 || need > size)
    {
        LogWarning("WARNING: Cloth: a 'CLTH' chunk of %u bytes is refused: %u vertices, %u triangles and %u "
                   "adjacency entries need %llu bytes",
                   size, n, t, i, static_cast<unsigned long long>(need));
        return false;
    }
    const uint8_t* records = p + 20 + 56ull * n;
    for (uint32_t v = 0; v < n; ++v)
    {
        const uint32_t count = ReadU32(records + 16ull * v + 8) & 0xFFFFu;
        const uint32_t start = ReadU32(records + 16ull * v + 12);
        // A start must lie inside the list even for a vertex with no entries, because ParsePayload
        // turns it into a pointer regardless. With an empty list only start 0 and count 0 pass.
        // The sum is made in 64 bits, so a start near the top of the range cannot wrap.
        if ((start >= i && i != 0) || uint64_t(start) + count > i)
        {
            LogWarning(
                "WARNING: Cloth: a 'CLTH' chunk is refused: vertex %u's %u adjacency entries from %u run "
                "outside the list of %u",
                v, count, start, i);
            return false;
        }
    }
    // The normal pass uses these entries directly as triangle numbers, without checking them
    // again. When the chunk has no triangles, any entry at all is refused here, since every value
    // is then out of range.
    const uint8_t* adjacency = records + 16ull * n;
    for (uint32_t k = 0; k < i; ++k)
        if (ReadU16(adjacency + 2ull * k) >= t)
        {
            LogWarning(
                "WARNING: Cloth: a 'CLTH' chunk is refused: adjacency entry %u names triangle %u of %u", k,
                ReadU16(adjacency + 2ull * k), t);
            return false;
        }
    const uint8_t* triangles = adjacency + 2ull * i + (i & 1u) * 2u;
    for (uint32_t k = 0; k < t; ++k)
    {
        const uint8_t* r = triangles + 20ull * k;
        // Each corner becomes a pointer into the configuration array in ParsePayload, so all three
        // must be below the vertex count. A triangle that repeats a vertex is let through.
        if (ReadU16(r) >= n || ReadU16(r + 2) >= n || ReadU16(r + 4) >= n)
        {
            LogWarning("WARNING: Cloth: a 'CLTH' chunk is refused: triangle %u names a vertex beyond %u", k,
                       n);
            return false;
        }
    }
    return true;
}

} // namespace

// Works in three stages: check the payload, allocate the new arrays, and only then drop the old
// mesh and fill the new one. Both early returns come before anything of the controller is touched.
// All data is copied out, so the caller may free the payload afterwards.
bool NodeClothController::ParsePayload(const uint8_t* p, uint32_t size)
{
    if (!CheckPayload(p, size))
        return false;
    const uint32_t n = ReadU32(p + 8), t = ReadU32(p + 12), i = ReadU32(p + 16);
    MeshArrays a;
    if (!a.Allocate(n, n, t, i))
        return false;
    // Contacts go first because they are reached through the vertices' configurations, which
    // ReleaseMesh frees; in the other order they could no longer be returned to their pool.
    // ReleaseMesh also sets the counts and the triangle list head to zero, so the new values must
    // be stored after it.
    ReleaseContacts();
    ReleaseMesh();
    m_RenderVertexes = a.Render;
    m_VertexesData = a.Data;
    m_Configs = a.Configs;
    m_TriangleIndexes = a.Adjacency;
    m_Triangles = a.Triangles;
    m_FaceWeights = a.FaceWeights;
    m_NumVertexes = m_NumVertexDataAllocated = n;
    m_NumTriangles = t;
    m_NumTriangleIndexes = i;

    const uint8_t* start = p + 20;
    const uint8_t* render = start + 12ull * n;
    const uint8_t* records = render + 44ull * n;
    for (uint32_t v = 0; v < n; ++v)
    {
        VertexData& d = m_VertexesData[v];
        for (int32_t k = 0; k < 3; ++k)
            d.Position[k] = ReadF32(start + 12ull * v + 4 * k);
        // The simulation record and the render vertex are tied together by the configuration of
        // the same index. The normal pass relies on that match, as it looks up corner positions by
        // configuration index.
        d.pConfig = &m_Configs[v];

        RenderVertex& r = m_RenderVertexes[v];
        const uint8_t* src = render + 44ull * v;
        for (int32_t k = 0; k < 3; ++k)
        {
            r.Position[k] = ReadF32(src + 4 * k);
            r.Normal[k] = ReadF32(src + 12 + 4 * k);
            r.Tangent[k] = ReadF32(src + 24 + 4 * k);
        }
        r.U = ReadF32(src + 36);
        r.V = ReadF32(src + 40);

        VertexConfig& c = m_Configs[v];
        ClearConfig(c);
        // The initial position is taken from the render vertex, not from the start position stored
        // at the head of the payload; the two are separate values in the chunk and may differ.
        for (int32_t k = 0; k < 3; ++k)
            c.InitialPosLS[k] = r.Position[k];
        c.pRenderVertex = &r;
        c.MaterialCoeff11 = m_Material.Coeff[ClothMaterial::COEFF_VERTEX];
        const uint8_t* rec = records + 16ull * v;
        c.Mass = ReadF32(rec);
        c.InvMass = InverseMass(c.Mass, v);
        c.Area = ReadF32(rec + 4);
        // Only the low 16 bits are the count, with the same mask CheckPayload applied when it
        // tested the range. Changing one mask without the other would let a range run past the
        // adjacency list.
        c.NumTriangles = uint16_t(ReadU32(rec + 8) & 0xFFFFu);
        c.pTriangles = i > 0 ? m_TriangleIndexes + ReadU32(rec + 12) : nullptr;
    }
    const uint8_t* adjacency = records + 16ull * n;
    for (uint32_t k = 0; k < i; ++k)
        m_TriangleIndexes[k] = ReadU16(adjacency + 2ull * k);
    const uint8_t* triangles = adjacency + 2ull * i + (i & 1u) * 2u;
    for (uint32_t k = 0; k < t; ++k)
    {
        const uint8_t* r = triangles + 20ull * k;
        ClothTriangle& tri = m_Triangles[k];
        tri.P1 = &m_Configs[ReadU16(r)];
        tri.P2 = &m_Configs[ReadU16(r + 2)];
        tri.P3 = &m_Configs[ReadU16(r + 4)];
        tri.Area = ReadF32(r + 8);
        tri.TangentA = ReadF32(r + 12);
        tri.TangentB = ReadF32(r + 16);
    }
    // Must come last: it turns the triangles' corner pointers into indices and compares them with
    // every vertex's adjacency range, so both have to be complete.
    PrepareNormalPass();
    return true;
}

// Reads a tag and a size, then the payload. The caller's pointer moves past the chunk once its
// size is known to fit, even if the payload is then refused, so reading can go on behind it. On a
// wrong tag or a size that runs over, the pointer stays where it was.
bool NodeClothController::LoadFromBuffer(const uint8_t** buffer, size_t available)
{
    VESK_ASSERT_TEXT(buffer != nullptr && *buffer != nullptr, "buffer != NULL && *buffer != NULL");
    if (buffer == nullptr || *buffer == nullptr || available < 8 || ReadU32(*buffer) != CLTH_TAG)
        return false;
    const uint32_t size = ReadU32(*buffer + 4);
    if (uint64_t(size) + 8 > available)
    {
        LogWarning("WARNING: Cloth: a 'CLTH' chunk of %u bytes runs past the %zu bytes it is read from", size,
                   available);
        return false;
    }
    const uint8_t* payload = *buffer + 8;
    *buffer += 8ull + size;
    return ParsePayload(payload, size);
}

bool NodeClothController::LoadFromStream(IFileStream* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream != NULL");
    if (stream == nullptr || stream->GetDword() != CLTH_TAG)
        return false;
    const uint32_t size = stream->GetDword();
    const uint32_t at = stream->Tell(), total = stream->GetSize();
    // The position is tested before the subtraction, which is unsigned and would otherwise wrap to
    // a large number. This also bounds the allocation below by the length of the file.
    if (at > total || size > total - at)
    {
        LogWarning("WARNING: Cloth: a 'CLTH' chunk of %u bytes runs past the end of its file", size);
        return false;
    }
    // A size of 0 still asks for one byte, so that a null result means only that memory ran out.
    void* block = LoadBuffer::Alloc(size > 0 ? size : 1);
    if (block == nullptr)
        return false;
    const bool read = stream->Read(block, size) == 1;
    const bool ok = read && ParsePayload(static_cast<const uint8_t*>(block), size);
    LoadBuffer::Free(block);
    return ok;
}

bool NodeClothController::LoadCloth(const char* fileName, bool useCache)
{
    VESK_ASSERT_TEXT(fileName != nullptr, "fileName != NULL");
    if (fileName == nullptr)
        return false;
    if (useCache)
    {
        ClothCache* cache = ClothCache::Get();
        if (cache == nullptr)
            return false;
        const ClothCache::Image image = cache->LoadCloth(fileName);
        if (image.Data == nullptr)
            return false;
        // LoadFromBuffer advances the pointer it is given, so it gets a local copy and the cache's
        // image description stays unchanged.
        const uint8_t* cursor = image.Data;
        return LoadFromBuffer(&cursor, image.Size);
    }
    if (!VFS_IsSafeName(fileName))
    {
        LogWarning("WARNING: Cloth: <%s> is not a name inside the data roots", fileName);
        return false;
    }
    char resolved[512];
    ResolvePathToBuffer(fileName, resolved, sizeof(resolved));
    IFileStream* stream = VFS_OpenFile(resolved, VFS_OPEN_EXISTING);
    if (stream == nullptr)
        return false;
    const bool ok = LoadFromStream(stream);
    VFS_CloseFile(stream);
    return ok;
}

bool NodeClothController::Create(float mass, const void* vertices, uint32_t numVertexes,
                                 const uint16_t* indices, uint32_t numIndices)
{
    // Negating the comparison also refuses a mass that is not a number. The index pointer may be
    // null when there are fewer than three indices, because no triangle is formed then.
    if (!(mass > 0.0f) || numVertexes == 0 || vertices == nullptr || (numIndices >= 3 && indices == nullptr))
    {
        LogWarning("WARNING: Cloth: Create needs a mass above 0 and vertices (mass %g, %u vertices)",
                   double(mass), numVertexes);
        return false;
    }
    // Indices left over after the last full three are dropped: 7 indices make 2 triangles, and the
    // seventh is neither checked nor read.
    const uint32_t n = numVertexes, t = numIndices / 3;
    if (t > 0xFFFFu)
    {
        LogWarning("WARNING: Cloth: Create is given %u triangles; the adjacency holds 65535", t);
        return false;
    }
    for (uint32_t k = 0; k < 3 * t; ++k)
        if (indices[k] >= n)
        {
            LogWarning("WARNING: Cloth: Create is given the vertex index %u of %u vertices", indices[k], n);
            return false;
        }
    // Rounds up to an even count: 5 vertices get 6 records, 4 keep 4. The spare record stays
    // zeroed with a null configuration, so loops over the vertices must stop at m_NumVertexes, not
    // at the allocated number.
    const uint32_t numData = (n + 1u) & ~1u; // two records fill 128 bytes
    MeshArrays a;
    if (!a.Allocate(numData, n, t, 3 * t))
        return false;
    ReleaseContacts();
    ReleaseMesh();
    m_RenderVertexes = a.Render;
    m_VertexesData = a.Data;
    m_Configs = a.Configs;
    m_TriangleIndexes = a.Adjacency;
    m_Triangles = a.Triangles;
    m_FaceWeights = a.FaceWeights;
    m_NumVertexes = n;
    m_NumVertexDataAllocated = numData;
    m_NumTriangles = t;
    m_NumTriangleIndexes = 3 * t;

    std::memcpy(static_cast<void*>(m_RenderVertexes), vertices, sizeof(RenderVertex) * n);
    // An even share for a start: a mass of 2 over 4 vertices gives 0.5 each. Vertices that turn
    // out to belong to triangles get an area-weighted mass at the end; those in no triangle keep
    // this one.
    const float share = mass / float(n);
    for (uint32_t v = 0; v < n; ++v)
    {
        VertexData& d = m_VertexesData[v];
        std::memcpy(d.Position, m_RenderVertexes[v].Position, sizeof(float) * 3);
        d.pConfig = &m_Configs[v];
        VertexConfig& c = m_Configs[v];
        ClearConfig(c);
        std::memcpy(c.InitialPosLS, d.Position, sizeof(c.InitialPosLS));
        c.pRenderVertex = &m_RenderVertexes[v];
        c.Mass = share;
        c.InvMass = InverseMass(share, v);
        c.MaterialCoeff11 = m_Material.Coeff[ClothMaterial::COEFF_VERTEX];
    }
    m_Mass = mass;
    UpdateBoundingBox();

    float totalArea = 0.0f;
    for (uint32_t k = 0; k < t; ++k)
    {
        ClothTriangle& tri = m_Triangles[k];
        VertexConfig* c[3] = {&m_Configs[indices[3 * k]], &m_Configs[indices[3 * k + 1]],
                              &m_Configs[indices[3 * k + 2]]};
        const Vector3 pa = ClothV3(c[0]->pRenderVertex->Position), pb = ClothV3(c[1]->pRenderVertex->Position),
                      pc = ClothV3(c[2]->pRenderVertex->Position);
        const float la = (pb - pa).GetLength(), lb = (pc - pb).GetLength(), lc = (pa - pc).GetLength();
        // Heron's formula, from the three side lengths: sides 3, 4 and 5 give s = 6 and the root
        // of 6 x 3 x 2 x 1, an area of 6.
        const float s = 0.5f * (la + lb + lc);
        // Rounding may take a flat triangle's product below zero.
        tri.Area = std::sqrt(std::fmax(0.0f, s * (s - la) * (s - lb) * (s - lc)));
        totalArea += tri.Area;

        Vector3 n3(0.0f, 0.0f, 0.0f), t3(0.0f, 0.0f, 0.0f);
        for (VertexConfig* v : c)
        {
            n3 += ClothV3(v->pRenderVertex->Normal);
            t3 += ClothV3(v->pRenderVertex->Tangent);
        }
        n3 = n3 * 0.33333334f;
        t3 = t3 * 0.33333334f;
        if (n3.GetLength() > kEpsilon)
            n3.Normalize();
        if (t3.GetLength() > kEpsilon)
            t3.Normalize();
        Vector3 face = (pc - pa).Cross(pb - pa);
        if (face.GetLength() > kEpsilon)
            face.Normalize();
        // Makes the winding agree with the mean of the corner normals, using the same cross
        // product as the normal pass. Corners (0,0,0), (1,0,0), (0,1,0) give a face normal of -z;
        // if the vertex normals point to +z, the last two corners are swapped. This must precede
        // the edges below, since the tangent coefficients belong to the final corner order.
        if (face.Dot(n3) < 0.0f)
            std::swap(c[1], c[2]);
        tri.P1 = c[0];
        tri.P2 = c[1];
        tri.P3 = c[2];

        const Vector3 p1 = ClothV3(c[0]->pRenderVertex->Position);
        const Vector3 e1 = ClothV3(c[1]->pRenderVertex->Position) - p1,
                      e2 = ClothV3(c[2]->pRenderVertex->Position) - p1;
        const float le1 = e1.GetLength();
        const Vector3 u = le1 > kEpsilon ? e1 * (1.0f / le1) : e1;
        const Vector3 w = u.Cross(n3);
        // The mean tangent with its part along the normal removed, the same projection the normal
        // pass applies to each face.
        const Vector3 tp = n3.Cross(t3).Cross(n3);
        const float d = u.Dot(e1) * w.Dot(e2) - u.Dot(e2) * w.Dot(e1);
        // A degenerate triangle has no tangent direction of its own: its coefficients stay 0.
        if (std::fabs(d) > 0.0f && std::isfinite(d))
        {
            // Solves for A and B so that A x e1 + B x e2 matches the projected tangent along the
            // axes u and w. With e1 = (2,0,0), e2 = (0,1,0) and a tangent of (1,0,0), d is 2, A is
            // 0.5 and B is 0. The normal pass rebuilds the tangent from the moved edges with these
            // two numbers, so it follows the cloth as it deforms.
            tri.TangentA = (w.Dot(e2) * u.Dot(tp) - u.Dot(e2) * w.Dot(tp)) / d;
            tri.TangentB = (u.Dot(e1) * w.Dot(tp) - w.Dot(e1) * u.Dot(tp)) / d;
        }
        tri.pNext = tri.pPrev = nullptr;
    }

    // First of three steps that build the adjacency: count, assign ranges, fill. For indices 0,1,2
    // and 2,1,3 the counts are 1, 2, 2, 1. A triangle that repeats a vertex counts once for each
    // corner, and the fill step does the same.
    for (uint32_t k = 0; k < 3 * t; ++k)
        ++m_Configs[indices[k]].NumTriangles;
    for (uint32_t k = 0; k < t; ++k)
    {
        m_Triangles[k].pPrev = k > 0 ? &m_Triangles[k - 1] : nullptr;
        m_Triangles[k].pNext = k + 1 < t ? &m_Triangles[k + 1] : nullptr;
    }
    m_TriangleListHead = t > 0 ? &m_Triangles[0] : nullptr;

    // Each vertex's range of the adjacency list, in vertex order, filled in triangle order.
    uint32_t next = 0;
    for (uint32_t v = 0; v < n; ++v)
    {
        // The ranges follow one another: counts of 1, 2, 2, 1 start at 0, 1, 3 and 5. The count is
        // then set back to 0 to serve as the write position of the fill loop, which brings it up
        // to its old value.
        m_Configs[v].pTriangles = m_Configs[v].NumTriangles > 0 ? m_TriangleIndexes + next : nullptr;
        next += m_Configs[v].NumTriangles;
        m_Configs[v].NumTriangles = 0;
    }
    for (uint32_t k = 0; k < t; ++k)
        for (VertexConfig* c : {m_Triangles[k].P1, m_Triangles[k].P2, m_Triangles[k].P3})
            c->pTriangles[c->NumTriangles++] = uint16_t(k);

    for (uint32_t v = 0; v < n; ++v)
    {
        VertexConfig& c = m_Configs[v];
        c.Area = 0.0f;
        if (c.NumTriangles == 0)
            continue;
        float area = 0.0f;
        for (uint32_t k = 0; k < c.NumTriangles; ++k)
            area += m_Triangles[c.pTriangles[k]].Area;
        // Each triangle gives a third of its area to each corner. Two triangles of area 0.5
        // sharing an edge, with a mass of 3, give the shared vertices an area of 1/3 and a mass of
        // 1, and the other two 1/6 and 0.5, which adds up to 3 again.
        c.Area = area / 3.0f;
        // A cloth of no area keeps the even shares: there is nothing to weigh them by.
        if (totalArea > 0.0f)
        {
            c.Mass = c.Area * mass / totalArea;
            c.InvMass = InverseMass(c.Mass, v);
        }
    }
    // Needed before UpdateNormals, which returns without doing anything when there are triangles
    // but no corner table.
    PrepareNormalPass();
    UpdateNormals();
    return true;
}

void NodeClothController::PrepareNormalPass()
{
    // Both are reset first, so every early return leaves a consistent state: no corner table when
    // there is nothing to compute, or a corner table with summing through the adjacency lists.
    m_FaceCorners = nullptr;
    m_SumIntoVertices = false;
    if (m_NumTriangles == 0 || m_FaceWeights == nullptr || m_Configs == nullptr)
        return;
    const uint32_t n = m_NumVertexes, t = m_NumTriangles;
    float* const rows = ClothNormalRowsOf(m_FaceWeights);
    m_FaceCorners = ClothNormalCornersOf(m_FaceWeights, n, t);
    for (uint32_t k = 0; k < t; ++k)
    {
        const ClothTriangle& tri = m_Triangles[k];
        uint16_t* c = m_FaceCorners + 4 * size_t(k);
        // Subtracting the array's start turns a corner pointer into its vertex index, so the pass
        // can reach positions and sums without going through the configurations. The fourth entry
        // only pads each triangle to four indices.
        c[0] = uint16_t(tri.P1 - m_Configs);
        c[1] = uint16_t(tri.P2 - m_Configs);
        c[2] = uint16_t(tri.P3 - m_Configs);
        c[3] = 0;
    }
    // The frames may be summed straight into the vertices, triangle by triangle, when every
    // vertex's list names exactly its triangles, once a corner, in triangle order: the sums are then
    // the ones the lists give, added in the same order.
    std::vector<uint16_t> next(n, 0);
    for (uint32_t k = 0; k < t; ++k)
        for (int32_t j = 0; j < 3; ++j)
        {
            // The counter holds how much of this vertex's list has been matched so far. A list of
            // {1, 0} fails at triangle 0, because its first entry is 1; the pass then sums through
            // the lists, which works for any order.
            const uint16_t v = m_FaceCorners[4 * size_t(k) + size_t(j)];
            const VertexConfig& c = m_Configs[v];
            if (c.pTriangles == nullptr || next[v] >= c.NumTriangles || c.pTriangles[next[v]] != k)
                return;
            ++next[v];
        }
    // Catches lists that match so far but hold further entries, which direct summing would leave
    // out.
    for (uint32_t v = 0; v < n; ++v)
        if (next[v] != m_Configs[v].NumTriangles)
            return;
    // The vertices' sums start at 0; each normal pass leaves them so.
    std::memset(rows, 0, sizeof(float) * 8 * size_t(ClothNormalRows(n, 0)));
    // For each group of eight vertices, one more than the highest triangle touching it; the last
    // entry of a list is its highest, as the order was checked above. If the last entries are 4
    // and 9, the value is 10, and the wide pass may finish the group once triangles 0 to 9 are
    // summed. A group without triangles gets 0 and is ready at once.
    uint32_t* ready = ClothNormalReadyOf(m_FaceWeights, n, t);
    for (uint32_t group = 0; group < ClothNormalRows(n, 0) / 8; ++group)
    {
        ready[group] = 0;
        for (uint32_t v = 8 * group; v < 8 * group + 8 && v < n; ++v)
            if (m_Configs[v].NumTriangles > 0)
                ready[group] = std::max(
                    ready[group], uint32_t(m_Configs[v].pTriangles[m_Configs[v].NumTriangles - 1]) + 1u);
    }
    m_SumIntoVertices = true;
}

} // namespace Vesk
