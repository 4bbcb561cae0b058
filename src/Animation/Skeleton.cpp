// Skeletons: the "SKEL" reader, the list of loaded skeletons, skeleton sets, bone parameters and
// reference skeletons; skeleton contexts: plain, hinted and blended posing and software skinning.
#include "Animation/Skeleton.h"

#include "Animation/ByteSource.h"
#include "Animation/ConfigKeys.h"
#include "Core/AssertText.h"
#include "Core/DataChunk.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "MeshSystem/Mesh.h"
#include "RenderSystem/RenderableBuffer.h"
#include "resvault/resvault.h"

#include <cstring>
#include <new>

namespace Vesk
{

namespace
{

// Name terminator, rest position and rotation, parent and both key counts: the fewest bytes a
// bone entry takes.
constexpr size_t kMinBoneEntry = 1 + 12 + 16 + 4 + 4 + 4;
// Parent indices and key hints are 16-bit.
constexpr uint32_t kMaxBones = 32767;

// The list is a function-local static, so it is built on the first call, whichever caller comes
// first. It holds no reference of its own: LoadSkeleton adds a skeleton and the last Release
// unlinks it.
ListClassContainer& LoadedSkeletons()
{
    static ListClassContainer list;
    return list;
}

// A bone's matrix: the transposed rotation matrix of q with the translation p, times the parent's
// matrix when there is one. The affine product is written out against the untransposed rotation,
// so that neither the transpose nor the product is copied.
void ComposeBoneMatrix(const Quaternion& q, const Vector3& p, const Matrix4* parent, Matrix4& out)
{
    // ToMatrix gives the rotation for column vectors, while bone matrices here take row vectors
    // with the translation in row 3, hence the swapped indices when r is read.
    Matrix4 r;
    q.ToMatrix(r); // element (i, k) of the bone's rotation is r.m[k][i]
    if (parent == nullptr)
    {
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                out.m[i][j] = r.m[j][i];
            out.m[i][3] = 0.0f;
        }
        out.m[3][0] = p.x;
        out.m[3][1] = p.y;
        out.m[3][2] = p.z;
        out.m[3][3] = 1.0f;
        return;
    }
    // Row i of the bone's rotation is (r.m[0][i], r.m[1][i], r.m[2][i]); multiplying it by the
    // parent's rows gives the product directly. The last column is taken as (0, 0, 0, 1) in both
    // factors, so a parent matrix with any other last column would give a wrong result.
    const Matrix4& b = *parent;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r.m[0][i] * b.m[0][j] + r.m[1][i] * b.m[1][j] + r.m[2][i] * b.m[2][j];
        out.m[i][3] = 0.0f;
    }
    // The translation is a point in the parent's space, so it goes through the parent's rotation
    // and then gains the parent's own translation.
    for (int j = 0; j < 3; ++j)
        out.m[3][j] = p.x * b.m[0][j] + p.y * b.m[1][j] + p.z * b.m[2][j] + b.m[3][j];
    out.m[3][3] = 1.0f;
}

// Reads the file into body; false (with the reason logged) when it is not a skeleton file.
bool ReadSkeletonFile(const char* path, DataChunk& body, uint32_t& bodySize)
{
    // Once the file is open, the paths below all run on to the one close at the end; an early
    // return added in between would leave it open.
    IFileStream* file = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    if (file == nullptr)
        return false;
    // The file starts with 8 bytes, the magic and the body size. A body size of 0 is accepted:
    // true is returned with body left uncreated, so callers must test bodySize before they use the
    // data.
    uint32_t magic = 0;
    bodySize = 0;
    bool ok = file->Read(&magic, 4) != 0 && file->Read(&bodySize, 4) != 0 && magic == Skeleton::kMagic;
    if (!ok)
        LogPrintf("WARNING: File is not skeleton file <%s>", path);
    else if (bodySize > 0)
    {
        const uint32_t size = file->GetSize();
        // The claimed size is checked against the file before memory is taken for it. Testing size
        // < 8 first keeps the unsigned subtraction from wrapping; a file of 100 bytes admits a
        // body of at most 92.
        if (size < 8 || bodySize > size - 8)
        {
            LogPrintf("WARNING: Skeleton file <%s> is shorter than its body of %u bytes", path, bodySize);
            ok = false;
        }
        else
            ok = body.Create(Skeleton::kMagic, bodySize, nullptr) &&
                 file->Read(const_cast<uint8_t*>(body.GetData()), bodySize) != 0;
    }
    VFS_CloseFile(file);
    return ok;
}

} // namespace

// --- Skeleton ---

Skeleton::Skeleton() = default;

// Runs for skeletons that failed to load as well, so ClearAll has to cope with members that were
// never filled.
Skeleton::~Skeleton()
{
    ClearAll();
}

// Walks the list from its head and returns the first match, without adding a reference; a caller
// that keeps the pointer must call AddRef itself. The comparison is against the current name,
// which SetName may have changed since loading.
Skeleton* Skeleton::FindLoaded(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (ListClass* node = LoadedSkeletons().m_Head; node != nullptr; node = node->m_Next)
    {
        Skeleton* skeleton = static_cast<Skeleton*>(node);
        if (faststricmp(skeleton->GetName(), name))
            return skeleton;
    }
    return nullptr;
}

