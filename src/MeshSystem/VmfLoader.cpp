/*
 * Turns the bytes of a VMF model, a tree of tagged chunks, into the contents of a VmfModelRef.
 * LoadFile brings the file into memory, LoadImage checks the outer chunk header, and Load makes
 * the mesh records and hands each child chunk to its reader in file order. While a mesh node is
 * read, m_MeshInfo gathers pointers into the image, and the vertex weights allocated here, until
 * Mesh::LoadBuffers uses them. Readers that look up a mesh by name or need its skeleton depend on
 * the node chunks coming before theirs. False from a reader that Load calls ends the load, while
 * true after a warning leaves that part out.
 */
#include "MeshSystem/VmfLoader.h"

#include "Animation/AnimFile.h"
#include "Animation/AnimationTrack.h"
#include "Animation/Skeleton.h"
#include "Collision/CollisionMesh.h"
#include "Core/BufString.h"
#include "Core/DataChunk.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/VScript.h"
#include "MeshSystem/SkeletonCollision.h"
#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "resvault/resvault.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Vesk
{

namespace
{

using VmfTag::Make;

// Computed at compile time in the form DataChunk::GetTag returns, so a tag test is one integer
// comparison.
constexpr uint32_t kBLOD = Make("BLOD"), kNODE = Make("NODE"), kMESH = Make("MESH"), kHLPR = Make("HLPR");
constexpr uint32_t kCLSK = Make("CLSK"), kBBAM = Make("BBAM"), kSHDR = Make("SHDR"), kSVLS = Make("SVLS");
constexpr uint32_t kBSPS = Make("BSPS"), kOCLS = Make("OCLS"), kCOLS = Make("COLS"), kCLMS = Make("CLMS");
constexpr uint32_t kCSET = Make("CSET"), kBBOX = Make("BBOX"), kVRTS = Make("VRTS"), kFACE = Make("FACE");
constexpr uint32_t kNRML = Make("NRML"), kTANG = Make("TANG"), kTCNL = Make("TCNL"), kVSKN = Make("VSKN");
constexpr uint32_t kBNPL = Make("BNPL"), kMGRP = Make("MGRP"), kANIM = Make("ANIM"), kLANM = Make("LANM");
constexpr uint32_t kBINL = Make("BINL"), kASCL = Make("ASCL"), kAPOS = Make("APOS"), kAROT = Make("AROT");
constexpr uint32_t kCSHP = Make("CSHP"), kCMAT = Make("CMAT"), kOCLR = Make("OCLR");

// Most nodes and detail levels a model may declare; the mesh records are made up front.
constexpr int32_t kMaxNodes = 4096;
// Counts the base level too: Load refuses 16 or more extra levels, so a node has at most 15 extra
// levels and its base. With kMaxNodes this bounds the array made up front to 4096 * 16 = 65536
// mesh records.
constexpr int32_t kMaxLevels = 16;
constexpr int32_t kMaxVertices = 65536; // faces hold 16-bit indices
constexpr uint32_t kCollisionMaterialsVersion = 256;
constexpr int32_t kMaxLinkedPath = 384;

// A four-character bone code as the file's u32 holds it ('NECK' is read from K, C, E, N).
constexpr uint32_t Code(const char (&s)[5])
{
    // The first character goes to the top byte: "NECK" gives 0x4E45434B, which a little-endian
    // file stores as 4B 43 45 4E. The casts to uint8_t keep a negative char from spreading its
    // sign over the upper bytes.
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
// The order in which ReadSkeletonCollision lists bone shapes in m_Order, first to last. Shapes
// with a code that is not here come behind these, in file order.
constexpr uint32_t kBoneOrder[] = {Code("NECK"), Code("HEAD"), Code("RUAR"), Code("LUAR"), Code("TORS"), Code("LHIP"),
                                   Code("RHIP"), Code("PLVS"), Code("RFAR"), Code("LFAR"), Code("RCLF"), Code("LCLF"),
                                   Code("LHND"), Code("RHND"), Code("LFOT"), Code("RFOT")};

// Copies raw bytes, so T must be trivially copyable and exactly as large as the field in the file.
// Callers give their variables a starting value, because a short read returns false and their
// warnings may still print them.
template <class T> bool Get(DataChunk& c, T& out)
{
    return c.Read(&out, sizeof(T)) == sizeof(T);
}

bool GetFloats(DataChunk& c, float* out, uint32_t n)
{
    return c.Read(out, n * 4) == n * 4;
}

// The NUL-terminated text under the cursor: at most max characters are kept (the rest cut), the
// cursor moves behind the terminator. False when no terminator lies within the chunk.
bool GetString(DataChunk& c, char* out, uint32_t outSize, uint32_t maxRead)
{
    const uint8_t* p = c.GetCursor();
    const uint32_t left = c.GetBytesLeft();
    // One byte more than maxRead is searched, to leave room for the terminator. With maxRead 255,
    // a text of 255 characters passes, while one of 256 is refused even if its terminator follows
    // in the chunk. Taking the minimum with the bytes left keeps the search inside the chunk.
    const uint32_t scan = std::min(left, maxRead + 1);
    const void* nul = std::memchr(p, 0, scan);
    if (nul == nullptr)
        return false;
    const uint32_t length = uint32_t(static_cast<const uint8_t*>(nul) - p);
    SafeStrCopy(out, reinterpret_cast<const char*>(p), std::min<size_t>(outSize, length + 1));
    c.Skip(int32_t(length + 1));
    return true;
}

// A text of a declared length (its terminator inside it) under the cursor; the cursor moves by
// the length. False when the bytes are not there or hold no terminator.
bool GetSizedString(DataChunk& c, int32_t length, char* out, uint32_t outSize)
{
    // Zero is refused as well, since even an empty text has a length of 1 for its terminator.
    // Callers therefore only test their upper limit and leave zero and negative lengths to this
    // check.
    if (length <= 0 || uint32_t(length) > c.GetBytesLeft())
        return false;
    const uint8_t* p = c.GetCursor();
    // The copy below stops at the terminator, so one must lie within the declared bytes or it
    // would read on into the next field.
    if (std::memchr(p, 0, size_t(length)) == nullptr)
        return false;
    SafeStrCopy(out, reinterpret_cast<const char*>(p), outSize);
    // Moves by the declared length and not by the length of the text, so bytes behind an early
    // terminator are passed over and the next field is read from its proper place.
    c.Skip(length);
    return true;
}

// The array of count elements of size bytes under the cursor, inside the chunk; null otherwise.
const uint8_t* Take(DataChunk& c, int64_t count, uint32_t size)
{
    // The product is formed in 64 bits, so a large count cannot wrap round to a small size. A
    // count of 0 passes and yields the cursor itself, which is why callers that need data test
    // their count separately.
    if (count < 0 || uint64_t(count) * size > c.GetBytesLeft())
        return nullptr;
    // Nothing is copied: the result points into the chunk's bytes, lives only as long as the image
    // and may be unaligned for its element type.
    const uint8_t* p = c.GetCursor();
    c.Skip(int32_t(uint64_t(count) * size));
    return p;
}

// Takes the pointer by reference to clear it, so the slot never keeps a track whose reference has
// been given up.
void ReleaseTrack(AnimationTrack*& track)
{
    if (track != nullptr)
        track->Release();
    track = nullptr;
}

} // namespace

// --- Files ---

bool VmfLoader::LoadFile(const char* name, VmfModelRef* mdl, uint32_t flags)
{
    IFileStream* file = VFS_OpenFile(name, VFS_OPEN_EXISTING);
    if (file == nullptr)
        return false;
    const uint32_t size = file->GetSize();
    // Asked once and kept, so the block goes back to the allocator it came from.
    const bool fromLoadBuffer = LoadBuffer::IsInitialized();
    VESK_MARK_ALLOCATION_SITE("VmfLoader::LoadFile");
    // The extra byte keeps the request above zero for an empty file. Such a file skips the read
    // and is then refused by LoadImage for being shorter than a chunk header.
    auto* block = static_cast<uint8_t*>(fromLoadBuffer ? LoadBuffer::Alloc(size + 1) : std::malloc(size + 1));
    bool ok = block != nullptr && (size == 0 || file->Read(block, size) == 1);
    VFS_CloseFile(file);
    // The block is freed right after this call, so whatever the model keeps for longer must have
    // been copied out of the image by then.
    if (ok)
        ok = LoadImage(block, size, name, mdl, flags);
    if (fromLoadBuffer)
        LoadBuffer::Free(block);
    else
        std::free(block);
    return ok;
}

// The image starts with a 4-byte tag and an i32 size that counts only the bytes behind these 8. On
// false the model may already be partly filled.
bool VmfLoader::LoadImage(const uint8_t* data, size_t size, const char* name, VmfModelRef* mdl, uint32_t flags)
{
    const char* fileName = name != nullptr ? name : "chunk";
    int32_t chunkSize = 0;
    if (size >= 8)
        std::memcpy(&chunkSize, data + 4, 4);
    // The test for fewer than 8 bytes comes first, because size - 8 is unsigned and would wrap to
    // a huge limit. A negative chunk size is caught before its cast to unsigned.
    if (size < 8 || chunkSize <= 0 || uint64_t(chunkSize) > size - 8)
    {
        LogPrintf("VmfLoader:: Invalid data chunk size (%s = %d)..", fileName, chunkSize);
        return false;
    }
    DataChunk chunk;
    // Attach gets no length and relies on the size field in the header, so that field must have
    // been checked against the real size before this.
    chunk.Attach(data);
    if (chunk.GetTag() != VmfTag::VMF1)
    {
        LogPrintf("VmfLoader:: Unknown data chunk <%s> %d", fileName, int32_t(chunk.GetTag()));
        return false;
    }
    m_FileName = fileName;
    if (!Load(chunk, mdl, flags))
        return false;

    // The configuration tail: "VDVS", a word, n, n bytes, then the image.
    const size_t end = size_t(chunkSize) + 8;
    // The tail header takes 12 bytes: the tag, a word that is not read, and n at offset 8. With a
    // chunk size of 1000, end is 1008, and for n = 20 the script image starts at 1008 + 12 + 20 =
    // 1040. A tail that is absent is no error.
    if (end + 12 <= size && std::memcmp(data + end, "VDVS", 4) == 0)
    {
        uint32_t skipped = 0;
        std::memcpy(&skipped, data + end + 8, 4);
        // Added in 64 bits so that a large n cannot wrap to a position inside the image. A script
        // that lies outside the image or does not load costs only a warning, since the model
        // itself is complete.
        const uint64_t image = uint64_t(end) + 12 + skipped;
        VScript script;
        if (image < size && script.Load(data + image, uint32_t(size - image), fileName) != nullptr)
            mdl->LoadScript(script);
        else
            LogPrintf("WARNING: Failed to load VScript in VMF <%s>", fileName);
    }
    return true;
}

bool VmfLoader::Load(DataChunk& chunk, VmfModelRef* mdl, uint32_t flags)
{
    // A load that fails after the records were made leaves m_Meshes set, so the same model is
    // refused here until it has been emptied.
    if (mdl == nullptr || mdl->m_Meshes != nullptr)
    {
        LogPrintf("WARNING: VmfLoader::Load() - the model is not empty");
        return false;
    }
    m_LoadFlags = flags;
    m_ReadNodes = false;
    uint32_t header[2] = {};
    int32_t nodes = 0, levels = 0;
    // The header is four 32-bit values: version, a word that is read only to get past it, node
    // count and extra detail levels.
    if (!Get(chunk, header[0]) || !Get(chunk, header[1]) || !Get(chunk, nodes) || !Get(chunk, levels))
        return false;
    m_Version = header[0];
    if (m_Version != kVersion)
    {
        LogPrintf("WARNING: Unknown file version %d", int32_t(m_Version));
        return false;
    }
    if (nodes < 1)
    {
        LogPrintf("WARNING: No nodes found in model");
        return false;
    }
    if (nodes > kMaxNodes || levels < 0 || levels >= kMaxLevels)
    {
        LogPrintf("WARNING: Model <%s> declares %d nodes and %d extra detail levels (at most %d and %d)", m_FileName,
                  nodes, levels, kMaxNodes, kMaxLevels - 1);
        return false;
    }
    VESK_MARK_ALLOCATION_SITE("VmfLoader::Load");
    // One record per node and level. For 10 nodes and 2 extra levels that is 30 records, of which
    // ReadBaseLod fills the first 10; m_NumMeshes stays 10, as it counts nodes and not records.
    // The limits checked above keep the product small.
    mdl->m_Meshes = new (std::nothrow) Mesh[size_t(nodes) * size_t(levels + 1)];
    if (mdl->m_Meshes == nullptr)
        return false;
    mdl->m_NumMeshes = nodes;
    mdl->m_NumLODs = levels + 1;

    bool ok = true;
    DataChunk sub;
    while (ok && chunk.GetBytesLeft() > 0)
    {
        // NextChunk moves the parent behind the whole child, so a reader may stop early, or a
        // chunk be ignored, without upsetting the position of the next one.
        if (!chunk.NextChunk(sub))
        {
            LogPrintf("WARNING: Model <%s>: a chunk runs past its parent", m_FileName);
            ok = false;
            break;
        }
        // SHDR, SVLS and BSPS are known tags whose contents are not used; they are passed over
        // without the warning an unknown tag gets.
        const uint32_t tag = sub.GetTag();
        if (tag == kBLOD)
            ok = ReadBaseLod(sub, mdl);
        else if (tag == kCLSK)
            ok = ReadSkeletonCollision(sub, mdl);
        else if (tag == kBBAM)
            ok = ReadBBoxAnim(sub, mdl);
        else if (tag == kSHDR || tag == kSVLS || tag == kBSPS)
            continue;
        else if (tag == kOCLS)
            ok = ReadOccluders(sub, mdl);
        else if (tag == kCOLS)
        {
            // A COLS chunk directly under the model fills set 0, but only while no set has been
            // read. A CSET chunk that comes later replaces it, because ReadCollisionSets frees
            // every set first.
            if (mdl->m_NumCollisionSets != 0)
                LogPrintf("WARNING: Model <%s>: a collision set besides the sets read", m_FileName);
            else
            {
                ok = ReadCollisionInfo(sub, mdl, 0);
                if (ok)
                    mdl->m_NumCollisionSets = 1;
            }
        }
        else if (tag == kCLMS)
            ok = ReadCollisionMaterials(sub, mdl);
        else if (tag == kCSET)
            ok = ReadCollisionSets(sub, mdl);
        else if (tag == kBBOX)
        {
            // Read into a local array first, so that a chunk of fewer than 24 bytes leaves the
            // model's box as it was.
            float box[6];
            if (GetFloats(sub, box, 6))
                std::memcpy(mdl->m_BBox, box, sizeof(box));
            else
                LogPrintf("WARNING: Model <%s>: a bounding box of %d bytes", m_FileName, int32_t(sub.GetSize()));
        }
        else
            LogPrintf("WARNING: Unknown chunk 0x%X %d", tag, int32_t(sub.GetSize()));
    }
    // ReadMesh can return false with its weights still allocated, so they are freed before the
    // result is looked at.
    FreeWeights();
    if (!ok)
        return false;
    // Runs when every node has been read, and while the image is still in memory, because the
    // pending bone links still point into it.
    mdl->LinkMeshes();

    // Collision shapes name materials of the table, which may come after them in the file.
    for (int32_t s = 0; s < VmfModelRef::MAX_COLLISION_SETS; ++s)
    {
        VmfModelRef::CollisionSet& set = mdl->m_CollisionSets[s];
        for (int32_t i = 0; i < set.m_NumMeshes; ++i)
        {
            CollisionGeomMesh& shape = set.m_Meshes[i];
            // Shapes without face material ids use one default id, which is brought into the
            // table: with 3 materials, 7 becomes 2. Without a table it becomes 0 and
            // SurfaceMaterials is null. The inner max keeps the upper bound from falling below the
            // lower one when the table is empty.
            shape.SurfaceMaterials = mdl->m_NumSurfaceMaterials > 0 ? mdl->m_SurfaceMaterials : nullptr;
            if (shape.FacesMatID == nullptr)
                shape.DefaultMatID = std::clamp(shape.DefaultMatID, 0, std::max(0, mdl->m_NumSurfaceMaterials - 1));
        }
    }
    // The name was passed in by the caller and may not outlive this call, so a literal takes its
    // place.
    m_FileName = "chunk";
    return true;
}

void VmfLoader::FreeWeights()
{
    if (m_MeshInfo.VertexWeightsPtr != nullptr)
    {
        // Tests the same condition as ReadVertexSkin does when it allocates, so LoadBuffer must
        // not be set up or shut down between the two calls.
        if (LoadBuffer::IsInitialized())
            LoadBuffer::Free(m_MeshInfo.VertexWeightsPtr);
        else
            std::free(m_MeshInfo.VertexWeightsPtr);
    }
    m_MeshInfo.VertexWeightsPtr = nullptr;
    // Zero bones per vertex together with the null pointer marks the mesh as unskinned. A second
    // call changes nothing.
    m_MeshInfo.NumBonesPerVertex = 0;
}

// --- Nodes ---

bool VmfLoader::ReadBaseLod(DataChunk& chunk, VmfModelRef* mdl)
{
    // Counts only NODE chunks, so an unknown chunk between them takes no record. If the file holds
    // fewer nodes than it declared, the remaining records keep their initial state and the load
    // goes on.
    int32_t node = 0;
    DataChunk sub;
    while (chunk.GetBytesLeft() > 0)
    {
        if (!chunk.NextChunk(sub))
            return false;
        if (sub.GetTag() != kNODE)
        {
            LogPrintf("WARNING: Unknown chunk 0x%X %d in BaseLod", sub.GetTag(), int32_t(sub.GetSize()));
            continue;
        }
        if (node >= mdl->m_NumMeshes)
        {
            LogPrintf("WARNING: Model <%s>: a node beyond its %d nodes is not read", m_FileName, mdl->m_NumMeshes);
            continue;
        }
        if (!ReadNode(sub, mdl, &mdl->m_Meshes[node++]))
            return false;
    }
    return true;
}

bool VmfLoader::ReadNode(DataChunk& chunk, VmfModelRef* mdl, Mesh* mesh)
{
    // The kind is a 32-bit word at the start of the node's data, not a chunk of its own. Unlike an
    // unknown chunk, an unknown kind fails the load, as its record would otherwise stay unfilled.
    uint32_t kind = 0;
    if (!Get(chunk, kind))
        return false;
    if (kind == kMESH)
        return ReadMesh(chunk, mdl, mesh);
    if (kind == kHLPR)
        return ReadHelper(chunk, mesh);
    LogPrintf("WARNING: Model <%s>: unknown node type 0x%X", m_FileName, kind);
    return false;
}

// Reads the part common to meshes and helpers: name with terminator, parent id, length of the bone
// link, link text, then ten floats. maxName only decides whether a warning is printed; the name is
// kept in full.
bool VmfLoader::ReadNodeHeader(DataChunk& chunk, Mesh* mesh, uint32_t maxName)
{
    char name[256] = {};
    int32_t link = 0;
    float transform[10];
    // The whole name is read (up to 255 characters), so that a helper's over-long name only warns.
    if (!GetString(chunk, name, sizeof(name), sizeof(name) - 1) || !Get(chunk, mesh->m_ParentID) ||
        !Get(chunk, link))
        return false;
    if (std::strlen(name) > maxName)
        LogPrintf("WARNING: Node name <%s> is longer than %u characters", name, maxName);
    mesh->SetName(name);
    if (link < 0 || link >= 256)
    {
        LogPrintf("WARNING: Node <%s>: a bone link of %d bytes", mesh->GetName(), link);
        return false;
    }
    if (uint32_t(link) > chunk.GetBytesLeft())
        return false;
    // The length includes the terminator, so 0 and 1 both mean that there is no link.
    if (link > 1)
    {
        const char* text = reinterpret_cast<const char*>(chunk.GetCursor());
        if (std::memchr(text, 0, size_t(link)) != nullptr)
        {
            mesh->m_Flags |= MESH_FLAG_PENDING_LINK;
            // Points into the image and is not a copy, so the link has to be resolved before the
            // image is freed. The terminator test above makes it usable as a C string.
            mesh->m_BoneLinkText = text;
        }
        else
            LogPrintf("WARNING: Node <%s>: its bone link has no end", mesh->GetName());
    }
    // Done for a rejected link too, since the transform starts right behind it.
    chunk.Skip(link);
    // Three floats of position, three of scale and four of rotation, passed to Quaternion in file
    // order.
    if (!GetFloats(chunk, transform, 10))
        return false;
    mesh->m_Position = Vector3(transform[0], transform[1], transform[2]);
    mesh->m_Scale = Vector3(transform[3], transform[4], transform[5]);
    mesh->m_Rotation = Quaternion(transform[6], transform[7], transform[8], transform[9]);
    return true;
}

bool VmfLoader::ReadMesh(DataChunk& chunk, VmfModelRef*, Mesh* mesh)
{
    int32_t vertices = 0, faces = 0, channels = 0;
    uint32_t flags = 0;
    if (!ReadNodeHeader(chunk, mesh, 255) || !Get(chunk, vertices) || !Get(chunk, faces) || !Get(chunk, channels) ||
        !Get(chunk, flags))
        return false;
    mesh->SetStatic((flags & 1) != 0);
    if (flags & 2)
        mesh->m_Flags |= MESH_FLAG_NODE_BIT1;
    // The channel count must stay below MESH_MAX_TEXCHANNELS, not just reach it. Zero vertices
    // pass here but fail later, since a VRTS chunk is refused when v is 0 and a mesh without
    // vertices is refused at the end.
    if (channels < 0 || channels >= MESH_MAX_TEXCHANNELS || vertices < 0 || vertices > kMaxVertices || faces < 0)
    {
        LogPrintf("WARNING: Mesh <%s>: %d vertices, %d faces and %d texture channels (at most %d, and %d channels)",
                  mesh->GetName(), vertices, faces, channels, kMaxVertices, MESH_MAX_TEXCHANNELS - 1);
        return false;
    }
    mesh->m_NumVertices = vertices;
    mesh->m_NumFaces = faces;
    mesh->m_NumTexChannels = channels;
    // Must come before m_MeshInfo is reset, or the only pointer to the previous weights would be
    // lost.
    FreeWeights();
    m_MeshInfo = MeshInfo();
    m_MeshInfo.NumVertices = vertices;
    m_MeshInfo.NumFaces = faces;

    const size_t v = size_t(vertices);
    DataChunk sub;
    while (chunk.GetBytesLeft() > 0)
    {
        if (!chunk.NextChunk(sub))
            return false;
        const uint32_t tag = sub.GetTag();
        bool ok = true;
        if (tag == kVRTS)
        {
            // The chunk begins with the number of bytes to pass over before the positions, 12
            // bytes per vertex. For 100 vertices and a skip of 8 it needs 4 + 8 + 1200 = 1212
            // bytes. The skip is tested before it is cast to a signed value.
            uint32_t skip = 0;
            ok = Get(sub, skip) && skip <= sub.GetBytesLeft();
            if (ok)
                sub.Skip(int32_t(skip));
            const uint8_t* p = ok ? Take(sub, int64_t(v), 12) : nullptr;
            ok = v != 0 && p != nullptr;
            m_MeshInfo.VerticesPtr = ok ? p : nullptr;
        }
        else if (tag == kFACE)
        {
            // Each face is three 16-bit vertex indices.
            const uint8_t* p = Take(sub, int64_t(faces), 6);
            ok = p != nullptr;
            m_MeshInfo.FacesPtr = p;
        }
        else if (tag == kNRML || tag == kTANG)
        {
            const uint8_t* p = Take(sub, int64_t(v), tag == kNRML ? 12 : 16);
            ok = v != 0 && p != nullptr;
            (tag == kNRML ? m_MeshInfo.NormalsPtr : m_MeshInfo.TangentsPtr) = p;
        }
        else if (tag == kTCNL)
        {
            // Starts at -1 so that a chunk too short to name its channel shows as -1 in the
            // warning. If a channel appears twice, the later data replaces the earlier.
            int32_t channel = -1;
            ok = Get(sub, channel) && channel >= 0 && channel < channels && channel < MESH_MAX_TEXCHANNELS && v != 0;
            const uint8_t* p = ok ? Take(sub, int64_t(v), 8) : nullptr;
            ok = p != nullptr;
            if (ok)
                m_MeshInfo.TexCoordsPtr[channel] = p;
            else
                LogPrintf("WARNING: Mesh <%s>: texture channel %d of %d does not fit", mesh->GetName(), channel,
                          channels);
        }
        else if (tag == kVSKN)
            ok = ReadVertexSkin(sub, mesh);
        else if (tag == kBNPL)
            ok = ReadBonePalette(sub, mesh);
        else if (tag == kMGRP)
            ok = ReadMeshGroups(sub, mesh);
        else if (tag == kANIM)
            ok = ReadAnimation(sub, mesh);
        else if (tag == kLANM)
        {
            // Only ReadHelper needs to know whether tracks were brought; a mesh takes its static
            // state from its flags.
            bool brought = false;
            ok = ReadLinkedAnimation(sub, mesh, brought);
        }
        else if (tag == kBINL)
            LogPrintf("WARNING: Mesh <%s>: \"BINL\" data is not supported; skipped", mesh->GetName());
        else
            LogPrintf("Unknown mesh chunk 0x%X %d", tag, int32_t(sub.GetSize()));
        if (!ok)
            return false;
    }
    // Positions and faces are the only required arrays. This is tested after the loop because the
    // chunks may come in any order.
    if (m_MeshInfo.FacesPtr == nullptr || m_MeshInfo.VerticesPtr == nullptr)
    {
        LogPrintf("WARNING: Mesh <%s> has no %s", mesh->GetName(), m_MeshInfo.FacesPtr == nullptr ? "faces" : "vertices");
        return false;
    }
    // The groups can only be compared with the faces now, as MGRP may precede FACE in the file. It
    // has to pass before LoadBuffers works with the groups.
    if (!mesh->CheckGroups(m_MeshInfo.FacesPtr))
        return false;
    // A failure here only warns. The node keeps its record, so the indices of the other nodes and
    // its place as a parent stay valid.
    if (!mesh->LoadBuffers(m_MeshInfo, m_LoadFlags))
        LogPrintf("WARNING: Mesh <%s> is not drawn: its buffers could not be built", mesh->GetName());
    mesh->UpdateRestMatrix();
    FreeWeights();
    // The remaining pointers lead into the image, so they are dropped before it goes away.
    m_MeshInfo = MeshInfo();
    return true;
}

bool VmfLoader::ReadHelper(DataChunk& chunk, Mesh* mesh)
{
    if (!ReadNodeHeader(chunk, mesh, 24))
        return false;
    mesh->SetGroups(nullptr, 0);
    bool animated = false;
    DataChunk sub;
    while (chunk.GetBytesLeft() > 0)
    {
        if (!chunk.NextChunk(sub))
            return false;
        if (sub.GetTag() == kANIM)
        {
            if (!ReadAnimation(sub, mesh))
                return false;
            animated = true;
        }
        else if (sub.GetTag() == kLANM)
        {
            bool brought = false;
            if (!ReadLinkedAnimation(sub, mesh, brought))
                return false;
            animated = animated || brought;
        }
    }
    // A helper counts as static only without a parent and without animation. An ANIM chunk that
    // was read counts as animation in itself, a linked file only if it supplied at least one
    // track.
    mesh->SetStatic(!animated && mesh->m_ParentID == -1);
    mesh->UpdateRestMatrix();
    return true;
}

// --- Mesh chunks ---

bool VmfLoader::ReadVertexSkin(DataChunk& chunk, Mesh* mesh)
{
    // Each failure in this function returns true: a damaged skin leaves the mesh unskinned and
    // does not cost the model. The chunk holds the skeleton's name, the bones per vertex, then 6
    // bytes per influence: a u16 bone and a float weight.
    const int32_t vertices = m_MeshInfo.NumVertices;
    if (vertices == 0)
        return true;
    char skeleton[257] = {};
    int32_t bonesPerVertex = 0;
    if (!GetString(chunk, skeleton, sizeof(skeleton), 256) || !Get(chunk, bonesPerVertex))
    {
        LogPrintf("WARNING: Mesh <%s>: its vertex skin is cut short", mesh->GetName());
        return true;
    }
    if (m_MeshInfo.VertexWeightsPtr != nullptr)
    {
        LogPrintf("WARNING: Mesh <%s>: a second vertex skin is not read", mesh->GetName());
        return true;
    }
    // The count is the index bound of the bone and weight arrays in VertexWeight, so it must not
    // exceed MAX_VERTEX_WEIGHTS.
    if (bonesPerVertex < 1 || bonesPerVertex > MAX_VERTEX_WEIGHTS)
    {
        LogPrintf("WARNING: Mesh <%s>: %d bones per vertex (at most %d); left unskinned", mesh->GetName(),
                  bonesPerVertex, MAX_VERTEX_WEIGHTS);
        return true;
    }
    // For 1000 vertices with 2 bones each this needs 12000 bytes.
    const uint8_t* entries = Take(chunk, int64_t(vertices) * bonesPerVertex, 6);
    if (entries == nullptr)
    {
        LogPrintf("WARNING: Mesh <%s>: its vertex skin is shorter than its %d vertices", mesh->GetName(), vertices);
        return true;
    }
    const size_t bytes = size_t(vertices) * sizeof(VertexWeight);
    auto* weights = static_cast<VertexWeight*>(LoadBuffer::IsInitialized() ? LoadBuffer::Alloc(bytes) : std::malloc(bytes));
    if (weights == nullptr)
        return true;
    // Influences the file does not give keep weight 0, and the palette word stays 0 until
    // ReadBonePalette fills it.
    std::memset(weights, 0, bytes);
    bool warned = false;
    for (int32_t v = 0; v < vertices; ++v)
        for (int32_t b = 0; b < bonesPerVertex; ++b, entries += 6)
        {
            uint16_t bone;
            float weight;
            // Entries of 6 bytes leave many of the floats unaligned, so they are copied out and
            // not read through a cast pointer.
            std::memcpy(&bone, entries, 2);
            std::memcpy(&weight, entries + 2, 4);
            // Written as a negated range test so that NaN, which fails every comparison, is caught
            // too. 1.2 becomes 1, while -0.1 and NaN become 0. The weights of a vertex are not
            // rescaled to add up to 1.
            if (!(weight >= 0.0f && weight <= 1.0f))
            {
                if (!warned)
                    LogPrintf("WARNING: Mesh <%s>: vertex %d has weight %g outside 0..1; clamped", mesh->GetName(), v,
                              double(weight));
                warned = true;
                weight = weight > 1.0f ? 1.0f : 0.0f;
            }
            weights[v].bone[b] = bone;
            weights[v].weight[b] = weight;
        }
    m_MeshInfo.VertexWeightsPtr = weights;
    m_MeshInfo.NumBonesPerVertex = bonesPerVertex;
    if (mesh->m_Skeleton == nullptr)
        mesh->m_Skeleton = Skeleton::LoadSkeleton(skeleton);
    if (mesh->m_Skeleton != nullptr)
    {
        // The indices can only be checked once the skeleton is known. One index out of range drops
        // the weights of the whole mesh, and a BNPL chunk that follows is then ignored, as it
        // needs them. The mesh keeps its skeleton.
        const int32_t bones = mesh->m_Skeleton->GetNumBones();
        for (int32_t v = 0; v < vertices; ++v)
            for (int32_t b = 0; b < bonesPerVertex; ++b)
                if (weights[v].bone[b] >= bones)
                {
                    LogPrintf("WARNING: Mesh <%s>: vertex %d names bone %d of a skeleton of %d; left unskinned",
                              mesh->GetName(), v, weights[v].bone[b], bones);
                    FreeWeights();
                    return true;
                }
    }
    return true;
}

bool VmfLoader::ReadBonePalette(DataChunk& chunk, Mesh* mesh)
{
    // Without a render server the palette size is -1 and the test below refuses the chunk. Signed
    // 64-bit values keep S - 8 from wrapping for a small S.
    const int64_t S = g_pRenderSg != nullptr ? int64_t(g_pRenderSg->GetBonesPaletteSize()) : -1;
    uint32_t P = 0;
    // Data made for up to 8 bones fewer than the palette holds is accepted: for S = 60, P may be
    // 52 to 60. A larger P could name slots the shaders do not have. The palette words go into the
    // weights, so VSKN must come before BNPL.
    if (!Get(chunk, P) || S < 0 || int64_t(P) < S - 8 || int64_t(P) > S || m_MeshInfo.VertexWeightsPtr == nullptr)
        return true; // made for another palette: the skinning is built from the weights
    // One 32-bit word of palette slots per vertex. Take leaves the cursor behind them, at the
    // start of the attribute data that SkinInfo::Load reads below.
    const uint8_t* words = Take(chunk, m_MeshInfo.NumVertices, 4);
    if (words == nullptr)
    {
        LogPrintf("WARNING: Failed to load skin info for <%s>..", mesh->GetName());
        return true;
    }
    for (int32_t v = 0; v < m_MeshInfo.NumVertices; ++v)
        std::memcpy(&m_MeshInfo.VertexWeightsPtr[v].palette, words + size_t(v) * 4, 4);
    // A second BNPL chunk replaces the skin info of the first.
    VESK_DELETE("VmfLoader::ReadBonePalette", mesh->m_SkinInfo);
    VESK_MARK_ALLOCATION_SITE("VmfLoader::ReadBonePalette");
    mesh->m_SkinInfo = new (std::nothrow) SkinInfo;
    if (mesh->m_SkinInfo == nullptr)
        return false;
    if (!mesh->m_SkinInfo->Load(chunk.GetCursor(), chunk.GetBytesLeft(), mesh))
    {
        LogPrintf("WARNING: Failed to load skin info for <%s>..", mesh->GetName());
        VESK_DELETE("VmfLoader::ReadBonePalette", mesh->m_SkinInfo);
        // Cleared so that nothing later reaches the deleted object.
        mesh->m_SkinInfo = nullptr;
    }
    return true;
}

bool VmfLoader::ReadMeshGroups(DataChunk& chunk, Mesh* mesh)
{
    int32_t count = 0;
    if (!Get(chunk, count) || count <= 0)
    {
        LogPrintf("WARNING: Mesh <%s> has %d mesh groups", mesh->GetName(), count);
        return false;
    }
    // A record is 22 packed bytes: material id 2, vertex count 4, face count 4, centre 12. The
    // fields are copied one at a time because a struct of these types would normally be padded.
    const uint8_t* records = Take(chunk, count, 22);
    if (records == nullptr)
    {
        LogPrintf("WARNING: Mesh <%s>: %d mesh groups do not fit their chunk", mesh->GetName(), count);
        return false;
    }
    VESK_MARK_ALLOCATION_SITE("VmfLoader::ReadMeshGroups");
    auto* groups = new (std::nothrow) Mesh::Group[size_t(count)];
    if (groups == nullptr)
        return false;
    // Running sums give each group its start: groups of 100, 50 and 30 vertices begin at 0, 100
    // and 150. The counts are not judged here, so the sums are kept in 64 bits and clamped when
    // stored; ReadMesh calls CheckGroups afterwards.
    int64_t firstVertex = 0, firstFace = 0;
    for (int32_t g = 0; g < count; ++g, records += 22)
    {
        Mesh::Group& group = groups[g];
        std::memcpy(&group.m_MaterialID, records, 2);
        std::memcpy(&group.NumVerts, records + 2, 4);
        std::memcpy(&group.NumFaces, records + 6, 4);
        std::memcpy(group.m_Center, records + 10, 12);
        group.m_FirstVertex = int32_t(std::clamp<int64_t>(firstVertex, INT32_MIN, INT32_MAX));
        group.m_FirstFace = int32_t(std::clamp<int64_t>(firstFace, INT32_MIN, INT32_MAX));
        firstVertex += group.NumVerts;
        firstFace += group.NumFaces;
    }
    // Hands the array over to the mesh; it is not freed here.
    mesh->SetGroups(groups, count);
    return true;
}

bool VmfLoader::ReadAnimation(DataChunk& chunk, Mesh* mesh)
{
    DataChunk sub;
    while (chunk.GetBytesLeft() > 0)
    {
        if (!chunk.NextChunk(sub))
            return false;
        AnimationTrack** slot = nullptr;
        if (sub.GetTag() == kASCL)
            slot = &mesh->m_ScaleTrack;
        else if (sub.GetTag() == kAPOS)
            slot = &mesh->m_PositionTrack;
        else if (sub.GetTag() == kAROT)
            slot = &mesh->m_RotationTrack;
        else
        {
            LogPrintf("Unknown anim chunk 0x%X %d", sub.GetTag(), int32_t(sub.GetSize()));
            continue;
        }
        VESK_MARK_ALLOCATION_SITE("VmfLoader::ReadAnimation");
        auto* track = new (std::nothrow) AnimationTrack;
        if (track == nullptr)
            return false;
        // A track that does not read is released and skipped, and the node keeps the tracks that
        // do.
        if (track->LoadFromMemory(sub.GetData(), sub.GetData() + sub.GetSize()) == nullptr)
        {
            LogPrintf("WARNING: Mesh <%s>: an animation track does not read", mesh->GetName());
            track->Release();
            continue;
        }
        // The first track of a kind stays. This also holds when a linked file filled the slot
        // earlier, so an ANIM chunk never displaces a linked track.
        if (*slot != nullptr)
        {
            LogPrintf("WARNING: Mesh <%s>: a second track of one kind is not read", mesh->GetName());
            track->Release();
            continue;
        }
        track->SetInterpMode(ANIMATION_INTERP_LINEAR);
        *slot = track;
    }
    return true;
}

bool VmfLoader::ReadLinkedAnimation(DataChunk& chunk, Mesh* mesh, bool& brought)
{
    brought = false;
    int32_t length = 0;
    char path[kMaxLinkedPath] = {};
    if (!Get(chunk, length))
        return false;
    // Leaves room for the terminator in path. A malformed link fails the load, whereas a
    // well-formed link to a file that cannot be had leaves the node's own tracks in place.
    if (length >= kMaxLinkedPath || !GetSizedString(chunk, length, path, sizeof(path)))
    {
        LogPrintf("WARNING: Mesh <%s>: an animation file link of %d bytes", mesh->GetName(), length);
        return false;
    }
    AnimFile* file = GetAnimFile(path);
    if (file == nullptr)
        return true;
    // Both arrays must list the kinds in the same order, since the loop pairs them by index.
    AnimationTrack* tracks[3] = {file->m_PositionTrack, file->m_RotationTrack, file->m_ScaleTrack};
    AnimationTrack** slots[3] = {&mesh->m_PositionTrack, &mesh->m_RotationTrack, &mesh->m_ScaleTrack};
    for (int i = 0; i < 3; ++i)
    {
        if (tracks[i] == nullptr)
            continue;
        // A linked track replaces one that an ANIM chunk brought. As ReadAnimation leaves filled
        // slots alone, the linked track wins whichever chunk comes first. Kinds the file lacks
        // keep their present track.
        ReleaseTrack(*slots[i]);
        *slots[i] = tracks[i];
        brought = true;
    }
    return true;
}

// --- Model chunks ---

bool VmfLoader::ReadBBoxAnim(DataChunk& chunk, VmfModelRef* mdl)
{
    if (mdl->m_BBoxMin != nullptr || mdl->m_BBoxMax != nullptr)
    {
        LogPrintf("WARNING: Model <%s>: a second animated bounding box is not read", m_FileName);
        return true;
    }
    const uint8_t* begin = chunk.GetData();
    const uint8_t* end = begin + chunk.GetSize();
    VESK_MARK_ALLOCATION_SITE("VmfLoader::ReadBBoxAnim");
    auto* lo = new (std::nothrow) AnimationTrack;
    VESK_MARK_ALLOCATION_SITE("VmfLoader::ReadBBoxAnim");
    auto* hi = new (std::nothrow) AnimationTrack;
    // The two tracks lie one behind the other, and LoadFromMemory returns where the first ended. A
    // failed allocation also gives null here, so both cases share one cleanup.
    const uint8_t* next = lo != nullptr && hi != nullptr ? lo->LoadFromMemory(begin, end) : nullptr;
    if (next == nullptr)
    {
        LogPrintf("WARNING: Model <%s>: its animated bounding box does not read", m_FileName);
        if (lo != nullptr)
            lo->Release();
        if (hi != nullptr)
            hi->Release();
        return false;
    }
    // If only the second track fails, both are released and the load goes on: the model has either
    // both corners animated or neither.
    if (hi->LoadFromMemory(next, end) == nullptr)
    {
        LogPrintf("WARNING: Model <%s>: the maximum corner of its animated box does not read", m_FileName);
        lo->Release();
        hi->Release();
        return true;
    }
    mdl->m_BBoxMin = lo;
    mdl->m_BBoxMax = hi;
    return true;
}

bool VmfLoader::ReadSkeletonCollision(DataChunk& chunk, VmfModelRef* mdl)
{
    int32_t nameLength = 0, bones = 0;
    char name[256] = {};
    if (!Get(chunk, nameLength) || nameLength >= 256 || !GetSizedString(chunk, nameLength, name, sizeof(name)) ||
        !Get(chunk, bones))
    {
        LogPrintf("WARNING: Model <%s>: a skeleton collision node of a name of %d bytes", m_FileName, nameLength);
        return true;
    }
    // Finds the mesh by name, so its node must have been read already. The skeleton required below
    // is the one ReadVertexSkin loaded for it.
    const int32_t index = mdl->FindMesh(name);
    Mesh* mesh = index >= 0 ? &mdl->m_Meshes[index] : nullptr;
    if (mesh == nullptr)
    {
        LogPrintf("WARNING: Failed to find mesh <%s> for skeleton collision node", name);
        return true;
    }
    if (mesh->m_SkeletonCollision != nullptr)
    {
        LogPrintf("WARNING: Skeleton collision node already exist for mesh <%s>", name);
        return true;
    }
    if (mesh->m_Skeleton == nullptr)
    {
        LogPrintf("WARNING: Skeleton not found for skeleton collision node <%s>", name);
        return true;
    }
    if (bones <= 0)
        return true;
    // Lowered to the limit and not refused: the first shapes are kept, and the loop below warns
    // once about the rest. The array placed further down relies on this bound.
    if (bones > SkeletonCollision::MAX_BONES)
    {
        LogPrintf("WARNING: Skeleton collision <%s>: %d bones, at most %d are kept", name, bones,
                  SkeletonCollision::MAX_BONES);
        bones = SkeletonCollision::MAX_BONES;
    }
    VESK_MARK_ALLOCATION_SITE("VmfLoader::ReadSkeletonCollision");
    // The object belongs to this function until it is put into the mesh at the end, so each exit
    // before that must delete it.
    auto* collision = new (std::nothrow) SkeletonCollision;
    if (collision == nullptr || !collision->Create(mesh->m_Skeleton, bones))
    {
        VESK_DELETE("VmfLoader::ReadSkeletonCollision", collision);
        return false;
    }
    DataChunk sub;
    bool full = false;
    while (chunk.GetBytesLeft() > 0)
    {
        if (!chunk.NextChunk(sub))
        {
            VESK_DELETE("VmfLoader::ReadSkeletonCollision", collision);
            return false;
        }
        if (sub.GetTag() != kCSHP)
        {
            LogPrintf("WARNING: Unknown skeleton collision chunk 0x%X %d", sub.GetTag(), int32_t(sub.GetSize()));
            continue;
        }
        uint32_t code = 0;
        int32_t boneLength = 0, kind = 0;
        char bone[256] = {};
        // A bone shape is a code, the length of the bone's name, the name, a shape kind and then
        // the geometry. The name selects the skeleton bone; the code is what the sorting below
        // compares with kBoneOrder. A damaged shape is skipped on its own.
        if (!Get(sub, code) || !Get(sub, boneLength) || boneLength >= 256 ||
            !GetSizedString(sub, boneLength, bone, sizeof(bone)) || !Get(sub, kind))
        {
            LogPrintf("WARNING: Skeleton collision <%s>: a bone shape is cut short", name);
            continue;
        }
        const int32_t boneIndex = mesh->m_Skeleton->FindBone(bone);
        if (boneIndex < 0)
        {
            LogPrintf("WARNING: Failed to find bone <%s> for collision node <%s>", bone, name);
            continue;
        }
        if (kind != 3)
        {
            LogPrintf("WARNING: Unsupported collision shape for collision node <%s,%s>", bone, name);
            continue;
        }
        // Null is taken to mean that the entries are used up. The flag limits the warning to one,
        // however many shapes follow.
        SkeletonCollision::Entry* entry = collision->AddEntry(boneIndex, code);
        if (entry == nullptr)
        {
            if (!full)
                LogPrintf("WARNING: Skeleton collision <%s>: bone shapes beyond its %d are not read", name, bones);
            full = true;
            continue;
        }
        // Takes back the entry just added, so its place is free for the next shape. The shape must
        // bring its own faces and vertices; the mesh's geometry is not borrowed as it is in
        // ReadCollisionShape.
        if (!entry->Collision.Load(sub.GetCursor(), sub.GetBytesLeft()) || entry->Collision.Faces == nullptr ||
            entry->Collision.Verts == nullptr)
            collision->RemoveLastEntry();
    }
    const int32_t entries = collision->m_NumBones;
    if (entries == 0)
    {
        LogPrintf("WARNING: Failed to load skeleton collision <%s>, no bones loaded", name);
        VESK_DELETE("VmfLoader::ReadSkeletonCollision", collision);
        return true;
    }
    if (entries > 1)
    {
        // Builds m_Order as a permutation of the entries. For the codes RHND, HEAD, one that is
        // not listed, and NECK, the result is 3, 1, 0, 2. The placed flags keep an entry from
        // being listed twice, and entries with equal codes stay in file order. Indices are stored
        // as bytes, so MAX_BONES must not exceed 256.
        bool placed[SkeletonCollision::MAX_BONES] = {};
        int32_t at = 0;
        for (uint32_t code : kBoneOrder)
            for (int32_t e = 0; e < entries; ++e)
                if (!placed[e] && collision->m_Entries[e].BoneCode == code)
                {
                    placed[e] = true;
                    collision->m_Order[at++] = uint8_t(e);
                }
        for (int32_t e = 0; e < entries; ++e)
            if (!placed[e])
                collision->m_Order[at++] = uint8_t(e);
    }
    mesh->m_SkeletonCollision = collision;
    return true;
}

bool VmfLoader::ReadCollisionInfo(DataChunk& chunk, VmfModelRef* mdl, int32_t set)
{
    int32_t count = 0;
    // Each shape needs at least an 8-byte chunk header, so 1000 shapes need 8000 bytes. This ties
    // the allocation below to the data that is really there.
    if (!Get(chunk, count) || count < 0 || uint64_t(count) * 8 > chunk.GetBytesLeft())
    {
        LogPrintf("WARNING: Model <%s>: a collision set of %d shapes does not fit its chunk", m_FileName, count);
        return false;
    }
    VmfModelRef::CollisionSet& target = mdl->m_CollisionSets[set];
    mdl->FreeCollisionSet(target);
    if (count == 0)
        return true;
    VESK_MARK_ALLOCATION_SITE("VmfLoader::ReadCollisionInfo");
    target.m_Meshes = new (std::nothrow) CollisionGeomMesh[size_t(count)];
    VESK_MARK_ALLOCATION_SITE("VmfLoader::ReadCollisionInfo");
    target.m_MeshIndex = new (std::nothrow) int32_t[size_t(count)];
    if (target.m_Meshes == nullptr || target.m_MeshIndex == nullptr)
    {
        mdl->FreeCollisionSet(target);
        return false;
    }
    // Counts the shapes that loaded. It moves on only after a success, so a failed shape's slot is
    // used again by the next one and the array has no gaps.
    int32_t shape = 0;
    bool full = false;
    DataChunk sub;
    while (chunk.GetBytesLeft() > 0)
    {
        if (!chunk.NextChunk(sub))
        {
            // The count is stored on this exit too, so that the set covers the shapes already
            // loaded.
            target.m_NumMeshes = shape;
            return false;
        }
        if (sub.GetTag() != kCSHP)
        {
            LogPrintf("WARNING: Unknown collision chunk 0x%X %d", sub.GetTag(), int32_t(sub.GetSize()));
            continue;
        }
        if (shape >= count)
        {
            if (!full)
                LogPrintf("WARNING: Model <%s>: collision shapes beyond the set's %d are not read", m_FileName, count);
            full = true;
            continue;
        }
        if (ReadCollisionShape(sub, mdl, set, shape))
            ++shape;
        else
        {
            LogPrintf("WARNING: Failed to load collision shape %d", shape);
            // Empties the slot of what the failed attempt left behind before the next shape is
            // loaded into it.
            target.m_Meshes[shape].ReleaseThis();
        }
    }
    target.m_NumMeshes = shape;
    return true;
}

bool VmfLoader::ReadCollisionShape(DataChunk& chunk, VmfModelRef* mdl, int32_t set, int32_t shape)
{
    int32_t nameLength = 0, kind = 0;
    char name[256] = {};
    if (!Get(chunk, nameLength) || nameLength >= 256 || !GetSizedString(chunk, nameLength, name, sizeof(name)))
        return false;
    const int32_t index = mdl->FindMesh(name);
    if (index < 0)
    {
        LogPrintf("WARNING: Failed to locate collision reference mesh <%s>", name);
        return false;
    }
    // m_MeshIndex runs parallel to m_Meshes. If the shape fails after this, the next shape writes
    // its own index into the same slot.
    mdl->m_CollisionSets[set].m_MeshIndex[shape] = index;
    if (!Get(chunk, kind))
        return false;
    switch (kind)
    {
    case 1:
        LogPrintf("WARNING: CS_BOX CollisionObjects loader not implemented");
        return false;
    case 2:
        LogPrintf("WARNING: CS_SPHERE CollisionObject loader not implemented");
        return false;
    case 4:
        LogPrintf("WARNING: CS_CYLINDER CollisionObject loader not implemented");
        return false;
    case 3:
        break;
    default:
        return false;
    }
    CollisionGeomMesh& geom = mdl->m_CollisionSets[set].m_Meshes[shape];
    if (!geom.Load(chunk.GetCursor(), chunk.GetBytesLeft()))
        return false;
    const Mesh& mesh = mdl->m_Meshes[index];
    // A shape may leave out its faces or vertices and take those of the mesh it names. Faces are
    // taken only from a mesh with at most one group; vertices only if the mesh kept its positions.
    // Both need the mesh's node to have been read first.
    if (geom.Faces == nullptr && mesh.GetFaces() != nullptr && mesh.GetNumMeshGroups() <= 1)
        geom.SetFacesPtr(mesh.GetFaces(), mesh.GetNumFaces());
    if (geom.Verts == nullptr && mesh.GetKeptPositions() != nullptr)
        geom.SetVerticesPtr(mesh.GetKeptPositions(), mesh.GetNumVertices());
    if (geom.Faces == nullptr || geom.Verts == nullptr)
        return false;
    // Checked after the borrowing, because a shape's own faces may be paired with the mesh's
    // vertices, or the reverse, and the counts need not match.
    for (int32_t i = 0; i < geom.NumFaces * 3; ++i)
        if (geom.Faces[i] >= geom.NumVerts)
        {
            LogPrintf("WARNING: Collision shape of <%s> names vertex %d of %d", name, geom.Faces[i], geom.NumVerts);
            return false;
        }
    // Points into the model's mesh array, which Load allocates once and does not resize.
    geom.SourceMesh = &mesh;
    return true;
}

bool VmfLoader::ReadCollisionSets(DataChunk& chunk, VmfModelRef* mdl)
{
    int32_t count = 0;
    if (!Get(chunk, count))
        return false;
    // The declared count serves only this warning. The loop below goes by the data and stops when
    // the chunk ends or the sets are full.
    if (count > VmfModelRef::MAX_COLLISION_SETS)
        LogPrintf("WARNING: Model <%s>: %d collision sets, at most %d are read", m_FileName, count,
                  VmfModelRef::MAX_COLLISION_SETS);
    for (VmfModelRef::CollisionSet& set : mdl->m_CollisionSets)
        mdl->FreeCollisionSet(set);
    mdl->m_NumCollisionSets = 0;
    DataChunk sub;
    while (chunk.GetBytesLeft() > 0 && mdl->m_NumCollisionSets < VmfModelRef::MAX_COLLISION_SETS)
    {
        if (!chunk.NextChunk(sub))
            return false;
        if (sub.GetTag() != kCOLS)
            continue;
        // A set that fails is freed and its number passes to the next one: if the second of three
        // fails, the third becomes set 1. Here it does not fail the load, as it does for a COLS
        // chunk directly under the model.
        if (ReadCollisionInfo(sub, mdl, mdl->m_NumCollisionSets))
            ++mdl->m_NumCollisionSets;
        else
            mdl->FreeCollisionSet(mdl->m_CollisionSets[mdl->m_NumCollisionSets]);
    }
    return true;
}

bool VmfLoader::ReadCollisionMaterials(DataChunk& chunk, VmfModelRef* mdl)
{
    uint32_t version = 0, count = 0;
    // Every problem with the table's header returns true, so the model loads without surface
    // materials.
    if (!Get(chunk, version) || version != kCollisionMaterialsVersion)
    {
        LogPrintf("WARNING: Failed to load collision materials, wrong version");
        return true;
    }
    if (!Get(chunk, count) || uint64_t(count) * 8 > chunk.GetBytesLeft())
    {
        LogPrintf("WARNING: Model <%s>: %u collision materials do not fit their chunk", m_FileName, count);
        return true;
    }
    // A later table replaces an earlier one. Pointer and count are reset together, so they agree
    // on each exit below.
    VESK_DELETE_ARRAY("VmfLoader::ReadCollisionMaterials", mdl->m_SurfaceMaterials);
    mdl->m_SurfaceMaterials = nullptr;
    mdl->m_NumSurfaceMaterials = 0;
    if (count == 0)
        return true;
    VESK_MARK_ALLOCATION_SITE("VmfLoader::ReadCollisionMaterials");
    // The trailing parentheses set all entries to null.
    mdl->m_SurfaceMaterials = new (std::nothrow) void*[count]();
    if (mdl->m_SurfaceMaterials == nullptr)
        return false;
    DataChunk sub;
    while (chunk.GetBytesLeft() > 0 && uint32_t(mdl->m_NumSurfaceMaterials) < count)
    {
        if (!chunk.NextChunk(sub))
            return false;
        if (sub.GetTag() != kCMAT)
            continue;
        uint16_t length = 0;
        char name[256] = {};
        // A material whose name cannot be read still takes its place in the table. Shapes refer to
        // materials by position, so skipping one would shift all that follow. For the same reason
        // a null material is stored below.
        if (!Get(sub, length) || length >= 256 || !GetSizedString(sub, length, name, sizeof(name)))
            name[0] = 0;
        void* material = ResolveSurfaceMaterial(name);
        if (material == nullptr)
            LogPrintf("WARNING: Collision material not found (%s) in model (%s)", name, m_FileName);
        mdl->m_SurfaceMaterials[mdl->m_NumSurfaceMaterials++] = material;
    }
    if (uint32_t(mdl->m_NumSurfaceMaterials) != count)
        LogPrintf("WARNING: Model <%s>: %d of %u collision materials read", m_FileName, mdl->m_NumSurfaceMaterials,
                  count);
    return true;
}

bool VmfLoader::ReadOccluders(DataChunk& chunk, VmfModelRef* mdl)
{
    uint32_t count = 0;
    if (!Get(chunk, count))
        return false;
    if (count == 0)
        return true;
    // Again 8 bytes of chunk header per occluder as the least, tested before the count is used for
    // an allocation.
    if (uint64_t(count) * 8 > chunk.GetBytesLeft())
    {
        LogPrintf("WARNING: Model <%s>: %u occluders do not fit their chunk", m_FileName, count);
        return false;
    }
    VESK_DELETE_ARRAY("VmfLoader::ReadOccluders", mdl->m_Occluders);
    // Set to zero before the allocation, so that the model does not claim occluders if it fails.
    mdl->m_NumOccluders = 0;
    VESK_MARK_ALLOCATION_SITE("VmfLoader::ReadOccluders");
    mdl->m_Occluders = new (std::nothrow) VmfOccluder[count];
    if (mdl->m_Occluders == nullptr)
        return false;
    int32_t read = 0;
    bool full = false;
    DataChunk sub;
    while (chunk.GetBytesLeft() > 0)
    {
        if (!chunk.NextChunk(sub))
        {
            // Occluders read before the broken chunk remain counted, although the load fails.
            mdl->m_NumOccluders = read;
            return false;
        }
        if (sub.GetTag() != kOCLR)
        {
            LogPrintf("WARNING: Unknown occluder chunk 0x%X %d", sub.GetTag(), int32_t(sub.GetSize()));
            continue;
        }
        if (uint32_t(read) >= count)
        {
            if (!full)
                LogPrintf("WARNING: Model <%s>: occluders beyond its %u are not read", m_FileName, count);
            full = true;
            continue;
        }
        // As with collision shapes, a failed occluder does not advance the index, so the next one
        // is read into the same element.
        if (ReadOccluder(sub, mdl, read))
            ++read;
        else
            LogPrintf("WARNING: Failed to load occluder %d", read);
    }
    mdl->m_NumOccluders = read;
    return true;
}

bool VmfLoader::ReadOccluder(DataChunk& chunk, VmfModelRef* mdl, int32_t index)
{
    // Passes the chunk's data from its start together with its size, so LoadFromMemory knows where
    // to stop.
    return mdl->m_Occluders[index].LoadFromMemory(chunk.GetData(), chunk.GetSize());
}

} // namespace Vesk
