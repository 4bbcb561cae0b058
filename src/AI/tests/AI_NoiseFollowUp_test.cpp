// A second noise after a look around, on a real guard of a started level AI in a yard of
// waypoints, with the sounds stored as his senses store them: the newest noise is the best
// interesting point; a look-around that a newer task ends hands its point over (the point
// investigated, the interesting points forgotten); and after the look a noise near the
// investigated point is nothing new until that point is forgotten, when it sends him to
// investigate.
#include <gtest/gtest.h>

#include "AI/actors/AI_KavrelMemory.h"
#include "AI/tasks/combat/AI_TaskInvestigatePoint.h"
#include "AI/tasks/combat/AI_TaskLookAround.h"
#include "AI/tasks/AI_TaskPointMemory.h"
#include "AI/tests/AI_LookTaskFixture.h"

namespace Vesk::kavrel::ai
{
namespace
{

using namespace looktest;

class NoiseFollowUpTest : public LookTaskTest
{
protected:
    void SetUp() override
    {
        LookTaskTest::SetUp();
        m_Look = Declare("TASK_LOOK", INT_TASK_LOOK_AROUND, 2);
        m_Investigate = Declare("TASK_PATROL", INT_TASK_INVESTIGATE_POINT, 4);
        m_Guard = m_Guards[0];
    }
    // A plain noise heard at the point, as the guard's hearing stores it.
    void Hear(const Vector3& at) { Remember(m_Guard, MEMORY_SOUND, at, 0); }
    const Vector3* Interesting() const { return pointmemory::InterestingPoint(m_Guard); }
    // The look around the heard point, run until it ends (at most 15 s); the guard's body turns
    // as the task asks.
    void LookUntilOver()
    {
        TaskLookAround* look = Start<TaskLookAround>(m_Guard, m_Look);
        ASSERT_NE(look, nullptr);
        const Transcript t = Run(m_Guard, 15.0f, [&](float) {
            if (m_Guard->GetCurrentTask() == look)
                NpcAccess::Face(m_Guard, look->GetLookAngle().Get());
        });
        ASSERT_FALSE(t.empty());
        ASSERT_EQ(t.back().second, "END") << Text(t);
    }

    TaskDeclaration* m_Look = nullptr;
    TaskDeclaration* m_Investigate = nullptr;
    Actor* m_Guard = nullptr;
};

const Vector3 BEHIND{0.0f, 0.0f, 2.5f};
const Vector3 ACROSS{6.0f, 0.0f, 0.0f};

TEST_F(NoiseFollowUpTest, TheNewestNoiseIsTheBestPointButANewerTaskTakesItOverFromTheLook)
{
    Hear(BEHIND);
    ASSERT_NE(Interesting(), nullptr);
    TaskLookAround* look = Start<TaskLookAround>(m_Guard, m_Look);
    ASSERT_NE(look, nullptr);
    Run(m_Guard, 3.0f);
    Hear(ACROSS);
    ASSERT_NE(Interesting(), nullptr);
    EXPECT_EQ(*Interesting(), ACROSS) << "the newest noise is the best point";

    // An investigation started over the look: the look ends and hands its point over, so nothing
    // interesting is left for the investigation, which fails on its first think.
    TaskInvestigatePoint* go = Start<TaskInvestigatePoint>(m_Guard, m_Investigate);
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(Interesting(), nullptr);
    const Transcript t = Run(m_Guard, 1.0f);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.front().second, "END") << Text(t);
    EXPECT_LE(t.front().first, TaskInvestigatePoint::THINK_INTERVAL + LookTaskTest::STEP) << Text(t);
    const TaskSchedule::FinishedTask* done = Finished(m_Guard, m_Investigate->m_TaskReg);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->Result, 1u) << "failed";
}

TEST_F(NoiseFollowUpTest, AfterTheLookANearNoiseIsNothingNewUntilTheInvestigatedPointIsForgotten)
{
    Hear(BEHIND);
    LookUntilOver();
    EXPECT_EQ(Interesting(), nullptr);
    EXPECT_EQ(Count(m_Guard, MEMORY_INVESTIGATED_POINT), 1u);

    struct Case
    {
        const char* what;
        float wait;
        Vector3 noise;
        bool interesting;
    };
    // The look keeps its point investigated for 10 s; the noises come after the waits, in turn.
    const Case cases[] = {
        {"across the hall at once", 0.5f, ACROSS, false},
        {"41 away at once", 0.0f, {0.0f, 0.0f, 43.5f}, true},
        {"across the hall once the point is forgotten", TaskLookAround::INVESTIGATED_KEEP_TIME + 1.0f, ACROSS, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Forget(m_Guard, MEMORY_INTERESTING_POINT);
        Run(m_Guard, c.wait);
        Hear(c.noise);
        EXPECT_EQ(Interesting() != nullptr, c.interesting);
    }
    // The point across the hall is then investigated: the guard walks there.
    ASSERT_NE(Interesting(), nullptr);
    EXPECT_EQ(*Interesting(), ACROSS);
    TaskInvestigatePoint* go = Start<TaskInvestigatePoint>(m_Guard, m_Investigate);
    ASSERT_NE(go, nullptr);
    const Transcript t = Run(m_Guard, 1.0f);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.front().second, "STATE_INVESTIGATE_SOUND") << Text(t);
    EXPECT_EQ(go->GetPoint(), ACROSS);
}

} // namespace
} // namespace Vesk::kavrel::ai
