// The find-player task on real guards of a started level AI: the choice of the next state, the
// turn of the look-around, the search anchors (used once, kept across a save, the room test), the
// walk or run to the points, the two-minute limit, the record, and a guard searching a yard.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/combat/AI_TaskFindPlayer.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/tests/AI_ActorScriptFixture.h"
#include "World/INode.h"
// After the fixture: its own test namespace comes with it.
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "databuilder/AIAnchorDemo.h"
#include "support/AnchorChunkWriter.h"
#include "support/FuzzSeeds.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace ac = anchorchunk;
using State = TaskFindPlayer::State;

// The last known position of a record, set as the record's own step would set it.
struct InfoAccess : EnemyInformation
{
    // Naming the member through the derived struct gets past its access limit, and the expression
    // has the type of a pointer to a member of EnemyInformation. It can therefore be applied to
    // the real record, and no InfoAccess object is ever made. The position is written directly,
    // and the flags stay as they are.
    static void SetLast(EnemyInformation* info, const OptionalVector3& point)
    {
        info->*(&InfoAccess::m_vLastEnemyLocation) = point;
    }
};

// A path whose length and finish the test chooses.
class FixedPath : public IPath
{
public:
    // m_vFinish points at the path's own m_End, so the finish is valid just as long as the path
    // lives. The length is stored as given and is not worked out from the finish, which lets a
    // case pair a finish 60 away with a length of 200.
    FixedPath(const Vector3& finish, float length) : IPath(false), m_End(finish)
    {
        m_vFinish = &m_End;
        m_fLength = length;
    }
    void Update(const Vector3&, const Vector3&) override {}
    void Restart() override {}
    void RestartNear(const Vector3&, const Vector3&) override {}
    void DebugDraw(const Vector3&, float, DebugOutputDevice*) override {}
    int32_t ForEachWayPoint(const std::function<void(const Vector3&)>&) override { return 0; }
    float GetCurvature() override { return 0.0f; }
    int32_t Sample(Vector3*, int32_t) override { return 0; }
    WayPointList* GetWayPointList() override { return nullptr; }
    bool Save(ISave*, void*) override { return true; }
    bool Load(ILoad*, void*) override { return true; }
    // The object deletes itself, so a FixedPath has to come from new and must not be touched after
    // this call.
    void Destroy() override { delete this; }

private:
    Vector3 m_End;
};

// A default-made OptionalVector3 holds no position. This gives one that is set, even when the
// point is the origin.
OptionalVector3 At(const Vector3& p)
{
    OptionalVector3 o;
    o.Set(p);
    return o;
}

