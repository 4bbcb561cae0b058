// Animator definitions: blenders and the animation table read from a configuration block,
// containers that map a blender onto one model, and the binding of contexts.
#include "Animation/VmfAnimator.h"

#include "Animation/ConfigKeys.h"
#include "Animation/Skeleton.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/VScript.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelRef.h"

#include <cstring>
#include <limits>

namespace Vesk
{
namespace
{

// Turns configuration blocks into blenders and a table of animations, then ties them to a model
// and to a context. Load counts matching keys or blocks first and fills arrays of that size
// afterwards, so the counting and the visiting must agree. Each blender holds names only;
// InitContainers sizes a container for them and SetupContainer resolves them against one model
// into mesh and bone indices. InitializeContext sizes its key hints from the mapped bones, so
// containers have to be set up before a context is bound with hints.
constexpr const char* kWhere = "animator";

// A null first name matches nothing. faststricmp is used as a truth value that is true on a match,
// the reverse of the C library's strcmp convention.
bool NameIs(const char* a, const char* b)
{
    return a != nullptr && faststricmp(a, b);
}

// Visits the keys of the name whose first value is a string and returns their number; the others
// are warned about when visited, skipped silently when only counted.
template <class Visit> int32_t ForStringKeys(const VScriptBlock* block, const char* name, Visit visit)
{
    int32_t n = 0;
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        if (!NameIs(key->GetName(), name))
            continue;
        if (!detail::KeyHas(key, "s", kWhere))
            continue;
        // The index counts accepted keys only, so skipped keys leave no gaps and callers can use
        // it directly as an array index.
        visit(n++, key->GetValues()[0]->Text);
    }
    return n;
}

// Arrays are sized by this count and then filled through ForStringKeys, so both must accept the
// same keys. A looser test there would write past the end of the array.
int32_t CountStringKeys(const VScriptBlock* block, const char* name)
{
    int32_t n = 0;
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        n += NameIs(key->GetName(), name) && detail::ValueType(key, 0) == VScriptKey::T_STRING;
    }
    return n;
}

// Calls visit with a running index over the matching child blocks, in block order, and returns
// their number. With an empty visitor it serves as a plain counter before an allocation.
template <class Visit> int32_t ForBlocks(const VScriptBlock* block, const char* name, Visit visit)
{
    int32_t n = 0;
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(b));
        if (NameIs(child->GetName(), name))
            visit(n++, child);
    }
    return n;
}

// A float key of the block, or the default (warned when the key holds something else).
float FloatKey(const VScriptBlock* block, const char* name, float fallback)
{
    // A missing key gives the default silently, because KeyHas, which does the warning, is not
    // reached.
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr || !detail::KeyHas(key, "f", kWhere))
        return fallback;
    return key->GetValues()[0]->Float;
}

} // namespace

// --- Blenders -----------------------------------------------------------------------------------

VmfAnimator::Blender::~Blender()
{
    ReleaseStuff();
}

// Leaves the blender empty and ready to load again. Borrowed entities belong to another owner, so
// only the pointer is dropped; owned ones free each entity's bone names before the array that
// holds them.
void VmfAnimator::Blender::ReleaseStuff()
{
    if (m_BorrowedEntities == 0 && m_Entites != nullptr)
    {
        for (int32_t i = 0; i < m_NumEntites; ++i)
            delete[] m_Entites[i].BoneNames;
        delete[] m_Entites;
    }
    m_Entites = nullptr;
    m_NumEntites = 0;
    m_BorrowedEntities = 0;
}

// Reads the names a blender drives, without looking at any model. A null block fails, while a
// block that names nothing succeeds with no entities. Loading again replaces the earlier entities.
bool VmfAnimator::Blender::Load(const VScriptBlock* block)
{
    ReleaseStuff();
    // The blender stays inactive until SetupContainer is given a model.
    m_Active = 0;
    if (block == nullptr)
        return false;
    const int32_t meshes = CountStringKeys(block, "mesh");
    const int32_t skeletons = ForBlocks(block, "skeleton", [](int32_t, const VScriptBlock*) {});
    m_NumEntites = meshes + skeletons;
    if (m_NumEntites == 0)
        return true;
    VESK_MARK_ALLOCATION_SITE("VmfAnimator::Blender::Load");
    m_Entites = new Entity[size_t(m_NumEntites)];
    // Mesh entities take the front of the array and skeleton entities follow. With 2 mesh keys and
    // 1 skeleton block, the meshes get indices 0 and 1 and the skeleton gets 2 + 0 = 2.
    ForStringKeys(block, "mesh", [&](int32_t i, const char* text) { m_Entites[i].Name = text; });
    ForBlocks(block, "skeleton", [&](int32_t s, const VScriptBlock* sk) {
        Entity& e = m_Entites[meshes + s];
        e.Name = sk->GetId();
        const int32_t bones = CountStringKeys(sk, "bone");
        if (bones == 0)
            return;
        VESK_MARK_ALLOCATION_SITE("VmfAnimator::Blender::Load");
        e.BoneNames = new BufString<32, 0>[size_t(bones)];
        e.NumBones = bones;
        ForStringKeys(sk, "bone", [&](int32_t b, const char* text) { e.BoneNames[b] = text; });
    });
    return true;
}