// Returns a skeleton on which the caller owns one reference, to be given back with Release. One
// already in the list is shared instead of being read a second time.
Skeleton* Skeleton::LoadSkeleton(const char* name)
{
    VESK_ASSERT(name);
    if (name == nullptr)
        return nullptr;
    // The path is resolved before the search because skeletons are listed under their resolved
    // path; searching for the raw name could miss one that is already loaded.
    BufString<32, 0> path;
    ResolvePathTo(name, path);
    if (Skeleton* loaded = FindLoaded(path.Get()))
    {
        // The count holds the references beyond the first, so the first loader adds none and each
        // later one adds 1.
        loaded->AddRef();
        return loaded;
    }
    Skeleton* skeleton = VESK_NEW("Skeleton::LoadSkeleton") Skeleton();
    DataChunk body;
    uint32_t bodySize = 0;
    bool ok = ReadSkeletonFile(path.Get(), body, bodySize);
    // An empty body skips Load and yields a valid skeleton without bones.
    if (ok && bodySize > 0)
        ok = skeleton->Load(body.GetData(), bodySize, path.Get());
    if (!ok)
    {
        LogPrintf("WARNING: Failed to load skeleton <%s>", path.Get());
        VESK_DELETE("Skeleton::LoadSkeleton", skeleton);
        return nullptr;
    }
    // The skeleton enters the list only after it has loaded, so FindLoaded never returns one that
    // is half read, and the failure path above can delete it without unlinking it.
    skeleton->SetName(path.Get());
    LoadedSkeletons().AddTail(skeleton);
    return skeleton;
}

// Fills the array from the "skeleton" blocks of a script and returns how many were stored. Blocks
// that fail to load take no slot, so entries 0 to the result minus 1 are filled without gaps. The
// caller owns one reference on each stored entry.
int32_t Skeleton::LoadSkeletonSet(const char* path, Skeleton** skeletons, int32_t capacity)
{
    if (capacity <= 0 || skeletons == nullptr || path == nullptr)
        return 0;
    BufString<32, 0> file;
    ResolvePathTo(path, file);
    VScript script;
    if (!script.Load(file.Get()))
        return 0;
    const VScriptBlock* root = script.GetRootBlock();
    int32_t stored = 0;
    for (uint32_t k = 0; root != nullptr && k < root->GetNumBlocks() && stored < capacity; ++k)
    {
        const VScriptBlock* block = root->GetBlock(int32_t(k));
        if (std::strcmp(block->GetName(), "skeleton") != 0)
            continue;
        Skeleton* skeleton = LoadSkeleton(block->GetId());
        if (skeleton == nullptr)
            continue;
        // The new name replaces the path as the text FindLoaded compares, so a setref in a later
        // block has to use the set name. It is applied before this block's own setref is looked
        // up.
        if (const char* setName = detail::WordKey(block, "setname", file.Get()))
            skeleton->SetName(setName);
        if (const char* setRef = detail::WordKey(block, "setref", file.Get()))
        {
            // The reference has to be in the list already, for example from an earlier block of
            // the same script; it is not loaded on demand. A missing one costs a warning, and the
            // skeleton is still stored with its own curves.
            if (Skeleton* reference = FindLoaded(setRef))
                skeleton->SetReferenceSkeleton(reference);
            else
                LogPrintf("WARNING: Reference skeleton not found <%s>..", setRef);
        }
        skeletons[stored++] = skeleton;
    }
    return stored;
}

// Returns the count left, or -1 when this call destroyed the skeleton. With two owners the count
// is 1: the first Release returns 0 and the second returns -1, after which the pointer is dead.
int32_t Skeleton::Release()
{
    if (m_nRefCount < 1)
    {
        ListClassContainer& list = LoadedSkeletons();
        // A lone list member has no neighbours, so being the head is tested too. A skeleton that
        // was never listed matches none of the three and is not removed from a list it is not in.
        if (m_Next != nullptr || m_Prev != nullptr || list.m_Head == this)
            list.Remove(this);
        DeleteThis();
        return -1;
    }
    return --m_nRefCount;
}

