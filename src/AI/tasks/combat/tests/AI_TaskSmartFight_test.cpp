// The smart fight on guards of a started level AI with fire points in a world of walls: the
// periods drawn per task, the declaration's state names, the filter of the logic's choices, the
// registers written before each choice, the manoeuvre radius, the unsafe marks round a fallen
// guard's fire point, refused fire points, the assault refused after one that never saw the
// player, the answers of the point queries, the fire-point worker's answers after state changes,
// the policies of the standing states, the change of player, the locked-door mode handed back,
// the careful way to a fire point under fire, and the record with the kinds of its items.
#include <gtest/gtest.h>

// The fixture first: its helpers name the engine's test namespace.
#include "AI/tests/AI_ReactionTaskFixture.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/navigation/AI_Network.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/combat/AI_TaskSmartFight.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_FirePointUseFixture.h"
#include "AI/tests/AI_WallWorld.h"
#include "Core/VScriptSave.h"
#include "support/FuzzSeeds.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;
using Task = TaskSmartFight;

// Reaches an object's place and room (the world sets them in the game).
struct Placing : Object
{
    static Vector3 Object::*Position() { return &Placing::m_Position; }
    static int32_t Object::*Room() { return &Placing::m_Room; }
};

// Reaches the NPC's measured distance to its enemy.
struct EnemyDistance : BaseNPC
{
    static float BaseNPC::*Member() { return &EnemyDistance::m_EnemyDistance; }
};

// The wall just ahead of a fire point at the origin hides the guard; the fire trace leans out.
const Box3 kCoverWall{{-5.0f, -100.0f, 5.0f}, {5.0f, 100.0f, 6.0f}};

class SmartFightTest : public testkit::ReactionTaskTest
{
protected:
    void SetUp() override
    {
        ReactionTaskTest::SetUp();
        firepointsafety::Clear();
        m_Decl = Declare("TASK_SMART_FIGHT", INT_TASK_SMART_FIGHT, GetInternalTaskProc(INT_TASK_SMART_FIGHT),
                         {{"AssaultCommandAnimation", "Assault_Command"}});
        TaskSmartFight::InitDeclaration(&m_Decl->m_StateRegCache, &m_Decl->m_ConditionWord);
        m_OldLevel = m_Manager.get()->*testkit::LevelOf::Level();
        m_WallLevel.world = &m_World;
        m_World.walls = {kCoverWall};
        m_Manager.get()->*testkit::LevelOf::Level() = &m_WallLevel;
        m_Guard = m_Guards[0];
        m_Guard->SetEnemy(m_Player);
        m_Info = enemyinfo::LearnOfPlayer(m_Guard, m_Player);
        Place(m_Player, {0.0f, 0.0f, 100.0f});
    }
    void TearDown() override
    {
        m_Guards[0]->GetTaskSchedule()->Clear();
        if (auto* thread = m_Manager->GetComponent<ServiceThread>())
            thread->Shutdown();
        m_Manager.get()->*testkit::LevelOf::Level() = m_OldLevel;
        firepointsafety::Clear();
        ReactionTaskTest::TearDown();
    }
    static void Place(Object* object, const Vector3& at, int32_t room = -1)
    {
        object->*Placing::Position() = at;
        object->*Placing::Room() = room;
    }
    // Fire points of class "WALL" at the given places, all facing +z, on linked waypoints; the
    // guards use them through the fire point anchor class.
    void LoadFirePoints(std::initializer_list<Vector3> places)
    {
        testkit::LoadFirePointAnchorClass(m_Manager->GetComponent<AnchorManager>());
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* b = root.NewBlock("FirePoint", "Wall:WALL");
        b->NewKey("AnchorId")->AddString(testkit::kFirePointAnchorClass);
        VScriptSave::Key* fire = b->NewKey("TraceFireOffset");
        fire->AddFloat(10.0f);
        fire->AddFloat(15.0f);
        fire->AddFloat(0.0f);
        test::LoadedTree tree(root);
        ASSERT_TRUE(m_Manager->GetComponent<FirePositionAnalyzer>()->LoadConfig(tree.block));
        wc::Graph g;
        int last = -1;
        for (const Vector3& p : places)
        {
            const int w = g.Add(0, {p.x, p.y, p.z});
            wc::FirePoint f;
            f.forward = {0.0f, 0.0f, 1.0f};
            f.classId = 0x57414C4C; // 'WALL'
            g.AddFirePoint(w, f);
            if (last >= 0)
                g.Both(last, w);
            last = w;
        }
        // Each point has its cover wall just ahead.
        m_World.walls.clear();
        for (const Vector3& p : places)
            m_World.walls.push_back(Box3{{p.x - 5.0f, -100.0f, p.z + 5.0f}, {p.x + 5.0f, 100.0f, p.z + 6.0f}});
        m_Chunk = wc::Body(g.Build());
        test::MemoryLoad wayp(m_Chunk);
        ASSERT_TRUE(m_Manager->LoadWayPoints(&wayp, nullptr));
    }
    FirePoint* FirePointAt(uint32_t i) const { return m_Manager->GetComponent<NetworkManager>()->GetFirePoint(i); }

    bool BoolReg(const char* name) const
    {
        const ConditionsRegCache* cache = m_Guard->GetConditions()->GetCache();
        return m_Guard->GetConditions()->GetBool(cache->GetBoolCache().Find(name));
    }
    std::string StringReg(const char* name) const
    {
        const ConditionsRegCache* cache = m_Guard->GetConditions()->GetCache();
        const uint32_t reg = cache->GetStringCache().Find(name);
        const char* text = reg != VESK_INVALID ? m_Guard->GetConditions()->GetString(reg) : nullptr;
        return text != nullptr ? text : "";
    }
    static void Answer(Task* task, bool found, const Vector3& point = {})
    {
        TacticalService::Result result;
        result.found = found;
        result.point = point;
        task->OnQueryResult(reinterpret_cast<const QueryResult*>(&result));
    }
    Task* StartFight() { return Start<Task>(m_Guard, m_Decl); }
    // The guard's current stand policy, after the half second a change of it waits.
    void Stand(uint32_t policy)
    {
        m_Guard->SetStatusKind(BaseNPC::STATUS_STAND);
        m_Guard->SetPolicy(BaseNPC::STAND_POLICY, policy);
        SetAITime(GetAITime() + 1.0f);
        m_Guard->ApplyNewPolicies(1u << BaseNPC::STAND_POLICY);
        ASSERT_EQ(m_Guard->GetStatus().dwPolicy[BaseNPC::STAND_POLICY], policy);
    }