// Allocates what SetupContainer will fill, sized for the case that every named bone is found.
// Expects a container that owns nothing yet, since the pointers are overwritten without freeing.
bool VmfAnimator::Blender::InitContainers(BlenderContainer& c) const
{
    VESK_ASSERT(c.m_BoneIDPool == NULL && c.m_SkeletonsArray == NULL);
    VESK_ASSERT(c.IsReferenceSkeleton() == false);
    c.m_NumAnimMeshes = 0;
    c.m_NumSkeletons = 0;
    if (m_NumEntites >= BlenderContainer::MAX_MESHES_ID)
    {
        LogPrintf("WARNING: Blender <%s> has %d entities, a container maps fewer than %d; it drives nothing", m_Name,
                  m_NumEntites, BlenderContainer::MAX_MESHES_ID);
        return false;
    }
    int32_t k = 0, bones = 0;
    for (int32_t i = 0; i < m_NumEntites; ++i)
        if (m_Entites[i].NumBones > 0)
        {
            ++k;
            // Entities of 3 and 5 bone names, for example, give k = 2 and bones = 8: a pool of 8
            // indices shared by two skeleton entries.
            bones += m_Entites[i].NumBones;
        }
    if (bones > 0)
    {
        VESK_MARK_ALLOCATION_SITE("VmfAnimator::Blender::InitContainers");
        c.m_BoneIDPool = new uint16_t[size_t(bones)];
        c.m_SizeOfBoneIDPool = bones;
    }
    // A single skeleton uses the entry inside the container and needs no array. m_SkeletonsArray
    // then stays null, so the destructor has only the pool to free, and readers go through
    // m_Skeletons in either case.
    if (k == 1)
        c.m_Skeletons = &c.m_InlineSkeleton;
    else if (k > 1)
    {
        VESK_MARK_ALLOCATION_SITE("VmfAnimator::Blender::InitContainers");
        c.m_SkeletonsArray = new BlenderContainer::SkeletonEntry[size_t(k)];
        c.m_Skeletons = c.m_SkeletonsArray;
    }
    return true;
}

