// The tactical field: the names of its fields, the potentials' shapes and the order they are
// summed in, and the field component on the real manager with guards, a player, bodies and
// waypoints in a world of boxes: locking and scopes, the room rules, the sources of a rebuild,
// the path finder's copy and the saved state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AI/foundation/AI_Alloc.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/tactics/AI_Potential.h"
#include "AI/tactics/AI_PotentialShapes.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tests/AI_BoxWorld.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Core/Rand.h"
#include "support/WayPointChunkWriter.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;
using F = TacticalField;

// ---- names ----------------------------------------------------------------------------------

TEST(FieldIdFromName, NamesWithOrWithoutThePrefixInAnyCaseAndNeverTheFirePositions)
{
    struct Case
    {
        const char* text;
        int32_t id;
    };
    const Case cases[] = {
        {"field_bodies", 21},          {"BODIES", 21},           {"PLAYER_SAFETY", 0},
        {"FIELD_PLAYER_SAFETY", 0},    {"Field_Room_Penalty", 22}, {"goaside", 13},
        {"FIELD_POINT_ANTI_RAYTRACE", 17}, {"FIELD_", -1},       {"", -1},
        {"FIELD_FIELD_BODIES", -1},    {"BODIES ", -1},          {"BODIE", -1},
        {"FIRE_POSITIONS", -1},        {"FIELD_FIRE_POSITIONS", -1}, {nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(F::FieldIdFromName(c.text), c.id) << (c.text != nullptr ? c.text : "(null)");
    // Only ASCII letters change case: a Latin-1 letter or a digit is itself.
    EXPECT_EQ(F::FieldIdFromName("FIELD_B\xD3" "DIES"), -1);
    int32_t found[F::FIELD_LAST] = {};
    const char* const names[] = {"PLAYER_SAFETY", "COMBAT_ACTORS", "DYNAMIC_ITEMS", "PLAYER_WELL", "NEAR_ACTORS",
                                 "INVESTIGATED_POINTS", "RANDOM", "FIX_POINT", "ROOMS_LIMIT", "CONFERENCE_GROUPS",
                                 "DISTANCE_EMPIRIC", "ROOT_EMPIRIC", "GOASIDE", "PLAYER_RAYTRACE",
                                 "PLAYER_ANTI_RAYTRACE", "POINT_RAYTRACE", "POINT_ANTI_RAYTRACE",
                                 "STATIC_OBSTACLES", "FREE_ZONE", "BAD_POINTS", "BODIES", "ROOM_PENALTY"};
    for (const char* name : names)
    {
        const int32_t id = F::FieldIdFromName((std::string("field_") + name).c_str());
        ASSERT_GE(id, 0) << name;
        EXPECT_EQ(F::FieldIdFromName(name), id);
        ++found[id];
    }
    for (int32_t id = 0; id < F::FIELD_LAST; ++id)
        EXPECT_EQ(found[id], id == F::FIELD_FIRE_POSITIONS ? 0 : 1) << id;
}

// ---- potentials -----------------------------------------------------------------------------

template <class K> WeightPotential<K> Record(const K& kind, float weight)
{
    WeightPotential<K> r;
    static_cast<K&>(r) = kind;
    r.weight = weight;
    return r;
}

TEST(FieldPotentials, TheShapesHaveTheirValuesAtTheTellingDistances)
{
    const Vector3 c{10.0f, 3.0f, -20.0f};
    auto at = [&](float dx, float dz, float y = 3.0f) { return Vector3(c.x + dx, y, c.z + dz); };
    const utility::Potential bump{c, 0.2f};
    const utility::InversePotential hole{c, 0.2f};
    const utility::FixPointPotential fix{c, 0.1f};
    const utility::ConePotential cone{c, 0.25f};
    const WellPotential well{c, 1.0f};
    const EllipsePotential ellipse{c, 0.1f, Vector3(0.0f, 5.0f, 1.0f)};
    struct Case
    {
        const char* what;
        float value, expected, tolerance;
    };
    const Case cases[] = {
        {"bump centre", bump.Value(c), 1.0f, 0.0f},
        {"bump at 5", bump.Value(at(5, 0)), 0.05f, 1e-6f},
        {"bump at 5 along z, 100 higher", bump.Value(at(0, -5, 103)), 0.05f, 1e-6f},
        {"bump where D = 0.25", bump.Value(at(1.5f, 2.0f)), 0.5f, 1e-6f},
        {"hole centre", hole.Value(c), 0.0f, 0.0f},
        {"hole at 5", hole.Value(at(5, 0)), 0.95f, 1e-6f},
        {"fix point centre", fix.Value(c), -1.0f, 0.0f},
        {"fix point at twice its radius", fix.Value(at(20, 0)), 0.2f, 1e-6f},
        {"fix point well floor at half radius", fix.Value(at(5, 0)), 0.0125f - std::exp(-0.25f), 1e-6f},
        {"cone centre", cone.Value(c), 0.0f, 0.0f},
        {"cone at 1/s", cone.Value(at(0, 4)), std::log(2.8f), 1e-6f},
        {"well centre", well.Value(c), 2.628f, 0.001f},
        {"well floor", well.Value(at(0.854f, 0)), 0.5706f, 0.0005f},
        {"well at 1", well.Value(at(0, 1)), 0.642f, 0.001f},
        {"well at 2", well.Value(at(2, 0)), 1.505f, 0.001f},
        {"well where its branches meet", well.Value(at(4, 0)), 1.957f, 0.001f},
        {"well at 10, linear", well.Value(at(6, 8)), 0.05316123f * 10.0f + 1.7441672f, 1e-5f},
        // On the axis (no perpendicular part) the value is 1/(1 + 4s^2) at any distance.
        {"ellipse centre", ellipse.Value(c), 1.0f / (1.0f + 4.0f * 0.01f), 1e-6f},
        {"ellipse 70 ahead on the axis", ellipse.Value(at(0, 70)), 1.0f / (1.0f + 4.0f * 0.01f), 1e-6f},
        {"ellipse half at 0.5/s along", ellipse.Value(at(0.01f, 5.0f)), 0.5f, 1e-3f},
        {"ellipse half at 0.213/s across", ellipse.Value(at(2.132f, 0.0f)), 0.5f, 1e-3f},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(k.value, k.expected, k.tolerance) << k.what;
    // The same distance behind as ahead.
    EXPECT_FLOAT_EQ(ellipse.Value(at(1.0f, 3.0f)), ellipse.Value(at(1.0f, -3.0f)));
    EXPECT_FLOAT_EQ(Record(bump, 3.0f).Weighted(at(5, 0)), float(3.0f * bump.Value(at(5, 0))));
    EXPECT_FLOAT_EQ(utility::SafeExp(13.5f), std::exp(13.5f));
    EXPECT_FLOAT_EQ(utility::SafeExp(13.6f), 100000.0f);
    // Far below zero the exponential is +0 and is not computed; just above the cut it is the
    // library's smallest values.
    for (const float a : {-103.0f, -103.97f, -104.0f, -104.5f, -500.0f, -INFINITY})
        EXPECT_EQ(utility::SafeExp(a), std::exp(a)) << a;
    EXPECT_GT(utility::SafeExp(-103.9f), 0.0f);
    EXPECT_FALSE(std::signbit(utility::SafeExp(-1000.0f)));
}

// The sum over a run of points gives each point the bits Sum gives it, over blocks and a ragged
// last block, with and without a kind that asks the world (here a ray trace without a world:
// its visible value), and from each point's own starting total.
TEST(FieldPotentials, TheSumOverManyPointsIsTheSumAtEach)
{
    FieldPotentials lists;
    lists.AddPotential({3.0f, 0.0f, -4.0f}, 0.2f, 1.5f);
    lists.AddPotential({-30.0f, 0.0f, 12.0f}, 0.05f, 0.75f);
    lists.AddInversePotential({10.0f, 0.0f, 10.0f}, 0.02f, 2.0f);
    lists.AddEllipse({0.0f, 0.0f, 5.0f}, 0.1f, Vector3(0.6f, 0.0f, 0.8f), 1.25f);
    lists.AddEllipse({-5.0f, 0.0f, 0.0f}, 0.05f, Vector3(1.0f, 0.0f, 0.0f), 0.5f);
    lists.AddWell({8.0f, 0.0f, -8.0f}, 0.05f, 0.3f);
    lists.AddFixPoint({-12.0f, 0.0f, 20.0f}, 1.0f / 15.0f, 1.0f);
    lists.AddCone({0.0f, 0.0f, 30.0f}, 0.02f, 0.9f);
    std::vector<Vector3> points;
    for (int i = 0; i < 301; ++i)
        points.emplace_back(-60.0f + 0.37f * float(i), float(i % 7), 40.0f - 0.29f * float(i));
    points.push_back({5.0f, 0.0f, 5.0f}); // on an ellipse's axis
    points.push_back({-5.0f, 0.0f, 0.0f}); // at an ellipse's centre
    const uint32_t n = uint32_t(points.size());
    for (const bool world : {false, true})
    {
        if (world)
            lists.AddRayTrace({0.0f, 10.0f, 0.0f}, 0.4f, 7.0f, nullptr, 1, 6.0f, 2.0f);
        std::vector<float> totals(n);
        for (uint32_t i = 0; i < n; ++i)
            totals[i] = float(i % 3) * 0.125f;
        shapes::SumPoints(lists, points.data(), n, totals.data());
        for (uint32_t i = 0; i < n; ++i)
        {
            const float one = lists.Sum(points[i], float(i % 3) * 0.125f);
            ASSERT_EQ(std::memcmp(&totals[i], &one, sizeof one), 0)
                << "point " << i << (world ? " with a ray trace: " : ": ") << totals[i] << " against " << one;
        }
    }
}

// The lists are added in their fixed order, each in record order, to one float total: a large
// bump, a small hole and the fix point's well that takes the bump away leave nothing of the hole,
// which an order with the well before the hole would keep.
TEST(FieldPotentials, TheListsAreSummedInTheirOrderIntoOneFloat)
{
    FieldPotentials lists;
    const Vector3 p{0.0f, 0.0f, 0.0f};
    EXPECT_EQ(lists.Sum(p, 0.0f), 0.0f) << "empty lists add nothing";
    EXPECT_EQ(lists.Sum(p, 1.0f), 1.0f);
    lists.AddFixPoint(p, 1.0f, 1e8f);        // -1e8, added fifth
    lists.AddInversePotential({100.0f, 0.0f, 0.0f}, 1.0f, 1.0f); // about 1, added second
    lists.AddPotential(p, 1.0f, 1e8f);       // +1e8, added first
    EXPECT_EQ(lists.Sum(p, 0.0f), 0.0f);
    EXPECT_EQ(lists.Count(), 3u);
    // A well comes before the fix point and is lost with the hole; a cone comes after it and
    // stays.
    lists.AddWell(p, 1.0f, 1.0f);
    EXPECT_EQ(lists.Sum(p, 0.0f), 0.0f);
    lists.AddCone({1.0f, 0.0f, 0.0f}, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(lists.Sum(p, 0.0f), std::log(2.8f));
    lists.Clear();
    EXPECT_EQ(lists.Count(), 0u);
    // Past the inline records the list keeps every record, in order.
    for (int i = 0; i < 300; ++i)
        lists.AddPotential(p, 1.0f, 1.0f);
    EXPECT_EQ(lists.m_Potentials.Size(), 300u);
    EXPECT_FLOAT_EQ(lists.Sum(p, 0.0f), 300.0f);
}

// ---- the field on a level -------------------------------------------------------------------

struct ObjectBits : Object
{
    static Box3 Object::*Box() { return &ObjectBits::m_Box; }
    static uint32_t Object::*Flags() { return &ObjectBits::m_ObjectFlags; }
    static Vector3 Object::*Direction() { return &ObjectBits::m_Direction; }
};

struct PlayerBits : Player
{
    static uint8_t Player::*Stance() { return &PlayerBits::m_Stance; }
};

struct NpcBits : BaseNPC
{
    static void Run(BaseNPC* npc, const Vector3& direction)
    {
        (npc->*(&NpcBits::m_BaseActorState)).Gait = GAIT_RUNNING;
        npc->*(&NpcBits::m_MoveDirection) = direction;
    }
};

constexpr uint32_t HALL = 7;
constexpr uint32_t CELL = 8;
const Box3 kHall{{-100.0f, -10.0f, -100.0f}, {100.0f, 100.0f, 100.0f}};
const Box3 kCell{{300.0f, -10.0f, -50.0f}, {400.0f, 100.0f, 50.0f}};
const Box3 kRegion{{-1000.0f, -100.0f, -1000.0f}, {1000.0f, 500.0f, 1000.0f}};

class FieldTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(1000.0f);
        SetAITimeStep(0.05f);
        SeedRand(1);
        level.world = &world;
        world.rooms[HALL] = kHall;
        world.rooms[CELL] = kCell;
        manager = std::make_unique<testkit::LevelManager>(&factory);
        manager->SetLevel(&level);
        ASSERT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        space = manager->GetComponent<Space>();
        space->SetBounds(Box3{{-2000, -100, -2000}, {2000, 500, 2000}});
        field = manager->GetComponent<TacticalField>();
        for (int i = 0; i < 2; ++i)
        {
            clients[i].m_Template = &templ;
            guards[i] = dynamic_cast<Actor*>(manager->CreateActor(&clients[i], nullptr));
            ASSERT_NE(guards[i], nullptr);
            clients[i].m_AIActor = guards[i];
        }
        manager->AddPlayer(&playerClient, nullptr, false, false);
        player = manager->FindPlayer(&playerClient);
        ASSERT_NE(player, nullptr);
        manager->SetActivePlayer(&playerClient);
        Place(guards[0], {0, 0, 0});
        Place(guards[1], {-500, 0, -500});
        Place(player, {200, 0, 0});
    }
    void TearDown() override
    {
        for (auto& [object, id] : entered)
            space->RemoveObject(object, id);
        for (Object* body : bodies)
            utility::delete_static(body);
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.reset();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }
    static void Place(Object* o, const Vector3& at, int32_t room = -1)
    {
        o->*testkit::ObjectPlace::Position() = at;
        o->*testkit::ObjectPlace::Room() = room;
        o->*ObjectBits::Box() = Box3{at - Vector3(2, 0, 2), at + Vector3(2, 18, 2)};
    }
    // The object goes into the space index where it stands.
    void Enter(Object* o) { entered.emplace_back(o, space->InsertObject(o)); }
    // A body (its record's lowest flag bit set) that died `age` seconds ago.
    Object* Body(const Vector3& at, float age, uint32_t flags = 1)
    {
        Object* body = Object::New(Object::OBJECT_TYPE_BODY, &bodyClient, manager.get());
        bodies.push_back(body);
        records.push_back(std::make_unique<DeadBodyInfo>(&bodyClient));
        records.back()->flags = flags;
        records.back()->timer.Start(age);
        body->SetDeadBodyObject(records.back().get());
        Place(body, at);
        Enter(body);
        return body;
    }
    void WayPoints(const wc::Graph& g)
    {
        test::MemoryLoad chunk(wc::Body(g.Build()));
        ASSERT_TRUE(manager->LoadWayPoints(&chunk, nullptr));
    }

    ComponentFactory factory;
    testkit::BoxWorld world;
    testkit::BoxLevel level;
    BaseActorTemplate templ;
    std::unique_ptr<testkit::LevelManager> manager;
    BaseCombatActor clients[2];
    BaseCombatActor playerClient;
    BaseCombatActor bodyClient;
    Actor* guards[2] = {};
    Player* player = nullptr;
    Space* space = nullptr;
    TacticalField* field = nullptr;
    std::vector<std::pair<Object*, int32_t>> entered;
    std::vector<Object*> bodies;
    std::vector<std::unique_ptr<DeadBodyInfo>> records;
};

TEST_F(FieldTest, TheComponentIsMadeForItsSlotWithTheDefaultState)
{
    EXPECT_EQ(field->GetClassId(), 22u);
    EXPECT_STREQ(field->GetName(), "tactical field");
    EXPECT_EQ(field->GetFieldFlags(), 0u);
    const F::State& s = field->GetState();
    EXPECT_FALSE(s.m_FixPoint.set);
    EXPECT_EQ(s.m_Fields, 0u);
    EXPECT_EQ(s.m_DistanceEmpRadius, 50.0f);
    EXPECT_EQ(s.m_PotentialScale, 0.014285714f);
    EXPECT_EQ(s.m_TraceSourceHeight, 6.0f);
    for (float w : s.m_Weights)
        EXPECT_EQ(w, 1.0f);
    TacticalField mine(manager.get(), true);
    EXPECT_EQ(mine.GetFieldFlags(), uint32_t(F::F_PRIVATE));
}

TEST_F(FieldTest, ALockStartsFromTheDefaultsAndTheSettersMarkTheFieldStale)
{
    {
        F::LockScope lock(field, guards[0], kRegion, 1u << F::FIELD_RANDOM);
        EXPECT_TRUE(field->IsLocked());
        EXPECT_TRUE(field->IsDirty());
        EXPECT_EQ(field->GetState().m_RequestActor, guards[0]);
        EXPECT_EQ(field->GetState().m_Fields, 1u << F::FIELD_RANDOM);
        field->SetWeight(7, 3.0f);
        field->SetEmpiricPoint({1, 2, 3}, 20.0f, 0.5f);
        EXPECT_EQ(field->GetState().m_Weights[11], 0.5f);
        EXPECT_EQ(field->GetState().m_Weights[12], 0.5f);
        EXPECT_EQ(field->GetState().m_DistanceEmpRadius, 20.0f);
        field->ValueAt({0, 0, 0});
        EXPECT_FALSE(field->IsDirty());
        field->SetFieldFlag(F::FIELD_STATIC_OBSTACLES);
        EXPECT_FALSE(field->IsDirty()) << "an inverse flag alone changes no source";
        field->SetTraceHeights(4.0f, 2.0f);
        EXPECT_TRUE(field->IsDirty());
    }
    EXPECT_FALSE(field->IsLocked());
    EXPECT_EQ(field->GetState().m_Weights[7], 1.0f);
    F::LockScope again(field, nullptr, kRegion, 0);
    EXPECT_EQ(field->GetState().m_Weights[7], 1.0f);
    EXPECT_EQ(field->GetState().m_InverseFields, 0u);
    EXPECT_FALSE(field->GetState().m_DistanceEmpPoint.set);
}

// A scope that takes the field from a holder on the same thread gives the holder's whole state
// back, locked and stale; one round a field nobody holds does nothing.
TEST_F(FieldTest, AnUnlockScopeGivesTheOuterHolderItsStateBack)
{
    const Box3 small{{-10, -10, -10}, {10, 10, 10}};
    F::LockScope outer(field, guards[0], kRegion, 1u << F::FIELD_PLAYER_WELL);
    field->SetWeight(F::FIELD_PLAYER_WELL, 3.0f);
    field->SetFixPoint({5, 0, 5}, 12.0f, 2.0f);
    const float before = field->ValueAt({150, 0, 0});
    {
        F::LockScope inner(field, guards[1], small, 1u << F::FIELD_BODIES);
        EXPECT_EQ(field->GetState().m_RequestActor, guards[1]);
        EXPECT_EQ(field->GetState().m_Weights[F::FIELD_PLAYER_WELL], 1.0f);
        EXPECT_FALSE(field->GetState().m_FixPoint.set);
        field->ValueAt({0, 0, 0});
    }
    EXPECT_TRUE(field->IsLocked());
    EXPECT_TRUE(field->IsDirty()) << "the potentials are rebuilt for the outer holder";
    const F::State& s = field->GetState();
    EXPECT_EQ(s.m_RequestActor, guards[0]);
    EXPECT_EQ(s.m_Fields, 1u << F::FIELD_PLAYER_WELL);
    EXPECT_EQ(s.m_Region.min.x, kRegion.min.x);
    EXPECT_EQ(s.m_Weights[F::FIELD_PLAYER_WELL], 3.0f);
    EXPECT_TRUE(s.m_FixPoint.set);
    EXPECT_EQ(field->ValueAt({150, 0, 0}), before);

    TacticalField idle(manager.get(), true);
    {
        F::UnlockScope nothing(&idle);
        EXPECT_FALSE(nothing.HasSavedState());
    }
    EXPECT_FALSE(idle.IsLocked());
}

TEST_F(FieldTest, TheRoomRulesComeBeforeTheSum)
{
    const Vector3 inHall{0, 0, 0}, inCell{350, 0, 0}, outside{600, 0, 600};
    {
        F::LockScope lock(field, nullptr, kRegion, 0);
        EXPECT_EQ(field->ValueAt(inHall), 0.0f);
        field->SetRoomLimit(HALL);
        EXPECT_EQ(field->ValueAt(inHall), 0.0f);
        EXPECT_EQ(field->ValueAt(inCell), INFINITY);
        EXPECT_EQ(field->ValueAt(outside), INFINITY);
    }
    struct Case
    {
        bool inverse;
        float hall, cell, outside;
    };
    const Case cases[] = {{false, 0.0f, 1.0f, 0.0f}, {true, 1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases)
    {
        F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_ROOM_PENALTY);
        field->SetWeight(F::FIELD_ROOM_PENALTY, 9.0f); // the penalty is 1 whatever the weight
        field->SetPenaltyRoom(CELL);
        if (c.inverse)
            field->SetFieldFlag(F::FIELD_ROOM_PENALTY);
        EXPECT_EQ(field->ValueAt(inHall), c.hall) << c.inverse;
        EXPECT_EQ(field->ValueAt(inCell), c.cell) << c.inverse;
        EXPECT_EQ(field->ValueAt(outside), c.outside) << c.inverse;
    }
    // Without the bit the penalty room does nothing.
    F::LockScope lock(field, nullptr, kRegion, 0);
    field->SetPenaltyRoom(CELL);
    EXPECT_EQ(field->ValueAt(inCell), 0.0f);
}

TEST_F(FieldTest, TheLowestPointIsTheFirstOfEqualValues)
{
    F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_ROOM_PENALTY);
    field->SetPenaltyRoom(CELL);
    const Vector3 points[] = {{350, 0, 0}, {0, 0, 0}, {10, 0, 0}, {360, 0, 0}};
    EXPECT_EQ(field->FindMinPoint(points, points + 4), points + 1);
    EXPECT_EQ(field->FindMinPoint(points, points + 1), points);
    EXPECT_EQ(field->FindMinPoint(points + 2, points + 2), points + 2) << "an empty range gives its end";
}

// The lowest of a long run of points is the one ValueAt ranks lowest, the first of equal values
// even when they lie in different blocks of the run; with a room limit too.
TEST_F(FieldTest, TheLowestOfManyPointsIsTheLowestValueFirst)
{
    wc::Graph g;
    g.Add(0, {20.0f, 0.0f, 20.0f}, 10.0f);
    g.Add(0, {-20.0f, 0.0f, 20.0f}, 10.0f);
    WayPoints(g);
    std::vector<Vector3> points;
    for (int i = 0; i < 400; ++i)
        points.emplace_back(-50.0f + 0.25f * float(i), 0.0f, 30.0f - 0.15f * float(i));
    // The same point again in a later block: a tie that the earlier one wins.
    points[300] = points[37];
    for (const int32_t room : {0, int32_t(HALL)})
    {
        F::LockScope lock(field, nullptr, kRegion, (1u << F::FIELD_BAD_POINTS) | (1u << F::FIELD_FIX_POINT) |
                                                       (1u << F::FIELD_DISTANCE_EMPIRIC));
        field->SetFixPoint(points[37], 1.0f, 1.0f);
        field->SetEmpiricPoint({0, 0, 40}, 50.0f, 0.5f);
        field->SetRoomLimit(room);
        const Vector3* best = points.data();
        float bestValue = field->ValueAt(points[0]);
        for (const Vector3& p : points)
            if (bestValue > field->ValueAt(p))
            {
                best = &p;
                bestValue = field->ValueAt(p);
            }
        EXPECT_EQ(best, &points[37]) << room;
        EXPECT_EQ(field->FindMinPoint(points.data(), points.data() + points.size()), best) << room;
        EXPECT_EQ(field->FindMinPoint(points.data() + 38, points.data() + points.size()), &points[300]) << room;
    }
}

// A body's bump shrinks from 65 to 5 over two minutes; a body whose record lacks the lowest flag
// bit adds nothing.
TEST_F(FieldTest, ABodysBumpShrinksWithItsAge)
{
    struct Case
    {
        float age, radius;
    };
    const Case cases[] = {{0.0f, 65.0f}, {60.0f, 35.0f}, {120.0f, 5.0f}, {300.0f, 5.0f}, {-10.0f, 65.0f}};
    float x = -800.0f;
    for (const Case& c : cases)
    {
        const Vector3 at{x, 0, 300};
        Body(at, c.age);
        x += 300.0f;
        F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_BODIES);
        field->SetWeight(F::FIELD_BODIES, 2.0f);
        EXPECT_NEAR(field->ValueAt(at), 2.0f, 1e-4f) << c.age;
        EXPECT_NEAR(field->ValueAt(at + Vector3(0, 0, c.radius)), 0.1f, 1e-4f) << c.age;
    }
    Body({0, 0, -300}, 10.0f, 0x2);
    F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_BODIES);
    EXPECT_NEAR(field->ValueAt({0, 0, -300}), 0.0f, 1e-6f);
    EXPECT_EQ(field->GetPotentials()->m_Potentials.Size(), uint32_t(std::size(cases)));
}

