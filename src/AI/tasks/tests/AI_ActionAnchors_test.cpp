// Anchor actions on a real guard: the sequence queued for an anchor by where the guard stands
// (in place, a turn, near the anchor's waypoint, a second anchor), binding while queued, and the
// use through an anchor class that answers as the test says: "completed", "await", a refusal,
// the execute phase and notifications, the end of use and a pause in use.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/tests/AI_RelationsFixture.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Action = ActionTask::Action;
constexpr float kPi = 3.14159265358979f;

struct UseData : IDynamicAnchorData
{
    uint32_t GetKind() const override { return 77; }
};

// An anchor class whose answers the test sets, recording what the task asks of it.
class ScriptedKind : public IAnchor
{
public:
    explicit ScriptedKind(uint32_t flags) : IAnchor(KIND_SCRIPT, 0x54455354) { m_Flags = flags; }

    int32_t Setup(BaseAnchor*, Actor*) override
    {
        ++setups;
        return setup;
    }
    bool Execute(BaseAnchor*, Actor*, float elapsed) override
    {
        executed.push_back(elapsed);
        return executeDone > 0 && --executeDone == 0;
    }
    bool Notify(BaseAnchor*, Actor*, float use) override
    {
        notified.push_back(use);
        return keepOnNotify;
    }
    bool Stop(BaseAnchor*, Actor*) override
    {
        ++stops;
        return true;
    }
    IDynamicAnchorData* CreateDynamicData(BaseAnchor*) override { return new UseData; }
    float GetExecuteTime(const Anchor*, const Actor*) const override { return executeTime; }
    bool NeedNotify(const Anchor*, const Actor*, float elapsed) const override { return elapsed >= 1.0f; }
    bool CanUse(const Anchor*, Actor*, float use) const override { return use < useTime; }

    int32_t setup = SETUP_OK;
    int executeDone = 0; // Execute answers true at this call
    float executeTime = 1.0f;
    bool keepOnNotify = true;
    float useTime = 1000.0f;
    int setups = 0;
    int stops = 0;
    std::vector<float> executed;
    std::vector<float> notified;
};

class AnchorTask : public ActionTask
{
public:
    using ActionTask::ActionTask;
    void DeleteThis() override { delete this; }
    void OnActionOver(int32_t kind, uint32_t value, uint32_t) override { reports.emplace_back(kind, value); }
    std::vector<std::pair<int32_t, uint32_t>> reports;
};

using Reports = std::vector<std::pair<int32_t, uint32_t>>;

class ActionAnchorsTest : public testkit::RelationsTest
{
protected:
    void SetUp() override
    {
        RelationsTest::SetUp();
        SetAITime(100.0f);
        guard = guards[0];
        Place(guard, Vector3(0.0f, 0.0f, 0.0f), -1);
        Face(guard, 0.0f); // facing -Z
        task = std::make_unique<AnchorTask>(guard, testkit::PlainDeclaration());
    }
    void TearDown() override
    {
        task.reset();
        RelationsTest::TearDown();
    }

    // An anchor of the class at the place, facing the direction, with a waypoint or none.
    Anchor* MakeAnchor(ScriptedKind* kind, const Vector3& at, const Vector3& direction, const Vector3* waypoint)
    {
        auto anchor = std::make_unique<Anchor>(kind);
        anchor->SetPosition(at);
        anchor->SetDirection(direction);
        if (waypoint != nullptr)
        {
            waypoints.push_back(std::make_unique<WayPoint>());
            waypoints.back()->m_Position = *waypoint;
            anchor->SetBoundWayPoint(waypoints.back().get());
        }
        anchorList.push_back(std::move(anchor));
        return anchorList.back().get();
    }
    const Action& Queued(uint32_t i) const { return *task->GetScheduledAction(i); }
    bool Condition(const char* name) const
    {
        const uint32_t reg = guard->GetConditions()->GetCache()->GetBoolCache().Find(name);
        return reg != VESK_INVALID && guard->GetConditions()->GetBool(reg);
    }
    void At(float seconds)
    {
        SetAITime(seconds);
        task->Update();
    }

    Actor* guard = nullptr;
    std::unique_ptr<AnchorTask> task;
    ScriptedKind turning{IAnchor::F_NEED_TURN};
    ScriptedKind plain{0};
    std::vector<std::unique_ptr<WayPoint>> waypoints;
    std::vector<std::unique_ptr<Anchor>> anchorList; // destroyed before the waypoints and classes
};

