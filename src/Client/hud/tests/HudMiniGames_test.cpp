// The HUD's mini-games on the real UI server, render manager and headless device with scripted
// input: the mini-game state and its listener, the pin lock (pins by level, the shear limits, the
// fast pick, cancelling and interruptions), the safe (its seeded combination, the wheels dragging
// each other, taps and holds, opening), the circuit game (pairs, undoing, the result once) and
// pictures of the three against checked-in PNGs.
#include "Client/tests/HudTestSupport.h"

#include "Client/characters/BaseDoor.h"
#include "Client/hud/HudMiniGame.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ISave.h"
#include "Core/Rand.h"
#include "Input/InputXPad.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "Platform/input/InputSource.h"
#include "Platform/input/KeyCodes.h"
#include "Script/ScriptManager.h"
#include "Script/lua/lua.h"
#include "UI/ConVar.h"
#include "mesh/LockPickModels.h"
#include "support/LogLines.h"

#include <cmath>
#include <memory>

namespace HudTest
{
namespace
{

using hud::LockState;

// What a listener heard: message, sender (the door), value.
struct Heard : public IMessageListener
{
    void OnMessage(uint32_t message, void* sender, uint32_t value) override
    {
        messages.push_back({message, sender, value});
    }
    struct Entry
    {
        uint32_t message;
        void* sender;
        uint32_t value;
    };
    // Kept in the order of arrival and never emptied by the listener itself, so a size of 1 proves
    // that a game reported its end exactly once. A test that runs several games clears it between
    // them.
    std::vector<Entry> messages;
};

// Drives the games with scripted input and scripted time: a test sets keys, mouse or pad, calls
// Frame with a chosen dt, then reads hud::s_Lock, hud::s_Safe or hud::s_Electro directly. Tests
// also write to those states to skip waiting or to fix a starting point.
class HudMiniGames : public HudFixture
{
public:
    void SetUp() override
    {
        HudFixture::SetUp();
        ASSERT_TRUE(StartHud(1280, 720));
        m_Root->SetRootPath("models", "models\\");
        // The model files must be on disk before WriteMiniGameSprites, which ends in
        // hud::Initialize: the tests find the models loaded after SetUp without calling
        // InitLockPicker themselves.
        WriteModels();
        WriteMiniGameSprites();
        LoadHudStrings(67);
        hud::s_Strings = m_UI->m_HudStrings;
        hud::ComputeScreenMetrics();
        ssao = ConVar::Find("r_ssao");
        fast = ConVar::Find("cl_fastlockpick");
        ASSERT_NE(ssao, nullptr);
        ASSERT_NE(fast, nullptr);
        // Switched on here so that both changes can be seen: a running game turns it off and the
        // end of the game must bring it back.
        ssao->SetBool(true);
        fast->SetBool(false);
        m_State->level.m_Player = &player;
        // The health at the start of each game is what later losses are measured against: 135 is
        // 65 lost for the lock, 199 is 1 lost for the circuit.
        player.m_Health = 200;
        door.m_Flags |= kavrel::BaseDoor::F_LOCKED;
        door.m_State = kavrel::BaseDoor::STATE_CLOSED;
        // The lambda reads s_Pad at each call, so a pad plugged in after SetUp is found without
        // setting the hook again. It captures nothing, which is why s_Pad is static.
        hud::s_MenuHost.pad = [] { return s_Pad; };
        s_Pad = nullptr;
    }
    void TearDown() override
    {
        // The hook and the raw pointer are cleared before the pad they lead to is destroyed, so
        // the HUD cannot be handed a dangling pad while it shuts down.
        hud::s_MenuHost.pad = nullptr;
        s_Pad = nullptr;
        pad.reset();
        fast->SetBool(false);
        m_State->level.m_Player = nullptr;
        // The HUD's resources and models go before the render server.
        hud::Shut();
        VmfModelRef::ReleaseAll();
        HudFixture::TearDown();
    }
    void WriteModels(bool rotors = true)
    {
        // The string is built from the iterator range, not from a C string, so zero bytes inside
        // the binary model are kept.
        const auto put = [this](const char* path, const writers::Bytes& b) { Write(path, std::string(b.begin(), b.end())); };
        std::filesystem::create_directories(m_Dir + "/models/Helpers");
        put("models/Helpers/zamok.vmf", writers::LockModel());
        put("models/Helpers/zamok_pin.vmf", writers::LockPinModel());
        if (rotors)
            put("models/Helpers/safe_rotor.vmf", writers::SafeRotorModel());
        put("models/Helpers/safe_code.vmf", writers::SafeCodeModel());
    }
    void WriteMiniGameSprites()
    {
        WriteSprites();
        WriteStandardConfig();
        ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
    }
    // A frame of the HUD's mini-game.
    void Frame(float dt = 1.0f / 30.0f)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        // The time step is the caller's and no clock is read, so the games advance by exact
        // amounts: three frames of 0.05 are 0.15 s on every machine.
        hud::DrawMiniGameFrame(true, dt, 1.0f);
        m_UI->EndScene(false);
        m_Server->EndFrame();
        // Queued keys, the mouse button's change and the pad's released buttons are events and
        // last one frame. Without clearing them one Key(DIK_UP) would step the pick again on the
        // next frame. Held keys in m_arStatusBuffer stay until Hold clears them.
        m_Input->m_nNumKeys = 0;
        m_Input->m_bMouseButton0Changed = 0;
        if (pad)
            pad->m_Released = 0;
    }
    // Stops as soon as the game has ended, so n is an upper bound and a generous count is
    // harmless: nothing more is drawn once the state has left HUD_STATE_MINIGAME.
    void Frames(int32_t n, float dt = 1.0f / 30.0f)
    {
        for (int32_t i = 0; i < n && hud::s_State == hud::HUD_STATE_MINIGAME; ++i)
            Frame(dt);
    }
    // Uses the first slot of the queue and sets the count to 1, so a second Key before the next
    // Frame replaces the first instead of following it.
    void Key(uint16_t code)
    {
        m_Input->m_KeyQueue[0] = code;
        m_Input->m_nNumKeys = 1;
    }
    // Sets a level and not an event: the key counts as down in every following frame until it is
    // released here with false.
    void Hold(uint16_t code, bool on) { m_Input->m_arStatusBuffer[code] = on ? 1 : 0; }
    // The fixture owns the pad until TearDown, so the returned reference stays valid for the whole
    // test. Tests write the stick, triggers and released buttons straight into it.
    InputXPad& PlugPad()
    {
        pad = std::make_unique<InputXPad>(7);
        s_Pad = pad.get();
        return *pad;
    }
    bool StartLock(uint16_t level)
    {
        door.m_LockPickLevel = level;
        // Option 0 gives the pin lock. The safe tests pass a non-zero option through the same
        // hud::StartLockPicker and get the safe.
        door.m_LockPickOption = 0;
        return hud::StartLockPicker(&door, &heard);
    }
    // The lock after its first pin has slid in, the pick turned onto its position.
    void SettleLock(int32_t position)
    {
        // Twelve frames of 1/30 s are 0.4 s, enough for the pin's slide to end, which phase 0
        // confirms. A failed ASSERT here leaves only this helper; the calling test goes on.
        Frames(12);
        ASSERT_EQ(hud::s_Lock.phase, 0u);
        hud::s_Lock.current = position;
        // Sixteen positions share the full turn, so one is pi/8 and position 4 stands at pi/2.
        // Setting the shown angle together with the position leaves nothing to turn, and the pick
        // can push on the next frame.
        hud::s_Lock.shownAngle = float(position) * 3.14159265f / 8.0f;
    }
    // Pushes the pick on the current position until the pin is set or the limit stops it.
    void Push(int32_t frames)
    {
        // The key is released without a frame after it, so the game sees the release only on the
        // next frame the test runs. Push(6) holds for 0.2 s, which sets a right pin; Push(30)
        // holds for 1 s, which reaches the limit of a wrong one.
        Hold(DIK_RIGHT, true);
        Frames(frames);
        Hold(DIK_RIGHT, false);
    }

