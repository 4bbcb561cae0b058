// A level AI on the demo configuration with its script table: a started manager, guards made
// through it with a small task system whose tasks answer what a test sets, and a script host
// whose table "AI" holds the actor functions and "AI.Select".
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ActorScript.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_Task.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AITestData.h"
#include "Client/characters/BaseCombatActor.h"
#include "Script/ScriptManager.h"
#include "Script/tests/ScriptHostFixture.h"

namespace Vesk::kavrel::ai::testkit
{

// A task whose answers the test sets: default and important, its state, a follow task's
// parameters, and what it was given.
class ScriptedTask : public IDifficultTask
{
public:
    using IDifficultTask::IDifficultTask;
    // Tasks must come from new, as MakeTask makes them.
    void DeleteThis() override { delete this; }
    bool ReadParams(const utility::VariantTableParams* params) override
    {
        // Set even when the parameters are null, so a test can tell a call without parameters from
        // no call; given then keeps its earlier content.
        readParams = true;
        if (params != nullptr)
            given = *params;
        return true;
    }
    bool IsDefault() override { return isDefault; }
    bool IsImportant() override { return important; }
    bool IsFollowActorTask() override { return follow; }
    // The pointer is into state, so it holds only until the state next changes.
    const char* GetCurrentStateName() override { return state.c_str(); }
    // Only records the request: no transition logic runs, and the new name is reported as the
    // current state at once.
    void ChangeState(const char* name, float delay) override
    {
        state = name;
        stateDelay = delay;
    }
    void SetParam(const char* name, const utility::Variant* value) override { params[name] = *value; }
    void GetParam(utility::Variant* out, const char* name) override
    {
        // A name that was never set gives a default Variant instead of leaving the output
        // untouched.
        auto it = params.find(name);
        *out = it != params.end() ? it->second : utility::Variant();
    }
    bool TaskCommand(const char* command, const char* first, const char* second) override
    {
        // Joined so that one comparison checks the whole call: "go", "a", "b" gives "go|a|b". Both
        // arguments must be non-null, and a later command replaces this one.
        lastCommand = std::string(command) + "|" + first + "|" + second;
        return true;
    }

    bool readParams = false;
    utility::VariantTableParams given;
    bool isDefault = false;
    bool important = false;
    bool follow = false;
    std::string state = "Start";
    // Stays at -1 until ChangeState is called, which tells a delay of 0 from no call.
    float stateDelay = -1.0f;
    std::map<std::string, utility::Variant> params;
    std::string lastCommand;
};

// Reaches the protected state of an actor a test arranges by hand.
struct ActorAccess : Actor
{
    static void Place(Actor* actor, const Vector3& at, int32_t room)
    {
        // Naming the member through ActorAccess satisfies the protected access rule, while the
        // resulting member pointer applies to any Actor. The actor is never cast to ActorAccess.
        actor->*(&ActorAccess::m_Position) = at;
        actor->*(&ActorAccess::m_Room) = room;
    }
    // Sets the dead bit and keeps the others; nothing else that a death might involve is run.
    static void Kill(Actor* actor) { (actor->*(&ActorAccess::m_BaseActorState)).StateWord |= AS_DEAD; }
    static void SetFlag(Actor* actor, uint32_t flag, bool on)
    {
        uint32_t& flags = actor->*(&ActorAccess::m_ActorFlags);
        flags = on ? flags | flag : flags & ~flag;
    }
};

// Tests derive from this to run script text against live guards: SetUp publishes the guards and
// the player as script globals, Run executes text and reads back g, and Start puts a ScriptedTask
// on a guard for the script to act on.
class ActorScriptTest : public AIDataTest
{
protected:
    static constexpr int NUM_GUARDS = 4;

