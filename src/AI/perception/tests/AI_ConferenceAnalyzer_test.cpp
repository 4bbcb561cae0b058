// The conference analyzer on the real manager with real actors, tasks that take part in
// conversations, their tactical groups and a writer-made waypoint level: the group distance,
// the five places, the initiator's choice, the meeting point behind a blocked front, members
// that cannot be placed, the 64 slots, joining and leaving, actors that leave the level, the
// search, and the save record with its refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_Task.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/perception/AI_TaskSpeak.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_WallWorld.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "World/INode.h"
#include "support/WayPointChunkWriter.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

namespace wc = waypointchunk;
using Conference = ConferentionAnalyzer::Conference;

constexpr uint32_t AT_ANCHOR = ConferentionAnalyzer::SPEAK_AT_ANCHOR;
constexpr uint32_t FACE = ConferentionAnalyzer::SPEAK_FACE_MEETING;
constexpr uint32_t WALK = ConferentionAnalyzer::SPEAK_MAY_WALK;

// A task that takes part in conversations: its answers are set by the test; its anchor point
// and angle are the task's position and direction.
class TalkTask : public IDifficultTask, public TaskSpeak
{
public:
    TalkTask(Actor* parent, TaskDeclaration* declaration, uint32_t flags, const Vector3& anchor, float angle)
        : IDifficultTask(parent, declaration)
    {
        m_SpeakFlags = flags;
        m_Position = anchor;
        m_Direction = angle;
    }
    void DeleteThis() override { delete this; }
    bool CanTalk() override { return canTalk; }
    bool IsReadyToTalk() override { return ready; }
    void GetTaskSpeak(TaskSpeak** out) override { *out = speaks ? this : nullptr; }
    bool IsTalking() override { return talking; }
    void SetTaskPosition(const Vector3& at) { m_Position = at; }
    void SetTaskDirectionAngle(float angle) { m_Direction = angle; }
    void Reset(uint32_t flags, const Vector3& anchor)
    {
        m_SpeakFlags = flags;
        m_Position = anchor;
        canTalk = ready = speaks = true;
        talking = false;
    }

    bool canTalk = true;
    bool ready = true;
    bool talking = false;
    bool speaks = true;
};

struct Facing : Object
{
    static Vector3 Object::*Direction() { return &Facing::m_Direction; }
};
struct ActorRecords : Actor
{
    static const ActorProperties*& Properties(Actor* actor) { return actor->*(&ActorRecords::m_Properties); }
};

// The analyzer of a manager whose AI thread runs: a pass asked for runs in the thread's frame,
// where the tactical field is rebuilt.
class PassOnTheAIThread : public ConferentionAnalyzer
{
public:
    using ConferentionAnalyzer::ConferentionAnalyzer;
    void UpdateAsync() override
    {
        ConferentionAnalyzer::UpdateAsync();
        if (!m_Pass.exchange(false))
            return;
        if (before)
            before();
        UpdateConferences(nullptr);
    }
    void AskPass() { m_Pass = true; }
    // Runs on the AI thread just before the pass (the frame has rebuilt the tactical groups).
    std::function<void()> before;

private:
    std::atomic<bool> m_Pass{false};
};

class PassFactory : public ComponentFactory
{
public:
    IComponent* CreateComponent(Manager* manager, uint32_t classId) override
    {
        if (classId == ConferentionAnalyzer::CLASS_ID)
            return new PassOnTheAIThread(manager);
        if (classId == COMPONENT_TACTICAL_SERVICE && withoutTacticalService)
            return nullptr;
        return ComponentFactory::CreateComponent(manager, classId);
    }
    bool withoutTacticalService = false;
};

