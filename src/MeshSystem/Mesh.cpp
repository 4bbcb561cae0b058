/*
 * Turns the raw arrays of a model mesh into what the renderer draws, and manages the memory, locks
 * and references behind it. LoadBuffers drives the work: it checks the groups, settles the
 * skinning data, sets the flags, picks a vertex format, then makes the copies and the buffers.
 * Later steps read members that earlier ones set, so the order matters. Geometry ends up in the
 * render server's vertex and index bubbles or in memory owned by the mesh, and the flags record
 * which. The lock methods hide that difference from readers, and RebuildRenderBuffers makes new
 * buffers from what was kept in memory.
 */
#include "MeshSystem/Mesh.h"

#include "Animation/AnimationTrack.h"
#include "Animation/Skeleton.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "MeshSystem/SkeletonCollision.h"
#include "MeshSystem/SkinInfo.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexFormats.h"
#include "RenderSystem/VertexPool.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Vesk
{

namespace
{

// Marks a component the vertex format lacks. Zero cannot serve, since it is a valid offset within
// a vertex.
constexpr uint8_t kNoComponent = 0xFF;

// The formats whose vertices carry a colour, which model files do not hold: they are written
// white.
bool NeedsColour(uint32_t format)
{
    const VertexFormatInfo* info = GetVertexFormatInfo(format);
    if (info == nullptr)
        return false;
    for (uint32_t e = 0; e < info->numElements; ++e)
        if (info->elements[e].usage == D3DDECLUSAGE_COLOR)
            return true;
    return false;
}

// The 16-byte packed skinning of each vertex: up to three weights, then the low bytes of four
// bone indices. A bone the byte cannot name keeps its slot with weight 0.
void PackSkin(const VertexWeight* weights, int32_t count, int32_t bonesPerVertex, uint8_t* out)
{
    // The record has room for three weights, so a fourth bone keeps its index but not its weight.
    const int32_t used = bonesPerVertex < 3 ? bonesPerVertex : 3;
    for (int32_t v = 0; v < count; ++v, out += 16)
    {
        float w[3] = {0.0f, 0.0f, 0.0f};
        uint8_t b[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < bonesPerVertex && k < 4; ++k)
        {
            // Bone 300 would be stored as 300 - 256 = 44 and so name another bone; its weight of 0
            // stops that bone from having any influence.
            const uint16_t bone = weights[v].bone[k];
            b[k] = uint8_t(bone);
            if (k < used)
                w[k] = bone < 256 ? weights[v].weight[k] : 0.0f;
        }
        std::memcpy(out, w, 12);
        std::memcpy(out + 12, b, 4);
    }
}

// Returns null instead of throwing when memory runs out, so callers must test the result. Elements
// of plain types are left uninitialised.
template <class T> T* AllocArray(size_t count, const char* site)
{
    VESK_MARK_ALLOCATION_SITE(site);
    return new (std::nothrow) T[count];
}

} // namespace

int32_t MeshInfo::CountTexChannels() const
{
    // Counting stops at the first gap: with channels 0 and 2 present but 1 missing, the result is
    // 1.
    int32_t n = 0;
    while (n < MESH_MAX_TEXCHANNELS && TexCoordsPtr[n] != nullptr)
        ++n;
    return n;
}

void ClearTempBufferInfo(MeshInfo& output, const MeshInfo& input)
{
    // Frees an array only when it differs from the loader's, then points the output back at the
    // loader's. A second call therefore finds nothing left to free, which lets LoadBuffers call
    // this after each failed builder and again at the end. The counts in the output are left
    // alone.
    auto drop = [](const void*& out, const void* in) {
        if (out != nullptr && out != in)
            VESK_DELETE_ARRAY("ClearTempBufferInfo", static_cast<const uint8_t*>(out));
        out = in;
    };
    drop(output.VerticesPtr, input.VerticesPtr);
    drop(output.NormalsPtr, input.NormalsPtr);
    drop(output.TangentsPtr, input.TangentsPtr);
    drop(output.FacesPtr, input.FacesPtr);
    for (int32_t c = 0; c < MESH_MAX_TEXCHANNELS; ++c)
        drop(output.TexCoordsPtr[c], input.TexCoordsPtr[c]);
    // VertexWeightsPtr is a typed, non-const pointer and cannot bind to the lambda's const void*&,
    // so a local stands in for it and the member is set by hand.
    const void* weights = output.VertexWeightsPtr;
    drop(weights, input.VertexWeightsPtr);
    output.VertexWeightsPtr = input.VertexWeightsPtr;
}

// --- MeshVolume ---

namespace
{
// One count for the whole program, not one per volume. It is changed without a lock.
int32_t s_VolumeUsers = 0;
float* s_VolumeResources = nullptr;
} // namespace

MeshVolume::~MeshVolume()
{
    VESK_DELETE_ARRAY("MeshVolume::~MeshVolume", m_Data);
}

void MeshVolume::AddResourceRef()
{
    ++s_VolumeUsers;
}

void MeshVolume::DeleteAllResources()
{
    // Gives up one use; the shared array can go only once the count has fallen to zero or below.
    --s_VolumeUsers;
    if (s_VolumeUsers <= 0 && s_VolumeResources != nullptr)
    {
        VESK_DELETE_ARRAY("MeshVolume::DeleteAllResources", s_VolumeResources);
        s_VolumeResources = nullptr;
    }
}

int32_t MeshVolume::GetResourceRefs()
{
    return s_VolumeUsers;
}

// --- Mesh ---

Mesh::Mesh()
{
    // Replaces the zeros of the member initialiser, which would otherwise claim that every
    // component sits at offset 0.
    std::memset(m_ComponentOffsets, kNoComponent, sizeof(m_ComponentOffsets));
}

Mesh::~Mesh()
{
    // Must come first: it walks the groups to clear their render buffer pointers and unlocks the
    // bubbles before releasing them, so the groups still have to exist.
    DeleteRenderBuffers();
    // The kept position, normal, texture and skin pointers point into these two blocks and must
    // not be freed on their own.
    VESK_DELETE_ARRAY("Mesh::~Mesh", m_LocalVertices);
    VESK_DELETE_ARRAY("Mesh::~Mesh", m_KeptBlock);
    VESK_DELETE_ARRAY("Mesh::~Mesh", m_FaceMaterialID);
    VESK_DELETE_ARRAY("Mesh::~Mesh", m_MeshGroups);
    VESK_DELETE_ARRAY("Mesh::~Mesh", m_Faces);
    // Tracks and the skeleton are reference counted, so the mesh only gives up its reference; the
    // objects deleted below belong to it alone.
    for (AnimationTrack* track : {m_RotationTrack, m_PositionTrack, m_ScaleTrack})
        if (track != nullptr)
            track->Release();
    if (m_Skeleton != nullptr)
        m_Skeleton->Release();
    VESK_DELETE("Mesh::~Mesh", m_SkinInfo);
    VESK_DELETE("Mesh::~Mesh", m_SkeletonCollision);
    VESK_DELETE("Mesh::~Mesh", m_MeshVolume);
}

void Mesh::SetName(const char* name)
{
    SafeStrCopy(m_Name, name != nullptr ? name : "", kNameSize);
}

void Mesh::SetStatic(bool on)
{
    // Changes this one bit only. The animated flag depends on it but is not recomputed until
    // UpdateRestMatrix runs.
    if (on)
        m_Flags |= MESH_FLAG_STATIC;
    else
        m_Flags &= ~MESH_FLAG_STATIC;
}

void Mesh::UpdateRestMatrix()
{
    // Both flags are derived afresh on each call, so a track or scale that has since been removed
    // leaves no stale bit behind.
    m_Flags &= ~(MESH_FLAG_ANIMATED | MESH_FLAG_SCALED);
    // Having tracks is not enough to count as animated: the mesh must also be non-static, which a
    // new mesh is not, and have no skeleton.
    const bool tracks = m_RotationTrack != nullptr || m_PositionTrack != nullptr || m_ScaleTrack != nullptr;
    if (tracks && !IsStatic() && m_Skeleton == nullptr)
        m_Flags |= MESH_FLAG_ANIMATED;
    m_Rotation.ToMatrix(m_RestMatrix);
    const float scale[3] = {m_Scale.x, m_Scale.y, m_Scale.z};
    // Each column takes one scale component: a scale of (2, 1, 1) doubles m[0][0], m[1][0] and
    // m[2][0].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_RestMatrix.m[r][c] *= scale[c];
    m_RestMatrix.SetTranslationPart(m_Position);
    // The tolerance affects the flag alone. A scale of 1.00005 is not reported as scaled, though
    // the matrix still carries it.
    for (float s : scale)
        if (s > 1.0001f || s < 0.9999f)
            m_Flags |= MESH_FLAG_SCALED;
    // A scale track can move away from 1 at any key, so the flag is set whatever the rest scale
    // is.
    if (m_ScaleTrack != nullptr)
        m_Flags |= MESH_FLAG_SCALED;
}

int32_t Mesh::GetVertexFormat(const MeshInfo& info) const
{
    // Chooses by texture channels, then normals, bones and tangents. One channel with normals,
    // three bones and no tangents gives 11; the same mesh without weights gives 1. Tangents count
    // only when MESH_FLAG_TANGENTS is set, so the flags must be up to date before the call.
    const int32_t channels = info.CountTexChannels();
    const bool normals = info.NormalsPtr != nullptr;
    const bool skinned = info.VertexWeightsPtr != nullptr && info.NumBonesPerVertex >= 1;
    const bool tangents = info.TangentsPtr != nullptr && (m_Flags & MESH_FLAG_TANGENTS) != 0;
    bool skinning = false;
    if (channels == 0)
        return 9;
    if (channels == 1)
    {
        if (!normals)
            return 2;
        if (!skinned)
            return tangents ? 16 : 1;
        // From here, combinations without a format fall through to the warnings: one bone, four
        // bones with tangents, or any skinned mesh with two channels.
        skinning = true;
        switch (info.NumBonesPerVertex)
        {
        case 2:
            return tangents ? 18 : 12;
        case 3:
            return tangents ? 20 : 11;
        case 4:
            if (!tangents)
                return 10;
            break;
        default:
            break;
        }
    }
    else if (channels == 2)
    {
        if (!normals)
            return 5;
        if (!skinned)
            return tangents ? 17 : 3;
        skinning = true;
    }
    if (skinning)
        LogPrintf("WARNING: Mesh::GetVertexFormat() - no skinned format for %d channels and %d bones (mesh <%s>)",
                  channels, info.NumBonesPerVertex, m_Name);
    LogPrintf("Mesh::GetVertexFormat() -> Too many texture channels..");
    return int32_t(kNoVertexFormat);
}

bool Mesh::CheckGroups(const void* faces) const
{
    int32_t vertices = 0, faceCount = 0;
    for (int32_t g = 0; g < m_NumMeshGroups; ++g)
    {
        const Group& group = m_MeshGroups[g];
        // Groups must be non-empty and follow each other without gaps. In a mesh of 100 vertices,
        // a first group of 60 forces the second to start at 60 with at most 40. Comparing with
        // what remains, rather than adding first and count, avoids overflow on bad input. Vertices
        // or faces left over after the last group are accepted.
        if (group.NumVerts <= 0 || group.NumFaces <= 0 || group.m_FirstVertex != vertices ||
            group.m_FirstFace != faceCount || group.NumVerts > m_NumVertices - vertices ||
            group.NumFaces > m_NumFaces - faceCount)
        {
            LogPrintf("WARNING: Mesh group %d of <%s> (%d vertices from %d, %d faces from %d) lies outside the "
                      "mesh's %d vertices and %d faces",
                      g, m_Name, group.NumVerts, group.m_FirstVertex, group.NumFaces, group.m_FirstFace,
                      m_NumVertices, m_NumFaces);
            return false;
        }
        vertices += group.NumVerts;
        faceCount += group.NumFaces;
        // With null faces only the ranges are checked, not the indices.
        if (faces == nullptr)
            continue;
        for (int32_t i = group.m_FirstFace * 3; i < (group.m_FirstFace + group.NumFaces) * 3; ++i)
        {
            const uint16_t index = ReadIndex(faces, size_t(i));
            // Indices are relative to the group, so the limit is the group's vertex count and not
            // the mesh's.
            if (index >= group.NumVerts)
            {
                LogPrintf("WARNING: Face %d of <%s> names vertex %d of a group of %d", i / 3, m_Name, index,
                          group.NumVerts);
                return false;
            }
        }
    }
    return true;
}

void Mesh::SetGroups(Group* groups, int32_t count)
{
    // Passing the current array again only changes the count; any other array replaces the old
    // one, which is freed. Null leaves the mesh with no groups.
    if (groups != m_MeshGroups)
        VESK_DELETE_ARRAY("Mesh::SetGroups", m_MeshGroups);
    m_MeshGroups = groups;
    m_NumMeshGroups = groups != nullptr ? count : 0;
}

void Mesh::SetComponentOffsets()
{
    std::memset(m_ComponentOffsets, kNoComponent, sizeof(m_ComponentOffsets));
    const VertexFormatInfo* info = GetVertexFormatInfo(m_VertexFormat);
    // An unknown format leaves a stride of 0 and every component marked absent.
    m_Stride = info != nullptr ? uint8_t(info->size) : 0;
    if (info == nullptr)
        return;
    for (uint32_t e = 0; e < info->numElements; ++e)
    {
        const VertexFormatElement& el = info->elements[e];
        switch (el.usage)
        {
        case D3DDECLUSAGE_POSITION:
            m_ComponentOffsets[MESH_COMPONENT_POSITION] = el.offset;
            break;
        case D3DDECLUSAGE_NORMAL:
            m_ComponentOffsets[MESH_COMPONENT_NORMAL] = el.offset;
            break;
        case D3DDECLUSAGE_TANGENT:
            m_ComponentOffsets[MESH_COMPONENT_TANGENT] = el.offset;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            // The table has three texture slots. Index 3 would land on 3 + 3 = 6, the slot of the
            // blend indices.
            if (el.usageIndex < 3)
                m_ComponentOffsets[MESH_COMPONENT_TEXCOORD0 + el.usageIndex] = el.offset;
            break;
        case D3DDECLUSAGE_BLENDINDICES:
            m_ComponentOffsets[MESH_COMPONENT_BLENDINDICES] = el.offset;
            break;
        default:
            break;
        }
    }
}

namespace
{

// The interleaver's sources for the arrays of a mesh (colour: white, when the format needs it).
struct Sources
{
    // The set is given the address of the white array, so both are members and live equally long.
    VertexSourceSet set;
    std::vector<uint32_t> white;

    Sources(const MeshInfo& info, uint32_t format, bool weights)
    {
        set.SetSource(VS_POSITION, info.VerticesPtr);
        set.SetSource(VS_NORMAL, info.NormalsPtr);
        set.SetSource(VS_TANGENT, info.TangentsPtr);
        for (int32_t c = 0; c < MESH_MAX_TEXCHANNELS; ++c)
            set.SetSource(VS_TEXCOORD0 + c, info.TexCoordsPtr[c]);
        // Weights are offered only when the caller has skinning data; without it the format chosen
        // by LoadBuffers is an unskinned one.
        if (weights)
            set.SetSource(VS_WEIGHTS, info.VertexWeightsPtr);
        if (NeedsColour(format))
        {
            // One 32-bit colour per vertex, filled before its address is taken because assign may
            // move the storage.
            white.assign(size_t(info.NumVertices), 0xFFFFFFFFu);
            set.SetSource(VS_COLOR, white.data());
        }
    }
};

} // namespace

bool Mesh::KeepCopies(const MeshInfo& info, uint32_t loadFlags)
{
    const size_t n = size_t(m_NumVertices);
    // The processor skins the mesh when it has a skeleton and weights but no skinning data could
    // be built.
    const bool softwareSkin = m_Skeleton != nullptr && m_SkinInfo == nullptr && info.VertexWeightsPtr != nullptr &&
                              info.NumBonesPerVertex > 0;
    // The kept pointers lead into these blocks, so they are cleared together with them; otherwise
    // LockVertices could return freed memory after a reload.
    VESK_DELETE_ARRAY("Mesh::LoadBuffers", m_KeptBlock);
    VESK_DELETE_ARRAY("Mesh::LoadBuffers", m_LocalVertices);
    m_KeptPositions = m_KeptNormals = nullptr;
    m_KeptTexCoords = nullptr;
    m_KeptSkin = nullptr;
    if (m_Flags & MESH_FLAG_VERTEX_BUFFER)
    {
        const bool positions = (loadFlags & MESHLOAD_KEEP_POSITIONS) != 0;
        const bool normals = (loadFlags & MESHLOAD_KEEP_NORMALS) && info.NormalsPtr != nullptr;
        const bool tex = (loadFlags & MESHLOAD_KEEP_TEXCOORDS) && info.TexCoordsPtr[0] != nullptr;
        // A packed record holds three weights, so vertices with four bones are not kept on this
        // path.
        const bool skin = (loadFlags & MESHLOAD_KEEP_SKIN) && info.VertexWeightsPtr != nullptr &&
                          info.NumBonesPerVertex > 0 && info.NumBonesPerVertex <= 3;
        // All copies share one block, in the order positions, normals, texture coordinates, skin.
        // For 100 vertices with positions and texture coordinates that is 100 * (12 + 8) = 2000
        // bytes, with the texture coordinates starting at byte 1200.
        const size_t bytes = n * ((positions ? 12 : 0) + (normals ? 12 : 0) + (tex ? 8 : 0) + (skin ? 16 : 0));
        m_Flags &= ~MESH_FLAG_INTERLEAVED;
        if (bytes == 0)
            return true;
        m_KeptBlock = AllocArray<uint8_t>(bytes, "Mesh::LoadBuffers");
        if (m_KeptBlock == nullptr)
            return false;
        uint8_t* p = m_KeptBlock;
        if (positions)
        {
            std::memcpy(p, info.VerticesPtr, n * 12);
            m_KeptPositions = reinterpret_cast<Vector3*>(p);
            p += n * 12;
        }
        if (normals)
        {
            std::memcpy(p, info.NormalsPtr, n * 12);
            m_KeptNormals = reinterpret_cast<Vector3*>(p);
            p += n * 12;
        }
        if (tex)
        {
            std::memcpy(p, info.TexCoordsPtr[0], n * 8);
            m_KeptTexCoords = reinterpret_cast<float*>(p);
            p += n * 8;
        }
        if (skin)
        {
            PackSkin(info.VertexWeightsPtr, m_NumVertices, info.NumBonesPerVertex, p);
            m_KeptSkin = p;
        }
        return true;
    }
    // Vertices in memory, interleaved in the mesh's format; a mesh skinned on the processor keeps
    // its packed skinning behind them.
    const size_t vertexBytes = n * m_Stride;
    // With a stride of 32 and 100 vertices, the packed skin starts at byte 3200 and the block is
    // 4800 bytes long.
    m_LocalVertices = AllocArray<uint8_t>(vertexBytes + (softwareSkin ? n * 16 : 0), "Mesh::LoadBuffers");
    if (m_LocalVertices == nullptr)
        return false;
    Sources sources(info, m_VertexFormat, m_SkinInfo != nullptr);
    if (!FillVertices(sources.set, nullptr, m_LocalVertices, m_VertexFormat, uint32_t(n)))
        return false;
    if (softwareSkin)
    {
        m_KeptSkin = m_LocalVertices + vertexBytes;
        PackSkin(info.VertexWeightsPtr, m_NumVertices, info.NumBonesPerVertex, m_KeptSkin);
    }
    m_Flags |= MESH_FLAG_INTERLEAVED;
    return true;
}

bool Mesh::LoadBuffers(const MeshInfo& info, uint32_t loadFlags)
{
    // A node without geometry is not an error: nothing is changed and the load counts as
    // successful.
    if (m_NumMeshGroups <= 0 || info.NumVertices <= 0 || info.NumFaces <= 0)
        return true;
    if (info.VerticesPtr == nullptr || info.FacesPtr == nullptr)
    {
        LogPrintf("WARNING: Mesh <%s> has no %s", m_Name, info.VerticesPtr == nullptr ? "vertices" : "faces");
        return false;
    }
    // CheckGroups measures against m_NumVertices and m_NumFaces, so the caller must have set these
    // and the groups before the load.
    if (!CheckGroups(info.FacesPtr))
        return false;
    // Required even for a load into memory only.
    if (g_pRenderSg == nullptr)
    {
        LogPrintf("WARNING: Mesh <%s> needs the render server for its buffers", m_Name);
        return false;
    }

    // Skinning data: a loaded partition that does not fit the groups is dropped for the own one.
    MeshInfo out = info;
    // From here on, out describes the data to use. It starts as the loader's arrays, and a
    // skinning builder may replace some of them with arrays of its own.
    const bool weights = info.VertexWeightsPtr != nullptr && info.NumBonesPerVertex > 0;
    if (m_Skeleton != nullptr && weights)
    {
        if (m_SkinInfo != nullptr && !m_SkinInfo->CheckAgainstGroups(info))
        {
            VESK_DELETE("Mesh::LoadBuffers", m_SkinInfo);
            m_SkinInfo = nullptr;
        }
        if (m_SkinInfo == nullptr)
        {
            const int32_t palette = int32_t(g_pRenderSg->GetBonesPaletteSize());
            VESK_MARK_ALLOCATION_SITE("Mesh::LoadBuffers");
            m_SkinInfo = new SkinInfo;
            // Two builders are tried in turn. A failed one may have left arrays in out, so these
            // are freed first and the next attempt starts from the loader's data. If both fail,
            // m_SkinInfo stays null and the mesh is skinned on the processor.
            bool built = m_SkinInfo->CreateUsingD3DX(this, info, out, palette);
            if (!built)
            {
                ClearTempBufferInfo(out, info);
                built = m_SkinInfo->Create(this, info, out, palette);
            }
            if (!built)
            {
                ClearTempBufferInfo(out, info);
                LogPrintf("WARNING: Failed to create SkinInfo for <%s>", m_Name);
                VESK_DELETE("Mesh::LoadBuffers", m_SkinInfo);
                m_SkinInfo = nullptr;
            }
        }
    }
    else if (m_SkinInfo != nullptr)
    {
        // Without a skeleton or weights, skinning data from before has nothing to act on.
        VESK_DELETE("Mesh::LoadBuffers", m_SkinInfo);
        m_SkinInfo = nullptr;
    }

    // The counts come from out, since a builder may have changed them.
    m_NumVertices = out.NumVertices;
    m_NumFaces = out.NumFaces;
    m_BonesPerVertex = uint16_t(weights ? out.NumBonesPerVertex : 0);
    m_NumTexChannels = out.CountTexChannels();

    // Cleared first so that a reload does not inherit the storage choice of the previous one.
    // GetVertexFormat and KeepCopies both read the bits set below, so these must be settled before
    // either is called.
    m_Flags &= ~(MESH_FLAG_VERTEX_BUFFER | MESH_FLAG_MEMORY_VERTICES | MESH_FLAG_INDEX_BUFFER |
                 MESH_FLAG_MEMORY_INDICES | MESH_FLAG_TANGENTS | MESH_FLAG_INTERLEAVED);
    if (loadFlags & MESHLOAD_MEMORY)
        m_Flags |= MESH_FLAG_MEMORY_VERTICES | MESH_FLAG_MEMORY_INDICES;
    else if (m_Skeleton != nullptr && m_SkinInfo == nullptr && weights)
        // Skinned on the processor each frame: vertices and faces stay in memory. The faces too:
        // without a vertex bubble there is no index bubble, and the render buffers must index a
        // face copy of their own rather than the file's, which is freed after the load.
        m_Flags |= MESH_FLAG_MEMORY_VERTICES | MESH_FLAG_MEMORY_INDICES;
    else
        m_Flags |= MESH_FLAG_VERTEX_BUFFER | MESH_FLAG_INDEX_BUFFER;
    if (loadFlags & MESHLOAD_TANGENTS)
        m_Flags |= MESH_FLAG_TANGENTS;

    // The format: vertex weights count only when the vertex shader blends them.
    MeshInfo formatInfo = out;
    if (m_SkinInfo == nullptr)
    {
        formatInfo.VertexWeightsPtr = nullptr;
        formatInfo.NumBonesPerVertex = 0;
    }
    const int32_t format = GetVertexFormat(formatInfo);
    // Tested before the value is narrowed to a byte, which could not hold kNoVertexFormat.
    if (format == int32_t(kNoVertexFormat))
    {
        LogPrintf("Mesh::Can't find vertex format for mesh <%s>", m_Name);
        ClearTempBufferInfo(out, info);
        return false;
    }
    m_VertexFormat = uint8_t(format);
    // Sets m_Stride, which KeepCopies needs to size the vertex memory and CreateDeviceBuffers to
    // make the vertex bubble.
    SetComponentOffsets();

    bool ok = KeepCopies(out, loadFlags);
    // Without an index bubble the faces are kept even if not asked for, as the render buffers then
    // draw from them. Three 16-bit indices make 6 bytes per face.
    if (ok && ((loadFlags & MESHLOAD_KEEP_FACES) || !(m_Flags & MESH_FLAG_INDEX_BUFFER)))
    {
        VESK_DELETE_ARRAY("Mesh::LoadBuffers", m_Faces);
        m_Faces = AllocArray<uint16_t>(size_t(m_NumFaces) * 3, "Mesh::LoadBuffers");
        ok = m_Faces != nullptr;
        if (ok)
            std::memcpy(m_Faces, out.FacesPtr, size_t(m_NumFaces) * 6);
    }
    // Comes after the copies because the group buffers may point into m_LocalVertices and m_Faces.
    if (ok && !(loadFlags & MESHLOAD_NO_BUFFERS))
    {
        Sources sources(out, m_VertexFormat, m_SkinInfo != nullptr);
        ok = CreateDeviceBuffers(sources.set, out.FacesPtr) && CreateGroupBuffers();
    }
    // Only now has everything been copied out of the builder's arrays, so they can go. The
    // loader's own arrays are left to their owner.
    ClearTempBufferInfo(out, info);
    return ok;
}

bool Mesh::CreateDeviceBuffers(const VertexSourceSet& sources, const void* faces)
{
    RenderServer* rs = g_pRenderSg;
    // The streams are unbound before DeleteRenderBuffers releases the old bubbles.
    rs->SetStreamSource(0, nullptr, 0, 0);
    rs->SetIndices(nullptr);
    if (m_RenderBuffers != nullptr)
        LogPrintf("WARNING: Mesh <%s> already has render buffers", m_Name);
    DeleteRenderBuffers();
    // A mesh in memory needs no bubbles. CreateGroupBuffers sees the null m_VertexBuffer and uses
    // the local vertices instead.
    if (!(m_Flags & MESH_FLAG_VERTEX_BUFFER))
        return true;
    m_VertexBuffer = rs->NewVertexBubble(RenderServer::BUBBLE_STATIC_GROW, m_Stride, uint32_t(m_NumVertices));
    if (m_VertexBuffer == nullptr)
    {
        LogPrintf("WARNING: Failed to create vertex buffer for mesh <%s>", m_Name);
        return false;
    }
    // On a failure from here on, the bubbles already made stay with the mesh until
    // DeleteRenderBuffers releases them.
    if (!FillVertices(sources, m_VertexBuffer, nullptr, m_VertexFormat, uint32_t(m_NumVertices)))
        return false;
    if (!(m_Flags & MESH_FLAG_INDEX_BUFFER))
        return true;
    const uint32_t indices = uint32_t(m_NumFaces) * 3;
    m_IndexBuffer = rs->NewIndexBubble(RenderServer::BUBBLE_STATIC_GROW, indices);
    IndexPool* pool = m_IndexBuffer != nullptr ? m_IndexBuffer->GetIndexPool() : nullptr;
    // A null destination covers three failures at once: no bubble, no pool, or a lock that was
    // refused.
    uint16_t* dst = pool != nullptr ? pool->LockBubble(m_IndexBuffer, false) : nullptr;
    if (dst == nullptr)
    {
        LogPrintf("WARNING: Failed to create index buffer for mesh <%s>", m_Name);
        return false;
    }
    // Copied unchanged: the indices stay relative to their group, and each render buffer is given
    // its group's first vertex.
    std::memcpy(dst, faces, size_t(indices) * 2);
    pool->UnlockBubble(m_IndexBuffer);
    return true;
}

bool Mesh::CreateGroupBuffers()
{
    RenderServer* rs = g_pRenderSg;
    // Overwrites the pointer, so an earlier array must already have been deleted, as
    // CreateDeviceBuffers does.
    m_RenderBuffers = AllocArray<RenderableBuffer>(size_t(m_NumMeshGroups), "Mesh::CreateGroupBuffers");
    if (m_RenderBuffers == nullptr)
        return false;
    for (int32_t g = 0; g < m_NumMeshGroups; ++g)
    {
        Group& group = m_MeshGroups[g];
        RenderableBuffer& rb = m_RenderBuffers[g];
        const int32_t indices = group.NumFaces * 3;
        bool made;
        // Each group is a window onto the shared bubbles. After a first group of 60 vertices and
        // 20 faces, a second one of 40 vertices and 10 faces starts at vertex 60 and index 20 * 3
        // = 60, with 30 indices.
        if (m_VertexBuffer != nullptr)
            made = rs->NewRenderBufferEx(0, m_VertexFormat, m_VertexBuffer, m_IndexBuffer,
                                         uint32_t(group.m_FirstVertex), uint32_t(group.m_FirstFace) * 3,
                                         uint32_t(group.NumVerts), indices, &rb, 1);
        else
        {
            made = rs->NewRenderBufferEx(0, m_VertexFormat, uint32_t(group.NumVerts), indices, &rb, 1);
            // In memory the window is a byte address: the group's first vertex times the stride.
            if (made && m_LocalVertices != nullptr)
                rb.SetSource(VS_RAW, m_LocalVertices + size_t(group.m_FirstVertex) * m_Stride);
        }
        if (!made)
        {
            LogPrintf("WARNING: Failed to create render buffer %d, mesh <%s>", g, m_Name);
            return false;
        }
        rb.SetIndexSource(m_Faces != nullptr ? m_Faces + size_t(group.m_FirstFace) * 3 : nullptr);
        rb.SetPrimitive(D3DPT_TRIANGLELIST, uint32_t(group.NumFaces));
        rb.m_DrawVertexCount = uint32_t(group.NumVerts);
        // Points into the m_RenderBuffers array, so it is valid only as long as that array;
        // DeleteRenderBuffers clears it.
        group.m_RenderBuffer = &rb;
    }
    return true;
}

bool Mesh::RebuildRenderBuffers()
{
    if (m_NumMeshGroups <= 0)
        return true;
    // Faces are in memory only after a load with MESHLOAD_KEEP_FACES or one that made no index
    // bubble.
    if (m_Faces == nullptr)
        return false;
    VertexSourceSet sources;
    // These vertices are already laid out in the mesh's format, so they are passed on raw.
    if (m_LocalVertices != nullptr && (m_Flags & MESH_FLAG_INTERLEAVED))
        sources.SetSource(VS_RAW, m_LocalVertices);
    else if (m_KeptPositions != nullptr && m_KeptNormals != nullptr && m_KeptTexCoords != nullptr)
    {
        // Rebuilt from the separate copies: position, normal and the first texture channel.
        sources.SetSource(VS_POSITION, m_KeptPositions);
        sources.SetSource(VS_NORMAL, m_KeptNormals);
        sources.SetSource(VS_TEXCOORD0, m_KeptTexCoords);
        // The format GetVertexFormat gives for one channel with normals and neither skin nor
        // tangents. The offsets and stride must follow it, as the mesh may have had another format
        // before.
        m_VertexFormat = 1;
        SetComponentOffsets();
    }
    else
        return false;
    // Done only after a source was found, so a mesh that kept too little keeps its existing
    // buffers. The copies in memory are not touched by this call.
    DeleteRenderBuffers();
    if (g_pRenderSg == nullptr)
        return false;
    return CreateDeviceBuffers(sources, m_Faces) && CreateGroupBuffers();
}

void Mesh::DeleteRenderBuffers()
{
    if (m_RenderBuffers != nullptr)
    {
        for (int32_t g = 0; g < m_NumMeshGroups; ++g)
            m_MeshGroups[g].m_RenderBuffer = nullptr;
        VESK_DELETE_ARRAY("Mesh::DeleteRenderBuffers", m_RenderBuffers);
        m_RenderBuffers = nullptr;
    }
    // Unlocking goes through the bubbles and their pools, so it must precede the releases.
    // Pointers obtained from a pool lock are invalid afterwards.
    UnlockVertices();
    UnlockIndices();
    if (m_VertexBuffer != nullptr)
        m_VertexBuffer->Release();
    if (m_IndexBuffer != nullptr)
        m_IndexBuffer->Release();
    m_VertexBuffer = nullptr;
    m_IndexBuffer = nullptr;
}

void Mesh::CreateFaceMaterialID()
{
    VESK_DELETE_ARRAY("Mesh::CreateFaceMaterialID", m_FaceMaterialID);
    m_FaceMaterialID = nullptr;
    if (m_NumFaces <= 0 || m_NumMeshGroups <= 0)
        return;
    m_FaceMaterialID = AllocArray<uint8_t>(size_t(m_NumFaces), "Mesh::CreateFaceMaterialID");
    if (m_FaceMaterialID == nullptr)
        return;
    // A face that no group covers keeps 0xFF. Material IDs are cut to their low byte below, so 300
    // would be stored as 44.
    std::memset(m_FaceMaterialID, 0xFF, size_t(m_NumFaces));
    for (int32_t g = 0; g < m_NumMeshGroups; ++g)
    {
        const Group& group = m_MeshGroups[g];
        // Groups were checked against the faces at load; a range past them is cut.
        for (int32_t f = group.m_FirstFace; f < group.m_FirstFace + group.NumFaces && f < m_NumFaces; ++f)
            if (f >= 0)
                m_FaceMaterialID[f] = uint8_t(group.m_MaterialID);
    }
}

const uint16_t* Mesh::LockIndices()
{
    // The copy in memory needs no lock, and UnlockIndices then has nothing to undo.
    if (m_Faces != nullptr)
        return m_Faces;
    // Locks are not counted: repeated calls share one lock, and a single UnlockIndices ends it for
    // all callers.
    if (m_LockedIndices != nullptr)
        return m_LockedIndices;
    if (m_IndexBuffer == nullptr || m_IndexBuffer->GetIndexPool() == nullptr)
        return nullptr;
    m_LockedIndices = m_IndexBuffer->GetIndexPool()->LockBubble(m_IndexBuffer, true);
    return m_LockedIndices;
}

void Mesh::UnlockIndices()
{
    if (m_LockedIndices == nullptr)
        return;
    if (m_IndexBuffer != nullptr && m_IndexBuffer->GetIndexPool() != nullptr)
        m_IndexBuffer->GetIndexPool()->UnlockBubble(m_IndexBuffer);
    m_LockedIndices = nullptr;
}

void* Mesh::LockVertices(int32_t component, int32_t& stride)
{
    if (component < 0 || component >= MESH_COMPONENT_COUNT)
    {
        LogPrintf("WARNING: Mesh::LockVertices() - lockWhat < 7 (%d)", component);
        return nullptr;
    }
    const uint8_t offset = m_ComponentOffsets[component];
    // Sources are tried in order: interleaved memory, then a separate kept copy, then the vertex
    // bubble. The stride belongs to the source that answers and means something only when the
    // result is not null.
    if (m_LocalVertices != nullptr && (m_Flags & MESH_FLAG_INTERLEAVED))
    {
        stride = m_Stride;
        return offset != kNoComponent ? m_LocalVertices + offset : nullptr;
    }
    void* kept = nullptr;
    switch (component)
    {
    case MESH_COMPONENT_POSITION:
        kept = m_KeptPositions, stride = 12;
        break;
    case MESH_COMPONENT_NORMAL:
        kept = m_KeptNormals, stride = 12;
        break;
    case MESH_COMPONENT_TEXCOORD0:
        kept = m_KeptTexCoords, stride = 8;
        break;
    case MESH_COMPONENT_BLENDINDICES:
        // The pointer leads to the start of the packed record, whose first 12 bytes are weights;
        // the bone indices follow them. The other two sources return the address of the indices
        // themselves.
        kept = m_KeptSkin, stride = 16;
        break;
    default:
        break;
    }
    if (kept != nullptr)
        return kept;
    // Checking the offset first avoids locking the bubble for a component it does not hold.
    if (m_VertexBuffer == nullptr || m_VertexBuffer->GetVertexPool() == nullptr || offset == kNoComponent)
        return nullptr;
    // One lock serves all components, each adding its own offset, so UnlockVertices ends access to
    // all of them.
    if (m_LockedVertices == nullptr)
        m_LockedVertices = static_cast<uint8_t*>(m_VertexBuffer->GetVertexPool()->LockBubble(m_VertexBuffer, true));
    if (m_LockedVertices == nullptr)
        return nullptr;
    stride = m_Stride;
    return m_LockedVertices + offset;
}

void Mesh::UnlockVertices()
{
    if (m_LockedVertices == nullptr)
        return;
    // Needs the bubble that was locked, so it must run before m_VertexBuffer is released or
    // replaced.
    if (m_VertexBuffer != nullptr && m_VertexBuffer->GetVertexPool() != nullptr)
        m_VertexBuffer->GetVertexPool()->UnlockBubble(m_VertexBuffer);
    m_LockedVertices = nullptr;
}

} // namespace Vesk
