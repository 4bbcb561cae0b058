// The player's scripted walk through the control (see the header).
#include "game/tests/showcase/DemoPlayerWalk.h"

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Platform/input/InputSource.h"
#include "game/DemoScale.h"

#include <cmath>
#include <cstdio>

namespace Vesk::kavrel
{

namespace
{

namespace script = input::script;

struct WalkStep
{
    const char* what;
    float seconds;
    bool forward, run, crouch;
    float cameraTurn; // radians the camera turns at the step's start (the move keys steer by it)
    int32_t mouseX;   // mouse counts each frame (looking around)
};

// A quarter turn from standing needs the walk to start 70 to 109 degrees from the facing; a half
// turn 110 or more.
constexpr WalkStep kSteps[DemoPlayerWalk::kNumSteps] = {
    {"walks", 1.0f, true, false, false, 0.0f, 0},
    {"runs", 1.0f, true, true, false, 0.0f, 0},
    {"stops", 1.5f, false, false, false, 0.0f, 0},
    {"turns 90 degrees", 1.0f, true, false, false, 1.5707964f, 0},
    {"stands", 0.5f, false, false, false, 0.0f, 0},
    {"turns 180 degrees", 1.0f, true, false, false, 3.1415927f, 0},
    {"crouches", 1.0f, false, false, true, 0.0f, 0},
    {"looks around", 1.0f, false, false, false, 0.0f, 12},
    {"walks along the wall", 2.0f, true, false, false, 1.5707964f, 0},
};

// Where the walk starts: in the hall's east half, clear of the crates and the table. His yaw and
// the camera's are set to pi/2; from there the move key takes him west (-x) down the hall's
// length, so that the walk and the run go straight and every turn after them has room on the
// floor.
constexpr float kStartX = 3.0f * kDemoScale;
constexpr float kStartZ = -5.0f * kDemoScale;
constexpr float kStartYaw = 1.5707964f;

ActorControl* PlayerControl(Level* level)
{
    auto* control = level != nullptr ? dynamic_cast<ActorControl*>(level->GetActiveCamera()) : nullptr;
    return control != nullptr && control->GetActor() != nullptr && control->m_Config != nullptr ? control : nullptr;
}

} // namespace

void DemoPlayerWalk::BeginStep(ActorControl& control)
{
    const Config::KeysConfig& keys = control.m_Config->m_KeysConfig;
    const WalkStep& s = kSteps[m_Step];
    // The keys of the step are held for its whole time (the scripted source keeps them down).
    auto hold = [](uint16_t key, bool down)
    {
        if (key < 256)
            down ? script::PressKey(uint8_t(key)) : script::ReleaseKey(uint8_t(key));
    };
    // With a pad connected the control reads the pad: the left stick walks, A runs, the left
    // thumb button crouches when let go, the right stick looks.
    if (GetPlayerPad() != nullptr)
    {
        input::XINPUT_GAMEPAD pad{};
        pad.sThumbLY = s.forward ? 30000 : 0;
        pad.wButtons = uint16_t((s.run ? InputXPad::BUTTON_A : 0) | (s.crouch ? InputXPad::BUTTON_LEFT_THUMB : 0));
        pad.sThumbRX = s.mouseX != 0 ? 20000 : 0;
        script::MovePad(0, pad);
    }
    hold(keys.MoveForward, s.forward);
    hold(keys.Run, s.run);
    // The crouch key is pressed once and let go at the next step.
    hold(keys.Crouch, s.crouch);
    control.m_CameraYaw += s.cameraTurn;
    m_TurnsSeen = 0;
    m_MaxTurnKind = 0;
    m_NearestCamera = 1e9f;
    m_Hidden = false;
}

void DemoPlayerWalk::Report(ActorControl& control)
{
    const BaseCombatActor* actor = control.GetActor();
    char turn[64] = "no turn";
    if (m_TurnsSeen > 0)
        std::snprintf(turn, sizeof(turn), "a %s turn", m_MaxTurnKind <= 2 ? "half" : "quarter");
    LogPrintf("Player walk: the player %s: %s, %s, stand type %d, camera at least %.1f from its pivot, the "
              "figure %s",
              kSteps[m_Step].what,
              ActorControl::MoveCommand(control.m_CurrentMoveCommand) == ActorControl::MOVE_WALK ? "walking"
                                                                                                  : "standing",
              turn, actor->m_StandType, m_NearestCamera, m_Hidden ? "hidden once" : "shown");
}

void DemoPlayerWalk::Frame(Level* level, bool ready, float dt)
{
    if (!m_Enabled || !ready || Done())
        return;
    ActorControl* control = PlayerControl(level);
    if (control == nullptr)
    {
        if (m_Step >= 0)
        {
            LogPrintf("Player walk: the player's control went away; the walk stops");
            m_Step = kNumSteps;
        }
        return;
    }
    // The console takes the keys while it is open: the walk closes it first (its key toggles it).
    if (g_sgInputServer != nullptr && g_sgInputServer->m_bTextCapture != 0)
    {
        if (!m_ConsoleKeyDown)
        {
            LogPrintf("Player walk: the console is open and takes the keys; the walk closes it");
            script::PressKey(uint8_t(DIK_GRAVE));
            m_ConsoleKeyDown = true;
        }
        else
        {
            script::ReleaseKey(uint8_t(DIK_GRAVE));
            m_ConsoleKeyDown = false;
        }
        return;
    }
    if (m_ConsoleKeyDown)
    {
        script::ReleaseKey(uint8_t(DIK_GRAVE));
        m_ConsoleKeyDown = false;
    }
    if (m_Step < 0)
    {
        m_Level = level;
        m_Step = 0;
        m_Time = 0.0f;
        BaseCombatActor* actor = control->GetActor();
        const Vector3 start(kStartX, actor->GetModelNode().m_Position.y, kStartZ);
        const bool placed = control->OrientPlayerPos(
            start, Vector3(std::sin(kStartYaw), 0.0f, std::cos(kStartYaw)), false, true);
        // The figure keeps turning to its target yaw: that is set too, or it turns back.
        if (placed)
            control->m_CameraYaw = actor->m_TargetAngle = actor->m_Angle;
        LogPrintf(
            "Player walk: the player starts at (%.1f, %.1f) in the hall, the camera on his yaw %.2f: %s",
            double(kStartX), double(kStartZ), double(actor->m_Angle), placed ? "yes" : "no");
        LogPrintf("Player walk: keys steer the player through his control");
        BeginStep(*control);
        return;
    }
    if (level != m_Level)
    {
        LogPrintf("Player walk: the level was replaced; the walk stops");
        m_Step = kNumSteps;
        return;
    }
    if (kSteps[m_Step].mouseX != 0)
        script::MoveMouse(kSteps[m_Step].mouseX, 0);
    if (control->m_TurnKind != 0)
    {
        ++m_TurnsSeen;
        m_MaxTurnKind = m_MaxTurnKind == 0 ? control->m_TurnKind : std::min(m_MaxTurnKind, control->m_TurnKind);
    }
    const Camera* camera = control->GetCamera();
    m_NearestCamera = std::fmin(m_NearestCamera, (camera->GetPosition() - control->m_CameraTarget).GetLength());
    m_Hidden = m_Hidden || (control->GetActor()->GetModelNode().m_INodeFlags & INode::HIDDEN) != 0;
    m_Time += dt;
    if (m_Time < kSteps[m_Step].seconds)
        return;
    Report(*control);
    m_Time = 0.0f;
    if (++m_Step < kNumSteps)
        BeginStep(*control);
    else
    {
        const Config::KeysConfig& keys = control->m_Config->m_KeysConfig;
        for (uint16_t key : {keys.MoveForward, keys.Run, keys.Crouch})
            if (key < 256)
                script::ReleaseKey(uint8_t(key));
        if (GetPlayerPad() != nullptr)
            script::MovePad(0, input::XINPUT_GAMEPAD{});
        LogPrintf("Player walk: done");
    }
}

} // namespace Vesk::kavrel