class ConferenceTest : public testkit::AIDataTest
{
protected:
    void SetUp() override
    {
        AIDataTest::SetUp();
        SetAITime(100.0f);
        SetAITimeStep(0.05f);
        manager = std::make_unique<Manager>(factoryOverride ? static_cast<ComponentFactory*>(&passFactory) : &factory);
        ASSERT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        manager->GetComponent<Space>()->SetBounds(Box3{{-4000, -100, -4000}, {4000, 500, 4000}});
        analyzer = dynamic_cast<ConferentionAnalyzer*>(GetComponentAt(manager.get(), ConferentionAnalyzer::CLASS_ID));
        ASSERT_NE(analyzer, nullptr);
        ASSERT_TRUE(analyzer->Initialize());
        talkDeclaration.m_Flags = TaskDeclaration::F_ROOT;
        properties.m_Mask = 0x1;
        properties.m_ConferenceMask = 0x1;
        clients.reserve(200);
    }
    void TearDown() override
    {
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.reset();
        for (auto& client : clients)
            delete client->m_Node;
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }
    // A relaxed guard at the point facing along the direction, with the default template and a
    // talking task whose anchor is where he stands.
    Actor* Guard(const Vector3& at, const Vector3& facing = {0, 0, 1}, uint32_t flags = AT_ANCHOR)
    {
        clients.push_back(std::make_unique<BaseCombatActor>());
        BaseCombatActor& client = *clients.back();
        client.m_Template = &templ;
        // The character's node holds the place the actor reads back in the AI's frames.
        client.m_Node = new INode();
        client.m_Node->m_LocalMatrix.SetTranslationPart(at);
        Actor* actor = dynamic_cast<Actor*>(manager->CreateActor(&client, nullptr));
        EXPECT_NE(actor, nullptr);
        if (actor == nullptr)
            return nullptr;
        client.m_AIActor = actor;
        actor->*testkit::ObjectPlace::Position() = at;
        actor->*testkit::ObjectPlace::Room() = -1;
        actor->*Facing::Direction() = facing;
        ActorRecords::Properties(actor) = &properties;
        actor->SetConferenceId(0);
        TalkTask* task = new TalkTask(actor, &talkDeclaration, flags, at, 0.0f);
        actor->GetTaskSchedule()->AddTask(0, task);
        actor->GetTaskSchedule()->ChangeTasks();
        EXPECT_EQ(actor->GetCurrentTask(), task);
        guards.push_back(actor);
        return actor;
    }
    static TalkTask* TaskOf(Actor* a) { return dynamic_cast<TalkTask*>(a->GetCurrentTask()); }
    // Each knows the others as its tactical group, in the order given.
    static void Group(const std::vector<Actor*>& members)
    {
        for (Actor* a : members)
        {
            a->GetTacticalData()->Clear();
            for (Actor* b : members)
                if (b != a)
                    a->GetTacticalData()->AddNeighbour(b, 0.0f);
        }
    }
    // Waypoints with free boxes of the half size: an NPC may stand within them.
    void WayPoints(const std::vector<Vector3>& points, float room = 10.0f)
    {
        wc::Graph g;
        for (const Vector3& p : points)
            g.Add(0, {p.x, p.y, p.z}, room);
        test::MemoryLoad body(wc::Body(g.Build()));
        ASSERT_TRUE(manager->LoadWayPoints(&body, nullptr));
    }
    std::vector<Conference*> Used()
    {
        Conference* found[ConferentionAnalyzer::MAX_CONFS];
        const uint32_t n = analyzer->FindConferences(nullptr, found, ConferentionAnalyzer::MAX_CONFS, nullptr);
        return std::vector<Conference*>(found, found + n);
    }
    std::vector<uint8_t> SaveBytes(test::SerialSave& save)
    {
        EXPECT_TRUE(analyzer->Save(&save));
        return save.bytes;
    }
    // The reader knows the characters by the ids the save gave them.
    static void Register(const test::SerialSave& save)
    {
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
    }

    ComponentFactory factory;
    PassFactory passFactory;
    bool factoryOverride = false;
    std::unique_ptr<Manager> manager;
    ConferentionAnalyzer* analyzer = nullptr;
    BaseActorTemplate templ;
    ActorProperties properties;
    TaskDeclaration talkDeclaration;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
    std::vector<Actor*> guards;
};

