// The "Level" table's door, lift and geometry-helper functions, called from Lua on a level with
// a door on a small world, a lift and a helper; handles that are not the level's are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Client/characters/BaseDoor.h"
#include "Client/characters/BaseLift.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "Client/tests/WorldObjectsFixture.h"
#include "Script/tests/ScriptHostFixture.h"
#include "support/ByteStream.h"
#include "support/GameChunkWriter.h"
#include "support/LogLines.h"

namespace Vesk::kavrel
{
namespace
{

using gamechunks::Writer;

// Drives a door, a lift and a geometry helper of one level through Lua calls and compares their
// C++ fields with what each call should leave. SetUp loads the door from a small binary record and
// binds it to a leaf in the world, while the lift and the helper are filled in by hand. Scripts
// get at the door by its handle, at the lift and the helper by their codes. Most tests are tables
// whose rows share these objects, so each loop puts the fields it checks back to a known value
// before the next row.
class LevelScriptDoors : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        // The world is the fixture's own: the level only points to it, and TearDown deletes it
        // after the level.
        world = new worldtest::LeafWorld();
        level->m_World = world;
        level->RegisterScriptLibrary();
        const WorldObject leaf = world->Add(StringToFourCC("DRL1"), 180, Vector3(0.0f, 0.0f, 0.0f));
        door = new BaseDoor();
        // The writes must follow the order and widths in which LoadParams reads them: flags, two
        // floats, then three 32-bit zeros.
        const auto record =
            Writer().U32(BaseDoor::F_POSITIVE).F32(1.0f).F32(90.0f).U32(0).U32(0).U32(0).bytes;
        test::ByteStream s(record);
        EXPECT_TRUE(door->LoadParams(level.get(), &s, leaf));
        // Comes after LoadParams, which gives the door its leaf and its parameters.
        door->InitObject();
        level->m_Doors.Add(door);

        lift = new BaseLift();
        lift->m_Level = level.get();
        lift->m_UniqueID = StringToFourCC("LFT1");
        // Four floors are numbered 0 to 3, so 4 is the first floor the lift calls must refuse.
        lift->m_NumFloors = 4;
        level->m_Lifts.Add(lift);

        // The array holds pointers, and its length must agree with m_NumGeomHelpers.
        level->m_GeomHelpers = new GeomHelper*[1];
        level->m_GeomHelpers[0] = helper = new GeomHelper();
        level->m_NumGeomHelpers = 1;
        helper->m_Record.id = StringToFourCC("LDR1");
    }
    // The order matters: doors and lifts are released while the level still has its world, then
    // the link to the world is cut, the level destroyed and only then the world deleted.
    void TearDown() override
    {
        Level::UnregisterScriptLibrary();
        level->m_UpdateEntitys.Resize(0);
        level->ReleaseDoorsAndLifts();
        level->m_NumPlayers = 0;
        level->m_PlayerControls[0].SetControlActor(nullptr);
        level->m_World = nullptr;
        level.reset();
        delete world;
        ScriptHostTest::TearDown();
    }
    // Stores a bare address as light userdata, so Lua neither owns nor frees the object.
    // lua_settable pops both the name and the value, which leaves the stack as it was.
    void SetGlobal(const char* name, void* handle)
    {
        lua_pushstring(L(), name);
        lua_pushlightuserdata(L(), handle);
        lua_settable(L(), LUA_GLOBALSINDEX);
    }
    // Runs the script with the door in the global d.
    std::string Run(const std::string& text)
    {
        return RunAndGet(("d = Level.FindDoor('DRL1'); " + text).c_str());
    }

    std::unique_ptr<Level> level = std::make_unique<Level>();
    worldtest::LeafWorld* world = nullptr;
    BaseDoor* door = nullptr;
    BaseLift* lift = nullptr;
    GeomHelper* helper = nullptr;
};

