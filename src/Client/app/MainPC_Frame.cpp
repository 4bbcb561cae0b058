// The application's frame: the time step, the servers' parts of the frame, the requests carried
// out at its end, the four-character commands, pausing, activation, the application's own keys and
// the game pad.
#include "Client/app/ConsoleCommands.h"
#include "Client/app/CutScene.h"
#include "Client/app/FrameCaptureCommand.h"
#include "Client/app/LevelHud.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Client/app/PlayerTrace.h"
#include "Client/app/Playthrough.h"
#include "Client/app/SoundManager.h"
#include "Client/app/StopSignals.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "Input/InputControl.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Platform/input/KeyCodes.h"
#include "Platform/input/XInput.h"
#include "RenderSystem/RenderServer.h"
#include "UI/ConVar.h"
#include "UI/Console.h"
#include "UI/UIServer.h"

#include <cmath>

using namespace Vesk;

InputXPad* g_XPad = nullptr;

namespace
{
constexpr const char* kDefaultControl = "default";
constexpr uint32_t kApplicationGroup = 0xFFFFFFFFu;
constexpr const char* kDemoLevel = "level08.zamok";
constexpr const char* kMenuLevel = "gamemenu";
// A developer's trace: the frame rate of every second in the log.
ConVar d_fpslog("d_fpslog", false);
} // namespace

float MainProcess::FrameStep(double now, double last, bool first)
{
    if (first)
        return 0.0f;
    float dt = float(now - last);
    if (dt > 0.4f)
        dt = 0.4f;
    if (dt < 0.002f)
        dt = 0.002f;
    return dt;
}

void MainProcess::Process(float)
{
    // The input: devices and bindings (the "default" control's callback runs here).
    m_InFrame = 1;
    if (m_StandIn != nullptr)
        m_StandIn->BeforeInput(m_LastStep);
    // The playthrough's events of the frame; one that failed ends the game.
    if (Vesk::kavrel::PlaythroughEnabled() && Vesk::kavrel::PlaythroughFrame(m_LastStep, m_Paused != 0, m_Level))
        PostCommand(CMD_QUIT, 0);
    if (m_Input != nullptr)
        m_Input->Update(m_LastStep);

    // The time step.
    double now = GlobalTimer::GetTime();
    float dt = FrameStep(now, m_LastFrameTime, m_FirstFrameDone == 0);
    m_FirstFrameDone = 1;
    float uiDt = dt;

    // The game pad.
    if (g_XPad != nullptr)
    {
        if (InputXPad::PollPads(dt) != 0)
        {
            if (!g_XPad->IsConnected())
            {
                LogPrintf("Input: the game pad is gone");
                EnableXBOXController(false);
            }
        }
        else if ((g_XPad->m_Released & InputXPad::BUTTON_START) != 0)
        {
            g_XPad->ClearReleased(InputXPad::BUTTON_START);
            OnEscape();
        }
    }

    // While paused the world stands still; the UI runs on the timer.
    if (m_Paused)
    {
        dt = 0.0f;
        now = m_LastFrameTime;
        uiDt = m_Timer.Tick();
    }
    // The step of this frame.
    m_LastFrameTime = now;
    m_LastStep = dt;

    // The console, the render server's frame, the sound manager.
    if (m_Console != nullptr)
        m_Console->Update();
    if (m_Renderer != nullptr)
        m_Renderer->BeginFrame();
    if (m_SoundManager != nullptr)
        m_SoundManager->Update(dt);

    // The level, or the clear. The game's stand-in scenes keep running under a level: the
    // level's world is drawn over them.
    if (m_Renderer != nullptr && m_Renderer->GetDevice() != nullptr)
    {
        if (m_Level == nullptr)
            m_Renderer->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                           0xFFFF0000u, 1.0f, 1);
        if (m_StandIn != nullptr)
            m_StandIn->Scene(float(now), dt);
    }
    if (m_Level != nullptr)
    {
        m_Level->Update(float(now), dt);
        kavrel::TracePlayer(m_Level, m_FrameCount);
        if (m_StandIn != nullptr)
            m_StandIn->BeforeLevelRender();
        m_Level->Render(float(now), dt);
        if (m_StandIn != nullptr)
            m_StandIn->AfterLevelRender();
    }

    // The UI: windows, HUD, the stand-in's overlay, statistics, console, cursor.
    if (m_UI != nullptr && m_Renderer != nullptr)
    {
        m_UI->m_bDepthCleared = false;
        m_UI->BeginScene();
        m_UI->ProcessInput();
        m_UI->DrawWindows(uiDt);
        kavrel::levelhud::Process(dt, uiDt);
        if (m_StandIn != nullptr)
            m_StandIn->Overlay(uiDt);
        if (m_ShowStats)
            DrawStats();
        if (m_Console != nullptr)
            m_Console->Draw();
        m_UI->EndScene(true);
    }

    // The end of the render server's frame.
    if (m_Renderer != nullptr)
    {
        m_Renderer->EndFrame();
        m_Renderer->Present(nullptr);
        kavrel::WatchFrameCapture(m_Renderer->GetDevice());
    }

    // The frame rate, the end of the input frame; the frame is over.
    GetFps();
    if (m_Input != nullptr)
        m_Input->EndFrame();
    m_InFrame = 0;
    ++m_FrameCount;
    if (m_FrameLimit != 0 && m_FrameCount == m_FrameLimit)
        PostCommand(CMD_QUIT, 0);
    // SIGINT or SIGTERM: the game ends as the menu's Leave ends it.
    if (kavrel::StopRequested())
        PostCommand(CMD_QUIT, 0);
    // A playthrough that failed while a level loaded (the loading screen plays it on) ends the
    // game too.
    if (kavrel::PlaythroughExitStatus() != 0)
        PostCommand(CMD_QUIT, 0);

    RunDeferred();
}