// Two guards facing each other across the gap, a waypoint under the point in front of the
// first: closer than 70 they talk, at 70 they do not.
TEST_F(ConferenceTest, TwoGuardsTalkWhenCloserThan70)
{
    struct Case
    {
        float gap;
        bool conference;
    };
    const Case cases[] = {{40.0f, true}, {69.0f, true}, {69.99f, true}, {70.0f, false}, {71.0f, false}};
    WayPoints({{0, 0, 15}});
    Actor* a = Guard({0, 0, 0}, {0, 0, 1});
    Actor* b = Guard({0, 0, 70}, {0, 0, -1});
    Group({a, b});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gap);
        b->*testkit::ObjectPlace::Position() = Vector3(0, 0, c.gap);
        TaskOf(b)->SetTaskPosition(Vector3(0, 0, c.gap));
        analyzer->UpdateConferences(nullptr);
        const std::vector<Conference*> used = Used();
        ASSERT_EQ(used.size(), c.conference ? 1u : 0u);
        if (!c.conference)
            continue;
        const Conference& conf = *used[0];
        EXPECT_FLOAT_EQ(conf.fRadius, 7.0f);
        EXPECT_TRUE(conf.bPotential);
        EXPECT_FALSE(conf.bActive);
        ASSERT_EQ(conf.Members.Size(), 2);
        EXPECT_EQ(conf.Members[0].pActor, a); // the first on a tie of scores
        EXPECT_EQ(conf.Members[1].pActor, b);
        EXPECT_FLOAT_EQ(conf.vPosition.z, 15.0f);
        EXPECT_FLOAT_EQ(conf.Members[0].vDirection.z, -1.0f); // -D: the point lies in front
        EXPECT_FLOAT_EQ(conf.Members[1].vPosition.z, c.gap);  // b stays at his anchor
        EXPECT_TRUE(analyzer->IsInConference(a));
        EXPECT_EQ(analyzer->GetConferenceIndex(&conf), 0u);
    }
}

TEST_F(ConferenceTest, TheInitiatorIsTheMemberNearestTheOthers)
{
    WayPoints({{20, 0, 15}, {20, 0, -15}});
    Actor* a = Guard({0, 0, 0});
    Actor* b = Guard({20, 0, 0});
    Actor* c = Guard({40, 0, 0});
    Group({a, b, c});
    analyzer->UpdateConferences(nullptr);
    std::vector<Conference*> used = Used();
    ASSERT_EQ(used.size(), 1u);
    ASSERT_EQ(used[0]->Members.Size(), 3);
    EXPECT_EQ(used[0]->Members[0].pActor, b);
    EXPECT_FLOAT_EQ(used[0]->fRadius, 8.0f);

    // One that is talking elsewhere cannot start; nor can one away from his anchor that may
    // not walk. With nobody able to start, the group gets nothing.
    TaskOf(b)->talking = true;
    analyzer->UpdateConferences(nullptr);
    used = Used();
    ASSERT_EQ(used.size(), 1u);
    EXPECT_NE(used[0]->Members[0].pActor, b);
    for (Actor* g : {a, c})
        TaskOf(g)->SetTaskPosition(g->GetPositionRef() + Vector3(5, 0, 0));
    analyzer->UpdateConferences(nullptr);
    EXPECT_TRUE(Used().empty());
}

// Six eligible guards: the first and the first four of his group that qualify.
TEST_F(ConferenceTest, AGroupKeepsItsFirstFive)
{
    WayPoints({{0, 0, 15}});
    std::vector<Actor*> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(Guard({float(i % 3) * 4.0f, 0, float(i / 3) * 4.0f}));
    Group(six);
    analyzer->UpdateConferences(nullptr);
    std::vector<Conference*> used = Used();
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0]->Members.Size(), 5);
    EXPECT_FLOAT_EQ(used[0]->fRadius, 15.0f);
    EXPECT_FALSE(used[0]->In(six[5]));
    EXPECT_FALSE(analyzer->IsInConference(six[5]));
}

