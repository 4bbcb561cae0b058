// The animation task on a real guard of a started level AI: its start parameters, the turn to a
// body position before the animation (within 0.1 rad), the ends by the animation, by the time
// limit and by the attention, targets that go away, and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/tasks/routine/AI_TaskAnimation.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/tests/AI_ActorScriptFixture.h"
// After the fixture: its own test namespace comes with it.
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

using utility::Variant;
using Params = std::map<std::string, Variant>;
using T = TaskAnimation;

// Tests the task in two ways: Made only creates it and reads its parameters, while Start pushes it
// on the guard's schedule, so that its updates, events and policies act on a live actor. Started
// tasks are driven by hand: Advance moves the AI clock and updates the task, callbacks are called
// directly, and Running steps the guard before it tells whether the task is still current. Facing
// sets an exact heading, from which the turning test takes its angles. The guard and the
// declaration are shared through the fixture, so schedules are cleared before a new start and
// before the declaration goes.
struct Facing : Actor
{
    // The guard faces the heading (0 is -Z, pi/2 is -X).
    static void Set(Actor* actor, float heading)
    {
        // Naming the member through Facing yields a pointer to a member of Actor, which C++
        // permits for a protected member where actor->m_Direction would be refused. Heading pi
        // gives (0, 0, 1), straight along +Z.
        actor->*(&Facing::m_Direction) = Vector3(-std::sin(heading), 0.0f, -std::cos(heading));
        // Direction and angle are written together so that code reading either one sees the same
        // heading.
        actor->*(&Facing::m_Angle) = heading;
    }
};

// The task's name in the schedule's record (the fuzz target's names).
struct SeedNames : ITaskFactory
{
    // Saving needs just the name below; with a null here this factory cannot bring a task back
    // from a record.
    IBaseTaskData* CreateTask(int32_t) override { return nullptr; }
    const char* GetTaskName(int32_t) override { return "TASK_ANIMATION"; }
    int32_t GetTaskReg(const char*) override { return 0; }
};

