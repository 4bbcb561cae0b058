// The triangle-mesh geometry: building its tree, loading it from a model's collision chunk,
// face normals and materials, ownership of its arrays.
#include "Collision/CollisionMesh.h"

#include "Collision/AABBTree.h"
#include "Collision/ByteCursor.h"
#include "Collision/CollisionTree.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

#include <cstring>
#include <vector>

namespace Vesk
{

// Builds or loads the collision data of a triangle mesh, either as one tree over single faces or
// as a hybrid, where faces are packed into groups and the tree covers the groups' boxes. Create
// borrows the caller's arrays and passes them to one of two builders, while Load reads the data
// from a byte chunk. Both call ReleaseThis before they store anything. Flags tells owned arrays
// from borrowed ones, so whoever replaces an array must keep its bit in step. A mesh too small for
// a tree carries COLMESH_FLAG_NOTREE and a null Tree.
CollisionGeomMesh::CollisionGeomMesh()
{
    ClassID = COLOBJ_CLASSID_MESH;
    Ops = nullptr;
}

CollisionGeomMesh::~CollisionGeomMesh()
{
    ReleaseThis();
}

// Deletes what the mesh owns and leaves borrowed vertex, face and material pointers in place,
// along with NumVerts and NumFaces. Each deleted pointer is nulled, so a second call, such as the
// destructor's, finds nothing left to delete.
void CollisionGeomMesh::ReleaseThis()
{
    constexpr const char* site = "Vesk::CollisionGeomMesh::ReleaseThis";
    if (Tree)
    {
        VESK_MARK_ALLOCATION_SITE(site);
        delete Tree;
        Tree = nullptr;
    }
    // The ownership bit decides here, so Flags may be cleared only after the last of these tests.
    if ((Flags & COLMESH_FLAG_OWN_VERTS) && Verts)
    {
        VESK_MARK_ALLOCATION_SITE(site);
        delete[] Verts;
        Verts = nullptr;
    }
    if ((Flags & COLMESH_FLAG_OWN_FACES) && Faces)
    {
        VESK_MARK_ALLOCATION_SITE(site);
        delete[] Faces;
        Faces = nullptr;
    }
    if ((Flags & COLMESH_FLAG_OWN_MATIDS) && FacesMatID)
    {
        VESK_MARK_ALLOCATION_SITE(site);
        delete[] FacesMatID;
        FacesMatID = nullptr;
    }
    // The group arrays and the normals have no ownership bit: the mesh holds only ones it
    // allocated or took over, and delete[] accepts null.
    VESK_MARK_ALLOCATION_SITE(site);
    delete[] HbIndices;
    HbIndices = nullptr;
    VESK_MARK_ALLOCATION_SITE(site);
    delete[] HbTriangles;
    HbTriangles = nullptr;
    VESK_MARK_ALLOCATION_SITE(site);
    delete[] FaceNormals;
    FaceNormals = nullptr;
    NumHbLeaves = 0;
    NumHbPrimitives = 0;
    FacesNeeded = 0;
    VertsNeeded = 0;
    Flags = 0;
}

// Arguments are checked before ReleaseThis, so a rejected call leaves the old mesh as it was. The
// arrays are borrowed and must outlive their use here; they must not be arrays this mesh owns,
// since ReleaseThis would delete them before the build reads them.
bool CollisionGeomMesh::Create(int32_t numFaces, const uint16_t* faces, int32_t numVerts,
                               const Vector3* verts, bool hybrid, bool noLeaf, uint32_t rules)
{
    if (numFaces <= 0 || numVerts <= 0)
        return false;
    VESK_ASSERT(verts);
    VESK_ASSERT(faces);
    if (!verts || !faces)
        return false;
    if (numFaces > static_cast<int32_t>(AABBTREE_MAX_PRIMITIVES) || numVerts >= 65535)
    {
        LogWarning(
            "WARNING: A collision mesh holds at most %u faces and 65534 vertices (%d faces, %d vertices)",
            AABBTREE_MAX_PRIMITIVES, numFaces, numVerts);
        return false;
    }
    // Rebuilding always starts from a clean mesh: what it owned goes, its flags reset.
    ReleaseThis();
    if (rules == 0)
        rules = COLMESH_DEFAULT_RULES;
    Faces = faces;
    Verts = verts;
    NumFaces = numFaces;
    NumVerts = numVerts;
    if (numFaces == 1)
    {
        // A single face gains nothing from a tree, so the mesh is complete with Tree null; users
        // have to look at this flag before following Tree.
        Flags |= COLMESH_FLAG_NOTREE;
        return true;
    }
    if (hybrid)
    {
        Flags |= COLMESH_FLAG_HYBRID;
        return CreateHybridMesh(numFaces, verts, faces, noLeaf, rules);
    }
    return CreateStandartMesh(numFaces, verts, faces, noLeaf, rules);
}

namespace
{

// Picks the tree class from noLeaf. The caller owns the result, which holds no nodes until its
// Create or Load has run.
CollisionTree* NewTree(bool noLeaf, const char* site)
{
    VESK_MARK_ALLOCATION_SITE(site);
    if (noLeaf)
        return new CollisionTreeNoLeaf;
    return new CollisionTreeStd;
}

} // namespace

// Builds a temporary AABBTree over the faces and converts it into the mesh's own tree. Expects
// Tree to be null, as Create leaves it.
bool CollisionGeomMesh::CreateStandartMesh(int32_t numFaces, const Vector3* verts, const uint16_t* faces,
                                           bool noLeaf, uint32_t rules)
{
    TreeOfTrianglesBuilder builder;
    builder.SetTriangles(verts, 12, faces, static_cast<uint32_t>(numFaces));
    builder.m_NumPrimitives = static_cast<uint32_t>(numFaces);
    // One face per leaf lets a leaf name its face directly, with no group table in between.
    builder.m_Limit = 1;
    builder.m_Rules = rules;
    AABBTree source;
    if (!source.Create(&builder))
        return false;
    VESK_ASSERT_TEXT(Tree == nullptr, "CollisionTree==NULL");
    delete Tree;
    Tree = NewTree(noLeaf, "Vesk::CollisionGeomMesh::CreateStandartMesh");
    // The flag has to match the class NewTree chose, because Load picks the class from the same
    // bit.
    if (noLeaf)
        Flags |= COLMESH_FLAG_NOLEAF;
    else
        Flags &= ~COLMESH_FLAG_NOLEAF;
    return Tree->Create(&source);
}

namespace
{

// Gathers the leaves of the first hybrid tree. Entry i of boxes and entry i of triangles describe
// the same leaf, so both must be appended together.
struct LeafCollect
{
    std::vector<AABBBox> boxes;
    std::vector<uint32_t> triangles;
    // Start of the tree's index array; leaf offsets are counted from here.
    const uint16_t* indexBase;
    bool ok = true;
};

bool CountLeaves(const AABBTreeNode* node, uint32_t, void* user)
{
    if (node->IsLeaf())
        ++*static_cast<int32_t*>(user);
    return true;
}

// Packs each leaf into one word: the face count less one in the low 4 bits, the offset into the
// index array above them. Three faces starting at entry 10 give 2 | (10 << 4) = 162, which Load
// unpacks as 162 >> 4 = 10 and (162 & 15) + 1 = 3.
bool CollectLeaves(const AABBTreeNode* node, uint32_t, void* user)
{
    LeafCollect* data = static_cast<LeafCollect*>(user);
    if (!node->IsLeaf())
        return true;
    const uint32_t nb = node->GetNumPrimitives();
    VESK_ASSERT_TEXT(nb > 0 && nb <= 16, "nb>0 && nb<=16");
    // The failure is only noted here; CreateHybridMesh checks ok after the walk and discards the
    // result.
    if (nb == 0 || nb > COLMESH_MAX_GROUP)
        data->ok = false;
    const uint32_t offset = static_cast<uint32_t>(node->GetPrimitives() - data->indexBase);
    data->boxes.push_back(node->m_Box);
    data->triangles.push_back(((nb - 1) & 15u) | (offset << 4));
    return true;
}

} // namespace

// Works in two stages: a first tree splits the faces into groups of up to COLMESH_MAX_GROUP, then
// a second tree is built over the boxes of those groups. The mesh keeps the groups and the
// converted second tree.
bool CollisionGeomMesh::CreateHybridMesh(int32_t numFaces, const Vector3* verts, const uint16_t* faces,
                                         bool noLeaf, uint32_t rules)
{
    constexpr const char* site = "Vesk::CollisionGeomMesh::CreateHybridMesh";
    TreeOfTrianglesBuilder builder;
    builder.SetTriangles(verts, 12, faces, static_cast<uint32_t>(numFaces));
    builder.m_NumPrimitives = static_cast<uint32_t>(numFaces);
    builder.m_Limit = COLMESH_MAX_GROUP;
    builder.m_Rules = rules;
    AABBTree t1;
    if (!t1.Create(&builder))
        return false;
    int32_t leaves = 0;
    t1.Walk(CountLeaves, &leaves);
    NumHbLeaves = leaves;
    VESK_ASSERT(NumHbLeaves > 0);
    // All faces fit in one group, so there is nothing to search. The group count returns to 0 and
    // no group arrays are made, though COLMESH_FLAG_HYBRID stays set; Load accepts the same
    // combination.
    if (leaves == 1)
    {
        NumHbLeaves = 0;
        Flags |= COLMESH_FLAG_NOTREE;
        return true;
    }
    LeafCollect collect;
    collect.indexBase = t1.GetIndices();
    t1.Walk(CollectLeaves, &collect);
    if (!collect.ok)
    {
        NumHbLeaves = 0;
        return false;
    }
    VESK_MARK_ALLOCATION_SITE(site);
    // Sized by the counting walk and filled from the collecting walk, so both must see the same
    // leaves of the unchanged t1.
    HbTriangles = new uint32_t[static_cast<size_t>(leaves)];
    std::memcpy(HbTriangles, collect.triangles.data(), sizeof(uint32_t) * static_cast<size_t>(leaves));
    NumHbPrimitives = t1.GetNumPrimitives();
    VESK_ASSERT(NumHbPrimitives > 0);
    // Takes over the index array instead of copying it, which keeps the packed offsets valid. t1
    // must then forget the pointer, as ReleaseThis will delete the array.
    HbIndices = t1.m_Indices;
    t1.SetIndices(nullptr);

    TreeOfBoxesBuilder boxes;
    // Box i belongs to group i, so a primitive number in the second tree is an index into
    // HbTriangles. The builder only points at the collected boxes, which must stay alive until t2
    // is built.
    boxes.m_BoxArray = collect.boxes.data();
    boxes.m_NumPrimitives = static_cast<uint32_t>(leaves);
    boxes.m_Limit = 1;
    boxes.m_Rules = rules;
    AABBTree t2;
    if (!t2.Create(&boxes))
        return false;
    VESK_ASSERT_TEXT(Tree == nullptr, "CollisionTree==NULL");
    delete Tree;
    Tree = NewTree(noLeaf, site);
    if (noLeaf)
        Flags |= COLMESH_FLAG_NOLEAF;
    else
        Flags &= ~COLMESH_FLAG_NOLEAF;
    return Tree->Create(&t2);
}

// Takes the normal from the cross product of two edges, so the winding decides its side: (0,0,0),
// (1,0,0), (0,1,0) gives (0,0,1). Face indices are used unchecked and must lie within Verts.
void CollisionGeomMesh::ComputeFaceNormals()
{
    if (!Faces || !Verts)
        return;
    VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::ComputeFaceNormals");
    delete[] FaceNormals;
    FaceNormals = nullptr;
    if (NumFaces <= 0)
        return;
    VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::ComputeFaceNormals");
    FaceNormals = new Vector3[static_cast<size_t>(NumFaces)];
    for (int32_t i = 0; i < NumFaces; ++i)
    {
        const Vector3& a = Verts[Faces[i * 3]];
        const Vector3& b = Verts[Faces[i * 3 + 1]];
        const Vector3& c = Verts[Faces[i * 3 + 2]];
        Vector3 n = (b - a).Cross(c - a);
        const float len = n.GetLength();
        // A face with almost no area keeps its tiny raw vector, which avoids dividing by a length
        // near zero; users can't count on unit length there.
        if (len > 1e-6f)
            n = n * (1.0f / len);
        FaceNormals[i] = n;
    }
}

// Switches to a borrowed array and deletes the old one if it was owned, so verts must not be that
// same array. The tree and FaceNormals are not rebuilt.
void CollisionGeomMesh::SetVerticesPtr(const Vector3* verts, int32_t count)
{
    if ((Flags & COLMESH_FLAG_OWN_VERTS) && Verts)
    {
        VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::SetVerticesPtr");
        delete[] Verts;
    }
    Flags &= ~COLMESH_FLAG_OWN_VERTS;
    Verts = verts;
    NumVerts = count;
}

void CollisionGeomMesh::SetFacesPtr(const uint16_t* faces, int32_t count)
{
    if ((Flags & COLMESH_FLAG_OWN_FACES) && Faces)
    {
        VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::SetFacesPtr");
        delete[] Faces;
    }
    Flags &= ~COLMESH_FLAG_OWN_FACES;
    Faces = faces;
    NumFaces = count;
}

// Changes only who deletes Faces. Passing true requires an array made with new[], since the mesh
// will free it with delete[].
void CollisionGeomMesh::SetFacesOwned(bool owned)
{
    if (owned)
        Flags |= COLMESH_FLAG_OWN_FACES;
    else
        Flags &= ~COLMESH_FLAG_OWN_FACES;
}

// A borrowed material array is merely dropped, an owned one deleted; either way the pointer ends
// null and the bit clear.
void CollisionGeomMesh::RemoveFacesMatID()
{
    if (FacesMatID)
    {
        if (Flags & COLMESH_FLAG_OWN_MATIDS)
        {
            VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::RemoveFacesMatID");
            delete[] FacesMatID;
        }
        Flags &= ~COLMESH_FLAG_OWN_MATIDS;
        FacesMatID = nullptr;
    }
}

void CollisionGeomMesh::CreateFacesMatID()
{
    RemoveFacesMatID();
    if (NumFaces <= 0)
        return;
    VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::CreateFacesMatID");
    FacesMatID = new uint8_t[static_cast<size_t>(NumFaces)](); // zero-filled
    Flags |= COLMESH_FLAG_OWN_MATIDS;
}

// Counts borrowed arrays as nothing. Owned data of 8 vertices and 12 faces with normals adds 96 +
// 72 + 144 = 312 bytes to the object and its tree.
int32_t CollisionGeomMesh::GetMemorySize() const
{
    int32_t size = static_cast<int32_t>(sizeof(CollisionGeomMesh));
    if (Tree)
        size += static_cast<int32_t>(Tree->GetMemorySize());
    if (HbTriangles)
        size += 4 * NumHbLeaves;
    if (HbIndices)
        size += 2 * NumHbPrimitives;
    if ((Flags & COLMESH_FLAG_OWN_VERTS) && Verts)
        size += 12 * NumVerts;
    if ((Flags & COLMESH_FLAG_OWN_FACES) && Faces)
        size += 6 * NumFaces;
    if ((Flags & COLMESH_FLAG_OWN_MATIDS) && FacesMatID)
        size += NumFaces;
    if (FaceNormals)
        size += 12 * NumFaces;
    return size;
}

// --- Loading ---

bool CollisionGeomMesh::LoadFail()
{
    // ReleaseThis clears Flags, so ownership is read first. Counts of deleted arrays drop to 0,
    // while a borrowed array keeps its pointer and its count.
    const bool ownedVerts = (Flags & COLMESH_FLAG_OWN_VERTS) != 0;
    const bool ownedFaces = (Flags & COLMESH_FLAG_OWN_FACES) != 0;
    ReleaseThis();
    if (ownedVerts)
        NumVerts = 0;
    if (ownedFaces)
        NumFaces = 0;
    return false;
}

// Reads the header, optional vertex and face blocks, the tree, the hybrid block if flagged, and
// optional materials, in that order. Arrays absent from the chunk stay as the owner set them. A
// failure after the header goes through LoadFail, so no half-read mesh remains.
bool CollisionGeomMesh::Load(const uint8_t* chunkData, size_t size)
{
    if (size == 0)
        return false;
    VESK_ASSERT(chunkData);
    if (!chunkData)
        return false;
    // Loading always starts from a clean mesh.
    ReleaseThis();

    detail::ByteCursor cur(chunkData, size);
    uint32_t flags = 0;
    if (!cur.Read(flags) || !cur.Skip(COLMESH_HEADER_SIZE - 4))
    {
        LogWarning("WARNING: Failed to load collision mesh. Chunk of %zu bytes is too short", size);
        return false;
    }
    // Only the bits this mesh knows; ownership bits are set as the blocks are read.
    const uint32_t storedFlags = flags & (COLMESH_FLAG_HYBRID | COLMESH_FLAG_NOLEAF | COLMESH_FLAG_NOTREE);
    Flags = 0;

    if (flags & COLMESH_FLAG_OWN_VERTS)
    {
        int32_t count = 0;
        // The sign is tested before the cast to size_t, and the bytes are confirmed before
        // allocating, so a wrong count can't cause a huge allocation. The reads below then need no
        // checks of their own.
        if (!cur.Read(count) || count < 0 || count >= 65535 || !cur.Has(static_cast<size_t>(count) * 12))
        {
            LogWarning("WARNING: Failed to load collision mesh. Bad vertex block (%d vertices)", count);
            return LoadFail();
        }
        VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::Load");
        Vector3* verts = new Vector3[static_cast<size_t>(count)];
        for (int32_t i = 0; i < count; ++i)
            cur.Read(verts[i].x), cur.Read(verts[i].y), cur.Read(verts[i].z);
        Verts = verts;
        NumVerts = count;
        Flags |= COLMESH_FLAG_OWN_VERTS;
    }
    if (flags & COLMESH_FLAG_OWN_FACES)
    {
        int32_t count = 0;
        if (!cur.Read(count) || count < 0 || count > static_cast<int32_t>(AABBTREE_MAX_PRIMITIVES) ||
            !cur.Has(static_cast<size_t>(count) * 6))
        {
            LogWarning("WARNING: Failed to load collision mesh. Bad face block (%d faces)", count);
            return LoadFail();
        }
        VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::Load");
        uint16_t* faces = new uint16_t[static_cast<size_t>(count) * 3];
        // The array is stored and marked as owned before its contents are checked, so that
        // LoadFail can free it when an index turns out bad.
        Faces = faces;
        NumFaces = count;
        Flags |= COLMESH_FLAG_OWN_FACES;
        for (int32_t i = 0; i < count * 3; ++i)
        {
            cur.Read(faces[i]);
            // Ends as the highest index plus one: indices 0, 2 and 5 give 6. The sum is computed
            // as int, so index 65535 gives 65536 without wrapping.
            if (faces[i] + 1 > VertsNeeded)
                VertsNeeded = faces[i] + 1;
            // Vertices from elsewhere are checked by their owner; our own here.
            if ((Flags & COLMESH_FLAG_OWN_VERTS) && faces[i] >= NumVerts)
            {
                LogWarning("WARNING: Failed to load collision mesh. Face %d names vertex %u of %d", i / 3,
                           faces[i], NumVerts);
                return LoadFail();
            }
        }
    }

    uint32_t tag = 0, treeSize = 0;
    if (!cur.Read(tag) || !cur.Read(treeSize))
    {
        LogWarning("WARNING: Failed to load collision mesh. Invalid chunkID(0x%X)", tag);
        return LoadFail();
    }
    if (tag != COLMESH_CHUNK_TREE)
    {
        LogWarning("WARNING: Failed to load collision mesh. Invalid chunkID(0x%X)", tag);
        return LoadFail();
    }
    if (!cur.Has(treeSize))
    {
        LogWarning("WARNING: Failed to load collision mesh. Tree body of %u bytes runs past the chunk",
                   treeSize);
        return LoadFail();
    }
    // The body is only remembered here. Checking a hybrid tree needs the group count, which is
    // stored after the body.
    const uint8_t* treeBody = cur.Here();
    cur.Skip(treeSize);

    // Merged with |= so that the ownership bits set by the blocks above survive.
    Flags |= storedFlags;
    if (flags & COLMESH_FLAG_HYBRID)
    {
        int32_t leaves = 0, prims = 0;
        if (!cur.Read(leaves) || !cur.Read(prims) || leaves < 0 || prims < 0 ||
            leaves > static_cast<int32_t>(AABBTREE_MAX_PRIMITIVES) ||
            prims > static_cast<int32_t>(AABBTREE_MAX_PRIMITIVES) ||
            !cur.Has(static_cast<size_t>(leaves) * 4 + static_cast<size_t>(prims) * 2))
        {
            LogWarning("WARNING: Failed to load collision mesh. Bad hybrid block (%d groups, %d faces)",
                       leaves, prims);
            return LoadFail();
        }
        // Can only be compared when the chunk brought its own faces; otherwise NumFaces is
        // whatever the owner last set.
        if ((Flags & COLMESH_FLAG_OWN_FACES) && prims != NumFaces)
        {
            LogWarning("WARNING: Failed to load collision mesh. Hybrid block lists %d faces of %d", prims,
                       NumFaces);
            return LoadFail();
        }
        NumHbLeaves = leaves;
        NumHbPrimitives = prims;
        if (leaves > 0)
        {
            VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::Load");
            HbTriangles = new uint32_t[static_cast<size_t>(leaves)];
            for (int32_t i = 0; i < leaves; ++i)
            {
                cur.Read(HbTriangles[i]);
                // Undoes the packing of CollectLeaves. With 12 entries, a group of 3 starting at
                // 10 would end at 13 and is refused.
                const uint32_t first = HbTriangles[i] >> 4, count = (HbTriangles[i] & 15u) + 1;
                if (first + count > static_cast<uint32_t>(prims))
                {
                    LogWarning("WARNING: Failed to load collision mesh. Face group %d runs past %d faces", i,
                               prims);
                    return LoadFail();
                }
            }
        }
        if (prims > 0)
        {
            VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::Load");
            HbIndices = new uint16_t[static_cast<size_t>(prims)];
            for (int32_t i = 0; i < prims; ++i)
            {
                cur.Read(HbIndices[i]);
                if ((Flags & COLMESH_FLAG_OWN_FACES) && HbIndices[i] >= NumFaces)
                {
                    LogWarning(
                        "WARNING: Failed to load collision mesh. Face group entry %d names face %u of %d", i,
                        HbIndices[i], NumFaces);
                    return LoadFail();
                }
            }
        }
        // Empty groups are allowed only together with COLMESH_FLAG_NOTREE, the state
        // CreateHybridMesh leaves when one group holds everything.
        if (!(Flags & COLMESH_FLAG_NOTREE) && (leaves == 0 || prims == 0))
        {
            LogWarning("WARNING: Failed to load collision mesh. Hybrid tree without face groups");
            return LoadFail();
        }
    }

    // The tree's leaves name faces, or face groups of a hybrid mesh; faces not in the chunk
    // come from the owner and are bounded only by the 16-bit face index.
    uint32_t primitives = AABBTREE_MAX_PRIMITIVES;
    if (Flags & COLMESH_FLAG_HYBRID)
        primitives = static_cast<uint32_t>(NumHbLeaves);
    else if (Flags & COLMESH_FLAG_OWN_FACES)
        primitives = static_cast<uint32_t>(NumFaces);
    Tree = NewTree((Flags & COLMESH_FLAG_NOLEAF) != 0, "Vesk::CollisionGeomMesh::Load");
    if (!Tree->Load(treeBody, treeSize, primitives))
    {
        LogWarning("WARNING: Failed to load collision mesh. Broken tree body");
        return LoadFail();
    }
    const bool emptyTree = Tree->GetMemorySize() == 0;
    // Faces named by the tree (or by the groups of a hybrid mesh) must exist once the owner
    // supplies its arrays.
    if (Flags & COLMESH_FLAG_HYBRID)
    {
        for (int32_t i = 0; i < NumHbPrimitives; ++i)
            if (HbIndices[i] + 1 > FacesNeeded)
                FacesNeeded = HbIndices[i] + 1;
    }
    else
        FacesNeeded = static_cast<int32_t>(Tree->GetPrimitiveBound());
    // The tree body is parsed even for a mesh without a tree, and the tree may go only now, after
    // FacesNeeded has been taken from it.
    if (Flags & COLMESH_FLAG_NOTREE)
    {
        VESK_MARK_ALLOCATION_SITE("Vesk::CollisionGeomMesh::Load");
        delete Tree;
        Tree = nullptr;
    }
    else if (emptyTree)
    {
        LogWarning("WARNING: Failed to load collision mesh. Empty tree");
        return LoadFail();
    }

    uint32_t matTag = 0, matSize = 0;
    // Materials are optional: the geometry is already complete, so a missing or foreign section
    // still counts as success.
    if (!cur.Read(matTag) || !cur.Read(matSize) || matTag != COLMESH_CHUNK_MATERIAL || !cur.Has(matSize))
        return true; // no material ids
    detail::ByteCursor mat(cur.Here(), matSize);
    uint32_t facesCount = 0;
    uint8_t mode = 0;
    if (!mat.Read(facesCount) || !mat.Read(mode))
        return true;
    // A differing count only warns, because the copy below goes by NumFaces and checks the
    // available bytes against it.
    if (facesCount != static_cast<uint32_t>(NumFaces))
        LogWarning("WARNING: Collision mesh materials list %u faces, the mesh has %d", facesCount, NumFaces);
    // In this mode a single id serves the whole mesh, so no array per face is allocated.
    if (mode == 1)
    {
        uint8_t id = 0;
        if (mat.Read(id))
            DefaultMatID = id;
        return true;
    }
    if (NumFaces > 0 && mat.Has(static_cast<size_t>(NumFaces)))
    {
        // Allocates one byte per face and sets the ownership bit, so it must come before the copy.
        CreateFacesMatID();
        std::memcpy(FacesMatID, mat.Here(), static_cast<size_t>(NumFaces));
    }
    else if (NumFaces > 0)
        LogWarning("WARNING: Collision mesh material body too short for %d faces", NumFaces);
    return true;
}

} // namespace Vesk