// The tests share one guard, m_Guard, and his record of m_Player, m_Info. A test usually starts a
// task with Start, writes what the guard knows with Lost, and then calls the task's own methods
// directly, so a choice can be checked without running the whole level AI.
class FindPlayerTest : public testkit::ActorScriptTest
{
protected:
    void SetUp() override
    {
        // The load buffer is made only if nobody has made it yet, and m_OwnLoadBuffer remembers
        // that, so TearDown disposes of it just in that case. It exists before the base set-up
        // runs and goes after the base tear-down.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ActorScriptTest::SetUp();
        // A fixed seed makes the draws repeat from run to run. The yard test seeds again with its
        // own number before it loads anything.
        SeedRand(1);
        m_Guard = m_Guards[0];
        // Clearing the schedules leaves no earlier task in the way of the one under test. With the
        // guards at the origin, a point's coordinates are also its offset from the guard, which
        // the distances in the cases rely on.
        for (Actor* guard : m_Guards)
        {
            guard->GetTaskSchedule()->Clear();
            testkit::ActorAccess::Place(guard, {0.0f, 0.0f, 0.0f}, -1);
        }
        m_Info = enemyinfo::LearnOfPlayer(m_Guard, m_Player);
        ASSERT_NE(m_Info, nullptr);
        m_Guard->SetCurrentEnemyRecord(m_Info);
    }
    void TearDown() override
    {
        // The tasks go before the declarations they were created from. The null check covers a
        // set-up that stopped before the guards were there.
        for (Actor* guard : m_Guards)
            if (guard != nullptr)
                guard->GetTaskSchedule()->Clear();
        for (TaskDeclaration* d : m_Declarations)
            TaskDeclaration::Destroy(d);
        // The save test registers addresses of live objects under their saved ids. They are
        // dropped here, before the base tear-down, so that no later load can resolve an id to an
        // object of this test.
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    // A null pointer means that the parameter is left out of the declaration, which is not the
    // same as false. So {nullptr, &kOff} says nothing about StopOnSeePlayer and turns
    // UseFirstTryFind off.
    struct Options
    {
        const bool* stopOnSee = nullptr;
        const bool* useFirstTry = nullptr;
        const char* think = nullptr;
        const char* badBoy = nullptr;
    };
    // The declaration stays in m_Declarations until TearDown, so it outlives the tasks made from
    // it. The save test takes the last one added to create the task it loads into.
    TaskDeclaration* Declaration(const Options& o)
    {
        TaskDeclaration* d = TaskDeclaration::New();
        d->m_Name.Assign("TASK_FIND_PLAYER");
        d->m_InternalTask = INT_TASK_FIND_PLAYER;
        d->m_TaskReg = 7;
        d->m_CreateTaskProc = GetInternalTaskProc(INT_TASK_FIND_PLAYER);
        auto Bool = [d](const char* name, const bool* value)
        {
            if (value != nullptr)
                d->m_BoolParams.PushBack({*value, BufString<32, 0>(name), 0});
        };
        Bool("StopOnSeePlayer", o.stopOnSee);
        Bool("UseFirstTryFind", o.useFirstTry);
        // In both kinds of entry the value comes before the name. Here the two have the same type,
        // so swapping them would still compile and would file the animation under the wrong key.
        auto Text = [d](const char* name, const char* value)
        {
            if (value != nullptr)
                d->m_StringParams.PushBack({BufString<32, 0>(value), BufString<32, 0>(name), 0});
        };
        Text("ThinkAnimationName", o.think);
        Text("BadBoyAnimationName", o.badBoy);
        m_Declarations.push_back(d);
        return d;
    }
    // A find-player task made by the table's creation procedure and made current.
    TaskFindPlayer* Start() { return Start(Options{}); }
    // The schedule is cleared first, so a pointer from an earlier Start must not be used any more.
    // The result is null if the current task is not a TaskFindPlayer. The checks are EXPECTs
    // because an ASSERT cannot be used in a function that returns a value.
    TaskFindPlayer* Start(const Options& o)
    {
        m_Guard->GetTaskSchedule()->Clear();
        TaskDeclaration* d = Declaration(o);
        EXPECT_NE(d->m_CreateTaskProc, nullptr);
        IBaseTaskData* made = d->m_CreateTaskProc(m_Guard, d);
        utility::VariantTableParams none;
        EXPECT_EQ(m_Guard->PushTask(made, &none), made);
        m_Guard->PostStep();
        EXPECT_EQ(m_Guard->GetCurrentTask(), made);
        return dynamic_cast<TaskFindPlayer*>(m_Guard->GetCurrentTask());
    }
    // The player lost at the point: the record knows where he was, with the given bits.
    void Lost(const Vector3* where, uint32_t flags)
    {
        // Clearing exactly the bits that are set empties the record, so nothing from the case
        // before mixes with the new flags. A null position leaves the location unset, whatever the
        // flags say: F_MISSED with no position is a case of its own.
        m_Info->ClearFlags(m_Info->GetFlags());
        m_Info->SetFlags(flags);
        InfoAccess::SetLast(m_Info, where != nullptr ? At(*where) : OptionalVector3());
    }

    // Search corners at the points (ids SR01, SR02, ...), loaded with the demo's anchor classes.
    void LoadSearchAnchors(const std::vector<Vector3>& points)
    {
        AnchorManager& anchors = *m_Manager->GetComponent<AnchorManager>();
        // The classes are loaded once for a manager, and a second call adds anchors only. An empty
        // list still loads the classes, which is how a test gets a set-up manager without search
        // corners.
        if (anchors.GetNumAnchorClasses() == 0)
        {
            VScriptSave::Block root{VScriptSave::Block::Root{}};
            demo::AddDemoAnchorClasses(root);
            test::LoadedTree tree(root);
            ASSERT_TRUE(anchors.LoadConfig(tree.block));
        }
        ac::Buffer b;
        b.floats = {3.0f};
        const uint32_t animation = b.AddString("look_around");
        // The index gives the id, so the first point is SR01 and the second SR02. Ids are four
        // characters long, which holds for up to nine points. The animation's name is stored once
        // and the records share its index.
        for (size_t i = 0; i < points.size(); ++i)
        {
            const std::string id = "SR0" + std::to_string(i + 1);
            ac::Record r{ac::Code("SRCH"), ac::Code(id.c_str())};
            r.stringIndex = animation;
            r.position = {points[i].x, points[i].y, points[i].z};
            b.anchors.push_back(r);
        }
        const std::vector<uint8_t> bytes = ac::Data(b);
        ASSERT_TRUE(anchors.LoadAnchors(bytes.data(), uint32_t(bytes.size()), b.saveForm));
        anchors.InsertAnchorsIntoSpace();
    }
    Anchor* AnchorById(const char* id) { return m_Manager->GetComponent<AnchorManager>()->FindAnchor(ac::Code(id)); }

    // The yard: a grid of waypoints 40 apart round the origin, each linked to its neighbours.
    void LoadYard()
    {
        waypointchunk::Graph g = waypointchunk::Graph::Grid(11, 40.0f, 18.0f);
        test::MemoryLoad body(waypointchunk::Body(g.Build()));
        ASSERT_TRUE(m_Manager->LoadWayPoints(&body, nullptr));
    }

    // A guard whose memory is not a KavrelMemory counts as not having investigated the point, so
    // false does not by itself prove that the memory was searched.
    bool Investigated(const Vector3& point) const
    {
        const auto* memory = dynamic_cast<const KavrelMemory*>(m_Guard->GetMemory());
        return memory != nullptr && memory->IsNearInvestigatedPoint(point, 0x1);
    }

    std::vector<TaskDeclaration*> m_Declarations;
    Actor* m_Guard = nullptr;
    EnemyInformation* m_Info = nullptr;
    bool m_OwnLoadBuffer = false;
};

const bool kOn = true;
// Options holds addresses, so the value needs a name and has to live as long as the case table
// that points to it.
const bool kOff = false;

TEST_F(FindPlayerTest, TheFirstThinkChoosesByTheFirstTryTheKnownPositionAndTheSight)
{
    // Without search corners the idle choice falls through to STATE_ELLIPSE_FINDING. With a corner
    // in reach it would be STATE_USE_ANCHOR, as the anchor test shows.
    LoadSearchAnchors({});
    struct Case
    {
        const char* what;
        Options options;
        bool known;
        Vector3 where;
        uint32_t flags;
        int32_t expected;
    };
    // The distance must be more than 10 for a first try. For {6, -29, 8} the height is under 30,
    // so only the horizontal part counts: the root of 36 + 64 is exactly 10, and he looks around.
    // For {6, -30, 8} the height counts too: the root of 36 + 900 + 64 is about 31.6, and he runs
    // there.
    const Case cases[] = {
        {"known farther than 10", {}, true, {0.0f, 0.0f, -10.1f}, EnemyInformation::F_MISSED, State::STATE_FIRST_TRY},
        {"known at exactly 10", {}, true, {0.0f, 0.0f, -10.0f}, EnemyInformation::F_MISSED, State::STATE_LOOK_AROUND},
        {"known at 10 across, 29 below: horizontal", {}, true, {6.0f, -29.0f, 8.0f}, 0, State::STATE_LOOK_AROUND},
        {"known 30 below: three-dimensional", {}, true, {6.0f, -30.0f, 8.0f}, 0, State::STATE_FIRST_TRY},
        {"UseFirstTryFind off", {nullptr, &kOff}, true, {0.0f, 0.0f, -50.0f}, EnemyInformation::F_KNOW_POSITION,
         State::STATE_ELLIPSE_FINDING},
        {"position unknown", {}, false, {}, 0, State::STATE_ELLIPSE_FINDING},
        {"seen without his form", {}, true, {0.0f, 0.0f, -50.0f}, EnemyInformation::F_SEE, State::STATE_THINKING},
        {"seen with his form known", {}, true, {0.0f, 0.0f, -50.0f},
         EnemyInformation::F_SEE | EnemyInformation::F_KNOW_FORM, State::STATE_FIRST_TRY},
        {"seen, StopOnSeePlayer off", {&kOff}, true, {0.0f, 0.0f, -50.0f}, EnemyInformation::F_SEE,
         State::STATE_FIRST_TRY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new task for each case starts with the first try unused. The record is written after
        // the start, because SelectNextState reads it at the moment it is called.
        TaskFindPlayer* task = Start(c.options);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->GetPlayer(), m_Player);
        Lost(c.known ? &c.where : nullptr, c.flags);
        EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 0.0f), c.expected);
    }

    // With the first try used up, and after two minutes of running.
    TaskFindPlayer* task = Start();
    const Vector3 far(0.0f, 0.0f, -50.0f);
    Lost(&far, EnemyInformation::F_MISSED);
    // Leaving the look-around is what uses the first try up, so the call is made directly, without
    // entering the state. With the same lost position 50 away the choice is now the search and no
    // longer STATE_FIRST_TRY.
    task->LeaveState(State::STATE_LOOK_AROUND, 1.0f, false);
    EXPECT_NE(task->GetFlags() & TaskFindPlayer::F_FIRST_TRY_USED, 0u);
    EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 0.0f), State::STATE_ELLIPSE_FINDING);
    // The time limit comes before the other choices: half a second past the two minutes the idle
    // task exits, although it would otherwise go on searching.
    SetAITime(GetAITime() + 120.5f);
    EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 0.0f), StateTask::STATE_EXIT);
}