constexpr uint32_t SNAP_FLAGS =
    Action::F_HAS_TARGET_POINT | Action::F_TELEPORT | Action::F_DEPENDS_PREVIOUS | Action::F_HAS_TIME;
constexpr uint32_t TURN_FLAGS = Action::F_DEPENDS_PREVIOUS | Action::F_STOP_ON_SET_DIRECTION;
constexpr uint32_t USE_FLAGS = Action::F_STOP_ON_PAUSE | Action::F_DEPENDS_PREVIOUS | Action::F_USE_ANCHOR;
constexpr uint32_t PATH_FLAGS = Action::F_PATH | Action::F_WALK_ON_PATH_END;

// What each queued action is, read back from its record.
std::string Kinds(const ActionTask& task)
{
    std::string out;
    for (uint32_t i = 0; i < task.GetScheduleSize(); ++i)
    {
        const Action& a = *task.GetScheduledAction(i);
        const uint32_t f = a.m_dwFlags;
        out += !out.empty() ? " " : "";
        if (f == PATH_FLAGS || f == (PATH_FLAGS | Action::F_NO_WALK_ON_PATH_END))
            out += "path";
        else if (f == SNAP_FLAGS)
            out += a.m_Status->dwPolicy[BaseNPC::BODY_POLICY] == BaseNPC::BODY_POLICY_SIMPLE_ROTATION ? "snap+turn"
                                                                                                      : "snap";
        else if (f == TURN_FLAGS)
            out += "turn";
        else if (f == USE_FLAGS)
            out += "use";
        else
            out += "?" + std::to_string(f);
    }
    return out;
}