// The well sits round the owner's enemy at a ring set by the owner's engagement distance (and
// the height the enemy has over him); without an owner round the active player at the field's
// scale.
TEST_F(FieldTest, TheWellRingsTheTargetPlayer)
{
    guards[0]->SetCurrentEnemyRecord(enemyinfo::LearnOfPlayer(guards[0], player));
    ASSERT_EQ(guards[0]->GetEnemyPlayer(), player);
    struct Case
    {
        Actor* owner;
        float playerHeight;
        float ring;
    };
    const float s = 0.014285714f;
    const Case cases[] = {
        {guards[0], 0.0f, 0.854f * 150.0f * 0.8f},
        {guards[0], 50.0f, 0.854f * (60.0f + 150.0f) * 0.8f},
        {nullptr, 0.0f, 0.854f / s},
    };
    for (const Case& c : cases)
    {
        Place(player, {200, c.playerHeight, 0});
        F::LockScope lock(field, c.owner, kRegion, 1u << F::FIELD_PLAYER_WELL);
        field->SetWeight(F::FIELD_PLAYER_WELL, 2.0f);
        const Vector3 centre{200, 0, 0};
        EXPECT_NEAR(field->ValueAt(centre), 2.0f * 2.628f, 0.002f) << c.ring;
        EXPECT_NEAR(field->ValueAt(centre + Vector3(0, 0, c.ring)), 2.0f * 0.5706f, 0.002f) << c.ring;
        EXPECT_GT(field->ValueAt(centre + Vector3(0, 0, c.ring * 0.8f)), field->ValueAt(centre + Vector3(0, 0, c.ring)));
        EXPECT_GT(field->ValueAt(centre + Vector3(c.ring * 1.2f, 0, 0)), field->ValueAt(centre + Vector3(c.ring, 0, 0)));
    }
    // An owner without an enemy has no target: nothing.
    F::LockScope lock(field, guards[1], kRegion, 1u << F::FIELD_PLAYER_WELL);
    EXPECT_EQ(field->ValueAt({200, 0, 0}), 0.0f);
}