TEST_F(FindPlayerTest, TheLaterStatesEndOnSightOrTime)
{
    LoadSearchAnchors({});
    // One task serves all the cases, since the state and the time spent in it are passed as
    // arguments and nothing is entered or left. The first try therefore stays unused, which the
    // case of the known position needs.
    TaskFindPlayer* task = Start();
    const Vector3 far(0.0f, 0.0f, -50.0f);
    struct Case
    {
        const char* what;
        int32_t state;
        float time;
        uint32_t flags;
        int32_t expected;
    };
    // A limit has to be passed, not just reached: at 8 s he still looks around and at 8.1 s he
    // searches, and thinking ends in the same way between 4 and 4.1 s. The first try has no such
    // limit, and neither 100 s nor the sight of the player changes it here.
    const Case cases[] = {
        {"looking, seen with his form known", State::STATE_LOOK_AROUND, 1.0f,
         EnemyInformation::F_SEE | EnemyInformation::F_KNOW_FORM, State::STATE_THINKING},
        {"looking 8 s", State::STATE_LOOK_AROUND, 8.0f, 0, State::STATE_LOOK_AROUND},
        {"looking 8.1 s", State::STATE_LOOK_AROUND, 8.1f, 0, State::STATE_ELLIPSE_FINDING},
        {"searching, seen", State::STATE_ELLIPSE_FINDING, 1.0f, EnemyInformation::F_SEE, State::STATE_THINKING},
        {"searching, his position known", State::STATE_ELLIPSE_FINDING, 1.0f, EnemyInformation::F_KNOW_POSITION,
         State::STATE_FIRST_TRY},
        {"searching, nothing known", State::STATE_ELLIPSE_FINDING, 50.0f, EnemyInformation::F_MISSED,
         State::STATE_ELLIPSE_FINDING},
        {"thinking 4 s", State::STATE_THINKING, 4.0f, EnemyInformation::F_SEE, State::STATE_THINKING},
        {"thinking 4.1 s", State::STATE_THINKING, 4.1f, 0, StateTask::STATE_EXIT},
        {"running to the first try", State::STATE_FIRST_TRY, 100.0f, EnemyInformation::F_SEE, State::STATE_FIRST_TRY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Lost(&far, c.flags);
        EXPECT_EQ(task->SelectNextState(c.state, c.time), c.expected);
    }
}

TEST_F(FindPlayerTest, LookingAroundTurnsToTheLastKnownPositionEvenWhenNoSearchPointWasTaken)
{
    struct Case
    {
        const char* what;
        bool known;
        uint32_t flags;
        bool takesPoint;
        uint32_t body;
    };
    const Case cases[] = {
        // Neither known now nor missed: the point is not taken over, the guard still turns to it.
        {"known, neither current nor missed", true, 0, false, BaseNPC::BODY_POLICY_SIMPLE_ROTATION},
        {"missed", true, EnemyInformation::F_MISSED, true, BaseNPC::BODY_POLICY_SIMPLE_ROTATION},
        {"known now", true, EnemyInformation::F_KNOW_POSITION, true, BaseNPC::BODY_POLICY_SIMPLE_ROTATION},
        {"no position", false, EnemyInformation::F_MISSED, false, BaseNPC::BODY_POLICY_SIMPLE_STANDING},
    };
    const Vector3 east(6.0f, 0.0f, 0.0f);
    // The guard stands at the origin, so the direction to {6, 0, 0} is that of the unit vector
    // along x. Its angle is what the body must turn to.
    const float toEast = utility::Angle(Vector3(1.0f, 0.0f, 0.0f)).Get();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TaskFindPlayer* task = Start();
        Lost(c.known ? &east : nullptr, c.flags);
        task->SetState(State::STATE_LOOK_AROUND, true);
        EXPECT_EQ(task->GetState(), State::STATE_LOOK_AROUND);
        // The search point and the turn are checked apart because they follow different
        // conditions. The turn needs a position, while the search point also needs F_MISSED or
        // F_KNOW_POSITION.
        EXPECT_EQ(task->GetSearchPoint().IsSet(), c.takesPoint);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), c.body);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_SCRIPT);
        // The angle means something only when he turns. Without a known position there is no
        // direction to compare it with.
        if (c.body == BaseNPC::BODY_POLICY_SIMPLE_ROTATION)
        {
            EXPECT_NEAR(m_Guard->GetStatus().fBodyAngle, toEast, 1e-5f);
        }
        // Leaving the look-around uses the first try up, whatever the flag.
        task->SetState(StateTask::STATE_IDLE, false);
        EXPECT_NE(task->GetFlags() & TaskFindPlayer::F_FIRST_TRY_USED, 0u);
    }
}

