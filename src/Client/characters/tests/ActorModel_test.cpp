// An actor template prepared for the demo figure's model: the attachment meshes of its tags,
// the torso, head and ragdoll bones of the skeleton (a missing one warned about), the skins once
// each, and the per-level marks cleared again; a combat actor with its template's model; the
// blood decal textures, at most five.
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/RootServer.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/tests/ModelTestSupport.h"

#include "Core/VScript.h"
#include "ImageWriter.h"
#include "RenderSystem/Texture.h"
#include "mesh/MeshDemo.h"
#include "objects/ActorWriters.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

namespace Vesk::kavrel
{
namespace
{

// Checks how an actor template resolves its names against a bound model, how a combat actor loads
// that model, and how the blood block of a script becomes textures. The fixture supplies a root
// server and the demo figure, and the tests write their other files into its file set. The
// template tests work on plain fields: names go in, PrepareModel and PrepareSkin turn them into
// mesh and bone numbers, and the tests compare these with the model's own lookups.
class ActorModel : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // A root server that already exists is used as it is. m_Root then stays null, and the
        // reset in TearDown leaves the other server running.
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
    }
    void TearDown() override
    {
        ModelTest::TearDown();
        // The server goes last, after the base fixture has let go of what it set up while the
        // server was there.
        m_Root.reset();
    }
    // The demo figure's model (its skeleton file added first), bound to the context; null when
    // either fails.
    VmfModelRef* BindDemoFigure(VmfModelContext& context)
    {
        AddFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
        // The bytes are kept in the fixture so that they stay valid for the whole test, as long as
        // the model loaded from them is in use.
        m_FigureFile = writers::DemoFigureModel();
        VmfModelRef* model =
            VmfModelRef::LoadFromMemory(nullptr, m_FigureFile.data(), m_FigureFile.size(), 0);
        // Bind is tried only when the model loaded, so the caller has a single null result to
        // check for both failures.
        return model != nullptr && context.Bind(model, 0) ? model : nullptr;
    }

    std::unique_ptr<RootServer> m_Root;
    writers::Bytes m_FigureFile;
};