    TaskDeclaration* m_Decl = nullptr;
    testkit::WallWorld m_World;
    testkit::WallLevel m_WallLevel;
    ILevel* m_OldLevel = nullptr;
    Actor* m_Guard = nullptr;
    EnemyInformation* m_Info = nullptr;
    std::vector<uint8_t> m_Chunk;
};

TEST_F(SmartFightTest, ThinkAndWorkerPeriodsAreDrawnOncePerTaskInTheirRanges)
{
    float thinkMin = 1.0f, thinkMax = 0.0f, workerMin = 1.0f, workerMax = 0.0f;
    for (uint32_t seed : {1u, 7u, 99u, 12345u, 31337u})
    {
        SCOPED_TRACE(seed);
        SeedRand(seed);
        IBaseTaskData* made = NewTaskSmartFight(m_Guard, m_Decl);
        auto* task = dynamic_cast<Task*>(made);
        ASSERT_NE(task, nullptr);
        const float think = task->GetThinkTimer().GetParam();
        const float worker = task->GetWorkerTimer().GetLimit();
        EXPECT_GE(think, 0.2f);
        EXPECT_LE(think, 0.4f);
        EXPECT_GE(worker, 0.5f);
        EXPECT_LE(worker, 0.75f);
        thinkMin = std::min(thinkMin, think);
        thinkMax = std::max(thinkMax, think);
        workerMin = std::min(workerMin, worker);
        workerMax = std::max(workerMax, worker);
        made->DeleteThis();
    }
    EXPECT_LT(thinkMin, thinkMax) << "each task draws its own";
    EXPECT_LT(workerMin, workerMax);
}

TEST_F(SmartFightTest, TheDeclarationNamesTheNineteenStatesInIdOrderAndLaterIdsHaveNoName)
{
    const RegCache& names = m_Decl->m_StateRegCache.Get()->GetCache();
    ASSERT_EQ(names.Size(), 19u);
    EXPECT_EQ(m_Decl->m_ConditionWord, 0);
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    for (int32_t id = 0; id < 19; ++id)
        EXPECT_STREQ(names.GetName(uint32_t(id)), task->GetStateName(id)) << id;
    EXPECT_STREQ(task->GetStateName(13), "STATE_FIRE_POINT");
    EXPECT_EQ(task->GetStateName(19), nullptr);
    EXPECT_EQ(task->GetStateName(31), nullptr);
    // The table hands the initialiser to a declaration of the class, and to no other.
    EXPECT_NE(GetInternalTaskInit(INT_TASK_SMART_FIGHT), nullptr);
    EXPECT_EQ(GetInternalTaskInit(INT_TASK_IDLE), nullptr);
}

TEST_F(SmartFightTest, TheFilterHoldsKneelingFailedStatesFirePointsAndAssaults)
{
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    // Fresh: every state may be chosen.
    for (int32_t s : {Task::STATE_SHOOT, Task::STATE_KNEEL_SHOOT, Task::STATE_ESCAPE_MANEUVER, Task::STATE_FIRE_POINT,
                      Task::STATE_ASSAULT})
        EXPECT_TRUE(task->Filter(s)) << s;

    // Kneeling restarts the kneel timer on entering a K state; standing again, the kneel states
    // wait 8 s.
    Stand(BaseNPC::STAND_POLICY_KNEEL);
    task->SetState(Task::STATE_SHOOT, true);
    ASSERT_TRUE(task->GetKneelTimer().IsActive());
    Stand(BaseNPC::STAND_POLICY_NORMAL);
    struct Case
    {
        float after;
        bool kneel;
    };
    for (const Case& c : {Case{1.0f, false}, Case{8.0f, false}, Case{8.5f, true}})
    {
        SetAITime(task->GetKneelTimer().GetStartTime() + c.after);
        EXPECT_EQ(task->Filter(Task::STATE_KNEEL_SHOOT), c.kneel) << c.after;
        EXPECT_EQ(task->Filter(Task::STATE_KNEEL_RELOAD), c.kneel) << c.after;
    }

    // A state left without success waits 5 s; the escape 6 s whatever.
    task->SetState(Task::STATE_COVER_WAIT, true);
    task->SetState(Task::STATE_WAIT, false);
    const float left = GetAITime();
    EXPECT_FALSE(task->Filter(Task::STATE_COVER_WAIT));
    SetAITime(left + 5.5f);
    EXPECT_TRUE(task->Filter(Task::STATE_COVER_WAIT));
    task->SetState(Task::STATE_ESCAPE_MANEUVER, true);
    task->SetState(Task::STATE_WAIT, true);
    SetAITime(GetAITime() + 5.5f);
    EXPECT_FALSE(task->Filter(Task::STATE_ESCAPE_MANEUVER));
    SetAITime(GetAITime() + 1.0f);
    EXPECT_TRUE(task->Filter(Task::STATE_ESCAPE_MANEUVER));
}

