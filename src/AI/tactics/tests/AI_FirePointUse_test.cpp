// Fire points used through the anchor actions, on guards of a started level AI: the smart fight
// queues the walk, snap and use of the fire point it was given and the guard goes through the
// fire point class's cover and fire cycle until the use ends; a fire point without a kind object
// is refused; the anchor task takes fire points by their waypoints' names; and a saved game
// brings a fire point in use back with its state.
#include <gtest/gtest.h>

// The fixture first: its helpers name the engine's test namespace.
#include "AI/tests/AI_ReactionTaskFixture.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/navigation/AI_Network.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/routine/AI_TaskAnchor.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/combat/AI_TaskSmartFight.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_FirePointUseFixture.h"
#include "AI/tests/AI_WallWorld.h"
#include "Core/BufString.h"
#include "Core/VScriptSave.h"
#include "support/LogLines.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;
using Action = ActionTask::Action;
using utility::Variant;

struct Placing : Object
{
    static Vector3 Object::*Position() { return &Placing::m_Position; }
    static int32_t Object::*Room() { return &Placing::m_Room; }
};

// One fire point of the test level: where it stands and whether its class has the anchor class.
struct Place
{
    Vector3 at;
    bool usable = true;
};

class FirePointUseTest : public testkit::ReactionTaskTest
{
protected:
    void SetUp() override
    {
        ReactionTaskTest::SetUp();
        firepointsafety::Clear();
        m_Fight = Declare("TASK_SMART_FIGHT", INT_TASK_SMART_FIGHT, GetInternalTaskProc(INT_TASK_SMART_FIGHT));
        TaskSmartFight::InitDeclaration(&m_Fight->m_StateRegCache, &m_Fight->m_ConditionWord);
        m_Anchors = Declare("TASK_ANCHORS", INT_TASK_ANCHOR, &NewTaskAnchor);
        m_OldLevel = m_Manager.get()->*testkit::LevelOf::Level();
        m_WallLevel.world = &m_World;
        m_Manager.get()->*testkit::LevelOf::Level() = &m_WallLevel;
        m_Guard = m_Guards[0];
        m_Guard->SetEnemy(m_Player);
        m_Info = enemyinfo::LearnOfPlayer(m_Guard, m_Player);
        Put(m_Player, {0.0f, 0.0f, 100.0f});
        // The tests run the AI steps themselves; no job of the service thread answers between.
        if (auto* thread = m_Manager->GetComponent<ServiceThread>())
            thread->Shutdown();
    }
    void TearDown() override
    {
        m_Guards[0]->GetTaskSchedule()->Clear();
        m_Manager.get()->*testkit::LevelOf::Level() = m_OldLevel;
        firepointsafety::Clear();
        ReactionTaskTest::TearDown();
    }
    static void Put(Object* object, const Vector3& at)
    {
        object->*Placing::Position() = at;
        object->*Placing::Room() = -1;
    }