TEST_F(LevelScriptDoors, QueriesAndFlagsOfADoor)
{
    // The four answers are joined into one string: closed is true, the state is 1, opened and
    // locked are false.
    EXPECT_EQ(Run("g = tostring(Level.IsDoorClosed(d)) .. Level.GetDoorState(d) .. "
                  "tostring(Level.IsDoorOpened(d)) .. tostring(Level.IsDoorLocked(d))"),
              "true1falsefalse");
    // A door held against an obstacle answers by where it is bound.
    door->m_State = BaseDoor::STATE_SETTLING;
    // While settling, the door's own state tells nothing of open or closed, so the answer comes
    // from m_NextState: 0 counts as opened, STATE_CLOSED as closed.
    door->m_NextState = 0;
    EXPECT_EQ(Run("g = tostring(Level.IsDoorOpened(d)) .. tostring(Level.IsDoorClosed(d))"), "truefalse");
    door->m_NextState = BaseDoor::STATE_CLOSED;
    EXPECT_EQ(Run("g = tostring(Level.IsDoorOpened(d)) .. tostring(Level.IsDoorClosed(d))"), "falsetrue");
    door->m_State = BaseDoor::STATE_CLOSED;

    // Bits in set must all be up after the script and bits in clear must all be down; other flags
    // are not looked at.
    struct Case
    {
        const char* script;
        uint32_t set, clear;
    };
    // A notify call without its third argument means the end of the movement, and switching the
    // notify off drops both bits. The last argument of SetDoorLocked decides F_SAVE. EnableDoor
    // and EnableDoorCollision work on inverted flags: false raises F_DISABLED or F_NOCOLLISION.
    const Case cases[] = {
        {"Level.SetDoorNotifyScript(d, true)", BaseDoor::F_NOTIFY, BaseDoor::F_NOTIFYATSTART},
        {"Level.SetDoorNotifyScript(d, true, true)", BaseDoor::F_NOTIFY | BaseDoor::F_NOTIFYATSTART, 0},
        {"Level.SetDoorNotifyScript(d, true, true); Level.SetDoorNotifyScript(d, true, false)",
         BaseDoor::F_NOTIFY, BaseDoor::F_NOTIFYATSTART},
        {"Level.SetDoorNotifyScript(d, true, true); Level.SetDoorNotifyScript(d, false)", 0,
         BaseDoor::F_NOTIFY | BaseDoor::F_NOTIFYATSTART},
        {"Level.SetDoorOtherNotify(d, 'look', true)", BaseDoor::F_NOTIFYLOOK, 0},
        {"Level.SetDoorOtherNotify(d, 'picklock', true)", BaseDoor::F_NOTIFYPICKLOCK, 0},
        {"Level.SetDoorOtherNotify(d, 'save', true)", BaseDoor::F_SAVE, 0},
        {"Level.SetDoorOtherNotify(d, 'look', true); Level.SetDoorOtherNotify(d, 'look', false)", 0,
         BaseDoor::F_NOTIFYLOOK},
        {"Level.SetDoorOtherNotify(d, 'Look', true)", 0, BaseDoor::F_NOTIFYLOOK}, // kinds are exact
        {"Level.SetDoorLocked(d, true, false)", BaseDoor::F_LOCKED, BaseDoor::F_SAVE},
        {"Level.SetDoorLocked(d, true, true)", BaseDoor::F_LOCKED | BaseDoor::F_SAVE, 0},
        {"Level.SetDoorLocked(d, true, false); Level.SetDoorLocked(d, false, false)", 0, BaseDoor::F_LOCKED},
        {"Level.EnableDoor(d, false)", BaseDoor::F_DISABLED, 0},
        {"Level.EnableDoor(d, false); Level.EnableDoor(d, true)", 0, BaseDoor::F_DISABLED},
        {"Level.EnableDoorCollision(d, false)", BaseDoor::F_NOCOLLISION, 0},
        {"Level.EnableDoorCollision(d, false); Level.EnableDoorCollision(d, true)", 0,
         BaseDoor::F_NOCOLLISION},
        {"Level.EnableDoorSeeThrough(d, true)", BaseDoor::F_SEETHROUGH, 0},
        {"Level.EnableDoorSeeThrough(d, true); Level.EnableDoorSeeThrough(d, false)", 0,
         BaseDoor::F_SEETHROUGH},
    };
    const uint32_t rest = door->m_Flags;
    for (const Case& c : cases)
    {
        // Each row starts from the flags the door was loaded with, or a bit raised by one row
        // could pass for the work of the next.
        door->m_Flags = rest;
        Run(c.script);
        EXPECT_EQ(door->m_Flags & c.set, c.set) << c.script;
        EXPECT_EQ(door->m_Flags & c.clear, 0u) << c.script;
    }
    door->m_Flags = rest;
    Run("Level.SetDoorLocked(d, true, false)");
    EXPECT_EQ(Run("g = tostring(Level.IsDoorLocked(d))"), "true");
}

