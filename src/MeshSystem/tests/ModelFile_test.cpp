// Model files: the vertex-format table, headers, nodes, links, skeleton collision, bone palettes,
// collision materials, the configuration tail and damaged files; writes the loader's fuzz seeds.
#include "ModelTestSupport.h"

#include "Collision/CollisionMesh.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/SkeletonCollision.h"
#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/VmfLoader.h"
#include "RenderSystem/RenderableBuffer.h"
#include "mesh/MeshDemo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

namespace Vesk::test
{
namespace
{

using writers::RawChunk;

// Builds model files in memory from descriptions, loads them, and compares the resulting meshes,
// skins, collision data and log lines with what the description should give. A test usually
// changes a ModelDesc, passes it through FromDesc, or through writers::ModelFile and
// LoadFromMemory when it needs the bytes themselves, and inspects the model through a ModelHolder.
// A LogLines object has to exist before the load whose messages it counts. The fixture registers
// the skeleton at this path before each test, because the skinned strips refer to it by name. Some
// tests also write the bytes they built as fuzz seeds.
constexpr const char* kSkel = "skel\\chain4.skel";

class ModelFileTest : public ModelTest
{
protected:
    // Runs before each test body, so the four-bone chain, b0 to b3, can already be found by its
    // path when a strip that names it is loaded. The base set-up comes first.
    void SetUp() override
    {
        ModelTest::SetUp();
        AddSkeleton(kSkel, 4);
    }
};

// Each row builds one combination of arrays and expects one format number. For example, one
// channel with normals and two bones gives 12, and the same with tangents gives 18. Two channels
// with two bones have no format, so the row expects 0.
TEST_F(ModelFileTest, VertexFormatFollowsTheArraysAndTheTangentRequest)
{
    struct Case
    {
        int channels;
        bool normals;
        // Weights per vertex; 0 makes the mesh unskinned, as its skeleton name is cleared below.
        int bones;
        bool tangents;
        uint32_t format; // 0: none fits
    };
    const Case cases[] = {
        {0, true, 0, false, 9},  {1, false, 0, false, 2}, {1, true, 0, false, 1},  {1, true, 0, true, 16},
        {1, true, 2, false, 12}, {1, true, 2, true, 18},  {1, true, 3, false, 11}, {1, true, 3, true, 20},
        {1, true, 4, false, 10}, {2, false, 0, false, 5}, {2, true, 0, false, 3},  {2, true, 0, true, 17},
        {2, true, 2, false, 0},  {1, true, 4, true, 0},   {1, true, 1, false, 0},
    };
    for (const Case& c : cases)
    {
        ModelMeshDesc m = SkinnedStrip("m", kSkel, 4);
        // Added channels are copies of the first one, so they have the right number of vertices.
        // The empty check keeps channels[0] from being read when the strip has none.
        m.channels.resize(size_t(c.channels), m.channels.empty() ? std::vector<std::array<float, 2>>{} : m.channels[0]);
        if (!c.normals)
            m.normals.clear();
        if (c.tangents)
            m.tangents.assign(m.vertices.size(), {1.0f, 0.0f, 0.0f, 1.0f});
        m.bonesPerVertex = c.bones;
        if (c.bones == 0)
            m.skeleton.clear();
        // At least two entries stay per vertex even for 0 or 1 bones. Entries added for 3 or 4
        // bones are bone 0 with weight 0, so they leave the sum of the weights unchanged.
        for (auto& w : m.weights)
            w.resize(size_t(std::max(c.bones, 2)), {0, 0.0f});
        ModelDesc desc;
        desc.meshes.push_back(m);
        LogLines log;
        // The flag and the tangent array go together: rows without tangents neither supply them
        // nor ask for them.
        ModelHolder model(FromDesc(desc, c.tangents ? uint32_t(MESHLOAD_TANGENTS) : 0u));
        ASSERT_NE(model.model, nullptr);
        const Mesh& mesh = *model->GetMesh(0, 0);
        EXPECT_EQ(mesh.GetVertexFormatId(), c.format) << c.channels << " channels, " << c.bones << " bones";
        // The same message is expected for every combination without a format, even where the
        // bones and not the channels are the reason, as with one channel and four bones. The model
        // still loads; only the mesh's render buffers are missing.
        EXPECT_EQ(Count(log, "Too many texture channels"), c.format == 0 ? 1 : 0) << All(log);
        EXPECT_EQ(mesh.m_RenderBuffers != nullptr, c.format != 0);
    }
}

// Locks the blend indices of a mesh loaded with its skin kept, and tells from the stride which
// data answered: 16 bytes for the packed copy with two or three bones, the device vertex stride
// with four.
TEST_F(ModelFileTest, PackedSkinDataIsKeptForThreeBonesAtMost)
{
    for (int bones : {2, 3, 4})
    {
        SCOPED_TRACE(bones);
        ModelMeshDesc m = SkinnedStrip("m", kSkel, 4);
        m.bonesPerVertex = bones;
        // A third or fourth weight is padded with 0, so the two real weights stay 0.25 and 0.75 in
        // each pass.
        for (auto& w : m.weights)
            w.resize(size_t(bones), {0, 0.0f});
        ModelDesc desc;
        desc.meshes.push_back(m);
        ModelHolder model(FromDesc(desc, MESHLOAD_KEEP_SKIN | MESHLOAD_KEEP_POSITIONS));
        ASSERT_NE(model.model, nullptr);
        Mesh& mesh = *model->GetMesh(0, 0);
        ASSERT_NE(mesh.m_SkinInfo, nullptr);
        int32_t stride = 0;
        const auto* skin = static_cast<const uint8_t*>(mesh.LockVertices(MESH_COMPONENT_BLENDINDICES, stride));
        ASSERT_NE(skin, nullptr);
        if (bones == 4)
        {
            // Not kept: the blend indices of the device vertices.
            EXPECT_EQ(stride, int32_t(mesh.GetStride()));
            mesh.UnlockVertices();
            continue;
        }
        EXPECT_EQ(stride, 16);
        for (int32_t v = 0; v < mesh.GetNumVertices(); ++v, skin += 16)
        {
            // The skinning builder may order a vertex's weights its own way.
            float w[2];
            // A record starts with its float weights, and its bone index bytes start at offset 12.
            // The weights are copied out with memcpy because the data is seen as plain bytes. 0.25
            // and 0.75 are exact in binary, so they can be compared for equality.
            std::memcpy(w, skin, sizeof w);
            EXPECT_EQ(std::min(w[0], w[1]), 0.25f) << v;
            EXPECT_EQ(std::max(w[0], w[1]), 0.75f) << v;
            EXPECT_LT(skin[12], 4) << v;
            EXPECT_LT(skin[13], 4) << v;
        }
    }
}

// The limit of 24 counts the terminating zero, so 23 characters remain: the 30-character name is
// cut after "W". The long name costs one warning and not the model.
TEST_F(ModelFileTest, AHelperWithALongNameWarnsAndKeepsTwentyThreeCharacters)
{
    const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"; // 30 characters
    ModelMeshDesc helper;
    helper.name = longName;
    helper.helper = true;
    ModelDesc desc;
    desc.meshes = {Box("a"), helper};
    LogLines log;
    ModelHolder model(FromDesc(desc));
    ASSERT_NE(model.model, nullptr);
    EXPECT_STREQ(model->GetMesh(0, 1)->GetName(), longName.substr(0, 23).c_str());
    EXPECT_EQ(Count(log, "is longer than 24 characters"), 1);
}

TEST_F(ModelFileTest, HeadersOtherThanTheVersionAreRefused)
{
    // These are the two neighbours of the accepted version 203, so both an older and a newer file
    // are refused.
    for (uint32_t version : {202u, 204u})
    {
        ModelDesc desc;
        desc.version = version;
        desc.meshes.push_back(Box("a"));
        LogLines log;
        EXPECT_EQ(FromDesc(desc), nullptr);
        EXPECT_EQ(Count(log, "WARNING: Unknown file version " + std::to_string(version)), 1) << All(log);
    }
    // A header cut short fails without a message of its own.
    writers::ByteWriter w;
    // The first four bytes read as version 203 and pass the version check; the next word has only
    // two of its four bytes. That is why only the general failure warning is expected below.
    w.Chunk("VMF1", Bytes{203, 0, 0, 0, 0, 0});
    LogLines log;
    EXPECT_EQ(VmfModelRef::LoadFromMemory(nullptr, w.Get().data(), w.Get().size(), 0), nullptr);
    EXPECT_EQ(Count(log, "Unknown file version"), 0);
    EXPECT_EQ(Count(log, "WARNING: Failed to load model file"), 1);
}

TEST_F(ModelFileTest, DetailLevelsMakeRecordsOnlyTheBaseIsRead)
{
    ModelDesc desc;
    // Levels count the details beyond the base, so 1 gives two LODs. The extra level has mesh
    // records that can be asked for, but they have no groups and an empty name.
    desc.levels = 1;
    desc.meshes = {Box("a"), Box("b")};
    ModelHolder model(FromDesc(desc));
    ASSERT_NE(model.model, nullptr);
    EXPECT_EQ(model->GetNumMeshes(), 2);
    EXPECT_EQ(model->GetNumLODs(), 2);
    EXPECT_STREQ(model->GetMesh(0, 1)->GetName(), "b");
    EXPECT_EQ(model->GetMesh(1, 0)->GetNumMeshGroups(), 0);
    EXPECT_STREQ(model->GetMesh(1, 0)->GetName(), "");
    // A node beyond the declared count is warned about and left out.
    desc.levels = 0;
    // Two meshes are still written under a declared count of one, so exactly one node is surplus
    // and the model loads without it.
    desc.nodes = 1;
    LogLines log;
    ModelHolder one(FromDesc(desc));
    ASSERT_NE(one.model, nullptr);
    EXPECT_EQ(Count(log, "beyond its 1 nodes"), 1);
}

// Each part spoils one array of a plain box and expects the whole model to be refused, not just
// the node. The last part is the contrast: a chunk that is only reported leaves the model
// loadable.
TEST_F(ModelFileTest, NodesMissingArraysOrWithBadChannelsFailTheModel)
{
    ModelDesc desc;
    ModelMeshDesc m = Box("a");
    m.faces.clear();
    m.declaredFaces = 12; // FACE written empty: its faces are not inside the chunk
    desc.meshes = {m};
    EXPECT_EQ(FromDesc(desc), nullptr);

    // A channel equal to the mesh's count of channels.
    ModelMeshDesc tc = Box("a");
    tc.declaredChannels = 1;
    writers::ByteWriter w;
    // The chunk opens with its channel index. With one declared channel only index 0 is valid, so
    // 1 is the first value past the end. The coordinates that follow are complete, two floats per
    // vertex, which leaves the index as the only error.
    w.I32(1);
    for (size_t v = 0; v < tc.vertices.size(); ++v)
        w.F32(0.0f), w.F32(0.0f);
    tc.extra.push_back({"TCNL", w.Get()});
    desc.meshes = {tc};
    EXPECT_EQ(FromDesc(desc), nullptr);

    // Mesh groups with a count of 0.
    ModelMeshDesc none = Box("a");
    // The box's own groups are removed so that the hand-made chunk is the one that gives the
    // count.
    none.groups.clear();
    writers::ByteWriter zero;
    zero.I32(0);
    none.extra.push_back({"MGRP", zero.Get()});
    desc.meshes = {none};
    EXPECT_EQ(FromDesc(desc), nullptr);

    // "BINL" is reported and ignored.
    ModelMeshDesc binl = Box("a");
    binl.extra.push_back({"BINL", Bytes(8, 0)});
    desc.meshes = {binl};
    LogLines log;
    ModelHolder model(FromDesc(desc));
    EXPECT_NE(model.model, nullptr);
    EXPECT_EQ(Count(log, "\"BINL\""), 1);
}

TEST_F(ModelFileTest, GroupsAndFacesOutsideTheMeshFailTheNode)
{
    struct Case
    {
        const char* what;
        int32_t groupVertices, groupFaces;
        // Index to write into one corner of face 3; 0 leaves the faces as they are.
        uint16_t index;
    };
    // The box has 24 vertices and 12 faces, so each row is just past a limit: 25 vertices, 13
    // faces, or index 24 where 0 to 23 are valid. A group of no vertices is refused as well.
    const Case cases[] = {
        {"group past the vertices", 25, 12, 0},
        {"group past the faces", 24, 13, 0},
        {"empty group", 0, 12, 0},
        {"face past its group", 24, 12, 24},
    };
    for (const Case& c : cases)
    {
        ModelMeshDesc m = Box("a");
        m.groups[0].vertices = c.groupVertices;
        m.groups[0].faces = c.groupFaces;
        if (c.index != 0)
            m.faces[3][1] = c.index;
        ModelDesc desc;
        desc.meshes = {m};
        LogLines log;
        EXPECT_EQ(FromDesc(desc), nullptr) << c.what;
        EXPECT_GE(Count(log, "WARNING: "), 1) << c.what;
    }
    // Two groups in order; face ids of the material table follow them, none outside.
    ModelMeshDesc m = Box("a");
    // Materials 3 and 5 each take 12 vertices and 6 faces. Face indices count from the first
    // vertex of their group, so the second half of the faces must drop by 12: index 12 becomes 0
    // and 23 becomes 11. Left as they were, they would lie outside their group.
    m.groups = {{3, 12, 6, {}}, {5, 12, 6, {}}};
    for (size_t f = 6; f < 12; ++f)
        for (auto& i : m.faces[f])
            i = uint16_t(i - 12);
    ModelDesc desc;
    desc.meshes = {m};
    ModelHolder model(FromDesc(desc));
    ASSERT_NE(model.model, nullptr);
    // The table of face ids is built on this call, so it has to come before the ids are read. Face
    // 0 then belongs to the first group and face 11 to the second.
    model->CreateFaceMaterialIDs();
    const uint8_t* ids = model->GetMesh(0, 0)->GetFaceMaterialIDs();
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[11], 5);
}

TEST_F(ModelFileTest, BoneLinksSplitAtTheLastColonAndNameSkinnedMeshesOnly)
{
    struct Case
    {
        const char* link;
        // An unresolved link gives VESK_INVALID. Otherwise the bone is in the upper 16 bits, so
        // bone 3 in context 1 is 196609.
        int32_t parentBone; // bone x 65536 + context
    };
    // Splitting "odd:name:b3" at its first colon would look for a mesh called "odd". The failing
    // rows have no colon, name a mesh without a skeleton, or name a bone the chain lacks.
    const Case cases[] = {
        {"body:b2", 2 * 65536 + 0},
        {"odd:name:b3", 3 * 65536 + 1},
        {"body", int32_t(VESK_INVALID)},
        {"plain:b1", int32_t(VESK_INVALID)},
        {"body:nobone", int32_t(VESK_INVALID)},
    };
    for (const Case& c : cases)
    {
        ModelDesc desc;
        desc.meshes = {SkinnedStrip("body", kSkel, 4), SkinnedStrip("odd:name", kSkel, 4), Box("plain"), Box("attached")};
        desc.meshes[3].boneLink = c.link;
        ModelHolder model(FromDesc(desc));
        ASSERT_NE(model.model, nullptr) << c.link;
        const Mesh& mesh = *model->GetMesh(0, 3);
        EXPECT_EQ(mesh.m_ParentBoneID, c.parentBone) << c.link;
        // Links are settled by the end of the load, whether they were found or not: the pending
        // flag is off and the text is gone in every row.
        EXPECT_EQ(mesh.GetFlags() & MESH_FLAG_PENDING_LINK, 0u);
        EXPECT_EQ(mesh.m_BoneLinkText, nullptr);
    }
}

TEST_F(ModelFileTest, SkeletonCollisionIsOrderedByBoneCode)
{
    const writers::SkeletonDesc chain = Chain(4);
    ModelDesc desc;
    desc.meshes = {SkinnedStrip("body", kSkel, 4)};
    writers::SkeletonCollisionDesc sc;
    sc.mesh = "body";
    const auto box = writers::CollisionMeshBytes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
    // A shape has a body-part code, a bone, a kind and its collision mesh. The codes are given out
    // of order on purpose, since m_Order holds positions in this list: NECK is fourth here, so the
    // first entry expected is 3.
    sc.shapes = {{"HEAD", "b0", 3, box}, {"LFOT", "b1", 3, box}, {"XXXX", "b2", 3, box}, {"NECK", "b3", 3, box}};
    desc.skeletonCollisions = {sc};
    ModelHolder model(FromDesc(desc));
    ASSERT_NE(model.model, nullptr);
    const SkeletonCollision* collision = model->GetMesh(0, 0)->m_SkeletonCollision;
    ASSERT_NE(collision, nullptr);
    ASSERT_EQ(collision->m_NumBones, 4);
    const uint8_t expected[4] = {3, 0, 1, 2}; // NECK, HEAD, LFOT, then the unknown one
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(collision->m_Order[i], expected[i]) << i;

    // Surplus shapes, unknown bones and other kinds are warned about and skipped.
    sc.bones = 1;
    // With room for one shape, the first is dropped for its bone and the second for its kind.
    // Neither uses up the room, so the third is stored and the fourth is the surplus one.
    sc.shapes = {{"HEAD", "nobone", 3, box}, {"HEAD", "b0", 1, box}, {"HEAD", "b0", 3, box}, {"NECK", "b1", 3, box}};
    desc.skeletonCollisions = {sc};
    LogLines log;
    ModelHolder two(FromDesc(desc));
    ASSERT_NE(two.model, nullptr);
    ASSERT_NE(two->GetMesh(0, 0)->m_SkeletonCollision, nullptr);
    EXPECT_EQ(two->GetMesh(0, 0)->m_SkeletonCollision->m_NumBones, 1);
    EXPECT_EQ(Count(log, "Failed to find bone <nobone>"), 1);
    EXPECT_EQ(Count(log, "Unsupported collision shape"), 1);
    EXPECT_EQ(Count(log, "are not read"), 1) << All(log);
}

// A partition in the file is taken over when its palette size is at most 8 below the renderer's,
// and rebuilt without a warning when it is 9 below. The first bone id tells the two apart: the
// file lists bone 3 first, a built partition starts with bone 0.
TEST_F(ModelFileTest, BonePaletteIsUsedOnlyWhenMadeForThisPalette)
{
    // Slots 3, 7, 1 and 0 pack as red 3, green 7, blue 1 and alpha 0.
    static_assert(PackPaletteWord(3, 7, 1, 0) == 0x00030701u);
    static_assert(PackPaletteWord(0, 0, 0, 9) == 0x09000000u);
    const uint32_t S = g_pRenderSg->GetBonesPaletteSize();
    for (uint32_t P : {S, S - 8, S - 9})
    {
        ModelMeshDesc m = SkinnedStrip("body", kSkel, 4);
        m.paletteSize = P;
        // One attribute of bones 3, 2, 1, 0: each vertex's slots name its bones.
        m.paletteIds = {3, 2, 1, 0};
        m.paletteCounts = {4};
        // The id list is reversed, so bone b sits in slot 3 - b. A vertex on bones 1 and 2 would
        // get slots 2 and 1, which pack as 0x00020100. The unused slots stay 0.
        for (const auto& w : m.weights)
            m.paletteWords.push_back(PackPaletteWord(3 - w[0].first, 3 - w[1].first, 0, 0));
        ModelDesc desc;
        desc.meshes = {m};
        LogLines log;
        ModelHolder model(FromDesc(desc));
        ASSERT_NE(model.model, nullptr);
        const SkinInfo* skin = model->GetMesh(0, 0)->m_SkinInfo;
        ASSERT_NE(skin, nullptr) << P;
        // The file's partition names its bones in its own order; a built one in order of use.
        EXPECT_EQ(skin->GetAttribute(0).BoneIds[0], P + 8 >= S ? 3 : 0) << P;
        EXPECT_EQ(Count(log, "Failed to load skin info"), 0);
    }
    // A partition that names a bone the skeleton lacks, or more attributes than groups, is
    // refused and the own partition is built.
    for (int variant = 0; variant < 3; ++variant)
    {
        ModelMeshDesc m = SkinnedStrip("body", kSkel, 4);
        m.paletteSize = S;
        // The chain has bones 0 to 3, so 9 names none of them.
        m.paletteIds = {variant == 0 ? uint16_t(9) : uint16_t(3), 2, 1, 0};
        // Two attributes of two bones still add up to the four ids, so only the number of
        // attributes is wrong for a mesh with a single group.
        m.paletteCounts = variant == 1 ? std::vector<int32_t>{2, 2} : std::vector<int32_t>{4};
        // Slot 7 lies past the four bones of the attribute. The other variants use slot 0
        // throughout, so their vertex words are valid and cannot be the cause of the refusal.
        m.paletteWords.assign(m.vertices.size(), variant == 2 ? PackPaletteWord(7, 0, 0, 0) : 0);
        ModelDesc desc;
        desc.meshes = {m};
        LogLines log;
        ModelHolder model(FromDesc(desc));
        ASSERT_NE(model.model, nullptr);
        ASSERT_NE(model->GetMesh(0, 0)->m_SkinInfo, nullptr);
        EXPECT_EQ(model->GetMesh(0, 0)->m_SkinInfo->GetAttribute(0).BoneIds[0], 0) << variant;
        EXPECT_GE(Count(log, "WARNING: "), 1) << variant;
    }
}

// The wrong version drops only the material table. The collision set is still read, and its shape
// has to manage without materials.
TEST_F(ModelFileTest, CollisionMaterialsOfAnotherVersionAreIgnored)
{
    ModelDesc desc;
    desc.meshes = {Box("a")};
    desc.collisionMaterials = {"stone"};
    desc.materialsVersion = 255;
    desc.collisionSets = {{{"a", 3, writers::CollisionMeshBytes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}})}}};
    LogLines log;
    ModelHolder model(FromDesc(desc));
    ASSERT_NE(model.model, nullptr);
    EXPECT_EQ(Count(log, "WARNING: Failed to load collision materials, wrong version"), 1);
    EXPECT_EQ(model->GetNumSurfaceMaterials(), 0);
    ASSERT_EQ(model->GetNumCollisionSets(), 1);
    ASSERT_EQ(model->GetCollisionSet(0).m_NumMeshes, 1);
    // An empty table gives no material rather than an index before it.
    const CollisionGeomMesh& shape = model->GetCollisionSet(0).m_Meshes[0];
    EXPECT_EQ(shape.SurfaceMaterials, nullptr);
    EXPECT_EQ(shape.DefaultMatID, 0);
}