TEST_F(SmartFightTest, PreSelectWritesTheBulletAndFirePointRegisters)
{
    LoadFirePoints({Vector3(0.0f, 0.0f, 0.0f)});
    FirePoint* fp = FirePointAt(0);
    ASSERT_NE(fp, nullptr);
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    auto& fire = m_Guard->GetFire();
    fire.m_WeaponFlags |= BaseNPC::Fire::WF_CLIP_EMPTY;
    task->PreSelect();
    EXPECT_TRUE(BoolReg("ACTOR_NO_BULLETS"));
    fire.m_WeaponFlags &= ~BaseNPC::Fire::WF_CLIP_EMPTY;
    task->PreSelect();
    EXPECT_FALSE(BoolReg("ACTOR_NO_BULLETS"));

    // In STATE_FIRE_POINT without a point: not valid. With the point the player stands before:
    // the analyzer's verdict and the class's name.
    task->SetState(Task::STATE_FIRE_POINT, true);
    enemyinfo::WriteBool(m_Guard, 35, "ACTOR_FIRE_POINT_VALID", true);
    task->PreSelect();
    EXPECT_FALSE(BoolReg("ACTOR_FIRE_POINT_VALID"));
    Place(m_Guard, {0.0f, 0.0f, -40.0f});
    Answer(task, true, fp->GetWayPoint()->GetPosition());
    ASSERT_EQ(task->GetFirePoint(), fp);
    const int32_t verdict = m_Manager->GetComponent<FirePositionAnalyzer>()->CheckFirePoint(fp, m_Player);
    task->PreSelect();
    const char* const expected[] = {"VALID_OCCUPY", "VALID_COVER", "VALID_POTENTIAL", "VALID_NOT"};
    ASSERT_GE(verdict, 0);
    ASSERT_LE(verdict, 3);
    EXPECT_EQ(StringReg("FIRE_POINT_VALID_STATE"), expected[verdict]);
    EXPECT_EQ(BoolReg("ACTOR_FIRE_POINT_VALID"), verdict <= 1);
    EXPECT_EQ(StringReg("FIRE_POINT_CLASS_NAME"), fp->GetFirePointClass()->GetName());
    // The player walks behind the cover wall: the verdict follows him.
    Place(m_Player, {0.0f, 0.0f, -300.0f});
    const int32_t behind = m_Manager->GetComponent<FirePositionAnalyzer>()->CheckFirePoint(fp, m_Player);
    task->PreSelect();
    EXPECT_EQ(StringReg("FIRE_POINT_VALID_STATE"), expected[behind]);
    // Back before the wall, then out of the state and in again: until an answer gives him a point
    // he holds none, and the last one's worth is not read as his.
    Place(m_Player, {0.0f, 0.0f, 100.0f});
    task->PreSelect();
    ASSERT_TRUE(BoolReg("ACTOR_FIRE_POINT_VALID"));
    task->SetState(Task::STATE_IDLE, true);
    task->SetState(Task::STATE_FIRE_POINT, true);
    EXPECT_EQ(task->GetFirePoint(), nullptr);
    task->PreSelect();
    EXPECT_FALSE(BoolReg("ACTOR_FIRE_POINT_VALID"));
}

TEST_F(SmartFightTest, TheManoeuvreRadiusGrowsWithTheEnemyDistance)
{
    struct Case
    {
        float distance;
        float low, high;
    };
    const Case cases[] = {{20.0f, 15.0f, 25.0f},  {40.0f, 15.0f, 25.0f},  {170.0f, 37.5f, 47.5f},
                          {300.0f, 60.0f, 70.0f}, {900.0f, 60.0f, 70.0f}};
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(Task::ManoeuvreRadius(c.distance, 0.0f), c.low) << c.distance;
        EXPECT_FLOAT_EQ(Task::ManoeuvreRadius(c.distance, 1.0f), c.high) << c.distance;
    }
    EXPECT_LT(Task::ManoeuvreRadius(1e-6f, 0.5f), 0.0f) << "no enemy distance: nothing asked";
    EXPECT_LT(Task::ManoeuvreRadius(0.0f, 0.5f), 0.0f);

    // The state asks with the drawn radius, at 40 and at 300 from the enemy.
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    for (const Case& c : {cases[1], cases[3]})
    {
        SCOPED_TRACE(c.distance);
        Place(m_Player, {0.0f, 0.0f, c.distance});
        m_Guard->UpdateEnemyDistances(0xFFFFFFFFu);
        ASSERT_NEAR(m_Guard->GetEnemyDistance(), c.distance, 0.01f);
        task->SetState(Task::STATE_TACTICAL_MANEUVER, true);
        EXPECT_GE(task->GetLastManoeuvreRadius(), c.low);
        EXPECT_LE(task->GetLastManoeuvreRadius(), c.high);
        task->SetState(Task::STATE_IDLE, true);
    }
}

TEST_F(SmartFightTest, AFallenGuardsFirePointAndThoseRoundItAreMarkedUnsafe)
{
    EXPECT_FLOAT_EQ(Task::NearUnsafeTime(0.0f), 20.0f);
    EXPECT_FLOAT_EQ(Task::NearUnsafeTime(30.0f), 10.0f);
    EXPECT_FLOAT_EQ(Task::NearUnsafeTime(60.0f), 0.0f);
    EXPECT_FLOAT_EQ(Task::NearUnsafeTime(90.0f), 0.0f);

    LoadFirePoints({Vector3(0.0f, 0.0f, 0.0f), Vector3(30.0f, 0.0f, 0.0f), Vector3(-60.0f, 0.0f, 0.0f)});
    FirePoint* own = FirePointAt(0);
    ASSERT_NE(own, nullptr);
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    Place(m_Guard, {0.0f, 0.0f, -40.0f});
    task->SetState(Task::STATE_FIRE_POINT, true);
    Answer(task, true, own->GetWayPoint()->GetPosition());
    ASSERT_EQ(task->GetFirePoint(), own);

    // Another actor's event, or another kind, marks nothing.
    task->OnEvent(1, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(m_Guards[1])),
                  {});
    task->OnEvent(2, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(m_Guard)),
                  {});
    EXPECT_FALSE(firepointsafety::IsUnsafe(own, m_Player));

    task->OnEvent(1, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(m_Guard)),
                  {});
    EXPECT_NEAR(firepointsafety::GetUnsafeTime(own, m_Player), 25.0f, 1e-3f);
    EXPECT_NEAR(firepointsafety::GetUnsafeTime(FirePointAt(1), m_Player), 10.0f, 1e-3f);
    EXPECT_EQ(firepointsafety::GetUnsafeTime(FirePointAt(2), m_Player), 0.0f);
    EXPECT_EQ(firepointsafety::GetUnsafeTime(own, m_Guards[1]), 0.0f) << "only for that player";
    // The marks run out with the AI clock, and a clock run back drops them.
    SetAITime(GetAITime() + 10.5f);
    EXPECT_FALSE(firepointsafety::IsUnsafe(FirePointAt(1), m_Player));
    EXPECT_TRUE(firepointsafety::IsUnsafe(own, m_Player));
    const float now = GetAITime();
    SetAITime(1.0f);
    EXPECT_FALSE(firepointsafety::IsUnsafe(own, m_Player));
    SetAITime(now);
}