TEST_F(LevelScriptDoors, KeysLockPickAndNames)
{
    struct Case
    {
        const char* key;
        uint32_t value;
    };
    // Only the exact lower-case 'deadlock' gives the special value. Other text is cut to a code of
    // four characters, so 'Deadlock' ends up as the code of "Dead". A nil key gives 0.
    const Case keys[] = {{"'deadlock'", BaseDoor::kDeadlock},
                         {"''", 0},
                         {"nil", 0},
                         {"'KEY1'", StringToFourCC("KEY1")},
                         {"'Deadlock'", StringToFourCC("Dead")}};
    for (const Case& c : keys)
    {
        // Starts from a value no row expects, so a call that writes nothing fails even where the
        // answer is 0.
        door->m_UnlockKey = 77;
        Run(std::string("Level.SetDoorUnlockKey(d, ") + c.key + ")");
        EXPECT_EQ(door->m_UnlockKey, c.value) << c.key;
    }
    // The level is clamped to 16 bits: -5 becomes 0 and 70000 becomes 65535.
    for (const auto& [value, kept] : {std::pair{"3", 3}, {"-5", 0}, {"70000", 0xFFFF}})
    {
        Run(std::string("Level.SetDoorLockPick(d, ") + value + ")");
        EXPECT_EQ(door->m_LockPickLevel, kept) << value;
    }
    // The kind is matched without regard to case here, unlike in SetDoorOtherNotify: 'SEE' fills
    // slot 0 and 'use' slot 1.
    Run("Level.SetDoorStringId(d, 'SEE', 'DSEE'); Level.SetDoorStringId(d, 'use', 'DUSE')");
    EXPECT_EQ(door->m_Names[0], StringToFourCC("DSEE"));
    EXPECT_EQ(door->m_Names[1], StringToFourCC("DUSE"));
    // 'pick' reaches the same slot 1 that 'use' filled, and with the name left out the slot goes
    // back to 0xFFFFFFFF, the value of a door without a name.
    Run("Level.SetDoorStringId(d, 'see', ''); Level.SetDoorStringId(d, 'pick')");
    EXPECT_EQ(door->m_Names[0], 0xFFFFFFFFu);
    EXPECT_EQ(door->m_Names[1], 0xFFFFFFFFu);
}

TEST_F(LevelScriptDoors, CloseDoorOpensAwayFromTheCharacterAndClosesForHim)
{
    worldtest::Figure guard(*level, Vector3(0.0f, 0.0f, 6.0f), 3.1415927f);
    world->AddCharacter(&guard.actor);
    SetGlobal("guard", &guard.actor);
    // Without the character nothing moves.
    Run("Level.CloseDoor(d, false)");
    EXPECT_EQ(door->m_State, BaseDoor::STATE_CLOSED);
    // The second argument says whether to close: false opens the door, true closes it.
    Run("Level.CloseDoor(d, false, guard)");
    EXPECT_EQ(door->m_State, BaseDoor::STATE_OPENING);
    // He stands on the +z side: the door swings away from him.
    for (int i = 0; i < 40; ++i)
        if ((door->m_Flags & BaseDoor::F_UPDATE) != 0)
            door->Update(0.05f);
    // Up to 40 steps of 0.05 give the swing 2.0 of time; steps after the door drops F_UPDATE are
    // skipped.
    EXPECT_EQ(door->m_State, BaseDoor::STATE_OPEN);
    // The leaf was placed at the origin and is the world's only object, so a negative z means it
    // moved to the side opposite the guard at z = 6.
    EXPECT_LT(world->m_Objects.begin()->second.matrix.GetTranslation().z, 0.0f);
    guard.Place(Vector3(100.0f, 0.0f, 100.0f), 0.0f);
    Run("Level.CloseDoor(d, true, guard)");
    EXPECT_EQ(door->m_State, BaseDoor::STATE_CLOSING);
    // The guard is a local of this test, while the world lives on until TearDown and must not keep
    // a pointer to him.
    world->m_Characters.clear();
}