// Owns the declaration that its tasks are created with, and the load buffer when nobody had set
// one up before. The guard is borrowed from the base fixture's level.
class TaskAnimationTest : public testkit::ActorScriptTest
{
protected:
    void SetUp() override
    {
        // Remembered so that TearDown disposes of the buffer only when this fixture initialised
        // it.
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        // Has to run before the lines below, which use the guards and the player of the started
        // level.
        ActorScriptTest::SetUp();
        m_Declaration = TaskDeclaration::New();
        m_Declaration->m_Name.Assign("TASK_ANIMATION");
        m_Declaration->m_InternalTask = INT_TASK_ANIMATION;
        m_Declaration->m_TaskReg = 0;
        // The same procedure that Start and Made call directly, so a task made through the
        // declaration is of the same kind.
        m_Declaration->m_CreateTaskProc = &NewTaskAnimation;
        m_Guard = m_Guards[0];
        // Drops whatever the level start may have scheduled, so that the tested task does not
        // share the guard with another.
        m_Guard->GetTaskSchedule()->Clear();
        testkit::ActorAccess::Place(m_Guard, {0.0f, 0.0f, 0.0f}, -1);
        // Heading 0 looks along -Z, which puts a point at +Z exactly behind the guard.
        Facing::Set(m_Guard, 0.0f);
        // Without this id the parameter BodyTargetActorUID = "PLYR" would not lead to m_Player.
        m_Player->SetUniqueId(0x504C5952u); // "PLYR", as the level names its player
    }
    void TearDown() override
    {
        // Tasks were created with a pointer to the declaration, so they have to go before it is
        // destroyed.
        for (Actor* guard : m_Guards)
            if (guard != nullptr)
                guard->GetTaskSchedule()->Clear();
        TaskDeclaration::Destroy(m_Declaration);
        // The record test registers addresses of this level's objects; they must not stay
        // registered once the level is torn down.
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    static utility::VariantTableParams Table(const Params& values)
    {
        utility::VariantTableParams params;
        // A string Variant keeps only the pointer, so the texts must outlive the reading; the
        // tests pass literals. The map hands the values over sorted by name, not in the order a
        // test wrote them.
        for (const auto& [name, value] : values)
            params.Set(name.c_str(), value);
        return params;
    }
    // Gives the running task, or null when the push is refused or the guard's current task is of
    // another class. Each call empties the schedule first, so tests take the pointer anew and drop
    // the earlier one.
    TaskAnimation* Start(const Params& values)
    {
        m_Guard->GetTaskSchedule()->Clear();
        const utility::VariantTableParams params = Table(values);
        IBaseTaskData* made = NewTaskAnimation(m_Guard, m_Declaration);
        EXPECT_NE(made, nullptr);
        if (m_Guard->PushTask(made, &params) != made)
            return nullptr;
        // The push alone is not enough: the guard's step makes the task current.
        m_Guard->PostStep();
        return dynamic_cast<TaskAnimation*>(m_Guard->GetCurrentTask());
    }
    // Not a plain query: the step lets a requested end take effect before the current task is
    // looked at. The pointer is only compared, never followed, so asking about a task that has
    // ended is allowed.
    bool Running(const TaskAnimation* task)
    {
        m_Guard->PostStep();
        return m_Guard->GetCurrentTask() == task;
    }
    // Updates this one task and not the guard, so nothing else moves between two checks. An end
    // requested by the update shows only at the next Running.
    void Advance(float seconds, TaskAnimation* task)
    {
        SetAITime(GetAITime() + seconds);
        task->Update();
    }
    // The task is never pushed, so it sets no policies and nothing else frees it; the deleter goes
    // through DeleteThis. The parameter table ends with this call, and the checks see what the
    // task took from it.
    std::unique_ptr<TaskAnimation, void (*)(TaskAnimation*)> Made(const Params& values)
    {
        std::unique_ptr<TaskAnimation, void (*)(TaskAnimation*)> task(
            static_cast<TaskAnimation*>(NewTaskAnimation(m_Guard, m_Declaration)),
            [](TaskAnimation* t) { t->DeleteThis(); });
        const utility::VariantTableParams params = Table(values);
        EXPECT_TRUE(task->ReadParams(&params));
        return task;
    }

    TaskDeclaration* m_Declaration = nullptr;
    Actor* m_Guard = nullptr;
    bool m_OwnLoadBuffer = false;
};

TEST_F(TaskAnimationTest, StartParametersGiveTheOptions)
{
    struct Case
    {
        const char* what;
        Params params;
        uint32_t options;
        // -1 means no limit; 0 is a real limit and sets O_TIME_LIMIT.
        float timeLimit;
    };
    // The mask starts from O_STOP_ON_FINISH_ANIMATION, and only a real bool false removes it: an
    // int 0 leaves it set, just as an int 1 does not set ActualOnly. Unusable values count as not
    // given: a limit of -2 reads back as -1 without its bit, and a NaN point sets no bit.
    const Case cases[] = {
        {"none", {}, T::O_STOP_ON_FINISH_ANIMATION, -1.0f},
        {"bools true",
         {{"ActualOnly", Variant::MakeBool(true)},
          {"CanGoAside", Variant::MakeBool(true)},
          {"StopOnChangeAttention", Variant::MakeBool(true)},
          {"LockSynchronization", Variant::MakeBool(true)}},
         T::O_STOP_ON_FINISH_ANIMATION | T::O_ACTUAL_ONLY | T::O_CAN_GO_ASIDE | T::O_STOP_ON_CHANGE_ATTENTION |
             T::O_LOCK_SYNCHRONIZATION,
         -1.0f},
        {"a bool of another type is false", {{"ActualOnly", Variant::MakeInt(1)}}, T::O_STOP_ON_FINISH_ANIMATION, -1.0f},
        {"StopOnFinishAnimation false", {{"StopOnFinishAnimation", Variant::MakeBool(false)}}, 0u, -1.0f},
        {"StopOnFinishAnimation of another type", {{"StopOnFinishAnimation", Variant::MakeInt(0)}},
         T::O_STOP_ON_FINISH_ANIMATION, -1.0f},
        {"HeadPos exactly zero is not given", {{"HeadPos", Variant::MakeVector3({0.0f, 0.0f, 0.0f})}},
         T::O_STOP_ON_FINISH_ANIMATION, -1.0f},
        {"HeadPos and BodyPos", {{"HeadPos", Variant::MakeVector3({0.0f, 1.0f, 0.0f})},
                                 {"BodyPos", Variant::MakeVector3({0.0f, 0.0f, 3.0f})}},
         T::O_STOP_ON_FINISH_ANIMATION | T::O_HEAD_POSITION | T::O_BODY_POSITION, -1.0f},
        {"a body point that is not finite", {{"BodyPos", Variant::MakeVector3({NAN, 0.0f, 3.0f})}},
         T::O_STOP_ON_FINISH_ANIMATION, -1.0f},
        {"TimeLimit 0", {{"TimeLimit", Variant::MakeFloat(0.0f)}}, T::O_STOP_ON_FINISH_ANIMATION | T::O_TIME_LIMIT,
         0.0f},
        {"a negative TimeLimit is none", {{"TimeLimit", Variant::MakeFloat(-2.0f)}}, T::O_STOP_ON_FINISH_ANIMATION,
         -1.0f},
        {"targets by id: an actor, the player, nobody",
         {{"HeadTargetActorUID", Variant::MakeString("GRD1")},
          {"BodyTargetActorUID", Variant::MakeString("PLYR")}},
         T::O_STOP_ON_FINISH_ANIMATION | T::O_HEAD_TARGET | T::O_BODY_TARGET, -1.0f},
        {"unknown and empty ids",
         {{"HeadTargetActorUID", Variant::MakeString("NONE")}, {"BodyTargetActorUID", Variant::MakeString("")}},
         T::O_STOP_ON_FINISH_ANIMATION, -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto task = Made(c.params);
        // The whole mask is compared, so a bit set by mistake fails the case as well as a missing
        // one.
        EXPECT_EQ(task->GetOptions(), c.options);
        EXPECT_EQ(task->GetTimeLimit(), c.timeLimit);
    }
    auto byId = Made({{"HeadTargetActorUID", Variant::MakeString("GRD1")},
                      {"BodyTargetActorUID", Variant::MakeString("PLYR")}});
    EXPECT_EQ(byId->GetHeadTarget(), m_Guards[1]);
    EXPECT_EQ(byId->GetBodyTarget(), m_Player);
    // An object in the parameters replaces the target found by its id.
    auto byObject = Made({{"HeadTargetActorUID", Variant::MakeString("GRD1")},
                          {"HeadTarget", Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, m_Guards[2])}});
    EXPECT_EQ(byObject->GetHeadTarget(), m_Guards[2]);
    // ... also an empty one: the task then has no body target at all.
    auto byNull = Made({{"BodyTargetActorUID", Variant::MakeString("GRD1")},
                        {"BodyTarget", Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, nullptr)}});
    EXPECT_EQ(byNull->GetBodyTarget(), nullptr);
    // The option bit goes with the pointer; the id "GRD1" given beside the null object does not
    // bring it back.
    EXPECT_EQ(byNull->GetOptions() & T::O_BODY_TARGET, 0u);
}

