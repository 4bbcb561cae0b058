// The "Level" script table: registered with its level as upvalue and its constants, absent
// between levels, the report of bad arguments (the call goes on), one "FindNearWeapon", and
// object handles taken back only when they name a live object of the level.
#include "Client/app/Level.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/CombatActorScript.h"
#include "Client/app/ConsoleCommands.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseItemContainer.h"
#include "Core/BufString.h"
#include "Script/tests/ScriptHostFixture.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Vesk::kavrel
{
namespace
{

// The probes below are plain Lua functions that receive nothing but the Lua state, so the level
// they ask reaches them through this pointer. A test must set it before its script calls a probe,
// because nothing here resets it between tests. The scripts of this suite leave their answer in
// the global g as a string, and the tests compare that string, often along with the log or the
// level's own fields.
Level* g_Probed = nullptr;
// "worldObjectArg(x)": whether the level takes x back as a world object's handle.
int WorldObjectArgProbe(lua_State* L)
{
    const bool live = levelscript::WorldObjectArg(L, 1, g_Probed) != 0;
    // The argument has to be read before the stack is emptied. After that the pushed boolean is
    // the one value left to return.
    lua_settop(L, 0);
    return levelscript::PushBool(L, live);
}
// "actorArg(x)": whether the level takes x back as one of its characters.
int ActorArgProbe(lua_State* L)
{
    // The pointer is only compared with null, so a handle that the level refuses is never
    // followed.
    const bool live = levelscript::ActorArg(L, 1, g_Probed) != nullptr;
    lua_settop(L, 0);
    return levelscript::PushBool(L, live);
}

// Holds two levels, so that a test can move the one "Level" table from the first to the second and
// see which of them answers.
class LevelScript : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        Mgr().RegisterSingleFunction("actorArg", ActorArgProbe);
        Mgr().RegisterSingleFunction("worldObjectArg", WorldObjectArgProbe);
    }
    void TearDown() override
    {
        // The functions carry their level with them, so they are taken away while both levels
        // still exist. The call is static and names no level, and tests that have already
        // unregistered come through here a second time.
        Level::UnregisterScriptLibrary();
        first.reset();
        second.reset();
        ScriptHostTest::TearDown();
    }
    // A character of the level with the identifier.
    static BaseCombatActor* AddActor(Level& level, const char* id)
    {
        // The actor is handed to the level's list as a raw pointer. A test that takes it out of
        // the list again deletes it itself.
        auto* actor = new BaseCombatActor();
        actor->m_UniqueID = StringToFourCC(id);
        level.m_Actors.AddTail(actor);
        return actor;
    }
    std::string Run(const std::string& text) { return RunAndGet(text.c_str()); }

    // The levels are built with the fixture, before SetUp runs. TearDown resets them by hand so
    // that they are gone before the script host is torn down, which the destructor would be too
    // late for.
    std::unique_ptr<Level> first = std::make_unique<Level>();
    std::unique_ptr<Level> second = std::make_unique<Level>();
};

