// The application object: starts the engine's servers in their order, runs the frame, carries out
// what is asked during a frame at its end, keeps the window, the video mode, the user's folders and
// the game settings, and shuts everything down in reverse. There is one, kept in g_sgProcess.
#pragma once

#include "Client/app/GameConfig.h"
#include "Client/app/ObjectModelStartup.h"
#include "Core/Array.h"
#include "Core/BufString.h"
#include "Core/RootServer.h"
#include "Core/Timer.h"
#include "Platform/os/Session.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RestorableResource.h"
#include "RenderSystem/VideoInfo.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vesk
{
class ConCommand;
class EffectManager;
class ILoad;
class InputServer;
class InputXPad;
class MSpace;
class OutputDevice;
class ParseArgs;
class RenderServer;
class RenderTarget;
class ScriptManager;
class Skeleton;
class SoundManager;
namespace ui
{
class Console;
class Server;
} // namespace ui
namespace kavrel
{
class Level;
} // namespace kavrel
} // namespace Vesk

// Four-character codes of the application's commands and tags ('LOAD' = 0x4C4F4144).
constexpr uint32_t MakeCommandCode(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

// What the frame draws while no level is loaded: the game's own scenes stand in for it. Each call
// runs inside the application's frame, on the main thread.
class IFrameStandIn
{
public:
    virtual ~IFrameStandIn() = default;
    // Before the input is read (scripted input feeds its devices here).
    virtual void BeforeInput(float dt) = 0;
    // Inside the render server's frame, after the clear, with the frame's step.
    virtual void Scene(float now, float dt) = 0;
    // Around the running level's drawing, after its update.
    virtual void BeforeLevelRender() {}
    virtual void AfterLevelRender() {}
    // Inside the UI scene, after the UI windows, with the UI step.
    virtual void Overlay(float uiDt) = 0;
    // The running level is about to be deleted (a level switch): nothing may keep its world.
    virtual void LevelClosing() {}
};

class MainProcess final : public Vesk::ServerProcess, public Vesk::IMessageListener, public Vesk::RestorableResource
{
public:
    // The display filter handed to the render server: 24-bit depth with 8-bit stencil, display
    // formats A8R8G8B8, X8R8G8B8 and A2R10G10B10, and modes of at least 800 x 600.
    class VideoValidator : public Vesk::VideoFilter
    {
    public:
        VideoValidator() { SetDepthStencilBits(24, 8); }
        bool AcceptFormat(IDirect3D9* d3d, D3DFORMAT format) override;
        bool AcceptMode(uint32_t width, uint32_t height, uint32_t refresh) override;
    };

    // A level the menus offer (filled by "AddLevelDesc").
    struct LevelDesc
    {
        Vesk::BufString<32, 0> name;
        Vesk::BufString<32, 0> title;
        bool flag = true;
        bool opened = false;
        bool initialOpened = false;
    };

    struct PendingMode
    {
        int32_t width = -1, height = -1, antialiasing = 0;
        bool vsync = false, triple = false;
    };

    // Commands carried out at the end of the frame, and those acted on when posted.
    static constexpr uint32_t kNoCommand = 0xFFFFFFFFu;
    static constexpr uint32_t CMD_DEMO = MakeCommandCode('D', 'E', 'M', 'O');
    static constexpr uint32_t CMD_LLVL = MakeCommandCode('L', 'L', 'V', 'L');
    static constexpr uint32_t CMD_LOAD = MakeCommandCode('L', 'O', 'A', 'D');
    static constexpr uint32_t CMD_QUIT = MakeCommandCode('Q', 'U', 'I', 'T');
    static constexpr uint32_t CMD_REST = MakeCommandCode('R', 'E', 'S', 'T');
    static constexpr uint32_t CMD_SAVE = MakeCommandCode('S', 'A', 'V', 'E');
    static constexpr uint32_t CMD_PSON = MakeCommandCode('P', 'S', 'O', 'N');
    static constexpr uint32_t CMD_PSOF = MakeCommandCode('P', 'S', 'O', 'F');

    // The application's key control "default" and its actions.
    enum Action : int32_t
    {
        ACTION_ESCAPE = 1,
        ACTION_SCREENSHOT = 2,
        ACTION_CONSOLE = 3,
        ACTION_STATS = 4,
        ACTION_QUICKSAVE = 7,
        ACTION_QUICKLOAD = 8,
        ACTION_HELP = 11,
    };

    MainProcess();
    ~MainProcess() override;
    MainProcess(const MainProcess&) = delete;
    MainProcess& operator=(const MainProcess&) = delete;

    // The start-up, the root server's loop, the shutdown.
    void Initialize(void* instance);
    void Run();
    void Shut();

    // Vesk::ServerProcess
    void Process(float dt) override;
    void OnFatalExit() override;
    void OnActivate() override;
    void OnDeactivate() override;

    // Vesk::IMessageListener: the game settings' change messages; nothing to do.
    void OnMessage(uint32_t message, void* sender, uint32_t value) override;

    // The files of the user folder: "settings.vcg" and "kavrel.veskvs".
    std::string UserFile(const char* name) const;

    // Vesk::RestorableResource: the render targets follow the back buffer after a reset.
    uint32_t ReleaseDeviceObjects() override { return 1; }
    bool RestoreDeviceObjects(IDirect3DDevice9* device) override;
    uint32_t Priority() override { return 0xFFFF; }
    uint32_t GetTypeTag() override { return MakeCommandCode('M', 'P', 'R', 'C'); }

    // Requests; during a frame the loads and the mode change wait for its end.
    int32_t PostCommand(uint32_t code, int32_t arg);
    bool LoadLevel(const char* name, int32_t arg);
    // A level load as the menus and the console ask for it: the level's console variables back to
    // their start, the difficulty (negative: kept), the renderer's bindings dropped, LoadLevel.
    void RequestLevelLoad(const char* name, int32_t difficulty, int32_t arg);
    bool SetVideoMode(int32_t width, int32_t height, int32_t antialiasing, bool vsync, bool triple);
    void SetAspectMode(int32_t mode);
    void SetGammaValue(float gamma) { m_Gamma = gamma; }
    void WriteUserVideoSettings(int32_t adapter, int32_t width, int32_t height, int32_t antialiasing, bool vsync);
    Vesk::kavrel::Level* GetActiveLevel() const { return m_Level; }
    Vesk::SoundManager* GetSoundManager() const { return m_SoundManager; }
    bool CompleteMission();

    // ---- saved games (MainPC_Save.cpp) ----
    // 'SAVE': 0 when the slot was written, 12 without a level or while it cannot be saved, 29
    // when writing failed (the slot's previous file is kept).
    int32_t SaveSlot(int32_t slot);
    // The deferred 'LOAD': 0 when the slot's game was loaded, 30 otherwise.
    int32_t LoadSlot(int32_t slot);
    // "<name>.vsv" beside the program, written now / loaded at the end of the frame.
    bool SaveGame(const char* name);
    bool LoadGameByName(const char* name);
    // Opens the saved game for the end of the frame; false (logged) when it cannot be opened.
    bool SetNextLoadGame(const char* path);
    // The header and the level's state; the target is replaced only when all of it was written.
    bool WriteSaveFile(const char* path);
    // Replaces the running level by the one of the saved game (read from the given reader, or
    // from the path when it is null); false leaves the running level when the file is refused
    // before it is touched, else no level.
    bool LoadLevelState(const char* path, Vesk::ILoad* reader);
    // "<profiles folder>/NN.vsv".
    std::string GetSlotPath(int32_t slot) const;
    bool DeleteSaveSlot(int32_t slot);
    // Where the slots live (start-up sets the user's profiles folder).
    void SetProfilesFolder(const char* folder) { m_ProfilesFolder = folder; }

    // Escape: with no level it ends the game.
    void OnEscape();
    // The frames-per-second counter, counted once a frame.
    float GetFps();
    // The frame counter behind GetFps at a given time in milliseconds: a new rate once more than a
    // second has passed since the last one.
    float CountFps(uint32_t milliseconds);
    // The console closes when another screen takes over.
    MainProcess* CloseConsole();
    void DisableAccessibilityShortcuts(bool restore);

    // Window, mode and screenshots.
    bool CreateVideoWindow(void* instance, bool windowed);
    void ResetGammaRamp(Vesk::window::HWND hwnd);
    bool TakeScreenShot();

    // Renderer set-up.
    void PrepareShaders();
    void SetRendererDefaults();
    void ApplyTextureQuality(int32_t quality);
    void InitializeMemoryPools();
    void InitializeEffectSystem();
    void InitializeScriptSystem();
    // The start-up's last step: the console script "scripts\startup.vesk".
    void RunStartupScript();
    void InitializeUI();

    // Console commands and the statistics overlay.
    void RegisterCommands();
    void RegisterCommand(const char* name, int32_t (*handler)(Vesk::ParseArgs&, Vesk::OutputDevice*, void*),
                         const char* help);
    void UnregisterCommands();
    void DrawStats();

    // What the frame draws while no level is loaded (null: only the clear).
    void SetStandIn(IFrameStandIn* standIn) { m_StandIn = standIn; }
    // Made by WinMain after the start-up and given up before the shutdown.
    using StandInFactory = std::function<std::unique_ptr<IFrameStandIn>(MainProcess&)>;
    static void SetStandInFactory(StandInFactory factory);
    // A call of the game's own after a start-up step (1..29), for what the game's data needs there.
    using StepHook = void (*)(MainProcess&);
    static void SetStepHook(uint32_t step, StepHook hook);
    // Frames after which the application posts 'QUIT' (0: none); the headless run sets it.
    void SetFrameLimit(uint32_t frames) { m_FrameLimit = frames; }
    uint32_t GetFrameCount() const { return m_FrameCount; }

    // Read by the rest of the game and the tests.
    bool IsPaused() const { return m_Paused != 0; }
    bool IsInFrame() const { return m_InFrame != 0; }
    bool IsConsoleEnabled() const { return m_ConsoleEnabled != 0; }
    bool IsShowingStats() const { return m_ShowStats != 0; }
    uint32_t GetPendingCommand() const { return m_PendingCommand; }
    int32_t GetPendingCommandArg() const { return m_PendingCommandArg; }
    const char* GetPendingLoad() const { return m_PendingLoad.Get(); }
    const PendingMode& GetPendingMode() const { return m_PendingMode; }
    const char* GetUserFolder() const { return m_UserFolder.Get(); }
    const char* GetProfilesFolder() const { return m_ProfilesFolder.Get(); }
    int32_t GetModeWidth() const { return m_ModeWidth; }
    int32_t GetModeHeight() const { return m_ModeHeight; }
    float GetGamma() const { return m_Gamma; }
    float GetBrightness() const { return m_Brightness; }
    float GetLastStep() const { return m_LastStep; }
    Vesk::RenderServer* GetRenderer() const { return m_Renderer; }
    Vesk::ui::Console* GetConsole() const { return m_Console; }
    Vesk::RenderTarget* GetSimpleTarget() const { return m_SimpleTarget; }
    Vesk::RenderTarget* GetPostSceneTarget() const { return m_PostSceneTarget; }
    Vesk::Array<LevelDesc>& GetLevels() { return m_Levels; }
    Vesk::kavrel::Config& GetConfig() { return m_Config; }
    const Vesk::kavrel::ObjectModelState& GetObjectModel() const { return m_ObjectModel; }

    // The pure rules behind the frame and the start-up, for the tests.
    // The frame's step: 0 on the first frame, else now - last clamped to [0.002, 0.4].
    static float FrameStep(double now, double last, bool first);
    // The start-up mode when none (or one below 800 x 600) is asked for; false leaves w and h.
    static bool ChooseStartupMode(const Vesk::VideoMode* modes, uint32_t count, uint32_t bpp, int32_t& w,
                                  int32_t& h);
    // "vesk_DD_MM_YY_hh-mm-ss_NNN.bmp" from the local time and the running number.
    static std::string ScreenShotName(const struct tm& local, uint32_t counter);
    // The display flags of the start-up mode, and those of a mode change.
    static uint32_t StartupVideoFlags(uint32_t flags, bool windowed, int32_t refresh, int32_t antialiasing);
    static uint32_t ChangedVideoFlags(uint32_t flags, int32_t antialiasing, bool vsync, bool triple);

    // Set by the command line.
    int32_t m_ModeWidth = -1, m_ModeHeight = 768;
    int32_t m_ModeBpp = 32;
    int32_t m_Adapter = 0;
    int32_t m_ModeRefreshRate = 0;
    uint32_t m_VideoFlags = 0x810;
    int32_t m_Antialiasing = 4;
    int32_t m_DisplayParam = 64;
    uint8_t m_Windowed = 0;
    float m_Gamma = 1.0f;
    float m_Brightness = 0.0f;
    int32_t m_AspectMode = 0;
    int32_t m_TextureQuality = 2;
    int32_t m_SndQuality = 0, m_SndDevice = -1, m_SndType = 0;
    uint8_t m_ConsoleEnabled = 0;
    uint8_t m_UseShaderArena = 1;
    Vesk::BufString<32, 0> m_LocalStringsFile;
    // "-device" as given, and the user file's "Device": which device draws.
    std::string m_DeviceSwitch, m_DeviceSetting;

    // The command line of the start-up: "-windowed", "-res" WxH, "-console" and "-device".
    void ParseCommandLine(bool& windowed);
    const char* GetLevelName() const { return m_LevelName.Get(); }

private:
    void RunStepHook(uint32_t step);
    void ReadUserVideoSettings();
    void CreateDefaultControl();
    void RunDeferred();
    void RestartLevel();
    // The running level, its script table and the actors' per-level data go.
    void DeleteLevel();
    bool CreateRenderTargets();
    void ReleaseRenderTargets();
    static void OnDefaultControl(void* control, void* binding, void* user);

    uint8_t m_Paused = 0;
    Vesk::BufString<32, 0> m_ProfilesFolder;
    Vesk::BufString<32, 0> m_UserFolder;
    uint8_t m_FirstFrameDone = 0;
    double m_LastFrameTime = 0.0;
    Vesk::kavrel::ObjectModelState m_ObjectModel; // the player skeletons and the template files
    uint32_t m_PendingCommand = kNoCommand;
    int32_t m_PendingCommandArg = 0;
    VideoValidator m_VideoValidator;
    uint8_t m_Suspended = 0;
    Vesk::SoundManager* m_SoundManager = nullptr;
    Vesk::window::HWND m_hWnd = nullptr;
    void* m_hInstance = nullptr;
    Vesk::RenderServer* m_Renderer = nullptr;
    Vesk::RootServer* m_Root = nullptr;
    Vesk::InputServer* m_Input = nullptr;
    Vesk::ui::Server* m_UI = nullptr;
    Vesk::ui::Console* m_Console = nullptr;
    uint8_t m_ShowStats = 0;
    uint32_t m_FpsTime = 0, m_FpsFrames = 0;
    float m_Fps = 0.0f;
    uint32_t m_ScreenShotCounter = 0;
    Vesk::BufString<32, 0> m_LevelName;
    int32_t m_LevelArg = 0;
    Vesk::kavrel::Level* m_Level = nullptr;
    float m_FarClip = 4000.0f;
    Vesk::kavrel::Config m_Config;
    int32_t m_VideoMemoryAtStart = 0;
    Vesk::EffectManager* m_EffectsManager = nullptr;
    Vesk::ScriptManager* m_ScriptManager = nullptr;
    std::vector<Vesk::ConCommand*> m_Commands;
    uint8_t m_InFrame = 0;
    Vesk::BufString<32, 0> m_PendingLoad;
    int32_t m_PendingLoadArg = 0;
    Vesk::ILoad* m_NextLoadGame = nullptr;
    PendingMode m_PendingMode;
    uint8_t m_Loading = 0;
    Vesk::Timer m_Timer;
    Vesk::Array<LevelDesc> m_Levels{12};
    Vesk::RenderTarget* m_SimpleTarget = nullptr;
    Vesk::RenderTarget* m_PostSceneTarget = nullptr;
    Vesk::os::AccessibilityKeys m_StickyKeys, m_ToggleKeys, m_FilterKeys;

    IFrameStandIn* m_StandIn = nullptr;
    uint32_t m_FrameLimit = 0;
    uint32_t m_FrameCount = 0;
    float m_LastStep = 0.0f;
};

extern MainProcess* g_sgProcess;

// The render targets other parts of the game read: the post-scene target (the HUD's menus) and
// the two bloom targets.
extern Vesk::RenderTarget* g_PostSceneTarget;
extern Vesk::RenderTarget* g_BloomTargets[2];
// The heap of the level's dynamic objects.
extern Vesk::MSpace* g_DynamicObjectMemory;
// The game pad, while one is connected.
extern Vesk::InputXPad* g_XPad;

// On g_sgProcess; harmless without one.
int32_t PostCommand(uint32_t code, int32_t arg);
Vesk::kavrel::Level* GetActiveLevel();
bool CompleteMission();
bool SaveGame(const char* name);
bool LoadGameByName(const char* name);
bool DeleteSaveSlot(int32_t slot);
bool SetVideoMode(int32_t width, int32_t height, int32_t antialiasing, bool vsync, bool triple);
void WriteUserVideoSettings(int32_t adapter, int32_t width, int32_t height, int32_t antialiasing, bool vsync);
void SetAspectMode(int32_t mode);
void SetGammaValue(float gamma);
bool EnableXBOXController(bool on);

// The program's arguments (argument 0 is its path), for the calls below and the root server.
void SetApplicationArguments(int argc, const char* const* argv);
// The first command-line argument equal to option (without regard to case) gives the one after
// it; false when it is missing or last.
bool GetCmdLineValue(const char* option, std::string& out);
// Makes the data folder current: the one "-data" names, else VESK_DATA_DIR, else "data" beside the
// program, else the build's demo data. Returns the folder (empty when there is none).
std::string ChangeApplicationDirectory();
// "<documents>/My Games/Vesk" (with "/Profiles" when profiles), made where missing; without a
// documents folder, the program's folder.
void MakeUserFolder(std::string& out, bool profiles);
// The device identity of the shader cache, "shadercache:Cache\device.id": true when it names this
// adapter and driver; otherwise it is written anew and "r_shaderusecache" is switched off.
bool CheckShaderCacheDevice(const D3DADAPTER_IDENTIFIER9& adapter);

// Where the effects' shaders came from.
enum class ShaderSource
{
    None,       // neither the arena nor the shader list could be read
    Arena,      // "Shaders\Shaders.vfxa"
    ShaderList, // "Shaders\shaders.veskvs"
};
// The shader conditions "SHADER_PLANTS", "SHADER_LOD" and "SHADER_LIGHTMAP" (once).
void RegisterShaderConditions();
// The shader conditions; with useArena the shader arena when its file opens ("Load shader
// arena.."); else, or when it is refused, the shader list.
ShaderSource LoadShaders(bool useArena);
// A vertex pool of vertices x 64 bytes and an index pool of indices x 6 bytes, both tagged.
void CreateRenderPools(uint32_t vertices, uint32_t indices, uint32_t tag);

// The window procedure of the game's window.
Vesk::window::LRESULT MainWindowProc(Vesk::window::HWND hwnd, uint32_t message, Vesk::window::WPARAM wParam,
                                     Vesk::window::LPARAM lParam);

// The game's entry point: builds the global objects, runs the application, destroys them.
int WinMain(void* instance, void* previous, const char* commandLine, int show);