    // The fire points, each facing +z with its cover wall just ahead, on waypoints named "FP01",
    // "FP02" and so on, linked in a row, and one waypoint "WP00" without a fire point. A usable
    // point's class ("WALL") is used through the fire point anchor class; the other class
    // ("BARE") names no anchor class. Cover and fire each last exactly a second.
    void LoadFirePoints(const std::vector<Place>& places, float useTime = 0.0f)
    {
        testkit::LoadFirePointAnchorClass(m_Manager->GetComponent<AnchorManager>(), useTime);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        for (const char* id : {"Wall:WALL", "Bare:BARE"})
        {
            VScriptSave::Block* b = root.NewBlock("FirePoint", id);
            if (id[0] == 'W')
                b->NewKey("AnchorId")->AddString(testkit::kFirePointAnchorClass);
            b->NewKey("FireFirePolicy")->AddString("FIRE_POLICY_AGGRESIVE");
            for (const char* key : {"RandomHideInterval", "RandomFireInterval"})
                b->NewKey(key)->AddFloat(1.0f);
            for (const char* key : {"RandomHideNoise", "RandomFireNoise"})
                b->NewKey(key)->AddFloat(0.0f);
        }
        test::LoadedTree tree(root);
        ASSERT_TRUE(m_Manager->GetComponent<FirePositionAnalyzer>()->LoadConfig(tree.block));
        wc::Graph g;
        int last = g.Add(0, {-200.0f, 0.0f, -200.0f}, 10.0f, 0, StringToFourCC("WP00"));
        m_World.walls.clear();
        for (size_t i = 0; i < places.size(); ++i)
        {
            const Vector3& p = places[i].at;
            char name[8];
            std::snprintf(name, sizeof(name), "FP%02u", unsigned(i + 1));
            const int w = g.Add(0, {p.x, p.y, p.z}, 10.0f, 0, StringToFourCC(name));
            wc::FirePoint f;
            f.forward = {0.0f, 0.0f, 1.0f};
            f.classId = places[i].usable ? 0x57414C4Cu : 0x42415245u; // 'WALL', 'BARE'
            g.AddFirePoint(w, f);
            g.Both(last, w);
            last = w;
            m_World.walls.push_back(Box3{{p.x - 5.0f, -100.0f, p.z + 5.0f}, {p.x + 5.0f, 100.0f, p.z + 6.0f}});
        }
        m_Chunk = wc::Body(g.Build());
        test::MemoryLoad wayp(m_Chunk);
        ASSERT_TRUE(m_Manager->LoadWayPoints(&wayp, nullptr));
    }
    FirePoint* FirePointAt(uint32_t i) const { return m_Manager->GetComponent<NetworkManager>()->GetFirePoint(i); }

    std::string StringReg(const char* name) const
    {
        const ConditionsRegCache* cache = m_Guard->GetConditions()->GetCache();
        const uint32_t reg = cache->GetStringCache().Find(name);
        const char* text = reg != VESK_INVALID ? m_Guard->GetConditions()->GetString(reg) : nullptr;
        return text != nullptr ? text : "";
    }
    bool BoolReg(const char* name) const
    {
        const ConditionsRegCache* cache = m_Guard->GetConditions()->GetCache();
        const uint32_t reg = cache->GetBoolCache().Find(name);
        return reg != VESK_INVALID && m_Guard->GetConditions()->GetBool(reg);
    }
    static void Answer(TaskSmartFight* task, bool found, const Vector3& point)
    {
        TacticalService::Result result;
        result.found = found;
        result.point = point;
        task->OnQueryResult(reinterpret_cast<const QueryResult*>(&result));
    }
    // The smart fight in STATE_FIRE_POINT, answered with the fire point's place.
    TaskSmartFight* FightFrom(FirePoint* fp)
    {
        auto* task = Start<TaskSmartFight>(m_Guard, m_Fight);
        if (task == nullptr)
            return nullptr;
        task->SetState(TaskSmartFight::STATE_FIRE_POINT, true);
        Answer(task, true, fp->GetWayPoint()->GetPosition());
        return task;
    }

    // The queued actions, each as "path", "snap" or "use".
    static std::string Kinds(const ActionTask& task)
    {
        std::string out;
        for (uint32_t i = 0; i < task.GetScheduleSize(); ++i)
        {
            const Action& a = *task.GetScheduledAction(i);
            out += out.empty() ? "" : " ";
            out += a.HasFlag(Action::F_USE_ANCHOR) ? "use" : a.HasFlag(Action::F_USE_PATH) ? "path" : a.HasFlag(Action::F_TELEPORT) ? "snap" : "?";
        }
        return out;
    }

    // Steps of 0.1 s for the seconds; each change of the fire point state the guard's register
    // shows, with the time since the first step.
    using Changes = std::vector<std::pair<float, std::string>>;
    Changes Run(IDifficultTask* task, float seconds)
    {
        Changes changes;
        const float began = GetAITime();
        std::string last = StringReg("ANCHOR_STATE");
        for (int i = 0; i < int(std::lround(seconds * 10.0f)); ++i)
        {
            SetAITime(GetAITime() + 0.1f);
            task->Update();
            const std::string now = StringReg("ANCHOR_STATE");
            if (now != last)
                changes.emplace_back(GetAITime() - began, now);
            last = now;
        }
        return changes;
    }
    static std::string Names(const Changes& changes)
    {
        std::string out;
        for (const auto& change : changes)
            out += (out.empty() ? "" : " ") + change.second;
        return out;
    }
    // The fire point's state as its class names it ("" when nobody uses it).
    static std::string PointState(const FirePoint* fp)
    {
        const IFirePoint* fireClass = fp->GetFirePointClass();
        return fireClass != nullptr ? fireClass->GetStateName(fp) : "";
    }

