// The level's timers, mission tasks, trigger commands, action handlers and action lists, driven
// through the "Level" script table as the level script drives them; the events the handlers
// dispatch to the script.
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Client/player/ActorControl.h"
#include "Client/app/LevelTimers.h"
#include "AI/tests/AI_TestManager.h"
#include "Client/app/WorldObjects.h"
#include "Client/tests/AIActorDouble.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/Timer.h"
#include "Script/tests/ScriptHostFixture.h"
#include "tests/support/LogLines.h"
#include "World/SimpleWorld.h"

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

uint32_t Code(const char* t)
{
    return StringToFourCC(t);
}

Level* g_Level = nullptr;
int StatsRecord(lua_State* L)
{
    lua_settop(L, 0);
    lua_pushlightuserdata(L, &g_Level->m_Statistics);
    return 1;
}

int g_Completed = 0;
int g_Failed = 0;

class LevelMission : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        level = std::make_unique<Level>();
        level->Initialize();
        level->RegisterScriptLibrary();
        g_Level = level.get();
        Mgr().RegisterSingleFunction("statsRecord", StatsRecord);
        m_Saved[0] = Level::s_OnMissionComplete;
        m_Saved[1] = Level::s_OnMissionFailed;
        Level::s_OnMissionComplete = [] { ++g_Completed; };
        Level::s_OnMissionFailed = [] { ++g_Failed; };
        g_Completed = g_Failed = 0;
        level->m_Time = 10.0f;
    }
    void TearDown() override
    {
        Level::s_OnMissionComplete = m_Saved[0];
        Level::s_OnMissionFailed = m_Saved[1];
        Level::UnregisterScriptLibrary();
        level.reset();
        hud::ClearAll(); // a completed mission leaves the score screen up
        ScriptHostTest::TearDown();
    }
    std::string Run(const std::string& text) { return RunAndGet(text.c_str()); }
    // The level's time moves on by dt and its timers run.
    void Step(float dt)
    {
        level->m_Time += dt;
        level->UpdateTimers();
    }

    std::unique_ptr<Level> level;
    void (*m_Saved[2])() = {};
};

TEST_F(LevelMission, TimersFireByTheirTextAndInterval)
{
    Run("calls = '' "
        "function Level.OnTick(word) calls = calls..'tick('..tostring(word)..')' end "
        "Level['Whole:'] = function(x) calls = calls..'whole('..tostring(x)..')' end "
        "function Level.Once() calls = calls..'once' end "
        "Doors = {} function Doors:Open() calls = calls..'open('..tostring(self == Doors)..')' end "
        "Level.AddTimer('TICK', 'OnTick:fast', 1, true) "
        "Level.AddTimer('WHOL', 'Whole:', 1, false) "
        "Level.AddTimer('ONCE', 'Once', 1, false) "
        "Level.AddTimer('DOOR', 'Open', 1, false, 'Doors')");
    ASSERT_EQ(level->m_Timers.Size(), 4u);
    Step(1.0f); // exactly the interval: not yet
    EXPECT_EQ(Run("g = calls"), "");
    Step(0.25f);
    EXPECT_EQ(Run("g = calls"), "open(true)oncewhole(nil)tick(fast)");
    // The one-shot timers are gone at the next update; the repeating one fires once more than
    // its interval has passed: every 1.25 s in steps of 0.25 s.
    Run("calls = ''");
    for (int i = 0; i < 16; ++i)
        Step(0.25f);
    EXPECT_EQ(level->m_Timers.Size(), 1u);
    EXPECT_EQ(Run("g = calls"), "tick(fast)tick(fast)tick(fast)");
}

TEST_F(LevelMission, TimersAreReplacedRemovedAndKeptBeyondTheInlineOnes)
{
    Run("Level.AddTimer('T1', 'A', 5, false)");
    level->m_Time += 3.0f;
    Run("Level.AddTimer('T1', 'B', 2, true) Level.RemoveTimer('NONE')");
    ASSERT_EQ(level->m_Timers.Size(), 1u);
    EXPECT_STREQ(level->m_Timers[0].function.Get(), "B");
    EXPECT_FLOAT_EQ(level->m_Timers[0].start, 13.0f); // a fresh start
    EXPECT_TRUE(level->m_Timers[0].repeat);
    EXPECT_FALSE(level->m_Timers[0].removed);

    // The 33rd moves all of them to the reserved array; dropping one brings them back inline.
    for (int i = 2; i <= 33; ++i)
        Run("Level.AddTimer('" + std::to_string(i) + "', 'F', 100, false)");
    EXPECT_EQ(level->m_Timers.Size(), 33u);
    EXPECT_TRUE(level->m_Timers.IsReserved());
    Run("Level.RemoveTimer('20')");
    Step(0.0f);
    EXPECT_EQ(level->m_Timers.Size(), 32u);
    EXPECT_FALSE(level->m_Timers.IsReserved());
    EXPECT_EQ(level->FindTimer(Code("20")), nullptr);
    EXPECT_NE(level->FindTimer(Code("33")), nullptr);
    // The first timer goes as well as any other.
    Run("Level.RemoveTimer('T1')");
    Step(0.0f);
    EXPECT_EQ(level->m_Timers.Size(), 31u);
    EXPECT_EQ(level->FindTimer(Code("T1")), nullptr);
}

