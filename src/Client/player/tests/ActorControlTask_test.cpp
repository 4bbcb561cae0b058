// The player's custom animations, animation tasks and attracting, the keyhole view and the
// control's saved record, on the demo figure: the player and a guard of the figure's model in a
// level whose world reports them to box queries, a "Level" script table that logs its callbacks,
// and a recording AI manager.
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/app/AI_IPlayer.h"
#include "AI/tests/AI_TestManager.h"
#include "Client/app/AIWeaponUser.h"
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlMotion.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/player/LookDoorControl.h"
#include "Client/tests/WalkerTemplate.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "Core/RootServer.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "MeshSystem/tests/ModelTestSupport.h"
#include "Script/ScriptManager.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"

#include "mesh/MeshDemo.h"
#include "mesh/StateMachineWriters.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::kavrel
{
namespace
{

using AnimationTask = BaseActorTemplate::AnimationTask;
using TakedownAnim = BaseActorTemplate::TakedownAnim;
using TakedownInfo = BaseActorTemplate::TakedownInfo;

// Packs a four-character code with the first character in the top byte: "TSK1" gives 0x54534B31.
// The parameter is a reference to an array of five, so a literal of another length does not
// compile.
constexpr int32_t Code(const char (&t)[5])
{
    // Each character goes through uint8_t before it is widened, so one with its high bit set
    // cannot spread sign bits over its neighbours. The shifts are unsigned for the same reason:
    // the top byte may reach bit 31.
    return int32_t((uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
                   uint32_t(uint8_t(t[3])));
}

// Keeps the message ids in the order they were posted and drops sender and payload. Tests compare
// the whole vector, so an extra, repeated or reordered message fails them too.
class RecordingAI : public ai::testkit::TestManager
{
public:
    bool PostMessage(uint32_t msgId, BaseEntity*, const void*) override
    {
        ids.push_back(msgId);
        return true;
    }
    std::vector<uint32_t> ids;
};

// Stands on the player's AI side as his m_AIWeaponUser. It logs the commands the control sends and
// answers the attraction question with a switch the test sets; with attract false, AttractActor
// has to refuse and start nothing.
class Controller : public ai::IWeaponUser
{
public:
    void SetCommand(uint32_t command, BaseActor* actor) override { commands.push_back({command, actor}); }
    bool CanAttract(BaseActor*) override { return attract; }
    BaseActor* GetCommandActor() override { return nullptr; }
    const char* GetName() override { return nullptr; }
    std::vector<std::pair<uint32_t, BaseActor*>> commands;
    bool attract = true;
};

// Reports the characters inside a box query; a floor at y = floor answers the rays down.
class TaskWorld : public SimpleWorld, public ITraceCollision
{
public:
    // The world is its own trace context, whatever index is asked for, so the control's ray tests
    // land in TraceRay below.
    ITraceCollision* GetTraceContext(uint32_t) override { return this; }
    // A character counts by the single point of his model position, not by his bounds, and both
    // faces of the box are included: a guard exactly on the edge is reported. The filter is
    // ignored, so the player himself comes back from a query around him, and the caller has to
    // sort him out.
    int32_t CollectNodes(const Box3& box, QTreeData** out, int32_t capacity, int32_t, int32_t,
                         const TraceFilter*) override
    {
        int32_t n = 0;
        // Three limits end the scan: the characters, the caller's capacity and the eight entries
        // of data. Each character uses the entry of his own index, so the pointers handed out
        // belong to the world and stay valid after the call.
        for (size_t i = 0; i < characters.size() && n < capacity && i < 8; ++i)
        {
            const Vector3 p = characters[i]->GetModelNode().m_Position;
            if (p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
                p.z <= box.max.z)
            {
                data[i].m_Owner = characters[i];
                out[n++] = &data[i];
            }
        }
        return n;
    }
    // Answers like an endless horizontal plane. The hit is put straight below the start, whatever
    // sideways part the direction has, and Position is the only part of the result that is
    // written.
    bool TraceRay(const Vector3& start, const Vector3& direction, float length, int32_t, TraceResult& result,
                  const TraceFilter*, INode* const*) override
    {
        // Level and upward rays miss, as does a start below the floor or a ray too short to reach
        // it. With floor 0.5, a ray down from y = 10 needs a length of at least 9.5.
        if (direction.y >= 0.0f || start.y < floor || start.y - length > floor)
            return false;
        result.Position = Vector3(start.x, floor, start.z);
        return true;
    }
    std::vector<BaseActor*> characters;
    QTreeData data[8];
    // Far below the figures, so that a ray from y = 0 must be 1000 units long to hit. A test that
    // wants ground under the characters raises it.
    float floor = -1000.0f;
};

// The level is put together by hand from members of this fixture: two characters, a world, an AI
// manager and one player control. The level does not own them, so whatever SetUp links has to be
// unlinked in TearDown before the members are destroyed.
class Tasks : public test::ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Made only when no server exists yet. Otherwise m_Root stays null, and the reset at the
        // end of TearDown leaves the server of whoever made it alone.
        if (g_opServerSingleton == nullptr)
            m_Root = std::make_unique<RootServer>();
        // The buffer is shared by the process, so it is set up with 4194304 (1 << 22) only if an
        // earlier test has not done so.
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        test::AddDemoFigureFiles([this](const auto& path, const auto& bytes) { AddFile(path, bytes); });
        ASSERT_TRUE(test::SetUpWalkerTemplate(m_Template));
        // These template values are set before the two characters are initialised, because
        // Initialize is handed the template's address.
        m_Template.m_StateGroups[BaseActorTemplate::SG_BODY] = 2;
        m_Template.m_BlenderLegs = 0;
        m_Template.m_BlenderTorso = 1;
        ASSERT_TRUE(m_Player.Initialize(nullptr, nullptr, &m_Template));
        ASSERT_TRUE(m_Guard.Initialize(nullptr, nullptr, &m_Template));
        m_Level.m_World = &m_World;
        m_Level.m_AI = &m_AI;
        m_Level.m_Actors.AddTail(&m_Player);
        m_Level.m_Actors.AddTail(&m_Guard);
        // Both characters are in the world's answers, the player too. A task on the spot where he
        // stands must therefore not count him as the one blocking it; the "Kneel" tasks at the
        // origin depend on that.
        m_World.characters = {&m_Player, &m_Guard};
        m_Player.m_Level = m_Guard.m_Level = &m_Level;
        m_Player.SetFlag(BaseActor::F_PLAYER, true);
        // Tests that attach an AI player link put this pointer back by hand after they detach it,
        // so the rest of the fixture sees the logging controller again.
        m_Player.m_AIWeaponUser = &m_Controller;
        m_Control.m_Config = &m_Config;
        m_Control.m_Level = &m_Level;
        m_Control.SetControlActor(&m_Player);
        // The level's own idea of who plays has to agree with control 0: its count, its current
        // index, its player and its active camera. The keyhole view, for one, does not open on a
        // level whose m_Player is null.
        m_Level.m_NumPlayers = 1;
        m_Level.m_CurrentControl = 0;
        m_Level.m_Player = &m_Player;
        m_Level.m_ActiveCamera = &m_Control;
        // The task table is static and shared by every test in the process. The old pointer and
        // count are kept here and put back in TearDown, since m_Tasks goes away with the fixture.
        m_SavedTasks = BaseActorTemplate::s_AnimationTasks;
        m_SavedNumTasks = BaseActorTemplate::s_NumAnimationTasks;
        BaseActorTemplate::s_AnimationTasks = m_Tasks;
        BaseActorTemplate::s_NumAnimationTasks = 2;
        // The two tasks cover the two ways in. "Sit" has a transition animation and flags 0, so
        // the character blends to the place. "Kneel" has no transition and flag 0x2, so its loop
        // starts directly and he is set on the place at once.
        Task(m_Tasks[0], "Sit", "Task_Sit", "Task_SitEnter", 0);
        Task(m_Tasks[1], "Kneel", "Task_Sit", "", 0x2);
        m_Script = std::make_unique<ScriptManager>();
        // The callbacks append to the global string calls, which Calls() reads and clears. An
        // entry starts with "start", "task" or "anim", so a test can tell which callback ran, and
        // ends with the interrupted flag as "true" or "false" where there is one.
        m_Script->RunString("Level = Level or {}\n"
                            "calls = ''\n"
                            "function Level.OnStartAnimationTask(c) calls = calls .. 'start ' .. c .. ';' end\n"
                            "function Level.OnFinishAnimationTask(c, i) calls = calls .. 'task ' .. c .. ' ' .. "
                            "tostring(i) .. ';' end\n"
                            "function Level.OnFinishPlayerCustomAnim(c, i) calls = calls .. 'anim ' .. c .. ' ' .. "
                            "tostring(i) .. ';' end\n",
                            false);
        // A fixed seed makes the random choices, such as the spread of a task's camera pitch, the
        // same on every run.
        SeedRand(3);
        Place(m_Player, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
        // About 141 units from the player, so the guard blocks no task place near the origin until
        // a test moves him.
        Place(m_Guard, Vector3(100.0f, 0.0f, 100.0f), 0.0f);
    }
    // Undoes SetUp from the outside in: shared tables and pointers first, then the script, the
    // level's links, the characters, the template's state machine, the model fixture and last the
    // root server. The order keeps each object alive while something that uses it still exists.
    void TearDown() override
    {
        BaseActorTemplate::s_AnimationTasks = m_SavedTasks;
        BaseActorTemplate::s_NumAnimationTasks = m_SavedNumTasks;
        // The saved-pointer table is static too. Tests register this fixture's objects in it, and
        // those addresses are about to become stale.
        ILoad::ClearPointers();
        // A test's pad is a local variable, so the global pointer must not outlast the test.
        SetPlayerPad(nullptr);
        m_Script.reset();
        // The characters belong to the fixture, so they leave the level's list before they are
        // destroyed, and the level does not find them there when it goes.
        m_Level.m_Actors.Remove(&m_Guard);
        m_Level.m_Actors.Remove(&m_Player);
        m_Level.m_ActiveCamera = nullptr;
        m_Level.m_Player = nullptr;
        m_Level.m_NumPlayers = 0;
        m_Level.m_AI = nullptr;
        m_Level.m_World = nullptr;
        // The control gives up the character while he still exists; the characters are destroyed
        // just below.
        m_Control.SetControlActor(nullptr);
        m_Control.m_Level = nullptr;
        // Both characters were initialised from the template, so they go before its state machine
        // is released. From here on the references m_Player and m_Guard must not be used.
        m_PlayerOwn.reset();
        m_GuardOwn.reset();
        if (m_Template.m_StateMachine != nullptr)
            m_Template.m_StateMachine->Release();
        // Cleared after the release so that the template keeps no pointer to a machine it no
        // longer holds.
        m_Template.m_StateMachine = nullptr;
        ModelTest::TearDown();
        m_Root.reset();
    }
    // Fills one record of the task table. The record is zeroed first and strncpy stops one byte
    // short of each array, so a name that is too long is cut but still ends in a zero.
    static void Task(AnimationTask& t, const char* name, const char* anim, const char* transition, uint32_t flags)
    {
        t = AnimationTask{};
        std::strncpy(t.m_Name, name, sizeof(t.m_Name) - 1);
        std::strncpy(t.m_Anim, anim, sizeof(t.m_Anim) - 1);
        std::strncpy(t.m_Transition, transition, sizeof(t.m_Transition) - 1);
        std::strncpy(t.m_Idle1, "IdleA", sizeof(t.m_Idle1) - 1);
        std::strncpy(t.m_Idle2, "IdleB", sizeof(t.m_Idle2) - 1);
        // The tests look for this height in m_AnimationTaskCameraHeight to see that the control
        // took its camera from the task's record.
        t.m_CameraHeight = 9.0f;
        t.m_Flags = flags;
    }
    // Moves a character without any blend. The target angle is set along with the angle, so no
    // turn is left over to change his facing in the frames that follow.
    static void Place(BaseActor& a, const Vector3& at, float yaw)
    {
        a.GetModelNode().m_Position = at;
        a.m_Angle = a.m_TargetAngle = yaw;
    }
    // Gives the name of the custom animation a character is playing, or an empty string when his
    // id is negative, which stands for none.
    std::string CustomAnim(BaseActor& a)
    {
        if (a.m_CustomAnimId < 0)
            return "";
        return a.GetAnimContext().m_AnimatorContext.GetAnimationInfo(a.m_CustomAnimId)->m_Name;
    }
    // Returns what the callbacks have logged since the last call and empties the log, so each
    // check covers just the steps before it. Tests also call it for the emptying alone, to drop a
    // "start" entry they do not care about.
    std::string Calls()
    {
        lua_pushstring(m_Script->GetState(), "calls");
        // lua_gettable replaces the name on the stack with the value, so the single pop below
        // restores the stack. The text is copied into a std::string before that pop, because Lua
        // guarantees the pointer only while the value is held.
        lua_gettable(m_Script->GetState(), LUA_GLOBALSINDEX);
        const char* s = lua_tostring(m_Script->GetState(), -1);
        std::string r = s != nullptr ? s : "nil";
        lua_pop(m_Script->GetState(), 1);
        m_Script->RunString("calls = ''", false);
        return r;
    }
    // Runs whole frames: the level's clock moves first, then the control, then the character's
    // blend towards a place. The control therefore sees the new time, and a blend it starts makes
    // its first step in the same frame.
    void Frames(int count, float dt)
    {
        for (int i = 0; i < count; ++i)
        {
            m_Level.m_Time += dt;
            m_Control.UpdateControl(dt);
            m_Player.StepBlendTransform(dt);
        }
    }
    // Runs a task facing along +z at the given place. The place and direction are passed by
    // address and live just for this call. A code of -1 is also what a loaded record holds when it
    // carries no task code.
    bool Execute(const char* name, const Vector3& at, int32_t code = -1)
    {
        const Vector3 direction(0.0f, 0.0f, 1.0f);
        return m_Control.ExecuteTask(name, &at, &direction, code);
    }

    std::unique_ptr<RootServer> m_Root;
    std::unique_ptr<ScriptManager> m_Script;
    Config m_Config;
    BaseActorTemplate m_Template;
    // Held by pointer rather than as plain members so that TearDown can destroy the characters at
    // a chosen moment, ahead of the template and the level.
    std::unique_ptr<BaseCombatActor> m_PlayerOwn = std::make_unique<BaseCombatActor>();
    std::unique_ptr<BaseCombatActor> m_GuardOwn = std::make_unique<BaseCombatActor>();
    BaseCombatActor& m_Player = *m_PlayerOwn;
    BaseCombatActor& m_Guard = *m_GuardOwn;
    Level m_Level;
    TaskWorld m_World;
    RecordingAI m_AI;
    Controller m_Controller;
    // The control under test is slot 0 of the level's own controls, not a separate object. It is
    // bound from m_Level, so it has to stay declared after it.
    ActorControl& m_Control = m_Level.m_PlayerControls.As<ActorControl>(0);
    AnimationTask m_Tasks[2];
    float m_TaskCameraYaw = 0.0f;
    AnimationTask* m_SavedTasks = nullptr;
    uint32_t m_SavedNumTasks = 0;
};

// ---- custom animations and tasks ----

TEST_F(Tasks, ACustomAnimationIsRefusedWhileTheCharacterCannotPlayOne)
{
    // set brings the characters into the state that the case is named for. The lambdas capture
    // nothing, so they fit a plain function pointer and get the control, the player and the guard
    // as arguments.
    struct Case
    {
        const char* what;
        void (*set)(ActorControl&, BaseCombatActor&, BaseCombatActor&);
        const char* anim;
        bool started;
    };
    const Case cases[] = {
        {"free to play", [](ActorControl&, BaseCombatActor&, BaseCombatActor&) {}, "Custom_CrossedHands",
         true},
        {"no such animation", [](ActorControl&, BaseCombatActor&, BaseCombatActor&) {}, "Custom_Nothing",
         false},
        {"in a takedown",
         [](ActorControl& c, BaseCombatActor&, BaseCombatActor&)
         { c.m_Flags |= ActorControl::F_TAKEDOWNACTION; },
         "Custom_CrossedHands", false},
        {"disabled",
         [](ActorControl&, BaseCombatActor& p, BaseCombatActor&) { p.SetFlag(BaseActor::F_DISABLED, true); },
         "Custom_CrossedHands", false},
        {"carrying a body",
         [](ActorControl&, BaseCombatActor& p, BaseCombatActor& g) { p.m_PickupBody = &g; },
         "Custom_CrossedHands", false},
        {"climbing",
         [](ActorControl& c, BaseCombatActor&, BaseCombatActor&)
         { c.m_CurrentMoveCommand = ActorControl::MOVE_CLIMB; },
         "Custom_CrossedHands", false},
        {"falling",
         [](ActorControl& c, BaseCombatActor&, BaseCombatActor&)
         { c.m_CurrentMoveCommand = ActorControl::MOVE_FALLING; },
         "Custom_CrossedHands", false},
        {"busy",
         [](ActorControl&, BaseCombatActor& p, BaseCombatActor&) { p.SetFlag(BaseActor::F_BUSY, true); },
         "Custom_CrossedHands", true},
        {"holding an item he cannot put down while busy",
         [](ActorControl&, BaseCombatActor& p, BaseCombatActor&)
         {
             // Static because m_PickupItem keeps its address after the lambda has returned. Being
             // busy alone does not refuse the animation, as the case before shows; being busy with
             // this item in hand does.
             static BaseCombatWeapon held;
             p.m_PickupItem = &held;
             p.SetFlag(BaseActor::F_BUSY, true);
         },
         "Custom_CrossedHands", false},
    };
    for (const Case& c : cases)
    {
        c.set(m_Control, m_Player, m_Guard);
        // Read after set has run, so that a refusal is compared with the command the case put in
        // place. A climbing character has to be still climbing afterwards.
        const uint32_t command = m_Control.m_CurrentMoveCommand;
        EXPECT_EQ(m_Control.StartCustomAnim(c.anim, Code("WAVE"), false, false, 0.3f), c.started) << c.what;
        if (c.started)
        {
            EXPECT_EQ(m_Control.m_CurrentMoveCommand, ActorControl::MOVE_CUSTOMANIM) << c.what;
            // The code is kept by the control for the whole animation, since it is what the script
            // hears when the animation ends.
            EXPECT_EQ(m_Control.m_CustomAnimScriptId, Code("WAVE")) << c.what;
            EXPECT_EQ(m_Control.m_Flags2 & ActorControl::F2_CUSTOMANIMBREAK, 0u) << c.what;
            EXPECT_EQ(CustomAnim(m_Player), c.anim) << c.what;
            // The same call ends tasks and plain custom animations. With no task running, the
            // script is told through OnFinishPlayerCustomAnim, hence "anim" and not "task", and
            // the argument comes through as the interrupted flag.
            m_Control.FinishAnimationTask(true);
            EXPECT_EQ(Calls(), "anim WAVE true;") << c.what;
        }
        else
            EXPECT_EQ(m_Control.m_CurrentMoveCommand, command) << c.what;
        // The cases share one fixture, so whatever any set function may have changed is put back
        // here. A new case with a new obstacle needs its reset in this block, or the cases after
        // it are refused for the wrong reason.
        m_Control.m_Flags &= ~ActorControl::F_TAKEDOWNACTION;
        m_Control.m_CurrentMoveCommand = ActorControl::MOVE_NONE;
        m_Player.SetFlag(BaseActor::F_DISABLED, false);
        m_Player.SetFlag(BaseActor::F_BUSY, false);
        m_Player.m_PickupBody = nullptr;
        m_Player.m_PickupItem = nullptr;
    }
    // A walking character stops, his speed picked anew.
    m_Player.m_Move = m_Player.m_NextMove = MOVE_FORWARD;
    // Cleared first, so that finding it set below proves that the start of the animation did it.
    m_Player.SetFlag(BaseActor::F_RESPEED, false);
    ASSERT_TRUE(m_Control.StartCustomAnim("Custom_CrossedHands", -1, false, false, 0.3f));
    EXPECT_EQ(m_Player.m_NextMove, uint32_t(MOVE_IDLE));
    EXPECT_TRUE(m_Player.HasFlag(BaseActor::F_RESPEED));
    m_Control.FinishAnimationTask(true);
}

TEST_F(Tasks, ATaskPlaceTakenByAStandingActorIsRefusedButALyingBodyDoesNotBlock)
{
    // Only the address is used, to make m_Ragdoll non-null for a lying body. It is not a real
    // controller, which is why the loop puts the pointer back to null directly after the call.
    int ragdollStandIn = 0;
    struct Case
    {
        const char* what;
        Vector3 guard;
        bool lying;
        bool started;
    };
    // The place is (20, 0, 0). A guard 4 units off along x or exactly 5 along z blocks it, 5.5
    // does not, so the limit itself still counts as taken. Height matters as well: 30 units above
    // the place is out of the tested space.
    const Case cases[] = {
        {"the guard 4 units from the place", Vector3(24.0f, 0.0f, 0.0f), false, false},
        {"the guard 5 units away, at the test distance", Vector3(20.0f, 0.0f, 5.0f), false, false},
        {"the guard 5.5 units away", Vector3(20.0f, 0.0f, 5.5f), false, true},
        {"a lying body on the place", Vector3(20.0f, 0.0f, 0.0f), true, true},
        {"the guard high above the place", Vector3(20.0f, 30.0f, 0.0f), false, true},
    };
    for (const Case& c : cases)
    {
        Place(m_Guard, c.guard, 0.0f);
        m_Guard.m_Ragdoll = c.lying ? reinterpret_cast<INodeRagdollController*>(&ragdollStandIn) : nullptr;
        EXPECT_EQ(Execute("Sit", Vector3(20.0f, 0.0f, 0.0f)), c.started) << c.what;
        m_Guard.m_Ragdoll = nullptr;
        // The return value and the control's state are checked separately, so a refusal that still
        // left a task behind would show.
        EXPECT_EQ(m_Control.m_AnimationTask != nullptr, c.started) << c.what;
        // Runs for refused cases too, where there is no task to end, so that every case begins
        // with a free control.
        m_Control.FinishAnimationTask(true);
    }
}

TEST_F(Tasks, ATaskGoesInThroughItsTransitionAndTellsTheScriptAndTheAI)
{
    // The camera behind and to the left: it turns to look at the place, far enough from the
    // task's own direction to keep its yaw.
    m_Control.GetCamera()->m_Position = Vector3(-40.0f, 10.0f, -10.0f);
    // Starts from a yaw of 0, well away from the result, so the turn can be seen.
    m_Control.m_CameraYaw = 0.0f;
    // The yaw is measured from +z towards +x. From the camera at (-40, -10) in x and z to the
    // place at (20, 0) is 60 across and 10 ahead, so atan2(60, 10), about 1.41 radians or 80.5
    // degrees.
    m_TaskCameraYaw = std::atan2(60.0f, 10.0f);
    ASSERT_TRUE(Execute("Sit", Vector3(20.0f, 0.0f, 0.0f), Code("TSK1")));
    // The name is the task's transition with "_inout" added. The loop "Task_Sit" follows when this
    // way in has run out.
    EXPECT_EQ(CustomAnim(m_Player), "Task_SitEnter_inout");
    EXPECT_NE(m_Control.m_Flags2 & ActorControl::F2_CATRANSITION_IN, 0u);
    EXPECT_FLOAT_EQ(m_Control.m_AnimationTaskTime, 0.5f);
    EXPECT_NE(m_Control.m_Flags & ActorControl::F_PIVOTBONE, 0u);
    EXPECT_FLOAT_EQ(m_Control.m_AnimationTaskCameraHeight, 9.0f);
    // The states seen in these tests are 0 for no task, 1 from the way in through the loop, and 2
    // while the way out plays.
    EXPECT_EQ(m_Control.GetAnimationTaskState(), 1);
    EXPECT_EQ(Calls(), "start TSK1;");
    // The whole list is compared, so the AI must have been told to wait exactly once and not yet
    // told to go on.
    EXPECT_EQ(m_AI.ids, std::vector<uint32_t>{ai::MSG_BEGIN_WAIT});
    // The character blends to the place; the pitch is 20 degrees give or take 10.
    EXPECT_TRUE(m_Player.HasFlag2(BaseActor::F2_BLENDTRANSFORM));
    EXPECT_NEAR(m_Control.m_CameraYaw, m_TaskCameraYaw, 1e-4f) << "from the camera towards the place";
    EXPECT_NEAR(m_Control.m_CameraPitch, 20.0f * motion::kRadians, 10.0f * motion::kRadians + 1e-4f);
    // Ends the task in the middle of its way in. No way out is played; the AI's wait is closed,
    // the script hears "false" for not interrupted, and the camera lets go of the bone.
    m_Control.FinishAnimationTask(false);
    EXPECT_EQ(m_AI.ids, (std::vector<uint32_t>{ai::MSG_BEGIN_WAIT, ai::MSG_END_WAIT}));
    EXPECT_EQ(Calls(), "task TSK1 false;");
    EXPECT_EQ(m_Control.GetAnimationTaskState(), 0);
    EXPECT_EQ(m_Control.m_Flags & ActorControl::F_PIVOTBONE, 0u);
}

TEST_F(Tasks, StoppingATaskWithTrueEndsItAtOnceAndWithFalsePlaysItsWayOutFirst)
{
    // interrupt chooses the call made, playing is the custom animation straight after it, and
    // calls is what the script has heard by then. In the smooth case the script has heard nothing
    // yet, because the task is not over.
    struct Case
    {
        bool interrupt;
        const char* playing;
        const char* calls;
    };
    for (const Case& c : {Case{true, "", "task TSK2 true;"}, Case{false, "Task_Sit_out", ""}})
    {
        // "Kneel" has no transition, so the task is in its loop at once and no frames are needed
        // before it is stopped.
        ASSERT_TRUE(Execute("Kneel", Vector3(0.0f, 0.0f, 0.0f), Code("TSK2")));
        // Drops the "start TSK2;" entry so that the checks below see the end of the task alone.
        Calls();
        // "Level.StopPlayerCustomAnim": with true, or without a task, at once; else the way out.
        if (c.interrupt)
            m_Control.FinishAnimationTask(true);
        else
            m_Control.StopAnimationTask(true);
        EXPECT_EQ(CustomAnim(m_Player), c.playing) << c.interrupt;
        EXPECT_EQ(Calls(), c.calls) << c.interrupt;
        if (!c.interrupt)
        {
            // F_SWITCHBUSY is held for the length of the way out and must be gone with it; the
            // checks on both sides of the frames pin that down.
            EXPECT_EQ(m_Control.GetAnimationTaskState(), 2);
            EXPECT_TRUE(m_Player.HasFlag(BaseActor::F_SWITCHBUSY));
            EXPECT_FLOAT_EQ(m_Control.m_AnimationTaskTime, 1.0f);
            // 70 frames of 1/60 make about 1.17 seconds, a little more than the 1.0 of the way
            // out, so it has ended by then and the script gets its callback.
            Frames(70, 1.0f / 60.0f);
            EXPECT_EQ(m_Control.GetAnimationTaskState(), 0);
            EXPECT_FALSE(m_Player.HasFlag(BaseActor::F_SWITCHBUSY));
            EXPECT_EQ(Calls(), "task TSK2 false;");
        }
        EXPECT_EQ(m_Control.m_CurrentMoveCommand, ActorControl::MOVE_NONE) << c.interrupt;
    }
}

// Switched away during a task and back: a task whose animation still plays is driven again (its
// move command, the pivot-bone camera at full blend, its camera height); one whose animation
// stopped, or gave way to another, ends. A custom animation without a task fades out.
TEST_F(Tasks, ASwitchBackGoesOnWithATaskStillPlayingAndEndsOneThatIsNot)
{
    // The animation is looked up by name once and then started by its index, because the
    // character's own StartCustomAnimation takes an index.
    const VmfAnimator* animator = m_Player.GetAnimContext().m_AnimatorContext.GetAnimator();
    ASSERT_NE(animator, nullptr);
    const int32_t other = animator->FindAnimation("Custom_CrossedHands");
    ASSERT_GE(other, 0);
    // What the character's animation is doing at the moment the player comes back to him.
    enum Playing
    {
        kTask,
        kNothing,
        kOther
    };
    struct Case
    {
        Playing playing;
        bool goesOn;
    };
    for (const Case& c : {Case{kTask, true}, Case{kNothing, false}, Case{kOther, false}})
    {
        ASSERT_TRUE(Execute("Kneel", Vector3(0.0f, 0.0f, 0.0f), Code("TSK2")));
        // Asserted because the case depends on it: the switch back decides by comparing the
        // playing animation with the task's, and a wrong start would make the other cases
        // meaningless.
        ASSERT_EQ(CustomAnim(m_Player), "Task_Sit") << c.playing;
        Calls();
        // The control is released before the animation is changed, so the change happens while the
        // player is away. It is made on the character directly, and the control learns of it only
        // in RestoreControlState.
        ASSERT_TRUE(m_Control.ReleaseControl());
        if (c.playing == kNothing)
            m_Player.StopCustomAnimation(0.0f);
        else if (c.playing == kOther)
            m_Player.StartCustomAnimation(other, 0.0f, -1, false, 1, 0.2f, false, 0);
        m_Control.RestoreControlState(false);
        EXPECT_EQ(m_Control.m_AnimationTask != nullptr, c.goesOn) << c.playing;
        if (c.goesOn)
        {
            EXPECT_EQ(m_Control.m_CurrentMoveCommand, ActorControl::MOVE_CUSTOMANIM);
            EXPECT_NE(m_Control.m_Flags & ActorControl::F_PIVOTBONE, 0u);
            EXPECT_NE(m_Control.m_Flags2 & ActorControl::F2_TASKCAMERA, 0u);
            // A task taken up again does not blend its camera in anew: the blend is at its end
            // value at once.
            EXPECT_FLOAT_EQ(m_Control.m_PivotBoneBlend, 1.0f);
            EXPECT_FLOAT_EQ(m_Control.m_AnimationTaskCameraHeight, 9.0f);
            m_Control.FinishAnimationTask(true);
        }
        else
            EXPECT_EQ(Calls(), "task TSK2 false;") << c.playing;
        EXPECT_EQ(m_Control.m_AnimationTask, nullptr);
    }
    // A custom animation with neither a task nor an attraction fades out.
    m_Player.StartCustomAnimation(other, 0.0f, -1, false, 1, 0.2f, false, 0);
    // Confirms that an animation really runs, so that finding -1 after the restore means it was
    // ended there.
    ASSERT_NE(m_Player.m_CustomAnimId, -1);
    m_Control.RestoreControlState(false);
    EXPECT_EQ(m_Player.m_CustomAnimId, -1);
}

TEST_F(Tasks, ANoBlendTaskPlacesTheCharacterAtOnceOnTheGroundAndPutsHimBackAtTheEnd)
{
    // Raises the ground under the place so that the snap to it can be told from the height 0 that
    // was asked for.
    m_World.floor = 0.5f;
    Place(m_Player, Vector3(3.0f, 0.0f, 4.0f), 0.0f);
    ASSERT_TRUE(Execute("Kneel", Vector3(20.0f, 0.0f, 10.0f)));
    const Vector3 at = m_Player.GetModelNode().m_Position;
    EXPECT_FLOAT_EQ(at.x, 20.0f);
    // The floor at 0.5 plus a lift of 0.001 that keeps him just above it.
    EXPECT_NEAR(at.y, 0.501f, 1e-5f);
    EXPECT_FLOAT_EQ(at.z, 10.0f);
    EXPECT_FALSE(m_Player.HasFlag2(BaseActor::F2_BLENDTRANSFORM));
    m_Control.FinishAnimationTask(false);
    // The start position comes back exactly, with its own height of 0. He is not set on the floor
    // at 0.5 again on the way back.
    const Vector3 back = m_Player.GetModelNode().m_Position;
    EXPECT_FLOAT_EQ(back.x, 3.0f);
    EXPECT_FLOAT_EQ(back.y, 0.0f);
    EXPECT_FLOAT_EQ(back.z, 4.0f);
}

TEST_F(Tasks, AttractingAGuardNearerThanEightUnitsStepsBackToEight)
{
    struct Case
    {
        float distance;
        bool blends;
    };
    // Less than 8 units means a step back; at exactly 8 and beyond he stays where he is.
    for (const Case& c : {Case{5.0f, true}, Case{7.9f, true}, Case{8.0f, false}, Case{12.0f, false}})
    {
        Place(m_Player, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
        Place(m_Guard, Vector3(c.distance, 0.0f, 0.0f), 0.0f);
        m_Controller.commands.clear();
        // A recognisable level time, so that the check on m_AttractTime shows that the clock was
        // copied at the start.
        m_Level.m_Time = 40.0f;
        ASSERT_TRUE(m_Control.AttractActor(&m_Guard, true)) << c.distance;
        EXPECT_EQ(CustomAnim(m_Player), "Custom_CrossedHands");
        EXPECT_EQ(m_Control.m_AttractActor, &m_Guard);
        EXPECT_FLOAT_EQ(m_Control.m_AttractTime, 40.0f);
        // 'PSHA' pushes the attraction over the AI's command.
        EXPECT_EQ(m_Control.m_CommandAIPushed, &m_Guard);
        // Asserts only that the AI got some command; which ones and in what order is the subject
        // of the companion test.
        ASSERT_FALSE(m_Controller.commands.empty());
        EXPECT_EQ(m_Player.HasFlag2(BaseActor::F2_BLENDTRANSFORM), c.blends) << c.distance;
        if (c.blends)
        {
            // One second in 30 frames, enough for the blend to end. The guard stands on +x, so a
            // player who began at 0 ends at distance - 8: -3 for 5 units and -0.1 for 7.9.
            Frames(30, 1.0f / 30.0f);
            EXPECT_NEAR(m_Player.GetModelNode().m_Position.x, c.distance - 8.0f, 0.05f) << c.distance;
        }
        // He faces the guard, a quarter turn to his right.
        EXPECT_NEAR(motion::WrapAngle(m_Player.m_Angle - 1.5707964f), 0.0f, 0.02f) << c.distance;
        // Drops any blend still running, so that it cannot pull the player away from the place the
        // next case gives him.
        m_Player.CancelBlendTransform(false);
        m_Control.FinishAnimationTask(false);
        EXPECT_EQ(m_Control.m_AttractActor, nullptr);
    }
    // The link says no: nothing plays.
    m_Controller.attract = false;
    EXPECT_FALSE(m_Control.AttractActor(&m_Guard, true));
    EXPECT_EQ(m_Control.m_CurrentMoveCommand, ActorControl::MOVE_NONE);
}

// An AI player that holds the attraction it is given, unless told to refuse it.
class AttractingPlayer final : public ai::IPlayer
{
public:
    float GetVisibility() override { return 1.0f; }
    bool IsNoticed() override { return false; }
    void SetFollowMode(uint32_t, BaseEntity*) override {}
    uint32_t GetFollowMode() override { return 0; }
    void SetFollowerWeapon(BaseEntity*) override {}
    BaseEntity* GetFollowerWeapon() override { return nullptr; }
    // Agrees to everything here, so that a refusal can be noticed only by reading the attraction
    // back after it was set.
    bool CanAttractActor(BaseEntity*) override { return true; }
    BaseEntity* GetAttractActorEntity() override { return attracted; }
    // The condition covers refuses and a non-null entity together: a refusing player stores null
    // for a new guard, while clearing with null works in both modes. The control must therefore
    // ask GetAttractActorEntity whether the attraction was accepted.
    void SetAttractActor(BaseEntity* e) override { attracted = refuses && e != nullptr ? nullptr : e; }
    bool HasAttractForms() override { return true; }
    BaseEntity* GetFollowerTarget() override { return nullptr; }
    const char* GetZoneFormName() override { return nullptr; }
    BaseEntity* attracted = nullptr;
    bool refuses = false;
};

TEST_F(Tasks, TheAIPlayerHoldsTheAttractionUntilItEndsAndASwitchBackTakesItOver)
{
    AttractingPlayer ai;
    // The link keeps the address of the local ai, so it has to be detached before the test
    // returns.
    m_Level.m_PlayerAILinks[0].Attach(&m_Player, &ai);
    Place(m_Guard, Vector3(10.0f, 0.0f, 0.0f), 0.0f);
    // The AI player refuses: nothing plays.
    ai.refuses = true;
    EXPECT_FALSE(m_Control.AttractActor(&m_Guard, true));
    EXPECT_EQ(m_Control.m_CurrentMoveCommand, ActorControl::MOVE_NONE);
    ai.refuses = false;
    ASSERT_TRUE(m_Control.AttractActor(&m_Guard, true));
    // The attraction is now held in two places, the control and the AI player. The second one is
    // what lets it survive a switch to another character.
    EXPECT_EQ(ai.attracted, &m_Guard);
    m_Control.FinishAnimationTask(false);
    EXPECT_EQ(ai.attracted, nullptr) << "the AI player is told the attraction ended";

    // Switched away while attracting and back: the attraction goes on, the needle at once.
    ASSERT_TRUE(m_Control.AttractActor(&m_Guard, true));
    // The clock is moved on so that the time set by the switch back can be told from the time of
    // the first start.
    m_Level.m_Time = 50.0f;
    ASSERT_TRUE(m_Control.ReleaseControl());
    // Releasing clears the control's pointer but leaves the AI player's, and RestoreControlState
    // takes the guard back from there.
    EXPECT_EQ(m_Control.m_AttractActor, nullptr);
    m_Control.RestoreControlState(false);
    EXPECT_EQ(m_Control.m_AttractActor, &m_Guard);
    EXPECT_EQ(m_Control.m_CurrentMoveCommand, ActorControl::MOVE_CUSTOMANIM);
    // Taken up again, the attraction can be broken off, which the flag says.
    EXPECT_NE(m_Control.m_Flags2 & ActorControl::F2_CUSTOMANIMBREAK, 0u);
    // Two seconds before the level's time of 50, so the attraction counts as already running for
    // that long.
    EXPECT_FLOAT_EQ(m_Control.m_AttractTime, 48.0f);
    // With nothing playing any more it starts again.
    m_Player.StopCustomAnimation(0.0f);
    ASSERT_EQ(m_Player.m_CustomAnimId, -1);
    // The control's own pointer is cleared by hand, as a release would do. Guard and animation
    // must both come from what the AI player still holds.
    m_Control.m_AttractActor = nullptr;
    m_Control.RestoreControlState(false);
    EXPECT_EQ(CustomAnim(m_Player), "Custom_CrossedHands");
    EXPECT_EQ(m_Control.m_AttractActor, &m_Guard);
    EXPECT_FLOAT_EQ(m_Control.m_AttractTime, 48.0f);
    m_Control.FinishAnimationTask(false);
    m_Level.m_PlayerAILinks[0].Detach();
    // Gives the player his logging controller again, in place of the link's AI side.
    m_Player.m_AIWeaponUser = &m_Controller;
}

// An AI player with a companion following him: his follow modes behave as the AI player's do
// with a follower (mode 1 follows the given player, mode 2 holds the companion, and every mode but
// 2 ends the attraction), the companion's target is the player while he follows.
class PlayerWithACompanion final : public ai::IPlayer
{
public:
    float GetVisibility() override { return 1.0f; }
    bool IsNoticed() override { return false; }
    // Logs the mode and applies it. Mode 1 stores the entity as leader, any other mode clears the
    // leader, and any mode but 2 also drops the attraction. Sending mode 1 again too early would
    // thus end the attraction, and that is what the test below watches for.
    void SetFollowMode(uint32_t m, BaseEntity* e) override
    {
        modes.push_back(m);
        leader = m == 1 ? e : nullptr;
        if (m != 2)
            attracted = nullptr;
    }
    // The last mode that was set, or 0 before the first.
    uint32_t GetFollowMode() override { return modes.empty() ? 0 : modes.back(); }
    void SetFollowerWeapon(BaseEntity*) override {}
    BaseEntity* GetFollowerWeapon() override { return nullptr; }
    bool CanAttractActor(BaseEntity*) override { return true; }
    BaseEntity* GetAttractActorEntity() override { return attracted; }
    void SetAttractActor(BaseEntity* e) override { attracted = e; }
    bool HasAttractForms() override { return true; }
    BaseEntity* GetFollowerTarget() override { return leader; }
    const char* GetZoneFormName() override { return nullptr; }
    std::vector<uint32_t> modes;
    BaseEntity* leader = nullptr;
    BaseEntity* attracted = nullptr;
};

TEST_F(Tasks, WithACompanionFollowingTheAttractionLastsUntilTheAIPlayerEndsIt)
{
    // The sequence to follow: mode 1 makes the player the leader, the attraction pushes mode 2
    // over it, and the pushed command comes off again when the AI player has let the guard go.
    PlayerWithACompanion ai;
    m_Level.m_PlayerAILinks[0].Attach(&m_Player, &ai);
    Place(m_Guard, Vector3(10.0f, 0.0f, 0.0f), 0.0f);
    m_Control.SetAICommand(1, &m_Player); // the companion follows the player
    ASSERT_TRUE(m_Control.AttractActor(&m_Guard, true));
    // The attraction must be stored and still be held after mode 2 went out; the list shows that
    // no other mode was sent in between.
    EXPECT_EQ(ai.modes, (std::vector<uint32_t>{1, 2})) << "'PSHA' holds the companion";
    // The level's update in the frames that follow keeps the pushed command while the AI player
    // holds the attraction.
    for (int frame = 0; frame < 3; ++frame)
        m_Control.RestorePushedAICommand();
    EXPECT_EQ(ai.attracted, &m_Guard);
    EXPECT_EQ(m_Control.m_CommandAIPushed, &m_Guard);
    // Three updates sent nothing more. The list still has its two entries, so the pushed command
    // is neither repeated nor taken off while the attraction lasts.
    EXPECT_EQ(ai.modes.size(), 2u);
    // The AI player ends it: the companion follows again.
    ai.attracted = nullptr;
    m_Control.RestorePushedAICommand();
    // The command saved beneath the pushed one, mode 1 with the player as its actor, is sent
    // again, and m_CommandAIPushed is cleared so that this happens once.
    EXPECT_EQ(ai.modes, (std::vector<uint32_t>{1, 2, 1}));
    EXPECT_EQ(ai.leader, &m_Player);
    EXPECT_EQ(m_Control.m_CommandAIPushed, nullptr);
    m_Control.FinishAnimationTask(false);
    m_Level.m_PlayerAILinks[0].Detach();
    m_Player.m_AIWeaponUser = &m_Controller;
}

TEST_F(Tasks, TheLevelScriptRunsATaskThroughItsWayInLoopAndWayOut)
{
    // Adds the level's functions to the script. The callbacks that SetUp put in the "Level" table
    // have to survive this, since the checks below read their log.
    m_Level.RegisterScriptLibrary();
    struct Case
    {
        const char* what;
        const char* stop;       // after the way in
        const char* afterStop;  // the custom animation then
        const char* calls;      // the callbacks by the end
    };
    const Case cases[] = {
        {"stopped smoothly", "Level.StopPlayerCustomAnim(false)", "Task_Sit_out", "task TSK3 false;"},
        {"stopped at once", "Level.StopPlayerCustomAnim(true)", "", "task TSK3 true;"},
    };
    for (const Case& c : cases)
    {
        // The nil stands for the current player. The script passes the code as a string, and the
        // callback gets the same four characters back.
        m_Script->RunString("ok = Level.ExecutePlayerTask(nil, 'Sit', 'TSK3')", false);
        ASSERT_EQ(Calls(), "start TSK3;") << c.what;
        EXPECT_EQ(CustomAnim(m_Player), "Task_SitEnter_inout") << c.what;
        // 20 frames of 1/30 are about 0.67 seconds, past the 0.5 of the way in, so the loop has
        // taken over and the transition flag is gone while the state is still 1.
        Frames(20, 1.0f / 30.0f);
        EXPECT_EQ(CustomAnim(m_Player), "Task_Sit") << c.what;
        EXPECT_EQ(m_Control.m_Flags2 & ActorControl::F2_CATRANSITION_IN, 0u) << c.what;
        EXPECT_EQ(m_Control.GetAnimationTaskState(), 1) << c.what;
        m_Script->RunString(c.stop, false);
        EXPECT_EQ(CustomAnim(m_Player), c.afterStop) << c.what;
        // About 1.33 seconds, past the 1.0 of the way out. When the task was stopped at once,
        // nothing is left to play and the frames must change nothing.
        Frames(40, 1.0f / 30.0f);
        EXPECT_EQ(m_Control.GetAnimationTaskState(), 0) << c.what;
        EXPECT_EQ(Calls(), c.calls) << c.what;
    }
    // A custom animation with an identifier; stopping it without a task ends it at once.
    m_Script->RunString("ok = Level.StartPlayerCustomAnim('Custom_CrossedHands', true, 'ab')", false);
    // Started through the script with a two-character code, to see what a short code turns into
    // further down.
    EXPECT_EQ(CustomAnim(m_Player), "Custom_CrossedHands");
    EXPECT_NE(m_Control.m_Flags2 & ActorControl::F2_CUSTOMANIMBREAK, 0u) << "breakable by default";
    // Another one started over it ends it first, not interrupted.
    m_Script->RunString("ok = Level.StartPlayerCustomAnim('Custom_CrossedHands', true, 'cd')", false);
    // The short code reaches the callback filled up with two spaces to four characters. With the
    // space that the callback adds, three spaces stand before "false".
    EXPECT_EQ(Calls(), "anim ab   false;");
    m_Script->RunString("Level.StopPlayerCustomAnim(false)", false);
    // rfind with position 0 is a test for how the string starts. It leaves the rest open, so the
    // interrupted flag is not checked here.
    EXPECT_EQ(Calls().rfind("anim cd", 0), 0u);
    EXPECT_EQ(m_Control.m_CurrentMoveCommand, ActorControl::MOVE_NONE);
    // Without a custom animation the stop does nothing.
    m_Script->RunString("Level.StopPlayerCustomAnim(true)", false);
    EXPECT_EQ(Calls(), "");
    // Behind the player character, turned to the facing given in degrees.
    m_Script->RunString("ok = Level.ExecutePlayerTask(Level.GetPlayer(), 'Sit', 1, false, 90) "
                        "calls = tostring(ok)", false);
    // The script overwrites calls with the result of the call, so the "start" entry is gone and
    // only "true" is left.
    EXPECT_EQ(Calls(), "true");
    // 90 degrees in radians. The target angle is checked, since the character is still blending
    // and his present angle has yet to arrive there.
    EXPECT_NEAR(m_Player.m_TargetAngle, 1.5707964f, 1e-4f);
    m_Control.FinishAnimationTask(false);
    // Undoes the registration while the script manager still exists; TearDown destroys it soon
    // after.
    Level::UnregisterScriptLibrary();
}

// ---- the keyhole view ----

constexpr uint16_t kKeyW = 17, kKeyS = 31, kKeyA = 30, kKeyD = 32, kKeyE = 18, kKeyF = 33, kKeyQ = 16;

// Adds a closed door, an input server driven by hand and the script's side of looking through a
// keyhole. The view is a single object for the whole process, so its door, level and flags are
// cleared in TearDown; otherwise they would point into this fixture from the next test.
class Peek : public Tasks
{
protected:
    void SetUp() override
    {
        Tasks::SetUp();
        // The script callbacks receive this id as the four characters "DRK1".
        m_Door.m_UniqueID = uint32_t(Code("DRK1"));
        m_Door.m_Center = Vector3(0.0f, 10.0f, 20.0f);
        m_Door.m_PlaneNormal = Vector3(0.0f, 0.0f, 1.0f);
        // Normal (0, 0, 1) with distance -20 is the plane z = 20, because 20 - 20 = 0. A player at
        // z = 10 gives -10, one at z = 30 gives +10, and the sign tells on which side of the door
        // he stands.
        m_Door.m_PlaneDistance = -20.0f;
        m_Door.m_State = BaseDoor::STATE_CLOSED;
        Config::KeysConfig& k = m_Config.m_KeysConfig;
        k.MoveForward = kKeyW, k.MoveBackward = kKeyS, k.MoveLeft = kKeyA, k.MoveRight = kKeyD;
        k.Action = kKeyE, k.PickUp = kKeyF, k.Spy = kKeyQ, k.SecondFire = DIK_MOUSEBUTT1;
        // The braces zero the buffer, so no key is held at first.
        m_Input.m_arStatusBuffer = new uint8_t[INPUT_STATUS_BUFFER_SIZE]{};
        // The answers come from globals that a test sets. The start callback returns whether to
        // open, the seconds to the first notice and whether to listen at the camera. The notice
        // callback returns the seconds to the next notice. An interval of 0 means no further
        // notice.
        m_Script->RunString("looks = ''\n"
                            "function Level.OnStartLookDoor(d) looks = looks .. 'start ' .. d .. ';' "
                            "return allow, notify, listen end\n"
                            "function Level.OnLookDoorNotify(d, t) looks = looks .. string.format('notify %s %.2f;', d, t) "
                            "return again end\n"
                            "function Level.OnFinishLookDoor(d, t) looks = looks .. string.format('finish %s %.2f;', d, t) "
                            "end\n"
                            "allow, notify, listen, again = true, 0, false, 0\n",
                            false);
    }
    void TearDown() override
    {
        // Done before the base TearDown, while the door and the level that the view points to
        // still exist.
        View().m_Door = View().m_PendingDoor = nullptr;
        View().m_Level = nullptr;
        View().m_LookFlags = 0;
        Tasks::TearDown();
    }
    static LookDoorControl& View() { return LookDoorControl::Instance(); }
    // The same as Calls(), for the log of the keyhole callbacks: it returns the text and empties
    // it.
    std::string Looks()
    {
        lua_pushstring(m_Script->GetState(), "looks");
        lua_gettable(m_Script->GetState(), LUA_GLOBALSINDEX);
        const char* s = lua_tostring(m_Script->GetState(), -1);
        std::string r = s != nullptr ? s : "nil";
        lua_pop(m_Script->GetState(), 1);
        m_Script->RunString("looks = ''", false);
        return r;
    }
    // The view counts as open when it is the level's active camera; closing it gives that place
    // back to the player's control.
    bool Looking() const { return m_Level.m_ActiveCamera == &View(); }
    // Builds the whole input of one frame and hands it to the view. Keys from earlier frames are
    // wiped first, so a key missing from held counts as released. Held keys go into the status
    // buffer, while pressed is a single event in the key queue, with 0 for none.
    void Input(float dt, std::initializer_list<uint16_t> held, uint16_t pressed = 0)
    {
        std::memset(m_Input.m_arStatusBuffer, 0, INPUT_STATUS_BUFFER_SIZE);
        for (uint16_t k : held)
            m_Input.m_arStatusBuffer[k] = 1;
        m_Input.m_nNumKeys = pressed != 0 ? 1 : 0;
        m_Input.m_KeyQueue[0] = pressed;
        View().ProcessInput(&m_Input, dt);
    }

    BaseDoor m_Door;
    InputServer m_Input;
};

// A global so that the console callback can count without capturing anything.
int g_ConsoleCloses = 0;

TEST_F(Peek, TheViewStandsFiveUnitsBeyondTheDoorLookingAwayFromThePlayer)
{
    // The application's console closes as the view opens and as it closes.
    const hud::Host host = hud::s_Host;
    // The host's callbacks are shared by the process; the copy taken above is put back at the end
    // of the test.
    hud::s_Host.closeConsole = [] { ++g_ConsoleCloses; };
    g_ConsoleCloses = 0;
    struct Case
    {
        const char* what;
        Vector3 player;
        float side;
    };
    // The camera goes to the far side from the player. He is at z = 10, so it stands at 20 + 5 =
    // 25 looking along +z; from z = 30 it stands at 15 looking along -z. A player exactly on the
    // plane is treated as being behind the door.
    for (const Case& c : {Case{"in front of the door", Vector3(0.0f, 0.0f, 10.0f), 1.0f},
                          Case{"behind the door", Vector3(0.0f, 0.0f, 30.0f), -1.0f},
                          Case{"on the door's plane", Vector3(3.0f, 0.0f, 20.0f), -1.0f}})
    {
        Place(m_Player, c.player, 0.0f);
        m_Player.m_Flags &= ~(BaseActor::F_BUSY | BaseActor::F_JUMP);
        View().Start(&m_Level, &m_Door, false);
        ASSERT_TRUE(Looking()) << c.what;
        const Camera& cam = *View().GetCamera();
        EXPECT_NEAR(cam.m_Position.z, 20.0f + 5.0f * c.side, 1e-4f) << c.what;
        EXPECT_NEAR(cam.m_Position.y, 10.0f, 1e-4f) << c.what;
        EXPECT_NEAR(cam.m_Direction.z, c.side, 1e-4f) << c.what;
        // A quarter of pi, 45 degrees.
        EXPECT_FLOAT_EQ(cam.m_Fov, 0.7853982f);
        EXPECT_FLOAT_EQ(cam.m_Near, 1.0f);
        EXPECT_FLOAT_EQ(cam.m_Far, 4000.0f);
        EXPECT_NE(m_Door.m_Flags & BaseDoor::F_LOOKING, 0u) << c.what;
        EXPECT_STREQ(hud::s_PendingFullScreenSprite, "locklook");
        // Counted from 0 in every case: one call for opening, a second for closing. The counter is
        // reset after both so that the next case starts from 0 too.
        EXPECT_EQ(g_ConsoleCloses, 1) << c.what;
        View().Close();
        EXPECT_EQ(g_ConsoleCloses, 2) << c.what;
        g_ConsoleCloses = 0;
        EXPECT_FALSE(Looking()) << c.what;
        EXPECT_EQ(m_Level.m_ActiveCamera, &m_Control) << c.what;
        EXPECT_EQ(m_Door.m_Flags & BaseDoor::F_LOOKING, 0u) << c.what;
    }
    // Without the level's player nothing happens.
    m_Level.m_Player = nullptr;
    View().Start(&m_Level, &m_Door, false);
    EXPECT_FALSE(Looking());
    EXPECT_EQ(g_ConsoleCloses, 0);
    hud::s_Host = host;
}

TEST_F(Peek, TheStickAndTheMouseTurnTheViewWithinTwentyAndFifteenDegrees)
{
    InputXPad pad(0);
    SetPlayerPad(&pad);
    View().Start(&m_Level, &m_Door, false);
    // The stick is pushed fully right and fully down, the two ends of its signed 16-bit range.
    pad.m_State.Gamepad.sThumbRX = 32767;
    pad.m_State.Gamepad.sThumbRY = -32768;
    Input(0.1f, {});
    // A full push turns one radian per second, so 0.1 seconds give 0.1. The pitch grows when the
    // stick goes down.
    EXPECT_NEAR(View().m_LookYaw, 0.1f, 1e-4f);
    EXPECT_NEAR(View().m_LookPitch, 0.1f, 1e-4f);
    // Two more seconds would reach 2.1 radians, far past both limits, so the angles must stop
    // there. The camera's own angle is checked too, not just the stored one.
    for (int i = 0; i < 20; ++i)
        Input(0.1f, {});
    EXPECT_FLOAT_EQ(View().m_LookYaw, LookDoorControl::kMaxYaw);
    EXPECT_FLOAT_EQ(View().m_LookPitch, LookDoorControl::kMaxPitch);
    EXPECT_NEAR(View().GetCamera()->m_Angles.y, LookDoorControl::kMaxYaw, 1e-5f);
    EXPECT_TRUE(Looking());
    // The left stick: 16000 along one axis keeps the view, a diagonal of 16970 leaves it.
    pad.m_State.Gamepad.sThumbRX = pad.m_State.Gamepad.sThumbRY = 0;
    // The left stick is measured by the length of its push, not axis by axis. Two axes at 12000
    // give 12000 times the square root of 2, about 16970, and close the view, though 16000 on one
    // axis does not.
    pad.m_State.Gamepad.sThumbLY = 16000;
    Input(0.1f, {});
    EXPECT_TRUE(Looking());
    pad.m_State.Gamepad.sThumbLX = pad.m_State.Gamepad.sThumbLY = 12000;
    Input(0.1f, {});
    EXPECT_FALSE(Looking());
    pad.m_State.Gamepad.sThumbLX = pad.m_State.Gamepad.sThumbLY = 0;
    View().Start(&m_Level, &m_Door, false);
    SetPlayerPad(nullptr);
    // The pad is taken away first so that the mouse alone moves the view. The offset is large
    // enough to hit the lower limits within one frame, which shows that the clamp works in both
    // directions.
    m_Input.m_MouseX = -1600.0f * 2.0f;
    m_Input.m_MouseY = -1600.0f * 2.0f;
    Input(0.016f, {});
    EXPECT_FLOAT_EQ(View().m_LookYaw, -LookDoorControl::kMaxYaw);
    EXPECT_FLOAT_EQ(View().m_LookPitch, -LookDoorControl::kMaxPitch);
    m_Input.m_MouseX = m_Input.m_MouseY = 0.0f;
}

TEST_F(Peek, KeysButtonsAndTheDoorCloseTheViewAndTheInstinctKeyDoesNot)
{
    // A case is played frame by frame. The pressed key and the opening of the door come in the
    // last frame, so the frames before it can set up a held button.
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint16_t>> held; // per frame
        uint16_t pressed;                       // in the last frame
        bool secondFireOnMouse;
        bool opens;
        bool closed;
    };
    // Mouse buttons act when they are let go: a held button alone keeps the view, and the release
    // needs a second, empty frame. The right button counts only while it is bound to the second
    // fire. Key code 1 is escape.
    const Case cases[] = {
        {"a move key held", {{kKeyW}}, 0, true, false, true},
        {"strafing", {{kKeyD}}, 0, true, false, true},
        {"the action key", {{}}, kKeyE, true, false, true},
        {"escape", {{}}, 1, true, false, true},
        {"the instinct key", {{}}, kKeyQ, true, false, false},
        {"the left button held", {{DIK_MOUSEBUTT0}}, 0, true, false, false},
        {"the left button released", {{DIK_MOUSEBUTT0}, {}}, 0, true, false, true},
        {"the right button released", {{DIK_MOUSEBUTT1}, {}}, 0, true, false, true},
        {"the right button, not the second fire", {{DIK_MOUSEBUTT1}, {}}, 0, false, false, false},
        {"the door starts to open", {{}}, 0, true, true, true},
    };
    for (const Case& c : cases)
    {
        m_Config.m_KeysConfig.SecondFire = c.secondFireOnMouse ? DIK_MOUSEBUTT1 : kKeyF;
        m_Door.m_State = BaseDoor::STATE_CLOSED;
        View().Start(&m_Level, &m_Door, false);
        // The bit is read before the input, so the check below sees a change whichever way the
        // mode stood.
        const uint32_t instinct = m_Control.m_Flags & ActorControl::F_SPYINSTINCT;
        for (size_t f = 0; f < c.held.size(); ++f)
        {
            if (c.opens && f + 1 == c.held.size())
                m_Door.m_State = BaseDoor::STATE_OPENING;
            std::memset(m_Input.m_arStatusBuffer, 0, INPUT_STATUS_BUFFER_SIZE);
            for (uint16_t k : c.held[f])
                m_Input.m_arStatusBuffer[k] = 1;
            const bool last = f + 1 == c.held.size();
            m_Input.m_nNumKeys = last && c.pressed != 0 ? 1 : 0;
            m_Input.m_KeyQueue[0] = c.pressed;
            View().ProcessInput(&m_Input, 0.02f);
        }
        EXPECT_EQ(!Looking(), c.closed) << c.what;
        // The instinct key must go through to the player's control while the view stays open, and
        // no other key may change the mode.
        const bool toggled = (m_Control.m_Flags & ActorControl::F_SPYINSTINCT) != instinct;
        EXPECT_EQ(toggled, c.pressed == kKeyQ) << c.what;
        // Puts back what the instinct case switched on, and the close after it covers the cases
        // that leave the view open.
        m_Control.SetInstinctMode(false);
        View().Close();
    }
}

TEST_F(Peek, TheScriptIsAskedAtTheStartCalledAtItsIntervalsAndToldOnceAtTheEnd)
{
    // The script is asked and told only for a door with this notice switched on; the end of the
    // test checks one without it.
    m_Door.SetNotifyLook(true);
    m_Script->RunString("allow = false", false);
    View().Start(&m_Level, &m_Door, true);
    EXPECT_EQ(Looks(), "start DRK1;");
    EXPECT_FALSE(Looking());
    EXPECT_EQ(View().m_Door, nullptr);
    // Start was called with true for the listener, but the script answered false, and its answer
    // wins.
    EXPECT_FALSE(View().IsListenerAtCamera()) << "the script's answer, not the caller's";

    // First notice after 2 seconds. The 1.5 is what the notice callback will answer, so it sets
    // the gap to the second notice.
    m_Script->RunString("allow, notify, listen, again = true, 2, true, 1.5", false);
    View().Start(&m_Level, &m_Door, false);
    EXPECT_EQ(Looks(), "start DRK1;");
    ASSERT_TRUE(Looking());
    EXPECT_TRUE(View().IsListenerAtCamera());
    // With the flag set, sound is heard from the view's camera. With it cleared, the view falls
    // back to the position the player's control gives.
    EXPECT_EQ(View().GetListenerPosition(), &View().GetCamera()->m_Position);
    View().m_LookFlags &= ~LookDoorControl::LOOK_LISTENATCAMERA;
    EXPECT_EQ(View().GetListenerPosition(), m_Control.GetListenerPosition());
    // 15 steps of 0.125 are 1.875 seconds, just short of 2; the next step makes exactly 2. The
    // step is a power of two, so the sums have no rounding error and the printed times are exact.
    for (int i = 0; i < 15; ++i)
        Input(0.125f, {});
    EXPECT_EQ(Looks(), "");
    Input(0.125f, {});
    EXPECT_EQ(Looks(), "notify DRK1 2.00;");
    // The 1.5 from the first notice has been taken already, so the second still comes at 3.50.
    // That one answers 0, and the 30 steps after it bring no third.
    m_Script->RunString("again = 0", false);
    for (int i = 0; i < 12; ++i)
        Input(0.125f, {});
    EXPECT_EQ(Looks(), "notify DRK1 3.50;");
    for (int i = 0; i < 30; ++i)
        Input(0.125f, {});
    EXPECT_EQ(Looks(), "");
    // A move key, a released click and the door opening in one frame close the view once.
    Input(0.125f, {DIK_MOUSEBUTT0});
    m_Door.m_State = BaseDoor::STATE_OPENING;
    Input(0.125f, {kKeyW}, kKeyE);
    // The time at the end is 3.5 + 30 * 0.125 + 2 * 0.125 = 7.5 seconds. Several reasons to close
    // meet in this frame, yet the script hears of the end once.
    EXPECT_FALSE(Looking());
    EXPECT_EQ(Looks(), "finish DRK1 7.50;");
    // Closing a view that is already closed must not tell the script a second time.
    View().Close();
    EXPECT_EQ(Looks(), "");

    // A notice due in the frame that closes the view is not given; only the end is told.
    m_Door.m_State = BaseDoor::STATE_CLOSED;
    m_Script->RunString("allow, notify, listen, again = true, 0.5, false, 0", false);
    View().Start(&m_Level, &m_Door, false);
    EXPECT_EQ(Looks(), "start DRK1;");
    for (int i = 0; i < 3; ++i)
        Input(0.125f, {});
    // The fourth step brings the time to 0.5, when the notice is due, and the held move key closes
    // the view in that same frame.
    Input(0.125f, {kKeyW});
    EXPECT_FALSE(Looking());
    EXPECT_EQ(Looks(), "finish DRK1 0.50;");

    // A door without the notice is never reported.
    m_Door.SetNotifyLook(false);
    // The previous view was closed with the door shut; the state is set anew so that nothing but
    // the missing notice differs in this run.
    m_Door.m_State = BaseDoor::STATE_CLOSED;
    View().Start(&m_Level, &m_Door, false);
    Input(0.1f, {kKeyW});
    EXPECT_FALSE(Looking());
    EXPECT_EQ(Looks(), "");
}

TEST_F(Peek, ASavedViewResumesOnItsDoorWithItsPlacementAndAMissingDoorIsReported)
{
    // The notice is on so that the resumed view can be seen to report its end with the right door
    // and time.
    m_Door.SetNotifyLook(true);
    m_Script->RunString("allow, notify, listen = true, 3, true", false);
    View().Start(&m_Level, &m_Door, false);
    View().m_LookYaw = 0.2f;
    View().m_LookTime = 1.25f;
    // The save stream keeps both the bytes and the id it gave to each object it met; the load
    // below needs the two together.
    ai::test::SerialSave save;
    ASSERT_TRUE(View().SaveState(&save));
    // The ids are keyed by the address of the ObjectClass part, so the door is cast to that base
    // before it becomes a plain pointer. With another base the address could differ and the lookup
    // would miss.
    const uint32_t doorId = save.ids[static_cast<const void*>(static_cast<const ObjectClass*>(&m_Door))];
    // Taken before the view is closed, as the place the resumed camera has to return to.
    const Vector3 eye = View().GetCamera()->m_Position;
    View().Close();
    Looks();
    test::WriteFuzzSeed("look_door", "view", save.bytes);
    // The level reads the kind code first; the view reads and skips its class identifier.
    struct Case
    {
        const char* what;
        bool registered;
        const char* warning;
    };
    for (const Case& c : {Case{"the door found", true, nullptr},
                          Case{"the door gone", false, "WARNING: Failed to restore look door ptr.."}})
    {
        // Empties the pointer table for each case, so that in the second one the door's id really
        // leads nowhere.
        ILoad::ClearPointers();
        if (c.registered)
            ILoad::RegisterPointer(static_cast<ObjectClass*>(&m_Door), doorId);
        // Moves the camera off, so that the check on its position proves that the placement came
        // from the record.
        View().GetCamera()->SetPosition(Vector3(0.0f, 0.0f, 0.0f));
        test::LogLines log;
        ai::test::MemoryLoad load(save.bytes);
        ASSERT_TRUE(View().LoadState(&load)) << c.what;
        // When no warning is expected, the log is searched for the shorter "look door", so any
        // message about the door would fail the case.
        EXPECT_EQ(log.Contains(c.warning != nullptr ? c.warning : "look door"), c.warning != nullptr) << c.what;
        // With no door given, the view takes the one that the load left waiting for it. Without
        // one it opens all the same, at the saved placement.
        View().Start(&m_Level, nullptr, false);
        ASSERT_TRUE(Looking()) << c.what;
        EXPECT_EQ(View().m_Door, c.registered ? &m_Door : nullptr) << c.what;
        EXPECT_FLOAT_EQ(View().m_LookYaw, 0.2f) << c.what;
        // A view without its door starts its time again.
        EXPECT_FLOAT_EQ(View().m_LookTime, c.registered ? 1.25f : 0.0f) << c.what;
        // The interval to the next notice is kept in both cases, unlike the running time.
        EXPECT_FLOAT_EQ(View().m_NotifyTime, 3.0f) << c.what;
        EXPECT_NEAR((View().GetCamera()->m_Position - eye).GetLength(), 0.0f, 1e-4f) << c.what;
        // Without a door, nothing the door does closes the view and the script hears nothing.
        m_Door.m_State = c.registered ? BaseDoor::STATE_CLOSED : BaseDoor::STATE_OPENING;
        Input(0.125f, {});
        EXPECT_TRUE(Looking()) << c.what;
        Input(0.125f, {kKeyS});
        EXPECT_FALSE(Looking()) << c.what;
        // The saved 1.25 seconds go on: two frames of 0.125 make 1.50.
        EXPECT_EQ(Looks(), c.registered ? "finish DRK1 1.50;" : "") << c.what;
        m_Door.m_Flags &= ~BaseDoor::F_LOOKING;
        m_Door.m_State = BaseDoor::STATE_CLOSED;
    }
    // A broken record: a wrong version.
    std::vector<uint8_t> broken = save.bytes;
    // The version is followed by six values of four bytes at the end of the record, so it starts
    // 28 bytes before the end. A change to the fields after it moves this place.
    const size_t versionAt = broken.size() - 6 * 4 - 4;
    broken[versionAt] = 0x01;
    ai::test::MemoryLoad load(broken);
    EXPECT_FALSE(View().LoadState(&load));
    test::WriteFuzzSeed("look_door", "broken", broken);
}

TEST_F(Peek, ALevelThatGoesLeavesTheViewWithoutItsLevelAndDoors)
{
    auto other = std::make_unique<Level>();
    // Handed to the level's door list; the test does not delete it itself.
    auto* door = new BaseDoor();
    door->m_Center = m_Door.m_Center;
    other->m_Doors.Add(door);
    // The player is only lent to this level, to let the view open. He is taken out again before
    // the level is destroyed, since the fixture still owns him.
    other->m_Player = &m_Player;
    View().Start(other.get(), door, false);
    ASSERT_EQ(other->GetActiveCamera(), &View());
    // Both door pointers are set, so the check covers the door being looked through and the one
    // waiting to be resumed.
    View().m_PendingDoor = door;
    other->m_Player = nullptr;
    other.reset();
    // The view outlives the level, so a pointer left over here would be used by its next call.
    EXPECT_EQ(View().m_Level, nullptr);
    EXPECT_EQ(View().m_Door, nullptr);
    EXPECT_EQ(View().m_PendingDoor, nullptr);
    View().Close(); // nothing left to close
}

// ---- the control's saved record ----

class Records : public Tasks
{
protected:
    // Puts small known tables in place of the static takedown and weapon animation tables, so that
    // saved ids and indices can be checked. The originals are kept for TearDown.
    void SetUp() override
    {
        Tasks::SetUp();
        m_SavedAnims = BaseActorTemplate::s_TakedownAnims;
        m_SavedNumAnims = BaseActorTemplate::s_NumTakedownAnims;
        m_SavedInfo = BaseActorTemplate::m_TakedownAnims[0];
        m_SavedNumWeaponAnims = BaseActorTemplate::s_NumWeaponAnims;
        m_SavedWeaponAnim = BaseActorTemplate::s_WeaponAnims[0];
        const char* names[3] = {"KNF1", "KNF2", "BLK1"};
        for (int i = 0; i < 3; ++i)
        {
            m_Anims[i] = TakedownAnim{};
            // The ids run on from the first: KNF1, KNF2, KNF3. The third record's name is BLK1, so
            // a message that shows KNF3 has printed the id and not the name.
            m_Anims[i].m_UniqueId = uint32_t(Code("KNF1")) + uint32_t(i);
            std::strncpy(m_Anims[i].m_Name, names[i], sizeof(m_Anims[i].m_Name) - 1);
            m_Anims[i].m_NumCameras = 3;
            // The key counts 1, 2 and 3 make the three cameras of a record differ from one
            // another.
            for (uint32_t c = 0; c < 3; ++c)
                m_Anims[i].m_Cameras[c].NumKeys = c + 1;
        }
        BaseActorTemplate::s_TakedownAnims = m_Anims;
        BaseActorTemplate::s_NumTakedownAnims = 3;
        m_Back = {&m_Anims[1]};
        BaseActorTemplate::m_TakedownAnims[0] = TakedownInfo{};
        // Points into m_Back, which must not grow while the table uses it. The second animation is
        // the single entry, and so the one a lost animation falls back to.
        BaseActorTemplate::m_TakedownAnims[0].BackAnims = m_Back.data();
        BaseActorTemplate::m_TakedownAnims[0].m_NumBack = 1;
        BaseActorTemplate::s_WeaponAnims[0] = BaseActorTemplate::TakedownWeaponAnim{};
        BaseActorTemplate::s_WeaponAnims[0].m_UniqueId = uint32_t(Code("WPA1"));
        BaseActorTemplate::s_NumWeaponAnims = 1;
        // The second control gets its level and settings but no character; he has to come from the
        // record.
        m_Loaded.m_Level = &m_Level;
        m_Loaded.m_Config = &m_Config;
    }
    void TearDown() override
    {
        BaseActorTemplate::s_TakedownAnims = m_SavedAnims;
        BaseActorTemplate::s_NumTakedownAnims = m_SavedNumAnims;
        BaseActorTemplate::m_TakedownAnims[0] = m_SavedInfo;
        BaseActorTemplate::s_WeaponAnims[0] = m_SavedWeaponAnim;
        BaseActorTemplate::s_NumWeaponAnims = m_SavedNumWeaponAnims;
        // A load has set this to the player, whom the base TearDown destroys.
        m_Loaded.m_ControlActor = nullptr;
        Tasks::TearDown();
    }
    int32_t Anim(const char* name)
    {
        return m_Player.GetAnimContext().m_AnimatorContext.GetAnimator()->FindAnimation(name);
    }
    // Every saved value of the control different from its neighbours.
    void Fill(ActorControl& c)
    {
        // The floats start at 1.0 and rise by 0.75, values a float holds exactly. A row that is
        // read in the wrong order, skipped or stored twice therefore gives a different number, not
        // a near miss.
        float v = 0.25f;
        for (float* f : {&c.m_MoveAngle, &c.m_CameraYaw, &c.m_CameraPitch, &c.m_IdleTime, &c.m_CameraHeight,
                         &c.m_CameraTargetHeight, &c.m_CameraFov, &c.m_AimZoom, &c.m_WeaponViewBlend,
                         &c.m_StanceChangeTime, &c.m_LeanAngle, &c.m_Recoil, &c.m_InPlaceTurn,
                         &c.m_WeaponHoldCheckTime, &c.m_HoldChangeDelay, &c.m_SwayAmount, &c.m_SwayPhase,
                         &c.m_SwayRoll, &c.m_StairSlope, &c.m_WalkStartDelay, &c.m_StopDelay, &c.m_StopWaitTime,
                         &c.m_RunOffTime, &c.m_FallDelay, &c.m_FallTopHeight, &c.m_FireRunDelay, &c.m_FireRetryDelay,
                         &c.m_ZoomDistanceScale, &c.m_LowerWeaponCooldown, &c.m_AimBlendY, &c.m_KnifeTargetCheckTime,
                         &c.m_BlockFightBalance, &c.m_CameraDip, &c.m_CameraDipBlend, &c.m_CameraDipWeight,
                         &c.m_CameraDipRate, &c.m_CoverViewBlend, &c.m_CameraLift, &c.m_AnimationTaskCameraHeight,
                         &c.m_ClimbCameraTime, &c.m_PivotBoneBlend, &c.m_PitchReturnTime, &c.m_PitchReturnStart,
                         &c.m_YawReturnTime, &c.m_YawReturnStart, &c.m_IntroBlend, &c.m_CoverStepSign,
                         &c.m_CameraHeightRate, &c.m_InstinctEnergy, &c.m_TurnStartDelay, &c.m_TurnProgress,
                         &c.m_TurnAngle, &c.m_TurnRemain, &c.m_TurnMoveAngle, &c.m_TurnEndDelay, &c.m_TurnCameraYaw,
                         &c.m_TurnRephaseDelay, &c.m_LastRunEndTime, &c.m_RunReverseTime, &c.m_TurnRate,
                         &c.m_TurnRephaseFrame, &c.m_BoxingTime, &c.m_TakedownTime, &c.m_ActionCameraTime,
                         &c.m_ActionCameraDuration, &c.m_ActionCameraSavedYaw, &c.m_ActionCameraSavedPitch,
                         &c.m_ActionCameraYaw, &c.m_ActionCameraDistance, &c.m_CoverWeaponSide, &c.m_WeaponAnimFade,
                         &c.m_WeaponAnimFadeTime, &c.m_WeaponAnimTime[0], &c.m_WeaponAnimTime[1],
                         &c.m_WeaponAnimWeight[0], &c.m_WeaponAnimWeight[1], &c.m_ClimbBlend.Progress})
            *f = (v += 0.75f);
        // The three components differ in sign or size, so swapped axes show as well.
        for (Vector3* p : {&c.m_CameraTarget, &c.m_LastPosition, &c.m_LastAimPoint, &c.m_PivotBoneOffset,
                           &c.m_AutoTargetPoint, &c.m_CoverDir, &c.m_PivotOffset, &c.m_ClimbPosition,
                           &c.m_AttachPosition, &c.m_TakedownOffset, &c.m_TakedownVictimStart,
                           &c.m_TakedownPlayerStart, &c.m_CoverStepOffset})
        {
            v += 1.0f;
            *p = Vector3(v, -v, v * 0.5f);
        }
        for (ActorControl::ClimbKey* k : {&c.m_ClimbBlend.Keys[0], &c.m_ClimbBlend.Keys[1], &c.m_ClimbBlend.Keys[2],
                                          &c.m_ClimbBlend.Victim})
        {
            *k = ActorControl::ClimbKey{Vector3(v, 1.0f, 2.0f), Vector3(3.0f, v, 4.0f), v + 1.0f, v + 2.0f, v + 3.0f};
            v += 3.0f;
        }
        // Two keys with the second one current, so that the index lies within the count.
        c.m_ClimbBlend.NumKeys = 2;
        c.m_ClimbBlend.CurrentKey = 1;
        c.m_LastActorMove = 0x10;
        c.m_FireRequest = c.m_StartRightFoot = c.m_OnStairs = c.m_SwayPositive = true;
        c.m_LeftCoverForAction = c.m_CrouchToggled = c.m_BoxingHitDone = true;
        c.m_PendingStandType = 1;
        c.m_PendingWeaponSlot = 3;
        c.m_TurnKind = 2;
        // The flags are assigned, not added to, so bits from an earlier case are gone when a test
        // adds its own.
        c.m_Flags = 0x00A00001u;
        c.m_Flags2 = 0x00000201u;
        // Names of animations the figure really has, so that they can be found again after the
        // load.
        c.m_TurnAnim = Anim("Stand_Walk_L_Turn90");
        c.m_ClimbCancelAnim = Anim("Fall_Down");
        c.m_BoxingCurrentPunch = 2;
        c.m_BoxingActor = &m_Guard;
        c.m_TakedownActor = &m_Guard;
        c.m_TakedownAnimPtr = &m_Anims[0];
        // An entry of the static table, because the record stores the block as the index of its
        // type, here 2.
        c.m_TakedownBlock = &BaseActorTemplate::m_TakedownAnims[2];
        // A camera is found again through its takedown animation and its index in it: here the
        // third animation and index 1.
        c.m_ActionCameraAnim = &m_Anims[2].m_Cameras[1];
        c.m_ActionCameraKey = 2;
        c.m_ClimbKind = 2;
        c.m_ClimbModeMove = 4;
        c.m_ClimbDropNoise = 1;
        c.m_CustomAnimScriptId = Code("CUS1");
        c.m_WeaponAnim[0] = &BaseActorTemplate::s_WeaponAnims[0];
        // Set for the second slot while the animation is in the first, so that mixing up the two
        // slots would be seen.
        c.m_WeaponAnimLooping[1] = true;
        c.m_CommandAI = 7;
        c.m_CommandAIActor = &m_Guard;
        c.m_AttractActor = &m_Guard;
        c.m_AttractTime = c.m_BlockFightBalance;
        c.m_AnimationTask = &m_Tasks[0];
        // A value with no other use in these tests, which still has to come back from older
        // records too.
        c.m_Reserved = 77;
        c.m_AutoTarget = &m_Guard;
        c.m_RaiseTarget = &m_Guard;
        c.m_AnimationTaskScriptId = Code("TSK1");
    }
    // Saves a control and returns a copy of its bytes. The stream stays with the caller, because
    // Load needs the ids that it handed out.
    std::vector<uint8_t> Save(ActorControl& c, ai::test::SerialSave& save)
    {
        EXPECT_TRUE(c.SaveState(&save));
        return save.bytes;
    }
    // Registers the objects the save named under their ids, then reads the record into m_Loaded.
    bool Load(const std::vector<uint8_t>& bytes, const ai::test::SerialSave& ids)
    {
        ILoad::ClearPointers();
        // The saving control is left out: the record is read into m_Loaded, so its id must not
        // lead back to m_Control.
        for (const auto& [object, id] : ids.ids)
            if (object != static_cast<const ObjectClass*>(&m_Control))
                ILoad::RegisterPointer(const_cast<void*>(object), id);
        ai::test::MemoryLoad load(bytes);
        return m_Loaded.LoadState(&load);
    }
    // The record as an older version wrote it: without its last rows and with that version.
    static std::vector<uint8_t> AsVersion(std::vector<uint8_t> bytes, uint32_t version)
    {
        // Version 0x102 ends with a four-byte row that 0x101 lacks, and 0x100 lacks the four bytes
        // before that as well: 8, 4 or 0 bytes are cut.
        const size_t cut = version == 0x100 ? 8 : version == 0x101 ? 4 : 0;
        // Too short a record gives an empty one, so the subtraction below cannot run past its
        // start.
        if (bytes.size() < 8 + cut)
            return {};
        std::vector<uint8_t> old(bytes.begin(), bytes.end() - std::ptrdiff_t(cut));
        // The version is the second four-byte word, after the magic.
        std::memcpy(old.data() + 4, &version, 4);
        return old;
    }

    // Slot 1 of the same level, so that the loaded control can be compared with the one in slot 0
    // that was saved.
    ActorControl& m_Loaded = m_Level.m_PlayerControls.As<ActorControl>(1);
    TakedownAnim m_Anims[3];
    std::vector<TakedownAnim*> m_Back;
    TakedownAnim* m_SavedAnims = nullptr;
    uint32_t m_SavedNumAnims = 0;
    TakedownInfo m_SavedInfo;
    uint32_t m_SavedNumWeaponAnims = 0;
    BaseActorTemplate::TakedownWeaponAnim m_SavedWeaponAnim;
};

TEST_F(Records, ASaveInEveryMoveCommandLoadsBackEqual)
{
    struct Case
    {
        const char* what;
        uint32_t command;
        uint32_t flags;
    };
    const Case cases[] = {
        {"standing", ActorControl::MOVE_NONE, 0},
        {"walking forward and left", ActorControl::WalkCommand(0x2 | 0x8), 0},
        {"falling", ActorControl::MOVE_FALLING, 0},
        {"climbing", ActorControl::MOVE_CLIMB, 0},
        {"fighting", ActorControl::MOVE_BOXING, 0},
        {"in a custom animation", ActorControl::MOVE_CUSTOMANIM, 0},
        {"in cover", ActorControl::MOVE_NONE, ActorControl::F_WALLSNAP | ActorControl::F_WALLSNAPCROUCH},
        {"in a block fight", ActorControl::MOVE_NONE, ActorControl::F_BLOCKFIGHT | ActorControl::F_TAKEDOWNACTION},
    };
    for (const Case& c : cases)
    {
        // Fills everything anew, and the case's command and flags go on top. m_WeaponAnim[1] is
        // not among the fields it sets, which is why the block fight, the one case that uses it,
        // has to stay last: the others expect null there.
        Fill(m_Control);
        m_Control.m_CurrentMoveCommand = m_Control.m_NextMoveCommand = c.command;
        m_Control.m_Flags |= c.flags;
        // A block fight's weapon fades from the weapon held still into the takedown's animation.
        const bool blockFight = (c.flags & ActorControl::F_BLOCKFIGHT) != 0;
        if (blockFight)
        {
            // The hold animation is got by a call and not from the weapon table, and the load must
            // arrive at the same pointer.
            m_Control.m_WeaponAnim[0] = TakedownHoldWeaponAnim();
            m_Control.m_WeaponAnim[1] = &BaseActorTemplate::s_WeaponAnims[0];
        }
        ai::test::SerialSave first;
        const std::vector<uint8_t> bytes = Save(m_Control, first);
        ASSERT_TRUE(Load(bytes, first)) << c.what;
        ai::test::SerialSave second;
        // Saving the loaded control again must give the same bytes. This covers every stored row
        // at once; the checks after it look at single fields that a matching mistake in save and
        // load could hide.
        EXPECT_EQ(Save(m_Loaded, second), bytes) << c.what;
        EXPECT_EQ(m_Loaded.m_CurrentMoveCommand, c.command) << c.what;
        EXPECT_EQ(m_Loaded.m_Flags & c.flags, c.flags) << c.what;
        EXPECT_EQ(m_Loaded.m_ControlActor, &m_Player) << c.what;
        EXPECT_EQ(m_Loaded.m_TakedownBlock, &BaseActorTemplate::m_TakedownAnims[2]) << c.what;
        EXPECT_FLOAT_EQ(m_Loaded.m_BlockFightBalance, m_Control.m_BlockFightBalance) << c.what;
        EXPECT_FLOAT_EQ(m_Loaded.m_TakedownTime, m_Control.m_TakedownTime) << c.what;
        EXPECT_EQ(m_Loaded.m_TakedownAnimPtr, &m_Anims[0]) << c.what;
        EXPECT_EQ(m_Loaded.m_ActionCameraAnim, &m_Anims[2].m_Cameras[1]) << c.what;
        EXPECT_EQ(m_Loaded.m_TurnAnim, m_Control.m_TurnAnim) << c.what;
        EXPECT_EQ(m_Loaded.m_AnimationTask, &m_Tasks[0]) << c.what;
        EXPECT_EQ(m_Loaded.m_AttractActor, &m_Guard) << c.what;
        EXPECT_EQ(m_Loaded.m_WeaponAnim[0],
                  blockFight ? TakedownHoldWeaponAnim() : &BaseActorTemplate::s_WeaponAnims[0])
            << c.what;
        EXPECT_EQ(m_Loaded.m_WeaponAnim[1], blockFight ? &BaseActorTemplate::s_WeaponAnims[0] : nullptr)
            << c.what;
        // The position of the case in the array gives each written record its own name.
        test::WriteFuzzSeed("actor_control", std::string("v102_") + std::to_string(&c - cases), bytes);
    }
}

TEST_F(Records, OlderVersionsLoadWithoutTheirLaterRows)
{
    Fill(m_Control);
    ai::test::SerialSave save;
    const std::vector<uint8_t> bytes = Save(m_Control, save);
    struct Case
    {
        uint32_t version;
        int32_t taskCode;
    };
    // The task's code is in the row that versions before 0x102 lack, so they leave it at -1, the
    // value for none.
    for (const Case& c : {Case{0x100, -1}, Case{0x101, -1}, Case{0x102, Code("TSK1")}})
    {
        const std::vector<uint8_t> old = AsVersion(bytes, c.version);
        ASSERT_TRUE(Load(old, save)) << c.version;
        EXPECT_EQ(m_Loaded.m_AnimationTaskScriptId, c.taskCode) << c.version;
        // These two come before the rows that were cut, so every version has to bring them back.
        EXPECT_EQ(m_Loaded.m_Reserved, 77) << c.version;
        EXPECT_EQ(m_Loaded.m_RaiseTarget, &m_Guard) << c.version;
        test::WriteFuzzSeed("actor_control", "v" + std::to_string(c.version), old);
        // A record cut shorter than its version says is refused.
        std::vector<uint8_t> cut = old;
        // One byte is enough: a row that is not complete makes the load fail, whatever the
        // version.
        cut.pop_back();
        EXPECT_FALSE(Load(cut, save)) << c.version;
    }
}

TEST_F(Records, ATakedownAnimationGoneSinceTheSaveFallsBackToTheFirstBackAnimation)
{
    struct Case
    {
        const char* what;
        int saved;
        bool backList;
        const TakedownAnim* expected;
        const char* warning;
    };
    const Case cases[] = {
        {"with a back animation of type 0", 2, true, &m_Anims[1], "WARNING: Failed to restore takedownanimptr <KNF3>.."},
        {"without one", 0, false, nullptr, "WARNING: Failed to restore takedownanimptr <KNF1>.."},
    };
    // The animation is renamed between the save and the load, so the id in the record matches
    // nothing. The loader then takes the first back animation of type 0, here the second record,
    // or null if that list is empty. The load itself succeeds in both cases.
    for (const Case& c : cases)
    {
        Fill(m_Control);
        m_Control.m_TakedownAnimPtr = &m_Anims[c.saved];
        ai::test::SerialSave save;
        const std::vector<uint8_t> bytes = Save(m_Control, save);
        m_Anims[c.saved].m_UniqueId = uint32_t(Code("GONE"));
        BaseActorTemplate::m_TakedownAnims[0].m_NumBack = c.backList ? 1 : 0;
        test::LogLines log;
        ASSERT_TRUE(Load(bytes, save)) << c.what;
        EXPECT_EQ(m_Loaded.m_TakedownAnimPtr, c.expected) << c.what;
        EXPECT_TRUE(log.Contains(c.warning)) << c.what;
    }
}

// The block in progress is saved as its type's index; one that is no type's record is saved as
// none, with the warning.
TEST_F(Records, APendingBlockIsSavedByItsTypeAndAStrayOneAsNone)
{
    // Outside the static table, so no type index fits it.
    TakedownInfo stray;
    const struct
    {
        const char* what;
        TakedownInfo* block;
        const TakedownInfo* loaded;
        bool warns;
    } cases[] = {
        {"the knife's", &BaseActorTemplate::m_TakedownAnims[0], &BaseActorTemplate::m_TakedownAnims[0], false},
        {"the needle's", &BaseActorTemplate::m_TakedownAnims[5], &BaseActorTemplate::m_TakedownAnims[5], false},
        {"a stray one", &stray, nullptr, true},
    };
    for (const auto& c : cases)
    {
        Fill(m_Control);
        m_Control.m_TakedownBlock = c.block;
        // Opened before the save, because the warning about a stray block comes from saving. The
        // load then just finds "none" and gives null.
        test::LogLines log;
        ai::test::SerialSave save;
        const std::vector<uint8_t> bytes = Save(m_Control, save);
        EXPECT_EQ(log.Contains("WARNING: Unknown takedownblock param in actorcontrol.."), c.warns) << c.what;
        ASSERT_TRUE(Load(bytes, save)) << c.what;
        EXPECT_EQ(m_Loaded.m_TakedownBlock, c.loaded) << c.what;
    }
}

TEST_F(Records, ActionCamerasComeBackAsScriptKeysOrATakedownCameraOrNone)
{
    // Lies outside the takedown table, so its camera cannot be traced to an animation when it is
    // saved.
    TakedownAnim stray;
    stray.m_NumCameras = 1;
    struct Case
    {
        const char* what;
        int32_t scriptKeys;           // > 0: the script camera with that many keys
        const void* camera;           // otherwise this camera
        int32_t patchedIndex;         // a takedown camera's index written over, or 0
        const char* warning;
        bool loadsScript;
        const ActorControl::ActionCameraAnim* loaded;
    };
    // A script camera leaves the pointer null after the load, and its keys are checked in
    // m_ScriptCamera instead. An index of 9 with three cameras is brought down to the last one,
    // index 2, without a warning; a negative index gives no camera and a warning.
    const Case cases[] = {
        {"the script camera with 8 keys", 8, nullptr, 0, nullptr, true, nullptr},
        {"the script camera with 3 keys", 3, nullptr, 0, nullptr, true, nullptr},
        {"a takedown camera", 0, &m_Anims[1].m_Cameras[2], 0, nullptr, false, &m_Anims[1].m_Cameras[2]},
        {"an index past the cameras", 0, &m_Anims[1].m_Cameras[2], 9, nullptr, false, &m_Anims[1].m_Cameras[2]},
        {"a negative index", 0, &m_Anims[1].m_Cameras[2], -1, "WARNING: Failed to restore action camera index -1..",
         false, nullptr},
        {"a camera of no takedown", 0, &stray.m_Cameras[0], 0, "WARNING: Failed to find ActionCameraAnim index..",
         false, nullptr},
    };
    for (const Case& c : cases)
    {
        Fill(m_Control);
        if (c.scriptKeys > 0)
        {
            // Makes room for the keys before they are set one by one. Key 3, for example, gets yaw
            // 3, time 1.5 and blend 1, so a shifted key would show.
            m_Control.CreateScriptCamera(c.scriptKeys);
            for (int32_t k = 0; k < c.scriptKeys; ++k)
            {
                ActorControl::ActionCameraKey key;
                key.m_Yaw = float(k);
                key.m_Time = 0.5f * float(k);
                key.m_Blend = uint32_t(k & 1);
                m_Control.SetScriptCameraKey(k, key);
            }
            m_Control.m_ActionCameraAnim = &m_Control.m_ScriptCameraAnim;
        }
        else
            m_Control.m_ActionCameraAnim = static_cast<const ActorControl::ActionCameraAnim*>(c.camera);
        test::LogLines log;
        ai::test::SerialSave save;
        std::vector<uint8_t> bytes = Save(m_Control, save);
        // Finds the animation's id in the bytes and writes over the index that directly follows
        // it. The first match is the camera's, because the takedown animation in the record is
        // another one, KNF1. The search goes byte by byte and keeps eight bytes in reach for the
        // id and the index.
        if (c.patchedIndex != 0)
        {
            const uint32_t id = m_Anims[1].m_UniqueId;
            for (size_t i = 0; i + 8 <= bytes.size(); ++i)
                if (std::memcmp(bytes.data() + i, &id, 4) == 0)
                {
                    std::memcpy(bytes.data() + i + 4, &c.patchedIndex, 4);
                    break;
                }
        }
        ASSERT_TRUE(Load(bytes, save)) << c.what;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning)) << c.what;
        }
        else
        {
            // A case that expects no warning must not log anything about action cameras.
            EXPECT_FALSE(log.Contains("ActionCamera")) << c.what;
        }
        EXPECT_EQ(m_Loaded.m_ActionCameraAnim, c.loaded) << c.what;
        if (c.loadsScript)
        {
            // Asserted, since the loop below reads that many entries of the storage.
            ASSERT_EQ(m_Loaded.m_ScriptCamera.NumKeys, c.scriptKeys) << c.what;
            for (int32_t k = 0; k < c.scriptKeys; ++k)
            {
                EXPECT_FLOAT_EQ(m_Loaded.m_ScriptCamera.Storage[k].m_Yaw, float(k)) << c.what;
                EXPECT_FLOAT_EQ(m_Loaded.m_ScriptCamera.Storage[k].m_Time, 0.5f * float(k)) << c.what;
                EXPECT_EQ(m_Loaded.m_ScriptCamera.Storage[k].m_Blend, uint32_t(k & 1)) << c.what;
            }
        }
    }
}

