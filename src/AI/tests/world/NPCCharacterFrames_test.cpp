// The NPC reading a real combat character with the demo figure's skeleton: the head takes its
// frame as the pose leaves it, the look the head bone was given on top of it, and its yaw by how
// upright the head is; the fire part takes the barrel from the weapon in hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "AI/actors/AI_NPC.h"
#include "AI/foundation/AI_Timer.h"
#include "AIWorldFixture.h"
#include "Client/objects/AnimationStateMachine.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "mesh/MeshDemo.h"
#include "mesh/StateMachineWriters.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Head = BaseNPC::Head;
constexpr const char* kMachinePath = "models\\npc_head_test.veskvs";
constexpr float kTwoPi = 6.2831853f;

class TestNPC : public NPC
{
public:
    using NPC::NPC;
    // The character's pose is current for this frame.
    void MarkPoseCurrent(bool current = true)
    {
        m_BaseActorState.StateWord = current ? uint16_t(m_BaseActorState.StateWord | AS_IN_WORLD)
                                             : uint16_t(m_BaseActorState.StateWord & ~AS_IN_WORLD);
    }
};

float AngleGap(float a, float b)
{
    return std::remainder(a - b, kTwoPi);
}

Vector3 Unit(const Vector3& v)
{
    return v * (1.0f / v.GetLength());
}

class NPCCharacterFrames : public testkit::AIWorldTest
{
protected:
    void SetUp() override
    {
        AIWorldTest::SetUp();
        SetAITime(100.0f);
        AddFile(kMachinePath, writers::StateMachineFile(writers::DemoFigureMachineDesc()));
        m_Template.SetName("Guard");
        m_Template.m_Model = writers::kDemoFigureModelPath;
        m_Template.m_StateMachine = AnimationStateMachine::Load(kMachinePath);
        ASSERT_NE(m_Template.m_StateMachine, nullptr);
        std::memset(m_Template.m_States, 255, sizeof(m_Template.m_States));
        m_Template.m_States[BaseActorTemplate::ST_IDLE] = writers::kStIdle;
        m_Template.m_StateGroups[BaseActorTemplate::SG_STAND] = 0;
        m_Template.m_StateGroups[BaseActorTemplate::SG_CROUCH] = 1;
        std::memset(m_Template.m_Events, 255, sizeof(m_Template.m_Events));
        m_Template.m_BlenderLegs = 0;
        m_Template.m_BlenderTorso = 1;
        m_Actor = std::make_unique<BaseCombatActor>();
        ASSERT_TRUE(m_Actor->Initialize(nullptr, nullptr, &m_Template));
        Skeleton* skeleton = m_Actor->GetPoseSkeleton();
        ASSERT_NE(skeleton, nullptr);
        m_Template.m_TorsoBone = skeleton->FindBone("chest");
        m_Template.m_HeadBone = skeleton->FindBone("head");
        ASSERT_GE(m_Template.m_HeadBone, 0);
        m_Npc = std::make_unique<TestNPC>(&TheManager(), m_Actor.get());
    }
    void TearDown() override
    {
        m_Npc.reset();
        if (m_Actor != nullptr)
            m_Actor->Deinitialize();
        m_Actor.reset();
        if (m_Template.m_StateMachine != nullptr)
            m_Template.m_StateMachine->Release();
        m_Template.m_StateMachine = nullptr;
        SetAITime(0.0f);
        AIWorldTest::TearDown();
    }
    // Poses the character for a few frames of dt.
    void Pose(int frames, float dt = 0.1f)
    {
        for (int f = 0; f < frames; ++f)
            m_Actor->m_NodeAnimator.Update(dt);
    }
    // The head reads the character with its pose current.
    Head& Read()
    {
        m_Npc->MarkPoseCurrent();
        Head& head = m_Npc->GetHead();
        head.ReadState(m_Npc.get(), m_Actor.get(), m_Npc->GetBody().m_BodyAngle.Get(), 0.0f);
        return head;
    }

    BaseActorTemplate m_Template;
    std::unique_ptr<BaseCombatActor> m_Actor;
    std::unique_ptr<TestNPC> m_Npc;
};