TEST_F(LevelMission, ARestoredTimerFiresWhatWasLeftOfItsInterval)
{
    Run("fired = 0 function Level.Late() fired = fired + 1 end");
    // The level's clock after the restore: a young one puts the timer's start below 0.001.
    for (float clock : {0.5f, 100.0f})
    {
        Run("fired = 0");
        level->m_Timers.Clear();
        // As a saved game holds it: 2.5 s of 4 s had run.
        Level::TimerHandler timer;
        timer.id = int32_t(Code("LATE"));
        timer.function = "Late";
        timer.start = -2.5f;
        timer.interval = 4.0f;
        timer.started = true;
        level->m_Timers.PushBack(timer);
        level->RestoreAfterLoad();
        EXPECT_NEAR(level->m_Timers[0].start, level->m_Time - 2.5f, 1e-3f);
        level->m_Timers[0].start += clock - level->m_Time;
        level->m_Time = clock;
        Step(1.4f);
        EXPECT_EQ(Run("g = tostring(fired)"), "0") << clock;
        Step(0.2f);
        EXPECT_EQ(Run("g = tostring(fired)"), "1") << clock;
    }
    // A timer added before the level's clock runs starts with its first update.
    level->m_Timers.Clear();
    level->m_Time = 0.0f;
    Run("fired = 0 Level.AddTimer('NEW', 'Late', 1, false)");
    Step(5.0f);
    Step(0.9f);
    EXPECT_EQ(Run("g = tostring(fired)"), "0");
    Step(0.2f);
    EXPECT_EQ(Run("g = tostring(fired)"), "1");
}

// The level's timer limit is what its store can hold: filled to it, the store's capacity is
// the limit itself, still within its 16-bit count (one more would find no room).
TEST(LevelTimerLimit, IsWhatTheTimerStoreHolds)
{
    BufArray<int32_t, Level::INLINE_TIMERS> store;
    const uint32_t limit = MaxTimersFor(Level::INLINE_TIMERS);
    for (uint32_t i = 0; i < limit; ++i)
        store.PushBack(int32_t(i));
    EXPECT_EQ(store.Size(), limit);
    EXPECT_EQ(store.ReservedCapacity(), limit);
    EXPECT_GT(limit + Level::INLINE_TIMERS, 0xFFFFu); // the next step leaves the 16 bits
    EXPECT_EQ(store[limit - 1], int32_t(limit - 1));
}

TEST_F(LevelMission, ATimerFunctionNameTooLongIsRefused)
{
    test::LogLines log;
    Run("fired = '' function Level.F(x) fired = x end");
    const std::string name79(79, 'n');
    Run("Level['" + name79 + "'] = function(x) fired = 'long '..x end");
    level->AddTimer(Code("LONG"), (std::string(80, 'n') + ":x").c_str(), 0.5f, false, nullptr);
    level->AddTimer(Code("OKAY"), (name79 + ":y").c_str(), 0.5f, false, nullptr);
    Step(1.0f);
    EXPECT_EQ(Run("g = fired"), "long y");
    EXPECT_TRUE(log.Contains("WARNING: Timer function name of 80 characters is refused"));
}

// Texts longer than a name's inline buffer are kept whole up to what a saved game reads back.
TEST_F(LevelMission, ATimersLongTextsAreKeptUpToWhatASavedGameHolds)
{
    const std::string table(40, 't');
    level->AddTimer(Code("LONG"), std::string(200, 'f').c_str(), 1.0f, false, table.c_str());
    level->AddTimer(Code("SHRT"), "F", 1.0f, false, nullptr);
    const Level::TimerHandler& longer = *level->FindTimer(Code("LONG"));
    EXPECT_EQ(longer.function.Get(), std::string(Level::TimerHandler::kMaxText, 'f'));
    EXPECT_EQ(longer.table.Get(), table);
    EXPECT_FALSE(level->FindTimer(Code("SHRT"))->function.OnHeap());
}

TEST_F(LevelMission, TheLevelsOwnTimersEndTheMission)
{
    level->AddTimer(Code("COMP"), nullptr, 3.0f, false, nullptr);
    level->AddTimer(Code("PLRD"), nullptr, 4.0f, false, nullptr);
    Step(3.5f);
    EXPECT_EQ(g_Completed, 1);
    EXPECT_EQ(g_Failed, 0);
    Step(1.0f);
    EXPECT_EQ(g_Failed, 1);
    // An ended mission is not completed by its timer.
    level->m_MissionEnded = true;
    level->AddTimer(Code("COMP"), nullptr, 1.0f, false, nullptr);
    Step(2.0f);
    EXPECT_EQ(g_Completed, 1);
}

TEST_F(LevelMission, TasksCompleteTheMissionUnlessItFailed)
{
    Run("Level.AddMissionTask('Gate', 'GATE', 'Reach the gate') "
        "Level.AddMissionTask('Map', 'MAPS', 'Find the map', false) "
        "Level.AddMissionTask('Key', 'KEYS', 'Take the key', true, false)");
    ASSERT_EQ(level->m_NumMissionTasks, 3);
    EXPECT_EQ(level->m_MissionTasks[1].flags, Level::MissionTask::FLAG_SECONDARY); // announce cleared
    EXPECT_EQ(Run("g = tostring(Level.HasMissionTask('MAPS'))..tostring(Level.HasMissionTask('NONE'))"),
              "truefalse");
    Run("Level.CompleteMissionTask('GATE', true)");
    EXPECT_EQ(level->FindTimer(Code("COMP")), nullptr); // the key is still open
    Run("Level.CompleteMissionTask('KEYS', true, false)");
    // The secondary task does not hold the end back: the level's own 'COMP' of 3 s.
    Level::TimerHandler* comp = level->FindTimer(Code("COMP"));
    ASSERT_NE(comp, nullptr);
    EXPECT_FLOAT_EQ(comp->interval, 3.0f);
    EXPECT_STREQ(comp->function.Get(), "");
    EXPECT_EQ(Run("g = tostring(Level.IsMissionTaskCompleted('GATE'))..tostring(Level.IsMissionTaskCompleted('MAPS'))"),
              "truefalse");
    Run("Level.ResumeMissionTask('GATE')");
    EXPECT_EQ(Run("g = tostring(Level.IsMissionTaskCompleted('GATE'))"), "false");

    // A task index un-completes only; any other fails the mission.
    Run("Level.CompleteMissionTask('GATE') Level.FailedMission(0)");
    EXPECT_EQ(Run("g = tostring(Level.IsMissionTaskCompleted('GATE'))..tostring(Level.IsMissionFailed())"),
              "falsefalse");
    auto* player = new BaseCombatActor();
    level->m_Actors.AddTail(player);
    level->m_Player = player; // alive: its game ends in 4 s
    Run("Level.FailedMission('You were seen')");
    level->m_Player = nullptr;
    EXPECT_EQ(Run("g = tostring(Level.IsMissionFailed())"), "true");
    ASSERT_NE(level->FindTimer(Code("PLRD")), nullptr);
    EXPECT_FLOAT_EQ(level->FindTimer(Code("PLRD"))->interval, 4.0f);
    Run("Level.CompleteMissionTask('GATE')");
    EXPECT_EQ(Run("g = tostring(Level.IsMissionTaskCompleted('GATE'))"), "false");

    // Removing keeps the order; a thirteenth task is not added.
    Run("Level.RemoveMissionTask('GATE')");
    EXPECT_EQ(level->m_MissionTasks[0].id, int32_t(Code("MAPS")));
    EXPECT_EQ(level->m_MissionTasks[1].id, int32_t(Code("KEYS")));
    for (int i = 0; i < 12; ++i)
        Run("Level.AddMissionTask('T', 'T" + std::to_string(i) + "', '')");
    EXPECT_EQ(level->m_NumMissionTasks, Level::MAX_MISSION_TASKS);
    EXPECT_EQ(Run("g = tostring(Level.HasMissionTask('T11'))"), "false");
}