// Parses a body: bone count, hierarchy flag, then the bones one after another, each with its key
// data inline. A body naming 0 bones succeeds and leaves the existing contents alone; damage found
// while the bones are read clears the skeleton.
bool Skeleton::Load(const uint8_t* body, size_t size, const char* fileName)
{
    const char* name = fileName != nullptr ? fileName : "";
    detail::MemorySource source(body, size);
    uint32_t count = 0, hierarchical = 0;
    if (!source.Get(count) || !source.Get(hierarchical))
    {
        LogPrintf("WARNING: Skeleton body of <%s> is cut short", name);
        return false;
    }
    if (count == 0)
        return true;
    // Bounds the count before anything is allocated for it. Dividing the bytes left avoids a
    // product that could overflow: a body of 131 bytes has 123 left after the two header fields,
    // which is room for 3 bones of 41 bytes.
    if (count > kMaxBones || count > source.Left() / kMinBoneEntry)
    {
        LogPrintf("WARNING: Skeleton <%s> names %u bones, more than its body of %u bytes holds", name, count,
                  uint32_t(size));
        return false;
    }
    // Loading again drops the old bones, curves and reference skeleton first. Skeletons that
    // borrowed these curves through SetReferenceSkeleton hold pointers into the array freed here.
    if (m_NumBones > 0)
        ClearAll();
    VESK_MARK_ALLOCATION_SITE("Skeleton::Load");
    // Two curves a bone, position and rotation, is the most a body can ask for. The array never
    // grows, so the curve pointers stored in the bones stay valid until ClearAll.
    m_Curves = new (std::nothrow) AnimCurve[size_t(count) * 2];
    if (m_Curves == nullptr)
        return false;
    m_NumAnimations = 0;
    // Must be set before the bones are read, since SetBone consults it to decide whether parents
    // are linked.
    m_Hierarchical = hierarchical != 0 ? 1 : 0;
    // Must come before the first NextCurve, whose limit is taken from m_NumBones.
    SetNumBones(int32_t(count));
    if (m_Bones == nullptr)
    {
        ClearAll();
        return false;
    }
    // Reports the damage, clears the whole skeleton and yields false for the caller to return. The
    // bones are freed here, so no reference to a bone may be used afterwards.
    auto fail = [this, name](const char* what, int32_t bone)
    {
        LogPrintf("WARNING: Skeleton <%s> is damaged at bone %d (%s)", name, bone, what);
        ClearAll();
        return false;
    };
    for (int32_t i = 0; i < int32_t(count); ++i)
    {
        const char* text = reinterpret_cast<const char*>(source.Cursor());
        // The search for the terminator is bounded by the bytes left; finding none gives exactly
        // that number, which also covers a body that ends right before the name.
        const size_t nameLength = strnlen(text, source.Left());
        if (nameLength == source.Left())
            return fail("name without end", i);
        if (nameLength >= 33)
            LogPrintf("WARNING: Bone name of %u characters in skeleton <%s> is cut to %d",
                      uint32_t(nameLength), name, kMaxBoneName - 1);
        char boneName[kMaxBoneName];
        SafeStrCopy(boneName, text, sizeof(boneName));
        // Steps by the length in the body, not the stored length, so that a name cut to fit does
        // not throw off the fields that follow.
        source.Skip(nameLength + 1);
        float p[3], q[4];
        int32_t parent = -1, numPositions = 0, numRotations = 0;
        if (!source.Read(p, sizeof(p)) || !source.Read(q, sizeof(q)) || !source.Get(parent) ||
            !source.Get(numPositions))
            return fail("cut short", i);
        // Placing the bone also builds its rest matrix from its parent's, which works because the
        // parent was set in an earlier pass of this loop.
        SetBone(i, boneName, parent, Vector3(p[0], p[1], p[2]), Quaternion(q[0], q[1], q[2], q[3]));
        Bone& bone = m_Bones[i];
        // A curve of count keys read from the body: position keys (time, x, y, z) or rotation
        // keys (time, x, y, z, w); null (reported) when they do not fit or have no room.
        auto readCurve = [this, &source, &fail, i](int32_t count, bool rotation,
                                                   const char* what) -> AnimCurve*
        {
            const size_t keyFloats = rotation ? 5 : 4;
            // The sign is tested before the conversion to size_t, where a negative count would
            // turn huge. With 100 bytes left, up to 6 position keys of 16 bytes or 5 rotation keys
            // of 20 bytes pass. Failing clears the bones, so the caller must return at once.
            if (count < 0 || size_t(count) > source.Left() / (keyFloats * sizeof(float)))
                return fail(what, i), nullptr;
            AnimCurve* curve = NextCurve();
            if (curve == nullptr)
                return fail("curves", i), nullptr;
            curve->SetCurveType(rotation ? CURVE_4_SAMPLE : CURVE_3_SAMPLE);
            curve->SetInterpolation(rotation ? CURVE_INTERP_SPHERICAL : CURVE_INTERP_LINEAR);
            curve->SetNumKeys(count);
            // SetNumKeys returns nothing that is looked at here, so a failed allocation is
            // recognised by the count it left.
            if (curve->GetNumKeys() != count)
                return fail("no memory for keys", i), nullptr;
            for (int32_t k = 0; k < count; ++k)
            {
                float key[5] = {};
                // The result needs no test, as the bytes for all count keys were checked before
                // the curve was taken.
                source.Read(key, keyFloats * sizeof(float));
                if (rotation)
                    curve->SetKeyQuat(k, key[0], key[1], key[2], key[3], key[4]);
                else
                    curve->SetKeyVector(k, key[0], key[1], key[2], key[3]);
            }
            return curve;
        };
        // A count of 0 takes no curve from the pool and leaves the bone without one, which the
        // samplers treat as not animated. A negative count gets in here and is refused by
        // readCurve.
        if (numPositions != 0)
        {
            AnimCurve* curve = readCurve(numPositions, false, "position keys");
            if (curve == nullptr)
                return false;
            // The curve is stored twice: the first pointer is the one sampled and may be swapped
            // for a reference skeleton's, the second remembers the bone's own so that it can be
            // put back.
            bone.m_PositionCurve = bone.m_OwnPositionCurve = curve;
        }
        // The rotation count lies behind the position keys, so it can be read only once those have
        // been consumed.
        if (!source.Get(numRotations))
            return fail("rotation keys", i);
        if (numRotations != 0)
        {
            AnimCurve* curve = readCurve(numRotations, true, "rotation keys");
            if (curve == nullptr)
                return false;
            bone.m_RotationCurve = bone.m_OwnRotationCurve = curve;
        }
    }
    // The current pose starts at zero position and identity, not at the rest pose, until an
    // animation or other code writes it.
    for (int32_t i = 0; i < m_NumBones; ++i)
    {
        m_Bones[i].m_Position = Vector3(0.0f, 0.0f, 0.0f);
        m_Bones[i].m_Rotation = Quaternion::IDENTITY;
        m_Bones[i].m_Matrix = Matrix4::IDENTITY;
    }
    return true;
}