TEST_F(ModelFileTest, TailSkinsLoadAndABrokenTailOnlyWarns)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    // Each skin gets one material with one key, enough to check that skins and materials are
    // counted separately.
    for (const char* id : {"one", "two"})
        root.NewBlock("skin", id)->NewBlock("material", "m")->NewKey("ShaderFX")->AddString("demo");
    ModelDesc desc;
    desc.meshes = {Box("a")};
    desc.config = &root;
    {
        ModelHolder model(FromDesc(desc));
        ASSERT_NE(model.model, nullptr);
        EXPECT_EQ(model->GetNumSkins(), 2);
        EXPECT_EQ(model->GetSkin(1)->NumberOfMaterials(), 1);
    }
    desc.config = nullptr;
    {
        ModelHolder model(FromDesc(desc));
        ASSERT_NE(model.model, nullptr);
        // A model without a configuration still has one skin, an empty one, so code that asks for
        // skin 0 finds it.
        EXPECT_EQ(model->GetNumSkins(), 1);
        EXPECT_EQ(model->GetSkin(0)->NumberOfMaterials(), 0);
    }
    // A tail whose image is damaged, and one whose skipped bytes run past the file.
    desc.config = &root;
    Bytes file = writers::ModelFile(desc);
    // The tail is the last thing in the file, so writing it again by itself and subtracting its
    // length gives the offset where it starts.
    const size_t tail = file.size() - writers::ModelTail(root).size();
    Bytes damaged = file;
    // Flipping all the bits guarantees that the byte differs whatever it was, and offset 12 lies
    // within the image.
    damaged[tail + 12] ^= 0xFF;
    // The word at offset 8 says how many bytes to skip; this value is the largest positive 32-bit
    // one, far beyond the file. Both damaged tails cost one warning, and the model is left with
    // its single default skin.
    Bytes far = Patched(file, tail + 8, 0x7FFFFFFF);
    for (const Bytes* f : {&damaged, &far})
    {
        LogLines log;
        ModelHolder model(VmfModelRef::LoadFromMemory(nullptr, f->data(), f->size(), 0));
        ASSERT_NE(model.model, nullptr);
        EXPECT_EQ(Count(log, "WARNING: Failed to load VScript in VMF"), 1);
        EXPECT_EQ(model->GetNumSkins(), 1);
    }
    WriteSeed("mesh_vmf", "tail", file);
}