    ConVar* ssao = nullptr;
    ConVar* fast = nullptr;
    kavrel::BaseCombatActor player;
    kavrel::BaseDoor door;
    Heard heard;
    std::unique_ptr<InputXPad> pad;
    static inline InputXPad* s_Pad = nullptr;
};

// ---- The mini-game state ----

TEST_F(HudMiniGames, TheLockPickerStartsOnlyIdleAndWithItsModels)
{
    ASSERT_NE(hud::pin::g_Models.lock, nullptr);
    ASSERT_NE(hud::pin::g_Models.code, nullptr);
    EXPECT_GE(hud::pin::g_Models.rotor, 0);
    // Fifteen is the last of the sixteen positions, so its meshes are found only if the search
    // went through the whole range.
    EXPECT_GE(hud::pin::Pins[15].lockMesh, 0);
    EXPECT_GE(hud::pin::Pins[15].pinMesh, 0);
    // The map stands for a HUD that is busy with something else: the start must be refused
    // although the models are loaded.
    hud::s_State = hud::HUD_STATE_MAP;
    EXPECT_FALSE(StartLock(3));
    hud::s_State = hud::HUD_STATE_IDLE;
    EXPECT_TRUE(StartLock(3));
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_MINIGAME);
    EXPECT_EQ(hud::s_MiniGame, hud::kMiniGameLock);
    EXPECT_FALSE(ssao->GetBool());
    EXPECT_EQ(hud::GetLockPickDoor(), &door);
    EXPECT_FALSE(StartLock(3)) << "one game at a time";
    // Stopping from outside ends it without unlocking; the listener hears 0 and the door.
    hud::StopMiniGame();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_TRUE(ssao->GetBool());
    EXPECT_TRUE(door.IsLocked());
    // Exactly one message also shows that the two refused starts told the listener nothing.
    ASSERT_EQ(heard.messages.size(), 1u);
    EXPECT_EQ(heard.messages[0].message, hud::kMessageMiniGameEnded);
    EXPECT_EQ(heard.messages[0].sender, &door);
    EXPECT_EQ(heard.messages[0].value, 0u);
    EXPECT_EQ(m_State->world.tints.back(), 0.0f) << "the darkening is lifted";

    // Without the models nothing starts.
    hud::ClearLockPicker();
    EXPECT_FALSE(StartLock(3));
}

TEST_F(HudMiniGames, SavingTheLevelEndsTheRunningGame)
{
    ASSERT_TRUE(StartLock(2));
    const std::string path = m_Dir + "/save.bin";
    ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    ASSERT_NE(save, nullptr);
    // The save itself ends the game: no frame runs between this call and the checks, and the
    // listener hears 0 as for a cancel.
    EXPECT_TRUE(hud::SaveState(save));
    EXPECT_TRUE(save->Close());
    save->Release();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    ASSERT_EQ(heard.messages.size(), 1u);
    EXPECT_EQ(heard.messages[0].value, 0u);
}

TEST_F(HudMiniGames, MissingModelsAreWarnedAndLeaveWhatLoaded)
{
    // SetUp has already loaded the models, so they are dropped first; deleting the file alone
    // would not affect what is in memory.
    hud::ClearLockPicker();
    std::filesystem::remove(m_Dir + "/models/Helpers/safe_rotor.vmf");
    {
        test::LogLines log;
        hud::InitLockPicker();
        EXPECT_TRUE(log.Contains("WARNING: Failed to load safe rotor <models:Helpers\\safe_rotor.vmf>.."));
        EXPECT_NE(hud::pin::g_Models.lock, nullptr);
        // safe_code.vmf is still on disk, so the null shows that loading stops at the missing
        // rotor, after the lock has been kept.
        EXPECT_EQ(hud::pin::g_Models.code, nullptr) << "the code model is not loaded either";
    }
    hud::ClearLockPicker();
    std::filesystem::remove(m_Dir + "/models/Helpers/zamok_pin.vmf");
    test::LogLines log;
    hud::InitLockPicker();
    EXPECT_TRUE(log.Contains("WARNING: Failed to load lockpick model <models:Helpers\\zamok_pin.vmf>"));
    // zamok.vmf itself is present, but the lock is of no use without its pins, so it is not kept
    // either and StartLock has nothing to start with.
    EXPECT_EQ(hud::pin::g_Models.lock, nullptr);
    EXPECT_FALSE(StartLock(2));
}

// ---- The pin lock ----

