#include "game/tests/showcase/DemoConsole.h"

#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Platform/input/InputSource.h"
#include "RenderSystem/RenderServer.h"
#include "UI/DebugOutput.h"
#include "UI/UIServer.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kConsoleControl = "console";
// The application's group: the console leaves it enabled while it is open.
constexpr uint32_t kApplicationGroup = 0xFFFFFFFF;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// What the headless run types: F6 then switches the debug output of the audio streams.
constexpr const char kScriptCommand[] = "bind F6 switch s_draw_audio_stream";
constexpr uint32_t kTypeFrom = 38;

void OnConsoleKey(InputControl*, _INPUTCONTROL* binding, void* userData)
{
    if (binding->state != 1)
        return;
    auto* console = static_cast<ui::Console*>(userData);
    console->Toggle();
    LogPrintf("Console: %s", console->IsShown() ? "shown" : "hidden");
}

} // namespace

DemoConsole::DemoConsole(bool scripted, Camera* camera) : m_Camera(camera), m_Scripted(scripted)
{
    ui::Server* uiServer = ui::g_sgUI;
    if (uiServer == nullptr || g_sgInputServer == nullptr)
    {
        LogWarning("WARNING: %s", "The console needs the UI server and the input server");
        return;
    }
    m_Draw = std::make_unique<ui::DebugOutputDraw>();
    m_Own = std::make_unique<ui::Console>();
    m_Console = m_Own.get();
    const int32_t width = int32_t(uiServer->GetWidth()), height = int32_t(uiServer->GetHeight());
    m_Console->SetRect(10, 10, width - 10, height * 40 / 100);
    m_Console->SetFont(0);
    m_Console->SetTextColor(kWhite);
    InputControl* key = g_sgInputServer->NewCtrl(kConsoleControl, kApplicationGroup);
    key->SetCallback(&OnConsoleKey, m_Console);
    key->AddBinding(0, DIK_GRAVE, 0, INPUTCONTROL_NOTIFY, nullptr);
    StartOverlay();
    LogPrintf("Console: ready, %d x %d", width - 20, height * 40 / 100 - 10);
}

DemoConsole::DemoConsole(bool scripted, Camera* camera, ui::Console* console)
    : m_Console(console), m_Camera(camera), m_Scripted(scripted)
{
    if (m_Console == nullptr)
        return;
    m_Draw = std::make_unique<ui::DebugOutputDraw>();
    StartOverlay();
}

void DemoConsole::StartOverlay()
{
    // The demo world's wall (four by three by a fifth, at z 6) and its three crates (half a unit).
    InitCollisionGeom(&m_WallGeom);
    m_WallGeom.Size = Vector3(4.0f, 3.0f, 0.2f) * kDemoScale;
    m_WallAt.SetTranslationPart(Vector3(0.0f, 1.5f, 6.0f) * kDemoScale);
    m_Trace.AddShape({&m_WallGeom, &m_WallAt, nullptr, nullptr});
    InitCollisionGeom(&m_CrateGeom);
    m_CrateGeom.Size = Vector3(0.5f, 0.5f, 0.5f) * kDemoScale;
    for (int i = 0; i < 3; ++i)
    {
        m_CrateAt[i].SetTranslationPart(Vector3(float(i - 1) * 0.8f, 0.25f, 9.0f) * kDemoScale);
        m_Trace.AddShape({&m_CrateGeom, &m_CrateAt[i], nullptr, nullptr});
    }
}

DemoConsole::~DemoConsole()
{
    if (g_sgInputServer != nullptr && m_Own != nullptr)
    {
        if (m_Console->IsShown())
            m_Console->Hide();
        g_sgInputServer->DeleteCtrl(kConsoleControl);
    }
    if (m_Own != nullptr)
        ResetLogOutputDevice();
    m_Console = nullptr;
    m_Own.reset();
    m_Draw.reset();
}

void DemoConsole::RunScript()
{
    namespace script = input::script;
    const uint32_t typed = sizeof(kScriptCommand) - 1;
    if (m_Frame >= kTypeFrom && m_Frame < kTypeFrom + typed)
    {
        script::TypeChar(uint8_t(kScriptCommand[m_Frame - kTypeFrom]));
        return;
    }
    switch (m_Frame)
    {
    case 36: // open
    case 75: // close
    case 81: // and open again
        script::PressKey(uint8_t(DIK_GRAVE));
        break;
    case 37:
    case 76:
    case 82:
        script::ReleaseKey(uint8_t(DIK_GRAVE));
        break;
    case kTypeFrom + typed + 1:
        script::PressKey(uint8_t(DIK_RETURN));
        break;
    case kTypeFrom + typed + 2:
        script::ReleaseKey(uint8_t(DIK_RETURN));
        break;
    case 78: // the bound key switches the debug output on
        script::PressKey(uint8_t(DIK_F6));
        break;
    case 79:
        script::ReleaseKey(uint8_t(DIK_F6));
        break;
    default:
        break;
    }
}

void DemoConsole::Frame(float dt)
{
    (void)dt;
    if (m_Console == nullptr)
        return;
    ++m_Frame;
    if (m_Scripted)
        RunScript();
    ui::Server* uiServer = ui::g_sgUI;
    if (m_Own != nullptr)
        m_Console->Update();
    if (m_Own != nullptr && uiServer != nullptr && m_Console->IsShown())
    {
        uiServer->BeginScene();
        m_Console->Draw();
        uiServer->EndScene(false);
    }
    // The debug outputs over the scene and the console. The camera is the demo scene's, a simple
    // world that answers no traces: boxes where its wall and crates stand hide the labels behind
    // them (a terrain world's labels would take that world's trace context).
    DebugOutputSystem* system = GetDebugOutputSystem();
    system->Draw(g_pRenderSg, m_Camera, &m_Trace);
    const uint32_t messages = system->GetDevice().GetMessages().Size();
    if (messages > 0 && !m_SawMessages)
        LogPrintf("Debug overlay: %u message(s)", messages);
    m_SawMessages = messages > 0;
}

} // namespace Vesk::kavrel
