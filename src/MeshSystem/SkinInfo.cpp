/*
 * Divides the groups of a skinned mesh by the bones their faces use and uploads the matrices of
 * one group's bones as vertex shader constants. The division comes from the own partition, from
 * D3DX or from stored data, and in each case ends in SetAttributes, which records one bone list
 * per group: attribute i belongs to mesh group i. The two builders also write new vertex and face
 * arrays and hand them, with the new groups, to the mesh through AdoptSplit. At draw time
 * SetBonePalette turns an attribute into matrices by way of BuildPalette, using one scratch buffer
 * shared by all instances and counted by its users. An attribute table therefore has to exist, and
 * agree with the mesh's groups, before palettes are set.
 */
#include "MeshSystem/SkinInfo.h"

#include "Animation/Skeleton.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Platform/d3dx/D3DXMesh.h"
#include "Platform/gpu/Device3D.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Vesk
{

namespace
{

// Scratch palette shared by the instances and by callers of SkinInfo_GetTempPaletteArray. It lives
// while the count below is above zero, and its contents last only until the next SetBonePalette.
// The count is a plain integer, so users are to be added and dropped from one thread at a time.
float* s_MatrixTemp = nullptr;
int32_t s_MatrixTempUsers = 0;
// Twelve floats per bone: three shader registers of four floats, as BuildPalette writes them.
constexpr size_t kTempPaletteFloats = size_t(SkinInfo::MAX_BONES_PALETTE) * 12;

void AddTempPaletteUser()
{
    // The first user makes the buffer; later users just raise the count. The trailing parentheses
    // set the floats to zero.
    if (s_MatrixTempUsers++ == 0)
    {
        VESK_MARK_ALLOCATION_SITE("SkinInfo");
        s_MatrixTemp = new float[kTempPaletteFloats]();
    }
}

void DropTempPaletteUser()
{
    // A drop without a matching add is ignored, which keeps the count from going negative and the
    // next first user from being missed.
    if (s_MatrixTempUsers <= 0)
        return;
    if (--s_MatrixTempUsers == 0)
    {
        VESK_DELETE_ARRAY("SkinInfo", s_MatrixTemp);
        s_MatrixTemp = nullptr;
    }
}

// Output arrays of the builders: raw blocks, freed by ClearTempBufferInfo.
uint8_t* NewArray(size_t bytes)
{
    // A request for zero bytes still gets a one-byte block, so a null result means failure to the
    // callers. Using bytes for every array lets Free delete them through one type.
    VESK_MARK_ALLOCATION_SITE("SkinInfo::RebuildMesh");
    return new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes];
}

// Takes influence k's slot out of a packed palette word: slot 0 is in bits 16 to 23, slot 1 in 8
// to 15, slot 2 in 0 to 7 and slot 3 in 24 to 31. The word 0x04010203 gives the slots 1, 2, 3, 4.
// The order has to agree with PackPaletteWord, because CheckAgainstGroups reads the stored words
// through this function.
int32_t Slot(uint32_t palette, int32_t k)
{
    static constexpr int kShift[4] = {16, 8, 0, 24};
    return int32_t((palette >> kShift[k]) & 0xFF);
}

void LogSplit(const Mesh& mesh, int32_t palette, int32_t groupsBefore, int32_t groupsAfter, int32_t verticesBefore,
              int32_t verticesAfter)
{
    // A split that changed neither count is not worth a message.
    if (groupsBefore == groupsAfter && verticesBefore == verticesAfter)
        return;
    LogPrintf("SkinInfo: Mesh <%s> splited, max joints per group (%d)", mesh.GetName(), palette);
    LogPrintf("SkinInfo: MeshGroups : %d -> %d", groupsBefore, groupsAfter);
    LogPrintf("SkinInfo: Vertices   : %d -> %d", verticesBefore, verticesAfter);
}

// The arrays of a rebuilt mesh of n vertices, filled vertex by vertex from the input.
struct OutputArrays
{
    // Plain owning pointers without a destructor: a filled set has to end in Store, which hands
    // the blocks on, or in Free. Elements are packed: 12 bytes for a position or normal, 16 for a
    // tangent, 8 for a texture coordinate and 6 for a face of three 16-bit indices.
    uint8_t* positions = nullptr;
    uint8_t* normals = nullptr;
    uint8_t* tangents = nullptr;
    uint8_t* tex[MESH_MAX_TEXCHANNELS] = {};
    uint8_t* weights = nullptr;
    uint8_t* faces = nullptr;

    // Optional arrays are made only where the input has them, so a null pointer here also tells
    // CopyVertex to skip that stream. On failure the blocks already made stay in place, and the
    // caller has to call Free.
    bool Allocate(const MeshInfo& in, int32_t vertices, int32_t faceCount)
    {
        const size_t n = size_t(vertices);
        positions = NewArray(n * 12);
        normals = in.NormalsPtr != nullptr ? NewArray(n * 12) : nullptr;
        tangents = in.TangentsPtr != nullptr ? NewArray(n * 16) : nullptr;
        for (int32_t c = 0; c < MESH_MAX_TEXCHANNELS; ++c)
            tex[c] = in.TexCoordsPtr[c] != nullptr ? NewArray(n * 8) : nullptr;
        weights = NewArray(n * sizeof(VertexWeight));
        faces = NewArray(size_t(faceCount) * 6);
        // Null is right for a stream the input lacks and a failure for one it has, so each
        // optional pointer is compared with its input rather than with null.
        bool ok = positions != nullptr && weights != nullptr && faces != nullptr &&
                  (normals != nullptr) == (in.NormalsPtr != nullptr) &&
                  (tangents != nullptr) == (in.TangentsPtr != nullptr);
        for (int32_t c = 0; c < MESH_MAX_TEXCHANNELS; ++c)
            ok = ok && (tex[c] != nullptr) == (in.TexCoordsPtr[c] != nullptr);
        return ok;
    }
    void Free()
    {
        // The texture channels are listed by hand, so this list has to follow
        // MESH_MAX_TEXCHANNELS.
        for (uint8_t* p : {positions, normals, tangents, tex[0], tex[1], tex[2], weights, faces})
            VESK_DELETE_ARRAY("SkinInfo::RebuildMesh", p);
        *this = OutputArrays();
    }
    // Copies the streams that do not depend on the partition. Weights are left out because their
    // palette word changes with the group the copy goes to.
    void CopyVertex(const MeshInfo& in, int32_t from, int32_t to)
    {
        const size_t f = size_t(from), t = size_t(to);
        std::memcpy(positions + t * 12, static_cast<const uint8_t*>(in.VerticesPtr) + f * 12, 12);
        if (normals != nullptr)
            std::memcpy(normals + t * 12, static_cast<const uint8_t*>(in.NormalsPtr) + f * 12, 12);
        if (tangents != nullptr)
            std::memcpy(tangents + t * 16, static_cast<const uint8_t*>(in.TangentsPtr) + f * 16, 16);
        for (int32_t c = 0; c < MESH_MAX_TEXCHANNELS; ++c)
            if (tex[c] != nullptr)
                std::memcpy(tex[c] + t * 8, static_cast<const uint8_t*>(in.TexCoordsPtr[c]) + f * 8, 8);
    }
    VertexWeight* Weights() { return reinterpret_cast<VertexWeight*>(weights); }
    // Passes ownership of the blocks to out and then empties this set, so a later Free cannot
    // delete them. Pointers already in out are overwritten without being freed.
    void Store(MeshInfo& out, int32_t vertices, int32_t faceCount)
    {
        out.NumVertices = vertices;
        out.NumFaces = faceCount;
        out.VerticesPtr = positions;
        out.NormalsPtr = normals;
        out.TangentsPtr = tangents;
        for (int32_t c = 0; c < MESH_MAX_TEXCHANNELS; ++c)
            out.TexCoordsPtr[c] = tex[c];
        out.VertexWeightsPtr = Weights();
        out.FacesPtr = faces;
        *this = OutputArrays();
    }
};

// A split's result becomes the mesh's: the output arrays, the new groups and vertex count.
void AdoptSplit(Mesh& mesh, OutputArrays& arrays, const MeshInfo& in, MeshInfo& out, int32_t vertices,
                Mesh::Group* groups, int32_t numGroups, int32_t palette)
{
    // Read before SetGroups replaces the count, for the log. This function is the point where a
    // builder starts to change the mesh, so it runs once nothing else can fail.
    const int32_t groupsBefore = mesh.m_NumMeshGroups;
    arrays.Store(out, vertices, in.NumFaces);
    out.NumBonesPerVertex = in.NumBonesPerVertex;
    mesh.SetGroups(groups, numGroups);
    LogSplit(mesh, palette, groupsBefore, mesh.m_NumMeshGroups, in.NumVertices, out.NumVertices);
    mesh.m_NumVertices = out.NumVertices;
}

// The faces of a group in an order that suits a small vertex cache (the group's own order when
// the platform's mesh cannot be made).
std::vector<uint32_t> CacheOrder(const MeshInfo& in, const Mesh::Group& group)
{
    // Starts as the group's own order, which is what every failure below returns.
    std::vector<uint32_t> order(size_t(group.NumFaces));
    for (uint32_t f = 0; f < order.size(); ++f)
        order[f] = f;
    const D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                      D3DDECL_END};
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXCreateMesh(uint32_t(group.NumFaces), uint32_t(group.NumVerts), D3DXMESH_SYSTEMMEM, decl,
                              nullptr, &mesh)))
        return order;
    void* vertices = nullptr;
    void* indices = nullptr;
    if (SUCCEEDED(mesh->LockVertexBuffer(0, &vertices)))
    {
        // Indices are relative to the group's first vertex, so the group's vertex range and its
        // faces copied as they are make a complete small mesh.
        std::memcpy(vertices, static_cast<const uint8_t*>(in.VerticesPtr) + size_t(group.m_FirstVertex) * 12,
                    size_t(group.NumVerts) * 12);
        mesh->UnlockVertexBuffer();
    }
    if (SUCCEEDED(mesh->LockIndexBuffer(0, &indices)))
    {
        std::memcpy(indices, static_cast<const uint8_t*>(in.FacesPtr) + size_t(group.m_FirstFace) * 6,
                    size_t(group.NumFaces) * 6);
        mesh->UnlockIndexBuffer();
    }
    std::vector<uint32_t> adjacency(size_t(group.NumFaces) * 3);
    std::vector<uint32_t> remap(size_t(group.NumFaces));
    // Without point representatives adjacency follows shared vertex indices, so vertices doubled
    // along a seam are not joined. The options reorder faces and leave vertices alone. The face
    // remap gives, for each new position, the old face: order[0] = 7 means that face 7 of the
    // group is drawn first.
    if (SUCCEEDED(mesh->ConvertPointRepsToAdjacency(nullptr, adjacency.data())) &&
        SUCCEEDED(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_DONOTSPLIT | D3DXMESHOPT_IGNOREVERTS,
                                        adjacency.data(), nullptr, remap.data(), nullptr)))
        order = remap;
    mesh->Release();
    return order;
}