// Resolves the entity names against one model. Names the model lacks are skipped silently; false
// means a null model, too many entities, or a container too small for some skeleton's bones. In
// that last case the remaining entities are still mapped.
bool VmfAnimator::Blender::SetupContainer(const VmfModelRef* model, BlenderContainer& c)
{
    VESK_ASSERT(model);
    if (model == nullptr)
        return false;
    m_Active = 1;
    auto addMesh = [&](int32_t mesh) {
        if (c.m_NumAnimMeshes >= BlenderContainer::MAX_MESHES_ID)
        {
            LogPrintf("WARNING: Blender <%s> animates more than %d meshes of <%s>; mesh <%s> left out", m_Name,
                      BlenderContainer::MAX_MESHES_ID, model->GetName(), model->GetMesh(0, mesh)->GetName());
            return;
        }
        c.m_MeshIDs[c.m_NumAnimMeshes++] = uint16_t(mesh);
    };
    // A reference container shares its skeleton entries and bone pool with another container, so
    // only its own list of mesh indices is rebuilt here. Writing the entries would change the
    // owner's mapping too.
    if (c.IsReferenceSkeleton())
    {
        c.m_NumAnimMeshes = 0;
        for (int32_t i = 0; i < m_NumEntites; ++i)
        {
            if (m_Entites[i].NumBones != 0)
                continue;
            const int32_t mesh = model->FindMesh(m_Entites[i].Name.Get());
            if (mesh >= 0 && model->GetMesh(0, mesh)->IsAnimated())
                addMesh(mesh);
        }
        return true;
    }
    c.m_NumAnimMeshes = 0;
    c.m_NumSkeletons = 0;
    if (m_NumEntites >= BlenderContainer::MAX_MESHES_ID)
    {
        LogPrintf("WARNING: Blender <%s> has %d entities, a container maps fewer than %d; it drives nothing", m_Name,
                  m_NumEntites, BlenderContainer::MAX_MESHES_ID);
        return false;
    }
    int32_t poolUsed = 0, entries = 0;
    // Counted by the same test as in InitContainers, so the limit matches the array allocated
    // there. A container without entry storage gets a capacity of 0 and refuses every skeleton
    // entity.
    int32_t capacity = 0; // skeleton entries the container was sized for
    for (int32_t i = 0; i < m_NumEntites; ++i)
        capacity += m_Entites[i].NumBones > 0;
    if (c.m_Skeletons == nullptr)
        capacity = 0;
    bool fits = true;
    for (int32_t i = 0; i < m_NumEntites; ++i)
    {
        const Entity& e = m_Entites[i];
        const int32_t mesh = model->FindMesh(e.Name.Get());
        if (mesh < 0)
            continue;
        const Mesh* m = model->GetMesh(0, mesh);
        // An entity with bone names drives just those bones of the mesh's skeleton. One without
        // bone names drives the whole mesh, provided that the mesh is animated.
        if (e.NumBones > 0)
        {
            if (m->m_Skeleton == nullptr)
                continue;
            // Checked before anything is written, because the bone loop below has no bounds check
            // of its own. The full number of names is tested, even if the skeleton turns out to
            // lack some of them.
            if (poolUsed + e.NumBones > c.m_SizeOfBoneIDPool || entries >= capacity)
            {
                LogPrintf("WARNING: Blender <%s>: the container was not sized for the bones of <%s>; left out", m_Name,
                          e.Name.Get());
                fits = false;
                continue;
            }
            BlenderContainer::SkeletonEntry& entry = c.m_Skeletons[entries];
            entry.m_Skeleton = m->m_Skeleton;
            entry.m_BoneIDs = c.m_BoneIDPool + poolUsed;
            entry.m_NumBones = 0;
            // Reserves room for every name, found or not, so runs never overlap. If 3 names yield
            // 2 bones, the entry holds 2 indices and the next run still starts 3 further on.
            poolUsed += e.NumBones;
            for (int32_t b = 0; b < e.NumBones; ++b)
            {
                const int32_t bone = m->m_Skeleton->FindBone(e.BoneNames[b].Get());
                // Found indices are packed at the front of the run, so m_NumBones counts mapped
                // bones, not names.
                if (bone >= 0)
                    entry.m_BoneIDs[entry.m_NumBones++] = uint16_t(bone);
            }
            // An entry with no bone found is not counted, and the next skeleton entity reuses it.
            if (entry.m_NumBones > 0)
                ++entries;
        }
        else if (m->IsAnimated())
            addMesh(mesh);
    }
    c.m_NumSkeletons = entries;
    return fits;
}

// --- Containers ---------------------------------------------------------------------------------

VmfAnimator::BlenderContainer::BlenderContainer()
{
    for (uint16_t& id : m_MeshIDs)
        id = 0;
    m_MeshIDs[0] = 255;
}

VmfAnimator::BlenderContainer::~BlenderContainer()
{
    // The entries and the pool belong to the container that was copied; deleting them here would
    // free them twice.
    if (IsReferenceSkeleton())
        return;
    delete[] m_SkeletonsArray;
    delete[] m_BoneIDPool;
}

// An all-ones address that marks a container as a reference. It is stored in m_SkeletonsArray,
// where an owning container keeps its allocation, and must never be dereferenced or deleted.
VmfAnimator::BlenderContainer::SkeletonEntry* VmfAnimator::BlenderContainer::ReferenceSentinel()
{
    return reinterpret_cast<SkeletonEntry*>(~uintptr_t(0));
}

