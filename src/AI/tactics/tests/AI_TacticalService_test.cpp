// The tactical service on the real manager with a writer-made waypoint level, a guard and the
// real tactical field: ring candidates and their radii, ties in the selections, the root finders
// with strict and loose filters, queued queries on the real service thread (newest first, the
// 17th, a requester that dies, the serial counter), the query language and its refusals, the
// script function AI.ComputeTarget, and the save.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "support/WayPointChunkWriter.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;
using Query = TacticalService::ServiceQuery;
using Result = TacticalService::Result;

// Records what the service hands back, in order.
struct Recorder : ITargetReceiver
{
    struct Call
    {
        uint32_t userId;
        Result result;
    };
    std::vector<Call> calls;
    void OnTarget(uint32_t userId, const void* data) override
    {
        calls.push_back({userId, *static_cast<const Result*>(data)});
    }
    int32_t GetReceiverType() override { return TR_CLASS_ANALYZER; }
};

constexpr uint32_t EMPIRIC = 1u << TacticalField::FIELD_DISTANCE_EMPIRIC;

void Place(Object* object, const Vector3& position, int32_t room)
{
    object->*testkit::ObjectPlace::Position() = position;
    object->*testkit::ObjectPlace::Room() = room;
}

class TacticalServiceTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        SetAITime(100.0f);
        SetAITimeStep(0.05f);
        manager = std::make_unique<Manager>(&factory);
        ASSERT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        manager->GetComponent<Space>()->SetBounds(Box3{{-2000, -100, -2000}, {2000, 500, 2000}});
        service = dynamic_cast<TacticalService*>(GetComponentAt(manager.get(), COMPONENT_TACTICAL_SERVICE));
        field = dynamic_cast<TacticalField*>(GetComponentAt(manager.get(), COMPONENT_TACTICAL_FIELD));
        ASSERT_NE(service, nullptr);
        ASSERT_NE(field, nullptr);
        // no template: the guard needs no body here
        guard = dynamic_cast<Actor*>(manager->CreateActor(&client, nullptr));
        ASSERT_NE(guard, nullptr);
        client.m_AIActor = guard;
        Place(guard, {0, 0, 0}, -1);
    }
    void TearDown() override
    {
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.reset();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }
    // One waypoint at each point with free boxes of that half size, linked in a chain unless not.
    void WayPoints(const std::vector<Vector3>& points, float room = 10.0f, std::vector<uint8_t> flags = {},
                   bool linked = true)
    {
        wc::Graph g;
        for (size_t i = 0; i < points.size(); ++i)
            g.Add(0, {points[i].x, points[i].y, points[i].z}, room, i < flags.size() ? flags[i] : 0);
        for (size_t i = 1; linked && i < points.size(); ++i)
            g.Both(int(i - 1), int(i));
        test::MemoryLoad body(wc::Body(g.Build()));
        ASSERT_TRUE(manager->LoadWayPoints(&body, nullptr));
    }
    // Locks the shared field for the guard with the cone round the point: lower is nearer.
    void LockNear(const Vector3& target)
    {
        field->Lock(guard, Box3{{-500, -50, -500}, {500, 50, 500}}, EMPIRIC);
        field->SetEmpiricPoint(target, 50.0f, 1.0f);
    }

    ComponentFactory factory;
    std::unique_ptr<Manager> manager;
    BaseActorTemplate templ;
    BaseCombatActor client;
    Actor* guard = nullptr;
    TacticalService* service = nullptr;
    TacticalField* field = nullptr;
};

// ---- candidates ----------------------------------------------------------------------------

TEST_F(TacticalServiceTest, TheTablesHoldTheSinesAndCosinesOfEachStep)
{
    EXPECT_FLOAT_EQ(service->GetSinTable(0)[0], 0.0f);
    EXPECT_FLOAT_EQ(service->GetCosTable(0)[0], 1.0f);
    EXPECT_NEAR(service->GetSinTable(1)[5], std::sin(1.0f), 1e-5f); // step 0.2, five steps
    EXPECT_NEAR(service->GetCosTable(15)[3], std::cos(4.8f), 1e-5f); // step 1.6
}