TEST_F(Records, RestoringTurnsInstinctOnAgainAndAScriptCameraCountBeyondTheRecordIsRefused)
{
    Fill(m_Control);
    m_Control.m_Flags |= ActorControl::F_SPYINSTINCT;
    m_Control.CreateScriptCamera(2);
    m_Control.m_ActionCameraAnim = &m_Control.m_ScriptCameraAnim;
    ai::test::SerialSave save;
    const std::vector<uint8_t> bytes = Save(m_Control, save);
    // LoadState reads the values; the work that needs the live objects waits for RestorePointers
    // below.
    ASSERT_TRUE(Load(bytes, save));
    // Cleared so that finding m_Loaded there proves that the restore registered it. The instinct
    // flag alone would not, as it is read straight from the record.
    m_Player.m_EventListener = nullptr;
    m_Loaded.RestorePointers();
    EXPECT_NE(m_Loaded.m_Flags & ActorControl::F_SPYINSTINCT, 0u);
    EXPECT_EQ(m_Player.m_EventListener, &m_Loaded);
    EXPECT_EQ(m_Loaded.m_Flags2 & ActorControl::F2_RESTORING, 0u);
    // Takes the mode off the player again before the next load goes into the same control.
    m_Loaded.SetInstinctMode(false);
    // The key count written over with one the record cannot hold.
    std::vector<uint8_t> broken = bytes;
    // The word that marks the script camera's part of the record; the key count follows it
    // directly.
    const uint32_t tag = 0x53435054u;
    bool patched = false;
    for (size_t i = 0; i + 8 <= broken.size() && !patched; ++i)
        if (std::memcmp(broken.data() + i, &tag, 4) == 0)
        {
            // The largest value an int32_t holds. The count has to be refused before it is used to
            // read or store keys.
            const int32_t huge = 0x7FFFFFFF;
            std::memcpy(broken.data() + i + 4, &huge, 4);
            patched = true;
        }
    // If the mark was not found, the record would still be whole and the next check would fail for
    // a misleading reason.
    ASSERT_TRUE(patched);
    EXPECT_FALSE(Load(broken, save));
    test::WriteFuzzSeed("actor_control", "script_camera_count", broken);
}