TEST_F(LevelScriptDoors, TheScriptHearsOfAMovementOnceAtItsStartOrAtItsEnd)
{
    worldtest::Figure guard(*level, Vector3(100.0f, 0.0f, 100.0f), 0.0f);
    // The callbacks are plain functions put into the Level table; they receive the door's code as
    // text and append to the global calls, which therefore keeps both the number and the order of
    // the notices.
    Run("calls = '' "
        "function Level.OnOpenDoor(id) calls = calls .. 'open ' .. id .. ';' end "
        "function Level.OnCloseDoor(id) calls = calls .. 'close ' .. id .. ';' end");
    // Runs the movement to its end: 60 steps of 0.05 make 3.0, and a door at rest is left alone.
    auto play = [&]
    {
        for (int i = 0; i < 60; ++i)
            if ((door->m_Flags & BaseDoor::F_UPDATE) != 0)
                door->Update(0.05f);
    };
    // The expected texts add up over one opening and one closing, as calls is emptied only at the
    // start of a row. The last row follows a marked one on the same door and expects silence, so a
    // mark must not outlive the movement it was set for.
    const struct
    {
        bool atStart, pending;
        const char* atOpenStart;
        const char* afterOpen;
        const char* afterClose;
    } cases[] = {
        // Told at the start: once for each movement, never again at the end.
        {true, true, "open DRL1;", "open DRL1;", "open DRL1;close DRL1;"},
        // Told at the end, only for a movement marked for it.
        {false, true, "", "open DRL1;", "open DRL1;close DRL1;"},
        {false, false, "", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.atStart << " " << c.pending);
        Run("calls = ''");
        door->SetNotifyScript(true, c.atStart);
        ASSERT_TRUE(door->Open(&guard.actor));
        if (c.pending)
            door->MarkNotifyPending();
        // Read before any update, so only a notice given at the start can be in the text yet.
        EXPECT_EQ(RunAndGet("", "calls"), c.atOpenStart);
        play();
        ASSERT_EQ(door->m_State, BaseDoor::STATE_OPEN);
        EXPECT_EQ(RunAndGet("", "calls"), c.afterOpen);
        ASSERT_TRUE(door->Close(&guard.actor));
        if (c.pending)
            door->MarkNotifyPending();
        // The closing was marked anew above, because the mark counts for a single movement.
        play();
        ASSERT_EQ(door->m_State, BaseDoor::STATE_CLOSED);
        EXPECT_EQ(RunAndGet("", "calls"), c.afterClose);
    }
}

TEST_F(LevelScriptDoors, HandlesThatAreNotTheLevelsDoorsDoNothing)
{
    // An actor of the level, a door that is not in the level and a plain address are no doors.
    worldtest::Figure guard(*level, Vector3(0.0f, 0.0f, 6.0f), 0.0f);
    // A real door in every respect except that it was never added to the level's m_Doors, so being
    // of the right type is not enough.
    BaseDoor stranger;
    int plain = 0;
    for (void* p :
         {static_cast<void*>(&guard.actor), static_cast<void*>(&stranger), static_cast<void*>(&plain)})
    {
        SetGlobal("x", p);
        const uint32_t before = stranger.m_Flags;
        // The inner parentheses cut each call to exactly one value. A function that returns
        // nothing then yields nil, where tostring would otherwise raise an error for its missing
        // argument.
        EXPECT_EQ(RunAndGet("g = tostring((Level.GetDoorState(x))) .. tostring((Level.IsDoorLocked(x))) .. "
                            "tostring((Level.IsDoorOpened(x))) .. tostring((Level.IsDoorClosed(x)))"),
                  "nilnilnilnil");
        // Every setter is tried in one script, and CloseDoor gets the foreign handle as its
        // character too.
        RunAndGet(
            "Level.SetDoorLocked(x, true, true); Level.EnableDoor(x, false); Level.CloseDoor(x, false, x); "
            "Level.SetDoorStringId(x, 'see', 'DSEE'); Level.SetDoorOtherNotify(x, 'look', true); "
            "Level.SetDoorUnlockKey(x, 'KEY1'); Level.SetDoorLockPick(x, 3); Level.SetDoorNotifyScript(x, true); "
            "Level.EnableDoorCollision(x, false); Level.EnableDoorSeeThrough(x, true)");
        EXPECT_EQ(stranger.m_Flags, before);
        // These are the values a fresh door has, so they also show that no setter wrote to it in
        // an earlier turn.
        EXPECT_EQ(stranger.m_Names[0], 0xFFFFFFFFu);
        EXPECT_EQ(stranger.m_UnlockKey, 0u);
        EXPECT_EQ(stranger.m_LockPickLevel, 0u);
    }
    // Arguments of the wrong kind are a script error, and the call still does nothing.
    const uint32_t flags = door->m_Flags;
    RunAndGet("Level.SetDoorLocked(nil, true, true); g = tostring((Level.GetDoorState(nil)))");
    // Asked again on its own, so that the answer does not hang on the setter that runs before it
    // in the script above.
    EXPECT_EQ(RunAndGet("g = tostring((Level.GetDoorState(nil)))"), "nil");
    for (const char* call : {"Level.SetDoorLocked(5, true, true)", "Level.EnableDoor('DRL1', false)",
                             "g = Level.GetDoorState()"})
    {
        // Emptied for each call, so the message must come from this one. The text looked for has
        // to match the spelling the script host prints.
        m_Out.m_Texts.clear();
        RunAndGet(call);
        EXPECT_TRUE(m_Out.Has("has inproper arguments")) << call;
        // 'DRL1' is the code of the real door, yet a code is not accepted in place of a handle,
        // and that door stays as it was.
        EXPECT_EQ(door->m_Flags, flags) << call;
    }
    EXPECT_EQ(RunAndGet("g = tostring(Level.FindDoor('NONE'))"), "nil");
}

