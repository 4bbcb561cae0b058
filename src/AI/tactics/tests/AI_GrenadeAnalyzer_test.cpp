// The grenade analyzer and its ballistics on the real manager, real guards and a player, in a
// world of boxes (a floor, walls, rooms) that answers the world wrapper's traces and rooms, with
// writer-made waypoints: the launch velocity, flights that bounce and come to rest, the throw
// decisions and their refusals, the interval and the throttle, the aiming noise and the save.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "AI/manager/AI_AttributesTactical.h"
#include "AI/tactics/AI_GrenadeAnalyzer.h"
#include "AI/navigation/AI_Network.h"
#include "AI/navigation/AI_Space.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/tests/AI_BoxWorld.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Core/Rand.h"
#include "World/SimpleWorld.h"
#include "support/WayPointChunkWriter.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;

using testkit::BoxLevel;
using testkit::BoxWorld;
using testkit::LevelManager;

struct ActorBits : Actor
{
    static void SetState(Actor* actor, uint32_t bits)
    {
        auto& word = (actor->*(&ActorBits::m_BaseActorState)).StateWord;
        word = uint16_t(word | bits);
    }
    static void ClearState(Actor* actor, uint32_t bits)
    {
        auto& word = (actor->*(&ActorBits::m_BaseActorState)).StateWord;
        word = uint16_t(word & ~bits);
    }
};

constexpr uint32_t HALL = 7;
constexpr uint32_t CELL = 8;
const Box3 kGround{{-2000.0f, -20.0f, -2000.0f}, {2000.0f, 0.0f, 2000.0f}};

// The ballistics need only the world: a manager on the box world.
class BallisticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        level.world = &world;
        manager = std::make_unique<LevelManager>(&factory);
        manager->SetLevel(&level);
        grenades = manager->GetComponent<GrenadeAnalyzer>();
    }
    // The height of the parabola of v from S after covering horizontal distance x.
    float HeightAt(const Vector3& S, const Vector3& v, float x) const
    {
        const float vh = std::sqrt(v.x * v.x + v.z * v.z);
        const float t = x / vh;
        return S.y + v.y * t + 0.5f * grenades->GetGravity() * t * t;
    }

    ComponentFactory factory;
    BoxWorld world;
    BoxLevel level;
    std::unique_ptr<LevelManager> manager;
    GrenadeAnalyzer* grenades = nullptr;
};

TEST_F(BallisticsTest, TheComponentNamesItselfAndUsesTheConsoleDefaultsWithoutPhysics)
{
    EXPECT_EQ(grenades->GetClassId(), 2u);
    EXPECT_STREQ(grenades->GetName(), "grenade analyzer");
    EXPECT_FLOAT_EQ(grenades->GetGravity(), -98.1f);
    EXPECT_FLOAT_EQ(grenades->GetPhysicsRate(), 80.0f);
}

// The parabola goes through the pass point and the target; points on one line, a pass point above
// the target and a pass point that would need an imaginary speed give none.
TEST_F(BallisticsTest, TheLaunchVelocityCarriesThroughThePassPointToTheTarget)
{
    struct Case
    {
        Vector3 S, M, T;
        bool found;
    };
    const Case cases[] = {
        {{0, 17, 0}, {100, 60, 0}, {200, 0, 0}, true},     // a lob over level ground
        {{0, 17, 0}, {30, 40, 40}, {60, 10, 80}, true},    // diagonal, ending below the hand
        {{0, 50, 0}, {60, 70, 0}, {100, 0, 0}, true},      // a target below, M above the midpoint
        {{10, 5, 10}, {10, 30, 60}, {10, 8, 130}, true},   // along z
        {{0, 0, 0}, {50, 10, 0}, {100, 20, 0}, false},     // on one line
        {{0, 0, 0}, {100, 30, 0}, {100, 0, 0}, false},     // M above T: no horizontal progress between them
        {{0, 0, 0}, {50, -10, 0}, {100, 0, 0}, false},     // M below the chord: gravity cannot bend up
        {{0, 0, 0}, {0, 30, 0}, {100, 0, 0}, false},       // M above S
    };
    for (const Case& c : cases)
    {
        Vector3 v(0, 0, 0);
        ASSERT_EQ(grenades->ComputeThrowVelocity(c.S, c.M, c.T, &v), c.found) << c.M.x << "," << c.M.y;
        if (!c.found)
            continue;
        const float d1 = std::hypot(c.M.x - c.S.x, c.M.z - c.S.z);
        const float d2 = std::hypot(c.T.x - c.S.x, c.T.z - c.S.z);
        EXPECT_NEAR(HeightAt(c.S, v, d1), c.M.y, 0.01f);
        EXPECT_NEAR(HeightAt(c.S, v, d2), c.T.y, 0.01f);
        // Heading straight at the target across the ground.
        EXPECT_NEAR(v.x * (c.T.z - c.S.z) - v.z * (c.T.x - c.S.x), 0.0f, 0.01f);
        EXPECT_GT(v.x * (c.T.x - c.S.x) + v.z * (c.T.z - c.S.z), 0.0f);
    }
    Vector3 v;
    ASSERT_TRUE(grenades->ComputeThrowVelocity({0, 50, 0}, {60, 70, 0}, {100, 0, 0}, &v));
    EXPECT_GT(v.y, 0.0f);
}