TEST_F(FindPlayerTest, SearchAnchorsAreUsedOnceEvenAcrossASaveAndOnlyInTheGuardsRoom)
{
    // SR01 is 60 away and SR02 30 away, so the nearer one comes second in the list and the sorting
    // is really tested. SR03 is out at 150 across, and SR04 is out at 60 up, over the 50 allowed
    // in height.
    LoadSearchAnchors({{0.0f, 0.0f, -60.0f}, {0.0f, 0.0f, -30.0f}, {150.0f, 0.0f, 0.0f}, {0.0f, 60.0f, 0.0f}});
    Anchor* near = AnchorById("SR02");
    Anchor* farther = AnchorById("SR01");
    ASSERT_NE(near, nullptr);
    TaskFindPlayer* task = Start();
    // With no position known there is nothing to run to, so the idle choice skips the first try
    // and gets to the search corners.
    Lost(nullptr, EnemyInformation::F_MISSED);

    // Outdoors: the two within 100 across and 50 in height, nearest first.
    Anchor* found[TaskFindPlayer::MAX_ANCHORS] = {};
    ASSERT_EQ(task->FindAnchors(found, TaskFindPlayer::MAX_ANCHORS), 2u);
    EXPECT_EQ(found[0], near);
    EXPECT_EQ(found[1], farther);
    EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 0.0f), State::STATE_USE_ANCHOR);
    // In a room the level's world does not put them in, none.
    testkit::ActorAccess::Place(m_Guard, {0.0f, 0.0f, 0.0f}, 5);
    EXPECT_EQ(task->FindAnchors(found, TaskFindPlayer::MAX_ANCHORS), 0u);
    EXPECT_EQ(task->SelectNextState(StateTask::STATE_IDLE, 0.0f), State::STATE_ELLIPSE_FINDING);
    // He goes back outdoors before the state is entered, because in room 5 FindAnchors gives him
    // no corner to use.
    testkit::ActorAccess::Place(m_Guard, {0.0f, 0.0f, 0.0f}, -1);

    // The nearest is used: queued, kept, and remembered as an investigated point.
    task->SetState(State::STATE_USE_ANCHOR, true);
    EXPECT_EQ(task->GetState(), State::STATE_USE_ANCHOR);
    EXPECT_TRUE(task->HasUsed(near));
    EXPECT_GT(task->GetScheduleSize(), 0u);
    EXPECT_TRUE(Investigated(near->GetPosition()));
    // The used anchor is left out although it is still the nearest, so the one at 60 moves up to
    // the first place.
    ASSERT_EQ(task->FindAnchors(found, TaskFindPlayer::MAX_ANCHORS), 1u);
    EXPECT_EQ(found[0], farther);

    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    // The schedule goes into a stream of its own for the seed file. The bytes in save hold the
    // task alone and are compared and cut further down.
    test::SerialSave schedule;
    ASSERT_TRUE(m_Guard->GetTaskSchedule()->Save(&schedule, m_Manager.get(), m_Guard));
    ::Vesk::test::WriteFuzzSeed("ai_find_records", "00-find-used-anchor", schedule.bytes);

    // The record holds ids where the task holds pointers. Registering the saved objects under
    // their ids again lets the load find the same live anchors and player. The table is emptied
    // first, so each load starts from the ids of this save alone.
    auto LoadInto = [&](const std::vector<uint8_t>& bytes) -> TaskFindPlayer*
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        // This task never enters a schedule, so whoever gets it must give it back with DeleteThis.
        auto* fresh = static_cast<TaskFindPlayer*>(NewTaskFindPlayer(m_Guard, m_Declarations.back()));
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        // The result is kept and not returned at once, so that the timers are synchronised on both
        // ways out, before a task that failed to load is deleted.
        const bool ok = fresh->Load(&load);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
        {
            fresh->DeleteThis();
            return nullptr;
        }
        return fresh;
    };
    TaskFindPlayer* loaded = LoadInto(save.bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetNumUsedAnchors(), 1u);
    EXPECT_TRUE(loaded->HasUsed(near));
    EXPECT_EQ(loaded->GetFlags(), task->GetFlags());
    EXPECT_EQ(loaded->GetPlayer(), m_Player);
    EXPECT_EQ(loaded->GetState(), State::STATE_USE_ANCHOR);
    ASSERT_EQ(loaded->FindAnchors(found, TaskFindPlayer::MAX_ANCHORS), 1u);
    EXPECT_EQ(found[0], farther);
    test::SerialSave again;
    ASSERT_TRUE(loaded->Save(&again));
    // Equal bytes from the second save show that the load lost and changed nothing that is
    // written, including the fields that have no getter to check.
    EXPECT_EQ(again.bytes, save.bytes);
    loaded->DeleteThis();

    // Every cut of the record fails to load.
    for (size_t cut : {size_t(1), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        SCOPED_TRACE(cut);
        // The cut by a single byte is the strictest: almost the whole record reads well, and the
        // load must still report failure. LoadInto then deletes the half-filled task and returns
        // null.
        EXPECT_EQ(LoadInto(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut))), nullptr);
    }
}