void MainProcess::RunDeferred()
{
    // The load asked for during the frame.
    if (!m_PendingLoad.Empty() && m_PendingLoad.Get()[0] != '?')
    {
        const std::string name = m_PendingLoad.Get();
        m_PendingLoad = "";
        if (m_NextLoadGame != nullptr)
        {
            ILoad* reader = m_NextLoadGame;
            m_NextLoadGame = nullptr;
            if (!LoadLevelState(name.c_str(), reader))
                LogWarning("WARNING: Failed to load game %s", name.c_str());
        }
        else
            LoadLevel(name.c_str(), m_PendingLoadArg);
    }
    // The mode change asked for during the frame.
    if (m_PendingMode.width != -1)
    {
        const PendingMode mode = m_PendingMode;
        m_PendingMode.width = -1;
        SetVideoMode(mode.width, mode.height, mode.antialiasing, mode.vsync, mode.triple);
    }
    // The game settings' save asked for during the frame.
    if (m_Config.m_SaveRequested)
    {
        if (!m_UserFolder.Empty() && !m_Config.Save(UserFile("settings.vcg").c_str()))
            LogWarning("WARNING: Can't write the game settings <%s>", UserFile("settings.vcg").c_str());
        m_Config.m_SaveRequested = 0;
    }
    // The command.
    const uint32_t command = m_PendingCommand;
    m_PendingCommand = kNoCommand;
    switch (command)
    {
    case CMD_DEMO:
        RequestLevelLoad(kDemoLevel, -1, 0);
        break;
    case CMD_LLVL:
        RequestLevelLoad(kMenuLevel, -1, 0);
        break;
    case CMD_LOAD:
        LoadSlot(m_PendingCommandArg);
        break;
    case CMD_QUIT:
        if (m_Root != nullptr)
            m_Root->Stop();
        break;
    case CMD_REST:
        RestartLevel();
        break;
    default:
        break;
    }
}

void MainProcess::RestartLevel()
{
    if (m_LevelName.Empty())
        return;
    kavrel::ResetLevelConVars();
    kavrel::levelhud::ClearAll();
    // The next world of the same level takes over what this one keeps.
    if (m_Level != nullptr && m_Level->GetWorld() != nullptr)
        m_Level->GetWorld()->KeepStatics();
    // The level name's own text: LoadLevel knows a restart by it.
    RequestLevelLoad(m_LevelName.Get(), -1, 0);
    if (m_Level != nullptr && m_Level->GetWorld() != nullptr)
        m_Level->GetWorld()->DropStatics();
}

void MainProcess::RequestLevelLoad(const char* name, int32_t difficulty, int32_t arg)
{
    kavrel::ResetLevelConVars();
    if (difficulty >= 0)
        kavrel::SetGameDifficulty(difficulty);
    if (m_Renderer != nullptr)
    {
        for (uint32_t stream = 0; stream < 4; ++stream)
            m_Renderer->SetStreamSource(stream, nullptr, 0, 0);
        for (uint32_t stage = 0; stage < 8; ++stage)
            m_Renderer->SetTexture(stage, nullptr);
        m_Renderer->SetIndices(nullptr);
    }
    LoadLevel(name, arg);
}