// Hands out the curves of the block that Load allocated, in order. They are not returned one by
// one; ClearAll frees the block and resets the count.
AnimCurve* Skeleton::NextCurve()
{
    if (m_Curves == nullptr || m_NumAnimations >= m_NumBones * 2)
    {
        LogPrintf("WARNING: Skeleton <%s> has used all its %d curves", GetName(), m_NumBones * 2);
        return nullptr;
    }
    return &m_Curves[m_NumAnimations++];
}

void Skeleton::SetName(const char* name)
{
    m_Name = name != nullptr ? name : "";
}

int32_t Skeleton::FindBone(const char* name) const
{
    VESK_ASSERT(name);
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < m_NumBones; ++i)
    {
        if (faststricmp(m_Bones[i].m_Name, name))
            return i;
    }
    return -1;
}

// Makes this skeleton play another's curves on bones of the same name, while keeping its own
// bones, rest pose and parents. The curves are borrowed, not copied, so a reference is held on the
// other skeleton for as long as they are in use. Null restores the own curves.
void Skeleton::SetReferenceSkeleton(Skeleton* reference)
{
    if (reference == m_Reference)
        return;
    if (reference == this)
    {
        LogPrintf("WARNING: Skeleton <%s> can't be its own reference", GetName());
        return;
    }
    // The bones take their own curves back before another skeleton's stand in for them.
    for (int32_t i = 0; i < m_NumBones; ++i)
    {
        m_Bones[i].m_PositionCurve = m_Bones[i].m_OwnPositionCurve;
        m_Bones[i].m_RotationCurve = m_Bones[i].m_OwnRotationCurve;
    }
    if (m_Reference != nullptr)
        m_Reference->Release();
    m_Reference = reference;
    if (reference == nullptr)
        return;
    for (int32_t i = 0; i < m_NumBones; ++i)
    {
        // The curves taken are those the reference currently plays, which may themselves be
        // borrowed. A bone for which no source is found keeps its own; a source without a curve
        // passes on null, and the bone then has none.
        const Bone* source = reference->GetBone(reference->FindBone(m_Bones[i].m_Name));
        if (source != nullptr)
        {
            m_Bones[i].m_PositionCurve = source->m_PositionCurve;
            m_Bones[i].m_RotationCurve = source->m_RotationCurve;
        }
    }
    reference->AddRef();
}

// Reads a level for each bone from a script whose keys are bone names. Keys that match no bone, or
// whose first value is not an integer, are passed over. The loaded flag is set first, so it is
// also set when the script can't be read.
bool Skeleton::LoadBoneParameters(const char* path)
{
    m_ParametersLoaded = 1;
    BufString<32, 0> file;
    if (path != nullptr)
        ResolvePathTo(path, file);
    else
    {
        // The skeleton's name with its extension (after the last folder separator) replaced.
        const char* name = GetName();
        const char* dot = std::strrchr(name, '.');
        const char* slash = std::strrchr(name, '\\');
        const char* forward = std::strrchr(name, '/');
        if (forward > slash)
            slash = forward;
        // A dot counts as the start of an extension only after the last separator: "a\hero.x"
        // becomes "a\hero.veskvs", while "a.b\hero" keeps its folder and becomes
        // "a.b\hero.veskvs".
        if (dot != nullptr && (slash == nullptr || dot > slash))
            file.Assign(name, uint32_t(dot - name));
        else
            file = name;
        file.Append(".veskvs");
    }
    VScript script;
    if (!script.Load(file.Get()))
        return false;
    const VScriptBlock* root = script.GetRootBlock();
    for (uint32_t k = 0; root != nullptr && k < root->GetNumKeys(); ++k)
    {
        const VScriptKey* key = root->GetKey(int32_t(k));
        const int32_t bone = FindBone(key->GetName());
        if (bone < 0 || !detail::KeyHas(key, "i", file.Get()))
            continue;
        const int32_t level = key->GetValues()[0]->Int;
        // The level is stored in one byte, so it is clamped instead of wrapping: 300 is kept as
        // 255 and -5 as 0.
        m_Bones[bone].m_Level = uint8_t(level < 0 ? 0 : (level > 255 ? 255 : level));
    }
    return true;
}