// Makes this container a view of another one. The mesh indices and the inline entry are copied,
// while the bone pool and any entry array stay shared, so the other container must outlive this
// one and keep its storage.
void VmfAnimator::BlenderContainer::CopyAsReference(const BlenderContainer& other)
{
    // Storage this container owns is freed first. If it is already a reference, its pointers
    // belong elsewhere and are simply overwritten.
    if (!IsReferenceSkeleton())
    {
        delete[] m_SkeletonsArray;
        delete[] m_BoneIDPool;
    }
    std::memcpy(m_MeshIDs, other.m_MeshIDs, sizeof(m_MeshIDs));
    m_NumAnimMeshes = other.m_NumAnimMeshes;
    m_NumSkeletons = other.m_NumSkeletons;
    m_InlineSkeleton = other.m_InlineSkeleton;
    // A pointer to the other's inline entry is redirected to the copy in this container; its bone
    // indices still lie in the shared pool. A pointer to an entry array is shared as it is.
    m_Skeletons = other.m_Skeletons == &other.m_InlineSkeleton ? &m_InlineSkeleton : other.m_Skeletons;
    m_BoneIDPool = other.m_BoneIDPool;
    m_SizeOfBoneIDPool = other.m_SizeOfBoneIDPool;
    m_SkeletonsArray = ReferenceSentinel();
}

// Depends on the counts SetupContainer stored, so before that call the result is 0 or describes an
// earlier model.
int32_t VmfAnimator::BlenderContainer::CountMappedBones() const
{
    int32_t n = 0;
    for (int32_t s = 0; s < m_NumSkeletons; ++s)
        n += m_Skeletons[s].m_NumBones;
    return n;
}

// --- The animator -------------------------------------------------------------------------------

VmfAnimator::~VmfAnimator()
{
    ClearAll();
}

// Returns the animator to its empty state, so it can run before a reload as well as in the
// destructor. Borrowed animations are left to their owner; the blenders and cached boxes are freed
// here.
void VmfAnimator::ClearAll()
{
    delete[] m_Blenders;
    m_Blenders = nullptr;
    m_NumBlenders = 0;
    if (m_BorrowedAnimations == 0)
        delete[] m_Animations;
    m_Animations = nullptr;
    m_NumAnims = 0;
    m_BorrowedAnimations = 0;
    delete[] m_CachedBoxes;
    m_CachedBoxes = nullptr;
}

bool VmfAnimator::LoadAnimation(const VScriptBlock* block, Animation& anim)
{
    const char* name = block->GetId();
    // The name must leave room for the terminator. Refusing a long name, instead of cutting it,
    // keeps two names with the same beginning from becoming equal.
    if (std::strlen(name) >= size_t(kMaxName))
    {
        LogPrintf("WARNING: Animation name <%s> is longer than %d characters; animation left out", name, kMaxName - 1);
        return false;
    }
    SafeStrCopy(anim.m_Name, name, sizeof(anim.m_Name));
    anim.m_FPS = FloatKey(block, "fps", 25.0f);
    anim.m_StartFrame = FloatKey(block, "startFrame", 0.0f);
    anim.m_EndFrame = FloatKey(block, "endFrame", 0.0f);
    anim.m_LoopStart = FloatKey(block, "loopStart", 0.0f);
    anim.m_LoopEnd = FloatKey(block, "loopEnd", 0.0f);
    // Looping follows from the range, with no key of its own: a loopStart of 10 and a loopEnd of
    // 40 loop, while the defaults of 0 and 0 do not.
    anim.m_Flags = anim.m_LoopEnd > anim.m_LoopStart ? ANIM_LOOPED : 0;
    anim.m_ForwardNotify = nullptr;
    anim.m_ReverseNotify = nullptr;
    return true;
}