TEST_F(BallisticsTest, AFlightComesToRestOnTheGround)
{
    world.solids = {kGround};
    std::vector<Vector3> points;
    Vector3 rest;
    uint32_t flags = 0xFF;
    ASSERT_TRUE(grenades->SimulateFlight({0, 20, 0}, {40, 30, 0}, &rest, &points, &flags));
    EXPECT_EQ(flags, 0u);
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(points.front().x, 0.0f);
    EXPECT_EQ(points.front().y, 20.0f);
    EXPECT_EQ(points.back().x, rest.x);
    // At rest on the floor (0.7 above the hit point), past where it first landed.
    EXPECT_NEAR(rest.y, 0.7f, 0.05f);
    EXPECT_GT(rest.x, 40.0f);
    EXPECT_LT(points.size(), 33u);
    for (const Vector3& p : points)
        EXPECT_GE(p.y, 0.0f);
}

TEST_F(BallisticsTest, FlightsStopAtOnceWhenSlowAndAfterFourSecondsInTheAir)
{
    std::vector<Vector3> points;
    Vector3 rest;
    // 3 units a second (9 squared) never leaves the hand.
    ASSERT_TRUE(grenades->SimulateFlight({5, 6, 7}, {3, 0, 0}, &rest, &points, nullptr));
    EXPECT_EQ(points.size(), 1u);
    EXPECT_EQ(rest.x, 5.0f);
    EXPECT_EQ(rest.y, 6.0f);
    // No ground at all: steps of 10 / 80 s, cut after 32 (4 s).
    points.clear();
    ASSERT_TRUE(grenades->SimulateFlight({0, 0, 0}, {10, 0, 0}, &rest, &points, nullptr));
    EXPECT_EQ(points.size(), 33u);
    EXPECT_NEAR(rest.x, 40.0f, 0.01f);
    EXPECT_NEAR(rest.y, 0.5f * -98.1f * 16.0f, 0.5f);
}

// Straight at a wall close by: the grenade comes back with a quarter of its speed, the wall flag
// tells whether that is above 20, and it rests on the thrower's side.
TEST_F(BallisticsTest, AWallSendsTheGrenadeBackWithAQuarterOfItsSpeed)
{
    world.solids = {kGround, Box3{{30, 0, -100}, {40, 100, 100}}};
    struct Case
    {
        float speed;
        bool wallFlag;
    };
    const Case cases[] = {{150.0f, true}, {60.0f, false}};
    for (const Case& c : cases)
    {
        std::vector<Vector3> points;
        Vector3 rest;
        uint32_t flags = 0;
        ASSERT_TRUE(grenades->SimulateFlight({0, 20, 0}, {c.speed, 0, 0}, &rest, &points, &flags));
        EXPECT_EQ((flags & GrenadeAnalyzer::FLIGHT_WALL_REBOUND) != 0, c.wallFlag) << c.speed;
        EXPECT_LT(rest.x, 30.0f) << c.speed;
        // The step after the wall: 0.7 off its face, then moving back at a quarter of the speed.
        size_t bounce = 0;
        for (size_t i = 1; i < points.size() && bounce == 0; ++i)
            if (points[i].x < points[i - 1].x)
                bounce = i - 1;
        ASSERT_GT(bounce, 0u) << c.speed;
        EXPECT_NEAR(points[bounce].x, 29.3f, 0.01f);
        EXPECT_NEAR(points[bounce].x - points[bounce + 1].x, c.speed * 0.25f * 0.125f, 0.01f) << c.speed;
    }
}

// ---- the decisions -------------------------------------------------------------------------------

class GrenadeTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        SetAITime(100.0f);
        SetAITimeStep(0.05f);
        SeedRand(1);
        settings.GrenadeOutdoorProbability = 1.0f;
        GrenadeAnalyzer::OverrideSettings(&settings);
        level.world = &world;
        world.solids = {kGround};
        manager = std::make_unique<LevelManager>(&factory);
        manager->SetLevel(&level);
        ASSERT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        manager->GetComponent<Space>()->SetBounds(Box3{{-2000, -100, -2000}, {2000, 500, 2000}});
        grenades = manager->GetComponent<GrenadeAnalyzer>();
        for (int i = 0; i < 2; ++i)
        {
            clients[i].m_Template = &templ;
            guards[i] = dynamic_cast<Actor*>(manager->CreateActor(&clients[i], nullptr));
            ASSERT_NE(guards[i], nullptr);
            clients[i].m_AIActor = guards[i];
            ActorBits::SetState(guards[i], 0x1);
        }
        manager->AddPlayer(&playerClient, nullptr, false, false);
        player = manager->FindPlayer(&playerClient);
        ASSERT_NE(player, nullptr);
        // Out of the way unless a test brings him near.
        Place(guards[1], {-1500, 0, -1500}, -1);
    }
    void TearDown() override
    {
        GrenadeAnalyzer::OverrideSettings(nullptr);
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.reset();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }
    static void Place(Object* o, const Vector3& at, int32_t room)
    {
        o->*testkit::ObjectPlace::Position() = at;
        o->*testkit::ObjectPlace::Room() = room;
    }
    // Waypoints at the points (free boxes of half size 10), entered into the space index.
    void WayPoints(const std::vector<Vector3>& points)
    {
        wc::Graph g;
        for (const Vector3& p : points)
            g.Add(0, {p.x, p.y, p.z});
        test::MemoryLoad body(wc::Body(g.Build()));
        ASSERT_TRUE(manager->LoadWayPoints(&body, nullptr));
    }
    // The guard at 0 and the player 200 along x, both outdoors, waypoints under both; the
    // player has been at ease long enough.
    void OpenGround(float distance = 200.0f)
    {
        Place(guards[0], {0, 0, 0}, -1);
        Place(player, {distance, 0, 0}, -1);
        WayPoints({{0, 0, 0}, {distance, 0, 0}});
        SetAITime(GetAITime() + 2.0f);
    }
    bool Ask(GrenadeThrow* out = nullptr, bool throttled = false)
    {
        GrenadeThrow t;
        return grenades->CanThrowGrenade(player, guards[0], out != nullptr ? out : &t, throttled, true);
    }

    ComponentFactory factory;
    BoxWorld world;
    BoxLevel level;
    TacticalAttributes settings;
    BaseActorTemplate templ;
    std::unique_ptr<LevelManager> manager;
    BaseCombatActor clients[2];
    BaseCombatActor playerClient;
    Actor* guards[2] = {};
    Player* player = nullptr;
    GrenadeAnalyzer* grenades = nullptr;
};

TEST_F(GrenadeTest, InTheOpenTheGuardLobsAtThePlayer)
{
    OpenGround();
    settings.GrenadePhysicsNoise = 0.0f;
    GrenadeThrow t;
    ASSERT_TRUE(Ask(&t));
    EXPECT_FLOAT_EQ(t.throwPoint.x, 0.0f);
    EXPECT_FLOAT_EQ(t.releasePoint.y, 17.0f); // outdoors the hand is 17 up
    EXPECT_FLOAT_EQ(t.targetPoint.x, 200.0f);
    EXPECT_FLOAT_EQ(t.targetPoint.y, 0.0f);
    const float speed = t.velocity.GetLength();
    EXPECT_GE(speed, settings.GrenadeMinimumVelocity);
    EXPECT_LE(speed, settings.GrenadeMaximumVelocity);
    // The flight ends near the player.
    Vector3 rest;
    grenades->SimulateFlight(t.releasePoint, t.velocity, &rest, nullptr, nullptr);
    EXPECT_LT(std::fabs(rest.x - 200.0f), 35.0f);
}