TEST_F(LevelScript, ConstantsStayBetweenLevels)
{
    // The values are written out as numbers, so renumbering a constant that scripts rely on fails
    // here.
    const std::pair<const char*, int32_t> constants[] = {
        {"AH_ACTOR_KILLED", 0},        {"AH_ACTOR_HITTED", 1},        {"AH_FINISH_CHANGECLOTH", 4},
        {"AH_ACTOR_ALL_KILLED", 16},   {"AH_CHANGED_WEAPONINV", 17},  {"AH_CHANGE_CLOTH", 12},
        {"AH_PLAYER_INVENTORY", 11},   {"AH_EXPLOSION", 15},          {"AH_FOTO_CAMERA", 8},
        {"AH_ACTOR_NUMKILLED", 1313556812}, {"AH_DYNAMITE_FUSE", 9},  {"MUSIC_MOOD_NONE", 0},
        {"MUSIC_MOOD_DEFAULT", 1},     {"MUSIC_MOOD_ACTION", 2},      {"MUSIC_MOOD_STEALTH", 3},
        {"MUSIC_MOOD_ATTENTION", 4},   {"MUSIC_MOOD_CLEARALL", 5},    {"WEAPON_CLASS_EXPLOSIVE", 8},
        {"WEAPON_CLASS_KNIFE", 4},     {"WEAPON_CLASS_PISTOL", 1},    {"WEAPON_CLASS_RIFLE", 2},
        {"WEAPON_CLASS_MACHINEGUN", 3}, {"F_WATER_ONLYWALK", 2},      {"F_WATER_CAMERAONLY", 8},
    };
    first->RegisterScriptLibrary();
    // For AH_ACTOR_HITTED the script is "g = tostring(Level.AH_ACTOR_HITTED)" and must give "1"; a
    // missing constant would give "nil". The ten digits of AH_ACTOR_NUMKILLED also show that a
    // large value comes through without rounding or an exponent.
    for (const auto& [name, value] : constants)
        EXPECT_EQ(Run(std::string("g = tostring(Level.") + name + ")"), std::to_string(value)) << name;
    // Unregistering takes the functions away but leaves the table with its constants, so a script
    // can still read them while no level is registered.
    Level::UnregisterScriptLibrary();
    EXPECT_EQ(Run("g = tostring(Level.AH_ACTOR_KILLED)"), "0");
    EXPECT_EQ(Run("g = tostring(Level.AH_ACTOR_NUMKILLED)"), "1313556812");
}

TEST_F(LevelScript, EachLevelInTurnAndNilBetween)
{
    // Each level gets one actor that the other lacks, so a lookup shows by its result which level
    // is behind the table.
    AddActor(*first, "A1");
    BaseCombatActor* b = AddActor(*second, "B1");
    first->RegisterScriptLibrary();
    // The comparison with nil is made in the script, which gives a fixed "true" or "false" instead
    // of a handle's changing text.
    EXPECT_EQ(Run("g = tostring(Level.FindActor('A1') == nil)"), "false");
    EXPECT_EQ(Run("g = tostring(Level.FindActor('B1') == nil)"), "true");

    Level::UnregisterScriptLibrary();
    EXPECT_EQ(Run("g = type(Level.FindActor) .. type(Level.GetPlayer)"), "nilnil");
    // Earlier texts are dropped so that the error found below can only come from calling the
    // missing function.
    m_Out.m_Texts.clear();
    Run("Level.FindActor('A1')");
    EXPECT_TRUE(m_Out.Has("ScriptError"));

    second->RegisterScriptLibrary();
    EXPECT_EQ(Run("g = tostring(Level.FindActor('A1') == nil)"), "true");
    // From here the probe and the table mean the same level, so the handle that FindActor returns
    // is accepted.
    g_Probed = second.get();
    EXPECT_EQ(Run("g = tostring(actorArg(Level.FindActor('B1')))"), "true");
    // An address the level does not hold (another level's character, any other pointer) is none.
    g_Probed = first.get();
    // FindActor still searches the second level, whose table is registered, while the probe asks
    // the first. The handle belongs to a live actor, yet the first level does not hold it.
    EXPECT_EQ(Run("g = tostring(actorArg(Level.FindActor('B1')))"), "false");
    g_Probed = second.get();
    // FindNearWeapon returns a table, which is no character's handle.
    EXPECT_EQ(Run("g = tostring(actorArg(Level.FindNearWeapon({})))"), "false");
    // The actor leaves the list before it is deleted, so the level never holds a pointer to freed
    // memory and the lookup no longer finds it.
    second->m_Actors.Remove(b);
    EXPECT_EQ(Run("g = tostring(actorArg(Level.FindActor('B1')))"), "false");
    delete b;
}