TEST_F(SmartFightTest, EachRefusedFirePointAddsFiveSecondsToThePause)
{
    LoadFirePoints({Vector3(0.0f, 0.0f, 0.0f)});
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    struct Case
    {
        const char* what;
        bool found;
        Vector3 point;
        float wait;      // seconds before the answer
        float expected;  // the pause left after it
    };
    const Case cases[] = {
        {"not found", false, {}, 0.0f, 5.0f},
        {"no fire point near the point: 5 s on what is left", true, {500.0f, 0.0f, 500.0f}, 2.0f, 8.0f},
        {"an unsafe one", true, {0.0f, 0.0f, 0.0f}, 8.5f, 5.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetAITime(GetAITime() + c.wait);
        if (c.found && c.point.x == 0.0f)
            firepointsafety::MarkUnsafe(FirePointAt(0), m_Player, 3.0f);
        task->SetState(Task::STATE_FIRE_POINT, true);
        Answer(task, c.found, c.point);
        EXPECT_EQ(task->GetState(), Task::STATE_IDLE);
        const utility::LimitedTimer& pause = task->GetFirePointPause();
        ASSERT_TRUE(pause.IsActive());
        EXPECT_NEAR(pause.GetLimit() - pause.GetTime(), c.expected, 1e-3f);
        EXPECT_FALSE(task->Filter(Task::STATE_FIRE_POINT));
    }
    SetAITime(GetAITime() + 5.1f);
    EXPECT_TRUE(task->Filter(Task::STATE_FIRE_POINT));
}

TEST_F(SmartFightTest, NoAssaultAfterOneThatNeverSawThePlayerUntilHeThreatensAgain)
{
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    struct Case
    {
        int32_t state;
        bool sees;
        bool refused;
    };
    for (const Case& c : {Case{Task::STATE_ASSAULT, true, false}, Case{Task::STATE_ASSAULT_AROUND, false, true},
                          Case{Task::STATE_FOLLOW, false, false}})
    {
        SCOPED_TRACE(c.state);
        task->OnThreatStart(reinterpret_cast<const ThreatInfo*>(m_Info));
        ASSERT_TRUE(task->Filter(Task::STATE_ASSAULT));
        if (c.sees)
            m_Info->SetFlags(EnemyInformation::F_SEE);
        else
            m_Info->ClearFlags(EnemyInformation::F_SEE);
        task->SetState(c.state, true);
        task->OnStateMoveEnd(c.state);
        EXPECT_TRUE(task->GetState() == Task::STATE_SHOOT || task->GetState() == Task::STATE_KNEEL_SHOOT);
        EXPECT_EQ((task->GetTaskFlags() & Task::F_ASSAULT_REFUSED) != 0, c.refused);
        EXPECT_EQ(task->Filter(Task::STATE_ASSAULT), !c.refused);
    }
    task->OnThreatStart(reinterpret_cast<const ThreatInfo*>(m_Info));
    EXPECT_TRUE(task->Filter(Task::STATE_ASSAULT));
    EXPECT_FALSE(task->GetThinkTimer().IsActive()) << "the next step chooses again";
}

TEST_F(SmartFightTest, QueryAnswersMoveTheirStates)
{
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    m_Info->SetFlags(EnemyInformation::F_KNOW_POSITION);
    m_Info->Update();
    ASSERT_TRUE(m_Info->GetLastEnemyLocation().IsSet());
    m_Guard->UpdateEnemyDistances(0xFFFFFFFFu);
    auto* service = m_Manager->GetComponent<TacticalService>();
    ASSERT_NE(service, nullptr);
    using Q = TacticalService;
    struct Case
    {
        int32_t state;
        bool found;
        int32_t after;
        bool fieldCopy;
        int32_t query;
    };
    const Case cases[] = {
        {Task::STATE_COVER, false, Task::STATE_IDLE, false, Q::QUERY_OPTIMAL_ROOT_POINT},
        {Task::STATE_COVER, true, Task::STATE_COVER, false, Q::QUERY_OPTIMAL_ROOT_POINT},
        {Task::STATE_FOLLOW, false, Task::STATE_IDLE, false, Q::QUERY_BEST_TARGET},
        {Task::STATE_FOLLOW, true, Task::STATE_FOLLOW, true, Q::QUERY_BEST_TARGET},
        {Task::STATE_ASSAULT_AROUND, true, Task::STATE_ASSAULT_AROUND, true, Q::QUERY_BEST_TARGET},
        {Task::STATE_ASSAULT, true, Task::STATE_ASSAULT, false, Q::QUERY_BEST_TARGET},
        {Task::STATE_TACTICAL_MANEUVER, false, Task::STATE_IDLE, false, Q::QUERY_BEST_STEP},
        {Task::STATE_TACTICAL_MANEUVER, true, Task::STATE_TACTICAL_MANEUVER, false, Q::QUERY_BEST_STEP},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(task->GetStateName(c.state) + std::string(c.found ? " found" : " not found"));
        task->SetState(Task::STATE_IDLE, true);
        SetAITime(GetAITime() + 6.0f);
        const uint32_t before = service->GetNumQueries();
        task->SetState(c.state, true);
        // Each state asks once, for its own kind of point, as this task.
        ASSERT_EQ(service->GetNumQueries(), before + 1);
        Q::ServiceQuery query;
        ASSERT_TRUE(service->GetQuery(before, query));
        EXPECT_EQ(query.kind, c.query);
        EXPECT_EQ(query.userId, task->GetUid());
        Answer(task, c.found, {20.0f, 0.0f, 20.0f});
        EXPECT_EQ(task->GetState(), c.after);
        if (c.found && c.state != Task::STATE_TACTICAL_MANEUVER)
        {
            EXPECT_EQ(task->GetPlayerField() != nullptr, c.fieldCopy);
        }
    }
    // The manoeuvre runs to the point it was given, firing while the player's place is known.
    EXPECT_EQ(m_Guard->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_MOVE));
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY), BaseNPC::MOVETYPE_POLICY_ARRIVE);
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC);
    // The escape is answered at once: with no place to go, back to idle without success.
    task->SetState(Task::STATE_ESCAPE_MANEUVER, true);
    EXPECT_EQ(task->GetState(), Task::STATE_IDLE);
    EXPECT_EQ(task->GetHistory()->leaveFlags & (1u << Task::STATE_ESCAPE_MANEUVER), 0u);
}

// Puts the task in a state without entering it (a move's state is entered through its query).
struct SmartStateProbe : TaskSmartFight
{
    static void Set(TaskSmartFight* task, int32_t state) { task->*(&SmartStateProbe::m_State) = state; }
};