// One run of a group's faces (in cache order) and the bones they use.
struct Partition
{
    // Covers the faces from first up to but not including end. A bone's position in the bones
    // vector is its palette slot, so the order in which bones are added matters.
    int32_t group = 0;
    int32_t first = 0; // into the group's face order
    int32_t end = 0;
    std::vector<uint16_t> bones;
};

} // namespace

// Counts the caller as a user, so each call needs its own SkinInfo_ReleaseTempPaletteArray. The
// buffer is the one SetBonePalette writes to, so values left in it do not survive a draw.
float* SkinInfo_GetTempPaletteArray()
{
    AddTempPaletteUser();
    return s_MatrixTemp;
}

void SkinInfo_ReleaseTempPaletteArray(float* tempArray)
{
    // A pointer that is not the shared buffer must not lower the count, or the buffer could go
    // while others still use it.
    if (tempArray == nullptr || tempArray != s_MatrixTemp)
    {
        LogPrintf("WARNING: SkinInfo_ReleaseTempPaletteArray() - not the shared palette");
        return;
    }
    DropTempPaletteUser();
}

// Being a user for its whole life, the object finds the buffer ready in SetBonePalette and need
// not allocate while drawing.
SkinInfo::SkinInfo()
{
    AddTempPaletteUser();
}

