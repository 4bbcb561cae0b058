// The go-aside task on a guard of a started level AI standing at the west end of a corridor of
// waypoints that runs east: the aside point the tactical field gives and a shorter step toward it,
// a source whose way crosses the point, the side animations, the waits and give-ups of the states,
// the NPC flag it holds off, and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/routine/AI_TaskGoAside.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/tests/AI_ActorScriptFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "support/WayPointChunkWriter.h"
#include "world/DemoNavigation.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;
using utility::Variant;

// The object state the task reads, set as the steps of the objects would put it.
struct ObjectAccess : Actor
{
    static void Face(Object* object, const Vector3& direction)
    {
        object->*(&ObjectAccess::m_Direction) = direction;
        object->*(&ObjectAccess::m_Angle) = Object::AngleOfDirection(direction);
    }
    static void Place(Object* object, const Vector3& at) { object->*(&ObjectAccess::m_Position) = at; }
    static void Box(Object* object, const Box3& box) { object->*(&ObjectAccess::m_Box) = box; }
    static uint32_t& Flags(Actor* npc) { return npc->*(&ObjectAccess::m_dwFlag); }
    static std::string NewestEvent(Actor* npc)
    {
        auto& events = npc->*(&ObjectAccess::m_ActorEvents);
        return events.Size() > 0 ? std::string(events.Back().Text.Get()) : std::string();
    }
};

struct PlayerAccess : Player
{
    static void Stance(Player* player, uint8_t stance) { player->*(&PlayerAccess::m_Stance) = stance; }
};