int32_t MainProcess::PostCommand(uint32_t code, int32_t arg)
{
    switch (code)
    {
    case CMD_DEMO:
        m_PendingCommand = CMD_DEMO;
        return 1;
    case CMD_LLVL:
    case CMD_LOAD:
        m_PendingCommand = code;
        m_PendingCommandArg = arg;
        return 1;
    case CMD_SAVE:
        return SaveSlot(arg);
    case CMD_PSON:
        if (m_Paused)
            return 1;
        m_Paused = 1;
        if (arg == 0 && m_SoundManager != nullptr)
            m_SoundManager->PauseAll();
        if (m_Level != nullptr)
            m_Level->PauseMusic(true, arg == 0);
        m_Timer.Tick();
        GlobalTimer::Pause();
        return 1;
    case CMD_PSOF:
        if (!m_Paused)
            return 1;
        m_Paused = 0;
        if (!m_Loading && m_SoundManager != nullptr)
            m_SoundManager->ResumeAll();
        if (!m_Loading && m_Level != nullptr)
            m_Level->PauseMusic(false, false);
        GlobalTimer::Resume();
        m_LastFrameTime = GlobalTimer::GetTime();
        return 1;
    case MakeCommandCode('C', 'K', 'S', 'G'):
    case MakeCommandCode('S', 'I', 'G', 'N'):
    case MakeCommandCode('S', 'T', 'R', 'G'):
        return 1;
    default:
        m_PendingCommand = code;
        return 1;
    }
}

void MainProcess::OnEscape()
{
    if (m_Input != nullptr)
        if (InputControl* control = m_Input->FindCtrl("actorcontrol"))
            if (!control->m_bEnabled)
                return;
    if (m_Level == nullptr)
    {
        // Escape ends the game while no level is loaded.
        if (m_Root != nullptr)
            m_Root->Stop();
        return;
    }
    kavrel::CameraObject* camera = m_Level->GetActiveCamera();
    // While a camera from outside shows the level (a cut-scene, a scripted view), Escape opens no
    // menu; over a cut-scene it skips it, unless the script made that one unskippable (the
    // cut-scene's own key check keeps to the same flag). The script's finish usually deactivates
    // the cut-scene, so its own key check does not see the key again.
    if (m_Level->HasExternalCamera() && kavrel::levelhud::IsIdle())
    {
        if (camera != nullptr && camera->GetClassId() == kavrel::CutScene::kCameraType)
        {
            auto* cutScene = static_cast<kavrel::CutScene*>(camera);
            if (cutScene->m_EscapeEnabled)
                cutScene->Finish(true);
        }
        return;
    }
    if (!kavrel::levelhud::IsIdle())
        return;
    // The player's block fight reads Escape itself.
    if (camera != nullptr && camera->GetClassId() == kavrel::kCameraIdControl)
    {
        const auto* control = static_cast<const kavrel::LevelControl*>(camera);
        if (control->IsInBlockFight())
            return;
    }
    if (m_Input != nullptr)
        m_Input->ResetState();
    if (g_XPad != nullptr)
        g_XPad->ClearReleased(InputXPad::BUTTON_START);
    kavrel::levelhud::ShowGameMenu(true);
    if (kavrel::levelhud::IsBackground())
        LogPrintf("Menu: the in-game menu opens");
}

void MainProcess::OnDeactivate()
{
    if (m_SoundManager != nullptr && m_SoundManager->GetAudioServer() != nullptr && !m_Paused)
    {
        m_SoundManager->PauseStreams(); // the music and speech
        m_SoundManager->PauseAll();
    }
    if (!GlobalTimer::IsPaused())
        GlobalTimer::Pause();
    m_Timer.Pause();
    m_Suspended = 1;
}

void MainProcess::OnActivate()
{
    if (!m_Suspended)
        return;
    if (m_SoundManager != nullptr)
    {
        if (m_SoundManager->GetAudioServer() != nullptr && !m_Paused)
        {
            m_SoundManager->ResumeStreams();
            m_SoundManager->ResumeAll();
        }
        // What moved while the window was away is heard from where it is now.
        m_SoundManager->SyncEffectPositions();
    }
    m_Timer.Resume();
    if (!m_Paused)
    {
        GlobalTimer::Resume();
        m_LastFrameTime = GlobalTimer::GetTime();
    }
    if (m_Input != nullptr)
        m_Input->ClearStatus();
    m_Suspended = 0;
}

float MainProcess::GetFps()
{
    return CountFps(uint32_t(int64_t(double(GlobalTimer::GetTime()) * 1000.0)));
}