// Who may be grouped: the masks, the template, the task's answers, the attention.
TEST_F(ConferenceTest, OnlyMatchingReadyRelaxedGuardsAreGrouped)
{
    WayPoints({{0, 0, 15}});
    Actor* a = Guard({0, 0, 0});
    Actor* b = Guard({0, 0, 30}, {0, 0, -1});
    Group({a, b});
    ActorProperties other = properties;
    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"no template", [&] { b->SetConferenceId(-1); }},
        {"another template", [&] { b->SetConferenceId(1); }},
        {"another kind", [&] {
             other.m_Mask = 0x2;
             other.m_ConferenceMask = 0x2;
             ActorRecords::Properties(b) = &other;
         }},
        {"a task that keeps out", [&] { TaskOf(b)->canTalk = false; }},
        {"a task not ready", [&] { TaskOf(b)->ready = false; }},
        {"no speak info", [&] { TaskOf(b)->speaks = false; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.change();
        analyzer->UpdateConferences(nullptr);
        EXPECT_TRUE(Used().empty());
        b->SetConferenceId(0);
        ActorRecords::Properties(b) = &properties;
        TaskOf(b)->Reset(AT_ANCHOR, b->GetPositionRef());
        analyzer->UpdateConferences(nullptr);
        EXPECT_EQ(Used().size(), 1u);
    }
    EXPECT_TRUE(analyzer->IsPotentialActor(a));
    a->SetAttentionLevel(BaseNPC::ATTENTION_GUARDER);
    EXPECT_FALSE(analyzer->IsPotentialActor(a));
}

// With no waypoint in front of the first guard, the meeting point goes 15 behind him and he
// keeps facing ahead (+D); a guard that faces the meeting point takes his anchor's angle.
TEST_F(ConferenceTest, ABlockedFrontPutsTheMeetingPointBehind)
{
    WayPoints({{0, 0, -15}});
    Actor* a = Guard({0, 0, 0}, {0, 0, 1});
    Actor* b = Guard({0, 0, -40}, {0, 0, 1}, AT_ANCHOR | FACE);
    Group({a, b});
    analyzer->UpdateConferences(b); // b's group holds a
    std::vector<Conference*> used = Used();
    ASSERT_EQ(used.size(), 1u);
    const Conference& c = *used[0];
    ASSERT_EQ(c.Members[0].pActor, a);
    EXPECT_FLOAT_EQ(c.vPosition.z, -15.0f);
    EXPECT_FLOAT_EQ(c.Members[0].vDirection.z, 1.0f);
    // b faces the meeting point from his anchor: horizontally, towards +z.
    EXPECT_NEAR(c.Members[1].vDirection.z, 1.0f, 1e-6f);
    EXPECT_NEAR(c.Members[1].vDirection.x, 0.0f, 1e-6f);

    // The first guard with the facing flag looks along his anchor angle: (-sin a, 0, -cos a).
    TaskOf(a)->SetTaskDirectionAngle(0.5f);
    TaskOf(a)->SetSpeakFlags(AT_ANCHOR | FACE);
    analyzer->UpdateConferences(nullptr);
    used = Used();
    ASSERT_EQ(used.size(), 1u);
    EXPECT_NEAR(used[0]->Members[0].vDirection.x, -std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(used[0]->Members[0].vDirection.z, -std::cos(0.5f), 1e-6f);
}

// A guard who may not walk and whose anchor lies more than 60 from the meeting point cannot be
// placed: the conference of one is given up at the end of the pass. One whose task keeps no
// speak info cannot take part either.
TEST_F(ConferenceTest, AConferenceWithNobodyToPlaceIsFreed)
{
    WayPoints({{0, 0, -15}});
    Actor* a = Guard({0, 0, 0}, {0, 0, 1});
    Actor* b = Guard({0, 0, 50}, {0, 0, -1});
    Group({a, b});
    analyzer->UpdateConferences(nullptr); // the point is behind a: 65 from b's anchor
    EXPECT_TRUE(Used().empty());
    EXPECT_FALSE(analyzer->GetConference(0)->bUses);
}

TEST_F(ConferenceTest, JoiningLeavingAndRemovingAMember)
{
    WayPoints({{0, 0, 15}});
    Actor* a = Guard({0, 0, 0});
    Actor* b = Guard({0, 0, 30}, {0, 0, -1});
    Group({a, b});
    analyzer->UpdateConferences(nullptr);
    ASSERT_EQ(Used().size(), 1u);
    Conference* c = Used()[0];

    Conference::Member* m = analyzer->JoinConference(a, c);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pActor, a);
    EXPECT_TRUE(m->bActive);
    EXPECT_EQ(c->nActive, 1);
    EXPECT_TRUE(c->bActive);
    EXPECT_EQ(analyzer->JoinConference(a, c), nullptr); // once only
    ASSERT_NE(analyzer->JoinConference(b, c), nullptr);
    EXPECT_EQ(c->nActive, 2);

    // A joined conference outlives the next pass; the guards in it start no other.
    analyzer->UpdateConferences(nullptr);
    ASSERT_EQ(Used().size(), 1u);
    EXPECT_EQ(Used()[0], c);

    analyzer->LeaveConference(a, c);
    EXPECT_EQ(c->nActive, 1);
    EXPECT_FALSE(c->Members[0].bActive);
    analyzer->LeaveConference(a, c); // not joined any more: nothing
    EXPECT_EQ(c->nActive, 1);
    // While a saved game loads, leaving changes nothing: the load rebuilds the table.
    analyzer->SetFlags(analyzer->GetFlags() | IComponent::F_LOADING);
    analyzer->LeaveConference(b, c);
    EXPECT_EQ(c->nActive, 1);
    analyzer->SetFlags(analyzer->GetFlags() & ~uint32_t(IComponent::F_LOADING));

    // A guard that leaves the level ends the conference though b is in it; b's leaving later
    // finds nothing of his to leave.
    analyzer->OnEvent(AI_EVENT_OBJECT_DESTROYED,
                      utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(a)),
                      utility::Variant());
    EXPECT_FALSE(c->bUses);
    EXPECT_FALSE(c->bActive);
    EXPECT_FALSE(c->In(a));
    EXPECT_TRUE(c->In(b));
    EXPECT_FALSE(analyzer->IsInConference(b));
    analyzer->LeaveConference(b, c);
    EXPECT_EQ(analyzer->JoinConference(b, c), nullptr);
    EXPECT_TRUE(Used().empty());
}