    TaskDeclaration* m_Fight = nullptr;
    TaskDeclaration* m_Anchors = nullptr;
    testkit::WallWorld m_World;
    testkit::WallLevel m_WallLevel;
    ILevel* m_OldLevel = nullptr;
    Actor* m_Guard = nullptr;
    EnemyInformation* m_Info = nullptr;
    std::vector<uint8_t> m_Chunk;
};

TEST_F(FirePointUseTest, TheSmartFightWalksToItsFirePointAndTakesIt)
{
    LoadFirePoints({{{0.0f, 0.0f, 0.0f}}});
    FirePoint* fp = FirePointAt(0);
    ASSERT_NE(fp, nullptr);
    ASSERT_NE(ActionTask::GetAnchorKind(fp), nullptr);
    Put(m_Guard, {0.0f, 0.0f, -40.0f});
    TaskSmartFight* task = FightFrom(fp);
    ASSERT_NE(task, nullptr);

    EXPECT_EQ(task->GetFirePoint(), fp);
    EXPECT_TRUE(fp->IsBinded()) << "taken while its actions are queued";
    ASSERT_EQ(Kinds(*task), "path snap use");
    const Action& walk = *task->GetScheduledAction(0);
    EXPECT_TRUE(walk.HasFlag(Action::F_NO_WALK_ON_PATH_END)) << "a fire point is walked up to, not past";
    EXPECT_EQ(walk.m_Status->dwPolicy[BaseNPC::MOVE_POLICY], BaseNPC::MOVE_POLICY_RUN);
    EXPECT_EQ(walk.m_Status->dwPolicy[BaseNPC::BODY_POLICY], BaseNPC::BODY_POLICY_MOVEMENT_FIRING);
    const Vector3 to = fp->GetWayPoint()->GetPosition();
    EXPECT_FLOAT_EQ(walk.m_Position.z, to.z);
    EXPECT_EQ(task->GetScheduledAction(2)->m_pAnchor, fp);
    EXPECT_EQ(task->GetState(), TaskSmartFight::STATE_FIRE_POINT);
    EXPECT_FALSE(task->IsHoldingAnchor(fp)) << "not before he is there";

    // Leaving the state drops the actions and frees the fire point.
    task->SetState(TaskSmartFight::STATE_IDLE, true);
    EXPECT_EQ(task->GetScheduleSize(), 0u);
    EXPECT_FALSE(fp->IsBinded());
}