TEST_F(LevelScript, BadArgumentsAreReportedAndTheCallGoesOn)
{
    first->RegisterScriptLibrary();
    m_Out.m_Texts.clear();
    // The surplus 2 breaks the form <s>, but the lookup is still made; the result is nil because
    // the level has no such door.
    EXPECT_EQ(Run("g = tostring(Level.FindDoor('D1', 2))"), "nil");
    EXPECT_TRUE(m_Out.Has("ScriptError: Function <Level.FindDoor> has inproper arguments, expected <s>, source <"));
    // The reported names of the player functions are the lower-case ones.
    Run("Level.FindActor()");
    EXPECT_TRUE(m_Out.Has("ScriptError: Function <level.FindActor> has inproper arguments, expected <s>"));
    Run("Level.SetControl({})");
    EXPECT_TRUE(m_Out.Has("ScriptError: Function <level.SetControl> has inproper arguments, expected <s>"));
    // The script goes on after the reports.
    EXPECT_EQ(Run("Level.FindDoor(); g = 'after'"), "after");

    // Every function reports under "Level." and its own name, but for a few lower-case ones and
    // the cut-scene lookup's own spelling.
    const std::pair<const char*, const char*> reported[] = {
        {"AddMissionTask({})", "Level.AddMissionTask"},   {"FailedMission({})", "Level.FailedMission"},
        {"GetLevelStats({})", "Level.GetLevelStats"},     {"Enable({})", "Level.Enable"},
        {"AddTimer({})", "Level.AddTimer"},               {"RemoveTimer({})", "Level.RemoveTimer"},
        {"FindTrigger({})", "Level.FindTrigger"},         {"ExecuteActionList({})", "Level.ExecuteActionList"},
        {"RemoveActionHandler(1, 2, 3)", "Level.RemoveActionHandler"},
        {"RefreshGadgets(1, {})", "level.RefreshGadgets"}, {"FindCutScene({})", "Level.FindCutscene"},
        {"CreateItem({})", "level.CreateItem"},           {"DeleteItem()", "level.DeleteItem"},
        {"DeleteItem(nil, {})", "level.DeleteItem"},      {"HasPlayerAction({})", "level.HasPlayerAction"},
        {"AddMusic({})", "level.AddMusic"},               {"SetMusic({})", "level.SetMusic"},
        {"SetHudOverlay()", "Level.SetHudOverlay"},
        {"FindContainer({})", "Level.FindContainer"},     {"CreateWorldItem(nil)", "Level.CreateWorldItem"},
        {"SetCustomItemWeight()", "Level.SetCustomItemWeight"}, {"SetCustomItemName()", "Level.SetCustomItemName"},
        {"EnableItemPickup()", "Level.EnableItemPickup"}, {"EnablePickupCheck()", "Level.EnablePickupCheck"},
        {"EnableNotifyHitBullet()", "Level.EnableNotifyHitBullet"}, {"IsItemPickuped()", "Level.IsItemPickuped"},
        {"IsWeaponItem({}, 1)", "Level.IsWeaponItem"},  {"SetWeaponAmmo()", "Level.SetWeaponAmmo"},
        {"EnableWeaponAlertSound()", "Level.EnableWeaponAlertSound"}, {"LinkHelpPointer()", "Level.LinkHelpPointer"},
        {"AttachItemWorldObject(nil, 'AB', 1, 2, {})", "Level.AttachItemWorldObject"},
        {"UnattachItemWorldObject(1)", "Level.UnattachItemWorldObject"},
        {"EnableCollisionListener()", "Level.EnableCollisionListener"}, {"Explode()", "Level.Explode"},
    };
    // Each entry pairs a call with the name its report must carry: "FindCutScene({})" has to be
    // reported as "Level.FindCutscene".
    for (const auto& [call, name] : reported)
    {
        // Without this, an earlier report of the same function would satisfy the check; DeleteItem
        // is in the list twice.
        m_Out.m_Texts.clear();
        Run(std::string("Level.") + call);
        EXPECT_TRUE(m_Out.Has((std::string("ScriptError: Function <") + name + "> has inproper arguments").c_str()))
            << call;
    }
    // A matching delete reports nothing.
    m_Out.m_Texts.clear();
    // A nil item fits the form here. The same call with a table as second argument is reported
    // above, so it is the flag that decides.
    Run("Level.DeleteItem(nil, true)");
    EXPECT_FALSE(m_Out.Has("ScriptError"));
}