// Behind a wall the player's eye (raised by the source height) cannot see a point raised by the
// sample height: field 14 adds its weight where he sees, field 15 where he does not.
TEST_F(FieldTest, TheRayTraceFieldsSplitThePointsByThePlayersView)
{
    world.solids = {Box3{{100, 0, 40}, {110, 20, 200}}};
    const Vector3 seen{0, 0, 0}, hidden{0, 0, 150}, overTheWall{0, 60, 150};
    struct Case
    {
        uint32_t mask;
        float seen, hidden;
    };
    const Case cases[] = {
        {1u << F::FIELD_PLAYER_RAYTRACE, 3.0f, 0.0f},
        {1u << F::FIELD_PLAYER_ANTI_RAYTRACE, 0.0f, 5.0f},
        {(1u << F::FIELD_PLAYER_RAYTRACE) | (1u << F::FIELD_PLAYER_ANTI_RAYTRACE), 3.0f, 5.0f},
    };
    for (const Case& c : cases)
    {
        F::LockScope lock(field, nullptr, kRegion, c.mask);
        field->SetWeight(F::FIELD_PLAYER_RAYTRACE, 3.0f);
        field->SetWeight(F::FIELD_PLAYER_ANTI_RAYTRACE, 5.0f);
        EXPECT_EQ(field->ValueAt(seen), c.seen) << c.mask;
        EXPECT_EQ(field->ValueAt(hidden), c.hidden) << c.mask;
        EXPECT_EQ(field->ValueAt(overTheWall), c.seen) << c.mask;
        EXPECT_EQ(field->GetPotentials()->m_RayTraces.Size(), 1u);
    }
    // From the fix point straight across the wall: seen only where the ray passes over it.
    struct Heights
    {
        float source, sample, value;
    };
    const Heights heights[] = {{6.0f, 6.0f, 0.0f}, {30.0f, 30.0f, 4.0f}, {1.0f, 45.0f, 4.0f}, {1.0f, 25.0f, 0.0f}};
    for (const Heights& h : heights)
    {
        F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_POINT_RAYTRACE);
        field->SetFixPoint({200, 0, 150}, 10.0f, 0.0f);
        field->SetWeight(F::FIELD_POINT_RAYTRACE, 4.0f);
        field->SetTraceHeights(h.source, h.sample);
        EXPECT_EQ(field->ValueAt({0, 0, 150}), h.value) << h.source << " " << h.sample;
    }
}