TEST_F(NPCCharacterFrames, TheHeadTakesTheFrameThePoseTurnedAndTheLookItGaveTheHeadBone)
{
    // The chest turns under the torso aim and carries the head's frame with it.
    m_Actor->m_AimPitch = 0.6f;
    m_Actor->SetFlag(BaseActor::F_WEAPONUP, true);
    Pose(5);
    ASSERT_EQ(m_Actor->m_AimActive, 1);
    Head& head = Read();
    const Vector3 forward = Unit(m_Actor->m_HeadAxisA), up = Unit(m_Actor->m_HeadAxisB);
    EXPECT_NEAR((head.m_Forward - forward).GetLength(), 0.0f, 1e-5f);
    EXPECT_NEAR((head.m_Up - up).GetLength(), 0.0f, 1e-5f);
    ASSERT_GT(up.y, 0.2f) << "the head stands upright";
    const float frameAngle = utility::Angle(Vector3(forward.x, 0.0f, forward.z)).Get();
    const float bodyAngle = m_Npc->GetBody().m_BodyAngle.Get();
    ASSERT_GT(std::fabs(AngleGap(frameAngle, bodyAngle)), 0.1f) << "the frame is turned away from the body";
    Vector3 eye;
    ASSERT_TRUE(m_Actor->GetHeadBonePosition(eye));
    EXPECT_EQ(head.m_HeadState.Position, eye);
    // No look on the head bone: the head looks along its frame, at no yaw of its own.
    EXPECT_NEAR((head.m_HeadState.Direction - forward).GetLength(), 0.0f, 1e-5f);
    EXPECT_NEAR(AngleGap(head.m_HeadState.Yaw.Get(), frameAngle), 0.0f, 1e-5f);
    EXPECT_NEAR(head.m_Yaw, 0.0f, 1e-5f);
    EXPECT_NEAR(head.m_Pitch, 0.0f, 1e-5f);

    // The head turns its bone by half its reach; read again, it holds that half whatever the
    // character has blended in of it, and no more.
    head.SetHeadPolicy(BaseNPC::HEAD_POLICY_FROM_TARGET);
    head.m_Pitch = 0.0f;
    const struct
    {
        int frames; // 0.1 s each: the look blends in by 0.4 a frame
        float blend;
    } steps[] = {{1, 0.4f}, {1, 0.8f}, {1, 1.0f}, {3, 1.0f}};
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.blend);
        head.m_Yaw = 0.5f;
        head.m_Pitch = 0.0f;
        ASSERT_TRUE(head.ApplyToActor(m_Actor.get()));
        Pose(s.frames);
        ASSERT_NEAR(m_Actor->m_NodeAnimator.m_LookBlend, s.blend, 1e-5f);
        head.m_Yaw = 0.5f;
        head.m_Pitch = 0.0f;
        Read();
        EXPECT_NEAR(head.m_Yaw, 0.5f * s.blend, 2e-3f);
        EXPECT_NEAR(AngleGap(head.m_HeadState.Yaw.Get(), frameAngle - head.m_MaxAngle * 0.5f * s.blend), 0.0f,
                    3e-3f);
    }
    // The pitch the head bone holds reads back as it was given, above the frame's own.
    head.m_Yaw = 0.0f;
    head.m_Pitch = 0.3f;
    Read();
    EXPECT_NEAR(head.m_Pitch, 0.3f, 2e-3f);
    EXPECT_NEAR(head.m_Yaw, 0.0f, 2e-3f);
}