SkinInfo::~SkinInfo()
{
    DropTempPaletteUser();
    VESK_DELETE_ARRAY("SkinInfo::~SkinInfo", m_BoneRemapID);
}

// Copies the ids into one block and gives each attribute a pointer to its run in it. Counts {3, 2}
// over five ids start the runs at 0 and 3. Callers guarantee that the counts add up to numIds and
// that numAttributes does not exceed MAX_NUM_ATTRIBUTES, since neither is tested here.
bool SkinInfo::SetAttributes(const uint16_t* ids, int32_t numIds, const int32_t* counts, int32_t numAttributes)
{
    // The old table goes first, so a failed allocation leaves zero attributes rather than runs
    // into a deleted block.
    VESK_DELETE_ARRAY("SkinInfo", m_BoneRemapID);
    m_BoneRemapID = nullptr;
    m_NumAttributes = 0;
    VESK_MARK_ALLOCATION_SITE("SkinInfo");
    m_BoneRemapID = new (std::nothrow) uint16_t[size_t(numIds > 0 ? numIds : 1)];
    if (m_BoneRemapID == nullptr)
        return false;
    if (numIds > 0)
        std::memcpy(m_BoneRemapID, ids, size_t(numIds) * 2);
    int32_t at = 0;
    for (int32_t a = 0; a < numAttributes; ++a)
    {
        m_Attributes[a].NumBones = counts[a];
        m_Attributes[a].BoneIds = m_BoneRemapID + at;
        at += counts[a];
    }
    m_NumAttributes = numAttributes;
    return true;
}

// Reads two 32-bit counts n and k, then n 16-bit bone ids, then k 32-bit bone counts. For n = 5
// and k = 2 that is 8 + 10 + 8 = 26 bytes; extra bytes after them are accepted. The present table
// is replaced only after every check has passed. Whether the attributes suit the mesh's groups is
// left to CheckAgainstGroups.
bool SkinInfo::Load(const uint8_t* data, size_t size, Mesh* mesh)
{
    const char* name = mesh != nullptr ? mesh->GetName() : "";
    int32_t n = 0, k = 0;
    if (data == nullptr || size < 8 || mesh == nullptr || mesh->m_Skeleton == nullptr)
    {
        LogPrintf("WARNING: SkinInfo::Load() - no partition data or no skeleton for <%s>", name);
        return false;
    }
    std::memcpy(&n, data, 4);
    std::memcpy(&k, data + 4, 4);
    // The subtraction cannot wrap because a size below 8 was refused above, and n and k are known
    // to be positive before they are widened to size_t.
    if (k <= 0 || k > MAX_NUM_ATTRIBUTES || n <= 0 || size_t(n) * 2 + size_t(k) * 4 > size - 8)
    {
        LogPrintf("WARNING: SkinInfo::Load() - %d attributes of %d bones do not fit the data of <%s>", k, n, name);
        return false;
    }
    std::vector<uint16_t> ids(static_cast<size_t>(n));
    std::vector<int32_t> counts(static_cast<size_t>(k));
    std::memcpy(ids.data(), data + 8, size_t(n) * 2);
    // Copied rather than read in place: with an odd n the counts do not start on a 4-byte
    // boundary, for example at offset 18 for n = 5.
    std::memcpy(counts.data(), data + 8 + size_t(n) * 2, size_t(k) * 4);
    int64_t sum = 0;
    for (int32_t c : counts)
    {
        if (c <= 0 || c > MAX_BONES_PALETTE)
        {
            LogPrintf("WARNING: SkinInfo::Load() - an attribute of %d bones in <%s>", c, name);
            return false;
        }
        sum += c;
    }
    // SetAttributes places the runs by adding up the counts, so a sum other than n would put runs
    // past the ids or leave ids unused.
    if (sum != n)
    {
        LogPrintf("WARNING: SkinInfo::Load() - attributes of %lld bones for %d ids in <%s>", (long long)sum, n, name);
        return false;
    }
    const int32_t bones = mesh->m_Skeleton->GetNumBones();
    for (uint16_t id : ids)
        if (id >= bones)
        {
            LogPrintf("WARNING: SkinInfo::Load() - bone %d of <%s> is not one of the skeleton's %d", id, name, bones);
            return false;
        }
    if (!SetAttributes(ids.data(), n, counts.data(), k))
        return false;
    m_Mesh = mesh;
    m_Skeleton = mesh->m_Skeleton;
    return true;
}

// Confirms that the palette words stored in the vertices stay inside the bone lists. It needs
// m_Mesh, which Load and the builders set on success.
bool SkinInfo::CheckAgainstGroups(const MeshInfo& info) const
{
    const Mesh* mesh = m_Mesh;
    if (mesh == nullptr || m_NumAttributes != mesh->m_NumMeshGroups || info.VertexWeightsPtr == nullptr)
    {
        LogPrintf("WARNING: Skin info of <%s> has %d attributes for %d groups", mesh != nullptr ? mesh->GetName() : "",
                  m_NumAttributes, mesh != nullptr ? mesh->m_NumMeshGroups : 0);
        return false;
    }
    const int32_t bpv = std::min(info.NumBonesPerVertex, MAX_VERTEX_WEIGHTS);
    for (int32_t g = 0; g < mesh->m_NumMeshGroups; ++g)
    {
        const Mesh::Group& group = mesh->m_MeshGroups[g];
        const Attribute& a = m_Attributes[g];
        for (int32_t v = group.m_FirstVertex; v < group.m_FirstVertex + group.NumVerts; ++v)
            for (int32_t k = 0; k < bpv; ++k)
                if (Slot(info.VertexWeightsPtr[v].palette, k) >= a.NumBones)
                {
                    LogPrintf("WARNING: Vertex %d of <%s> uses palette slot %d of an attribute of %d bones", v,
                              mesh->GetName(), Slot(info.VertexWeightsPtr[v].palette, k), a.NumBones);
                    return false;
                }
    }
    return true;
}