TEST_F(ConferenceTest, FindConferencesFiltersByActorAndBoxInSlotOrder)
{
    WayPoints({{0, 0, 15}, {500, 0, 15}});
    Actor* a = Guard({0, 0, 0});
    Actor* b = Guard({0, 0, 30}, {0, 0, -1});
    Actor* c = Guard({500, 0, 0});
    Actor* d = Guard({500, 0, 30}, {0, 0, -1});
    Group({a, b});
    Group({c, d});
    analyzer->UpdateConferences(nullptr);
    ASSERT_EQ(Used().size(), 2u);
    Conference* found[4] = {};
    EXPECT_EQ(analyzer->FindConferences(d, found, 4, nullptr), 1u);
    EXPECT_EQ(found[0], analyzer->GetConference(1));
    const Box3 left{{-10, -10, 0}, {10, 10, 15}}; // the point on the border counts
    EXPECT_EQ(analyzer->FindConferences(nullptr, found, 4, &left), 1u);
    EXPECT_EQ(found[0], analyzer->GetConference(0));
    EXPECT_EQ(analyzer->FindConferences(a, found, 4, &left), 1u);
    EXPECT_EQ(analyzer->FindConferences(c, found, 4, &left), 0u);
    const Box3 above{{-10, 0, 15}, {10, 10, 20}}; // and so does the point on its lower corner
    EXPECT_EQ(analyzer->FindConferences(nullptr, found, 4, &above), 1u);
    EXPECT_EQ(analyzer->FindConferences(nullptr, found, 1, nullptr), 1u);
    EXPECT_EQ(found[0], analyzer->GetConference(0));
    // A pass for one guard looks at his group only.
    analyzer->JoinConference(a, analyzer->GetConference(0));
    analyzer->UpdateConferences(c);
    EXPECT_EQ(Used().size(), 2u);
}