// The end of a move: the escape ends kneeling in wait while the player is not seen, else idle;
// the manoeuvre ends idle, the cover run in the cover wait; each of them left with success.
TEST_F(SmartFightTest, TheEndOfEachMoveLeadsOnAndCountsAsLeftWell)
{
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    struct Case
    {
        int32_t state;
        bool sees;
        int32_t after;
    };
    const Case cases[] = {
        {Task::STATE_ESCAPE_MANEUVER, true, Task::STATE_IDLE},
        {Task::STATE_ESCAPE_MANEUVER, false, Task::STATE_KNEEL_WAIT},
        {Task::STATE_TACTICAL_MANEUVER, true, Task::STATE_IDLE},
        {Task::STATE_TACTICAL_MANEUVER, false, Task::STATE_IDLE},
        {Task::STATE_COVER, false, Task::STATE_COVER_WAIT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << task->GetStateName(c.state) << (c.sees ? ", seen" : ", unseen"));
        // Left without success first, so the bit below is the move's own.
        task->SetState(c.state, true);
        task->SetState(Task::STATE_IDLE, false);
        ASSERT_EQ(task->GetHistory()->leaveFlags & (1u << c.state), 0u);
        if (c.sees)
            m_Info->SetFlags(EnemyInformation::F_SEE);
        else
            m_Info->ClearFlags(EnemyInformation::F_SEE);
        SmartStateProbe::Set(task, c.state);
        task->OnPathComplete();
        EXPECT_EQ(task->GetState(), c.after);
        EXPECT_NE(task->GetHistory()->leaveFlags & (1u << c.state), 0u);
        task->SetState(Task::STATE_IDLE, true);
    }
}

TEST_F(SmartFightTest, TheTaskEndsWhenItsPlayerIsNoLongerWatchedOrGone)
{
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->GetTargetPlayer(), m_Player);
    EXPECT_TRUE(task->IsTargetActor(nullptr));
    EXPECT_NE(task->SelectNextState(Task::STATE_IDLE, 0.0f), Task::STATE_EXIT);
    m_Guard->SetEnemy(nullptr);
    EXPECT_EQ(task->SelectNextState(Task::STATE_IDLE, 0.0f), Task::STATE_EXIT);
    EXPECT_TRUE(Step(m_Guard, task, 0.5f) == false);
    EXPECT_EQ(Result(m_Guard, m_Decl), 0);
}

// The worker's answer reaches the register even after state changes renewed the task's uid,
// and every finished job leaves room for the next one.
TEST_F(SmartFightTest, TheWorkersAnswerOutlivesStateChangesAndEveryJobIsReleased)
{
    LoadFirePoints({Vector3(0.0f, 0.0f, 0.0f)});
    Place(m_Guard, {0.0f, 0.0f, -40.0f});
    auto* service = m_Manager->GetComponent<ServiceThread>();
    ASSERT_NE(service, nullptr);
    service->Shutdown(); // the test runs the passes itself
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    task->UpdateState(task->GetState(), 0.0f);
    HasFirePointWorker* first = task->GetWorker();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPriority(), IAsyncWorker::PRIORITY_LOW);
    EXPECT_EQ(first->GetRequest(), task->GetUid());
    // Its copies: the NPC moves on, the job keeps where it was queued.
    Place(m_Guard, {900.0f, 0.0f, 900.0f});
    EXPECT_FLOAT_EQ(first->GetPosition().z, -40.0f);
    task->SetState(Task::STATE_WAIT, true);
    task->SetState(Task::STATE_SHOOT, true);
    ASSERT_NE(task->GetUid(), first->GetRequest());
    EXPECT_EQ(task->GetUid() & 0xFFFFu, first->GetRequest() & 0xFFFFu);
    service->Process();
    ASSERT_EQ(first->GetState(), IAsyncWorker::STATE_DONE);
    ASSERT_EQ(first->GetResult().Type, utility::Variant::VARIANT_TYPE_BOOL);
    EXPECT_TRUE(first->GetResult().GetBool()) << "the fire point near where the job was queued";
    service->UpdateAsync();
    EXPECT_TRUE(BoolReg("ACTOR_NEAR_FIRE_POINT"));
    EXPECT_EQ(task->GetWorker(), nullptr) << "released with its answer";

    // The next period queues the next job; one whose answer is lost (the task was not current)
    // is taken and released by the task itself.
    SetAITime(GetAITime() + 1.0f);
    task->UpdateState(task->GetState(), 0.0f);
    HasFirePointWorker* second = task->GetWorker();
    ASSERT_NE(second, nullptr); // (the first one's block, given back, may well be reused)
    second->AddRef();
    service->Process();
    const uint32_t request = second->GetRequest();
    m_Guard->OnAsyncResult(HasFirePointWorker::ASYNC_KIND, request ^ 0x10000u, &second->GetResult());
    EXPECT_EQ(task->GetWorker(), nullptr) << "an answer of this task's id is its own";
    enemyinfo::WriteBool(m_Guard, 34, "ACTOR_NEAR_FIRE_POINT", false);
    m_Guard->OnAsyncResult(HasFirePointWorker::ASYNC_KIND, request ^ 0x1u, &second->GetResult());
    EXPECT_FALSE(BoolReg("ACTOR_NEAR_FIRE_POINT")) << "another task's answer is not";
    second->Release();
    service->UpdateAsync();

    SetAITime(GetAITime() + 1.0f);
    task->UpdateState(task->GetState(), 0.0f);
    HasFirePointWorker* third = task->GetWorker();
    ASSERT_NE(third, nullptr);
    third->SetState(IAsyncWorker::STATE_FINISHED); // cancelled: no answer ever comes
    task->UpdateState(task->GetState(), 0.0f);
    EXPECT_EQ(task->GetWorker(), nullptr);
    service->UpdateAsync();
    SetAITime(GetAITime() + 1.0f);
    task->UpdateState(task->GetState(), 0.0f);
    EXPECT_NE(task->GetWorker(), nullptr) << "a new job after a lost one";
}

TEST_F(SmartFightTest, TheWorkerForgetsItsActorAndAnswersNothingWithoutOne)
{
    HasFirePointWorker* worker = HasFirePointWorker::New(m_Guard, 0x10005u);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(HasFirePointWorker::New(nullptr, 1), nullptr);
    worker->OnEvent(4, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(m_Guard)),
                    {});
    EXPECT_EQ(worker->GetActor(), m_Guard) << "kind 4 is no leave";
    worker->OnEvent(1, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(m_Guard)),
                    {});
    EXPECT_EQ(worker->GetActor(), nullptr);
    utility::Variant result;
    EXPECT_EQ(worker->ServiceUpdate(&result), uint32_t(ASYNC_FINISHED_NO_RESULT));
    worker->Release();
}

