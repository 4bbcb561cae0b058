// An actor's senses on the demo world: the cone and height tests by table, the rays through the
// world wrapper (walls block; see-through surfaces are passed one after another), the doorway fix,
// the jitter and the cones' save record.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_Sence.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AIWorldFixture.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{
namespace
{

// Checks when an actor's Sense reports a point, a player or a bullet strike as seen. The tests
// place an eye with Look, adjust a cone where needed and compare the verdict with an expected one.
// Those that need control over walls and glass swap the loaded world for a copy whose rays
// PaneTracer answers; its log then shows how a verdict was reached: how many rays were traced and
// between which rooms. The fixture gives each test a new actor whose general cone is 90 degrees
// wide and 500 long, and puts its own world back before the copy is destroyed.
constexpr float kDeg = 3.14159265358979323846f / 180.0f;

class SenseActor : public Actor
{
public:
    using Actor::Actor;
    // The eye at a point, facing a heading (radians), in a room.
    void Look(const Vector3& eye, float heading, int32_t room)
    {
        // The head state is written directly, so the eye is where the test wants it with no actor
        // update in between.
        GetHead().m_HeadState.Position = eye;
        GetHead().m_HeadState.Yaw = heading;
        // The body stands 17 below the eye: an eye at (0, 17, 0) puts the position at the origin,
        // from which the bullet test counts its strike distances.
        m_Position = eye - Vector3(0.0f, 17.0f, 0.0f);
        m_Room = room;
    }
};

class SensePlayer : public Player
{
public:
    using Player::Player;
    // Position and sight point are given separately because the doorway test needs the body in one
    // room and the sight point in another.
    void Stand(const Vector3& position, const Vector3& sight, int32_t room)
    {
        m_Position = position;
        m_SightPoint = sight;
        m_Room = room;
    }
};

// Planes across z that a ray meets: each hits with its surface (null: world geometry).
struct Pane
{
    float z;
    const void* surface;
};

// Answers the AI's filtered rays with the panes it crosses (nearest first) and notes each ray.
class PaneTracer : public ITraceCollision
{
public:
    struct Ray
    {
        Vector3 start;
        Vector3 end;
        AreaHandle startArea;
        AreaHandle endArea;
        // False for a plain ray, whose two areas are then noted as 0 and carry no meaning.
        bool inAreas;
    };
    // The filter arguments are ignored, so a see-through pane is reported like any other and the
    // sense itself has to decide whether to go on past it.
    bool TraceRayFiltered(const Vector3& start, const Vector3& direction, float length, int32_t, int32_t,
                          const void** surface, Vector3* hitPoint, TraceSurfaceFilter, const TraceFilter*) override
    {
        rays.push_back({start, start + direction * length, 0, 0, false});
        return Hit(start, direction, length, surface, hitPoint);
    }
    bool TraceRayFilteredInAreas(const Vector3& start, const Vector3& direction, float length, int32_t, int32_t,
                                 const void** surface, Vector3* hitPoint, TraceSurfaceFilter, AreaHandle startArea,
                                 AreaHandle endArea, const TraceFilter*) override
    {
        rays.push_back({start, start + direction * length, startArea, endArea, true});
        return Hit(start, direction, length, surface, hitPoint);
    }
    // Finds the nearest pane whatever the order of the list. The direction must have unit length,
    // since t is compared with the ray's length as a distance. On a miss both outputs keep their
    // old values.
    bool Hit(const Vector3& start, const Vector3& direction, float length, const void** surface, Vector3* hitPoint)
    {
        const Pane* best = nullptr;
        float bestT = length;
        for (const Pane& p : panes)
        {
            // A ray running parallel to the panes meets none, and dividing by its z would give no
            // usable distance.
            if (std::fabs(direction.z) < 1e-6f)
                continue;
            const float t = (p.z - start.z) / direction.z;
            // The end is exclusive: a pane at -100 gives t = 100 on a ray of length 100 and is not
            // hit. Panes behind the start are dropped too: a ray restarted at -30.01 gets t =
            // -0.01 for the pane at -30, so it does not meet the same glass twice.
            if (t >= 0.0f && t < bestT)
            {
                bestT = t;
                best = &p;
            }
        }
        if (best == nullptr)
            return false;
        if (surface != nullptr)
            *surface = best->surface;
        if (hitPoint != nullptr)
            *hitPoint = start + direction * bestT;
        return true;
    }
    std::vector<Pane> panes;
    std::vector<Ray> rays;
};

// The demo world with its rays answered by the panes.
class PaneWorld : public TerrainWorld
{
public:
    // The context number is ignored, so whichever one is asked for, the ray ends up in the same
    // log.
    ITraceCollision* GetTraceContext(uint32_t) override { return &tracer; }
    PaneTracer tracer;
};

class SenseTest : public testkit::AIWorldTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the actor is built on the manager it provides.
        AIWorldTest::SetUp();
        m_Actor = std::make_unique<SenseActor>(&TheManager(), &m_Body);
        m_Actor->Look({0.0f, 17.0f, 0.0f}, 0.0f, -1);
        // Cone 0 is the general one, used for plain points. Half of 90 degrees lies to each side
        // of the heading, which is why the table probes 44 and 46.
        Sense::Cone& general = Sense_().GetCone(0);
        general.m_fFov = 90.0f * kDeg;
        general.m_fRange = 500.0f;
    }
    void TearDown() override
    {
        // Player and actor go while the manager they were built on still exists; the base tears
        // down last.
        m_Player.reset();
        m_Actor.reset();
        // The level must stop pointing at the pane world before that is shut down and freed.
        // Without UsePanes this changes nothing.
        m_Level.world = m_World;
        if (m_Panes != nullptr)
        {
            m_Panes->Shutdown();
            m_Panes.reset();
        }
        AIWorldTest::TearDown();
    }
    Sense& Sense_() { return m_Actor->GetSense(); }
    // The demo world again, its rays answered by the panes.
    PaneTracer& UsePanes()
    {
        m_Panes = std::make_unique<PaneWorld>();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a reference.
        EXPECT_TRUE(m_Panes->Load(worldfile::kDemoWorldFilePath, nullptr));
        m_Level.world = m_Panes.get();
        return m_Panes->tracer;
    }
    SensePlayer& ThePlayer()
    {
        // Made on first use, so only the tests that ask for a player have one. Later calls return
        // the same player.
        if (m_Player == nullptr)
            m_Player = std::make_unique<SensePlayer>(&m_PlayerBody, &TheManager(), 0);
        return *m_Player;
    }
    // A point at a distance and an angle off the heading 0 (towards -x for positive angles).
    static Vector3 Off(float distance, float degrees, float height)
    {
        // The distance is horizontal and the height is added to the eye's 17: Off(40, 0, 0) is (0,
        // 17, -40), and Off(20, 0, 100) is (0, 117, -20).
        return {-distance * std::sin(degrees * kDeg), 17.0f + height, -distance * std::cos(degrees * kDeg)};
    }

    // The bodies are declared before the actor and player that take their addresses, so they are
    // destroyed after them.
    BaseCombatActor m_Body;
    BaseCombatActor m_PlayerBody;
    std::unique_ptr<SenseActor> m_Actor;
    std::unique_ptr<SensePlayer> m_Player;
    std::unique_ptr<PaneWorld> m_Panes;
};

