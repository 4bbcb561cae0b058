// The navigation service's free space factor of a point on the real manager with a writer-made
// waypoint: a point a hair outside a free box, whose search box's centre rounds back onto the
// box's edge, is not measured against that box.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_Space.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "support/FatalTrap.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

class NavigateFreeSpaceTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        manager = std::make_unique<Manager>(&factory);
        ASSERT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<Space>()->SetBounds(Box3{{-2000, -100, -2000}, {2000, 500, 2000}});
        // Waypoints at 0 and 100, free boxes 10 either side across the ground.
        waypointchunk::Graph g;
        g.Add(0, {0.0f, 0.0f, 0.0f}, 10.0f);
        g.Add(0, {100.0f, 0.0f, 0.0f}, 10.0f);
        g.Both(0, 1);
        test::MemoryLoad body(waypointchunk::Body(g.Build()));
        ASSERT_TRUE(manager->LoadWayPoints(&body, nullptr));
        navigate = manager->GetComponent<NavigateService>();
        ASSERT_NE(navigate, nullptr);
        origin = navigate->FindNearestWayPoint(Vector3(0.0f, 0.0f, 0.0f), 0);
        ASSERT_NE(origin, nullptr);
    }
    void TearDown() override
    {
        manager.reset();
        AIDataTest::TearDown();
    }

    ComponentFactory factory;
    std::unique_ptr<Manager> manager;
    NavigateService* navigate = nullptr;
    const WayPoint* origin = nullptr;
};

TEST_F(NavigateFreeSpaceTest, APointJustOutsideAFreeBoxIsNotMeasuredAgainstIt)
{
    const float edge = origin->m_FreeBox.max.x;
    ASSERT_FLOAT_EQ(edge, 10.0f);
    const float beyond = std::nextafter(edge, 11.0f);
    // The search box round the point is centred back on the edge.
    ASSERT_EQ(((beyond - 30.0f) + (beyond + 30.0f)) * 0.5f, edge);
    struct Case
    {
        const char* what;
        Vector3 point;
        float expected;
    };
    const Case cases[] = {
        {"inside", {5.0f, 0.0f, 0.0f}, origin->GetFreeSpaceFactor(Vector3(5.0f, 0.0f, 0.0f))},
        {"on the edge", {edge, 0.0f, 0.0f}, origin->GetFreeSpaceFactor(Vector3(edge, 0.0f, 0.0f))},
        {"a hair beyond: the nearest waypoint's own", {beyond, 0.0f, 0.0f},
         origin->GetFreeSpaceFactor(origin->GetPosition())},
        {"far from every box", {50.0f, 0.0f, 0.0f}, origin->GetFreeSpaceFactor(origin->GetPosition())},
    };
    ::Vesk::test::FatalTrap trap;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        float factor = -1.0f;
        EXPECT_NO_THROW(factor = navigate->GetFreeSpaceFactor(c.point));
        EXPECT_FLOAT_EQ(factor, c.expected);
    }
    EXPECT_EQ(trap.Count(), 0) << trap.LastMessage();
}

} // namespace
} // namespace Vesk::kavrel::ai
