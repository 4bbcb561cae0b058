#include "game/tests/showcase/DemoMiniGames.h"

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/BaseTrigger.h"
#include "Client/hud/Hud.h"
#include "Client/hud/HudMiniGame.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Platform/input/InputSource.h"
#include "Platform/input/KeyCodes.h"
#include "UI/UISprite.h"

#include <cmath>
#include <cstring>

namespace Vesk::kavrel
{

namespace
{

// The panel's trigger, whose script starts the circuit game.
constexpr const char* kPanelTrigger = "Panel";
// The frames the panel's script has to start the game once the player stands at the panel.
constexpr int32_t kPanelFrames = 60;

bool MiniGameRuns(uint32_t id)
{
    return hud::s_State == hud::HUD_STATE_MINIGAME && hud::s_MiniGame == id;
}

// A key of the frame, read by the HUD's frame after this one.
void FrameKey(uint16_t key)
{
    if (InputServer* in = g_sgInputServer; in != nullptr && in->m_nNumKeys < InputServer::kQueueSize)
        in->m_KeyQueue[in->m_nNumKeys++] = key;
}

void HoldKey(uint16_t key, bool on)
{
    if (InputServer* in = g_sgInputServer; in != nullptr && in->m_arStatusBuffer != nullptr)
        in->m_arStatusBuffer[key] = on ? 1 : 0;
}

// A closed door that the level's data locks for picking: a pin lock (no setting) with the most
// pins, or a safe with a fixed combination (a setting other than 0 and 1).
BaseDoor* FindLockedDoor(Level& level, bool safe)
{
    BaseDoor* best = nullptr;
    for (int32_t i = 0; i < level.m_Doors.Size(); ++i)
    {
        BaseDoor* d = level.m_Doors[i];
        if (d == nullptr || !d->IsClosed() || !d->IsLocked() || d->m_LockPickLevel == 0)
            continue;
        if (safe ? d->m_LockPickOption > 1 : d->m_LockPickOption == 0)
            if (best == nullptr || (!safe && d->m_LockPickLevel > best->m_LockPickLevel))
                best = d;
    }
    return best;
}

BaseTrigger* FindTrigger(const Level& level, const char* name)
{
    for (int32_t i = 0; i < level.m_NumTriggers; ++i)
        if (BaseTrigger* t = level.m_Triggers[i]; t != nullptr && std::strcmp(t->m_Name, name) == 0)
            return t;
    return nullptr;
}

void Shot(bool& taken)
{
    if (taken)
        return;
    input::script::PressKey(uint8_t(DIK_F11));
    taken = true;
}

} // namespace

void DemoMiniGames::Next(Step step)
{
    m_Step = step;
    m_Frames = 0;
    m_Stage = 0;
    m_Shot = false;
}

bool DemoMiniGames::PlayerStands() const
{
    const uint32_t move = ActorControl::MoveCommand(m_Control->m_CurrentMoveCommand);
    return move == ActorControl::MOVE_NONE || move == ActorControl::MOVE_WALK;
}

void DemoMiniGames::StartCircuit()
{
    Next(kElectroStart);
}

void DemoMiniGames::Release()
{
    HoldKey(DIK_RIGHT, false);
    m_Level = nullptr;
    m_Control = nullptr;
    m_Player = nullptr;
    m_Door = nullptr;
    if (m_Step != kStart)
        m_Step = kDone;
}

void DemoMiniGames::DriveLock()
{
    const hud::LockState& l = hud::s_Lock;
    InputXPad* pad = hud::menu::ActivePad();
    const bool push = l.phase == 0 && l.current == l.target;
    if (pad != nullptr)
    {
        if (push)
            pad->m_State.Gamepad.wButtons |= InputXPad::BUTTON_A;
        else if (l.phase == 0)
            pad->m_Released |= InputXPad::DPAD_UP;
    }
    else
    {
        HoldKey(DIK_RIGHT, push);
        if (!push && l.phase == 0)
            FrameKey(DIK_UP);
    }
    if (l.done == 1)
        Shot(m_Shot);
}

// The safe of three stages: the dial's first play taken up, every wheel turned back together until
// the first is solved, the last turned on by its free play and the middle one's number, then the
// last turned back alone.
void DemoMiniGames::DriveSafe()
{
    hud::SafeState& s = hud::s_Safe;
    if (s.dialPosition != std::trunc(s.dialTarget))
        return;
    const auto mod50 = [](float v) { return float(((int32_t(std::ceil(v)) % 50) + 50) % 50); };
    switch (m_Stage)
    {
    case 0:
        // Back far enough to take up whatever play the dial's first turn left.
        s.dialTarget = std::trunc(s.dialTarget) - 50.0f;
        break;
    case 1:
        s.dialTarget = std::trunc(s.dialTarget) - mod50(hud::pin::Pins[0].value);
        break;
    case 2:
        s.dialTarget = std::trunc(s.dialTarget) + 50.0f + (50.0f - mod50(hud::pin::Pins[1].value));
        if (mod50(hud::pin::Pins[1].value) == 0.0f)
            s.dialTarget -= 50.0f;
        break;
    case 3:
        s.dialTarget = std::trunc(s.dialTarget) - mod50(hud::pin::Pins[2].value);
        break;
    case 4:
        Shot(m_Shot);
        break;
    default:
        // The action asks to open.
        if (InputXPad* pad = hud::menu::ActivePad(); pad != nullptr)
            pad->m_Released |= InputXPad::BUTTON_A;
        else if (!hud::TryOpenSafe())
            LogPrintf("MiniGames: the safe does not open");
        break;
    }
    ++m_Stage;
}

void DemoMiniGames::DriveElectro()
{
    const hud::ElectroState& e = hud::s_Electro;
    const ui::Sprite* board = hud::s_HudSprites != nullptr ? hud::s_HudSprites->FindSprite("elec_back") : nullptr;
    if (board == nullptr || (m_Frames % 4) != 3)
        return;
    // The next chip to choose: a free one, or the partner of the chosen one.
    int32_t pick = -1;
    for (int32_t i = 0; i < 2 * e.pairs && pick < 0; ++i)
        if ((e.nodes[i].flags & 0x3) == 0 && (e.selected < 0 || e.nodes[i].kind == e.nodes[e.selected].kind))
            pick = i;
    if (pick < 0)
        return;
    const float s = (hud::s_WideScreen ? 0.9f : 1.0f) * hud::s_ScaleX;
    const float bw = float(board->m_Width) * s, bh = float(board->m_Height) * s;
    const float x = float(e.nodes[pick].x) * s, y = float(e.nodes[pick].y) * s;
    if (InputXPad* pad = hud::menu::ActivePad(); pad != nullptr)
    {
        hud::s_Electro.cursor[0] = x / bw * 2.0f - 1.0f;
        hud::s_Electro.cursor[1] = y / bh * 2.0f - 1.0f;
        pad->m_Released |= InputXPad::BUTTON_A;
    }
    else if (InputServer* in = g_sgInputServer; in != nullptr)
    {
        in->m_CursorX = int32_t((float(hud::s_ScreenWidth) - bw) * 0.5f + x);
        in->m_CursorY = int32_t((float(hud::s_ScreenHeight) - bh) * 0.5f + y);
        in->m_bMouseButton0 = 0;
        in->m_bMouseButton0Changed = 1;
    }
    if (e.selected >= 0)
        Shot(m_Shot);
}

void DemoMiniGames::Frame(Level* level, bool ready)
{
    if (!m_Enabled || m_Step == kDone)
        return;
    if (level == nullptr || (m_Level != nullptr && level != m_Level))
    {
        Release();
        return;
    }
    if (!ready)
        return;
    ++m_Frames;
    switch (m_Step)
    {
    case kStart:
    {
        m_Level = level;
        m_Player = level->GetPlayer();
        m_Control =
            m_Player != nullptr ? static_cast<ActorControl*>(level->GetActorControl(m_Player)) : nullptr;
        m_Door = FindLockedDoor(*level, false);
        if (m_Control == nullptr || m_Door == nullptr)
        {
            LogPrintf("MiniGames: no locked door to pick");
            StartCircuit();
            return;
        }
        // A player still falling (the disguise routine before it places him anew) cannot pick a
        // lock, nor can he while the HUD shows something else: the routine waits for both.
        if ((hud::s_State != hud::HUD_STATE_IDLE || !PlayerStands()) && m_Frames < kStepLimit)
            return;
        const int8_t started = m_Control->StartLockPick(m_Door, 0, nullptr);
        LogPrintf("MiniGames: picking the lock of level %d %s", int(m_Door->m_LockPickLevel),
                  started != 0 && MiniGameRuns(hud::kMiniGameLock) ? "starts" : "is refused");
        if (started != 0 && MiniGameRuns(hud::kMiniGameLock))
            Next(kLock);
        else
            StartCircuit();
        return;
    }
    case kLock:
        if (MiniGameRuns(hud::kMiniGameLock) && m_Frames < kStepLimit)
        {
            DriveLock();
            return;
        }
        HoldKey(DIK_RIGHT, false);
        LogPrintf("MiniGames: the lock is %s after %d frames (%d pins set)",
                  m_Door->IsLocked() ? "still locked" : "picked", m_Frames, hud::s_Lock.done);
        hud::StopMiniGame();
        // The safe: the level's locked door of a fixed combination.
        m_Door = FindLockedDoor(*m_Level, true);
        if (m_Door == nullptr)
        {
            LogPrintf("MiniGames: no safe to crack");
            StartCircuit();
            return;
        }
        Next(kSafeStart);
        return;
    case kSafeStart:
        // The lock's finish (the player's closing animation, the HUD's way out) runs first.
        if ((hud::s_State != hud::HUD_STATE_IDLE || !PlayerStands()) && m_Frames < kStepLimit)
            return;
        if (m_Control->StartLockPick(m_Door, 0, nullptr) != 0 && MiniGameRuns(hud::kMiniGameSafe))
        {
            Next(kSafe);
            LogPrintf("MiniGames: the safe of setting %d starts", int(m_Door->m_LockPickOption));
            return;
        }
        LogPrintf("MiniGames: the safe of setting %d is refused", int(m_Door->m_LockPickOption));
        StartCircuit();
        return;
    case kSafe:
        if (MiniGameRuns(hud::kMiniGameSafe) && m_Frames < kStepLimit)
        {
            DriveSafe();
            return;
        }
        LogPrintf("MiniGames: the safe is %s after %d frames", m_Door->IsLocked() ? "still locked" : "open", m_Frames);
        hud::StopMiniGame();
        StartCircuit();
        return;
    case kElectroStart:
    {
        // The game before it (or whatever else the HUD shows) ends first; then the player steps
        // up to the panel, whose trigger starts the circuit.
        if (m_Stage == 0)
        {
            if ((hud::s_State != hud::HUD_STATE_IDLE || (m_Control != nullptr && !PlayerStands())) &&
                m_Frames < kStepLimit)
                return;
            const BaseTrigger* panel = FindTrigger(*m_Level, kPanelTrigger);
            if (panel == nullptr || m_Control == nullptr ||
                !m_Control->OrientPlayerPos(panel->m_Position, Vector3(0.0f, 0.0f, 1.0f), true, true))
            {
                LogPrintf("MiniGames: the player cannot step up to the panel");
                m_Step = kDone;
                return;
            }
            m_Stage = 1;
            m_Frames = 0;
            return;
        }
        if (!MiniGameRuns(hud::kMiniGameElectro) && m_Frames < kPanelFrames)
            return;
        const bool runs = MiniGameRuns(hud::kMiniGameElectro);
        LogPrintf("MiniGames: the panel's circuit %s", runs ? "starts" : "does not start");
        Next(kElectro);
        if (!runs)
            m_Step = kDone;
        return;
    }
    case kElectro:
        if (MiniGameRuns(hud::kMiniGameElectro) && m_Frames < kStepLimit)
        {
            DriveElectro();
            return;
        }
        LogPrintf("MiniGames: the circuit is over after %d frames (owes a result: %s)", m_Frames,
                  hud::s_Electro.id != 0xFFFFFFFFu ? "yes" : "no");
        hud::StopMiniGame();
        Release();
        m_Step = kDone;
        return;
    default:
        return;
    }
}

} // namespace Vesk::kavrel
