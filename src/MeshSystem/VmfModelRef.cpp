/*
 * Loads models by name or from memory, shares them through a name-hashed cache, and prepares what
 * hangs off them: skins, mesh links, collision sets and bounding boxes. Both load paths look in
 * the cache first and go to VmfLoader on a miss. Finish() then either deletes the failed model or
 * completes it and enters it in the cache. The cache and its last-used pointer are shared by all
 * models, and a model's destructor takes it out of both. Skins must be loaded before
 * PrepareSkins(), which derives each material's skinning mode from the meshes and runs once per
 * model.
 */
#include "MeshSystem/VmfModelRef.h"

#include "Animation/AnimationTrack.h"
#include "Animation/Skeleton.h"
#include "Collision/CollisionMesh.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "MeshSystem/BucketList.h"
#include "MeshSystem/MaterialBinding.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/VmfLoader.h"

#include <cctype>
#include <cstring>
#include <new>

namespace Vesk
{

namespace
{

BucketList<VmfModelRef> s_Cache;
// A bare pointer that holds no reference, so Unlink() has to clear it before the model it names is
// destroyed.
VmfModelRef* s_LastUsed = nullptr;

} // namespace

// --- Skin ---

Skin::~Skin()
{
    FreeMaterials();
}

void Skin::FreeMaterials()
{
    // Textures go first, because Release() walks the material array and its count, both of which
    // are reset below.
    if (m_Flags & SKIN_FLAG_ACQUIRED)
        Release();
    VESK_DELETE_ARRAY("Skin", m_Materials);
    m_Materials = nullptr;
    m_NumMaterials = 0;
}

// Replaces the skin's materials with those of a script block. A null block, or one without
// material blocks, leaves an empty skin and still counts as success.
bool Skin::LoadSkin(const VScriptBlock* bl)
{
    // Must run before the flags are cleared: it reads SKIN_FLAG_ACQUIRED to decide whether
    // textures have to be released.
    FreeMaterials();
    m_Flags = 0;
    if (bl == nullptr)
        return true;
    int32_t count = 0;
    // faststricmp is nonzero when the names match, the reverse of strcmp. Only direct children of
    // the block are counted.
    for (uint32_t k = 0; k < bl->GetNumBlocks(); ++k)
        count += faststricmp(bl->GetBlock(int32_t(k))->GetName(), "material") ? 1 : 0;
    if (count == 0)
        return true;
    VESK_MARK_ALLOCATION_SITE("Skin::LoadSkin");
    m_Materials = new (std::nothrow) Material[size_t(count)];
    if (m_Materials == nullptr)
        return true;
    m_NumMaterials = count;
    int32_t i = 0;
    for (uint32_t k = 0; k < bl->GetNumBlocks(); ++k)
    {
        const VScriptBlock* block = bl->GetBlock(int32_t(k));
        if (!faststricmp(block->GetName(), "material"))
            continue;
        // The index counts material blocks alone, so with the blocks material, other, material the
        // last one becomes material 1. The order in the script therefore fixes the material
        // numbers.
        Material& material = m_Materials[i++];
        material.Load(block);
        if (material.GetFlags() & MATERIAL_FLAG_TRANSPARENT_MESH)
            m_Flags |= SKIN_FLAG_MATERIAL_10;
        if (material.GetFlags() & MATERIAL_FLAG_ALPHATEST)
            m_Flags |= SKIN_FLAG_ALPHATESTED;
        // The flags gather over all materials, so a skin that mixes opaque and blended materials
        // carries both SKIN_FLAG_OPAQUE and SKIN_FLAG_BLENDED.
        switch (material.GetBlendMode())
        {
        case MATERIAL_BLEND_OPAQUE:
            m_Flags |= SKIN_FLAG_OPAQUE;
            break;
        case MATERIAL_BLEND_ALPHATEST:
            m_Flags |= SKIN_FLAG_ALPHATEST_BLEND;
            break;
        default:
            m_Flags |= SKIN_FLAG_BLENDED;
            break;
        }
    }
    return true;
}

// Acquiring is a flag, not a count: a second call does nothing, and a single Release() undoes any
// number of Acquire() calls.
void Skin::Acquire()
{
    if (m_Flags & SKIN_FLAG_ACQUIRED)
        return;
    for (int32_t i = 0; i < m_NumMaterials; ++i)
        m_Materials[i].CreateTextures();
    m_Flags |= SKIN_FLAG_ACQUIRED;
}

void Skin::Release()
{
    if (!(m_Flags & SKIN_FLAG_ACQUIRED))
        return;
    for (int32_t i = 0; i < m_NumMaterials; ++i)
        m_Materials[i].ReleaseTextures();
    m_Flags &= ~SKIN_FLAG_ACQUIRED;
}

// Binds each material's effect for its skinning mode and rebuilds the flags that depend on the
// effects. The array needs one entry per material of this skin; null means mode 0 for all of them.
void Skin::SetSkinningModes(const uint8_t* modes)
{
    m_Flags &= ~(SKIN_FLAG_LODS | SKIN_FLAG_ENV_SAMPLES);
    // This flag starts set and is cleared by the first effect that lacks bit 0x02, so it holds
    // only if no bound effect lacks the bit. Materials without an effect do not affect it.
    m_Flags |= SKIN_FLAG_REFRACT;
    for (int32_t i = 0; i < m_NumMaterials; ++i)
    {
        Material& material = m_Materials[i];
        material.BindEffect(modes != nullptr ? modes[i] : 0);
        if (material.HasLods())
            m_Flags |= SKIN_FLAG_LODS;
        if (const Shader::Effect* effect = material.GetEffect())
        {
            const uint32_t flags = MaterialBinding::EffectFlags(effect);
            if (flags & 0x01)
                m_Flags |= SKIN_FLAG_ENV_SAMPLES;
            if (!(flags & 0x02))
                m_Flags &= ~SKIN_FLAG_REFRACT;
        }
    }
}

// --- VmfModelRef: the cache ---

int32_t VmfModelRef::HashName(const char* name)
{
    // Each upper-cased character is weighted by its position, so "ab" gives 65*1 + 66*2 = 197 and
    // "ba" gives 66*1 + 65*2 = 196. The sum is unsigned, so it may wrap but the remainder is never
    // negative. A null name lands in bucket 0.
    uint32_t sum = 0;
    for (uint32_t i = 0; name != nullptr && name[i] != 0; ++i)
        sum += uint32_t(std::toupper(static_cast<unsigned char>(name[i]))) * (i + 1);
    return int32_t(sum % kNumBuckets);
}

// Tries the last model found or cached before walking the bucket. It adds no reference;
// TakeCached() does that for the callers.
VmfModelRef* VmfModelRef::FindCached(const char* resolved)
{
    if (s_LastUsed != nullptr && faststricmp(s_LastUsed->GetName(), resolved))
        return s_LastUsed;
    for (VmfModelRef* m = s_Cache.m_Head[HashName(resolved)]; m != nullptr; m = m->m_Next)
        if (faststricmp(m->GetName(), resolved))
        {
            s_LastUsed = m;
            return m;
        }
    return nullptr;
}

void VmfModelRef::Cache(const char* resolved)
{
    m_Name = resolved;
    s_Cache.Append(this, HashName(resolved));
    s_LastUsed = this;
}

// The destructor calls this for every model, including failed loads and nameless ones that were
// never put in the cache.
void VmfModelRef::Unlink()
{
    if (s_LastUsed == this)
        s_LastUsed = nullptr;
    s_Cache.Unlink(this);
}

// The common end of both load paths. A failed model is deleted before it could enter the cache, so
// a later request for the same name tries the load again.
VmfModelRef* VmfModelRef::Finish(VmfModelRef* model, bool loaded, const char* resolved, uint32_t flags)
{
    if (!loaded)
    {
        LogPrintf("WARNING: Failed to load model file <%s>", resolved != nullptr ? resolved : "");
        VESK_DELETE("VmfModelRef::Load", model);
        return nullptr;
    }
    // Records that the buffers exist, so that RebuildRenderBuffers() returns early. With
    // LOAD_NO_BUFFERS the flag stays clear and the work is left to a later call.
    if (!(flags & LOAD_NO_BUFFERS))
        model->m_Flags |= MODEL_FLAG_BUFFERS_BUILT;
    // A model that brought no skins gets the one embedded in it, so that skin 0 exists for the
    // code that reads m_Skins[0].
    if (model->m_NumSkins == 0)
    {
        model->m_Skins = &model->m_DefaultSkin;
        model->m_NumSkins = 1;
    }
    // A model loaded from memory without a name is not cached and so cannot be found by later
    // loads.
    if (resolved != nullptr)
        model->Cache(resolved);
    return model;
}

namespace
{

// A cached model taken again: one more reference, and its buffers when they were put off.
VmfModelRef* TakeCached(VmfModelRef* model, uint32_t flags)
{
    model->AddRef();
    // Only a request that wants buffers triggers the rebuild. A model that already has them keeps
    // them even when it is asked for with LOAD_NO_BUFFERS.
    if (!(model->GetFlags() & VmfModelRef::MODEL_FLAG_BUFFERS_BUILT) && !(flags & VmfModelRef::LOAD_NO_BUFFERS))
    {
        LogPrintf("WARNING: Render buffers rebuilded after load (%s), can lost some vertex attributes..",
                  model->GetName());
        model->RebuildRenderBuffers();
    }
    return model;
}

} // namespace

VmfModelRef* VmfModelRef::Load(const char* name, uint32_t flags)
{
    if (name == nullptr)
    {
        LogPrintf("WARNING: VmfModelRef::Load() - no name");
        return nullptr;
    }
    BufString<32, 0> resolved;
    ResolvePathTo(name, resolved);
    // The lookup uses the resolved path, so different spellings that resolve alike share one
    // model. On a hit, LOAD_NO_BUFFERS is the only flag that still matters.
    if (VmfModelRef* cached = FindCached(resolved.Get()))
        return TakeCached(cached, flags);
    VESK_MARK_ALLOCATION_SITE("VmfModelRef::Load");
    auto* model = new VmfModelRef;
    LogPrintf("Loading VMF: %s", resolved.Get());
    VmfLoader loader;
    const bool loaded = loader.LoadFile(resolved.Get(), model, flags);
    return Finish(model, loaded, resolved.Get(), flags);
}

// With a name that is already cached, the data is ignored and the cached model returned. With a
// null name, each call builds a separate model.
VmfModelRef* VmfModelRef::LoadFromMemory(const char* name, const uint8_t* data, size_t size, uint32_t flags)
{
    BufString<32, 0> resolved;
    if (name != nullptr)
    {
        ResolvePathTo(name, resolved);
        if (VmfModelRef* cached = FindCached(resolved.Get()))
            return TakeCached(cached, flags);
    }
    VESK_MARK_ALLOCATION_SITE("VmfModelRef::LoadFromMemory");
    auto* model = new VmfModelRef;
    VmfLoader loader;
    const bool loaded = loader.LoadImage(data, size, name != nullptr ? resolved.Get() : nullptr, model, flags);
    return Finish(model, loaded, name != nullptr ? resolved.Get() : nullptr, flags);
}

// A positive direction takes one extra reference on each cached model, a negative one gives it
// back, and zero does nothing. MODEL_FLAG_KEPT marks the models that hold it, so repeated calls do
// not stack references.
void VmfModelRef::KeepModels(int32_t direction)
{
    for (int32_t b = 0; b < kNumBuckets; ++b)
    {
        VmfModelRef* m = s_Cache.m_Head[b];
        while (m != nullptr)
        {
            // Read before Release(), which may destroy the model and take it out of this list.
            VmfModelRef* next = m->m_Next;
            if (direction > 0 && !(m->m_Flags & MODEL_FLAG_KEPT))
            {
                m->AddRef();
                m->m_Flags |= MODEL_FLAG_KEPT;
            }
            else if (direction < 0 && (m->m_Flags & MODEL_FLAG_KEPT))
            {
                // Cleared first, since the model may no longer exist once Release() returns.
                m->m_Flags &= ~MODEL_FLAG_KEPT;
                m->Release();
            }
            m = next;
        }
    }
}

void VmfModelRef::ReleaseAll()
{
    s_Cache.ReleaseAll();
}

// Walks every bucket on each call; models loaded without a name are not counted.
int32_t VmfModelRef::GetNumCached()
{
    int32_t n = 0;
    for (int32_t b = 0; b < kNumBuckets; ++b)
        for (VmfModelRef* m = s_Cache.m_Head[b]; m != nullptr; m = m->m_Next)
            ++n;
    return n;
}

// --- VmfModelRef ---

VmfModelRef::VmfModelRef() = default;

VmfModelRef::~VmfModelRef()
{
    // Done first, so the cache no longer leads to a model that is being torn down.
    Unlink();
    // m_Skins is not deleted itself: it points either at this array or at the embedded
    // m_DefaultSkin.
    VESK_DELETE_ARRAY("VmfModelRef::~VmfModelRef", m_SkinsArray);
    VESK_DELETE_ARRAY("VmfModelRef::~VmfModelRef", m_Meshes);
    VESK_DELETE_ARRAY("VmfModelRef::~VmfModelRef", m_Occluders);
    VESK_DELETE_ARRAY("VmfModelRef::~VmfModelRef", m_SurfaceMaterials);
    for (CollisionSet& set : m_CollisionSets)
        FreeCollisionSet(set);
    if (m_BBoxMin != nullptr)
        m_BBoxMin->Release();
    if (m_BBoxMax != nullptr)
        m_BBoxMax->Release();
}

void VmfModelRef::FreeCollisionSet(CollisionSet& set)
{
    VESK_DELETE_ARRAY("VmfModelRef", set.m_Meshes);
    VESK_DELETE_ARRAY("VmfModelRef", set.m_MeshIndex);
    set = CollisionSet();
}

// Returns the first match or -1. It covers the first m_NumMeshes entries, whereas the array holds
// that many for each LOD.
int32_t VmfModelRef::FindMesh(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < m_NumMeshes; ++i)
        if (faststricmp(m_Meshes[i].GetName(), name))
            return i;
    return -1;
}