TEST_F(HudMiniGames, PinsByLockLevelAndTheFastPick)
{
    struct Case
    {
        uint16_t level;
        bool fast;
        // The level is the number of pins, held between 1 and 5: level 0 gives 1 and level 7 gives
        // 5. The fast pick gives one pin whatever the level.
        int32_t pins;
    } const cases[] = {{0, false, 1}, {1, false, 1}, {3, false, 3}, {7, false, 5}, {7, true, 1}};
    for (const Case& c : cases)
    {
        fast->SetBool(c.fast);
        SeedRand(uint32_t(c.level) + 11);
        ASSERT_TRUE(StartLock(c.level));
        EXPECT_EQ(hud::pin::NumAllocated, c.pins) << c.level;
        // Compares each position with those before it. Two pins on one position would ask for the
        // same place twice.
        for (int32_t i = 0; i < c.pins; ++i)
            for (int32_t j = 0; j < i; ++j)
                EXPECT_NE(hud::s_Lock.sequence[i], hud::s_Lock.sequence[j]) << "distinct positions";
        if (c.fast)
            EXPECT_EQ(hud::s_Lock.current, hud::s_Lock.target) << "the fast pick starts on its pin";
        else
            EXPECT_NE(hud::s_Lock.current, hud::s_Lock.target);
        hud::StopMiniGame();
    }
}

// The pick starts a few places past its pin: (|r - target + 9|, one more on the target) mod 16
// with r from 0 to 5.
TEST_F(HudMiniGames, ThePickStartsAFewPlacesPastItsPin)
{
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        SeedRand(seed);
        ASSERT_TRUE(StartLock(1));
        const int32_t target = hud::s_Lock.target;
        bool allowed = false;
        // The test cannot see which r was drawn, so it accepts a start that any of the six would
        // give. For target 3 these are 6 to 11.
        for (int32_t r = 0; r < 6; ++r)
        {
            int32_t v = std::abs(r - target + 9);
            // The pick must not start on its pin. With target 5 and r = 1 the sum is |1 - 5 + 9| =
            // 5, the pin itself, so it becomes 6.
            if (v == target)
                ++v;
            allowed = allowed || v % 16 == hud::s_Lock.current;
        }
        EXPECT_TRUE(allowed) << "target " << target << " start " << hud::s_Lock.current;
        hud::StopMiniGame();
    }
}

// The pick turns towards its position at pi radians a second and stops on it.
TEST_F(HudMiniGames, ThePickTurnsAtHalfATurnASecond)
{
    ASSERT_TRUE(StartLock(2));
    // Modulo 15 keeps the start in 0..14, so the step up needs no wrap and from + 1 can be
    // compared directly. It is never the target either: target 3 gives 7 and target 15 gives 4.
    const int32_t from = (hud::s_Lock.target + 4) % 15;
    SettleLock(from);
    Key(DIK_UP);
    // This frame only takes the key and moves the position. The drawn angle follows from the next
    // frame on, which is why the check below expects 0.05 s of turning and not 0.1 s.
    Frame(0.05f);
    ASSERT_EQ(hud::s_Lock.current, from + 1);
    Frame(0.05f);
    EXPECT_NEAR(hud::s_Lock.shownAngle, float(from) * 3.14159265f / 8.0f + 0.05f * 3.14159265f, 1e-4f);
    // One place is pi/8, which takes 0.125 s at pi a second. With these two frames the pick has
    // had 0.15 s, so it would overshoot if it did not stop on the place.
    Frames(2, 0.05f);
    EXPECT_NEAR(hud::s_Lock.shownAngle, float(from + 1) * 3.14159265f / 8.0f, 1e-5f) << "it stops on the place";
}

TEST_F(HudMiniGames, AWrongPositionStopsAtItsShearLimitWithOneErrorSound)
{
    ASSERT_TRUE(StartLock(2));
    // Five places further, modulo 16, can never be the target again: target 13 gives 2.
    const int32_t wrong = (hud::s_Lock.target + 5) % 16;
    SettleLock(wrong);
    // One second of pushing is far longer than the lift needs, so the pin rests on its limit for
    // many frames. The single error sound below shows that it is played on reaching the limit and
    // not on every frame there.
    Push(30);
    EXPECT_FLOAT_EQ(hud::s_Lock.lift[wrong], hud::pin::kShearLimits[wrong]);
    EXPECT_EQ(hud::s_Lock.phase, 0u) << "no pin is set";
    EXPECT_EQ(hud::s_Lock.done, 0);
    EXPECT_EQ(hud::pin::SoundRequests[hud::pin::SOUND_LOCK_ERROR], 1);
    // Let go until the press is down, push again: a second sound.
    Frames(15);
    Push(30);
    EXPECT_EQ(hud::pin::SoundRequests[hud::pin::SOUND_LOCK_ERROR], 2);
    // While the pick still turns towards a new position it cannot push.
    Key(DIK_UP);
    // A step of one place needs 0.125 s of turning, and the two frames here give less than 0.07 s,
    // so the pick is still on its way when the push comes.
    Frame();
    Hold(DIK_RIGHT, true);
    Frame();
    EXPECT_EQ(hud::s_Lock.press, 0.0f) << "not aligned yet";
    Hold(DIK_RIGHT, false);
}

TEST_F(HudMiniGames, PickingEveryPinOpensTheLock)
{
    SeedRand(5);
    ASSERT_TRUE(StartLock(3));
    for (int32_t pin = 0; pin < 3; ++pin)
    {
        // The target is read anew in each round because it moves to the next pin once one is set.
        // SettleLock also waits for that pin to slide in.
        SettleLock(hud::s_Lock.target);
        Push(6);
        // Tested as a bit, since phase is a set of flags and others may be up at the same time.
        EXPECT_EQ(hud::s_Lock.phase & LockState::PHASE_SETTING, LockState::PHASE_SETTING) << pin;
        Frames(20);
        EXPECT_EQ(hud::s_Lock.done, pin + 1);
    }
    EXPECT_EQ(hud::pin::SoundRequests[hud::pin::SOUND_LOCK_RIGHT], 3);
    EXPECT_EQ(hud::s_Lock.phase, LockState::PHASE_OPEN);
    // The mask has one bit for each mesh of the lock model, so a cleared bit means that the mesh
    // is not drawn.
    const uint32_t shown = hud::pin::g_Models.lock->GetEnabledMask();
    EXPECT_EQ(shown & (1u << hud::pin::g_Models.pick), 0u) << "the pick is put away";
    EXPECT_EQ(shown & (1u << hud::pin::g_Models.tension), 0u) << "so is the tension tool";
    // Escape while the cylinder turns does not cancel.
    Key(DIK_ESCAPE);
    Frame();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_MINIGAME);
    Frames(30);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_FALSE(door.IsLocked());
    ASSERT_EQ(heard.messages.size(), 1u);
    EXPECT_EQ(heard.messages[0].value, 1u);
    EXPECT_EQ(heard.messages[0].sender, &door);
    EXPECT_TRUE(ssao->GetBool());
}