// A moving player gets an ellipse ahead of him (30 when he runs, else 10), a standing one none;
// the moving guards other than the owner share the weight by the count found.
TEST_F(FieldTest, GoAsideKeepsTheWayAheadOfMovingCharactersClear)
{
    const float s = F::DEFAULT_POTENTIAL_SCALE;
    const float onAxis = 1.0f / (1.0f + 4.0f * 4.0f * s * s); // scale 2s
    struct Case
    {
        bool still;
        uint8_t stance;
        float ahead;
    };
    const Case cases[] = {{false, 2, 30.0f}, {false, 1, 10.0f}, {true, 2, 0.0f}};
    for (const Case& c : cases)
    {
        player->*ObjectBits::Flags() = c.still ? Object::OBJECT_STILL : 0u;
        player->*PlayerBits::Stance() = c.stance;
        player->*ObjectBits::Direction() = Vector3(0, 0, 1);
        F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_GOASIDE);
        field->SetWeight(F::FIELD_GOASIDE, 2.0f);
        field->Evaluate();
        ASSERT_EQ(field->GetPotentials()->m_Ellipses.Size(), c.still ? 0u : 1u) << int(c.stance);
        if (!c.still)
        {
            const auto& e = field->GetPotentials()->m_Ellipses[0];
            EXPECT_EQ(e.centre.z, c.ahead) << int(c.stance);
            EXPECT_EQ(e.scale, 2.0f * s);
            EXPECT_NEAR(field->ValueAt({200, 0, c.ahead}), 2.0f * onAxis, 1e-5f) << int(c.stance);
        }
    }
    player->*ObjectBits::Flags() = Object::OBJECT_STILL;
    Place(guards[1], {-200, 0, 0});
    NpcBits::Run(guards[0], Vector3(1, 0, 0));
    NpcBits::Run(guards[1], Vector3(-1, 0, 0));
    Enter(guards[0]);
    Enter(guards[1]);
    F::LockScope lock(field, guards[0], kRegion, 1u << F::FIELD_GOASIDE);
    field->SetWeight(F::FIELD_GOASIDE, 2.0f);
    EXPECT_NEAR(field->ValueAt({-230, 0, 0}), 2.0f * 0.5f * 0.75f * onAxis, 1e-5f) << "two found, one owner";
    ASSERT_EQ(field->GetPotentials()->m_Ellipses.Size(), 1u);
    EXPECT_EQ(field->GetPotentials()->m_Ellipses[0].centre.x, -230.0f) << "30 ahead of a running guard";
}