TEST_F(FindPlayerTest, TheGuardWalksOrRunsByTheStateItsAttentionAndThePath)
{
    struct Case
    {
        const char* what;
        int32_t state;
        int32_t attention;
        float finishDistance;
        float length;
        uint32_t move;
    };
    // The order of the rows matters: the relaxed cases must come before the watchful and alarmed
    // ones. In the first try a relaxed guard goes by the distance to the finish, so 60 is a walk
    // and 61 a run, though the first path is the longer one. In the search an alarmed guard goes
    // by the path's length, and 100 already makes him run.
    const Case cases[] = {
        {"first try, relaxed, 60 away", State::STATE_FIRST_TRY, BaseNPC::ATTENTION_RELAX, 60.0f, 200.0f,
         BaseNPC::MOVE_POLICY_WALK},
        {"first try, relaxed, 61 away", State::STATE_FIRST_TRY, BaseNPC::ATTENTION_RELAX, 61.0f, 70.0f,
         BaseNPC::MOVE_POLICY_RUN},
        // The attention only rises from here on.
        {"search, watchful, path 300", State::STATE_ELLIPSE_FINDING, BaseNPC::ATTENTION_GUARDER, 90.0f, 300.0f,
         BaseNPC::MOVE_POLICY_WALK},
        {"first try, watchful, 20 away", State::STATE_FIRST_TRY, BaseNPC::ATTENTION_GUARDER, 20.0f, 20.0f,
         BaseNPC::MOVE_POLICY_RUN},
        {"search, alarmed, path 100", State::STATE_ELLIPSE_FINDING, BaseNPC::ATTENTION_ALARM, 90.0f, 100.0f,
         BaseNPC::MOVE_POLICY_RUN},
        {"search, alarmed, path 99.9", State::STATE_ELLIPSE_FINDING, BaseNPC::ATTENTION_ALARM, 90.0f, 99.9f,
         BaseNPC::MOVE_POLICY_WALK},
    };
    LoadSearchAnchors({});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TaskFindPlayer* task = Start();
        m_Guard->SetAttention(c.attention, 7);
        // This stops the test if the attention was not taken over, since the policy checked below
        // would then belong to another case.
        ASSERT_EQ(m_Guard->GetAttention(), c.attention);
        task->SetState(c.state, true);
        FixedPath* path = new FixedPath({0.0f, 0.0f, -c.finishDistance}, c.length);
        task->OnStateSetPath(c.state, path);
        EXPECT_EQ(m_Guard->GetNewStatusKind(), uint32_t(BaseNPC::STATUS_MOVE));
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::MOVE_POLICY), c.move);
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::MOVETYPE_POLICY), BaseNPC::MOVETYPE_POLICY_PATH);
        // The guard lets go of the path before the test releases it, so that he does not keep a
        // pointer to a path that may be gone.
        m_Guard->SetPath(nullptr);
        IPath::Release(path);
    }
    // Without a path the first try fails; the search stands idle again.
    TaskFindPlayer* task = Start();
    task->SetState(State::STATE_ELLIPSE_FINDING, true);
    task->OnStateSetPath(State::STATE_ELLIPSE_FINDING, nullptr);
    EXPECT_EQ(task->GetState(), StateTask::STATE_IDLE);
    task->SetState(State::STATE_FIRST_TRY, true);
    task->OnStateSetPath(State::STATE_FIRST_TRY, nullptr);
    // The entry of a running task holds exactly F_INITIALIZED, so any other value is read as
    // ended. The check does not tell failure from a normal end. The arrival test uses the same
    // comparison.
    EXPECT_NE(m_Guard->GetTaskSchedule()->GetCurrentTask().Flags, uint32_t(TaskSchedule::TaskClass::F_INITIALIZED));
}