Skeleton* VmfModelRef::GetSkeleton(int32_t n) const
{
    // Counts only meshes that have a skeleton: with skeletons on meshes 1 and 4, n = 1 gives the
    // one on mesh 4. LinkMeshes() stores the same numbering in bone IDs. An n out of range gives
    // null.
    int32_t count = 0;
    for (int32_t i = 0; i < m_NumMeshes; ++i)
        if (m_Meshes[i].m_Skeleton != nullptr && count++ == n)
            return m_Meshes[i].m_Skeleton;
    return nullptr;
}

void VmfModelRef::CreateFaceMaterialIDs()
{
    for (int32_t i = 0; i < m_NumMeshes; ++i)
        m_Meshes[i].CreateFaceMaterialID();
}

void VmfModelRef::CreateCollisionSet(int32_t n)
{
    // Sets are made strictly in order, so n must equal the number that exist already.
    if (n != m_NumCollisionSets || n >= MAX_COLLISION_SETS)
    {
        LogPrintf("WARNING: VmfModelRef::CreateCollisionSet(%d) - the model has %d sets", n, m_NumCollisionSets);
        return;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < m_NumMeshes; ++i)
    {
        const Mesh& mesh = m_Meshes[i];
        // This test must stay the exact opposite of the skip in the filling loop, because it sizes
        // both arrays.
        count += mesh.GetNumMeshGroups() > 0 && mesh.GetNumFaces() > 0 && mesh.GetNumVertices() > 0;
    }
    // No set is added here, so the next call must pass the same n again.
    if (count == 0)
        return;
    CollisionSet& set = m_CollisionSets[n];
    VESK_MARK_ALLOCATION_SITE("VmfModelRef::CreateCollisionSet");
    set.m_Meshes = new CollisionGeomMesh[size_t(count)];
    VESK_MARK_ALLOCATION_SITE("VmfModelRef::CreateCollisionSet");
    set.m_MeshIndex = new int32_t[size_t(count)];
    set.m_NumMeshes = count;
    ++m_NumCollisionSets;
    int32_t j = 0;
    for (int32_t i = 0; i < m_NumMeshes; ++i)
    {
        const Mesh& mesh = m_Meshes[i];
        if (mesh.GetNumMeshGroups() <= 0 || mesh.GetNumFaces() <= 0 || mesh.GetNumVertices() <= 0)
            continue;
        CollisionGeomMesh& shape = set.m_Meshes[j];
        // The slot is taken before the mesh is checked, so a mesh that fails still has its entry
        // and later shapes keep their places.
        set.m_MeshIndex[j++] = i;
        if (mesh.GetFaces() == nullptr || mesh.GetKeptPositions() == nullptr)
        {
            LogPrintf("WARNING: Failed to initialize collision mesh for <%s,%s>", mesh.GetName(), GetName());
            continue;
        }
        // Faces of the whole mesh: each group's indices moved by the vertices before it.
        const size_t faces = size_t(mesh.GetNumFaces()) * 3;
        VESK_MARK_ALLOCATION_SITE("VmfModelRef::CreateCollisionSet");
        auto* indices = new uint16_t[faces];
        size_t at = 0;
        int32_t base = 0;
        for (int32_t g = 0; g < mesh.GetNumMeshGroups(); ++g)
        {
            const Mesh::Group& group = *mesh.GetGroup(g);
            // Group indices start from zero within their group. If group 0 has 100 vertices, index
            // 5 of group 1 becomes 105 in the whole mesh. The bound on at keeps the writes inside
            // the array.
            for (int32_t k = 0; k < group.NumFaces * 3 && at < faces; ++k)
                indices[at++] = uint16_t(mesh.GetFaces()[size_t(group.m_FirstFace) * 3 + size_t(k)] + base);
            base += group.NumVerts;
        }
        // If the groups hold fewer faces than the mesh claims, the array is only partly filled and
        // the shape is not created.
        if (at == faces && shape.Create(mesh.GetNumFaces(), indices, mesh.GetNumVertices(), mesh.GetKeptPositions(),
                                        false, false, 0))
        {
            // From here the shape owns the index array, so it is not deleted in this function.
            shape.SetFacesOwned(true);
            shape.ComputeFaceNormals();
            shape.SourceMesh = &mesh;
        }
        else
        {
            // The array still belongs to this function. Faces is nulled before ReleaseThis() so
            // that the shape keeps no pointer to the freed memory.
            VESK_DELETE_ARRAY("VmfModelRef::CreateCollisionSet", indices);
            shape.Faces = nullptr;
            shape.ReleaseThis();
            LogPrintf("WARNING: Failed to initialize collision mesh for <%s,%s>", mesh.GetName(), GetName());
        }
    }
}

