// The virtual ragdoll on the demo figure's skeleton: set-up from the skeleton's pose, posing
// towards the walk's frames over the blend time, the loop and the 'VRGN' notice, blending back
// into the live animation, its bodies as colliders in the ragdoll world, the saved state and the
// physics manager's pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "AI/tests/AI_MemoryStreams.h"
#include "Core/RootServer.h"
#include "TerrainWorld/NodeVirtualRagdollController.h"
#include "UI/DebugOutput.h"
#include "HumanRagdollFixture.h"
#include "support/LogLines.h"

namespace Vesk
{
namespace
{

using MemoryLoad = kavrel::ai::test::MemoryLoad;
using MemorySave = kavrel::ai::test::MemorySave;
using test::Manager;

class NotifyListener : public IMessageListener
{
public:
    void OnMessage(uint32_t message, void* sender, uint32_t value) override
    {
        EXPECT_EQ(sender, nullptr);
        EXPECT_EQ(value, 0u);
        if (message == NodeVirtualRagdollController::NOTIFY_EVENT)
            ++m_Count;
    }
    int32_t m_Count = 0;
};

void ExpectNear(const Matrix4& a, const Matrix4& b, float tolerance, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

class VirtualRagdollTest : public test::HumanRagdollTest
{
protected:
    void SetUp() override
    {
        HumanRagdollTest::SetUp();
        // Turned, so that the set-up frame and the torso's differ in rotation as well.
        m_Node->m_Rotation = Quaternion(0.0f, std::sin(0.4f), 0.0f, std::cos(0.4f));
        m_Node->UpdateLocalTransform();
        m_Reference.Initialize(m_Skeleton);
    }
    void TearDown() override
    {
        m_Reference.ReleaseContext();
        HumanRagdollTest::TearDown();
    }
    static VirtualRagdollAnimation Walk(float blendTime)
    {
        VirtualRagdollAnimation a;
        a.StartTime = 0.0f;
        a.EndTime = 12.0f;
        a.Speed = 12.0f; // half the walk in a second
        a.BlendTime = blendTime;
        a.Flags = VirtualRagdollAnimation::F_SPEED;
        return a;
    }
    NodeVirtualRagdollController& MakeVirtual(const VirtualRagdollAnimation* animation)
    {
        auto* v = new NodeVirtualRagdollController();
        m_Ragdoll.reset(v);
        RagdollSetup s = Setup();
        s.Animation = animation;
        EXPECT_TRUE(v->Initialize(s));
        return *v;
    }
    // The animation samples into the skeleton's bones: a bone without curves takes its parent's
    // matrix, so they start from identity as the character's animator leaves them.
    void Animate(SkeletonContext& context, float time)
    {
        for (int32_t i = 0; i < m_Skeleton->GetNumBones(); ++i)
            m_Skeleton->GetBone(i)->m_Matrix = Matrix4::IDENTITY;
        context.Animate(time);
    }
    // Every bone's world matrix as the figure's node and skinning matrices put it.
    std::vector<Matrix4> WorldPose(const Matrix4* skinning, const Matrix4& node) const
    {
        std::vector<Matrix4> out;
        for (int32_t i = 0; i < m_Skeleton->GetNumBones(); ++i)
        {
            Matrix4 model, world;
            m_Skeleton->GetBone(i)->m_RestMatrix.Multiply(skinning[i], model);
            MultiplyAffine(world, model, node);
            out.push_back(world);
        }
        return out;
    }
    std::vector<Matrix4> FigurePose()
    {
        return WorldPose(m_Context->GetSkelContext(0).m_BonesTM, m_Node->GetWorldMatrix());
    }
    // The walk's pose at a time in the set-up frame.
    std::vector<Matrix4> WalkPose(float time, const Matrix4& setup)
    {
        Animate(m_Reference, time);
        return WorldPose(m_Reference.m_BonesTM, setup);
    }

    SkeletonContext m_Reference;
};

// ---- Posing ----

TEST_F(VirtualRagdollTest, TheFigureStandsAsItStoodThenTurnsIntoTheAnimationOverTheBlendTime)
{
    LoadHall();
    Animate(m_Context->GetSkelContext(0), 3.0f);
    const Matrix4 setup = m_Node->GetWorldMatrix();
    const std::vector<Matrix4> standing = FigurePose();
    const VirtualRagdollAnimation walk = Walk(2.0f);
    NodeVirtualRagdollController& v = MakeVirtual(&walk);
    EXPECT_EQ(v.GetClassID(), 9);
    EXPECT_EQ(v.GetNumBoneRecords(), m_Skeleton->GetNumBones());
    EXPECT_EQ(v.GetSetupTransform(), setup);
    // The node moved to the torso; the base matrix keeps every bone where it stood.
    EXPECT_EQ(m_Node->GetWorldMatrix(), v.GetRagdollTransform());
    const std::vector<Matrix4> atStart = FigurePose();
    for (size_t i = 0; i < standing.size(); ++i)
        ExpectNear(atStart[i], standing[i], 2e-3f, "set-up pose");

    // Half the blend (the walk is at its end): the root is half-way between where it stood and
    // the walk's frame 12.
    v.UpdateAnimation(1.0f, false);
    EXPECT_FLOAT_EQ(v.GetTiming().CurrentTime, 12.0f);
    const std::vector<Matrix4> frame12 = WalkPose(12.0f, setup);
    const std::vector<Matrix4> half = FigurePose();
    const Vector3 mid = (standing[0].GetTranslation() + frame12[0].GetTranslation()) * 0.5f;
    EXPECT_NEAR((half[0].GetTranslation() - mid).GetLength(), 0.0f, 2e-3f);

    // The whole blend: every bone in the walk's last frame, and nothing more to do.
    v.UpdateAnimation(1.5f, false);
    const std::vector<Matrix4> done = FigurePose();
    for (size_t i = 0; i < done.size(); ++i)
        ExpectNear(done[i], frame12[i], 3e-3f, "animation pose");
    const Matrix4 before = m_Context->GetSkelContext(0).m_BonesTM[3];
    m_Context->GetSkelContext(0).m_BonesTM[3] = Matrix4::IDENTITY;
    v.UpdateAnimation(0.5f, false);
    EXPECT_EQ(m_Context->GetSkelContext(0).m_BonesTM[3], Matrix4::IDENTITY) << "finished: not posed again";
    // SyncSkeleton writes the posed skinning matrices back.
    v.SyncSkeleton(false);
    EXPECT_EQ(m_Context->GetSkelContext(0).m_BonesTM[3], before);
    // The bodies follow the posed skeleton.
    const NodeHumanRagdollCtrl& h = v;
    EXPECT_NEAR((h.GetBodyMatrix(RAGDOLL_BODY_TORSO).GetTranslation() - v.GetTorsoPoint()).GetLength(), 0.0f,
                1e-3f);
}

TEST_F(VirtualRagdollTest, BlendTimeZeroLoopsAndTheNotice)
{
    LoadHall();
    const Matrix4 setup = m_Node->GetWorldMatrix();
    // Blend time 0: the animation's first frame at once.
    {
        const VirtualRagdollAnimation walk = Walk(0.0f);
        MakeVirtual(&walk);
        const std::vector<Matrix4> frame0 = WalkPose(0.0f, setup);
        const std::vector<Matrix4> pose = FigurePose();
        for (size_t i = 0; i < pose.size(); ++i)
            ExpectNear(pose[i], frame0[i], 3e-3f, "blend time 0");
    }
    struct Case
    {
        float loopStart, loopEnd;
        float elapsed;
        float time;
        bool looping;
    };
    // Speed 2 from 1 to 5 takes 2 s; then it loops from 3 to 4 (a loop needs a start above 0).
    const Case cases[] = {
        {3.0f, 4.0f, 1.5f, 4.0f, true},   {3.0f, 4.0f, 2.5f, 3.0f, true},   {3.0f, 4.0f, 2.75f, 3.5f, true},
        {0.0f, 2.0f, 2.75f, 5.0f, false}, {4.0f, 4.0f, 2.75f, 5.0f, false},
    };
    for (const Case& c : cases)
    {
        m_Node->m_Position = Vector3(5.0f, 1.0f, 5.0f);
        m_Node->UpdateLocalTransform();
        VirtualRagdollAnimation a;
        a.StartTime = 1.0f;
        a.EndTime = 5.0f;
        a.Speed = 2.0f;
        a.LoopStart = c.loopStart;
        a.LoopEnd = c.loopEnd;
        a.NotifyTime = 1.0f;
        a.Flags = VirtualRagdollAnimation::F_SPEED | VirtualRagdollAnimation::F_NOTIFY;
        NodeVirtualRagdollController& v = MakeVirtual(&a);
        NotifyListener listener;
        v.SetCollisionListener(&listener, 0.0f);
        EXPECT_EQ((v.GetVirtualFlags() & NodeVirtualRagdollController::VF_LOOPING) != 0, c.looping)
            << c.elapsed;
        v.UpdateAnimation(0.5f, false);
        EXPECT_EQ(listener.m_Count, 0) << "not before the notify time";
        v.UpdateAnimation(c.elapsed - 0.5f, false);
        EXPECT_NEAR(v.GetTiming().CurrentTime, c.time, 1e-4f) << c.elapsed << " loop " << c.loopStart;
        EXPECT_EQ(listener.m_Count, 1);
        v.UpdateAnimation(0.01f, true);
        EXPECT_EQ(listener.m_Count, 2) << "told at each update after the time";
        v.SetCollisionListener(nullptr, 0.0f);
    }
    // Without a speed the animation is not played: the time stays at the start.
    VirtualRagdollAnimation still = Walk(1.0f);
    still.Flags = 0;
    NodeVirtualRagdollController& v = MakeVirtual(&still);
    EXPECT_EQ(v.GetTiming().Speed, -1.0f);
    v.UpdateAnimation(3.0f, false);
    EXPECT_EQ(v.GetTiming().CurrentTime, 0.0f);
}

TEST_F(VirtualRagdollTest, WithoutAnAnimationTheSetUpPoseStaysAndNothingIsSimulated)
{
    LoadHall();
    Animate(m_Context->GetSkelContext(0), 7.0f);
    const std::vector<Matrix4> standing = FigurePose();
    NodeVirtualRagdollController& v = MakeVirtual(nullptr);
    for (float dt : {0.0f, 1.0f, 5.0f})
        v.UpdateAnimation(dt, true);
    const std::vector<Matrix4> pose = FigurePose();
    for (size_t i = 0; i < pose.size(); ++i)
        ExpectNear(pose[i], standing[i], 2e-3f, "no animation");
    for (int32_t i = 0; i < v.GetNumBoneRecords(); ++i)
    {
        const NodeVirtualRagdollController::BoneRecord& r = v.GetBoneRecord(i);
        EXPECT_EQ(r.AnimPosition, r.Position);
        EXPECT_EQ(r.Word, 0u);
    }

    // Not simulated.
    EXPECT_TRUE(v.IsDisabled());
    v.Enable(true);
    EXPECT_TRUE(v.IsDisabled());
    EXPECT_FALSE(v.IsLoadState());
    EXPECT_EQ(v.GetNumInterpolated(), 0);
    EXPECT_EQ(v.GetSavedState(), nullptr);
    Vector3 out(7.0f, 8.0f, 9.0f);
    v.GetLinearVelocity(out);
    v.GetAngularVelocity(out);
    EXPECT_EQ(out, Vector3(7.0f, 8.0f, 9.0f)) << "writes nothing";
    Matrix4 mesh = Matrix4::IDENTITY;
    mesh.m[0][1] = 3.0f;
    EXPECT_TRUE(v.GetMeshTransform(0, Vector3(0, 0, 0), mesh));
    EXPECT_EQ(mesh.m[0][1], 3.0f);

    // A model without skeleton bones is refused.
    test::LogLines log;
    m_Context->m_NumSkelContexts = 0;
    NodeVirtualRagdollController bare;
    EXPECT_FALSE(bare.Initialize(Setup()));
    EXPECT_TRUE(log.Contains("WARNING: Virtual ragdoll: the model has no skeleton bones"));
    m_Context->m_NumSkelContexts = 1;

    // A context with fewer matrices than its skeleton has bones (made for another skeleton) would be
    // read past its end: refused.
    Skeleton small;
    small.SetNumBones(1);
    small.SetBone(0, "root", -1, Vector3(0, 0, 0), Quaternion::IDENTITY);
    SkeletonContext& skel = m_Context->GetSkelContext(0);
    skel.ReleaseContext();
    ASSERT_TRUE(skel.Initialize(&small));
    skel.m_Skeleton = m_Skeleton;
    NodeVirtualRagdollController mismatched;
    EXPECT_FALSE(mismatched.Initialize(Setup()));
    EXPECT_TRUE(log.Contains("WARNING: Virtual ragdoll: the skeleton context has 1 matrices for"));
    EXPECT_EQ(mismatched.GetNumBoneRecords(), 0);
    skel.m_Skeleton = &small;
    skel.ReleaseContext();
    ASSERT_TRUE(skel.Initialize(m_Skeleton));
}

TEST_F(VirtualRagdollTest, InTheWorldItsBodiesCollideWhereThePoseIsAndDoNotFall)
{
    LoadHall();
    m_Node->m_Position = Vector3(5.0f, 12.0f, 5.0f);
    m_Node->UpdateLocalTransform();
    // Looping, so that the pose keeps changing.
    VirtualRagdollAnimation walk = Walk(1.0f);
    walk.LoopStart = 1.0f;
    walk.LoopEnd = 11.0f;
    NodeVirtualRagdollController& v = MakeVirtual(&walk);
    // The world lists it with the virtual ragdolls; its bodies join no physics world.
    Attach();
    EXPECT_EQ(v.GetPhysicsWorld(), nullptr);
    const NodeHumanRagdollCtrl& h = v;
    for (int32_t i = 0; i < 30; ++i)
    {
        v.UpdateAnimation(1.0f / 30.0f, false);
        Frame(1.0f / 30.0f);
    }
    // Posed, not fallen: the bodies stand where the skeleton puts them.
    EXPECT_NEAR((h.GetBody(RAGDOLL_BODY_TORSO).GetPosition() - v.GetTorsoPoint()).GetLength(), 0.0f, 1e-3f);
    EXPECT_NEAR((h.GetBodyMatrix(RAGDOLL_BODY_TORSO).GetTranslation() - v.GetTorsoPoint()).GetLength(), 0.0f,
                1e-3f);
    EXPECT_GT(h.GetBody(RAGDOLL_BODY_TORSO).GetPosition().y, 10.0f);
    // Every body, the swinging limbs too, is where its matrix says.
    auto bodiesOnTheirMatrices = [&]
    {
        float worst = 0.0f;
        for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
            worst = std::fmax(worst,
                              (h.GetBody(b).GetPosition() - h.GetBodyMatrix(b).GetTranslation()).GetLength());
        return worst;
    };
    EXPECT_LT(bodiesOnTheirMatrices(), 1e-3f);

    // Handed to a physics world, the bodies are there disabled and follow the pose, placed by the
    // physics thread's pre-step.
    physics::World world;
    world.SetGravity(0.0f, -98.1f, 0.0f);
    v.EnterPhysicsWorld(&world);
    ASSERT_EQ(v.GetPhysicsWorld(), &world);
    for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
        EXPECT_FALSE(h.GetBody(b).IsEnabled()) << b;
    EXPECT_NEAR((h.GetBody(RAGDOLL_BODY_TORSO).GetPosition() - v.GetTorsoPoint()).GetLength(), 0.0f, 1e-3f);
    // The main thread's posing leaves the bodies to the physics thread's pre-step.
    const Vector3 arm = h.GetBody(RAGDOLL_BODY_FORE_LEFT_ARM).GetPosition();
    for (int32_t i = 0; i < 10; ++i)
    {
        v.UpdateAnimation(1.0f / 30.0f, true);
        if (i == 0)
        {
            EXPECT_EQ(h.GetBody(RAGDOLL_BODY_FORE_LEFT_ARM).GetPosition(), arm)
                << "not moved by the main thread";
        }
        v.PreStep();
        world.StepQuick(1.0f / 30.0f, 10);
    }
    EXPECT_LT(bodiesOnTheirMatrices(), 1e-3f);
    EXPECT_NEAR((h.GetBody(RAGDOLL_BODY_TORSO).GetPosition() - v.GetTorsoPoint()).GetLength(), 0.0f, 1e-3f);
    v.LeavePhysicsWorld(&world);

    // Another object touches the posed head.
    CollisionGeomSphere ball;
    InitCollisionGeom(&ball);
    ball.Radius = 1.0f;
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(h.GetBodyMatrix(RAGDOLL_BODY_HEAD).GetTranslation());
    CollisionObject probe{&ball, &at, nullptr, nullptr};
    CollisionContact contacts[8];
    EXPECT_GT(v.Collide(&probe, 8, contacts), 0);
    at.SetTranslationPart(at.GetTranslation() + Vector3(0.0f, 50.0f, 0.0f));
    EXPECT_EQ(v.Collide(&probe, 8, contacts), 0);

    // RestoreTransform puts the node back where it was set up.
    v.RestoreTransform();
    EXPECT_EQ(m_Node->GetWorldMatrix(), v.GetSetupTransform());
    EXPECT_EQ(v.GetRagdollTransform(), v.GetSetupTransform());
}

TEST_F(VirtualRagdollTest, TheWorldPosesItsVirtualRagdollsAfterTheFrame)
{
    LoadHall();
    VirtualRagdollAnimation walk = Walk(1.0f);
    NodeVirtualRagdollController& v = MakeVirtual(&walk);
    const std::vector<Matrix4> before = FigurePose();
    // Not yet listed: the world's frame step leaves it alone.
    m_World->UpdateVirtualRagdolls(0.25f);
    EXPECT_EQ(v.GetTiming().Elapsed, 0.0f);
    Attach();
    ASSERT_FALSE(m_World->m_ControllerLists.IsEmpty(TWCL_VIRTUAL_RAGDOLL));
    m_World->UpdateVirtualRagdolls(0.25f);
    m_World->UpdateVirtualRagdolls(0.25f);
    EXPECT_FLOAT_EQ(v.GetTiming().Elapsed, 0.5f) << "advanced by each frame's time";
    const std::vector<Matrix4> after = FigurePose();
    float moved = 0.0f;
    for (size_t i = 0; i < after.size(); ++i)
        moved = std::fmax(moved, (after[i].GetTranslation() - before[i].GetTranslation()).GetLength());
    EXPECT_GT(moved, 0.01f) << "the skeleton is posed half way into the walk";
}

TEST_F(VirtualRagdollTest, BlendSkeletonMixesTheStoredPoseWithTheLiveOne)
{
    LoadHall();
    const VirtualRagdollAnimation walk = Walk(0.0f);
    NodeVirtualRagdollController& v = MakeVirtual(&walk);
    v.UpdateAnimation(1.0f, false); // the walk's frame 12 is the stored pose now
    SkeletonContext& skel = m_Context->GetSkelContext(0);
    const Matrix4 node = v.GetRagdollTransform();
    const std::vector<Matrix4> stored = FigurePose();
    // The character's animation goes on: the live pose is frame 20.
    Animate(skel, 20.0f);
    const std::vector<Matrix4> live = WorldPose(skel.m_BonesTM, node);
    Matrix4 inverse;
    node.GetInverse(inverse);

    test::LogLines log;
    v.BlendSkeleton(&node, nullptr, &inverse, 0.5f);
    EXPECT_TRUE(log.Contains("WARNING: Virtual ragdoll: a blend without its transforms"));
    EXPECT_EQ(v.GetVirtualFlags() & NodeVirtualRagdollController::VF_BLENDING, 0u);

    // Weight 1: the stored pose.
    v.BlendSkeleton(&node, &node, &inverse, 1.0f);
    EXPECT_EQ(v.GetVirtualFlags() &
                  (NodeVirtualRagdollController::VF_BLENDING | NodeVirtualRagdollController::VF_NOT_BLENDING),
              uint32_t(NodeVirtualRagdollController::VF_BLENDING));
    std::vector<Matrix4> pose = FigurePose();
    for (size_t i = 0; i < pose.size(); ++i)
        ExpectNear(pose[i], stored[i], 3e-3f, "weight 1");
    // Weight 0: the live pose (the skinning matrices hold it again).
    Animate(skel, 20.0f);
    v.BlendSkeleton(&node, &node, &inverse, 0.0f);
    pose = FigurePose();
    for (size_t i = 0; i < pose.size(); ++i)
        ExpectNear(pose[i], live[i], 3e-3f, "weight 0");
    // Once blending has begun the controller no longer poses on its own.
    const Matrix4 kept = skel.m_BonesTM[2];
    v.UpdateAnimation(1.0f, true);
    EXPECT_EQ(skel.m_BonesTM[2], kept);
}

// ---- Threads ----

TEST_F(VirtualRagdollTest, PosingOnTheMainThreadMeetsThePhysicsThreadsStepsAndCollisions)
{
    LoadHall();
    VirtualRagdollAnimation walk = Walk(0.5f);
    walk.LoopStart = 1.0f;
    walk.LoopEnd = 11.0f;
    NodeVirtualRagdollController& v = MakeVirtual(&walk);
    physics::World world;
    world.SetGravity(0.0f, -98.1f, 0.0f);
    v.EnterPhysicsWorld(&world);
    const NodeHumanRagdollCtrl& h = v;
    CollisionGeomSphere ball;
    InitCollisionGeom(&ball);
    ball.Radius = 3.0f;
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(h.GetBodyMatrix(RAGDOLL_BODY_TORSO).GetTranslation());
    const CollisionObject probe{&ball, &at, nullptr, nullptr};
    std::atomic<bool> done{false};
    std::atomic<int32_t> steps{0}, hits{0};
    std::thread physicsThread(
        [&]
        {
            CollisionContact contacts[16];
            while (!done.load())
            {
                v.PreStep();
                world.StepQuick(1.0f / 60.0f, 10);
                if (v.Collide(&probe, 16, contacts) > 0)
                    hits.fetch_add(1);
                steps.fetch_add(1);
            }
        });
    for (int32_t i = 0; i < 200 || steps.load() < 20; ++i)
    {
        v.UpdateAnimation(1.0f / 60.0f, false);
        v.SyncSkeleton(false);
        std::this_thread::yield();
    }
    done.store(true);
    physicsThread.join();
    EXPECT_GT(hits.load(), 0) << "the posed torso is always there to hit";
    EXPECT_EQ(hits.load(), steps.load());
    v.PreStep();
    for (int32_t b = 0; b < NodeHumanRagdollCtrl::NUM_BODIES; ++b)
        EXPECT_LT((h.GetBody(b).GetPosition() - h.GetBodyMatrix(b).GetTranslation()).GetLength(), 1e-3f) << b;
    v.LeavePhysicsWorld(&world);
}

// ---- Saved state ----

TEST_F(VirtualRagdollTest, SaveLoadSaveGivesTheSameBytesSurplusBonesAreSkippedDamageIsRefused)
{
    LoadHall();
    VirtualRagdollAnimation a = Walk(2.0f);
    a.LoopStart = 2.0f;
    a.LoopEnd = 8.0f;
    a.NotifyTime = 0.5f;
    a.Flags |= VirtualRagdollAnimation::F_NOTIFY;
    NodeVirtualRagdollController& v = MakeVirtual(&a);
    v.UpdateAnimation(0.75f, false);
    v.GetBoneRecord(1).Second.m[3][0] = 42.0f;
    MemorySave first;
    ASSERT_TRUE(v.Save(first));
    test::WriteSeed("ragdoll_virtual_state", "figure", first.bytes);
    const int32_t n = v.GetNumBoneRecords();
    const size_t count = first.bytes.size() - (size_t(n) * 128 + 9 * 4 + 64 + 64 + 4) - 4;

    // Into a second controller on the same figure.
    auto load = [&](const std::vector<uint8_t>& bytes, NodeVirtualRagdollController& into)
    {
        MemoryLoad in(bytes);
        return into.Load(in);
    };
    NodeVirtualRagdollController other;
    {
        RagdollSetup s = Setup();
        s.Animation = nullptr;
        ASSERT_TRUE(other.Initialize(s));
    }
    ASSERT_TRUE(load(first.bytes, other));
    EXPECT_FLOAT_EQ(other.GetTiming().Elapsed, 0.75f);
    EXPECT_TRUE(other.GetTiming().Looping);
    EXPECT_EQ(other.GetBoneRecord(1).Second.m[3][0], 42.0f);
    MemorySave second;
    ASSERT_TRUE(other.Save(second));
    std::vector<uint8_t> expected = first.bytes;
    expected[92] |= NodeRagdollController::F_LOADED;
    ASSERT_EQ(second.bytes.size(), expected.size());
    // The physics layer keeps the bodies' rotations unit length: those floats come back within
    // rounding; every other byte is the same.
    const size_t bodyStates = count - 5 * 64 - 10 * 78;
    for (int32_t b = 0; b < 10; ++b)
        for (size_t f = 0; f < 4; ++f)
        {
            const size_t at = bodyStates + size_t(b) * 78 + 14 + f * 4;
            float x, y;
            std::memcpy(&x, expected.data() + at, 4);
            std::memcpy(&y, second.bytes.data() + at, 4);
            EXPECT_NEAR(x, y, 1e-4f) << "body " << b;
            std::memcpy(second.bytes.data() + at, &x, 4);
        }
    EXPECT_EQ(second.bytes, expected);

    // Two bones more than the figure has: the first are taken, the surplus skipped.
    std::vector<uint8_t> more = first.bytes;
    const int32_t bigger = n + 2;
    std::memcpy(more.data() + count, &bigger, 4);
    std::vector<uint8_t> extra(256, 0x41);
    more.insert(more.begin() + long(count + 4 + size_t(n) * 128), extra.begin(), extra.end());
    test::WriteSeed("ragdoll_virtual_state", "surplus", more);
    NodeVirtualRagdollController third;
    {
        RagdollSetup s = Setup();
        ASSERT_TRUE(third.Initialize(s));
    }
    ASSERT_TRUE(load(more, third));
    EXPECT_EQ(third.GetBoneRecord(1).Second.m[3][0], 42.0f);
    EXPECT_FLOAT_EQ(third.GetTiming().Elapsed, 0.75f) << "the items after the surplus are read in place";
    EXPECT_EQ(third.GetSetupTransform(), v.GetSetupTransform());

    struct Case
    {
        const char* what;
        int32_t count; // written at the count, or 0 to cut the stream
        size_t cut;
        const char* warning;
    };
    const Case cases[] = {
        {"negative count", -1, 0, "WARNING: Virtual ragdoll state with -1 bones"},
        {"huge count", 0x7FFFFFFF, 0, "WARNING: Virtual ragdoll state with 2147483647 bones"},
        {"count past the bytes", n + 40, 0, nullptr},
        {"short tail", 0, first.bytes.size() - 3, nullptr},
        {"no items", 0, count, nullptr},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = first.bytes;
        if (c.count != 0)
            std::memcpy(bytes.data() + count, &c.count, 4);
        else
            bytes.resize(c.cut);
        test::LogLines log;
        NodeVirtualRagdollController fresh;
        EXPECT_FALSE(load(bytes, fresh)) << c.what;
        EXPECT_EQ(fresh.GetTiming().Elapsed, 0.0f) << c.what << ": nothing of its own changes";
        EXPECT_EQ(fresh.GetVirtualFlags(), uint32_t(NodeVirtualRagdollController::VF_NOT_BLENDING)) << c.what;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning)) << c.what;
        }
        std::string name = c.what;
        for (char& ch : name)
            ch = ch == ' ' ? '_' : ch;
        test::WriteSeed("ragdoll_virtual_state", name, bytes);
    }
}