// Replaces the bone array; old bones are not carried over. On a count of 0 or less, or when memory
// runs out, it leaves a null array and 0 bones, which is how Load notices the failure.
void Skeleton::SetNumBones(int32_t count)
{
    if (m_Bones != nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("Skeleton::SetNumBones");
        delete[] m_Bones;
    }
    m_Bones = nullptr;
    m_NumBones = 0;
    if (count <= 0)
        return;
    VESK_MARK_ALLOCATION_SITE("Skeleton::SetNumBones");
    m_Bones = new (std::nothrow) Bone[size_t(count)];
    if (m_Bones != nullptr)
        m_NumBones = count;
}

void Skeleton::SetBone(int32_t index, const char* name, int32_t parentID, const Vector3& position,
                       const Quaternion& rotation)
{
    VESK_ASSERT_TEXT(index >= 0 && index < m_NumBones, "i >= 0 && i < m_NumBones");
    if (index < 0 || index >= m_NumBones)
        return;
    Bone& bone = m_Bones[index];
    SafeStrCopy(bone.m_Name, name != nullptr ? name : "", sizeof(bone.m_Name));
    // Parents must precede their children: the rest matrix below needs the parent's already built,
    // and the posing loops run once from bone 0 upwards. Bone 3 may name 0, 1 or 2; naming 3 or 5
    // makes it a root.
    if (parentID >= index)
    {
        LogPrintf("WARNING: Bone <%s> names parent %d, which is not an earlier bone; the bone is a root",
                  bone.m_Name, parentID);
        parentID = -1;
    }
    if (parentID < 0)
        parentID = -1;
    bone.m_ParentID = int16_t(parentID);
    // Without the hierarchy flag the parent index is kept but not linked, so position and rotation
    // are then taken as relative to the model and not to the parent.
    bone.m_Parent = m_Hierarchical && parentID >= 0 ? &m_Bones[parentID] : nullptr;
    bone.m_RestPosition = position;
    bone.m_RestRotation = rotation;
    ComposeBoneMatrix(rotation, position, bone.m_Parent != nullptr ? &bone.m_Parent->m_RestMatrix : nullptr,
                      bone.m_RestMatrix);
    // The inverse takes a vertex from the rest pose into the bone's own space; it is computed once
    // here because each posed matrix is built from it.
    bone.m_InvRestMatrix = bone.m_RestMatrix;
    bone.m_InvRestMatrix.Invert();
}

// Returns the skeleton to its empty state and may be called repeatedly, since each pointer is
// nulled after it is given up. Borrowed curves belong to the reference skeleton and are not
// deleted here, only the reference is released.
void Skeleton::ClearAll()
{
    SetNumBones(0);
    if (m_Curves != nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("Skeleton::ClearAll");
        delete[] m_Curves;
    }
    m_Curves = nullptr;
    if (m_Reference != nullptr)
        m_Reference->Release();
    m_Reference = nullptr;
    m_NumAnimations = 0;
}

// Counts the curves in play, borrowed ones included, so it can differ from the number Load handed
// out. Sample uses one hint for each of them, which makes this the length a hint array needs for
// the whole skeleton.
int32_t Skeleton::CountCurves() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_NumBones; ++i)
        n += (m_Bones[i].m_PositionCurve != nullptr) + (m_Bones[i].m_RotationCurve != nullptr);
    return n;
}

// Binds an unbound context and gives it one identity matrix a bone. The context stores a plain
// pointer without adding a reference, so the skeleton must outlive it. If the allocation fails the
// pointer stays set with 0 matrices, and posing then covers no bones.
bool Skeleton::InitializeContext(SkeletonContext& context)
{
    VESK_ASSERT_TEXT(context.m_BonesTM == NULL, "context.m_BonesTM==NULL");
    if (context.m_BonesTM != nullptr)
        return false;
    context.m_Skeleton = this;
    context.m_NumMatrices = 0;
    if (m_NumBones == 0)
        return true;
    VESK_MARK_ALLOCATION_SITE("Skeleton::InitializeContext");
    context.m_BonesTM = new (std::nothrow) Matrix4[size_t(m_NumBones)];
    if (context.m_BonesTM == nullptr)
        return false;
    for (int32_t i = 0; i < m_NumBones; ++i)
        context.m_BonesTM[i] = Matrix4::IDENTITY;
    context.m_NumMatrices = m_NumBones;
    return true;
}

// Reads the parent's current matrix as it stands, so the parent must have been built for this pose
// before its child.
void Skeleton::BuildCurrentMatrix(Bone& bone) const
{
    ComposeBoneMatrix(bone.m_Rotation, bone.m_Position,
                      bone.m_Parent != nullptr ? &bone.m_Parent->m_Matrix : nullptr, bone.m_Matrix);
}

// --- SkeletonContext ---

bool SkeletonContext::Initialize(Skeleton* pSkeleton)
{
    // Any earlier binding is dropped first, because InitializeContext refuses a context that still
    // has matrices. A null skeleton therefore leaves the context unbound.
    VESK_ASSERT(pSkeleton);
    ReleaseContext();
    if (pSkeleton == nullptr)
        return false;
    return pSkeleton->InitializeContext(*this);
}

void SkeletonContext::ReleaseContext()
{
    if (m_BonesTM != nullptr)
    {
        VESK_MARK_ALLOCATION_SITE("SkeletonContext::ReleaseContext");
        delete[] m_BonesTM;
    }
    m_BonesTM = nullptr;
    m_NumMatrices = 0;
    m_Skeleton = nullptr;
}