TEST_F(FindPlayerTest, AnArrivalAfterTwoMinutesEndsTheSearchWithoutRememberingThePoint)
{
    LoadSearchAnchors({});
    struct Case
    {
        const char* what;
        float running;
        bool ends;
    };
    const Case cases[] = {{"at 119.9 s", 119.9f, false}, {"at 120.1 s", 120.1f, true}};
    float x = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case stands 50 further on, at 50 and then at 100. The memory is asked for points
        // near a position, so a point remembered in the first case must not count for the second.
        x += 50.0f;
        testkit::ActorAccess::Place(m_Guard, {x, 0.0f, 0.0f}, -1);
        TaskFindPlayer* task = Start();
        task->SetState(State::STATE_ELLIPSE_FINDING, true);
        // The clock moves after the start, so the task has been running for the case's time when
        // the arrival is reported: 119.9 s is just inside the limit and 120.1 s just past it.
        SetAITime(GetAITime() + c.running);
        task->OnStateMoveEnd(State::STATE_ELLIPSE_FINDING);
        const bool over = m_Guard->GetTaskSchedule()->GetCurrentTask().Flags != uint32_t(TaskSchedule::TaskClass::F_INITIALIZED);
        EXPECT_EQ(over, c.ends);
        EXPECT_EQ(Investigated({x, 0.0f, 0.0f}), !c.ends);
        if (!c.ends)
        {
            EXPECT_EQ(task->GetState(), State::STATE_ELLIPSE_FINDING);
        }
    }
    // A query that finds nothing ends the task normally.
    TaskFindPlayer* task = Start();
    task->SetState(State::STATE_ELLIPSE_FINDING, true);
    TacticalService::Result none;
    // The cast changes the type of the pointer only. Behind it is a default-made
    // TacticalService::Result that holds no point.
    task->OnQueryResult(reinterpret_cast<const QueryResult*>(&none));
    EXPECT_NE(m_Guard->GetTaskSchedule()->GetCurrentTask().Flags, uint32_t(TaskSchedule::TaskClass::F_INITIALIZED));
}

TEST_F(FindPlayerTest, ThinkingPlaysTheBadBoysAnimationOnlyForABadBoy)
{
    struct Case
    {
        const char* what;
        bool badBoy;
        const char* badBoyAnimation;
        const char* expected;
    };
    const Case cases[] = {
        {"a plain search", false, "bad_boy", "think"},
        {"a bad boy", true, "bad_boy", "bad_boy"},
        {"a bad boy without his animation", true, nullptr, nullptr},
    };
    // The same way in as InfoAccess, for the actor's event list. It returns a reference, so Clear
    // empties the guard's own list and not a copy.
    struct EventAccess : Actor
    {
        static BufArray<BaseNPC::BaseActorEvent, 2>& Events(Actor* a) { return a->*(&EventAccess::m_ActorEvents); }
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Info->ClearFlags(m_Info->GetFlags());
        // Here the record is written before the start, because F_BAD_BOY is expected in the task's
        // flags as soon as Start returns. Setting it afterwards would be too late for that check.
        m_Info->SetFlags(c.badBoy ? EnemyInformation::F_WAS_AT_GUARD_ZONE : 0u);
        Options o;
        o.think = "think";
        o.badBoy = c.badBoyAnimation;
        TaskFindPlayer* task = Start(o);
        EXPECT_EQ((task->GetFlags() & TaskFindPlayer::F_BAD_BOY) != 0, c.badBoy);
        // Events from starting the task are thrown away, so what is counted below comes from
        // entering STATE_THINKING.
        EventAccess::Events(m_Guard).Clear();
        const uint32_t before = 0;
        task->SetState(State::STATE_THINKING, true);
        const BufArray<BaseNPC::BaseActorEvent, 2>& events = EventAccess::Events(m_Guard);
        // A bad boy without an animation of his own plays nothing. He does not fall back to
        // "think", although that one is set in all the cases.
        if (c.expected == nullptr)
        {
            EXPECT_EQ(events.Size(), before);
        }
        else
        {
            // This must be an ASSERT: with an empty list the index Size() - 1 below would be out
            // of range.
            ASSERT_EQ(events.Size(), before + 1);
            EXPECT_STREQ(events[events.Size() - 1].Text.Get(), c.expected);
        }
        EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_ENEMY);
    }
}