// When the player's own spot will not do (thin beams above his head at every target height), the
// landing goes to a waypoint round him that does; waypoints marked 0x2 are passed over.
class CoveredSpotTest : public GrenadeTest
{
protected:
    bool AskWithWayPointAt240(uint8_t flags, GrenadeThrow* t, float x = 240.0f)
    {
        Place(guards[0], {0, 0, 0}, -1);
        Place(player, {200, 0, 0}, -1);
        for (float y : {6.0f, 12.0f, 21.0f, 25.0f})
            world.solids.push_back(Box3{{199.5f, y, -0.5f}, {200.5f, y + 1.0f, 0.5f}});
        wc::Graph g;
        g.Add(0, {0, 0, 0});
        g.Add(0, {x, 0, 0}, 10.0f, flags);
        test::MemoryLoad body(wc::Body(g.Build()));
        EXPECT_TRUE(manager->LoadWayPoints(&body, nullptr));
        SetAITime(GetAITime() + 2.0f);
        settings.GrenadePhysicsNoise = 0.0f;
        settings.GrenadeMaximumVelocity = 1000.0f;
        return Ask(t);
    }
};

TEST_F(CoveredSpotTest, TheLandingMovesToAWayPointNearThePlayer)
{
    GrenadeThrow t;
    ASSERT_TRUE(AskWithWayPointAt240(0, &t));
    EXPECT_FLOAT_EQ(t.targetPoint.x, 240.0f);
    EXPECT_FLOAT_EQ(t.targetPoint.y, 0.0f);
    EXPECT_FLOAT_EQ(t.throwPoint.x, 0.0f);
}

TEST_F(CoveredSpotTest, WayPointsMarked0x2AreNoLanding)
{
    GrenadeThrow t;
    EXPECT_FALSE(AskWithWayPointAt240(0x2, &t));
}

// Outdoors the landings are looked for within 50 of the player in x and z.
TEST_F(CoveredSpotTest, WayPointsBeyondFiftyOfAnOutdoorPlayerAreNoLanding)
{
    GrenadeThrow t;
    EXPECT_FALSE(AskWithWayPointAt240(0, &t, 255.0f));
}

// The player's own actor stands where he stands: it is the target, not a guard in danger.
TEST_F(GrenadeTest, ThePlayersOwnActorDoesNotBlockTheThrow)
{
    OpenGround();
    auto* own = dynamic_cast<Actor*>(manager->CreateActor(&playerClient, nullptr));
    ASSERT_NE(own, nullptr);
    Place(own, {200, 0, 0}, -1);
    EXPECT_TRUE(Ask());
    Place(guards[1], {200, 0, 5}, -1);
    EXPECT_FALSE(Ask());
}

// A second guard 60 units from the player blocks every throw; at 75 he does not.
TEST_F(GrenadeTest, AGuardNearTheLandingBlocksTheThrow)
{
    OpenGround();
    struct Case
    {
        float offset;
        bool throws;
    };
    const Case cases[] = {{60.0f, false}, {69.0f, false}, {75.0f, true}};
    for (const Case& c : cases)
    {
        Place(guards[1], {200, 0, c.offset}, -1);
        EXPECT_EQ(Ask(), c.throws) << c.offset;
    }
}

TEST_F(GrenadeTest, RoomsMakeOpenAreasOnlyWhenTheyAreTheOutdoorsOrAHall)
{
    world.rooms[HALL] = Box3{{-150, 0, -150}, {150, 100, 150}}; // 300 x 100 x 300
    world.rooms[CELL] = Box3{{500, 0, 500}, {600, 100, 600}};
    world.rooms[9] = Box3{{-150, 200, -150}, {150, 279, 150}}; // too low for a hall
    world.rooms[10] = Box3{{1000, 0, 1000}, {1250, 100, 1300}};  // 250 across: not larger than 250
    struct Case
    {
        int32_t a, b;
        bool open;
    };
    const Case cases[] = {{-1, -1, true}, {0, 0, true}, {HALL, HALL, true}, {CELL, CELL, false},
                          {9, 9, false},  {10, 10, false},   {-1, HALL, false}, {HALL, CELL, false}};
    for (const Case& c : cases)
        EXPECT_EQ(grenades->IsOpenArea(c.a, c.b), c.open) << c.a << " " << c.b;
    Place(guards[0], {0, 0, 0}, HALL);
    Place(player, {100, 0, 0}, HALL);
    EXPECT_TRUE(grenades->IsInSameOpenArea(guards[0], player));
    EXPECT_FALSE(grenades->IsInSameOpenArea(guards[0], nullptr));
}

// Guard and player in one closed room: no throw (the thrower is near his own target).
TEST_F(GrenadeTest, AGuardInTheSameClosedRoomNeverThrows)
{
    world.rooms[CELL] = Box3{{-50, 0, -50}, {150, 100, 50}};
    Place(guards[0], {0, 0, 0}, CELL);
    Place(player, {100, 0, 0}, CELL);
    WayPoints({{0, 0, 0}, {100, 0, 0}});
    SetAITime(GetAITime() + 2.0f);
    EXPECT_TRUE(grenades->IsNearTarget(guards[0], player));
    EXPECT_FALSE(Ask());
}

