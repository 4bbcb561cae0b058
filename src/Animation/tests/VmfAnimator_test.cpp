// Animator definitions: the configuration block, its damaged keys, containers on a model and the
// binding of contexts with their hint runs.
#include "AnimatorTestSupport.h"

#include "mesh/MeshDemo.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Vesk::test
{
namespace
{

using Container = VmfAnimator::BlenderContainer;

// Adds edge cases to the blocks RigAnimator leaves in the root, then reads the loaded tables back.
// A synchronizer name is expected to become the index of the named blender, and a name that
// matches no blender to become -1.
TEST_F(AnimatorTest, AnimatorBlockGivesBlendersTableAndRecalcFlags)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    RigAnimator(root);
    root.NewBlock("blender", "lost")->NewKey("synchronizer")->AddString("nobody");
    // RigAnimator has to run first, because this looks up a block it made. Two animations are
    // added here, so four of the six checked below come from the rig.
    VScriptSave::Block* anims = root.FindBlock("animations");
    anims->NewBlock("animation", "flat")->NewKey("loopStart")->AddFloat(5.0f); // loop end 0: not looped
    anims->NewBlock("animation", "Even")->NewKey("loopEnd")->AddFloat(0.0f);
    VScriptSave::Block* recalc = root.NewBlock("recalcbox");
    recalc->NewKey("anim")->AddString("loop");
    recalc->NewKey("anim")->AddString("WALK"); // names match exactly here
    recalc->NewKey("anim")->AddString("absent");
    WriteSeed("mesh_animator", "rig", writers::VScriptFile(root));
    LoadAnimator(root);

    ASSERT_EQ(3, m_Animator.GetNumBlenders());
    EXPECT_EQ(0, m_Animator.GetBlender(1).GetSynchronizer());
    EXPECT_EQ(-1, m_Animator.GetBlender(2).GetSynchronizer());
    EXPECT_EQ(-1, m_Animator.GetBlender(0).GetSynchronizer());
    EXPECT_EQ(1, m_Animator.FindBlender("UPPER"));
    const VmfAnimator::Blender& main = m_Animator.GetBlender(0);
    // A mesh entity has no bones, so lamp reports 0, while a skeleton entity carries its bone
    // names.
    ASSERT_EQ(2, main.GetNumEntities());
    EXPECT_STREQ("lamp", main.GetEntity(0).Name.Get());
    EXPECT_EQ(0, main.GetEntity(0).NumBones);
    EXPECT_STREQ("body", main.GetEntity(1).Name.Get());
    ASSERT_EQ(3, main.GetEntity(1).NumBones);
    EXPECT_STREQ("arm", main.GetEntity(1).BoneNames[2].Get());

    ASSERT_EQ(6, m_Animator.GetNumAnims());
    struct Case
    {
        const char* name;
        uint32_t flags;
        float fps, loopStart, loopEnd;
    };
    // The loop end decides whether an animation is looped: walk runs from 0 to 30 and gets the
    // flag, while flat keeps its start of 5 with an end of 0 and does not. An absent fps key gives
    // 25, as flat and even show.
    const Case cases[] = {
        {"idle", 0, 25, 0, 0},
        {"LOOP", VmfAnimator::ANIM_LOOPED | VmfAnimator::ANIM_RECALC_BOX, 25, 10, 20},
        {"walk", VmfAnimator::ANIM_LOOPED, 25, 0, 30},
        {"still", 0, 0, 0, 0},
        {"flat", 0, 25, 5, 0},
        {"even", 0, 25, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Lookup ignores case, so the block named Even is found as even. The recalcbox list is
        // stricter: its loop entry sets ANIM_RECALC_BOX, but WALK leaves walk without it.
        const int32_t i = m_Animator.FindAnimation(c.name);
        ASSERT_GE(i, 0) << c.name;
        const VmfAnimator::Animation& a = m_Animator.GetAnimation(i);
        EXPECT_EQ(c.flags, a.m_Flags) << c.name;
        EXPECT_EQ(c.fps, a.m_FPS) << c.name;
        EXPECT_EQ(c.loopStart, a.m_LoopStart) << c.name;
        EXPECT_EQ(c.loopEnd, a.m_LoopEnd) << c.name;
    }
    EXPECT_EQ(-1, m_Animator.FindAnimation("absent"));

    // Cached boxes and the disabled flag.
    EXPECT_EQ(nullptr, m_Animator.GetCachedBox(0));
    m_Animator.SetRecalcBoxCached(1, Box3{{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(nullptr, m_Animator.GetCachedBox(0));
    ASSERT_NE(nullptr, m_Animator.GetCachedBox(1));
    EXPECT_EQ(6.0f, m_Animator.GetCachedBox(1)->max.z);
    m_Animator.SetAnimationEnabled(2, false);
    EXPECT_FALSE(m_Animator.IsAnimationEnabled(2));
    m_Animator.SetAnimationEnabled(2, true);
    EXPECT_TRUE(m_Animator.IsAnimationEnabled(2));
}

// A value of the wrong type is dropped on its own and its neighbours still load: the integer mesh
// key vanishes and lamp becomes entity 0, the float bone key vanishes and hip becomes bone 0.
TEST_F(AnimatorTest, DamagedKeysAreWarnedAboutAndLeftOut)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* b = root.NewBlock("blender", "b");
    b->NewKey("mesh")->AddInt(3);
    b->NewKey("mesh")->AddString("lamp");
    VScriptSave::Block* sk = b->NewBlock("skeleton", "body");
    sk->NewKey("bone")->AddFloat(1.0f);
    sk->NewKey("bone")->AddString("hip");
    VScriptSave::Block* anims = root.NewBlock("animations");
    anims->NewBlock("animation", "a")->NewKey("fps")->AddString("fast");
    // The name has 32 characters, and the animation is expected to be dropped whole, fps key
    // included, which leaves one animation in the table.
    anims->NewBlock("animation", "a_name_of_thirty_two_characters_")->NewKey("fps")->AddFloat(10.0f);
    WriteSeed("mesh_animator", "damaged", writers::VScriptFile(root));
    LogLines log;
    LoadAnimator(root);
    const VmfAnimator::Blender& blender = m_Animator.GetBlender(0);
    ASSERT_EQ(2, blender.GetNumEntities());
    EXPECT_STREQ("lamp", blender.GetEntity(0).Name.Get());
    ASSERT_EQ(1, blender.GetEntity(1).NumBones);
    EXPECT_STREQ("hip", blender.GetEntity(1).BoneNames[0].Get());
    ASSERT_EQ(1, m_Animator.GetNumAnims());
    EXPECT_EQ(25.0f, m_Animator.GetAnimation(0).m_FPS);
    // Three wrongly typed keys, one each for mesh, bone and fps, give three warnings; the long
    // name is reported by a message of its own.
    EXPECT_EQ(3, Count(log, "WARNING: Key <")) << All(log);
    EXPECT_EQ(1, Count(log, "WARNING: Animation name <a_name_of_thirty_two_characters_>")) << All(log);
}

TEST_F(AnimatorTest, ContainersMapMeshesAndBonesAndSizeTheHintRuns)
{
    const Container& main = m_Containers[0];
    ASSERT_EQ(1, main.m_NumAnimMeshes);
    EXPECT_EQ(1, main.m_MeshIDs[0]);
    ASSERT_EQ(1, main.m_NumSkeletons);
    // With one skeleton entity the mapping sits in the container's own inline skeleton. The
    // pointer refers into the container itself, so moving the bytes of a container would leave it
    // pointing at the old place.
    EXPECT_EQ(&main.m_InlineSkeleton, main.m_Skeletons);
    EXPECT_EQ(m_Skeleton, main.m_Skeletons[0].m_Skeleton);
    ASSERT_EQ(3, main.m_Skeletons[0].m_NumBones);
    EXPECT_EQ(2, main.m_Skeletons[0].m_BoneIDs[2]);
    EXPECT_EQ(1, m_Containers[1].CountMappedBones());
    EXPECT_TRUE(m_Animator.GetBlender(0).IsActive());
    // Four runs per blender of 24 + 2 per mapped bone.
    EXPECT_EQ(4 * (24 + 6) + 4 * (24 + 2), m_Context.GetNumAnimationHints());
    // Blender 0 maps three bones, so its run is 24 + 6 = 30 hints; blender 1 maps one, so its run
    // is 26. The buffer holds 120 + 104 = 224, and slot 1 of blender 1 starts after four runs of
    // 30 and one of 26, at 146.
    EXPECT_EQ(m_Context.GetHints() + 4 * 30 + 26, m_Context.GetBlenderContext(1).m_Slots[1].m_Hints);

    // A container sharing another's mapping frees nothing of it.
    {
        Container shared;
        shared.CopyAsReference(main);
        EXPECT_TRUE(shared.IsReferenceSkeleton());
        // A pointer with all bits set marks a borrowed mapping and is not an address, so it must
        // be neither followed nor freed. The inline skeleton is the copy's own, but the bone
        // indices stay in the pool of main.
        EXPECT_EQ(~uintptr_t(0), reinterpret_cast<uintptr_t>(shared.m_SkeletonsArray));
        EXPECT_EQ(main.m_BoneIDPool, shared.m_BoneIDPool);
        EXPECT_EQ(&shared.m_InlineSkeleton, shared.m_Skeletons);
        m_Animator.GetBlender(0).SetupContainer(m_Model, shared);
        EXPECT_EQ(1, shared.m_NumAnimMeshes);
    }
    EXPECT_EQ(2, main.m_Skeletons[0].m_BoneIDs[2]);

    // Without hints the context carries no buffer and its slots no runs.
    VmfAnimator::Context plain;
    ASSERT_TRUE(m_Animator.InitializeContext(plain, m_Containers.get(), false));
    EXPECT_EQ(nullptr, plain.GetHints());
    EXPECT_EQ(nullptr, plain.GetBlenderContext(0).m_Slots[0].m_Hints);

    // Runs past what a 16-bit hint count holds: bound without hints, with a warning.
    Container huge[2];
    // The container is put together by hand, with no model behind it: 9000 bones give runs of
    // 18024 hints, four of them 72096, and the empty second container adds 4 * 24 = 96. The total
    // of 72192 is above 65535, the most 16 bits can hold.
    huge[0].m_Skeletons = &huge[0].m_InlineSkeleton;
    huge[0].m_NumSkeletons = 1;
    huge[0].m_InlineSkeleton.m_NumBones = 9000;
    LogLines log;
    VmfAnimator::Context big;
    ASSERT_TRUE(m_Animator.InitializeContext(big, huge, true));
    EXPECT_EQ(1, Count(log, "WARNING: Animator context needs 72192 key hints")) << All(log);
    EXPECT_EQ(nullptr, big.GetHints());
    EXPECT_EQ(nullptr, big.GetBlenderContext(1).m_Slots[3].m_Hints);
    EXPECT_TRUE(big.PlayAnimation(0, Anim("idle"), 0.0f, 0));
}

TEST_F(AnimatorTest, SkeletonEntityMappingNothingLeavesItsPoolPlacesBehind)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* b = root.NewBlock("blender", "b");
    VScriptSave::Block* none = b->NewBlock("skeleton", "body");
    none->NewKey("bone")->AddString("tail");
    none->NewKey("bone")->AddString("wing");
    b->NewBlock("skeleton", "body")->NewKey("bone")->AddString("spine");
    LoadAnimator(root);
    const Container& c = m_Containers[0];
    // The pool is sized by the bone names in the definition, 2 + 1, before it is known which of
    // them the model has.
    EXPECT_EQ(3, c.m_SizeOfBoneIDPool);
    ASSERT_EQ(1, c.m_NumSkeletons);
    EXPECT_EQ(c.m_SkeletonsArray, c.m_Skeletons); // two entities with bones: an owned array
    // The first entity keeps its two places although nothing was mapped into them, so the
    // surviving skeleton's indices begin at place 2, not at 0.
    EXPECT_EQ(c.m_BoneIDPool + 2, c.m_Skeletons[0].m_BoneIDs);
    ASSERT_EQ(1, c.m_Skeletons[0].m_NumBones);
    EXPECT_EQ(1, c.m_Skeletons[0].m_BoneIDs[0]);
}

// A blender of more entities than a container holds is refused, not written past its arrays; a
// container sharing its mapping keeps at most eight meshes.
TEST_F(AnimatorTest, BlenderOfTooManyEntitiesOrMeshesIsRefusedWithAWarning)
{
    ModelDesc desc;
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* b = root.NewBlock("blender", "crowd");
    for (int i = 0; i < 9; ++i)
    {
        desc.meshes.push_back(TrackedBox("m" + std::to_string(i)));
        b->NewKey("mesh")->AddString(("m" + std::to_string(i)).c_str());
    }
    ModelHolder crowd(FromDesc(desc));
    ASSERT_NE(nullptr, crowd.model);
    VScript script;
    Bytes image;
    VmfAnimator animator;
    ASSERT_TRUE(animator.Load(LoadTree(script, root, image)));
    LogLines log;
    Container c;
    EXPECT_FALSE(animator.GetBlender(0).InitContainers(c));
    EXPECT_FALSE(animator.GetBlender(0).SetupContainer(crowd.model, c));
    EXPECT_EQ(0, c.m_NumAnimMeshes);
    EXPECT_EQ(2, Count(log, "WARNING: Blender <crowd> has 9 entities")) << All(log);

    // The same blender is accepted for a referencing copy, with the surplus cut off instead: m0 to
    // m7 keep their order in places 0 to 7, and m8 is named in the warning.
    Container shared;
    shared.CopyAsReference(c);
    EXPECT_TRUE(animator.GetBlender(0).SetupContainer(crowd.model, shared));
    EXPECT_EQ(Container::MAX_MESHES_ID, shared.m_NumAnimMeshes);
    EXPECT_EQ(7, shared.m_MeshIDs[7]);
    EXPECT_EQ(1, Count(log, "mesh <m8> left out")) << All(log);
}

// A container sized for one blender and filled for another is not written past its pool.
TEST_F(AnimatorTest, ContainerSizedForAnotherBlenderMapsOnlyWhatItHolds)
{
    Container small;
    ASSERT_TRUE(m_Animator.GetBlender(1).InitContainers(small)); // the arm only
    LogLines log;
    // The pool has room for one bone while the body entity asks for three, so that skeleton is
    // left out and the call returns false. The mesh entity is still mapped, so a false result does
    // not mean an empty container.
    EXPECT_FALSE(m_Animator.GetBlender(0).SetupContainer(m_Model, small));
    EXPECT_EQ(1, Count(log, "WARNING: Blender <main>: the container was not sized for the bones of <body>"))
        << All(log);
    EXPECT_EQ(0, small.m_NumSkeletons);
    EXPECT_EQ(1, small.m_NumAnimMeshes);
}

// The fixture's context has two blenders and a playing animation. After binding to an animator of
// one blender the playing chain must be gone, since its animation index belonged to the other
// animator.
TEST_F(AnimatorTest, RebindingToAnotherBlenderCountClearsTheContext)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewBlock("blender", "only");
    VScript script;
    Bytes image;
    VmfAnimator other;
    ASSERT_TRUE(other.Load(LoadTree(script, root, image)));
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("idle"), 0.0f, 0));
    LogLines log;
    ASSERT_TRUE(other.InitializeContext(m_Context, nullptr, false));
    EXPECT_EQ(1, Count(log, "WARNING: Animator context of 2 blenders")) << All(log);
    EXPECT_EQ(1, m_Context.GetNumBlenders());
    EXPECT_EQ(&other, m_Context.GetAnimator());
    EXPECT_EQ(nullptr, m_Context.GetBlenderContext(0).AnimsStart);
    // A context never bound takes its blenders without the warning.
    VmfAnimator::Context fresh;
    ASSERT_TRUE(other.InitializeContext(fresh, nullptr, false));
    EXPECT_EQ(1, Count(log, "WARNING: Animator context of")) << All(log);
    EXPECT_EQ(1, fresh.GetNumBlenders());
    // A new container's first mesh index is the empty mark.
    const VmfAnimator::BlenderContainer empty;
    EXPECT_EQ(255, empty.m_MeshIDs[0]);
    EXPECT_EQ(0, empty.m_NumAnimMeshes);
}