// A guard who lost the player 80 away in the yard (outdoors, no search corner near) searches
// for him on the level AI's own steps: the actors' steps, the path manager's answers and the
// tactical service's pass. The guard's walking is his NPC's; here he is put at each path's end
// when it comes. Each think's state is checked against the transcript.
TEST_F(FindPlayerTest, TheWatchedPlayerChangesToOneBetterKnownOrToAnIntruder)
{
    BaseCombatActor otherClient;
    otherClient.SetName("other");
    otherClient.m_UniqueID = 0x4F544852u; // "OTHR"
    Player* other = dynamic_cast<Player*>(m_Manager->AddPlayer(&otherClient, nullptr, false, false).player);
    ASSERT_NE(other, nullptr);
    EnemyInformation* otherInfo = enemyinfo::LearnOfPlayer(m_Guard, other);
    ASSERT_NE(otherInfo, nullptr);
    TaskFindPlayer* task = Start();
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->GetPlayer(), m_Player);
    using EI = EnemyInformation;
    struct Case
    {
        const char* what;
        uint32_t fromOther; // what he knows of the other player, the one he would leave
        uint32_t toSearched; // and of the searched one, the one he would take
        bool changes;
    };
    // He changes to the searched player only if that one is better known. A tie keeps the player
    // he has, both for the form and for intruders. A known form outweighs an intruder: in the last
    // case he stays with the other one.
    const Case cases[] = {
        {"nothing known of either", 0, 0, false},
        {"the form known of the searched one only", 0, EI::F_KNOW_FORM, true},
        {"the form known of both", EI::F_KNOW_FORM, EI::F_KNOW_FORM, false},
        {"the searched one an intruder", 0, EI::F_WAS_AT_GUARD_ZONE, true},
        {"both intruders", EI::F_WAS_AT_GUARD_ZONE, EI::F_WAS_AT_GUARD_ZONE, false},
        {"the other one's form known", EI::F_KNOW_FORM, EI::F_WAS_AT_GUARD_ZONE, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        otherInfo->ClearFlags(otherInfo->GetFlags());
        otherInfo->SetFlags(c.fromOther);
        m_Info->ClearFlags(m_Info->GetFlags());
        m_Info->SetFlags(c.toSearched);
        EXPECT_EQ(task->CheckPlayerChange(other, m_Player), c.changes);
        // From the searched player he may always turn away.
        m_Info->ClearFlags(m_Info->GetFlags());
        // The bits follow the role and not the player: fromOther is again what he knows of the one
        // he would leave, who is now the searched player. All six rows must give true this way
        // round, even those that gave false above.
        m_Info->SetFlags(c.fromOther);
        otherInfo->ClearFlags(otherInfo->GetFlags());
        otherInfo->SetFlags(c.toSearched);
        EXPECT_TRUE(task->CheckPlayerChange(m_Player, other));
    }
    // Standing idle between searches he stands normally and looks ahead.
    EXPECT_EQ(task->GetState(), int32_t(TaskFindPlayer::STATE_IDLE));
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_DEFAULT);
    // The task goes before the player is removed, so nothing runs on while the manager drops him.
    // otherClient is a local object and must be taken out of the manager before the test returns.
    m_Guard->GetTaskSchedule()->Clear();
    m_Manager->RemovePlayer(&otherClient);
}

