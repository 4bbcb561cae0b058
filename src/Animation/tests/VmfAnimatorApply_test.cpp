// Applying the blend of an instance's slots to its model: exact samples, weighted means over slots
// and blenders, level limits and key hints.
#include "AnimatorTestSupport.h"

#include "Animation/AnimationTrack.h"

#include <gtest/gtest.h>

#include <bit>

namespace Vesk::test
{
namespace
{

class AnimatorApplyTest : public AnimatorTest
{
protected:
    Vector3 PositionAt(const char* bone, float t)
    {
        Vector3 v(0, 0, 0);
        Bone(bone).m_PositionCurve->EvaluateVector3(t, v);
        return v;
    }
    Quaternion RotationAt(const char* bone, float t)
    {
        Quaternion q(0, 0, 0, 1);
        Bone(bone).m_RotationCurve->EvaluateQuat(t, q);
        return q;
    }
    Vector3 LampAt(float t)
    {
        Vector3 v(0, 0, 0);
        Lamp().m_PositionTrack->EvaluateVector3(t, v);
        return v;
    }
    // Plays the animation on the blender and puts it at the frame.
    void PlayAt(int32_t blender, const char* anim, float frame, float weight = 1.0f)
    {
        ASSERT_TRUE(m_Context.PlayAnimation(blender, Anim(anim), 0.0f, 0, weight));
        m_Context.GetBlenderContext(blender).AnimsEnd->m_Time = frame;
    }
};

void ExpectSame(const Vector3& a, const Vector3& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

TEST_F(AnimatorApplyTest, OneSlotTakesTheSamplesExactly)
{
    PlayAt(0, "idle", 10.0f);
    Frame(0.0f);
    ExpectSame(PositionAt("hip", 10.0f), Bone("hip").m_Position);
    ExpectSame(PositionAt("arm", 10.0f), Bone("arm").m_Position);
    const Quaternion q = RotationAt("spine", 10.0f);
    EXPECT_EQ(q.z, Bone("spine").m_Rotation.z);
    EXPECT_EQ(q.w, Bone("spine").m_Rotation.w);
    ExpectSame(LampAt(10.0f), Lamp().m_Position);
    EXPECT_EQ(1.0f, Bone("hip").m_BlendWeight);
    EXPECT_EQ(1.0f, std::bit_cast<float>(Lamp().m_BlendWord));
    // Only the container's meshes are driven: an index past its count stays out.
    m_Containers[0].m_MeshIDs[m_Containers[0].m_NumAnimMeshes] = 0; // the body
    m_Instance.ResetTrackState();
    m_Context.Apply(m_Containers.get(), m_Model);
    EXPECT_EQ(0u, m_Model->GetMesh(0, 0)->m_BlendWord);
    // The instance poses its matrices from the blend.
    m_Instance.SetRestPose();
    EXPECT_FLOAT_EQ(10.0f, m_Instance.GetLocalMatrix(1).m[3][0]);
}

TEST_F(AnimatorApplyTest, EqualSlotsGiveMidpointsAndBlendersTheWeightedMean)
{
    PlayAt(0, "idle", 10.0f);
    PlayAt(0, "walk", 20.0f);
    Frame(0.0f);
    EXPECT_FLOAT_EQ(1.5f, Bone("hip").m_Position.x);
    EXPECT_FLOAT_EQ(15.0f, Lamp().m_Position.x);
    Quaternion mid;
    Slerp(mid, RotationAt("spine", 10.0f), RotationAt("spine", 20.0f), 0.5f);
    EXPECT_FLOAT_EQ(mid.z, Bone("spine").m_Rotation.z);
    EXPECT_FLOAT_EQ(mid.w, Bone("spine").m_Rotation.w);
    EXPECT_EQ(2.0f, Bone("hip").m_BlendWeight);

    // The arm is driven by both blenders: the mean weighted over all their slots.
    m_Context.ClearAllBlenders();
    PlayAt(0, "idle", 10.0f);
    PlayAt(1, "idle", 0.0f, 0.5f);
    Frame(0.0f);
    EXPECT_FLOAT_EQ((1.0f * 1.0f + 0.5f * 0.0f) / 1.5f, Bone("arm").m_Position.z);
    EXPECT_FLOAT_EQ(1.0f, Bone("hip").m_Position.x);
    EXPECT_FLOAT_EQ(1.5f, Bone("arm").m_BlendWeight);

    // A slot of effective weight 0 (layered away) adds nothing.
    m_Context.ClearAllBlenders();
    PlayAt(0, "idle", 10.0f, 1.0f);
    ASSERT_TRUE(m_Context.PlayAnimation(0, Anim("walk"), 0.0f, 0, 1.0f, 1));
    m_Context.GetBlenderContext(0).AnimsEnd->m_Time = 20.0f;
    Frame(0.0f);
    EXPECT_EQ(0.0f, m_Context.GetBlenderContext(0).AnimsStart->m_EffectiveWeight);
    ExpectSame(PositionAt("hip", 20.0f), Bone("hip").m_Position);
    EXPECT_EQ(1.0f, Bone("hip").m_BlendWeight);
}

TEST_F(AnimatorApplyTest, LevelLimitLeavesHigherBonesUntouched)
{
    Bone("spine").m_Level = 1;
    PlayAt(0, "idle", 10.0f);
    m_Context.Update(0.0f);
    m_Instance.ResetTrackState();
    Bone("spine").m_Rotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    m_Context.ApplyLod(0, m_Containers.get(), m_Model);
    EXPECT_EQ(0.0f, Bone("spine").m_BlendWeight);
    EXPECT_EQ(0.0f, Bone("spine").m_Rotation.z);
    ExpectSame(PositionAt("hip", 10.0f), Bone("hip").m_Position);
    ExpectSame(PositionAt("arm", 10.0f), Bone("arm").m_Position);
    ExpectSame(LampAt(10.0f), Lamp().m_Position);
    m_Instance.ResetTrackState();
    m_Context.ApplyLod(1, m_Containers.get(), m_Model);
    EXPECT_EQ(1.0f, Bone("spine").m_BlendWeight);
    Bone("spine").m_Level = 0;
}

// Hints only speed sampling up: a context without them poses the same, frame after frame, forward
// and backward; a slot's run is refreshed after its start.
TEST_F(AnimatorApplyTest, HintedAndPlainContextsPoseAlike)
{
    VmfAnimator::Context plain;
    ASSERT_TRUE(m_Animator.InitializeContext(plain, m_Containers.get(), false));
    for (VmfAnimator::Context* c : {&m_Context, &plain})
    {
        ASSERT_TRUE(c->PlayAnimation(0, Anim("walk"), 0.0f, 0));
        ASSERT_TRUE(c->PlayAnimation(1, Anim("idle"), 0.3f, VmfAnimator::Context::PLAY_REVERSE));
    }
    EXPECT_EQ(-1, m_Context.GetBlenderContext(0).AnimsStart->m_HintsValid);
    for (int frame = 0; frame < 60; ++frame)
    {
        Vector3 pose[2][3];
        Vector3 lamp[2];
        float turn[2];
        for (int k = 0; k < 2; ++k)
        {
            VmfAnimator::Context& c = k == 0 ? m_Context : plain;
            c.Update(0.037f);
            m_Instance.ResetTrackState();
            c.Apply(m_Containers.get(), m_Model);
            pose[k][0] = Bone("hip").m_Position;
            pose[k][1] = Bone("arm").m_Position;
            pose[k][2] = Vector3(Bone("arm").m_BlendWeight, 0, 0);
            lamp[k] = Lamp().m_Position;
            turn[k] = Bone("spine").m_Rotation.z;
        }
        for (int i = 0; i < 3; ++i)
            ExpectSame(pose[0][i], pose[1][i]);
        ExpectSame(lamp[0], lamp[1]);
        EXPECT_EQ(turn[0], turn[1]);
    }
    EXPECT_EQ(1, m_Context.GetBlenderContext(0).AnimsStart->m_HintsValid);
    // The walk's run holds the keys used last: hip position, hip rotation (none), ...
    EXPECT_EQ(0, m_Context.GetBlenderContext(0).AnimsStart->m_Hints[0]);
}

} // namespace
} // namespace Vesk::test