TEST_F(LevelMission, StatisticsAndSwitches)
{
    struct Case
    {
        const char* call;
        int32_t index;
        uint32_t value;
    };
    const Case cases[] = {
        {"Level.SetLevelStats('NumBulletsFired', -5)", 5, 0},
        {"Level.SetLevelStats('NumBulletsHited', -5)", 6, uint32_t(-5)},
        {"Level.SetLevelStats('numenemieskilled', 3)", 0, 3},
        {"Level.SetLevelStats(statsRecord(), 'NumCivilianStuned', 2)", 2, 2},
        {"Level.SetLevelStats('NumMissionTargets', 4)", 25, 4},
        {"Level.SetLevelStats('nummissiontargets', 9)", 25, 4}, // compared with case
    };
    for (const Case& c : cases)
    {
        Run(c.call);
        EXPECT_EQ(level->m_Statistics.values[c.index], c.value) << c.call;
    }
    EXPECT_EQ(Run("g = tostring(Level.GetLevelStats(statsRecord(), 'NumEnemiesKilled'))"), "3");
    EXPECT_EQ(Run("g = tostring((Level.GetLevelStats(statsRecord(), 'NumMissionTargets')))"), "nil");
    EXPECT_EQ(Run("g = tostring((Level.GetLevelStats({}, 'NumEnemiesKilled')))"), "nil");

    Run("Level.Enable('SAVING', false) Level.Enable('gamemenu', false)");
    EXPECT_TRUE(level->m_Flags & Level::FLAG_SAVING_DISABLED);
    EXPECT_TRUE(level->m_Flags & Level::FLAG_GAMEMENU_DISABLED);
    Run("Level.Enable('saving', true)");
    EXPECT_FALSE(level->m_Flags & Level::FLAG_SAVING_DISABLED);
}

// A trigger whose first command queues another.
class QueueingTrigger : public BaseTrigger
{
public:
    void ExecuteCommand(int32_t command, INode* node) override
    {
        const int argument = int(reinterpret_cast<uintptr_t>(node));
        ran += std::to_string(command) + ":" + std::to_string(argument) + " ";
        if (command == 0)
            m_Level->PushTriggerCommand(this, 1, NodeNumber(argument + 1));
    }
    static INode* NodeNumber(int n) { return reinterpret_cast<INode*>(uintptr_t(n)); }
    std::string ran;
};

TEST_F(LevelMission, TriggerCommandsQueuedWhileRunningWaitForTheNextUpdate)
{
    level->m_Triggers = new BaseTrigger*[1];
    auto* trigger = new QueueingTrigger();
    std::strcpy(trigger->m_Name, "door_zone");
    trigger->SetLevel(level.get());
    level->m_Triggers[0] = trigger;
    level->m_NumTriggers = 1;

    level->PushTriggerCommand(trigger, 0, QueueingTrigger::NodeNumber(7));
    level->ExecuteTriggerCommands();
    EXPECT_EQ(trigger->ran, "0:7 ");
    ASSERT_EQ(level->m_TriggerCommands.Size(), 1);
    level->ExecuteTriggerCommands();
    EXPECT_EQ(trigger->ran, "0:7 1:8 ");
    EXPECT_EQ(level->m_TriggerCommands.Size(), 0);

    // The queue grows past its usual 16 commands: the seventeenth is kept, in order.
    for (int i = 0; i < Level::MAX_TRIGGER_COMMANDS + 1; ++i)
        level->PushTriggerCommand(trigger, 1, QueueingTrigger::NodeNumber(i));
    ASSERT_EQ(level->m_TriggerCommands.Size(), Level::MAX_TRIGGER_COMMANDS + 1);
    EXPECT_EQ(level->m_TriggerCommands[16].node, QueueingTrigger::NodeNumber(16));
    // A trigger the script unregisters leaves its queued commands without it.
    EXPECT_EQ(Run("g = tostring(Level.FindTrigger('door_zone') == nil)..tostring((Level.FindTrigger('x')))"),
              "falsenil");
    Run("Level.UnregisterTrigger(Level.FindTrigger('door_zone'))");
    trigger->ran.clear();
    level->ExecuteTriggerCommands();
    EXPECT_EQ(trigger->ran, "");
}