class GoAsideTest : public testkit::ActorScriptTest
{
protected:
    void SetUp() override
    {
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ActorScriptTest::SetUp();
        LoadNetwork();
        m_Declaration = TaskDeclaration::New();
        m_Declaration->m_Name.Assign("TASK_GO_ASIDE");
        m_Declaration->m_InternalTask = INT_TASK_GO_ASIDE;
        m_Declaration->m_TaskReg = 0;
        m_Declaration->m_CreateTaskProc = &NewTaskGoAside;
        AddString("LeftAnimation", "step_left");
        AddString("RightAnimation", "step_right");

        guard = m_Guards[0];
        guard->GetTaskSchedule()->Clear();
        testkit::ActorAccess::Place(guard, {0.0f, 0.0f, 0.0f}, -1);
        ObjectAccess::Face(guard, {0.0f, 0.0f, -1.0f});
        ObjectAccess::Box(guard, Box3{{-0.4f, 0.0f, -0.4f}, {0.4f, 1.8f, 0.4f}});
        // The others stand well away from the corridor.
        for (int i = 1; i < NUM_GUARDS; ++i)
            testkit::ActorAccess::Place(m_Guards[i], {-40.0f * float(i), 0.0f, 60.0f}, -1);
        ObjectAccess::Place(m_Player, {-60.0f, 0.0f, -60.0f});
    }
    void TearDown() override
    {
        for (Actor* g : m_Guards)
            if (g != nullptr)
                g->GetTaskSchedule()->Clear();
        TaskDeclaration::Destroy(m_Declaration);
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    // The corridor: free boxes 3 to either side of the line z = 0, from x = -3 to x = 33.
    virtual void LoadNetwork()
    {
        wc::Graph g;
        for (int i = 0; i <= 6; ++i)
            g.Add(0, {5.0f * float(i), 0.0f, 0.0f}, 3.0f);
        for (int i = 1; i <= 6; ++i)
            g.Both(i - 1, i);
        test::MemoryLoad body(wc::Body(g.Build()));
        ASSERT_TRUE(m_Manager->LoadWayPoints(&body, nullptr));
    }

    void AddString(const char* name, const char* text)
    {
        TaskDeclaration::CustomParam<BufString<32, 0>> param;
        param.name.Assign(name);
        param.value.Assign(text);
        m_Declaration->m_StringParams.PushBack(param);
    }

    // The task made by its creation procedure and started on the guard; null when refused.
    TaskGoAside* Start(const utility::VariantTableParams& params)
    {
        IBaseTaskData* made = NewTaskGoAside(guard, m_Declaration);
        if (guard->PushTask(made, &params) == nullptr)
            return nullptr;
        guard->PostStep();
        return dynamic_cast<TaskGoAside*>(guard->GetCurrentTask());
    }
    static utility::VariantTableParams Params(float radius, float step = -1.0f, Object* source = nullptr)
    {
        utility::VariantTableParams params;
        params.Set("Radius", Variant::MakeFloat(radius));
        if (step >= 0.0f)
            params.Set("Step", Variant::MakeFloat(step));
        if (source != nullptr)
            params.Set("Source", Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, source));
        return params;
    }
    static float Across(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

    bool m_OwnLoadBuffer = false;
    TaskDeclaration* m_Declaration = nullptr;
    Actor* guard = nullptr;
};

// Radius 6 finds a point six out along the corridor; a step of 2 takes the guard two along the
// way to it, at his own height; a step within 0.1 of the radius keeps the found point.
TEST_F(GoAsideTest, TheAsidePointComesFromTheFieldAndAShortStepGoesPartOfTheWay)
{
    TaskGoAside* whole = Start(Params(6.0f));
    ASSERT_NE(whole, nullptr);
    ASSERT_TRUE(whole->GetTarget().valid);
    const Vector3 found = whole->GetTarget().point;
    EXPECT_NEAR(Across(found, guard->GetPositionRef()), 6.0f, 1e-3f);
    EXPECT_GT(found.x, 4.0f) << "only the corridor to the east is free";
    EXPECT_EQ(whole->GetState(), TaskGoAside::STATE_GO_ASIDE);
    guard->GetTaskSchedule()->Clear();

    struct Case
    {
        float step;
        float distance;
    };
    for (const Case c : {Case{2.0f, 2.0f}, Case{6.05f, 6.0f}, Case{5.85f, 5.85f}})
    {
        SCOPED_TRACE(c.step);
        TaskGoAside* task = Start(Params(6.0f, c.step));
        ASSERT_NE(task, nullptr);
        const Vector3 p = task->GetTarget().point;
        EXPECT_NEAR(Across(p, guard->GetPositionRef()), c.distance, 1e-3f);
        EXPECT_NEAR(p.x / Across(p, guard->GetPositionRef()), found.x / 6.0f, 1e-3f) << "the same way";
        EXPECT_FLOAT_EQ(p.y, guard->GetPositionRef().y);
        guard->GetTaskSchedule()->Clear();
    }
}

// A source heading along the corridor's line would run into any point there: the task is refused.
// A player who stands still (first state flag), an NPC standing ready, or a source heading away
// from the corridor leave it.
TEST_F(GoAsideTest, ASourceWhoseWayCrossesThePointRefusesIt)
{
    Actor* other = m_Guards[1];
    struct Case
    {
        const char* what;
        Object* source;
        Vector3 at;
        Vector3 facing;
        uint32_t playerFlags;
        bool refused;
    };
    const Case cases[] = {
        {"player running down onto the corridor", m_Player, {6.0f, 0.0f, 20.0f}, {0.0f, 0.0f, -1.0f}, 0, true},
        {"the same player walking: 20 still reach it", m_Player, {6.0f, 0.0f, 19.0f}, {0.0f, 0.0f, -1.0f}, 0, true},
        {"the same player walking from farther", m_Player, {6.0f, 0.0f, 24.0f}, {0.0f, 0.0f, -1.0f}, 0, false},
        {"player with the first state flag", m_Player, {6.0f, 0.0f, 20.0f}, {0.0f, 0.0f, -1.0f}, 1, false},
        {"player heading away", m_Player, {6.0f, 0.0f, 20.0f}, {0.0f, 0.0f, 1.0f}, 0, false},
        {"an NPC standing ready", other, {6.0f, 0.0f, 20.0f}, {0.0f, 0.0f, -1.0f}, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ObjectAccess::Place(c.source, c.at);
        ObjectAccess::Face(c.source, c.facing);
        if (c.source == m_Player)
        {
            m_Player->SetFlags(c.playerFlags);
            PlayerAccess::Stance(m_Player, std::string(c.what).find("walking") != std::string::npos ? 1 : 2);
        }
        TaskGoAside* task = Start(Params(6.0f, -1.0f, c.source));
        EXPECT_EQ(task == nullptr, c.refused);
        guard->GetTaskSchedule()->Clear();
        ObjectAccess::Place(c.source, {-60.0f, 0.0f, -60.0f});
    }
}

// Arriving, the guard waits; a source in front of him picks the side animation by the side it
// passes on; one behind him, or "PlayAnimations" false, plays none; "DontUseWait" ends the task on
// arrival.
TEST_F(GoAsideTest, TheSideAnimationFollowsTheSourcesWay)
{
    Actor* other = m_Guards[1];
    struct Case
    {
        const char* what;
        Vector3 sourceAt;
        Vector3 sourceFacing;
        bool play;
        const char* animation;
    };
    // The way back runs west (from the aside point to the start): a source heading north (-z)
    // passes with the start on his left.
    const Case cases[] = {
        {"in front, heading north", {0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, -1.0f}, true, "step_right"},
        {"in front, heading south", {0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 1.0f}, true, "step_left"},
        {"behind", {0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, true, ""},
        {"in front, animations off", {0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, -1.0f}, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        testkit::ActorAccess::Place(other, c.sourceAt, -1);
        ObjectAccess::Face(other, c.sourceFacing);
        utility::VariantTableParams params = Params(6.0f, 2.0f, other);
        params.Set("PlayAnimations", Variant::MakeBool(c.play));
        TaskGoAside* task = Start(params);
        ASSERT_NE(task, nullptr);
        const uint32_t before = guard->NumActorEvents();
        task->OnStateMoveEnd(task->GetState());
        EXPECT_EQ(task->GetState(), TaskGoAside::STATE_AWAIT);
        EXPECT_TRUE(task->GetAwaitTimer().IsActive());
        if (c.animation[0] != 0)
            EXPECT_EQ(ObjectAccess::NewestEvent(guard), c.animation);
        else
            EXPECT_EQ(guard->NumActorEvents(), before);
        guard->GetTaskSchedule()->Clear();
    }

    utility::VariantTableParams params = Params(6.0f, 2.0f);
    params.Set("DontUseWait", Variant::MakeBool(true));
    TaskGoAside* task = Start(params);
    ASSERT_NE(task, nullptr);
    task->OnStateMoveEnd(task->GetState());
    guard->PostStep();
    EXPECT_NE(guard->GetCurrentTask(), static_cast<IDifficultTask*>(task)) << "arriving ended the task";
}

// The wait gives up after 3 s, or 10 s when the source is the active player; the walk after
// 10 s; the guard turns back after 1.7 s of waiting, once.
TEST_F(GoAsideTest, TheStatesWaitAndGiveUpByTheirTimes)
{
    Actor* other = m_Guards[1];
    testkit::ActorAccess::Place(other, {0.0f, 0.0f, -10.0f}, -1);
    if (m_Manager->GetActivePlayer() != m_Player)
        m_Manager->SwitchActivePlayer(m_Player);
    ASSERT_EQ(m_Manager->GetActivePlayer(), m_Player);
    struct Case
    {
        int32_t state;
        Object* source;
        float time;
        int32_t next;
    };
    const int32_t wait = TaskGoAside::STATE_AWAIT, walk = TaskGoAside::STATE_GO_ASIDE;
    const Case cases[] = {
        {wait, other, 2.9f, wait},         {wait, other, 3.0f, wait},
        {wait, other, 3.1f, StateTask::STATE_FAIL},
        {wait, m_Player, 9.9f, wait},      {wait, m_Player, 10.0f, wait},
        {wait, m_Player, 10.1f, StateTask::STATE_FAIL},
        {wait, nullptr, 3.1f, StateTask::STATE_FAIL}, {walk, other, 9.9f, walk},
        {walk, other, 10.1f, StateTask::STATE_FAIL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.state << " at " << c.time);
        TaskGoAside* task = Start(Params(6.0f, 2.0f, c.source));
        ASSERT_NE(task, nullptr);
        // The schedule entry has just begun: the start place is not looked at yet.
        EXPECT_EQ(task->SelectNextState(c.state, c.time), c.next);
        guard->GetTaskSchedule()->Clear();
    }

    // Once the entry has run 1.25 s and the state 1 s, a free start place ends the wait well.
    utility::VariantTableParams quiet = Params(6.0f, 2.0f, other);
    quiet.Set("PlayAnimations", Variant::MakeBool(false));
    TaskGoAside* task = Start(quiet);
    ASSERT_NE(task, nullptr);
    task->OnStateMoveEnd(task->GetState());
    SetAITime(GetAITime() + 1.0f);
    task->UpdateState(wait, 1.0f);
    EXPECT_TRUE(task->GetAwaitTimer().IsActive()) << "not before 1.7 s";
    EXPECT_EQ(task->SelectNextState(wait, 1.0f), wait);
    SetAITime(GetAITime() + 0.8f);
    task->UpdateState(wait, 1.8f);
    EXPECT_FALSE(task->GetAwaitTimer().IsActive()) << "turned back, once";
    EXPECT_EQ(guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    EXPECT_EQ(task->SelectNextState(wait, 1.8f), StateTask::STATE_EXIT);
}

// The NPC's flag 0x20 is held off while the task runs and given back as it was; the names stop
// at 5; the record brings the point, the source, the flags and the distances back.
TEST_F(GoAsideTest, TheFlagIsHeldOffAndTheRecordLoadsBack)
{
    Actor* other = m_Guards[1];
    testkit::ActorAccess::Place(other, {0.0f, 0.0f, -10.0f}, -1);
    for (const bool was : {true, false})
    {
        SCOPED_TRACE(was);
        uint32_t& flags = ObjectAccess::Flags(guard);
        flags = was ? flags | TaskGoAside::NPC_FLAG : flags & ~TaskGoAside::NPC_FLAG;
        TaskGoAside* task = Start(Params(6.0f, 2.0f, other));
        ASSERT_NE(task, nullptr);
        EXPECT_FALSE(guard->HasFlag(TaskGoAside::NPC_FLAG));
        task->OnRestoreParent();
        EXPECT_EQ(guard->HasFlag(TaskGoAside::NPC_FLAG), was);
        guard->GetTaskSchedule()->Clear();
    }

    utility::VariantTableParams params = Params(6.0f, 2.0f, other);
    params.Set("DontUseStrafe", Variant::MakeBool(true));
    params.Set("DontWatchSource", Variant::MakeBool(true));
    TaskGoAside* task = Start(params);
    ASSERT_NE(task, nullptr);
    EXPECT_STREQ(task->GetStateName(5), "STATE_FUCK");
    EXPECT_EQ(task->GetStateName(6), nullptr);
    Variant source;
    task->GetParam(&source, "SOURCE");
    EXPECT_EQ(source.GetPointer(), static_cast<Object*>(other));
    Variant unknown;
    task->GetParam(&unknown, "Radius");
    EXPECT_EQ(unknown.Type, Variant().Type) << "only the source is asked for";

    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    auto LoadInto = [&](const std::vector<uint8_t>& bytes) -> std::unique_ptr<TaskGoAside, void (*)(TaskGoAside*)>
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        std::unique_ptr<TaskGoAside, void (*)(TaskGoAside*)> fresh(
            static_cast<TaskGoAside*>(NewTaskGoAside(guard, m_Declaration)), [](TaskGoAside* t) { t->DeleteThis(); });
        test::MemoryLoad load(bytes);
        utility::Timer::ResetConnectedTimers();
        const bool ok = fresh->Load(&load);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
            fresh.reset();
        return fresh;
    };
    auto copy = LoadInto(save.bytes);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTarget().valid, true);
    EXPECT_FLOAT_EQ(copy->GetTarget().point.x, task->GetTarget().point.x);
    EXPECT_FLOAT_EQ(copy->GetTarget().point.z, task->GetTarget().point.z);
    EXPECT_FLOAT_EQ(copy->GetStartPosition().x, task->GetStartPosition().x);
    EXPECT_EQ(copy->GetSource(), static_cast<Object*>(other));
    EXPECT_EQ(copy->GetGoAsideFlags(), task->GetGoAsideFlags());
    EXPECT_FLOAT_EQ(copy->GetRadius(), 6.0f);
    EXPECT_FLOAT_EQ(copy->GetStep(), 2.0f);
    copy.reset();

    // A record cut short fails the load.
    ASSERT_GT(save.bytes.size(), 4u);
    EXPECT_EQ(LoadInto(std::vector<uint8_t>(save.bytes.begin(), save.bytes.end() - 4)), nullptr);
}

// Where nothing near is free the task is refused before it starts.
TEST_F(GoAsideTest, NoFreePointRefusesTheTask)
{
    testkit::ActorAccess::Place(guard, {200.0f, 0.0f, 200.0f}, -1);
    EXPECT_EQ(Start(Params(6.0f)), nullptr);
}

// The demo level's hall: the script job's guard in its west corner, the player coming up from the
// door. Radius 6 with a step of 2, and the player's own request (radius 6.75), find a point.
class DemoHallGoAside : public GoAsideTest
{
protected:
    void LoadNetwork() override
    {
        test::MemoryLoad body(worldfile::DemoWayPointChunk());
        ASSERT_TRUE(m_Manager->LoadWayPoints(&body, nullptr));
    }
};

TEST_F(DemoHallGoAside, TheJobGuardFindsAPointInTheHall)
{
    struct Case
    {
        Vector3 at;
        float radius;
        float step;
        float distance;
    };
    // His corner, and where his job's walk across the hall leaves him (between its waypoints).
    const Case cases[] = {
        {{-3.0f, 0.5f, -8.0f}, 6.0f, 2.0f, 2.0f},
        {{-3.0f, 0.5f, -8.0f}, 6.75f, -1.0f, 6.75f},
        {{1.89f, 0.5f, -7.73f}, 3.0f, 2.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.at.x << " radius " << c.radius);
        testkit::ActorAccess::Place(guard, c.at, -1); // on the floor slab
        ObjectAccess::Face(guard, {0.0f, 0.0f, 1.0f});
        ObjectAccess::Place(m_Player, {0.0f, 0.0f, -1.0f});
        ObjectAccess::Face(m_Player, {0.0f, 0.0f, -1.0f});
        TaskGoAside* task = Start(Params(c.radius, c.step, m_Player));
        ASSERT_NE(task, nullptr);
        EXPECT_NEAR(Across(task->GetTarget().point, guard->GetPositionRef()), c.distance, 1e-3f);
        guard->GetTaskSchedule()->Clear();
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
