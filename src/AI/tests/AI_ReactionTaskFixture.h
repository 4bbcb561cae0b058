// Guards of a started level AI running the reaction tasks (hit defence, protective manoeuvre,
// surrender, following): declarations made for the test, a task made by its creation procedure
// and made current through the guard's schedule, AI steps that end finished tasks, and a
// transcript of the state names at each think.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/tests/AI_ActorScriptFixture.h"
// After the script fixture: the shared test namespace is named before this one adds to it.
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "Core/VScriptSave.h"
#include "Animation/VmfAnimator.h"

namespace Vesk::kavrel::ai::testkit
{

// The NPC's animation side as the character's steps leave it.
struct NpcAnimationAccess : Actor
{
    // The animations the NPC was asked for are over.
    static void FinishAnimations(Actor* actor) { (actor->*(&NpcAnimationAccess::m_ActorEvents)).Clear(); }
    static void Face(Actor* actor, const Vector3& direction)
    {
        actor->*(&NpcAnimationAccess::m_Direction) = direction;
    }
    static void SetNpcFlag(Actor* actor, uint32_t flag, bool on)
    {
        uint32_t& flags = actor->*(&NpcAnimationAccess::m_dwFlag);
        flags = on ? flags | flag : flags & ~flag;
    }
};

// The text of the newest custom animation or animation command the NPC was given ("" for none).
inline std::string LastAnimationCommand(const Actor* actor)
{
    for (uint32_t i = actor->NumActorEvents(); i-- > 0;)
    {
        const BaseNPC::BaseActorEvent* event = actor->GetActorEvent(i);
        if (event->Id == BaseNPC::EVENT_CUSTOM_ANIMATION || event->Id == BaseNPC::EVENT_ANIMATION_COMMAND)
            return event->Text.Get();
    }
    return "";
}

class ReactionTaskTest : public ActorScriptTest
{
protected:
    void SetUp() override
    {
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ActorScriptTest::SetUp();
        SeedRand(1);
        for (Actor* guard : m_Guards)
        {
            guard->GetTaskSchedule()->Clear();
            ActorAccess::Place(guard, {0.0f, 0.0f, 0.0f}, -1);
            NpcAnimationAccess::Face(guard, {0.0f, 0.0f, -1.0f});
        }
    }
    void TearDown() override
    {
        for (Actor* guard : m_Guards)
            if (guard != nullptr)
                guard->GetTaskSchedule()->Clear();
        for (TaskDeclaration* d : m_Declarations)
            TaskDeclaration::Destroy(d);
        ILoad::ClearPointers();
        ActorScriptTest::TearDown();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
    }

    // A declaration of the internal task with the creation procedure and custom strings.
    TaskDeclaration* Declare(const char* name, int32_t internalTask, TaskDeclaration::CreateTaskProc proc,
                             const std::map<std::string, std::string>& strings = {})
    {
        TaskDeclaration* d = TaskDeclaration::New();
        d->m_Name.Assign(name);
        d->m_InternalTask = internalTask;
        // The register of one of the guards' own declarations (after the service one), so the
        // guard names the task in his log; each of the test's declarations takes another.
        const ITaskSystem* system = m_Guards[0]->GetTaskSystem();
        const uint32_t index = 1 + uint32_t(m_Declarations.size());
        EXPECT_LT(index, system->GetNumDeclarations());
        d->m_TaskReg = system->GetDeclarationAt(index)->GetTaskReg();
        d->m_CreateTaskProc = proc;
        for (const auto& [key, value] : strings)
        {
            TaskDeclaration::CustomParam<BufString<32, 0>> p;
            p.value.Assign(value.c_str());
            p.name.Assign(key.c_str());
            d->m_StringParams.PushBack(p);
        }
        m_Declarations.push_back(d);
        return d;
    }

    // The task made by the declaration's procedure, its parameters read, made current.
    template <class T> T* Start(Actor* guard, TaskDeclaration* d, const utility::VariantTableParams* params = nullptr)
    {
        IBaseTaskData* made = d->m_CreateTaskProc(guard, d);
        EXPECT_NE(made, nullptr);
        utility::VariantTableParams empty;
        EXPECT_EQ(guard->PushTask(made, params != nullptr ? params : &empty), made);
        guard->PostStep();
        EXPECT_EQ(guard->GetCurrentTask(), made);
        return dynamic_cast<T*>(guard->GetCurrentTask());
    }