// Callers must have checked m_Skeleton. A context made for 40 bones poses 40 of a skeleton that
// now has 60, and 20 of one that now has 20, so neither array is overrun.
int32_t SkeletonContext::NumPosedBones() const
{
    // A skeleton loaded again with more bones than the context was made for poses only those.
    return m_Skeleton->m_NumBones < m_NumMatrices ? m_Skeleton->m_NumBones : m_NumMatrices;
}

// Samples the curves into the skeleton's bones and writes the skinning matrices into this context.
// The current pose lives in the skeleton, so another context posing the same skeleton overwrites
// it, while the matrices stay with their context.
void SkeletonContext::Sample(float time, uint16_t* hints)
{
    VESK_ASSERT(m_Skeleton);
    if (m_Skeleton == nullptr)
        return;
    const int32_t n = NumPosedBones();
    for (int32_t i = 0; i < n; ++i)
    {
        Skeleton::Bone& bone = m_Skeleton->m_Bones[i];
        bool posed = false;
        if (bone.m_PositionCurve != nullptr)
        {
            // Hints are packed without gaps, one for each curve present: if bone 0 has both curves
            // and bone 1 only a rotation, they use entries 0, 1 and 2. The array therefore fits
            // only the set of curves it was filled with; changing the reference skeleton can shift
            // its entries.
            const int32_t hint = hints != nullptr ? int32_t(*hints) : -1;
            const int32_t next = bone.m_PositionCurve->EvaluateVector3(time, bone.m_Position, hint);
            if (hints != nullptr)
                *hints++ = uint16_t(next);
            posed = true;
        }
        if (bone.m_RotationCurve != nullptr)
        {
            const int32_t hint = hints != nullptr ? int32_t(*hints) : -1;
            const int32_t next = bone.m_RotationCurve->EvaluateQuat(time, bone.m_Rotation, hint);
            if (hints != nullptr)
                *hints++ = uint16_t(next);
            posed = true;
        }
        if (posed)
        {
            m_Skeleton->BuildCurrentMatrix(bone);
            // The inverse rest matrix first brings a vertex into the bone's space and the current
            // matrix then places it in the pose. With the bone in its rest pose the two cancel to
            // identity.
            bone.m_InvRestMatrix.Multiply(bone.m_Matrix, m_BonesTM[i]);
        }
        else if (bone.m_Parent != nullptr)
            bone.m_InvRestMatrix.Multiply(bone.m_Parent->m_Matrix, m_BonesTM[i]);
        else
            m_BonesTM[i] = bone.m_InvRestMatrix;
    }
}

void SkeletonContext::Animate(float time)
{
    VESK_ASSERT(m_Skeleton);
    Sample(time, nullptr);
}

void SkeletonContext::AnimateWithHints(float time, uint16_t* hints)
{
    VESK_ASSERT(m_Skeleton);
    VESK_ASSERT(hints);
    Sample(time, hints);
}

// Adds one animation to a running weighted average held in the bones. Call ResetBlend first, then
// this once for each animation, then UpdateFromCurrentPose, since no matrices are built here.
void SkeletonContext::AnimateBlended(float time, float weight)
{
    VESK_ASSERT(m_Skeleton);
    if (m_Skeleton == nullptr)
        return;
    const int32_t n = NumPosedBones();
    for (int32_t i = 0; i < n; ++i)
    {
        Skeleton::Bone& bone = m_Skeleton->m_Bones[i];
        const float c = bone.m_BlendWeight;
        // Nothing has been accumulated yet, so the sample is written straight into the bone,
        // replacing the previous pose. A first weight of 0 leaves the bone in this state, and the
        // next animation overwrites it.
        if (c == 0.0f)
        {
            if (bone.m_PositionCurve != nullptr)
                bone.m_PositionHint =
                    bone.m_PositionCurve->EvaluateVector3(time, bone.m_Position, bone.m_PositionHint);
            if (bone.m_RotationCurve != nullptr)
                bone.m_RotationHint =
                    bone.m_RotationCurve->EvaluateQuat(time, bone.m_Rotation, bone.m_RotationHint);
            bone.m_BlendWeight = weight;
            continue;
        }
        const float sum = c + weight;
        // The new sample's share of the total so far: weights 1, 1 and 2 give shares of 1/2 for
        // the second and 2/4 for the third, which leaves 1/4, 1/4 and 1/2 overall. A sum of 0
        // gives a share of 0 instead of a division by zero.
        const float f = sum != 0.0f ? weight / sum : 0.0f;
        // The samples start as the bone's present values, so a missing curve blends the bone with
        // itself and changes nothing.
        Vector3 position = bone.m_Position;
        Quaternion rotation = bone.m_Rotation;
        if (bone.m_PositionCurve != nullptr)
            bone.m_PositionHint = bone.m_PositionCurve->EvaluateVector3(time, position, bone.m_PositionHint);
        if (bone.m_RotationCurve != nullptr)
            bone.m_RotationHint = bone.m_RotationCurve->EvaluateQuat(time, rotation, bone.m_RotationHint);
        bone.m_Position += (position - bone.m_Position) * f;
        Slerp(bone.m_Rotation, bone.m_Rotation, rotation, f);
        bone.m_BlendWeight = sum;
    }
}