// The next pin to set shows lifted on the frame it comes, before its slide lowers it.
TEST_F(HudMiniGames, TheNextPinShowsLiftedFromItsFirstFrame)
{
    SeedRand(5);
    ASSERT_TRUE(StartLock(2));
    SettleLock(hud::s_Lock.target);
    Push(6);
    // Runs single frames and stops on the very one that counts the first pin. One frame more would
    // already have begun to lower the next pin and the height below would not match.
    for (int32_t i = 0; i < 30 && hud::s_Lock.done == 0; ++i)
        Frame();
    ASSERT_EQ(hud::s_Lock.done, 1);
    const VmfModelContext* pins = hud::pin::g_Models.pins;
    // By now the target is the second pin, the one that has just come up.
    const int32_t mesh = hud::pin::Pins[hud::s_Lock.target].pinMesh;
    ASSERT_GE(mesh, 0);
    Matrix4 own, lifted;
    own.SetRotationZ(0.0f);
    // The expected place is the mesh's rest matrix raised by 0.15 along y. Only m[3][1], the
    // height in the translation row, is compared.
    own.SetTranslationPart(Vector3(0.0f, 0.15f, 0.0f));
    own.Multiply(pins->GetModel()->GetMesh(0, mesh)->m_RestMatrix, lifted);
    EXPECT_FLOAT_EQ(pins->GetLocalMatrix(mesh).m[3][1], lifted.m[3][1]);
}

TEST_F(HudMiniGames, CancelsAndInterruptionsEndTheLockWithResultZero)
{
    struct Case
    {
        const char* what;
        // Runs between the start and the single frame that must notice the change. The two escape
        // cases differ only in the 12 frames run first: the key is ignored during the slide and
        // obeyed after it.
        void (*act)(HudMiniGames&);
        bool ends;
    } const cases[] = {
        {"escape while the pin slides in", [](HudMiniGames& t) { t.Key(DIK_ESCAPE); }, false},
        {"escape", [](HudMiniGames& t) { t.Frames(12), t.Key(DIK_ESCAPE); }, true},
        {"64 health lost", [](HudMiniGames& t) { t.player.m_Health = 136; }, false},
        {"65 health lost", [](HudMiniGames& t) { t.player.m_Health = 135; }, true},
        {"unlocked by someone", [](HudMiniGames& t) { t.door.m_Flags &= ~kavrel::BaseDoor::F_LOCKED; }, true},
        {"opened", [](HudMiniGames& t) { t.door.m_State = kavrel::BaseDoor::STATE_OPENING; }, true},
        {"the door lost", [](HudMiniGames&) { hud::pin::Door = nullptr; }, true},
    };
    for (const Case& c : cases)
    {
        heard.messages.clear();
        // A case may leave the door unlocked or opening, or the player hurt. Any of these would
        // end the next game for the wrong reason, so all are put back.
        player.m_Health = 200;
        door.m_Flags |= kavrel::BaseDoor::F_LOCKED;
        door.m_State = kavrel::BaseDoor::STATE_CLOSED;
        ASSERT_TRUE(StartLock(2)) << c.what;
        c.act(*this);
        Frame();
        EXPECT_EQ(hud::s_State == hud::HUD_STATE_IDLE, c.ends) << c.what;
        if (c.ends)
        {
            ASSERT_EQ(heard.messages.size(), 1u) << c.what;
            EXPECT_EQ(heard.messages[0].value, 0u) << c.what;
        }
        // Ends the games that were meant to survive. That stop sends a message of its own, which
        // the clear at the top of the loop removes.
        hud::StopMiniGame();
    }
}

TEST_F(HudMiniGames, APickPositionOutsideTheLockIsReportedAndClamped)
{
    ASSERT_TRUE(StartLock(1));
    // The position is clamped and not wrapped: 23 becomes 15, where modulo 16 would have given 7.
    hud::s_Lock.current = 23;
    test::LogLines log;
    Frame();
    EXPECT_TRUE(log.Contains("Assertion failed! (LockpickCurrent >= 0 && LockpickCurrent < 16)"));
    EXPECT_EQ(hud::s_Lock.current, 15);
}

TEST_F(HudMiniGames, ThePadMovesThePickAndRepeatsWhileTheStickIsHeld)
{
    InputXPad& p = PlugPad();
    ASSERT_TRUE(StartLock(1));
    Frames(12);
    const int32_t start = hud::s_Lock.current;
    // The first step comes on the frame that sees the push, the next after 0.15 s of holding. At
    // 0.05 s a frame the second and third frames do nothing and the fourth steps again.
    p.m_State.Gamepad.sThumbLY = 30000;
    Frame(0.05f); // at once
    EXPECT_EQ(hud::s_Lock.current, (start + 1) % 16);
    Frame(0.05f);
    Frame(0.05f);
    EXPECT_EQ(hud::s_Lock.current, (start + 1) % 16) << "0.1 s held";
    Frame(0.05f);
    EXPECT_EQ(hud::s_Lock.current, (start + 2) % 16) << "0.15 s held";
    p.m_State.Gamepad.sThumbLY = 0;
    // A frame with the stick in the middle ends the repeat, so the trigger cases start from rest.
    Frame(0.05f);
    // The triggers step it once pushed past 128, the left one up and the right one down.
    const struct
    {
        uint8_t left, right;
        // The threshold is strict, so 128 does nothing and 129 steps. Both sides are tried for
        // both triggers.
        int32_t step;
    } triggers[] = {{128, 0, 0}, {129, 0, 1}, {0, 128, 0}, {0, 129, -1}};
    for (const auto& t : triggers)
    {
        const int32_t before = hud::s_Lock.current;
        p.m_State.Gamepad.bLeftTrigger = t.left;
        p.m_State.Gamepad.bRightTrigger = t.right;
        Frame(0.05f);
        // Adding 16 keeps the sum from going negative: from position 0 the right trigger leads to
        // 15.
        EXPECT_EQ(hud::s_Lock.current, (before + t.step + 16) % 16) << int(t.left) << " " << int(t.right);
        p.m_State.Gamepad.bLeftTrigger = p.m_State.Gamepad.bRightTrigger = 0;
        // A frame with both triggers let go, so that the next case is a new push and not the old
        // one still held.
        Frame(0.05f);
    }
    // The cancel is read from the buttons released in this frame; the button's held state is never
    // set.
    p.m_Released = InputXPad::BUTTON_B;
    Frame();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE) << "B cancels";
}