// The speed window, the switch, the keys, the cheat, the player's state and the guard's grenade.
TEST_F(GrenadeTest, RefusalsBeforeAnyGeometry)
{
    OpenGround();
    ASSERT_TRUE(Ask());
    struct Case
    {
        const char* what;
        std::function<void()> set, undo;
    };
    const uint32_t flags = manager->GetFlags();
    const Case cases[] = {
        {"switch", [&] { manager->SetFlags(flags | Manager::F_GRENADES_DISABLED); },
         [&] { manager->SetFlags(flags); }},
        {"disabled", [&] { settings.GrenadeEnabled = false; }, [&] { settings.GrenadeEnabled = true; }},
        {"invisible", [&] { manager->SetCheatFlags(IManager::CHEAT_INVISIBLE); }, [&] { manager->SetCheatFlags(0); }},
        {"hit", [&] { player->SetFlags(player->GetFlags() | Player::F_HIT_ACTOR); },
         [&] { player->SetFlags(player->GetFlags() & ~uint32_t(Player::F_HIT_ACTOR)); }},
        {"no grenade", [&] { templ.m_GrenadeName = ""; }, [&] { templ.m_GrenadeName = "GermanStick"; }},
        {"not relaxed", [&] { player->RestartRelaxTimer(); }, [&] { SetAITime(GetAITime() + 1.6f); }},
        {"too fast", [&] { settings.GrenadeMaximumVelocity = 100.0f; }, [&] { settings.GrenadeMaximumVelocity = 150.0f; }},
        {"too slow", [&] { settings.GrenadeMinimumVelocity = 140.0f; }, [&] { settings.GrenadeMinimumVelocity = 5.0f; }},
        {"too far", [&] { settings.GrenadeOutdoorMaxDistance = 150.0f; },
         [&] { settings.GrenadeOutdoorMaxDistance = 400.0f; }},
        {"not animating", [&] { ActorBits::ClearState(guards[0], 0x1); }, [&] { ActorBits::SetState(guards[0], 0x1); }},
        {"unlikely", [&] { settings.GrenadeOutdoorProbability = 0.0f; }, [&] { settings.GrenadeOutdoorProbability = 1.0f; }},
    };
    for (const Case& c : cases)
    {
        c.set();
        EXPECT_FALSE(Ask()) << c.what;
        c.undo();
        EXPECT_TRUE(Ask()) << "after " << c.what;
    }
    EXPECT_FALSE(grenades->CanThrowGrenade(nullptr, guards[0], nullptr, false, true));
}

// Where the guard believes the player to be: within 30 of the truth anywhere, within 100 only in
// the player's room.
TEST_F(GrenadeTest, TheGuardMustKnowWhereThePlayerIs)
{
    OpenGround();
    EnemyInformation* info = enemyinfo::LearnOfPlayer(guards[0], player);
    ASSERT_NE(info, nullptr);
    struct Location : EnemyInformation
    {
        static void Set(EnemyInformation* r, const Vector3& at, uint32_t room)
        {
            (r->*(&Location::m_vLastEnemyLocation)).Set(at);
            r->*(&Location::m_dwLastEnemyRoom) = room;
        }
    };
    struct Case
    {
        float off;
        uint32_t room;
        bool throws;
    };
    const Case cases[] = {{0.0f, 5, true}, {30.0f, 5, true}, {31.0f, 5, false}, {31.0f, uint32_t(-1), true},
                          {100.0f, uint32_t(-1), true}, {101.0f, uint32_t(-1), false}};
    for (const Case& c : cases)
    {
        Location::Set(info, Vector3(200.0f, 0.0f, c.off), c.room);
        EXPECT_EQ(Ask(), c.throws) << c.off << " room " << c.room;
    }
}

// After one guard's throw in open ground, a second guard's waits out "Grenade/GlobalOutdoorInterval".
TEST_F(GrenadeTest, TheGlobalIntervalSpacesThrows)
{
    OpenGround();
    Place(guards[1], {0, 0, 8}, -1);
    ActorBits::SetState(guards[1], 0x1);
    GrenadeThrow t;
    ASSERT_TRUE(Ask());
    grenades->NotifyThrown(guards[0]);
    SetAITime(GetAITime() + 9.9f);
    EXPECT_FALSE(grenades->CanThrowGrenade(player, guards[1], &t, false, true));
    EXPECT_TRUE(grenades->CanThrowGrenade(player, guards[1], &t, false, false)); // the interval unchecked
    SetAITime(GetAITime() + 0.2f);
    EXPECT_TRUE(grenades->CanThrowGrenade(player, guards[1], &t, false, true));
    EXPECT_FALSE(grenades->GetThrowTimer().IsActive());
}