// A refused record leaves the whole controller as it was, the human ragdoll's part included:
// the controller saves the same bytes before and after, whichever section is cut or damaged.
TEST_F(VirtualRagdollTest, ARecordCutOrDamagedAnywhereChangesNothingOfTheController)
{
    LoadHall();
    VirtualRagdollAnimation a = Walk(2.0f);
    a.LoopStart = 2.0f;
    a.LoopEnd = 8.0f;
    NodeVirtualRagdollController& saved = MakeVirtual(&a);
    saved.UpdateAnimation(0.75f, false);
    MemorySave record;
    ASSERT_TRUE(saved.Save(record));
    const std::vector<uint8_t>& good = record.bytes;
    const size_t n = size_t(saved.GetNumBoneRecords());
    const size_t items = good.size() - (n * 128 + 9 * 4 + 64 + 64 + 4) - 4; // the bone count
    const size_t bodyTag = items - 5 * 64 - 10 * 78 - 4;
    const size_t tail = items + 4 + n * 128;

    // The controller that refuses: another pose and clock, never loaded.
    NodeVirtualRagdollController target;
    {
        VirtualRagdollAnimation b = Walk(0.5f);
        RagdollSetup s = Setup();
        s.Animation = &b;
        ASSERT_TRUE(target.Initialize(s));
        target.UpdateAnimation(0.3f, false);
    }
    MemorySave before;
    ASSERT_TRUE(target.Save(before));

    struct Case
    {
        const char* what;
        size_t cut; // the stream ends here (0: the whole record)
        size_t at;  // where value is written over four bytes (0: nothing)
        uint32_t value;
    };
    const Case cases[] = {
        {"in the shared ragdoll record", 60, 0, 0},
        {"after the shared ragdoll record", 128, 0, 0},
        {"in the bodies' record", bodyTag + 100, 0, 0},
        {"at the end of the human ragdoll's record", items, 0, 0},
        {"in the bone count", items + 2, 0, 0},
        {"after the bone count", items + 4, 0, 0},
        {"in the first bone", items + 4 + 70, 0, 0},
        {"after the bones", tail, 0, 0},
        {"in the timing", tail + 5 * 4, 0, 0},
        {"after the timing", tail + 9 * 4, 0, 0},
        {"after the base matrix", tail + 9 * 4 + 64, 0, 0},
        {"after the set-up transform", tail + 9 * 4 + 128, 0, 0},
        {"in the flags", good.size() - 1, 0, 0},
        {"a foreign version", 0, 128, 0x7F7F7F7Fu},
        {"no body tag", 0, bodyTag, 0},
        {"a negative bone count", 0, items, 0xFFFFFFFFu},
        {"a bone count past the bytes", 0, items, uint32_t(n + 1)},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        if (c.cut != 0)
            bytes.resize(c.cut);
        if (c.at != 0)
            std::memcpy(bytes.data() + c.at, &c.value, 4);
        MemoryLoad in(bytes);
        EXPECT_FALSE(target.Load(in)) << c.what;
        MemorySave after;
        ASSERT_TRUE(target.Save(after)) << c.what;
        EXPECT_EQ(after.bytes, before.bytes) << c.what << ": the controller changed";
    }

    // The whole record loads.
    MemoryLoad in(good);
    ASSERT_TRUE(target.Load(in));
    EXPECT_FLOAT_EQ(target.GetTiming().Elapsed, 0.75f);
    EXPECT_NE(target.GetFlags() & NodeRagdollController::F_LOADED, 0u);
}

// ---- Pool and overlay ----

TEST_F(VirtualRagdollTest, TheManagerMakesThemFromItsPoolOrTheHeapAndTheOverlayListsThem)
{
    TDebugOutput<NodeVirtualRagdollController>* overlay = GetVirtualRagdollDebugOutput();
    ASSERT_NE(overlay, nullptr);
    for (bool fromPool : {true, false})
    {
        INodePhysicsController* c =
            Manager().CreateController(NODECTRL_CLASSID_PHYSICS_VIRTUAL_RAGDOLL, 0, fromPool);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetClassID(), 9);
        auto* v = dynamic_cast<NodeVirtualRagdollController*>(c);
        ASSERT_NE(v, nullptr);
        bool listed = false;
        for (const NodeVirtualRagdollController* o : overlay->GetObjects())
            listed = listed || o == v;
        EXPECT_TRUE(listed) << fromPool;
        Manager().DisposeController_Impl(c);
        for (const NodeVirtualRagdollController* o : overlay->GetObjects())
        {
            EXPECT_NE(o, v) << "gone with the controller";
        }
    }
}

} // namespace
} // namespace Vesk