// ---- The safe ----

class HudSafe : public HudMiniGames
{
public:
    bool StartSafe(uint16_t stages, uint16_t setting)
    {
        door.m_LockPickLevel = stages;
        door.m_LockPickOption = setting;
        return hud::StartLockPicker(&door, &heard);
    }
    float Wheel(int32_t i) const { return hud::pin::Pins[i].value; }
};

TEST_F(HudSafe, AFixedSettingKeepsItsCombinationAndLeavesOtherDrawsAlone)
{
    ASSERT_TRUE(StartSafe(3, 777));
    EXPECT_EQ(hud::s_MiniGame, hud::kMiniGameSafe);
    EXPECT_EQ(hud::pin::NumAllocated, 3);
    // A second sequence with the same seed replays the draws. They are taken in wheel order and
    // reduced modulo 50, so each wheel starts in 0..49.
    RandSequence expected(777);
    const float first[3] = {Wheel(0), Wheel(1), Wheel(2)};
    for (float w : first)
        EXPECT_EQ(w, float(expected.Next() % 50));
    hud::StopMiniGame();
    // The process's generator gives the safe only the dial's two draws.
    SeedRand(9);
    ASSERT_TRUE(StartSafe(3, 777));
    // Must be the third number after seed 9. If the wheels drew from the process's generator as
    // well, it would be a later one.
    const int32_t after = Rand();
    SeedRand(9);
    Rand(), Rand();
    EXPECT_EQ(after, Rand());
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Wheel(i), first[i]);
    hud::StopMiniGame();
    // Stage counts are kept in 2..4.
    ASSERT_TRUE(StartSafe(9, 1));
    EXPECT_EQ(hud::pin::NumAllocated, 4);
    hud::StopMiniGame();
    ASSERT_TRUE(StartSafe(1, 1));
    EXPECT_EQ(hud::pin::NumAllocated, 2);
}

TEST_F(HudSafe, TheLastWheelDragsTheOneBeforeItAfterFiftyNumbers)
{
    ASSERT_TRUE(StartSafe(3, 5));
    Frame();
    // Dial and free play are set to zero so that the distances are exact; otherwise the play left
    // from the start would shift the moment at which one wheel catches the next.
    hud::s_Safe.dialPosition = hud::s_Safe.dialTarget = 0.0f;
    for (float& play : hud::s_Safe.freePlay)
        play = 0.0f;
    const float start[3] = {Wheel(0), Wheel(1), Wheel(2)};
    // The last wheel follows the dial for all 60 numbers. The middle one is caught after 50 and
    // moves the remaining 10. The first would need more than 100.
    hud::s_Safe.dialTarget = 60.0f;
    Frames(90);
    // Wheel values are not wrapped at 50: after 60 numbers the difference is 60 and not 10.
    EXPECT_NEAR(Wheel(2) - start[2], 60.0f, 1e-3f);
    EXPECT_NEAR(Wheel(1) - start[1], 10.0f, 1e-3f);
    EXPECT_EQ(Wheel(0), start[0]);
    // Reversing first takes up the last wheel's free play: the others stay.
    hud::s_Safe.dialTarget = 20.0f;
    Frames(90);
    EXPECT_NEAR(Wheel(2) - start[2], 20.0f, 1e-3f);
    EXPECT_NEAR(Wheel(1) - start[1], 10.0f, 1e-3f);
    EXPECT_EQ(Wheel(0), start[0]);
}

TEST_F(HudSafe, TapsMoveOneNumberAndAHoldTurnsAfterAThirdOfASecond)
{
    ASSERT_TRUE(StartSafe(2, 5));
    // Starts between two numbers on purpose. Five taps end at 5.0 and not at 5.5, so a tap lands
    // on a whole number.
    hud::s_Safe.dialTarget = 0.5f;
    for (int32_t i = 0; i < 5; ++i)
    {
        // Down for one frame of 0.05 s and up for the next: the press stays far below a third of a
        // second and counts as a tap.
        Hold(DIK_RIGHT, true);
        Frame(0.05f);
        Hold(DIK_RIGHT, false);
        Frame(0.05f);
    }
    EXPECT_FLOAT_EQ(hud::s_Safe.dialTarget, 5.0f);
    Hold(DIK_LEFT, true);
    Frames(7, 0.04f); // 0.28 s: nothing yet
    EXPECT_FLOAT_EQ(hud::s_Safe.dialTarget, 5.0f);
    // The key is now down for 0.48 s in all, past the limit, and the dial has turned back the five
    // numbers. The sum of small steps is why the comparison has a tolerance.
    Frames(5, 0.04f);
    EXPECT_NEAR(hud::s_Safe.dialTarget, 0.0f, 1e-4f);
    Hold(DIK_LEFT, false);
    Frame(0.04f);
    EXPECT_NEAR(hud::s_Safe.dialTarget, 0.0f, 1e-4f) << "a hold is no tap";
}

TEST_F(HudSafe, OpensOnlyWhenEveryStageIsSolved)
{
    ASSERT_TRUE(StartSafe(2, 5));
    Frame();
    hud::s_Safe.dialTarget = hud::s_Safe.dialPosition = 0.0f;
    // A stage is solved when its wheel stands on a multiple of 50. Here 3 is open and 50 is
    // solved; further down -100 solves the first stage as well.
    hud::pin::Pins[0].value = 3.0f;
    hud::pin::Pins[1].value = 50.0f;
    hud::s_Safe.solved[1] = false;
    Frame();
    EXPECT_FALSE(hud::s_Safe.solved[0]);
    EXPECT_TRUE(hud::s_Safe.solved[1]);
    // The second stage is solved but makes no sound while the first is open, so the player is not
    // told of progress out of order.
    EXPECT_EQ(hud::pin::SoundRequests[hud::pin::SOUND_SAFE_FORWARD], 0) << "an earlier stage is open";
    EXPECT_EQ(hud::s_Safe.gain, 0.5f);
    EXPECT_FALSE(hud::TryOpenSafe());
    EXPECT_TRUE(heard.messages.empty());
    hud::pin::Pins[0].value = -100.0f;
    Frame();
    EXPECT_EQ(hud::pin::SoundRequests[hud::pin::SOUND_SAFE_FORWARD], 1);
    // The action key held and released asks to open.
    Hold(DIK_E, true);
    Frame();
    Hold(DIK_E, false);
    Frame();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_FALSE(door.IsLocked());
    ASSERT_EQ(heard.messages.size(), 1u);
    EXPECT_EQ(heard.messages[0].value, 1u);
    EXPECT_EQ(hud::pin::SoundRequests[hud::pin::SOUND_SAFE_OPEN], 1);

    // The fast pick opens at the first request.
    fast->SetBool(true);
    // Opening the safe above unlocked the door, so it is locked again for the second game.
    door.m_Flags |= kavrel::BaseDoor::F_LOCKED;
    ASSERT_TRUE(StartSafe(4, 1));
    // All four stages are still as they started and no frame has run, so it can only be the fast
    // pick that lets it open.
    EXPECT_TRUE(hud::TryOpenSafe());
}