// Writes the minimum corner to out[0..2] and the maximum to out[3..5]. Unless both tracks exist,
// the stored box is used for every time. The optional hints are two values, one per track,
// replaced by what the evaluation returns for use in the next call.
void VmfModelRef::GetBoundingBox(float time, float out[6], int32_t* hints) const
{
    if (m_BBoxMin == nullptr || m_BBoxMax == nullptr)
    {
        std::memcpy(out, m_BBox, sizeof(m_BBox));
        return;
    }
    Vector3 lo(m_BBox[0], m_BBox[1], m_BBox[2]), hi(m_BBox[3], m_BBox[4], m_BBox[5]);
    const int32_t a = m_BBoxMin->EvaluateVector3(time, lo, hints != nullptr ? hints[0] : -1);
    const int32_t b = m_BBoxMax->EvaluateVector3(time, hi, hints != nullptr ? hints[1] : -1);
    if (hints != nullptr)
    {
        hints[0] = a;
        hints[1] = b;
    }
    out[0] = lo.x, out[1] = lo.y, out[2] = lo.z;
    out[3] = hi.x, out[4] = hi.y, out[5] = hi.z;
}

bool VmfModelRef::RebuildRenderBuffers()
{
    if (m_Flags & MODEL_FLAG_BUFFERS_BUILT)
        return true;
    // The mesh array holds m_NumMeshes entries for each LOD, so all levels are rebuilt here.
    for (int32_t i = 0; i < m_NumMeshes * m_NumLODs; ++i)
        m_Meshes[i].RebuildRenderBuffers();
    m_Flags |= MODEL_FLAG_BUFFERS_BUILT;
    return true;
}