// Damaged files are refused or read in part, never read outside their bytes.
// The file with the count word that opens the first chunk of the tag set to a value.
Bytes CountPatched(const Bytes& file, const char* tag, uint32_t count)
{
    // The count is the first word of the chunk's data, after four bytes of tag and four of size,
    // hence the 8. The search compares bytes and does not walk the chunks, so the tag must not
    // occur earlier as data. A file without the tag comes back unchanged.
    const auto at = std::search(file.begin(), file.end(), tag, tag + 4);
    return at == file.end() ? file : Patched(file, size_t(at - file.begin()) + 8, count);
}

// The file with the first chunk of the tag given another.
Bytes Renamed(const Bytes& file, const char* tag, const char* other)
{
    Bytes out = file;
    // Only the four tag bytes are replaced, so the sizes and offsets in the file still hold and
    // the loader meets a well-formed chunk under another name.
    const auto at = std::search(out.begin(), out.end(), tag, tag + 4);
    if (at != out.end())
        std::copy(other, other + 4, at);
    return out;
}

// Starts from one good file that has a skinned body, a linked prop, an occluder, a material and a
// collision set. Each case then damages one thing and must give its warning exactly once.
TEST_F(ModelFileTest, DamagedFilesAreRefusedWithinTheirBytes)
{
    ModelDesc good;
    good.meshes = {SkinnedStrip("body", kSkel, 4), Box("prop")};
    good.meshes[1].boneLink = "body:b1";
    good.occluders = {writers::BoxOccluder({0, 0, 0}, {1, 1, 1})};
    good.collisionMaterials = {"stone"};
    good.collisionSets = {{{"prop", 3, writers::CollisionMeshBytes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}})}}};
    const Bytes file = writers::ModelFile(good);
    WriteSeed("mesh_vmf", "good", file);
    {
        ModelHolder model(VmfModelRef::LoadFromMemory(nullptr, file.data(), file.size(), 0));
        ASSERT_NE(model.model, nullptr);
    }
    // Works on a copy of the description, so the cases stay independent and each file has only its
    // own damage.
    auto with = [&](auto change) {
        ModelDesc d = good;
        change(d);
        return writers::ModelFile(d);
    };
    // A vertex skin that promises two bones per vertex and then ends after a single 16-bit value.
    writers::ByteWriter shortSkin;
    shortSkin.Text(kSkel);
    shortSkin.I32(2);
    shortSkin.U16(1);
    // Patches to the fixed offsets hit the first chunk: 0 is its tag, 4 its size and 16 the node
    // count, the third word of its data. The whole file's length is already too large as a size,
    // because the eight bytes of tag and size come before the data.
    const DamagedFile cases[] = {
        {"size past the file", Patched(file, 4, uint32_t(file.size())), "Invalid data chunk size"},
        {"not a model", Patched(file, 0, 0x31464D56 + 1), "Unknown data chunk"},
        {"no nodes", Patched(file, 16, 0), "No nodes found"},
        {"too many nodes", Patched(file, 16, 100000), "extra detail levels"},
        {"vertex skin short", with([&](ModelDesc& d) {
             // The description's own skeleton is removed, so the short chunk added next is the
             // skin under test.
             d.meshes[0].skeleton.clear();
             d.meshes[0].extra.push_back({"VSKN", shortSkin.Get()});
         }),
         "shorter than its"},
        {"bone past the skeleton", with([](ModelDesc& d) { d.meshes[0].weights[3][1].first = 9; }), "names bone 9"},
        {"weight above one", with([](ModelDesc& d) { d.meshes[0].weights[0][0].second = 3.0f; }), "outside 0..1"},
        {"groups short", with([](ModelDesc& d) { d.meshes[1].extra.push_back({"MGRP", Bytes{2, 0, 0, 0, 1}}); }),
         "do not fit"},
        {"link text too long", with([](ModelDesc& d) { d.meshes[1].boneLink = std::string(300, 'x'); }),
         "a bone link of"},
        {"channels", with([](ModelDesc& d) { d.meshes[1].declaredChannels = 3; }), "texture channels"},
        {"occluders short", with([](ModelDesc& d) { d.extra.push_back({"OCLS", Bytes{200, 0, 0, 0}}); }),
         "occluders do not fit"},
        {"collision set short", with([](ModelDesc& d) {
             // The good collision set is removed first, so the short chunk that claims 50 entries
             // stands alone.
             d.collisionSets.clear();
             d.extra.push_back({"COLS", Bytes{50, 0, 0, 0}});
         }),
         "does not fit its chunk"},
        {"linked path long", with([](ModelDesc& d) { d.meshes[1].animationFile = std::string(400, 'a'); }),
         "animation file link"},
        {"faces of another tag", Renamed(file, "FACE", "FACX"), "has no faces"},
        // Two sub-chunks under a count of one: the second is warned about and not stored.
        {"surplus occluder", CountPatched(with([](ModelDesc& d) { d.occluders.push_back(d.occluders[0]); }), "OCLS", 1),
         "occluders beyond its 1"},
        {"surplus collision shape", CountPatched(with([](ModelDesc& d) {
                                                     // The same shape is written twice, so nothing but
                                                     // the patched count of 1 makes the second one
                                                     // surplus.
                                                     d.collisionSets[0].push_back(d.collisionSets[0][0]);
                                                 }),
                                                 "COLS", 1),
         "shapes beyond the set's 1"},
    };
    for (const DamagedFile& c : cases)
    {
        LogLines log;
        VmfModelRef* model = VmfModelRef::LoadFromMemory(nullptr, c.file.data(), c.file.size(), 0);
        EXPECT_EQ(Count(log, c.warning), 1) << c.what << "\n" << All(log);
        // A case may end in a refused model or a partly read one. The table leaves that open, so a
        // model that did load has to be released here.
        if (model != nullptr)
            model->Release();
        WriteSeed("mesh_vmf", c.what, c.file);
    }
    // A mesh without its faces fails its node, and the node the model.
    const Bytes faceless = Renamed(file, "FACE", "FACX");
    // The table above only checks the warning for missing faces; this checks that the load really
    // returns null.
    EXPECT_EQ(VmfModelRef::LoadFromMemory(nullptr, faceless.data(), faceless.size(), 0), nullptr);
    // Every cut of the file is refused or read without leaving its bytes.
    for (size_t cut = 0; cut < file.size(); cut += 7)
    {
        // Each cut is copied into a buffer of its own length, so a read past the end leaves the
        // allocation and does not land in the rest of the good file. Steps of 7 make the cuts fall
        // at changing positions within the four-byte words, starting with an empty file.
        const Bytes part(file.begin(), file.begin() + long(cut));
        LogLines log;
        if (VmfModelRef* model = VmfModelRef::LoadFromMemory(nullptr, part.data(), part.size(), 0))
            model->Release();
    }
}