TEST_F(SenseTest, ConesAndTheHeightBandDecideWithoutRays)
{
    struct Case
    {
        const char* what;
        Vector3 target;
        uint32_t flags;
        // Counts only together with SEE_SCALED_RANGE: 500 * 1.5 = 750 lets 600 in and keeps 760
        // out, while the same scale without the flag leaves the limit at 500.
        float scale;
        bool seen;
    };
    // Rows come in pairs on both sides of a limit, so a shifted limit fails one of them. Half
    // range is 250, between 240 and 260. Widening to 138 degrees gives 69 to a side, between 60
    // and 72. The last row is only 300 away horizontally, but 450 higher, which makes about 541 in
    // a straight line and so past 500.
    const Case cases[] = {
        {"ahead at 40", Off(40, 0, 0), 0, 1.0f, true},
        {"ahead at 600", Off(600, 0, 0), 0, 1.0f, false},
        {"600 with the range scaled by 1.5", Off(600, 0, 0), Sense::SEE_SCALED_RANGE, 1.5f, true},
        {"760 past the scaled limit", Off(760, 0, 0), Sense::SEE_SCALED_RANGE, 1.5f, false},
        {"a scale without its flag", Off(600, 0, 0), 0, 1.5f, false},
        {"half range, 240", Off(240, 0, 0), Sense::SEE_HALF_RANGE, 1.0f, true},
        {"half range, 260", Off(260, 0, 0), Sense::SEE_HALF_RANGE, 1.0f, false},
        {"44 degrees off", Off(40, 44, 0), 0, 1.0f, true},
        {"46 degrees off", Off(40, 46, 0), 0, 1.0f, false},
        {"46 degrees off to the other side", Off(40, -46, 0), 0, 1.0f, false},
        {"60 off at 20, narrow", Off(20, 60, 0), 0, 1.0f, false},
        {"60 off at 20, widened to 138", Off(20, 60, 0), Sense::SEE_NEAR_WIDENING, 1.0f, true},
        {"72 off at 20, widened", Off(20, 72, 0), Sense::SEE_NEAR_WIDENING, 1.0f, false},
        {"60 off at 20, 30 above: no widening", Off(20, 60, 30), Sense::SEE_NEAR_WIDENING, 1.0f, false},
        {"95 off at 4, widened past 170", Off(4, 95, 0), Sense::SEE_NEAR_WIDENING, 1.0f, true},
        {"100 off at 4, widened", Off(4, 100, 0), Sense::SEE_NEAR_WIDENING, 1.0f, false},
        {"80 off, wide", Off(40, 80, 0), Sense::SEE_WIDE, 1.0f, true},
        {"88 off, wide", Off(40, 88, 0), Sense::SEE_WIDE, 1.0f, false},
        {"60 off at 20, wide without widening", Off(20, 60, 0), Sense::SEE_WIDE | Sense::SEE_NEAR_WIDENING, 1.0f,
         true},
        {"100 below at 20", Off(20, 0, -100), 0, 1.0f, false},
        {"100 above at 20", Off(20, 0, 100), 0, 1.0f, true},
        {"40 above at 9", Off(9, 0, 40), 0, 1.0f, false},
        {"40 above at 11", Off(11, 0, 40), 0, 1.0f, true},
        {"31 below at 9", Off(9, 0, -31), 0, 1.0f, false},
        {"far above, out of range", Off(300, 0, 450), 0, 1.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sense_().CanSeePoint(c.target, c.flags, -1, c.scale), c.seen) << c.what;

    // The band measures from the eye wherever it stands.
    m_Actor->Look({50.0f, 17.0f, 100.0f}, 0.0f, -1);
    // 40 above the eye and 9 away horizontally, then 40 above and 11 away: the same pair as in the
    // table, with the eye moved off the origin.
    EXPECT_FALSE(Sense_().CanSeePoint({50.0f, 57.0f, 91.0f}, 0, -1, 1.0f));
    EXPECT_TRUE(Sense_().CanSeePoint({50.0f, 57.0f, 89.0f}, 0, -1, 1.0f));

    // A heading near the wrap sees across it.
    m_Actor->Look({0.0f, 17.0f, 0.0f}, 350.0f * kDeg, -1);
    // The target at 20 degrees is 30 from a heading of 350, though plain subtraction gives 330.
    // The one at 40 is 50 away and falls outside the 45 to a side.
    EXPECT_TRUE(Sense_().CanSeePoint(Off(40, 20, 0), 0, -1, 1.0f));
    EXPECT_FALSE(Sense_().CanSeePoint(Off(40, 40, 0), 0, -1, 1.0f));
}

TEST_F(SenseTest, RaysThroughTheDemoWorldStopAtItsWalls)
{
    WorldWrapper& world = Wrapper();
    const int32_t hall = world.GetRoomId(InHall());
    // Heading 0 faces -z: the point lies behind the eye; heading pi faces it.
    const Vector3 ahead = Vector3(0.0f, 2.0f, -3.0f) * kDemoScale;
    m_Actor->Look(Vector3(0.0f, 2.0f, -8.0f) * kDemoScale, 0.0f, hall);
    EXPECT_FALSE(Sense_().CanSeePoint(ahead, Sense::SEE_TRACE, hall, 1.0f)) << "behind the eye";
    m_Actor->Look(Vector3(0.0f, 2.0f, -8.0f) * kDemoScale, 180.0f * kDeg, hall);
    EXPECT_TRUE(Sense_().CanSeePoint(ahead, Sense::SEE_TRACE, hall, 1.0f));
    // Room 0 means no target room, so a plain ray is traced; it must agree with the one traced
    // between rooms.
    EXPECT_TRUE(Sense_().CanSeePoint(ahead, Sense::SEE_TRACE, 0, 1.0f));
    // Down through the hall's floor.
    m_Actor->Look(Vector3(0.0f, 2.0f, -5.0f) * kDemoScale, 0.0f, hall);
    const Vector3 below = Vector3(0.0f, -1.0f, -9.0f) * kDemoScale;
    // Seen without a trace, so cone and height band let the point through and the two refusals
    // below can only come from the floor. The level point after them shows that the ray in this
    // direction is otherwise free.
    EXPECT_TRUE(Sense_().CanSeePoint(below, 0, hall, 1.0f));
    EXPECT_FALSE(Sense_().CanSeePoint(below, Sense::SEE_TRACE, hall, 1.0f));
    EXPECT_FALSE(Sense_().CanSeePoint(below, Sense::SEE_TRACE, 0, 1.0f));
    EXPECT_TRUE(Sense_().CanSeePoint(Vector3(0.0f, 2.0f, -9.0f) * kDemoScale, Sense::SEE_TRACE, hall, 1.0f));
}

TEST_F(SenseTest, SeeThroughSurfacesArePassedAndAnythingElseBlocks)
{
    SurfaceDesc::Material glass;
    // The two surfaces differ only in their flag: one lets sight through, the other only shots. A
    // pane with a null surface is world geometry and stops sight as well.
    glass.m_Flags = SurfaceDesc::SURFACE_VISION_THROUGH;
    SurfaceDesc::Material stone;
    stone.m_Flags = SurfaceDesc::SURFACE_SHOOT_THROUGH;
    PaneTracer& tracer = UsePanes();
    // The eye's room 7 and the target room 3 differ, so swapped areas would show in the log.
    m_Actor->Look({0.0f, 17.0f, 0.0f}, 0.0f, 7);
    const Vector3 target = Off(100, 0, 0);

    struct Case
    {
        const char* what;
        std::vector<Pane> panes;
        bool seen;
        // One ray plus one for each glass pane passed. With glass at -30 and -60 the rays start at
        // 0, -30.01 and -60.01, and the third reaches the target. A blocking pane ends the count
        // at the ray that hits it.
        size_t rays;
    };
    const Case cases[] = {
        {"nothing between", {}, true, 1},
        {"one glass pane", {{-30.0f, &glass}}, true, 2},
        {"two glass panes", {{-30.0f, &glass}, {-60.0f, &glass}}, true, 3},
        {"glass, then a wall", {{-30.0f, &glass}, {-60.0f, nullptr}}, false, 2},
        {"glass, then a surface that only bullets pass", {{-30.0f, &glass}, {-60.0f, &stone}}, false, 2},
        {"a wall", {{-30.0f, nullptr}}, false, 1},
        {"glass at the target itself", {{-100.0f, &glass}}, true, 1},
    };
    for (const Case& c : cases)
    {
        tracer.panes = c.panes;
        tracer.rays.clear();
        EXPECT_EQ(Sense_().CanSeePoint(target, Sense::SEE_TRACE, 3, 1.0f), c.seen) << c.what;
        // Fatal, because the loop below looks up the pane before each later ray and relies on this
        // count to stay inside the list.
        ASSERT_EQ(tracer.rays.size(), c.rays) << c.what;
        for (size_t i = 0; i < tracer.rays.size(); ++i)
        {
            const PaneTracer::Ray& ray = tracer.rays[i];
            EXPECT_TRUE(ray.inAreas) << c.what;
            EXPECT_EQ(ray.endArea, 3u) << c.what;
            // The first ray starts in the eye's room, the later ones find their own.
            EXPECT_EQ(ray.startArea, i == 0 ? 7u : 0u) << c.what;
            // Later rays still end at the target: the one from -30.01 is 69.99 long, not another
            // 100.
            EXPECT_NEAR(ray.end.z, -100.0f, 1e-3f) << c.what;
            if (i > 0)
            {
                EXPECT_NEAR(ray.start.z, c.panes[i - 1].z - 0.01f, 1e-3f) << c.what << ": 0.01 past the pane";
            }
        }
    }
    // Without a target room the plain ray is traced.
    tracer.panes = {{-30.0f, &glass}};
    tracer.rays.clear();
    EXPECT_TRUE(Sense_().CanSeePoint(target, Sense::SEE_TRACE, 0, 1.0f));
    ASSERT_EQ(tracer.rays.size(), 2u);
    EXPECT_FALSE(tracer.rays[0].inAreas);
}

TEST_F(SenseTest, PlayersAreSeenByTheirConeAndSightPointsButNeverByTheirOwnActor)
{
    PaneTracer& tracer = UsePanes();
    SensePlayer& player = ThePlayer();
    player.Stand(Off(80, 0, -17), Off(80, 0, 0), -1);
    m_Actor->Look({0.0f, 17.0f, 0.0f}, 0.0f, -1);
    // Cone 1 is the first player's: narrowing it hides the player, the general cone stays.
    EXPECT_TRUE(Sense_().CanSeePlayer(&player, Sense::SEE_TRACE, 1.0f));
    // The player stands 80 away, so a range of 50 hides him although the general cone still
    // reaches 500.
    Sense_().GetCone(1).m_fRange = 50.0f;
    EXPECT_FALSE(Sense_().CanSeePlayer(&player, Sense::SEE_TRACE, 1.0f));
    EXPECT_FALSE(Sense_().CanSeeObject(&player, Sense::SEE_TRACE, 2.0f));
    // CanSeeObject given a player uses the player's cone too: 50 * 2 = 100 reaches him at 80, but
    // only with the flag that lets the scale count.
    EXPECT_TRUE(Sense_().CanSeeObject(&player, Sense::SEE_TRACE | Sense::SEE_SCALED_RANGE, 2.0f));
    Sense_().GetCone(1).m_fRange = 500.0f;
    tracer.panes = {{-50.0f, nullptr}};
    EXPECT_FALSE(Sense_().CanSeePlayer(&player, Sense::SEE_TRACE, 1.0f)) << "a wall between";
    tracer.panes.clear();

    // The actor the player drives never sees him.
    SenseActor own(&TheManager(), &m_PlayerBody);
    own.Look({0.0f, 17.0f, 0.0f}, 0.0f, -1);
    EXPECT_FALSE(own.GetSense().CanSeePlayer(&player, 0, 1.0f));
    EXPECT_TRUE(Sense_().CanSeePlayer(&player, 0, 1.0f));
}

TEST_F(SenseTest, APlayerInADoorwayIsLookedForInTheActorsRoom)
{
    PaneTracer& tracer = UsePanes();
    WorldWrapper& world = Wrapper();
    const int32_t hall = world.GetRoomId(InHall());
    const int32_t store = world.GetRoomId(InStore());
    ASSERT_NE(hall, store);
    SensePlayer& player = ThePlayer();
    // He stands in the store, his sight point already in the hall.
    const Vector3 sight = Vector3(0.0f, 2.0f, -3.0f) * kDemoScale;
    // Both preconditions matter: were the sight point in the store as well, there would be no
    // doorway case to tell apart.
    ASSERT_TRUE(world.IsInRoom(hall, sight));
    ASSERT_FALSE(world.IsInRoom(store, sight));
    player.Stand(Vector3(0.0f, 0.5f, 1.0f) * kDemoScale, sight, store);
    m_Actor->Look(Vector3(0.0f, 2.0f, -8.0f) * kDemoScale, 180.0f * kDeg, hall);

    struct Case
    {
        const char* what;
        uint32_t flags;
        std::vector<Pane> panes;
        AreaHandle room;
    };
    const Case cases[] = {
        {"without the fix", Sense::SEE_TRACE, {}, AreaHandle(store)},
        {"with the fix", Sense::SEE_TRACE | Sense::SEE_DOORWAY, {}, AreaHandle(hall)},
        {"the way to him blocked", Sense::SEE_TRACE | Sense::SEE_DOORWAY, {{0.0f, nullptr}}, AreaHandle(store)},
    };
    for (const Case& c : cases)
    {
        tracer.panes = c.panes;
        tracer.rays.clear();
        Sense_().CanSeePlayer(&player, c.flags, 1.0f);
        ASSERT_FALSE(tracer.rays.empty()) << c.what;
        // The last ray is the one towards the sight point, and its end area tells which room was
        // chosen. With the fix another ray may come before it, so the first would not do.
        EXPECT_EQ(tracer.rays.back().endArea, c.room) << c.what;
    }
    // A sight point in his own room needs no fix.
    player.Stand(Vector3(0.0f, 0.5f, 5.0f) * kDemoScale, InStore(), store);
    tracer.panes.clear();
    tracer.rays.clear();
    Sense_().CanSeePlayer(&player, Sense::SEE_TRACE | Sense::SEE_DOORWAY, 1.0f);
    // A single ray shows that no doorway check was traced at all.
    ASSERT_EQ(tracer.rays.size(), 1u);
    EXPECT_EQ(tracer.rays.back().endArea, AreaHandle(store));
}

TEST_F(SenseTest, JitterStaysInItsBoundsAndTheEyeInItsRoom)
{
    WorldWrapper& world = Wrapper();
    const int32_t hall = world.GetRoomId(InHall());
    // A fixed seed makes the draws repeatable, so the bounds hold or fail the same way on each
    // run.
    SeedRand(7);
    bool moved = false;
    m_Actor->Look(InHall(), 0.0f, hall);
    for (int32_t i = 0; i < 200; ++i)
    {
        Sense_().UpdateJitter();
        const Vector3& e = Sense_().GetEyeJitter();
        const Vector3& t = Sense_().GetTargetJitter();
        ASSERT_LE(std::fabs(e.x), 1.0f);
        ASSERT_LE(std::fabs(e.y), 2.0f);
        ASSERT_LE(std::fabs(e.z), 1.0f);
        ASSERT_LE(std::fabs(t.x), 3.0f);
        ASSERT_LE(std::fabs(t.y), 2.0f);
        ASSERT_LE(std::fabs(t.z), 3.0f);
        // Without this, a jitter stuck at zero would pass all the bounds above.
        moved = moved || e.x != 0.0f;
    }
    EXPECT_TRUE(moved);
    // An eye outside the room it is said to be in is never jittered.
    m_Actor->Look(Outdoors(), 0.0f, hall);
    for (int32_t i = 0; i < 20; ++i)
    {
        Sense_().UpdateJitter();
        // Exactly zero, not merely small: the eye's jitter is dropped as a whole, while the
        // target's goes on.
        EXPECT_EQ(Sense_().GetEyeJitter().GetLength(), 0.0f);
        EXPECT_NE(Sense_().GetTargetJitter().GetLength(), 0.0f);
    }
    // The same seed draws the same jitter.
    SeedRand(7);
    m_Actor->Look(InHall(), 0.0f, hall);
    Sense_().UpdateJitter();
    // Kept as a copy, since the next UpdateJitter writes a new value.
    const Vector3 first = Sense_().GetTargetJitter();
    SeedRand(7);
    Sense_().UpdateJitter();
    EXPECT_EQ(Sense_().GetTargetJitter().x, first.x);
}

TEST_F(SenseTest, TheConesSaveLoadAndSaveAlike)
{
    for (uint32_t i = 0; i < Sense::NUM_CONES; ++i)
    {
        // Each cone and field gets its own value, so mixed-up cones show: cone 2 has 2.5, 300 and
        // 14.5.
        Sense::Cone& c = Sense_().GetCone(i);
        c.m_fFov = 0.5f + float(i);
        c.m_fRange = 100.0f * float(i + 1);
        c.m_fNearRange = 7.25f * float(i);
    }
    test::MemorySave first;
    ASSERT_TRUE(Sense_().Save(&first));

    SenseActor other(&TheManager(), &m_PlayerBody);
    test::MemoryLoad load(first.bytes);
    ASSERT_TRUE(other.GetSense().Load(&load));
    for (uint32_t i = 0; i < Sense::NUM_CONES; ++i)
    {
        EXPECT_EQ(other.GetSense().GetCone(i).m_fFov, 0.5f + float(i));
        EXPECT_EQ(other.GetSense().GetCone(i).m_fNearRange, 7.25f * float(i));
    }
    test::MemorySave second;
    ASSERT_TRUE(other.GetSense().Save(&second));
    // Comparing the bytes also covers the range, which the loop above does not read back.
    EXPECT_EQ(first.bytes, second.bytes);

    // A cut record fails and leaves the cones as they were.
    SenseActor fresh(&TheManager(), &m_PlayerBody);
    // The cuts fall near the start, some way before the end and one byte short. The same actor
    // takes all three, so a failed load must not leave anything behind for the next.
    for (size_t cut : {size_t(4), first.bytes.size() - 20, first.bytes.size() - 1})
    {
        test::MemoryLoad part(std::vector<uint8_t>(first.bytes.begin(), first.bytes.begin() + long(cut)));
        EXPECT_FALSE(fresh.GetSense().Load(&part)) << cut;
        // The record holds 100 for this cone, so the starting value of 500 shows that nothing was
        // taken over before the failure.
        EXPECT_EQ(fresh.GetSense().GetCone(0).m_fRange, 500.0f) << cut;
        EXPECT_EQ(fresh.GetSense().GetCone(4).m_fRange, 500.0f) << cut;
    }
    test::MemorySave failing;
    // A stream that stops accepting data must make Save return false.
    failing.failAfter = 10;
    EXPECT_FALSE(Sense_().Save(&failing));
}

// A bullet striking 20 from a guard reaches him only when he sees a point just short of the strike
// towards himself; one within 5 reaches him whichever way he looks.
TEST_F(SenseTest, ABulletStrikeFartherThanFiveIsNoticedOnlyWhenSeen)
{
    // No panes are set, so no ray is blocked and the heading decides whether the strike is seen.
    UsePanes();
    Space& space = *TheManager().GetComponent<Space>();
    const int32_t node = space.InsertNpc(m_Actor.get());
    ASSERT_NE(node, -1);
    struct Case
    {
        const char* what;
        // Only the heading changes between cases. The actor stays where it was inserted, so its
        // node remains right.
        float heading;
        Vector3 strike;
        bool noticed;
    };
    const Case cases[] = {
        {"facing the strike", 0.0f, {0.0f, 5.0f, -20.0f}, true},
        {"his back to the strike", 180.0f * kDeg, {0.0f, 5.0f, -20.0f}, false},
        {"his back to a strike at 4.9", 180.0f * kDeg, {0.0f, 0.0f, -4.9f}, true},
        {"his back to a strike at 5.1", 180.0f * kDeg, {0.0f, 0.0f, -5.1f}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Actor->Look({0.0f, 17.0f, 0.0f}, c.heading, -1);
        // Events pile up over the cases, so only those added after this count belong to the
        // current strike.
        const uint32_t before = m_Actor->NumEvents();
        const Vector3 strike = c.strike;
        // The shot comes in from the side along x and ends at the strike, which is therefore the
        // point of its path nearest to the actor. The 4.9 and 5.1 are counted from his position;
        // from the eye, 17 higher, both would be over 17.
        TheManager().AddBulletEffect(BulletEffectInfo::FromPoints(strike - Vector3(40.0f, 0.0f, 0.0f), strike));
        TheManager().ProcessBulletEffects();
        bool bullet = false;
        for (uint32_t k = before; k < m_Actor->NumEvents(); ++k)
            bullet = bullet || m_Actor->GetEvent(k).kind == Actor::EVENT_BULLET;
        EXPECT_EQ(bullet, c.noticed);
    }
    // The space was given a bare pointer, so the actor is taken out before TearDown destroys it.
    space.RemoveNpc(m_Actor.get(), node);
}

} // namespace
} // namespace Vesk::kavrel::ai