TEST_F(LevelScriptDoors, LiftStateFloorAndCalls)
{
    // The state comes back as the name of the constant and the floor as a number, here 0 for a
    // lift nobody has called.
    EXPECT_EQ(RunAndGet("g = Level.GetLiftState('LFT1') .. Level.GetLiftCurrentFloor('LFT1')"),
              "STATE_WAITING0");
    EXPECT_EQ(
        RunAndGet(
            "g = tostring((Level.GetLiftState('NONE'))) .. tostring((Level.GetLiftCurrentFloor('NONE')))"
            " .. tostring(Level.CallLift('NONE', 1))"),
        "nilnilfalse");
    struct Case
    {
        const char* name;
        uint8_t state;
        const char* call;
        uint8_t newState, target, calls;
        bool waitRestarted;
    };
    // The lift stands at floor 1 of 4, bound for no floor, its wait half over.
    const uint8_t none = BaseLift::kNoFloor;
    // m_Calls holds one bit for each floor asked for: floor 0 gives 1, floor 2 gives 4, floor 3
    // gives 8, and 2.5 is cut to 2 and gives 4. A direct call (second argument true) sets
    // m_TargetFloor instead and leaves the bits alone. A call for the floor where the lift is
    // opening or waiting only restarts the wait, unless it is direct.
    const Case cases[] = {
        {"idle here opens", BaseLift::STATE_IDLE, "1", BaseLift::STATE_OPENING, none, 0, false},
        {"idle elsewhere moves", BaseLift::STATE_IDLE, "3, true", BaseLift::STATE_MOVING, 3, 0, false},
        {"opening here waits again", BaseLift::STATE_OPENING, "1", BaseLift::STATE_OPENING, none, 0, true},
        {"opening elsewhere is asked", BaseLift::STATE_OPENING, "2", BaseLift::STATE_OPENING, none, 4, false},
        {"opening direct here", BaseLift::STATE_OPENING, "1, true", BaseLift::STATE_OPENING, none, 0, false},
        {"opening direct elsewhere", BaseLift::STATE_OPENING, "2, true", BaseLift::STATE_OPENING, 2, 0,
         false},
        {"moving is asked", BaseLift::STATE_MOVING, "0", BaseLift::STATE_MOVING, none, 1, false},
        {"moving direct", BaseLift::STATE_MOVING, "3, true", BaseLift::STATE_MOVING, 3, 0, false},
        {"closing direct", BaseLift::STATE_CLOSING, "3, true", BaseLift::STATE_CLOSING, 3, 0, false},
        {"waiting here", BaseLift::STATE_WAITING, "1", BaseLift::STATE_WAITING, none, 0, true},
        {"waiting elsewhere", BaseLift::STATE_WAITING, "3", BaseLift::STATE_WAITING, none, 8, false},
        {"waiting direct leaves", BaseLift::STATE_WAITING, "3, true", BaseLift::STATE_CLOSING, 3, 0, false},
        {"floor as a fraction", BaseLift::STATE_MOVING, "2.5", BaseLift::STATE_MOVING, none, 4, false},
    };
    for (const Case& c : cases)
    {
        lift->m_State = c.state;
        lift->m_CurrentFloor = 1;
        lift->m_TargetFloor = none;
        lift->m_Calls = 0;
        // Must differ from m_WaitTime, or the check of a restarted wait would hold without any
        // restart.
        lift->m_WaitTimer = 1.0f;
        EXPECT_EQ(RunAndGet((std::string("g = tostring(Level.CallLift('LFT1', ") + c.call + "))").c_str()),
                  "true")
            << c.name;
        EXPECT_EQ(lift->m_State, c.newState) << c.name;
        EXPECT_EQ(lift->m_TargetFloor, c.target) << c.name;
        EXPECT_EQ(lift->m_Calls, c.calls) << c.name;
        // Checks both ways: the timer must be back at its full length where a restart is expected
        // and must not be elsewhere.
        EXPECT_EQ(lift->m_WaitTimer == lift->m_WaitTime, c.waitRestarted) << c.name;
        // The update list and the lift's flags are cleared together, so no row starts with what an
        // earlier call left in them.
        level->m_UpdateEntitys.Resize(0);
        lift->m_Flags = 0;
    }
    // The last row left the lift moving.
    EXPECT_EQ(RunAndGet("g = Level.GetLiftState('LFT1')"), "STATE_MOVING");

    // Floors outside 0..31 or the lift's are refused and change nothing.
    lift->m_State = BaseLift::STATE_MOVING;
    lift->m_Calls = 0;
    // 4 is just past this lift's floors and 32 past the bits of a 32-bit mask. The three long
    // numbers do not fit a signed 32-bit integer, so the range has to be tested before the
    // conversion, and 'x' is no number at all.
    for (const char* floor : {"-1", "4", "32", "10000000000.0", "-99999999999.5", "2147483648", "'x'"})
    {
        // A new log for each floor, so a warning from an earlier one cannot satisfy the check.
        test::LogLines log;
        EXPECT_EQ(RunAndGet((std::string("g = tostring(Level.CallLift('LFT1', ") + floor + "))").c_str()),
                  "false")
            << floor;
        EXPECT_EQ(lift->m_Calls, 0) << floor;
        EXPECT_TRUE(log.Contains("WARNING: The lift has no floor")) << floor;
    }
    lift->m_State = 9; // a state no lift has
    // Floor 2 exists, so the refusal here comes from the state alone.
    EXPECT_EQ(RunAndGet("g = tostring(Level.CallLift('LFT1', 2))"), "false");
}