// Under any of the four locks the guard turns to another player only when his record of that
// player has bit 0x100 or 0x200; without them always.
TEST_F(TaskAnimationTest, APlayerChangeUnderALockNeedsTheNewPlayersRecord)
{
    // The level start may not have given the guard a record of the player, and the cases below
    // need one to set bits in.
    if (m_Guard->GetEnemyInfo(m_Player->GetIndex()) == nullptr)
        m_Guard->LearnOfJoiningPlayer(m_Player);
    EnemyInformation* info = m_Guard->GetEnemyInfo(m_Player->GetIndex());
    ASSERT_NE(info, nullptr);
    struct Case
    {
        const char* lock;
        uint32_t bits;
        bool allowed;
    };
    // F_SEE_CONTACT alone does not open a lock, while either of the other two bits does; the last
    // row shows that an extra F_SEE_CONTACT does no harm.
    const Case cases[] = {
        {nullptr, 0, true},
        {"LockChangePlayer", 0, false},
        {"LockChangePlayer", EnemyInformation::F_WAS_AT_GUARD_ZONE, true},
        {"HeadLockEnemy", EnemyInformation::F_KNOW_FORM, true},
        {"BodyLockEnemy", EnemyInformation::F_SEE_CONTACT, false},
        {"TestKnowPlayerPosition", EnemyInformation::F_KNOW_FORM | EnemyInformation::F_SEE_CONTACT, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lock != nullptr ? c.lock : "no lock");
        // The cases share one record. Without this, F_KNOW_FORM from the HeadLockEnemy row would
        // still be set in the BodyLockEnemy row and allow a change expected to be refused.
        info->ClearFlags(0xFFFFFFFFu);
        info->SetFlags(c.bits);
        auto task = c.lock != nullptr ? Made({{c.lock, Variant::MakeBool(true)}}) : Made({});
        EXPECT_EQ(task->CheckPlayerChange(m_Player, m_Player), c.allowed);
    }
    info->ClearFlags(0xFFFFFFFFu);
}