TEST_F(ActionAnchorsTest, TheSequenceFollowsWhereTheGuardStands)
{
    const Vector3 north(0.0f, 0.0f, -1.0f); // the guard's own heading
    const Vector3 east(1.0f, 0.0f, 0.0f);
    struct Case
    {
        const char* what;
        bool needTurn;
        Vector3 anchor, direction;
        bool hasWayPoint;
        Vector3 waypoint;
        const char* kinds;
    };
    const Case cases[] = {
        {"in place at a waypoint", true, {1, 0, 0}, north, true, {2, 0, 0}, "snap use"},
        {"in place without a waypoint", true, {1, 0, 0}, north, false, {}, "use"},
        {"near but turned away", true, {1, 0, 0}, east, true, {2, 0, 0}, "turn use"},
        {"turned away, the class wants no heading", false, {1, 0, 0}, east, true, {2, 0, 0}, "snap use"},
        {"too far, 2.5 from the waypoint", true, {0, 0, -10}, north, true, {0, 0, -2.5f}, "snap+turn turn use"},
        {"too far, 2.5 from the waypoint, no heading", false, {0, 0, -10}, north, true, {0, 0, -2.5f}, "snap use"},
        {"too far, 3 from the waypoint", true, {0, 0, -10}, north, true, {0, 0, -3}, "path snap+turn turn use"},
        {"too far without a waypoint", false, {0, 0, -4}, north, false, {}, "path use"},
        // Heights 30 apart count in three dimensions.
        {"below, within the radius across", false, {1, -31, 0}, north, false, {}, "path use"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        task->ResetActions();
        Anchor* anchor = MakeAnchor(c.needTurn ? &turning : &plain, c.anchor, c.direction,
                                    c.hasWayPoint ? &c.waypoint : nullptr);
        ASSERT_TRUE(task->AddAnchorActions(anchor, -1, -1));
        EXPECT_EQ(Kinds(*task), c.kinds);
        const Action& use = Queued(task->GetScheduleSize() - 1);
        EXPECT_EQ(use.m_pAnchor, anchor);
        EXPECT_NEAR(use.m_Status->fBodyAngle, ActionTask::DirectionAngle(c.direction), 1e-6f);
        EXPECT_EQ(use.m_Status->dwStatusKind, uint32_t(BaseNPC::STATUS_STAND));
        EXPECT_TRUE(anchor->IsBinded());
        EXPECT_TRUE(task->IsAnchorBound(anchor));
        for (uint32_t i = 0; i < task->GetScheduleSize(); ++i)
        {
            const Action& a = Queued(i);
            if (a.m_dwFlags == SNAP_FLAGS)
            {
                EXPECT_FLOAT_EQ(a.m_Time, 0.035f);
                EXPECT_EQ(a.GetPosition().z, c.anchor.z) << "the snap lands on the anchor";
            }
            if ((a.m_dwFlags & Action::F_USE_PATH) != 0)
            {
                EXPECT_EQ(a.GetPosition().z, c.hasWayPoint ? c.waypoint.z : c.anchor.z)
                    << "the walk ends at the waypoint, or at the anchor without one";
            }
        }
    }
    task->ResetActions();

    // A fire point's walk does not walk on at the path's end.
    Anchor* firePoint = MakeAnchor(&plain, Vector3(0, 0, -8), north, nullptr);
    firePoint->SetFlags(firePoint->GetFlags() | BaseAnchor::F_FIRE_POINT);
    ASSERT_TRUE(task->AddAnchorActions(firePoint, -1, -1));
    EXPECT_EQ(Queued(0).m_dwFlags, PATH_FLAGS | Action::F_NO_WALK_ON_PATH_END);
    task->ResetActions();
}

TEST_F(ActionAnchorsTest, ASecondAnchorAlwaysGetsItsWalkSnapAndTurn)
{
    const Vector3 north(0.0f, 0.0f, -1.0f);
    const Vector3 far(0.0f, 0.0f, -20.0f);
    Anchor* first = MakeAnchor(&plain, Vector3(1, 0, 0), north, nullptr);
    Anchor* second = MakeAnchor(&plain, Vector3(1, 0, 0), north, &far);
    Anchor* third = MakeAnchor(&plain, Vector3(0, 0, -1), north, &north);
    ASSERT_TRUE(task->AddAnchorActions(first, -1, -1));
    EXPECT_EQ(Kinds(*task), "use");
    // Standing in place of the second, the guard still walks to its waypoint, 20 away.
    ASSERT_TRUE(task->AddAnchorActions(second, -1, int32_t(BaseNPC::BODY_POLICY_MOVEMENT_FIRING)));
    EXPECT_EQ(Kinds(*task), "use path snap+turn turn use");
    const Action& walk = Queued(1);
    EXPECT_EQ(walk.m_Status->dwPolicy[BaseNPC::MOVE_POLICY], BaseNPC::MOVE_POLICY_WALK) << "no move policy given";
    EXPECT_EQ(walk.m_Status->dwPolicy[BaseNPC::BODY_POLICY], BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
    // The third's waypoint is 1 away: no walk.
    ASSERT_TRUE(task->AddAnchorActions(third, int32_t(BaseNPC::MOVE_POLICY_RUN), -1));
    EXPECT_EQ(Kinds(*task), "use path snap+turn turn use snap+turn turn use");
    EXPECT_EQ(task->GetNumBoundAnchors(), 3u);

    ASSERT_TRUE(task->AddAnchorActions(first, -1, -1));
    EXPECT_EQ(task->GetNumBoundAnchors(), 3u) << "an anchor is bound once, however often it is queued";
    task->ResetActions();
    EXPECT_EQ(task->GetNumBoundAnchors(), 0u);
    EXPECT_FALSE(first->IsBinded());
    EXPECT_FALSE(second->IsBinded());
}

TEST_F(ActionAnchorsTest, AnAnchorHeldByAnotherUserStaysHis)
{
    Anchor* anchor = MakeAnchor(&plain, Vector3(1, 0, 0), Vector3(0, 0, -1), nullptr);
    anchor->SetFlags(anchor->GetFlags() | BaseAnchor::F_BINDED);
    ::Vesk::test::LogLines log;
    ASSERT_TRUE(task->AddAnchorActions(anchor, -1, -1));
    EXPECT_TRUE(log.Contains("WARNING: Assertion failed! (pnt->IsBinded() == false)"));
    EXPECT_EQ(task->GetNumBoundAnchors(), 0u);
    plain.useTime = 0.0f;
    At(100.0f);
    EXPECT_EQ(task->reports, (Reports{{2, 0}, {1, 1}}));
    EXPECT_TRUE(anchor->IsBinded()) << "the task frees only what it bound";

    // While the other user is at it (his data in the anchor's slot), the use fails as a missing
    // anchor would, and his data stays.
    task->reports.clear();
    UseData his;
    anchor->SetDynamicData(&his);
    ASSERT_TRUE(task->AddAnchorActions(anchor, -1, -1));
    At(101.0f);
    EXPECT_EQ(task->reports, (Reports{{2, 0}, {1, 0}}));
    EXPECT_EQ(anchor->GetDynamicData(), &his);
    EXPECT_EQ(plain.setups, 1) << "the class was not asked again";
    anchor->SetDynamicData(nullptr);
    anchor->SetFlags(anchor->GetFlags() & ~uint32_t(BaseAnchor::F_BINDED));

    // Data an earlier use left on an anchor the task binds itself is nobody's: it gives way to
    // the new use's own.
    task->reports.clear();
    auto* stale = new UseData;
    anchor->SetDynamicData(stale);
    ASSERT_TRUE(task->AddAnchorActions(anchor, -1, -1));
    EXPECT_EQ(task->GetNumBoundAnchors(), 1u);
    At(102.0f);
    EXPECT_EQ(task->reports, (Reports{{2, 0}, {1, 1}}));
    EXPECT_EQ(plain.setups, 2);
    EXPECT_EQ(anchor->GetDynamicData(), nullptr);
}

TEST_F(ActionAnchorsTest, SetupAnswersCompletedAwaitAndFailed)
{
    Anchor* anchor = MakeAnchor(&plain, Vector3(1, 0, 0), Vector3(0, 0, -1), nullptr);

    // "completed": the use is over at once and successfully; nothing was set up to stop.
    plain.setup = IAnchorInterface::SETUP_COMPLETED;
    ASSERT_TRUE(task->AddAnchorActions(anchor, -1, -1));
    At(100.0f);
    EXPECT_EQ(task->reports, (Reports{{2, 0}, {1, 1}}));
    EXPECT_EQ(plain.stops, 0);
    EXPECT_FALSE(anchor->IsBinded());
    EXPECT_EQ(anchor->GetDynamicData(), nullptr) << "the use's data went with it";

    // "await": asked again every step, with no time limit, until it answers ok.
    task->reports.clear();
    plain.setups = 0;
    plain.setup = IAnchorInterface::SETUP_AWAIT;
    ASSERT_TRUE(task->AddAnchorActions(anchor, -1, -1));
    for (float t = 100.0f; t < 101.0f; t += 0.25f)
        At(t);
    EXPECT_EQ(plain.setups, 4);
    EXPECT_TRUE(task->reports.empty());
    ASSERT_NE(task->GetActiveAction(), nullptr);
    EXPECT_NE(anchor->GetDynamicData(), nullptr);
    EXPECT_EQ(anchor->GetDynamicData(), task->GetActiveAction()->m_AnchorData);
    EXPECT_FALSE(Condition("ACTOR_USE_ANCHOR"));
    plain.setup = IAnchorInterface::SETUP_OK;
    At(101.0f);
    EXPECT_TRUE(Condition("ACTOR_USE_ANCHOR"));
    EXPECT_TRUE(task->reports.empty());
    task->Stop();
    EXPECT_EQ(plain.stops, 1);
    EXPECT_FALSE(Condition("ACTOR_USE_ANCHOR"));

    // "failed" at every attempt: the action fails once 0.1 s have gone by.
    task->reports.clear();
    plain.setup = IAnchorInterface::SETUP_FAILED;
    ASSERT_TRUE(task->AddAnchorActions(anchor, -1, -1));
    At(102.0f);
    At(102.05f);
    EXPECT_TRUE(task->reports.empty());
    At(102.2f);
    EXPECT_EQ(task->reports, (Reports{{2, 0}, {1, 0}}));
    EXPECT_FALSE(anchor->IsBinded());
}

TEST_F(ActionAnchorsTest, AFirePointsUseHoldsBothConditions)
{
    Anchor* firePoint = MakeAnchor(&plain, Vector3(1, 0, 0), Vector3(0, 0, -1), nullptr);
    firePoint->SetFlags(firePoint->GetFlags() | BaseAnchor::F_FIRE_POINT);
    ASSERT_TRUE(task->AddAnchorActions(firePoint, -1, -1));
    At(100.0f);
    EXPECT_TRUE(Condition("ACTOR_USE_ANCHOR"));
    EXPECT_TRUE(Condition("ACTOR_USE_FIRE_POINT"));
    task->Stop();
    EXPECT_FALSE(Condition("ACTOR_USE_ANCHOR"));
    EXPECT_FALSE(Condition("ACTOR_USE_FIRE_POINT"));

    // The end of an anchor's use that is no fire point leaves the fire point's condition as it is
    // (the task's own stop clears both).
    Anchor* bench = MakeAnchor(&plain, Vector3(1, 0, 0), Vector3(0, 0, -1), nullptr);
    guard->GetConditions()->SetBool("ACTOR_USE_FIRE_POINT", VESK_INVALID, true);
    plain.useTime = 0.5f;
    ASSERT_TRUE(task->AddAnchorActions(bench, -1, -1));
    At(101.0f);
    EXPECT_TRUE(Condition("ACTOR_USE_ANCHOR"));
    At(102.0f);
    EXPECT_FALSE(Condition("ACTOR_USE_ANCHOR")) << "its use is over";
    EXPECT_TRUE(Condition("ACTOR_USE_FIRE_POINT"));
}

TEST_F(ActionAnchorsTest, TheUseCycleLeavesTheExecutePhaseOutOfTheUseTime)
{
    ScriptedKind kind(IAnchor::F_EXECUTE | IAnchor::F_NOTIFY);
    kind.executeDone = 2;
    kind.useTime = 3.0f;
    Anchor* anchor = MakeAnchor(&kind, Vector3(1, 0, 0), Vector3(0, 0, -1), nullptr);
    ASSERT_TRUE(task->AddAnchorActions(anchor, -1, -1));
    At(100.0f);
    EXPECT_TRUE(Condition("ACTOR_USE_ANCHOR"));
    EXPECT_TRUE(kind.executed.empty()) << "the execute time has not passed";
    At(101.5f); // Execute is asked, answers false: the execute phase starts
    At(102.5f); // it answers true a second on
    EXPECT_EQ(kind.executed, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_TRUE(task->reports.empty());
    At(104.4f); // used 3.4 s of which 1 s was the execute phase
    ASSERT_EQ(kind.notified.size(), 3u);
    EXPECT_FLOAT_EQ(kind.notified[0], 1.5f);
    EXPECT_FLOAT_EQ(kind.notified[1], 1.5f);
    EXPECT_NEAR(kind.notified[2], 3.4f, 1e-4f);
    EXPECT_EQ(kind.executed.size(), 2u) << "a finished execute phase is not asked again";
    EXPECT_EQ(task->reports, (Reports{{2, 0}, {1, 1}})) << "the use is over when the class says so";
    EXPECT_EQ(kind.stops, 1);
    EXPECT_FALSE(Condition("ACTOR_USE_ANCHOR"));
    EXPECT_FALSE(anchor->IsBinded());
    EXPECT_EQ(anchor->GetDynamicData(), nullptr);
}

TEST_F(ActionAnchorsTest, ANotificationAnsweredFalseOrAPauseEndsTheUse)
{
    ScriptedKind kind(IAnchor::F_NOTIFY);
    Anchor* anchor = MakeAnchor(&kind, Vector3(1, 0, 0), Vector3(0, 0, -1), nullptr);
    kind.keepOnNotify = false;
    ASSERT_TRUE(task->AddAnchorActions(anchor, -1, -1));
    At(100.0f);
    At(100.9f);
    EXPECT_TRUE(task->reports.empty());
    At(101.0f);
    EXPECT_EQ(task->reports, (Reports{{2, 0}, {1, 1}}));
    EXPECT_EQ(kind.stops, 1);

    // A pause while in use ends it successfully and stops the anchor.
    task->reports.clear();
    kind.keepOnNotify = true;
    ASSERT_TRUE(task->AddAnchorActions(anchor, -1, -1));
    At(102.0f);
    ASSERT_NE(task->GetActiveAction(), nullptr);
    EXPECT_TRUE(Condition("ACTOR_USE_ANCHOR"));
    task->Pause();
    EXPECT_EQ(task->reports, (Reports{{2, 0}, {1, 1}}));
    EXPECT_EQ(kind.stops, 2);
    EXPECT_FALSE(Condition("ACTOR_USE_ANCHOR"));
    EXPECT_FALSE(anchor->IsBinded());
}

TEST_F(ActionAnchorsTest, AnActionTextThatDoesNotParseQueuesNothing)
{
    ::Vesk::test::LogLines log;
    EXPECT_EQ(task->AddAction("id{1}; xyz{2}"), ActionTask::ADD_PARSE_FAILED);
    EXPECT_TRUE(log.Contains("Error: Can't parse string: id{1}; xyz{2}"));
    EXPECT_EQ(task->AddAction("id{2}; tprg{8}"), 17);
    EXPECT_EQ(task->AddAction("id{3}; path{1, 2}"), 17);
    EXPECT_EQ(task->GetScheduleSize(), 0u);
    EXPECT_EQ(task->AddAction("id{4}; st{0.5}"), 0);
    EXPECT_EQ(task->GetScheduleSize(), 1u);
    EXPECT_EQ(Queued(0).m_Id, 4u);
}

} // namespace
} // namespace Vesk::kavrel::ai