// Replaces everything the animator holds. A null block is accepted and leaves it empty.
bool VmfAnimator::Load(const VScriptBlock* block)
{
    ClearAll();
    if (block == nullptr)
        return true;
    m_NumBlenders = ForBlocks(block, "blender", [](int32_t, const VScriptBlock*) {});
    if (m_NumBlenders > 0)
    {
        VESK_MARK_ALLOCATION_SITE("VmfAnimator::Load");
        m_Blenders = new Blender[size_t(m_NumBlenders)];
        // All names are stored before any synchronizer is looked up, so a blender can name one
        // that comes later in the block. An unknown name gives -1.
        ForBlocks(block, "blender", [&](int32_t i, const VScriptBlock* b) {
            SafeStrCopy(m_Blenders[i].m_Name, b->GetId(), sizeof(m_Blenders[i].m_Name));
        });
        ForBlocks(block, "blender", [&](int32_t i, const VScriptBlock* b) {
            m_Blenders[i].Load(b);
            if (const char* sync = detail::WordKey(b, "synchronizer", kWhere))
                m_Blenders[i].m_Synchronizer = FindBlender(sync);
        });
    }
    if (const VScriptBlock* anims = block->GetChildBlock("animations"))
    {
        const int32_t count = ForBlocks(anims, "animation", [](int32_t, const VScriptBlock*) {});
        if (count > 0)
        {
            VESK_MARK_ALLOCATION_SITE("VmfAnimator::Load");
            m_Animations = new Animation[size_t(count)];
            ForBlocks(anims, "animation", [&](int32_t, const VScriptBlock* a) {
                // m_NumAnims is both the count and the next free slot. It advances only on
                // success, so the next animation overwrites a refused one and the table has no
                // gaps.
                if (LoadAnimation(a, m_Animations[m_NumAnims]))
                    ++m_NumAnims;
            });
        }
    }
    if (const VScriptBlock* recalc = block->GetChildBlock("recalcbox"))
        ForStringKeys(recalc, "anim", [&](int32_t, const char* text) {
            // Runs after the table is filled, since it looks animations up by name. Just the first
            // match is flagged, and a name without a match is ignored.
            for (int32_t a = 0; a < m_NumAnims; ++a)
                if (faststrcmp(m_Animations[a].m_Name, text))
                {
                    m_Animations[a].m_Flags |= ANIM_RECALC_BOX;
                    break;
                }
        });
    return true;
}

// Returns the first match, so a later animation with the same name cannot be reached by name. A
// null or unknown name gives -1.
int32_t VmfAnimator::FindAnimation(const char* name) const
{
    for (int32_t i = 0; name != nullptr && i < m_NumAnims; ++i)
        if (faststricmp(m_Animations[i].m_Name, name))
            return i;
    return -1;
}

int32_t VmfAnimator::FindBlender(const char* name) const
{
    for (int32_t i = 0; name != nullptr && i < m_NumBlenders; ++i)
        if (faststricmp(m_Blenders[i].m_Name, name))
            return i;
    return -1;
}

void VmfAnimator::SetRecalcBoxCached(int32_t animationIndex, const Box3& box)
{
    VESK_ASSERT(animationIndex >= 0 && animationIndex < m_NumAnims);
    if (m_CachedBoxes == nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("VmfAnimator::SetRecalcBoxCached");
        // Allocated on first use with one box per animation, which ties the array to the current
        // table; ClearAll drops both together.
        m_CachedBoxes = new Box3[size_t(m_NumAnims)];
    }
    m_CachedBoxes[animationIndex] = box;
    // The flag, not the array, tells whether a box was stored. GetCachedBox relies on it to return
    // null for animations whose slot was never set.
    m_Animations[animationIndex].m_Flags |= ANIM_CACHED_BOX;
}

const Box3* VmfAnimator::GetCachedBox(int32_t animationIndex) const
{
    if (m_CachedBoxes == nullptr)
        return nullptr;
    VESK_ASSERT(animationIndex >= 0 && animationIndex < m_NumAnims);
    return (m_Animations[animationIndex].m_Flags & ANIM_CACHED_BOX) ? &m_CachedBoxes[animationIndex] : nullptr;
}

void VmfAnimator::SetAnimationEnabled(int32_t animationIndex, bool enabled)
{
    VESK_ASSERT(animationIndex >= 0 && animationIndex < m_NumAnims);
    if (enabled)
        m_Animations[animationIndex].m_Flags &= ~ANIM_DISABLED;
    else
        m_Animations[animationIndex].m_Flags |= ANIM_DISABLED;
}

bool VmfAnimator::IsAnimationEnabled(int32_t animationIndex) const
{
    VESK_ASSERT(animationIndex >= 0 && animationIndex < m_NumAnims);
    return (m_Animations[animationIndex].m_Flags & ANIM_DISABLED) == 0;
}

// Expects one container per blender, in blender order, already sized by InitContainers if the
// blender names bones. A blender that cannot be mapped fully does not stop the others.
void VmfAnimator::SetupMeshLists(const VmfModelRef* model, BlenderContainer* containers)
{
    VESK_ASSERT(model);
    for (int32_t i = 0; i < m_NumBlenders; ++i)
        m_Blenders[i].SetupContainer(model, containers[i]);
}

// --- Binding contexts ---------------------------------------------------------------------------

