// Model references, instance contexts, skinning splits, batched models and decals.
#include "ModelTestSupport.h"

#include "Collision/CollisionMesh.h"
#include "Core/MSpace.h"
#include "databuilder/DemoEffects.h"
#include "MeshSystem/Material.h"
#include "RenderSystem/ShaderEffect.h"
#include "MeshSystem/BatchedVmf.h"
#include "MeshSystem/DecalManager.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/VmfModelContext.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace Vesk::test
{
namespace
{

// The fixture registers this thirty-bone skeleton before each test body runs. Tests that need
// another bone count or other keys add a skeleton under a different name, so the bone counts
// worked out from this one stay valid.
constexpr const char* kSkel = "skel\\chain30.skel";

// Adds to the base fixture a ready skeleton, a shortcut for model files and the release of batched
// models. A failed ASSERT leaves a test body early and skips its own Release calls, so the cleanup
// that must happen anyway belongs in TearDown.
class ModelRefTest : public ModelTest
{
protected:
    void SetUp() override
    {
        // The base goes up first because AddSkeleton and AddFile come from it and need its set-up.
        ModelTest::SetUp();
        AddSkeleton(kSkel, 30);
    }
    void TearDown() override
    {
        // Reverse of SetUp: batched models are let go while the base fixture is still up.
        BatchedVmf::ReleaseAll();
        ModelTest::TearDown();
    }
    // Puts the serialised description under a name without loading it. A later Load by that name
    // still has to find and parse it, which lets a test watch the cache fill.
    void AddModel(const std::string& name, const ModelDesc& desc) { AddFile(name, writers::ModelFile(desc)); }
};

TEST_F(ModelRefTest, NamesShareOneReferenceAndTheDeferredBuildWarnsOnce)
{
    ModelDesc desc;
    desc.meshes = {Box("a")};
    AddModel("models\\box.vmf", desc);
    // Put off, with the copies a rebuild needs.
    const uint32_t deferred = VmfModelRef::LOAD_NO_BUFFERS | MESHLOAD_KEEP_FACES | MESHLOAD_KEEP_POSITIONS |
                              MESHLOAD_KEEP_NORMALS | MESHLOAD_KEEP_TEXCOORDS;
    // The first load sets the baseline for the counts below: its holder counts as 0, not 1.
    VmfModelRef* first = VmfModelRef::Load("models\\box.vmf", deferred);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetMesh(0, 0)->m_RenderBuffers, nullptr);
    // Opened after the first load, so the log holds just what the two later loads write, and a
    // count of 0 for "Loading VMF" shows that they did not read the file again.
    LogLines log;
    // Upper case must find the entry stored in lower case. These two loads do not carry
    // LOAD_NO_BUFFERS, so the put-off buffers are built from the kept copies. Once they exist the
    // other load has nothing left to build, hence one warning for two calls.
    VmfModelRef* second = VmfModelRef::Load("MODELS\\BOX.VMF", 0);
    VmfModelRef* third = VmfModelRef::Load("models\\box.vmf", 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(third, first);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(Count(log, "WARNING: Render buffers rebuilded after load (models\\box.vmf)"), 1) << All(log);
    EXPECT_NE(first->GetMesh(0, 0)->m_RenderBuffers, nullptr);
    EXPECT_EQ(Count(log, "Loading VMF"), 0);
    // Three holders, three releases: the count goes 2, 1, 0, -1. A result of -1 marks the last
    // release, and that one takes the model out of the cache. At 0 it is still cached, with one
    // holder left.
    third->Release();
    second->Release();
    EXPECT_EQ(VmfModelRef::GetNumCached(), 1);
    EXPECT_EQ(first->Release(), -1);
    EXPECT_EQ(VmfModelRef::GetNumCached(), 0);
    // An image in memory under a name is cached under it; without a name it is not.
    const Bytes image = writers::ModelFile(desc);
    VmfModelRef* named = VmfModelRef::LoadFromMemory("models\\image.vmf", image.data(), image.size(), 0);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->GetName(), "models\\image.vmf");
    // No file was added under this name, so the load can succeed just by finding the in-memory
    // model in the cache, again without regard to case. It adds a holder, which is why two
    // releases follow.
    EXPECT_EQ(VmfModelRef::Load("MODELS\\image.vmf", 0), named);
    EXPECT_EQ(VmfModelRef::GetNumCached(), 1);
    named->Release();
    EXPECT_EQ(named->Release(), -1);
    // With a null name there is no key to find the model by, so the cached count stays 0 and this
    // pointer is the sole way to release it.
    VmfModelRef* anonymous = VmfModelRef::LoadFromMemory(nullptr, image.data(), image.size(), 0);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(VmfModelRef::GetNumCached(), 0);
    anonymous->Release();
    // A missing file is warned about and not cached.
    LogLines missing;
    EXPECT_EQ(VmfModelRef::Load("models\\none.vmf", 0), nullptr);
    EXPECT_EQ(Count(missing, "WARNING: Failed to load model file <models\\none.vmf>"), 1);
}

TEST_F(ModelRefTest, KeepModelsHoldsTheCachedOnesUntilDropped)
{
    ModelDesc desc;
    desc.meshes = {Box("a")};
    AddModel("models\\a.vmf", desc);
    AddModel("models\\b.vmf", desc);
    VmfModelRef* a = VmfModelRef::Load("models\\a.vmf", 0);
    ASSERT_NE(a, nullptr);
    // Takes one extra reference on the models cached at this moment. The test's own holder counts
    // as 0, so a count of 1 after two calls proves the second call added nothing.
    VmfModelRef::KeepModels(1);
    VmfModelRef::KeepModels(1); // held once
    EXPECT_EQ(a->GetRefCount(), 1);
    VmfModelRef* b = VmfModelRef::Load("models\\b.vmf", 0);
    ASSERT_NE(b, nullptr);
    // Gives back just the references that KeepModels took. Releasing everything in the cache
    // instead would bring b from 0 to -1 and destroy it while the test still holds it.
    VmfModelRef::KeepModels(-1);
    EXPECT_EQ(a->GetRefCount(), 0);
    EXPECT_EQ(b->GetRefCount(), 0); // loaded between the two: not released by the second
    // With no kept references outstanding, 0 changes nothing: both models stay cached until their
    // holders release them.
    VmfModelRef::KeepModels(0);
    EXPECT_EQ(VmfModelRef::GetNumCached(), 2);
    a->Release();
    b->Release();
    EXPECT_EQ(VmfModelRef::GetNumCached(), 0);
}

TEST_F(ModelRefTest, RebuildFromSeparateCopiesMakesFormatOne)
{
    ModelDesc desc;
    desc.meshes = {Box("a")};
    // One tangent for each of the box's 24 vertices.
    desc.meshes[0].tangents.assign(24, {1, 0, 0, 1});
    const uint32_t keep = MESHLOAD_TANGENTS | MESHLOAD_KEEP_FACES | MESHLOAD_KEEP_POSITIONS | MESHLOAD_KEEP_NORMALS |
                          MESHLOAD_KEEP_TEXCOORDS | VmfModelRef::LOAD_NO_BUFFERS;
    // Loaded without buffers but with separate copies of faces, positions, normals and texture
    // coordinates. Those copies are the source of the rebuild below, and the missing local
    // vertices show that no interleaved array is there to use instead.
    ModelHolder model(FromDesc(desc, keep));
    ASSERT_NE(model.model, nullptr);
    Mesh& mesh = *model->GetMesh(0, 0);
    EXPECT_EQ(mesh.GetVertexFormatId(), 16u);
    EXPECT_EQ(mesh.GetLocalVertices(), nullptr);
    ASSERT_TRUE(mesh.RebuildRenderBuffers());
    // The format id changes from 16 to 1 with the rebuild, on the mesh as well as on its buffer.
    // Code that remembered the id from before the rebuild would read the vertices with the wrong
    // layout.
    EXPECT_EQ(mesh.GetVertexFormatId(), 1u);
    ASSERT_NE(mesh.m_RenderBuffers, nullptr);
    EXPECT_EQ(mesh.m_RenderBuffers[0].m_FormatId, 1u);
    int32_t stride = 0;
    // A position lock is answered from the kept array itself, not from a copy or the interleaved
    // buffer: the pointer is the same, and the stride of 12 is three packed floats.
    const void* p = mesh.LockVertices(MESH_COMPONENT_POSITION, stride);
    EXPECT_EQ(stride, 12);
    EXPECT_EQ(p, mesh.GetKeptPositions());
    // Without the copies there is nothing to rebuild from.
    ModelHolder bare(FromDesc(desc, VmfModelRef::LOAD_NO_BUFFERS));
    EXPECT_FALSE(bare->GetMesh(0, 0)->RebuildRenderBuffers());
}

TEST_F(ModelRefTest, MemoryMeshesDrawEachGroupFromItsFirstVertex)
{
    ModelMeshDesc m = Box("a");
    // Splits the box's 24 vertices and 12 faces into two halves with materials 0 and 1. Face
    // indices count from their group's first vertex, so the second half is moved down by 12: a
    // corner naming vertex 13 of the box is stored as 1.
    m.groups = {{0, 12, 6, {}}, {1, 12, 6, {}}};
    for (size_t f = 6; f < 12; ++f)
        for (auto& i : m.faces[f])
            i = uint16_t(i - 12);
    ModelDesc desc;
    desc.meshes = {m};
    ModelHolder model(FromDesc(desc, MESHLOAD_MEMORY));
    ASSERT_NE(model.model, nullptr);
    const Mesh& mesh = *model->GetMesh(0, 0);
    ASSERT_NE(mesh.GetLocalVertices(), nullptr);
    // The second group's sources start past the first group's share: 12 vertices on in the vertex
    // data, and 6 faces * 3 = 18 indices on in the index data. Group-local indices fit only if
    // both offsets are applied.
    EXPECT_EQ(mesh.m_RenderBuffers[1].m_RawSource, mesh.GetLocalVertices() + 12 * mesh.GetStride());
    EXPECT_EQ(mesh.m_RenderBuffers[1].m_IndiciesSource, mesh.GetFaces() + 18);
    // Locks of a device mesh are taken once and kept until the unlock.
    ModelHolder device(FromDesc(desc));
    Mesh& d = *device->GetMesh(0, 0);
    // The second lock returns the pointer of the first, so locks do not nest: the single
    // UnlockIndices below ends both.
    const uint16_t* i1 = d.LockIndices();
    const uint16_t* i2 = d.LockIndices();
    EXPECT_NE(i1, nullptr);
    EXPECT_EQ(i1, i2);
    int32_t stride = 0;
    // An unsupported component number is answered with null, not with a pointer to some other
    // data.
    EXPECT_EQ(d.LockVertices(7, stride), nullptr);
    d.UnlockIndices();
}

TEST_F(ModelRefTest, SkinsClampAndKeepTexturesAsAsked)
{
    // Three skins with one material each, so valid skin indices run from 0 to 2.
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    for (const char* id : {"a", "b", "c"})
        root.NewBlock("skin", id)->NewBlock("material", "m");
    ModelDesc desc;
    desc.meshes = {Box("a")};
    desc.config = &root;
    VmfModelContext context;
    // Bind takes over the caller's reference to the model. That is why the tests that bind a fresh
    // model have no Release for it.
    ASSERT_TRUE(context.Bind(FromDesc(desc), 0));
    EXPECT_EQ(context.m_Skin, -1);
    // Index 5 is past the last skin and is clamped to 2. SKIN_ACQUIRE also makes that skin take
    // its textures.
    context.SetSkin(5, VmfModelContext::SKIN_ACQUIRE);
    EXPECT_EQ(context.m_Skin, 2);
    EXPECT_TRUE(context.GetModel()->GetSkin(2)->GetFlags() & SKIN_FLAG_ACQUIRED);
    // SKIN_KEEP_OLD changes the current skin but leaves the previous one's textures acquired, so
    // skin 2 keeps its flag while skin 0 is shown.
    context.SetSkin(0, VmfModelContext::SKIN_KEEP_OLD);
    EXPECT_EQ(context.m_Skin, 0);
    EXPECT_TRUE(context.GetModel()->GetSkin(2)->GetFlags() & SKIN_FLAG_ACQUIRED);
    // Skin 2 has to be current again before its textures can be given back, since a switch lets go
    // of the skin it leaves. Moving on to 1 without SKIN_KEEP_OLD then clears the flag on 2.
    context.SetSkin(2, 0);
    context.SetSkin(1, 0);
    EXPECT_FALSE(context.GetModel()->GetSkin(2)->GetFlags() & SKIN_FLAG_ACQUIRED);
    // A negative index is ignored, not clamped to 0: the current skin stays 1.
    context.SetSkin(-1, 0);
    EXPECT_EQ(context.m_Skin, 1);
    // A new acquired skin gives the old one's textures back unless it is to be kept.
    context.SetSkin(0, VmfModelContext::SKIN_ACQUIRE);
    context.SetSkin(1, VmfModelContext::SKIN_ACQUIRE);
    EXPECT_FALSE(context.GetModel()->GetSkin(0)->GetFlags() & SKIN_FLAG_ACQUIRED);
    EXPECT_TRUE(context.GetModel()->GetSkin(1)->GetFlags() & SKIN_FLAG_ACQUIRED);
}

TEST_F(ModelRefTest, CollisionSetsJoinTheGroupsOfEachRenderMesh)
{
    // Two groups of twelve vertices; the second group's faces name its own vertices from 0.
    ModelMeshDesc box = Box("a");
    box.groups = {{0, 12, 6, {}}, {1, 12, 6, {}}};
    for (size_t f = 6; f < 12; ++f)
        for (auto& i : box.faces[f])
            i = uint16_t(i - 12);
    ModelMeshDesc helper;
    helper.name = "h";
    helper.helper = true;
    ModelDesc desc;
    desc.meshes = {helper, box};
    ModelHolder model(FromDesc(desc, MESHLOAD_KEEP_FACES | MESHLOAD_KEEP_POSITIONS));
    ASSERT_NE(model.model, nullptr);
    // Sets are built in order, and 0 is the next one while none exist.
    model->CreateCollisionSet(0);
    ASSERT_EQ(model->GetNumCollisionSets(), 1);
    const VmfModelRef::CollisionSet& set = model->GetCollisionSet(0);
    ASSERT_EQ(set.m_NumMeshes, 1); // the helper has no groups
    // The set's own mesh list skips the helper, so entry 0 refers to model mesh 1. Indices into
    // the set and into the model must not be mixed up.
    EXPECT_EQ(set.m_MeshIndex[0], 1);
    const CollisionGeomMesh& shape = set.m_Meshes[0];
    ASSERT_EQ(shape.NumFaces, 12);
    // The joined shape has one vertex array for both groups, so the 12 taken off the second half's
    // indices must be added again. A corner stored as 1 in face 6 or later has to read 13 here.
    for (size_t f = 0; f < 12; ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(shape.Faces[f * 3 + size_t(k)], box.faces[f][size_t(k)] + (f >= 6 ? 12 : 0)) << f;
    // Only the next set may be built.
    model->CreateCollisionSet(2);
    EXPECT_EQ(model->GetNumCollisionSets(), 1);
    // A model whose meshes have no groups builds no set.
    ModelDesc bare;
    bare.meshes = {helper};
    ModelHolder empty(FromDesc(bare, MESHLOAD_KEEP_FACES | MESHLOAD_KEEP_POSITIONS));
    ASSERT_NE(empty.model, nullptr);
    empty->CreateCollisionSet(0);
    EXPECT_EQ(empty->GetNumCollisionSets(), 0);
}

TEST_F(ModelRefTest, AnimatedBoxesFollowTheirCornerTracksAndKeepTheirHints)
{
    ModelDesc desc;
    desc.meshes = {Box("a")};
    desc.hasBox = true;
    desc.box = {-1, -1, -1, 1, 1, 1};
    ModelHolder still(FromDesc(desc));
    ASSERT_NE(still.model, nullptr);
    float box[6];
    // Without tracks the time has no effect and the fixed box is returned. The first three floats
    // are the minimum corner, the last three the maximum, and null is accepted for the hints.
    still->GetBoundingBox(3.0f, box, nullptr);
    EXPECT_EQ(box[2], -1.0f);
    EXPECT_EQ(box[3], 1.0f);

    writers::TrackRecord lo, hi;
    lo.type = hi.type = 2;
    // One track for each corner, keyed at times 0, 5 and 10. The slope differs between the two
    // segments, so using the wrong segment gives a wrong z.
    lo.keys = {{0.0f, {-1, -1, -1, 0}}, {5.0f, {-1, -1, 4, 0}}, {10.0f, {-1, -1, 10, 0}}};
    hi.keys = {{0.0f, {2, 1, 1, 0}}, {5.0f, {2, 1, 6, 0}}, {10.0f, {2, 1, 12, 0}}};
    desc.animatedBox = {lo, hi};
    ModelHolder moving(FromDesc(desc));
    ASSERT_NE(moving.model, nullptr);
    int32_t hints[2] = {-1, -1};
    // Time 7.5 is halfway between the keys at 5 and 10: the lower z is 4 + 0.5 * 6 = 7 and the
    // upper z is 6 + 0.5 * 6 = 9. The upper x is 2 at each key, while the fixed box still says 1,
    // so the tracks win over the fixed box.
    moving->GetBoundingBox(7.5f, box, hints);
    EXPECT_FLOAT_EQ(box[2], 7.0f);
    EXPECT_FLOAT_EQ(box[5], 9.0f);
    EXPECT_FLOAT_EQ(box[3], 2.0f);
    // Both tracks are in their second segment: the key index each returned is kept.
    EXPECT_EQ(hints[0], 1);
    EXPECT_EQ(hints[1], 1);
    // Goes back in time and without hints: halfway from 0 to 5 the lower z is -1 + 0.5 * 5 = 1.5.
    moving->GetBoundingBox(2.5f, box, nullptr);
    EXPECT_FLOAT_EQ(box[2], 1.5f);
}

TEST_F(ModelRefTest, PrepareSkinsBindsEachMaterialForTheBonesOfItsMesh)
{
    const std::string plainText = "renderstate Default = { pass P0 = { ZENABLE = TRUE; }; };\n";
    AddFile("fx\\Plain.vfx", Bytes(plainText.begin(), plainText.end()));
    const std::string list = demoeffects::ShaderListImage({{"plain", "fx\\Plain.vfx"}}, nullptr);
    AddFile("fx\\list.veskvs", Bytes(list.begin(), list.end()));
    // The shader list has to be in place before the model's materials look up "plain" by name.
    ASSERT_TRUE(Shader::Initialize("fx\\list.veskvs", "shaders"));
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* skin = root.NewBlock("skin", "s");
    // The four materials name the same effect, so a difference between their keys below can come
    // only from the meshes that draw with them.
    for (const char* m : {"m0", "m1", "m2", "m3"})
        skin->NewBlock("material", m)->NewKey("ShaderFX")->AddString("plain");
    // Materials 0 and 1 drawn by meshes of 2 and 3 bones per vertex, 2 by a plain mesh, 3 by none.
    ModelMeshDesc two = SkinnedStrip("two", kSkel, 4);
    ModelMeshDesc three = SkinnedStrip("three", kSkel, 4);
    // The strip comes with two weights per vertex. A third of weight zero on bone 0 raises the
    // declared bone count without changing where a vertex lands.
    three.bonesPerVertex = 3;
    for (auto& w : three.weights)
        w.resize(3, {0, 0.0f});
    three.groups[0].material = 1;
    ModelMeshDesc plain = Box("plain");
    plain.groups[0].material = 2;
    ModelDesc desc;
    desc.meshes = {two, three, plain};
    desc.config = &root;
    VmfModelRef* model = FromDesc(desc);
    ASSERT_NE(model, nullptr);
    model->PrepareSkins();
    const Skin& s = *model->GetSkin(0);
    ASSERT_EQ(s.NumberOfMaterials(), 4);
    // The key follows the bones per vertex of the mesh that uses the material. The plain mesh
    // gives 0, and so does material 3, which no mesh draws but which still gets an effect.
    const uint32_t keys[4] = {Shader::KEY_SKINNED_2, Shader::KEY_SKINNED_3, 0, 0};
    for (int32_t i = 0; i < 4; ++i)
    {
        const Shader::Effect* effect = s.GetMaterial(i)->GetEffect();
        ASSERT_NE(effect, nullptr) << i;
        EXPECT_EQ(effect->GetKey(), keys[i]) << i;
    }
    // The model goes before ClearAll because its materials hold pointers to the effects. The
    // reference to its skin ends here too.
    model->Release();
    Shader::ClearAll();
}

TEST_F(ModelRefTest, SkinAndMaterialBlocksAreNamedWithoutCase)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* first = root.NewBlock("Skin", "a");
    first->NewBlock("MATERIAL", "m");
    first->NewBlock("Material", "n");
    root.NewBlock("SKIN", "b")->NewBlock("material", "m");
    root.NewBlock("skins", "c")->NewBlock("material", "m"); // another name
    ModelDesc desc;
    desc.meshes = {Box("a")};
    desc.config = &root;
    VmfModelRef* model = FromDesc(desc);
    ASSERT_NE(model, nullptr);
    // Three blocks match in some case and one has a longer name. Two skins means the whole name is
    // compared, not its beginning, and the material counts of 2 and 1 show that the skins keep the
    // order of their blocks.
    ASSERT_EQ(model->GetNumSkins(), 2);
    EXPECT_EQ(model->GetSkin(0)->NumberOfMaterials(), 2);
    EXPECT_EQ(model->GetSkin(1)->NumberOfMaterials(), 1);
    model->Release();
}

TEST_F(ModelRefTest, HintSlotsCountBonesTwiceAndAnimatedTracks)
{
    AddSkeleton("skel\\chain20.skel", 20);
    writers::TrackRecord rotation;
    rotation.type = 3;
    rotation.keys = {{0.0f, {0, 0, 0, 1}}, {10.0f, {0, 0.7071f, 0, 0.7071f}}};
    writers::TrackRecord position;
    position.type = 2;
    position.keys = {{0.0f, {0, 0, 0, 0}}, {10.0f, {1, 0, 0, 0}}};
    ModelDesc desc;
    desc.meshes = {SkinnedStrip("s20", "skel\\chain20.skel", 20), SkinnedStrip("s30", kSkel, 30), Box("moved")};
    desc.meshes[2].tracks = {{"AROT", writers::TrackRecordBytes(rotation, false)},
                             {"APOS", writers::TrackRecordBytes(position, false)}};
    VmfModelContext context;
    ASSERT_TRUE(context.Bind(FromDesc(desc), 0));
    EXPECT_EQ(context.GetNumSkelContexts(), 2);
    // Each bone takes two hint slots and each animated mesh track one: (20 + 30) * 2 + 2 = 102.
    // The bone slots come first, so the mesh tracks start at slot 100.
    EXPECT_EQ(context.CountAnimationTracks(), 102);
    // The call gets a bare pointer, so the array must have room for the full count from
    // CountAnimationTracks. Filling it with 0xFFFF makes a slot that was written stand out from an
    // untouched one.
    std::vector<uint16_t> hints(102, 0xFFFF);
    context.AnimateWithHints(5.0f, hints.data());
    // Time 5 lies between the keys at 0 and 10, so both tracks store key index 0.
    EXPECT_EQ(hints[100], 0); // the rotation track's key
    EXPECT_EQ(hints[101], 0);
    // Animating sets the local pose; world matrices follow from it here and must not be read
    // before. The position track is halfway from 0 to 1, which gives 0.5.
    context.UpdateTransforms(Matrix4::IDENTITY);
    EXPECT_NEAR(context.GetWorldMatrix(2).m[3][0], 0.5f, 1e-5f);
    // EnableMesh takes the index modulo 32.
    context.EnableMesh(33, false);
    EXPECT_EQ(context.GetEnabledMask() & 2u, 0u);
}

TEST_F(ModelRefTest, InstancesScaleEachAxisAndKeepInverseWorldMatrices)
{
    ModelDesc desc;
    desc.meshes = {Box("scaled"), Box("child"), Box("fixed"), Box("fixed2")};
    desc.meshes[0].scale = {1.0f, 2.0f, 4.0f};
    desc.meshes[0].position = {5.0f, 0.0f, 0.0f};
    desc.meshes[1].parent = 0;
    desc.meshes[1].position = {0.0f, 1.0f, 0.0f};
    desc.meshes[2].flags = desc.meshes[3].flags = 1; // static: they follow the node
    VmfModelContext context;
    ASSERT_TRUE(context.Bind(FromDesc(desc), 0));
    // The instance writes to storage that the caller owns, one matrix per mesh. It must be large
    // enough for the model and stay alive as long as the pointer is set.
    std::vector<Matrix4> inverses(4, Matrix4::IDENTITY);
    context.m_InverseWorldTransforms = inverses.data();
    // The pointer alone is not enough: inverses are written just when the flag is set as well, as
    // the second context below shows.
    context.SetFlags(context.GetFlags() | VmfModelContext::FLAG_INVERSE);
    context.Animate(0.0f);
    Matrix4 world = Matrix4::IDENTITY;
    world.m[3][2] = 10.0f;
    context.UpdateTransforms(world);
    // The scale goes into the columns of the rotation.
    const Matrix4& scaled = context.GetWorldMatrix(0);
    EXPECT_FLOAT_EQ(scaled.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(scaled.m[1][1], 2.0f);
    EXPECT_FLOAT_EQ(scaled.m[2][2], 4.0f);
    EXPECT_FLOAT_EQ(scaled.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(scaled.m[3][2], 10.0f);
    // The child hangs below its parent mesh: its offset is scaled by it.
    EXPECT_FLOAT_EQ(context.GetWorldMatrix(1).m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(context.GetWorldMatrix(1).m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(context.GetWorldMatrix(2).m[3][2], 10.0f);
    for (int i = 0; i < 4; ++i)
    {
        Matrix4 product;
        // World times inverse must give the identity. Mesh 0 makes this telling: with scales 1, 2
        // and 4, a shortcut that just transposes the rotation would fail.
        context.GetWorldMatrix(i).Multiply(inverses[size_t(i)], product);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << i << " " << r << c;
    }
    // Both static meshes share the node's matrix, so their inverses must match bit for bit and not
    // merely within a tolerance.
    EXPECT_EQ(std::memcmp(&inverses[2], &inverses[3], sizeof(Matrix4)), 0);
    // Without the flag the owner's storage is left alone.
    VmfModelContext plain;
    ASSERT_TRUE(plain.Bind(FromDesc(desc), 0));
    std::vector<Matrix4> untouched(4, Matrix4::IDENTITY);
    plain.m_InverseWorldTransforms = untouched.data();
    plain.UpdateTransforms(world);
    // Had the inverse been written, this would be -10, the opposite of the node's z.
    EXPECT_FLOAT_EQ(untouched[2].m[3][2], 0.0f);
    // The vectors are declared after the contexts and so are destroyed before them. Clearing the
    // pointers keeps a context from outliving the storage it points to.
    plain.m_InverseWorldTransforms = nullptr;
    context.m_InverseWorldTransforms = nullptr;
}

TEST_F(ModelRefTest, BoneLinkedMeshesFollowTheirBone)
{
    // Bone b2 of a chain of four walks 1 along x over ten frames.
    writers::SkeletonDesc chain = Chain(4);
    // A key is a time followed by x, y and z. The y of 0.1 stays constant, so the bone's motion is
    // along x alone.
    chain.bones[2].positionKeys = {{0.0f, 0.0f, 0.1f, 0.0f}, {10.0f, 1.0f, 0.1f, 0.0f}};
    AddFile("skel\\walk.skel", writers::SkeletonFile(chain));
    ModelDesc desc;
    desc.meshes = {SkinnedStrip("body", "skel\\walk.skel", 4), Box("held"), Box("free")};
    // The link names the carrying mesh and its bone, joined by a colon.
    desc.meshes[1].boneLink = "body:b2";
    VmfModelContext context;
    ASSERT_TRUE(context.Bind(FromDesc(desc), 0));
    context.Animate(0.0f);
    context.UpdateTransforms(Matrix4::IDENTITY);
    // Copies taken at time 0, because the next update overwrites the matrices. Comparing
    // differences spares the test from knowing where the bone rests: "held" must move by 1, and
    // "free" must not move at all.
    const Vector3 held = context.GetWorldMatrix(1).GetTranslation(), free = context.GetWorldMatrix(2).GetTranslation();
    context.Animate(10.0f);
    context.UpdateTransforms(Matrix4::IDENTITY);
    EXPECT_NEAR(context.GetWorldMatrix(1).GetTranslation().x - held.x, 1.0f, 1e-4f);
    EXPECT_EQ(context.GetWorldMatrix(2).GetTranslation(), free);
}

// Weighted poses: bone b2 of the body walks 1 along x over ten frames and carries "held"; "moved"
// has its own tracks (1 along x and a quarter turn about y); "still" has none.
TEST_F(ModelRefTest, BlendedPosesTakeTheWeightedMeanOfTheirTimes)
{
    writers::SkeletonDesc chain = Chain(4);
    chain.bones[2].positionKeys = {{0.0f, 0.0f, 0.1f, 0.0f}, {10.0f, 1.0f, 0.1f, 0.0f}};
    AddFile("skel\\walk.skel", writers::SkeletonFile(chain));
    writers::TrackRecord rotation;
    rotation.type = 3;
    rotation.keys = {{0.0f, {0, 0, 0, 1}}, {10.0f, {0, 0.7071068f, 0, 0.7071068f}}};
    writers::TrackRecord position;
    position.type = 2;
    position.keys = {{0.0f, {0, 0, 0, 0}}, {10.0f, {1, 0, 0, 0}}};
    ModelDesc desc;
    desc.meshes = {SkinnedStrip("body", "skel\\walk.skel", 4), Box("held"), Box("moved"), Box("still")};
    desc.meshes[1].boneLink = "body:b2";
    desc.meshes[2].tracks = {{"AROT", writers::TrackRecordBytes(rotation, false)},
                             {"APOS", writers::TrackRecordBytes(position, false)}};
    desc.meshes[3].position = {2.0f, 3.0f, 4.0f};
    VmfModelContext context;
    ASSERT_TRUE(context.Bind(FromDesc(desc), 0));
    // The reference pose: one time, posed the ordinary way. It returns copies, since the next pose
    // overwrites the context's matrices. Entries 0 to 2 are meshes 1 to 3, which is why messages
    // print k + 1.
    auto single = [&](float time)
    {
        context.Animate(time);
        context.UpdateTransforms(Matrix4::IDENTITY);
        return std::vector<Matrix4>{context.GetWorldMatrix(1), context.GetWorldMatrix(2),
                                    context.GetWorldMatrix(3)};
    };
    // The order matters: the reset clears what earlier passes gathered, each AnimateBlended adds
    // one time with its weight, SetRestPose comes after the last pass, and UpdateTransforms turns
    // the result into world matrices.
    auto blended = [&](float t0, float w0, float t1, float w1)
    {
        context.ResetTrackState();
        context.AnimateBlended(t0, w0);
        context.AnimateBlended(t1, w1);
        context.SetRestPose();
        context.UpdateTransforms(Matrix4::IDENTITY);
        return std::vector<Matrix4>{context.GetWorldMatrix(1), context.GetWorldMatrix(2),
                                    context.GetWorldMatrix(3)};
    };
    auto expectNear = [](const std::vector<Matrix4>& a, const std::vector<Matrix4>& b, const char* what)
    {
        for (size_t k = 0; k < a.size(); ++k)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(a[k].m[r][c], b[k].m[r][c], 1e-4f)
                        << what << " mesh " << k + 1 << " [" << r << "][" << c << "]";
    };
    // Both tracks are linear, so weights of a half each at 0 and 10 give the pose at 5.
    const struct
    {
        // The field same is the single time whose pose the blend must equal, the mean of t0 and t1
        // by weight. Weights need not add up to 1: times 4 and 4 with weights 2 and 6 give (8 +
        // 24) / 8 = 4, while 0.3 and 0.7 at 0 and 10 give 7.
        float t0, w0, t1, w1, same;
        const char* what;
    } cases[] = {
        {0.0f, 1.0f, 10.0f, 0.0f, 0.0f, "all on the first"},
        {0.0f, 0.0f, 10.0f, 1.0f, 10.0f, "all on the second"},
        {0.0f, 0.5f, 10.0f, 0.5f, 5.0f, "halves"},
        {4.0f, 2.0f, 4.0f, 6.0f, 4.0f, "one time twice"},
        {0.0f, 0.3f, 10.0f, 0.7f, 7.0f, "three tenths and seven"},
    };
    // C++ does not fix the order in which the two arguments are evaluated. Both lambdas return
    // copies, so neither result is overwritten by the other's pose.
    for (const auto& k : cases)
        expectNear(blended(k.t0, k.w0, k.t1, k.w1), single(k.same), k.what);
    const std::vector<Matrix4> half = blended(0.0f, 0.5f, 10.0f, 0.5f);
    // The bone's rest offset is taken off first; what is left is half of its walk, handed on to
    // the linked mesh.
    EXPECT_NEAR(half[0].GetTranslation().x - single(0.0f)[0].GetTranslation().x, 0.5f, 1e-4f);
    EXPECT_NEAR(half[1].GetTranslation().x, 0.5f, 1e-4f);
    EXPECT_NEAR(half[1].m[0][0], 0.7071068f, 1e-4f); // an eighth of a turn
    // A mesh without tracks must come out at its own position, not at the origin or at a multiple
    // of it, whatever the weights were.
    EXPECT_EQ(half[2].GetTranslation(), Vector3(2.0f, 3.0f, 4.0f));
    // Without ResetTrackState a new pass would lean on the last one: the reset starts afresh.
    expectNear(blended(10.0f, 1.0f, 10.0f, 1.0f), single(10.0f), "after a reset");
    VmfModelContext unbound; // nothing to pose
    // Nothing is asserted here: the three calls just have to return on a context with no model.
    unbound.ResetTrackState();
    unbound.AnimateBlended(1.0f, 1.0f);
    unbound.SetRestPose();
}

TEST_F(ModelRefTest, MatrixStorageFollowsTheMeshCount)
{
    ModelDesc one;
    one.meshes = {Box("a")};
    VmfModelContext single;
    ASSERT_TRUE(single.Bind(FromDesc(one), VmfModelContext::LOAD_FIXED_POOL));
    // One mesh fits in the matrix block inside the instance, so no separate block is needed.
    EXPECT_TRUE(single.UsesInlinePool());
    ModelDesc seven;
    for (int i = 0; i < 7; ++i)
        seven.meshes.push_back(Box("m" + std::to_string(i)));
    LogLines log;
    VmfModelContext many;
    // Seven meshes exceed the six that the fixed block holds. Bind still succeeds: it warns, drops
    // the flag and uses a block of its own size. Callers must therefore look at the flags and not
    // assume that their request was met.
    ASSERT_TRUE(many.Bind(FromDesc(seven), VmfModelContext::LOAD_FIXED_POOL));
    EXPECT_EQ(Count(log, "the fixed matrix block holds 6"), 1);
    EXPECT_EQ(many.GetFlags() & VmfModelContext::FLAG_FIXED_POOL, 0u);
    many.UpdateTransforms(Matrix4::IDENTITY);
    EXPECT_EQ(many.GetWorldMatrix(6), Matrix4::IDENTITY); // all seven lie in its own block
    ModelDesc wide;
    for (int i = 0; i < 33; ++i)
        wide.meshes.push_back(Box("m" + std::to_string(i)));
    VmfModelContext tooWide;
    // Past 32 meshes Bind fails outright. EnableMesh takes its index modulo 32, so mesh 32 would
    // share its bit with mesh 0.
    EXPECT_FALSE(tooWide.Bind(FromDesc(wide), 0));
}

TEST_F(ModelRefTest, SubclassKeepsTheOldRestTransformsInTheInstance)
{
    ModelDesc oldDesc;
    oldDesc.meshes = {Box("shared"), Box("gone")};
    // The two models give "shared" different positions, so the result tells which one the instance
    // used.
    oldDesc.meshes[0].position = {1.0f, 2.0f, 3.0f};
    ModelDesc newDesc;
    newDesc.meshes = {Box("shared"), Box("fresh")};
    newDesc.meshes[0].position = {9.0f, 9.0f, 9.0f};
    VmfModelRef* replacement = FromDesc(newDesc);
    ASSERT_NE(replacement, nullptr);
    // Counts for this model: 0 when made, 1 here. The context takes over one of these two
    // references, and the other keeps the pointer valid after ClearAll.
    replacement->AddRef(); // kept by the test to look at it afterwards
    VmfModelContext context;
    ASSERT_TRUE(context.Bind(FromDesc(oldDesc), 0));
    ASSERT_TRUE(context.SubclassModel(replacement));
    EXPECT_EQ(context.GetModel(), replacement);
    // Meshes are matched by name. "shared" exists in both models and keeps its bit; "fresh" has no
    // counterpart in the old model, so its bit is off and the mask reads 1.
    EXPECT_EQ(context.GetEnabledMask() & 3u, 1u); // "fresh" starts hidden
    context.Animate(0.0f);
    context.UpdateTransforms(Matrix4::IDENTITY);
    // The instance keeps the old rest position while the new model's own data, checked next, stays
    // at 9, 9, 9. Other instances of that model are thus not affected.
    EXPECT_EQ(context.GetWorldMatrix(0).GetTranslation(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(replacement->GetMesh(0, 0)->m_Position, Vector3(9.0f, 9.0f, 9.0f));
    // The bound model again: one reference dropped, nothing else.
    replacement->AddRef();
    const int32_t refs = replacement->GetRefCount();
    ASSERT_TRUE(context.SubclassModel(replacement));
    EXPECT_EQ(replacement->GetRefCount(), refs - 1);
    context.ClearAll();
    EXPECT_EQ(replacement->Release(), -1);
}

TEST_F(ModelRefTest, SubclassKeepsSkeletonContextsOfTheSameSkeletons)
{
    AddSkeleton("skel\\other.skel", 30);
    ModelDesc skinnedDesc;
    // The skinned mesh has index 1 here but index 0 in the replacement, so a kept record that was
    // not updated would show the old index.
    skinnedDesc.meshes = {Box("prop"), SkinnedStrip("body", kSkel, 4)};
    ModelDesc sameSkeleton;
    sameSkeleton.meshes = {SkinnedStrip("suit", kSkel, 4)};
    ModelDesc otherSkeleton;
    otherSkeleton.meshes = {SkinnedStrip("suit", "skel\\other.skel", 4)};
    ModelDesc none;
    none.meshes = {Box("prop")};

    VmfModelContext context;
    ASSERT_TRUE(context.Bind(FromDesc(skinnedDesc), 0));
    ASSERT_EQ(context.GetNumSkelContexts(), 1);
    const Skeleton* skeleton = context.GetSkelContext(0).m_Skeleton;
    // The same skeleton: the context stays and now poses the new model's mesh.
    ASSERT_TRUE(context.SubclassModel(FromDesc(sameSkeleton)));
    // Keeping the context must not keep its ties to the old model: index and mesh pointer have to
    // refer to the new one, or the pose would go to a mesh that may be gone.
    ASSERT_EQ(context.GetNumSkelContexts(), 1);
    EXPECT_EQ(context.GetSkelContext(0).m_Skeleton, skeleton);
    EXPECT_EQ(context.GetSkelRecord(0).MeshIndex, 0);
    EXPECT_EQ(context.GetSkelRecord(0).MeshRef, context.GetModel()->GetMesh(0, 0));
    // Another skeleton: a new context for it.
    ASSERT_TRUE(context.SubclassModel(FromDesc(otherSkeleton)));
    ASSERT_EQ(context.GetNumSkelContexts(), 1);
    EXPECT_NE(context.GetSkelContext(0).m_Skeleton, skeleton);
    EXPECT_EQ(context.GetSkelContext(0).m_Skeleton, context.GetModel()->GetMesh(0, 0)->m_Skeleton);
    // No skinned mesh: no context.
    ASSERT_TRUE(context.SubclassModel(FromDesc(none)));
    EXPECT_EQ(context.GetNumSkelContexts(), 0);
}

// Every face of a split skin uses at most S bones of its group, and each vertex skinned through
// its group's palette lands where the unsplit vertex lands skinned on the processor.
TEST_F(ModelRefTest, SplitSkinsKeepFacesWithinThePaletteAndSkinAlike)
{
    const writers::SkeletonDesc chain = Chain(30);
    Skeleton* skeleton = Skeleton::LoadSkeleton(kSkel);
    ASSERT_NE(skeleton, nullptr);
    // Each bone gets its own turn and shift. A vertex weighted to a wrong bone then lands
    // somewhere else, which a pose of equal matrices would hide.
    SkeletonContext pose;
    ASSERT_TRUE(pose.Initialize(skeleton));
    for (int b = 0; b < 30; ++b)
    {
        pose.m_BonesTM[b].SetRotationZ(0.05f * float(b));
        pose.m_BonesTM[b].SetTranslationPart(Vector3(0.01f * float(b), 0.0f, 0.0f));
    }
    const ModelMeshDesc strip = SkinnedStrip("strip", kSkel, 30);
    // Both ways of splitting must meet the same conditions: first CreateUsingD3DX, then Create.
    for (const bool platform : {true, false})
    {
        Mesh mesh;
        mesh.m_Skeleton = skeleton;
        // The mesh gives up a skeleton reference when it is destroyed at the end of each pass, so
        // it needs one of its own. The test's reference is released after the loop.
        skeleton->AddRef();
        auto* groups = new Mesh::Group[1];
        groups[0].NumVerts = int32_t(strip.vertices.size());
        groups[0].NumFaces = int32_t(strip.faces.size());
        // SetGroups hands the array over to the mesh, so it is allocated with new[] and not
        // deleted here.
        mesh.SetGroups(groups, 1);
        std::vector<VertexWeight> weights(strip.vertices.size());
        for (size_t v = 0; v < weights.size(); ++v)
            for (int k = 0; k < 2; ++k)
            {
                weights[v].bone[k] = strip.weights[v][size_t(k)].first;
                weights[v].weight[k] = strip.weights[v][size_t(k)].second;
            }
        MeshInfo in;
        in.NumVertices = int32_t(strip.vertices.size());
        in.NumFaces = int32_t(strip.faces.size());
        in.VerticesPtr = strip.vertices.data();
        in.NormalsPtr = strip.normals.data();
        in.TexCoordsPtr[0] = strip.channels[0].data();
        in.FacesPtr = strip.faces.data();
        in.VertexWeightsPtr = weights.data();
        in.NumBonesPerVertex = 2;
        // The output starts as a copy of the input and the split replaces what it changes. The
        // input stays as the unsplit source for the expected positions and is needed again for the
        // cleanup.
        MeshInfo out = in;
        SkinInfo skin;
        LogLines log;
        const int32_t S = 8;
        ASSERT_TRUE(platform ? skin.CreateUsingD3DX(&mesh, in, out, S) : skin.Create(&mesh, in, out, S)) << platform;
        EXPECT_EQ(skin.GetNumAttributes(), mesh.GetNumMeshGroups());
        // Thirty bones at no more than eight per group need at least four groups, as three cover
        // just 24. The face count must stay the same: a split divides faces among groups without
        // adding or losing any.
        EXPECT_GE(mesh.GetNumMeshGroups(), 4);
        // The mesh was given no name, hence the empty brackets in the message.
        EXPECT_EQ(Count(log, "SkinInfo: Mesh <> splited, max joints per group (8)"), 1) << All(log);
        EXPECT_EQ(out.NumFaces, in.NumFaces);
        std::multiset<std::array<float, 3>> expected, got;
        for (size_t v = 0; v < strip.vertices.size(); ++v)
        {
            Vector3 p(0, 0, 0);
            const Vector3 rest = ReadVector3(in.VerticesPtr, v);
            for (int k = 0; k < 2; ++k)
                p += pose.m_BonesTM[weights[v].bone[k]].TransformPoint(rest) * weights[v].weight[k];
            // Coordinates are rounded to a ten-thousandth and used as a key, so both ways of
            // skinning can be compared by lookup although their vertex order differs.
            expected.insert({std::round(p.x * 1e4f), std::round(p.y * 1e4f), std::round(p.z * 1e4f)});
        }
        // A vertex shared by faces in different groups is duplicated by the split. Only the places
        // matter then, not how often each occurs.
        std::set<std::array<float, 3>> wanted(expected.begin(), expected.end());
        for (int32_t g = 0; g < mesh.GetNumMeshGroups(); ++g)
        {
            const Mesh::Group& group = *mesh.GetGroup(g);
            const SkinInfo::Attribute& a = skin.GetAttribute(g);
            EXPECT_LE(a.NumBones, S);
            for (int32_t f = group.m_FirstFace; f < group.m_FirstFace + group.NumFaces; ++f)
                for (int c = 0; c < 3; ++c)
                {
                    // Indices are local to the group. The group's first vertex must be added
                    // before reading the shared vertex or weight arrays.
                    const uint16_t local = ReadIndex(out.FacesPtr, size_t(f) * 3 + size_t(c));
                    ASSERT_LT(local, group.NumVerts);
                    const VertexWeight& w = out.VertexWeightsPtr[group.m_FirstVertex + local];
                    // The vertex stores palette slots, not bone numbers: the first in bits 16 to
                    // 23, the second in bits 8 to 15. A palette word of 0x00030500 gives slots 3
                    // and 5.
                    const int slots[2] = {int((w.palette >> 16) & 0xFF), int((w.palette >> 8) & 0xFF)};
                    Vector3 p(0, 0, 0);
                    const Vector3 rest = ReadVector3(out.VerticesPtr, size_t(group.m_FirstVertex + local));
                    for (int k = 0; k < 2; ++k)
                    {
                        ASSERT_LT(slots[k], a.NumBones);
                        // BoneIds leads from the group's slot back to the skeleton's bone. Without
                        // that step the slot would select one of the first eight bones in each
                        // group.
                        p += pose.m_BonesTM[a.BoneIds[slots[k]]].TransformPoint(rest) * w.weight[k];
                    }
                    const std::array<float, 3> key{std::round(p.x * 1e4f), std::round(p.y * 1e4f),
                                                   std::round(p.z * 1e4f)};
                    EXPECT_TRUE(wanted.count(key)) << platform << " vertex lands elsewhere";
                }
        }
        // Runs in each pass while both descriptions are intact, as it takes the split output
        // together with the input it came from.
        ClearTempBufferInfo(out, in);
    }
    skeleton->Release();
}

TEST_F(ModelRefTest, SoftwareSkinningSkipsBonesPastTheContext)
{
    AddSkeleton("skel\\chain2.skel", 2);
    ModelMeshDesc strip = SkinnedStrip("strip", "skel\\chain2.skel", 2);
    // Two channels: the platform's split refuses, a palette of 1 refuses the own partition, so
    // the mesh is skinned on the processor.
    g_pRenderSg->SetBonesPaletteSize(1);
    ModelDesc desc;
    desc.meshes = {strip};
    LogLines log;
    VmfModelContext context;
    ASSERT_TRUE(context.Bind(FromDesc(desc), 0));
    // The palette size belongs to the shared renderer, not to this model, so the small value is
    // replaced as soon as the bind that needed it is over.
    g_pRenderSg->SetBonesPaletteSize(24);
    Mesh& mesh = *context.GetModel()->GetMesh(0, 0);
    EXPECT_EQ(Count(log, "WARNING: Failed to create SkinInfo for <strip>"), 1) << All(log);
    ASSERT_TRUE(mesh.IsSoftwareSkinned());
    EXPECT_EQ(mesh.GetVertexFormatId(), 1u);
    SkeletonContext* skin = context.FindSkelContext(&mesh);
    ASSERT_NE(skin, nullptr);
    // Moving bone 1 alone makes a vertex's z show directly how much of that bone's weight was
    // applied.
    skin->m_BonesTM[1].SetTranslation(Vector3(0.0f, 0.0f, 2.0f));
    RenderableBuffer& rb = mesh.m_RenderBuffers[0];
    // What the last skinning wrote, read back from the buffer's bubble where it lies.
    auto written = [&rb](size_t v) {
        // The bubble is a stretch of a larger pool, so the lock starts at its real offset and v
        // counts from there. The buffer is captured by reference because its bubble is looked up
        // after skinning. If the lock fails, a zeroed vertex is returned.
        IDirect3DVertexBuffer9* vb = rb.m_VertexBubble->GetVertexPool()->GetVertexBuffer();
        void* p = nullptr;
        SkinnedVertex copy{};
        if (vb->Lock(rb.m_VertexBubble->GetRealStart(), 0, &p, D3DLOCK_READONLY) == D3D_OK)
        {
            copy = static_cast<const SkinnedVertex*>(p)[v];
            vb->Unlock();
        }
        return copy;
    };
    skin->SkinMeshGroup(&rb, 0);
    ASSERT_NE(rb.m_VertexBubble, nullptr);
    // Row 1: 0.25 on bone 0, 0.75 on bone 1 (moved 2 along z).
    SkinnedVertex v = written(2);
    EXPECT_NEAR(v.Position[1], 0.1f, 1e-5f);
    EXPECT_NEAR(v.Position[2], 0.75f * 2.0f, 1e-5f);
    EXPECT_NEAR(v.Normal[2], 5.5f, 1e-5f);
    // A context with matrices for one bone only: the weight on bone 1 is left out.
    AddSkeleton("skel\\one.skel", 1);
    Skeleton* one = Skeleton::LoadSkeleton("skel\\one.skel");
    ASSERT_NE(one, nullptr);
    SkeletonContext narrow;
    ASSERT_TRUE(narrow.Initialize(one));
    // Initialize is given the skeleton alone, so the mesh to skin is set by hand.
    narrow.m_MeshRef = &mesh;
    narrow.SkinMeshGroup(&rb, 0);
    v = written(2);
    // The remaining weight is not scaled up to 1. With just the quarter on bone 0 applied, y
    // shrinks from 0.1 to 0.025, and z stays 0 because bone 1 added nothing.
    EXPECT_NEAR(v.Position[1], 0.25f * 0.1f, 1e-5f);
    EXPECT_NEAR(v.Position[2], 0.0f, 1e-5f);
    // The context uses the skeleton, so it lets go before the test drops its own reference.
    narrow.ReleaseContext();
    one->Release();
}

TEST_F(ModelRefTest, BatchesCapCopiesToSixteenBitIndicesAndTheCopyByte)
{
    ModelMeshDesc big;
    big.name = "big";
    big.channels.resize(1);
    for (int i = 0; i < 1000; ++i)
    {
        big.vertices.push_back({float(i), 0, 0});
        big.normals.push_back({0, 0, 1});
        big.channels[0].push_back({0, 0});
    }
    // Separate triangles: the last starts at 996, which makes 333 faces and leaves vertex 999
    // unused. The vertex count alone sets the limit tested below.
    for (uint16_t i = 0; i + 2 < 1000; i += 3)
        big.faces.push_back({i, uint16_t(i + 1), uint16_t(i + 2)});
    big.groups.push_back({0, 1000, int32_t(big.faces.size()), {}});
    ModelDesc bigDesc;
    bigDesc.meshes = {big};
    AddModel("models\\big.vmf", bigDesc);
    ModelDesc small;
    small.meshes = {Box("crate")};
    AddModel("models\\crate.vmf", small);

    // A copy count of 0 asks for a batch that is already loaded. There is none, so the result is
    // null and the model cache stays empty too.
    EXPECT_EQ(BatchedVmf::Load("models\\big.vmf", 0, 0), nullptr); // a lookup loads nothing
    EXPECT_EQ(VmfModelRef::GetNumCached(), 0);
    BatchedVmf* batch = BatchedVmf::Load("models\\big.vmf", 100, 0);
    ASSERT_NE(batch, nullptr);
    // Indices have 16 bits and a copy has 1000 vertices: 65 copies use 65000, while 66 would need
    // 66000 and pass 65536. The request for 100 is cut down, so callers must read back the count.
    EXPECT_EQ(batch->GetNumBatches(), 65);
    // A smaller request finds the existing batch and leaves its 65 copies alone. It does add a
    // holder, which the Release below gives back.
    BatchedVmf* again = BatchedVmf::Load("models\\big.vmf", 10, 0);
    EXPECT_EQ(again, batch);
    EXPECT_EQ(again->GetNumBatches(), 65);
    again->Release();
    BatchedVmf* crates = BatchedVmf::Load("models\\crate.vmf", 1000, 0);
    ASSERT_NE(crates, nullptr);
    // Here the copy number is the limit, not the indices: 256 * 24 is just 6144 vertices, but the
    // number must fit in a byte, 0 to 255.
    EXPECT_EQ(crates->GetNumBatches(), 256);
    const BatchedMesh& mesh = *crates->GetBatchedMesh(0);
    EXPECT_EQ(mesh.GetFormat(), 13u);
    RenderableBuffer* rb = mesh.GetRenderBuffer(0);
    auto* v = static_cast<const uint8_t*>(rb->LockVertices(0));
    ASSERT_NE(v, nullptr);
    uint32_t word = 0;
    // Looks at vertex 3 of the last copy. At 24 vertices per copy and 36 bytes per vertex, the
    // copy word is the last four bytes, at offset 32.
    std::memcpy(&word, v + size_t(255 * 24 + 3) * 36 + 32, 4);
    EXPECT_EQ(word, 0xFFFFFFFFu); // copy 255 in all four bytes
    rb->UnlockVertices();
    EXPECT_EQ(mesh.GetGroup(0).m_FirstFace, 0);
    // Two texture channels: format 14, both channels and the copy word in the last four bytes.
    ModelDesc twoChannels;
    twoChannels.meshes = {Box("crate2")};
    auto& channels = twoChannels.meshes[0].channels;
    channels.push_back(channels[0]);
    // Shifting the second channel by different amounts in u and v makes it distinct from the
    // first, so a mixed-up channel or axis shows.
    for (auto& uv : channels[1])
        uv = {uv[0] + 5.0f, uv[1] + 7.0f};
    AddModel("models\\crate2.vmf", twoChannels);
    BatchedVmf* crates2 = BatchedVmf::Load("models\\crate2.vmf", 3, 0);
    ASSERT_NE(crates2, nullptr);
    const BatchedMesh& mesh2 = *crates2->GetBatchedMesh(0);
    EXPECT_EQ(mesh2.GetFormat(), 14u);
    auto* v2 = static_cast<const uint8_t*>(mesh2.GetRenderBuffer(0)->LockVertices(0));
    ASSERT_NE(v2, nullptr);
    float uv1[2];
    // The second channel adds 8 bytes: the stride grows from 36 to 44, the new coordinates sit at
    // offset 32, and the copy word moves to 40.
    std::memcpy(uv1, v2 + size_t(24 + 5) * 44 + 32, 8); // copy 1, vertex 5
    EXPECT_EQ(uv1[0], channels[1][5][0]);
    EXPECT_EQ(uv1[1], channels[1][5][1]);
    std::memcpy(&word, v2 + size_t(2 * 24) * 44 + 40, 4);
    EXPECT_EQ(word, 0x02020202u);
    mesh2.GetRenderBuffer(0)->UnlockVertices();
    // The same copy count again keeps the buffers; another rebuilds them.
    EXPECT_TRUE(crates2->CreateBatchBuffers(3));
    EXPECT_EQ(crates2->GetBatchedMesh(0), &mesh2);
    // The rebuild may replace the batched mesh, so the reference mesh2 is not used past this call.
    ASSERT_TRUE(crates2->CreateBatchBuffers(2));
    EXPECT_EQ(crates2->GetNumBatches(), 2);
    crates2->Release();
    // A second group's copies take its own faces, each copy moved by the group's vertices.
    ModelMeshDesc halves = Box("halves");
    halves.groups = {{0, 12, 6, {}}, {1, 12, 6, {}}};
    for (size_t f = 6; f < 12; ++f)
        for (auto& i : halves.faces[f])
            i = uint16_t(i - 12);
    ModelDesc halvesDesc;
    halvesDesc.meshes = {halves};
    AddModel("models\\halves.vmf", halvesDesc);
    BatchedVmf* split = BatchedVmf::Load("models\\halves.vmf", 2, 0);
    ASSERT_NE(split, nullptr);
    RenderableBuffer* second = split->GetBatchedMesh(0)->GetRenderBuffer(1);
    const uint16_t* indices = second->LockIndices(0);
    ASSERT_NE(indices, nullptr);
    // Copies follow one another, 6 faces * 3 = 18 indices apart, and copy k is moved by the
    // group's 12 vertices, not by the mesh's 24. A local index of 4 becomes 16 in copy 1.
    for (int k = 0; k < 2; ++k)
        for (size_t f = 0; f < 6; ++f)
            for (size_t c = 0; c < 3; ++c)
                EXPECT_EQ(indices[size_t(k) * 18 + f * 3 + c], halves.faces[6 + f][c] + 12 * k) << k << " " << f;
    second->UnlockIndices();
    // First faces count the copies as well: group 0 has 6 faces in 2 copies, so group 1 starts at
    // face 12.
    EXPECT_EQ(split->GetBatchedMesh(0)->GetGroup(1).m_FirstFace, 12);
    split->Release();
    // Meshes with groups but nothing to copy, or with a skeleton but no weights, are refused.
    {
        Mesh empty;
        empty.SetGroups(new Mesh::Group[1], 1);
        BatchedMesh none;
        EXPECT_FALSE(none.CreateFromMesh(&empty, 4));
        Mesh boned;
        boned.SetGroups(new Mesh::Group[1], 1);
        // Vertices and a face are set so that the refusal comes from the skeleton, whose warning
        // is expected, and not from having nothing to copy.
        boned.m_NumVertices = 3;
        boned.m_NumFaces = 1;
        boned.m_Skeleton = Skeleton::LoadSkeleton(kSkel);
        LogLines refused;
        EXPECT_FALSE(none.CreateFromMesh(&boned, 4));
        EXPECT_EQ(Count(refused, "WARNING: BatchedMesh doesn't support skinned meshes"), 1);
    }
    // A skinned model is refused.
    ModelDesc skinned;
    skinned.meshes = {SkinnedStrip("s", kSkel, 30)};
    AddModel("models\\skinned.vmf", skinned);
    LogLines log;
    // Two messages are expected: the mesh names the reason and the batch names the file.
    EXPECT_EQ(BatchedVmf::Load("models\\skinned.vmf", 4, 0), nullptr);
    EXPECT_EQ(Count(log, "WARNING: BatchedMesh doesn't support skinned meshes"), 1);
    EXPECT_EQ(Count(log, "WARNING: Failed to create batch render buffers for <models\\skinned.vmf>"), 1);
    batch->Release();
    crates->Release();
}

TEST(DecalGeometry, InlineRoomBelowTwentyFourAndBlocksThatOnlyGrow)
{
    MSpace space(1 << 16, "decals");
    Decal d;
    // The arguments are vertices and faces. Up to 23 of each fit in the arrays inside the decal,
    // so nothing is taken from the space.
    ASSERT_TRUE(d.EnsureGeometry(23, 23, &space));
    EXPECT_EQ(d.VertexPtr, d.InlineVertices);
    EXPECT_EQ(d.IndexPtr, d.InlineIndices);
    EXPECT_EQ(space.GetAllocated(), 0u);
    ASSERT_TRUE(d.EnsureGeometry(24, 24, &space));
    EXPECT_NE(d.VertexPtr, d.InlineVertices);
    EXPECT_NE(d.IndexPtr, d.InlineIndices);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.VertexPtr) % 16, 0u);
    // Both pointers lie behind the header that names their block's space.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(d.VertexPtr), d.VertexBlock + Decal::kBlockHeader);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(d.IndexPtr), d.IndexBlock + Decal::kBlockHeader);
    // Room is kept in vertices and in indices, three per face, so 30 faces give an index capacity
    // of 90.
    ASSERT_TRUE(d.EnsureGeometry(100, 30, &space));
    const void* block = d.VertexPtr;
    const void* indices = d.IndexPtr;
    // Fewer vertices and the same faces fit in what is there. The pointers and the capacity of 100
    // stay, so a decal that shrinks and grows again needs no new block.
    ASSERT_TRUE(d.EnsureGeometry(50, 30, &space)); // as many indices as there is room for
    EXPECT_EQ(d.VertexPtr, block);
    EXPECT_EQ(d.IndexPtr, indices);
    EXPECT_EQ(d.VertexCapacity, 100);
    EXPECT_EQ(d.IndexCapacity, 90);
    MSpace tiny(64, "tiny");
    Decal t;
    // 64 bytes cannot hold a thousand vertices. The failure is reported by the result, and the
    // capacity stays 0 so that later code does not count on room that was not obtained.
    EXPECT_FALSE(t.EnsureGeometry(1000, 1, &tiny));
    EXPECT_EQ(t.VertexCapacity, 0);
    // Both blocks go back to the space and the pointers become null, so EnsureGeometry has to run
    // again before the decal is filled. A decal in its inline arrays, tested next, keeps its
    // pointers.
    d.FreeGeometry();
    EXPECT_EQ(space.GetAllocated(), 0u);
    EXPECT_EQ(d.VertexPtr, nullptr);
    EXPECT_EQ(d.IndexPtr, nullptr);
    // Inline room stays where it is.
    Decal small;
    ASSERT_TRUE(small.EnsureGeometry(4, 2, &space));
    small.FreeGeometry();
    EXPECT_EQ(small.VertexPtr, small.InlineVertices);
    EXPECT_EQ(small.IndexPtr, small.InlineIndices);
}

TEST(DecalManagers, ListsStayLinkedAndTotalsStayBelowTheIndexLimit)
{
    DecalManager manager;
    Decal a, b, c;
    // The counts are set before adding because AddDecal puts them into the manager's total.
    a.NumVertices = 10, b.NumVertices = 20, c.NumVertices = 30;
    ASSERT_TRUE(manager.AddDecal(&a));
    ASSERT_TRUE(manager.AddDecal(&b));
    ASSERT_TRUE(manager.AddDecal(&c));
    EXPECT_FALSE(manager.AddDecal(&b)); // already in
    EXPECT_EQ(manager.m_NumVertices, 60);
    // Takes out the head, then the tail, then the last one left, so that both end pointers are
    // checked in each case that moves them.
    ASSERT_TRUE(manager.RemoveDecal(&a));
    EXPECT_EQ(manager.m_StartDecal, &b);
    ASSERT_TRUE(manager.RemoveDecal(&c));
    EXPECT_EQ(manager.m_EndDecal, &b);
    ASSERT_TRUE(manager.RemoveDecal(&b));
    EXPECT_EQ(manager.m_StartDecal, nullptr);
    EXPECT_EQ(manager.m_EndDecal, nullptr);
    EXPECT_FALSE(manager.RemoveDecal(&b));
    Decal huge;
    // That is 65530 vertices. Five more would make 65535, which is refused; four more make 65534,
    // the highest total allowed. The refused decal leaves the total unchanged.
    huge.NumVertices = 0xFFFF - 5;
    ASSERT_TRUE(manager.AddDecal(&huge));
    Decal five, four;
    five.NumVertices = 5;
    four.NumVertices = 4;
    EXPECT_FALSE(manager.AddDecal(&five)); // the total would reach 0xFFFF
    EXPECT_TRUE(manager.AddDecal(&four));
    EXPECT_EQ(manager.m_NumVertices, 0xFFFE);
    // The decals are local variables: they are detached from the manager, and their memory is not
    // freed.
    manager.DeleteDecals();

    // DeleteAll hands managers with a free callback to it, once each, and deletes the others.
    static int freed = 0, removed = 0;
    DecalManagerList list;
    // A manager of another list, or of none, is not removed from this one.
    DecalManagerList other;
    DecalManager elsewhere, loose;
    ASSERT_TRUE(other.AddManager(&elsewhere));
    // A refused removal must leave the manager's link to its real list intact, which is why
    // m_ManagerList is checked afterwards.
    EXPECT_FALSE(list.RemoveManager(&elsewhere));
    EXPECT_FALSE(list.RemoveManager(&loose));
    EXPECT_EQ(elsewhere.m_ManagerList, &other);
    ASSERT_TRUE(other.RemoveManager(&elsewhere));
    DecalManager owned[2];
    Decal inOwned;
    for (DecalManager& m : owned)
    {
        // These managers are array elements on the stack. Having a free callback keeps the list
        // from deleting them, and the callback merely counts.
        m.m_OnFree = [](DecalManager*, void*) { ++freed; };
        m.m_OnDecalRemoved = [](Decal*, void*) { ++removed; };
        ASSERT_TRUE(list.AddManager(&m));
    }
    ASSERT_TRUE(owned[1].AddDecal(&inOwned));
    // Has no free callback, so the list deletes it itself; it must come from new.
    ASSERT_TRUE(list.AddManager(new DecalManager));
    EXPECT_FALSE(list.AddManager(&owned[0]));
    // Decals are detached before their manager is given up: the one decal is reported once, and
    // its Manager pointer is null afterwards.
    list.DeleteAll();
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(inOwned.Manager, nullptr);
    // A manager in no list deletes its decals and itself.
    auto* alone = new DecalManager;
    Decal d;
    ASSERT_TRUE(alone->AddDecal(&d));
    // Ends the life of the manager, so it must be on the heap and may not be touched afterwards.
    // The decal on the stack outlives it with its Manager pointer cleared.
    alone->DeleteThis();
    EXPECT_EQ(d.Manager, nullptr);
}

} // namespace
} // namespace Vesk::test
