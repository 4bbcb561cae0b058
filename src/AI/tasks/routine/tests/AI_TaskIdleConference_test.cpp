// Two idle guards talk with the demo's "default" conference template: they meet at their posts,
// no phrase starts in the first 3 s, the speaker's openers are played until every one was, then
// the masks of all members start over, and after 60 s the speaker's next turn ends the talk for
// both. A fellow member whose current task only looks like the idle task refuses the talk; a
// member's record names its conference, and a slot that no conference uses fails the load.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_Task.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/routine/AI_TaskIdle.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/perception/AI_TaskSpeak.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "World/INode.h"

namespace Vesk::kavrel::ai
{
namespace
{

using Conference = ConferentionAnalyzer::Conference;

struct Facing : Object
{
    static Vector3 Object::*Direction() { return &Facing::m_Direction; }
};
struct ActorRecords : Actor
{
    static const ActorProperties*& Properties(Actor* actor) { return actor->*(&ActorRecords::m_Properties); }
};

// A task of the idle task's declaration and register that is not an idle task.
class LookAlikeTask : public IDifficultTask
{
public:
    using IDifficultTask::IDifficultTask;
    void DeleteThis() override { delete this; }
    bool CanTalk() override { return true; }
    bool IsReadyToTalk() override { return true; }
};

class IdleConferenceTest : public testkit::AIDataTest
{
protected:
    static constexpr float kStep = 0.1f;

    void SetUp() override
    {
        AIDataTest::SetUp();
        SeedRand(7);
        SetAITime(100.0f);
        SetAITimeStep(kStep);
        manager = std::make_unique<Manager>(&factory);
        ASSERT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        analyzer = dynamic_cast<ConferentionAnalyzer*>(GetComponentAt(manager.get(), ConferentionAnalyzer::CLASS_ID));
        ASSERT_NE(analyzer, nullptr);
        ASSERT_TRUE(analyzer->Initialize());
        properties.m_Mask = 0x1;
        properties.m_ConferenceMask = 0x1;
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

    // A relaxed guard at his post facing along the direction, with the guards' conference masks.
    Actor* Guard(const Vector3& at, const Vector3& facing)
    {
        clients.push_back(std::make_unique<BaseCombatActor>());
        BaseCombatActor& client = *clients.back();
        client.m_Template = &templ;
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
        return actor;
    }
    // The idle task that only talks: every other activity is off, the conference interval 0, and
    // the guard speaks from his post.
    TaskIdle* Idle(Actor* actor, const Vector3* keepDirection = nullptr)
    {
        utility::VariantTableParams params;
        if (keepDirection != nullptr)
        {
            params.Set("Don't change speak direction", utility::Variant::MakeBool(true));
            params.Set("$Direction", utility::Variant::MakeVector3(*keepDirection));
        }
        for (const char* off : {"Can Smoke", "Can Patrol Point", "Can idle animation", "Can use anchors",
                                "Return spawn place", "Restore spawn direction", "Idle sounds"})
            params.Set(off, utility::Variant::MakeBool(false));
        params.Set("Can Speak", utility::Variant::MakeBool(true));
        params.Set("Default point as speak point", utility::Variant::MakeBool(true));
        params.Set("Conference interval", utility::Variant::MakeFloat(0.0f));
        params.Set("$Position", utility::Variant::MakeVector3(actor->GetPositionRef()));
        EXPECT_NE(actor->RunTask("TASK_IDLE", &params), nullptr);
        actor->GetTaskSchedule()->ChangeTasks();
        auto* idle = dynamic_cast<TaskIdle*>(actor->GetCurrentTask());
        EXPECT_NE(idle, nullptr);
        return idle;
    }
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
    static TaskSpeak* Speak(TaskIdle* idle)
    {
        TaskSpeak* speak = nullptr;
        idle->GetTaskSpeak(&speak);
        return speak;
    }
    // Steps until both talk; the time they did, or -1.
    float Meet(TaskIdle* ta, TaskIdle* tb)
    {
        for (int i = 0; i < 20; ++i)
        {
            Step({ta, tb});
            if (ta->GetState() == TaskIdle::STATE_CONFERENCE && tb->GetState() == TaskIdle::STATE_CONFERENCE)
                return time;
        }
        return -1.0f;
    }
    // One AI step of the given tasks.
    void Step(const std::vector<TaskIdle*>& tasks)
    {
        time += kStep;
        SetAITime(time);
        for (TaskIdle* t : tasks)
            t->Update();
    }

    ComponentFactory factory;
    std::unique_ptr<Manager> manager;
    ConferentionAnalyzer* analyzer = nullptr;
    BaseActorTemplate templ;
    ActorProperties properties;
    std::vector<std::unique_ptr<BaseCombatActor>> clients;
    float time = 100.0f;
};

TEST_F(IdleConferenceTest, TwoGuardsMeetTalkAfterThreeSecondsStartTheirMasksOverAndEndAfterAMinute)
{
    Actor* a = Guard({0, 0, 0}, {0, 0, 1});
    Actor* b = Guard({0, 0, 4}, {0, 0, -1});
    Group({a, b});
    TaskIdle* ta = Idle(a);
    TaskIdle* tb = Idle(b);
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    ASSERT_NE(ta->GetConferenceTemplate(), nullptr) << "the default template";
    const std::vector<TaskIdle*> both = {ta, tb};
    const ConferentionAnalyzer::Template& templ = *ta->GetConferenceTemplate();

    // The first think finds the conference; both members walk no step (they stand at their
    // points) and talk.
    const float talking = Meet(ta, tb);
    ASSERT_GE(talking, 0.0f) << "the two idle guards did not meet";
    Conference* info = Speak(ta)->GetConference();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Speak(tb)->GetConference(), info);
    EXPECT_EQ(info->nActive, 2);
    EXPECT_TRUE(ta->IsTalking());