// Rings run from the outside in; the first ring with a standable point is the whole answer. A
// free box of half size 10 round the centre holds every point of a ring of radius below 10 and
// none of a ring of 15 or more.
TEST_F(TacticalServiceTest, RingsRunInwardUntilOneHasStandablePoints)
{
    WayPoints({{0, 3, 0}});
    struct Case
    {
        const char* what;
        bool border;
        float radius;
        int32_t count;      // points written
        float ringRadius;   // where they lie
    };
    const Case cases[] = {
        {"radius 40: six rings, the sixth at 8.75", false, 40.0f, 62, 8.75f},
        {"radius 9: one ring, step 0.1", false, 9.0f, 62, 9.0f},
        {"radius 32: a single ring", false, 32.0f, 0, 0.0f},
        {"border 40: only the outer ring", true, 40.0f, 0, 0.0f},
        {"radius 5: step 0.2, 31 points", false, 5.0f, 31, 5.0f},
        {"radius 0.2: step 1.6, 3 points", false, 0.2f, 3, 0.2f},
        {"radius 0: no ring", false, 0.0f, 0, 0.0f},
        {"radius -4: no ring", false, -4.0f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        Vector3 out[TacticalService::MAX_AREA_POINTS];
        const Vector3 centre(0, 1, 0);
        const int32_t n = c.border ? service->BuildBorderPoints(out, TacticalService::MAX_AREA_POINTS, centre,
                                                                c.radius, nullptr)
                                   : service->BuildRadiusPoints(out, TacticalService::MAX_AREA_POINTS, centre,
                                                                c.radius, nullptr);
        ASSERT_EQ(n, c.count) << c.what;
        for (int32_t i = 0; i < n; ++i)
        {
            EXPECT_NEAR(std::hypot(out[i].x, out[i].z), c.ringRadius, 1e-3f) << c.what;
            EXPECT_FLOAT_EQ(out[i].y, 3.0f) << c.what; // the waypoint's height
        }
    }
    // The capacity bounds the ring.
    Vector3 few[4];
    EXPECT_EQ(service->BuildRadiusPoints(few, 4, {0, 0, 0}, 5.0f, nullptr), 4);
    EXPECT_EQ(service->BuildRadiusPoints(few, 0, {0, 0, 0}, 5.0f, nullptr), 0);
}

TEST_F(TacticalServiceTest, BoxCandidatesListTheWayPointsFirstThenTheStandableGrid)
{
    WayPoints({{20, 0, 20}, {-20, 0, -20}}, 10.0f, {}, false);
    Vector3 out[TacticalService::MAX_AREA_POINTS];
    const int32_t n = service->BuildBoxPoints(out, TacticalService::MAX_AREA_POINTS,
                                              Box3{{-30, -10, -30}, {30, 10, 30}}, nullptr);
    ASSERT_GE(n, 3);
    EXPECT_FLOAT_EQ(out[0].x + out[1].x, 0.0f); // both waypoints, in the space index's order
    EXPECT_FLOAT_EQ(std::fabs(out[0].x), 20.0f);
    for (int32_t i = 2; i < n; ++i) // grid points inside one of the free boxes
        EXPECT_TRUE(std::fabs(std::fabs(out[i].x) - 20.0f) <= 10.0f && std::fabs(std::fabs(out[i].z) - 20.0f) <= 10.0f)
            << out[i].x << "," << out[i].z;
    // A thin box still has a column; a box without extent or inside out has no grid.
    EXPECT_GE(service->BuildBoxPoints(out, 512, Box3{{18, -10, -30}, {21, 10, 30}}, nullptr), 2);
    EXPECT_EQ(service->BuildBoxPoints(out, 512, Box3{{0, -10, -30}, {0, 10, 30}}, nullptr), 0);
    EXPECT_EQ(service->BuildBoxPoints(out, 512, Box3{{30, -10, -30}, {-30, 10, 30}}, nullptr), 0);
    EXPECT_FALSE(service->FindBestTarget(Box3{{30, -10, -30}, {-30, 10, 30}}, field, nullptr).found);
}

TEST_F(TacticalServiceTest, StepLengthsBoundTheSamplesOfOnePass)
{
    struct Case
    {
        int32_t count;
        float length, step;
    };
    const Case cases[] = {{1, 50.0f, 10.0f}, {100, 100.0f, 20.0f}, {1, 5.0f, 5.0f}, {600, 100.0f, 100.0f},
                          {64, 80.0f, 10.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(TacticalService::GetStepLength(c.count, c.length), c.step) << c.count << " " << c.length;
}

// Equal scores keep the earlier candidate; a strictly lower one wins.
TEST_F(TacticalServiceTest, EqualScoresKeepTheEarlierCandidate)
{
    field->Lock(guard, Box3{{-500, -50, -500}, {500, 50, 500}}, 0); // 0 everywhere
    const Vector3 candidates[] = {{10, 0, 0}, {0, 0, 10}, {-10, 0, 0}};
    const float weights[] = {1.0f, 1.0f, 1.0f};
    Result r = service->SelectBestPoint(candidates, 3, {0, 0, 0}, 20.0f, field, nullptr);
    ASSERT_TRUE(r.found);
    EXPECT_FLOAT_EQ(r.point.x, 10.0f);
    EXPECT_EQ(TacticalService::SelectWeightedPoint(candidates, candidates + 3, weights, field), &candidates[0]);
    EXPECT_EQ(field->FindMinPoint(candidates, candidates + 3), &candidates[0]);
    EXPECT_FALSE(service->SelectBestPoint(candidates, 0, {0, 0, 0}, 20.0f, field, nullptr).found);
    field->Unlock();

    LockNear({0, 0, 40});
    r = service->SelectBestPoint(candidates, 3, {0, 0, 0}, 20.0f, field, nullptr);
    ASSERT_TRUE(r.found);
    EXPECT_FLOAT_EQ(r.point.z, 10.0f); // the segment beyond it runs toward the low values
    const float heavy[] = {1.0f, 5.0f, 1.0f};
    EXPECT_EQ(TacticalService::SelectWeightedPoint(candidates, candidates + 3, heavy, field), &candidates[0]);
    field->Unlock();
}

// A step keeps only the points the guard can walk to straight. The direction's best point
// answers when the ring's best lies within half a step of it, else the ring's.
TEST_F(TacticalServiceTest, TheBestStepPrefersTheDirectionWhenTheRingAgrees)
{
    WayPoints({{0, 0, 0}}, 30.0f);
    LockNear({70, 0, 70});
    TacticalService::NavigateFilter filter;
    filter.actor = guard;
    const Vector3 diagonal(0.70710677f, 0, 0.70710677f), ahead(0, 0, 1);
    filter.direction = &diagonal;
    Result r = service->FindBestPoint({0, 0, 0}, 10.0f, field, &filter);
    ASSERT_TRUE(r.found);
    EXPECT_FLOAT_EQ(r.point.x, 7.0710677f);
    EXPECT_FLOAT_EQ(r.point.z, 7.0710677f);
    // Facing ahead the direction's best, (0, 0, 10), lies 7.5 from the ring's.
    filter.direction = &ahead;
    r = service->FindBestPoint({0, 0, 0}, 10.0f, field, &filter);
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(std::hypot(r.point.x, r.point.z), 10.0f, 1e-3f);
    EXPECT_GT(r.point.x, 5.0f);
    EXPECT_GT(r.point.z, 5.0f);
    EXPECT_FALSE(service->FindBestPoint({0, 0, 0}, 0.0f, field, &filter).found);
    // The four direction points: ahead, behind, then either side (d turned by a quarter).
    const Vector3 east(1, 0, 0);
    Vector3 four[4];
    ASSERT_EQ(service->BuildDirectionPoints(four, 4, {0, 0, 0}, east, 10.0f, &filter), 4);
    const Vector3 expected[] = {{10, 0, 0}, {-10, 0, 0}, {0, 0, 10}, {0, 0, -10}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(four[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(four[i].z, expected[i].z) << i;
    }
    // The border of radius 9 answers with its ring point nearest the cone's centre.
    r = service->FindBestTargetBorder({0, 0, 0}, 9.0f, field, nullptr);
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(std::hypot(r.point.x, r.point.z), 9.0f, 1e-3f);
    EXPECT_GT(r.point.x, 5.0f);
    EXPECT_GT(r.point.z, 5.0f);
    field->Unlock();
}

// A chain of waypoints along x: the root finders walk the links. A strict waypoint mask leaves
// nothing; a loose one finds the entry nearest the cone's centre beyond the minimum root.
TEST_F(TacticalServiceTest, RootFindersWalkTheLinksStrictThenLoose)
{
    WayPoints({{0, 0, 0}, {20, 0, 0}, {40, 0, 0}, {60, 0, 0}, {80, 0, 0}}, 8.0f, {0, 0x10, 0x10, 0, 0});
    LockNear({45, 0, 0});
    TacticalService::NavigateFilter strict;
    strict.waypointMask = 0x20;
    TacticalService::NavigateFilter marked;
    marked.waypointMask = 0x10;
    struct Case
    {
        const char* what;
        int kind;
        const TacticalService::NavigateFilter* filter;
        float minRoot, maxRoot;
        bool found;
        float x;
    };
    const Case cases[] = {
        {"optimal_root_point, strict mask", 1, &strict, 0, 200, false, 0},
        {"optimal_root_point, loose", 1, nullptr, 0, 200, true, 40},
        {"optimal_root, strict mask", 2, &strict, 0, 200, false, 0},
        {"optimal_root, only the marked", 2, &marked, 0, 200, true, 20},
        {"optimal_point, loose", 0, nullptr, 0, 200, true, 40},
        {"optimal_point, roots inverted", 0, nullptr, 50, 10, false, 0},
        {"optimal_point, a root range of no width", 0, nullptr, 60, 60, true, 60},
        {"optimal_root_point, past the minimum root", 1, nullptr, 50, 200, true, 60},
    };
    for (const Case& c : cases)
    {
        Result r;
        if (c.kind == 0)
            r = service->FindOptimalPoint({0, 0, 0}, 0, 200, c.minRoot, c.maxRoot, field, c.filter);
        else if (c.kind == 1)
            r = service->FindOptimalRootPoint({0, 0, 0}, 0, 200, c.minRoot, c.maxRoot, field, c.filter);
        else
            r = service->FindOptimalRoot({0, 0, 0}, 0, 200, c.minRoot, c.maxRoot, field, c.filter);
        ASSERT_EQ(r.found, c.found) << c.what;
        if (c.found)
        {
            EXPECT_FLOAT_EQ(r.point.x, c.x) << c.what;
        }
    }
    const Vector3 only[] = {{60.001f, 0, 0}};
    Result r = service->FindFilteredRoot({0, 0, 0}, 0, 200, 0, 200, field, only, 1, nullptr);
    ASSERT_TRUE(r.found);
    EXPECT_FLOAT_EQ(r.point.x, 60.0f);
    const Vector3 none[] = {{61, 0, 0}};
    EXPECT_FALSE(service->FindFilteredRoot({0, 0, 0}, 0, 200, 0, 200, field, none, 1, nullptr).found);
    field->Unlock();
}

// ---- the queue on the real service thread ---------------------------------------------------

class TacticalQueueTest : public TacticalServiceTest
{
protected:
    void SetUp() override
    {
        TacticalServiceTest::SetUp();
        WayPoints({{0, 0, 0}}, 10.0f);
        thread = manager->GetComponent<ServiceThread>();
    }
    void TearDown() override
    {
        thread->Shutdown();
        TacticalServiceTest::TearDown();
    }
    void Ask(Recorder* to, uint32_t userId, float radius = 5.0f)
    {
        LockNear({0, 0, 50});
        ASSERT_TRUE(service->RequestTargetRadiusQuery(to, userId, {0, 0, 0}, radius, field, nullptr));
        field->Unlock();
    }
    // Waits until the service thread has answered every queued query.
    bool AllDone()
    {
        for (int i = 0; i < 2000; ++i)
        {
            bool done = true;
            Query q;
            for (uint32_t k = 0; service->GetQuery(k, q); ++k)
                done = done && (q.flags & TacticalService::QF_DONE) != 0;
            if (done)
                return true;
            thread->WakeWorker();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    ServiceThread* thread = nullptr;
};

TEST_F(TacticalQueueTest, TheServiceThreadAnswersAndTheAIThreadDeliversNewestFirst)
{
    Recorder to;
    Ask(&to, 11);
    Ask(&to, 12);
    EXPECT_FALSE(service->GetResult(&to).found); // nothing finished yet
    ASSERT_TRUE(thread->Initialize());
    ASSERT_TRUE(AllDone());
    const Result pending = service->GetResult(&to);
    ASSERT_TRUE(pending.found);
    EXPECT_NEAR(pending.point.z, 5.0f, 0.01f); // the ring point nearest the cone's centre
    service->UpdateAsync();
    ASSERT_EQ(to.calls.size(), 2u);
    EXPECT_EQ(to.calls[0].userId, 12u);
    EXPECT_EQ(to.calls[1].userId, 11u);
    EXPECT_TRUE(to.calls[1].result.found);
    EXPECT_EQ(service->GetNumQueries(), 0u);
}

TEST_F(TacticalQueueTest, TheSeventeenthQueryMovesTheQueueToTheHeapAndBack)
{
    Recorder to;
    for (uint32_t i = 1; i <= 16; ++i)
        Ask(&to, i);
    EXPECT_FALSE(service->QueueUsesHeap());
    Ask(&to, 17);
    EXPECT_TRUE(service->QueueUsesHeap());
    EXPECT_EQ(service->GetSerialCounter(), 17u);
    service->UpdateService();
    service->DeliverResults();
    EXPECT_FALSE(service->QueueUsesHeap());
    EXPECT_EQ(service->GetNumQueries(), 0u);
    ASSERT_EQ(to.calls.size(), 17u);
    EXPECT_EQ(to.calls.front().userId, 17u);
    EXPECT_EQ(to.calls.back().userId, 1u);
}

// The departing guard's queries lose it as receiver and requester: they are evaluated for
// nobody, removed, and nobody is called.
TEST_F(TacticalQueueTest, AQueryOfARequesterThatDiesIsSkippedWithoutACall)
{
    Recorder to;
    Ask(&to, 1);
    LockNear({0, 0, 50});
    ASSERT_TRUE(service->RequestStepQuery(guard, 2, {0, 0, 0}, 5.0f, field, nullptr));
    field->Unlock();
    const utility::Variant dead =
        utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(guard));
    service->OnEvent(AI_EVENT_ACTOR_KILLED, dead, utility::Variant::MakeDWORD(0));
    Query q;
    ASSERT_TRUE(service->GetQuery(1, q));
    EXPECT_EQ(q.receiver, nullptr);
    EXPECT_EQ(q.TacticalState.m_RequestActor, nullptr);
    ASSERT_TRUE(service->GetQuery(0, q));
    EXPECT_EQ(q.TacticalState.m_RequestActor, nullptr); // the recorder's query was for the guard too
    ASSERT_TRUE(thread->Initialize());
    ASSERT_TRUE(AllDone());
    service->UpdateAsync();
    ASSERT_EQ(to.calls.size(), 1u);
    EXPECT_FALSE(to.calls[0].result.found); // no requester: nothing evaluated
    EXPECT_EQ(service->GetNumQueries(), 0u);
}

TEST_F(TacticalQueueTest, SerialsSkipMinusOne)
{
    Recorder to;
    service->SetSerialCounter(0xFFFFFFFDu);
    for (uint32_t i = 0; i < 3; ++i)
        Ask(&to, i);
    const uint32_t expected[] = {0xFFFFFFFEu, 0u, 1u};
    for (uint32_t i = 0; i < 3; ++i)
    {
        Query q;
        ASSERT_TRUE(service->GetQuery(i, q));
        EXPECT_EQ(q.serial, expected[i]);
    }
}

// The random offset moves a found point to a spot within the radius of the waypoint nearest it,
// in x and z only; a kind that no finder answers finds nothing and warns (an assertion would end
// the program).
TEST_F(TacticalQueueTest, ARandomOffsetMovesTheFoundPointAndAnUnknownKindFindsNothing)
{
    Recorder to;
    LockNear({0, 0, 50});
    Query q;
    q.receiver = &to;
    q.TacticalState = field->GetState();
    q.kind = TacticalService::QUERY_BEST_TARGET_RADIUS;
    q.centre = {0, 7, 0};
    q.radius = 5.0f;
    field->Unlock();
    const Result plain = service->ExecuteQuery(q, nullptr);
    ASSERT_TRUE(plain.found);
    EXPECT_NEAR(plain.point.z, 5.0f, 0.01f);
    q.flags = TacticalService::QF_RANDOM;
    q.randomRadius = 2.0f;
    for (int i = 0; i < 8; ++i)
    {
        const Result moved = service->ExecuteQuery(q, nullptr);
        ASSERT_TRUE(moved.found);
        EXPECT_LE(std::fabs(moved.point.x), 2.0f);
        EXPECT_LE(std::fabs(moved.point.z), 2.0f); // round the waypoint at the origin, not the ring point
        EXPECT_FLOAT_EQ(moved.point.y, plain.point.y);
    }
    q.kind = 9;
    EXPECT_FALSE(service->ExecuteQuery(q, nullptr).found);
    EXPECT_TRUE(Logged("WARNING: tactical service: query of unknown kind 9"));
}

// ---- the query language --------------------------------------------------------------------

TEST_F(TacticalServiceTest, QueryTextsSetKindRangesFieldsAndFilter)
{
    Place(guard, {100, 0, 0}, -1);
    Query q;
    char error[160];
    ASSERT_TRUE(service->ParseQuery(guard, {0, 5, 0},
                                    "best_target_border ? radius = 9.0, field = FIELD_PLAYER_SAFETY:0.25 | "
                                    "FIELD_ROOT_EMPIRIC:0.25 | FIELD_DISTANCE_EMPIRIC:0.75 | FIELD_NEAR_ACTORS:0.2",
                                    q, error, sizeof(error)))
        << error;
    EXPECT_EQ(q.kind, TacticalService::QUERY_BEST_TARGET_BORDER);
    EXPECT_FLOAT_EQ(q.radius, 9.0f);
    EXPECT_EQ(q.TacticalState.m_Fields, (1u << 0) | (1u << 12) | (1u << 11) | (1u << 5));
    EXPECT_FLOAT_EQ(q.TacticalState.m_Weights[0], 0.25f);
    EXPECT_FLOAT_EQ(q.TacticalState.m_Weights[11], 0.75f); // the text's weights come last
    EXPECT_FLOAT_EQ(q.TacticalState.m_Weights[12], 0.25f);
    EXPECT_FLOAT_EQ(q.TacticalState.m_Weights[5], 0.2f);
    ASSERT_TRUE(q.TacticalState.m_DistanceEmpPoint.set);
    EXPECT_FLOAT_EQ(q.TacticalState.m_DistanceEmpPoint.point.y, 5.0f);
    EXPECT_FLOAT_EQ(q.TacticalState.m_DistanceEmpRadius, 100.0f); // the guard is 100 away
    EXPECT_EQ(q.TacticalState.m_RequestActor, guard);
    EXPECT_EQ(q.flags & TacticalService::QF_FILTER, 0u);
    // The region holds both the centre's and the guard's surroundings.
    EXPECT_FLOAT_EQ(q.region.min.x, -9.0f);
    EXPECT_FLOAT_EQ(q.region.max.x, 109.0f);
    EXPECT_FLOAT_EQ(q.region.min.y, -30.0f);
    EXPECT_FLOAT_EQ(q.region.max.y, 35.0f);
    // The shared field is left as it was.
    EXPECT_FALSE(field->IsLocked());

    struct Case
    {
        const char* text;
        int32_t kind;
        uint32_t flags;
    };
    const Case cases[] = {
        {"optimal_root_point ? max_distance = 50, max_root = 80", TacticalService::QUERY_OPTIMAL_ROOT_POINT, 0},
        {"OPTIMAL_ROOT ? max_distance = 50, max_root = 80", TacticalService::QUERY_OPTIMAL_ROOT, 0},
        {"Best_Step ? radius = 10, navigate_test = TRUE", TacticalService::QUERY_BEST_STEP, TacticalService::QF_FILTER},
        {"best_step ? radius = 10, navigate_test = yes", TacticalService::QUERY_BEST_STEP, 0},
        {"reachable", TacticalService::QUERY_REACHABLE, 0},
        {"reachable ? projected", TacticalService::QUERY_REACHABLE, TacticalService::QF_PROJECTED},
        {"best_target_radius ? radius = 20, random = 4, colour = red", TacticalService::QUERY_BEST_TARGET_RADIUS,
         TacticalService::QF_RANDOM},
        {"best_target ? max_root = 30, field = near_actors", TacticalService::QUERY_BEST_TARGET, 0},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(service->ParseQuery(guard, {0, 0, 0}, c.text, q, error, sizeof(error))) << c.text << ": " << error;
        EXPECT_EQ(q.kind, c.kind) << c.text;
        EXPECT_EQ(q.flags, c.flags) << c.text;
    }
    ASSERT_TRUE(service->ParseQuery(guard, {0, 0, 0}, "best_step ? radius = 10, navigate_test = true", q));
    EXPECT_EQ(q.filterActor, guard);
    EXPECT_EQ(q.filterMethodFlags, 61u);
    EXPECT_TRUE(q.hasDirection);
    ASSERT_TRUE(service->ParseQuery(guard, {0, 0, 0}, "best_target ? max_root = 30, field = near_actors", q));
    EXPECT_FLOAT_EQ(q.TacticalState.m_Weights[5], 1.0f); // no weight given: the field's own
}

// A text the service cannot answer is refused with its reason; nothing reaches an assertion.
TEST_F(TacticalServiceTest, QueryTextsThatCannotBeAnsweredAreRefusedWithTheReason)
{
    struct Case
    {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"best_steps ? radius = 3", "unknown query kind"},
        {"best_step ? radius", "has no parameter"},
        {"best_step ? random = 2", "needs a radius above 0"},
        {"best_target_radius ? radius = 0", "needs a radius above 0"},
        {"best_target_border ? radius = -3", "needs a radius above 0"},
        {"optimal_point ? max_distance = 40", "needs max_distance and max_root"},
        {"best_target ? field = player_well", "needs a box"},
        {"best_target ? radius = 4, field = FIELD_NOWHERE", "unknown field"},
        {"best_target ? radius = inf", "not a finite number"},
        {"best_target_radius ? radius = 4, dis_emp_radius = 0", "dis_emp_radius"},
        {"reachable ? radius = -2, max_root = -1, max_distance = -3", "inside out"},
        {"best step ? radius = 3", "Syntax error"},
    };
    for (const Case& c : cases)
    {
        Query q;
        char error[160] = "";
        EXPECT_FALSE(service->ParseQuery(guard, {0, 0, 0}, c.text, q, error, sizeof(error))) << c.text;
        EXPECT_NE(std::strstr(error, c.reason), nullptr) << c.text << " gave: " << error;
        EXPECT_FALSE(service->RequestTextQuery(guard, 1, {0, 0, 0}, c.text)) << c.text;
        ::Vesk::test::WriteFuzzSeed("ai_tactical_query", std::string("refused_") + std::to_string(&c - cases),
                                    std::string(c.text));
    }
    EXPECT_EQ(service->GetNumQueries(), 0u);
    EXPECT_FALSE(field->IsLocked());
}

TEST_F(TacticalServiceTest, QueryNowAnswersOnTheSharedFieldAndKeepsTheHoldersState)
{
    WayPoints({{0, 0, 0}}, 10.0f);
    const char* text = "best_target_radius ? radius = 6, field = distance_empiric, dis_emp_radius = 30";
    ::Vesk::test::WriteFuzzSeed("ai_tactical_query", "radius", std::string(text));
    Result r = service->QueryNow(guard, {0, 0, 0}, text);
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(std::hypot(r.point.x, r.point.z), 6.0f, 1e-3f);
    // Asked while the guard's task holds the field: the holder gets its state back.
    LockNear({0, 0, 77});
    r = service->QueryNow(guard, {0, 0, 0}, text);
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(field->IsLocked());
    EXPECT_FLOAT_EQ(field->GetState().m_DistanceEmpPoint.point.z, 77.0f);
    field->Unlock();
    EXPECT_FALSE(service->QueryNow(guard, {0, 0, 0}, "best_target_radius ? radius = 0").found);
}

// ---- save ----------------------------------------------------------------------------------

TEST_F(TacticalServiceTest, SaveLoadSaveGivesTheSameBytesAndTheSerialsGoOn)
{
    Recorder to;
    FirePositionAnalyzer* analyzer = manager->GetComponent<FirePositionAnalyzer>();
    ITargetReceiver* analyzerReceiver = analyzer;
    LockNear({0, 0, 50});
    const Vector3 points[] = {{1, 2, 3}, {4, 5, 6}};
    TacticalService::NavigateFilter filter;
    const Vector3 ahead(0, 0, 1);
    filter.direction = &ahead;
    filter.waypointMask = 0x10;
    service->SetSerialCounter(40);
    ASSERT_TRUE(service->RequestFilteredRootQuery(analyzerReceiver, 7, {1, 0, 1}, 0, 50, 0, 80, field, points, 2,
                                                  99, &filter));
    ASSERT_TRUE(service->RequestTargetRadiusQuery(nullptr, 8, {0, 0, 0}, 12.0f, field, nullptr));
    field->Unlock();
    service->SetSerialCounter(3); // the counter is not saved

    // The readers' registry of saved objects lives in the load buffer.
    const bool ownBuffer = !LoadBuffer::IsInitialized();
    if (ownBuffer)
        LoadBuffer::Initialize(1 << 20);
    test::SerialSave first;
    ASSERT_TRUE(service->Save(&first));
    ::Vesk::test::WriteFuzzSeed("ai_tactical_save", "two_queries", first.bytes);
    for (const auto& [object, id] : first.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);

    TacticalService other(manager.get());
    test::MemoryLoad in(first.bytes);
    ASSERT_TRUE(other.Load(&in));
    ASSERT_EQ(other.GetNumQueries(), 2u);
    Query q;
    ASSERT_TRUE(other.GetQuery(0, q));
    EXPECT_EQ(q.receiver, analyzerReceiver);
    EXPECT_EQ(q.kind, TacticalService::QUERY_FILTERED_ROOT);
    ASSERT_EQ(q.filterPointCount, 2);
    EXPECT_FLOAT_EQ(q.filterPoints[1].y, 5.0f);
    EXPECT_EQ(q.reserved, 99u);
    EXPECT_TRUE(q.hasDirection);
    EXPECT_FLOAT_EQ(q.filterDirection.z, 1.0f);
    EXPECT_EQ(q.filterWaypointMask, 0x10u);
    EXPECT_EQ(q.serial, 41u);
    EXPECT_EQ(q.TacticalState.m_RequestActor, guard);
    // A new query after the load never repeats a loaded serial.
    EXPECT_EQ(other.GetSerialCounter(), 42u);
    test::SerialSave second;
    ASSERT_TRUE(other.Save(&second));
    EXPECT_EQ(second.bytes, first.bytes);

    // Cut short, or with counts past their limits: the load fails and keeps nothing.
    std::vector<uint8_t> cut(first.bytes.begin(), first.bytes.end() - 1);
    TacticalService fresh(manager.get());
    test::MemoryLoad cutIn(cut);
    EXPECT_FALSE(fresh.Load(&cutIn));
    EXPECT_EQ(fresh.GetNumQueries(), 0u);
    ILoad::ClearPointers();
    if (ownBuffer)
        LoadBuffer::Dispose();
}

TEST_F(TacticalServiceTest, SavedCountsPastTheirLimitsFailTheLoad)
{
    test::MemorySave empty;
    ASSERT_TRUE(service->Save(&empty));
    // The query count follows the pass's head.
    const size_t countAt = empty.bytes.size() - 4;
    for (int32_t bad : {-1, TacticalService::MAX_SAVED_QUERIES + 1})
    {
        std::vector<uint8_t> bytes = empty.bytes;
        std::memcpy(bytes.data() + countAt, &bad, 4);
        test::MemoryLoad in(bytes);
        EXPECT_FALSE(service->Load(&in)) << bad;
    }
    // One query whose filter-point count is past the limit (a state without a requester, so
    // the count is the first item that fails).
    field->Lock(nullptr, Box3{{-50, -50, -50}, {50, 50, 50}}, 0);
    const Vector3 p[] = {{1, 2, 3}};
    ASSERT_TRUE(service->RequestFilteredRootQuery(nullptr, 1, {0, 0, 0}, 0, 10, 0, 10, field, p, 1, 0, nullptr));
    field->Unlock();
    test::MemorySave one;
    ASSERT_TRUE(service->Save(&one));
    // The count sits before the point (12 bytes) and the reserved word (4 bytes).
    const size_t pointsAt = one.bytes.size() - 4 - 12 - 4;
    int32_t saved = 0;
    std::memcpy(&saved, one.bytes.data() + pointsAt, 4);
    ASSERT_EQ(saved, 1);
    const int32_t huge = TacticalService::MAX_FILTER_POINTS + 1;
    std::memcpy(one.bytes.data() + pointsAt, &huge, 4);
    TacticalService other(manager.get());
    test::MemoryLoad in(one.bytes);
    EXPECT_FALSE(other.Load(&in));
    EXPECT_EQ(other.GetNumQueries(), 0u);
}

} // namespace
} // namespace Vesk::kavrel::ai