void VmfModelRef::PrepareSkins()
{
    // Without skins it returns unmarked and can be called again later; once it has run, further
    // calls do nothing.
    if (m_SkinsPrepared || m_Skins == nullptr)
        return;
    const int32_t materials = m_Skins[0].NumberOfMaterials();
    if (materials > 128)
    {
        LogPrintf("WARNING: Model <%s> has %d materials in its first skin; skinning modes are not set", GetName(),
                  materials);
        for (int32_t s = 0; s < m_NumSkins; ++s)
            m_Skins[s].SetSkinningModes(nullptr);
        m_SkinsPrepared = 1;
        return;
    }
    // One mode per material ID of the first skin. Materials used by no skinned mesh stay at 0.
    uint8_t modes[128] = {};
    for (int32_t i = 0; i < m_NumMeshes; ++i)
    {
        const Mesh& mesh = m_Meshes[i];
        if (!mesh.IsSkinned())
            continue;
        uint8_t mode = 0;
        switch (mesh.GetBonesPerVertex())
        {
        case 2:
            mode = 1;
            break;
        case 3:
            mode = 2;
            break;
        case 4:
            mode = 4;
            break;
        default:
            LogPrintf("WARNING: Mesh <%s> is skinned with %d bones per vertex", mesh.GetName(),
                      mesh.GetBonesPerVertex());
            break;
        }
        // When several skinned meshes use the same material, the last one in mesh order sets its
        // mode.
        for (int32_t g = 0; g < mesh.GetNumMeshGroups(); ++g)
            if (mesh.GetGroup(g)->m_MaterialID < materials)
                modes[mesh.GetGroup(g)->m_MaterialID] = mode;
    }
    for (int32_t s = 0; s < m_NumSkins; ++s)
    {
        if (m_Skins[s].NumberOfMaterials() != materials)
            LogPrintf("WARNING: Skin %d of <%s> has %d materials, the first %d", s, GetName(),
                      m_Skins[s].NumberOfMaterials(), materials);
        // A skin with fewer materials than the first reads only its own.
        uint8_t own[128] = {};
        // Materials beyond the first skin's count keep mode 0. With 3 materials in the first skin
        // and 5 in this one, 3 modes are copied and the last 2 stay 0.
        std::memcpy(own, modes, size_t(std::min(materials, m_Skins[s].NumberOfMaterials())));
        m_Skins[s].SetSkinningModes(m_Skins[s].NumberOfMaterials() <= 128 ? own : nullptr);
    }
    m_SkinsPrepared = 1;
}