TEST_F(HudSafe, AStageWhoseNumberIsZeroIsSolvedOnTheFirstFrameAndSoundsForIt)
{
    // A setting whose combination starts with 0.
    uint16_t setting = 2;
    // Only the first draw is looked at, since it is the number of stage 0. The search goes up from
    // 2 until that draw modulo 50 is 0.
    while (RandSequence(setting).Next() % 50 != 0)
        ++setting;
    ASSERT_TRUE(StartSafe(2, setting));
    ASSERT_EQ(Wheel(0), 0.0f);
    EXPECT_FALSE(hud::s_Safe.solved[0]) << "nothing starts solved";
    // The dial is put at rest so that this frame turns no wheel; stage 0 is then solved by its
    // starting number alone.
    hud::s_Safe.dialTarget = hud::s_Safe.dialPosition = 0.0f;
    // The rumble is wanted here, so the pad has the index that is plugged into the scripted input.
    // The checks up to the unplugging are all EXPECTs, which do not return early, so the pad is
    // always unplugged.
    input::script::PlugPad(0);
    pad = std::make_unique<InputXPad>(0);
    s_Pad = pad.get();
    Frame();
    EXPECT_TRUE(hud::s_Safe.solved[0]);
    EXPECT_EQ(hud::pin::SoundRequests[hud::pin::SOUND_SAFE_FORWARD], 1);
    EXPECT_FLOAT_EQ(pad->m_VibrationTime, 0.1f) << "the pad rumbles";
    EXPECT_EQ(hud::s_Safe.gain, 0.0f);
    input::script::UnplugPad(0);
}

TEST_F(HudSafe, WithoutItsDialModelTheSafeDoesNotStart)
{
    hud::ClearLockPicker();
    std::filesystem::remove(m_Dir + "/models/Helpers/safe_code.vmf");
    {
        test::LogLines log;
        hud::InitLockPicker();
        EXPECT_TRUE(log.Contains("WARNING: Failed to load safe code <models:Helpers\\safe_code.vmf>.."));
    }
    ASSERT_EQ(hud::pin::g_Models.code, nullptr);
    EXPECT_FALSE(StartSafe(3, 5));
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    // A refused start must leave no door behind, or later code would take a safe to be in
    // progress.
    EXPECT_EQ(hud::GetLockPickDoor(), nullptr);
    EXPECT_TRUE(heard.messages.empty());
    EXPECT_TRUE(StartLock(2)) << "the pin lock needs no dial";
}

// ---- The circuit ----

class HudElectro : public HudMiniGames
{
public:
    void SetUp() override
    {
        HudMiniGames::SetUp();
        scripts = std::make_unique<ScriptManager>();
        ScriptLock lock;
        // The script's callback adds every report to one string as id:won:aborted;, so a test can
        // check the order, the number and the content of the reports in a single comparison.
        scripts->RunString("Level = Level or {}\nresults = ''\n"
                           "function Level.OnFinishElectroMiniGame(id, won, aborted)\n"
                           "  results = results .. id .. ':' .. tostring(won) .. ':' .. tostring(aborted) .. ';'\n"
                           "end\n",
                           false);
    }
    void TearDown() override
    {
        // A circuit still running reports its end to Level.OnFinishElectroMiniGame, so it must be
        // stopped while the script state exists.
        hud::StopMiniGame();
        scripts.reset();
        HudMiniGames::TearDown();
    }
    std::string Results()
    {
        ScriptLock lock;
        lua_State* L = scripts->GetState();
        lua_pushstring(L, "results");
        lua_gettable(L, LUA_GLOBALSINDEX);
        const char* s = lua_tostring(L, -1);
        // Copied before the pop, since the characters belong to Lua and may be collected once the
        // value is off the stack.
        std::string r = s != nullptr ? s : "nil";
        lua_pop(L, 1);
        return r;
    }
    void Start(int32_t pairs, float time = 60.0f)
    {
        hud::StartElectroGame(0x50414E31u, &player, pairs, time, nullptr); // 'PAN1'
    }
    // Clicks node i with the mouse.
    void Click(int32_t i)
    {
        const ui::Sprite* board = hud::s_HudSprites->FindSprite("elec_back");
        // The board is drawn at 0.9 of the screen scale and centred on 1280 by 720. Node places
        // are in the board's own pixels, so they are scaled first and then moved by the board's
        // corner.
        const float s = 0.9f * hud::s_ScaleX;
        const float ox = (1280.0f - float(board->m_Width) * s) * 0.5f, oy = (720.0f - float(board->m_Height) * s) * 0.5f;
        MoveMouse(int32_t(ox + float(hud::s_Electro.nodes[i].x) * s), int32_t(oy + float(hud::s_Electro.nodes[i].y) * s));
        // The first frame lets the game find the chip under the new mouse place. The second then
        // delivers the click, given as a change with the button up: a release.
        Frame();
        m_Input->m_bMouseButton0 = 0;
        m_Input->m_bMouseButton0Changed = 1;
        Frame();
    }
    // The two chips of a pair are one pairs count apart. With three pairs 0 belongs to 3, and 4
    // leads back to 1, since (4 + 3) % 6 = 1.
    int32_t Partner(int32_t i) const { return (i + hud::s_Electro.pairs) % (2 * hud::s_Electro.pairs); }

    std::unique_ptr<ScriptManager> scripts;
};