    static utility::VariantTableParams Params(const std::map<std::string, utility::Variant>& values)
    {
        utility::VariantTableParams params;
        for (const auto& [name, value] : values)
            params.Set(name.c_str(), value);
        return params;
    }

    // One AI step of the guard's task and the change phase after it; false once the task has
    // left the schedule.
    static bool Step(Actor* guard, IDifficultTask* task, float dt = 0.1f)
    {
        SetAITime(GetAITime() + dt);
        if (guard->GetCurrentTask() != task)
            return false;
        task->Update();
        guard->PostStep();
        return guard->GetCurrentTask() == task;
    }

    // The result of the guard's last finished task of the declaration (0 success, 1 failure), -1
    // when none finished.
    static int32_t Result(Actor* guard, const TaskDeclaration* d)
    {
        const TaskSchedule::FinishedTask* f = guard->GetTaskSchedule()->FindFinished(uint32_t(d->m_TaskReg));
        return f == nullptr ? -1 : int32_t(f->Result);
    }

    // Names the test's declarations for the schedule's record (the guard's own task system does
    // not hold them), so a saved schedule names its tasks as a game's would.
    class DeclarationNames : public ITaskFactory
    {
    public:
        explicit DeclarationNames(const std::vector<TaskDeclaration*>& declarations) : m_List(declarations) {}
        IBaseTaskData* CreateTask(int32_t) override { return nullptr; }
        const char* GetTaskName(int32_t reg) override
        {
            for (const TaskDeclaration* d : m_List)
                if (d->m_TaskReg == reg)
                    return d->m_Name.Get();
            return "";
        }
        int32_t GetTaskReg(const char*) override { return -1; }

    private:
        const std::vector<TaskDeclaration*>& m_List;
    };
    // The guard's schedule as the fuzz target of these records loads it.
    std::vector<uint8_t> ScheduleRecord(Actor* guard)
    {
        DeclarationNames names(m_Declarations);
        test::SerialSave record;
        EXPECT_TRUE(guard->GetTaskSchedule()->Save(&record, m_Manager.get(), &names));
        return record.bytes;
    }

    std::vector<TaskDeclaration*> m_Declarations;
    bool m_OwnLoadBuffer = false;
};

// Guards whose animation set-up answers animation events: an animator table for their characters
// and a configurator database with standing states that answer "HTDF" and "SURD", one that answers
// nothing, and ones marked "VirtualHitDefend" or "NeedWeapon". A guard is put into a state by the
// state's animation command, as the character leaves him while the state's loop plays.
class ReactionEventTest : public ReactionTaskTest
{
protected:
    // The states of the database.
    static constexpr const char* ANSWERS = "Stand_Answers";
    static constexpr const char* PLAIN = "Stand_Plain";
    static constexpr const char* VIRTUAL_DEFENCE = "Stand_VirtualDefence";
    static constexpr const char* NEEDS_WEAPON = "Stand_NeedsWeapon";

    struct NpcStateAccess : Actor
    {
        static AnimationState& State(Actor* actor) { return actor->*(&NpcStateAccess::m_AnimationState); }
        static void MarkCustomAnimation(Actor* actor, bool on)
        {
            uint16_t& word = (actor->*(&NpcStateAccess::m_BaseActorState)).StateWord;
            word = on ? uint16_t(word | AS_CUSTOM_ANIMATION) : uint16_t(word & ~AS_CUSTOM_ANIMATION);
        }
    };