TEST_F(TaskAnimationTest, TheAnimationWaitsForTheBodyToTurnWithinATenthOfARadian)
{
    // The point behind the guard (he faces -Z): the heading toward it is pi.
    const float pi = 3.14159265f;
    const Params params = {{"AnimationName", Variant::MakeString("Wave")},
                           {"BodyPos", Variant::MakeVector3({0.0f, 0.0f, 10.0f})}};
    TaskAnimation* task = Start(params);
    ASSERT_NE(task, nullptr);
    // From the origin to (0, 0, 10) the direction is (0, 0, 1), so -cos(heading) = 1 and the
    // heading is pi.
    EXPECT_NEAR(task->BodyAngleTo({0.0f, 0.0f, 10.0f}), pi, 1e-5f);
    EXPECT_FALSE(task->HasOption(T::O_ANIMATION_STARTED));
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    struct Step
    {
        float heading;
        bool started;
    };
    // The last two rows lie 0.005 rad on either side of the limit, so float rounding does not
    // decide them. The starting row comes last because nothing here takes the started option back.
    const Step steps[] = {
        {0.0f, false},        // facing away
        {pi - 0.5f, false},   // half a radian off
        {pi - 0.105f, false}, // just outside
        {pi + 0.095f, true},  // just inside, from the other side
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.heading);
        Facing::Set(m_Guard, s.heading);
        // The angle is checked in the task's update, so a new heading counts only after this.
        Advance(0.1f, task);
        EXPECT_EQ(task->HasOption(T::O_ANIMATION_STARTED), s.started);
    }
    EXPECT_TRUE(Running(task));

    // Without a body position the animation starts at once; without a name it never does.
    TaskAnimation* atOnce = Start({{"AnimationName", Variant::MakeString("Wave")}});
    ASSERT_NE(atOnce, nullptr);
    EXPECT_TRUE(atOnce->HasOption(T::O_ANIMATION_STARTED));
    // Start still returns the task: having no animation to play does not end it.
    TaskAnimation* nameless = Start({});
    ASSERT_NE(nameless, nullptr);
    EXPECT_FALSE(nameless->HasOption(T::O_ANIMATION_STARTED));

    // A body target alone turns the body to it, and the animation starts at once.
    TaskAnimation* toTarget = Start({{"AnimationName", Variant::MakeString("Wave")},
                                     {"BodyTargetActorUID", Variant::MakeString("GRD1")}});
    ASSERT_NE(toTarget, nullptr);
    // A target object gets another policy than a fixed point, and no angle has to be reached
    // first.
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_TURN_OBJECT);
    EXPECT_TRUE(toTarget->HasOption(T::O_ANIMATION_STARTED));
    // A head position wins over a head target; the head lock over both.
    Start({{"HeadTargetActorUID", Variant::MakeString("GRD1")}, {"HeadPos", Variant::MakeVector3({1, 2, 3})}});
    // The policy is read from the guard, which the task set when it started, so the returned
    // pointer is not needed.
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_TARGET);
    Start({{"HeadTargetActorUID", Variant::MakeString("GRD1")}});
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_OBJECT);
    Start({{"HeadTargetActorUID", Variant::MakeString("GRD1")}, {"HeadLockEnemy", Variant::MakeBool(true)}});
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_FROM_ENEMY);
}

