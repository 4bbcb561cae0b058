// The navigation tests with real actors: an asker's own bodies (a player's NPC body, an NPC's
// controlling player) never refuse it, and the points other NPCs are heading for refuse a place.
#include <gtest/gtest.h>

#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tests/AI_BodyAlertFixture.h"

namespace Vesk::kavrel::ai::bodytest
{
namespace
{

using N = NavigateService;

// Reaches an object's space box.
struct ObjectBox : Object
{
    static Box3 Object::*Box() { return &ObjectBox::m_Box; }
};

class NavigateActors : public BodyAlertWorld
{
protected:
    void TearDown() override
    {
        for (auto& [npc, node] : indexed)
            Index()->RemoveNpc(npc, node);
        indexed.clear();
        BodyAlertWorld::TearDown();
    }
    ai::Space* Index() { return manager->GetComponent<ai::Space>(); }
    N& Nav() { return *manager->GetComponent<N>(); }
    // A guard standing at the point, 6 wide and 18 high, in the space index.
    Actor* Standing(const Vector3& at)
    {
        Actor* guard = Guard(at);
        if (guard == nullptr)
            return nullptr;
        guard->*ObjectBox::Box() = Box3{at - Vector3(3.0f, 0.0f, 3.0f), at + Vector3(3.0f, 18.0f, 3.0f)};
        indexed.push_back({guard, Index()->InsertNpc(guard)});
        return guard;
    }
    std::vector<std::pair<Object*, int32_t>> indexed;
};

TEST_F(NavigateActors, AnAskersOwnBodiesNeverRefuseIt)
{
    // The player's character drives a guard: the player and his NPC body stand at one place.
    const Vector3 at{0, 0, 0};
    Actor* body = Standing(at);
    ASSERT_NE(body, nullptr);
    manager->AddPlayer(body->GetClientActor(), nullptr, false, false);
    Player* player = manager->FindPlayer(body->GetClientActor());
    ASSERT_NE(player, nullptr);
    Place(player, at);
    Actor* other = Standing({400, 0, 400});
    ASSERT_NE(other, nullptr);
    const uint32_t npcs = N::USE_MOVING_ACTORS | N::USE_STATIC_ACTORS;
    struct Case
    {
        const char* what;
        Object* asker;
        uint32_t method;
        bool free;
        uint32_t reason;
    };
    const Case cases[] = {
        {"nobody asking: the body refuses", nullptr, npcs, false, npcs},
        {"nobody asking: the player refuses", nullptr, N::USE_PLAYERS, false, N::USE_PLAYERS},
        {"the player: his NPC body does not", player, npcs, true, 0},
        {"the player: nor he himself", player, N::USE_PLAYERS, true, 0},
        {"the body: itself does not", body, npcs, true, 0},
        {"the body: nor its controlling player", body, N::USE_PLAYERS, true, 0},
        {"another NPC: the body refuses", other, npcs, false, npcs},
        {"another NPC: the player refuses", other, N::USE_PLAYERS, false, N::USE_PLAYERS},
    };
    for (const Case& c : cases)
    {
        NavigateInfo point;
        point.pAsker = c.asker;
        EXPECT_EQ(Nav().CheckPoint(at, c.method, &point), c.free) << c.what;
        EXPECT_EQ(point.dwReason, c.reason) << c.what;
        NavigateInfo way;
        way.pAsker = c.asker;
        EXPECT_EQ(Nav().IsSimpleWay({-20, 0, 0}, {20, 0, 0}, c.method, &way), c.free) << c.what;
        EXPECT_EQ(way.dwReason, c.reason) << c.what;
    }
    manager->RemovePlayer(body->GetClientActor());
}

TEST_F(NavigateActors, APointAnotherNpcIsHeadingForIsTaken)
{
    // The walker stands at the origin; his newest path request ends at the goal. His box is 6
    // wide: the goal refuses points within 6 of it across the ground whose height plus 5 lies
    // within the 18 above it.
    Actor* walker = Standing({0, 0, 0});
    ASSERT_NE(walker, nullptr);
    const Vector3 goal{100, 10, 0};
    PathManager& paths = *manager->GetComponent<PathManager>();
    paths.RequestPath(1, walker, {0, 0, 0}, {30, 0, 0}, 0, false, nullptr);
    paths.RequestPath(2, walker, {0, 0, 0}, goal, 0, false, nullptr);
    Actor* far = Standing({600, 0, 0}); // heading nowhere: his own place, beyond the 200 box
    ASSERT_NE(far, nullptr);
    paths.RequestPath(3, far, {600, 0, 0}, {250, 10, 0}, 0, false, nullptr);
    struct Case
    {
        const char* what;
        Vector3 p;
        Object* asker;
        bool free;
    };
    const Case cases[] = {
        {"the goal", goal, nullptr, false},
        {"6 across the ground", goal + Vector3(6, 0, 0), nullptr, false},
        {"6.5 across the ground", goal + Vector3(0, 0, 6.5f), nullptr, true},
        {"5 below: its height plus 5 is the goal's", goal - Vector3(0, 5, 0), nullptr, false},
        {"5.5 below", goal - Vector3(0, 5.5f, 0), nullptr, true},
        {"13 above: plus 5 is the top of the 18", goal + Vector3(0, 13, 0), nullptr, false},
        {"13.5 above", goal + Vector3(0, 13.5f, 0), nullptr, true},
        {"the walker's earlier request", {30, 0, 0}, nullptr, true},
        {"the walker asking", goal, walker, true},
        {"a request of one too far off", {250, 10, 0}, nullptr, true},
        {"where the walker stands is no destination of his", {0, 0, 0}, nullptr, true},
    };
    for (const Case& c : cases)
    {
        NavigateInfo info;
        info.pAsker = c.asker;
        EXPECT_EQ(Nav().CheckPoint(c.p, N::USE_ACTOR_DESTINATIONS, &info), c.free) << c.what;
        EXPECT_EQ(info.dwReason, c.free ? 0u : uint32_t(N::USE_ACTOR_DESTINATIONS)) << c.what;
        EXPECT_EQ(info.obstacleObject, c.free ? nullptr : static_cast<Object*>(walker)) << c.what;
    }
    for (Actor* gone : {walker, far})
        paths.OnEvent(
            0,
            utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(gone)),
            {});
}

} // namespace
} // namespace Vesk::kavrel::ai::bodytest