float MainProcess::CountFps(uint32_t t)
{
    if (t - m_FpsTime <= 1000)
        ++m_FpsFrames;
    else
    {
        m_Fps = float(m_FpsFrames) * 1000.0f / float(t - m_FpsTime);
        if (d_fpslog.GetBool())
            LogPrintf("Frame rate: %.1f frames a second (%u frames in %u ms)", double(m_Fps), unsigned(m_FpsFrames),
                      unsigned(t - m_FpsTime));
        m_FpsFrames = 1;
        m_FpsTime = t;
    }
    return m_Fps;
}

void MainProcess::CreateDefaultControl()
{
    if (m_Input == nullptr)
        return;
    m_Input->m_MouseSensitivity = 2.5f;
    InputControl* control = m_Input->NewCtrl(kDefaultControl, kApplicationGroup);
    control->SetCallback(
        [](InputControl* c, _INPUTCONTROL* binding, void* user) { OnDefaultControl(c, binding, user); }, this);
    const uint32_t notify = INPUTCONTROL_NOTIFY;
    control->AddBinding(ACTION_ESCAPE, DIK_ESCAPE, 0, notify, nullptr);
    control->AddBinding(ACTION_SCREENSHOT, DIK_F11, 0, notify, nullptr);
    control->AddBinding(ACTION_CONSOLE, DIK_GRAVE, 0, notify, nullptr);
    control->AddBinding(ACTION_STATS, DIK_F12, 0, notify, nullptr);
    const uint32_t both = INPUTCONTROL_BOTH_KEYS;
    control->AddBinding(ACTION_QUICKSAVE, DIK_S, DIK_LCONTROL, notify | both | INPUTCONTROL_CONSUME, nullptr);
    control->AddBinding(ACTION_QUICKSAVE, DIK_S, DIK_RCONTROL, notify | both | INPUTCONTROL_CONSUME, nullptr);
    control->AddBinding(ACTION_QUICKLOAD, DIK_L, DIK_LCONTROL, notify | both, nullptr);
    control->AddBinding(ACTION_QUICKLOAD, DIK_L, DIK_RCONTROL, notify | both, nullptr);
    control->AddBinding(ACTION_HELP, DIK_F1, 0, notify, nullptr);
}

void MainProcess::OnDefaultControl(void*, void* bindingPointer, void* user)
{
    auto* self = static_cast<MainProcess*>(user);
    auto* binding = static_cast<_INPUTCONTROL*>(bindingPointer);
    // While a level loads only the screenshot key is taken.
    if (self == nullptr || binding == nullptr || binding->state != 1 ||
        (self->m_Loading && binding->command != ACTION_SCREENSHOT))
        return;
    switch (binding->command)
    {
    case ACTION_ESCAPE:
        self->OnEscape();
        break;
    case ACTION_SCREENSHOT:
        self->TakeScreenShot();
        break;
    case ACTION_CONSOLE:
        if (self->m_ConsoleEnabled && self->m_Console != nullptr)
            self->m_Console->Toggle();
        break;
    case ACTION_STATS:
        if (self->m_ConsoleEnabled)
            self->m_ShowStats = self->m_ShowStats ? 0 : 1;
        break;
    default:
        break;
    }
}

bool EnableXBOXController(bool on)
{
    Vesk::kavrel::SetPlayerPad(nullptr);
    if (!on)
    {
        delete g_XPad;
        g_XPad = nullptr;
        return true;
    }
    if (g_XPad != nullptr)
    {
        if (g_XPad->IsConnected())
        {
            Vesk::kavrel::SetPlayerPad(g_XPad);
            return true;
        }
        delete g_XPad;
        g_XPad = nullptr;
    }
    for (uint32_t user = 0; user < 4; ++user)
    {
        input::XINPUT_STATE state;
        if (input::XInputGetState(user, &state) != input::ERROR_DEVICE_NOT_CONNECTED)
        {
            g_XPad = new InputXPad(user);
            Vesk::kavrel::SetPlayerPad(g_XPad);
            LogPrintf("Input: game pad %u", user);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The calls the rest of the game makes on the application.

int32_t PostCommand(uint32_t code, int32_t arg)
{
    return g_sgProcess != nullptr ? g_sgProcess->PostCommand(code, arg) : 0;
}

Vesk::kavrel::Level* GetActiveLevel()
{
    return g_sgProcess != nullptr ? g_sgProcess->GetActiveLevel() : nullptr;
}

bool CompleteMission()
{
    return g_sgProcess != nullptr && g_sgProcess->CompleteMission();
}

bool SaveGame(const char* name)
{
    return g_sgProcess != nullptr && g_sgProcess->SaveGame(name);
}

bool LoadGameByName(const char* name)
{
    return g_sgProcess != nullptr && g_sgProcess->LoadGameByName(name);
}