TEST_F(FirePointUseTest, AtTheFirePointTheGuardGoesThroughCoverAndFireUntilTheUseEnds)
{
    // The anchor class's use time is 1.5 s; the cases take it or leave it.
    LoadFirePoints({{{0.0f, 0.0f, 0.0f}}}, 1.5f);
    FirePoint* fp = FirePointAt(0);
    ASSERT_NE(fp, nullptr);
    IAnchor* kind = ActionTask::GetAnchorKind(fp);
    ASSERT_NE(kind, nullptr);
    struct Case
    {
        const char* what;
        bool useTime;       // whether the use time ends the use
        float seconds;      // how long the steps run
        const char* states; // the guard's fire point states in order
        bool inUse;         // still at the fire point after the steps
    };
    const Case cases[] = {
        {"no use time: the cycle goes on", false, 3.5f, "STATE_COVER STATE_FIRE STATE_COVER STATE_FIRE", true},
        {"a use time of 1.5 s: one cover and the fire it ends", true, 3.0f, "STATE_COVER STATE_FIRE", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Guard->GetTaskSchedule()->Clear();
        kind->SetFlags(c.useTime ? kind->GetFlags() | IAnchor::F_CONCRETE_USE_TIME
                                 : kind->GetFlags() & ~uint32_t(IAnchor::F_CONCRETE_USE_TIME));
        // Two from the fire point's waypoint: no walk, the snap and the use.
        Put(m_Guard, {0.0f, 0.0f, -2.0f});
        m_Guard->GetConditions()->SetString("ANCHOR_STATE", VESK_INVALID, "");
        TaskSmartFight* task = FightFrom(fp);
        ASSERT_NE(task, nullptr);
        ASSERT_EQ(Kinds(*task), "snap use");

        const Changes changes = Run(task, c.seconds);
        EXPECT_EQ(Names(changes), c.states);
        // Each state lasts its second (the class's durations, stepped every notification).
        for (size_t i = 1; i < changes.size(); ++i)
            EXPECT_NEAR(changes[i].first - changes[i - 1].first, 1.0f, 0.25f) << i;
        EXPECT_EQ(task->IsHoldingAnchor(fp), c.inUse);
        EXPECT_EQ(BoolReg("ACTOR_USE_FIRE_POINT"), c.inUse);
        EXPECT_EQ(fp->IsBinded(), c.inUse);
        EXPECT_EQ(fp->GetDynamicData() != nullptr, c.inUse) << "the guard's record lives while he uses it";
        if (c.inUse)
        {
            EXPECT_EQ(PointState(fp), "STATE_FIRE");
            EXPECT_EQ(task->GetState(), TaskSmartFight::STATE_FIRE_POINT);
            // A change of state ends the use.
            task->SetState(TaskSmartFight::STATE_IDLE, true);
            EXPECT_FALSE(fp->IsBinded());
            EXPECT_EQ(fp->GetDynamicData(), nullptr);
            EXPECT_FALSE(BoolReg("ACTOR_USE_FIRE_POINT"));
        }
        else
            EXPECT_EQ(task->GetState(), TaskSmartFight::STATE_IDLE) << "the end of the use ends the state";
    }
}

TEST_F(FirePointUseTest, AFirePointWithoutAKindObjectIsRefusedAndNothingMoreIsDone)
{
    LoadFirePoints({{{0.0f, 0.0f, 0.0f}, false}});
    FirePoint* fp = FirePointAt(0);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(ActionTask::GetAnchorKind(fp), nullptr);
    Put(m_Guard, {0.0f, 0.0f, -40.0f});
    TaskSmartFight* task = FightFrom(fp);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetState(), TaskSmartFight::STATE_FIRE_POINT);
    EXPECT_EQ(task->GetScheduleSize(), 0u);
    EXPECT_EQ(task->GetFirePoint(), nullptr) << "not kept";
    EXPECT_FALSE(fp->IsBinded());
    EXPECT_FALSE(task->GetFirePointPause().IsActive()) << "a refusal is no missing fire point";
}

TEST_F(FirePointUseTest, TheAnchorTaskUsesTheFirePointsOfNamedWaypoints)
{
    LoadFirePoints({{{0.0f, 0.0f, 0.0f}}, {{40.0f, 0.0f, 0.0f}, false}}, 1.5f);
    FirePoint* usable = FirePointAt(0);
    FirePoint* bare = FirePointAt(1);
    ASSERT_NE(usable, nullptr);
    ASSERT_NE(bare, nullptr);

    // A waypoint without a fire point refuses the task with the warning.
    {
        const utility::VariantTableParams params =
            Params({{"UseFirePoints", Variant::MakeBool(true)}, {"Anchor_1", Variant::MakeString("WP00")}});
        auto* made = static_cast<TaskAnchor*>(NewTaskAnchor(m_Guard, m_Anchors));
        ::Vesk::test::LogLines log;
        EXPECT_FALSE(made->ReadParams(&params));
        EXPECT_TRUE(log.Contains("WARNING: Can't find firepoint <WP00>"));
        made->DeleteThis();
    }

    Put(m_Guard, {0.0f, 0.0f, -2.0f});
    const utility::VariantTableParams params = Params({{"UseFirePoints", Variant::MakeBool(true)},
                                                       {"Anchor_1", Variant::MakeString("FP01")},
                                                       {"Anchor_2", Variant::MakeString("FP02")}});
    auto* task = Start<TaskAnchor>(m_Guard, m_Anchors, &params);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->GetNumAnchors(), 2u);
    EXPECT_EQ(task->GetAnchorAt(0), usable);
    EXPECT_EQ(task->GetAnchorAt(1), bare);
    ASSERT_EQ(Kinds(*task), "snap use");
    EXPECT_EQ(task->GetScheduledAction(1)->m_pAnchor, usable);
    EXPECT_TRUE(usable->IsBinded());

    // The guard covers and fires until the use time ends it; the next fire point has no kind
    // object and is waited at.
    const Changes changes = Run(task, 2.5f);
    EXPECT_EQ(Names(changes), "STATE_COVER STATE_FIRE");
    EXPECT_FALSE(usable->IsBinded());
    EXPECT_EQ(usable->GetDynamicData(), nullptr);
    EXPECT_EQ(task->GetAnchorIndex(), 1u);
    EXPECT_TRUE(task->IsWaiting());
    EXPECT_FALSE(bare->IsBinded());
}