TEST_F(HudElectro, StartClampsItsPairsAndTimeAndTellsTheAI)
{
    struct Case
    {
        int32_t pairs;
        float time;
        // Pairs are held in 2..5 and the time is at least 5 s. The last case lies within the
        // limits and must pass unchanged.
        int32_t wantPairs;
        float wantTime;
    } const cases[] = {{1, 3.0f, 2, 5.0f}, {9, 30.0f, 5, 30.0f}, {3, 5.0f, 3, 5.0f}};
    for (const Case& c : cases)
    {
        m_State->ai.messages.clear();
        Start(c.pairs, c.time);
        EXPECT_EQ(hud::s_Electro.pairs, c.wantPairs);
        EXPECT_EQ(hud::s_Electro.limit, c.wantTime);
        EXPECT_FALSE(ssao->GetBool());
        for (int32_t i = 0; i < 2 * c.wantPairs; ++i)
            for (int32_t j = 0; j < i; ++j)
                EXPECT_FALSE(hud::s_Electro.nodes[i].x == hud::s_Electro.nodes[j].x &&
                             hud::s_Electro.nodes[i].y == hud::s_Electro.nodes[j].y)
                    << "one cell each";
        ASSERT_EQ(m_State->ai.messages.size(), 1u);
        EXPECT_EQ(m_State->ai.messages[0].first, hud::kAIMessageMiniGameStart);
        hud::StartElectroGame(0x58u, &player, 2, 5.0f, nullptr);
        EXPECT_EQ(hud::s_Electro.id, 0x50414E31u) << "refused while one runs";
        hud::StartElectroGame(0, nullptr, 0, 0.0f, nullptr); // no player: stops
        EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
        EXPECT_EQ(m_State->ai.messages.back().first, hud::kAIMessageMiniGameEnd);
    }
    // One report for each of the three games, all stopped from outside: not won, aborted. The
    // refused starts add nothing.
    EXPECT_EQ(Results(), "PAN1:false:true;PAN1:false:true;PAN1:false:true;");
}

TEST_F(HudElectro, AWrongPairUndoesEveryConnectionAndMatchingAllWins)
{
    Start(3);
    Frame();
    Click(0);
    Click(Partner(0));
    // Flag 0x2 marks a connected chip and 0x1 a chosen one that waits for its partner.
    EXPECT_EQ(hud::s_Electro.nodes[0].flags, 0x2);
    EXPECT_EQ(hud::s_Electro.soundRequests[3], 1) << "es_connect";
    Click(1);
    EXPECT_EQ(hud::s_Electro.nodes[1].flags, 0x1);
    // Chip 2 is no match for chip 1, whose partner is 4. The mistake also clears the finished pair
    // 0 and 3, so all six flags must be 0.
    Click(2);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(hud::s_Electro.nodes[i].flags, 0) << "undone " << i;
    EXPECT_EQ(hud::s_Electro.soundRequests[2], 1) << "es_bad";
    for (int32_t i = 0; i < 3; ++i)
    {
        Click(i);
        Click(Partner(i));
    }
    EXPECT_EQ(Results(), "") << "the last pulse has not faded";
    // The win is reported only when the pulse of the last connection has faded, a third of a
    // second at most here.
    Frames(10);
    EXPECT_EQ(Results(), "PAN1:true:false;");
    EXPECT_EQ(m_State->ai.waits, 1) << "the AI's frame ended first";
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_TRUE(ssao->GetBool());
    ASSERT_FALSE(m_State->ai.messages.empty());
    EXPECT_EQ(m_State->ai.messages.back().first, hud::kAIMessageMiniGameEnd);
}

TEST_F(HudElectro, AHitEndsTheGameOnceAndTheClockRunsOutOnce)
{
    Start(2);
    Frame();
    // A single point of health is enough for the circuit, where the lock tolerates a loss of 64.
    player.m_Health = 199;
    Frame();
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_EQ(Results(), "PAN1:false:true;");
    // Without a pad the clock runs half as fast again: 5 s are gone after 3.4 s.
    player.m_Health = 200;
    Start(2, 5.0f);
    // At one and a half times the speed 5 s last 3.33 s, and 100 frames of 0.034 s are 3.4 s.
    // Running out of time counts as lost but not as aborted.
    Frames(100, 0.034f);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_EQ(Results(), "PAN1:false:true;PAN1:false:false;");
}

// The pad's cursor moves half the board's half-width a second towards the pushed side, by the
// stick or the d-pad, and stops 0.9 from the middle.
TEST_F(HudElectro, ThePadsCursorMovesHalfAUnitASecondUpToItsLimit)
{
    InputXPad& p = PlugPad();
    Start(2);
    // Zero is the middle of the board. Each step below starts where the one before left the
    // cursor, so their order matters.
    hud::s_Electro.cursor[0] = hud::s_Electro.cursor[1] = 0.0f;
    const struct
    {
        int16_t stickX, stickY;
        uint16_t buttons;
        int32_t frames;
        float x, y;
    } steps[] = {
        {20000, 0, 0, 10, 0.5f, 0.0f},                        // stick right for 1 s
        {0, 0, InputXPad::DPAD_DOWN, 4, 0.5f, 0.2f},          // d-pad down for 0.4 s (down the screen)
        {0, 20000, 0, 2, 0.5f, 0.1f},                         // stick up for 0.2 s
        {-20000, 0, InputXPad::DPAD_LEFT, 40, -0.9f, 0.1f},   // left until the limit
        {10000, -10000, 0, 5, -0.9f, 0.1f},                   // inside the dead zone: still
    };
    // The distance is 0.5 times the seconds: 10 frames of 0.1 s give 0.5. The 40 frames to the
    // left would cover 2.0 and end at -1.5, so the limit at -0.9 is what stops them.
    for (const auto& s : steps)
    {
        p.m_State.Gamepad.sThumbLX = s.stickX;
        p.m_State.Gamepad.sThumbLY = s.stickY;
        p.m_State.Gamepad.wButtons = s.buttons;
        Frames(s.frames, 0.1f);
        EXPECT_NEAR(hud::s_Electro.cursor[0], s.x, 1e-4f) << s.stickX << " " << s.buttons;
        EXPECT_NEAR(hud::s_Electro.cursor[1], s.y, 1e-4f) << s.stickY << " " << s.buttons;
    }
    p.m_State.Gamepad = {};
}