// With all 64 slots held by joined conferences, a pass makes none; the guards wait.
TEST_F(ConferenceTest, AFullTableMakesNoConference)
{
    std::vector<Vector3> points;
    for (int i = 0; i < 65; ++i)
        points.push_back({float(i) * 200.0f - 3000.0f, 0, 15});
    WayPoints(points);
    for (int i = 0; i < 65; ++i)
    {
        const float x = float(i) * 200.0f - 3000.0f;
        Actor* a = Guard({x, 0, 0});
        Actor* b = Guard({x, 0, 30}, {0, 0, -1});
        Group({a, b});
        if (i < 64)
        {
            analyzer->UpdateConferences(a);
            std::vector<Conference*> mine(1);
            ASSERT_EQ(analyzer->FindConferences(a, mine.data(), 1, nullptr), 1u) << i;
            ASSERT_NE(analyzer->JoinConference(a, mine[0]), nullptr);
        }
    }
    EXPECT_EQ(Used().size(), 64u);
    analyzer->UpdateConferences(nullptr);
    EXPECT_EQ(Used().size(), 64u);
    EXPECT_FALSE(analyzer->IsInConference(guards[128]));
    // One ends (its pair no longer wants to talk): the next pass seats the waiting pair.
    analyzer->RemoveActor(guards[0]);
    TaskOf(guards[0])->ready = false;
    TaskOf(guards[1])->ready = false;
    analyzer->UpdateConferences(nullptr);
    EXPECT_EQ(Used().size(), 64u);
    EXPECT_TRUE(analyzer->IsInConference(guards[128]));
}

// ---- stand points on the tactical field ------------------------------------------------------

class StandPointTest : public ConferenceTest
{
protected:
    void SetUp() override
    {
        factoryOverride = true;
        ConferenceTest::SetUp();
        ASSERT_TRUE(manager->Initialize(&level));
        SetAITime(100.0f);

    }
    void TearDown() override
    {
        manager->Shutdown();
        ConferenceTest::TearDown();
    }
    void Pass()
    {
        static_cast<PassOnTheAIThread*>(analyzer)->AskPass();
        manager->BeginFrame(0.05f);
        manager->WaitFrame();
    }
    testkit::WallLevel level;
};

// A guard who may walk and stands away from his anchor gets a point of the circle round the
// meeting point on his side of it, facing the meeting point; a second one is kept sqrt(10) from
// the first.
TEST_F(StandPointTest, AWalkingMemberGetsAPointOfTheCircleOnHisSide)
{
    WayPoints({{0, 0, 15}}, 50.0f);
    Actor* a = Guard({0, 0, 0}, {0, 0, 1}, WALK);
    Actor* b = Guard({30, 0, 15}, {-1, 0, 0}, WALK);
    TaskOf(b)->SetTaskPosition({60, 0, 60}); // not at his anchor: he walks
    static_cast<PassOnTheAIThread*>(analyzer)->before = [a, b] { Group({a, b}); };
    Pass();
    std::vector<Conference*> used = Used();
    ASSERT_EQ(used.size(), 1u);
    const Conference& c = *used[0];
    ASSERT_EQ(c.Members.Size(), 2);
    ASSERT_EQ(c.Members[0].pActor, a);
    const Conference::Member& m = c.Members[1];
    EXPECT_EQ(m.pActor, b);
    const Vector3 offset = m.vPosition - c.vPosition;
    EXPECT_NEAR(std::sqrt(offset.x * offset.x + offset.z * offset.z), c.fRadius, 0.01f);
    // A point of the circle on b's side: the empiric point at b draws him there, while the field's
    // near actors and the conference's first member push the point aside from where they stand.
    Vector3 towards = b->GetPositionRef() - c.vPosition;
    towards.y = 0.0f;
    towards.Normalize();
    EXPECT_GT(offset.x * towards.x + offset.z * towards.z, 0.0f);
    EXPECT_NEAR(m.vDirection.x, -offset.x / c.fRadius, 1e-3f);
    EXPECT_NEAR(m.vDirection.z, -offset.z / c.fRadius, 1e-3f);
    EXPECT_FLOAT_EQ(m.vDirection.y, 0.0f);
}

// Without a tactical service in its slot nobody finds a stand point: the member who would have
// to walk to one stays out of the conference.
class StandPointWithoutServiceTest : public StandPointTest
{
protected:
    void SetUp() override
    {
        passFactory.withoutTacticalService = true;
        StandPointTest::SetUp();
    }
};