void VmfModelRef::LoadScript(const VScript& script)
{
    const VScriptBlock* root = script.GetRootBlock();
    if (root == nullptr)
        return;
    int32_t count = 0;
    for (uint32_t k = 0; k < root->GetNumBlocks(); ++k)
        count += faststricmp(root->GetBlock(int32_t(k))->GetName(), "skin") ? 1 : 0;
    // A script without skin blocks leaves the current skins as they are.
    if (count == 0)
        return;
    VESK_DELETE_ARRAY("VmfModelRef::LoadScript", m_SkinsArray);
    m_SkinsArray = nullptr;
    // A single skin uses the embedded object and needs no allocation; LoadSkin() frees whatever
    // materials it held before.
    if (count == 1)
        m_Skins = &m_DefaultSkin;
    else
    {
        VESK_MARK_ALLOCATION_SITE("VmfModelRef::LoadScript");
        m_SkinsArray = new (std::nothrow) Skin[size_t(count)];
        if (m_SkinsArray == nullptr)
            return;
        m_Skins = m_SkinsArray;
    }
    m_NumSkins = count;
    int32_t s = 0;
    for (uint32_t k = 0; k < root->GetNumBlocks(); ++k)
    {
        const VScriptBlock* block = root->GetBlock(int32_t(k));
        if (faststricmp(block->GetName(), "skin"))
            m_Skins[s++].LoadSkin(block);
    }
}

