// "AI.Select" from Lua on four guards of a started level AI: each key's condition, the orders,
// first, last and count, queries from a point, and the door kind over the Space's doors.
#include <gtest/gtest.h>

#include <string>

#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/navigation/AI_Space.h"
#include "AI/perception/AI_ZoneManager.h"
#include "AI/tests/AI_ActorScriptFixture.h"
#include "AI/foundation/ai_common.h"

namespace Vesk::kavrel::ai
{
namespace
{

using testkit::ActorAccess;

// Guards a and b in room 1, c (asleep, in the guards' uniform) and d (dead) in room 2, along
// the x axis at 0, 10, 50 and 30.
class AISelect : public testkit::ActorScriptTest
{
protected:
    void SetUp() override
    {
        ActorScriptTest::SetUp();
        if (HasFatalFailure())
            return;
        ActorAccess::Place(m_Guards[0], Vector3(0, 0, 0), 1);
        ActorAccess::Place(m_Guards[1], Vector3(10, 0, 0), 1);
        ActorAccess::Place(m_Guards[2], Vector3(50, 0, 0), 2);
        ActorAccess::Place(m_Guards[3], Vector3(30, 0, 0), 2);
        ActorAccess::SetFlag(m_Guards[2], Actor::F_SLEEPING, true);
        ActorAccess::Kill(m_Guards[3]);
        const ZoneManager* zones = m_Manager->GetComponent<ZoneManager>();
        ASSERT_NE(zones, nullptr);
        ASSERT_GE(zones->GetFormId("GuardUniform"), 0);
        m_Guards[2]->SetForm(zones->GetFormId("GuardUniform"));
        m_Host->RunString("function uids(t)\n"
                          "  if type(t) != 'table' then return tostring(t) end\n"
                          "  local s, i = '', 1\n"
                          "  while t[i] do s = s .. AI.GetUID(t[i]) .. ' '; i = i + 1 end\n"
                          "  return s\n"
                          "end",
                          false);
    }
    // The guards' ids ("GRD1 GRD2 ") or the count the query selects.
    std::string Select(const std::string& origin, const std::string& query)
    {
        return Run("g = uids(AI.Select(" + origin + ", '" + query + "'))");
    }
};

TEST_F(AISelect, EachKeyFromAParent)
{
    struct Case
    {
        const char* query;
        const char* selected;
    };
    const Case cases[] = {
        {"", "GRD1 GRD2 "},                 // the living, the parent left out
        {"alive=false", "GRD3 "},           // only the dead
        {"alive=maybe", "GRD1 GRD2 GRD3 "}, // no condition
        {"ignoreParent=false", "GRD0 GRD1 GRD2 "},
        {"oneroom=true", "GRD1 "},
        {"oneroom=false", "GRD2 "},
        {"sleep=true", "GRD2 "}, // each candidate's own flag
        {"sleep=false", "GRD1 "},
        {"guard=true", "GRD2 "}, // actors without a form are left out
        {"guard=false", ""},
        {"form=PlayerClothes", "GRD1 "}, // actors without a form remain
        {"attention=ATTENTION_RELAX", "GRD1 GRD2 "},
        {"attention=ATTENTION_ALARM", ""},
        {"attention=CALM", ""}, // an unknown level keeps none
        {"task=TASK_LOOK", ""}, // empty schedules are left out
        {"default=false", ""},
        {"relaxed=false", ""},
        {"count=true", "2"},
        {"count=TRUE", "GRD1 GRD2 "}, // the count takes the exact word
        {"first=TRUE", "GRD1 "},
        {"last=true", "GRD2 "},
        {"first=true, last=true", "GRD1 "},
        {"alive=false, count=true", "1"},
        {"order_by=distance, alive=maybe", "GRD1 GRD3 GRD2 "},
        {"order_by=distance, alive=maybe, last=true", "GRD2 "},
        {"order_by=path_distance", "GRD1 GRD2 "}, // no waypoint for the parent: candidate order
        {"tactical_group=true", ""},              // a has no neighbours yet
        {"no_such_key=1", "GRD1 GRD2 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Select("guard_a", c.query), c.selected) << c.query << m_Out.All();

    // Distances from a parent away from the origin: b at 10 has a at 10, d at 20 and c at 40.
    EXPECT_EQ(Select("guard_b", "order_by=distance, alive=maybe"), "GRD0 GRD3 GRD2 ");
    // The tactical group's members are the candidates (the parent's neighbours only).
    m_Guards[0]->GetTacticalData()->AddNeighbour(m_Guards[2], 5.0f);
    m_Guards[0]->GetTacticalData()->AddNeighbour(m_Guards[3], 5.0f);
    EXPECT_EQ(Select("guard_a", "TACTICAL_GROUP=true, alive=maybe"), "GRD2 GRD3 ");
    EXPECT_EQ(Select("guard_a", "tactical_group=TRUE"), "GRD1 GRD2 "); // the value takes the exact word
}

TEST_F(AISelect, DisabledActorsAndTasks)
{
    ActorAccess::SetFlag(m_Guards[1], Actor::F_DISABLED, true);
    EXPECT_EQ(Select("guard_a", "active=false"), "GRD2 ");
    EXPECT_EQ(Select("guard_a", "active=true"), "GRD2 ");
    EXPECT_EQ(Select("guard_a", "active=any"), "GRD1 GRD2 ");
    ActorAccess::SetFlag(m_Guards[1], Actor::F_DISABLED, false);

    auto* look = Start(m_Guards[1], "TASK_LOOK");
    auto* guard = Start(m_Guards[2], "TASK_GUARD");
    ASSERT_NE(look, nullptr);
    ASSERT_NE(guard, nullptr);
    guard->state = "Watch";
    look->isDefault = true;
    EXPECT_EQ(Select("guard_a", "task=TASK_LOOK"), "GRD1 ");
    EXPECT_EQ(Select("guard_a", "task_state=Watch"), "GRD2 ");
    EXPECT_EQ(Select("guard_a", "default=true"), "GRD1 ");
    EXPECT_EQ(Select("guard_a", "default=false"), "GRD2 ");
    EXPECT_EQ(Select("guard_a", "important=true"), "");
    EXPECT_EQ(Select("guard_a", "relaxed=true"), "GRD2 "); // TASK_GUARD is relaxed, its guard calm
    EXPECT_EQ(Select("guard_a", "relaxed=no"), "GRD1 ");
    m_Guards[2]->ChangeAttention(ATTENTION_GUARDER, SOURCE_DIRTY);
    EXPECT_EQ(Select("guard_a", "relaxed=true"), "");
    EXPECT_EQ(Select("guard_a", "attention=ATTENTION_GUARDER"), "GRD2 ");
}

TEST_F(AISelect, FromAPoint)
{
    // Conditions that compare with a parent select nothing from a point, with a warning.
    for (const char* query : {"oneroom=true", "trace=false", "sleep=true"})
    {
        EXPECT_EQ(Select("{x = 0, y = 0, z = 0}", query), "") << query;
        EXPECT_TRUE(Logged("parent != NULL")) << query;
    }
    // No parent to leave out; distances from the point.
    EXPECT_EQ(Select("{x = 60, y = 0, z = 0}", "order_by=distance"), "GRD2 GRD1 GRD0 ");
    EXPECT_EQ(Select("{x = 0, y = 0, z = 0}", "tactical_group=true"), "");
    // The kind compares without regard to case; an unknown one answers nothing.
    EXPECT_EQ(Run("g = AI.Select(guard_a, 'NPC', 'count=true')"), "2");
    EXPECT_EQ(Run("g = tostring(AI.Select(guard_a, 'vehicle', 'count=true'))"), "nil");
    EXPECT_EQ(Run("g = tostring(AI.Select(guard_a, 'door', 'opened=true'))"), "nil"); // no radius
    EXPECT_EQ(Run("g = tostring(AI.Select(guard_a))"), "nil");
}

TEST_F(AISelect, DoorsByTheirFlags)
{
    Space* space = m_Manager->GetComponent<Space>();
    ASSERT_NE(space, nullptr);
    Door doors[6];
    const uint32_t flags[6] = {
        Door::DOOR_OPEN, Door::DOOR_CLOSED, Door::DOOR_OPEN | Door::DOOR_CLOSED, 0, Door::DOOR_OPEN, 0};
    // The fifth is out of reach; the sixth lies just below the guard's feet, inside the box's
    // 15 units of height.
    const float xs[6] = {5, -5, 8, 3, 80, 2};
    const float ys[6] = {0, 0, 0, 0, 0, -10};
    int32_t nodes[6];
    for (int i = 0; i < 6; ++i)
    {
        doors[i].m_Flags = flags[i];
        doors[i].m_Position = Vector3(xs[i], 0, 0);
        doors[i].m_Box = Box3{{xs[i] - 1, ys[i], -1}, {xs[i] + 1, ys[i] + 8, 1}};
        nodes[i] = space->InsertDoor(&doors[i], doors[i].m_Box);
    }
    auto count = [&](const char* query)
    {
        return Run(std::string("local t = AI.Select(guard_a, 'door', '") + query +
                   "')\n local n = 0\n while t[n + 1] do n = n + 1 end\n g = n");
    };
    EXPECT_EQ(count("radius=20"), "5");
    EXPECT_EQ(count("radius=20, opened=true"), "2");
    EXPECT_EQ(count("radius=20, opened=false"), "3");
    EXPECT_EQ(count("radius=20, closed=true"), "2");
    EXPECT_EQ(count("radius=20, opened=true, closed=true"), "1");
    EXPECT_EQ(count("radius=20, opened=TRUE"), "5"); // the door keys take the exact words
    EXPECT_EQ(count("radius=100.5"), "6");
    for (int i = 0; i < 6; ++i)
        space->RemoveDoor(&doors[i], nodes[i]);
}

} // namespace
} // namespace Vesk::kavrel::ai