    void SetUp() override
    {
        AIDataTest::SetUp();
        // The declarations must be written before the task system is initialised below.
        WriteTasks();
        m_Host = std::make_unique<ScriptManager>();
        m_Host->SetOutput(&m_Out);
        RegisterActorTable(m_Host.get());
        m_Manager = std::make_unique<Manager>();
        IManager::SetCurrent(m_Manager.get());
        EXPECT_TRUE(m_Manager->GetComponent<ConditionsSystem>()->Initialize());
        m_Manager->GetComponent<TaskSystemManager>()->Initialize();
        // A failed ASSERT leaves SetUp and skips the test body, but TearDown still runs; the host
        // and manager it uses exist by this point.
        ASSERT_TRUE(m_Manager->GetComponent<ActorPropertiesManager>()->Initialize());
        m_Manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        TaskSystem* tasks = m_Manager->GetComponent<TaskSystemManager>()->GetDefaultTaskSystem();
        ASSERT_NE(tasks, nullptr);
        // Every declaration now creates a ScriptedTask, which is what makes the cast in Start
        // valid. This has to precede any task being run.
        for (uint32_t i = 0; i < tasks->GetNumDeclarations(); ++i)
            tasks->GetDeclarationAt(i)->m_CreateTaskProc = &MakeTask;
        ASSERT_TRUE(m_Manager->Initialize(&m_Level));
        SetAITime(10.0f);
        static const char* const names[NUM_GUARDS] = {"guard_a", "guard_b", "guard_c", "guard_d"};
        for (int i = 0; i < NUM_GUARDS; ++i)
        {
            m_Clients[i].SetName(names[i]);
            m_Clients[i].m_UniqueID = 0x47524430u + uint32_t(i); // "GRD0".."GRD3"
            IActor* made = m_Manager->CreateActor(&m_Clients[i], nullptr);
            // The character is linked to its AI actor by hand before the actor is enabled.
            m_Clients[i].m_AIActor = made;
            m_Guards[i] = dynamic_cast<Actor*>(made);
            ASSERT_NE(m_Guards[i], nullptr);
            m_Guards[i]->Enable();
            // Scripts reach the guard under the same name its character has.
            SetGlobal(names[i], m_Guards[i]);
        }
        // The user's character, with the AI player the guards keep their records of.
        m_PlayerClient.SetName("player");
        m_PlayerClient.m_UniqueID = 0x504C5952u; // "PLYR"
        m_Player = dynamic_cast<Player*>(m_Manager->AddPlayer(&m_PlayerClient, nullptr, false, false).player);
        ASSERT_NE(m_Player, nullptr);
        SetGlobal("player", m_Player);
    }
    void TearDown() override
    {
        m_Manager->Shutdown();
        // Removal shrinks the list, so index 0 is taken until none is left. The characters are
        // fixture members and are still alive here.
        if (ActorManager* actors = m_Manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        m_Manager.reset();
        // Needs the live host, so it comes before the host is released.
        UnregisterActorTable(m_Host.get());
        m_Host.reset();
        // The AI clock is not part of the fixture, so it is put back for the next test.
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }

    // The declarations: an idle root task, a relaxed guard task, a plain one, and the follow
    // and patrol tasks the actor names itself.
    void WriteTasks()
    {
        VScriptSave::Block root(VScriptSave::Block::Root{});
        const char* names[] = {"TASK_IDLE", "TASK_GUARD", "TASK_LOOK", "TASK_FOLLOW_ACTOR", "TASK_PATROL"};
        for (const char* name : names)
        {
            VScriptSave::Block* block = root.NewBlock("Task", name);
            block->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
            block->NewKey("CoverPriority")->AddInt(100);
            block->NewKey("Root")->AddBool(true);
            // TASK_GUARD alone gets this key, so tests have both a relaxed task and plain ones.
            if (std::string(name) == "TASK_GUARD")
                block->NewKey("Relaxed")->AddBool(true);
        }
        Write("tasks.veskvs", root);
    }
    static IBaseTaskData* MakeTask(Actor* actor, TaskDeclaration* declaration)
    {
        return new ScriptedTask(actor, declaration);
    }

    void SetGlobal(const char* name, Object* object)
    {
        // The name and the object are pushed in that order because lua_settable takes the key
        // below the value; it pops both, leaving the stack as it was.
        lua_State* L = m_Host->GetState();
        lua_pushstring(L, name);
        ManagerScript::PushObject(L, m_Manager.get(), object);
        lua_settable(L, LUA_GLOBALSINDEX);
    }
    // Runs the text and gives the global g as text ("nil" when it is nil).
    std::string Run(const std::string& text)
    {
        // Clearing g first keeps a result of an earlier Run from showing up here. Text that fails
        // before it assigns g therefore gives "nil".
        m_Host->RunString(("g = nil\n" + text).c_str(), false);
        lua_State* L = m_Host->GetState();
        lua_pushstring(L, "g");
        lua_gettable(L, LUA_GLOBALSINDEX);
        // Numbers and strings come back as text, so "g = 2 + 3" gives "5"; a boolean or a plain
        // table gives "?". The characters are copied into r before the pop, since Lua may free
        // them afterwards.
        std::string r = lua_type(L, -1) == LUA_TNIL      ? "nil"
                        : lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1)
                                                         : "?";
        lua_pop(L, 1);
        return r;
    }
    // Starts a task on a guard and makes it current.
    ScriptedTask* Start(Actor* actor, const char* name)
    {
        IBaseTaskData* task = actor->RunTask(name, nullptr);
        // RunTask alone does not make the task current; this step does, so tests can query it
        // straight away.
        actor->PostStep();
        return static_cast<ScriptedTask*>(task);
    }

    ::Vesk::test::CaptureDevice m_Out;
    // Declared after m_Out, so the output device it writes to is destroyed later than the host.
    std::unique_ptr<ScriptManager> m_Host;
    std::unique_ptr<Manager> m_Manager;
    struct Level : ILevel
    {
        float GetLevelTime() const override { return 0.0f; }
        const char* GetMissionName() const override { return nullptr; }
    } m_Level;
    // Held by value, so the addresses handed to the manager stay fixed for the whole test.
    BaseCombatActor m_Clients[NUM_GUARDS];
    // Not owned: the manager made these, and they must not be used after TearDown has removed the
    // actors.
    Actor* m_Guards[NUM_GUARDS] = {};
    BaseCombatActor m_PlayerClient;
    Player* m_Player = nullptr;
};

} // namespace Vesk::kavrel::ai::testkit