TEST_F(FirePointUseTest, AFirePointInUseComesBackFromASavedGame)
{
    LoadFirePoints({{{0.0f, 0.0f, 0.0f}}});
    FirePoint* fp = FirePointAt(0);
    ASSERT_NE(fp, nullptr);
    Put(m_Guard, {0.0f, 0.0f, -2.0f});
    m_Guard->GetConditions()->SetString("ANCHOR_STATE", VESK_INVALID, "");
    TaskSmartFight* task = FightFrom(fp);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(Names(Run(task, 1.6f)), "STATE_COVER STATE_FIRE");
    ASSERT_TRUE(task->IsHoldingAnchor(fp));

    // The game is saved: the waypoints with their fire points first, then the guard's task.
    auto* network = m_Manager->GetComponent<NetworkManager>();
    test::SerialSave saved;
    ASSERT_TRUE(network->Save(&saved));
    ASSERT_TRUE(task->Save(&saved));

    // The running game goes on and the guard leaves the point; then the save is loaded.
    m_Guard->GetTaskSchedule()->Clear();
    ASSERT_FALSE(fp->IsBinded());
    ASSERT_EQ(fp->GetDynamicData(), nullptr);
    ILoad::ClearPointers();
    for (const auto& [object, id] : saved.ids)
        ILoad::RegisterPointer(const_cast<void*>(object), id);
    utility::Timer::ResetConnectedTimers();
    test::MemoryLoad load(saved.bytes);
    ASSERT_TRUE(network->Load(&load));
    IBaseTaskData* made = NewTaskSmartFight(m_Guard, m_Fight);
    auto* copy = dynamic_cast<TaskSmartFight*>(made);
    ASSERT_NE(copy, nullptr);
    const bool loaded = copy->Load(&load);
    utility::Timer::SyncConnectedTimers();
    ASSERT_TRUE(loaded);

    EXPECT_EQ(copy->GetState(), TaskSmartFight::STATE_FIRE_POINT);
    EXPECT_EQ(copy->GetFirePoint(), fp);
    EXPECT_TRUE(copy->IsHoldingAnchor(fp));
    EXPECT_TRUE(fp->IsBinded());
    ASSERT_NE(copy->GetActiveAction(), nullptr);
    EXPECT_EQ(copy->GetActiveAction()->m_pAnchor, fp);
    EXPECT_EQ(copy->GetActiveAction()->m_AnchorData, fp->GetDynamicData()) << "one record, the fire point's";
    EXPECT_EQ(PointState(fp), "STATE_FIRE");
    // The cycle goes on where it was.
    EXPECT_EQ(Names(Run(copy, 1.0f)), "STATE_COVER");
    copy->SetState(TaskSmartFight::STATE_IDLE, true);
    EXPECT_FALSE(fp->IsBinded());
    EXPECT_EQ(fp->GetDynamicData(), nullptr);
    made->DeleteThis();
}

} // namespace
} // namespace Vesk::kavrel::ai