TEST_F(SmartFightTest, EachStandingStateSetsItsPolicies)
{
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    constexpr uint32_t ANY = 0;
    struct Case
    {
        int32_t state;
        int32_t weaponClass;
        uint32_t stand, body, head, pitch, fire;
    };
    using N = BaseNPC;
    const Case cases[] = {
        {Task::STATE_SHOOT, -1, ANY, N::BODY_POLICY_SIMPLE_FIRING, N::HEAD_POLICY_FROM_ENEMY_ALWAYS,
         N::BODY_PITCH_POLICY_WATCH_ENEMY, N::FIRE_POLICY_READY_TO_FIRE},
        {Task::STATE_WAIT, -1, N::STAND_POLICY_NORMAL, N::BODY_POLICY_SIMPLE_FIRING, N::HEAD_POLICY_FROM_ENEMY_ALWAYS,
         N::BODY_PITCH_POLICY_WATCH_ENEMY, N::FIRE_POLICY_ATTENTIVE},
        {Task::STATE_KNEEL_WAIT, -1, N::STAND_POLICY_KNEEL, N::BODY_POLICY_SIMPLE_FIRING,
         N::HEAD_POLICY_FROM_ENEMY_ALWAYS, N::BODY_PITCH_POLICY_WATCH_ENEMY, N::FIRE_POLICY_ATTENTIVE},
        {Task::STATE_RELOAD, -1, N::STAND_POLICY_NORMAL, N::BODY_POLICY_SIMPLE_FIRING, N::HEAD_POLICY_FROM_ENEMY,
         N::BODY_PITCH_POLICY_IGNORE_ENEMY, ANY},
        {Task::STATE_KNEEL_RELOAD, -1, N::STAND_POLICY_KNEEL, N::BODY_POLICY_SIMPLE_FIRING, N::HEAD_POLICY_FROM_ENEMY,
         N::BODY_PITCH_POLICY_IGNORE_ENEMY, ANY},
        // The casual pause holds the fire back with a rifle (weapon class 2) only.
        {Task::STATE_CASUAL_PAUSE, -1, N::STAND_POLICY_NORMAL, N::BODY_POLICY_SIMPLE_FIRING,
         N::HEAD_POLICY_FROM_ENEMY_ALWAYS, N::BODY_PITCH_POLICY_WATCH_ENEMY, N::FIRE_POLICY_READY_TO_FIRE},
        {Task::STATE_CASUAL_PAUSE, N::Fire::WEAPON_CLASS_RIFLE, N::STAND_POLICY_NORMAL, N::BODY_POLICY_SIMPLE_FIRING,
         N::HEAD_POLICY_FROM_ENEMY_ALWAYS, N::BODY_PITCH_POLICY_WATCH_ENEMY, N::FIRE_POLICY_ATTENTIVE},
        // Waiting in cover he kneels and turns to the player he watches.
        {Task::STATE_COVER_WAIT, -1, N::STAND_POLICY_KNEEL, N::BODY_POLICY_SIMPLE_ROTATION,
         N::HEAD_POLICY_FROM_ENEMY_ALWAYS, N::BODY_PITCH_POLICY_WATCH_ENEMY, N::FIRE_POLICY_ATTENTIVE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(task->GetStateName(c.state));
        m_Guard->GetFire().m_WeaponClass = c.weaponClass;
        task->SetState(c.state, true);
        EXPECT_EQ(m_Guard->GetNewStatusKind(), BaseNPC::STATUS_STAND);
        if (c.stand != ANY)
        {
            EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::STAND_POLICY), c.stand);
        }
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), c.body);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), c.head);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_PITCH_POLICY), c.pitch);
        if (c.fire != ANY)
        {
            EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::FIRE_POLICY), c.fire);
        }
    }
    m_Guard->GetFire().m_WeaponClass = -1;
    // The casual pause marks both of its flags; STATE_IDLE takes the running one back.
    task->SetState(Task::STATE_CASUAL_PAUSE, true);
    EXPECT_EQ(task->GetTaskFlags() & 0x3u, 0x3u);
    task->SetState(Task::STATE_IDLE, true);
    EXPECT_EQ(task->GetTaskFlags() & 0x3u, 0x1u);
}

TEST_F(SmartFightTest, ThePlayerChangesOnlyOutsideTheFirePointByWhatTheGuardKnows)
{
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    using EI = EnemyInformation;
    struct Case
    {
        const char* what;
        uint32_t info;
        uint32_t playerFlags;
        bool changes;
    };
    const Case cases[] = {
        {"nothing known", 0, 0, false},
        {"a form known on both sides", EI::F_KNOW_FORM, 0, false},
        {"a form known and the weapon raised", EI::F_KNOW_FORM, Player::F_ARMED, true},
        {"form and aggression known and seen", EI::F_KNOW_FORM | EI::F_AGGRESSION | EI::F_SEE, 0, true},
        {"the same, with the place known", EI::F_KNOW_FORM | EI::F_AGGRESSION | EI::F_SEE | EI::F_KNOW_POSITION, 0,
         false},
        {"the player gone", 0, 0x2, true},
    };
    const uint32_t flags = m_Player->GetFlags();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Info->ClearFlags(m_Info->GetFlags());
        m_Info->SetFlags(c.info);
        m_Player->SetFlags(c.playerFlags);
        task->SetState(Task::STATE_WAIT, true);
        EXPECT_EQ(task->CheckPlayerChange(m_Player, m_Player), c.changes);
        // Never while he holds a fire point.
        task->SetState(Task::STATE_FIRE_POINT, true);
        if (task->GetState() == Task::STATE_FIRE_POINT)
        {
            EXPECT_FALSE(task->CheckPlayerChange(m_Player, m_Player));
        }
    }
    m_Player->SetFlags(flags);
}

TEST_F(SmartFightTest, HandedBackTheGuardKeepsTheLockedDoorModeOnlyWhenHeHadItBefore)
{
    for (const bool before : {false, true})
    {
        SCOPED_TRACE(before);
        m_Guard->SetMode(BaseNPC::MODE_CAN_OPEN_LOCK_DOOR, before);
        Task* task = StartFight();
        ASSERT_NE(task, nullptr);
        EXPECT_TRUE(m_Guard->HasFlag(BaseNPC::F_CAN_OPEN_LOCK_DOOR));
        task->OnRestoreParent();
        EXPECT_EQ(m_Guard->HasFlag(BaseNPC::F_CAN_OPEN_LOCK_DOOR), before);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_ATTENTIVE);
        m_Guard->GetTaskSchedule()->Clear();
    }
}