// Loads the full demo model, whose body uses more bones than one palette holds. The skin builder
// has to split its single mesh group into at least two, with no more than 24 joints in each.
TEST_F(ModelFileTest, DemoFigureLoadsSplitByThePalette)
{
    AddFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
    // Of the demo files only the animation is registered: the fourth mesh gets its rotation track
    // from it, which is checked further down.
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        if (f.path == writers::kDemoCubeAnimPath)
            AddFile(f.path, f.data);
    LogLines log;
    const Bytes file = writers::DemoFigureModel();
    WriteSeed("mesh_vmf", "figure", file);
    ModelHolder model(VmfModelRef::LoadFromMemory(nullptr, file.data(), file.size(), 0));
    ASSERT_NE(model.model, nullptr) << All(log);
    EXPECT_EQ(model->GetNumMeshes(), 4);
    EXPECT_EQ(model->GetNumSkins(), 2);
    const Mesh& body = *model->GetMesh(0, 0);
    ASSERT_TRUE(body.IsSkinned());
    EXPECT_GE(body.GetNumMeshGroups(), 2);
    EXPECT_EQ(Count(log, "SkinInfo: Mesh <body> splited, max joints per group (24)"), 1) << All(log);
    EXPECT_EQ(Count(log, "SkinInfo: MeshGroups : 1 -> "), 1);
    // The shift drops the context in the lower 16 bits and leaves the bone index, which can be
    // compared with the result of FindBone.
    EXPECT_EQ(model->GetMesh(0, 1)->m_ParentBoneID >> 16, model->GetSkeleton(0)->FindBone("r_hand"));
    EXPECT_EQ(model->GetMesh(0, 2)->m_ParentBoneID >> 16, model->GetSkeleton(0)->FindBone("l_hand"));
    EXPECT_NE(model->GetMesh(0, 3)->m_RotationTrack, nullptr);
    ASSERT_NE(body.m_SkeletonCollision, nullptr);
    EXPECT_EQ(body.m_SkeletonCollision->m_NumBones, 3);
    EXPECT_EQ(model->GetNumOccluders(), 1);
    EXPECT_EQ(model->GetNumSurfaceMaterials(), 2);
    EXPECT_EQ(model->GetCollisionSet(0).m_NumMeshes, 2);
    EXPECT_NE(model->GetBBoxMinTrack(), nullptr);
}