TEST_F(TaskAnimationTest, TheTaskEndsWithTheAnimationOrItsTimeLimit)
{
    struct Case
    {
        const char* what;
        Params params;
        bool over;   // the end of the animation ends the task
        bool broken; // its breaking off ends it
    };
    // In the last row the point lies behind the guard, so the animation is still held back: a
    // reported end is ignored there, but a break still ends the task.
    const Case cases[] = {
        {"defaults", {{"AnimationName", Variant::MakeString("Wave")}}, true, true},
        {"StopOnFinishAnimation false",
         {{"AnimationName", Variant::MakeString("Wave")}, {"StopOnFinishAnimation", Variant::MakeBool(false)}},
         false,
         false},
        // An animation that was never started does not end the task by its end.
        {"not started yet",
         {{"AnimationName", Variant::MakeString("Wave")}, {"BodyPos", Variant::MakeVector3({0, 0, 10})}},
         false,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TaskAnimation* task = Start(c.params);
        ASSERT_NE(task, nullptr);
        task->OnCustomAnimationOver();
        EXPECT_EQ(Running(task), !c.over);
        // A fresh task for the break, since the reported end may have finished the first one.
        task = Start(c.params);
        task->OnCustomAnimationBreak();
        EXPECT_EQ(Running(task), !c.broken);
    }

    // A limit of 5 s ends the task after 5 s of running, whatever the animation does.
    TaskAnimation* task = Start({{"AnimationName", Variant::MakeString("Wave")},
                                 {"StopOnFinishAnimation", Variant::MakeBool(false)},
                                 {"TimeLimit", Variant::MakeFloat(5.0f)}});
    ASSERT_NE(task, nullptr);
    task->OnCustomAnimationOver();
    // 49 steps of 0.1 s make 4.9 s, and the 0.2 s below brings 5.1 s. Both stay 0.1 s away from
    // the limit, so the rounding of the summed steps does not matter.
    for (int i = 0; i < 49; ++i)
        Advance(0.1f, task);
    EXPECT_TRUE(Running(task)) << "4.9 s";
    Advance(0.2f, task);
    EXPECT_FALSE(Running(task)) << "5.1 s";

    // The attention ends it only when told so.
    for (bool stop : {false, true})
    {
        task = Start({{"StopOnChangeAttention", Variant::MakeBool(stop)}});
        task->OnAttentionChanged();
        EXPECT_EQ(Running(task), !stop);
    }
    // The wait a synchronised task puts the actor in lasts while the task runs, and no longer.
    task = Start({{"LockSynchronization", Variant::MakeBool(true)}});
    // The flag belongs to the actor, not the task, so a task that left it set would keep the guard
    // waiting after its end.
    EXPECT_NE(m_Guard->GetActorFlags() & Actor::F_WAITING, 0u);
    task->Stop();
    EXPECT_EQ(m_Guard->GetActorFlags() & Actor::F_WAITING, 0u);
    // A pause of an "ActualOnly" task fails it.
    task = Start({{"ActualOnly", Variant::MakeBool(true)}});
    task->Pause();
    EXPECT_FALSE(Running(task));
}

TEST_F(TaskAnimationTest, ATargetThatGoesAwayIsForgotten)
{
    TaskAnimation* task = Start({{"HeadTargetActorUID", Variant::MakeString("GRD1")},
                                 {"BodyTargetActorUID", Variant::MakeString("GRD2")}});
    ASSERT_NE(task, nullptr);
    const Variant head = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, m_Guards[1]);
    // Another kind of event leaves it.
    task->OnEvent(1, head, Variant());
    EXPECT_EQ(task->GetHeadTarget(), m_Guards[1]);
    // Kind 0 with the same object is the one that makes the task let go of it.
    task->OnEvent(0, head, Variant());
    EXPECT_EQ(task->GetHeadTarget(), nullptr);
    // Pointer, option and head policy go together; a policy left on the object would still aim the
    // guard at something gone.
    EXPECT_FALSE(task->HasOption(T::O_HEAD_TARGET));
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::HEAD_POLICY), BaseNPC::HEAD_POLICY_DEFAULT);
    EXPECT_EQ(task->GetBodyTarget(), m_Guards[2]);
    // The body target is matched by the object itself, whether the event types it as OBJECT or as
    // ACTOR.
    task->OnEvent(0, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, m_Guards[2]), Variant());
    EXPECT_EQ(task->GetBodyTarget(), nullptr);
    EXPECT_EQ(m_Guard->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_STANDING);
    EXPECT_TRUE(Running(task));
}