TEST_F(StandPointWithoutServiceTest, AMemberWhoMustWalkStaysOut)
{
    ASSERT_EQ(GetComponentAt(manager.get(), COMPONENT_TACTICAL_SERVICE), nullptr);
    WayPoints({{0, 0, 15}}, 50.0f);
    Actor* a = Guard({0, 0, 0}, {0, 0, 1}, WALK);
    Actor* b = Guard({30, 0, 15}, {-1, 0, 0}, WALK);
    TaskOf(b)->SetTaskPosition({60, 0, 60});
    static_cast<PassOnTheAIThread*>(analyzer)->before = [a, b] { Group({a, b}); };
    Pass();
    for (const Conference* c : Used())
        for (int32_t i = 0; i < c->Members.Size(); ++i)
            EXPECT_NE(c->Members[i].pActor, b);
}

// ---- the save record ------------------------------------------------------------------------

class ConferenceSaveTest : public ConferenceTest
{
protected:
    void SetUp() override
    {
        ConferenceTest::SetUp();
        // The reader's table of saved pointers lives in the load buffer.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        WayPoints({{0, 0, 15}, {500, 0, 15}});
        Actor* a = Guard({0, 0, 0});
        Actor* b = Guard({0, 0, 30}, {0, 0, -1});
        Actor* c = Guard({500, 0, 0});
        Actor* d = Guard({500, 0, 30}, {0, 0, -1});
        Group({a, b});
        Group({c, d});
        analyzer->UpdateConferences(nullptr);
        ASSERT_EQ(Used().size(), 2u);
        analyzer->JoinConference(c, analyzer->GetConference(1));
        // The second conference only: the first is freed so slot 1 travels alone.
        analyzer->RemoveActor(a);
        ASSERT_EQ(Used().size(), 1u);
        gate = WriteGate();
        ASSERT_NE(analyzer->GetTemplate(gate.c_str()), nullptr);
    }
    void TearDown() override
    {
        ILoad::ClearPointers();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        ConferenceTest::TearDown();
    }
    std::string WriteGate()
    {
        VScriptSave::Block root(VScriptSave::Block::Root{});
        VScriptSave::Block* conference = root.NewBlock("conferention");
        conference->NewBlock("Nodes")->NewBlock("Node", "wait");
        conference->NewBlock("FSM")->NewBlock("State", "wait");
        const std::string path = (m_Dir / "Scripts" / "ConfLogic" / "saved.veskvs").string();
        EXPECT_TRUE(root.Save(path.c_str()));
        return "scripts:ConfLogic\\saved.veskvs";
    }
    // The bytes of the saved record with one byte changed at the place of the first match of
    // the pattern (offset from its start).
    static std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, const std::vector<uint8_t>& pattern,
                                        size_t offset, uint8_t value)
    {
        auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
        EXPECT_NE(it, bytes.end());
        if (it != bytes.end())
            *(it + std::ptrdiff_t(offset)) = value;
        return bytes;
    }
    std::string gate;
    bool m_OwnLoadBuffer = false;
};

TEST_F(ConferenceSaveTest, SaveLoadSaveGivesTheSameBytes)
{
    test::SerialSave first;
    const std::vector<uint8_t> bytes = SaveBytes(first);
    EXPECT_TRUE(::Vesk::test::WriteFuzzSeed("ai_conference_save", "two_templates_one_conference", bytes));

    // Another analyzer of the level reads it: the template file is read again, the slot comes
    // back where it was.
    ConferentionAnalyzer other(manager.get());
    ASSERT_TRUE(other.Initialize());
    Register(first);
    test::MemoryLoad in(bytes);
    ASSERT_TRUE(other.Load(&in));
    EXPECT_EQ(other.GetNumTemplates(), 2u);
    EXPECT_FALSE(other.GetConference(0)->bUses);
    const Conference& c = *other.GetConference(1);
    ASSERT_TRUE(c.bUses);
    ASSERT_EQ(c.Members.Size(), 2);
    EXPECT_EQ(c.Members[0].pActor, guards[2]);
    EXPECT_TRUE(c.Members[0].bActive);
    EXPECT_EQ(c.nActive, 1);
    test::SerialSave second;
    ASSERT_TRUE(other.Save(&second));
    EXPECT_EQ(second.bytes, bytes);
}