// Turns the parent numbers and bone link texts read at load into pointers and IDs. The link pass
// looks through all meshes, so a link may name one that comes later in the array.
void VmfModelRef::LinkMeshes()
{
    for (int32_t i = 0; i < m_NumMeshes; ++i)
    {
        Mesh& mesh = m_Meshes[i];
        mesh.m_Index = i;
        mesh.m_Parent = nullptr;
        if (mesh.m_ParentID == -1)
            continue;
        if (mesh.m_ParentID < 0 || mesh.m_ParentID >= i)
        {
            // Parents come before their children, so that one pass places them all.
            LogPrintf("WARNING: Mesh <%s> names parent %d, which does not precede it; it is a root", mesh.GetName(),
                      mesh.m_ParentID);
            mesh.m_ParentID = -1;
            continue;
        }
        mesh.m_Parent = &m_Meshes[mesh.m_ParentID];
    }
    for (int32_t i = 0; i < m_NumMeshes; ++i)
    {
        Mesh& mesh = m_Meshes[i];
        if (!(mesh.m_Flags & MESH_FLAG_PENDING_LINK))
            continue;
        // Clearing the flag makes a second call skip this mesh. If the link does not resolve, its
        // bone ID stays VESK_INVALID.
        mesh.m_Flags &= ~MESH_FLAG_PENDING_LINK;
        mesh.m_ParentBoneID = int32_t(VESK_INVALID);
        char link[256] = {};
        if (mesh.m_BoneLinkText != nullptr)
            SafeStrCopy(link, mesh.m_BoneLinkText, sizeof(link));
        mesh.m_BoneLinkText = nullptr;
        // The text has the form mesh:bone and is split at the last colon, so a mesh name may
        // contain colons: "a:b:c" is bone c of mesh a:b.
        char* colon = std::strrchr(link, ':');
        if (colon == nullptr)
            continue;
        *colon = 0;
        const char* bone = colon + 1;
        int32_t k = 0;
        for (int32_t j = 0; j < m_NumMeshes; ++j)
        {
            const Mesh& skinned = m_Meshes[j];
            if (skinned.m_Skeleton == nullptr)
                continue;
            if (faststricmp(skinned.GetName(), link))
            {
                const int32_t b = skinned.m_Skeleton->FindBone(bone);
                if (b >= 0 && b < 0x8000)
                {
                    // The bone goes in the upper 16 bits and the skeleton's number in the lower:
                    // bone 5 of the second skeleton is 5*65536 + 1 = 327681. Keeping b below
                    // 0x8000 stops the product from overflowing a signed 32-bit value.
                    mesh.m_ParentBoneID = b * 65536 + k;
                    mesh.SetStatic(false);
                }
                // Only the first skinned mesh of that name is tried, even if it lacks the bone.
                break;
            }
            ++k;
        }
    }
}

} // namespace Vesk