// While nothing is chosen every change of the chip under the mouse plays the focus sound, once.
TEST_F(HudElectro, EachChangeOfTheHoveredChipSoundsOnce)
{
    Start(2);
    Frame();
    const ui::Sprite* board = hud::s_HudSprites->FindSprite("elec_back");
    const float s = 0.9f * hud::s_ScaleX;
    const float ox = (1280.0f - float(board->m_Width) * s) * 0.5f, oy = (720.0f - float(board->m_Height) * s) * 0.5f;
    // Counted from here, because the first frame may already have played the sound for the place
    // where the mouse happened to be.
    const int32_t before = hud::s_Electro.soundRequests[0];
    MoveMouse(int32_t(ox + float(hud::s_Electro.nodes[0].x) * s), int32_t(oy + float(hud::s_Electro.nodes[0].y) * s));
    Frame();
    // The second frame changes nothing under the mouse and must stay silent, which tells a change
    // from a mere hover.
    Frame();
    EXPECT_EQ(hud::s_Electro.soundRequests[0], before + 1) << "onto the chip";
    MoveMouse(1, 1);
    Frame();
    Frame();
    EXPECT_EQ(hud::s_Electro.soundRequests[0], before + 2) << "off it";
}

TEST_F(HudElectro, CancelIsRefusedInTheLastPartOfTheTime)
{
    Start(2, 10.0f);
    Frame();
    // With 1.4 s of 10 left the cancel is refused and with 2.0 s it is accepted, so the border
    // lies between the two. Frames of zero length keep the clock on the value set here.
    hud::s_Electro.remaining = 1.4f;
    Key(DIK_ESCAPE);
    Frame(0.0f);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_MINIGAME);
    hud::s_Electro.remaining = 2.0f;
    Key(DIK_ESCAPE);
    Frame(0.0f);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_EQ(Results(), "PAN1:false:true;");
}

// The time bar shows the part of its own picture that the time left covers, cut at the fraction,
// not the whole picture squeezed into that part: a bar red on its left half and green on its
// right, with half the time left, is red at three eighths of its width (squeezed it would be
// green there) and only grey underlay beyond its half.
TEST_F(HudElectro, TheTimeBarIsCutAtTheTimeLeft)
{
    // The sprites were read in SetUp, so the HUD is shut, the sprite file rewritten with the new
    // bar, and the HUD initialized again to read it.
    hud::Shut();
    Write("Textures/halves.tga", imagewriter::Tga(64, 8, [](uint32_t, uint32_t, uint32_t x, uint32_t)
                                                  { return x < 32 ? 0xFFFF0000u : 0xFF00FF00u; }));
    std::vector<hudwriters::SpriteEntry> sprites =
        hudwriters::AtlasSprites(hudwriters::HudSpriteNames(), "textures:white.tga", 16, 256, {});
    for (hudwriters::SpriteEntry& e : sprites)
        if (e.name == "elec_time")
        {
            e.texture = "textures:halves.tga";
            e.width = 200;
            e.height = 20;
            e.u0 = e.v0 = 0.0f;
            e.u1 = e.v1 = 1.0f;
        }
    Write("ui/hud_sprites.veskvs", hudwriters::SpriteFile(sprites));
    ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
    Start(2, 20.0f);
    // The board is made fully visible and the time set to 10 of 20 s, exactly half the bar. The
    // update then runs with a step of 0, so neither value moves before the picture is taken.
    hud::s_Electro.appearance = 1.0f;
    hud::s_Electro.remaining = 10.0f;
    const std::vector<uint32_t> pixels = DrawFrameInto(
        1280, 720, 0xFF000000u, [] { hud::UpdateElectroGame(0.0f, 1.0f, true); }, 1280, 720);
    ASSERT_EQ(pixels.size(), 1280u * 720u);
    const ui::Sprite* board = hud::s_HudSprites->FindSprite("elec_back");
    const float s = 0.9f * hud::s_ScaleX;
    // The bar's corner lies 52 and 83 board pixels from the board's corner and is scaled with it.
    const float x = (1280.0f - float(board->m_Width) * s) * 0.5f + 52.0f * s;
    const float y = (720.0f - float(board->m_Height) * s) * 0.5f + 83.0f * s;
    // Samples the middle row of the 20 pixel high bar at a fraction of its full width of 200,
    // whatever time is left. Alpha is masked off.
    const auto at = [&](float part)
    { return pixels[size_t(y + 10.0f * s) * 1280u + size_t(x + part * 200.0f * s)] & 0xFFFFFFu; };
    const auto near = [](uint32_t got, uint32_t want)
    {
        // Each colour channel may differ by up to 8, which absorbs rounding in blending and
        // filtering but not a swap of red and green.
        for (int32_t shift = 0; shift < 24; shift += 8)
            if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) > 8)
                return false;
        return true;
    };
    EXPECT_PRED2(near, at(0.125f), 0xFF0000u) << std::hex << at(0.125f);
    EXPECT_PRED2(near, at(0.375f), 0xFF0000u) << "the bar's own left part: " << std::hex << at(0.375f);
    EXPECT_PRED2(near, at(0.75f), 0x006400u) << "the grey underlay only: " << std::hex << at(0.75f);
}

// ---- Pictures ----

TEST_F(HudElectro, PicturesOfTheLockTheSafeAndTheCircuit)
{
    // Draws one frame of the running game over a plain background and compares it with the stored
    // PNG of that name. A dt of 0 keeps the state just as the test set it.
    const auto picture = [this](const char* name, float dt)
    {
        const std::vector<uint32_t> pixels = DrawFrameInto(
            1280, 720, 0xFF203040u, [&] { hud::DrawMiniGameFrame(true, dt, 1.0f); }, 1280, 720);
        GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", name, pixels, 1280, 720);
    };
    // The lock, its first pin slid in, the pick on the third of three pins.
    SeedRand(3);
    door.m_LockPickLevel = 3;
    ASSERT_TRUE(hud::StartLockPicker(&door, &heard));
    Frames(12);
    hud::s_Lock.done = 2;
    picture("hud_lock_pick", 1.0f);
    hud::StopMiniGame();

    // The safe, its first stage solved.
    door.m_LockPickLevel = 3;
    door.m_LockPickOption = 4242;
    ASSERT_TRUE(hud::StartLockPicker(&door, &heard));
    Frames(2);
    hud::s_Safe.solved[0] = true;
    picture("hud_safe", 0.0f);
    hud::StopMiniGame();

    // The circuit: one pair connected, one chip chosen, the mouse on a third.
    SeedRand(4);
    Start(4, 20.0f);
    Frames(20);
    Click(0);
    Click(Partner(0));
    Click(1);
    Frames(10);
    // A quarter of the 20 s, so the time bar is drawn cut.
    hud::s_Electro.remaining = 5.0f;
    picture("hud_electro", 0.0f);
}

} // namespace
} // namespace HudTest
