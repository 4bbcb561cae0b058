// The investigate-body task on real guards of a waypoint level: the first state and the whole
// run against golden transcripts, the arrival point's three kinds, the look range, a body hidden
// while the guard looks, the second guard who only looks around, the comrade that is not an
// investigation, the strong visit, the clinic variant and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/tests/AI_BodyAlertFixture.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai::bodytest
{
namespace
{

using Tb = TaskInvestigateBody;
using Changes = std::vector<std::pair<float, std::string>>;

// The states match in order, each change within a think interval and a step of its golden time.
void ExpectTranscript(const Changes& got, const Changes& golden)
{
    ASSERT_EQ(got.size(), golden.size()) << "the changes: " << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(got[i].second, golden[i].second) << "change " << i;
        EXPECT_NEAR(got[i].first, golden[i].first, 0.3f) << got[i].second;
    }
}

class InvestigateBodyTest : public BodyAlertWorld
{
protected:
    void SetUp() override
    {
        BodyAlertWorld::SetUp();
        // One standable area round the body at the origin, the guards' posts inside it.
        WayPoints({{0, 0, 0}, {60, 0, 0}}, 40.0f);
    }
    Tb* StartOn(Actor* guard, Object* corpse, const utility::VariantTableParams* params = nullptr)
    {
        Remember(guard, MEMORY_STRANGE_BODY, corpse);
        Start(guard, body, params);
        return TaskOf<Tb>(guard);
    }
    // The guard stands where his path ended, and the NPC says so.
    static void Arrive(Actor* guard, const Vector3& at)
    {
        Place(guard, at);
        guard->GetCurrentTask()->OnPathComplete();
    }
};

TEST_F(InvestigateBodyTest, TheFirstStateComesFromTheMemoryAndTheDistance)
{
    struct Case
    {
        const char* what;
        float distance;
        bool sawItFall;
        bool clinic;
        const char* first;
    };
    const Case cases[] = {
        {"far off", 40.0f, false, false, "STATE_ARRIVE_BODY"},
        {"beside it", 5.0f, false, false, "STATE_LOOK_BODY"},
        {"at exactly 10", 10.0f, false, false, "STATE_LOOK_AROUND"},
        {"saw it fall, far off", 40.0f, true, false, "STATE_AFRAID"},
        {"saw it fall, beside it", 5.0f, true, false, "STATE_AFRAID"},
        {"clinic, beside it", 3.0f, false, true, "STATE_CLINIC_BODY"},
        // The clinic state itself sends a guard too far away to look round.
        {"clinic, far off", 40.0f, false, true, "STATE_LOOK_AROUND"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Object* corpse = Body({0, 0, 0}, {0, 0, 0});
        Actor* guard = Guard({c.distance, 0, 0});
        if (c.sawItFall)
            Remember(guard, MEMORY_SEE_BODY, corpse);
        utility::VariantTableParams params;
        params.Set("Clinic body", utility::Variant::MakeBool(c.clinic));
        Tb* task = StartOn(guard, corpse, &params);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->GetBody(), corpse);
        EXPECT_STREQ(task->GetCurrentStateName(), c.first);
        guard->GetTaskSchedule()->Clear();
    }
}

TEST_F(InvestigateBodyTest, WithoutAStrangeBodyTheTaskFails)
{
    Actor* guard = Guard({5, 0, 0});
    // The body register serves the clinic variant only.
    Remember(guard, MEMORY_BODY, Body({0, 0, 0}, {0, 0, 0}));
    EXPECT_NE(Start(guard, body), nullptr);
    EXPECT_EQ(Ended(guard), 1);
}

// The whole run, state by state, as the guard thinks every quarter of a second.
TEST_F(InvestigateBodyTest, GoldenTranscripts)
{
    {
        SCOPED_TRACE("seen falling: fright, then the run, the look and the look round");
        Object* corpse = Body({0, 0, 0}, {0, 0, 0});
        Actor* guard = Guard({40, 0, 0});
        Remember(guard, MEMORY_SEE_BODY, corpse);
        Tb* task = StartOn(guard, corpse);
        ASSERT_NE(task, nullptr);
        EXPECT_STREQ(task->GetCurrentStateName(), "STATE_AFRAID");
        ExpectTranscript(Transcript(guard, 1.0f), Changes{{0.05f, "STATE_IDLE"}, {0.3f, "STATE_ARRIVE_BODY"}});
        EXPECT_EQ(task->QueryCommand("arrive_to_body", 0, 0), 1);
        EXPECT_FALSE(task->CanGoAside(nullptr));
        Arrive(guard, {5, 0, 0});
        EXPECT_STREQ(task->GetCurrentStateName(), "STATE_LOOK_BODY");
        EXPECT_EQ(task->QueryCommand("LOOK_BODY", 0, 0), 1);
        // 8 s of looking (the first think after them), then 10 s of looking round.
        ExpectTranscript(Transcript(guard, 20.0f), Changes{{8.05f, "STATE_LOOK_AROUND"}, {18.1f, "(ended 0)"}});
        EXPECT_TRUE(Holds(guard, MEMORY_INVESTIGATED_BODY, corpse));
        EXPECT_NE(corpse->GetDeadBodyObject()->flags & Tb::BODY_LOOKED_AT, 0u);
    }
    {
        SCOPED_TRACE("at alarm the look round lasts 5 s");
        Object* corpse = Body({0, 0, 0}, {0, 0, 0});
        Actor* guard = Guard({10, 0, 0});
        guard->SetAttentionLevel(ATTENTION_ALARM);
        Tb* task = StartOn(guard, corpse);
        ASSERT_NE(task, nullptr);
        EXPECT_STREQ(task->GetCurrentStateName(), "STATE_LOOK_AROUND");
        ExpectTranscript(Transcript(guard, 6.0f), Changes{{5.05f, "(ended 0)"}});
    }
}

TEST_F(InvestigateBodyTest, TheArrivalPointHasThreeKinds)
{
    // A body lying along x: the two points 4.25 beside its axis; the nearer one to the guard first.
    Object* lying = Body({0, 0, 0}, {6, 0, 0});
    Object* curled = Body({0, 0, 30}, {0, 0, 31});
    struct Case
    {
        const char* what;
        Object* corpse;
        Vector3 guardAt;
        bool comradeOnTheWay;
        int32_t kind;
        Vector3 point; // checked unless the kind is 1 with a field's choice
    };
    const Case cases[] = {
        {"a curled body: the reachable point", curled, {30, 0, 30}, false, 0, {0, 4, 30}},
        {"a lying body, guard on the +z side", lying, {0, 0, 40}, false, 2, {0, 4, 4.25f}},
        {"a lying body, guard on the -z side", lying, {0, 0, -40}, false, 2, {0, 4, -4.25f}},
        {"a comrade runs there, same room, 30 off: stay", lying, {0, 0, 30}, true, 1, {0, 0, 30}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor* guard = Guard(c.guardAt);
        Actor* comrade = nullptr;
        if (c.comradeOnTheWay)
        {
            comrade = Guard({-40, 0, 0});
            ASSERT_NE(StartOn(comrade, c.corpse), nullptr);
            ASSERT_EQ(TaskOf<Tb>(comrade)->GetFlags() & Tb::F_ARRIVE_TO_BODY, uint32_t(Tb::F_ARRIVE_TO_BODY));
            Squad({guard, comrade});
        }
        Tb* task = StartOn(guard, c.corpse);
        ASSERT_NE(task, nullptr);
        Vector3 point;
        int32_t kind = -1;
        ASSERT_TRUE(task->ChooseArrivalPoint(c.corpse->GetPositionRef() + Vector3(0, 4, 0), &point, &kind));
        EXPECT_EQ(kind, c.kind);
        EXPECT_NEAR(point.x, c.point.x, 1e-4f);
        EXPECT_NEAR(point.y, c.point.y, 1e-4f);
        EXPECT_NEAR(point.z, c.point.z, 1e-4f);
        guard->GetTaskSchedule()->Clear();
        guard->GetTacticalData()->Clear();
        if (comrade != nullptr)
        {
            comrade->GetTaskSchedule()->Clear();
            comrade->GetTacticalData()->Clear();
        }
    }
    // Far from the body with a comrade at it: a point chosen round the body within the radius.
    Actor* guard = Guard({0, 0, 120});
    Actor* comrade = Guard({-40, 0, 0});
    ASSERT_NE(StartOn(comrade, lying), nullptr);
    Squad({guard, comrade});
    Tb* task = StartOn(guard, lying);
    ASSERT_NE(task, nullptr);
    Vector3 point;
    int32_t kind = -1;
    ASSERT_TRUE(task->ChooseArrivalPoint({0, 4, 0}, &point, &kind));
    EXPECT_EQ(kind, 1);
    EXPECT_LE(std::hypot(point.x, point.z), 60.0f);
    // Off the waypoints there is no point at all.
    EXPECT_FALSE(task->ChooseArrivalPoint({900, 4, 900}, &point, &kind));
    EXPECT_EQ(kind, -1);
}

// A squad member whose current task holds the investigation's register is read as an
// investigation only when his task really is one of this declaration's class.
TEST_F(InvestigateBodyTest, AComradeCountsAtTheBodyOnlyWhenHisTaskIsAnInvestigationOfIt)
{
    Object* corpse = Body({0, 0, 0}, {6, 0, 0});
    Object* elsewhere = Body({50, 0, 0}, {50, 0, 0});
    struct Case
    {
        const char* what;
        TaskDeclaration* comradeTask;
        Object* comradeBody;
        bool attended;
    };
    const Case cases[] = {
        {"an investigation on the way to the same body", &body, corpse, true},
        {"an investigation of another body", &body, elsewhere, false},
        {"another class of task in the same register", &other, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Actor* comrade = Guard({-40, 0, 0});
        if (c.comradeBody != nullptr)
            Remember(comrade, MEMORY_STRANGE_BODY, c.comradeBody);
        Start(comrade, *c.comradeTask);
        ASSERT_NE(comrade->GetCurrentTask(), nullptr);
        Actor* guard = Guard({0, 0, 40});
        Squad({guard, comrade});
        Tb* task = StartOn(guard, corpse);
        ASSERT_NE(task, nullptr);
        ASSERT_TRUE(guard->HasSameCurrentTask(comrade));
        EXPECT_EQ(task->IsBodyAttended(), c.attended);
        Vector3 point;
        int32_t kind = -1;
        ASSERT_TRUE(task->ChooseArrivalPoint({0, 4, 0}, &point, &kind));
        EXPECT_EQ(kind, c.attended ? 1 : 2);
        guard->GetTaskSchedule()->Clear();
        comrade->GetTaskSchedule()->Clear();
        guard->GetTacticalData()->Clear();
        comrade->GetTacticalData()->Clear();
    }
}

// At exactly the look range the guard only speaks; beyond it he looks round instead. From the
// side of the body the range is 15.1.
TEST_F(InvestigateBodyTest, TheLookRangeIsInclusiveAndWiderFromTheSide)
{
    struct Case
    {
        const char* what;
        bool fromTheSide;
        float distance;
        const char* state;
        int32_t animated;
    };
    const Case cases[] = {
        {"9.5", false, 9.5f, "STATE_LOOK_BODY", 1},
        {"10", false, 10.0f, "STATE_LOOK_BODY", 0},
        {"10.5", false, 10.5f, "STATE_LOOK_AROUND", 0},
        {"side 15.1", true, 15.1f, "STATE_LOOK_BODY", 0},
        {"side 15.2", true, 15.2f, "STATE_LOOK_AROUND", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A body lying along x is looked at from beside its axis; a curled one from anywhere.
        Object* corpse = Body({0, 0, 0}, c.fromTheSide ? Vector3(6, 0, 0) : Vector3(0, 0, 0));
        Actor* guard = Guard({0, 0, 40});
        Tb* task = StartOn(guard, corpse);
        ASSERT_NE(task, nullptr);
        ASSERT_STREQ(task->GetCurrentStateName(), "STATE_ARRIVE_BODY");
        ASSERT_EQ((task->GetFlags() & Tb::F_SIDE_VIEW) != 0, c.fromTheSide);
        Place(guard, {0, 0, c.distance});
        task->ChangeState("STATE_LOOK_BODY", 0.0f);
        EXPECT_STREQ(task->GetCurrentStateName(), c.state);
        EXPECT_EQ(task->QueryCommand("LOOK_BODY", 0, 0), c.animated);
        guard->GetTaskSchedule()->Clear();
    }
}

TEST_F(InvestigateBodyTest, AHiddenBodyIsForgottenAndEndsTheClinic)
{
    struct Case
    {
        const char* what;
        bool hidden;
        bool investigated;
    };
    for (const Case& c : {Case{"left lying", false, true}, Case{"hidden while he looks", true, false}})
    {
        SCOPED_TRACE(c.what);
        Object* corpse = Body({0, 0, 0}, {0, 0, 0});
        Actor* guard = Guard({5, 0, 0});
        Tb* task = StartOn(guard, corpse);
        ASSERT_NE(task, nullptr);
        ASSERT_STREQ(task->GetCurrentStateName(), "STATE_LOOK_BODY");
        if (c.hidden)
            corpse->GetDeadBodyObject()->flags |= Tb::BODY_HIDDEN;
        // A body hidden by then sends the guard straight to looking round.
        task->ChangeState("STATE_LOOK_BODY", 0.0f);
        EXPECT_STREQ(task->GetCurrentStateName(), c.hidden ? "STATE_LOOK_AROUND" : "STATE_LOOK_BODY");
        guard->GetTaskSchedule()->StopCurrentTask(0);
        guard->GetTaskSchedule()->ChangeTasks();
        EXPECT_EQ(Holds(guard, MEMORY_INVESTIGATED_BODY, corpse), c.investigated);
        EXPECT_FALSE(Holds(guard, MEMORY_STRANGE_BODY, corpse));
    }
    // The clinic: the examination lasts until the body is hidden, then the task fails.
    Object* corpse = Body({0, 0, 0}, {0, 0, 0});
    Actor* guard = Guard({3, 0, 0});
    utility::VariantTableParams params;
    params.Set("Clinic body", utility::Variant::MakeBool(true));
    Tb* task = StartOn(guard, corpse, &params);
    ASSERT_NE(task, nullptr);
    ASSERT_STREQ(task->GetCurrentStateName(), "STATE_CLINIC_BODY");
    EXPECT_FALSE(task->CanGoAside(nullptr));
    const float limit = task->GetClinicTimer().GetLimit();
    EXPECT_GE(limit, 5.0f);
    EXPECT_LE(limit, 9.0f);
    EXPECT_TRUE(Transcript(guard, 30.0f).empty());
    EXPECT_NE(task->GetFlags() & Tb::F_CLINIC_EVENT_SENT, 0u);
    corpse->GetDeadBodyObject()->flags |= Tb::BODY_HIDDEN;
    ExpectTranscript(Transcript(guard, 0.5f), Changes{{0.3f, "(ended 1)"}});
}

// The first guard's look leaves the mark on the body; a second guard who learns of it on his way
// only looks round when he gets there.
TEST_F(InvestigateBodyTest, TheSecondGuardOnlyLooksAround)
{
    for (bool marked : {false, true})
    {
        SCOPED_TRACE(marked ? "marked by the first guard" : "nobody looked yet");
        Object* corpse = Body({0, 0, 0}, {0, 0, 0});
        Actor* second = Guard({40, 0, 0});
        Tb* task = StartOn(second, corpse);
        ASSERT_NE(task, nullptr);
        ASSERT_STREQ(task->GetCurrentStateName(), "STATE_ARRIVE_BODY");
        if (marked)
        {
            Actor* first = Guard({4, 0, 0});
            ASSERT_NE(StartOn(first, corpse), nullptr);
            ASSERT_STREQ(StateOf(first), "STATE_LOOK_BODY");
            Transcript(first, 8.5f);
            ASSERT_NE(corpse->GetDeadBodyObject()->flags & Tb::BODY_LOOKED_AT, 0u);
            // What the first guard knows reaches the second.
            Remember(second, MEMORY_INVESTIGATED_BODY, corpse);
        }
        EXPECT_EQ((task->GetFlags() & Tb::F_BODY_EXAMINED) != 0, marked);
        Arrive(second, {5, 0, 0});
        EXPECT_STREQ(task->GetCurrentStateName(), marked ? "STATE_LOOK_AROUND" : "STATE_LOOK_BODY");
        second->GetTaskSchedule()->Clear();
    }
}

TEST_F(InvestigateBodyTest, AStrongVisitLeavesTheBodyUnmarked)
{
    for (bool strong : {false, true})
    {
        SCOPED_TRACE(strong ? "strong visit" : "plain visit");
        Object* corpse = Body({0, 0, 0}, {0, 0, 0});
        Actor* guard = Guard({5, 0, 0});
        Tb* task = StartOn(guard, corpse);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->TaskCommand(strong ? "Strong_Visit_Body" : "visit_body", "", ""), strong);
        guard->GetTaskSchedule()->StopCurrentTask(0);
        guard->GetTaskSchedule()->ChangeTasks();
        EXPECT_EQ(Holds(guard, MEMORY_INVESTIGATED_BODY, corpse), !strong);
    }
}

TEST_F(InvestigateBodyTest, TheRecordBringsBackTheBodyTheFlagsAndTheState)
{
    Object* corpse = Body({0, 0, 0}, {6, 0, 0});
    Actor* guard = Guard({0, 0, 40});
    Tb* task = StartOn(guard, corpse);
    ASSERT_NE(task, nullptr);
    task->TaskCommand("strong_visit_body", "", "");
    test::SerialSave save;
    const std::vector<uint8_t> bytes = SaveSchedule(guard, save);
    ::Vesk::test::WriteFuzzSeed("ai_body_records", "00-arriving-at-a-body", bytes);

    Actor* again = Guard({0, 0, 40});
    ASSERT_TRUE(LoadSchedule(again, save, bytes));
    Tb* loaded = TaskOf<Tb>(again);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetBody(), corpse);
    EXPECT_EQ(loaded->GetFlags(), task->GetFlags());
    EXPECT_EQ(loaded->GetState(), int32_t(Tb::STATE_ARRIVE_BODY));
    // After the state task's layer the task's items come in their kinds: the body as an object
    // reference, the spare timer, the flags, the spare word and the clinic timer with its limit.
    {
        test::SerialSave own;
        ASSERT_TRUE(task->Save(&own));
        ILoad::ClearPointers();
        for (const auto& [object, id] : own.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        IBaseTaskData* made = NewTaskInvestigateBody(guard, &body);
        auto* reader = dynamic_cast<Tb*>(made);
        ASSERT_NE(reader, nullptr);
        test::MemoryLoad load(own.bytes);
        utility::Timer::ResetConnectedTimers();
        ASSERT_TRUE(reader->StateTask::Load(&load));
        utility::SerializerEx pass(manager.get());
        ASSERT_TRUE(pass.Begin(&load, nullptr, 0x1000, 0));
        Object* named = nullptr;
        utility::ObjectItem item{&named};
        utility::Timer spare;
        uint32_t flags = 0;
        uint32_t word = 1;
        utility::LimitedTimer clinic;
        pass.Load(item);
        pass.Load(spare);
        pass.Load(flags);
        pass.Load(word);
        pass.Load(clinic);
        utility::Timer::SyncConnectedTimers();
        EXPECT_FALSE(pass.HasError());
        EXPECT_TRUE(load.IsChunkEnd());
        EXPECT_EQ(named, corpse);
        EXPECT_EQ(flags, task->GetFlags());
        EXPECT_EQ(word, 0u);
        made->DeleteThis();
    }
    // A record cut short does not load.
    for (size_t cut : {bytes.size() - 1, bytes.size() / 2})
    {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(LoadSchedule(again, save, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))));
    }
}

} // namespace
} // namespace Vesk::kavrel::ai::bodytest