TEST_F(SmartFightTest, UnderFireOnTheWayToAFirePointHeStopsFiringButNotWhileStanding)
{
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    BaseMemory::ObjectData data;
    data.m_Positions.PushBack(Vector3(0.0f, 0.0f, 50.0f));
    ASSERT_NE(m_Guard->GetMemory()->Store(MEMORY_DAMAGE, &data, BaseMemory::STORE_SILENT), nullptr);
    for (const bool moving : {false, true})
    {
        SCOPED_TRACE(moving);
        m_Guard->SetPolicy(BaseNPC::FIRE_POLICY, BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC);
        // The status the NPC has taken (not the one asked for).
        const_cast<BaseNPC::PolicyStatus&>(m_Guard->GetStatus()).dwStatusKind =
            moving ? BaseNPC::STATUS_MOVE : BaseNPC::STATUS_STAND;
        task->UpdateState(Task::STATE_FIRE_POINT, 1.0f);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::FIRE_POLICY),
                  moving ? BaseNPC::FIRE_POLICY_ATTENTIVE : BaseNPC::FIRE_POLICY_AGGRESIVE_DYNAMIC);
    }
}

TEST_F(SmartFightTest, UnderFireOnTheWayToAFreeFirePointHeKneels)
{
    LoadFirePoints({Vector3(0.0f, 0.0f, 0.0f)});
    Place(m_Guard, {0.0f, 0.0f, -40.0f});
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    task->SetState(Task::STATE_FIRE_POINT, true);
    Answer(task, true, FirePointAt(0)->GetWayPoint()->GetPosition());
    ASSERT_EQ(task->GetFirePoint(), FirePointAt(0));
    BaseMemory::ObjectData data;
    data.m_Positions.PushBack(Vector3(0.0f, 0.0f, 50.0f));
    ASSERT_NE(m_Guard->GetMemory()->Store(MEMORY_DAMAGE, &data, BaseMemory::STORE_SILENT), nullptr);
    m_Guard->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    const_cast<BaseNPC::PolicyStatus&>(m_Guard->GetStatus()).dwStatusKind = BaseNPC::STATUS_MOVE;
    ASSERT_FALSE(task->IsHoldingAnchor(nullptr));
    task->UpdateState(Task::STATE_FIRE_POINT, 1.0f);
    // The test's fire points are no wall fire points.
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::STAND_POLICY), BaseNPC::STAND_POLICY_KNEEL);
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::FIRE_POLICY), BaseNPC::FIRE_POLICY_ATTENTIVE);
}

TEST_F(SmartFightTest, TheRecordLoadsIntoAnEqualTask)
{
    LoadFirePoints({Vector3(0.0f, 0.0f, 0.0f)});
    Place(m_Guard, {0.0f, 0.0f, -40.0f});
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    task->SetState(Task::STATE_FIRE_POINT, true);
    Answer(task, true, FirePointAt(0)->GetWayPoint()->GetPosition());
    ASSERT_EQ(task->GetFirePoint(), FirePointAt(0));
    m_Info->SetFlags(EnemyInformation::F_SEE | EnemyInformation::F_KNOW_POSITION);
    m_Info->Update();
    task->UpdateState(task->GetState(), 0.1f);
    ::Vesk::test::WriteFuzzSeed("ai_smart_fight_records", "01-fire-point", ScheduleRecord(m_Guard));

    test::SerialSave record;
    ASSERT_TRUE(task->Save(&record));
    IBaseTaskData* made = NewTaskSmartFight(m_Guard, m_Decl);
    auto* copy = dynamic_cast<Task*>(made);
    ASSERT_NE(copy, nullptr);
    auto LoadFrom = [&](const std::vector<uint8_t>& bytes) -> bool
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : record.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        const bool ok = copy->Load(&load);
        utility::Timer::SyncConnectedTimers();
        return ok;
    };
    ASSERT_TRUE(LoadFrom(record.bytes));
    // After the state task's layer the items come in their kinds: the target player as an object
    // reference, the worker timer with its limit and the end mark 't'.
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : record.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        test::MemoryLoad load(record.bytes);
        utility::Timer::ResetConnectedTimers();
        ASSERT_TRUE(copy->StateTask::Load(&load));
        utility::SerializerEx pass(m_Manager.get());
        ASSERT_TRUE(pass.Begin(&load, nullptr, 0x1000, 0));
        uint32_t flags = 0;
        FirePoint* point = nullptr;
        Object* target = nullptr;
        utility::ParamTimer worker;
        utility::RawRecord<16> seen{};
        utility::Timer kneel;
        utility::LimitedTimer pause;
        utility::LimitedTimer escape;
        pass.Load(flags);
        utility::FirePointRef pointItem{&point};
        pass.Load(pointItem);
        utility::ObjectItem targetItem{&target};
        pass.Load(targetItem);
        pass.Load(worker);
        pass.Load(seen);
        pass.Load(kneel);
        pass.Load(pause);
        pass.Load(escape);
        utility::Timer::SyncConnectedTimers();
        EXPECT_FALSE(pass.HasError());
        EXPECT_TRUE(load.IsChunkEnd());
        EXPECT_EQ(target, m_Player);
        EXPECT_FLOAT_EQ(worker.GetParam(), task->GetWorkerTimer().GetLimit());
        ASSERT_TRUE(LoadFrom(record.bytes));
    }
    EXPECT_EQ(copy->GetState(), Task::STATE_FIRE_POINT);
    EXPECT_EQ(copy->GetTaskFlags(), task->GetTaskFlags());
    EXPECT_EQ(copy->GetFirePoint(), task->GetFirePoint());
    EXPECT_EQ(copy->GetTargetPlayer(), m_Player);
    EXPECT_EQ(copy->GetLastSeenPoint().valid, task->GetLastSeenPoint().valid);
    EXPECT_FLOAT_EQ(copy->GetWorkerTimer().GetLimit(), task->GetWorkerTimer().GetLimit());
    EXPECT_EQ(copy->GetWorker(), nullptr) << "a pending job is not saved";
    test::SerialSave again;
    ASSERT_TRUE(copy->Save(&again));
    EXPECT_EQ(again.bytes, record.bytes);
    // Answers that come after the load but before the loaded game's clock is known are dropped
    // (they would start timers still waiting for it); afterwards they are taken.
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : record.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        test::MemoryLoad load(record.bytes);
        utility::Timer::ResetConnectedTimers();
        ASSERT_TRUE(copy->Load(&load));
        Answer(copy, false);
        task->OnThreatStart(nullptr);
        EXPECT_EQ(copy->GetState(), Task::STATE_FIRE_POINT);
        utility::Timer::SyncConnectedTimers();
        Answer(copy, false);
        EXPECT_EQ(copy->GetState(), Task::STATE_IDLE);
    }
    // Cut short, or with a state the task does not have, the record is refused.
    for (size_t cut : {size_t(4), record.bytes.size() / 2, record.bytes.size() - 1})
    {
        std::vector<uint8_t> part(record.bytes.begin(), record.bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(LoadFrom(part)) << cut;
    }
    made->DeleteThis();
}

} // namespace
} // namespace Vesk::kavrel::ai