TEST_F(TaskAnimationTest, TheRecordKeepsTargetsPointsAndOptions)
{
    TaskAnimation* task = Start({{"AnimationName", Variant::MakeString("Wave")},
                                 {"HeadTargetActorUID", Variant::MakeString("GRD1")},
                                 {"BodyPos", Variant::MakeVector3({0.0f, 0.0f, 10.0f})},
                                 {"HeadPos", Variant::MakeVector3({1.0f, 2.0f, 3.0f})},
                                 {"TimeLimit", Variant::MakeFloat(7.0f)}});
    ASSERT_NE(task, nullptr);
    test::SerialSave save;
    ASSERT_TRUE(task->Save(&save));
    // The whole schedule is saved only for the fuzz seed; the loading below uses the record of the
    // single task.
    test::SerialSave schedule;
    // The fuzz target names the entry's task as the schedule's record does.
    SeedNames names;
    ASSERT_TRUE(m_Guard->GetTaskSchedule()->Save(&schedule, m_Manager.get(), &names));
    ::Vesk::test::WriteFuzzSeed("ai_anchor_task_records", "animation-turning", schedule.bytes);

    // Loads a record into a fresh, unpushed task and returns null when the load fails. The record
    // refers to objects by id, so the ids given out by the save are first registered with the
    // addresses of the live objects.
    auto LoadInto = [&](const std::vector<uint8_t>& bytes)
    {
        // Pointers of an earlier load are dropped first, so each load resolves its ids against
        // this save alone.
        ILoad::ClearPointers();
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(const_cast<void*>(object), id);
        std::unique_ptr<TaskAnimation, void (*)(TaskAnimation*)> fresh(
            static_cast<TaskAnimation*>(NewTaskAnimation(m_Guard, m_Declaration)),
            [](TaskAnimation* t) { t->DeleteThis(); });
        test::MemoryLoad load(bytes);
        // Reset and sync enclose the load, and the sync comes before the result is looked at, so a
        // failed load is closed off too.
        utility::Timer::ResetConnectedTimers();
        const bool ok = fresh->Load(&load);
        utility::Timer::SyncConnectedTimers();
        if (!ok)
            fresh.reset();
        return fresh;
    };
    auto loaded = LoadInto(save.bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetOptions(), task->GetOptions());
    // The id in the record led back to the same live guard, not to a copy.
    EXPECT_EQ(loaded->GetHeadTarget(), m_Guards[1]);
    EXPECT_EQ(loaded->GetBodyTarget(), nullptr);
    EXPECT_EQ(loaded->GetHeadPosition().z, 3.0f);
    EXPECT_EQ(loaded->GetBodyPosition().z, 10.0f);
    EXPECT_STREQ(loaded->GetAnimationName(), "Wave");
    EXPECT_EQ(loaded->GetTimeLimit(), 7.0f);
    test::SerialSave again;
    ASSERT_TRUE(loaded->Save(&again));
    // Saving the loaded task again must give the same bytes, which also covers saved fields that
    // no getter above reads.
    EXPECT_EQ(again.bytes, save.bytes);
    loaded.reset();
    // One byte, half the record, and all but the last byte; the last cut shows that even a single
    // missing byte at the end is noticed.
    for (size_t cut : {size_t(1), save.bytes.size() / 2, save.bytes.size() - 1})
    {
        SCOPED_TRACE(cut);
        EXPECT_EQ(LoadInto(std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + long(cut))), nullptr);
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