TEST_F(Records, BrokenRecordsAreRefusedAndMissingObjectsLeftOutWithAWarning)
{
    Fill(m_Control);
    ai::test::SerialSave save;
    const std::vector<uint8_t> bytes = Save(m_Control, save);
    // Returns a copy of the good record with one four-byte word replaced: offset 0 is the magic,
    // offset 4 the version.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = bytes;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> record;
        bool registered;
        bool loads;
        const char* warning;
    };
    // One version above the newest and one below the oldest are refused. An empty record gives the
    // same warning as a wrong magic, since no magic can be read from it. With nothing registered
    // the load fails, because a control is no use without its character.
    const Case cases[] = {
        {"a wrong magic", patched(0, 0x41435453u), true, false, "WARNING: Broken actor control serializations.."},
        {"version 0x103", patched(4, 0x103), true, false, nullptr},
        {"version 0xFF", patched(4, 0xFF), true, false, nullptr},
        {"nothing registered", bytes, false, false, "WARNING: Failed to find control actor for actor control (0x2)"},
        {"an empty record", {}, true, false, "WARNING: Broken actor control serializations.."},
    };
    for (const Case& c : cases)
    {
        test::LogLines log;
        bool loaded = false;
        if (c.registered)
            loaded = Load(c.record, save);
        else
        {
            // Load would register the objects of the save, so this case reads the record without
            // it.
            ILoad::ClearPointers();
            ai::test::MemoryLoad load(c.record);
            loaded = m_Loaded.LoadState(&load);
        }
        EXPECT_EQ(loaded, c.loads) << c.what;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning)) << c.what;
        }
    }
    // Only the character known: every other object is left null with its warning.
    ILoad::ClearPointers();
    // The character is the one object the load cannot do without. The others may be missing: the
    // load succeeds, leaves their pointers null and names each of them in the log.
    ILoad::RegisterPointer(static_cast<ObjectClass*>(&m_Player), save.ids[static_cast<const ObjectClass*>(&m_Player)]);
    test::LogLines log;
    ai::test::MemoryLoad load(bytes);
    ASSERT_TRUE(m_Loaded.LoadState(&load));
    EXPECT_EQ(m_Loaded.m_AttractActor, nullptr);
    EXPECT_EQ(m_Loaded.m_BoxingActor, nullptr);
    // One warning for each lost object, so that the log shows exactly which links were dropped.
    for (const char* warning :
         {"WARNING: Failed to restore boxing actor pointer..", "WARNING: Failed to restore takedown actor pointer..",
          "WARNING: Failed to restore commandAIActor pointer..", "WARNING: Failed to restore attractactor pointer..",
          "WARNING: Failed to restore autoTarget pointer..", "WARNING: Failed to restore raiseTarget pointer.."})
        EXPECT_TRUE(log.Contains(warning)) << warning;
}

} // namespace
} // namespace Vesk::kavrel
