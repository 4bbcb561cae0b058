// The call-alert task on real guards with the demo's alarm phones: the actor's own phone before a
// nearer one, a phone in use passed over, the search box's limits, the run and use with its end and its retry, the answer
// to "CALL_ALERT", and a task saved while the guard runs to the phone.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/tests/AI_BodyAlertFixture.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

namespace Vesk::kavrel::ai::bodytest
{
namespace
{

namespace ac = anchorchunk;
using Tc = TaskCallAlert;

class CallAlertTest : public BodyAlertWorld
{
protected:
    Tc* StartAlert(Actor* guard)
    {
        Start(guard, alert);
        return TaskOf<Tc>(guard);
    }
};

TEST_F(CallAlertTest, TheOwnPhoneComesBeforeANearerOne)
{
    AlarmPhones({{ac::Code("PH01"), {10, 0, 0}}, {ac::Code("PH02"), {200, 0, 0}}});
    Actor* guard = Guard({0, 0, 0});
    EXPECT_EQ(Tc::FindAlertAnchor(guard), Phone(ac::Code("PH01")));
    guard->SetAlertAnchor(Phone(ac::Code("PH02")));
    Tc* task = StartAlert(guard);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetAlertAnchor(), Phone(ac::Code("PH02")));
    EXPECT_STREQ(task->GetCurrentStateName(), "STATE_IDLE");
}

TEST_F(CallAlertTest, APhoneInUseIsPassedOverForAFreeOne)
{
    AlarmPhones({{ac::Code("PH01"), {10, 0, 0}}, {ac::Code("PH02"), {200, 0, 0}}});
    Actor* guard = Guard({0, 0, 0});
    Anchor* nearer = Phone(ac::Code("PH01"));
    nearer->SetFlags(nearer->GetFlags() | BaseAnchor::F_BINDED);
    EXPECT_EQ(Tc::FindAlertAnchor(guard), Phone(ac::Code("PH02")));
    Anchor* farther = Phone(ac::Code("PH02"));
    farther->SetFlags(farther->GetFlags() | BaseAnchor::F_BINDED);
    EXPECT_EQ(Tc::FindAlertAnchor(guard), nullptr);
    nearer->SetFlags(nearer->GetFlags() & ~uint32_t(BaseAnchor::F_BINDED));
    farther->SetFlags(farther->GetFlags() & ~uint32_t(BaseAnchor::F_BINDED));
}

// "AI_AlertAnchor" names the actor's own phone by its four-character id; an id the level lacks
// warns and leaves him without one, an empty one says nothing.
TEST_F(CallAlertTest, TheActorsOwnPhoneComesFromItsParameter)
{
    AlarmPhones({{ac::Code("PH01"), {10, 0, 0}}, {ac::Code("PH02"), {200, 0, 0}}});
    struct Case
    {
        const char* name;
        const char* expected; // the phone taken, or null
        const char* warning;  // or null
    };
    const Case cases[] = {
        {"PH02", "PH02", nullptr},
        {"PH0", nullptr, "WARNING: there are no alert anchor[PH0 ] for actor "},
        {"PH03", nullptr, "WARNING: there are no alert anchor[PH03] for actor "},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Actor* guard = Guard({0, 0, 0});
        utility::VariantTableParams params;
        params.Set("AI_AlertAnchor", utility::Variant::MakeString(c.name));
        Vesk::test::LogLines lines;
        EXPECT_TRUE(guard->InitializeCustomParams(&params));
        EXPECT_EQ(guard->GetAlertAnchor(), c.expected != nullptr ? Phone(ac::Code(c.expected)) : nullptr);
        EXPECT_EQ(lines.Contains("alert anchor"), c.warning != nullptr);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(lines.Contains(c.warning));
        }
    }
}