// The random bumps: n from the first draw, all of one scale that grows with n, at spots inside
// the region's ground box.
TEST_F(FieldTest, RandomBumpsComeInOneScaleThatGrowsWithTheirCount)
{
    bool sawNone = false, sawEight = false;
    for (uint32_t seed = 1; seed < 400000 && !(sawNone && sawEight); seed += 997)
    {
        SeedRand(seed);
        const int32_t n = int32_t(float(Rand()) / 32767.0f * 0.9999f * 16.0f);
        SeedRand(seed);
        const Box3 box{{100, 0, -50}, {300, 0, 50}};
        F::LockScope lock(field, nullptr, box, 1u << F::FIELD_RANDOM);
        field->Evaluate();
        const auto& bumps = field->GetPotentials()->m_Potentials;
        ASSERT_EQ(int32_t(bumps.Size()), n) << seed;
        const float t = float(n) * 0.0625f;
        for (const auto& b : bumps)
        {
            EXPECT_FLOAT_EQ(b.scale, (1.0f - t) * 0.02f + t * 0.1f);
            EXPECT_GE(b.centre.x, 100.0f);
            EXPECT_LT(b.centre.x, 300.0f);
            EXPECT_GE(b.centre.z, -50.0f);
            EXPECT_LT(b.centre.z, 50.0f);
        }
        sawNone |= n == 0;
        if (n == 8)
        {
            sawEight = true;
            EXPECT_FLOAT_EQ(bumps[0].scale, 0.06f);
        }
    }
    EXPECT_TRUE(sawNone);
    EXPECT_TRUE(sawEight);
}

// Marked waypoints (here by their GUID) get a bump of radius 5, plain ones nothing.
TEST_F(FieldTest, MarkedWayPointsAreBadPoints)
{
    wc::Graph g;
    g.Add(0, {0, 0, 0}, 10.0f, 0, 0);
    g.Add(0, {100, 0, 0}, 10.0f, 0, 4242);
    g.Add(0, {200, 0, 0}, 10.0f, 0, 0);
    WayPoints(g);
    F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_BAD_POINTS);
    field->SetWeight(F::FIELD_BAD_POINTS, 2.0f);
    EXPECT_FLOAT_EQ(field->ValueAt({100, 0, 0}), 2.0f);
    EXPECT_NEAR(field->ValueAt({105, 0, 0}), 0.1f, 1e-5f);
    EXPECT_EQ(field->GetPotentials()->m_Potentials.Size(), 1u);
}