// Clears only the weights; the pose stays until the first AnimateBlended replaces it. This covers
// all bones of the skeleton, not just those this context has matrices for.
void SkeletonContext::ResetBlend()
{
    VESK_ASSERT(m_Skeleton);
    if (m_Skeleton == nullptr)
        return;
    for (int32_t i = 0; i < m_Skeleton->m_NumBones; ++i)
        m_Skeleton->m_Bones[i].m_BlendWeight = 0.0f;
}

// Turns positions and rotations already in the bones, from blending or set by other code, into
// matrices. Going upwards by index means each parent's matrix is fresh when its children use it.
void SkeletonContext::UpdateFromCurrentPose()
{
    VESK_ASSERT(m_Skeleton);
    if (m_Skeleton == nullptr)
        return;
    const int32_t n = NumPosedBones();
    for (int32_t i = 0; i < n; ++i)
    {
        Skeleton::Bone& bone = m_Skeleton->m_Bones[i];
        m_Skeleton->BuildCurrentMatrix(bone);
        MultiplyAffine(m_BonesTM[i], bone.m_InvRestMatrix, bone.m_Matrix);
    }
}

// Rebuilds only the listed bones and their descendants. The other matrices are kept as they are,
// so they must already match the current pose from an earlier full update. Indices out of range
// are ignored and duplicates do no harm.
void SkeletonContext::UpdateFromCurrentPose(const int32_t* changed, int32_t count)
{
    VESK_ASSERT(m_Skeleton);
    if (m_Skeleton == nullptr || changed == nullptr)
        return;
    // Which bones are built again, one flag a bone; a skeleton larger than the flags takes the
    // whole pass.
    constexpr int32_t kMaxFlags = 256;
    const int32_t n = NumPosedBones();
    if (n > kMaxFlags)
    {
        UpdateFromCurrentPose();
        return;
    }
    uint8_t rebuild[kMaxFlags] = {};
    // No bone below the lowest changed one can be its descendant, so the pass starts there. With
    // no usable index it stays at n and the loop does not run.
    int32_t first = n;
    for (int32_t k = 0; k < count; ++k)
        if (changed[k] >= 0 && changed[k] < n)
        {
            rebuild[changed[k]] = 1;
            first = changed[k] < first ? changed[k] : first;
        }
    for (int32_t i = first; i < n; ++i)
    {
        Skeleton::Bone& bone = m_Skeleton->m_Bones[i];
        if (rebuild[i] == 0)
        {
            // A rebuilt parent marks its child, and because parents come first one pass reaches
            // all descendants. With 1 under 0, 2 under 1 and 3 under 0, changing bone 1 rebuilds 1
            // and 2 and skips 3.
            const int32_t parent = bone.m_ParentID;
            if (bone.m_Parent == nullptr || parent < 0 || parent >= i || rebuild[parent] == 0)
                continue;
            rebuild[i] = 1;
        }
        m_Skeleton->BuildCurrentMatrix(bone);
        MultiplyAffine(m_BonesTM[i], bone.m_InvRestMatrix, bone.m_Matrix);
    }
}

// Brings the current matrix of one bone up to date without a full pass. The skinning matrices in
// m_BonesTM are not touched, so skinning still needs one of the update or animate calls.
void SkeletonContext::BuildBoneAndAncestors(int32_t index)
{
    VESK_ASSERT(m_Skeleton);
    if (m_Skeleton == nullptr || index < 0 || index >= NumPosedBones())
        return;
    // The chain from the bone up to its root; a deeper one builds every bone up to this one
    // instead (parents come before their children).
    constexpr int32_t kMaxChain = 64;
    int32_t chain[kMaxChain];
    int32_t depth = 0;
    for (int32_t i = index;;)
    {
        if (depth == kMaxChain)
        {
            for (int32_t k = 0; k <= index; ++k)
                m_Skeleton->BuildCurrentMatrix(m_Skeleton->m_Bones[k]);
            return;
        }
        chain[depth++] = i;
        const Skeleton::Bone& bone = m_Skeleton->m_Bones[i];
        if (bone.m_Parent == nullptr || bone.m_ParentID < 0 || bone.m_ParentID >= i)
            break;
        i = bone.m_ParentID;
    }
    // The chain was gathered from the bone upwards and is built from its end, root first: for bone
    // 7 under 3 under 0 it holds 7, 3, 0 and the order is 0, 3, 7.
    while (depth > 0)
        m_Skeleton->BuildCurrentMatrix(m_Skeleton->m_Bones[chain[--depth]]);
}