TEST_F(LevelMission, ActionHandlersAndKillLimits)
{
    auto* guard = new BaseCombatActor();
    guard->m_UniqueID = Code("GRD1");
    level->m_Actors.AddTail(guard);
    EXPECT_EQ(Run("g = tostring(Level.AddActionHandler(Level.AH_FOTO_CAMERA))"), "true");
    EXPECT_EQ(level->m_ActionHandlerMask, 1u << 6);
    Run("Level.AddActionHandler(Level.AH_ACTOR_NUMKILLED, 'Soldier', 5) "
        "Level.AddActionHandler(Level.AH_ACTOR_NUMKILLED, 'soldier', 2)");
    EXPECT_EQ(level->m_KillLimits[1], 5);
    EXPECT_EQ(level->m_KillLimits[4], 2); // not the exact name: the total's limit
    EXPECT_EQ(Run("g = tostring((Level.AddActionHandler(Level.AH_ACTOR_KILLED, 'NONE', 'OnKilled')))"), "nil");
    EXPECT_EQ(level->m_ActorHandlers.GetNumElements(), 0);
    Run("Level.AddActionHandler(Level.AH_ACTOR_KILLED, 'GRD1', 'OnKilled') "
        "Level.AddActionHandler(Level.AH_FINISH_CHANGECLOTH, 'GRD1', 'OnDressed') "
        "Level.AddActionHandler(Level.AH_FINISH_CHANGECLOTH, 'GRD1', 'OnDressedAgain')");
    ASSERT_EQ(level->m_ActorHandlers.GetNumElements(), 3);
    EXPECT_EQ(level->m_ActorHandlers[0].actor, guard);
    EXPECT_STREQ(level->m_ActorHandlers[0].function, "OnKilled");
    EXPECT_EQ(level->m_ActionHandlerMask & ((1u << 1) | (1u << 4)), (1u << 1) | (1u << 4));
    // Another actor's id keeps bit 4; without an id every kind-4 handler goes.
    Run("Level.RemoveActionHandler(Level.AH_FINISH_CHANGECLOTH, 'NONE')");
    EXPECT_TRUE(level->m_ActionHandlerMask & (1u << 4));
    Run("Level.RemoveActionHandler(Level.AH_FINISH_CHANGECLOTH)");
    EXPECT_FALSE(level->m_ActionHandlerMask & (1u << 4));
    EXPECT_EQ(level->m_ActorHandlers.GetNumElements(), 1);
    Run("Level.RemoveActionHandler(Level.AH_FOTO_CAMERA)");
    EXPECT_FALSE(level->m_ActionHandlerMask & (1u << 6));
    // The killed character's handlers stay: that kind is not removed.
    test::LogLines log;
    Run("Level.RemoveActionHandler(Level.AH_ACTOR_KILLED)");
    EXPECT_TRUE(log.Contains("WARNING: Level.RemoveActionHandler cannot remove handlers of kind 0"));
    EXPECT_EQ(level->m_ActorHandlers.GetNumElements(), 1);
}