TEST_F(ActorModel, PreparesMeshesBonesAndSkins)
{
    VmfModelContext context;
    VmfModelRef* model = BindDemoFigure(context);
    ASSERT_NE(model, nullptr);

    BaseActorTemplate t;
    t.SetName("Agent");
    t.m_TagTorso = "chest";
    // The figure has no bone of this name. The head bone and the second ragdoll bone use it to
    // reach the missing-bone path.
    t.m_TagHead = "nohead";
    t.m_TagMeshes[BaseActorTemplate::TAG_PISTOL] = "PROP"; // meshes are found without case
    t.m_Flags |= BaseActorTemplate::AF_RAGDOLL;
    // m_OwnRagdollBones holds a table that belongs to this template, and m_RagdollBones is the one
    // it uses. Here both point to the same table; a template that borrows a table sets only the
    // second.
    t.m_OwnRagdollBones = new BaseActorTemplate::RagdollBones();
    t.m_RagdollBones = t.m_OwnRagdollBones;
    t.m_OwnRagdollBones->m_Bones[0] = "chest";
    t.m_OwnRagdollBones->m_Bones[1] = "nohead";
    t.m_OwnRagdollBones->m_Interpolated[0].m_Name = "neck";
    t.m_OwnRagdollBones->NumInterpolated = 1;
    // One skin makes index 0 valid and index 1 out of range. The nude skin lies outside this array
    // and is asked for as -2.
    t.m_Skins.resize(1);
    t.m_HasNudeSkin = true;

    test::LogLines log;
    // A null context must be refused with a warning before the template is prepared for real.
    EXPECT_FALSE(t.PrepareModel(nullptr));
    EXPECT_TRUE(log.Contains("WARNING: Actor template <Agent>: no model to prepare"));
    ASSERT_TRUE(t.PrepareModel(&context));
    EXPECT_TRUE(t.IsModelPrepared(&context));
    EXPECT_EQ(t.m_ModelTagMeshes[BaseActorTemplate::TAG_PISTOL], model->FindMesh("prop"));
    // The number 255 stands for a mesh that was not found.
    EXPECT_EQ(t.m_ModelTagMeshes[BaseActorTemplate::TAG_SHOULDER], 255); // "mesh PPSh" is not there
    const Skeleton* skeleton = model->GetSkeleton(0);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(t.m_TorsoBone, skeleton->FindBone("chest"));
    EXPECT_GE(t.m_TorsoBone, 0);
    EXPECT_EQ(t.m_HeadBone, -1);
    EXPECT_EQ(t.m_RagdollBones->m_BoneIndex[0], t.m_TorsoBone);
    // A missing bone leaves -1 in its own slot, and the bones beside it are still resolved.
    EXPECT_EQ(t.m_RagdollBones->m_BoneIndex[1], -1);
    EXPECT_EQ(t.m_RagdollBones->m_Interpolated[0].m_BoneIndex, skeleton->FindBone("neck"));
    EXPECT_TRUE(log.Contains("WARNING: Failed to initialize bone <nohead>,<Ragdoll actor(Agent)>"));
    // Only two of the table's bone slots have names. The empty ones must be passed over silently
    // and not reported as missing bones.
    EXPECT_FALSE(log.Contains("WARNING: Failed to initialize bone <>"));
    // The ragdoll counts as prepared although one bone is missing, since a missing bone is only
    // worth a warning.
    EXPECT_TRUE(t.m_RagdollPrepared);

    EXPECT_TRUE(t.PrepareSkin(0, model));
    EXPECT_TRUE(t.m_Skins[0].m_Prepared);
    EXPECT_EQ(t.m_Skins[0].m_TagMeshes[BaseActorTemplate::TAG_PISTOL], model->FindMesh("prop"));
    // Index 1 is past the single skin, so the call fails.
    EXPECT_FALSE(t.PrepareSkin(1, model));
    // Index -2 selects m_NudeSkin, and works only while m_HasNudeSkin is set.
    EXPECT_TRUE(t.PrepareSkin(-2, model));
    EXPECT_TRUE(t.m_NudeSkin.m_Prepared);

    // The release must clear the marks of the template and of both skins, so that the next level
    // prepares them again for its own model.
    t.ReleaseResources();
    EXPECT_FALSE(t.IsModelPrepared(&context));
    EXPECT_FALSE(t.m_Skins[0].m_Prepared);
    EXPECT_FALSE(t.m_NudeSkin.m_Prepared);
    // With the flag off, the index -2 that worked above has to fail.
    t.m_HasNudeSkin = false;
    EXPECT_FALSE(t.PrepareSkin(-2, model));
    // After the release the mesh numbers are back at 255, so none from the old model is left.
    EXPECT_EQ(t.m_ModelTagMeshes[BaseActorTemplate::TAG_PISTOL], 255);
}

// The guard's ragdoll takes the player's bone table ("ReferenceFrom"); in a level where only
// guards load, the guard's own model gives the table its bones.
TEST_F(ActorModel, AReferencedRagdollTableIsResolvedByTheFirstOfItsUsersToLoad)
{
    VmfModelContext context;
    VmfModelRef* model = BindDemoFigure(context);
    ASSERT_NE(model, nullptr);
    const Skeleton* skeleton = model->GetSkeleton(0);
    ASSERT_NE(skeleton, nullptr);

    BaseActorTemplate player, guard;
    player.SetName("Player");
    player.m_Flags |= BaseActorTemplate::AF_RAGDOLL;
    player.m_OwnRagdollBones = new BaseActorTemplate::RagdollBones();
    player.m_RagdollBones = player.m_OwnRagdollBones;
    player.m_OwnRagdollBones->m_Bones[0] = "chest";
    player.m_OwnRagdollBones->m_Interpolated[0].m_Name = "neck";
    player.m_OwnRagdollBones->NumInterpolated = 1;
    guard.SetName("Guard");
    guard.m_Flags |= BaseActorTemplate::AF_RAGDOLL;
    // The guard has no table of its own and points at the player's, so whatever either of them
    // resolves shows up in both.
    guard.m_RagdollBones = player.m_RagdollBones;

    ASSERT_TRUE(guard.PrepareModel(&context));
    // This refers to the shared table itself, not a copy, so it also shows what the player's
    // PrepareModel writes later on.
    const BaseActorTemplate::RagdollBones& table = *guard.m_RagdollBones;
    EXPECT_EQ(table.m_BoneIndex[0], skeleton->FindBone("chest"));
    EXPECT_GE(table.m_BoneIndex[0], 0);
    EXPECT_EQ(table.m_Interpolated[0].m_BoneIndex, skeleton->FindBone("neck"));
    EXPECT_TRUE(guard.m_RagdollPrepared);
    // The player's own model resolves his table again, as it always did.
    player.m_OwnRagdollBones->m_Bones[0] = "neck";
    // The name was changed from chest to neck after the guard resolved the table. The index can
    // become the neck's only if the player's call looks the names up again.
    ASSERT_TRUE(player.PrepareModel(&context));
    EXPECT_EQ(table.m_BoneIndex[0], skeleton->FindBone("neck"));
}