// Broken records fail the load and leave no conference half-read.
TEST_F(ConferenceSaveTest, BrokenRecordsFailTheLoad)
{
    test::SerialSave save;
    const std::vector<uint8_t> bytes = SaveBytes(save);
    // The slot count after 'g', the slot index (the byte before 'c'), the member count after
    // the meeting point.
    const std::vector<uint8_t> afterG = {'g', ConferentionAnalyzer::MAX_CONFS};
    const std::vector<uint8_t> slot = {1, 'c'};
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const std::vector<uint8_t> code = {'A', 'N', 'O', 'C'};
    std::vector<uint8_t> members = bytes;
    {
        // The member count is the DWORD after 'c' and the 12 bytes of the point.
        auto it = std::search(members.begin(), members.end(), slot.begin(), slot.end());
        ASSERT_NE(it, members.end());
        *(it + 2 + 12) = 6;
    }
    const Case cases[] = {
        {"another code", Patched(bytes, code, 0, 'X'), "Check fourCC error: "},
        {"63 slots", Patched(bytes, afterG, 1, 63), "Loaded object is incorrect"},
        {"slot 64", Patched(bytes, slot, 0, 64), "Loaded object is incorrect"},
        {"slot 200", Patched(bytes, slot, 0, 200), "Loaded object is incorrect"},
        {"six members", members, "Bad size of fix array. 5 < 6"},
        {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Log->lines.clear();
        Register(save);
        test::MemoryLoad in(c.bytes);
        EXPECT_FALSE(analyzer->Load(&in));
        if (c.error != nullptr)
        {
            EXPECT_TRUE(Logged(c.error));
        }
        EXPECT_TRUE(Used().empty());
    }
}

// A template name in a save resolves only under the root folders: a full name under one comes
// back by that root; one outside every root, or one that climbs out, loads nothing.
TEST_F(ConferenceSaveTest, SavedTemplateNamesStayUnderTheRoots)
{
    test::SerialSave save;
    const std::vector<uint8_t> bytes = SaveBytes(save);
    const std::string saved = analyzer->GetTemplateAt(1)->GetName();
    ASSERT_NE(saved.find("saved.veskvs"), std::string::npos);
    auto withName = [&](const std::string& name) {
        // The record's second name is the saved template's: a WORD length + 1, text, zero.
        std::vector<uint8_t> out = bytes;
        auto it = std::search(out.begin(), out.end(), saved.begin(), saved.end());
        EXPECT_NE(it, out.end());
        const size_t at = size_t(it - out.begin()) - 2;
        out.erase(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(at + 2 + saved.size() + 1));
        std::vector<uint8_t> text = {uint8_t((name.size() + 1) & 0xFF), uint8_t((name.size() + 1) >> 8)};
        text.insert(text.end(), name.begin(), name.end());
        text.push_back(0);
        out.insert(out.begin() + std::ptrdiff_t(at), text.begin(), text.end());
        return out;
    };
    struct Case
    {
        std::string name;
        uint32_t templates; // after the load
    };
    const std::string outside = "/tmp/elsewhere/saved.veskvs";
    const Case cases[] = {
        {saved, 2},
        {"scripts:ConfLogic\\saved.veskvs", 2},
        {outside, 1},
        {(m_Dir / "Scripts").string() + "/../../saved.veskvs", 1},
        {"scripts:..\\saved.veskvs", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Log->lines.clear();
        ConferentionAnalyzer other(manager.get());
        ASSERT_TRUE(other.Initialize());
        Register(save);
        test::MemoryLoad in(withName(c.name));
        EXPECT_TRUE(other.Load(&in)); // a name refused costs its template, not the game
        EXPECT_EQ(other.GetNumTemplates(), c.templates);
        if (c.templates == 1)
        {
            EXPECT_TRUE(Logged("WARNING: Can't load conference logic file: " + c.name));
        }
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