// The demo figure's character configuration on the demo figure: the body blender drives every
// bone but the right arm's, the upper body the right arm in step with it; the walk loops and the
// footsteps attached to it are reported each cycle.
TEST_F(AnimatorTest, DemoCharacterDrivesTheDemoFigure)
{
    for (const writers::DemoFile& f : writers::ModelDemoFiles())
        if (f.path == writers::kDemoFigurePath || f.path == writers::kDemoCubeAnimPath)
            AddFile(f.path, f.data);
    const Bytes config = writers::DemoCharacterConfig();
    WriteSeed("mesh_animator", "demo_character", config);
    AddFile(writers::kDemoCharacterPath, config);
    const Bytes model = writers::DemoFigureModel();
    VmfModelContext figure;
    ASSERT_TRUE(figure.Bind(VmfModelRef::LoadFromMemory(nullptr, model.data(), model.size(), 0), 0));
    VScript script;
    ASSERT_TRUE(script.Load(writers::kDemoCharacterPath));
    VmfAnimator animator;
    ASSERT_TRUE(animator.Load(script.GetBlock("animator")));
    ASSERT_EQ(2, animator.GetNumBlenders());
    Container containers[2];
    // InitContainers sizes a container from the blender alone, and SetupContainer then fills it
    // from the model, so the order is fixed.
    for (int32_t b = 0; b < 2; ++b)
    {
        ASSERT_TRUE(animator.GetBlender(b).InitContainers(containers[b]));
        ASSERT_TRUE(animator.GetBlender(b).SetupContainer(figure.GetModel(), containers[b]));
    }
    const Skeleton* skeleton = figure.GetModel()->GetMesh(0, figure.GetModel()->FindMesh("body"))->m_Skeleton;
    // A bone claimed by both blenders would raise the sum, and one claimed by neither would lower
    // it.
    EXPECT_EQ(skeleton->GetNumBones(), containers[0].CountMappedBones() + containers[1].CountMappedBones());
    EXPECT_EQ(6, containers[1].CountMappedBones());
    EXPECT_EQ(0, animator.GetBlender(1).GetSynchronizer());
    const int32_t walk = animator.FindAnimation("walk");
    ASSERT_GE(walk, 0);
    EXPECT_EQ(VmfAnimator::ANIM_LOOPED | VmfAnimator::ANIM_RECALC_BOX, animator.GetAnimation(walk).m_Flags);
    EXPECT_FALSE(animator.GetAnimation(animator.FindAnimation("wave")).IsLooped());
    EXPECT_GE(animator.FindAnimation("idle"), 0);

    // The notifications form a linked list through m_Next and are handed over by address, so the
    // array must outlive the updates below.
    VmfAnimator::Notification steps[2] = {{writers::kDemoLeftStep, 0, 6.0f, nullptr},
                                          {writers::kDemoRightStep, 0, 18.0f, nullptr}};
    steps[0].m_Next = &steps[1];
    animator.GetAnimation(walk).m_ForwardNotify = steps;
    VmfAnimator::Context context;
    ASSERT_TRUE(animator.InitializeContext(context, containers, true));
    CallbackLog calls;
    context.SetEventCallback(CallbackLog::OnEvent, &calls);
    ASSERT_TRUE(context.PlayAnimation(0, walk, 0.0f, 0));
    ASSERT_TRUE(context.PlayAnimation(1, walk, 0.0f, VmfAnimator::Context::PLAY_SYNCHRONIZE));
    for (int frame = 0; frame < 100; ++frame) // four seconds: a little over four cycles
    {
        context.Update(0.04f);
        figure.ResetTrackState();
        context.Apply(containers, figure.GetModel());
        figure.SetRestPose();
    }
    // Four full cycles with two footsteps in each give 8 events; the part of the fifth cycle that
    // is played ends before the step at 6.
    EXPECT_EQ(8u, calls.events.size());
    EXPECT_TRUE(context.IsAnimationPlaying(0, walk));
    // EXPECT_EQ on floats demands the very same value, so two clocks that merely stay close would
    // fail.
    EXPECT_EQ(context.GetBlenderContext(0).AnimsStart->m_Time, context.GetBlenderContext(1).AnimsStart->m_Time);
}

} // namespace
} // namespace Vesk::test