// Doors are bad points too (radius 15), the first 16 the space index gives.
TEST_F(FieldTest, DoorsAreBadPointsUpToSixteen)
{
    std::vector<std::unique_ptr<Door>> doors;
    std::vector<int32_t> nodes;
    for (int i = 0; i < 17; ++i)
    {
        doors.push_back(std::make_unique<Door>());
        Door& d = *doors.back();
        d.m_Centre = Vector3(-800.0f + 100.0f * float(i), 0.0f, 400.0f);
        d.m_CentreKnown = 1;
        nodes.push_back(space->InsertDoor(&d, Box3{d.m_Centre - Vector3(5, 0, 1), d.m_Centre + Vector3(5, 20, 1)}));
    }
    {
        F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_BAD_POINTS);
        field->SetWeight(F::FIELD_BAD_POINTS, 3.0f);
        field->Evaluate();
        EXPECT_EQ(field->GetPotentials()->m_Potentials.Size(), 16u);
        const Vector3 centre = field->GetPotentials()->m_Potentials[0].centre;
        EXPECT_NEAR(field->ValueAt(centre), 3.0f, 1e-4f);
        EXPECT_NEAR(field->ValueAt(centre + Vector3(0, 0, 15)), 0.15f, 1e-4f);
    }
    for (size_t i = 0; i < doors.size(); ++i)
        space->RemoveDoor(doors[i].get(), nodes[i]);
}

// Other guards in the region get an ellipse along their body; the owner himself none. A guard
// standing at his destination keeps the whole weight.
TEST_F(FieldTest, NearActorsAreEllipsesAlongTheirBodies)
{
    Place(guards[1], {50, 0, 50});
    guards[1]->GetBody().m_BodyDirection = Vector3(1, 0, 0);
    Enter(guards[0]);
    Enter(guards[1]);
    F::LockScope lock(field, guards[0], kRegion, 1u << F::FIELD_NEAR_ACTORS);
    field->SetWeight(F::FIELD_NEAR_ACTORS, 2.0f);
    const float s = 0.014285714f;
    EXPECT_NEAR(field->ValueAt({50, 0, 50}), 2.0f / (1.0f + 4.0f * s * s), 1e-5f);
    // Half at 0.5/s along the body (a unit aside: far along the axis the offset must show in
    // the squared distances).
    EXPECT_NEAR(field->ValueAt({50 + 0.5f / s, 0, 51.0f}), 2.0f / (2.0f + 22.0f * s * s), 1e-4f);
    EXPECT_EQ(field->GetPotentials()->m_Ellipses.Size(), 1u);
}

// A guard on his way gets a second ellipse at his destination; the squared distance to it splits
// the weight: above 100 half and half, above 10 three quarters and a quarter, else all his own.
TEST_F(FieldTest, NearActorsShareTheirWeightWithTheirDestinations)
{
    PathManager* paths = manager->GetComponent<PathManager>();
    ASSERT_NE(paths, nullptr);
    Place(guards[1], {50, 0, 50});
    Enter(guards[0]);
    Enter(guards[1]);
    struct Case
    {
        float dx, dz;
        float own, destination; // shares of the weight, 0: no second ellipse
    } const cases[] = {
        {6.0f, 8.01f, 0.5f, 0.5f}, {6.0f, 8.0f, 0.75f, 0.25f}, // d2 just above 100, then 100
        {3.0f, 1.01f, 0.75f, 0.25f}, {3.0f, 1.0f, 1.0f, 0.0f}, // d2 just above 10, then 10
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dz);
        paths->RequestPath(1, guards[1], {50, 0, 50}, {50 + c.dx, 0, 50 + c.dz}, 0, true, nullptr);
        F::LockScope lock(field, guards[0], kRegion, 1u << F::FIELD_NEAR_ACTORS);
        field->SetWeight(F::FIELD_NEAR_ACTORS, 2.0f);
        field->Evaluate();
        const auto& ellipses = field->GetPotentials()->m_Ellipses;
        ASSERT_EQ(ellipses.Size(), c.destination > 0.0f ? 2u : 1u);
        EXPECT_FLOAT_EQ(ellipses[0].weight, 2.0f * c.own);
        EXPECT_FLOAT_EQ(ellipses[0].centre.x, 50.0f);
        if (c.destination > 0.0f)
        {
            EXPECT_FLOAT_EQ(ellipses[1].weight, 2.0f * c.destination);
            EXPECT_FLOAT_EQ(ellipses[1].centre.z, 50 + c.dz);
        }
    }
}

// The static obstacles give the free space at a point, or with the field's inverse flag what it
// lacks: open ground (no waypoint near) is all free; near a wall the two add up to the weight.
TEST_F(FieldTest, StaticObstaclesGiveTheFreeSpaceOrWhatItLacks)
{
    auto value = [&](bool inverse, const Vector3& at)
    {
        F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_STATIC_OBSTACLES);
        field->SetWeight(F::FIELD_STATIC_OBSTACLES, 2.0f);
        if (inverse)
            field->SetFieldFlag(F::FIELD_STATIC_OBSTACLES);
        const float v = field->ValueAt(at);
        EXPECT_EQ(field->GetPotentials()->m_InverseStaticObstacles.Size(), inverse ? 1u : 0u);
        return v;
    };
    EXPECT_FLOAT_EQ(value(false, {0, 0, 0}), 2.0f);
    EXPECT_FLOAT_EQ(value(true, {0, 0, 0}), 0.0f);
    wc::Graph g;
    g.Add(0, {0, 0, 0}, 10.0f);
    WayPoints(g);
    const Vector3 nearWall(9, 0, 0);
    const float free = value(false, nearWall);
    EXPECT_LT(free, 2.0f);
    EXPECT_FLOAT_EQ(free + value(true, nearWall), 2.0f);
}

// Points the owner investigated are bumps of the field's scale; without an owner nothing.
TEST_F(FieldTest, InvestigatedPointsComeFromTheOwnersMemory)
{
    BaseMemory::ObjectData data;
    data.m_Positions.PushBack(Vector3(-40, 0, 30));
    ASSERT_NE(guards[0]->GetMemory()->Store(MEMORY_INVESTIGATED_POINT, &data), nullptr);
    {
        F::LockScope lock(field, guards[0], kRegion, 1u << F::FIELD_INVESTIGATED_POINTS);
        EXPECT_FLOAT_EQ(field->ValueAt({-40, 0, 30}), 1.0f);
        EXPECT_NEAR(field->ValueAt({-40 + 1.0f / 0.014285714f, 0, 30}), 0.05f, 1e-5f);
    }
    F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_INVESTIGATED_POINTS);
    EXPECT_EQ(field->ValueAt({-40, 0, 30}), 0.0f);
}