namespace Vesk::kavrel::ai
{
namespace
{

// The demo's logic file chooses the states over the guard's registers: shooting after a moment,
// a fire point when one is near, reloading when the magazine is empty.
TEST_F(SmartFightTest, TheDemoLogicChoosesStatesOverTheRegisters)
{
    m_Decl->m_Logics.Add(0, 0, BufString<32, 0>("scripts:logic\\smart_fight.veskvs"));
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    ASSERT_NE(task->GetLogic(), nullptr) << "the demo's logic file loads";
    struct Case
    {
        const char* what;
        bool noBullets;
        bool nearFirePoint;
        int32_t expected;
    };
    const Case cases[] = {
        {"a moment in idle: shooting", false, false, Task::STATE_SHOOT},
        {"the magazine empty: reloading", true, false, Task::STATE_RELOAD},
        {"a fire point near: taking it", false, true, Task::STATE_FIRE_POINT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        task->SetState(Task::STATE_IDLE, true);
        m_Guard->GetFire().m_WeaponFlags =
            c.noBullets ? (m_Guard->GetFire().m_WeaponFlags | BaseNPC::Fire::WF_CLIP_EMPTY)
                        : (m_Guard->GetFire().m_WeaponFlags & ~BaseNPC::Fire::WF_CLIP_EMPTY);
        // The worker's answer as it would come.
        for (int i = 0; i < 30 && task->GetState() == Task::STATE_IDLE; ++i)
        {
            enemyinfo::WriteBool(m_Guard, 34, "ACTOR_NEAR_FIRE_POINT", c.nearFirePoint);
            ASSERT_TRUE(Step(m_Guard, task, 0.1f));
        }
        EXPECT_STREQ(task->GetCurrentStateName(), task->GetStateName(c.expected));
    }
}

// Every transition of the demo's logic is timed by the time in the current state, so each choice
// takes one of them: a state held long goes to its own next state, not down the chain of every
// state whose time would have passed by then (which took a guard leaving his fire point after 9 s
// straight to STATE_COVER_WAIT).
TEST_F(SmartFightTest, TheDemoLogicTakesOneTransitionPerChoice)
{
    m_Decl->m_Logics.Add(0, 0, BufString<32, 0>("scripts:logic\\smart_fight.veskvs"));
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    ASSERT_NE(task->GetLogic(), nullptr);
    struct Case
    {
        const char* what;
        int32_t from;
        float seconds;
        int32_t expected;
    };
    const Case cases[] = {
        {"a fire point that no longer serves, after 9 s", Task::STATE_FIRE_POINT, 9.0f, Task::STATE_IDLE},
        {"a wait of 7 s", Task::STATE_WAIT, 7.0f, Task::STATE_IDLE},
        {"a cover wait of 5 s", Task::STATE_COVER_WAIT, 5.0f, Task::STATE_SHOOT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        task->SetState(c.from, true);
        enemyinfo::WriteBool(m_Guard, 34, "ACTOR_NEAR_FIRE_POINT", false);
        // One step of the whole time: one choice.
        ASSERT_TRUE(Step(m_Guard, task, c.seconds));
        EXPECT_STREQ(task->GetCurrentStateName(), task->GetStateName(c.expected));
    }
}

} // namespace
} // namespace Vesk::kavrel::ai

namespace Vesk::kavrel::ai
{
namespace
{

// Before the NPC has measured its distance to the enemy, the queries' potentials round the NPC
// take the distance to the enemy's place (a field potential of no radius is a broken request, and
// the empiric field of their masks needs its point).
TEST_F(SmartFightTest, QueriesBeforeAnyEnemyDistanceAskWithTheEnemysPlace)
{
    m_Info->SetFlags(EnemyInformation::F_KNOW_POSITION);
    m_Info->Update();
    Task* task = StartFight();
    ASSERT_NE(task, nullptr);
    m_Guard->*EnemyDistance::Member() = -1.0f; // not measured yet
    ASSERT_LE(m_Guard->GetEnemyDistance(), 0.0f);
    auto* service = m_Manager->GetComponent<TacticalService>();
    ASSERT_NE(service, nullptr);
    // The player far off, then on the guard's own spot (the radius is one unit at the least).
    for (const Vector3& at : {Vector3(0.0f, 0.0f, 100.0f), m_Guard->GetPositionRef()})
    {
        SCOPED_TRACE(testing::Message() << "the player at " << at.x << ", " << at.z);
        Place(m_Player, at);
        for (int32_t s : {Task::STATE_COVER, Task::STATE_FOLLOW, Task::STATE_ASSAULT})
        {
            const uint32_t before = service->GetNumQueries();
            task->SetState(s, true);
            EXPECT_EQ(task->GetState(), s);
            EXPECT_EQ(service->GetNumQueries(), before + 1) << task->GetStateName(s);
            task->SetState(Task::STATE_IDLE, true);
        }
        task->SetState(Task::STATE_TACTICAL_MANEUVER, true);
        EXPECT_EQ(task->GetState(), Task::STATE_TACTICAL_MANEUVER);
        task->SetState(Task::STATE_IDLE, true);
    }
    EXPECT_LT(task->GetLastManoeuvreRadius(), 0.0f) << "no manoeuvre step without a measured distance";
}

} // namespace
} // namespace Vesk::kavrel::ai