bool VmfAnimator::InitializeContext(Context& context, const BlenderContainer* containers, bool withHints)
{
    // The context's arrays are sized by the number of blenders, so they cannot serve an animator
    // with a different number. With an equal number they are kept and used again.
    if (context.m_BlenderContexts != nullptr && context.m_NumBlenders != m_NumBlenders)
    {
        LogPrintf("WARNING: Animator context of %d blenders bound again to an animator of %d; cleared",
                  context.m_NumBlenders, m_NumBlenders);
        context.ClearAll();
    }
    context.m_Animator = this;
    if (m_NumBlenders == 0)
        return true;
    if (context.m_BlenderContexts == nullptr)
    {
        // One slot for each animation a blender can play at once. The stopped and transition
        // records take one per slot and the notify runs take two.
        const size_t slots = size_t(m_NumBlenders) * Context::BlenderContext::MAX_ANIMATIONS;
        VESK_MARK_ALLOCATION_SITE("VmfAnimator::InitializeContext");
        context.m_BlenderContexts = new Context::BlenderContext[size_t(m_NumBlenders)];
        context.m_NumBlenders = m_NumBlenders;
        VESK_MARK_ALLOCATION_SITE("VmfAnimator::InitializeContext");
        context.m_Stopped = new Context::StoppedRecord[slots];
        VESK_MARK_ALLOCATION_SITE("VmfAnimator::InitializeContext");
        context.m_Transitions = new Context::TransitionRecord[slots];
        VESK_MARK_ALLOCATION_SITE("VmfAnimator::InitializeContext");
        context.m_NotifyRuns = new Context::NotifyRun[2 * slots];
    }

    // Hints: per blender one run of h per slot, h = 24 (three tracks of up to 8 meshes) + 2 per
    // mapped bone (its position and rotation curves).
    int32_t perSlot[64];
    // Up to 64 blenders use the stack array; more take a heap array, freed at the end. The pointer
    // is null in the first case, which delete[] accepts.
    int32_t* hintsPerSlot = m_NumBlenders <= 64 ? perSlot : nullptr;
    VESK_MARK_ALLOCATION_SITE("VmfAnimator::InitializeContext");
    int32_t* heap = hintsPerSlot == nullptr ? new int32_t[size_t(m_NumBlenders)] : nullptr;
    if (heap != nullptr)
        hintsPerSlot = heap;
    size_t total = 0;
    for (int32_t i = 0; i < m_NumBlenders; ++i)
    {
        hintsPerSlot[i] = 0;
        // A blender with 10 mapped bones needs 24 + 2 * 10 = 44 hints for each of its slots.
        if (withHints && containers != nullptr)
            hintsPerSlot[i] = 24 + 2 * containers[i].CountMappedBones();
        total += size_t(hintsPerSlot[i]) * Context::BlenderContext::MAX_ANIMATIONS;
    }
    // The context keeps its hint count in 16 bits, so a total above 65535 cannot be recorded.
    // Hints are then dropped for all blenders, and total returns to 0 to stay equal to the sum of
    // the runs.
    if (total > std::numeric_limits<uint16_t>::max())
    {
        LogPrintf("WARNING: Animator context needs %zu key hints, more than %u; bound without hints", total,
                  unsigned(std::numeric_limits<uint16_t>::max()));
        total = 0;
        for (int32_t i = 0; i < m_NumBlenders; ++i)
            hintsPerSlot[i] = 0;
    }
    // The buffer only grows; a smaller need reuses the larger one. Runs handed out earlier point
    // into the freed buffer, but the loop below gives every blender context a new one.
    if (total > context.m_NumAnimationHints)
    {
        delete[] context.m_Hints;
        VESK_MARK_ALLOCATION_SITE("VmfAnimator::InitializeContext");
        context.m_Hints = new uint16_t[total];
        context.m_NumAnimationHints = uint16_t(total);
    }
    size_t handed = 0;
    for (int32_t i = 0; i < m_NumBlenders; ++i)
    {
        // Runs lie end to end in blender order, each MAX_ANIMATIONS * hintsPerSlot[i] long. A
        // blender without hints gets a null run and takes no space.
        uint16_t* run = hintsPerSlot[i] > 0 ? context.m_Hints + handed : nullptr;
        context.InitBlenderContext(i, run, hintsPerSlot[i]);
        handed += size_t(hintsPerSlot[i]) * Context::BlenderContext::MAX_ANIMATIONS;
    }
    VESK_ASSERT(handed == total);
    delete[] heap;
    return true;
}

} // namespace Vesk