TEST_F(FindPlayerTest, AGuardSearchesTheYardThinkByThink)
{
    SeedRand(5);
    LoadYard();
    LoadSearchAnchors({});
    const Vector3 lost(80.0f, 0.0f, 0.0f);
    Lost(&lost, EnemyInformation::F_MISSED);
    // The guard's character stands where his node is; the test moves it along.
    INode node;
    node.m_LocalMatrix.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
    m_Clients[0].m_Node = &node;
    // The client points at a local node. This object is declared after the node and so destroyed
    // before it, which clears the pointer on every way out, a failed ASSERT included.
    struct Unplug
    {
        BaseCombatActor& client;
        ~Unplug() { client.m_Node = nullptr; }
    } unplug{m_Clients[0]};
    TaskFindPlayer* task = Start();
    ASSERT_NE(task, nullptr);
    auto* actors = m_Manager->GetComponent<ActorManager>();
    auto* paths = m_Manager->GetComponent<PathManager>();
    auto* tactics = m_Manager->GetComponent<TacticalService>();
    ASSERT_TRUE(actors != nullptr && paths != nullptr && tactics != nullptr);

    struct Entry
    {
        float time;
        std::string state;
    };
    std::vector<Entry> transcript;
    // The AI clock does not start at zero for this test, so the times in the transcript are
    // counted from here.
    const float start = GetAITime();
    std::string last;
    float lastStateTime = 0.0f;
    const IPath* walked = nullptr;
    Vector3 target;
    bool walking = false;
    // 1300 frames of 0.1 s make 130 s, enough for the two-minute limit and a last walk. If the
    // task were still running then, the final entry would not be "over" and the test would fail.
    for (int frame = 0; frame < 1300; ++frame)
    {
        // The clock moves first, so all the steps of a frame see the same time.
        SetAITime(GetAITime() + 0.1f);
        actors->StepMain(0.1f);
        actors->FlushQueues();
        actors->PreStepActors(0.1f);
        paths->UpdateAsync();
        actors->StepActors(0.1f);
        actors->PostStepActors(0.1f);
        tactics->UpdateService();
        tactics->UpdateAsync();
        ITask* current = m_Guard->GetCurrentTask();
        // The pointer is compared before anything is called on the task: once it is no longer
        // current it may have been deleted.
        if (current != task)
        {
            transcript.push_back({GetAITime() - start, "over"});
            break;
        }
        // A state entered anew counts as well as a change.
        const std::string now = task->GetCurrentStateName();
        const float stateTime = task->GetStateTime(task->GetState());
        // Going from one search point to the next keeps the state's name, so the name alone would
        // miss it. The time in the state falls back when it is entered again, and that gives the
        // new entry.
        if (now != last || stateTime < lastStateTime)
            transcript.push_back({GetAITime() - start, now});
        last = now;
        lastStateTime = stateTime;
        // The NPC walks the path it was given at 20 a second and reaches its end.
        if (IPath* path = task->GetPath(); path != nullptr && path != walked && path->m_vFinish != nullptr)
        {
            walked = path;
            // The finish is copied, so the walk does not depend on the path still being there.
            // Remembering the path in walked keeps him from starting along the same one again in
            // the next frame.
            target = *path->m_vFinish;
            walking = true;
        }
        if (walking)
        {
            Vector3 at = m_Guard->GetPositionRef();
            const Vector3 to = target - at;
            const float left = to.GetLength();
            // 20 a second is 2 in a frame of 0.1 s. The last step lands exactly on the target, and
            // because a short distance takes that branch, there is no division by zero when he
            // already stands there.
            at = left <= 2.0f ? target : at + to * (2.0f / left);
            node.m_LocalMatrix.SetTranslationPart(at);
            // The node and the actor's position are moved together, so the client and the AI agree
            // on where he is in the next frame.
            testkit::ActorAccess::Place(m_Guard, at, -1);
            if (left <= 2.0f)
            {
                walking = false;
                task->OnPathComplete();
            }
        }
    }
    // The run to where he was lost, 8 s of looking round, the first search point; then a new point
    // each time he gets to one (where the points fall depends on the order of equal candidates,
    // so only the rhythm is pinned), until an arrival after two minutes ends the search.
    const std::vector<Entry> expected = {
        {0.1f, "STATE_FIRST_TRY"},
        {3.3f, "STATE_LOOK_AROUND"},
        {11.5f, "STATE_ELLIPSE_FINDING"},
        {16.8f, "STATE_ELLIPSE_FINDING"},
    };
    // At least 14 entries are needed: the four with fixed times and ten more. This also keeps the
    // indices used below inside the transcript.
    ASSERT_GE(transcript.size(), expected.size() + 10);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(transcript[i].time, expected[i].time, 0.05f);
        EXPECT_EQ(transcript[i].state, expected[i].state);
    }
    // The loop stops before the last entry, which is "over" and not a state. It starts at 4, so
    // the entry before it always exists.
    for (size_t i = expected.size(); i + 1 < transcript.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(transcript[i].state, "STATE_ELLIPSE_FINDING");
        // The time between two entries covers a whole leg, from one search point to the next. At
        // 20 a second, 1 to 15 s allows for legs of roughly 20 to 300.
        const float walk = transcript[i].time - transcript[i - 1].time;
        EXPECT_GT(walk, 1.0f);
        EXPECT_LT(walk, 15.0f);
    }
    EXPECT_EQ(transcript.back().state, "over");
    EXPECT_GT(transcript.back().time, TaskFindPlayer::SEARCH_TIME);
    // The limit is noticed on arrival and not in the middle of a walk, so the end may come later
    // than two minutes, by one more leg of at most 15 s.
    EXPECT_LT(transcript.back().time, TaskFindPlayer::SEARCH_TIME + 15.0f);
    EXPECT_LT(transcript[transcript.size() - 2].time, TaskFindPlayer::SEARCH_TIME) << "the last point was asked for in time";
}

} // namespace
} // namespace Vesk::kavrel::ai