// Walks each group's faces and opens a new partition when the bones no longer fit, then writes one
// group per partition. Vertices used by several partitions are copied into each of them, so the
// mesh can grow. The mesh and out are changed only by AdoptSplit at the end; after a false result
// both are as before.
bool SkinInfo::Create(Mesh* mesh, const MeshInfo& in, MeshInfo& out, int32_t paletteSize)
{
    if (mesh == nullptr || mesh->m_Skeleton == nullptr || mesh->m_Skeleton->GetNumBones() <= 0 ||
        mesh->m_NumMeshGroups <= 0 || in.VertexWeightsPtr == nullptr || in.VerticesPtr == nullptr ||
        in.FacesPtr == nullptr)
        return false;
    const int32_t S = std::min(paletteSize, int32_t(MAX_BONES_PALETTE));
    const int32_t bones = mesh->m_Skeleton->GetNumBones();
    const int32_t bpv = std::min(in.NumBonesPerVertex, MAX_VERTEX_WEIGHTS);
    if (S <= 0 || bpv <= 0)
        return false;
    const VertexWeight* weights = in.VertexWeightsPtr;

    // Partitions: runs of each group's faces (in cache order) whose bones fit the palette.
    std::vector<std::vector<uint32_t>> orders(size_t(mesh->m_NumMeshGroups));
    std::vector<Partition> parts;
    // Marks the bones of the partition now open, so a lookup costs one read instead of a search
    // through its bones vector.
    std::vector<uint8_t> inPart(size_t(bones), 0);
    for (int32_t g = 0; g < mesh->m_NumMeshGroups; ++g)
    {
        const Mesh::Group& group = mesh->m_MeshGroups[g];
        orders[size_t(g)] = CacheOrder(in, group);
        const std::vector<uint32_t>& order = orders[size_t(g)];
        parts.push_back({g, 0, 0, {}});
        std::fill(inPart.begin(), inPart.end(), 0);
        for (int32_t i = 0; i < group.NumFaces; ++i)
        {
            const size_t face = size_t(group.m_FirstFace) + order[size_t(i)];
            // Room for three corners with four bones each.
            uint16_t need[12];
            int32_t numNeed = 0;
            for (int32_t c = 0; c < 3; ++c)
            {
                const int32_t v = group.m_FirstVertex + ReadIndex(in.FacesPtr, face * 3 + size_t(c));
                for (int32_t k = 0; k < bpv; ++k)
                {
                    const uint16_t b = weights[v].bone[k];
                    // The id is about to index inPart, and later slotOf, both sized by the
                    // skeleton's bone count.
                    if (b >= bones)
                    {
                        LogPrintf("WARNING: SkinInfo::Create() - bone %d of <%s> is not one of the skeleton's %d", b,
                                  mesh->GetName(), bones);
                        return false;
                    }
                    // Collects just the bones this face would add, each once, however many corners
                    // share them.
                    if (!inPart[b] && std::find(need, need + numNeed, b) == need + numNeed)
                        need[numNeed++] = b;
                }
            }
            if (numNeed > S)
            {
                LogPrintf("WARNING: SkinInfo::Create() - a face of <%s> needs %d bones, the palette holds %d",
                          mesh->GetName(), numNeed, S);
                return false;
            }
            // The face opens the next partition instead. With S = 4, bones {1, 2, 3} held and a
            // face using {1, 5, 6}, two new bones make five, so the partition ends before this
            // face. The bones are then gathered again from nothing, because bone 1 was left out as
            // already present and the new partition needs it too.
            if (int32_t(parts.back().bones.size()) + numNeed > S)
            {
                parts.back().end = i;
                parts.push_back({g, i, i, {}});
                std::fill(inPart.begin(), inPart.end(), 0);
                numNeed = 0;
                for (int32_t c = 0; c < 3; ++c)
                {
                    const int32_t v = group.m_FirstVertex + ReadIndex(in.FacesPtr, face * 3 + size_t(c));
                    for (int32_t k = 0; k < bpv; ++k)
                        if (std::find(need, need + numNeed, weights[v].bone[k]) == need + numNeed)
                            need[numNeed++] = weights[v].bone[k];
                }
            }
            for (int32_t b = 0; b < numNeed; ++b)
            {
                // Appending here fixes the slot: the first bone added gets slot 0, the next slot
                // 1.
                inPart[need[b]] = 1;
                parts.back().bones.push_back(need[b]);
            }
        }
        // Partitions do not cross groups, since a group has one material. A group without faces
        // still yields one empty partition.
        parts.back().end = group.NumFaces;
    }
    // m_Attributes is a fixed array and SetAttributes does not test its size, so the limit is
    // enforced here.
    if (int32_t(parts.size()) > MAX_NUM_ATTRIBUTES)
    {
        LogPrintf("WARNING: SkinInfo::Create() - <%s> needs %d groups of %d bones, at most %d are kept",
                  mesh->GetName(), int32_t(parts.size()), S, MAX_NUM_ATTRIBUTES);
        return false;
    }

    // Each partition becomes a group of the distinct vertices its faces use, in order of first
    // use, with faces local to it.
    std::vector<int32_t> slotOf(size_t(bones), -1);
    // Maps an old vertex to its index inside the partition being written, or -1 when not yet used
    // there.
    std::vector<int32_t> newOf(size_t(in.NumVertices), -1);
    std::vector<std::pair<int32_t, int32_t>> copies; // (old vertex, partition) in new order
    std::vector<uint16_t> faces(size_t(in.NumFaces) * 3);
    std::vector<Mesh::Group> groups(parts.size());
    // Runs on across partitions, so output faces lie group after group. The faces array is sized
    // by in.NumFaces, which the groups' face counts together must not exceed.
    int32_t faceAt = 0;
    for (size_t p = 0; p < parts.size(); ++p)
    {
        const Partition& part = parts[p];
        const Mesh::Group& source = mesh->m_MeshGroups[part.group];
        const std::vector<uint32_t>& order = orders[size_t(part.group)];
        Mesh::Group& ng = groups[p];
        ng.m_MaterialID = source.m_MaterialID;
        std::memcpy(ng.m_Center, source.m_Center, sizeof(ng.m_Center));
        ng.m_FirstVertex = int32_t(copies.size());
        ng.m_FirstFace = faceAt;
        ng.NumFaces = part.end - part.first;
        // Forgetting the previous partition's indices is what makes a shared vertex get a second
        // copy. Old vertex 7 used by partitions 0 and 1 enters copies as (7, 0) and (7, 1), and
        // each copy can then carry its own palette slots.
        std::fill(newOf.begin(), newOf.end(), -1);
        for (int32_t i = part.first; i < part.end; ++i, ++faceAt)
        {
            const size_t face = size_t(source.m_FirstFace) + order[size_t(i)];
            for (int32_t c = 0; c < 3; ++c)
            {
                const int32_t v = source.m_FirstVertex + ReadIndex(in.FacesPtr, face * 3 + size_t(c));
                if (newOf[size_t(v)] < 0)
                {
                    newOf[size_t(v)] = int32_t(copies.size()) - ng.m_FirstVertex;
                    copies.push_back({v, int32_t(p)});
                }
                // The index may be cut to 16 bits here, but the vertex limit below then refuses
                // the whole result before it is used.
                faces[size_t(faceAt) * 3 + size_t(c)] = uint16_t(newOf[size_t(v)]);
            }
        }
        ng.NumVerts = int32_t(copies.size()) - ng.m_FirstVertex;
    }
    if (copies.size() > 65535)
    {
        LogPrintf("WARNING: SkinInfo::Create() - <%s> grows past 65535 vertices", mesh->GetName());
        return false;
    }

    // Joined in partition order, the same order as the groups, which is what keeps attribute p
    // paired with group p.
    std::vector<uint16_t> ids;
    std::vector<int32_t> counts;
    for (const Partition& part : parts)
    {
        ids.insert(ids.end(), part.bones.begin(), part.bones.end());
        counts.push_back(int32_t(part.bones.size()));
    }
    OutputArrays arrays;
    VESK_MARK_ALLOCATION_SITE("SkinInfo::Create");
    auto* newGroups = new (std::nothrow) Mesh::Group[parts.size()];
    // SetAttributes stands last so that it runs after the other allocations have succeeded; if one
    // of those fails, the skin keeps its old table.
    if (newGroups == nullptr || !arrays.Allocate(in, int32_t(copies.size()), in.NumFaces) ||
        !SetAttributes(ids.data(), int32_t(ids.size()), counts.data(), int32_t(counts.size())))
    {
        arrays.Free();
        VESK_DELETE_ARRAY("SkinInfo::Create", newGroups);
        return false;
    }
    int32_t lastPart = -1;
    for (size_t n = 0; n < copies.size(); ++n)
    {
        const auto [v, p] = copies[n];
        // Copies are sorted by partition, so slotOf is refilled only when the partition changes.
        // Values left from an earlier partition do no harm, because the bones of a copied vertex
        // are all in its own partition's list.
        if (p != lastPart)
        {
            for (size_t s = 0; s < parts[size_t(p)].bones.size(); ++s)
                slotOf[parts[size_t(p)].bones[s]] = int32_t(s);
            lastPart = p;
        }
        arrays.CopyVertex(in, v, int32_t(n));
        // Weights and skeleton bone ids go over unchanged and just the palette word is new. In a
        // partition with bones {9, 4, 2}, a vertex on bones 4 and 9 gets slots 1 and 0; influences
        // beyond bpv get slot 0.
        VertexWeight w = weights[v];
        uint32_t slot[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < bpv; ++k)
            slot[k] = uint32_t(slotOf[w.bone[k]]);
        w.palette = PackPaletteWord(slot[0], slot[1], slot[2], slot[3]);
        arrays.Weights()[n] = w;
    }
    std::memcpy(arrays.faces, faces.data(), faces.size() * 2);
    std::copy(groups.begin(), groups.end(), newGroups);

    AdoptSplit(*mesh, arrays, in, out, int32_t(copies.size()), newGroups, int32_t(parts.size()), S);
    m_Mesh = mesh;
    m_Skeleton = mesh->m_Skeleton;
    m_PaletteSize = S;
    return true;
}

