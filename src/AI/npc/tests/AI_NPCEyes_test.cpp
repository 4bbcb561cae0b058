// Where an NPC's eyes are: the senses look from the head state that reading the character
// leaves. A character whose pose is not current for this frame (no world pass animated it) still
// has its NPC's eyes where it stands and its look along its heading, frame after frame.
#include <gtest/gtest.h>

#include <cmath>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/characters/BaseCombatActor.h"
#include "World/INode.h"

namespace Vesk::kavrel::ai
{
namespace
{

class NPCEyesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAITime(50.0f);
        m_Character.m_Node = new INode();
    }
    void TearDown() override
    {
        delete m_Character.m_Node;
        m_Character.m_Node = nullptr;
        SetAITime(0.0f);
    }
    void Put(const Vector3& at, float heading, int32_t stand)
    {
        m_Character.m_Node->m_LocalMatrix.SetTranslationPart(at);
        m_Character.m_Angle = heading;
        m_Character.m_StandType = stand;
    }

    Manager m_Manager;
    BaseCombatActor m_Character;
};

TEST_F(NPCEyesTest, TheEyesFollowACharacterWhosePoseIsNotCurrent)
{
    ASSERT_FALSE(m_Character.IsWorldMarked());
    NPC npc(&m_Manager, &m_Character);
    struct Case
    {
        const char* what;
        Vector3 at;
        float heading;
        int32_t stand;
        float eyeHeight;
    };
    const Case cases[] = {
        {"standing away from the origin", Vector3(40.0f, 0.5f, -20.0f), 1.0f, STAND_STAND, 17.0f},
        {"a few steps on, turned", Vector3(46.0f, 0.5f, -12.0f), -2.0f, STAND_STAND, 17.0f},
        {"crouched", Vector3(46.0f, 0.5f, -12.0f), 0.5f, STAND_CROUCH, 12.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Put(c.at, c.heading, c.stand);
        npc.ReadActorState();
        const BaseNPC::Head::HeadState& eye = npc.GetHead().m_HeadState;
        EXPECT_FLOAT_EQ(eye.Position.x, c.at.x);
        EXPECT_FLOAT_EQ(eye.Position.y, c.at.y + c.eyeHeight);
        EXPECT_FLOAT_EQ(eye.Position.z, c.at.z);
        EXPECT_EQ(npc.GetSightPoint(), eye.Position);
        // The head has not turned away from the body: it looks along the heading.
        EXPECT_NEAR(std::remainder(eye.Yaw.Get() - npc.GetBody().m_BodyAngle.Get(), 6.2831853f), 0.0f, 1e-5f);
        EXPECT_NEAR(std::remainder(eye.Yaw.Get() - c.heading, 6.2831853f), 0.0f, 1e-5f);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