// The level's characters' model is the figure without its beacon: the same body on the same
// skeleton, the prop and the helper at the hands, the skins and the body's collision, and no mesh
// that stands apart from the body or moves by an animation file of its own.
TEST_F(ModelFileTest, TheCharactersModelIsTheFigureWithoutItsBeacon)
{
    AddFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        if (f.path == writers::kDemoCubeAnimPath)
            AddFile(f.path, f.data);
    LogLines log;
    const Bytes figureFile = writers::DemoFigureModel(), characterFile = writers::DemoCharacterModel();
    WriteSeed("mesh_vmf", "character", characterFile);
    ModelHolder figure(VmfModelRef::LoadFromMemory(nullptr, figureFile.data(), figureFile.size(), 0));
    // Both models are kept loaded together, because the meshes are compared pair by pair and the
    // skeletons by address.
    ModelHolder character(VmfModelRef::LoadFromMemory(nullptr, characterFile.data(), characterFile.size(), 0));
    ASSERT_NE(figure.model, nullptr) << All(log);
    ASSERT_NE(character.model, nullptr) << All(log);
    ASSERT_EQ(character->GetNumMeshes(), 3);
    for (int32_t i = 0; i < character->GetNumMeshes(); ++i)
    {
        const Mesh& mesh = *character->GetMesh(0, i);
        SCOPED_TRACE(mesh.GetName());
        EXPECT_STREQ(mesh.GetName(), figure->GetMesh(0, i)->GetName());
        EXPECT_EQ(mesh.GetNumVertices(), figure->GetMesh(0, i)->GetNumVertices());
        EXPECT_EQ(mesh.m_RotationTrack, nullptr);
        EXPECT_EQ(mesh.m_PositionTrack, nullptr);
        // A mesh follows the body either through its own skin or through a bone it is linked to.
        // One with neither would stay in place while the character moves.
        EXPECT_TRUE(mesh.IsSkinned() || mesh.m_ParentBoneID != int32_t(VESK_INVALID)) << "stands apart from the body";
    }
    EXPECT_TRUE(character->GetMesh(0, 0)->IsSkinned());
    // The pointers are compared, not the contents: two models that name the same skeleton file
    // must share one loaded skeleton.
    EXPECT_EQ(character->GetSkeleton(0), figure->GetSkeleton(0)) << "the one skeleton file";
    EXPECT_EQ(character->GetNumSkins(), 2);
    ASSERT_NE(character->GetMesh(0, 0)->m_SkeletonCollision, nullptr);
    EXPECT_EQ(character->GetMesh(0, 0)->m_SkeletonCollision->m_NumBones, 3);
    EXPECT_EQ(character->GetCollisionSet(0).m_NumMeshes, 1) << "the prop's shape, not the beacon's";
}

} // namespace
} // namespace Vesk::test