// Lets D3DX do the split: the skin and mesh are put into its objects, converted to an indexed
// blended mesh and read back into plain arrays. On a false result mesh and out are unchanged, so
// the same input can still go to Create. The attribute table may be gone by then, as it is filled
// before the last checks.
bool SkinInfo::CreateUsingD3DX(Mesh* mesh, const MeshInfo& in, MeshInfo& out, int32_t paletteSize)
{
    if (mesh == nullptr || mesh->m_Skeleton == nullptr || mesh->m_Skeleton->GetNumBones() <= 0 ||
        mesh->m_NumMeshGroups <= 0 || in.VertexWeightsPtr == nullptr)
        return false;
    // The platform's split carries positions, normals, one texture channel and tangents: a mesh
    // with more channels is left to the own partition, which keeps them.
    if (in.VerticesPtr == nullptr || in.NormalsPtr == nullptr || in.TexCoordsPtr[0] == nullptr ||
        in.TexCoordsPtr[1] != nullptr || in.FacesPtr == nullptr)
        return false;
    const int32_t S = std::min(paletteSize, int32_t(MAX_BONES_PALETTE));
    const int32_t bones = mesh->m_Skeleton->GetNumBones();
    const int32_t bpv = std::min(in.NumBonesPerVertex, MAX_VERTEX_WEIGHTS);
    const bool tangents = in.TangentsPtr != nullptr;
    if (S <= 0 || bpv <= 0)
        return false;
    const uint32_t numVertices = uint32_t(in.NumVertices);
    const uint32_t numFaces = uint32_t(in.NumFaces);

    std::vector<D3DVERTEXELEMENT9> decl = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0}};
    if (tangents)
        decl.push_back({0, 32, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0});
    decl.push_back(D3DDECL_END);
    // Position 12, normal 12 and coordinates 8 make 32 bytes; a tangent adds 16. The offsets in
    // the declaration and in the fill loop below have to match this.
    const uint32_t stride = tangents ? 48 : 32;

    ID3DXSkinInfo* skin = nullptr;
    if (FAILED(D3DXCreateSkinInfo(numVertices, decl.data(), uint32_t(bones), &skin)))
        return false;
    {
        // SetBoneInfluence takes a bone's complete vertex list in one call, so the per-vertex
        // weights are first turned around into per-bone lists. A vertex with 0.75 on bone 2 and
        // 0.25 on bone 7 enters both lists.
        std::vector<std::vector<uint32_t>> vertices(static_cast<size_t>(bones));
        std::vector<std::vector<float>> amounts(static_cast<size_t>(bones));
        for (uint32_t v = 0; v < numVertices; ++v)
            for (int32_t k = 0; k < bpv; ++k)
            {
                const uint16_t b = in.VertexWeightsPtr[v].bone[k];
                if (b >= bones)
                {
                    skin->Release();
                    return false;
                }
                vertices[b].push_back(v);
                amounts[b].push_back(in.VertexWeightsPtr[v].weight[k]);
            }
        // Bones that move no vertex are passed over and keep no influence.
        for (int32_t b = 0; b < bones; ++b)
            if (!vertices[size_t(b)].empty() &&
                FAILED(skin->SetBoneInfluence(uint32_t(b), uint32_t(vertices[size_t(b)].size()),
                                              vertices[size_t(b)].data(), amounts[size_t(b)].data())))
                LogPrintf("WARNING: Failed to set influences for bone %d %d", b, int32_t(vertices[size_t(b)].size()));
    }

    ID3DXMesh* source = nullptr;
    if (FAILED(D3DXCreateMesh(numFaces, numVertices, D3DXMESH_SYSTEMMEM, decl.data(), nullptr, &source)))
    {
        skin->Release();
        return false;
    }
    {
        void* vb = nullptr;
        void* ib = nullptr;
        uint32_t* attributes = nullptr;
        source->LockVertexBuffer(0, &vb);
        source->LockIndexBuffer(0, &ib);
        source->LockAttributeBuffer(0, &attributes);
        auto* dst = static_cast<uint8_t*>(vb);
        for (uint32_t v = 0; v < numVertices; ++v, dst += stride)
        {
            std::memcpy(dst, static_cast<const uint8_t*>(in.VerticesPtr) + size_t(v) * 12, 12);
            std::memcpy(dst + 12, static_cast<const uint8_t*>(in.NormalsPtr) + size_t(v) * 12, 12);
            std::memcpy(dst + 24, static_cast<const uint8_t*>(in.TexCoordsPtr[0]) + size_t(v) * 8, 8);
            if (tangents)
                std::memcpy(dst + 32, static_cast<const uint8_t*>(in.TangentsPtr) + size_t(v) * 16, 16);
        }
        auto* indices = static_cast<uint16_t*>(ib);
        for (int32_t g = 0; g < mesh->m_NumMeshGroups; ++g)
        {
            const Mesh::Group& group = mesh->m_MeshGroups[g];
            for (int32_t f = group.m_FirstFace; f < group.m_FirstFace + group.NumFaces; ++f)
            {
                // The D3DX mesh has one index space for all its groups, so group-local indices are
                // shifted by the group's first vertex: index 3 of a group starting at 100 becomes
                // 103.
                for (int32_t c = 0; c < 3; ++c)
                    indices[f * 3 + c] =
                        uint16_t(group.m_FirstVertex + ReadIndex(in.FacesPtr, size_t(f) * 3 + size_t(c)));
                // The material id serves as the attribute, and the bone combinations return it as
                // AttribId. Groups sharing a material are therefore one attribute to the
                // conversion.
                attributes[f] = group.m_MaterialID;
            }
        }
        source->UnlockAttributeBuffer();
        source->UnlockIndexBuffer();
        source->UnlockVertexBuffer();
    }

    std::vector<uint32_t> adjacency(size_t(numFaces) * 3);
    ID3DXMesh* result = nullptr;
    ID3DXBuffer* combinations = nullptr;
    uint32_t numCombinations = 0, maxInfluences = 0;
    HRESULT hr = source->ConvertPointRepsToAdjacency(nullptr, adjacency.data());
    if (SUCCEEDED(hr))
        hr = skin->ConvertToIndexedBlendedMesh(source, 0, uint32_t(S), adjacency.data(), nullptr, nullptr, nullptr,
                                               &maxInfluences, &numCombinations, &combinations, &result);
    // Both were inputs to the conversion and are released before its result is judged, so the
    // failure path below has less to clean up.
    source->Release();
    skin->Release();
    if (FAILED(hr) || result == nullptr)
    {
        LogPrintf("WARNING: Failed to convert skin info to index mesh 0x%X", uint32_t(hr));
        if (combinations != nullptr)
            combinations->Release();
        return false;
    }
    // Reordering for the vertex cache is an improvement and not a requirement, so a failure here
    // does not reject the result. It comes before the attribute table and the buffers are read,
    // since it moves faces and vertices.
    std::vector<uint32_t> resultAdjacency(size_t(numFaces) * 3);
    if (SUCCEEDED(result->ConvertPointRepsToAdjacency(nullptr, resultAdjacency.data())))
        result->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, resultAdjacency.data(), nullptr, nullptr, nullptr);

    // From here on failures clear this flag instead of returning, so that the releases at the end
    // run on every path.
    bool ok = true;
    // The result's layout: position, blend weights, blend indices, normal, coordinates (tangent).
    D3DVERTEXELEMENT9 outDecl[MAX_FVF_DECL_SIZE];
    result->GetDeclaration(outDecl);
    int32_t offPosition = -1, offWeights = -1, offIndices = -1, offNormal = -1, offTex = -1, offTangent = -1;
    int32_t storedWeights = 0;
    // Offsets are looked up by usage, because the conversion chooses the layout. Stream 0xFF marks
    // the end of the declaration.
    for (uint32_t e = 0; e < MAX_FVF_DECL_SIZE && outDecl[e].Stream != 0xFF; ++e)
    {
        const D3DVERTEXELEMENT9& el = outDecl[e];
        switch (el.Usage)
        {
        case D3DDECLUSAGE_POSITION:
            offPosition = el.Offset;
            break;
        case D3DDECLUSAGE_BLENDWEIGHT:
            offWeights = el.Offset;
            // The float types are numbered in sequence from FLOAT1, so FLOAT3 means three stored
            // weights.
            storedWeights = el.Type - D3DDECLTYPE_FLOAT1 + 1;
            break;
        case D3DDECLUSAGE_BLENDINDICES:
            offIndices = el.Offset;
            break;
        case D3DDECLUSAGE_NORMAL:
            offNormal = el.Offset;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            if (el.UsageIndex == 0)
                offTex = el.Offset;
            break;
        case D3DDECLUSAGE_TANGENT:
            offTangent = el.Offset;
            break;
        default:
            break;
        }
    }
    // A vertex stores one weight fewer than it has influences, hence one to three. A result
    // without a weight element, as for vertices on a single bone, is refused too.
    if (offPosition < 0 || offWeights < 0 || offIndices < 0 || offNormal < 0 || offTex < 0 ||
        (tangents && offTangent < 0) || storedWeights < 1 || storedWeights > 3)
    {
        LogPrintf("WARNING: Invalide output vertex declaration for skin info");
        ok = false;
    }
    // The face array is allocated for in.NumFaces, the vertex count is held to the same limit as
    // in Create, and m_Attributes bounds the number of groups.
    if (ok && (result->GetNumFaces() != numFaces || result->GetNumVertices() > 65535u ||
               numCombinations > uint32_t(MAX_NUM_ATTRIBUTES)))
    {
        if (numCombinations > uint32_t(MAX_NUM_ATTRIBUTES))
            LogPrintf("WARNING: Skin info of <%s> needs %u groups of %d bones, at most %d are kept", mesh->GetName(),
                      numCombinations, S, MAX_NUM_ATTRIBUTES);
        ok = false;
    }
    std::vector<D3DXATTRIBUTERANGE> ranges(numCombinations);
    uint32_t numRanges = numCombinations;
    if (ok && (FAILED(result->GetAttributeTable(ranges.data(), &numRanges)) || numRanges != numCombinations))
        ok = false;
    // Combination c and range c are read side by side below, which is right only if the ranges
    // come in the order of their ids, without gaps or empty ones.
    for (uint32_t r = 0; ok && r < numRanges; ++r)
        ok = ranges[r].AttribId == r && ranges[r].FaceCount > 0 && ranges[r].VertexCount > 0;

    const uint32_t newVertices = ok ? result->GetNumVertices() : 0;
    OutputArrays arrays;
    Mesh::Group* newGroups = nullptr;
    if (ok)
    {
        VESK_MARK_ALLOCATION_SITE("SkinInfo::CreateUsingD3DX");
        newGroups = new (std::nothrow) Mesh::Group[numCombinations];
        ok = newGroups != nullptr && arrays.Allocate(in, int32_t(newVertices), in.NumFaces);
    }
    if (ok)
    {
        auto* table = static_cast<D3DXBONECOMBINATION*>(combinations->GetBufferPointer());
        std::vector<uint16_t> ids;
        std::vector<int32_t> counts;
        for (uint32_t c = 0; c < numCombinations; ++c)
        {
            int32_t count = 0;
            // The id list ends at the first UNUSED32 or when it is full. With S = 4 and ids {7, 3,
            // UNUSED32, UNUSED32} the count is 2.
            while (count < S && table[c].BoneId[count] != UNUSED32)
                ids.push_back(uint16_t(table[c].BoneId[count++]));
            counts.push_back(count);
        }
        ok = SetAttributes(ids.data(), int32_t(ids.size()), counts.data(), int32_t(counts.size()));
        void* vb = nullptr;
        void* ib = nullptr;
        result->LockVertexBuffer(D3DLOCK_READONLY, &vb);
        result->LockIndexBuffer(D3DLOCK_READONLY, &ib);
        const uint8_t* src = static_cast<const uint8_t*>(vb);
        const uint32_t srcStride = result->GetNumBytesPerVertex();
        for (uint32_t c = 0; ok && c < numCombinations; ++c)
        {
            const D3DXATTRIBUTERANGE& range = ranges[c];
            Mesh::Group& g = newGroups[c];
            g.m_MaterialID = uint16_t(table[c].AttribId);
            g.m_FirstVertex = int32_t(range.VertexStart);
            g.NumVerts = int32_t(range.VertexCount);
            g.m_FirstFace = int32_t(range.FaceStart);
            g.NumFaces = int32_t(range.FaceCount);
            // The conversion knows nothing of group centres, so the centre comes from the first
            // old group with the same material.
            for (int32_t s = 0; s < mesh->m_NumMeshGroups; ++s)
                if (mesh->m_MeshGroups[s].m_MaterialID == g.m_MaterialID)
                {
                    std::memcpy(g.m_Center, mesh->m_MeshGroups[s].m_Center, sizeof(g.m_Center));
                    break;
                }
            const Attribute& attribute = m_Attributes[c];
            // Vertex v of the result is vertex v of the output, so no remapping is needed here.
            for (uint32_t v = range.VertexStart; v < range.VertexStart + range.VertexCount; ++v)
            {
                const uint8_t* s = src + size_t(v) * srcStride;
                std::memcpy(arrays.positions + size_t(v) * 12, s + offPosition, 12);
                std::memcpy(arrays.normals + size_t(v) * 12, s + offNormal, 12);
                std::memcpy(arrays.tex[0] + size_t(v) * 8, s + offTex, 8);
                if (tangents)
                    std::memcpy(arrays.tangents + size_t(v) * 16, s + offTangent, 16);
                VertexWeight w = {};
                float sum = 0.0f;
                // One influence is kept free for the implied weight. With bpv = 1 nothing is read
                // and the single weight becomes 1.
                const int32_t known = std::min(storedWeights, bpv - 1);
                for (int32_t k = 0; k < known; ++k)
                {
                    std::memcpy(&w.weight[k], s + offWeights + 4 * k, 4);
                    sum += w.weight[k];
                }
                // The weight that is not stored is what remains to 1: stored 0.5, 0.25 and 0.125
                // leave 0.125. Influences after it stay zero from the initialisation of w.
                w.weight[known] = 1.0f - sum;
                const uint8_t* slots = s + offIndices;
                for (int32_t k = 0; k < bpv; ++k)
                {
                    const int32_t slot = slots[k] < attribute.NumBones ? slots[k] : 0;
                    w.bone[k] = attribute.NumBones > 0 ? attribute.BoneIds[slot] : 0;
                }
                // The word carries slots in this group's palette, while w.bone carries skeleton
                // indices.
                w.palette = PackPaletteWord(slots[0], slots[1], slots[2], slots[3]);
                arrays.Weights()[v] = w;
            }
            auto* dstFaces = reinterpret_cast<uint16_t*>(arrays.faces);
            for (uint32_t f = range.FaceStart; f < range.FaceStart + range.FaceCount; ++f)
                for (uint32_t k = 0; k < 3; ++k)
                {
                    // Result indices count from the start of the whole mesh and groups want them
                    // local: with VertexStart 100, index 103 is stored as 3. An index outside the
                    // range has no local form, so the result is rejected.
                    const uint32_t index = result->Index(f, k);
                    if (index < range.VertexStart || index >= range.VertexStart + range.VertexCount)
                        ok = false;
                    dstFaces[f * 3 + k] = uint16_t(index - range.VertexStart);
                }
        }
        // The buffers are unlocked even if ok was cleared on the way, and before the mesh is
        // released.
        result->UnlockIndexBuffer();
        result->UnlockVertexBuffer();
    }
    if (combinations != nullptr)
        combinations->Release();
    result->Release();
    if (!ok)
    {
        // The mesh has not taken these blocks yet, so they are still freed here. The count is
        // zeroed because SetAttributes may already have replaced the table with one that matches
        // no group of the mesh.
        arrays.Free();
        VESK_DELETE_ARRAY("SkinInfo::CreateUsingD3DX", newGroups);
        m_NumAttributes = 0;
        return false;
    }
    AdoptSplit(*mesh, arrays, in, out, int32_t(newVertices), newGroups, int32_t(numCombinations), S);
    m_Mesh = mesh;
    m_Skeleton = mesh->m_Skeleton;
    m_PaletteSize = S;
    return true;
}