// Skins one group of the mesh into the start of the given buffer using the matrices of the last
// pose. Does nothing when the mesh, its weights or the matrices are absent.
void SkeletonContext::SkinMeshGroup(RenderableBuffer* rb, int32_t groupIndex)
{
    Mesh* mesh = m_MeshRef;
    if (rb == nullptr || mesh == nullptr || m_BonesTM == nullptr || !mesh->HasVertexWeights())
        return;
    const Mesh::Group* group = mesh->GetGroup(groupIndex);
    const uint8_t* skin = mesh->GetKeptSkin();
    int32_t stride = 0, normalStride = 0, texStride = 0;
    // The locks are taken before the results are tested together, so the refusal below has to
    // unlock the mesh as well.
    const auto* positions = static_cast<const uint8_t*>(mesh->LockVertices(MESH_COMPONENT_POSITION, stride));
    const auto* normals =
        static_cast<const uint8_t*>(mesh->LockVertices(MESH_COMPONENT_NORMAL, normalStride));
    const auto* tex = static_cast<const uint8_t*>(mesh->LockVertices(MESH_COMPONENT_TEXCOORD0, texStride));
    // Written as position, normal and coordinates: only buffers of that format take them.
    if (group == nullptr || skin == nullptr || positions == nullptr || normals == nullptr || tex == nullptr ||
        rb->m_FormatId != 1 || rb->m_NumVerts < uint32_t(group->NumVerts))
    {
        mesh->UnlockVertices();
        return;
    }
    auto* out = static_cast<SkinnedVertex*>(rb->LockVertices(0));
    if (out != nullptr)
    {
        // The source streams are shared by the mesh's groups, so each is advanced to this group's
        // first vertex by its own stride; skin records are 16 bytes each. The output is written
        // from vertex 0.
        const size_t first = size_t(group->m_FirstVertex);
        SkinVerticesStrided(
            m_BonesTM, m_NumMatrices, mesh->GetBonesPerVertex(), positions + first * size_t(stride), stride,
            normals + first * size_t(normalStride), normalStride, tex + first * size_t(texStride), texStride,
            skin + first * 16, group->NumVerts, out);
        rb->UnlockVertices();
    }
    mesh->UnlockVertices();
}

// Skins count vertices from separately strided streams. A weight record is 16 bytes, three float
// weights followed by four bone indices of a byte each. Weights are used as given and not
// rescaled, so they should sum to 1 for a vertex to land where its bones put it.
void SkinVerticesStrided(const Matrix4* bones, int32_t numBones, int32_t bonesPerVertex,
                         const uint8_t* positions, int32_t positionStride, const uint8_t* normals,
                         int32_t normalStride, const uint8_t* texCoords, int32_t texStride,
                         const uint8_t* weights, int32_t count, SkinnedVertex* out)
{
    // A record has room for three weights, so a larger bonesPerVertex is cut to 3 and the fourth
    // index is never used.
    const int32_t used = bonesPerVertex < 3 ? bonesPerVertex : 3;
    for (int32_t v = 0; v < count; ++v)
    {
        float p[3], n[3], w[3];
        uint8_t index[4];
        // Copied out byte by byte because a stride need not keep the floats aligned.
        std::memcpy(p, positions + size_t(v) * size_t(positionStride), 12);
        std::memcpy(n, normals + size_t(v) * size_t(normalStride), 12);
        std::memcpy(w, weights + size_t(v) * 16, 12);
        std::memcpy(index, weights + size_t(v) * 16 + 12, 4);
        float px = 0.0f, py = 0.0f, pz = 0.0f, nx = 0.0f, ny = 0.0f, nz = 0.0f;
        for (int32_t b = 0; b < used; ++b)
        {
            // A weight naming a bone the context has no matrix for is left out.
            if (!(w[b] > 0.0f) || index[b] >= numBones)
                continue;
            const float(*m)[4] = bones[index[b]].m;
            const float k = w[b];
            px += k * (p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0]);
            py += k * (p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1]);
            pz += k * (p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2] + m[3][2]);
            // Normals are directions, so they go through the rotation rows only and leave out the
            // translation in row 3.
            nx += k * (n[0] * m[0][0] + n[1] * m[1][0] + n[2] * m[2][0]);
            ny += k * (n[0] * m[0][1] + n[1] * m[1][1] + n[2] * m[2][1]);
            nz += k * (n[0] * m[0][2] + n[1] * m[1][2] + n[2] * m[2][2]);
        }
        SkinnedVertex& o = out[v];
        o.Position[0] = px;
        o.Position[1] = py;
        o.Position[2] = pz;
        o.Normal[0] = nx * 5.5f;
        o.Normal[1] = ny * 5.5f;
        o.Normal[2] = nz * 5.5f;
        std::memcpy(o.TexCoord, texCoords + size_t(v) * size_t(texStride), 8);
    }
}

void SkinVertices(const Matrix4* bones, int32_t numBones, int32_t bonesPerVertex, const Vector3* positions,
                  const Vector3* normals, const float* texCoords, const SkinWeights* weights, int32_t count,
                  SkinnedVertex* out)
{
    // The strides below are written as plain numbers, so a change to the layout of either type has
    // to stop the build here.
    static_assert(sizeof(SkinWeights) == 16 && sizeof(Vector3) == 12);
    SkinVerticesStrided(bones, numBones, bonesPerVertex, reinterpret_cast<const uint8_t*>(positions), 12,
                        reinterpret_cast<const uint8_t*>(normals), 12,
                        reinterpret_cast<const uint8_t*>(texCoords), 8,
                        reinterpret_cast<const uint8_t*>(weights), count, out);
}

} // namespace Vesk