// Phones are looked for within 300 across and 50 in height; without one the task fails at once.
TEST_F(CallAlertTest, OnlyPhonesInsideTheSearchBoxCount)
{
    struct Case
    {
        const char* what;
        Vector3 at;
        bool found;
    };
    const Case cases[] = {
        {"299 along x", {299, 0, 0}, true},   {"301 along x", {301, 0, 0}, false},
        {"299 along -z", {0, 0, -299}, true}, {"301 along -z", {0, 0, -301}, false},
        {"49 above", {0, 49, 0}, true},       {"51 above", {0, 51, 0}, false},
        {"51 below", {0, -51, 0}, false},
    };
    // Each case's guard stands 1000 away from the others' phones.
    std::vector<std::pair<uint32_t, Vector3>> phones;
    auto post = [](uint32_t n) { return Vector3(float(n) * 1000.0f - 3000.0f, 0.0f, 0.0f); };
    for (uint32_t n = 0; n < std::size(cases); ++n)
        phones.emplace_back(ac::Code("PA00") + n, post(n) + cases[n].at);
    AlarmPhones(phones);
    for (uint32_t n = 0; n < std::size(cases); ++n)
    {
        const Case& c = cases[n];
        SCOPED_TRACE(c.what);
        const uint32_t id = phones[n].first;
        Actor* guard = Guard(post(n));
        EXPECT_EQ(Tc::FindAlertAnchor(guard), c.found ? Phone(id) : nullptr);
        Tc* task = StartAlert(guard);
        EXPECT_EQ(Ended(guard), c.found ? -1 : 1);
        if (c.found)
        {
            EXPECT_EQ(task->GetAlertAnchor(), Phone(id));
        }
        guard->GetTaskSchedule()->Clear();
    }
}

TEST_F(CallAlertTest, TheGuardRunsToThePhoneUsesItAndEnds)
{
    AlarmPhones({{ac::Code("PH01"), {40, 0, 0}}});
    Actor* guard = Guard({0, 0, 0});
    Tc* task = StartAlert(guard);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->QueryCommand("CALL_ALERT", 0, 0), 1);
    EXPECT_EQ(task->QueryCommand("call_alert", 0, 0), 0);
    EXPECT_EQ(task->QueryCommand("LOOK_BODY", 0, 0), 0);
    Step(guard, 0.05f);
    ASSERT_STREQ(task->GetCurrentStateName(), "STATE_CALL_ALERT");
    // The phone's actions: a run along a path that ends at the phone, then its use.
    ASSERT_GE(task->GetScheduleSize(), 1u);
    EXPECT_TRUE(task->IsAnchorBound(Phone(ac::Code("PH01"))));
    const ActionTask::Action* run = task->GetScheduledAction(0);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->m_Status != nullptr ? run->m_Status->dwPolicy[BaseNPC::MOVE_POLICY] : 0u,
              BaseNPC::MOVE_POLICY_RUN);

    // A failed use: back to STATE_IDLE, and the next think queues the phone again.
    task->OnActionOver(ActionTask::OVER_SCHEDULE, 0, 0);
    EXPECT_STREQ(task->GetCurrentStateName(), "STATE_IDLE");
    EXPECT_EQ(Ended(guard), -1);
    Step(guard, 0.3f);
    EXPECT_STREQ(task->GetCurrentStateName(), "STATE_CALL_ALERT");
    EXPECT_GE(task->GetScheduleSize(), 1u);
    // The use carried out: the task is over, with success.
    task->OnActionOver(ActionTask::OVER_SCHEDULE, 1, 0);
    EXPECT_EQ(Ended(guard), 0);
}

TEST_F(CallAlertTest, ATaskSavedOnTheWayResumesWithItsPhoneAndState)
{
    AlarmPhones({{ac::Code("PH01"), {40, 0, 0}}, {ac::Code("PH02"), {-40, 0, 0}}});
    Actor* guard = Guard({0, 0, 0});
    guard->SetAlertAnchor(Phone(ac::Code("PH02")));
    Tc* task = StartAlert(guard);
    ASSERT_NE(task, nullptr);
    Step(guard, 0.05f);
    ASSERT_STREQ(task->GetCurrentStateName(), "STATE_CALL_ALERT");
    test::SerialSave save;
    const std::vector<uint8_t> bytes = SaveSchedule(guard, save);
    ::Vesk::test::WriteFuzzSeed("ai_body_records", "01-running-to-the-phone", bytes);

    Actor* again = Guard({0, 0, 0});
    ASSERT_TRUE(LoadSchedule(again, save, bytes));
    Tc* loaded = TaskOf<Tc>(again);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetAlertAnchor(), Phone(ac::Code("PH02")));
    EXPECT_EQ(loaded->GetState(), int32_t(Tc::STATE_CALL_ALERT));
    EXPECT_FALSE(LoadSchedule(again, save, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)));
}

} // namespace
} // namespace Vesk::kavrel::ai::bodytest