TEST_F(GrenadeTest, ThrottledRequestsWaitASecond)
{
    OpenGround();
    EXPECT_TRUE(Ask(nullptr, true));
    EXPECT_FALSE(Ask(nullptr, true));
    EXPECT_TRUE(Ask(nullptr, false));
    SetAITime(GetAITime() + 0.9f);
    grenades->UpdateAsync();
    EXPECT_FALSE(Ask(nullptr, true));
    SetAITime(GetAITime() + 0.2f);
    grenades->UpdateAsync();
    EXPECT_FALSE(grenades->GetThrottleTimer().IsActive());
    EXPECT_TRUE(Ask(nullptr, true));
}

// Aiming noise in open ground changes the speed but never turns the throw round, however large:
// the speed stays at least "Grenade/MinimumVelocity".
TEST_F(GrenadeTest, AimingNoiseNeverReversesAThrow)
{
    OpenGround(380.0f);
    settings.GrenadeMaximumVelocity = 1000.0f;
    settings.GrenadePhysicsNoise = 100000.0f;
    GrenadeThrow quiet;
    settings.GrenadePhysicsNoise = 0.0f;
    ASSERT_TRUE(Ask(&quiet));
    settings.GrenadePhysicsNoise = 100000.0f;
    const Vector3 heading = quiet.velocity / quiet.velocity.GetLength();
    int slowest = 0;
    for (int seed = 1; seed <= 40; ++seed)
    {
        SeedRand(uint32_t(seed));
        GrenadeThrow t;
        ASSERT_TRUE(Ask(&t)) << seed;
        const float speed = t.velocity.GetLength();
        EXPECT_GE(speed, settings.GrenadeMinimumVelocity - 1e-3f) << seed;
        EXPECT_NEAR(t.velocity.Dot(heading), speed, 1e-2f * speed) << seed;
        slowest += std::fabs(speed - settings.GrenadeMinimumVelocity) < 1e-3f;
    }
    EXPECT_GT(slowest, 0); // the noise did push some below the window
}

TEST_F(GrenadeTest, SaveLoadSaveGivesTheSameBytes)
{
    grenades->NotifyThrown(guards[0]);
    SetAITime(GetAITime() + 0.5f);
    OpenGround();
    EXPECT_FALSE(Ask(nullptr, true)); // within the interval; the throttle has started
    test::MemorySave first;
    ASSERT_TRUE(grenades->Save(&first));
    EXPECT_TRUE(::Vesk::test::WriteFuzzSeed("ai_risk", "grenade_timers", first.bytes));
    // As a game load does: the loaded timers take the clock when the load is over.
    GrenadeAnalyzer other(manager.get());
    test::MemoryLoad in(first.bytes);
    utility::Timer::ResetConnectedTimers();
    ASSERT_TRUE(other.Load(&in));
    SetAITime(GetAITime() + 3.0f);
    utility::Timer::SyncConnectedTimers();
    EXPECT_TRUE(other.GetThrowTimer().IsActive());
    EXPECT_TRUE(other.GetThrottleTimer().IsActive());
    // Saved times go on from the load's end.
    EXPECT_FLOAT_EQ(other.GetThrowTimer().GetTime(), 2.5f);
    test::MemorySave second;
    ASSERT_TRUE(other.Save(&second));
    EXPECT_EQ(second.bytes, first.bytes);
    // A cut block keeps the timers as they were.
    std::vector<uint8_t> cut(first.bytes.begin(), first.bytes.end() - 1);
    GrenadeAnalyzer fresh(manager.get());
    test::MemoryLoad cutIn(cut);
    utility::Timer::ResetConnectedTimers();
    EXPECT_FALSE(fresh.Load(&cutIn));
    EXPECT_EQ(utility::Timer::NumConnectedTimers(), 0u);
    EXPECT_FALSE(fresh.GetThrowTimer().IsActive());
    EXPECT_FALSE(fresh.GetThrottleTimer().IsActive());
    utility::Timer::SyncConnectedTimers();
}

} // namespace
} // namespace Vesk::kavrel::ai