// Calls that match no form still act on what the reads give: a missing flag reads false, a
// missing number 0.
TEST_F(LevelScript, MismatchedCallsStillActOnTheLevel)
{
    first->RegisterScriptLibrary();
    m_Out.m_Texts.clear();
    Run("Level.AddTimer('TM1', 'OnTimer', 2.5)");
    // The letters stand for string, number and boolean, and the bar separates the accepted forms.
    // Three arguments fit neither the form of four nor that of five.
    EXPECT_TRUE(m_Out.Has("Function <Level.AddTimer> has inproper arguments, expected <ssfb|ssfbs>"));
    Level::TimerHandler* timer = first->FindTimer(StringToFourCC("TM1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->repeat);
    // Three of the four numbers are given: 4 becomes the shortest track time, 2 the shortest
    // pause, and the missing fourth leaves the longest pause at 0.
    Run("Level.SetDefaultMusicPause(4, 8, 2)");
    EXPECT_TRUE(m_Out.Has("Function <Level.SetDefaultMusicPause> has inproper arguments, expected <ffff>"));
    EXPECT_FLOAT_EQ(first->m_MusicTrackMin, 4.0f);
    EXPECT_FLOAT_EQ(first->m_MusicPauseMin, 2.0f);
    EXPECT_FLOAT_EQ(first->m_MusicPauseMax, 0.0f);
    // The missing flag reads false, so a call without arguments switches outdoor music off.
    Run("Level.EnableMusicOutdoor()");
    EXPECT_FALSE(first->m_MusicOutdoor);
    EXPECT_EQ(Run("g = tostring(Level.OrientPlayerPos(1, 2, 3))"), "false");

    // None of them trips over what a wrong call leaves for its reads.
    const char* const names[] = {"AddWaterZone",
                                 "CreateActorCamera",
                                 "EnableAlarmSound",
                                 "EnableMusicOutdoor",
                                 "ExecutePlayerTask",
                                 "FadeAllAmbientSounds",
                                 "FadeInSound",
                                 "FadeOutSound",
                                 "FindSound",
                                 "IsSoundPlaying",
                                 "OrientPlayer",
                                 "OrientPlayerPos",
                                 "PlayCustomSound",
                                 "PlayMenuSound",
                                 "PlaySound",
                                 "RefreshGadgets",
                                 "SetActorCamera",
                                 "SetCustomSoundPos",
                                 "SetDefaultMusicPause",
                                 "StartActorCamera",
                                 "StartActorWeaponAnim",
                                 "StartPlayerCustomAnim",
                                 "StopCustomSound",
                                 "StopPlayerCustomAnim",
                                 "StopSound",
                                 "AddActionHandler",
                                 "AddMissionTask",
                                 "AddMusic",
                                 "AddTimer",
                                 "CompleteMissionTask",
                                 "Enable",
                                 "ExecuteActionList",
                                 "FailedMission",
                                 "FindTrigger",
                                 "GetActionListState",
                                 "GetLevelStats",
                                 "RemoveActionHandler",
                                 "RemoveMissionTask",
                                 "RemoveTimer",
                                 "ResumeMissionTask",
                                 "SetActionListState",
                                 "SetLevelStats",
                                 "SetMusic",
                                 "UnregisterTrigger"};
    // Each non-empty list starts with a comma because it is pasted straight after "pcall(f": ",
    // nil" makes "pcall(f, nil)".
    const char* const argumentLists[] = {
        "", ", nil", ", {}", ", 1.5, {}", ", {}, true, 'x'", ", 0, {}, {}", ", 4, 'x', nil, {}, 2, true, 9"};
    // pcall catches a Lua error raised by the function, so such an error does not fail the test.
    // The answer "function" shows that the name exists and that the script ran on to its last
    // line. All calls share one level, so what earlier ones changed stays in place for the later
    // ones.
    for (const char* name : names)
        for (const char* args : argumentLists)
            EXPECT_EQ(Run((std::string("local f = Level.") + name + "\n pcall(f" + args + ")\n g = type(f)")
                              .c_str()),
                      "function")
                << name << args;
}

// A lookup called with a surplus argument is reported and still made; the level's own statistics
// are counted before a script writes one of them.
TEST_F(LevelScript, MissionLookupsGoOnAfterAMismatchAndOwnStatisticsAreCounted)
{
    first->RegisterScriptLibrary();
    Run("Level.AddMissionTask('Gate', 'GATE', 'Reach the gate', true, false) "
        "Level.CompleteMissionTask('GATE', false, false)");
    m_Out.m_Texts.clear();
    // The extra 1 is surplus in both calls. Each is reported, and each still finds the completed
    // task.
    EXPECT_EQ(Run("g = tostring(Level.HasMissionTask('GATE', 1)) .. tostring(Level.IsMissionTaskCompleted('GATE', 1))"),
              "truetrue");
    EXPECT_TRUE(m_Out.Has("Function <Level.HasMissionTask> has inproper arguments, expected <s>"));
    EXPECT_TRUE(m_Out.Has("Function <Level.IsMissionTaskCompleted> has inproper arguments, expected <s>"));

    AddActor(*first, "G1");
    // An impossible count is planted so that the recount shows: the level has no civilian man, so
    // the field must fall back to 0.
    first->m_Statistics.values[Level::Statistics::kCivilianMen] = 0xFFFFFFFFu;
    // The count runs before the write, so the 3 stays in its field, while the single actor G1 is
    // counted among the others.
    Run("Level.SetLevelStats('NumBulletsFired', 3)");
    EXPECT_EQ(first->m_Statistics.values[5], 3u);
    EXPECT_EQ(first->m_Statistics.values[Level::Statistics::kCivilianMen], 0u);
    EXPECT_EQ(first->m_Statistics.values[Level::Statistics::kOtherActors], 1u);
}

// A handler kind that is not a number, and one that cannot be removed, are told in the log.
TEST_F(LevelScript, HandlerCallsTheLevelCannotServeAreTold)
{
    first->RegisterScriptLibrary();
    // The log is captured from here on, so this must stand before the calls whose messages are
    // checked.
    test::LogLines log;
    EXPECT_EQ(Run("g = tostring(Level.AddActionHandler('x', 'A1', 'f'))"), "nil");
    EXPECT_TRUE(log.Contains("(lua_isnumber( L, 1 ))"));
    Run("Level.RemoveActionHandler(Level.AH_ACTOR_KILLED)");
    EXPECT_TRUE(log.Contains("kind 0 (0 && \"$TODO\")"));
    // A hit on a character is subscribed like a kill.
    AddActor(*first, "A1");
    EXPECT_EQ(Run("g = tostring(Level.AddActionHandler(Level.AH_ACTOR_HITTED, 'A1', 'OnHit'))"), "true");
    // A single handler also shows that the refused call with 'x' added none. The assertion stops
    // the test before element 0 of an empty list would be read.
    ASSERT_EQ(first->m_ActorHandlers.GetNumElements(), 1);
    EXPECT_EQ(first->m_ActorHandlers[0].kind, 1);
}

// The "Actor" table comes and goes with the level's through the registered one; without one the
// level says so and its own table is registered all the same.
TEST_F(LevelScript, TheActorTableComesWithTheLevelsThroughTheRegisteredOne)
{
    // The type is tested first because indexing a missing Actor table would raise an error; in
    // that case the answer is "none".
    const char* probe = "g = type(Actor) == 'table' and tostring(Actor.ACTOR_TYPE_MAJOR) or 'none'";
    first->RegisterScriptLibrary();
    EXPECT_EQ(Run(probe), "3");
    Level::UnregisterScriptLibrary();
    EXPECT_NE(Run(probe), "3");

    // The registered table is kept so that it can be put back at the end. The setting lies outside
    // the fixture, so later tests would otherwise run without it.
    const ILevelActorScript* registered = GetLevelActorScript();
    ASSERT_NE(registered, nullptr);
    SetLevelActorScript(nullptr);
    {
        test::LogLines log;
        first->RegisterScriptLibrary();
        EXPECT_TRUE(log.Contains("WARNING: No \"Actor\" table registered for the level's scripts"));
        EXPECT_NE(Run(probe), "3");
        EXPECT_EQ(Run("g = type(Level.FindActor)"), "function");
        // Unregistering happens inside the block, while the log is still captured, because it
        // gives a warning of its own.
        Level::UnregisterScriptLibrary();
        EXPECT_TRUE(log.Contains("WARNING: No \"Actor\" table registered to take away"));
    }
    // Put back before TearDown, which unregisters once more.
    SetLevelActorScript(registered);
}

// Containers are found among the level's general items by identifier, or the first of them.
TEST_F(LevelScript, FindContainerTakesOnlyContainers)
{
    first->RegisterScriptLibrary();
    auto custom = std::make_unique<BaseEquipmentCustom>();
    auto box = std::make_unique<BaseItemContainer>();
    // Both items share one identifier and the one that is no container is listed first, so a
    // search by identifier alone would return the wrong item.
    custom->m_UniqueID = StringToFourCC("BOX1");
    box->m_UniqueID = StringToFourCC("BOX1");
    first->m_GeneralItems.AddTail(custom.get());
    first->m_GeneralItems.AddTail(box.get());
    g_Probed = first.get();
    // The box is made known to the script under its own name, so that the returned handle can be
    // compared with it there.
    Mgr().SetUserData("box", box.get());
    EXPECT_EQ(Run("g = tostring(Level.FindContainer('BOX1') == box) .. tostring(Level.FindContainer() == box)"),
              "truetrue");
    EXPECT_EQ(Run("g = tostring(Level.FindContainer('BOX2'))"), "nil");
    // The unique pointers own both items and free them when the test body ends, before TearDown
    // destroys the level. They must be off the list by then.
    first->m_GeneralItems.Remove(custom.get());
    first->m_GeneralItems.Remove(box.get());
}

TEST_F(LevelScript, FindNearWeaponIsOneFunction)
{
    first->RegisterScriptLibrary();
    // pairs visits the table's own fields, so the count is 1 only if the function is stored in the
    // table itself.
    EXPECT_EQ(Run("n = 0; for k, v in pairs(Level) do if k == 'FindNearWeapon' then n = n + 1 end end; g = "
                  "tostring(n) .. type(Level.FindNearWeapon)"),
              "1function");
    // Without a world nothing is near: an empty table.
    EXPECT_EQ(Run("t = Level.FindNearWeapon({x1 = 1}); g = type(t) .. tostring(t[1])"), "tablenil");
}

TEST_F(LevelScript, PlayerAndControl)
{
    first->RegisterScriptLibrary();
    EXPECT_EQ(Run("g = tostring(Level.GetPlayer())"), "nil");
    // The player is also in the level's actor list, so both lookups must return equal handles.
    first->m_Player = AddActor(*first, "P1");
    EXPECT_EQ(Run("g = tostring(Level.GetPlayer() == Level.FindActor('P1'))"), "true");
    first->m_Player = nullptr;
    // Items by identifier, in their own lists.
    auto* item = new BaseEntity();
    item->m_UniqueID = StringToFourCC("IT01");
    first->m_GeneralItems.AddTail(item);
    // IT01 is found among the general items, IT02 does not exist, and the weapon lookup does not
    // search the general list: "false", "true", "true".
    EXPECT_EQ(Run("g = tostring(Level.FindItem('IT01') == nil) .. tostring(Level.FindItem('IT02') == nil) .. "
                  "tostring(Level.FindWeaponItem('IT01') == nil)"),
              "falsetruetrue");
    // A world object's handle needs the level's world to know it.
    g_Probed = first.get();
    // No world is set on this level, so even the handle of an item it does hold is refused.
    EXPECT_EQ(Run("g = tostring(worldObjectArg(Level.FindItem('IT01'))) .. tostring(worldObjectArg(nil))"),
              "falsefalse");
    // A character no control drives: nothing changes.
    AddActor(*first, "C1");
    // The 5 is a marker: a SetControl that took effect for C1 would overwrite it.
    first->m_PendingControlId = 5;
    Run("Level.SetControl('C1')");
    EXPECT_EQ(first->m_PendingControlId, 5);
    // The expected value is asked from the game itself, so the test holds under any difficulty
    // setting.
    EXPECT_EQ(Run("g = tostring(Level.GetDifficulty())"), std::to_string(GetGameDifficulty()));
}

} // namespace
} // namespace Vesk::kavrel
