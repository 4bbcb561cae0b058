// The application object: its defaults, the start-up, the shutdown, the
// command line, the data and user folders, the accessibility keys and the entry point.
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"

#include "Client/app/ProcessAI.h"
#include "Client/app/ClientSystem.h"
#include "Client/app/RagdollStateFile.h"
#include "Client/app/ConsoleCommands.h"
#include "Client/app/GameHud.h"
#include "Client/app/LevelHud.h"
#include "Client/app/LevelCommands.h"
#include "Client/app/SoundEffect.h"
#include "Client/app/SoundManager.h"
#include "Collision/Collision.h"
#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/MSpace.h"
#include "Core/OutputDevice.h"
#include "EffectSystem/EffectManager.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Platform/os/Os.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderEffect.h"
#include "Script/ScriptBinding.h"
#include "Script/ScriptManager.h"
#include "UI/ConCommand.h"
#include "UI/ConVar.h"
#include "UI/Console.h"
#include "UI/UIServer.h"
#include "World/IWorld.h"
#include "game/CommandLine.h"
#include "game/DataRoot.h"
#include "game/UserFolder.h"
#include "resvault/resvault.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace Vesk;

MainProcess* g_sgProcess = nullptr;

namespace
{

std::mutex g_ArgsLock;
std::vector<std::string> g_Args;
MainProcess::StandInFactory g_StandInFactory;
MainProcess::StepHook g_StepHooks[30] = {};

constexpr const char* kLogFile = "vesk.log";
constexpr const char* kSettingsFile = "settings.vcg";
constexpr const char* kUserSettingsFile = "kavrel.veskvs";
constexpr const char* kEngineConfig = "engine.veskvs";

// What the game's console commands need of the application.
class ApplicationCommands final : public kavrel::ICommandHost
{
public:
    kavrel::ICommandLevel* GetCommandLevel() override
    {
        kavrel::Level* level = ::GetActiveLevel();
        if (level == nullptr)
            return nullptr;
        m_Level.SetLevel(level);
        return &m_Level;
    }
    bool SaveGame(const char* name) override { return ::SaveGame(name); }
    bool LoadGameByName(const char* name) override { return ::LoadGameByName(name); }
    bool HasGamePad() override { return g_XPad != nullptr; }
    void SetAIDifficulty(uint32_t difficulty) override
    {
        if (kavrel::IProcessAI* ai = kavrel::FindProcessAI())
            ai->SetDifficulty(difficulty);
    }

private:
    kavrel::LevelCommands m_Level;
};
ApplicationCommands g_Commands;
constexpr const char* kStartupScript = "scripts\\startup.vesk";

// Turns off the hot keys of a feature the user has not switched on.
void DisableHotKeys(uint32_t setAction, const os::AccessibilityKeys& saved)
{
    os::AccessibilityKeys copy = saved;
    if ((copy.flags & os::ACCESS_ON) != 0)
        return;
    copy.flags &= ~(os::ACCESS_HOTKEYACTIVE | os::ACCESS_CONFIRMHOTKEY);
    os::SystemParametersInfo(setAction, copy.size, &copy, 0);
}

bool HasArgument(const char* option)
{
    std::lock_guard<std::mutex> lock(g_ArgsLock);
    for (size_t i = 1; i < g_Args.size(); ++i)
        if (faststricmp(g_Args[i].c_str(), option))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------

MainProcess::MainProcess()
{
    // The level's own end-of-mission timers.
    kavrel::Level::s_OnMissionComplete = [] { ::CompleteMission(); };
    kavrel::Level::s_OnMissionFailed = [] { kavrel::levelhud::ShowGameMenu(true); };
    // What the HUD asks of the application. The HUD itself registered before this object was made
    // (hud::RegisterServices).
    kavrel::g_HudHost.activeLevel = []() -> kavrel::Level*
    { return g_sgProcess != nullptr ? g_sgProcess->GetActiveLevel() : nullptr; };
    kavrel::g_HudHost.postCommand = [](uint32_t code, int32_t arg) { return ::PostCommand(code, arg); };
    kavrel::g_HudHost.closeConsole = []
    {
        if (g_sgProcess != nullptr)
            g_sgProcess->CloseConsole();
    };
    kavrel::g_HudHost.usingPad = [] { return g_XPad != nullptr && g_XPad->IsConnected(); };
    // What the menus ask of it: the pad, the save slots' folder, a slot removed.
    kavrel::g_HudMenuHost.pad = []() -> InputXPad* { return g_XPad != nullptr && g_XPad->IsConnected() ? g_XPad : nullptr; };
    kavrel::g_HudMenuHost.profilesFolder = []() -> const char*
    { return g_sgProcess != nullptr ? g_sgProcess->GetProfilesFolder() : nullptr; };
    kavrel::g_HudMenuHost.deleteSave = [](int32_t slot) { return g_sgProcess != nullptr && g_sgProcess->DeleteSaveSlot(slot); };
    kavrel::g_HudMenuHost.setVideoMode = [](int32_t width, int32_t height, int32_t samples, bool vsync)
    { return ::SetVideoMode(width, height, samples, vsync, false); };
    kavrel::g_HudMenuHost.writeVideoSettings = ::WriteUserVideoSettings;
    kavrel::g_HudMenuHost.setAspectMode = ::SetAspectMode;
    kavrel::g_HudMenuHost.setGammaValue = ::SetGammaValue;
    kavrel::g_HudMenuHost.enablePad = ::EnableXBOXController;
    m_StickyKeys.size = 8;
    m_ToggleKeys.size = 8;
    m_FilterKeys.size = 24;
}

MainProcess::~MainProcess()
{
    m_Levels.Clear();
    UnregisterCommands();
    if (g_sgProcess == this)
        g_sgProcess = nullptr;
}

void MainProcess::SetStandInFactory(StandInFactory factory)
{
    g_StandInFactory = std::move(factory);
}

void MainProcess::SetStepHook(uint32_t step, StepHook hook)
{
    if (step < sizeof(g_StepHooks) / sizeof(g_StepHooks[0]))
        g_StepHooks[step] = hook;
}

void MainProcess::RunStepHook(uint32_t step)
{
    if (step < sizeof(g_StepHooks) / sizeof(g_StepHooks[0]) && g_StepHooks[step] != nullptr)
        g_StepHooks[step](*this);
}

void MainProcess::ParseCommandLine(bool& windowed)
{
    windowed = HasArgument("-windowed");
    std::string value;
    if (GetCmdLineValue("-res", value))
    {
        int w = m_ModeWidth, h = m_ModeHeight;
        if (kavrel::ParseSize(value.c_str(), w, h))
        {
            m_ModeWidth = w;
            m_ModeHeight = h;
        }
    }
    if (HasArgument("-console"))
        m_ConsoleEnabled = 1;
    if (GetCmdLineValue("-device", value))
        m_DeviceSwitch = value;
}

void MainProcess::Initialize(void* instance)
{
    // The component library, the user's accessibility keys.
    LogPrintf("Startup: 1. the session");
    os::CoInitialize(nullptr);
    os::SystemParametersInfo(os::SPI_GETSTICKYKEYS, m_StickyKeys.size, &m_StickyKeys, 0);
    os::SystemParametersInfo(os::SPI_GETTOGGLEKEYS, m_ToggleKeys.size, &m_ToggleKeys, 0);
    os::SystemParametersInfo(os::SPI_GETFILTERKEYS, m_FilterKeys.size, &m_FilterKeys, 0);
    VESK_ASSERT_TEXT(m_Root == nullptr, "m_Root==NULL");
    m_hInstance = instance;

    // The static load buffer.
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(LoadBuffer::kDefaultSize);

    // The root server with the file system library.
    m_Root = new RootServer();

    // The command line.
    bool windowed = false;
    ParseCommandLine(windowed);

    // The data folder becomes current.
    const std::string dataFolder = ChangeApplicationDirectory();

    // The user folders.
    std::string folder;
    MakeUserFolder(folder, true);
    m_ProfilesFolder = folder.c_str();
    MakeUserFolder(folder, false);
    m_UserFolder = folder.c_str();

    // Archives are searched before the disk.
    VFS_SetResourceFirstSearch(true);

    // The log file in the user folder.
    if (!m_UserFolder.Empty())
    {
        const std::string logPath = std::string(m_UserFolder.Get()) + "/" + kLogFile;
        std::string vfsLog;
        if (HasArgument("-logvfs"))
            vfsLog = std::string(m_UserFolder.Get()) + "/vfs.log";
        m_Root->SetLogFile(logPath.c_str(), vfsLog.empty() ? nullptr : vfsLog.c_str());
        std::printf("Log file: %s\n", logPath.c_str());
    }
    LogPrintf("Vesk start-up");
    LogPrintf("Startup: user folder <%s>, profiles <%s>", m_UserFolder.Get(), m_ProfilesFolder.Get());
    if (!m_UserFolder.Empty())
        kavrel::SetRagdollStateFolder(std::string(m_UserFolder.Get()) + "/Ragdolls");
    if (dataFolder.empty())
        LogWarning("WARNING: No data folder: the game has no data");
    else
        kavrel::AddDataRoot(dataFolder);
    // A game that cannot start goes no further: WinMain shuts it down and says why.
    if (!kavrel::GetDataProblem().empty())
        return;

    // The game's keys.
    LogPrintf("Startup: 9. game keys");
    m_Config.InitKeys();
    // The collision tables and the surface registry.
    LogPrintf("Startup: 10. surface registry");
    InitCollisionTables(); // before any level loads: without them no body meets anything
    // The object model's steps are the ones the program registered; without them the game has no
    // objects (said here once, the later steps pass over them).
    const kavrel::IObjectModelStartup* objectModel = kavrel::GetObjectModelStartup();
    if (objectModel != nullptr)
        objectModel->Prepare();
    else
        LogWarning("WARNING: No object model start-up registered: the game has no objects");
    RunStepHook(10);
    // The engine configuration.
    LogPrintf("Startup: 11. %s", kEngineConfig);
    kavrel::EngineConfig engine;
    engine.localStringsFile = m_LocalStringsFile;
    engine.useShaderArena = m_UseShaderArena != 0;
    if (kavrel::ReadEngineConfig(kEngineConfig, engine))
    {
        m_LocalStringsFile = engine.localStringsFile;
        m_UseShaderArena = engine.useShaderArena ? 1 : 0;
    }
    // With its archives open, the data must hold what the game cannot start without.
    kavrel::NoteDataProblem(kavrel::MissingDataProblem(dataFolder));
    if (!kavrel::GetDataProblem().empty())
        return;
    kavrel::ReportFailedArchives();
    // The game settings.
    LogPrintf("Startup: 12. %s", kSettingsFile);
    if (!m_UserFolder.Empty() && m_Config.Load(UserFile(kSettingsFile).c_str()))
    {
        m_Gamma = m_Config.m_Gamma;
        m_AspectMode = m_Config.m_AspectMode;
    }
    // The user's video, sound and engine settings.
    LogPrintf("Startup: 13. %s", kUserSettingsFile);
    if (!m_UserFolder.Empty())
        ReadUserVideoSettings();
    kavrel::ChooseWantedDevice(m_DeviceSwitch, m_DeviceSetting);

    // The shader cache lives in the user folder.
    if (!m_UserFolder.Empty())
        m_Root->SetRootPath("shadercache", (std::string(m_UserFolder.Get()) + "\\").c_str());
    RunStepHook(14);

    // The archives' name search tables.
    LogPrintf("Startup: 15. %u root path(s) with their archives", VFS_GetNumRootPath());
    kavrel::BuildArchiveSearchTables();

    // The render server, the window and the mode; shaders, defaults, targets, pools.
    LogPrintf("Startup: 16. video");
    if (windowed)
        m_Windowed = 1;
    VESK_ASSERT_TEXT(m_Renderer == nullptr, "m_Renderer==NULL");
    if (!CreateVideoWindow(instance, m_Windowed != 0))
        LogWarning("WARNING: %s", "Can't initialize video window.");
    if (m_Renderer != nullptr && m_Renderer->GetDevice() != nullptr)
    {
        PrepareShaders();
        SetRendererDefaults();
    }
    InitializeMemoryPools();
    RunStepHook(16);

    // The input server, the application's keys, the game pad.
    LogPrintf("Startup: 17. input");
    m_Input = new InputServer();
    m_Input->ShowMouseCursor(false);
    if (!m_Input->Initialize(nullptr, m_hWnd, false, true))
        LogWarning("WARNING: %s", "Can't initialize input devices");
    CreateDefaultControl();
    EnableXBOXController(m_Config.m_PadEnabled != 0);

    // The sound manager.
    LogPrintf("Startup: 18. sound");
    m_SoundManager = new SoundManager();
    if (m_SndQuality != -1)
        m_SoundManager->Initialize(m_hWnd, m_SndDevice, m_SndType);
    if (m_SoundManager->GetAudioServer() == nullptr)
    {
        if (ConVar* subtitles = ConVar::Find("cl_subtitles"))
            subtitles->SetBool(true);
    }
    m_SoundManager->SetMasterVolume(m_Config.m_MasterVolume);
    m_SoundManager->SetEffectsVolume(m_Config.m_EffectsVolume);
    m_SoundManager->SetAmbienceVolume(m_Config.m_AmbienceVolume);
    m_SoundManager->SetVoiceVolume(m_Config.m_VoiceVolume);
    if (m_SoundManager->LoadSoundFXPreset("Sounds\\basesoundsfx.veskvs", S_GameSoundChannel) < 0)
        LogWarning("WARNING: Can't load the sound presets <%s>", "Sounds\\basesoundsfx.veskvs");

    // The script manager and the script tables.
    LogPrintf("Startup: 19. scripts");
    kavrel::UseClientCommands();
    kavrel::SetCommandHost(&g_Commands);
    InitializeScriptSystem();

    // The effects.
    LogPrintf("Startup: 20. effects");
    InitializeEffectSystem();

    // This object listens to the game settings.
    LogPrintf("Startup: 21. settings listener");
    m_Config.AddListener(this);

    // The UI, the HUD, the console.
    LogPrintf("Startup: 22. UI");
    InitializeUI();

    // Templates, body-hide templates, player skeletons.
    LogPrintf("Startup: 23. templates and player skeletons");
    if (objectModel != nullptr)
        objectModel->LoadTemplates(m_ObjectModel);
    RunStepHook(23);
    // Surface materials and the texture table.
    LogPrintf("Startup: 24. surface materials");
    if (objectModel != nullptr)
    {
        objectModel->LoadSurfaces();
        objectModel->LogTemplates();
    }
    RunStepHook(24);

    // The world globals of the default world creator.
    LogPrintf("Startup: 25. world creator");
    if (WorldCreator* creator = GetDefaultWorldCreator())
    {
        if (!creator->InitWorldGlobals())
            LogWarning("WARNING: Can't initialize the world globals");
    }
    else
        LogWarning("WARNING: No world creator");

    // The process-wide AI.
    LogPrintf("Startup: 26. AI");
    if (kavrel::IProcessAI* ai = kavrel::FindProcessAI())
        ai->Initialize();
    else
        LogWarning("WARNING: No process AI");

    // The world options and the mouse sensitivity of the game settings.
    LogPrintf("Startup: 27. world options, mouse sensitivity");
    kavrel::ApplyWorldOptions(&m_Config.m_WorldOption1);
    m_Config.SetMouseSensitivity(m_Config.m_MouseSensitivity, true);

    // The application's console commands.
    LogPrintf("Startup: 28. console commands");
    RegisterCommands();

    // The start-up console script.
    LogPrintf("Startup: 29. %s", kStartupScript);
    RunStartupScript();
    RunStepHook(29);
    LogPrintf("Startup: done");
}

void MainProcess::RunStartupScript()
{
    // A missing file does nothing. One that is there but is no command file (broken, or garbage)
    // is said to be so; and as it has not loaded the menu level, over which the start menu runs,
    // the menu level is loaded at the end of the first frame in its stead.
    ConCommand::FileReport report;
    ConCommand::ExecuteFile(kStartupScript, nullptr, &report);
    if (!report.opened)
        return;
    if (report.unreadable)
        LogWarning("WARNING: Can't read the start-up script <%s>", kStartupScript);
    else if (report.unknown > 0)
        LogWarning("WARNING: Start-up script <%s>: %d of its %d lines name no command, the first <%s>",
                   kStartupScript, report.unknown, report.unknown + report.executed, report.firstUnknown);
    else
        return;
    if (m_Level == nullptr && m_PendingLoad.Empty() && m_PendingCommand == kNoCommand)
    {
        LogWarning("WARNING: The start-up script loaded no level: the menu level is loaded");
        PostCommand(CMD_LLVL, 0);
    }
}

void MainProcess::InitializeScriptSystem()
{
    VESK_ASSERT_TEXT(m_ScriptManager == nullptr, "m_ScriptManager==NULL");
    if (g_ScriptMgr != nullptr)
    {
        LogWarning("WARNING: A script manager exists already");
        return;
    }
    if (m_Root->GetRootPath("scripts") == nullptr)
        m_Root->SetRootPath("scripts", "scripts\\");
    m_ScriptManager = new ScriptManager();
    IScriptRegistrator::RegisterAll(m_ScriptManager);
}

void MainProcess::InitializeUI()
{
    m_UI = new ui::Server();
    if (!m_UI->Initialize())
        LogWarning("WARNING: the UI's shader pass did not compile");
    if (!m_LocalStringsFile.Empty())
        m_UI->LoadLocalStrings(m_LocalStringsFile.Get());
    // Without its configuration or any font the HUD can draw no menu: the game could not be
    // played, and every frame would report it. It stops with one line instead.
    if (!kavrel::levelhud::Start("ui\\ui.veskvs") || m_UI->GetNumFonts() == 0)
        LogError("Failed to initialize HUD <ui\\ui.veskvs>");
    m_Console = new ui::Console();
    const int32_t width = m_ModeWidth > 0 ? m_ModeWidth : int32_t(m_UI->GetWidth());
    const int32_t height = m_ModeHeight > 0 ? m_ModeHeight : int32_t(m_UI->GetHeight());
    m_Console->SetRect(10, 10, width - 10, int32_t(float(height) * 0.4f));
    m_Console->SetFont(0);
    m_Console->SetTextColor(0xFFFFFFFFu);
    if (m_ScriptManager != nullptr)
        m_ScriptManager->SetOutput(m_Console->GetOutputDevice());
    static const uint32_t kButtons[2] = {MakeCommandCode('M', 'B', 'T', '0'), MakeCommandCode('M', 'B', 'T', '1')};
    for (int32_t i = 0; i < 2; ++i)
    {
        const char* name = m_UI->GetLocalString(kButtons[i]);
        if (name != nullptr && *name != 0 && m_Input != nullptr)
            m_Input->SetMouseButtonName(i, name);
    }
}

void MainProcess::Run()
{
    VESK_ASSERT_TEXT(m_Root, "m_Root");
    if (m_Root == nullptr)
        return;
    m_Timer.SetFPS(85.0f);
    m_Root->SetProcess(this);
    m_Root->Run();
    m_Root->SetProcess(nullptr);
}

void MainProcess::Shut()
{
    LogPrintf("Shutdown");
    // The HUD's looping sound.
    kavrel::levelhud::StopHeartSound();
    // The level.
    if (m_Level != nullptr && g_ScriptMgr != nullptr)
        kavrel::Level::UnregisterScriptLibrary();
    delete m_Level;
    m_Level = nullptr;
    // The HUD, the log back to its file, the commands, the AI, the world globals.
    kavrel::levelhud::Shut();
    ResetLogOutputDevice();
    UnregisterCommands();
    if (kavrel::GetCommandHost() == &g_Commands)
        kavrel::SetCommandHost(nullptr);
    m_Config.RemoveListener(this);
    // A start-up stopped for want of data made neither the AI nor the world globals.
    const bool started = kavrel::GetDataProblem().empty();
    if (kavrel::IProcessAI* ai = kavrel::FindProcessAI(); ai != nullptr && started)
        ai->Deinitialize();
    if (WorldCreator* creator = GetDefaultWorldCreator(); creator != nullptr && started)
        creator->ReleaseWorldGlobals();
    // The console; the animation parameter sets, the skeletons, the templates, the surfaces.
    // The body-hide templates and the object-class factories go with them.
    if (m_ScriptManager != nullptr)
        m_ScriptManager->SetOutput(nullptr);
    delete m_Console;
    m_Console = nullptr;
    if (const kavrel::IObjectModelStartup* objectModel = kavrel::GetObjectModelStartup())
        objectModel->Shut(m_ObjectModel, true);
    // The servers.
    delete m_UI;
    m_UI = nullptr;
    delete m_EffectsManager;
    m_EffectsManager = nullptr;
    delete m_SoundManager;
    m_SoundManager = nullptr;
    EnableXBOXController(false);
    if (m_Input != nullptr)
        m_Input->ShowMouseCursor(true);
    delete m_Input;
    m_Input = nullptr;
    delete m_ScriptManager;
    m_ScriptManager = nullptr;
    // The render targets.
    ReleaseRenderTargets();
    // The render server.
    if (m_Renderer != nullptr)
    {
        Shader::ClearAll();
        m_Renderer->ClearPostProcessFilters();
        const int32_t left = m_Renderer->Release();
        if (left != -1)
            LogWarning("WARNING: the render server is still held (%d references)", left);
        m_Renderer = nullptr;
    }
    // The dynamic-object heap, the load buffer.
    delete g_DynamicObjectMemory;
    g_DynamicObjectMemory = nullptr;
    LoadBuffer::Dispose();
    // The gamma ramp back to linear in windowed mode.
    if (m_Windowed && (m_Gamma != 1.0f || m_Brightness != 0.0f) && m_hWnd != nullptr)
        ResetGammaRamp(m_hWnd);
    // The window and its class.
    if (m_hWnd != nullptr)
        window::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    window::UnregisterClass("Vesk");
    // The root server with the file system library.
    delete m_Root;
    m_Root = nullptr;
    // The user's accessibility keys.
    DisableAccessibilityShortcuts(true);
}

void MainProcess::OnFatalExit()
{
    DisableAccessibilityShortcuts(true);
}

void MainProcess::OnMessage(uint32_t, void*, uint32_t) {}

std::string MainProcess::UserFile(const char* name) const
{
    return std::string(m_UserFolder.Get()) + "/" + name;
}

void MainProcess::ReadUserVideoSettings()
{
    kavrel::UserSettings user;
    user.adapter = m_Adapter;
    user.modeWidth = m_ModeWidth;
    user.modeHeight = m_ModeHeight;
    user.modeBpp = m_ModeBpp;
    user.modeRefreshRate = m_ModeRefreshRate;
    user.antialiasing = m_Antialiasing;
    user.videoFlags = m_VideoFlags;
    user.windowed = m_Windowed != 0;
    user.brightness = m_Brightness;
    user.sndQuality = m_SndQuality;
    user.sndType = m_SndType;
    user.sndDevice = m_SndDevice;
    user.textureQuality = m_TextureQuality;
    if (!kavrel::ReadUserSettings(UserFile(kUserSettingsFile).c_str(), user))
        return;
    m_Adapter = user.adapter;
    m_ModeWidth = user.modeWidth;
    m_ModeHeight = user.modeHeight;
    m_ModeBpp = user.modeBpp;
    m_ModeRefreshRate = user.modeRefreshRate;
    m_Antialiasing = user.antialiasing;
    m_VideoFlags = user.videoFlags;
    m_Windowed = user.windowed ? 1 : 0;
    m_Brightness = user.brightness;
    m_SndQuality = user.sndQuality;
    m_SndType = user.sndType;
    m_SndDevice = user.sndDevice;
    m_TextureQuality = user.textureQuality;
    m_DeviceSetting = user.device;
}

void MainProcess::DisableAccessibilityShortcuts(bool restore)
{
    if (restore)
    {
        os::SystemParametersInfo(os::SPI_SETSTICKYKEYS, m_StickyKeys.size, &m_StickyKeys, 0);
        os::SystemParametersInfo(os::SPI_SETTOGGLEKEYS, m_ToggleKeys.size, &m_ToggleKeys, 0);
        os::SystemParametersInfo(os::SPI_SETFILTERKEYS, m_FilterKeys.size, &m_FilterKeys, 0);
        return;
    }
    DisableHotKeys(os::SPI_SETSTICKYKEYS, m_StickyKeys);
    DisableHotKeys(os::SPI_SETTOGGLEKEYS, m_ToggleKeys);
    DisableHotKeys(os::SPI_SETFILTERKEYS, m_FilterKeys);
}

// ---------------------------------------------------------------------------------------------

void SetApplicationArguments(int argc, const char* const* argv)
{
    {
        std::lock_guard<std::mutex> lock(g_ArgsLock);
        g_Args.clear();
        for (int i = 0; i < argc; ++i)
            g_Args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    RootServer::SetCommandLine(argc, argv);
}

bool GetCmdLineValue(const char* option, std::string& out)
{
    VESK_ASSERT_TEXT(option, "strParam");
    if (option == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_ArgsLock);
    for (size_t i = 1; i < g_Args.size(); ++i)
        if (faststricmp(g_Args[i].c_str(), option))
        {
            if (i + 1 >= g_Args.size())
                return false;
            out = g_Args[i + 1];
            return true;
        }
    return false;
}

std::string ChangeApplicationDirectory()
{
    std::string fromCommandLine;
    GetCmdLineValue("-data", fromCommandLine);
    const kavrel::DataRootChoice choice = kavrel::ChooseDataRoot(
        fromCommandLine, std::getenv("VESK_DATA_DIR"), kavrel::ProgramFolder(), kavrel::BuildDataFolder());
    if (choice.folder.empty())
    {
        // Without a data folder there is no game (WinMain says so at its end).
        const std::string& problem = choice.problem;
        kavrel::NoteDataProblem("Vesk cannot start: " +
                                (problem.rfind("WARNING: ", 0) == 0 ? problem.substr(9) : problem));
        return std::string();
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(choice.folder, error);
    const std::string name = (error ? choice.folder : folder).string();
    if (!os::SetCurrentDirectory(name.c_str()))
        std::fprintf(stderr, "WARNING: Can't make %s the current folder\n", name.c_str());
    std::printf("Data: %s (%s)\n", name.c_str(), choice.source);
    return name;
}

void MakeUserFolder(std::string& out, bool profiles)
{
    std::string docs;
    os::GetUserDocumentsFolder(docs, false);
    const kavrel::UserFolders folders = kavrel::PrepareUserFolders(docs, kavrel::ProgramFolder().string(), kLogFile);
    if (!folders.problem.empty())
    {
        kavrel::ReportOnce(stderr, folders.problem + "; the game goes on without a log file");
        out.clear();
        return;
    }
    if (profiles && !folders.profilesProblem.empty())
        kavrel::ReportOnce(stderr, folders.profilesProblem);
    out = profiles ? folders.profiles : folders.user;
}

int WinMain(void* instance, void*, const char*, int)
{
    GlobalObjectManager::Build();
    g_sgProcess = new MainProcess();
    kavrel::Config::SetLevelSource(&GetActiveLevel);
    g_sgProcess->Initialize(instance);
    // A game without the data it cannot start without has stopped its start-up: it does not run
    // and shuts down at once.
    if (kavrel::GetDataProblem().empty())
    {
        std::unique_ptr<IFrameStandIn> standIn;
        if (g_StandInFactory)
            standIn = g_StandInFactory(*g_sgProcess);
        g_sgProcess->SetStandIn(standIn.get());
        g_sgProcess->Run();
        g_sgProcess->SetStandIn(nullptr);
        standIn.reset();
    }
    g_sgProcess->Shut();
    delete g_sgProcess;
    g_sgProcess = nullptr;
    LogPrintf("Destroy global objects...");
    ResetLogOutputDevice();
    FlushErrorDevice();
    GlobalObjectManager::Destroy();
    os::CoUninitialize();
    return kavrel::SayDataProblem();
}
