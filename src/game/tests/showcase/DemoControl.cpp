/*
 * Walks through a small state machine, advanced by one call of Frame per game frame: a script
 * hands the view to the target camera, the routine waits until the level's active camera is
 * another one, then two stretches of scripted mouse input follow. StartFlying records the starting
 * positions and yaws and the two console variables; Fly feeds the input, logs the differences
 * against those records and puts the variables back at the end. The step is set to done for a
 * missing level or a refused camera, so the routine runs at most once.
 */
#include "game/tests/showcase/DemoControl.h"

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Platform/input/InputSource.h"
#include "Script/ScriptManager.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"

#include <cmath>
#include <cstdio>

namespace Vesk::kavrel
{

namespace
{

// An unknown variable reads as off, the same as one that is switched off.
bool VariableOn(const char* name)
{
    const ConVar* v = ConVar::Find(name);
    return v != nullptr && v->GetBool();
}

// Through the console's own command, as a player would type it.
void SetVariable(const char* name, bool on)
{
    char line[64];
    std::snprintf(line, sizeof(line), "setv %s %d", name, on ? 1 : 0);
    ConCommand::Execute(line, nullptr);
}

// An angle's change taken the short way round.
float Turned(float from, float to)
{
    // remainder brings the difference into -pi to pi: from 3.0 to -3.0 the raw change is -6.0, and
    // the result is about 0.283.
    return std::remainder(to - from, 6.2831853f);
}

// Null without a player or without a control for him; Fly then logs a turn of 0.
ActorControl* PlayerControl(Level& level)
{
    BaseCombatActor* player = level.GetPlayer();
    return player != nullptr ? static_cast<ActorControl*>(level.GetActorControl(player)) : nullptr;
}

} // namespace

void DemoControl::StartFlying(Level& level)
{
    // Both values must be read before the SetVariable calls below, since Fly restores them from
    // here.
    m_CamPlayer = VariableOn("cl_camplayer");
    m_FreeCtrl = VariableOn("cl_freectrl");
    const Camera& free = *level.m_FreeCamera.GetCamera();
    m_FreeStart = free.m_Position;
    m_FreeYawStart = free.m_Angles.y;
    BaseCombatActor* player = level.GetPlayer();
    m_PlayerStart = player != nullptr ? player->GetModelNode().m_Position : Vector3();
    SetVariable("cl_freectrl", false);
    SetVariable("cl_camplayer", false);
    // The value is read back from the variable instead of assumed, so the log shows when the
    // console did not take it.
    LogPrintf("Cameras: the console sets \"cl_camplayer\" %s: the free camera takes the input",
              VariableOn("cl_camplayer") ? "on (refused)" : "off");
    m_Step = kFlying;
    m_Frames = 0;
    m_FlyTime = 0.0f;
    // The button stays down until Fly releases it; this frame already counts as the first of the
    // 15 input frames.
    input::script::PressButton(0);
    GiveInput();
}

// One frame's share of the motion: 15 frames of 8 counts make 120 counts for each of the two
// stretches.
void DemoControl::GiveInput()
{
    input::script::MoveMouse(kMouseCounts, 0);
    m_Input = true;
    ++m_Frames;
}

void DemoControl::Fly(Level& level, float dt)
{
    // Cleared first, so that HoldsFlyButton and MouseCounts report nothing on the frame that ends
    // the routine; GiveInput sets it again where input goes on.
    m_Input = false;
    m_FlyTime += dt;
    if (m_Frames < kFlyFrames)
    {
        GiveInput();
        return;
    }
    const Camera& free = *level.m_FreeCamera.GetCamera();
    ActorControl* control = PlayerControl(level);
    if (m_Step == kFlying)
    {
        input::script::ReleaseButton(0);
        BaseCombatActor* player = level.GetPlayer();
        const float moved =
            player != nullptr ? (player->GetModelNode().m_Position - m_PlayerStart).GetLength() : 0.0f;
        LogPrintf(
            "Cameras: the held button flies the free camera %.2f forward in %d frames (%.2f s) and the mouse "
            "turns its yaw by %.3f; the player's figure moved %.2f",
            (free.m_Position - m_FreeStart).GetLength(), kFlyFrames, m_FlyTime,
            Turned(m_FreeYawStart, free.m_Angles.y), moved);
        // The yaws are recorded anew, so that the second stretch's log leaves out what the first
        // one turned.
        m_FreeYawStart = free.m_Angles.y;
        m_PlayerYawStart = control != nullptr ? control->m_CameraYaw : 0.0f;
        SetVariable("cl_freectrl", true);
        LogPrintf("Cameras: the console sets \"cl_freectrl\" %s: the player's control takes the input too",
                  VariableOn("cl_freectrl") ? "on" : "off (refused)");
        m_Frames = 0;
        m_Step = kBoth;
        GiveInput();
        return;
    }
    const float playerTurn = control != nullptr ? Turned(m_PlayerYawStart, control->m_CameraYaw) : 0.0f;
    LogPrintf("Cameras: the mouse turns the free camera's yaw by %.3f and the player's camera by %.3f",
              Turned(m_FreeYawStart, free.m_Angles.y), playerTurn);
    SetVariable("cl_freectrl", m_FreeCtrl);
    SetVariable("cl_camplayer", m_CamPlayer);
    LogPrintf("Cameras: \"cl_camplayer\" and \"cl_freectrl\" are back at %s and %s",
              m_CamPlayer ? "on" : "off", m_FreeCtrl ? "on" : "off");
    m_Step = kDone;
}

void DemoControl::Frame(Level* level, bool ready, float dt)
{
    if (!m_Enabled || !ready || m_Step == kDone)
        return;
    if (level == nullptr)
    {
        m_Step = kDone;
        return;
    }
    CameraTargetActor& camera = level->m_TargetCamera;
    if (m_Step == kIdle)
    {
        // Done is set in advance: the early returns below then end the routine, and only a camera
        // that really took the view moves it on to watching.
        m_Step = kDone;
        if (g_ScriptMgr == nullptr)
            return;
        {
            ScriptLock lock;
            g_ScriptMgr->RunString("local guard = Level.FindActor('GRD1')\n"
                                   "print('Cameras: the script points the target camera at the guard: ' .. "
                                   "tostring(Level.SetTargetCamera(guard, 3)))\n",
                                   false);
        }
        // The script's own answer is merely printed; whether the camera took over is judged by the
        // level's active camera.
        if (level->GetActiveCamera() != &camera)
            return;
        const Vector3& at = camera.GetCamera()->m_Position;
        const Vector3& focus = camera.GetCamera()->m_Target;
        LogPrintf("Cameras: the target camera stands at (%.2f, %.2f, %.2f), %.2f from the guard's head, for "
                  "%.1f s",
                  at.x, at.y, at.z, (at - focus).GetLength(), camera.GetTimeLeft());
        m_Time = 0.0f;
        m_Step = kWatching;
        return;
    }
    if (m_Step == kFlying || m_Step == kBoth)
    {
        Fly(*level, dt);
        return;
    }
    m_Time += dt;
    if (level->GetActiveCamera() == &camera)
    {
        // With 3 seconds for the camera and 2 to spare, the wait is given up after 5 seconds.
        if (m_Time > kTargetSeconds + 2.0f)
        {
            LogPrintf("Cameras: the target camera is still active after %.1f s", m_Time);
            m_Step = kDone;
        }
        return;
    }
    const CameraObject* now = level->GetActiveCamera();
    LogPrintf("Cameras: after %.1f s the view is back with %s", m_Time,
              now != nullptr && now->GetClassId() == kCameraIdControl ? "the player's control" : "another camera");
    StartFlying(*level);
}

} // namespace Vesk::kavrel