TEST_F(ActorModel, CombatActorLoadsItsTemplatesModel)
{
    // Here the actor loads the model by its path, so both the model and the skeleton it needs have
    // to be in the file set.
    AddFile(writers::kDemoFigurePath, writers::SkeletonFile(writers::DemoFigure()));
    AddFile(writers::kDemoFigureModelPath, writers::DemoFigureModel());
    BaseActorTemplate t;
    t.SetName("Walker");
    t.m_Model = writers::kDemoFigureModelPath;
    BaseCombatActor actor;
    ASSERT_TRUE(actor.Initialize(nullptr, nullptr, &t));
    EXPECT_TRUE(actor.GetModelNode().HasModel());
    EXPECT_EQ(actor.GetActorTemplate(), &t);
    EXPECT_TRUE(actor.Initialize(nullptr, nullptr, &t)); // the model it has stays
}

TEST_F(ActorModel, BloodDecalTexturesUpToFive)
{
    // One small image of a single colour serves for every texture; the textures differ only in
    // their names.
    const std::string tga = imagewriter::Tga(4, 4, [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0xFF800000u; });
    const writers::Bytes image(tga.begin(), tga.end());
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* actor = root.NewBlock("Actor", "Bleeder");
    VScriptSave::Block* blood = actor->NewBlock("Effects")->NewBlock("Blood");
    // Six keys of the same name, blood0.tga to blood5.tga, go one over the limit of five.
    for (int i = 0; i < 6; ++i)
    {
        const std::string name = "blood" + std::to_string(i) + ".tga";
        AddFile(name, image);
        objwriters::AddStringKey(*blood, "decaltexture", name.c_str());
    }
    AddFile("hit.tga", image);
    objwriters::AddStringKey(*blood, "bulletHit", "hit.tga");
    objwriters::AddFloatKey(*blood, "decalRandomSize", {2.0f});
    // The block tree is written out as a script image and read back, so the template loads from a
    // parsed script as it would in the game.
    const std::vector<uint8_t> bytes = objwriters::VScriptImage(root);
    AddFile("blood.veskvs", bytes);
    VScript script;
    ASSERT_TRUE(script.Load("blood.veskvs", 1));
    const VScriptBlock* tree = script.GetRootBlock();
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->GetChildBlock("Actor"), nullptr);
    {
        BaseActorTemplate t;
        t.SetName("Bleeder");
        t.Load(tree->GetChildBlock("Actor"));
        EXPECT_EQ(t.m_Blood.m_NumTextures, 5u); // the sixth is left out
        ASSERT_NE(t.m_Blood.m_Textures[4], nullptr);
        // The last slot holds blood4, which shows that the first five are kept in their order and
        // that the one dropped is blood5.
        EXPECT_NE(std::string(t.m_Blood.m_Textures[4]->GetName()).find("blood4"), std::string::npos);
        ASSERT_NE(t.m_Blood.m_BulletHit, nullptr);
        EXPECT_FLOAT_EQ(t.m_Blood.m_DecalRandomSize, 2.0f);
        // The script gives no decal size, so this is the template's default, while the random size
        // above comes from the file.
        EXPECT_FLOAT_EQ(t.m_Blood.m_DecalSize, 5.0f);
        EXPECT_EQ(t.m_Blood.m_Textures[0]->GetRef(), 0); // the template's is the only reference
    }
}

} // namespace
} // namespace Vesk::kavrel