// Writes 12 floats per bone in slot order and returns the number of bones, or 0 for an unknown
// attribute or a context without matrices. The caller's buffer needs room for the attribute's
// bones, at most MAX_BONES_PALETTE of them. For slot 2, row 1, column 3 the target is 2 * 12 + 1 *
// 4 + 3 = 31, taken from m[3][1].
int32_t SkinInfo::BuildPalette(int32_t attribute, const SkeletonContext& context, float* out) const
{
    if (attribute < 0 || attribute >= m_NumAttributes || context.m_BonesTM == nullptr)
        return 0;
    const Attribute& a = m_Attributes[attribute];
    int32_t written = 0;
    for (int32_t i = 0; i < a.NumBones && i < MAX_BONES_PALETTE; ++i)
    {
        const uint16_t bone = a.BoneIds[i];
        // A bone the context has no matrix for gets the identity instead of being skipped;
        // skipping would shift the later bones into wrong slots.
        const Matrix4& m = bone < context.GetNumMatrices() ? context.m_BonesTM[bone] : Matrix4::IDENTITY;
        // Rows of the transpose: the first three columns of the bone matrix.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                out[size_t(written) * 12 + size_t(r) * 4 + size_t(c)] = m.m[c][r];
        ++written;
    }
    return written;
}

// Fills the shared buffer and sends it at once. The device copies the constants during the call,
// so the next group may overwrite the buffer. Three registers are used per bone: 20 bones fill 60
// registers from firstRegister on. With no bones written, the registers keep their earlier values.
void SkinInfo::SetBonePalette(uint32_t firstRegister, int32_t attribute, IDirect3DDevice9* device,
                              const SkeletonContext& context) const
{
    if (s_MatrixTemp == nullptr || device == nullptr)
        return;
    const int32_t bones = BuildPalette(attribute, context, s_MatrixTemp);
    if (bones > 0)
        device->SetVertexShaderConstantF(firstRegister, s_MatrixTemp, uint32_t(bones) * 3);
}

} // namespace Vesk