TEST_F(LevelMission, ActionListsRunByNameAndSwitchEachOther)
{
    Run("ran = 0 function Level.Alarm() ran = ran + 1 end");
    level->m_ActionListData = new Level::ActionListEntry[3];
    level->m_NumActionListEntries = 3;
    level->m_ActionListData[0].type = 3;
    std::strcpy(level->m_ActionListData[0].text, "Alarm");
    level->m_ActionListData[1].type = 4;
    std::strcpy(level->m_ActionListData[1].text, "other");
    level->m_ActionListData[2].type = 3;
    std::strcpy(level->m_ActionListData[2].text, "Alarm");
    const auto addList = [&](const char* name, int32_t first, int32_t count) {
        Level::ActionList list;
        std::strcpy(list.name, name);
        list.first = first;
        list.count = count;
        level->m_ActionLists.Add(list);
    };
    addList("alarm", 0, 2);
    addList("other", 2, 1);
    addList("other", 2, 1);
    Run("Level.SetActionListState('other', true)");
    EXPECT_EQ(level->m_ActionLists[1].state + level->m_ActionLists[2].state, 2);
    Run("Level.ExecuteActionList('ALARM')");
    EXPECT_EQ(Run("g = tostring(ran)"), "1");
    EXPECT_EQ(level->m_ActionLists[0].state, 1);
    EXPECT_EQ(Run("g = tostring(Level.GetActionListState('other'))..tostring((Level.GetActionListState('x')))"),
              "falsenil");
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

class LevelHandlers : public LevelMission
{
protected:
    // A character of the rank with an AI, in the level.
    BaseCombatActor* AddGuard(const char* id, int32_t rank)
    {
        auto tmpl = std::make_unique<BaseActorTemplate>();
        tmpl->m_TypeWord = uint32_t(rank);
        auto* actor = new BaseCombatActor();
        actor->m_UniqueID = Code(id);
        actor->m_AIActor = &m_AI;
        actor->m_Template = tmpl.get();
        m_Templates.push_back(std::move(tmpl));
        level->m_Actors.AddTail(actor);
        return actor;
    }
    void TearDown() override
    {
        // The characters go with the level, before their templates.
        LevelMission::TearDown();
        m_Templates.clear();
    }
    std::vector<std::unique_ptr<BaseActorTemplate>> m_Templates;
    test::AIActorDouble m_AI;
};

TEST_F(LevelHandlers, KillsCountByRankAndCallTheScriptOverTheLimit)
{
    BaseCombatActor* officer = AddGuard("OFF1", BaseActorTemplate::RANK_OFFICER);
    BaseCombatActor* soldier = AddGuard("SLD1", BaseActorTemplate::RANK_SOLDIER);
    Run("over = '' killed = '' "
        "function Level.OnActorNumKilled(c, s, o, m, total, rank) over = over..o..'/'..total..'/'..rank..' ' end "
        "function Level.OnOfficerKilled(id) killed = killed..id end "
        "Level.AddActionHandler(Level.AH_ACTOR_NUMKILLED, 'Officer', 0) "
        "Level.AddActionHandler(Level.AH_ACTOR_KILLED, 'OFF1', 'OnOfficerKilled')");
    // A limit of 0 is passed by the first kill.
    level->DispatchActionHandler(0, officer, 0);
    EXPECT_EQ(Run("g = over"), "1/1/2 ");
    EXPECT_EQ(Run("g = killed"), "OFF1");
    EXPECT_EQ(level->m_KillCounters[2], 1);
    EXPECT_EQ(level->m_Statistics.values[0], 1u);
    // Below every limit nothing is said; a hit counts as knocked out.
    level->DispatchActionHandler(0, soldier, 9);
    level->DispatchActionHandler(1, soldier, 0);
    EXPECT_EQ(Run("g = over"), "1/1/2 ");
    EXPECT_EQ(level->m_KillCounters[1], 1);
    EXPECT_EQ(level->m_Statistics.values[1], 1u);
    EXPECT_EQ(level->m_Statistics.values[21], 1u); // the kill with cause 9
    // While the player is dead the statistics change but the script hears nothing.
    BaseCombatActor* player = AddGuard("PLR1", BaseActorTemplate::RANK_SOLDIER);
    level->m_Player = player;
    player->m_Health = 0;
    level->DispatchActionHandler(0, officer, 0);
    EXPECT_EQ(Run("g = over..killed"), "1/1/2 OFF1");
    EXPECT_EQ(level->m_KillCounters[2], 2);
    EXPECT_EQ(level->m_Statistics.values[0], 3u);
    level->m_Player = nullptr;
}

// The AI hears of every fall (a player character's apart, a blast marked), and a character knocked
// out before its death counts as killed only.
TEST_F(LevelHandlers, FallsAreToldToTheAIAndAKnockedOutKillCountsOnce)
{
    struct Heard : ai::testkit::TestManager
    {
        bool PostMessage(uint32_t msgId, BaseEntity* entity, const void* payload) override
        {
            told.push_back({msgId, entity, uint32_t(reinterpret_cast<uintptr_t>(payload))});
            return true;
        }
        bool IsCivilian(BaseEntity* entity) override { return entity == civilian; }
        BaseEntity* civilian = nullptr;
        struct Told
        {
            uint32_t id;
            BaseEntity* entity;
            uint32_t code;
            bool operator==(const Told&) const = default;
        };
        std::vector<Told> told;
    } ai;
    level->m_AI = &ai;
    BaseCombatActor* guard = AddGuard("GRD1", BaseActorTemplate::RANK_SOLDIER);
    BaseCombatActor* other = AddGuard("GRD2", BaseActorTemplate::RANK_SOLDIER);
    other->m_StateFlags |= 0x8000000u; // a player character
    level->DispatchActionHandler(1, guard, 0);
    EXPECT_EQ(level->m_Statistics.values[1], 1u);
    guard->SetFlag2(BaseActor::F2_STUNNED, true);
    level->DispatchActionHandler(0, guard, 9);
    EXPECT_EQ(level->m_Statistics.values[0], 1u);
    EXPECT_EQ(level->m_Statistics.values[1], 0u) << "killed, no longer knocked out";
    level->DispatchActionHandler(0, other, 0);
    // A civilian's knock-out and death count in the civilians' counters.
    BaseCombatActor* civilian = AddGuard("CIV1", BaseActorTemplate::RANK_SOLDIER);
    ai.civilian = civilian;
    level->DispatchActionHandler(1, civilian, 0);
    EXPECT_EQ(level->m_Statistics.values[2], 1u);
    civilian->SetFlag2(BaseActor::F2_STUNNED, true);
    level->DispatchActionHandler(0, civilian, 0);
    EXPECT_EQ(level->m_Statistics.values[2], 0u);
    EXPECT_EQ(level->m_Statistics.values[3], 1u) << "a man";
    EXPECT_EQ(level->m_Statistics.values[0], 1u) << "no enemy more";
    // The recount on demand finds the civilian by its AI's form; the player character counts not.
    level->m_Statistics.values[Level::Statistics::kCivilianMen] = 0xFFFFFFFFu;
    level->GetStatistics();
    EXPECT_EQ(level->m_Statistics.values[Level::Statistics::kCivilianMen], 1u);
    EXPECT_EQ(level->m_Statistics.values[Level::Statistics::kCivilianWomen], 0u);
    EXPECT_EQ(level->m_Statistics.values[Level::Statistics::kOtherActors], 1u);
    ai.told.resize(3);
    level->m_AI = nullptr;
    using Told = Heard::Told;
    EXPECT_EQ(ai.told, (std::vector<Told>{{ai::MSG_ACTOR_KILLED, guard, 0},
                                          {ai::MSG_ACTOR_KILLED, guard, Code("ACDN")},
                                          {ai::MSG_PLAYER_KILLED, other, 0}}));
}

TEST_F(LevelHandlers, ClothChangesWaitForTheUpdateAndComeOnce)
{
    BaseCombatActor* guard = AddGuard("GRD1", BaseActorTemplate::RANK_SOLDIER);
    Run("changes = 0 function Level.OnChangeCloth(actor) changes = changes + 1 end");
    level->DispatchActionHandler(12, guard, 0); // not subscribed: nothing queued
    EXPECT_EQ(level->m_HandlerNotifys.GetNumElements(), 0);
    Run("Level.AddActionHandler(Level.AH_CHANGE_CLOTH)");
    EXPECT_TRUE(level->IsActionHandlerEnabled(12));
    EXPECT_FALSE(level->IsActionHandlerEnabled(8));
    level->DispatchActionHandler(12, guard, 0);
    level->DispatchActionHandler(12, guard, 0);
    EXPECT_EQ(Run("g = tostring(changes)"), "0");
    level->DispatchHandlerNotifys();
    EXPECT_EQ(Run("g = tostring(changes)"), "1");
    EXPECT_EQ(level->m_HandlerNotifys.GetNumElements(), 0);
    // Alerts always reach the script.
    Run("alerts = 0 function Level.OnAlert(a) alerts = alerts + 1 end function Level.OnFinishAlert(a) alerts = alerts + 10 end");
    level->DispatchActionHandler(2, guard, 0);
    level->DispatchActionHandler(3, guard, 0);
    EXPECT_EQ(Run("g = tostring(alerts)"), "11");
    // The inventory handler is heard only once subscribed; "OnActorKilled" only when defined.
    Run("inventory = 0 function Level.OnInventoryChanged() inventory = inventory + 1 end");
    level->DispatchActionHandler(11, guard, 0);
    Run("Level.AddActionHandler(Level.AH_PLAYER_INVENTORY) Level.AddActionHandler(Level.AH_ACTOR_ALL_KILLED)");
    level->DispatchActionHandler(11, guard, 0);
    EXPECT_EQ(Run("g = tostring(inventory)"), "1");
    m_Out.m_Texts.clear();
    level->DispatchActionHandler(0, guard, 0);
    EXPECT_FALSE(m_Out.Has("ScriptError")) << m_Out.All();
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

TEST_F(LevelHandlers, APlayerKilledOrAFailureWithoutPlayerEndsTheMission)
{
    // Without a living player no 'PLRD' follows the failure.
    level->FailMission(-1, nullptr);
    EXPECT_TRUE(level->m_MissionEnded);
    EXPECT_EQ(level->FindTimer(Code("PLRD")), nullptr);

    Level other;
    BaseCombatActor* player = AddGuard("PLR1", BaseActorTemplate::RANK_SOLDIER);
    level->m_Actors.Remove(player);
    other.m_Actors.AddTail(player);
    other.m_Player = player;
    other.OnPlayerActorKilled(player);
    EXPECT_TRUE(other.m_MissionEnded);
    ASSERT_NE(other.FindTimer(Code("PLRD")), nullptr);
    EXPECT_FLOAT_EQ(other.FindTimer(Code("PLRD"))->interval, 2.0f);
    // The mission has ended: a later failure leaves the 2 s.
    other.FailMission(-1, "late");
    EXPECT_FLOAT_EQ(other.FindTimer(Code("PLRD"))->interval, 2.0f);
    EXPECT_FALSE(other.CheckMissionComplete()); // nor can it be completed any more
    EXPECT_EQ(other.FindTimer(Code("COMP")), nullptr);
    other.m_Player = nullptr;

    // With no tasks at all the completion check shows that all is done and starts the level's
    // own 'COMP'; asked again, it shows it again but starts no second timer.
    static Level* s_Third = nullptr;
    Level third;
    s_Third = &third;
    const auto keptLevel = hud::s_Host.activeLevel;
    hud::s_Host.activeLevel = [] { return s_Third; };
    hud::s_ObjectivePopupState = 0;
    third.AddTimer(Code("TICK"), nullptr, 9.0f, false, nullptr); // another of the level's own timers
    EXPECT_TRUE(third.CheckMissionComplete());
    EXPECT_EQ(hud::s_ObjectivePopupState, 4);
    ASSERT_NE(third.FindTimer(Code("COMP")), nullptr);
    EXPECT_FALSE(third.FindTimer(Code("COMP"))->repeat);
    EXPECT_FLOAT_EQ(third.FindTimer(Code("COMP"))->interval, 3.0f);
    hud::s_ObjectivePopupState = 0;
    EXPECT_TRUE(third.CheckMissionComplete());
    EXPECT_EQ(hud::s_ObjectivePopupState, 4);
    EXPECT_EQ(third.m_Timers.Size(), 2u);
    hud::s_Host.activeLevel = keptLevel;
    hud::s_ObjectivePopupState = 0;
}

TEST_F(LevelHandlers, TheCompletionTimerOfADeadPlayerEndsNothing)
{
    BaseCombatActor* player = AddGuard("PLR1", BaseActorTemplate::RANK_SOLDIER);
    level->m_Player = player;
    player->SetFlag(BaseActor::F_DISABLED, true);
    level->AddTimer(Code("COMP"), nullptr, 1.0f, false, nullptr);
    Step(2.0f);
    EXPECT_EQ(g_Completed, 0);
    player->SetFlag(BaseActor::F_DISABLED, false);
    level->AddTimer(Code("COMP"), nullptr, 1.0f, false, nullptr);
    Step(2.0f);
    EXPECT_EQ(g_Completed, 1);
    level->m_Player = nullptr;
}

TEST_F(LevelHandlers, AScriptedBreakTellsTheScriptWhichObject)
{
    Run("broken = '' function Level.OnExplodeBrush(id) broken = broken..id end");
    // Without a world the object has no id: "none" as four characters.
    level->OnMessage(Code("EXTS"), nullptr, Code("SCRG"));
    level->OnMessage(Code("EXTS"), nullptr, Code("GLAS")); // no script call for glass
    level->OnMessage(Code("XXXX"), nullptr, Code("SCRG")); // not a world event
    EXPECT_EQ(Run("g = tostring(string.len(broken))"), "4");
}

// A light switched in the world: the AI hears of it with the switch's id and position.
TEST_F(LevelHandlers, ASwitchedLightIsPostedToTheAI)
{
    struct SwitchWorld : SimpleWorld
    {
        uint32_t GetObjectID(WorldObject) override { return Code("LHSW"); }
        void GetObjectPlacement(WorldObject, Vector3* position, Vector3*, Quaternion*) override
        {
            if (position != nullptr)
                *position = Vector3(1.0f, 2.0f, 3.0f);
        }
    } world;
    struct Heard : ai::testkit::TestManager
    {
        bool PostMessage(uint32_t msgId, BaseEntity* entity, const void* payload) override
        {
            ids.push_back(msgId);
            on.push_back(entity != nullptr);
            if (payload != nullptr)
                last = *static_cast<const ai::SwitchLightInfo*>(payload);
            return true;
        }
        std::vector<uint32_t> ids;
        std::vector<bool> on;
        ai::SwitchLightInfo last;
    } ai;
    level->m_World = &world;
    level->m_AI = &ai;
    level->OnMessage(Code("LHSW"), reinterpret_cast<void*>(uintptr_t(7)), 0);
    level->OnMessage(Code("LHSW"), reinterpret_cast<void*>(uintptr_t(7)), 1);
    level->m_Restoring = true; // the switches of a saved game come back with it
    level->OnMessage(Code("LHSW"), reinterpret_cast<void*>(uintptr_t(7)), 0);
    level->m_Restoring = false;
    level->m_AI = nullptr;
    level->m_World = nullptr;
    EXPECT_EQ(ai.ids, (std::vector<uint32_t>{ai::MSG_SWITCH_LIGHT, ai::MSG_SWITCH_LIGHT}));
    EXPECT_EQ(ai.on, (std::vector<bool>{false, true}));
    EXPECT_EQ(ai.last.lightId, Code("LHSW"));
    EXPECT_EQ(ai.last.pNode, reinterpret_cast<void*>(uintptr_t(7)));
    EXPECT_EQ(ai.last.position.z, 3.0f);
    EXPECT_EQ(ai.last.szLength, sizeof(ai::SwitchLightInfo));
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

TEST(LevelImpactSounds, VolumeGrowsWithTheStrength)
{
    const std::pair<float, float> cases[] = {{5.0f, 0.0f}, {4.0f, 0.0f}, {50.0f, 0.5f}, {80.0f, 0.5f},
                                             {27.5f, 0.5f * std::pow(0.5f, 1.3f)}};
    for (const auto& [strength, volume] : cases)
        EXPECT_NEAR(Level::ImpactSoundVolume(strength), volume, 1e-5f) << strength;
}

TEST(LevelImpactSounds, OneSoundPerPlaceAndAtMostFourteenAtOnce)
{
    Level level;
    // A stack of crates landing: fourteen places take a slot, the fifteenth none.
    for (int i = 0; i < Level::MAX_PHYSICS_SOUND_EFFECTS; ++i)
        EXPECT_TRUE(level.TakeImpactSlot(1.0f, Vector3(float(i), 0.0f, 0.0f))) << i;
    EXPECT_FALSE(level.TakeImpactSlot(1.0f, Vector3(20.0f, 0.0f, 0.0f)));
    // The same place soon after is the same impact; once 0.8 s have passed the slots are free.
    EXPECT_FALSE(level.TakeImpactSlot(1.1f, Vector3(0.05f, 0.0f, 0.0f)));
    EXPECT_TRUE(level.TakeImpactSlot(1.9f, Vector3(0.05f, 0.0f, 0.0f)));
    EXPECT_TRUE(level.TakeImpactSlot(1.9f, Vector3(20.0f, 0.0f, 0.0f)));
    // With free slots too, a sound younger than 0.15 s within 0.1 is the same impact.
    EXPECT_FALSE(level.TakeImpactSlot(2.0f, Vector3(0.1f, 0.0f, 0.0f)));
    EXPECT_TRUE(level.TakeImpactSlot(2.0f, Vector3(0.2f, 0.0f, 0.0f)));
    EXPECT_TRUE(level.TakeImpactSlot(2.1f, Vector3(0.05f, 0.0f, 0.0f)));
    // Every axis counts towards the distance.
    EXPECT_TRUE(level.TakeImpactSlot(2.15f, Vector3(0.05f, 0.0f, 0.2f)));
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

TEST_F(LevelMission, PlayerActionsAreAddedFoundTestedAndRun)
{
    BaseCombatActor player;
    BaseCombatActor other;
    Run("calls = '' Door = {} "
        "function Door.OnTestPlayerAction(id, actor) calls = calls..'test('..id..')' return id == 'OPEN' end "
        "function Door.OnPlayerAction(id, arg) calls = calls..'run('..id..')' end "
        "function Level.Loot(id) calls = calls..'loot('..id..')' end");
    test::LogLines log;
    ASSERT_NE(level->AddPlayerAction(Code("OPEN"), 1, "Open", "Door", &player,
                                     Level::PlayerAction::FLAG_ASK_SCRIPT | Level::PlayerAction::FLAG_NO_AI_WAIT,
                                     nullptr, -1),
              nullptr);
    EXPECT_TRUE(log.Contains("WARNING: Failed to find player action trigger (Door)"));
    level->AddPlayerAction(Code("LOCK"), 0, "Lock", "Door", &player, Level::PlayerAction::FLAG_ASK_SCRIPT, nullptr, -1);
    Level::PlayerAction* loot = level->AddPlayerAction(Code("LOOT"), 2, "Loot", "Loot", &player,
                                                       Level::PlayerAction::FLAG_ACTOR_DEAD, &other, -1);
    ASSERT_NE(loot, nullptr);
    EXPECT_NE(loot->flags & Level::PlayerAction::FLAG_ACTOR, 0);
    EXPECT_EQ(level->AddPlayerAction(Code("NONE"), 0, nullptr, "Door", &player, 0, nullptr, -1), nullptr);
    EXPECT_EQ(level->m_NumPlayerActions, 3);

    EXPECT_EQ(level->FindPlayerAction(Code("LOCK"), nullptr), 1);
    EXPECT_EQ(level->FindPlayerAction(Code("LOCK"), &other), -1);
    EXPECT_TRUE(level->TestPlayerAction(0, &player));
    EXPECT_FALSE(level->TestPlayerAction(1, &player));
    EXPECT_TRUE(level->TestPlayerAction(2, &player)); // a character's action
    EXPECT_FALSE(level->TestPlayerAction(3, &player));
    level->ExecutePlayerAction(0, nullptr);
    level->ExecutePlayerAction(2, nullptr); // the character lives: not offered
    other.SetFlag(BaseActor::F_DISABLED, true);
    level->ExecutePlayerAction(2, nullptr);
    EXPECT_EQ(Run("g = calls"), "test(OPEN)test(LOCK)run(OPEN)loot(LOOT)");

    // The last action takes the removed one's place.
    level->RemovePlayerAction(0);
    EXPECT_EQ(level->m_NumPlayerActions, 2);
    EXPECT_EQ(level->m_PlayerActions[0].id, int32_t(Code("LOOT")));
    level->RemovePlayerAction(5);
    EXPECT_EQ(level->m_NumPlayerActions, 2);
    // At most sixteen.
    for (int i = 0; i < 20; ++i)
        level->AddPlayerAction(Code("MORE"), 0, "More", "Door", &player, 0, nullptr, -1);
    EXPECT_EQ(level->m_NumPlayerActions, Level::MAX_PLAYER_ACTIONS);
}

TEST_F(LevelMission, PlayerActionsAtATriggerTestItsBoxItsFacingAndTheControl)
{
    BaseCombatActor player;
    // A door trigger from (0,0,0) to (2,2,2) facing +z; the player stands inside facing -z (his
    // back along the door's face), under control.
    auto* door = new BaseTrigger();
    std::strcpy(door->m_Name, "Gate");
    door->m_BoxMin = Vector3(0.0f, 0.0f, 0.0f);
    door->m_BoxMax = Vector3(2.0f, 2.0f, 2.0f);
    door->m_Normal = Vector3(0.0f, 0.0f, 1.0f);
    level->m_Triggers = new BaseTrigger*[1]{door};
    level->m_NumTriggers = 1;
    level->m_Player = &player;
    level->m_NumPlayers = 1;
    level->m_PlayerControls[0].SetControlActor(&player);
    ASSERT_EQ(level->m_PlayerControls[0].GetActor(), &player);

    const uint16_t both = Level::PlayerAction::FLAG_POSITION | Level::PlayerAction::FLAG_FACING;
    Level::PlayerAction* open =
        level->AddPlayerAction(Code("OPEN"), 0, "Open", "Gate", &player, both, nullptr, -1);
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open->trigger, door);
    open->facing = 0.5f;
    Level::PlayerAction* anim =
        level->AddPlayerAction(Code("ANIM"), 0, "Use", "Gate", &player, 0, nullptr, int32_t(Code("ANMT")));
    Level::PlayerAction* odd =
        level->AddPlayerAction(Code("ODD_"), 0, "Odd", "Gate", &player, 0, nullptr, int32_t(Code("XXXX")));
    ASSERT_NE(anim, nullptr);
    ASSERT_NE(odd, nullptr);

    struct Case
    {
        Vector3 at;
        Vector3 facing; // the character's forward (third row of his matrix)
        uint32_t flags;
        bool open, anim, odd;
    };
    const float c60 = 0.5f, s60 = 0.8660254f;
    const Case cases[] = {
        {{1, 1, 1}, {0, 0, -1}, 0, true, true, false},
        {{2, 2, 2}, {0, 0, -1}, 0, true, true, false},      // on the box's corner: inside
        {{2.01f, 1, 1}, {0, 0, -1}, 0, false, true, false}, // just outside in x
        {{1, -0.01f, 1}, {0, 0, -1}, 0, false, true, false},
        {{1, 1, 1}, {0, 0, 1}, 0, false, true, false},      // his back to the door
        {{1, 1, 1}, {s60, 0, -c60}, 0, true, true, false},  // 60 degrees off: exactly the threshold
        {{1, 1, 1}, {0.9f, 0, -0.43589f}, 0, false, true, false},
        {{1, 1, 1}, {0, 0, -1}, 0x10u, false, false, false},    // busy: no common action
        {{1, 1, 1}, {0, 0, -1}, 0x40u, false, false, false},    // disabled
        {{1, 1, 1}, {0, 0, -1}, ActorControl::F_TAKEDOWNACTION, false, false, false}, // in a takedown
    };
    for (const Case& c : cases)
    {
        VmfNode& node = player.GetModelNode();
        node.m_Position = c.at;
        node.m_LocalMatrix = Matrix4::IDENTITY;
        node.m_LocalMatrix.SetRow(2, c.facing);
        // The character's busy and disabled flags; the control's takedown.
        player.m_Flags = c.flags & (BaseActor::F_BUSY | BaseActor::F_DISABLED);
        level->m_PlayerControls.As<ActorControl>(0).m_Flags = c.flags & ActorControl::F_TAKEDOWNACTION;
        EXPECT_EQ(level->TestPlayerAction(0, &player), c.open)
            << c.at.x << "," << c.at.y << " " << c.facing.x;
        EXPECT_EQ(level->TestPlayerAction(1, &player), c.anim) << c.flags;
        EXPECT_EQ(level->TestPlayerAction(2, &player), c.odd);
    }
    // A character without a control is tested by place and facing only.
    BaseCombatActor stranger;
    stranger.m_StateFlags = 0x10u;
    stranger.GetModelNode().m_Position = Vector3(1.0f, 1.0f, 1.0f);
    stranger.GetModelNode().m_LocalMatrix.SetRow(2, Vector3(0.0f, 0.0f, -1.0f));
    EXPECT_TRUE(level->TestPlayerAction(0, &stranger));
    level->m_PlayerControls[0].SetControlActor(nullptr);
    level->m_NumPlayers = 0;
    level->m_Player = nullptr;
}

TEST_F(LevelMission, StatisticsRecountTheActorsWhenMarked)
{
    auto* guard = new BaseCombatActor();
    auto* player = new BaseCombatActor();
    player->m_StateFlags = 0x8000000u;
    level->m_Actors.AddTail(guard);
    level->m_Actors.AddTail(player);
    level->m_Statistics.values[Level::Statistics::kCivilianMen] = 0xFFFFFFFFu;
    level->m_Statistics.values[Level::Statistics::kOtherActors] = 9;
    EXPECT_EQ(level->GetStatistics().values[Level::Statistics::kOtherActors], 1u);
    EXPECT_EQ(level->m_Statistics.values[Level::Statistics::kCivilianMen], 0u);
    // Counts that are valid stay as they are.
    level->m_Statistics.values[Level::Statistics::kOtherActors] = 9;
    EXPECT_EQ(level->GetStatistics().values[Level::Statistics::kOtherActors], 9u);
    Run("told = '' function Level.OnTutorialNotifyAction(code) told = code end");
    level->NotifyTutorialAction(Code("WALL"));
    EXPECT_EQ(Run("g = told"), "WALL");
}

} // namespace
} // namespace Vesk::kavrel