    // No phrase in the first 3 s; then one of them is the speaker and opens.
    float firstPhrase = -1.0f;
    int32_t openerRank = -1;
    uint32_t listenerMaskBefore = 0;
    bool masksStartedOver = false;
    float end = -1.0f;
    int phrases = 0;
    bool wasPlaying[2] = {false, false};
    for (int i = 0; i < 800 && end < 0.0f; ++i)
    {
        // The listener remembers an opener of its own, which the speaker's start over clears.
        for (TaskIdle* t : both)
            if ((t->GetRunFlags() & TaskIdle::RF_SPEAKER) == 0 && t->GetConferenceNodeMask() == 0)
                t->SetConferenceNodeMask(listenerMaskBefore = 0x1);
        Step(both);
        for (int k = 0; k < 2; ++k)
        {
            TaskIdle* t = both[size_t(k)];
            const bool playing = Speak(t)->IsPhrasePlaying();
            if (playing && !wasPlaying[k])
            {
                ++phrases;
                if (firstPhrase < 0.0f)
                    firstPhrase = time;
                const int32_t rank = templ.GetIdleNodeRank(Speak(t)->GetCurrentNode());
                if ((t->GetRunFlags() & TaskIdle::RF_SPEAKER) != 0 && rank >= 0)
                {
                    if (openerRank >= 0)
                    {
                        // Every opener the speaker may use was played: all masks were cleared
                        // before this draw (the listener's too).
                        masksStartedOver = masksStartedOver || (t->GetConferenceNodeMask() == 0 &&
                                                                both[size_t(1 - k)]->GetConferenceNodeMask() == 0);
                    }
                    openerRank = rank;
                }
            }
            wasPlaying[k] = playing;
        }
        if (ta->GetState() != TaskIdle::STATE_CONFERENCE || tb->GetState() != TaskIdle::STATE_CONFERENCE)
            end = time;
    }
    ASSERT_GE(firstPhrase, 0.0f) << "nobody spoke";
    EXPECT_GT(firstPhrase - talking, TaskSpeak::FIRST_PHRASE_DELAY);
    EXPECT_LT(firstPhrase - talking, TaskSpeak::FIRST_PHRASE_DELAY + 1.0f);
    EXPECT_GE(phrases, 4);
    EXPECT_NE(listenerMaskBefore, 0u);
    EXPECT_TRUE(masksStartedOver);
    ASSERT_GE(end, 0.0f) << "the talk did not end";
    EXPECT_GT(end - talking, TaskSpeak::LONG_CONVERSATION_TIME);
    EXPECT_LT(end - talking, TaskSpeak::LONG_CONVERSATION_TIME + 10.0f);
    // The end takes both out of that conference (they may meet again at a later think).
    bool left[2] = {false, false};
    for (int i = 0; i < 3; ++i)
    {
        for (int k = 0; k < 2; ++k)
        {
            TaskIdle* t = both[size_t(k)];
            if (t->GetState() != TaskIdle::STATE_CONFERENCE)
            {
                left[k] = true;
                EXPECT_EQ(t->GetRunFlags() & (TaskIdle::RF_CONFERENCE_END | TaskIdle::RF_CONFERENCE_LONG), 0u);
            }
        }
        Step(both);
    }
    EXPECT_TRUE(left[0]);
    EXPECT_TRUE(left[1]);
}

// Guards who keep their own direction in a talk turn back to their posts' directions, whichever
// way round the turn goes.
TEST_F(IdleConferenceTest, GuardsWhoKeepTheirDirectionTurnBackToTheirPostsEitherWay)
{
    Actor* a = Guard({0, 0, 0}, {0, 0, 1});
    Actor* b = Guard({0, 0, 4}, {0, 0, -1});
    Group({a, b});
    const Vector3 postA(0, 0, 1), postB(0, 0, -1);
    TaskIdle* ta = Idle(a, &postA);
    TaskIdle* tb = Idle(b, &postB);
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    // Both look along +x: a quarter turn off their posts, one clockwise, the other not.
    a->*Facing::Direction() = Vector3(1, 0, 0);
    b->*Facing::Direction() = Vector3(1, 0, 0);
    ASSERT_GE(Meet(ta, tb), 0.0f) << "the two idle guards did not meet";
    EXPECT_EQ(a->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    EXPECT_EQ(b->GetNewPolicy(BaseNPC::BODY_POLICY), BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
}

TEST_F(IdleConferenceTest, AFellowMemberWhoseTaskOnlyLooksLikeTheIdleTaskRefusesTheTalk)
{
    Actor* a = Guard({0, 0, 0}, {0, 0, 1});
    Actor* b = Guard({0, 0, 4}, {0, 0, -1});
    Group({a, b});
    TaskIdle* ta = Idle(a);
    ASSERT_NE(ta, nullptr);
    // b's current task has the idle task's declaration and register, but another class.
    TaskDeclaration* declaration = const_cast<TaskDeclaration*>(ta->GetDeclaration());
    auto* look = new LookAlikeTask(b, declaration);
    b->GetTaskSchedule()->AddTask(uint32_t(declaration->GetTaskReg()), look);
    b->GetTaskSchedule()->ChangeTasks();
    ASSERT_EQ(b->GetCurrentTask(), look);
    ASSERT_TRUE(a->HasSameCurrentTask(b));
    EXPECT_EQ(TaskIdle::FromComrade(b), nullptr);

    for (int i = 0; i < 30; ++i)
        Step({ta});
    EXPECT_NE(ta->GetState(), TaskIdle::STATE_CONFERENCE);
    EXPECT_NE(ta->GetState(), TaskIdle::STATE_PREPARE_CONFERENCE);
    EXPECT_EQ(Speak(ta)->GetConference(), nullptr);
    EXPECT_EQ(ta->TryStartConference(), 0);
}

TEST_F(IdleConferenceTest, AMembersRecordNamesItsConferenceAndAFreedSlotFailsTheLoad)
{
    const bool ownLoadBuffer = !LoadBuffer::IsInitialized();
    if (ownLoadBuffer)
        LoadBuffer::Initialize(1 << 20);
    Actor* a = Guard({0, 0, 0}, {0, 0, 1});
    Actor* b = Guard({0, 0, 4}, {0, 0, -1});
    Group({a, b});
    TaskIdle* ta = Idle(a);
    TaskIdle* tb = Idle(b);
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    ASSERT_GE(Meet(ta, tb), 0.0f);
    Conference* info = Speak(ta)->GetConference();
    ASSERT_NE(info, nullptr);
    test::MemorySave save;
    ASSERT_TRUE(ta->SaveSpeak(&save));

    utility::Timer::ResetConnectedTimers();
    {
        test::MemoryLoad load(save.bytes);
        EXPECT_TRUE(ta->LoadSpeak(&load));
        EXPECT_EQ(Speak(ta)->GetConference(), info);
    }
    // The other member leaves the level: the conference ends and its slot is free.
    analyzer->RemoveActor(b);
    ASSERT_FALSE(info->bUses);
    {
        test::MemoryLoad load(save.bytes);
        EXPECT_FALSE(ta->LoadSpeak(&load));
        EXPECT_EQ(Speak(ta)->GetConference(), nullptr);
        EXPECT_FALSE(Speak(ta)->IsPhrasePlaying());
    }
    utility::Timer::SyncConnectedTimers();
    if (ownLoadBuffer)
        LoadBuffer::Dispose();
}

} // namespace
} // namespace Vesk::kavrel::ai