TEST_F(FieldTest, TheFixPointAndTheEmpiricCentreAreWellsAndCones)
{
    F::LockScope lock(field, nullptr, kRegion, (1u << F::FIELD_FIX_POINT) | (1u << F::FIELD_DISTANCE_EMPIRIC));
    field->SetFixPoint({10, 0, 10}, 20.0f, 2.0f);
    field->SetEmpiricPoint({-90, 0, 10}, 25.0f, 3.0f);
    const float cone = 3.0f * std::log(1.0f + 1.8f * 4.0f);
    EXPECT_NEAR(field->ValueAt({10, 0, 10}), -2.0f + cone, 1e-5f);
    EXPECT_NEAR(field->ValueAt({-90, 0, 10}), 2.0f * (0.05f * 25.0f) + 0.0f, 1e-4f);
}

// The root field measures the path manager's distance from the waypoint nearest a point to the
// start waypoint (here the one nearest the empiric centre, for a field without an owner; inside
// one network that distance is straight between the waypoints); where no waypoint is near, the
// straight distance from the centre stands in.
TEST_F(FieldTest, TheRootFieldFollowsThePathsFromTheStart)
{
    wc::Graph g;
    const int a = g.Add(0, {0, 0, 0});
    const int b = g.Add(0, {300, 0, 0});
    const int c = g.Add(0, {300, 0, 300});
    g.Both(a, b);
    g.Both(b, c);
    WayPoints(g);
    F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_ROOT_EMPIRIC);
    field->SetEmpiricPoint({5, 0, 5}, 50.0f, 2.0f);
    struct Case
    {
        const char* what;
        Vector3 point;
        float distance;
    };
    const Case cases[] = {
        {"at the start", {0, 0, 0}, 0.0f},
        {"along one link", {300, 0, 0}, 300.0f},
        {"from the waypoint, not from the centre", {300, 0, 300}, 424.26407f},
        {"far from every waypoint: straight from the centre", {-1500, 0, 5}, 1505.0f},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(field->ValueAt(k.point), 2.0f * std::log(1.0f + 1.8f * k.distance / 50.0f), 1e-3f) << k.what;
    EXPECT_EQ(field->GetPotentials()->m_Roots.Size(), 1u);
}

// The actor events 0 to 2 about the owner drop him from the field and from a copy of it.
TEST_F(FieldTest, AnOwnerThatLeavesIsForgotten)
{
    F::LockScope lock(field, guards[0], kRegion, 1u << F::FIELD_PLAYER_WELL);
    TacticalFieldAsync* copy = TacticalFieldAsync::Create(field);
    ASSERT_NE(copy, nullptr);
    const utility::Variant other = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, guards[1]);
    const utility::Variant owner = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, guards[0]);
    EXPECT_TRUE(field->OnEvent(1, other, {}));
    EXPECT_TRUE(field->OnEvent(5, owner, {}));
    EXPECT_EQ(field->GetState().m_RequestActor, guards[0]);
    EXPECT_TRUE(field->OnEvent(0, owner, {}));
    EXPECT_EQ(field->GetState().m_RequestActor, nullptr);
    EXPECT_TRUE(copy->OnEvent(2, owner, {}));
    EXPECT_EQ(copy->GetState().m_RequestActor, nullptr);
    copy->Release();
}