    void SetUp() override
    {
        ReactionTaskTest::SetUp();
        {
            VScriptSave::Block root{VScriptSave::Block::Root{}};
            VScriptSave::Block* list = root.NewBlock("animations");
            const struct
            {
                const char* name;
                float frames;
                bool loop;
            } animations[] = {{"stand_loop", 50.0f, true}, {"defend", 25.0f, false}, {"give_up", 50.0f, false}};
            for (const auto& a : animations)
            {
                VScriptSave::Block* b = list->NewBlock("animation", a.name);
                b->NewKey("fps")->AddFloat(25.0f);
                b->NewKey("endFrame")->AddFloat(a.frames);
                if (a.loop)
                    b->NewKey("loopEnd")->AddFloat(a.frames);
            }
            test::LoadedTree tree(root);
            ASSERT_TRUE(m_Animator.Load(tree.block));
        }
        for (BaseCombatActor& client : m_Clients)
            client.GetAnimContext().m_AnimatorContext.m_Animator = &m_Animator;

        VScriptSave::Block root{VScriptSave::Block::Root{}};
        VScriptSave::Block* answers = root.NewBlock("AnimationState", ANSWERS);
        answers->NewBlock("Animation", "stand_loop");
        answers->NewBlock("Event", "HTDF")->NewKey("Command")->AddString("Defend");
        answers->NewBlock("Event", "SURD")->NewKey("Command")->AddString("GiveUp");
        root.NewBlock("AnimationState", PLAIN)->NewBlock("Animation", "stand_loop");
        VScriptSave::Block* virtualDefence = root.NewBlock("AnimationState", VIRTUAL_DEFENCE);
        virtualDefence->NewKey("VirtualHitDefend")->AddBool(true);
        virtualDefence->NewBlock("Animation", "stand_loop");
        VScriptSave::Block* needsWeapon = root.NewBlock("AnimationState", NEEDS_WEAPON);
        needsWeapon->NewKey("NeedWeapon")->AddBool(true);
        needsWeapon->NewBlock("Animation", "stand_loop");
        VScriptSave::Block* defend = root.NewBlock("AnimationState", "Defend");
        defend->NewKey("NoLoop")->AddBool(true);
        defend->NewBlock("Animation", "defend");
        VScriptSave::Block* giveUp = root.NewBlock("AnimationState", "GiveUp");
        giveUp->NewKey("NoLoop")->AddBool(true);
        giveUp->NewBlock("Animation", "give_up");
        test::LoadedTree database(root);
        IComponent* slot = m_Manager->GetComponentSlot(AnimationConfigurator::ClassId);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(slot->GetClassId(), AnimationConfigurator::ClassId);
        m_Configurator = static_cast<AnimationConfigurator*>(slot);
        ASSERT_TRUE(m_Configurator->LoadConfig(database.block));
    }
    void TearDown() override
    {
        for (BaseCombatActor& client : m_Clients)
            client.GetAnimContext().m_AnimatorContext.m_Animator = nullptr;
        ReactionTaskTest::TearDown();
    }

    // The guard plays the state's loop (nullptr: no custom animation at all).
    void PlayState(Actor* guard, const char* state)
    {
        NpcAnimationAccess::FinishAnimations(guard);
        NpcStateAccess::State(guard).AnimationQueue.Clear();
        NpcStateAccess::State(guard).CurrentInfo = nullptr;
        NpcStateAccess::MarkCustomAnimation(guard, false);
        if (state == nullptr)
            return;
        ASSERT_TRUE(guard->DoAnimationCommand(state));
        ASSERT_TRUE(guard->ProcessNewestActorEvent());
        ASSERT_GT(guard->GetAnimationState().AnimationQueue.Size(), 0u) << state;
        NpcStateAccess::State(guard).CurrentInfo = guard->GetAnimationState().AnimationQueue[0].pInfo;
        NpcStateAccess::MarkCustomAnimation(guard, true);
        ASSERT_EQ(guard->NumActorEvents(), 0u);
    }

    // The animation events the guard was sent, as their four letters, oldest first.
    static std::vector<std::string> SentEvents(const Actor* guard)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < guard->NumActorEvents(); ++i)
        {
            const BaseNPC::BaseActorEvent* event = guard->GetActorEvent(i);
            if (event->Id != BaseNPC::EVENT_CUSTOM_ANIMATION_EVENT)
                continue;
            char name[8] = {};
            out.push_back(FourCCToString(event->Param.words[0], name, sizeof(name)));
        }
        return out;
    }

    VmfAnimator m_Animator;
    AnimationConfigurator* m_Configurator = nullptr;
};

// One line of a transcript: the seconds since the start and the state the task is in after the
// step ("END" once it has left the schedule).
using Transcript = std::vector<std::pair<float, std::string>>;

} // namespace Vesk::kavrel::ai::testkit