TEST_F(LevelScriptDoors, GeomHelperFormsAndPlayers)
{
    worldtest::Figure hero(*level, Vector3(0.0f, 0.0f, 6.0f), 0.0f);
    worldtest::Figure guard(*level, Vector3(0.0f, 0.0f, 9.0f), 0.0f);
    // The hero is steered by control 0 and the guard by none, which is the difference the rows
    // with a character depend on.
    level->m_NumPlayers = 1;
    level->m_PlayerControls[0].SetControlActor(&hero.actor);
    SetGlobal("hero", &hero.actor);
    SetGlobal("guard", &guard.actor);
    struct Case
    {
        const char* script;
        uint16_t flags;
    };
    // Without a character the helper is disabled for everyone; with a player's character only his
    // own bit and the shared F_PLAYERS go up, and F_DISABLED stays down. Enabling again clears
    // those bits but leaves F_CHANGED. The 'USE_BUTTON' form is matched by exact case and does not
    // raise F_CHANGED.
    const Case cases[] = {
        {"Level.EnableGeomHelper('LDR1', false)", GeomHelper::F_DISABLED | GeomHelper::F_CHANGED},
        {"Level.EnableGeomHelper('LDR1', false); Level.EnableGeomHelper('LDR1', true)",
         GeomHelper::F_CHANGED},
        {"Level.EnableGeomHelper('LDR1', false, hero)",
         GeomHelper::F_PLAYER0 | GeomHelper::F_PLAYERS | GeomHelper::F_CHANGED},
        {"Level.EnableGeomHelper('LDR1', false, hero); Level.EnableGeomHelper('LDR1', true, hero)",
         GeomHelper::F_CHANGED},
        {"Level.EnableGeomHelper('LDR1', false, guard)", 0}, // no player
        {"Level.EnableGeomHelper('LDR1', false, 7)", 0},     // no character
        {"Level.EnableGeomHelper('LDR1', 'USE_BUTTON', true)", GeomHelper::F_USEBUTTON},
        {"Level.EnableGeomHelper('LDR1', 'USE_BUTTON', true); Level.EnableGeomHelper('LDR1', 'USE_BUTTON', "
         "false)",
         0},
        {"Level.EnableGeomHelper('LDR1', 'use_button', true)", 0},
        {"Level.EnableGeomHelper('NONE', false)", 0},
        {"Level.EnableGeomHelper(nil, false)", 0},
    };
    for (const Case& c : cases)
    {
        helper->m_Record.flags = 0;
        RunAndGet(c.script);
        // The whole value is compared, not single bits, so a refused call must not leave even
        // F_CHANGED behind.
        EXPECT_EQ(helper->m_Record.flags, c.flags) << c.script;
    }
}

} // namespace
} // namespace Vesk::kavrel