// The path finder's copy carries the state configured under the lock and installs it whenever it
// is locked; a segment costs its midpoint's value times the factor.
TEST_F(FieldTest, ThePathFindersCopyInstallsItsOwnState)
{
    TacticalFieldAsync* copy = nullptr;
    {
        F::LockScope lock(field, nullptr, kRegion, 1u << F::FIELD_FIX_POINT);
        field->SetFixPoint({0, 0, 0}, 50.0f, 1.0f);
        copy = TacticalFieldAsync::Create(field);
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(field->GetState().m_FixPoint.set);
    copy->Lock();
    EXPECT_TRUE(field->IsLocked());
    EXPECT_TRUE(field->GetState().m_FixPoint.set);
    const Vector3 a{-30, 0, 10}, b{50, 8, 30};
    const float mid = field->ValueAt({10, 4, 20});
    EXPECT_EQ(copy->GetSegmentValue(a, b), mid);
    EXPECT_EQ(copy->GetSegmentCost(a, b, 2.0f), 2.0f * mid);
    EXPECT_EQ(copy->GetValue({0, 0, 0}), -1.0f);
    copy->Unlock();
    EXPECT_FALSE(field->IsLocked());
    EXPECT_EQ(copy->GetSaveType(), uint32_t(IField::SAVE_TYPE_TACTICAL_FIELD_ASYNC));
    copy->Release();
}

// A second thread that locks a held field waits until the holder unlocks, then gets the field with
// its own state.
TEST_F(FieldTest, ASecondThreadWaitsForTheField)
{
    std::atomic<bool> locked{false};
    uint32_t seenMask = 0;
    std::thread other;
    {
        F::LockScope lock(field, guards[0], kRegion, 1u << F::FIELD_BODIES);
        other = std::thread([&] {
            F::LockScope mine(field, nullptr, kRegion, 1u << F::FIELD_RANDOM);
            locked = true;
            seenMask = field->GetState().m_Fields;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(locked.load());
        EXPECT_EQ(field->GetState().m_RequestActor, guards[0]);
    }
    other.join();
    EXPECT_TRUE(locked.load());
    EXPECT_EQ(seenMask, 1u << F::FIELD_RANDOM);
    EXPECT_FALSE(field->IsLocked());
}

// ---- saving ---------------------------------------------------------------------------------

// A state with every item set apart from its default.
void Configure(TacticalField* field, Actor* owner)
{
    field->Lock(owner, Box3{{-5, -6, -7}, {8, 9, 10}}, 0x00480123u);
    field->SetFixPoint({1.5f, -2.5f, 3.25f}, 7.0f, 0.25f);
    field->SetEmpiricPoint({-11, 12, 13}, 33.0f, 0.75f);
    field->SetRoomLimit(HALL);
    field->SetPenaltyRoom(CELL);
    field->SetTraceHeights(3.0f, 4.5f);
    field->SetFieldFlag(18);
    for (uint32_t i = 0; i < F::FIELD_LAST; ++i)
        if (i != 8 && i != 11 && i != 12)
            field->SetWeight(i, float(i) * 0.5f - 3.0f);
}

TEST_F(FieldTest, SaveLoadSaveGivesTheSameBytes)
{
    Configure(field, nullptr);
    test::MemorySave first;
    ASSERT_TRUE(field->Save(&first));
    field->Unlock();

    TacticalField other(manager.get(), true);
    test::MemoryLoad load(first.bytes);
    ASSERT_TRUE(other.Load(&load));
    const F::State& s = other.GetState();
    EXPECT_EQ(s.m_RequestActor, nullptr);
    EXPECT_EQ(s.m_RoomLimit, int32_t(HALL));
    EXPECT_EQ(s.m_PenaltyRoom, int32_t(CELL));
    EXPECT_EQ(s.m_Fields, 0x00480123u);
    EXPECT_EQ(s.m_FixPoint.point.z, 3.25f);
    EXPECT_EQ(s.m_Weights[5], -0.5f);
    EXPECT_EQ(s.m_InverseFields, 1u << 18);
    EXPECT_EQ(other.GetFieldFlags(), uint32_t(F::F_DIRTY)) << "the saved flags without the lock";
    test::MemorySave second;
    ASSERT_TRUE(other.Save(&second));
    EXPECT_EQ(second.bytes, first.bytes);
    ::Vesk::test::WriteFuzzSeed("ai_field", "configured", first.bytes);
    test::MemorySave fresh;
    ASSERT_TRUE(TacticalField(manager.get(), false).Save(&fresh));
    ::Vesk::test::WriteFuzzSeed("ai_field", "fresh", fresh.bytes);
}

// The weight count sits after 4 + 16 + 4 + 4 + 2 * 8 + 24 + the actor item + 16 + 4 bytes of a
// state's pass; a count above the table's 64 is no state this program wrote.
TEST_F(FieldTest, AStoredWeightCountAboveTheTableFailsTheLoad)
{
    Configure(field, nullptr);
    test::MemorySave saved;
    ASSERT_TRUE(F::SaveState(&saved, field->GetState(), manager.get()));
    field->Unlock();
    // The count is the first 64 after the empiric radius; find it from the end: 64 weights and
    // four more items follow it.
    const size_t at = saved.bytes.size() - (4 * 64 + 4 * 4) - 4;
    uint32_t count = 0;
    std::memcpy(&count, saved.bytes.data() + at, 4);
    ASSERT_EQ(count, 64u);
    struct Case
    {
        uint32_t count;
        bool loads;
    };
    const Case cases[] = {{64, true}, {65, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = saved.bytes;
        std::memcpy(bytes.data() + at, &c.count, 4);
        // A longer list brings its extra weight with it.
        if (c.count == 65)
            bytes.insert(bytes.begin() + std::ptrdiff_t(at + 4 + 4 * 64), 4, 0);
        F::State state;
        state.m_Fields = 77;
        test::MemoryLoad load(bytes);
        EXPECT_EQ(F::LoadState(&load, state, manager.get()), c.loads) << c.count;
        EXPECT_EQ(state.m_Fields, c.loads ? 0x00480123u : 77u) << "a failed load leaves the state";
    }
}

// A state whose fields need a point or a radius it lacks would stop the program at its first
// value, and so does a shape scale out of (0, 1]: such a state fails its load.
TEST_F(FieldTest, AStateLackingWhatItsFieldsNeedFailsTheLoad)
{
    struct Case
    {
        const char* what;
        uint32_t fields;
        bool fixPoint, empiricPoint;
        float fixRadius, empiricRadius, scale;
        bool loads;
    };
    const float s = F::DEFAULT_POTENTIAL_SCALE;
    const uint32_t fix = 1u << F::FIELD_FIX_POINT, ray = 1u << F::FIELD_POINT_ANTI_RAYTRACE,
                   cone = 1u << F::FIELD_DISTANCE_EMPIRIC, root = 1u << F::FIELD_ROOT_EMPIRIC;
    const Case cases[] = {
        {"fix point", fix, true, false, 5.0f, 50.0f, s, true},
        {"fix point unset", fix, false, false, 5.0f, 50.0f, s, false},
        {"fix radius 0", fix, true, false, 0.0f, 50.0f, s, false},
        {"point trace without the point", ray, false, false, 0.0f, 50.0f, s, false},
        {"point trace", ray, true, false, 0.0f, 50.0f, s, true},
        {"empiric cone without its centre", cone, false, false, 0.0f, 50.0f, s, false},
        {"empiric cone of radius 0", cone, false, true, 0.0f, 0.0f, s, false},
        {"root without owner or centre", root, false, false, 0.0f, 50.0f, s, false},
        {"root from the centre", root, false, true, 0.0f, 50.0f, s, true},
        {"no fields, no points", 0, false, false, 0.0f, 50.0f, s, true},
        {"scale 0", 0, false, false, 0.0f, 50.0f, 0.0f, false},
        {"scale 2", 0, false, false, 0.0f, 50.0f, 2.0f, false},
        {"scale NaN", 0, false, false, 0.0f, 50.0f, NAN, false},
    };
    for (const Case& c : cases)
    {
        F::State state;
        state.m_Fields = c.fields;
        state.m_FixPoint = {c.fixPoint, {1, 2, 3}};
        state.m_FixPointRadius = c.fixRadius;
        state.m_DistanceEmpPoint = {c.empiricPoint, {4, 5, 6}};
        state.m_DistanceEmpRadius = c.empiricRadius;
        state.m_PotentialScale = c.scale;
        test::MemorySave saved;
        ASSERT_TRUE(F::SaveState(&saved, state, manager.get())) << c.what;
        F::State loaded;
        test::MemoryLoad load(saved.bytes);
        EXPECT_EQ(F::LoadState(&load, loaded, manager.get()), c.loads) << c.what;
    }
}

TEST_F(FieldTest, ThePathFindersCopySavesItsStateAndComesBackOverTheComponent)
{
    Configure(field, nullptr);
    TacticalFieldAsync* copy = TacticalFieldAsync::Create(field);
    field->Unlock();
    ASSERT_NE(copy, nullptr);
    test::MemorySave saved;
    ASSERT_TRUE(copy->Save(&saved, manager.get()));
    ::Vesk::test::WriteFuzzSeed("ai_field", "copy", saved.bytes);
    TacticalField stranger(manager.get(), true);
    TacticalFieldAsync* loaded = TacticalFieldAsync::Create(&stranger);
    test::MemoryLoad load(saved.bytes);
    ASSERT_TRUE(loaded->Load(&load, manager.get()));
    EXPECT_EQ(loaded->GetField(), field);
    EXPECT_EQ(loaded->GetState().m_RoomLimit, int32_t(HALL));
    test::MemorySave again;
    ASSERT_TRUE(loaded->Save(&again, manager.get()));
    EXPECT_EQ(again.bytes, saved.bytes);
    copy->Release();
    loaded->Release();
}

// A queued path request biased by a field's copy goes into the path manager's save and comes back
// with its state over the level's field.
TEST_F(FieldTest, AQueuedRequestKeepsItsFieldThroughTheSave)
{
    PathManager* paths = manager->GetComponent<PathManager>();
    Configure(field, nullptr);
    TacticalFieldAsync* copy = TacticalFieldAsync::Create(field);
    field->Unlock();
    ASSERT_NE(copy, nullptr);
    PathConstraints biased;
    biased.field = copy;
    paths->RequestPath(9, nullptr, {0, 0, 0}, {50, 0, 0}, 0, false, &biased);
    copy->Release();
    test::MemorySave first;
    ASSERT_TRUE(paths->Save(&first));
    PathManager restored(manager.get());
    test::MemoryLoad in(first.bytes);
    ASSERT_TRUE(restored.Load(&in));
    EXPECT_EQ(restored.GetQueuedCount(), 1u);
    test::MemorySave second;
    ASSERT_TRUE(restored.Save(&second));
    EXPECT_EQ(second.bytes, first.bytes);
}

} // namespace
} // namespace Vesk::kavrel::ai
