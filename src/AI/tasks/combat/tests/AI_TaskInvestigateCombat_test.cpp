// The investigate-combat task on a squad of three real guards in a level of two rooms joined by a
// door (a hall and an office) and a store room without doors: the room, door and way of the
// fight's place, the first choice, the door wait point, the leader, who may give the command, the
// five busy comrades that keep a guard back, the wait for the comrades, the "combat_command" lock,
// the assault order, the comrade that is not an investigation, the lock door mode put back, and
// the record.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/combat/AI_TaskInvestigateCombat.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/tests/AI_BodyAlertFixture.h"
#include "AI/tests/AI_BoxWorld.h"
#include "AI/tests/AI_RunAwayFixture.h"
#include "Client/characters/BaseDoor.h"
#include "TerrainWorld/TWorldRooms.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai::bodytest
{
namespace
{

using Tc = TaskInvestigateCombat;

constexpr uint32_t HALL = 1;
constexpr uint32_t OFFICE = 2;
constexpr uint32_t STORE = 3;
constexpr uint32_t DOOR_PORTAL = 50;

// The box world with portals: the hall (z below 0) and the office (z above 0) meet at a door at
// the origin whose plane lies across z; the store room has no door.
class RoomsWorld : public testkit::BoxWorld
{
public:
    struct Portal
    {
        Vector3 centre, normal;
        uint32_t first, second;
    };
    std::map<uint32_t, Portal> portals;

    int32_t GetAreaObjects(WorldHandle area, WorldHandle* out, int32_t capacity, int32_t mode,
                           uint32_t) override
    {
        int32_t n = 0;
        for (const auto& [id, p] : portals)
        {
            const bool outer = p.first == VESK_INVALID || p.second == VESK_INVALID;
            if ((p.first == area || p.second == area) && outer == (mode == 1) && n < capacity)
                out[n++] = id;
        }
        return n;
    }
    bool GetPortalInfo(WorldHandle portal, WorldPortalInfo* out) override
    {
        auto it = portals.find(portal);
        if (it == portals.end())
            return false;
        out->Center = it->second.centre;
        out->Normal = it->second.normal;
        out->FirstRoom = it->second.first;
        out->SecondRoom = it->second.second;
        return true;
    }
};

// A task of another class that holds the investigation's register (a script task), and answers a
// state name of the investigation.
class SameRegisterTask : public IDifficultTask
{
public:
    using IDifficultTask::IDifficultTask;
    void DeleteThis() override { delete this; }
    const char* GetCurrentStateName() override { return "STATE_RUN_TO_ROOM_DOOR"; }
    void ChangeState(const char* name, float) override { ordered = name; }
    std::string ordered;
};

class InvestigateCombatTest : public BodyAlertWorld
{
protected:
    static constexpr int32_t COMBAT_REG = 2;

    void SetUp() override
    {
        BodyAlertWorld::SetUp();
        // The same start as the base's, on a manager that has the rooms' world as its level's.
        manager.reset();
        auto* withLevel = new testkit::LevelManager(&factory);
        manager.reset(withLevel);
        level.world = &world;
        withLevel->SetLevel(&level);
        ASSERT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        manager->GetComponent<Space>()->SetBounds(Box3{{-4000, -100, -4000}, {4000, 500, 4000}});

        world.rooms[HALL] = Box3{{-300, -10, -400}, {300, 60, 0}};
        world.rooms[OFFICE] = Box3{{-300, -10, 0}, {300, 60, 400}};
        world.rooms[STORE] = Box3{{400, -10, 0}, {600, 60, 200}};
        world.portals[DOOR_PORTAL] = {{0, 10, 0}, {0, 0, 1}, HALL, OFFICE};
        // The posts in the hall, the door's own waypoint, the office and the store.
        WayPointsWithDoor();
        door.m_State = BaseDoor::STATE_CLOSED;
        door.m_PortalId = DOOR_PORTAL;
        door.m_Portal = DOOR_PORTAL; // the world stand-in's handle of the portal is its id
        door.m_LocalBox = Box3{{-4, 0, -0.5f}, {4, 20, 0.5f}};
        door.m_DoorNode.m_WorldBox = door.m_LocalBox;
        auto* rooms = manager->GetComponent<RoomAnalyzer>();
        rooms->RegisterDoor(&door);
        rooms->UpdateAsync();
        aiDoor = rooms->FindDoor(&door);
        ASSERT_NE(aiDoor, nullptr);

        Declare(combat, "TASK_INVESTIGATE_COMBAT", COMBAT_REG, INT_TASK_INVESTIGATE_COMBAT,
                &NewTaskInvestigateCombat);
        Declare(sameRegister, "TASK_SCRIPT_AT_FIGHT", COMBAT_REG, INT_TASK_SCRIPT, nullptr);
    }

    void WayPointsWithDoor()
    {
        waypointchunk::Graph g;
        for (const Vector3& p : std::vector<Vector3>{{0, 0, -100},
                                                     {60, 0, -100},
                                                     {-60, 0, -100},
                                                     {0, 0, -20},
                                                     {0, 0, -200},
                                                     {0, 0, -380},
                                                     {200, 0, -300},
                                                     {0, 0, 100},
                                                     {0, 0, 300},
                                                     {500, 0, 100}})
            g.Add(0, {p.x, p.y, p.z}, 40.0f);
        g.Add(0, {0, 0, 0}, 5.0f, 0x2);
        test::MemoryLoad stream(waypointchunk::Body(g.Build()));
        ASSERT_TRUE(manager->LoadWayPoints(&stream, nullptr));
    }

    IBaseTaskData* CreateTask(int32_t reg) override
    {
        return loadInto != nullptr && reg == COMBAT_REG ? NewTaskInvestigateCombat(loadInto, &combat)
                                                        : nullptr;
    }
    const char* GetTaskName(int32_t reg) override { return reg == COMBAT_REG ? combat.m_Name.Get() : ""; }
    int32_t GetTaskReg(const char* name) override
    {
        return std::string(name) == combat.m_Name.Get() ? COMBAT_REG : -1;
    }

    Actor* GuardIn(uint32_t room, const Vector3& at)
    {
        Actor* guard = Guard(at);
        if (guard != nullptr)
            Place(guard, at, int32_t(room));
        return guard;
    }
    // A combat sound heard at the point now; and, raytraced, the plain sound of it.
    static void HearFight(Actor* guard, const Vector3& at, bool raytracedSound = false)
    {
        BaseMemory::ObjectData data;
        data.m_Positions.PushBack(at);
        ASSERT_NE(guard->GetMemory()->Store(MEMORY_COMBAT_SOUND, &data), nullptr);
        if (raytracedSound)
        {
            BaseMemory::Object* sound = guard->GetMemory()->Store(MEMORY_SOUND, &data);
            ASSERT_NE(sound, nullptr);
            sound->m_Flags |= MEMORY_F_RAYTRACED;
        }
    }
    Tc* StartFight(Actor* guard, const Vector3& at)
    {
        HearFight(guard, at);
        Start(guard, combat);
        return TaskOf<Tc>(guard);
    }
    // One think of the task, dt seconds on.
    static void Think(Tc* task, float dt = 0.3f)
    {
        SetAITime(GetAITime() + dt);
        task->ResetThinkTimer();
        task->Update();
    }
    static void Wait(float seconds) { SetAITime(GetAITime() + seconds); }
    static void Flag(Actor* guard, uint32_t flag, bool on)
    {
        guard->SetActorFlags(on ? guard->GetActorFlags() | flag : guard->GetActorFlags() & ~flag);
    }
    TacticalLevel* Tactics() { return manager->GetComponent<TacticalLevel>(); }

    RoomsWorld world;
    testkit::BoxLevel level;
    BaseDoor door;
    Door* aiDoor = nullptr;
    TaskDeclaration combat, sameRegister;
    const Vector3 office{0, 0, 100};
};

TEST_F(InvestigateCombatTest, TheFightsPlaceGivesItsRoomTheDoorTheNearSideAndTheWay)
{
    struct Case
    {
        const char* what;
        bool roomsUnknown; // the door's record knows no rooms: they are probed
        bool neverClosed;  // the door was never seen closed: its axis now is its normal
    };
    for (const Case c : {Case{"rooms from the portal", false, false}, Case{"rooms probed", true, false},
                         Case{"rooms probed, a door never seen closed", true, true}})
    {
        SCOPED_TRACE(c.what);
        aiDoor->m_RoomA = c.roomsUnknown ? 0 : HALL;
        aiDoor->m_RoomB = c.roomsUnknown ? 0 : OFFICE;
        aiDoor->m_ClosedAxisKnown = c.neverClosed ? 0 : 1;
        aiDoor->m_ClosedAxis = c.neverClosed ? Vector3(1, 0, 0) : Vector3(0, 0, 1);
        Actor* guard = GuardIn(HALL, {0, 0, -100});
        Tc* task = StartFight(guard, office);
        ASSERT_NE(task, nullptr);
        EXPECT_TRUE(task->HasCombatPoint());
        EXPECT_EQ(task->GetTargetRoom(), int32_t(OFFICE));
        EXPECT_EQ(task->GetDoor(), aiDoor);
        EXPECT_EQ(task->GetApproachRoom(), int32_t(HALL));
        EXPECT_NEAR(task->GetRouteLength(), 200.0f, 0.01f) << "the way from waypoint to waypoint";
        // The wait point is looked for on the hall's side of the door, in the hall.
        Vector3 centre;
        float half = 0.0f;
        task->GetDoorWaitBox(&centre, &half);
        EXPECT_NEAR(centre.z, -20.0f, 0.001f);
        EXPECT_NEAR(centre.y, 15.0f, 0.001f);
        EXPECT_EQ(half, 20.0f);
        guard->GetTaskSchedule()->Clear();
    }
}

TEST_F(InvestigateCombatTest, TheFirstChoiceFollowsTheRoomTheDoorTheWayAndTheSound)
{
    struct Case
    {
        const char* what;
        Vector3 guard;
        Vector3 fight;
        bool crate;  // a crate between the guard and the fight
        int hearing; // 0 an old combat sound, 1 a fresh one, 2 fresh with the sound raytraced
        const char* first;
    };
    const Case cases[] = {
        {"another room, the door 100 away", {0, 0, -100}, {0, 0, 100}, false, 0, "STATE_RUN_TO_ROOM_DOOR"},
        {"another room, the door within 30", {0, 0, -20}, {0, 0, 100}, false, 0, "STATE_WAIT_NEAR_DOOR"},
        {"a way over 600", {0, 0, -380}, {0, 0, 300}, false, 0, "STATE_INVESTIGATE_ZONE"},
        {"a room without doors", {0, 0, -100}, {500, 0, 100}, false, 0, "STATE_RUN_POINT"},
        {"own room, near and in view", {0, 0, -100}, {0, 0, -40}, false, 0, "STATE_INVESTIGATE_ZONE"},
        {"own room, near behind a crate", {0, 0, -100}, {0, 0, -40}, true, 0, "STATE_RUN_POINT"},
        {"own room, far", {0, 0, -100}, {200, 0, -300}, false, 0, "STATE_RUN_POINT"},
        {"a fresh fight heard by the commander",
         {0, 0, -100},
         {0, 0, 100},
         false,
         1,
         "STATE_RUN_POINT_COMMAND"},
        {"a fresh fight heard unobstructed", {0, 0, -100}, {0, 0, 100}, false, 2, "STATE_AFFRAID"},
        {"a fresh fight close by", {0, 0, -100}, {0, 0, -40}, false, 1, "STATE_AFFRAID"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        world.solids.clear();
        if (c.crate)
            world.solids.push_back(Box3{{-10, -5, -75}, {10, 30, -65}});
        Actor* guard = GuardIn(HALL, c.guard);
        HearFight(guard, c.fight, c.hearing == 2);
        // Heard a while ago, the sound only tells where the fight is.
        if (c.hearing == 0)
            Wait(1.5f);
        Start(guard, combat);
        Tc* task = TaskOf<Tc>(guard);
        ASSERT_NE(task, nullptr);
        EXPECT_STREQ(task->GetCurrentStateName(), "STATE_IDLE");
        Think(task);
        EXPECT_STREQ(task->GetCurrentStateName(), c.first);
        guard->GetTaskSchedule()->Clear();
    }
}

// ---- the squad of three at the door ----

class InvestigateCombatSquadTest : public InvestigateCombatTest
{
protected:
    void SetUp() override
    {
        InvestigateCombatTest::SetUp();
        a = GuardIn(HALL, {0, 0, -100});
        b = GuardIn(HALL, {60, 0, -100});
        c = GuardIn(HALL, {-60, 0, -100});
        Squad({a, b, c});
        ta = StartFight(a, office);
        tb = StartFight(b, office);
        tc = StartFight(c, office);
        ASSERT_TRUE(ta != nullptr && tb != nullptr && tc != nullptr);
    }
    static void Enter(Tc* task, const char* state) { task->ChangeState(state, 0.0f); }

    Actor *a = nullptr, *b = nullptr, *c = nullptr;
    Tc *ta = nullptr, *tb = nullptr, *tc = nullptr;
};

TEST_F(InvestigateCombatSquadTest, TheLeaderIsTheNearestFlaggedMemberElseTheNearestAWaitingComradeOnTies)
{
    struct Case
    {
        const char* what;
        float za, zb, zc; // where each stands, across the hall from the office
        bool fa, fb, fc;  // who carries the commander flag
        const char* leader;
    };
    const Case cases[] = {
        {"nobody flagged, b nearest", -100, -50, -150, false, false, false, "b"},
        {"nobody flagged, a nearest", -40, -50, -150, false, false, false, "a"},
        {"c flagged though farthest", -40, -50, -150, false, false, true, "c"},
        {"a and b flagged, b nearer", -100, -50, -40, true, true, false, "b"},
        {"a tie of a and b: the waiting comrade", -60, -60, -150, false, false, false, "b"},
        {"a tie of flagged a and c: the waiting comrade", -60, -40, -60, true, false, true, "c"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Place(a, {0, 0, k.za}, HALL);
        Place(b, {0, 0, k.zb}, HALL);
        Place(c, {0, 0, k.zc}, HALL);
        Flag(a, Tc::COMMANDER_FLAG, k.fa);
        Flag(b, Tc::COMMANDER_FLAG, k.fb);
        Flag(c, Tc::COMMANDER_FLAG, k.fc);
        for (Tc* t : {ta, tb, tc})
            Enter(t, "STATE_WAIT_NEAR_DOOR");
        Wait(3.5f);
        const Actor* leader = ta->ChooseLeader();
        ASSERT_NE(leader, nullptr);
        EXPECT_EQ(std::string(leader == a ? "a" : leader == b ? "b" : "c"), k.leader);
    }
    // No group, no leader: a comrade still on his way.
    Enter(tc, "STATE_RUN_TO_ROOM_DOOR");
    EXPECT_EQ(ta->ChooseLeader(), nullptr);
}

TEST_F(InvestigateCombatSquadTest, TheCommandComesFromAGuardAtLeastEightyAwayWithNoBetterPlacedComrade)
{
    struct Case
    {
        const char* what;
        float da, db; // each one's distance from the fight; c stands far off
        bool fa, fb;  // who carries the commander flag
        bool candidate;
    };
    const Case cases[] = {
        {"just inside 80", 79.9f, 300, false, false, false},
        {"exactly 80", 80, 300, false, false, true},
        {"a flagged comrade nearer", 200, 150, false, true, false},
        {"a flagged comrade farther", 200, 250, false, true, true},
        {"flagged himself, a plain comrade nearer", 200, 150, true, false, true},
        {"a plain comrade nearer, 80 or more away", 200, 150, false, false, false},
        {"a plain comrade nearer, but within 80", 200, 50, false, false, true},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Place(a, {0, 0, office.z - k.da}, HALL);
        Place(b, {0, 0, office.z - k.db}, HALL);
        Place(c, {0, 0, office.z - 400}, HALL);
        Flag(a, Tc::COMMANDER_FLAG, k.fa);
        Flag(b, Tc::COMMANDER_FLAG, k.fb);
        Flag(c, Tc::COMMANDER_FLAG, false);
        EXPECT_EQ(ta->IsCommandCandidate(), k.candidate);
    }
}

TEST_F(InvestigateCombatSquadTest, NobodyStormsWhileAComradeStillRunsIsIdleOrWaitedUnderThreeSeconds)
{
    // b stands nearest the office: a never leads, and storms only on his own after 15 s.
    Place(b, {0, 0, -30}, HALL);
    struct Case
    {
        const char* what;
        const char* bState;
        float bWaited;
        float aWaited;
        const char* aAfter;
        const char* bAfter;
    };
    const Case cases[] = {
        {"b still runs to the door", "STATE_RUN_TO_ROOM_DOOR", 4.0f, 20.0f, "STATE_WAIT_NEAR_DOOR",
         "STATE_RUN_TO_ROOM_DOOR"},
        {"b is idle", "STATE_IDLE", 4.0f, 20.0f, "STATE_WAIT_NEAR_DOOR", "STATE_IDLE"},
        {"b waited 2 s", "STATE_WAIT_NEAR_DOOR", 2.0f, 20.0f, "STATE_WAIT_NEAR_DOOR", "STATE_WAIT_NEAR_DOOR"},
        {"b waited 4 s, a only 10 s", "STATE_WAIT_NEAR_DOOR", 4.0f, 10.0f, "STATE_WAIT_NEAR_DOOR",
         "STATE_WAIT_NEAR_DOOR"},
        {"b waited 4 s, a 16 s", "STATE_WAIT_NEAR_DOOR", 4.0f, 16.0f, "STATE_ASSAULT_ROOM",
         "STATE_ASSAULT_ROOM"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // c looks round elsewhere: not in the group, not holding it up.
        Enter(tc, "STATE_INVESTIGATE_ZONE");
        Enter(ta, "STATE_WAIT_NEAR_DOOR");
        Wait(k.aWaited - k.bWaited);
        Enter(tb, k.bState);
        Wait(k.bWaited - 0.3f);
        Think(ta);
        EXPECT_STREQ(ta->GetCurrentStateName(), k.aAfter);
        EXPECT_STREQ(tb->GetCurrentStateName(), k.bAfter);
        EXPECT_STREQ(tc->GetCurrentStateName(), "STATE_INVESTIGATE_ZONE");
    }
}

TEST_F(InvestigateCombatSquadTest, TheLeadersCommandLocksCommandsForTwoSecondsAndSendsTheGroupIn)
{
    // a flagged and waiting longest; b and c ready.
    Flag(a, Tc::COMMANDER_FLAG, true);
    Enter(ta, "STATE_WAIT_NEAR_DOOR");
    Wait(2.0f);
    Enter(tb, "STATE_WAIT_NEAR_DOOR");
    Enter(tc, "STATE_WAIT_NEAR_DOOR");
    Wait(3.2f);
    Think(ta);
    ASSERT_STREQ(ta->GetCurrentStateName(), "STATE_ASSAULT_ROOM_COMMAND");
    EXPECT_STREQ(tb->GetCurrentStateName(), "STATE_WAIT_NEAR_DOOR");

    // For 2 s no guard of the level chooses a command; then one may again.
    struct Case
    {
        float after;
        const char* first;
    };
    const float commanded = GetAITime();
    for (const Case k : {Case{1.5f, "STATE_AFFRAID"}, Case{2.1f, "STATE_RUN_POINT_COMMAND"}})
    {
        SCOPED_TRACE(k.after);
        Actor* other = GuardIn(HALL, {200, 0, -300});
        SetAITime(commanded + k.after - 0.3f);
        Tc* task = StartFight(other, office);
        ASSERT_NE(task, nullptr);
        Think(task);
        EXPECT_STREQ(task->GetCurrentStateName(), k.first);
        EXPECT_EQ(Tactics()->CinematographicTest(other, Tc::COMMAND_EVENT, false, false), false)
            << "the new command locks again";
        other->GetTaskSchedule()->Clear();
    }
    // The command's end takes the group in with the leader.
    SetAITime(commanded + 5.1f);
    Think(ta, 0.0f);
    EXPECT_STREQ(ta->GetCurrentStateName(), "STATE_ASSAULT_ROOM");
    EXPECT_STREQ(tb->GetCurrentStateName(), "STATE_ASSAULT_ROOM");
    EXPECT_STREQ(tc->GetCurrentStateName(), "STATE_ASSAULT_ROOM");
}

TEST_F(InvestigateCombatSquadTest, TheCommanderStormsAfterHisCommandAndLooksRoundWhereHeArrives)
{
    // The command ends by its animation or by its time; either way the commander runs in firing
    // on the move, aimed at the fight, and looks round at the end of the run.
    struct Case
    {
        const char* what;
        bool animationOver;
    };
    for (const Case k : {Case{"the animation is over", true}, Case{"5 s have passed", false}})
    {
        SCOPED_TRACE(k.what);
        Flag(a, Tc::COMMANDER_FLAG, true);
        for (Tc* t : {ta, tb, tc})
            Enter(t, "STATE_WAIT_NEAR_DOOR");
        Wait(5.2f);
        Think(ta);
        ASSERT_STREQ(ta->GetCurrentStateName(), "STATE_ASSAULT_ROOM_COMMAND");
        if (k.animationOver)
            ta->OnCustomAnimationOver();
        else
            Think(ta, 5.1f);
        ASSERT_STREQ(ta->GetCurrentStateName(), "STATE_ASSAULT_ROOM");
        EXPECT_STREQ(tb->GetCurrentStateName(), "STATE_ASSAULT_ROOM");

        // The run point asked under the state's uid; its answer, the path, the run.
        auto* service = manager->GetComponent<TacticalService>();
        ASSERT_GE(service->GetNumQueries(), 1u);
        TacticalService::ServiceQuery query;
        ASSERT_TRUE(service->GetQuery(service->GetNumQueries() - 1, query));
        EXPECT_EQ(query.userId, ta->GetUid());
        testkit::AnswerRunAway(ta, true, Vector3(0, 0, 90));
        ASSERT_STREQ(ta->GetCurrentStateName(), "STATE_ASSAULT_ROOM");
        auto* path = new testkit::StillPath();
        ta->SetPath(path);
        EXPECT_EQ(a->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_MOVE));
        EXPECT_EQ(a->GetNewPolicy(BaseNPC::MOVE_POLICY), BaseNPC::MOVE_POLICY_RUN);
        EXPECT_EQ(a->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
        EXPECT_NE(a->GetMoveTemplates() & NPC::TEMPLATE_MOVE_FIGHT_FIX, 0u);
        EXPECT_EQ(a->m_FixPoint, office);
        EXPECT_TRUE(a->HasFlag(BaseNPC::F_FORCE_MOVE));

        // Thinks on the way change nothing; the arrival does.
        Think(ta, 3.0f);
        EXPECT_STREQ(ta->GetCurrentStateName(), "STATE_ASSAULT_ROOM");
        ta->OnPathComplete();
        EXPECT_STREQ(ta->GetCurrentStateName(), "STATE_INVESTIGATE_ZONE");
        a->SetPath(nullptr);
        IPath::Release(path);
        Wait(3.0f); // the command's lock is over for the next case
    }
}

TEST_F(InvestigateCombatSquadTest, AComradeOnTheRegisterWithAnotherClassIsNeitherWaitedForNorOrdered)
{
    // b runs a script task that holds the investigation's register and says it runs to the door.
    b->GetTaskSchedule()->Clear();
    auto* script = new SameRegisterTask(b, &sameRegister);
    ASSERT_EQ(b->PushTask(script, nullptr), script);
    b->GetTaskSchedule()->ChangeTasks();
    ASSERT_TRUE(a->HasSameCurrentTask(b));
    EXPECT_EQ(ta->InvestigationOf(b), nullptr);
    EXPECT_FALSE(ta->IsComrade(b));
    EXPECT_EQ(ta->InvestigationOf(c), tc);

    Enter(ta, "STATE_WAIT_NEAR_DOOR");
    Wait(12.0f);
    Enter(tc, "STATE_WAIT_NEAR_DOOR");
    Wait(4.0f);
    Tc::AssaultGroup group;
    ASSERT_TRUE(ta->CollectAssaultGroup(&group));
    ASSERT_EQ(group.Size(), 1u);
    EXPECT_EQ(group[0], c);
    Place(c, {0, 0, -30}, HALL); // c leads: a storms on his own wait
    Think(ta);
    EXPECT_STREQ(ta->GetCurrentStateName(), "STATE_ASSAULT_ROOM");
    EXPECT_STREQ(tc->GetCurrentStateName(), "STATE_ASSAULT_ROOM");
    EXPECT_EQ(script->ordered, "") << "the other class's task is not ordered";
}

// ---- answers, the end and the record ----

TEST_F(InvestigateCombatTest, FiveBusyComradesKeepAGuardFromTheActiveStates)
{
    std::vector<Actor*> guards;
    for (int i = 0; i < 6; ++i)
        guards.push_back(GuardIn(HALL, {float(i) * 20.0f - 50.0f, 0, -100}));
    Squad(guards);
    std::vector<Tc*> tasks;
    for (Actor* guard : guards)
    {
        tasks.push_back(StartFight(guard, office));
        ASSERT_NE(tasks.back(), nullptr);
    }
    Tc* self = tasks[0];
    // Comrades looking round where they stand are not busy; four busy ones still leave room.
    for (int busy = 0; busy <= 5; ++busy)
    {
        SCOPED_TRACE(busy);
        for (int i = 1; i <= 5; ++i)
            tasks[size_t(i)]->ChangeState(i <= busy ? "STATE_WAIT_NEAR_DOOR" : "STATE_INVESTIGATE_ZONE", 0.0f);
        EXPECT_EQ(self->Filter(Tc::STATE_RUN_POINT), busy < 5);
        EXPECT_EQ(self->Filter(Tc::STATE_RUN_POINT_COMMAND), busy < 5);
        // The states that send him nowhere are always open.
        EXPECT_TRUE(self->Filter(Tc::STATE_IDLE));
        EXPECT_TRUE(self->Filter(Tc::STATE_INVESTIGATE_ZONE));
        EXPECT_TRUE(self->Filter(Tc::STATE_AFFRAID));
    }
    for (Tc* task : tasks)
        EXPECT_STREQ(task == self ? "STATE_IDLE" : task->GetCurrentStateName(),
                     task == self ? "STATE_IDLE" : "STATE_WAIT_NEAR_DOOR");
    // Alone he is never kept back.
    Squad({guards[0]});
    EXPECT_TRUE(self->Filter(Tc::STATE_RUN_POINT));
}

TEST_F(InvestigateCombatTest, AnArrivalLeadsOnFromTheRunsOnly)
{
    Actor* guard = GuardIn(HALL, {0, 0, -100});
    Tc* task = StartFight(guard, office);
    ASSERT_NE(task, nullptr);
    struct Case
    {
        const char* state;
        const char* next;
    };
    const Case cases[] = {
        {"STATE_RUN_POINT", "STATE_INVESTIGATE_ZONE"},
        {"STATE_RUN_TO_ROOM_DOOR", "STATE_WAIT_NEAR_DOOR"},
        {"STATE_WAIT_NEAR_DOOR", "STATE_WAIT_NEAR_DOOR"},
        {"STATE_INVESTIGATE_ZONE", "STATE_INVESTIGATE_ZONE"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        task->ChangeState(c.state, 0.0f);
        ASSERT_STREQ(task->GetCurrentStateName(), c.state);
        task->OnStateMoveEnd(task->GetState());
        EXPECT_STREQ(task->GetCurrentStateName(), c.next);
    }
}

TEST_F(InvestigateCombatTest, PointAnswersThatFindNothingFailTheRunOrFallBackToTheRunToThePoint)
{
    struct Case
    {
        const char* state;
        bool found;
        const char* after; // "(ended 1)" for a failed task
    };
    const Case cases[] = {
        {"STATE_RUN_TO_ROOM_DOOR", false, "STATE_RUN_POINT"},
        {"STATE_RUN_POINT", false, "(ended 1)"},
        {"STATE_ASSAULT_ROOM", false, "(ended 1)"},
        {"STATE_RUN_POINT", true, "STATE_RUN_POINT"},
        {"STATE_WAIT_NEAR_DOOR", false, "STATE_WAIT_NEAR_DOOR"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::string(k.state) + (k.found ? " found" : " not found"));
        Actor* guard = GuardIn(HALL, {0, 0, -100});
        Tc* task = StartFight(guard, office);
        ASSERT_NE(task, nullptr);
        task->ChangeState(k.state, 0.0f);
        // The request of the state's point went to the tactical service under the task's uid.
        auto* service = manager->GetComponent<TacticalService>();
        if (std::string(k.state) != "STATE_WAIT_NEAR_DOOR")
        {
            ASSERT_GE(service->GetNumQueries(), 1u);
            TacticalService::ServiceQuery query;
            ASSERT_TRUE(service->GetQuery(service->GetNumQueries() - 1, query));
            EXPECT_EQ(query.userId, task->GetUid());
        }
        TacticalService::Result answer;
        answer.found = k.found;
        answer.point = Vector3(0, 0, 90);
        task->OnQueryResult(reinterpret_cast<const QueryResult*>(&answer));
        const int32_t result = Ended(guard);
        EXPECT_EQ(result >= 0 ? "(ended " + std::to_string(result) + ")" : std::string(StateOf(guard)),
                  k.after);
        guard->GetTaskSchedule()->Clear();
    }
}

TEST_F(InvestigateCombatTest, TheLockDoorModeStaysOnAtTheEndOnlyWhenItWasOnBefore)
{
    struct Case
    {
        const char* what;
        bool before;
        bool fight; // false: no place of a fight, the task ends at once
    };
    const Case cases[] = {
        {"on before", true, true},
        {"off before", false, true},
        {"on before, no fight", true, false},
        {"off before, no fight", false, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Actor* guard = GuardIn(HALL, {0, 0, -100});
        guard->SetMode(BaseNPC::MODE_CAN_OPEN_LOCK_DOOR, k.before);
        if (k.fight)
            HearFight(guard, office);
        Start(guard, combat);
        if (k.fight)
        {
            ASSERT_NE(TaskOf<Tc>(guard), nullptr);
            EXPECT_TRUE(guard->HasFlag(BaseNPC::F_CAN_OPEN_LOCK_DOOR)) << "on while the task runs";
            guard->GetTaskSchedule()->StopCurrentTask(0);
        }
        else
            EXPECT_TRUE(TaskOf<Tc>(guard) == nullptr || Ended(guard) == 0)
                << "nothing to investigate: over at once";
        guard->GetTaskSchedule()->ChangeTasks();
        EXPECT_EQ(guard->HasFlag(BaseNPC::F_CAN_OPEN_LOCK_DOOR), k.before);
        EXPECT_EQ(guard->GetMoveTemplates(), 0u);
        guard->GetTaskSchedule()->Clear();
    }
}

TEST_F(InvestigateCombatTest, TheRecordBringsBackThePlaceTheRoomsTheDoorTheWayAndTheState)
{
    Actor* guard = GuardIn(HALL, {0, 0, -100});
    guard->SetMode(BaseNPC::MODE_CAN_OPEN_LOCK_DOOR, true);
    Tc* task = StartFight(guard, office);
    ASSERT_NE(task, nullptr);
    task->ChangeState("STATE_WAIT_NEAR_DOOR", 0.0f);
    test::SerialSave save;
    const std::vector<uint8_t> bytes = SaveSchedule(guard, save);
    ::Vesk::test::WriteFuzzSeed("ai_investigate_combat_records", "00-waiting-at-the-door", bytes);

    Actor* again = GuardIn(HALL, {0, 0, -100});
    ASSERT_TRUE(LoadSchedule(again, save, bytes));
    Tc* loaded = TaskOf<Tc>(again);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->HasCombatPoint());
    EXPECT_EQ(loaded->GetCombatPointValue().z, office.z);
    EXPECT_EQ(loaded->GetTargetRoom(), int32_t(OFFICE));
    EXPECT_EQ(loaded->GetDoor(), aiDoor);
    EXPECT_EQ(loaded->GetApproachRoom(), int32_t(HALL));
    EXPECT_EQ(loaded->GetRouteLength(), task->GetRouteLength());
    EXPECT_TRUE(loaded->HadLockDoorMode());
    EXPECT_EQ(loaded->GetState(), int32_t(Tc::STATE_WAIT_NEAR_DOOR));
    // A record cut short does not load.
    for (size_t cut : {bytes.size() - 1, bytes.size() / 2})
    {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(
            LoadSchedule(again, save, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))));
    }
}

} // namespace
} // namespace Vesk::kavrel::ai::bodytest