TEST_F(NPCCharacterFrames, AHeadTiltedFarTakesItsYawFromTheBody)
{
    Pose(1);
    const float bodyAngle = m_Npc->GetBody().m_BodyAngle.Get();
    const float turn = 1.0f; // the frame's forward axis, this far from the body
    const float a = bodyAngle + turn;
    const Vector3 forward(-std::sin(a), 0.0f, -std::cos(a));
    // From the body turned by the head's yaw of last frame towards the frame's heading.
    const float lastYaw = 0.2f;
    const float fromBody = bodyAngle - m_Npc->GetHead().m_MaxAngle * lastYaw;
    // {y of the up axis, the head's yaw as a fraction of the way from the body's to the frame's}
    const struct
    {
        float upY, towardsFrame;
    } cases[] = {{0.9f, 1.0f},  {0.21f, 1.0f}, {0.2f, 1.0f}, {0.19f, 0.8f}, {0.175f, 0.5f},
                 {0.16f, 0.2f}, {0.15f, 0.0f}, {0.1f, 0.0f}, {-0.5f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.upY);
        const float side = std::sqrt(1.0f - c.upY * c.upY);
        m_Actor->m_HeadAxisA = forward;
        m_Actor->m_HeadAxisB = Vector3(std::cos(a) * side, c.upY, -std::sin(a) * side);
        Head& head = m_Npc->GetHead();
        head.m_Yaw = lastYaw;
        head.m_Pitch = 0.0f;
        Read();
        EXPECT_NEAR(AngleGap(head.m_HeadState.Yaw.Get(), fromBody + (a - fromBody) * c.towardsFrame), 0.0f,
                    1e-4f);
    }
    // Axes the character cannot give leave the head turning with the body.
    m_Actor->m_HeadAxisA = Vector3(std::nanf(""), 0.0f, 1.0f);
    Head& head = Read();
    EXPECT_NEAR(AngleGap(head.m_HeadState.Yaw.Get(), bodyAngle), 0.0f, 1e-5f);
    EXPECT_EQ(head.m_Up, Vector3(0.0f, 1.0f, 0.0f));
    m_Actor->m_HeadAxisA = Vector3(0.0f, 0.0f, 0.0f);
    Read();
    EXPECT_NEAR((head.m_Forward - head.m_BodyForward).GetLength(), 0.0f, 1e-6f);
}

TEST_F(NPCCharacterFrames, TheBarrelComesFromTheWeaponInHandWhileThePoseIsCurrent)
{
    using Fire = BaseNPC::Fire;
    BaseCombatWeapon rifle;
    rifle.m_WeaponClass = Fire::WEAPON_CLASS_RIFLE;
    // The weapon's node a little off the character, turned a quarter about the vertical.
    Matrix4& node = rifle.GetModelNode().m_LocalMatrix;
    node = Matrix4::IDENTITY;
    node.m[0][0] = 0.0f, node.m[0][2] = -1.0f, node.m[2][0] = 1.0f, node.m[2][2] = 0.0f;
    node.SetTranslationPart(Vector3(3.0f, 14.0f, -2.0f));
    Fire& fire = m_Npc->GetFire();
    m_Actor->m_CurrentWeapon = &rifle;
    m_Npc->MarkPoseCurrent();
    fire.ReadState(m_Actor.get()); // the weapon comes into the hand: the ray of the first read
    EXPECT_EQ(fire.m_WeaponFlags & Fire::WF_ACTOR_RAY, 0u);
    EXPECT_EQ(fire.m_WeaponOrigin, m_Npc->GetBaseActorState().Position + Vector3(0.0f, 15.0f, 0.0f));
    fire.ReadState(m_Actor.get());
    EXPECT_NE(fire.m_WeaponFlags & Fire::WF_ACTOR_RAY, 0u);
    EXPECT_EQ(fire.m_WeaponOrigin, Vector3(3.0f, 14.0f, -2.0f));
    EXPECT_NEAR((fire.m_WeaponDirection - Vector3(-1.0f, 0.0f, 0.0f)).GetLength(), 0.0f, 1e-6f);
    EXPECT_NEAR(fire.m_WeaponYaw.Get(), utility::Angle(Vector3(-1.0f, 0.0f, 0.0f)).Get(), 1e-6f);
    // Without a current pose the torso holds it, still a ray from the character.
    m_Npc->MarkPoseCurrent(false);
    fire.ReadState(m_Actor.get());
    EXPECT_NE(fire.m_WeaponFlags & Fire::WF_ACTOR_RAY, 0u);
    EXPECT_NE(fire.m_WeaponOrigin, Vector3(3.0f, 14.0f, -2.0f));
    EXPECT_NEAR(fire.m_WeaponOrigin.y - m_Npc->GetBaseActorState().Position.y, 15.235f, 1e-3f);
    m_Actor->m_CurrentWeapon = nullptr;
    fire.ReadState(m_Actor.get());
    EXPECT_EQ(fire.m_WeaponFlags & Fire::WF_ACTOR_RAY, 0u);
}

} // namespace
} // namespace Vesk::kavrel::ai
